/*
 * Walks UTF-8 text one character at a time, keeping a byte position that the decoder moves
 * forward. Length, substring and Latin-1 conversion all step through that decoder, so they agree
 * on what counts as one character. Malformed input is never refused: an offending byte counts as
 * one character with its own value.
 */
#include "widgets/qel_utf8.h"

namespace {
// The font "6x10" holds glyphs for the codes 0 to 254.
constexpr unsigned last_font_code = 254;
}

// Needs pos < text.size(), which the callers' loops check first. Each path advances pos by at
// least one, so those loops end.
unsigned qel_utf8_next(const std::string& text, size_t& pos)
{
    const unsigned char lead = static_cast<unsigned char>(text[pos]);
    size_t extra = 0;
    unsigned value = lead;
    unsigned lowest = 0;  // below this the sequence is an overlong form
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        value = lead & 0x1Fu;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        value = lead & 0x0Fu;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        value = lead & 0x07u;
        lowest = 0x10000;
    }
    if (extra == 0 || pos + extra >= text.size()) {
        // ASCII, a stray byte, or a sequence cut off by the end: one byte.
        ++pos;
        return lead;
    }
    for (size_t i = 1; i <= extra; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[pos + i]);
        if ((c & 0xC0) != 0x80) {
            ++pos;
            return lead;
        }
        // Each continuation byte adds six low bits: C3 A9 starts as 3 and becomes 3 * 64 + 41 =
        // 233.
        value = (value << 6) | (c & 0x3Fu);
    }
    // Only the lead byte is consumed here, so the bytes after it are decoded afresh as strays.
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++pos;
        return lead;
    }
    pos += extra + 1;
    return value;
}

size_t qel_utf8_length(const std::string& text)
{
    size_t n = 0;
    for (size_t pos = 0; pos < text.size(); ++n)
        qel_utf8_next(text, pos);
    return n;
}

std::string qel_utf8_substr(const std::string& text, size_t first, size_t count)
{
    size_t pos = 0;
    for (size_t skipped = 0; skipped < first && pos < text.size(); ++skipped)
        qel_utf8_next(text, pos);
    const size_t begin = pos;
    for (size_t taken = 0; taken < count && pos < text.size(); ++taken)
        qel_utf8_next(text, pos);
    return text.substr(begin, pos - begin);
}

std::string qel_utf8_to_latin1(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const unsigned c = qel_utf8_next(text, pos);
        // Code 255 already becomes '?', since the font stops at 254.
        out.push_back(c <= last_font_code ? static_cast<char>(c) : '?');
    }
    return out;
}
