// Drawing of qel_intcontrol (GL, main thread, inside the widget pass).
#include "widgets/qel_intcontrol.h"

#include "core/qel_gl.h"

#include <GL/glew.h>

namespace {
const qel_color arrow_grey{0.95f, 0.95f, 0.95f, 1.0f};
const qel_color outline_grey{0.35f, 0.35f, 0.35f, 1.0f};

// Restores the matrix also when drawing fails.
class matrix_scope {
public:
    matrix_scope() { glPushMatrix(); }
    ~matrix_scope() { glPopMatrix(); }
};

// The area's box stays at the origin; the translation places it and ends with the matrix scope.
void draw_area_at(qel_button& area, float x, float y)
{
    matrix_scope m;
    glTranslatef(x, y, 0.0f);
    qel_set_color(qel_col_clear);
    area.qel_button::draw();
}
}

void qel_intcontrol::draw()
{
    // Read before the base class draws the text, so the number shown is the current one.
    take_followed_value();
    matrix_scope whole;
    const float w = bboxx2, h = bboxy2;
    // Saved because the drawing below changes the current colour; minus and plus are drawn in it.
    const qel_color c = qel_current_color();
    qel_textbutton::draw();
    {
        qel_gl_lift lift;
        // The boxes match the arrows: placed at (w - 0.7, h - 0.4), the upper one spans w - 0.7 to
        // w - 0.1 and h - 0.4 to h - 0.1, just like its triangle.
        up_area.set_bbox(0.0f, 0.0f, 0.6f, 0.3f);
        down_area.set_bbox(0.0f, 0.0f, 0.6f, 0.3f);
        {
            qel_gl_capability_scope smooth(GL_POLYGON_SMOOTH, true);
            draw_area_at(up_area, w - 0.7f, h - 0.4f);
            draw_area_at(down_area, w - 0.7f, h - 0.9f);
            qel_set_color(arrow_grey);
            glBegin(GL_TRIANGLES);
            glVertex2f(w - 0.4f, h - 0.1f);
            glVertex2f(w - 0.1f, h - 0.4f);
            glVertex2f(w - 0.7f, h - 0.4f);
            glVertex2f(w - 0.7f, h - 0.6f);
            glVertex2f(w - 0.1f, h - 0.6f);
            glVertex2f(w - 0.4f, h - 0.9f);
            glEnd();
        }
        qel_gl_lift buttons_lift;
        if (show_buttons) {
            matrix_scope m;
            glTranslatef(w, 0.0f, 0.0f);
            qel_set_color(c);
            subtract_button.draw();
            glTranslatef(1.0f, 0.0f, 0.0f);
            // Drawing the minus symbol has set another colour, so c is set again.
            qel_set_color(c);
            add_button.draw();
        }
        qel_gl_lift outline_lift;
        qel_set_color(outline_grey);
        qel_button::draw_outline();
    }
}
