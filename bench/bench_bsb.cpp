// Benchmark: BSB/KAP reader against GDAL on a generated 10,000 x 8,000 depth-7 chart in /dev/shm: full decode,
// and 256-pixel tiles at shrink factors 1, 2, 4 and 8.
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/navmath.h"
#include "charts/bsb.h"
#include "charts/grid.h"
#include "base/conf.h"
#include "ratio.h"

namespace {

std::string g_chart;  // the generated chart
std::string g_out;    // decode output of either side
char g_db_stand_in;

std::string ShmPath(const char *name) { return "/dev/shm/nautiva-bench-" + std::to_string(getpid()) + "-" + name; }

struct Chart {
  conf_st conf;
  area_info_st cell;
  Chart() {
    memset(&conf, 0, sizeof conf);
    memset(&cell, 0, sizeof cell);
    cell.conf = &conf;
    cell.db = reinterpret_cast<cell_mgr_st *>(&g_db_stand_in);
    strcpy(cell.name, "BIGKAP");
  }
  ~Chart() { Drop(); }
  void Drop() {
    if (cell.bsb) {
      BSBFree(cell.bsb);
      free(cell.bsb);
      cell.bsb = nullptr;
    }
    free(cell.path);
    cell.path = nullptr;
    free(cell.title);
    cell.title = nullptr;
    free(cell.envs);
    cell.envs = nullptr;
    GTPolygonFree(&cell.cover);
  }
};

Chart *g_loaded;  // loaded once for the tile benchmarks

// The chart loaded as for display, then every pixel expanded and written out as one byte per
// pixel (as nv-kapdump does), as the peer's decode writes its raster.
void BM_FullDecode_Nautiva(benchmark::State &state) {
  for (auto _ : state) {
    Chart k;
    if (BSBCellLoad2(g_chart.c_str(), &k.cell, BSB_LOAD_SHOW, nullptr, nullptr) != 0) {
      state.SkipWithError("load failed");
      break;
    }
    const bsb_chart_st *c = k.cell.bsb;
    std::vector<uint8_t> row((size_t)c->width);
    FILE *f = fopen(g_out.c_str(), "wb");
    bool ok = f != nullptr;
    for (int y = 0; ok && y < c->height; y++) {
      BSBFetchRowIDX(y, 0, c->width - 1, row.data(), c);
      ok = fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    if (f) ok = fclose(f) == 0 && ok;
    if (!ok) state.SkipWithError("write failed");
  }
}

void BM_FullDecode_Gdal(benchmark::State &state) {
  std::string cmd = "gdal_translate -q -of ENVI '" + g_chart + "' '" + g_out + "'";
  for (auto _ : state)
    if (system(cmd.c_str()) != 0) state.SkipWithError("gdal_translate failed");
}

// Chart pixel centres of the tiles, spread over the chart.
std::vector<std::pair<int, int>> TileCentres(int shrink) {
  std::vector<std::pair<int, int>> out;
  int half = 128 * shrink;
  for (int j = 0; j < 4; j++)
    for (int i = 0; i < 4; i++) out.push_back({half + i * (10000 - 2 * half) / 3, half + j * (8000 - 2 * half) / 3});
  return out;
}

void BM_Tile_Nautiva(benchmark::State &state) {
  const int shrink = (int)state.range(0);
  bsb_chart_st *c = g_loaded->cell.bsb;
  grid_st grid;
  memset(&grid, 0, sizeof grid);
  grid.tile_w = grid.tile_h = 256;
  grid.dpi = 110;
  grid.ref_lat = 41.5;
  double chart_px_per_rad = hypot(c->merc2pix[0].a, c->merc2pix[0].b);
  grid.scale = (int)lround(shrink * 110 * 72913.3857524 * 60 * NAV_RAD2DEG * lat2Scale(41.5) / chart_px_per_rad);
  S57GridScale(&grid);
  g_loaded->cell.grid = &grid;
  BSBGridTransform(c, &grid, &g_loaded->conf);
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 256, 256);
  std::vector<std::pair<int, int>> centres = TileCentres(shrink);
  size_t n = 0;
  for (auto _ : state) {
    auto [cx, cy] = centres[n++ % centres.size()];
    gt_xy_st m = {(double)cx, (double)cy};
    TransApplyPoint(&c->pix2merc[0], &m);
    double gx, gy;
    S57GridCoord2Grid(&grid, 1, &gx, &gy, m.x, m.y);
    tile_st tile;
    memset(&tile, 0, sizeof tile);
    tile.surface = surface;
    tile.width = tile.height = 256;
    tile.x0 = gx - 128;
    tile.y0 = gy - 128;
    tile.x1 = gx + 128;
    tile.y1 = gy + 128;
    S57GridBackTileEnv(&grid, &tile);
    if (BSBTileDraw(&tile, &g_loaded->cell, nullptr) != 0) state.SkipWithError("draw failed");
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  cairo_surface_destroy(surface);
  g_loaded->cell.grid = nullptr;
}

void BM_Tile_Gdal(benchmark::State &state) {
  const int shrink = (int)state.range(0);
  std::vector<std::pair<int, int>> centres = TileCentres(shrink);
  size_t n = 0;
  for (auto _ : state) {
    auto [cx, cy] = centres[n++ % centres.size()];
    char cmd[1024];
    snprintf(cmd, sizeof cmd, "gdal_translate -q -of ENVI -srcwin %d %d %d %d -outsize 256 256 '%s' '%s'",
             cx - 128 * shrink, cy - 128 * shrink, 256 * shrink, 256 * shrink, g_chart.c_str(), g_out.c_str());
    if (system(cmd) != 0) state.SkipWithError("gdal_translate failed");
  }
}

BENCHMARK(BM_FullDecode_Nautiva)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_FullDecode_Gdal)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Tile_Nautiva)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_Tile_Gdal)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  g_chart = ShmPath("big.kap");
  g_out = ShmPath("out.raw");
  std::string gen = std::string("/usr/bin/python3 '") + NV_SOURCE_DIR + "/tests/tools/kapgen.py' make big '" + g_chart + "'";
  if (system(gen.c_str()) != 0) {
    fprintf(stderr, "could not generate the chart\n");
    return 1;
  }
  Chart loaded;
  if (BSBCellLoad2(g_chart.c_str(), &loaded.cell, BSB_LOAD_SHOW, nullptr, nullptr) != 0) {
    fprintf(stderr, "could not load the chart\n");
    unlink(g_chart.c_str());
    return 1;
  }
  g_loaded = &loaded;
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  auto ratio = [&rep](const std::string &ours, const std::string &peer, const char *what, const char *target) {
    if (rep.ms.count(ours) && rep.ms.count(peer))
      printf("%s: nautiva %.2f ms, gdal %.2f ms, gdal / nautiva %.1fx%s\n", what, rep.ms[ours], rep.ms[peer],
             rep.ms[peer] / rep.ms[ours], target);
  };
  ratio("BM_FullDecode_Nautiva", "BM_FullDecode_Gdal", "full decode of 10000 x 8000, depth 7, to /dev/shm",
        " (target at least 2x)");
  for (int s : {1, 2, 4, 8}) {
    std::string what = "256-pixel tile at shrink " + std::to_string(s);
    ratio("BM_Tile_Nautiva/" + std::to_string(s), "BM_Tile_Gdal/" + std::to_string(s), what.c_str(), "");
  }
  g_loaded = nullptr;
  loaded.Drop();
  unlink(g_chart.c_str());
  unlink(g_out.c_str());
  // The ENVI driver's header and auxiliary files beside the output.
  for (const std::string &side : {g_out.substr(0, g_out.size() - 4) + ".hdr", g_out + ".hdr", g_out + ".aux.xml"})
    unlink(side.c_str());
  benchmark::Shutdown();
  return 0;
}
