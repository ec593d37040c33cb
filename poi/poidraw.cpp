// POI drawing and picking: cells as tile layers, their symbols on tiles, the current POI with its label, the pick under the pointer.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <vector>

#include "base/rc.h"
#include "base/thr.h"
#include "charts/grid.h"
#include "charts/loader.h"
#include "charts/overlaycache.h"
#include "charts/ovltable.h"
#include "charts/records.h"
#include "charts/view.h"
#include "poi/poi.h"
#include "symbols/atlas.h"
#include "symbols/textbox.h"

// Shows POIs on the chart and finds the one under the pointer. For a tile, POIGetTile looks up the
// cells around it, loads them and adds each as a layer holding a reference; LayerTransform places
// their POIs in grid pixels and LayerDraw paints them. The current POI is separate: POIActivateXY
// picks one from the deepest cell, POIActivatePOI loads it with its label, and POIDrawCurrent
// paints it. Cells are found through the index, which is read under cell_lock. POIRegisterOverlay
// hooks all this into the view and the loader.
const char *const arrRateStars[6] = {"", "*", "**", "***", "****", "*****"};

namespace {

// POIGetTile widens its cell search by kTileMargin and POIDrawTile accepts symbols equally far
// outside the tile. The two must agree, or symbols near an edge could be cut where tiles meet.
const double kTileMargin = 75, kCurrentMargin = 30;
const int kPickTolerance = 15;

// Inverse Mercator: turns a projected y in radians into a latitude in degrees; y = 0 gives 0 and y
// = pi about 85.05.
double Phi(double y) { return asin(tanh(y)) * 180.0 / M_PI; }

double LatLimit(const conf_st *conf) { return conf ? conf->lat_limit : 85.0; }

bool Usable(double lon, double lat, const conf_st *conf) {
  double lim = LatLimit(conf);
  return lon >= -180 && lon <= 180 && lat <= lim && lat >= -lim;
}

icon_set_st *PaletteIcons(const conf_st *conf) {
  int i = conf ? conf->palette_index : 0;
  if (i < 0 || i > 2) i = 0;
  return POIIcons[i];
}

struct Found {
  std::vector<poi_cell_st *> cells;
};

// The item's key is the cell's address, so it holds only while the lock keeps the cells in place.
// Repeated hits are dropped: each cell must give a tile one layer and one reference.
int CollectFun(db_item_st *item, void *user) {
  Found *f = (Found *)user;
  poi_cell_st *c = (poi_cell_st *)(uintptr_t)item->key;
  for (poi_cell_st *k : f->cells)
    if (k == c) return 0;
  f->cells.push_back(c);
  return 0;
}

struct Deepest {
  poi_cell_st *best;
};

int DeepestFun(db_item_st *item, void *user) {
  Deepest *p = (Deepest *)user;
  poi_cell_st *c = (poi_cell_st *)(uintptr_t)item->key;
  if (!p->best || p->best->depth < c->depth) p->best = c;
  return 0;
}

void FreeLabel(poi_mgr_st *mgr) {
  for (int i = 0; i < 4; i++) {
    free(mgr->label[i]);
    mgr->label[i] = nullptr;
  }
  mgr->label_count = 0;
}

char *Dup(const char *fmt, const char *a, int n = 0) {
  char buf[512];
  snprintf(buf, sizeof buf, fmt, a, n);
  return strdup(buf);
}

// The label lines of the current POI; RC_NO_MEMORY without memory (the lines built so far stay).
int BuildLabel(poi_mgr_st *mgr, const poi_st *poi) {
  FreeLabel(mgr);
  char *lines[4] = {nullptr, nullptr, nullptr, nullptr};
  int n = 0;
  lines[n++] = strdup(poi->name ? poi->name : "unknown");
  char last[32];
  if (poi->type != 1 && POITypeId2LastName(poi->type, last, sizeof last) == 0 && last[0])
    lines[n++] = Dup("Type: %s", last);
  if (poi->flags & POI_F_RATING)
    lines[n++] = Dup("Rated: %s (%d)", arrRateStars[poi->rating > 5 ? 5 : poi->rating], poi->ratings);
  poi_source *src = poi->source >= 0 && poi->source < mgr->source_count ? mgr->sources[poi->source] : nullptr;
  if (src && src->display && src->display[0]) lines[n++] = Dup("Source: %s", src->display);
  int rc = 0;
  for (int i = 0; i < n; i++)
    if (!lines[i]) rc = RC_NO_MEMORY;
  // Lines that could not be allocated are skipped, so label_count covers non-null entries without
  // gaps.
  for (int i = 0; i < n; i++)
    if (lines[i]) mgr->label[mgr->label_count++] = lines[i];
  return rc;
}

// The symbol the current POI shows now: its timed icon inside the icon's time window.
int16_t CurrentSymbol(poi_mgr_st *mgr, poi_st *poi) {
  poi_source *src = poi->source >= 0 && poi->source < mgr->source_count ? mgr->sources[poi->source] : nullptr;
  if (!src || src->icon2_attr <= 0 || poi->record_count <= 0) return poi->icon;
  int32_t rec = 0;
  poi_attr_st *icon = auxPOIFindAttrById(poi, src->icon2_attr, &rec, 1);
  if (!icon) return poi->icon;
  rec = 0;
  poi_attr_st *start = src->icon2_start > 0 ? auxPOIFindAttrById(poi, src->icon2_start, &rec, 1) : nullptr;
  rec = 0;
  poi_attr_st *end = src->icon2_end > 0 ? auxPOIFindAttrById(poi, src->icon2_end, &rec, 1) : nullptr;
  if (!start && !end) return poi->icon;
  int64_t now = (int64_t)time(nullptr);
  // A missing bound leaves that side open: with a start of 1000 alone, the timed icon shows from
  // 1000 on.
  if ((start && now < start->v.t) || (end && now > end->v.t)) return poi->icon;
  return (int16_t)icon->v.i;
}

}  // namespace

