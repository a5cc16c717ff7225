// The spin control's key editing, attachment, focus and selection.
#include "qel_widget_fixture.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_spinctrl.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// Each test builds its own controls on the stack. The focus is held by the qel_spinctrl class and
// not by a control, so TearDown clears it to keep one test from starting with what another left.
class Spin : public ::testing::Test {
protected:
    void TearDown() override { qel_spinctrl::clear_focus(); }
    // Sends each character as its own key code without shift. The text is not reset first, so what
    // is typed goes in at the cursor or over a selection.
    static void type(qel_spinctrl& s, const std::string& keys)
    {
        for (char c : keys)
            s.handle_key(c, false);
    }
    registry_fixture fixture;
};
}

TEST_F(Spin, AttachShowsTheValueAndAcceptsOnlyButtonsAndSliders)
{
    qel_slider slider;
    qel_spinctrl s;
    s.attach(qel_ptr<qel_widget>(&slider));
    EXPECT_EQ(s.get_text(), "0.500000");
    // The slider starts at 0.5 and the cursor goes behind the last digit that counts, after "0.5",
    // not behind the padding zeros.
    EXPECT_EQ(s.get_cursor(), 3);
    // A widget of type 12, which is also what a choice reports, is refused, and the refusal leaves
    // the earlier attachment in place.
    test_widget choice(12);
    s.attach(qel_ptr<qel_widget>(&choice));
    EXPECT_EQ(s.get_attached().raw(), &slider);
    s.attach(nullptr);
    EXPECT_TRUE(s.get_attached().is_null());
    EXPECT_EQ(s.get_text(), "");
}

TEST_F(Spin, UnfocusedTextFollowsTheAttachedValue)
{
    qel_slider slider;
    slider.set_range(0, 100);
    qel_spinctrl s;
    s.attach(qel_ptr<qel_widget>(&slider));
    slider.set_value_in_range(12.3456);
    // Both expected texts carry three significant digits, so the number of decimals depends on the
    // size of the value.
    EXPECT_EQ(s.unfocused_text(), "12.3");
    slider.set_value_in_range(0.25);
    EXPECT_EQ(s.unfocused_text(), "0.250");
}

TEST_F(Spin, TypingEditsOnlyTheTextAndRefusesWhatIsNoNumber)
{
    qel_slider slider;
    qel_spinctrl s;
    s.attach(qel_ptr<qel_widget>(&slider));
    s.handle_key(8, false);  // after "0.5": backspace
    EXPECT_EQ(s.get_text(), "0.00000");
    s.attach(nullptr);
    // A leading "." gains a zero, but one after "-" does not. The eighth character is refused, and
    // a minus counts only at the start.
    const struct {
        std::string keys, text;
        int cursor;
    } cases[] = {
        {".", "0.", 2},
        {"a", "", 0},
        {"-", "-", 1},
        {"-.5", "-.5", 3},
        {"12345678", "1234567", 7},
        {"1-", "1", 1},
    };
    for (const auto& c : cases) {
        // Detaching empties the text and puts the cursor back to 0, so no case sees the keys of
        // the one before.
        s.attach(nullptr);
        type(s, c.keys);
        EXPECT_EQ(s.get_text(), c.text) << c.keys;
        EXPECT_EQ(s.get_cursor(), c.cursor) << c.keys;
    }
    EXPECT_FLOAT_EQ(slider.get_value(), 0.5f);  // typing never reaches the slider
}

TEST_F(Spin, SpecialKeysMoveDeleteAndNeverInsertCharacters)
{
    qel_spinctrl s;
    type(s, "123");
    s.handle_key(314, false);  // left
    s.handle_key(314, false);
    // Two steps left take the cursor from 3 to 1, and delete removes the character behind it.
    s.handle_key(127, false);  // delete the "2"
    EXPECT_EQ(s.get_text(), "13");
    EXPECT_EQ(s.get_cursor(), 1);
    s.handle_key(316, false);  // right
    s.handle_key(316, false);  // at the end already
    EXPECT_EQ(s.get_cursor(), 2);
    // Cut to eight bits, some of these codes would be digits: 312 - 256 = 56 is '8' and 306 - 256
    // = 50 is '2'. They must be sorted out before a code is treated as a character.
    for (int code : {312, 313, 340, 306, 308, 300})  // End, Home, F1, Shift, Ctrl, ...
        s.handle_key(code, false);
    EXPECT_EQ(s.get_text(), "13");
    // The 5 landing after "13" also shows that Home left the cursor at the end.
    s.handle_key(329, false);  // keypad 5
    s.handle_key(391, false);  // keypad decimal
    EXPECT_EQ(s.get_text(), "135.");
}

TEST_F(Spin, EnterAppliesAndUpDownStepTheAttachedValue)
{
    qel_slider slider;
    slider.set_range(0, 100);
    qel_spinctrl s;
    s.attach(qel_ptr<qel_widget>(&slider));
    s.attach(nullptr);
    s.attach(qel_ptr<qel_widget>(&slider));
    // The slider starts at 0.5 of 0 to 100, which is 50, so one step gives 60.
    s.handle_key(315, false);  // up: + 10
    EXPECT_NEAR(slider.get_value_in_range(), 60.0, 1e-3);
    EXPECT_EQ(s.get_text().substr(0, 4), "60.0");
    s.handle_key(317, true);  // shift+down: - 1
    EXPECT_NEAR(slider.get_value_in_range(), 59.0, 1e-3);
    // Select all, type a number, Enter.
    qel_mouse_event dbl;
    dbl.kind = qel_mouse_double_click;
    // With everything selected, the "2" replaces the old text and the "5" is added behind it.
    s.handle_mouse_event(dbl);
    EXPECT_EQ(s.get_selection_end(), static_cast<int>(s.get_text().size()));
    type(s, "25");
    EXPECT_EQ(s.get_text(), "25");
    s.handle_key(13, false);
    EXPECT_NEAR(slider.get_value_in_range(), 25.0, 1e-3);
    s.attach(nullptr);
    type(s, "-");
    s.handle_key(370, false);  // not a number: nothing applied
    EXPECT_NEAR(slider.get_value_in_range(), 25.0, 1e-3);
}

TEST_F(Spin, APressTakesTheFocusFromTheOtherControl)
{
    qel_spinctrl a, b;
    qel_mouse_event press;
    press.kind = qel_mouse_press;
    a.handle_mouse_event(press);
    EXPECT_EQ(qel_spinctrl::focused(), &a);
    b.handle_mouse_event(press);
    EXPECT_EQ(qel_spinctrl::focused(), &b);
    qel_spinctrl::clear_focus();
    EXPECT_EQ(qel_spinctrl::focused(), nullptr);
    {
        // The inner block destroys the focused control. Its destructor has to give up the focus,
        // or focused() would return a dangling pointer.
        qel_spinctrl gone;
        gone.handle_mouse_event(press);
    }
    EXPECT_EQ(qel_spinctrl::focused(), nullptr);
}
