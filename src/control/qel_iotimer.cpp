/*
 * Turns the passing of time into events. Each frame, process takes the time from clock_ or from
 * the running warp; when the second is a new one, post_changes compares the calendar fields of the
 * last and the new time and posts what differs and is mapped, and the base class then dispatches.
 * last_time_ms_, looked_second_, sun_up_ and daily_armed_ carry the state between frames, so code
 * that moves the clock, such as reset_clock or run_time_warp, must also set last_time_ms_ and
 * clear looked_second_.
 */
#include "control/qel_iotimer.h"
#include "control/qel_timer_settings.h"

#include "control/qel_dialog_timewarp.h"
#include "control/qel_suntimes.h"
#include "core/qel_configstore.h"
#include "core/qel_error.h"
#include "core/qel_globals.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace timer_settings = qel_timer_settings;

namespace {
// A name's position is its keyB, so the order must follow the event enum: "sunset" stands at index
// 9.
const char* const event_names[] = {
    "secondly", "minutely", "hourly", "daily", "weekly", "monthly", "yearly", "century",
    "sunrise", "sunset", "warp start", "system start",
};

// ISO 8601: weeks begin on Monday, and week 1 holds the year's first
// Thursday.
int iso_week(const std::tm& t)
{
    char text[8];
    // The week can turn before the year does: Monday 29 December 2025 already lies in week 1, so
    // "weekly" is judged by this number alone.
    std::strftime(text, sizeof text, "%V", &t);
    return std::atoi(text);
}

int year_of(const std::tm& t)
{
    return t.tm_year + 1900;
}

// The century of a year: 2000 already counts as the 21st (year / 100).
int century_of(const std::tm& t)
{
    const int year = year_of(t);
    return year > 0 ? year / 100 : year / 100 - 1;
}

constexpr double minutes_per_day = 24 * 60;

// The whole second a moment falls in (rounded down, also before 1970).
int64_t second_of(int64_t ms)
{
    // Integer division rounds towards zero, so a negative moment with a remainder needs one less:
    // -1500 gives -1 and then -2.
    return ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
}
}

std::function<bool()> qel_iotimer::do_only_warps;

int64_t qel_iotimer::system_wall_clock()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

qel_iotimer::qel_iotimer(wall_clock clock) : qel_iobase("timermappings"), clock_(std::move(clock))
{
    fill_event_names();
    // Reads clock_, which must be set by now. As the daily trigger starts armed, a start at 15:10
    // with a trigger time of 12:30 posts "daily" in the first frame processed, if it is mapped.
    reset_clock();
    daily_armed_ = true;
}

void qel_iotimer::fill_event_names()
{
    for (int keyB = 0; keyB < static_cast<int>(std::size(event_names)); ++keyB) {
        event_by_name_[event_names[keyB]] = keyB;
        name_by_event_[keyB] = event_names[keyB];
    }
}

std::vector<std::string> qel_iotimer::get_key_names()
{
    std::vector<std::string> names;
    for (const auto& [name, keyB] : event_by_name_)
        names.push_back(name);
    return names;
}

std::string qel_iotimer::key_to_text(int keyA, int keyB)
{
    if (keyA == io_no_key && keyB == io_no_key)
        return "---";
    const auto it = name_by_event_.find(keyB);
    return it == name_by_event_.end() ? "---" : it->second;
}

void qel_iotimer::text_to_key(const std::string& text, int& keyA, int& keyB)
{
    const auto it = event_by_name_.find(text);
    keyA = it == event_by_name_.end() ? io_no_key : 0;
    keyB = it == event_by_name_.end() ? io_no_key : it->second;
}

int64_t qel_iotimer::now_whole_seconds_ms() const
{
    const int64_t ms = clock_();
    // The added 1000 keeps the remainder between 0 and 999 before 1970 too: -1 has the remainder
    // 999 and becomes -1000.
    return ms - ((ms % 1000) + 1000) % 1000;
}