int POIClearCurrent(poi_mgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  if (mgr->current) {
    POIFreePOI(mgr->current);
    free(mgr->current);
    mgr->current = nullptr;
  }
  FreeLabel(mgr);
  return 0;
}

int POIGetTile(poi_mgr_st *mgr, tile_st *tile) {
  if (!mgr || !tile || !mgr->conf || !mgr->grid) return RC_BAD_ARGUMENT;
  if (!(mgr->flags & POI_MGR_READY)) return RC_NOT_FOUND;
  if (mgr->conf->display_flags & POI_DF_HIDE) return 0;
  grid_st *grid = mgr->grid;
  if (!(grid->px_per_rad > 0)) return RC_BAD_ARGUMENT;
  // Pixels to radians: at 1000 pixels per radian the 75 pixel margin is 0.075, about 4.3 degrees
  // of longitude. The index is searched in degrees, hence the conversion back from Mercator.
  double m = kTileMargin / grid->px_per_rad;
  gt_envelope_st box = {(tile->env.minx - m) * 180.0 / M_PI, Phi(tile->env.miny - m),
                        (tile->env.maxx + m) * 180.0 / M_PI, Phi(tile->env.maxy + m)};
  ThrGuard g(&mgr->cell_lock);
  if (!mgr->index) return 0;
  Found f;
  int rc = dbFindEnvelope(mgr->index, &box, CollectFun, &f);
  if (rc < 0) return rc;
  std::vector<poi_cell_st *> kept;
  bool unloaded = false;
  for (poi_cell_st *c : f.cells) {
    // POIActivateXY applies the same scale test, so a cell left out of the tiles here cannot be
    // picked from either.
    if (c->scale < grid->scale) continue;
    // POIDrawTile takes its settings from the cell, so they are refreshed before the cell is
    // handed out.
    if (c->conf != mgr->conf) c->conf = mgr->conf;
    if (c->grid != grid) c->grid = grid;
    unloaded |= !(c->flags & 1);
    kept.push_back(c);
  }
  if (kept.empty()) return 0;
  if (unloaded && (rc = POILoadCellFromDB(mgr, kept.data(), (int)kept.size(), 0))) return rc;
  // The references are taken under the cell-list lock, so that no rebuild frees a cell between
  // finding and holding it; an entry that cannot be added gives its reference back at once.
  for (poi_cell_st *c : kept) {
    POICellRefUp(c);
    tile_layer_st *l = (tile_layer_st *)obj_set_alloc(&tile->layers, sizeof(tile_layer_st));
    if (!l) {
      POICellRefDown(c);
      rc = RC_NO_MEMORY;
      continue;
    }
    l->flags = LAYER_POI | LAYER_REF;
    l->poi_cell = c;
  }
  return rc;
}

