// The cue cell's property panel: each control stores into the cell only
// what it is meant to and only for its own kind of report, binding stores
// what the number fields clamp, the controls report to the cell bound
// last, and the date and time dialogs (answered here) store what was
// entered and nothing on Cancel.
#include "core/qel_configstore.h"
#include "core/qel_messagebox.h"
#include "show/qel_getdateortimefromuser.h"
#include "show/qel_grid_settings.h"
#include "show/qel_playlistitem.h"
#include "show/qel_playlistitem_panel.h"
#include "support/qel_test_toolkit.h"
#include "widgets/qel_widget_fixture.h"

#include <gtest/gtest.h>
#include <wx/datectrl.h>
#include <wx/intl.h>
#include <wx/textctrl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {
// Fixture for cells that stand in no container. Their controls are shared between the live cells,
// so a test binds the cell it means before it touches a control. Dialog questions and the modal
// run go through replaceable functions, which the teardown puts back so that a later test does not
// call into locals of this one.
class PlaylistItemPanel : public ::testing::Test {
protected:
    // The cells go first, while the registry and the configuration still exist. The shared
    // controls disappear together with the last of them, so the next test starts by building new
    // ones.
    void TearDown() override
    {
        items.clear();
        qel_set_question_function(old_question);
        qel_getdateortimefromuser::run_modal = nullptr;
    }
    // The fixture owns the cell. The returned reference stays valid when more cells are made,
    // because the vector moves the pointers and not the cells.
    qel_playlistitem& make_item()
    {
        items.push_back(std::make_unique<qel_playlistitem>(nullptr, 0, static_cast<int>(items.size())));
        return *items.back();
    }
    // Looks the controls up on each call, since they exist only while some cell does. A test must
    // have made a cell before it asks.
    qel_playlistitem_controls& controls()
    {
        qel_playlistitem_controls* c = qel_playlistitem_shared_controls();
        EXPECT_NE(c, nullptr);
        return *c;
    }
    // Changes a control while nobody listens, as if the user's edit had not
    // been reported yet.
    static void quietly(qel_widget& control, const std::function<void()>& edit)
    {
        // The receiver is taken away under the same report id and given back afterwards. Left in
        // place, it would store the edit at once, and the reports sent later by hand could no
        // longer show which kind does the storing.
        const qel_ptr<qel_widget> receiver = control.get_receiver();
        const int id = control.get_report_id();
        control.set_receiver(nullptr, id);
        edit();
        control.set_receiver(receiver, id);
    }
    // Packs a report as the cell expects it: the control's id in the first component and the kind
    // in the fourth. Calling the handler directly lets a test send kinds that the control itself
    // might not send.
    static void report(qel_playlistitem& item, int id, int kind)
    {
        item.on_child_changed({static_cast<float>(id), 0.0f, 0.0f, static_cast<float>(kind)});
    }

    // Declared before the cells, so it is built before them and outlives them.
    registry_fixture registry;
    qel_configref config;
    std::vector<std::unique_ptr<qel_playlistitem>> items;
    // Runs while the fixture is built: it removes the current question function and keeps it for
    // the teardown.
    qel_question_function old_question = qel_set_question_function(nullptr);
};

// The text in the language the lists show, or the text itself when there is no translation. Tests
// that choose or compare list entries need it to pass under any locale.
std::string tr(const char* text)
{
    return wxGetTranslation(text).utf8_string();
}
}  // namespace

