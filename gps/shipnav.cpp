// Navigation, odometer and instrument alarms.
#include "gps/shipnav.h"

#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/log.h"
#include "base/navmath.h"
#include "base/rc.h"
#include "gps/nmeaconf.h"
#include "gps/ship.h"

// ---- Odometer.

int shipOdoLoad(ship_st *ship, const char *path) {
  if (!ship || !path) return RC_BAD_ARGUMENT;
  // The path is replaced before the file is read, so shipOdoSave has a place to write even if the
  // load fails.
  free(ship->odo_path);
  ship->odo_path = strdup(path);
  if (!ship->odo_path) return RC_NO_MEMORY;
  if (!ship->odo_keys) {
    ship->odo_keys = (keyval_st *)calloc(1, sizeof(keyval_st));
    if (!ship->odo_keys) return RC_NO_MEMORY;
  }
  // The loaded keys stay with the ship, and shipOdoSave updates the count in this same set. On any
  // error below the odometer value is left unchanged.
  int rc = kv_load(path, ship->odo_keys);
  if (rc) return rc;
  // A file without a count of tenths is damaged, not an odometer at 0.
  char *v = nullptr;
  if (keyval_get_str_m(ship->odo_keys, "ODO", &v, 0, nullptr) != 0 || !v) return RC_MALFORMED;
  char *end = nullptr;
  errno = 0;
  long long tenths = strtoll(v, &end, 10);
  while (end && (*end == ' ' || *end == '\t' || *end == '\r')) end++;
  // Refuses overflow, a negative count and text after the number, so "12x" fails. "12345" is
  // accepted and gives 1234.5 m.
  if (end == v || !end || *end || errno == ERANGE || tenths < 0) return RC_MALFORMED;
  ship->odo = tenths / 10.0;
  return 0;
}

int shipOdoSave(ship_st *ship) {
  if (!ship || !ship->odo_path) return RC_BAD_ARGUMENT;
  if (!ship->odo_keys) {
    ship->odo_keys = (keyval_st *)calloc(1, sizeof(keyval_st));
    if (!ship->odo_keys) return RC_NO_MEMORY;
  }
  // Tenths of a metre as a 64-bit count: a 32-bit one ends at 214,748 km.
  char num[32];
  // The cast cuts off what is below a tenth: 1234.56 m is stored as 12345 and loads again as
  // 1234.5 m.
  snprintf(num, sizeof num, "%lld", (long long)(ship->odo * 10.0));
  int rc = keyval_set_str(ship->odo_keys, "ODO", num, 0);
  if (rc) return rc;
  // Written aside and renamed over the old file by the key-value writer.
  rc = kv_save(ship->odo_path, ship->odo_keys, 0);
  if (rc && __rc_log_mask)
    rc_log_output(RC_LOG_ERROR, "GPS: odometer not saved to %s (%d)\n", ship->odo_path, rc);
  return rc;
}

int shipOdoCalc(ship_st *ship) {
  if (!ship) return RC_BAD_ARGUMENT;
  // The reference point is kept while stationary, so later movement is measured from where it last
  // stood.
  if (ship->status & SHIP_S_STATIONARY) return 0;
  // Losing the position drops the reference point, so the distance covered during the gap is not
  // added when the position returns.
  if (!shipItemFresh(ship, SHIP_I_POS) || ship->lat == SHIP_NONE) {
    ship->odo_lon = ship->odo_lat = SHIP_NONE;
    return 0;
  }
  if (ship->odo_lon == SHIP_NONE || ship->odo_lat == SHIP_NONE) {
    ship->odo_lon = ship->lon;
    ship->odo_lat = ship->lat;
    ship->odo_ticks = 0;
    return 0;
  }
  // Distance is checked once every odo_period calls, counted only while there is a usable position
  // and a reference point.
  if (++ship->odo_ticks < ship->odo_period) return 0;
  ship->odo_ticks = 0;
  double d = 0;
  LL2Rline(nullptr, &d, nullptr, nullptr, ship->odo_lon, ship->odo_lat, ship->lon, ship->lat);
  // Small moves are held back, not lost, because the reference point stays put. At 8, 16 and then
  // 24 m from it, only the third check adds, and it adds the full 24 m. This keeps position jitter
  // out of the total.
  if (d > 20.0) {
    ship->odo += d;
    ship->odo_lon = ship->lon;
    ship->odo_lat = ship->lat;
  }
  return 0;
}

