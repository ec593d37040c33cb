// Editing on the chart: waypoints, route points, quick routes and the mark picked, moved and added by pointer.
#include "routes/rwpedit.h"

#include <math.h>

#include "base/conf.h"
#include "base/geom.h"
#include "base/quadtree.h"
#include "base/rc.h"
#include "charts/grid.h"
#include "charts/loader.h"
#include "charts/view.h"
#include "routes/route.h"
#include "routes/rtwpmgr.h"
#include "routes/waypoint.h"

namespace {

// Turns pointer positions on the chart into edits of waypoints, route points and the mark. Each
// pixel is converted twice: to longitude and latitude for storing, and to grid pixels for
// measuring against the pixel positions kept in the records. Because the chart repeats at each
// full turn, hit tests move the pointer back by whole turns instead of moving the records. The
// manager's cur_wpt, cur_route and cur_point carry the selection from one call to the next, so an
// Activate call picks something, Move calls drag it and the next Activate call drops it.
const double kBestStart = 100000.0;

grid_st *edGrid(view_st *view) { return view && view->loader ? view->loader->grid : nullptr; }

// A missing configuration and a radius of 0 or less both fall back to 15 pixels, so callers can
// rely on a positive radius.
double edRadius(const rtwpmgr_st *mgr) {
  return mgr->conf && mgr->conf->hit_radius > 0 ? (double)mgr->conf->hit_radius : 15.0;
}

double edLatLimit(const rtwpmgr_st *mgr) {
  return mgr->conf && mgr->conf->lat_limit > 0 ? mgr->conf->lat_limit : 85.0;
}

// The position under the pointer; false when the view cannot convert it to a finite position.
bool edPointerLL(view_st *view, int x, int y, double *lon, double *lat) {
  // The grid is tested first, so a null view or a view without a loader fails here and is not
  // passed on to viewGetLL.
  if (!edGrid(view) || viewGetLL(view, x, y, lon, lat, 0) != 0) return false;
  if (!isfinite(*lon) || !isfinite(*lat)) return false;
  *lon = S57GridWrapLon(*lon);  // the view may reach across the date line
  return isfinite(*lon) && fabs(*lon) <= 180.0;
}

// A position too far north or south is refused here, not clamped; RWPMgrRouteAddXY calls
// edPointerLL directly because it clamps instead.
bool edInRange(view_st *view, rtwpmgr_st *mgr, int x, int y, double *lon, double *lat) {
  return edPointerLL(view, x, y, lon, lat) && fabs(*lat) <= edLatLimit(mgr);
}

// Gives grid pixels, the space in which the stored x and y of waypoints, route points and the mark
// are compared.
bool edPointerWorld(view_st *view, int x, int y, double *px, double *py) {
  return S57View2Grid(view, x, y, px, py) == 0 && isfinite(*px) && isfinite(*py);
}

rtpoint_st *edCurPoint(rtwpmgr_st *mgr) {
  route_st *r = mgr->cur_route;
  // A cur_point of -1 means no selection; the upper bound also covers an index left over from a
  // longer route.
  if (!r || mgr->cur_point < 0 || mgr->cur_point >= r->count) return nullptr;
  return r->points[mgr->cur_point];
}

// Finds the point through cur_route and cur_point, so callers run it before they change cur_point;
// afterwards the old point could no longer be reached and would keep its bits.
void edClearEditBits(rtwpmgr_st *mgr) {
  rtpoint_st *p = edCurPoint(mgr);
  if (p) p->kind &= ~(RTP_EDIT | RTP_INSERTED | RTP_PAUSED);
}

// The distance from (px, py) to the stored pixel (x, y) taken at the turn nearest to it.
double edTurnDistance(const grid_st *grid, double x, double y, double px, double py) {
  // Infinity fails each later comparison with the radius, so a position that could not be
  // projected is never hit.
  if (!isfinite(x) || !isfinite(y)) return INFINITY;
  double dx = 0, dy = 0;
  S57GridTurn(grid, &dx, &dy);
  // With a turn of 1000 pixels along x, a stored x of 10 and a pointer at 995 on the same y, the
  // nearest turn is 1 and the distance is 1010 - 995 = 15, not 985.
  int k = S57GridNearestTurn(grid, x, y, px, py);
  return DistanceP2P(x + k * dx, y + k * dy, px, py);
}

// The turns k for which the box moved by k turns meets clip; false when none does.
bool edTurns(const grid_st *grid, const gt_envelope_st &box, const gt_envelope_st &clip, int *k0, int *k1) {
  *k0 = 0, *k1 = -1;
  // The range was preset to 0..-1, so after a failed call a loop from k0 to k1 does nothing.
  return S57GridTurns(grid, &box, &clip, k0, k1) == 0 && *k0 <= *k1;
}

// ---- waypoint search ----

struct wpt_find_st {
  rtwpmgr_st *mgr;
  // The grid's change counter at the start of the search; a waypoint with another stamp has pixels
  // from another projection.
  int32_t epoch;
  double px, py;  // the pointer moved back by the turn being walked
  double radius;
  wpoint_st *best;
  // Distance of best so far. It starts at kBestStart, so the radius alone decides about the first
  // candidate.
  double best_d;
};

// Index callback, run for each waypoint met in the search box. The box is only a coarse filter, so
// the exact pixel distance is measured here; returning 0 for a rejected waypoint as well lets the
// search go on.
int edWptMet(db_item_st *item, void *user) {
  wpt_find_st *f = (wpt_find_st *)user;
  wpoint_st *w = RWPMgrWaypointGet(f->mgr, (int)item->key);
  // The current waypoint is left out because RWPMgrWaypointFindXY measures it separately from its
  // own stored pixel, which also works while it is being dragged and its index entry is out of
  // date.
  if (!w || w == f->mgr->cur_wpt || w->stamp == 0 || w->stamp != f->epoch) return 0;
  double d = DistanceP2P(w->x, w->y, f->px, f->py);
  if (d <= f->radius && d <= f->best_d) {
    f->best = w;
    f->best_d = d;
  }
  return 0;
}

// ---- route search ----

// The box of a route's stored pixel positions: its envelopes.
bool edRouteBox(const route_st *r, gt_envelope_st *box) {
  const gt_envelope_st &a = r->env, &b = r->env2;
  // An all-zero env2 stands for no second envelope. Merging it would stretch the box to the
  // origin: 500..600 would become 0..600 and match pointers far from the route.
  bool has_b = b.minx != 0 || b.miny != 0 || b.maxx != 0 || b.maxy != 0;
  *box = a;
  if (has_b) {
    box->minx = fmin(box->minx, b.minx), box->miny = fmin(box->miny, b.miny);
    box->maxx = fmax(box->maxx, b.maxx), box->maxy = fmax(box->maxy, b.maxy);
  }
  // An inverted box, with its minimum above its maximum, holds nothing and is reported as no box.
  return isfinite(box->minx) && isfinite(box->maxx) && box->minx <= box->maxx && box->miny <= box->maxy;
}

bool edNodeOk(const rtpoint_st *p) { return isfinite(p->x) && isfinite(p->y); }

// Distance from P to the leg itself, not to the endless line through it. When nx and ny are given
// they receive the nearest place on the leg, which RWPMgrRouteFindXY turns into the insert
// position.
double edSegDistance(const rtpoint_st *a, const rtpoint_st *b, double px, double py, double *nx, double *ny) {
  if (!edNodeOk(a) || !edNodeOk(b)) return INFINITY;
  double seg = INFINITY, line = INFINITY;
  DistanceFromLineSL(&seg, &line, nullptr, nx, ny, px, py, a->x, a->y, b->x, b->y);
  return isfinite(seg) ? seg : INFINITY;
}

// The turns in which the route may lie within the radius of P.
bool edRouteTurnsNear(const grid_st *grid, const route_st *r, double px, double py, double radius, int *k0,
                       int *k1) {
  gt_envelope_st box;
  if (!edRouteBox(r, &box)) {
    *k0 = 0, *k1 = 0;  // no envelope yet: the stored pixels as they are
    return true;
  }
  gt_envelope_st sq = {px - radius, py - radius, px + radius, py + radius};
  return edTurns(grid, box, sq, k0, k1);
}

// Links numbered point n of the route to the drawn waypoint under the pointer, if any.
void edLinkPoint(view_st *view, rtwpmgr_st *mgr, route_st *route, int n, int x, int y) {
  wpoint_st *w = RWPMgrWaypointFindXY(view, mgr, x, y);
  // The search may return a waypoint that is not drawn; a point must not snap to something the
  // user cannot see.
  if (!w || !(w->flags & WPT_F_DRAW) || n < 0 || n >= route->count) return;
  rtpoint_st *p = route->points[n];
  GWptAddRP(w, route->number, n);
  // A point that already belonged to another waypoint gives up that reference, and the old
  // waypoint's drawn state and flags are worked out again. With the same slot this is skipped,
  // since it would delete the reference just added.
  if ((p->kind & RTP_KIND_MASK) == RTP_WPT && p->wpt_slot != w->slot) {
    wpoint_st *old = RWPMgrWaypointGet(mgr, p->wpt_slot);
    if (old) {
      GWptDeleteRP(old, route->number, n);
      GWptResetDraw(mgr, old);
      GWptResetFlags(mgr, old);
    }
  }
  GRoutePoint2WP(route, n, w->slot);
  // The point takes the waypoint's exact position, not the pointer's, which may be up to a hit
  // radius away.
  GRouteMovePointLL(route, n, w->lon, w->lat);
}

}  // namespace

