// The keystone editor in whole widget passes, drawn as the editor panel draws
// it and driven through the mouse routing: a click on a grabber brings up
// its page, the pivot page follows the arrow keys, and its pixel fields
// follow a corner however it moved and nudge it from where it stands.
#include "keystone/qel_keystone2.h"
#include "keystone/qel_keystone2grabbercontrol_dmx.h"
#include "keystone/qel_keystone2grabber_dmx.h"
#include "keystone/qel_keystone2grabber_ipsink.h"
#include "keystone/qel_keystone2pivotcontrol.h"
#include "keystone/qel_keystone_fixture.h"
#include "core/qel_gl.h"
#include "core/qel_modifier_keys.h"
#include "mixer/qel_mixer_hooks.h"
#include "platform/qel_framebuffer.h"
#include "support/qel_test_gl.h"
#include "support/qel_test_pick.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_undo_history.h"
#include "widgets/qel_widget_fixture.h"
#include "widgets/qel_widget_globals.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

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
        // Undo steps of earlier tests' widgets stay out of these tests'.
        qel_undo_history::clear();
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

    // A click at the middle of what the widget drew in the last frame;
    // false when it drew nothing there.
    static bool click_on(const qel_widget& w)
    {
        const qel_pick_box* b = qel_test_pick_box_of(w);
        if (!b)
            return false;
        const auto at = qel_test_box_middle(*b);
        if (qel_pick_widgets(at.first, at.second).front() != w.get_id())
            return false;
        click(at);
        return true;
    }
    // The button pressed on the handle's middle, moved in steps of a few
    // pixels to (dx, dy) from there and let go.
    static void drag(qel_keystone2pivot& handle, int dx, int dy)
    {
        const qel_rect r = handle.get_screen_rect();
        const int x = static_cast<int>((r.x1 + r.x2) / 2), y = static_cast<int>((r.y1 + r.y2) / 2);
        mouse(qel_mouse_press, x, y);
        for (int i = 1; i <= 4; ++i)
            mouse(qel_mouse_drag, x + dx * i / 4, y + dy * i / 4);
        mouse(qel_mouse_release, x + dx, y + dy);
    }
    // Where the handle stands, in output pixels.
    static std::pair<double, double> pixels_of(const qel_keystone2pivot& handle)
    {
        double x = 0, y = 0;
        handle.get_position(x, y);
        return {x * render_w, y * render_h};
    }
    // The stage's first element with its construction shown, its Pivot
    // page current (once a corner is pressed) and drawn.
    qel_keystone2element& shown_element()
    {
        qel_keystone2element& e = *stage->elements()[0];
        e.show_construction = true;
        frame();
        frame();
        return e;
    }
    static std::vector<qel_keystone2pivot*> corners_of(qel_keystone2element& e)
    {
        const auto& p = e.get_pivots();
        const size_t n = static_cast<size_t>(std::lround(std::sqrt(static_cast<double>(p.size()))));
        return {p[0].raw(), p[n - 1].raw(), p[n * (n - 1)].raw(), p[n * n - 1].raw()};
    }

    static constexpr int size = 480;
    static constexpr int render_w = 400, render_h = 300;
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

