// Tests of ring assembly from area edges: matching rules, direction, ring order, tolerance, open rings,
// and shuffled real-shaped areas whose area is checked against shapely.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "s57/ogr_polyasm.h"
#include "tests/support/testutil.h"

using namespace s57;

namespace {

// A chain of x/y vertices. A closed ring repeats its first point at the end, and comparing two
// chains is an exact comparison of doubles, vertex by vertex and in order.
typedef std::vector<std::pair<double, double>> Pts;

// Returns a heap object that the caller must hand on; addGeometryDirectly in Build makes the
// collection its owner.
OGRLineString *Edge(const Pts &pts) {
  auto *l = new OGRLineString();
  for (auto &p : pts) l->addPoint(p.first, p.second);
  return l;
}

// Copies x and y only, so a ring that has become 3D still compares by its plan position.
Pts RingPts(const OGRLinearRing *r) {
  Pts v;
  for (int i = 0; i < r->getNumPoints(); i++) v.push_back({r->getX(i), r->getY(i)});
  return v;
}

// err starts at -1, which is neither OGRERR_NONE nor OGRERR_FAILURE, so a builder that never sets
// it fails the checks.
struct Result {
  std::unique_ptr<OGRPolygon> poly;
  OGRErr err = -1;
};

// The collection and its edges die on return, so the polygon handed back must hold its own copy of
// the points.
Result Build(const std::vector<Pts> &edges, int bestEffort = 1, int autoClose = 0, double tol = 0) {
  OGRGeometryCollection c;
  for (auto &e : edges) c.addGeometryDirectly(Edge(e));
  Result r;
  r.poly.reset(OGRBuildPolygonFromEdges(&c, bestEffort, autoClose, &r.err, tol));
  return r;
}

}  // namespace

TEST(PolygonAssembly, MatchingRules) {
  struct {
    const char *name;
    std::vector<Pts> edges;
    int bestEffort;
    double tol;
    OGRErr err;
    std::vector<Pts> rings;
  } cases[] = {
      {"empty collection", {}, 1, 0, OGRERR_NONE, {}},
      {"edges without points", {{}, {}}, 1, 0, OGRERR_NONE, {}},
      {"second edge same direction goes backwards, shared point once",
       {{{0, 0}, {1, 0}}, {{0, 0}, {1, 0}}}, 1, 0, OGRERR_NONE, {{{0, 0}, {1, 0}, {0, 0}}}},
      {"closed single edge", {{{0, 0}, {1, 0}, {1, 1}, {0, 0}}}, 1, 0, OGRERR_NONE, {{{0, 0}, {1, 0}, {1, 1}, {0, 0}}}},
      {"three edges in any order and direction",
       {{{1, 1}, {0, 1}, {0, 0}}, {{1, 0}, {0, 0}}, {{1, 0}, {1, 1}}}, 1, 0, OGRERR_NONE,
       {{{1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1}}}},
      {"node of three edges takes the earlier unused edge",
       {{{0, 0}, {1, 0}}, {{1, 0}, {2, 0}, {0, 0}}, {{1, 0}, {1, 1}, {0, 0}}}, 0, 0, OGRERR_FAILURE,
       {{{0, 0}, {1, 0}, {2, 0}, {0, 0}}, {{1, 0}, {1, 1}, {0, 0}}}},
      {"tolerance matches the nearest end",
       {{{0, 0}, {1, 0}}, {{1.004, 0}, {0, 1}}, {{1.001, 0}, {0.5, 1}, {0, 0.0005}}}, 0, 0.01, OGRERR_FAILURE,
       {{{0, 0}, {1, 0}, {1.001, 0}, {0.5, 1}, {0, 0.0005}}, {{1.004, 0}, {0, 1}}}},
      {"an end exactly at the tolerance does not match",
       {{{0, 0}, {1, 0}}, {{1.5, 0}, {0, 0}}}, 0, 0.5, OGRERR_FAILURE, {{{0, 0}, {1, 0}}, {{1.5, 0}, {0, 0}}}},
  };
  for (auto &c : cases) {
    // Vertices must match exactly, so the cases also pin what a join keeps. With tolerance 0 the
    // shared point appears once. In the case with tolerance 0.01, the ends 1.004 and 1.001 both
    // lie within reach of (1,0); the nearer edge is taken, and both (1,0) and (1.001,0) stay in
    // the ring.
    Result r = Build(c.edges, c.bestEffort, 0, c.tol);
    // Even an empty collection must yield a polygon object, just one without rings.
    ASSERT_TRUE(r.poly) << c.name;
    EXPECT_EQ(c.err, r.err) << c.name;
    ASSERT_EQ(static_cast<int>(c.rings.size()), r.poly->getNumRings()) << c.name;
    for (size_t i = 0; i < c.rings.size(); i++) EXPECT_EQ(c.rings[i], RingPts(r.poly->getRing(i))) << c.name << " ring " << i;
  }
}

