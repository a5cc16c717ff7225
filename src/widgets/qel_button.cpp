/*
 * Stores and reports a push button's value, tracks press and hover, and handles its XML and undo.
 * Each mouse event goes through handle_mouse_event, which runs the widget base, tells the
 * receiver, then updates the button's own state. set_value reports as well, so loading a value
 * reaches the receiver just as a click does. Undo is delegated to an optional snapshot recorder,
 * without which the four undo methods do nothing.
 */
#include "widgets/qel_button.h"

#include "core/qel_globals.h"
#include "core/qel_xml.h"
#include "widgets/qel_control_links.h"
#include "widgets/qel_widget_types.h"

#include <algorithm>
#include <tinyxml.h>

qel_button::qel_button()
{
    qel_button::set_value(0.0f);
}

int qel_button::get_type()
{
    return qel_type_button;
}

void qel_button::report(int kind)
{
    if (receiver)
        receiver->on_child_changed({static_cast<float>(report_id), get_value(), 0.0f, static_cast<float>(kind)});
}

void qel_button::set_value(float v)
{
    qel_widget::set_value(v);
    // Reads the value back instead of using v, so the reported kind matches what the base actually
    // stored.
    report(get_value() <= 0.01f ? 1 : 0);
}

bool qel_button::released_over(const qel_mouse_event& e)
{
    const qel_rect& r = e.target_rect;
    // A rectangle without width or height means no frame has placed the button yet; the release
    // then counts as over it.
    if (r.x1 == r.x2 || r.y1 == r.y2)
        return true;
    // The corners may come in either order, hence the min and max.
    const float x = static_cast<float>(e.x), y = static_cast<float>(e.y);
    return x >= std::min(r.x1, r.x2) && x <= std::max(r.x1, r.x2) && y >= std::min(r.y1, r.y2) &&
           y <= std::max(r.y1, r.y2);
}

int qel_button::reported_kind(const qel_mouse_event& e) const
{
    if (e.kind == qel_mouse_release && acts_only_released_over && !released_over(e))
        return qel_mouse_leave;
    return e.kind;
}

void qel_button::handle_mouse_event(const qel_mouse_event& e)
{
    qel_widget::handle_mouse_event(e);
    // The receiver hears of the event before down and hovered change, so during a release report
    // is_down() still gives true.
    report(reported_kind(e));
    take_mouse_state(e);
}

void qel_button::take_mouse_state(const qel_mouse_event& e)
{
    // Goes by the event's own kind, not the reported one, so a release elsewhere still clears down
    // and can link to a facet.
    switch (e.kind) {
    case qel_mouse_press:
        down = true;
        break;
    case qel_mouse_release: {
        down = false;
        hovered = false;
        qel_widget* target = qel_other_drop_target(this);
        if (target && target->get_type() == qel_type_mapfacet)
            qel_link_to_facet(target, this);
        break;
    }
    case qel_mouse_leave:
        hovered = false;
        break;
    case qel_mouse_hover:
        if (!hovered) {
            hovered = true;
            hover_start = qel_clock_ms;
        }
        break;
    default:
        break;
    }
}

void qel_button::save_xml(TiXmlElement* parent_element)
{
    TiXmlElement button("Button");
    writeDoubleAttribute(&button, "value", get_value());
    qel_widget::save_xml(&button);
    parent_element->InsertEndChild(button);
}

void qel_button::load_xml(const TiXmlElement* element, int generation)
{
    double v = 0.0;
    // A missing element or attribute resets the button to 0, and the receiver is told.
    if (!element || !readDoubleAttribute(element, "value", &v))
        v = 0.0;
    set_value(static_cast<float>(v));
    const TiXmlElement* inner = element ? element->FirstChildElement("InnerWidget") : nullptr;
    if (inner)
        qel_widget::load_xml(inner, generation);
}

// --- Undo of what the button's action sets ---------------------------------

void qel_button::set_undo_snapshot(std::function<qel_restorer()> take_snapshot)
{
    // Installing a new snapshot function drops the steps recorded so far; an empty function turns
    // recording off.
    snapshot_undo_ = take_snapshot ? std::make_unique<qel_snapshot_undo>(std::move(take_snapshot)) : nullptr;
}

void qel_button::undo()
{
    if (snapshot_undo_)
        snapshot_undo_->step_back();
}

void qel_button::redo()
{
    if (snapshot_undo_)
        snapshot_undo_->step_forward();
}

void qel_button::remember_initial_state()
{
    if (snapshot_undo_)
        snapshot_undo_->begin_gesture(this);
}

void qel_button::remember_state()
{
    if (snapshot_undo_)
        snapshot_undo_->remember(this);
}
