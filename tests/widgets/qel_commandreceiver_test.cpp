// Command receivers (plain and delayed) and the rubber band of the
// draggable area, without GL.
#include "core/qel_globals.h"
#include "qel_test_mouse.h"
#include "qel_widget_fixture.h"
#include "widgets/qel_commandreceiver.h"
#include "widgets/qel_commandreceiver_delayed.h"
#include "widgets/qel_draggeablearea.h"
#include "widgets/qel_widget_globals.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace {
// Steps a simulated millisecond clock by hand to check when command receivers report to their
// owner. The plain receiver reports an OSC value at once; the delayed one keeps a pending value
// and hands it on from update() once the clock has passed its delay. The clock is a global, so
// each test leaves it at 0. The last test is separate and follows a drag rectangle through press,
// drag and release.
class CommandReceivers : public ::testing::Test {
protected:
    void TearDown() override { qel_clock_ms = 0; }
    // One frame of the widget pass at program clock t.
    static void frame(qel_widget& w, int t)
    {
        // The clock has to be set before update(), which compares it with the time of the last
        // value.
        qel_clock_ms = t;
        w.update();
    }
    registry_fixture registry;
    test_widget owner;
};

// The type letter tells the receiver which field of the argument to read, so both must be filled
// in together.
qel_osc_argument float_arg(float f)
{
    qel_osc_argument a;
    a.type = 'f';
    a.f = f;
    return a;
}

qel_osc_argument string_arg(const char* s)
{
    qel_osc_argument a;
    a.type = 's';
    a.s = s;
    return a;
}
}

TEST_F(CommandReceivers, DelayedHandsOnOnlyTheLastValueOfABurstAfterTheDelay)
{
    qel_commandreceiver_delayed r(500);
    r.set_receiver(qel_ptr<qel_widget>(&owner), 3);
    // Without a place in the update set the receiver would get no update() from the widget pass,
    // and a waiting value would never be handed on.
    EXPECT_TRUE(g_widgetreg->in_update_set(&r));

    qel_clock_ms = 0;
    r.set_value(0.2f);
    frame(r, 300);
    // The second value restarts the wait: it comes at 300, so the hand-on is due after 300 + 500 =
    // 800, and the first value is dropped.
    r.set_value(0.8f);
    EXPECT_FLOAT_EQ(r.get_value(), 0.0f) << "the value waits";
    frame(r, 500);
    frame(r, 800);  // exactly the delay after the last value: not yet
    EXPECT_TRUE(owner.changes.empty());
    frame(r, 801);
    ASSERT_EQ(owner.changes.size(), 1u);
    EXPECT_FLOAT_EQ(owner.changes[0].sender_id, 3.0f);
    EXPECT_FLOAT_EQ(owner.changes[0].value, 0.8f);
    EXPECT_FLOAT_EQ(owner.changes[0].kind, 4.0f);
    EXPECT_FLOAT_EQ(r.get_value(), 0.8f);
    // The hand-on disarms the receiver, so a much later frame finds nothing to report.
    frame(r, 2000);
    EXPECT_EQ(owner.changes.size(), 1u) << "one hand-on per burst";
}

TEST_F(CommandReceivers, DelayedReportsTheRawValueAndKeepsTheClampedOne)
{
    qel_commandreceiver_delayed r(100);
    r.set_receiver(qel_ptr<qel_widget>(&owner), 0);
    qel_clock_ms = 0;
    // 2.0 lies above the receiver's range: the owner gets it as sent, while get_value() stops at
    // 1.0.
    EXPECT_TRUE(r.handle_osc_message({float_arg(2.0f)}, ""));
    frame(r, 101);
    ASSERT_EQ(owner.changes.size(), 1u);
    EXPECT_FLOAT_EQ(owner.changes[0].value, 2.0f);
    EXPECT_FLOAT_EQ(r.get_value(), 1.0f);
}

TEST_F(CommandReceivers, DelayedOscArguments)
{
    qel_commandreceiver_delayed r(100);
    // A message with no argument acts as a trigger and leaves 1.0 waiting.
    EXPECT_TRUE(r.handle_osc_message({}, ""));
    EXPECT_TRUE(r.is_armed());
    EXPECT_FLOAT_EQ(r.get_pending(), 1.0f);

    qel_commandreceiver_delayed s(100);
    EXPECT_FALSE(s.handle_osc_message({string_arg("go")}, ""));
    EXPECT_FALSE(s.is_armed());
    qel_osc_argument i;
    i.type = 'i';
    i.i = 0;
    // With a text the first argument is skipped.
    EXPECT_TRUE(s.handle_osc_message({string_arg("go"), i}, "go"));
    // 0 also differs from the 1.0 of an empty message, which shows that the integer was read and
    // converted.
    EXPECT_FLOAT_EQ(s.get_pending(), 0.0f);
}

