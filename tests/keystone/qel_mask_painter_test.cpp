// Painting the keystone mask: the brush and crosshair dabs, the upload of
// only the part a dab touched, polygon fills, the pick of the pixel under
// the mouse, and undo of whole strokes.
#include "keystone/qel_bitmask.h"

#include "core/qel_configstore.h"
#include "core/qel_globals.h"
#include "mixer/qel_mixer_hooks.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_gl.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_undo_history.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"
#include "support/qel_test_toolkit.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

class MaskPainter : public ::testing::Test {
protected:
    void SetUp() override
    {
        QEL_REQUIRE_DISPLAY();
        static const bool toolkit = [] {
            qel_keep_toolkit_started();
            return true;
        }();
        (void)toolkit;
        cwd = std::make_unique<qel_chdir_scope>(dir.path());
        config = std::make_unique<qel_configref>();
        qel_mixer_room_hooks() = qel_mixer_hooks();
        qel_mixer_room_hooks().render_size = [](int& w, int& h) {
            w = 64;
            h = 48;
        };
        g_widgetreg = new qel_widgetreg();
        gl = std::make_unique<qel_test_gl>(64, 64);
        mask = std::make_unique<qel_bitmask>();
        mask->fit_to_render_size();
    }
    void TearDown() override
    {
        mask.reset();
        qel_undo_history::clear();
        delete g_widgetreg;
        g_widgetreg = nullptr;
        gl.reset();
        qel_mixer_room_hooks() = qel_mixer_hooks();
        config.reset();
        cwd.reset();
    }

    int level_at(int x, int y) { return mask->pixels()[(static_cast<size_t>(y) * mask->get_width() + x) * 4]; }

    std::vector<uint8_t> texture_pixels()
    {
        std::vector<uint8_t> out(static_cast<size_t>(mask->get_width()) * mask->get_height() * 4);
        glBindTexture(GL_TEXTURE_RECTANGLE, mask->get_texture());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glGetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        return out;
    }

    // The mask's unit square over the whole 64 x 64 target, as the picking
    // pass sees it.
    void unit_square_view()
    {
        qel_test_ortho_view(64, 64, 0.0, 1.0, 0.0, 1.0);
        glDisable(GL_DEPTH_TEST);
    }

    // A mouse event over a 640-pixel-wide view of the mask at (0, 0).
    void mouse(int kind, double cx = 0.5, double cy = 0.5)
    {
        qel_mouse_event e;
        e.view_width = e.view_height = 640;
        e.target_rect = qel_rect(0.0f, 0.0f, 640.0f, 480.0f);
        e.x = static_cast<int>(cx * 640.0);
        e.y = static_cast<int>(cy * 480.0);
        e.kind = kind;
        e.button = 0;
        mask->handle_mouse_event(e);
    }

    // A stroke: the press, a drag dab at each picked position but the last,
    // the release's dab at the last.
    void stroke(const std::vector<std::pair<double, double>>& at)
    {
        mouse(qel_mouse_press);
        for (size_t i = 0; i < at.size(); ++i) {
            mask->picked_x = at[i].first;
            mask->picked_y = at[i].second;
            mouse(i + 1 < at.size() ? qel_mouse_drag : qel_mouse_release);
        }
    }

    qel_temp_dir dir;
    std::unique_ptr<qel_chdir_scope> cwd;
    std::unique_ptr<qel_configref> config;
    std::unique_ptr<qel_test_gl> gl;
    std::unique_ptr<qel_bitmask> mask;
};

