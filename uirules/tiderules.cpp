// Window-free rules of the tide window: range, labels, time-zone choice, station list and database choice.
#include "uirules/tiderules.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "base/conf.h"
#include "base/gtime.h"
#include "base/navmath.h"
#include "base/rc.h"
#include "base/sort.h"
#include "base/units.h"
#include "tides/tidemgr.h"

// ---- The Data page ----

int TideModeOfChoice(int position) {
  // The table swaps 0 and 1 and keeps 2, so it is its own inverse. TideChoiceOfMode must change
  // along with it, or a stored mode would select the wrong entry.
  static const int modes[3] = {1, 0, 2};
  return position >= 0 && position < 3 ? modes[position] : -1;
}

int TideChoiceOfMode(int mode) {
  static const int positions[3] = {1, 0, 2};
  return mode >= 0 && mode < 3 ? positions[mode] : -1;
}

int TideRange(int64_t base, int days, int mode, int zone, int64_t *start, int64_t *end) {
  if (!start || !end) return RC_BAD_ARGUMENT;
  const time_t s = misc_timeround((time_t)base, 24, 0, 0, mode, zone);
  if (s == GT_TIME_ERROR) return RC_BAD_ARGUMENT;
  time_t e = s;
  for (int i = 0; i < days; i++) {
    // Each step asks for the next day start instead of adding 86400 seconds, because a day with a
    // clock change lasts 23 or 25 hours.
    const time_t n = misc_nextday(e, nullptr, mode, zone);
    // A step that does not move forward is refused too, so the range grows with each day. The
    // outputs are written only after the loop, so an error leaves them untouched.
    if (n == GT_TIME_ERROR || n <= e) return RC_BAD_ARGUMENT;
    e = n;
  }
  *start = s;
  *end = e;
  return 0;
}

int TideZoneLabel(char *buf, size_t size, const tide_station_st *st, int64_t start, int mode) {
  if (!buf || !size) return RC_BAD_ARGUMENT;
  if (!st) {
    buf[0] = 0;
    return 0;
  }
  char zone[64], offset[64];
  // In mode 2 the flag 0x1 asks for the zone's name, and the second call without it gets the
  // offset for the brackets. Both use start, so the label holds for the beginning of the range.
  misc_gettz_time(zone, sizeof zone, (time_t)start, mode, st->tz_id, mode == 2 ? 0x1 : 0);
  if (mode == 2) {
    misc_gettz_time(offset, sizeof offset, (time_t)start, mode, st->tz_id, 0);
    return snprintf(buf, size, "Timezone: %s [%s]", zone, offset);
  }
  return snprintf(buf, size, "Timezone: %s", zone);
}

int TideStationLabels(const tide_station_st *st, const conf_st *conf, char *title, size_t tsize, char *loc, size_t lsize) {
  if (!title || !loc || !tsize || !lsize) return RC_BAD_ARGUMENT;
  title[0] = loc[0] = 0;
  if (!st) return 0;
  snprintf(title, tsize, "%s Station: %s (%s)", (st->flags & TD_ST_TIDE) ? "Tide" : "Current", st->name,
           (st->flags & TD_ST_REFERENCE) ? "Ref." : "Sub.");
  char ll[42];
  // A failed conversion leaves the coordinates out but keeps the rest of the line. Without a conf,
  // coordinate style 2 is used, as in TideListCell.
  if (LL2String(ll, sizeof ll, conf ? conf->position_format : 2, "\xc2\xb0", 0, st->lon, st->lat)) ll[0] = 0;
  if (st->flags & TD_ST_TIDE)
    snprintf(loc, lsize, "Loc.: %s", ll);
  else
    snprintf(loc, lsize, "Loc.: %s,  Flood Dir.: %.0f%s True, Ebb Dir.: %.0f%s True", ll, st->flood_dir, "\xc2\xb0",
             st->ebb_dir, "\xc2\xb0");
  return 0;
}

// ---- Showing the current station ----

