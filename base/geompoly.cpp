// Rings and polygons: point-in-ring and point-in-polygon, centroid, envelopes, copies, ring clipping to a box.
#include <float.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

#include "base/geom.h"
#include "base/rc.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

int points_finite(const gt_xy_st *p, int n) {
  for (int i = 0; i < n; i++)
    if (!isfinite(p[i].x) || !isfinite(p[i].y)) return 0;
  return 1;
}

// One edge from vertex j to vertex i, known to span y: 1 when it crosses the horizontal line through the
// point strictly left of x.
inline int crosses_left(const gt_xy_st *pi, const gt_xy_st *pj, double x, double y) {
  return x > pi->x + (pj->x - pi->x) * (y - pi->y) / (pj->y - pi->y);
}

// Edges i .. i+15 (edge k runs from vertex k-1 to vertex k) of which bit k of cross marks those spanning y:
// the parity of those crossing the line left of x. The crossing point of an edge lies between its end
// points' x up to rounding, so an edge whose x range is clearly left or right of the point is decided
// without the division; products near underflow or overflow leave that bound and take the exact test.
inline int block_parity(const gt_xy_st *p, int n, int i, unsigned cross, double x, double y) {
  int c = 0;
  while (cross) {
    int k = __builtin_ctz(cross);
    cross &= cross - 1;
    const gt_xy_st *pi = &p[i + k], *pj = &p[i + k ? i + k - 1 : n - 1];
    double span = fabs((pj->x - pi->x) * (pj->y - pi->y));
    if (span > 1e-290 && span < 1e290) {
      double lo = pi->x < pj->x ? pi->x : pj->x, hi = pi->x < pj->x ? pj->x : pi->x;
      double margin = 4 * DBL_EPSILON * (fabs(pi->x) + fabs(pj->x)) + DBL_MIN;
      if (x > hi + margin) {
        c ^= 1;
        continue;
      }
      if (x <= lo - margin) continue;
    }
    c ^= crosses_left(pi, pj, x, y);
  }
  return c;
}

// The edges of vertices from i on, one at a time.
inline int tail_parity(const gt_xy_st *p, int n, int i, double x, double y) {
  int c = 0;
  for (; i < n; i++) {
    const gt_xy_st *pi = &p[i], *pj = &p[i ? i - 1 : n - 1];
    if ((pi->y >= y) != (pj->y >= y)) c ^= crosses_left(pi, pj, x, y);
  }
  return c;
}

#if defined(__x86_64__)
// The y of four vertices in order: (x0 y0 x1 y1) and (x2 y2 x3 y3) give (y0 y2 y1 y3), then reordered.
__attribute__((target("avx2"))) inline __m256d four_y(const double *d) {
  return _mm256_permute4x64_pd(_mm256_unpackhi_pd(_mm256_loadu_pd(d), _mm256_loadu_pd(d + 4)), 0xd8);
}

// Sixteen vertices at a time: a mask of "y_i >= y", the edges where it changes, then those edges' test.
__attribute__((target("avx2"))) int ring_parity_avx2(const gt_xy_st *p, int n, double x, double y) {
  int c = 0, i = 0;
  unsigned prev = p[n - 1].y >= y;
  const __m256d yy = _mm256_set1_pd(y);
  for (; i + 16 <= n; i += 16) {
    const double *d = &p[i].x;
    unsigned m = (unsigned)_mm256_movemask_pd(_mm256_cmp_pd(four_y(d), yy, _CMP_GE_OQ)) |
                 (unsigned)_mm256_movemask_pd(_mm256_cmp_pd(four_y(d + 8), yy, _CMP_GE_OQ)) << 4 |
                 (unsigned)_mm256_movemask_pd(_mm256_cmp_pd(four_y(d + 16), yy, _CMP_GE_OQ)) << 8 |
                 (unsigned)_mm256_movemask_pd(_mm256_cmp_pd(four_y(d + 24), yy, _CMP_GE_OQ)) << 12;
    unsigned cross = (m ^ ((m << 1) | prev)) & 0xffffu;
    prev = m >> 15;
    if (cross) c ^= block_parity(p, n, i, cross, x, y);
  }
  return c ^ tail_parity(p, n, i, x, y);
}
#endif