TEST_F(MaskPainter, BrushDabBlackensItsCentreAndFadesToNothingAtItsRadius)
{
    mask->set_pen_size(9);
    mask->set_pen_weight(100);
    mask->set_sharpness(10);
    mask->set_brightness(1);
    ASSERT_EQ(mask->level, 0);
    mask->picked_x = 0.5;
    mask->picked_y = 0.5;
    mask->paint_at_cursor();
    // The square starts at (int)(32 - 4.5) = 27 across and (int)(24 - 4.5) = 19
    // up; its centre (c, c) with c = 4 is (31, 23).
    EXPECT_EQ(level_at(31, 23), 0);
    // At distance c and beyond nothing changes: the square's edge midpoints
    // and corners, and everything outside the square.
    for (auto [x, y] : {std::pair{27, 23}, {35, 23}, {31, 19}, {31, 27}, {27, 19}, {35, 27}, {26, 23}, {36, 23}})
        EXPECT_EQ(level_at(x, y), 255) << x << "," << y;
    // In between the level falls towards the centre.
    EXPECT_GT(level_at(29, 23), level_at(30, 23));
    EXPECT_GT(level_at(30, 23), 0);
    EXPECT_LT(level_at(29, 23), 255);
    // Painting writes the level into B, G and R and keeps alpha.
    const uint8_t* centre = mask->pixels().data() + (23u * 64u + 31u) * 4u;
    EXPECT_EQ(centre[1], 0);
    EXPECT_EQ(centre[2], 0);
    EXPECT_EQ(centre[3], 255);
    EXPECT_EQ(texture_pixels(), mask->pixels());

    // The crosshair paints the square's middle column and row only.
    mask->set_size(64, 48);
    mask->mode = 1;
    mask->set_brightness(100);
    mask->pixels().assign(mask->pixels().size(), 128);
    mask->upload();
    mask->paint_at_cursor();
    EXPECT_EQ(level_at(31, 19), 255);
    EXPECT_EQ(level_at(27, 23), 255);
    EXPECT_EQ(level_at(28, 20), 128);
    EXPECT_EQ(texture_pixels(), mask->pixels());
}

TEST_F(MaskPainter, OnePixelPenMixesThatPixelWithThePenWeight)
{
    struct fixture {
        int mode, weight, brightness, want;
    };
    // White (255) under the pen; brightness 1 paints 0, 100 paints 255.
    const fixture cases[] = {
        {0, 100, 1, 0},
        {0, 50, 1, 127},
        {0, 1, 1, 252},
        {1, 50, 1, 0},  // the crosshair sets the pixel whatever the weight
    };
    for (const fixture& f : cases) {
        SCOPED_TRACE("mode " + std::to_string(f.mode) + " weight " + std::to_string(f.weight));
        mask->set_size(64, 48);
        mask->mode = f.mode;
        mask->set_pen_size(1);
        mask->set_pen_weight(f.weight);
        mask->set_brightness(f.brightness);
        mask->picked_x = 10.5 / 64.0;
        mask->picked_y = 20.5 / 48.0;
        mask->paint_at_cursor();
        EXPECT_EQ(level_at(10, 20), f.want);
        std::vector<uint8_t> others = mask->pixels();
        others[(20u * 64u + 10u) * 4u] = others[(20u * 64u + 10u) * 4u + 1] = others[(20u * 64u + 10u) * 4u + 2] =
            255;
        EXPECT_EQ(others, std::vector<uint8_t>(others.size(), 255)) << "only the one pixel changes";
    }
}

TEST_F(MaskPainter, DabHalfOutsideChangesAndUploadsOnlyItsInsidePart)
{
    mask->set_pen_size(9);
    // Pixels changed behind the texture's back show whether an upload
    // reached them.
    std::vector<uint8_t> before = mask->pixels();
    std::fill(mask->pixels().begin(), mask->pixels().end(), uint8_t{200});
    mask->picked_x = 0.0;
    mask->picked_y = 0.0;
    const qel_rect part = mask->dab_pixels();
    // (int)(0 - 4.5) = -4: the square -4..5 on both axes, inside 0..5.
    EXPECT_EQ(part.x1, 0.0f);
    EXPECT_EQ(part.y1, 0.0f);
    EXPECT_EQ(part.x2, 5.0f);
    EXPECT_EQ(part.y2, 5.0f);

    std::fill(mask->pixels().begin(), mask->pixels().end(), uint8_t{200});
    mask->paint_at_cursor();
    const std::vector<uint8_t> tex = texture_pixels();
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const size_t at = (static_cast<size_t>(y) * 64 + x) * 4;
            if (x < 5 && y < 5)
                ASSERT_EQ(tex[at], mask->pixels()[at]) << x << "," << y;
            else
                ASSERT_EQ(tex[at], before[at]) << x << "," << y << " was uploaded";
        }
    }
    // The square's centre (c = 4 in from -4) is the mask's corner pixel.
    EXPECT_EQ(level_at(0, 0), 0);
    EXPECT_LT(level_at(2, 0), 200);
    EXPECT_EQ(level_at(4, 0), 200);

    // Wholly outside: nothing changes, nothing is uploaded.
    mask->picked_x = 2.0;
    EXPECT_EQ(mask->dab_pixels().x2, 0.0f);
    mask->picked_x = mask->picked_y = -1.0;
    const std::vector<uint8_t> kept = mask->pixels();
    mask->paint_at_cursor();
    EXPECT_EQ(mask->pixels(), kept);
}

