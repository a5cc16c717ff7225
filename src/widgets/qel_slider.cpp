/*
 * Keeps a fader's position as a raw value, which mouse, files and drawing use, and maps it to
 * lo..hi only when get_value() is asked. A mouse event first reaches the base widget, then changes
 * the value, then is reported to the receiver, and only after that resizes the fader or makes
 * links. The box switches between normal_rect and expanded_rect, and comparing it with the latter
 * is the only record of being touched. A release that makes a route leaves a flag for
 * remember_state(), which must therefore run after it.
 */
#include "widgets/qel_slider.h"

#include "core/qel_xml.h"
#include "widgets/qel_control_links.h"
#include "widgets/qel_value_hold.h"
#include "widgets/qel_widget_types.h"

#include <algorithm>
#include <cmath>
#include <tinyxml.h>

qel_slider::qel_slider()
{
    // Set through the base class, so the starting middle position sends no message to a receiver.
    qel_widget::set_value(0.5f);
}

int qel_slider::get_type()
{
    return qel_type_slider;
}

void qel_slider::set_bboxx2(float x2)
{
    // All three rectangles get the new edge; otherwise the next touch() or untouch() would bring
    // the old one back.
    bboxx2 = x2;
    normal_rect.x2 = x2;
    expanded_rect.x2 = x2;
}

void qel_slider::set_bboxy2(float y2)
{
    bboxy2 = y2;
    normal_rect.y2 = y2;
    expanded_rect.y2 = y2;
}

void qel_slider::set_bbox(float x1, float y1, float x2, float y2)
{
    qel_widget::set_bbox(x1, y1, x2, y2);
    normal_rect = qel_rect(x1, y1, x2, y2);
    // With both rectangles equal, is_touched() is true straight away, so a fader that does not
    // grow can be dragged without a touch() first.
    expanded_rect = normal_rect;
}

void qel_slider::set_bbox_rect(const qel_rect& r)
{
    // Moves the current box alone and leaves the two stored rectangles as they are, which lets
    // touch() and untouch() switch between them.
    bboxx1 = r.x1;
    bboxy1 = r.y1;
    bboxx2 = r.x2;
    bboxy2 = r.y2;
}

void qel_slider::touch()
{
    qel_widget::touch();
    // Saves the box only while it is not the expanded one. A second touch() would otherwise store
    // the expanded box as the normal one, and untouch() could no longer shrink it.
    if (bbox().differs(expanded_rect))
        normal_rect = bbox();
    set_bbox_rect(expanded_rect);
}

void qel_slider::untouch()
{
    // An empty normal_rect is not applied, as it would make the fader vanish.
    if (normal_rect.x2 - normal_rect.x1 > 0.0f && normal_rect.y2 - normal_rect.y1 > 0.0f)
        set_bbox_rect(normal_rect);
}

bool qel_slider::is_touched()
{
    return bbox().equals(expanded_rect);
}

void qel_slider::report(int kind)
{
    if (receiver)
        receiver->on_child_changed({static_cast<float>(report_id), get_value(), 0.0f, static_cast<float>(kind)});
}

float qel_slider::mouse_value(const qel_mouse_event& e)
{
    const qel_rect& r = e.target_rect;
    double t = 0.0;
    // The longer side decides the direction, and a square counts as upright. For x from 100 to
    // 300, a mouse at 150 gives 0.25 and one at 350 gives 1.25, cut to 1 below.
    if (r.x2 - r.x1 > r.y2 - r.y1)
        t = (e.x - static_cast<double>(r.x1)) / (static_cast<double>(r.x2) - r.x1);
    else
        t = (e.y - static_cast<double>(r.y1)) / (static_cast<double>(r.y2) - r.y1);
    // A rectangle without size divides by zero. This has to come before the clamp, which would let
    // a NaN through.
    if (!std::isfinite(t))
        t = 0.0;
    t = std::clamp(t, 0.0, 1.0);
    // The small allowance keeps a pixel that lies exactly on a thousandth
    // from falling to the one below through rounding.
    return static_cast<float>(std::floor(t * 1000.0 + 1e-6) / 1000.0);
}

void qel_slider::set_value_from_mouse(const qel_mouse_event& e)
{
    set_value(mouse_value(e));
}

