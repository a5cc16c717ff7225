// A route on a real GL context: routed ends look redder, the label box sits
// between its ends while one is selected, its icons work, and the route goes
// in the pass after an end is destroyed.
#include "core/qel_gl.h"
#include "widgets/qel_route.h"

#include "support/qel_test_interface_gl.h"
#include "widgets/qel_pick.h"
#include "widgets/qel_widget_fixture.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>

namespace {
// A 340 x 200 canvas: 20 pixels per unit.
class route_gl : public qel_interface_gl_test {
protected:
    static test_widget* end(float x1, float x2)
    {
        auto* w = new test_widget(3);
        w->set_bbox(x1, 1, x2, 3);
        w->on_draw = [] { glColor4f(0.5f, 0.5f, 0.5f, 1); };
        w->make_top_level();
        return w;
    }
    registry_fixture fixture;
};
}

TEST_F(route_gl, label_box_icons_and_deferred_deletion)
{
    test_widget* a = end(1, 3);
    test_widget* b = end(12, 14);
    test_widget* plain = end(6, 7);
    a->connect_to(qel_ptr<qel_widget>(b));
    qel_ptr<qel_route> route = a->get_outgoing_route(0);
    ASSERT_TRUE(route);

    frame();
    EXPECT_NEAR(gl->pixel(40, 40)[1], 77, 2) << "a routed widget is drawn with less green";
    EXPECT_NEAR(gl->pixel(130, 40)[1], 128, 2);
    EXPECT_EQ(route->get_screen_rect().x2 - route->get_screen_rect().x1, 0.0f) << "hidden while no end is selected";

    a->set_selected(true);
    frame();
    frame();
    // Halfway between the ends' left edges: (20 + 240) / 2 = 130 px -> 6.5 units.
    EXPECT_NEAR(route->bboxx1, 6.5f, 0.01f);
    EXPECT_NEAR(route->bboxx2 - route->bboxx1, 2.0f, 0.001f);
    EXPECT_NEAR(route->bboxy1, 1.0f, 0.01f);

    // A click on the first icon (pause) pauses the route.
    const int px = static_cast<int>((route->bboxx2 - 1.1f + 0.3f) * 20);
    const int py = static_cast<int>((route->bboxy2 - 0.2f) * 20);
    qel_mouse_event e;
    e.x = px;
    e.y = py;
    e.kind = qel_mouse_press;
    route->handle_mouse_event(e);
    e.kind = qel_mouse_release;
    route->handle_mouse_event(e);
    EXPECT_TRUE(route->is_paused());
    // The hide icon clears the selection of both ends.
    e.x = static_cast<int>((route->bboxx2 - 1.1f + 0.7f) * 20);
    e.kind = qel_mouse_press;
    route->handle_mouse_event(e);
    e.kind = qel_mouse_release;
    route->handle_mouse_event(e);
    EXPECT_FALSE(a->is_selected());

    delete b;
    EXPECT_EQ(a->outgoing_route_count(), 0u);
    EXPECT_TRUE(route) << "queued, not deleted inside the call";
    frame();
    EXPECT_FALSE(route) << "deleted at the start of the next pass";
    delete a;
    delete plain;
}
