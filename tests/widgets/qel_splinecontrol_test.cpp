// The curve control: its values for every curve mode and shape, values kept
// only while the curve stays what they were computed from, the stored form
// and a damaged one, and (on a GL context) point insertion by double click
// and the even spacing and line strip of a draw.
#include "qel_gallery_fixture.h"
#include "qel_test_mouse.h"
#include "qel_widget_fixture.h"
#include "support/qel_test_log.h"
#include "widgets/qel_splinecontrol.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {
using points = std::vector<qel_spline_point>;

// A two-point curve from a to b at parameter s.
double ease(double a, double b, double s)
{
    // This is the Catmull-Rom segment with both end points repeated (a, a, b, b). At s = 0.25 the
    // factor is 0.125 + 0.09375 - 0.015625 = 0.203125, so 0.2 to 0.8 gives 0.321875. It is 0 at s
    // = 0, 0.5 at s = 0.5 and 1 at s = 1.
    return a + (b - a) * (0.5 * s + 1.5 * s * s - s * s * s);
}

// Heights in the order of the points, as the floats the points hold, so that two curves can be
// compared exactly.
std::vector<float> ys(const qel_splinecontrol& c)
{
    std::vector<float> r;
    for (const auto& p : c.pivots())
        r.push_back(p->transY);
    return r;
}

std::vector<float> xs(const qel_splinecontrol& c)
{
    std::vector<float> r;
    for (const auto& p : c.pivots())
        r.push_back(p->transX);
    return r;
}

class Spline : public ::testing::Test {
protected:
    registry_fixture registry;
};
}

// Checks one table of curves, each with a mode, an input and the expected value, and then the
// default curve. Mode 0 clamps the input to the range of the points, 1 wraps it, 2 reflects it at
// both ends, and 7 gives what clamping gives.
TEST_F(Spline, EvaluatesEveryModeAndShape)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const points identity = {{0, 0}, {0.25, 0.25}, {0.5, 0.5}, {0.75, 0.75}, {1, 1}};
    const points ramp = {{0, 0.2}, {1, 0.8}};
    // The range of these points is 0.2 to 0.6, so inputs are folded into that and not into 0 to 1.
    // A bounce takes 0.7 back to 0.5, and (0.5 - 0.2) / 0.4 = 0.75 is the parameter expected
    // below.
    const points narrow = {{0.2, 0.2}, {0.6, 0.8}};
    // "First segment" worked out: x = 0.05 lies at s = 0.2 between 0 and 0.25, with neighbours 0
    // (the repeated end) and 0.5. That gives 0.5 * (0.25 * 0.2 + 0.5 * 0.04 - 0.25 * 0.008) =
    // 0.034 and not 0.05. In wrap mode the end of the range is already the start of the next lap,
    // so 1.0 gives the value at 0, while a bounce at 1.0 still gives the end point.
    const struct {
        const char* what;
        points pts;
        int mode;
        double x;
        double expected;
    } cases[] = {
        {"identity", identity, 0, 0.3, 0.3},
        {"identity", identity, 0, 0.6, 0.6},
        // The end points repeat, so the outer segments bend a little.
        {"identity, first segment", identity, 0, 0.05, 0.034},
        {"identity, last segment", identity, 0, 0.8, 0.804},
        {"three points", {{0, 0}, {0.5, 0.5}, {1, 1}}, 0, 0.3, 0.276},
        {"three points", {{0, 0}, {0.5, 0.5}, {1, 1}}, 0, 0.5, 0.5},
        {"clamp below", identity, 0, -0.5, 0.0},
        {"clamp above", identity, 0, 2.0, 1.0},
        {"clamp infinity", identity, 0, inf, 1.0},
        {"clamp NaN is the start", ramp, 0, nan, 0.2},
        {"wrap above", identity, 1, 1.25, 0.25},
        {"wrap below", identity, 1, -0.25, 0.75},
        {"wrap end", identity, 1, 1.0, 0.0},
        {"bounce above", ramp, 2, 1.25, ease(0.2, 0.8, 0.75)},
        {"bounce below", ramp, 2, -0.25, ease(0.2, 0.8, 0.25)},
        {"bounce second lap", ramp, 2, 2.25, ease(0.2, 0.8, 0.25)},
        {"bounce end", ramp, 2, 1.0, 0.8},
        {"bounce start", ramp, 2, 0.0, 0.2},
        {"bounce within", ramp, 2, 0.5, 0.5},
        {"narrow clamp", narrow, 0, 0.3, ease(0.2, 0.8, 0.25)},
        {"narrow bounce", narrow, 2, 0.7, ease(0.2, 0.8, 0.75)},
        {"passing through", ramp, 7, 0.25, ease(0.2, 0.8, 0.25)},
        {"passing through beyond", ramp, 7, 5.0, 0.8},
        {"passing through below", ramp, 7, -5.0, 0.2},
        {"two-point ease", ramp, 0, 0.25, ease(0.2, 0.8, 0.25)},
        {"two-point ease", ramp, 0, 0.5, 0.5},
        {"one point", {{0.3, 0.6}}, 0, -1.0, 0.6},
        {"one point", {{0.3, 0.6}}, 1, 0.9, 0.6},
        {"one point", {{0.3, 0.6}}, 2, 7.0, 0.6},
        {"one point above 1", {{0.3, 1.7}}, 0, 0.5, 1.0},
        {"first right of last: mean", {{1, 0.2}, {0, 0.6}}, 0, 0.9, ease(0.2, 0.6, 0.4)},
        {"values above 1 clamped", {{0, -0.5}, {0.5, 1.5}, {1, 0.5}}, 0, 0.5, 1.0},
        {"values below 0 clamped", {{0, -0.5}, {0.5, 1.5}, {1, 0.5}}, 0, 0.0, 0.0},
        {"no points", {}, 0, 0.5, 0.0},
    };
    for (const auto& c : cases) {
        // A new curve for each case starts without kept values, so the first call below has to
        // compute and the second can answer from the cache.
        qel_splinecontrol curve(c.pts);
        curve.set_curve_mode(c.mode);
        EXPECT_NEAR(curve.evaluate(c.x), c.expected, 1e-6) << c.what << " at " << c.x;
        EXPECT_NEAR(curve.evaluate(c.x), c.expected, 1e-6) << c.what << " again, from the cache";
    }

    qel_splinecontrol standard;
    EXPECT_EQ(standard.pivots().size(), 5u);
    EXPECT_EQ(standard.get_curve_mode(), 0);
    EXPECT_EQ(standard.get_type(), 41);
    // The outer segments are tested only at their end points, because between those the default
    // curve is not the identity: 0.05 would give 0.034.
    for (double x : {0.0, 0.25, 0.3, 0.4, 0.5, 0.55, 0.7, 0.75, 1.0})
        EXPECT_NEAR(standard.evaluate(x), x, 1e-6) << "the default curve is the identity between its inner points";
    standard.set_curve_mode(2);
    // Mode 2 mirrors the input at 1, so 1.25 reads the curve at 0.75 and 1.75 reads it at 0.25.
    for (double x : {0.25, 0.75})
        EXPECT_NEAR(standard.evaluate(1.0 + x), 1.0 - x, 1e-6);
}

