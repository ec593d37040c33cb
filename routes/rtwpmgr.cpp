// Route, waypoint and track manager: slots, quick routes, current route and waypoint, waypoint index, counts.
#include "routes/rtwpmgr.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/misc.h"
#include "base/rc.h"
#include "routes/route.h"
#include "routes/track.h"
#include "routes/waypoint.h"

// ---- start and end ----

int RWPMgrInit(rtwpmgr_st *mgr, conf_st *conf) {
  // The locks are made before any data because RWPMgrInitTrackData already takes the manager's
  // lock. The cleared record matters too: the slot tables grow by realloc from a null pointer and
  // a count of 0.
  if (!mgr) return RC_BAD_ARGUMENT;
  memset(mgr, 0, sizeof(*mgr));
  pthread_mutex_init(&mgr->lock, nullptr);
  pthread_mutex_init(&mgr->file_lock, nullptr);
  mgr->conf = conf;
  int rc = RWPMgrInitRouteData(mgr);
  if (rc != 0) return rc;
  return RWPMgrInitTrackData(mgr);
}

// Sets up index, quick routes and built-in tags. The tag and display lists are simply set to null
// and nothing is released, so the record must be freshly cleared or have gone through
// RWPMgrFreeRouteData.
int RWPMgrInitRouteData(rtwpmgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  mgr->cur_point = -1;
  mgr->display = nullptr;
  mgr->tags = nullptr;
  memset(mgr->buckets, 0, sizeof mgr->buckets);
  // The index works in degrees, longitude as x and latitude as y; whatever searches it must
  // convert to degrees first.
  gt_envelope_st world = {-180, -90, 180, 90};
  dbInitTop(&mgr->wpt_index, &world);
  int rc = RWPMgrInitQR(mgr);
  if (rc != 0) return rc;
  // Looks the tag up before making it, so a tag that is already there is used again and only its
  // flags are set.
  wtag_st *t = GWTagFind(mgr, "[Recent]");
  if (!t && !(t = GWTagAlloc(mgr, "[Recent]"))) return RC_NO_MEMORY;
  t->flags = WTAG_F_BUILTIN | WTAG_F_SHOWN;
  t = GWTagFind(mgr, "[All]");
  if (!t && !(t = GWTagAlloc(mgr, "[All]"))) return RC_NO_MEMORY;
  t->flags = WTAG_F_BUILTIN | WTAG_F_FIXED;
  return 0;
}

// The mutex has default attributes, so a thread that holds it must not take it again. The marker
// is written only while the mutex is held.
void RWPMgrLock(rtwpmgr_st *mgr) {
  pthread_mutex_lock(&mgr->lock);
  mgr->locked = 1;
}

void RWPMgrUnlock(rtwpmgr_st *mgr) {
  mgr->locked = 0;
  pthread_mutex_unlock(&mgr->lock);
}

// Grows the route slot table to at least n slots (new ones empty). 0 or RC_NO_MEMORY.
static int auxGrowRoutes(rtwpmgr_st *mgr, int n) {
  // The table only grows. When realloc fails the old table is untouched and still valid, so a
  // caller can return the error with no clean-up.
  if (mgr->nroutes >= n) return 0;
  route_st **a = (route_st **)realloc(mgr->routes, (size_t)n * sizeof(*a));
  if (!a) return RC_NO_MEMORY;
  // A null entry is what marks a slot as free, so the new tail has to be cleared before the count
  // covers it. Growing from 0 to 6 gives six free slots.
  memset(a + mgr->nroutes, 0, (size_t)(n - mgr->nroutes) * sizeof(*a));
  mgr->routes = a;
  mgr->nroutes = n;
  return 0;
}

// Membership is decided by walking the list and not by ROUTE_F_SHOWN, since the flag can be set on
// a route that is not linked.
static int auxInDisplay(rtwpmgr_st *mgr, route_st *r) {
  for (route_st *d = mgr->display; d; d = d->dnext)
    if (d == r) return 1;
  return 0;
}

