// Affine transforms and the least-squares control-point fit.
#include "base/trans.h"

#include <math.h>

#include "base/rc.h"

namespace {

// Returns 1 only when all six coefficients are finite. Callers test this before they compute, so a
// NaN or an infinity is refused at the door instead of spreading into the results.
int trans_finite(const trans_st *t) {
  return isfinite(t->a) && isfinite(t->b) && isfinite(t->c) && isfinite(t->d) && isfinite(t->e) && isfinite(t->f);
}

// The point arrives by value, so both outputs use the original x and y even when the caller stores
// the result over the same point.
inline gt_xy_st apply(const trans_st *t, gt_xy_st p) {
  gt_xy_st r;
  r.x = t->a * p.x + t->b * p.y + t->c;
  r.y = t->d * p.x + t->e * p.y + t->f;
  return r;
}

// 0 when every image of the ring's points is finite.
int ring_images_finite(const gt_line_st *ring, const trans_st *t) {
  for (int i = 0; i < ring->count; i++) {
    gt_xy_st r = apply(t, ring->points[i]);
    if (!isfinite(r.x) || !isfinite(r.y)) return RC_BAD_ARGUMENT;
  }
  return 0;
}

// Overwrites the points with no way back, so callers run ring_images_finite over the same ring and
// transform first. A ring with no points ends with the all-zero envelope.
void ring_apply(gt_line_st *ring, const trans_st *t) {
  gt_envelope_st e = {0, 0, 0, 0};
  for (int i = 0; i < ring->count; i++) {
    ring->points[i] = apply(t, ring->points[i]);
    EnvelopeMergeXY(&e, &ring->points[i]);
  }
  ring->envelope = e;
}

// An empty ring may have a null points array; a ring with points may not.
int ring_ok(const gt_line_st *ring) { return ring->count >= 0 && (ring->count == 0 || ring->points); }

}  // namespace

int TransRotate(trans_st *t, double angle) {
  if (!t || !isfinite(angle)) return RC_BAD_ARGUMENT;
  double c = cos(angle), s = sin(angle);
  *t = trans_st{c, s, 0, -s, c, 0};
  return 0;
}

int TransScale(trans_st *t, double sx, double sy) {
  if (!t || !isfinite(sx) || !isfinite(sy)) return RC_BAD_ARGUMENT;
  *t = trans_st{sx, 0, 0, 0, sy, 0};
  return 0;
}

int TransTranslate(trans_st *t, double dx, double dy) {
  if (!t || !isfinite(dx) || !isfinite(dy)) return RC_BAD_ARGUMENT;
  *t = trans_st{1, 0, dx, 0, 1, dy};
  return 0;
}

int TransMul(trans_st *out, const trans_st *A, const trans_st *B) {
  if (!out || !A || !B || !trans_finite(A) || !trans_finite(B)) return RC_BAD_ARGUMENT;
  // Built in a local because out may be A or B, whose fields are still being read.
  trans_st r;
  r.a = A->a * B->a + A->b * B->d;
  r.b = A->a * B->b + A->b * B->e;
  // B's shift passes through A's linear part before A's own shift is added: with A scaling by 2
  // and B shifting x by 3, c = 2 * 3 + 0 = 6, so x maps to 2x + 6.
  r.c = A->a * B->c + A->b * B->f + A->c;
  r.d = A->d * B->a + A->e * B->d;
  r.e = A->d * B->b + A->e * B->e;
  r.f = A->d * B->c + A->e * B->f + A->f;
  *out = r;
  return 0;
}

int TransMulRotate(trans_st *t, double angle) {
  if (!t) return 0;
  if (!isfinite(angle)) return RC_BAD_ARGUMENT;
  double c = cos(angle), s = sin(angle);
  // All four products are taken before any field is written, since each new value needs the old
  // pair of its row. c and f stay, because a rotation applied first leaves the origin in place.
  double a = t->a * c - t->b * s, b = t->a * s + t->b * c;
  double d = t->d * c - t->e * s, e = t->d * s + t->e * c;
  t->a = a;
  t->b = b;
  t->d = d;
  t->e = e;
  return 0;
}

int TransMulScale(trans_st *t, double sx, double sy) {
  if (!t) return 0;
  if (!isfinite(sx) || !isfinite(sy)) return RC_BAD_ARGUMENT;
  // Columns are scaled, not rows: sx belongs to the incoming x, so it multiplies a and d. The
  // shift is not scaled, so a shift of 10 followed by this call with 2 gives 2x + 10.
  t->a *= sx;
  t->b *= sy;
  t->d *= sx;
  t->e *= sy;
  return 0;
}

int TransMulTranslate(trans_st *t, double dx, double dy) {
  if (!t) return 0;
  if (!isfinite(dx) || !isfinite(dy)) return RC_BAD_ARGUMENT;
  // The step is measured in the coordinates before T, hence the linear part: with a = 2, b = 0, c
  // = 10 and dx = 3, c becomes 16.
  t->c += t->a * dx + t->b * dy;
  t->f += t->d * dx + t->e * dy;
  return 0;
}

int TransCopy(trans_st *target, const trans_st *source) {
  if (!target || !source) return RC_BAD_ARGUMENT;
  *target = *source;
  return 0;
}

