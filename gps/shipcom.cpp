// Ship-data exchange: the thread that applies the chart side's records to the own ship and
// sends back ship data, navigation and settings, the followed route and AIS targets.
#include "gps/shipcom.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "base/log.h"
#include "base/rc.h"
#include "gps/cport.h"
#include "gps/ais.h"
#include "gps/nmeaconf.h"
#include "gps/nmeaout.h"
#include "gps/ship.h"
#include "gps/shipnav.h"

// Runs the two-way record exchange between the own-ship state and the chart side. A pass has two
// halves around a wait: the first sends what a newly switched-on output still owes, the second
// sends changes and then applies the queued inbound records. Both directions share one stream over
// two queues, so just one thread may drive it. Ship state is touched under the ship mutex, and a
// record is composed in full before the mutex is released and the record written. Initialise the
// exchange before starting it, and free it only through the stop handshake.
static double int_merc(double lat) {
  double s = sin(lat * M_PI / 180.0);
  return 0.5 * log((1.0 + s) / (1.0 - s));
}

// One coordinate equal to SHIP_NONE is enough to make the whole position unknown.
static bool int_known(double lon, double lat) { return lon != SHIP_NONE && lat != SHIP_NONE; }

// ---- writers

int shipWrite(ship_st *ship, bv_st *s) {
  if (!ship || !s || !ship->conf) return RC_BAD_ARGUMENT;
  shipLock(ship);
  const double vals[10] = {ship->lat, ship->lon, ship->sog, ship->cog, ship->hdg, ship->hdg_mag,
                           ship->stw, ship->rot, ship->drift, ship->set};
  bv_save_int32(s, SHREC_SHIP);
  for (double v : vals) bv_save_double(s, v);
  bv_save_int64(s, ship->utc);
  bv_save_int32(s, ship->status);
  // One freshness bit per item, lowest bit first: item 10 goes to byte 10 / 8 = 1, bit 10 % 8 = 2.
  // The values above are sent even when stale, so the reader needs these bits to tell which ones
  // count.
  uint8_t bits[5] = {};
  for (int i = 0; i < SHIP_ITEMS; i++)
    if (shipItemFresh(ship, i)) bits[i / 8] |= (uint8_t)(1u << (i % 8));
  bv_save_bin(s, bits, sizeof bits);
  shipUnlock(ship);
  return bv_write_record(s);
}

int shipWriteInfo(ship_st *ship, bv_st *s) {
  if (!ship || !s) return RC_BAD_ARGUMENT;
  nmea_conf_st *c = ship->conf;
  if (!c) return 0;
  shipLock(ship);
  bv_save_int32(s, SHREC_INFO);
  bv_save_int32(s, ship->nav_route_id);
  bv_save_int32(s, ship->nav_active);
  // The active index can be -1, or 0 with no route at all, so it is checked against the array
  // before use. Without an active point the four leg fields go out as 0.0, which keeps the record
  // layout fixed.
  bool act = ship->nav_points && ship->nav_active >= 0 && ship->nav_active < ship->nav_count;
  bv_save_double(s, act ? ship->nav_points[ship->nav_active].lon : 0.0);
  bv_save_double(s, act ? ship->nav_points[ship->nav_active].lat : 0.0);
  bv_save_double(s, act ? c->LARD : 0.0);
  bv_save_double(s, act ? ship->leg_normal : 0.0);
  bv_save_int32(s, ship->arrival_mode);
  // An anchor alarm that still waits for its first fix has SHIP_NONE coordinates and is sent like
  // one that is off. Its position appears once the alarm check has filled it in.
  bool anchor = (c->LAF & NMEA_LAF_ANCHOR) && int_known(c->anchor_lon, c->anchor_lat);
  bv_save_double(s, anchor ? c->anchor_lon : SHIP_NONE);
  bv_save_double(s, anchor ? c->anchor_lat : SHIP_NONE);
  bv_save_double(s, anchor ? c->LAND : 0.0);
  bv_save_int32(s, anchor ? c->anchor_counter : 0);
  bv_save_double(s, c->dim_bow);
  bv_save_double(s, c->dim_stern);
  bv_save_double(s, c->dim_port);
  bv_save_double(s, c->dim_stbd);
  bv_save_double(s, c->LCPD);
  bv_save_int32(s, c->LCPT);
  shipUnlock(ship);
  return bv_write_record(s);
}

