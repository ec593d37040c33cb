// Benchmarks of the tide drawing: a 7-day graph at 800 x 300 beside the curve alone on the same surface (the floor), and the stations of a dense tile (300 or more) beside drawing the same symbols without the lookup.
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "charts/grid.h"
#include "charts/loader.h"
#include "charts/view.h"
#include "ratio.h"
#include "symbols/atlas.h"
#include "symbols/chartsym.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"
#include "tides/tidedraw.h"
#include "tides/tidemgr.h"

namespace {

const int64_t kJune1 = 1780272000;  // 2026-06-01 00:00 UTC

// Holds all that the four benchmarks share: the tide manager with one active station for the
// graph, and a tile with its grid and view for the stations. Loader and view point at sibling
// members, so a Rig must not be copied or moved.
struct Rig {
  conf_st conf{};
  tide_mgr_st mgr{};
  icon_set_st icons{};
  tide_station_st *st = nullptr;
  grid_st grid{};
  loader_st loader{};
  view_st view{};
  tile_st tile{};
  std::vector<int> on_tile;  // stations drawn on the dense tile
  std::vector<double> px, py;
  // Stays false on every early return of the constructor; main checks it before registering
  // anything.
  bool ok = false;
  Rig() {
    const std::string res = std::string(NV_BINARY_DIR) + "/resources";
    // The order matters: the icon set is built from the first palette, so PaletteInit has to come
    // before it.
    if (PaletteInit() || FontsInit(res.c_str()) || S57IconsInit() || S57IconSetInit(&icons, Palettes.palettes[0])) return;
    conf.palette = Palettes.palettes[0];
    conf.icons = &icons;
    conf.depth_unit = 1, conf.speed_unit = 3, conf.clock_unit = 2, conf.tide_time_zone = 1, conf.lat_limit = 85;
    TDMInit(&mgr, &conf, (res + "/tides/tides.tcd").c_str());
    if (TDMLoad(&mgr)) return;
    // Looks for the exact name and stops once the station is active. If it is missing or cannot be
    // activated, st stays null and ok false.
    for (int i = 0; i < mgr.num_stations && !st; i++)
      if (!strcmp(mgr.stations[i].name, "Portland, Casco Bay, Maine") && TDMActivateId(&mgr, i) == 0) st = TDMGetCurrent(&mgr);
    mgr.graph_width = 800, mgr.graph_height = 300;
    ok = st && DenseTile();
  }
  // A tile over busy waters at 1:390,000 (all stations count), the smallest that holds 300.
  bool DenseTile() {
    // Longitude first, then latitude, as Fill takes them.
    const double places[][2] = {{-76.4, 38.6}, {-122.5, 47.6}, {-74.0, 40.6}};
    size_t best = 0;
    // Sizes form the outer loop, so every place is tried at 256 pixels before any at 512. The
    // inner break leaves only the places, and best then ends the sizes. If no try reaches 300, the
    // last one stands: 1024 pixels at the third place.
    for (int side : {256, 512, 768, 1024}) {
      for (const auto &p : places) {
        if (Fill(p[0], p[1], 390000, side) >= 300) {
          best = on_tile.size();
          break;
        }
      }
      if (best) break;
    }
    loader.grid = &grid, loader.conf = &conf;
    view.loader = &loader, view.conf = &conf;
    // Created after the search, because each call of Fill sets the tile's size anew.
    tile.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, tile.width, tile.height);
    return !on_tile.empty();
  }
  // Lays the tile of side pixels round the place and lists the stations it shows.
  size_t Fill(double lon, double lat, int scale, int side) {
    // Clears what the previous try left in the grid.
    grid = {};
    grid.tile_w = grid.tile_h = side, grid.dpi = 110, grid.ref_lat = lat, grid.scale = scale;
    S57GridScale(&grid);
    double cx, cy;
    S57GridCoord2Grid(&grid, 0, &cx, &cy, lon, lat);
    // Centres the tile on whole grid units: cx = 1000.6 with a side of 256 gives x0 = 872 and x1 =
    // 1128.
    tile.x0 = floor(cx) - side / 2, tile.y0 = floor(cy) - side / 2, tile.x1 = tile.x0 + side, tile.y1 = tile.y0 + side;
    tile.width = tile.height = side;
    on_tile.clear(), px.clear(), py.clear();
    for (int i = 0; i < mgr.num_stations; i++) {
      const tide_station_st &s = mgr.stations[i];
      if (!s.flags) continue;
      double gx, gy;
      S57GridCoord2Grid(&grid, 0, &gx, &gy, s.lon, s.lat);
      // The margin of 50 pixels keeps stations whose point lies outside but whose symbol may reach
      // into the tile. With x0 = 872, a station at 830 stays and one at 820 is skipped.
      if (gx < tile.x0 - 50 || gx > tile.x1 + 50 || gy < tile.y0 - 50 || gy > tile.y1 + 50) continue;
      // The three lists grow together, so one index serves them all. Grid y points up and surface
      // y down, hence the subtraction from y1: 1128 - 1100.4 = 27.6, drawn at 27.
      on_tile.push_back(i), px.push_back(floor(gx - tile.x0)), py.push_back(floor(tile.y1 - gy));
    }
    return on_tile.size();
  }
  ~Rig() {
    if (tile.surface) cairo_surface_destroy(tile.surface);
    TDMFree(&mgr, 1);
  }
};

