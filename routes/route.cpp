// Routes and route points: legs by rhumb line or great circle with date-line points, editing, copy, reversal.
#include "routes/route.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "base/magvar.h"
#include "base/misc.h"
#include "base/navmath.h"
#include "base/rc.h"
#include "routes/rtwpmgr.h"
#include "routes/waypoint.h"
#include "base/conf.h"

// Keeps a route as two views of the same nodes: a linked list of all points and an array of the
// numbered ones. Edits insert, move or delete a numbered point, drop the intermediate nodes of the
// legs it touches, and have auxBuildLeg work those legs out again as rhumb lines or great circles.
// Waypoints refer back to a route by route number and point number, so renumbering has to reach
// them too. Edits then sum the leg lengths and set stamp to 0.
static double auxMod360(double v) { return v - 360.0 * floor(v / 360.0); }

static int auxUseGC(const route_st *r) { return r->conf && (r->conf->option_flags & CONF_OF_GREAT_CIRCLE); }
static double auxStep(const route_st *r) { return r->conf && r->conf->gc_step > 0 ? r->conf->gc_step : 5.0; }
static double auxLatLimit(const route_st *r) {
  return r->conf && r->conf->lat_limit > 0 && r->conf->lat_limit <= 90 ? r->conf->lat_limit : 75.0;
}

// Null for a point without a waypoint or a route without a manager, so callers can run it over
// every numbered point and skip the nulls.
static wpoint_st *auxWpt(const route_st *r, const rtpoint_st *p) {
  if (!r->mgr || (p->kind & RTP_KIND_MASK) != RTP_WPT) return nullptr;
  return RWPMgrWaypointGet(r->mgr, p->wpt_slot);
}

static rtpoint_st *auxNewPoint(double lon, double lat, uint32_t kind, int32_t number) {
  rtpoint_st *p = (rtpoint_st *)calloc(1, sizeof(rtpoint_st));
  if (!p) return nullptr;
  p->lon = lon;
  p->lat = lat;
  p->kind = kind;
  p->number = number;
  p->wpt_slot = -1;
  return p;
}

// Notes where the variation was taken, so that GRouteMovePointLL can tell when the point has gone
// far enough for a new one. If geomag_calc fails, the former value stays.
static void auxSetVar(rtpoint_st *p) {
  p->var_lon = p->lon;
  p->var_lat = p->lat;
  double v = 0;
  if (geomag_calc(&v, p->lat, p->lon) == 0) p->var = v;
}

// ---- records ----

static int auxSetText(char **text, int32_t *len, int32_t *cap, const char *src) {
  if (!src) {
    free(*text);
    *text = nullptr;
    *len = *cap = 0;
    return 0;
  }
  size_t n = strlen(src);
  if (n >= 0x7fffffff) return RC_NO_MEMORY;
  if (*cap < (int32_t)n + 1) {
    // Capacity doubles from 4 until text and terminator fit: "Nav" needs 4 bytes and gets 4, five
    // letters need 6 and get 8. 64-bit arithmetic keeps the doubling from overflowing.
    int64_t c = *cap ? 2 * (int64_t)*cap : 4;
    while (c < (int64_t)n + 1) c *= 2;
    char *t = (char *)realloc(*text, (size_t)c);
    if (!t) return RC_NO_MEMORY;
    *text = t;
    *cap = (int32_t)(c > 0x7fffffff ? 0x7fffffff : c);
  }
  memcpy(*text, src, n + 1);
  *len = (int32_t)n;
  return 0;
}

int GRouteSetText(route_st *route, int which, const char *text) {
  if (!route) return RC_BAD_ARGUMENT;
  switch (which) {
    case 1: return auxSetText(&route->name, &route->name_len, &route->name_cap, text);
    case 2: return auxSetText(&route->desc, &route->desc_len, &route->desc_cap, text);
    case 3: return auxSetText(&route->comment, &route->comment_len, &route->comment_cap, text);
  }
  return RC_BAD_ARGUMENT;
}

route_st *GRouteAlloc(rtwpmgr_st *mgr, uint32_t flags, const char *name, const char *desc) {
  if (!mgr) return nullptr;
  route_st *r = (route_st *)calloc(1, sizeof(route_st));
  if (!r) return nullptr;
  r->flags = flags;
  r->mgr = mgr;
  r->conf = mgr->conf;
  r->nav_target = -1;
  if (GRouteSetText(r, 1, name) != 0 || GRouteSetText(r, 2, desc) != 0) {
    GRouteFree(r);
    return nullptr;
  }
  return r;
}

