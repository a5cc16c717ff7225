// Playlist cells running rows on the real track manager and preload bank
// with flat-colour media, frame by frame on a fake program clock: trigger
// fades, what later rows do to a running clip, fades of a column, auto
// steps, clearing, keystone loads, and time and date conditions on the
// timer device's clock.
#include "show/qel_preload_fixture.h"

#include "control/qel_control_globals.h"
#include "control/qel_io_fixture.h"
#include "control/qel_iomidi.h"
#include "control/qel_iotimer.h"
#include "widgets/qel_address_resolver.h"
#include "show/qel_playlist.h"
#include "show/qel_playlistcontainer.h"
#include "show/qel_playlistitem.h"
#include "widgets/qel_widgetreg.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <tinyxml.h>

namespace {
// Drives cells through a real playlist grid: a test fills cells, calls go() to run the row under
// the pointer, then steps time with frame() and reads layers, opacity and the pointer. SetUp sizes
// and clears the grid, so each test starts with default cells. All timing hangs on the global
// clock that frame() moves, so a fade of 400 ms takes ten frames whatever the machine's speed.
// Time and date tests also install a global timer device through timer_at(), which changes TZ;
// TearDown deletes the device and puts TZ back, keeping later tests unaffected.
class PlaylistRun : public preload_test {
protected:
    void SetUp() override
    {
        preload_test::SetUp();
        // A skip in the base SetUp returns only from the base function, so it has to be checked
        // here before the editor is touched. TearDown still runs after a skip.
        if (IsSkipped())
            return;
        // The size goes into the settings before clear(). The one-row test relies on the same
        // order to shrink the grid.
        settings().set_int(qel_playlist::grid_path, "cols", 3);
        settings().set_int(qel_playlist::grid_path, "rows", grid_rows);
        playlist().clear();
    }
    void TearDown() override
    {
        if (g_iotimer) {
            delete g_iotimer;
            g_iotimer = nullptr;
        }
        // A saved value is put back; if timer_at() ran and found none, the variable is removed; if
        // it never ran, the environment stays as it was. The tzset() below makes the C library
        // take up the result.
        if (!old_tz.empty())
            setenv("TZ", old_tz.c_str(), 1);
        else if (tz_set)
            unsetenv("TZ");
        tzset();
        preload_test::TearDown();
    }

    qel_playlist& playlist() { return *editor->playlist(); }
    qel_playlistcontainer& grid() { return *playlist().current_container(); }
    qel_playlistitem& cell(int column, int row) { return *grid().cell(column, row); }
    // A trigger cell for place n.
    qel_playlistitem& trigger(int column, int row, int place, const char* mode = "default")
    {
        // Only the place number is stored, so the clip may be opened before or after this call, as
        // long as that happens before the row runs. Fade times stay at the cell's default of 1000
        // ms unless the test changes them.
        qel_playlistitem& c = cell(column, row);
        c.Type = qel_playlistitem::type_trigger_clip;
        c.PreloadIndex = place;
        c.ClipTriggerMode = mode;
        return c;
    }
    // One frame of the program: the clock moves 40 ms, live clips render,
    // the widget pass evaluates tweens and conditions (and the playlist its
    // pending go), released layers are destroyed.
    void frame()
    {
        // The clock moves first, so clips and tweens in this frame see the same new time.
        qel_clock_ms += 40;
        qel_clock_ms_f = qel_clock_ms;
        ++qel_frame_count;
        for (const qel_ptr<qel_clip>& c : editor->live_clips())
            if (c)
                c->render();
        g_widgetreg->update_and_draw();
        // Layers released during the widget pass go before frame() returns, so a test can check a
        // cell's layer straight after it.
        destroy_released_layers();
        next_frame();
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            frame();
    }
    // Frames until the condition holds; false after limit frames.
    template <class F>
    bool frames_until(F done, int limit = 1000)
    {
        // The condition is tested before each frame, so one that already holds costs no time. The
        // last test after the loop catches a condition met by the final frame. The default limit
        // is 40 seconds of program time.
        for (int i = 0; i < limit; ++i) {
            if (done())
                return true;
            frame();
        }
        return done();
    }
    void open(int n, const std::string& name, int frames)
    {
        clip(n).open_media(movie(name, frames), false);
        // An ASSERT in a helper leaves only the helper; the test itself goes on after a failed
        // open.
        ASSERT_NE(clip(n).get_media(), nullptr);
    }
    int used(int t) { return track(t).used_slot_count(); }
    // -1 lies outside the opacity range, so a missing layer fails the comparisons with an expected
    // value. It does pass a "less than" check, where the layer has to be tested first.
    static float opacity(const qel_playlistitem& c) { return c.layer ? c.layer->opacity.get_value() : -1.0f; }

