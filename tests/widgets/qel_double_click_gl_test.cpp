// Double clicks on the controls that take them, through whole widget passes
// and the router, as the canvas hands the toolkit's events on: a press and a
// release, a frame drawn, then the double click (the toolkit's second press)
// and no release. The double click is one gesture: nothing of the first
// click shows in the frame between, a cancelled dialog leaves the control
// as it was, and one undo brings back what it held before the first press.
// A click no double click follows still acts, once the double-click time
// has passed, and a drag acts at once.
#include "qel_widget_fixture.h"
#include "support/qel_test_interface_gl.h"
#include "widgets/qel_colorpicker.h"
#include "widgets/qel_intcontrol.h"
#include "widgets/qel_pick.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_undo_history.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <thread>

namespace {
// A 340 x 200 canvas, 20 pixels per unit: the colour picker at the origin
// (its wheel centred at 2.5, 2.5 units), a fader across (1, 8)-(11, 9), a
// number field at (13.5, 6)-(16, 7).
class DoubleClick : public qel_interface_gl_test {
protected:
    void SetUp() override
    {
        qel_interface_gl_test::SetUp();
        if (IsSkipped())
            return;
        qel_undo_history::clear();
        // Long enough that no frame of the test outlasts it.
        qel_set_double_click_limits(600000, 5);
        picker = new qel_colorpicker;
        picker->make_top_level();
        fader = new qel_slider;
        fader->set_bbox(1.0f, 8.0f, 11.0f, 9.0f);  // laid out: follows every press
        fader->make_top_level();
        number = new qel_intcontrol(false);
        number->show_buttons = false;
        number->set_bbox(13.5f, 6.0f, 16.0f, 7.0f);
        number->make_top_level();
    }
    void TearDown() override
    {
        qel_set_double_click_limits(0, 5);
        qel_colorpicker::ask_colour = saved_ask_colour;
        qel_intcontrol::ask_settings = saved_ask_settings;
        delete number;
        delete fader;
        delete picker;
        qel_undo_history::clear();
        qel_interface_gl_test::TearDown();
    }

    static int px(float units) { return static_cast<int>(std::lround(units * 20.0f)); }
    // y from the top, as the canvas gives it.
    static void route(int kind, float x, float y) { qel_route_mouse_event(0, kind, px(x), 200 - px(y)); }
    void click_frame_double_click(float x, float y)
    {
        route(qel_mouse_press, x, y);
        route(qel_mouse_release, x, y);
        frame();
        on_frame_between();
        route(qel_mouse_double_click, x, y);
        frame();
    }

    // Where the fader points a press at `value` along its bar.
    static float fader_x(float value) { return 1.0f + 10.0f * value + 0.01f; }

    std::function<void()> on_frame_between = [] {};
    qel_colorpicker* picker = nullptr;
    qel_slider* fader = nullptr;
    qel_intcontrol* number = nullptr;
    registry_fixture fixture;
    const decltype(qel_colorpicker::ask_colour) saved_ask_colour = qel_colorpicker::ask_colour;
    const decltype(qel_intcontrol::ask_settings) saved_ask_settings = qel_intcontrol::ask_settings;
};
}  // namespace

TEST_F(DoubleClick, IsOneGestureOnEveryControlThatTakesOne)
{
    std::optional<qel_rgb8> colour_answer;
    qel_colorpicker::ask_colour = [&](const qel_rgb8&) { return colour_answer; };
    qel_intcontrol_answer number_answer;
    qel_intcontrol::ask_settings = [&](qel_intcontrol&) { return number_answer; };
    const float wheel_red_x = 2.5f, wheel_red_y = 2.5f + 1.9f;

    const struct {
        const char* control;
        std::function<void()> set_up;
        float x, y;  // the clicks, in units
        std::function<float()> read;
        float before, after;  // what it holds before the first press and after the double click
        bool records;         // the double click is an undo step
    } rows[] = {
        {"a fader, which the first click would move to 0.8 (its second value is 0.1)",
         [&] {
             fader->set_value(0.3f);
             fader->set_value2(0.1f);
         },
         fader_x(0.8f), 8.5f, [&] { return fader->qel_widget::get_value(); }, 0.3f, 0.1f, true},
        {"the colour wheel's red, the dialog answering green",
         [&] {
             picker->set_color(0.0f, 0.0f, 1.0f, 1.0f);
             colour_answer = qel_rgb8{0, 255, 0};
         },
         wheel_red_x, wheel_red_y, [&] { return picker->get_color().g; }, 0.0f, 1.0f, true},
        {"the colour wheel's red, the dialog cancelled",
         [&] {
             picker->set_color(0.0f, 0.0f, 1.0f, 1.0f);
             colour_answer.reset();
         },
         wheel_red_x, wheel_red_y, [&] { return picker->get_color().r; }, 0.0f, 0.0f, false},
        {"a number field, the dialog answering 42",
         [&] {
             number->set_int(7);
             number_answer = {true, false, "42"};
         },
         14.0f, 6.5f, [&] { return static_cast<float>(number->get_int()); }, 7.0f, 42.0f, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.control);
        r.set_up();
        frame();
        ASSERT_FLOAT_EQ(r.read(), r.before);
        const size_t depth = qel_undo_history::undo_depth();
        on_frame_between = [&] {
            EXPECT_FLOAT_EQ(r.read(), r.before) << "the first click shows nothing before the second";
        };
        click_frame_double_click(r.x, r.y);
        EXPECT_NEAR(r.read(), r.after, 1e-6) << "what the double click gives";
        EXPECT_EQ(qel_undo_history::undo_depth(), depth + (r.records ? 1 : 0)) << "one gesture, one undo step";
        if (!r.records)
            continue;
        qel_undo_history::undo();
        EXPECT_NEAR(r.read(), r.before, 1e-6) << "one undo: what it held before the first press";
        qel_undo_history::redo();
        EXPECT_NEAR(r.read(), r.after, 1e-6) << "redo: the double click's value";
    }
}

// A click on the fader with no second one acts when the double-click time
// has passed: the next frame after that shows it, as one undo step. A drag
// moves the fader at once.
TEST_F(DoubleClick, ALoneClickActsOnceItCannotBecomeOneAndADragAtOnce)
{
    qel_set_double_click_limits(50, 5);
    fader->set_value(0.3f);
    frame();
    const size_t depth = qel_undo_history::undo_depth();
    route(qel_mouse_press, fader_x(0.8f), 8.5f);
    route(qel_mouse_release, fader_x(0.8f), 8.5f);
    EXPECT_FLOAT_EQ(fader->qel_widget::get_value(), 0.3f) << "it may still become a double click";
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    frame();
    EXPECT_FLOAT_EQ(fader->qel_widget::get_value(), 0.8f) << "the click, once no double click can come";
    ASSERT_EQ(qel_undo_history::undo_depth(), depth + 1);
    qel_undo_history::undo();
    EXPECT_FLOAT_EQ(fader->qel_widget::get_value(), 0.3f);

    qel_set_double_click_limits(600000, 5);
    route(qel_mouse_press, fader_x(0.5f), 8.5f);
    route(qel_mouse_drag, fader_x(0.7f), 8.5f);
    EXPECT_FLOAT_EQ(fader->qel_widget::get_value(), 0.7f) << "a drag moves it before any frame";
    route(qel_mouse_release, fader_x(0.7f), 8.5f);
    qel_undo_history::undo();
    EXPECT_FLOAT_EQ(fader->qel_widget::get_value(), 0.3f) << "the drag is one undo step from where it began";
}
