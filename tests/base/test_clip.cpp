// Tests of polygon clipping and the box-in-polygon test: fixed cases, areas against Shapely/GEOS on random
// polygons with and without holes, point classification of results, refused input and memory failures.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <atomic>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/clip.h"
#include "support/testutil.h"

// Allocation failure injection: the n-th allocation after Arm(n) fails once. Not under sanitizers, which
// bring their own allocator.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define NV_FAIL_ALLOC 1
extern "C" {
// The C library's own entry points. The replacements below forward to them, because a call to
// malloc from inside malloc would recurse.
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
}
namespace {
// Requests still to let through before one fails; negative means disarmed. Set to 2, it passes two
// requests while counting down to 0, then the third gets null and the counter is left at -1.
std::atomic<long> g_fail_in{-1};
// Failures handed out since the test last reset it. Zero after an operation means the operation
// made too few allocations to reach the armed one.
std::atomic<long> g_failed{0};
bool FailNow() {
  if (g_fail_in.load(std::memory_order_relaxed) < 0) return false;
  // fetch_sub returns the value before the subtraction, so just one caller sees 0. That request
  // fails and the counter drops to -1, which disarms the injection.
  if (g_fail_in.fetch_sub(1) == 0) {
    g_failed++;
    return true;
  }
  return false;
}
}  // namespace
// These definitions serve the whole test program, gtest and the standard library included, so the
// countdown may be armed only right around the call under test. free needs no counterpart, as the
// memory still comes from the C library.
extern "C" void *malloc(size_t n) { return FailNow() ? nullptr : __libc_malloc(n); }
extern "C" void *calloc(size_t a, size_t b) { return FailNow() ? nullptr : __libc_calloc(a, b); }
extern "C" void *realloc(void *p, size_t n) { return FailNow() ? nullptr : __libc_realloc(p, n); }
#endif

