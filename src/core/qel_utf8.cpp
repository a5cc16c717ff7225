/*
 * Steps through UTF-8 text one character at a time. Length, substring and Latin-1 conversion all
 * advance with qel_utf8_next, so they agree on where characters begin. It takes one byte when the
 * strict decoder refuses, so each step moves forward and the loops end.
 */
#include "core/qel_utf8.h"

namespace {
// The font "6x10" holds glyphs for the codes 0 to 254.
constexpr unsigned last_font_code = 254;
}

size_t qel_utf8_sequence(const unsigned char* p, size_t left, uint32_t* cp)
{
    const unsigned char c = p[0];
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    size_t n = 0;
    uint32_t value = 0;
    // C0 and C1 are left out because they could only begin overlong forms, so two-byte values need
    // no range check below.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        value = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        value = c & 0x07;
    } else {
        return 0;
    }
    if (left < n)
        return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        // Each further byte adds six bits: E2 82 AC gives 0x2, 0x82, then 0x20AC.
        value = (value << 6) | (p[i] & 0x3F);
    }
    if (n == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF)))
        return 0;
    if (n == 4 && (value < 0x10000 || value > 0x10FFFF))
        return 0;
    *cp = value;
    return n;
}

unsigned qel_utf8_next(const std::string& text, size_t& pos)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    uint32_t cp = 0;
    const size_t n = qel_utf8_sequence(p, text.size() - pos, &cp);
    if (n == 0) {
        // A stray byte or a sequence cut off by the end: one Latin-1 byte.
        ++pos;
        return p[0];
    }
    pos += n;
    return cp;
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
    // Counts characters taken instead of computing first + count, which would overflow with the
    // default npos.
    for (size_t taken = 0; taken < count && pos < text.size(); ++taken)
        qel_utf8_next(text, pos);
    return text.substr(begin, pos - begin);
}

std::string qel_utf8_to_latin1(const std::string& text)
{
    std::string out;
    // Enough for the whole result, as each character uses at least one input byte and yields one
    // output byte.
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const unsigned c = qel_utf8_next(text, pos);
        out.push_back(c <= last_font_code ? static_cast<char>(c) : '?');
    }
    return out;
}