bool qel_iotimer::post_if_mapped(int keyB)
{
    if (!has_mapping(0, keyB))
        return false;
    post_event(0, keyB, 0.0f, io_event_set, io_source_timer);
    return true;
}

void qel_iotimer::reset_clock()
{
    const int64_t now_ms = now_whole_seconds_ms();
    warp_.stop(now_ms);
    last_time_ms_ = now_ms;
    // The sun's state is taken afresh, so the jump from simulated to real time does not itself
    // post a sunrise or sunset. daily_armed_ stays as it is.
    sun_up_ = sun_is_up(now_ms);
    looked_second_.reset();
}

// --- The frame -------------------------------------------------------------------

void qel_iotimer::process()
{
    // Idle: even pending events wait until the item is unchecked.
    if (!warp_.running() && do_only_warps && do_only_warps())
        return;
    int64_t now_ms = now_whole_seconds_ms();
    if (warp_.running())
        now_ms = warp_.step(qel_clock_ms);
    // Every event marks a change of a whole second or more, so a frame in the
    // second already looked at has nothing new: the settings the daily
    // trigger and the sun read are read at most once a second.
    int posted = 0;
    if (looked_second_ != second_of(now_ms)) {
        posted = post_changes(qel_local_time(last_time_ms_), qel_local_time(now_ms), now_ms);
        looked_second_ = second_of(now_ms);
    }
    // Has to follow post_changes, which needs the previous frame's time, and precede reset_clock,
    // which sets it anew.
    last_time_ms_ = now_ms;
    if (posted > 0 && warp_.count_event_frame())
        reset_clock();
    qel_iobase::process();
}

int qel_iotimer::post_changes(const std::tm& before, const std::tm& now, int64_t now_ms)
{
    // Fields are compared, not spans, so a jump posts each kind once at most: from 10:59:58 to
    // 11:03:01 gives one secondly, one minutely and one hourly.
    int posted = 0;
    auto post_when = [&](bool changed, event e) {
        if (changed && post_if_mapped(e))
            ++posted;
    };
    post_when(before.tm_sec != now.tm_sec, secondly);
    post_when(before.tm_min != now.tm_min, minutely);
    post_when(before.tm_hour != now.tm_hour, hourly);

    // Arming comes before the check, so a trigger time of 00:00 fires in the very call that sees
    // the day change.
    if (before.tm_mday != now.tm_mday)
        daily_armed_ = true;
    if (daily_armed_ && daily_trigger_reached(now)) {
        daily_armed_ = false;  // also when "daily" is not mapped
        post_when(true, daily);
    }

    post_when(iso_week(before) != iso_week(now), weekly);
    post_when(before.tm_mon != now.tm_mon, monthly);
    post_when(year_of(before) != year_of(now), yearly);
    post_when(century_of(before) != century_of(now), century);

    const int up = sun_is_up(now_ms);
    // sun_up_ follows the sun even when neither event is mapped, so a mapping made later waits for
    // the next real change.
    if (up != sun_up_) {
        post_when(true, up ? sunrise : sunset);
        sun_up_ = up;
    }
    return posted;
}

bool qel_iotimer::daily_trigger_reached(const std::tm& now)
{
    qel_configref config;
    const std::string text =
        config->get_string(timer_settings::path, timer_settings::daily_time_key, timer_settings::daily_time_default);
    const size_t colon = text.find(':');
    const auto hour = qel_parse_base10(text.substr(0, colon));
    const auto minute = qel_parse_base10(colon == std::string::npos ? std::string() : text.substr(colon + 1));
    // A text that does not read keeps the trigger armed until it is mended.
    if (!hour || !minute)
        return false;
    // As one time of day: 15:10 has passed 12:30.
    return now.tm_hour * 60 + now.tm_min >= *hour * 60 + *minute;
}

