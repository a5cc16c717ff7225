/*
 * Turns button, slider and load events into changes on a set of animateables, and in update()
 * moves them to the curve's value for the slider's input. driven_ answers membership while
 * adopted_ holds the same pointers in the order they are saved in, so adopt() and forget() must
 * change both together. The pointers are not owned: each animateable points back at its
 * controller, and whichever side is destroyed first undoes the link. Moving the slider shows
 * nothing until states are recorded, because apply() ignores an empty list.
 */
#include "keystone/qel_animationcontroller.h"

#include "core/qel_messagebox.h"
#include "keystone/qel_animateable.h"
#include "keystone/qel_keystone2pivot.h"
#include "mixer/qel_mixer_text.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widget_types.h"
#include "widgets/qel_widgetreg.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <tinyxml.h>
#include <vector>
#include <wx/defs.h>

qel_animateablebase::~qel_animateablebase()
{
    // The derived object is already gone here, so forget() may use the pointer only as a key and
    // must not call through it.
    if (controller)
        controller->forget(this);
}

namespace {
// The widget a driven animateable is; throws "Null pointer" for one that is
// not a widget (it has no address to be saved under).
qel_widget& as_widget(qel_animateablebase* a)
{
    // The two classes are unrelated bases, so this casts sideways and works only when the object
    // derives from both.
    auto* w = dynamic_cast<qel_widget*>(a);
    if (!w)
        throw "Null pointer";
    return *w;
}

// A stored widget id: decimal digits (leading zeros allowed), within an int.
bool parse_stored_id(const char* text, int& out)
{
    if (!text || !*text)
        return false;
    // strtol sets errno on overflow but does not reset it, so a leftover value would reject a good
    // id.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // Trailing text fails the whole id ("12a" stops at the a). The int limits matter where long is
    // wider than int.
    if (errno != 0 || end == text || *end != '\0' || v < INT_MIN || v > INT_MAX)
        return false;
    out = static_cast<int>(v);
    return true;
}
}

qel_animationcontroller::qel_animationcontroller()
{
    set_bbox(0.0f, 0.0f, 16.0f, 2.0f);
    const qel_ptr<qel_widget> self(this);

    title_.set_text("(title)");
    title_.set_bboxx2(7.0f);

    // Each id comes back as sender_id in on_child_changed(), which picks the action from it.
    const struct {
        qel_textbutton& button;
        const char* caption;
        float right;
        int id;
    } buttons[] = {{set_selection_, "Set Selection", 5.0f, report_set_selection},
                   {show_, "Show", 3.0f, report_show},
                   {state1_, "State 1", 4.0f, report_state1},
                   {state2_, "State 2", 4.0f, report_state2}};
    for (const auto& b : buttons) {
        b.button.set_text(qel_mixer_translated(b.caption));
        b.button.set_bboxx2(b.right);
        b.button.set_receiver(self, b.id);
    }

    slider_.set_horizontal(true);
    slider_.set_bbox(0.0f, 0.0f, 7.0f, 0.6f);
    slider_.set_value(0.0f);
    slider_.set_value2(0.0f);
    slider_.set_receiver(self, report_slider);

    position_field_.attach(qel_ptr<qel_widget>(&slider_));
    position_field_.set_bboxx2(8.0f);

    curve_.set_bboxx2(7.0f);

    set_name("/qel/keystone_io_animator");
    if (g_widgetreg)
        g_widgetreg->add_to_update_set(self);
}

qel_animationcontroller::~qel_animationcontroller()
{
    // The pivots outlive their controller in some orders of shutdown; none
    // may call back into it.
    for (qel_animateablebase* a : driven_)
        a->controller = nullptr;
    // With the back pointers null, a pivot destroyed later skips forget().
    driven_.clear();
    adopted_.clear();
}

int qel_animationcontroller::get_type()
{
    return qel_type_animationcontroller;
}

bool qel_animationcontroller::is_open()
{
    return open_toggle_.get_value() > 0.5f;
}

double qel_animationcontroller::blend_input()
{
    // The slider's own value scaled into its low..high values.
    return static_cast<double>(slider_.get_value());
}

void qel_animationcontroller::set_value(float v)
{
    qel_widget::set_value(v);
    // The driven ones don't move here; the next update() sees the new input.
    slider_.set_value(v);
}

void qel_animationcontroller::update()
{
    qel_widget::update();
    const double x = blend_input();
    const double y = curve_.evaluate(x);
    // The driven ones move only when the input moved: a curve edited alone
    // leaves them where they are until the slider (or OSC, or a tween) next
    // changes.
    if (x == last_position_ && !std::isnan(x) && !std::isnan(last_position_))
        return;
    // The start value of -1 differs from the slider's 0, so the first update() applies the curve
    // once.
    last_position_ = x;
    // Loops over a copy, so a call that changes driven_ can't invalidate the iterators.
    const std::vector<qel_animateablebase*> driven(driven_.begin(), driven_.end());
    // 0 is the state State 1 recorded and 1 the one from State 2; 0.25 lies between them. With
    // only State 1 recorded, a value of 1 is beyond the list and moves nothing.
    for (qel_animateablebase* a : driven)
        a->apply(static_cast<float>(y));
}

