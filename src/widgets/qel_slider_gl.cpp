// Drawing of qel_slider (GL, main thread, inside the widget pass).
#include "widgets/qel_slider.h"

#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_widget_globals.h"

#include <GL/glew.h>
#include <algorithm>

namespace {
const qel_color fader_orange{1.0f, 0.6314f, 0.0f, 1.0f};

// Adds d to red, green and blue without limiting the sum; alpha is kept.
qel_color brighter(qel_color c, float d)
{
    c.r += d;
    c.g += d;
    c.b += d;
    return c;
}

void filled_rect(float x1, float y1, float x2, float y2)
{
    glBegin(GL_QUADS);
    glVertex2f(x1, y1);
    glVertex2f(x2, y1);
    glVertex2f(x2, y2);
    glVertex2f(x1, y2);
    glEnd();
}
}

void qel_slider::draw()
{
    // The base colour comes from the caller, which must set it before calling, as
    // qel_slider_ext::draw does.
    qel_color c = qel_current_color();
    if (is_touched())
        c = brighter(c, 0.2f);
    qel_set_color(c);
    qel_widget::draw();

    // Lives to the end of the function, so the outline is drawn with this lift still in force.
    qel_gl_lift bar_lift;
    qel_set_color(fader_orange);
    if (horizontal) {
        const float m = 0.1f * get_height();
        // Uses the stored 0..1 position, not the display value: in a box from 0 to 7, a value of
        // 0.5 puts the bar's end at 3.5.
        const float xv = bboxx1 + (bboxx2 - bboxx1) * static_cast<float>(value);
        filled_rect(bboxx1, bboxy1 + m, xv, std::max(0.0f, bboxy2 - m));
        {
            qel_gl_lift line_lift;
            qel_set_color(qel_col_highlight);
            glBegin(GL_LINES);
            glVertex2f(xv, bboxy1 + m);
            glVertex2f(xv, bboxy2 - m);
            glEnd();
            // The number under the mouse is in the display range, unlike the position that sets
            // the bar's length.
            if (g_gltext && is_mouse_over()) {
                char text[64];
                std::snprintf(text, sizeof text, "%.4f", get_value_in_range());
                qel_set_color(qel_col_white);
                glRasterPos2f(bboxx1, bboxy1);
                g_gltext->print_in_rect(text, 8, screen_rect.x1, screen_rect.y1, screen_rect.x2, screen_rect.y2, 1);
            }
        }
    } else {
        const float inset = 0.1f * get_width();
        filled_rect(bboxx1 + inset, bboxy1, bboxx2 - inset,
                    bboxy1 + (bboxy2 - bboxy1) * static_cast<float>(value));
    }
    qel_gl_lift outline_lift;
    // c already holds the touch highlight, so the outline is 0.3 above the caller's colour while
    // touched and 0.1 otherwise.
    qel_set_color(brighter(c, 0.1f));
    qel_widget::draw_outline();
}
