// A time warp: the timer's clock replaced by a simulated clock that starts
// now or at a chosen date and time and runs faster than real time, so that a
// timed show can be tried out in a short time. Also the local-time helpers
// and the number rules of the timer's settings texts.
//
// Main thread only. The timer device owns the one warp state; the settings
// live under "/io/dialog_timewarp" and are written by the setup dialog.
//
// Times are milliseconds since the epoch in 64-bit integers throughout: a
// float would round the simulated time to whole kiloseconds at high factors,
// and 32-bit seconds end in 2038.
#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

// What a warp's step count counts.
enum class qel_warp_steps : int {
    events = 0,             // frames in which the timer posted an event
    real_seconds = 1,       // seconds of real time
    simulated_seconds = 2,  // seconds of simulated time
};

// The warp settings, as the dialog writes them and a run reads them.
struct qel_warp_settings {
    int start_type = 0;        // 0 starts now, anything else at the date and time below
    int64_t start_date_s = 0;  // a moment of the start day, seconds since the epoch
    std::string start_time;    // time of day of a dated start, "h:m:s"
    std::string speed;         // only the text before the first blank counts
    std::string count;         // steps or seconds, a base-10 integer
    int step_type = 0;         // a qel_warp_steps

    // Reads every key, storing the missing ones with their defaults; the
    // start date defaults to now_s.
    static qel_warp_settings read(int64_t now_s);
    // "startdate" as a 64-bit decimal text.
    void store() const;
};

// --- Numbers in settings texts (the whole text is the number) -------------
std::optional<double> qel_parse_decimal(const std::string& text);
std::optional<int64_t> qel_parse_base10(const std::string& text);
// The number before the first blank: "60.0 (1sec ~ 1min)" is 60.
std::optional<double> qel_parse_warp_speed(const std::string& text);

// --- Local time -------------------------------------------------------------
// The local date and time of a moment (milliseconds rounded down to seconds).
std::tm qel_local_time(int64_t ms);
// The moment of a local date and time; tm_isdst is found out.
int64_t qel_local_to_ms(std::tm local);
// Where a dated warp starts: local midnight of the day of date_s, plus the
// time of day "h:m:s", minus one second, so the first simulated second is the
// chosen one.
int64_t qel_warp_dated_start_ms(int64_t date_s, const std::string& time_of_day);

// The warp state of the timer.
class qel_timewarp {
public:
    bool running() const { return steps_left_ > 0; }
    // Starts counting from the program clock start_clock_ms with the
    // simulated time start_ms. A step count of 0 or less leaves the warp
    // stopped.
    void begin(qel_warp_steps type, double factor, int64_t steps, int start_clock_ms, int64_t start_ms);
    // One frame of a running warp: the simulated time at program clock
    // clock_ms, with the labels updated. A warp limited by time stops here
    // once the limit is passed; this frame still uses the simulated time.
    int64_t step(int clock_ms);
    // A frame in which the timer posted an event. True when this ended a
    // warp that counts such frames; the caller then puts its clock back.
    bool count_event_frame();
    // Stops the warp and clears the labels; the next warp's start defaults
    // to now_ms.
    void stop(int64_t now_ms);

    // What the playlist shows while the warp runs.
    const std::string& date_label() const { return date_label_; }
    const std::string& time_label() const { return time_label_; }

private:
    int64_t steps_left_ = 0;  // events: steps to go; otherwise the limit in seconds
    qel_warp_steps type_ = qel_warp_steps::events;
    double factor_ = 1.0;     // simulated ms per real ms
    int start_clock_ms_ = 0;  // program clock at the start
    int64_t start_ms_ = 0;    // simulated time at start_clock_ms_
    std::string date_label_, time_label_;
};
