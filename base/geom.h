// Planar geometry: points, boxes and their edge rules, rings and polygons, point-in-polygon and box clipping.
#ifndef NAUTIVA_BASE_GEOM_H
#define NAUTIVA_BASE_GEOM_H

#include <math.h>
#include <stdint.h>
#include <string.h>

// A point in any plane coordinate system.
struct gt_xy_st {
  double x, y;
};

// An axis-aligned box. All four values +0.0 means empty: the merges replace an empty box by the first
// point or box merged into it. A box that holds only the point (0, 0) is kept as (-0.0, -0.0, 0.0, 0.0):
// it compares equal to an all-zero box everywhere, but the merges see that it holds something.
struct gt_envelope_st {
  double minx, miny, maxx, maxy;
};

// One ring or polyline. A ring is closed implicitly (its last point joins its first). The record owns
// points and values (malloc'ed); GTLineFree releases them. A zero-filled record is an empty ring.
struct gt_line_st {
  int32_t flags;            // bit 0: the ring was added to a polygon
  gt_envelope_st envelope;  // box of the points; empty when not computed
  int32_t count;            // number of points
  gt_xy_st *points;         // count points, null when count is 0
  double *values;           // optional: one value per point, or null
};

// A polygon of rings; holes[i] is 0 for an outer boundary and 1 for a hole, and a null holes array means
// every ring is an outer boundary. The record owns its rings and arrays (malloc'ed); GTPolygonFree releases
// them. A zero-filled record is an empty polygon.
struct gt_polygon_st {
  int32_t flags;            // copied, not interpreted
  gt_envelope_st envelope;  // box of the outer rings
  int32_t count;            // number of rings
  gt_line_st *rings;        // count rings, held by value
  int32_t *holes;           // count hole flags, or null
};

// ---- Boxes ----
// Every test answers "no" (0, or 1 for the two outside tests) when a value it reads is not finite.

// 1 when the box is empty (all four values +0.0).
static inline int EnvelopeIsEmpty(const gt_envelope_st *b) {
  uint64_t u[4];
  memcpy(u, b, sizeof u);
  return (u[0] | u[1] | u[2] | u[3]) == 0;
}

static inline int gt_finite2_(double a, double b) { return isfinite(a) && isfinite(b); }
static inline int gt_finite4_(const gt_envelope_st *b) {
  return isfinite(b->minx) && isfinite(b->miny) && isfinite(b->maxx) && isfinite(b->maxy);
}

// 1 when the boxes meet, touching edges and corners included; else 0.
static inline int EnvelopeIntersects(const gt_envelope_st *a, const gt_envelope_st *b) {
  return gt_finite4_(a) && gt_finite4_(b) && b->maxx >= a->minx && a->maxx >= b->minx && b->maxy >= a->miny &&
         a->maxy >= b->miny;
}

// 1 when outer holds all of inner, edges included; else 0.
static inline int EnvelopeContains(const gt_envelope_st *outer, const gt_envelope_st *inner) {
  return gt_finite4_(outer) && gt_finite4_(inner) && inner->minx >= outer->minx && inner->miny >= outer->miny &&
         outer->maxx >= inner->maxx && outer->maxy >= inner->maxy;
}

// 1 when minx <= x < maxx and miny <= y < maxy (lower edges in, upper edges out); else 0.
static inline int EnvelopeContainsPoint(const gt_envelope_st *b, double x, double y) {
  return gt_finite2_(x, y) && gt_finite4_(b) && b->minx <= x && x < b->maxx && b->miny <= y && y < b->maxy;
}

// The same test as EnvelopeContainsPoint.
static inline int EnvelopeContainsXY(const gt_envelope_st *b, const gt_xy_st *p) {
  return EnvelopeContainsPoint(b, p->x, p->y);
}

// 1 when the box holds the other box grown by m on all sides, edges included; else 0.
static inline int EnvelopeContainsM(const gt_envelope_st *b, const gt_envelope_st *o, double m) {
  return isfinite(m) && gt_finite4_(b) && gt_finite4_(o) && b->minx <= o->minx - m && b->miny <= o->miny - m &&
         b->maxx >= o->maxx + m && b->maxy >= o->maxy + m;
}

// 1 when minx - m <= x < maxx + m and miny - m <= y < maxy + m; else 0.
static inline int EnvelopeContainsPointM(const gt_envelope_st *b, double x, double y, double m) {
  return isfinite(m) && gt_finite2_(x, y) && gt_finite4_(b) && b->minx - m <= x && x < b->maxx + m &&
         b->miny - m <= y && y < b->maxy + m;
}

