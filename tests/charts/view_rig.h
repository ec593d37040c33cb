// Test rig of the chart view: settings, grid, chart database, tile loader and view wired as the main window wires them.
#pragma once

#include <cairo.h>
#include <math.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "charts/cellmgr.h"
#include "charts/grid.h"
#include "charts/loader.h"
#include "charts/overlaycache.h"
#include "charts/view.h"
#include "base/conf.h"
#include "support/overlaylog.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"
#include "support/testutil.h"

namespace viewrig {

inline std::atomic<int> &Redraws() {
  static std::atomic<int> n{0};
  return n;
}

inline void OnRedraw() { Redraws()++; }

// The fonts are opened once per test program and stay open.
inline bool FontsUp() {
  static int rc = FontsInit((std::string(NV_BINARY_DIR) + "/resources").c_str());
  return rc == 0;
}

struct Rig {
  conf_st *conf = nullptr;
  grid_st *grid = nullptr;
  cell_mgr_st *db = nullptr;
  loader_st *loader = nullptr;
  view_st *view = nullptr;
  bool ok = false;

  // A view of w x h pixels with tiles of tw x th at 1:scale, client area and screen of the same
  // size. Without start the loader and view are not initialised.
  Rig(int w, int h, int tw, int th, int scale = 100000, bool start = true) {
    conf = (conf_st *)calloc(1, sizeof(conf_st));
    grid = (grid_st *)calloc(1, sizeof(grid_st));
    db = (cell_mgr_st *)calloc(1, sizeof(cell_mgr_st));
    loader = (loader_st *)calloc(1, sizeof(loader_st));
    view = (view_st *)calloc(1, sizeof(view_st));
    if (PaletteInit() != 0) return;
    FontsUp();
    conf->palette = Palettes.palettes[0];
    conf->palette_index = 0;
    conf->tile_age = 6;
    conf->tile_data_age = 3;
    conf->cell_keep_passes = 2;
    conf->client_width = w;
    conf->client_height = h;
    conf->display_width = w;
    conf->display_height = h;
    conf->lat_limit = 85.0;
    conf->distance_unit = 1;
    conf->redraw_fn = OnRedraw;
    grid->tile_w = tw;
    grid->tile_h = th;
    grid->dpi = 110;
    grid->ref_lat = 30.0;
    grid->scale = scale;
    S57GridScale(grid);
    CellMgrInit(db, conf, grid);  // the world map's data may be missing: the database still works
    view->width = w;
    view->height = h;
    if (!start) {
      ok = true;
      return;
    }
    if (LoaderInit(loader, db, grid, conf) != 0) return;
    ok = S57ViewInit(view, loader) == 0;
  }

  ~Rig() {
    if (view->flags || view->loader) S57ViewFree(view);
    LoaderFree(loader);
    CellMgrFree(db);
    free(view);
    free(loader);
    free(db);
    free(grid);
    free(conf);
  }

