// Drawing of the colour matrix (GL, main thread, inside the DMX grabber's
// page). The origin is the control's bottom left corner.
#include "keystone/qel_colormatrix_control.h"

#include "core/qel_gl.h"
#include "core/qel_helpers.h"

#include <GL/glew.h>

namespace {
const qel_color face{0.35f, 0.35f, 0.35f, 1.0f};
}

void qel_colormatrix_control::draw()
{
    glPushMatrix();
    qel_widget::draw();
    glTranslatef(0.0f, 0.0f, 0.01f);

    qel_set_color(face);
    page_choice_.draw();
    page_choice_.draw_outline();

    glTranslatef(page_choice_.get_width() + 0.5f, 0.0f, 0.01f);
    const int page = page_choice_.get_selection();
    if (page == page_damp_up || page == page_damp_down) {
        qel_intcontrol& field = page == page_damp_up ? damp_up_ : damp_down_;
        qel_set_color(face);
        field.draw();
        field.draw_outline();
    } else if (page >= page_brightness && page < page_brightness + 4) {
        qel_splinecontrol& c = curves_[static_cast<size_t>(page - page_brightness)];
        // 90 x 90 pixels, its top level with the top of the choice.
        const float side = static_cast<float>(90.0 * qel_units_per_pixel());
        c.set_bbox(0.0f, 0.0f, 1.0f, 1.0f);
        glTranslatef(0.0f, page_choice_.get_height() - side, 0.0f);
        glScalef(side, side, 1.0f);
        qel_set_color(face);
        c.draw_curve(false);
        c.draw_outline();
    }
    glPopMatrix();
}