// Crossing count parity of the ring's edges strictly left of (x, y), counting the edges with y in
// (min, max] of their end points, that is, whose ends lie on different sides of "y' >= y". Every
// variant gives exactly the answer of the plain loop in tail_parity.
int ring_parity(const gt_xy_st *p, int n, double x, double y) {
  if (n <= 0 || !p) return 0;
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return ring_parity_avx2(p, n, x, y);
#endif
  return tail_parity(p, n, 0, x, y);
}

int outer_ring(const gt_polygon_st *poly, int i) { return !poly->holes || poly->holes[i] == 0; }

// Computes the box of n points; 0, or RC_BAD_ARGUMENT when a point is not finite.
int points_envelope(const gt_xy_st *p, int n, gt_envelope_st *env) {
  gt_envelope_st e = {0, 0, 0, 0};
  for (int i = 0; i < n; i++)
    if (EnvelopeMergeXY(&e, &p[i]) != 0) return RC_BAD_ARGUMENT;
  *env = e;
  return 0;
}

void print_points(const gt_line_st *ring) {
  for (int i = 0; i < ring->count && ring->points; i++) {
    const char *sep = i ? "," : "";
    if (ring->values)
      printf("%s%f:%f:%f", sep, ring->points[i].x, ring->points[i].y, ring->values[i]);
    else
      printf("%s%f:%f", sep, ring->points[i].x, ring->points[i].y);
  }
  printf("\n");
}

}  // namespace

int GTPointInRing(const gt_line_st *ring, double x, double y) {
  if (!ring || !ring->points) return RC_BAD_ARGUMENT;
  if (!isfinite(x) || !isfinite(y)) return 0;
  return ring_parity(ring->points, ring->count, x, y);
}

int GTPointInPolygon(const gt_polygon_st *poly, double x, double y) {
  if (!poly || !poly->rings || poly->count <= 0) return RC_BAD_ARGUMENT;
  if (!isfinite(x) || !isfinite(y)) return 0;
  if (!poly->holes) {
    for (int i = 0; i < poly->count; i++)
      if (ring_parity(poly->rings[i].points, poly->rings[i].count, x, y)) return 1;
    return 0;
  }
  int in_outer = 0;
  for (int i = 0; i < poly->count; i++) {
    if (poly->holes[i] == 0) {
      if (!in_outer && ring_parity(poly->rings[i].points, poly->rings[i].count, x, y)) in_outer = 1;
    } else if (ring_parity(poly->rings[i].points, poly->rings[i].count, x, y)) {
      return 0;
    }
  }
  return in_outer;
}

int GTRingCentroid(gt_line_st *ring, double *cx, double *cy, double *area, gt_envelope_st *env) {
  if (!ring || ring->count < 2 || !ring->points) return RC_BAD_ARGUMENT;
  const gt_xy_st *p = ring->points;
  int n = ring->count;
  if (!points_finite(p, n)) return RC_BAD_ARGUMENT;
  if (n == 2) {
    if (cx) *cx = (p[0].x + p[1].x) / 2;
    if (cy) *cy = (p[0].y + p[1].y) / 2;
    if (area) *area = 0;
    return 0;
  }
  GTLineSetEnvelope(ring);
  if (env) *env = ring->envelope;
  double ox = ring->envelope.minx, oy = ring->envelope.miny;
  double a2 = 0, sx = 0, sy = 0;
  for (int i = 0; i < n; i++) {
    int j = i + 1 == n ? 0 : i + 1;
    double xi = p[i].x - ox, yi = p[i].y - oy;
    double xj = p[j].x - ox, yj = p[j].y - oy;
    double e = xi * yj - xj * yi;
    a2 += e;
    sx += (xi + xj) * e;
    sy += (yi + yj) * e;
  }
  double a = a2 / 2;
  if (cx) *cx = sx / (6 * a) + ox;
  if (cy) *cy = sy / (6 * a) + oy;
  if (area) *area = fabs(a);
  return 0;
}

int GTLineSetEnvelope(gt_line_st *ring) {
  if (!ring) return RC_BAD_ARGUMENT;
  gt_envelope_st e = {0, 0, 0, 0};
  ring->envelope = e;
  if (ring->count <= 0 || !ring->points) return 0;
  if (points_envelope(ring->points, ring->count, &e) != 0) return RC_BAD_ARGUMENT;
  ring->envelope = e;
  return 0;
}

