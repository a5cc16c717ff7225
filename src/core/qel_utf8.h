// UTF-8 text: the one decoder of sequences, and the text as the interface
// shows it: counted and cut by characters, and turned into the one-byte
// Latin-1 codes of the bitmap font. Texts reach the interface as UTF-8 (file
// names, labels, translations); a byte that does not start a valid sequence
// counts as one character, read as Latin-1, so older Latin-1 texts still
// show. Pure functions, any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Length of the valid UTF-8 sequence at `p` (at most `left` bytes, at least
// one) with its code point in `cp`, or 0 when the bytes there are not one
// (overlong forms, surrogates and values above U+10FFFF included).
size_t qel_utf8_sequence(const unsigned char* p, size_t left, uint32_t* cp);

// The characters of the text.
size_t qel_utf8_length(const std::string& text);
// Up to count characters from character first on; empty past the end.
std::string qel_utf8_substr(const std::string& text, size_t first, size_t count = std::string::npos);
// One byte per character in the font's code (Latin-1, codes up to 254); a
// character the font lacks becomes '?'.
std::string qel_utf8_to_latin1(const std::string& text);

// The next character of text at byte pos: its code point, and pos moved past
// it. pos must be below text.size().
unsigned qel_utf8_next(const std::string& text, size_t& pos);
