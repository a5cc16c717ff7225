/*
 * Draws the shared background of the grabber pages, a filled box and then its outline. Both moves
 * stay in the matrix, so the caller continues from the bottom left corner, 0.02 nearer.
 */
#include "keystone/qel_keystone2page.h"

#include "core/qel_gl.h"

#include <GL/glew.h>

void qel_keystone2page::draw_page_box()
{
    const float w = get_width();
    const float h = get_height();
    glTranslatef(0.0f, -h, 0.01f);
    qel_set_color({0.25f, 0.25f, 0.25f, 1.0f});
    glBegin(GL_QUADS);
    glVertex2f(0.0f, 0.0f);
    glVertex2f(w, 0.0f);
    glVertex2f(w, h);
    glVertex2f(0.0f, h);
    glEnd();
    glTranslatef(0.0f, 0.0f, 0.01f);
    qel_set_color({0.75f, 0.75f, 0.75f, 1.0f});
    glBegin(GL_LINE_LOOP);
    glVertex2f(0.0f, 0.0f);
    glVertex2f(w, 0.0f);
    glVertex2f(w, h);
    glVertex2f(0.0f, h);
    glEnd();
}
