// Base of every on-canvas control and of the mixer, show and keystone
// objects: a bounding box in GUI units, a value 0..1 with a second value and
// a display range, a label and a name (its address), a registry id, a
// receiver told of value changes, a parent and children, and the XML element
// "InnerWidget" that carries this base part in saved documents.
//
// Main thread only. The widget registers itself with the widget registry
// (g_widgetreg) in its constructor and leaves it in its destructor, which
// nulls every qel_ptr to it; its owner deletes it. Everyone else holds it
// through a qel_ptr.
//
// GUI units: the main canvas is 17 units wide; screen rectangles are canvas
// pixels with y counted from the bottom.
#pragma once
#include "widgets/qel_ptr.h"
#include "core/qel_rect.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TiXmlElement;
class qel_expression;
class qel_route;
class qel_tween;
class qel_widget;

// What a control hands to its receiver's on_child_changed.
struct qel_value_event {
    float sender_id = 0.0f;
    float value = 0.0f;
    float extra = 0.0f;
    float kind = 0.0f;
};

// Mouse event kinds; see qel_route_mouse_event for who makes which.
enum qel_mouse_kind : int {
    qel_mouse_hover = -2,
    qel_mouse_drag = -1,
    qel_mouse_press = 0,
    qel_mouse_release = 1,
    qel_mouse_double_click = 2,
    qel_mouse_leave = 3,
    qel_mouse_press_elsewhere = 5,
    qel_mouse_right_press = 6,
    qel_mouse_right_release = 7,
};

struct qel_mouse_event {
    int view_width = 0;
    int view_height = 0;
    int x = 0;  // canvas pixels, clamped to 0..view_width
    int y = 0;  // canvas pixels from the bottom, clamped to 0..view_height
    qel_rect target_rect;  // screen_rect of the widget the event was routed to
    int kind = qel_mouse_hover;
    int button = -1;  // 0 left, 1 middle, 2 right, -1 none
};

// One argument of a received OSC message, as the OSC controller hands it on.
struct qel_osc_argument {
    char type = 0;  // 'f' float, 'i' int32, 's' string, anything else unknown
    float f = 0.0f;
    int32_t i = 0;
    std::string s;
};

// The two sides of a condition compiled once, kept beside the record.
struct qel_compiled_condition;
// An empty one, for a new record.
std::shared_ptr<qel_compiled_condition> qel_new_compiled_condition();

// A condition on expression values held by a widget: while it holds, the
// target is told through on_child_changed with {value, 0, 0, 0}; a callback
// marked once goes after it fired.
struct qel_conditional_callback {
    int value = 0;
    qel_ptr<qel_widget> target;
    std::string condition;
    bool once = false;
    // Shared by the copies of a record; compiled at the first evaluation and
    // again whenever `condition` differs from what was compiled.
    std::shared_ptr<qel_compiled_condition> compiled;
};

// Splits a condition into left expression, operator and right expression at
// its last operator that has text on both sides; at one position the
// two-character operators "==", ">=", "<=" are tried before "<" and ">".
// False when there is no such operator (a single "=" is none).
bool qel_split_condition(const std::string& condition, std::string& left, std::string& op, std::string& right);

// Values from outside (OSC, IO maps) must be finite before they reach a
// widget; NaN or infinity is refused at this boundary.
bool qel_is_acceptable_external_value(double v);

// The value an OSC message carries for a widget: the first argument, or the
// second when the address had a text part; a float or an int, finite. False
// when there is none such.
bool qel_osc_value_argument(const std::vector<qel_osc_argument>& args, const std::string& text, float& value);

class qel_widget : public qel_ptrbase {
public:
    qel_widget();
    virtual ~qel_widget();
    qel_widget(const qel_widget&) = delete;
    qel_widget& operator=(const qel_widget&) = delete;

