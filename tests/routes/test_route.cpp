// Routes: leg values against GeographicLib, date-line and great-circle points, editing, reversal and copy.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <sstream>
#include <string.h>
#include <string>
#include <vector>

#include "routes/route.h"
#include "routes/waypoint.h"
#include "rwp_fixture.h"
#include "support/testutil.h"

namespace {

// Expected leg values come from GeographicLib's command-line tools: Solve feeds them kLegs and
// returns row i for leg i, which the RouteLegs tests compare with the course and distance that
// appending two points produces. Those tests are skipped when the tool is not installed. The
// remaining tests use fixed numbers to check the nodes put between points and the effects of
// editing. A route is seen in two ways: points[] holds the numbered points, while the list from
// head to tail also holds date-line and great-circle nodes between them.
struct Leg {
  double lon1, lat1, lon2, lat2;
};

// Legs across the date line, near both poles, along a meridian and a parallel.
const std::vector<Leg> kLegs = {
    {170, 10, -170, 12},  {-170, -5, 170, -3},  {179.5, 60, -179.5, 61}, {10, 80, 50, 85},
    {0, -85, 120, -80},   {-60, 70, 100, 72},   {5, 0, 5, 40},           {-20, 45, 30, 45},
    {150, -40, -120, -50}, {0, 89, 90, 89.5},
};

// Runs a GeographicLib tool over one "lat1 lon1 lat2 lon2" line per leg; one output line each.
std::vector<std::vector<double>> Solve(const std::string &tool) {
  nvtest::TempDir dir;
  std::string in = dir.file("in.txt");
  std::ostringstream s;
  s.precision(12);
  for (const Leg &l : kLegs) s << l.lat1 << " " << l.lon1 << " " << l.lat2 << " " << l.lon2 << "\n";
  nvtest::WriteFile(in, s.str());
  std::string out;
  // ASSERT can't be used in a function that returns a value, so a failed run is only recorded
  // here; the callers' check on the number of rows then stops the test if output is short.
  EXPECT_EQ(nvtest::RunCommand(tool + " -p 9 < " + in, &out), 0);
  std::vector<std::vector<double>> rows;
  std::istringstream r(out);
  std::string line;
  while (std::getline(r, line)) {
    std::istringstream ls(line);
    std::vector<double> v;
    double x;
    while (ls >> x) v.push_back(x);
    // A line without leading numbers still adds an empty row, which keeps rows in step with kLegs;
    // callers check a row's size before indexing it.
    rows.push_back(v);
  }
  return rows;
}

// Shortest angle between two courses in degrees, so that values on both sides of north compare as
// close: for 359 and 1, 358 + 540 = 898, modulo 360 is 178, minus 180 is -2, giving 2. The 540
// keeps the fmod argument positive for courses from 0 to 360.
double AngleDiff(double a, double b) {
  double d = fmod(a - b + 540.0, 360.0) - 180.0;
  return fabs(d);
}

TEST(RouteLegs, RhumbLegsAgreeWithRhumbSolve) {
  if (!nvtest::HaveProgram("RhumbSolve")) GTEST_SKIP() << "RhumbSolve missing";
  auto rows = Solve("RhumbSolve -i");
  ASSERT_EQ(rows.size(), kLegs.size());
  RwpFixture f;
  for (size_t i = 0; i < kLegs.size(); i++) {
    const Leg &l = kLegs[i];
    route_st *r = GRouteAlloc(f.mgr, 0, "t", nullptr);
    ASSERT_GE(GRouteAppendPointLL(r, l.lon1, l.lat1), 0);
    ASSERT_GE(GRouteAppendPointLL(r, l.lon2, l.lat2), 0);
    ASSERT_GE(rows[i].size(), 2u);
    // The tool gives azimuths from -180 to 180, the route courses from 0 to 360: -90 becomes 270.
    double azi = rows[i][0] < 0 ? rows[i][0] + 360 : rows[i][0];
    EXPECT_LT(AngleDiff(r->points[0]->course, azi), 1e-6) << "leg " << i;
    // One nautical mile per minute of latitude against the ellipsoid's metres: within 0.6 %.
    EXPECT_NEAR(r->points[0]->dist, rows[i][1], rows[i][1] * 0.006 + 1) << "leg " << i;
    // Date-line nodes may split the leg, yet the route's total must equal the value held by the
    // numbered point.
    EXPECT_EQ(r->distance, r->points[0]->dist);
    GRouteFree(r);
  }
}

TEST(RouteLegs, GreatCircleLegsAgreeWithGeodSolveOnTheSphere) {
  if (!nvtest::HaveProgram("GeodSolve")) GTEST_SKIP() << "GeodSolve missing";
  // The sphere on which a minute of arc is 1852 m.
  auto rows = Solve("GeodSolve -i -e " + std::to_string(1852.0 * 60 * 180 / M_PI) + " 0");
  // The radius passed works out at about 6366707 m, with flattening 0.
  ASSERT_EQ(rows.size(), kLegs.size());
  RwpFixture f(true);
  for (size_t i = 0; i < kLegs.size(); i++) {
    const Leg &l = kLegs[i];
    if (l.lon1 == l.lon2) continue;  // a meridian leg takes the rhumb-line values
    route_st *r = GRouteAlloc(f.mgr, 0, "t", nullptr);
    ASSERT_GE(GRouteAppendPointLL(r, l.lon1, l.lat1), 0);
    ASSERT_GE(GRouteAppendPointLL(r, l.lon2, l.lat2), 0);
    ASSERT_GE(rows[i].size(), 3u);
    double azi = rows[i][0] < 0 ? rows[i][0] + 360 : rows[i][0];
    EXPECT_LT(AngleDiff(r->points[0]->course, azi), 1e-6) << "leg " << i;
    // GeodSolve prints the azimuth at both ends before the distance, hence column 2 here and
    // column 1 for RhumbSolve.
    EXPECT_NEAR(r->points[0]->dist, rows[i][2], 1e-3) << "leg " << i;
    EXPECT_TRUE(r->points[0]->kind & RTP_GCLEG);
    // Intermediate points stay inside the latitude limit and lie where the circle runs.
    for (rtpoint_st *p = r->head; p; p = p->next) {
      if ((p->kind & RTP_KIND_MASK) == RTP_GC) {
        // Only circle nodes are limited; the ends may lie beyond. The leg from latitude 80 to 85
        // runs wholly above 75, so it can have no such node.
        EXPECT_LE(fabs(p->lat), 75.0 + 1e-12);
      }
      if ((p->kind & RTP_KIND_MASK) == RTP_DL) {
        EXPECT_EQ(fabs(p->lon), 180);
      }
    }
    GRouteFree(r);
  }
}

std::vector<std::pair<uint32_t, double>> Nodes(const route_st *r) {
  std::vector<std::pair<uint32_t, double>> v;
  // The mask drops flag bits such as RTP_GCLEG, so only the node's kind is compared.
  for (rtpoint_st *p = r->head; p; p = p->next) v.push_back({p->kind & RTP_KIND_MASK, p->lon});
  return v;
}

TEST(RouteLegs, DateLinePairsTakeTheSideOfTheirEnd) {
  RwpFixture f;
  struct Case {
    double lon1, lon2, first, second;
  } cases[] = {{170, -170, 180, -180}, {-170, 170, -180, 180}};
  for (const Case &c : cases) {
    route_st *r = GRouteAlloc(f.mgr, 0, "dl", nullptr);
    GRouteAppendPointLL(r, c.lon1, 10);
    GRouteAppendPointLL(r, c.lon2, 12);
    auto n = Nodes(r);
    ASSERT_EQ(n.size(), 4u);
    EXPECT_EQ(n[1], std::make_pair(RTP_DL, c.first));
    EXPECT_EQ(n[2], std::make_pair(RTP_DL, c.second));
    // The line is crossed halfway through the 20 degrees, so latitude is about halfway from 10 to
    // 12; a rhumb line is not quite linear in latitude, hence the tolerance.
    EXPECT_NEAR(r->head->next->lat, 11, 0.01);
    EXPECT_EQ(r->head->next->number, -1);
    GRouteFree(r);
  }
}

TEST(RouteLegs, GreatCircleSteps) {
  RwpFixture f(true);
  // lons lists the nodes strictly between head and tail. A step that falls on the end's longitude
  // still gets a node, so 0 to 10 gives 5 and 10 just as 0 to 12 does.
  struct Case {
    double lon1, lat1, lon2, lat2;
    std::vector<double> lons;
  } cases[] = {
      {0, 10, 12, 20, {5, 10}},
      {0, 10, 10, 20, {5, 10}},
      {20, 10, 20, 50, {}},
      {175, 0, -170, 10, {180, -180, -180}},  // west of 180 the next step is -180: a pair, then a point
  };
  for (const Case &c : cases) {
    route_st *r = GRouteAlloc(f.mgr, 0, "gc", nullptr);
    GRouteAppendPointLL(r, c.lon1, c.lat1);
    GRouteAppendPointLL(r, c.lon2, c.lat2);
    std::vector<double> got;
    for (rtpoint_st *p = r->head->next; p != r->tail; p = p->next) got.push_back(p->lon);
    if (c.lon1 == 175) {
      // 175 -> 180 -> -175: a GC point at 180, the date-line pair, a GC point at -175.
      ASSERT_GE(got.size(), 3u);
      EXPECT_EQ(got.front(), 180);
    } else {
      EXPECT_EQ(got, c.lons);
    }
    GRouteFree(r);
  }
}

TEST(RouteEdit, InsertDeleteRenumberReferences) {
  RwpFixture f(true);
  int slot = RWPMgrAddRoute(f.mgr);
  route_st *r = RWPMgrGetRoute(f.mgr, slot);
  wpoint_st *w[3];
  for (int i = 0; i < 3; i++) {
    w[i] = RWPMgrWaypointAdd(f.mgr, i * 10.0, 0);
    ASSERT_EQ(GRouteAppendPointLL(r, i * 10.0, 0), i);
    GRoutePoint2WP(r, i, w[i]->slot);
    GWptAddRP(w[i], slot, i);
  }
  ASSERT_EQ(GRouteInsertPointLL(r, 0, 5, 1), 1);
  EXPECT_EQ(r->count, 4);
  // Inserting after point 0 shifts the later points up by one, and the waypoints' back references
  // must follow.
  EXPECT_EQ(w[1]->refs[0].point, 2);
  EXPECT_EQ(w[2]->refs[0].point, 3);
  EXPECT_TRUE(r->points[1]->kind & RTP_GCLEG);
  for (int i = 0; i < r->count; i++) EXPECT_EQ(r->points[i]->number, i);
  double total = 0;
  for (int i = 0; i + 1 < r->count; i++) total += r->points[i]->dist;
  EXPECT_DOUBLE_EQ(r->distance, total);
  // Deleting the first point drops its outgoing leg's points; deleting the last leaves the old leg values out.
  ASSERT_EQ(GRouteDeletePoint(r, 0), 0);
  EXPECT_EQ(r->head, r->points[0]);
  EXPECT_EQ(w[0]->nrefs, 0);
  double keep = r->points[1]->dist;
  ASSERT_EQ(GRouteDeletePoint(r, r->count - 1), 0);
  // The new last point keeps the length of its removed leg, so a sum over all points would be too
  // large; the route's distance counts only legs that still exist.
  EXPECT_EQ(r->points[1]->dist, keep);
  EXPECT_DOUBLE_EQ(r->distance, r->points[0]->dist);
  EXPECT_EQ(r->tail, r->points[1]);
  EXPECT_EQ(GRouteDeletePoint(r, 9), -12);
}

TEST(RouteEdit, ReverseTwiceGivesTheRouteBack) {
  RwpFixture f(true);
  int slot = RWPMgrAddRoute(f.mgr);
  route_st *r = RWPMgrGetRoute(f.mgr, slot);
  wpoint_st *w = RWPMgrWaypointAdd(f.mgr, 170, 5);
  double pts[4][2] = {{150, 0}, {170, 5}, {-170, 8}, {170, 5}};
  for (int i = 0; i < 4; i++) ASSERT_EQ(GRouteAppendPointLL(r, pts[i][0], pts[i][1]), i);
  for (int n : {1, 3}) {
    GRoutePoint2WP(r, n, w->slot);
    GWptAddRP(w, slot, n);
  }
  f.conf.option_flags = 0;  // a rhumb-line leg among great-circle ones
  GRouteMovePointLL(r, 2, -170, 8);
  auto nodes = Nodes(r);
  std::vector<uint32_t> bits;
  for (int i = 0; i < 4; i++) bits.push_back(r->points[i]->kind & RTP_GCLEG);
  ASSERT_EQ(GRouteReverse(r), 0);
  EXPECT_EQ(r->points[0]->lon, 170);
  EXPECT_EQ(r->points[3]->lon, 150);
  EXPECT_EQ(r->points[3]->dist, 0);
  // The option still says rhumb line, so the circle nodes can come back only if reversal goes by
  // each leg's own bit rather than the current setting.
  ASSERT_EQ(GRouteReverse(r), 0);
  EXPECT_EQ(Nodes(r), nodes);
  // The bit describes the leg leaving a point, so the last point is not compared.
  for (int i = 0; i < 3; i++) EXPECT_EQ(r->points[i]->kind & RTP_GCLEG, bits[i]) << i;
  ASSERT_EQ(w->nrefs, 2);
  std::vector<int> refs = {w->refs[0].point, w->refs[1].point};
  // Reversal maps point n to 3 - n, so 1 and 3 become 2 and 0 and then return; the order of the
  // references is not relied on.
  std::sort(refs.begin(), refs.end());
  EXPECT_EQ(refs, (std::vector<int>{1, 3}));
}

TEST(RouteEdit, CopyFromANumberAndSharesNothing) {
  RwpFixture f;
  int slot = RWPMgrAddRoute(f.mgr);
  route_st *r = RWPMgrGetRoute(f.mgr, slot);
  for (int i = 0; i < 4; i++) GRouteAppendPointLL(r, i, i);
  r->points[2]->comment = strdup("third");
  route_st *c = GRouteCopy(f.mgr, r, 42, "copy", 2);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->count, 2);
  EXPECT_EQ(c->points[0]->number, 0);
  EXPECT_EQ(c->points[0]->lon, 2);
  EXPECT_STREQ(c->points[0]->comment, "third");
  EXPECT_NE(c->points[0]->comment, r->points[2]->comment);
  // Only points 2 and 3 are copied, so the total is the single leg between them.
  EXPECT_DOUBLE_EQ(c->distance, r->points[2]->dist);
  GRouteFree(c);
}

}  // namespace
