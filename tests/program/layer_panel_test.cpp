// The layer manager and the active layer's panel driven with the mouse as a
// new user would (xdotool under Xvfb, no window manager), checked on
// screenshots: the active slot's preview rim, previews dropped on each other
// and on the bottom-left panel, the scale handles, the menu's Undo and Redo
// of a dragged layer, and a route made by a Shift-drag between two faders.
#include "support/qel_test_canvas.h"
#include "support/qel_test_movies.h"
#include "support/qel_test_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

using ms = std::chrono::milliseconds;

namespace {
struct rgb {
    int r = 0, g = 0, b = 0;
};
std::ostream& operator<<(std::ostream& o, const rgb& c) { return o << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }
bool near(const rgb& c, const rgb& want, int tolerance = 6)
{
    return std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance &&
           std::abs(c.b - want.b) <= tolerance;
}
rgb pixel(const rgb_shot& s, int x, int y) { return {s.channel(x, y, 0), s.channel(x, y, 1), s.channel(x, y, 2)}; }

// The active slot's rim (0.3, 0, 0) and the grey (0.35) of inactive rims
// and of the scale handles, as 8-bit screen values.
const rgb active_red{76, 0, 0};
const rgb grey{89, 89, 89};

// Where the layer manager's parts stand in interface units (y up). The
// manager spans x 8.5 to 15 and y 0 to half the interface's height. The
// previews stand in a column one unit wide 1.5 units left of its right edge,
// slot i at (i + 1) tenths of its height, each inset (0.05, 0.025) and
// scaled (0.9, (tenth - 0.1) x 0.9). The active layer's panel hangs from the
// manager's top left corner less 0.05, scaled by k so that its 5.5 layer
// units and half a unit of room fill the height; its box (4 x 3 layer
// units) stands 3.6875 layer units below the panel's top.
struct layer_manager_view {
    double top = 0;  // half the interface's height

    double tenth() const { return top / 10.0; }
    double preview_x1() const { return 13.55; }
    double preview_x2() const { return 14.45; }
    double preview_y1(int slot) const { return (slot + 1) * tenth() + 0.025; }
    double preview_y2(int slot) const { return preview_y1(slot) + (tenth() - 0.1) * 0.9; }
    double preview_cy(int slot) const { return (preview_y1(slot) + preview_y2(slot)) / 2.0; }
    // Left of the "Chain" toggle, which covers the preview's right part.
    double preview_cx() const { return 14.0; }