// Adding a route twice leaves the list as it is. New routes go to the head, so the route added
// last is drawn first and lies under the others.
void auxRWPMgrDisplayAdd(rtwpmgr_st *mgr, route_st *r) {
  if (!mgr || !r) return;
  r->flags |= ROUTE_F_SHOWN;
  if (auxInDisplay(mgr, r)) return;
  r->dprev = nullptr;
  r->dnext = mgr->display;
  if (r->dnext) r->dnext->dprev = r;
  mgr->display = r;
}

// A route outside the list only loses its flag; its links are not followed.
void auxRWPMgrDisplayRemove(rtwpmgr_st *mgr, route_st *r) {
  if (!mgr || !r) return;
  r->flags &= ~ROUTE_F_SHOWN;
  if (!auxInDisplay(mgr, r)) return;
  if (r->dprev)
    r->dprev->dnext = r->dnext;
  else
    mgr->display = r->dnext;
  if (r->dnext) r->dnext->dprev = r->dprev;
  r->dnext = r->dprev = nullptr;
}

// Slot 0 is left alone here, slots 1 to 4 hold the quick routes and user routes start at 5. A
// second call renames the existing quick routes and keeps their points.
int RWPMgrInitQR(rtwpmgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  // Six slots cover 0 to 5, so the loop below can index 1 to 4 without a range check.
  if (auxGrowRoutes(mgr, 6) != 0) return RC_NO_MEMORY;
  for (int i = 1; i <= 4; i++) {
    char name[16], desc[32];
    snprintf(name, sizeof name, "QR%d", i);
    snprintf(desc, sizeof desc, "Quick Route %d", i);
    route_st *r = mgr->routes[i];
    if (!r) {
      r = GRouteAlloc(mgr, 0, name, desc);
      if (!r) return RC_NO_MEMORY;
      r->number = i;
      mgr->routes[i] = r;
    } else if (GRouteSetText(r, 1, name) != 0 || GRouteSetText(r, 2, desc) != 0) {
      return RC_NO_MEMORY;
    }
    auxRWPMgrDisplayAdd(mgr, r);
  }
  mgr->active_qr = 1;
  return 0;
}

// The current route is dropped whichever slot it was in. Slot 0 and the user routes stay.
int RWPMgrFreeQR(rtwpmgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  for (int i = 1; i <= 4 && i < mgr->nroutes; i++) {
    route_st *r = mgr->routes[i];
    if (!r) continue;
    // Unlinked before it is freed, otherwise the display list would lead into released memory.
    auxRWPMgrDisplayRemove(mgr, r);
    GRouteFree(r);
    mgr->routes[i] = nullptr;
  }
  mgr->cur_route = nullptr;
  mgr->cur_point = -1;
  return 0;
}

// Routes go first, because their points hold references to waypoints; then the waypoints, each
// stripped of its tags; then the tags themselves. Pointers and counts are cleared on the way, so
// the record can be set up again by RWPMgrInitRouteData.
int RWPMgrFreeRouteData(rtwpmgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  mgr->cur_route = nullptr;
  mgr->cur_point = -1;
  for (int i = 0; i < mgr->nroutes; i++) {
    if (!mgr->routes[i]) continue;
    GRouteFree(mgr->routes[i]);
    mgr->routes[i] = nullptr;
  }
  free(mgr->routes);
  mgr->routes = nullptr;
  mgr->nroutes = 0;
  // The routes were freed without being unlinked one by one, so the whole list is dropped at once.
  mgr->display = nullptr;
  for (int i = 0; i < mgr->nwpts; i++) {
    wpoint_st *w = mgr->wpts[i];
    if (!w) continue;
    GWptRemoveAllTags(mgr, w);
    GWptFree(w);
  }
  free(mgr->wpts);
  mgr->wpts = nullptr;
  mgr->nwpts = 0;
  while (mgr->tags) GWTagFree(mgr, mgr->tags, 1);
  memset(mgr->buckets, 0, sizeof mgr->buckets);
  dbFree(&mgr->wpt_index);
  memset(&mgr->wpt_index, 0, sizeof mgr->wpt_index);
  free(mgr->route_path);
  mgr->route_path = nullptr;
  mgr->cur_wpt = nullptr;
  mgr->target = nullptr;
  return 0;
}

