// The program mixes: a red movie on track 1, a blue one on track 2 (the
// crossfade pair start-up makes), track 1's fader dragged with the mouse,
// and the output window's centre and corners read from the screen each
// time, and track 1's fader held still after a quick drag. And the shipped
// show as a new user meets it: one click on track 1's fader, and a route
// made by a Shift-drag into track 2's fader, move the output as the faders
// show.
#include "support/qel_test_canvas.h"
#include "support/qel_test_movies.h"
#include "support/qel_test_program.h"
#include "support/qel_test_screenshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using ms = std::chrono::milliseconds;

namespace {
const char* const main_title = qel_main_window_title;
const char* const output_title = "Qelvaroth Output Window";

// A vertical run of pixels in one screen column.
struct run {
    int top = 0, bottom = -1;  // rows of the shot, top down, inclusive
    int length() const { return bottom - top + 1; }
};

// The longest run of the fader's orange (1, 0.63, 0) in column x of the shot;
// loosely, also the orange of a fader drawn lighter or darker.
run orange_run(const rgb_shot& s, int x, bool loosely = false)
{
    run best, current;
    for (int y = 0; y < s.h; ++y) {
        const int r = s.channel(x, y, 0), g = s.channel(x, y, 1), b = s.channel(x, y, 2);
        const bool orange = loosely ? r > 190 && g > 90 && g < 210 && b < 70
                                    : std::abs(r - 255) <= 8 && std::abs(g - 161) <= 10 && b <= 8;
        if (!orange) {
            current = run{};
            continue;
        }
        if (current.length() <= 0)
            current.top = y;
        current.bottom = y;
        if (current.length() > best.length())
            best = current;
    }
    return best;
}

// The value of track 1 the program printed last; -1 before any.
double last_track_value(const std::string& output)
{
    const std::string mark = "mix probe: track 1 at ";
    const size_t at = output.rfind(mark);
    if (at == std::string::npos)
        return -1.0;
    return std::atof(output.c_str() + at + mark.size());
}

std::string colour_text(const rgb_shot& s, int x, int y)
{
    std::ostringstream text;
    text << s.channel(x, y, 0) << "," << s.channel(x, y, 1) << "," << s.channel(x, y, 2);
    return text.str();
}
}

