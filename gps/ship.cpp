// Own-ship state: set-up, release, satellites, the receive table and the day start.
#include "gps/ship.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "base/gtime.h"
#include "base/rc.h"
#include "gps/nmeaconf.h"
#include "gps/shipnav.h"

// Creates, fills and releases the own-ship record that the parsers, the timer step and the output
// share. shipInit must succeed before the other parts use the record, since it sets up the receive
// table and the mutex. Satellites are gathered in cycles: shipSatUpdate stamps each with the
// current cycle, and shipSatReset drops those without that stamp and opens the next cycle.
int shipSetTime00(ship_st *ship) {
  if (!ship) return RC_BAD_ARGUMENT;
  time_t t = time(nullptr);
  struct tm tm;
  gmtime_r(&t, &tm);
  char date[40];
  // The date is built as day, month and two-digit year: 5 March 2024 gives "050324".
  snprintf(date, sizeof date, "%02d%02d%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);
  ship->midnight = (int64_t)ymdhms2epochSec(date, "000000");
  return 0;
}

int shipInit(ship_st *ship, nmea_conf_st *conf) {
  if (!ship || !conf) return RC_BAD_ARGUMENT;
  memset(ship, 0, sizeof *ship);
  ship->items = (nmea_item_st *)calloc(SHIP_ITEMS, sizeof(nmea_item_st));
  if (!ship->items) return RC_NO_MEMORY;
  ship->timeout = conf->data_timeout > 0 ? (uint32_t)conf->data_timeout : 10;
  ship->now = (int64_t)time(nullptr);
  // Index 0 is a valid route point, so -1 has to stand for none after the memset.
  ship->nav_prev = -1;
  ship->nav_active = -1;
  ship->nav_seen_active = -1;
  ship->utc = SHIP_NO_TIME;
  shipSetTime00(ship);
  pthread_mutex_init(&ship->mutex, nullptr);
  if (bm_init(&ship->valid_bits, SHIP_ITEMS) != 0) {
    free(ship->items);
    ship->items = nullptr;
    return RC_NO_MEMORY;
  }
  ship->lat = ship->lon = SHIP_NONE;
  ship->prev_lon = ship->prev_lat = SHIP_NONE;
  ship->rot_hdg = ship->rot_hdg_mag = SHIP_NONE;
  ship->odo_lon = ship->odo_lat = SHIP_NONE;
  int tps = conf->ticks_per_sec > 0 ? conf->ticks_per_sec : 5;
  ship->odo_period = tps;
  ship->out_period = tps;
  ship->wpl_index = -1;
  // At five ticks a second this is 1500 ticks, about five minutes.
  ship->odo_save_period = 300 * tps;
  ship->out_names.flags = 0x2;
  ship->wpl_points.flags = 0x2;
  ship->conf = conf;
  conf->ship = ship;
  return 0;
}

int shipFree(ship_st *ship) {
  if (!ship) return RC_BAD_ARGUMENT;
  int rc = 0;
  // Must come before the frees below, as the path and keys are released there. A failed save does
  // not stop the release; its result is returned at the end.
  if (ship->odo_path) rc = shipOdoSave(ship);
  free(ship->items);
  free(ship->sats);
  for (int i = 0; i < ship->nav_count; i++) free(ship->nav_points[i].name);
  free(ship->nav_points);
  bm_free(&ship->valid_bits);
  free(ship->odo_path);
  if (ship->odo_keys) {
    keyval_free(ship->odo_keys);
    free(ship->odo_keys);
  }
  free(ship->out_names.items);
  for (int i = 0; i < ship->rte_cap; i++) free(ship->rte_text[i]);
  free(ship->rte_text);
  nav_point_st *w = (nav_point_st *)ship->wpl_points.items;
  for (int i = 0; i < ship->wpl_points.count; i++) free(w[i].name);
  free(ship->wpl_points.items);
  // Both pointers are null in a record already cleared, so a repeated call does not destroy the
  // mutex twice.
  if (ship->items || ship->conf) pthread_mutex_destroy(&ship->mutex);
  // The context may have been linked to another record since, and that link must stay.
  if (ship->conf && ship->conf->ship == ship) ship->conf->ship = nullptr;
  memset(ship, 0, sizeof *ship);
  return rc;
}

int shipSatUpdate(ship_st *ship, int id, int azimuth, int elevation, int snr) {
  if (!ship) return RC_BAD_ARGUMENT;
  for (int i = 0; i < ship->nsats; i++) {
    sat_st *s = &ship->sats[i];
    if (s->id != id) continue;
    s->azimuth = azimuth;
    s->elevation = elevation;
    s->snr = snr;
    s->cycle = ship->sat_cycle;
    return 0;
  }
  sat_st *n = (sat_st *)realloc(ship->sats, (ship->nsats + 1) * sizeof(sat_st));
  if (!n) return RC_NO_MEMORY;
  ship->sats = n;
  n[ship->nsats] = sat_st{id, azimuth, elevation, snr, ship->sat_cycle};
  ship->nsats += 1;
  return 0;
}

int shipSatReset(ship_st *ship) {
  if (!ship) return RC_BAD_ARGUMENT;
  int keep = 0;
  for (int i = 0; i < ship->nsats; i++)
    if (ship->sats[i].cycle == ship->sat_cycle) keep++;
  // Asks for at least one entry, because malloc(0) may return null, which would look like lack of
  // memory.
  sat_st *n = (sat_st *)malloc((keep ? keep : 1) * sizeof(sat_st));
  if (!n) return RC_NO_MEMORY;
  int j = 0;
  for (int i = 0; i < ship->nsats; i++)
    if (ship->sats[i].cycle == ship->sat_cycle) n[j++] = ship->sats[i];
  free(ship->sats);
  ship->sats = n;
  ship->nsats = keep;
  // With stamps 3, 2, 3 in cycle 3, the first and third stay. They remain listed during cycle 4,
  // and the next reset drops them unless they were updated.
  ship->sat_cycle += 1;
  return 0;
}