void GRtpointFree(rtpoint_st *p) {
  if (!p) return;
  free(p->comment);
  free(p);
}

// The links are cleared and the comment duplicated, so the copy shares neither with src. If the
// duplication fails, dst->comment is null and a plain free of dst is enough.
int GRTPointCopy(rtpoint_st *dst, const rtpoint_st *src) {
  if (!dst || !src) return RC_BAD_ARGUMENT;
  *dst = *src;
  dst->next = dst->prev = nullptr;
  dst->comment = nullptr;
  if (src->comment && !(dst->comment = misc_strdup(src->comment))) return RC_NO_MEMORY;
  return 0;
}

int GRouteFreePoints(route_st *route) {
  if (!route) return RC_BAD_ARGUMENT;
  for (int i = 0; i < route->count; i++) {
    // References are keyed by route number and index, so they go while the points still exist; the
    // resets follow, so that they see the waypoint without this use.
    wpoint_st *w = auxWpt(route, route->points[i]);
    if (!w) continue;
    GWptDeleteRP(w, route->number, i);
    GWptResetDraw(route->mgr, w);
    GWptResetFlags(route->mgr, w);
  }
  // Walks the list and not the array, because intermediate points are only in the list.
  rtpoint_st *p = route->head;
  while (p) {
    rtpoint_st *n = p->next;
    GRtpointFree(p);
    p = n;
  }
  route->head = route->tail = nullptr;
  free(route->points);
  route->points = nullptr;
  route->points_cap = 0;
  route->count = 0;
  route->nav_target = -1;
  route->distance = 0;
  return 0;
}

int GRouteFree(route_st *route) {
  if (!route) return RC_BAD_ARGUMENT;
  GRouteFreePoints(route);
  free(route->name);
  free(route->desc);
  free(route->comment);
  free(route->line_pic);
  free(route);
  return 0;
}

// Counts list nodes, including great-circle and date-line points, so n is an index like nav_target
// and not a point number. Past the end the result is null.
rtpoint_st *GRouteGetPointByNum(const route_st *route, int n) {
  if (!route || n < 0) return nullptr;
  rtpoint_st *p = route->head;
  while (p && n-- > 0) p = p->next;
  return p;
}

int GRouteGetNumPoints(const route_st *route) {
  if (!route) return 0;
  int n = 0;
  for (rtpoint_st *p = route->head; p; p = p->next) n++;
  return n;
}

int auxGRouteIsQuick(const route_st *route) { return route && route->number >= 1 && route->number <= 4; }

// ---- node list ----

// Links the chain first..last after node a (at the head for a null a).
static void auxLinkAfter(route_st *r, rtpoint_st *a, rtpoint_st *first, rtpoint_st *last) {
  if (!first) return;
  rtpoint_st *b = a ? a->next : r->head;
  first->prev = a;
  last->next = b;
  if (a)
    a->next = first;
  else
    r->head = first;
  if (b)
    b->prev = last;
  else
    r->tail = last;
}

// Touches only the node list; whoever adds a numbered point this way must also enter it in points
// and count.
void GRouteAppendPoint(route_st *route, rtpoint_st *p) { auxLinkAfter(route, route->tail, p, p); }

// Frees the nodes strictly between a and b (consecutive numbered points).
static void auxFreeBetween(route_st *r, rtpoint_st *a, rtpoint_st *b) {
  (void)r;
  rtpoint_st *p = a->next;
  while (p && p != b) {
    rtpoint_st *n = p->next;
    GRtpointFree(p);
    p = n;
  }
  a->next = b;
  if (b) b->prev = a;
}

static void auxChainAppend(rtpoint_st **first, rtpoint_st **last, rtpoint_st *p) {
  p->next = nullptr;
  p->prev = *last;
  if (*last)
    (*last)->next = p;
  else
    *first = p;
  *last = p;
}

static void auxChainFree(rtpoint_st *p) {
  while (p) {
    rtpoint_st *n = p->next;
    GRtpointFree(p);
    p = n;
  }
}

// ---- leg rules ----

