// Own-ship state: every instrument value with its receive table, the satellites in view, the
// followed route, the odometer and the alarm records.
#ifndef NAUTIVA_GPS_SHIP_H
#define NAUTIVA_GPS_SHIP_H

#include <math.h>
#include <pthread.h>
#include <stdint.h>

#include "base/log.h"
#include "base/misc.h"
#include "base/sort.h"

struct nmea_conf_st;

// "No value" of positions and working samples.
#define SHIP_NONE (-1000.0)
// utc until a time is known.
#define SHIP_NO_TIME 2147483648LL

// Receive-table entries.
enum {
  SHIP_I_POSMSG = 0,  // a position sentence arrived
  SHIP_I_POS = 1,
  SHIP_I_SOG = 2,
  SHIP_I_COG = 3,
  SHIP_I_COGM = 4,
  SHIP_I_VARRMC = 5,
  SHIP_I_ALT = 6,
  SHIP_I_HDG = 7,
  SHIP_I_HDGM = 8,
  SHIP_I_VARHDG = 9,
  SHIP_I_DEVHDG = 10,
  SHIP_I_STW = 11,
  SHIP_I_ROT = 12,
  SHIP_I_RUDDER = 13,
  SHIP_I_RUDDERP = 14,
  SHIP_I_DRIFT = 15,
  SHIP_I_SET = 16,
  SHIP_I_DBK = 17,
  SHIP_I_DBT = 18,
  SHIP_I_DBS = 19,
  SHIP_I_AWS = 20,
  SHIP_I_AWA = 21,
  SHIP_I_TWS = 22,
  SHIP_I_TWA = 23,
  SHIP_I_TWD = 24,
  SHIP_I_TWDM = 25,
  SHIP_I_WTEMP = 26,
  SHIP_I_TIME = 27,
  SHIP_I_SATS = 28,
  SHIP_I_BTN = 29,
  SHIP_I_VMG = 30,
  SHIP_I_XTE = 31,
  SHIP_I_DTN = 32,
  SHIP_I_ETE = 33,
  SHIP_I_DTD = 34,
  SHIP_I_TTD = 35,
  SHIP_I_ANCDIST = 36,
  SHIP_I_ANCBRG = 37,
  SHIP_I_SETTINGS = 38,
  SHIP_ITEMS = 39
};

// flags bits.
#define SHIP_F_ANNOUNCE 0x1
#define SHIP_F_LEG 0x2
#define SHIP_F_REPLACED 0x4
#define SHIP_F_ADVANCE 0x8
#define SHIP_F_OUTPUT 0x10
#define SHIP_F_ARRIVED 0x20
#define SHIP_F_ANCHOR 0x100
#define SHIP_F_NAVCHG 0x800
#define SHIP_F_CHANGES 0xf00

// status bits.
#define SHIP_S_STATIONARY 1

// Alarm record flags.
#define ALARM_MISSING 1
#define ALARM_RAISED 2
#define ALARM_DISMISS_ASK 4
#define ALARM_DISMISSED 8

// nav_point_st kind.
#define NAV_KIND_WPT 1
#define NAV_KIND_GC 2
#define NAV_KIND_DL 4
#define NAV_KIND_MOB 0x100

struct sat_st {
  int32_t id;
  int32_t azimuth;
  int32_t elevation;
  int32_t snr;
  int32_t cycle;
};

struct nav_point_st {
  double lon, lat;
  double x, y;
  int32_t number;
  int32_t kind;
  char *name;  // owned, may be null
  char out_name[16];
};

struct ship_alarm_st {
  int32_t flags;
  int32_t state_count;
  int32_t status_count;
  int32_t code;
  char text[32];
};

struct damp_st {
  double value;
  int64_t time;  // 0: no state
};

// Values the derivation pass computed for its last arguments, used again while the arguments
// stay the same bit for bit (zero-filled: empty).
struct calc_memo_st {
  double in[4];
  double out[2];
  int32_t ok;
  uint32_t used;  // when it was last used, for the memos kept in a few places
};