// Places each POI in grid pixels by the affine transform and chooses the timed icons. The clock is
// read at most once, so all POIs of the cell are judged at the same second. The choice holds until
// the cell is transformed again.
int POIGridTransform(poi_cell_st *cell, grid_st *grid) {
  if (!cell || !grid) return RC_BAD_ARGUMENT;
  trans_st t;
  S57Grid2Transform(grid, &t);
  bool have_now = false;
  int64_t now = 0;
  for (int i = 0; i < cell->count; i++) {
    poi_min_st *p = &cell->pois[i];
    p->px = t.a * p->lon_rad + t.b * p->merc_y + t.c;
    p->py = t.d * p->lon_rad + t.e * p->merc_y + t.f;
    if (p->icon2) {
      if (!have_now) now = (int64_t)time(nullptr), have_now = true;
      bool on = p->icon2->icon2 > 0 && p->icon2->start <= now && now <= p->icon2->end;
      p->icon = on ? p->icon2->icon2 : p->icon2->icon;
    }
  }
  if (cell->grid != grid) cell->grid = grid;
  return 0;
}

int POIDrawTile(tile_st *tile, poi_cell_st *cell) {
  if (!tile || !cell || !cell->conf) return RC_BAD_ARGUMENT;
  conf_st *conf = cell->conf;
  if (conf->display_flags & POI_DF_HIDE) return 0;
  icon_set_st *set = PaletteIcons(conf);
  if (!tile->surface || !set) return 0;
  double x0 = tile->x0, y0 = tile->y0, x1 = tile->x1, y1 = tile->y1;
  cairo_surface_set_device_offset(tile->surface, 0, 0);
  cairo_t *cr = cairo_create(tile->surface);
  for (int i = 0; i < cell->count; i++) {
    const poi_min_st *p = &cell->pois[i];
    // Flag 1 hides a POI. It is read atomically without a lock, and the relaxed order promises
    // nothing about other fields.
    if (__atomic_load_n(&p->flags, __ATOMIC_RELAXED) & 1) continue;
    if (!Usable(p->lon, p->lat, conf)) continue;
    if (p->px < x0 - kTileMargin || p->px > x1 + kTileMargin || p->py < y0 - kTileMargin ||
        p->py > y1 + kTileMargin)
      continue;
    // Grid y grows upward and surface y downward, so y is counted from y1: with y1 = 512 and py =
    // 500 the symbol lands at 12. floor keeps it on whole pixels.
    S57IconDraw(cr, floor(p->px - x0), floor(y1 - p->py), set, p->icon);
  }
  cairo_destroy(cr);
  return 0;
}

int POIDrawCurrent(poi_mgr_st *mgr, view_st *view) {
  if (!mgr || !view) return RC_BAD_ARGUMENT;
  conf_st *conf = view->conf ? view->conf : mgr->conf;
  if (conf && (conf->display_flags & POI_DF_HIDE)) return 0;
  if (!(mgr->flags & POI_MGR_READY) || !mgr->current) return RC_NOT_FOUND;
  poi_st *poi = mgr->current;
  if (!Usable(poi->lon, poi->lat, conf)) return 0;
  grid_st *grid = view->loader && view->loader->grid ? view->loader->grid : mgr->grid;
  if (!grid || !view->surface) return 0;
  unsigned gen = (unsigned)grid->epoch;
  // Position and symbol are kept for one grid epoch. A gen of 0 forces the work, so a newly
  // activated POI is placed on its first draw, and a grid at epoch 0 places it on every draw.
  if (poi->gen != gen || gen == 0) {
    trans_st t;
    S57Grid2Transform(grid, &t);
    double lam = poi->lon * M_PI / 180.0, y = S57GridLat2Merc(poi->lat);
    poi->px = t.a * lam + t.b * y + t.c;
    poi->py = t.d * lam + t.e * y + t.f;
    poi->sym = CurrentSymbol(mgr, poi);
    poi->gen = gen;
  }
  double x0 = view->env.minx, y0 = view->env.miny, x1 = view->env.maxx, y1 = view->env.maxy;
  if (poi->px < x0 - kCurrentMargin || poi->px > x1 + kCurrentMargin || poi->py < y0 - kCurrentMargin ||
      poi->py > y1 + kCurrentMargin)
    return 0;
  icon_set_st *set = PaletteIcons(conf);
  if (!set) return 0;
  cairo_surface_set_device_offset(view->surface, 0, 0);
  bool own = !view->cr;
  cairo_t *cr = own ? cairo_create(view->surface) : view->cr;
  double px = floor(poi->px - x0), py = floor(y1 - poi->py);
  S57IconDraw(cr, px, py, set, poi->sym);
  S57IconDraw(cr, px, py, set, 1);
  icon_entry_st *e = S57IconGet(set, poi->sym);
  // The label is placed by the symbol's size, so it is left out when the set has no entry for it.
  // With e->w 20 and anchor_x 10 it starts at px + 14, 4 pixels past the symbol.
  if (e && mgr->label_count > 0 && conf) {
    txb_line_st lines[4];
    memset(lines, 0, sizeof lines);
    for (int i = 0; i < mgr->label_count; i++) {
      lines[i].text = mgr->label[i];
      lines[i].size_delta = i == 0 ? 1 : 0;
    }
    // In a frame being composed the label stacks with the other overlays' labels.
    TXBDrawStacked(own ? nullptr : &view->labels, cr, conf, lines, mgr->label_count, nullptr, 0,
                   px + e->w - e->anchor_x + 4, py - e->h + e->anchor_y, 0);
  }
  if (own) cairo_destroy(cr);
  return 0;
}