// ---- waypoints ----

wpoint_st *RWPMgrWaypointFindXY(view_st *view, rtwpmgr_st *mgr, int x, int y) {
  grid_st *grid = edGrid(view);
  if (!grid || !mgr) return nullptr;
  double lon, lat, px, py;
  if (!edInRange(view, mgr, x, y, &lon, &lat) || !edPointerWorld(view, x, y, &px, &py)) return nullptr;
  double r = edRadius(mgr);
  wpt_find_st f = {mgr, grid->epoch, px, py, r, nullptr, kBestStart};
  // Waypoints lie within a turn either side of 0: the pointer's square is looked at again moved
  // back by every turn that brings it over them.
  gt_envelope_st sq = {px - r, py - r, px + r, py + r}, world = {0, 0, 0, 0};
  trans_st t;
  S57Grid2Transform(grid, &t);
  // Corners of the world in Mercator radians: two half-turns either side of 0 in x, and -4..4 in
  // y, which reaches about 87.9 degrees of latitude. Transformed to pixels they bound the places
  // where a stored waypoint can lie.
  const double corners[4][2] = {{-2 * M_PI, -4}, {-2 * M_PI, 4}, {2 * M_PI, 4}, {2 * M_PI, -4}};
  for (const auto &c : corners) EnvelopeMergePoint(&world, t.a * c[0] + t.b * c[1], t.d * c[0] + t.e * c[1]);
  int k0, k1;
  if (edTurns(grid, world, sq, &k0, &k1)) {
    double dx = 0, dy = 0;
    S57GridTurn(grid, &dx, &dy);
    for (int k = k0; k <= k1; k++) {
      // With a turn of 1000 pixels along x and the pointer at 1200, turn 1 searches the square
      // around 200, where the stored pixels are.
      gt_envelope_st shifted = {sq.minx - k * dx, sq.miny - k * dy, sq.maxx - k * dx, sq.maxy - k * dy}, merc;
      if (GTGridBackWorkEnv(grid, &shifted, &merc) != 0) continue;
      // The index is keyed in degrees. asin(tanh(y)) undoes the Mercator stretch: y = 1 gives
      // about 49.6 degrees.
      gt_envelope_st ll = {merc.minx * 180 / M_PI, asin(tanh(merc.miny)) * 180 / M_PI, merc.maxx * 180 / M_PI,
                           asin(tanh(merc.maxy)) * 180 / M_PI};
      if (!isfinite(ll.minx) || !isfinite(ll.miny) || !isfinite(ll.maxx) || !isfinite(ll.maxy)) continue;
      f.px = px - k * dx;
      f.py = py - k * dy;
      dbFindEnvelope(&mgr->wpt_index, &ll, edWptMet, &f);
    }
  }
  wpoint_st *cur = mgr->cur_wpt;
  if (cur) {
    double d = edTurnDistance(grid, cur->x, cur->y, px, py);
    // The less-or-equal test lets the current waypoint win a tie, so a dragged waypoint is not
    // lost to another one lying under it.
    if (d <= r && d <= f.best_d) return cur;
  }
  return f.best;
}

