/*
 * Edits a short numeric text and applies it to the attached button or slider. A press stores the
 * control in the file-wide focus pointer, through which the owner of the keyboard finds it;
 * handle_key itself does not check the focus. A key builds a candidate text around the cursor or
 * selection, and the candidate replaces the current text when it is acceptable. Enter and the Up
 * and Down keys write to the attached widget. The selection is held twice, as character offsets
 * for editing and as widget units for drawing.
 */
#include "widgets/qel_spinctrl.h"

#include "widgets/qel_widget_types.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <wx/event.h>

namespace {
// The control holding the keyboard; nulled when it is deleted.
qel_ptr<qel_widget> focused_control;

constexpr int key_backspace = 8;
constexpr int key_enter = 13;
constexpr int key_delete = 127;
constexpr int key_shift = 306;
constexpr int key_control = 308;
constexpr int key_left = 314;
constexpr int key_up = 315;
constexpr int key_right = 316;
constexpr int key_down = 317;
constexpr int key_pad0 = 324;
constexpr int key_pad9 = 333;
constexpr int key_pad_enter = 370;
constexpr int key_pad_decimal = 391;

std::string format(const char* f, double v)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, f, v);
    return buffer;
}

// The whole text reads as a number (C locale, as typed in the field).
bool reads_as_number(const std::string& t, double* out = nullptr)
{
    // Without this test an empty text would pass below, since strtod stops at the start, which is
    // also the end.
    if (t.empty())
        return false;
    const char* begin = t.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    // strtod stops at the first character it cannot use, so "1.5x" is refused although 1.5 was
    // read.
    if (end != begin + t.size())
        return false;
    if (out)
        *out = v;
    return true;
}
}

qel_spinctrl::qel_spinctrl()
{
    bboxx2 = 4.0f;
}

qel_spinctrl::~qel_spinctrl() = default;

int qel_spinctrl::get_type()
{
    return qel_type_spinctrl;
}

qel_spinctrl* qel_spinctrl::focused()
{
    // The cast holds because handle_mouse_event stores nothing but spin controls in the pointer.
    return static_cast<qel_spinctrl*>(focused_control.raw());
}

void qel_spinctrl::clear_focus()
{
    focused_control = nullptr;
}

bool qel_spinctrl::acceptable(const std::string& t)
{
    // The listed texts are steps on the way to a number: "-.5" is typed through "-" and "-.",
    // which strtod refuses.
    return t.empty() || t == "-" || t == "-." || t == "." || reads_as_number(t);
}

void qel_spinctrl::attach(const qel_ptr<qel_widget>& w)
{
    if (!w) {
        attached = nullptr;
    } else if (w->get_type() == qel_type_button || w->get_type() == qel_type_slider) {
        attached = w;
    }
    // An ignored type leaves the earlier attachment in place, and the text is then refreshed from
    // that one.
    if (!attached) {
        text.clear();
        cursor = 0;  // the only place in an empty text
        return;
    }
    text = format("%f", attached->get_value_in_range());
    const size_t dot = text.find('.');
    // Puts the cursor behind the first decimal: in "0.500000" the dot is at 1 and the cursor at 3.
    cursor = dot == std::string::npos ? static_cast<int>(text.size()) : static_cast<int>(dot) + 2;
}

double qel_spinctrl::units_per_pixel() const
{
    const double px = screen_rect.x2 - screen_rect.x1;
    const double units = bboxx2 - bboxx1;
    // Zero while the control has no size on screen, which avoids the division and gives the
    // selection no width.
    return px > 0.0 && units > 0.0 ? units / px : 0.0;
}

void qel_spinctrl::handle_mouse_event(const qel_mouse_event& e)
{
    qel_widget::handle_mouse_event(e);
    const int length = static_cast<int>(text.size());
    switch (e.kind) {
    case qel_mouse_press:
        focused_control = qel_ptr<qel_widget>(this);
        break;
    case qel_mouse_double_click:
        selection_start = 0;
        selection_start_x = 0.0f;
        selection_end = length;
        // A character counts as 5 pixels, with 10 more for the margins: 8 characters make 50
        // pixels.
        selection_end_x = static_cast<float>((length * 5 + 10) * units_per_pixel());
        break;
    case qel_mouse_drag: {
        // Takes off the 5 pixel left margin before dividing: 27 pixels from the edge gives 22 / 5,
        // character 4.
        const float d = static_cast<float>(e.x) - 5.0f - screen_rect.x1;
        selection_end = std::max(0, std::min(length, static_cast<int>(d / 5.0f)));
        const float x_px = std::min(static_cast<float>(length * 5 + 10), static_cast<float>(e.x) - screen_rect.x1);
        selection_end_x = static_cast<float>(x_px * units_per_pixel());
        // A drag that spans one character or less counts as no selection.
        if (std::abs(selection_end - selection_start) <= 1) {
            selection_end = selection_start;
            selection_end_x = selection_start_x;
        }
        break;
    }
    default:
        break;
    }
}

