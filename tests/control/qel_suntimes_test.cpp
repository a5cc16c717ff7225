// The sun model: rise and set at a mid-latitude place in summer and winter,
// polar day and night, and the angle normalisation it rests on.
#include "control/qel_suntimes.h"

#include <gtest/gtest.h>

namespace {
constexpr double timer_altitude = -35.0 / 60.0;
}

TEST(SunTimes, RiseAndSetInHoursUt)
{
    struct sun_case {
        const char* what;
        double latitude;
        int month;
        int code;
        double rise, set;
    };
    // 2011, longitude 13.5 east, the sun's upper edge.
    const sun_case cases[] = {
        {"Berlin, midsummer", 52.5, 6, sun_crosses, 2.71, 19.55},
        {"Berlin, midwinter", 52.5, 12, sun_crosses, 7.24, 14.89},
        {"polar night: rise and set are the transit", 80.0, 12, sun_stays_below, 11.07, 11.07},
    };
    for (const sun_case& c : cases) {
        SCOPED_TRACE(c.what);
        double rise = -1, set = -1;
        EXPECT_EQ(sunRiseSet(2011, c.month, 21, 13.5, c.latitude, timer_altitude, 1, rise, set), c.code);
        EXPECT_NEAR(rise, c.rise, 0.01);
        EXPECT_NEAR(set, c.set, 0.01);
    }
}

TEST(SunTimes, PolarDaySpansTheTransitTwelveHoursEachWay)
{
    double rise = 0, set = 0, winter_rise = 0, winter_set = 0;
    EXPECT_EQ(sunRiseSet(2011, 6, 21, 13.5, 80.0, timer_altitude, 1, rise, set), sun_stays_above);
    EXPECT_NEAR(set - rise, 24.0, 1e-9);
    // The transit is a little after noon at 13.5 east, as in winter.
    sunRiseSet(2011, 12, 21, 13.5, 80.0, timer_altitude, 1, winter_rise, winter_set);
    EXPECT_NEAR((rise + set) / 2, winter_rise, 0.15);
}

TEST(SunTimes, DayLengthAgreesWithRiseAndSet)
{
    double rise = 0, set = 0;
    sunRiseSet(2011, 6, 21, 13.5, 52.5, timer_altitude, 1, rise, set);
    EXPECT_NEAR(dayLength(2011, 6, 21, 13.5, 52.5, timer_altitude, 1), set - rise, 0.02);
    EXPECT_EQ(dayLength(2011, 6, 21, 13.5, 80.0, timer_altitude, 1), 24.0);
    EXPECT_EQ(dayLength(2011, 12, 21, 13.5, 80.0, timer_altitude, 1), 0.0);
    // The upper edge shows before the centre does.
    EXPECT_GT(dayLength(2011, 3, 1, 13.5, 52.5, timer_altitude, 1), dayLength(2011, 3, 1, 13.5, 52.5, timer_altitude, 0));
}

TEST(SunTimes, FarFromLongitudeZeroTimesLeaveTheDay)
{
    // Tokyo rises before 0h UT; Los Angeles sets after 24h UT.
    double rise = 0, set = 0;
    sunRiseSet(2011, 6, 21, 139.7, 35.7, timer_altitude, 1, rise, set);
    EXPECT_LT(rise, 0.0);
    sunRiseSet(2011, 6, 21, -118.2, 34.0, timer_altitude, 1, rise, set);
    EXPECT_GT(set, 24.0);
}

TEST(SunTimes, AnglesAreNormalised)
{
    struct angle_case {
        double x, to360, to180;
    };
    const angle_case cases[] = {
        {-10, 350, -10}, {190, 190, -170}, {360, 0, 0}, {180, 180, -180}, {-540, 180, -180}, {725, 5, 5},
    };
    for (const angle_case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_DOUBLE_EQ(normalizeDegrees360(c.x), c.to360);
        EXPECT_DOUBLE_EQ(normalizeDegrees180(c.x), c.to180);
    }
    EXPECT_EQ(sunDayNumber(2000, 1, 1), 1) << "day 0 is 1999 December 31";
}
