// The timer device on a wall clock the test sets, in Berlin time: which
// fields post which events, the daily trigger, sunrise and sunset, the map
// deciding what is posted at all, and the "Do only warps" gate.
#include "qel_timer_fixture.h"

namespace {
// Puts a timer at one moment, moves the clock to another, processes a frame and compares the names
// of the events heard with an expected list. make_timer takes the starting moment and the mapped
// events, and frame_at returns what the frame at the given moment posted, so an expectation
// describes the difference between two moments. The tests work through the fixture's clock,
// configuration and timer. Settings written after make_timer still count at the next frame, so one
// timer can run through several of them.
class Timer : public timer_fixture {};
using T = qel_iotimer;
}

TEST_F(Timer, EachChangedFieldPostsItsEventInOneFrame)
{
    struct step_case {
        const char* what;
        int64_t from, to;
        names expected;
    };
    // Calendar fields are compared, not elapsed time: from 10:00 to 10:00 a day later 86400
    // seconds pass, yet second, minute and hour read the same and nothing is posted. The century
    // follows the year divided by 100, so 1999 to 2000 goes from 19 to 20, while 2100 and 2101
    // both give 21. 31 January 2011 is a Monday, which keeps the following Tuesday in the same
    // week.
    const step_case cases[] = {
        {"10:59:59 to 11:00:00", local_ms(2011, 6, 21, 10, 59, 59), local_ms(2011, 6, 21, 11, 0, 0),
         {"secondly", "minutely", "hourly"}},
        {"within one second nothing", local_ms(2011, 6, 21, 10, 59, 59) + 100, local_ms(2011, 6, 21, 10, 59, 59) + 900,
         {}},
        {"a new ISO week begins on Monday", local_ms(2011, 1, 2, 23, 59, 59), local_ms(2011, 1, 3),
         {"secondly", "minutely", "hourly", "weekly"}},
        {"New Year's Day 2011, a Saturday, is still in week 52", local_ms(2010, 12, 31, 23, 59, 59),
         local_ms(2011, 1, 1), {"secondly", "minutely", "hourly", "monthly", "yearly"}},
        {"a month within one week", local_ms(2011, 1, 31, 23, 59, 59), local_ms(2011, 2, 1),
         {"secondly", "minutely", "hourly", "monthly"}},
        {"2000 begins a century", local_ms(1999, 12, 31, 23, 59, 59), local_ms(2000, 1, 1),
         {"secondly", "minutely", "hourly", "monthly", "yearly", "century"}},
        {"2101 does not", local_ms(2100, 12, 31, 23, 59, 59), local_ms(2101, 1, 1),
         {"secondly", "minutely", "hourly", "monthly", "yearly"}},
        {"exactly one day later only the day of month differs", local_ms(2011, 3, 9, 10), local_ms(2011, 3, 10, 10),
         {}},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new timer per case, so the moment it compares with is c.from and not the end of the
        // case before.
        make_timer(c.from, all_events());
        EXPECT_EQ(frame_at(c.to), c.expected);
    }
}