// ---- Navigation.

static const int kNavEntries[] = {SHIP_I_BTN, SHIP_I_VMG, SHIP_I_XTE, SHIP_I_DTN,
                                  SHIP_I_ETE, SHIP_I_DTD, SHIP_I_TTD, SHIP_I_SETTINGS};

// Marks the values derived from a route as stale, so that readers testing freshness stop using
// them. The numbers themselves are not reset.
void shipNavExpire(ship_st *ship) {
  for (int k : kNavEntries) shipItemExpire(ship, k);
}

// Only the low four bits of kind are compared, so higher bits do not affect the result. Points of
// this kind are never chosen as a target or a leg end.
static inline bool int_dl(const nav_point_st *p) { return (p->kind & 0xF) == NAV_KIND_DL; }

// Guards each use of nav_points[nav_active]. An index of -1 means no target, and index 0 on an
// empty route fails the count test.
static inline bool int_have_active(const ship_st *s) {
  return s->nav_points && s->nav_count > 0 && s->nav_active >= 0 && s->nav_active < s->nav_count;
}

// Moves on to the next point that is not of the DL kind: from 2, with point 3 of that kind, to 4.
// Past the end the index becomes -1, which stops navigation although the points remain. Changes
// shared route state, so the caller needs the ship mutex, as for shipNavCalc.
int shipNavNextPoint(ship_st *ship) {
  if (!ship) return RC_BAD_ARGUMENT;
  for (int i = ship->nav_active + 1; i < ship->nav_count; i++) {
    if (!int_dl(&ship->nav_points[i])) {
      ship->nav_active = i;
      return 0;
    }
  }
  ship->nav_active = -1;
  return RC_NOT_FOUND;
}