// Each step first has a value for some x in the cache and then changes the curve in another way. A
// change that fails to drop the kept values shows up as the old number.
TEST_F(Spline, ValuesAreNeverKeptForACurveThatChanged)
{
    test_widget owner;
    qel_splinecontrol curve;
    curve.set_receiver(qel_ptr<qel_widget>(&owner), 7);
    ASSERT_NEAR(curve.evaluate(0.5), 0.5, 1e-6);
    // One kept value proves that 0.5 is cached, without which the checks after the drag could not
    // catch a stale answer.
    ASSERT_EQ(curve.cache_size(), 1u);

    // A point dragged up and released: its report reaches the owner as a
    // change, and the value follows at once, not only after a draw.
    qel_pivot& middle = *curve.pivots()[2];
    middle.transY = 0.9f;
    // Writing transY alone tells nobody. The release makes the point report to the curve, which
    // marks itself dirty and reports on to its owner under its own id, 7.
    middle.handle_mouse_event(mouse(qel_mouse_release, 10, 10));
    EXPECT_TRUE(curve.is_dirty());
    ASSERT_FALSE(owner.changes.empty());
    EXPECT_FLOAT_EQ(owner.changes.back().sender_id, 7.0f);
    EXPECT_FLOAT_EQ(owner.changes.back().kind, 1.0f);
    EXPECT_NEAR(curve.evaluate(0.5), 0.9, 1e-6);

    // A point moved through its "yposition" child, as an address resolved
    // earlier delivers an OSC value, without the curve being told.
    qel_ptr<qel_widget> y = curve.pivots()[2]->find_child("yposition");
    ASSERT_TRUE(y);
    // The 0.9 computed for 0.5 just before is still kept here, and no report announces the new
    // height. The curve has to notice by itself that its points differ from those the value was
    // computed from.
    y->set_value(0.1f);
    EXPECT_NEAR(curve.evaluate(0.5), 0.1, 1e-6);

    // A new mode, new points and a load each answer for the new curve.
    curve.set_curve_mode(1);
    // Mode 1 wraps 1.5 to 0.5, where the middle point now stands at 0.1.
    EXPECT_NEAR(curve.evaluate(1.5), 0.1, 1e-6);
    curve.set_points({{0, 1}, {1, 1}}, 0);
    EXPECT_NEAR(curve.evaluate(0.5), 1.0, 1e-6);
    TiXmlElement stored("Holder");
    qel_splinecontrol({{0, 0.3}, {1, 0.3}}).save_xml(&stored);
    curve.load_xml(&stored, 1);
    EXPECT_NEAR(curve.evaluate(0.5), 0.3, 1e-6);
    // Puts the value for 1.0 into the cache before the curve's end is changed, so that the check
    // after add_pivot could see a stale 0.3.
    ASSERT_NEAR(curve.evaluate(1.0), 0.3, 1e-6);
    curve.add_pivot();
    // Now two points share x = 1, at heights 0.3 and 0. The last one decides the value at the end
    // of the range.
    curve.pivots().back()->transX = 1.0f;
    EXPECT_NEAR(curve.evaluate(1.0), 0.0, 1e-6) << "a new point at height 0 ends the curve";
}

