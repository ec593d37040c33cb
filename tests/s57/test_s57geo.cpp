// Geometry routines of loaded objects: boundary rules, holes, label points, midpoints, clipping and conversion.
#include <gtest/gtest.h>
#include <math.h>

#include <memory>
#include <vector>

#include "s57/ogr_geometry.h"
#include "s57/s57geo.h"

using namespace s57;

namespace {

// The ring stays open: no closing point is added, so kHole keeps four points, the count the
// conversion test expects.
std::unique_ptr<OGRLinearRing> Ring(const std::vector<std::pair<double, double>> &pts) {
  auto r = std::make_unique<OGRLinearRing>();
  for (auto &p : pts) r->addPoint(p.first, p.second);
  return r;
}

// The first ring is the exterior and later ones are holes. addRingDirectly takes ownership of the
// ring, hence release(); keeping the unique_ptr would free it twice.
std::unique_ptr<OGRPolygon> Poly(const std::vector<std::vector<std::pair<double, double>>> &rings) {
  auto p = std::make_unique<OGRPolygon>();
  for (auto &r : rings) p->addRingDirectly(Ring(r).release());
  return p;
}

std::unique_ptr<OGRLineString> Line(const std::vector<std::pair<double, double>> &pts) {
  auto l = std::make_unique<OGRLineString>();
  for (auto &p : pts) l->addPoint(p.first, p.second);
  return l;
}

const std::vector<std::pair<double, double>> kUnit = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
const std::vector<std::pair<double, double>> kHole = {{0.4, 0.4}, {0.6, 0.4}, {0.6, 0.6}, {0.4, 0.6}};

TEST(S57Geo, PointInPolygonFollowsTheCrossingRuleAndHoles) {
  auto sq = Poly({kUnit, kHole});
  struct Case {
    double x, y;
    // ext_only = 1 ignores holes, so (0.5, 0.5) in the middle of kHole turns from 0 to 1.
    int ext_only, expect;
  } cases[] = {
      {0.5, 0, 0, 0},  {0, 0.5, 0, 0},  {0.5, 1, 0, 1},  {1, 0.5, 0, 1},  // boundary rule
      {0.2, 0.2, 0, 1}, {1.5, 0.5, 0, 0}, {0.5, 0.5, 0, 0}, {0.5, 0.5, 1, 1},  // hole, unless exterior only
      {NAN, 0.5, 0, 0}, {0.5, NAN, 1, 0},                                   // no number is inside nothing
  };
  // Points on the bottom and left edges count as outside, those on the top and right as inside. Of
  // two squares stacked edge to edge, the shared edge thus belongs to the lower one only.
  for (auto &c : cases)
    EXPECT_EQ(c.expect, OGRPointInPolygon(sq.get(), c.ext_only, c.x, c.y)) << c.x << "," << c.y << " " << c.ext_only;
  auto line = Line({{0, 0}, {1, 1}});
  EXPECT_EQ(-1, OGRPointInPolygon(line.get(), 0, 0.5, 0.5));
  EXPECT_EQ(-1, OGRPointInPolygon(nullptr, 0, 0.5, 0.5));
  // A polygon without rings is valid input that contains nothing, so it gives 0 and not the -1 of
  // a wrong type or null.
  OGRPolygon empty;
  EXPECT_EQ(0, OGRPointInPolygon(&empty, 0, 0.5, 0.5));
}

TEST(S57Geo, NearTestsAtTheirLimits) {
  OGRPoint p(1, 1);
  // The offsets 3 and 4 give a distance of exactly 5 without rounding, so this tests a strict
  // comparison. The line test below includes its limit.
  EXPECT_EQ(0, OGRPointNearPoint(&p, 4, 5, 5));    // exactly 5 away: not near
  EXPECT_EQ(1, OGRPointNearPoint(&p, 4, 4.9, 5));
  EXPECT_EQ(-1, OGRPointNearPoint(nullptr, 0, 0, 1));
  auto l = Line({{0, 0}, {10, 0}, {10, 10}});
  EXPECT_EQ(1, OGRPointNearLine(l.get(), 5, 2, 2));   // exactly 2 away: near
  EXPECT_EQ(0, OGRPointNearLine(l.get(), 5, 2.01, 2));
  EXPECT_EQ(1, OGRPointNearLine(l.get(), 12, 5, 2));  // the second segment
  // The point lies on the first segment's extension, at distance 0 from the infinite line but 3
  // from its end, so distance must be measured to the segment.
  EXPECT_EQ(0, OGRPointNearLine(l.get(), -3, 0, 2));  // beyond the end point
  // A single point forms no segment, so nothing is near it, not even its own position.
  auto one = Line({{0, 0}});
  EXPECT_EQ(0, OGRPointNearLine(one.get(), 0, 0, 1));
  auto sq = Poly({kUnit});
  EXPECT_EQ(-1, OGRPointNearLine(sq.get(), 0, 0, 1));
}

TEST(S57Geo, LineMidpointTakesTheSegmentThatPassesHalf) {
  // The segments are 1 and 3 long, so half the length is 2, passed in the second. The result is
  // that segment's middle, (1, 1.5), not the point at half the length, (1, 1).
  auto l = Line({{0, 0}, {1, 0}, {1, 3}});
  double x = -1, y = -1;
  ASSERT_EQ(0, OGRLineMidpoint(l.get(), &x, &y));
  EXPECT_DOUBLE_EQ(1, x);
  EXPECT_DOUBLE_EQ(1.5, y);
  auto two = Line({{2, 2}, {4, 6}});
  ASSERT_EQ(0, OGRLineMidpoint(two.get(), &x, &y));
  EXPECT_DOUBLE_EQ(3, x);
  EXPECT_DOUBLE_EQ(4, y);
  auto one = Line({{2, 2}});
  EXPECT_EQ(-17, OGRLineMidpoint(one.get(), &x, &y));
  OGRPoint p(0, 0);
  EXPECT_EQ(-17, OGRLineMidpoint(&p, &x, &y));
  EXPECT_EQ(-1, OGRLineMidpoint(nullptr, &x, &y));
}

TEST(S57Geo, CentroidOfKindsAndTheUntouchedEnvelope) {
  double x, y, a;
  // The sevens match no bound of either shape, so an envelope that was written can be told from
  // one left alone.
  gt_envelope_st env = {7, 7, 7, 7};
  auto two = Line({{0, 0}, {2, 4}});
  ASSERT_EQ(0, OGRCentroid(two.get(), &x, &y, &a, &env));
  EXPECT_DOUBLE_EQ(1, x);
  EXPECT_DOUBLE_EQ(2, y);
  EXPECT_EQ(0, a);
  EXPECT_EQ(7, env.minx);  // a two-point line leaves it alone
  auto sq = Poly({{{10, 20}, {14, 20}, {14, 22}, {10, 22}}});
  ASSERT_EQ(0, OGRCentroid(sq.get(), &x, &y, &a, &env));
  EXPECT_DOUBLE_EQ(12, x);
  EXPECT_DOUBLE_EQ(21, y);
  EXPECT_DOUBLE_EQ(8, a);
  EXPECT_EQ(10, env.minx);
  EXPECT_EQ(20, env.miny);
  EXPECT_EQ(14, env.maxx);
  EXPECT_EQ(22, env.maxy);
  OGRPolygon empty;
  EXPECT_EQ(-1, OGRCentroid(&empty, &x, &y, &a, &env));
  EXPECT_EQ(-1, OGRCentroid(nullptr, &x, &y, &a, &env));
}

TEST(S57Geo, BestPointOfAnLShapeIsInsideItsLargerHalf) {
  // An L whose centroid (about 1.17, 1.17) falls in the notch outside it.
  auto l = Poly({{{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 4}, {0, 4}}});
  double cx, cy;
  ASSERT_EQ(0, OGRCentroid(l.get(), &cx, &cy, nullptr, nullptr));
  // This guards the test's premise: with the centroid inside, OGRBestPoint could return it and the
  // search in the halves would go untested.
  ASSERT_EQ(0, OGRPointInPolygon(l.get(), 1, cx, cy));
  double x, y, a;
  ASSERT_EQ(0, OGRBestPoint(l.get(), &x, &y, &a, nullptr));
  EXPECT_EQ(1, OGRPointInPolygon(l.get(), 1, x, y)) << x << "," << y;
  // The area is that of the whole polygon, 4 for the foot plus 3 for the rest of the leg, not the
  // 5 of the chosen half.
  EXPECT_DOUBLE_EQ(7, a);
  // Equal halves (square envelope split lower/upper): the upper half's part (the leg) wins ties;
  // here the lower half holds the foot (4 + 1 units), the upper only the leg (2): the foot wins.
  EXPECT_LT(y, 2);
  // A convex area keeps its centroid.
  auto sq = Poly({kUnit});
  ASSERT_EQ(0, OGRBestPoint(sq.get(), &x, &y, nullptr, nullptr));
  EXPECT_DOUBLE_EQ(0.5, x);
  EXPECT_DOUBLE_EQ(0.5, y);
  // A ring of zero area gives no finite centroid and no half with a point inside.
  auto flat = Poly({{{0, 0}, {1, 0}, {2, 0}}});
  // Starting from 5 shows that a failed search still writes zeros to the outputs.
  x = y = 5;
  EXPECT_EQ(-12, OGRBestPoint(flat.get(), &x, &y, nullptr, nullptr));
  EXPECT_EQ(0, x);
  EXPECT_EQ(0, y);
  auto line = Line({{0, 0}, {1, 1}});
  EXPECT_EQ(-1, OGRBestPoint(line.get(), &x, &y, nullptr, nullptr));
}

TEST(S57Geo, ClipToBoxKeepsHolesInsideAndRefusesWhatLiesOutside) {
  auto p = Poly({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{1, 1}, {2, 1}, {2, 2}, {1, 2}}, {{8, 8}, {9, 8}, {9, 9}, {8, 9}}});
  gt_envelope_st box = {-1, -1, 5, 5};
  OGRGeometry *out = nullptr;
  ASSERT_EQ(0, OGRClipPolygonToBox(p.get(), &out, &box));
  // The caller owns the clipped geometry. keep holds it to the end of the test, so out can be
  // reused below while c stays valid.
  std::unique_ptr<OGRGeometry> keep(out);
  ASSERT_EQ(wkbPolygon, wkbFlatten(out->getGeometryType()));
  OGRPolygon *c = static_cast<OGRPolygon *>(out);
  OGREnvelope e;
  c->getEnvelope(&e);
  // The box starts at -1 but the polygon at 0, so the result ends at the polygon's own edge there
  // and at the box's edge, 5, on the far sides.
  EXPECT_EQ(0, e.MinX);
  EXPECT_EQ(5, e.MaxX);
  EXPECT_EQ(5, e.MaxY);
  EXPECT_EQ(1, c->getNumInteriorRings());  // the far hole clips away
  EXPECT_EQ(1, OGRPointInPolygon(c, 0, 3, 3));
  EXPECT_EQ(0, OGRPointInPolygon(c, 0, 1.5, 1.5));
  gt_envelope_st far = {20, 20, 30, 30};
  // Cleared first, so that the null check below proves the refused clip stored no result.
  out = nullptr;
  EXPECT_EQ(-12, OGRClipPolygonToBox(p.get(), &out, &far));
  EXPECT_EQ(nullptr, out);
  auto line = Line({{0, 0}, {1, 1}});
  EXPECT_EQ(-1, OGRClipPolygonToBox(line.get(), &out, &box));
  EXPECT_EQ(-1, OGRClipPolygonToBox(p.get(), nullptr, &box));
  // Coordinates that are not numbers give nothing to fill.
  auto bad = Poly({{{0, 0}, {NAN, 0}, {1, 1}}});
  EXPECT_EQ(-12, OGRClipPolygonToBox(bad.get(), &out, &box));
}

