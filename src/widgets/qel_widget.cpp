#include "widgets/qel_widget.h"

#include "widgets/qel_expression.h"
#include "widgets/qel_route.h"
#include "core/qel_error.h"
#include "core/qel_globals.h"
#include "core/qel_number.h"
#include "core/qel_xml.h"
#include "widgets/qel_address_resolver.h"
#include "widgets/qel_pick.h"
#include "widgets/qel_tween.h"
#include "widgets/qel_widget_types.h"
#include "widgets/qel_widgetreg.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widget_hooks.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <optional>
#include <utility>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <tinyxml.h>
#include <wx/intl.h>

bool qel_is_acceptable_external_value(double v)
{
    return std::isfinite(v);
}

bool qel_osc_value_argument(const std::vector<qel_osc_argument>& args, const std::string& text, float& value)
{
    const size_t index = text.empty() ? 0 : 1;
    if (index >= args.size())
        return false;
    const qel_osc_argument& a = args[index];
    if (a.type == 'f')
        value = a.f;
    else if (a.type == 'i')
        value = static_cast<float>(a.i);
    else
        return false;
    // Values from other machines are refused when not finite.
    return qel_is_acceptable_external_value(value);
}

qel_widget::qel_widget()
{
    if (g_widgetreg)
        id = g_widgetreg->register_widget(this);
}

qel_widget::~qel_widget()
{
    detach_routes();
    tween_.reset();
    callbacks_.reset();
    children.reset();
    if (g_widgetreg)
        g_widgetreg->unregister_widget(this);
}

void qel_widget::set_bbox(float x1, float y1, float x2, float y2)
{
    bboxx1 = x1;
    bboxy1 = y1;
    bboxx2 = x2;
    bboxy2 = y2;
}

void qel_widget::touch()
{
    if (g_widgetreg)
        g_widgetreg->touch(this, qel_clock_ms);
}

bool qel_widget::drop_file(const std::string& path)
{
    if (drop_target)
        return drop_target->drop_file(path);
    return false;
}

void qel_widget::handle_mouse_event(const qel_mouse_event& e)
{
    switch (e.kind) {
    case qel_mouse_press:
        pressed = true;
        break;
    case qel_mouse_release:
        pressed = false;
        break;
    case qel_mouse_double_click:
        selected = !selected;
        break;
    case qel_mouse_hover:
        show_hover_label(label);
        break;
    default:
        break;
    }
}

void qel_widget::update()
{
    // A widget that is updated but not drawn this frame has no screen
    // rectangle to be picked by.
    if (qel_pick_recording)
        screen_rect.clear();
    update_tween();
    evaluate_outgoing_routes();
    evaluate_conditional_callbacks();
}

// --- Tween -------------------------------------------------------------------

qel_tween& qel_widget::get_tween()
{
    if (!tween_) {
        tween_ = std::make_unique<qel_tween>();
        if (g_widgetreg && id >= 0)
            g_widgetreg->add_to_update_set(qel_ptr<qel_widget>(this));
    }
    return *tween_;
}

void qel_widget::update_tween()
{
    if (tween_ && tween_->is_running())
        set_value(static_cast<float>(tween_->evaluate()));
}

// --- Routes ------------------------------------------------------------------

void qel_widget::add_route(const qel_ptr<qel_route>& route, bool incoming)
{
    auto& list = incoming ? incoming_routes_ : outgoing_routes_;
    if (!list)
        list = std::make_unique<std::vector<qel_ptr<qel_route>>>();
    list->push_back(route);
    if (g_widgetreg && id >= 0)
        g_widgetreg->add_to_update_set(qel_ptr<qel_widget>(this));
}

void qel_widget::remove_route(const qel_route* route)
{
    for (auto* list : {incoming_routes_.get(), outgoing_routes_.get()}) {
        if (!list)
            continue;
        auto it = std::find_if(list->begin(), list->end(),
                               [route](const qel_ptr<qel_route>& r) { return r.raw() == route; });
        if (it != list->end())
            list->erase(it);
    }
}

