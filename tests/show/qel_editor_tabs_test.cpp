// The editor panel without GL: its tabs and who hears the keyboard, the
// stored tab and kiosk mode at start, its buttons, the delayed preload
// commands and keystone loads sent over OSC.
#include "control/qel_control_globals.h"
#include "control/qel_iokeyboard.h"
#include "core/qel_configstore.h"
#include "core/qel_globals.h"
#include "show/qel_editor_fixture.h"
#include "show/qel_show_hooks.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_log.h"
#include "widgets/qel_button.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {
// Tab indices as the panel lays them out, left to right.
constexpr int preload_index = 0, playlist_index = 1, keystone_index = 2, live_index = 3, capture_index = 4;

// An editor with preload places whose clips are test widgets; each clip has
// one button "Add" (a clip's label before a colon is what commands match).
class places_editor : public counting_editor {
public:
    explicit places_editor(int places)
    {
        for (int i = 0; i < places; ++i) {
            clips.push_back(std::make_unique<test_widget>(14));
            buttons.push_back(std::make_unique<qel_button>());
            buttons.back()->set_receiver(qel_ptr<qel_widget>(clips.back().get()), 7);
            clips.back()->add_child("Add:once", buttons.back().get());
        }
    }
    // The clicks each place's "Add" button gave its clip.
    int clicks(size_t place) const
    {
        const auto& changes = clips[place]->changes;
        return static_cast<int>(std::count_if(changes.begin(), changes.end(), [](const qel_value_event& e) {
            return static_cast<int>(e.sender_id) == 7 && static_cast<int>(e.kind) == 1;
        }));
    }
    std::vector<std::unique_ptr<test_widget>> clips;
    std::vector<std::unique_ptr<qel_button>> buttons;

protected:
    size_t preload_place_count() override { return clips.size(); }
    qel_widget* preload_place_clip(size_t index) override
    {
        return index < clips.size() ? clips[index].get() : nullptr;
    }
};

class EditorTabs : public ::testing::Test {
protected:
    void TearDown() override
    {
        editor.reset();
        keyboard.reset();
        g_iokeyboard = nullptr;
        g_editor = nullptr;
        qel_show_room_hooks() = qel_show_hooks();
    }
    // The keyboard device as start-up makes it, after the editor.
    void make_keyboard()
    {
        keyboard = std::make_unique<qel_iokeyboard>();
        g_iokeyboard = keyboard.get();
    }
    places_editor& make_editor(int places = 0)
    {
        editor = std::make_unique<places_editor>(places);
        g_editor = editor.get();
        editor->set_bbox(0.0f, 0.0f, 8.5f, 6.0f);
        return *editor;
    }
    bool stage_hears_keyboard() const { return keyboard && keyboard->has_listener(&editor->keystone()); }
    int kind_of_current() const { return editor->tab_kinds()[static_cast<size_t>(editor->current_tab())]; }

    registry_fixture registry;
    std::unique_ptr<qel_iokeyboard> keyboard;
    std::unique_ptr<places_editor> editor;
};
}

TEST_F(EditorTabs, TheTabsRunPreloadPlaylistKeystoneLiveEditorCapture)
{
    places_editor& e = make_editor();
    EXPECT_EQ(e.tab_kinds(), (std::vector<int>{qel_editor::preload_tab, qel_editor::playlist_tab,
                                               qel_editor::keystone_tab, qel_editor::live_editor_tab,
                                               qel_editor::capture_tab}));
    EXPECT_EQ(e.tab_button(0).get_label(), "preload tab");
    EXPECT_EQ(e.tab_button(1).get_label(), "playlist");
    EXPECT_EQ(e.tab_button(4).get_label(), "compression progress");
    EXPECT_EQ(e.new_clip_button().get_text(), "New Clip ..");
}

// Whatever changes the tab, the keystone stage hears the keyboard exactly
// while its tab is current (else the arrow keys move projection pivots
// while another tab shows).
TEST_F(EditorTabs, EveryTabChangeKeepsTheStageAListenerExactlyWhileItsTabIsCurrent)
{
    places_editor& e = make_editor();
    make_keyboard();
    struct step {
        const char* what;
        std::function<void()> act;
        int index;
    };
    const std::vector<step> steps = {
        {"select keystone", [&] { e.select_tab(keystone_index); }, keystone_index},
        {"osc 0.0", [&] { e.set_value(0.0f); }, preload_index},
        {"osc 0.5", [&] { e.set_value(0.5f); }, keystone_index},
        {"live editor", [&] { e.show_live_editor_tab(); }, live_index},
        {"osc 0.5 again", [&] { e.set_value(0.5f); }, keystone_index},
        {"playlist", [&] { EXPECT_EQ(e.show_playlist_tab(), playlist_index); }, playlist_index},
        {"tab button 2", [&] { e.on_child_changed({102.0f, 0.0f, 0.0f, 1.0f}); }, keystone_index},
        {"osc 1.0", [&] { e.set_value(1.0f); }, capture_index},
        {"select keystone twice", [&] { e.select_tab(keystone_index); e.select_tab(keystone_index); },
         keystone_index},
        {"select out of range", [&] { e.select_tab(5); }, keystone_index},
        {"select capture", [&] { e.select_tab(capture_index); }, capture_index},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(e.current_tab(), s.index);
        const bool keystone_current = s.index == keystone_index;
        EXPECT_EQ(stage_hears_keyboard(), keystone_current);
        EXPECT_EQ(e.keystone().is_tab_shown(), keystone_current);
        EXPECT_EQ(e.is_preload_tab_shown(), s.index == preload_index);
    }
    // The stage goes with the editor: it must leave the keyboard first.
    e.select_tab(keystone_index);
    const qel_iolistener* stage = &e.keystone();
    editor.reset();
    g_editor = nullptr;
    EXPECT_FALSE(keyboard->has_listener(stage));
}