    // --- Virtual operations --------------------------------------------------
    // The class's fixed type id (see qel_widget_types.h for the numbers).
    virtual int get_type() = 0;
    virtual void set_bboxx2(float x2) { bboxx2 = x2; }
    virtual void set_bboxy2(float y2) { bboxy2 = y2; }
    virtual float get_width() { return bboxx2 - bboxx1; }
    virtual float get_height() { return bboxy2 - bboxy1; }
    virtual void set_bbox(float x1, float y1, float x2, float y2);
    // Translates the current matrix by (b + a * width, 0, 0).
    virtual void translate_x(float a, float b);
    // Translates by (0, b + a * width, 0): the width, not the height.
    virtual void translate_y(float a, float b);
    // Enters the widget into the touched-widget table at the current clock.
    virtual void touch();
    virtual void untouch() {}
    virtual bool is_touched() { return false; }
    virtual void set_enabled(int e) { enabled = e; }
    // The mouse lies within 20 pixels of screen_rect on both axes.
    virtual bool is_mouse_near();
    // The mouse lies inside screen_rect, edges included.
    virtual bool is_mouse_over();
    virtual bool drop_file(const std::string& path);
    virtual void set_drop_target(const qel_ptr<qel_widget>& target) { drop_target = target; }
    virtual void handle_mouse_event(const qel_mouse_event& e);
    // Records the pick box while recording is on, fills the bounding box.
    virtual void draw();
    virtual void draw_shadow();
    virtual void draw_outline();
    virtual void draw_drag_indicator();
    // Per-frame work of the widgets in the registry's update set.
    virtual void update();
    virtual void scissor_to_screen_rect();
    virtual void scale_to_pixels(int w, int h);
    virtual void translate_pixels(int dx, int dy);
    virtual void map_to_pixel_rect(int w, int h, int x, int y);
    virtual void on_child_changed(const qel_value_event&) {}
    virtual void set_receiver(const qel_ptr<qel_widget>& r, int id);
    // Appends a callback; the first one creates the widget's parser with the
    // variables "value" and "millis". Callbacks are evaluated only while the
    // widget is updated for another reason (tween, routes, a subclass).
    virtual void add_conditional_callback(const std::string& condition, const qel_ptr<qel_widget>& target,
                                          int value, bool once);
    // The first child whose label, cut before its first ':', equals the token
    // ignoring case.
    virtual qel_ptr<qel_widget> find_child(const std::string& token);
    virtual void set_parent(const qel_ptr<qel_widget>& p) { parent = p; }
    virtual qel_ptr<qel_widget> get_parent() { return parent; }
    // Stores the label, translated through the catalog unless the type is
    // 1, 2, 3 or 12.
    virtual void set_label(const std::string& text);
    // Sets the value from an OSC message and tells the receiver (kind 4).
    virtual bool handle_osc_message(const std::vector<qel_osc_argument>& args, const std::string& text);
    // Appends "InnerWidget" to parent.
    virtual void save_xml(TiXmlElement* parent);
    // Reads the base part from an "InnerWidget" element.
    virtual void load_xml(const TiXmlElement* inner, int generation);
    virtual float get_value() { return static_cast<float>(value); }
    virtual float get_value2() { return value2; }
    // Clamps to 0..1; NaN stores 0. Nobody is told.
    virtual void set_value(float v);
    virtual void set_value2(float v) { value2 = v; }
    virtual void apply_value2() { set_value(value2); }
    virtual void undo() {}
    virtual void redo() {}
    virtual void remember_initial_state() {}
    virtual void remember_state() {}
    // True for a control whose double click does something its first click
    // would stand in the way of (a fader's reset, a dialog, a layer's
    // reset): the click acts when pressed, and a double click that follows
    // takes its undo steps back first, so the double click is one gesture
    // (qel_undo_history::take_back_click).
    virtual bool takes_double_click() { return false; }

    // --- Non-virtual operations ------------------------------------------------
    // The widget's tween; the first call creates an idle one and enters the
    // widget into the registry's update set.
    qel_tween& get_tween();
    bool has_tween() const { return tween_ != nullptr; }

    // Routes (routes are widgets owned by the registry; the lists hold them
    // weakly). add_route enters this widget into the update set.
    void add_route(const qel_ptr<qel_route>& route, bool incoming);
    // Removes the first entry of the route from the incoming list, then the
    // first from the outgoing list.
    void remove_route(const qel_route* route);
    // A new route from this widget to the target, unless one exists already.
    void connect_to(const qel_ptr<qel_widget>& target);
    qel_ptr<qel_route> get_outgoing_route(unsigned index) const;
    // This widget's route to the target; null when it has none.
    qel_ptr<qel_route> outgoing_route_to(const qel_widget* target) const;
    qel_ptr<qel_route> get_incoming_route(unsigned index) const;
    size_t outgoing_route_count() const { return outgoing_routes_ ? outgoing_routes_->size() : 0; }
    size_t incoming_route_count() const { return incoming_routes_ ? incoming_routes_->size() : 0; }
    bool has_routes() const { return outgoing_route_count() + incoming_route_count() > 0; }

