// Waypoints and tags: tag table, tags of one waypoint (staged or at once), drawn state, references to route points.
#include "routes/waypoint.h"

#include <ctype.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "base/hash.h"
#include "base/misc.h"
#include "base/rc.h"
#include "routes/route.h"
#include "routes/rtwpmgr.h"

// ---- tags ----

// Heap copy of name without leading blanks and trailing white space; null when nothing is left.
static char *auxTrimName(const char *name) {
  while (*name == ' ' || *name == '\t') name++;
  char *s = misc_strdup(name);
  if (!s) return nullptr;
  misc_chomp(s, 1);
  if (!*s) {
    free(s);
    return nullptr;
  }
  return s;
}

// Lower-cases ASCII letters only, whatever the locale; other bytes stay. "Fuel" and "FUEL" share
// the key "fuel".
static char *auxKey(const char *name) {
  char *k = misc_strdup(name);
  if (k)
    for (char *p = k; *p; p++)
      if (*p >= 'A' && *p <= 'Z') *p = (char)(*p - 'A' + 'a');
  return k;
}

// The mask picks a valid bucket evenly only while WTAG_BUCKETS is a power of two.
static uint32_t auxBucket(const char *key) { return misc_hash_str(key) & (WTAG_BUCKETS - 1); }

// Puts the tag at the head of its hash bucket and of the manager's list. It does not look for an
// existing tag of that name, so call GWTagFind first; two tags with one key would hide one
// another.
wtag_st *GWTagAlloc(rtwpmgr_st *mgr, const char *name) {
  if (!mgr || !name) return nullptr;
  char *n = auxTrimName(name);
  if (!n) return nullptr;
  char *k = auxKey(n);
  wtag_st *t = (wtag_st *)calloc(1, sizeof(wtag_st));
  if (!k || !t) {
    free(n);
    free(k);
    free(t);
    return nullptr;
  }
  t->name = n;
  t->key = k;
  uint32_t b = auxBucket(k);
  t->hnext = mgr->buckets[b];
  if (t->hnext) t->hnext->hprev = t;
  mgr->buckets[b] = t;
  t->lnext = mgr->tags;
  if (t->lnext) t->lnext->lprev = t;
  mgr->tags = t;
  return t;
}

// Trims and lower-cases the name just as GWTagAlloc does, so " Fuel " finds "fuel". Null also
// stands for a blank name or no memory.
wtag_st *GWTagFind(rtwpmgr_st *mgr, const char *name) {
  if (!mgr || !name) return nullptr;
  char *n = auxTrimName(name);
  if (!n) return nullptr;
  char *k = auxKey(n);
  free(n);
  if (!k) return nullptr;
  wtag_st *t = mgr->buckets[auxBucket(k)];
  while (t && strcmp(t->key, k) != 0) t = t->hnext;
  free(k);
  return t;
}

int GWTagSetDraw(rtwpmgr_st *mgr, wtag_st *tag, int on) {
  if (!mgr || !tag) return RC_BAD_ARGUMENT;
  if (tag->flags & WTAG_F_FIXED) return RC_NOT_FOUND;
  if (on)
    tag->flags |= WTAG_F_SHOWN;
  else
    tag->flags &= ~WTAG_F_SHOWN;
  // Each member is worked out afresh, since another shown tag or a route can still keep it drawn.
  for (wtag_link_st *l = tag->members; l; l = l->next) GWptResetDraw(mgr, l->wpt);
  return 0;
}

int GWTagFree(rtwpmgr_st *mgr, wtag_st *tag, int force) {
  if (!mgr || !tag) return RC_BAD_ARGUMENT;
  // Forcing frees the tag but not its links, which would then point at freed memory; auxDropLink
  // forces only after taking out the last one.
  if (!force && tag->member_count > 0) return RC_EXISTS;
  // Without a predecessor the tag should be the bucket's head. The comparison keeps a tag that is
  // not linked in from overwriting the real head. The key is needed for this, so it is freed last.
  if (tag->hprev)
    tag->hprev->hnext = tag->hnext;
  else if (mgr->buckets[auxBucket(tag->key)] == tag)
    mgr->buckets[auxBucket(tag->key)] = tag->hnext;
  if (tag->hnext) tag->hnext->hprev = tag->hprev;
  if (tag->lprev)
    tag->lprev->lnext = tag->lnext;
  else if (mgr->tags == tag)
    mgr->tags = tag->lnext;
  if (tag->lnext) tag->lnext->lprev = tag->lprev;
  free(tag->name);
  free(tag->key);
  free(tag);
  return 0;
}

