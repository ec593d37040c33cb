// Own-ship loop: the chart side's thread reading the exchange's records, the writers of records
// to the instrument side, and the timer step that turns received values into drawn ones.
#include "ship/shiploop.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "base/conf.h"
#include "base/log.h"
#include "base/magvar.h"
#include "base/rc.h"
#include "charts/grid.h"
#include "routes/navroute.h"
#include "routes/records.h"
#include "routes/rtwpmgr.h"
#include "ship/aistable.h"
#include "gps/shipcom.h"
#include "ship/shiptrack.h"

// ---- small helpers

int32_t shipLoopFlags(const ship_loop_st *loop) { return __atomic_load_n(&loop->flags, __ATOMIC_ACQUIRE); }
// The flag word is changed by both the loop thread and the GUI thread, so bits are added with one
// atomic operation. A separate read and write could wipe out a bit the other thread set in
// between.
void shipLoopSetFlags(ship_loop_st *loop, int32_t bits) { __atomic_or_fetch(&loop->flags, bits, __ATOMIC_ACQ_REL); }
void shipLoopClearFlags(ship_loop_st *loop, int32_t bits) {
  __atomic_and_fetch(&loop->flags, ~bits, __ATOMIC_ACQ_REL);
}

// The marker is written only while the mutex is held, here after taking it and in shipViewUnlock
// before letting it go.
void shipViewLock(ship_view_st *ship) {
  pthread_mutex_lock(&ship->mutex);
  ship->locked = 1;
}

void shipViewUnlock(ship_view_st *ship) {
  ship->locked = 0;
  pthread_mutex_unlock(&ship->mutex);
}

// Mercator ordinate of a latitude in degrees, on the scale where longitude is in radians. Latitude
// 30 gives s = 0.5 and 0.5 * log(3) = about 0.549. At the poles the quotient becomes zero or
// divides by zero, so shipTrans admits only latitudes strictly between -90 and 90.
static double int_merc(double lat) {
  double s = sin(lat * M_PI / 180.0);
  return 0.5 * log((1.0 + s) / (1.0 - s));
}

// Difference of two angles in degrees, 0 to 180.
static double int_angle_diff(double a, double b) {
  // The remainder drops whole turns and the second step takes the shorter way round: 350 and 10
  // differ by 340, which becomes 20.
  double d = fmod(fabs(a - b), 360.0);
  return d > 180.0 ? 360.0 - d : d;
}

// Unknown positions carry -1000.0, so a bound of -999.0 catches them without an exact comparison.
// The finite test also rejects NaN and infinities that a record could bring in.
static bool int_known(double lon, double lat) {
  return isfinite(lon) && isfinite(lat) && lon > -999.0 && lat > -999.0;
}

// Expects a record already zeroed by shipLoopInit. On failure nothing stays allocated, so the
// caller has only the other picture to undo. The version -1 makes shipTrans take the grid's
// transform on its first call, as long as the grid's epoch is a different number.
static int int_view_init(ship_view_st *v, rtwpmgr_st *routes) {
  v->lat = v->lon = -1000.0;
  v->anchor_lon = v->anchor_lat = -1000.0;
  v->active = -1;
  v->routes = routes;
  v->trans_version = -1;
  if (pthread_mutex_init(&v->mutex, nullptr) != 0) return RC_NO_MEMORY;
  if (bm_init(&v->valid, SHIP_V_ITEMS) != 0) {
    pthread_mutex_destroy(&v->mutex);
    return RC_NO_MEMORY;
  }
  return 0;
}

static void int_view_free(ship_view_st *v) {
  bm_free(&v->valid);
  pthread_mutex_destroy(&v->mutex);
}

// The caller must hold echo_mutex, since the loop thread fills the echo and the GUI thread reads
// it. The names are owned by the points and go first; the reset fields leave an empty echo that
// can be cleared again.
static void int_echo_clear(ship_loop_st *loop) {
  for (int i = 0; i < loop->echo_count; i++) free(loop->echo[i].name);
  free(loop->echo);
  loop->echo = nullptr;
  loop->echo_count = 0;
  loop->echo_active = -1;
  loop->echo_version = 0;
}

// ---- life cycle

static void *int_run(void *arg);

