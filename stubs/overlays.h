// Stand-ins for the overlays of GRIB, registered with the chart view and the tile loader like the real ones; they draw nothing and can log their calls.
#ifndef NAUTIVA_STUBS_OVERLAYS_H
#define NAUTIVA_STUBS_OVERLAYS_H

#include <stdint.h>

#include "charts/grid.h"
#include "charts/records.h"
#include "base/conf.h"
#include "symbols/atlas.h"

struct view_st;    // chart view (charts/view.h)
struct loader_st;  // tile loader (charts/loader.h)

// ---- Manager records. The chart side reads only the fields named here. ----

// ---- GRIB manager and its time steps: records and operations as the weather layer defines
// them, answering from the file's inventory (no grid is decoded, so a step has no points). ----

typedef struct _cairo_surface cairo_surface_t;

struct cr_level_st;
struct cr_line_st;
// Contour results of one quantity (empty here).
struct cr_contour_st {
  cr_level_st *levels;
  int count;
  double tolerance;
  cr_line_st **rings;
  int ring_count;
};

// One grid point of a step, in display units.
struct grib_point_st {
  int missing;  // quantity bits without a value here
  double lon;   // radians
  double merc_y;
  double sx, sy;
  float wind_speed;  // m/s
  float wind_dir;    // radians from north, where the wind comes from
  float cur_speed;   // m/s
  float cur_dir;     // radians, opposite to the flow
  float pressure;    // hPa
  float wave_ht;     // m
  float wave_dir;    // degrees
  float air_temp;    // degrees C
  float water_temp;  // degrees C
  float rain;        // mm/h
};

// One forecast time step.
struct grib_item_st {
  int content;  // quantity bits: 1 wind, 2 pressure, 4 wave height, 8 wave direction, 16 air
                // temperature, 32 rain, 64 current, 128 water temperature
  conf_st *conf;
  char *path;  // owned; null: an empty slot
  int msg_wind_u, msg_wind_v, msg_cur_u, msg_cur_v;
  int msg_pressure, msg_airtemp, msg_wtemp, msg_waveht, msg_wavedir, msg_rain;
  int64_t ref_time, valid_time;
  int nx, ny;
  grib_point_st *points;  // owned; null until the grid is read
  int npoints;
  cr_contour_st isobars, waves, rain, wtemp;
  unsigned screen_stamp;
  gt_envelope_st env;         // degrees: min lon, min lat, max lon, max lat
  gt_envelope_st screen_env;  // grid-plane envelope of the four corners
  double first_lon, first_lat, last_lon, last_lat;
  int scale_hint;
  double west, width;
  int wrap_col;
};

// The GRIB manager of the GRIB window; the view holds a pointer to it.
struct grib_mgr_st {
  int hidden;  // hidden layers: 1 wind, 2 isobars, 4 wave height, 8 wave direction, 16 rain,
               // 32 current, 64 water temperature
  grib_item_st *items;
  int count;
  int capacity;
  int current;
  cairo_surface_t *legends[4];  // wind scale, wave height, water temperature, symbols
  conf_st *conf;
  icon_cache_ref_st icon_cache[500];
  int next_cache;
};

// 0; takes conf's hidden layers and paints empty legend pictures.
int GribMgrInit(grib_mgr_st *mgr, conf_st *conf);
// Frees everything and clears the record. -1 for null.
int GribMgrFree(grib_mgr_st *mgr);
// Frees every step; keeps the array. -1 for null.
int GribMgrFreeData(grib_mgr_st *mgr);
// Inventories the file and groups its fields into steps (replace: the old steps go first).
// 0; -1 null argument; -17 not a weather file (the steps stay); -9.
int GribLoadFile(grib_mgr_st *mgr, const char *path, int replace);
// Steps in use; -1 for null.
int GribGetNumItems(grib_mgr_st *mgr);
// The step at index, or null.
grib_item_st *GribGetItem(grib_mgr_st *mgr, int index);
// Frees one step's data and clears it. -1 for null.
int GribItemFree(grib_item_st *item);
// Reads the grid of a step: -16 when read, -1 for null; here 0 and the grid stays unread.
int GribLoadItem(grib_item_st *item);
// The grid point of the current step nearest the position, or null.
grib_point_st *GribGetPoint(grib_mgr_st *mgr, double lon, double lat);

// ---- Registration (each is replaced by its subsystem's own when that lands) ----

#define GRIB_OVERLAY "weather"  // row names in the view's and loader's overlay tables

// Registers the current GRIB item's drawing with the frame composer (frame pass, left out while
// dragging, no key: a frame showing it is composed anew). 0; -1 for a null manager or view.
int GribRegisterOverlay(grib_mgr_st *gribs, view_st *view);

// ---- GRIB ----

// Draws the current GRIB item. Does nothing without a view or manager (0).
int GribViewDraw(view_st *view, grib_mgr_st *gribs);

// ---- Call log, for tests ----
// While recording, every stand-in call with non-null arguments appends its function name and
// whether the view's drawing context was set (view drawers) or the tile had a surface (tile
// drawers). Thread-safe; at most OVERLAY_LOG_MAX entries are kept.

#define OVERLAY_LOG_MAX 512

struct overlay_call_st {
  const char *name;  // function name, static text
  int has_target;    // 1 when view->cr was set (view drawers) or the tile had a surface
};

// Appends one entry while recording.
void OverlayLogCall(const char *name, int has_target);
// Empties the log and starts recording.
void OverlayLogStart(void);
// Stops recording; the entries stay readable.
void OverlayLogStop(void);
// Empties the log.
void OverlayLogClear(void);
// Number of entries.
int OverlayLogCount(void);
// Copies entry i into out; 0, or -1 for an index outside the log or a null out.
int OverlayLogGet(int i, overlay_call_st *out);

#endif
