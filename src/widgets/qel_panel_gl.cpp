// Drawing and clipping of qel_panel (GL, main thread, inside the widget pass).
#include "widgets/qel_panel.h"

#include "core/qel_gl.h"

#include <GL/glew.h>

void qel_panel::draw()
{
    glPushMatrix();
    draw_shadow();
    float lifted = 0.0f;
    auto lift = [&lifted]() {
        glTranslatef(0.0f, 0.0f, 0.01f);
        lifted += 0.01f;
    };
    lift();
    qel_set_color({0.1f, 0.1f, 0.1f, 0.95f});
    qel_widget::draw();
    lift();
    glHint(GL_LINE_SMOOTH_HINT, GL_FASTEST);
    qel_set_color({0.5f, 0.5f, 0.5f, 0.95f});
    draw_outline();

    const float s = strip_width();
    // Centred on the right edge, so half the strip lies outside the panel; the gap of two strip
    // widths below leaves room for the resize handle. The box is set even while the scrollbar is
    // hidden.
    scrollbar.set_bbox(bboxx2 - s / 2.0f, bboxy1 + 2.0f * s, bboxx2 + s / 2.0f, bboxy2 - s);
    if (show_scrollbar) {
        lift();
        qel_set_color({0.25f, 0.25f, 0.25f, 0.95f});
        scrollbar.draw();
    }
    if (!lock_x && !lock_y) {
        resizer.set_bbox(0.0f, 0.0f, s, s);
        lift();
        glPushMatrix();
        qel_set_color(qel_col_highlight);
        // The handle's box runs from 0 to s, so it starts one strip width left of the edge to end
        // on it.
        resizer.transX = bboxx2 - s;
        resizer.draw();
        glPopMatrix();
    }
    glTranslatef(0.0f, 0.0f, -lifted);
    glPopMatrix();
}

bool qel_panel::begin_clip()
{
    // A panel holds one saved state, so end_clip must come before the next begin_clip on the same
    // panel.
    qel_save_scissor(saved_scissor);
    glEnable(GL_SCISSOR_TEST);
    const qel_pixel_box b = clip_box();
    glScissor(b.x, b.y, b.width, b.height);
    return true;
}

void qel_panel::end_clip()
{
    qel_restore_scissor(saved_scissor);
}
