// Derived values and damping.
#include "gps/calc.h"

#include <math.h>
#include <string.h>

#include "base/magvar.h"
#include "base/navmath.h"
#include "base/rc.h"
#include "gps/nmeaconf.h"
#include "gps/ship.h"

// Works out values the instruments did not send and smooths the ones they did. nmeaCalc maps the
// id of the last input to a set of steps and runs them in a fixed order, because later steps read
// what earlier ones stored: the track gives SOG and COG, the course step damps them, and set and
// drift build on the result. The ship's item entries steer this: they tell whether a value is
// fresh, came from this input or is free to be derived, and shipItemDerive marks a derived one.
// nmeaCalcOnTimer and nmeaCalcStatus work outside that pass, dropping stale damping state and
// judging whether the ship lies still.
const double arrDampenRatios[7] = {0, 0.1, 0.4, 0.7, 0.8, 0.9, 0.95};
// Metres by damping level: at level 3 a ship less than 4 m from the damping's anchor position
// counts as not moving.
const double arrDampenDistances[7] = {0, 1, 2, 4, 8, 10, 12};

// Counts the magnetic field evaluations, failed ones included. Relaxed order is enough because no
// other data is published through it.
static int64_t g_mag_count;

int64_t nmeaCalcMagCount(void) { return __atomic_load_n(&g_mag_count, __ATOMIC_RELAXED); }

// Levels above 6 use the last table entry. Zero and below are not clamped, so callers must rule
// them out before indexing.
static inline int int_lvl(int level) { return level > 6 ? 6 : level; }

void auxDampenValue(damp_st *st, double *value, int64_t now, int level, int mode) {
  if (level <= 0 || !st || !value) return;
  // Time 0 marks an empty filter: the sample passes unchanged and becomes the starting value.
  // Setting time to 0 is therefore how nmeaCalcOnTimer resets a filter.
  if (st->time == 0) {
    st->value = *value;
    st->time = now;
    return;
  }
  // At most one filter step per tick of now. Further samples in the same tick are replaced by the
  // stored value, so a fast sender does not weaken the damping.
  if (st->time >= now) {
    *value = st->value;
    return;
  }
  double v = *value, s = st->value;
  if (mode & DAMP_HOLD) {
    // Holding still advances the time below, so the filter stays alive with its old value.
    v = s;
  } else {
    double r = arrDampenRatios[int_lvl(level)];
    if (mode & (DAMP_ANGLE360 | DAMP_ANGLE180)) {
      // Blends across north the short way. With level 3 (ratio 0.7), stored 350 and new 10, the
      // new angle becomes 370 and the result is 0.7 * 350 + 0.3 * 370 = 356; a plain average would
      // swing through south.
      if (fabs(v - s) > 180.0) {
        if (v < s) v += 360.0;
        else s += 360.0;
      }
      v = r * s + (1 - r) * v;
      // The shifted operand can push the blend past 360, so it is brought back into the range the
      // caller's mode asks for.
      v = (mode & DAMP_ANGLE180) ? shipAngle180(v) : shipAngle360(v);
    } else {
      v = r * s + (1 - r) * v;
    }
  }
  *value = v;
  st->value = v;
  st->time = now;
}

static inline double int_rad(double d) { return d * NAV_DEG2RAD; }

// The memos: most sentences of a burst leave the angles and the position of the last one as they
// were, so their sines, cosines and Mercator ordinates are taken again from the memo. Arguments
// match bit for bit (the sine of -0 is -0), so every result is the one computed afresh.
static inline bool int_memo_hit(const calc_memo_st *m, const double *in, int n) {
  return m->ok && memcmp(m->in, in, (size_t)n * sizeof *in) == 0;
}

// Sets ok to 1, so a caller that wants another level, as int_rline does, must write it afterwards.
static inline void int_memo_put(calc_memo_st *m, const double *in, int n, double a, double b) {
  memcpy(m->in, in, (size_t)n * sizeof *in);
  m->out[0] = a;
  m->out[1] = b;
  m->ok = 1;
}