int shipNavBackWrite(ship_st *ship, bv_st *s) {
  if (!ship || !s) return RC_BAD_ARGUMENT;
  shipLock(ship);
  bv_save_int32(s, SHREC_ROUTE);
  bv_save_int32(s, ship->nav_count);
  bv_save_int32(s, ship->nav_active);
  bv_save_int32(s, ship->nav_route_id);
  // The mutex stays held over the whole loop because int_nav_drop frees this array and its names
  // when a route is replaced or cancelled.
  for (int i = 0; i < ship->nav_count; i++) {
    const nav_point_st *p = &ship->nav_points[i];
    bv_save_double(s, p->lon);
    bv_save_double(s, p->lat);
    bv_save_int32(s, p->kind);
    bv_save_int32(s, p->number);
    bv_save_str(s, p->name ? p->name : "");
  }
  shipUnlock(ship);
  return bv_write_record(s);
}

// ---- readers

static void int_points_free(nav_point_st *pts, int n) {
  // n may exceed the number of points actually read: the array comes from calloc, so unread
  // entries have null names, which free ignores.
  if (!pts) return;
  for (int i = 0; i < n; i++) free(pts[i].name);
  free(pts);
}

// Mutex held.
static void int_nav_drop(ship_st *ship) {
  int_points_free(ship->nav_points, ship->nav_count);
  ship->nav_points = nullptr;
  ship->nav_count = 0;
  // Index 0 with a count of 0 is not an active point, since the users of the index also test it
  // against the count.
  ship->nav_active = 0;
  ship->nav_prev = -1;
  ship->nav_route_id = 0;
  // Bearing, distances and times were derived from the dropped route, so they must not stay fresh
  // without it.
  shipNavExpire(ship);
}

int shipNavFree(ship_st *ship) {
  if (!ship) return RC_BAD_ARGUMENT;
  shipLock(ship);
  int_nav_drop(ship);
  shipUnlock(ship);
  return 0;
}

// The route is read whole into a new array first; only a complete record replaces the
// followed route, so a damaged or oversized one leaves the old route (and its output) running.
int shipNavRead(ship_st *ship, bv_st *s) {
  if (!ship || !s) return RC_BAD_ARGUMENT;
  int32_t n = 0, active = -1, version = 0;
  int rc = bv_load_int32(s, &n);
  // The count is bounded before it sizes the allocation and the loop below.
  if (rc == 0 && (n < 0 || n > SHREC_MAX_POINTS)) rc = RC_MALFORMED;
  if (rc == 0) rc = bv_load_int32(s, &active);
  if (rc == 0) rc = bv_load_int32(s, &version);
  nav_point_st *pts = nullptr;
  if (rc == 0 && n > 0) {
    pts = (nav_point_st *)calloc((size_t)n, sizeof *pts);
    if (!pts) rc = RC_NO_MEMORY;
  }
  for (int i = 0; rc == 0 && i < n; i++) {
    nav_point_st *p = &pts[i];
    rc = bv_load_double(s, &p->lon);
    if (rc == 0) rc = bv_load_double(s, &p->lat);
    // Longitude may run past 180, so a point at 190 is accepted. Latitude must stay strictly
    // inside 90, because int_merc would divide by zero at the pole.
    if (rc == 0 && (!isfinite(p->lon) || !isfinite(p->lat) || fabs(p->lat) >= 90.0 || fabs(p->lon) > 540.0))
      rc = RC_MALFORMED;
    if (rc == 0) rc = bv_load_int32(s, &p->kind);
    if (rc == 0) rc = bv_load_int32(s, &p->number);
    if (rc == 0) rc = bv_load_str(s, nullptr, &p->name, nullptr);
    // An empty name is kept as null, and shipNavBackWrite turns null back into an empty string.
    if (rc == 0 && p->name && !p->name[0]) {
      free(p->name);
      p->name = nullptr;
    }
    if (rc == 0) {
      p->x = p->lon * M_PI / 180.0;
      p->y = int_merc(p->lat);
      nmeaWptName(p, i);
    }
  }
  if (rc != 0) {
    // Also right when the failure came before the allocation, as pts is then still null.
    int_points_free(pts, n);
    if (__rc_log_mask)
      rc_log_output(RC_LOG_ERROR,
                    "GPS: ship data: the route to follow of %d points was refused (%d); the followed route is kept\n",
                    n, rc);
    return rc;
  }
  // A bad active index does not refuse the route; it only leaves it without an active point. With
  // 5 points, an index of 7 becomes -1.
  if (active < -1 || active >= n) active = -1;
  shipLock(ship);
  // The drop must come before the assignments: it frees the array the ship still points to and
  // resets the very fields set next. From here the ship owns pts and its names.
  int_nav_drop(ship);
  ship->nav_points = pts;
  ship->nav_count = n;
  ship->nav_active = active;
  ship->nav_route_id = version;
  shipUnlock(ship);
  return 0;
}

