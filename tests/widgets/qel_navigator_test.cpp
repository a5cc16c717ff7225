// The navigator's zoom and pan numbers, its buttons and history, and the
// zoom/pan control's per-frame steps and percentage field, without GL.
#include "qel_test_mouse.h"
#include "qel_widget_fixture.h"
#include "widgets/qel_navigator.h"
#include "widgets/qel_undo_history.h"
#include "widgets/qel_zoompanctrl.h"

#include <gtest/gtest.h>

namespace {
// A navigator with a unit box drawn over 100 x 100 pixels at (100, 100).
class test_navigator : public qel_navigator {
public:
    // One pixel is 0.01 of the box, so a pointer at (110, 135) stands for (0.1, 0.35).
    test_navigator() { screen_rect = qel_rect(100, 100, 200, 200); }
};

// Sends a whole gesture: one drag step, then a release at the same point. The release is what adds
// the view to the navigator's history.
void band(qel_navigator& n, int x1, int y1, int x2, int y2)
{
    n.handle_mouse_event(mouse(qel_mouse_press, x1, y1));
    n.handle_mouse_event(mouse(qel_mouse_drag, x2, y2));
    n.handle_mouse_event(mouse(qel_mouse_release, x2, y2));
}

// Poses as a child button: the first value is the sender's number, the last the event kind, where
// 1 is a release.
void button(qel_navigator& n, int sender)
{
    n.on_child_changed({static_cast<float>(sender), 0.0f, 0.0f, 1.0f});
}

class Navigator : public ::testing::Test {
protected:
    // The undo history is static, so entries left by one test would otherwise reach the next.
    void SetUp() override { qel_undo_history::clear(); }
    void TearDown() override { qel_undo_history::clear(); }
    // Outlives the navigators, which are locals of the test bodies.
    registry_fixture registry;
};
}

TEST_F(Navigator, RubberBandZoomsAndPans)
{
    test_navigator n;
    // The band spans 0.1 to 0.6 across and 0.1 to 0.35 up. The zoom comes from the width, 1 / 0.5
    // = 2; the height alone would give 4.
    band(n, 110, 110, 160, 135);
    EXPECT_NEAR(n.get_zoom(), 2.0, 1e-5);
    EXPECT_NEAR(n.get_pan_x(), -0.1875, 1e-5);
    EXPECT_NEAR(n.get_pan_y(), -0.03125, 1e-5);
    EXPECT_NEAR(n.get_pixel_rect().x2, 160.0f, 1e-3);
    EXPECT_EQ(n.history_size(), 2u) << "the reset and the release";
}

TEST_F(Navigator, BandsDraggedBackwardsStandForTheSameRegion)
{
    test_navigator n;
    band(n, 160, 135, 110, 110);  // upper right to lower left
    EXPECT_NEAR(n.get_zoom(), 2.0, 1e-5);
    EXPECT_NEAR(n.get_pan_x(), -0.1875, 1e-5);
    EXPECT_LT(n.get_requested_rect().x1, n.get_requested_rect().x2);
    // The rubber band itself keeps the order it was dragged in.
    EXPECT_FLOAT_EQ(n.get_drag_pixels().x1, 160.0f);
}

TEST_F(Navigator, ZoomLimitsAndPanningInsideTheShownRectangle)
{
    test_navigator n;
    // A click without movement: a one-pixel band, zoom as far as allowed.
    n.handle_mouse_event(mouse(qel_mouse_press, 150, 150));
    n.handle_mouse_event(mouse(qel_mouse_release, 150, 150));
    EXPECT_NEAR(n.get_zoom(), 100.0, 1e-3);

    test_navigator m;
    // Shows 0.2 to 0.7 on both axes, so the press at (140, 140), which is (0.4, 0.4), falls inside
    // and pans instead of starting a new band.
    band(m, 120, 120, 170, 170);
    // A press inside the shown rectangle pans it with the mouse.
    m.handle_mouse_event(mouse(qel_mouse_press, 140, 140));
    // Ten pixels right and ten down move the view by (0.1, -0.1): x1 goes from 0.2 to 0.3 and y2
    // from 0.7 to 0.6.
    m.handle_mouse_event(mouse(qel_mouse_drag, 150, 130));
    EXPECT_NEAR(m.get_requested_rect().x1, 0.3f, 1e-5);
    EXPECT_NEAR(m.get_requested_rect().y2, 0.6f, 1e-5);
    EXPECT_NEAR(m.get_zoom(), 2.0, 1e-5);
    m.handle_mouse_event(mouse(qel_mouse_release, 150, 130));
    EXPECT_NEAR(m.get_requested_rect().x1, 0.3f, 1e-5) << "a pan's release keeps the panned view";
    // The reset, the band's release and the pan's release.
    EXPECT_EQ(m.history_size(), 3u);

    m.handle_mouse_event(mouse(qel_mouse_double_click, 150, 130));
    EXPECT_DOUBLE_EQ(m.get_zoom(), 1.0);
    EXPECT_DOUBLE_EQ(m.get_pan_x(), 0.0);
    EXPECT_FLOAT_EQ(m.get_pixel_rect().x2, 0.0f);
}

