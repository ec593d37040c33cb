// POIs on tiles and on the view: cell selection and references, the tile margin, the current POI with its label, picking under the pointer, and tile drawing while the tree is rebuilt.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "charts/records.h"
#include "charts/view_rig.h"
#include "poi/poi.h"
#include "support/testutil.h"
#include "symbols/chartsym.h"

using namespace nvtest;

namespace {

const int kDefault = 16;  // the built-in default source

// A view at 1:scale round (lon, lat) with its loader, a POI manager over a database in a
// temporary folder, and the POI symbols built.
struct World {
  viewrig::Rig rig;
  TempDir dir;
  poi_mgr_st m;
  bool ok = false;
  World(double lon, double lat, int scale = 50000, int max_per_cell = 3000) : rig(400, 300, 256, 256, scale) {
    memset(&m, 0, sizeof m);
    if (!rig.ok || S57IconsInit() != 0 || !POIIcons[0]) return;
    rig.conf->poi_cell_max = max_per_cell;
    rig.conf->poi_cell_depth = 6;
    rig.conf->touch_2 = 15;
    if (Centre(lon, lat) != 0) return;
    int rc = POIMgrInit(&m, rig.conf, (dir.path() + "/poi.db").c_str(), nullptr);
    if (rc || (!(m.flags & POI_MGR_READY) && POIMgrInitData(&m))) return;
    m.grid = rig.grid;
    ok = POIRegisterOverlay(&m, nullptr, nullptr) == 0;
  }
  ~World() { POIMgrFree(&m); }
  // Centres the view on a position, its visible box included.
  int Centre(double lon, double lat) {
    int rc = rig.Centre(lon, lat);
    return rc ? rc : S57ViewSetEnvelope(rig.view);
  }
  // Position under a view pixel.
  void LL(double x, double y, double *lon, double *lat) { viewGetLL(rig.view, x, y, lon, lat, 0); }
  // Grid point of a view pixel.
  void Grid(double x, double y, double *gx, double *gy) { S57View2Grid(rig.view, x, y, gx, gy); }
  // Imports wpt elements into the default source and rebuilds its map table and the tree.
  int Import(const std::string &wpts) {
    std::string doc = "<?xml version=\"1.0\"?><gpx xmlns:wj=\"x\">" + wpts + "</gpx>";
    int rc = POILoadStringXML(&m, doc.c_str(), kDefault, nullptr, nullptr);
    return rc ? rc : POIRemapDataXML(&m, m.sources[kDefault], nullptr, nullptr);
  }
  // Loads every cell as a tile would.
  void LoadCells() { POILoadCellFromDB(&m, m.cells, m.cell_count, 0); }
};

std::string Wpt(double lon, double lat, int id, const char *name, const char *type = nullptr) {
  char b[400];
  snprintf(b, sizeof b, "<wpt lat=\"%.9f\" lon=\"%.9f\">%s%s%s<extensions><wj:id>%d</wj:id>%s%s%s</extensions></wpt>", lat,
           lon, name ? "<name>" : "", name ? name : "", name ? "</name>" : "", id, type ? "<wj:type>" : "",
           type ? type : "", type ? "</wj:type>" : "");
  return b;
}

// A tile of the grid holding the grid point (gx, gy), with a surface of its size (or the one given).
void MakeTile(grid_st *grid, tile_st *t, double gx, double gy, cairo_surface_t *surface = nullptr) {
  memset(t, 0, sizeof *t);
  int32_t col = 0, row = 0;
  S57GridTileFind(grid, &col, &row, gx, gy);
  S57GridTileComp(grid, t, col, row);
  S57GridBackTileEnv(grid, t);
  t->scale = grid->scale;
  t->surface = surface ? surface : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, t->width, t->height);
}

int PoiLayers(const tile_st *t) {
  int n = 0;
  for (int i = 0; i < t->layers.count; i++) {
    const tile_layer_st *l = &((const tile_layer_st *)t->layers.items)[i];
    n += l->flags == (LAYER_POI | LAYER_REF) && l->poi_cell;
  }
  return n;
}

