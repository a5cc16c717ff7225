// The preload bank's drawing (GL, main thread, inside the widget pass).
#include "show/qel_preloadbank.h"

#include "core/qel_gl.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

// Draws the bank's background, then asks layout() where everything goes and draws the closed
// places cell by cell in place units. An open place comes last, enlarged over the backdrop; with
// none open, the scrollbar is drawn instead if the layout gives it a width.
void qel_preloadbank::draw()
{
    // This depth step has no matrix push around it, so each way out of the method must take it
    // back, or what is drawn next would be shifted.
    glTranslatef(0.0f, 0.0f, 0.01f);
    qel_set_color(qel_color{0.15f, 0.15f, 0.15f, 1.0f});
    qel_widget::draw();
    const qel_rect screen = get_screen_rect();
    const float sw = screen.x2 - screen.x1;
    // A rectangle without width counts as square, which avoids a division by zero.
    const float aspect = sw > 0.0f ? (screen.y2 - screen.y1) / sw : 1.0f;
    const qel_preload_layout l = layout(aspect);
    if (!l.drawn) {
        glTranslatef(0.0f, 0.0f, -0.01f);
        return;
    }
    const float W = get_width();
    const float H = get_height();
    const float S = l.scrollbar_width;
    if (S > 0.0f) {
        scrollbar_.set_bbox(0.0f, 0.0f, 0.04f, H - 0.04f);
    } else {
        scrollbar_.set_bbox(0.0f, 0.0f, 0.0f, H - 0.04f);
    }

    glPushMatrix();
    // The origin moves to the bank's top left corner, from which the cells are measured.
    glTranslatef(0.0f, H, 0.0f);
    glScalef(l.scale_x, l.scale_y, 1.0f);
    glTranslatef(0.0f, 0.0f, 0.01f);
    // The grid is cut off above the lower eighth of the bank.
    const float bottom = screen.y1 + (screen.y2 - screen.y1) * 0.125f;
    for (const qel_preload_layout::cell& c : l.cells) {
        qel_preloadspacebase& p = *places_[static_cast<size_t>(c.index)];
        glPushMatrix();
        glTranslatef(c.x, c.y, 0.0f);
        qel_saved_scissor saved;
        qel_save_scissor(saved);
        glEnable(GL_SCISSOR_TEST);
        // glScissor ignores the matrix and rejects negative sizes, hence the clamp. With y1 = 100
        // and y2 = 900, bottom is 200 and the height 700.
        glScissor(static_cast<GLint>(screen.x1), static_cast<GLint>(bottom), static_cast<GLsizei>(screen.x2 - screen.x1),
                  static_cast<GLsizei>(std::max(0.0f, screen.y2 - bottom)));
        qel_set_color(qel_color{0.15f, 0.15f, 0.15f, 1.0f});
        p.draw();
        p.draw_outline();
        qel_restore_scissor(saved);
        glPopMatrix();
    }
    glPopMatrix();
    any_open_ = l.open_index >= 0;

    if (any_open_) {
        glTranslatef(0.0f, 0.0f, 0.1f);
        qel_set_color(qel_color{0.15f, 0.15f, 0.15f, 1.0f});
        backdrop_.draw_with_outline();
        qel_preloadspacebase& p = *places_[static_cast<size_t>(l.open_index)];
        const float cw = p.clip().get_width();
        const float ch = p.clip().get_height();
        const float k = std::min(aspect, 0.8f);
        glPushMatrix();
        glTranslatef(W * 0.5f, H, 0.0f);
        // For a clip height of 5 and k = 0.8 the scale is 0.8 / 8 = 0.1, which puts the place's
        // origin 0.575 below the top.
        glScalef(k / (ch + 3.0f), k / (ch + 3.0f), 1.0f);
        glTranslatef(-cw, -(ch + 0.75f), 0.1f);
        p.draw();
        glPopMatrix();
        glTranslatef(0.0f, 0.0f, -0.1f);
    } else if (S > 0.0f) {
        glTranslatef(0.0f, 0.0f, 1.0f);
        glPushMatrix();
        glTranslatef(W - S - 0.02f, 0.02f, 0.0f);
        qel_set_color(qel_color{0.35f, 0.35f, 0.35f, 1.0f});
        scrollbar_.draw();
        glPopMatrix();
        glTranslatef(0.0f, 0.0f, -1.0f);
    }
    glTranslatef(0.0f, 0.0f, -0.01f);
}