TEST_F(MaskPainter, UndoRestoresTheMaskAsEachStrokeFoundIt)
{
    const std::vector<uint8_t> start = mask->pixels();
    mask->set_pen_size(5);
    stroke({{0.2, 0.2}, {0.3, 0.2}, {0.4, 0.2}});
    const std::vector<uint8_t> first = mask->pixels();
    ASSERT_NE(first, start);
    stroke({{0.2, 0.6}, {0.3, 0.6}, {0.4, 0.6}});
    const std::vector<uint8_t> second = mask->pixels();

    // The menu's Undo reaches the mask through the global history.
    qel_undo_history::undo();
    EXPECT_EQ(mask->pixels(), first) << "the state between the strokes, with every dab of the first";
    EXPECT_EQ(texture_pixels(), first);
    qel_undo_history::undo();
    EXPECT_EQ(mask->pixels(), start);
    mask->undo();
    EXPECT_EQ(mask->pixels(), start) << "the oldest state again";
    mask->redo();
    EXPECT_EQ(mask->pixels(), first);
    mask->redo();
    EXPECT_EQ(mask->pixels(), second);

    // A clear is undone like a stroke, and a stroke after an undo drops
    // the states undone.
    mask->clear();
    mask->undo();
    EXPECT_EQ(mask->pixels(), second);
    mask->undo();
    stroke({{0.8, 0.8}});
    const std::vector<uint8_t> third = mask->pixels();
    mask->undo();
    EXPECT_EQ(mask->pixels(), first);
    mask->redo();
    EXPECT_EQ(mask->pixels(), third);
}

TEST_F(MaskPainter, FirstStrokeUndoesToTheStartTwice)
{
    const std::vector<uint8_t> start = mask->pixels();
    mask->set_pen_size(5);
    stroke({{0.5, 0.5}});
    ASSERT_EQ(level_at(31, 23), 0);
    mask->undo();
    EXPECT_EQ(mask->pixels(), start);
    mask->undo();
    EXPECT_EQ(mask->pixels(), start);
    EXPECT_EQ(texture_pixels(), start);
}

TEST_F(MaskPainter, ClosingAPolygonFillsItAndADoubleClickDropsIt)
{
    mask->mode = 3;
    mask->set_brightness(1);
    auto point = [&](double x, double y) {
        mouse(qel_mouse_hover, x, y);
        mask->picked_x = x;
        mask->picked_y = y;
        mouse(qel_mouse_release, x, y);
    };
    point(0.25, 0.25);
    point(0.75, 0.25);
    point(0.75, 0.75);
    // A double click forgets the points: letting go at the first point
    // then only starts a new polygon.
    mouse(qel_mouse_double_click, 0.75, 0.75);
    point(0.25, 0.25);
    EXPECT_EQ(mask->pixels(), std::vector<uint8_t>(mask->pixels().size(), 255));
    EXPECT_EQ(mask->polygon_mask_points().size(), 2u);

    point(0.75, 0.25);
    point(0.75, 0.75);
    point(0.25, 0.75);
    // Within 40 of the view's 640 pixels of the first point: closes.
    point(0.25 + 30.0 / 640.0, 0.25);
    EXPECT_TRUE(mask->polygon_mask_points().empty());
    EXPECT_EQ(level_at(32, 24), 0);
    EXPECT_EQ(level_at(20, 15), 0);
    EXPECT_EQ(level_at(5, 5), 255);
    EXPECT_EQ(level_at(60, 44), 255);
    EXPECT_EQ(texture_pixels(), mask->pixels());
    mask->undo();
    EXPECT_EQ(level_at(32, 24), 255);
}

