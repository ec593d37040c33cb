// The navigation-aid layer of a tile (queueing, pruning by finer cells, sector arcs by pixel
// probes) and the view's current aid: activation by clicks and its filled sectors.
#include <gtest/gtest.h>

#include <cairo.h>
#include <math.h>
#include <string.h>

#include <memory>
#include <string>

#include "charts/cellmgr.h"
#include "charts/grid.h"
#include "charts/loader.h"
#include "charts/view.h"
#include "s57/navaid.h"
#include "s57fixture.h"
#include "symbols/palette.h"

using namespace s57test;

namespace {

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new VectorEnv);

// The sector light of the harbour cell: white, 45 to 135 degrees, 15 NM.
const double kLightLon = 10.75, kLightLat = 54.25;

struct Layer : public ::testing::Test {
  nvtest::TempDir tmp;
  LoadedCell lc;
  conf_st conf;
  grid_st grid;
  tile_st tile;

  void SetUp() override {
    ASSERT_EQ(0, PaletteInit());
    DefaultConf(&conf);
    conf.palette = Palettes.palettes[0];
    DefaultGrid(&grid);
    grid.tile_w = grid.tile_h = 256;
    S57GridScale(&grid);
    std::string path = tmp.file("H.000");
    ASSERT_EQ(0, RunGen("navaids " + nvtest::ShellQuote(path)));
    ASSERT_EQ(0, lc.Load(path));
    lc.cell.conf = &conf;
    lc.cell.grid = &grid;
    ASSERT_EQ(0, S57GridTransformCell(lc.area(), &grid));
    memset(&tile, 0, sizeof tile);
    double gx, gy;
    S57GridCoord2Grid(&grid, 0, &gx, &gy, kLightLon, kLightLat);
    int col, row;
    S57GridTileFind(&grid, &col, &row, gx, gy);
    S57GridTileComp(&grid, &tile, col, row);
    tile.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, tile.width, tile.height);
  }
  void TearDown() override {
    TileFree(&tile);
    PaletteFree();
  }
  const navaid_st *SectorLight() {
    navaid_table_st *t = lc.area()->navaids;
    for (int i = 0; i < t->count; i++)
      if (t->records[i].lon == kLightLon && t->records[i].lat == kLightLat) return &t->records[i];
    return nullptr;
  }
  int Queued(const navaid_st *r) {
    int n = 0;
    navaid_st **q = (navaid_st **)tile.navaids.items;
    for (int i = 0; i < tile.navaids.count; i++) n += q[i] == r;
    return n;
  }
  // The tile pixel (ARGB32) at the light's point plus (dx, dy), y down.
  uint32_t PixelNearLight(double dx, double dy) {
    const navaid_st *r = SectorLight();
    int x = (int)r->gx - (int)tile.x0 + (int)lround(dx), y = (int)tile.y1 - (int)r->gy + (int)lround(dy);
    cairo_surface_flush(tile.surface);
    if (x < 0 || y < 0 || x >= tile.width || y >= tile.height) return 0xdeadbeef;
    const unsigned char *d = cairo_image_surface_get_data(tile.surface);
    return *(const uint32_t *)(d + y * cairo_image_surface_get_stride(tile.surface) + x * 4);
  }
};

TEST_F(Layer, QueueHoldsTheAidsThatReachTheTile) {
  const navaid_st *light = SectorLight();
  ASSERT_NE(nullptr, light);
  EXPECT_FLOAT_EQ(15.0f, light->max_range);
  ASSERT_EQ(0, NavaidCellDraw(&tile, &lc.cell));
  EXPECT_EQ(1, Queued(light));
  // The buoy at 10.25 E lies tiles away; its margin is small.
  navaid_table_st *t = lc.area()->navaids;
  for (int i = 0; i < t->count; i++) {
    const navaid_st &r = t->records[i];
    double m = (r.desc_len + r.short_name_len) * 10 + 25;
    if (r.max_range == 0) {
      bool reach = r.gx >= tile.x0 - m && r.gx < tile.x1 + m && r.gy >= tile.y0 - m && r.gy < tile.y1 + m;
      EXPECT_EQ(reach ? 1 : 0, Queued(&r)) << i;
    }
  }
  EXPECT_EQ(-1, NavaidCellDraw(nullptr, &lc.cell));
  area_info_st bare;
  memset(&bare, 0, sizeof bare);
  EXPECT_EQ(-1, NavaidCellDraw(&tile, &bare));
}

