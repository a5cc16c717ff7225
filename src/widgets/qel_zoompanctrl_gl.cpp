// Drawing of the zoom/pan control (GL, main thread, inside the widget pass).
#include "widgets/qel_zoompanctrl.h"

#include "core/qel_globals.h"
#include "core/qel_helpers.h"
#include "widgets/qel_skin.h"
#include "widgets/qel_widget_globals.h"

#include <GL/glew.h>

void qel_zoompanctrl::apply()
{
    // The later call acts on the vertices first, so the zoom scales the pan too: at zoom 2 a pan
    // of 0.5 moves the picture by 1.
    glScaled(zoom_x, zoom_y, 1.0);
    glTranslated(pan_x, pan_y, 1.0);
}

void qel_zoompanctrl::draw()
{
    glTranslatef(0.0f, 0.0f, 0.01f);
    percent_field.draw();
    glTranslatef(0.0f, 0.0f, 0.01f);
    glTranslatef(percent_field.get_width(), 0.0f, 0.0f);
    qel_widget::draw();
    glTranslatef(0.0f, 0.0f, 0.01f);
    glPushMatrix();
    glScalef(get_width(), get_height(), 1.0f);
    if (g_skin)
        g_skin->draw_zoompan_mark();
    if (pressed) {
        const qel_int_point m = qel_mouse_gl_position();
        step(m.x, m.y);
    }
    glPopMatrix();
    // Takes back the three depth steps of 0.01, which were made before glPushMatrix and so outlast
    // glPopMatrix.
    glTranslatef(0.0f, 0.0f, -0.03f);
}
