// The clip panel's drawing: title strip, controls, corner buttons and the
// settings panel with its Media and Effects tabs. Main thread, inside the
// editor's draw.
#include "mixer/qel_clip.h"

#include "core/qel_gl.h"
#include "media/qel_cached_media.h"
#include "mixer/qel_clip_settings_panel.h"
#include "mixer/qel_effectregistry.h"
#include "mixer/qel_layer.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_trackmanager.h"
#include "widgets/qel_choice.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_iconbutton.h"
#include "widgets/qel_skin.h"
#include "widgets/qel_spinctrl.h"
#include "widgets/qel_widget_globals.h"

#include <GL/glew.h>

#include <cstdio>

namespace {
// Draws one clip through the OpenGL matrix stack: its home box at the target place, and at its
// current place and zoom the panel with its controls and corner buttons, which are left out when
// the clip is small. When the panel toggle is on, draw_panel goes on to draw_settings_panel, which
// makes the widgets and picks the tab, so the tab routines use panel_ without checking it. In the
// Media tab the helpers move a shared origin downwards and leave it moved, so the order of their
// calls is the layout.
const qel_color dark_grey{0.15f, 0.15f, 0.15f, 1.0f};
const qel_color grey{0.35f, 0.35f, 0.35f, 1.0f};
const qel_color light_grey{0.75f, 0.75f, 0.75f, 1.0f};
const qel_color light{0.95f, 0.95f, 0.95f, 1.0f};
const qel_color red{0.6f, 0.0f, 0.0f, 1.0f};

// Below this zoom a clip shows only its picture and home box.
constexpr float panel_zoom = 0.7f;
constexpr unsigned text_size = 8;

// Draws w at (x, y) scaled (sx, sy) in colour c; the matrix is kept.
void draw_at(qel_widget& w, float x, float y, float sx, float sy, const qel_color& c)
{
    glPushMatrix();
    glTranslatef(x, y, 0.0f);
    glScalef(sx, sy, 1.0f);
    qel_set_color(c);
    w.draw();
    glPopMatrix();
}

void print_at(const std::string& text, float x, float y, const qel_color& c)
{
    if (!g_gltext)
        return;
    // The colour must be set before the raster position: OpenGL stores the current colour with
    // that position, and a later change would not reach bitmap text.
    qel_set_color(c);
    glRasterPos2f(x, y);
    g_gltext->print(text, text_size);
}
}

bool qel_clip::shown_by_active_layer()
{
    if (!g_trackmanager)
        return false;
    const qel_ptr<qel_track> track = g_trackmanager->get_active_track();
    if (!track)
        return false;
    const qel_ptr<qel_layer> layer = track->get_active_layer();
    // Compares identity, not content: a second clip with the same media does not count as shown.
    return layer && layer->get_clip().raw() == this;
}

void qel_clip::draw()
{
    // The home box: where the clip belongs while it is dragged or parked.
    glPushMatrix();
    // Uses the target position and zoom, while draw_panel uses the current ones, so the two
    // separate whenever the clip is away from home.
    glTranslatef(target_x_, target_y_, 0.0f);
    glScalef(target_zoom_, target_zoom_, 1.0f);
    qel_set_color(dark_grey);
    qel_widget::draw();
    qel_set_color(shown_by_active_layer() ? red : light_grey);
    {
        // Nearer than the fill: at its depth the left and bottom edges,
        // which lie on the fill's own pixels, would lose the depth test.
        qel_gl_lift lift;
        draw_outline();
    }
    glPopMatrix();
}

void qel_clip::draw_panel()
{
    if (zoom_ < panel_zoom)
        return;
    glPushMatrix();
    glTranslatef(x_, y_, 0.0f);
    glScalef(zoom_, zoom_, 1.0f);

    // Title strip: the lit bar while playing, the dark one when stopped.
    if (g_skin) {
        glPushMatrix();
        glTranslatef(0.0f, 0.5f, 0.0f);
        glScalef(4.0f, 0.25f, 1.0f);
        qel_set_color(qel_col_white);
        const float m = mode_->get_value();
        // The comparison is exact: only 0 and 1 select the second bar, and a value between them,
        // such as 0.5, selects the first.
        if (m != 0.0f && m != 1.0f)
            g_skin->draw_bar_452();
        else
            g_skin->draw_bar_437();
        glPopMatrix();
    }
    qel_set_color(shown_by_active_layer() ? red : light_grey);
    draw_outline();

    qel_widget* controls[] = {keyin_.get(), keyout_.get(), scrub_.get(), speed_.get(), mode_.get(),
                              play_button_.get()};
    // Six controls step by a quarter unit, from x = 0 to x = 1.25, so the number field at 1.5
    // follows the last one without a gap.
    for (size_t i = 0; i < sizeof controls / sizeof controls[0]; ++i)
        draw_at(*controls[i], 0.25f * static_cast<float>(i), 0.0f, 0.25f, 0.5f, grey);
    draw_at(*number_field_, 1.5f, 0.25f, 0.5f, 0.25f, grey);
    if (!title_->get_text().empty())
        draw_at(*title_, bboxx1, bboxy2 - 0.85f, 1.0f, 1.0f, grey);
    draw_at(*panel_toggle_, bboxx2 - 0.25f, bboxy2 - 0.25f, 0.45f, 0.45f, grey);
    // The qualified call is bound to the base class and bypasses any override of get_value in the
    // toggle's own class.
    if (panel_toggle_->qel_widget::get_value() > 0.5f)
        draw_settings_panel();
    glPopMatrix();

    // The hover title is worked out after the drawing, so a change made here can show in the next
    // draw at the earliest. Without media the title stays as it was.
    if (media_) {
        hover_state hovered;
        hovered.scrub = scrub_->is_mouse_over();
        hovered.keyout = keyout_->is_mouse_over();
        hovered.keyin = keyin_->is_mouse_over();
        hovered.mode = mode_->is_mouse_over();
        hovered.clip = is_mouse_over();
        hovered.speed = speed_->is_mouse_over();
        set_title(hover_title(hovered));
    }
}

