// Tide stations on the chart: station symbols on the map tiles, the current station's marker and label box, and the overlay registration.
#include "tides/tidedraw.h"

#include <math.h>
#include <string.h>

#include "base/geom.h"
#include "base/rc.h"
#include "charts/grid.h"
#include "charts/loader.h"
#include "charts/overlaycache.h"
#include "charts/ovltable.h"
#include "charts/view.h"
#include "symbols/atlas.h"
#include "symbols/textbox.h"

#define TDM_TILE_MARGIN 50     // pixels round a tile or the view in which stations still draw
#define TDM_LARGE_SCALE 800000  // symbols 153/155 and the arrows up to this scale
#define TDM_REF_ONLY 400000     // from this scale on only reference stations count

static double lat_limit(const conf_st *conf) { return conf && conf->lat_limit > 0 ? conf->lat_limit : 85; }

// The common rule for a station to be shown.
static int mark_counts(const tide_mark_st *m, double limit, int scale) {
  if (!m->flags || (m->lon == 0 && m->lat == 0)) return 0;
  if (!(m->lon >= -180 && m->lon <= 180) || !(fabs(m->lat) <= limit)) return 0;
  if (scale >= TDM_REF_ONLY && !(m->flags & TD_ST_REFERENCE)) return 0;
  return 1;
}

struct tile_walk_st {
  const tide_table_st *table;
  cairo_t *cr;
  icon_set_st *icons;
  const grid_st *grid;
  trans_st tr;
  double shift_x, shift_y;  // the turn round the date line of this pass
  gt_envelope_st box;       // the widened tile in the grid plane
  double left, top;
  double limit;
  int scale;
  int drawn;
};

static int auxTDStationDraw(db_item_st *item, void *user) {
  tile_walk_st *w = (tile_walk_st *)user;
  const uint64_t i = item->key;
  if (i >= (uint64_t)w->table->num_stations) return 0;
  const tide_mark_st *m = &w->table->marks[i];
  if (!mark_counts(m, w->limit, w->scale)) return 0;
  const double gx = w->tr.a * m->lon_rad + w->tr.b * m->merc_y + w->tr.c + w->shift_x;
  const double gy = w->tr.d * m->lon_rad + w->tr.e * m->merc_y + w->tr.f + w->shift_y;
  if (gx < w->box.minx || gx > w->box.maxx || gy < w->box.miny || gy > w->box.maxy) return 0;
  const double x = floor(gx - w->left), y = floor(w->top - gy);
  if (w->scale <= TDM_LARGE_SCALE) {
    if (m->flags & TD_ST_CURRENT) {
      S57IconDrawRotate(w->cr, x, y, w->icons, 52, m->ebb_dir * M_PI / 180.0 - w->grid->rotation_rad);
      S57IconDrawRotate(w->cr, x, y, w->icons, 51, m->flood_dir * M_PI / 180.0 - w->grid->rotation_rad);
    }
    S57IconDraw(w->cr, x, y, w->icons, 153);
  } else {
    S57IconDraw(w->cr, x, y, w->icons, 154);
  }
  w->drawn++;
  return 0;
}

int TDMDrawStationsTile(tide_mgr_st *mgr, tile_st *tile, view_st *view) {
  if (!mgr || !tile || !view || !view->loader || !view->loader->grid) return RC_BAD_ARGUMENT;
  conf_st *conf = mgr->conf ? mgr->conf : view->conf;
  if (!conf) return RC_BAD_ARGUMENT;
  if ((conf->chart_flags & CONF_CF_HIDE_TIDES) || !tile->surface || !conf->icons) return 0;
  const grid_st *grid = view->loader->grid;
  tide_table_st *table = TDMTableRef(mgr);
  if (!table) return 0;
  tile_walk_st w = {};
  w.table = table;
  w.icons = conf->icons;
  w.grid = grid;
  w.limit = lat_limit(conf);
  w.scale = grid->scale;
  w.left = tile->x0;
  w.top = tile->y1;
  w.box = {tile->x0 - TDM_TILE_MARGIN, tile->y0 - TDM_TILE_MARGIN, tile->x1 + TDM_TILE_MARGIN, tile->y1 + TDM_TILE_MARGIN};
  gt_envelope_st env;
  double tx = 0, ty = 0;
  if (table->marks && S57Grid2Transform(grid, &w.tr) == 0 && GTGridBackWorkEnv(grid, &w.box, &env) == 0 &&
      S57GridTurn(grid, &tx, &ty) == 0 && isfinite(env.minx) && isfinite(env.maxx)) {
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(tile->surface, &ox, &oy);
    cairo_surface_set_device_offset(tile->surface, 0, 0);
    w.cr = cairo_create(tile->surface);
    // One query per turn of the world that meets the widened tile, each at most one world wide.
    const double turn = 2 * M_PI;
    int k0 = (int)ceil((env.minx - M_PI) / turn), k1 = (int)floor((env.maxx + M_PI) / turn);
    if (k0 < -GRID_TURNS_MAX) k0 = -GRID_TURNS_MAX;
    if (k1 > GRID_TURNS_MAX) k1 = GRID_TURNS_MAX;
    const double lat0 = S57GridMerc2Lat(env.miny), lat1 = S57GridMerc2Lat(env.maxy);
    for (int k = k0; k <= k1; k++) {
      gt_envelope_st q = {(env.minx - k * turn) * 180 / M_PI, lat0, (env.maxx - k * turn) * 180 / M_PI, lat1};
      if (q.minx < -180) q.minx = -180;
      if (q.maxx > 180) q.maxx = 180;
      if (q.minx > q.maxx) continue;
      w.shift_x = k * tx;
      w.shift_y = k * ty;
      dbFindEnvelope(&table->index, &q, auxTDStationDraw, &w);
    }
    cairo_destroy(w.cr);
    cairo_surface_set_device_offset(tile->surface, ox, oy);
  }
  TDMTableUnref(mgr, table);
  return 0;
}

