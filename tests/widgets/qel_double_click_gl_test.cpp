// Double clicks on the controls that take them, through whole widget passes
// and the router, as the canvas hands the toolkit's events on: a press and a
// release, then the double click (the toolkit's second press) and no
// release, with or without a frame drawn between. Every event acts when it
// comes, so the first click shows at once; the double click is still one
// gesture: a cancelled dialog leaves the control as it was before the first
// press, and one undo brings back what it held then.
#include "qel_widget_fixture.h"
#include "support/qel_test_interface_gl.h"
#include "widgets/qel_button.h"
#include "widgets/qel_colorpicker.h"
#include "widgets/qel_intcontrol.h"
#include "widgets/qel_pick.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_undo_history.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
    static void click(float x, float y)
    {
        route(qel_mouse_press, x, y);
        route(qel_mouse_release, x, y);
    }

    // Where the fader points a press at `value` along its bar.
    static float fader_x(float value) { return 1.0f + 10.0f * value + 0.01f; }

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
    // Blue reads 4, green 2; the wheel's colour under the clicks, red with
    // some green, about 1.87.
    const auto colour = [&] {
        const auto c = picker->get_color();
        return c.r + 2.0f * c.g + 4.0f * c.b;
    };

    const struct {
        const char* control;
        std::function<void()> set_up;
        float x, y;  // the clicks, in units
        std::function<float()> read;
        float before;   // before the first press
        float between;  // once the first click has acted (a frame drawn), within 0.1
        float after;    // after the double click
        bool records;   // the double click is an undo step
        // When not -1: the number field is set to this between the clicks by
        // a gesture of its own that the mouse did not make (a step of
        // another control, recorded while the click is open). It keeps it,
        // and its step, through the double click and its undo.
        int number_between = -1;
    } rows[] = {
        {"a fader, which the first click moves to 0.8 (its second value is 0.1)",
         [&] {
             fader->set_value(0.3f);
             fader->set_value2(0.1f);
         },
         fader_x(0.8f), 8.5f, [&] { return fader->qel_widget::get_value(); }, 0.3f, 0.8f, 0.1f, true},
        {"the colour wheel's red, the dialog answering green",
         [&] {
             picker->set_color(0.0f, 0.0f, 1.0f, 1.0f);
             colour_answer = qel_rgb8{0, 255, 0};
         },
         wheel_red_x, wheel_red_y, colour, 4.0f, 1.87f, 2.0f, true},
        {"the colour wheel's red, the dialog cancelled",
         [&] {
             picker->set_color(0.0f, 0.0f, 1.0f, 1.0f);
             colour_answer.reset();
         },
         wheel_red_x, wheel_red_y, colour, 4.0f, 1.87f, 4.0f, false},
        {"a number field, the dialog answering 42",
         [&] {
             number->set_int(7);
             number_answer = {true, false, "42"};
         },
         14.0f, 6.5f, [&] { return static_cast<float>(number->get_int()); }, 7.0f, 7.0f, 42.0f, true},
        {"a fader, the number field set to 9 between its clicks",
         [&] {
             fader->set_value(0.3f);
             fader->set_value2(0.1f);
             number->set_int(7);
         },
         fader_x(0.8f), 8.5f, [&] { return fader->qel_widget::get_value(); }, 0.3f, 0.8f, 0.1f, true, 9},
    };
    for (const bool frame_between : {true, false}) {
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(r.control) + (frame_between ? ", a frame between the clicks" : ", no frame"));
            r.set_up();
            frame();
            ASSERT_NEAR(r.read(), r.before, 1e-6);
            const size_t depth = qel_undo_history::undo_depth();
            click(r.x, r.y);
            if (frame_between) {
                frame();
                EXPECT_NEAR(r.read(), r.between, 0.1) << "the first click acts before the second comes";
            }
            const bool other_step = r.number_between != -1;
            if (other_step) {
                number->remember_initial_state();
                number->set_int(r.number_between);
                number->remember_state();
            }
            route(qel_mouse_double_click, r.x, r.y);
            frame();
            EXPECT_NEAR(r.read(), r.after, 1e-6) << "what the double click gives";
            EXPECT_EQ(qel_undo_history::undo_depth(), depth + (r.records ? 1 : 0) + (other_step ? 1 : 0))
                << "one gesture, one undo step";
            if (other_step) {
                EXPECT_EQ(number->get_int(), r.number_between) << "the other control's step is not the click's";
            }
            EXPECT_EQ(qel_undo_history::redo_depth(), 0u) << "the first click is not left to redo";
            if (!r.records)
                continue;
            qel_undo_history::undo();
            EXPECT_NEAR(r.read(), r.before, 1e-6) << "one undo: what it held before the first press";
            if (other_step) {
                EXPECT_EQ(number->get_int(), r.number_between) << "the other control's step stays below";
            }
            qel_undo_history::redo();
            EXPECT_NEAR(r.read(), r.after, 1e-6) << "redo: the double click's value";
        }
    }
}

