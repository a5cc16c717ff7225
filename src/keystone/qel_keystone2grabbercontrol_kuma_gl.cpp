// Drawing of the "KUMA" page (GL, main thread; origin at the page's top left
// corner, contents downward).
#include "keystone/qel_keystone2grabbercontrol_kuma.h"

#include "core/qel_gl.h"

#include <GL/glew.h>

void qel_keystone2grabbercontrol_kuma::draw()
{
    const float h = get_height();
    glPushMatrix();
    draw_page_box();
    glTranslatef(0.5f, h - 0.5f - (settings_button.get_height() + 0.05f), 0.01f);
    qel_set_color({0.35f, 0.35f, 0.35f, 1.0f});
    settings_button.draw();
    settings_button.draw_outline();
    glPopMatrix();
}
