#include "core/qel_frameclock.h"

#include <algorithm>
#include <cmath>

int qel_frame_period::clamp_fps(int fps)
{
    return std::clamp(fps, min_fps, max_fps);
}

int qel_frame_period::next_period_ms(int fps, bool lagging)
{
    fps = clamp_fps(fps);
    if (fps != carry_fps_) {
        // Keep the carried fraction across a rate change, in the new units.
        carry_units_ = carry_fps_ ? carry_units_ * fps / carry_fps_ : 0;
        carry_fps_ = fps;
    }
    int period = 1000 / fps;
    carry_units_ += 1000 % fps;
    if (carry_units_ >= fps) {
        carry_units_ -= fps;
        ++period;
    }
    if (lagging)
        --period;
    return std::max(period, 1);
}

void qel_frame_clock::set_clock(int ms)
{
    state_.store(pack(ms, hold_ticks));
}

void qel_frame_clock::shift_clock(int delta_ms)
{
    uint64_t old = state_.load();
    while (!state_.compare_exchange_weak(old, pack(sample_of(old) + delta_ms, hold_ticks))) {
    }
}

int qel_frame_clock::get_clock_hold() const
{
    return static_cast<int>(hold_of(state_.load()));
}

int qel_frame_clock::master_sample() const
{
    return sample_of(state_.load());
}

int32_t qel_wrap_ms(double ms)
{
    if (!std::isfinite(ms))
        return 0;
    // fmod keeps the value exact and inside the range int64 converts from.
    const double wrapped = std::fmod(std::trunc(ms), 4294967296.0);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(wrapped)));
}

bool qel_frame_clock::advance(bool use_master, int fps)
{
    if (use_master) {
        clock_ms_ = master_sample();
        clock_ms_f_ = clock_ms_;
    } else {
        // Accumulate the exact frame time; truncating per frame would lose
        // 10 ms a second at 30 fps.
        clock_ms_f_ += 1000.0 / qel_frame_period::clamp_fps(fps);
        clock_ms_ = qel_wrap_ms(clock_ms_f_);
    }
    if (clock_ms_ == last_rendered_ms_ && get_clock_hold() == 0)
        return false;
    last_rendered_ms_ = clock_ms_;
    ++frame_count_;
    return true;
}

void qel_frame_clock::reset_program_clock()
{
    clock_ms_ = 0;
    clock_ms_f_ = 0.0;
}
