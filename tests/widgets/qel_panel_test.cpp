// The panel without GL: corner resizing with its limits and locks, the
// default size on double click, the scroll offset, the scrollbar strip and
// the clip rectangle.
#include "qel_widget_fixture.h"
#include "widgets/qel_panel.h"

#include <gtest/gtest.h>

namespace {
class test_panel : public qel_panel {
public:
    void place(const qel_rect& r) { screen_rect = r; }
};

class Panels : public ::testing::Test {
protected:
    // The resizer dragged to (x, y), as its drag step reports it.
    static void drag_corner(qel_panel& p, float x, float y)
    {
        p.get_resizer().transX = x;
        p.get_resizer().transY = y;
        p.on_child_changed({0.0f, 0.0f, 0.0f, -1.0f});
    }
    static qel_mouse_event double_click()
    {
        qel_mouse_event e;
        e.kind = qel_mouse_double_click;
        return e;
    }
    registry_fixture registry;
};
}

TEST_F(Panels, CornerDragsStayWithinTheLimits)
{
    const struct {
        float x, y;
        float want_x2, want_y1;
    } cases[] = {
        {6.0f, -2.0f, 6.0f, -2.0f},      // free
        {2.0f, -2.0f, 4.0f, -2.0f},      // not narrower than the default
        {150.0f, -2.0f, 100.0f, -2.0f},  // right edge at most 100
        {6.0f, 4.5f, 6.0f, 2.0f},        // bottom at least 1 below the top
        {6.0f, -150.0f, 6.0f, -100.0f},  // bottom at least -100
    };
    for (const auto& c : cases) {
        test_panel p;
        p.set_bbox(0, 0, 4, 3);
        p.store_default_size();
        drag_corner(p, c.x, c.y);
        EXPECT_FLOAT_EQ(p.bboxx2, c.want_x2) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(p.bboxy1, c.want_y1) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(p.get_resizer().transX, c.want_x2);
    }
}

TEST_F(Panels, OnlyResizerDragsActAndLocksHoldTheirAxis)
{
    test_panel p;
    p.set_bboxx2(4.0f);
    p.get_resizer().transX = 7.0f;
    p.get_resizer().transY = -3.0f;
    p.on_child_changed({0.0f, 0.0f, 0.0f, 1.0f});  // a release
    p.on_child_changed({1.0f, 0.0f, 0.0f, -1.0f});  // another sender
    EXPECT_FLOAT_EQ(p.bboxx2, 4.0f);

    p.lock_x = true;
    p.on_child_changed({0.0f, 0.0f, 0.0f, -1.0f});
    EXPECT_FLOAT_EQ(p.bboxx2, 4.0f);
    EXPECT_FLOAT_EQ(p.bboxy1, -3.0f) << "a locked x still lets the bottom move";
}

TEST_F(Panels, DoubleClickRestoresTheLastStoredCorner)
{
    test_panel fresh;
    fresh.handle_mouse_event(double_click());
    EXPECT_FLOAT_EQ(fresh.bboxx2, -1.0f) << "no default stored yet";

    test_panel p;
    p.set_bboxx2(5.0f);
    p.bboxy1 = -2.0f;
    p.set_bboxy2(3.0f);
    drag_corner(p, 9.0f, -6.0f);
    p.lock_y = true;  // a locked panel still restores
    p.handle_mouse_event(double_click());
    EXPECT_FLOAT_EQ(p.bboxx2, 5.0f);
    EXPECT_FLOAT_EQ(p.bboxy1, -2.0f);
    EXPECT_FLOAT_EQ(p.get_resizer().transY, -2.0f);
}

TEST_F(Panels, ScrollOffsetStripAndClip)
{
    test_panel p;
    EXPECT_FLOAT_EQ(p.get_scroll_offset(), 0.0f) << "a new panel is scrolled to the top";
    p.get_scrollbar().set_value(0.25f);
    EXPECT_FLOAT_EQ(p.get_scroll_offset(), 0.75f);

    p.set_bbox(0, 0, 2, 1);
    p.place(qel_rect(0, 0, 400, 200));
    EXPECT_FLOAT_EQ(p.strip_width(), 0.075f) << "15 pixels";
    p.place(qel_rect(0, 0, 100, 50));
    EXPECT_FLOAT_EQ(p.strip_width(), 0.2f) << "a tenth of the width";

    p.place(qel_rect(10.7f, 20.2f, 110.5f, 80.9f));
    const qel_pixel_box b = p.clip_box();
    EXPECT_EQ(b.x, 11);
    EXPECT_EQ(b.y, 21);
    EXPECT_EQ(b.width, 90);  // (110.5 - 8.25) - 10.7 - 1 = 90.55
    EXPECT_EQ(b.height, 59);

    p.store_screen_rect();
    test_panel other;
    other.place(qel_rect(1, 2, 3, 4));
    qel_panel::store_all_screen_rects();
    EXPECT_FLOAT_EQ(other.get_saved_screen_rect().x2, 3.0f);
    EXPECT_EQ(qel_panel::all_panels.size(), 2u);
}