    // Interface units per layer unit.
    double k() const { return top / 6.0; }
    double box_x1() const { return 8.55; }
    double box_x2() const { return box_x1() + 4.0 * k(); }
    double box_y1() const { return top - 0.05 - 3.6875 * k(); }
    double box_y2() const { return box_y1() + 3.0 * k(); }
    double box_cx() const { return (box_x1() + box_x2()) / 2.0; }
    double box_cy() const { return (box_y1() + box_y2()) / 2.0; }
    // The layer's "x", a quarter layer unit square, stands a sixteenth right
    // of the box, its top on the box's top: its middle.
    double x_cx() const { return box_x2() + (0.0625 + 0.125) * k(); }
    double x_cy() const { return box_y2() - 0.125 * k(); }
    // The fader column below the box, in quarter layer units: fader i
    // (Opacity, TranslationX, TranslationY, Scale, ScaleXY, Rotation) one
    // quarter high, (i + 2) x 1.25 quarters below the box; its bar, 5.6
    // quarters long, right of a 6.4 quarters wide title.
    double fader_y1(int i) const { return box_y1() - (i + 2) * 0.3125 * k(); }
    double fader_cy(int i) const { return fader_y1(i) + 0.125 * k(); }
    double bar_x1() const { return box_x1() + 1.6 * k(); }
    double bar_x2() const { return bar_x1() + 1.4 * k(); }
    double bar_x(double value) const { return bar_x1() + value * (bar_x2() - bar_x1()); }
};

class LayerPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<qel_test_program::setting> settings = qel_test_program::editor_settings();
        for (const auto& s : extra_settings())
            settings.push_back(s);
        p.write_config(settings);
        ASSERT_TRUE(p.start());
        ASSERT_TRUE(p.wait_for_viewable(qel_main_window_title, ms(60000))) << p.output();
        ASSERT_TRUE(qel_test_canvas::find(p, c));
        v.top = c.units_high() / 2.0;
    }
    void TearDown() override
    {
        EXPECT_TRUE(p.running());
        const auto status = p.stop();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 0) << p.output();
    }

    // What a group of tests sets beyond the editor's settings.
    virtual std::vector<qel_test_program::setting> extra_settings() const { return {}; }

    // File > Open Media: the new clip stands at (0.2, 2.0), 4 x 3 units, in
    // front of older clips. Dragged onto the layer manager it becomes a
    // layer on the active track's first free slot. `shown` tells when the
    // new clip is in front at its place.
    void add_layer_of(const std::string& movie_name, int slot, const std::function<bool()>& shown)
    {
        const std::filesystem::path movie = qel_test_movie(movie_name);
        ASSERT_FALSE(movie.empty());
        ASSERT_TRUE(p.open_media(movie)) << p.output();
        ASSERT_TRUE(eventually(shown)) << movie_at_clip_place() << "\n" << p.output();
        c.drag(p, 2.2, 4.0, 11.75, v.top / 2.0);
        ASSERT_TRUE(eventually([&] { return has_preview(slot); })) << rim(slot) << "\n" << p.output();
    }
    // The BGRA movie "ffv1.mkv" and the grey movie "mpeg4.avi" (grey never
    // counts as the BGRA movie's pixels).
    void add_bgra_layer(int slot)
    {
        add_layer_of("ffv1.mkv", slot, [&] { return movie_at_clip_place() > 2000; });
    }
    // The BGRA layer in slot 0, seen in the box, then the Scale fader
    // clicked near 0.1: less than half of the picture is left. full is its
    // pixels in the box before the click.
    void add_bgra_layer_scaled_to_a_tenth(int& full)
    {
        ASSERT_NO_FATAL_FAILURE(add_bgra_layer(0));
        ASSERT_TRUE(eventually([&] { return movie_in_box() > 10000; })) << movie_in_box();
        full = movie_in_box();
        c.click(p, v.bar_x(0.1), v.fader_cy(3));
        ASSERT_TRUE(eventually([&] { return movie_in_box() < full / 2; })) << movie_in_box() << " of " << full;
    }
    void add_grey_layer_over_bgra_clip(int slot)
    {
        add_layer_of("mpeg4.avi", slot, [&] { return movie_at_clip_place() < 50; });
    }
    int movie_at_clip_place() { return qel_test_movie_pixels(c.shot(p, 0.2, 2.0, 4.2, 5.0)); }

    // The preview's rim, the face around its picture, halfway up its left
    // side; (-1, -1, -1) when the screenshot failed.
    rgb rim(int slot)
    {
        const rgb_shot s = c.shot(p, v.preview_x1() + 0.02, v.preview_cy(slot) - 0.05, v.preview_x1() + 0.07,
                                  v.preview_cy(slot) + 0.05);
        if (s.w == 0)
            return {-1, -1, -1};
        return pixel(s, s.w / 2, s.h / 2);
    }
    // A slot without a layer shows only its bracket: no rim.
    bool has_preview(int slot)
    {
        const rgb r = rim(slot);
        return near(r, active_red) || near(r, grey);
    }
    bool is_active(int slot) { return near(rim(slot), active_red); }
    // A preview's picture is drawn in the colour its face's bevel leaves
    // behind, 0.8 of white.
    int movie_in_preview(int slot)
    {
        return qel_test_movie_pixels(
            c.shot(p, v.preview_x1() + 0.1, v.preview_y1(slot), v.preview_x2() - 0.1, v.preview_y2(slot)), 0.8);
    }
    int movie_in_box() { return qel_test_movie_pixels(c.shot(p, v.box_x1(), v.box_y1(), v.box_x2(), v.box_y2())); }
    // The movie's pixels in the render output (the top of the middle
    // column, centred on it), left or right of its centre line.
    int movie_in_output(bool left)
    {
        const double x1 = left ? 8.6 : 11.9;
        return qel_test_movie_pixels(c.shot(p, x1, v.top + 2.6, x1 + 3.0, c.units_high() - 0.1));
    }
    int movie_in_output() { return movie_in_output(true) + movie_in_output(false); }
    bool eventually(const std::function<bool()>& cond) { return p.wait_for(cond, ms(60000)); }

    qel_test_program p;
    qel_test_canvas c;
    layer_manager_view v;
};
}  // namespace

