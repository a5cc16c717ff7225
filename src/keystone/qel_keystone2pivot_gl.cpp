// The pivot's handle in the keystone editor (GL, main thread, in the
// element's coordinates).
#include "keystone/qel_keystone2pivot.h"

#include "core/qel_gl.h"

#include <GL/glew.h>

void qel_keystone2pivot::draw()
{
    glTranslatef(0.0f, 0.0f, 0.01f);
    qel_set_color({0.35f, 0.35f, 0.35f, 1.0f});
    draw_handle(9);
    glTranslatef(0.0f, 0.0f, 0.01f);
    qel_set_color({0.75f, 0.75f, 0.75f, 1.0f});
    draw_handle_outline(9);
    glTranslatef(0.0f, 0.0f, -0.02f);
}
