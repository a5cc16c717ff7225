/*
 * Keeps a zoomed and panned view as a rectangle in fractions of the whole area, steered by the
 * mouse and eight buttons. Drags and the zoom and pan buttons change requested_rect and then call
 * compute_view, which derives the visible part, its pixel box, the pan and the zoom. A press
 * inside the pixel box pans; any other drag is left to the base class, and its band becomes the
 * new rectangle on release. Mouse releases and resets are remembered, and two of the buttons step
 * through that history.
 */
#include "widgets/qel_navigator.h"

#include "widgets/qel_widget_types.h"

#include <algorithm>
#include <cmath>

qel_navigator::qel_navigator()
{
    const qel_ptr<qel_widget> self(this);
    // The ids must match the cases in on_child_changed.
    older_button.set_receiver(self, 0);
    newer_button.set_receiver(self, 1);
    zoom_in_button.set_receiver(self, 2);
    zoom_out_button.set_receiver(self, 3);
    right_button.set_receiver(self, 4);
    left_button.set_receiver(self, 5);
    up_button.set_receiver(self, 6);
    down_button.set_receiver(self, 7);
    set_label("Drag:Zoom Click:Full");
    // Also remembers the full view, which gives the history a state to step back to.
    reset_view();
    preview_texture = 0;
}

int qel_navigator::get_type()
{
    return qel_type_navigator;
}

t_qel_navigator_undo_struct qel_navigator::get_state()
{
    return {requested_rect, view_rect, full_rect, pixel_rect, pan_x, pan_y, zoom};
}

// Derived values are restored as saved, without compute_view, so a new one must be added both here
// and in get_state.
void qel_navigator::set_state(t_qel_navigator_undo_struct s)
{
    requested_rect = s.requested_rect;
    view_rect = s.view_rect;
    full_rect = s.full_rect;
    pixel_rect = s.pixel_rect;
    pan_x = s.pan_x;
    pan_y = s.pan_y;
    zoom = s.zoom;
}

void qel_navigator::reset_view()
{
    requested_rect = view_rect = full_rect = qel_rect(0, 0, 1, 1);
    pixel_rect.clear();
    pan_x = pan_y = 0.0;
    zoom = 1.0;
    remember(this);
}

// Only view_rect and pixel_rect are cut to the area; requested_rect may run over its edge and so
// keeps its size while panning. For a request from 0 to 0.5 on both axes, zoom is 1 / 0.5 = 2 and
// each pan is 0.25 - 1.25 * 0.25 = -0.0625.
void qel_navigator::compute_view()
{
    const qel_rect& a = requested_rect;
    const float sw = screen_rect.x2 - screen_rect.x1;
    const float sh = screen_rect.y2 - screen_rect.y1;
    auto unit = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
    view_rect = qel_rect(unit(a.x1), unit(a.y1), unit(a.x2), unit(a.y2));
    pixel_rect = qel_rect(screen_rect.x1 + view_rect.x1 * sw, screen_rect.y1 + view_rect.y1 * sh,
                          screen_rect.x1 + view_rect.x2 * sw, screen_rect.y1 + view_rect.y2 * sh);
    // The longer side sets the zoom.
    const double m = std::max(a.x2 - a.x1, a.y2 - a.y1);
    const double q = 1.0 / m;  // infinite for an empty rectangle
    // An empty rectangle ends at zoom 100. NaN is tested first because clamp would pass it on.
    zoom = std::isnan(q) ? 1.0 : std::clamp(q, 1.0, 100.0);
    pan_x = 0.25 - 1.25 * (a.x1 + a.x2) / 2.0;
    pan_y = 0.25 - 1.25 * (a.y1 + a.y2) / 2.0;
}

void qel_navigator::handle_mouse_event(const qel_mouse_event& e)
{
    const float sw = screen_rect.x2 - screen_rect.x1;
    const float sh = screen_rect.y2 - screen_rect.y1;
    auto between = [](float v, float a, float b) { return v >= std::min(a, b) && v <= std::max(a, b); };
    switch (e.kind) {
    case qel_mouse_press:
        if (between(e.x, pixel_rect.x1, pixel_rect.x2) && between(e.y, pixel_rect.y1, pixel_rect.y2)) {
            panning = true;
            last_mouse_x = e.x;
            last_mouse_y = e.y;
            // Returning keeps the press from the base class, so no band starts while panning.
            return;
        }
        panning = false;
        break;
    case qel_mouse_drag:
        if (panning) {
            // Not drawn yet: no pixel size to pan by.
            if (sw == 0.0f || sh == 0.0f)
                return;
            // Pixels become fractions: 20 pixels on a width of 200 move the view by 0.1.
            const float dx = (e.x - last_mouse_x) / sw;
            const float dy = (e.y - last_mouse_y) / sh;
            requested_rect = qel_rect(requested_rect.x1 + dx, requested_rect.y1 + dy, requested_rect.x2 + dx,
                                      requested_rect.y2 + dy);
            compute_view();
            last_mouse_x = e.x;
            last_mouse_y = e.y;
            return;
        }
        break;
    case qel_mouse_release:
        if (!panning) {
            // Dragged in any direction, the band stands for the same region.
            const qel_drag_rect& d = drag_local;
            requested_rect = qel_rect(std::min(d.x1, d.x2), std::min(d.y1, d.y2), std::max(d.x1, d.x2),
                                      std::max(d.y1, d.y2));
            compute_view();
        }
        // Remembered on release and not per drag event, so a whole gesture is one history step.
        remember(this);
        break;
    case qel_mouse_double_click:
        reset_view();
        break;
    default:
        break;
    }
    qel_draggeablearea::handle_mouse_event(e);
}

void qel_navigator::on_child_changed(const qel_value_event& e)
{
    if (static_cast<int>(e.kind) != qel_mouse_release)
        return;
    qel_rect& a = requested_rect;
    const float w = a.x2 - a.x1, h = a.y2 - a.y1;
    switch (static_cast<int>(e.sender_id)) {
    case 0:
        // Stepping restores a complete state, so it skips compute_view below.
        step_back();
        return;
    case 1:
        step_forward();
        return;
    case 2:
        // Takes a tenth off each side: width 1 becomes 0.8. Zooming out adds a tenth of the
        // smaller width, giving 0.96, so the two do not cancel exactly.
        a = qel_rect(a.x1 + 0.1f * w, a.y1 + 0.1f * h, a.x2 - 0.1f * w, a.y2 - 0.1f * h);
        break;
    case 3:
        a = qel_rect(a.x1 - 0.1f * w, a.y1 - 0.1f * h, a.x2 + 0.1f * w, a.y2 + 0.1f * h);
        break;
    case 4:
        a.x1 += 0.1f * w;
        a.x2 += 0.1f * w;
        break;
    case 5:
        a.x1 -= 0.1f * w;
        a.x2 -= 0.1f * w;
        break;
    // Up moves the rectangle to smaller y, down to larger y; the size stays the same.
    case 6:
        a.y1 -= 0.1f * h;
        a.y2 -= 0.1f * h;
        break;
    case 7:
        a.y1 += 0.1f * h;
        a.y2 += 0.1f * h;
        break;
    default:
        return;
    }
    compute_view();
}