TEST_F(Spline, CacheStaysBounded)
{
    qel_splinecontrol curve;
    // The inputs i / (2 * cache_limit) all differ and run from 0 to just above 0.5, so each asks
    // for an entry of its own, ten more than the limit.
    for (size_t i = 0; i < qel_splinecontrol::cache_limit + 10; ++i)
        curve.evaluate(static_cast<double>(i) / (qel_splinecontrol::cache_limit * 2.0));
    EXPECT_LE(curve.cache_size(), qel_splinecontrol::cache_limit);
    // Values must stay right after the limit was passed, whether or not this one is still kept;
    // 0.4 lies between inner points, where the default curve is the identity.
    EXPECT_NEAR(curve.evaluate(0.4), 0.4, 1e-6);
}

// Saves a curve of three points, loads it over the default five, then loads from an element
// without a curve, and last makes the third point fail during a load. A load either replaces the
// whole curve or leaves it alone.
TEST_F(Spline, StoredFormRoundTripsAndADamagedOneKeepsTheCurve)
{
    qel_splinecontrol saved({{0, 0.1}, {0.5, 0.9}, {1, 0.3}});
    TiXmlElement holder("AnimationController");
    saved.save_xml(&holder);
    const TiXmlElement* curve_element = holder.FirstChildElement("SplineCurve");
    ASSERT_NE(curve_element, nullptr);
    int pivots = 0;
    for (const TiXmlElement* e = curve_element->FirstChildElement(); e; e = e->NextSiblingElement()) {
        EXPECT_STREQ(e->Value(), "Pivot");
        ++pivots;
    }
    EXPECT_EQ(pivots, 3);

    qel_splinecontrol loaded;
    // Counted while the default five points exist. Loading three leaves two fewer, and each point
    // registers three widgets, itself and its two position children, so the count falls by six.
    const size_t widgets_before = g_widgetreg->size();
    loaded.load_xml(&holder, 4);
    // Compared exactly, so the stored text must carry enough digits to give back the same floats.
    EXPECT_EQ(ys(loaded), ys(saved));
    EXPECT_EQ(xs(loaded), xs(saved));
    EXPECT_EQ(g_widgetreg->size(), widgets_before - 2 * 3) << "the two old points (with their children) are gone";
    for (double x : {0.0, 0.2, 0.5, 0.8, 1.0})
        EXPECT_DOUBLE_EQ(loaded.evaluate(x), saved.evaluate(x));
    // Loaded points need the same wiring as built ones: without the curve as their receiver,
    // dragging one would never reach it.
    for (const auto& p : loaded.pivots()) {
        EXPECT_TRUE(p->clamp_to_unit);
        EXPECT_EQ(p->get_receiver().raw(), &loaded);
    }

    TiXmlElement without("AnimationController");
    loaded.load_xml(&without, 5);
    EXPECT_EQ(ys(loaded), ys(saved)) << "no SplineCurve: nothing changes";

    // A point that cannot be made stops the load; the curve stays as it was
    // and the points made so far go.
    class failing : public qel_splinecontrol {
    public:
        int made = 0;
        int fail_at = -1;
        bool plain = false;

    protected:
        qel_pivot* make_pivot() override
        {
            if (made++ == fail_at) {
                // A thrown string is no std::exception and has no what(). A load that caught only
                // that type would let this one escape.
                if (plain)
                    throw "Null pointer";
                throw std::runtime_error("bad point");
            }
            return qel_splinecontrol::make_pivot();
        }
    };
    for (bool plain : {false, true}) {
        failing f;
        f.set_points({{0, 0.5}, {1, 0.5}}, 0);
        ASSERT_NEAR(f.evaluate(0.5), 0.5, 1e-6);
        // Counting starts again for the load. With fail_at at 2, two points are made and the third
        // of the stored three fails, which leaves two finished points to clean up.
        f.made = 0;
        f.fail_at = 2;
        f.plain = plain;
        // Taken with the starting curve in place: an equal count afterwards means that the two
        // points made by the failed load are gone and the old ones are not.
        const size_t count = g_widgetreg->size();
        qel_report_capture reports;
        f.load_xml(&holder, 6);
        EXPECT_EQ(ys(f), std::vector<float>({0.5f, 0.5f}));
        EXPECT_NEAR(f.evaluate(0.5), 0.5, 1e-6);
        EXPECT_EQ(g_widgetreg->size(), count);
        ASSERT_FALSE(reports.lines().empty());
        // The report carries the exception's own text if it has one, and a general message for the
        // thrown string.
        EXPECT_NE(reports.lines().back().find(plain ? "Cannot load animation curve" : "bad point"), std::string::npos)
            << reports.lines().back();
    }
}

