// Planar primitives: box merges, segment and polygon clipping to a box, distances, angles, interpolation.
#include "base/geom.h"

#include <math.h>

#include "base/rc.h"

namespace {

// A box that collapsed to the origin gets the one non-empty form (-0, -0, 0, 0); any other -0.0 is
// turned into +0.0 so that nothing prints as "-0".
void env_fix_zero(gt_envelope_st *b) {
  // Comparison with == ignores the sign of a zero, so every mix of +0.0 and -0.0 lands here.
  // EnvelopeIsEmpty looks at the bits instead: the sign bits of minx and miny are what keep a box
  // holding only the origin from counting as empty.
  if (b->minx == 0 && b->miny == 0 && b->maxx == 0 && b->maxy == 0) {
    b->minx = -0.0;
    b->miny = -0.0;
    b->maxx = 0.0;
    b->maxy = 0.0;
    return;
  }
  // Adding +0.0 turns -0.0 into +0.0 and leaves every other value as it is; a build that ignores
  // signed zeros would break this.
  b->minx += 0.0;
  b->miny += 0.0;
  b->maxx += 0.0;
  b->maxy += 0.0;
}

// The point of segment s-e where its x (axis 0) or y (axis 1) equals v; s and e differ in that coordinate.
inline gt_xy_st edge_at(const gt_xy_st *s, const gt_xy_st *e, double v, int axis) {
  gt_xy_st p;
  if (axis == 0) {
    // The clipped coordinate is set to v itself, not computed, so rounding cannot push it off the
    // limit. For (0,0)-(10,20) and x = 5, y is 20 * 5 / 10 + 0 = 10.
    p.x = v;
    p.y = (e->y - s->y) * (v - s->x) / (e->x - s->x) + s->y;
  } else {
    p.x = (e->x - s->x) * (v - s->y) / (e->y - s->y) + s->x;
    p.y = v;
  }
  return p;
}

// One pass of X2PolyClip over the band lo <= k <= hi; returns the number of points written.
int clip_pass(const gt_xy_st *in, int n, double lo, double hi, int axis, gt_xy_st *out) {
  // Each edge writes its start, or the point where it enters the band, and adds a second point
  // only when it leaves the band; an end inside is written by the next edge as its start. Hence at
  // most 2 * n points. With the band 0..10 in x, the triangle (-5,0), (5,0), (5,10) gives (0,0),
  // (5,0), (5,10), (0,5).
  int k = 0;
  for (int i = 0; i < n; i++) {
    const gt_xy_st *s = &in[i];
    const gt_xy_st *e = &in[i + 1 == n ? 0 : i + 1];
    double sk = axis ? s->y : s->x;
    double ek = axis ? e->y : e->x;
    // A falling edge enters at hi and leaves at lo, a rising one the other way round. Equal
    // coordinates take the second branch, where an edge that passes the band test needs no edge_at
    // and so no division by zero.
    if (sk > ek) {
      if (!(sk >= lo && ek <= hi)) continue;
      out[k++] = sk > hi ? edge_at(s, e, hi, axis) : *s;
      if (ek < lo) out[k++] = edge_at(s, e, lo, axis);
    } else {
      if (!(sk <= hi && ek >= lo)) continue;
      out[k++] = sk < lo ? edge_at(s, e, lo, axis) : *s;
      if (ek > hi) out[k++] = edge_at(s, e, hi, axis);
    }
  }
  return k;
}

}  // namespace

int EnvelopeMergePoint(gt_envelope_st *b, double x, double y) {
  if (!b || !isfinite(x) || !isfinite(y)) return RC_BAD_ARGUMENT;
  x += 0.0;  // -0.0 becomes +0.0
  y += 0.0;
  if (EnvelopeIsEmpty(b)) {
    b->minx = b->maxx = x;
    b->miny = b->maxy = y;
    // Left as four +0.0 the box would still count as empty, and the next merge would overwrite the
    // origin.
    if (x == 0 && y == 0) env_fix_zero(b);
    return 0;
  }
  if (x < b->minx) b->minx = x;
  if (x > b->maxx) b->maxx = x;
  if (y < b->miny) b->miny = y;
  if (y > b->maxy) b->maxy = y;
  // Once the origin box (-0, -0, 0, 0) grows, its negative zeros must go: merging (5, 3) leaves
  // minx and miny at -0.0 until this call makes the box (0, 0, 5, 3).
  if (b->minx == 0 || b->miny == 0) env_fix_zero(b);
  return 0;
}

int EnvelopeMergeXY(gt_envelope_st *b, const gt_xy_st *p) {
  if (!b || !p) return RC_BAD_ARGUMENT;
  return EnvelopeMergePoint(b, p->x, p->y);
}

