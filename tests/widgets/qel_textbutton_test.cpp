// Text buttons and choices without GL: text fitting and the marquee, the
// text and file dialogs' outcomes, toggling, reports, undo and "Choice".
#include "qel_widget_fixture.h"
#include "widgets/qel_choice.h"
#include "widgets/qel_pick.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_undo_history.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <optional>
#include <vector>

namespace {
qel_mouse_event mouse(int kind)
{
    qel_mouse_event e;
    e.kind = kind;
    return e;
}

std::vector<std::pair<float, float>> value_kind(const test_widget& w)
{
    std::vector<std::pair<float, float>> out;
    for (const auto& c : w.changes)
        out.push_back({c.value, c.kind});
    return out;
}

class TextButtons : public ::testing::Test {
protected:
    void SetUp() override { qel_undo_history::clear(); }
    void TearDown() override
    {
        qel_undo_history::clear();
        qel_editabletextbutton::ask_text = nullptr;
        qel_filenamebutton::choose_file = nullptr;
        qel_filenamebutton::confirm_clear = nullptr;
    }
    registry_fixture fixture;
};
}

TEST(TextFitting, CharactersThatFitByFontSize)
{
    const struct {
        float width;
        int size, expected;
    } cases[] = {{65, 8, 10}, {35, 14, 10}, {40, 16, 10}, {45, 18, 10}, {50, 20, 10}, {97.5f, 12, 10}, {64, 8, 9}};
    for (const auto& c : cases)
        EXPECT_EQ(qel_textbutton::chars_that_fit(c.width, c.size), c.expected) << c.size;
}

TEST(TextFitting, LongTextIsCutPathsToTheirNameAndTheMarqueeWraps)
{
    EXPECT_EQ(qel_textbutton::fitted_text("Lighthouse-Intro", 10, false, 0), "Ligh..ntro");
    EXPECT_EQ(qel_textbutton::fitted_text("/media/clips/intro.mov", 10, false, 0), "intro.mov");
    EXPECT_EQ(qel_textbutton::fitted_text("short", 10, false, 0), "short");
    EXPECT_EQ(qel_textbutton::fitted_text("abcdefgh", 3, false, 0), "..");
    // " abcdefgh " seen 5 at a time: r = 8 + 2 - 5 = 5 positions, 100 ms each.
    EXPECT_EQ(qel_textbutton::fitted_text("abcdefgh", 5, true, 0), " abcd");
    EXPECT_EQ(qel_textbutton::fitted_text("abcdefgh", 5, true, 99), " abcd");
    EXPECT_EQ(qel_textbutton::fitted_text("abcdefgh", 5, true, 100), "abcde");
    EXPECT_EQ(qel_textbutton::fitted_text("abcdefgh", 5, true, 400), "defgh");
    EXPECT_EQ(qel_textbutton::fitted_text("abcdefgh", 5, true, 500), " abcd");
}

