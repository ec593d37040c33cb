// Geometry routines of loaded chart objects: verification, centroids, label points, point tests, clipping and conversion to core polygons.
#include "s57/s57geo.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "base/rc.h"

namespace s57 {

namespace {

// The flat kind of a geometry: 1 point, 2 line (rings too), 3 polygon, others as they are.
unsigned Kind(const OGRGeometry *g) { return wkbFlatten(g->getGeometryType()); }

// Null for a null geometry or another kind, so callers can test the kind and get the typed pointer
// in one step. The flat code ignores the 3-D flag, so 2-D and 3-D lines both pass.
const OGRLineString *AsLine(const OGRGeometry *g) {
  return g && Kind(g) == wkbLineString ? static_cast<const OGRLineString *>(g) : nullptr;
}

const OGRPolygon *AsPolygon(const OGRGeometry *g) {
  return g && Kind(g) == wkbPolygon ? static_cast<const OGRPolygon *>(g) : nullptr;
}

// Crossing rule over the ring taken as closed: 1 inside, 0 outside.
int RingCrossing(const OGRRawPoint *p, int n, double x, double y) {
  int inside = 0;
  for (int i = 0, j = n - 1; i < n; j = i++) {
    double xi = p[i].x, yi = p[i].y, xj = p[j].x, yj = p[j].y;
    // An edge counts when one end is strictly below y and the other at or above it. A vertex
    // shared by a rising pair of edges is thus counted once, and a horizontal edge is skipped,
    // which also keeps yj - yi from being zero in the division.
    if ((yi < y && y <= yj) || (yj < y && y <= yi)) {
      // Counts crossings to the left of the point. For the square (0,0), (10,0), (10,10), (0,10)
      // and the point (5,5), the left edge gives 5 > 0 and flips inside to 1, the right edge gives
      // 5 > 10 and does not, so the result is 1.
      if (x > (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
  }
  return inside;
}

// Growable clipper buffers: the input copy and the two passes, four points per input point.
struct ClipBuffers {
  gt_xy_st *in = nullptr, *work = nullptr, *out = nullptr;
  int room = 0;
  ~ClipBuffers() {
    free(in);
    free(work);
    free(out);
  }
  // Makes room for n input points in the three buffers. Each pointer is stored as soon as its
  // realloc succeeds, because the old block is gone by then; room is raised last, so after a
  // failure part way the old limit still holds for all three and the destructor frees the right
  // blocks.
  bool Reserve(int n) {
    if (n <= room) return true;
    size_t bytes = (size_t)n * 4 * sizeof(gt_xy_st);
    gt_xy_st *a = (gt_xy_st *)realloc(in, bytes);
    if (!a) return false;
    in = a;
    gt_xy_st *b = (gt_xy_st *)realloc(work, bytes);
    if (!b) return false;
    work = b;
    gt_xy_st *c = (gt_xy_st *)realloc(out, bytes);
    if (!c) return false;
    out = c;
    room = n;
    return true;
  }
  // Clips the line's points to the box; the count in out, or a negative value.
  int Clip(const OGRLineString *ring, const gt_envelope_st *box) {
    int n = ring->getNumPoints();
    if (n <= 0) return 0;
    if (!Reserve(n)) return RC_NO_MEMORY;
    // The clipper takes core points, so the ring is copied rather than passed as it is.
    for (int i = 0; i < n; i++) in[i] = gt_xy_st{ring->paoPoints[i].x, ring->paoPoints[i].y};
    int m = X2PolyClip(in, n, box, work, out);
    // A clipper failure is reported as an empty result; a negative value from this method
    // therefore means that memory ran out. The points stay in out until the next call overwrites
    // them.
    return m < 0 ? 0 : m;
  }
};

// A new 2-D ring of the points; null when memory runs out.
OGRLinearRing *MakeRing(const gt_xy_st *p, int n) {
  OGRLinearRing *ring = new (std::nothrow) OGRLinearRing();
  if (!ring) return nullptr;
  if (ring->setNumPoints(n) != OGRERR_NONE) {
    delete ring;
    return nullptr;
  }
  for (int i = 0; i < n; i++) ring->paoPoints[i] = OGRRawPoint{p[i].x, p[i].y};
  return ring;
}

}  // namespace

int OGRVerifyGeometry(const OGRGeometry *geometry, int objl) {
  if (!geometry) return 0;
  if (const OGRLineString *line = AsLine(geometry)) {
    // Class 129 may store its soundings as one line, where a single sounding is a valid feature.
    int need = objl == 129 ? 1 : 2;
    return line->getNumPoints() >= need ? 0 : RC_BAD_ARGUMENT;
  }
  if (const OGRPolygon *poly = AsPolygon(geometry)) {
    const OGRLinearRing *ring = poly->getExteriorRing();
    return ring && ring->getNumPoints() >= 2 ? 0 : RC_BAD_ARGUMENT;
  }
  return 0;
}

int OGRCentroid(const OGRGeometry *geometry, double *x, double *y, double *area, gt_envelope_st *env) {
  if (!geometry) return RC_BAD_ARGUMENT;
  const OGRLineString *ring = nullptr;
  unsigned kind = Kind(geometry);
  if (kind == wkbPoint) {
    const OGRPoint *p = static_cast<const OGRPoint *>(geometry);
    if (x) *x = p->getX();
    if (y) *y = p->getY();
    if (area) *area = 0;
    return 0;
  }
  if (kind == wkbLineString) {
    ring = static_cast<const OGRLineString *>(geometry);
    // Two points enclose no area, and the ring formula below would divide by zero, so the midpoint
    // is returned instead.
    if (ring->getNumPoints() == 2) {
      if (x) *x = (ring->paoPoints[0].x + ring->paoPoints[1].x) / 2;
      if (y) *y = (ring->paoPoints[0].y + ring->paoPoints[1].y) / 2;
      if (area) *area = 0;
      return 0;
    }
  } else if (kind == wkbPolygon) {
    ring = static_cast<const OGRPolygon *>(geometry)->getExteriorRing();
    if (!ring) return RC_BAD_ARGUMENT;
  } else {
    return RC_BAD_ARGUMENT;
  }
  int n = ring->getNumPoints();
  if (n < 2) return RC_BAD_ARGUMENT;
  OGREnvelope e = {0, 0, 0, 0};
  geometry->getEnvelope(&e);
  const OGRRawPoint *p = ring->paoPoints;
  double s = 0, sx = 0, sy = 0;
  // Shoelace sum over the ring, with the last point joined to the first; a ring that already
  // repeats its first point adds a zero term there. Coordinates are taken from the envelope corner
  // to keep the products small, which saves precision for a small area far from the origin.
  for (int i = 0; i < n; i++) {
    int j = i + 1 < n ? i + 1 : 0;
    double xi = p[i].x - e.MinX, yi = p[i].y - e.MinY;
    double xj = p[j].x - e.MinX, yj = p[j].y - e.MinY;
    double c = xi * yj - xj * yi;
    s += c;
    sx += (xi + xj) * c;
    sy += (yi + yj) * c;
  }
  double a = s / 2;
  // For the square from (10,10) to (12,12), taken counter-clockwise, s is 8, a is 4 and sx is 24,
  // so x = 24 / 24 + 10 = 11. The signed a is used here because sx and sy carry the same sign, so
  // the ring's direction cancels out.
  if (x) *x = sx / (6 * a) + e.MinX;
  if (y) *y = sy / (6 * a) + e.MinY;
  if (area) *area = fabs(a);
  if (env) *env = gt_envelope_st{e.MinX, e.MinY, e.MaxX, e.MaxY};
  return 0;
}

int OGRBestPoint(const OGRGeometry *polygon, double *x, double *y, double *area, gt_envelope_st *env) {
  const OGRPolygon *poly = AsPolygon(polygon);
  if (!poly) return RC_BAD_ARGUMENT;
  double cx = 0, cy = 0;
  // area and env are filled here and describe the whole exterior ring, even when the label point
  // is later taken from one half.
  int rc = OGRCentroid(poly, &cx, &cy, area, env);
  if (rc != 0) return rc;
  const OGRLinearRing *ring = poly->getExteriorRing();
  // A ring of zero area gives a non-finite centroid, which must be ruled out before the crossing
  // test. The centroid of a concave area, such as a U shape, can lie outside it.
  if (isfinite(cx) && isfinite(cy) && RingCrossing(ring->paoPoints, ring->getNumPoints(), cx, cy)) {
    if (x) *x = cx;
    if (y) *y = cy;
    return 0;
  }
  OGREnvelope e = {0, 0, 0, 0};
  poly->getEnvelope(&e);
  gt_envelope_st half[2];
  // Splits across the longer side: an envelope 10 wide and 4 high is cut at half its width, and a
  // square one at half its height.
  if (e.MaxX - e.MinX <= e.MaxY - e.MinY) {
    double mid = (e.MinY + e.MaxY) / 2;
    half[0] = gt_envelope_st{e.MinX, e.MinY, e.MaxX, mid};
    half[1] = gt_envelope_st{e.MinX, mid, e.MaxX, e.MaxY};
  } else {
    double mid = (e.MinX + e.MaxX) / 2;
    half[0] = gt_envelope_st{e.MinX, e.MinY, mid, e.MaxY};
    half[1] = gt_envelope_st{mid, e.MinY, e.MaxX, e.MaxY};
  }
  ClipBuffers buf;
  if (!buf.Reserve(ring->getNumPoints() > 0 ? ring->getNumPoints() : 1)) return RC_NO_MEMORY;
  bool found = false;
  double bx = 0, by = 0, barea = 0;
  for (int h = 0; h < 2; h++) {
    int m = buf.Clip(ring, &half[h]);
    if (m < 0) return m;
    gt_line_st clipped = {};
    clipped.count = m;
    clipped.points = buf.out;
    double hx, hy, ha;
    // A half that clips to nothing, has no centroid or has one outside its own clipped ring is
    // passed over, so the other half can still supply the point.
    if (m < 2 || GTRingCentroid(&clipped, &hx, &hy, &ha, nullptr) != 0) continue;
    if (!isfinite(hx) || !isfinite(hy) || GTPointInRing(&clipped, hx, hy) != 1) continue;
    // The larger clipped area wins; on a tie the second half replaces the first.
    if (!found || ha >= barea) {
      bx = hx;
      by = hy;
      barea = ha;
      found = true;
    }
  }
  if (x) *x = found ? bx : 0;
  if (y) *y = found ? by : 0;
  return found ? 0 : RC_NOT_FOUND;
}

int OGRLineMidpoint(const OGRGeometry *line, double *x, double *y) {
  if (!line) return RC_BAD_ARGUMENT;
  const OGRLineString *l = AsLine(line);
  if (!l || l->getNumPoints() < 2) return RC_MALFORMED;
  const OGRRawPoint *p = l->paoPoints;
  int n = l->getNumPoints();
  double total = 0;
  for (int i = 1; i < n; i++) total += DistanceP2P(p[i - 1].x, p[i - 1].y, p[i].x, p[i].y);
  int seg = n - 1;  // the last segment unless the sum reaches half earlier
  double sum = 0;
  for (int i = 1; i < n; i++) {
    sum += DistanceP2P(p[i - 1].x, p[i - 1].y, p[i].x, p[i].y);
    // The result is the middle of the segment that holds the halfway mark, not the mark itself.
    // With points (0,0), (2,0), (10,0) and segment lengths 2 and 8, half is 5, the second segment
    // reaches it, and the result is (6,0). A label placed there sits clear of the vertices.
    if (sum >= total / 2) {
      seg = i;
      break;
    }
  }
  if (x) *x = (p[seg - 1].x + p[seg].x) / 2;
  if (y) *y = (p[seg - 1].y + p[seg].y) / 2;
  return 0;
}

int OGRPointInPolygon(const OGRGeometry *polygon, int exterior_only, double x, double y) {
  const OGRPolygon *poly = AsPolygon(polygon);
  if (!poly) return RC_BAD_ARGUMENT;
  const OGRLinearRing *ext = poly->getExteriorRing();
  if (!ext || ext->getNumPoints() == 0) return 0;
  if (!RingCrossing(ext->paoPoints, ext->getNumPoints(), x, y)) return 0;
  if (exterior_only) return 1;
  // The point is known to be inside the exterior ring here, so being inside one hole is enough to
  // put it outside.
  for (int i = 0; i < poly->getNumInteriorRings(); i++) {
    const OGRLinearRing *hole = poly->getInteriorRing(i);
    if (hole && hole->getNumPoints() > 0 && RingCrossing(hole->paoPoints, hole->getNumPoints(), x, y)) return 0;
  }
  return 1;
}

int OGRPointNearPoint(const OGRGeometry *point, double x, double y, double distance) {
  if (!point || Kind(point) != wkbPoint) return RC_BAD_ARGUMENT;
  const OGRPoint *p = static_cast<const OGRPoint *>(point);
  double dx = p->getX() - x, dy = p->getY() - y;
  // Comparing squares avoids the root. Because the test is strict, a distance of 0 gives 0 even
  // for the same position.
  return dx * dx + dy * dy < distance * distance ? 1 : 0;
}

int OGRPointNearLine(const OGRGeometry *line, double x, double y, double distance) {
  const OGRLineString *l = AsLine(line);
  if (!l) return RC_BAD_ARGUMENT;
  const OGRRawPoint *p = l->paoPoints;
  for (int i = 1; i < l->getNumPoints(); i++) {
    // Starting from NaN means that a distance the helper leaves unwritten fails the comparison
    // instead of matching by accident.
    double d = NAN, ld = NAN;
    DistanceFromLineSL(&d, &ld, nullptr, nullptr, nullptr, x, y, p[i - 1].x, p[i - 1].y, p[i].x, p[i].y);
    if (d <= distance) return 1;
  }
  return 0;
}

// *result is written at the very end, so on any failure it keeps its former value and the partly
// built polygon is deleted here.
int OGRClipPolygonToBox(const OGRGeometry *polygon, OGRGeometry **result, const gt_envelope_st *box) {
  if (!polygon || !result || !box) return RC_BAD_ARGUMENT;
  const OGRPolygon *poly = AsPolygon(polygon);
  if (!poly) return RC_BAD_ARGUMENT;
  const OGRLinearRing *ext = poly->getExteriorRing();
  if (!ext) return RC_NOT_FOUND;
  ClipBuffers buf;
  int m = buf.Clip(ext, box);
  if (m < 0) return m;
  if (m < 2) return RC_NOT_FOUND;
  OGRPolygon *out = new (std::nothrow) OGRPolygon();
  OGRLinearRing *ring = out ? MakeRing(buf.out, m) : nullptr;
  // Once addRingDirectly succeeds the polygon owns the ring; until then both have to be deleted
  // separately.
  if (!ring || out->addRingDirectly(ring) != OGRERR_NONE) {
    delete ring;
    delete out;
    return RC_NO_MEMORY;
  }
  for (int i = 0; i < poly->getNumInteriorRings(); i++) {
    const OGRLinearRing *hole = poly->getInteriorRing(i);
    if (!hole) continue;
    m = buf.Clip(hole, box);
    if (m < 0) {
      delete out;
      return m;
    }
    // A hole that lies outside the box is dropped, whereas an exterior ring that clips away ends
    // the call with RC_NOT_FOUND.
    if (m < 2) continue;
    OGRLinearRing *h = MakeRing(buf.out, m);
    if (!h || out->addRingDirectly(h) != OGRERR_NONE) {
      delete h;
      delete out;
      return RC_NO_MEMORY;
    }
  }
  *result = out;
  return 0;
}

int OGRPoly2GT(const OGRGeometry *polygon, gt_polygon_st *out, int exterior_only) {
  if (!polygon || !out) return RC_BAD_ARGUMENT;
  // Cleared before the kind test, so a geometry of another kind leaves an empty polygon and not
  // old pointers.
  memset(out, 0, sizeof *out);
  const OGRPolygon *poly = AsPolygon(polygon);
  if (!poly) return RC_BAD_ARGUMENT;
  int n = exterior_only ? 1 : 1 + poly->getNumInteriorRings();
  out->rings = (gt_line_st *)calloc((size_t)n, sizeof(gt_line_st));
  if (!out->rings) return RC_NO_MEMORY;
  // The hole flags exist when the interior rings are wanted: 0 for the exterior ring at index 0
  // and 1 for the others. With exterior_only the pointer stays null.
  if (!exterior_only) {
    out->holes = (int32_t *)calloc((size_t)n, sizeof(int32_t));
    if (!out->holes) return RC_NO_MEMORY;
  }
  for (int i = 0; i < n; i++) {
    const OGRLinearRing *src = i == 0 ? poly->getExteriorRing() : poly->getInteriorRing(i - 1);
    gt_line_st *dst = &out->rings[i];
    int count = src ? src->getNumPoints() : 0;
    if (count > 0) {
      dst->points = (gt_xy_st *)malloc((size_t)count * sizeof(gt_xy_st));
      if (!dst->points) return RC_NO_MEMORY;
      for (int k = 0; k < count; k++) dst->points[k] = gt_xy_st{src->paoPoints[k].x, src->paoPoints[k].y};
    }
    dst->count = count;
    if (out->holes) out->holes[i] = i == 0 ? 0 : 1;
    // Counted after the ring is complete, so if memory runs out count covers just the finished
    // rings. A missing or empty ring still takes a slot, with no points, which keeps the indexes
    // in line with the source.
    out->count++;
  }
  return 0;
}

int OGREnvelopeClear(OGREnvelope *envelope) {
  if (!envelope) return RC_BAD_ARGUMENT;
  *envelope = OGREnvelope{0, 0, 0, 0};
  return 0;
}

namespace {
// The points of a line string, or of a polygon's exterior ring; null for other kinds.
const OGRLineString *PointsOf(const OGRGeometry *g) {
  if (const OGRLineString *l = AsLine(g)) return l;
  if (const OGRPolygon *p = AsPolygon(g)) return p->getExteriorRing();
  return nullptr;
}
}  // namespace

// A plain mean of the vertices, not weighted by length or area: it leans towards densely digitised
// stretches, and a ring that repeats its first point counts that point twice.
int OGRAveragePoint(const OGRGeometry *geometry, double *x, double *y) {
  const OGRLineString *l = PointsOf(geometry);
  if (!l || l->getNumPoints() <= 0) return RC_BAD_ARGUMENT;
  double sx = 0, sy = 0;
  int n = l->getNumPoints();
  for (int i = 0; i < n; i++) {
    sx += l->paoPoints[i].x;
    sy += l->paoPoints[i].y;
  }
  if (x) *x = sx / n;
  if (y) *y = sy / n;
  return 0;
}

int OGRPerimeter(const OGRGeometry *geometry, double *length) {
  const OGRLineString *l = PointsOf(geometry);
  if (!l || l->getNumPoints() < 2) return RC_BAD_ARGUMENT;
  const OGRRawPoint *p = l->paoPoints;
  int n = l->getNumPoints();
  double sum = 0;
  for (int i = 1; i < n; i++) sum += DistanceP2P(p[i - 1].x, p[i - 1].y, p[i].x, p[i].y);
  // The closing edge of a polygon's ring; when the last point repeats the first it has no length.
  if (AsPolygon(geometry)) sum += DistanceP2P(p[n - 1].x, p[n - 1].y, p[0].x, p[0].y);
  if (length) *length = sum;
  return 0;
}

}  // namespace s57
