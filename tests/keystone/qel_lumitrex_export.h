// A Lumitrex export folder written by the tests: per projector i a warp map
// "warpmap_i.png", a blend map "blending_i.png" and a black-level map
// "blackLevelAdjust_i.bmp", each filled by a function of the pixel.
#pragma once
#include <FreeImage.h>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

// (x, y from the top) -> R, G, B, A.
using qel_tile_pixels = std::function<std::array<uint8_t, 4>(int x, int y)>;

inline bool qel_write_tile(const std::string& file, int w, int h, const qel_tile_pixels& pixel, bool bmp = false)
{
    FIBITMAP* b = FreeImage_Allocate(w, h, bmp ? 24 : 32);
    if (!b)
        return false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto p = pixel(x, y);
            RGBQUAD q{p[2], p[1], p[0], p[3]};
            FreeImage_SetPixelColor(b, static_cast<unsigned>(x), static_cast<unsigned>(h - 1 - y), &q);
        }
    const bool ok = FreeImage_Save(bmp ? FIF_BMP : FIF_PNG, b, file.c_str(), 0) != 0;
    FreeImage_Unload(b);
    return ok;
}

// One projector's three maps of one colour each: warp (i, 0, 0, 255),
// blend (0, i, 0, 255), black level (0, 0, i, 255) for projector index i,
// so every pasted tile tells where it came from.
inline bool qel_write_flat_projector(const std::string& folder, int i, int w, int h)
{
    const auto v = static_cast<uint8_t>(10 + i);
    const std::string n = std::to_string(i);
    return qel_write_tile(folder + "/warpmap_" + n + ".png", w, h, [v](int, int) { return std::array<uint8_t, 4>{v, 0, 0, 255}; }) &&
           qel_write_tile(folder + "/blending_" + n + ".png", w, h, [v](int, int) { return std::array<uint8_t, 4>{0, v, 0, 255}; }) &&
           qel_write_tile(folder + "/blackLevelAdjust_" + n + ".bmp", w, h,
                          [v](int, int) { return std::array<uint8_t, 4>{0, 0, v, 255}; }, true);
}

// The colour at (x, y from the top) of a FreeImage picture.
inline std::array<int, 4> qel_pixel_at(FIBITMAP* b, int x, int y)
{
    RGBQUAD q{};
    FreeImage_GetPixelColor(b, static_cast<unsigned>(x), FreeImage_GetHeight(b) - 1 - static_cast<unsigned>(y), &q);
    return {q.rgbRed, q.rgbGreen, q.rgbBlue, q.rgbReserved};
}