unsigned Refs(poi_mgr_st *m) {
  unsigned n = 0;
  for (int i = 0; i < m->cell_count; i++)
    if (m->cells[i]) n += m->cells[i]->refs;
  return n;
}

// What the loader does with a tile's POI layers.
void Compose(tile_st *t, grid_st *grid) {
  for (int i = 0; i < t->layers.count; i++) {
    tile_layer_st *l = &((tile_layer_st *)t->layers.items)[i];
    if (!(l->flags & LAYER_POI)) continue;
    if (l->poi_cell->trans_epoch != (uint32_t)grid->epoch && POIGridTransform(l->poi_cell, grid) == 0)
      l->poi_cell->trans_epoch = (uint32_t)grid->epoch;
    if (l->poi_cell->trans_epoch == (uint32_t)grid->epoch) POIDrawTile(t, l->poi_cell);
  }
}

// Pixels of an ARGB32 surface that are not transparent in the box of half-size r round (x, y).
int Inked(cairo_surface_t *s, int x, int y, int r) {
  cairo_surface_flush(s);
  const unsigned char *d = cairo_image_surface_get_data(s);
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  int stride = cairo_image_surface_get_stride(s), n = 0;
  for (int j = y - r; j <= y + r; j++)
    for (int i = x - r; i <= x + r; i++)
      if (i >= 0 && j >= 0 && i < w && j < h && (*(const uint32_t *)(d + (size_t)j * stride + (size_t)i * 4) >> 24))
        n++;
  return n;
}

}  // namespace

TEST(PoiTiles, MarginScaleAndHiding) {
  // One POI placed relative to the tile that holds the view's centre; the tile is drawn on an
  // unbounded recording surface, so a symbol anchored outside the tile still shows in the extents.
  struct Case {
    const char *what;
    double dx, dy;  // grid pixels from the tile's left edge and vertical middle
    int scale;
    uint32_t display_flags;
    double lat_limit;
    bool hide_type;
    int layers;
    bool drawn;
  } cases[] = {
      {"inside", 128, 0, 50000, 0, 85, false, 1, true},
      {"70 px left of the tile", -70, 0, 50000, 0, 85, false, 1, true},
      {"80 px left of the tile", -80, 0, 50000, 0, 85, false, 1, false},
      {"70 px above the tile", 128, 128 + 70, 50000, 0, 85, false, 1, true},
      {"80 px above the tile", 128, 128 + 80, 50000, 0, 85, false, 1, false},
      {"zoomed out beyond every cell", 128, 0, 300000, 0, 85, false, 0, false},
      {"POIs hidden", 128, 0, 50000, POI_DF_HIDE, 85, false, 0, false},
      {"beyond the latitude limit", 128, 0, 50000, 0, 40, false, 1, false},
      {"type hidden", 128, 0, 50000, 0, 85, true, 1, false},
  };
  for (const Case &c : cases) {
    World w(-70.3, 43.6, c.scale);
    ASSERT_TRUE(w.ok) << c.what;
    double gx, gy, lon, lat;
    w.Grid(200, 150, &gx, &gy);
    tile_st t;
    cairo_surface_t *rec = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    MakeTile(w.rig.grid, &t, gx, gy, rec);
    S57GridBackCoord(w.rig.grid, 0, &lon, &lat, t.x0 + c.dx, (t.y0 + t.y1) / 2 + c.dy);
    ASSERT_EQ(0, w.Import(Wpt(lon, lat, 7, "Pier", "Business:Marina"))) << c.what;
    w.rig.conf->display_flags = c.display_flags;
    w.rig.conf->lat_limit = c.lat_limit;
    if (c.hide_type) {
      for (int i = 0; i < w.m.type_count; i++)
        if (w.m.types[i].type == POITypeName2Id("Business:Marina")) w.m.types[i].flags |= 1;
    }
    ASSERT_EQ(0, POIGetTile(&w.m, &t)) << c.what;
    if (c.hide_type) POIUpdateFlags(&w.m);
    EXPECT_EQ(c.layers, PoiLayers(&t)) << c.what;
    EXPECT_EQ((unsigned)c.layers, Refs(&w.m)) << c.what;
    Compose(&t, w.rig.grid);
    double ex, ey, ew, eh;
    cairo_recording_surface_ink_extents(rec, &ex, &ey, &ew, &eh);
    EXPECT_EQ(c.drawn, ew > 0 && eh > 0) << c.what;
    TileFree(&t);
    EXPECT_EQ(0u, Refs(&w.m)) << c.what << ": the freed tile gave its references back";
  }
}

