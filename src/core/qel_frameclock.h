// Frame pacing and the program clock, kept free of the toolkit so the rules can
// be tested against a fake clock.
//
// Main thread only, except set_clock/shift_clock (the MIDI reader thread shifts
// the clock when time code arrives) and get_clock_hold.
#pragma once
#include "core/qel_performance_settings.h"

#include <atomic>
#include <cstdint>

// The timer period: floor(1000 / fps) ms, with the fractional milliseconds
// carried and paid out one whole millisecond at a time so that the average
// period is exactly 1000 / fps.
class qel_frame_period {
public:
    static constexpr int min_fps = qel_performance_settings::framerate_min;
    static constexpr int max_fps = qel_performance_settings::framerate_max;

    // A frame rate of 0, below 0 or absurdly high would divide by zero or give
    // a period of 0 ms; keep it in a range a timer can serve.
    static int clamp_fps(int fps);

    // The next period in ms. lagging: the measured frame rate is below fps,
    // which takes 1 ms off. Never below 1 ms.
    int next_period_ms(int fps, bool lagging);

private:
    // The carry is kept exactly, in units of 1/fps ms, so no rounding drift
    // accumulates over a long show.
    int carry_units_ = 0;
    int carry_fps_ = 0;
};

// The program clock is an int of milliseconds, and installations run for
// months: past 2^31 ms (24.9 days) it wraps around instead of overflowing.
// Turns a wide millisecond count (a stopwatch, an accumulated frame time)
// into that clock, modulo 2^32; NaN and infinities give 0.
int32_t qel_wrap_ms(double ms);
// Milliseconds from `then` to `now` on the wrapping clock; right whenever
// the real distance is under 24.9 days.
inline int32_t qel_ms_between(int32_t then, int32_t now)
{
    return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(then));
}

// The master clock sample, the external clock hold and the program clock.
class qel_frame_clock {
public:
    static constexpr int hold_ticks = 250;

    // Sample = ms and hold = 250 ticks (OSC clock sync, main thread).
    void set_clock(int ms);
    // Sample += delta and hold = 250 ticks (MIDI time code, reader thread).
    // The sample and the hold change together, so a tick's sample can't
    // overwrite a shift that arrived in the same instant.
    void shift_clock(int delta_ms);
    int get_clock_hold() const;
    int master_sample() const;

    // A timer tick that was not dropped: with no hold running, sample the
    // master clock (read_master is called only then); otherwise count the
    // hold down by one.
    template <class F>
    void tick(F read_master)
    {
        uint64_t old = state_.load();
        for (;;) {
            uint64_t next;
            if (hold_of(old) == 0)
                next = pack(static_cast<int32_t>(read_master()), 0);
            else
                next = pack(sample_of(old), hold_of(old) - 1);
            if (state_.compare_exchange_weak(old, next))
                return;
        }
    }

    // The render event's clock step. use_master: clock mode (the sample
    // becomes the program clock); otherwise fixed-frame mode (one exact frame
    // time is added). Returns whether this frame is drawn: the clock moved or
    // a hold is running. A drawn frame counts in frame_count.
    bool advance(bool use_master, int fps);

    int clock_ms() const { return clock_ms_; }
    double clock_ms_f() const { return clock_ms_f_; }
    int frame_count() const { return frame_count_; }
    void reset_program_clock();

private:
    static uint64_t pack(int32_t sample, uint32_t hold)
    {
        return (static_cast<uint64_t>(static_cast<uint32_t>(sample)) << 32) | hold;
    }
    static int32_t sample_of(uint64_t s) { return static_cast<int32_t>(static_cast<uint32_t>(s >> 32)); }
    static uint32_t hold_of(uint64_t s) { return static_cast<uint32_t>(s & 0xffffffffu); }

    std::atomic<uint64_t> state_{0};
    int clock_ms_ = 0;
    double clock_ms_f_ = 0.0;
    int last_rendered_ms_ = 0;
    int frame_count_ = 0;
};
