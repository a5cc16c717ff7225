#include "widgets/qel_pivot.h"

#include "core/qel_xml.h"
#include "widgets/qel_control_links.h"
#include "widgets/qel_widget_types.h"

#include <algorithm>
#include <cmath>
#include <tinyxml.h>

std::set<qel_pivot*> qel_pivot::selected_pivots;

qel_pivot::qel_pivot(bool standalone_) : standalone(standalone_)
{
    add_child("xposition", &xposition);
    add_child("yposition", &yposition);
    xposition.target = qel_ptr<qel_pivot>(this);
    xposition.setter = &qel_pivot::set_xposition;
    yposition.target = qel_ptr<qel_pivot>(this);
    yposition.setter = &qel_pivot::set_yposition;
}

qel_pivot::~qel_pivot()
{
    selected_pivots.erase(this);
}

int qel_pivot::get_type()
{
    return qel_type_pivot;
}

void qel_pivot::set_position(const wxRealPoint& p)
{
    transX = static_cast<float>(p.x);
    transY = static_cast<float>(p.y);
}

void qel_pivot::set_origin(float x, float y)
{
    transX = x;
    transY = y;
    origin = wxRealPoint(x, y);
}

void qel_pivot::set_xposition(float v)
{
    transX = static_cast<float>(v - origin.x);
}

void qel_pivot::set_yposition(float v)
{
    transY = static_cast<float>(v - origin.y);
}

void qel_pivot::publish_position()
{
    if (receiver)
        receiver->on_child_changed({static_cast<float>(report_id), get_value(), 0.0f, 100.0f});
    // The plain widget setter: publishing must not call back into the pivot.
    xposition.qel_widget::set_value(static_cast<float>(transX + origin.x));
    yposition.qel_widget::set_value(static_cast<float>(transY + origin.y));
}

void qel_pivot::remember_selection_start()
{
    for (qel_pivot* p : selected_pivots)
        p->drag_start = p->get_position();
}

void qel_pivot::move_selection(float dx, float dy)
{
    for (qel_pivot* p : selected_pivots) {
        p->transX = static_cast<float>(p->drag_start.x + dx);
        p->transY = static_cast<float>(p->drag_start.y + dy);
        if (p->clamp_to_unit) {
            p->transX = std::clamp(p->transX, 0.0f, 1.0f);
            p->transY = std::clamp(p->transY, 0.0f, 1.0f);
        }
    }
}

void qel_pivot::handle_mouse_event(const qel_mouse_event& e)
{
    qel_widget::handle_mouse_event(e);
    take_mouse_state(e);
    // The receiver hears of the event once the pivot stands where the mouse
    // put it, so what it reads for a drag step is where the pivot is drawn.
    follow_mouse(e);
    report(e.kind);
}

void qel_pivot::follow_mouse(const qel_mouse_event& e)
{
    if (e.kind == qel_mouse_press) {
        press_position = wxRealPoint(e.x, e.y);
        if (standalone) {
            drag_start = get_position();
            return;
        }
        if (qel_shift_held()) {
            selected_pivots.insert(this);
        } else if (!selected_pivots.count(this)) {
            selected_pivots.clear();
            selected_pivots.insert(this);
        }
        remember_selection_start();
        return;
    }
    if (e.kind != qel_mouse_drag && e.kind != qel_mouse_release)
        return;
    // A handle cannot be pulled off the canvas: drag steps outside the band
    // are not taken. The release inside it came as a drag step first. Let
    // go outside it, the handle stops at the band's edge nearest the
    // release: a busy program loses drag steps, and the last one heard may
    // lie anywhere on the way out.
    constexpr int band = 10;
    const bool outside =
        e.x < band || e.x > e.view_width - band || e.y < band || e.y > e.view_height - band;
    // A click on a handle drawn in the band's margin leaves it where it is.
    const bool moved = e.x != press_position.x || e.y != press_position.y;
    const bool taken = e.kind == qel_mouse_drag ? !outside : outside && moved;
    if (!taken || e.view_width < 2 * band || e.view_height < 2 * band)
        return;
    const int x = std::clamp(e.x, band, e.view_width - band);
    const int y = std::clamp(e.y, band, e.view_height - band);
    const float units_x = (screen_rect.x2 - screen_rect.x1) / (bboxx2 - bboxx1);
    const float units_y = (screen_rect.y2 - screen_rect.y1) / (bboxy2 - bboxy1);
    // Not drawn yet (or drawn with no extent): there is no pixel scale to
    // move by, and dividing by it would put the pivot at infinity.
    if (!std::isfinite(units_x) || !std::isfinite(units_y) || units_x == 0.0f || units_y == 0.0f)
        return;
    const float dx = static_cast<float>((x - press_position.x) / units_x * pixel_scale.x);
    const float dy = static_cast<float>((y - press_position.y) / units_y * pixel_scale.y);
    if (standalone) {
        transX = static_cast<float>(drag_start.x + dx);
        transY = static_cast<float>(drag_start.y + dy);
    } else {
        move_selection(dx, dy);
    }
}

