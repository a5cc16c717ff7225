// Drawing of the keystone editor (GL, main thread, in the widget pass): the
// output view with the elements or the mask, the rubber band, the navigator
// with the preview of the final output, and the notebook with its pages.
#include "keystone/qel_keystone2.h"

#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "mixer/qel_mixer_hooks.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_widget_globals.h"

#include <GL/glew.h>
#include <cstdio>

namespace {
const qel_color face{0.35f, 0.35f, 0.35f, 1.0f};
const qel_color accent{0.6f, 0.0f, 0.0f, 1.0f};
// Rows of page controls lie this far apart.
constexpr float row_step = 1.05f;

// Draws at the current origin, so callers translate to a control's place first and move on by its
// size afterwards.
void draw_control(qel_widget& w, const qel_color& colour = face)
{
    qel_set_color(colour);
    w.draw();
    w.draw_outline();
}

// Page contents appear at 17 pixels per GUI unit whatever the zoom: the
// current scale is replaced, the position kept.
class page_scale {
public:
    // Elements 0 and 5 of the column-major matrix hold the scale, 1 and 4 any rotation, and 12 to
    // 14 the position, which is left untouched. A view 340 wide gives 17 / (340 / 17) = 0.85; a
    // view without width gives 1 and avoids the division by zero.
    page_scale()
    {
        glPushMatrix();
        GLfloat m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        const float s = qel_view_width > 0 ? 17.0f / (static_cast<float>(qel_view_width) / 17.0f) : 1.0f;
        m[0] = s;
        m[1] = 0.0f;
        m[4] = 0.0f;
        m[5] = s;
        glLoadMatrixf(m);
    }
    // Undoes the push of the constructor at the end of the scope, early returns included. A copy
    // would pop a second time, hence the deleted copying.
    ~page_scale() { glPopMatrix(); }
    page_scale(const page_scale&) = delete;
    page_scale& operator=(const page_scale&) = delete;
};

void nearer(float& sum, float d)
{
    glTranslatef(0.0f, 0.0f, d);
    sum += d;
}

void print_at(float x, float y, const std::string& text)
{
    if (!g_gltext)
        return;
    glRasterPos2f(x, y);
    g_gltext->print(text, 8);
}
}

// Draws into the unit square, so the caller's scale decides place and size. The depth moves add up
// to 0.04 and are taken back at the end; a changed step must be changed there too.
void qel_keystone2::draw_output_frame(int w, int h)
{
    glTranslatef(0.0f, 0.0f, 0.01f);
    qel_set_color({0.35f, 0.35f, 0.35f, 1.0f});
    glRectf(0.0f, 0.0f, 1.0f, 1.0f);
    glTranslatef(0.0f, 0.0f, 0.02f);
    qel_set_color({0.75f, 0.75f, 0.75f, 1.0f});
    glBegin(GL_LINE_LOOP);
    glVertex2f(0.0f, 0.0f);
    glVertex2f(1.0f, 0.0f);
    glVertex2f(1.0f, 1.0f);
    glVertex2f(0.0f, 1.0f);
    glEnd();
    glTranslatef(0.0f, 0.0f, 0.01f);
    print_at(0.0f, -0.045f, "0,0");
    char size[32];
    // Two 32-bit numbers need at most 11 characters each, which makes 24 with the comma and the
    // final zero and fits the 32.
    std::snprintf(size, sizeof size, "%d,%d", w, h);
    print_at(0.9f, 1.025f, size);
    glTranslatef(0.0f, 0.0f, -0.04f);
}

