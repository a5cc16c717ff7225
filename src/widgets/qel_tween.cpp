/*
 * Runs one timed change of a value: start fixes the end time and the end value up front, and
 * evaluate_at turns the clock into a value on the way there. Until the end time the mode picks the
 * formula; from then on the stored end value is returned and the mode goes idle. Ping-pong also
 * relies on the chain fields, which carry over from one start to the next.
 */
#include "widgets/qel_tween.h"

#include "core/qel_globals.h"

#include <cmath>
#include <cstdlib>

namespace {
double clamp01(double v)
{
    if (v > 1.0)
        return 1.0;
    if (v < 0.0)
        return 0.0;
    return v;  // NaN included: set_value turns it into 0
}

double fraction(double x)
{
    // floor rounds down, not towards zero, so -0.25 gives 0.75 and a falling value wraps too.
    return x - std::floor(x);
}

// Odd whole parts run downwards, so the value bounces between 0 and 1.
double reflect(double x)
{
    // For 1.25 the whole part is 1, so the result is 0.75.
    const long long k = static_cast<long long>(std::trunc(x));
    return k % 2 == 0 ? fraction(x) : 1.0 - fraction(x);
}

double random_unit()
{
    return static_cast<double>(std::rand()) / 2147483647.0;
}
}

void qel_tween::start(double now_ms, double from, double c, double duration_ms, double e, int mode)
{
    from_ = from;
    start_time_ = now_ms;
    c_ = c;
    e_ = e;
    duration_ = duration_ms;
    // The zeroed fields of a fresh tween are no chain to continue.
    if (repeat_count_ > 0 && duration_ms == first_duration_ && e == first_e_) {
        ++repeat_count_;
    } else {
        first_from_ = from;
        first_e_ = e;
        first_duration_ = duration_ms;
        repeat_count_ = 1;
    }
    mode_ = mode;
    end_time_ = now_ms + duration_ms;
    switch (mode) {
    case qel_tween_set: end_value_ = c; break;
    case qel_tween_set_inverted: end_value_ = 1.0 - c; break;
    case qel_tween_linear:
    case qel_tween_jitter:
    case qel_tween_random: end_value_ = e; break;
    case qel_tween_ramp: end_value_ = clamp01(from + e); break;
    case qel_tween_wrap: end_value_ = fraction(from + e); break;
    // Counted from the chain's first value, not from `from`: with 0.2 and e 0.5 the first end is
    // 0.7, the second reflects 1.2 to 0.8.
    case qel_tween_ping_pong: end_value_ = reflect(first_from_ + e * repeat_count_); break;
    default: end_value_ = from; break;
    }
}

double qel_tween::evaluate()
{
    return evaluate_at(qel_clock_ms, qel_clock_ms_f);
}

double qel_tween::evaluate_at(int now_ms, double now_ms_f)
{
    // Whole milliseconds decide the end, fractional ones the progress.
    if (now_ms >= end_time_) {
        mode_ = qel_tween_idle;
        return end_value_;
    }
    const double t = (now_ms_f - start_time_) / duration_;
    double v;
    switch (mode_) {
    case qel_tween_idle: return 0.0;
    case qel_tween_set:
    case qel_tween_set_inverted: v = from_; break;
    case qel_tween_linear: v = from_ + t * (end_value_ - from_); break;
    case qel_tween_ramp: v = from_ + e_ * t; break;
    case qel_tween_wrap: v = fraction(from_ + e_ * t); break;
    case qel_tween_ping_pong: v = reflect(first_from_ + e_ * (repeat_count_ - 1) + e_ * t); break;
    case qel_tween_jitter: v = from_ + t * (end_value_ - from_) + 0.1 * random_unit(); break;
    case qel_tween_random: v = random_unit(); break;
    default: return 0.0;
    }
    // Ramp and jitter can overshoot before the end, so the clamp is needed here.
    return clamp01(v);
}
