/*
 * Checks rectangle arithmetic on corner coordinates, including touching, separate, all-zero and
 * NaN rectangles.
 */
#include "core/qel_rect.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
void expect_rect(const qel_rect& r, float x1, float y1, float x2, float y2)
{
    // Compares within a few float steps, since 1 - 0.1f need not equal 0.9f exactly.
    EXPECT_FLOAT_EQ(r.x1, x1);
    EXPECT_FLOAT_EQ(r.y1, y1);
    EXPECT_FLOAT_EQ(r.x2, x2);
    EXPECT_FLOAT_EQ(r.y2, y2);
}
}

TEST(QelRect, Intersection)
{
    struct row { qel_rect a, b, expected; };
    // Rectangles that lie apart give all zeros, whereas touching ones keep the place of the shared
    // edge.
    const row rows[] = {
        {{0, 0, 2, 2}, {1, 1, 3, 3}, {1, 1, 2, 2}},
        {{0, 0, 1, 1}, {1, 0, 2, 1}, {1, 0, 1, 1}},  // touching edges overlap with zero width
        {{0, 0, 1, 1}, {2, 2, 3, 3}, {0, 0, 0, 0}},
        {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}},
    };
    for (const row& r : rows) {
        const qel_rect i = r.a.intersection(r.b);
        expect_rect(i, r.expected.x1, r.expected.y1, r.expected.x2, r.expected.y2);
    }
}

TEST(QelRect, UniteInsetClearAndComparison)
{
    qel_rect r(0, 0, 1, 1);
    // Takes the smaller x1 and y1 and the larger x2 and y2: here y1 is min(0, -1) = -1 and x2 is
    // max(1, 3) = 3.
    expect_rect(r.unite({2, -1, 3, 0.5f}), 0, -1, 3, 1);
    qel_rect zero;
    expect_rect(zero.unite({2, 3, 5, 6}), 0, 0, 5, 6);  // all-zero is not "empty"
    qel_rect in(0, 0, 1, 1);
    expect_rect(in.inset(0.1f), 0.1f, 0.1f, 0.9f, 0.9f);
    qel_rect c(1, 2, 3, 4);
    c.clear();
    expect_rect(c, 0, 0, 0, 0);

    EXPECT_TRUE(qel_rect(0, 0, 1, 1).equals({0, 0, 1, 1}));
    // NaN is unequal to itself, so one such edge makes a rectangle differ even from itself.
    const qel_rect nan_rect(0, NAN, 1, 1);
    EXPECT_FALSE(nan_rect.equals(nan_rect));
    EXPECT_TRUE(nan_rect.differs(nan_rect));
}
