// A part of the test display, read with xwd and ImageMagick's convert as the
// user would see it. Empty when the tools failed.
#pragma once
#include "support/qel_test_program.h"

#include <array>
#include <cstdlib>
#include <sstream>
#include <string>

struct rgb_shot {
    int w = 0, h = 0;
    std::string pixels;
    int channel(int x, int y, int c) const
    {
        return static_cast<unsigned char>(pixels[(static_cast<size_t>(y) * w + x) * 3 + c]);
    }
};

inline rgb_shot screenshot(qel_test_program& p, int x, int y, int w, int h)
{
    std::ostringstream cmd;
    cmd << "xwd -root -silent | convert xwd:- -crop " << w << "x" << h << "+" << x << "+" << y
        << " +repage -depth 8 rgb:- 2>/dev/null";
    rgb_shot s;
    s.pixels = p.x_command(cmd.str());
    if (s.pixels.size() != static_cast<size_t>(w) * h * 3)
        return {};
    s.w = w;
    s.h = h;
    return s;
}

// Whether the centre of the window titled `title` shows the colour, each
// channel within `tolerance`; *seen gets what it showed ("r g b", or "no
// window") for a failure message.
inline bool window_centre_is(qel_test_program& p, const std::string& title, const std::array<int, 3>& rgb,
                             int tolerance, std::string* seen)
{
    *seen = "no window";
    qel_test_program::geometry g;
    if (!p.window_geometry(title, g) || g.width <= 0 || g.height <= 0)
        return false;
    const rgb_shot s = screenshot(p, g.x + g.width / 2, g.y + g.height / 2, 1, 1);
    if (s.w == 0)
        return false;
    *seen = std::to_string(s.channel(0, 0, 0)) + " " + std::to_string(s.channel(0, 0, 1)) + " " +
            std::to_string(s.channel(0, 0, 2));
    for (int c = 0; c < 3; ++c)
        if (std::abs(s.channel(0, 0, c) - rgb[static_cast<size_t>(c)]) > tolerance)
            return false;
    return true;
}
