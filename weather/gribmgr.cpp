// GRIB manager: time steps from a file's inventory, and reading a step's grid into display units.
#include "weather/gribmgr.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <atomic>
#include <string>

#include "base/conf.h"
#include "base/geom.h"
#include "base/rc.h"
#include "grib/degrib2.h"
#include "grib/myerror.h"
#include "grib/scan.h"

// Largest grid of a step: a global grid of 0.1 degrees fits (80 bytes a point).
#define GRIB_ITEM_MAX_POINTS 8000000u

// The width runs from the first to the last column, so a grid round the globe falls one step short
// of 360 degrees. With 1440 columns from 0 to 359.75 the step is 0.25 and the sum is exactly 360.
// The tolerance is a hundredth of a step, and a width of zero or NaN gives false.
bool GribItemGlobal(const grib_item_st *item) {
  if (!item || item->projected || item->nx < 3 || !(item->width > 0)) return false;
  const double step = item->width / (item->nx - 1);
  return fabs(item->width + step - 360.0) < 0.01 * step;
}

// Only slots with a set hold a cached image, so the rest are passed over. The pointer is nulled
// after the free, which makes a second call, or one before the first barb was drawn, harmless.
void auxGribReleasePins(grib_mgr_st *mgr) {
  if (mgr->icon_pins)
    for (int i = 0; i < ICONS_GRIB_COUNT * GRIB_PIN_SLOTS; i++)
      if (mgr->icon_pins[i].set) S57IconRotatedReleaseCache(&mgr->icon_pins[i]);
  free(mgr->icon_pins);
  mgr->icon_pins = nullptr;
  mgr->pin_set = nullptr;
}

// Clearing each slot after its release keeps a later call from releasing the same handle twice.
static void release_handles(grib_mgr_st *mgr) {
  for (int i = 0; i < GRIB_ICON_CACHE; i++) {
    if (mgr->icon_cache[i].set) S57IconRotatedReleaseCache(&mgr->icon_cache[i]);
    memset(&mgr->icon_cache[i], 0, sizeof mgr->icon_cache[i]);
  }
  mgr->next_cache = 0;
  auxGribReleasePins(mgr);
}

// Relaxed order makes the count itself atomic but orders no other memory: a new number does not
// guarantee that another thread already sees the changed grid.
static std::atomic<uint64_t> data_gen{1};

uint64_t GribDataGen(void) { return data_gen.load(std::memory_order_relaxed); }
void auxGribDataChanged(void) { data_gen.fetch_add(1, std::memory_order_relaxed); }

// The zeroed record is what marks an empty slot, since its path is null. The manager's count is
// not touched here, so callers decide whether the slot stays.
int GribItemFree(grib_item_st *item) {
  if (!item) return RC_BAD_ARGUMENT;
  auxGribDataChanged();
  free(item->points);
  free(item->blocks);
  free(item->path);
  crFree(&item->isobars);
  crFree(&item->waves);
  crFree(&item->rain);
  crFree(&item->wtemp);
  memset(item, 0, sizeof *item);
  return RC_OK;
}

// The array and its capacity survive, so the next load fills the same slots before it has to grow.
int GribMgrFreeData(grib_mgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  auxGribDataChanged();
  for (int i = 0; i < mgr->count; i++) GribItemFree(&mgr->items[i]);
  release_handles(mgr);
  mgr->count = 0;
  mgr->current = 0;
  return RC_OK;
}

// The final clear also wipes conf and hidden, so the manager must be initialised again before
// further use.
int GribMgrFree(grib_mgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  release_handles(mgr);
  for (int i = 0; i < mgr->count; i++) GribItemFree(&mgr->items[i]);
  free(mgr->items);
  for (auto &s : mgr->legends)
    if (s) cairo_surface_destroy(s);
  memset(mgr, 0, sizeof *mgr);
  return RC_OK;
}

int GribGetNumItems(grib_mgr_st *mgr) { return mgr ? mgr->count : RC_BAD_ARGUMENT; }

// The pointer leads into the item array. Loading a file may move the array and compacting shifts
// the items, so do not hold it across either.
grib_item_st *GribGetItem(grib_mgr_st *mgr, int index) {
  if (!mgr || index < 0 || index >= mgr->count) return nullptr;
  return &mgr->items[index];
}