TEST(Mixing, TheOutputWindowFollowsTrackOnesFaderDraggedWithTheMouse)
{
    qel_test_program p;
    // Two flat movies, as a new user would make them.
    const std::string red = (p.dir() / "red.mp4").string(), blue = (p.dir() / "blue.mp4").string();
    for (const auto& [colour, path] : {std::pair{"red", red}, {"blue", blue}})
        qel_run_capture("ffmpeg -v error -y -f lavfi -i color=" + std::string(colour) +
                        ":s=1280x720:r=25 -t 4 -pix_fmt yuv420p '" + path + "' </dev/null");
    ASSERT_TRUE(std::filesystem::exists(red) && std::filesystem::exists(blue)) << "the ffmpeg tool made no movies";

    p.use_program(QEL_MIX_PROBE_PATH);
    p.add_env("QEL_MIX_MOVIES=" + red + ":" + blue);
    p.write_config(qel_test_program::output_window_settings());
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(main_title, ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for_output("mix probe: placed 2", ms(60000))) << p.output();

    qel_test_program::geometry g, o;
    ASSERT_TRUE(p.wait_for([&] { return p.window_geometry(main_title, g) && g.width == 1200; }, ms(60000)));
    ASSERT_TRUE(p.window_geometry(output_title, o));

    // Track 1's fader stands at the right edge of the left one of the two
    // track columns (8.5 .. 11.75 units of 17 across the canvas), full
    // after start-up: find its orange bar on the screen.
    const int column = static_cast<int>(std::lround((8.5 + 3.25 * 0.95) / 17.0 * g.width));
    run bar;
    int bar_x = 0;
    ASSERT_TRUE(p.wait_for(
        [&] {
            const rgb_shot s = screenshot(p, g.x, g.y, g.width, g.height);
            if (s.w == 0)
                return false;
            for (int dx = -4; dx <= 4; ++dx) {
                const run r = orange_run(s, column + dx);
                if (r.length() > bar.length()) {
                    bar = r;
                    bar_x = column + dx;
                }
            }
            return bar.length() > 100;
        },
        ms(60000)))
        << "no fader bar near column " << column << " (needs xwd and ImageMagick's convert)\n"
        << p.output();

    // The output window shows black for its first hundred frames, which a
    // busy machine takes tens of seconds to draw: the mix is first waited
    // for as long as that, so the checks after each drag time the mix alone.
    ASSERT_TRUE(p.wait_for(
        [&] {
            const rgb_shot s = screenshot(p, o.x, o.y, o.width, o.height);
            return s.w != 0 && (s.channel(o.width / 2, o.height / 2, 0) > 8 || s.channel(o.width / 2, o.height / 2, 2) > 8);
        },
        ms(120000)))
        << "the output window shows no picture\n"
        << p.output();

    const int x = g.x + bar_x;
    for (double want : {0.25, 0.5, 0.75}) {
        // Pressed inside the fader, then dragged to the height of the value.
        const int y = g.y + bar.bottom - static_cast<int>(std::lround(want * bar.length()));
        const int start = g.y + (bar.top + bar.bottom) / 2;
        // One drag, however busy the machine: the fader ends where the
        // button came up.
        double v = -1.0;
        std::ostringstream drag;
        drag << "timeout 30 xdotool mousemove " << x << " " << start << " sleep 0.4 mousedown 1 sleep 0.4 mousemove "
             << x << " " << y + 4 << " sleep 0.4 mousemove " << x << " " << y << " sleep 0.4 mouseup 1 && echo ok";
        ASSERT_EQ(p.x_command(drag.str()), "ok\n");
        p.wait_for(
            [&] {
                v = last_track_value(p.output());
                return std::abs(v - want) < 0.05;
            },
            ms(20000));
        EXPECT_LT(std::abs(v - want), 0.05) << "track 1 at " << v << " after a drag to " << want << "\n"
                                             << p.output();

        // The crossfade puts track 2 at 1 - v: red x v + blue x (1 - v), in
        // the centre and out to the window's corners: every pixel of the
        // window is drawn anew each frame, none keeps the last picture.
        const int r = static_cast<int>(std::lround(255 * v)), b = static_cast<int>(std::lround(255 * (1 - v)));
        const std::vector<std::pair<int, int>> points = {
            {o.width / 2, o.height / 2}, {0, 0}, {o.width - 1, 0}, {0, o.height - 1}, {o.width - 1, o.height - 1}};
        std::string seen;
        EXPECT_TRUE(p.wait_for(
            [&] {
                const rgb_shot s = screenshot(p, o.x, o.y, o.width, o.height);
                if (s.w == 0)
                    return false;
                seen.clear();
                bool all = true;
                for (const auto& [px, py] : points) {
                    seen += "(" + std::to_string(px) + "," + std::to_string(py) + ") " + colour_text(s, px, py) + " ";
                    all = all && std::abs(s.channel(px, py, 0) - r) <= 8 && s.channel(px, py, 1) <= 8 &&
                          std::abs(s.channel(px, py, 2) - b) <= 8;
                }
                return all;
            },
            ms(30000)))
            << "output " << seen << "for v = " << v << ", expected " << r << ",0," << b;
    }

    EXPECT_TRUE(p.running());
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
    EXPECT_EQ(p.output().find("Shader Load Error"), std::string::npos) << p.output();
}