TEST_F(PlaylistItemPanel, EachControlStoresOnlyItsFieldAndOnlyForItsOwnKind)
{
    using c_t = qel_playlistitem_controls;
    // One control's case: the kind of report that must store, an edit made on the control, how to
    // read the cell's field back as text, and the text expected after storing.
    struct row {
        int id;
        int kind;
        std::function<void(c_t&)> edit;
        std::function<std::string(const qel_playlistitem&)> field;
        std::string stored;
        // A fader stores what it shows on every report: a press, a drag
        // step, a typed number or a route moves it as a release does.
        bool every_kind = false;
    };
    // Some fields read back two values, because one report stores both: the preload index with its
    // pool gives "7 7-7", and the jump with an empty pool gives "4 " with the blank kept. The
    // repeat row expects "3 loop" since a repeat also changes the play mode of a one-shot cell.
    // The two condition lists are chosen by translated text, while the cell must hold the
    // untranslated token.
    const std::vector<row> rows = {
        {c_t::id_preload, 2, [](c_t& c) { c.preload.set_pool("7-7"); c.preload.set_int(7); },
         [](const qel_playlistitem& i) { return std::to_string(i.PreloadIndex) + " " + i.PreloadIndexString; },
         "7 7-7"},
        {c_t::id_play_mode, 1, [](c_t& c) { c.play_mode.set_selection_by_text("loop"); },
         [](const qel_playlistitem& i) { return i.ClipPlayMode; }, "loop"},
        {c_t::id_trigger_mode, 1, [](c_t& c) { c.trigger_mode.set_selection_by_text("manual, end clip"); },
         [](const qel_playlistitem& i) { return i.ClipTriggerMode; }, "manual, end clip"},
        {c_t::id_fade_in, 2, [](c_t& c) { c.fade_in.set_int(1500); },
         [](const qel_playlistitem& i) { return std::to_string(i.FadeInTime); }, "1500"},
        {c_t::id_fade_out, 2, [](c_t& c) { c.fade_out.set_int(2500); },
         [](const qel_playlistitem& i) { return std::to_string(i.FadeOutTime); }, "2500"},
        {c_t::id_repeat, 2, [](c_t& c) { c.repeat.set_int(3); },
         [](const qel_playlistitem& i) { return std::to_string(i.RepeatPlayback) + " " + i.ClipPlayMode; },
         "3 loop"},
        {c_t::id_clear_on_end, 1, [](c_t& c) { c.clear_on_end.set_state(false); },
         [](const qel_playlistitem& i) { return std::string(i.ClearOnEnd ? "on" : "off"); }, "off"},
        {c_t::id_io_command, 9, [](c_t& c) { c.io_command.set_text("DMX 255"); },
         [](const qel_playlistitem& i) { return i.IOCommand; }, "DMX 255"},
        {c_t::id_keystone_file, 9, [](c_t& c) { c.keystone_file.set_text("/shows/a.qelkeystone2"); },
         [](const qel_playlistitem& i) { return i.KeystoneFilename; }, "/shows/a.qelkeystone2"},
        {c_t::id_fade_target_time, 2, [](c_t& c) { c.fade_target_time.set_int(4000); },
         [](const qel_playlistitem& i) { return std::to_string(i.FadeTargetTime); }, "4000"},
        {c_t::id_fade_target_value, 1, [](c_t& c) { c.fade_target_value.set_value(0.5f); },
         [](const qel_playlistitem& i) { return std::to_string(i.FadeTargetValue); }, std::to_string(0.5), true},
        {c_t::id_switch, 1, [](c_t& c) { c.switch_choice.set_selection_by_text(tr("After")); },
         [](const qel_playlistitem& i) { return i.CondSwitchToken; }, "After"},
        {c_t::id_backforth, 1, [](c_t& c) { c.backforth_choice.set_selection_by_text(tr("Go forward")); },
         [](const qel_playlistitem& i) { return i.CondBackforthToken; }, "Go forward"},
        {c_t::id_jump, 2, [](c_t& c) { c.jump.set_pool(""); c.jump.set_int(4); },
         [](const qel_playlistitem& i) { return std::to_string(i.CondJumpAmount) + " " + i.CondJumpAmountString; },
         "4 "},
    };
    for (const row& r : rows) {
        SCOPED_TRACE("id " + std::to_string(r.id));
        // Finds the control by its report id in the list used for binding, so a control missing
        // from that list fails the test too.
        const auto control_of = [&]() -> qel_widget* {
            for (const auto& [w, id] : controls().in_binding_order())
                if (id == r.id)
                    return w;
            return nullptr;
        };
        if (r.every_kind) {
            for (int kind : {-1, 0, 1, 2, 4}) {
                // A new cell for each kind: after the first store the field would already hold the
                // expected value, and later kinds would prove nothing.
                qel_playlistitem& item = make_item();
                // Binding sets the shared control back to the new cell's own value, which undoes
                // the edit of the previous round.
                item.bind_properties();
                ASSERT_NE(r.field(item), r.stored);
                quietly(*control_of(), [&] { r.edit(controls()); });
                report(item, r.id, kind);
                EXPECT_EQ(r.field(item), r.stored) << "kind " << kind;
            }
            continue;
        }
        qel_playlistitem& item = make_item();
        item.bind_properties();
        // Read after binding, because binding may itself store adjusted values in the cell.
        const std::string before = r.field(item);
        ASSERT_NE(before, r.stored);
        qel_widget* control = nullptr;
        for (const auto& [w, id] : controls().in_binding_order())
            if (id == r.id)
                control = w;
        ASSERT_NE(control, nullptr);
        // From here the control shows the new value and the cell still holds the old one, so a
        // report of a wrong kind that stored anything would be noticed.
        quietly(*control, [&] { r.edit(controls()); });
        // The kind that should store is left out here and sent last.
        for (int kind : {0, 1, 2, 4, 6, 7, 9}) {
            if (kind == r.kind)
                continue;
            report(item, r.id, kind);
            EXPECT_EQ(r.field(item), before) << "kind " << kind;
        }
        // Stores the edit made before the loop. This also shows that the field stayed unchanged
        // above because of the kinds, and not because the edit had failed.
        report(item, r.id, r.kind);
        EXPECT_EQ(r.field(item), r.stored);
    }
}