// The lock keeps RWPMgrDrawTile, which walks the same table under it, from meeting a track that is
// being freed.
int RWPMgrFreeTrackData(rtwpmgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  RWPMgrLock(mgr);
  for (int i = 0; i < mgr->ntracks; i++) GTrackFree(mgr->tracks[i]);
  free(mgr->tracks);
  mgr->tracks = nullptr;
  mgr->ntracks = 0;
  free(mgr->track_path);
  mgr->track_path = nullptr;
  RWPMgrUnlock(mgr);
  return 0;
}

// Leaves a table of one track, "Current", in slot 0. A table already in place is not released, so
// RWPMgrFreeTrackData has to come first when data is replaced.
int RWPMgrInitTrackData(rtwpmgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  track_st *t = GTrackAlloc(mgr, "Current");
  track_st **a = (track_st **)malloc(sizeof(track_st *));
  // Both allocations are made before the test, so one branch handles the failure of either.
  if (!t || !a) {
    GTrackFree(t);
    free(a);
    return RC_NO_MEMORY;
  }
  a[0] = t;
  RWPMgrLock(mgr);
  mgr->tracks = a;
  mgr->ntracks = 1;
  RWPMgrUnlock(mgr);
  return 0;
}

// The locks are destroyed last because RWPMgrFreeTrackData still takes one. The record itself
// belongs to the caller and is not freed.
int RWPMgrFree(rtwpmgr_st *mgr) {
  if (!mgr) return 0;
  RWPMgrFreeRouteData(mgr);
  RWPMgrFreeTrackData(mgr);
  free(mgr->track_path);
  mgr->track_path = nullptr;
  pthread_mutex_destroy(&mgr->lock);
  pthread_mutex_destroy(&mgr->file_lock);
  return 0;
}

// ---- routes ----

route_st *RWPMgrGetRoute(rtwpmgr_st *mgr, int slot) {
  if (!mgr || slot < 0 || slot >= mgr->nroutes) return nullptr;
  return mgr->routes[slot];
}

// The size of the slot table with its free slots, not the number of routes; RWPMgrGetCounts counts
// the routes.
int RWPMgrGetNumRoutes(rtwpmgr_st *mgr) { return mgr ? mgr->nroutes : RC_BAD_ARGUMENT; }

int auxRWPMgrRouteNameUsed(rtwpmgr_st *mgr, const char *name) {
  for (int i = 0; i < mgr->nroutes; i++)
    if (mgr->routes[i] && mgr->routes[i]->name && misc_strcasecmp0(mgr->routes[i]->name, name) == 0) return 1;
  return 0;
}

// First free slot from `from`, appending one when none is free; RC_NO_MEMORY.
static int auxFreeRouteSlot(rtwpmgr_st *mgr, int from) {
  for (int i = from; i < mgr->nroutes; i++)
    if (!mgr->routes[i]) return i;
  // With 6 slots and slot 5 taken, a search from 5 appends slot 6 and grows the table to 7. A
  // table shorter than `from` is grown to reach it.
  int n = mgr->nroutes > from ? mgr->nroutes : from;
  if (auxGrowRoutes(mgr, n + 1) != 0) return RC_NO_MEMORY;
  return n;
}

int RWPMgrAddRoute(rtwpmgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  if (auxGrowRoutes(mgr, 6) != 0) return RC_NO_MEMORY;
  // Starting at 5 keeps the navigation and quick slots out of reach even when one of them is
  // empty.
  int slot = auxFreeRouteSlot(mgr, 5);
  if (slot < 0) return RC_NO_MEMORY;
  char name[32];
  // At most nroutes names are in use and nroutes + 1 different ones are tried, so the loop ends on
  // a free name.
  for (int n = 1; n <= mgr->nroutes + 1; n++) {
    snprintf(name, sizeof name, "[Route %d]", n);
    if (!auxRWPMgrRouteNameUsed(mgr, name)) break;
  }
  route_st *r = GRouteAlloc(mgr, 0, name, "");
  if (!r) return RC_NO_MEMORY;
  r->number = slot;
  mgr->routes[slot] = r;
  auxRWPMgrDisplayAdd(mgr, r);
  return slot;
}