// Two layers: the BGRA movie in slot 0 under the grey movie in slot 1, which
// hides it in the output.
TEST_F(LayerPanel, ThePreviewsMarkTheActiveSlotAndDropsSwapOrDeleteLayers)
{
    ASSERT_NO_FATAL_FAILURE(add_bgra_layer(0));
    ASSERT_NO_FATAL_FAILURE(add_grey_layer_over_bgra_clip(1));

    // The new layer is the active one: its rim is red, the other's grey.
    EXPECT_TRUE(is_active(1)) << rim(1);
    EXPECT_TRUE(near(rim(0), grey)) << rim(0);
    EXPECT_TRUE(eventually([&] { return movie_in_preview(0) > 300; })) << movie_in_preview(0);
    EXPECT_LT(movie_in_preview(1), 10);
    EXPECT_TRUE(eventually([&] { return movie_in_output() < 50; })) << movie_in_output();

    // A click selects: the red rim moves to slot 0.
    c.click(p, v.preview_cx(), v.preview_cy(0));
    EXPECT_TRUE(eventually([&] { return is_active(0); })) << rim(0);
    EXPECT_TRUE(near(rim(1), grey)) << rim(1);

    // Slot 0's preview dropped on slot 1's: the layers change places, so
    // the BGRA movie is now on top in the output.
    c.drag(p, v.preview_cx(), v.preview_cy(0), v.preview_cx(), v.preview_cy(1));
    EXPECT_TRUE(eventually([&] { return movie_in_preview(1) > 300 && movie_in_preview(0) < 10; }))
        << movie_in_preview(0) << " " << movie_in_preview(1);
    EXPECT_TRUE(eventually([&] { return movie_in_output() > 10000; })) << movie_in_output();
    EXPECT_TRUE(has_preview(0)) << rim(0);

    // Slot 1's preview (the BGRA movie) dropped on the bottom-left panel,
    // over its status line, away from the analyser row and the beat slider
    // (controls of their own): that layer is gone, its slot shows only its
    // bracket, the other stays.
    c.drag(p, v.preview_cx(), v.preview_cy(1), 5.5, 0.15);
    EXPECT_TRUE(eventually([&] { return !has_preview(1); })) << rim(1);
    EXPECT_LT(movie_in_preview(1), 10);
    EXPECT_TRUE(eventually([&] { return movie_in_output() < 50; })) << movie_in_output();
    EXPECT_TRUE(has_preview(0)) << rim(0);
}

namespace {
// The screen columns and rows the grey of the scale handles covers inside
// the layer's box, below its top band. The handles are 12-pixel
// squares hanging below their points: the left one right of its point,
// the right one left of it.
struct handles_seen {
    int x1 = 1 << 20, y1 = 1 << 20, x2 = -1, y2 = -1;  // screen pixels
    bool empty() const { return x2 < 0; }
    int width() const { return x2 - x1 + 1; }
    int height() const { return y2 - y1 + 1; }
};
std::ostream& operator<<(std::ostream& o, const handles_seen& b)
{
    return o << "x " << b.x1 << ".." << b.x2 << ", y " << b.y1 << ".." << b.y2;
}
handles_seen grey_in(const rgb_shot& s, int shot_x, int shot_y, int x1, int x2)
{
    handles_seen b;
    for (int y = 0; y < s.h; ++y)
        for (int x = std::max(x1 - shot_x, 0); x <= std::min(x2 - shot_x, s.w - 1); ++x)
            if (near(pixel(s, x, y), grey, 4)) {
                b.x1 = std::min(b.x1, shot_x + x);
                b.x2 = std::max(b.x2, shot_x + x);
                b.y1 = std::min(b.y1, shot_y + y);
                b.y2 = std::max(b.y2, shot_y + y);
            }
    return b;
}
}  // namespace

// With defaults the picture fills the box (the 4 : 3 render) and the
// handles hang from its top corners, the right one at the box's top right
// corner (the delete button stands outside the box); dragged to the centre
// line it makes Scale 0: the picture is gone from the box and from the
// output, and the two handles meet at the centre line.
TEST_F(LayerPanel, TheScaleHandlesStandAtTheBoxEdgesAndTheCentreLineMakesScaleZero)
{
    ASSERT_NO_FATAL_FAILURE(add_bgra_layer(0));
    ASSERT_TRUE(eventually([&] { return movie_in_box() > 10000; })) << movie_in_box();
    const int box_left = c.sx(v.box_x1()), box_right = c.sx(v.box_x2());
    const int box_top = c.sy(v.box_y2()), band_bottom = c.sy(v.box_y1()) - 3;
    // The top left quarter of the box: the left handle without the delete
    // button's grey.
    const int centre = c.sx(v.box_cx());
    const auto handles = [&](int band_top, int x1, int x2) {
        const rgb_shot s = screenshot(p, box_left, band_top, box_right - box_left + 1, band_bottom - band_top);
        return s.w == 0 ? handles_seen{} : grey_in(s, box_left, band_top, x1, x2);
    };
    const handles_seen left = handles(box_top, box_left, centre);
    ASSERT_FALSE(left.empty());
    EXPECT_NEAR(left.x1, box_left, 3) << left;
    EXPECT_NEAR(left.y1, box_top, 3) << left;
    EXPECT_NEAR(left.width(), 12, 1) << left;
    EXPECT_NEAR(left.height(), 12, 1) << left;

    // The right handle mirrors the left one: its point just right of its
    // last column. Taken by its middle and moved to the centre between the
    // two points; the drag presses one pixel right of where it starts.
    const int right_x2 = box_right - (left.x1 - box_left);
    const double points_centre = (left.x1 + right_x2 + 1) / 2.0;
    const int grab_x = right_x2 - 6, grab_y = left.y1 + 6;
    const int release_x = grab_x + 1 + static_cast<int>(std::lround(points_centre - (right_x2 + 1)));
    c.drag(p, c.ux(grab_x), c.uy(grab_y), c.ux(release_x), c.uy(grab_y));
    EXPECT_TRUE(eventually([&] { return movie_in_box() < 10; })) << movie_in_box();
    EXPECT_TRUE(eventually([&] { return movie_in_output() < 10; })) << movie_in_output();
    // Both handles at the centre line, on the picture's top shrunk to the
    // box's middle: one 24-pixel patch centred on it, below the delete
    // button.
    const handles_seen met = handles(c.sy(v.box_y2() - 0.3 * v.k()), box_left, box_right);
    EXPECT_NEAR((met.x1 + met.x2 + 1) / 2.0, points_centre, 1.5) << met;
    EXPECT_NEAR(met.width(), 24, 2) << met;
    EXPECT_NEAR(met.height(), 12, 1) << met;
}

