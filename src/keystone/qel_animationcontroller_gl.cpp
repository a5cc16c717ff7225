// Drawing of the animation controller (GL, main thread, inside the keystone
// stage's panel). The origin is the controller's top left corner; it extends
// downwards.
#include "keystone/qel_animationcontroller.h"

#include "core/qel_gl.h"

#include <GL/glew.h>

namespace {
const qel_color background{0.25f, 0.25f, 0.25f, 1.0f};
const qel_color face{0.35f, 0.35f, 0.35f, 1.0f};

void draw_with_outline(qel_widget& w)
{
    // Set before each widget, since drawing the previous one may have changed the current colour.
    qel_set_color(face);
    w.draw();
    w.draw_outline();
}
}

void qel_animationcontroller::draw()
{
    const bool open = is_open();
    glPushMatrix();
    // Heights follow the toggle and must be set before get_height() places the background and the
    // curve below.
    set_bboxy2(open ? 6.0f : 1.2f);
    curve_.set_bboxy2(open ? 6.0f : 1.0f);

    glPushMatrix();
    // The box is drawn upwards from its origin, so the origin first drops by the full height: 6
    // open, 1.2 closed.
    glTranslatef(0.0f, -get_height(), 0.0f);
    qel_set_color(background);
    qel_widget::draw();
    glPopMatrix();
    // Lifts the controls off the background's plane so the two don't share a depth.
    glTranslatef(0.0f, 0.0f, 0.01f);

    const float toggle_h = open_toggle_.get_height();
    glPushMatrix();
    glTranslatef(0.1f, -toggle_h - 0.1f, 0.0f);
    draw_with_outline(open_toggle_);
    glTranslatef(open_toggle_.get_width() + 0.1f, 0.0f, 0.0f);
    draw_with_outline(title_);
    glPopMatrix();

    if (open) {
        glPushMatrix();
        glTranslatef(0.1f, -toggle_h - 0.1f - 1.1f, 0.0f);
        // Two rows of two buttons, then the slider and its number field.
        for (auto row : {std::make_pair(&set_selection_, &show_), std::make_pair(&state1_, &state2_)}) {
            draw_with_outline(*row.first);
            glPushMatrix();
            glTranslatef(row.first->get_width() + 0.1f, 0.0f, 0.0f);
            draw_with_outline(*row.second);
            glPopMatrix();
            glTranslatef(0.0f, -1.1f, 0.0f);
        }
        // The loop ends one row too low. With the slider 0.6 high this moves up 1.1 - 0.6 - 0.1 =
        // 0.4, which leaves it 0.1 below the second row.
        glTranslatef(0.0f, 1.1f - slider_.get_height() - 0.1f, 0.0f);
        draw_with_outline(slider_);
        glTranslatef(0.0f, -position_field_.get_height() - 0.1f, 0.0f);
        draw_with_outline(position_field_);
        glPopMatrix();
    }

    glPushMatrix();
    // The curve is drawn in both states, to the right of the toggle and title.
    glTranslatef(title_.get_width() + 0.9f, -curve_.get_height() - 0.1f, 0.0f);
    qel_set_color(face);
    curve_.draw_curve(open);
    glPopMatrix();

    glTranslatef(0.0f, 0.0f, -0.01f);
    glPopMatrix();
}
