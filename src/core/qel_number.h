// Numbers that arrive from outside (OSC, show files, patch blobs, route
// expressions) on their way to an int or a float: converting a double that
// does not fit is undefined, so every such number passes here first.
// Any thread.
#pragma once
#include <climits>
#include <optional>

// v as an int, truncated towards zero like a cast and clamped into
// [lo, hi]; nothing for NaN and the infinities.
std::optional<int> qel_clamped_int(double v, int lo = INT_MIN, int hi = INT_MAX);
// v as an int, truncated towards zero, when it lies within [lo, hi];
// nothing otherwise (for an id or a slot, where a clamped value would name
// a different one).
std::optional<int> qel_int_within(double v, int lo = INT_MIN, int hi = INT_MAX);
// v as a float, clamped into the finite float range; nothing for NaN and
// the infinities.
std::optional<float> qel_finite_float(double v);
// A whole decimal number of the text ("-12", " 7"), nothing for anything
// else and for one beyond [lo, hi] (no wrapping, no clamping: a stored
// slot or id out of range is not taken as a different one).
std::optional<int> qel_parse_int(const char* text, int lo = INT_MIN, int hi = INT_MAX);