int shipLoopInit(ship_loop_st *loop, rtwpmgr_st *routes, ais_table_st *ais, conf_st *conf) {
  if (!loop || !conf) return RC_BAD_ARGUMENT;
  memset(loop, 0, sizeof *loop);
  int rc = shipLoopInitTrackIntervals(conf);
  if (rc != 0 && rc != RC_EXISTS) return rc;
  loop->conf = conf;
  loop->ais = ais;
  if (int_view_init(&loop->received, routes) != 0) return RC_NO_MEMORY;
  if (int_view_init(&loop->drawn, routes) != 0) {
    int_view_free(&loop->received);
    return RC_NO_MEMORY;
  }
  pthread_mutex_init(&loop->echo_mutex, nullptr);
  pthread_mutex_init(&loop->wmutex, nullptr);
  thr_event_init(&loop->exit_event);
  loop->echo_active = -1;
  double var = 0;
  if (geomag_calc(&var, 0.0, 0.0) == 0) loop->drawn.magvar = var;
  loop->drawn.var_lon = loop->drawn.var_lat = 0.0;
  shipLoopUpdateTrackLevel(loop, conf);
  // Written last: after a failed start-up the flags are still zero, so shipLoopStart, shipLoopStop
  // and shipLoopFree answer RC_NOT_FOUND instead of using half-made locks. A plain store is enough
  // because the loop thread does not exist yet.
  loop->flags = SHIP_L_INIT | SHIP_L_LOST | SHIP_L_STALE;
  return 0;
}

int shipLoopStart(ship_loop_st *loop) {
  if (!loop) return RC_BAD_ARGUMENT;
  int32_t f = shipLoopFlags(loop);
  if (!(f & SHIP_L_INIT)) return RC_NOT_FOUND;
  // The thread clears SHIP_L_RUNS itself when it ends, but SHIP_L_CREATED stays until
  // shipLoopStop. A thread that has ended by itself must therefore still be stopped before a new
  // start.
  if (f & (SHIP_L_RUNS | SHIP_L_CREATED)) return RC_EXISTS;
  __atomic_store_n(&loop->stop, 0, __ATOMIC_RELEASE);
  __atomic_store_n(&loop->thread_done, 0, __ATOMIC_RELEASE);
  // Marked before the thread exists, so that a stop never misses a thread still starting.
  shipLoopSetFlags(loop, SHIP_L_CREATED);
  if (thr_create(&loop->thread, int_run, loop) != 0) {
    // Without taking the mark back, a later stop would wait its full four seconds for an exit
    // event that no thread will set.
    shipLoopClearFlags(loop, SHIP_L_CREATED);
    return RC_BAD_ARGUMENT;
  }
  return 0;
}

int shipLoopStop(ship_loop_st *loop) {
  if (!loop) return RC_BAD_ARGUMENT;
  int32_t f = shipLoopFlags(loop);
  if (!(f & SHIP_L_INIT)) return RC_NOT_FOUND;
  if (f & SHIP_L_CREATED) {
    __atomic_store_n(&loop->stop, 1, __ATOMIC_RELEASE);
    // The thread's last act sets the exit event; seeing it set under the event's own lock means
    // that set has let go of the event, and the thread touches nothing after it.
    const bool ended = thr_event_wait_set_ms(&loop->exit_event, 4000) == 0;
    if (!ended) {
      if (__rc_log_mask) rc_log_output(RC_LOG_ERROR, "SHIP: the own-ship loop thread still runs at shutdown\n");
      return RC_TIMEOUT;
    }
    thr_destroy(&loop->thread);
    shipLoopClearFlags(loop, SHIP_L_CREATED);
  }
  // Reached also when no thread was ever created, so a successful stop leaves the same flags
  // either way.
  shipLoopClearFlags(loop, SHIP_L_ANCHOR_EDIT | SHIP_L_ON | SHIP_L_AIS);
  shipLoopSetFlags(loop, SHIP_L_LOST | SHIP_L_STALE);
  loop->anchor_edit = 0;
  return 0;
}

int shipLoopFree(ship_loop_st *loop) {
  if (!loop) return RC_BAD_ARGUMENT;
  if (!(shipLoopFlags(loop) & SHIP_L_INIT)) return RC_NOT_FOUND;
  // A thread that did not end keeps everything it uses: nothing is freed under it.
  if (shipLoopStop(loop) == RC_TIMEOUT) return RC_TIMEOUT;
  // The lock is the precondition of int_echo_clear; it must be released again before the mutex is
  // destroyed below.
  pthread_mutex_lock(&loop->echo_mutex);
  int_echo_clear(loop);
  pthread_mutex_unlock(&loop->echo_mutex);
  shipLoopFreeTrackIntervals();
  int_view_free(&loop->received);
  int_view_free(&loop->drawn);
  bv_free(&loop->stream);
  bv_free(&loop->wstream);
  pthread_mutex_destroy(&loop->echo_mutex);
  pthread_mutex_destroy(&loop->wmutex);
  thr_event_destroy(&loop->exit_event);
  free(loop->rings.pic);
  // This also clears SHIP_L_INIT, so a second call returns RC_NOT_FOUND instead of freeing twice.
  memset(loop, 0, sizeof *loop);
  return 0;
}

// ---- writers

