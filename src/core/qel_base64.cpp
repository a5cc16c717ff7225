/*
 * Turns bytes into Base64 text and back, three bytes against four characters of six bits. The
 * encoder's alphabet and the ranges in value_of must keep the same order, or the two directions no
 * longer match. Decoding gives up at the first fault without a partial result; an empty text gives
 * an empty string.
 */
#include "core/qel_base64.h"

namespace {
const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of c, or -1 when c is not in the alphabet.
int value_of(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}
}

std::string base64Encode(const unsigned char* bytes, size_t length)
{
    std::string out;
    out.reserve(length * 4 / 3 + length / 25 + 4);
    size_t i = 0;
    // The bytes 4D 61 6E form 0x4D616E, whose six-bit parts 19, 22, 5 and 46 give "TWFu".
    for (; i + 3 <= length; i += 3) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // The missing bytes count as zero bits: 4D alone gives "TQ==", and 4D 61 gives "TWE=".
    const size_t rest = length - i;
    if (rest == 1) {
        const unsigned v = bytes[i] << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::string> base64Decode(const std::string& text)
{
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    const size_t n = text.size();
    for (size_t i = 0; i < n; i += 4) {
        const size_t group = n - i < 4 ? n - i : 4;
        // One lone character carries only six bits: never a whole byte.
        if (group == 1)
            return std::nullopt;
        const int a = value_of(text[i]);
        const int b = value_of(text[i + 1]);
        // Padding has no value either, so "=" in the first two places of a group fails here.
        if (a < 0 || b < 0)
            return std::nullopt;
        out += static_cast<char>((a << 2) | (b >> 4));
        // A group of two is the last one, so this ends the loop. The low four bits of b are not
        // looked at: "TQ" and "TR" both give 4D.
        if (group < 3)
            continue;
        if (text[i + 2] == '=') {
            // "xx==" ends the data; the group must be the last one.
            if (group != 4 || text[i + 3] != '=' || i + 4 != n)
                return std::nullopt;
            break;
        }
        const int c = value_of(text[i + 2]);
        if (c < 0)
            return std::nullopt;
        out += static_cast<char>(((b & 15) << 4) | (c >> 2));
        if (group < 4)
            continue;
        if (text[i + 3] == '=') {
            // Text after the padding is refused, so "TWE=TWFu" yields nullopt.
            if (i + 4 != n)
                return std::nullopt;
            break;
        }
        const int d = value_of(text[i + 3]);
        if (d < 0)
            return std::nullopt;
        out += static_cast<char>(((c & 3) << 6) | d);
    }
    return out;
}
