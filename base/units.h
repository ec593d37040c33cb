// Unit conversion, distance/speed/coordinate text, coordinate parsing and value bands.
#ifndef NAUTIVA_BASE_UNITS_H
#define NAUTIVA_BASE_UNITS_H

#include <stddef.h>

// Unit codes. Distance: 1 NM, 2 statute mile, 3 km, 4 m, 5 ft. Speed: 1 km/h, 2 mph, 3 knots,
// 4 m/s. Depth: 1 m, 2 ft. Small length: 1 mm, 2 inch. Pressure: 1 hPa, 2 inHg, 3 mmHg.
// Temperature: 1 Celsius, 2 Fahrenheit.
// Coordinate styles: 1 decimal degrees, 2 degrees and decimal minutes, 3 degrees, minutes and
// seconds, 4 signed decimal degrees.

// Formatting flags of the coordinate texts.
#define COORD_F_NOBLANK 1      // style 3: no blank between the minute mark and the seconds
#define COORD_F_MOREDEC 2      // style 1: 7 decimals, style 2: 5 minute decimals
#define COORD_F_SHORT 4        // style 3: leave out seconds below 0.1, then zero minutes
#define COORD_F_PLACEHOLDER 8  // latitude/longitude beyond range print as "--" placeholders

// Degree, minute and second marks of coordinate text; a null member takes the default
// ("°", "'", and the double-quote character).
struct coord_marks_st {
  const char *deg;
  const char *min;
  const char *sec;
};

// Carry epsilons by number of decimals (entry n: half a unit of the n-th decimal).
extern const double sEPS[8];
// The 16 compass point names, "N" repeated as entry 16.
extern const char *const arrComp2Quad[17];

// ---- Conversions: (result, target code, source code, value). 0 and the converted value, a copy
// when the codes are equal; RC_BAD_ARGUMENT for a pair outside the table (result untouched).
int DistanceConvert(double *result, int to, int from, double value);
int SpeedConvert(double *result, int to, int from, double value);
int DepthConvert(double *result, int to, int from, double value);
int SmallDistanceConvert(double *result, int to, int from, double value);
int PressureConvert(double *result, int to, int from, double value);
int TempConvert(double *result, int to, int from, double value);

// ---- Texts. A text longer than the buffer is cut as by snprintf.

// Distance in metres as "1.25NM", "350ft", ... in the given unit; flags bit 0 lets metres and
// feet switch to kilometres for long distances. Returns the characters the text needs, RC_BAD_ARGUMENT for
// a null buffer or size < 1.
int Dist2String(char *buffer, size_t size, int unit, int flags, double metres);
// Speed in km/h as "5.0KTS", "12KMH", ...; the fourth argument is unused. Result as Dist2String.
int Speed2String(char *buffer, size_t size, int unit, int unused, double kmh);

// One coordinate in a style 1-4 with marks (null: defaults) and a hemisphere letter pair
// {letter for >= 0, letter for < 0} (null: "N"/"S"). 0 when a text was written (even cut short);
// RC_BAD_ARGUMENT for a null buffer, a style outside 1-4 or a value that is not finite (empty text then).
int DD2String(char *buffer, size_t size, int style, const coord_marks_st *marks,
              const char *const *hemi, int flags, double value);
// Latitude / longitude with their letters; flag 8 prints a placeholder for a value beyond
// +-90 / +-180. Results as DD2String.
int Lat2String2(char *buffer, size_t size, int style, const coord_marks_st *marks, int flags,
                double lat);
int Long2String2(char *buffer, size_t size, int style, const coord_marks_st *marks, int flags,
                 double lon);
// The same with only the degree mark given (null: default).
int Lat2String(char *buffer, size_t size, int style, const char *degmark, int flags, double lat);
int Long2String(char *buffer, size_t size, int style, const char *degmark, int flags, double lon);
// "latitude  longitude" (two blanks); note the argument order, longitude first. 0, or the
// first failure of the two parts with no text written.
int LL2String2(char *buffer, size_t size, int style, const coord_marks_st *marks, int flags,
               double lon, double lat);
int LL2String(char *buffer, size_t size, int style, const char *degmark, int flags, double lon,
              double lat);

// ---- Parsing typed coordinates ("12°30.5'S", "S 12 30", "12.5", ...).

// Reads one latitude / longitude from text. 0 with the value and, in *end, the place after it
// (either pointer may be null). RC_BAD_ARGUMENT (nothing written) for a null text, a text without a number,
// a value out of range (+-90 / +-180) or one that is not finite.
int String2Lat(const char *text, double *lat, const char **end);
int String2Long(const char *text, double *lon, const char **end);
// Reads a position: a pair of plain numbers "lat lon", or a latitude followed by a longitude
// with hemisphere letters. 0 with both written; RC_BAD_ARGUMENT for a null argument or a text that is not a
// position (outputs untouched).
int String2LL(const char *text, double *lon, double *lat);

// Splits a value into {sign, degrees, minutes, seconds} (deg2dms) or {sign, degrees, minutes}
// (deg2dm) of its absolute value, carrying minutes/seconds that would print as 60 with
// 'decimals' decimals. 0; RC_BAD_ARGUMENT for a null result, decimals outside 0-7 or a non-finite value.
int deg2dms(double *result, int decimals, double value);
int deg2dm(double *result, int decimals, double value);

// Prints value with 'decimals' cut (not rounded) decimals and at least 'idigits' integer digits
// (leading zeros) into buffer; returns a pointer into buffer to the text, null for a null
// buffer or size < 1.
char *auxDblTrunc(int idigits, int decimals, char *buffer, size_t size, double value);

// ---- Bands. Returned texts are constant.

// Compass point of a bearing ("N" ... "NNW"); "" below -11.25 and from 371.25 on.
const char *auxCompass2Quadrant(double bearing);
// Beaufort force 0-12 of a wind speed in knots.
int auxKts2Beaufort(double knots);
// "harbor", "approach", "coastal", "general", "overview" or "world" for a scale denominator.
const char *zoomLevel2Name(double scale);
// Rain rate name for mm/h.
const char *rainMMHr2Name(double mmhr);
// Whole feet: floor, plus 1 when the fraction exceeds 0.65.
double auxDepthFeetRound(double depth);

#endif
