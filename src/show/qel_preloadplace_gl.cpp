// The preload places' drawing (GL, main thread, inside the widget pass).
#include "show/qel_preloadplace.h"

#include "core/qel_gl.h"
#include "mixer/qel_mixer_hooks.h"

#include <GL/glew.h>

void qel_preloadspacebase::draw()
{
    if (open_) {
        clip_.draw_expanded();
        return;
    }
    if (clip_.get_media()) {
        clip_.draw_compact();
        // Depth testing is off for the outline so that the clip's face, drawn just before and
        // raised towards the viewer, cannot hide it.
        glDisable(GL_DEPTH_TEST);
        qel_set_color(qel_color{0.55f, 0.55f, 0.55f, 1.0f});
        place_button_.draw_outline();
        glEnable(GL_DEPTH_TEST);
        return;
    }
    if (!clip_.missing_media().empty()) {
        // Not an empty place: one that waits for its media.
        const qel_color colour = qel_current_color();
        qel_set_color(qel_color{0.45f, 0.18f, 0.18f, 1.0f});
        place_button_.draw_with_outline();
        qel_set_color(colour);
        clip_.draw_missing_face();
        return;
    }
    // An empty place sets no colour of its own and is drawn in the one the caller left.
    place_button_.draw_with_outline();
}

void qel_animatedpreloadplace::draw()
{
    // The fold advances by one step per draw, also while the place is open, so its speed follows
    // the frame rate.
    step_fold();
    int render_w = 320, render_h = 240;
    qel_mixer_render_size(render_w, render_h);
    if (open_) {
        // The button and the clip each get their own matrix, so the mapping of one does not carry
        // over to the other.
        glPushMatrix();
        qel_set_color(qel_color{0.15f, 0.15f, 0.15f, 1.0f});
        place_button_.map_to_pixel_rect(620, 390, 10, render_h / 2 - 30);
        place_button_.draw_with_outline();
        glPopMatrix();
        glPushMatrix();
        clip_.map_to_pixel_rect(300, 300, 20, render_h / 2 - 20);
        clip_.draw_expanded();
        glPopMatrix();
        return;
    }
    glPushMatrix();
    // Moves down by the full place height, the same sum as get_place_height, so the picture
    // button's top edge stays put while the face grows below it.
    glTranslatef(0.0f, -(picture_button_.get_height() + (current_.y2 - current_.y1)), 0.0f);
    qel_set_color(qel_color{0.35f, 0.35f, 0.35f, 1.0f});
    place_button_.draw_with_outline();
    glPushMatrix();
    glTranslatef(0.0f, current_.y2 - current_.y1, 0.0f);
    picture_button_.scale_to_pixels(200, 32);
    picture_button_.draw();
    glPopMatrix();
    if (current_.y2 - current_.y1 > 0.0f) {
        qel_saved_scissor saved;
        // A half-folded face is lower than the clip's drawing; the scissor cuts it to the button's
        // rectangle and must be restored before anything else is drawn.
        qel_save_scissor_intersect(saved, place_button_.get_screen_rect());
        clip_.draw_compact();
        qel_restore_scissor(saved);
    }
    glPopMatrix();
}