// One receive-table entry.
struct nmea_item_st {
  int64_t time;     // now when last set; 0 never or expired
  int32_t source;   // port id; -1 derived or from Actisense frames
  int32_t id;       // sentence id or PGN; 0 derived
  int32_t talker;
  int32_t count;
  int32_t seq;      // calc_seq of the derivation that set it
};

struct ship_st {
  int32_t flags;
  int32_t status;
  double lat, lon;
  double sog;
  double cog;
  double cog_mag;
  double altitude;
  double var_rmc;
  double dbk;
  double dbs;
  double dbt;
  double hdg;
  double hdg_mag;
  double var_hdg;
  double dev_hdg;
  double stw;
  double rot;
  double rudder;
  double rudder_port;
  double drift;
  double set;
  double aws;
  double awa;
  double tws;
  double twa;
  double twd;
  double twd_mag;
  double water_temp;
  int64_t utc;
  int64_t midnight;
  int32_t day_sec;
  int32_t msec;
  sat_st *sats;  // owned; walked and changed only under mutex
  int32_t nsats;
  int32_t sat_cycle;
  int32_t gsv_expected;
  int32_t gsv_received;
  double pdop, hdop, vdop;
  char mode;
  uint8_t fix_quality;
  uint8_t fix_mode;
  double variation;  // magnetic model at the own position, west positive
  double var_lon, var_lat;
  int64_t var_time;
  double prev_lon, prev_lat;
  int64_t prev_utc;
  int32_t prev_msec;
  double rot_hdg, rot_hdg_mag;
  int64_t rot_utc;
  int32_t rot_msec;
  double stat_lon, stat_lat;
  int64_t stat_utc;
  int64_t stat_check;
  double stat_radius;
  double btn;
  double vmg;
  double xte;
  double dtn;
  int32_t ete;
  double route_rest;
  double dtd;
  int32_t ttd;
  nav_point_st *nav_points;  // owned
  int32_t nav_count;
  int32_t nav_active;
  int32_t nav_route_id;
  int32_t nav_seen_active;
  int32_t nav_seen_route;
  int32_t nav_prev;
  double leg_course;
  double leg_length;
  double leg_normal;
  int32_t arrival_mode;  // bit 0: arrival counts at the perpendicular
  int32_t out_period;
  int32_t out_ticks;
  char **rte_text;        // stored RTE sentences with checksum and line end, owned
  int32_t rte_count, rte_cap;
  int32_t rte_version;    // route version the RTE sentences were built for
  int32_t rte_built;      // 1 once built for rte_version
  int32_t wpl_index;      // -1: the RTE sentences are due next
  int32_t out_state[2];
  obj_set_st out_names;   // 16-byte entries
  obj_set_st wpl_points;  // nav_point_st entries
  double odo;
  double odo_lon, odo_lat;
  int32_t odo_period;
  int32_t odo_ticks;
  int32_t odo_save_period;
  int32_t odo_save_ticks;
  char *odo_path;       // owned
  keyval_st *odo_keys;  // owned
  ship_alarm_st alarm_arrival;
  ship_alarm_st alarm_depth;
  ship_alarm_st alarm_anchor;
  ship_alarm_st alarm_xte;
  ship_alarm_st alarm_cpa;
  ship_alarm_st alarm_data;
  double anchor_brg;
  double anchor_dist;
  double damp_lon, damp_lat;
  int64_t damp_time;
  damp_st damp_cog, damp_sog, damp_hdg, damp_hdg_mag, damp_awa, damp_aws, damp_twa, damp_twd,
      damp_twd_mag, damp_tws;
  calc_memo_st memo_psi[4];  // Mercator ordinates of the latitudes used last
  uint32_t memo_psi_clock;
  calc_memo_st memo_hdg, memo_cog, memo_awa, memo_angle;  // sine and cosine
  calc_memo_st memo_set;     // set and drift of stw, hdg, sog, cog
  calc_memo_st memo_rline;   // course and distance between two positions
  pthread_mutex_t mutex;
  int32_t locked;
  int64_t now;
  uint32_t timeout;
  nmea_item_st *items;  // SHIP_ITEMS entries, owned
  int32_t last_id;
  int32_t calc_seq;
  bm_st valid_bits;
  nmea_conf_st *conf;
};