// Sine and cosine of an angle in radians (inline: the memo hit is a compare and two loads).
static inline __attribute__((always_inline)) void int_sincos(calc_memo_st *m, double r, double *sn, double *cs) {
  if (!int_memo_hit(m, &r, 1)) int_memo_put(m, &r, 1, sin(r), cos(r));
  *sn = m->out[0];
  *cs = m->out[1];
}

// latD2M_NEW of a latitude, from the four latitudes used last: the position, the one before it
// and the damping's anchor, which stays for a few fixes at low speed.
static double int_psi(ship_st *s, double lat) {
  const int n = (int)(sizeof s->memo_psi / sizeof s->memo_psi[0]);
  calc_memo_st *old = nullptr;
  for (int i = 0; i < n; i++) {
    calc_memo_st *e = &s->memo_psi[i];
    if (int_memo_hit(e, &lat, 1)) {
      e->used = ++s->memo_psi_clock;
      return e->out[0];
    }
    // Picks the entry to replace: an empty one if there is any, otherwise the one with the lowest
    // clock value, which is the least recently used.
    if (!old || (old->ok && (!e->ok || e->used < old->used))) old = e;
  }
  int_memo_put(old, &lat, 1, latD2M_NEW(lat), 0);
  old->used = ++s->memo_psi_clock;
  return old->out[0];
}

// LL2Rline between two positions of the own ship; the damping asks twice a second for the
// distance between the same two.
static int int_rline(ship_st *s, double *course, double *dist, double lon1, double lat1, double lon2,
                     double lat2) {
  // Rejected before the memo is touched; course and dist then keep what the caller put in them,
  // which int_course relies on.
  if (!isfinite(lon1) || !isfinite(lat1) || !isfinite(lon2) || !isfinite(lat2)) return RC_BAD_ARGUMENT;
  double in[4] = {lon1, lat1, lon2, lat2};
  calc_memo_st *m = &s->memo_rline;
  // ok is 1 with the distance alone, 2 with the course too.
  if (!int_memo_hit(m, in, 4) || (course && m->ok < 2)) {
    double c = 0, d = 0;
    // The course is requested only when wanted. A later call that does want it misses a
    // distance-only memo and computes both.
    LL2RlinePsi(course ? &c : nullptr, &d, nullptr, nullptr, lon1, lat1, int_psi(s, lat1), lon2, lat2,
                int_psi(s, lat2));
    int_memo_put(m, in, 4, c, d);
    m->ok = course ? 2 : 1;
  }
  if (course) *course = m->out[0];
  if (dist) *dist = m->out[1];
  return 0;
}

int nmeaCalcTime(nmea_conf_st *conf) {
  if (!conf || !conf->ship) return RC_BAD_ARGUMENT;
  ship_st *s = conf->ship;
  // Without the NMEA time flag the context's clock drives the ship's UTC; with it, utc is left to
  // the time received from the instruments.
  if (!(nmeaGetNF(conf) & NMEA_NF_NMEA_TIME)) {
    if (conf->now != s->utc) {
      s->utc = conf->now;
      int64_t d = s->utc - s->midnight;
      // Outside the day that midnight belongs to, midnight is set anew first, so that day_sec is
      // counted from the right day.
      if (d < 0 || d > 86400) shipSetTime00(s);
      s->day_sec = (int32_t)(s->utc - s->midnight);
      shipItemDerive(s, SHIP_I_TIME);
    }
  }
  const nmea_item_st *t = &s->items[SHIP_I_TIME];
  // Uses the ship's time while its entry is at most 2 seconds old, otherwise the context's clock,
  // so cur_time keeps running when the time source falls silent.
  conf->cur_time = (t->time == 0 || s->now - t->time > 2) ? conf->now : s->utc;
  return 0;
}

// 1 when the entry is fresh and was written by this input or derived in this pass.
static inline bool int_new(const ship_st *s, int k) {
  return shipItemByInput(s, k) || shipItemDerivedNow(s, k);
}

