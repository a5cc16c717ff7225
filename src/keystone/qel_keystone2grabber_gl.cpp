// The grabber's editor view and per-frame grab (GL, main thread).
#include "keystone/qel_keystone2grabber.h"

#include "core/qel_gl.h"
#include "mixer/qel_track.h"
#include "widgets/qel_iconbutton.h"
#include "widgets/qel_textbutton.h"

#include <GL/glew.h>
#include <algorithm>

// Holds the grab calls and the editor drawing that grabbers share. Both grab calls let
// update_region work out the region afresh and pass it to the read-back, which either keeps the
// pixels or writes them to the caller's memory. The drawing is built in layers, lifted step by
// step in z: picture, construction lines, delete button, handle and fading name. A derived grabber
// supplies the picture by overriding bind_preview_texture.
void qel_keystone2grabber::grab_region()
{
    float r[4];
    update_region(r);
    readback_->grab(r[0], r[1], r[2], r[3]);
}

void qel_keystone2grabber::grab_region_into(unsigned char* destination)
{
    float r[4];
    update_region(r);
    readback_->grab_into(r[0], r[1], r[2], r[3], destination);
}

void qel_keystone2grabber::before_draw_and_render()
{
    grab_region();
}

void qel_keystone2grabber::draw()
{
    const float step = 0.01f;
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, step);
    // Everything below needs the four pivots; with another count nothing is drawn and label_fade
    // stays as it is.
    if (pivots.size() == 4) {
        snap_rectangle();
        glPushMatrix();
        glTranslatef(static_cast<float>(transX), static_cast<float>(transY), 0.0f);
        glEnable(GL_MAP2_VERTEX_3);
        glEnable(GL_AUTO_NORMAL);
        glEnable(GL_MAP2_TEXTURE_COORD_2);
        setup_evaluators(true);
        glEnable(GL_MAP2_COLOR_4);
        if (bind_preview_texture()) {
            glEnable(GL_TEXTURE_2D);
            // A precision of 0 or less gives one step, and one above max_precision is cut to it.
            const int steps = std::clamp(precision, 1, max_precision);
            glEvalMesh2(GL_FILL, 0, steps, 0, steps);
            glDisable(GL_TEXTURE_2D);
        }
        glDisable(GL_MAP2_COLOR_4);
        if (show_construction) {
            glTranslatef(0.0f, 0.0f, step);
            // A grid of one step each way makes the line mesh just the border of the surface, with
            // straight edges between its corners.
            glMapGrid2f(1, 0.0f, 1.0f, 1, 0.0f, 1.0f);
            qel_set_color({0.3f, 0.3f, 0.3f, 1.0f});
            glEvalMesh2(GL_LINE, 0, 1, 0, 1);
            glTranslatef(0.0f, 0.0f, step);
            pivots[1]->draw();
            pivots[2]->draw();
        }
        glTranslatef(0.0f, 0.0f, step);
        qel_set_color({0.95f, 0.95f, 0.95f, 1.0f});
        delete_button->draw();
        delete_button->draw_outline();
        glDisable(GL_MAP2_VERTEX_3);
        glDisable(GL_AUTO_NORMAL);
        glDisable(GL_MAP2_TEXTURE_COORD_2);
        glPopMatrix();

        glPushMatrix();
        // The inner layers rise by at most 3 steps (two for the construction lines, one for the
        // button), and the pop above undid them, so 5 steps put the handle in front of them all.
        glTranslatef(0.0f, 0.0f, 5.0f * step);
        if (qel_selectablepivot<qel_keystone2element>::is_selected(this))
            qel_set_color({0.05f, 0.0f, 0.0f, 1.0f});
        else
            qel_set_color({0.0f, 0.0f, 0.0f, 0.0f});
        glTranslatef(delete_button->get_width(), 0.0f, 0.0f);
        draw_handle(12);
        glTranslatef(0.0f, 0.0f, step);
        qel_set_color({0.75f, 0.75f, 0.75f, 1.0f});
        draw_handle_outline(12);
        glPopMatrix();

        if (label_fade > 0.0) {
            glPushMatrix();
            // From the handle's left edge (right of the delete button), so
            // the name starts past the handle instead of over its right half.
            glTranslatef(static_cast<float>(transX) + delete_button->get_width(), static_cast<float>(transY),
                         6.0f * step);
            const int p = 12;
            scale_to_pixels(p, p);
            translate_pixels(p + 5, 0);
            qel_set_color({1.0f, 1.0f, 1.0f, static_cast<float>(label_fade)});
            name_label->set_bbox(0.0f, 0.0f, 1.0f, 1.0f);
            name_label->scale_to_pixels(100, p);
            name_label->draw();
            glPopMatrix();
            label_fade = std::max(0.0, label_fade - 0.02);
        }
        // Set after the label was drawn, so the name appears with the next draw. Once the mouse
        // leaves, 0.02 less per draw fades it out in about 50 draws.
        if (is_mouse_over())
            label_fade = 1.0;
    }
    glPopMatrix();
}
