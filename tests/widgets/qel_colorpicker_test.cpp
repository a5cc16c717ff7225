// The colour picker without GL: colour and alpha, the channel and brightness
// slider rules, the colour dialog, and the "ColorPicker" form.
#include "qel_widget_fixture.h"
#include "widgets/qel_colorpicker.h"

#include "widgets/qel_test_mouse.h"
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <tinyxml.h>

namespace {
// Drives a picker that is never drawn and checks that its colour, its sliders and its reports to
// the receiver agree. Colours arrive through set_color, the sliders, mouse events, the dialog hook
// or a load, and expect_colour compares the result. The picker keeps an unscaled base colour,
// which the brightness bar multiplies into the colour shown. Each test starts with a new picker
// that reports to owner, while the dialog hook is static and has to be put back afterwards.
class ColourPicker : public ::testing::Test {
protected:
    void SetUp() override
    {
        picker = std::make_unique<qel_colorpicker>();
        // The 9 is the id the picker reports under, so it comes back as sender_id in
        // owner.changes.
        picker->set_receiver(qel_ptr<qel_widget>(&owner), 9);
    }
    void TearDown() override
    {
        picker.reset();
        // The hook outlives the picker, and one test installs a lambda that captures a local by
        // reference, so it must not stay in place for later tests.
        qel_colorpicker::ask_colour = saved_ask;
    }
    // A slider dragged to v, as its drag report reaches the picker.
    void slide(qel_slider& s, int id, float v)
    {
        s.set_value(v);
        // The report carries no position, only zeros between the id and the drag mark, so the
        // picker has to read the value from the slider, which is why the slider is set first.
        picker->on_child_changed({static_cast<float>(id), 0.0f, 0.0f, -1.0f});
    }
    // The colour handed out must have alpha 1 whatever the picker's transparency is; the expected
    // a is compared with get_alpha() instead.
    void expect_colour(float r, float g, float b, float a)
    {
        const qel_color c = picker->get_color();
        EXPECT_NEAR(c.r, r, 1e-6);
        EXPECT_NEAR(c.g, g, 1e-6);
        EXPECT_NEAR(c.b, b, 1e-6);
        EXPECT_FLOAT_EQ(c.a, 1.0f);
        EXPECT_NEAR(picker->get_alpha(), a, 1e-6);
    }

    // Members are destroyed in reverse order, so the registry outlasts the widgets declared below
    // it.
    registry_fixture registry;
    test_widget owner;
    std::unique_ptr<qel_colorpicker> picker;
    decltype(qel_colorpicker::ask_colour) saved_ask = qel_colorpicker::ask_colour;
};
}

TEST_F(ColourPicker, SetColorMovesTheSlidersAndHandsOutOpaqueColour)
{
    EXPECT_EQ(picker->get_type(), 35);
    picker->set_color(0.2f, 0.4f, 0.6f, 0.5f);
    expect_colour(0.2f, 0.4f, 0.6f, 0.5f);
    EXPECT_FLOAT_EQ(picker->alpha_slider.get_value(), 0.5f);
    EXPECT_FLOAT_EQ(picker->green_slider.get_value(), 0.4f);
    ASSERT_FALSE(owner.changes.empty());
    EXPECT_FLOAT_EQ(owner.changes.back().sender_id, 9.0f);
    EXPECT_FLOAT_EQ(owner.changes.back().kind, 0.0f);

    TiXmlElement parent("Parent");
    picker->save_xml(&parent);
    const TiXmlElement* e = parent.FirstChildElement("ColorPicker");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->Attribute("Alpha"), "0.5");
    EXPECT_NE(e->FirstChildElement("Button"), nullptr);
}

TEST_F(ColourPicker, ChannelSlidersSetColourAndBaseAtFullBrightness)
{
    // Moves the bar away from full first, so that the 1.0 found at the end shows it was put back.
    picker->brightness_slider.set_value(0.3f);
    picker->red_slider.set_value(0.1f);
    picker->blue_slider.set_value(0.2f);
    picker->alpha_slider.set_value(0.3f);
    // The green value counts as unscaled: the result is 0.8, not 0.8 x 0.3 = 0.24.
    slide(picker->green_slider, 1, 0.8f);
    expect_colour(0.1f, 0.8f, 0.2f, 0.3f);
    EXPECT_NEAR(picker->get_base_color().g, 0.8f, 1e-6);
    EXPECT_FLOAT_EQ(picker->brightness_slider.get_value(), 1.0f) << "the bar shows the new colour's brightness";
}

