/*
 * Turns button releases, vertical drags, dialog answers and undo steps into changes of one clamped
 * integer and shows it as text. Changes made through the field end in update_text, which clamps,
 * rebuilds the text and reports to the receiver; take_followed_value leaves out the report because
 * it only mirrors a value held elsewhere. While follow has a reader installed, that value is read
 * again before a press or step, and undo goes through the base button instead of the field's own
 * history.
 */
#include "widgets/qel_intcontrol.h"

#include "core/qel_globals.h"
#include "widgets/qel_widget_types.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>
#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

namespace {
// All items together draw at most this many numbers.
constexpr size_t pool_total_limit = 100000;

// Keeps empty parts, so n separators give n + 1 parts: "1,,2" gives "1", "" and "2", and an empty
// text gives one empty part.
std::vector<std::string> split(const std::string& text, char at)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == at) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

// A whole decimal number; leading blanks allowed, nothing after the digits.
bool read_number(const std::string& text, long long& out)
{
    if (text.empty())
        return false;
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    const long long v = std::strtoll(begin, &end, 10);
    if (end == begin || *end != '\0' || errno == ERANGE)
        return false;
    out = v;
    return true;
}
}

std::function<qel_intcontrol_answer(qel_intcontrol&)> qel_intcontrol::ask_settings;

qel_intcontrol::qel_intcontrol(bool allowed) : pool_allowed(allowed)
{
    font_size = 8;
    bboxx2 = 6.0f;
    update_text();
    // Plus and up share id 0, minus and down share id 1; on_child_changed turns 0 into +step and 1
    // into -step.
    add_button.set_receiver(qel_ptr<qel_widget>(this), 0);
    subtract_button.set_receiver(qel_ptr<qel_widget>(this), 1);
    up_area.set_receiver(qel_ptr<qel_widget>(this), 0);
    down_area.set_receiver(qel_ptr<qel_widget>(this), 1);
    follow({}, {});
}

// Copies the number now, but holds a plain pointer to the field, so the restorer must not run
// after the field is gone. Restoring goes through set_int and so clamps to the range of that
// moment and reports.
qel_restorer qel_intcontrol::number_snapshot()
{
    const int v = int_value;
    return [this, v] { set_int(v); };
}

void qel_intcontrol::follow(std::function<std::optional<int>()> read, std::function<qel_restorer()> snapshot)
{
    read_ = std::move(read);
    // A step by hand on any of the buttons is one undo step: of the
    // followed things, or else of the number. The field's own gestures
    // (drag, dialog) record the same snapshot while it follows.
    if (!snapshot)
        snapshot = [this] { return number_snapshot(); };
    // Without a reader the field itself gets no snapshot, because its gestures are then kept in
    // the integer history of qel_undoable.
    set_undo_snapshot(read_ ? snapshot : nullptr);
    for (qel_button* b : {static_cast<qel_button*>(&add_button), static_cast<qel_button*>(&subtract_button), &up_area,
                          &down_area})
        b->set_undo_snapshot(snapshot);
}

void qel_intcontrol::take_followed_value()
{
    if (!read_)
        return;
    const std::optional<int> v = read_();
    if (!v)
        return;
    // Stored directly, not by set_int, which would report a change to the receiver.
    int_value = clamped(*v);
    show_number();
}

int qel_intcontrol::get_type()
{
    return qel_type_intcontrol;
}

// Takes a long and casts only after both bounds are checked, so the cast loses nothing. With
// 0..100, 130 gives 100 and -5 gives 0.
int qel_intcontrol::clamped(long v) const
{
    if (v > max_value)
        return max_value;
    return static_cast<int>(v < min_value ? min_value : v);
}

void qel_intcontrol::set_int(int v)
{
    int_value = clamped(v);
    update_text();
}

void qel_intcontrol::show_number()
{
    if (enabled)
        set_text(shown_prefix + " " + std::to_string(int_value));
    else
        set_text(shown_prefix);
}

void qel_intcontrol::update_text()
{
    if (!enabled) {
        show_number();
        return;
    }
    // Clamping here lets the step and drag code store a number outside the range first. The
    // disabled path above neither clamps nor reports.
    int_value = clamped(int_value);
    show_number();
    if (receiver)
        receiver->on_child_changed({static_cast<float>(report_id), 0.0f, 0.0f, 2.0f});
}

void qel_intcontrol::set_enabled(int e)
{
    enabled = e;
    // show_number reads shown_prefix, so it must be set before update_text. The number survives
    // being disabled, and a prefix assigned later is not copied until the next call.
    shown_prefix = e ? prefix : "---";
    update_text();
}

float qel_intcontrol::get_width()
{
    float w = bboxx2 - bboxx1;
    if (show_buttons)
        w += add_button.get_width() + subtract_button.get_width();
    return w;
}

void qel_intcontrol::on_child_changed(const qel_value_event& v)
{
    if (static_cast<int>(v.kind) != qel_mouse_release)
        return;
    const int sender = static_cast<int>(v.sender_id);
    if (sender != 0 && sender != 1)
        return;
    // Reading first makes the step start at the current value: if the field shows 10 but the
    // followed value is now 14, a step of 1 gives 15.
    take_followed_value();
    int_value += sender == 0 ? step : -step;
    update_text();
}

