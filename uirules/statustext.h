// Texts of the main window's status fields and information labels, and the overlay layout measures.
#ifndef NAUTIVA_UIRULES_STATUSTEXT_H
#define NAUTIVA_UIRULES_STATUSTEXT_H

#include <stddef.h>

#define STATUS_UNKNOWN -1000.0  // a pointer coordinate that is not known

// Field 1: " " and the pair in position format style, degree sign only; "" when either value is
// unknown. At most 40 characters.
void StatusPositionText(char *buf, size_t size, int style, double lon, double lat);
// Labels 1 and 2: one coordinate, degree sign only; "" when unknown.
void StatusLatText(char *buf, size_t size, int style, double lat);
void StatusLonText(char *buf, size_t size, int style, double lon);
// Bearing "%03d°T" (course unit 1) or, with the variation added, "%03d°M"; the rounded value is
// taken modulo 360.
void StatusBearingText(char *buf, size_t size, double course, int courseUnit, double magvar);
// Distance and bearing from the ship to (lon, lat) in the distance and course units; both texts
// empty when either pointer coordinate is unknown. 0 when computed, -1 when empty.
int StatusShipTexts(char *dist, size_t dsize, char *bearing, size_t bsize, int distUnit, int courseUnit,
                    double shipLon, double shipLat, double magvar, double lon, double lat);
// Field 2: "%s  %s" of distance and bearing.
void StatusShipField(char *buf, size_t size, const char *dist, const char *bearing);
// Field 3: " 1:%d (%s)" with the usage band of the scale, at most 31 characters.
void StatusScaleText(char *buf, size_t size, int scale);
// Field 4: " Course %.0f° Up", or " North Up" for rotation 0.
void StatusCourseText(char *buf, size_t size, double rotation);
// 1 when the position lies outside -180..180 or beyond +-latLimit (85 when latLimit is 0).
int StatusOffChart(double lon, double lat, double latLimit);

// Overlay measures from the chart window's client size (M = the larger side).
// Half-away-from-zero rounding.
int OvlRound(double v);
// Information label width: min(max(trunc(M f), 110), 160), f 0.12 with the ship shown, else 0.1.
int OvlInfoWidth(int w, int h, bool ship);
// Margin: round(min(max(trunc(0.12 M), 110), 160) * 0.05).
int OvlMargin(int w, int h);
// Zoom button size: min(max(trunc(0.03 M), 30), 35).
int OvlZoomButton(int w, int h);
// Touch button size: min(max(trunc(0.04 M), 35), 45).
int OvlUiButton(int w, int h);

#endif
