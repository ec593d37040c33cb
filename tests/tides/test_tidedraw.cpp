// Tests of the tide stations on the chart: symbols on tiles at three scales against a brute-force drawing, seams between tiles and across the date line, the current station's marker and box in a composed frame, and tile drawing on several threads while the database is reloaded.
#include <gtest/gtest.h>

#include <math.h>

#include <atomic>
#include <thread>
#include <functional>
#include <vector>

#include "charts/view_rig.h"
#include "symbols/atlas.h"
#include "symbols/chartsym.h"
#include "tides/tidedraw.h"
#include "tides/tidefixture.h"

namespace {

icon_set_st *Icons() {
  static icon_set_st *set = [] {
    PaletteInit();
    S57IconsInit();
    icon_set_st *s = (icon_set_st *)calloc(1, sizeof(icon_set_st));
    return S57IconSetInit(s, Palettes.palettes[0]) == 0 ? s : (icon_set_st *)nullptr;
  }();
  return set;
}

// The built-in database with the day palette and symbols.
struct Stations : tidefix::Manager {
  Stations() : tidefix::Manager(tidefix::BuiltinDb()) {
    conf.palette = Palettes.palettes[0];
    conf.icons = Icons();
  }
};

// A grid at one scale and rotation with a loader and view around it, no threads.
struct Scene {
  grid_st grid{};
  loader_st loader{};
  view_st view{};
  Scene(conf_st *conf, int scale, double lat, double rotation = 0) {
    grid.tile_w = grid.tile_h = 256;
    grid.dpi = 110;
    grid.ref_lat = lat;
    grid.scale = scale;
    grid.rotation = rotation;
    S57GridScale(&grid);
    loader.grid = &grid;
    loader.conf = conf;
    view.loader = &loader;
    view.conf = conf;
  }
  void Pos(double lon, double lat, double *gx, double *gy) { S57GridCoord2Grid(&grid, 0, gx, gy, lon, lat); }
};

// A pixel visibly off white (faint anti-aliased edges of turned symbols may differ with the
// surface they are drawn on).
bool Ink(uint32_t p) { return !viewrig::Near(p, 0xffffffffu, 24); }

// A white tile over the grid box [x0, x0 + w) x [y0, y0 + h).
struct Tile {
  tile_st t{};
  Tile(double x0, double y0, int w, int h) {
    t.width = w, t.height = h;
    t.x0 = x0, t.y0 = y0, t.x1 = x0 + w, t.y1 = y0 + h;
    t.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t *cr = cairo_create(t.surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  ~Tile() { cairo_surface_destroy(t.surface); }
  uint32_t At(int x, int y) { return viewrig::Pixel(t.surface, x, y); }
  // Pixels that are no longer white, row by row.
  std::vector<bool> Mask() {
    std::vector<bool> m((size_t)t.width * t.height);
    for (int y = 0; y < t.height; y++)
      for (int x = 0; x < t.width; x++) m[(size_t)y * t.width + x] = Ink(At(x, y));
    return m;
  }
  int Inked(int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(t.height, y1); y++)
      for (int x = std::max(0, x0); x < std::min(t.width, x1); x++) n += Ink(At(x, y));
    return n;
  }
};

// Every station of the table tried at every turn round the world, without the spatial index.
void BruteForce(tide_mgr_st *mgr, Scene &s, Tile &tile) {
  tide_table_st *table = TDMTableRef(mgr);
  ASSERT_NE(nullptr, table);
  double tx, ty;
  S57GridTurn(&s.grid, &tx, &ty);
  cairo_t *cr = cairo_create(tile.t.surface);
  for (int i = 0; i < table->num_stations; i++) {
    const tide_mark_st &m = table->marks[i];
    if (!m.flags || (m.lon == 0 && m.lat == 0) || fabs(m.lat) > 85) continue;
    if (s.grid.scale >= 400000 && !(m.flags & TD_ST_REFERENCE)) continue;
    double gx, gy;
    s.Pos(m.lon, m.lat, &gx, &gy);
    for (int k = -1; k <= 1; k++) {
      const double x = gx + k * tx, y = gy + k * ty;
      if (x < tile.t.x0 - 50 || x > tile.t.x1 + 50 || y < tile.t.y0 - 50 || y > tile.t.y1 + 50) continue;
      const double px = floor(x - tile.t.x0), py = floor(tile.t.y1 - y);
      if (s.grid.scale <= 800000) {
        if (m.flags & TD_ST_CURRENT) {
          S57IconDrawRotate(cr, px, py, Icons(), 52, m.ebb_dir * M_PI / 180 - s.grid.rotation_rad);
          S57IconDrawRotate(cr, px, py, Icons(), 51, m.flood_dir * M_PI / 180 - s.grid.rotation_rad);
        }
        S57IconDraw(cr, px, py, Icons(), 153);
      } else {
        S57IconDraw(cr, px, py, Icons(), 154);
      }
    }
  }
  cairo_destroy(cr);
  TDMTableUnref(mgr, table);
}

// The station whose nearest neighbour lies farthest, among those that pass want.
template <class F>
int Lonely(tide_mgr_st *mgr, F want) {
  int best = -1;
  double far = -1;
  for (int i = 0; i < mgr->num_stations; i++) {
    const tide_station_st &a = mgr->stations[i];
    if (!a.flags || !want(a)) continue;
    double near = 1e9;
    for (int j = 0; j < mgr->num_stations; j++) {
      const tide_station_st &b = mgr->stations[j];
      if (j == i || !b.flags) continue;
      near = std::min(near, hypot(a.lon_rad - b.lon_rad, a.merc_y - b.merc_y));
    }
    if (near > far) far = near, best = i;
  }
  return best;
}

const tide_station_st *Station(Stations &s, int i) { return i >= 0 ? &s.mgr.stations[i] : nullptr; }

TEST(TideStationsTile, ScalesDrawTheSymbolsOfTheScaleAndOnlyReferenceStationsWhenSmall) {
  Stations s;
  ASSERT_EQ(0, s.rc);
  ASSERT_NE(nullptr, Icons());
  const int ref = Lonely(&s.mgr, [](const tide_station_st &a) { return (a.flags & TD_ST_REFERENCE) && (a.flags & TD_ST_TIDE); });
  const int sub = Lonely(&s.mgr, [](const tide_station_st &a) { return (a.flags & TD_ST_SUBORDINATE) != 0; });
  const int cur = Lonely(&s.mgr, [](const tide_station_st &a) { return (a.flags & TD_ST_CURRENT) && (a.flags & TD_ST_REFERENCE); });
  ASSERT_TRUE(ref >= 0 && sub >= 0 && cur >= 0);
  struct Case {
    int scale;
    int symbol;      // of a reference tide station
    bool sub_drawn;  // subordinate stations count
  } cases[] = {{100000, 153, true}, {500000, 153, false}, {1000000, 154, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.scale);
    for (int i : {ref, sub, cur}) {
      const tide_station_st *st = Station(s, i);
      Scene sc(&s.conf, c.scale, st->lat);
      double gx, gy;
      sc.Pos(st->lon, st->lat, &gx, &gy);
      Tile t(floor(gx) - 100, floor(gy) - 120, 256, 256), oracle(floor(gx) - 100, floor(gy) - 120, 256, 256);
      ASSERT_EQ(0, TDMDrawStationsTile(&s.mgr, &t.t, &sc.view));
      BruteForce(&s.mgr, sc, oracle);
      EXPECT_EQ(oracle.Mask(), t.Mask()) << st->name;
      const int px = (int)floor(gx - t.t.x0), py = (int)floor(t.t.y1 - gy);
      const int inked = t.Inked(px - 3, py - 3, px + 4, py + 4);
      if (i == sub) {
        EXPECT_EQ(c.sub_drawn, inked > 0) << st->name;
      }
      if (i == ref) {
        // The symbol alone at the same place: the pixels round the station are the same.
        Tile alone(t.t.x0, t.t.y0, 256, 256);
        cairo_t *cr = cairo_create(alone.t.surface);
        S57IconDraw(cr, px, py, Icons(), c.symbol);
        cairo_destroy(cr);
        for (int y = py - 12; y <= py + 12; y++)
          for (int x = px - 12; x <= px + 12; x++) ASSERT_EQ(alone.At(x, y), t.At(x, y)) << x << "," << y;
      }
      if (i == cur) {
        // The arrows reach beyond the station symbol only at the large scale.
        const int ring = t.Inked(px - 30, py - 30, px + 31, py + 31) - t.Inked(px - 11, py - 11, px + 12, py + 12);
        EXPECT_EQ(c.scale <= 800000, ring > 0) << st->name;
      }
    }
  }
}

TEST(TideStationsTile, StationNearASeamIsDrawnWholeAcrossBothTiles) {
  Stations s;
  ASSERT_EQ(0, s.rc);
  const tide_station_st *st = Station(s, Lonely(&s.mgr, [](const tide_station_st &a) { return (a.flags & TD_ST_CURRENT) != 0; }));
  ASSERT_NE(nullptr, st);
  for (double rot : {0.0, 30.0}) {
    SCOPED_TRACE(rot);
    Scene sc(&s.conf, 50000, st->lat, rot);
    double gx, gy;
    sc.Pos(st->lon, st->lat, &gx, &gy);
    // The station 4 pixels left of a vertical seam and 6 below a horizontal one.
    const double sx = floor(gx) + 4, sy = floor(gy) + 6;
    Tile a(sx - 256, sy - 256, 256, 256), b(sx, sy - 256, 256, 256), c(sx - 256, sy, 256, 256), d(sx, sy, 256, 256);
    Tile whole(sx - 256, sy - 256, 512, 512);
    for (Tile *t : {&a, &b, &c, &d, &whole}) ASSERT_EQ(0, TDMDrawStationsTile(&s.mgr, &t->t, &sc.view));
    EXPECT_GT(b.Inked(0, 0, 20, 256), 0);  // the part beyond the seam is on the next tile
    EXPECT_GT(c.Inked(0, 236, 256, 256), 0);
    int diff = 0;
    for (int y = 0; y < 512; y++)
      for (int x = 0; x < 512; x++) {
        Tile &q = y < 256 ? (x < 256 ? c : d) : (x < 256 ? a : b);  // rows count down from the top
        diff += Ink(q.At(x % 256, y % 256)) != Ink(whole.At(x, y));
      }
    EXPECT_EQ(0, diff);
  }
}

TEST(TideStationsTile, TilesAcrossTheDateLineShowTheStationsOfBothSides) {
  Stations s;
  ASSERT_EQ(0, s.rc);
  // The station nearest the date line on either side.
  int east = -1, west = -1;
  for (int i = 0; i < s.mgr.num_stations; i++) {
    const tide_station_st &a = s.mgr.stations[i];
    if (!a.flags || !(a.flags & TD_ST_REFERENCE) || fabs(a.lat) > 80) continue;
    if (a.lon > 0 && (east < 0 || a.lon > s.mgr.stations[east].lon)) east = i;
    if (a.lon < 0 && (west < 0 || a.lon < s.mgr.stations[west].lon)) west = i;
  }
  ASSERT_TRUE(east >= 0 && west >= 0);
  for (int i : {east, west})
    for (double rot : {0.0, 20.0}) {
      const tide_station_st *st = Station(s, i);
      SCOPED_TRACE(std::string(st->name) + (rot ? " rotated" : ""));
      // A scale at which the station lies about 60 pixels from the date line.
      double gx, gy, ex, ey, tx, ty;
      Scene probe(&s.conf, 100000, st->lat);
      probe.Pos(st->lon, st->lat, &gx, &gy);
      probe.Pos(st->lon > 0 ? 180 : -180, st->lat, &ex, &ey);
      const double scale = std::min(5e7, std::max(20000.0, 100000 * fabs(ex - gx) / 60));
      Scene sc(&s.conf, (int)scale, st->lat, rot);
      sc.Pos(st->lon, st->lat, &gx, &gy);
      S57GridTurn(&sc.grid, &tx, &ty);
      // The tile round the date line on the other side from the station: it shows the station one
      // turn round.
      const int k = st->lon > 0 ? -1 : 1;
      const double ox = gx + k * tx, oy = gy + k * ty;
      Tile t(floor(ox) - 128, floor(oy) - 128, 256, 256), oracle(floor(ox) - 128, floor(oy) - 128, 256, 256);
      ASSERT_EQ(0, TDMDrawStationsTile(&s.mgr, &t.t, &sc.view));
      BruteForce(&s.mgr, sc, oracle);
      EXPECT_EQ(oracle.Mask(), t.Mask());
      EXPECT_GT(t.Inked(124, 124, 133, 133), 0);
    }
}

TEST(TideStationsTile, HiddenStationsAndMissingArgumentsDrawNothing) {
  Stations s;
  ASSERT_EQ(0, s.rc);
  const tide_station_st *st = Station(s, Lonely(&s.mgr, [](const tide_station_st &a) { return (a.flags & TD_ST_REFERENCE) != 0; }));
  Scene sc(&s.conf, 100000, st->lat);
  double gx, gy;
  sc.Pos(st->lon, st->lat, &gx, &gy);
  Tile t(floor(gx) - 128, floor(gy) - 128, 256, 256);
  s.conf.chart_flags |= CONF_CF_HIDE_TIDES;
  EXPECT_EQ(0, TDMDrawStationsTile(&s.mgr, &t.t, &sc.view));
  EXPECT_EQ(0, t.Inked(0, 0, 256, 256));
  s.conf.chart_flags &= ~CONF_CF_HIDE_TIDES;
  EXPECT_EQ(-1, TDMDrawStationsTile(nullptr, &t.t, &sc.view));
  EXPECT_EQ(-1, TDMDrawStationsTile(&s.mgr, nullptr, &sc.view));
  EXPECT_EQ(-1, TDMDrawStationsTile(&s.mgr, &t.t, nullptr));
  // A station at latitude 86 lies beyond the default limit of 85 and is not drawn.
  tide_table_st *table = TDMTableRef(&s.mgr);
  const int idx = st->index;
  tide_mark_st keep = table->marks[idx];
  table->marks[idx].lat = 86;
  EXPECT_EQ(0, TDMDrawStationsTile(&s.mgr, &t.t, &sc.view));
  EXPECT_EQ(0, t.Inked(120, 120, 137, 137));
  table->marks[idx] = keep;
  TDMTableUnref(&s.mgr, table);
}

// ---- The composed frame ----

struct FrameScene {
  viewrig::Rig rig{480, 360, 256, 256, 100000};
  tide_mgr_st mgr{};
  bool ok = false;
  FrameScene() {
    if (!rig.ok || !Icons()) return;
    rig.conf->icons = Icons();
    rig.conf->depth_unit = 1;
    rig.conf->speed_unit = 3;
    rig.conf->clock_unit = 2;
    rig.conf->tide_time_zone = 1;
    TDMInit(&mgr, rig.conf, tidefix::BuiltinDb().c_str());
    ok = TDMLoad(&mgr) == 0;
  }
  ~FrameScene() {
    ViewOverlayUnregister(rig.view, TDM_OVERLAY);
    LoaderOverlayUnregister(rig.loader, TDM_OVERLAY);
    TDMFree(&mgr, 1);
  }
  // A frame with every tile composed anew.
  std::vector<uint32_t> Frame() {
    LoaderCacheClear2(rig.loader, 0);
    EXPECT_TRUE(rig.WaitComplete());
    EXPECT_EQ(0, S57ViewDrawD(rig.view, 0));
    return viewrig::Pixels(rig.view);
  }
};

int Differ(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, int w, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) n += a[(size_t)y * w + x] != b[(size_t)y * w + x];
  return n;
}

TEST(TideStationsFrame, StationsOnTilesAndTheCurrentStationsMarkerAndBox) {
  FrameScene f;
  ASSERT_TRUE(f.ok);
  const int i = tidefix::FindStation(&f.mgr, "Portland, Casco Bay, Maine");
  ASSERT_GE(i, 0);
  const tide_station_st *st = &f.mgr.stations[i];
  ASSERT_EQ(0, f.rig.Centre(st->lon, st->lat));
  const std::vector<uint32_t> bare = f.Frame();
  ASSERT_EQ(0, TDMRegisterOverlay(&f.mgr, f.rig.view, f.rig.loader));
  const std::vector<uint32_t> stations = f.Frame();
  const int w = 480, cx = 240, cy = 180;
  EXPECT_GT(Differ(bare, stations, w, cx - 8, cy - 8, cx + 9, cy + 9), 0);  // the station's symbol
  ASSERT_EQ(0, TDMActivateId(&f.mgr, i));
  ASSERT_EQ(3, f.mgr.num_lines);
  const std::vector<uint32_t> current = f.Frame();
  EXPECT_GT(Differ(stations, current, w, cx - 12, cy - 12, cx + 13, cy + 13), 0);  // the marker
  EXPECT_GT(Differ(stations, current, w, cx + 20, cy - 60, cx + 200, cy - 15), 100);  // the label box
  // The pointer query finds it at its place.
  EXPECT_EQ(i, TDMStationFindXY(f.rig.view, &f.mgr, cx, cy));
  // At 1:900,000 only the small marker, no label box.
  f.rig.grid->scale = 900000;
  S57GridScale(f.rig.grid);
  ASSERT_EQ(0, f.rig.Centre(st->lon, st->lat));
  const std::vector<uint32_t> small = f.Frame();
  TDMClearCurrent(&f.mgr);
  const std::vector<uint32_t> small_none = f.Frame();
  EXPECT_GT(Differ(small_none, small, w, cx - 12, cy - 12, cx + 13, cy + 13), 0);
  EXPECT_EQ(0, Differ(small_none, small, w, cx + 20, cy - 60, cx + 200, cy - 15));
}

// An unchanged frame with the current station's box is a copy of the kept one; after each change
// of what the box shows, the frame is what a frame composed anew shows.
TEST(TideStationsFrame, UnchangedFramesAreCopiesAndEveryChangeShows) {
  FrameScene f;
  ASSERT_TRUE(f.ok);
  const int i = tidefix::FindStation(&f.mgr, "Portland, Casco Bay, Maine");
  ASSERT_GE(i, 0);
  const tide_station_st *st = &f.mgr.stations[i];
  ASSERT_EQ(0, f.rig.Centre(st->lon, st->lat));
  ASSERT_EQ(0, TDMRegisterOverlay(&f.mgr, f.rig.view, f.rig.loader));
  f.mgr.now_override = 1780311600;  // an hour after low water: the level rises a tenth in half an hour
  ASSERT_EQ(0, TDMActivateId(&f.mgr, i));
  f.Frame();
  int blocks = -1;
  viewrig::Composed(f.rig.view, true);
  const std::vector<uint32_t> shown = viewrig::Composed(f.rig.view, true, &blocks);
  EXPECT_EQ(0, blocks) << "an unchanged frame is a copy";
  const int w = 480;
  // Each change against the frame before it: the new frame equals one composed anew and differs
  // from the old one in the box.
  const struct {
    const char *what;
    std::function<void()> change;
  } changes[] = {
      {"the label lines half an hour on",
       [&] {
         f.mgr.now_override += 1800;
         auxTDMSetTxLines(&f.mgr);
       }},
      {"tides hidden", [&] { f.rig.conf->chart_flags |= CONF_CF_HIDE_TIDES; }},
      {"tides shown", [&] { f.rig.conf->chart_flags &= ~CONF_CF_HIDE_TIDES; }},
      {"no current station", [&] { TDMClearCurrent(&f.mgr); }},
      {"the station again", [&] { TDMActivateId(&f.mgr, i); }},
  };
  std::vector<uint32_t> before = shown;
  for (const auto &c : changes) {
    // A frame composed anew is not kept: frames until the view has settled on a kept frame, the
    // change, frames until it has settled again, then one composed anew.
    std::vector<uint32_t> cached;
    for (int k = 0; k < 4; k++) cached = viewrig::Composed(f.rig.view, true, &blocks);
    c.change();
    for (int k = 0; k < 4; k++) cached = viewrig::Composed(f.rig.view, true, &blocks);
    EXPECT_EQ(0, blocks) << c.what;
    const std::vector<uint32_t> anew = viewrig::Composed(f.rig.view, false);
    EXPECT_EQ(0, Differ(cached, anew, w, 0, 0, w, 360)) << c.what;
    EXPECT_GT(Differ(before, cached, w, 0, 0, w, 360), 0) << c.what;
    before = cached;
  }
}

// ---- Threads ----

TEST(TideDrawThreads, TilesDrawWhileTheDatabaseIsReloadedAndStationsActivated) {
  Stations s;
  ASSERT_EQ(0, s.rc);
  ASSERT_NE(nullptr, Icons());
  const int portland = tidefix::FindStation(&s.mgr, "Portland, Casco Bay, Maine");
  ASSERT_GE(portland, 0);
  const double lon = s.mgr.stations[portland].lon, lat = s.mgr.stations[portland].lat;
  std::atomic<int> running{4};
  std::vector<std::thread> drawers;
  for (int k = 0; k < 4; k++)
    drawers.emplace_back([&, k] {
      Scene sc(&s.conf, k % 2 ? 100000 : 1000000, lat);
      double gx, gy;
      sc.Pos(lon, lat, &gx, &gy);
      for (int n = 0; n < 60; n++) {
        Tile t(floor(gx) - 128 + 64 * (n % 4), floor(gy) - 128, 256, 256);
        EXPECT_EQ(0, TDMDrawStationsTile(&s.mgr, &t.t, &sc.view));
      }
      running--;
    });
  // The GUI thread's side: activations and reloads until every drawer is done, at least twice.
  // The database probe forks beside the running drawers: a child that inherits a lock held at the
  // fork is forked again, so every load succeeds.
  int reloads = 0;
  while (running > 0 || reloads < 2) {
    TDMActivateId(&s.mgr, portland);
    TDMClearCurrent(&s.mgr);
    EXPECT_EQ(0, TDMLoad(&s.mgr));
    reloads++;
  }
  for (auto &t : drawers) t.join();
  EXPECT_EQ(0, TDMLoad(&s.mgr));
  EXPECT_GT(TDMGetNumStations(&s.mgr), 0);
}

}  // namespace
