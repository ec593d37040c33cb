// Navigation route: the route in slot 0 built point to point, to a waypoint, along a route, from the instruments, man overboard.
#include "routes/navroute.h"

#include <stdlib.h>
#include <string.h>

#include "base/rc.h"
#include "routes/route.h"
#include "routes/rtwpmgr.h"
#include "routes/waypoint.h"

// Builds and steers the route in slot 0 of the manager. The builders for two positions, a waypoint
// and the instrument record empty that route and refill the same object, while following a stored
// route replaces it with a copy. They finish by setting nav_target, a node index that counts
// intermediate points too, and a version. GRouteNavNext then moves the target along the nodes. The
// man-overboard call creates a waypoint and hands over to the waypoint builder.
static route_st *auxNavRoute(rtwpmgr_st *mgr) {
  if (mgr->nroutes < 1) return nullptr;
  if (mgr->routes[0]) return mgr->routes[0];
  route_st *r = GRouteAlloc(mgr, ROUTE_F_NAV, "Nav", nullptr);
  if (!r) return nullptr;
  r->number = 0;
  mgr->routes[0] = r;
  return r;
}

// The first node from 1 on that is no date-line point.
static void auxSetTarget(route_st *r) {
  int i = 1;
  rtpoint_st *p = r->head ? r->head->next : nullptr;
  // A rhumb-line leg over the date line puts two RTP_DL nodes before its end point, so for start,
  // DL, DL, end the loop stops at index 3.
  while (p && (p->kind & RTP_KIND_MASK) == RTP_DL) {
    p = p->next;
    i++;
  }
  r->nav_target = i;
}

route_st *GRouteNavInit(rtwpmgr_st *mgr) {
  if (!mgr) return nullptr;
  route_st *r = auxNavRoute(mgr);
  if (r) GRouteFreePoints(r);
  return r;
}

int GRouteNavP2P(rtwpmgr_st *mgr, const double from[2], const double to[2]) {
  if (!mgr || !from || !to) return RC_BAD_ARGUMENT;
  route_st *r = GRouteNavInit(mgr);
  if (!r) return RC_NO_MEMORY;
  int rc = GRouteAppendPointLL(r, from[0], from[1]);
  if (rc >= 0) rc = GRouteAppendPointLL(r, to[0], to[1]);
  auxSetTarget(r);
  r->version++;
  return rc < 0 ? rc : 0;
}

int GRouteNavP2Wpt(rtwpmgr_st *mgr, const double from[2], wpoint_st *wpt) {
  if (!mgr || !from || !wpt) return RC_BAD_ARGUMENT;
  // Read before GRouteNavInit, which resets the flags of waypoints on the old route; the flag and
  // mgr->target are put back at the end.
  int mob = (wpt->flags & WPT_F_TARGET) != 0;
  route_st *r = GRouteNavInit(mgr);
  if (!r) return RC_NO_MEMORY;
  if (mgr->cur_wpt == wpt) RWPMgrWaypointPause(mgr, 0);
  int rc = GRouteAppendPointLL(r, from[0], from[1]);
  if (rc >= 0) rc = GRouteAppendPointLL(r, wpt->lon, wpt->lat);
  if (rc >= 0) {
    int n = r->count - 1;
    rc = GWptAddRP(wpt, 0, n);
    // RC_EXISTS is accepted, so a reference that is already there does not prevent the link.
    if (rc == 0 || rc == RC_EXISTS) rc = GRoutePoint2WP(r, n, wpt->slot);
    GWptResetFlags(mgr, wpt);
  }
  auxSetTarget(r);
  r->version++;
  if (mob) {
    wpt->flags |= WPT_F_TARGET;
    mgr->target = wpt;
  }
  return rc < 0 ? rc : 0;
}

int GRouteNavRoute(rtwpmgr_st *mgr, route_st *route, rtpoint_st *point, int on_leg, double own_lon, double own_lat,
                   double leg_lon, double leg_lat) {
  if (!mgr || !route || mgr->nroutes < 1) return RC_BAD_ARGUMENT;
  int version = 0;
  route_st *old = mgr->routes[0];
  if (old == route) return RC_BAD_ARGUMENT;
  if (old) {
    version = old->version;
    // Emptied before the free, so the slot does not point at freed memory; it stays null if the
    // copy fails.
    mgr->routes[0] = nullptr;
    GRouteFree(old);
  }
  int from = -1;
  // On a leg the copy starts at the leg's end. For point 2 it starts at 3; after both prepends the
  // own position is 0, the leg position 1 and source point 3 is 2.
  if (point) from = on_leg ? point->number + 1 : point->number;
  route_st *r = GRouteCopy(mgr, route, 0, "Nav", from);
  if (!r) return RC_NO_MEMORY;
  mgr->routes[0] = r;
  r->flags |= ROUTE_F_NAV;
  r->dnext = r->dprev = nullptr;
  int rc = 0;
  if (point && on_leg) rc = GRoutePrependPointLL(r, leg_lon, leg_lat);
  if (rc >= 0) rc = GRoutePrependPointLL(r, own_lon, own_lat);
  for (int i = 0; i < r->count; i++) {
    rtpoint_st *p = r->points[i];
    if ((p->kind & RTP_KIND_MASK) != RTP_WPT) continue;
    wpoint_st *w = RWPMgrWaypointGet(mgr, p->wpt_slot);
    if (w) GWptResetFlags(mgr, w);
  }
  // Chosen after the prepends, because they shift the node indexes.
  auxSetTarget(r);
  r->version = version + 1;
  return rc < 0 ? rc : 0;
}

