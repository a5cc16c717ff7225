// The set's column at the right edge of the main canvas: the box, the
// transport buttons in a row at its bottom, the scrollbar along its right
// side and above the buttons the patches as a scrollable stack, patch 0
// lowest.
#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "mixer/qel_patch.h"
#include "show/qel_set.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>

void qel_set::scale_to_canvas_pixels()
{
    if (qel_view_width <= 0)
        return;
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    const float sx = std::hypot(m[0], m[1], m[2]);
    const float sy = std::hypot(m[4], m[5], m[6]);
    if (sx <= 0.0f || sy <= 0.0f)
        return;
    const float s = 17.0f * 17.0f / static_cast<float>(qel_view_width);
    glScalef(s / sx, s / sy, 1.0f);
}

void qel_set::draw()
{
    run_deletions();
    if (!start_track_values_.empty())
        apply_start_track_values();
    if (start_patch_.index != none)
        run_start_patch();
    const float x1 = bboxx1, y1 = bboxy1, x2 = bboxx2, y2 = bboxy2;
    const float w = x2 - x1, h = y2 - y1;
    const float u = w / 8.0f;
    const float d = w / 12.0f;
    const float e = (h - 1.0f) / 52.0f;

    glPushMatrix();
    qel_set_color(qel_col_panel);
    qel_widget::draw();
    glTranslatef(0.0f, 0.0f, 0.01f);
    qel_set_color(qel_col_light);
    qel_widget::draw_outline();
    if (patches_.empty()) {
        // Nothing to step through: no buttons, no scrollbar, and a pending
        // value selection waits for a patch.
        glTranslatef(0.0f, 0.0f, -0.01f);
        glPopMatrix();
        return;
    }
    glTranslatef(0.0f, 0.0f, 0.01f);

    glPushMatrix();
    glTranslatef(x1 + u, y1 + u, 0.0f);
    glScalef(u, u, 1.0f);
    qel_button* const buttons[] = {&first_button, &play_button, &prev_button, &next_button};
    for (size_t i = 0; i < 4; ++i) {
        if (i > 0)
            glTranslatef(1.25f * buttons[0]->get_width(), 0.0f, 0.0f);
        qel_set_color(qel_col_mid);
        buttons[i]->draw_with_outline();
    }
    glPopMatrix();

    glTranslatef(0.0f, 3.0f * u, 0.0f);
    qel_set_color(qel_col_mid);
    scrollbar.set_bbox(x2 - 0.25f, y1 + 1.0f, x2 - 0.05f, y2 - 1.0f);
    scrollbar.draw();

    float total = 0.0f;
    for (const auto& p : patches_)
        total += p->get_height();
    glTranslatef(x1 + d, y1 + e, 0.0f);
    const auto [lo, hi] = scrollbar.get_range();
    const float v = scrollbar.get_value();
    const float hidden = total * static_cast<float>(lo + (hi - lo) * v) - h;
    glTranslatef(0.0f, -std::max(hidden, 0.0f), 0.0f);

    // The stack stays above the buttons and below the set's top edge.
    const qel_rect r = get_screen_rect();
    const float k = (std::max(r.x1, r.x2) - std::min(r.x1, r.x2)) / 8.0f;
    qel_rect clip(std::min(r.x1, r.x2), std::min(r.y1, r.y2) + 3.0f * k, std::max(r.x1, r.x2),
                  std::max(r.y1, r.y2) - k);
    qel_saved_scissor scissor;
    qel_save_scissor_intersect(scissor, clip);

    glPushMatrix();
    glScalef(8.0f * d, 4.0f * e, 1.0f);
    // The current patch shows as such, and so does the one a dragged patch
    // is over.
    const qel_patch* current = get_current_patch().raw();
    const qel_patch* highlighted = highlighted_.raw();
    for (const auto& p : patches_) {
        p->draw_patch(p.get() == current || p.get() == highlighted);
        glTranslatef(0.0f, 1.1f * p->get_height(), 0.0f);
    }
    glPopMatrix();

    process_value_selection();

    qel_restore_scissor(scissor);
    glTranslatef(0.0f, 0.0f, -0.02f);
    glPopMatrix();
}