// ---- tags of one waypoint ----

static int auxFindLink(const wpoint_st *wpt, const wtag_st *tag) {
  // Comparing pointers is enough because a tag is looked up by key before it is made. Links marked
  // for removal are found too.
  for (int i = 0; i < wpt->nlinks; i++)
    if (wpt->links[i]->tag == tag) return i;
  return -1;
}

// Takes the link out of its tag's member list and frees it; frees a user tag left empty.
static void auxDropLink(rtwpmgr_st *mgr, wtag_link_st *l) {
  wtag_st *t = l->tag;
  if (l->prev)
    l->prev->next = l->next;
  else
    t->members = l->next;
  if (l->next) l->next->prev = l->prev;
  t->member_count--;
  free(l);
  // The tag may be gone after this, so callers must not use it once the link is dropped. Built-in
  // tags stay even when empty.
  if (t->member_count <= 0 && !(t->flags & WTAG_F_BUILTIN)) GWTagFree(mgr, t, 1);
}

// Removes link i keeping the order of the rest (ordered) or moving the last one in.
static void auxRemoveLinkAt(rtwpmgr_st *mgr, wpoint_st *wpt, int i, int ordered) {
  wtag_link_st *l = wpt->links[i];
  if (ordered)
    memmove(wpt->links + i, wpt->links + i + 1, (size_t)(wpt->nlinks - i - 1) * sizeof(*wpt->links));
  else
    wpt->links[i] = wpt->links[wpt->nlinks - 1];
  // The link leaves the waypoint's array before it is freed. Unordered removal of slot 1 turns {A,
  // B, C, D} into {A, D, C}.
  wpt->nlinks--;
  auxDropLink(mgr, l);
}

int GWptAddTag(rtwpmgr_st *mgr, wpoint_st *wpt, const char *name, int staged) {
  if (!mgr || !wpt || !name) return RC_BAD_ARGUMENT;
  wtag_st *t = GWTagFind(mgr, name);
  int made = 0;
  if (!t) {
    t = GWTagAlloc(mgr, name);
    if (!t) return RC_NO_MEMORY;
    // New tags start shown, so the waypoint that brings one in is drawn.
    t->flags |= WTAG_F_SHOWN;
    made = 1;
  }
  int i = auxFindLink(wpt, t);
  if (i >= 0) {
    wtag_link_st *l = wpt->links[i];
    // A link waiting for removal is revived by clearing its mark; a second link to the same tag
    // would upset member_count.
    if (!(l->flags & WLINK_F_REMOVE)) return RC_EXISTS;
    l->flags &= ~WLINK_F_REMOVE;
    GWptResetDraw(mgr, wpt);
    return 0;
  }
  wtag_link_st *l = (wtag_link_st *)calloc(1, sizeof(wtag_link_st));
  if (l && wpt->nlinks >= wpt->links_cap) {
    // Room doubles from 4: 4, 8, 16.
    int cap = wpt->links_cap ? wpt->links_cap * 2 : 4;
    wtag_link_st **a = (wtag_link_st **)realloc(wpt->links, (size_t)cap * sizeof(*a));
    if (!a) {
      free(l);
      l = nullptr;
    } else {
      // Stored at once, since realloc has already given up the old array.
      wpt->links = a;
      wpt->links_cap = cap;
    }
  }
  if (!l) {
    // A tag made by this call has no members yet; leaving it would keep an empty user tag in the
    // list.
    if (made && t->member_count == 0) GWTagFree(mgr, t, 1);
    return RC_NO_MEMORY;
  }
  l->wpt = wpt;
  l->tag = t;
  // Only bit 0 of staged counts. A staged link works at once but carries a mark by which
  // GWptRollbackTags can take it out.
  l->flags = (staged & 1) ? WLINK_F_ADD : 0;
  wpt->links[wpt->nlinks++] = l;
  l->next = t->members;
  if (l->next) l->next->prev = l;
  t->members = l;
  t->member_count++;
  GWptResetDraw(mgr, wpt);
  return 0;
}

