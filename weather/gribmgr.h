// GRIB manager: forecast time steps of GRIB files, their grids in display units, bands, isobars, the weather overlay and the legend pictures.
#ifndef NAUTIVA_WEATHER_GRIBMGR_H
#define NAUTIVA_WEATHER_GRIBMGR_H

#include <stdint.h>
#include <stdio.h>

#include <cairo.h>

#include "base/geom.h"
#include "grib/mymapf.h"
#include "symbols/atlas.h"
#include "weather/contour.h"

struct conf_st;  // program settings (base/conf.h)
struct view_st;  // chart view (charts/view.h)

// Quantity bits of a step's content and of a point's missing values.
#define GRIB_WIND 1
#define GRIB_PRESSURE 2
#define GRIB_WAVE_HT 4
#define GRIB_WAVE_DIR 8
#define GRIB_AIR_TEMP 16
#define GRIB_RAIN 32
#define GRIB_CURRENT 64
#define GRIB_WATER_TEMP 128

// Layer-hiding bits of hidden.
#define GRIB_HIDE_WIND 1
#define GRIB_HIDE_ISOBARS 2
#define GRIB_HIDE_WAVES 4
#define GRIB_HIDE_WAVE_DIR 8
#define GRIB_HIDE_RAIN 16
#define GRIB_HIDE_CURRENT 32
#define GRIB_HIDE_WTEMP 64

// Storage kinds of GribLoadMsg for the components of wind and current.
#define GRIB_KIND_WIND_U 4096
#define GRIB_KIND_WIND_V 8192
#define GRIB_KIND_CUR_U 16384
#define GRIB_KIND_CUR_V 32768

#define GRIB_ICON_CACHE 500
#define GRIB_BLOCK 16  // points a side of the screen boxes of grib_item_st.blocks
#define GRIB_PIN_SLOTS 73  // turned images of one barb in 5-degree steps
#define GRIB_OVERLAY "weather"  // row name in the view's overlay table

// One grid point in display units.
struct grib_point_st {
  int32_t missing;  // quantity bits without a value here
  double lon;       // radians
  double merc_y;    // Mercator ordinate
  double sx, sy;    // position under the view transform
  float wind_speed;  // m/s (U until converted)
  float wind_dir;    // radians from north, clockwise, where the wind comes from (V until converted)
  float cur_speed;   // m/s (U until converted)
  float cur_dir;     // radians, the bearing opposite to the flow (V until converted)
  float pressure;    // hPa
  float wave_ht;     // metres
  float wave_dir;    // degrees
  float air_temp;    // Celsius
  float water_temp;  // Celsius
  float rain;        // mm/h
};

// One forecast time step; a null path is an empty slot.
struct grib_item_st {
  int32_t content;  // quantity bits present
  conf_st *conf;
  char *path;       // owned
  int32_t msg_wind_u, msg_wind_v;  // message references: message number << 4 | field
  int32_t msg_cur_u, msg_cur_v;
  int32_t msg_pressure, msg_airtemp, msg_wtemp, msg_waveht, msg_wavedir, msg_rain;
  int64_t ref_time, valid_time;  // seconds since 1970 UTC
  int32_t nx, ny;
  grib_point_st *points;  // nx * ny, row-major from the decoder's first row; null until read
  int32_t npoints;
  cr_contour_st isobars, waves, rain, wtemp;
  uint32_t screen_stamp;  // loader grid epoch of sx, sy; 0 forces recomputation
  // Screen boxes of the points' sx, sy in blocks of GRIB_BLOCK x GRIB_BLOCK points, row by row
  // (minx > maxx: none finite), made with them so drawing skips the points off the view.
  // Owned; null until made or when memory ran out.
  gt_envelope_st *blocks;
  gt_envelope_st env;         // degrees: min lon, min lat, max lon, max lat
  gt_envelope_st screen_env;  // grid-plane envelope of the four corners
  double first_lon, first_lat, last_lon, last_lat;
  int32_t scale_hint;  // chart scale denominator suited to the grid spacing
  double west;         // longitude of column 0, degrees
  double width;        // degrees from west to the last column
  int32_t wrap_col;    // first column whose longitude drops; 0 none
  // Reading state beyond the grid: the first failed read's code (0 none; such a step is drawn
  // no more), and for a projected grid (Lambert, polar) the geometry through which contours
  // traced in grid index space are placed.
  int32_t failed;
  int32_t projected;
  map_param_st map;
};

// The manager; the caller supplies it zero-filled.
struct grib_mgr_st {
  int32_t hidden;  // GRIB_HIDE_* layers switched off
  grib_item_st *items;
  int32_t count;
  int32_t capacity;
  int32_t current;
  cairo_surface_t *legends[4];  // wind scale, wave height, water temperature, symbols
  conf_st *conf;                // not owned
  icon_cache_ref_st icon_cache[GRIB_ICON_CACHE];
  int32_t next_cache;
  // One more handle on every turned barb image drawn since the data or the palette changed
  // (ICONS_GRIB_COUNT x GRIB_PIN_SLOTS, made with the first barb), so that an image outlives
  // the ring's handles moving on to other barbs instead of being rendered again each frame.
  icon_cache_ref_st *icon_pins;
  icon_set_st *pin_set;
};