int EnvelopeMergeEnvelope(gt_envelope_st *b, const gt_envelope_st *o) {
  if (!b || !o || !gt_finite4_(o)) return RC_BAD_ARGUMENT;
  if (EnvelopeIsEmpty(b)) {
    // Two empty boxes stay empty; going on would let env_fix_zero mark the result as holding the
    // origin.
    if (EnvelopeIsEmpty(o)) return 0;
    *b = *o;
    if (b->minx == 0 || b->miny == 0 || b->maxx == 0 || b->maxy == 0) env_fix_zero(b);
    return 0;
  }
  if (o->minx < b->minx) b->minx = o->minx;
  if (o->miny < b->miny) b->miny = o->miny;
  if (o->maxx > b->maxx) b->maxx = o->maxx;
  if (o->maxy > b->maxy) b->maxy = o->maxy;
  if (b->minx == 0 || b->miny == 0 || b->maxx == 0 || b->maxy == 0) env_fix_zero(b);
  return 0;
}

int lineClipLB(const gt_envelope_st *box, gt_xy_st *p1, gt_xy_st *p2) {
  if (!box || !p1 || !p2 || !gt_finite4_(box) || !gt_finite2_(p1->x, p1->y) || !gt_finite2_(p2->x, p2->y))
    return 0;
  double x1 = p1->x, y1 = p1->y;
  double dx = p2->x - x1, dy = p2->y - y1;
  // Points of the segment are p1 + t * (dx, dy), and t0..t1 is the part still inside. Edges being
  // entered raise t0, edges being left lower t1. For the box 0..10 and (-5,5)-(15,5), t0 becomes
  // 0.25 and t1 0.75, giving (0,5)-(10,5).
  double t0 = 0, t1 = 1, t;
  // Left edge.
  if (dx > 0) {
    t = (box->minx - x1) / dx;
    // The comparison is strict, so a segment that only touches the box, with t0 equal to t1, is
    // kept.
    if (t > t1) return 0;
    if (t > t0) t0 = t;
  } else if (dx < 0) {
    t = (box->minx - x1) / dx;
    if (t < t0) return 0;
    if (t < t1) t1 = t;
  } else if (x1 < box->minx) {
    // Parallel to this edge there is no crossing to divide for; the side on which the segment lies
    // decides alone.
    return 0;
  }
  // Right edge.
  if (dx < 0) {
    t = (box->maxx - x1) / dx;
    if (t > t1) return 0;
    if (t > t0) t0 = t;
  } else if (dx > 0) {
    t = (box->maxx - x1) / dx;
    if (t < t0) return 0;
    if (t < t1) t1 = t;
  } else if (x1 > box->maxx) {
    return 0;
  }
  // Bottom edge.
  if (dy > 0) {
    t = (box->miny - y1) / dy;
    if (t > t1) return 0;
    if (t > t0) t0 = t;
  } else if (dy < 0) {
    t = (box->miny - y1) / dy;
    if (t < t0) return 0;
    if (t < t1) t1 = t;
  } else if (y1 < box->miny) {
    return 0;
  }
  // Top edge.
  if (dy < 0) {
    t = (box->maxy - y1) / dy;
    if (t > t1) return 0;
    if (t > t0) t0 = t;
  } else if (dy > 0) {
    t = (box->maxy - y1) / dy;
    if (t < t0) return 0;
    if (t < t1) t1 = t;
  } else if (y1 > box->maxy) {
    return 0;
  }
  // Both ends are computed from the saved start and deltas, and an end already inside keeps its
  // exact value.
  if (t1 < 1) {
    p2->x = x1 + t1 * dx;
    p2->y = y1 + t1 * dy;
  }
  if (t0 > 0) {
    p1->x = x1 + t0 * dx;
    p1->y = y1 + t0 * dy;
  }
  return 1;
}

int X2PolyClip(const gt_xy_st *pts, int count, const gt_envelope_st *box, gt_xy_st *work, gt_xy_st *out) {
  if (count <= 0) return 0;
  if (!pts || !box || !work || !out) return RC_BAD_ARGUMENT;
  if (!gt_finite4_(box)) return RC_BAD_ARGUMENT;
  for (int i = 0; i < count; i++)
    if (!gt_finite2_(pts[i].x, pts[i].y)) return RC_BAD_ARGUMENT;
  // clip_pass reads its input while writing, so pts, work and out must not overlap.
  int n = clip_pass(pts, count, box->minx, box->maxx, 0, work);
  // These leftover points have been limited in x only.
  if (n < 3) {
    for (int i = 0; i < n; i++) out[i] = work[i];
    return n;
  }
  return clip_pass(work, n, box->miny, box->maxy, 1, out);
}

double DistanceP2P(double x1, double y1, double x2, double y2) {
  double dx = x1 - x2, dy = y1 - y2;
  return sqrt(dx * dx + dy * dy);
}

