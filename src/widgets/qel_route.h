// An expression route: every frame it carries the value of its source widget
// through an expression into its target widget (clamped to 0..1) unless
// paused. A route is a widget of its own (type 54): registered, kept in the
// top-level list and drawn as a small label box between its ends while the
// box is shown; it is saved as a "Route" child of its ends' XML.
//
// Main thread only. Ownership: the widget registry's top-level and
// deferred-deletion lists (the registry deletes routes); the ends list it in
// their route lists as qel_ptr. Its creator adds it to the ends' lists and
// to the top-level list.
//
// The label box holds four icon buttons of the route's own: pause (its
// paused flag is the route's), maximize (opens the expression editor),
// minimize (hides the box) and delete.
//
// The box is shown or hidden on its own: a route made by hand shows it
// while one of its ends is selected, a selection made or undone on an end
// (a double click) shows or hides it by the same rule when the route next
// looks, its hide button hides it, and a route that comes back with a set,
// a patch or a show has it as it was when saved ("box_hidden" on a hidden
// one; older files, which never say, show it). That state, never the ends'
// selection at the moment, is what a save writes: the ends' selection
// outlives loads (tracks' faders) and has no mark of its own on screen.
#pragma once
#include "widgets/qel_button.h"
#include "widgets/qel_iconbutton.h"

#include <functional>
#include <memory>
#include <string>

class qel_expression;

// The device layer's functions that route expressions may call: "midi" and
// "keyboard" (keyA, keyB -> last value) and "dmx" (channel -> last value).
// The control room installs them at start-up; a missing one reads 0. Routes
// made afterwards use them.
struct qel_route_device_functions {
    double (*midi)(double, double) = nullptr;
    double (*keyboard)(double, double) = nullptr;
    double (*dmx)(double) = nullptr;
};
void qel_set_route_device_functions(const qel_route_device_functions& functions);

// True while a route writes its target and `w` feeds that route's source
// through routes (the source itself included). A widget that moves another
// along with the one it was told of (the crossfade's partner, chained
// layers) leaves such a widget as it is: the change would come back to the
// source through the routes as a new change of its own, and the values
// would swing every frame instead of settling.
bool qel_route_push_reaches_back(const qel_widget* w);

class qel_route : public qel_button {
public:
    static constexpr const char* default_expression = "1.0 * x";

    // A route between two existing widgets.
    qel_route(const qel_ptr<qel_widget>& source, const qel_ptr<qel_widget>& target);
    // A route read from a document: its target is found later by the stored
    // id it carried in that load (qel_widgetreg::find_loaded).
    qel_route(const qel_ptr<qel_widget>& source, int target_id, int load_generation);
    // Leaves the route lists of the ends that still exist.
    ~qel_route() override;

    int get_type() override;
    void draw() override;
    void draw_outline() override {}
    void handle_mouse_event(const qel_mouse_event& e) override;
    void on_child_changed(const qel_value_event& e) override;
    // Appends "Route" with "Function" and, for the ends that exist, "from_id"
    // and "to_id" (their get_address); "box_hidden" "1" when the box is not
    // shown.
    void save_xml(TiXmlElement* parent) override;

    // Compiles and stores the text; a text that does not compile is replaced
    // by the default after the message "Expression incorrect (...) - reset
    // to default [1.0 * x]".
    void set_expression(const std::string& text);
    const std::string& get_expression() const { return expression_; }
    // One frame: resolves a stored target, evaluates, writes the target.
    void evaluate();
    // Leaves both ends and queues the route for deletion.
    void remove();
    // From the source's destructor: leaves the target, queues the deletion.
    void detach_target();
    // From the target's destructor: leaves the source, queues the deletion.
    void detach_source();
    // Opens the expression editor through the toolkit's hook (the editor
    // lives in a room above); without one, says it is missing.
    void edit_expression();
    // Compiles the text into `parser` (everything from "//" on is a comment)
    // and evaluates it once. The parser is the route's own or one of its
    // make_parser (the editor checks a typed text that way without touching
    // the route). False and the parser's message on a bad text.
    static bool compile_expression(qel_route& route, const std::string& text, qel_expression& parser,
                                   std::string* error = nullptr);
    // A parser with the route's names (x, millis and delta bound to this
    // route's values, the route functions), for such checks.
    std::unique_ptr<qel_expression> make_parser();

    void set_box_shown(bool shown) { box_shown_ = shown; }
    // The showing read back from a file. A hidden box leaves its ends
    // unselected, as its hide button does, so that a double click on one
    // of them selects it and shows the box again.
    void restore_box(bool shown);
    // Whether the label box is drawn now (ends permitting). A change of the
    // ends' selection since the route last looked shows the box while
    // either end is selected and hides it otherwise.
    bool is_box_shown() const;
    // Reads the showing a "Route" element was saved with: hidden only when
    // it says "box_hidden" "1".
    static bool saved_box_shown(const TiXmlElement& route);

    void set_paused(bool p) { pause_button_.set_paused(p); }
    bool is_paused() const { return pause_button_.is_paused(); }
    // The label box's buttons, in drawing order.
    qel_pausebutton& pause_button() { return pause_button_; }
    qel_maximizebutton& maximize_button() { return maximize_button_; }
    qel_minimizebutton& minimize_button() { return minimize_button_; }
    qel_deletebutton& delete_button() { return delete_button_; }
    double get_delta() const { return delta_; }
    const qel_ptr<qel_widget>& get_source() const { return source_; }
    const qel_ptr<qel_widget>& get_target() const { return target_; }
    int get_target_id() const { return target_id_; }
    // A target saved by name: looked up through the address resolver each
    // frame until found (it may be loaded later in the same load).
    void set_target_name(const std::string& name) { target_name_ = name; }

    // Where the "Expression incorrect" text goes: a modal message box by
    // default; tests and headless runs put their own here.
    using message_sink = std::function<void(const std::string&)>;
    static void set_message_sink(message_sink sink);

private:
    void init();
    void queue_deletion();
    void define_names(qel_expression& parser);
    // The label box's button under the pixel point, null when none.
    qel_button* button_at(int x, int y);

    qel_ptr<qel_widget> source_;
    qel_ptr<qel_widget> target_;
    int target_id_ = 0;
    int target_generation_ = 0;
    std::string target_name_;
    std::string expression_;
    double x_ = 0.0;
    double millis_ = 0.0;
    double delta_ = 0.0;
    double previous_x_ = 0.0;
    std::unique_ptr<qel_expression> parser_;
    float press_x_ = 0.0f, press_y_ = 0.0f;
    float label_dx_ = 0.0f, label_dy_ = 0.0f;
    float drag_dx_ = 0.0f, drag_dy_ = 0.0f;
    bool queued_ = false;
    // Both follow the ends' selection lazily (is_box_shown).
    mutable bool box_shown_ = false;
    mutable bool ends_selected_seen_ = false;
    qel_pausebutton pause_button_;
    qel_deletebutton delete_button_;
    qel_minimizebutton minimize_button_;
    qel_maximizebutton maximize_button_;
};