// The emptied slot still counts and the other items keep their indices until GribCompact is
// called.
int GribDeleteItem(grib_mgr_st *mgr, int index) {
  if (!mgr) return RC_BAD_ARGUMENT;
  if (index < 0 || index >= mgr->count) return RC_NOT_FOUND;
  return GribItemFree(&mgr->items[index]);
}

int GribCompact(grib_mgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  auxGribDataChanged();
  int n = 0;
  for (int i = 0; i < mgr->count; i++) {
    if (!mgr->items[i].path) continue;
    if (i != n) {
      // The plain copy hands over the owned pointers, and clearing the source leaves them with one
      // owner. With slots A, empty, C, the third moves to index 1, slot 2 is zeroed and count
      // becomes 2.
      mgr->items[n] = mgr->items[i];
      memset(&mgr->items[i], 0, sizeof mgr->items[i]);
    }
    n++;
  }
  mgr->count = n;
  return RC_OK;
}

// ---- loading a file ----

static bool same_text(const char *a, const char *b) { return a && b ? strcmp(a, b) == 0 : a == b; }

// The V partner of U entry u: the same valid time, reference time and level first; without
// one, the first of the same valid time whatever its level.
static int find_partner(const grib_inventory_st *inv, uint32_t n, uint32_t u, const char *vname) {
  int any = -1;
  for (uint32_t k = 0; k < n; k++) {
    if (!inv[k].element || strcasecmp(inv[k].element, vname) != 0) continue;
    if (inv[k].valid_time != inv[u].valid_time) continue;
    // Two entries without a level text match each other; one with and one without do not.
    if (inv[k].ref_time == inv[u].ref_time && same_text(inv[k].level_short, inv[u].level_short)) return (int)k;
    if (any < 0) any = (int)k;
  }
  return any;
}

// Message number and field share one integer: message 5, field 1 gives 5 * 16 + 1 = 81, which
// read_msg splits again with a shift by 4 and a mask of 15.
static inline int32_t msg_ref(const grib_inventory_st &e) { return (int32_t)(((uint32_t)e.msg_num << 4) | (e.subg_num & 15u)); }

