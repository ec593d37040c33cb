// Stand-in for the chart lookups of the touch menus and commands.
#include "stubs/main_find.h"

#include <math.h>

#include "base/geom.h"
#include "charts/loader.h"
#include "charts/view.h"
#include "routes/rtwpmgr.h"

// Finds the route point or leg under a chart position. RWPMgrRouteFindXY brings the position to
// grid pixels, lets nearestLeg measure the shown routes to choose the current one, then searches
// that route twice: first its points, then its legs. nodeXY places route points on the same grid
// for both, so distances compare in pixels. The waypoint lookup finds nothing.
wpoint_st *RWPMgrWaypointFindXY(rtwpmgr_st *, int, int) { return nullptr; }

namespace {

const double kRadius = 15;

bool nodeXY(const grid_st *grid, const rtpoint_st *p, double *x, double *y) {
  return S57GridCoord2Grid(grid, 0, x, y, p->lon, p->lat) == 0 && isfinite(*x) && isfinite(*y);
}

// The smallest distance of any leg of the route from (px, py).
double nearestLeg(const grid_st *grid, const route_st *r, double px, double py) {
  // Stays infinite when no leg has two placeable ends, as with a single-point route, so such a
  // route never comes within the hit radius.
  double best = INFINITY;
  for (const rtpoint_st *a = r->head; a && a->next; a = a->next) {
    double ax, ay, bx, by, seg, line;
    if (!nodeXY(grid, a, &ax, &ay) || !nodeXY(grid, a->next, &bx, &by)) continue;
    DistanceFromLineSL(&seg, &line, nullptr, nullptr, nullptr, px, py, ax, ay, bx, by);
    if (seg < best) best = seg;
  }
  return best;
}

}  // namespace

rtpoint_st *RWPMgrRouteFindXY(view_st *view, rtwpmgr_st *mgr, int x, int y, int *kind, double *lon, double *lat,
                              int options) {
  if (!view || !view->loader || !view->loader->grid || !mgr || !kind) return nullptr;
  const grid_st *grid = view->loader->grid;
  double px = x, py = y;
  if (!(options & 0x1) && S57View2Grid(view, x, y, &px, &py) != 0) return nullptr;
  if (!(options & 0x2)) {
    route_st *best = nullptr;
    double bestDist = kRadius;
    for (route_st *r = mgr->display; r; r = r->dnext) {
      double d = nearestLeg(grid, r, px, py);
      if (d < bestDist) {
        bestDist = floor(d);
        best = r;
      }
    }
    route_st *cur = RWPMgrGetCurrentRoute(mgr);
    if (best && best != cur) RWPMgrSetCurrentRoute(mgr, best->number, cur ? cur->number : -1);
  }
  route_st *r = RWPMgrGetCurrentRoute(mgr);
  if (!r || !r->head) return nullptr;
  for (rtpoint_st *p = r->head; p; p = p->next) {
    uint32_t k = p->kind & RTP_KIND_MASK;
    double gx, gy;
    // Points of these two kinds cannot be hit themselves but still shape the legs searched below.
    if (k == RTP_GC || k == RTP_DL || !nodeXY(grid, p, &gx, &gy)) continue;
    if (DistanceP2P(px, py, gx, gy) < kRadius) {
      *kind = 0;
      return p;
    }
  }
  rtpoint_st *start = nullptr;
  for (rtpoint_st *a = r->head; a && a->next; a = a->next) {
    // Set before the skip below, so it is the last numbered point so far: with numbers 0, -1, -1,
    // 1, a hit on the middle leg returns point 0.
    if (a->number >= 0) start = a;
    double ax, ay, bx, by, seg, line, t, nx, ny;
    if (!nodeXY(grid, a, &ax, &ay) || !nodeXY(grid, a->next, &bx, &by)) continue;
    DistanceFromLineSL(&seg, &line, &t, &nx, &ny, px, py, ax, ay, bx, by);
    if (!(seg < kRadius) || !start) continue;
    *kind = 1;
    double flon, flat;
    // A failed conversion still counts as a hit; lon and lat then keep the caller's values.
    if (S57GridBackCoord(grid, 0, &flon, &flat, nx, ny) == 0) {
      if (lon) *lon = flon;
      if (lat) *lat = flat;
    }
    return start;
  }
  return nullptr;
}

