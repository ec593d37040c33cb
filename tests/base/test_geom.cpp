// Tests of the planar primitives (box edge rules, merges, segment and polygon clipping, distances, angles)
// and of rings and polygons (point tests, centroid, envelopes, copies, adding rings, clipping to a box).
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/geom.h"

namespace {

// These two stand in for coordinates, bounds and margins that are not finite. Point tests answer 0
// to them, while merges and polygon clips return -1. Since NaN never equals itself, results that
// should be NaN are checked with isnan.
const double kNaN = NAN, kInf = INFINITY;

// The order is minx, miny, maxx, maxy, filled by field position, so reordering the struct's fields
// would change the meaning of each box in these tests.
gt_envelope_st Env(double a, double b, double c, double d) { return gt_envelope_st{a, b, c, d}; }

// Compares exactly, without tolerance. A NaN bound makes it false even for a box against itself,
// and -0 equals 0, so it cannot tell an empty box from one that holds only the origin;
// EnvelopeIsEmpty is asked for that.
bool Same(const gt_envelope_st &a, const gt_envelope_st &b) {
  return a.minx == b.minx && a.miny == b.miny && a.maxx == b.maxx && a.maxy == b.maxy;
}

bool AllZero(const gt_envelope_st &b) { return b.minx == 0 && b.miny == 0 && b.maxx == 0 && b.maxy == 0; }

// ---- Boxes ----

TEST(Envelope, PointTestsUseHalfOpenEdges) {
  // The lower edges belong to the box and the upper ones do not: x = 0 and y = 0 are in, x = 10
  // and y = 5 are out, which also rules out three of the four corners.
  gt_envelope_st b = Env(0, 0, 10, 5);
  struct {
    double x, y;
    int in;
  } cases[] = {{0, 0, 1},  {5, 0, 1},   {0, 2, 1},    {10, 2, 0},   {5, 5, 0},   {10, 5, 0},
               {9.999, 4.999, 1}, {-1e-12, 1, 0}, {kNaN, 1, 0}, {1, kInf, 0}, {-kInf, 1, 0}};
  for (auto &c : cases) {
    gt_xy_st p = {c.x, c.y};
    EXPECT_EQ(c.in, EnvelopeContainsXY(&b, &p)) << c.x << "," << c.y;
    EXPECT_EQ(c.in, EnvelopeContainsPoint(&b, c.x, c.y));
    // A margin of 0 must keep the half-open rule, so the margin variants have to agree with the
    // plain tests on each case.
    EXPECT_EQ(c.in, EnvelopeContainsXYM(&b, &p, 0));
    EXPECT_EQ(c.in, EnvelopeContainsPointM(&b, c.x, c.y, 0));
  }
  // A box of zero width holds no point at all, not even its own corner.
  gt_envelope_st thin = Env(3, 0, 3, 5);
  EXPECT_EQ(0, EnvelopeContainsPoint(&thin, 3, 1));
  // Neighbouring boxes own a shared edge point exactly once.
  gt_envelope_st left = Env(0, 0, 1, 1), right = Env(1, 0, 2, 1);
  // The left box answers 0 because x equals its maxx, the right one 1 because x equals its minx,
  // so the sum is 1 whichever box is asked first.
  EXPECT_EQ(1, EnvelopeContainsPoint(&left, 1, 0.5) + EnvelopeContainsPoint(&right, 1, 0.5));
  // Infinite bounds are refused, too.
  gt_envelope_st inf = Env(-kInf, -kInf, kInf, kInf);
  EXPECT_EQ(0, EnvelopeContainsPoint(&inf, 0, 0));
}

TEST(Envelope, MarginTestsAndTheirOutsideCounterparts) {
  gt_envelope_st b = Env(0, 0, 10, 10);
  // The margin widens the box to -2..12 on both axes. At x = 12 both answers are 0: the inside
  // test is half-open while the outside test needs the point to be strictly beyond. One is
  // therefore not the negation of the other on the upper edges.
  double m = 2;
  struct {
    double x, y;
    int in, outside;
  } cases[] = {{-2, 5, 1, 0}, {12, 5, 0, 0}, {5, -2, 1, 0}, {5, 12, 0, 0}, {-2.0001, 5, 0, 1},
               {12.0001, 5, 0, 1}, {5, 5, 1, 0}, {kNaN, 5, 0, 1}};
  for (auto &c : cases) {
    gt_xy_st p = {c.x, c.y};
    EXPECT_EQ(c.in, EnvelopeContainsXYM(&b, &p, m)) << c.x << "," << c.y;
    EXPECT_EQ(c.in, EnvelopeContainsPointM(&b, c.x, c.y, m));
    EXPECT_EQ(c.outside, EnvelopePointIsOutsideM(&b, c.x, c.y, m)) << c.x << "," << c.y;
  }
  EXPECT_EQ(1, EnvelopePointIsOutsideM(&b, 5, 5, kNaN));
  // With margin 2 the limit is 10 + 2 = 12, so a box starting at 12 still touches and one starting
  // at 12.5 is outside. Raising the margin to 2.5 moves the limit to 12.5, and that box touches
  // too.
  gt_envelope_st touch = Env(12, 12, 20, 20), apart = Env(12.5, 0, 20, 1);
  EXPECT_EQ(0, EnvelopeIsOutsideM(&b, &touch, m));
  EXPECT_EQ(1, EnvelopeIsOutsideM(&b, &apart, m));
  EXPECT_EQ(0, EnvelopeIsOutsideM(&b, &apart, 2.5));
  gt_envelope_st nan = Env(1, 1, kNaN, 2);
  EXPECT_EQ(1, EnvelopeIsOutsideM(&b, &nan, m));
  // Here the margin works inward: the inner box must keep at least that distance from each side.
  // 2..8 within 0..10 leaves exactly 2, so 2 passes and 2.01 fails.
  gt_envelope_st inner = Env(2, 2, 8, 8);
  EXPECT_EQ(1, EnvelopeContainsM(&b, &inner, 2));
  EXPECT_EQ(0, EnvelopeContainsM(&b, &inner, 2.01));
  EXPECT_EQ(1, EnvelopeContainsM(&b, &b, 0));
}

TEST(Envelope, IntersectAndContainIncludeEdges) {
  // Between two boxes all edges count, unlike in the half-open point tests: a neighbour sharing
  // just the corner (1,1) still meets this one. A NaN bound makes both answers 0.
  gt_envelope_st a = Env(0, 0, 1, 1);
  struct {
    gt_envelope_st b;
    int meets, holds;
  } cases[] = {{Env(1, 0, 2, 1), 1, 0},       {Env(1, 1, 2, 2), 1, 0},     {Env(1.0001, 0, 2, 1), 0, 0},
               {Env(0, 0, 1, 1), 1, 1},       {Env(0.2, 0.2, 0.8, 1), 1, 1}, {Env(-1, -1, 2, 2), 1, 0},
               {Env(0.5, kNaN, 0.6, 0.7), 0, 0}};
  for (auto &c : cases) {
    EXPECT_EQ(c.meets, EnvelopeIntersects(&a, &c.b)) << c.b.minx << " " << c.b.miny;
    // Meeting must not depend on which box comes first; containment does, so it is asked in one
    // direction.
    EXPECT_EQ(c.meets, EnvelopeIntersects(&c.b, &a));
    EXPECT_EQ(c.holds, EnvelopeContains(&a, &c.b));
  }
}

TEST(Envelope, MergesGrowAndStartFromEmpty) {
  gt_envelope_st b = {0, 0, 0, 0};
  ASSERT_TRUE(EnvelopeIsEmpty(&b));
  // An all-zero box counts as empty, so the first point replaces it. Were it stretched instead,
  // the result would be 0 0 3 4.
  EXPECT_EQ(0, EnvelopeMergePoint(&b, 3, 4));
  EXPECT_TRUE(Same(b, Env(3, 4, 3, 4)));
  EXPECT_EQ(0, EnvelopeMergePoint(&b, -1, 7));
  EXPECT_TRUE(Same(b, Env(-1, 4, 3, 7)));
  gt_xy_st p = {2, 2};
  EXPECT_EQ(0, EnvelopeMergeXY(&b, &p));
  EXPECT_TRUE(Same(b, Env(-1, 2, 3, 7)));

  gt_envelope_st e = {0, 0, 0, 0}, o = Env(1, 2, 3, 4);
  EXPECT_EQ(0, EnvelopeMergeEnvelope(&e, &o));
  EXPECT_TRUE(Same(e, o));
  gt_envelope_st big = Env(-5, 0, 1, 9);
  EXPECT_EQ(0, EnvelopeMergeEnvelope(&e, &big));
  EXPECT_TRUE(Same(e, Env(-5, 0, 3, 9)));
  // An all-zero box merged into a box pulls it out to the origin.
  gt_envelope_st g = Env(1, 1, 2, 2), z = {0, 0, 0, 0};
  // An empty source is therefore not skipped when the target holds something; a caller that wants
  // it ignored has to ask EnvelopeIsEmpty first.
  EXPECT_EQ(0, EnvelopeMergeEnvelope(&g, &z));
  EXPECT_TRUE(Same(g, Env(0, 0, 2, 2)));

  EXPECT_EQ(-1, EnvelopeMergePoint(nullptr, 1, 1));
  EXPECT_EQ(-1, EnvelopeMergeXY(&b, nullptr));
  EXPECT_EQ(-1, EnvelopeMergeEnvelope(&b, nullptr));
  // Values that are not finite are refused and leave the box as it was.
  gt_envelope_st keep = b;
  EXPECT_EQ(-1, EnvelopeMergePoint(&b, kNaN, 1));
  EXPECT_EQ(-1, EnvelopeMergePoint(&b, 1, kInf));
  gt_envelope_st bad = Env(0, 0, kInf, 1);
  EXPECT_EQ(-1, EnvelopeMergeEnvelope(&b, &bad));
  EXPECT_TRUE(Same(b, keep));
}

// The origin is a place like any other: a box built from points touching 0/0 must hold them, while an empty
// box still reads as all zero to callers that test the four values.
TEST(Envelope, OriginIsNotLost) {
  gt_envelope_st b = {0, 0, 0, 0};
  EXPECT_EQ(0, EnvelopeMergePoint(&b, 0, 0));
  // The comparison with == sees no difference between this box and an empty one, which keeps
  // callers that test the four values working; EnvelopeIsEmpty does see it.
  EXPECT_TRUE(AllZero(b));            // still compares as all zero
  EXPECT_FALSE(EnvelopeIsEmpty(&b));  // but holds the origin
  EXPECT_EQ(0, EnvelopeMergePoint(&b, 5, 5));
  EXPECT_TRUE(Same(b, Env(0, 0, 5, 5)));
  char text[64];
  // Printing is needed here because %g shows the sign of a negative zero, which the comparison in
  // Same would let pass.
  snprintf(text, sizeof text, "%g %g %g %g", b.minx, b.miny, b.maxx, b.maxy);
  EXPECT_STREQ("0 0 5 5", text);  // no "-0" leaks out

  // Merging (0, 0) again into the origin-only box keeps it non-empty.
  gt_envelope_st o = {0, 0, 0, 0};
  // A coordinate of -0.0 names the same place as 0, so the sign of an incoming zero must not make
  // the box look empty again.
  EnvelopeMergePoint(&o, -0.0, 0);
  EnvelopeMergePoint(&o, 0, 0);
  EXPECT_FALSE(EnvelopeIsEmpty(&o));
  // Copied into an empty box, the origin-only box stays non-empty; merged into another it pulls it there.
  gt_envelope_st c = {0, 0, 0, 0};
  EXPECT_EQ(0, EnvelopeMergeEnvelope(&c, &o));
  EXPECT_FALSE(EnvelopeIsEmpty(&c));
  gt_envelope_st far = Env(10, 10, 11, 11);
  EXPECT_EQ(0, EnvelopeMergeEnvelope(&far, &o));
  EXPECT_TRUE(Same(far, Env(0, 0, 11, 11)));
  // Merging an empty box into an empty box leaves it empty.
  gt_envelope_st e1 = {0, 0, 0, 0}, e2 = {0, 0, 0, 0};
  EXPECT_EQ(0, EnvelopeMergeEnvelope(&e1, &e2));
  EXPECT_TRUE(EnvelopeIsEmpty(&e1));

  // A ring whose first point is the origin.
  gt_xy_st pts[] = {{0, 0}, {5, 5}, {5, 6}};
  gt_line_st ring = {};
  ring.count = 3;
  ring.points = pts;
  // If the first point were forgotten, (5,5) would start the box afresh and the result would be 5
  // 5 5 6.
  ASSERT_EQ(0, GTLineSetEnvelope(&ring));
  EXPECT_TRUE(Same(ring.envelope, Env(0, 0, 5, 6)));
}

// ---- Segment and polygon clipping ----

TEST(Geom, LineClipLiangBarsky) {
  // The clipped ends keep the direction of the input. A segment that only touches, such as
  // (-5,5)-(5,15) on the line y = x + 10, still gives 1, with both ends at (0,10). A rejected
  // segment keeps its ends.
  gt_envelope_st b = Env(0, 0, 10, 10);
  struct {
    gt_xy_st p1, p2;
    int result;
    gt_xy_st e1, e2;
  } cases[] = {
      {{1, 1}, {9, 9}, 1, {1, 1}, {9, 9}},          // inside: unchanged
      {{-5, 5}, {15, 5}, 1, {0, 5}, {10, 5}},       // across, left to right
      {{15, 5}, {-5, 5}, 1, {10, 5}, {0, 5}},       // right to left
      {{5, -5}, {5, 15}, 1, {5, 0}, {5, 10}},       // bottom to top
      {{-1, 10}, {11, 10}, 1, {0, 10}, {10, 10}},   // along the top edge
      {{-5, 1}, {-1, 9}, 0, {-5, 1}, {-1, 9}},      // wholly left
      {{-5, 5}, {5, 15}, 1, {0, 10}, {0, 10}},      // touches a corner only
      {{11, -1}, {20, 5}, 0, {11, -1}, {20, 5}},    // misses
      {{-10, -10}, {20, 20}, 1, {0, 0}, {10, 10}},  // diagonal
      {{kNaN, 1}, {5, 5}, 0, {kNaN, 1}, {5, 5}},    // refused
  };
  for (auto &c : cases) {
    // lineClipLB writes the clipped ends back into its arguments, so it works on copies and the
    // case table stays intact for the messages.
    gt_xy_st p1 = c.p1, p2 = c.p2;
    EXPECT_EQ(c.result, lineClipLB(&b, &p1, &p2)) << c.p1.x << "," << c.p1.y;
    // An unchanged NaN would still fail an equality check, so the refused case is judged by its
    // return value alone.
    if (isnan(c.e1.x)) continue;
    EXPECT_DOUBLE_EQ(c.e1.x, p1.x);
    EXPECT_DOUBLE_EQ(c.e1.y, p1.y);
    EXPECT_DOUBLE_EQ(c.e2.x, p2.x);
    EXPECT_DOUBLE_EQ(c.e2.y, p2.y);
  }
}

TEST(Geom, PolygonClipToBox) {
  gt_envelope_st b = Env(0, 0, 1, 1);
  // Clipping can add points, so the buffers need more room than the input has corners; 64 is far
  // above the four points of the largest result here.
  gt_xy_st work[64], out[64];
  gt_xy_st big[] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
  ASSERT_EQ(4, X2PolyClip(big, 4, &b, work, out));
  int mask = 0;
  for (int i = 0; i < 4; i++) {
    ASSERT_TRUE((out[i].x == 0 || out[i].x == 1) && (out[i].y == 0 || out[i].y == 1));
    // Each corner gets its own bit, x + 2y: (0,0) sets 1, (1,0) sets 2, (0,1) sets 4 and (1,1)
    // sets 8. Only four different corners add up to 15, and the starting corner and direction do
    // not matter.
    mask |= 1 << (int)(out[i].x + 2 * out[i].y);
  }
  EXPECT_EQ(15, mask);
  gt_xy_st inside[] = {{0.2, 0.2}, {0.8, 0.3}, {0.5, 0.9}};
  ASSERT_EQ(3, X2PolyClip(inside, 3, &b, work, out));
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(inside[i].x, out[i].x);
    EXPECT_EQ(inside[i].y, out[i].y);
  }
  gt_xy_st outside[] = {{2, 2}, {3, 2}, {3, 3}};
  EXPECT_EQ(0, X2PolyClip(outside, 3, &b, work, out));
  // A triangle crossing the left edge gains the two crossing points.
  gt_xy_st tri[] = {{-1, 0.5}, {0.5, 0.2}, {0.5, 0.8}};
  // The corner at x = -1 is dropped and the crossings at (0, 0.3) and (0, 0.7) take its place, so
  // 3 - 1 + 2 = 4 points remain.
  int n = X2PolyClip(tri, 3, &b, work, out);
  EXPECT_EQ(4, n);
  // Degenerate first pass: the points left are copied out and counted.
  gt_xy_st line[] = {{0.5, -1}, {0.5, 2}};
  EXPECT_EQ(2, X2PolyClip(line, 2, &b, work, out));
  EXPECT_EQ(0.5, out[0].x);
  // A count of zero or less is an empty polygon and gives 0 points. A missing buffer or a value
  // that is not finite is an error, -1, so callers can tell the two apart.
  EXPECT_EQ(0, X2PolyClip(big, 0, &b, work, out));
  EXPECT_EQ(0, X2PolyClip(big, -3, &b, work, out));
  EXPECT_EQ(-1, X2PolyClip(nullptr, 4, &b, work, out));
  EXPECT_EQ(-1, X2PolyClip(big, 4, &b, nullptr, out));
  gt_xy_st nan[] = {{0, 0}, {kNaN, 0}, {1, 1}};
  EXPECT_EQ(-1, X2PolyClip(nan, 3, &b, work, out));
  gt_envelope_st inf = Env(0, 0, kInf, 1);
  EXPECT_EQ(-1, X2PolyClip(big, 4, &inf, work, out));
}