int GRouteGetIntermediatePointsDL(route_st *route, const rtpoint_st *a, const rtpoint_st *b, int set_values,
                                  rtpoint_st **first, rtpoint_st **last) {
  double c = 0, d = 0, xlon = 0, xlat = 0;
  LL2Rline(&c, &d, &xlon, &xlat, a->lon, a->lat, b->lon, b->lat);
  // The pieces of a great-circle leg pass 0, so the course and distance of the whole leg stay on
  // its start point.
  if (set_values) {
    rtpoint_st *w = (rtpoint_st *)a;
    w->course = c;
    w->dist = d;
    w->course_mag = auxMod360(c + a->var);
  }
  // An xlon of 180 marks a leg over the date line. The crossing becomes two nodes at one latitude,
  // one for each side: from 170 to -170 they lie at 180 and -180.
  if (xlon != 180) return 0;
  rtpoint_st *p1 = auxNewPoint(a->lon < 0 ? -180 : 180, xlat, RTP_DL, -1);
  rtpoint_st *p2 = auxNewPoint(b->lon < 0 ? -180 : 180, xlat, RTP_DL, -1);
  if (!p1 || !p2) {
    free(p1);
    free(p2);
    return RC_NO_MEMORY;
  }
  GRoutePointTransform(p1, &route->trans);
  GRoutePointTransform(p2, &route->trans);
  auxChainAppend(first, last, p1);
  auxChainAppend(first, last, p2);
  return 0;
}

int GRouteGetIntermediatePointsGC(route_st *route, rtpoint_st *a, const rtpoint_st *b, rtpoint_st **first,
                                  rtpoint_st **last) {
  double c = 0, dist = 0, node = 0, vertex = -1;
  LL2GCvals(&c, &dist, &node, &vertex, a->lon, a->lat, b->lon, b->lat);
  a->course = c;
  a->dist = dist;
  a->course_mag = auxMod360(c + a->var);
  double s = auxStep(route), L = auxLatLimit(route);
  // The shorter way round gives direction and span: from 170 to -170, d is -340, so the leg runs
  // east over 20 degrees. Equal longitudes give span 0 and no great-circle points.
  double d = b->lon - a->lon, span, dir;
  if (d > 0 && d < 180) {
    dir = 1, span = d;
  } else if (d >= 180) {
    dir = -1, span = 360 - d;
  } else if (d >= -180) {
    dir = -1, span = -d;
  } else {
    dir = 1, span = 360 + d;
  }
  // A span that is a whole multiple of the step up to rounding gets its last point on b.
  int n = (int)floor(span / s + 1e-9);
  const rtpoint_st *prev = a;
  for (int i = 1; i <= n; i++) {
    double lon = a->lon + dir * s * i;
    if (i == n && fabs(span - s * n) < 1e-9) lon = b->lon;
    while (lon > 180) lon -= 360;
    while (lon < -180) lon += 360;
    double lat;
    // With vertex at -1 no latitude is worked out from the longitude; the pole on a's side is used
    // and then cut to the limit, 90 becoming 75 by default.
    if (vertex == -1) {
      lat = a->lat > 0 ? 90 : -90;
    } else {
      lat = 0;
      LL2GCLat(&lat, node, vertex, lon);
    }
    if (lat > L) lat = L;
    if (lat < -L) lat = -L;
    rtpoint_st *p = auxNewPoint(lon, lat, RTP_GC, -1);
    if (!p) return RC_NO_MEMORY;
    GRoutePointTransform(p, &route->trans);
    // Each piece between neighbouring points is checked on its own, so the date-line pair lands
    // between the right two great-circle points.
    int rc = GRouteGetIntermediatePointsDL(route, prev, p, 0, first, last);
    if (rc != 0) {
      GRtpointFree(p);
      return rc;
    }
    auxChainAppend(first, last, p);
    prev = p;
  }
  return GRouteGetIntermediatePointsDL(route, prev, b, 0, first, last);
}

// Builds the leg a -> b (consecutive numbered points, nothing between them) by the settings' rule.
static int auxBuildLeg(route_st *r, rtpoint_st *a, rtpoint_st *b) {
  // The chain is built apart from the route and linked only when complete, so a failure leaves a
  // and b directly joined. RTP_GCLEG on a records the rule used, for later recalculation and
  // reversal.
  rtpoint_st *first = nullptr, *last = nullptr;
  int rc;
  if (auxUseGC(r)) {
    a->kind |= RTP_GCLEG;
    rc = GRouteGetIntermediatePointsGC(r, a, b, &first, &last);
  } else {
    a->kind &= ~RTP_GCLEG;
    rc = GRouteGetIntermediatePointsDL(r, a, b, 1, &first, &last);
  }
  if (rc != 0) {
    auxChainFree(first);
    return rc;
  }
  auxLinkAfter(r, a, first, last);
  return 0;
}