// Draws one pass from back to front: the output view inside a clip, then the rubber band, the
// navigator and the notebook without it. The view shows either the elements or the mask, as
// mask_mode says.
void qel_keystone2::draw()
{
    float offset = 0.0f;
    qel_set_color(qel_col_black);
    draw_with_selection(false);
    glPushMatrix();
    int w = 1, h = 1;
    qel_mixer_render_size(w, h);
    const float a = static_cast<float>(h) / static_cast<float>(w);

    qel_saved_scissor whole;
    qel_save_scissor(whole);
    const qel_rect me = get_screen_rect();
    // draw_navigator places the navigator later in this same pass, so the clip follows the place
    // it had before. After a change of layout it is right one pass later.
    const qel_rect nav = navigator_.get_screen_rect();
    const float view_w = me.x2 - me.x1, view_h = me.y2 - me.y1;
    glEnable(GL_SCISSOR_TEST);
    // The clip runs from 5 pixels above the navigator to 5 pixels below the stage's top. With a
    // top at 600 and the navigator ending at 200 it starts at 205, is 390 high and ends at 595.
    // Negative sizes are raised to zero because GL rejects them.
    glScissor(static_cast<GLint>(me.x1 + 5.0f), static_cast<GLint>(nav.y2 + 5.0f),
              static_cast<GLsizei>(std::max(0.0f, view_w - 10.0f)),
              static_cast<GLsizei>(std::max(0.0f, me.y2 - nav.y2 - 10.0f)));

    if (!mask_mode) {
        qel_set_color(qel_col_black);
        glRectf(bboxx1, bboxy1, bboxx2, bboxy2);
        nearer(offset, 0.01f);
    }

    glPushMatrix();
    glTranslatef(15.0f, 18.5f, 0.0f);
    // Fits the output into a 20 by 20 field around the centre. A ratio of 0.5 gives 20 by 10; a
    // ratio of 2 gives a scale of 10 and so 10 by 20.
    const float s = a < 1.0f ? 20.0f : 20.0f / a;
    glScalef(s, s, 1.0f);
    glScalef(1.0f, a, 1.0f);
    glTranslatef(-0.5f, -0.5f, 0.0f);
    // A stage without width or height is left unscaled, as the division would fail.
    if (view_w > 0.0f && view_h > 0.0f)
        glScalef(1.0f, view_w / view_h, 1.0f);
    navigator_.apply_view();

    if (!mask_mode) {
        draw_output_frame(w, h);
        glTranslatef(0.0f, 0.0f, 0.01f);
        for (const qel_ptr<qel_keystone2element>& e : elements_) {
            glEnable(GL_TEXTURE_2D);
            // render_output noted this texture. It is bound again for each element because the one
            // before may have bound its own picture.
            glBindTexture(GL_TEXTURE_2D, last_mixed_);
            e->bind_source_texture();
            e->draw();
            glDisable(GL_TEXTURE_2D);
            glTranslatef(0.0f, 0.0f, 0.05f);
        }
    } else {
        glTranslatef(0.0f, 0.0f, 0.01f);
        // The mode is taken from the tool list on every pass in mask mode. The bitmap page reads
        // it later in the same pass, so its controls match the chosen tool.
        mask_.mode = mask_mode_for_tool(tool_list_.get_text());
        pen_circle_on_output = true;
        // The polygon tool, mode 3, shows no pen circle in this view.
        pen_circle_in_editor = mask_.mode != 3;
        mask_.draw();
        if (pen_circle_in_editor && mask_.get_width() > 0) {
            // The circle must stay visible on top of the mask, so the depth test is off meanwhile.
            // It is switched on again only if it was on.
            const GLboolean depth = glIsEnabled(GL_DEPTH_TEST);
            glDisable(GL_DEPTH_TEST);
            glPushMatrix();
            qel_set_color({1.0f, 0.0f, 0.0f, 1.0f});
            glTranslated(mask_.cursor_x, mask_.cursor_y, 0.0);
            // The view squeezes y by height over width; this takes it back and keeps the circle
            // round. At 1920 by 1080 y is stretched by 1.78.
            glScalef(1.0f, static_cast<float>(w) / static_cast<float>(h), 1.0f);
            // The radius is a share of the mask's width: a pen of 150 on a mask 1920 wide gives
            // 0.5 * 150 / 1920, about 0.039. The test for a width above zero protects this
            // division.
            qel_draw_point_circle(0.5f * static_cast<float>(mask_.pen_size) / static_cast<float>(mask_.get_width()),
                                  mask_.pen_size * 4);
            glPopMatrix();
            if (depth)
                glEnable(GL_DEPTH_TEST);
        }
        glTranslatef(0.0f, 0.0f, 0.01f);
        draw_output_frame(w, h);
    }
    glPopMatrix();

    qel_restore_scissor(whole);
    glPushMatrix();
    // The band is lifted far in front of what the view has drawn.
    glTranslatef(0.0f, 0.0f, 20.0f);
    draw_selection();
    glPopMatrix();

    glPushMatrix();
    glTranslatef(0.5f, 0.25f, 0.5f);
    draw_navigator(w, h);
    glTranslatef(0.0f, 0.0f, 0.01f);
    notebook_.draw();
    glPopMatrix();

    glPopMatrix();
    glTranslatef(0.0f, 0.0f, -offset);
}