// A projectionist drags a corner roughly into place, then fine-tunes it with
// the Pivot page's "+" and "-": the fields show the dragged place, a nudge
// moves one pixel from there, and Ctrl+Z takes back the nudge alone, then
// the drag.
TEST_F(KeystoneEditorPass, ANudgeAfterADragMovesACornerOnePixelFromWhereTheDragLeftIt)
{
    qel_keystone2element& e = shown_element();
    const std::vector<qel_keystone2pivot*> corners = corners_of(e);
    qel_keystone2pivotcontrol& page = stage->pivot_page();

    struct row {
        int corner;
        bool x_field;
        bool plus;
        int dx, dy;  // the drag, canvas pixels (y up), towards the middle
    };
    const row rows[] = {{0, true, true, 27, 26}, {1, false, false, 25, -28}, {2, true, false, -30, 25},
                        {3, false, true, -26, -27}};
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "corner " << r.corner << (r.x_field ? " Pixel X " : " Pixel Y ")
                                        << (r.plus ? "+" : "-"));
        qel_keystone2pivot& corner = *corners[static_cast<size_t>(r.corner)];
        const auto start = pixels_of(corner);
        drag(corner, r.dx, r.dy);
        ASSERT_EQ(stage->notebook().title_at(3), "Pivot") << "the press showed the corner's page";
        stage->notebook().set_current(3);
        frame();
        const auto dragged = pixels_of(corner);
        ASSERT_GT(std::abs(dragged.first - start.first), 20.0) << "the drag moved the corner";
        ASSERT_GT(std::abs(dragged.second - start.second), 20.0);
        const float dragged_x = corner.transX, dragged_y = corner.transY;

        // The fields show where the drag left the corner.
        EXPECT_EQ(page.pixel_x.get_text(), "Pixel X " + std::to_string(std::lround(dragged.first)));
        EXPECT_EQ(page.pixel_y.get_text(), "Pixel Y " + std::to_string(std::lround(dragged.second)));

        qel_intcontrol& field = r.x_field ? page.pixel_x : page.pixel_y;
        ASSERT_TRUE(click_on(r.plus ? static_cast<qel_widget&>(field.add_button) : field.subtract_button));
        const int step = r.plus ? 1 : -1;
        const auto nudged = pixels_of(corner);
        if (r.x_field) {
            EXPECT_NEAR(nudged.first, std::lround(dragged.first) + step, 1e-3);
            EXPECT_FLOAT_EQ(corner.transY, dragged_y) << "the other axis stays";
        } else {
            EXPECT_NEAR(nudged.second, std::lround(dragged.second) + step, 1e-3);
            EXPECT_FLOAT_EQ(corner.transX, dragged_x) << "the other axis stays";
        }
        frame();
        EXPECT_EQ(field.get_int(), std::lround(r.x_field ? nudged.first : nudged.second));

        // Ctrl+Z: back to the dragged place exactly; again: before the drag.
        qel_undo_history::undo();
        EXPECT_FLOAT_EQ(corner.transX, dragged_x);
        EXPECT_FLOAT_EQ(corner.transY, dragged_y);
        frame();
        EXPECT_EQ(page.pixel_x.get_int(), std::lround(dragged.first)) << "the field follows the undo";
        qel_undo_history::undo();
        EXPECT_NEAR(pixels_of(corner).first, start.first, 1e-3);
        EXPECT_NEAR(pixels_of(corner).second, start.second, 1e-3);
        // Redone, the drag and then the nudge come back.
        qel_undo_history::redo();
        EXPECT_FLOAT_EQ(corner.transX, dragged_x);
        EXPECT_FLOAT_EQ(corner.transY, dragged_y);
        qel_undo_history::redo();
        EXPECT_NEAR(pixels_of(corner).first, nudged.first, 1e-3);
        EXPECT_NEAR(pixels_of(corner).second, nudged.second, 1e-3);
        frame();
    }
}

