// Time warps on a program clock the test advances: how long a warp runs for
// each step type, the events it passes, dated starts, bad settings, stopping,
// exactness at high factors, and the setup dialog on the real toolkit.
#include "qel_timer_fixture.h"

#include "control/qel_dialog_timewarp.h"
#include "support/qel_test_toolkit.h"

#include <wx/calctrl.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/radiobox.h>
#include <wx/textctrl.h>

#include <cmath>
#include <cstdint>

namespace {
using T = qel_iotimer;

// Adds the warp settings and a frame loop to the timer fixture. The dialog's show_modal hook is
// static, so it is cleared before and after each test; one left behind would hold references to
// locals of a test that has ended.
class TimeWarp : public timer_fixture {
protected:
    TimeWarp() { qel_dialog_timewarp::show_modal = nullptr; }
    ~TimeWarp() override { qel_dialog_timewarp::show_modal = nullptr; }

    // Stores the values run_time_warp reads. Step type 0 counts frames with events, 1 real seconds
    // and 2 simulated seconds; start type 0 starts at the present time, 1 at the stored date and
    // time.
    void settings(const std::string& speed, const std::string& count, int step_type, int start_type = 0)
    {
        config->set_string(path, "warpspeed", speed);
        config->set_string(path, "stepcount", count);
        config->set_int(path, "steptype", step_type);
        config->set_int(path, "starttimetype", start_type);
    }
    // Frames every frame_ms of program clock until it reaches `until`; the
    // clock of each frame that posted the event.
    std::vector<int> frames_until(int until, int frame_ms, const std::string& event)
    {
        std::vector<int> at;
        // The clock moves before the frame, so a listed time is that of the first frame at or
        // after the event. `until` is an absolute clock value, not a length.
        while (qel_clock_ms < until) {
            advance_clock(frame_ms);
            const names heard_names = frame();
            if (std::count(heard_names.begin(), heard_names.end(), event))
                at.push_back(qel_clock_ms);
        }
        return at;
    }

    const std::string path = "/io/dialog_timewarp/";
    // The zone is already Berlin here, because the members of the base class are constructed
    // first.
    const int64_t real_now = local_ms(2011, 6, 21, 10, 30);
};
}

TEST_F(TimeWarp, EachStepTypeEndsTheWarpAtItsLimit)
{
    struct run_case {
        const char* what;
        const char* speed;
        const char* count;
        int step_type;
        std::vector<int> mapped;
        int frame_ms;
        int last_running_ms;  // the warp still runs after this frame
    };
    // Each warp ends one frame after its last running one. At 40 ms a frame, ten real seconds
    // still run at 10000 and end at 10040; 3600 simulated seconds at factor 60 are 60 real
    // seconds, running at 60000 and ending at 60040. The tenth counted frame ends its warp at
    // once, at 10000.
    const run_case cases[] = {
        {"ten real seconds", "3600.0 (1sec ~ 1hr)", "10", 1, {T::hourly}, 40, 10000},
        {"3600 simulated seconds at 60 take a real minute", "60.0 (1sec ~ 1min)", "3600", 2, {T::hourly}, 40, 60000},
        // Every frame posts "secondly"; every sixth "minutely" too, and
        // counts once.
        {"ten frames with events", "10.0", "10", 0, {T::secondly, T::minutely}, 1000, 9000},
    };
    for (const run_case& c : cases) {
        SCOPED_TRACE(c.what);
        make_timer(real_now, c.mapped);
        settings(c.speed, c.count, c.step_type);
        qel_clock_ms = 0;
        timer->run_time_warp();
        ASSERT_TRUE(timer->is_warping());
        while (qel_clock_ms < c.last_running_ms) {
            advance_clock(c.frame_ms);
            frame();
            ASSERT_TRUE(timer->is_warping()) << "at " << qel_clock_ms;
        }
        advance_clock(c.frame_ms);
        frame();
        EXPECT_FALSE(timer->is_warping());
    }
}