// Gives the navigator the space right of the notebook and the notebook's height, anew on each
// pass. A notebook 18 wide leaves it 11.
void qel_keystone2::draw_navigator(int w, int h)
{
    const float a = static_cast<float>(h) / static_cast<float>(w);
    const float x1 = notebook_.bboxx2 + 0.25f;
    const float width = 29.0f - notebook_.get_width();
    navigator_.set_bbox(x1, notebook_.bboxy1, x1 + width, notebook_.bboxy2);
    // Scale and offset centre the output's frame in the navigator: a ratio of 0.5 fills half the
    // height and starts at a quarter. Tall outputs fill it entirely, and very flat ones are held
    // at 0.3 with (1 - 0.3) / 2 = 0.35 below.
    float scale = a, offset = (1.0f - a) / 2.0f;
    if (a > 1.0f) {
        scale = 1.0f;
        offset = 0.0f;
    } else if (a < 0.3f) {
        scale = 0.3f;
        offset = 0.35f;
    }
    glPushMatrix();
    glTranslatef(x1, notebook_.bboxy1 + offset * navigator_.get_height(), 0.0f);
    glScalef(width, scale * navigator_.get_height(), 1.0f);
    draw_output_frame(w, h);
    glPopMatrix();
    glTranslatef(0.0f, 0.0f, 0.03f);
    if (a >= 0.15f && a <= 1.0f && last_target_) {
        navigator_.preview_texture = static_cast<int>(last_target_);
        // The picture covers only part of a texture with power-of-two sides: a width of 1920 in
        // 2048 gives 0.9375.
        navigator_.preview_extent[0] = static_cast<double>(w) / qel_next_power_of_two(static_cast<unsigned>(w));
        navigator_.preview_extent[1] = static_cast<double>(h) / qel_next_power_of_two(static_cast<unsigned>(h));
    } else {
        navigator_.preview_texture = 0;
    }
    navigator_.draw();
    glTranslatef(0.0f, 0.0f, -0.03f);
}

// Draws the tabs in a row, the frame of the page and then the current page through its member
// pointer. The page finds its origin at the upper left inside the frame, which is why the page
// methods work downwards with negative y.
template <>
void qel_notebookpanel<qel_keystone2>::draw()
{
    qel_panel::draw();
    if (pages_.empty())
        return;
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 0.02f);
    glPushMatrix();
    glTranslatef(bboxx1 + 0.1f, bboxy2 - tab_height - 0.25f, 0.0f);
    for (size_t i = 0; i < pages_.size(); ++i) {
        qel_textbutton& tab = *pages_[i].tab;
        draw_control(tab, static_cast<int>(i) == current_ ? accent : face);
        glTranslatef(tab.get_width() + 0.1f, 0.0f, 0.0f);
    }
    glPopMatrix();
    glTranslatef(0.0f, 0.0f, 0.01f);
    qel_set_color({0.25f, 0.25f, 0.25f, 1.0f});
    glRectf(bboxx1 + 0.125f, bboxy1 + 0.125f, bboxx2 - 0.125f, bboxy2 - tab_height - 0.125f);
    glTranslatef(0.0f, 0.0f, 0.01f);
    qel_set_color({0.75f, 0.75f, 0.75f, 1.0f});
    glBegin(GL_LINE_LOOP);
    glVertex2f(bboxx1 + 0.125f, bboxy1 + 0.125f);
    glVertex2f(bboxx2 - 0.125f, bboxy1 + 0.125f);
    glVertex2f(bboxx2 - 0.125f, bboxy2 - tab_height - 0.125f);
    glVertex2f(bboxx1 + 0.125f, bboxy2 - tab_height - 0.125f);
    glEnd();
    // An index outside the pages leaves the frame empty.
    if (current_ >= 0 && current_ < static_cast<int>(pages_.size())) {
        const page& p = pages_[current_];
        glTranslatef(bboxx1 + 0.25f, bboxy2 - tab_height - 0.25f, 0.02f);
        if (p.owner && p.draw)
            (p.owner->*p.draw)(p.argument);
    }
    glPopMatrix();
}

