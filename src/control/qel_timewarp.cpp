/*
 * Runs a simulated clock that starts at a chosen moment and moves at a multiple of real time, and
 * reads and stores the settings behind it. begin fixes the start, the factor and the limit; each
 * step then derives the simulated time from the real clock and refreshes the date and time labels.
 * The limit counts real seconds, simulated seconds or event frames: step watches the first two,
 * count_event_frame the third. The parsers return nothing for a text that is not wholly a number.
 */
#include "control/qel_timewarp.h"

#include "core/qel_configstore.h"
#include "core/qel_helpers.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {
const char* const settings_path = "/io/dialog_timewarp/";

// Leading and trailing blanks are no part of a number.
std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string format_local(int64_t ms, const char* format)
{
    const std::tm t = qel_local_time(ms);
    char text[64];
    const size_t n = std::strftime(text, sizeof text, format, &t);
    return std::string(text, n);
}

int64_t floor_div(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    // Division truncates towards zero, so a negative inexact quotient goes one lower: -1500 ms is
    // second -2, not -1.
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
}

// --- Settings ------------------------------------------------------------------

qel_warp_settings qel_warp_settings::read(int64_t now_s)
{
    qel_configref config;
    qel_warp_settings s;
    s.step_type = config->get_int(settings_path, "steptype", 0);
    s.start_type = config->get_int(settings_path, "starttimetype", 0);
    const std::string date = config->get_string(settings_path, "startdate", std::to_string(now_s));
    // A stored date that does not parse counts as now, just like a missing one.
    s.start_date_s = qel_parse_base10(date).value_or(now_s);
    s.start_time = config->get_string(settings_path, "starttime", "00:00:00");
    s.speed = config->get_string(settings_path, "warpspeed", "10.0");
    s.count = config->get_string(settings_path, "stepcount", "10");
    return s;
}

void qel_warp_settings::store() const
{
    qel_configref config;
    config->set_int(settings_path, "starttimetype", start_type);
    config->set_string(settings_path, "startdate", std::to_string(start_date_s));
    config->set_int(settings_path, "steptype", step_type);
    config->set_string(settings_path, "warpspeed", speed);
    config->set_string(settings_path, "stepcount", count);
    config->set_string(settings_path, "starttime", start_time);
}

// --- Numbers ----------------------------------------------------------------------

std::optional<double> qel_parse_decimal(const std::string& text)
{
    // from_chars never looks at the locale, which the program sets to its
    // user's language.
    const std::string t = trimmed(text);
    double value = 0;
    const char* end = t.data() + t.size();
    const auto r = std::from_chars(t.data(), end, value, std::chars_format::general);
    // The pointer test refuses trailing text such as "10x". The general format also reads "inf"
    // and "nan", which the last test turns away.
    if (t.empty() || r.ec != std::errc() || r.ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int64_t> qel_parse_base10(const std::string& text)
{
    const std::string t = trimmed(text);
    int64_t value = 0;
    const char* end = t.data() + t.size();
    const auto r = std::from_chars(t.data(), end, value, 10);
    if (t.empty() || r.ec != std::errc() || r.ptr != end)
        return std::nullopt;
    return value;
}

std::optional<double> qel_parse_warp_speed(const std::string& text)
{
    // Only the part before the first blank is read, so "10.0 x" gives 10; without a blank, find
    // returns npos and substr keeps the whole text.
    return qel_parse_decimal(text.substr(0, text.find(' ')));
}

// --- Local time -------------------------------------------------------------------

std::tm qel_local_time(int64_t ms)
{
    const std::time_t s = static_cast<std::time_t>(floor_div(ms, 1000));
    std::tm t{};
    localtime_r(&s, &t);
    return t;
}

int64_t qel_local_to_ms(std::tm local)
{
    // Lets mktime work out whether summer time holds at that moment, as a caller may have changed
    // the hour since the flag was filled in.
    local.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&local)) * 1000;
}

int64_t qel_warp_dated_start_ms(int64_t date_s, const std::string& time_of_day)
{
    // Date and time are settings texts: either beyond about 30,000 years is
    // taken at that bound, so the sum of their milliseconds fits.
    constexpr int64_t max_s = int64_t{1} << 40;
    std::tm day = qel_local_time(std::clamp(date_s, -max_s, max_s) * 1000);
    day.tm_hour = day.tm_min = day.tm_sec = 0;
    // Local midnight plus the time of day, less one second: a time of day of 0 starts the warp at
    // 23:59:59 of the day before.
    return qel_local_to_ms(day) + std::clamp(qel_parse_time_ms(time_of_day), -max_s * 1000, max_s * 1000) - 1000;
}

// --- The warp ---------------------------------------------------------------------

void qel_timewarp::begin(qel_warp_steps type, double factor, int64_t steps, int start_clock_ms, int64_t start_ms)
{
    type_ = type;
    // A factor that is no number would make every simulated time undefined.
    factor_ = std::isfinite(factor) ? factor : 1.0;
    // Seconds or event frames, depending on type_.
    steps_left_ = steps;
    start_clock_ms_ = start_clock_ms;
    start_ms_ = start_ms;
}

int64_t qel_timewarp::step(int clock_ms)
{
    // Widened before subtracting, so the difference of two int clock readings cannot overflow.
    const int64_t elapsed_ms = static_cast<int64_t>(clock_ms) - start_clock_ms_;
    // Exact to the millisecond for years of simulated time. The factor comes
    // from a settings text and may be any size: the simulated time stays
    // within about 30,000 years of its start.
    constexpr double max_warp_ms = 1e15;
    // The clamp comes before the cast because converting a double outside int64_t's range is
    // undefined. 2500 ms at factor 10 gives 25000.
    const int64_t warped_ms =
        static_cast<int64_t>(std::clamp(static_cast<double>(elapsed_ms) * factor_, -max_warp_ms, max_warp_ms));
    // The seconds limits are compared, not counted down, and the end itself still belongs to the
    // warp: with 10 steps, 10000 ms goes on and 10001 ms ends it. The step that ends it still
    // returns its time and sets the labels.
    if (type_ == qel_warp_steps::real_seconds && elapsed_ms > steps_left_ * 1000)
        steps_left_ = 0;
    else if (type_ == qel_warp_steps::simulated_seconds && warped_ms > steps_left_ * 1000)
        steps_left_ = 0;
    // Taken from the start each time, not from the previous step, so late or skipped steps add no
    // drift.
    const int64_t now_ms = start_ms_ + warped_ms;
    date_label_ = format_local(now_ms, "%Y-%m-%d");
    time_label_ = format_local(now_ms, "%H:%M:%S");
    return now_ms;
}

bool qel_timewarp::count_event_frame()
{
    if (!running() || type_ != qel_warp_steps::events)
        return false;
    // True just for the frame that uses up the count: 3 steps give false, false, true.
    return --steps_left_ == 0;
}

void qel_timewarp::stop(int64_t now_ms)
{
    steps_left_ = 0;
    date_label_.clear();
    time_label_.clear();
    start_ms_ = now_ms;
}
