// Own-ship track recording: adds points to the current track by time, distance, speed and course rules.
#include "ship/shiptrack.h"

#include <math.h>
#include <stdlib.h>

#include "base/conf.h"
#include "base/misc.h"
#include "base/navmath.h"
#include "base/rc.h"
#include "routes/rtwpmgr.h"
#include "routes/rwpfile.h"
#include "routes/track.h"
#include "ship/shiploop.h"

struct track_interval_st {
  int32_t min_ticks, max_ticks;
};

static track_interval_st *intervals;
static pthread_mutex_t intervals_lock = PTHREAD_MUTEX_INITIALIZER;

static int ticks_per_second(const conf_st *conf) { return conf && conf->ticks_per_second > 0 ? conf->ticks_per_second : 5; }

static track_interval_st level_intervals(int level, int T) {
  int32_t mn = T << level;
  int32_t mx = T * 30 * (1 << level);
  if (mx > T * 3600) mx = T * 3600;
  return {mn, mx};
}

int shipLoopInitTrackIntervals(const conf_st *conf) {
  if (!conf) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&intervals_lock);
  int rc = 0;
  if (intervals) {
    rc = RC_EXISTS;
  } else if (!(intervals = (track_interval_st *)calloc(SHIP_TRACK_LEVELS, sizeof(track_interval_st)))) {
    rc = RC_NO_MEMORY;
  } else {
    for (int l = 0; l < SHIP_TRACK_LEVELS; l++) intervals[l] = level_intervals(l, ticks_per_second(conf));
  }
  pthread_mutex_unlock(&intervals_lock);
  return rc;
}

void shipLoopFreeTrackIntervals(void) {
  pthread_mutex_lock(&intervals_lock);
  free(intervals);
  intervals = nullptr;
  pthread_mutex_unlock(&intervals_lock);
}

static int clamp_level(int l) { return l < 0 ? 0 : l > SHIP_TRACK_LEVELS - 1 ? SHIP_TRACK_LEVELS - 1 : l; }

int shipLoopUpdateTrackLevel(ship_loop_st *loop, const conf_st *conf) {
  if (!loop || !conf) return RC_BAD_ARGUMENT;
  int l = clamp_level(conf->track_level);
  pthread_mutex_lock(&intervals_lock);
  track_interval_st iv = intervals ? intervals[l] : level_intervals(l, ticks_per_second(conf));
  pthread_mutex_unlock(&intervals_lock);
  loop->track.level = l;
  loop->track.min_ticks = iv.min_ticks;
  loop->track.max_ticks = iv.max_ticks;
  return 0;
}

static void forget(ship_loop_st *loop) {
  loop->track.word &= ~(SHIP_TRACK_P1 | SHIP_TRACK_P2);
  shipLoopClearFlags(loop, SHIP_L_MOVING_LAST);
}

int shipResetTrack(ship_loop_st *loop) {
  if (!loop || !loop->conf || !loop->received.routes) return RC_BAD_ARGUMENT;
  forget(loop);
  return 0;
}

static double merc_y(double lat) {
  double s = sin(lat * M_PI / 180);
  return 0.5 * log((1 + s) / (1 - s));
}

static bool pos_ok(double lon, double lat) {
  return isfinite(lon) && isfinite(lat) && fabs(lat) < 90.0 && fabs(lon) <= 180.0;
}

// Absolute difference of two directions, 0 to 180 degrees.
static double angle_diff(double a, double b) {
  double d = fmod(fabs(a - b), 360.0);
  return d > 180 ? 360 - d : d;
}

// Distance in metres of the ship (x, y in the Mercator plane) from the line through p1 and p2.
static double line_dist_m(const ship_track_st &t, double x, double y, double lat) {
  double dx = t.p2x - t.p1x, dy = t.p2y - t.p1y, len = hypot(dx, dy);
  double d = len > 0 ? fabs(dx * (y - t.p1y) - dy * (x - t.p1x)) / len : hypot(x - t.p1x, y - t.p1y);
  // One degree of latitude is 60 NM and spans (pi / 180) / cos(lat) of Mercator y.
  return d * 60.0 * 1852.0 * cos(lat * M_PI / 180) * 180.0 / M_PI;
}

static uint32_t last_kind(const track_st *t) {
  int n = GTrackGetNumPoints(t);
  return n > 0 ? GTrackGetPoint(t, n - 1)->flags & TP_KIND_MASK : 0;
}