void qel_intcontrol::remember_initial_state()
{
    if (read_) {
        // A snapshot of the number copies int_value, so that has to be current before the base
        // class records the gesture.
        take_followed_value();
        qel_button::remember_initial_state();
    } else {
        begin_gesture(this);
    }
}

// read_ selects the history here and in undo, redo and remember_initial_state. All four must test
// the same condition, or a gesture would be recorded in one history and undone from another.
void qel_intcontrol::remember_state()
{
    if (read_)
        qel_button::remember_state();
    else
        remember(this);
}

void qel_intcontrol::undo()
{
    if (read_)
        qel_button::undo();
    else
        step_back();
}

void qel_intcontrol::redo()
{
    if (read_)
        qel_button::redo();
    else
        step_forward();
}

void qel_intcontrol::handle_mouse_event(const qel_mouse_event& e)
{
    qel_textbutton::handle_mouse_event(e);
    switch (e.kind) {
    case qel_mouse_press:
        // The drag works from the value and position at the press, not from the previous drag
        // event, so rounding does not add up.
        take_followed_value();
        drag_start_value = int_value;
        drag_start_y = e.y;
        break;
    case qel_mouse_drag: {
        const double height = e.target_rect.y2 - e.target_rect.y1;
        // Six field heights cover the whole range. With height 20, a move of 30 gives 30 / 120 =
        // 0.25; in 0..100 from a start of 40 that is 65. Without a height the move counts as 0.
        double d = height > 0.0 ? (e.y - drag_start_y) / (height * 6.0) : 0.0;
        d = std::max(-1.0, std::min(1.0, d));
        const float f = static_cast<float>(d * (static_cast<double>(max_value) - min_value) + drag_start_value);
        const double t = std::trunc(static_cast<double>(f));
        // A missing step leaves the drag unrounded instead of dividing by 0.
        int_value = step > 0 ? static_cast<int>(std::trunc(step * std::floor(t / step))) : static_cast<int>(t);
        update_text();
        break;
    }
    case qel_mouse_double_click:
        if (ask_settings)
            apply_answer(ask_settings(*this));
        break;
    default:
        break;
    }
}

void qel_intcontrol::apply_answer(const qel_intcontrol_answer& a)
{
    if (!a.ok)
        return;
    if (a.pool) {
        pool = a.text;
        // The pool is drawn from once, when the answer arrives; the text is kept for get_pool.
        int_value = clamped(random_from_pool(pool));
    } else {
        long long v = 0;
        // Unreadable text keeps the current number, yet the pool is still cleared and the field
        // still reports.
        if (!read_number(a.text, v))
            v = int_value;
        // Cut to 32 bits first, since long may be no wider than that on some platforms.
        int_value = clamped(static_cast<long>(std::max<long long>(INT32_MIN, std::min<long long>(INT32_MAX, v))));
        pool.clear();
    }
    update_text();
}

// Expands each item into single values and returns one of them, so a count acts as a weight:
// "4,3x9" fills the list with 4, 9, 9, 9 and gives 9 about three times in four. "2x6-8" adds two
// values, each drawn separately from 6 to 8.
int qel_intcontrol::random_from_pool(const std::string& pool_text)
{
    std::vector<std::string> items = split(pool_text, ',');
    if (!items.empty() && items.back().empty())
        items.pop_back();  // a trailing empty item does not count
    std::vector<int> values;
    for (const std::string& item : items) {
        const std::vector<std::string> parts = split(item, 'x');
        long long count = 1;
        std::string range = item;
        if (parts.size() == 2) {
            if (!read_number(parts[0], count))
                continue;
            range = parts[1];
        } else if (parts.size() != 1) {
            continue;
        }
        // The minus sign is the range separator, so "-5" splits into "" and "5" and the item is
        // skipped.
        const std::vector<std::string> bounds = split(range, '-');
        long long low = 0, high = 0;
        if (bounds.size() == 1) {
            if (!read_number(bounds[0], low))
                continue;
            high = low;
        } else if (bounds.size() == 2) {
            if (!read_number(bounds[0], low) || !read_number(bounds[1], high))
                continue;
        } else {
            continue;
        }
        if (low > high)
            std::swap(low, high);
        low = std::max<long long>(INT32_MIN, std::min<long long>(INT32_MAX, low));
        high = std::max<long long>(INT32_MIN, std::min<long long>(INT32_MAX, high));
        // A count of 0 or less adds nothing. Once the list holds pool_total_limit values, later
        // items add none: ten items of 10000 fill it.
        count = std::min(count, static_cast<long long>(qel_pool_repeat_limit));
        for (long long i = 0; i < count && values.size() < pool_total_limit; ++i)
            values.push_back(low == high ? static_cast<int>(low)
                                         : static_cast<int>(low + std::rand() % (high - low + 1)));
    }
    if (values.empty())
        return 0;
    // Each value swaps with itself or an earlier one, so any of them can reach index 0, the only
    // one returned.
    for (size_t i = 1; i < values.size(); ++i)
        std::swap(values[i], values[static_cast<size_t>(std::rand()) % (i + 1)]);
    return values[0];
}
