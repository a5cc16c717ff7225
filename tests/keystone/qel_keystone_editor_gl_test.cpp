// The keystone editor in whole widget passes, drawn as the editor panel draws
// it and driven through the mouse routing: a click on a grabber brings up
// its page, and the pivot page follows the arrow keys.
#include "keystone/qel_keystone2.h"
#include "keystone/qel_keystone2grabbercontrol_dmx.h"
#include "keystone/qel_keystone2grabber_dmx.h"
#include "keystone/qel_keystone2pivotcontrol.h"
#include "keystone/qel_keystone_fixture.h"
#include "core/qel_modifier_keys.h"
#include "mixer/qel_mixer_hooks.h"
#include "support/qel_test_gl.h"
#include "support/qel_test_pick.h"
#include "widgets/qel_widget_fixture.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {
// The editor panel's keystone tab: the stage's 30 x 30 box fills the canvas.
class stage_view : public qel_widget {
public:
    explicit stage_view(qel_keystone2& s) : stage_(s) {}
    int get_type() override { return 1; }
    void draw() override
    {
        glPushMatrix();
        glScalef(17.0f / 30.0f, 17.0f / 30.0f, 1.0f);
        stage_.set_bbox(0.0f, 0.0f, 30.0f, 30.0f);
        stage_.draw();
        glPopMatrix();
    }

private:
    qel_keystone2& stage_;
};

class KeystoneEditorPass : public ::testing::Test {
protected:
    void SetUp() override
    {
        QEL_REQUIRE_DISPLAY();
        gl = std::make_unique<qel_test_gl>(size, size);
        qel_view_width = qel_view_height = size;
        registry = std::make_unique<registry_fixture>();
        qel_mixer_room_hooks().render_size = [](int& w, int& h) {
            w = 400;
            h = 300;
        };
        ctrl = qel_ctrl_query;
        shift = qel_shift_query;
        qel_ctrl_query = [] { return false; };
        qel_shift_query = [] { return false; };
        stage = std::make_unique<qel_keystone2>();
        view = std::make_unique<stage_view>(*stage);
        view->make_top_level();
        clear_keystone_selections();
    }
    void TearDown() override
    {
        if (!gl)
            return;
        view.reset();
        stage.reset();
        qel_ctrl_query = ctrl;
        qel_shift_query = shift;
        qel_mixer_room_hooks().render_size = nullptr;
        registry.reset();
        qel_view_width = qel_view_height = 0;
        qel_pick_boxes.clear();
        gl.reset();
    }
    void frame()
    {
        glClearColor(0, 0, 0, 1);
        qel_begin_interface_frame();
        qel_draw_widgets();
        glFinish();
    }
    // Mouse events as the canvas hands them on: pixels, y from the bottom.
    static void mouse(int kind, int x, int y) { qel_route_mouse_event(0, kind, x, size - y); }
    static void click(std::pair<int, int> at)
    {
        mouse(qel_mouse_press, at.first, at.second);
        mouse(qel_mouse_release, at.first, at.second);
    }

    static constexpr int size = 480;
    std::unique_ptr<qel_test_gl> gl;
    std::unique_ptr<registry_fixture> registry;
    std::unique_ptr<qel_keystone2> stage;
    std::unique_ptr<stage_view> view;
    std::function<bool()> ctrl, shift;
};
}  // namespace

TEST_F(KeystoneEditorPass, AClickOnADmxGrabberSelectsItAndShowsItsPage)
{
    auto* grabber = new qel_keystone2grabber_dmx();
    grabber->set_origin(0.7f, 0.3f);
    stage->append_element(grabber);
    frame();
    frame();
    const qel_pick_box* handle = qel_test_pick_box_of(*grabber);
    ASSERT_NE(handle, nullptr) << "the grabber's handle is drawn";
    const auto at = qel_test_box_middle(*handle);
    ASSERT_EQ(qel_pick_widgets(at.first, at.second).front(), grabber->get_id()) << "and takes the pick";

    click(at);
    frame();
    const auto selection = qel_keystone2element::get_selection();
    ASSERT_EQ(selection.size(), 1u);
    EXPECT_EQ(selection.front().raw(), grabber);
    ASSERT_EQ(stage->notebook().page_count(), 4u);
    EXPECT_EQ(stage->notebook().title_at(3), "DMX");
    auto& page = dynamic_cast<qel_keystone2grabbercontrol_dmx&>(stage->grabber_page(qel_kind_grabber_dmx));
    ASSERT_EQ(page.get_elements().size(), 1u);
    EXPECT_EQ(page.get_elements().front().raw(), grabber);

    EXPECT_EQ(stage->notebook().current(), 3) << "the grabber's page is the one shown";
    EXPECT_NE(qel_test_drawn_button("Define Fixture"), nullptr);
}

TEST_F(KeystoneEditorPass, AfterArrowKeyNudgesThePivotPageShowsTheHandlesNewPixels)
{
    qel_keystone2element& e = *stage->elements()[0];
    e.show_construction = true;
    frame();
    frame();
    qel_keystone2pivot& handle = *e.get_pivots()[0];
    const qel_rect r = handle.get_screen_rect();
    ASSERT_GT(r.x2 - r.x1, 0.0f) << "the handle is drawn";

    // A rubber band around the handle alone.
    const int x1 = static_cast<int>(r.x1) - 6, y1 = static_cast<int>(r.y1) - 6;
    const int x2 = static_cast<int>(r.x2) + 6, y2 = static_cast<int>(r.y2) + 6;
    ASSERT_EQ(qel_pick_widgets(x1, y1).front(), stage->get_id()) << "the band starts on the stage";
    mouse(qel_mouse_press, x1, y1);
    mouse(qel_mouse_drag, x2, y2);
    mouse(qel_mouse_release, x2, y2);
    ASSERT_EQ(qel_keystone2pivot::get_selection().size(), 1u);
    ASSERT_EQ(stage->notebook().title_at(3), "Pivot");
    qel_keystone2pivotcontrol& page = stage->pivot_page();
    const int x0 = page.pixel_x.get_int(), y0 = page.pixel_y.get_int();

    struct nudge {
        int key;
        bool shift;
        int dx, dy;  // output pixels
    };
    const nudge nudges[] = {{316, false, 1, 0}, {316, true, 10, 0}, {315, false, 0, 1}, {314, false, -1, 0},
                            {317, true, 0, -10}};
    int want_x = x0, want_y = y0;
    for (const nudge& n : nudges) {
        SCOPED_TRACE(testing::Message() << "key " << n.key << (n.shift ? " with Shift" : ""));
        qel_shift_query = [&n] { return n.shift; };
        stage->handle_io_event(0, n.key, 1.0f, 0, 0);   // the press does nothing
        stage->handle_io_event(0, n.key, 0.0f, 0, 0);   // the release moves
        frame();
        want_x += n.dx;
        want_y += n.dy;
        double hx = 0, hy = 0;
        handle.get_position(hx, hy);
        EXPECT_NEAR(hx * 400, want_x, 1.0) << "the handle moved";
        EXPECT_EQ(page.pixel_x.get_int(), want_x);
        EXPECT_EQ(page.pixel_y.get_int(), want_y);
        EXPECT_EQ(page.pixel_x.get_text(), "Pixel X " + std::to_string(want_x));
    }
    qel_shift_query = [] { return false; };
    // The fields only showed the place: the handle is where the keys put it.
    double hx = 0, hy = 0;
    handle.get_position(hx, hy);
    EXPECT_NEAR(hx * 400, want_x, 1.0);
    EXPECT_NEAR(hy * 300, want_y, 1.0);
}