// Mode decides what happens to the current POI. Naming it again with mode 0 changes nothing, with
// mode 2 switches it off; mode 1 only clears, and mode 4 loads in every case.
int POIActivatePOI(poi_mgr_st *mgr, int source, int32_t id, int mode) {
  if (!mgr || !mgr->conf) return RC_BAD_ARGUMENT;
  if (!(mgr->flags & POI_MGR_READY)) return RC_NOT_FOUND;
  if (source < 0 || source > 32767 || source >= mgr->source_count || !mgr->sources[source]) return RC_MALFORMED;
  bool same = false;
  if (mgr->current) {
    same = mgr->current->id == id && mgr->current->source == source;
    if (same && !(mode & 7)) return 0;
    // The old POI goes before the new one is loaded, so a failed load leaves no current POI.
    POIClearCurrent(mgr);
  }
  if (!(mode & 4) && ((mode & 1) || same)) return 0;
  poi_st *poi = POILoadFromDB(mgr, mgr->sources[source], id, 0);
  if (poi && !(poi->lat >= -90 && poi->lat <= 90)) {  // no such POI stored
    POIFreePOI(poi);
    free(poi);
    poi = nullptr;
  }
  if (!poi) return RC_BAD_ARGUMENT;
  // gen 0 makes POIDrawCurrent work out position and symbol on the next draw; until then the plain
  // icon stands in.
  poi->gen = 0;
  poi->sym = poi->icon;
  BuildLabel(mgr, poi);
  mgr->current = poi;
  return 0;
}

int POIActivateXY(view_st *view, poi_mgr_st *mgr, int x, int y) {
  if (!view || !mgr || !mgr->conf || !mgr->grid) return RC_BAD_ARGUMENT;
  conf_st *conf = mgr->conf;
  if (!(mgr->flags & POI_MGR_READY) || (conf->display_flags & POI_DF_HIDE)) return RC_NOT_FOUND;
  grid_st *grid = mgr->grid;
  if (!(grid->px_per_rad > 0)) return RC_NOT_FOUND;
  // The reach in radians: 15 pixels at 1000 pixels per radian are 0.015. Longitude and Mercator y
  // share this unit, so hypot below measures evenly both ways.
  double t = (conf->touch_2 > 0 ? conf->touch_2 : kPickTolerance) / grid->px_per_rad;
  double lon = 0, lat = 0;
  if (viewGetLL(view, x, y, &lon, &lat, 0) != 0) return RC_NOT_FOUND;
  if (!(lon >= -180 && lon <= 180) || !(fabs(lat) <= LatLimit(conf))) return RC_NOT_FOUND;
  // vis is the visible area in the units of lon_rad and merc_y; POIs out of view by more than the
  // reach are not picked.
  gt_envelope_st vis;
  if (GTGridBackWorkEnv(grid, &view->env, &vis) != 0) return RC_NOT_FOUND;
  double mx = lon * M_PI / 180.0, my = S57GridLat2Merc(lat);
  int32_t best_id = -1;
  int best_src = -1;
  bool best_hidden = false;
  {
    // Only the id, the source and the hidden flag leave this block, so no cell pointer is used
    // after the lock is released and a rebuild may run.
    ThrGuard g(&mgr->cell_lock);
    if (!mgr->index) return RC_NOT_FOUND;
    Deepest d{nullptr};
    gt_xy_st pt = {lon, lat};
    if (dbFindXY(mgr->index, &pt, DeepestFun, &d) < 0 || !d.best) return RC_NOT_FOUND;
    // Only the deepest cell is searched. If it fails the scale test or is not loaded, there is no
    // pick and no fallback to another cell.
    poi_cell_st *c = d.best;
    if (c->scale < grid->scale) return RC_NOT_FOUND;
    if (!(c->flags & 1) || c->count <= 0) return RC_NOT_FOUND;
    double best = 1000000;
    for (int i = 0; i < c->count; i++) {
      const poi_min_st *p = &c->pois[i];
      if (!Usable(p->lon, p->lat, conf)) continue;
      if (p->lon_rad < vis.minx - t || p->lon_rad > vis.maxx + t || p->merc_y < vis.miny - t ||
          p->merc_y > vis.maxy + t)
        continue;
      double dist = hypot(p->lon_rad - mx, p->merc_y - my);
      if (dist < t && dist < best) {
        best = dist;
        best_id = (int32_t)p->id;
        best_src = p->source;
        best_hidden = p->flags & 1;
      }
    }
  }
  if (best_src < 0) return RC_NOT_FOUND;
  // A hit on the current POI switches it off through mode 2; a hit on a hidden one adds mode 1,
  // which only clears the current POI.
  return POIActivatePOI(mgr, best_src, best_id, 2 | (best_hidden ? 1 : 0));
}

