// Tracks: points with running distance and date-line pairs, closing the current track, deleting, projecting.
#include "routes/track.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/misc.h"
#include "base/navmath.h"
#include "base/rc.h"
#include "routes/rtwpmgr.h"
#include "routes/waypoint.h"

// The point array grows by 16 points at a time.
#define TRACK_GROWTH_FLAGS 0x1000

// Keeps each track as one growing array of points and maintains its length, times and projected
// positions as points arrive. GTrackAppendPoint stores a point, then auxGTrackDistAndDL measures
// the last leg and adds, updates or removes the pair of points at the date line;
// GTrackSetLastPoint does the same for an end that still moves. Both measure from dist_before, the
// length without the last leg. Slot 0 of the manager's list is the track being recorded, and the
// list is reshaped under the manager's lock. auxGTrackCalculateDistance and
// auxGTrackUpdateEnvelope rebuild derived values from the stored points.
static tpoint_st *auxPts(const track_st *t) { return (tpoint_st *)t->points.items; }

track_st *GTrackAlloc(rtwpmgr_st *mgr, const char *name) {
  track_st *t = (track_st *)calloc(1, sizeof(track_st));
  if (!t) return nullptr;
  t->points.flags = TRACK_GROWTH_FLAGS;
  if (GTrackSetName(t, name) != 0) {
    free(t);
    return nullptr;
  }
  if (mgr) {
    t->mgr = mgr;
    t->conf = mgr->conf;
  }
  return t;
}

int GTrackSetName(track_st *t, const char *name) {
  if (!t) return RC_BAD_ARGUMENT;
  char *n = nullptr;
  // The copy is made before the old name is freed, so the track's own name may be passed in. A
  // null name clears the text.
  if (name && !(n = misc_strdup(name))) return RC_NO_MEMORY;
  free(t->name);
  t->name = n;
  t->name_len = n ? (int32_t)strlen(n) : 0;
  t->name_cap = n ? t->name_len + 1 : 0;
  return 0;
}

// Frees the description only; the point itself is a slot in its track's array. Clearing the
// pointer makes a second call harmless.
void GTpointFree(tpoint_st *p) {
  if (!p) return;
  free(p->desc);
  p->desc = nullptr;
}

int GTPointCopy(tpoint_st *dst, const tpoint_st *src) {
  if (!dst || !src) return RC_BAD_ARGUMENT;
  *dst = *src;
  // The struct copy has just shared src's text; dropping that pointer first keeps two points from
  // owning one string. An earlier description of dst is overwritten without being freed, so
  // release it beforehand.
  dst->desc = nullptr;
  if (src->desc && !(dst->desc = misc_strdup(src->desc))) return RC_NO_MEMORY;
  return 0;
}

int GTrackFree(track_st *t) {
  if (!t) return RC_BAD_ARGUMENT;
  tpoint_st *p = auxPts(t);
  for (int i = 0; i < t->points.count; i++) free(p[i].desc);
  free(t->points.items);
  free(t->index.blocks);
  free(t->index.groups);
  free(t->name);
  free(t);
  return 0;
}

int GTrackGetNumPoints(const track_st *t) { return t ? t->points.count : 0; }

tpoint_st *GTrackGetPoint(const track_st *t, int i) {
  if (!t || i < 0 || i >= t->points.count) return nullptr;
  return auxPts(t) + i;
}

// Grows to exactly the needed size and leaves the count alone. With 10 points, capacity 16 and n
// 20, need is 30 and slots 16 to 29 are zeroed. Point pointers taken earlier may be stale
// afterwards.
int auxGTrackReserve(track_st *t, int n) {
  if (!t || n < 0) return RC_BAD_ARGUMENT;
  int64_t need = (int64_t)t->points.count + n;
  if (need <= t->points.capacity) return 0;
  // Keeps the size in bytes, and with it the 32-bit capacity, in range.
  if (need > 0x7fffffff / (int64_t)sizeof(tpoint_st)) return RC_NO_MEMORY;
  void *a = realloc(t->points.items, (size_t)need * sizeof(tpoint_st));
  if (!a) return RC_NO_MEMORY;
  memset((tpoint_st *)a + t->points.capacity, 0, (size_t)(need - t->points.capacity) * sizeof(tpoint_st));
  t->points.items = a;
  t->points.capacity = (int32_t)need;
  return 0;
}