TEST_F(Navigator, ButtonsStepZoomAndPan)
{
    test_navigator n;
    // Zooming in takes 0.1 off each side: 0.1 to 0.9 is 0.8 wide, and 1 / 0.8 = 1.25.
    button(n, 2);
    EXPECT_NEAR(n.get_requested_rect().x1, 0.1f, 1e-6);
    EXPECT_NEAR(n.get_requested_rect().y2, 0.9f, 1e-6);
    EXPECT_NEAR(n.get_zoom(), 1.25, 1e-5);

    test_navigator o;
    // Zooming out adds 0.1 to each side. The requested rectangle keeps its -0.1, while the shown
    // view stays within the unit box and the zoom does not fall below 1.
    button(o, 3);
    EXPECT_NEAR(o.get_requested_rect().x1, -0.1f, 1e-6);
    EXPECT_DOUBLE_EQ(o.get_zoom(), 1.0);
    EXPECT_TRUE(o.get_view_rect().equals(qel_rect(0, 0, 1, 1)));

    const struct {
        int sender;
        float dx, dy;
    } arrows[] = {{4, 0.1f, 0}, {5, -0.1f, 0}, {6, 0, -0.1f}, {7, 0, 0.1f}};
    // Each arrow gets a fresh navigator, so the 0.1 steps do not add up.
    for (const auto& a : arrows) {
        test_navigator p;
        button(p, a.sender);
        EXPECT_NEAR(p.get_requested_rect().x1, a.dx, 1e-6) << a.sender;
        EXPECT_NEAR(p.get_requested_rect().y2, 1.0f + a.dy, 1e-6) << a.sender;
    }
    test_navigator q;
    // The same button as the zoom in above, but with kind 0, a press.
    q.on_child_changed({2.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_DOUBLE_EQ(q.get_zoom(), 1.0) << "only releases act";
    EXPECT_EQ(q.history_size(), 1u) << "button steps are not recorded";
}

TEST_F(Navigator, OlderAndNewerStepTheOwnHistoryOnly)
{
    test_navigator n;
    button(n, 0);
    EXPECT_DOUBLE_EQ(n.get_zoom(), 1.0) << "one entry: re-applied";
    band(n, 110, 110, 160, 135);
    // Steps back from the band's view to the reset entry; sender 1 then steps forward again.
    button(n, 0);
    EXPECT_DOUBLE_EQ(n.get_zoom(), 1.0);
    button(n, 1);
    EXPECT_NEAR(n.get_zoom(), 2.0, 1e-5);
    button(n, 1);
    EXPECT_NEAR(n.get_zoom(), 2.0, 1e-5) << "newest re-applied";
    qel_undo_history::undo();
    EXPECT_NEAR(n.get_zoom(), 2.0, 1e-5) << "the menu's Undo changes nothing";
}

// --- Zoom/pan control ----------------------------------------------------------

namespace {
class test_zoompan : public qel_zoompanctrl {
public:
    test_zoompan() { screen_rect = qel_rect(0, 0, 20, 40); }
};
}

TEST_F(Navigator, ZoomPanKnobStepsEveryFrame)
{
    test_zoompan z;
    EXPECT_EQ(z.get_type(), 44);
    // The press point is the reference for the steps that follow.
    z.handle_mouse_event(mouse(qel_mouse_press, 10, 10));  // lower half: zoom
    std::vector<int> up;
    for (int i = 0; i < 4; ++i) {
        // The pointer is held still 10 pixels above the press, yet each call zooms further: the
        // offset sets a speed, not a position.
        z.step(10, 20);
        up.push_back(z.get_percent_field().get_int());
    }
    EXPECT_EQ(up, std::vector<int>({104, 109, 114, 119}));
    // The zoom matches the whole percentage shown, 119, with no fraction left over.
    EXPECT_NEAR(z.get_zoom(), 1.19, 1e-9);

    // Back to 100 percent, so the next press starts from a known zoom.
    z.handle_mouse_event(mouse(qel_mouse_double_click, 10, 10));
    z.handle_mouse_event(mouse(qel_mouse_press, 10, 10));
    z.step(10, 12);
    EXPECT_EQ(z.get_percent_field().get_int(), 100) << "within 3 pixels nothing changes";
    std::vector<int> down;
    for (int i = 0; i < 3; ++i) {
        // Ten pixels below the same press, which is still held: the zoom now falls at each step.
        z.step(10, 0);
        down.push_back(z.get_percent_field().get_int());
    }
    EXPECT_EQ(down, std::vector<int>({94, 89, 84}));

    // A double click on the pan half resets the zoom too: it was 0.84 and is expected to be 1
    // below.
    z.handle_mouse_event(mouse(qel_mouse_double_click, 10, 30));
    z.handle_mouse_event(mouse(qel_mouse_press, 10, 30));  // upper half: pan
    // Twenty pixels to the right pan by 0.2 a step, 0.4 after two. The pointer has not moved
    // vertically, so the y pan stays exactly 0.
    z.step(30, 30);
    z.step(30, 30);
    EXPECT_NEAR(z.get_pan_x(), 0.4, 1e-9);
    EXPECT_DOUBLE_EQ(z.get_pan_y(), 0.0);
    EXPECT_DOUBLE_EQ(z.get_zoom(), 1.0);
}

TEST_F(Navigator, ZoomPanFieldLimits)
{
    test_zoompan z;
    // Setting the field drives the zoom without any mouse event. Values are held between 50 and
    // 1000 percent: 1500 becomes 1000, and 10 gives a zoom of 0.5.
    z.get_percent_field().set_int(1500);
    EXPECT_EQ(z.get_percent_field().get_int(), 1000);
    EXPECT_DOUBLE_EQ(z.get_zoom(), 10.0);
    z.get_percent_field().set_int(10);
    EXPECT_DOUBLE_EQ(z.get_zoom(), 0.5);
}