int auxGRouteUpdateDistance(route_st *route) {
  if (!route) return RC_BAD_ARGUMENT;
  double d = 0;
  // The last point's dist is left out: no leg starts there, and it may still hold the value of a
  // deleted one.
  for (int i = 0; i + 1 < route->count; i++) d += route->points[i]->dist;
  route->distance = d;
  return 0;
}

// Gives the waypoints of numbered points lo..hi their new numbers (old = new - shift), in an
// order that never makes two equal pairs.
static void auxRenumber(route_st *r, int lo, int hi, int shift) {
  // The points must already sit at their new places. Example: a waypoint used at 2 and 3 that
  // moves to 3 and 4 is changed from the top, 3 to 4 first; from the bottom it would briefly hold
  // 3 twice.
  if (!r->mgr) return;
  if (shift > 0) {
    for (int i = hi; i >= lo; i--) {
      wpoint_st *w = auxWpt(r, r->points[i]);
      if (w) GWptReplaceRP(w, r->number, i - shift, i);
    }
  } else {
    for (int i = lo; i <= hi; i++) {
      wpoint_st *w = auxWpt(r, r->points[i]);
      if (w) GWptReplaceRP(w, r->number, i - shift, i);
    }
  }
}

// ---- points ----

int GRouteInsertPointLL(route_st *route, int after, double lon, double lat) {
  if (!route || after < -1 || after > route->count - 1) return RC_BAD_ARGUMENT;
  rtpoint_st *a = after >= 0 ? route->points[after] : nullptr;
  rtpoint_st *b = after + 1 < route->count ? route->points[after + 1] : nullptr;
  // Memory for the array and the new point is obtained before points or numbers change, so running
  // out leaves the route as it was.
  if (route->count >= route->points_cap) {
    int cap = route->points_cap ? route->points_cap * 2 : 8;
    rtpoint_st **pa = (rtpoint_st **)realloc(route->points, (size_t)cap * sizeof(*pa));
    if (!pa) return RC_NO_MEMORY;
    route->points = pa;
    route->points_cap = cap;
  }
  rtpoint_st *p = auxNewPoint(lon, lat, RTP_FREE, after + 1);
  if (!p) return RC_NO_MEMORY;
  if (a && b) auxFreeBetween(route, a, b);
  int k = after + 1;
  memmove(route->points + k + 1, route->points + k, (size_t)(route->count - k) * sizeof(*route->points));
  route->points[k] = p;
  route->count++;
  for (int i = k + 1; i < route->count; i++) route->points[i]->number = i;
  auxRenumber(route, k + 1, route->count - 1, 1);
  GRoutePointTransform(p, &route->trans);
  // Must come before the legs are built, because the magnetic course of p is its true course plus
  // var.
  auxSetVar(p);
  auxLinkAfter(route, a ? (b ? a : route->tail) : nullptr, p, p);
  int rc = 0;
  if (a) rc = auxBuildLeg(route, a, p);
  if (rc == 0 && b) rc = auxBuildLeg(route, p, b);
  auxGRouteUpdateDistance(route);
  route->stamp = 0;
  // Success returns the new number, which can be above 0, so callers test for rc < 0. After a leg
  // error the point itself stays in the route.
  return rc != 0 ? rc : k;
}

int GRouteAppendPointLL(route_st *route, double lon, double lat) {
  if (!route) return RC_BAD_ARGUMENT;
  return GRouteInsertPointLL(route, route->count - 1, lon, lat);
}

int GRoutePrependPointLL(route_st *route, double lon, double lat) { return GRouteInsertPointLL(route, -1, lon, lat); }

