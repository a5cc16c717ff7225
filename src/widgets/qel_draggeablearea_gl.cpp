// Drawing of the rubber band (GL, main thread, inside the widget pass).
#include "widgets/qel_draggeablearea.h"

#include "core/qel_gl.h"

#include <GL/glew.h>

// Works on drag_local, which is already in the widget's own units, so the band needs no scaling.
void qel_draggeablearea::draw_selection()
{
    if (!dragging)
        return;
    const qel_drag_rect& r = drag_local;
    glTranslatef(0.0f, 0.0f, 0.01f);
    qel_set_color({0.3f, 0.3f, 0.3f, 0.3f});
    glRectf(r.x1, r.y1, r.x2, r.y2);
    glTranslatef(0.0f, 0.0f, 0.01f);
    qel_set_color(qel_col_light);
    glBegin(GL_LINE_LOOP);
    glVertex2f(r.x1, r.y1);
    glVertex2f(r.x1, r.y2);
    glVertex2f(r.x2, r.y2);
    glVertex2f(r.x2, r.y1);
    glEnd();
    // Takes back both 0.01 steps in z, leaving the caller's matrix where it was.
    glTranslatef(0.0f, 0.0f, -0.02f);
}

void qel_draggeablearea::draw_with_selection(bool flag)
{
    qel_widget::draw();
    // The flag alone shows no band: draw_selection() still returns unless a drag is running.
    if (flag)
        draw_selection();
}
