// The editor panel's drawing (GL, main thread, inside the widget pass).
#include "show/qel_editor.h"

#include "control/qel_control_globals.h"
#include "control/qel_linksunten.h"
#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "media/qel_compressthread.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "mixer/qel_clip.h"
#include "mixer/qel_mixer_hooks.h"
#include "mixer/qel_render.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_overlay.h"
#include "widgets/qel_widget_globals.h"

#include <GL/glew.h>
#include <wx/intl.h>

namespace {
// Each drawing step of a live clip lies this much nearer than the one before.
constexpr float clip_step = 0.2f;
// Each layer of the panel lies this much nearer than the one below.
constexpr float layer_step = 0.01f;

const qel_color panel_background{0.15f, 0.15f, 0.15f, 1.0f};
const qel_color line_colour{0.75f, 0.75f, 0.75f, 1.0f};
const qel_color caption_colour{0.95f, 0.95f, 0.95f, 1.0f};
const qel_color new_clip_colour{0.35f, 0.35f, 0.35f, 1.0f};
const qel_color kiosk_cover_colour{1.0f, 0.0f, 0.0f, 0.3f};

const char* caption_of(int kind)
{
    static const char* const captions[] = {"Live Editor", "Capture", "Preload", "Keystone 2", "Playlist"};
    return kind >= 0 && kind < 5 ? captions[kind] : "";
}

// Whether the media cache writer has a job that is not suspended.
bool compression_running()
{
    return g_mediamanager && g_mediamanager->compress_thread() &&
           g_mediamanager->compress_thread()->count_running_jobs() > 0;
}

// Restores the scissor also when drawing fails.
class scissor_scope {
public:
    explicit scissor_scope(const qel_rect& r) { qel_save_scissor_intersect(saved_, r); }
    ~scissor_scope() { qel_restore_scissor(saved_); }

private:
    qel_saved_scissor saved_;
};

// Restores the matrix also when drawing fails.
class matrix_scope {
public:
    matrix_scope() { glPushMatrix(); }
    ~matrix_scope() { glPopMatrix(); }
};
}

float qel_editor::strip_height() const
{
    return g_linksunten ? g_linksunten->get_height() : 0.0f;
}

void qel_editor::apply_content_transform(float a, float b)
{
    const float top = bboxy1 + strip_height();
    glTranslatef(bboxx1, top, 0.0f);
    glScalef(bboxx2 - bboxx1, bboxy2 - top, 1.0f);
    if (b == -1.0f) {
        const float w = screen_rect.x2 - screen_rect.x1;
        const float h = screen_rect.y2 - screen_rect.y1;
        b = w > 0.0f ? a * (h / w) : a;
    }
    glScalef(1.0f / a, 1.0f / b, 1.0f);
}

void qel_editor::draw()
{
    // First, so that clips given up since the last frame are gone before
    // anything is drawn.
    clip_pool_upkeep();
    qel_set_color(panel_background);
    qel_widget::draw();
    {
        matrix_scope outer;
        glTranslatef(0.0f, 0.0f, layer_step);
        {
            matrix_scope content;
            draw_tab_content();
        }
        glTranslatef(0.0f, 0.0f, 1.0f);
        draw_tab_strip();
    }
    // Over the open lists and fold-out panels too, which lie over the rest.
    if (kiosk_mode_)
        qel_overlay_draw(*this, [this] { draw_kiosk_overlay(); });
}

void qel_editor::draw_tab_content()
{
    switch (current_tab_kind()) {
    case live_editor_tab: {
        {
            // The clips keep the depths the rest of the interface is laid
            // out around (the generator strip takes drops over them).
            matrix_scope button;
            glTranslatef(0.1f, bboxy1 + strip_height() + 0.08f, clip_step);
            glScalef(1.0f, 0.35f, 1.0f);
            qel_set_color(new_clip_colour);
            new_clip_button_.draw_with_outline();
        }
        draw_live_clips();
        break;
    }
    case capture_tab:
    case keystone_tab: {
        apply_content_transform(30.0f, 30.0f);
        scissor_scope scissor(screen_rect);
        if (current_tab_kind() == capture_tab) {
            compression_progress_.draw();
        } else {
            // The stage lays out its notebook and views in the same box.
            keystone_->set_bbox(0.0f, 0.0f, 30.0f, 30.0f);
            keystone_->draw();
        }
        break;
    }
    case preload_tab:
        apply_content_transform(1.0f, 1.0f);
        glTranslatef(0.0f, 0.0f, layer_step);
        // The bank fills the unit box above the tab strip.
        preloadbank_.set_bbox(0.0f, 0.0f, 1.0f, 1.0f);
        preloadbank_.draw();
        break;
    case playlist_tab: {
        apply_content_transform(30.0f, 30.0f);
        scissor_scope scissor(screen_rect);
        playlist_.set_bbox(0.0f, 0.0f, 30.0f, 30.0f);
        playlist_.draw();
        break;
    }
    default: break;
    }
}

