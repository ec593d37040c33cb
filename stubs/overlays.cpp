// Stand-ins for the overlay drawers of GRIB and POI, with a call log for tests.
#include "stubs/overlays.h"

#include <pthread.h>
#include <string.h>

#include "base/rc.h"
#include "charts/loader.h"
#include "charts/view.h"

static pthread_mutex_t log_lock = PTHREAD_MUTEX_INITIALIZER;
static overlay_call_st log_calls[OVERLAY_LOG_MAX];
static int log_count;
static int log_on;

void OverlayLogCall(const char *name, int has_target) {
  pthread_mutex_lock(&log_lock);
  if (log_on && log_count < OVERLAY_LOG_MAX) {
    log_calls[log_count].name = name;
    log_calls[log_count].has_target = has_target;
    log_count++;
  }
  pthread_mutex_unlock(&log_lock);
}

static void log_view(const char *name, const view_st *view) { OverlayLogCall(name, view->cr != nullptr); }

static void log_tile(const char *name, const tile_st *tile) { OverlayLogCall(name, tile->surface != nullptr); }

void OverlayLogStart(void) {
  pthread_mutex_lock(&log_lock);
  log_count = 0;
  log_on = 1;
  pthread_mutex_unlock(&log_lock);
}

void OverlayLogStop(void) {
  pthread_mutex_lock(&log_lock);
  log_on = 0;
  pthread_mutex_unlock(&log_lock);
}

void OverlayLogClear(void) {
  pthread_mutex_lock(&log_lock);
  log_count = 0;
  pthread_mutex_unlock(&log_lock);
}

int OverlayLogCount(void) {
  pthread_mutex_lock(&log_lock);
  int n = log_count;
  pthread_mutex_unlock(&log_lock);
  return n;
}

int OverlayLogGet(int i, overlay_call_st *out) {
  if (!out) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&log_lock);
  int rc = -1;
  if (i >= 0 && i < log_count) {
    *out = log_calls[i];
    rc = 0;
  }
  pthread_mutex_unlock(&log_lock);
  return rc;
}

int GribViewDraw(view_st *view, grib_mgr_st *gribs) {
  if (!view || !gribs) return 0;
  log_view("GribViewDraw", view);
  return 0;
}

int POIGetTile(poi_mgr_st *pois, tile_st *tile) {
  if (!pois || !tile || !pois->conf || !pois->grid) return RC_BAD_ARGUMENT;
  if (!(pois->flags & POI_MGR_INIT)) return RC_NOT_FOUND;
  log_tile("POIGetTile", tile);
  return 0;
}

int POIGridTransform(poi_cell_st *cell, grid_st *grid) {
  if (!cell || !grid) return RC_BAD_ARGUMENT;
  OverlayLogCall("POIGridTransform", 1);
  return 0;
}

int POIDrawTile(tile_st *tile, poi_cell_st *cell) {
  if (!tile || !cell) return RC_BAD_ARGUMENT;
  log_tile("POIDrawTile", tile);
  return 0;
}

int POICellRefDown(poi_cell_st *cell) {
  if (!cell) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&log_lock);
  if (cell->ref_count > 0) cell->ref_count--;
  pthread_mutex_unlock(&log_lock);
  OverlayLogCall("POICellRefDown", 1);
  return 0;
}

int POIReleaseCells(poi_mgr_st *pois) {
  if (!pois) return RC_BAD_ARGUMENT;
  OverlayLogCall("POIReleaseCells", 1);
  return 0;
}

int POIFreeCells(poi_mgr_st *pois) {
  if (!pois) return RC_BAD_ARGUMENT;
  OverlayLogCall("POIFreeCells", 1);
  return 0;
}

int POIDrawCurrent(poi_mgr_st *pois, view_st *view) {
  if (!pois || !view) return RC_BAD_ARGUMENT;
  log_view("POIDrawCurrent", view);
  return RC_NOT_FOUND;
}

// ---- Registration ----

static int gribDraw(view_st *view, void *gribs) { return GribViewDraw(view, (grib_mgr_st *)gribs); }

int GribRegisterOverlay(grib_mgr_st *gribs, view_st *view) {
  if (!gribs || !view) return RC_BAD_ARGUMENT;
  ovl_row_st row = {};
  row.name = GRIB_OVERLAY;
  row.order = OVL_ORDER_WEATHER;
  row.pass = VIEW_OVERLAYS_FRAME;
  row.layer = -1;
  row.flags = OVL_NOT_DRAGGING;
  row.draw = gribDraw;
  row.rec = gribs;
  return ViewOverlayRegister(view, &row);
}

static int poiDraw(view_st *view, void *pois) { return POIDrawCurrent((poi_mgr_st *)pois, view); }
static int poiGetTile(void *pois, tile_st *tile) { return POIGetTile((poi_mgr_st *)pois, tile); }
static int poiRelease(void *pois) {
  POIReleaseCells((poi_mgr_st *)pois);
  return POIFreeCells((poi_mgr_st *)pois);
}

// A cell is transformed once per grid epoch, like a chart; drawn only when transformed for it.
static int poiLayerTransform(void *item, grid_st *grid, uint32_t epoch) {
  poi_cell_st *pc = (poi_cell_st *)item;
  if (pc->trans_epoch != epoch && POIGridTransform(pc, grid) == 0) pc->trans_epoch = epoch;
  return 0;
}
static int poiLayerDraw(tile_st *tile, void *item, uint32_t epoch) {
  poi_cell_st *pc = (poi_cell_st *)item;
  return pc->trans_epoch == epoch ? POIDrawTile(tile, pc) : 0;
}
static int poiLayerRefDown(void *item) { return POICellRefDown((poi_cell_st *)item); }

static const ovl_layer_ops_st kPoiLayers = {poiLayerTransform, poiLayerDraw, poiLayerRefDown};

int POIRegisterOverlay(poi_mgr_st *pois, view_st *view, loader_st *loader) {
  if (!pois) return RC_BAD_ARGUMENT;
  ovl_row_st row = {};
  row.name = POI_OVERLAY;
  row.order = OVL_ORDER_POI;
  row.pass = VIEW_OVERLAYS_FRAME;
  row.layer = -1;
  row.draw = poiDraw;
  row.get_tile = poiGetTile;
  row.release = poiRelease;
  row.rec = pois;
  LoaderPoiLayerOps(&kPoiLayers);
  int rc = view ? ViewOverlayRegister(view, &row) : 0;
  if (rc == 0 && loader) rc = LoaderOverlayRegister(loader, &row);
  return rc;
}