int shipNavCalc(ship_st *ship) {
  if (!ship) return RC_BAD_ARGUMENT;
  // The request comes from int_arrival during an alarm check and is carried out here, at the start
  // of the next calculation.
  if (ship->flags & SHIP_F_ADVANCE) {
    shipNavNextPoint(ship);
    ship->flags &= ~SHIP_F_ADVANCE;
    ship->flags |= SHIP_F_LEG | SHIP_F_NAVCHG;
  }
  if (!int_have_active(ship)) {
    // The remembered index makes the expiry happen once, when the target disappears, and not on
    // every call without a route.
    if (ship->nav_seen_active != -1) {
      shipNavExpire(ship);
      ship->nav_seen_active = -1;
    }
    return RC_NOT_FOUND;
  }
  // The remembered route and index are kept here, so the same target is not announced again when
  // the position returns.
  if (!shipItemFresh(ship, SHIP_I_POS)) {
    shipNavExpire(ship);
    return RC_NOT_FOUND;
  }
  // A new version or a new index both count as a new target. SHIP_F_ANNOUNCE is picked up by
  // int_arrival, and SHIP_F_LEG by the block below.
  if (ship->nav_route_id != ship->nav_seen_route || ship->nav_active != ship->nav_seen_active) {
    ship->nav_seen_route = ship->nav_route_id;
    ship->nav_seen_active = ship->nav_active;
    ship->flags |= SHIP_F_ANNOUNCE | SHIP_F_LEG | SHIP_F_OUTPUT | SHIP_F_NAVCHG;
  }
  const nav_point_st *pts = ship->nav_points;
  const nav_point_st *act = &pts[ship->nav_active];
  // These values depend on the route alone, not on the ship's position, so they are worked out
  // once per leg.
  if (ship->flags & SHIP_F_LEG) {
    ship->flags &= ~SHIP_F_LEG;
    ship->nav_prev = -1;
    for (int i = ship->nav_active - 1; i >= 0; i--)
      if (!int_dl(&pts[i])) {
        ship->nav_prev = i;
        break;
      }
    if (ship->nav_prev >= 0) {
      const nav_point_st *p = &pts[ship->nav_prev];
      LL2Rline(&ship->leg_course, &ship->leg_length, nullptr, nullptr, p->lon, p->lat, act->lon, act->lat);
      // The direction at right angles to the leg, which shipNavArrived uses to tell whether the
      // point has been passed.
      ship->leg_normal = shipAngle360(ship->leg_course + 90.0);
    }
    // Sums the legs beyond the active point. With 500 m and 300 m to go after it, rest is 800. A
    // skipped DL point does not bend the path, as the distance runs straight between its
    // neighbours.
    double rest = 0;
    int last = ship->nav_active;
    for (int i = ship->nav_active + 1; i < ship->nav_count; i++) {
      if (int_dl(&pts[i])) continue;
      double d = 0;
      LL2Rline(nullptr, &d, nullptr, nullptr, pts[last].lon, pts[last].lat, pts[i].lon, pts[i].lat);
      rest += d;
      last = i;
    }
    ship->route_rest = rest;
  }
  LL2Rline(&ship->btn, &ship->dtn, nullptr, nullptr, ship->lon, ship->lat, act->lon, act->lat);
  // 200 m to the active point and 800 m beyond it make 1000 m to the destination.
  ship->dtd = ship->route_rest + ship->dtn;
  shipItemDerive(ship, SHIP_I_BTN);
  shipItemDerive(ship, SHIP_I_DTN);
  shipItemDerive(ship, SHIP_I_DTD);
  // The first target has no leg leading to it, so there is no track to be off.
  if (ship->nav_prev < 0) {
    shipItemExpire(ship, SHIP_I_XTE);
  } else {
    // Leg course 90, bearing 80 and 1000 m to go give sin(10°) * 1000, about 174 m. A positive
    // result puts the ship to the right of the leg, a negative one to the left.
    ship->xte = sin(shipAngle360(ship->leg_course - ship->btn) * NAV_DEG2RAD) * ship->dtn;
    shipItemDerive(ship, SHIP_I_XTE);
  }
  bool vmg_ok = shipItemFresh(ship, SHIP_I_SOG) && shipItemFresh(ship, SHIP_I_COG);
  if (!vmg_ok) {
    shipItemExpire(ship, SHIP_I_VMG);
  } else {
    // The part of the ground speed that points at the target: 10 on course 30 with the target at
    // 90 gives 10 * cos(60°) = 5. It is negative when moving away.
    ship->vmg = ship->sog == 0 ? 0.0 : ship->sog * cos((ship->btn - ship->cog) * NAV_DEG2RAD);
    shipItemDerive(ship, SHIP_I_VMG);
  }
  // Times need real progress towards the target. Zero speed would divide by zero and a negative
  // one give a negative time, so both entries expire instead.
  if (vmg_ok && ship->vmg > 0) {
    // Metres and km/h give seconds: 5000 m at 10 km/h is 5000 * 3600 / 10000 = 1800 s.
    ship->ete = (int32_t)(ship->dtn * 3600.0 / (ship->vmg * 1000.0));
    ship->ttd = (int32_t)(ship->dtd * 3600.0 / (ship->vmg * 1000.0));
    shipItemDerive(ship, SHIP_I_ETE);
    shipItemDerive(ship, SHIP_I_TTD);
  } else {
    shipItemExpire(ship, SHIP_I_ETE);
    shipItemExpire(ship, SHIP_I_TTD);
  }
  return 0;
}

int shipNavArrived(ship_st *ship) {
  if (!ship || !ship->conf) return RC_BAD_ARGUMENT;
  // Relies on dtn and btn from shipNavCalc, which therefore has to run first for the same position
  // and target.
  if (!shipItemFresh(ship, SHIP_I_POS) || !int_have_active(ship)) return RC_NOT_FOUND;
  const nmea_conf_st *c = ship->conf;
  if (ship->dtn > c->LARD) return 0;
  // Being inside the circle is then not enough; the ship must also have reached the line across
  // the point. On leg course 90 the normal is 180: a target ahead at 90 gives 270, not arrived,
  // and one behind at 270 gives 90, arrived.
  if ((c->LAF & NMEA_LAF_PERPENDICULAR) && !(shipAngle360(ship->btn - ship->leg_normal) < 180.0))
    return 0;
  return 1;
}

// ---- Alarms.

static void int_raise(ship_alarm_st *a) {
  // A dismissed alarm stays quiet while its cause lasts. int_clear removes that mark when the
  // cause ends, so the next occurrence can raise it again.
  if (a->flags & (ALARM_RAISED | ALARM_DISMISSED)) return;
  a->flags |= ALARM_RAISED;
  a->state_count++;
}

