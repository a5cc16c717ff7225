// Whole numbers in the attributes of DMX patch and fixture files, which come
// from other people's tools: read as a leading decimal number the way the
// files have always been read ("12px" is 12, "x" and an absent attribute are
// 0), but in 64 bits and saturating, so a huge value stays huge instead of
// wrapping into a small or negative one before our own range checks see it.
// Any thread.
#pragma once
#include <cstdint>
#include <string>

class TiXmlElement;

// The leading decimal number of `text` (blanks skipped, optional sign),
// saturated to the 64-bit range; 0 when the text does not begin with one.
int64_t qel_leading_int64(const char* text);
// The attribute through qel_leading_int64; 0 when absent. `present`, when
// given, tells whether the attribute exists.
int64_t qel_int64_attribute(const TiXmlElement* e, const char* name, bool* present = nullptr);
// The same clamped into the int range.
int qel_int_attribute(const TiXmlElement* e, const char* name);
// The attribute's text, empty when absent.
std::string qel_text_attribute(const TiXmlElement* e, const char* name);