// A fader dragged in a few quick moves and then held still stands where the
// pointer rests, while the button is still down: the toolkit holds the last
// of a quick run of motions back until something else happens on the
// display, and the fader (and its OSC mirror) stood at the first move until
// the release, however long it was held.
TEST(Mixing, AFaderDraggedInQuickMovesAndHeldStandsWhereThePointerRests)
{
    qel_test_program p;
    p.use_program(QEL_MIX_PROBE_PATH);
    p.write_config(qel_test_program::editor_settings());
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(main_title, ms(60000))) << p.output();
    qel_test_canvas c;
    ASSERT_TRUE(qel_test_canvas::find(p, c));
    // Track 1's fader, full after start-up: its orange bar is the fader.
    const int x = c.sx(8.5 + 3.25 * 0.95);
    run bar;
    ASSERT_TRUE(p.wait_for(
        [&] {
            const rgb_shot s = screenshot(p, c.x, c.y, c.w, c.h);
            bar = s.w == 0 ? run{} : orange_run(s, x - c.x);
            return bar.length() > 100 && last_track_value(p.output()) > 0.99;
        },
        ms(60000)))
        << "no full fader bar in column " << x << "\n"
        << p.output();
    const auto row = [&](double value) { return c.y + bar.bottom - static_cast<int>(std::lround(value * bar.length())); };

    const double want = 0.3;
    std::ostringstream drag;
    drag << "timeout 30 xdotool mousemove " << x << " " << row(0.8) << " sleep 0.3 mousedown 1 sleep 0.5";
    for (double step : {0.7, 0.6, 0.5, 0.4, want})
        drag << " mousemove " << x << " " << row(step);
    drag << " && echo ok";
    ASSERT_EQ(p.x_command(drag.str()), "ok\n");
    double held = -1.0;
    p.wait_for(
        [&] {
            held = last_track_value(p.output());
            return std::abs(held - want) < 0.05;
        },
        ms(20000));
    p.x_command("timeout 30 xdotool mouseup 1");
    EXPECT_LT(std::abs(held - want), 0.05) << "track 1 at " << held << " while held at " << want << "\n"
                                           << p.output();

    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}

namespace {
// The mean of the three channels over the whole output window; -1 when it
// could not be read.
double output_brightness(qel_test_program& p, const qel_test_program::geometry& o)
{
    const rgb_shot s = screenshot(p, o.x, o.y, o.width, o.height);
    if (s.w == 0)
        return -1.0;
    double sum = 0.0;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            sum += s.channel(x, y, 0) + s.channel(x, y, 1) + s.channel(x, y, 2);
    return sum / (3.0 * s.w * s.h);
}
}