// Works as a small state machine on cur_wpt. A current waypoint without WPT_F_HELD is moving and
// this call drops it; a held one is released, after which the same call may go on to pick or
// create; with none current the call picks or creates straight away.
int RWPMgrWaypointActivateXY(view_st *view, rtwpmgr_st *mgr, int x, int y, int options) {
  if (!view || !mgr) return RC_BAD_ARGUMENT;
  wpoint_st *hit = RWPMgrWaypointFindXY(view, mgr, x, y);
  wpoint_st *cur = mgr->cur_wpt;
  double lon = 0, lat = 0;
  if (cur && !(cur->flags & WPT_F_HELD)) {
    // A moving waypoint is dropped.
    if (options & RWP_WA_PICK) {
      // In pick mode a moving waypoint is dropped only by a pointer on it, and it stays where the
      // last move put it.
      if (hit != cur) return 0;
    } else if (edInRange(view, mgr, x, y, &lon, &lat)) {
      GWptMove(mgr, cur, lon, lat);
    }
    if (options & RWP_WA_HOLD) {
      cur->flags |= WPT_F_HELD;
    } else {
      // The index entry is refreshed once, at the end of the drag. With RWP_WA_HOLD this waits
      // until the held waypoint is released.
      RWPMgrWaypointReindex(mgr, cur);
      mgr->cur_wpt = nullptr;
    }
    return 1;
  }
  // Tested before the release below, so a pick that misses leaves a held waypoint selected.
  if ((options & RWP_WA_PICK) && !hit) return 0;
  if (cur) {
    // A held waypoint is released.
    RWPMgrWaypointReindex(mgr, cur);
    cur->flags &= ~WPT_F_HELD;
    mgr->cur_wpt = nullptr;
    // Without this return the waypoint just released would be picked and held again by the code
    // below, and could never be deselected by clicking it.
    if ((options & RWP_WA_SELECT) && hit == cur) return 1;
  }
  if (hit && (hit->flags & WPT_F_DRAW)) {
    if (hit->flags & WPT_F_LOCKED) return 0;
    // The position is saved before the waypoint becomes current and can be moved.
    GWptSavePos(hit);
    mgr->cur_wpt = hit;
    if (options & RWP_WA_SELECT) {
      hit->flags |= WPT_F_HELD;
      return 1;
    }
    // The selected route point follows the waypoint: the old point loses its edit bits first, then
    // cur_point becomes the place where the current route uses this waypoint, or stays -1 when it
    // does not.
    edClearEditBits(mgr);
    mgr->cur_point = -1;
    route_st *r = mgr->cur_route;
    for (int i = 0; r && i < hit->nrefs; i++)
      if (hit->refs[i].route == r->number) mgr->cur_point = hit->refs[i].point;
    return 1;
  }
  if (options & RWP_WA_PICK) return 0;
  if (!edInRange(view, mgr, x, y, &lon, &lat)) return 0;
  wpoint_st *w = RWPMgrWaypointAdd(mgr, lon, lat);
  if (!w) return 0;
  if (options & RWP_WA_HOLD) {
    GWptSavePos(w);
    w->flags |= WPT_F_HELD;
    mgr->cur_wpt = w;
  }
  return 1;
}