TEST_F(PlaylistItemPanel, RepeatingAOneShotClipSwitchesItToLoop)
{
    qel_playlistitem& item = make_item();
    item.Type = qel_playlistitem::type_trigger_clip;
    ASSERT_EQ(item.ClipPlayMode, "oneshot");
    item.bind_properties();
    EXPECT_EQ(controls().play_mode.get_text(), "oneshot");
    // The control is bound, so this one call reports to the cell, which stores the count, switches
    // its mode to loop and updates the mode list as well.
    controls().repeat.set_int(1);
    EXPECT_EQ(item.RepeatPlayback, 1);
    EXPECT_EQ(item.ClipPlayMode, "loop");
    EXPECT_EQ(controls().play_mode.get_text(), "loop");
}

TEST_F(PlaylistItemPanel, ClearingTheKeystoneFileAsksAndNoKeepsIt)
{
    std::vector<std::string> asked;
    int answer = wxID_NO;
    // Answers in place of the message box. The answer is captured by reference, so the test can
    // change it between two reports. The style must make No the default button.
    qel_set_question_function([&](const std::string& message, const std::string& caption, long style) {
        asked.push_back(message + "|" + caption);
        EXPECT_TRUE(style & wxNO_DEFAULT);
        return answer;
    });
    qel_playlistitem& item = make_item();
    item.Type = qel_playlistitem::type_load_keystone;
    item.KeystoneFilename = "/shows/a.qelkeystone2";
    item.bind_properties();
    EXPECT_EQ(controls().keystone_file.get_text(), "/shows/a.qelkeystone2");
    // With No, neither the field nor the path may change, and the question must have been put
    // exactly once.
    report(item, qel_playlistitem_controls::id_clear_keystone, 1);
    EXPECT_EQ(item.KeystoneFilename, "/shows/a.qelkeystone2");
    EXPECT_EQ(asked, (std::vector<std::string>{"Clear entry?|Clear entry?"}));
    answer = wxID_YES;
    report(item, qel_playlistitem_controls::id_clear_keystone, 1);
    EXPECT_EQ(item.KeystoneFilename, "");
    EXPECT_EQ(controls().keystone_file.get_text(), "");
}