    // True when the callback fired and is marked once. Parser errors are
    // reported and count as not holding.
    bool evaluate_conditional_callback(const qel_conditional_callback& callback);
    // Drops the callbacks; the next add starts with a fresh parser.
    void clear_conditional_callbacks();
    size_t conditional_callback_count() const { return callbacks_ ? callbacks_->size() : 0; }

    // Stores the name and enters it into the registry's name table.
    void set_name(const std::string& name);
    // Appends the widget to the registry's top-level list (moving it to the end).
    void make_top_level();
    void add_child(const std::string& label, qel_widget* child);
    qel_ptr<qel_widget> get_child(unsigned index);
    size_t child_count() const { return children ? children->size() : 0; }
    // name, or the id printed "%.6d".
    std::string get_address();
    const std::string& get_name() const { return name; }
    bool has_name() const { return !name.empty(); }
    const std::string& get_label() const { return label; }
    qel_rect get_screen_rect() const { return screen_rect; }
    bool get_screen_rect_into(qel_rect& out) const
    {
        out = screen_rect;
        return true;
    }
    void set_range(double lo, double hi);
    std::pair<double, double> get_range() const { return {range_lo, range_hi}; }
    void set_value_in_range(double x);
    float get_value_in_range();
    // Shows "[ " + text + " ]" in the generator panel's status line.
    void show_hover_label(const std::string& text);

    // The plain panel look: the box filled with the panel grey and outlined,
    // recording the pick box like draw.
    void draw_panel_box();

    int get_id() const { return id; }
    int get_report_id() const { return report_id; }
    int get_load_generation() const { return load_generation; }
    bool is_pressed() const { return pressed; }
    bool is_selected() const { return selected; }
    void set_selected(bool s) { selected = s; }
    int get_enabled() const { return enabled; }
    const qel_ptr<qel_widget>& get_receiver() const { return receiver; }
    const qel_ptr<qel_widget>& get_drop_target() const { return drop_target; }

    float bboxx1 = 0.0f;
    float bboxy1 = 0.0f;
    float bboxx2 = 1.0f;
    float bboxy2 = 1.0f;

protected:
    int id = -1;
    bool pressed = false;
    bool selected = false;
    int load_generation = 0;
    int report_id = -33;
    qel_ptr<qel_widget> receiver;
    qel_ptr<qel_widget> drop_target;
    std::string label;
    int enabled = 1;
    qel_rect screen_rect;
    qel_ptr<qel_widget> parent;
    std::unique_ptr<std::vector<qel_ptr<qel_widget>>> children;
    double value = 0.0;
    float value2 = 0.0f;
    double range_lo = 0.0;
    double range_hi = 1.0;
    std::string name;

    // The parser of the conditional callbacks, with "value" bound to `value`
    // and "millis" to callback_millis_ (set before each evaluation).
    std::unique_ptr<qel_expression> parser;

private:
    void update_tween();
    void evaluate_outgoing_routes();
    void evaluate_conditional_callbacks();
    void load_routes(const TiXmlElement* inner);
    void detach_routes();

    std::unique_ptr<std::vector<qel_conditional_callback>> callbacks_;
    std::unique_ptr<qel_tween> tween_;
    std::unique_ptr<std::vector<qel_ptr<qel_route>>> outgoing_routes_;
    std::unique_ptr<std::vector<qel_ptr<qel_route>>> incoming_routes_;
    double callback_millis_ = 0.0;
};

// The widget an address or name stands for: the address resolver's answer,
// else the widget registered under exactly that name; empty when none.
qel_ptr<qel_widget> qel_find_widget_by_address(const std::string& name);

// Pixels to GUI units: both coordinates times 17 / qel_view_width.
void qel_pixels_to_units(double& x, double& y);