// Points are numbered from 1 and child names match in either case. The number must be all digits,
// must name an existing point, and may be too long for 64 bits without being taken for one.
TEST_F(Spline, PathsReachAPointsChildren)
{
    const struct {
        const char* number;
        const char* child;
        bool found;
    } cases[] = {{"1", "yposition", true}, {"5", "XPOSITION", true}, {"0", "xposition", false},
                 {"6", "xposition", false}, {"2x", "xposition", false}, {"", "xposition", false},
                 {"3", "zposition", false}, {"99999999999999999999", "xposition", false}};
    for (const auto& c : cases) {
        qel_splinecontrol fresh;
        fresh.evaluate(0.3);
        // One kept value is needed before the lookup, or an empty cache afterwards would prove
        // nothing.
        const bool clean_before = fresh.cache_size() == 1;
        qel_ptr<qel_widget> w = fresh.resolve_pivot_path(c.number, c.child);
        EXPECT_EQ(static_cast<bool>(w), c.found) << c.number << "/" << c.child;
        // Whoever holds the child can move the point later without telling the curve, so handing
        // it out drops the kept values. A failed lookup hands out nothing and keeps them.
        EXPECT_EQ(fresh.cache_size() == 0, c.found && clean_before) << "a found child marks the curve changed";
    }
}

namespace {
class SplineDrawing : public qel_gallery_test {
protected:
    registry_fixture registry;

    // The curve in a 100 x 100 pixel box at (20, 20).
    void draw(qel_splinecontrol& curve, bool highlighted)
    {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // One unit is 20 pixels here: the box of 5 units is 100 pixels wide and the shift by 1
        // puts its corner at 20. A curve point (x, y) is therefore looked for at pixel (20 + 100x,
        // 20 + 100y).
        curve.set_bbox(0, 0, 5, 5);
        glPushMatrix();
        glTranslatef(1, 1, 0);
        // The control fills its background with the current colour; 0.25 * 255 rounds to the 64
        // the tests read back.
        qel_set_color({0.25f, 0.25f, 0.25f, 1.0f});
        curve.draw_curve(highlighted);
        glPopMatrix();
        glFinish();
    }
    // The yellowest pixel (red and green high, blue low) within 2 pixels.
    bool yellow_near(int x, int y)
    {
        // A line may be rasterised a pixel beside its computed place, so a small square is
        // searched. The grey background cannot match, as its red of 64 is below 150.
        for (int dx = -2; dx <= 2; ++dx)
            for (int dy = -2; dy <= 2; ++dy) {
                const auto p = gl->pixel(x + dx, y + dy);
                if (p[0] > 150 && p[1] > 150 && p[2] < 100)
                    return true;
            }
        return false;
    }
};
}