TEST(S57Geo, PolygonConversionCopiesRingsAndHoleFlags) {
  auto p = Poly({kUnit, kHole});
  gt_polygon_st gp;
  ASSERT_EQ(0, OGRPoly2GT(p.get(), &gp, 0));
  ASSERT_EQ(2, gp.count);
  ASSERT_NE(nullptr, gp.holes);
  EXPECT_EQ(0, gp.holes[0]);
  EXPECT_EQ(1, gp.holes[1]);
  EXPECT_EQ(4, gp.rings[1].count);
  // Exact comparison is right here because coordinates are copied, not computed.
  EXPECT_EQ(0.6, gp.rings[1].points[2].x);
  EXPECT_EQ(0, GTPointInPolygon(&gp, 0.5, 0.5));
  EXPECT_GT(GTPointInPolygon(&gp, 0.2, 0.2), 0);
  // Each successful conversion fills gp with new arrays, so the previous ones must be freed before
  // gp is used again.
  GTPolygonFree(&gp);
  ASSERT_EQ(0, OGRPoly2GT(p.get(), &gp, 1));
  EXPECT_EQ(1, gp.count);
  // With the exterior only there is no flag array at all, so code must check holes for null before
  // indexing it.
  EXPECT_EQ(nullptr, gp.holes);
  GTPolygonFree(&gp);
  OGRPolygon empty;
  ASSERT_EQ(0, OGRPoly2GT(&empty, &gp, 0));
  // An empty polygon converts to one ring without points, so a count of 1 does not promise that
  // points[0] exists.
  EXPECT_EQ(1, gp.count);
  EXPECT_EQ(0, gp.rings[0].count);
  GTPolygonFree(&gp);
  auto line = Line({{0, 0}, {1, 1}});
  EXPECT_EQ(-1, OGRPoly2GT(line.get(), &gp, 0));
  GTPolygonFree(&gp);
}

