// The fader used wherever a control has a continuous value. It grows to a
// larger touch rectangle on release and follows presses only while grown;
// it takes part in undo (states in the display range), links to other
// faders by a Shift-drag and to controller facets, and saves as "Slider".
// Main thread only; owned like every widget by its owner.
#pragma once
#include "core/qel_rect.h"
#include "widgets/qel_undoable.h"
#include "widgets/qel_widget.h"

#include <optional>
#include <vector>

class qel_slider : public virtual qel_widget, public qel_undoable<double> {
public:
    // Value 0.5, scale 0..1, expanded rect (0, -2, 1, 4).
    qel_slider();
    ~qel_slider() override = default;

    int get_type() override;
    // The bounding box, the normal rect and the expanded rect together.
    void set_bboxx2(float x2) override;
    void set_bboxy2(float y2) override;
    void set_bbox(float x1, float y1, float x2, float y2) override;
    // Grows to the expanded rect (remembering the normal one).
    void touch() override;
    // Back to the normal rect, when one was remembered.
    void untouch() override;
    bool is_touched() override;
    // Presses and drag steps set the value while touched and Shift is not
    // held; a release with Shift over another fader links to it by a route
    // and leaves this fader at the value the press found.
    void handle_mouse_event(const qel_mouse_event& e) override;
    void draw() override;
    // Appends "Slider" ("value", "loval" and "hival" when not 0 and 1,
    // "InnerWidget").
    void save_xml(TiXmlElement* parent) override;
    // element: a "Slider" element.
    void load_xml(const TiXmlElement* element, int generation) override;
    // lo + (hi - lo) * value.
    float get_value() override;
    // Stores (clamped) and tells the receiver {report id, 0, 0, 4}.
    void set_value(float v) override;
    void undo() override;
    void redo() override;
    // A gesture begins: undoing it brings back the value it found.
    void remember_initial_state() override;
    void remember_state() override;
    // Its double click sets the second value: the click before it is taken
    // back first, so undoing the double click brings back the value before
    // that click.
    bool takes_double_click() override { return true; }

    double get_state() override { return get_value_in_range(); }
    void set_state(double s) override { set_value_in_range(s); }

    // The value a mouse event points at: along the longer side of the event's
    // target rectangle, clamped to 0..1, rounded down to 0.001.
    static float mouse_value(const qel_mouse_event& e);
    void set_value_from_mouse(const qel_mouse_event& e);

    void set_scale(float lo_value, float hi_value)
    {
        lo = lo_value;
        hi = hi_value;
    }
    void set_horizontal(bool h) { horizontal = h; }

    bool horizontal = false;
    // Owners write it after laying the slider out.
    qel_rect expanded_rect{0.0f, -2.0f, 1.0f, 4.0f};
    qel_rect normal_rect;

protected:
    // Sends {report id, get_value, 0, kind} to the receiver, when there is one.
    void report(int kind);
    qel_rect bbox() const { return qel_rect(bboxx1, bboxy1, bboxx2, bboxy2); }
    void set_bbox_rect(const qel_rect& r);

    float lo = 0.0f;
    float hi = 1.0f;

private:
    // The value when the gesture under way was pressed; none outside one.
    std::optional<float> press_value_;
    // The last release made a route: its gesture records no undo step.
    bool route_made_ = false;
};

// The values and double-click values of faders as they stand, to be put back
// by undoing a button's action that set them (a Reset).
qel_restorer qel_snapshot_of_faders(const std::vector<qel_slider*>& faders);
