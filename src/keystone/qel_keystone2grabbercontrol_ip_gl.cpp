// Drawing of the "Network" page (GL, main thread; origin at the page's top
// left corner, contents downward).
#include "keystone/qel_keystone2grabbercontrol_ip.h"

#include "core/qel_gl.h"

#include <GL/glew.h>

void qel_keystone2grabbercontrol_ip::draw()
{
    const float h = get_height();
    glPushMatrix();
    draw_page_box();
    glTranslatef(0.5f, h - 0.5f, 0.01f);
    for (qel_textbutton* button : {&make_sdp_button, &settings_button}) {
        glTranslatef(0.0f, -(button->get_height() + 0.05f), 0.0f);
        qel_set_color({0.35f, 0.35f, 0.35f, 1.0f});
        button->draw();
        button->draw_outline();
    }
    glPopMatrix();
}