static void int_heading(nmea_conf_st *conf, ship_st *s) {
  // The variation is computed for the ship's position, so without a fresh position no conversion
  // between true and magnetic is made.
  if (shipItemFresh(s, SHIP_I_POS)) {
    if (shipItemByInput(s, SHIP_I_HDGM) && shipItemFree(s, SHIP_I_HDG)) {
      // Variation is subtracted going to true and added going to magnetic: with a variation of 3,
      // magnetic 100 is true 97.
      s->hdg = shipAngle360(s->hdg_mag - s->variation);
      shipItemDerive(s, SHIP_I_HDG);
    }
    if (shipItemByInput(s, SHIP_I_HDG) && shipItemFree(s, SHIP_I_HDGM)) {
      s->hdg_mag = shipAngle360(s->hdg + s->variation);
      shipItemDerive(s, SHIP_I_HDGM);
    }
  }
  // Follows the conversion, so the derived heading comes from the raw input and is then damped by
  // a filter of its own.
  if (conf->DLVH > 0) {
    if (int_new(s, SHIP_I_HDG)) auxDampenValue(&s->damp_hdg, &s->hdg, s->now, conf->DLVH, DAMP_ANGLE360);
    if (int_new(s, SHIP_I_HDGM))
      auxDampenValue(&s->damp_hdg_mag, &s->hdg_mag, s->now, conf->DLVH, DAMP_ANGLE360);
  }
  if (!shipItemFree(s, SHIP_I_ROT)) return;
  // Whole seconds and milliseconds are subtracted apart: from .900 to .200 two seconds later gives
  // -0.7 + 2 = 1.3 s.
  double dt = (s->msec - s->rot_msec) / 1000.0 + (double)(s->utc - s->rot_utc);
  bool mag;
  if (shipItemByInput(s, SHIP_I_HDG)) mag = false;
  else if (shipItemByInput(s, SHIP_I_HDGM)) mag = true;
  else return;
  double h = mag ? s->hdg_mag : s->hdg, prev = mag ? s->rot_hdg_mag : s->rot_hdg;
  double still = mag ? 30.0 : 20.0;
  // Too little time, or a heading that has not changed yet, gives no new rate. An existing rate is
  // marked as derived again so it does not go stale; an unchanged heading becomes a rate of 0 only
  // after 20 s (30 s for magnetic).
  if (dt < 2.0 || (dt < still && h == prev)) {
    if (s->items[SHIP_I_ROT].time != 0) shipItemDerive(s, SHIP_I_ROT);
    return;
  }
  bool had = prev != SHIP_NONE;
  // Degrees per minute over the shorter turn: from 350 to 10 in 4 s is 20 degrees, hence 300.
  if (had) s->rot = shipAngle180(h - prev) * 60.0 / dt;
  // The reference not in use is cleared, so after a change between true and magnetic input the
  // next call only stores a new reference instead of taking the variation for a turn.
  s->rot_hdg = mag ? SHIP_NONE : h;
  s->rot_hdg_mag = mag ? h : SHIP_NONE;
  s->rot_utc = s->utc;
  s->rot_msec = s->msec;
  if (had) shipItemDerive(s, SHIP_I_ROT);
}

static void int_track(ship_st *s) {
  // Without an earlier position, as after a gap in the fixes, this one merely becomes the starting
  // point.
  if (s->prev_lon == SHIP_NONE || s->prev_lat == SHIP_NONE) {
    s->prev_lon = s->lon;
    s->prev_lat = s->lat;
    s->prev_utc = s->utc;
    s->prev_msec = s->msec;
    return;
  }
  bool fs = shipItemFree(s, SHIP_I_SOG) != 0, fc = shipItemFree(s, SHIP_I_COG) != 0;
  if (!fs && !fc) return;
  double dt = (s->msec - s->prev_msec) / 1000.0 + (double)(s->utc - s->prev_utc);
  // Returns without moving the previous position, so fast fixes add up until the interval is long
  // enough for a usable speed.
  if (dt < 0.9) return;
  double course = 0, dist = 0;
  // Derived values are stored only when they are numbers.
  if (int_rline(s, &course, &dist, s->prev_lon, s->prev_lat, s->lon, s->lat) != 0 ||
      !isfinite(course) || !isfinite(dist))
    fs = fc = false;
  if (fs) {
    // Metres per second to km/h: 10 m in 2 s gives 18.
    s->sog = dist / dt * 3.6;
    shipItemDerive(s, SHIP_I_SOG);
  }
  if (fc) {
    // A ship that has not moved has no course, so the last one is kept, yet its entry is still
    // refreshed below.
    if (s->sog != 0.0) s->cog = course;
    shipItemDerive(s, SHIP_I_COG);
  }
  // Moves on even when the distance could not be computed, so one bad pair of positions is not
  // tried again.
  s->prev_lon = s->lon;
  s->prev_lat = s->lat;
  s->prev_utc = s->utc;
  s->prev_msec = s->msec;
}