// Clears the alarm and drops the given extra bits.
static void int_clear(ship_alarm_st *a, int extra = ALARM_DISMISSED) {
  bool was = a->flags & ALARM_RAISED;
  // Passing ALARM_DISMISS_ASK as an extra bit also throws away a dismissal that was asked but not
  // yet handled.
  a->flags &= ~(ALARM_RAISED | ALARM_DISMISSED | extra);
  // The counter moves only on a real change, so repeated clearing of a quiet alarm is not seen as
  // news.
  if (was) a->state_count++;
}

static void int_vtext(ship_alarm_st *a, int code, bool force, const char *fmt, va_list ap) {
  // The checks run again and again with the same outcome; without this test status_count would
  // rise each time. Force is for a text that differs under an unchanged code, such as the name of
  // the next waypoint.
  if (a->code == code && !force) return;
  vsnprintf(a->text, sizeof a->text, fmt, ap);
  a->code = code;
  a->status_count++;
}

static void int_text(ship_alarm_st *a, int code, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
static void int_text(ship_alarm_st *a, int code, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int_vtext(a, code, false, fmt, ap);
  va_end(ap);
}

static void int_text_force(ship_alarm_st *a, int code, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
static void int_text_force(ship_alarm_st *a, int code, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int_vtext(a, code, true, fmt, ap);
  va_end(ap);
}

// The dismissal step; true when a dismissal had been asked.
static bool int_dismiss(ship_alarm_st *a) {
  if (!(a->flags & ALARM_DISMISS_ASK)) return false;
  // Only a raised alarm becomes dismissed. A request on a quiet one is just consumed, so it does
  // not silence the next real alarm.
  if (a->flags & ALARM_RAISED) {
    a->flags |= ALARM_DISMISSED;
    a->state_count++;
  }
  a->flags &= ~(ALARM_RAISED | ALARM_DISMISS_ASK);
  return true;
}

// Needs a valid active point, which the callers have checked. A point without a name is shown by
// its index, for instance "Arrived at waypt. 3".
static void int_point_text(ship_st *s, ship_alarm_st *a, int code, const char *what, bool force) {
  const nav_point_st *p = &s->nav_points[s->nav_active];
  int k = p->kind & 0xF;
  const char *kind = k == NAV_KIND_WPT ? "waypt." : k == NAV_KIND_GC ? "GC pt." : "point";
  if (p->name && p->name[0]) {
    if (force) int_text_force(a, code, "%s %s %s", what, kind, p->name);
    else int_text(a, code, "%s %s %s", what, kind, p->name);
  } else {
    if (force) int_text_force(a, code, "%s %s %d", what, kind, s->nav_active);
    else int_text(a, code, "%s %s %d", what, kind, s->nav_active);
  }
}

static void int_arrival(ship_st *s, const nmea_conf_st *c) {
  ship_alarm_st *a = &s->alarm_arrival;
  int laf = c->LAF;
  bool stale = !shipItemFresh(s, SHIP_I_POS);
  bool quiet_reset = (laf & NMEA_LAF_NEXT_MASK) || (s->flags & SHIP_F_REPLACED);
  if (stale || !int_have_active(s)) {
    // Without position or route, a raised arrival alarm is kept unless a next-point setting or a
    // replaced route asks for the quiet reset.
    if (quiet_reset) int_clear(a, ALARM_DISMISS_ASK | ALARM_DISMISSED);
    a->flags |= ALARM_MISSING;
    if (stale) int_text(a, 1, "No position data");
    else int_text(a, 2, "No current route");
  } else {
    if (a->flags & ALARM_MISSING) {
      a->flags &= ~ALARM_MISSING;
      int_text(a, 3, "Following route");
    }
    if (s->flags & SHIP_F_ANNOUNCE) {
      // Forced because code 4 may already stand there with the previous point's name.
      int_point_text(s, a, 4, "Enroute to", true);
      // A dismissal belonged to the previous target and must not mute the arrival at this one.
      a->flags &= ~ALARM_DISMISSED;
      if (quiet_reset) int_clear(a, ALARM_DISMISS_ASK | ALARM_DISMISSED);
      s->flags &= ~(SHIP_F_ANNOUNCE | SHIP_F_ARRIVED);
    }
    if (shipNavArrived(s) == 1) {
      // Code 5 marks that this arrival was already reported, so the text and the extra count for
      // the chime happen once per target.
      if (a->code != 5) {
        int_point_text(s, a, 5, "Arrived at", false);
        if ((laf & NMEA_LAF_CHIME) && (a->flags & ALARM_RAISED)) a->state_count++;
      }
      // A MOB point gets the arrival text but neither raises the alarm nor advances, so it stays
      // the target.
      if (!(s->nav_points[s->nav_active].kind & NAV_KIND_MOB)) {
        if (laf & NMEA_LAF_ARRIVAL) {
          int_raise(a);
          s->flags |= SHIP_F_ARRIVED;
        } else {
          if (a->flags & ALARM_RAISED) int_clear(a, ALARM_DISMISS_ASK | ALARM_DISMISSED);
          s->flags &= ~SHIP_F_ARRIVED;
        }
        // With no next-point bit set the route advances at once; with NMEA_LAF_NEXT_DISMISS it
        // waits for a dismissal. This must come before int_dismiss, which clears the request bit
        // tested here.
        if (!(laf & NMEA_LAF_NEXT_NONE)) {
          if (!(laf & NMEA_LAF_NEXT_MASK)) s->flags |= SHIP_F_ADVANCE;
          else if ((laf & NMEA_LAF_NEXT_DISMISS) && (a->flags & ALARM_DISMISS_ASK)) s->flags |= SHIP_F_ADVANCE;
        }
      }
    }
  }
  if (int_dismiss(a)) s->flags &= ~SHIP_F_ARRIVED;
  // The replaced mark lasts for one check only, after quiet_reset has used it.
  s->flags &= ~SHIP_F_REPLACED;
}

static void int_depth(ship_st *s, const nmea_conf_st *c) {
  ship_alarm_st *a = &s->alarm_depth;
  // The alarm watches the water under the keel: below-keel depth, else the transducer's, else
  // the surface depth less the draft.
  double depth;
  int code;
  if (shipItemFresh(s, SHIP_I_DBK)) {
    depth = s->dbk;
    code = 3;
  } else if (shipItemFresh(s, SHIP_I_DBT)) {
    depth = s->dbt;
    code = 2;
  } else if (shipItemFresh(s, SHIP_I_DBS)) {
    // A surface depth of 6.0 with a draft of 2.5 leaves 3.5 to compare with the limit.
    depth = s->dbs - c->LDPDR;
    code = 1;
  } else {
    int_text(a, 4, "No depth data");
    int_clear(a, ALARM_DISMISS_ASK | ALARM_DISMISSED);
    a->flags |= ALARM_MISSING;
    int_dismiss(a);
    return;
  }
  a->flags &= ~ALARM_MISSING;
  // A minimum depth of 0 means no depth alarm.
  if (c->LDPAL > 0 && depth <= c->LDPAL) {
    // With the alarm switched off the text still reports the shallow water, but nothing is raised.
    if (c->LAF & NMEA_LAF_DEPTH) int_raise(a);
    else int_clear(a);
    int_text(a, 5, "Shallow depth limit reached");
  } else {
    static const char *names[] = {"", "DBS", "DBT", "DBK"};
    // The code names the source, so a change from DBT to DBK rewrites the text although the alarm
    // state stays the same.
    int_text(a, code, "Have depth data (%s)", names[code]);
    int_clear(a);
  }
  int_dismiss(a);
}

static void int_xte(ship_st *s, const nmea_conf_st *c) {
  ship_alarm_st *a = &s->alarm_xte;
  if (!shipItemFresh(s, SHIP_I_XTE)) {
    int_text(a, 1, "No XTE data");
    // Missing data ends the alarm and any dismissal, so an excess found after the data returns
    // raises it afresh.
    int_clear(a, ALARM_DISMISS_ASK | ALARM_DISMISSED);
    a->flags |= ALARM_MISSING;
  } else {
    a->flags &= ~ALARM_MISSING;
    // A limit of 0 means no cross-track alarm.
    if (c->LXTD > 0 && fabs(s->xte) >= c->LXTD) {
      if (c->LAF & NMEA_LAF_XTE) int_raise(a);
      else int_clear(a);
      int_text(a, 3, "XTE exceeded limit");
    } else {
      int_text(a, 2, "XTE within defined limits");
      int_clear(a);
    }
  }
  int_dismiss(a);
}

static void int_anchor(ship_st *s, nmea_conf_st *c) {
  ship_alarm_st *a = &s->alarm_anchor;
  if (!shipItemFresh(s, SHIP_I_POS)) {
    int_text(a, 1, "No position data");
    int_clear(a, ALARM_DISMISS_ASK | ALARM_DISMISSED);
    a->flags |= ALARM_MISSING;
  } else if (!(c->LAF & NMEA_LAF_ANCHOR) || !(c->LAND > 0)) {
    // A swing radius of 0 means no anchor alarm.
    a->flags &= ~ALARM_MISSING;
    int_text(a, 2, "Anchor alarm not set");
    int_clear(a, ALARM_DISMISS_ASK | ALARM_DISMISSED);
  } else {
    a->flags &= ~ALARM_MISSING;
    // Set this way by shipAnchorSet or anchor record mode 1: the current position becomes the
    // anchor. The distance below is then 0, so the alarm starts out inside its circle.
    if (c->anchor_lon == SHIP_NONE && c->anchor_lat == SHIP_NONE) {
      c->anchor_lon = s->lon;
      c->anchor_lat = s->lat;
      if (c->ui_event_fn) c->ui_event_fn(1);
    }
    double d = 0;
    LL2Rline(nullptr, &d, nullptr, nullptr, c->anchor_lon, c->anchor_lat, s->lon, s->lat);
    if (d >= c->LAND) {
      // Dismissing silences the alarm while the ship stays outside; coming back inside clears
      // that, and a new departure raises it again.
      int_raise(a);
      int_text(a, 4, "Moved outside guard circle");
    } else {
      int_text(a, 3, "Anchor alarm set");
      int_clear(a);
    }
  }
  int_dismiss(a);
}

static void int_lost(ship_st *s, nmea_conf_st *c) {
  ship_alarm_st *a = &s->alarm_data;
  int lost = c->data_lost;
  bool depth = shipItemFresh(s, SHIP_I_DBT) || shipItemFresh(s, SHIP_I_DBK) || shipItemFresh(s, SHIP_I_DBS);
  bool pos = shipItemFresh(s, SHIP_I_POS) != 0;
  // Each source has a seen bit and a lost bit. Fresh data sets the first and clears the second, so
  // the next loss counts as new.
  if (depth) lost = (lost | NMEA_LOST_DEPTH_SEEN) & ~NMEA_LOST_DEPTH;
  if (pos) lost = (lost | NMEA_LOST_POS_SEEN) & ~NMEA_LOST_POS;
  // True only in the check where the data goes stale, since the lost bit set below blocks it
  // afterwards. Data that was never seen cannot be lost.
  bool new_d = !depth && (lost & NMEA_LOST_DEPTH_SEEN) && !(lost & NMEA_LOST_DEPTH);
  bool new_p = !pos && (lost & NMEA_LOST_POS_SEEN) && !(lost & NMEA_LOST_POS);
  if (new_d) lost |= NMEA_LOST_DEPTH;
  if (new_p) lost |= NMEA_LOST_POS;
  c->data_lost = lost;
  if (!(lost & (NMEA_LOST_POS_SEEN | NMEA_LOST_DEPTH_SEEN))) {
    int_text(a, 1, "No data");
  } else if (!(lost & (NMEA_LOST_POS | NMEA_LOST_DEPTH))) {
    int_text(a, 3, "Data available");
    int_clear(a);
  } else if (new_d || new_p) {
    bool both = (lost & NMEA_LOST_POS) && (lost & NMEA_LOST_DEPTH);
    // Forced because code 2 covers three texts, and a second source may fail while the first is
    // still lost.
    int_text_force(a, 2, "%s", both ? "Pos & depth data lost"
                                    : (lost & NMEA_LOST_DEPTH) ? "Depth data lost" : "Position data lost");
    // Set directly and not through int_raise, which would ignore a second loss while the alarm is
    // raised or dismissed.
    a->state_count++;
    a->flags &= ~ALARM_DISMISSED;
    a->flags |= ALARM_RAISED;
  }
  int_dismiss(a);
}

int shipAlarmCheck(ship_st *ship) {
  if (!ship || !ship->conf) return RC_BAD_ARGUMENT;
  nmea_conf_st *c = ship->conf;
  // Uses the distances and cross-track error left by shipNavCalc, so that should run first. No
  // lock is taken here.
  int_arrival(ship, c);
  int_depth(ship, c);
  int_xte(ship, c);
  int_anchor(ship, c);
  // Nothing in this function raises the CPA alarm; only its pending dismissal is handled.
  int_dismiss(&ship->alarm_cpa);
  int_lost(ship, c);
  return 0;
}