int shipWplRead(ship_st *ship, bv_st *s) {
  if (!ship || !s) return RC_BAD_ARGUMENT;
  // Unlike shipNavRead, this holds the mutex during the whole read, because each waypoint goes
  // straight into the shared list.
  shipLock(ship);
  int32_t n = 0;
  int rc = bv_load_int32(s, &n);
  if (rc == 0 && (n < 0 || n > SHREC_MAX_POINTS)) rc = RC_MALFORMED;
  for (int i = 0; rc == 0 && i < n; i++) {
    // Zeroed on each turn so that the name can be freed even if reading stopped before it.
    nav_point_st w = {};
    rc = bv_load_double(s, &w.lon);
    if (rc == 0) rc = bv_load_double(s, &w.lat);
    if (rc == 0 && (!isfinite(w.lon) || !isfinite(w.lat) || fabs(w.lat) >= 90.0)) rc = RC_MALFORMED;
    if (rc == 0) rc = bv_load_str(s, nullptr, &w.name, nullptr);
    if (rc != 0) {
      free(w.name);
      break;
    }
    w.kind = NAV_KIND_WPT;
    w.number = i;
    w.x = w.lon * M_PI / 180.0;
    w.y = int_merc(w.lat);
    nmeaWptName(&w, i);
    nav_point_st *slot = (nav_point_st *)obj_set_alloc(&ship->wpl_points, sizeof(nav_point_st));
    if (!slot) {
      free(w.name);
      rc = RC_NO_MEMORY;
      break;
    }
    *slot = w;
  }
  shipUnlock(ship);
  return rc;
}

int anchorReadSet(ship_st *ship, bv_st *s) {
  if (!ship || !s || !ship->conf) return RC_BAD_ARGUMENT;
  nmea_conf_st *c = ship->conf;
  int32_t mode = 0, counter = 0;
  double lon = 0, lat = 0, radius = 0;
  int rc = bv_load_int32(s, &mode);
  if (rc == 0) rc = bv_load_double(s, &lon);
  if (rc == 0) rc = bv_load_double(s, &lat);
  if (rc == 0) rc = bv_load_double(s, &radius);
  if (rc == 0) rc = bv_load_int32(s, &counter);
  if (rc != 0) return rc;
  // All fields are read before the mode is judged, and nothing on the ship has changed yet when a
  // mode is ignored or a read fails.
  if (mode < 0 || mode > 2) return 0;
  // Only mode 2 uses the position and radius, so the other modes pass whatever those fields hold.
  if (mode == 2 && (!isfinite(lon) || !isfinite(lat) || fabs(lat) > 90.0 || fabs(lon) > 180.0 || !isfinite(radius) ||
                    radius < 0))
    return RC_MALFORMED;
  shipLock(ship);
  if (mode == 2) {
    c->LAF |= NMEA_LAF_ANCHOR;
    c->anchor_lon = lon;
    c->anchor_lat = lat;
    c->LAND = radius;
  } else if (mode == 1) {
    c->LAF |= NMEA_LAF_ANCHOR;
    // SHIP_NONE in both coordinates tells the alarm check to take the next fresh position as the
    // anchor. The radius stays as it was.
    c->anchor_lon = c->anchor_lat = SHIP_NONE;
  } else {
    c->LAF &= ~NMEA_LAF_ANCHOR;
  }
  c->anchor_counter = counter;
  ship->flags |= SHIP_F_ANCHOR;
  shipUnlock(ship);
  // Called after the unlock, so this function does not hold the ship mutex while UI code runs.
  if (c->ui_event_fn) c->ui_event_fn(1);
  return 0;
}

