#include "core/qel_frameclock.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

namespace {
std::vector<int> periods(int fps, int count, bool lagging = false)
{
    qel_frame_period p;
    std::vector<int> out;
    for (int i = 0; i < count; ++i)
        out.push_back(p.next_period_ms(fps, lagging));
    return out;
}
}

TEST(FramePeriod, TwentyFiveFpsIsAlwaysFortyMs)
{
    for (int period : periods(25, 500))
        ASSERT_EQ(period, 40);
}

TEST(FramePeriod, AnyWindowOfOneSecondOfPeriodsAddsUpToOneSecond)
{
    // fps -> the two periods that may occur.
    struct rate { int fps, short_ms, long_ms; };
    for (rate r : {rate{30, 33, 34}, rate{60, 16, 17}, rate{24, 41, 42}, rate{7, 142, 143}}) {
        SCOPED_TRACE(r.fps);
        // A long show: the carried fraction must not drift.
        std::vector<int> p = periods(r.fps, r.fps * 3600);
        for (int v : p)
            ASSERT_TRUE(v == r.short_ms || v == r.long_ms) << v;
        for (size_t start = 0; start + r.fps <= p.size(); start += 97) {
            int sum = std::accumulate(p.begin() + start, p.begin() + start + r.fps, 0);
            ASSERT_NEAR(sum, 1000, 1) << "window at " << start;
        }
        EXPECT_EQ(std::accumulate(p.begin(), p.end(), 0), 3600 * 1000);
    }
}

TEST(FramePeriod, LaggingTakesOneMillisecondOff)
{
    EXPECT_EQ(periods(25, 1, true)[0], 39);
    std::vector<int> normal = periods(30, 90), lagging = periods(30, 90, true);
    for (size_t i = 0; i < normal.size(); ++i)
        EXPECT_EQ(lagging[i], normal[i] - 1);
}

TEST(FramePeriod, UnusableRatesAreClampedAndPeriodNeverZero)
{
    struct row { int fps; int expected; };
    for (row r : {row{0, 1000}, row{-5, 1000}, row{1, 1000}, row{100000, 4}, row{240, 4}}) {
        SCOPED_TRACE(r.fps);
        EXPECT_EQ(periods(r.fps, 1)[0], r.expected);
    }
    // At the highest rate, lagging still leaves a period of at least 1 ms.
    for (int v : periods(100000, 240, true))
        EXPECT_GE(v, 1);
}

TEST(FrameClock, ClockModeFollowsTheMasterClockAndSkipsUnmovedFrames)
{
    qel_frame_clock c;
    int fake_audio_ms = 0;
    auto tick = [&] { c.tick([&] { return fake_audio_ms; }); };

    fake_audio_ms = 40;
    tick();
    EXPECT_TRUE(c.advance(true, 25));
    EXPECT_EQ(c.clock_ms(), 40);
    EXPECT_EQ(c.frame_count(), 1);

    // The master clock did not move: nothing is drawn, the count stays.
    tick();
    EXPECT_FALSE(c.advance(true, 25));
    EXPECT_EQ(c.frame_count(), 1);

    fake_audio_ms = 83;
    tick();
    EXPECT_TRUE(c.advance(true, 25));
    EXPECT_EQ(c.clock_ms(), 83);
    EXPECT_DOUBLE_EQ(c.clock_ms_f(), 83.0);
}

TEST(FrameClock, FixedFrameModeAddsExactFrameTimesWhateverTheRealTime)
{
    for (int fps : {25, 30, 60}) {
        SCOPED_TRACE(fps);
        qel_frame_clock c;
        for (int i = 0; i < fps * 10; ++i)
            ASSERT_TRUE(c.advance(false, fps));
        // Ten seconds of frames record ten seconds, also at 30 and 60 fps.
        EXPECT_NEAR(c.clock_ms(), 10000, 1);
        EXPECT_EQ(c.frame_count(), fps * 10);
    }
    qel_frame_clock c;
    c.advance(false, 30);
    EXPECT_EQ(c.clock_ms(), 33);
    c.advance(false, 30);
    EXPECT_EQ(c.clock_ms(), 66);
    c.advance(false, 30);
    EXPECT_EQ(c.clock_ms(), 100);
}