TEST_F(SplineDrawing, DoubleClickInsertsAPointAndDrawingSpacesThemEvenly)
{
    qel_splinecontrol curve;
    test_widget owner;
    curve.set_receiver(qel_ptr<qel_widget>(&owner), 3);
    draw(curve, true);
    // Drawing settles the curve, so the dirty flag checked after the click can only come from the
    // click.
    EXPECT_FALSE(curve.is_dirty());

    qel_mouse_event click = mouse(qel_mouse_double_click, 50, 90);
    // The click is placed relative to this rectangle: (50 - 20) / 100 = 0.3 across and (90 - 20) /
    // 100 = 0.7 up. As 0.3 lies between 0.25 and 0.5, the new point gets index 2.
    click.target_rect = qel_rect(20, 20, 120, 120);
    curve.handle_mouse_event(click);
    ASSERT_EQ(curve.pivots().size(), 6u);
    EXPECT_FLOAT_EQ(curve.pivots()[2]->transX, 0.3f) << "between the second and the third point";
    EXPECT_FLOAT_EQ(curve.pivots()[2]->transY, 0.7f);
    EXPECT_TRUE(curve.is_dirty());
    ASSERT_FALSE(owner.changes.empty());
    EXPECT_FLOAT_EQ(owner.changes.front().kind, 2.0f) << "the owner hears the click";

    // The middle point dragged right snaps back; ends dragged out come in.
    curve.pivots()[3]->transX = 0.62f;
    curve.pivots()[0]->transX = -0.3f;
    // The positions were written directly, so the release is what reports the change before the
    // draw.
    curve.pivots()[3]->handle_mouse_event(mouse(qel_mouse_release, 10, 10));
    draw(curve, true);
    const std::vector<float> spaced = xs(curve);
    // Six points are spaced 1 / 5 apart by index, whatever their x was: 0.62 becomes 0.6 and the
    // inserted 0.3 becomes 0.4.
    const float expected[] = {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(spaced[i], expected[i], 1e-6) << i;
    EXPECT_EQ(ys(curve), std::vector<float>({0.0f, 0.25f, 0.7f, 0.5f, 0.75f, 1.0f})) << "heights stay";

    // Outside the points' range a click adds nothing.
    curve.set_points({{0.2, 0.2}, {0.6, 0.6}}, 0);
    curve.handle_mouse_event(click);  // px 0.3: inside
    EXPECT_EQ(curve.pivots().size(), 3u);
    // This one falls at (110 - 20) / 100 = 0.9, beyond the last point at 0.6.
    qel_mouse_event right = mouse(qel_mouse_double_click, 110, 50);
    right.target_rect = click.target_rect;
    curve.handle_mouse_event(right);
    EXPECT_EQ(curve.pivots().size(), 3u);
}

TEST_F(SplineDrawing, TheStripFollowsTheCurveAndIsRecompiledAfterAChange)
{
    qel_splinecontrol curve;
    draw(curve, true);
    const unsigned list = curve.display_list();
    EXPECT_NE(list, 0u);
    // Pixel (60, 60) is the curve point (0.4, 0.4), between inner points where the default curve
    // is exactly the diagonal. Pixel (70, 40) is (0.5, 0.2), well below it.
    EXPECT_TRUE(yellow_near(60, 60)) << "the identity is the diagonal";
    EXPECT_FALSE(yellow_near(70, 40));
    EXPECT_EQ(gl->pixel(70, 40)[0], 64) << "the background in the colour set before";
    EXPECT_EQ(gl->pixel(10, 10)[0], 0) << "nothing outside the box";

    // set_points returns the display list, and an unchanged number shows that the list is reused
    // and not replaced by a new one at each change.
    EXPECT_EQ(curve.set_points({{0, 0.9}, {1, 0.9}}, 0), list) << "the same list is compiled anew";
    draw(curve, false);
    // Height 0.9 lies at 20 + 90 = 110 pixels, while (70, 70) is the middle of the old diagonal.
    EXPECT_TRUE(yellow_near(70, 110)) << "the new flat curve";
    EXPECT_FALSE(yellow_near(70, 70)) << "not the old diagonal";

    // Drawn again without a change: the list is called, not rebuilt.
    draw(curve, false);
    EXPECT_TRUE(yellow_near(30, 110));

    // Fewer than two points: only the background.
    curve.set_points({{0.5, 0.5}}, 0);
    draw(curve, true);
    // Pixel (70, 70) is exactly where the single point (0.5, 0.5) lies, so not even a dot is drawn
    // for it.
    EXPECT_FALSE(yellow_near(70, 70));
    EXPECT_EQ(gl->pixel(70, 70)[0], 64);
}