// Only the inventory is read here. Each step keeps references to its messages, and GribLoadItem
// fetches the grids later.
int GribLoadFile(grib_mgr_st *mgr, const char *path, int replace) {
  if (!mgr || !path) return RC_BAD_ARGUMENT;
  auxGribDataChanged();
  grib_inventory_st *inv = nullptr;
  uint32_t n = 0;
  int nmsg = 0;
  int rc = GRIB2Inventory(path, &inv, &n, 0, &nmsg);
  if (rc < 0) {
    for (uint32_t k = 0; k < n; k++) GRIB2InventoryFree(&inv[k]);
    free(inv);
    preErrSprintf("Cannot read the GRIB file %s\n", path);
    return RC_MALFORMED;
  }
  // The old steps go only after the inventory has succeeded, so an unreadable file leaves them in
  // place.
  if (replace) GribMgrFreeData(mgr);
  rc = RC_OK;
  for (uint32_t k = 0; k < n && rc == RC_OK; k++) {
    const char *el = inv[k].element;
    if (!el) continue;
    int kind = 0, ref1 = msg_ref(inv[k]), ref2 = 0;
    if (!strcasecmp(el, "UGRD") || !strcasecmp(el, "UOGRD")) {
      const bool wind = !strcasecmp(el, "UGRD");
      int p = find_partner(inv, n, k, wind ? "VGRD" : "VOGRD");
      // A U component without its V adds nothing, not even an empty step. V entries met on their
      // own fall through to the last else, as they are taken up with their U.
      if (p < 0) continue;
      kind = wind ? GRIB_WIND : GRIB_CURRENT;
      ref2 = msg_ref(inv[p]);
    } else if (!strcasecmp(el, "PRMSL")) kind = GRIB_PRESSURE;
    else if (!strcasecmp(el, "TMP")) kind = GRIB_AIR_TEMP;
    else if (!strcasecmp(el, "WTMP")) kind = GRIB_WATER_TEMP;
    else if (!strcasecmp(el, "HTSGW")) kind = GRIB_WAVE_HT;
    else if (!strcasecmp(el, "WVDIR")) kind = GRIB_WAVE_DIR;
    else if (!strcasecmp(el, "PRATE")) kind = GRIB_RAIN;
    else continue;
    const int64_t rt = (int64_t)inv[k].ref_time, vt = (int64_t)inv[k].valid_time;
    grib_item_st *item = nullptr;
    for (int i = 0; i < mgr->count; i++) {
      grib_item_st *it = &mgr->items[i];
      // A step is one file, reference time and valid time together, so forecasts of different runs
      // for the same hour stay apart.
      if (it->path && !strcasecmp(it->path, path) && it->ref_time == rt && it->valid_time == vt) {
        item = it;
        break;
      }
    }
    // The first entry of a quantity wins. If a step has air temperature at several levels, the one
    // listed first is used, and loading the same file again without replace adds no duplicates.
    if (item && (item->content & kind)) continue;
    if (!item) {
      if (mgr->count >= mgr->capacity) {
        // On failure realloc leaves the old block valid and mgr->items still points to it, so the
        // steps found so far remain usable.
        grib_item_st *grown = (grib_item_st *)realloc(mgr->items, sizeof(grib_item_st) * (size_t)(mgr->capacity + 10));
        if (!grown) {
          rc = RC_NO_MEMORY;
          break;
        }
        mgr->items = grown;
        mgr->capacity += 10;
      }
      item = &mgr->items[mgr->count];
      // Grown memory is uninitialised, hence the clear. The count goes up only once the path is
      // copied, so a failed copy leaves no half-made item in view.
      memset(item, 0, sizeof *item);
      item->path = strdup(path);
      if (!item->path) {
        rc = RC_NO_MEMORY;
        break;
      }
      item->ref_time = rt;
      item->valid_time = vt;
      item->conf = mgr->conf;
      mgr->count++;
    }
    item->content |= kind;
    switch (kind) {
      case GRIB_WIND: item->msg_wind_u = ref1, item->msg_wind_v = ref2; break;
      case GRIB_CURRENT: item->msg_cur_u = ref1, item->msg_cur_v = ref2; break;
      case GRIB_PRESSURE: item->msg_pressure = ref1; break;
      case GRIB_AIR_TEMP: item->msg_airtemp = ref1; break;
      case GRIB_WATER_TEMP: item->msg_wtemp = ref1; break;
      case GRIB_WAVE_HT: item->msg_waveht = ref1; break;
      case GRIB_WAVE_DIR: item->msg_wavedir = ref1; break;
      default: item->msg_rain = ref1; break;
    }
  }
  // The out-of-memory breaks leave only the loop above, so the inventory is freed on those ways
  // out too.
  for (uint32_t k = 0; k < n; k++) GRIB2InventoryFree(&inv[k]);
  free(inv);
  return rc;
}

// ---- reading a step ----

int auxGribItemCalcEdges(grib_item_st *item) {
  // Works on row 0 alone. Columns at 170, 175, -180 and -175 degrees give west 170, a width of
  // -345 + 360 = 15, and wrap_col 2, where the longitude drops.
  if (!item || !item->points || item->nx < 1) return RC_BAD_ARGUMENT;
  const grib_point_st *row = item->points;
  item->west = row[0].lon * 57.29577951308232;
  item->width = row[item->nx - 1].lon * 57.29577951308232 - item->west;
  if (item->width < 0) item->width += 360.0;
  item->wrap_col = 0;
  for (int c = 1; c < item->nx; c++)
    if (row[c].lon < row[c - 1].lon) {
      item->wrap_col = c;
      break;
    }
  return RC_OK;
}

// Wind and current components are parked in the speed and direction fields until to_polar converts
// them. The other kinds are scaled at once: a pressure of 101325 becomes 1013.25, a rain rate of
// 0.0005 becomes 1.8.
static void store(grib_point_st *p, int kind, double v) {
  switch (kind) {
    case GRIB_KIND_WIND_U: p->wind_speed = (float)v; break;
    case GRIB_KIND_WIND_V: p->wind_dir = (float)v; break;
    case GRIB_KIND_CUR_U: p->cur_speed = (float)v; break;
    case GRIB_KIND_CUR_V: p->cur_dir = (float)v; break;
    case GRIB_PRESSURE: p->pressure = (float)(v / 100.0); break;
    case GRIB_WAVE_HT: p->wave_ht = (float)v; break;
    case GRIB_WAVE_DIR: p->wave_dir = (float)v; break;
    case GRIB_AIR_TEMP: p->air_temp = (float)(v - 273.15); break;
    case GRIB_WATER_TEMP: p->water_temp = (float)(v - 273.15); break;
    case GRIB_RAIN: p->rain = (float)(v * 3600.0); break;
    default: break;
  }
}