void RWPMgrWaypointMoveXY(view_st *view, rtwpmgr_st *mgr, int x, int y) {
  if (!view || !mgr || !RWPMgrHasCurrentWaypoint(mgr, 0)) return;
  double lon, lat;
  // Outside the range the waypoint keeps its last good position instead of jumping to the limit.
  if (edInRange(view, mgr, x, y, &lon, &lat)) GWptMove(mgr, mgr->cur_wpt, lon, lat);
}

int RWPMgrWaypointAddXY(view_st *view, rtwpmgr_st *mgr, int x, int y, int options) {
  if (!view || !mgr) return RC_BAD_ARGUMENT;
  double lon, lat;
  if (!edInRange(view, mgr, x, y, &lon, &lat)) return 0;
  wpoint_st *w = RWPMgrWaypointAdd(mgr, lon, lat);
  if (!w) return RC_NO_MEMORY;
  if (options & RWP_WA_HOLD) RWPMgrSetCurrentWaypoint(mgr, w, 2);
  return 1;
}

// ---- routes ----

rtpoint_st *RWPMgrRouteFindXY(view_st *view, rtwpmgr_st *mgr, int x, int y, int *kind, double *lon, double *lat,
                              int options) {
  grid_st *grid = edGrid(view);
  if (!grid || !mgr || !kind) return nullptr;
  if ((options & RWP_RF_CURRENT) && !mgr->cur_route) return nullptr;
  // With RWP_RF_WORLD the arguments already are grid pixels and the conversion is skipped.
  double px = x, py = y;
  if (!(options & RWP_RF_WORLD) && !edPointerWorld(view, x, y, &px, &py)) return nullptr;
  double r = floor(edRadius(mgr));
  double dx = 0, dy = 0;
  S57GridTurn(grid, &dx, &dy);
  // First pass: choose the route. Only displayed routes whose box meets the view in some turn take
  // part, and the nearest leg decides.
  if (!(options & RWP_RF_CURRENT)) {
    route_st *best = nullptr;
    double best_d = r;
    for (route_st *rt = mgr->display; rt; rt = rt->dnext) {
      gt_envelope_st box;
      int v0, v1, k0, k1;
      if (!edRouteBox(rt, &box) || !edTurns(grid, box, view->env, &v0, &v1)) continue;
      if (!edRouteTurnsNear(grid, rt, px, py, r, &k0, &k1)) continue;
      for (int k = k0; k <= k1; k++)
        for (rtpoint_st *a = rt->head; a && a->next; a = a->next) {
          double d = edSegDistance(a, a->next, px - k * dx, py - k * dy, nullptr, nullptr);
          if (d < best_d) {
            // Rounding down makes a later route win only by a clear margin: after a leg at 7.8
            // pixels the limit is 7, so one at 7.2 does not take over.
            best_d = floor(d);
            best = rt;
          }
        }
    }
    route_st *cur = mgr->cur_route;
    if (best && best != cur) RWPMgrSetCurrentRoute(mgr, best->number, cur ? cur->number : -1);
  }
  route_st *rt = mgr->cur_route;
  if (!rt || !rt->head) return nullptr;
  int k0, k1;
  if (!edRouteTurnsNear(grid, rt, px, py, r, &k0, &k1)) return nullptr;
  for (int k = k0; k <= k1; k++) {
    double qx = px - k * dx, qy = py - k * dy;
    for (rtpoint_st *p = rt->head; p; p = p->next) {
      uint32_t kd = p->kind & RTP_KIND_MASK;
      // Only numbered points can be picked; the RTP_GC and RTP_DL points in between merely shape a
      // leg.
      if (kd == RTP_GC || kd == RTP_DL || !edNodeOk(p) || p->number < 0) continue;
      // The first point within the radius wins, in turn and route order, even if a later one is
      // nearer.
      if (DistanceP2P(p->x, p->y, qx, qy) < r) {
        *kind = 0;
        return p;
      }
    }
  }
  // Legs are tried only after all points failed in all turns, so a pointer 10 pixels from a point
  // and exactly on the leg still picks the point when the radius is 15.
  for (int k = k0; k <= k1; k++) {
    double qx = px - k * dx, qy = py - k * dy;
    rtpoint_st *start = nullptr;
    for (rtpoint_st *a = rt->head; a && a->next; a = a->next) {
      // Remembers the numbered point that opened the leg. With numbers 0, -1, -1, 1, a hit on the
      // last stretch returns point 0, which is what inserting needs.
      if (a->number >= 0) start = a;
      double nx = NAN, ny = NAN;
      if (!(edSegDistance(a, a->next, qx, qy, &nx, &ny) < r) || !start) continue;
      *kind = 1;
      double flon = NAN, flat = NAN;
      if (!isfinite(nx) || !isfinite(ny)) nx = a->x, ny = a->y;  // a leg of no length
      S57GridBackCoord(grid, 0, &flon, &flat, nx, ny);
      if (lon) *lon = flon;
      if (lat) *lat = flat;
      return start;
    }
  }
  return nullptr;
}

