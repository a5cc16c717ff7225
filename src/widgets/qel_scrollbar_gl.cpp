// Drawing of qel_scrollbar (GL, main thread, inside the widget pass).
#include "widgets/qel_scrollbar.h"

#include "core/qel_gl.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>

namespace {
constexpr int disc_slices = 20;

// Half a disc of radius r around (cx, cy), facing down (from angle pi to
// 2 pi), up (0 to pi), left or right.
void half_disc(float cx, float cy, float r, float from_angle)
{
    glBegin(GL_TRIANGLE_FAN);
    glVertex2f(cx, cy);
    // The end is included: 20 slices need 21 rim points, the last one exactly pi past from_angle.
    for (int i = 0; i <= disc_slices; ++i) {
        const float a = from_angle + static_cast<float>(M_PI) * static_cast<float>(i) / disc_slices;
        glVertex2f(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    glEnd();
}

void quad(float x1, float y1, float x2, float y2)
{
    glBegin(GL_QUADS);
    glVertex2f(x1, y1);
    glVertex2f(x2, y1);
    glVertex2f(x2, y2);
    glVertex2f(x1, y2);
    glEnd();
}
}

void qel_scrollbar::draw()
{
    // The caller's current colour is the track's colour. It is read first because the next drawing
    // step replaces it.
    const qel_color start = qel_current_color();
    const float w = bboxx2 - bboxx1, h = bboxy2 - bboxy1;
    qel_gl_lift pick_lift;
    qel_set_color(qel_col_clear);
    qel_widget::draw();

    qel_gl_lift track_lift;
    qel_set_color(start);
    float r = 0.0f;
    {
        // The inner braces end this scope object before the marker is drawn, so polygon smoothing
        // covers the track alone.
        qel_gl_capability_scope smooth(GL_POLYGON_SMOOTH, true);
        glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
        if (horizontal) {
            r = h / 2.0f;
            // The middle part stops one radius short of each end and the half discs fill the rest.
            // A box 4 wide and 1 high has r = 0.5 and a middle from 0.5 to 3.5.
            quad(bboxx1 + r, bboxy1, bboxx2 - r, bboxy2);
            half_disc(bboxx1 + r, bboxy1 + r, r, static_cast<float>(M_PI) / 2.0f);
            half_disc(bboxx2 - r, bboxy1 + r, r, -static_cast<float>(M_PI) / 2.0f);
        } else {
            // An upright track leaves 5% of the width free on each side, so its radius is 0.45 of
            // the width.
            const float inset = 0.05f * w;
            r = (w - 2.0f * inset) / 2.0f;
            const float cx = bboxx1 + w / 2.0f;
            quad(bboxx1 + inset, bboxy1 + r, bboxx2 - inset, bboxy2 - r);
            half_disc(cx, bboxy1 + r, r, static_cast<float>(M_PI));
            half_disc(cx, bboxy2 - r, r, 0.0f);
        }
    }
    qel_gl_capability_scope line_smooth(GL_LINE_SMOOTH, true);
    qel_gl_lift marker_lift;
    qel_set_color(qel_col_highlight);
    // The raw position, not get_value(): the place on the track must not depend on lo and hi.
    const float v = static_cast<float>(value);
    if (total != 0.0f && !horizontal) {
        const float half = thumb / 2.0f;
        float centre = bboxy1 + h * v;
        // Keeps the thumb within the track at the ends. With a height of 2 and a thumb of 0.5,
        // position 0 moves the centre from 0 up to 0.25.
        centre = std::max(bboxy1 + half, std::min(centre, bboxy2 - half));
        const float x1 = bboxx1 + 0.2f * w, x2 = bboxx2 - 0.2f * w;
        quad(x1, centre - half, x2, centre + half);
        glBegin(GL_LINE_LOOP);
        glVertex2f(x1, centre - half);
        glVertex2f(x2, centre - half);
        glVertex2f(x2, centre + half);
        glVertex2f(x1, centre + half);
        glEnd();
    } else if (total == 0.0f) {
        // Until set_content() has been given item counts, a plain line marks the value.
        glBegin(GL_LINES);
        if (horizontal) {
            // The line travels between the centres of the round ends: 4 wide and 1 high, it runs
            // from 0.5 to 3.5.
            const float x = bboxx1 + h / 2.0f + (w - h) * v;
            glVertex2f(x, bboxy1 + 0.2f * h);
            glVertex2f(x, bboxy2 - 0.2f * h);
        } else {
            const float y = bboxy1 + r + (h - 2.0f * r) * v;
            glVertex2f(bboxx1 + 0.2f * w, y);
            glVertex2f(bboxx2 - 0.2f * w, y);
        }
        glEnd();
    }
}
