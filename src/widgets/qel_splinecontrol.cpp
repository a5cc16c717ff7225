/*
 * Turns an ordered list of draggable points into a smooth curve that gives a height in 0..1 for an
 * x. evaluate first maps x to a position along the curve by the mode, then interpolates between
 * point heights spaced evenly by index; of the points' x, the first and last alone count. Results
 * are cached by position, and the cache is dropped by mark_dirty or when the points are found to
 * have moved. The control owns its pivots, which report their drags back through on_child_changed.
 */
#include "widgets/qel_splinecontrol.h"

#include "core/qel_error.h"
#include "widgets/qel_widget_types.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <tinyxml.h>

namespace {
const std::vector<qel_spline_point> identity_points = {{0.0, 0.0}, {0.25, 0.25}, {0.5, 0.5}, {0.75, 0.75}, {1.0, 1.0}};

// Into 0..1; NaN (a point loaded from a damaged file) counts as 0.
double unit_clamp(double v)
{
    // Written as a negation because a comparison with NaN is false, so NaN lands here too.
    if (!(v >= 0.0))
        return 0.0;
    return v > 1.0 ? 1.0 : v;
}
}

qel_splinecontrol::qel_splinecontrol() : qel_splinecontrol(identity_points) {}

qel_splinecontrol::qel_splinecontrol(const std::vector<qel_spline_point>& points)
{
    set_points(points, clamp);
}

qel_splinecontrol::~qel_splinecontrol()
{
    delete_pivots(pivots_);
    release_display_list();
}

int qel_splinecontrol::get_type()
{
    return qel_type_splinecontrol;
}

// --- Points ----------------------------------------------------------------

qel_pivot* qel_splinecontrol::make_pivot()
{
    // Belongs to the caller, which must put it in a list that delete_pivots will clear.
    auto* p = new qel_pivot(false);
    p->set_bbox(0.0f, 0.0f, 0.04f, 0.04f);
    p->clamp_to_unit = true;
    // The id 0 is how on_child_changed recognises a message from a point.
    p->set_receiver(qel_ptr<qel_widget>(this), 0);
    return p;
}

void qel_splinecontrol::delete_pivots(std::vector<qel_ptr<qel_pivot>>& list)
{
    for (qel_ptr<qel_pivot>& p : list) {
        // The raw pointer is taken first and deleted last, so the list entry has let go of the
        // pivot before it dies.
        qel_pivot* raw = p.raw();
        p.release();
        delete raw;
    }
    list.clear();
}

unsigned qel_splinecontrol::set_points(const std::vector<qel_spline_point>& points, int mode)
{
    // Pivots from before are destroyed even when the new points are the same, so plain pointers to
    // them must not be kept.
    delete_pivots(pivots_);
    mode_ = mode;
    for (const qel_spline_point& point : points) {
        qel_pivot* p = make_pivot();
        p->transX = static_cast<float>(point.x);
        p->transY = static_cast<float>(point.y);
        pivots_.emplace_back(p);
    }
    mark_dirty();
    return display_list_;
}

void qel_splinecontrol::add_pivot()
{
    // Appended whatever its x is; as the last pivot it now sets the end of the curve's span.
    pivots_.emplace_back(make_pivot());
    mark_dirty();
}

void qel_splinecontrol::clear_pivots()
{
    delete_pivots(pivots_);
    mark_dirty();
}

void qel_splinecontrol::set_curve_mode(int mode)
{
    mode_ = mode;
    mark_dirty();
}

void qel_splinecontrol::mark_dirty()
{
    dirty_ = true;
    // A value kept from before would drive its users along a curve that is
    // no longer there until somebody happens to draw this one.
    cache_.clear();
    cached_points_.clear();
}

void qel_splinecontrol::set_pivot_guides(bool horizontal, bool vertical)
{
    for (const qel_ptr<qel_pivot>& p : pivots_) {
        p->horizontal_guide = horizontal;
        p->vertical_guide = vertical;
    }
}

qel_ptr<qel_widget> qel_splinecontrol::resolve_pivot_path(const std::string& number, const std::string& child)
{
    if (number.empty())
        return nullptr;
    // strtol sets errno on overflow but does not reset it, so an older error would otherwise
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long n = std::strtol(number.c_str(), &end, 10);
    if (errno != 0 || end == number.c_str() || *end != '\0')
        return nullptr;
    // Numbers in a path start at 1: "1" is the first pivot, and "0" finds nothing.
    if (n < 1 || static_cast<unsigned long>(n) > pivots_.size())
        return nullptr;
    qel_ptr<qel_widget> found = pivots_[static_cast<size_t>(n - 1)]->find_child(child);
    // Whoever holds the result can move the point, so cached values are dropped already here.
    if (found)
        mark_dirty();
    return found;
}

