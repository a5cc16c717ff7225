// Drawing of the "DMX" page (GL, main thread; origin at the page's top left
// corner, contents downward).
#include "keystone/qel_keystone2grabbercontrol_dmx.h"

#include "core/qel_gl.h"
#include "keystone/qel_keystone2grabber_dmx.h"

#include <GL/glew.h>

void qel_keystone2grabbercontrol_dmx::draw()
{
    const float h = get_height();
    glPushMatrix();
    draw_page_box();
    if (qel_keystone2grabber_dmx* g = single_selected_grabber()) {
        glTranslatef(0.0f, 0.0f, 0.01f);
        qel_textbutton& button = g->dmx_sendtype != qel_keystone2grabber_dmx::send_dmx
                                     ? static_cast<qel_textbutton&>(patch_file_button)
                                     : define_fixture_button;
        glPushMatrix();
        // draw_page_box left the origin at the page's bottom edge, so the button is placed by
        // counting down from h: its own height and a 0.5 margin.
        glTranslatef(0.5f, h - 0.5f - button.get_height(), 0.0f);
        qel_set_color({0.35f, 0.35f, 0.35f, 1.0f});
        button.draw();
        button.draw_outline();
        glPopMatrix();
        glPushMatrix();
        // Measured from the bottom edge as well: the matrix starts at 1.5 minus its height, so one
        // 4 units high starts at -2.5, below the box.
        glTranslatef(0.5f, 1.5f - g->colormatrix().get_height(), 0.01f);
        g->colormatrix().draw();
        glPopMatrix();
    }
    glPopMatrix();
}
