/*
 * Keeps a control point as an offset from its element, with a texture coordinate, a colour and a
 * list of animation states. Outside values come in through two child widgets made in the
 * constructor: find_child hands them out, and the values they accept end in set_axis, which clamps
 * them. Mouse drags, set_texcoord, set_color and load_xml publish the position after the change,
 * whereas set_axis, apply, set_position and init only write the fields. Saving nests the base
 * pivot's data and the states inside one element, and loading reads the same parts back.
 */
#include "keystone/qel_keystone2pivot.h"

#include "core/qel_gl.h"
#include "core/qel_xml.h"
#include "keystone/qel_keystone2_host.h"
#include "keystone/qel_keystone2element.h"
#include "widgets/qel_widget_types.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <tinyxml.h>

namespace {
// How far a pivot may be pushed from its element from outside: half an
// output beyond either edge.
constexpr float outside_low = -0.5f;
constexpr float outside_high = 1.5f;

// Only the first word is lowered, so b has to be given in lower case. The lambda takes unsigned
// char because tolower is undefined for negative char values.
bool same_word(const std::string& a, const char* b)
{
    std::string l = a;
    std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return std::tolower(c); });
    return l == b;
}
}

// The invisible "xposition" or "yposition" child that addresses and IO
// maps reach: it hands its values to the pivot, which places itself
// relative to its element (the plain pivot's forwarders work in absolute,
// clamped 0..1 units, which cannot reach beyond the output's edges).
class qel_keystone2pivot::axis : public qel_widget {
public:
    axis(qel_keystone2pivot* owner, const char* name) : owner_(owner), name_(name)
    {
        label = name;
    }
    int get_type() override { return qel_type_commandreceiver; }
    bool handle_osc_message(const std::vector<qel_osc_argument>& args, const std::string& text) override
    {
        return owner_->handle_osc_axis(name_, args, text);
    }
    void set_value(float v) override
    {
        // The base class gets the value before the check, so a refused number still reaches the
        // widget but not the pivot.
        qel_widget::set_value(v);
        if (!qel_is_acceptable_external_value(v))
            return;
        owner_->set_axis(name_, v);
    }
    const std::string& name() const { return name_; }

private:
    // The pivot holds its axes by unique_ptr, so an axis goes when its owner goes and this plain
    // pointer needs no ownership.
    qel_keystone2pivot* owner_;
    std::string name_;
};

qel_keystone2pivot::qel_keystone2pivot(qel_keystone2element* element) : element_(element)
{
    const qel_color c = qel_current_color();
    r_ = c.r;
    g_ = c.g;
    b_ = c.b;
    a_ = c.a;
    for (const char* name : {"xposition", "yposition"}) {
        axes_.push_back(std::make_unique<axis>(this, name));
        axes_.back()->set_parent(qel_ptr<qel_widget>(this));
    }
}

// Defined here because axis is complete only in this file, and destroying the unique_ptr members
// needs the complete type.
qel_keystone2pivot::~qel_keystone2pivot() = default;

int qel_keystone2pivot::get_type()
{
    return qel_type_keystone2pivot;
}

void qel_keystone2pivot::handle_mouse_event(const qel_mouse_event& e)
{
    if (e.kind == qel_mouse_press) {
        // Selected first, so that the pivot is already part of the selection when the host is
        // asked for the page. Without a host the selection still happens.
        select(this);
        if (qel_keystone2_host* host = qel_keystone_host())
            host->show_pivot_page(this);
    }
    // The base class handles the drag before the position is published, so that its result is what
    // goes out.
    qel_pivot::handle_mouse_event(e);
    if (e.kind == qel_mouse_drag)
        publish_position();
}

void qel_keystone2pivot::set_axis(const std::string& name, float v)
{
    const float clamped = std::clamp(v, outside_low, outside_high);
    // Any other name is taken for the y axis, and the comparison is exact; callers have to pass
    // one of the two lower case names.
    if (name == "xposition")
        transX = clamped;
    else
        transY = clamped;
}

bool qel_keystone2pivot::handle_osc_message(const std::vector<qel_osc_argument>& args, const std::string& text)
{
    return qel_pivot::handle_osc_message(args, text);
}

bool qel_keystone2pivot::handle_osc_axis(const std::string& name, const std::vector<qel_osc_argument>& args,
                                          const std::string& text)
{
    const bool x = same_word(name, "xposition");
    if (args.empty() || !(x || same_word(name, "yposition")))
        return qel_pivot::handle_osc_message(args, text);
    float v = 0.0f;
    if (!qel_osc_value_argument(args, text, v))
        return qel_pivot::handle_osc_message(args, text);
    // Passes the lower case spelling that set_axis compares with, because the test above ignores
    // case: "XPosition" arrives there as "xposition".
    set_axis(x ? "xposition" : "yposition", v);
    return true;
}

qel_ptr<qel_widget> qel_keystone2pivot::find_child(const std::string& token)
{
    for (const auto& a : axes_) {
        if (same_word(token, a->name().c_str()))
            return qel_ptr<qel_widget>(a.get());
    }
    return qel_pivot::find_child(token);
}

// --- Animation states ---------------------------------------------------------