TEST(PoiTiles, EntryThatCannotBeAddedHoldsNoReference) {
  World w(-70.3, 43.6);
  ASSERT_TRUE(w.ok);
  double lon, lat, gx, gy;
  w.LL(200, 150, &lon, &lat);
  ASSERT_EQ(0, w.Import(Wpt(lon, lat, 1, "A")));
  w.Grid(200, 150, &gx, &gy);
  tile_st t;
  MakeTile(w.rig.grid, &t, gx, gy);
  // A layer set that cannot grow any more.
  t.layers.capacity = t.layers.count = INT32_MAX;
  EXPECT_EQ(-9, POIGetTile(&w.m, &t));
  EXPECT_EQ(0u, Refs(&w.m));
  t.layers.capacity = t.layers.count = 0;
  EXPECT_EQ(0, POIGetTile(&w.m, &t));
  EXPECT_EQ(1u, Refs(&w.m));
  // The cell stays loaded while referenced; released once the tile is freed.
  poi_cell_st *cell = ((tile_layer_st *)t.layers.items)[0].poi_cell;
  POIReleaseCells(&w.m);
  EXPECT_TRUE(cell->flags & 1);
  TileFree(&t);
  POIReleaseCells(&w.m);
  EXPECT_FALSE(cell->flags & 1);
  EXPECT_EQ(-1, POIGetTile(nullptr, &t));
}

TEST(PoiTiles, SymbolsOnARasterTile) {
  World w(-70.3, 43.6, 20000);
  ASSERT_TRUE(w.ok);
  const char *types[] = {"Business:Marina", "Navigation:Bridge", "Navigation:Hazard:Wreck", "Navigation:Object:Lock",
                         "Anchorage", nullptr};
  double gx, gy;
  w.Grid(200, 150, &gx, &gy);
  tile_st t;
  MakeTile(w.rig.grid, &t, gx, gy);
  std::string wpts;
  std::vector<std::pair<int, int>> at;
  for (int i = 0; i < 6; i++) {
    int x = 40 + (i % 3) * 80, y = 60 + (i / 3) * 120;  // tile pixels
    double lon, lat;
    S57GridBackCoord(w.rig.grid, 0, &lon, &lat, t.x0 + x + 0.5, t.y1 - y - 0.5);
    wpts += Wpt(lon, lat, i + 1, "P", types[i]);
    at.push_back({x, y});
  }
  ASSERT_EQ(0, w.Import(wpts));
  ASSERT_EQ(0, POIGetTile(&w.m, &t));
  ASSERT_EQ(1, PoiLayers(&t));
  Compose(&t, w.rig.grid);
  std::string png = BinaryPath("poi_tile.png");
  cairo_surface_write_to_png(t.surface, png.c_str());
  for (auto &p : at) EXPECT_GT(Inked(t.surface, p.first, p.second, 3), 20) << p.first << "," << p.second;
  EXPECT_EQ(0, Inked(t.surface, 120, 120, 8));  // between the symbols
  TileFree(&t);
}