TEST_F(MaskPainter, CommentIsStampedInRedBesideTheCrosshairAndUndoneWithIt)
{
    qel_gltext text;
    g_gltext = &text;
    if (!qel_test_need(text.has_glyphs(8), "no font 6x10 on the display")) {
        g_gltext = nullptr;
        GTEST_SKIP() << "no font 6x10 on the display";
    }
    (*config)->set_string("/keystone/", "crosshair_comment", "WWWW");
    const std::vector<uint8_t> start = mask->pixels();
    mask->mode = 2;
    mask->set_pen_size(9);
    mask->set_brightness(1);
    stroke({{0.25, 0.25}});
    g_gltext = nullptr;
    // The crosshair at (int)(16 - 4.5) + 4 = 15 across, (int)(12 - 4.5) + 4 = 11 up.
    EXPECT_EQ(level_at(15, 5), 255);
    EXPECT_EQ(level_at(15, 7), 0);
    EXPECT_EQ(level_at(11, 11), 0);
    // The text passes only red, at 60 percent: blue and green 0, red 153.
    int red = 0;
    for (int y = 12; y < 30; ++y)
        for (int x = 16; x < 50; ++x) {
            const uint8_t* p = mask->pixels().data() + (static_cast<size_t>(y) * 64 + x) * 4;
            if (p[0] == 0 && p[1] == 0 && p[2] == 153)
                ++red;
        }
    EXPECT_GT(red, 10);
    EXPECT_EQ(texture_pixels(), mask->pixels());
    mask->undo();
    EXPECT_EQ(mask->pixels(), start);
}

TEST_F(MaskPainter, PickFollowsTheWarpedMaskSurface)
{
    unit_square_view();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    mask->pick_at(16, 48);
    EXPECT_NEAR(mask->picked_x, 16.5 / 64.0, 1.0 / 64.0);
    EXPECT_NEAR(mask->picked_y, 48.5 / 64.0, 1.0 / 64.0);

    // The surface's right half pulled to the left: the pixel at x 48 of the
    // target now lies off the surface.
    for (const auto& p : mask->mask_element()->get_pivots()) {
        double x = 0, y = 0;
        p->get_position(x, y);
        if (x > 0.5)
            p->set_position(0.5, y);
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    mask->pick_at(48, 32);
    EXPECT_EQ(mask->picked_x, -1.0);
    EXPECT_EQ(mask->picked_y, -1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    mask->pick_at(16, 32);
    // The whole mask is squeezed into the left half: x 16 of 64 is a half
    // of the mask across.
    EXPECT_NEAR(mask->picked_x, 0.5, 2.0 / 64.0);
}

}  // namespace

namespace {

// A click that comes in before any frame drew with the pointer over the
// mask (a busy interface): the pick the frame before made is stale, and
// the dab must land where the button went up, on the next frame.
TEST_F(MaskPainter, AClickBeforeTheFramePickedUnderItPaintsWhereItWasLetGo)
{
    unit_square_view();
    const int kept_height = qel_view_height;
    qel_view_height = 64;  // no canvas: the pointer reads (0, 0), off the surface
    mask->set_pen_size(5);
    mask->draw();
    ASSERT_EQ(mask->picked_x, -1.0);

    const std::vector<uint8_t> start = mask->pixels();
    qel_mouse_event e;
    e.view_width = e.view_height = 64;
    e.target_rect = qel_rect(0.0f, 0.0f, 64.0f, 64.0f);
    e.x = 16;
    e.y = 48;
    e.button = 0;
    e.kind = qel_mouse_press;
    mask->handle_mouse_event(e);
    e.kind = qel_mouse_release;
    mask->handle_mouse_event(e);
    EXPECT_EQ(mask->pixels(), start) << "painted with the stale pick";

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    mask->draw();
    qel_view_height = kept_height;
    // x 16.5 of 64 across, y 48.5 of 64 up: on the 64 x 48 mask the
    // five-pixel square starts at (14, 33), its centre at (16, 35).
    EXPECT_EQ(level_at(16, 35), 0);
    EXPECT_EQ(texture_pixels(), mask->pixels());
    // One stroke, one undo.
    mask->undo();
    EXPECT_EQ(mask->pixels(), start);
}

}  // namespace