// The early returns free nothing, because the data, meta and section buffers belong to
// GribLoadMsg.
static int read_msg(grib_item_st *item, int ref, FILE *fp, int kind, int missbit, double **data, uint32_t *len,
                    grib_meta_st *meta, grib_sections_st *is) {
  const int num = ref >> 4;
  // The messages of a step share one open file, so each search starts again from the beginning.
  rewind(fp);
  int cur = 0;
  if (FindGRIBMsg(fp, num, -1, &cur) < 0 || cur != num) {
    errSprintf("GRIB message %d not found in %s\n", num, item->path);
    return RC_MALFORMED;
  }
  if (IS_Init(is) != 0) return RC_NO_MEMORY;
  int32_t end = 1;
  const double lwlf[2] = {-100, 0}, uprt[2] = {-100, 0};
  if (ReadGrib2Record(fp, 0, data, len, meta, is, ref & 15, 0, 0, 4, 1, &end, lwlf, uprt) != 0) {
    preErrSprintf("Reading GRIB message %d of %s\n", num, item->path);
    return RC_MALFORMED;
  }
  if (GDSValid(&meta->gds) != 0) return RC_MALFORMED;
  map_param_st map;
  memset(&map, 0, sizeof map);
  if (SetMapParamGDS(&map, &meta->gds) != 0) {
    errSprintf("GRIB message %d: unusable grid\n", num);
    return RC_MALFORMED;
  }
  const int32_t Nx = (int32_t)meta->gds.nx, Ny = (int32_t)meta->gds.ny;
  // The product is formed in 64 bits so that huge dimensions cannot overflow before the
  // comparison. A grid of 3600 x 1801 has 6,483,600 points and passes.
  if (Nx < 1 || Ny < 1 || (uint64_t)Nx * (uint64_t)Ny > GRIB_ITEM_MAX_POINTS || (uint64_t)*len < (uint64_t)Nx * Ny) {
    errSprintf("GRIB message %d: grid of %d x %d points\n", num, Nx, Ny);
    return RC_MALFORMED;
  }
  double lat1, lon1, latn, lonn;
  myCxy2ll(&map, 1, 1, &lat1, &lon1);
  myCxy2ll(&map, Nx, Ny, &latn, &lonn);
  // The first message read lays down the grid for the whole step; later ones must have as many
  // columns and no more rows.
  const bool geometry = item->points == nullptr;
  int b = 0, t = 0;
  if (geometry) {
    item->nx = Nx;
    item->ny = Ny;
    item->npoints = Nx * Ny;
    item->first_lon = lon1, item->first_lat = lat1;
    item->last_lon = lonn, item->last_lat = latn;
    item->points = (grib_point_st *)calloc((size_t)item->npoints, sizeof(grib_point_st));
    if (!item->points) return RC_NO_MEMORY;
    item->map = map;
    item->projected = !map.is_latlon;
    memset(&item->env, 0, sizeof item->env);
  } else {
    if (Ny > item->ny || Nx != item->nx) {
      errSprintf("GRIB message %d lies on another grid (%d x %d, not %d x %d)\n", num, Nx, Ny, item->nx, item->ny);
      return RC_MALFORMED;
    }
    if (Ny < item->ny) {
      // Fewer rows than the grid means ny is at least 2, so the divisor is not zero. With 181 rows
      // from 90 to -90 and a message of 161 rows from 80 to -80, the spacing is 1 and b and t are
      // both 10, so rows 11 to 171 take its values.
      const float s = (float)(fabs(item->last_lat - item->first_lat) / (item->ny - 1));
      if (!(s > 0)) return RC_MALFORMED;
      const double fb = fabs(item->first_lat - lat1) / s, ft = fabs(item->last_lat - latn) / s;
      // The comparison comes before the cast because a quotient too large for an int, or NaN, must
      // not be converted; either ends up as ny, which marks every row missing.
      b = fb < item->ny ? (int)fb : item->ny;
      t = ft < item->ny ? (int)ft : item->ny;
    }
  }
  const uint8_t fmiss = meta->grid_attrib.f_miss;
  const double pri = meta->grid_attrib.miss_pri, sec = meta->grid_attrib.miss_sec;
  // Both components of wind or current set the quantity's own bit, so a point lacking either one
  // counts as missing.
  const int bit = missbit ? missbit : kind;
  for (int r = 1; r <= item->ny; r++) {
    for (int c = 1; c <= item->nx; c++) {
      grib_point_st *p = &item->points[(size_t)(r - 1) * item->nx + (c - 1)];
      const int y = r - b;
      // Rows outside the message's grid are missing, never read.
      if (r <= b || r > item->ny - t || y < 1 || y > Ny) {
        p->missing |= bit;
        continue;
      }
      // Positions are set before the value is tested, so points without a value still have
      // coordinates. At a latitude of exactly 90 degrees merc_y is infinite, which users of the
      // field must allow for.
      if (geometry) {
        double lat, lon;
        myCxy2ll(&map, c, y, &lat, &lon);
        // A row of 180, -179 and so on would drop at its second column and get wrap_col 1.
        // Starting at -180 keeps it rising.
        if (c == 1 && lon == 180.0) lon = -180.0;
        p->lon = lon * M_PI / 180.0;
        const double s = sin(lat * M_PI / 180.0);
        p->merc_y = 0.5 * log((1 + s) / (1 - s));
        EnvelopeMergePoint(&item->env, lon, lat);
      }
      int32_t idx = 0;
      XY2ScanIndex(&idx, c, y, 64, Nx, Ny);
      if (idx < 0 || (uint32_t)idx >= *len) {
        p->missing |= bit;
        continue;
      }
      const double v = (*data)[idx];
      // With f_miss 1 only the primary value means missing, with 2 the secondary does as well. The
      // point's field is not written then, so test the bit before using the value.
      if ((fmiss == 2 && (v == sec || v == pri)) || (fmiss == 1 && v == pri) || !isfinite(v)) {
        p->missing |= bit;
        continue;
      }
      store(p, kind, v);
    }
  }
  auxGribItemCalcEdges(item);
  return RC_OK;
}