// Set in main before the benchmarks run, and read by all of them.
Rig *rig;

void BM_Graph7Days(benchmark::State &state) {
  for (auto _ : state)
    if (TDMDraw(&rig->mgr, kJune1, kJune1 + 7 * 86400, 0, TDM_DRAW_NOCURSOR)) state.SkipWithError("draw failed");
}

// The floor: the same surface painted and the curve alone filled and stroked, one level a column.
void BM_Graph7DaysCurveOnly(benchmark::State &state) {
  tide_mgr_st *m = &rig->mgr;
  // One untimed draw, so that the image and the time and level scales read below belong to this
  // same 7-day graph.
  TDMDraw(m, kJune1, kJune1 + 7 * 86400, 0, TDM_DRAW_NOCURSOR);
  for (auto _ : state) {
    cairo_t *cr = cairo_create(m->image);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_move_to(cr, -10, m->zero_y);
    // Starting and ending 10 pixels outside the image keeps the closing sides of the outline out
    // of sight. At a width of 800 that makes 821 levels.
    for (int x = -10; x <= m->graph_width + 10; x++)
      cairo_line_to(cr, x, m->zero_y - TDGetTideLevel(rig->st, m->t_left + (int64_t)(x * m->secs_per_px)) / m->level_per_px);
    // Returns to the zero line, so the closed shape is the area between the curve and that line.
    cairo_line_to(cr, m->graph_width + 10, m->zero_y);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.7, 0.7, 1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_surface_flush(m->image);
  }
}

void BM_StationsTile(benchmark::State &state) {
  for (auto _ : state) TDMDrawStationsTile(&rig->mgr, &rig->tile, &rig->view);
  state.counters["stations"] = (double)rig->on_tile.size();
  state.counters["scale"] = rig->grid.scale;
}

// The same symbols at the same places, positions known beforehand.
void BM_StationsTileSymbolsOnly(benchmark::State &state) {
  for (auto _ : state) {
    cairo_t *cr = cairo_create(rig->tile.surface);
    for (size_t k = 0; k < rig->on_tile.size(); k++) {
      const tide_station_st &s = rig->mgr.stations[rig->on_tile[k]];
      // Arrows go only to current stations, and only up to 1:800,000, which the tile's 1:390,000
      // satisfies. They are drawn first, so symbol 153 lies on top of them.
      if ((s.flags & TD_ST_CURRENT) && rig->grid.scale <= 800000) {
        S57IconDrawRotate(cr, rig->px[k], rig->py[k], &rig->icons, 52, s.ebb_dir * M_PI / 180);
        S57IconDrawRotate(cr, rig->px[k], rig->py[k], &rig->icons, 51, s.flood_dir * M_PI / 180);
      }
      S57IconDraw(cr, rig->px[k], rig->py[k], &rig->icons, 153);
    }
    cairo_destroy(cr);
  }
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  rig = new Rig;
  if (!rig->ok) {
    fprintf(stderr, "bench_tidedraw: the tide database, fonts or symbols cannot be set up\n");
    return 1;
  }
  // The five repetitions produce the median that the reports ask for by name, as in
  // "repeats:5_median". Changing the count here means changing those names too.
  benchmark::RegisterBenchmark("TideDraw/Graph7Days", BM_Graph7Days)->Unit(benchmark::kMillisecond)->Repetitions(5);
  benchmark::RegisterBenchmark("TideDraw/Graph7DaysCurveOnly", BM_Graph7DaysCurveOnly)->Unit(benchmark::kMillisecond)->Repetitions(5);
  benchmark::RegisterBenchmark("TideDraw/StationsTile", BM_StationsTile)->Unit(benchmark::kMicrosecond)->Repetitions(5);
  benchmark::RegisterBenchmark("TideDraw/StationsTileSymbolsOnly", BM_StationsTileSymbolsOnly)->Unit(benchmark::kMicrosecond)->Repetitions(5);
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  printf("\n");
  rep.Report("TDMDraw, 7 days at 800 x 300", "TideDraw/Graph7Days/repeats:5_median",
             "TideDraw/Graph7DaysCurveOnly/repeats:5_median", "the curve alone", "<= 3");
  char what[96];
  // Built at run time because the tile's size and station count depend on which try DenseTile
  // settled for.
  snprintf(what, sizeof what, "TDMDrawStationsTile, %zu stations on %d x %d at 1:%d", rig->on_tile.size(), rig->tile.width,
           rig->tile.height, rig->grid.scale);
  rep.Report(what, "TideDraw/StationsTile/repeats:5_median", "TideDraw/StationsTileSymbolsOnly/repeats:5_median",
             "symbols without the lookup", nullptr);
  delete rig;
  return 0;
}