TEST(PolygonAssembly, ExteriorRingIsTheLargestBoxTiesKeepTheFirst) {
  // Inner square traced first (its edges come first), then the outer one.
  std::vector<Pts> edges = {{{1, 1}, {2, 1}, {2, 2}}, {{2, 2}, {1, 2}, {1, 1}},
                            {{0, 0}, {5, 0}}, {{5, 0}, {5, 5}, {0, 5}}, {{0, 5}, {0, 0}}};
  Result r = Build(edges);
  ASSERT_EQ(2, r.poly->getNumRings());
  EXPECT_EQ(OGRERR_NONE, r.err);
  OGREnvelope e;
  r.poly->getExteriorRing()->getEnvelope(&e);
  // MaxX tells the squares apart: 5 for the outer one, 2 for the inner.
  EXPECT_EQ(5, e.MaxX);
  EXPECT_EQ(1, r.poly->getNumInteriorRings());
  // Without best effort the tracing order stays.
  Result plain = Build(edges, 0);
  // e still holds the outer box here, so the 2 below is met only if getEnvelope overwrites it
  // rather than widening it.
  plain.poly->getExteriorRing()->getEnvelope(&e);
  EXPECT_EQ(2, e.MaxX);
  // Equal boxes: the first traced stays ring 0.
  Result ties = Build({{{0, 0}, {1, 0}, {1, 1}, {0, 0}}, {{5, 5}, {6, 5}, {6, 6}, {5, 5}}});
  EXPECT_EQ(0, ties.poly->getExteriorRing()->getX(0));
}

