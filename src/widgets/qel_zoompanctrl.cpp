/*
 * Turns presses on the knob and edits in its percent field into a zoom and a pan. A press fixes
 * the start point and the mode; each later call of step measures the mouse against that point.
 * Zoom and field update each other.
 */
#include "widgets/qel_zoompanctrl.h"

#include "widgets/qel_widget_types.h"

qel_zoompanctrl::qel_zoompanctrl()
{
    set_bbox(0, 0, 1, 2);
    percent_field.min_value = 50;
    percent_field.max_value = 1000;
    percent_field.step = 1;
    percent_field.prefix = "%";
    percent_field.shown_prefix = "%";
    percent_field.show_buttons = false;
    percent_field.set_bboxx2(3.5f);
    percent_field.set_receiver(qel_ptr<qel_widget>(this), 0);
    reset();
}

int qel_zoompanctrl::get_type()
{
    return qel_type_zoompanctrl;
}

void qel_zoompanctrl::reset()
{
    pan_x = pan_y = 0.0;
    zoom_x = zoom_y = 1.0;
    percent_field.set_int(100);
}

void qel_zoompanctrl::handle_mouse_event(const qel_mouse_event& e)
{
    qel_widget::handle_mouse_event(e);
    // Told before the branches below, so a double click reaches the receiver ahead of the reset.
    if (receiver)
        receiver->on_child_changed({static_cast<float>(report_id), get_value(), 0.0f, static_cast<float>(e.kind)});
    if (e.kind == qel_mouse_press) {
        press_x = e.x;
        press_y = e.y;
        // Holds until the next press. With y1 = 100 and y2 = 140, a press at 119 zooms and one at
        // 120 pans.
        zoom_mode = e.y < static_cast<int>(screen_rect.y1 + (screen_rect.y2 - screen_rect.y1) * 0.5f);
    } else if (e.kind == qel_mouse_double_click) {
        reset();
    }
}

void qel_zoompanctrl::step(int mouse_x, int mouse_y)
{
    if (zoom_mode) {
        const int dy = mouse_y - press_y;
        // 1.05f lies just below 1.05, so one step up from zoom 1 hands the field 104.
        if (dy > 3)
            zoom_x *= 1.05f;
        else if (dy < -3)
            zoom_x *= 0.95f;
        zoom_y = zoom_x;
        // The field cuts the zoom to whole percent and keeps it in its limits.
        percent_field.set_int(static_cast<int>(zoom_x * 100.0));
    } else {
        // The whole offset is added on each call: 50 pixels to the right pan by 0.5 per step.
        pan_x += (mouse_x - press_x) * 0.01;
        pan_y += (mouse_y - press_y) * 0.01;
    }
}

void qel_zoompanctrl::on_child_changed(const qel_value_event& e)
{
    if (static_cast<int>(e.sender_id) == 0 && static_cast<int>(e.kind) == 2)
        zoom_x = zoom_y = percent_field.get_int() * 0.01;
}