int GWptRemoveTag(rtwpmgr_st *mgr, wpoint_st *wpt, const char *name, int staged) {
  if (!mgr || !wpt || !name) return RC_BAD_ARGUMENT;
  wtag_st *t = GWTagFind(mgr, name);
  if (!t) return RC_NOT_FOUND;
  if (t->flags & WTAG_F_FIXED) return RC_PROTECTED;
  int i = auxFindLink(wpt, t);
  if (i < 0) return RC_NOT_FOUND;
  if (staged & 1) {
    // Staged removal only marks the link; GWptCommitTags drops it and GWptRollbackTags clears the
    // mark.
    wpt->links[i]->flags = (wpt->links[i]->flags & ~WLINK_F_ADD) | WLINK_F_REMOVE;
  } else {
    // This can free the tag itself when it was the last member, so t is not used below.
    auxRemoveLinkAt(mgr, wpt, i, 0);
  }
  GWptResetDraw(mgr, wpt);
  return 0;
}

// Makes staged changes final: {A, B to remove, C added} becomes {A, C}, with no marks left.
int GWptCommitTags(rtwpmgr_st *mgr, wpoint_st *wpt) {
  if (!mgr || !wpt) return RC_BAD_ARGUMENT;
  for (int i = 0; i < wpt->nlinks;) {
    wtag_link_st *l = wpt->links[i];
    if (l->flags & WLINK_F_REMOVE) {
      // The next link slides into slot i, so i is not advanced.
      auxRemoveLinkAt(mgr, wpt, i, 1);
      continue;
    }
    l->flags &= ~WLINK_F_ADD;
    i++;
  }
  GWptResetDraw(mgr, wpt);
  return 0;
}

// The mirror of GWptCommitTags: {A, B to remove, C added} goes back to {A, B}.
int GWptRollbackTags(rtwpmgr_st *mgr, wpoint_st *wpt) {
  if (!mgr || !wpt) return RC_BAD_ARGUMENT;
  for (int i = 0; i < wpt->nlinks;) {
    wtag_link_st *l = wpt->links[i];
    if (l->flags & WLINK_F_ADD) {
      auxRemoveLinkAt(mgr, wpt, i, 1);
      continue;
    }
    l->flags &= ~WLINK_F_REMOVE;
    i++;
  }
  GWptResetDraw(mgr, wpt);
  return 0;
}

// Ignores marks and the fixed flag, and does not refresh the drawn state; call GWptResetDraw if
// the waypoint lives on. Working from the end leaves nothing to shift.
int GWptRemoveAllTags(rtwpmgr_st *mgr, wpoint_st *wpt) {
  if (!mgr || !wpt) return RC_BAD_ARGUMENT;
  while (wpt->nlinks > 0) auxRemoveLinkAt(mgr, wpt, wpt->nlinks - 1, 1);
  return 0;
}

// ---- drawn state and lock ----

int GWptResetDraw(rtwpmgr_st *mgr, wpoint_st *wpt) {
  if (!mgr || !wpt) return RC_BAD_ARGUMENT;
  // Cleared first and set again on the first reason found: a shown tag, or a route that is shown
  // or current. Link marks are not looked at, so a tag staged for removal counts until the commit.
  wpt->flags &= ~WPT_F_DRAW;
  for (int i = 0; i < wpt->nlinks; i++)
    if (wpt->links[i]->tag->flags & WTAG_F_SHOWN) {
      wpt->flags |= WPT_F_DRAW;
      return 0;
    }
  for (int i = 0; i < wpt->nrefs; i++) {
    int r = wpt->refs[i].route;
    // References hold indexes, which may name an empty slot or lie outside the table.
    if (r < 0 || r >= mgr->nroutes || !mgr->routes[r]) continue;
    route_st *rt = mgr->routes[r];
    if ((rt->flags & ROUTE_F_SHOWN) || rt == mgr->cur_route) {
      wpt->flags |= WPT_F_DRAW;
      return 0;
    }
  }
  return 0;
}

int GWptResetFlags(rtwpmgr_st *mgr, wpoint_st *wpt) {
  if (!mgr || !wpt) return RC_BAD_ARGUMENT;
  // One reference to route 0 is enough to lock the waypoint. Without any, both flags go, and the
  // manager's target is cleared if it is this waypoint, so flag and pointer agree.
  for (int i = 0; i < wpt->nrefs; i++)
    if (wpt->refs[i].route == 0) {
      wpt->flags |= WPT_F_LOCKED;
      return 0;
    }
  wpt->flags &= ~(WPT_F_LOCKED | WPT_F_TARGET);
  if (mgr->target == wpt) mgr->target = nullptr;
  return 0;
}

