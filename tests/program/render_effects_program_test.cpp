// The render output's "Final Effects" fold-out used with the mouse as a
// performer would (xdotool under Xvfb, no window manager): "Tint" chosen
// from its list tints the output window, and a click on the brightness bar
// of Tint's colour picker dims that colour, which Undo brings back. The
// output window is read from the screen.
#include "support/qel_test_canvas.h"
#include "support/qel_test_movies.h"
#include "support/qel_test_osc.h"
#include "support/qel_test_program.h"
#include "support/qel_test_screenshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

using ms = std::chrono::milliseconds;

namespace {
const char* const output_title = "Qelvaroth Output Window";
const std::string local = "127.0.0.1";

using colour = std::array<double, 3>;

std::string text_of(const colour& c)
{
    std::ostringstream s;
    s << "(" << c[0] << ", " << c[1] << ", " << c[2] << ")";
    return s.str();
}

// Each channel within `step` of the wanted one.
bool near(const colour& c, const colour& want, double step)
{
    for (size_t i = 0; i < 3; ++i)
        if (std::abs(c[i] - want[i]) > step)
            return false;
    return true;
}

// The mean colour of the output window; -1s when it could not be read.
colour output_colour(qel_test_program& p)
{
    qel_test_program::geometry o;
    if (!p.window_geometry(output_title, o))
        return {-1, -1, -1};
    const rgb_shot s = screenshot(p, o.x, o.y, o.width, o.height);
    if (s.w == 0 || s.h == 0)
        return {-1, -1, -1};
    colour sum{0, 0, 0};
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            for (int c = 0; c < 3; ++c)
                sum[static_cast<size_t>(c)] += s.channel(x, y, c);
    for (double& v : sum)
        v /= static_cast<double>(s.w) * s.h;
    return sum;
}

// The screen pixels of one colour in a shot, as a box; empty (x2 < 0) when
// none shows.
struct pixel_box {
    int x1 = 1 << 20, y1 = 1 << 20, x2 = -1, y2 = -1;
    int count = 0;
};
pixel_box box_of(const rgb_shot& s, int shot_x, int shot_y, const colour& want, int step)
{
    pixel_box b;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            if (std::abs(s.channel(x, y, 0) - want[0]) > step || std::abs(s.channel(x, y, 1) - want[1]) > step ||
                std::abs(s.channel(x, y, 2) - want[2]) > step)
                continue;
            b.x1 = std::min(b.x1, shot_x + x);
            b.x2 = std::max(b.x2, shot_x + x);
            b.y1 = std::min(b.y1, shot_y + y);
            b.y2 = std::max(b.y2, shot_y + y);
            ++b.count;
        }
    return b;
}
}  // namespace