void RWPMgrRouteAddXY(view_st *view, rtwpmgr_st *mgr, int x, int y) {
  if (!view || !mgr) return;
  double lon, lat;
  if (!edPointerLL(view, x, y, &lon, &lat)) return;
  double limit = edLatLimit(mgr);
  lon = fmax(-180.0, fmin(180.0, lon));
  // A pointer at latitude 88 with a limit of 85 adds a point at 85, so drawing can continue along
  // the edge.
  lat = fmax(-limit, fmin(limit, lat));
  if (!mgr->cur_route) {
    int slot = mgr->active_qr >= 1 && mgr->active_qr <= 4 ? mgr->active_qr : 1;
    route_st *q = RWPMgrGetRoute(mgr, slot);
    if (!q) return;
    mgr->cur_route = q;
    mgr->active_qr = slot;
    GRouteUpdateWPDraw(q);
  }
  route_st *route = mgr->cur_route;
  // An empty route gets two points at once: a fixed first one, linked to a waypoint under the
  // pointer, and the moving one appended below.
  if (route->count == 0) {
    int first = GRouteAppendPointLL(route, lon, lat);
    if (first < 0) return;
    edLinkPoint(view, mgr, route, first, x, y);
  }
  edClearEditBits(mgr);
  int n = GRouteAppendPointLL(route, lon, lat);
  if (n < 0 || n >= route->count) return;
  mgr->cur_point = n;
  // RTP_EDIT is what lets RWPMgrRouteMoveXY drag the point and makes the next
  // RWPMgrRouteActivateXY drop it.
  route->points[n]->kind |= RTP_EDIT | RTP_INSERTED;
}