namespace {
// The render the output is drawn at: the first one, the output window's
// 320 x 240 (4 : 3), or a 16 : 9 one set apart from the window.
struct render_aspect {
    const char* name;
    int w = 0, h = 0;  // 0: the output window's size
};
void PrintTo(const render_aspect& a, std::ostream* o) { *o << a.name; }
class LayerPanelAtRest : public LayerPanel, public ::testing::WithParamInterface<render_aspect> {
protected:
    std::vector<qel_test_program::setting> extra_settings() const override
    {
        const render_aspect& a = GetParam();
        if (a.w == 0)
            return {};
        return {{"/windows/out/", "use_different_rendersize", "1"},
                {"/windows/out/", "rendersizeX", std::to_string(a.w)},
                {"/windows/out/", "rendersizeY", std::to_string(a.h)}};
    }
    // Layer units between the box's top and the picture's at Scale 100: the
    // picture fills the box's width, a wider one leaves a band above it.
    double band_above_picture() const
    {
        const render_aspect& a = GetParam();
        return a.w == 0 ? 0.0 : (3.0 - 4.0 * a.h / a.w) / 2.0;
    }
};
}  // namespace

// Everything at rest (Scale 100), as a new user meets the panel. The right
// scale handle, a 12-pixel square hanging left of and below the picture's
// top right corner, taken at its middle and dragged in by a quarter of the
// box's width halves the picture (a quarter of its area, in the box and in
// the output); Undo brings back the whole picture. The "x" right of the
// box's top right corner removes the layer only when the button comes up
// over it: pressed, slid 66 pixels onto the picture and let go there, it
// leaves the layer in the box, the output and its slot; a click on it
// removes the layer.
TEST_P(LayerPanelAtRest, TheRightHandleScalesAndTheXRemovesTheLayerOnlyWhenTheButtonComesUpOverIt)
{
    ASSERT_NO_FATAL_FAILURE(add_bgra_layer(0));
    ASSERT_TRUE(eventually([&] { return movie_in_box() > 8000 && movie_in_output() > 1000; }))
        << movie_in_box() << " " << movie_in_output();
    // A frame or two for the picture to settle at its full size.
    p.wait_for([] { return false; }, ms(1000));
    const int full_box = movie_in_box(), full_output = movie_in_output();
    const auto at_share = [&](double share) {
        return eventually([&] {
            const double box = static_cast<double>(movie_in_box()) / full_box;
            const double output = static_cast<double>(movie_in_output()) / full_output;
            return std::abs(box - share) < 0.05 + 0.1 * share && std::abs(output - share) < 0.05 + 0.1 * share;
        });
    };
    const auto sizes = [&] { return std::to_string(movie_in_box()) + " of " + std::to_string(full_box) + ", " +
                                    std::to_string(movie_in_output()) + " of " + std::to_string(full_output); };

    // The drag presses one pixel right of where it starts.
    const int corner_x = c.sx(v.box_x2()), corner_y = c.sy(v.box_y2() - band_above_picture() * v.k());
    const int grab_x = corner_x - 7, grab_y = corner_y + 6;
    const int quarter = (c.sx(v.box_x2()) - c.sx(v.box_x1())) / 4;
    c.drag(p, c.ux(grab_x), c.uy(grab_y), c.ux(grab_x + 1 - quarter), c.uy(grab_y));
    EXPECT_TRUE(at_share(0.25)) << "the handle halved the picture: " << sizes();
    EXPECT_TRUE(p.send_keys(qel_main_window_title, {"ctrl+z"}, [&] { return at_share(1.0); }))
        << "Undo brought back the whole picture: " << sizes();

    c.drag(p, v.x_cx(), v.x_cy(), c.ux(c.sx(v.x_cx()) - 66), v.x_cy());
    // Given time to fade out, had it been removed.
    p.wait_for([] { return false; }, ms(3000));
    EXPECT_TRUE(at_share(1.0)) << "the picture kept its size: " << sizes();
    EXPECT_TRUE(has_preview(0)) << rim(0);

    c.click(p, v.x_cx(), v.x_cy());
    EXPECT_TRUE(eventually([&] { return movie_in_box() < 10 && movie_in_output() < 10 && !has_preview(0); }))
        << sizes() << " " << rim(0);
}