TEST_F(Timer, TheDailyTriggerFiresOncePerDayWhenItsTimeOfDayIsReached)
{
    struct frame_step {
        int64_t at;
        const char* trigger;  // null keeps the setting
        bool fires;
    };
    // The first frame is used twice: its time makes the timer, then it is processed at that same
    // time. A true in it therefore means the event fires without the clock having moved.
    struct daily_case {
        const char* what;
        std::vector<frame_step> frames;  // the first one makes the timer
    };
    const int64_t day = 24 * 3600 * 1000;
    const int64_t d0 = local_ms(2011, 6, 21);
    // Minutes since local midnight turned into milliseconds: 12:30 is 750 minutes, or 45000000 ms
    // after d0. Adding a plain 24 hours for the next day works because Berlin does not change its
    // clocks in June.
    auto at = [&](int h, int m) { return d0 + (h * 60 + m) * 60 * 1000; };
    const daily_case cases[] = {
        {"started after 12:00, the first frame fires", {{at(15, 0), "12:00", true}, {at(15, 1), nullptr, false}}},
        {"15:10 has passed 12:30", {{at(15, 10), "12:30", true}}},
        {"before 12:30 it waits, then fires once a day",
         {{at(12, 10), "12:30", false},
          {at(12, 29), nullptr, false},
          {at(12, 30), nullptr, true},
          {at(18, 0), nullptr, false},
          {at(12, 29) + day, nullptr, false},
          {at(12, 30) + day, nullptr, true}}},
        {"an unreadable trigger time waits until it is mended",
         {{at(15, 0), "noon", false}, {at(16, 0), "12:", false}, {at(16, 1), "12:00", true}}},
    };
    // The long case shows both conditions: 12:30 itself already counts as reached, and at 12:29
    // the next day the date is new but the time is not reached, so the event waits one more
    // minute. In the last case an unreadable time does not use up the day, since the mended 12:00
    // still fires at 16:01.
    for (const daily_case& c : cases) {
        SCOPED_TRACE(c.what);
        now_ms = c.frames.front().at;
        make_timer(now_ms, {T::daily});
        for (const frame_step& f : c.frames) {
            SCOPED_TRACE(f.at);
            // Written before the frame and after the timer was made, so the trigger time has to be
            // read while processing.
            if (f.trigger)
                set_misc("timer_daily_triggertime", f.trigger);
            EXPECT_EQ(frame_at(f.at), f.fires ? names{"daily"} : names{});
        }
    }
}

TEST_F(Timer, SunriseAndSunsetAtBerlin)
{
    struct sun_case {
        const char* what;
        int64_t before, after;
        const char* event;
    };
    // 2011: 04:43 and 21:33 summer time on 21 June, 08:14 and 15:53 on
    // 21 December.
    const sun_case cases[] = {
        {"summer sunrise", local_ms(2011, 6, 21, 4, 40), local_ms(2011, 6, 21, 4, 45), "sunrise"},
        {"summer sunset", local_ms(2011, 6, 21, 21, 31), local_ms(2011, 6, 21, 21, 36), "sunset"},
        {"winter sunrise", local_ms(2011, 12, 21, 8, 12), local_ms(2011, 12, 21, 8, 17), "sunrise"},
        {"winter sunset", local_ms(2011, 12, 21, 15, 51), local_ms(2011, 12, 21, 15, 56), "sunset"},
    };
    // Each window of five minutes encloses one change, for example 04:43 between 04:40 and 04:45.
    // Both events are mapped, so a sunrise reported as a sunset would fail the comparison too.
    for (const sun_case& c : cases) {
        SCOPED_TRACE(c.what);
        make_timer(c.before, {T::sunrise, T::sunset});
        EXPECT_EQ(frame(), names{}) << "no event for the state at start";
        EXPECT_EQ(frame_at(c.after), names{c.event});
        // The sun is still in its new state a minute later, and a state that lasts posts nothing
        // more.
        EXPECT_EQ(frame_at(c.after + 60000), names{});
    }
}

