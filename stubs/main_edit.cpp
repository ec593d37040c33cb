// Stand-in for the route manager's editing on the chart: waypoints picked, placed and made at a click, route points appended, the mark set and removed.
#include "stubs/main_edit.h"

#include <math.h>
#include <string.h>

#include "base/conf.h"
#include "charts/grid.h"
#include "charts/loader.h"
#include "charts/view.h"
#include "routes/route.h"
#include "routes/rtwpmgr.h"
#include "routes/waypoint.h"

// Turns window pixels into edits of the route manager's waypoints, current route and mark. The
// activate and move calls first note themselves in editStubCalls, even when they then change
// nothing. Pixels become positions through auxPosition, while hit tests go the other way through
// auxPixel. What is being edited lives in the manager between calls: an activation picks or adds
// something, moves drag it along, and a further activation places or pauses it.
edit_stub_calls_st editStubCalls;

void EditStubCallsClear(void) { memset(&editStubCalls, 0, sizeof editStubCalls); }

namespace {

const double kHitRadius = 15.0;

grid_st *auxGrid(view_st *view) { return view && view->loader ? view->loader->grid : nullptr; }

double auxLatLimit(rtwpmgr_st *mgr) { return mgr->conf && mgr->conf->lat_limit > 0 ? mgr->conf->lat_limit : 85.0; }

// The position under a window pixel, when it is usable.
bool auxPosition(view_st *view, rtwpmgr_st *mgr, int x, int y, double *lon, double *lat) {
  // mgr is used unchecked further down, so callers must rule out null first.
  if (!auxGrid(view) || viewGetLL(view, x, y, lon, lat, 0) != 0) return false;
  *lon = S57GridWrapLon(*lon);  // the view may reach across the date line
  return isfinite(*lon) && isfinite(*lat) && fabs(*lon) <= 180.0 && fabs(*lat) <= auxLatLimit(mgr);
}

// The window pixel of a position, the inverse of the view's pixel to grid point.
bool auxPixel(view_st *view, double lon, double lat, double *px, double *py) {
  grid_st *grid = auxGrid(view);
  double gx, gy;
  // Grid y grows upward and window y downward, hence the opposite signs. With gx 1000, x_off 20,
  // tile_w 256 and col0 3, px is 1000 - 20 - 768 = 212; with row0 2, rows 3, tile_h 256, y_off 30
  // and gy 1000, py is 1280 - 30 - 1000 = 250.
  if (!grid || S57GridCoord2Grid(grid, 0, &gx, &gy, lon, lat) != 0) return false;
  *px = gx - view->x_off - (double)view->tile_w * view->col0;
  *py = (double)(view->row0 + view->rows) * view->tile_h - view->y_off - gy;
  // The copy nearest the window's centre: across the date line it lies a turn round.
  double dx, dy, cx = gx - *px + view->width / 2.0, cy = gy + *py - view->height / 2.0;
  S57GridTurn(grid, &dx, &dy);
  int k = S57GridNearestTurn(grid, gx, gy, cx, cy);
  *px += k * dx;
  *py -= k * dy;
  return true;
}

// The nearest waypoint within the hit radius; the current one wins ties.
wpoint_st *auxFindWaypoint(view_st *view, rtwpmgr_st *mgr, int x, int y) {
  wpoint_st *best = nullptr;
  double bestD = kHitRadius;
  for (int i = 0; i < mgr->nwpts; i++) {
    wpoint_st *w = mgr->wpts[i];
    double px, py;
    if (!w || !auxPixel(view, w->lon, w->lat, &px, &py)) continue;
    double d = hypot(px - x, py - y);
    // A distance of exactly 15 still counts while nothing is found. Of two waypoints both 6 pixels
    // away, the earlier one stays unless the later is the current one.
    if (d < bestD || (d <= bestD && (w == mgr->cur_wpt || !best))) {
      best = w;
      bestD = d;
    }
  }
  return best;
}

rtpoint_st *auxCurrentPoint(rtwpmgr_st *mgr) {
  route_st *r = mgr->cur_route;
  // cur_point is -1 while no point is current, and the upper bound guards against an index beyond
  // the route's end.
  if (!r || mgr->cur_point < 0 || mgr->cur_point >= r->count) return nullptr;
  return r->points[mgr->cur_point];
}

}  // namespace

