#include "widgets/qel_colorpicker.h"

#include "core/qel_xml.h"
#include "widgets/qel_widget_types.h"

#include <cmath>
#include <utility>
#include <tinyxml.h>
#include <wx/colordlg.h>

namespace {
wxWindow* main_window()
{
    return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
}

std::optional<qel_rgb8> system_colour_dialog(const qel_rgb8& start)
{
    const wxColour picked = wxGetColourFromUser(main_window(), wxColour(start.r, start.g, start.b, 255), wxEmptyString);
    if (!picked.IsOk())
        return std::nullopt;
    return qel_rgb8{picked.Red(), picked.Green(), picked.Blue()};
}

// The picker's own slider report ids.
constexpr int brightness_id = 4;

// Raises the picker's updating flag and gives it back as it was however the
// change ends (set_color runs inside a slider change too).
class updating_scope {
public:
    updating_scope() : was_(qel_colorpicker::updating) { qel_colorpicker::updating = true; }
    ~updating_scope() { qel_colorpicker::updating = was_; }

private:
    bool was_;
};
}

std::function<std::optional<qel_rgb8>(const qel_rgb8&)> qel_colorpicker::ask_colour = system_colour_dialog;
bool qel_colorpicker::updating = false;
unsigned qel_colorpicker::wheel_list = 0;
qel_colorpicker::pending_pick qel_colorpicker::pending_;

void hsv_to_rgb(double hue, double s, double v, double& red, double& green, double& blue)
{
    if (hue >= 360.0)
        hue = 0.0;
    const double h = hue / 60.0;
    const int sector = static_cast<int>(std::floor(h));
    const double f = h - sector;
    const double p = v * (1.0 - s), q = v * (1.0 - s * f), t = v * (1.0 - s * (1.0 - f));
    switch (sector) {
    case 0: red = v, green = t, blue = p; break;
    case 1: red = q, green = v, blue = p; break;
    case 2: red = p, green = v, blue = t; break;
    case 3: red = p, green = q, blue = v; break;
    case 4: red = t, green = p, blue = v; break;
    default: red = v, green = p, blue = q; break;
    }
}

qel_colorpicker::qel_colorpicker() : base_color(qel_current_color())
{
    set_bbox(0.0f, 0.0f, 13.0f, 5.0f);
    swatch.set_bboxy2(1.0f);
    hint_button.set_bbox(0.0f, 0.0f, 6.0f, 1.0f);
    set_label(std::string(wxGetTranslation("Colorpicker. Doubleclick for color dialog").utf8_str()));

    const qel_ptr<qel_widget> self(this);
    struct {
        qel_slider_ext* slider;
        const char* title;
        int id;
    } channels[] = {{&red_slider, "Red", 0}, {&green_slider, "Green", 1}, {&blue_slider, "Blue", 2},
                    {&alpha_slider, "Alpha", 3}};
    for (const auto& c : channels) {
        c.slider->set_title(c.title);
        c.slider->set_label(c.title);
        c.slider->set_receiver(self, c.id);
        c.slider->set_bboxx2(12.5f);
    }
    const float length = hint_button.get_width() + panel_toggle.get_width() + 0.25f;
    brightness_slider.set_bbox(0.0f, 0.0f, length, 1.0f);
    brightness_slider.expanded_rect = qel_rect(0.0f, 0.0f, length, 1.0f);
    brightness_slider.normal_rect = brightness_slider.expanded_rect;
    brightness_slider.set_horizontal(true);
    brightness_slider.set_value(1.0f);
    brightness_slider.set_receiver(self, brightness_id);
}

int qel_colorpicker::get_type()
{
    return qel_type_colorpicker;
}

void qel_colorpicker::set_label(const std::string& text)
{
    hint_button.set_text(text);
    qel_widget::set_label(text);
}

void qel_colorpicker::report_color()
{
    if (receiver)
        receiver->on_child_changed({static_cast<float>(report_id), 0.0f, 0.0f, 0.0f});
}

void qel_colorpicker::show_color(float r, float g, float b, float a)
{
    red = r;
    green = g;
    blue = b;
    alpha = a;
    // The sliders show the colour set here; that is no change of theirs for
    // the picker to take.
    updating_scope scope;
    red_slider.set_value(r);
    green_slider.set_value(g);
    blue_slider.set_value(b);
    alpha_slider.set_value(a);
}

void qel_colorpicker::adopt_color(float r, float g, float b, float a)
{
    show_color(r, g, b, a);
    // Whichever way the colour came, the brightness scales it from here:
    // a base left from an earlier colour (or the drawing colour the picker
    // was built under) would put that colour back, or black, at the next
    // touch of the brightness.
    base_color = {r, g, b, a};
    updating_scope scope;
    brightness_slider.set_value(1.0f);
}

void qel_colorpicker::set_color(float r, float g, float b, float a)
{
    adopt_color(r, g, b, a);
    report_color();
}

qel_rgb8 qel_colorpicker::dialog_start_color() const
{
    auto byte = [](float c) { return static_cast<int>(c * 255.0f) & 0xFF; };
    return {byte(red), byte(green), byte(blue)};
}

