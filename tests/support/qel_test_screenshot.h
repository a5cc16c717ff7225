// A part of the test display, read with xwd and ImageMagick's convert as the
// user would see it. Empty when the tools failed.
#pragma once
#include "support/qel_test_program.h"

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