void RWPMgrRouteActivateXY(view_st *view, rtwpmgr_st *mgr, int x, int y, int options) {
  if (!view || !mgr) return;
  if (!(options & RWP_RA_FIND) && !mgr->cur_route) {
    RWPMgrRouteAddXY(view, mgr, x, y);
    return;
  }
  rtpoint_st *cp = edCurPoint(mgr);
  if (cp && (cp->kind & RTP_EDIT)) {
    // The moving point is dropped.
    route_st *route = mgr->cur_route;
    // Linking comes before the choice below, so the dropped point snaps to a waypoint whichever
    // way editing goes on. Without RWP_RA_PAUSE, dropping the last point starts the next one,
    // while an inner point ends the edit.
    edLinkPoint(view, mgr, route, cp->number, x, y);
    if (options & RWP_RA_PAUSE)
      RWPMgrRoutePause(mgr, 2);
    else if (cp != route->tail)
      RWPMgrRoutePause(mgr, 0);
    else
      RWPMgrRouteAddXY(view, mgr, x, y);
    return;
  }
  route_st *before = mgr->cur_route;
  int kind = -1;
  double flon = NAN, flat = NAN;
  // This search may change cur_route, which is why the former route was kept in before.
  rtpoint_st *hit = RWPMgrRouteFindXY(view, mgr, x, y, &kind, &flon, &flat, 0);
  if (!hit) {
    RWPMgrRouteAddXY(view, mgr, x, y);
    return;
  }
  edClearEditBits(mgr);
  route_st *route = mgr->cur_route;
  if (kind == 0) {
    mgr->cur_point = hit->number;
    hit->kind |= RTP_EDIT;
    GRouteSavePoint(route, hit);
    return;
  }
  if ((options & RWP_RA_PAUSE) && route != before) {
    mgr->cur_point = -1;
    return;
  }
  if (!isfinite(flon) || !isfinite(flat)) return;
  // The new point splits the leg at the place nearest the pointer and becomes the moving point.
  int n = GRouteInsertPointLL(route, hit->number, flon, flat);
  if (n < 0 || n >= route->count) return;
  mgr->cur_point = n;
  route->points[n]->kind |= RTP_EDIT | RTP_INSERTED;
}

