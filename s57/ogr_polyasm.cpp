// Ring assembly: chains the edges of an area object end to end into rings and picks the exterior ring.
#include "s57/ogr_polyasm.h"

#include <math.h>

#include <new>
#include <vector>

namespace s57 {

namespace {

// Chains the edges of an area object into rings and hands them to a new polygon. Both public
// functions end in Assemble, which seeds a ring with the first unused edge, keeps appending
// matching edges at its last point, and orders the rings before the polygon takes them over.
// EdgeAt hides null and empty edges, so the lookups of first and last points have a point to read.
// Running out of memory travels as std::bad_alloc up to the public functions, which turn it into
// an error code and a null result.
const OGRLineString *EdgeAt(const OGRLineString *const *edges, int i) {
  const OGRLineString *l = edges[i];
  return l && l->getNumPoints() > 0 ? l : nullptr;
}

bool SamePoint(const OGRLineString *a, int i, const OGRLineString *b, int j) {
  return a->getX(i) == b->getX(j) && a->getY(i) == b->getY(j);
}

// True when point j of b lies within bound d of point i of a; *dist receives the distance.
bool Within(const OGRLineString *a, int i, const OGRLineString *b, int j, double d, double *dist) {
  double dx = fabs(a->getX(i) - b->getX(j)), dy = fabs(a->getY(i) - b->getY(j));
  if (dx > d || dy > d) return false;
  *dist = sqrt(dx * dx + dy * dy);
  // The test is strict: the search passes its best distance so far as d, so a tie keeps the
  // earlier edge.
  return *dist < d;
}

// Compares x and y exactly and ignores z; a ring of one point counts as closed.
bool RingIsClosed(const OGRLinearRing *r) { return SamePoint(r, 0, r, r->getNumPoints() - 1); }

double EnvelopeArea(const OGRLinearRing *r) {
  // getEnvelope leaves the box untouched for an empty geometry, so it starts from zeros.
  OGREnvelope e{0, 0, 0, 0};
  r->getEnvelope(&e);
  return (e.MaxX - e.MinX) * (e.MaxY - e.MinY);
}

// Owns the rings until the polygon takes them, so an exception frees them; slots already handed
// over are null, which delete accepts.
struct RingList {
  std::vector<OGRLinearRing *> rings;
  ~RingList() {
    for (OGRLinearRing *r : rings) delete r;
  }
};

OGRPolygon *Assemble(const OGRLineString *const *edges, int m, int bestEffort, int autoClose, OGRErr *error,
                     double tolerance) {
  if (!edges) m = 0;
  std::vector<int> order(m);
  // order[0..front) holds the used edges, order[front..m) the free ones.
  for (int i = 0; i < m; i++) order[i] = i;
  int front = 0;
  RingList list;
  list.rings.reserve(16);
  std::vector<char> closed;
  bool failed = false;

  while (front < m) {
    const OGRLineString *first = EdgeAt(edges, order[front++]);
    if (!first) continue;
    OGRLinearRing *ring = new OGRLinearRing();
    list.rings.push_back(ring);
    if (ring->addSubLineString(first, 0, first->getNumPoints() - 1) != OGRERR_NONE) throw std::bad_alloc();

    bool found = true;
    while (found && front < m && !RingIsClosed(ring)) {
      found = false;
      int last = ring->getNumPoints() - 1;
      int bestPos = -1;
      bool backwards = false;
      double d = tolerance;
      for (int p = front; p < m; p++) {
        const OGRLineString *e = EdgeAt(edges, order[p]);
        if (!e) continue;
        int eLast = e->getNumPoints() - 1;
        // Exact matching takes the first edge that fits; with a tolerance, d shrinks at every hit,
        // so the nearest end wins.
        if (tolerance <= 0) {
          bool f = SamePoint(ring, last, e, 0), b = SamePoint(ring, last, e, eLast);
          if (f || b) {
            bestPos = p;
            backwards = b;
            break;
          }
        } else {
          double dist;
          if (Within(ring, last, e, 0, d, &dist)) {
            bestPos = p;
            backwards = false;
            d = dist;
          }
          if (Within(ring, last, e, eLast, d, &dist)) {
            bestPos = p;
            backwards = true;
            d = dist;
          }
        }
      }
      if (bestPos < 0) break;
      found = true;
      const OGRLineString *e = EdgeAt(edges, order[bestPos]);
      int eLast = e->getNumPoints() - 1;
      OGRErr err = OGRERR_NONE;
      if (!backwards) {
        // The shared point is skipped only when it is identical. A backward edge of three points
        // then adds points 1 and 0; a one-point edge adds nothing but still counts as used.
        int start = SamePoint(ring, last, e, 0) ? 1 : 0;
        if (start <= eLast) err = ring->addSubLineString(e, start, eLast);
      } else {
        int start = SamePoint(ring, last, e, eLast) ? eLast - 1 : eLast;
        if (start >= 0) err = ring->addSubLineString(e, start, 0);
      }
      if (err != OGRERR_NONE) throw std::bad_alloc();
      int used = order[bestPos];
      // Swaps the edge into the used part: order 0,1,2,3 with front 1 and bestPos 3 becomes
      // 0,3,2,1 with front 2.
      order[bestPos] = order[front];
      order[front] = used;
      front++;
    }

    int n = ring->getNumPoints();
    bool ok;
    if (tolerance <= 0) {
      ok = RingIsClosed(ring);
    } else {
      double dist;
      ok = Within(ring, 0, ring, n - 1, tolerance, &dist);
    }
    // Recorded before any auto-closing, so *error reports the gap even when the first point is
    // appended below.
    if (!ok) failed = true;
    bool isClosed = ok;
    if (autoClose) {
      if (!RingIsClosed(ring) &&
          ring->addPoint(ring->getX(0), ring->getY(0), ring->getZ(0)) != OGRERR_NONE)
        throw std::bad_alloc();
      isClosed = true;
    }
    closed.push_back(isClosed);
  }

  std::vector<OGRLinearRing *> &rings = list.rings;
  if (bestEffort && failed) {
    std::vector<OGRLinearRing *> sorted;
    sorted.reserve(rings.size());
    size_t c = 0;
    for (size_t i = 0; i < rings.size(); i++) {
      // A closed ring moves to sorted, and the ring at slot c fills the gap it leaves. Open A,
      // closed B, open C, closed D end up as B, D, C, A, so open rings may change their order.
      if (!closed[i]) continue;
      sorted.push_back(rings[i]);
      rings[i] = rings[c];
      closed[i] = closed[c];
      rings[c] = nullptr;
      c++;
    }
    for (size_t i = c; i < rings.size(); i++)
      if (rings[i]) sorted.push_back(rings[i]);
    rings.swap(sorted);
  }

  if (bestEffort && rings.size() >= 2) {
    size_t largest = 0;
    double area = EnvelopeArea(rings[0]);
    for (size_t i = 1; i < rings.size(); i++) {
      double a = EnvelopeArea(rings[i]);
      if (a > area) {
        area = a;
        largest = i;
      }
    }
    OGRLinearRing *t = rings[0];
    rings[0] = rings[largest];
    rings[largest] = t;
  }

  OGRPolygon *poly = new OGRPolygon();
  for (size_t i = 0; i < rings.size(); i++) {
    if (poly->addRingDirectly(rings[i]) != OGRERR_NONE) {
      // The ring that was refused is still in the list, whose destructor deletes it and those
      // after it.
      delete poly;  // deletes the rings already added
      for (size_t j = 0; j < i; j++) rings[j] = nullptr;
      throw std::bad_alloc();
    }
    rings[i] = nullptr;
  }
  if (error) *error = failed ? OGRERR_FAILURE : OGRERR_NONE;
  return poly;
}

}  // namespace

OGRPolygon *OGRBuildPolygonFromLines(const OGRLineString *const *lines, int n, int bestEffort, int autoClose,
                                     OGRErr *error, double tolerance) {
  try {
    return Assemble(lines, n, bestEffort, autoClose, error, tolerance);
  } catch (const std::bad_alloc &) {
    if (error) *error = OGRERR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
}

OGRPolygon *OGRBuildPolygonFromEdges(const OGRGeometryCollection *edges, int bestEffort, int autoClose,
                                     OGRErr *error, double tolerance) {
  try {
    // The line-string members; any other kind of member is passed over.
    int n = edges ? edges->getNumGeometries() : 0;
    std::vector<const OGRLineString *> lines(n);
    for (int i = 0; i < n; i++) {
      const OGRGeometry *g = edges->getGeometryRef(i);
      // Flattening lets 3-D lines pass too; the static_cast below relies on this test.
      bool isLine = g && wkbFlatten(g->getGeometryType()) == wkbLineString;
      lines[i] = isLine ? static_cast<const OGRLineString *>(g) : nullptr;
    }
    return Assemble(lines.data(), n, bestEffort, autoClose, error, tolerance);
  } catch (const std::bad_alloc &) {
    if (error) *error = OGRERR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
}

}  // namespace s57