TEST(FrameClock, ExternalClockHoldsFor250TicksAndForcesDrawing)
{
    qel_frame_clock c;
    int fake_audio_ms = 1000;
    c.tick([&] { return fake_audio_ms; });
    c.advance(true, 25);

    c.set_clock(5000);
    EXPECT_EQ(c.get_clock_hold(), 250);
    for (int i = 0; i < 250; ++i) {
        fake_audio_ms += 40;
        c.tick([&] { return fake_audio_ms; });
        // Drawn though the clock did not move, while the hold still runs
        // after the tick (the last tick takes it to 0).
        ASSERT_EQ(c.advance(true, 25), i < 249) << "tick " << i;
        ASSERT_EQ(c.clock_ms(), 5000) << "tick " << i;
    }
    EXPECT_EQ(c.get_clock_hold(), 0);
    // The hold ran out: the master clock is sampled again.
    fake_audio_ms += 40;
    c.tick([&] { return fake_audio_ms; });
    EXPECT_TRUE(c.advance(true, 25));
    EXPECT_EQ(c.clock_ms(), fake_audio_ms);
}

TEST(FrameClock, HoldForcesDrawingButNotTheClockInFixedFrameMode)
{
    qel_frame_clock c;
    c.advance(false, 25);
    c.set_clock(99999);
    c.tick([] { return 0; });
    EXPECT_TRUE(c.advance(false, 25));
    EXPECT_EQ(c.clock_ms(), 80);
}

TEST(FrameClock, AShiftArrivingWhileATickSamplesIsKept)
{
    qel_frame_clock c;
    c.tick([] { return 1000; });
    bool shifted = false;
    // The MIDI thread shifts the clock between the tick's look at the hold
    // and its write of the new sample.
    c.tick([&] {
        if (!shifted) {
            shifted = true;
            c.shift_clock(7);
        }
        return 2000;
    });
    EXPECT_EQ(c.master_sample(), 1007);
    EXPECT_EQ(c.get_clock_hold(), 249);
}

TEST(FrameClock, ConcurrentShiftsAllCount)
{
    qel_frame_clock c;
    c.set_clock(0);
    constexpr int per_thread = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < per_thread; ++i)
                c.shift_clock(1);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(c.master_sample(), 4 * per_thread);
}

// An installation runs for months: past 2^31 ms (24.9 days) the clock wraps
// and keeps moving, in both modes, and distances across the wrap stay right.
TEST(FrameClock, KeepsDrawingPastTwentyFiveDays)
{
    const double two31 = 2147483648.0;
    struct row {
        double ms;
        int32_t clock;
    };
    for (const row& r : {row{two31 - 1, INT32_MAX}, row{two31, INT32_MIN}, row{two31 + 40.7, INT32_MIN + 40},
                         row{4294967296.0 + 5, 5}, row{-3.5, -3}, row{NAN, 0}, row{INFINITY, 0}, row{1e30, qel_wrap_ms(1e30)}}) {
        SCOPED_TRACE(r.ms);
        EXPECT_EQ(qel_wrap_ms(r.ms), r.clock);
    }
    EXPECT_EQ(qel_ms_between(INT32_MAX - 10, INT32_MIN + 30), 41);

    // Clock mode: a stopwatch crossing 2^31 ms.
    qel_frame_clock clock;
    int drawn = 0;
    for (double t = two31 - 120; t < two31 + 120; t += 40) {
        clock.tick([t] { return qel_wrap_ms(t); });
        drawn += clock.advance(true, 25);
    }
    EXPECT_EQ(drawn, 6);
    EXPECT_EQ(clock.clock_ms(), INT32_MIN + 80);

    // Fixed-frame mode: one frame a second for more than 2^31 ms.
    qel_frame_clock fixed;
    fixed.reset_program_clock();
    int32_t before = 0;
    for (int i = 0; i < 2200000; ++i) {
        before = fixed.clock_ms();
        ASSERT_TRUE(fixed.advance(false, 1)) << "frame " << i;
    }
    EXPECT_GT(fixed.clock_ms_f(), two31);
    EXPECT_EQ(qel_ms_between(before, fixed.clock_ms()), 1000);
}
