// The drop-down list without GL: selection rules, set_value's index, row
// events, opening and closing, the wheel, and the "Choice2" form.
#include "qel_widget_fixture.h"
#include "widgets/qel_choice2.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>
#include <vector>

namespace {
// Numbered entries are put into a drop-down, which is then driven through its face, its row
// buttons, its scrollbar and raw wheel events, with no draw in between. Each entry's text carries
// its index, so a text tells which entry a row or the selection holds. Selection, top row and open
// state are separate: scrolling leaves the selection alone, while choosing a row changes it and
// closes the list. The wheel needs a hovered row, so the wheel tests open the list and hover one
// first.
std::vector<std::string> entries(int n)
{
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i)
        v.push_back("entry" + std::to_string(i));
    return v;
}

class DropDown : public ::testing::Test {
protected:
    static void row_event(qel_choice2& c, int row, int kind)
    {
        qel_mouse_event e;
        e.kind = kind;
        // The event goes to the row's own button. Rows count from the top visible one, so row 0
        // shows entry3 once the list stands at 3.
        c.row(static_cast<size_t>(row)).handle_mouse_event(e);
    }
    static void face_release(qel_choice2& c)
    {
        qel_mouse_event e;
        e.kind = qel_mouse_release;
        c.handle_mouse_event(e);
    }
    registry_fixture fixture;
};
}

TEST_F(DropDown, SetValueCountsHundredthsBelowOneAndEntriesFromOne)
{
    const std::vector<std::string> ten = entries(10), forty = entries(40);
    test_widget owner;
    qel_choice2 c;
    c.set_receiver(qel_ptr<qel_widget>(&owner), 4);
    c.set_elements(&ten);
    c.set_row_count(5);
    // Below 1 the value is a count of hundredths, from 1 on it is the entry's number, and both are
    // one-based: 0.05 is the 5th entry, index 4, and 3.0 is index 2. The result is held within the
    // list, so 0.5 (the 50th) and 25.0 both end at 9, and 0.0 at 0.
    const std::pair<float, int> cases[] = {{0.05f, 4}, {3.0f, 2}, {0.0f, 0}, {0.5f, 9}, {25.0f, 9}};
    for (const auto& k : cases) {
        owner.changes.clear();
        c.set_value(k.first);
        EXPECT_EQ(c.get_selection(), k.second) << k.first;
        ASSERT_EQ(owner.changes.size(), 1u);
        EXPECT_EQ(owner.changes[0].kind, 1.0f);
        // The report does not carry the index: its value is 0 for every case, so an owner has to
        // ask get_selection.
        EXPECT_EQ(owner.changes[0].value, 0.0f);
    }
    c.set_elements(&forty);
    // As a float 0.29 lies slightly below 0.29, so its exact product with 100 is just under 29;
    // cutting that off would give the 28th entry, index 27, instead of 28.
    c.set_value(0.29f);
    EXPECT_EQ(c.get_selection(), 28);
    EXPECT_EQ(c.get_text(), "entry28");

    qel_choice2 empty;
    empty.set_receiver(qel_ptr<qel_widget>(&owner), 4);
    owner.changes.clear();
    empty.set_value(0.7f);
    EXPECT_FLOAT_EQ(empty.get_value(), 0.0f);
    EXPECT_TRUE(owner.changes.empty());
}

TEST_F(DropDown, SelectionRequestsCompareWithTheSelection)
{
    const std::vector<std::string> ten = entries(10);
    qel_choice2 c;
    c.set_elements(&ten);
    c.set_row_count(4);
    c.set_selection(3);
    EXPECT_EQ(c.get_selection(), 3);
    EXPECT_EQ(c.row(0).get_text(), "entry3");
    c.set_selection(12);  // outside: nothing
    c.set_selection_by_text("nothing");
    EXPECT_EQ(c.get_selection(), 3);
    c.set_selection_by_text("entry6");
    EXPECT_EQ(c.get_selection(), 6);
    // Opened, scrolled to row 3 and closed outside: the top row is 3 while
    // the selection is 6; asking for 3 selects it.
    face_release(c);
    c.scrollbar().set_value(0.7f);  // top row (1 - 0.7) * 10 = 3 at the next draw
    c.raw_mouse(true, 0, 5000, 5000);
    EXPECT_FALSE(c.get_is_open());
    // A comparison with the top row would find 3 already there and drop the request.
    c.set_selection(3);
    EXPECT_EQ(c.get_selection(), 3);
}

TEST_F(DropDown, ChoosingARowSelectsAndReportsAndBlankRowsAreIgnored)
{
    const std::vector<std::string> three = entries(3);
    test_widget owner;
    qel_choice2 c;
    c.set_receiver(qel_ptr<qel_widget>(&owner), 4);
    c.set_elements(&three);
    // Five rows for three entries leave rows 3 and 4 blank.
    c.set_row_count(5);
    face_release(c);
    ASSERT_TRUE(c.get_is_open());
    row_event(c, 1, qel_mouse_hover);
    EXPECT_EQ(c.get_hover_text(), "entry1");
    owner.changes.clear();
    row_event(c, 4, qel_mouse_hover);  // past the end
    row_event(c, 4, qel_mouse_release);
    EXPECT_EQ(c.get_hover_text(), "entry1");
    EXPECT_TRUE(owner.changes.empty());
    EXPECT_TRUE(c.get_is_open());
    row_event(c, 2, qel_mouse_release);
    EXPECT_EQ(c.get_selection(), 2);
    EXPECT_EQ(c.get_text(), "entry2");
    EXPECT_FALSE(c.get_is_open());
    ASSERT_FALSE(owner.changes.empty());
    EXPECT_EQ(owner.changes.back().kind, 1.0f);
}

