// Drawing of qel_choice2 (GL, main thread, inside the widget pass).
#include "widgets/qel_choice2.h"

#include "core/qel_gl.h"
#include "widgets/qel_overlay.h"

#include <GL/glew.h>

namespace {
const qel_color face_grey{0.35f, 0.35f, 0.35f, 1.0f};
const qel_color marker_black{0.05f, 0.05f, 0.05f, 1.0f};
// Each channel is 0.95 times the 0.35 of face_grey, so odd rows come out slightly darker.
const qel_color odd_row{0.3325f, 0.3325f, 0.3325f, 0.95f};

class matrix_scope {
public:
    matrix_scope() { glPushMatrix(); }
    ~matrix_scope() { glPopMatrix(); }
};
}

void qel_choice2::draw()
{
    const float w = bboxx2 - bboxx1, h = bboxy2 - bboxy1;
    qel_gl_lift face_lift;
    qel_set_color(face_grey);
    qel_button::draw();
    qel_set_color(face_grey);
    qel_button::draw_outline();

    qel_gl_lift marker_lift;
    qel_set_color(marker_black);
    {
        qel_gl_capability_scope smooth(GL_POLYGON_SMOOTH, true);
        glBegin(GL_TRIANGLES);
        // The open marker points down and the closed one left. With w = 8 and h = 1 the open tip
        // is (7.5, 0.2) and the closed tip (7.5, 0.5).
        if (is_open) {
            glVertex2f(w - 0.9f * h, 0.8f * h);
            glVertex2f(w - 0.1f * h, 0.8f * h);
            glVertex2f(w - 0.5f * h, 0.2f * h);
        } else {
            glVertex2f(w - 0.1f * h, 0.8f * h);
            glVertex2f(w - 0.5f * h, 0.5f * h);
            glVertex2f(w - 0.1f * h, 0.2f * h);
        }
        glEnd();
    }

    qel_gl_lift display_lift;
    qel_set_color(face_grey);
    display_button.set_enabled(enabled);
    display_button.draw_with_outline();

    qel_gl_lift rows_lift;
    if (!is_open || !enabled || row_buttons.size() == 1)
        return;
    if (entry_list) {
        // The scrollbar decides the top row at every open draw, overwriting any other top_row:
        // value 1 gives 0, and 0.75 with 20 entries gives 5.
        top_row = (1.0f - list_scrollbar.get_value()) * static_cast<float>(entry_count());
        fill_rows();
    }
    // Starts again from the face alone; draw_rows then adds each row's rectangle, so rows of an
    // earlier draw do not linger.
    list_rect = screen_rect;
    // Inside the widget pass the rows wait for the overlay, so no control
    // drawn after the list (on its panel or elsewhere) lies over them.
    qel_overlay_draw(*this, [this] { draw_rows(); });
}

void qel_choice2::draw_rows()
{
    qel_gl_lift list_lift(1.0f);
    {
        // The translations add up, putting row 3 three units from the face. The scope ends before
        // the scrollbar, which must not inherit that offset.
        matrix_scope m;
        int k = 1;
        for (auto& row : row_buttons) {
            glTranslatef(0.0f, opens_upward ? 1.0f : -1.0f, 0.0f);
            qel_set_color(k % 2 ? odd_row : face_grey);
            row->draw();
            list_rect.unite(row->get_screen_rect());
            ++k;
        }
    }
    if (needs_scrollbar) {
        qel_set_color(face_grey);
        list_scrollbar.draw();
    }
}