// Takes the writing side; null (and unlocked) when no exchange is linked.
static bv_st *int_wbegin(ship_loop_st *loop) {
  // The mutex stays held from here until int_wend, so the fields of two writers cannot mix in one
  // record. A non-null result must be followed by exactly one int_wend.
  pthread_mutex_lock(&loop->wmutex);
  if (!loop->wstream.write_queue) {
    if (!loop->shipcom) {
      pthread_mutex_unlock(&loop->wmutex);
      return nullptr;
    }
    // The stream is linked on first use because the exchange is set only after shipLoopInit.
    loop->wstream.flags = BV_QUEUE | BV_WRITE;
    loop->wstream.write_queue = &loop->shipcom->inbound;
  }
  return &loop->wstream;
}

static int int_wend(ship_loop_st *loop, bv_st *s) {
  // Sends what was composed since int_wbegin and releases the mutex on success and failure alike.
  int rc = bv_write_record(s);
  if (rc != 0) {
    // A refused record must not leave its fields in the next one.
    s->wlen = 0;
    s->status = 0;
    if (__rc_log_mask) rc_log_output(RC_LOG_ERROR, "SHIP: own-ship loop record not sent (%d)\n", rc);
  }
  pthread_mutex_unlock(&loop->wmutex);
  return rc;
}

// A null value sends the record type alone, as shipNavCancel does.
static int int_write_int(ship_loop_st *loop, int32_t type, const int32_t *value) {
  bv_st *s = int_wbegin(loop);
  if (!s) return RC_BAD_ARGUMENT;
  bv_save_int32(s, type);
  if (value) bv_save_int32(s, *value);
  return int_wend(loop, s);
}

int shipNavWrite(ship_loop_st *loop) {
  if (!loop) return RC_BAD_ARGUMENT;
  rtwpmgr_st *mgr = loop->received.routes;
  if (!mgr) return RC_BAD_ARGUMENT;
  route_st *r = RWPMgrGetRoute(mgr, 0);
  if (!r) return RC_NOT_FOUND;
  int32_t n = 0;
  // The number of points precedes the points in the record, so the list is walked once to count
  // and again to write. It must not change between the two walks.
  for (rtpoint_st *p = r->head; p; p = p->next) n++;
  bv_st *s = int_wbegin(loop);
  if (!s) return 0;
  bv_save_int32(s, SHREC_FOLLOW);
  bv_save_int32(s, n);
  bv_save_int32(s, r->nav_target);
  bv_save_int32(s, r->version);
  for (rtpoint_st *p = r->head; p; p = p->next) {
    uint32_t k = p->kind & RTP_KIND_MASK;
    // Only a single one of these four bits is passed on; a mix such as 3 is sent as 0.
    int32_t kind = (k == 1 || k == 2 || k == 4 || k == 8) ? (int32_t)k : 0;
    const char *name = "";
    if (k == RTP_WPT) {
      wpoint_st *w = RWPMgrWaypointGet(mgr, p->wpt_slot);
      if (w) {
        if (w->name) name = w->name;
        // The target waypoint is marked by a bit above the kind bits, whether the manager points
        // to it or the waypoint's own flag says so. If the slot yields no waypoint, the point goes
        // out with an empty name and no mark.
        if (w == mgr->target || (w->flags & WPT_F_TARGET)) kind |= 0x100;
      }
    }
    bv_save_double(s, p->lon);
    bv_save_double(s, p->lat);
    bv_save_int32(s, kind);
    bv_save_int32(s, p->number);
    bv_save_str(s, name);
  }
  // A route too long for one record never reaches the instrument side: say so, so that the
  // caller can tell the user instead of the autopilot steering on for the old route.
  int rc = int_wend(loop, s);
  // Other write failures have been logged by int_wend and count as success here.
  return rc == RC_TOO_LARGE ? rc : 0;
}

int shipNavCancel(ship_loop_st *loop) {
  if (!loop) return RC_BAD_ARGUMENT;
  int_write_int(loop, SHREC_CANCEL, nullptr);
  return 0;
}

int shipLoopOnOff(ship_loop_st *loop, int on) {
  if (!loop) return RC_BAD_ARGUMENT;
  int32_t v = on ? 1 : 0;
  // The result is not looked at: the flag below follows the request even if the record could not
  // be sent. int_dispatch then uses that flag to accept or drop the ship, route and info records.
  int_write_int(loop, SHREC_SHIP_ONOFF, &v);
  if (on) shipLoopSetFlags(loop, SHIP_L_ON);
  else shipLoopClearFlags(loop, SHIP_L_ON);
  return 0;
}

