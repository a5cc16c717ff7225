// The drawing and pixel-mapping operations of the widget base (GL, main
// thread, inside the frame or with the main context current).
#include "widgets/qel_widget.h"

#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "core/qel_helpers.h"
#include "widgets/qel_pick.h"

#include <GL/glew.h>
#include <algorithm>

namespace {
// Pixels per GUI unit.
double pixels_per_unit()
{
    // Only the canvas width sets the scale, for both axes: a canvas 1700 pixels wide gives 100
    // pixels per unit at any height.
    return qel_view_width / 17.0;
}

// Takes the bounds in either order, because screen_rect keeps a mirrored widget's corners swapped.
bool between(float v, float a, float b, float margin)
{
    return v >= std::min(a, b) - margin && v <= std::max(a, b) + margin;
}
}

void qel_widget::translate_x(float a, float b)
{
    glTranslatef(b + a * get_width(), 0.0f, 0.0f);
}

void qel_widget::translate_y(float a, float b)
{
    glTranslatef(0.0f, b + a * get_width(), 0.0f);
}

bool qel_widget::is_mouse_near()
{
    // The rectangle tested is the one the last recorded draw stored, not the box's present place.
    // With corners at 100 and 200, x passes from 80 to 220.
    const qel_int_point m = qel_mouse_gl_position();
    const float x = static_cast<float>(m.x), y = static_cast<float>(m.y);
    return between(x, screen_rect.x1, screen_rect.x2, 20.0f) && between(y, screen_rect.y1, screen_rect.y2, 20.0f);
}

bool qel_widget::is_mouse_over()
{
    const qel_int_point m = qel_mouse_gl_position();
    const float x = static_cast<float>(m.x), y = static_cast<float>(m.y);
    return between(x, screen_rect.x1, screen_rect.x2, 0.0f) && between(y, screen_rect.y1, screen_rect.y2, 0.0f);
}

void qel_widget::draw()
{
    if (qel_pick_recording) {
        double model[16];
        glGetDoublev(GL_MODELVIEW_MATRIX, model);
        double a[3], b[3];
        // The modelview matrix is read live, while projection and viewport are the saved copies.
        // If either corner fails to project, screen_rect keeps its former value and no pick box is
        // recorded.
        if (qel_project_to_window(model, qel_saved_projection, qel_saved_viewport, bboxx1, bboxy1, 0.0, a) &&
            qel_project_to_window(model, qel_saved_projection, qel_saved_viewport, bboxx2, bboxy2, 0.0, b)) {
            // Stored as projected, neither sorted nor clipped; only the copy that goes into the
            // pick box is.
            screen_rect = qel_rect(static_cast<float>(a[0]), static_cast<float>(a[1]), static_cast<float>(b[0]),
                                   static_cast<float>(b[1]));
            // Normalised: a mirrored drawing has its corners swapped.
            qel_rect r(std::min(screen_rect.x1, screen_rect.x2), std::min(screen_rect.y1, screen_rect.y2),
                       std::max(screen_rect.x1, screen_rect.x2), std::max(screen_rect.y1, screen_rect.y2));
            bool visible = true;
            if (glIsEnabled(GL_SCISSOR_TEST)) {
                GLint s[4] = {0, 0, 0, 0};
                glGetIntegerv(GL_SCISSOR_BOX, s);
                const qel_rect clip(static_cast<float>(s[0]), static_cast<float>(s[1]),
                                    static_cast<float>(s[0] + s[2]), static_cast<float>(s[1] + s[3]));
                // Scrolled wholly out of its panel: nothing to click on (an
                // all-zero box would catch the canvas corner instead).
                visible = r.overlaps(clip);
                // Cuts the pick box to the visible part, so a half-scrolled widget takes no clicks
                // outside its panel.
                r = r.intersection(clip);
            }
            if (visible) {
                qel_pick_box box;
                box.x1 = r.x1;
                box.y1 = r.y1;
                box.x2 = r.x2;
                box.y2 = r.y2;
                // The first corner's depth stands for the whole box.
                box.depth = a[2];
                box.widget_id = id;
                qel_pick_boxes.push_back(box);
            }
        }
    }
    // Routed widgets look redder.
    if (has_routes()) {
        GLfloat c[4];
        glGetFloatv(GL_CURRENT_COLOR, c);
        // The tint stays the current colour after the call, so whoever draws next in another
        // colour must set it.
        glColor4f(c[0], c[1] - 0.2f, c[2] - 0.2f, c[3]);
    }
    glBegin(GL_QUADS);
    glVertex2f(bboxx1, bboxy1);
    glVertex2f(bboxx2, bboxy1);
    glVertex2f(bboxx2, bboxy2);
    glVertex2f(bboxx1, bboxy2);
    glEnd();
}