// ---- records ----

wpoint_st *GWptAlloc(rtwpmgr_st *mgr, const char *name, const char *desc, double lon, double lat) {
  // The manager is only noted in the record; entering the waypoint in its tables is left to the
  // caller.
  if (!mgr) return nullptr;
  wpoint_st *w = (wpoint_st *)calloc(1, sizeof(wpoint_st));
  if (!w) return nullptr;
  w->mgr = mgr;
  w->lon = lon;
  w->lat = lat;
  w->ctime = (int64_t)time(nullptr);
  // The zeroed record lets GWptFree clean up whichever texts were already copied.
  if ((name && !(w->name = misc_strdup(name))) || (desc && !(w->desc = misc_strdup(desc)))) {
    GWptFree(w);
    return nullptr;
  }
  return w;
}

int GWptSetText(wpoint_st *wpt, int which, const char *text) {
  if (!wpt) return RC_BAD_ARGUMENT;
  // 1 is the name, 2 the description, 3 the comment; other values are refused. The copy precedes
  // the free, so the current text may be passed in and survives a failure.
  char **p = which == 1 ? &wpt->name : which == 2 ? &wpt->desc : which == 3 ? &wpt->comment : nullptr;
  if (!p) return RC_BAD_ARGUMENT;
  char *c = nullptr;
  if (text && !(c = misc_strdup(text))) return RC_NO_MEMORY;
  free(*p);
  *p = c;
  return 0;
}

// Frees the link array but not the links, and leaves tags and routes untouched. Call
// GWptRemoveAllTags and GWptDeleteAllRP first, or they keep pointing at the freed waypoint or its
// slot.
int GWptFree(wpoint_st *wpt) {
  if (!wpt) return 0;
  free(wpt->refs);
  free(wpt->links);
  free(wpt->name);
  free(wpt->desc);
  free(wpt->comment);
  free(wpt);
  return 0;
}

// Mercator projection followed by the affine map a to f. Longitude 90 and latitude 30 give l =
// 1.571, s = 0.5 and psi = 0.5 * ln 3 = 0.549. At the poles psi is infinite, so the latitude must
// stay inside -90 to 90.
void GRWPProject(const trans_st *t, double lon, double lat, double *x, double *y) {
  double l = lon * M_PI / 180;
  double s = sin(lat * M_PI / 180);
  double psi = 0.5 * log((1 + s) / (1 - s));
  *x = t->a * l + t->b * psi + t->c;
  *y = t->d * l + t->e * psi + t->f;
}

int GWptTransform(wpoint_st *wpt, const trans_st *t) {
  if (!wpt || !t) return RC_BAD_ARGUMENT;
  GRWPProject(t, wpt->lon, wpt->lat, &wpt->x, &wpt->y);
  return 0;
}

// ---- saved position and moving ----

int GWptSavePos(wpoint_st *wpt) {
  // There is one saved position; a second call replaces the first.
  if (!wpt) return RC_BAD_ARGUMENT;
  wpt->saved_lon = wpt->lon;
  wpt->saved_lat = wpt->lat;
  wpt->flags |= WPT_F_SAVED;
  return 0;
}

// Moves every route point the references name to the waypoint's position.
static void auxMoveRefs(rtwpmgr_st *mgr, wpoint_st *wpt) {
  for (int i = 0; i < wpt->nrefs; i++) {
    int r = wpt->refs[i].route;
    if (r < 0 || r >= mgr->nroutes || !mgr->routes[r]) continue;
    GRouteMovePointLL(mgr->routes[r], wpt->refs[i].point, wpt->lon, wpt->lat);
  }
}

// Puts the saved position back once: the flag is cleared, so a second call returns RC_NOT_FOUND.
int GWptRestore(rtwpmgr_st *mgr, wpoint_st *wpt) {
  if (!mgr || !wpt) return RC_BAD_ARGUMENT;
  if (!(wpt->flags & WPT_F_SAVED)) return RC_NOT_FOUND;
  wpt->lon = wpt->saved_lon;
  wpt->lat = wpt->saved_lat;
  wpt->stamp = 0;
  auxMoveRefs(mgr, wpt);
  wpt->flags &= ~WPT_F_SAVED;
  return 0;
}

