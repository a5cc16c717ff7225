// The integer field: drag, steps, enabling, undo, the settings answer, the
// random pool, and the settings dialog's two modes.
#include "dialogs/qel_dialog_intcontrol.h"
#include "qel_widget_fixture.h"
#include "support/qel_test_toolkit.h"
#include "widgets/qel_intcontrol.h"
#include "widgets/qel_undo_history.h"

#include <gtest/gtest.h>
#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <set>

namespace {
// Fixture for the tests that feed events to a field or use its undo steps. The undo history and
// the settings callback are static, so whatever one test leaves there would reach the next.
class IntControl : public ::testing::Test {
protected:
    void SetUp() override { qel_undo_history::clear(); }
    void TearDown() override
    {
        qel_undo_history::clear();
        // The settings test installs a lambda that captures its own local answer by reference.
        // That local is gone once the test body ends, so the callback must not outlive it.
        qel_intcontrol::ask_settings = nullptr;
    }
    // Builds an event from a kind and a y alone. The drag tests lean on the 20 pixel height: one
    // height moves the value by a sixth of the range, about 16.7 in 0..100.
    static qel_mouse_event at(int kind, int y)
    {
        qel_mouse_event e;
        e.kind = kind;
        e.y = y;
        e.target_rect = qel_rect(0, 100, 120, 120);  // 20 pixels high
        return e;
    }
    registry_fixture fixture;
};

// Counts just the reports of kind 2 that the widget received, so a test can state an exact number
// whatever other kinds arrive.
int kind2_reports(const test_widget& w)
{
    int n = 0;
    for (const auto& c : w.changes)
        n += c.kind == 2.0f;
    return n;
}
}

// Worked for the first row: 60 pixels are 3 heights, 3 * 100 / 6 = 50, and 50 + 50 = 100. The
// second row would pass 100 and stops there. In the last, 62 pixels are 3.1 heights of 5000 each,
// 15500, already a multiple of 250.
TEST_F(IntControl, VerticalDragCoversTheRangeInSixHeightsRoundedDownToTheStep)
{
    const struct {
        int lo, hi, step, start, dy, expected;
    } cases[] = {
        {0, 100, 1, 50, 60, 100},   {0, 100, 1, 50, 200, 100}, {0, 100, 1, 50, -30, 25},
        {-1800, 1800, 7, 0, -4, -126},  // f = -120: rounded down to a multiple of 7
        {0, 30000, 250, 0, 62, 15500},
    };
    for (const auto& c : cases) {
        // A new field for each row, with its limits set before the start value because set_int
        // clamps to them.
        qel_intcontrol i(false);
        i.min_value = c.lo;
        i.max_value = c.hi;
        i.step = c.step;
        i.set_int(c.start);
        i.handle_mouse_event(at(qel_mouse_press, 110));
        i.handle_mouse_event(at(qel_mouse_drag, 110 + c.dy));
        EXPECT_EQ(i.get_int(), c.expected) << c.lo << ".." << c.hi << " dy " << c.dy;
    }
    // f = -100.7 in -1800..1800: t = -100 (toward zero), then down to -105.
    qel_intcontrol i(false);
    i.min_value = -1800;
    i.max_value = 1800;
    i.step = 7;
    qel_mouse_event e = at(qel_mouse_press, 1000);
    // The range is 3600, so one height is worth 600, and a height of 600 / 100.7 makes one pixel
    // worth 100.7.
    e.target_rect = qel_rect(0, 0, 100, 600.0f / 100.7f);  // one pixel down is f = -100.7
    i.handle_mouse_event(e);
    e.kind = qel_mouse_drag;
    e.y = 999;
    i.handle_mouse_event(e);
    EXPECT_EQ(i.get_int(), -105);
}

