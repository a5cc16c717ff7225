// Drawing of qel_button (GL, main thread, inside the widget pass).
#include "widgets/qel_button.h"

#include "core/qel_gl.h"

#include <GL/glew.h>

namespace {
// Shifts red, green and blue by d and leaves alpha alone; a negative d darkens. Nothing is clamped
// here.
qel_color offset(qel_color c, float d)
{
    c.r += d;
    c.g += d;
    c.b += d;
    return c;
}
}

void qel_button::draw_face_gradient()
{
    // The current GL colour is the input, so callers must set it before this call.
    qel_color top = qel_current_color();
    if (down && highlight)
        top = offset(top, 0.25f);
    // With the default shade of 25 the bottom is 25/255, about 0.1, darker than the top, whether
    // or not the button is held.
    const qel_color bottom = offset(top, -shade / 255.0f);
    qel_gl_capability_scope no_depth(GL_DEPTH_TEST, false);
    glBegin(GL_QUADS);
    qel_set_color(top);
    glVertex2f(bboxx1, bboxy2);
    glVertex2f(bboxx2, bboxy2);
    qel_set_color(bottom);
    glVertex2f(bboxx2, bboxy1);
    glVertex2f(bboxx1, bboxy1);
    glEnd();
}

void qel_button::draw()
{
    const qel_color c = qel_current_color();
    // The base records the pick box; its fill stays invisible.
    qel_set_color(qel_col_clear);
    qel_widget::draw();
    // Puts the caller's colour back, since the gradient would otherwise start from the clear one
    // used for the pick box.
    qel_set_color(c);
    draw_face_gradient();
}

void qel_button::draw_outline()
{
    const qel_color c = qel_current_color();
    // The sign decides the relief: 0.2 lightens the left and top edges and darkens the other two
    // by the same amount, while -0.04 swaps light and dark, faintly.
    const float d = (down && highlight) ? -0.04f : 0.2f;
    qel_gl_lift lift;
    qel_set_color(offset(c, d));
    glBegin(GL_LINES);
    glVertex2f(bboxx1, bboxy1);
    glVertex2f(bboxx1, bboxy2);
    glVertex2f(bboxx1, bboxy2);
    glVertex2f(bboxx2, bboxy2);
    glEnd();
    qel_set_color(offset(c, -d));
    glBegin(GL_LINES);
    glVertex2f(bboxx2, bboxy2);
    glVertex2f(bboxx2, bboxy1);
    glVertex2f(bboxx2, bboxy1);
    glVertex2f(bboxx1, bboxy1);
    glEnd();
}

void qel_button::draw_with_outline()
{
    const qel_color c = qel_current_color();
    draw();
    // draw() leaves the darker bottom colour current, so the saved one is restored before the
    // outline derives its tints.
    qel_set_color(c);
    draw_outline();
}

void qel_button::draw_textured(unsigned texture, double u, double v)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    draw_textured(u, v);
}

void qel_button::draw_textured(double u, double v)
{
    qel_widget::draw();
    qel_set_color(qel_col_white);
    draw_outline();
    qel_gl_lift lift;
    // Texturing is enabled after the outline, so its lines are drawn without the picture.
    qel_gl_capability_scope texturing(GL_TEXTURE_2D, true);
    // The margin insets the picture by 0.1 on each side, leaving the bevel visible around it.
    const float m = 0.1f;
    const float fu = static_cast<float>(u), fv = static_cast<float>(v);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(bboxx1 + m, bboxy1 + m);
    glTexCoord2f(0.0f, fv);
    glVertex2f(bboxx1 + m, bboxy2 - m);
    // u and v mark where the used part of the texture ends: with u = 0.75 the right quarter of the
    // texture is not shown.
    glTexCoord2f(fu, fv);
    glVertex2f(bboxx2 - m, bboxy2 - m);
    glTexCoord2f(fu, 0.0f);
    glVertex2f(bboxx2 - m, bboxy1 + m);
    glEnd();
}