TEST_F(Layer, FinerCellCoveringAnAidTakesItOverUnlessDrawnAsOutline) {
  ASSERT_EQ(0, NavaidCellDraw(&tile, &lc.cell));
  ASSERT_EQ(1, Queued(SectorLight()));
  ASSERT_EQ(0, S57CellGetCover(&lc.cell));
  // As an outline only the cell removes nothing.
  lc.cell.scale_flags = S57SF_OUTLINE;
  ASSERT_EQ(0, NavaidTileCheck(&tile, &lc.cell));
  EXPECT_EQ(1, Queued(SectorLight()));
  lc.cell.scale_flags = 0;
  ASSERT_EQ(0, NavaidTileCheck(&tile, &lc.cell));
  EXPECT_EQ(0, Queued(SectorLight())) << "the aid inside the covering cell's coverage is dropped";
  EXPECT_EQ(-1, NavaidTileCheck(nullptr, &lc.cell));
  EXPECT_EQ(-1, NavaidTileCheck(&tile, nullptr));
}

TEST_F(Layer, SectorArcsByPixelProbes) {
  // The sector 45..135 degrees (bearings from seaward, drawn turned by 90) is centred on the
  // light's west side in the picture: at 50 pixels straight left lies the arc, to the right not.
  ASSERT_EQ(0, NavaidCellDraw(&tile, &lc.cell));
  ASSERT_EQ(0, NavaidTileDraw(&tile, &conf));
  const rgb_st &white = conf.palette[48];
  uint32_t want = 0xff000000u | ((uint32_t)lround(white.r * 255) << 16) | ((uint32_t)lround(white.g * 255) << 8) |
                  (uint32_t)lround(white.b * 255);
  EXPECT_EQ(want, PixelNearLight(-50, 0));
  EXPECT_EQ(0u, PixelNearLight(50, 0));
  EXPECT_EQ(0u, PixelNearLight(-80, 0));

  // No sector arcs (display flag 0x40): nothing at 50 pixels.
  cairo_surface_destroy(tile.surface);
  tile.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, tile.width, tile.height);
  conf.display_flags = 0x40;
  ASSERT_EQ(0, NavaidTileDraw(&tile, &conf));
  EXPECT_EQ(0u, PixelNearLight(-50, 0));

  // Static sectors: the arc at the nominal range, clamped to 300 pixels.
  cairo_surface_destroy(tile.surface);
  tile.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, tile.width, tile.height);
  conf.display_flags = 0;
  conf.chart_flags = 0x2000;
  ASSERT_EQ(0, NavaidTileDraw(&tile, &conf));
  EXPECT_EQ(0u, PixelNearLight(-50, 0));
  uint32_t far = PixelNearLight(-300, 0);
  if (far != 0xdeadbeef) {
    EXPECT_EQ(want, far);
  }
  EXPECT_EQ(-1, NavaidTileDraw(nullptr, &conf));
  EXPECT_EQ(-1, NavaidTileDraw(&tile, nullptr));
}

// A view over the harbour cell in a chart database, for activation.
struct ViewRig {
  nvtest::TempDir dir;
  conf_st conf{};
  grid_st grid{};
  cell_mgr_st db{};
  loader_st loader{};
  view_st view{};
  bool db_up = false, loader_up = false, view_up = false;
  bool Setup() {
    if (PaletteInit() != 0) return false;
    DefaultConf(&conf);
    conf.palette = Palettes.palettes[0];
    conf.tile_age = 6;
    conf.tile_data_age = 3;
    conf.lat_limit = 85;
    conf.client_width = 400;
    conf.client_height = 300;
    DefaultGrid(&grid);
    grid.tile_w = grid.tile_h = 128;
    grid.ref_lat = kLightLat;
    S57GridScale(&grid);
    std::string path = dir.file("HARB.000");
    if (RunGen("navaids " + nvtest::ShellQuote(path)) != 0) return false;
    if (CellMgrInit(&db, &conf, &grid) != 0) return false;
    db_up = true;
    CellMgrFreeDb(&db);
    if (CellMgrAddCell(&db, path.c_str(), 0, nullptr, nullptr, nullptr) != 0) return false;
    if (CellMgrRebuildDb(&db) != 0) return false;
    if (LoaderInit(&loader, &db, &grid, &conf) != 0) return false;
    loader_up = true;
    view.width = conf.client_width;
    view.height = conf.client_height;
    view.tile_w = grid.tile_w;
    view.tile_h = grid.tile_h;
    if (S57ViewInit(&view, &loader) != 0) return false;
    view_up = true;
    if (NavaidRegisterOverlay(&view) != 0) return false;
    if (viewCenterLL2(&view, 0, kLightLon, kLightLat, 0, 0) != 0) return false;
    // A forced frame loads the cell.
    return S57ViewDrawD(&view, VIEW_DRAW_FORCE) == 0;
  }
  void PixelOf(double lon, double lat, double *x, double *y) {
    double gx, gy;
    S57GridCoord2Grid(&grid, 0, &gx, &gy, lon, lat);
    *x = gx - view.env.minx;
    *y = view.env.maxy - gy;
  }
  ~ViewRig() {
    if (view_up) S57ViewFree(&view);
    if (loader_up) LoaderFree(&loader);
    if (db_up) CellMgrFree(&db);
    PaletteFree();
  }
};