    // The timer device on a fixed local time of TZ=Europe/Berlin.
    void timer_at(int year, int month, int day, int hour, int minute)
    {
        // Saved on the first call only. A second call would otherwise store Berlin as the value to
        // restore.
        if (!tz_set) {
            const char* tz = std::getenv("TZ");
            old_tz = tz ? tz : "";
            tz_set = true;
        }
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        std::tm t{};
        // std::tm counts years from 1900 and months from 0, so June 2026 becomes 126 and 5.
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        // -1 lets mktime() work out daylight saving: 13:00 on 1 June in Berlin is 11:00 UTC, while
        // in January it is 12:00 UTC.
        t.tm_isdst = -1;
        const int64_t ms = static_cast<int64_t>(std::mktime(&t)) * 1000;
        delete g_iotimer;
        // The lambda holds ms by value, so the device's time stands still however many frames run.
        // A test moves it only by calling timer_at() again, which replaces the device.
        g_iotimer = new qel_iotimer([ms] { return ms; });
        g_iotimer->reset_clock();
    }

    // Rows count from 0. The tests go as far as running row 7 with the pointer then on 8, so fewer
    // than nine rows would change their results.
    int grid_rows = 10;
    std::string old_tz;
    // Tells "TZ was saved and was absent" from "TZ was never touched"; old_tz is empty in both
    // cases.
    bool tz_set = false;
};

TEST_F(PlaylistRun, ATriggerFadesItsLayerInToTheTemplatesOpacity)
{
    open(1, "red", 1000);
    // Set on the template before the go: the new layer takes this value as the end of its fade,
    // not 1.
    clip(1).template_layer().opacity.set_value(0.8f);
    qel_playlistitem& t = trigger(0, 0, 1);
    t.FadeInTime = 400;  // ten frames
    grid().go(true);
    ASSERT_TRUE(t.layer);
    // The layer exists as soon as go() returns, before any frame, and starts at 0.
    EXPECT_EQ(used(0), 1);
    EXPECT_FLOAT_EQ(opacity(t), 0.0f);
    // 200 of 400 ms is half the fade, half of 0.8. The six frames after it pass the end by one, so
    // the value must then be exact.
    frames(5);
    EXPECT_NEAR(opacity(t), 0.4f, 0.001f);
    frames(6);
    EXPECT_FLOAT_EQ(opacity(t), 0.8f);
    EXPECT_EQ(grid().running_items(0).size(), 1u);
}

TEST_F(PlaylistRun, PausingHoldsTheClipAndTheCellShowsItsRemainingTime)
{
    open(1, "red", 1000);
    qel_playlistitem& t = trigger(0, 0, 1);
    // "loop" differs from the default "oneshot", so resuming below shows that the cell's own mode
    // comes back.
    t.ClipPlayMode = "loop";
    EXPECT_GT(t.get_time_ms(), 0);
    EXPECT_EQ(t.get_time_ms(), static_cast<int>(clip(1).get_duration_ms()));  // not started: the preload's
    grid().go(true);
    ASSERT_NE(t.get_clip(), nullptr);
    EXPECT_EQ(t.get_clip()->get_mode_name(), "loop");
    frames(3);
    // After the go the cell follows its running clip, no longer the preload it came from.
    EXPECT_EQ(t.get_time_ms(), static_cast<int>(t.get_clip()->get_remaining_ms()));
    grid().pause_running(true);
    EXPECT_EQ(t.get_clip()->get_mode_name(), "stop");
    grid().pause_running(false);
    EXPECT_EQ(t.get_clip()->get_mode_name(), "loop");
}

TEST_F(PlaylistRun, AManualClipRunsUntilALaterTriggerRowOfItsColumn)
{
    open(1, "red", 1000);
    qel_playlistitem& first = trigger(0, 0, 1, "manual");
    first.FadeInTime = 0;
    first.FadeOutTime = 400;
    trigger(0, 2, 2, "default");
    open(2, "green", 1000);
    grid().go(true);  // row 0
    frames(2);
    ASSERT_TRUE(first.layer);
    grid().go(true);  // row 1: empty, a trigger follows in row 2
    // 800 ms, twice the fade-out time: had the empty row started a fade, the layer would be gone
    // by now.
    frames(20);
    ASSERT_TRUE(first.layer);
    EXPECT_FLOAT_EQ(opacity(first), 1.0f);
    grid().go(true);  // row 2: the row-0 clip fades out and leaves
    // Five frames are half of the 400 ms fade-out; the six that follow go one past its end, when
    // the layer must have left.
    frames(5);
    ASSERT_TRUE(first.layer);
    EXPECT_NEAR(opacity(first), 0.5f, 0.001f);
    frames(6);
    EXPECT_FALSE(first.layer);
    ASSERT_TRUE(cell(0, 2).layer);
}

TEST_F(PlaylistRun, AManualClipInTheLastRowFadesAtItsEndAndLeaves)
{
    // With a single row no later trigger can end the clip, so only its own end can. The cell is
    // fetched after clear().
    settings().set_int(qel_playlist::grid_path, "rows", 1);
    playlist().clear();
    open(1, "red", 25);
    qel_playlistitem& last = trigger(0, 0, 1, "manual");
    last.FadeInTime = 0;
    last.FadeOutTime = 200;
    grid().go(true);
    ASSERT_TRUE(last.layer);
    bool faded = false;
    EXPECT_TRUE(frames_until([&] {
        // The layer is tested first because opacity() returns -1 without one, which would count as
        // a fade that was never seen.
        if (last.layer && opacity(last) < 0.99f)
            faded = true;
        return !last.layer;
    }));
    EXPECT_TRUE(faded);
    EXPECT_EQ(used(0), 0);
}

TEST_F(PlaylistRun, NoFadeOutTimeRemovesTheLayerAtTheNextFrame)
{
    open(1, "red", 1000);
    open(2, "green", 1000);
    qel_playlistitem& first = trigger(0, 0, 1);
    first.FadeOutTime = 0;
    trigger(0, 1, 2);
    grid().go(true);
    frames(3);
    grid().go(true);
    // The second go only marks the layer for removal; it is still there until the widget pass of
    // the next frame.
    ASSERT_TRUE(first.layer);
    frame();
    EXPECT_FALSE(first.layer);
}

TEST_F(PlaylistRun, AHeldGoWaitsForTheManualEndClipsEnd)
{
    open(1, "red", 25);
    open(2, "green", 1000);
    qel_playlistitem& held = trigger(0, 0, 1, "manual, end clip");
    held.FadeOutTime = 0;
    trigger(0, 1, 2);
    grid().go(true);
    frames(2);
    grid().go(true);  // asks row 0 to end at its clip's end instead
    // The pointer stays on row 1 because the held go has not run it yet.
    EXPECT_EQ(grid().get_pointer(), 1);
    EXPECT_TRUE(held.waiting);
    EXPECT_FALSE(cell(0, 1).layer);
    // No further go() is called: the pending one is carried out by the widget pass once the short
    // clip reaches its end.
    EXPECT_TRUE(frames_until([&] { return static_cast<bool>(cell(0, 1).layer); }));
    EXPECT_EQ(grid().get_pointer(), 2);
    EXPECT_FALSE(held.waiting);
}

TEST_F(PlaylistRun, ATriggerWithoutRoomReportsAndClearsItsColumn)
{
    open(1, "red", 1000);
    open(2, "green", 1000);
    trigger(0, 0, 1, "manual");
    trigger(0, 1, 2);
    grid().go(true);
    frames(2);
    ASSERT_TRUE(cell(0, 0).layer);
    // Fills each free slot of tracks 0 and 1 with an empty layer. Slots in use are passed over, so
    // the running clip of row 0 keeps its layer until the go.
    for (int t = 0; t < 2; ++t)
        for (int slot = 0; slot < qel_track::slot_count; ++slot)
            if (!track(t).get_layer(slot))
                track(t).add_layer(nullptr, slot);
    grid().go(true);
    EXPECT_FALSE(cell(0, 1).layer);
    // The earlier clip leaves within the same go(), with no frame in between and no fade, although
    // its fade-out time is 1000 ms.
    EXPECT_FALSE(cell(0, 0).layer);
    EXPECT_TRUE(grid().running_items(0).empty());
    EXPECT_EQ(last_report(), "Playlist warning: cannot create layer, layer place probably already taken");
}

TEST_F(PlaylistRun, AFadeCellFadesOnlyItsOwnColumn)
{
    open(1, "red", 1000);
    open(2, "green", 1000);
    qel_playlistitem& left = trigger(0, 0, 1);
    qel_playlistitem& right = trigger(1, 0, 2);
    // No fade-in, so both clips stand at full opacity before the fade cell runs.
    left.FadeInTime = right.FadeInTime = 0;
    qel_playlistitem& fade = cell(0, 1);
    fade.Type = qel_playlistitem::type_fade_clip;
    fade.FadeTargetValue = 0.25;
    fade.FadeTargetTime = 200;
    // Later triggers keep both clips running when row 1 runs.
    trigger(0, 5, 3);
    trigger(1, 5, 3);
    grid().go(true);
    frames(2);
    grid().go(true);
    // Twice the 200 ms fade time, so the left clip has settled on its target.
    frames(10);
    EXPECT_NEAR(opacity(left), 0.25f, 0.001f);
    EXPECT_FLOAT_EQ(opacity(right), 1.0f);
}

TEST_F(PlaylistRun, TwoAutoStepsInOneRowAdvanceOnce)
{
    for (int column : {0, 1}) {
        qel_playlistitem& step = cell(column, 0);
        step.Type = qel_playlistitem::type_auto_advance;
        // Due after 200 and 240 ms, five and six frames, so the second step comes due one frame
        // after the first has already advanced. Counting both would leave the pointer at 3.
        step.FadeTargetTime = 200 + 40 * column;
    }
    grid().go(true);
    EXPECT_EQ(grid().get_pointer(), 1);
    EXPECT_TRUE(cell(0, 0).waiting);
    frames(20);
    EXPECT_EQ(grid().get_pointer(), 2);  // row 1 ran once, not twice
    EXPECT_FALSE(cell(0, 0).waiting);
    EXPECT_FALSE(cell(1, 0).waiting);
}

TEST_F(PlaylistRun, AClearCellEmptiesItsColumnAndAKeystoneNameNeedsTheWord)
{
    open(1, "red", 1000);
    open(2, "green", 1000);
    trigger(0, 0, 1);
    trigger(1, 0, 2);
    cell(0, 1).Type = qel_playlistitem::type_clear_clip;
    cell(1, 1).Type = qel_playlistitem::type_load_keystone;
    cell(1, 1).KeystoneFilename = "show.txt";
    cell(2, 1).Type = qel_playlistitem::type_load_keystone;
    cell(2, 1).KeystoneFilename = "show.qelkeystone2";
    // Counted after the setup, so only what the rows report is compared.
    const int before = reports();
    grid().go(true);
    frames(2);
    grid().go(true);
    frame();
    EXPECT_FALSE(cell(0, 0).layer);
    // Only one frame has passed, far less than the default 1000 ms fade-out, so column 1 keeps its
    // layer even if row 1 has begun to fade it.
    EXPECT_TRUE(cell(1, 0).layer);
    // Only the keystone name reached the editor (which reports it missing).
    EXPECT_EQ(reports(), before + 1);
    EXPECT_EQ(last_report(), "Keystone file not found: show.qelkeystone2");
}

// The track manager and the playlist by address, as the program answers.
class show_targets : public qel_no_address_targets {
public:
    // Both answers are read from the globals at each call, so this object holds no state of its
    // own.
    widget_ptr trackmanager() override { return widget_ptr(g_trackmanager); }
    widget_ptr playlist() override { return widget_ptr(static_cast<qel_widget*>(g_editor->playlist())); }
};

TiXmlElement map_line(int keyB, const char* receiver)
{
    TiXmlElement e("iomapline");
    e.SetAttribute("keyA", 0);
    e.SetAttribute("keyB", keyB);
    e.SetAttribute("receiver", receiver);
    e.SetAttribute("delta", "0");
    e.SetAttribute("time", "0");
    e.SetAttribute("type", 1);
    return e;
}

// An IO go (a MIDI key mapped to the playlist's play) runs a row whose cell
// posts a MIDI command into the same device while that device dispatches:
// nothing deadlocks and the command reaches its map line.
TEST_F(PlaylistRun, AnIoCommandPostedWhileItsDeviceDispatchesArrives)
{
    show_targets targets;
    // The resolver is given the address of a local, so it has to be set back to null before this
    // function ends.
    qel_address_resolver::set_targets(&targets);
    qel_ref<qel_address_resolver> resolver;
    auto ports = std::make_unique<scripted_midi_ports>();
    ports->devices = {{true, "X", true, false}};
    settings().set_string_array("/io/midi/devices/", "active_midi_devices", {"X"});
    auto midi = std::make_unique<qel_iomidi>(std::move(ports));
    // The global only borrows the device; the unique_ptr still owns it. The cell's command finds
    // the device through this pointer.
    g_iomidi = midi.get();
    TiXmlElement map("config0");
    // Key 8 starts the playlist and key 7 is what the cell's command "Midi 0/7 0.99" addresses, so
    // the second line sets off the first.
    map.InsertEndChild(map_line(7, "/qel/trackmanager"));
    map.InsertEndChild(map_line(8, "/qel/playlist/play"));
    midi->set_mapping(map);
    cell(0, 0).Type = qel_playlistitem::type_io_command;
    cell(0, 0).IOCommand = "Midi 0/7 0.99";
    // A known start: the track index can be 1 at the end only if the posted command arrived.
    g_trackmanager->set_active_track(0);
    midi->post_event(0, 8, 0.0f, io_event_set, io_source_midi);
    midi->process();
    frame();
    EXPECT_EQ(grid().get_pointer(), 1);
    // The first process() delivered the play key. The command posted by the row is delivered by
    // this one.
    midi->process();
    EXPECT_EQ(g_trackmanager->get_active_track_index(), 1);
    // Cleared before the device is destroyed, so the global never dangles. A failed EXPECT does
    // not return, so this cleanup is reached either way.
    g_iomidi = nullptr;
    midi.reset();
    qel_address_resolver::set_targets(nullptr);
}

TEST_F(PlaylistRun, ATimeConditionJumpsAndTheRowRunsByItself)
{
    struct row {
        int hour;
        int pointer_after_go, pointer_after_frame;
        bool fired;
    };
    // "After" 12:00:00, jump 2 "Go forward" in row 5: at 13:00 row 7 runs at
    // the next frame; at 11:00 nothing runs and row 6 waits.
    const row rows[] = {{13, 7, 8, true}, {11, 6, 6, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.hour);
        // The cells of the previous round, with their fired and waiting flags, must not carry
        // over.
        playlist().clear();
        timer_at(2026, 6, 1, r.hour, 0);
        qel_playlistitem& condition = cell(0, 5);
        condition.Type = qel_playlistitem::type_time_condition;
        condition.CondSwitchToken = "After";
        condition.CondBackforthToken = "Go forward";
        condition.CondJumpAmount = 2;
        // Milliseconds since midnight: 43,200,000 for noon.
        condition.CondTimeToken = 12 * 3600 * 1000;
        qel_playlistitem& seven = cell(1, 7);
        seven.Type = qel_playlistitem::type_auto_advance;
        // 100 seconds, so after one frame the step is still waiting. That proves row 7 ran and
        // keeps it from moving the pointer past 8.
        seven.FadeTargetTime = 100000;
        grid().go_to_row(5, false);
        grid().go(true);
        // A condition that holds moves the pointer from its own row, 5 + 2 = 7; one that fails
        // leaves the usual next row, 6.
        EXPECT_EQ(grid().get_pointer(), r.pointer_after_go);
        EXPECT_EQ(condition.fired, r.fired);
        frame();
        EXPECT_EQ(grid().get_pointer(), r.pointer_after_frame);
        EXPECT_EQ(seven.waiting, r.fired);
    }
}

TEST_F(PlaylistRun, ADateConditionIn2040)
{
    struct row {
        int year;
        bool jumps;
    };
    const row rows[] = {{2039, true}, {2041, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.year);
        playlist().clear();
        timer_at(r.year, 1, 1, 12, 0);
        qel_playlistitem& condition = cell(0, 2);
        condition.Type = qel_playlistitem::type_date_condition;
        condition.CondSwitchToken = "Before";
        condition.CondBackforthToken = "Go forward";
        condition.CondJumpAmount = 3;
        condition.CondDateToken = 2208985200000;  // 2040-01-01 00:00 in Berlin
        // As a saved show holds it.
        TiXmlElement saved("p");
        // The date is written in seconds, 2208985200, beyond the 2147483647 of a signed 32-bit
        // number. reset() wipes the cell, so the jump below can only come from what load_xml()
        // read.
        condition.save_xml(&saved);
        condition.reset();
        condition.load_xml(saved.FirstChildElement(), 0);
        grid().go_to_row(2, false);
        grid().go(true);
        // Read before any frame, while the jump has only moved the pointer: 2 + 3 = 5, or 3 when
        // the date has passed.
        EXPECT_EQ(grid().get_pointer(), r.jumps ? 5 : 3);
    }
}

TEST_F(PlaylistRun, AHoldingConditionOnItsOwnRowRunsOnlyItself)
{
    timer_at(2026, 6, 1, 13, 0);
    open(1, "red", 1000);
    qel_playlistitem& condition = cell(0, 3);
    condition.Type = qel_playlistitem::type_time_condition;
    condition.CondSwitchToken = "After";
    condition.CondBackforthToken = "Go back";
    // A jump of 0 leads back to the condition's own row, so the row comes up again at each frame
    // while the condition holds.
    condition.CondJumpAmount = 0;
    condition.CondTimeToken = 12 * 3600 * 1000;
    qel_playlistitem& beside = trigger(1, 3, 1);
    beside.FadeInTime = 400;
    grid().go_to_row(3, false);
    grid().go(true);
    EXPECT_EQ(grid().get_pointer(), 3);
    frames(5);
    // The trigger beside it ran once: its fade goes on, not anew from 0.
    EXPECT_NEAR(opacity(beside), 0.5f, 0.001f);
    EXPECT_EQ(used(0), 1);
    EXPECT_EQ(grid().get_pointer(), 3);
    // Once the condition fails the cue waits on the next row.
    timer_at(2026, 6, 1, 11, 0);
    // No go() is called: the condition tests the new time by itself within these frames.
    frames(2);
    EXPECT_EQ(grid().get_pointer(), 4);
}
}  // namespace