int GTrackPointTransform(tpoint_st *p, const trans_st *t) {
  if (!p || !t) return RC_BAD_ARGUMENT;
  GRWPProject(t, p->lon, p->lat, &p->x, &p->y);
  return 0;
}

static void auxTimes(track_st *t, int64_t time) {
  // Time 0 means no time and changes neither end. Otherwise the latest call sets last_time, while
  // first_time keeps the first value it got.
  if (time == 0) return;
  t->last_time = time;
  if (t->first_time == 0) t->first_time = time;
}

// The last leg and the date-line pair before the last point.
static int auxGTrackDistAndDL(track_st *t) {
  int n = t->points.count;
  if (n < 1) return 0;
  tpoint_st *pts = auxPts(t);
  int li = n - 1;
  // A break has no leg leading to it, so the length falls back to the part before it.
  if ((pts[li].flags & TP_KIND_MASK) == TP_BREAK) {
    t->distance = t->dist_before;
    return 0;
  }
  // The search runs backwards, so d2 is the date-line point nearest the end, d1 the one before it,
  // and pi the previous real point.
  int d1 = -1, d2 = -1, pi = -1;
  for (int i = li - 1; i >= 0; i--) {
    uint32_t k = pts[i].flags & TP_KIND_MASK;
    if (k == TP_DL) {
      if (d2 < 0)
        d2 = i;
      else if (d1 < 0)
        d1 = i;
      continue;
    }
    if (k == TP_BREAK) {
      t->distance = t->dist_before;
      return 0;
    }
    if (k == TP_REC || k == TP_LAST) {
      pi = i;
      break;
    }
  }
  if (pi < 0) return 0;
  double dist = 0, xlon = 0, xlat = 0, dlon = 0;
  LL2Rline(nullptr, &dist, &xlon, &xlat, pts[pi].lon, pts[pi].lat, pts[li].lon, pts[li].lat);
  // Set from dist_before rather than added to distance, so an end that moves repeatedly is not
  // counted twice: with 100 before it, a leg of 3 and then of 5 gives 103 and then 105.
  t->distance = t->dist_before + dist;
  int cross = LLWantDL(&dlon, pts[pi].lon, pts[li].lon);
  int pair = d1 >= 0 && d2 >= 0;
  if (cross && !pair) {
    if (!obj_set_alloc(&t->points, sizeof(tpoint_st)) || !obj_set_alloc(&t->points, sizeof(tpoint_st))) {
      // Give back a half-made slot: the points stay as they were.
      if (t->points.count > n) t->points.count = n;
      return RC_NO_MEMORY;
    }
    // The allocations may have moved the array. With n = 5 the last point goes from slot 4 to slot
    // 6, and slots 4 and 5 become the pair. Zeroing them also removes the old copy of the
    // description pointer, which slot 6 now owns.
    pts = auxPts(t);
    pts[n + 1] = pts[li];
    memset(&pts[li], 0, 2 * sizeof(tpoint_st));
    d1 = li;
    d2 = li + 1;
    pts[d1].flags = TP_DL;
    pts[d2].flags = TP_DL;
    pair = 1;
  } else if (!cross && pair) {
    // Remove d2 and then d1; the last point moves down.
    obj_set_delete(&t->points, sizeof(tpoint_st), d2);
    // d2 lies above d1, so removing it first left d1's index valid.
    obj_set_delete(&t->points, sizeof(tpoint_st), d1);
    return 0;
  }
  if (cross && pair) {
    pts = auxPts(t);
    // Going east (dlon > 0) the line leaves at 180 and comes back at -180, going west the reverse.
    // An existing pair is rewritten too, because its latitude shifts whenever the end moves.
    pts[d1].lon = dlon > 0 ? 180 : -180;
    pts[d2].lon = dlon > 0 ? -180 : 180;
    pts[d1].lat = pts[d2].lat = xlat;
    GTrackPointTransform(&pts[d1], &t->trans);
    GTrackPointTransform(&pts[d2], &t->trans);
  }
  return 0;
}