// ---- Distances, angles, interpolation ----

TEST(Geom, PolarCoordinates) {
  // Columns are x, y, then the expected distance and angle. Angles run counter-clockwise from the
  // x axis in [0, 2 pi), so (0,-1) gives 3 pi/2 where atan2 would give -pi/2. The origin, which
  // has no direction, gets angle 0.
  struct {
    double x, y, d, a;
  } cases[] = {{0, -1, 1, 3 * M_PI / 2}, {-1, 0, 1, M_PI},    {1, -1, M_SQRT2, 7 * M_PI / 4},
               {0, 2, 2, M_PI / 2},       {0, 0, 0, 0},        {3, 4, 5, atan(4.0 / 3)},
               {-1, -1, M_SQRT2, 5 * M_PI / 4}, {-1, 1, M_SQRT2, 3 * M_PI / 4}};
  for (auto &c : cases) {
    double d, a, x, y;
    ASSERT_EQ(0, CoordRect2Polar(&d, &a, c.x, c.y));
    EXPECT_DOUBLE_EQ(c.d, d) << c.x << "," << c.y;
    EXPECT_NEAR(c.a, a, 1e-15) << c.x << "," << c.y;
    EXPECT_GE(a, 0);
    EXPECT_LT(a, 2 * M_PI);
    // Converts the computed values back, not the expected ones, so errors of the two functions
    // would add up here.
    ASSERT_EQ(0, CoordPolar2Rect(&x, &y, d, a));
    EXPECT_NEAR(c.x, x, 1e-15);
    EXPECT_NEAR(c.y, y, 1e-15);
  }
  // The preset 7 shows that a refused call writes neither output.
  double d = 7, a = 7;
  EXPECT_EQ(-1, CoordRect2Polar(nullptr, &a, 1, 1));
  EXPECT_EQ(-1, CoordRect2Polar(&d, &a, kNaN, 1));
  EXPECT_EQ(-1, CoordPolar2Rect(&d, &a, kInf, 1));
  EXPECT_EQ(7, d);
  EXPECT_EQ(7, a);
}