int GWptMove(rtwpmgr_st *mgr, wpoint_st *wpt, double lon, double lat) {
  if (!mgr || !wpt) return RC_BAD_ARGUMENT;
  wpt->lon = lon;
  wpt->lat = lat;
  wpt->stamp = 0;
  // Must follow the new lon and lat, which it copies into the route points.
  auxMoveRefs(mgr, wpt);
  return 0;
}

// ---- references ----

static int auxFindRef(const wpoint_st *wpt, int32_t route, int32_t point) {
  for (int i = 0; i < wpt->nrefs; i++)
    if (wpt->refs[i].route == route && wpt->refs[i].point == point) return i;
  return -1;
}

int GWptAddRP(wpoint_st *wpt, int32_t route, int32_t point) {
  if (!wpt) return RC_BAD_ARGUMENT;
  // A pair is held once, so one GWptDeleteRP removes it completely. The same route may appear with
  // several points.
  if (auxFindRef(wpt, route, point) >= 0) return RC_EXISTS;
  if (wpt->nrefs >= wpt->refs_cap) {
    int cap = wpt->refs_cap ? wpt->refs_cap * 2 : 4;
    rtpoint_ref_st *a = (rtpoint_ref_st *)realloc(wpt->refs, (size_t)cap * sizeof(*a));
    if (!a) return RC_NO_MEMORY;
    wpt->refs = a;
    wpt->refs_cap = cap;
  }
  wpt->refs[wpt->nrefs].route = route;
  wpt->refs[wpt->nrefs].point = point;
  wpt->nrefs++;
  return 0;
}

// Changes the waypoint's side only; GRoutePoint2RTP changes the route's side.
int GWptDeleteRP(wpoint_st *wpt, int32_t route, int32_t point) {
  if (!wpt) return RC_BAD_ARGUMENT;
  int i = auxFindRef(wpt, route, point);
  if (i < 0) return RC_NOT_FOUND;
  memmove(wpt->refs + i, wpt->refs + i + 1, (size_t)(wpt->nrefs - i - 1) * sizeof(*wpt->refs));
  wpt->nrefs--;
  return 0;
}

// Follows a route point whose index changed. It does not check whether new_point is already
// listed.
int GWptReplaceRP(wpoint_st *wpt, int32_t route, int32_t point, int32_t new_point) {
  if (!wpt) return RC_BAD_ARGUMENT;
  int i = auxFindRef(wpt, route, point);
  if (i < 0) return RC_NOT_FOUND;
  wpt->refs[i].point = new_point;
  return 0;
}

// Turns a waypoint's point into a free one at the same position. The slot becomes -1 so that it
// matches no waypoint.
int GRoutePoint2RTP(route_st *route, int32_t n) {
  if (!route) return RC_BAD_ARGUMENT;
  if (n < 0 || n >= route->count) return RC_NOT_FOUND;
  rtpoint_st *p = route->points[n];
  if ((p->kind & RTP_KIND_MASK) != RTP_WPT) return RC_NOT_FOUND;
  p->kind = (p->kind & ~RTP_KIND_MASK) | RTP_FREE;
  p->wpt_slot = -1;
  return 0;
}

int GWptDeleteAllRP(wpoint_st *wpt, rtwpmgr_st *mgr) {
  if (!wpt || !mgr) return RC_BAD_ARGUMENT;
  for (int i = 0; i < wpt->nrefs; i++) {
    int r = wpt->refs[i].route;
    if (r < 0 || r >= mgr->nroutes || !mgr->routes[r]) continue;
    route_st *rt = mgr->routes[r];
    int n = wpt->refs[i].point;
    // The route may have changed since the reference was made, so the point must exist and still
    // hold this waypoint's slot. The reference list itself is left as it is.
    if (n >= 0 && n < rt->count && rt->points[n]->wpt_slot == wpt->slot) GRoutePoint2RTP(rt, n);
  }
  return 0;
}

int GWptInCurRoute(rtwpmgr_st *mgr, wpoint_st *wpt) {
  if (!mgr || !wpt) return RC_BAD_ARGUMENT;
  if (!mgr->cur_route) return 0;
  for (int i = 0; i < wpt->nrefs; i++)
    if (wpt->refs[i].route == mgr->cur_route->number) return 1;
  return 0;
}