static void int_course(nmea_conf_st *conf, ship_st *s) {
  if (shipItemFresh(s, SHIP_I_POS)) {
    // Accepts a COG that int_track derived in this pass as well as a received one.
    if (shipItemFresh(s, SHIP_I_COG) && int_new(s, SHIP_I_COG) && shipItemFree(s, SHIP_I_COGM)) {
      s->cog_mag = shipAngle360(s->cog + s->variation);
      shipItemDerive(s, SHIP_I_COGM);
    }
    if (shipItemByInput(s, SHIP_I_COGM) && shipItemFree(s, SHIP_I_COG)) {
      s->cog = shipAngle360(s->cog_mag - s->variation);
      shipItemDerive(s, SHIP_I_COG);
    }
  }
  if (conf->DLVC <= 0) return;
  double d = arrDampenDistances[int_lvl(conf->DLVC)];
  bool pos = shipItemFresh(s, SHIP_I_POS) != 0;
  bool hold = false;
  if (pos) {
    // Stays huge when int_rline refuses its arguments, so an unknown distance does not hold the
    // damping.
    double dist = 1e30;
    int_rline(s, nullptr, &dist, s->damp_lon, s->damp_lat, s->lon, s->lat);
    hold = dist < d;
  }
  if (int_new(s, SHIP_I_SOG)) {
    if (hold) {
      // Near the anchor position the damped speed is kept for under 6 seconds after that position
      // last moved; from then on the ship is taken as stopped and the speed is 0.
      if (s->now - s->damp_time < 6) auxDampenValue(&s->damp_sog, &s->sog, s->now, conf->DLVC, DAMP_HOLD);
      else s->sog = 0.0;
    } else {
      auxDampenValue(&s->damp_sog, &s->sog, s->now, conf->DLVC, 0);
      if (pos) {
        // The anchor position moves only when a new speed arrives and the ship is outside the
        // circle, so slow drift adds up until it exceeds the level's distance.
        s->damp_lon = s->lon;
        s->damp_lat = s->lat;
        s->damp_time = s->now;
      }
    }
  }
  if (int_new(s, SHIP_I_COG))
    auxDampenValue(&s->damp_cog, &s->cog, s->now, conf->DLVC, DAMP_ANGLE360 | (hold ? DAMP_HOLD : 0));
}

static void int_depths(nmea_conf_st *conf, ship_st *s) {
  if (!shipItemByInput(s, SHIP_I_DBT)) return;
  // Remember what the sounder offset has just supplied, so that the LDPDR route further down does
  // not overwrite it.
  bool dbs_now = false, dbk_now = false;
  // The sign of LDPSO picks the target: 0.5 with 5 m below the transducer gives 5.5 below the
  // surface, -1.2 gives 3.8 below the keel in the next step.
  if (shipItemFree(s, SHIP_I_DBS) && conf->LDPSO > 0) {
    s->dbs = s->dbt + conf->LDPSO;
    shipItemDerive(s, SHIP_I_DBS);
    dbs_now = true;
  }
  if (shipItemFree(s, SHIP_I_DBK) && conf->LDPSO < 0) {
    s->dbk = s->dbt + conf->LDPSO;
    shipItemDerive(s, SHIP_I_DBK);
    dbk_now = true;
  }
  // Surface and keel depth differ by LDPDR, so the missing one follows from the other: 5.5 less
  // 1.8 is 3.7. A value of 0 counts as not set.
  if (shipItemFree(s, SHIP_I_DBK) && !dbk_now && shipItemFresh(s, SHIP_I_DBS) && conf->LDPDR != 0) {
    s->dbk = s->dbs - conf->LDPDR;
    shipItemDerive(s, SHIP_I_DBK);
    dbk_now = true;
  }
  if (shipItemFree(s, SHIP_I_DBS) && !dbs_now && shipItemFresh(s, SHIP_I_DBK) && conf->LDPDR != 0) {
    s->dbs = s->dbk + conf->LDPDR;
    shipItemDerive(s, SHIP_I_DBS);
  }
}

