/*
 * Keeps the panel's lower right corner and its resize handle in step, and turns the scrollbar
 * value into an offset. Setting an edge from code also makes that size the default and its width
 * the minimum, while dragging the handle changes just the current size, within limits.
 */
#include "widgets/qel_panel.h"

#include "widgets/qel_widget_types.h"

#include <algorithm>
#include <cmath>

std::set<qel_panel*> qel_panel::all_panels;

qel_panel::qel_panel()
{
    // The 0 is the sender id that on_child_changed checks for.
    resizer.set_receiver(qel_ptr<qel_widget>(this), 0);
    scrollbar.set_value(1.0f);
    all_panels.insert(this);
}

qel_panel::~qel_panel()
{
    all_panels.erase(this);
}

int qel_panel::get_type()
{
    return qel_type_panel;
}

void qel_panel::set_bboxx2(float x2)
{
    bboxx2 = x2;
    store_default_size();
}

void qel_panel::set_bboxy2(float y2)
{
    bboxy2 = y2;
    store_default_size();
}

void qel_panel::store_default_size()
{
    resizer.transX = bboxx2;
    resizer.transY = bboxy1;
    default_x2 = min_x2 = bboxx2;
    default_y1 = bboxy1;
}

float qel_panel::get_scroll_offset()
{
    return 1.0f - scrollbar.get_value();
}

float qel_panel::strip_width() const
{
    const float w = bboxx2 - bboxx1;
    const float screen_w = std::fabs(screen_rect.x2 - screen_rect.x1);
    float s = 0.1f * w;
    // A panel 2 units and 400 pixels wide gets min(0.2, 15 * 2 / 400) = 0.075. With no screen
    // width yet the tenth stands, which avoids dividing by zero.
    if (screen_w > 0.0f)
        s = std::min(s, 15.0f * w / screen_w);
    return s;
}

qel_pixel_box qel_panel::clip_box() const
{
    const qel_rect& r = screen_rect;
    return {static_cast<int>(r.x1 + 1.0f), static_cast<int>(r.y1 + 1.0f),
            static_cast<int>((r.x2 - 8.25f) - r.x1 - 1.0f), static_cast<int>(r.y2 - r.y1 - 1.0f)};
}

void qel_panel::store_all_screen_rects()
{
    for (qel_panel* p : all_panels)
        p->store_screen_rect();
}

void qel_panel::on_child_changed(const qel_value_event& e)
{
    if (static_cast<int>(e.sender_id) != 0 || static_cast<int>(e.kind) != qel_mouse_drag)
        return;
    if (!lock_x) {
        float c = resizer.transX;
        if (c > 100.0f)
            c = 100.0f;
        else if (c < min_x2)
            c = static_cast<float>(min_x2);
        // Written directly, since set_bboxx2 would make each drag step the new default and
        // minimum.
        bboxx2 = c;
        resizer.transX = c;
    }
    if (!lock_y) {
        float d = resizer.transY;
        // Keeps the panel at least one unit high: with bboxy2 at 0, the bottom edge stays between
        // -100 and -1.
        if (d > bboxy2 - 1.0f)
            d = bboxy2 - 1.0f;
        else if (d < -100.0f)
            d = -100.0f;
        bboxy1 = d;
        resizer.transY = d;
    }
}

void qel_panel::handle_mouse_event(const qel_mouse_event& e)
{
    qel_widget::handle_mouse_event(e);
    if (e.kind == qel_mouse_double_click) {
        bboxx2 = resizer.transX = static_cast<float>(default_x2);
        bboxy1 = resizer.transY = static_cast<float>(default_y1);
    }
}