TEST_F(PlaylistItemPanel, BindingStoresWhatTheFieldsClamp)
{
    namespace s = qel_playlist_grid_settings;
    // The fade limit is read once, when the controls are made. A cell still alive here would mean
    // controls with the old limit, and the 5000 set next would have no effect.
    ASSERT_EQ(qel_playlistitem::live_count(), 0);
    // Read when the first cell makes the controls.
    config->set_int(s::path, s::max_fade_key, 5000);
    qel_playlistitem& item = make_item();
    item.Type = qel_playlistitem::type_trigger_clip;
    item.FadeInTime = 8000;
    item.ClipTriggerMode = "auto";
    item.RepeatPlayback = 2;
    ASSERT_EQ(item.PreloadIndex, qel_playlistitem::none);
    ASSERT_EQ(item.ClipPlayMode, "oneshot");
    // Three values change on the way through the controls: the missing index becomes 1, the fade
    // of 8000 is cut to 5000, and the repeat of 2 turns "oneshot" into "loop".
    item.bind_properties();

    qel_playlistitem_controls& c = controls();
    EXPECT_EQ(c.preload.get_int(), 1);
    EXPECT_EQ(c.fade_in.get_int(), 5000);
    // The maximum comes from the configuration, while the step, which was not set, keeps its
    // default.
    EXPECT_EQ(c.fade_in.max_value, 5000);
    EXPECT_EQ(c.fade_in.step, s::max_fade_step_default);
    EXPECT_EQ(c.trigger_mode.get_text(), "auto");
    EXPECT_EQ(c.repeat.get_int(), 2);
    // The condition controls are filled as well, although this is a trigger cell.
    EXPECT_EQ(c.time_text.get_text(), "23:59:59");
    EXPECT_EQ(c.switch_choice.get_text(), tr("Before"));
    // The cell holds what the panel shows: a fresh trigger cell runs place
    // 1, the fade is the longest offered, and repeating loops the clip.
    EXPECT_EQ(item.PreloadIndex, 1);
    EXPECT_EQ(item.FadeInTime, 5000);
    EXPECT_EQ(item.RepeatPlayback, 2);
    EXPECT_EQ(item.ClipPlayMode, "loop");
    EXPECT_EQ(c.play_mode.get_text(), "loop");

    // A second cell bound after it keeps its own values, and the first
    // cell keeps what it stored.
    qel_playlistitem& other = make_item();
    other.PreloadIndex = 7;
    other.FadeInTime = 300;
    // At this moment the controls still show the first cell's index 1, fade 5000 and repeat 2.
    // Setting them to the new values must not report 7 and 300 to the first cell, nor carry the
    // old repeat over and turn this cell to loop.
    other.bind_properties();
    EXPECT_EQ(other.PreloadIndex, 7);
    EXPECT_EQ(other.FadeInTime, 300);
    EXPECT_EQ(other.ClipPlayMode, "oneshot");
    EXPECT_EQ(item.PreloadIndex, 1);
    EXPECT_EQ(item.FadeInTime, 5000);
}

TEST_F(PlaylistItemPanel, TheControlsReportToTheCellBoundLast)
{
    qel_playlistitem& first = make_item();
    qel_playlistitem& second = make_item();
    first.bind_properties();
    second.FadeOutTime = 2000;
    second.bind_properties();
    EXPECT_EQ(controls().fade_out.get_int(), 2000);
    // Goes to the second cell alone; the first keeps the fade-out of 1000 it was made with.
    controls().fade_out.set_int(3000);
    EXPECT_EQ(second.FadeOutTime, 3000);
    EXPECT_EQ(first.FadeOutTime, 1000);
    for (const auto& [control, id] : controls().in_binding_order()) {
        // The cast matters: a cell is also a wxEvtHandler, so its address has to be taken as the
        // widget base before the pointers are compared.
        EXPECT_EQ(control->get_receiver().raw(), static_cast<qel_widget*>(&second)) << id;
        EXPECT_EQ(control->get_report_id(), id);
    }
}

TEST_F(PlaylistItemPanel, TheControlsLiveFromTheFirstCellToTheLast)
{
    // No cell has been made yet, so there are no controls.
    EXPECT_EQ(qel_playlistitem_shared_controls(), nullptr);
    make_item();
    qel_playlistitem_controls* c = qel_playlistitem_shared_controls();
    ASSERT_NE(c, nullptr);
    make_item();
    EXPECT_EQ(qel_playlistitem_shared_controls(), c);
    EXPECT_EQ(c->preload.min_value, 1);
    // The ranges the controls get when the configuration sets no others.
    EXPECT_EQ(c->preload.max_value, 250);
    EXPECT_EQ(c->jump.max_value, 500);
    EXPECT_EQ(c->fade_out.max_value, 100000);
    EXPECT_EQ(c->trigger_mode.get_entry_text(3), "manual, end clip");
    // One cell is left, which is enough to keep the same controls; removing that one ends them.
    items.pop_back();
    EXPECT_EQ(qel_playlistitem_shared_controls(), c);
    items.pop_back();
    EXPECT_EQ(qel_playlistitem_shared_controls(), nullptr);
}

// --- The dialogs, on the real toolkit ---------------------------------------------------

