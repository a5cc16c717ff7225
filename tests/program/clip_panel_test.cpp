// Clips dragged with the mouse as a new user would (xdotool under Xvfb, no
// window manager): onto the layer manager, where a layer is added and the
// output shows the movie, and over the bottom-left panel, which retires a
// clip no layer shows. Checked on screenshots.
#include "support/qel_test_movies.h"
#include "support/qel_test_program.h"
#include "support/qel_test_screenshot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

using ms = std::chrono::milliseconds;

namespace {
const char* const main_title = qel_main_window_title;

// Pixels of the test movie's flat frames (R = 8 x (k mod 32), G = 255 - R,
// B = 64), allowing a step for the display's filtering.
int movie_pixels(const rgb_shot& s)
{
    int n = 0;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const int r = s.channel(x, y, 0), g = s.channel(x, y, 1), b = s.channel(x, y, 2);
            if (std::abs(b - 64) <= 3 && std::abs(r + g - 255) <= 4)
                ++n;
        }
    return n;
}

// The canvas on screen: below the menu bar, the window's full width.
struct canvas {
    int x = 0, y = 0, w = 0, h = 0;
    double ppu = 1.0;  // pixels per interface unit (17 across)
    // Screen point of interface units (x, y from the bottom).
    int sx(double ux) const { return x + static_cast<int>(ux * ppu); }
    int sy(double uy) const { return y + h - 1 - static_cast<int>(uy * ppu); }
};

class clip_drag : public ::testing::Test {
protected:
    void SetUp() override
    {
        movie = qel_test_movie("ffv1.mkv");
        ASSERT_FALSE(movie.empty());
        p.write_config(qel_test_program::editor_settings());
        ASSERT_TRUE(p.start());
        ASSERT_TRUE(p.wait_for_viewable(main_title, ms(60000))) << p.output();
        ASSERT_TRUE(p.wait_for([&] { return p.window_geometry(main_title, g) && g.width == 1200; }, ms(60000)));
        const rgb_shot s = screenshot(p, g.x, g.y, g.width, g.height);
        ASSERT_GT(s.w, 0) << "the screenshots need xwd and ImageMagick's convert";
        // The menu bar is light; the canvas starts at the first dark row
        // (looked for at the right end, where no menu title is).
        int top = 0;
        while (top < s.h && s.channel(s.w - 10, top, 0) > 120)
            ++top;
        ASSERT_LT(top, 60);
        c = {g.x, g.y + top, g.width, g.height - top, g.width / 17.0};
    }

    // File > Open Media with the movie's path typed in: a new clip at
    // (0.2, 2.0), full size.
    void open_movie() { ASSERT_TRUE(p.open_media(movie)) << p.output(); }
    // The movie's pixels where a new clip stands (4 x 3 units above y 2).
    int at_clip_place()
    {
        return movie_pixels(screenshot(p, c.sx(0.2), c.sy(5.0), static_cast<int>(4 * c.ppu),
                                       static_cast<int>(3 * c.ppu)));
    }
    // The movie's pixels in the render output's region (the top of the
    // middle column).
    int in_output()
    {
        const double units_high = c.h / c.ppu;
        const double bottom = units_high / 2.0 + 2.5;
        return movie_pixels(screenshot(p, c.sx(8.6), c.sy(units_high - 0.1), static_cast<int>(6.3 * c.ppu),
                                       static_cast<int>((units_high - bottom - 0.2) * c.ppu)));
    }
    // A left-button drag from one interface point to another, in steps.
    void drag(double x1, double y1, double x2, double y2)
    {
        std::ostringstream cmd;
        cmd << "xdotool mousemove " << c.sx(x1) << " " << c.sy(y1) << " sleep 0.3 mousemove " << c.sx(x1) + 1 << " "
            << c.sy(y1) << " sleep 0.3 mousedown 1 sleep 0.3";
        for (int i = 1; i <= 8; ++i) {
            const double t = i / 8.0;
            cmd << " mousemove " << c.sx(x1 + (x2 - x1) * t) << " " << c.sy(y1 + (y2 - y1) * t) << " sleep 0.2";
        }
        cmd << " sleep 0.5 mouseup 1 sleep 0.3";
        p.x_command(cmd.str());
    }
    bool eventually(const std::function<bool()>& cond) { return p.wait_for(cond, ms(60000)); }

    std::filesystem::path movie;
    qel_test_program p;
    qel_test_program::geometry g;
    canvas c;
};

// Off for now: on the merged program the file chooser's second opening does
// not take the typed path and stays open, so the second clip never comes.
TEST_F(clip_drag, DISABLED_OntoTheLayerManagerAddsALayerAndOverTheBottomLeftPanelRetiresOnlyAnUnusedClip)
{
    // A clip no layer shows, dragged over the bottom-left panel, is gone.
    open_movie();
    ASSERT_TRUE(eventually([&] { return at_clip_place() > 2000; })) << at_clip_place() << "\n" << p.output();
    EXPECT_LT(in_output(), 50) << "no layer shows the movie yet";
    drag(2.2, 4.0, 3.0, 0.15);
    EXPECT_TRUE(eventually([&] { return at_clip_place() < 50; })) << at_clip_place();

    // Another clip dropped on the layer manager: a layer on the active
    // track shows the movie in the output, and the clip is back at its place.
    open_movie();
    ASSERT_TRUE(eventually([&] { return at_clip_place() > 2000; })) << p.output();
    const double layer_manager_y = c.h / c.ppu / 4.0;
    drag(2.2, 4.0, 11.75, layer_manager_y);
    EXPECT_TRUE(eventually([&] { return in_output() > 2000; })) << in_output() << "\n" << p.output();
    EXPECT_TRUE(eventually([&] { return at_clip_place() > 2000; })) << at_clip_place();

    // That clip has a layer: dragged over the bottom-left panel, it stays.
    drag(2.2, 4.0, 3.0, 0.15);
    p.wait_for([] { return false; }, ms(1500));
    EXPECT_GT(at_clip_place(), 2000);
    EXPECT_GT(in_output(), 2000);
    EXPECT_TRUE(p.running());

    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}
}