// ---- Registration ----

namespace {

int OvlDraw(view_st *view, void *mgr) { return POIDrawCurrent((poi_mgr_st *)mgr, view); }

// What the current POI's symbol and label show: the POI, its place and symbol, the label lines,
// the settings they are drawn with when they are not the view's (those are in the frame's key).
// 0 while nothing is drawn.
int OvlKey(view_st *view, void *rec, uint64_t *key) {
  poi_mgr_st *mgr = (poi_mgr_st *)rec;
  const conf_st *conf = view->conf ? view->conf : mgr->conf;
  *key = 0;
  if ((conf && (conf->display_flags & POI_DF_HIDE)) || !(mgr->flags & POI_MGR_READY) || !mgr->current) return 0;
  const poi_st *poi = mgr->current;
  uint64_t h = 0x504f494b;
  if (conf && conf != view->conf) OvlHashBytes(&h, conf, sizeof *conf);
  OvlHashP(&h, poi);
  // The id fills the upper 32 bits and the source the lower 16. The unsigned casts keep a negative
  // value from spreading into the other part.
  OvlHashWord(&h, ((uint64_t)(uint32_t)poi->id << 32) ^ (uint16_t)poi->source);
  OvlHashD(&h, poi->lon);
  OvlHashD(&h, poi->lat);
  OvlHashWord(&h, ((uint64_t)poi->gen << 32) ^ (uint16_t)poi->sym);
  OvlHashP(&h, mgr->grid);
  OvlHashWord(&h, (uint64_t)(uint32_t)mgr->label_count);
  for (int i = 0; i < mgr->label_count && i < 4; i++) OvlHashS(&h, mgr->label[i]);
  *key = h;
  return 0;
}
int OvlGetTile(void *mgr, tile_st *tile) { return POIGetTile((poi_mgr_st *)mgr, tile); }
int OvlRelease(void *mgr) {
  POIReleaseCells((poi_mgr_st *)mgr);
  return POIFreeCells((poi_mgr_st *)mgr);
}

// A cell is transformed once per grid epoch, like a chart, and drawn only when transformed for it.
int LayerTransform(void *item, grid_st *grid, uint32_t epoch) {
  poi_cell_st *c = (poi_cell_st *)item;
  // The epoch is noted only after a successful transform. On failure LayerDraw skips the cell and
  // the next call tries again.
  if (c->trans_epoch != epoch && POIGridTransform(c, grid) == 0) c->trans_epoch = epoch;
  return 0;
}
int LayerDraw(tile_st *tile, void *item, uint32_t epoch) {
  poi_cell_st *c = (poi_cell_st *)item;
  return c->trans_epoch == epoch ? POIDrawTile(tile, c) : 0;
}
int LayerRefDown(void *item) { return POICellRefDown((poi_cell_st *)item); }

const ovl_layer_ops_st kLayerOps = {LayerTransform, LayerDraw, LayerRefDown};

}  // namespace

// The same row goes to the view and the loader. Either may be null and is then passed over; a
// failure at the view keeps the loader from being registered. The layer operations are set first,
// before the loader can ask OvlGetTile for layers that need them.
int POIRegisterOverlay(poi_mgr_st *mgr, view_st *view, loader_st *loader) {
  if (!mgr) return RC_BAD_ARGUMENT;
  ovl_row_st row = {};
  row.name = POI_OVERLAY;
  row.order = OVL_ORDER_POI;
  row.pass = VIEW_OVERLAYS_FRAME;
  row.layer = -1;
  row.key = OvlKey;
  row.draw = OvlDraw;
  row.get_tile = OvlGetTile;
  row.release = OvlRelease;
  row.rec = mgr;
  LoaderPoiLayerOps(&kLayerOps);
  int rc = view ? ViewOverlayRegister(view, &row) : 0;
  if (rc == 0 && loader) rc = LoaderOverlayRegister(loader, &row);
  return rc;
}