static void int_wind_direction(nmea_conf_st *conf, ship_st *s, int nf) {
  if (conf->DLVW > 0) {
    if (shipItemByInput(s, SHIP_I_TWD)) auxDampenValue(&s->damp_twd, &s->twd, s->now, conf->DLVW, DAMP_ANGLE360);
    if (shipItemByInput(s, SHIP_I_TWDM))
      auxDampenValue(&s->damp_twd_mag, &s->twd_mag, s->now, conf->DLVW, DAMP_ANGLE360);
  }
  // With external true wind nothing is derived, but the received directions above have already
  // been damped.
  if (nf & NMEA_NF_TW_EXTERNAL) return;
  if (!shipItemFree(s, SHIP_I_TWA)) return;
  if (shipItemByInput(s, SHIP_I_TWD) && shipItemFresh(s, SHIP_I_HDG)) {
    // Relative to the bow, within half a turn: wind from 10 on heading 350 gives 20.
    s->twa = shipAngle180(s->twd - s->hdg);
    shipItemDerive(s, SHIP_I_TWA);
  } else if (shipItemByInput(s, SHIP_I_TWDM) && shipItemFresh(s, SHIP_I_HDGM)) {
    s->twa = shipAngle180(s->twd_mag - s->hdg_mag);
    shipItemDerive(s, SHIP_I_TWA);
  }
}

static void int_wind_apparent(nmea_conf_st *conf, ship_st *s, int nf) {
  bool ia = shipItemByInput(s, SHIP_I_AWA) != 0, is = shipItemByInput(s, SHIP_I_AWS) != 0;
  if (conf->DLVW > 0) {
    if (is) auxDampenValue(&s->damp_aws, &s->aws, s->now, conf->DLVW, 0);
    if (ia) auxDampenValue(&s->damp_awa, &s->awa, s->now, conf->DLVW, DAMP_ANGLE180);
  }
  if (nf & NMEA_NF_TW_EXTERNAL) return;
  // Both halves of the apparent wind must be fresh, but it is enough that this input brought one
  // of them.
  if (!shipItemFresh(s, SHIP_I_AWA) || !shipItemFresh(s, SHIP_I_AWS) || !(ia || is)) return;
  bool ftws = shipItemFree(s, SHIP_I_TWS) != 0, ftwa = shipItemFree(s, SHIP_I_TWA) != 0;
  if (!ftws && !ftwa) return;
  double speed, angle = 0;
  // Chooses the ship's motion to take out of the apparent wind. SOG alone is taken along the bow;
  // with COG and heading the drift angle counts too; the default is speed through water.
  if (nf & NMEA_NF_TW_SOGCOG) {
    if (!shipItemFresh(s, SHIP_I_SOG)) return;
    speed = s->sog;
  } else if (nf & NMEA_NF_TW_SOGCOGHDG) {
    if (!shipItemFresh(s, SHIP_I_SOG) || !shipItemFresh(s, SHIP_I_COG) || !shipItemFresh(s, SHIP_I_HDG))
      return;
    speed = s->sog;
    angle = s->cog - s->hdg;
  } else {
    if (!shipItemFresh(s, SHIP_I_STW)) return;
    speed = s->stw;
  }
  double sa, ca, sb, cb;
  int_sincos(&s->memo_awa, int_rad(s->awa), &sa, &ca);
  int_sincos(&s->memo_angle, int_rad(angle), &sb, &cb);
  // Subtracts the ship's motion as vectors, x along the bow and y to starboard. Apparent wind of 6
  // at 90 degrees with speed 8 ahead gives y = 6 and x = -8, so a true wind of 10 at about 143
  // degrees.
  double y = s->aws * sa - speed * sb;
  double x = s->aws * ca - speed * cb;
  if (ftws) {
    s->tws = sqrt(x * x + y * y);
    shipItemDerive(s, SHIP_I_TWS);
  }
  if (ftwa) {
    double a = atan2(y, x) * NAV_RAD2DEG;
    s->twa = a > 180.0 ? a - 360.0 : a;
    shipItemDerive(s, SHIP_I_TWA);
  }
}