void qel_widget::connect_to(const qel_ptr<qel_widget>& target)
{
    if (!target || outgoing_route_to(target.raw()))
        return;
    // The registry owns the route from here on (top-level list).
    qel_ptr<qel_route> route(new qel_route(qel_ptr<qel_widget>(this), target));
    add_route(route, false);
    target->add_route(route, true);
    route->make_top_level();
}

qel_ptr<qel_route> qel_widget::outgoing_route_to(const qel_widget* target) const
{
    if (target && outgoing_routes_)
        for (const qel_ptr<qel_route>& r : *outgoing_routes_)
            if (r && r->get_target().raw() == target)
                return r;
    return {};
}

qel_ptr<qel_route> qel_widget::get_outgoing_route(unsigned index) const
{
    if (!outgoing_routes_ || index >= outgoing_routes_->size())
        return {};
    return (*outgoing_routes_)[index];
}

qel_ptr<qel_route> qel_widget::get_incoming_route(unsigned index) const
{
    if (!incoming_routes_ || index >= incoming_routes_->size())
        return {};
    return (*incoming_routes_)[index];
}

void qel_widget::evaluate_outgoing_routes()
{
    // Re-read the length each step: an evaluation may change the list.
    for (size_t i = 0; outgoing_routes_ && i < outgoing_routes_->size(); ++i) {
        qel_ptr<qel_route> route = (*outgoing_routes_)[i];
        route->evaluate();
    }
}

void qel_widget::detach_routes()
{
    // Copies: detaching edits the lists of both ends, possibly this one.
    if (outgoing_routes_) {
        const std::vector<qel_ptr<qel_route>> routes(*outgoing_routes_);
        for (const qel_ptr<qel_route>& r : routes)
            if (r)
                r->detach_target();
    }
    if (incoming_routes_) {
        const std::vector<qel_ptr<qel_route>> routes(*incoming_routes_);
        for (const qel_ptr<qel_route>& r : routes)
            if (r)
                r->detach_source();
    }
    incoming_routes_.reset();
    outgoing_routes_.reset();
}

