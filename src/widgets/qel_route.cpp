#include "widgets/qel_route.h"

#include "widgets/qel_expression.h"
#include "core/qel_globals.h"
#include "core/qel_log.h"
#include "core/qel_messagebox.h"
#include "widgets/qel_widget_types.h"
#include "widgets/qel_widgetreg.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widget_hooks.h"

#include <tinyxml.h>
#include <wx/app.h>
#include <wx/intl.h>

#include <unordered_set>
#include <vector>

namespace {
// Without a device layer every device function reads 0.
double no_device2(double, double)
{
    return 0.0;
}

double no_device1(double)
{
    return 0.0;
}

qel_route_device_functions& device_functions()
{
    static qel_route_device_functions table;
    return table;
}

void show_message_box(const std::string& text)
{
    if (!wxTheApp) {
        wxLogError("%s", wxString::FromUTF8(text));
        return;
    }
    // A notice: the formula is reset whatever the answer, so it offers only
    // OK, which the box does for exactly this style.
    qel_messagebox box(wxTheApp->GetTopWindow(), wxString::FromUTF8(text), "", wxOK);
    box.ShowModal();
}

qel_route::message_sink& sink()
{
    static qel_route::message_sink s = show_message_box;
    return s;
}

bool either_selected(const qel_ptr<qel_widget>& a, const qel_ptr<qel_widget>& b)
{
    return (a && a->is_selected()) || (b && b->is_selected());
}

// The source of the route whose write is under way; main thread only.
const qel_widget* pushing_source = nullptr;

class push_scope {
public:
    explicit push_scope(const qel_widget* source) : previous_(pushing_source) { pushing_source = source; }
    ~push_scope() { pushing_source = previous_; }
    push_scope(const push_scope&) = delete;
    push_scope& operator=(const push_scope&) = delete;

private:
    const qel_widget* previous_;
};
}

bool qel_route_push_reaches_back(const qel_widget* w)
{
    if (!pushing_source || !w)
        return false;
    // Upstream along the incoming routes; a loop of routes is walked once.
    std::vector<const qel_widget*> open{pushing_source};
    std::unordered_set<const qel_widget*> seen{pushing_source};
    while (!open.empty()) {
        const qel_widget* at = open.back();
        open.pop_back();
        if (at == w)
            return true;
        for (size_t i = 0; i < at->incoming_route_count(); ++i) {
            const qel_ptr<qel_route> route = at->get_incoming_route(static_cast<unsigned>(i));
            const qel_widget* from = route ? route->get_source().raw() : nullptr;
            if (from && seen.insert(from).second)
                open.push_back(from);
        }
    }
    return false;
}

void qel_set_route_device_functions(const qel_route_device_functions& functions)
{
    device_functions() = functions;
}

void qel_route::set_message_sink(message_sink s)
{
    sink() = s ? std::move(s) : message_sink(show_message_box);
}

qel_route::qel_route(const qel_ptr<qel_widget>& source, const qel_ptr<qel_widget>& target)
    : source_(source), target_(target)
{
    init();
}

qel_route::qel_route(const qel_ptr<qel_widget>& source, int target_id, int load_generation)
    : source_(source), target_id_(target_id), target_generation_(load_generation)
{
    init();
}

qel_route::~qel_route()
{
    // The registry may delete a route before its ends (clearing the
    // top-level list): never leave an empty holder in their lists.
    if (source_)
        source_->remove_route(this);
    if (target_)
        target_->remove_route(this);
}

int qel_route::get_type()
{
    return qel_type_route;
}

void qel_route::init()
{
    // Made by hand from a selected end (the Shift-drag selects its source):
    // shown.
    box_shown_ = ends_selected_seen_ = either_selected(source_, target_);
    set_label("expression route - doubleclick to edit formula");
    parser_ = make_parser();
    expression_ = default_expression;
    set_expression(expression_);
    pause_button_.set_paused(false);
    const qel_ptr<qel_widget> self(this);
    // Children, so that each has an address made of the route's ends
    // ("/qel/route/qel/track/1/Fader/to/qel/track/2/Fader/Remove"), which a
    // controller map's key they are dropped onto is mapped to.
    add_child("Pause", &pause_button_);
    add_child("Edit", &maximize_button_);
    add_child("Hide", &minimize_button_);
    add_child("Remove", &delete_button_);
    delete_button_.set_receiver(self, 0);
    minimize_button_.set_receiver(self, 1);
    maximize_button_.set_receiver(self, 2);
}

void qel_route::define_names(qel_expression& parser)
{
    parser.define_variable("x", &x_);
    parser.define_variable("millis", &millis_);
    parser.define_variable("delta", &delta_);
    parser.define_route_functions();
    const qel_route_device_functions& f = device_functions();
    parser.define_volatile_function("midi", f.midi ? f.midi : no_device2);
    parser.define_volatile_function("keyboard", f.keyboard ? f.keyboard : no_device2);
    parser.define_volatile_function("dmx", f.dmx ? f.dmx : no_device1);
    // The program has no Wii device.
    parser.define_volatile_function("wii", no_device2);
}

std::unique_ptr<qel_expression> qel_route::make_parser()
{
    auto parser = std::make_unique<qel_expression>();
    define_names(*parser);
    return parser;
}