void qel_widget::draw_shadow()
{
    // Six pixels in GUI units. Two strips, along the right and bottom edges, share the slanted
    // corner edge and fade from opaque to alpha 0, which needs blending on.
    const float r = static_cast<float>(6.0 * qel_units_per_pixel());
    const float edge[4] = {0.1f, 0.1f, 0.1f, 1.0f};
    const float outer[4] = {0.1f, 0.1f, 0.1f, 0.0f};
    glBegin(GL_POLYGON);
    glColor4fv(edge);
    glVertex2f(bboxx2, bboxy2);
    glColor4fv(outer);
    glVertex2f(bboxx2 + r, bboxy2 - r);
    glVertex2f(bboxx2 + r, bboxy1 - r);
    glColor4fv(edge);
    glVertex2f(bboxx2, bboxy1);
    glEnd();
    glBegin(GL_POLYGON);
    glColor4fv(edge);
    glVertex2f(bboxx1, bboxy1);
    glVertex2f(bboxx2, bboxy1);
    glColor4fv(outer);
    glVertex2f(bboxx2 + r, bboxy1 - r);
    glVertex2f(bboxx1 + r, bboxy1 - r);
    glEnd();
}

void qel_widget::draw_outline()
{
    glBegin(GL_LINE_LOOP);
    glVertex2f(bboxx1, bboxy1);
    glVertex2f(bboxx1, bboxy2);
    glVertex2f(bboxx2, bboxy2);
    glVertex2f(bboxx2, bboxy1);
    glEnd();
}

void qel_widget::draw_drag_indicator()
{
    const qel_int_point m = qel_mouse_client_position();
    const float f = qel_view_width > 0 ? 17.0f / qel_view_width : 0.0f;
    // Client y counts from the top, hence the flip. On a 1700 by 900 canvas, a mouse at (850, 300)
    // gives (8.5, 6.0) units. The modelview matrix must carry no other offset here.
    const float cx = f * m.x;
    const float cy = f * (qel_view_height - m.y);
    const float corners[4][2] = {
        {cx - 0.15f, cy - 0.1f}, {cx + 0.1f, cy - 0.1f}, {cx + 0.15f, cy + 0.1f}, {cx - 0.1f, cy + 0.1f}};
    glDisable(GL_DEPTH_TEST);
    glColor4f(0.25f, 0.25f, 0.25f, 1.0f);
    glBegin(GL_QUADS);
    for (const auto& c : corners)
        glVertex2f(c[0], c[1]);
    glEnd();
    glColor4f(0.75f, 0.75f, 0.75f, 1.0f);
    glBegin(GL_LINE_LOOP);
    for (const auto& c : corners)
        glVertex2f(c[0], c[1]);
    glEnd();
    // Switched on whatever its state was before the call.
    glEnable(GL_DEPTH_TEST);
}

void qel_widget::scissor_to_screen_rect()
{
    // Fractions are cut off. GL refuses a negative width or height, so the corners must be in
    // order. The scissor test stays on for the caller to end.
    glScissor(static_cast<GLint>(screen_rect.x1), static_cast<GLint>(screen_rect.y1),
              static_cast<GLsizei>(screen_rect.x2 - screen_rect.x1),
              static_cast<GLsizei>(screen_rect.y2 - screen_rect.y1));
    glEnable(GL_SCISSOR_TEST);
}

void qel_widget::scale_to_pixels(int w, int h)
{
    double m[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    const double g = pixels_per_unit();
    // Dividing by m[0] and m[5] cancels the scale already in the matrix, which holds only without
    // rotation. At 100 pixels per unit and scale 1, a box 2 units wide asked to fill 50 pixels is
    // scaled by 0.25. Box and scale must not be zero.
    glScaled(w / ((bboxx2 - bboxx1) * g * m[0]), h / ((bboxy2 - bboxy1) * g * m[5]), 1.0);
}

void qel_widget::translate_pixels(int dx, int dy)
{
    double m[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    const double g = pixels_per_unit();
    // With 100 pixels per unit and m[0] at 2, 50 pixels become 0.25 units, which the matrix
    // doubles back to 50 pixels.
    glTranslated(dx / (g * m[0]), dy / (g * m[5]), 0.0);
}

void qel_widget::map_to_pixel_rect(int w, int h, int x, int y)
{
    glMatrixMode(GL_MODELVIEW);
    // Drops the caller's matrix, so the result does not depend on earlier transforms; push it
    // first if it is still needed.
    glLoadIdentity();
    const double g = pixels_per_unit();
    const double sx = w / (g * (bboxx2 - bboxx1));
    const double sy = h / (g * (bboxy2 - bboxy1));
    // Vertices are scaled before they are moved, so the scaled left edge is subtracted. For a box
    // from 1 to 3, w 100, x 300 and 100 pixels per unit, sx is 0.5 and the shift 2.5: the edges
    // land at 3 and 4 units, pixels 300 and 400.
    glTranslated(x / g - bboxx1 * sx, y / g - bboxy1 * sy, 1.0);
    glScaled(sx, sy, 1.0);
}

void qel_widget::draw_panel_box()
{
    qel_set_color(qel_col_panel);
    // The qualified call keeps a subclass whose own draw uses this method from recursing.
    qel_widget::draw();
    // Lifts the outline just in front of the fill so the two don't fight over depth; the opposite
    // step below restores the matrix.
    glTranslatef(0.0f, 0.0f, 0.01f);
    qel_set_color(qel_col_mid);
    draw_outline();
    glTranslatef(0.0f, 0.0f, -0.01f);
}