int RWPMgrWaypointActivateXY(view_st *view, rtwpmgr_st *mgr, int x, int y, int flags) {
  editStubCalls.waypointActivate++;
  editStubCalls.lastWaypointFlags = flags;
  editStubCalls.lastX = x;
  editStubCalls.lastY = y;
  if (!view || !mgr) return -1;
  double lon = 0, lat = 0;
  bool usable = auxPosition(view, mgr, x, y, &lon, &lat);
  wpoint_st *hit = auxFindWaypoint(view, mgr, x, y);
  wpoint_st *cur = mgr->cur_wpt;
  // A current waypoint without WPT_F_HELD is still following the pointer; one with it is merely
  // selected.
  if (cur && !(cur->flags & WPT_F_HELD)) {
    // A moving waypoint is placed.
    if (flags & 1) {
      // With bit 1 the click must land on the moving waypoint, which is then placed where it lies;
      // a miss leaves it moving.
      if (hit != cur) return 0;
    } else if (usable) {
      GWptMove(mgr, cur, lon, lat);
    }
    // Bit 4 keeps the placed waypoint selected; otherwise the selection ends. This happens even
    // when the pixel gave no usable position.
    if (flags & 4) {
      cur->flags |= WPT_F_HELD;
    } else {
      RWPMgrSetCurrentWaypoint(mgr, nullptr, 0);
    }
    return 1;
  }
  if ((flags & 1) && !hit) return 0;
  if (cur) {
    RWPMgrSetCurrentWaypoint(mgr, nullptr, 0);
    // With bit 2, a click on the selected waypoint only deselects it; without the bit it goes on
    // and is picked again.
    if ((flags & 2) && hit == cur) return 1;
  }
  if (hit) {
    // A previous selection has already been released here, so a 0 does not mean that nothing
    // changed.
    if (hit->flags & WPT_F_LOCKED) return 0;
    RWPMgrSetCurrentWaypoint(mgr, hit, (flags & 2) ? 2 : 0);
    return 1;
  }
  if ((flags & 1) || !usable) return 0;
  wpoint_st *w = RWPMgrWaypointAdd(mgr, lon, lat);
  if (!w) return 0;
  if (flags & 4) RWPMgrSetCurrentWaypoint(mgr, w, 2);
  return 1;
}

void RWPMgrWaypointMoveXY(view_st *view, rtwpmgr_st *mgr, int x, int y) {
  editStubCalls.waypointMove++;
  editStubCalls.lastX = x;
  editStubCalls.lastY = y;
  if (!view || !mgr || !RWPMgrHasCurrentWaypoint(mgr, 0)) return;
  double lon, lat;
  if (auxPosition(view, mgr, x, y, &lon, &lat)) GWptMove(mgr, mgr->cur_wpt, lon, lat);
}

void RWPMgrRouteActivateXY(view_st *view, rtwpmgr_st *mgr, int x, int y, int flags) {
  editStubCalls.routeActivate++;
  editStubCalls.lastRouteFlags = flags;
  editStubCalls.lastX = x;
  editStubCalls.lastY = y;
  if (!view || !mgr) return;
  // While a point is being edited, the click only pauses it and appends nothing.
  if (RWPMgrRouteHasCurrentPoint(mgr, 0)) {
    RWPMgrRoutePause(mgr, (flags & 4) ? 2 : 0);
    return;
  }
  double lon, lat;
  if (!auxPosition(view, mgr, x, y, &lon, &lat)) return;
  if (!mgr->cur_route) {
    if (!(flags & 1)) return;
    // Slots 1 to 4 are accepted, and anything else falls back to 1, so an active_qr of 0 or 5
    // opens slot 1.
    int slot = mgr->active_qr >= 1 && mgr->active_qr <= 4 ? mgr->active_qr : 1;
    RWPMgrSetCurrentRoute(mgr, slot, -1);
    if (!mgr->cur_route) return;
  }
  rtpoint_st *old = auxCurrentPoint(mgr);
  if (old) old->kind &= ~(RTP_EDIT | RTP_INSERTED | RTP_PAUSED);
  // Cleared before the append, so a failure or a call without bit 4 leaves no current point.
  mgr->cur_point = -1;
  int n = GRouteAppendPointLL(mgr->cur_route, lon, lat);
  if (n < 0 || !(flags & 4)) return;
  mgr->cur_point = n;
  rtpoint_st *p = auxCurrentPoint(mgr);
  if (p) p->kind |= RTP_PAUSED;
}

void RWPMgrRouteMoveXY(view_st *view, rtwpmgr_st *mgr, int x, int y) {
  editStubCalls.routeMove++;
  editStubCalls.lastX = x;
  editStubCalls.lastY = y;
  if (!view || !mgr || !RWPMgrRouteHasCurrentPoint(mgr, 0)) return;
  rtpoint_st *p = auxCurrentPoint(mgr);
  double lon, lat;
  // Points of kind RTP_WPT are not moved from here.
  if (!p || (p->kind & RTP_KIND_MASK) == RTP_WPT || !auxPosition(view, mgr, x, y, &lon, &lat)) return;
  GRouteMovePointLL(mgr->cur_route, p->number, lon, lat);
}

int RWPMgrMarkActivateXY(view_st *view, rtwpmgr_st *mgr, int x, int y) {
  editStubCalls.markActivate++;
  editStubCalls.lastX = x;
  editStubCalls.lastY = y;
  if (!view || !mgr) return -1;
  double px, py;
  // Checked before the click's own position, so a click on the mark removes it even where no new
  // one could be set.
  if ((mgr->mark_flags & RWP_MARK_SET) && auxPixel(view, mgr->mark_lon, mgr->mark_lat, &px, &py) &&
      hypot(px - x, py - y) <= kHitRadius) {
    mgr->mark_flags &= ~RWP_MARK_SET;
    return 1;
  }
  double lon, lat;
  // An unusable position leaves an existing mark as it was.
  if (!auxPosition(view, mgr, x, y, &lon, &lat)) return 0;
  mgr->mark_lon = lon;
  mgr->mark_lat = lat;
  mgr->mark_flags |= RWP_MARK_SET;
  mgr->mark_stamp = 0;
  return 1;
}

int RWPMgrHasMark(rtwpmgr_st *mgr) {
  // The -1 for a null manager also tests as true, so compare the result with 1.
  if (!mgr) return -1;
  return (mgr->mark_flags & RWP_MARK_SET) ? 1 : 0;
}