TEST_F(TimeWarp, AnHourAWarpSecondForTenRealSeconds)
{
    make_timer(real_now, {T::hourly});
    settings("3600.0 (1sec ~ 1hr)", "10", 1);
    timer->run_time_warp();
    // From 10:30 the hours turn at every half real second.
    const std::vector<int> hourly = frames_until(10000, 40, "hourly");
    // At factor 3600 the hour 11:00 comes after 500 ms. Of the frames every 40 ms, 480 is too
    // early and 520 is the first past it; 1000 is a multiple of 40, so each later hour is met 20
    // ms late too.
    EXPECT_EQ(hourly, (std::vector<int>{520, 1520, 2520, 3520, 4520, 5520, 6520, 7520, 8520, 9520}));
    EXPECT_EQ(timer->current_time(), real_now + 10 * 3600 * 1000);
    EXPECT_EQ(timer->warp_date_text(), "2011-06-21");
    EXPECT_EQ(timer->warp_time_text(), "20:30:00");
    // Past the limit the frame still counts as warped; the next is back on
    // real time and posts the hour it went back.
    advance_clock(40);
    EXPECT_EQ(frame(), names{});
    EXPECT_FALSE(timer->is_warping());
    // One more frame of 40 ms is 144 simulated seconds, 2:24 past 20:30:00.
    EXPECT_EQ(timer->warp_time_text(), "20:32:24") << "the labels stay";
    advance_clock(40);
    EXPECT_EQ(frame(), names{"hourly"});
    EXPECT_EQ(timer->current_time(), real_now);
}

TEST_F(TimeWarp, AnEventCountedWarpPutsTheClockBackAtItsEnd)
{
    make_timer(real_now, {T::secondly, T::warp_start});
    settings("10.0", "2", 0);
    timer->run_time_warp();
    EXPECT_EQ(frame(), names{"warp start"}) << "the start frame posts no field";
    advance_clock(1000);
    EXPECT_EQ(frame(), names{"secondly"});
    EXPECT_EQ(timer->current_time(), real_now + 10000);
    advance_clock(1000);
    // The second counted frame reaches the limit, and real time is back within that same frame,
    // with the labels emptied. The warp start frame did not use up any of the count.
    EXPECT_EQ(frame(), names{"secondly"});
    EXPECT_FALSE(timer->is_warping());
    EXPECT_EQ(timer->current_time(), real_now);
    EXPECT_EQ(timer->warp_time_text(), "");
    EXPECT_EQ(timer->warp_date_text(), "");
}

TEST_F(TimeWarp, ADatedStartBeginsOneSecondBeforeTheChosenTimeWithTheDailyTriggerArmed)
{
    struct dated_case {
        const char* what;
        const char* start_time;
        int64_t expected_start;
        names second_frame;
    };
    // The timer was made at 15:00 on 21 June, so today's 12:30 has fired
    // before the warp; a dated start arms it again.
    const dated_case cases[] = {
        {"midnight", "00:00:00", local_ms(2011, 6, 20, 23, 59, 59), {"secondly", "hourly"}},
        {"12:30 today", "12:30:00", local_ms(2011, 6, 21, 12, 29, 59), {"secondly", "daily"}},
    };
    set_misc("timer_daily_triggertime", "12:30");
    for (const dated_case& c : cases) {
        SCOPED_TRACE(c.what);
        make_timer(local_ms(2011, 6, 21, 15), {T::secondly, T::hourly, T::daily});
        ASSERT_EQ(frame(), names{"daily"});
        settings("10.0", "100", 1, 1);
        // The stored date carries 07:45, yet the start takes just the day from it; the time of day
        // comes from starttime.
        config->set_string(path, "startdate", std::to_string(local_ms(2011, 6, 21, 7, 45) / 1000));
        config->set_string(path, "starttime", c.start_time);
        qel_clock_ms = 0;
        timer->run_time_warp();
        EXPECT_EQ(timer->current_time(), c.expected_start);
        // The start frame is passed over. The next, 100 ms on at factor 10, adds one simulated
        // second and lands on the chosen time: 23:59:59 becomes 00:00:00, where the hour turns,
        // and 12:29:59 becomes 12:30:00, where the daily trigger is due.
        frame();
        advance_clock(100);
        EXPECT_EQ(frame(), c.second_frame);
        EXPECT_EQ(timer->current_time(), c.expected_start + 1000);
    }
    EXPECT_EQ(timer->warp_date_text(), "2011-06-21");
    EXPECT_EQ(timer->warp_time_text(), "12:30:00");
}