void qel_clip::draw_corner_buttons()
{
    if (zoom_ < panel_zoom)
        return;
    glPushMatrix();
    glTranslatef(x_, y_, 0.0f);
    glScalef(zoom_, zoom_, 1.0f);
    // The offset comes before the scaling and is in clip units. The buttons then stand 1.2 * 0.225
    // = 0.27 apart, and the third starts 0.51 left of the right edge, which leaves a unit-wide
    // button clear of the panel toggle at 0.25.
    glTranslatef(bboxx2 - 1.05f, bboxy2 - 0.25f, 0.0f);
    glScalef(0.225f, 0.225f, 1.0f);
    qel_widget* buttons[] = {minimize_button_.get(), delete_button_.get(), add_button_.get()};
    for (size_t i = 0; i < 3; ++i)
        draw_at(*buttons[i], 1.2f * static_cast<float>(i), 0.0f, 1.0f, 1.0f, grey);
    glPopMatrix();
}

void qel_clip::draw_settings_panel()
{
    // Must come before panel_ is dereferenced, as the widgets are made on first need.
    ensure_panel();
    settings_panel& p = *panel_;
    glPushMatrix();
    glTranslatef(bboxx1 + 4.05f, bboxy1, 0.0f);
    qel_set_color(grey);
    p.panel.draw();
    // The result is kept because end_clip may only follow a begin_clip that reported true.
    const bool clipped = p.panel.begin_clip();
    // Moves the origin to the panel's top left corner, so the contents are laid out downwards with
    // negative y. After the scaling one unit is a quarter of a clip unit.
    glTranslatef(p.panel.bboxx1, p.panel.bboxy2, qel_panel::contents_lift);
    glScalef(0.25f, 0.25f, 1.0f);
    glTranslatef(0.0f, -1.3f, 0.0f);
    draw_at(p.media_tab, 0.0f, 0.0f, 1.0f, 1.0f, current_tab_ == qel_clip_id_media_tab ? red : grey);
    // Placed by the first tab's real width, so the tabs do not overlap if that width changes.
    draw_at(p.effects_tab, p.media_tab.get_width() + 0.1f, 0.0f, 1.0f, 1.0f,
            current_tab_ == qel_clip_id_effects_tab ? red : grey);
    if (current_tab_ == qel_clip_id_effects_tab)
        draw_effects_tab();
    else
        draw_media_tab();
    glPopMatrix();
    if (clipped)
        p.panel.end_clip();
}

void qel_clip::draw_effects_tab()
{
    settings_panel& p = *panel_;
    glPushMatrix();
    glTranslatef(0.0f, -1.5f, 0.0f);
    for (size_t i = 0; i < p.effect_choices.size(); ++i) {
        // One index serves both arrays because both have qel_clip_effect_slots entries.
        draw_at(p.slot_buttons[i], 0.0f, 0.0f, 1.0f, 1.0f,
                static_cast<int>(i) == selected_effect_slot_ ? red : grey);
        draw_at(p.effect_choices[i], 1.0f, 0.0f, 1.0f, 1.0f, grey);
        // An open list covers the rows below it.
        if (p.effect_choices[i].get_is_open())
            break;
        glTranslatef(0.0f, -1.3f, 0.0f);
    }
    glTranslatef(0.1f, 0.0f, 0.0f);
    // The clip may hold fewer effects than there are slots; selecting a slot beyond the list shows
    // no parameters.
    if (g_effectregistry && selected_effect_slot_ < static_cast<int>(effects_.size())) {
        const std::string& name = effects_[static_cast<size_t>(selected_effect_slot_)];
        // The number of parameters is not asked for: the first null one ends the list.
        for (int i = 0;; ++i) {
            const qel_ptr<qel_widget> parameter = g_effectregistry->get_parameter(name, this, i);
            if (!parameter)
                break;
            // Steps down by the widget's own height before drawing, since parameters may differ in
            // height. After four closed rows the origin is at -1.5 - 4 * 1.3 = -6.7, so a first
            // parameter of height 1 lands at -8.0.
            glTranslatef(0.0f, -(0.3f + parameter->get_height()), 0.0f);
            draw_at(*parameter.raw(), 0.0f, 0.0f, 1.0f, 1.0f, grey);
        }
    }
    glPopMatrix();
}

