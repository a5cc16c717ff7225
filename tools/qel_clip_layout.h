// The default clip "footage/WalkingMan_Outline_Loop_.avi": its size and
// timing, and where its frame number stands, for the tool that draws it and
// the tests that read the number back.
//
// The number is three seven-segment digits, light on a black box in the top
// right corner. Segments a to g in the usual order: a top, b upper right,
// c lower right, d bottom, e lower left, f upper left, g middle.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qel_clip_layout {
constexpr int width = 640;
constexpr int height = 360;
constexpr int fps = 25;
constexpr int frames = 100;

constexpr int digits = 3;
constexpr int digit_w = 24;
constexpr int digit_h = 44;
constexpr int stroke = 6;
constexpr int digit_gap = 10;
constexpr int box_margin = 8;
constexpr int box_w = digits * digit_w + (digits - 1) * digit_gap + 2 * box_margin;
constexpr int box_h = digit_h + 2 * box_margin;
constexpr int box_x = width - box_w - 12;
constexpr int box_y = 12;

// Bit s set: segment s (a = bit 0) lit.
constexpr uint8_t segments_of_digit[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};

struct rect {
    int x, y, w, h;
};

// Segment s of digit position i (0 = leftmost), in picture pixels (y down).
constexpr rect segment_rect(int i, int s)
{
    const int x = box_x + box_margin + i * (digit_w + digit_gap);
    const int y = box_y + box_margin;
    const int mid = y + (digit_h - stroke) / 2;
    const int upper_h = mid - (y + stroke);
    const int lower_h = y + digit_h - stroke - (mid + stroke);
    switch (s) {
    case 0: return {x + stroke, y, digit_w - 2 * stroke, stroke};
    case 1: return {x + digit_w - stroke, y + stroke, stroke, upper_h};
    case 2: return {x + digit_w - stroke, mid + stroke, stroke, lower_h};
    case 3: return {x + stroke, y + digit_h - stroke, digit_w - 2 * stroke, stroke};
    case 4: return {x, mid + stroke, stroke, lower_h};
    case 5: return {x, y + stroke, stroke, upper_h};
    default: return {x + stroke, mid, digit_w - 2 * stroke, stroke};
    }
}

// Reads the number from a picture given as a function of (x, y) to a
// brightness 0..255: each segment's centre is lit above the middle grey.
// -1 when a digit shows no known pattern.
template <class Brightness>
int read_number(Brightness brightness)
{
    int number = 0;
    for (int i = 0; i < digits; ++i) {
        uint8_t lit = 0;
        for (int s = 0; s < 7; ++s) {
            const rect r = segment_rect(i, s);
            if (brightness(r.x + r.w / 2, r.y + r.h / 2) > 128)
                lit = static_cast<uint8_t>(lit | 1u << s);
        }
        int digit = -1;
        for (int d = 0; d < 10; ++d)
            if (segments_of_digit[d] == lit)
                digit = d;
        if (digit < 0)
            return -1;
        number = number * 10 + digit;
    }
    return number;
}
}  // namespace qel_clip_layout