TEST_F(IntControl, SetIntClampsShowsAndReports)
{
    test_widget owner;
    qel_intcontrol i(false);
    // With an empty prefix the separating blank remains in front of the number.
    EXPECT_EQ(i.get_text(), " 0");
    i.set_receiver(qel_ptr<qel_widget>(&owner), 5);
    i.set_int(150);
    EXPECT_EQ(i.get_int(), 100);
    EXPECT_EQ(i.get_text(), " 100");
    EXPECT_EQ(kind2_reports(owner), 1);
    EXPECT_FLOAT_EQ(i.get_width(), 8.0f);
    i.show_buttons = false;
    EXPECT_FLOAT_EQ(i.get_width(), 6.0f);
}

TEST_F(IntControl, DisabledShowsDashesAndStepsWithoutClampingOrReports)
{
    test_widget owner;
    qel_intcontrol i(false);
    i.prefix = i.shown_prefix = "n";
    i.step = 30;
    // Set before the receiver is attached, so this change is not among the reports counted below.
    i.set_int(90);
    i.set_receiver(qel_ptr<qel_widget>(&owner), 5);
    i.set_enabled(0);
    EXPECT_EQ(i.get_text(), "---");
    // Sender 0 steps up: 90 + 30 = 120 stays above the maximum of 100 while the field is disabled.
    // Enabling it again clamps to 100 and sends the single report.
    qel_value_event release{0, 0, 0, 1};
    i.on_child_changed(release);
    EXPECT_EQ(i.get_int(), 120);
    EXPECT_EQ(kind2_reports(owner), 0);
    i.set_enabled(1);
    EXPECT_EQ(i.get_int(), 100);
    EXPECT_EQ(i.get_text(), "n 100");
    EXPECT_EQ(kind2_reports(owner), 1);
}

TEST_F(IntControl, OnlyReleasesOfTheStepButtonsStep)
{
    qel_intcontrol i(false);
    i.step = 5;
    i.set_int(50);
    i.up_area.handle_mouse_event(at(qel_mouse_press, 0));
    EXPECT_EQ(i.get_int(), 50);
    i.up_area.handle_mouse_event(at(qel_mouse_release, 0));
    EXPECT_EQ(i.get_int(), 55);
    i.subtract_button.handle_mouse_event(at(qel_mouse_release, 0));
    // Two steps down from 55, one by the button and one by the area, give 45.
    i.down_area.handle_mouse_event(at(qel_mouse_release, 0));
    EXPECT_EQ(i.get_int(), 45);
    i.on_child_changed({7, 0, 0, 1});  // unknown sender
    EXPECT_EQ(i.get_int(), 45);
}

TEST_F(IntControl, UndoStepsBackThroughClampedValues)
{
    qel_intcontrol i(false);
    i.step = 1;
    // One whole gesture: the state is remembered before the press and again after the release,
    // which makes each drag a single undo step. The values run 0, 20, 30.
    auto drag = [&](int dy) {
        i.remember_initial_state();
        i.handle_mouse_event(at(qel_mouse_press, 110));
        i.handle_mouse_event(at(qel_mouse_drag, 110 + dy));
        i.handle_mouse_event(at(qel_mouse_release, 110 + dy));
        i.remember_state();
    };
    drag(24);  // + 20
    drag(12);  // + 10
    qel_undo_history::undo();
    EXPECT_EQ(i.get_int(), 20);
    qel_undo_history::undo();
    EXPECT_EQ(i.get_int(), 0);
    qel_undo_history::redo();
    EXPECT_EQ(i.get_int(), 20);
}

TEST_F(IntControl, SettingsAnswerSetsANumberOrDrawsFromThePool)
{
    qel_intcontrol i(true);
    i.set_pool("1-3");
    qel_intcontrol_answer answer{true, false, "42"};
    // The lambda reads answer when it is called, so assigning a new one below changes what the
    // next double click receives.
    qel_intcontrol::ask_settings = [&](qel_intcontrol&) { return answer; };
    i.handle_mouse_event(at(qel_mouse_double_click, 0));
    EXPECT_EQ(i.get_int(), 42);
    EXPECT_EQ(i.get_pool(), "");
    answer = {true, true, "2x6-8"};
    i.handle_mouse_event(at(qel_mouse_double_click, 0));
    EXPECT_EQ(i.get_pool(), "2x6-8");
    EXPECT_GE(i.get_int(), 6);
    EXPECT_LE(i.get_int(), 8);
    // Without OK neither the pool nor its text changes, although the answer carries a number.
    answer = {false, false, "99"};
    i.handle_mouse_event(at(qel_mouse_double_click, 0));
    EXPECT_EQ(i.get_pool(), "2x6-8");  // closed without OK
    answer = {true, false, "100000"};
    i.handle_mouse_event(at(qel_mouse_double_click, 0));
    EXPECT_EQ(i.get_int(), 100);
}

