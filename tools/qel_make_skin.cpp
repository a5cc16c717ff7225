// Paints the interface atlas "skin/default.bmp" at build time: a square
// 24-bit BMP with every rectangle the controls draw from it (see
// src/widgets/qel_skin_atlas.h). Usage: qel_make_skin <output.bmp>
#include "widgets/qel_skin_atlas.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {
struct rgb {
    uint8_t r, g, b;
};

class canvas {
public:
    explicit canvas(unsigned size) : size_(size), pixels_(size * size, rgb{24, 24, 24}) {}
    // y from the bottom, as the atlas is drawn.
    void set(unsigned x, unsigned y, rgb c)
    {
        if (x < size_ && y < size_)
            pixels_[y * size_ + x] = c;
    }
    // A vertical gradient from bottom to top colour inside the rectangle
    // (x2 and y2 excluded), with a one-pixel darker frame.
    void fill(const qel_atlas_rect& r, rgb bottom, rgb top)
    {
        const unsigned h = r.y2 > r.y1 ? r.y2 - r.y1 : 1;
        for (unsigned y = r.y1; y < r.y2; ++y) {
            const float t = static_cast<float>(y - r.y1) / static_cast<float>(h);
            const rgb c{mix(bottom.r, top.r, t), mix(bottom.g, top.g, t), mix(bottom.b, top.b, t)};
            for (unsigned x = r.x1; x < r.x2; ++x) {
                const bool edge = x == r.x1 || x + 1 == r.x2 || y == r.y1 || y + 1 == r.y2;
                set(x, y, edge ? rgb{static_cast<uint8_t>(c.r / 2), static_cast<uint8_t>(c.g / 2),
                                     static_cast<uint8_t>(c.b / 2)}
                               : c);
            }
        }
    }
    bool write_bmp(const char* path) const
    {
        const uint32_t row = size_ * 3;  // a multiple of 4 for the sizes used
        const uint32_t data = row * size_;
        uint8_t header[54] = {'B', 'M'};
        put32(header + 2, 54 + data);
        put32(header + 10, 54);
        put32(header + 14, 40);
        put32(header + 18, size_);
        put32(header + 22, size_);  // positive: rows bottom-up
        header[26] = 1;
        header[28] = 24;
        put32(header + 34, data);
        put32(header + 38, 2835);
        put32(header + 42, 2835);
        FILE* f = std::fopen(path, "wb");
        if (!f)
            return false;
        bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
        std::vector<uint8_t> line(row);
        for (unsigned y = 0; ok && y < size_; ++y) {
            for (unsigned x = 0; x < size_; ++x) {
                const rgb& c = pixels_[y * size_ + x];
                line[x * 3] = c.b;
                line[x * 3 + 1] = c.g;
                line[x * 3 + 2] = c.r;
            }
            ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
        }
        return std::fclose(f) == 0 && ok;
    }

private:
    static uint8_t mix(uint8_t a, uint8_t b, float t)
    {
        return static_cast<uint8_t>(static_cast<float>(a) + (static_cast<float>(b) - static_cast<float>(a)) * t);
    }
    static void put32(uint8_t* p, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    unsigned size_;
    std::vector<rgb> pixels_;
};
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.bmp>\n", argv[0]);
        return 2;
    }
    canvas atlas(qel_atlas_size);
    // The zoom/pan mark: a light orange marker.
    atlas.fill(qel_atlas_zoompan_mark, {200, 110, 0}, {255, 200, 80});
    // The position bar at rest: grey; while playing: orange.
    atlas.fill(qel_atlas_bar_437, {70, 70, 70}, {150, 150, 150});
    atlas.fill(qel_atlas_bar_452, {180, 90, 0}, {255, 170, 40});
    if (!atlas.write_bmp(argv[1])) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