// Stores conf, clears the symbol handles, paints the four legend pictures and copies the
// settings' hidden layers. Returns 0 (RC_BAD_ARGUMENT for a null manager).
int GribMgrInit(grib_mgr_st *mgr, conf_st *conf);
// Releases the handles, frees every item, the item array and the legends, clears the record.
// RC_BAD_ARGUMENT for a null manager, else 0.
int GribMgrFree(grib_mgr_st *mgr);
// Frees every item and the handles; count, current, next_cache 0; keeps the array. RC_BAD_ARGUMENT / 0.
int GribMgrFreeData(grib_mgr_st *mgr);
// Inventories the file and adds (replace: replaces the items with) its time steps. 0; RC_BAD_ARGUMENT null
// manager or path; RC_MALFORMED the file cannot be inventoried (items untouched); RC_NO_MEMORY out of memory
// (the steps found so far stay).
int GribLoadFile(grib_mgr_st *mgr, const char *path, int replace);
// count, or RC_BAD_ARGUMENT for a null manager.
int GribGetNumItems(grib_mgr_st *mgr);
// The item at index, or null.
grib_item_st *GribGetItem(grib_mgr_st *mgr, int index);
// Frees the grid, path and contours and clears the item. RC_BAD_ARGUMENT for null, else 0.
int GribItemFree(grib_item_st *item);
// Frees the item at index in place. RC_BAD_ARGUMENT null manager, RC_NOT_FOUND index out of range, else 0.
int GribDeleteItem(grib_mgr_st *mgr, int index);
// Moves the non-empty items down over empty slots. RC_BAD_ARGUMENT null manager, else 0.
int GribCompact(grib_mgr_st *mgr);
// Recomputes west, width and wrap_col from row 0. 0; RC_BAD_ARGUMENT for null or an item without grid.
int auxGribItemCalcEdges(grib_item_st *item);
// True for a grid of longitudes and latitudes going round the globe: one column step past the
// last column is the first again.
bool GribItemGlobal(const grib_item_st *item);
// Lets go of the barb images the manager keeps (icon_pins) and frees their handles.
void auxGribReleasePins(grib_mgr_st *mgr);
// A count that every change of any step's grid or contours (reading, contouring, freeing, a new
// file, compacting) moves on: the weather layer's frame key mixes it in. Cannot fail.
uint64_t GribDataGen(void);
void auxGribDataChanged(void);

// Reads the grid of the step once. 0; RC_BAD_ARGUMENT null item or path; RC_EXISTS already read; RC_FILE the
// file cannot be opened; else the code of the first message that fails (RC_MALFORMED, RC_NO_MEMORY). A
// failure is recorded in failed; the decoder's error text explains it.
int GribLoadItem(grib_item_st *item);
// Reads message reference ref from fp into the grid as the storage kind (missbit 0: the kind
// is the missing bit). 0, RC_MALFORMED or RC_NO_MEMORY.
int GribLoadMsg(grib_item_st *item, int ref, FILE *fp, int kind, int missbit);

// Isobars every step hPa (1..4). 0; RC_BAD_ARGUMENT null item, bad step or no pressure; RC_NO_MEMORY out of
// memory.
int GribItemIsobars(grib_item_st *item, int step);
// Colour bands of water temperature, rain and wave height. 0; RC_BAD_ARGUMENT null item or no such
// quantity; RC_NO_MEMORY out of memory (result left empty).
int GribItemWtemp(grib_item_st *item);
int GribItemRain(grib_item_st *item);
int GribItemWaves(grib_item_st *item);

// Draws the current step over the view's frame (view->cr). 0 drawn or nothing to draw (also
// for a step whose reading failed before); RC_BAD_ARGUMENT null view or manager or a view without loader;
// RC_NOT_FOUND no items or current out of range; the error of GribLoadItem on the frame that read it.
int GribViewDraw(view_st *view, grib_mgr_st *mgr);
// The grid point of the current step nearest to the position (degrees), or null.
grib_point_st *GribGetPoint(grib_mgr_st *mgr, double lon, double lat);
// Paints one current arrow centred on (x, y) for speed (m/s) and angle (radians).
void auxDrawCurrent(cairo_t *cr, conf_st *conf, double x, double y, double speed, double angle);
// Registers the current step's drawing with the frame composer (frame pass, left out while
// dragging). 0; RC_BAD_ARGUMENT for a null manager or view; the table's error.
int GribRegisterOverlay(grib_mgr_st *mgr, view_st *view);

#endif