void qel_slider::handle_mouse_event(const qel_mouse_event& e)
{
    qel_widget::handle_mouse_event(e);
    // The value is taken before the receiver hears of the event, so that
    // what it reads for a press, a drag step or a double click is what the
    // fader now shows.
    qel_widget* drop = nullptr;
    bool makes_route = false;
    switch (e.kind) {
    case qel_mouse_press:
        // Taken before the press itself can move the fader, so a route made later can put this
        // value back.
        press_value_ = value;
        route_made_ = false;
        [[fallthrough]];
    case qel_mouse_drag:
        // Shift marks the gesture that links this fader to another: the
        // fader holds still, so making a route never moves what it starts
        // from.
        if (is_touched() && !qel_shift_held())
            set_value_from_mouse(e);
        break;
    case qel_mouse_release:
        // Looked up ahead of report(), because the value must be put back before the receiver
        // reads it.
        drop = qel_other_drop_target(this);
        if (drop) {
            const int type = drop->get_type();
            makes_route = (type == qel_type_slider || type == qel_type_scrollbar) && qel_shift_held();
        }
        // A drag that Shift joined on its way still leaves the fader where
        // the press found it.
        if (makes_route && press_value_ && value != *press_value_)
            set_value(*press_value_);
        break;
    case qel_mouse_double_click:
        apply_value2();
        break;
    default:
        break;
    }
    report(e.kind);
    switch (e.kind) {
    case qel_mouse_release:
        if (!drop) {
            touch();
        } else if (makes_route) {
            qel_link_by_route(drop, this);
            route_made_ = true;
        } else if (drop->get_type() == qel_type_mapfacet) {
            qel_link_to_facet(drop, this);
        }
        // Forgets the press, so a release without one of its own restores nothing.
        press_value_.reset();
        break;
    case qel_mouse_press_elsewhere:
        untouch();
        break;
    default:
        break;
    }
}

void qel_slider::save_xml(TiXmlElement* parent_element)
{
    TiXmlElement slider("Slider");
    writeDoubleAttribute(&slider, "value", value);
    // The defaults 0 and 1 are not written. Loading such an element leaves the fader's present lo
    // and hi alone.
    if (lo != 0.0f)
        writeDoubleAttribute(&slider, "loval", lo);
    if (hi != 1.0f)
        writeDoubleAttribute(&slider, "hival", hi);
    qel_widget::save_xml(&slider);
    parent_element->InsertEndChild(slider);
}

void qel_slider::load_xml(const TiXmlElement* element, int generation)
{
    if (!element)
        return;
    double v = 0.0;
    if (readDoubleAttribute(element, "value", &v)) {
        qel_note_stored_value(this);
        // The file holds the raw position, so it goes in without any mapping by lo and hi.
        set_value(static_cast<float>(v));
    }
    if (readDoubleAttribute(element, "loval", &v))
        lo = static_cast<float>(v);
    if (readDoubleAttribute(element, "hival", &v))
        hi = static_cast<float>(v);
    if (const TiXmlElement* inner = element->FirstChildElement("InnerWidget"))
        qel_widget::load_xml(inner, generation);
}

float qel_slider::get_value()
{
    // With lo = 10 and hi = 20, a position of 0.25 reads as 12.5.
    return static_cast<float>(lo + (hi - lo) * value);
}

void qel_slider::set_value(float v)
{
    qel_widget::set_value(v);
    // Unlike report(), this message has 0 in the value's place and a fixed 4 as its kind.
    if (receiver)
        receiver->on_child_changed({static_cast<float>(report_id), 0.0f, 0.0f, 4.0f});
}

void qel_slider::undo()
{
    step_back();
}

void qel_slider::redo()
{
    step_forward();
}

void qel_slider::remember_initial_state()
{
    begin_gesture(this);
}

void qel_slider::remember_state()
{
    // A gesture that made a route changed no value: nothing to undo.
    if (route_made_) {
        // The flag counts for one gesture only; left set, it would also drop the next gesture's
        // undo step.
        route_made_ = false;
        drop_gesture();
        return;
    }
    remember(this);
}

qel_restorer qel_snapshot_of_faders(const std::vector<qel_slider*>& faders)
{
    struct held {
        qel_slider* fader;
        double state;
        float value2;
    };
    std::vector<held> values;
    // States are read now and copied into the returned function, which can run more than once. It
    // holds plain pointers, so each fader must outlive it. For a scrollbar, get_state() includes a
    // drag step still pending.
    for (qel_slider* f : faders)
        values.push_back({f, f->get_state(), f->get_value2()});
    return [values] {
        for (const held& h : values) {
            h.fader->set_state(h.state);
            h.fader->set_value2(h.value2);
        }
    };
}