INSTANTIATE_TEST_SUITE_P(Renders, LayerPanelAtRest,
                         ::testing::Values(render_aspect{"FourToThree"}, render_aspect{"SixteenToNine", 320, 180}),
                         [](const ::testing::TestParamInfo<render_aspect>& i) { return std::string(i.param.name); });

// The layer's picture dragged on its box moves in the output; the menu's
// Undo (Ctrl+Z) puts it back and Redo (Ctrl+Shift+Z) moves it again.
TEST_F(LayerPanel, TheMenusUndoAndRedoMoveADraggedLayerBackAndForth)
{
    ASSERT_NO_FATAL_FAILURE(add_bgra_layer(0));
    const auto in_place = [&] { return movie_in_output(true) > 2000 && movie_in_output(false) > 2000; };
    const auto moved = [&] { return movie_in_output(true) < 50 && movie_in_output(false) > 2000; };
    const auto where = [&] {
        return "left " + std::to_string(movie_in_output(true)) + ", right " + std::to_string(movie_in_output(false));
    };
    ASSERT_TRUE(eventually(in_place)) << where();
    // Half the box to the right.
    c.drag(p, v.box_cx(), v.box_cy(), v.box_cx() + (v.box_x2() - v.box_x1()) / 2.0, v.box_cy());
    ASSERT_TRUE(eventually(moved)) << where();
    EXPECT_TRUE(p.send_keys(qel_main_window_title, {"ctrl+z"}, in_place)) << where();
    EXPECT_TRUE(p.send_keys(qel_main_window_title, {"ctrl+shift+z"}, moved)) << where();
    EXPECT_TRUE(p.send_keys(qel_main_window_title, {"ctrl+z"}, in_place)) << where();
}

namespace {
int count_pixels(const rgb_shot& s, const std::function<bool(const rgb&)>& pred)
{
    int n = 0;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            n += pred(pixel(s, x, y)) ? 1 : 0;
    return n;
}
bool box_grey(const rgb& c) { return near(c, {38, 38, 38}, 5); }
bool white(const rgb& c) { return c.r > 200 && c.g > 200 && c.b > 200; }
// The stippled, smoothed yellow lines, also half over the bars' orange.
bool yellow(const rgb& c) { return c.r > 120 && c.g > 120 && c.b < 90 && std::abs(c.r - c.g) < 50; }
bool orange(const rgb& c) { return c.r > 200 && c.g > 120 && c.g < 200 && c.b < 60; }
// A routed fader's bar is drawn with less green and blue.
bool routed(const rgb& c) { return c.r - c.g > 30; }
}  // namespace