TEST(Geom, DistancesAndInterpolation) {
  EXPECT_DOUBLE_EQ(5, DistanceP2P(1, 1, 4, 5));
  gt_xy_st a = {0, 0}, b = {3, 4}, c = {0, kNaN};
  EXPECT_EQ(1, PointNearPoint(&a, &b, 5));  // exactly d apart
  EXPECT_EQ(0, PointNearPoint(&a, &b, 4.999));
  // A NaN coordinate is near nothing, however large the distance allowed; a missing point is an
  // error of its own, -1.
  EXPECT_EQ(0, PointNearPoint(&a, &c, 1e300));
  EXPECT_EQ(-1, PointNearPoint(&a, nullptr, 1));

  double seg, line, t, nx, ny;
  // Beyond the end of the segment (0,0)-(10,0): the segment distance is to the end point.
  DistanceFromLineSL(&seg, &line, &t, &nx, &ny, 13, 4, 0, 0, 10, 0);
  // The foot of the perpendicular from (13,4) is (13,0), at t = 13/10 = 1.3, so the line is 4
  // away. The segment ends at (10,0), which is sqrt(9 + 16) = 5 away. t and the foot are not
  // limited to the segment.
  EXPECT_DOUBLE_EQ(5, seg);
  EXPECT_DOUBLE_EQ(4, line);
  EXPECT_DOUBLE_EQ(1.3, t);
  EXPECT_DOUBLE_EQ(13, nx);
  EXPECT_DOUBLE_EQ(0, ny);
  // The last three outputs may be null when only distances are wanted. A point below the segment
  // still gives a positive distance.
  DistanceFromLineSL(&seg, &line, nullptr, nullptr, nullptr, 5, -2, 0, 0, 10, 0);
  EXPECT_DOUBLE_EQ(2, seg);
  // A segment of zero length: t and the line values are not numbers, the distance is to its point.
  DistanceFromLineSL(&seg, &line, &t, &nx, &ny, 3, 4, 0, 0, 0, 0);
  EXPECT_DOUBLE_EQ(5, seg);
  EXPECT_TRUE(isnan(line) && isnan(t) && isnan(nx) && isnan(ny));
  // For a point that is not finite even the segment distance is NaN, unlike the zero-length
  // segment above, so callers need isnan before comparing.
  DistanceFromLineSL(&seg, &line, &t, nullptr, nullptr, kInf, 4, 0, 0, 1, 0);
  EXPECT_TRUE(isnan(seg) && isnan(line) && isnan(t));

  double y = 99, x = 99;
  // The line is y = 2x: x = 3 gives 6, and below, y = -2 gives x = -1.
  EXPECT_EQ(0, LineX2Y(&y, 0, 0, 2, 4, 3));
  EXPECT_EQ(6, y);  // not limited to the segment
  EXPECT_EQ(0, LineY2X(&x, 0, 0, 2, 4, -2));
  EXPECT_EQ(-1, x);
  y = x = 99;
  // A vertical line has no single y for an x, and a horizontal one no single x for a y. Both are
  // refused, and the outputs keep the 99 set just before.
  EXPECT_EQ(-1, LineX2Y(&y, 1, 0, 1, 4, 3));
  EXPECT_EQ(-1, LineY2X(&x, 0, 2, 5, 2, 3));
  EXPECT_EQ(-1, LineX2Y(&y, 0, 0, 1, kNaN, 3));
  EXPECT_EQ(99, y);
  EXPECT_EQ(99, x);
}