static void int_wind_true(nmea_conf_st *conf, ship_st *s, int nf) {
  if (conf->DLVW > 0) {
    if (shipItemByInput(s, SHIP_I_TWS)) auxDampenValue(&s->damp_tws, &s->tws, s->now, conf->DLVW, 0);
    if (shipItemByInput(s, SHIP_I_TWA)) auxDampenValue(&s->damp_twa, &s->twa, s->now, conf->DLVW, DAMP_ANGLE180);
  }
  if (nf & NMEA_NF_TW_EXTERNAL) return;
  if (!shipItemFresh(s, SHIP_I_TWA)) return;
  // In SOGCOG mode the true wind angle was built relative to the course, so the course, not the
  // heading, must be added to get a direction.
  bool ground = (nf & NMEA_NF_TW_SOGCOG) != 0;
  int kt = ground ? SHIP_I_COG : SHIP_I_HDG, km = ground ? SHIP_I_COGM : SHIP_I_HDGM;
  double t = ground ? s->cog : s->hdg, m = ground ? s->cog_mag : s->hdg_mag;
  if (shipItemFree(s, SHIP_I_TWD) && shipItemFresh(s, kt)) {
    s->twd = shipAngle360(t + s->twa);
    shipItemDerive(s, SHIP_I_TWD);
  }
  if (shipItemFree(s, SHIP_I_TWDM) && shipItemFresh(s, km)) {
    s->twd_mag = shipAngle360(m + s->twa);
    shipItemDerive(s, SHIP_I_TWDM);
  }
}

static void int_set_drift(ship_st *s) {
  if (!shipItemFresh(s, SHIP_I_COG) || !shipItemFresh(s, SHIP_I_SOG) || !shipItemFresh(s, SHIP_I_HDG) ||
      !shipItemFresh(s, SHIP_I_STW))
    return;
  // All four inputs key the memo, so a repeat with equal values skips the trigonometry but still
  // refreshes both entries below.
  double in[4] = {s->stw, s->hdg, s->sog, s->cog};
  calc_memo_st *m = &s->memo_set;
  if (!int_memo_hit(m, in, 4)) {
    double sh, ch, sc, cc;
    // Turning the heading by 180 degrees subtracts the motion through water from the motion over
    // ground. Heading 0 at 10 with course 90 at 10 leaves a current of about 14.1 setting towards
    // 135.
    int_sincos(&s->memo_hdg, int_rad(s->hdg - 180.0), &sh, &ch);
    int_sincos(&s->memo_cog, int_rad(s->cog), &sc, &cc);
    double y = s->stw * sh + s->sog * sc;
    double x = s->stw * ch + s->sog * cc;
    int_memo_put(m, in, 4, sqrt(x * x + y * y), shipAngle360(atan2(y, x) * NAV_RAD2DEG));
  }
  s->drift = m->out[0];
  shipItemDerive(s, SHIP_I_DRIFT);
  s->set = m->out[1];
  shipItemDerive(s, SHIP_I_SET);
}

// The steps of the pass that an input of sentence id or PGN id calls for, in the order below.
enum {
  // Bits of one mask, which has to fit the uint16_t entries of the table in int_steps.
  C_TIME = 1,
  C_HEADING = 2,
  C_TRACK = 4,  // with a fresh position
  C_COURSE = 8,
  C_DEPTHS = 16,
  C_WIND_DIR = 32,
  C_WIND_APP = 64,
  C_WIND_TRUE = 128,
  C_SET = 256,
  C_ANCHOR = 512,
};