// A Shift-drag from the TranslationX fader's bar onto the Scale fader's
// makes a route. Its label box (2 x 1 units) stands at once at the left end
// of the bars, halfway between the bottoms of the two rows, over the rows
// above: grey, with the formula in white and the yellow lines along its
// bottom edge. A double-click on it opens the expression editor; its last
// button deletes the route, and Scale no longer follows TranslationX.
TEST_F(LayerPanel, AFaderShiftDraggedOntoAnotherShowsItsRouteBoxWhoseButtonDeletesTheRoute)
{
    ASSERT_NO_FATAL_FAILURE(add_bgra_layer(0));
    const int source = 1, target = 3;
    const double x1 = v.bar_x1(), y1 = (v.fader_y1(source) + v.fader_y1(target)) / 2.0;
    auto box_shot = [&] { return c.shot(p, x1 + 0.1, y1 + 0.05, x1 + 1.3, y1 + 0.95); };
    auto box_seen = [&] {
        const rgb_shot s = box_shot();
        return s.w > 0 && count_pixels(s, box_grey) > s.w * s.h * 6 / 10;
    };
    auto target_routed = [&] {
        return routed(
            pixel(c.shot(p, v.bar_x(0.95), v.fader_cy(target), v.bar_x(0.95) + 0.05, v.fader_cy(target) + 0.05), 0, 0));
    };
    ASSERT_FALSE(box_seen()) << "the bars before any route";

    c.drag(p, v.bar_x(0.5), v.fader_cy(source), v.bar_x(0.5), v.fader_cy(target), 8, "shift");
    ASSERT_TRUE(eventually(target_routed)) << "the route is made\n" << p.output();
    EXPECT_TRUE(eventually(box_seen)) << count_pixels(box_shot(), box_grey) << " box pixels\n" << p.output();
    const rgb_shot text = c.shot(p, x1 + 0.05, y1 + 0.15, x1 + 1.0, y1 + 0.7);
    EXPECT_GT(count_pixels(text, white), 20) << "the formula in the box";
    // The lines run along the box's bottom edge, under its outline, and down
    // the bars' left end to the target's bottom corner: stippled there.
    const rgb_shot lines = c.shot(p, x1 - 0.1, v.fader_y1(target) - 0.05, x1 + 2.1, y1 + 0.03);
    EXPECT_GT(count_pixels(lines, yellow), 4) << "the yellow line down to the target";

    // A double-click on the box (left of its buttons) opens the editor.
    std::ostringstream dbl;
    dbl << "xdotool mousemove " << c.sx(x1 + 0.4) << " " << c.sy(y1 + 0.4)
        << " sleep 0.3 click --repeat 2 --delay 80 1";
    p.x_command(dbl.str());
    ASSERT_TRUE(p.wait_for_window("Expression Editor", ms(30000))) << p.output();
    ASSERT_TRUE(p.request_close("Expression Editor"));
    ASSERT_TRUE(p.wait_until_not_viewable("Expression Editor", ms(30000)));

    // The delete button: the last of four 0.2-unit buttons in the box's
    // upper right corner, 0.3 below its top.
    c.click(p, x1 + 2.0 - 0.2, y1 + 1.0 - 0.2);
    EXPECT_TRUE(eventually([&] { return !target_routed() && !box_seen(); })) << "the route and its box are gone";
    const rgb_shot before = c.shot(p, v.bar_x1(), v.fader_cy(target), v.bar_x2(), v.fader_cy(target) + 0.02);
    c.click(p, v.bar_x(0.9), v.fader_cy(source));
    ASSERT_TRUE(eventually([&] {
        return orange(
            pixel(c.shot(p, v.bar_x(0.85), v.fader_cy(source), v.bar_x(0.85) + 0.02, v.fader_cy(source) + 0.02), 0, 0));
    })) << "the source moved";
    const rgb_shot after = c.shot(p, v.bar_x1(), v.fader_cy(target), v.bar_x2(), v.fader_cy(target) + 0.02);
    EXPECT_EQ(count_pixels(after, orange), count_pixels(before, orange)) << "Scale no longer follows";
}

namespace {
// The scale handles and the picture inside the layer's box, below its top
// band, as screen boxes: a handle is grey inside the box's grey
// outline, left or right of the box's centre line.
struct box_view {
    handles_seen left, right, picture;

    // The handles stand at the picture's edges: the left one's square
    // starts at its left edge, the right one's ends at its right edge, both
    // hang from its top.
    bool handles_at_edges() const
    {
        return !left.empty() && !right.empty() && !picture.empty() && std::abs(left.x1 - picture.x1) <= 2 &&
               std::abs(right.x2 - picture.x2) <= 2 && std::abs(left.y1 - picture.y1) <= 2 &&
               std::abs(right.y1 - picture.y1) <= 2;
    }
};
std::ostream& operator<<(std::ostream& o, const box_view& b)
{
    return o << "left " << b.left << ", right " << b.right << ", picture " << b.picture;
}
box_view look_at_box(qel_test_program& p, const qel_test_canvas& c, const layer_manager_view& v)
{
    const int box_left = c.sx(v.box_x1()), box_right = c.sx(v.box_x2()), centre = c.sx(v.box_cx());
    const int box_top = c.sy(v.box_y2()), band_top = c.sy(v.box_y2() - 0.3 * v.k()),
              band_bottom = c.sy(v.box_y1()) - 3;
    box_view b;
    const rgb_shot s = screenshot(p, box_left, box_top, box_right - box_left + 1, band_bottom - box_top);
    if (s.w == 0)
        return b;
    for (int y = band_top - box_top; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const rgb px = pixel(s, x, y);
            handles_seen* seen = nullptr;
            if (near(px, grey, 4) && x >= 3 && x <= s.w - 4)
                seen = box_left + x < centre ? &b.left : &b.right;
            else if (std::abs(px.b - 64) <= 3 && std::abs(px.r + px.g - 255) <= 4)
                seen = &b.picture;
            if (!seen)
                continue;
            seen->x1 = std::min(seen->x1, box_left + x);
            seen->x2 = std::max(seen->x2, box_left + x);
            seen->y1 = std::min(seen->y1, box_top + y);
            seen->y2 = std::max(seen->y2, box_top + y);
        }
    return b;
}
}  // namespace