// The shipped show crossfades track 1 (the figure on dark ground) and track
// 2 (the colour drift) at half. One click near the foot of track 1's fader
// must take the output to the drift alone at once, as the two faders then
// show. Then, with track 2's crossfade switch off, a route made by a
// Shift-drag from track 1's fader onto track 2's puts track 2 where track 1
// stands, near 0: the output goes dark.
TEST(Mixing, AClickOnAFaderAndARouteIntoTrackTwosFaderMoveTheOutputAsTheFadersShow)
{
    qel_test_program p;
    ASSERT_TRUE(p.use_run_folder_copy());
    std::vector<qel_test_program::setting> settings;
    for (const auto& setting : qel_test_program::output_window_settings())
        if (std::get<0>(setting) != "/windows/defaultset/")  // the shipped show starts
            settings.push_back(setting);
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(main_title, ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    qel_test_canvas c;
    ASSERT_TRUE(qel_test_canvas::find(p, c));
    qel_test_program::geometry o;
    ASSERT_TRUE(p.window_geometry(output_title, o));

    // The tracks stand side by side, 3.25 units wide from 8.5 across; each
    // fader (90 % of the track's height, its foot 5 % above the track's
    // foot) at the right edge: the longest orange run in that screen column
    // of the canvas, rows counted from the canvas's top.
    const auto track_x = [&](int track, double share) { return c.sx(8.5 + 3.25 * (track + share)); };
    const auto bar = [&](int track) {
        const rgb_shot s = screenshot(p, c.x, c.y, c.w, c.h);
        return s.w == 0 ? run{} : orange_run(s, track_x(track, 0.95) - c.x);
    };
    // The shipped mix: both faders at half, the output neither black nor
    // the drift alone. Its first picture waits for the software renderer's
    // start-up, which on a busy machine (load 30 on eight cores) takes most
    // of a minute after the windows show; the wait is for that start-up.
    run first, second;
    double seen = -1.0;
    const auto look = [&] {
        first = bar(0);
        second = bar(1);
        seen = output_brightness(p, o);
    };
    ASSERT_TRUE(p.wait_for(
        [&] {
            look();
            return first.length() > 30 && std::abs(first.length() - second.length()) <= 3 && seen > 20.0;
        },
        ms(180000)))
        << "track bars " << first.length() << " and " << second.length() << " pixels, output at " << seen << "\n"
        << p.output();
    const double before = seen;
    // At half, the bar is half the fader and its foot the fader's foot.
    const int full = 2 * first.length();
    const int track_height = static_cast<int>(std::lround(full / 0.9));
    const int foot = c.y + first.bottom, track_foot = foot + track_height / 20;
    const auto share = [&](const run& r) { return static_cast<double>(r.length()) / full; };

    const int low = foot - full / 25;
    std::ostringstream click;
    click << "timeout 30 xdotool mousemove " << track_x(0, 0.95) << " " << low << " sleep 0.3 click 1 && echo ok";
    ASSERT_EQ(p.x_command(click.str()), "ok\n");
    EXPECT_TRUE(p.wait_for(
        [&] {
            look();
            return share(first) < 0.1 && share(second) > 0.9 && seen > before + 25.0;
        },
        ms(20000)))
        << "after one click near the foot: track 1's fader at " << share(first) << ", track 2's at " << share(second)
        << ", output brightness " << before << " before and " << seen << " after\n"
        << p.output();

    // Track 2's crossfade switch (0.085 x 0.1 of the track, its centre at
    // 0.1425 across and 0.11 up) off: while on it shows a light cross. On a
    // loaded machine a click can be lost; the user would click again, once
    // the first had visibly done nothing.
    const int switch_x = track_x(1, 0.1425), switch_y = track_foot - static_cast<int>(std::lround(0.11 * track_height));
    const auto switch_lit = [&] {
        const rgb_shot s = screenshot(p, switch_x - 6, switch_y - 6, 13, 13);
        int lit = 0;
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x)
                lit += std::min({s.channel(x, y, 0), s.channel(x, y, 1), s.channel(x, y, 2)}) > 150 ? 1 : 0;
        return s.w == 0 || lit > 8;
    };
    for (int attempt = 0; attempt < 3 && switch_lit(); ++attempt) {
        std::ostringstream off;
        off << "timeout 30 xdotool mousemove " << switch_x << " " << switch_y << " sleep 0.3 click 1 && echo ok";
        ASSERT_EQ(p.x_command(off.str()), "ok\n");
        p.wait_for([&] { return !switch_lit(); }, ms(10000));
    }
    ASSERT_FALSE(switch_lit()) << "track 2's crossfade switch stays on\n" << p.output();

    // One Shift-drag, however busy the machine, along the row of the click.
    const auto dark = [&] {
        look();
        return share(first) < 0.1 && seen >= 0.0 && seen < 20.0;
    };
    std::ostringstream drag;
    drag << "timeout 30 xdotool mousemove " << track_x(0, 0.95) << " " << low
         << " sleep 0.3 keydown shift sleep 0.3 mousedown 1 sleep 0.3";
    for (int i = 1; i <= 6; ++i)
        drag << " mousemove " << track_x(0, 0.95) + (track_x(1, 0.95) - track_x(0, 0.95)) * i / 6 << " " << low
             << " sleep 0.2";
    drag << " sleep 0.5 mouseup 1 sleep 0.3 keyup shift && echo ok";
    ASSERT_EQ(p.x_command(drag.str()), "ok\n");
    const bool routed = p.wait_for(dark, ms(20000));
    EXPECT_TRUE(routed) << "after the route from track 1's fader into track 2's: track 1's fader at " << share(first)
                        << ", output brightness " << seen << " (the shipped mix " << before << ")\n"
                        << p.output();

    EXPECT_TRUE(p.running());
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}
