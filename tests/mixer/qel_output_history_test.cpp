// The render output's history of past pictures against a stand-in pool, and
// the luminance average.
#include "mixer/qel_output_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {
// Hands out numbered textures and keeps what is held.
struct stand_in_pool {
    // Pool numbers start at 100 and the per-frame numbers of frames below at 1. The longest test
    // here draws 71 frames, so the two ranges never meet and a number tells where a target came
    // from.
    unsigned next = 100;
    std::set<unsigned> held;
    int taken = 0, released = 0;
    qel_output_history::pool pool()
    {
        return {[this](int, int) {
                    ++taken;
                    held.insert(next);
                    return next++;
                },
                [this](unsigned& t) {
                    ++released;
                    held.erase(t);
                    t = 0;
                }};
    }
};

// One frame of the render output: its target (a per-frame texture numbered
// from 1 while no history is kept).
struct frames {
    qel_output_history& history;
    unsigned output = 0;
    int count = 0;
    unsigned next(int w = 64, int h = 32)
    {
        ++count;
        const unsigned held = history.next_target(w, h);
        // next_target gives 0 while no history is kept; the frame's own count then stands for the
        // per-frame texture.
        output = held ? held : static_cast<unsigned>(count);
        return output;
    }
};
}

TEST(OutputHistory, AFirstRequestKeepsTwoPicturesFromTheNextFrameOn)
{
    stand_in_pool p;
    qel_output_history h(p.pool());
    frames f{h};
    f.next();
    EXPECT_EQ(h.lookup(-1, f.output, 64), f.output) << "nothing kept yet: the output";
    EXPECT_EQ(h.depth(), 2u);
    EXPECT_EQ(p.taken, 0) << "this frame's target was a per-frame texture";
    // The lookup of -1 raised the depth to 2, this picture and the one before, so this is the
    // first frame to draw into a pool texture.
    const unsigned second = f.next();
    EXPECT_EQ(h.lookup(-1, f.output, 64), second) << "only this frame is kept";
    f.next();
    EXPECT_EQ(h.lookup(-1, f.output, 64), second) << "two frames later: the previous frame";
    EXPECT_EQ(h.lookup(0, f.output, 64), f.output);
    EXPECT_EQ(h.lookup(7, f.output, 64), f.output);
}

TEST(OutputHistory, DeeperRequestsThanKeptGiveTheOldestAndTheHistoryFillsOnePerFrame)
{
    stand_in_pool p;
    qel_output_history h(p.pool());
    frames f{h};
    // Asked before any frame, with 0 as the output: -2 needs the current picture and two before
    // it, a depth of 3.
    h.lookup(-2, 0, 64);
    std::vector<unsigned> targets;
    for (int i = 0; i < 5; ++i)
        targets.push_back(f.next());
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(p.held.size(), 3u) << "the older ones went back";
    // Five frames at depth 3 leave targets[2] to targets[4]. Asking for -5 gives the oldest of
    // them and raises the depth to 5 + 1 = 6.
    EXPECT_EQ(h.lookup(-5, f.output, 64), targets[2]) << "three kept: the oldest";
    EXPECT_EQ(h.depth(), 6u);
    // Raised to 6: one more each frame, none released.
    const int released = p.released;
    f.next();
    f.next();
    EXPECT_EQ(h.size(), 5u);
    EXPECT_EQ(p.released, released);
}

TEST(OutputHistory, WithoutRequestsNothingIsHeld)
{
    stand_in_pool p;
    qel_output_history h(p.pool());
    frames f{h};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(f.next(), static_cast<unsigned>(i + 1));
    EXPECT_EQ(h.lookup(0, f.output, 64), f.output);
    EXPECT_EQ(p.taken, 0);
    EXPECT_EQ(h.depth(), 0u);
}

TEST(OutputHistory, DepthIsCappedAndTexturesGoBackOnResizeAndAtTheEnd)
{
    // Declared outside the block because the history calls back into it: the history's end returns
    // its textures here, and the last check counts them.
    stand_in_pool p;
    {
        qel_output_history h(p.pool());
        frames f{h};
        bool capped = false;
        h.lookup(-10000, 0, 64, &capped);
        EXPECT_TRUE(capped);
        EXPECT_EQ(h.depth(), 64u);
        // 63 back plus the current picture is 64, exactly the cap, so the flag must be written
        // back to false.
        h.lookup(-63, 0, 64, &capped);
        EXPECT_FALSE(capped);
        // The smallest int, whose negation does not fit an int.
        h.lookup(-2147483647 - 1, 0, 64, &capped);  // no overflow
        EXPECT_EQ(h.depth(), 64u);
        for (int i = 0; i < 70; ++i)
            f.next();
        EXPECT_EQ(p.held.size(), 64u);
        f.next(128, 32);  // another render size: the old pictures cannot be reused
        EXPECT_EQ(p.held.size(), 1u);
        EXPECT_EQ(h.size(), 1u);
    }
    EXPECT_TRUE(p.held.empty()) << "everything given back at the end";
}

TEST(LuminanceAverage, AveragesTheLastValuesAndFollowsALoweredLength)
{
    qel_luminance_average a;
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(a.add(1.0f, 5), 1.0f) << "a constant from the first request on";
    for (int i = 0; i < 5; ++i)
        a.add(0.0f, 5);
    // A lowered length takes effect gradually: each add drops two old values and appends one. The
    // five zeros become 1,0,0,0 (0.25), then 1,1,0 (2/3), then 1,1 (1).
    EXPECT_FLOAT_EQ(a.add(1.0f, 2), 0.25f);
    EXPECT_FLOAT_EQ(a.add(1.0f, 2), 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(a.add(1.0f, 2), 1.0f) << "the third request averages two values";
    EXPECT_EQ(a.size(), 2u);
    for (int length : {0, -1}) {
        a.add(0.5f, length);
        EXPECT_EQ(a.size(), 1u) << "a length below 1 keeps one value: " << length;
        EXPECT_FLOAT_EQ(a.add(0.5f, length), 0.5f);
        EXPECT_EQ(a.size(), 1u);
    }
}