int GRouteNavComm(rtwpmgr_st *mgr, const navcomm_route_st *rec) {
  if (!mgr || !rec || (rec->count > 0 && !rec->points)) return RC_BAD_ARGUMENT;
  route_st *r = GRouteNavInit(mgr);
  if (!r) return RC_NO_MEMORY;
  int rc = 0;
  if (rec->count > 0) {
    r->points = (rtpoint_st **)malloc((size_t)rec->count * sizeof(rtpoint_st *));
    if (!r->points) return RC_NO_MEMORY;
    r->points_cap = rec->count;
  }
  for (int i = 0; i < rec->count && rc == 0; i++) {
    const navcomm_point_st *q = &rec->points[i];
    int k = q->kind & 0xf;
    if (k != 1 && k != 2 && k != 4 && k != 8) {
      rc = RC_MALFORMED;
      break;
    }
    rtpoint_st *p = (rtpoint_st *)calloc(1, sizeof(rtpoint_st));
    if (!p) {
      rc = RC_NO_MEMORY;
      break;
    }
    p->lon = q->lon;
    p->lat = q->lat;
    p->wpt_slot = -1;
    // A waypoint starts as a free point and becomes RTP_WPT below only if a matching waypoint is
    // found and takes the reference.
    p->kind = (k == 1 || k == 8) ? RTP_FREE : (uint32_t)k;
    p->number = (k == 1 || k == 8) ? r->count : -1;
    GRoutePointTransform(p, &r->trans);
    GRouteAppendPoint(r, p);
    if (p->number >= 0) r->points[r->count++] = p;
    if (k == 1) {
      const char *name = q->name && *q->name ? q->name : nullptr;
      wpoint_st *w = RWPMgrWaypointFindLL(mgr, name, q->lon, q->lat);
      if (w && GWptAddRP(w, 0, p->number) != RC_NO_MEMORY) {
        GRoutePoint2WP(r, p->number, w->slot);
        GWptResetFlags(mgr, w);
      }
    }
  }
  for (int i = 0; i < r->count; i++) {
    // With the flag cleared, GRouteRecalcPoint works out the leg as a rhumb line.
    r->points[i]->kind &= ~RTP_GCLEG;
    GRouteRecalcPoint(r->points[i], i + 1 < r->count ? r->points[i + 1] : nullptr);
  }
  for (int i = 0; i < r->count; i++) r->distance += i + 1 < r->count ? r->points[i]->dist : 0;
  r->nav_target = rec->active;
  r->version = rec->version;
  r->stamp = 0;
  return rc;
}

int GRouteNavNext(rtwpmgr_st *mgr, int direction) {
  if (!mgr) return RC_BAD_ARGUMENT;
  route_st *r = RWPMgrGetRoute(mgr, 0);
  if (!r || r->count == 0) return RC_NOT_FOUND;
  int n = GRouteGetNumPoints(r);
  int t = r->nav_target;
  int c;
  if (direction >= 0) {
    if (t < 0) return RC_NOT_FOUND;
    c = t + 1;
    while (c < n && (GRouteGetPointByNum(r, c)->kind & RTP_KIND_MASK) == RTP_DL) c++;
    // No further target: the present one stays and the call still returns success.
    if (c >= n) return 0;
  } else {
    c = t < 0 ? n - 1 : t - 1;
    while (c > 0 && (GRouteGetPointByNum(r, c)->kind & RTP_KIND_MASK) == RTP_DL) c--;
    // Node 0 is where the route starts, so it is not accepted as a target.
    if (c <= 0) return RC_NOT_FOUND;
  }
  r->nav_target = c;
  return 0;
}

int GRouteNavMOB(rtwpmgr_st *mgr, const double pos[2]) {
  if (!mgr || !pos) return RC_BAD_ARGUMENT;
  if (mgr->target) return RC_EXISTS;
  wpoint_st *w = RWPMgrWaypointAdd(mgr, pos[0], pos[1]);
  if (!w) return RC_NO_MEMORY;
  if (GWptSetText(w, 1, "MOB") != 0) return RC_NO_MEMORY;
  // Set before the route is built, since GRouteNavP2Wpt reads the flag to keep w as mgr->target.
  w->flags |= WPT_F_TARGET;
  w->icon = 129;
  mgr->target = w;
  return GRouteNavP2Wpt(mgr, pos, w);
}
