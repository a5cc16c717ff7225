#include "widgets/qel_widget.h"

#include "control/qel_linksunten.h"
#include "core/qel_globals.h"
#include "core/qel_xml.h"
#include "widgets/qel_pick.h"
#include "widgets/qel_widget_types.h"
#include "widgets/qel_widgetreg.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <tinyxml.h>
#include <wx/intl.h>

bool qel_is_acceptable_external_value(double v)
{
    return std::isfinite(v);
}

qel_widget::qel_widget()
{
    if (g_widgetreg)
        id = g_widgetreg->register_widget(this);
}

qel_widget::~qel_widget()
{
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
    size_t index = text.empty() ? 0 : 1;
    if (index >= args.size())
        return false;
    const qel_osc_argument& a = args[index];
    float v = 0.0f;
    if (a.type == 'f')
        v = a.f;
    else if (a.type == 'i')
        v = static_cast<float>(a.i);
    else
        return false;
    // Values from other machines are refused when not finite.
    if (!qel_is_acceptable_external_value(v))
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
    parent_element->InsertEndChild(inner);
}

void qel_widget::load_xml(const TiXmlElement* inner, int generation)
{
    load_generation = generation;
    if (!inner)
        return;
    double v = 0.0;
    if (readDoubleAttribute(inner, "bboxx1", &v))
        bboxx1 = static_cast<float>(v);
    if (readDoubleAttribute(inner, "bboxx2", &v))
        bboxx2 = static_cast<float>(v);
    if (readDoubleAttribute(inner, "bboxy1", &v))
        bboxy1 = static_cast<float>(v);
    if (readDoubleAttribute(inner, "bboxy2", &v))
        bboxy2 = static_cast<float>(v);
    // Without a stored id there is nothing for routes to find this widget by.
    double stored = 0.0;
    if (readDoubleAttribute(inner, "id", &stored) && std::isfinite(stored) && g_widgetreg && id >= 0)
        g_widgetreg->map_loaded_id(qel_ptr<qel_widget>(this), static_cast<int>(stored), generation);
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
    if (g_linksunten)
        g_linksunten->set_status_text("[ " + text + " ]");
}

void qel_pixels_to_units(double& x, double& y)
{
    const double f = qel_view_width > 0 ? 17.0 / qel_view_width : 0.0;
    x *= f;
    y *= f;
}
