// The cue cell under the mouse and its popup menu: press and right press
// select, a drop on the deletion area clears, a drop on another cell copies
// or moves after a question, and the menu (read from the built wxMenu, its
// commands sent as the toolkit sends them) sets types, clears and edits the
// grid, with the cell on the frame's handler chain only while it is open.
#include "core/qel_configstore.h"
#include "core/qel_messagebox.h"
#include "core/qel_modifier_keys.h"
#include "show/qel_playlistcontainer.h"
#include "show/qel_playlistitem.h"
#include "support/qel_test_toolkit.h"
#include "widgets/qel_widget_fixture.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
class PlaylistCell : public ::testing::Test {
protected:
    void SetUp() override
    {
        old_question = qel_set_question_function([this](const std::string& message, const std::string&, long) {
            questions.push_back(message);
            return answer;
        });
        qel_shift_query = [] { return false; };
        container = std::make_unique<qel_playlistcontainer>(nullptr);
    }
    void TearDown() override
    {
        container.reset();
        qel_shift_query = nullptr;
        qel_set_question_function(old_question);
        qel_playlistitem::show_popup = nullptr;
    }
    qel_playlistitem& cell(int column, int row) { return *container->cell(column, row); }
    static void mouse(qel_playlistitem& item, int kind)
    {
        qel_mouse_event e;
        e.kind = kind;
        item.handle_mouse_event(e);
    }
    // A release over the widget the registry names as drop target.
    static void drop(qel_playlistitem& item, qel_widget* target)
    {
        g_widgetreg->drop_target = qel_ptr<qel_widget>(target);
        mouse(item, qel_mouse_release);
        g_widgetreg->drop_target = nullptr;
    }

    registry_fixture registry;
    qel_configref config;
    std::unique_ptr<qel_playlistcontainer> container;
    qel_question_function old_question;
    std::vector<std::string> questions;
    int answer = wxID_YES;
};
}  // namespace

TEST_F(PlaylistCell, PressAndRightPressSelectTheCellAndBindThePanel)
{
    for (int kind : {qel_mouse_press, qel_mouse_right_press}) {
        qel_playlistitem& c = cell(1, kind == qel_mouse_press ? 2 : 3);
        mouse(c, kind);
        EXPECT_EQ(container->get_active_item().raw(), &c) << kind;
    }
    // Other kinds leave the selection.
    mouse(cell(0, 0), qel_mouse_hover);
    mouse(cell(0, 0), qel_mouse_double_click);
    EXPECT_EQ(container->get_active_item().raw(), &cell(1, 3));
}

TEST_F(PlaylistCell, DropsClearOnTheDeletionAreaAndCopyOntoAnotherCell)
{
    test_widget deletion_area(qel_type_linksunten);
    test_widget elsewhere(1);
    qel_playlistitem& a = cell(0, 0);
    qel_playlistitem& b = cell(0, 1);
    a.Type = qel_playlistitem::type_io_command;
    a.IOCommand = "DMX 255";

    // On itself, on nothing and on other widgets: nothing.
    drop(a, &a);
    drop(a, nullptr);
    drop(a, &elsewhere);
    EXPECT_EQ(a.Type, qel_playlistitem::type_io_command);
    EXPECT_TRUE(questions.empty());

    // Onto another cell: asked, copied (a move resets the source), b selected.
    drop(a, &b);
    EXPECT_EQ(questions, (std::vector<std::string>{"Copy/Move entry?"}));
    EXPECT_EQ(b.Type, qel_playlistitem::type_io_command);
    EXPECT_EQ(b.IOCommand, "DMX 255");
    EXPECT_EQ(container->get_active_item().raw(), &b);

    // An empty cell carries nothing: no question, the target stays.
    drop(a, &b);
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(b.IOCommand, "DMX 255");

    // No to the question: b is selected all the same, nothing copied.
    answer = wxID_NO;
    a.Type = qel_playlistitem::type_clear_clip;
    container->set_active_item(nullptr);
    drop(a, &b);
    EXPECT_EQ(b.Type, qel_playlistitem::type_io_command);
    EXPECT_EQ(container->get_active_item().raw(), &b);

    // The deletion area clears without a question.
    drop(b, &deletion_area);
    EXPECT_EQ(b.Type, qel_playlistitem::type_empty);
    EXPECT_EQ(b.IOCommand, "");
    EXPECT_EQ(questions.size(), 2u);
}

// --- The popup menu, on the real toolkit -------------------------------------------------

namespace {
class PlaylistCellMenu : public PlaylistCell {
protected:
    void SetUp() override
    {
        if (!qel_test_toolkit_ready())
            GTEST_SKIP() << "no display";
        PlaylistCell::SetUp();
        frame = new wxFrame(nullptr, wxID_ANY, "main");
        wxTheApp->SetTopWindow(frame);
    }
    void TearDown() override
    {
        if (frame) {
            wxTheApp->SetTopWindow(nullptr);
            frame->Destroy();
        }
        PlaylistCell::TearDown();
    }
    // Right-clicks the cell and chooses the entry as the toolkit would
    // deliver it: a menu command through the frame's handler chain.
    void choose(qel_playlistitem& item, int id)
    {
        qel_playlistitem::show_popup = [id](wxWindow& f, wxMenu&, const wxPoint&) {
            wxCommandEvent e(wxEVT_MENU, id);
            f.GetEventHandler()->ProcessEvent(e);
        };
        mouse(item, qel_mouse_right_release);
    }