TEST(PolygonAssembly, OpenRingsGoLastAndAutoCloseMakesThem3D) {
  // open, open, closed, open, closed -> closed rings first, then the first, fourth and second ring.
  std::vector<Pts> edges = {
      {{100, 0}, {101, 0}},                       // A open
      {{200, 0}, {201, 0}},                       // B open
      {{0, 0}, {9, 0}, {9, 9}, {0, 0}},           // C closed (largest box)
      {{300, 0}, {301, 0}},                       // D open
      {{20, 20}, {21, 20}, {21, 21}, {20, 20}},   // E closed
  };
  Result r = Build(edges);
  EXPECT_EQ(OGRERR_FAILURE, r.err);
  ASSERT_EQ(5, r.poly->getNumRings());
  // The first x of each ring identifies it: C, E, A, D, B. The open rings therefore do not keep
  // their input order.
  double firstX[] = {0, 20, 100, 300, 200};
  for (int i = 0; i < 5; i++) EXPECT_EQ(firstX[i], r.poly->getRing(i)->getX(0)) << i;
  EXPECT_EQ(2, r.poly->getRing(2)->getNumPoints());  // open ring ends where tracing stopped

  // A square with one edge missing, closed automatically.
  std::vector<Pts> gap = {{{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}, {{1, 1}, {0, 1}}};
  // The three edges join into (0,0), (1,0), (1,1), (0,1): four points, with the last one not
  // returning to the start.
  Result open = Build(gap, 1, 0);
  EXPECT_EQ(OGRERR_FAILURE, open.err);
  EXPECT_EQ(4, open.poly->getRing(0)->getNumPoints());
  Result closed = Build(gap, 1, 1);
  // Closing the gap does not clear the error, so a caller cannot conclude from OGRERR_FAILURE that
  // a ring is still open.
  EXPECT_EQ(OGRERR_FAILURE, closed.err);
  const OGRLinearRing *ring = closed.poly->getRing(0);
  ASSERT_EQ(5, ring->getNumPoints());
  EXPECT_EQ(0, ring->getX(4));
  EXPECT_EQ(0, ring->getY(4));
  EXPECT_EQ(3, ring->getCoordinateDimension());
  EXPECT_EQ(wkbPolygon25D, closed.poly->getGeometryType());
}

TEST(PolygonAssembly, NonLineMembersAreIgnored) {
  OGRGeometryCollection c;
  c.addGeometryDirectly(new OGRPoint(1, 1));
  c.addGeometryDirectly(Edge({{0, 0}, {1, 0}, {0, 1}, {0, 0}}));
  OGRErr err = -1;
  std::unique_ptr<OGRPolygon> p(OGRBuildPolygonFromEdges(&c, 1, 0, &err, 0));
  EXPECT_EQ(OGRERR_NONE, err);
  EXPECT_EQ(1, p->getNumRings());
  // A null collection gives an empty polygon, and the error pointer may be null as well.
  std::unique_ptr<OGRPolygon> q(OGRBuildPolygonFromEdges(nullptr, 1, 0, nullptr, 0));
  EXPECT_EQ(0, q->getNumRings());
}

// Areas shaped like chart areas (a jagged coast with two islands), cut into edges of random length, shuffled
// and randomly reversed, assemble into the same rings; the area is checked against shapely.
TEST(PolygonAssembly, ShuffledEdgesGiveTheAreaShapelyComputes) {
  // The fixed seed makes a failing round repeatable, since the radii, cuts, reversals and shuffle
  // all draw from this one generator.
  std::mt19937 rng(11);
  // These limits keep the shapes apart: the coast stays about 7 or more from the origin, while the
  // islands reach at most about 5.1 (3.16 + 1.95) and 6.0 (4.47 + 1.56).
  std::uniform_real_distribution<double> jitter(0.7, 1.3);
  auto star = [&](double cx, double cy, double r, int n, bool clockwise) {
    Pts p;
    for (int i = 0; i < n; i++) {
      double a = 2 * M_PI * i / n * (clockwise ? -1 : 1);
      double rr = r * jitter(rng);
      p.push_back({cx + rr * cos(a), cy + rr * sin(a)});
    }
    // Copies the first point instead of computing it again, because a new jitter draw would leave
    // the ring open.
    p.push_back(p[0]);
    return p;
  };
  for (int round = 0; round < 5; round++) {
    std::vector<Pts> rings = {star(0, 0, 10, 60 + round * 7, false), star(-3, 1, 1.5, 12, true),
                              star(4, -2, 1.2, 9, false)};
    std::vector<Pts> edges;
    for (auto &ring : rings) {
      size_t i = 0;
      while (i + 1 < ring.size()) {
        size_t len = 1 + rng() % 6;
        // Stops the last edge at the closing point: with 61 points, i = 58 and len = 6, j is 60
        // and the edge gets three points.
        size_t j = std::min(ring.size() - 1, i + len);
        Pts e(ring.begin() + i, ring.begin() + j + 1);
        if (rng() % 2) std::reverse(e.begin(), e.end());
        edges.push_back(e);
        // The next edge starts on the vertex where this one ended, so neighbours share identical
        // doubles and join at tolerance 0.
        i = j;
      }
    }
    std::shuffle(edges.begin(), edges.end(), rng);
    Result r = Build(edges);
    EXPECT_EQ(OGRERR_NONE, r.err);
    ASSERT_EQ(3, r.poly->getNumRings());
    OGREnvelope got, want;
    // Only the exterior ring has a known position after the shuffle; the two islands may come out
    // in either order.
    r.poly->getExteriorRing()->getEnvelope(&got);
    OGRLineString outer;
    for (auto &p : rings[0]) outer.addPoint(p.first, p.second);
    outer.getEnvelope(&want);
    EXPECT_EQ(want.MinX, got.MinX);
    EXPECT_EQ(want.MaxY, got.MaxY);
    for (int i = 0; i < 3; i++) EXPECT_TRUE(r.poly->getRing(i)->get_IsClosed());

    std::ostringstream py;
    // 17 significant digits carry a double through text unchanged, so shapely computes on the same
    // coordinates. The inner stream in list needs its own setting.
    py.precision(17);
    py << "from shapely.geometry import Polygon\n";
    auto list = [&](const Pts &p) {
      std::ostringstream s;
      s.precision(17);
      s << "[";
      for (auto &q : p) s << "(" << q.first << "," << q.second << "),";
      s << "]";
      return s.str();
    };
    py << "print(repr(Polygon(" << list(rings[0]) << ",[" << list(rings[1]) << "," << list(rings[2])
       << "]).area))\n";
    nvtest::TempDir dir;
    ASSERT_TRUE(nvtest::WriteFile(dir.file("area.py"), py.str()));
    std::string out;
    ASSERT_EQ(0, nvtest::RunCommand(std::string(nvtest::Python()) + " " + dir.file("area.py"), &out));
    double shapely = atof(out.c_str());
    // atof returns 0 for text that is not a number, which this catches. Even with the smallest
    // radii the coast encloses about 153, and the islands take away less than 19.
    ASSERT_GT(shapely, 100);
    // The tolerance is relative, as the two programs may round their sums differently. A match
    // also requires get_Area to subtract both islands, although one runs clockwise and the other
    // counterclockwise.
    EXPECT_NEAR(shapely, r.poly->get_Area(), 1e-9 * shapely) << "round " << round;
  }
}