namespace {
// A stored end is a registry id when its whole text is a decimal number
// ("000000" is widget 0); any other text is a name.
bool parse_stored_id(const char* text, int* out)
{
    if (!text || !*text)
        return false;
    const char* p = text;
    if (*p == '-')
        ++p;
    if (!*p)
        return false;
    for (const char* q = p; *q; ++q)
        if (!std::isdigit(static_cast<unsigned char>(*q)))
            return false;
    errno = 0;
    const long v = std::strtol(text, nullptr, 10);
    if (errno != 0 || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = static_cast<int>(v);
    return true;
}

}

qel_ptr<qel_widget> qel_find_widget_by_address(const std::string& name)
{
    if (name.empty())
        return {};
    qel_ptr<qel_widget> found;
    {
        qel_ref<qel_address_resolver> resolver;
        found = resolver->resolve(name);
    }
    if (!found && g_widgetreg)
        found = g_widgetreg->find_by_name(name);
    return found;
}

void qel_widget::load_routes(const TiXmlElement* inner)
{
    if (!g_widgetreg || id < 0)
        return;
    for (const TiXmlElement* e = inner->FirstChildElement("Route"); e; e = e->NextSiblingElement("Route")) {
        const char* from = e->Attribute("from_id");
        const char* to = e->Attribute("to_id");
        qel_route* route = nullptr;
        int from_id = 0;
        if (parse_stored_id(from, &from_id)) {
            // Saved by its source, this widget; the target comes later.
            int to_id = -1;  // no "to_id": the route was never resolved
            // A source whose name reads as a number is indistinguishable here;
            // its copy would name this very widget as target: skip it.
            if (to && (inner->Attribute("id") && std::string(to) == inner->Attribute("id")))
                continue;
            if (to && parse_stored_id(to, &to_id)) {
                route = new qel_route(qel_ptr<qel_widget>(this), to_id, load_generation);
            } else {
                route = new qel_route(qel_ptr<qel_widget>(this), -1, load_generation);
                if (to)
                    route->set_target_name(to);
            }
            add_route(qel_ptr<qel_route>(route), false);
        } else {
            qel_ptr<qel_widget> source = qel_find_widget_by_address(from ? from : "");
            if (!source)
                continue;
            // A named source finds its own copy here. Its target may keep no
            // routes of its own (a named widget no file saves): a target
            // found by its name now gets the route from here, one that
            // restores it itself then finds it made.
            qel_ptr<qel_widget> target(this);
            if (source.raw() == this) {
                int unused = 0;
                target = to && !parse_stored_id(to, &unused) ? qel_find_widget_by_address(to) : qel_ptr<qel_widget>();
                if (!target || target.raw() == this)
                    continue;
            }
            // Both ends may outlive loads (tracks' faders): a set loaded
            // again gives the route they have its stored formula instead of
            // a second route.
            if (const qel_ptr<qel_route> existing = source->outgoing_route_to(target.raw())) {
                const char* function = e->Attribute("Function");
                existing->set_expression(function ? function : "");
                existing->restore_box(qel_route::saved_box_shown(*e));
                continue;
            }
            route = new qel_route(source, target);
            qel_ptr<qel_route> held(route);
            target->add_route(held, true);
            source->add_route(held, false);
        }
        const char* function = e->Attribute("Function");
        route->set_expression(function ? function : "");
        // Nothing selects the ends of a route read back: its box shows as
        // it did when saved, so the route can be seen, edited and removed
        // without touching either end.
        route->restore_box(qel_route::saved_box_shown(*e));
        route->make_top_level();
    }
}

// --- Conditional callbacks ---------------------------------------------------

bool qel_split_condition(const std::string& condition, std::string& left, std::string& op, std::string& right)
{
    // A plain scan from the end: the last split with text on both sides, as
    // a greedy "(.+)(==|>=|<=|<|>)(.+)" finds it, without a regular
    // expression's recursion (which overflows the stack on long conditions).
    static const char* const operators[] = {"==", ">=", "<=", "<", ">"};
    const size_t n = condition.size();
    for (size_t p = n < 2 ? 0 : n - 2; p >= 1; --p) {
        for (const char* o : operators) {
            const size_t len = std::char_traits<char>::length(o);
            if (p + len < n && condition.compare(p, len, o) == 0) {
                left = condition.substr(0, p);
                op = o;
                right = condition.substr(p + len);
                return true;
            }
        }
    }
    return false;
}

struct qel_compiled_condition {
    std::string text;                           // the condition compiled
    const qel_expression* made_from = nullptr;  // the widget parser copied
    bool split = false;                         // the text holds an operator
    std::string op;
    std::unique_ptr<qel_expression> left;
    std::unique_ptr<qel_expression> right;
};

std::shared_ptr<qel_compiled_condition> qel_new_compiled_condition()
{
    return std::make_shared<qel_compiled_condition>();
}

void qel_widget::add_conditional_callback(const std::string& condition, const qel_ptr<qel_widget>& target,
                                          int callback_value, bool once)
{
    qel_conditional_callback record{callback_value, target, condition, once, qel_new_compiled_condition()};
    if (!callbacks_) {
        parser = std::make_unique<qel_expression>();
        callbacks_ = std::make_unique<std::vector<qel_conditional_callback>>();
        parser->define_variable("value", &value);
        parser->define_variable("millis", &callback_millis_);
    }
    callbacks_->push_back(record);
}

void qel_widget::clear_conditional_callbacks()
{
    callbacks_.reset();
}

bool qel_widget::evaluate_conditional_callback(const qel_conditional_callback& callback)
{
    if (!parser)
        return false;
    qel_compiled_condition scratch;
    qel_compiled_condition& c = callback.compiled ? *callback.compiled : scratch;
    std::string error;
    if (c.text != callback.condition || c.made_from != parser.get() || (c.split && !(c.left && c.right))) {
        // Compiled at the first evaluation, not when added: subclasses define
        // their own variables on the parser after adding.
        c.text = callback.condition;
        c.made_from = parser.get();
        c.left.reset();
        c.right.reset();
        std::string left_text, right_text;
        c.split = qel_split_condition(callback.condition, left_text, c.op, right_text);
        if (!c.split)
            return false;
        auto left = parser->copy_definitions();
        auto right = parser->copy_definitions();
        if (!left->compile(left_text, &error) || !right->compile(right_text, &error)) {
            // Not kept: the next evaluation tries again and reports again.
            qel_report_error("error in qel_widget::evaluate_conditional_callback: " + error);
            return false;
        }
        c.left = std::move(left);
        c.right = std::move(right);
    }
    if (!c.split)
        return false;
    callback_millis_ = qel_clock_ms_f;
    double left = 0.0, right = 0.0;
    if (!c.left->evaluate(left, &error) || !c.right->evaluate(right, &error)) {
        qel_report_error("error in qel_widget::evaluate_conditional_callback: " + error);
        return false;
    }
    const std::string& op = c.op;
    const bool equal_ops = op == "==" || op == ">=" || op == "<=";
    const bool fires = (equal_ops && std::fabs(left - right) < 0.00001) ||
                       (op.find('<') != std::string::npos && left < right) ||
                       (op.find('>') != std::string::npos && left > right);
    if (!fires)
        return false;
    // Read before telling the target: its handler may change this widget's
    // list, and with it the record.
    const bool once = callback.once;
    const float sender = static_cast<float>(callback.value);
    callback.target->on_child_changed({sender, 0.0f, 0.0f, 0.0f});
    return once;
}

void qel_widget::evaluate_conditional_callbacks()
{
    // After a fired once-callback goes, the next record takes its index and
    // is evaluated in the same frame. Evaluated in place, not on a copy (a
    // copy costs a holder per frame): the evaluation reads nothing of the
    // record once the target has been told.
    for (size_t i = 0; callbacks_ && i < callbacks_->size();) {
        if (evaluate_conditional_callback((*callbacks_)[i]) && callbacks_ && i < callbacks_->size())
            callbacks_->erase(callbacks_->begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

void qel_widget::set_receiver(const qel_ptr<qel_widget>& r, int rid)
{
    receiver = r;
    report_id = rid;
}

qel_ptr<qel_widget> qel_widget::find_child(const std::string& token)
{
    if (!children)
        return {};
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    const std::string wanted = lower(token);
    for (const qel_ptr<qel_widget>& child : *children) {
        if (!child)
            continue;
        const std::string& l = child.raw()->label;
        if (lower(l.substr(0, l.find(':'))) == wanted)
            return child;
    }
    return {};
}

void qel_widget::set_label(const std::string& text)
{
    const int type = get_type();
    if (type == 1 || type == 2 || type == 3 || type == 12 || !wxGetLocale()) {
        label = text;
        return;
    }
    label = wxGetTranslation(wxString::FromUTF8(text)).ToStdString(wxConvUTF8);
}

bool qel_widget::handle_osc_message(const std::vector<qel_osc_argument>& args, const std::string& text)
{
    if (args.empty()) {
        set_value(1.0f);
        return true;
    }
    float v = 0.0f;
    if (!qel_osc_value_argument(args, text, v))
        return false;
    set_value(v);
    if (receiver)
        receiver->on_child_changed({static_cast<float>(report_id), get_value(), 0.0f, 4.0f});
    return true;
}

void qel_widget::save_xml(TiXmlElement* parent_element)
{
    TiXmlElement inner("InnerWidget");
    char text[32];
    std::snprintf(text, sizeof text, "%.6d", id);
    inner.SetAttribute("id", text);
    if (bboxx1 != 0.0f)
        writeDoubleAttribute(&inner, "bboxx1", bboxx1);
    if (bboxx2 != 1.0f)
        writeDoubleAttribute(&inner, "bboxx2", bboxx2);
    if (bboxy1 != 0.0f)
        writeDoubleAttribute(&inner, "bboxy1", bboxy1);
    if (bboxy2 != 1.0f)
        writeDoubleAttribute(&inner, "bboxy2", bboxy2);
    // A named widget's own copy is read back only toward a named target:
    // one known by its id alone (a layer) would be a number that names
    // nothing at the next load. Such a target keeps its own copy of the
    // route wherever it is saved itself (a layer in a patch).
    if (outgoing_routes_)
        for (const qel_ptr<qel_route>& r : *outgoing_routes_)
            if (r && (!has_name() || (r->get_target() && r->get_target()->has_name())))
                r->save_xml(&inner);
    // A route from a named source is also kept here: on reload this widget
    // rebuilds it by the source's name, also where the source wrote no copy
    // (toward a layer known by its id alone).
    if (incoming_routes_)
        for (const qel_ptr<qel_route>& r : *incoming_routes_)
            if (r && r->get_source() && r->get_source()->has_name())
                r->save_xml(&inner);
    parent_element->InsertEndChild(inner);
}

void qel_widget::load_xml(const TiXmlElement* inner, int generation)
{
    load_generation = generation;
    if (!inner)
        return;
    // Stored numbers may come from another machine's patch: a corner that
    // is no finite number keeps its place, one beyond a float is clamped.
    const std::pair<const char*, float*> corners[] = {
        {"bboxx1", &bboxx1}, {"bboxx2", &bboxx2}, {"bboxy1", &bboxy1}, {"bboxy2", &bboxy2}};
    for (const auto& [name, corner] : corners) {
        double v = 0.0;
        if (readDoubleAttribute(inner, name, &v))
            if (const std::optional<float> f = qel_finite_float(v))
                *corner = *f;
    }
    // Without a stored id there is nothing for routes to find this widget
    // by; an id beyond an int names no widget.
    double stored = 0.0;
    if (readDoubleAttribute(inner, "id", &stored) && g_widgetreg && id >= 0)
        if (const std::optional<int> loaded = qel_int_within(stored))
            g_widgetreg->map_loaded_id(qel_ptr<qel_widget>(this), *loaded, generation);
    load_routes(inner);
}

void qel_widget::set_value(float v)
{
    if (std::isnan(v))
        v = 0.0f;
    value = std::clamp(v, 0.0f, 1.0f);
}

void qel_widget::set_name(const std::string& n)
{
    name = n;
    if (g_widgetreg && id >= 0)
        g_widgetreg->set_name(qel_ptr<qel_widget>(this), n);
}

void qel_widget::make_top_level()
{
    if (g_widgetreg && id >= 0)
        g_widgetreg->add_top_level(qel_ptr<qel_widget>(this));
}

void qel_widget::add_child(const std::string& child_label, qel_widget* child)
{
    child->set_label(child_label);
    if (!children)
        children = std::make_unique<std::vector<qel_ptr<qel_widget>>>();
    children->push_back(qel_ptr<qel_widget>(child));
    child->set_parent(qel_ptr<qel_widget>(this));
}

qel_ptr<qel_widget> qel_widget::get_child(unsigned index)
{
    if (!children || index >= children->size())
        return {};
    return (*children)[index];
}

std::string qel_widget::get_address()
{
    if (!name.empty())
        return name;
    char text[32];
    std::snprintf(text, sizeof text, "%.6d", id);
    return text;
}

void qel_widget::set_range(double lo, double hi)
{
    range_lo = lo;
    range_hi = hi;
}

void qel_widget::set_value_in_range(double x)
{
    set_value(static_cast<float>((x - range_lo) / (range_hi - range_lo)));
}

float qel_widget::get_value_in_range()
{
    return static_cast<float>(range_lo + (range_hi - range_lo) * value);
}

void qel_widget::show_hover_label(const std::string& text)
{
    if (const auto& show = qel_toolkit_hooks().show_status)
        show("[ " + text + " ]");
}

void qel_pixels_to_units(double& x, double& y)
{
    const double f = qel_view_width > 0 ? 17.0 / qel_view_width : 0.0;
    x *= f;
    y *= f;
}