// The same test as EnvelopeContainsPointM.
static inline int EnvelopeContainsXYM(const gt_envelope_st *b, const gt_xy_st *p, double m) {
  return EnvelopeContainsPointM(b, p->x, p->y, m);
}

// 0 when the other box meets the box grown by m, edges included; else 1.
static inline int EnvelopeIsOutsideM(const gt_envelope_st *b, const gt_envelope_st *o, double m) {
  return !(isfinite(m) && gt_finite4_(b) && gt_finite4_(o) && o->minx <= b->maxx + m && o->maxx >= b->minx - m &&
           o->miny <= b->maxy + m && o->maxy >= b->miny - m);
}

// 0 when minx - m <= x <= maxx + m and miny - m <= y <= maxy + m (edges included); else 1.
static inline int EnvelopePointIsOutsideM(const gt_envelope_st *b, double x, double y, double m) {
  return !(isfinite(m) && gt_finite2_(x, y) && gt_finite4_(b) && b->minx - m <= x && x <= b->maxx + m &&
           b->miny - m <= y && y <= b->maxy + m);
}

// Grows the box to include (x, y); an empty box becomes (x, y, x, y). 0; RC_BAD_ARGUMENT when the box is null or a
// coordinate is not finite (box untouched).
int EnvelopeMergePoint(gt_envelope_st *box, double x, double y);

// The same with a point record; RC_BAD_ARGUMENT when either pointer is null.
int EnvelopeMergeXY(gt_envelope_st *box, const gt_xy_st *p);

// Grows the box to include the other; an empty box becomes a copy of the other. An empty other box is
// merged as the point (0, 0); callers merge only boxes that hold something. 0; RC_BAD_ARGUMENT when either pointer is
// null or the other box is not finite (box untouched).
int EnvelopeMergeEnvelope(gt_envelope_st *box, const gt_envelope_st *other);

// ---- Segments and polygons against a box ----

// Clips the segment p1-p2 to the box in place (Liang-Barsky). 1 when some part lies in the box, touching
// included; 0 when none, for a null pointer or a value that is not finite (points untouched).
int lineClipLB(const gt_envelope_st *box, gt_xy_st *p1, gt_xy_st *p2);

// Clips the closed polygon pts[0..count-1] to the box, first against minx..maxx into work (room for
// 2 * count points), then against miny..maxy into out (room for 4 * count points). Returns the number of
// points in out; 0 when count <= 0; when the first pass leaves fewer than 3 points those are copied to out
// and their count returned. RC_BAD_ARGUMENT for a null pointer or a value that is not finite.
int X2PolyClip(const gt_xy_st *pts, int count, const gt_envelope_st *box, gt_xy_st *work, gt_xy_st *out);
// 1 when the four points are exactly the box's four corners, in any order; else 0.
int auxPointsAreBoxCorners(const gt_xy_st *pts, const gt_envelope_st *box);

// ---- Distances, angles, interpolation ----

// Euclidean distance between the two points (not a number when a coordinate is not).
double DistanceP2P(double x1, double y1, double x2, double y2);

// 1 when a and b lie at most d apart; 0 when farther or a value is not finite; RC_BAD_ARGUMENT for a null pointer.
int PointNearPoint(const gt_xy_st *a, const gt_xy_st *b, double d);

// Distance of (px, py) from the segment (x1, y1)-(x2, y2) into *seg_dist and from its infinite line into
// *line_dist; t is the parameter of the nearest line point (nx, ny). seg_dist and line_dist are required
// (nothing is written when either is null); t, nx, ny may be null. For a segment of zero length t and the
// line values are not numbers; with an input that is not finite every output is not a number.
void DistanceFromLineSL(double *seg_dist, double *line_dist, double *t, double *nx, double *ny, double px,
                        double py, double x1, double y1, double x2, double y2);

// Distance from the origin and angle from +x towards +y in [0, 2pi). 0; RC_BAD_ARGUMENT for a null output or a value
// that is not finite (outputs untouched).
int CoordRect2Polar(double *dist, double *angle, double x, double y);

// x = r cos(angle), y = r sin(angle). 0; RC_BAD_ARGUMENT for a null output or a value that is not finite.
int CoordPolar2Rect(double *x, double *y, double r, double angle);

// y on the line through the two points at x (not limited to the segment). 0; RC_BAD_ARGUMENT (output untouched) when
// x1 == x2, for a null output or a value that is not finite.
int LineX2Y(double *y, double x1, double y1, double x2, double y2, double x);

// x on the line through the two points at y. 0; RC_BAD_ARGUMENT (output untouched) when y1 == y2, for a null output or a
// value that is not finite.
int LineY2X(double *x, double x1, double y1, double x2, double y2, double y);