TEST(PoiCurrent, ActivationModesLabelAndDrawing) {
  World w(-70.3, 43.6);
  ASSERT_TRUE(w.ok);
  double lon, lat, lon2, lat2;
  w.LL(200, 150, &lon, &lat);
  w.LL(50, 50, &lon2, &lat2);
  ASSERT_EQ(0, w.Import(Wpt(lon, lat, 5, "Harbour &amp; Marina", "Business:Marina") + Wpt(lon2, lat2, 6, nullptr)));
  // Mode 0 makes it current and keeps it; mode 2 on the same POI clears it; mode 4 reloads.
  ASSERT_EQ(0, POIActivatePOI(&w.m, kDefault, 5, 0));
  poi_st *cur = w.m.current;
  ASSERT_NE(nullptr, cur);
  ASSERT_EQ(3, w.m.label_count);
  EXPECT_STREQ("Harbour & Marina", w.m.label[0]);
  EXPECT_STREQ("Type: Marina", w.m.label[1]);
  EXPECT_STREQ("Source: Default", w.m.label[2]);
  EXPECT_EQ(0, POIActivatePOI(&w.m, kDefault, 5, 0));
  EXPECT_EQ(cur, w.m.current);
  EXPECT_EQ(0, POIActivatePOI(&w.m, kDefault, 5, 4));
  ASSERT_NE(nullptr, w.m.current);
  EXPECT_EQ(5, w.m.current->id);
  EXPECT_EQ(0, POIActivatePOI(&w.m, kDefault, 5, 2));
  EXPECT_EQ(nullptr, w.m.current);
  EXPECT_EQ(0, w.m.label_count);
  // No name, no type: "unknown" and no type line.
  ASSERT_EQ(0, POIActivatePOI(&w.m, kDefault, 6, 2));
  ASSERT_EQ(2, w.m.label_count);
  EXPECT_STREQ("unknown", w.m.label[0]);
  EXPECT_STREQ("Source: Default", w.m.label[1]);
  // Refusals: an empty or impossible source slot, a POI that is not stored (none current after).
  EXPECT_EQ(-17, POIActivatePOI(&w.m, 2, 5, 0));
  EXPECT_EQ(-17, POIActivatePOI(&w.m, 40000, 5, 0));
  EXPECT_EQ(-1, POIActivatePOI(&w.m, kDefault, 999, 0));
  EXPECT_EQ(nullptr, w.m.current);

  // Drawing: highlight and label next to the POI at the view's centre; nothing off the view.
  view_st *v = w.rig.view;
  cairo_surface_t *frame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, v->width, v->height);
  cairo_surface_t *own = v->surface;
  v->surface = frame;
  v->cr = cairo_create(frame);
  EXPECT_EQ(-12, POIDrawCurrent(&w.m, v));
  ASSERT_EQ(0, POIActivatePOI(&w.m, kDefault, 5, 0));
  EXPECT_EQ(0, POIDrawCurrent(&w.m, v));
  cairo_destroy(v->cr);
  v->cr = nullptr;
  cairo_surface_write_to_png(frame, BinaryPath("poi_current.png").c_str());
  EXPECT_GT(Inked(frame, 200, 150, 6), 60);   // symbol and ring
  EXPECT_GT(Inked(frame, 260, 140, 30), 200);  // the label box to the right
  EXPECT_EQ(0, Inked(frame, 120, 250, 20));
  cairo_surface_destroy(frame);
  frame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, v->width, v->height);
  v->surface = frame;
  v->cr = cairo_create(frame);
  w.Centre(-60, 30);  // far away: the old position is recomputed for the moved view
  w.rig.grid->epoch++;
  EXPECT_EQ(0, POIDrawCurrent(&w.m, v));
  EXPECT_EQ(0, Inked(frame, 200, 150, 200));
  cairo_destroy(v->cr);
  v->cr = nullptr;
  cairo_surface_destroy(frame);
  v->surface = own;
}

