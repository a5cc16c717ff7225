/*
 * Computes sunrise, sunset and day length for a date and place, with trigonometry in degrees. The
 * date becomes a day number at local noon, from which sunPosition gets the sun's ecliptic
 * longitude and distance, and sunRaDec turns these into right ascension and declination.
 * sunRiseSet adds and subtracts half the day's arc around the transit; dayLength needs the arc
 * alone. The sun is placed once per day, at noon.
 */
#include "control/qel_suntimes.h"

#include <cmath>

namespace {
constexpr double radians_per_degree = 0.017453292519943295;
constexpr double degrees_per_radian = 57.29577951308232;

double sind(double x) { return std::sin(x * radians_per_degree); }
double cosd(double x) { return std::cos(x * radians_per_degree); }
double atan2d(double y, double x) { return degrees_per_radian * std::atan2(y, x); }
double acosd(double x) { return degrees_per_radian * std::acos(x); }

// Obliquity of the ecliptic on day d.
double obliquity(double d) { return 23.4393 - 3.563e-7 * d; }

// Day number of local noon, roughly, at the longitude.
double noon_day(int year, int month, int day, double longitude)
{
    // Noon comes earlier in UT towards the east: longitude 90 adds 0.5 - 0.25, which is 06h UT.
    return sunDayNumber(year, month, day) + 0.5 - longitude / 360.0;
}

// The altitude the sun's centre has to pass: the upper edge is one apparent
// radius above it.
double limb_altitude(double altitude, int upperLimb, double r)
{
    return upperLimb ? altitude - 0.2666 / r : altitude;
}
}

long sunDayNumber(int year, int month, int day)
{
    const long y = year, m = month;
    // The divisions must truncate: (m + 9) / 12 is 0 in January and February and 1 from March,
    // after any leap day. 2000 January 1 gives 734000 - 3500 + 30 + 1 - 730530 = 1.
    return 367 * y - (7 * (y + (m + 9) / 12)) / 4 + (275 * m) / 9 + day - 730530;
}

double normalizeDegrees360(double x)
{
    return x - 360.0 * std::floor(x / 360.0);
}

double normalizeDegrees180(double x)
{
    return x - 360.0 * std::floor(x / 360.0 + 0.5);
}

double siderealTimeGmst0(double d)
{
    // The sun's mean longitude plus 180: 818.9874 is 180 + 356.047 + 282.9404, and the rate is the
    // sum of those of M and w in sunPosition, so the two places change together.
    return normalizeDegrees360(818.9874 + 0.985647352 * d);
}

void sunPosition(double d, double& longitude, double& r)
{
    const double M = normalizeDegrees360(356.047 + 0.9856002585 * d);
    const double w = 282.9404 + 4.70935e-5 * d;
    const double e = 0.016709 - 1.151e-9 * d;
    // One step of Kepler's equation is enough at the earth's eccentricity.
    const double E = M + e * degrees_per_radian * sind(M) * (1.0 + e * cosd(M));
    const double x = cosd(E) - e;
    const double y = std::sqrt(1.0 - e * e) * sind(E);
    r = std::sqrt(x * x + y * y);
    longitude = atan2d(y, x) + w;
    // atan2d gives at most 180 and w is near 283, so one subtraction is enough.
    if (longitude >= 360.0)
        longitude -= 360.0;
}

void sunRaDec(double d, double& ra, double& dec, double& r)
{
    double longitude = 0;
    sunPosition(d, longitude, r);
    const double x = r * cosd(longitude);
    double y = r * sind(longitude);
    const double eps = obliquity(d);
    // z needs the ecliptic y, so it is taken before y is overwritten.
    const double z = y * sind(eps);
    y = y * cosd(eps);
    ra = atan2d(y, x);
    dec = atan2d(z, std::sqrt(x * x + y * y));
}

int sunRiseSet(int year, int month, int day, double longitude, double latitude, double altitude, int upperLimb,
               double& rise, double& set)
{
    const double d = noon_day(year, month, day, longitude);
    const double sidereal = normalizeDegrees360(siderealTimeGmst0(d) + 180.0 + longitude);
    double ra = 0, dec = 0, r = 1;
    sunRaDec(d, ra, dec, r);
    // Wrapping to -180..180 picks the transit nearest 12h UT; a difference of 350 degrees counts
    // as -10, not as 23 hours.
    const double transit = 12.0 - normalizeDegrees180(sidereal - ra) / 15.0;
    const double alt = limb_altitude(altitude, upperLimb, r);
    const double c = (sind(alt) - sind(latitude) * sind(dec)) / (cosd(latitude) * cosd(dec));
    int code = sun_crosses;
    double half_arc_h = 0;
    // c is the cosine of the hour angle at the crossing; beyond -1..1 acosd has no result, so
    // those days are settled first.
    if (c >= 1.0) {
        code = sun_stays_below;
    } else if (c <= -1.0) {
        code = sun_stays_above;
        half_arc_h = 12.0;
    } else {
        half_arc_h = acosd(c) / 15.0;
    }
    rise = transit - half_arc_h;
    set = transit + half_arc_h;
    return code;
}

double dayLength(int year, int month, int day, double longitude, double latitude, double altitude, int upperLimb)
{
    const double d = noon_day(year, month, day, longitude);
    const double eps = obliquity(d);
    double slon = 0, r = 1;
    sunPosition(d, slon, r);
    const double sin_dec = sind(eps) * sind(slon);
    const double cos_dec = std::sqrt(1.0 - sin_dec * sin_dec);
    const double alt = limb_altitude(altitude, upperLimb, r);
    const double c = (sind(alt) - sind(latitude) * sin_dec) / (cosd(latitude) * cos_dec);
    if (c >= 1.0)
        return 0.0;
    if (c <= -1.0)
        return 24.0;
    return 2.0 / 15.0 * acosd(c);
}