// Both legs at the point are rebuilt. A linked waypoint is not moved here, just the route point.
int GRouteMovePointLL(route_st *route, int n, double lon, double lat) {
  if (!route) return RC_BAD_ARGUMENT;
  if (n < 0 || n >= route->count) return RC_NOT_FOUND;
  rtpoint_st *p = route->points[n];
  rtpoint_st *prev = n > 0 ? route->points[n - 1] : nullptr;
  rtpoint_st *next = n + 1 < route->count ? route->points[n + 1] : nullptr;
  if (prev) auxFreeBetween(route, prev, p);
  if (next) auxFreeBetween(route, p, next);
  p->lon = lon;
  p->lat = lat;
  GRoutePointTransform(p, &route->trans);
  // Measured from where the variation was taken, not from the last position, so small moves add
  // up: taken at 10.0, it is kept at 10.9 and renewed at 11.0.
  if (fabs(lon - p->var_lon) >= 1 || fabs(lat - p->var_lat) >= 1) auxSetVar(p);
  int rc = 0;
  if (prev) rc = auxBuildLeg(route, prev, p);
  if (rc == 0 && next) rc = auxBuildLeg(route, p, next);
  auxGRouteUpdateDistance(route);
  route->stamp = 0;
  return rc;
}

int intGRouteDeletePoint(route_st *route, int n) {
  if (!route) return RC_BAD_ARGUMENT;
  if (n < 0 || n >= route->count) return RC_NOT_FOUND;
  rtpoint_st *p = route->points[n];
  wpoint_st *w = auxWpt(route, p);
  if (w) GWptDeleteRP(w, route->number, n);
  rtpoint_st *prev = n > 0 ? route->points[n - 1] : nullptr;
  rtpoint_st *next = n + 1 < route->count ? route->points[n + 1] : nullptr;
  // Unlink from the node after prev (or p) to the node before next (or p).
  rtpoint_st *from = prev ? prev->next : p;
  // With neighbours on both sides the cut takes p and the intermediate points of both its legs; at
  // an end of the route it starts or stops at p itself.
  rtpoint_st *to = next ? next->prev : p;
  rtpoint_st *before = from->prev, *after = to->next;
  if (before)
    before->next = after;
  else
    route->head = after;
  if (after)
    after->prev = before;
  else
    route->tail = before;
  // Ends the cut-out piece, so that auxChainFree stops before next.
  to->next = nullptr;
  auxChainFree(from);
  memmove(route->points + n, route->points + n + 1, (size_t)(route->count - n - 1) * sizeof(*route->points));
  route->count--;
  for (int i = n; i < route->count; i++) route->points[i]->number = i;
  auxRenumber(route, n, route->count - 1, -1);
  if (w) {
    GWptResetDraw(route->mgr, w);
    GWptResetFlags(route->mgr, w);
  }
  int rc = 0;
  if (prev && next) rc = auxBuildLeg(route, prev, next);
  auxGRouteUpdateDistance(route);
  route->stamp = 0;
  return rc;
}

int GRouteDeletePoint(route_st *route, int n) {
  if (!route) return RC_BAD_ARGUMENT;
  return intGRouteDeletePoint(route, n);
}

static int auxIntCmp(const void *a, const void *b) {
  int x = *(const int *)a, y = *(const int *)b;
  return x < y ? -1 : x > y;
}

int GRouteDeletePoints(route_st *route, const int *numbers, int count) {
  if (!route || !numbers || count < 1) return RC_BAD_ARGUMENT;
  int *s = (int *)malloc((size_t)count * sizeof(int));
  if (!s) return RC_NO_MEMORY;
  memcpy(s, numbers, (size_t)count * sizeof(int));
  qsort(s, (size_t)count, sizeof(int), auxIntCmp);
  int rc = 0;
  // In ascending order, i points are already gone at step i: for 5 and 2 it deletes 2, then 4,
  // which was 5. The numbers must therefore differ from each other. An error stops the loop and
  // keeps the deletions made.
  for (int i = 0; i < count && rc == 0; i++) rc = intGRouteDeletePoint(route, s[i] - i);
  free(s);
  return rc;
}

// Sets the route point's side of the link; the caller adds the waypoint's side with GWptAddRP. Leg
// and editing bits in kind stay.
int GRoutePoint2WP(route_st *route, int n, int32_t slot) {
  if (!route) return RC_BAD_ARGUMENT;
  if (n < 0 || n >= route->count) return RC_NOT_FOUND;
  rtpoint_st *p = route->points[n];
  uint32_t k = p->kind & RTP_KIND_MASK;
  if (k != RTP_WPT && k != RTP_FREE) return RC_NOT_FOUND;
  p->kind = (p->kind & ~RTP_KIND_MASK) | RTP_WPT;
  p->wpt_slot = slot;
  return 0;
}

void GRouteSavePoint(route_st *route, const rtpoint_st *p) {
  if (!route || !p) return;
  route->saved_lon = p->lon;
  route->saved_lat = p->lat;
}

