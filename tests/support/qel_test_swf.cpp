/*
 * Builds a SWF movie in memory and writes it to disk. Tags are encoded as they are added and
 * gather in `tags` in call order. bytes then puts the header in front and, when `compressed` is
 * set, deflates all but the first eight bytes.
 */
#include "support/qel_test_swf.h"

#include <fstream>
#include <zlib.h>

namespace {

// The RECT: a 5-bit field width, then four signed fields of that width.
std::vector<uint8_t> rect(int32_t a, int32_t b, int32_t c, int32_t d)
{
    // The smallest width that holds all four as signed numbers, at most 31 because the width
    // itself gets five bits: 100 needs 8, as 7 bits end at 63.
    int n = 1;
    for (int32_t v : {a, b, c, d})
        while (n < 31 && (v >= (1 << (n - 1)) || v < -(1 << (n - 1))))
            ++n;
    std::vector<bool> bits;
    for (int i = 4; i >= 0; --i)
        bits.push_back((n >> i) & 1);
    for (int32_t v : {a, b, c, d})
        for (int i = n - 1; i >= 0; --i)
            bits.push_back((static_cast<uint32_t>(v) >> i) & 1);
    std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i])
            out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return out;
}

void put16(std::vector<uint8_t>& out, unsigned v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

qel_test_swf& qel_test_swf::tag(int code, const std::vector<uint8_t>& data, bool long_form)
{
    // Code 9 with 3 bytes gives 9 << 6 | 3 = 0x243, stored as 43 02. A length of 0x3F marks the
    // long form, so 63 bytes already need it.
    if (data.size() < 0x3F && !long_form) {
        put16(tags, static_cast<unsigned>(code << 6 | static_cast<int>(data.size())));
    } else {
        put16(tags, static_cast<unsigned>(code << 6 | 0x3F));
        put32(tags, static_cast<uint32_t>(data.size()));
    }
    tags.insert(tags.end(), data.begin(), data.end());
    return *this;
}

// Set frame_count before this call: the loop uses it now, bytes only when it writes the header.
qel_test_swf& qel_test_swf::frames_of(uint8_t r, uint8_t g, uint8_t b)
{
    background(r, g, b);
    for (int i = 0; i < frame_count; ++i)
        show_frame();
    return end();
}

std::vector<uint8_t> qel_test_swf::bytes() const
{
    std::vector<uint8_t> body = rect(x_min, x_max, y_min, y_max);
    put16(body, rate_8_8);
    put16(body, frame_count);
    body.insert(body.end(), tags.begin(), tags.end());

    std::vector<uint8_t> out = {static_cast<uint8_t>(compressed ? 'C' : 'F'), 'W', 'S',
                                static_cast<uint8_t>(version)};
    // The length counts the eight leading bytes and the body before compression, in both forms.
    put32(out, static_cast<uint32_t>(body.size() + 8));
    if (!compressed) {
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }
    // An upper bound at first; compress2 replaces it with the real size, which limits the copy
    // below.
    uLongf packed_size = compressBound(static_cast<uLong>(body.size()));
    std::vector<uint8_t> packed(packed_size);
    compress2(packed.data(), &packed_size, body.data(), static_cast<uLong>(body.size()), 9);
    out.insert(out.end(), packed.begin(), packed.begin() + static_cast<long>(packed_size));
    return out;
}

void qel_write_bytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes)
{
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void qel_test_swf::write(const std::filesystem::path& file) const
{
    qel_write_bytes(file, bytes());
}
