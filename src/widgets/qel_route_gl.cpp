// The route's label box, its buttons and the connecting lines (GL, main
// thread, inside the widget pass), and which button lies under a point.
#include "widgets/qel_route.h"

#include "core/qel_globals.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_widget_globals.h"

#include <GL/glew.h>

namespace {
constexpr float gui_width = 17.0f;
constexpr float button_size = 0.2f;   // GUI units
constexpr float buttons_left = 1.1f;  // from the box's right edge
constexpr float buttons_top = 0.3f;   // from the box's top edge

bool inside(const qel_rect& r, float w, float h)
{
    return r.x1 >= 0 && r.y1 >= 0 && r.x2 <= w && r.y2 <= h && r.x1 <= w && r.y1 <= h && r.x2 >= 0 && r.y2 >= 0;
}

}

qel_button* qel_route::button_at(int x, int y)
{
    if (qel_view_width <= 0)
        return nullptr;
    const float s = gui_width / static_cast<float>(qel_view_width);
    const float ux = static_cast<float>(x) * s, uy = static_cast<float>(y) * s;
    const float y1 = bboxy2 - buttons_top, y2 = y1 + button_size;
    if (uy < y1 || uy > y2)
        return nullptr;
    qel_button* const row[] = {&pause_button_, &maximize_button_, &minimize_button_, &delete_button_};
    for (int i = 0; i < 4; ++i) {
        const float x1 = bboxx2 - buttons_left + button_size * static_cast<float>(i + 1);
        if (ux >= x1 && ux <= x1 + button_size)
            return row[i];
    }
    return nullptr;
}

void qel_route::draw()
{
    if (!source_ || !target_ || !is_box_shown())
        return;
    const qel_rect r1 = source_->get_screen_rect();
    const qel_rect r2 = target_->get_screen_rect();
    if (r1.x2 - r1.x1 == 0.0f || r2.x2 - r2.x1 == 0.0f)
        return;
    const float W = static_cast<float>(qel_view_width), H = static_cast<float>(qel_view_height);
    if (W <= 0.0f || H <= 0.0f)
        return;

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 50.0f);
    glColor4f(0.15f, 0.15f, 0.15f, 1.0f);
    qel_widget::draw();

    if (screen_rect.x2 - screen_rect.x1 != 0.0f && inside(r1, W, H) && inside(r2, W, H) && inside(screen_rect, W, H)) {
        const float s = gui_width / W, u = W / gui_width;
        float cx = (r1.x1 + r2.x1) / 2.0f + label_dx_ + drag_dx_;
        float cy = (r1.y1 + r2.y1) / 2.0f + label_dy_ + drag_dy_;
        // Keep the box on screen.
        if (!inside(qel_rect(cx - 10, cy - 10, cx - 10 + 3 * u, cy - 10 + 1.5f * u), W, H)) {
            if (cx > W - 3 * u)
                cx = W - 3 * u;
            else if (cx < 10)
                cx = 10;
            if (cy > H - 1.5f * u)
                cy = H - 1.5f * u;
            else if (cy < 10)
                cy = 10;
        }
        set_bbox(cx * s, cy * s, cx * s + 2.0f, cy * s + 1.0f);

        glEnable(GL_LINE_SMOOTH);
        glEnable(GL_LINE_STIPPLE);
        glColor4f(1.0f, 1.0f, 0.0f, 1.0f);
        glLineStipple(1, 0xF0F0);
        glBegin(GL_LINE_STRIP);
        glVertex2f(s * r1.x2, s * r1.y1);
        glVertex2f((s * r1.x2 + bboxx1) / 2.0f, bboxy1);
        glVertex2f(bboxx1, bboxy1);
        glEnd();
        glBegin(GL_LINE_STRIP);
        glVertex2f(bboxx2, bboxy1);
        glVertex2f((s * r2.x1 + bboxx1) / 2.0f, bboxy1);
        glVertex2f(s * r2.x1, s * r2.y1);
        glEnd();
        glDisable(GL_LINE_STIPPLE);
        glDisable(GL_LINE_SMOOTH);

        glTranslatef(0.0f, 0.0f, 0.01f);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        // The text starts from the box just placed: the raster position
        // otherwise stays wherever the last text of the frame left it.
        glRasterPos2f(bboxx1, bboxy1);
        if (g_gltext)
            g_gltext->print_in_rect(expression_.substr(0, 12), 8, bboxx1 * u, bboxy1 * u, bboxx2 * u, bboxy2 * u, 0);
        qel_widget::draw_outline();

        // Pause, maximize, minimize, delete: a row of buttons a fifth of a
        // unit high in the box's upper right corner.
        glTranslatef(0.0f, 0.0f, 0.01f);
        glPushMatrix();
        glTranslatef(bboxx2 - buttons_left, bboxy2 - buttons_top, 0.0f);
        glScalef(button_size, button_size, 1.0f);
        for (qel_button* button : {static_cast<qel_button*>(&pause_button_), static_cast<qel_button*>(&maximize_button_),
                                   static_cast<qel_button*>(&minimize_button_),
                                   static_cast<qel_button*>(&delete_button_)}) {
            glTranslatef(delete_button_.get_width(), 0.0f, 0.0f);
            glColor4f(0.35f, 0.35f, 0.35f, 1.0f);
            button->draw_with_outline();
        }
        glPopMatrix();
        glTranslatef(0.0f, 0.0f, -0.02f);
    }
    glPopMatrix();
}
