#include "widgets/qel_tween.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
struct sample {
    int at_ms;
    double expected;
};

struct tween_case {
    const char* name;
    double from, c, duration, e;
    int mode;
    std::vector<sample> samples;  // evaluated in order, starting at clock 0
};

// The tween is started at clock 0; each sample is one frame.
const tween_case cases[] = {
    {"set holds, then jumps to c", 0.3, 0.8, 500, 0, 1, {{0, 0.3}, {499, 0.3}, {500, 0.8}}},
    {"set inverted jumps to 1 - c", 0.3, 0.8, 500, 0, 2, {{250, 0.3}, {500, 0.2}}},
    {"linear", 0.2, 0, 1000, 0.6, 3, {{500, 0.4}, {999, 0.5996}, {1000, 0.6}}},
    {"ramp clamps at 1", 0.7, 0, 1000, 0.5, 4, {{200, 0.8}, {800, 1.0}, {1000, 1.0}}},
    {"wrap passes 1 to 0", 0.7, 0, 1000, 0.5, 5, {{200, 0.8}, {800, 0.1}, {1000, 0.2}}},
    {"ping-pong rises then falls", 0.0, 0, 1000, 1.5, 6, {{500, 0.75}, {800, 0.8}, {1000, 0.5}}},
    {"zero duration applies the end value at once", 0.1, 0.9, 0, 0, 1, {{0, 0.9}}},
};
}

TEST(qel_tween, modes_follow_their_curves_and_end_exactly)
{
    for (const tween_case& tc : cases) {
        SCOPED_TRACE(tc.name);
        qel_tween t;
        t.start(0, tc.from, tc.c, tc.duration, tc.e, tc.mode);
        for (const sample& s : tc.samples) {
            SCOPED_TRACE(s.at_ms);
            EXPECT_NEAR(t.evaluate_at(s.at_ms, s.at_ms), s.expected, 1e-9);
        }
        EXPECT_FALSE(t.is_running()) << "the end value is applied once, then the tween is idle";
    }
}

TEST(qel_tween, ping_pong_restart_continues_the_bounce)
{
    qel_tween t;
    t.start(0, 0.0, 0, 1000, 1.5, 6);
    EXPECT_NEAR(t.evaluate_at(1000, 1000), 0.5, 1e-9);
    // Same e and duration: x continues from 1.5 (falling) through 2 (0) and
    // rises again up to x = 3 (k = 3 is odd: 1 - 0 = 1).
    t.start(1000, 0.5, 0, 1000, 1.5, 6);
    EXPECT_EQ(t.get_repeat_count(), 2);
    EXPECT_NEAR(t.evaluate_at(1200, 1200), 0.2, 1e-9);  // x = 1.8
    EXPECT_NEAR(t.evaluate_at(1600, 1600), 0.4, 1e-9);  // x = 2.4, rising again
    EXPECT_NEAR(t.evaluate_at(2000, 2000), 1.0, 1e-9);
    // A different e starts a new chain.
    t.start(2000, 0.2, 0, 1000, 0.5, 6);
    EXPECT_EQ(t.get_repeat_count(), 1);
}

TEST(qel_tween, jitter_stays_near_the_line_and_ends_without_noise)
{
    qel_tween t;
    t.start(0, 0.2, 0, 1000, 0.6, 7);
    for (int ms = 0; ms < 1000; ms += 50) {
        const double line = 0.2 + (ms / 1000.0) * 0.4;
        const double v = t.evaluate_at(ms, ms);
        EXPECT_GE(v, line - 1e-12);
        EXPECT_LE(v, line + 0.1 + 1e-12);
    }
    EXPECT_DOUBLE_EQ(t.evaluate_at(1000, 1000), 0.6);

    t.start(0, 0.0, 0, 100, 0.3, 8);
    for (int ms = 0; ms < 100; ms += 10) {
        const double v = t.evaluate_at(ms, ms);
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 1.0);
    }
    EXPECT_DOUBLE_EQ(t.evaluate_at(100, 100), 0.3);
}

TEST(qel_tween, a_first_zero_start_begins_its_own_chain)
{
    // A zero duration and e on a fresh tween must not count as a repeat of
    // the zeroed fields: ping-pong ends at its own from.
    qel_tween t;
    t.start(0, 0.4, 0, 0, 0, 6);
    EXPECT_NEAR(t.evaluate_at(0, 0), 0.4, 1e-9);
}