TEST_F(ColourPicker, BrightnessScalesTheBaseAndKeepsTheAlphaSlider)
{
    picker->set_color(1.0f, 0.5f, 0.0f, 1.0f);
    // Differs from the alpha given to set_color, so the 0.7 expected below shows that a brightness
    // change leaves the alpha slider's value in force.
    picker->alpha_slider.set_value(0.7f);
    // Each base channel is multiplied by the bar: (1, 0.5, 0) x 0.4 = (0.4, 0.2, 0).
    slide(picker->brightness_slider, 4, 0.4f);
    expect_colour(0.4f, 0.2f, 0.0f, 0.7f);
    EXPECT_FLOAT_EQ(picker->get_base_color().r, 1.0f) << "the base keeps the unscaled colour";
    EXPECT_NEAR(picker->red_slider.get_value(), 0.4f, 1e-6) << "the sliders show the scaled one";

    // A hover changes nothing; a brightness set by a route or undo is taken
    // like a drag.
    picker->on_child_changed({4.0f, 0.0f, 0.0f, -2.0f});
    expect_colour(0.4f, 0.2f, 0.0f, 0.7f);
    // Full brightness brings back 1.0 and 0.5 because the scaling starts from the base; scaling
    // the shown 0.4 by 1.0 would have left it at 0.4.
    picker->brightness_slider.set_value(1.0f);
    expect_colour(1.0f, 0.5f, 0.0f, 0.7f);
}