// Ids below 24 are sentence ids and index the table, so its order must follow their numbering;
// larger ids are PGN numbers. An id that neither part knows calls for no step.
static inline unsigned int_steps(int id) {
  static const uint16_t by_sentence[24] = {
      C_TIME,                                              // 0: none (derived)
      C_TIME | C_TRACK | C_ANCHOR,                         // GLL
      C_COURSE | C_SET,                                    // VTG
      C_TIME | C_TRACK | C_COURSE | C_SET | C_ANCHOR,      // RMC
      C_TIME | C_TRACK | C_ANCHOR,                         // GGA
      0, 0,                                                // GSA GSV
      C_DEPTHS, C_DEPTHS, C_DEPTHS, C_DEPTHS,              // DBK DBS DBT DPT
      C_HEADING | C_SET | C_ANCHOR, C_HEADING | C_SET | C_ANCHOR,  // HDG HDT
      C_HEADING | C_SET | C_ANCHOR, C_HEADING | C_SET | C_ANCHOR,  // HDM VHW
      C_WIND_APP | C_WIND_TRUE,                            // VWR
      C_WIND_TRUE,                                         // VWT
      C_WIND_APP | C_WIND_TRUE,                            // MWV
      C_WIND_DIR | C_WIND_TRUE,                            // MWD
      0, 0, 0, 0, 0,                                       // MTW ROT RSA VDO VDM
  };
  if (id >= 0 && id < 24) return by_sentence[id];
  switch (id) {
    case 129033: return C_TIME;
    case 127250: return C_HEADING | C_SET | C_ANCHOR;
    case 129025: return C_TRACK | C_ANCHOR;
    case 129026: return C_COURSE | C_SET;
    case 128267: return C_DEPTHS;
    case 130306:
    case 130323: return C_WIND_DIR | C_WIND_APP | C_WIND_TRUE;
    default: return 0;
  }
}

int nmeaCalc(nmea_conf_st *conf) {
  if (!conf || !conf->ship) return RC_BAD_ARGUMENT;
  ship_st *s = conf->ship;
  int id = s->last_id;
  int nf = nmeaGetNF(conf);
  // Opens a new pass before any step derives a value, since int_new distinguishes values derived
  // in this pass from older ones.
  s->calc_seq += 1;
  bool pos = shipItemFresh(s, SHIP_I_POS) != 0;
  if (!pos) {
    // Forgets the track's starting point, so no speed is computed across the gap once positions
    // return.
    s->prev_lon = s->prev_lat = SHIP_NONE;
  } else if (fabs(s->lat - s->var_lat) >= 1.0 || fabs(s->lon - s->var_lon) >= 1.0 ||
             s->var_time + 120 < s->now) {
    double v;
    // Recomputed after a move of one degree or when the last evaluation is over 120 seconds old.
    // On failure the old variation stays, and the position and time are stored all the same, so
    // the next attempt waits too.
    if (geomag_calc(&v, s->lat, s->lon) == 0) s->variation = v;
    __atomic_fetch_add(&g_mag_count, 1, __ATOMIC_RELAXED);
    s->var_lon = s->lon;
    s->var_lat = s->lat;
    s->var_time = s->now;
  }
  unsigned steps = int_steps(id);
  if (steps & C_TIME) nmeaCalcTime(conf);
  if (steps & C_HEADING) int_heading(conf, s);
  if ((steps & C_TRACK) && pos) int_track(s);
  // A sentence such as GLL does not ask for this step itself, but int_track may just have derived
  // a COG from it, which then needs its magnetic twin and damping.
  if ((steps & C_COURSE) || shipItemDerivedNow(s, SHIP_I_COG)) int_course(conf, s);
  if (steps & C_DEPTHS) int_depths(conf, s);
  if (steps & C_WIND_DIR) int_wind_direction(conf, s, nf);
  if (steps & C_WIND_APP) int_wind_apparent(conf, s, nf);
  if (steps & C_WIND_TRUE) int_wind_true(conf, s, nf);
  // Runs after the course step so that it uses the damped SOG and COG.
  if ((steps & C_SET) || shipItemDerivedNow(s, SHIP_I_COG)) int_set_drift(s);
  bool anchor_id = (steps & C_ANCHOR) != 0;
  if ((conf->LAF & NMEA_LAF_ANCHOR) && anchor_id && shipItemFresh(s, SHIP_I_POS) &&
      conf->anchor_lon != SHIP_NONE && conf->anchor_lat != SHIP_NONE) {
    double course = 0, dist = 0;
    LL2Rline(&course, &dist, nullptr, nullptr, s->lon, s->lat, conf->anchor_lon, conf->anchor_lat);
    s->anchor_dist = dist;
    shipItemDerive(s, SHIP_I_ANCDIST);
    // The bearing is relative to the bow and is renewed only when this input brought a true
    // heading; the distance above needs just the position.
    if (shipItemByInput(s, SHIP_I_HDG)) {
      s->anchor_brg = shipAngle360(course - s->hdg);
      shipItemDerive(s, SHIP_I_ANCBRG);
    }
  }
  return 0;
}