// The flat movie (200, 100, 50) plays on track 1. Tint starts at the warm
// white (1, 0.8, 0.6): the output turns (200, 80, 30). Its picker shows that
// colour on its swatch with the brightness bar full below it; the bar
// clicked at its middle halves the colour, so the output is (100, 40, 15):
// dimmer, still the same colour, never black. Undo puts the bar back full.
// A fader routed into the bar then dims the output as it moves.
TEST(RenderEffectsProgram, TheTintsBrightnessBarDimsItsColourByHalfAndUndoBringsItBack)
{
    const std::filesystem::path movie = qel_test_movie("flat.mkv");
    ASSERT_FALSE(movie.empty());
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    // The list offers the pass-through and Tint only (besides the packs the
    // program uses itself): Tint is its second row.
    ASSERT_TRUE(p.use_program_copy_with_skin());
    ASSERT_TRUE(p.copy_run_effects({"0-No-Effect.fxpack", "Tint.fxpack"}));
    auto settings = qel_test_osc_settings(ports, false, false, qel_test_program::output_window_settings());
    settings.push_back({"/osc/", "allow_remote_file_load", "1"});
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(qel_main_window_title, ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    qel_test_canvas c;
    ASSERT_TRUE(qel_test_canvas::find(p, c));
    const auto eventually = [&](const std::function<bool()>& cond) { return p.wait_for(cond, ms(60000)); };

    colour seen{};
    const auto output_near = [&](const colour& want, double step) {
        return eventually([&] {
            seen = output_colour(p);
            return near(seen, want, step);
        });
    };
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/fixture/1", "ss", {"load", movie.string()}));
    ASSERT_TRUE(output_near({200, 100, 50}, 8)) << "the movie: " << text_of(seen) << "\n" << p.output();

    // The render panel's foot, whose left end holds the fold-out switches
    // (Final Effects above Final Transforms). The fold-out hangs from it at
    // a quarter scale: a caption row, then the effect list's face (its rows,
    // a quarter unit each, open below it), then the chosen effect's
    // parameters.
    const double foot = c.units_high() / 2.0 + 2.5;
    const double list_x = 10.0, list_y = foot - 0.5, tint_y = list_y - 0.5;
    const auto shot_of_list = [&] { return c.shot(p, list_x, tint_y - 0.1, list_x + 0.1, list_y).pixels; };
    const std::string closed = shot_of_list();
    c.click(p, 8.625, foot + 0.375);
    ASSERT_TRUE(eventually([&] { return shot_of_list() != closed; })) << "the fold-out opens";
    const std::string open_panel = shot_of_list();
    c.click(p, list_x, list_y);
    ASSERT_TRUE(eventually([&] { return shot_of_list() != open_panel; })) << "the list opens";
    c.click(p, list_x, tint_y);
    ASSERT_TRUE(output_near({200, 80, 30}, 8)) << "tinted: " << text_of(seen) << "\n" << p.output();

    // Tint's colour picker below the list: its wheel at the left (a unit
    // and a quarter wide), its swatch in the warm white at the right and
    // under the swatch the brightness bar, full: the only orange right of
    // the wheel.
    const int area_x = c.sx(10.5), area_y = c.sy(foot);
    const int area_w = c.sx(15.0) - area_x, area_h = c.sy(foot - 3.0) - area_y;
    pixel_box bar;
    ASSERT_TRUE(eventually([&] {
        const rgb_shot s = screenshot(p, area_x, area_y, area_w, area_h);
        bar = s.w == 0 ? pixel_box{} : box_of(s, area_x, area_y, {255, 161, 0}, 40);
        return bar.count > 500;
    })) << "no full brightness bar\n" << p.output();
    const int bar_x = (bar.x1 + bar.x2 + 1) / 2, bar_y = (bar.y1 + bar.y2) / 2;
    const colour tinted = output_colour(p);
    c.click(p, c.ux(bar_x), c.uy(bar_y));
    const colour half{tinted[0] / 2.0, tinted[1] / 2.0, tinted[2] / 2.0};
    EXPECT_TRUE(output_near(half, 8)) << "after the bar at half: " << text_of(seen) << ", before "
                                      << text_of(tinted) << "\n"
                                      << p.output();
    EXPECT_GT(seen[0], 2.0 * seen[1]) << "the output keeps Tint's colour: " << text_of(seen);
    EXPECT_TRUE(p.send_keys(qel_main_window_title, {"ctrl+z"}, [&] {
        seen = output_colour(p);
        return near(seen, tinted, 8);
    })) << "after Undo: " << text_of(seen);

    // A route into the bar. The layer's Rotation fader stands below the
    // fold-out, at the foot of its panel (which hangs from the top left of
    // the layer manager, scaled so that 6 of its units fill half the
    // interface's height): its bar, 1.4 units long, starts 1.6 units right
    // of the panel's left edge. Shift-dragged from its middle (the picture
    // upright) onto the brightness bar, it sets the bar to its value, half;
    // then the bar follows the fader: at either end the flat picture is
    // turned half round and still fills the output.
    const double k = c.units_high() / 12.0;
    const double rotation_y = c.units_high() / 2.0 - 0.05 - 3.6875 * k - 2.0625 * k;
    const auto rotation_x = [&](double value) { return 8.55 + (1.6 + 1.4 * value) * k; };
    c.drag(p, rotation_x(0.5), rotation_y, c.ux(bar_x), c.uy(bar_y), 8, "shift");
    EXPECT_TRUE(output_near(half, 8)) << "the route made: " << text_of(seen) << "\n" << p.output();
    const struct {
        double rotation;
        double brightness;
    } followed[] = {{0.998, 1.0}, {0.02, 0.02}, {0.5, 0.5}};
    for (const auto& f : followed) {
        c.click(p, rotation_x(f.rotation), rotation_y);
        const colour want{tinted[0] * f.brightness, tinted[1] * f.brightness, tinted[2] * f.brightness};
        EXPECT_TRUE(output_near(want, 8)) << "Rotation at " << f.rotation << ": " << text_of(seen);
    }

    EXPECT_TRUE(p.running());
    const auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}