void qel_spinctrl::handle_key(wxKeyEvent& event)
{
    handle_key(event.GetKeyCode(), event.ShiftDown());
}

void qel_spinctrl::handle_key(int code, bool shift)
{
    // These keys send events of their own; going on would remove the selected text as soon as
    // Shift went down.
    if (code == key_shift || code == key_control)
        return;
    std::string before, after, next;
    if (selection_start == selection_end) {
        // The cursor can lie beyond the text, because draw replaces the text without moving it.
        const size_t at = std::min(static_cast<size_t>(std::max(cursor, 0)), text.size());
        before = text.substr(0, at);
        after = text.substr(at);
        next = text;
    } else {
        // A drag to the left makes the end smaller than the start, so the two are put in order
        // first. With 2..5 selected in "0.500", typing 7 gives "0.7".
        const size_t lo = std::min(static_cast<size_t>(std::min(selection_start, selection_end)), text.size());
        const size_t hi = std::min(static_cast<size_t>(std::max(selection_start, selection_end)), text.size());
        before = text.substr(0, lo);
        after = text.substr(hi);
        next = before + after;
        cursor = static_cast<int>(lo);
        selection_start = selection_end = 0;
        selection_start_x = selection_end_x = 0.0f;
    }
    int step = 0;
    char insert = 0;
    switch (code) {
    case key_backspace:
        if (!before.empty()) {
            next = before.substr(0, before.size() - 1) + after;
            if (cursor > 0)
                step = -1;
        }
        break;
    case key_delete:
        if (!after.empty())
            next = before + after.substr(1);
        break;
    case key_left:
        if (cursor > 0)
            step = -1;
        break;
    case key_right:
        if (cursor < static_cast<int>(text.size()))
            step = 1;
        break;
    case key_enter:
    case key_pad_enter: {
        double v = 0.0;
        // A text such as "-" is no number yet and leaves the attached value alone.
        if (attached && reads_as_number(text, &v))
            attached->set_value_in_range(v);
        break;
    }
    case key_up:
    case key_down:
        if (attached) {
            const auto range = attached->get_range();
            // A tenth of the range, or a hundredth with Shift: 2 or 0.2 on a range of 0 to 20.
            const double amount = (range.second - range.first) * (shift ? 0.01 : 0.1);
            attached->set_value_in_range(attached->get_value_in_range() + (code == key_up ? amount : -amount));
            // Reads the value back, so the text shows what the widget kept after its own clamping.
            next = format("%f", attached->get_value_in_range());
        }
        break;
    case key_pad_decimal:
        insert = '.';
        break;
    default:
        if (code >= key_pad0 && code <= key_pad9)
            insert = static_cast<char>('0' + (code - key_pad0));
        else if (code >= 32 && code < 127)
            insert = static_cast<char>(code);  // printable characters only
        break;
    }
    if (insert) {
        next = before + insert + after;
        step = 1;
    }
    bool placed = false;
    // A lone dot gains a leading zero; the cursor goes behind both characters, where the usual
    // single step would leave it between them.
    if (next == ".") {
        next = "0.";
        cursor = 2;
        placed = true;
    }
    // A refused candidate, such as one with a letter typed into "1.5", leaves the text as it was.
    if (acceptable(next) || next == "0.") {
        if (!placed)
            cursor = std::min(cursor + step, max_chars);
        // One character less than the field shows, which leaves room for the cursor bar that draw
        // inserts.
        text = next.substr(0, static_cast<size_t>(max_chars - 1));
        cursor = std::min(cursor, static_cast<int>(text.size()));
    }
    // Sent even when the key was refused or changed nothing, so a receiver must not take it as a
    // new value.
    if (receiver)
        receiver->on_child_changed({static_cast<float>(report_id), 0.0f, 0.0f, 0.0f});
}

std::string qel_spinctrl::unfocused_text()
{
    if (!attached)
        return std::string();
    const double v = attached->get_value_in_range();
    // Negative values fall under the second format: -12.5 shows as "-12.500".
    return format(v > 5.0 ? "%.1f" : "%.3f", v).substr(0, static_cast<size_t>(max_chars));
}
