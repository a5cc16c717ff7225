// The integer field: a text button showing a prefix and a number, with up
// and down arrows inside its right end and, by default, minus and plus
// buttons beside it. The number changes by the arrows and buttons (one
// step), by a vertical drag, by the "Integer Settings" dialog on a double
// click (a number or a random pool), by undo and redo, and by the owner.
// Every change is reported to the receiver with kind 2. A field can stand
// for a value kept elsewhere (follow). Main thread only; owns its member
// buttons.
#pragma once
#include "widgets/qel_iconbutton.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_undoable.h"

#include <functional>
#include <optional>
#include <string>

// What the settings dialog answered.
struct qel_intcontrol_answer {
    bool ok = false;
    bool pool = false;  // the pool type was chosen
    std::string text;   // the number in decimal, or the pool text
};

class qel_intcontrol : public qel_textbutton, public qel_undoable<long> {
public:
    explicit qel_intcontrol(bool pool_allowed);
    ~qel_intcontrol() override = default;

    void handle_mouse_event(const qel_mouse_event& e) override;
    void draw() override;
    int get_type() override;
    // Releases of the member buttons step the value.
    void on_child_changed(const qel_value_event& v) override;
    void set_enabled(int e) override;
    // The box, plus the minus and plus buttons while shown.
    float get_width() override;
    void undo() override;
    void redo() override;
    void remember_initial_state() override;
    void remember_state() override;
    // Its double click opens the number's dialog.
    bool takes_double_click() override { return true; }
    long get_state() override { return int_value; }
    void set_state(long v) override { set_int(static_cast<int>(v)); }

    int get_int() const { return int_value; }
    // Clamped into min..max, then shown and reported.
    void set_int(int v);
    // Shows prefix and number (clamped) and reports kind 2 while enabled;
    // shows the prefix alone while disabled.
    void update_text();
    const std::string& get_pool() const { return pool; }
    void set_pool(const std::string& p) { pool = p; }
    // Applies what the settings dialog answered.
    void apply_answer(const qel_intcontrol_answer& a);

    // A field whose number stands for a value kept elsewhere (a point's
    // place in pixels), which other hands move too, follows it: `read`
    // gives that value as it stands (none: the field keeps its number), and
    // the field reads it before it is drawn, pressed or stepped, so a step
    // goes from where the value stands now, not from what the field showed
    // before the value moved. Every gesture on the field or its buttons is
    // then one undo step of what `snapshot` takes (the things the field's
    // changes move), so undoing it brings back exactly what the gesture
    // found, however the value got there. Empty functions: the field keeps
    // its own number again.
    void follow(std::function<std::optional<int>()> read, std::function<qel_restorer()> snapshot);
    // Shows the followed value now (clamped), without reporting it: nothing
    // changed but what the field shows.
    void take_followed_value();

    // One number drawn from a pool text such as "1-3,4,5,2x6-8": items
    // separated by ",", each "count x low-high", "low-high" or "n". Items that
    // do not read are skipped; no usable item gives 0. Counts above
    // qel_pool_repeat_limit are cut to it; a range written high-low is read
    // low-high.
    static int random_from_pool(const std::string& pool_text);
    static constexpr long qel_pool_repeat_limit = 10000;

    // Runs the settings dialog for this control: the application installs
    // the dialog at start-up (tests their own answers); empty, a double
    // click asks nothing.
    static std::function<qel_intcontrol_answer(qel_intcontrol&)> ask_settings;

    qel_addbutton add_button;
    qel_subtractbutton subtract_button;
    qel_button up_area;
    qel_button down_area;
    bool show_buttons = true;
    std::string shown_prefix;
    std::string prefix;
    int min_value = 0;
    int max_value = 100;
    int step = 1;
    bool is_pool_allowed() const { return pool_allowed; }

private:
    int clamped(long v) const;
    // What undoing a step of the number alone brings back.
    qel_restorer number_snapshot();
    void show_number();

    int int_value = 0;
    int drag_start_y = 0;
    int drag_start_value = 0;
    bool pool_allowed;
    std::string pool;
    std::function<std::optional<int>()> read_;
};