TEST_F(CommandReceivers, NonFiniteValuesAreRefusedByBothReceivers)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const float bad : {nan, inf, -inf}) {
        qel_commandreceiver_delayed delayed(100);
        delayed.set_receiver(qel_ptr<qel_widget>(&owner), 1);
        qel_commandreceiver plain;
        plain.set_receiver(qel_ptr<qel_widget>(&owner), 2);
        // The owner is shared by all three rounds, while the receivers are built anew in each.
        owner.changes.clear();
        qel_clock_ms = 0;

        EXPECT_FALSE(plain.handle_osc_message({float_arg(bad)}, "")) << bad;
        EXPECT_FALSE(delayed.handle_osc_message({float_arg(bad)}, "")) << bad;
        EXPECT_FALSE(delayed.is_armed()) << bad;
        // At 1000 the delay of 100 is long past, so a value wrongly taken would be reported here.
        frame(delayed, 1000);
        EXPECT_TRUE(owner.changes.empty()) << bad;

        // A value already waiting is neither replaced nor lost.
        qel_clock_ms = 1000;
        EXPECT_TRUE(delayed.handle_osc_message({float_arg(0.5f)}, ""));
        EXPECT_FALSE(delayed.handle_osc_message({string_arg("x"), float_arg(bad)}, "x")) << bad;
        // The good value came at 1000, so 1101 is the first millisecond past its delay.
        frame(delayed, 1101);
        ASSERT_EQ(owner.changes.size(), 1u) << bad;
        EXPECT_FLOAT_EQ(owner.changes[0].value, 0.5f);
        EXPECT_TRUE(std::isfinite(delayed.get_value()));
    }
}

TEST_F(CommandReceivers, PlainReceiverReportsOscValuesAtOnceOnly)
{
    qel_commandreceiver r;
    r.set_receiver(qel_ptr<qel_widget>(&owner), 5);
    EXPECT_EQ(r.get_type(), 38);
    EXPECT_TRUE(r.handle_osc_message({float_arg(0.25f)}, ""));
    ASSERT_EQ(owner.changes.size(), 1u);
    EXPECT_FLOAT_EQ(owner.changes[0].value, 0.25f);
    EXPECT_FLOAT_EQ(owner.changes[0].kind, 4.0f);
    // The message is accepted but sends nothing, unlike the delayed receiver, which takes it as
    // 1.0.
    EXPECT_TRUE(r.handle_osc_message({}, ""));
    r.set_value(0.5f);
    EXPECT_EQ(owner.changes.size(), 1u) << "no argument and program code report nothing";
    EXPECT_FLOAT_EQ(r.get_value(), 0.5f);
}

namespace {
class band : public qel_draggeablearea {
public:
    int get_type() override { return 39; }
    // Sets the screen rectangle directly, since no drawing takes place here to record one.
    void place(const qel_rect& r) { screen_rect = r; }
};

}

TEST_F(CommandReceivers, RubberBandInPixelsFractionsAndUnits)
{
    band b;
    // 4 x 2 units over 200 x 100 pixels makes 50 pixels per unit both ways.
    b.set_bbox(0, 0, 4, 2);
    b.place(qel_rect(100, 100, 300, 200));

    b.handle_mouse_event(mouse(qel_mouse_press, 150, 150));
    EXPECT_TRUE(b.is_dragging());
    EXPECT_FLOAT_EQ(b.get_drag_pixels().x2, 151.0f) << "a press makes a one-pixel band";
    EXPECT_FLOAT_EQ(b.get_drag_pixels().y2, 151.0f);

    // Up and left: the end lies before the start, nothing is sorted.
    b.handle_mouse_event(mouse(qel_mouse_drag, 120, 190));
    EXPECT_FLOAT_EQ(b.get_drag_fraction().x1, 0.25f);
    EXPECT_FLOAT_EQ(b.get_drag_fraction().y1, 0.5f);
    EXPECT_FLOAT_EQ(b.get_drag_fraction().x2, 0.1f);
    EXPECT_FLOAT_EQ(b.get_drag_fraction().y2, 0.9f);
    EXPECT_FLOAT_EQ(b.get_drag_local().x1, 1.0f);
    EXPECT_FLOAT_EQ(b.get_drag_local().x2, 0.4f);
    EXPECT_FLOAT_EQ(b.get_drag_local().y2, 1.8f);

    // The release point lies outside the area and is ignored; only the drag state ends.
    b.handle_mouse_event(mouse(qel_mouse_release, 10, 10));
    EXPECT_FALSE(b.is_dragging());
    EXPECT_FLOAT_EQ(b.get_drag_pixels().x2, 120.0f) << "the release keeps the last rectangle";
    b.handle_mouse_event(mouse(qel_mouse_hover, 10, 10));
    EXPECT_FLOAT_EQ(b.get_drag_pixels().x2, 120.0f);
}