// A press on the fader moves it at once, before its release and before any
// frame, as a drag step does; each is one undo step back to where it began.
TEST_F(DoubleClick, AClickActsWhenPressedAsADragDoes)
{
    const struct {
        const char* gesture;
        std::vector<std::pair<int, float>> steps;  // kind, x; the last one is the step it acts at
        float lands;
    } rows[] = {
        {"a click", {{qel_mouse_press, fader_x(0.8f)}}, 0.8f},
        {"a drag", {{qel_mouse_press, fader_x(0.5f)}, {qel_mouse_drag, fader_x(0.7f)}}, 0.7f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.gesture);
        fader->set_value(0.3f);
        frame();
        const size_t depth = qel_undo_history::undo_depth();
        for (const auto& [kind, x] : r.steps)
            route(kind, x, 8.5f);
        EXPECT_NEAR(fader->qel_widget::get_value(), r.lands, 1e-3) << "acts when it comes";
        route(qel_mouse_release, r.steps.back().second, 8.5f);
        frame();
        EXPECT_NEAR(fader->qel_widget::get_value(), r.lands, 1e-3);
        ASSERT_EQ(qel_undo_history::undo_depth(), depth + 1);
        qel_undo_history::undo();
        EXPECT_FLOAT_EQ(fader->qel_widget::get_value(), 0.3f) << "one undo step from where it began";
    }
}

// Only the click right before a double click on the same control is taken
// back: once a press elsewhere, Undo or Redo came between, the click is a
// gesture of its own and a later double click does not reach it.
TEST_F(DoubleClick, AClickThatSomethingFollowedStaysItsOwnUndoStep)
{
    // A control that takes no double click, beside the number field.
    const auto button = std::make_unique<qel_button>();
    button->set_bbox(13.5f, 3.0f, 16.0f, 4.5f);
    button->make_top_level();
    const struct {
        const char* between;
        std::function<void()> act;
    } rows[] = {
        {"a click on the number field", [] { click(14.0f, 6.5f); }},
        {"a press where no control is", [] { click(14.0f, 2.0f); }},
        {"a click on a button, which takes no double click", [] { click(14.5f, 3.5f); }},
        {"Undo and Redo",
         [] {
             qel_undo_history::undo();
             qel_undo_history::redo();
         }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.between);
        fader->set_value(0.3f);
        fader->set_value2(0.1f);
        frame();
        click(fader_x(0.8f), 8.5f);
        frame();
        r.act();
        frame();
        ASSERT_NEAR(fader->qel_widget::get_value(), 0.8f, 1e-3);
        route(qel_mouse_double_click, fader_x(0.8f), 8.5f);
        frame();
        EXPECT_NEAR(fader->qel_widget::get_value(), 0.1f, 1e-6);
        qel_undo_history::undo();
        EXPECT_NEAR(fader->qel_widget::get_value(), 0.8f, 1e-3) << "the double click undoes to the click";
    }
}