TEST(PoiPick, NearestWithinToleranceInTheDeepestCell) {
  World w(0.0, 10.0, 50000, 2);
  ASSERT_TRUE(w.ok);
  // The tree splits at longitude 0: find its pixel column.
  double lon0, lat0, gx0, gy0, gxa, gya;
  w.LL(200, 150, &lon0, &lat0);
  S57GridCoord2Grid(w.rig.grid, 0, &gx0, &gy0, 0.0, lat0);
  w.Grid(0, 0, &gxa, &gya);
  const double x0 = gx0 - gxa;  // view column of longitude 0
  auto at = [&](double x, double y, int id, const char *type = nullptr) {
    double lon, lat;
    w.LL(x, y, &lon, &lat);
    return Wpt(lon, lat, id, "P", type);
  };
  // West of the split: 1 and 2 (2 of another type, 6 px from 1); east: 3 just across the line,
  // 4 and 5 on one spot.
  ASSERT_EQ(0, w.Import(at(x0 - 40, 100, 1, "Business:Marina") + at(x0 - 34, 100, 2, "Navigation:Bridge") +
                        at(x0 + 3, 200, 3) + at(x0 + 60, 100, 4) + at(x0 + 60, 100, 5)));
  ASSERT_GE(w.m.cell_count, 2);
  w.LoadCells();
  struct Click {
    const char *what;
    double x, y;
    int rc;
    int current;  // id, or 0 for none
  } clicks[] = {
      {"on 1", x0 - 40, 101, 0, 1},
      {"1 again toggles it off", x0 - 40, 101, 0, 0},
      {"nearer 2", x0 - 35, 100, 0, 2},
      {"nothing within 15 px", x0 - 40, 140, -12, 2},
      {"3 lies across the split", x0 - 2, 200, -12, 2},
      {"3 from its own side", x0 + 1, 200, 0, 3},
  };
  for (const Click &c : clicks) {
    EXPECT_EQ(c.rc, POIActivateXY(w.rig.view, &w.m, (int)c.x, (int)c.y)) << c.what;
    EXPECT_EQ(c.current, w.m.current ? w.m.current->id : 0) << c.what;
  }
  // Equal distances: the earlier in the cell's array wins.
  double lon, lat;
  w.LL(x0 + 63, 100, &lon, &lat);
  double pt[2] = {lon, lat};
  poi_cell_st *cell = POIGetCellByLL(&w.m, pt);
  ASSERT_NE(nullptr, cell);
  int first = 0;
  for (int i = 0; i < cell->count && !first; i++)
    if (cell->pois[i].id == 4 || cell->pois[i].id == 5) first = (int)cell->pois[i].id;
  EXPECT_EQ(0, POIActivateXY(w.rig.view, &w.m, (int)(x0 + 63), 100));
  EXPECT_EQ(first, w.m.current ? w.m.current->id : 0);
  // A hidden type nearest to the click clears the current POI instead of picking the visible one.
  for (int i = 0; i < w.m.type_count; i++)
    if (w.m.types[i].type == POITypeName2Id("Navigation:Bridge")) w.m.types[i].flags |= 1;
  POIUpdateFlags(&w.m);
  EXPECT_EQ(0, POIActivateXY(w.rig.view, &w.m, (int)(x0 - 35), 100));
  EXPECT_EQ(nullptr, w.m.current);
  // Hidden POIs and a scale beyond the cells find nothing.
  w.rig.conf->display_flags |= POI_DF_HIDE;
  EXPECT_EQ(-12, POIActivateXY(w.rig.view, &w.m, (int)(x0 - 40), 100));
  w.rig.conf->display_flags = 0;
  w.rig.grid->scale = 400000;
  EXPECT_EQ(-12, POIActivateXY(w.rig.view, &w.m, (int)(x0 - 40), 100));
  EXPECT_EQ(-1, POIActivateXY(nullptr, &w.m, 0, 0));
}

TEST(PoiThreads, TilesDrawWhileTheTreeIsRebuiltAndPoisArePicked) {
  World w(-70.3, 43.6, 50000, 50);
  ASSERT_TRUE(w.ok);
  std::string wpts;
  for (int i = 0; i < 400; i++) {
    double lon, lat;
    w.LL(20 + (i * 37) % 360, 20 + (i * 53) % 260, &lon, &lat);
    wpts += Wpt(lon, lat, i + 1, "P", i % 2 ? "Business:Marina" : "Navigation:Bridge");
  }
  ASSERT_EQ(0, w.Import(wpts));
  std::mutex grid_lock;  // the loader's grid lock: transforms and drawing of one cell never overlap
  std::atomic<bool> stop{false};
  std::atomic<int> drawn{0};
  auto loader = [&](int k) {
    double gxa, gya;
    w.Grid(0, 0, &gxa, &gya);
    for (int n = 0; !stop.load() || n < 20; n++) {
      tile_st t;
      MakeTile(w.rig.grid, &t, gxa + ((n + k) % 2) * 256, gya - ((n / 2 + k) % 2) * 256);
      if (POIGetTile(&w.m, &t) == 0 && PoiLayers(&t) > 0) drawn++;
      {
        std::lock_guard<std::mutex> g(grid_lock);
        Compose(&t, w.rig.grid);
      }
      TileFree(&t);
      POIReleaseCells(&w.m);
      POIFreeCells(&w.m);
    }
  };
  std::thread a(loader, 0), b(loader, 1);
  for (int round = 0; round < 8; round++) {
    ASSERT_EQ(0, POICellTreeBuild(&w.m));
    // The type flags change under the cell-list lock, as the settings window changes them.
    pthread_mutex_lock(&w.m.cell_lock);
    for (int i = 0; i < w.m.type_count; i++)
      if (w.m.types[i].type == POITypeName2Id("Business:Marina")) w.m.types[i].flags ^= 1;
    pthread_mutex_unlock(&w.m.cell_lock);
    POIUpdateFlags(&w.m);
    for (int x = 20; x < 380; x += 40) POIActivateXY(w.rig.view, &w.m, x, 150);
    POIActivatePOI(&w.m, kDefault, round + 1, 0);
  }
  stop = true;
  a.join();
  b.join();
  EXPECT_GT(drawn.load(), 0);
  EXPECT_EQ(0u, Refs(&w.m));
  POIReleaseCells(&w.m);
  POIFreeCells(&w.m);
  EXPECT_EQ(nullptr, w.m.retired);
}