// The Scale fader clicked near 0.1 about halves the picture; the handles
// move in with its edges. A plain click on a handle then changes nothing:
// the picture keeps its size, the handles their places.
TEST_F(LayerPanel, TheScaleHandlesFollowThePictureAndAClickOnOneKeepsItsSize)
{
    int full = 0;
    ASSERT_NO_FATAL_FAILURE(add_bgra_layer_scaled_to_a_tenth(full));
    box_view seen;
    const auto at_edges = [&] {
        seen = look_at_box(p, c, v);
        return seen.handles_at_edges();
    };
    EXPECT_TRUE(eventually(at_edges)) << seen;
    const int half_size = movie_in_box();

    c.click(p, c.ux((seen.right.x1 + seen.right.x2) / 2), c.uy((seen.right.y1 + seen.right.y2) / 2));
    // Nothing is to change: a few frames pass, then the picture and the
    // handles are as they were.
    p.wait_for([] { return false; }, ms(1500));
    EXPECT_NEAR(movie_in_box(), half_size, full / 20) << "of " << full;
    EXPECT_TRUE(at_edges()) << seen;
}

// A handle used once, then the picture sized by the Scale fader, then the
// handle dragged out fast (steps a few milliseconds apart, let go at once):
// the box and the output show the size where it was let go, the handles at
// the picture's edges. Undo brings back the size the fader gave, the one the
// drag started from (not the one the handle's earlier use left); Redo the
// dragged one.
TEST_F(LayerPanel, UndoOfAHandleDragBringsBackTheSizeItStartedFromThoughTheFaderSetIt)
{
    ASSERT_NO_FATAL_FAILURE(add_bgra_layer(0));
    // The render output's preview whole, its centre line included.
    const auto movie_in_whole_output = [&] {
        return qel_test_movie_pixels(c.shot(p, 8.6, v.top + 2.6, 14.9, c.units_high() - 0.1));
    };
    ASSERT_TRUE(eventually([&] { return movie_in_box() > 10000 && movie_in_whole_output() > 10000; }))
        << movie_in_box() << " " << movie_in_whole_output();
    const int full_box = movie_in_box(), full_output = movie_in_whole_output();
    box_view seen;
    // The picture's share of the box, and of the output, by area; the
    // handles at its edges.
    struct size_seen {
        double box = 0, output = 0;
    } size;
    // At full size the handles hang from the box's top corners, above the
    // band looked at: only smaller pictures are seen with them.
    const auto settled_at = [&](double share) {
        return eventually([&] {
            seen = look_at_box(p, c, v);
            size = {static_cast<double>(movie_in_box()) / full_box,
                    static_cast<double>(movie_in_whole_output()) / full_output};
            const double step = 0.2 * share + 0.01;
            return (share > 0.99 || seen.handles_at_edges()) && std::abs(size.box - share) < step &&
                   std::abs(size.output - share) < step;
        });
    };
    const auto where = [&] {
        std::ostringstream o;
        o << "box " << size.box << ", output " << size.output << "; " << seen;
        return o.str();
    };

    // Every size below stays under nine tenths of the width, above which
    // the handles stand in the box's top band, not looked at. The handle's
    // earlier use: the right one dragged in to 0.3 of the width, 0.09 of
    // the area.
    ASSERT_TRUE(settled_at(1.0)) << where();
    const int centre_x = c.sx(v.box_cx()), half_width = c.sx(v.box_x2()) - centre_x;
    const auto drag_right_handle_to = [&](double width_share, int steps, double step_s) {
        // At full size the right handle hangs from the box's top right
        // corner, above the band looked at.
        const bool at_top = seen.right.empty();
        const int right_x2 = at_top ? c.sx(v.box_x2()) - 1 : seen.right.x2;
        const int from = at_top ? right_x2 - 5 : (seen.right.x1 + seen.right.x2) / 2;
        const int y = at_top ? c.sy(v.box_y2()) + 6 : (seen.right.y1 + seen.right.y2) / 2;
        const int to = from + static_cast<int>(std::lround(centre_x + width_share * half_width - (right_x2 + 1)));
        std::ostringstream cmd;
        cmd << "timeout 30 xdotool mousemove " << from << " " << y << " sleep 0.3 mousedown 1 sleep 0.3";
        for (int i = 1; i <= steps; ++i)
            cmd << " mousemove " << from + (to - from) * i / steps << " " << y << " sleep " << step_s;
        cmd << " mouseup 1 sleep 0.3";
        p.x_command(cmd.str());
    };
    drag_right_handle_to(0.3, 8, 0.2);
    ASSERT_TRUE(settled_at(0.09)) << where();

    // The Scale fader at 0.08: 0.4 of the width, 0.16 of the area.
    c.click(p, v.bar_x(0.08), v.fader_cy(3));
    ASSERT_TRUE(settled_at(0.16)) << where();

    drag_right_handle_to(0.62, 6, 0.02);
    EXPECT_TRUE(settled_at(0.3844)) << "where the drag was let go: " << where();

    EXPECT_TRUE(p.send_keys(qel_main_window_title, {"ctrl+z"}, [&] { return settled_at(0.16); }))
        << "after Undo, the fader's size: " << where();
    EXPECT_TRUE(p.send_keys(qel_main_window_title, {"ctrl+shift+z"}, [&] { return settled_at(0.3844); }))
        << "after Redo: " << where();
}