int TDMDrawCurrentStation(tide_mgr_st *mgr, view_st *view) {
  if (!mgr || !view || !mgr->conf || !view->cr) return RC_BAD_ARGUMENT;
  conf_st *conf = mgr->conf;
  if (conf->chart_flags & CONF_CF_HIDE_TIDES) return 0;
  tide_station_st *st = TDMGetCurrent(mgr);
  if (!st || !view->loader || !view->loader->grid || !conf->icons) return 0;
  if (!(st->lon >= -180 && st->lon <= 180) || !(fabs(st->lat) <= lat_limit(conf))) return 0;
  const grid_st *grid = view->loader->grid;
  const uint32_t stamp = (uint32_t)view->loader->grid_epoch;
  if (st->screen_stamp != stamp || stamp == 0) {
    double gx, gy;
    if (S57GridCoord2Grid(grid, 1, &gx, &gy, st->lon_rad, st->merc_y)) return 0;
    st->screen_x = gx, st->screen_y = gy, st->screen_stamp = stamp;
  }
  // The copy of the station one turn round the date line nearest the view's centre.
  double gx = st->screen_x, gy = st->screen_y, tx = 0, ty = 0;
  const int k = S57GridNearestTurn(grid, gx, gy, 0.5 * (view->env.minx + view->env.maxx),
                                   0.5 * (view->env.miny + view->env.maxy));
  if (k && S57GridTurn(grid, &tx, &ty) == 0) gx += k * tx, gy += k * ty;
  gt_xy_st p = {gx, gy};
  if (!EnvelopeContainsXYM(&view->env, &p, TDM_TILE_MARGIN)) return 0;
  const double x = floor(gx - view->env.minx), y = floor(view->env.maxy - gy);
  cairo_surface_set_device_offset(cairo_get_target(view->cr), 0, 0);
  const int large = grid->scale <= TDM_LARGE_SCALE;
  S57IconDraw(view->cr, x, y, conf->icons, large ? 155 : 156);
  if (!large || mgr->num_lines <= 0) return 0;
  TXBDrawStacked(&view->labels, view->cr, conf, mgr->lines, mgr->num_lines, mgr->line_icon ? conf->icons : nullptr,
                 mgr->line_icon, x + 15, y - 15, 0);
  return 0;
}

// ---- Registration ----

static int tideDraw(view_st *view, void *mgr) { return TDMDrawCurrentStation((tide_mgr_st *)mgr, view); }

// What the current station's marker and box show: the station and its place, the label lines and
// their icon, the settings they are drawn with (the view's own are in the frame's key already).
// 0 while nothing is drawn.
static int tideKey(view_st *view, void *rec, uint64_t *key) {
  tide_mgr_st *mgr = (tide_mgr_st *)rec;
  const conf_st *conf = mgr->conf;
  const tide_station_st *st = TDMGetCurrent(mgr);
  *key = 0;
  if (!conf || (conf->chart_flags & CONF_CF_HIDE_TIDES) || !st) return 0;
  uint64_t h = 0x5449444b;
  if (conf != view->conf) OvlHashBytes(&h, conf, sizeof *conf);
  OvlHashWord(&h, (uint64_t)(uint32_t)mgr->current);
  OvlHashP(&h, st);
  OvlHashD(&h, st->lon);
  OvlHashD(&h, st->lat);
  OvlHashWord(&h, ((uint64_t)(uint32_t)mgr->num_lines << 32) ^ (uint32_t)mgr->line_icon);
  for (int i = 0; i < mgr->num_lines && i < (int)(sizeof mgr->lines / sizeof mgr->lines[0]); i++) {
    const txb_line_st &l = mgr->lines[i];
    OvlHashS(&h, l.text);
    OvlHashWord(&h, ((uint64_t)(uint32_t)l.flags << 32) ^ (uint32_t)l.size_delta);
  }
  *key = h;
  return 0;
}

// The loader's tile call in the terms of the station drawer: the view it serves is the loader's
// grid with its settings.
static int tideDrawTile(tile_st *tile, loader_st *loader, void *mgr) {
  if (!loader) return RC_BAD_ARGUMENT;
  view_st view;
  memset(&view, 0, sizeof view);
  view.loader = loader;
  view.conf = loader->conf;
  return TDMDrawStationsTile((tide_mgr_st *)mgr, tile, &view);
}

int TDMRegisterOverlay(tide_mgr_st *mgr, view_st *view, loader_st *loader) {
  if (!mgr) return RC_BAD_ARGUMENT;
  ovl_row_st row = {};
  row.name = TDM_OVERLAY;
  row.order = OVL_ORDER_TIDES;
  row.tile_order = OVL_TILE_TIDES;
  row.pass = VIEW_OVERLAYS_FRAME;
  row.layer = -1;
  row.key = tideKey;
  row.draw = tideDraw;
  row.draw_tile = tideDrawTile;
  row.rec = mgr;
  int rc = view ? ViewOverlayRegister(view, &row) : 0;
  if (rc == 0 && loader) rc = LoaderOverlayRegister(loader, &row);
  return rc;
}
