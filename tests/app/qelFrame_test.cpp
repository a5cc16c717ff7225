/*
 * Tests the main window through a real frame: its menu bar, the recent show files and the undo and
 * redo commands. The fixture moves each test into a temporary directory and drops the
 * configuration store afterwards, so settings are not shared through it. Recent files are checked
 * both in the frame's list and in the stored keys. The undo test sends menu events straight to the
 * frame and watches a small control whose state is one number.
 */
#include "app/qelFrame.h"
#include "core/qel_configstore.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_toolkit.h"
#include "core/qel_globals.h"
#include "widgets/qel_undoable.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widgetreg.h"
#include "widgets/qel_widget_globals.h"

#include <gtest/gtest.h>
#include <wx/accel.h>
#include <wx/menu.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace {
class MainWindowTest : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so no frame is created without a display;
    // TearDown still runs.
    void SetUp() override
    {
        if (!qel_test_toolkit_ready())
            GTEST_SKIP() << "no display for the toolkit";
    }
    // Releases references still held, whoever took them, until the count is 0. This runs before
    // the fixture's members are destroyed, so the temporary directory is still the current one.
    void TearDown() override
    {
        while (qel_configstore::use_count() > 0)
            qel_configstore::release();
    }

    // The window as start-up creates it, deleted at the end of the test.
    struct frame_holder {
        qelFrame* frame;
        frame_holder() : frame(new qelFrame(nullptr, "test", wxPoint(100, 100), wxSize(1023, 650), wxDEFAULT_FRAME_STYLE)) {}
        // Deletes directly: Destroy() on a top-level window waits for idle time in the event loop,
        // which these tests never run. The frame is therefore gone when the holder's block ends.
        ~frame_holder() { delete frame; }
        qelFrame* operator->() const { return frame; }
    };

    std::string setting(const std::string& key)
    {
        qel_configref config;
        return config->get_string("/filesaving/lastfile/", key, "<none>");
    }
    void store(const std::string& key, const std::string& value)
    {
        qel_configref config;
        config->set_string("/filesaving/lastfile/", key, value);
    }

    qel_temp_dir dir_;
    // Declared after dir_ because it takes its path; destroyed before it, so the directory is left
    // while dir_ still exists.
    qel_chdir_scope cwd_{dir_.path()};
};

// Spells a menu item's key in the form the table below uses, with ctrl always ahead of shift:
// Ctrl+Shift+S gives "ctrl+shift+s", and an item without a key gives "".
std::string accel_text(wxMenuItem* item)
{
    wxAcceleratorEntry* accel = item->GetAccel();
    std::string text;
    if (!accel)
        return text;
    if (accel->GetFlags() & wxACCEL_CTRL)
        text += "ctrl+";
    if (accel->GetFlags() & wxACCEL_SHIFT)
        text += "shift+";
    text += static_cast<char>(std::tolower(accel->GetKeyCode()));
    // GetAccel returns a new object that the caller owns.
    delete accel;
    return text;
}
}