int shipAnchorSet(ship_st *ship, int mode) {
  if (!ship || !ship->conf) return RC_BAD_ARGUMENT;
  nmea_conf_st *c = ship->conf;
  // Mode 2 is not accepted here since no position is passed in. The guard radius and the anchor
  // counter are left untouched.
  if (mode != 0 && mode != 1) return 0;
  shipLock(ship);
  if (mode == 1) {
    c->LAF |= NMEA_LAF_ANCHOR;
    c->anchor_lon = c->anchor_lat = SHIP_NONE;
  } else {
    c->LAF &= ~NMEA_LAF_ANCHOR;
  }
  ship->flags |= SHIP_F_ANCHOR;
  shipUnlock(ship);
  return 0;
}

int shipUpdateConf(ship_st *ship, nmea_conf_st *conf) {
  if (!ship || !conf) return RC_BAD_ARGUMENT;
  shipLock(ship);
  if (conf->LAF & NMEA_LAF_PERPENDICULAR) ship->arrival_mode |= 1;
  else ship->arrival_mode &= ~1;
  shipUnlock(ship);
  return 0;
}

// ---- the exchange

int shipComInit(shipcom_st *x, nmea_conf_st *conf) {
  if (!x) return RC_BAD_ARGUMENT;
  // Clears without freeing, so it must not be called on an exchange whose queues are in use.
  memset(x, 0, sizeof *x);
  x->conf = conf;
  if (conf) conf->ship_exchange = x;
  thr_event_init(&x->exit_event);
  thr_event_init(&x->wake);
  evtQueueInit(&x->inbound);
  evtQueueInit(&x->outbound);
  x->stream.flags = BV_QUEUE | BV_READ | BV_WRITE;
  // The stream points at queues inside the same record, so the record must not be moved or copied
  // after this.
  x->stream.read_queue = &x->inbound;
  x->stream.write_queue = &x->outbound;
  return 0;
}

int shipComRun(shipcom_st *x) {
  if (!x || !x->conf) return RC_BAD_ARGUMENT;
  if (x->flags & SHCOM_F_STARTED) return RC_EXISTS;
  // Cleared before the thread exists; otherwise a stop left set would end the loop on its first
  // test.
  __atomic_store_n(&x->stop, 0, __ATOMIC_RELEASE);
  x->flags |= SHCOM_F_STARTED;
  if (thr_create(&x->thread, shipComLoop, x) != 0) {
    // Taken back on failure, or shipComFree would wait for a thread that never started.
    x->flags &= ~SHCOM_F_STARTED;
    return RC_BAD_ARGUMENT;
  }
  return 0;
}

int commPortSHCOMSend(shipcom_st *x) {
  if (!x) return RC_BAD_ARGUMENT;
  thr_event_set(&x->wake);
  return 0;
}