int TransApplyPoint(const trans_st *t, gt_xy_st *p) {
  if (!t || !p || !trans_finite(t) || !isfinite(p->x) || !isfinite(p->y)) return RC_BAD_ARGUMENT;
  gt_xy_st r = apply(t, *p);
  // Finite inputs can still overflow: 1e200 * 1e200 is infinite in double. The point is replaced
  // only after this test.
  if (!isfinite(r.x) || !isfinite(r.y)) return RC_BAD_ARGUMENT;
  *p = r;
  return 0;
}

int Trans2Transf(float *out, const trans_st *t) {
  if (!out || !t || !trans_finite(t)) return RC_BAD_ARGUMENT;
  out[0] = (float)t->a;
  out[1] = (float)t->b;
  out[2] = (float)t->c;
  out[3] = (float)t->d;
  out[4] = (float)t->e;
  out[5] = (float)t->f;
  return 0;
}

int TransSolve(trans_st *t, const gt_xy_st *from, const gt_xy_st *to, int count) {
  if (!t || !from || !to || count < 3) return RC_BAD_ARGUMENT;
  // Sums for the normal equations of the fit. x' and y' share the same 3x3 matrix and differ only
  // in the right-hand side, so one elimination serves both.
  double sxx = 0, sxy = 0, syy = 0, sx = 0, sy = 0;
  double sxu = 0, syu = 0, su = 0, sxv = 0, syv = 0, sv = 0;
  for (int i = 0; i < count; i++) {
    double x = from[i].x, y = from[i].y, u = to[i].x, v = to[i].y;
    if (!isfinite(x) || !isfinite(y) || !isfinite(u) || !isfinite(v)) return RC_BAD_ARGUMENT;
    sxx += x * x;
    sxy += x * y;
    syy += y * y;
    sx += x;
    sy += y;
    sxu += x * u;
    syu += y * u;
    su += u;
    sxv += x * v;
    syv += y * v;
    sv += v;
  }
  double m[3][5] = {
      {sxx, sxy, sx, sxu, sxv},
      {sxy, syy, sy, syu, syv},
      {sx, sy, (double)count, su, sv},
  };
  for (int k = 0; k < 3; k++) {
    int piv = k;
    for (int r = k + 1; r < 3; r++)
      if (fabs(m[r][k]) > fabs(m[piv][k])) piv = r;
    // No usable pivot means the points do not fix the transform. For (0,0), (1,1), (2,2) the first
    // two rows are both (5, 5, 3), so the second column has nothing left after the first step.
    if (fabs(m[piv][k]) <= 1e-10) return RC_BAD_ARGUMENT;
    if (piv != k)
      for (int j = 0; j < 5; j++) {
        double tmp = m[k][j];
        m[k][j] = m[piv][j];
        m[piv][j] = tmp;
      }
    for (int r = k + 1; r < 3; r++) {
      double f = m[r][k] / m[k][k];
      for (int j = k; j < 5; j++) m[r][j] -= f * m[k][j];
    }
  }
  double sol[2][3];
  for (int col = 0; col < 2; col++) {
    // Back substitution from the last unknown up; the pivot test above keeps m[r][r] away from
    // zero.
    for (int r = 2; r >= 0; r--) {
      double acc = m[r][3 + col];
      for (int j = r + 1; j < 3; j++) acc -= m[r][j] * sol[col][j];
      sol[col][r] = acc / m[r][r];
    }
  }
  trans_st r = {sol[0][0], sol[0][1], sol[0][2], sol[1][0], sol[1][1], sol[1][2]};
  if (!trans_finite(&r)) return RC_BAD_ARGUMENT;
  *t = r;
  return 0;
}

int GTLineTrans(gt_line_st *ring, const trans_st *t) {
  if (!ring || !t || !trans_finite(t) || !ring_ok(ring)) return RC_BAD_ARGUMENT;
  if (ring_images_finite(ring, t) != 0) return RC_BAD_ARGUMENT;
  ring_apply(ring, t);
  return 0;
}

int GTPolygonTrans(gt_polygon_st *poly, const trans_st *t) {
  if (!poly || !t || !trans_finite(t) || poly->count < 0 || (poly->count > 0 && !poly->rings)) return RC_BAD_ARGUMENT;
  // Every ring is checked before the first is changed, so a bad last ring cannot leave a
  // half-transformed polygon.
  for (int i = 0; i < poly->count; i++)
    if (!ring_ok(&poly->rings[i]) || ring_images_finite(&poly->rings[i], t) != 0) return RC_BAD_ARGUMENT;
  gt_envelope_st e = {0, 0, 0, 0};
  for (int i = 0; i < poly->count; i++) {
    ring_apply(&poly->rings[i], t);
    // Without a holes array every ring counts as outer. Empty ring envelopes are skipped so that
    // their zeros do not pull the origin into the polygon's envelope.
    if ((!poly->holes || poly->holes[i] == 0) && !EnvelopeIsEmpty(&poly->rings[i].envelope))
      EnvelopeMergeEnvelope(&e, &poly->rings[i].envelope);
  }
  poly->envelope = e;
  return 0;
}