// --- Evaluation ------------------------------------------------------------

double qel_splinecontrol::curve_position(double x) const
{
    if (pivots_.empty())
        return 0.0;
    const double first = pivots_.front()->transX;
    const double last = pivots_.back()->transX;
    // With no span to divide by, the mean height serves as the position: heights 0.2 and 0.6 give
    // 0.4. A single pivot also comes this way.
    if (first >= last) {
        double sum = 0.0;
        for (const qel_ptr<qel_pivot>& p : pivots_)
            sum += p->transY;
        return sum / static_cast<double>(pivots_.size());
    }
    const double span = last - first;
    switch (mode_) {
    case clamp:
        if (x <= first)
            return 0.0;
        if (x >= last)
            return 1.0;
        return (x - first) / span;
    case wrap: {
        const double e = (x - first) / span;
        // floor, unlike truncation, keeps negative x in step: on a span of 0..1, -0.25 gives 0.75
        // and 1.25 gives 0.25. The last point's own x wraps to the start.
        return e - std::floor(e);
    }
    case bounce: {
        // A triangle wave: forwards over the curve, backwards over the next
        // span, forwards again, on both sides.
        const double e = (x - first) / span;
        const double f = e - std::floor(e);
        const double middle = first + span / 2.0;
        // Counts spans outwards from the middle of the curve; an odd whole part means a backward
        // span. On 0..1, x = 1.25 gives q = 1.25 and f = 0.25, so the result is 0.75.
        const double q = (span / 2.0 + std::fabs(x - middle)) / span;
        const bool odd = std::fmod(std::trunc(q), 2.0) != 0.0;
        // Both ends of the curve have q = 1. The left end must give 0, so it is excepted here,
        // while the right end gives 1 - 0 = 1.
        if (odd && !(q == 1.0 && x <= middle))
            return 1.0 - f;
        return f;
    }
    default:
        return x;
    }
}

bool qel_splinecontrol::cache_matches_points()
{
    // The points can also move without the curve being told (a value sent
    // to a point's "yposition" through an address resolved earlier): what
    // the cache was filled from is compared on every evaluation.
    const size_t n = pivots_.size();
    // The snapshot holds the two end x and then the heights; inner x are left out because evaluate
    // does not use them. After mark_dirty it is empty, so the sizes differ and it is filled anew.
    bool same = cached_points_.size() == n + 2;
    if (same) {
        same = cached_points_[0] == pivots_.front()->transX && cached_points_[1] == pivots_.back()->transX;
        for (size_t i = 0; same && i < n; ++i)
            same = cached_points_[i + 2] == pivots_[i]->transY;
    }
    if (same)
        return true;
    cache_.clear();
    // Stored before returning false, so the value computed next can be found by the following
    // call. A NaN coordinate is unequal to itself and causes a refill on each evaluation.
    cached_points_.assign(n + 2, 0.0f);
    if (n > 0) {
        cached_points_[0] = pivots_.front()->transX;
        cached_points_[1] = pivots_.back()->transX;
    }
    for (size_t i = 0; i < n; ++i)
        cached_points_[i + 2] = pivots_[i]->transY;
    return false;
}

double qel_splinecontrol::evaluate(double x)
{
    if (pivots_.empty())
        return 0.0;
    double u = curve_position(x);
    // NaN would fail both range tests below and reach the conversion to int, which is undefined
    // for it.
    if (std::isnan(u))
        u = 0.0;
    if (cache_matches_points()) {
        const auto hit = cache_.find(u);
        if (hit != cache_.end())
            return hit->second;
    }

    const int n = static_cast<int>(pivots_.size());
    // With 5 points, u = 0.6 gives t = 2.4: segment 2, at 0.4 of its length.
    const float t = static_cast<float>(u) * static_cast<float>(n - 1);
    double value = 0.0;
    if (t <= 0.0f) {
        value = pivots_.front()->transY;
    } else if (t >= static_cast<float>(n)) {
        value = pivots_.back()->transY;
    } else {
        const int d = static_cast<int>(t);
        const double s = static_cast<double>(t) - d;
        // Beyond either end the end point is repeated, so the first and last segments still have
        // four heights.
        auto y = [this, n](int i) { return static_cast<double>(pivots_[std::clamp(i, 0, n - 1)]->transY); };
        const double p0 = y(d - 1), p1 = y(d), p2 = y(d + 1), p3 = y(d + 2);
        // A Catmull-Rom cubic: s = 0 gives p1 and s = 1 gives p2, so the curve passes through its
        // points.
        value = 0.5 * (2.0 * p1 + (p2 - p0) * s + (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) * s * s +
                       (3.0 * p1 - p0 - 3.0 * p2 + p3) * s * s * s);
    }
    // The cubic can overshoot its points: heights 0, 1, 1, 0 give 1.125 halfway, cut to 1 here.
    value = unit_clamp(value);
    // Emptied as a whole at the limit, which bounds memory when x keeps changing.
    if (cache_.size() >= cache_limit)
        cache_.clear();
    cache_.emplace(u, value);
    return value;
}