int shipComFree(shipcom_st *x) {
  if (!x) return RC_BAD_ARGUMENT;
  // The stop flag is stored before the wake-up, so the woken loop finds it set and does not begin
  // another wait.
  __atomic_store_n(&x->stop, 1, __ATOMIC_RELEASE);
  if (x->flags & SHCOM_F_STARTED) {
    thr_event_set(&x->wake);
    if (thr_event_wait_set_ms(&x->exit_event, 4000) != 0) {
      // Everything stays: the thread may still use the queues, the stream and the events.
      if (__rc_log_mask) rc_log_output(RC_LOG_ERROR, "GPS: the ship data exchange thread still runs at shutdown\n");
      return RC_TIMEOUT;
    }
    thr_destroy(&x->thread);
  }
  bv_free(&x->stream);
  evtQueueFree(&x->inbound);
  evtQueueFree(&x->outbound);
  thr_event_destroy(&x->exit_event);
  thr_event_destroy(&x->wake);
  nmea_conf_st *conf = x->conf;
  // Unlinks only itself: the context may have been linked to another exchange since.
  if (conf && conf->ship_exchange == x) conf->ship_exchange = nullptr;
  memset(x, 0, sizeof *x);
  return 0;
}

static int32_t int_count(ship_st *ship, int k) { return ship->items[k].count; }

// Applies one inbound record; its type was read. Notes AIS and ship-info switches.
static void int_dispatch(shipcom_st *x, ship_st *ship, int32_t type, bool *switched) {
  bv_st *s = &x->stream;
  int rc = 0;
  switch (type) {
    case SHREC_FOLLOW:
      rc = shipNavRead(ship, s);
      if (rc == 0) {
        shipLock(ship);
        // SHIP_F_LEG forces the leg to be recomputed even if version and index equal those last
        // seen. SHIP_F_REPLACED lets the next arrival check clear the alarm of the old route.
        ship->flags |= SHIP_F_LEG | SHIP_F_REPLACED;
        shipNavCalc(ship);
        shipUnlock(ship);
      }
      break;
    case SHREC_CANCEL:
      // shipNavFree takes and releases the mutex itself, so the flag is set under a second lock.
      shipNavFree(ship);
      shipLock(ship);
      ship->flags |= SHIP_F_REPLACED;
      shipUnlock(ship);
      break;
    case SHREC_AIS_ONOFF: {
      int32_t on = 0;
      rc = bv_load_int32(s, &on);
      if (rc == 0) {
        // The sent bit is dropped too, so switching AIS on, even when it was on already, makes the
        // next pass send the initial set again.
        x->state &= ~(SHCOM_S_AIS | SHCOM_S_AIS_SENT);
        if (on) x->state |= SHCOM_S_AIS;
        *switched = true;
      }
      break;
    }
    case SHREC_SHIP_ONOFF: {
      int32_t on = 0;
      rc = bv_load_int32(s, &on);
      if (rc == 0) {
        if (on) x->state |= SHCOM_S_SHIP;
        else x->state &= ~SHCOM_S_SHIP;
        *switched = true;
      }
      break;
    }
    case SHREC_WPL: rc = shipWplRead(ship, s); break;
    case SHREC_ANCHOR: rc = anchorReadSet(ship, s); break;
    default: break;
  }
  // Counts records whose reader failed. An unknown type leaves rc at 0 and is passed over without
  // being counted.
  if (rc != 0) __atomic_fetch_add(&x->bad_records, 1, __ATOMIC_RELAXED);
}

// First half of a pass: what is due before the wait.
static void int_pass_begin(shipcom_st *x, ship_st *ship, ais_mgr_st *ais) {
  bv_st *s = &x->stream;
  if (x->state & SHCOM_S_SHIP) {
    if (!(x->state & SHCOM_S_INFO_SENT)) {
      shipWriteInfo(ship, s);
      x->state |= SHCOM_S_INFO_SENT;
    }
    if (!(x->state & SHCOM_S_ROUTE_SENT)) {
      // The lock covers just the count, because shipNavBackWrite locks for itself.
      shipLock(ship);
      int n = ship->nav_count;
      shipUnlock(ship);
      if (n > 0) shipNavBackWrite(ship, s);
      x->state |= SHCOM_S_ROUTE_SENT;
    }
  }
  if ((x->state & SHCOM_S_AIS) && !(x->state & SHCOM_S_AIS_SENT)) {
    if (ais && aisHasData(ais) == 1) aisWriteInitial(ais, s);
    // Set even if there was no AIS data yet; later targets go out as changes in int_pass_end.
    x->state |= SHCOM_S_AIS_SENT;
  }
}