int qel_iotimer::sun_is_up(int64_t t_ms)
{
    qel_configref config;
    const double latitude = qel_parse_decimal(config->get_string(timer_settings::path, timer_settings::latitude_key,
                                                                 timer_settings::latitude_default))
                                .value_or(52.5);
    const double longitude = qel_parse_decimal(config->get_string(timer_settings::path, timer_settings::longitude_key,
                                                                  timer_settings::longitude_default))
                                 .value_or(13.5);
    const int widen_min =
        config->get_int(timer_settings::path, timer_settings::sun_offset_key, timer_settings::sun_offset_default);

    const std::tm t = qel_local_time(t_ms);
    double rise_h = 0, set_h = 0;
    const int code = sunRiseSet(year_of(t), t.tm_mon + 1, t.tm_mday, longitude, latitude, -35.0 / 60.0, 1, rise_h,
                                set_h);
    if (code == sun_stays_above)
        return 1;
    if (code == sun_stays_below)
        return 0;
    // Minutes since local midnight, with t's own offset from UT (daylight
    // saving and half-hour zones included). The sunlit stretch may run
    // across midnight, for a place far from the time zone's meridian.
    const double utc_offset_min = static_cast<double>(t.tm_gmtoff) / 60.0;
    // Example: with a rise at 4.0 h and a set at 18.0 h UT, two hours' offset and 10 minutes'
    // widening, rise_min is 240 + 120 - 10 = 350 and up_min 840 + 20 = 860. At 20:00 the
    // difference is 1200 - 350 = 850, so the sun still counts as up; at 00:30 it is -320, which
    // wraps to 1120, and the sun counts as down.
    const double rise_min = rise_h * 60.0 + utc_offset_min - widen_min;
    const double up_min = (set_h - rise_h) * 60.0 + 2.0 * widen_min;
    if (up_min < 0)
        return 0;
    if (up_min >= minutes_per_day)
        return 1;
    const double now_min = t.tm_hour * 60 + t.tm_min + t.tm_sec / 60.0;
    double since_rise_min = std::fmod(now_min - rise_min, minutes_per_day);
    if (since_rise_min < 0)
        since_rise_min += minutes_per_day;
    return since_rise_min <= up_min ? 1 : 0;
}

// --- Time warps ----------------------------------------------------------------------

void qel_iotimer::run_time_warp()
{
    // The menu item toggles.
    if (warp_.running()) {
        reset_clock();
        return;
    }
    const int64_t now_ms = now_whole_seconds_ms();
    const qel_warp_settings s = qel_warp_settings::read(now_ms / 1000);
    const std::optional<double> factor = qel_parse_warp_speed(s.speed);
    if (!factor) {
        qel_report_error("Error: Cannot read warp speed, try eg. 10.0");
        return;
    }
    const std::optional<int64_t> count = qel_parse_base10(s.count);
    // The parser yields 64 bits, and only a count within int's range is accepted. Like an
    // unreadable speed, a bad count returns before anything is changed, so the clock runs on as
    // before.
    if (!count || *count < INT_MIN || *count > INT_MAX) {
        qel_report_error("Error: Cannot read  step count, try eg. 10");
        return;
    }
    int64_t start_ms = now_ms;
    if (s.start_type != 0) {
        start_ms = qel_warp_dated_start_ms(s.start_date_s, s.start_time);
        // A dated start can land on another day, where the daily trigger has yet to fire.
        daily_armed_ = true;
    }
    warp_.begin(static_cast<qel_warp_steps>(s.step_type), *factor, *count, qel_clock_ms, start_ms);
    // The first warp frame then compares against the start time and not the last real frame, so
    // the jump to a dated start does not itself post a new day, month or year.
    last_time_ms_ = start_ms;
    looked_second_.reset();
    post_if_mapped(warp_start);
}

void qel_iotimer::define_time_warp()
{
    const qel_warp_settings s = qel_warp_settings::read(now_whole_seconds_ms() / 1000);
    qel_run_timewarp_dialog(s);
}