void qel_keystone2::draw_keystone_page(int)
{
    page_scale scale;
    glPushMatrix();
    glTranslatef(0.0f, -1.0f, 0.0f);
    draw_control(kind_list_);
    // The opened list unfolds over the place of the button, which is left out until the list
    // closes.
    if (!kind_list_.get_is_open()) {
        glTranslatef(0.0f, -row_step, 0.0f);
        draw_control(create_button_);
    }
    glPopMatrix();

    glPushMatrix();
    glTranslatef(kind_list_.get_width() + 0.25f, -1.0f, 0.0f);
    draw_control(wizard_button_);
    glTranslatef(0.0f, -row_step, 0.0f);
    draw_control(beamers_field_);
    glTranslatef(0.0f, -row_step, 0.0f);
    draw_control(softedge_label_);
    glPushMatrix();
    glTranslatef(softedge_label_.get_width() + 0.05f, 0.0f, 0.0f);
    draw_control(softedge_toggle_);
    glPopMatrix();
    // Without softedges the slider's row is dropped and the build button moves up by one row.
    if (softedge_toggle_.get_state()) {
        glTranslatef(0.0f, -row_step, 0.0f);
        glPushMatrix();
        // Aligns the slider with the right edge of the wizard button: widths of 10 and 4 give a
        // shift of 6.
        glTranslatef(wizard_button_.get_width() - overlap_slider_.get_width(), 0.0f, 0.0f);
        draw_control(overlap_slider_);
        glPopMatrix();
    }
    glTranslatef(0.0f, -row_step, 0.0f);
    draw_control(build_button_, accent);
    glPopMatrix();
}

void qel_keystone2::draw_bitmap_page(int)
{
    page_scale scale;
    glPushMatrix();
    glTranslatef(0.0f, -1.0f, 0.0f);
    draw_control(tool_list_);
    glPopMatrix();
    // An open tool list has the page to itself. The scale object still restores the matrix on this
    // return.
    if (tool_list_.get_is_open())
        return;
    glPushMatrix();
    glTranslatef(0.0f, -1.0f - row_step, 0.0f);
    draw_control(pen_size_);
    glTranslatef(0.0f, -row_step, 0.0f);
    draw_control(brightness_);
    glTranslatef(0.0f, -row_step, 0.0f);
    // Mode 2 is the crosshair with comment: it offers the text in place of weight and sharpness.
    if (mask_.mode == 2) {
        draw_control(comment_);
    } else {
        draw_control(pen_weight_);
        glTranslatef(0.0f, -row_step, 0.0f);
        draw_control(sharpness_);
    }
    glPopMatrix();

    glPushMatrix();
    glTranslatef(pen_size_.get_width() + 2.5f, -1.0f - row_step, 0.0f);
    draw_control(import_button_);
    glTranslatef(0.0f, -row_step, 0.0f);
    draw_control(export_button_);
    glTranslatef(0.0f, -row_step, 0.0f);
    draw_control(clear_button_);
    glPopMatrix();
}

void qel_keystone2::draw_io_page(int)
{
    page_scale scale;
    controller_.draw();
}

void qel_keystone2::draw_context_page(int)
{
    // No page is set before the first selection, or after the shown grabber page was replaced.
    if (!context_page_)
        return;
    page_scale scale;
    context_page_->draw_page();
}