// The copy is named after the original without its copy suffix: "Bay" gives "Bay [Copy]", and
// copying either of them again gives "Bay [Copy 1]".
int RWPMgrCopyRoute(rtwpmgr_st *mgr, int slot) {
  if (!mgr) return RC_BAD_ARGUMENT;
  route_st *src = RWPMgrGetRoute(mgr, slot);
  if (!src) return RC_NOT_FOUND;
  // Growing the table may move the array of pointers but not the routes, so src stays valid across
  // this call.
  int ns = auxFreeRouteSlot(mgr, 1);
  if (ns < 0) return RC_NO_MEMORY;
  char *base = misc_strdup(src->name ? src->name : "[NULL]");
  if (!base) return RC_NO_MEMORY;
  // Cuts from the first "[Copy" together with the space before it if there is one, so suffixes do
  // not pile up.
  char *cut = strstr(base, " [Copy");
  if (!cut) cut = strstr(base, "[Copy");
  if (cut) *cut = 0;
  char *name = nullptr;
  for (int n = 0; n <= mgr->nroutes; n++) {
    free(name);
    name = n == 0 ? misc_msprintf("%s [Copy]", base) : misc_msprintf("%s [Copy %d]", base, n);
    // The loop is left with the accepted name still owned here; a rejected one is freed at the
    // start of the next round.
    if (!name || !auxRWPMgrRouteNameUsed(mgr, name)) break;
  }
  free(base);
  if (!name) return RC_NO_MEMORY;
  // The longest suffix, with a ten-digit number, takes 18 characters, so a name built on the
  // source's own text fits within this limit.
  size_t limit = (src->name ? strlen(src->name) : 0) + 19;
  if (strlen(name) > limit) name[limit] = 0;
  route_st *r = GRouteCopy(mgr, src, ns, name, -1);
  free(name);
  if (!r) return RC_NO_MEMORY;
  mgr->routes[ns] = r;
  // A shown flag that came with the copy says nothing about the list; the copy has to be linked in
  // on its own.
  if (r->flags & ROUTE_F_SHOWN) {
    r->flags &= ~ROUTE_F_SHOWN;
    auxRWPMgrDisplayAdd(mgr, r);
  }
  GRouteUpdateWPDraw(r);
  return ns;
}

// Slots 0 to 4 are refused. The display list and the current route must let go of the route before
// it is freed.
void RWPMgrDeleteRoute(rtwpmgr_st *mgr, int slot) {
  if (!mgr || slot < 5 || slot >= mgr->nroutes || !mgr->routes[slot]) return;
  route_st *r = mgr->routes[slot];
  auxRWPMgrDisplayRemove(mgr, r);
  if (mgr->cur_route == r) {
    mgr->cur_route = nullptr;
    mgr->cur_point = -1;
  }
  mgr->routes[slot] = nullptr;
  GRouteFree(r);
}

route_st *RWPMgrGetCurrentRoute(rtwpmgr_st *mgr) { return mgr ? mgr->cur_route : nullptr; }

// cur_point is an index into points[] that can be out of range after points were deleted; such an
// index gives null here, as does -1.
static rtpoint_st *auxCurPoint(rtwpmgr_st *mgr) {
  route_st *r = mgr->cur_route;
  if (!r || mgr->cur_point < 0 || mgr->cur_point >= r->count) return nullptr;
  return r->points[mgr->cur_point];
}