namespace {
class PlaylistItemDialogs : public PlaylistItemPanel {
protected:
    // The skip leaves the test body out, but the inherited teardown still runs and copes with an
    // empty list of cells.
    void SetUp() override
    {
        if (!qel_test_toolkit_ready())
            GTEST_SKIP() << "no display";
    }
};
}  // namespace

TEST_F(PlaylistItemDialogs, TheTimeDialogReadsHoursMinutesSecondsAndCancelKeepsTheTime)
{
    qel_playlistitem& item = make_item();
    item.Type = qel_playlistitem::type_time_condition;
    item.bind_properties();
    std::string title, shown;
    bool date_shown = true;
    std::string typed = "7:5";
    int answer = wxID_OK;
    // Stands in for the modal loop: it notes what the dialog shows, types into it and returns the
    // button, so no window waits for a user.
    qel_getdateortimefromuser::run_modal = [&](qel_getdateortimefromuser& d) {
        title = d.GetTitle().utf8_string();
        date_shown = d.date_picker->IsShown();
        shown = d.time_field->GetValue().utf8_string();
        d.time_field->SetValue(typed);
        return answer;
    };
    // Kind 2 is the double click that opens the dialog.
    report(item, qel_playlistitem_controls::id_time, 2);
    EXPECT_EQ(title, "Enter time as hh:mm:ss");
    EXPECT_FALSE(date_shown);
    EXPECT_EQ(shown, "23:59:59");
    // Milliseconds since midnight. "7:5" reads as 7 hours and 5 minutes with no seconds: 7 * 3600
    // + 5 * 60 = 25500 seconds.
    EXPECT_EQ(item.CondTimeToken, 25500000);
    EXPECT_EQ(controls().time_text.get_text(), "07:05:00");

    // The dialog now opens with the stored time, and the typed 1:2:3 must be dropped.
    answer = wxID_CANCEL;
    typed = "1:2:3";
    report(item, qel_playlistitem_controls::id_time, 2);
    EXPECT_EQ(shown, "07:05:00");
    EXPECT_EQ(item.CondTimeToken, 25500000);
    EXPECT_EQ(controls().time_text.get_text(), "07:05:00");
    // A release on the text is no double click.
    title.clear();
    // The title was emptied first, so it would be filled again if the dialog opened.
    report(item, qel_playlistitem_controls::id_time, 1);
    EXPECT_EQ(title, "");
}

TEST_F(PlaylistItemDialogs, TheDateDialogStoresThePickedDayAndCancelKeepsTheDate)
{
    qel_playlistitem& item = make_item();
    item.Type = qel_playlistitem::type_date_condition;
    const wxDateTime start(1, wxDateTime::Feb, 2025, 12, 0, 0);
    // The cell keeps a date as wxDateTime's count of milliseconds.
    item.CondDateToken = start.GetValue().GetValue();
    item.bind_properties();
    // The format follows the locale, so the expected text is made the same way instead of being
    // written out.
    EXPECT_EQ(controls().date_text.get_text(), start.Format("%x").utf8_string());
    const wxDateTime picked(14, wxDateTime::Mar, 2026, 0, 0, 0);
    std::string title;
    bool time_shown = true;
    wxDateTime shown;
    int answer = wxID_CANCEL;
    // Picks the new day on both runs, so the button alone decides whether it is stored.
    qel_getdateortimefromuser::run_modal = [&](qel_getdateortimefromuser& d) {
        title = d.GetTitle().utf8_string();
        time_shown = d.time_field->IsShown();
        shown = d.date_picker->GetValue();
        d.date_picker->SetValue(picked);
        return answer;
    };
    report(item, qel_playlistitem_controls::id_date, 2);
    EXPECT_EQ(title, "Enter date");
    EXPECT_FALSE(time_shown);
    // Compares days only, since the start lies at noon and the picker's time of day does not
    // matter.
    EXPECT_TRUE(shown.IsSameDate(start));
    EXPECT_EQ(item.CondDateToken, start.GetValue().GetValue());

    answer = wxID_OK;
    report(item, qel_playlistitem_controls::id_date, 2);
    // Turns the stored milliseconds back into a date. Only the day is checked, not the time of day
    // stored with it.
    EXPECT_TRUE(wxDateTime(wxLongLong(item.CondDateToken)).IsSameDate(picked));
    EXPECT_EQ(controls().date_text.get_text(), picked.Format("%x").utf8_string());
}