TEST_F(MainWindowTest, MenuBarHasEveryEntryWithItsKeyAndCheckState)
{
    frame_holder frame;
    wxMenu* capture = frame->build_menu_bar();
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);

    std::vector<std::string> menus;
    for (size_t i = 0; i < bar->GetMenuCount(); ++i)
        menus.push_back(bar->GetMenuLabel(i).utf8_string());
    // GetMenuLabel keeps the & markers, so this comparison covers the order of the menus and their
    // Alt letters as well.
    EXPECT_EQ(menus, (std::vector<std::string>{"&File", "S&et", "&Preload", "P&laylist", "&Keystone+Softedge",
                                               "&Capture and Screenshot", "&Settings"}));
    EXPECT_EQ(capture, bar->GetMenu(5));

    struct row { int id; const char* label; const char* accel; };
    const row table[] = {
        {6015, "Load", "shift+l"},
        {6013, "Save", "shift+s"},
        {6014, "Save as..", "ctrl+shift+s"},
        {6050, "Load Showfile", ""},
        {6051, "Edit Showfile", ""},
        {6052, "Create Showfile", ""},
        {6010, "Open Movie", "ctrl+o"},
        {6031, "Undo", "ctrl+z"},
        {6032, "Redo", "ctrl+shift+z"},
        {wxID_EXIT, "Exit", "ctrl+x"},
        {6053, "Go Kiosk Mode", ""},
        {6011, "Save Set", ""},
        {6012, "Save Set as..", ""},
        {6017, "New Set", ""},
        {6016, "Load Set", ""},
        {6018, "Import Set", ""},
        {6036, "Load Preload", ""},
        {6039, "Save Preload", ""},
        {6040, "Save Preload as..", ""},
        {6037, "Clear Preload", ""},
        {6038, "Import Multiple Clips", ""},
        {6041, "Load Playlist", ""},
        {6042, "Save Playlist", ""},
        {6043, "Save Playlist as..", ""},
        {6044, "Clear Playlist", ""},
        {6045, "Create Playlist from Preload", ""},
        {6046, "Define Time Warp", ""},
        {6047, "Run Time Warp", "ctrl+t"},
        {6048, "Stop Time Warp", "ctrl+shift+t"},
        {6049, "Do only warps", ""},
        {6030, "Load Output Correction", ""},
        {6028, "Save Output Correction", ""},
        {6029, "Save Output Correction As", ""},
        {6034, "Record before keystone", ""},
        {6033, "Record in fixed frame times", ""},
        {6035, "Make Screenshot", "ctrl+shift+p"},
        {6021, "Input and Output - Keyboard, Midi, DMX etc.", "shift+1"},
        {6026, "Media - Clips,Images,Live,Virtual", "shift+2"},
        {6019, "Shader - Management,Download", "shift+3"},
        {6027, "Windows - Misc", "shift+4"},
        {6022, "Stability - Memory,Performance", "shift+5"},
        {6023, "Filecache - Behaviour,Management", "shift+6"},
        {6025, "Error and Log Window", "ctrl+shift+l"},
        {6020, "About Qelvaroth", ""},
        {6055, "Check for update", ""},
        {6009, "Reload Effects", "ctrl+shift+r"},
    };
    // FindItem searches the whole bar, submenus included, so the table pins id, label and key but
    // not the menu an entry sits in. GetItemLabelText strips markers and the key text, hence the
    // plain labels.
    for (const auto& r : table) {
        wxMenuItem* item = bar->FindItem(r.id);
        // Must be an ASSERT: the next lines dereference the item.
        ASSERT_NE(item, nullptr) << r.label;
        EXPECT_EQ(item->GetItemLabelText().utf8_string(), r.label) << r.id;
        EXPECT_EQ(accel_text(item), r.accel) << r.label;
    }

    struct check { int id; bool checked; };
    for (const check c : {check{6049, false}, check{6034, true}, check{6033, false}}) {
        wxMenuItem* item = bar->FindItem(c.id);
        // The pointer is tested first, so a missing item fails here instead of being dereferenced.
        ASSERT_TRUE(item && item->IsCheckable()) << c.id;
        EXPECT_EQ(item->IsChecked(), c.checked) << c.id;
    }
}

// Alt and a letter opens one menu: no two menus of the bar share their
// letter, and Alt+S is "Settings".
TEST_F(MainWindowTest, EveryMenuOfTheBarHasALetterOfItsOwn)
{
    frame_holder frame;
    frame->build_menu_bar();
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    std::map<char, std::string> owner;
    for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
        const std::string label = bar->GetMenuLabel(i).utf8_string();
        // The letter follows the marker, not the start of the label: "S&et" yields e and
        // "P&laylist" yields l, which leaves s and p to "&Settings" and "&Preload".
        const size_t amp = label.find('&');
        ASSERT_TRUE(amp != std::string::npos && amp + 1 < label.size()) << label << " has no letter";
        // Lower case, since Alt+S and Alt+s are the same key. The unsigned cast keeps tolower
        // defined for bytes above 127.
        const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(label[amp + 1])));
        // emplace leaves an existing entry alone, so on a clash at->second names the menu that
        // took the letter first.
        const auto [at, fresh] = owner.emplace(letter, label);
        EXPECT_TRUE(fresh) << label << " shares Alt+" << letter << " with " << at->second;
    }
    EXPECT_EQ(owner['s'], "&Settings");
}