int shipLoopWptWrite(ship_loop_st *loop, wpoint_st **wpts, int count) {
  if (!loop || count < 0 || (count > 0 && !wpts)) return RC_BAD_ARGUMENT;
  if (count > SHREC_MAX_POINTS) return RC_MALFORMED;
  // The whole list is checked before the stream is taken, so a missing entry cannot leave half a
  // record in it.
  for (int i = 0; i < count; i++)
    if (!wpts[i]) return RC_MALFORMED;
  bv_st *s = int_wbegin(loop);
  if (!s) return 0;
  bv_save_int32(s, SHREC_WPL);
  bv_save_int32(s, count);
  for (int i = 0; i < count; i++) {
    bv_save_double(s, wpts[i]->lon);
    bv_save_double(s, wpts[i]->lat);
    bv_save_str(s, wpts[i]->name ? wpts[i]->name : "");
  }
  int_wend(loop, s);
  return 0;
}

int shipLoopAnchorSet(ship_loop_st *loop, int mode) {
  if (!loop) return RC_BAD_ARGUMENT;
  bv_st *s = int_wbegin(loop);
  if (!s) return 0;
  bv_save_int32(s, SHREC_ANCHOR);
  bv_save_int32(s, mode);
  // The position, radius and counter are written in every mode, which keeps the record's layout
  // the same; only mode 2 fills them from the edit.
  bool given = mode == 2;
  bv_save_double(s, given ? loop->edit_lon : 0.0);
  bv_save_double(s, given ? loop->edit_lat : 0.0);
  bv_save_double(s, given ? loop->edit_radius : 0.0);
  bv_save_int32(s, given ? loop->edit_counter : 0);
  int_wend(loop, s);
  return 0;
}

// ---- readers (loop thread)

int shipLoopRead(ship_loop_st *loop, bv_st *s) {
  if (!loop || !s) return RC_BAD_ARGUMENT;
  ship_view_st *v = &loop->received;
  shipViewLock(v);
  // The previous position, time and validity are kept because the loads below overwrite them in
  // place, and the freshness test needs both states.
  double before_lat = v->lat, before_lon = v->lon;
  int64_t before_time = v->time;
  bool before_pos = bm_bit_isset(&v->valid, SHIP_V_POS);
  // The order of this table is the order of the fields in the record. Changing it would put values
  // into the wrong members without any error.
  double *vals[10] = {&v->lat, &v->lon, &v->sog, &v->cog, &v->hdg, &v->hdg_mag, &v->stw, &v->rot, &v->drift, &v->set};
  int rc = 0;
  for (int i = 0; i < 10 && rc == 0; i++) rc = bv_load_double(s, vals[i]);
  if (rc == 0) rc = bv_load_int64(s, &v->time);
  if (rc == 0) rc = bv_load_int32(s, &v->status);
  if (rc == 0) {
    // Eight bytes have room for 64 items, more than SHIP_V_ITEMS. Item i is bit i % 8 of byte i /
    // 8, so item 27 is bit 3 of byte 3. Items beyond the received length stay invalid, because the
    // bitmap is cleared first.
    uint8_t bits[8] = {};
    uint32_t len = sizeof bits;
    rc = bv_load_bin(s, bits, nullptr, &len);
    if (rc == 0) {
      bm_clear(&v->valid);
      for (int i = 0; i < SHIP_V_ITEMS && (uint32_t)(i / 8) < len; i++)
        if (bits[i / 8] & (1u << (i % 8))) bm_bit_set(&v->valid, i);
    }
  }
  // The stamp is the GUI tick last published by shipCheckMods, so the age computed there compares
  // two values of the same clock. A record that failed to load does not count as a fix.
  if (rc == 0 && bm_bit_isset(&v->valid, SHIP_V_POS) && int_known(v->lon, v->lat)) {
    // A fix is fresh when it is new: a record repeating the same position at the same ship time
    // (sent for a new speed or course) does not make old position data young again.
    if (!before_pos || before_lat != v->lat || before_lon != v->lon || before_time != v->time)
      __atomic_store_n(&loop->fix_tick, __atomic_load_n(&loop->tick, __ATOMIC_ACQUIRE), __ATOMIC_RELEASE);
  }
  shipViewUnlock(v);
  return rc;
}

int shipLoopReadInfo(ship_loop_st *loop, bv_st *s) {
  if (!loop || !s) return RC_BAD_ARGUMENT;
  ship_view_st *v = &loop->received;
  shipViewLock(v);
  int rc = bv_load_int32(s, &v->route_version);
  if (rc == 0) rc = bv_load_int32(s, &v->active);
  // The loads are split into groups because integers and doubles alternate in the record; the
  // order of the groups and within each table is the order of the fields.
  double *d1[4] = {&v->active_lon, &v->active_lat, &v->arrival_dist, &v->arrival_brg};
  for (int i = 0; i < 4 && rc == 0; i++) rc = bv_load_double(s, d1[i]);
  if (rc == 0) rc = bv_load_int32(s, &v->arrival_mode);
  double *d2[3] = {&v->anchor_lon, &v->anchor_lat, &v->anchor_radius};
  for (int i = 0; i < 3 && rc == 0; i++) rc = bv_load_double(s, d2[i]);
  if (rc == 0) rc = bv_load_int32(s, &v->anchor_counter);
  double *d3[5] = {&v->bow, &v->stern, &v->port, &v->stbd, &v->cpa_dist};
  for (int i = 0; i < 5 && rc == 0; i++) rc = bv_load_double(s, d3[i]);
  if (rc == 0) rc = bv_load_int32(s, &v->cpa_time);
  shipViewUnlock(v);
  return rc;
}