// Prepares a record the caller allocated: clears it, allocates the receive table and the
// validity bits, sets the "no value" marks, the time-out (the context's data time-out, 10 s
// when 0), midnight and the odometer periods, and links the record and conf both ways; conf is
// required. 0; RC_BAD_ARGUMENT null; RC_NO_MEMORY.
int shipInit(ship_st *ship, nmea_conf_st *conf);
// Saves the odometer when its file is known, then frees everything the record owns and clears
// it. Returns the odometer save's result (0 when there is no file), RC_BAD_ARGUMENT for null.
int shipFree(ship_st *ship);
// Updates or appends one satellite of the current cycle. 0; RC_BAD_ARGUMENT null; RC_NO_MEMORY.
int shipSatUpdate(ship_st *ship, int id, int azimuth, int elevation, int snr);
// Keeps the satellites of the current cycle, in order, in a new array and starts the next
// cycle. 0; RC_BAD_ARGUMENT null; RC_NO_MEMORY out of memory (the old array stays).
int shipSatReset(ship_st *ship);
// midnight := 00:00 UTC of the computer's current UTC date. 0; RC_BAD_ARGUMENT null.
int shipSetTime00(ship_st *ship);

// Takes and releases the mutex with the lock-held marker; unlocking while the marker is clear
// does nothing. Neither can fail; ship must not be null.
// Inline: the processing loop takes the lock for every sentence.
inline void shipLock(ship_st *ship) {
  pthread_mutex_lock(&ship->mutex);
  ship->locked = 1;
}
inline void shipUnlock(ship_st *ship) {
  if (!ship->locked) return;
  ship->locked = 0;
  pthread_mutex_unlock(&ship->mutex);
}

// Receive-table helpers, mutex held; k is an entry 0 to SHIP_ITEMS - 1 of an initialised
// record (neither is checked). None can fail. Inline: the parsers and the derivation pass ask
// them several times for every sentence.
// 1 when entry k is fresh (set and time + timeout >= now).
inline int shipItemFresh(const ship_st *ship, int k) {
  const nmea_item_st *e = &ship->items[k];
  return e->time != 0 && e->time + (int64_t)ship->timeout >= ship->now;
}
// 1 when entry k is stale or holds a derived value.
inline int shipItemFree(const ship_st *ship, int k) {
  return !shipItemFresh(ship, k) || ship->items[k].id == 0;
}
// Marks entry k as set by input (source, id, talker) and stores id in last_id.
inline void shipItemSet(ship_st *ship, int k, int32_t source, int32_t id, int32_t talker) {
  nmea_item_st *e = &ship->items[k];
  e->time = ship->now;
  e->source = source;
  e->id = id;
  e->talker = talker;
  e->count += 1;
  ship->last_id = id;
}
// Marks entry k as derived in the current pass.
inline void shipItemDerive(ship_st *ship, int k) {
  nmea_item_st *e = &ship->items[k];
  e->time = ship->now;
  e->source = -1;
  e->id = 0;
  e->talker = 0;
  e->count += 1;
  e->seq = ship->calc_seq;
}
// Expires entry k (time 0).
inline void shipItemExpire(ship_st *ship, int k) { ship->items[k].time = 0; }
// 1 when entry k was written by the input just parsed (fresh, id == last_id, last_id != 0).
inline int shipItemByInput(const ship_st *ship, int k) {
  return ship->last_id != 0 && ship->items[k].id == ship->last_id && shipItemFresh(ship, k);
}
// 1 when entry k was derived in the current pass.
inline int shipItemDerivedNow(const ship_st *ship, int k) {
  const nmea_item_st *e = &ship->items[k];
  return e->id == 0 && e->seq == ship->calc_seq && shipItemFresh(ship, k);
}

// The angle in degrees brought to 0 <= a < 360 and to -180 < a <= 180. An angle already in
// range comes back as it is (what fmod gives too) without the division.
inline double shipAngle360(double a) {
  if (a >= 0.0 && a < 360.0) return a;
  a = fmod(a, 360.0);
  if (a < 0) a += 360.0;
  return a;
}
inline double shipAngle180(double a) {
  a = shipAngle360(a);
  if (a > 180.0) a -= 360.0;
  return a;
}

#endif