// With `expected` other than -1 the call does nothing while a route of another number is current;
// with no current route it goes through. A slot without a route leaves none current.
void RWPMgrSetCurrentRoute(rtwpmgr_st *mgr, int slot, int expected) {
  if (!mgr) return;
  if (expected != -1 && mgr->cur_route && mgr->cur_route->number != expected) return;
  rtpoint_st *p = auxCurPoint(mgr);
  // Changing route accepts a pending edit: the marks go and the point stays where it was moved.
  if (p) p->kind &= ~(RTP_EDIT | RTP_INSERTED | RTP_PAUSED);
  route_st *old = mgr->cur_route;
  route_st *r = RWPMgrGetRoute(mgr, slot);
  mgr->cur_route = r;
  mgr->cur_point = -1;
  if (r && auxGRouteIsQuick(r)) mgr->active_qr = r->number;
  // Done after cur_route has changed, for the route that was left as well as for the new one.
  if (old) GRouteUpdateWPDraw(old);
  if (r) GRouteUpdateWPDraw(r);
}

int RWPMgrRouteHasCurrentPoint(rtwpmgr_st *mgr, int include_paused) {
  if (!mgr) return 0;
  rtpoint_st *p = auxCurPoint(mgr);
  if (!p) return 0;
  if (p->kind & RTP_EDIT) return 1;
  return include_paused && (p->kind & RTP_PAUSED) ? 1 : 0;
}

// Cancels the edit of the current point: an inserted point goes, another one goes back.
static void auxCancelPoint(rtwpmgr_st *mgr, route_st *r, rtpoint_st *p) {
  // The route has one saved position, so only one point at a time can be put back. An inserted
  // point had no earlier place and is deleted.
  if (p->kind & RTP_INSERTED) {
    intGRouteDeletePoint(r, p->number);
  } else {
    p->kind &= ~(RTP_EDIT | RTP_INSERTED | RTP_PAUSED);
    GRouteMovePointLL(r, p->number, r->saved_lon, r->saved_lat);
  }
  (void)mgr;
}

// Bit 1 cancels the edit. Without it, bit 2 pauses the point and 0 ends the edit, and in both
// cases cur_point stays. Pausing keeps RTP_INSERTED, so a later cancel still removes a point that
// was new.
void RWPMgrRoutePause(rtwpmgr_st *mgr, int mode) {
  if (!mgr) return;
  route_st *r = mgr->cur_route;
  rtpoint_st *p = auxCurPoint(mgr);
  if (!p) return;
  if (!(mode & 1)) {
    if (mode & 2)
      p->kind = (p->kind & ~(RTP_EDIT | RTP_PAUSED)) | RTP_PAUSED;
    else
      p->kind &= ~(RTP_EDIT | RTP_INSERTED | RTP_PAUSED);
    return;
  }
  // Taking back the second point of a quick route would leave a single point, so the whole route
  // is emptied instead.
  if ((p->kind & RTP_INSERTED) && auxGRouteIsQuick(r) && r->count == 2) {
    RWPMgrRouteClear(mgr);
  } else {
    auxCancelPoint(mgr, r, p);
  }
  mgr->cur_point = -1;
}

// A quick route loses all its points but keeps its slot. Any other route keeps its points: an edit
// in progress is cancelled and the route just stops being current.
void RWPMgrRouteClear(rtwpmgr_st *mgr) {
  if (!mgr || !mgr->cur_route) return;
  route_st *r = mgr->cur_route;
  if (auxGRouteIsQuick(r)) {
    GRouteFreePoints(r);
    mgr->cur_route = nullptr;
    mgr->cur_point = -1;
    return;
  }
  rtpoint_st *p = auxCurPoint(mgr);
  if (p && (p->kind & RTP_EDIT)) auxCancelPoint(mgr, r, p);
  mgr->cur_route = nullptr;
  mgr->cur_point = -1;
  GRouteUpdateWPDraw(r);
}

void RWPMgrRouteDeleteCurrent(rtwpmgr_st *mgr) {
  if (!mgr) return;
  rtpoint_st *p = auxCurPoint(mgr);
  if (!p || !(p->kind & (RTP_EDIT | RTP_PAUSED))) return;
  intGRouteDeletePoint(mgr->cur_route, p->number);
  mgr->cur_point = -1;
  // RWPMgrRouteClear is used for its side effect: a route without points does not stay current.
  if (mgr->cur_route->count == 0) RWPMgrRouteClear(mgr);
}