// Whatever moved the selected corner since the field was last drawn (OSC,
// undo, redo, its animation, the arrow keys), a nudge goes one pixel from
// where the corner stands, and its undo brings exactly that place back.
TEST_F(KeystoneEditorPass, APixelFieldNudgesFromWhereverTheCornerWasMoved)
{
    qel_keystone2element& e = shown_element();
    qel_keystone2pivot& corner = *corners_of(e)[3];
    qel_keystone2pivotcontrol& page = stage->pivot_page();
    // Selected by a press of its own, its page current and drawn.
    drag(corner, -25, -25);
    stage->notebook().set_current(3);
    frame();
    ASSERT_NE(qel_test_pick_box_of(page.pixel_x.add_button), nullptr);

    // Where the corner stood when the fields were last drawn.
    std::pair<double, double> drawn = pixels_of(corner);
    auto draw_frame = [&] {
        frame();
        drawn = pixels_of(corner);
    };
    auto osc = [&](const char* axis, float v) {
        qel_osc_argument a;
        a.type = 'f';
        a.f = v;
        ASSERT_TRUE(corner.find_child(axis)->handle_osc_message({a}, ""));
    };
    struct mover {
        const char* what;
        std::function<void()> move;
    };
    const mover movers[] = {
        {"OSC xposition", [&] { osc("xposition", corner.transX - 0.1f); }},
        {"OSC yposition", [&] { osc("yposition", corner.transY - 0.07f); }},
        {"a drag, shown, then undone",
         [&] {
             drag(corner, -20, -15);
             draw_frame();
             qel_undo_history::undo();
         }},
        {"a drag undone, shown, then redone",
         [&] {
             drag(corner, 15, -20);
             qel_undo_history::undo();
             draw_frame();
             qel_undo_history::redo();
         }},
        {"the animation",
         [&] {
             corner.store_state(0);
             corner.transX -= 0.04f;
             corner.store_state(1);
             corner.transX += 0.04f;
             corner.apply(1.0f);
         }},
        {"the arrow keys",
         [&] {
             qel_shift_query = [] { return true; };
             stage->handle_io_event(0, 317, 0.0f, 0, 0);
             qel_shift_query = [] { return false; };
         }},
    };
    bool plus = true;
    for (const mover& m : movers) {
        SCOPED_TRACE(m.what);
        m.move();
        const auto moved = pixels_of(corner);
        ASSERT_TRUE(std::abs(moved.first - drawn.first) > 5.0 || std::abs(moved.second - drawn.second) > 5.0)
            << "the corner stands away from where the fields were last drawn";
        const float moved_x = corner.transX, moved_y = corner.transY;
        // No frame in between: a nudge starts from the corner's place.
        for (bool x_field : {true, false}) {
            SCOPED_TRACE(x_field ? "Pixel X" : "Pixel Y");
            qel_intcontrol& field = x_field ? page.pixel_x : page.pixel_y;
            ASSERT_TRUE(click_on(plus ? static_cast<qel_widget&>(field.add_button) : field.subtract_button));
            const auto nudged = pixels_of(corner);
            const double from = x_field ? moved.first : moved.second;
            EXPECT_NEAR(x_field ? nudged.first : nudged.second, std::lround(from) + (plus ? 1 : -1), 1e-3);
            qel_undo_history::undo();
            EXPECT_FLOAT_EQ(corner.transX, moved_x);
            EXPECT_FLOAT_EQ(corner.transY, moved_y);
            plus = !plus;
        }
        draw_frame();
        EXPECT_EQ(page.pixel_x.get_int(), std::lround(moved.first));
        EXPECT_EQ(page.pixel_y.get_int(), std::lround(moved.second));
    }
}

// A keystone file loaded while a corner's page shows takes that corner
// away: its pixel fields go with it instead of showing its last place, and
// nothing is nudged.
TEST_F(KeystoneEditorPass, AfterAKeystoneFileLoadThePixelFieldsOfTheGoneCornerGo)
{
    qel_keystone2element& e = shown_element();
    qel_keystone2pivot& corner = *corners_of(e)[0];
    drag(corner, 25, 25);
    stage->notebook().set_current(3);
    frame();
    qel_keystone2pivotcontrol& page = stage->pivot_page();
    ASSERT_NE(qel_test_pick_box_of(page.pixel_x), nullptr);
    ASSERT_TRUE(stage->save_file("corner.qelkeystone2"));
    ASSERT_TRUE(stage->load_file("corner.qelkeystone2"));
    frame();
    frame();
    EXPECT_EQ(qel_test_pick_box_of(page.pixel_x), nullptr);
    EXPECT_EQ(qel_test_pick_box_of(page.pixel_y), nullptr);
    EXPECT_TRUE(page.x_group().empty());
}

