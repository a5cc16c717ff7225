// Drawing of pivots and the panel resizer (GL, main thread, inside the
// widget pass, in the owner's coordinates).
#include "widgets/qel_pivot.h"

#include "core/qel_gl.h"

#include <GL/glew.h>

namespace {
// Both texturing states off for the handle's plain fill, restored after.
class texturing_off {
public:
    // Both states are read in the initialiser list, before the body switches them off, so the
    // destructor re-enables only what the caller had on.
    texturing_off() : tex2d_(glIsEnabled(GL_TEXTURE_2D)), rect_(glIsEnabled(GL_TEXTURE_RECTANGLE_ARB))
    {
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_RECTANGLE_ARB);
    }
    ~texturing_off()
    {
        if (tex2d_)
            glEnable(GL_TEXTURE_2D);
        if (rect_)
            glEnable(GL_TEXTURE_RECTANGLE_ARB);
    }

private:
    GLboolean tex2d_;
    GLboolean rect_;
};

const qel_color selected_colour{1.0f, 1.0f, 0.0f, 1.0f};
const qel_color unselected_colour{0.75f, 0.75f, 0.75f, 1.0f};
}

void qel_pivot::draw_handle(int width_px, int height_px)
{
    glPushMatrix();
    glTranslatef(transX, transY, transZ);
    glScalef(scale, scale, 1.0f);
    // A standalone pivot keeps the colour current at the call, which is how the panel resizer
    // chooses its own.
    if (!standalone)
        qel_set_color(is_in_selection(this) ? selected_colour : unselected_colour);
    // Read after the pivot's own scale is applied, so the ratio holds only what scale_to_pixels
    // changes: 0.5 before and 0.02 after give 0.04. Elements 0 and 5 are the x and y diagonal
    // entries; when one is 0 before, the earlier factor stays.
    GLfloat before[16], after[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, before);
    scale_to_pixels(width_px, height_px);
    glGetFloatv(GL_MODELVIEW_MATRIX, after);
    if (before[0] != 0.0f)
        pixel_scale.x = after[0] / before[0];
    if (before[5] != 0.0f)
        pixel_scale.y = after[5] / before[5];
    {
        texturing_off off;
        // The qualified call bypasses virtual dispatch; qel_panelresizerpivot::draw calls
        // draw_handle, so a virtual call here would recurse without end.
        qel_widget::draw();
    }
    draw_guides();
    glPopMatrix();
}

void qel_pivot::draw_guides()
{
    if (!(horizontal_guide || vertical_guide) || !is_mouse_over())
        return;
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_LINE_STIPPLE);
    qel_set_color(qel_col_highlight);
    // The pattern is read from the lowest bit: four fragments skipped, four drawn, repeating.
    glLineStipple(1, 0xF0F0);
    const float cx = bboxx1 + get_width() * 0.5f;
    const float cy = bboxy1 + get_height() * 0.5f;
    if (vertical_guide) {
        glBegin(GL_LINE_STRIP);
        glVertex2f(cx, -1000.0f);
        glVertex2f(cx, 1000.0f);
        glEnd();
    }
    if (horizontal_guide) {
        glBegin(GL_LINE_STRIP);
        glVertex2f(-1000.0f, cy);
        glVertex2f(1000.0f, cy);
        glEnd();
    }
    glDisable(GL_LINE_STIPPLE);
    glDisable(GL_LINE_SMOOTH);
}

void qel_pivot::draw_handle_outline(int width_px, int height_px)
{
    glPushMatrix();
    glTranslatef(transX, transY, transZ);
    glScalef(scale, scale, 1.0f);
    scale_to_pixels(width_px, height_px);
    {
        texturing_off off;
        qel_widget::draw_outline();
    }
    glPopMatrix();
}

void qel_panelresizerpivot::draw()
{
    // Takes effect because the constructor makes this pivot standalone, so draw_handle sets no
    // selection colour over it.
    qel_set_color(qel_col_clear);
    draw_handle(12, 12);
    // Shifts the triangle off the handle's plane; this lies outside the push, so the opposite
    // translation at the end must undo it.
    glTranslatef(0.0f, 0.0f, 0.01f);
    glPushMatrix();
    glTranslatef(transX, transY, transZ);
    glScalef(scale, scale, 1.0f);
    qel_set_color(qel_col_highlight);
    glBegin(GL_TRIANGLES);
    glVertex2f(bboxx1, bboxy1);
    glVertex2f(bboxx2, bboxy2);
    glVertex2f(bboxx2, bboxy1);
    glEnd();
    glPopMatrix();
    glTranslatef(0.0f, 0.0f, -0.01f);
}