// An unchanged frame with the current POI is a copy of the kept frame; after each change of what
// its symbol and label show, the frame is what a frame composed anew shows.
TEST(PoiCurrent, UnchangedFramesAreCopiesAndEveryChangeShows) {
  World w(-70.3, 43.6);
  ASSERT_TRUE(w.ok);
  double lon, lat, lon2, lat2;
  w.LL(200, 150, &lon, &lat);
  w.LL(100, 220, &lon2, &lat2);
  ASSERT_EQ(0, w.Import(Wpt(lon, lat, 5, "Harbour", "Business:Marina") + Wpt(lon2, lat2, 6, "Anchorage")));
  view_st *v = w.rig.view;
  ASSERT_EQ(0, POIRegisterOverlay(&w.m, v, nullptr));
  ASSERT_TRUE(w.rig.WaitComplete());
  ASSERT_EQ(0, POIActivatePOI(&w.m, kDefault, 5, 0));
  auto frame = [&](bool cached, int *blocks) { return viewrig::Composed(v, cached, blocks); };
  auto differ = [](const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
    int n = 0;
    for (size_t i = 0; i < a.size(); i++) n += a[i] != b[i];
    return n;
  };
  // The first frame places the POI (its key moves while drawn), the next two see the view settle.
  int blocks = -1;
  for (int k = 0; k < 3; k++) frame(true, nullptr);
  std::vector<uint32_t> before = frame(true, &blocks);
  EXPECT_EQ(0, blocks) << "an unchanged frame is a copy";
  const struct {
    const char *what;
    std::function<void()> change;
  } changes[] = {
      {"another POI", [&] { POIActivatePOI(&w.m, kDefault, 6, 0); }},
      {"its label", [&] {
         free(w.m.label[0]);
         w.m.label[0] = strdup("Anchorage North");
       }},
      {"POIs hidden", [&] { w.rig.conf->display_flags |= POI_DF_HIDE; }},
      {"POIs shown", [&] { w.rig.conf->display_flags &= ~POI_DF_HIDE; }},
      {"none current", [&] { POIActivatePOI(&w.m, kDefault, 6, 2); }},
  };
  for (const auto &c : changes) {
    // A frame composed anew is not kept: frames until the view has settled on a kept frame, the
    // change, frames until it has settled again, then one composed anew.
    std::vector<uint32_t> cached;
    for (int k = 0; k < 4; k++) cached = frame(true, &blocks);
    c.change();
    for (int k = 0; k < 4; k++) cached = frame(true, &blocks);
    EXPECT_EQ(0, blocks) << c.what;
    const std::vector<uint32_t> anew = frame(false, nullptr);
    EXPECT_EQ(0, differ(cached, anew)) << c.what;
    EXPECT_GT(differ(before, cached), 0) << c.what;
    before = cached;
  }
  ViewOverlayUnregister(v, POI_OVERLAY);
}
