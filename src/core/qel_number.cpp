/*
 * Checks a number against its target range before the cast, so that the cast itself can't
 * overflow.
 */
#include "core/qel_number.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>

std::optional<int> qel_clamped_int(double v, int lo, int hi)
{
    if (!std::isfinite(v) || lo > hi)
        return std::nullopt;
    // Clamped while still a double: 3e10 becomes INT_MAX under the default bounds.
    return static_cast<int>(std::clamp(std::trunc(v), static_cast<double>(lo), static_cast<double>(hi)));
}

std::optional<int> qel_int_within(double v, int lo, int hi)
{
    if (!std::isfinite(v))
        return std::nullopt;
    // Truncated before the comparison, so with hi = 10 a 10.7 passes as 10 and 11.0 is refused.
    const double t = std::trunc(v);
    if (t < static_cast<double>(lo) || t > static_cast<double>(hi))
        return std::nullopt;
    return static_cast<int>(t);
}

std::optional<float> qel_finite_float(double v)
{
    if (!std::isfinite(v))
        return std::nullopt;
    return static_cast<float>(std::clamp(v, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

std::optional<int> qel_parse_int(const char* text, int lo, int hi)
{
    if (!text)
        return std::nullopt;
    // strtoll sets errno on overflow but never clears it, so an old ERANGE would reject a good
    // number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || errno == ERANGE)
        return std::nullopt;
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')
        ++end;
    if (*end != '\0' || v < lo || v > hi)
        return std::nullopt;
    return static_cast<int>(v);
}
