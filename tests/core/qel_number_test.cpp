// Numbers from outside on their way to an int or a float: every double,
// however large or whatever it is, comes out inside the type or not at all.
#include "core/qel_number.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <optional>

namespace {
const double inf = std::numeric_limits<double>::infinity();
const double not_a_number = std::numeric_limits<double>::quiet_NaN();
}

TEST(OutsideNumbers, DoublesBecomeIntsOnlyInsideTheirRange)
{
    // The fraction is dropped towards zero before the range is judged, so 10.5 counts as 10 and
    // passes both functions, while 11.0 is pulled to 10 by the clamping one and refused by the
    // other. Infinities and NaN give nothing even when clamping, although 1e300 still becomes 10.
    const struct {
        double v;
        std::optional<int> clamped;  // into [-10, 10]
        std::optional<int> within;   // [-10, 10] or nothing
    } cases[] = {
        {3.9, 3, 3},
        {-3.9, -3, -3},
        {10.5, 10, 10},
        {11.0, 10, std::nullopt},
        {-11.0, -10, std::nullopt},
        {3e9, 10, std::nullopt},
        {1e300, 10, std::nullopt},
        {-1e300, -10, std::nullopt},
        {inf, std::nullopt, std::nullopt},
        {-inf, std::nullopt, std::nullopt},
        {not_a_number, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qel_clamped_int(c.v, -10, 10), c.clamped) << c.v;
        EXPECT_EQ(qel_int_within(c.v, -10, 10), c.within) << c.v;
    }
    // Without bounds both functions use the whole range of int.
    EXPECT_EQ(qel_clamped_int(1e93), INT_MAX);
    EXPECT_EQ(qel_clamped_int(-1e93), INT_MIN);
    EXPECT_EQ(qel_int_within(2147483647.0), INT_MAX);
    EXPECT_EQ(qel_int_within(-2147483648.0), INT_MIN);
    // A double holds 2147483648 exactly, so this is precisely one past INT_MAX and no rounding
    // blurs the edge.
    EXPECT_EQ(qel_int_within(2147483648.0), std::nullopt);
}

TEST(OutsideNumbers, DoublesBecomeFiniteFloatsOrNothing)
{
    EXPECT_EQ(qel_finite_float(0.25), 0.25f);
    // A finite double too large for a float stops at FLT_MAX; only infinities and NaN are refused.
    EXPECT_EQ(qel_finite_float(1e300), FLT_MAX);
    EXPECT_EQ(qel_finite_float(-1e300), -FLT_MAX);
    EXPECT_EQ(qel_finite_float(inf), std::nullopt);
    EXPECT_EQ(qel_finite_float(not_a_number), std::nullopt);
}

TEST(OutsideNumbers, IntTextsAreWholeDecimalNumbersInsideTheRange)
{
    // Spaces around the number and a plus sign are accepted, but the whole text must be used up.
    // Out of range means nothing rather than the nearest bound: "9" does not become 8.
    const struct {
        const char* text;
        std::optional<int> value;  // within [-8, 8]
    } cases[] = {
        {"7", 7},          {"-8", -8},       {" 3 ", 3},          {"+2", 2},
        {"9", std::nullopt}, {"1e93", std::nullopt}, {"2.5", std::nullopt}, {"", std::nullopt},
        {"x", std::nullopt}, {"99999999999999999999999", std::nullopt}, {"3x", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qel_parse_int(c.text, -8, 8), c.value) << '"' << c.text << '"';
    EXPECT_EQ(qel_parse_int(nullptr), std::nullopt);
    EXPECT_EQ(qel_parse_int("-2147483648"), INT_MIN);
    EXPECT_EQ(qel_parse_int("2147483648"), std::nullopt);
}
