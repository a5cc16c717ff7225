// The widget pass on a real GL context: drawing order and depth, pick boxes
// and widgets that end around them, failing widgets, deferred deletion and
// the frame-rate line.
#include "core/qel_gl.h"
#include "core/qel_configstore.h"
#include "qel_widget_fixture.h"
#include "support/qel_test_interface_gl.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_pick.h"
#include "widgets/qel_widget_globals.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace {
// A 340 x 200 canvas: 20 pixels per unit, 10 units high.
class WidgetPass : public qel_interface_gl_test {
protected:
    void SetUp() override
    {
        qel_interface_gl_test::SetUp();
        qel_reset_frame_times();
    }
    void TearDown() override
    {
        delete g_gltext;
        g_gltext = nullptr;
        qel_interface_gl_test::TearDown();
        qel_reset_frame_times();
    }
    static test_widget* top(float x1, float y1, float x2, float y2, float grey)
    {
        auto* w = new test_widget(23);
        w->set_bbox(x1, y1, x2, y2);
        w->on_draw = [grey] { glColor4f(grey, grey, grey, 1); };
        w->make_top_level();
        return w;
    }
    registry_fixture fixture;
};
}

TEST_F(WidgetPass, DrawsTopLevelWidgetsInOrderEachNearerAndRecordsPickBoxes)
{
    test_widget* back = top(0, 0, 10, 10, 0.25f);
    test_widget* front = top(5, 2, 15, 8, 0.75f);
    frame();
    // The later widget covers the earlier one where they overlap.
    EXPECT_NEAR(gl->pixel(150, 100)[0], 191, 2);
    EXPECT_NEAR(gl->pixel(50, 100)[0], 64, 2);

    ASSERT_EQ(qel_pick_boxes.size(), 2u);
    const qel_rect r = front->get_screen_rect();
    EXPECT_NEAR(r.x1, 100, 0.01);
    EXPECT_NEAR(r.y1, 40, 0.01);
    EXPECT_NEAR(r.x2, 300, 0.01);
    EXPECT_NEAR(r.y2, 160, 0.01);
    EXPECT_EQ(qel_pick_widgets(150, 100), (std::vector<int>{front->get_id(), back->get_id()}));

    // The pass leaves the model-view where it found it.
    double m[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    EXPECT_NEAR(m[14], 0.0, 1e-4);
}

TEST_F(WidgetPass, AFailingWidgetIsReportedAndTheOthersAreStillDrawnAndUpdated)
{
    test_widget* broken = top(0, 0, 5, 5, 0.5f);
    test_widget* fine = top(6, 0, 10, 5, 1.0f);
    broken->on_draw = [] {
        glPushAttrib(GL_ALL_ATTRIB_BITS);  // left pushed: the pass rebalances
        throw std::runtime_error("bad draw");
    };
    broken->on_update = [] { throw std::runtime_error("bad update"); };
    fine->on_update = [] { throw "Null pointer"; };  // the widget system's own: ignored
    test_widget updated;
    g_widgetreg->add_to_update_set(qel_ptr<qel_widget>(broken));
    g_widgetreg->add_to_update_set(qel_ptr<qel_widget>(fine));
    g_widgetreg->add_to_update_set(qel_ptr<qel_widget>(&updated));

    GLint depth_before = 0, depth_after = 0;
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth_before);
    frame();
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth_after);
    EXPECT_EQ(fine->draws, 1);
    EXPECT_EQ(updated.updates, 1);
    EXPECT_EQ(gl->pixel(160, 50)[0], 255);
    EXPECT_LE(depth_after, depth_before + 1);  // at most the widget's own leftover push

    qel_configref config;
    EXPECT_EQ(config->get_int("/stability/", "allerrcount", 0), 2);
}

