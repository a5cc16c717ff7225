// Paints the projector calibration grid that the keystone editor's element
// page offers as a source picture ("grid" in the folder "calibration"), so
// projectors can be aligned before there is a mix to look at:
//   <file>  (a PNG, 1024 x 768, opaque)
// Usage: qel_make_calibration <file>
//
// What an operator aligns by: a one-pixel white frame on the picture's very
// edge, grey lines every 32 pixels with white ones every 128, a centre cross,
// two circles about the centre (round only when the aspect is right), the
// two diagonals, and four coloured corner squares that tell a mirrored or
// turned projection at a glance: red top left, green top right, blue bottom
// left, yellow bottom right.
#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
struct rgb {
    uint8_t r, g, b;
};

constexpr int width = 1024;
constexpr int height = 768;
constexpr int fine_step = 32;
constexpr int coarse_step = 128;
constexpr int corner_size = 48;
constexpr int corner_inset = 16;

const rgb black{0, 0, 0};
const rgb grey{96, 96, 96};
const rgb white{255, 255, 255};
const rgb red{255, 0, 0};
const rgb green{0, 255, 0};
const rgb blue{0, 0, 255};
const rgb yellow{255, 255, 0};

// y counts from the top row here; the file is written bottom row first.
class picture {
public:
    picture() : pixels_(static_cast<size_t>(width) * height, black) {}
    void set(int x, int y, rgb c)
    {
        if (x >= 0 && y >= 0 && x < width && y < height)
            pixels_[static_cast<size_t>(y) * width + x] = c;
    }
    void fill(int x1, int y1, int x2, int y2, rgb c)
    {
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x)
                set(x, y, c);
    }
    // A line from (x1, y1) to (x2, y2), one pixel wide.
    void line(int x1, int y1, int x2, int y2, rgb c)
    {
        const int steps = std::max(std::abs(x2 - x1), std::abs(y2 - y1));
        for (int i = 0; i <= steps; ++i) {
            const double t = steps ? static_cast<double>(i) / steps : 0.0;
            set(static_cast<int>(std::lround(x1 + t * (x2 - x1))), static_cast<int>(std::lround(y1 + t * (y2 - y1))), c);
        }
    }
    void circle(double cx, double cy, double r, rgb c)
    {
        const int n = static_cast<int>(2.0 * 3.14159265358979 * r * 2.0);
        for (int i = 0; i < n; ++i) {
            const double a = 2.0 * 3.14159265358979 * i / n;
            set(static_cast<int>(std::lround(cx + r * std::cos(a))), static_cast<int>(std::lround(cy + r * std::sin(a))), c);
        }
    }
    bool save_png(const std::string& path) const
    {
        FIBITMAP* bitmap = FreeImage_Allocate(width, height, 24);
        if (!bitmap)
            return false;
        // FreeImage's scan line 0 is the bottom row.
        for (int row = 0; row < height; ++row) {
            BYTE* out = FreeImage_GetScanLine(bitmap, row);
            const int y = height - 1 - row;
            for (int x = 0; x < width; ++x) {
                const rgb& c = pixels_[static_cast<size_t>(y) * width + x];
                out[x * 3 + FI_RGBA_RED] = c.r;
                out[x * 3 + FI_RGBA_GREEN] = c.g;
                out[x * 3 + FI_RGBA_BLUE] = c.b;
            }
        }
        const bool ok = FreeImage_Save(FIF_PNG, bitmap, path.c_str(), PNG_DEFAULT);
        FreeImage_Unload(bitmap);
        return ok;
    }

private:
    std::vector<rgb> pixels_;
};

void paint(picture& p)
{
    // The grid: fine lines first, so the coarse ones lie over them.
    for (int step : {fine_step, coarse_step}) {
        const rgb c = step == coarse_step ? white : grey;
        for (int x = step; x < width; x += step)
            p.fill(x, 0, x + 1, height, c);
        for (int y = step; y < height; y += step)
            p.fill(0, y, width, y + 1, c);
    }
    p.line(0, 0, width - 1, height - 1, grey);
    p.line(width - 1, 0, 0, height - 1, grey);
    const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
    p.circle(cx, cy, height / 2.0 - 1.0, white);
    p.circle(cx, cy, height / 4.0, white);
    // The centre cross, three pixels wide, across the two middle pixels.
    p.fill(width / 2 - 2, 0, width / 2 + 1, height, white);
    p.fill(0, height / 2 - 2, width, height / 2 + 1, white);
    // The frame on the picture's very edge.
    p.fill(0, 0, width, 1, white);
    p.fill(0, height - 1, width, height, white);
    p.fill(0, 0, 1, height, white);
    p.fill(width - 1, 0, width, height, white);
    const int near = corner_inset, far_x = width - corner_inset - corner_size, far_y = height - corner_inset - corner_size;
    p.fill(near, near, near + corner_size, near + corner_size, red);
    p.fill(far_x, near, far_x + corner_size, near + corner_size, green);
    p.fill(near, far_y, near + corner_size, far_y + corner_size, blue);
    p.fill(far_x, far_y, far_x + corner_size, far_y + corner_size, yellow);
}
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <file>\n", argv[0]);
        return 2;
    }
    FreeImage_Initialise(FALSE);
    picture p;
    paint(p);
    const bool ok = p.save_png(argv[1]);
    FreeImage_DeInitialise();
    if (!ok)
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return ok ? 0 : 1;
}
