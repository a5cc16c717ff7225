// When the sun rises and sets: a low-precision model of the sun's apparent
// motion (free functions, no state, any thread). The timer asks it at most
// once a second whether the sun is up at the configured place.
//
// Angles are degrees, longitude positive east, latitude positive north.
// d is a day number: days since 2000 January 0.0 UT (1999 December 31, 0h
// UT). Times of day are hours UT and are not reduced to 0..24: for a place
// far from longitude 0 they may lie below 0 or above 24. Distances are in
// astronomical units.
#pragma once

// What sunRiseSet found for the day.
enum sun_day_code : int {
    sun_stays_below = -1,  // rise = set = the time of the sun's transit
    sun_crosses = 0,
    sun_stays_above = 1,  // rise = transit - 12 h, set = transit + 12 h
};

// The times (hours UT) at which the sun's centre, or with upperLimb its upper
// edge, crosses `altitude` on the given date (month 1-12). The timer uses
// altitude -35/60 with upperLimb set.
int sunRiseSet(int year, int month, int day, double longitude, double latitude, double altitude, int upperLimb,
               double& rise, double& set);
// Hours between rise and set: 0 when the sun stays below, 24 when it stays
// above.
double dayLength(int year, int month, int day, double longitude, double latitude, double altitude, int upperLimb);
// Right ascension, declination and distance of the sun on day d.
void sunRaDec(double d, double& ra, double& dec, double& r);
// The sun's ecliptic longitude (0 <= longitude < 360) and distance on day d.
void sunPosition(double d, double& longitude, double& r);
// Greenwich mean sidereal time at 0h UT, degrees in 0..360.
double siderealTimeGmst0(double d);
// x in [0, 360) and in [-180, 180).
double normalizeDegrees360(double x);
double normalizeDegrees180(double x);
// The day number of 0h UT of a date (integer arithmetic, as the model wants).
long sunDayNumber(int year, int month, int day);
