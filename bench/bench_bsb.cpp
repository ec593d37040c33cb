// Benchmark: BSB/KAP reader against GDAL (its C API, in this process) on a generated 10,000 x 8,000
// depth-7 chart in /dev/shm: full decode, the cold first 1920 x 1080 screen at shrink factors 1, 2,
// 4 and 8 (chart registered, nothing loaded or cached; GDAL nearest, bilinear, cubic and Lanczos) and 256-pixel
// tiles of a loaded chart (ours from the rows decoded at load, GDAL from its block cache, filled
// before the timing). The first screens run in alternating rounds of ours and GDAL's, each
// side's best round compared.
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <cpl_error.h>
#include <gdal.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/conf.h"
#include "base/log.h"
#include "base/navmath.h"
#include "charts/bsb.h"
#include "charts/cellmgr.h"
#include "charts/cellscan.h"
#include "charts/grid.h"
#include "charts/loader.h"
#include "charts/view.h"
#include "symbols/palette.h"
#include "ratio.h"
#include "viewconf.h"

namespace {

const int W = 1920, H = 1080;
const double kCentreLon = -70.45, kCentreLat = 41.5;
std::string g_dir;    // folder of the generated chart and of its copies for the screens
std::string g_chart;  // the generated chart
std::string g_out;    // decode output of either side
char g_db_stand_in;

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

Chart *g_loaded;  // loaded once for the tile benchmarks and the window geometry

// The grid scale (1:N) at which one view pixel covers `shrink` chart pixels, for a grid of the
// given resolution and reference latitude.
int ScaleForShrink(double shrink, int dpi, double ref_lat) {
  const bsb_chart_st *c = g_loaded->cell.bsb;
  double chart_px_per_rad = hypot(c->merc2pix[0].a, c->merc2pix[0].b);
  return (int)lround(shrink * dpi * 72913.3857524 * 60 * NAV_RAD2DEG * lat2Scale(ref_lat) / chart_px_per_rad);
}

// Copies the chart to dst with "SC=" in its header set to scale, moving the row offsets by the
// change in header length. The pixels stay the same; the declared scale decides at which view
// scales the chart is drawn rather than outlined.
bool CopyWithScale(const std::string &src, const std::string &dst, int scale) {
  FILE *f = fopen(src.c_str(), "rb");
  if (!f) return false;
  std::string data;
  char buf[1 << 16];
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) data.append(buf, n);
  fclose(f);
  size_t at = data.find("SC="), end = at == std::string::npos ? at : data.find(',', at);
  size_t eoh = data.find('\x1a');
  if (end == std::string::npos || eoh == std::string::npos || end > eoh || data.size() < eoh + 8) return false;
  std::string value = std::to_string(scale);
  long delta = (long)value.size() - (long)(end - at - 3);
  data.replace(at + 3, end - at - 3, value);
  auto get = [&data](size_t p) {
    return ((uint32_t)(uint8_t)data[p] << 24) | ((uint32_t)(uint8_t)data[p + 1] << 16) |
           ((uint32_t)(uint8_t)data[p + 2] << 8) | (uint32_t)(uint8_t)data[p + 3];
  };
  auto put = [&data](size_t p, uint32_t v) {
    for (int k = 0; k < 4; k++) data[p + k] = (char)(v >> (24 - 8 * k));
  };
  size_t index_at = get(data.size() - 4) + delta;
  if (index_at >= data.size() - 4) return false;
  for (size_t p = index_at; p < data.size() - 4; p += 4) put(p, get(p) + (uint32_t)delta);
  put(data.size() - 4, (uint32_t)index_at);
  f = fopen(dst.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
  return fclose(f) == 0 && ok;
}

// ---- Full decode ----

// The chart loaded as for display, then every pixel expanded and written out as one byte per pixel.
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

// The same through GDAL: open, every row read with RasterIO, written out, closed.
void BM_FullDecode_Gdal(benchmark::State &state) {
  for (auto _ : state) {
    GDALDatasetH ds = GDALOpen(g_chart.c_str(), GA_ReadOnly);
    if (!ds) {
      state.SkipWithError("GDALOpen failed");
      break;
    }
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    int w = GDALGetRasterXSize(ds), h = GDALGetRasterYSize(ds);
    std::vector<uint8_t> row((size_t)w);
    FILE *f = fopen(g_out.c_str(), "wb");
    bool ok = f != nullptr;
    for (int y = 0; ok && y < h; y++) {
      ok = GDALRasterIO(band, GF_Read, 0, y, w, 1, row.data(), w, 1, GDT_Byte, 0, 0) == CE_None;
      ok = ok && fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    if (f) ok = fclose(f) == 0 && ok;
    GDALClose(ds);
    if (!ok) state.SkipWithError("read or write failed");
  }
}

// ---- The cold first screen ----

// Settings, grid, database with the chart registered, loader and a full-HD view on the chart's
// middle at the given shrink factor, wired as the main window wires them.
struct Screen {
  conf_st conf{};
  grid_st grid{};
  cell_mgr_st *db = (cell_mgr_st *)calloc(1, sizeof(cell_mgr_st));
  loader_st *loader = (loader_st *)calloc(1, sizeof(loader_st));
  view_st *view = (view_st *)calloc(1, sizeof(view_st));
  bool ok = false;

  explicit Screen(int shrink) {
    std::string dir = g_dir + "/s" + std::to_string(shrink);
    nvbench::ViewSettings(&conf, &grid, W, H);
    grid.scale = ScaleForShrink(shrink, grid.dpi, grid.ref_lat);
    S57GridScale(&grid);
    CellMgrInit(db, &conf, &grid);
    // The chart declares the screen's scale, so that the view draws it at every shrink factor.
    mkdir(dir.c_str(), 0755);
    if (!CopyWithScale(g_chart, dir + "/BIGKAP.KAP", grid.scale)) return;
    if (CellMgrAddDirectory(db, dir.c_str(), 0, nullptr, nullptr) != 0) return;
    if (LoaderInit(loader, db, &grid, &conf) != 0) return;
    view->width = W;
    view->height = H;
    if (S57ViewInit(view, loader) != 0) return;
    viewCenterLL2(view, 0, kCentreLon, kCentreLat, 0, 0);
    ok = true;
  }

  ~Screen() {
    S57ViewFree(view);
    LoaderFree(loader);
    CellMgrFree(db);
    free(view);
    free(loader);
    free(db);
  }

  // Drops every tile and the chart's data, so the next screen reads the chart again. The tile
  // loader may still be composing a tile around the screen (holding the chart): then again.
  bool Cold() {
    TileFreeData(&view->direct);
    for (int k = 0; k < 1000; k++) {
      LoaderCacheClear2(loader, 1);
      bool loaded = false;
      for (int i = 0; i < CellMgrGetNumCells(db); i++) {
        area_info_st *c = CellMgrGetCell(db, i);
        if (c && c->bsb) loaded = true;
      }
      if (!loaded) return true;
      usleep(5000);
    }
    return false;
  }

  // Lays out and waits until every visible tile is cached.
  bool WaitComplete() {
    S57ViewCheckAndMove(view, 1, nullptr);
    for (int k = 0; k < 60000; k++) {
      if (S57ViewCheckComplete(view) == 1) return true;
      thr_event_timedwait_ms(&loader->tile_ready_event, 5);
    }
    return false;
  }
};

// The screen as the view's tiles, composed by the tile loader from a cold cache.
void BM_FirstScreenTiles_Nautiva(benchmark::State &state) {
  Screen s((int)state.range(0));
  if (!s.ok) {
    state.SkipWithError("view not set up");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    bool cold = s.Cold();
    state.ResumeTiming();
    if (!cold || !s.WaitComplete()) {
      state.SkipWithError(cold ? "tiles never completed" : "the chart stayed loaded");
      break;
    }
  }
  state.counters["tiles"] = s.view->cols * s.view->rows;
}

// The same with pictures shrunk on the drawing thread alone.
void BM_FirstScreenTiles1T_Nautiva(benchmark::State &state) {
  BSBSetDrawThreads(1);
  BM_FirstScreenTiles_Nautiva(state);
  BSBSetDrawThreads(0);
}

// The screen drawn directly as one whole-view picture, from a cold cache.
void BM_FirstScreenDirect_Nautiva(benchmark::State &state) {
  Screen s((int)state.range(0));
  if (!s.ok || !s.WaitComplete()) {
    state.SkipWithError("view not set up");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    bool cold = s.Cold();
    state.ResumeTiming();
    if (!cold) {
      state.SkipWithError("the chart stayed loaded");
      break;
    }
    S57ViewDrawDirect(s.view);
  }
}

void BM_FirstScreenDirect1T_Nautiva(benchmark::State &state) {
  BSBSetDrawThreads(1);
  BM_FirstScreenDirect_Nautiva(state);
  BSBSetDrawThreads(0);
}

// The chart pixel window of the screen at a shrink factor, inside the chart, and its size on the screen.
struct Window {
  int x0, y0, w, h, out_w, out_h;
};

Window ScreenWindow(int shrink) {
  const bsb_chart_st *c = g_loaded->cell.bsb;
  gt_xy_st m = {kCentreLon * NAV_DEG2RAD, S57GridLat2Merc(kCentreLat)};
  TransApplyPoint(&c->merc2pix[0], &m);
  auto clamp = [](long v, long hi) { return (int)(v < 0 ? 0 : v > hi ? hi : v); };
  int x0 = clamp(lround(m.x - W / 2.0 * shrink), c->width), x1 = clamp(lround(m.x + W / 2.0 * shrink), c->width);
  int y0 = clamp(lround(m.y - H / 2.0 * shrink), c->height), y1 = clamp(lround(m.y + H / 2.0 * shrink), c->height);
  Window win = {x0, y0, x1 - x0, y1 - y0, 0, 0};
  win.out_w = (int)lround((double)win.w / shrink);
  win.out_h = (int)lround((double)win.h / shrink);
  return win;
}

// The chart's colour table as ARGB words.
void GdalColours(GDALRasterBandH band, uint32_t lut[256]) {
  memset(lut, 0, sizeof(uint32_t) * 256);
  GDALColorTableH ct = GDALGetRasterColorTable(band);
  for (int i = 0; ct && i < GDALGetColorEntryCount(ct) && i < 256; i++) {
    const GDALColorEntry *e = GDALGetColorEntry(ct, i);
    lut[i] = 0xff000000u | ((uint32_t)e->c1 << 16) | ((uint32_t)e->c2 << 8) | (uint32_t)e->c3;
  }
}

// GDAL's nearest-neighbour reading of the same screen: open the chart, read the window to the
// screen's size with RasterIO (one chart row in `shrink`), turn the colour indices into ARGB words
// through the colour table, close.
void BM_FirstScreen_Gdal(benchmark::State &state) {
  const Window win = ScreenWindow((int)state.range(0));
  std::vector<uint8_t> idx((size_t)win.out_w * win.out_h);
  std::vector<uint32_t> argb(idx.size());
  for (auto _ : state) {
    GDALDatasetH ds = GDALOpen(g_chart.c_str(), GA_ReadOnly);
    if (!ds) {
      state.SkipWithError("GDALOpen failed");
      break;
    }
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    uint32_t lut[256];
    GdalColours(band, lut);
    if (GDALRasterIO(band, GF_Read, win.x0, win.y0, win.w, win.h, idx.data(), win.out_w, win.out_h, GDT_Byte, 0, 0) !=
        CE_None)
      state.SkipWithError("RasterIO failed");
    for (size_t i = 0; i < idx.size(); i++) argb[i] = lut[idx[i]];
    benchmark::DoNotOptimize(argb.data());
    GDALClose(ds);
  }
  state.counters["out_w"] = win.out_w;
  state.counters["out_h"] = win.out_h;
}

// GDAL's filtered reading of the same screen. GDAL refuses to filter a band with a colour table
// (it warns and falls back to nearest neighbour, as does a VRT that expands the table), so the
// colours are filtered, as ours are: open the chart, read every pixel of the window with RasterIO,
// turn the indices into ARGB words through the colour table, and read those words' red, green and
// blue as the bands of an in-memory dataset (pixel interleaved, no copy) to the screen's size with
// RasterIO resampled with alg, straight into the ARGB words of the screen; close. The buffers are
// made once, outside the timing, as ours are reused blocks.
void FirstScreenFiltered(benchmark::State &state, GDALRIOResampleAlg alg) {
  const Window win = ScreenWindow((int)state.range(0));
  std::vector<uint8_t> idx((size_t)win.w * win.h);
  std::vector<uint32_t> words(idx.size());
  // Blue, green and red bytes of each word are written; the alpha bytes stay opaque.
  std::vector<uint32_t> argb((size_t)win.out_w * win.out_h, 0xff000000u);
  GDALDriverH mem_driver = GDALGetDriverByName("MEM");
  CPLErrorReset();
  for (auto _ : state) {
    GDALDatasetH ds = GDALOpen(g_chart.c_str(), GA_ReadOnly);
    if (!ds || !mem_driver) {
      state.SkipWithError("GDALOpen failed");
      break;
    }
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    uint32_t lut[256];
    GdalColours(band, lut);
    bool ok = GDALRasterIO(band, GF_Read, win.x0, win.y0, win.w, win.h, idx.data(), win.w, win.h, GDT_Byte, 0, 0) ==
              CE_None;
    for (size_t i = 0; i < idx.size(); i++) words[i] = lut[idx[i]];
    GDALDatasetH colours = GDALCreate(mem_driver, "", win.w, win.h, 0, GDT_Byte, nullptr);
    ok = ok && colours;
    // Bands 1, 2, 3: the red, green and blue bytes of the words (little-endian B, G, R, A).
    for (int k = 0; ok && k < 3; k++) {
      char ptr[64], pixel[32], line[32];
      snprintf(ptr, sizeof ptr, "DATAPOINTER=%p", (void *)((uint8_t *)words.data() + 2 - k));
      snprintf(pixel, sizeof pixel, "PIXELOFFSET=4");
      snprintf(line, sizeof line, "LINEOFFSET=%lld", 4LL * win.w);
      char *options[] = {ptr, pixel, line, nullptr};
      ok = GDALAddBand(colours, GDT_Byte, options) == CE_None;
    }
    if (ok) GDALSetMetadataItem(colours, "INTERLEAVE", "PIXEL", "IMAGE_STRUCTURE");
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.eResampleAlg = alg;
    int bgr[3] = {3, 2, 1};
    ok = ok && GDALDatasetRasterIOEx(colours, GF_Read, 0, 0, win.w, win.h, argb.data(), win.out_w, win.out_h,
                                     GDT_Byte, 3, bgr, 4, 4LL * win.out_w, 1, &extra) == CE_None;
    benchmark::DoNotOptimize(argb.data());
    if (colours) GDALClose(colours);
    GDALClose(ds);
    if (!ok) {
      state.SkipWithError("RasterIO failed");
      break;
    }
  }
  // A warning here would mean GDAL did not filter as asked.
  if (CPLGetLastErrorType() != CE_None) state.SkipWithError(CPLGetLastErrorMsg());
  state.counters["out_w"] = win.out_w;
  state.counters["out_h"] = win.out_h;
}

// Nearest neighbour reads one chart row in `shrink`; the filtered reads, like ours, use every row.
// Bilinear is ours: the triangle filter stretched over `shrink` chart pixels, every row in it read.
void BM_FirstScreenBilinear_Gdal(benchmark::State &state) { FirstScreenFiltered(state, GRIORA_Bilinear); }
void BM_FirstScreenCubic_Gdal(benchmark::State &state) { FirstScreenFiltered(state, GRIORA_Cubic); }
void BM_FirstScreenLanczos_Gdal(benchmark::State &state) { FirstScreenFiltered(state, GRIORA_Lanczos); }

// ---- Tiles of a loaded chart ----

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
  grid.scale = ScaleForShrink(shrink, grid.dpi, grid.ref_lat);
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

// The same tiles through RasterIO of a dataset kept open, as the loaded chart is, turned into
// ARGB words through the colour table.
void BM_Tile_Gdal(benchmark::State &state) {
  const int shrink = (int)state.range(0);
  std::vector<std::pair<int, int>> centres = TileCentres(shrink);
  GDALDatasetH ds = GDALOpen(g_chart.c_str(), GA_ReadOnly);
  if (!ds) {
    state.SkipWithError("GDALOpen failed");
    return;
  }
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  uint32_t lut[256] = {0};
  GDALColorTableH ct = GDALGetRasterColorTable(band);
  for (int i = 0; ct && i < GDALGetColorEntryCount(ct) && i < 256; i++) {
    const GDALColorEntry *e = GDALGetColorEntry(ct, i);
    lut[i] = 0xff000000u | ((uint32_t)e->c1 << 16) | ((uint32_t)e->c2 << 8) | (uint32_t)e->c3;
  }
  std::vector<uint8_t> idx(256 * 256);
  std::vector<uint32_t> argb(idx.size());
  // Like the loaded chart, whose rows were decoded at load, GDAL answers from its decoded blocks:
  // every window is read once before the timing.
  for (auto [cx, cy] : centres)
    if (GDALRasterIO(band, GF_Read, cx - 128 * shrink, cy - 128 * shrink, 256 * shrink, 256 * shrink, idx.data(), 256,
                     256, GDT_Byte, 0, 0) != CE_None)
      state.SkipWithError("RasterIO failed");
  size_t n = 0;
  for (auto _ : state) {
    auto [cx, cy] = centres[n++ % centres.size()];
    if (GDALRasterIO(band, GF_Read, cx - 128 * shrink, cy - 128 * shrink, 256 * shrink, 256 * shrink, idx.data(), 256,
                     256, GDT_Byte, 0, 0) != CE_None)
      state.SkipWithError("RasterIO failed");
    for (size_t i = 0; i < idx.size(); i++) argb[i] = lut[idx[i]];
    benchmark::DoNotOptimize(argb.data());
  }
  GDALClose(ds);
}

BENCHMARK(BM_FullDecode_Nautiva)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_FullDecode_Gdal)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Tile_Nautiva)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_Tile_Gdal)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// The first screens in alternating rounds, ours and GDAL's at each shrink factor one after
// another, each side's best round counted: load that comes and goes falls on both sides alike.
const int kScreenRounds = 5;
void RegisterFirstScreens() {
  const struct {
    const char *name;
    void (*fn)(benchmark::State &);
  } sides[] = {
      {"BM_FirstScreenTiles_Nautiva", BM_FirstScreenTiles_Nautiva},
      {"BM_FirstScreenDirect_Nautiva", BM_FirstScreenDirect_Nautiva},
      {"BM_FirstScreenTiles1T_Nautiva", BM_FirstScreenTiles1T_Nautiva},
      {"BM_FirstScreenDirect1T_Nautiva", BM_FirstScreenDirect1T_Nautiva},
      {"BM_FirstScreen_Gdal", BM_FirstScreen_Gdal},
      {"BM_FirstScreenBilinear_Gdal", BM_FirstScreenBilinear_Gdal},
      {"BM_FirstScreenCubic_Gdal", BM_FirstScreenCubic_Gdal},
      {"BM_FirstScreenLanczos_Gdal", BM_FirstScreenLanczos_Gdal},
  };
  for (int s : {1, 2, 4, 8})
    for (int k = 0; k < kScreenRounds; k++)
      for (const auto &side : sides)
        benchmark::RegisterBenchmark(side.name, side.fn)
            ->Arg(s)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.3)
            ->UseRealTime();
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RegisterFirstScreens();
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  GDALAllRegister();
  PaletteInit();
  g_dir = "/dev/shm/nautiva-bench-" + std::to_string(getpid());
  g_chart = g_dir + "/BIGKAP.KAP";
  g_out = "/dev/shm/nautiva-bench-" + std::to_string(getpid()) + "-out.raw";
  std::string gen = std::string("mkdir -p '") + g_dir + "' && /usr/bin/python3 '" + NV_SOURCE_DIR +
                    "/tests/tools/kapgen.py' make big '" + g_chart + "'";
  if (system(gen.c_str()) != 0) {
    fprintf(stderr, "could not generate the chart\n");
    return 1;
  }
  int rc = 0;
  {
    Chart loaded;
    if (BSBCellLoad2(g_chart.c_str(), &loaded.cell, BSB_LOAD_SHOW, nullptr, nullptr) != 0) {
      fprintf(stderr, "could not load the chart\n");
      rc = 1;
    } else {
      g_loaded = &loaded;
      BestReporter rep;
      benchmark::RunSpecifiedBenchmarks(&rep);
      printf("\n10000 x 8000 depth-7 chart; peer: GDAL %s through its C API in this process; pictures shrunk on %d "
             "threads (one drawing thread: 1)\n",
             GDALVersionInfo("RELEASE_NAME"), BSBDrawThreads());
      rep.Report("full decode to /dev/shm", "BM_FullDecode_Nautiva", "BM_FullDecode_Gdal", "GDAL", "at most 0.5");
      for (int s : {1, 2, 4, 8}) {
        std::string a = "/" + std::to_string(s);
        std::string what = "cold first 1920x1080 screen at shrink " + std::to_string(s);
        // Nearest neighbour is like work at shrink 1 only (no filter on either side).
        const char *nearest_target = s == 1 ? "at most 0.33" : nullptr;
        if (s > 1) printf("(against GDAL nearest at shrink %d: unlike work, GDAL reads one chart row in %d)\n", s, s);
        rep.ReportBest((what + ", tiles").c_str(), "BM_FirstScreenTiles_Nautiva" + a, "BM_FirstScreen_Gdal" + a,
                       "GDAL", nearest_target);
        rep.ReportBest((what + ", direct").c_str(), "BM_FirstScreenDirect_Nautiva" + a, "BM_FirstScreen_Gdal" + a,
                   "GDAL", nearest_target);
        // The share of the drawing threads, without a target: the program always draws on its threads.
        rep.ReportBest((what + ", tiles, one drawing thread").c_str(), "BM_FirstScreenTiles1T_Nautiva" + a,
                   "BM_FirstScreen_Gdal" + a, "GDAL", nullptr);
        rep.ReportBest((what + ", direct, one drawing thread").c_str(), "BM_FirstScreenDirect1T_Nautiva" + a,
                   "BM_FirstScreen_Gdal" + a, "GDAL", nullptr);
        // Against the peer of like work: GDAL's filtered reads decode every row too; its bilinear
        // filter is ours, cubic and Lanczos reach further. Nearest neighbour above reads one row
        // in `shrink` and filters nothing: its line is unlike work at shrink 2, 4 and 8.
        for (const char *alg : {"Bilinear", "Cubic", "Lanczos"}) {
          std::string peer = std::string("BM_FirstScreen") + alg + "_Gdal" + a;
          const bool like = !strcmp(alg, "Bilinear");
          const std::string tag = like ? " (like work: the same filter over every row)" : "";
          rep.ReportBest((what + ", tiles, against GDAL " + alg + tag).c_str(), "BM_FirstScreenTiles_Nautiva" + a,
                         peer, "GDAL", like ? "at most 0.33" : "at most 0.5");
          rep.ReportBest((what + ", direct, against GDAL " + alg + tag).c_str(), "BM_FirstScreenDirect_Nautiva" + a,
                         peer, "GDAL", like ? "at most 0.33" : "at most 0.5");
        }
      }
      for (int s : {1, 2, 4, 8}) {
        std::string a = "/" + std::to_string(s);
        std::string what = "256-pixel tile of the loaded chart at shrink " + std::to_string(s) +
                           " (both from their decoded rows)";
        rep.Report(what.c_str(), "BM_Tile_Nautiva" + a, "BM_Tile_Gdal" + a, "GDAL", nullptr);
      }
      g_loaded = nullptr;
    }
  }
  unlink(g_out.c_str());
  misc_rmdir(g_dir.c_str());
  PaletteFree();
  benchmark::Shutdown();
  return rc;
}