int GribLoadMsg(grib_item_st *item, int ref, FILE *fp, int kind, int missbit) {
  if (!item || !fp) return RC_BAD_ARGUMENT;
  double *data = nullptr;
  uint32_t len = 0;
  grib_meta_st meta;
  memset(&meta, 0, sizeof meta);
  MetaInit(&meta);
  grib_sections_st is;
  // read_msg can return before IS_Init has run, yet IS_Free is called on every way out, so the
  // record must start zeroed.
  memset(&is, 0, sizeof is);
  int rc = read_msg(item, ref, fp, kind, missbit, &data, &len, &meta, &is);
  free(data);
  MetaFree(&meta);
  IS_Free(&is);
  return rc;
}

// Speed and the direction the flow comes from, from the components held in the two fields.
static void to_polar(grib_item_st *item, int bit, bool wind) {
  for (int i = 0; i < item->npoints; i++) {
    grib_point_st *p = &item->points[i];
    if (p->missing & bit) continue;
    float *spd = wind ? &p->wind_speed : &p->cur_speed, *dir = wind ? &p->wind_dir : &p->cur_dir;
    const double u = *spd, v = *dir;
    double d = 0, th = 0;
    // Negating both components turns the direction of flow into the one it comes from.
    CoordRect2Polar(&d, &th, -u, -v);
    *spd = (float)sqrt(u * u + v * v);
    const float thf = (float)th;
    // Turns an angle counted anticlockwise from east into a bearing clockwise from north. An angle
    // of pi gives 3 pi / 2, or 270 degrees; pi / 4 gives 9 pi / 4, which the next line brings back
    // to pi / 4.
    float a = (float)(2 * M_PI - thf + M_PI / 2);
    if (a >= 2 * M_PI) a = (float)(a - 2 * M_PI);
    *dir = a;
  }
}