TEST_F(WidgetPass, DeferredDeletionsRunFirstLastInFirstOut)
{
    std::vector<int> deleted;
    struct noted : test_widget {
        noted(std::vector<int>& log, int n) : log_(log), n_(n) {}
        ~noted() override { log_.push_back(n_); }
        std::vector<int>& log_;
        int n_;
    };
    auto* a = new noted(deleted, 1);
    auto* b = new noted(deleted, 2);
    test_widget watcher;
    g_widgetreg->add_to_update_set(qel_ptr<qel_widget>(&watcher));
    watcher.on_update = [&] { EXPECT_EQ(deleted.size(), 2u) << "deleted before any update"; };
    g_widgetreg->delete_later(qel_ptr<qel_widget>(a));
    g_widgetreg->delete_later(qel_ptr<qel_widget>(b));
    frame();
    EXPECT_EQ(deleted, (std::vector<int>{2, 1}));
}

TEST_F(WidgetPass, FrameRateLineAppearsFromTheFiftiethPass)
{
    g_gltext = new qel_gltext();
    // Without a main canvas the mouse reads as (0, 0): at the left edge.
    auto lit_corner = [&] {
        int lit = 0;
        auto px = gl->read_pixels(0, 0, 90, 20);
        for (size_t i = 0; i < px.size(); i += 4)
            lit += px[i] > 200;
        return lit;
    };
    for (int i = 0; i < 49; ++i) {
        qel_clock_ms = i * 40;
        frame();
    }
    EXPECT_EQ(lit_corner(), 0);
    qel_clock_ms = 49 * 40;
    frame();
    EXPECT_GT(lit_corner(), 30);
    qel_clock_ms = 0;
}

TEST_F(WidgetPass, TouchesExpireAfterFourSecondsOffTheMouse)
{
    struct touchy : test_widget {
        void untouch() override { ++untouched; }
        int untouched = 0;
    } w;
    qel_clock_ms = 1000;
    w.touch();
    g_widgetreg->expire_touches(4999);
    EXPECT_EQ(w.untouched, 0);
    // No main canvas: the mouse is at (0, y = view height) from the bottom,
    // which lies outside this widget's (empty) screen rectangle.
    w.set_bbox(5, 5, 6, 6);
    g_widgetreg->expire_touches(5001);
    EXPECT_EQ(w.untouched, 1);
    EXPECT_FALSE(g_widgetreg->is_touch_recorded(&w));
    qel_clock_ms = 0;
}

TEST_F(WidgetPass, PickBoxesAreClippedToTheScissorBoxButScreenRectsAreNot)
{
    test_widget w;
    w.set_bbox(2, 2, 8, 6);  // pixels 40..160 x 40..120
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 17.0, 0.0, 10.0, -100.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    qel_save_gl_view();
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 100, 200);  // a panel clipping at x = 100
    qel_pick_recording = true;
    w.draw();
    qel_pick_recording = false;
    glDisable(GL_SCISSOR_TEST);
    ASSERT_EQ(qel_pick_boxes.size(), 1u);
    EXPECT_NEAR(qel_pick_boxes[0].x2, 100, 0.01);
    EXPECT_NEAR(w.get_screen_rect().x2, 160, 0.01);
    EXPECT_EQ(qel_pick_widgets(130, 80), std::vector<int>{});
    EXPECT_EQ(qel_pick_widgets(60, 80), std::vector<int>{w.get_id()});
}

TEST_F(WidgetPass, AWidgetScrolledWhollyOutOfItsClipCannotBeClickedAnywhere)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 17.0, 0.0, 10.0, -100.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    qel_save_gl_view();
    test_widget outside, inside;
    outside.set_bbox(12, 2, 14, 4);  // pixels 240..280, right of the clip
    inside.set_bbox(1, 1, 2, 2);
    glEnable(GL_SCISSOR_TEST);
    glScissor(100, 0, 100, 200);  // a panel from x = 100 to 200
    qel_pick_recording = true;
    outside.draw();
    inside.draw();
    glScissor(0, 0, 100, 200);  // and a clip it pokes out of on the left
    inside.draw();
    qel_pick_recording = false;
    glDisable(GL_SCISSOR_TEST);

    for (const auto& b : qel_pick_boxes)
        EXPECT_NE(b.widget_id, outside.get_id()) << "a box at " << b.x1 << ", " << b.y1;
    EXPECT_NEAR(outside.get_screen_rect().x1, 240, 0.01) << "its screen rectangle is still kept";
    for (const auto& p : {std::make_pair(0, 0), std::make_pair(260, 60), std::make_pair(150, 100)})
        EXPECT_EQ(qel_pick_widgets(p.first, p.second), std::vector<int>{}) << p.first << ", " << p.second;
    EXPECT_EQ(qel_pick_widgets(30, 30), std::vector<int>{inside.get_id()});

    // The mouse router finds nothing at the canvas corner either.
    g_widgetreg->grabbed = nullptr;
    qel_route_mouse_event(0, qel_mouse_press, 0, qel_view_height);
    EXPECT_TRUE(outside.kinds.empty());
}

