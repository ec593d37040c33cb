// Stand-ins for the overlays of GRIB and points of interest, registered with the chart view and the tile loader like the real ones; they draw nothing and can log their calls.
#ifndef NAUTIVA_STUBS_OVERLAYS_H
#define NAUTIVA_STUBS_OVERLAYS_H

#include <stdint.h>

#include "charts/grid.h"
#include "charts/records.h"
#include "base/conf.h"

struct view_st;    // chart view (charts/view.h)
struct loader_st;  // tile loader (charts/loader.h)

// ---- Manager records. The chart side reads only the fields named here. ----

// GRIB manager of the GRIB window; the view holds a pointer and reads nothing.
struct grib_mgr_st {
  int32_t flags;
};

#define POI_MGR_INIT 0x1u  // the manager was initialised

// POI manager. grid is set by the main window after the manager's initialisation.
struct poi_mgr_st {
  uint32_t flags;  // POI_MGR_INIT
  conf_st *conf;
  grid_st *grid;
};

// One POI cell, a tile layer like a chart. trans_epoch is compared with the loader's grid epoch
// like a chart's transform stamp: the loader calls POIGridTransform when they differ and stores
// the epoch on success. ref_count counts the tile layer entries that hold the cell.
struct poi_cell_st {
  uint32_t trans_epoch;
  int32_t ref_count;
  poi_mgr_st *mgr;
};

// ---- Registration (each is replaced by its subsystem's own when that lands) ----

#define GRIB_OVERLAY "weather"  // row names in the view's and loader's overlay tables
#define POI_OVERLAY "poi"

// Registers the current GRIB item's drawing with the frame composer (frame pass, left out while
// dragging, no key: a frame showing it is composed anew). 0; -1 for a null manager or view.
int GribRegisterOverlay(grib_mgr_st *gribs, view_st *view);

// Registers the current POI's drawing with the frame composer (frame pass, no key), the POI cells
// as tile layers with the loader (selection, release) and the operations on POI layer entries
// for every loader; view or loader may be null. 0; -1 for a null manager.
int POIRegisterOverlay(poi_mgr_st *pois, view_st *view, loader_st *loader);

// ---- GRIB ----

// Draws the current GRIB item. Does nothing without a view or manager (0).
int GribViewDraw(view_st *view, grib_mgr_st *gribs);

// ---- Points of interest ----

// Appends one layer entry per POI cell meeting the tile (none here). -1 without manager, tile,
// settings or grid; -12 when the manager is not initialised; else 0.
int POIGetTile(poi_mgr_st *pois, tile_st *tile);

// Transforms the cell's positions into the grid plane. -1 for a null argument; else 0.
int POIGridTransform(poi_cell_st *cell, grid_st *grid);

// Draws the cell's POI symbols onto the tile. -1 for a null argument; else 0.
int POIDrawTile(tile_st *tile, poi_cell_st *cell);

// Drops one reference, never below 0. -1 for a null cell; else 0.
int POICellRefDown(poi_cell_st *cell);

// Frees the loaded data of unreferenced cells (none here). -1 for a null manager; else 0.
int POIReleaseCells(poi_mgr_st *pois);

// Frees the unreferenced cell records (none here). -1 for a null manager; else 0.
int POIFreeCells(poi_mgr_st *pois);

// Draws the current POI's highlight and text. -1 for a null argument; -12 when the manager is
// not initialised or there is no current POI (always, here).
int POIDrawCurrent(poi_mgr_st *pois, view_st *view);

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