// Second half: changes sent, inbound records applied.
static void int_pass_end(shipcom_st *x, nmea_conf_st *conf, ship_st *ship, ais_mgr_st *ais) {
  bv_st *s = &x->stream;
  shipLock(ship);
  // The counters are copied under one lock, then compared without it, as the writers below take
  // the mutex themselves.
  int32_t now[3] = {int_count(ship, SHIP_I_POS), int_count(ship, SHIP_I_SOG), int_count(ship, SHIP_I_COG)};
  int32_t nav = int_count(ship, SHIP_I_SETTINGS);
  shipUnlock(ship);
  bool changed = false;
  for (int i = 0; i < 3; i++)
    if (now[i] != x->seen[i]) changed = true;
  // Several updates between two passes collapse into one record: if the SOG counter goes from 7 to
  // 10, shipWrite runs once with the latest values.
  if (changed) memcpy(x->seen, now, sizeof now);
  if (x->state & SHCOM_S_SHIP) {
    if (changed) shipWrite(ship, s);
    if (nav != x->seen_nav) shipWriteInfo(ship, s);
  }
  // Pending AIS changes are closed by aisEndWrite in both branches, with 1 after a write and 0
  // when nobody is to receive them.
  if (ais && aisWantWrite(ais) == 1) {
    if (x->state & (SHCOM_S_AIS | SHCOM_S_AIS_SENT)) {
      aisWrite(ais, s, 1);
      aisEndWrite(ais, 1);
    } else {
      aisEndWrite(ais, 0);
    }
  }
  bool switched = false;
  // Drains the queue until nothing is left. A record that cannot be read is skipped, and the stop
  // flag is tested each turn so that a long queue does not delay shutdown.
  while (!__atomic_load_n(&x->stop, __ATOMIC_ACQUIRE)) {
    int rc = bv_read_record2(s, -1);
    if (rc == RC_NOTHING) break;
    if (rc != 0) continue;
    int32_t type = 0;
    if (bv_load_int32(s, &type) != 0) continue;
    int_dispatch(x, ship, type, &switched);
  }
  // Done once after the whole queue, so only the final state matters: AIS off and ship on in the
  // same batch give a single call with 4. The 8 is for both being off.
  if (switched && conf->port_mgr)
    commMgrAllPortsCtl(conf->port_mgr, (x->state & (SHCOM_S_AIS | SHCOM_S_SHIP)) ? 4 : 8);
  // nav was read before the inbound records were applied, so a counter change they cause still
  // differs at the next pass and is sent then.
  x->seen_nav = nav;
}

int shipComStep(shipcom_st *x) {
  if (!x || !x->conf || !x->conf->ship || !x->conf->ship->items) return RC_BAD_ARGUMENT;
  int_pass_begin(x, x->conf->ship, x->conf->ais_mgr);
  int_pass_end(x, x->conf, x->conf->ship, x->conf->ais_mgr);
  return 0;
}

void *shipComLoop(void *arg) {
  shipcom_st *x = (shipcom_st *)arg;
  nmea_conf_st *conf = x->conf;
  ship_st *ship = conf ? conf->ship : nullptr;
  if (!ship || !ship->items) {
    // Signalled on this early exit as well, or shipComFree would wait its full time and report a
    // timeout.
    thr_event_set(&x->exit_event);
    return nullptr;
  }
  ais_mgr_st *ais = conf->ais_mgr;
  while (!__atomic_load_n(&x->stop, __ATOMIC_ACQUIRE)) {
    int_pass_begin(x, ship, ais);
    // The result is ignored on purpose: a timeout leads to the same second half as a wake-up.
    thr_event_timedwait_ms(&x->wake, 2000);
    int_pass_end(x, conf, ship, ais);
    if (nmeaGetStop(conf)) break;
  }
  // Must be the last use of x, because shipComFree destroys and clears the record once it sees
  // this event.
  thr_event_set(&x->exit_event);
  return nullptr;
}