bool qel_route::compile_expression(qel_route&, const std::string& text, qel_expression& parser, std::string* error)
{
    return parser.compile(text, error);
}

void qel_route::set_expression(const std::string& text)
{
    std::string error;
    if (compile_expression(*this, text, *parser_, &error)) {
        expression_ = text;
        return;
    }
    expression_ = default_expression;
    sink()("Expression incorrect (" + error + ") - reset to default [" + expression_ + "]");
    parser_->compile(default_expression);
}

void qel_route::evaluate()
{
    if (!target_) {
        qel_ptr<qel_widget> found;
        if (!target_name_.empty())
            found = qel_find_widget_by_address(target_name_);
        else if (g_widgetreg)
            found = g_widgetreg->find_loaded(target_id_, target_generation_);
        if (!found)
            return;
        // The target's selection now is no change for the box to follow: it
        // stays as it was restored (a hidden one leaves its ends unselected).
        const bool shown = is_box_shown();
        target_ = found;
        target_->add_route(qel_ptr<qel_route>(this), true);
        restore_box(shown);
    }
    x_ = source_->get_value();
    millis_ = qel_clock_ms_f;
    double result = 0.0;
    if (!parser_->evaluate(result))
        return;
    if (x_ > previous_x_)
        delta_ += x_ - previous_x_;
    previous_x_ = x_;
    if (is_paused())
        return;
    if (result > 1.0)
        result = 1.0;
    else if (result < 0.0)
        result = 0.0;
    const push_scope scope(source_.raw());
    target_->set_value(static_cast<float>(result));
}

void qel_route::queue_deletion()
{
    if (queued_ || !g_widgetreg)
        return;
    queued_ = true;
    g_widgetreg->delete_later(qel_ptr<qel_widget>(this));
}

void qel_route::remove()
{
    if (target_)
        target_->remove_route(this);
    if (source_)
        source_->remove_route(this);
    queue_deletion();
}

void qel_route::detach_target()
{
    if (target_)
        target_->remove_route(this);
    queue_deletion();
}

void qel_route::detach_source()
{
    if (source_)
        source_->remove_route(this);
    queue_deletion();
}

void qel_route::edit_expression()
{
    const auto& editor = qel_toolkit_hooks().edit_route_expression;
    if (editor)
        editor(*this);
    else
        qel_log_not_built("the expression editor dialog");
}

bool qel_route::is_box_shown() const
{
    const bool now = either_selected(source_, target_);
    if (now != ends_selected_seen_) {
        ends_selected_seen_ = now;
        box_shown_ = now;
    }
    return box_shown_;
}

void qel_route::restore_box(bool shown)
{
    box_shown_ = shown;
    if (!shown) {
        if (source_)
            source_->set_selected(false);
        if (target_)
            target_->set_selected(false);
    }
    // The selection as it stands now is no change to follow.
    ends_selected_seen_ = either_selected(source_, target_);
}

bool qel_route::saved_box_shown(const TiXmlElement& route)
{
    const char* hidden = route.Attribute("box_hidden");
    return !hidden || std::string(hidden) != "1";
}

void qel_route::save_xml(TiXmlElement* parent)
{
    TiXmlElement route("Route");
    route.SetAttribute("Function", expression_);
    if (source_)
        route.SetAttribute("from_id", source_->get_address());
    if (target_)
        route.SetAttribute("to_id", target_->get_address());
    // Only a hidden box is written down: a shown one reads back shown as
    // every older file's route does.
    if (!is_box_shown())
        route.SetAttribute("box_hidden", "1");
    parent->InsertEndChild(route);
}

void qel_route::handle_mouse_event(const qel_mouse_event& e)
{
    qel_widget::handle_mouse_event(e);
    switch (e.kind) {
    case qel_mouse_press:
        press_x_ = static_cast<float>(e.x);
        press_y_ = static_cast<float>(e.y);
        break;
    case qel_mouse_drag:
        if (g_widgetreg && g_widgetreg->drop_target && g_widgetreg->drop_target.raw() != this &&
            g_widgetreg->drop_target->get_type() == qel_type_linksunten) {
            remove();
            return;
        }
        drag_dx_ = static_cast<float>(e.x) - press_x_;
        drag_dy_ = static_cast<float>(e.y) - press_y_;
        break;
    case qel_mouse_release: {
        // The buttons lie in front of the box and take their own clicks; a
        // click that reached the box over one of them (a pick list without
        // them) still works that button.
        const bool click = drag_dx_ == 0.0f && drag_dy_ == 0.0f;
        label_dx_ += drag_dx_;
        label_dy_ += drag_dy_;
        drag_dx_ = drag_dy_ = 0.0f;
        if (click) {
            if (qel_button* button = button_at(e.x, e.y))
                button->handle_mouse_event(e);
        }
        break;
    }
    case qel_mouse_double_click:
        edit_expression();
        break;
    default:
        break;
    }
}

void qel_route::on_child_changed(const qel_value_event& e)
{
    if (e.kind != 1.0f)
        return;
    switch (static_cast<int>(e.sender_id)) {
    case 0: remove(); break;
    case 1:
        // Hidden until one end is selected again.
        restore_box(false);
        break;
    case 2: edit_expression(); break;
    default: break;
    }
}