void RWPMgrRouteDeletePoints(rtwpmgr_st *mgr, const int *numbers, int count) {
  if (!mgr || !mgr->cur_route || !numbers || count < 1) return;
  for (int i = 0; i < count; i++)
    if (numbers[i] == mgr->cur_point) mgr->cur_point = -1;
  GRouteDeletePoints(mgr->cur_route, numbers, count);
  if (mgr->cur_route->count == 0) RWPMgrRouteClear(mgr);
}

int RWPMgrRouteReverse(rtwpmgr_st *mgr) {
  if (!mgr || !mgr->cur_route) return 0;
  return GRouteReverse(mgr->cur_route);
}

// Only the points go; the four routes stay in their slots and in the display list.
int RWPMgrRouteClearQR(rtwpmgr_st *mgr) {
  if (!mgr || mgr->nroutes < 5) return 0;
  for (int i = 1; i <= 4; i++) {
    if (!mgr->routes[i]) continue;
    if (mgr->cur_route == mgr->routes[i]) {
      mgr->cur_route = nullptr;
      mgr->cur_point = -1;
    }
    GRouteFreePoints(mgr->routes[i]);
  }
  return 0;
}

// ---- waypoints ----

wpoint_st *RWPMgrWaypointGet(rtwpmgr_st *mgr, int slot) {
  if (!mgr || slot < 0 || slot >= mgr->nwpts) return nullptr;
  return mgr->wpts[slot];
}

int auxRWPMgrFreeWptSlot(rtwpmgr_st *mgr) {
  for (int i = 0; i < mgr->nwpts; i++)
    if (!mgr->wpts[i]) return i;
  // Grows by a single slot, and only when no gap is left, so slot numbers of deleted waypoints are
  // used again.
  wpoint_st **a = (wpoint_st **)realloc(mgr->wpts, (size_t)(mgr->nwpts + 1) * sizeof(*a));
  if (!a) return RC_NO_MEMORY;
  a[mgr->nwpts] = nullptr;
  mgr->wpts = a;
  return mgr->nwpts++;
}

int auxRWPMgrIndexAdd(rtwpmgr_st *mgr, wpoint_st *wpt, double lon, double lat) {
  if (!mgr || !wpt) return RC_BAD_ARGUMENT;
  db_item_st item = {};
  // Items carry the slot number and not a pointer, so wpt->slot must be set before the waypoint is
  // filed.
  item.key = (uint64_t)wpt->slot;
  gt_xy_st pt = {lon, lat};
  return dbAddXY(&mgr->wpt_index, &pt, &item, RWP_INDEX_DEPTH);
}

// The position must be the one the item was filed under, which during an edit is the saved one.
// Adding, removing and finding must all use RWP_INDEX_DEPTH.
int auxRWPMgrIndexRemove(rtwpmgr_st *mgr, wpoint_st *wpt, double lon, double lat) {
  if (!mgr || !wpt) return RC_BAD_ARGUMENT;
  db_item_st item = {};
  item.kind = 1;
  item.key = (uint64_t)wpt->slot;
  item.geometry[0] = lon;
  item.geometry[1] = lat;
  return dbDeleteItem(&mgr->wpt_index, &item, RWP_INDEX_DEPTH);
}

wpoint_st *RWPMgrWaypointAdd(rtwpmgr_st *mgr, double lon, double lat) {
  if (!mgr) return nullptr;
  int slot = auxRWPMgrFreeWptSlot(mgr);
  if (slot < 0) return nullptr;
  char name[24];
  // Slot 7 gives "WPT007" and slot 1234 gives "WPT1234". The name is not checked against those in
  // use.
  snprintf(name, sizeof name, "WPT%03d", slot);
  wpoint_st *w = GWptAlloc(mgr, name, nullptr, lon, lat);
  if (!w) return nullptr;
  w->icon = 115;
  w->slot = slot;
  // Until all three steps succeed the table does not know the waypoint, so failure only has to
  // undo the tags and free it.
  if (GWptAddTag(mgr, w, "[Recent]", 0) != 0 || GWptAddTag(mgr, w, "[All]", 0) != 0 ||
      auxRWPMgrIndexAdd(mgr, w, lon, lat) != 0) {
    GWptRemoveAllTags(mgr, w);
    GWptFree(w);
    return nullptr;
  }
  mgr->wpts[slot] = w;
  return w;
}