// A widget that ends while the frame is drawn (a track building a layer for
// its pool makes and drops a list's row buttons) or after it takes only its
// own box: every other widget of that frame stays clickable until the next
// pass, and a widget that takes over the freed id is hit nowhere before it
// is drawn.
TEST_F(WidgetPass, AWidgetEndingDuringOrAfterThePassTakesOnlyItsOwnBox)
{
    test_widget* button = top(0, 0, 5, 5, 0.5f);  // pixels 0..100 across, 0..100 up
    test_widget* builder = top(6, 0, 10, 5, 0.5f);
    builder->on_draw = [] { test_widget passing; };
    test_widget* gone = top(11, 0, 15, 5, 0.5f);
    frame();
    const int gone_id = gone->get_id();
    delete gone;
    test_widget reused;
    ASSERT_EQ(reused.get_id(), gone_id);

    // y from the top, as the canvas hands it over.
    auto click = [](int x, int y) {
        qel_route_mouse_event(0, qel_mouse_press, x, 200 - y);
        qel_route_mouse_event(0, qel_mouse_release, x, 200 - y);
    };
    click(50, 50);
    EXPECT_EQ(button->kinds, (std::vector<int>{qel_mouse_press, qel_mouse_release}));
    click(160, 50);
    EXPECT_EQ(builder->kinds.back(), qel_mouse_release);
    const size_t heard = reused.kinds.size();
    click(260, 50);
    EXPECT_EQ(reused.kinds.size(), heard) << "a click where the ended widget was drawn reaches nobody";
    EXPECT_EQ(std::count(reused.kinds.begin(), reused.kinds.end(), qel_mouse_press), 0);
    EXPECT_FALSE(g_widgetreg->grabbed);
}

TEST_F(WidgetPass, PixelMappingAndTranslationHelpers)
{
    test_widget w;
    w.set_bbox(0, 0, 4, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    w.translate_y(0.5f, 0.0f);  // half the width, on y
    double m[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    EXPECT_NEAR(m[13], 2.0, 1e-6);
    glLoadIdentity();
    w.translate_x(0.25f, 1.0f);
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    EXPECT_NEAR(m[12], 2.0, 1e-6);

    // The box mapped onto the pixel rectangle at (40, 20) of 80 x 40: its
    // corners land on those pixels (20 pixels per unit here).
    w.map_to_pixel_rect(80, 40, 40, 20);
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    const double g = 20.0;
    EXPECT_NEAR((m[0] * 0 + m[12]) * g, 40, 1e-6);
    EXPECT_NEAR((m[0] * 4 + m[12]) * g, 120, 1e-6);
    EXPECT_NEAR((m[5] * 1 + m[13]) * g, 60, 1e-6);

    glLoadIdentity();
    w.scale_to_pixels(40, 10);  // 4 x 1 units scaled to 40 x 10 pixels
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    EXPECT_NEAR(m[0] * 4 * g, 40, 1e-6);
    EXPECT_NEAR(m[5] * 1 * g, 10, 1e-6);
    w.translate_pixels(10, 0);  // 10 pixels in the scaled space
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    EXPECT_NEAR(m[12] * g, 10, 1e-6);
}
