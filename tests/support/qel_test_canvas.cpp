#include "support/qel_test_canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

bool qel_test_canvas::find(qel_test_program& p, qel_test_canvas& out, const std::string& title)
{
    qel_test_program::geometry g;
    const int width = 1200;  // the editor settings' window width
    if (!p.wait_for([&] { return p.window_geometry(title, g) && g.width == width; },
                    std::chrono::milliseconds(60000))) {
        ADD_FAILURE() << "the main window never stood " << width << " pixels wide";
        return false;
    }
    // The menu bar is light; the canvas starts at the first dark row (looked
    // for at the right end, where no menu title is). A window just mapped
    // may not have painted its menu bar yet: all dark, which would put the
    // canvas top at the window's top and every point off by the bar's height.
    int top = 0;
    bool tools = true;
    const bool found = p.wait_for(
        [&] {
            const rgb_shot s = screenshot(p, g.x, g.y, g.width, g.height);
            if (s.w == 0) {
                tools = false;
                return true;
            }
            top = 0;
            while (top < s.h && s.channel(s.w - 10, top, 0) > 120)
                ++top;
            return top > 0 && top < 60;
        },
        std::chrono::milliseconds(20000));
    if (!tools) {
        ADD_FAILURE() << "the screenshots need xwd and ImageMagick's convert";
        return false;
    }
    if (!found) {
        ADD_FAILURE() << "no canvas below the menu bar";
        return false;
    }
    out = {g.x, g.y + top, g.width, g.height - top, g.width / 17.0};
    return true;
}

void qel_test_canvas::click(qel_test_program& p, double ux, double uy) const
{
    std::ostringstream cmd;
    cmd << "xdotool mousemove " << sx(ux) << " " << sy(uy) << " sleep 0.3 click 1 sleep 0.3";
    p.x_command(cmd.str());
}

void qel_test_canvas::drag(qel_test_program& p, double x1, double y1, double x2, double y2, int steps,
                           const std::string& keys) const
{
    // The nudge before the press gives the canvas a motion event at the
    // start point, as a hand would.
    std::ostringstream cmd;
    cmd << "timeout 30 xdotool mousemove " << sx(x1) << " " << sy(y1) << " sleep 0.3 mousemove " << sx(x1) + 1 << " "
        << sy(y1) << " sleep 0.3";
    if (!keys.empty())
        cmd << " keydown " << keys << " sleep 0.3";
    cmd << " mousedown 1 sleep 0.3";
    for (int i = 1; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        cmd << " mousemove " << sx(x1 + (x2 - x1) * t) << " " << sy(y1 + (y2 - y1) * t) << " sleep 0.2";
    }
    cmd << " sleep 0.5 mouseup 1 sleep 0.3";
    if (!keys.empty())
        cmd << " keyup " << keys << " sleep 0.3";
    p.x_command(cmd.str());
}

rgb_shot qel_test_canvas::shot(qel_test_program& p, double x1, double y1, double x2, double y2) const
{
    return screenshot(p, sx(x1), sy(y2), sx(x2) - sx(x1), sy(y1) - sy(y2));
}

int qel_test_movie_pixels(const rgb_shot& s, double brightness)
{
    const double blue = 64 * brightness, red_green = 255 * brightness;
    int n = 0;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const int r = s.channel(x, y, 0), g = s.channel(x, y, 1), b = s.channel(x, y, 2);
            if (std::abs(b - blue) <= 3 && std::abs(r + g - red_green) <= 4)
                ++n;
        }
    return n;
}
