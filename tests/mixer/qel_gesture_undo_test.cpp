// Undo of what the hand did, on every kind of control a performer works:
// each is changed by hand, then another way (a remote value, a scale
// handle, the wheel, its owner), then by hand again; Ctrl+Z brings back what
// the control held when that last gesture began, and touches nothing else.
#include "qel_layer_fixture.h"

#include "widgets/qel_colorpicker.h"
#include "widgets/qel_scrollbar.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_test_mouse.h"
#include "widgets/qel_undo_history.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {
class GestureUndo : public layer_test {
protected:
    void SetUp() override
    {
        layer_test::SetUp();
        qel_undo_history::clear();
    }
    void TearDown() override
    {
        qel_colorpicker::ask_colour = saved_ask_colour;
        qel_undo_history::clear();
        layer_test::TearDown();
    }

    // The events reach the control as the router hands them on: through the
    // registry, which brackets each gesture for undo.
    static void hand(qel_widget& w, const std::vector<qel_mouse_event>& events)
    {
        for (const qel_mouse_event& e : events)
            g_widgetreg->dispatch_mouse_event(qel_ptr<qel_widget>(&w), e);
    }
    // A click at `at` (0..1) along a fader drawn 1000 pixels wide.
    static void click(qel_widget& w, float at)
    {
        const int x = static_cast<int>(at * 1000.0f);
        hand(w, {mouse_on(qel_mouse_press, x, 5, fader_rect), mouse_on(qel_mouse_release, x, 5, fader_rect)});
    }
    // A drag from `from` to `to` along a fader drawn 1000 pixels wide.
    static void drag(qel_widget& w, float from, float to)
    {
        const int a = static_cast<int>(from * 1000.0f), b = static_cast<int>(to * 1000.0f);
        hand(w, {mouse_on(qel_mouse_press, a, 5, fader_rect), mouse_on(qel_mouse_drag, (a + b) / 2, 5, fader_rect),
                 mouse_on(qel_mouse_drag, b, 5, fader_rect), mouse_on(qel_mouse_release, b, 5, fader_rect)});
    }
    static void remote(qel_widget& w, float v)
    {
        qel_osc_argument a;
        a.type = 'f';
        a.f = v;
        w.handle_osc_message({a}, "");
    }

    static inline const qel_rect fader_rect{0.0f, 0.0f, 1000.0f, 10.0f};
    const decltype(qel_colorpicker::ask_colour) saved_ask_colour = qel_colorpicker::ask_colour;
};
}

TEST_F(GestureUndo, UndoBringsBackWhatTheLastGestureFoundWhateverMovedTheControlBefore)
{
    qel_track* track = new_track();
    qel_layer* layer = place(track, 0, new_clip(new_media(64, 64)));
    const float w = layer->get_width();
    // Laid out at its full size, so every press sets it.
    track->fader().set_bbox(0.0f, 0.0f, 1.0f, 4.0f);
    qel_scrollbar bar;
    qel_colorpicker picker;
    std::optional<qel_rgb8> dialog_answer;
    qel_colorpicker::ask_colour = [&](const qel_rgb8&) { return dialog_answer; };
    const auto dialog = [&](int red) {
        dialog_answer = qel_rgb8{red, 0, 0};
        // The canvas routes no release after a double click.
        hand(picker, {mouse(qel_mouse_press, 5, 5), mouse(qel_mouse_release, 5, 5), mouse(qel_mouse_double_click, 5, 5)});
    };
    // A control the performer worked before, which undoing the rows' last
    // gestures must leave alone.
    qel_slider bystander;
    bystander.set_bbox(0.0f, 0.0f, 1.0f, 4.0f);

    const struct {
        const char* control;
        std::function<void()> first_by_hand;
        std::function<void()> another_way;
        std::function<void()> again_by_hand;
        std::function<float()> read;
    } rows[] = {
        {"a layer's Opacity fader", [&] { click(layer->opacity, 0.766f); }, [&] { remote(layer->opacity, 0.4f); },
         [&] { click(layer->opacity, 0.374f); }, [&] { return layer->opacity.qel_widget::get_value(); }},
        {"a track's fader", [&] { drag(track->fader(), 0.2f, 0.766f); }, [&] { remote(*track, 0.4f); },
         [&] { click(track->fader(), 0.374f); }, [&] { return track->fader().qel_widget::get_value(); }},
        {"Scale after a scale handle's drag", [&] { click(layer->scale, 0.766f); },
         [&] {
             // Pressed and dragged; where a drag step puts it is set by
             // hand (no drawn frame gives it a pixel scale here).
             hand(layer->right_handle, {mouse(qel_mouse_press, 300, 200), mouse(qel_mouse_drag, 310, 200)});
             layer->right_handle.transX = 0.8f * w;
             hand(layer->right_handle, {mouse(qel_mouse_release, 310, 200)});
         },
         [&] { click(layer->scale, 0.374f); }, [&] { return layer->scale.qel_widget::get_value(); }},
        {"a scrollbar",
         [&] {
             drag(bar, 0.1f, 0.3f);
             bar.update();  // the drag's step lands at the next update pass
         },
         [&] { bar.wheel(120); },
         [&] {
             drag(bar, 0.5f, 0.8f);
             bar.update();
         },
         [&] { return bar.qel_widget::get_value(); }},
        {"a colour picker's dialog", [&] { dialog(200); }, [&] { picker.set_color(0.4f, 0.5f, 0.6f, 1.0f); },
         [&] { dialog(51); }, [&] { return picker.get_color().r; }},
        {"the + button of a layer's SX field", [&] { click(layer->sx.add_button, 0.5f); },
         [&] { layer->sx.set_int(40); }, [&] { click(layer->sx.add_button, 0.5f); },
         [&] { return static_cast<float>(layer->sx.get_int()); }},
        // (The click before a double click is a gesture of its own.)
        {"a double click on a layer's picture", [&] { hand(*layer, {mouse(qel_mouse_double_click, 5, 5)}); },
         [&] { remote(layer->translation_x, 0.3f); }, [&] { hand(*layer, {mouse(qel_mouse_double_click, 5, 5)}); },
         [&] { return layer->translation_x.qel_widget::get_value(); }},
        {"a layer's Reset button", [&] { click(layer->reset_button, 0.5f); }, [&] { remote(layer->opacity, 0.4f); },
         [&] { click(layer->reset_button, 0.5f); }, [&] { return layer->opacity.qel_widget::get_value(); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.control);
        click(bystander, 0.25f);
        click(bystander, 0.75f);
        r.first_by_hand();
        const float first = r.read();
        r.another_way();
        const float between = r.read();
        ASSERT_NE(between, first) << "the other way changed nothing";
        const size_t depth = qel_undo_history::undo_depth();
        r.again_by_hand();
        EXPECT_EQ(qel_undo_history::undo_depth(), depth + 1) << "one gesture, one undo step";
        const float last = r.read();
        ASSERT_NE(last, between) << "the second gesture changed nothing";

        qel_undo_history::undo();
        EXPECT_NEAR(r.read(), between, 1e-6) << "undo brings back what the last gesture found";
        EXPECT_FLOAT_EQ(bystander.qel_widget::get_value(), 0.75f) << "and touches no other control";
        qel_undo_history::redo();
        EXPECT_NEAR(r.read(), last, 1e-6) << "redo brings back what the gesture left";
    }
}