int GTrackAppendPoint(track_st *t, uint32_t kind, int64_t time, double lon, double lat) {
  if (!t) return RC_BAD_ARGUMENT;
  int n = t->points.count;
  tpoint_st *p = (tpoint_st *)obj_set_alloc(&t->points, sizeof(tpoint_st));
  if (!p) return RC_NO_MEMORY;
  // Looked up only after the allocation, which may move the array. A provisional end becomes a
  // recorded point once another follows it.
  if (n > 0) {
    tpoint_st *last = auxPts(t) + n - 1;
    if ((last->flags & TP_KIND_MASK) == TP_LAST) last->flags = (last->flags & ~TP_KIND_MASK) | TP_REC;
  }
  p->flags = kind;
  p->lon = lon;
  p->lat = lat;
  p->time = time;
  GTrackPointTransform(p, &t->trans);
  auxTimes(t, time);
  if ((kind & TP_KIND_MASK) == TP_REC) EnvelopeMergePoint(&t->env, lon, lat);
  // The length so far becomes the base for the new leg, so this must precede the measuring.
  t->dist_before = t->distance;
  return auxGTrackDistAndDL(t);
}

// Overwrites the end in place and leaves dist_before alone, so the same leg is measured again.
// Flag bits outside the kind and the description survive.
int GTrackSetLastPoint(track_st *t, uint32_t kind, int64_t time, double lon, double lat) {
  if (!t) return RC_BAD_ARGUMENT;
  if (t->points.count == 0) return GTrackAppendPoint(t, kind, time, lon, lat);
  tpoint_st *p = auxPts(t) + t->points.count - 1;
  p->lon = lon;
  p->lat = lat;
  p->time = time;
  p->flags = (p->flags & ~TP_KIND_MASK) | (kind & TP_KIND_MASK);
  GTrackPointTransform(p, &t->trans);
  auxTimes(t, time);
  if ((kind & TP_KIND_MASK) == TP_REC) EnvelopeMergePoint(&t->env, lon, lat);
  return auxGTrackDistAndDL(t);
}

// Wants a new track when the last point is over an hour away from now and on another local
// calendar day. Last point 22:00 and now 00:10 gives 1; last point 23:30 and now 00:10 gives 0, so
// sailing past midnight does not split a track.
int auxGTrackWantNew(const track_st *t, time_t now) {
  if (!t || t->points.count == 0 || t->first_time == 0 || t->last_time == 0) return 0;
  // compared, not subtracted: a time from outside cannot overflow
  if (t->last_time >= (int64_t)now - 3600 && t->last_time <= (int64_t)now + 3600) return 0;
  time_t lt = (time_t)t->last_time;
  struct tm a, b;
  if (!localtime_r(&lt, &a) || !localtime_r(&now, &b)) return 0;
  return a.tm_mday != b.tm_mday || a.tm_mon != b.tm_mon || a.tm_year != b.tm_year;
}

void RWPMgrTrackCurrent2Last(rtwpmgr_st *mgr) {
  if (!mgr || !mgr->tracks || mgr->ntracks < 1 || !mgr->tracks[0]) return;
  // Allocated before the lock is taken; without memory the list stays as it was.
  track_st *fresh = GTrackAlloc(mgr, "Current");
  if (!fresh) return;
  RWPMgrLock(mgr);
  track_st **a = (track_st **)realloc(mgr->tracks, (size_t)(mgr->ntracks + 1) * sizeof(*a));
  if (!a) {
    RWPMgrUnlock(mgr);
    GTrackFree(fresh);
    return;
  }
  mgr->tracks = a;
  // Every track moves up one slot to free slot 0, so track indexes held by callers are off by one
  // afterwards.
  memmove(a + 1, a, (size_t)mgr->ntracks * sizeof(*a));
  mgr->ntracks++;
  a[0] = fresh;
  track_st *old = a[1];
  char name[64];
  time_t ft = (time_t)old->first_time;
  struct tm tm;
  if (localtime_r(&ft, &tm) && strftime(name, sizeof name, "Track %Y-%m-%d", &tm) > 0) GTrackSetName(old, name);
  int n = old->points.count;
  if (n > 0) {
    tpoint_st *l = auxPts(old) + n - 1;
    // No further point will follow here, so the provisional end is made a recorded one.
    if ((l->flags & TP_KIND_MASK) == TP_LAST) {
      l->flags = (l->flags & ~TP_KIND_MASK) | TP_REC;
      if (l->time) old->last_time = l->time;
    }
  }
  RWPMgrUnlock(mgr);
}