TEST(RandomPool, ReadsItemsSkipsTheUnreadableAndNeverFails)
{
    std::srand(7);
    // Unreadable items are dropped and the rest still count, so "a,7" gives 7; when nothing
    // readable is left the draw is 0. A blank before a number is accepted, one after it is not.
    const struct {
        const char* text;
        std::set<int> possible;
    } cases[] = {
        {"", {0}},          {"a,7", {7}},        {"-3", {0}},       {"3x", {0}},
        {"2x5", {5}},       {"5-5", {5}},        {"1-3,,8", {1, 2, 3, 8}},
        {"3x1-6,10", {1, 2, 3, 4, 5, 6, 10}},    {" 4", {4}},       {"4 ", {0}},
        {"6-4", {4, 5, 6}},                        // written high to low
        {"2000000000x1", {1}},                     // the count is capped
        {"1x2x3", {0}},
    };
    // Twenty draws check that no value falls outside the set, not that each member turns up.
    for (const auto& c : cases)
        for (int n = 0; n < 20; ++n)
            EXPECT_EQ(c.possible.count(qel_intcontrol::random_from_pool(c.text)), 1u) << c.text;
}

TEST(RandomPool, RepeatedItemsWeighTheDraw)
{
    std::srand(11);
    int fives = 0;
    for (int n = 0; n < 3000; ++n)
        fives += qel_intcontrol::random_from_pool("2x5,7") == 5;
    // Two fives against one seven make 2/3 of 3000 draws, 2000. The spread is about 26, so 150
    // leaves ample room, while ignoring the count would give about 1500 and fail.
    EXPECT_NEAR(fives, 2000, 150);
}

TEST(IntSettingsDialog, NumberModeKeepsThePoolTextAsideAndBringsItBack)
{
    if (!qel_test_toolkit_ready())
        GTEST_SKIP() << "no toolkit";
    auto* d = new qel_dialog_intcontrol(nullptr, -1, "Number Settings");
    EXPECT_EQ(d->GetTitle(), "Integer Settings");
    EXPECT_EQ(d->type_choice->GetSelection(), 0);
    EXPECT_EQ(d->pool_field->GetValue(), "");
    EXPECT_EQ(d->remembered_pool, "1,2,3,3x4,2-4,5x7-9");
    // Selecting from code sends no event in wxWidgets, so update_controls is called by hand after
    // each change.
    d->type_choice->SetSelection(1);
    d->update_controls();  // pool not allowed: back to number
    EXPECT_EQ(d->type_choice->GetSelection(), 0);
    d->pool_allowed = true;
    d->remembered_pool = "2x6-8";
    d->type_choice->SetSelection(1);
    d->update_controls();
    EXPECT_EQ(d->pool_field->GetValue(), "2x6-8");
    EXPECT_TRUE(d->pool_field->IsEnabled());
    EXPECT_FALSE(d->number_field->IsEnabled());
    // Number mode empties the pool field, yet the text survives in the dialog and returns when the
    // pool is chosen again.
    d->type_choice->SetSelection(0);
    d->update_controls();
    EXPECT_EQ(d->pool_field->GetValue(), "");
    d->type_choice->SetSelection(1);
    d->update_controls();
    EXPECT_EQ(d->pool_field->GetValue(), "2x6-8");
    // wxWidgets windows are ended with Destroy rather than delete, which lets pending events
    // finish first.
    d->Destroy();
}