// A route holds one saved position, so this must follow the GRouteSavePoint of the same point.
// Moving by number also rebuilds the legs.
void GRouteRestorePoint(route_st *route, rtpoint_st *p) {
  if (!route || !p) return;
  GRouteMovePointLL(route, p->number, route->saved_lon, route->saved_lat);
}

int GRouteUpdateWPDraw(route_st *route) {
  if (!route || !route->mgr) return RC_BAD_ARGUMENT;
  for (int i = 0; i < route->count; i++) {
    wpoint_st *w = auxWpt(route, route->points[i]);
    if (w) GWptResetDraw(route->mgr, w);
  }
  return 0;
}

// ---- whole route ----

static void auxLegValues(rtpoint_st *p, const rtpoint_st *next, int gc) {
  double c = 0, d = 0;
  if (gc)
    LL2GCvals(&c, &d, nullptr, nullptr, p->lon, p->lat, next->lon, next->lat);
  else
    LL2Rline(&c, &d, nullptr, nullptr, p->lon, p->lat, next->lon, next->lat);
  p->course = c;
  p->dist = d;
  p->course_mag = auxMod360(c + p->var);
}

int GRouteReverse(route_st *route) {
  if (!route) return RC_BAD_ARGUMENT;
  int n = route->count;
  // Drop every reference first, then give the new ones: no pair is ever doubled.
  for (int i = 0; i < n; i++) {
    wpoint_st *w = auxWpt(route, route->points[i]);
    if (w) GWptDeleteRP(w, route->number, i);
  }
  rtpoint_st *p = route->head;
  while (p) {
    rtpoint_st *nx = p->next;
    p->next = p->prev;
    p->prev = nx;
    p = nx;
  }
  rtpoint_st *h = route->head;
  route->head = route->tail;
  route->tail = h;
  for (int i = 0; i < n / 2; i++) {
    rtpoint_st *t = route->points[i];
    route->points[i] = route->points[n - 1 - i];
    route->points[n - 1 - i] = t;
  }
  for (int i = 0; i < n; i++) {
    route->points[i]->number = i;
    wpoint_st *w = auxWpt(route, route->points[i]);
    if (w) GWptAddRP(w, route->number, i);
  }
  for (int i = 0; i + 1 < n; i++) {
    // A flag sits on the start of its leg, and reversal swaps the ends. For A, B, C turned into C,
    // B, A, C takes B's flag and B then takes A's; going upwards reads each flag before it is
    // overwritten.
    int gc = (route->points[i + 1]->kind & RTP_GCLEG) != 0;
    if (gc)
      route->points[i]->kind |= RTP_GCLEG;
    else
      route->points[i]->kind &= ~RTP_GCLEG;
    auxLegValues(route->points[i], route->points[i + 1], gc);
  }
  if (n > 0) {
    rtpoint_st *l = route->points[n - 1];
    l->course = l->course_mag = l->dist = 0;
    l->kind &= ~RTP_GCLEG;
  }
  auxGRouteUpdateDistance(route);
  // The current point follows its node: with 5 points, 1 becomes 3.
  if (route->mgr && route->mgr->cur_route == route && route->mgr->cur_point >= 0 && route->mgr->cur_point < n)
    route->mgr->cur_point = n - 1 - route->mgr->cur_point;
  route->stamp = 0;
  return 0;
}

// Intermediate points are refused. With a null next the variation is renewed but the leg values
// stay.
int GRouteRecalcPoint(rtpoint_st *p, const rtpoint_st *next) {
  if (!p) return RC_BAD_ARGUMENT;
  uint32_t k = p->kind & RTP_KIND_MASK;
  if (k != RTP_WPT && k != RTP_FREE) return RC_BAD_ARGUMENT;
  auxSetVar(p);
  if (next) auxLegValues(p, next, (p->kind & RTP_GCLEG) != 0);
  return 0;
}

