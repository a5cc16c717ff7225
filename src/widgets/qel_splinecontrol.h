// A small curve editor: draggable points in the unit square with a uniform
// Catmull-Rom curve through them, and an evaluation that maps a number to a
// value in 0..1 (the soft-edge ramps, the animation controller's motion
// curve, the DMX colour matrix). The owner draws the curve where it wants
// it, asks for values and nests the curve's "SplineCurve" in its own XML.
// Main thread only.
#pragma once
#include "widgets/qel_pivot.h"
#include "widgets/qel_widget.h"

#include <map>
#include <string>
#include <vector>

struct qel_spline_point {
    double x = 0.0;
    double y = 0.0;
};

class qel_splinecontrol : public qel_widget {
public:
    enum curve_mode { clamp = 0, wrap = 1, bounce = 2 };

    // Five points on the identity: (0, 0), (0.25, 0.25) .. (1, 1).
    qel_splinecontrol();
    explicit qel_splinecontrol(const std::vector<qel_spline_point>& points);
    ~qel_splinecontrol() override;

    int get_type() override;  // 41
    void set_value(float) override {}
    // A double click between two points adds one there.
    void handle_mouse_event(const qel_mouse_event& e) override;
    // A point dragged or released marks the curve changed and tells the
    // receiver with kind 1.
    void on_child_changed(const qel_value_event& e) override;
    // Appends "SplineCurve" with one "Pivot" per point.
    void save_xml(TiXmlElement* parent) override;
    // Reads parent's first "SplineCurve"; a failed load keeps the curve.
    void load_xml(const TiXmlElement* parent, int generation) override;

    // Replaces the points and the mode; returns the curve's display-list
    // name, which its next draw recompiles (0 before the first draw: the
    // list is made then, so a curve can be built without a GL context).
    unsigned set_points(const std::vector<qel_spline_point>& points, int mode);
    // The curve's value at x, in 0..1. Values are kept per exact position
    // until the curve changes. Without points 0; a NaN x counts as the
    // curve's start.
    double evaluate(double x);
    // The curve in the unit square of the widget's box from the current
    // origin (GL).
    void draw_curve(bool highlighted);
    // Both change the curve, so both mark it dirty.
    void add_pivot();
    void clear_pivots();
    void set_curve_mode(int mode);
    int get_curve_mode() const { return mode_; }
    // The cached values are forgotten at once; the drawn curve is rebuilt
    // at the next draw.
    void mark_dirty();
    bool is_dirty() const { return dirty_; }
    void set_pivot_guides(bool horizontal, bool vertical);
    // tokens: 1-based point number, then a child of that point; a child
    // found marks the curve dirty (it is about to be moved from outside).
    qel_ptr<qel_widget> resolve_pivot_path(const std::string& number, const std::string& child);

    const std::vector<qel_ptr<qel_pivot>>& pivots() const { return pivots_; }
    size_t cache_size() const { return cache_.size(); }
    unsigned display_list() const { return display_list_; }

    // Where an input lands on the curve (0..1 for the three modes).
    double curve_position(double x) const;

    // The cache never holds more positions than this; a driver that feeds
    // ever new values (a tween, a slider) would otherwise grow it for as
    // long as the curve stays unchanged.
    static constexpr size_t cache_limit = 4096;

protected:
    // A new point as the curve keeps them: 0.04 units square, clamped to
    // the unit square, reporting to the curve with id 0. Not yet listed.
    virtual qel_pivot* make_pivot();

private:
    // GL: recompiles the curve's line strip and re-spaces the points.
    void rebuild_display_list();
    void release_display_list();
    // The line strip itself, from 0 to 1 across the box.
    void emit_strip();
    void delete_pivots(std::vector<qel_ptr<qel_pivot>>& list);
    // False (and the cache emptied) when the points differ from those the
    // cache was filled from.
    bool cache_matches_points();

    int mode_ = clamp;
    bool dirty_ = true;
    unsigned display_list_ = 0;
    std::vector<qel_ptr<qel_pivot>> pivots_;  // owned, left to right
    std::map<double, double> cache_;  // curve position -> value
    // First and last x, then every y, as the cache saw them.
    std::vector<float> cached_points_;
};