void qel_animationcontroller::on_child_changed(const qel_value_event& e)
{
    const int id = static_cast<int>(e.sender_id);
    const int kind = static_cast<int>(e.kind);
    if (id == report_slider) {
        // Routes and replies see the blend input the slider shows, whatever
        // moved it (the mouse, the number field, a route, undo).
        qel_widget::set_value(static_cast<float>(blend_input()));
        return;
    }
    // Buttons act on release alone, so one click records or selects once.
    if (kind != qel_mouse_release)
        return;
    switch (id) {
    case report_state1:
    case report_state2: {
        // Pressing State 2 first also fills state 0 with the same pose, so the blend stays still
        // until State 1 is recorded.
        const unsigned n = id == report_state1 ? 0u : 1u;
        const std::vector<qel_animateablebase*> driven(driven_.begin(), driven_.end());
        for (qel_animateablebase* a : driven)
            a->store_state(n);
        break;
    }
    case report_set_selection:
        take_selection();
        break;
    case report_show:
        show_driven();
        break;
    default:
        break;
    }
}

void qel_animationcontroller::adopt(qel_animateablebase* a)
{
    if (!a)
        return;
    // The old controller must drop it before the back pointer changes, or both would drive it.
    if (a->controller && a->controller != this)
        a->controller->forget(a);
    a->controller = this;
    // Adopting one again keeps its first place in the save order.
    if (driven_.insert(a).second)
        adopted_.push_back(a);
}

void qel_animationcontroller::forget(qel_animateablebase* a)
{
    // The back pointer is left alone: adopt() overwrites it next, or the animateable is being
    // destroyed.
    if (driven_.erase(a))
        adopted_.erase(std::find(adopted_.begin(), adopted_.end(), a));
}

void qel_animationcontroller::take_selection()
{
    if (!driven_.empty()) {
        const int answer = qel_ask_question("Animation set not empty, do you want to change?", "Change animation set",
                                            wxYES_NO | wxCANCEL | wxICON_QUESTION);
        // Any other answer leaves the states and the set untouched and adopts nothing.
        if (answer != wxID_YES)
            return;
        for (qel_animateablebase* a : driven_)
            a->clear_states();
    }
    for (const qel_ptr<qel_keystone2pivot>& p : qel_selectablepivot<qel_keystone2pivot>::get_selection())
        if (p)
            adopt(p.raw());
}

void qel_animationcontroller::show_driven()
{
    // Replaces the shared selection, so with nothing driven it ends up empty.
    qel_pivot::selected_pivots.clear();
    for (qel_animateablebase* a : driven_)
        if (auto* p = dynamic_cast<qel_pivot*>(a))
            qel_pivot::selected_pivots.insert(p);
}

void qel_animationcontroller::save_xml(TiXmlElement* parent)
{
    if (!parent)
        return;
    TiXmlElement element("AnimationController");
    element.SetAttribute("animationtitle", title_.get_text());
    curve_.save_xml(&element);
    for (qel_animateablebase* a : adopted_) {
        TiXmlElement ref("AnimateableRef");
        ref.SetAttribute("id", as_widget(a).get_address());
        element.InsertEndChild(ref);
    }
    // The parent gets the element only once it is complete, so a throw from as_widget() adds
    // nothing to it.
    parent->InsertEndChild(element);
}

void qel_animationcontroller::load_xml(const TiXmlElement* parent, int generation)
{
    const TiXmlElement* element = parent ? parent->FirstChildElement("AnimationController") : nullptr;
    if (!element)
        return;
    // Those already driven stay in the set; the references below add to it.
    for (qel_animateablebase* a : driven_)
        a->clear_states();
    const char* title = element->Attribute("animationtitle");
    title_.set_text(title ? title : "");
    curve_.load_xml(element, generation);
    for (const TiXmlElement* ref = element->FirstChildElement("AnimateableRef"); ref;
         ref = ref->NextSiblingElement("AnimateableRef")) {
        int stored = 0;
        // A bad id skips just that reference, and the rest still load.
        if (!parse_stored_id(ref->Attribute("id"), stored) || !g_widgetreg)
            continue;
        // Stored ids count only within their load generation, so the pivots must be registered
        // before this runs.
        const qel_ptr<qel_widget> w = g_widgetreg->find_loaded(stored, generation);
        if (auto* a = dynamic_cast<qel_animateablebase*>(w.raw()))
            adopt(a);
    }
}
