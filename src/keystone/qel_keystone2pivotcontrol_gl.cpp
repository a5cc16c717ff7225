// Drawing of the keystone editor's "Pivot" page (GL, main thread, inside the
// stage's notebook panel at the page scale). The origin is the page's top
// left corner; the page extends downwards.
#include "keystone/qel_keystone2pivotcontrol.h"

#include "core/qel_gl.h"

#include <GL/glew.h>

namespace {
const qel_color page_grey{0.15f, 0.15f, 0.15f, 1.0f};
const qel_color item_grey{0.35f, 0.35f, 0.35f, 1.0f};
const qel_color accent{0.6f, 0.0f, 0.0f, 1.0f};
constexpr float margin = 0.25f;

class matrix_scope {
public:
    matrix_scope() { glPushMatrix(); }
    ~matrix_scope() { glPopMatrix(); }
};

// One item with its top left corner at (x, y) in the current colour.
void draw_item_at(qel_widget& w, float x, float y, bool outline)
{
    matrix_scope m;
    glTranslatef(x, y - w.get_height(), 0.0f);
    const qel_color c = qel_current_color();
    w.draw();
    if (outline) {
        qel_set_color(c);
        w.draw_outline();
    }
}
}

void qel_keystone2pivotcontrol::set_button_color(int id)
{
    qel_set_color(id == spin_target_ ? accent : item_grey);
}

void qel_keystone2pivotcontrol::draw()
{
    // A pivot that went takes no room on the page.
    drop_gone_pivots();
    matrix_scope whole;
    const float width = get_width(), height = get_height();
    {
        matrix_scope m;
        glTranslatef(0.0f, -height, 0.0f);
        qel_set_color(page_grey);
        qel_button::draw();
        qel_set_color(page_grey);
        qel_button::draw_outline();
    }
    qel_gl_lift page_lift;

    const bool position_mode = mode_choice.get_selection() == 0;
    if (position_mode) {
        qel_gl_lift lift;
        // The row ends where Pixel X with its buttons ends.
        float x = width - margin - pixel_x.get_width();
        const float y = -margin;
        qel_set_color(item_grey);
        draw_item_at(spin_control, x, y, true);
        x += spin_control.get_width();
        set_button_color(id_hor);
        draw_item_at(hor_button, x, y, true);
        x += hor_button.get_width();
        set_button_color(id_ver);
        draw_item_at(ver_button, x, y, true);

        const float field_x = width - margin - pixel_x.get_width();
        float field_y = y - hor_button.get_height() - margin;
        if (!x_group().empty()) {
            qel_set_color(item_grey);
            draw_item_at(pixel_x, field_x, field_y, true);
        }
        field_y -= pixel_x.get_height() + margin;
        if (!y_group().empty()) {
            qel_set_color(item_grey);
            draw_item_at(pixel_y, field_x, field_y, true);
        }
    } else {
        qel_gl_lift lift;
        matrix_scope m;
        // Scaled by 0.8 about the page's top right corner.
        glTranslatef(width - margin, -margin, 0.0f);
        glScalef(0.8f, 0.8f, 1.0f);
        glTranslatef(-colour_picker.get_width(), -colour_picker.get_height(), 0.0f);
        colour_picker.draw();
    }

    // The mode list last, so its open rows lie over the rest.
    qel_gl_lift list_lift;
    qel_set_color(item_grey);
    draw_item_at(mode_choice, margin, -margin, false);
}