int GTPolygonSetEnvelope(gt_polygon_st *poly) {
  if (!poly) return RC_BAD_ARGUMENT;
  int rc = 0;
  gt_envelope_st e = {0, 0, 0, 0};
  poly->envelope = e;
  for (int i = 0; i < poly->count && poly->rings; i++) {
    if (GTLineSetEnvelope(&poly->rings[i]) != 0) {
      rc = RC_BAD_ARGUMENT;
      continue;
    }
    if (outer_ring(poly, i) && !EnvelopeIsEmpty(&poly->rings[i].envelope))
      EnvelopeMergeEnvelope(&poly->envelope, &poly->rings[i].envelope);
  }
  return rc;
}

int GTLineCopy(gt_line_st *target, const gt_line_st *source) {
  if (!target || !source || target == source) return RC_BAD_ARGUMENT;
  if (source->count < 0 || (source->count > 0 && !source->points)) return RC_BAD_ARGUMENT;
  GTLineFree(target);
  int n = source->count;
  if (n > 0) {
    target->points = (gt_xy_st *)malloc((size_t)n * sizeof(gt_xy_st));
    if (!target->points) return RC_NO_MEMORY;
    memcpy(target->points, source->points, (size_t)n * sizeof(gt_xy_st));
    if (source->values) {
      target->values = (double *)malloc((size_t)n * sizeof(double));
      if (!target->values) {
        GTLineFree(target);
        return RC_NO_MEMORY;
      }
      memcpy(target->values, source->values, (size_t)n * sizeof(double));
    }
  }
  target->count = n;
  target->flags = source->flags;
  target->envelope = source->envelope;
  return 0;
}

int GTLineFree(gt_line_st *ring) {
  if (!ring) return RC_BAD_ARGUMENT;
  free(ring->points);
  free(ring->values);
  memset(ring, 0, sizeof *ring);
  return 0;
}

int GTPolygonCopy(gt_polygon_st *target, const gt_polygon_st *source) {
  if (!target || !source || target == source) return RC_BAD_ARGUMENT;
  GTPolygonFree(target);
  for (int i = 0; i < source->count && source->rings; i++) {
    int rc = GTPolygonAddRing(target, &source->rings[i], source->holes ? source->holes[i] : 0, 0);
    if (rc != 0) {
      GTPolygonFree(target);
      return rc;
    }
  }
  target->flags = source->flags;
  target->envelope = source->envelope;
  return 0;
}

int GTPolygonFree(gt_polygon_st *poly) {
  if (!poly) return RC_BAD_ARGUMENT;
  for (int i = 0; i < poly->count && poly->rings; i++) GTLineFree(&poly->rings[i]);
  free(poly->rings);
  free(poly->holes);
  poly->rings = nullptr;
  poly->holes = nullptr;
  poly->count = 0;
  memset(&poly->envelope, 0, sizeof poly->envelope);
  return 0;
}

int GTPolygonAddRing(gt_polygon_st *poly, gt_line_st *ring, int hole, int take) {
  if (!poly || !ring || poly->count < 0) return RC_BAD_ARGUMENT;
  if (ring->count < 0 || (ring->count > 0 && !ring->points)) return RC_BAD_ARGUMENT;
  if (ring->count > 0 && !points_finite(ring->points, ring->count)) return RC_BAD_ARGUMENT;
  if (poly->count == INT32_MAX) return RC_NO_MEMORY;
  int n = poly->count;
  gt_line_st *rings = (gt_line_st *)realloc(poly->rings, (size_t)(n + 1) * sizeof(gt_line_st));
  if (!rings) return RC_NO_MEMORY;
  poly->rings = rings;
  int had_holes = poly->holes != nullptr;
  int32_t *holes = (int32_t *)realloc(poly->holes, (size_t)(n + 1) * sizeof(int32_t));
  if (!holes) return RC_NO_MEMORY;
  poly->holes = holes;
  if (!had_holes)
    for (int i = 0; i < n; i++) holes[i] = 0;
  gt_line_st *r = &rings[n];
  memset(r, 0, sizeof *r);
  if (take) {
    *r = *ring;
    memset(ring, 0, sizeof *ring);
  } else {
    int rc = GTLineCopy(r, ring);
    if (rc != 0) return rc;
  }
  holes[n] = hole;
  r->flags |= 1;
  if (EnvelopeIsEmpty(&r->envelope)) GTLineSetEnvelope(r);
  poly->count = n + 1;
  if (EnvelopeIsEmpty(&poly->envelope)) {
    for (int i = 0; i <= n; i++) {
      GTLineSetEnvelope(&rings[i]);
      if (holes[i] == 0 && !EnvelopeIsEmpty(&rings[i].envelope))
        EnvelopeMergeEnvelope(&poly->envelope, &rings[i].envelope);
    }
  } else if (!EnvelopeIsEmpty(&r->envelope)) {
    EnvelopeMergeEnvelope(&poly->envelope, &r->envelope);
  }
  return 0;
}

