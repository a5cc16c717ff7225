// SWF files written by tests: the header, then the tags the test gives
// (SetBackgroundColor, ShowFrame, End and any other by code), plain ("FWS")
// or zlib-compressed after the first 8 bytes ("CWS").
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct qel_test_swf {
    int version = 10;
    // Frame RECT in twips.
    int32_t x_min = 0, x_max = 550 * 20, y_min = 0, y_max = 400 * 20;
    uint16_t rate_8_8 = 12 << 8;
    uint16_t frame_count = 1;
    bool compressed = false;
    std::vector<uint8_t> tags;

    qel_test_swf& tag(int code, const std::vector<uint8_t>& data, bool long_form = false);
    qel_test_swf& background(uint8_t r, uint8_t g, uint8_t b) { return tag(9, {r, g, b}); }
    qel_test_swf& show_frame() { return tag(1, {}); }
    qel_test_swf& end() { return tag(0, {}); }
    // `frame_count` ShowFrame tags after one background colour, then End.
    qel_test_swf& frames_of(uint8_t r, uint8_t g, uint8_t b);

    // The whole file as it goes to disk.
    std::vector<uint8_t> bytes() const;
    void write(const std::filesystem::path& file) const;
};

void qel_write_bytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes);