void RWPMgrRouteMoveXY(view_st *view, rtwpmgr_st *mgr, int x, int y) {
  if (!view || !mgr) return;
  rtpoint_st *p = edCurPoint(mgr);
  // A point tied to a waypoint moves only with that waypoint, otherwise the two positions would
  // drift apart.
  if (!p || !(p->kind & RTP_EDIT) || (p->kind & RTP_KIND_MASK) == RTP_WPT) return;
  double lon, lat;
  if (edInRange(view, mgr, x, y, &lon, &lat)) GRouteMovePointLL(mgr->cur_route, p->number, lon, lat);
}

// ---- the mark ----

int RWPMgrMarkActivateXY(view_st *view, rtwpmgr_st *mgr, int x, int y) {
  if (!view || !mgr) return RC_BAD_ARGUMENT;
  grid_st *grid = edGrid(view);
  double px, py, lon, lat;
  // The stored pixel counts only when its stamp matches the present projection; with an older
  // stamp the click sets the mark anew instead of clearing it.
  if (grid && (mgr->mark_flags & RWP_MARK_SET) && mgr->mark_stamp != 0 && mgr->mark_stamp == (uint32_t)grid->epoch &&
      edPointerWorld(view, x, y, &px, &py) &&
      edTurnDistance(grid, mgr->mark_x, mgr->mark_y, px, py) <= edRadius(mgr)) {
    mgr->mark_flags &= ~RWP_MARK_SET;
    return 1;
  }
  if (!edInRange(view, mgr, x, y, &lon, &lat)) return 0;
  mgr->mark_lon = lon;
  mgr->mark_lat = lat;
  mgr->mark_flags |= RWP_MARK_SET;
  // Stamp 0 marks mark_x and mark_y as out of date, since only the geographic position was set
  // here.
  mgr->mark_stamp = 0;
  return 1;
}

int RWPMgrHasMark(rtwpmgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  return (mgr->mark_flags & RWP_MARK_SET) ? 1 : 0;
}

void RWPMgrRouteSetDraw(rtwpmgr_st *mgr, int slot, int show) {
  if (!mgr || slot < 0 || slot >= mgr->nroutes || !mgr->routes[slot]) return;
  route_st *r = mgr->routes[slot];
  if (auxGRouteIsQuick(r)) return;
  // ROUTE_F_SHOWN tells whether the route is in the display list already, so repeated calls
  // neither add it twice nor remove it twice.
  if (show && !(r->flags & ROUTE_F_SHOWN))
    auxRWPMgrDisplayAdd(mgr, r);
  else if (!show && (r->flags & ROUTE_F_SHOWN))
    auxRWPMgrDisplayRemove(mgr, r);
  GRouteUpdateWPDraw(r);
}