void qel_editor::draw_tab_strip()
{
    const float h = strip_height();
    const float x1 = bboxx1, y1 = bboxy1, x2 = bboxx2, y2 = bboxy2;
    const size_t n = tab_kinds_.size();
    const float width = (x2 - x1) / static_cast<float>(n);
    for (size_t i = 0; i < n; ++i) {
        const float left = x1 + static_cast<float>(i) * width;
        const float right = left + width;
        qel_button& button = *tab_buttons_[i];
        button.set_bbox(left, y1, right, y1 + h);
        if (static_cast<int>(i) == current_tab_) {
            // The current tab opens into the content: it records its pick
            // box (as every drawn widget does) but shows no face.
            qel_set_color(qel_col_clear);
            button.qel_widget::draw();
            continue;
        }
        qel_set_color(panel_background);
        button.draw();
        qel_gl_lift lift;
        qel_set_color(line_colour);
        glBegin(GL_LINES);
        glVertex2f(right, y1 + h);
        glVertex2f(left, y1 + h);
        if (i > 0) {
            glVertex2f(left, y1);
            glVertex2f(left, y1 + h);
        }
        glEnd();
    }
    for (size_t j = 0; j < n; ++j) {
        const int kind = tab_kinds_[j];
        if (kind == capture_tab && compression_running())
            qel_set_color({static_cast<float>(qel_clock_ms.load() % 1000) * 0.001f, 0.0f, 0.0f, 1.0f});
        else
            qel_set_color(caption_colour);
        glRasterPos2f(x1 + static_cast<float>(j) * width + 0.1f, y1 + 0.1f);
        if (g_gltext)
            g_gltext->print(wxGetTranslation(wxString::FromUTF8(caption_of(kind))).utf8_string(), 8);
    }
    qel_gl_lift lift;
    qel_set_color(line_colour);
    glBegin(GL_LINES);
    glVertex2f(x1, y1);
    glVertex2f(x2, y1);
    glVertex2f(x2, y1);
    glVertex2f(x2, y2);
    glEnd();
}

void qel_editor::draw_kiosk_overlay()
{
    if (!kiosk_mode_)
        return;
    matrix_scope cover;
    glTranslatef(0.0f, 0.0f, 100.0f);
    glDisable(GL_DEPTH_TEST);
    qel_set_color(kiosk_cover_colour);
    kiosk_button_.set_bbox(0.0f, 0.0f, 17.0f, bboxy2);
    kiosk_button_.draw();
    glEnable(GL_DEPTH_TEST);
}

void qel_editor::draw_live_clips()
{
    // Reused every frame, so drawing allocates nothing.
    draw_order_.clear();
    for (const qel_ptr<qel_clip>& clip : live_clips_)
        draw_order_.push_back(clip.raw());
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 0.01f);
    for (qel_clip* clip : draw_order_) {
        if (!clip || !is_live(clip))
            continue;
        try {
            glTranslatef(0.0f, 0.0f, clip_step);
            clip->draw();
            // A clip no layer shows is rendered by nobody else this frame;
            // its texture must be current before it is drawn.
            if (clip->layers().empty())
                clip->render();
            glTranslatef(0.0f, 0.0f, clip_step);
            clip->draw_texture();
            glTranslatef(0.0f, 0.0f, clip_step);
            clip->draw_panel();
            glTranslatef(0.0f, 0.0f, clip_step);
            clip->draw_corner_buttons();
        } catch (const char*) {
            // The widget system's own failures ("Null pointer"): that clip
            // is skipped this frame, the others are still drawn.
        }
    }
    glPopMatrix();
}

bool qel_editor::keystone_passes_picture_unchanged()
{
    return keystone_ && keystone_->passes_picture_unchanged();
}

void qel_editor::render_through_keystone(unsigned target)
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_DEPTH_TEST);
    keystone_->render_output(target);
}