int shipLoopNavBackRead(ship_loop_st *loop, bv_st *s) {
  if (!loop || !s) return RC_BAD_ARGUMENT;
  int32_t n = 0, active = -1, version = 0;
  int rc = bv_load_int32(s, &n);
  if (rc == 0) rc = bv_load_int32(s, &active);
  if (rc == 0) rc = bv_load_int32(s, &version);
  // The count comes from the record, so it is bounded before it sizes the allocation and the loop.
  if (rc == 0 && (n < 0 || n > SHREC_MAX_POINTS)) rc = RC_MALFORMED;
  ship_echo_point_st *pts = nullptr;
  if (rc == 0 && n > 0) {
    // Zeroed memory gives each point a null name, so the clean-up may free points that were never
    // reached.
    pts = (ship_echo_point_st *)calloc((size_t)n, sizeof *pts);
    if (!pts) rc = RC_NO_MEMORY;
  }
  int got = 0;
  for (; rc == 0 && got < n; got++) {
    ship_echo_point_st *p = &pts[got];
    rc = bv_load_double(s, &p->lon);
    if (rc == 0) rc = bv_load_double(s, &p->lat);
    if (rc == 0) rc = bv_load_int32(s, &p->kind);
    if (rc == 0) rc = bv_load_int32(s, &p->number);
    if (rc == 0) rc = bv_load_str(s, nullptr, &p->name, nullptr);
    if (rc != 0) break;
  }
  // The points were loaded into a private array first, so the GUI thread can be kept waiting only
  // for the exchange of the two lists.
  pthread_mutex_lock(&loop->echo_mutex);
  loop->echo_locked = 1;
  int_echo_clear(loop);
  if (rc == 0) {
    loop->echo = pts;
    loop->echo_count = n;
    loop->echo_active = active;
    loop->echo_version = version;
    // The loop record owns the array now; clearing the pointer keeps the clean-up below from
    // freeing it.
    pts = nullptr;
  }
  loop->echo_locked = 0;
  pthread_mutex_unlock(&loop->echo_mutex);
  if (pts) {
    // After a failure, got is the index of the point that failed, and that point is included in
    // case its name was already set. A failure at index 2 of 5 frees the names 0 to 2.
    for (int i = 0; i <= got && i < n; i++) free(pts[i].name);
    free(pts);
  }
  return rc;
}

// ---- the loop thread

// Applies the record just read.
static void int_dispatch(ship_loop_st *loop, bv_st *s) {
  // Ship, route and info records are dropped while the live ship is off; AIS records need only a
  // table. SHIP_L_ROUTE is raised after the echo is complete, and shipDoTimer picks it up on the
  // GUI thread.
  int32_t type = 0;
  if (bv_load_int32(s, &type) != 0) return;
  int32_t f = shipLoopFlags(loop);
  switch (type) {
    case SHREC_SHIP:
      if (f & SHIP_L_ON) shipLoopRead(loop, s);
      break;
    case SHREC_ROUTE:
      if ((f & SHIP_L_ON) && shipLoopNavBackRead(loop, s) == 0) shipLoopSetFlags(loop, SHIP_L_ROUTE);
      break;
    case SHREC_AIS:
      if (loop->ais) commAisRead(loop->ais, s);
      break;
    case SHREC_INFO:
      if (f & SHIP_L_ON) shipLoopReadInfo(loop, s);
      break;
    default:
      break;
  }
}

int shipLoopDrain(ship_loop_st *loop) {
  if (!loop || !loop->shipcom) return RC_BAD_ARGUMENT;
  bv_st *s = &loop->stream;
  if (!s->read_queue) {
    s->flags = BV_QUEUE | BV_READ;
    s->read_queue = &loop->shipcom->outbound;
  }
  int n = 0;
  for (;;) {
    int rc = bv_read_record2(s, -1);
    if (rc == RC_NOTHING) break;
    // A bad record is skipped and not counted; only an empty queue ends the loop.
    if (rc != 0) continue;
    int_dispatch(loop, s);
    n++;
  }
  return n;
}

