// Filling a clicked outline: every orientation fills, a concave outline
// fills only its inside, and a crossing outline keeps what was found.
#include "keystone/qel_mask_polygon.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using points = std::vector<qel_polygon_point>;

float signed_area(const qel_polygon_point& a, const qel_polygon_point& b, const qel_polygon_point& c)
{
    return 0.5f * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

// Whether p lies inside the outline (even-odd rule, p off every edge).
bool inside_outline(const points& outline, float px, float py)
{
    bool in = false;
    for (size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
        const qel_polygon_point& a = outline[i];
        const qel_polygon_point& b = outline[j];
        if ((a.y > py) != (b.y > py) && px < (b.x - a.x) * (py - a.y) / (b.y - a.y) + a.x)
            in = !in;
    }
    return in;
}

TEST(MaskPolygon, SimpleOutlinesFillExactlyTheirInsideInEitherOrientation)
{
    struct fixture {
        std::string name;
        points outline;
        size_t triangles;
    };
    const fixture cases[] = {
        {"square, counter-clockwise", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 2},
        {"square, clockwise", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, 2},
        // An arrow head: the point (2, 1) dents the square, so the triangle
        // (0,0)-(3,3)-(0,3) spanning the dent must not be taken.
        {"concave arrow, counter-clockwise", {{0, 0}, {3, 0}, {3, 3}, {0, 3}, {2, 1}}, 3},
        {"concave arrow, clockwise", {{2, 1}, {0, 3}, {3, 3}, {3, 0}, {0, 0}}, 3},
    };
    for (const fixture& f : cases) {
        SCOPED_TRACE(f.name);
        points out;
        EXPECT_TRUE(triangulatePolygon(f.outline, out));
        ASSERT_EQ(out.size(), f.triangles * 3);
        float covered = 0.0f;
        for (size_t t = 0; t < out.size(); t += 3) {
            const float a = signed_area(out[t], out[t + 1], out[t + 2]);
            // Every triangle comes out counter-clockwise ...
            EXPECT_GT(a, 0.0f) << "triangle " << t / 3;
            covered += a;
            // ... and inside the outline.
            const float cx = (out[t].x + out[t + 1].x + out[t + 2].x) / 3.0f;
            const float cy = (out[t].y + out[t + 1].y + out[t + 2].y) / 3.0f;
            EXPECT_TRUE(inside_outline(f.outline, cx, cy)) << "triangle " << t / 3;
        }
        EXPECT_NEAR(covered, std::fabs(polygonArea(f.outline)), 1e-5f);
    }
}

TEST(MaskPolygon, CrossingOrShortOutlinesFailKeepingTheTrianglesFound)
{
    // A bow tie: one ear is found before the clipping gets stuck.
    points out;
    EXPECT_FALSE(triangulatePolygon({{0, 0}, {1, 1}, {1, 0}, {0, 1}}, out));
    EXPECT_EQ(out.size(), 3u);

    out.clear();
    EXPECT_FALSE(triangulatePolygon({{0, 0}, {1, 1}}, out));
    EXPECT_TRUE(out.empty());
    // A flat outline has no ear at all.
    EXPECT_FALSE(triangulatePolygon({{0, 0}, {1, 0}, {2, 0}}, out));
    EXPECT_TRUE(out.empty());
}

}  // namespace
