// Tests of affine transforms: rotation sense, composition order, application to rings and polygons, the
// control-point fit (exact cases, undetermined cases, noisy points against numpy's least squares).
#include <gtest/gtest.h>
#include <math.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/trans.h"
#include "support/testutil.h"

namespace {

// Checks the six coefficients one by one against an absolute tolerance. With tol 0 the values must
// be equal, which is how the tests show that a refused call wrote nothing. A NaN coefficient fails
// at any tolerance.
void ExpectTrans(const trans_st &want, const trans_st &got, double tol = 1e-15) {
  EXPECT_NEAR(want.a, got.a, tol);
  EXPECT_NEAR(want.b, got.b, tol);
  EXPECT_NEAR(want.c, got.c, tol);
  EXPECT_NEAR(want.d, got.d, tol);
  EXPECT_NEAR(want.e, got.e, tol);
  EXPECT_NEAR(want.f, got.f, tol);
}

// Takes the point by value, so the caller's point is kept and the image is returned. It uses
// EXPECT because ASSERT needs a function that returns void.
gt_xy_st Apply(const trans_st &t, gt_xy_st p) {
  EXPECT_EQ(0, TransApplyPoint(&t, &p));
  return p;
}

TEST(Trans, RotationScaleTranslation) {
  trans_st t;
  ASSERT_EQ(0, TransRotate(&t, 0));
  // The six values are two rows: x' = a*x + b*y + c and y' = d*x + e*y + f.
  ExpectTrans({1, 0, 0, 0, 1, 0}, t, 0);
  gt_xy_st p = Apply(t, {3, -4});
  EXPECT_EQ(3, p.x);
  EXPECT_EQ(-4, p.y);
  ASSERT_EQ(0, TransRotate(&t, M_PI / 2));
  // A quarter turn sends (1, 0) to (0, -1), so with y pointing up a positive angle turns
  // clockwise.
  p = Apply(t, {1, 0});
  // The cosine of M_PI / 2 is about 6e-17 and not zero, so x needs a tolerance, while the sine
  // rounds to exactly 1.
  EXPECT_NEAR(0, p.x, 1e-16);
  EXPECT_EQ(-1, p.y);
  p = Apply(t, {0, 1});
  EXPECT_EQ(1, p.x);  // (sin t, cos t)
  ASSERT_EQ(0, TransScale(&t, 2, 3));
  ExpectTrans({2, 0, 0, 0, 3, 0}, t, 0);
  ASSERT_EQ(0, TransTranslate(&t, 5, -6));
  ExpectTrans({1, 0, 5, 0, 1, -6}, t, 0);
  EXPECT_EQ(-1, TransRotate(nullptr, 1));
  EXPECT_EQ(-1, TransScale(nullptr, 1, 1));
  EXPECT_EQ(-1, TransTranslate(nullptr, 1, 1));
  float f[6];
  trans_st x = {1.5, 2, 3, 4, 5, 1e-3};
  ASSERT_EQ(0, Trans2Transf(f, &x));
  // The float array keeps the order a to f; its first and last elements are checked here.
  EXPECT_EQ(1.5f, f[0]);
  EXPECT_EQ(0.001f, f[5]);
  trans_st y;
  ASSERT_EQ(0, TransCopy(&y, &x));
  ExpectTrans(x, y, 0);
  EXPECT_EQ(-1, TransCopy(nullptr, &x));
}

TEST(Trans, CompositionOrder) {
  trans_st s, r, t;
  TransScale(&s, 2, 3);
  TransRotate(&r, M_PI / 2);
  // The right operand acts on the point first, then the left one.
  ASSERT_EQ(0, TransMul(&t, &s, &r));
  // Rotated first, to (0, -1), then scaled to (0, -3).
  gt_xy_st p = Apply(t, {1, 0});
  EXPECT_NEAR(0, p.x, 1e-15);
  EXPECT_EQ(-3, p.y);
  trans_st m = s;
  EXPECT_EQ(0, TransMulRotate(&m, M_PI / 2));
  ExpectTrans(t, m);
  // Out may be either operand.
  trans_st a = s, b = r;
  // TransMul must have read both operands before it writes the result; otherwise one of these two
  // calls would mix old and new coefficients.
  ASSERT_EQ(0, TransMul(&a, &a, &r));
  ExpectTrans(t, a);
  ASSERT_EQ(0, TransMul(&b, &s, &b));
  ExpectTrans(t, b);
  // Scale and translation steps act before the existing transform.
  trans_st d;
  TransTranslate(&d, 10, 20);
  trans_st ms = d, want;
  EXPECT_EQ(0, TransMulScale(&ms, 2, 3));
  // d times s keeps the offsets at (10, 20). The other order would scale them to (20, 60).
  TransMul(&want, &d, &s);
  ExpectTrans(want, ms);
  trans_st mt = s;
  EXPECT_EQ(0, TransMulTranslate(&mt, 1, 1));
  // The origin is moved to (1, 1) and then scaled to (2, 3). A translation applied after the scale
  // would leave it at (1, 1).
  p = Apply(mt, {0, 0});
  EXPECT_EQ(2, p.x);
  EXPECT_EQ(3, p.y);
  // The step functions take a null transform as nothing to do and return 0, unlike TransRotate,
  // TransScale and TransTranslate, which return -1 for it.
  EXPECT_EQ(0, TransMulRotate(nullptr, 1));
  EXPECT_EQ(0, TransMulScale(nullptr, 1, 1));
  EXPECT_EQ(0, TransMulTranslate(nullptr, 1, 1));
  EXPECT_EQ(-1, TransMul(&t, nullptr, &r));
}

TEST(Trans, RefusesValuesThatAreNotFinite) {
  // keep is the reference copy: none of the refused calls below may change t, not even in part.
  trans_st t = {1, 0, 0, 0, 1, 0}, keep = t;
  EXPECT_EQ(-1, TransRotate(&t, NAN));
  EXPECT_EQ(-1, TransScale(&t, INFINITY, 1));
  EXPECT_EQ(-1, TransTranslate(&t, 1, NAN));
  EXPECT_EQ(-1, TransMulRotate(&t, INFINITY));
  EXPECT_EQ(-1, TransMulScale(&t, 1, NAN));
  EXPECT_EQ(-1, TransMulTranslate(&t, NAN, 1));
  ExpectTrans(keep, t, 0);
  gt_xy_st p = {NAN, 1};
  EXPECT_EQ(-1, TransApplyPoint(&t, &p));
  trans_st bad = {1, 0, INFINITY, 0, 1, 0};
  gt_xy_st q = {1, 1};
  EXPECT_EQ(-1, TransApplyPoint(&bad, &q));
  // A refused point keeps its old coordinates, so callers may go on using it.
  EXPECT_EQ(1, q.x);
  // 1e308 times 10 is above the largest double, about 1.8e308, though the transform and the point
  // are both finite.
  trans_st huge = {1e308, 0, 0, 0, 1, 0};
  q = {10, 1};
  EXPECT_EQ(-1, TransApplyPoint(&huge, &q));  // the image would overflow
  EXPECT_EQ(10, q.x);
  EXPECT_EQ(-1, TransMul(&t, &bad, &keep));
  float f[6];
  EXPECT_EQ(-1, Trans2Transf(f, &bad));
  // Only one source coordinate is NaN; a single bad value must refuse the whole fit.
  gt_xy_st from[3] = {{0, 0}, {1, 0}, {0, NAN}}, to[3] = {{0, 0}, {1, 0}, {0, 1}};
  EXPECT_EQ(-1, TransSolve(&t, from, to, 3));
  ExpectTrans(keep, t, 0);
}

TEST(Trans, RingsAndPolygons) {
  std::vector<gt_xy_st> pts = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  gt_polygon_st poly = {};
  for (int k = 0; k < 2; k++) {
    gt_line_st l = {};
    l.count = 4;
    // The line borrows the storage of pts, and pts is shrunk after each call. The checks below
    // hold only if the polygon keeps its own copy of the points.
    l.points = pts.data();
    ASSERT_EQ(0, GTPolygonAddRing(&poly, &l, k, 0));
    // Shrinks the unit square to 0.25..0.75 on both axes, which becomes the second ring.
    for (auto &p : pts) p = {p.x * 0.5 + 0.25, p.y * 0.5 + 0.25};
  }
  trans_st t = {2, 0, 10, 0, -3, 5};
  ASSERT_EQ(0, GTPolygonTrans(&poly, &t));
  EXPECT_EQ(12, poly.rings[0].points[1].x);
  // The corner (1, 1) gets y = -3 * 1 + 5 = 2. The negative factor flips the ring, so the
  // envelope's miny comes from the old top edge and maxy from the old bottom edge.
  EXPECT_EQ(2, poly.rings[0].points[2].y);
  EXPECT_EQ(10, poly.envelope.minx);
  EXPECT_EQ(2, poly.envelope.miny);
  EXPECT_EQ(12, poly.envelope.maxx);
  EXPECT_EQ(5, poly.envelope.maxy);
  EXPECT_EQ(10.5, poly.rings[1].envelope.minx);
  ASSERT_EQ(0, GTLineTrans(&poly.rings[1], &t));
  // A second pass over the same ring: 2 * 10.5 + 10 = 31. The envelope must follow the points here
  // too.
  EXPECT_EQ(31, poly.rings[1].envelope.minx);
  trans_st huge = {1e308, 0, 0, 0, 1, 0};
  // Ring 0 now has x from 10 to 12, so 1e308 overflows it. The polygon must be left as it was, not
  // half transformed.
  gt_xy_st before = poly.rings[0].points[1];
  EXPECT_EQ(-1, GTPolygonTrans(&poly, &huge));
  EXPECT_EQ(before.x, poly.rings[0].points[1].x);  // untouched
  EXPECT_EQ(-1, GTLineTrans(nullptr, &t));
  EXPECT_EQ(-1, GTPolygonTrans(&poly, nullptr));
  GTPolygonFree(&poly);
}

TEST(Trans, SolveExactAndUndetermined) {
  // The offsets are the image of the origin, (10, 20). The other two pairs give a = 12 - 10 = 2
  // and e = 23 - 20 = 3.
  gt_xy_st from[] = {{0, 0}, {1, 0}, {0, 1}}, to[] = {{10, 20}, {12, 20}, {10, 23}};
  trans_st t;
  ASSERT_EQ(0, TransSolve(&t, from, to, 3));
  ExpectTrans({2, 0, 10, 0, 3, 20}, t, 1e-14);

  // Four pairs of an exact map return that map.
  trans_st m = {0.5, -1.25, 100, 2, 0.75, -40};
  gt_xy_st f4[] = {{3, 7}, {-2, 5}, {10, -1}, {4, 4}}, t4[4];
  for (int i = 0; i < 4; i++) t4[i] = Apply(m, f4[i]);
  ASSERT_EQ(0, TransSolve(&t, f4, t4, 4));
  ExpectTrans(m, t, 1e-12);

  // Marker values: every refused fit below must leave them in t.
  trans_st keep = {9, 9, 9, 9, 9, 9};
  t = keep;
  // Two pairs give four equations for six unknowns.
  EXPECT_EQ(-1, TransSolve(&t, from, to, 2));
  EXPECT_EQ(-1, TransSolve(&t, from, to, 0));
  // On the line x = y only the sum a + b can be determined, and a fourth point on it adds nothing.
  gt_xy_st line[] = {{0, 0}, {1, 1}, {2, 2}, {5, 5}};
  EXPECT_EQ(-1, TransSolve(&t, line, t4, 3));
  EXPECT_EQ(-1, TransSolve(&t, line, t4, 4));
  gt_xy_st same[] = {{1, 2}, {1, 2}, {1, 2}};
  EXPECT_EQ(-1, TransSolve(&t, same, to, 3));
  EXPECT_EQ(-1, TransSolve(&t, nullptr, to, 3));
  ExpectTrans(keep, t, 0);
}

// Noisy control points, as a chart's reference points are: picture pixels to degrees and back, and
// points near the unit square; the fit must equal numpy's least-squares solution.
TEST(Trans, SolveEqualsNumpyLeastSquares) {
  // The fixed seed gives the same points on each run, so a failure can be repeated.
  std::mt19937 rng(1211);
  std::uniform_real_distribution<double> u(0, 1);
  std::normal_distribution<double> noise(0, 1);
  struct Set {
    std::vector<gt_xy_st> from, to;
    double range;  // size of the to coordinates, for the tolerance
  };
  std::vector<Set> sets;
  for (int s = 0; s < 30; s++) {
    Set set;
    // Sizes run from 3 to 22 points. With three points the fit is exact; with more, the noise
    // leaves a residual to minimise.
    int n = 3 + s % 20;
    int kind = s % 3;
    for (int i = 0; i < n; i++) {
      double px = u(rng) * 9000, py = u(rng) * 7000;
      double lon = -70.5 + px * 2.2e-6 + py * 1.5e-8, lat = 41.3 - py * 1.7e-6 + px * 4e-8;
      if (kind == 0) {
        set.from.push_back({px, py});
        set.to.push_back({lon + noise(rng) * 1e-7, lat + noise(rng) * 1e-7});
        // 9000 pixels times 2.2e-6 degrees is about 0.02 degrees.
        set.range = 0.02;
      } else if (kind == 1) {
        set.from.push_back({lon, lat});
        set.to.push_back({px + noise(rng) * 0.4, py + noise(rng) * 0.4});
        set.range = 9000;
      } else {
        double x = u(rng) * 2 - 1, y = u(rng) * 2 - 1;
        set.from.push_back({x, y});
        set.to.push_back({0.3 * x - 2 * y + 5 + noise(rng) * 0.05, 1.1 * x + 0.2 * y - 1 + noise(rng) * 0.05});
        set.range = 5;
      }
    }
    sets.push_back(set);
  }
  std::ostringstream in;
  // 17 significant digits carry a double through text without loss, so numpy solves the very same
  // input.
  in.precision(17);
  for (auto &set : sets) {
    in << set.from.size();
    for (size_t i = 0; i < set.from.size(); i++)
      in << ' ' << set.from[i].x << ' ' << set.from[i].y << ' ' << set.to[i].x << ' ' << set.to[i].y;
    in << '\n';
  }
  // Each input line holds a count n and n rows of x, y, u, v. The script solves u and v separately
  // over the columns x, y, 1 and prints six numbers in the order a to f.
  const char *script = R"PY(
import sys
import numpy as np
for line in open(sys.argv[1]):
    v = list(map(float, line.split()))
    n = int(v[0])
    p = np.array(v[1:]).reshape(n, 4)
    a = np.c_[p[:, 0], p[:, 1], np.ones(n)]
    cu = np.linalg.lstsq(a, p[:, 2], rcond=None)[0]
    cv = np.linalg.lstsq(a, p[:, 3], rcond=None)[0]
    print(' '.join(repr(float(x)) for x in list(cu) + list(cv)))
)PY";
  nvtest::TempDir dir;
  ASSERT_TRUE(nvtest::WriteFile(dir.file("pairs.txt"), in.str()));
  ASSERT_TRUE(nvtest::WriteFile(dir.file("lsq.py"), script));
  std::string out;
  ASSERT_EQ(0, nvtest::RunCommand(std::string(nvtest::Python()) + " " + nvtest::ShellQuote(dir.file("lsq.py")) + " " +
                                      nvtest::ShellQuote(dir.file("pairs.txt")),
                                  &out));
  std::istringstream lines(out);
  size_t checked = 0;
  // The script prints one line per set in input order, so the results are matched by position.
  for (auto &set : sets) {
    trans_st ref;
    ASSERT_TRUE(lines >> ref.a >> ref.b >> ref.c >> ref.d >> ref.e >> ref.f);
    trans_st t;
    ASSERT_EQ(0, TransSolve(&t, set.from.data(), set.to.data(), (int)set.from.size()));
    // Same images of every control point, to a millionth of the output's extent.
    for (auto &p : set.from) {
      // Images are compared, not coefficients: degree points lie within 0.02 of each other but far
      // from the origin, so tiny errors shift the coefficients while the mapped points hardly
      // move.
      gt_xy_st a = Apply(t, p), b = Apply(ref, p);
      EXPECT_NEAR(b.x, a.x, 1e-6 * set.range) << checked;
      EXPECT_NEAR(b.y, a.y, 1e-6 * set.range) << checked;
    }
    // Well conditioned points: the same coefficients.
    if (set.range == 5) ExpectTrans(ref, t, 1e-12);
    checked++;
  }
  EXPECT_EQ(sets.size(), checked);
}

}  // namespace
