// The editor panel's drawing (GL, main thread, inside the widget pass).
#include "show/qel_editor.h"

#include "core/qel_gl.h"
#include "mixer/qel_clip.h"
#include "mixer/qel_mixer_hooks.h"
#include "mixer/qel_render.h"

#include <GL/glew.h>

namespace {
// Each drawing step of a live clip lies this much nearer than the one before.
constexpr float clip_step = 0.2f;
}

void qel_editor::draw()
{
    // First, so that clips given up since the last frame are gone before
    // anything is drawn.
    clip_pool_upkeep();
    draw_panel_box();
    draw_live_clips();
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