// While WPT_F_SAVED is set the index still holds the position from before the edit. The item moves
// from there to the present position and the flag goes last, so a failed call can be repeated; an
// item already gone is accepted for that reason.
int RWPMgrWaypointReindex(rtwpmgr_st *mgr, wpoint_st *wpt) {
  if (!mgr || !wpt) return RC_BAD_ARGUMENT;
  if (!(wpt->flags & WPT_F_SAVED)) return RC_NOT_FOUND;
  int rc = auxRWPMgrIndexRemove(mgr, wpt, wpt->saved_lon, wpt->saved_lat);
  if (rc != 0 && rc != RC_NOT_FOUND) return rc;
  rc = auxRWPMgrIndexAdd(mgr, wpt, wpt->lon, wpt->lat);
  if (rc != 0) return rc;
  wpt->flags &= ~WPT_F_SAVED;
  return 0;
}

// Accepts the move of the waypoint that was current, then saves the position of the new one so
// that RWPMgrWaypointPause can restore it. Bit 2 of mode marks it held; null only ends the old
// edit.
int RWPMgrSetCurrentWaypoint(rtwpmgr_st *mgr, wpoint_st *wpt, int mode) {
  if (!mgr) return RC_BAD_ARGUMENT;
  wpoint_st *c = mgr->cur_wpt;
  if (c) {
    if (c->flags & WPT_F_SAVED) RWPMgrWaypointReindex(mgr, c);
    c->flags &= ~WPT_F_HELD;
    mgr->cur_wpt = nullptr;
  }
  if (wpt) {
    GWptSavePos(wpt);
    mgr->cur_wpt = wpt;
    if (mode & 2) wpt->flags |= WPT_F_HELD;
  }
  return 0;
}

int RWPMgrHasCurrentWaypoint(rtwpmgr_st *mgr, int include_held) {
  if (!mgr || !mgr->cur_wpt) return 0;
  if (!include_held && (mgr->cur_wpt->flags & WPT_F_HELD)) return 0;
  return 1;
}

// Bit 1 of mode puts the waypoint back, otherwise its move is accepted into the index. Either way
// none is current afterwards.
void RWPMgrWaypointPause(rtwpmgr_st *mgr, int mode) {
  if (!mgr || !mgr->cur_wpt) return;
  wpoint_st *w = mgr->cur_wpt;
  if (w->flags & WPT_F_SAVED) {
    if (mode & 1)
      GWptRestore(mgr, w);
    else
      RWPMgrWaypointReindex(mgr, w);
  }
  w->flags &= ~WPT_F_HELD;
  mgr->cur_wpt = nullptr;
}

int RWPMgrWaypointDelete(rtwpmgr_st *mgr, wpoint_st *wpt) {
  if (!mgr || !wpt) return RC_BAD_ARGUMENT;
  // Proves that the pointer belongs to this table before anything is changed.
  if (wpt->slot < 0 || wpt->slot >= mgr->nwpts || mgr->wpts[wpt->slot] != wpt) return RC_NOT_FOUND;
  if (wpt->flags & WPT_F_LOCKED) return RC_PROTECTED;
  if (mgr->cur_wpt == wpt) mgr->cur_wpt = nullptr;
  if (mgr->target == wpt) mgr->target = nullptr;
  GWptDeleteAllRP(wpt, mgr);
  GWptRemoveAllTags(mgr, wpt);
  // During an edit the index item still lies under the saved position.
  int rc = (wpt->flags & WPT_F_SAVED) ? auxRWPMgrIndexRemove(mgr, wpt, wpt->saved_lon, wpt->saved_lat)
                                      : auxRWPMgrIndexRemove(mgr, wpt, wpt->lon, wpt->lat);
  if (rc != 0 && rc != RC_NOT_FOUND) return rc;
  mgr->wpts[wpt->slot] = nullptr;
  GWptFree(wpt);
  return 0;
}

