#include "core/qel_dialog_position.h"

#include <gtest/gtest.h>

TEST(DialogPosition, RememberedPositionsArePulledIntoTheWorkArea)
{
    const wxRect area(0, 0, 1920, 1200);
    const wxSize box(300, 120);
    struct row { wxPoint stored, opened; };
    const row table[] = {
        {{50, 50}, {50, 50}},          // on screen: unchanged
        {{3000, 500}, {1620, 500}},    // a second monitor that is gone
        {{-1800, 40}, {0, 40}},        // left of the screen
        {{100, 5000}, {100, 1080}},
        {{-10, -10}, {0, 0}},
        {{1700, 1150}, {1620, 1080}},  // partly off: the whole box comes back
    };
    for (const auto& r : table) {
        wxPoint p = qel_clamp_into_area(r.stored, box, area);
        EXPECT_EQ(p, r.opened) << r.stored.x << "," << r.stored.y;
    }
}

TEST(DialogPosition, AreaOfASecondMonitorAndBoxesLargerThanTheArea)
{
    const wxRect right(1920, 0, 1280, 1024);
    EXPECT_EQ(qel_clamp_into_area(wxPoint(2000, 100), wxSize(300, 120), right), wxPoint(2000, 100));
    EXPECT_EQ(qel_clamp_into_area(wxPoint(100, 100), wxSize(300, 120), right), wxPoint(1920, 100));
    // Too big to fit: the title bar stays reachable at the top left.
    EXPECT_EQ(qel_clamp_into_area(wxPoint(2500, 500), wxSize(2000, 2000), right), wxPoint(1920, 0));
}
