// Benchmarks of the chart view: a 1920 x 1080 frame of 20 overlapping raster charts composed from their cached tiles (north up and rotated) against a bare cairo blit of one surface of that size, and the cold render of that screen as tiles and as one direct drawing; prints the ratios.
#include <benchmark/benchmark.h>

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "charts/cellmgr.h"
#include "charts/cellscan.h"
#include "charts/grid.h"
#include "charts/loader.h"
#include "charts/view.h"
#include "base/conf.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"
#include "ratio.h"
#include "benchcharts.h"
#include "viewconf.h"

namespace {

const int W = 1920, H = 1080;
const int kCharts = 20;
std::string g_charts;  // folder of the generated charts



// Settings, grid, database, loader and a full-HD view, wired as the main window wires them.
struct Rig {
  conf_st conf{};
  grid_st grid{};
  cell_mgr_st *db = (cell_mgr_st *)calloc(1, sizeof(cell_mgr_st));
  loader_st *loader = (loader_st *)calloc(1, sizeof(loader_st));
  view_st *view = (view_st *)calloc(1, sizeof(view_st));
  bool ok = false;

  explicit Rig(int nchart, int rotation = 0) {
    PaletteInit();
    FontsInit(nvbench::ResourceDir().c_str());
    nvbench::ViewSettings(&conf, &grid, W, H);
    grid.scale = 20000;
    grid.rotation = rotation;
    S57GridScale(&grid);
    CellMgrInit(db, &conf, &grid);
    if (nchart > 0 && (g_charts.empty() || CellMgrAddDirectory(db, g_charts.c_str(), 0, nullptr, nullptr) != 0)) return;
    if (LoaderInit(loader, db, &grid, &conf) != 0) return;
    view->width = W;
    view->height = H;
    if (S57ViewInit(view, loader) != 0) return;
    viewCenterLL2(view, 0, -70.45, 41.5, 0, 0);
    ok = true;
  }

  ~Rig() {
    S57ViewFree(view);
    LoaderFree(loader);
    CellMgrFree(db);
    free(view);
    free(loader);
    free(db);
  }

  int QueueLength() {
    pthread_mutex_lock(&loader->list_lock);
    int n = loader->queue_len;
    pthread_mutex_unlock(&loader->list_lock);
    return n;
  }

  // Lays out and waits until every visible tile is cached.
  bool WaitComplete(int force) {
    S57ViewCheckAndMove(view, force, nullptr);
    for (int k = 0; k < 60000; k++) {
      if (S57ViewCheckComplete(view) == 1) return true;
      thr_event_timedwait_ms(&loader->tile_ready_event, 5);
    }
    return false;
  }
};

// A frame from the cached tiles of 20 charts, at the rotation given in degrees; composed: every
// frame composed anew from the tiles (the view's frame cache off), else as the window draws them.
void FrameFromTiles(benchmark::State &state, bool composed) {
  Rig rig(kCharts, (int)state.range(0));
  rig.view->cache_off = composed ? 1 : 0;
  if (!rig.ok || !rig.WaitComplete(1)) {
    state.SkipWithError("view not set up");
    return;
  }
  // The loader also fills the tiles around the view; the frames are timed once it is idle (or after 5 s).
  for (int k = 0; k < 100 && rig.QueueLength() > 0; k++) thr_event_timedwait_ms(&rig.loader->tile_ready_event, 50);
  int tiles = 0;
  for (int i = 0; i < rig.view->cols * rig.view->rows; i++) tiles += rig.view->slots[i].tile != nullptr;
  for (auto _ : state) {
    int rc = S57ViewDrawD(rig.view, 0);
    benchmark::DoNotOptimize(rc);
  }
  if (tiles != rig.view->cols * rig.view->rows || !(rig.view->flags & VIEW_READY)) state.SkipWithError("a tile was not cached");
  state.counters["tiles"] = tiles;
}

void BM_FrameFromCachedTiles(benchmark::State &state) { FrameFromTiles(state, false); }
void BM_FrameComposed(benchmark::State &state) { FrameFromTiles(state, true); }

void BM_CairoBlitFullHD(benchmark::State &state) {
  cairo_surface_t *src = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
  cairo_surface_t *dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
  cairo_t *cr = cairo_create(src);
  cairo_set_source_rgb(cr, 0.2, 0.5, 0.8);
  cairo_paint(cr);
  cairo_destroy(cr);
  for (auto _ : state) {
    cairo_t *c = cairo_create(dst);
    cairo_set_source_surface(c, src, 0, 0);
    cairo_paint(c);
    cairo_destroy(c);
    cairo_surface_flush(dst);
  }
  cairo_surface_destroy(src);
  cairo_surface_destroy(dst);
}

// A screen of tiles from a cold cache with the chart data released: every chart is read again.
void BM_ColdScreen20Charts(benchmark::State &state) {
  Rig rig(kCharts);
  if (!rig.ok) {
    state.SkipWithError("charts not set up (kapgen)");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    LoaderCacheClear2(rig.loader, 1);
    state.ResumeTiming();
    if (!rig.WaitComplete(1)) {
      state.SkipWithError("tiles never completed");
      break;
    }
  }
  state.counters["tiles"] = rig.view->cols * rig.view->rows;
}

// The same screen drawn directly as one whole-view tile by the view thread.
void BM_ColdScreen20ChartsDirect(benchmark::State &state) {
  Rig rig(kCharts);
  if (!rig.ok) {
    state.SkipWithError("charts not set up (kapgen)");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    LoaderCacheClear2(rig.loader, 1);
    S57ViewCheckAndMove(rig.view, 1, nullptr);
    state.ResumeTiming();
    S57ViewDrawDirect(rig.view);
  }
}

BENCHMARK(BM_FrameFromCachedTiles)->Arg(0)->Arg(30)->Arg(275)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameComposed)->Arg(0)->Arg(30)->Arg(275)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CairoBlitFullHD)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColdScreen20Charts)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ColdScreen20ChartsDirect)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  g_charts = nvbench::MakeViewCharts("view");
  if (g_charts.empty()) fprintf(stderr, "charts not generated (kapgen)\n");
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  printf("\n20 raster charts, 1920 x 1080 view; peer: one cairo paint of a 1920 x 1080 surface onto another\n");
  rep.Report("frame from cached tiles, north up", "BM_FrameFromCachedTiles/0", "BM_CairoBlitFullHD", "blit", "at most 2");
  rep.Report("frame from cached tiles, rotated 30 degrees", "BM_FrameFromCachedTiles/30", "BM_CairoBlitFullHD", "blit",
             nullptr);
  rep.Report("frame from cached tiles, rotated 275 degrees", "BM_FrameFromCachedTiles/275", "BM_CairoBlitFullHD",
             "blit", nullptr);
  for (const char *rot : {"0", "30", "275"}) {
    std::string what = std::string("frame composed anew from the tiles, rotated ") + rot + " degrees";
    rep.Report(what.c_str(), std::string("BM_FrameComposed/") + rot, "BM_CairoBlitFullHD", "blit", nullptr);
    what = std::string("composed frame beside the cached one, rotated ") + rot + " degrees";
    rep.Report(what.c_str(), std::string("BM_FrameComposed/") + rot, std::string("BM_FrameFromCachedTiles/") + rot,
               "cached", nullptr);
  }
  rep.Report("cold screen, tiles against one direct drawing", "BM_ColdScreen20Charts", "BM_ColdScreen20ChartsDirect",
             "direct", nullptr);
  if (!g_charts.empty()) misc_rmdir(g_charts.c_str());
  benchmark::Shutdown();
  return 0;
}