// Rebuilds numbers, array and count from the node list alone, then the leg values; nodes are
// neither added nor removed, and waypoint references are not touched.
int GRouteRecalcPoints(route_st *route) {
  if (!route) return RC_BAD_ARGUMENT;
  int n = 0;
  for (rtpoint_st *p = route->head; p; p = p->next) {
    uint32_t k = p->kind & RTP_KIND_MASK;
    if (k == RTP_WPT || k == RTP_FREE) n++;
  }
  if (n > route->points_cap) {
    rtpoint_st **a = (rtpoint_st **)realloc(route->points, (size_t)n * sizeof(*a));
    if (!a) return RC_NO_MEMORY;
    route->points = a;
    route->points_cap = n;
  }
  int i = 0;
  for (rtpoint_st *p = route->head; p; p = p->next) {
    uint32_t k = p->kind & RTP_KIND_MASK;
    if (k == RTP_WPT || k == RTP_FREE) {
      p->number = i;
      route->points[i++] = p;
    } else {
      p->number = -1;
    }
  }
  route->count = n;
  for (i = 0; i < n; i++) GRouteRecalcPoint(route->points[i], i + 1 < n ? route->points[i + 1] : nullptr);
  auxGRouteUpdateDistance(route);
  return 0;
}

int GRoutePointTransform(rtpoint_st *p, const trans_st *t) {
  if (!p || !t) return RC_BAD_ARGUMENT;
  GRWPProject(t, p->lon, p->lat, &p->x, &p->y);
  return 0;
}

int GRouteTransform(route_st *route, const trans_st *t) {
  if (!route || !t) return RC_BAD_ARGUMENT;
  // Kept in the route so that points inserted later are projected in the same way.
  route->trans = *t;
  for (rtpoint_st *p = route->head; p; p = p->next) GRoutePointTransform(p, t);
  return 0;
}

int auxGRouteUpdateEnvelope(route_st *route) {
  if (!route) return RC_BAD_ARGUMENT;
  memset(&route->env, 0, sizeof route->env);
  memset(&route->env2, 0, sizeof route->env2);
  gt_envelope_st *e = &route->env;
  for (rtpoint_st *p = route->head; p; p = p->next) {
    // A date-line pair closes one box and opens the other: its first node is merged here, its
    // second below into the new box. A second crossing returns to the first box.
    if ((p->kind & RTP_KIND_MASK) == RTP_DL && p->next && (p->next->kind & RTP_KIND_MASK) == RTP_DL) {
      EnvelopeMergePoint(e, p->x, p->y);
      e = e == &route->env ? &route->env2 : &route->env;
      p = p->next;
    }
    EnvelopeMergePoint(e, p->x, p->y);
  }
  return 0;
}

// ---- copy ----

route_st *GRouteCopy(rtwpmgr_st *mgr, const route_st *src, int32_t number, const char *name, int32_t from) {
  if (!mgr || !src) return nullptr;
  route_st *r = GRouteAlloc(mgr, src->flags, name, src->desc);
  if (!r) return nullptr;
  r->mgr = src->mgr ? src->mgr : mgr;
  r->conf = src->conf;
  // Set before references are added, because GRouteFree removes them by this number when the copy
  // fails.
  r->number = number;
  r->trans = src->trans;
  const rtpoint_st *s = src->head;
  // A negative from copies the whole route; otherwise the copy starts at that numbered point. If
  // no point has the number, the result has no points.
  if (from >= 0) {
    while (s && !(s->number == from && ((s->kind & RTP_KIND_MASK) == RTP_WPT || (s->kind & RTP_KIND_MASK) == RTP_FREE)))
      s = s->next;
  }
  int n = 0;
  for (const rtpoint_st *q = s; q; q = q->next)
    if (q->number >= 0) n++;
  if (n > 0) {
    r->points = (rtpoint_st **)malloc((size_t)n * sizeof(rtpoint_st *));
    if (!r->points) {
      GRouteFree(r);
      return nullptr;
    }
    r->points_cap = n;
  }
  for (; s; s = s->next) {
    rtpoint_st *p = (rtpoint_st *)malloc(sizeof(rtpoint_st));
    if (!p || GRTPointCopy(p, s) != 0) {
      free(p);
      GRouteFree(r);
      return nullptr;
    }
    auxChainAppend(&r->head, &r->tail, p);
    uint32_t k = p->kind & RTP_KIND_MASK;
    if (k == RTP_WPT || k == RTP_FREE) {
      // Numbers start again at 0: with from at 3, source point 3 becomes 0 and 4 becomes 1.
      p->number = r->count;
      r->points[r->count++] = p;
      wpoint_st *w = auxWpt(r, p);
      if (w) {
        int rc = GWptAddRP(w, number, p->number);
        if (rc == RC_NO_MEMORY) {
          GRouteFree(r);
          return nullptr;
        }
      }
    } else {
      p->number = -1;
    }
  }
  auxGRouteUpdateDistance(r);
  return r;
}