TEST_F(TimeWarp, UnreadableSettingsAreReportedAndStartNothing)
{
    struct bad_case {
        const char* speed;
        const char* count;
        const char* report;
    };
    // A remark after a blank is accepted, as in "3600.0 (1sec ~ 1hr)", but a letter joined to the
    // number is not. The last count is a number, but too large for a 32-bit int.
    const bad_case cases[] = {
        {"fast", "10", "Error: Cannot read warp speed, try eg. 10.0"},
        {"10.0x (typo)", "10", "Error: Cannot read warp speed, try eg. 10.0"},
        {"10.0", "ten", "Error: Cannot read  step count, try eg. 10"},
        {"10.0", "99999999999", "Error: Cannot read  step count, try eg. 10"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(std::string(c.speed) + " / " + c.count);
        make_timer(real_now, {T::warp_start});
        settings(c.speed, c.count, 0);
        // Two cases share each report, so a line left by the case before would satisfy the check
        // for this one.
        log.lines.clear();
        timer->run_time_warp();
        EXPECT_FALSE(timer->is_warping());
        EXPECT_TRUE(logged(c.report)) << ::testing::PrintToString(log.lines);
        EXPECT_EQ(frame(), names{}) << "no warp start";
        EXPECT_EQ(timer->current_time(), real_now);
    }
}

TEST_F(TimeWarp, RunningTheWarpAgainOrStoppingItGoesBackToRealTime)
{
    for (const bool by_stop : {false, true}) {
        SCOPED_TRACE(by_stop ? "Stop Time Warp" : "Run Time Warp again");
        make_timer(real_now, {T::hourly});
        settings("3600.0", "100", 1);
        timer->run_time_warp();
        // The clock runs on from one turn of the loop to the next, hence a target relative to it.
        frames_until(qel_clock_ms + 2000, 40, "hourly");
        ASSERT_TRUE(timer->is_warping());
        ASSERT_FALSE(timer->warp_time_text().empty());
        if (by_stop)
            timer->stop_time_warp();
        else
            timer->run_time_warp();
        EXPECT_FALSE(timer->is_warping());
        EXPECT_EQ(timer->warp_time_text(), "");
        EXPECT_EQ(timer->warp_date_text(), "");
        EXPECT_EQ(timer->current_time(), real_now);
        advance_clock(40);
        // The hour fell from 12 back to 10, yet no hourly event follows a stop by hand. A warp
        // that runs out after its real seconds does post one on its way back.
        EXPECT_EQ(frame(), names{}) << "nothing changed since the stop";
    }
}

TEST_F(TimeWarp, AZeroStepCountPostsWarpStartButDoesNotWarp)
{
    make_timer(real_now, {T::warp_start, T::hourly});
    settings("10.0", "0", 0, 1);
    config->set_string(path, "startdate", std::to_string(local_ms(2011, 6, 24) / 1000));
    config->set_string(path, "starttime", "08:00:01");
    timer->run_time_warp();
    EXPECT_FALSE(timer->is_warping());
    // 08:00:01 makes the start, one second earlier, fall on the full hour. The clock shows that
    // start until the next frame returns to real time.
    EXPECT_EQ(timer->current_time(), local_ms(2011, 6, 24, 8));
    EXPECT_EQ(frame(), (names{"hourly", "warp start"})) << "08:00 back to 10:30";
}

TEST_F(TimeWarp, ADayPerSecondForTenMinutesIsExactToTheMillisecond)
{
    make_timer(real_now, {});
    settings("86400.0 (1sec ~ 1d)", "100000", 1);
    timer->run_time_warp();
    // With steps this uneven, an error added up from frame to frame would show. The last product
    // is 600000 * 86400 = 51840000000 ms, or 600 days, which needs 64 bits.
    for (const int elapsed_ms : {1, 179999, 180000, 180001, 599998, 599999, 600000}) {
        SCOPED_TRACE(elapsed_ms);
        qel_clock_ms = elapsed_ms;
        frame();
        EXPECT_EQ(timer->current_time(), real_now + int64_t{elapsed_ms} * 86400);
    }
}

// The factor is a settings text: a huge one runs the simulated time to its
// bound and no further (a cast of the product would wrap to a time
// before the start).
TEST(TimeWarpFactor, AHugeFactorStopsAtTheBoundOfSimulatedTime)
{
    const int64_t start_ms = 1308643200000;  // 2011-06-21
    // One second of program clock passes, from 1000 to 2000. Even 1e18 then gives 1e21 ms, beyond
    // the 9.2e18 or so that int64_t holds; the result is held at 1e15 ms, about 31,700 years, on
    // the side given by the factor's sign.
    for (const double factor : {1e300, -1e300, 1e18}) {
        qel_timewarp warp;
        warp.begin(qel_warp_steps::real_seconds, factor, 100, 1000, start_ms);
        const int64_t now_ms = warp.step(2000);
        EXPECT_EQ(now_ms - start_ms, factor > 0 ? int64_t{1000000000000000} : -int64_t{1000000000000000})
            << factor;
    }
    qel_timewarp warp;
    // NaN compares false with any bound, so limiting the product would not catch it by itself.
    warp.begin(qel_warp_steps::real_seconds, std::nan(""), 100, 1000, start_ms);
    EXPECT_EQ(warp.step(2000), start_ms + 1000) << "a factor that is no number runs at real time";
}

// A dated start's date and time of day are settings texts too: any size
// gives a start at their bound, never one that wrapped round.
TEST(TimeWarpFactor, ADatedStartBeyondItsBoundStartsAtTheBound)
{
    // 2^40 seconds are about 34,800 years. The exact checks below compare results of the function
    // with each other, so they do not depend on the time zone, which this test does not set.
    const int64_t bound_s = int64_t{1} << 40;
    const int64_t at_bound = qel_warp_dated_start_ms(bound_s, "0:0:0");
    EXPECT_GT(at_bound, int64_t{30000} * 365 * 86400 * 1000);
    EXPECT_EQ(qel_warp_dated_start_ms(INT64_MAX, "0:0:0"), at_bound);
    // This is the first count of seconds whose product with 1000 no longer fits, so the limit has
    // to apply before the conversion to milliseconds.
    EXPECT_EQ(qel_warp_dated_start_ms(INT64_MAX / 1000 + 1, "0:0:0"), at_bound);
    const int64_t day = qel_warp_dated_start_ms(0, "0:0:0");
    EXPECT_EQ(qel_warp_dated_start_ms(0, "99999999999999999999:0:0"), day + bound_s * 1000);
}

TEST_F(TimeWarp, AWarpRunsWhileDoOnlyWarpsIdlesTheTimer)
{
    qel_iotimer::do_only_warps = [] { return true; };
    make_timer(real_now, {T::hourly});
    settings("3600.0", "3", 1);
    timer->run_time_warp();
    // Three real seconds pass 11:00, 12:00 and 13:00. The return to real time posts no hourly
    // event here, because the timer is idle again.
    EXPECT_EQ(frames_until(4000, 40, "hourly"), (std::vector<int>{520, 1520, 2520}));
    EXPECT_FALSE(timer->is_warping());
    EXPECT_EQ(frame_at(real_now + 7200 * 1000), names{}) << "idle again";
}

// --- The setup dialog --------------------------------------------------------------

namespace {
// Runs the dialog tests where the toolkit can start; a skip in SetUp also skips the test body.
class TimeWarpDialog : public TimeWarp {
protected:
    void SetUp() override
    {
        if (!qel_test_toolkit_ready())
            GTEST_SKIP() << "no display";
    }
};
}

TEST_F(TimeWarpDialog, OkStoresWhatIsShownAndADateIn2040Survives)
{
    make_timer(real_now, {});
    // After January 2038 the seconds no longer fit a signed 32-bit number, so a narrower type
    // anywhere between settings and calendar would change the date.
    const int64_t in_2040 = local_ms(2040, 3, 1, 12) / 1000;
    settings("42.5 (custom)", "7", 2, 1);
    config->set_string(path, "startdate", std::to_string(in_2040));
    config->set_string(path, "starttime", "06:15:00");
    bool shown = false;
    // Called inside define_time_warp in place of the modal loop, so the captured locals are still
    // alive. `shown` proves that these checks ran.
    qel_dialog_timewarp::show_modal = [&](qel_dialog_timewarp& d) {
        shown = true;
        EXPECT_EQ(d.GetTitle(), "Time Warp Setup");
        EXPECT_EQ(d.start_type->GetSelection(), 1);
        EXPECT_TRUE(d.calendar->IsEnabled());
        EXPECT_TRUE(d.time_field->IsEnabled());
        const wxDateTime day = d.calendar->GetDate();
        EXPECT_EQ(day.GetYear(), 2040);
        EXPECT_EQ(day.GetMonth(), wxDateTime::Mar);
        EXPECT_EQ(day.GetDay(), 1);
        EXPECT_EQ(d.speed_field->GetValue(), "42.5 (custom)");
        EXPECT_EQ(d.speed_field->GetCount(), 5u) << "an unlisted speed joins the list";
        EXPECT_EQ(d.count_field->GetValue(), "7");
        EXPECT_EQ(d.step_type->GetSelection(), 2);
        EXPECT_EQ(d.time_field->GetValue(), "06:15:00");
        d.count_field->SetValue("3");
        return static_cast<int>(wxID_OK);
    };
    timer->define_time_warp();
    ASSERT_TRUE(shown);
    const int64_t stored = std::stoll(config->get_string(path, "startdate", "-1"));
    EXPECT_EQ(stored, local_ms(2040, 3, 1) / 1000) << "the day, 64-bit";
    EXPECT_EQ(config->get_string(path, "stepcount", ""), "3");
    EXPECT_EQ(config->get_string(path, "warpspeed", ""), "42.5 (custom)");
    EXPECT_EQ(config->get_int(path, "steptype", -1), 2);
    timer->run_time_warp();
    EXPECT_EQ(timer->current_time(), local_ms(2040, 3, 1, 6, 14, 59));
}

TEST_F(TimeWarpDialog, CancelStoresNothingAndTheStartTypeEnablesTheDate)
{
    make_timer(real_now, {});
    settings("60.0 (1SEC ~ 1MIN)", "10", 0, 0);
    qel_dialog_timewarp::show_modal = [&](qel_dialog_timewarp& d) {
        EXPECT_EQ(d.speed_field->GetCount(), 4u) << "listed in another case";
        EXPECT_FALSE(d.calendar->IsEnabled());
        EXPECT_FALSE(d.time_field->IsEnabled());
        d.start_type->SetSelection(1);
        // SetSelection sends no event, so the one a click would cause is built by hand; handling
        // it is what enables the calendar and the time field.
        wxCommandEvent chosen(wxEVT_RADIOBOX, d.start_type->GetId());
        chosen.SetInt(1);
        chosen.SetEventObject(d.start_type);
        d.start_type->GetEventHandler()->ProcessEvent(chosen);
        EXPECT_TRUE(d.calendar->IsEnabled());
        EXPECT_TRUE(d.time_field->IsEnabled());
        d.speed_field->SetValue("1.0");
        return static_cast<int>(wxID_CANCEL);
    };
    timer->define_time_warp();
    // The dialog held speed 1.0 and start type 1 when it was cancelled; neither reaches the
    // settings.
    EXPECT_EQ(config->get_string(path, "warpspeed", ""), "60.0 (1SEC ~ 1MIN)");
    EXPECT_EQ(config->get_int(path, "starttimetype", -1), 0);
}