  // Lays out and waits until every slot has a tile (at most about 10 s).
  bool WaitComplete() {
    S57ViewCheckAndMove(view, 0, nullptr);
    for (int k = 0; k < 1000; k++) {
      if (S57ViewCheckComplete(view) == 1) return true;
      LoaderPokeTodo(loader);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Waits until the loader's request queue is done: every queued key is cached.
  bool WaitQueueDone() {
    for (int k = 0; k < 1000; k++) {
      pthread_mutex_lock(&loader->list_lock);
      bool done = true;
      for (int i = 0; i < loader->queue_len && done; i++) {
        tile_req_st r = loader->queue[i];
        r.tile = nullptr;
        if (LoaderGetTileCache(loader, &r) != 0) done = false;
      }
      pthread_mutex_unlock(&loader->list_lock);
      if (done) return true;
      LoaderPokeTodo(loader);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Centres the view on a position (degrees) and lays it out again.
  int Centre(double lon, double lat) { return viewCenterLL2(view, 0, lon, lat, 0, 0); }
};

// ARGB32 pixel of an image surface.
inline uint32_t Pixel(cairo_surface_t *s, int x, int y) {
  cairo_surface_flush(s);
  const unsigned char *d = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  return *(const uint32_t *)(d + (size_t)y * stride + (size_t)x * 4);
}

// The view surface's pixels, row by row.
inline std::vector<uint32_t> Pixels(view_st *view) {
  std::vector<uint32_t> px;
  px.reserve((size_t)view->width * view->height);
  for (int y = 0; y < view->height; y++)
    for (int x = 0; x < view->width; x++) px.push_back(Pixel(view->surface, x, y));
  return px;
}

// A frame composed from the cached tiles, with the kept frame (cached) or without it, and its
// pixels; *blocks := the blocks composed again (-1 all, 0 a copy of the kept frame).
inline std::vector<uint32_t> Composed(view_st *view, bool cached, int *blocks = nullptr) {
  view->cache_off = cached ? 0 : 1;
  S57ViewDrawD(view, 0);
  view->cache_off = 0;
  if (blocks) *blocks = view->cache ? view->cache->frame_blocks : -1;
  return Pixels(view);
}

// The opaque ARGB32 value of a palette colour.
inline uint32_t Opaque(int id) {
  const rgb_st &c = Palettes.palettes[0][id];
  auto b = [](float v) { return (uint32_t)lround(v * 255.0); };
  return 0xff000000u | (b(c.r) << 16) | (b(c.g) << 8) | b(c.b);
}

// 1 when the two ARGB32 values differ by at most tol in every channel.
inline bool Near(uint32_t a, uint32_t b, int tol = 2) {
  for (int s = 0; s < 32; s += 8) {
    int x = (int)((a >> s) & 0xff), y = (int)((b >> s) & 0xff);
    if (abs(x - y) > tol) return false;
  }
  return true;
}

// Recording overlays, registered in place of the AIS targets, the routes and the own ship: each
// logs its name into the overlay call log (with "!" when drawn without a context) and has no
// key, so every frame draws it. The tile row logs "RWPMgrDrawTile".
struct Recorder {
  const char *name;
  static int Key(view_st *, void *, uint64_t *) { return -1; }
  static int Draw(view_st *v, void *rec) {
    OverlayLogCall(((Recorder *)rec)->name, v->cr != nullptr);
    return 0;
  }
  static int DrawTile(tile_st *t, loader_st *, void *) {
    OverlayLogCall("RWPMgrDrawTile", t->surface != nullptr);
    return 0;
  }
};
inline Recorder kAis{"aisDraw"}, kRoutes{"RWPMgrDraw"}, kShip{"shipDraw"};
// Stands for the current tide station's box: frame pass, no key, no tiles.
inline Recorder kTides{"TDMDrawCurrentStation"};
// Stands for the weather layer: frame pass, left out while dragging, no key.
inline Recorder kGrib{"GribViewDraw"};

// The row of a recorder standing for one of the real overlays (names "ais", "routes", "ship",
// "tides", "weather").
inline ovl_row_st RecorderRow(Recorder *r) {
  ovl_row_st row = {};
  if (r == &kGrib) {
    row.name = "weather";
    row.order = OVL_ORDER_WEATHER;
    row.pass = VIEW_OVERLAYS_FRAME;
    row.layer = -1;
    row.flags = OVL_NOT_DRAGGING;
    row.draw = Recorder::Draw;
    row.rec = r;
    return row;
  }
  if (r == &kTides) {
    row.name = "tides";
    row.order = OVL_ORDER_TIDES;
    row.pass = VIEW_OVERLAYS_FRAME;
    row.layer = -1;
    row.draw = Recorder::Draw;
    row.rec = r;
    return row;
  }
  row.name = r == &kAis ? "ais" : r == &kRoutes ? "routes" : "ship";
  row.order = r == &kAis ? OVL_ORDER_AIS : r == &kRoutes ? OVL_ORDER_ROUTES : OVL_ORDER_SHIP;
  row.tile_order = OVL_TILE_ROUTES;
  row.pass = r == &kAis ? VIEW_OVERLAYS_FRAME : VIEW_OVERLAYS_LIVE;
  row.layer = r == &kAis ? OVL_LAYER_AIS : r == &kRoutes ? OVL_LAYER_ROUTES : OVL_LAYER_SHIP;
  row.key = Recorder::Key;
  row.draw = Recorder::Draw;
  if (r == &kRoutes) row.draw_tile = Recorder::DrawTile;
  row.rec = r;
  return row;
}
inline void Record(view_st *v, Recorder *r) {
  ovl_row_st row = RecorderRow(r);
  ViewOverlayRegister(v, &row);
}

// Stands for the POI overlay in the frame pass (no key, no layer): logs "POIDrawCurrent" and, as
// with no POI current, answers -12.
inline int PoiDraw(view_st *v, void *) {
  OverlayLogCall("POIDrawCurrent", v->cr != nullptr);
  return -12;
}
inline void RecordPoi(view_st *v) {
  static int rec;
  ovl_row_st row = {};
  row.name = "poi";
  row.order = OVL_ORDER_POI;
  row.pass = VIEW_OVERLAYS_FRAME;
  row.layer = -1;
  row.draw = PoiDraw;
  row.rec = &rec;
  ViewOverlayRegister(v, &row);
}

// Names of the logged view drawer calls, comma-separated, with "!" after a call made without a
// drawing context.
inline std::string LoggedCalls() {
  std::string out;
  for (int i = 0; i < OverlayLogCount(); i++) {
    overlay_call_st c;
    OverlayLogGet(i, &c);
    if (!out.empty()) out += ",";
    out += c.name;
    if (!c.has_target) out += "!";
  }
  return out;
}

}  // namespace viewrig
