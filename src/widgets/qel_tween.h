// A timed change of one widget's value. Every widget may own one (created by
// qel_widget::get_tween); the widget's update applies evaluate() every frame
// while the mode is not idle. All values are on the widget's 0..1 scale, all
// times are program-clock milliseconds. Main thread only.
#pragma once

enum qel_tween_mode : int {
    qel_tween_idle = 0,
    qel_tween_set = 1,           // hold `from`, then jump to c
    qel_tween_set_inverted = 2,  // hold `from`, then jump to 1 - c
    qel_tween_linear = 3,        // from -> e
    qel_tween_ramp = 4,          // from + e per duration
    qel_tween_wrap = 5,          // as ramp, wrapped into 0..1
    qel_tween_ping_pong = 6,     // as ramp, reflected at 0 and 1
    qel_tween_jitter = 7,        // linear plus up to 0.1 of noise
    qel_tween_random = 8,        // a fresh random value every frame
};

class qel_tween {
public:
    // (Re)starts; callers pass the program clock and the widget's value. A
    // start with the same duration and e as the chain's first start continues
    // the chain (ping-pong bounces on where the previous start ended).
    void start(double now_ms, double from, double c, double duration_ms, double e, int mode);
    // The value for the current program clock, clamped to 0..1 (NaN passes).
    // At or past the end time: the end value, and the tween goes idle.
    double evaluate();
    // The same at an explicit clock (whole and fractional milliseconds).
    double evaluate_at(int now_ms, double now_ms_f);

    int get_mode() const { return mode_; }
    bool is_running() const { return mode_ != qel_tween_idle; }
    double get_end_value() const { return end_value_; }
    int get_repeat_count() const { return repeat_count_; }

private:
    double from_ = 0.0;
    double start_time_ = 0.0;
    double c_ = 0.0;
    double e_ = 0.0;
    double duration_ = 0.0;
    int mode_ = qel_tween_idle;
    int repeat_count_ = 0;
    double first_from_ = 0.0;
    double first_e_ = 0.0;
    double first_duration_ = 0.0;
    double end_time_ = 0.0;
    double end_value_ = 0.0;
};