namespace {
// An element whose name shows as when the pointer has just left its handle.
template <class element>
class named : public element {
public:
    using element::element;
    void show_name() { this->label_fade = 1.0; }
};

// The pixels of a canvas rectangle that are the interface's text colour,
// as offsets from the lowest, leftmost of them: the shape of the text
// drawn there, wherever it lies.
std::set<std::pair<int, int>> text_shape(qel_test_gl& gl, int x1, int y1, int x2, int y2)
{
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, gl.width());
    y2 = std::min(y2, gl.height());
    std::set<std::pair<int, int>> lit;
    if (x2 <= x1 || y2 <= y1)
        return lit;
    glFinish();
    const auto px = gl.read_pixels(x1, y1, x2 - x1, y2 - y1);
    const qel_color t = qel_col_text;
    auto near = [](uint8_t v, float c) { return std::abs(v - c * 255.0f) <= 10.0f; };
    int left = 1 << 30, bottom = 1 << 30;
    for (int y = 0; y < y2 - y1; ++y)
        for (int x = 0; x < x2 - x1; ++x) {
            const uint8_t* p = &px[(static_cast<size_t>(y) * (x2 - x1) + x) * 4];
            if (near(p[0], t.r) && near(p[1], t.g) && near(p[2], t.b)) {
                lit.emplace(x, y);
                left = std::min(left, x);
                bottom = std::min(bottom, y);
            }
        }
    std::set<std::pair<int, int>> shape;
    for (const auto& p : lit)
        shape.emplace(p.first - left, p.second - bottom);
    return shape;
}
}  // namespace

// The name labels beside a warp element's and a network grabber's handles,
// drawn over the output picture as the editor shows it: inside each label's
// box lie exactly the glyphs of its name in the text colour, the same
// pixels the text renderer draws for that name on a plain background.
TEST_F(KeystoneEditorPass, TheNameLabelsBesideTheHandlesShowTheirNames)
{
    qel_gltext text;
    QEL_SKIP_UNLESS(text.has_glyphs(8), "no font 6x10 on the display");
    g_gltext = &text;
    struct text_off {
        ~text_off() { g_gltext = nullptr; }
    } off;

    // The output picture the stage last warped: red all over, as a
    // coloured movie would be behind a label.
    std::vector<uint8_t> red(static_cast<size_t>(render_w) * render_h * 4);
    for (size_t i = 0; i < red.size(); i += 4) {
        red[i] = 255;
        red[i + 3] = 255;
    }
    const unsigned mixed = qel_test_texture(render_w, render_h, red.data());
    const unsigned target = qel_test_texture(render_w, render_h, red.data());
    {
        qel_framebuffer fbo;
        fbo.attach_texture(GL_COLOR_ATTACHMENT0, target);
        fbo.bind();
        glViewport(0, 0, render_w, render_h);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, mixed);
        stage->render_output(target);
        glDisable(GL_TEXTURE_2D);
        qel_framebuffer::disable();
    }

    auto* element = new named<qel_keystone2element>(-0.1f, -0.1f, 0.1f, 0.1f, 0.0f, 0.0f, 1.0f, 1.0f, 2, 10, 0, 0.0f);
    element->set_origin(0.3f, 0.7f);
    auto* grabber = new named<qel_keystone2grabber_ipsink>();
    grabber->set_origin(0.4f, 0.3f);
    stage->append_element(element);
    stage->append_element(grabber);

    struct row {
        const char* name;
        qel_keystone2element* owner;
        std::function<void()> show;
    };
    const row rows[] = {{"Element", element, [element] { element->show_name(); }},
                        {"Net Grabber", grabber, [grabber] { grabber->show_name(); }}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        r.show();
        frame();
        qel_textbutton& label = *r.owner->get_name_label();
        ASSERT_EQ(label.get_shown_text(), r.name) << "the whole name fits";
        const qel_rect box = label.get_screen_rect();
        ASSERT_GT(box.x2 - box.x1, 90.0f) << "the label is drawn, 100 pixels wide";
        const auto shown = text_shape(*gl, static_cast<int>(box.x1) - 1, static_cast<int>(box.y1) - 1,
                                      static_cast<int>(box.x2) + 2, static_cast<int>(box.y2) + 2);

        // The same name on a plain background.
        qel_test_ortho_view(size, size, 0, size, 0, size);
        glDisable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        qel_set_color(qel_col_text);
        glRasterPos2i(10, 10);
        text.print_in_rect(r.name, 8, 10, 10, 110, 10 + (box.y2 - box.y1), 0);
        const auto plain = text_shape(*gl, 0, 0, 200, 60);
        ASSERT_GT(plain.size(), 40u);
        EXPECT_EQ(shown, plain) << "the label's text pixels are its name's glyphs";
    }
    glDeleteTextures(1, &mixed);
    glDeleteTextures(1, &target);
}