int GribLoadItem(grib_item_st *item) {
  if (!item || !item->path) return RC_BAD_ARGUMENT;
  // A read that fails after the grid was allocated keeps its points, so another call returns here
  // and does not retry; failed holds the reason.
  if (item->points) return RC_EXISTS;
  auxGribDataChanged();
  FILE *fp = fopen(item->path, "rb");
  if (!fp) {
    item->screen_stamp = 0;
    errSprintf("Cannot open the GRIB file %s\n", item->path);
    item->failed = RC_FILE;
    return RC_FILE;
  }
  int rc = RC_OK;
  bool other = false;
  const int c = item->content;
  // The first quantity present in this sequence sets the step's grid, so the order of these blocks
  // decides which message the others have to fit.
  if (rc == 0 && (c & GRIB_CURRENT)) {
    rc = GribLoadMsg(item, item->msg_cur_u, fp, GRIB_KIND_CUR_U, GRIB_CURRENT);
    // The conversion needs both components in place, so it runs only after both reads have
    // succeeded.
    if (rc == 0) rc = GribLoadMsg(item, item->msg_cur_v, fp, GRIB_KIND_CUR_V, GRIB_CURRENT);
    if (rc == 0) to_polar(item, GRIB_CURRENT, false), other = true;
  }
  if (rc == 0 && (c & GRIB_WIND)) {
    rc = GribLoadMsg(item, item->msg_wind_u, fp, GRIB_KIND_WIND_U, GRIB_WIND);
    if (rc == 0) rc = GribLoadMsg(item, item->msg_wind_v, fp, GRIB_KIND_WIND_V, GRIB_WIND);
    if (rc == 0) to_polar(item, GRIB_WIND, true), other = true;
  }
  if (rc == 0 && (c & GRIB_PRESSURE)) {
    rc = GribLoadMsg(item, item->msg_pressure, fp, GRIB_PRESSURE, GRIB_PRESSURE);
    // The result of contouring is not taken into rc: the step counts as read even if its isobars
    // could not be made. The colour bands below are handled alike.
    if (rc == 0) GribItemIsobars(item, 1);
  }
  if (rc == 0 && (c & GRIB_AIR_TEMP)) {
    rc = GribLoadMsg(item, item->msg_airtemp, fp, GRIB_AIR_TEMP, GRIB_AIR_TEMP);
    if (rc == 0) other = true;
  }
  if (rc == 0 && (c & GRIB_WATER_TEMP)) {
    rc = GribLoadMsg(item, item->msg_wtemp, fp, GRIB_WATER_TEMP, GRIB_WATER_TEMP);
    if (rc == 0) GribItemWtemp(item), other = true;
  }
  if (rc == 0 && (c & GRIB_WAVE_HT)) {
    rc = GribLoadMsg(item, item->msg_waveht, fp, GRIB_WAVE_HT, GRIB_WAVE_HT);
    if (rc == 0) GribItemWaves(item), other = true;
  }
  if (rc == 0 && (c & GRIB_WAVE_DIR)) {
    rc = GribLoadMsg(item, item->msg_wavedir, fp, GRIB_WAVE_DIR, GRIB_WAVE_DIR);
    if (rc == 0) other = true;
  }
  if (rc == 0 && (c & GRIB_RAIN)) {
    rc = GribLoadMsg(item, item->msg_rain, fp, GRIB_RAIN, GRIB_RAIN);
    if (rc == 0) GribItemRain(item), other = true;
  }
  // A step holding only pressure leaves scale_hint as it was.
  if (other && item->points) {
    // Grid spacing in degrees; a grid one column wide takes its row spacing.
    double spacing = 0;
    if (item->nx > 1) spacing = (item->env.maxx - item->env.minx) / (item->nx - 1);
    else if (item->ny > 1) spacing = (item->env.maxy - item->env.miny) / (item->ny - 1);
    // A spacing of 0.25 degrees gives a scale of 3,000,000. The bound of 2e9 keeps the value
    // within an int32_t, and anything outside the range becomes 0.
    const double h = spacing * 12000000.0;
    item->scale_hint = h > 0 && h < 2e9 ? (int32_t)h : 0;
  }
  item->screen_stamp = 0;
  fclose(fp);
  // Only a failure is written, so a successful read does not clear an earlier code.
  if (rc != 0) item->failed = rc;
  return rc;
}