int PointNearPoint(const gt_xy_st *a, const gt_xy_st *b, double d) {
  if (!a || !b) return RC_BAD_ARGUMENT;
  if (!gt_finite2_(a->x, a->y) || !gt_finite2_(b->x, b->y) || !isfinite(d)) return 0;
  double dx = a->x - b->x, dy = a->y - b->y;
  return dx * dx + dy * dy <= d * d ? 1 : 0;
}

void DistanceFromLineSL(double *seg_dist, double *line_dist, double *t_out, double *nx, double *ny, double px,
                        double py, double x1, double y1, double x2, double y2) {
  if (!seg_dist || !line_dist) return;
  if (!gt_finite2_(px, py) || !gt_finite2_(x1, y1) || !gt_finite2_(x2, y2)) {
    *seg_dist = *line_dist = NAN;
    if (t_out) *t_out = NAN;
    if (nx) *nx = NAN;
    if (ny) *ny = NAN;
    return;
  }
  double dx = x2 - x1, dy = y2 - y1;
  double l2 = dx * dx + dy * dy;
  // t is 0 at the first end and 1 at the second. For zero length it is 0 / 0, which fails the
  // range test below, so seg_dist still becomes the distance to the end point.
  double t = ((px - x1) * dx + (py - y1) * dy) / l2;
  double lx = x1 + t * dx, ly = y1 + t * dy;
  double ld = fabs((y1 - py) * dx - (x1 - px) * dy) / sqrt(l2);
  double sd;
  if (t >= 0 && t <= 1) {
    sd = ld;
  } else {
    // Beyond the ends the nearer end counts: for (13,4) and (0,0)-(10,0), t is 1.3, the line
    // distance 4 and the segment distance 5.
    double d1 = DistanceP2P(px, py, x1, y1), d2 = DistanceP2P(px, py, x2, y2);
    sd = d1 < d2 ? d1 : d2;
  }
  *seg_dist = sd;
  *line_dist = ld;
  if (t_out) *t_out = t;
  if (nx) *nx = lx;
  if (ny) *ny = ly;
}

int CoordRect2Polar(double *dist, double *angle, double x, double y) {
  if (!dist || !angle || !gt_finite2_(x, y)) return RC_BAD_ARGUMENT;
  double a;
  if (x == 0) {
    a = y > 0 ? M_PI / 2 : (y < 0 ? 3 * M_PI / 2 : 0);
  } else {
    // atan covers only the right half plane, so the quadrant is restored from the signs: (-1,-1)
    // gives pi/4 + pi = 5pi/4.
    a = atan(y / x);
    if (x < 0)
      a += M_PI;
    else if (y < 0)
      a += 2 * M_PI;
  }
  *dist = sqrt(x * x + y * y);
  *angle = a;
  return 0;
}

int CoordPolar2Rect(double *x, double *y, double r, double angle) {
  if (!x || !y || !gt_finite2_(r, angle)) return RC_BAD_ARGUMENT;
  *x = r * cos(angle);
  *y = r * sin(angle);
  return 0;
}

int LineX2Y(double *y, double x1, double y1, double x2, double y2, double x) {
  if (!y || x1 == x2 || !gt_finite2_(x1, y1) || !gt_finite2_(x2, y2) || !isfinite(x)) return RC_BAD_ARGUMENT;
  *y = (y2 - y1) * (x - x1) / (x2 - x1) + y1;
  return 0;
}

int LineY2X(double *x, double x1, double y1, double x2, double y2, double y) {
  if (!x || y1 == y2 || !gt_finite2_(x1, y1) || !gt_finite2_(x2, y2) || !isfinite(y)) return RC_BAD_ARGUMENT;
  *x = (x2 - x1) * (y - y1) / (y2 - y1) + x1;
  return 0;
}

int TriangleSolveSSS(double *alpha, double *beta, double *gamma, double *ha, double *hb, double *hc, double a,
                     double b, double c) {
  if (!gt_finite2_(a, b) || !isfinite(c)) return RC_BAD_ARGUMENT;
  // Sides that form no triangle, such as 1, 1, 3, take acos outside -1..1 and yield not a number,
  // still with result 0.
  double al = acos((a * a - b * b - c * c) / (-2 * b * c));
  double be = acos((b * b - a * a - c * c) / (-2 * a * c));
  double ga = acos((c * c - a * a - b * b) / (-2 * a * b));
  if (alpha) *alpha = al;
  if (beta) *beta = be;
  if (gamma) *gamma = ga;
  // b * sin(ga) and c * sin(be) are both the height on a; the root of their product is their
  // geometric mean. Sides 3, 4, 5 give sqrt(4 * 4) = 4.
  if (ha) *ha = sqrt(b * sin(ga) * c * sin(be));
  if (hb) *hb = sqrt(a * sin(ga) * c * sin(al));
  if (hc) *hc = sqrt(a * sin(be) * b * sin(al));
  return 0;
}