TEST_F(MainWindowTest, RecentFilesComeBackInOrderAndNewOnesGoOnTop)
{
    // Stored before the frame exists, so that it finds them when it builds its list. The empty
    // slot 1 must close up: slots 0 and 2 become entries 0 and 1.
    store("mru_showfile0", "/shows/A.qel");
    store("mru_showfile1", "");  // skipped
    store("mru_showfile2", "/shows/B.qel");
    {
        // The inner block destroys the frame before the settings are read back below.
        frame_holder frame;
        frame->build_menu_bar();
        EXPECT_EQ(frame->recent_files(), (std::vector<std::string>{"/shows/A.qel", "/shows/B.qel"}));
        frame->add_recent_file("/shows/C.qel");
        EXPECT_EQ(frame->recent_files(),
                  (std::vector<std::string>{"/shows/C.qel", "/shows/A.qel", "/shows/B.qel"}));
        // Nothing bound yet: no empty entry.
        frame->add_recent_file("");
        EXPECT_EQ(frame->recent_files().size(), 3u);
        // A file already listed moves to the top.
        frame->add_recent_file("/shows/B.qel");
        EXPECT_EQ(frame->recent_files().front(), "/shows/B.qel");
    }
    // Moving B up turned C, A, B into B, C, A; the stored keys must be renumbered from 0 to match.
    EXPECT_EQ(setting("mru_showfile0"), "/shows/B.qel");
    EXPECT_EQ(setting("mru_showfile1"), "/shows/C.qel");
    EXPECT_EQ(setting("mru_showfile2"), "/shows/A.qel");
}

TEST_F(MainWindowTest, RecentFilesKeepTheNineNewest)
{
    frame_holder frame;
    frame->build_menu_bar();
    // Ten files for nine places: 9 ends up on top and 0, the oldest, drops out.
    for (int i = 0; i < 10; ++i)
        frame->add_recent_file("/shows/" + std::to_string(i) + ".qel");
    std::vector<std::string> files = frame->recent_files();
    ASSERT_EQ(files.size(), 9u);
    EXPECT_EQ(files.front(), "/shows/9.qel");
    EXPECT_EQ(files.back(), "/shows/1.qel");
    // Read while the frame is still alive, so the list has to be stored as files are added, not
    // just when the window closes. Suffix 8 is the ninth place.
    EXPECT_EQ(setting("mru_showfile8"), "/shows/1.qel");
}

namespace {
// A control with one number as its state, stepped by the menu.
class numbered_control : public qel_widget, public qel_undoable<int> {
public:
    int get_type() override { return 1; }
    int get_state() override { return state; }
    void set_state(int s) override { state = s; }
    void undo() override { step_back(); }
    void redo() override { step_forward(); }
    // The state is set before remember is called, so the history records the value after the
    // change: after 1, 2, 3 a single undo returns to 2.
    void change(int s)
    {
        state = s;
        remember(this);
    }
    int state = 0;
};
}

TEST_F(MainWindowTest, MenuUndoAndRedoStepAControlBackAndForth)
{
    // Needed before the control is built, because the qel_widget constructor registers with it.
    g_widgetreg = new qel_widgetreg();
    // The history is shared by the whole program; steps left by another test would upset the
    // counts below.
    qel_undo_history::clear();
    {
        // Ends the control's and the frame's lives before the registry is deleted, which requires
        // every widget to be gone. The control, declared last, goes first.
        frame_holder frame;
        numbered_control control;
        control.change(1);
        control.change(2);
        control.change(3);
        auto menu = [&](int id) {
            // Handled synchronously, so the state can be checked on the next line. The menu bar is
            // never built here: the frame answers the ids without it.
            wxCommandEvent event(wxEVT_MENU, id);
            frame->ProcessWindowEvent(event);
        };
        menu(qelFrame::id_undo);
        EXPECT_EQ(control.state, 2);
        menu(qelFrame::id_undo);
        EXPECT_EQ(control.state, 1);
        menu(qelFrame::id_redo);
        EXPECT_EQ(control.state, 2);
        control.change(9);  // a new change: nothing left to redo
        menu(qelFrame::id_redo);
        EXPECT_EQ(control.state, 9);
        // Goes back to 2, the state 9 was made from; the 3 that had been undone is no longer in
        // the history.
        menu(qelFrame::id_undo);
        EXPECT_EQ(control.state, 2);
    }
    // Leaves none of this control's steps to later tests, and clears them while the registry still
    // exists.
    qel_undo_history::clear();
    delete g_widgetreg;
    g_widgetreg = nullptr;
}