TEST_F(EditorTabs, AnOscNumberPicksTheTabByTruncationWithoutTouchingTheHint)
{
    places_editor& e = make_editor();
    make_keyboard();
    e.select_tab(live_index);
    const std::string hint = e.get_label();
    struct value_case {
        float value;
        int index;
    };
    for (const value_case& c : std::vector<value_case>{{1.0f, capture_index},
                                                       {0.49f, playlist_index},
                                                       {0.75f, live_index},
                                                       {7.0f, capture_index},
                                                       {-2.0f, preload_index},
                                                       {std::nanf(""), preload_index}}) {
        SCOPED_TRACE(c.value);
        e.set_value(c.value);
        EXPECT_EQ(e.current_tab(), c.index);
        EXPECT_EQ(e.get_label(), hint);
    }
}

TEST_F(EditorTabs, SelectingATabSetsItsHintAndTheKeystoneTabNeedsTheKeyboard)
{
    places_editor& e = make_editor();
    e.select_tab(live_index);
    EXPECT_EQ(e.get_label(), "editor - doubleclick to open file dialog");
    e.select_tab(capture_index);
    EXPECT_EQ(e.get_label(), "capture - lock capturing at the capture progress bars");
    e.select_tab(playlist_index);
    EXPECT_EQ(e.get_label(), "playlist - arrange and play preloads sequentially");
    // No keyboard device yet: the stage could not hear its arrow keys.
    e.select_tab(keystone_index);
    EXPECT_EQ(e.current_tab(), preload_index);
    EXPECT_EQ(e.get_label(), "preloads - click to open");
    EXPECT_FALSE(e.keystone().is_tab_shown());
    e.select_tab(-1);
    EXPECT_EQ(e.current_tab(), preload_index);
}

TEST_F(EditorTabs, TheStoredTabAndKioskModeChooseTheFirstTabAndTheLastTabIsStoredAtTheEnd)
{
    struct start_case {
        int stored;
        bool kiosk;
        int index;
    };
    for (const start_case& c : std::vector<start_case>{{capture_index, false, capture_index},
                                                       // the keyboard does not exist while the editor is built
                                                       {keystone_index, false, preload_index},
                                                       {9, false, preload_index},
                                                       {live_index, true, capture_index}}) {
        SCOPED_TRACE(c.stored);
        {
            qel_configref config;
            config->set_int("/windows/misc/editor", "last_active_tab", c.stored);
            config->set_bool("/windows/misc/", "kiosk_mode", c.kiosk);
        }
        places_editor& e = make_editor();
        EXPECT_EQ(e.current_tab(), c.index);
        EXPECT_EQ(e.is_kiosk_mode(), c.kiosk);
        e.select_tab(playlist_index);
        editor.reset();
        g_editor = nullptr;
        EXPECT_EQ(qel_configref()->get_int("/windows/misc/editor", "last_active_tab", -1), playlist_index);
    }
}