// A line (the status line) keeps its start: what it names first, then the
// path, whose middle gives way before its start or its file name does. What
// follows the path (a hint) gives way before the path: the path takes the
// room to the line's end.
TEST(TextFitting, ALongLineKeepsItsStartAndShortensThePathsMiddle)
{
    const std::string missing = "[ Missing media: /tmp/qel-abcdefgh/blue.avi - drop a file here to replace it ]";
    const std::string alone = "[ /media/clips/festival-2026/intro.mov ]";
    // 151 characters, 38 of them the file name.
    const std::string deep =
        "[ Missing media: /media/qelvaroth/festival-2026/day-three/evening-programme/projection-cues/final-renders/"
        "wide-angle/approved-v12/Closing_Sequence_Wide_Shot_Final_2.mov - drop a file here to replace it ]";
    const std::string festival = "[ Missing media: /shows/Festival_Opening_final_2.avi - drop a file here to replace it ]";
    using fitting = qel_textbutton::fitting;
    const struct {
        std::string text;
        int g;
        std::string shown;
        // The title of a bank place that waits for its file names it as
        // the status line over the place does.
        fitting fit = fitting::line;
    } cases[] = {
        {"[ deletion area ]", 40, "[ deletion area ]"},
        {"[ Preload Clip: Click to Open Settings ]", 20, "[ Preload Clip: Cl.."},
        // The whole path fits: only what follows it is cut.
        {missing, 50, "[ Missing media: /tmp/qel-abcdefgh/blue.avi - dr.."},
        {missing, 45, "[ Missing media: /tmp/qel-abcdefgh/blue.avi.."},
        // Whole only without the "..": what follows it goes.
        {missing, 44, "[ Missing media: /tmp/qel-abcdefgh/blue.avi"},
        // It does not fit: what follows goes, then its middle, no more of it
        // than the line's end asks.
        {missing, 40, "[ Missing media: /tmp/qel-ab.../blue.avi"},
        // A path closing the line keeps the closing bracket.
        {alone, 30, "[ /media/clips/.../intro.mov ]"},
        {alone, 12, "[ /.../int.."},
        // A file name longer than the room gives up its own middle, keeping
        // its start and its end with the extension.
        {deep, 44, "[ Missing media: /.../Closing_Se...nal_2.mov"},
        // Too little room for half the name to cover the extension: the
        // extension stays whole, the start gives way.
        {deep, 31, "[ Missing media: /.../Cl....mov"},
        {festival, 46, "[ Missing media: /.../Festival_Op...inal_2.avi"},
        {"Missing: Festival_Opening_final_2.avi", 33, "Missing: Festival_Op...inal_2.avi", fitting::labelled_name},
        {"Missing: Festival_Opening_final_2.avi", 18, "Missing: Fe....avi", fitting::labelled_name},
        {"Missing: Festival_Opening_final_2.avi", 12, "Missing: F..", fitting::labelled_name},
        {"Missing: clip.avi", 17, "Missing: clip.avi", fitting::labelled_name},
        // Counted in characters; a folder name with a space stays in the path.
        {"[ Missing media: /home/zo\xC3\xAB/My Clips/f\xC3\xAAte.avi - drop a file here to replace it ]", 40,
         "[ Missing media: /home/zo\xC3\xAB/M.../f\xC3\xAAte.avi"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.fit == fitting::line ? qel_textbutton::fitted_line(c.text, c.g)
                                         : qel_textbutton::fitted_labelled_name(c.text, c.g),
                  c.shown)
            << c.text << " in " << c.g;
}

TEST_F(TextButtons, SetTextEstimatesVisibleCharactersAndKeepsThemForEmptyText)
{
    qel_textbutton b;
    b.set_bbox(0, 0, 30, 1);
    b.set_text("a long enough text for this");
    const int estimate = b.get_visible_chars();
    EXPECT_GT(estimate, 0);
    b.set_text("");
    EXPECT_EQ(b.get_visible_chars(), estimate);
    b.clear_text();
    EXPECT_EQ(b.get_visible_chars(), 0);
}

TEST_F(TextButtons, EditableTextChangesOnlyOnOk)
{
    test_widget owner;
    qel_editabletextbutton b;
    b.set_receiver(qel_ptr<qel_widget>(&owner), 2);
    b.set_text("old");
    std::optional<std::string> answer;
    qel_editabletextbutton::ask_text = [&](const std::string& initial) {
        EXPECT_EQ(initial, "old");
        return answer;
    };
    b.handle_mouse_event(mouse(qel_mouse_double_click));
    EXPECT_EQ(b.get_text(), "old");
    EXPECT_EQ(value_kind(owner), (std::vector<std::pair<float, float>>{{0, 2}}));
    answer = "new";
    b.handle_mouse_event(mouse(qel_mouse_double_click));
    EXPECT_EQ(b.get_text(), "new");
    EXPECT_EQ(owner.changes.back().kind, 9.0f);
}

TEST_F(TextButtons, FileNameChosenClearedOrKept)
{
    test_widget owner;
    qel_filenamebutton b("*.mov");
    EXPECT_NE(b.get_dialog_title().find(" *.mov"), std::string::npos);
    b.set_receiver(qel_ptr<qel_widget>(&owner), 2);
    std::string chosen = "/clips/a.mov";
    bool clear = false;
    qel_filenamebutton::choose_file = [&](const qel_filenamebutton&) { return chosen; };
    qel_filenamebutton::confirm_clear = [&] { return clear; };
    b.handle_mouse_event(mouse(qel_mouse_release));
    EXPECT_EQ(b.get_text(), "/clips/a.mov");
    EXPECT_EQ(owner.changes.back().kind, 9.0f);
    chosen.clear();
    owner.changes.clear();
    b.handle_mouse_event(mouse(qel_mouse_release));  // cancelled, "No"
    EXPECT_EQ(b.get_text(), "/clips/a.mov");
    EXPECT_EQ(value_kind(owner), (std::vector<std::pair<float, float>>{{0, 1}}));
    clear = true;
    b.handle_mouse_event(mouse(qel_mouse_release));  // cancelled, "Yes"
    EXPECT_EQ(b.get_text(), "");
    EXPECT_EQ(owner.changes.back().kind, 9.0f);
}

TEST_F(TextButtons, ChoiceClickReportsTheNewValueTwiceAndTogglesFromOutsideValues)
{
    test_widget owner;
    qel_choice c;
    c.set_receiver(qel_ptr<qel_widget>(&owner), 3);
    c.handle_mouse_event(mouse(qel_mouse_release));
    EXPECT_EQ(value_kind(owner), (std::vector<std::pair<float, float>>{{1, 0}, {1, 1}}));
    c.set_value(0.7f);
    c.handle_mouse_event(mouse(qel_mouse_release));
    EXPECT_FLOAT_EQ(c.get_value(), 0.0f);
    EXPECT_EQ(c.get_type(), 12);
}

TEST_F(TextButtons, ToggleableTextButtonReportsOncePerEventWithTheToggledValue)
{
    test_widget owner;
    qel_toggleabletextbutton t;
    t.set_receiver(qel_ptr<qel_widget>(&owner), 3);
    t.set_value(1.0f);
    owner.changes.clear();
    t.handle_mouse_event(mouse(qel_mouse_release));
    EXPECT_EQ(value_kind(owner), (std::vector<std::pair<float, float>>{{0, 1}}));
    t.handle_mouse_event(mouse(qel_mouse_press));
    EXPECT_EQ(owner.changes.size(), 2u);
    EXPECT_EQ(t.get_type(), 12);
}

TEST_F(TextButtons, ChoiceClicksAreUndoneThroughTheButtonValueAndPanelTogglesAreNot)
{
    test_widget owner;
    qel_choice c;
    qel_openpanelchoice panel;
    c.set_receiver(qel_ptr<qel_widget>(&owner), 3);
    auto click = [](qel_choice& x) {
        x.remember_initial_state();
        x.handle_mouse_event(mouse(qel_mouse_press));
        x.handle_mouse_event(mouse(qel_mouse_release));
        x.remember_state();
    };
    qel_undo_history::redo();  // nothing to redo
    click(c);
    ASSERT_FLOAT_EQ(c.get_value(), 1.0f);
    owner.changes.clear();
    qel_undo_history::undo();
    EXPECT_FLOAT_EQ(c.get_value(), 0.0f);
    EXPECT_EQ(value_kind(owner), (std::vector<std::pair<float, float>>{{0, 1}}));
    qel_undo_history::redo();
    EXPECT_FLOAT_EQ(c.get_value(), 1.0f);

    click(panel);
    qel_undo_history::undo();
    EXPECT_FLOAT_EQ(panel.get_value(), 1.0f);
}

TEST_F(TextButtons, ChoiceFormKeepsTheValueWhenAbsent)
{
    qel_toggleabletextbutton t;
    t.set_value(1.0f);
    TiXmlElement root("root");
    t.save_xml(&root);
    const TiXmlElement* e = root.FirstChildElement("Choice");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->Attribute("value"), "1");
    qel_choice back;
    back.load_xml(e, 1);
    EXPECT_FLOAT_EQ(back.get_value(), 1.0f);
    TiXmlElement bare("Choice");
    back.load_xml(&bare, 2);
    EXPECT_FLOAT_EQ(back.get_value(), 1.0f);
}

TEST_F(TextButtons, PictureButtonWithoutItsNormalPictureDrawsNothingAndCannotBeHit)
{
    // No media manager: no picture opens.
    qel_mousesensitive_texture_button b("missing.png");
    qel_pick_recording = true;
    b.draw();
    qel_pick_recording = false;
    EXPECT_TRUE(qel_pick_boxes.empty());
    EXPECT_EQ(b.get_shown_media(), nullptr);
    EXPECT_EQ(b.pick_media(true), nullptr);
}