static void *int_run(void *arg) {
  ship_loop_st *loop = (ship_loop_st *)arg;
  // Without an exchange the thread still goes through the normal ending, so shipLoopStop gets its
  // event instead of running into the timeout.
  if (!loop->shipcom) {
    shipLoopClearFlags(loop, SHIP_L_RUNS);
    __atomic_store_n(&loop->thread_done, 1, __ATOMIC_RELEASE);
    thr_event_set(&loop->exit_event);
    return nullptr;
  }
  bv_st *s = &loop->stream;
  // Resets the stream before linking it, so nothing read in an earlier run or by shipLoopDrain
  // carries over.
  bv_free(s);
  s->flags = BV_QUEUE | BV_READ;
  s->read_queue = &loop->shipcom->outbound;
  shipLoopSetFlags(loop, SHIP_L_LOST | SHIP_L_STALE);
  shipLoopOnOff(loop, 0);
  commAisOnOff(loop, 0);
  // Runs from here: a switch sent after this is never overtaken by the announcement above.
  shipLoopSetFlags(loop, SHIP_L_RUNS);
  while (!__atomic_load_n(&loop->stop, __ATOMIC_ACQUIRE)) {
    int rc = bv_read_record2(s, -1);
    if (rc == RC_NOTHING) {
      // The wait is limited because shipLoopStop only sets a variable and does not wake the queue:
      // an idle thread sees the stop after about 100 ms at most.
      thr_event_timedwait_ms(&s->read_queue->event, 100);
      rc = bv_read_record2(s, -1);
    }
    if (rc != 0) continue;
    int_dispatch(loop, s);
  }
  shipLoopClearFlags(loop, SHIP_L_RUNS);
  __atomic_store_n(&loop->thread_done, 1, __ATOMIC_RELEASE);
  // Must stay the last use of the record: once the event is set, shipLoopStop may return and
  // shipLoopFree may clear the memory.
  thr_event_set(&loop->exit_event);
  return nullptr;
}

// ---- timer step (GUI thread)

int shipTrans(ship_view_st *v, grid_st *grid) {
  if (!v || !grid) return RC_BAD_ARGUMENT;
  // The transform is copied only when the grid's epoch moved on; the points below are computed on
  // each call, since the positions may have changed without it.
  if (v->trans_version != grid->epoch) {
    v->trans = grid->trans;
    v->trans_version = grid->epoch;
  }
  // A position that is unknown or at a pole leaves the earlier pixel values untouched. Longitude
  // goes in as radians to match the scale of int_merc.
  if (int_known(v->lon, v->lat) && fabs(v->lat) < 90.0) {
    gt_xy_st p = {v->lon * M_PI / 180.0, int_merc(v->lat)};
    TransApplyPoint(&v->trans, &p);
    v->px = p.x;
    v->py = p.y;
  }
  if (int_known(v->anchor_lon, v->anchor_lat) && fabs(v->anchor_lat) < 90.0) {
    gt_xy_st p = {v->anchor_lon * M_PI / 180.0, int_merc(v->anchor_lat)};
    TransApplyPoint(&v->trans, &p);
    v->anchor_px = p.x;
    v->anchor_py = p.y;
  }
  return 0;
}

