// Status field texts and overlay measures of the main window.
#include "uirules/statustext.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "base/navmath.h"
#include "base/units.h"

// The two empty marks leave the degree sign, which is two bytes in UTF-8, as the only mark in the
// text.
static const coord_marks_st degOnly = {"\xc2\xb0", "", ""};

static void auxEmpty(char *buf, size_t size) {
  if (buf && size) buf[0] = 0;
}

// The buffer is emptied first, so an unknown coordinate or a failed conversion leaves "" and not
// the previous position. A size below 2 has no room for the leading blank and the terminator.
void StatusPositionText(char *buf, size_t size, int style, double lon, double lat) {
  auxEmpty(buf, size);
  if (!buf || size < 2 || lon == STATUS_UNKNOWN || lat == STATUS_UNKNOWN) return;
  char pair[41];
  if (LL2String2(pair, sizeof pair, style, &degOnly, 0, lon, lat) != 0) return;
  snprintf(buf, size, " %s", pair);
}

void StatusLatText(char *buf, size_t size, int style, double lat) {
  auxEmpty(buf, size);
  if (!buf || lat == STATUS_UNKNOWN) return;
  // The converter writes straight into buf here, so a failure empties it again and no partial text
  // is shown.
  if (Lat2String2(buf, size, style, &degOnly, 0, lat) != 0) auxEmpty(buf, size);
}

void StatusLonText(char *buf, size_t size, int style, double lon) {
  auxEmpty(buf, size);
  if (!buf || lon == STATUS_UNKNOWN) return;
  if (Long2String2(buf, size, style, &degOnly, 0, lon) != 0) auxEmpty(buf, size);
}

void StatusBearingText(char *buf, size_t size, double course, int courseUnit, double magvar) {
  char letter = 'T';
  double b = course;
  if (courseUnit != 1) {
    b += magvar;
    letter = 'M';
  }
  // fmod keeps the sign of its first argument, so a negative sum needs a full turn added: -10
  // becomes 350, while 350 with a variation of 15 gives 365 and then "005°M".
  b = fmod(b, 360.0);
  if (b < 0) b += 360.0;
  // Rounding can reach 360 again, so the modulo is repeated: 359.6 rounds to 360 and shows as 000.
  long r = lround(b) % 360;
  snprintf(buf, size, "%03ld%s%c", r, "\xc2\xb0", letter);
}

// The bearing runs from the ship to the given point. Both texts are emptied before the first
// return, so -1 never leaves old values beside a new pointer position.
int StatusShipTexts(char *dist, size_t dsize, char *bearing, size_t bsize, int distUnit, int courseUnit,
                    double shipLon, double shipLat, double magvar, double lon, double lat) {
  auxEmpty(dist, dsize);
  auxEmpty(bearing, bsize);
  if (lon == STATUS_UNKNOWN || lat == STATUS_UNKNOWN) return -1;
  double course = 0, metres = 0;
  if (LL2Rline(&course, &metres, nullptr, nullptr, shipLon, shipLat, lon, lat) != 0) return -1;
  Dist2String(dist, dsize, distUnit, 1, metres);
  StatusBearingText(bearing, bsize, course, courseUnit, magvar);
  return 0;
}

void StatusShipField(char *buf, size_t size, const char *dist, const char *bearing) {
  snprintf(buf, size, "%s  %s", dist ? dist : "", bearing ? bearing : "");
}

void StatusScaleText(char *buf, size_t size, int scale) {
  // This array sets the 31-character limit, however large buf is.
  char text[32];
  snprintf(text, sizeof text, " 1:%d (%s)", scale, zoomLevel2Name(scale));
  snprintf(buf, size, "%s", text);
}

void StatusCourseText(char *buf, size_t size, double rotation) {
  if (rotation != 0) snprintf(buf, size, " Course %.0f%s Up", rotation, "\xc2\xb0");
  else snprintf(buf, size, " North Up");
}

int StatusOffChart(double lon, double lat, double latLimit) {
  if (latLimit == 0) latLimit = 85.0;
  // The negated range tests also count a NaN coordinate as off the chart, because comparisons with
  // NaN are false.
  if (!(lon >= -180.0 && lon <= 180.0)) return 1;
  if (!(lat >= -latLimit && lat <= latLimit)) return 1;
  return 0;
}

int OvlRound(double v) { return (int)lround(v); }

static int auxClamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

static int auxLarger(int w, int h) { return w > h ? w : h; }

int OvlInfoWidth(int w, int h, bool ship) {
  // The product is truncated before it is clamped: a 1280 x 800 window gives 153 with the ship
  // (from 153.6) and 128 without.
  return auxClamp((int)(auxLarger(w, h) * (ship ? 0.12 : 0.1)), 110, 160);
}

// The clamped width limits the margin to 6 to 8: 110 gives 5.5, rounded up to 6, and 160 gives 8.
int OvlMargin(int w, int h) { return OvlRound(auxClamp((int)(0.12 * auxLarger(w, h)), 110, 160) * 0.05); }

int OvlZoomButton(int w, int h) { return auxClamp((int)(0.03 * auxLarger(w, h)), 30, 35); }

int OvlUiButton(int w, int h) { return auxClamp((int)(0.04 * auxLarger(w, h)), 35, 45); }
