// Contour engine: joining, smoothing and rings on small grids, indexed joining of whole runs against the callback, cells with missing corners, two runs on one result, and rings against gdal_contour on the same grid.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "support/testutil.h"
#include "weather/contour.h"

namespace {

struct Result {
  cr_contour_st r{};
  explicit Result(double tol = 1e-9) { r.tolerance = tol; }
  ~Result() { crFree(&r); }
  int Lines(int k) const { return r.levels[k].lines.count; }
  const cr_line_st *First(int k) const { return r.levels[k].lines.first; }
};

std::vector<double> Axis(int n) {
  std::vector<double> v;
  for (int i = 0; i < n; i++) v.push_back(i);
  return v;
}

TEST(Contour, OneHighCornerMakesOneOpenLineOfThreeSmoothedPoints) {
  // Corner (1, 1) above the level; the other corners and the centre below it.
  const double v[4] = {0, 0, 0, 10};
  const double lv[1] = {5};
  std::vector<double> x = Axis(2), y = Axis(2);
  Result res;
  crContour(v, 2, 2, x.data(), y.data(), 1, lv, &res.r);
  ASSERT_EQ(1, res.r.count);
  ASSERT_EQ(1, res.Lines(0));
  const cr_line_st *l = res.First(0);
  EXPECT_EQ(CR_LINE_SMOOTHED, l->flags);
  ASSERT_EQ(3, l->points.count);
  EXPECT_EQ(0, res.r.ring_count);
  // The ends stay on the cell's sides at the crossings (1, 0.5) and (0.5, 1); the middle moves.
  const cr_point_st *a = &l->points.pts[0], *m = &l->points.pts[1], *b = &l->points.pts[2];
  std::vector<std::pair<double, double>> ends = {{a->x, a->y}, {b->x, b->y}};
  std::sort(ends.begin(), ends.end());
  EXPECT_NEAR(0.5, ends[0].first, 1e-12);
  EXPECT_NEAR(1.0, ends[0].second, 1e-12);
  EXPECT_NEAR(1.0, ends[1].first, 1e-12);
  EXPECT_NEAR(0.5, ends[1].second, 1e-12);
  // Unsmoothed the middle point is the crossing towards the centre (h 5 at the corner, -2.5 at
  // the centre): 2/3 of the way, (2/3, 2/3); smoothing averages it with its neighbours.
  EXPECT_NEAR((0.5 + 2.0 / 3 + 1.0) / 3, m->x, 1e-12);
  EXPECT_NEAR((1.0 + 2.0 / 3 + 0.5) / 3, m->y, 1e-12);
  EXPECT_DOUBLE_EQ(std::min(a->x, b->x), l->envelope.minx);
  EXPECT_DOUBLE_EQ(std::max(a->y, b->y), l->envelope.maxy);
}

TEST(Contour, HighCentreMakesOneClosedRingAndAMissingCornerMakesNone) {
  std::vector<double> x = Axis(3), y = Axis(3);
  const double lv[2] = {2, 20};
  double v[9] = {1, 1, 1, 1, 9, 1, 1, 1, 1};
  {
    Result res;
    crContour(v, 3, 3, x.data(), y.data(), 2, lv, &res.r);
    ASSERT_EQ(1, res.Lines(0));
    EXPECT_EQ(CR_LINE_CLOSED | CR_LINE_SMOOTHED, res.First(0)->flags);
    EXPECT_EQ(0, res.Lines(1));
    ASSERT_EQ(1, res.r.ring_count);
    EXPECT_EQ(res.First(0), res.r.rings[0]);
    EXPECT_EQ(0, res.r.rings[0]->level);
  }
  // A missing corner in the south-west cell: that cell gives nothing, the ring opens.
  v[0] = NAN;
  Result res;
  crContour(v, 3, 3, x.data(), y.data(), 2, lv, &res.r);
  ASSERT_EQ(1, res.Lines(0));
  EXPECT_FALSE(res.First(0)->flags & CR_LINE_CLOSED);
  EXPECT_EQ(0, res.r.ring_count);
  for (int i = 0; i < res.First(0)->points.count; i++) {
    const cr_point_st *p = &res.First(0)->points.pts[i];
    EXPECT_FALSE(p->x < 1 && p->y < 1);
  }
}

TEST(Contour, SecondRunKeepsTheFirstRunsLinesInFrontAndListsAllRingsLargestFirst) {
  std::vector<double> x = Axis(3), y = Axis(3), x2 = {10, 11, 12, 13, 14};
  std::vector<double> y2 = Axis(5);
  const double lv[1] = {5};
  const double small[9] = {0, 0, 0, 0, 9, 0, 0, 0, 0};
  std::vector<double> big(25, 0.0);
  for (int j = 1; j < 4; j++)
    for (int i = 1; i < 4; i++) big[j * 5 + i] = 9;
  Result res;
  crContour(small, 3, 3, x.data(), y.data(), 1, lv, &res.r);
  const cr_line_st *first = res.First(0);
  crContour(big.data(), 5, 5, x2.data(), y2.data(), 1, lv, &res.r);
  ASSERT_EQ(2, res.Lines(0));
  EXPECT_EQ(first, res.First(0));
  EXPECT_LT(first->envelope.maxx, 3.0);
  ASSERT_EQ(2, res.r.ring_count);
  EXPECT_GT(res.r.rings[0]->envelope.minx, 9.0);  // the larger ring comes first
  EXPECT_EQ(first, res.r.rings[1]);
}

// Every line as text (level, closed, points to 9 digits), sorted: results compared as sets.
std::vector<std::string> LineTexts(const cr_contour_st &r, bool smooth) {
  std::vector<std::string> out;
  for (int k = 0; k < r.count; k++)
    for (const cr_line_st *l = r.levels[k].lines.first; l; l = l->next) {
      cr_line_st s{};
      if (smooth) crLineSmooth(l, &s);
      const cr_line_st *src = smooth ? &s : l;
      std::string t = std::to_string(k) + ((l->flags & CR_LINE_CLOSED) ? " closed" : " open");
      for (const cr_point_st *p = src->points.pts; p < src->points.pts + src->points.count; p++) {
        char b[64];
        snprintf(b, sizeof b, " %.9g,%.9g", p->x, p->y);
        t += b;
      }
      crLineFree(&s);
      out.push_back(t);
    }
  std::sort(out.begin(), out.end());
  return out;
}

// The indexed joining of a whole run finds the same partners as walking the lines, also where
// values sit exactly on levels and cells lack corners.
TEST(Contour, WholeRunsJoinLikeTheSegmentCallback) {
  const int nx = 41, ny = 33;
  std::vector<double> x = Axis(nx), y = Axis(ny);
  struct Case {
    const char *name;
    double (*f)(int i, int j);
  } cases[] = {
      {"smooth", [](int i, int j) { return 5 + 4 * sin(i * 0.31) * cos(j * 0.27) + 0.013 * i; }},
      {"on levels", [](int i, int j) { return (double)((i * 7 + j * 13 + (i * j) % 5) % 10); }},
      {"holes", [](int i, int j) { return (i * 3 + j) % 17 == 0 ? NAN : 5 + 4 * sin(i * 0.5 + j * 0.2); }},
  };
  std::vector<double> levels;
  for (int k = 0; k < 10; k++) levels.push_back(k);
  for (const Case &c : cases) {
    std::vector<double> v((size_t)nx * ny);
    for (int j = 0; j < ny; j++)
      for (int i = 0; i < nx; i++) v[(size_t)j * nx + i] = c.f(i, j);
    Result run(1e-9), walk(1e-9);
    crContour(v.data(), nx, ny, x.data(), y.data(), (int)levels.size(), levels.data(), &run.r);
    walk.r.levels = (cr_level_st *)calloc(levels.size(), sizeof(cr_level_st));
    walk.r.count = (int)levels.size();
    crContourInt(v.data(), nx, ny, x.data(), y.data(), (int)levels.size(), levels.data(), crAddSegmentCB, &walk.r);
    const auto a = LineTexts(run.r, false), b = LineTexts(walk.r, true);
    EXPECT_GT(a.size(), 10u) << c.name;
    EXPECT_EQ(a, b) << c.name;
  }
}

// The envelope of a line as merging its points one by one into an empty box makes it.
gt_envelope_st PointByPoint(const cr_line_st *l) {
  gt_envelope_st e{};
  for (int i = 0; i < l->points.count; i++) EnvelopeMergePoint(&e, l->points.pts[i].x, l->points.pts[i].y);
  return e;
}

// What a run makes of the lines the segment callback joined: lines smoothed before keep their
// order, the new ones follow last first, smoothed; envelopes anew point by point, rings sorted.
void FinishWalk(cr_contour_st *r) {
  for (int k = 0; k < r->count; k++) {
    std::vector<cr_line_st *> old, fresh;
    for (cr_line_st *l = r->levels[k].lines.first; l; l = l->next) ((l->flags & CR_LINE_SMOOTHED) ? old : fresh).push_back(l);
    std::vector<cr_line_st *> out = old;
    for (auto it = fresh.rbegin(); it != fresh.rend(); ++it) {
      cr_line_st *s = (cr_line_st *)calloc(1, sizeof(cr_line_st));
      crLineSmooth(*it, s);
      s->flags |= CR_LINE_SMOOTHED;
      crLineFree(*it);
      free(*it);
      out.push_back(s);
    }
    memset(&r->levels[k].lines, 0, sizeof r->levels[k].lines);
    cr_llist_st &list = r->levels[k].lines;
    for (cr_line_st *l : out) {
      l->prev = list.last, l->next = nullptr;
      if (list.last) list.last->next = l;
      else list.first = l;
      list.last = l;
      list.count++;
      l->envelope = PointByPoint(l);
      l->level = k;
    }
  }
  crSortEnv(r);
}

// Lines, points, flags, envelopes and rings, in order and to the bit.
void ExpectSameResult(const cr_contour_st &a, const cr_contour_st &b, const std::string &what) {
  ASSERT_EQ(a.count, b.count) << what;
  for (int k = 0; k < a.count; k++) {
    ASSERT_EQ(a.levels[k].lines.count, b.levels[k].lines.count) << what << " level " << k;
    int n = 0;
    for (const cr_line_st *p = a.levels[k].lines.first, *q = b.levels[k].lines.first; p && q; p = p->next, q = q->next, n++) {
      const std::string at = what + " level " + std::to_string(k) + " line " + std::to_string(n);
      ASSERT_EQ(p->flags, q->flags) << at;
      ASSERT_EQ(p->points.count, q->points.count) << at;
      for (int i = 0; i < p->points.count; i++) {
        ASSERT_EQ(0, memcmp(&p->points.pts[i].x, &q->points.pts[i].x, sizeof(double))) << at << " point " << i;
        ASSERT_EQ(0, memcmp(&p->points.pts[i].y, &q->points.pts[i].y, sizeof(double))) << at << " point " << i;
      }
      ASSERT_EQ(0, memcmp(&p->envelope, &q->envelope, sizeof p->envelope)) << at;
      ASSERT_EQ(k, p->level) << at;
    }
  }
  ASSERT_EQ(a.ring_count, b.ring_count) << what;
  for (int i = 0; i < a.ring_count; i++) {
    EXPECT_EQ(a.rings[i]->level, b.rings[i]->level) << what << " ring " << i;
    EXPECT_EQ(0, memcmp(&a.rings[i]->envelope, &b.rings[i]->envelope, sizeof a.rings[i]->envelope)) << what << " ring " << i;
  }
}

// Whole runs give what walking the lines for every segment gives, line for line in the same
// order and bit for bit: values on levels, missing corners, a tolerance that reaches several
// ends at once, ends on cell borders of the joining table, a second run on a mesh that shares a
// column with the first (as the two sides of the date line do), and a second run on a mesh
// half a cell aside, whose cells hold ends of the first run's lines.
TEST(Contour, RunsEqualTheWalkLineForLineAndBitForBit) {
  const int nx = 29, ny = 23;
  struct Case {
    const char *name;
    double (*f)(int i, int j);
    double tol;
    int runs;  // 1: all columns; 2: columns 0 .. 14 and 14 .. nx - 1; 3: columns 0 .. 20, then 8 .. nx - 1 half a cell aside;
               // 4 .. 6: columns 0 .. 14, then 14 .. nx - 1 moved far aside, by 0.9 and by 1.1 tolerances
  } cases[] = {
      {"smooth", [](int i, int j) { return 5 + 4 * sin(i * 0.31) * cos(j * 0.27) + 0.013 * i; }, 1e-9, 1},
      {"on levels", [](int i, int j) { return (double)((i * 7 + j * 13 + (i * j) % 5) % 10); }, 1e-9, 1},
      {"holes", [](int i, int j) { return (i * 3 + j) % 17 == 0 ? NAN : 5 + 4 * sin(i * 0.5 + j * 0.2); }, 1e-9, 1},
      {"wide tolerance", [](int i, int j) { return 5 + 4 * sin(i * 0.7) * cos(j * 0.6); }, 0.3, 1},
      {"on levels, wide tolerance", [](int i, int j) { return (double)((i + 2 * j) % 7); }, 0.45, 1},
      {"table cell borders", [](int i, int j) { return 4.5 + 4 * sin(i * 0.4 + j * 0.9); }, 1.0 / 128, 1},
      {"two runs", [](int i, int j) { return 5 + 4 * sin(i * 0.23 + 0.4) * cos(j * 0.31) + 0.02 * j; }, 1e-9, 2},
      {"two runs on levels", [](int i, int j) { return (double)((i * 5 + j * 3) % 9); }, 1e-9, 2},
      {"runs half a cell apart", [](int i, int j) { return 5 + 4 * sin(i * 0.37) * cos(j * 0.29 + 0.3); }, 0.3, 3},
      {"runs half a cell apart, holes", [](int i, int j) { return (i + 2 * j) % 11 == 0 ? NAN : 5 + 4 * sin(i * 0.5 + j * 0.2); }, 0.2, 3},
      {"runs half a cell apart, near tolerance", [](int i, int j) { return 5 + 4.5 * sin(i * 0.9) * cos(j * 0.7); }, 0.1, 3},
      {"runs half a cell apart, nearer", [](int i, int j) { return 5 + 4.5 * cos(i * 1.1 + j * 0.3); }, 0.06, 3},
      {"runs far apart", [](int i, int j) { return 5 + 4 * sin(i * 0.37) * cos(j * 0.29 + 0.3); }, 1e-9, 4},
      {"runs apart by less than the tolerance", [](int i, int j) { return 5 + 4 * sin(i * 0.37) * cos(j * 0.29 + 0.3); }, 0.05, 5},
      {"runs apart by more than the tolerance", [](int i, int j) { return 5 + 4 * sin(i * 0.37) * cos(j * 0.29 + 0.3); }, 0.05, 6},
      {"cliffs across every level", [](int i, int j) { return (i * 3 + j * 5) % 7 == 0 ? 9.5 : (i + j) % 3 == 0 ? 0.25 : 4.5; }, 1e-9, 1},
  };
  std::vector<double> levels;  // many, so that a cell crossing them all holds many ends at once
  for (int k = 0; k < 10 * 8; k++) levels.push_back(k / 8.0);
  const int nl = (int)levels.size();
  for (const Case &c : cases) {
    std::vector<double> v((size_t)nx * ny);
    for (int j = 0; j < ny; j++)
      for (int i = 0; i < nx; i++) v[(size_t)j * nx + i] = c.f(i, j);
    std::vector<double> y = Axis(ny);
    struct Run {
      int c0, w;
      double shift;
    };
    const double aside[] = {0, 0, 0, 0, 100, 0.9 * c.tol, 1.1 * c.tol};
    std::vector<Run> runs = c.runs == 1   ? std::vector<Run>{{0, nx, 0}}
                            : c.runs == 3 ? std::vector<Run>{{0, 21, 0}, {8, nx - 8, 0.5}}
                                          : std::vector<Run>{{0, 15, 0}, {14, nx - 14, aside[c.runs]}};
    Result run(c.tol), walk(c.tol);
    walk.r.levels = (cr_level_st *)calloc(levels.size(), sizeof(cr_level_st));
    walk.r.count = nl;
    for (int k = 0; k < nl; k++) walk.r.levels[k].index = k, walk.r.levels[k].value = levels[k];
    for (const Run &part : runs) {
      const int c0 = part.c0, w = part.w;
      std::vector<double> x = Axis(nx);
      for (double &xi : x) xi += part.shift;
      std::vector<double> pv((size_t)w * ny);
      for (int j = 0; j < ny; j++)
        for (int i = 0; i < w; i++) pv[(size_t)j * w + i] = v[(size_t)j * nx + c0 + i];
      crContour(pv.data(), w, ny, x.data() + c0, y.data(), nl, levels.data(), &run.r);
      crContourInt(pv.data(), w, ny, x.data() + c0, y.data(), nl, levels.data(), crAddSegmentCB, &walk.r);
      FinishWalk(&walk.r);
    }
    int lines = 0;
    for (int k = 0; k < nl; k++) lines += run.Lines(k);
    EXPECT_GT(lines, 10) << c.name;
    ExpectSameResult(walk.r, run.r, c.name);
  }
}

// Every finite cell makes, at each level, one segment per triangle (two corners and the centre)
// whose values lie on both sides of the level or with two of them on it: the scan that skips
// cells must not lose a level of any cell, whatever stands in the cells around it, also where
// corners sit exactly on levels.
TEST(Contour, EveryCellMakesOneSegmentPerTriangleCrossingALevel) {
  const int nx = 19, ny = 13;
  struct Case {
    const char *name;
    double (*f)(int i, int j);
  } cases[] = {
      {"smooth", [](int i, int j) { return 5 + 4 * sin(i * 0.41) * cos(j * 0.37); }},
      {"steps", [](int i, int j) { return (double)((i * 7 + j * 3) % 9); }},
      {"holes", [](int i, int j) { return (i * 5 + j) % 7 == 0 ? NAN : 4.5 + 4 * sin(i * 0.6 + j * 0.3); }},
      {"infinities", [](int i, int j) { return (i + j) % 6 == 0 ? ((i & 1) ? HUGE_VAL : -HUGE_VAL) : 4 + 3 * cos(i * 0.5 - j * 0.4); }},
      {"cliffs to far below", [](int i, int j) { return (i * 3 + j * 2) % 5 == 0 ? -1e9 : 1 + 7 * fabs(sin(i * 0.3 + j * 0.5)); }},
      {"rising then falling", [](int i, int) { return i < 10 ? i * 0.87 : (18 - i) * 0.87 + 0.01; }},
      {"one cell across all", [](int i, int j) { return i == 9 && j == 6 ? 100.0 : i == 10 && j == 6 ? -100.0 : 0.1; }},
      {"past both ends by turns", [](int i, int j) { return (i * 5 + j * 3) % 4 == 0 ? -50.0 : (i + j * 2) % 5 == 0 ? 50.0 : 4.1 + 3 * sin(i * 0.7 + j); }},
      {"on levels", [](int i, int j) { return (double)((i * 7 + j * 3) % 9) + 0.3; }},
      {"plateaus on levels", [](int i, int j) { return (double)((i / 3 + j / 2) % 9) + 0.3; }},
      {"plateaus on levels falling eastward", [](int i, int j) { return (double)(8 - (i / 3 + j / 4) % 9) + 0.3; }},
      {"on levels and between", [](int i, int j) { return (i + j) % 3 == 0 ? (double)((i * 2 + j) % 9) + 0.3 : 0.05 * ((i * 13 + j * 7) % 181); }},
      {"far jumps between neighbours", [](int i, int j) { return (i & 1) ? 8.5 - 0.4 * (j % 3) : 0.1 + 0.5 * ((i / 2 + j) % 4); }},
  };
  std::vector<double> levels;
  for (int k = 0; k < 9; k++) levels.push_back(k + 0.3);
  const int nl = (int)levels.size();
  std::vector<double> x = Axis(nx), y = Axis(ny);
  auto count = [](int k, void *ctx, double, double, double, double) { (*(std::vector<int> *)ctx)[(size_t)k]++; };
  for (const Case &c : cases) {
    std::vector<double> v((size_t)nx * ny);
    for (int j = 0; j < ny; j++)
      for (int i = 0; i < nx; i++) v[(size_t)j * nx + i] = c.f(i, j);
    std::vector<int> got((size_t)nl), want((size_t)nl);
    crContourInt(v.data(), nx, ny, x.data(), y.data(), nl, levels.data(), count, &got);
    for (int j = 0; j + 1 < ny; j++)
      for (int i = 0; i + 1 < nx; i++) {
        const double cv[4] = {v[(size_t)j * nx + i], v[(size_t)j * nx + i + 1], v[(size_t)(j + 1) * nx + i + 1],
                              v[(size_t)(j + 1) * nx + i]};
        if (!std::all_of(cv, cv + 4, [](double d) { return std::isfinite(d); })) continue;
        for (int k = 0; k < nl; k++) {
          double h[4];
          for (int m = 0; m < 4; m++) h[m] = cv[m] - levels[k];
          const double centre = 0.25 * (h[0] + h[1] + h[2] + h[3]);
          for (int m = 0; m < 4; m++) {
            const double t[3] = {h[m], h[(m + 1) % 4], centre};
            const int below = (int)std::count_if(t, t + 3, [](double d) { return d < 0; });
            const int above = (int)std::count_if(t, t + 3, [](double d) { return d > 0; });
            want[(size_t)k] += (below && above) || below + above <= 1;
          }
        }
      }
    EXPECT_GT(std::accumulate(want.begin(), want.end(), 0), 20) << c.name;
    for (int k = 0; k < nl; k++) EXPECT_EQ(got[(size_t)k], want[(size_t)k]) << c.name << ", level " << levels[k];
  }
}

// A line's envelope, made in one pass where no coordinate is zero or not finite, is that of its
// points merged one by one, to the bit: signed zeros, values that are not finite, one point, a
// box that holds something already.
TEST(Contour, LineEnvelopeEqualsMergingEveryPoint) {
  const double inf = HUGE_VAL, nan = NAN;
  struct Case {
    const char *name;
    std::vector<std::pair<double, double>> pts;
    gt_envelope_st start;
  } cases[] = {
      {"plain", {{1.5, -2}, {3, 4}, {-7, 0.25}, {2, 2}}, {}},
      {"one point", {{-3.5, 8}}, {}},
      {"equal points", {{2, 3}, {2, 3}, {2, 3}}, {}},
      {"zero x", {{1, 1}, {0, 2}, {3, -1}}, {}},
      {"negative zero y", {{1, -0.0}, {2, 5}, {-1, 3}}, {}},
      {"negative zeros only", {{-0.0, -0.0}, {-0.0, -0.0}}, {}},
      {"zero first", {{0, 0}, {1, 2}, {-2, -3}}, {}},
      {"not finite", {{1, 2}, {nan, 3}, {inf, 1}, {-4, -inf}, {5, 6}}, {}},
      {"not finite first", {{nan, nan}, {1, 2}, {3, -4}}, {}},
      {"nothing finite", {{nan, 1}, {inf, -inf}}, {}},
      {"box already", {{1, 2}, {3, 4}}, {-1, -1, 0.5, 0.5}},
      {"box with zeros already", {{1, 2}, {3, 4}}, {0, 0, 0.5, 0.5}},
  };
  for (const Case &c : cases) {
    cr_line_st l{};
    for (const auto &p : c.pts) ASSERT_EQ(0, crLineAppendXY(&l, p.first, p.second));
    l.envelope = c.start;
    gt_envelope_st want = c.start;
    for (const auto &p : c.pts) EnvelopeMergePoint(&want, p.first, p.second);
    crLineEnvelope(&l);
    EXPECT_EQ(0, memcmp(&want, &l.envelope, sizeof want)) << c.name;
    crLineFree(&l);
  }
}

TEST(Contour, ShortSegmentsNeitherCloseNorJoinLines) {
  Result res(0.5);
  res.r.levels = (cr_level_st *)calloc(1, sizeof(cr_level_st));
  res.r.count = 1;
  crAddSegmentCB(0, &res.r, 0, 0, 1, 0);
  crAddSegmentCB(0, &res.r, 5, 0, 6, 0);
  crAddSegmentCB(0, &res.r, 1.4, 0, 1.6, 0);  // short, one end near the first line's tail: extends it
  ASSERT_EQ(2, res.Lines(0));
  EXPECT_EQ(3, res.First(0)->points.count);
  crAddSegmentCB(0, &res.r, 1.2, 0, 1.1, 0);  // short, both ends at that tail: nothing
  EXPECT_EQ(3, res.First(0)->points.count);
  EXPECT_EQ(0, res.First(0)->flags);
  crAddSegmentCB(0, &res.r, 12, 0, 12.2, 0);  // short and alone: starts a line
  ASSERT_EQ(3, res.Lines(0));
  crAddSegmentCB(0, &res.r, 1.6, 0, 5, 0);  // joins the first two lines into one
  ASSERT_EQ(2, res.Lines(0));
  EXPECT_EQ(5, res.First(0)->points.count);
  crAddSegmentCB(0, &res.r, 6, 0, 0, 0);  // closes it
  EXPECT_EQ(CR_LINE_CLOSED, res.First(0)->flags);
  crAddSegmentCB(3, &res.r, 0, 0, 1, 1);  // level out of range: ignored
  crAddSegmentCB(-1, &res.r, 0, 0, 1, 1);
  EXPECT_EQ(2, res.Lines(0));
}

// ---- against gdal_contour ----

struct Poly {
  std::vector<std::pair<double, double>> p;
  bool closed() const { return p.size() > 2 && p.front() == p.back(); }
};

// gdal_contour's lines by level, from its CSV output with WKT geometry.
std::map<double, std::vector<Poly>> ReadGdal(const std::string &csv) {
  std::map<double, std::vector<Poly>> out;
  std::istringstream in(csv);
  std::string line;
  while (std::getline(in, line)) {
    size_t a = line.find("LINESTRING (");
    if (a == std::string::npos) continue;
    size_t b = line.find(')', a);
    Poly poly;
    std::istringstream pts(line.substr(a + 12, b - a - 12));
    std::string pair;
    while (std::getline(pts, pair, ',')) {
      double x, y;
      if (sscanf(pair.c_str(), "%lf %lf", &x, &y) == 2) poly.p.push_back({x, y});
    }
    double level = atof(line.c_str() + line.rfind(',') + 1);
    out[level].push_back(poly);
  }
  return out;
}

double SegDist(double px, double py, const cr_point_st *a, const cr_point_st *b) {
  const double dx = b->x - a->x, dy = b->y - a->y, l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((px - a->x) * dx + (py - a->y) * dy) / l2 : 0;
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  return hypot(px - a->x - t * dx, py - a->y - t * dy);
}

TEST(Contour, RingsAndVerticesMatchGdalContourLevelByLevel) {
  if (!nvtest::HaveProgram("gdal_contour") || !nvtest::HaveProgram("gdal_translate")) GTEST_SKIP() << "no GDAL tools";
  const int nx = 60, ny = 45;
  std::vector<double> v((size_t)nx * ny);
  // Pressure-like field: two lows, a high and a gradient, values never exactly on a level.
  for (int j = 0; j < ny; j++)
    for (int i = 0; i < nx; i++) {
      auto g = [&](double cx, double cy, double s) { return exp(-((i - cx) * (i - cx) + (j - cy) * (j - cy)) / s); };
      v[(size_t)j * nx + i] = 1012.3137 - 22 * g(15, 20, 60) - 14 * g(44, 30, 30) + 9 * g(40, 8, 40) + 0.05 * i;
    }
  nvtest::TempDir d;
  std::string asc = "ncols " + std::to_string(nx) + "\nnrows " + std::to_string(ny) +
                    "\nxllcorner -0.5\nyllcorner -0.5\ncellsize 1\n";
  for (int j = ny - 1; j >= 0; j--) {
    for (int i = 0; i < nx; i++) {
      char b[32];
      snprintf(b, sizeof b, "%.10g ", v[(size_t)j * nx + i]);
      asc += b;
    }
    asc += "\n";
  }
  nvtest::WriteFile(d.file("g.asc"), asc);
  std::vector<double> levels;
  std::string fl;
  for (int k = 0; k < 26; k++) {
    levels.push_back(990 + 2 * k);
    fl += " " + std::to_string(990 + 2 * k);
  }
  const std::string q = nvtest::ShellQuote(d.path());
  ASSERT_EQ(0, nvtest::RunCommand("cd " + q + " && gdal_translate -q -of GTiff g.asc g.tif && gdal_contour -q -a elev -fl" +
                                  fl + " -f CSV -lco GEOMETRY=AS_WKT g.tif o.csv"));
  std::string csv;
  ASSERT_TRUE(nvtest::ReadFile(d.file("o.csv"), &csv));
  auto gdal = ReadGdal(csv);
  ASSERT_GT(gdal.size(), 5u);

  // Our lines before smoothing: the joining callback straight from the cell walk.
  std::vector<double> x = Axis(nx), y = Axis(ny);
  Result res(1e-9);
  res.r.levels = (cr_level_st *)calloc(levels.size(), sizeof(cr_level_st));
  res.r.count = (int)levels.size();
  crContourInt(v.data(), nx, ny, x.data(), y.data(), (int)levels.size(), levels.data(), crAddSegmentCB, &res.r);
  int rings = 0;
  for (size_t k = 0; k < levels.size(); k++) {
    const auto &theirs = gdal[levels[k]];
    int their_closed = 0, our_closed = 0;
    for (const Poly &p : theirs) their_closed += p.closed();
    for (const cr_line_st *l = res.First((int)k); l; l = l->next) our_closed += (l->flags & CR_LINE_CLOSED) != 0;
    EXPECT_EQ(their_closed, our_closed) << "level " << levels[k];
    rings += our_closed;
    for (const Poly &p : theirs)
      for (auto &pt : p.p) {
        // GDAL carries lines on to the raster's outer edge, half a cell beyond the last values.
        if (pt.first < 0 || pt.first > nx - 1 || pt.second < 0 || pt.second > ny - 1) continue;
        double best = 1e9;
        for (const cr_line_st *l = res.First((int)k); l; l = l->next) {
          const cr_point_st *p = l->points.pts;
          const int n = l->points.count;
          for (int i = 1; i < n; i++) best = std::min(best, SegDist(pt.first, pt.second, &p[i - 1], &p[i]));
          if ((l->flags & CR_LINE_CLOSED) && n) best = std::min(best, SegDist(pt.first, pt.second, &p[n - 1], &p[0]));
        }
        ASSERT_LE(best, 0.1) << "level " << levels[k] << " at " << pt.first << "," << pt.second;
      }
  }
  EXPECT_GE(rings, 5);
}

}  // namespace