TEST_F(Timer, TheSunIsUpBetweenRiseAndSetInLocalMinutes)
{
    // widen_min lengthens the day at both ends. With 30, sunrise at 04:43 counts from 04:13, so
    // 04:20 is already up, and sunset at 21:33 counts until 22:03, so 21:55 is still up.
    struct up_case {
        const char* what;
        const char* zone;
        const char* latitude;
        const char* longitude;
        int widen_min;
        int64_t (*at)();
        int up;
    };
    // The times are taken in the case's zone, so each builds its own.
    const up_case cases[] = {
        {"Berlin, before sunrise", "Europe/Berlin", "52.5", "13.5", 0, [] { return local_ms(2011, 6, 21, 4, 40); }, 0},
        {"Berlin, after sunrise", "Europe/Berlin", "52.5", "13.5", 0, [] { return local_ms(2011, 6, 21, 4, 45); }, 1},
        {"a 30 minute offset moves sunrise earlier", "Europe/Berlin", "52.5", "13.5", 30,
         [] { return local_ms(2011, 6, 21, 4, 20); }, 1},
        {"... and sunset later", "Europe/Berlin", "52.5", "13.5", 30, [] { return local_ms(2011, 6, 21, 21, 55); }, 1},
        {"an unreadable place is Berlin", "Europe/Berlin", "north", "", 0,
         [] { return local_ms(2011, 6, 21, 4, 40); }, 0},
        // The clock stands in June: winter time is t's own offset.
        {"December uses winter time", "Europe/Berlin", "52.5", "13.5", 0, [] { return local_ms(2011, 12, 21, 8, 20); },
         1},
        {"a half-hour zone", "Asia/Kolkata", "52.5", "13.5", 0, [] { return local_ms(2011, 6, 21, 8, 5); }, 0},
        {"a half-hour zone, after sunrise", "Asia/Kolkata", "52.5", "13.5", 0,
         [] { return local_ms(2011, 6, 21, 8, 20); }, 1},
        // Los Angeles' daylight seen on Berlin's clock runs past midnight.
        {"sunlit across midnight", "Europe/Berlin", "34.0", "-118.2", 0, [] { return local_ms(2011, 6, 21, 2, 0); }, 1},
        {"dark in the morning", "Europe/Berlin", "34.0", "-118.2", 0, [] { return local_ms(2011, 6, 21, 10, 0); }, 0},
        {"polar day", "Europe/Berlin", "80", "13.5", 0, [] { return local_ms(2011, 6, 21, 0, 0); }, 1},
        {"polar night", "Europe/Berlin", "80", "13.5", 0, [] { return local_ms(2011, 12, 21, 12, 0); }, 0},
    };
    // One timer without mapped events serves all the cases, since sun_is_up takes its moment as an
    // argument and reads place and offset when it is called.
    make_timer(local_ms(2011, 6, 15, 12), {});
    for (const up_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The zone has to be in force before c.at() runs below. Kolkata's clock is three and a
        // half hours ahead of Berlin summer time, so the Berlin sunrise of 04:43 reads 08:13
        // there, between the two moments tested.
        tz_scope zone(c.zone);
        set_misc("latitude", c.latitude);
        set_misc("longitude", c.longitude);
        // Written for each case, zero included, or the 30 minutes of an earlier case would stay in
        // force.
        config->set_int("/windows/misc/", "suntimes_trigger_offset", c.widen_min);
        // For Los Angeles on Berlin's clock the sun sets in the early morning and rises in the
        // afternoon, so a test for "after rise and before set" would find no daylight. At 80
        // degrees north there is neither rise nor set, and the answer has to be 1 in June and 0 in
        // December.
        EXPECT_EQ(timer->sun_is_up(c.at()), c.up);
    }
}

TEST_F(Timer, PolarDayPostsNoSunEvents)
{
    set_misc("latitude", "80");
    make_timer(local_ms(2011, 6, 21), {T::sunrise, T::sunset});
    // Hourly frames through the whole day, because a false rise or set could turn up at any hour.
    for (int h = 1; h <= 24; ++h)
        EXPECT_EQ(frame_at(local_ms(2011, 6, 21, h)), names{}) << h;
}

