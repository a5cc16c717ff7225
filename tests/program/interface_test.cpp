// The main window's interface under Xvfb, seen through screenshots: the panel
// regions, the smallest size, and the frame-rate line at the bottom left.
#include "support/qel_test_program.h"
#include "support/qel_test_screenshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

using ms = std::chrono::milliseconds;

namespace {
const char* const main_title = qel_main_window_title;

struct geometry {
    int x = 0, y = 0, w = 0, h = 0;
};

geometry window_geometry(qel_test_program& p, const std::string& id)
{
    const std::string info = p.x_command("xwininfo -id " + id + " 2>/dev/null");
    geometry g;
    std::smatch m;
    if (std::regex_search(info, m, std::regex("Absolute upper-left X:\\s+(-?\\d+)")))
        g.x = std::stoi(m[1]);
    if (std::regex_search(info, m, std::regex("Absolute upper-left Y:\\s+(-?\\d+)")))
        g.y = std::stoi(m[1]);
    if (std::regex_search(info, m, std::regex("Width:\\s+(\\d+)")))
        g.w = std::stoi(m[1]);
    if (std::regex_search(info, m, std::regex("Height:\\s+(\\d+)")))
        g.h = std::stoi(m[1]);
    return g;
}

// A screenshot of a screen rectangle, grey levels (red channel), top row
// first; -1 outside it.
struct shot : rgb_shot {
    int at(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h ? channel(x, y, 0) : -1; }
};

shot screenshot(qel_test_program& p, const geometry& g)
{
    return {::screenshot(p, g.x, g.y, g.w, g.h)};
}

// The part of the canvas's bottom-left corner where only the frame-rate line
// draws: 18 pixels high, up to where the generator panel's analyser sliders
// begin, 1.4 units in (their bars are bright orange).
int line_area_width(const shot& s)
{
    return static_cast<int>(1.4 * s.w / 17.0);
}

// Bright text pixels in that part.
int lit_corner(const shot& s)
{
    int lit = 0;
    for (int y = s.h - 18; y < s.h; ++y)
        for (int x = 0; x < line_area_width(s); ++x)
            lit += s.at(x, y) > 200;
    return lit;
}

// Bright pixels where the generator panel's status line begins: 50 x 24
// pixels right of x = 3 units, just above the bottom.
int lit_status(const shot& s)
{
    const int left = static_cast<int>(3.0 * s.w / 17.0) + 1;
    int lit = 0;
    for (int y = s.h - 28; y < s.h - 4; ++y)
        for (int x = left; x < left + 50; ++x)
            lit += s.at(x, y) > 200;
    return lit;
}

// A panel outline (mid grey) within 2 pixels of the spot, along one axis.
bool line_near(const shot& s, int x, int y, bool vertical_line)
{
    for (int d = -2; d <= 2; ++d) {
        const int v = vertical_line ? s.at(x + d, y) : s.at(x, y + d);
        if (v >= 75 && v <= 105)
            return true;
    }
    return false;
}

// A light-grey (0.75) outline: the track strip's and the generator panel's,
// drawn in front of their neighbours' mid-grey outlines.
bool light_line_near(const shot& s, int x, int y, bool vertical_line)
{
    for (int d = -2; d <= 2; ++d) {
        const int v = vertical_line ? s.at(x + d, y) : s.at(x, y + d);
        if (v >= 180 && v <= 200)
            return true;
    }
    return false;
}

bool is_panel_fill(const shot& s, int x, int y)
{
    const int v = s.at(x, y);
    return v >= 30 && v <= 46;
}
}