int shipCheckMods(ship_loop_st *loop, grid_st *grid, int tick) {
  if (!loop || !loop->conf) return RC_BAD_ARGUMENT;
  conf_st *conf = loop->conf;
  // Published before anything else, so that shipLoopRead on the loop thread stamps new fixes with
  // the current tick.
  __atomic_store_n(&loop->tick, tick, __ATOMIC_RELEASE);
  // Zero or negative settings fall back to these defaults. With them a fix is fresh up to an age
  // of 19 ticks, stale from 20 and lost from 80.
  int stale = conf->ship_fresh_ticks > 0 ? conf->ship_fresh_ticks : 20;
  int lost = conf->ship_lost_ticks > 0 ? conf->ship_lost_ticks : 80;
  // The age of the last fresh position, in ticks (wrap-safe).
  int32_t age = (int32_t)((uint32_t)tick - (uint32_t)__atomic_load_n(&loop->fix_tick, __ATOMIC_ACQUIRE));
  int32_t f = shipLoopFlags(loop);
  if (age >= lost) {
    // The redraw is asked for only on the change of state, not again on each tick while the data
    // stay lost. The drawn copy is left alone, so it keeps the last values.
    if ((f & (SHIP_L_LOST | SHIP_L_STALE)) != (SHIP_L_LOST | SHIP_L_STALE))
      shipLoopSetFlags(loop, SHIP_L_LOST | SHIP_L_STALE | SHIP_L_REDRAW);
    return 0;
  }
  if (age >= stale) {
    if (!(f & SHIP_L_STALE)) shipLoopSetFlags(loop, SHIP_L_STALE | SHIP_L_REDRAW);
    return 0;
  }
  ship_view_st *r = &loop->received, *d = &loop->drawn;
  // Both pictures are locked, the received one first. Other code that needs both must keep this
  // order, or two threads could wait for each other for ever.
  shipViewLock(r);
  shipViewLock(d);
  if (grid) {
    // Both copies are brought to the same grid transform, so that the pixel distance below
    // measures the ship's movement and not a change of the chart.
    shipTrans(r, grid);
    shipTrans(d, grid);
  }
  bool redraw = false;
  // Fresh ticks alone do not end the lost or stale state; the received picture must also mark its
  // position as valid.
  if ((f & (SHIP_L_LOST | SHIP_L_STALE)) && bm_bit_isset(&r->valid, SHIP_V_POS)) {
    shipLoopClearFlags(loop, SHIP_L_LOST | SHIP_L_STALE);
    redraw = true;
  }
  // The comparison is with what was last drawn, not with the previous record, so small steps add
  // up: moves of 0.8 pixels along a line give 0.8, 1.6 and then 2.4, which asks for a redraw.
  if (hypot(r->px - d->px, r->py - d->py) > 2.0) redraw = true;
  if (fabs(r->sog - d->sog) >= 1.0 || int_angle_diff(r->cog, d->cog) > 1.0) redraw = true;
  // This bit is SHIP_SF_NO_HEADING of the drawing. With it set, changes of heading and speed
  // through the water alone do not cause a redraw.
  if (!(conf->show_flags & 0x200u) && (int_angle_diff(r->hdg, d->hdg) > 1.0 || fabs(r->stw - d->stw) >= 1.0))
    redraw = true;
  // These are compared exactly, since the drawn values are plain copies of received ones and
  // differ only after a real change.
  if (r->route_version != d->route_version || r->active != d->active || r->arrival_dist != d->arrival_dist ||
      r->arrival_mode != d->arrival_mode)
    redraw = true;
  if (r->bow != d->bow || r->stern != d->stern || r->port != d->port || r->stbd != d->stbd) redraw = true;
  if (r->anchor_radius != d->anchor_radius || r->anchor_lon != d->anchor_lon || r->anchor_lat != d->anchor_lat ||
      r->anchor_counter != d->anchor_counter) {
    redraw = true;
    // A higher counter than the drawn one ends the local edit. An equal or lower one leaves it
    // open, though the anchor is still redrawn.
    if (r->anchor_counter > d->anchor_counter) {
      shipLoopClearFlags(loop, SHIP_L_ANCHOR_EDIT);
      loop->anchor_edit = 0;
    }
  }
  // The remembered course moves only past 3 degrees from itself: from 90, a course of 92 changes
  // nothing, while 94 becomes the new reference and stamps the tick.
  if (int_angle_diff(r->cog, loop->change_cog) > 3.0) {
    loop->change_cog = r->cog;
    __atomic_store_n(&loop->change_tick, tick, __ATOMIC_RELEASE);
  }
  // Copied on each fresh tick and without a redraw, so these two may be newer than the rest of the
  // drawn copy.
  d->cpa_dist = r->cpa_dist;
  d->cpa_time = r->cpa_time;
  // The values pass over together under both locks, so the position, its pixels and its validity
  // bits belong to the same received state. Changes below the thresholds wait here until something
  // asks for a redraw.
  if (redraw) {
    d->status = r->status;
    d->arrival_mode = r->arrival_mode;
    d->lat = r->lat;
    d->lon = r->lon;
    d->sog = r->sog;
    d->cog = r->cog;
    d->hdg = r->hdg;
    d->hdg_mag = r->hdg_mag;
    d->stw = r->stw;
    d->drift = r->drift;
    d->set = r->set;
    d->time = r->time;
    d->route_version = r->route_version;
    d->active = r->active;
    d->active_lon = r->active_lon;
    d->active_lat = r->active_lat;
    d->arrival_dist = r->arrival_dist;
    d->arrival_brg = r->arrival_brg;
    d->anchor_lon = r->anchor_lon;
    d->anchor_lat = r->anchor_lat;
    d->anchor_radius = r->anchor_radius;
    d->anchor_counter = r->anchor_counter;
    d->bow = r->bow;
    d->stern = r->stern;
    d->port = r->port;
    d->stbd = r->stbd;
    d->px = r->px;
    d->py = r->py;
    d->anchor_px = r->anchor_px;
    d->anchor_py = r->anchor_py;
    bm_copy(&d->valid, &r->valid);
    // The variation is computed again only when the ship is at least one degree of latitude or
    // longitude from where it was last computed: from latitude 50, 50.9 keeps the old value and 51
    // renews it. The reference moves only on success, so a failed computation is tried again at
    // the next redraw.
    if (int_known(d->lon, d->lat) && fabs(d->lat) <= 90.0 &&
        (fabs(d->lat - d->var_lat) >= 1.0 || fabs(d->lon - d->var_lon) >= 1.0)) {
      double var = 0;
      if (geomag_calc(&var, d->lat, d->lon) == 0) {
        d->magvar = var;
        d->var_lat = d->lat;
        d->var_lon = d->lon;
      }
    }
    // The bearing line depends on values just copied, so it is marked here for blineTrans to
    // compute again.
    d->bline_flags |= SHIP_BL_RECOMPUTE;
    // A zero radius means no anchor even if a position is given. Losing the anchor also ends an
    // edit in progress.
    if (d->anchor_radius != 0.0 && int_known(d->anchor_lon, d->anchor_lat)) {
      shipLoopSetFlags(loop, SHIP_L_ANCHOR);
    } else {
      shipLoopClearFlags(loop, SHIP_L_ANCHOR | SHIP_L_ANCHOR_EDIT);
      loop->anchor_edit = 0;
    }
  }
  rtwpmgr_st *mgr = r->routes;
  route_st *nav = mgr ? RWPMgrGetRoute(mgr, 0) : nullptr;
  // The active index counts only for the route version it was reported with. Applied to a route
  // changed since then, it could select a different point. This step does not depend on a redraw.
  if (nav && nav->version == r->route_version) nav->nav_target = r->active;
  if (redraw) shipLoopSetFlags(loop, SHIP_L_REDRAW);
  shipViewUnlock(d);
  shipViewUnlock(r);
  return 0;
}