TEST_F(Timer, OnlyMappedEventsArePostedAndEveryOneIsASetOfZero)
{
    std::vector<std::string> distributed;
    // Sees device and key name at the moment of posting, ahead of the listener, which is served by
    // process().
    qel_iobase::set_distribution([&](const std::string& device, const std::string& key, float, int, int) {
        distributed.push_back(device + " " + key);
    });
    make_timer(local_ms(2011, 6, 21, 10, 59, 59), {T::hourly, T::system_start});
    // Posted between two frames, so it stays pending until process() below hands it out.
    timer->post_system_start();
    now_ms = local_ms(2011, 6, 21, 11, 0, 0);
    timer->process();
    // The step to 11:00:00 also changes second and minute, but those are not mapped. The event's
    // number travels as keyB, with keyA and the value at zero.
    const std::vector<heard_event> expected = {{0, T::hourly, 0.0f, io_event_set, io_source_timer},
                                               {0, T::system_start, 0.0f, io_event_set, io_source_timer}};
    EXPECT_EQ(heard.events, expected);
    // Here system start comes first, in order of posting, while the listener above got hourly
    // first: a frame does not deliver in posting order.
    EXPECT_EQ(distributed, (std::vector<std::string>{"Timer system start", "Timer hourly"}));
    EXPECT_FALSE(timer->has_mapping(0, T::secondly)) << "an unmapped event leaves no trace in the map";
}

TEST_F(Timer, SystemStartIsPostedOnlyWhenMapped)
{
    for (const bool mapped : {false, true}) {
        SCOPED_TRACE(mapped);
        make_timer(local_ms(2011, 6, 21, 12), mapped ? std::vector<int>{T::system_start} : std::vector<int>{});
        timer->post_system_start();
        EXPECT_EQ(frame(), mapped ? names{"system start"} : names{});
    }
}

TEST_F(Timer, DoOnlyWarpsIdlesTheTimerUntilItIsSwitchedOff)
{
    bool only_warps = true;
    // The gate holds a reference to the local flag, so changing only_warps later switches it
    // without installing a new function.
    qel_iotimer::do_only_warps = [&] { return only_warps; };
    set_misc("timer_daily_triggertime", "00:15");
    // Wednesday 23:30 to Thursday 00:30: the hour and the day change, the
    // minute does not.
    const int64_t start = local_ms(2011, 6, 22, 23, 30);
    make_timer(start, {T::minutely, T::hourly, T::daily, T::system_start});
    frame();  // today's daily has fired at start
    timer->post_system_start();
    EXPECT_EQ(frame_at(local_ms(2011, 6, 23, 0, 30)), names{}) << "not even what was pending";
    // The idle frame must not take over the new time. Otherwise the step from 23:30 to 00:30 would
    // be lost when the gate opens.
    EXPECT_EQ(timer->current_time(), start);
    only_warps = false;
    // The clock has not moved since the idle frame, yet the timer still compares with 23:30. The
    // hour went from 23 to 0 and 00:15 has passed, while the minute is 30 in both, so minutely is
    // missing.
    EXPECT_EQ(frame(), (names{"hourly", "daily", "system start"}));
}

TEST_F(Timer, EventNamesAndKeys)
{
    make_timer(local_ms(2011, 6, 21), {});
    EXPECT_EQ(timer->get_key_names(),
              (names{"century", "daily", "hourly", "minutely", "monthly", "secondly", "sunrise", "sunset",
                     "system start", "warp start", "weekly", "yearly"}));
    // The names above are sorted, so a place in that list is not a key: daily stands second and
    // has key 3. Twelve names use the keys 0 to 11, which makes 12 the first one without a text.
    EXPECT_EQ(timer->key_to_text(io_no_key, 3), "daily") << "keyA is not looked at";
    EXPECT_EQ(timer->key_to_text(0, 12), "---");
    EXPECT_EQ(timer->key_to_text(io_no_key, io_no_key), "---");
    for (const std::string& name : timer->get_key_names()) {
        // Starting from -1 shows that text_to_key really writes both numbers, as keyA has to come
        // out as 0.
        int a = -1, b = -1;
        timer->text_to_key(name, a, b);
        EXPECT_EQ(a, 0) << name;
        EXPECT_EQ(timer->key_to_text(a, b), name);
    }
    int a = 0, b = 0;
    // Names are matched with their case. The zeros beforehand would be a valid pair, so a failed
    // lookup has to overwrite them.
    timer->text_to_key("Daily", a, b);
    EXPECT_EQ(std::make_pair(a, b), std::make_pair(io_no_key, io_no_key));
}