// Half size, then the picture dragged 40 pixels right and 20 up on the box:
// it moves with the pointer, and the handles stay on its top corners.
TEST_F(LayerPanel, ADraggedPictureMovesWithThePointerAndTheHandlesStayOnItsCorners)
{
    int full = 0;
    ASSERT_NO_FATAL_FAILURE(add_bgra_layer_scaled_to_a_tenth(full));
    box_view seen;
    const auto at_edges = [&] {
        seen = look_at_box(p, c, v);
        return seen.handles_at_edges();
    };
    ASSERT_TRUE(eventually(at_edges)) << seen;
    const handles_seen before = seen.picture;

    const int from_x = (before.x1 + before.x2) / 2, from_y = (before.y1 + before.y2) / 2;
    c.drag(p, c.ux(from_x), c.uy(from_y), c.ux(from_x + 40), c.uy(from_y - 20));
    const auto moved = [&] {
        return at_edges() && std::abs(seen.picture.x1 - (before.x1 + 40)) <= 2 &&
               std::abs(seen.picture.x2 - (before.x2 + 40)) <= 2 && std::abs(seen.picture.y1 - (before.y1 - 20)) <= 2;
    };
    EXPECT_TRUE(eventually(moved)) << "before: " << before << "; after: " << seen;
}

// Half size, then the ScaleXY fader dragged from its middle to 0.7: the
// picture grows across and shrinks up, and the handles go with its top
// corners while nothing but ScaleXY changed.
TEST_F(LayerPanel, TheHandlesFollowThePictureWhenOnlyScaleXYChanges)
{
    int full = 0;
    ASSERT_NO_FATAL_FAILURE(add_bgra_layer_scaled_to_a_tenth(full));
    box_view seen;
    const auto at_edges = [&] {
        seen = look_at_box(p, c, v);
        return seen.handles_at_edges();
    };
    ASSERT_TRUE(eventually(at_edges)) << seen;
    const handles_seen before = seen.picture;

    c.drag(p, v.bar_x(0.5), v.fader_cy(4), v.bar_x(0.7), v.fader_cy(4));
    const auto stretched = [&] {
        return at_edges() && seen.picture.width() > before.width() * 6 / 5 &&
               seen.picture.height() < before.height() * 5 / 6;
    };
    EXPECT_TRUE(eventually(stretched)) << "before: " << before << "; after: " << seen;
}

// The picture dragged slowly (ten steps 0.2 s apart) from the middle of its
// box onto the status line below the editor panel, the deletion area for
// slot previews and clips, and let go there: the picture went with the
// pointer, out of the box and the output, and the layer stays in its slot;
// Undo brings the picture back in place.
TEST_F(LayerPanel, APictureDraggedSlowlyOntoTheStripBelowTheEditorOnlyMovesIt)
{
    ASSERT_NO_FATAL_FAILURE(add_bgra_layer(0));
    const auto in_place = [&] { return movie_in_output(true) > 2000 && movie_in_output(false) > 2000; };
    const auto where = [&] {
        std::ostringstream o;
        o << "box " << movie_in_box() << ", output " << movie_in_output() << ", rim " << rim(0);
        return o.str();
    };
    ASSERT_TRUE(eventually(in_place)) << where();

    c.drag(p, v.box_cx(), v.box_cy(), 5.5, 0.15, 10);
    EXPECT_TRUE(eventually([&] { return movie_in_box() < 10 && movie_in_output() < 10; })) << where();
    // Given time to fade out, had it been removed.
    p.wait_for([] { return false; }, ms(3000));
    EXPECT_TRUE(has_preview(0)) << where();
    EXPECT_TRUE(p.send_keys(qel_main_window_title, {"ctrl+z"}, in_place)) << where();
}
