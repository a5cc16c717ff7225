// Drawing of qel_slider_ext (GL, main thread, inside the widget pass).
#include "widgets/qel_slider_ext.h"

#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_widget_globals.h"

#include <GL/glew.h>

void qel_slider_ext::draw()
{
    const float title_w = title_rect.x2;
    const float slider_w = bboxx2 - bboxx1;
    glPushMatrix();
    // The fader draws from its own bboxx1, so the matrix moves it right past the title: by 8 units
    // in a row of 20.
    glTranslatef(title_w, 0.0f, 0.0f);
    qel_set_color(qel_col_mid);
    qel_slider::draw();
    glPopMatrix();

    qel_set_color(qel_col_mid);
    glBegin(GL_QUADS);
    glVertex2f(title_rect.x1, title_rect.y1);
    glVertex2f(title_rect.x2, title_rect.y1);
    glVertex2f(title_rect.x2, title_rect.y2);
    glVertex2f(title_rect.x1, title_rect.y2);
    glEnd();
    {
        // Ends with these braces, so the spin control is drawn without this lift.
        qel_gl_lift lift;
        qel_set_color(qel_col_text);
        glRasterPos2f(bboxx1, bboxy1);
        if (g_gltext && !title.empty())
            g_gltext->print_in_rect(title, 8, screen_rect.x1, screen_rect.y1, screen_rect.x2, screen_rect.y2, 0);
    }

    glPushMatrix();
    glTranslatef(title_w + slider_w, 0.0f, 0.0f);
    qel_set_color(qel_col_mid);
    spin.draw();
    glPopMatrix();

    qel_gl_lift lift;
    // Stays off until the function returns, so the frame is not hidden by the parts drawn before
    // it.
    qel_gl_capability_scope no_depth(GL_DEPTH_TEST, false);
    qel_set_color(qel_col_light);
    glBegin(GL_LINE_LOOP);
    glVertex2f(bboxx1, bboxy1);
    // The fader's box excludes the other two parts, so the right edge adds their widths: 7 + 5 + 8
    // = 20 for a row of 20.
    glVertex2f(bboxx1 + slider_w + (spin.bboxx2 - spin.bboxx1) + title_w, bboxy1);
    glVertex2f(bboxx1 + slider_w + (spin.bboxx2 - spin.bboxx1) + title_w, bboxy2);
    glVertex2f(bboxx1, bboxy2);
    glEnd();
}