// Angles (radians) opposite the sides a, b, c and the heights on them, by the law of cosines. Every output
// may be null. 0; RC_BAD_ARGUMENT (outputs untouched) when a side is not finite.
int TriangleSolveSSS(double *alpha, double *beta, double *gamma, double *ha, double *hb, double *hc, double a,
                     double b, double c);

// ---- Rings and polygons ----

// Even-odd test with the right and top edges of the ring inside. 1 inside, 0 outside (also for a coordinate
// that is not finite), RC_BAD_ARGUMENT when the ring or its points array is null.
int GTPointInRing(const gt_line_st *ring, double x, double y);

// 1 when (x, y) lies in an outer ring and in no hole (without hole flags: in any ring); 0 outside; RC_BAD_ARGUMENT when
// the polygon or its rings array is null or it has no rings.
int GTPointInPolygon(const gt_polygon_st *poly, double x, double y);

// Centroid and area of the ring (shoelace over the points taken relative to the ring's box corner). With
// exactly 2 points: their midpoint and area 0, ring and box output untouched. Otherwise the ring's envelope
// is recomputed and copied to *env. Every output may be null. 0; RC_BAD_ARGUMENT for a null ring, fewer than 2 points or
// a point that is not finite. A ring of zero area gives a centroid that is not a number.
int GTRingCentroid(gt_line_st *ring, double *cx, double *cy, double *area, gt_envelope_st *env);

// Recomputes the ring's envelope from its points. 0; RC_BAD_ARGUMENT for a null ring or a point that is not finite (the
// envelope is then left empty).
int GTLineSetEnvelope(gt_line_st *ring);

// Recomputes every ring's envelope and the polygon's from its outer rings. 0; RC_BAD_ARGUMENT for a null polygon or when
// a ring holds a point that is not finite (that ring's envelope stays empty, the others are computed).
int GTPolygonSetEnvelope(gt_polygon_st *poly);

// Replaces target by a deep copy of source (points, values, flags, envelope). 0; RC_BAD_ARGUMENT for a null pointer,
// target == source or a malformed source (target untouched); RC_NO_MEMORY when memory runs out (target left empty).
int GTLineCopy(gt_line_st *target, const gt_line_st *source);

// Releases points and values and zero-fills the record. 0; RC_BAD_ARGUMENT for null.
int GTLineFree(gt_line_st *ring);

// Replaces target by a deep copy of source (rings with their values and envelopes, hole flags, flags,
// envelope). 0; RC_BAD_ARGUMENT for a null pointer or target == source; otherwise the failing step's code (target left
// empty).
int GTPolygonCopy(gt_polygon_st *target, const gt_polygon_st *source);

// Releases all rings and arrays and zero-fills envelope, count, rings and holes; flags stays. 0 (RC_BAD_ARGUMENT for null).
int GTPolygonFree(gt_polygon_st *poly);

// Appends ring as the last ring with the given hole flag. With take non-zero the ring's arrays move into
// the polygon and the caller's record is zero-filled; with take 0 the ring is deep-copied. Sets bit 0 of
// the new ring's flags, computes its envelope when empty and keeps the polygon's envelope. 0; RC_BAD_ARGUMENT for a null
// pointer, a malformed ring or a point that is not finite; RC_NO_MEMORY when memory runs out (the polygon keeps its
// rings and stays valid; with take the caller keeps its ring).
int GTPolygonAddRing(gt_polygon_st *poly, gt_line_st *ring, int hole, int take);

// Clips ring to the box into target: target's points are replaced by the clipped points and its count set;
// its envelope, values and flags are not touched. 0; RC_BAD_ARGUMENT for a null pointer or a value that is not finite;
// RC_NO_MEMORY when memory runs out and RC_NOT_FOUND when fewer than 3 points remain (target untouched in both cases).
int GTClipRing2Box(const gt_line_st *ring, gt_line_st *target, const gt_envelope_st *box);

// 0 when the ring and box have no area in common, 1 when they overlap, 2 when the box lies wholly inside
// the ring (the clip is the box's four corners); with overlap_only the answer stops at 1. RC_BAD_ARGUMENT for a null
// pointer or a value that is not finite; RC_NO_MEMORY when memory runs out.
int GTBoxInRing(const gt_line_st *ring, const gt_envelope_st *box, int overlap_only);

// Prints the points to standard output as "x:y" (or "x:y:value"), comma separated, then a line feed.
void GTLinePrint(const gt_line_st *ring);

// Prints "Rings: n" and each ring as "Ring: " or "Hole: " followed by its points.
void GTPolygonPrint(const gt_polygon_st *poly);

#endif