void qel_clip::draw_media_tab()
{
    settings_panel& p = *panel_;
    static const char* const captions[qel_clip_media_lists] = {"Video Media", "Live Media", "Flash Media",
                                                               "Pictures"};
    glPushMatrix();
    glTranslatef(0.0f, -1.5f, 0.0f);
    draw_at(p.open_button, 0.0f, 0.0f, 1.0f, 1.0f, grey);
    glTranslatef(0.0f, -2.5f, 0.0f);
    bool open = false;
    // Stops after an open list, so that nothing further down is drawn over its entries.
    for (size_t i = 0; i < p.media_lists.size() && !open; ++i) {
        // Stepping before each list but the first leaves the origin on the last list drawn. The
        // four lists stand at -4.0, -6.1, -8.2 and -10.3, and what follows continues from there.
        if (i > 0)
            glTranslatef(0.0f, -2.1f, 0.0f);
        draw_at(p.media_lists[i], 0.0f, 0.0f, 1.0f, 1.0f, grey);
        print_at(captions[i], 0.2f, 1.1f, red);
        open = p.media_lists[i].get_is_open();
    }
    if (!open) {
        draw_media_info();
        draw_reload_button();
        draw_audio_page();
    }
    glPopMatrix();
}

void qel_clip::draw_media_info()
{
    settings_panel& p = *panel_;
    if (!media_)
        return;
    // The texts are made once and reused in later draws, so they show the media's values as they
    // were at that moment.
    if (!p.info_built) {
        std::vector<std::string> lines{media_->media_file};
        char text[128];
        std::snprintf(text, sizeof text, "Size:%ux%u", media_->width, media_->height);
        lines.emplace_back(text);
        // Guards the division below and leaves out the length line for media without a frame time.
        // At 40 ms per frame the rate reads 25.000000.
        if (media_->ms_per_frame > 0.0f) {
            std::snprintf(text, sizeof text, "Length:%u/%ffps", media_->frame_count,
                          1000.0 / static_cast<double>(media_->ms_per_frame));
            lines.emplace_back(text);
        }
        for (const std::string& line : lines) {
            auto button = std::make_unique<qel_textbutton>();
            button->set_bbox(0.0f, 0.0f, p.open_button.get_width(), 1.0f);
            button->set_text(line);
            p.info_lines.push_back(std::move(button));
        }
        p.info_built = true;
    }
    for (const std::unique_ptr<qel_textbutton>& line : p.info_lines) {
        glTranslatef(0.0f, -1.1f * line->get_height(), 0.0f);
        draw_at(*line, 0.0f, 0.0f, 1.0f, 1.0f, grey);
    }
}

void qel_clip::draw_reload_button()
{
    // Relative to the last information line, or to the last media list when there is no media, so
    // the button moves up when those lines are missing.
    glTranslatef(0.0f, -1.5f, 0.0f);
    draw_at(panel_->reload_button, 0.0f, 0.0f, 1.0f, 1.0f, media_ && media_->isStillPicture() ? red : grey);
}

void qel_clip::draw_audio_page()
{
    if (!media_ || !media_->isStreamed())
        return;
    settings_panel& p = *panel_;
    const float line = -1.3f;
    glTranslatef(0.0f, line, 0.0f);
    print_at("ASIO Audio Support", 0.0f, 0.0f, light);
    glTranslatef(0.0f, line, 0.0f);
    print_at("Index Channel:", 0.0f, 0.0f, light);
    glTranslatef(0.0f, line, 0.0f);
    draw_at(p.channel, 0.0f, 0.0f, 1.0f, 1.0f, grey);
    glTranslatef(0.0f, line, 0.0f);
    print_at("Clip Audio Volume:", 0.0f, 0.0f, light);
    glTranslatef(0.0f, line, 0.0f);
    draw_at(p.volume, 0.0f, 0.0f, 1.0f, 1.0f, grey);
    glTranslatef(0.0f, line, 0.0f);
    // This toggle belongs to the clip itself, not to the settings panel, so its state exists
    // before the panel is made.
    draw_at(*cascade_toggle_, 0.0f, 0.0f, 1.0f, 1.0f, grey);
    print_at("Cascading Fade", 1.2f, 0.2f, light);
}
