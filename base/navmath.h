// Navigation mathematics: Mercator ordinate, rhumb lines, great circles and search boxes.
#ifndef NAUTIVA_BASE_NAVMATH_H
#define NAUTIVA_BASE_NAVMATH_H

#include "base/geom.h"

// Positions are decimal degrees (longitude east, latitude north positive), courses degrees
// clockwise from true north in 0..360, distances metres. One nautical mile (1852 m) is one
// minute of latitude. All functions are pure. Every function that takes positions refuses
// coordinates that are not finite with RC_BAD_ARGUMENT and writes nothing.

#define NAV_WGS84_E 0.08181919084262188
#define NAV_WGS84_E2 0.00669437999014138
#define NAV_DEG2RAD 0.017453292519943295
#define NAV_RAD2DEG 57.29577951308232

// Mercator ordinate (radians of the unit sphere) of a latitude on the WGS84 ellipsoid; finite for
// every finite latitude (+-90 and beyond give the largest ordinate, about +-37). Both give the
// same value.
double latD2M_NEW(double lat);
double latD2M_WGS84(double lat);
// Latitude in degrees of a Mercator ordinate.
double latM2D_NEW(double psi);
// cos(lat) / sqrt(1 - e^2 sin^2 lat): a degree of longitude at lat relative to the equator.
double lat2Scale(double lat);

// Writes lon2 - lon1 taken the short way (into -180..180; exactly 180 stays) when dlon is not
// null; returns 1 when that way crosses the date line, else 0.
int LLWantDL(double *dlon, double lon1, double lon2);

// Rhumb line from point 1 to point 2: course (ellipsoidal), distance (one nautical mile per
// minute of latitude), and where the line crosses the date line (longitude 180 and the latitude
// there; both 0 when it does not). Every output may be null. 0, or RC_BAD_ARGUMENT for non-finite input.
int LL2Rline(double *course, double *dist, double *xlon, double *xlat, double lon1, double lat1,
             double lon2, double lat2);
// LL2Rline with the Mercator ordinates of both latitudes given (latD2M_NEW of lat1 and of lat2),
// for callers that keep them between calls; the same results as LL2Rline.
int LL2RlinePsi(double *course, double *dist, double *xlon, double *xlat, double lon1, double lat1,
                double psi1, double lon2, double lat2, double psi2);
// End point of a rhumb line from point 1 along course for dist metres, brought back into
// -180..180, with the date-line crossing as LL2Rline. 0, or RC_BAD_ARGUMENT for non-finite input and for an
// end point beyond the range of doubles (a parallel at a pole, an absurd distance).
int Rline2LL(double *lon2, double *lat2, double *xlon, double *xlat, double lon1, double lat1,
             double course, double dist);

// Great circle (sphere) from point 1 to point 2: initial course, distance, and the circle's
// ascending node (radians, 0..2pi) and vertex (|tan| of its highest latitude, -1 for a meridian)
// for LL2GCLat. Equal longitudes give the rhumb-line course and distance with node and vertex
// untouched. 0; RC_NOT_FOUND for antipodal points (course 0, node 0, vertex -1, distance written); RC_BAD_ARGUMENT
// for non-finite input. Every output may be null.
int LL2GCvals(double *course, double *dist, double *node, double *vertex, double lon1,
              double lat1, double lon2, double lat2);
// Latitude of the great circle (node, vertex) at a longitude. 0 (nothing written for a null
// pointer); RC_BAD_ARGUMENT for non-finite input.
int LL2GCLat(double *lat, double node, double vertex, double lon);

// Box in degrees around a position with a radius in metres; a part beyond the date line goes to
// the second box (all zero otherwise). 0; RC_BAD_ARGUMENT for a null box or non-finite input.
int Dist2Envelope(gt_envelope_st *box, gt_envelope_st *box2, double lon, double lat,
                  double radius);

#endif