namespace {

using Ring = std::vector<gt_xy_st>;

// Owns a gt_polygon_st for the length of a scope. All bytes zero is the empty polygon, ready as an
// operand or a result. Copying is deleted because two owners would free the same rings.
struct Poly {
  gt_polygon_st p;
  Poly() { memset(&p, 0, sizeof p); }
  ~Poly() { GTPolygonFree(&p); }
  Poly(const Poly &) = delete;
  Poly &operator=(const Poly &) = delete;
  // The ring's points are only lent for the call: tests pass temporaries such as Box(...), so the
  // polygon has to hold its own copy afterwards.
  void Add(const Ring &r, int hole) {
    gt_line_st l;
    memset(&l, 0, sizeof l);
    l.count = (int)r.size();
    l.points = const_cast<gt_xy_st *>(r.data());
    // A fatal assertion returns from Add alone, so after a failure here the calling test carries
    // on without this ring.
    ASSERT_EQ(0, GTPolygonAddRing(&p, &l, hole, 0));
  }
};

// Four corners, counter-clockwise with y upwards when x0 < x1 and y0 < y1. The first point is not
// repeated at the end; the ring closes implicitly.
Ring Box(double x0, double y0, double x1, double y1) { return Ring{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// Shoelace sum over the edges, with the modulo supplying the closing edge and fabs removing the
// effect of direction. Box(3, 3, 6, 6) gives -9 + 18 + 18 - 9 = 18, halved to 9.
double RingArea(const gt_line_st &r) {
  double a = 0;
  for (int i = 0; i < r.count; i++) {
    const gt_xy_st &p = r.points[i], &q = r.points[(i + 1) % r.count];
    a += p.x * q.y - q.x * p.y;
  }
  return fabs(a) / 2;
}

// Area of a clip result: outer contours minus holes, by the result's hole flags.
double ResultArea(const gt_polygon_st &p) {
  // An island inside a hole must be flagged as an outer ring to be added back. A result with no
  // rings has a null hole array and gives 0.
  double a = 0;
  for (int i = 0; i < p.count; i++) a += (p.holes && p.holes[i] ? -1 : 1) * RingArea(p.rings[i]);
  return a;
}

// The form every result must have.
void ExpectResultForm(const gt_polygon_st &r) {
  // A computed result leaves the envelopes of the polygon and its rings empty. Results that are
  // plain copies of an operand keep theirs, so this check does not fit them.
  EXPECT_TRUE(EnvelopeIsEmpty(&r.envelope));
  EXPECT_EQ(r.count > 0, r.holes != nullptr);
  for (int i = 0; i < r.count; i++) {
    const gt_line_st &l = r.rings[i];
    EXPECT_GE(l.count, 3);
    EXPECT_EQ(nullptr, l.values);
    EXPECT_TRUE(EnvelopeIsEmpty(&l.envelope));
    // Rings are stored open: the last point must differ from the first, since readers add the
    // closing edge themselves.
    EXPECT_FALSE(l.points[0].x == l.points[l.count - 1].x && l.points[0].y == l.points[l.count - 1].y);
  }
}

// The first argument of GTPolygonClip selects the operation: 1 is subject minus clip polygon, 2
// the intersection, 3 the symmetric difference, 4 the union.
TEST(Clip, SquareMinusInnerSquareGivesOuterAndHole) {
  Poly a, b, r;
  a.Add(Box(0, 0, 10, 10), 0);
  b.Add(Box(3, 3, 6, 6), 0);
  ASSERT_EQ(0, GTPolygonClip(1, &a.p, &b.p, &r.p, 0, 0));
  ExpectResultForm(r.p);
  ASSERT_EQ(2, r.p.count);
  // The flags are summed and looked up per ring because the order of the two rings is not part of
  // the contract. Small whole coordinates are exact in a double, so 100, 9 and 91 can be compared
  // without a tolerance.
  int holes = r.p.holes[0] + r.p.holes[1];
  EXPECT_EQ(1, holes);
  for (int i = 0; i < 2; i++) EXPECT_EQ(r.p.holes[i] ? 9.0 : 100.0, RingArea(r.p.rings[i]));
  EXPECT_EQ(91.0, ResultArea(r.p));
}

// The difference keeps only the first unit square and the intersection nothing, while symmetric
// difference and union both keep two rings of total area 2. Neither square lies in the other, so
// no ring may be a hole.
TEST(Clip, DisjointSquares) {
  Poly a, b;
  a.Add(Box(0, 0, 1, 1), 0);
  b.Add(Box(5, 0, 6, 1), 0);
  struct {
    int op, rings;
    double area;
  } cases[] = {{1, 1, 1}, {2, 0, 0}, {3, 2, 2}, {4, 2, 2}};
  for (auto &c : cases) {
    Poly r;
    ASSERT_EQ(0, GTPolygonClip(c.op, &a.p, &b.p, &r.p, 0, 0)) << c.op;
    ExpectResultForm(r.p);
    EXPECT_EQ(c.rings, r.p.count) << c.op;
    EXPECT_EQ(c.area, ResultArea(r.p)) << c.op;
    for (int i = 0; i < r.p.count; i++) EXPECT_EQ(0, r.p.holes[i]);
  }
}

// Union with an empty operand on either side, and subtracting an empty one, must return the other
// polygon as a copy. Symmetric difference with an empty operand has the same area but is not held
// to be a copy, which RandomRingsFuzz relies on.
TEST(Clip, EmptyOperandShortCuts) {
  Poly a, empty;
  a.Add(Box(0, 0, 2, 2), 0);
  a.Add(Box(0.5, 0.5, 1, 1), 1);
  // A marker to recognise in the result, showing that the copy carries the flags over.
  a.p.flags = 77;
  gt_envelope_st env = a.p.envelope;
  struct {
    int op;
    bool subject_empty;
    int rings;  // -1: a copy of a
  } cases[] = {{4, false, -1}, {4, true, -1}, {1, false, -1}, {1, true, 0}, {2, false, 0}, {2, true, 0},
               {3, false, 2},  {3, true, 2}};
  for (auto &c : cases) {
    Poly r;
    const gt_polygon_st *s = c.subject_empty ? &empty.p : &a.p;
    const gt_polygon_st *k = c.subject_empty ? &a.p : &empty.p;
    ASSERT_EQ(0, GTPolygonClip(c.op, s, k, &r.p, 0, 0));
    if (c.rings >= 0) {
      EXPECT_EQ(c.rings, r.p.count) << c.op;
      if (c.rings) {
        // The 2 by 2 square less its hole of 0.5 by 0.5.
        EXPECT_EQ(4 - 0.25, ResultArea(r.p));
      }
      continue;
    }
    // A copy as GTPolygonCopy makes it: flags, envelope, rings with their envelopes and hole flags.
    EXPECT_EQ(77, r.p.flags);
    EXPECT_EQ(0, memcmp(&env, &r.p.envelope, sizeof env));
    ASSERT_EQ(2, r.p.count);
    EXPECT_EQ(0, r.p.holes[0]);
    EXPECT_EQ(1, r.p.holes[1]);
    EXPECT_EQ(2.0, r.p.rings[0].envelope.maxx);
    // A hole is marked twice, in the polygon's holes array and in bit 0 of the ring's own flags; a
    // copy must keep both.
    EXPECT_EQ(1, r.p.rings[1].flags & 1);
  }
  Poly r;
  ASSERT_EQ(0, GTPolygonClip(4, &empty.p, &empty.p, &r.p, 0, 0));
  EXPECT_EQ(0, r.p.count);
}

// GTBoxInPolygon answers 2 when the polygon covers the whole box, 1 when it covers part and 0 when
// they share no area. The box equal to the square therefore gives 2, and the box from x = 10 to
// 12, which only touches the square's edge, gives 0.
TEST(Clip, BoxInPolygon) {
  Poly square, holed, notch;
  square.Add(Box(0, 0, 10, 10), 0);
  holed.Add(Box(0, 0, 10, 10), 0);
  holed.Add(Box(4, 4, 5, 5), 1);
  // Covers the box (2,2)-(6,6) but has a vertex on its bottom edge.
  notch.Add(Ring{{0, 0}, {4, 0}, {4, 2}, {4.0001, 0}, {10, 0}, {10, 10}, {0, 10}}, 0);
  struct {
    const gt_polygon_st *p;
    gt_envelope_st box;
    int expect;
  } cases[] = {
      {&square.p, {2, 2, 6, 6}, 2},   {&square.p, {5, 5, 15, 15}, 1}, {&square.p, {20, 20, 30, 30}, 0},
      {&square.p, {0, 0, 10, 10}, 2}, {&square.p, {10, 0, 12, 2}, 0}, {&holed.p, {2, 2, 8, 8}, 1},
      {&holed.p, {6, 6, 8, 8}, 2},
  };
  for (auto &c : cases) {
    EXPECT_EQ(c.expect, GTBoxInPolygon(c.p, &c.box)) << c.box.minx << " " << c.box.miny;
  }
  // A vertex on the box edge may split the corners: covered, or at worst "partly".
  gt_envelope_st nb = {2, 2, 6, 6};
  int rn = GTBoxInPolygon(&notch.p, &nb);
  EXPECT_TRUE(rn == 1 || rn == 2) << rn;

  // The intersection of a polygon with a box it encloses is exactly the four corners.
  Poly box, r;
  box.Add(Box(2, 2, 6, 6), 0);
  ASSERT_EQ(0, GTPolygonClip(2, &square.p, &box.p, &r.p, 0, 0));
  ASSERT_EQ(1, r.p.count);
  EXPECT_EQ(4, r.p.rings[0].count);
}

TEST(Clip, RefusedInput) {
  Poly a, b, nan;
  a.Add(Box(0, 0, 1, 1), 0);
  b.Add(Box(0.5, 0, 2, 1), 0);
  Ring bad = Box(0, 0, 1, 1);
  // Built by hand: GTPolygonAddRing itself refuses such a ring.
  nan.Add(bad, 0);
  // Set in the stored ring after Add has accepted it, so that the bad coordinate reaches the
  // clipper's own check.
  nan.p.rings[0].points[2].x = NAN;
  Poly r;
  EXPECT_EQ(-1, GTPolygonClip(2, &a.p, &nan.p, &r.p, 0, 0));
  EXPECT_EQ(0, r.p.count);
  nan.p.rings[0].points[2].x = INFINITY;
  // The bad polygon is now the subject, so both operand positions are covered, as are NaN and
  // infinity.
  EXPECT_EQ(-1, GTPolygonClip(4, &nan.p, &a.p, &r.p, 0, 0));
  EXPECT_EQ(-1, GTPolygonClip(5, &a.p, &b.p, &r.p, 0, 0));
  EXPECT_EQ(-1, GTPolygonClip(2, nullptr, &b.p, &r.p, 0, 0));
  EXPECT_EQ(-1, GTPolygonClip(2, &a.p, &b.p, nullptr, 0, 0));
  // The result must be a third polygon: an operand is left alone.
  EXPECT_EQ(-1, GTPolygonClip(4, &a.p, &b.p, &a.p, 0, 0));
  // The refused call must also leave the polygon named as its result intact.
  EXPECT_EQ(1, a.p.count);
  gt_envelope_st inf_box = {0, 0, INFINITY, 1};
  EXPECT_EQ(-1, GTBoxInPolygon(&a.p, &inf_box));
  EXPECT_EQ(-1, GTBoxInPolygon(nullptr, &inf_box));
}

// ---- Random polygons against Shapely ----

struct Case {
  // The order matters: operand() in the script attaches a hole to the last outer ring it has read,
  // and fails if there is none.
  std::vector<std::pair<Ring, int>> a, b;  // rings with hole flags; an outer ring is followed by its holes
};

// One vertex per sector of 2*pi/n, shifted by at most 0.8 of a sector. The angles therefore rise
// by at least 0.2 of a sector each time and the ring cannot cross itself.
Ring Star(std::mt19937 &rng, double cx, double cy, double rmin, double rmax, int n) {
  std::uniform_real_distribution<double> u(0, 1);
  Ring r;
  for (int i = 0; i < n; i++) {
    double t = 2 * M_PI * (i + 0.8 * u(rng)) / n;
    double rad = rmin + (rmax - rmin) * u(rng);
    r.push_back({cx + rad * cos(t), cy + rad * sin(t)});
  }
  // Half of the rings run clockwise, since direction must not affect the result.
  if (u(rng) < 0.5) std::reverse(r.begin(), r.end());
  return r;
}

// A star-shaped outer ring with none, one or two holes well inside it.
std::vector<std::pair<Ring, int>> Operand(std::mt19937 &rng, double cx, double cy, double rad, int holes) {
  // With holes, 12 vertices are the least that keep them inside. Neighbouring vertices are then at
  // most 1.8 * 30 = 54 degrees apart, so the outer edges stay 0.6 * cos(27) = 0.53 rad or more
  // from the centre. One hole reaches 0.5 rad; two reach 0.27 + 0.2 = 0.47 rad, with a gap of 0.14
  // rad between them.
  std::uniform_int_distribution<int> nv(holes ? 12 : 3, 60);
  std::vector<std::pair<Ring, int>> o;
  o.push_back({Star(rng, cx, cy, 0.6 * rad, rad, nv(rng)), 0});
  if (holes == 1) o.push_back({Star(rng, cx, cy, 0.1 * rad, 0.5 * rad, nv(rng)), 1});
  if (holes == 2) {
    o.push_back({Star(rng, cx - 0.27 * rad, cy, 0.05 * rad, 0.2 * rad, nv(rng)), 1});
    o.push_back({Star(rng, cx + 0.27 * rad, cy, 0.05 * rad, 0.2 * rad, nv(rng)), 1});
  }
  return o;
}

// Returns 160 + 80 + 80 + 6 = 326 cases. The fixed seed makes a reported case number reproducible,
// but adding or removing a draw changes the cases after it.
std::vector<Case> MakeCases() {
  std::mt19937 rng(1171);
  std::uniform_real_distribution<double> u(-1, 1);
  std::uniform_int_distribution<int> g6(0, 6), g4(0, 4);
  std::vector<Case> cases;
  for (int i = 0; i < 160; i++) {
    Case c;
    // The first 60 cases have no holes. After that, nine cases in a row run through all pairs of
    // 0, 1 or 2 holes in each operand.
    int ha = i < 60 ? 0 : (i % 3), hb = i < 60 ? 0 : ((i / 3) % 3);
    c.a = Operand(rng, 0, 0, 10, ha);
    c.b = Operand(rng, 8 * u(rng), 8 * u(rng), 5 + 5 * fabs(u(rng)), hb);
    // The extra part spans at most x = 34 to 46. The first part ends by x = 10 and the other
    // operand by 8 + 10 = 18, so it meets neither.
    if (i % 20 == 19) {  // a second, disjoint part
      auto more = Operand(rng, 40, 0, 6, 1);
      c.a.insert(c.a.end(), more.begin(), more.end());
    }
    cases.push_back(c);
  }
  // Grid-snapped rectangles, with shared and overlapping edges, corners on edges, horizontal runs.
  for (int i = 0; i < 80; i++) {
    Case c;
    for (auto *o : {&c.a, &c.b}) {
      int x0 = g6(rng), x1 = g6(rng), y0 = g6(rng), y1 = g6(rng);
      // Equal draws are pulled one unit apart, otherwise the rectangle would have no area.
      if (x0 == x1) x1 = x0 + 1;
      if (y0 == y1) y1 = y0 + 1;
      int lx = std::min(x0, x1), hx = std::max(x0, x1), ly = std::min(y0, y1), hy = std::max(y0, y1);
      o->push_back({Box(lx, ly, hx, hy), 0});
      // The hole is inset by 1 on each side, so a side of 3 leaves a hole 1 wide, while a side of
      // 2 would leave none.
      if (hx - lx >= 3 && hy - ly >= 3 && i % 2) o->push_back({Box(lx + 1, ly + 1, hx - 1, hy - 1), 1});
    }
    cases.push_back(c);
  }
  // Grid triangles: shared vertices and collinear edges.
  for (int i = 0; i < 80; i++) {
    Case c;
    for (auto *o : {&c.a, &c.b}) {
      Ring t;
      // Draws again until the cross product is nonzero, which rejects collinear and repeated
      // points. Grid coordinates are small integers, so the comparison with 0 is exact.
      do {
        t = Ring{{(double)g4(rng), (double)g4(rng)}, {(double)g4(rng), (double)g4(rng)},
                 {(double)g4(rng), (double)g4(rng)}};
      } while ((t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (t[1].y - t[0].y) == 0);
      o->push_back({t, 0});
    }
    cases.push_back(c);
  }
  // A polygon against itself: every edge coincides.
  for (int i = 0; i < 6; i++) {
    Case c;
    c.a = Operand(rng, 0, 0, 10, i % 3);
    c.b = c.a;
    cases.push_back(c);
  }
  return cases;
}

// Reads a line per record: C starts a case, A and B add a ring as hole flag, count and
// coordinates, Q adds a query point. It prints one R line per case with the areas in the order of
// operations 1 to 4, then a P line per query in input order. repr writes numbers that read back
// unchanged.
const char *kShapelyScript = R"PY(
import sys
from shapely.geometry import Polygon, MultiPolygon, Point

def operand(rings):
    polys = []
    for hole, pts in rings:
        if hole:
            polys[-1][1].append(pts)
        else:
            polys.append((pts, []))
    return MultiPolygon([Polygon(o, h) for o, h in polys])

cases = {}
cur = None
for line in open(sys.argv[1]):
    f = line.split()
    if not f:
        continue
    if f[0] == 'C':
        cur = {'id': f[1], 'a': [], 'b': [], 'q': []}
        cases[f[1]] = cur
    elif f[0] in ('A', 'B'):
        n = int(f[2])
        v = list(map(float, f[3:]))
        pts = [(v[2 * i], v[2 * i + 1]) for i in range(n)]
        cur[f[0].lower()].append((int(f[1]), pts))
    elif f[0] == 'Q':
        cur['q'].append((float(f[1]), float(f[2])))
for cid, c in cases.items():
    a, b = operand(c['a']), operand(c['b'])
    print('R', cid, repr(a.difference(b).area), repr(a.intersection(b).area),
          repr(a.symmetric_difference(b).area), repr(a.union(b).area))
    bd = a.boundary
    for x, y in c['q']:
        p = Point(x, y)
        print('P', cid, 1 if a.contains(p) else 0, 1 if bd.distance(p) < 1e-9 else 0)
)PY";

void Write(std::ostringstream &o, char tag, const std::vector<std::pair<Ring, int>> &rings) {
  // 17 significant digits restore a double exactly, so Shapely works on the same coordinates as
  // the clipper.
  o.precision(17);
  for (auto &r : rings) {
    o << tag << ' ' << r.second << ' ' << r.first.size();
    for (auto &p : r.first) o << ' ' << p.x << ' ' << p.y;
    o << '\n';
  }
}

void Build(Poly *p, const std::vector<std::pair<Ring, int>> &rings) {
  for (auto &r : rings) p->Add(r.first, r.second);
}

// Smallest s over all edges, the closing ones included. The caller uses it to drop points too near
// an edge, where rounding could decide on which side they fall.
double SegDistance(const std::vector<std::pair<Ring, int>> &rings, double x, double y) {
  double best = INFINITY;
  for (auto &r : rings) {
    for (size_t i = 0; i < r.first.size(); i++) {
      const gt_xy_st &p = r.first[i], &q = r.first[(i + 1) % r.first.size()];
      double s, l;
      DistanceFromLineSL(&s, &l, nullptr, nullptr, nullptr, x, y, p.x, p.y, q.x, q.y);
      if (s < best) best = s;
    }
  }
  return best;
}

TEST(Clip, AreasAndPointsAgreeWithShapely) {
  std::vector<Case> cases = MakeCases();
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<std::vector<gt_xy_st>> queries(cases.size());
  std::ostringstream in;
  for (size_t i = 0; i < cases.size(); i++) {
    in << "C " << i << '\n';
    Write(in, 'A', cases[i].a);
    Write(in, 'B', cases[i].b);
    Poly a;
    Build(&a, cases[i].a);
    for (int k = 0; k < 40; k++) {
      // The factor (u + 1) / 2 * 1.1 runs from 0 to 1.1, so points reach a tenth of the size
      // beyond the upper sides. An envelope from -10 to 10 gives -10 to 12, which mixes in some
      // points outside the box.
      gt_xy_st q = {a.p.envelope.minx + (a.p.envelope.maxx - a.p.envelope.minx) * (u(rng) + 1) / 2 * 1.1,
                    a.p.envelope.miny + (a.p.envelope.maxy - a.p.envelope.miny) * (u(rng) + 1) / 2 * 1.1};
      queries[i].push_back(q);
      in.precision(17);
      in << "Q " << q.x << ' ' << q.y << '\n';
    }
  }
  nvtest::TempDir dir;
  ASSERT_TRUE(nvtest::WriteFile(dir.file("cases.txt"), in.str()));
  ASSERT_TRUE(nvtest::WriteFile(dir.file("peer_clip.py"), kShapelyScript));
  std::string out;
  ASSERT_EQ(0, nvtest::RunCommand(std::string(nvtest::Python()) + " " + nvtest::ShellQuote(dir.file("peer_clip.py")) +
                                      " " + nvtest::ShellQuote(dir.file("cases.txt")),
                                  &out));
  std::istringstream lines(out);
  std::string tag;
  size_t id;
  // Next unanswered query of each case. P lines carry only the case number, so answers are matched
  // to points by their order.
  std::vector<size_t> qi(cases.size(), 0);
  int areas = 0, points = 0;
  while (lines >> tag >> id) {
    ASSERT_LT(id, cases.size());
    const Case &c = cases[id];
    Poly a, b;
    Build(&a, c.a);
    Build(&b, c.b);
    if (tag == "R") {
      double expect[4];
      lines >> expect[0] >> expect[1] >> expect[2] >> expect[3];
      // Makes the tolerance relative to the operands' first outer rings, because rounding errors
      // in the areas grow with their size.
      double scale = RingArea(a.p.rings[0]) + RingArea(b.p.rings[0]);
      for (int op = 1; op <= 4; op++) {
        Poly r;
        ASSERT_EQ(0, GTPolygonClip(op, &a.p, &b.p, &r.p, 0, 0));
        ExpectResultForm(r.p);
        EXPECT_NEAR(expect[op - 1], ResultArea(r.p), 1e-9 * scale) << "case " << id << " op " << op;
        areas++;
        // Points well away from every input edge fall in the result exactly when the operation says so.
        std::uniform_real_distribution<double> ux(a.p.envelope.minx - 5, a.p.envelope.maxx + 5);
        for (int k = 0; k < 30; k++) {
          // Reuses the x distribution at half width around the middle of the y range. For an
          // envelope of -10 to 10 both ways, x runs from -15 to 15 and y from -7.5 to 7.5.
          double x = ux(rng), y = ux(rng) * 0.5 + (a.p.envelope.miny + a.p.envelope.maxy) / 4;
          if (SegDistance(c.a, x, y) < 1e-6 || SegDistance(c.b, x, y) < 1e-6) continue;
          int ia = GTPointInPolygon(&a.p, x, y) == 1, ib = GTPointInPolygon(&b.p, x, y) == 1;
          // The four operations written as truth tables on membership in a and b.
          int want = op == 1 ? (ia && !ib) : op == 2 ? (ia && ib) : op == 3 ? (ia != ib) : (ia || ib);
          int got = r.p.count ? GTPointInPolygon(&r.p, x, y) : 0;
          EXPECT_EQ(want, got) << "case " << id << " op " << op << " at " << x << "," << y;
        }
      }
    } else {
      int inside, on_edge;
      lines >> inside >> on_edge;
      // The index must move on before the on_edge test; skipping an answer without counting it
      // would pair all later ones with the wrong points.
      gt_xy_st q = queries[id][qi[id]++];
      if (on_edge) continue;
      EXPECT_EQ(inside, GTPointInPolygon(&a.p, q.x, q.y)) << "case " << id << " at " << q.x << "," << q.y;
      points++;
    }
  }
  // Guards against output that stops early: each of the 326 cases must have had its four areas
  // compared. The next check wants, on average, more than 30 of the 40 points per case left after
  // dropping those on an edge.
  EXPECT_EQ((int)cases.size() * 4, areas);
  EXPECT_GT(points, (int)cases.size() * 30);
}

// Self-crossing rings with shared vertices and overlapping edges on a small grid: the areas of every
// operation equal those of the faces of the noded rings (Shapely) classified by the even-odd rule.
const char *kFacesScript = R"PY(
import sys
from shapely.geometry import LineString
from shapely.ops import unary_union, polygonize

def inside(rings, x, y):
    c = 0
    for r in rings:
        for i in range(len(r)):
            (xi, yi), (xj, yj) = r[i], r[i - 1]
            if (yi >= y) != (yj >= y) and x > xi + (xj - xi) * (y - yi) / (yj - yi):
                c ^= 1
    return c

for line in open(sys.argv[1]):
    cid, a, b = line.split('|')
    ops = []
    for part in (a, b):
        rings = []
        for r in part.split(';'):
            v = list(map(float, r.split()))
            rings.append([(v[2 * i], v[2 * i + 1]) for i in range(len(v) // 2)])
        ops.append(rings)
    A, B = ops
    segs = [LineString([r[i - 1], r[i]]) for r in A + B for i in range(len(r)) if r[i] != r[i - 1]]
    t = [0.0, 0.0, 0.0, 0.0]
    for f in polygonize(unary_union(segs)):
        p = f.representative_point()
        ia, ib = inside(A, p.x, p.y), inside(B, p.x, p.y)
        t[0] += f.area if ia and not ib else 0
        t[1] += f.area if ia and ib else 0
        t[2] += f.area if ia != ib else 0
        t[3] += f.area if ia or ib else 0
    print(cid, *map(repr, t))
)PY";

TEST(Clip, DegenerateRingsAgreeWithShapelyFaces) {
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int> nv(3, 9), grid(0, 4), nr(1, 2);
  std::vector<std::pair<std::vector<Ring>, std::vector<Ring>>> cases;
  std::ostringstream in;
  in.precision(17);
  for (int i = 0; i < 300; i++) {
    std::vector<Ring> ops[2];
    for (auto &o : ops) {
      int rings = nr(rng);
      for (int k = 0; k < rings; k++) {
        Ring r;
        int n = nv(rng);
        // Points are drawn independently, so repeated neighbours, edges run over twice and rings
        // without area all occur.
        for (int j = 0; j < n; j++) r.push_back({(double)grid(rng), (double)grid(rng)});
        o.push_back(r);
      }
    }
    in << i;
    for (auto &o : ops) {
      in << '|';
      for (size_t k = 0; k < o.size(); k++) {
        if (k) in << ';';
        for (auto &p : o[k]) in << ' ' << p.x << ' ' << p.y;
      }
    }
    in << '\n';
    cases.push_back({ops[0], ops[1]});
  }
  nvtest::TempDir dir;
  ASSERT_TRUE(nvtest::WriteFile(dir.file("faces.txt"), in.str()));
  ASSERT_TRUE(nvtest::WriteFile(dir.file("peer_faces.py"), kFacesScript));
  std::string out;
  ASSERT_EQ(0, nvtest::RunCommand(std::string(nvtest::Python()) + " " + nvtest::ShellQuote(dir.file("peer_faces.py")) +
                                      " " + nvtest::ShellQuote(dir.file("faces.txt")),
                                  &out));
  std::istringstream lines(out);
  size_t id, seen = 0;
  double expect[4];
  while (lines >> id >> expect[0] >> expect[1] >> expect[2] >> expect[3]) {
    ASSERT_LT(id, cases.size());
    Poly a, b;
    // All rings are added as outer ones. The expected areas use the even-odd rule over all rings
    // together, so a ring within another cuts a hole whatever its flag says.
    for (auto &r : cases[id].first) a.Add(r, 0);
    for (auto &r : cases[id].second) b.Add(r, 0);
    for (int op = 1; op <= 4; op++) {
      Poly r;
      ASSERT_EQ(0, GTPolygonClip(op, &a.p, &b.p, &r.p, 0, 0));
      ExpectResultForm(r.p);
      // An absolute tolerance is enough, as no area on this grid exceeds 4 * 4 = 16.
      EXPECT_NEAR(expect[op - 1], ResultArea(r.p), 1e-9) << "case " << id << " op " << op;
    }
    seen++;
  }
  // Each case must have come back from the script; otherwise a short output would pass unnoticed.
  EXPECT_EQ(cases.size(), seen);
}

TEST(Clip, OperandsAreOnlyRead) {
  std::mt19937 rng(5);
  auto oa = Operand(rng, 0, 0, 10, 1), ob = Operand(rng, 3, 2, 8, 0);
  Poly a, b;
  Build(&a, oa);
  Build(&b, ob);
  for (int op = 1; op <= 4; op++) {
    Poly r;
    ASSERT_EQ(0, GTPolygonClip(op, &a.p, &b.p, &r.p, 0, 0));
    for (size_t i = 0; i < oa.size(); i++) {
      ASSERT_EQ((int)oa[i].first.size(), a.p.rings[i].count);
      // Compared byte by byte with the source rings, so even a change in the last bit of a
      // coordinate would show.
      EXPECT_EQ(0, memcmp(oa[i].first.data(), a.p.rings[i].points, oa[i].first.size() * sizeof(gt_xy_st)));
    }
    ASSERT_EQ((int)ob[0].first.size(), b.p.rings[0].count);
  }
}

// Random rings, self-crossing and degenerate ones included (grid coordinates share vertices and edges):
// every result is well formed, stays within the operands' box, and the four operations agree with each
// other on the even-odd areas: |A u B| + |A n B| = |A| + |B|, |A x B| = |A u B| - |A n B|,
// |A - B| = |A| - |A n B|.
TEST(Clip, RandomRingsFuzz) {
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int> nv(3, 12), grid(0, 5);
  std::uniform_real_distribution<double> u(-1, 1);
  gt_polygon_st empty = {};
  for (int iter = 0; iter < 1500; iter++) {
    SCOPED_TRACE(iter);
    bool on_grid = iter % 2 == 0;
    Poly a, b;
    for (Poly *p : {&a, &b}) {
      int rings = 1 + iter % 3;
      for (int k = 0; k < rings; k++) {
        Ring r;
        int n = nv(rng);
        for (int i = 0; i < n; i++)
          r.push_back(on_grid ? gt_xy_st{(double)grid(rng), (double)grid(rng)} : gt_xy_st{u(rng), u(rng)});
        p->Add(r, k > 0);
      }
    }
    // Even-odd areas of the operands alone.
    Poly ea, eb;
    // Symmetric difference with nothing resolves self-crossings and gives the even-odd area.
    // Operations 1 and 4 would return a plain copy here, and the shoelace area of a self-crossing
    // ring is not its even-odd area.
    ASSERT_EQ(0, GTPolygonClip(3, &a.p, &empty, &ea.p, 0, 0));
    ASSERT_EQ(0, GTPolygonClip(3, &b.p, &empty, &eb.p, 0, 0));
    // Indexed by operation number, so slot 0 stays unused.
    double area[5];
    for (int op = 1; op <= 4; op++) {
      Poly r;
      ASSERT_EQ(0, GTPolygonClip(op, &a.p, &b.p, &r.p, 0, 0)) << iter;
      ExpectResultForm(r.p);
      gt_envelope_st box = a.p.envelope;
      EnvelopeMergeEnvelope(&box, &b.p.envelope);
      for (int i = 0; i < r.p.count; i++)
        for (int k = 0; k < r.p.rings[i].count; k++) {
          const gt_xy_st &q = r.p.rings[i].points[k];
          // The slack allows for rounding in computed crossing points, which may land just outside
          // the box.
          ASSERT_TRUE(q.x >= box.minx - 1e-12 && q.x <= box.maxx + 1e-12 && q.y >= box.miny - 1e-12 &&
                      q.y <= box.maxy + 1e-12)
              << iter;
        }
      area[op] = ResultArea(r.p);
    }
    // The 1 keeps the tolerance above zero when degenerate rings leave both operands without area.
    double sa = ResultArea(ea.p), sb = ResultArea(eb.p), tol = 1e-9 * (1 + sa + sb);
    EXPECT_NEAR(sa + sb, area[4] + area[2], tol) << iter;
    EXPECT_NEAR(area[4] - area[2], area[3], tol) << iter;
    EXPECT_NEAR(sa - area[2], area[1], tol) << iter;
  }
}

#ifdef NV_FAIL_ALLOC
// Every single allocation failure inside an operation gives -9 with an empty result, or a correct result
// when the failing allocation was not needed; never a crash, never a wrong answer reported as success.
TEST(Clip, MemoryFailureIsReported) {
  std::mt19937 rng(77);
  auto oa = Operand(rng, 0, 0, 10, 2), ob = Operand(rng, 4, 1, 9, 1);
  Poly a, b;
  Build(&a, oa);
  Build(&b, ob);
  for (int op = 1; op <= 4; op++) {
    Poly good;
    // The reference result is made before injection is armed.
    ASSERT_EQ(0, GTPolygonClip(op, &a.p, &b.p, &good.p, 0, 0));
    double area = ResultArea(good.p);
    int failures = 0;
    // Fails allocation 0, then 1, and so on with a fresh result each time, until the operation
    // finishes without reaching the armed one.
    for (long n = 0; n < 400; n++) {
      Poly r;
      g_failed = 0;
      g_fail_in = n;
      int rc = GTPolygonClip(op, &a.p, &b.p, &r.p, 0, 0);
      // Disarmed before any assertion, since gtest allocates too and would use up the countdown or
      // receive the failure itself.
      g_fail_in = -1;
      if (g_failed == 0) {
        EXPECT_EQ(0, rc);
        break;
      }
      ASSERT_TRUE(rc == 0 || rc == -9) << rc;
      if (rc == -9) {
        failures++;
        EXPECT_EQ(0, r.p.count);
        EXPECT_EQ(nullptr, r.p.rings);
      } else {
        EXPECT_NEAR(area, ResultArea(r.p), 1e-9);
      }
    }
    // At least four different allocations must have led to -9, which shows that the injection
    // really reaches the clipper.
    EXPECT_GT(failures, 3) << op;
  }
  // The box test reports the failure too, instead of "not covered".
  int neg = 0;
  gt_envelope_st box = {-1, -1, 1, 1};
  for (long n = 0; n < 100; n++) {
    g_failed = 0;
    g_fail_in = n;
    int rc = GTBoxInPolygon(&a.p, &box);
    g_fail_in = -1;
    if (g_failed == 0) break;
    // The 2 depends on the seed. The holes of a are centred 2.7 from the origin with radii up to
    // 2, so other draws could bring one to 0.7 and into the box, making the answer 1.
    EXPECT_TRUE(rc == -9 || rc == 2) << rc;
    neg += rc == -9;
  }
  EXPECT_GT(neg, 0);
}
#endif

}  // namespace