int shipDoTrack(ship_loop_st *loop) {
  if (!loop || !loop->conf) return RC_BAD_ARGUMENT;
  conf_st *conf = loop->conf;
  ship_track_st &st = loop->track;
  ship_view_st *rx = &loop->received;
  rtwpmgr_st *mgr = rx->routes;
  if (conf->chart_flags & CONF_CF_NO_TRACK) return 0;
  if (conf->chart_flags & SHIP_TRACK_WHEN_MOVING) {
    shipViewLock(rx);
    int stationary = rx->status & 1;
    shipViewUnlock(rx);
    if (stationary) return 0;
  }
  if (!mgr) return RC_BAD_ARGUMENT;
  track_st *track = RWPMgrGetTrack(mgr, 0);
  if (!track) return RC_BAD_ARGUMENT;
  if (clamp_level(conf->track_level) != st.level || st.min_ticks <= 0) shipLoopUpdateTrackLevel(loop, conf);

  int32_t flags = shipLoopFlags(loop);
  if (!(flags & SHIP_L_ON) || (flags & SHIP_L_LOST)) {
    forget(loop);
    return RC_NOT_FOUND;
  }
  shipViewLock(rx);
  if (!bm_bit_isset(&rx->valid, SHIP_V_TIME) || !pos_ok(rx->lon, rx->lat)) {
    shipViewUnlock(rx);
    return RC_NOT_FOUND;
  }
  const double lon = rx->lon, lat = rx->lat, sog = rx->sog, cog = rx->cog;
  const int64_t now = rx->time;
  const int32_t tick = loop->tick;
  bool forced = false, save = false, started = false;

  if (GTrackGetNumPoints(track) == 0 || track->last_time == 0) forget(loop);
  if (GTrackGetNumPoints(track) > 0 && track->last_time != 0) {
    if (auxGTrackWantNew(track, (time_t)now) == 1) {
      RWPMgrTrackCurrent2Last(mgr);
      track = RWPMgrGetTrack(mgr, 0);
      if (!track) {
        shipViewUnlock(rx);
        return RC_BAD_ARGUMENT;
      }
      st.word |= SHIP_TRACK_NEW;
      started = true;
      loop->redraw_tracks = 1;
      forced = true;
      forget(loop);
    }
    int n = GTrackGetNumPoints(track);
    if (n > 0 && track->last_time != 0) {
      const tpoint_st *lp = GTrackGetPoint(track, n - 1);
      double dist = 0, plon = lp->lon, plat = lp->lat;
      LL2Rline(nullptr, &dist, nullptr, nullptr, plon, plat, lon, lat);
      // The gap is one in the data: since the last fix seen, not since the last recorded point
      // (which lies up to an hour back at the slowest levels).
      int64_t seen = st.last_fix_time > track->last_time ? st.last_fix_time : track->last_time;
      if (now - seen > 1800 || dist > 9260) {
        // The segment ends where the ship was last seen, with that time.
        if ((lp->flags & TP_KIND_MASK) == TP_LAST) GTrackSetLastPoint(track, TP_REC, seen, plon, plat);
        GTrackAppendPoint(track, TP_BREAK, 0, 0, 0);
        GTrackAppendPoint(track, TP_LAST, now, lon, lat);
        st.word &= ~(SHIP_TRACK_P1 | SHIP_TRACK_P2);
        forced = true;
      }
    }
  }

  // A turn within 5 m of the last recorded point (the moving last point follows the ship) does
  // not count as a course change.
  bool near = false;
  for (int i = GTrackGetNumPoints(track) - 1; i >= 0; i--) {
    const tpoint_st *lp = GTrackGetPoint(track, i);
    uint32_t k = lp->flags & TP_KIND_MASK;
    if (k == TP_BREAK) break;
    if (k != TP_REC) continue;
    double dist = 0;
    LL2Rline(nullptr, &dist, nullptr, nullptr, lp->lon, lp->lat, lon, lat);
    near = dist <= 5;
    break;
  }

  flags = shipLoopFlags(loop);
  bool record_now = !(flags & SHIP_L_MOVING_LAST) || forced;
  int32_t since = tick - st.last_tick;
  bool record;
  if (conf->chart_flags & CONF_CF_FIXED_TRACK) {
    record = record_now || since >= conf->track_ticks;
  } else if (!record_now && since < st.min_ticks) {
    record = false;
  } else {
    double S = sog < 9.26 ? 9.26 : sog > 37.04 ? 37.04 : sog;
    double h = 5 + 15 * (S - 9.26) / 27.78;
    bool course = angle_diff(cog, st.last_cog) > h && !near;
    bool speed = st.last_sog < 9.26 ? fabs(sog - st.last_sog) >= 1.852 : fabs(sog - st.last_sog) >= 0.1 * st.last_sog;
    bool line = false;
    if ((st.word & (SHIP_TRACK_P1 | SHIP_TRACK_P2)) == (SHIP_TRACK_P1 | SHIP_TRACK_P2)) {
      int m = st.min_ticks / ticks_per_second(conf);
      double t = sin(h * M_PI / 180) * m * (sog / 3.6);
      if (t < 2) t = 2;
      if (t > 30) t = 100;
      line = line_dist_m(st, lon * M_PI / 180, merc_y(lat), lat) > t;
    }
    record = record_now || course || speed || line || since >= st.max_ticks;
  }

  if (record) {
    // A recorded point takes the place of the moving last point; a track that ends in a
    // recorded point (one read from the track file) keeps it.
    if (last_kind(track) == TP_LAST)
      GTrackSetLastPoint(track, TP_REC, now, lon, lat);
    else
      GTrackAppendPoint(track, TP_REC, now, lon, lat);
    GTrackAppendPoint(track, TP_LAST, now, lon, lat);
    double x = lon * M_PI / 180, y = merc_y(lat);
    if (!(st.word & SHIP_TRACK_P1)) {
      st.p1x = x, st.p1y = y;
      st.word |= SHIP_TRACK_P1;
    } else if (!(st.word & SHIP_TRACK_P2)) {
      st.p2x = x, st.p2y = y;
      st.word |= SHIP_TRACK_P2;
    } else {
      st.p1x = st.p2x, st.p1y = st.p2y;
      st.p2x = x, st.p2y = y;
    }
    st.last_cog = cog;
    st.last_sog = sog;
    st.last_tick = tick;
    shipLoopSetFlags(loop, SHIP_L_MOVING_LAST);
    int before = st.since_save++;
    if (started ||
        (before >= conf->track_save_points && tick - st.last_save_tick >= conf->track_save_ticks)) {
      save = true;
      st.since_save = 0;
      st.last_save_tick = tick;
    }
  } else if ((flags & SHIP_L_MOVING_LAST) && last_kind(track) == TP_LAST) {
    // The moving end carries the fix's time, so the track's duration reaches the ship.
    GTrackSetLastPoint(track, TP_LAST, now, lon, lat);
  }
  st.last_fix_time = now;
  shipViewUnlock(rx);
  if (save) RWPMgrSaveTracks(mgr);
  return 0;
}