TEST(S57Geo, VerificationAveragesPerimeterAndEnvelopeClear) {
  auto one = Line({{0, 0}});
  // The second argument changes the minimum: one point is enough for 129, while 30 needs two.
  EXPECT_EQ(0, OGRVerifyGeometry(one.get(), 129));  // soundings as one 3-D line
  EXPECT_EQ(-1, OGRVerifyGeometry(one.get(), 30));
  auto two = Line({{0, 0}, {1, 0}});
  EXPECT_EQ(0, OGRVerifyGeometry(two.get(), 30));
  OGRPolygon empty;
  EXPECT_EQ(-1, OGRVerifyGeometry(&empty, 42));
  auto sq = Poly({kUnit});
  EXPECT_EQ(0, OGRVerifyGeometry(sq.get(), 42));
  // Null passes verification, unlike in the other routines here, which answer it with -1.
  EXPECT_EQ(0, OGRVerifyGeometry(nullptr, 42));
  OGRPoint p(1, 2);
  EXPECT_EQ(0, OGRVerifyGeometry(&p, 75));
  double x, y, len;
  ASSERT_EQ(0, OGRAveragePoint(sq.get(), &x, &y));
  EXPECT_DOUBLE_EQ(0.5, x);
  ASSERT_EQ(0, OGRPerimeter(sq.get(), &len));
  // The side from the last point back to the first is counted although the ring is open; without
  // it the sum would be 3. A line is not closed this way, so the next one measures 1.
  EXPECT_DOUBLE_EQ(4, len);
  ASSERT_EQ(0, OGRPerimeter(two.get(), &len));
  EXPECT_DOUBLE_EQ(1, len);
  EXPECT_EQ(-1, OGRPerimeter(&p, &len));
  OGREnvelope e = {1, 2, 3, 4};
  EXPECT_EQ(0, OGREnvelopeClear(&e));
  EXPECT_EQ(0, e.MinX + e.MaxX + e.MinY + e.MaxY);
  EXPECT_EQ(-1, OGREnvelopeClear(nullptr));
}

}  // namespace