// --- Mouse and children ----------------------------------------------------

void qel_splinecontrol::handle_mouse_event(const qel_mouse_event& e)
{
    qel_widget::handle_mouse_event(e);
    // Sent before a double click inserts its point, so the value reported is that of the old
    // curve.
    if (receiver)
        receiver->on_child_changed({static_cast<float>(report_id), get_value(), 0.0f, static_cast<float>(e.kind)});
    if (e.kind != qel_mouse_double_click)
        return;
    const float w = e.target_rect.x2 - e.target_rect.x1;
    const float h = e.target_rect.y2 - e.target_rect.y1;
    // Rejects an empty target, which would divide by zero, and a list without two neighbours to
    // insert between.
    if (!(w > 0.0f) || !(h > 0.0f) || pivots_.size() < 2)
        return;
    const float px = std::clamp((e.x - e.target_rect.x1) / w, 0.0f, 1.0f);
    const float py = std::clamp((e.y - e.target_rect.y1) / h, 0.0f, 1.0f);
    for (size_t i = 0; i + 1 < pivots_.size(); ++i) {
        const float a = pivots_[i]->transX, b = pivots_[i + 1]->transX;
        // Neighbours may have been dragged past each other, hence min and max. With points at 0,
        // 0.25 and 0.5, a click at 0.3 goes in at index 2; a click outside the segments adds
        // nothing.
        if (px >= std::min(a, b) && px <= std::max(a, b)) {
            qel_pivot* p = make_pivot();
            p->transX = px;
            p->transY = py;
            pivots_.insert(pivots_.begin() + static_cast<std::ptrdiff_t>(i + 1), qel_ptr<qel_pivot>(p));
            mark_dirty();
            return;
        }
    }
}

void qel_splinecontrol::on_child_changed(const qel_value_event& e)
{
    qel_value_event out = e;
    const int sender = static_cast<int>(e.sender_id);
    const int kind = static_cast<int>(e.kind);
    // A moved point changes the curve, so the cache goes before the receiver hears of it and
    // perhaps evaluates again.
    if (sender == 0 && (kind == qel_mouse_drag || kind == qel_mouse_release)) {
        mark_dirty();
        out.kind = 1.0f;
    }
    if (receiver) {
        // The receiver knows this control, not its points, so the point's id is replaced by the
        // control's own.
        out.sender_id = static_cast<float>(report_id);
        receiver->on_child_changed(out);
    }
}

// --- XML -------------------------------------------------------------------

void qel_splinecontrol::save_xml(TiXmlElement* parent)
{
    if (!parent)
        return;
    TiXmlElement curve("SplineCurve");
    for (const qel_ptr<qel_pivot>& p : pivots_)
        p->save_xml(&curve);
    // TinyXML inserts a copy, so the local element may go out of scope. The mode is not written,
    // and loading keeps the current one.
    parent->InsertEndChild(curve);
}

void qel_splinecontrol::load_xml(const TiXmlElement* parent, int generation)
{
    const TiXmlElement* curve = parent ? parent->FirstChildElement("SplineCurve") : nullptr;
    if (!curve)
        return;
    // Points are built aside and swapped in at the end, so a failed load leaves the present curve
    // whole. An element without pivots does empty it.
    std::vector<qel_ptr<qel_pivot>> loaded;
    try {
        for (const TiXmlElement* e = curve->FirstChildElement("Pivot"); e; e = e->NextSiblingElement("Pivot")) {
            qel_pivot* p = make_pivot();
            // In the list before its load runs, so that a throw from load_xml still lets the
            // handlers delete it.
            loaded.emplace_back(p);
            p->load_xml(e, generation);
        }
    } catch (const std::exception& ex) {
        qel_report_error(ex.what());
        delete_pivots(loaded);
        return;
    } catch (...) {
        qel_report_error("Cannot load animation curve");
        delete_pivots(loaded);
        return;
    }
    delete_pivots(pivots_);
    pivots_ = std::move(loaded);
    mark_dirty();
}
