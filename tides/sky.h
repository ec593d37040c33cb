// Sun and moon: altitude above a position's horizon, the next rising or setting, whether a body is up, and the moon's phase.
#ifndef NAUTIVA_TIDES_SKY_H
#define NAUTIVA_TIDES_SKY_H

#include <stdint.h>

#define SKY_SUN 0
#define SKY_MOON 1
#define SKY_HORIZON (-0.83)  // standard altitude of rising and setting, degrees

// The next rising or setting later than t + 15 s at the position (degrees, east and north
// positive); *rising (optional) := 1 for a rising, 0 for a setting. The search stops after
// 400 days and then returns TD_TIME_NONE (2147483648).
int64_t SKYGetNextSunEvent(int64_t t, int *rising, double lon, double lat);
int64_t SKYGetNextMoonEvent(int64_t t, int *rising, double lon, double lat);
// The same for body with a search limit: TD_TIME_NONE when nothing comes before limit.
int64_t intSKYGetNextEvent(int64_t t, int *rising, int body, double lon, double lat, int64_t limit);
// True when the body's centre is above 0 degrees. Latitude first.
int SKYSunIsUp(int64_t t, double lat, double lon);
int SKYMoonIsUp(int64_t t, double lat, double lon);
// Moon phase index 0..7 at t.
int SKYMoonPhase(int64_t t);
// Phase name; "unknown" outside 0..7.
const char *SKYMoonPhase2Str(int index);
// Altitude in degrees of body at Julian date jd, latitude lat, longitude in hours west.
double intSKYAltitude(int body, double jd, double lat, double lon_hours_west);
double SKYTime2JD(int64_t t);
int64_t SKYJD2Time(double jd);

#endif