// --- Undo ------------------------------------------------------------------

qel_pivot_undo_state qel_pivot::get_state()
{
    return {get_position(), recording_companions_};
}

void qel_pivot::set_state(qel_pivot_undo_state s)
{
    set_position(s.position);
}

void qel_pivot::remember_initial_state()
{
    if (!keeps_undo)
        return;
    recording_companions_.clear();
    begin_gesture(this);
}

void qel_pivot::remember_state()
{
    if (!keeps_undo)
        return;
    recording_companions_.clear();
    // A release ends a selection drag: the whole selection is one step.
    if (!standalone && selected_pivots.count(this)) {
        for (qel_pivot* p : selected_pivots) {
            if (p != this)
                recording_companions_.push_back({qel_ptr<qel_pivot>(p), p->drag_start, p->get_position()});
        }
    }
    remember(this);
    recording_companions_.clear();
}

void qel_pivot::report_undo_step()
{
    if (receiver)
        receiver->on_child_changed({static_cast<float>(report_id), 0.0f, 0.0f, 1.0f});
}

void qel_pivot::undo()
{
    const qel_pivot_undo_state* at = state_at_position();
    const std::vector<qel_pivot_companion> left = at ? at->companions : std::vector<qel_pivot_companion>();
    const int index = undo_index();
    step_back();
    if (undo_index() != index) {
        for (const qel_pivot_companion& c : left) {
            if (!c.pivot)
                continue;
            c.pivot->set_position(c.before);
            c.pivot->report_undo_step();
        }
    }
    report_undo_step();
}

void qel_pivot::redo()
{
    step_forward();
    if (const qel_pivot_undo_state* at = state_at_position()) {
        for (const qel_pivot_companion& c : at->companions) {
            if (!c.pivot)
                continue;
            c.pivot->set_position(c.after);
            c.pivot->report_undo_step();
        }
    }
    report_undo_step();
}

// --- XML -------------------------------------------------------------------

void qel_pivot::save_xml(TiXmlElement* parent)
{
    TiXmlElement e("Pivot");
    writeDoubleAttribute(&e, "scale", scale);
    writeDoubleAttribute(&e, "transX", transX);
    writeDoubleAttribute(&e, "transY", transY);
    writeDoubleAttribute(&e, "transZ", transZ);
    qel_button::save_xml(&e);
    parent->InsertEndChild(e);
}

void qel_pivot::load_xml(const TiXmlElement* element, int generation)
{
    if (!element)
        return;
    auto read = [element](const char* name, float& field) {
        double v = 0.0;
        if (readDoubleAttribute(element, name, &v))
            field = static_cast<float>(v);
    };
    read("scale", scale);
    read("transX", transX);
    read("transY", transY);
    read("transZ", transZ);
    if (const TiXmlElement* button = element->FirstChildElement("Button"))
        qel_button::load_xml(button, generation);
}

// --- Panel resizer ---------------------------------------------------------