int TideShowSteps(const tide_show_in_st *in, tide_show_st *out) {
  if (!in || !out) return RC_BAD_ARGUMENT;
  *out = tide_show_st{};
  // The view starts as "neither", because the early returns below leave it as it is and 0 would
  // mean a graph redraw.
  out->view = -1;
  if (in->station < 0) {
    out->clear = true;
    // The chart is composed again only if a station was marked before; going from none to none
    // changes nothing on it.
    out->chart = in->last_station != -1 && in->redraw_chart;
    out->last_station = -1;
    return 0;
  }
  out->last_station = in->station;
  if (in->station != in->last_station) {
    out->reset_graph = true;
    out->chart = in->redraw_chart;
  }
  // A station change is recorded even while another page hides the labels. With station 5 after 3
  // on page 1 and no force, last_station becomes 5 and reset_graph is set, but labels stays false
  // and view -1. A later call on page 0 then sets labels and view without a second reset.
  if (in->page != 0 && !in->force) return 0;
  out->labels = true;
  out->view = in->view == 0 || in->view == 1 ? in->view : -1;
  return 0;
}

// Reading the note uses it up: the mark is cleared, so a second call returns null until the
// station is marked again. The text starts with two blanks so that it can follow the label
// directly.
const char *TideTakeOutsideNote(tide_station_st *st) {
  if (!st || !st->harm.outside) return nullptr;
  st->harm.outside = 0;
  return "  (beyond the database's years: predicted from the nearest year)";
}

// ---- The station list ----

int TideListFree(tide_list_st *list) {
  if (!list) return RC_BAD_ARGUMENT;
  free(list->station_list);
  free(list->distances);
  list->station_list = nullptr;
  list->distances = nullptr;
  // dist_size has to drop to 0 together with distances, since auxCmpByDist relies on it as the
  // bound of that array.
  list->station_count = list->dist_size = 0;
  return 0;
}

int TideListDistanceChoice(tide_list_st *list, int distance_unit, char entries[5][32]) {
  if (!list || !entries) return RC_BAD_ARGUMENT;
  // Unit text and the unit the presets count in; feet and units outside the codes take miles
  // of the sea, metres take kilometres.
  const char *text = "NM";
  int unit = 1;
  if (distance_unit == 2) text = "Mi", unit = 2;
  else if (distance_unit == 3 || distance_unit == 4) text = "Km", unit = 3;
  snprintf(entries[0], 32, "All");
  static const double presets[4] = {10, 30, 100, 300};
  // "All" has no preset, so entry p of the choice belongs to preset_dist[p - 1].
  for (int i = 0; i < 4; i++) {
    if (DistanceConvert(&list->preset_dist[i], 4, unit, presets[i])) list->preset_dist[i] = presets[i] * 1852;
    snprintf(entries[i + 1], 32, "%.0f %s", presets[i], text);
  }
  return 0;
}

// The old rows go first, so an error leaves an empty list and not rows of an earlier filter. The
// new rows are not sorted here; TideListSort with column -1 applies the stored order. lon and lat
// serve the filter only: the Distance column and its sort measure from center_lon and center_lat,
// which the caller sets.
int TideListBuild(tide_list_st *list, tide_mgr_st *mgr, double distance, double lon, double lat) {
  if (!list || !mgr) return RC_BAD_ARGUMENT;
  free(list->station_list);
  list->station_list = nullptr;
  list->station_count = 0;
  if (distance != 0) {
    int *found = nullptr, count = 0;
    const int rc = TDMFindStations(mgr, &found, &count, lon, lat, distance);
    if (rc) return rc;
    // The found array now belongs to the list and is released with free.
    list->station_list = found;
    list->station_count = count;
    return 0;
  }
  const int n = TDMGetNumStations(mgr);
  if (n <= 0) return 0;
  list->station_list = (int32_t *)malloc((size_t)n * sizeof(int32_t));
  if (!list->station_list) return RC_NO_MEMORY;
  for (int i = 0; i < n; i++) list->station_list[i] = i;
  list->station_count = n;
  return 0;
}

// Handed through the merge sort to the comparison functions, whose elements are bare station
// indices and need the manager, or the distance table, to be compared.
struct sort_ctx {
  tide_mgr_st *mgr;
  const tide_list_st *list;
  int desc;
};

