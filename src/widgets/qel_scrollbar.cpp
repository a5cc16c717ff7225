/*
 * Moves a scrollbar's value by two paths: a drag step only starts a set tween, which the next
 * update pass applies, while a wheel turn writes the value at once. Hover and release store the
 * scrollbar in a file-wide pointer, and wheel() ignores every scrollbar but that one. Because a
 * drag's last step can still be pending when the gesture ends, get_state() looks into the tween
 * before it trusts the value.
 */
#include "widgets/qel_scrollbar.h"

#include "core/qel_globals.h"
#include "core/qel_wheel.h"
#include "widgets/qel_tween.h"
#include "widgets/qel_widget_types.h"
#include "widgets/qel_widgetreg.h"

#include <algorithm>
#include <wx/event.h>

namespace {
// The scrollbar the wheel moves; nulled when it is deleted.
qel_ptr<qel_widget> current_scrollbar;
}

qel_scrollbar::qel_scrollbar()
{
    qel_ref<qel_mouselistener_registry> listeners;
    listeners->add(0, this);
}

qel_scrollbar::~qel_scrollbar()
{
    qel_ref<qel_mouselistener_registry> listeners;
    listeners->remove(0, this);
    if (current_scrollbar.raw() == this)
        current_scrollbar = nullptr;
}

int qel_scrollbar::get_type()
{
    return qel_type_scrollbar;
}

qel_scrollbar* qel_scrollbar::current()
{
    return dynamic_cast<qel_scrollbar*>(current_scrollbar.raw());
}

void qel_scrollbar::set_content(int total_items, int visible_items)
{
    if (total_items <= 0 || visible_items <= 0)
        return;
    total = static_cast<float>(total_items);
    visible = static_cast<float>(visible_items);
    // The thumb is half the visible share: 10 of 40 items give 0.125. With 30 visible of 10 the
    // 1.5 is cut to 1.
    thumb = std::clamp(visible / total * 0.5f, 0.0f, 1.0f);
}

void qel_scrollbar::handle_mouse_event(const qel_mouse_event& e)
{
    // Calls the base widget and skips the slider's own handler, so no growing, linking or
    // double-click reset happens here.
    qel_widget::handle_mouse_event(e);
    report(e.kind);
    switch (e.kind) {
    case qel_mouse_drag:
        // A set tween: the value changes at the next update pass.
        get_tween().start(qel_clock_ms, get_value(), mouse_value(e), 0.0, 0.0, 1);
        break;
    case qel_mouse_release:
    case qel_mouse_hover:
        current_scrollbar = qel_ptr<qel_widget>(this);
        break;
    case qel_mouse_press_elsewhere:
        if (current_scrollbar.raw() == this)
            current_scrollbar = nullptr;
        break;
    default:
        break;
    }
}

double qel_scrollbar::get_state()
{
    // A gesture ends before the update pass applies its last drag step: the
    // step is what the gesture left.
    qel_tween& tween = get_tween();
    if (tween.get_mode() != qel_tween_set)
        return get_value_in_range();
    const auto [lo, hi] = get_range();
    // The tween ends on a raw position, so it is mapped like the value: 0.25 in a range of 0 to 10
    // gives 2.5.
    return lo + (hi - lo) * tween.get_end_value();
}

void qel_scrollbar::remember_state()
{
    if (gesture_changed_nothing())
        drop_gesture();
    else
        remember(this);
}

void qel_scrollbar::wheel(int rotation)
{
    if (rotation == 0 || current_scrollbar.raw() != this)
        return;
    // A small turn may yield no whole notch yet; set_value is then skipped, since it would tell
    // the receiver of a change.
    const int notches = qel_take_wheel_notches(wheel_rest, rotation);
    if (notches != 0)
        set_value(get_value() + 0.1f * static_cast<float>(notches));
}

void qel_scrollbar::on_event(wxMouseEvent& event)
{
    wheel(event.GetWheelRotation());
}