void RWPMgrDeleteTracks(rtwpmgr_st *mgr, const int *indexes, int count) {
  if (!mgr || !indexes || count < 1) return;
  track_st *fresh = nullptr;
  for (int i = 0; i < count; i++)
    if (indexes[i] == 0) fresh = GTrackAlloc(mgr, "Current");
  RWPMgrLock(mgr);
  for (int i = 0; i < count; i++) {
    int k = indexes[i];
    // Deleted slots stay null until the loop ends, so all indexes refer to the old numbering and a
    // repeated index above 0 is skipped.
    if (k < 0 || k >= mgr->ntracks || !mgr->tracks[k]) continue;
    GTrackFree(mgr->tracks[k]);
    mgr->tracks[k] = nullptr;
    if (k == 0 && fresh) {
      mgr->tracks[0] = fresh;
      fresh = nullptr;
    }
  }
  // Closes the gaps in order: {A, null, C} becomes {A, C}.
  int j = 0;
  for (int i = 0; i < mgr->ntracks; i++)
    if (mgr->tracks[i]) mgr->tracks[j++] = mgr->tracks[i];
  mgr->ntracks = j;
  RWPMgrUnlock(mgr);
  GTrackFree(fresh);
}

// Takes no lock and hands out the manager's own track, which RWPMgrDeleteTracks may free.
track_st *RWPMgrGetTrack(rtwpmgr_st *mgr, int index) {
  if (!mgr || index < 0 || index >= mgr->ntracks) return nullptr;
  return mgr->tracks[index];
}

int RWPMgrGetNumTracks(rtwpmgr_st *mgr) { return mgr ? mgr->ntracks : RC_BAD_ARGUMENT; }

int GTrackTransform(track_st *t, const trans_st *tr) {
  if (!t || !tr) return RC_BAD_ARGUMENT;
  // Kept so that points added later are projected the same way. The projected envelopes are not
  // refreshed here; auxGTrackUpdateEnvelope does that.
  t->trans = *tr;
  tpoint_st *p = auxPts(t);
  for (int i = 0; i < t->points.count; i++) GTrackPointTransform(&p[i], tr);
  return 0;
}

int auxGTrackUpdateEnvelope(track_st *t) {
  if (!t) return RC_BAD_ARGUMENT;
  memset(&t->penv, 0, sizeof t->penv);
  memset(&t->penv2, 0, sizeof t->penv2);
  gt_envelope_st *e = &t->penv;
  tpoint_st *p = auxPts(t);
  int n = t->points.count;
  for (int i = 0; i < n; i++) {
    uint32_t k = p[i].flags & TP_KIND_MASK;
    if (k == TP_DL && i + 1 < n && (p[i + 1].flags & TP_KIND_MASK) == TP_DL) {
      // Each date-line pair switches to the other envelope. A track from 179 to -179 thus gets two
      // small boxes instead of one across the whole map.
      e = e == &t->penv ? &t->penv2 : &t->penv;
      i++;
      continue;
    }
    if (k == TP_REC || k == TP_LAST) EnvelopeMergePoint(e, p[i].x, p[i].y);
  }
  return 0;
}

int auxGTrackCalculateDistance(track_st *t) {
  if (!t) return RC_BAD_ARGUMENT;
  t->distance = t->dist_before = 0;
  t->first_time = t->last_time = 0;
  tpoint_st *p = auxPts(t);
  int n = t->points.count;
  for (int i = 0; i < n; i++) auxTimes(t, p[i].time);
  int prev = -1;
  for (int i = 0; i < n; i++) {
    uint32_t k = p[i].flags & TP_KIND_MASK;
    if (k == TP_BREAK) {
      prev = -1;
      continue;
    }
    // The provisional end counts as while recording, so a track read back keeps its length.
    if (k != TP_REC && k != TP_LAST) continue;
    if (prev >= 0) {
      double d = 0;
      LL2Rline(nullptr, &d, nullptr, nullptr, p[prev].lon, p[prev].lat, p[i].lon, p[i].lat);
      // Left holding the length without the last leg, which GTrackSetLastPoint needs: legs of 2, 3
      // and 4 give distance 9 and dist_before 5.
      t->dist_before = t->distance;
      t->distance += d;
    }
    prev = i;
  }
  return 0;
}