TEST(Interface, ShowsThePanelsKeepsTheSmallestSizeAndTheFrameRateLine)
{
    qel_test_program p;
    ASSERT_NE(p.x_command("convert -version 2>&1").find("ImageMagick"), std::string::npos)
        << "the screenshots need ImageMagick's convert";
    auto settings = qel_test_program::quiet_settings();
    // A known place and size on the screen.
    settings.push_back({"/windows/main/", "posX", "1000"});
    settings.push_back({"/windows/main/", "posY", "520"});
    settings.push_back({"/windows/main/", "sizeX", "900"});
    settings.push_back({"/windows/main/", "sizeY", "600"});
    settings.push_back({"/windows/out/", "showoutwin", "0"});
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_window(main_title, ms(60000))) << p.output();
    const std::string id = p.window_id(main_title);
    ASSERT_FALSE(id.empty());
    geometry g;
    // The stored place is the window's outer corner; a window manager's
    // decorations lie between it and the canvas.
    int outer_x = 0, outer_y = 0;
    ASSERT_TRUE(p.wait_for([&] {
        g = window_geometry(p, id);
        return p.window_outer_origin(main_title, outer_x, outer_y) && outer_x == 1000 && outer_y == 520 && g.w == 900;
    }, ms(60000))) << outer_x << "," << outer_y << " " << g.w << "x" << g.h;

    // Until the pointer moves over the interface nothing is hovered, so the
    // status line is empty.
    p.x_command("xdotool mousemove 10 10");
    p.wait_for([] { return false; }, ms(300));
    EXPECT_EQ(lit_status(screenshot(p, g)), 0);

    // The pointer over the left edge of the canvas (over the editor panel):
    // after 50 frames the frame-rate line is drawn at the bottom left, and the
    // hovered panel's label shows in the status line.
    // Two moves: the first may reach the canvas only as an enter event.
    auto hover_editor = [&] {
        p.x_command("xdotool mousemove " + std::to_string(g.x + 12) + " " + std::to_string(g.y + g.h - 100));
        p.x_command("xdotool mousemove " + std::to_string(g.x + 10) + " " + std::to_string(g.y + g.h - 100));
    };
    hover_editor();
    shot s;
    // The window is measured again at every look: start-up sets the client
    // size (the menu bar added) once the window is shown, which a slow start
    // does after the place and width above already match.
    EXPECT_TRUE(p.wait_for([&] {
        g = window_geometry(p, id);
        s = screenshot(p, g);
        return lit_corner(s) > 40;
    }, ms(60000))) << "lit " << lit_corner(s) << " in " << g.w << "x" << g.h;
    // The line follows the pointer's position, read every frame; the label
    // needs a motion event that finds the panel's pick box. The window is on
    // screen before start-up is over, and until then the canvas takes no
    // events and has drawn no pick boxes, so on a slow start (a loaded
    // machine, a sanitizer build) the moves above are lost. Frames are drawn
    // only after start-up: once the line shows, a move is a hover.
    hover_editor();
    EXPECT_TRUE(p.wait_for([&] { return lit_status(screenshot(p, g)) > 10; }, ms(60000)));
    // The line starts at window pixel (3, 3): the raster position lifted by
    // two pixels, the descenders of "q" and "p" reaching back down.
    int left = 1000, lowest = 1000;
    for (int y = s.h - 18; y < s.h; ++y)
        for (int x = 0; x < line_area_width(s); ++x)
            if (s.at(x, y) > 200) {
                left = std::min(left, x);
                lowest = std::min(lowest, s.h - 1 - y);
            }
    EXPECT_GE(left, 3);
    EXPECT_LE(left, 6);
    EXPECT_GE(lowest, 2);
    EXPECT_LE(lowest, 5);

    // The regions, from the same picture. The canvas starts below the menu bar.
    int top = 0;
    // Looked for at the right end, where no menu title's letters are; the
    // set's light grey outline runs right below the menu bar there, so only
    // the menu's near-white counts.
    while (top < s.h && s.at(s.w - 10, top) > 215)
        ++top;
    ASSERT_LT(top, 60);
    const int w = s.w, h = s.h - top;
    ASSERT_EQ(w, 900);
    ASSERT_GE(h, 600);
    auto row_from_bottom = [&](double px) { return s.h - 1 - static_cast<int>(px + 0.5); };
    const double ppu = w / 17.0;  // pixels per unit
    const int mid_row = row_from_bottom(h * 0.6);
    EXPECT_TRUE(line_near(s, static_cast<int>(8.5 * ppu), mid_row, true)) << "editor | middle column";
    // At this height the middle column is the track strip.
    EXPECT_TRUE(light_line_near(s, static_cast<int>(15 * ppu), mid_row, true)) << "middle column | set";
    const int middle_x = static_cast<int>(11.75 * ppu);
    EXPECT_TRUE(light_line_near(s, middle_x, row_from_bottom(h / 2.0), false)) << "layer manager | track strip";
    // The render output's row of clock buttons stands on the track strip's
    // top edge.
    const int strip_top = row_from_bottom(h / 2.0 + 2.5 * ppu);
    EXPECT_TRUE(is_panel_fill(s, middle_x, strip_top + 4)) << "track strip | render";
    EXPECT_GT(s.at(middle_x, strip_top - 4), 150) << "track strip | render";
    EXPECT_TRUE(light_line_near(s, 200, row_from_bottom(30), false)) << "generator strip | editor";
    EXPECT_TRUE(is_panel_fill(s, 200, row_from_bottom(h / 2.0)));         // editor
    EXPECT_TRUE(is_panel_fill(s, middle_x, row_from_bottom(h / 4.0)));    // layer manager
    // The render output's preview: black, as the tracks hold no layers.
    EXPECT_LT(s.at(middle_x, row_from_bottom(h * 0.9)), 20);
    EXPECT_TRUE(is_panel_fill(s, static_cast<int>(16 * ppu), mid_row));   // set
    // The generator strip's analyser row begins where the line's area ends
    // and is 1.6 units wide: the sliders' grey boxes, seen above the line's
    // height.
    const int row_y = row_from_bottom(20);
    const int row_end = static_cast<int>(3.0 * ppu);
    int in_boxes = 0;
    for (int x = line_area_width(s) + 1; x < row_end; ++x)
        in_boxes += s.at(x, row_y) >= 100 && s.at(x, row_y) <= 150;
    EXPECT_GT(in_boxes, (row_end - line_area_width(s)) * 9 / 10) << "analyser row";
    EXPECT_TRUE(is_panel_fill(s, line_area_width(s) - 3, row_y)) << "left of the analyser row";

    // Further right, the line goes away.
    p.x_command("xdotool mousemove " + std::to_string(g.x + 400) + " " + std::to_string(g.y + g.h - 100));
    EXPECT_TRUE(p.wait_for([&] { return lit_corner(screenshot(p, g)) == 0; }, ms(60000)));

    // A resize below 900 x 600 snaps back to at least that; a larger one stays.
    const int menu = top;
    p.x_command("xdotool windowsize " + id + " 950 " + std::to_string(650 + menu));
    EXPECT_TRUE(p.wait_for([&] { g = window_geometry(p, id); return g.w == 950; }, ms(60000))) << g.w;
    p.x_command("xdotool windowsize " + id + " 600 400");
    p.wait_for([] { return false; }, ms(1000));
    EXPECT_TRUE(p.wait_for([&] { g = window_geometry(p, id); return g.w >= 900 && g.h >= 600 + menu; }, ms(60000)))
        << g.w << "x" << g.h;

    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}