TEST(Geom, TriangleFromSides) {
  double al, be, ga, ha, hb, hc;
  // Angles come first, each opposite its side, then the heights on each side. A height is twice
  // the area over its side: the area is 6, so 12/3 = 4, 12/4 = 3 and 12/5 = 2.4.
  ASSERT_EQ(0, TriangleSolveSSS(&al, &be, &ga, &ha, &hb, &hc, 3, 4, 5));
  EXPECT_NEAR(asin(0.6), al, 1e-15);
  EXPECT_NEAR(asin(0.8), be, 1e-15);
  EXPECT_NEAR(M_PI / 2, ga, 1e-15);
  EXPECT_NEAR(4, ha, 1e-14);  // the other leg
  EXPECT_NEAR(3, hb, 1e-14);
  EXPECT_NEAR(2.4, hc, 1e-14);
  // Each output can be left out on its own by passing null.
  EXPECT_EQ(0, TriangleSolveSSS(nullptr, nullptr, &ga, nullptr, nullptr, nullptr, 1, 1, 1));
  EXPECT_NEAR(M_PI / 3, ga, 1e-15);
  EXPECT_EQ(-1, TriangleSolveSSS(&al, nullptr, nullptr, nullptr, nullptr, nullptr, 1, kNaN, 1));
}