int shipDoTimer(ship_loop_st *loop, grid_st *grid, view_st *view, int tick, int seconds, int second_started) {
  if (!loop) return RC_BAD_ARGUMENT;
  // Cleared at the start, so that after the call the flag tells whether something in this tick
  // needs drawing.
  shipLoopClearFlags(loop, SHIP_L_REDRAW);
  if (shipLoopFlags(loop) & SHIP_L_ON) {
    shipCheckMods(loop, grid, tick);
    if (shipLoopFlags(loop) & SHIP_L_ROUTE) {
      pthread_mutex_lock(&loop->echo_mutex);
      loop->echo_locked = 1;
      rtwpmgr_st *mgr = loop->received.routes;
      route_st *nav = mgr ? RWPMgrGetRoute(mgr, 0) : nullptr;
      // The echo is used only when the chart side has no navigation route or an empty one; an
      // existing route is never replaced by it.
      if (mgr && (!nav || !nav->head)) {
        navcomm_point_st *pts =
            loop->echo_count > 0 ? (navcomm_point_st *)calloc((size_t)loop->echo_count, sizeof *pts) : nullptr;
        if (pts || loop->echo_count == 0) {
          for (int i = 0; i < loop->echo_count; i++) {
            pts[i].lon = loop->echo[i].lon;
            pts[i].lat = loop->echo[i].lat;
            pts[i].kind = loop->echo[i].kind;
            pts[i].number = loop->echo[i].number;
            // The names are only lent: they still belong to the echo, which is why the route is
            // handed over before int_echo_clear frees them.
            pts[i].name = loop->echo[i].name;
          }
          navcomm_route_st rec = {loop->echo_count, loop->echo_active, loop->echo_version, pts};
          if (loop->echo_count > 0) GRouteNavComm(mgr, &rec);
          free(pts);
        }
      }
      // The echo is dropped whether it was used or not, so each one is considered only once.
      int_echo_clear(loop);
      loop->echo_locked = 0;
      pthread_mutex_unlock(&loop->echo_mutex);
      shipLoopClearFlags(loop, SHIP_L_ROUTE);
      shipLoopSetFlags(loop, SHIP_L_REDRAW);
    }
    shipDoTrack(loop);
  }
  // Outside the test of SHIP_L_ON, so AIS targets are kept up to date while the live ship is off.
  if (loop->ais) {
    commAisCheckMods(loop, grid, view, seconds);
    // Several ticks can fall within one second; second_started limits the clean-up to one of them,
    // at seconds 8, 16, 24 and so on.
    if (second_started && seconds % 8 == 0) commAisPeriodicCleanup(loop);
  }
  return 0;
}

int shipLoopGetPos(ship_loop_st *loop, double *lon, double *lat, double *course) {
  if (!loop) return RC_BAD_ARGUMENT;
  if (!(shipLoopFlags(loop) & SHIP_L_INIT)) return RC_NOT_FOUND;
  // Both coordinates are read under one lock, so they belong to the same fix even if the timer
  // step updates the copy.
  shipViewLock(&loop->drawn);
  double x = loop->drawn.lon, y = loop->drawn.lat;
  shipViewUnlock(&loop->drawn);
  if (!int_known(x, y)) return RC_NOT_FOUND;
  if (lon) *lon = x;
  if (lat) *lat = y;
  // This is the reference course of shipCheckMods, which may differ from the current one by up to
  // 3 degrees. A null pointer skips that output.
  if (course) *course = loop->change_cog;
  return 0;
}