TEST(NavaidCurrent, ClicksActivateAndReleaseTheSectorLight) {
  auto rig = std::make_unique<ViewRig>();
  ASSERT_TRUE(rig->Setup());
  navaid_current_st *cur = rig->view.navaid;
  ASSERT_NE(nullptr, cur);
  double x, y;
  rig->PixelOf(kLightLon, kLightLat, &x, &y);
  // A click far from any sector light with nothing active: nothing happens.
  EXPECT_EQ(-12, NavaidActivateXY(&rig->view, &rig->db, x - 150, y));
  EXPECT_EQ(0u, cur->flags & 1);
  // Within the tolerance: activated with copies of the record.
  ASSERT_EQ(0, NavaidActivateXY(&rig->view, &rig->db, x + 4, y - 3));
  EXPECT_EQ(1u, cur->flags & 1);
  EXPECT_EQ(1, cur->light_count);
  EXPECT_DOUBLE_EQ(15.0, cur->max_range);
  EXPECT_DOUBLE_EQ(kLightLon, cur->lon);
  EXPECT_EQ(0, cur->stamp);
  EXPECT_EQ(NAVAID_LIGHT_SECTOR, cur->lights[0].flags);
  // Drawing it fills the sector at alpha 0.3 to its range (15 NM: beyond the view), west of it.
  ASSERT_EQ(0, S57ViewDrawD(&rig->view, VIEW_DRAW_FORCE));
  EXPECT_EQ(rig->loader.grid_epoch, cur->stamp);
  // A click elsewhere that finds no sector light leaves it on.
  EXPECT_EQ(-12, NavaidActivateXY(&rig->view, &rig->db, x - 150, y));
  EXPECT_EQ(1u, cur->flags & 1);
  // A second click on it switches it off.
  ASSERT_EQ(0, NavaidActivateXY(&rig->view, &rig->db, x, y));
  EXPECT_EQ(0u, cur->flags & 1);
  // Static sectors: no activation.
  rig->conf.chart_flags |= 0x2000;
  EXPECT_EQ(-12, NavaidActivateXY(&rig->view, &rig->db, x, y));
  rig->conf.chart_flags &= ~0x2000u;
  EXPECT_EQ(-1, NavaidActivateXY(nullptr, &rig->db, x, y));
  EXPECT_EQ(-1, NavaidActivateXY(&rig->view, nullptr, x, y));
  EXPECT_EQ(-1, NavaidDrawCurrent(nullptr));
}

TEST(NavaidCurrent, FilledSectorByPixelProbe) {
  auto rig = std::make_unique<ViewRig>();
  ASSERT_TRUE(rig->Setup());
  double x, y;
  rig->PixelOf(kLightLon, kLightLat, &x, &y);
  auto pixel = [&](int px, int py) {
    cairo_surface_flush(rig->view.surface);
    const unsigned char *d = cairo_image_surface_get_data(rig->view.surface);
    return *(const uint32_t *)(d + py * cairo_image_surface_get_stride(rig->view.surface) + px * 4);
  };
  int px = (int)x - 120, py = (int)y;
  ASSERT_GE(px, 0);
  ASSERT_EQ(0, S57ViewDrawD(&rig->view, VIEW_DRAW_FORCE));
  uint32_t before = pixel(px, py), east = pixel((int)x + 120, py);
  ASSERT_EQ(0, NavaidActivateXY(&rig->view, &rig->db, x, y));
  ASSERT_EQ(0, S57ViewDrawD(&rig->view, VIEW_DRAW_FORCE));
  EXPECT_NE(before, pixel(px, py)) << "inside the sector, 120 pixels west of the light";
  EXPECT_EQ(east, pixel((int)x + 120, py)) << "outside the sector";
  // Static sectors switch the current aid off when drawn.
  rig->conf.chart_flags |= 0x2000;
  ASSERT_EQ(0, NavaidDrawCurrent(&rig->view));
  EXPECT_EQ(0u, rig->view.navaid->flags & 1);
}

}  // namespace