// The waypoint stops being current even when the deletion is refused, as for a locked one.
int RWPMgrWaypointDeleteCurrent(rtwpmgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  wpoint_st *w = mgr->cur_wpt;
  mgr->cur_wpt = nullptr;
  if (!w) return 0;
  return RWPMgrWaypointDelete(mgr, w);
}

// Carries the search into the dbWalk callback and the result back; a null name accepts any name.
struct find_ll_st {
  rtwpmgr_st *mgr;
  const char *name;
  double lon, lat;
  wpoint_st *found;
};

static int auxWaypointFindLL(db_item_st *item, void *user) {
  find_ll_st *f = (find_ll_st *)user;
  wpoint_st *w = RWPMgrWaypointGet(f->mgr, (int)item->key);
  // The node can hold other waypoints too, so the position is compared exactly, without tolerance.
  if (!w || w->lon != f->lon || w->lat != f->lat) return 0;
  if (f->name && (!w->name || misc_strcasecmp0(w->name, f->name) != 0)) return 0;
  f->found = w;
  return 0;
}

wpoint_st *RWPMgrWaypointFindLL(rtwpmgr_st *mgr, const char *name, double lon, double lat) {
  if (!mgr) return nullptr;
  gt_xy_st pt = {lon, lat};
  db_node_st *node = dbFindNode4XY(&mgr->wpt_index, &pt, RWP_INDEX_DEPTH);
  if (!node) return nullptr;
  find_ll_st f = {mgr, name, lon, lat, nullptr};
  dbWalk(node, auxWaypointFindLL, &f);
  return f.found;
}

// Newest first. Comparing instead of subtracting avoids overflow; equal times give 0.
static int auxWaypointTimeCMP(const void *a, const void *b) {
  const wpoint_st *x = *(wpoint_st *const *)a, *y = *(wpoint_st *const *)b;
  return x->ctime > y->ctime ? -1 : x->ctime < y->ctime;
}

// Tags the 100 newest waypoints marked WPT_F_RECENT. It only adds tags and removes none. Running
// out of memory is remembered while the rest are still tried; other results are ignored.
int RWPMgrRebuildRecentTag(rtwpmgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  if (mgr->nwpts <= 0) return RC_NOT_FOUND;
  wpoint_st **list = (wpoint_st **)malloc((size_t)mgr->nwpts * sizeof(*list));
  if (!list) return RC_NO_MEMORY;
  int n = 0;
  for (int i = 0; i < mgr->nwpts; i++)
    if (mgr->wpts[i] && (mgr->wpts[i]->flags & WPT_F_RECENT)) list[n++] = mgr->wpts[i];
  qsort(list, (size_t)n, sizeof(*list), auxWaypointTimeCMP);
  int rc = 0;
  for (int i = 0; i < n && i < 100; i++) {
    int r = GWptAddTag(mgr, list[i], "[Recent]", 0);
    if (r == RC_NO_MEMORY) rc = RC_NO_MEMORY;
  }
  free(list);
  return rc;
}

int RWPMgrGetCounts(rtwpmgr_st *mgr, int *wpts, int *routes, int *tracks) {
  if (!mgr) return RC_BAD_ARGUMENT;
  int w = 0, r = 0;
  for (int i = 0; i < mgr->nwpts; i++)
    if (mgr->wpts[i]) w++;
  // Starts at 5, so navigation and quick routes are not counted, while the track count includes
  // "Current". A newly set up manager gives 0, 0 and 1.
  for (int i = 5; i < mgr->nroutes; i++)
    if (mgr->routes[i]) r++;
  if (wpts) *wpts = w;
  if (routes) *routes = r;
  if (tracks) *tracks = mgr->ntracks;
  return 0;
}