void qel_keystone2pivot::apply(float position)
{
    const int count = static_cast<int>(states.size());
    if (position < 0.0f || count == 0 || !std::isfinite(position))
        return;
    const int lo = static_cast<int>(std::floor(position));
    // Held at the last state: 2.5 with three states gives 2 for both lo and hi, so the last state
    // is applied unblended. At 3.0 lo itself is past the end and the check below returns.
    const int hi = std::min(static_cast<int>(std::ceil(position)), count - 1);
    if (std::max(lo, hi) >= count)
        return;
    const float t = position - static_cast<float>(lo);
    const keystone_pivot_animateable& a = states[static_cast<size_t>(lo)];
    const keystone_pivot_animateable& b = states[static_cast<size_t>(hi)];
    auto mix = [t](float from, float to) { return from + (to - from) * t; };
    r_ = mix(a.r, b.r);
    g_ = mix(a.g, b.g);
    b_ = mix(a.b, b.b);
    a_ = mix(a.a, b.a);
    transX = mix(static_cast<float>(a.transX), static_cast<float>(b.transX));
    transY = mix(static_cast<float>(a.transY), static_cast<float>(b.transY));
}

keystone_pivot_animateable qel_keystone2pivot::get_animation_state()
{
    keystone_pivot_animateable s;
    s.transX = transX;
    s.transY = transY;
    s.r = r_;
    s.g = g_;
    s.b = b_;
    s.a = a_;
    return s;
}

void qel_keystone2pivot::save_states(TiXmlElement* parent)
{
    TiXmlElement list("Animateable");
    for (const keystone_pivot_animateable& s : states) {
        TiXmlElement state("AnimateableState");
        writeDoubleAttribute(&state, "transX", s.transX);
        writeDoubleAttribute(&state, "transY", s.transY);
        qel_color_save_xml({s.r, s.g, s.b, s.a}, &state);
        // TinyXML's InsertEndChild stores a copy, so the local element may go out of scope; the
        // list itself is inserted only once it is filled.
        list.InsertEndChild(state);
    }
    parent->InsertEndChild(list);
}

void qel_keystone2pivot::load_states(const TiXmlElement* element, int)
{
    if (!element)
        return;
    const TiXmlElement* list = element->FirstChildElement("Animateable");
    if (!list)
        return;
    for (const TiXmlElement* s = list->FirstChildElement("AnimateableState"); s; s = s->NextSiblingElement()) {
        // A state without a "color" child takes the current drawing colour, not the pivot's own.
        qel_color c = qel_current_color();
        if (const TiXmlElement* color = s->FirstChildElement("color"))
            qel_color_load_xml(c, color);
        keystone_pivot_animateable state;
        readDoubleAttribute(s, "transX", &state.transX);
        readDoubleAttribute(s, "transY", &state.transY);
        state.r = c.r;
        state.g = c.g;
        state.b = c.b;
        state.a = c.a;
        states.push_back(state);
    }
}

// --- XML ------------------------------------------------------------------------

void qel_keystone2pivot::save_xml(TiXmlElement* parent)
{
    TiXmlElement e("Keystone2Pivot");
    writeDoubleAttribute(&e, "u_coord", u_);
    writeDoubleAttribute(&e, "v_coord", v_);
    qel_color_save_xml({r_, g_, b_, a_}, &e);
    qel_pivot::save_xml(&e);
    save_states(&e);
    parent->InsertEndChild(e);
}

void qel_keystone2pivot::load_xml(const TiXmlElement* element, int generation)
{
    if (!element)
        return;
    double d = 0.0;
    // Read through d, so that u_ and v_ change only when the attribute was read.
    if (readDoubleAttribute(element, "u_coord", &d))
        u_ = d;
    if (readDoubleAttribute(element, "v_coord", &d))
        v_ = d;
    if (const TiXmlElement* color = element->FirstChildElement("color")) {
        // Starts from the present colour, so a component the loader does not touch keeps its
        // value.
        qel_color c{r_, g_, b_, a_};
        qel_color_load_xml(c, color);
        r_ = c.r;
        g_ = c.g;
        b_ = c.b;
        a_ = c.a;
    }
    if (const TiXmlElement* pivot = element->FirstChildElement("Pivot"))
        qel_pivot::load_xml(pivot, generation);
    load_states(element, generation);
    // Published once, after the coordinate, the colour and the base position are in place.
    publish_position();
}

// --- Position, texture coordinate, colour -------------------------------------

void qel_keystone2pivot::get_position(double& x, double& y) const
{
    // With the element at 0.25 and transX at 0.5 this gives 0.75. The offset itself does not
    // change when the element moves, so the pivot moves along with it.
    x = static_cast<double>(transX) + element_->transX;
    y = static_cast<double>(transY) + element_->transY;
}

void qel_keystone2pivot::set_position(double x, double y)
{
    // The inverse of get_position: 1.0 with the element at 0.25 stores 0.75. Unlike set_axis, it
    // does not clamp.
    transX = static_cast<float>(x - element_->transX);
    transY = static_cast<float>(y - element_->transY);
}

void qel_keystone2pivot::set_texcoord(double u, double v)
{
    u_ = u;
    v_ = v;
    publish_position();
}

void qel_keystone2pivot::get_color(float& r, float& g, float& b, float& a) const
{
    r = r_;
    g = g_;
    b = b_;
    a = a_;
}

void qel_keystone2pivot::set_color(float r, float g, float b, float a)
{
    r_ = r;
    g_ = g;
    b_ = b;
    a_ = a;
    publish_position();
}

void qel_keystone2pivot::init(double u, double v, float r, float g, float b, float a)
{
    u_ = u;
    v_ = v;
    r_ = r;
    g_ = g;
    b_ = b;
    a_ = a;
}

bool qel_keystone2pivot::element_shows_construction() const
{
    return element_ && element_->show_construction;
}