// However the colour reached the picker, the brightness bar stands at full
// and scales that colour: a click on the bar dims it (not the drawing colour
// the picker was built under, nor an older base), its undo and redo bring
// the colour back and dim it again.
TEST_F(ColourPicker, TheBrightnessScalesTheColourHoweverItCame)
{
    const qel_rect bar(0.0f, 0.0f, 1000.0f, 10.0f);  // the bar as drawn, in pixels
    // The two remember calls bracket press and release, making the click one undo step. The bar is
    // 1000 pixels wide, so x = 500 means 0.5. The slider is looked up at each call because the
    // loop below replaces the picker.
    const auto click_bar = [&](int x) {
        qel_slider& s = picker->brightness_slider;
        s.remember_initial_state();
        s.handle_mouse_event(mouse_on(qel_mouse_press, x, 5, bar));
        s.handle_mouse_event(mouse_on(qel_mouse_release, x, 5, bar));
        s.remember_state();
    };
    const auto channel_click = [](qel_slider& s, int x) {
        s.remember_initial_state();
        s.handle_mouse_event(mouse_on(qel_mouse_press, x, 5, qel_rect(0.0f, 0.0f, 1000.0f, 10.0f)));
        s.handle_mouse_event(mouse_on(qel_mouse_release, x, 5, qel_rect(0.0f, 0.0f, 1000.0f, 10.0f)));
        s.remember_state();
    };
    TiXmlElement stored("ColorPicker");
    stored.SetAttribute("Red", "1");
    stored.SetAttribute("Green", "0.8");
    stored.SetAttribute("Blue", "0.6");
    stored.SetAttribute("Alpha", "1");
    const struct {
        const char* way;
        std::function<void()> arrive;  // brings the colour (1, 0.8, 0.6)
    } ways[] = {
        {"set by its owner", [&] { picker->set_color(1.0f, 0.8f, 0.6f, 1.0f); }},
        {"the colour dialog",
         [&] {
             // The dialog answers in bytes: 255/255 = 1, 204/255 = 0.8 and 153/255 = 0.6.
             qel_colorpicker::ask_colour = [](const qel_rgb8&) { return std::optional<qel_rgb8>({255, 204, 153}); };
             picker->handle_mouse_event(mouse(qel_mouse_double_click, 0, 0));
         }},
        {"a load", [&] { picker->load_xml(&stored, 1); }},
        {"the channel sliders, over a dimmed colour",
         [&] {
             picker->set_color(0.5f, 0.5f, 0.5f, 1.0f);
             picker->brightness_slider.set_value(0.3f);
             // All three channels need a click, since dimming has left the faders at 0.5 x 0.3 =
             // 0.15 and each click takes the other two as they stand.
             channel_click(picker->red_slider, 1000);
             channel_click(picker->green_slider, 800);
             channel_click(picker->blue_slider, 600);
         }},
        {"the undo of a channel slider",
         [&] {
             picker->set_color(1.0f, 0.8f, 0.6f, 1.0f);
             // Takes green from 0.8 to 0.1, so only a working undo can bring the expected colour
             // back.
             channel_click(picker->green_slider, 100);
             picker->green_slider.undo();
         }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        // A new picker for each way keeps the base and the undo history of one way out of the
        // next.
        picker = std::make_unique<qel_colorpicker>();
        picker->set_receiver(qel_ptr<qel_widget>(&owner), 9);
        // A bar moved before the colour came.
        picker->brightness_slider.set_value(0.3f);
        w.arrive();
        expect_colour(1.0f, 0.8f, 0.6f, 1.0f);
        EXPECT_FLOAT_EQ(picker->brightness_slider.get_value(), 1.0f) << "the bar shows the colour at full";

        // Drops the reports of the arrival, so the check below can only be met by the click on the
        // bar.
        owner.changes.clear();
        click_bar(500);
        expect_colour(0.5f, 0.4f, 0.3f, 1.0f);
        EXPECT_NEAR(picker->green_slider.get_value(), 0.4f, 1e-6) << "the channel sliders show the dimmed colour";
        ASSERT_FALSE(owner.changes.empty()) << "the owner hears of the dimmed colour";
        picker->brightness_slider.undo();
        expect_colour(1.0f, 0.8f, 0.6f, 1.0f);
        picker->brightness_slider.redo();
        expect_colour(0.5f, 0.4f, 0.3f, 1.0f);
        // Scales the base again, not the dimmed colour on show: 0.9 x (1, 0.8, 0.6) = (0.9, 0.72,
        // 0.54), where the shown half colour would give 0.45 for red.
        click_bar(900);
        expect_colour(0.9f, 0.72f, 0.54f, 1.0f);
    }
}

TEST_F(ColourPicker, TheColourIsTheOneTheSlidersShowWhateverMovedThem)
{
    // A click on a channel fader, a route or a typed number into one, and
    // the undo of a click: each leaves the colour at what the faders show.
    const auto click = [](qel_slider& s, int x) {
        // The press alone moves the fader; no release is needed for the colour to follow.
        s.handle_mouse_event(mouse_on(qel_mouse_press, x, 5, qel_rect(0.0f, 0.0f, 1000.0f, 10.0f)));
    };
    picker->set_color(0.5f, 0.5f, 0.5f, 1.0f);
    click(picker->red_slider, 900);
    expect_colour(0.9f, 0.5f, 0.5f, 1.0f);
    picker->blue_slider.set_value(0.25f);
    expect_colour(0.9f, 0.5f, 0.25f, 1.0f);
    // Only the green click is bracketed as an undo step, because it is the only one taken back;
    // red and blue must keep their 0.9 and 0.25 through that undo.
    picker->green_slider.remember_initial_state();
    click(picker->green_slider, 100);
    picker->green_slider.remember_state();
    expect_colour(0.9f, 0.1f, 0.25f, 1.0f);
    picker->green_slider.undo();
    EXPECT_FLOAT_EQ(picker->green_slider.get_value(), 0.5f);
    expect_colour(0.9f, 0.5f, 0.25f, 1.0f);
    EXPECT_NEAR(picker->get_base_color().b, 0.25f, 1e-6);
    ASSERT_FALSE(owner.changes.empty());
    EXPECT_FLOAT_EQ(owner.changes.back().kind, 0.0f) << "the picker's receiver hears of the colour";
}

TEST_F(ColourPicker, ColourDialogStartsFromTheColourAndResetsBrightness)
{
    picker->brightness_slider.set_value(0.2f);
    picker->set_color(1.0f, 0.5f, 0.0f, 1.0f);
    qel_rgb8 seen;
    qel_colorpicker::ask_colour = [&seen](const qel_rgb8& start) {
        seen = start;
        return std::optional<qel_rgb8>(qel_rgb8{51, 102, 255});
    };
    qel_mouse_event e;
    e.kind = qel_mouse_double_click;
    picker->handle_mouse_event(e);
    EXPECT_EQ(seen.r, 255);
    // 0.5 x 255 = 127.5 reaches the dialog as 127, so the conversion to bytes cuts and does not
    // round.
    EXPECT_EQ(seen.g, 127);
    EXPECT_EQ(seen.b, 0);
    expect_colour(0.2f, 0.4f, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(picker->brightness_slider.get_value(), 1.0f);
    EXPECT_NEAR(picker->get_base_color().g, 0.4f, 1e-6);

    // An empty answer stands for a cancelled dialog and must leave the colour alone.
    qel_colorpicker::ask_colour = [](const qel_rgb8&) { return std::optional<qel_rgb8>(); };
    picker->handle_mouse_event(e);
    expect_colour(0.2f, 0.4f, 1.0f, 1.0f);
}

TEST_F(ColourPicker, LoadingSetsColourSlidersAndBase)
{
    TiXmlElement e("ColorPicker");
    e.SetAttribute("Red", "0.25");
    e.SetAttribute("Green", "0.5");
    e.SetAttribute("Alpha", "0.75");  // no "Blue": 0
    // Starts with every channel at 0.9, so that the missing attribute is seen to give 0 and not to
    // keep the old blue.
    picker->set_color(0.9f, 0.9f, 0.9f, 0.9f);
    owner.changes.clear();
    picker->load_xml(&e, 1);
    expect_colour(0.25f, 0.5f, 0.0f, 0.75f);
    ASSERT_FALSE(owner.changes.empty());
    EXPECT_FLOAT_EQ(owner.changes.back().kind, 0.0f);
    EXPECT_FLOAT_EQ(picker->red_slider.get_value(), 0.25f);

    // The next touch of one slider keeps the loaded channels.
    slide(picker->green_slider, 1, 0.6f);
    expect_colour(0.25f, 0.6f, 0.0f, 0.75f);
}