    wxFrame* frame = nullptr;
};

struct shown_entry {
    int id;
    std::string text;
    std::string help;
    bool operator==(const shown_entry& o) const { return id == o.id && text == o.text && help == o.help; }
};

std::vector<shown_entry> entries_of(wxMenu& menu)
{
    std::vector<shown_entry> out;
    for (const wxMenuItem* item : menu.GetMenuItems())
        out.push_back({item->IsSeparator() ? -1 : item->GetId(), item->GetItemLabelText().utf8_string(),
                       item->GetHelp().utf8_string()});
    return out;
}

void PrintTo(const shown_entry& e, std::ostream* os)
{
    *os << e.id << " '" << e.text << "' '" << e.help << "'";
}
}  // namespace

TEST_F(PlaylistCellMenu, TheMenuOffersConditionsOnlyInTheFirstColumn)
{
    std::vector<shown_entry> shown;
    wxEvtHandler* handler_while_open = nullptr;
    qel_playlistitem::show_popup = [&](wxWindow& f, wxMenu& menu, const wxPoint&) {
        shown = entries_of(menu);
        handler_while_open = f.GetEventHandler();
    };
    qel_playlistitem& first = cell(0, 0);
    mouse(first, qel_mouse_right_release);
    const std::vector<shown_entry> expected = {
        {20000, "Trigger a Preload Clip", "Use this to trigger a clip"},
        {20001, "Start Fade In/Out", "Use this to set a clip fade"},
        {20002, "Stop Clips in this Colon", "Use this to stop and remove all running clips "},
        {20003, "Make Auto Step", "Use this to step after certain time"},
        {20004, "Send I/O Command", "Issue an I/O command"},
        {20005, "Load a Keystone File", "Load a keystone file"},
        {20006, "Create a Time Condition", "Create a Time Condition"},
        {20007, "Create a Date Condition", "Create a Date Condition"},
        {-1, "", ""},
        {20014, "Clear this Cel", "Use this to clear this cel"},
        {-1, "", ""},
        {20008, "Insert Cel", "Use this to insert a cel"},
        {20010, "Remove Cel", "Use this to remove a cel"},
        {20009, "Insert Row", "Use this to insert a row"},
        {20011, "Remove Row", "Use this to remove a row"},
        {20012, "Insert Colon", "Use this to insert a colon"},
        {20013, "Remove Colon", "Use this to remove a colon"},
    };
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(handler_while_open, static_cast<wxEvtHandler*>(&first));
    EXPECT_EQ(frame->GetEventHandler(), static_cast<wxEvtHandler*>(frame));

    mouse(cell(1, 0), qel_mouse_right_release);
    std::vector<shown_entry> without_conditions = expected;
    without_conditions.erase(without_conditions.begin() + 6, without_conditions.begin() + 8);
    EXPECT_EQ(shown, without_conditions);
}

TEST_F(PlaylistCellMenu, TypeCommandsKeepTheOtherSettingsAndClearResets)
{
    qel_playlistitem& c = cell(0, 2);
    const std::vector<std::pair<int, int>> types = {{20000, 1}, {20001, 2}, {20002, 4}, {20003, 3},
                                                    {20004, 5}, {20005, 6}, {20006, 7}, {20007, 8}};
    for (const auto& [id, type] : types) {
        choose(c, id);
        EXPECT_EQ(c.Type, type) << id;
    }
    choose(c, 20000);
    c.PreloadIndex = 4;
    c.FadeInTime = 1250;
    c.FadeOutTime = 3000;
    choose(c, 20003);
    EXPECT_EQ(c.Type, qel_playlistitem::type_auto_advance);
    choose(c, 20000);
    EXPECT_EQ(c.Type, qel_playlistitem::type_trigger_clip);
    EXPECT_EQ(c.PreloadIndex, 4);
    EXPECT_EQ(c.FadeInTime, 1250);
    EXPECT_EQ(c.FadeOutTime, 3000);

    choose(c, 20014);
    EXPECT_EQ(c.Type, qel_playlistitem::type_empty);
    EXPECT_EQ(c.PreloadIndex, qel_playlistitem::none);
    EXPECT_EQ(frame->GetEventHandler(), static_cast<wxEvtHandler*>(frame));
}

TEST_F(PlaylistCellMenu, GridCommandsEditAroundTheCell)
{
    const int rows = container->row_count();
    const int cols = container->column_count();
    choose(cell(1, 2), 20009);  // insert row
    EXPECT_EQ(container->row_count(), rows + 1);
    choose(cell(1, 2), 20012);  // insert column
    EXPECT_EQ(container->column_count(), cols + 1);
    choose(cell(2, 0), 20013);  // remove column
    EXPECT_EQ(container->column_count(), cols);

    // Removing the cell's own row: it is still there until the next frame.
    qel_ptr<qel_playlistitem> doomed = container->cell(0, 3);
    choose(*doomed, 20011);
    EXPECT_EQ(container->row_count(), rows);
    EXPECT_TRUE(doomed);
    EXPECT_NE(container->cell(0, 3).raw(), doomed.raw());
    EXPECT_EQ(frame->GetEventHandler(), static_cast<wxEvtHandler*>(frame));
    // The next pass (nothing to draw) deletes it.
    g_widgetreg->update_and_draw();
    EXPECT_FALSE(doomed);
}

TEST_F(PlaylistCellMenu, TheCellLeavesTheFrameEvenWhenTheMenuThrows)
{
    qel_playlistitem::show_popup = [](wxWindow&, wxMenu&, const wxPoint&) {
        throw std::runtime_error("menu failed");
    };
    EXPECT_THROW(mouse(cell(0, 0), qel_mouse_right_release), std::runtime_error);
    EXPECT_EQ(frame->GetEventHandler(), static_cast<wxEvtHandler*>(frame));
    // A menu command after the menu closed reaches nobody.
    const int type = cell(0, 0).Type;
    wxCommandEvent e(wxEVT_MENU, 20003);
    frame->GetEventHandler()->ProcessEvent(e);
    EXPECT_EQ(cell(0, 0).Type, type);
}
