// Drawing of the keystone editor's "Element" page (GL, main thread, inside
// the stage's notebook panel at the page scale). The origin is the page's
// top left corner; rows go downwards, one unit high with gaps of 0.1.
#include "keystone/qel_keystone2elementcontrol.h"

#include "core/qel_gl.h"
#include "keystone/qel_keystone2element.h"

#include <GL/glew.h>

namespace {
const qel_color item_grey{0.35f, 0.35f, 0.35f, 1.0f};
constexpr float gap = 0.1f;
constexpr float row_step = 1.0f + gap;

class matrix_scope {
public:
    matrix_scope() { glPushMatrix(); }
    ~matrix_scope() { glPopMatrix(); }
};

// One item with its top left corner at (x, y), a layer nearer than the one
// before.
void draw_item(qel_widget& w, float x, float y, bool outline = true)
{
    matrix_scope m;
    glTranslatef(x, y - w.get_height(), 0.0f);
    qel_set_color(item_grey);
    w.draw();
    if (outline)
        w.draw_outline();
}
}

void qel_keystone2elementcontrol::draw()
{
    matrix_scope whole;
    glTranslatef(gap, -gap, 0.0f);
    qel_gl_lift page_lift;

    // Left column: the pivots, grade, rotation and scale fields, then the
    // four order buttons side by side.
    qel_intcontrol* fields[4] = {&pivots_field, &grade_field, &rotation_field, &scale_field};
    float y = 0.0f;
    for (qel_intcontrol* f : fields) {
        qel_gl_lift lift;
        draw_item(*f, 0.0f, y);
        y -= row_step;
    }
    {
        qel_gl_lift lift;
        float x = 0.0f;
        for (qel_textbutton& b : order_buttons) {
            draw_item(b, x, y);
            x += b.get_width() + gap;
        }
    }

    // Right of the pivots field: the mesh lists (a mesh is loaded) or
    // "Load 3DS" and "Duplicate" (one element bound), then the source
    // picture and folder lists.
    const float right_x = pivots_field.get_width() + gap;
    float right_y = 0.0f;
    if (bound_elements.size() == 1 && bound_elements.front()) {
        qel_gl_lift lift;
        if (bound_elements.front()->mesh_loaded()) {
            // The angle field sits under the lists while both are closed;
            // open lists are drawn last so they lie over everything.
            if (!projector_mesh_list.get_is_open() && !viewer_mesh_list.get_is_open())
                draw_item(angle_field, right_x, right_y - row_step);
            qel_gl_lift lists;
            draw_item(projector_mesh_list, right_x, right_y, false);
            draw_item(viewer_mesh_list, right_x + projector_mesh_list.get_width() + gap, right_y, false);
            right_y -= row_step;
        } else {
            draw_item(load_mesh_button, right_x, right_y);
            draw_item(duplicate_button, right_x + load_mesh_button.get_width() + gap, right_y);
        }
        right_y -= row_step;
    } else {
        right_y -= row_step;
    }
    qel_gl_lift lists_lift;
    if (!picture_list.get_is_open())
        draw_item(folder_list, right_x, right_y - row_step, false);
    qel_gl_lift picture_lift;
    draw_item(picture_list, right_x, right_y, false);
}