// ---- Rings and polygons ----

struct Ring {
  // Owns the coordinates. The lines handed out by Line() point straight into this vector, so the
  // Ring must outlive them and must not grow in the meantime.
  std::vector<gt_xy_st> pts;
  // Gives a borrowed view with an empty envelope, no values and no flags. It must not go to
  // GTLineFree, since the vector releases the points.
  gt_line_st Line() {
    gt_line_st l = {};
    l.count = (int)pts.size();
    l.points = pts.data();
    return l;
  }
};

// Starts zeroed, as an empty polygon, and is freed by the destructor even when an assertion leaves
// the test early. Do not copy a Poly: both destructors would free the same rings.
struct Poly {
  gt_polygon_st p = {};
  ~Poly() { GTPolygonFree(&p); }
  void Add(std::vector<gt_xy_st> pts, int hole) {
    Ring r{pts};
    gt_line_st l = r.Line();
    // The last argument 0 asks for a copy, which is needed because the points in r die when this
    // method returns. A failed assertion here leaves only Add, and the calling test runs on.
    ASSERT_EQ(0, GTPolygonAddRing(&p, &l, hole, 0));
  }
};

// Counter-clockwise and without a repeated closing point; the edge from the last corner to the
// first is implied.
std::vector<gt_xy_st> Square(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

TEST(Ring, PointInRingPutsRightAndTopEdgesInside) {
  // The edge rule is the mirror image of the envelope's: (1, 0.5) and (0.5, 1) are in, (0, 0.5)
  // and (0.5, 0) are out. Neighbouring rings still share an edge point exactly once, but ring and
  // box tests differ on edges.
  Ring r{Square(0, 0, 1, 1)};
  gt_line_st l = r.Line();
  struct {
    double x, y;
    int in;
  } cases[] = {{0.5, 0.5, 1}, {1, 0.5, 1},   {0.5, 1, 1},   {0, 0.5, 0}, {0.5, 0, 0},
               {1.5, 0.5, 0}, {kNaN, 0.5, 0}, {0.5, kInf, 0}, {1, 1, 1},   {0, 0, 0}};
  for (auto &c : cases) EXPECT_EQ(c.in, GTPointInRing(&l, c.x, c.y)) << c.x << "," << c.y;
  // Reversed orientation and a repeated closing point change nothing.
  Ring rev{{{0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}}};
  gt_line_st lr = rev.Line();
  for (auto &c : cases) EXPECT_EQ(c.in, GTPointInRing(&lr, c.x, c.y)) << c.x << "," << c.y;
  gt_line_st empty = {};
  EXPECT_EQ(-1, GTPointInRing(&empty, 0, 0));
  EXPECT_EQ(-1, GTPointInRing(nullptr, 0, 0));
}

// The rule written out plainly, one edge at a time.
int PlainPointInRing(const std::vector<gt_xy_st> &p, double x, double y) {
  int n = (int)p.size(), c = 0;
  // j trails i by one and starts at the last point, so the closing edge is covered too. c flips at
  // each edge crossed to the left of the point, and an odd number means inside.
  for (int i = 0, j = n - 1; i < n; j = i++) {
    double lo = std::min(p[i].y, p[j].y), hi = std::max(p[i].y, p[j].y);
    // Taking y in (lo, hi] counts a vertex passed by two edges once, and it skips level edges,
    // where lo equals hi, before the division by zero. The strict x test puts left edges outside:
    // in the unit square (0, 0.5) crosses nothing, while (1, 0.5) crosses only the left edge.
    if (y > lo && y <= hi && x > p[i].x + (p[j].x - p[i].x) * (y - p[i].y) / (p[j].y - p[i].y)) c ^= 1;
  }
  return c;
}

// The vectorised test gives exactly the plain rule's answer, also for points on vertices and edges, on
// grid polygons full of shared coordinates and at extreme magnitudes.
TEST(Ring, PointInRingEqualsPlainRuleFuzz) {
  // The fixed seed makes a failure repeat, so the iteration number in the message is enough to
  // find it again.
  std::mt19937 rng(1181);
  std::uniform_real_distribution<double> u(0, 1);
  // At 1e300 the product of two coordinates overflows and at 1e-300 it underflows to 0, so a test
  // that multiplies coordinates carelessly would disagree with the plain rule.
  const double scales[] = {1, 1e-300, 1e-160, 3e-9, 7e5, 1e150, 1e300};
  long checked = 0;
  for (int iter = 0; iter < 400; iter++) {
    // Gives 3 to 72 corners, so that the vectorised loop sees many different remainders at its
    // end.
    int n = 3 + (int)(u(rng) * 70);
    bool grid = iter % 3 == 0;
    // 3 and 7 share no factor, so over the 400 rounds each scale meets both grid and free
    // polygons.
    double s = scales[iter % 7];
    std::vector<gt_xy_st> pts;
    for (int i = 0; i < n; i++) {
      // Each corner stays within the first 0.8 of its own slice of the circle, so the angles rise
      // steadily and the free polygons do not cross themselves.
      double t = 2 * M_PI * (i + 0.8 * u(rng)) / n, r = 0.3 + 0.7 * u(rng);
      gt_xy_st p = {r * cos(t), r * sin(t)};
      // Rounding to whole numbers from -4 to 4 yields repeated corners and level or upright edges,
      // the cases where edge rules matter most.
      if (grid) p = {round(p.x * 4), round(p.y * 4)};
      pts.push_back({p.x * s, p.y * s});
    }
    Ring r{pts};
    gt_line_st l = r.Line();
    std::vector<gt_xy_st> probes;
    for (int k = 0; k < 40; k++) probes.push_back({(u(rng) * 2.2 - 1.1) * s, (u(rng) * 2.2 - 1.1) * s});
    for (int i = 0; i < n; i++) {
      const gt_xy_st &a = pts[i], &b = pts[(i + 1) % n];
      probes.push_back(a);
      probes.push_back({(a.x + b.x) / 2, (a.y + b.y) / 2});
      probes.push_back({a.x + (b.x - a.x) * 0.25, a.y + (b.y - a.y) * 0.25});
      // The smallest possible step to the right of a corner, where the strict x comparison of the
      // rule changes its answer.
      probes.push_back({nextafter(a.x, INFINITY), a.y});
      probes.push_back({(a.x + b.x) / 2, a.y});
    }
    for (auto &q : probes) {
      ASSERT_EQ(PlainPointInRing(pts, q.x, q.y), GTPointInRing(&l, q.x, q.y))
          << "iteration " << iter << " n " << n << " at " << q.x << "," << q.y;
      checked++;
    }
  }
  // Each round adds 40 + 5n probes, about 91000 in all, so this fails if the loops ever stop
  // covering what they should.
  EXPECT_GT(checked, 50000);
}

TEST(Ring, PointInPolygonWithHolesInAnyOrder) {
  Poly outer_first, hole_first, no_flags;
  outer_first.Add(Square(0, 0, 10, 10), 0);
  outer_first.Add(Square(4, 4, 6, 6), 1);
  hole_first.Add(Square(4, 4, 6, 6), 1);
  hole_first.Add(Square(0, 0, 10, 10), 0);
  no_flags.Add(Square(0, 0, 10, 10), 0);
  no_flags.Add(Square(4, 4, 6, 6), 0);
  // The flags belong to the polygon's heap memory, so they are released before the pointer is
  // cleared. Without them the inner square counts as an ordinary ring and (5,5) is inside.
  free(no_flags.p.holes);
  no_flags.p.holes = nullptr;
  // The ring's edge rule applies to holes as well: (6,5) lies on the hole's right edge and so is
  // in the hole and out of the polygon, while (4,5) on its left edge stays in the polygon.
  struct {
    double x, y;
    int holed, plain;
  } cases[] = {{5, 5, 0, 1}, {2, 2, 1, 1}, {11, 5, 0, 0}, {6, 5, 0, 1}, {4, 5, 1, 1}};
  for (auto &c : cases) {
    EXPECT_EQ(c.holed, GTPointInPolygon(&outer_first.p, c.x, c.y)) << c.x << "," << c.y;
    EXPECT_EQ(c.holed, GTPointInPolygon(&hole_first.p, c.x, c.y)) << c.x << "," << c.y;
    EXPECT_EQ(c.plain, GTPointInPolygon(&no_flags.p, c.x, c.y)) << c.x << "," << c.y;
  }
  gt_polygon_st empty = {};
  EXPECT_EQ(-1, GTPointInPolygon(&empty, 1, 1));
  EXPECT_EQ(-1, GTPointInPolygon(nullptr, 1, 1));
  EXPECT_EQ(0, GTPointInPolygon(&outer_first.p, kNaN, 1));
}

TEST(Ring, Centroid) {
  Ring two{{{1, 2}, {3, 6}}};
  gt_line_st l2 = two.Line();
  gt_envelope_st env = Env(9, 9, 9, 9);
  double cx, cy, area;
  // Two points enclose nothing, so the result is their midpoint, ((1 + 3)/2, (2 + 6)/2), with area
  // 0. The preset 9s reveal any write to the box.
  ASSERT_EQ(0, GTRingCentroid(&l2, &cx, &cy, &area, &env));
  EXPECT_EQ(2, cx);
  EXPECT_EQ(4, cy);
  EXPECT_EQ(0, area);
  EXPECT_TRUE(Same(env, Env(9, 9, 9, 9)));  // untouched with two points
  EXPECT_TRUE(EnvelopeIsEmpty(&l2.envelope));

  // The same square in both orientations: the area must be positive either way, and the box is
  // stored in the ring as well as in the output.
  for (auto pts : {Square(10, 10, 12, 12), std::vector<gt_xy_st>{{10, 12}, {12, 12}, {12, 10}, {10, 10}}}) {
    Ring r{pts};
    gt_line_st l = r.Line();
    ASSERT_EQ(0, GTRingCentroid(&l, &cx, &cy, &area, &env));
    EXPECT_DOUBLE_EQ(11, cx);
    EXPECT_DOUBLE_EQ(11, cy);
    EXPECT_DOUBLE_EQ(4, area);
    EXPECT_TRUE(Same(env, Env(10, 10, 12, 12)));
    EXPECT_TRUE(Same(l.envelope, env));
  }
  // Far from the origin the sums stay small: exact for a triangle in Mercator metres.
  Ring far{{{4.0e6, 7.0e6}, {4.0e6 + 3, 7.0e6}, {4.0e6, 7.0e6 + 3}}};
  gt_line_st lf = far.Line();
  // The centroid of a triangle is the mean of its corners: offsets 0, 3 and 0 average to 1 on each
  // axis. Products of the full coordinates would be near 2.8e13, which leaves few digits for an
  // area of 4.5.
  ASSERT_EQ(0, GTRingCentroid(&lf, &cx, &cy, &area, nullptr));
  EXPECT_DOUBLE_EQ(4.0e6 + 1, cx);
  EXPECT_DOUBLE_EQ(7.0e6 + 1, cy);
  EXPECT_DOUBLE_EQ(4.5, area);
  Ring flat{{{0, 0}, {1, 1}, {2, 2}}};
  gt_line_st lz = flat.Line();
  // Three points on one line have no area to divide by: the call still returns 0 but the centre is
  // NaN, so the return value alone does not prove a usable centre.
  ASSERT_EQ(0, GTRingCentroid(&lz, &cx, &cy, &area, nullptr));
  EXPECT_TRUE(isnan(cx));
  Ring one{{{1, 1}}}, bad{{{0, 0}, {kNaN, 1}, {2, 0}}};
  gt_line_st l1 = one.Line(), lb = bad.Line();
  EXPECT_EQ(-1, GTRingCentroid(&l1, &cx, &cy, &area, nullptr));
  EXPECT_EQ(-1, GTRingCentroid(&lb, &cx, &cy, &area, nullptr));
  EXPECT_EQ(-1, GTRingCentroid(nullptr, &cx, &cy, &area, nullptr));
}

TEST(Ring, EnvelopesOfRingsAndPolygons) {
  Poly p;
  p.Add(Square(4, 4, 6, 6), 1);  // a hole first, while the envelope is empty
  // A hole does not start an empty polygon's envelope, though one added after an outer ring does
  // widen it, as AddRingTakesOrCopies shows.
  EXPECT_TRUE(EnvelopeIsEmpty(&p.p.envelope));
  p.Add(Square(0, 0, 10, 10), 0);
  EXPECT_TRUE(Same(p.p.envelope, Env(0, 0, 10, 10)));
  p.Add(Square(20, -5, 21, 1), 0);
  EXPECT_TRUE(Same(p.p.envelope, Env(0, -5, 21, 10)));
  // All boxes are wiped so that the next call has to rebuild them from the points instead of
  // keeping what Add had set.
  memset(&p.p.envelope, 0, sizeof p.p.envelope);
  for (int i = 0; i < p.p.count; i++) memset(&p.p.rings[i].envelope, 0, sizeof(gt_envelope_st));
  ASSERT_EQ(0, GTPolygonSetEnvelope(&p.p));
  EXPECT_TRUE(Same(p.p.envelope, Env(0, -5, 21, 10)));
  EXPECT_TRUE(Same(p.p.rings[0].envelope, Env(4, 4, 6, 6)));
  p.p.rings[2].points[1].y = kNaN;
  // One bad ring makes the call return -1 and leaves that ring's box empty, but the other rings
  // still count: the polygon shrinks to 0 0 10 10, without the third ring.
  EXPECT_EQ(-1, GTPolygonSetEnvelope(&p.p));
  EXPECT_TRUE(EnvelopeIsEmpty(&p.p.rings[2].envelope));
  EXPECT_TRUE(Same(p.p.envelope, Env(0, 0, 10, 10)));
  EXPECT_EQ(-1, GTLineSetEnvelope(nullptr));
  EXPECT_EQ(-1, GTPolygonSetEnvelope(nullptr));
}

TEST(Ring, AddRingTakesOrCopies) {
  Poly p;
  gt_line_st mine = {};
  mine.count = 3;
  // Must come from malloc, because the last argument 1 below hands the memory to the polygon,
  // which releases it later.
  mine.points = static_cast<gt_xy_st *>(malloc(3 * sizeof(gt_xy_st)));
  mine.points[0] = {0, 0};
  mine.points[1] = {1, 0};
  mine.points[2] = {0, 1};
  gt_xy_st *owned = mine.points;
  ASSERT_EQ(0, GTPolygonAddRing(&p.p, &mine, 0, 1));
  // The caller's ring is emptied on success, so the points have one owner and cannot be freed
  // twice.
  EXPECT_EQ(0, mine.count);
  EXPECT_EQ(nullptr, mine.points);
  EXPECT_EQ(owned, p.p.rings[0].points);
  EXPECT_EQ(1, p.p.rings[0].flags & 1);

  Ring r{Square(2, 2, 3, 3)};
  gt_line_st copy = r.Line();
  double vals[] = {1, 2, 3, 4};
  copy.values = vals;
  copy.flags = 0x40;
  ASSERT_EQ(0, GTPolygonAddRing(&p.p, &copy, 1, 0));
  EXPECT_NE(r.pts.data(), p.p.rings[1].points);
  EXPECT_EQ(3, p.p.rings[1].points[2].x);
  EXPECT_EQ(4, p.p.rings[1].values[3]);
  // The caller's 0x40 is carried over and bit 0 is added: 0x40 | 1 = 0x41.
  EXPECT_EQ(0x41, p.p.rings[1].flags);
  EXPECT_EQ(0, copy.flags & 1);  // the caller's ring is not touched
  EXPECT_EQ(1, p.p.holes[1]);
  EXPECT_TRUE(Same(p.p.envelope, Env(0, 0, 3, 3)));  // merged whatever the hole flag

  // Refused rings leave the polygon as it was.
  Ring bad{{{0, 0}, {kInf, 0}, {1, 1}}};
  gt_line_st lb = bad.Line();
  EXPECT_EQ(-1, GTPolygonAddRing(&p.p, &lb, 0, 1));
  // Ownership moves only on success. After a refusal the caller still holds the points, here those
  // of a vector, even though the call asked to hand them over.
  EXPECT_EQ(3, lb.count);
  gt_line_st broken = {};
  // A count without points is refused instead of being read through a null pointer.
  broken.count = 5;
  EXPECT_EQ(-1, GTPolygonAddRing(&p.p, &broken, 0, 0));
  EXPECT_EQ(-1, GTPolygonAddRing(nullptr, &broken, 0, 0));
  EXPECT_EQ(2, p.p.count);

  // A polygon built without hole flags gets them, 0 for the rings it had.
  Poly q;
  q.Add(Square(0, 0, 1, 1), 0);
  free(q.p.holes);
  q.p.holes = nullptr;
  q.Add(Square(0.2, 0.2, 0.4, 0.4), 1);
  ASSERT_NE(nullptr, q.p.holes);
  EXPECT_EQ(0, q.p.holes[0]);
  EXPECT_EQ(1, q.p.holes[1]);
}

TEST(Ring, CopyAndFree) {
  gt_line_st src = {};
  src.flags = 5;
  src.envelope = Env(1, 2, 3, 4);
  gt_line_st dst = {};
  ASSERT_EQ(0, GTLineCopy(&dst, &src));
  EXPECT_EQ(5, dst.flags);
  EXPECT_TRUE(Same(dst.envelope, Env(1, 2, 3, 4)));
  EXPECT_EQ(nullptr, dst.points);
  // Source and target must be different objects; copying onto itself is an error, not a silent
  // success.
  EXPECT_EQ(-1, GTLineCopy(&dst, &dst));
  EXPECT_EQ(-1, GTLineCopy(nullptr, &src));

  Poly p;
  p.Add(Square(0, 0, 4, 4), 0);
  p.Add(Square(1, 1, 2, 2), 1);
  p.p.flags = 9;
  gt_polygon_st c = {};
  ASSERT_EQ(0, GTPolygonCopy(&c, &p.p));
  EXPECT_EQ(9, c.flags);
  ASSERT_EQ(2, c.count);
  EXPECT_NE(p.p.rings[0].points, c.rings[0].points);
  EXPECT_EQ(1, c.holes[1]);
  EXPECT_TRUE(Same(c.envelope, p.p.envelope));
  EXPECT_EQ(-1, GTPolygonCopy(&c, &c));
  // c is a bare struct without Poly's destructor, so the test has to free it itself.
  ASSERT_EQ(0, GTPolygonFree(&c));
  EXPECT_EQ(9, c.flags);  // flags stay
  EXPECT_EQ(0, c.count);
  EXPECT_EQ(nullptr, c.rings);
  EXPECT_EQ(nullptr, c.holes);
  EXPECT_EQ(-1, GTLineFree(nullptr));
}

TEST(Ring, ClipRingToBox) {
  Ring r{Square(-5, -5, 5, 5)};
  gt_line_st ring = r.Line();
  gt_line_st target = {};
  // Preset marks that show which fields the clip leaves alone; it replaces only the points and
  // their count.
  target.flags = 3;
  target.envelope = Env(7, 7, 8, 8);
  gt_envelope_st box = Env(0, 0, 2, 1);
  ASSERT_EQ(0, GTClipRing2Box(&ring, &target, &box));
  ASSERT_EQ(4, target.count);
  for (int i = 0; i < 4; i++) {
    EXPECT_TRUE(target.points[i].x == 0 || target.points[i].x == 2);
    EXPECT_TRUE(target.points[i].y == 0 || target.points[i].y == 1);
  }
  EXPECT_EQ(3, target.flags);
  EXPECT_TRUE(Same(target.envelope, Env(7, 7, 8, 8)));  // left to the caller
  gt_xy_st *before = target.points;
  gt_envelope_st away = Env(10, 10, 11, 11);
  // -12 says that nothing of the ring lies in the box. The earlier result stays in the target, so
  // a caller must not read the target as the new answer.
  EXPECT_EQ(-12, GTClipRing2Box(&ring, &target, &away));
  EXPECT_EQ(before, target.points);
  EXPECT_EQ(4, target.count);
  gt_envelope_st nan = Env(0, 0, kNaN, 1);
  EXPECT_EQ(-1, GTClipRing2Box(&ring, &target, &nan));
  EXPECT_EQ(-1, GTClipRing2Box(nullptr, &target, &box));
  GTLineFree(&target);
}

TEST(Ring, BoxInRing) {
  Ring r{Square(0, 0, 10, 10)};
  gt_line_st ring = r.Line();
  // The answer is 2 for a box wholly inside, 1 for an overlap, 0 for apart and -1 for bad input.
  // With overlap_only set, the inside case is reported as 1. A box equal to the ring counts as
  // inside, although the point test puts some of its edges outside.
  struct {
    gt_envelope_st box;
    int overlap_only, expect;
  } cases[] = {{Env(2, 2, 4, 4), 0, 2}, {Env(2, 2, 4, 4), 1, 1}, {Env(8, 8, 12, 12), 0, 1},
               {Env(20, 20, 30, 30), 0, 0}, {Env(0, 0, 10, 10), 0, 2}, {Env(2, 2, kInf, 4), 0, -1}};
  for (auto &c : cases) EXPECT_EQ(c.expect, GTBoxInRing(&ring, &c.box, c.overlap_only)) << c.box.minx;
  Ring tri{{{0, 0}, {10, 0}, {0, 10}}};
  gt_line_st lt = tri.Line();
  // The slanted side is x + y = 10. The first box reaches a sum of at most 4 and is inside; the
  // second runs from 8 to 12 and is cut by it.
  gt_envelope_st corner = Env(1, 1, 2, 2), edge = Env(4, 4, 6, 6);
  EXPECT_EQ(2, GTBoxInRing(&lt, &corner, 0));
  EXPECT_EQ(1, GTBoxInRing(&lt, &edge, 0));
  EXPECT_EQ(-1, GTBoxInRing(nullptr, &edge, 0));
}

TEST(Ring, PrintFormats) {
  Poly p;
  p.Add({{1, 2}, {3.5, -4}, {0, 0}}, 0);
  p.Add({{0.5, 0.5}, {0.6, 0.5}, {0.5, 0.6}}, 1);
  double vals[] = {7, 8, 9};
  // Allocated with malloc because the polygon's destructor frees it. Add left values null, so
  // nothing is lost by the assignment.
  p.p.rings[1].values = static_cast<double *>(malloc(sizeof vals));
  memcpy(p.p.rings[1].values, vals, sizeof vals);
  testing::internal::CaptureStdout();
  // A ring alone prints without a label; inside a polygon the hole flag picks "Ring" or "Hole".
  // The third number per point appears only where values are set.
  GTLinePrint(&p.p.rings[0]);
  GTPolygonPrint(&p.p);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(
      "1.000000:2.000000,3.500000:-4.000000,0.000000:0.000000\n"
      "Rings: 2\n"
      "Ring: 1.000000:2.000000,3.500000:-4.000000,0.000000:0.000000\n"
      "Hole: 0.500000:0.500000:7.000000,0.600000:0.500000:8.000000,0.500000:0.600000:9.000000\n",
      out);
}

}  // namespace