TEST_F(EditorTabs, ButtonsOpenTheMediaDialogAndTheKioskDialogAndTheDoubleClickOnlyOnTheLiveTab)
{
    places_editor& e = make_editor();
    int media_dialogs = 0, open_movies = 0, kiosk_dialogs = 0;
    bool operator_leaves = false;
    qel_show_room_hooks().open_media_dialog = [&] { ++media_dialogs; };
    qel_show_room_hooks().post_open_movie = [&] { ++open_movies; };
    qel_show_room_hooks().run_kiosk_dialog = [&] {
        ++kiosk_dialogs;
        return operator_leaves;
    };

    e.on_child_changed({0.0f, 0.0f, 0.0f, 1.0f});  // "New Clip .."
    EXPECT_EQ(media_dialogs, 1);
    e.on_child_changed({0.0f, 0.0f, 0.0f, 0.0f});  // a press is no click
    EXPECT_EQ(media_dialogs, 1);

    e.enter_kiosk_mode();
    e.on_child_changed({1.0f, 0.0f, 0.0f, 1.0f});  // the cover, the dialog kept kiosk mode
    EXPECT_EQ(kiosk_dialogs, 1);
    EXPECT_TRUE(e.is_kiosk_mode());
    operator_leaves = true;
    e.on_child_changed({1.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(kiosk_dialogs, 2);
    EXPECT_FALSE(e.is_kiosk_mode());

    qel_mouse_event double_click;
    double_click.kind = qel_mouse_double_click;
    double_click.button = 0;
    e.select_tab(capture_index);
    e.handle_mouse_event(double_click);
    EXPECT_EQ(open_movies, 0);
    e.select_tab(live_index);
    e.handle_mouse_event(double_click);
    EXPECT_EQ(open_movies, 1);
}

TEST_F(EditorTabs, DelayedCommandsPressTheButtonOfAPlaceAndReportAMissingOneToTheLogOnce)
{
    places_editor& e = make_editor(2);
    // Reachable by the editor's own address, beside "/qel/preload/add".
    for (const char* word : {"add", "swap", "flipflop"}) {
        SCOPED_TRACE(word);
        EXPECT_EQ(g_widgetreg->find_by_name(std::string("/qel/editor/") + word).raw(), &e.command_receiver(word));
        EXPECT_EQ(e.find_child(word).raw(), &e.command_receiver(word));
    }

    // Through the receiver: nothing within its 500 ms, the click after.
    qel_clock_ms = 10000;
    qel_commandreceiver_delayed& add = e.command_receiver("add");
    ASSERT_TRUE(add.handle_osc_message({qel_osc_argument{'f', 2.0f, 0, ""}}, ""));
    qel_clock_ms = 10500;
    add.update();
    EXPECT_EQ(e.clicks(1), 0);
    qel_clock_ms = 10501;
    add.update();
    EXPECT_EQ(e.clicks(0), 0);
    EXPECT_EQ(e.clicks(1), 1);
    qel_clock_ms = 0;

    qel_report_capture log;
    // Places out of range are dropped without a word.
    for (float place : {0.0f, 3.0f, -1.0f, std::numeric_limits<float>::infinity()})
        e.on_child_changed({2.0f, place, 0.0f, 4.0f});
    EXPECT_EQ(e.clicks(0) + e.clicks(1), 1);
    EXPECT_TRUE(log.lines().empty());
    // No clip has a "swap" child: said once in the log, not in the error box.
    for (int i = 0; i < 5; ++i)
        e.on_child_changed({3.0f, 1.0f, 0.0f, 4.0f});
    EXPECT_EQ(std::count(log.lines().begin(), log.lines().end(), "Could not resolve command"), 1);
    EXPECT_EQ(e.clicks(0), 0);
}

// The place is the value less one, cut toward zero: a value between 0 and
// 2 names the first place, 0 and below names none.
TEST_F(EditorTabs, ACommandValueNamesThePlaceItsValueLessOneCutTowardZero)
{
    places_editor& e = make_editor(2);
    struct row {
        float value;
        int place;  // from 0; -1: none
    };
    const row rows[] = {
        {0.5f, 0},  {0.01f, 0}, {1.0f, 0},  {1.99f, 0}, {2.0f, 1},     {2.99f, 1},
        {3.0f, -1}, {0.0f, -1}, {-0.5f, -1}, {-1.0f, -1}, {NAN, -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.value);
        const int before[] = {e.clicks(0), e.clicks(1)};
        e.on_child_changed({2.0f, r.value, 0.0f, 4.0f});
        EXPECT_EQ(e.clicks(0) - before[0], r.place == 0 ? 1 : 0);
        EXPECT_EQ(e.clicks(1) - before[1], r.place == 1 ? 1 : 0);
    }
}

TEST_F(EditorTabs, AMissingKeystoneFileIsReportedWithoutADialog)
{
    places_editor& e = make_editor();
    qel_report_capture log;
    // A dialog here would wait for an operator who is not there.
    EXPECT_FALSE(e.load_keystone_file("gone.qelkeystone2"));
    ASSERT_FALSE(log.lines().empty());
    EXPECT_NE(log.lines().back().find("gone.qelkeystone2"), std::string::npos);
}

TEST_F(EditorTabs, TheTimeSyncWarningComesWithTheFirstKeystoneTabOnly)
{
    places_editor& e = make_editor();
    make_keyboard();
    qel_configref()->set_bool("/osc/broadcast/", "timesync", true);
    qel_report_capture log;
    e.select_tab(keystone_index);
    e.select_tab(capture_index);
    e.select_tab(keystone_index);
    const auto warnings = std::count_if(log.lines().begin(), log.lines().end(), [](const std::string& line) {
        return line.find("OSC timesync activated and Keystone Tab active") != std::string::npos;
    });
    EXPECT_EQ(warnings, 1);
}