TEST_F(DropDown, AFaceReleaseUndoesScrollingAndTheShownTextOnlyOpensAndCloses)
{
    const std::vector<std::string> ten = entries(10);
    qel_choice2 c;
    c.set_elements(&ten);
    c.set_row_count(4);
    c.set_selection(3);
    face_release(c);
    EXPECT_TRUE(c.get_is_open());
    // This stands for a top row of (1 - 0.4) * 10 = 6. The closing release must drop it and return
    // to the selected entry, 3.
    c.scrollbar().set_value(0.4f);
    c.on_child_changed({0, 0, 0, -1});  // the scrollbar's own reports are ignored
    face_release(c);
    EXPECT_FALSE(c.get_is_open());
    EXPECT_FLOAT_EQ(c.get_top_row(), 3.0f);
    // A release on the shown text of the closed list opens it; it never
    // chooses row 0.
    qel_mouse_event release;
    release.kind = qel_mouse_release;
    c.display().handle_mouse_event(release);
    EXPECT_TRUE(c.get_is_open());
    EXPECT_EQ(c.get_selection(), 3);
    c.display().handle_mouse_event(release);
    EXPECT_FALSE(c.get_is_open());
    EXPECT_EQ(c.get_selection(), 3);
    // Disabled: no opening.
    c.set_enabled(0);
    face_release(c);
    EXPECT_FALSE(c.get_is_open());
}

TEST_F(DropDown, WheelOverARowMovesTwoEntries)
{
    const std::vector<std::string> twenty = entries(20);
    qel_choice2 c;
    c.set_elements(&twenty);
    c.set_row_count(5);
    face_release(c);
    c.raw_mouse(false, -120, 0, 0);  // no row hovered: nothing
    EXPECT_FLOAT_EQ(c.scrollbar().get_value(), 1.0f);
    row_event(c, 0, qel_mouse_hover);
    // One notch of -120 moves two of the twenty entries, 2 / 20 = 0.1, and the scrollbar falls
    // from 1.0, which is the top of the list.
    c.raw_mouse(false, -120, 0, 0);
    EXPECT_FLOAT_EQ(c.scrollbar().get_value(), 0.9f);
    c.raw_mouse(false, 120, 0, 0);
    EXPECT_FLOAT_EQ(c.scrollbar().get_value(), 1.0f);
}

TEST_F(DropDown, TheWheelStepsOncePerWholeNotch)
{
    // With a hundred entries, one entry is 0.01 of the scrollbar, and no case here reaches the end
    // of the list.
    const std::vector<std::string> hundred = entries(100);
    struct row {
        std::vector<int> rotations;  // one raw event each
        int entries_moved;           // downwards positive
    } rows[] = {
        {{-15, -15, -15, -15, -15, -15, -15}, 0},       // smooth scrolling, short of a notch
        {{-15, -15, -15, -15, -15, -15, -15, -15}, 2},  // eight fractions make one notch
        {{-360}, 6},                                    // three notches in one event
        {{-60, 60, -60}, 0},                            // a turn back starts afresh
        {{-240, 120}, 2},
    };
    for (const row& r : rows) {
        // A new list for each case starts at the top, with no part of a notch carried over from
        // the case before.
        qel_choice2 c;
        c.set_elements(&hundred);
        c.set_row_count(5);
        face_release(c);
        row_event(c, 0, qel_mouse_hover);
        for (int rotation : r.rotations)
            c.raw_mouse(false, rotation, 0, 0);
        EXPECT_NEAR(c.scrollbar().get_value(), 1.0f - 0.01f * static_cast<float>(r.entries_moved), 1e-5)
            << r.rotations.size() << " events, first " << r.rotations[0];
    }
}

TEST_F(DropDown, RowsWithoutEntriesAndTheChoice2Form)
{
    qel_choice2 c;
    c.set_row_count(3);
    EXPECT_EQ(c.row_button_count(), 3u);
    EXPECT_FLOAT_EQ(c.row(0).bboxx2, 7.0f);  // room for the scrollbar
    const std::vector<std::string> ten = entries(10);
    c.set_elements(&ten);
    c.set_selection(3);
    TiXmlElement root("root");
    c.save_xml(&root);
    const TiXmlElement* e = root.FirstChildElement("Choice2");
    ASSERT_NE(e, nullptr);
    // The saved value is the zero-based index, and without an "elements" attribute it is read back
    // as one.
    EXPECT_STREQ(e->Attribute("value"), "3");
    EXPECT_EQ(e->Attribute("elements"), nullptr);
    qel_choice2 back;
    back.set_elements(&ten);
    back.load_xml(e, 1);
    EXPECT_EQ(back.get_selection(), 3);
    TiXmlElement fraction("Choice2");
    // With "elements" present, a value below 1 is a share of that count: 0.5 * 10 gives index 5.
    // This differs from set_value, where 0.5 means the 50th entry.
    fraction.SetAttribute("elements", 10);
    fraction.SetAttribute("value", "0.5");
    back.load_xml(&fraction, 2);
    EXPECT_EQ(back.get_selection(), 5);
}