int auxPointsAreBoxCorners(const gt_xy_st *pts, const gt_envelope_st *box) {
  int mask = 0;
  for (int i = 0; i < 4; i++) {
    const gt_xy_st *p = &pts[i];
    if (p->x == box->minx && p->y == box->miny)
      mask |= 1;
    else if (p->x == box->minx && p->y == box->maxy)
      mask |= 2;
    else if (p->x == box->maxx && p->y == box->maxy)
      mask |= 4;
    else if (p->x == box->maxx && p->y == box->miny)
      mask |= 8;
    else
      mask |= 16;
  }
  return mask == 15;
}

// Clips n points against the box into a new heap array *out (room for 4n points; the caller
// frees it, whatever the result). Returns the clip's count or code; RC_TOO_LARGE when n is too large
// and RC_NO_MEMORY when memory runs out, both with *out null.
static int auxClipPointsToBox(const gt_xy_st *pts, int n, const gt_envelope_st *box, gt_xy_st **out) {
  *out = nullptr;
  if (n > INT_MAX / 4) return RC_TOO_LARGE;
  gt_xy_st *work = (gt_xy_st *)malloc((size_t)n * 2 * sizeof(gt_xy_st));
  gt_xy_st *res = (gt_xy_st *)malloc((size_t)n * 4 * sizeof(gt_xy_st));
  if (!work || !res) {
    free(work);
    free(res);
    return RC_NO_MEMORY;
  }
  int k = X2PolyClip(pts, n, box, work, res);
  free(work);
  *out = res;
  return k;
}

int GTClipRing2Box(const gt_line_st *ring, gt_line_st *target, const gt_envelope_st *box) {
  if (!ring || !target || !box) return RC_BAD_ARGUMENT;
  int n = ring->count;
  if (n <= 0) return RC_NOT_FOUND;
  if (!ring->points) return RC_BAD_ARGUMENT;
  gt_xy_st *out = nullptr;
  int k = auxClipPointsToBox(ring->points, n, box, &out);
  if (k < 3) {
    free(out);
    return k < 0 ? k : RC_NOT_FOUND;
  }
  gt_xy_st *fit = (gt_xy_st *)realloc(out, (size_t)k * sizeof(gt_xy_st));
  if (fit) out = fit;
  free(target->points);
  target->points = out;
  target->count = k;
  return 0;
}

int GTBoxInRing(const gt_line_st *ring, const gt_envelope_st *box, int overlap_only) {
  if (!ring || !box) return RC_BAD_ARGUMENT;
  int n = ring->count;
  if (n <= 0) return 0;
  if (!ring->points) return RC_BAD_ARGUMENT;
  gt_xy_st *out = nullptr;
  int k = auxClipPointsToBox(ring->points, n, box, &out);
  int result;
  if (k < 0) {
    result = k;
  } else if (k < 3) {
    result = 0;
  } else if (overlap_only || k != 4) {
    result = 1;
  } else {
    result = auxPointsAreBoxCorners(out, box) ? 2 : 1;
  }
  free(out);
  return result;
}

void GTLinePrint(const gt_line_st *ring) {
  if (!ring) return;
  print_points(ring);
}

void GTPolygonPrint(const gt_polygon_st *poly) {
  if (!poly) return;
  printf("Rings: %d\n", poly->count);
  for (int i = 0; i < poly->count && poly->rings; i++) {
    printf("%s", poly->holes && poly->holes[i] ? "Hole: " : "Ring: ");
    print_points(&poly->rings[i]);
  }
}
