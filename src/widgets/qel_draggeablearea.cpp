/*
 * Follows a mouse drag in pixels and derives the other two rectangles from that one after each
 * press, drag or release, so the three agree.
 */
#include "widgets/qel_draggeablearea.h"

void qel_draggeablearea::handle_mouse_event(const qel_mouse_event& e)
{
    qel_widget::handle_mouse_event(e);
    const float x = static_cast<float>(e.x), y = static_cast<float>(e.y);
    switch (e.kind) {
    case qel_mouse_press:
        dragging = true;
        drag_pixels = {x, y, x + 1.0f, y + 1.0f};
        break;
    case qel_mouse_release:
        dragging = false;
        break;
    case qel_mouse_drag:
        drag_pixels.x2 = x;
        drag_pixels.y2 = y;
        break;
    default:
        // Other event kinds leave the rectangles as they were.
        return;
    }
    recompute();
}

void qel_draggeablearea::recompute()
{
    const float sw = screen_rect.x2 - screen_rect.x1;
    const float sh = screen_rect.y2 - screen_rect.y1;
    auto fx = [&](float px) { return (px - screen_rect.x1) / sw; };
    auto fy = [&](float py) { return (py - screen_rect.y1) / sh; };
    // Nothing is clamped, so a drag past the edge gives fractions below 0 or above 1. With a
    // screen rectangle from 100 to 300, pixel 150 becomes 0.25, and in a box 8 units wide that is
    // 2 units.
    drag_fraction = {fx(drag_pixels.x1), fy(drag_pixels.y1), fx(drag_pixels.x2), fy(drag_pixels.y2)};
    const float w = get_width(), h = get_height();
    drag_local = {drag_fraction.x1 * w, drag_fraction.y1 * h, drag_fraction.x2 * w, drag_fraction.y2 * h};
}
