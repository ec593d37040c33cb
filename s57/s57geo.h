// Geometry routines of loaded chart objects: verification, centroids, label points, point tests, clipping and conversion to core polygons.
#ifndef NAUTIVA_S57_S57GEO_H
#define NAUTIVA_S57_S57GEO_H

#include "base/geom.h"
#include "s57/ogr_geometry.h"

namespace s57 {

// Every routine takes the geometry first, returns 0 or a program-wide negative code, and
// writes results through optional pointers (null: not wanted). None changes its geometry.
// Kinds compare the flat code: 1 point, 2 line string (rings too), 3 polygon.

// 0 when the geometry is usable for class code objl, RC_BAD_ARGUMENT when not. A null geometry is usable;
// a line needs two points (one for class 129, soundings as one 3-D line); a polygon needs an
// exterior ring of at least two points; anything else is usable.
int OGRVerifyGeometry(const OGRGeometry *geometry, int objl);

// Centroid of a point (itself, area 0), a two-point line (its midpoint, area 0; env untouched
// for both), a longer line taken as a closed ring, or a polygon's exterior ring, relative to
// the geometry's envelope corner. area receives |A|, env the geometry's envelope
// {minx, miny, maxx, maxy}. RC_BAD_ARGUMENT for null, other kinds, a polygon without exterior ring or a
// ring of fewer than two points. A ring of zero area gives a non-finite point.
int OGRCentroid(const OGRGeometry *geometry, double *x, double *y, double *area, gt_envelope_st *env);

// Label point of an area: the centroid when it lies inside the exterior ring, else the centroid
// of the larger half of the envelope (split across its longer side) that lies inside the
// clipped ring. RC_BAD_ARGUMENT null or not a polygon (or the centroid's failure); RC_NO_MEMORY out of memory;
// RC_NOT_FOUND no point found (x, y written as 0).
int OGRBestPoint(const OGRGeometry *polygon, double *x, double *y, double *area, gt_envelope_st *env);

// Midpoint of the segment at which the running length reaches half the line's length (two
// points: their midpoint). RC_BAD_ARGUMENT null; RC_MALFORMED not a line string or fewer than two points.
int OGRLineMidpoint(const OGRGeometry *line, double *x, double *y);

// 1 inside, 0 outside (crossing rule on the exterior ring; holes make it outside unless
// exterior_only); RC_BAD_ARGUMENT not a polygon.
int OGRPointInPolygon(const OGRGeometry *polygon, int exterior_only, double x, double y);

// 1 when the squared distance is strictly below distance squared, 0 not; RC_BAD_ARGUMENT null point.
int OGRPointNearPoint(const OGRGeometry *point, double x, double y, double distance);

// 1 when some segment lies within distance (inclusive), 0 not; RC_BAD_ARGUMENT not a line string.
int OGRPointNearLine(const OGRGeometry *line, double x, double y, double distance);

// Area clipped to the box: a new polygon (the caller deletes it) in *result. RC_BAD_ARGUMENT null argument
// or not a polygon; RC_NOT_FOUND the exterior ring clips to fewer than two points; RC_NO_MEMORY out of memory.
int OGRClipPolygonToBox(const OGRGeometry *polygon, OGRGeometry **result, const gt_envelope_st *box);

// Copies the polygon's rings (exterior first; only it with exterior_only) into a cleared core
// polygon; the caller releases it with GTPolygonFree in every case. RC_BAD_ARGUMENT null or not a polygon;
// RC_NO_MEMORY out of memory (rings copied so far kept).
int OGRPoly2GT(const OGRGeometry *polygon, gt_polygon_st *out, int exterior_only);

// Sets the four doubles to 0; RC_BAD_ARGUMENT for null.
int OGREnvelopeClear(OGREnvelope *envelope);

// Mean of the points of a line string or of a polygon's exterior ring; RC_BAD_ARGUMENT other kinds or no points.
int OGRAveragePoint(const OGRGeometry *geometry, double *x, double *y);

// Length of a line string, or of a polygon's exterior ring closed; RC_BAD_ARGUMENT other kinds or fewer than two points.
int OGRPerimeter(const OGRGeometry *geometry, double *length);

}  // namespace s57

#endif