void qel_colorpicker::on_child_changed(const qel_value_event& v)
{
    if (updating)
        return;
    const int c = static_cast<int>(v.sender_id);
    const int k = static_cast<int>(v.kind);
    // Every change of a slider counts, whatever made it (a press, a drag
    // step, a double click, a typed number, a route, undo), so the colour is
    // the one the sliders show.
    const bool changes = k == qel_mouse_press || k == qel_mouse_drag || k == qel_mouse_release ||
                         k == qel_mouse_double_click || k == 4;
    if (c < 0 || !changes)
        return;
    if (c <= 3) {
        set_color(red_slider.get_value(), green_slider.get_value(), blue_slider.get_value(),
                  alpha_slider.get_value());
    } else if (c == brightness_id) {
        const float b = brightness_slider.get_value();
        show_color(base_color.r * b, base_color.g * b, base_color.b * b, alpha_slider.get_value());
        report_color();
    }
}

bool qel_colorpicker::on_wheel(const qel_mouse_event& e)
{
    if (panel_toggle.get_value() > 0.5f)
        return false;
    const qel_rect& r = e.target_rect;
    const float w = r.x2 - r.x1, h = r.y2 - r.y1;
    if (w == 0.0f || h == 0.0f)
        return false;
    // Picker units, as drawn: the wheel of the closed face (5 high) is
    // centred at (2.5, 2.5), 2.25 in radius, its dark rim 0.15 either side
    // of that.
    const float u = bboxx1 + (static_cast<float>(e.x) - r.x1) / w * (bboxx2 - bboxx1);
    const float v = bboxy1 + (static_cast<float>(e.y) - r.y1) / h * (bboxy2 - bboxy1);
    const float du = u - 2.5f, dv = v - 2.5f;
    return std::sqrt(du * du + dv * dv) < 2.25f - 0.15f;
}

void qel_colorpicker::handle_mouse_event(const qel_mouse_event& e)
{
    qel_widget::handle_mouse_event(e);
    switch (e.kind) {
    case qel_mouse_press:
        // A click on the wheel picks the colour under it, as a drag does.
        if (on_wheel(e)) {
            pending_ = {qel_ptr<qel_widget>(this), e.x, e.y};
            gesture_picked_ = true;
        }
        break;
    case qel_mouse_release:
        report_color();
        break;
    case qel_mouse_double_click: {
        // The first click's pick, if the frame has not served it yet, would
        // land over what the dialog gives.
        if (pending_.picker.raw() == static_cast<qel_widget*>(this))
            pending_ = {};
        const std::optional<qel_rgb8> picked = ask_colour ? ask_colour(dialog_start_color()) : std::nullopt;
        if (picked) {
            set_color(picked->r / 255.0f, picked->g / 255.0f, picked->b / 255.0f, 1.0f);
            gesture_picked_ = true;
        }
        break;
    }
    case qel_mouse_drag:
        // Mouse events come between frames, when no buffer holds a defined
        // picture to read: the pixel is taken from the next frame.
        pending_ = {qel_ptr<qel_widget>(this), e.x, e.y};
        gesture_picked_ = true;
        break;
    default:
        break;
    }
}

// --- Undo -------------------------------------------------------------------

qel_colorpicker_state qel_colorpicker::get_state()
{
    return {{red, green, blue, alpha}, base_color, brightness_slider.qel_widget::get_value()};
}

void qel_colorpicker::set_state(qel_colorpicker_state s)
{
    show_color(s.color.r, s.color.g, s.color.b, s.color.a);
    base_color = s.base;
    {
        updating_scope scope;
        brightness_slider.set_value(s.brightness);
    }
    report_color();
}

void qel_colorpicker::remember_initial_state()
{
    gesture_picked_ = false;
    record_after_pick_ = false;
    begin_gesture(this);
}

void qel_colorpicker::remember_state()
{
    const bool picked = std::exchange(gesture_picked_, false);
    // The last pick of the gesture lands with the next frame: the step is
    // recorded then, with the colour it took.
    if (pending_.picker.raw() == static_cast<qel_widget*>(this)) {
        record_after_pick_ = true;
        return;
    }
    if (picked)
        remember(this);
    else
        drop_gesture();
}

void qel_colorpicker::save_xml(TiXmlElement* parent)
{
    TiXmlElement e("ColorPicker");
    writeDoubleAttribute(&e, "Red", red);
    writeDoubleAttribute(&e, "Green", green);
    writeDoubleAttribute(&e, "Blue", blue);
    writeDoubleAttribute(&e, "Alpha", alpha);
    qel_button::save_xml(&e);
    parent->InsertEndChild(e);
}

void qel_colorpicker::load_xml(const TiXmlElement* element, int generation)
{
    if (!element)
        return;
    auto read = [element](const char* name) {
        double v = 0.0;
        if (!readDoubleAttribute(element, name, &v))
            v = 0.0;
        return static_cast<float>(v);
    };
    // The sliders must show the loaded colour, or the next touch of one
    // would bring the old channels back.
    adopt_color(read("Red"), read("Green"), read("Blue"), read("Alpha"));
    if (const TiXmlElement* button = element->FirstChildElement("Button"))
        qel_button::load_xml(button, generation);
    report_color();
}