// Reduces a difference to -1, 0 or 1. A plain cast to int would turn 0.4 degrees into 0 and treat
// two different stations as equal.
static int sign(double d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

// A station that the manager no longer knows (after a failed reload) sorts as a zeroed record.
static const tide_station_st *station_of(tide_mgr_st *mgr, int i) {
  static const tide_station_st none = {};
  const tide_station_st *st = TDMGetStation(mgr, i);
  return st ? st : &none;
}

static int auxCmpByName(const void *a, const void *b, void *c) {
  const sort_ctx *x = (const sort_ctx *)c;
  const int r = strcasecmp(station_of(x->mgr, *(const int32_t *)a)->name, station_of(x->mgr, *(const int32_t *)b)->name);
  // Descending order negates the comparison instead of reversing the rows, so equal names still
  // compare as 0 and keep their order in both directions.
  return sign(x->desc ? -r : r);
}
static int auxCmpByLat(const void *a, const void *b, void *c) {
  const sort_ctx *x = (const sort_ctx *)c;
  const double d = station_of(x->mgr, *(const int32_t *)a)->lat - station_of(x->mgr, *(const int32_t *)b)->lat;
  return x->desc ? -sign(d) : sign(d);
}
static int auxCmpByLong(const void *a, const void *b, void *c) {
  const sort_ctx *x = (const sort_ctx *)c;
  const double d = station_of(x->mgr, *(const int32_t *)a)->lon - station_of(x->mgr, *(const int32_t *)b)->lon;
  return x->desc ? -sign(d) : sign(d);
}
static int auxCmpByDist(const void *a, const void *b, void *c) {
  const sort_ctx *x = (const sort_ctx *)c;
  const int32_t i = *(const int32_t *)a, j = *(const int32_t *)b;
  // distances is indexed by station index, not by row. An index outside the table counts as
  // distance 0.
  const double di = i >= 0 && i < x->list->dist_size ? x->list->distances[i] : 0;
  const double dj = j >= 0 && j < x->list->dist_size ? x->list->distances[j] : 0;
  return x->desc ? -sign(di - dj) : sign(di - dj);
}

int TideListSort(tide_list_st *list, tide_mgr_st *mgr, int column) {
  if (!list || !mgr) return RC_BAD_ARGUMENT;
  // The column and direction are stored before the check for rows, so a choice made on an empty
  // list holds for the next build. Choosing column 1 twice gives ascending and then descending; -1
  // changes neither.
  if (column != -1) {
    if (column == list->sort_col) list->sort_desc = !list->sort_desc;
    else list->sort_col = column, list->sort_desc = 0;
  }
  if (list->station_count <= 0 || !list->station_list) return 0;
  misc_cmp_fn cmp = nullptr;
  switch (list->sort_col) {
    case 0: cmp = auxCmpByName; break;
    case 1: cmp = auxCmpByLat; break;
    case 2: cmp = auxCmpByLong; break;
    case 4: cmp = auxCmpByDist; break;
    default: return 0;
  }
  if (list->sort_col == 4) {
    const int n = TDMGetNumStations(mgr);
    // The table has one slot per station of the manager, so it is allocated anew only when that
    // number changes. dist_size stays 0 until the allocation has succeeded, which keeps it in step
    // with a null distances.
    if (n != list->dist_size || !list->distances) {
      free(list->distances);
      list->dist_size = 0;
      list->distances = n > 0 ? (double *)calloc((size_t)n, sizeof(double)) : nullptr;
      if (n > 0 && !list->distances) return RC_NO_MEMORY;
      list->dist_size = n > 0 ? n : 0;
    }
    // The distances are computed afresh for each sort by distance, since the centre may have
    // moved. Only the listed stations are measured; one that cannot be measured keeps 0 and comes
    // first in ascending order.
    for (int i = 0; i < list->dist_size; i++) list->distances[i] = 0;
    for (int r = 0; r < list->station_count; r++) {
      const int i = list->station_list[r];
      const tide_station_st *st = TDMGetStation(mgr, i);
      double d = 0;
      if (st && i < list->dist_size &&
          LL2Rline(nullptr, &d, nullptr, nullptr, list->center_lon, list->center_lat, st->lon, st->lat) == 0)
        list->distances[i] = d;
    }
  }
  sort_ctx ctx = {mgr, list, list->sort_desc};
  if (misc_mergesort(list->station_list, (size_t)list->station_count, sizeof(int32_t), cmp, &ctx)) return RC_NO_MEMORY;
  return 1;
}

// A result of 0 or more also means that TDMGetStation knows the station, which is why TideListCell
// uses the record without a null test.
int TideListStation(const tide_list_st *list, tide_mgr_st *mgr, int row) {
  if (!list || !mgr || !list->station_list || row < 0 || row >= list->station_count) return -1;
  const int i = list->station_list[row];
  return TDMGetStation(mgr, i) ? i : -1;
}

int TideListCell(const tide_list_st *list, tide_mgr_st *mgr, const conf_st *conf, int row, int column, char *buf,
                 size_t size) {
  if (!buf || !size) return RC_BAD_ARGUMENT;
  buf[0] = 0;
  const int i = TideListStation(list, mgr, row);
  if (i < 0) return 0;
  const tide_station_st *st = TDMGetStation(mgr, i);
  const int style = conf ? conf->position_format : 2;
  switch (column) {
    case 0: return snprintf(buf, size, "%s", st->name);
    case 1:
      if (Lat2String(buf, size < 18 ? size : 18, style, "\xc2\xb0", 0, st->lat)) buf[0] = 0;
      return (int)strlen(buf);
    case 2:
      if (Long2String(buf, size < 18 ? size : 18, style, "\xc2\xb0", 0, st->lon)) buf[0] = 0;
      return (int)strlen(buf);
    case 3:
      return snprintf(buf, size, "%s, %s", (st->flags & TD_ST_TIDE) ? "Tide" : "Current",
                      (st->flags & TD_ST_REFERENCE) ? "Ref." : "Sub.");
    case 4: {
      double d = 0;
      // Measured here and not read from list->distances, which only a sort by column 4 fills and
      // which may belong to an earlier centre.
      if (LL2Rline(nullptr, &d, nullptr, nullptr, list->center_lon, list->center_lat, st->lon, st->lat)) return 0;
      if (Dist2String(buf, size < 64 ? size : 64, conf ? conf->distance_unit : 1, 0, d) < 0) buf[0] = 0;
      return (int)strlen(buf);
    }
  }
  return 0;
}

// ---- The database choice ----

const char *TideDbMessage(int rc) {
  if (rc == 0) return nullptr;
  return rc == RC_MALFORMED ? "Tide database file is corrupt or not in TCD format." : "Unable to open tide database file.";
}

int TideChooseDatabase(tide_mgr_st *mgr, conf_st *conf, const char *path) {
  if (!mgr || !conf || !path || !*path) return RC_BAD_ARGUMENT;
  int rc = TDMProbe(path);
  if (rc) return rc;
  // The copy is made before any setting changes, so running out of memory leaves all as it was.
  char *chosen = strdup(path);
  if (!chosen) return RC_NO_MEMORY;
  // The old path is kept until the load succeeds, because it is what a failure puts back. TDMLoad
  // is given no path, so the setting has to be switched before each call.
  char *old = conf->tide_db_path;
  conf->tide_db_path = chosen;
  rc = TDMLoad(mgr);
  if (rc == 0) {
    free(old);
    return 0;
  }
  free(chosen);
  conf->tide_db_path = old;
  // The result of this second load is dropped: the caller gets the code that explains why the
  // chosen file was refused.
  TDMLoad(mgr);
  return rc;
}

int TideDefaultDatabase(tide_mgr_st *mgr, conf_st *conf, int *reloaded) {
  if (!mgr || !conf) return RC_BAD_ARGUMENT;
  if (reloaded) *reloaded = 0;
  if (!conf->tide_db_path) return 0;
  // The setting is cleared before the load and stays cleared if the load fails. *reloaded is 1 in
  // both cases, so it tells that a load was tried, and the return value tells how it went.
  free(conf->tide_db_path);
  conf->tide_db_path = nullptr;
  if (reloaded) *reloaded = 1;
  return TDMLoad(mgr);
}