int nmeaCalcOnTimer(nmea_conf_st *conf) {
  if (!conf || !conf->ship) return RC_BAD_ARGUMENT;
  ship_st *s = conf->ship;
  // Keeps the ship's time going when no sentence arrives to start a pass.
  nmeaCalcTime(conf);
  struct {
    int level;
    damp_st *st;
    int k;
  } forget[] = {{conf->DLVC, &s->damp_sog, SHIP_I_SOG}, {conf->DLVC, &s->damp_cog, SHIP_I_COG},
                {conf->DLVH, &s->damp_hdg, SHIP_I_HDG}, {conf->DLVH, &s->damp_hdg_mag, SHIP_I_HDGM},
                {conf->DLVW, &s->damp_awa, SHIP_I_AWA}, {conf->DLVW, &s->damp_twa, SHIP_I_TWA},
                {conf->DLVW, &s->damp_twd, SHIP_I_TWD}, {conf->DLVW, &s->damp_twd_mag, SHIP_I_TWDM}};
  for (auto &f : forget)
    if (f.level <= 0 || !shipItemFresh(s, f.k)) f.st->time = 0;
  return 0;
}

// Returns 0 also when nothing was judged, so the result does not tell whether the status was
// updated.
int nmeaCalcStatus(nmea_conf_st *conf) {
  if (!conf || !conf->ship) return RC_BAD_ARGUMENT;
  ship_st *s = conf->ship;
  if (s->stat_check != 0 && s->now - s->stat_check < 10) return 0;
  // Leaves stat_check alone, so the judgement is made as soon as position and time are fresh again
  // instead of 10 seconds later.
  if (!shipItemFresh(s, SHIP_I_POS) || !shipItemFresh(s, SHIP_I_TIME)) return 0;
  s->stat_check = s->now;
  if (conf->LAF & NMEA_LAF_ANCHOR) {
    // During the anchor watch the alarm decides: a raised or dismissed alarm means the ship is not
    // lying still, and otherwise the reference point follows the ship with the watch's radius.
    if (s->alarm_anchor.flags & (ALARM_RAISED | ALARM_DISMISSED)) {
      s->status &= ~SHIP_S_STATIONARY;
    } else {
      s->status |= SHIP_S_STATIONARY;
      s->stat_lon = s->lon;
      s->stat_lat = s->lat;
      s->stat_utc = s->utc;
      s->stat_radius = conf->LAND;
    }
    return 0;
  }
  double r = s->stat_radius;
  if (r == 0) {
    double len = conf->dim_bow + conf->dim_stern;
    // Without a set radius, four hull lengths: 15 m gives 60. An unknown hull gives 100, and the
    // cap below limits any radius to 120.
    r = len > 0 ? 4 * len : 100.0;
  }
  if (r > 120.0) r = 120.0;
  // If no distance gets written, the ship counts as having left the circle.
  double d = 1e30;
  LL2Rline(nullptr, &d, nullptr, nullptr, s->stat_lon, s->stat_lat, s->lon, s->lat);
  if (s->status & SHIP_S_STATIONARY) {
    if (d > r) {
      s->status &= ~SHIP_S_STATIONARY;
      s->stat_lon = s->lon;
      s->stat_lat = s->lat;
      s->stat_utc = s->utc;
      // Back to the radius taken from the hull, dropping one left over from an anchor watch.
      s->stat_radius = 0;
    }
  } else if (d < r) {
    // The ship must stay within the circle for more than 300 seconds to count as stationary; the
    // branch below restarts that wait at the new position whenever it leaves.
    if (s->utc - s->stat_utc > 300) s->status |= SHIP_S_STATIONARY;
  } else {
    s->stat_lon = s->lon;
    s->stat_lat = s->lat;
    s->stat_utc = s->utc;
  }
  return 0;
}
