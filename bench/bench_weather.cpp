// Weather layer benchmarks: isobars and colour bands of a global 0.5-degree step beside GDAL's contour generator, and the overlay's frame time at four scales.
#include <benchmark/benchmark.h>
#include <gdal/gdal_alg.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/conf.h"
#include "charts/grid.h"
#include "charts/loader.h"
#include "charts/view.h"
#include "ratio.h"
#include "symbols/chartsym.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"
#include "weather/gribmgr.h"

namespace {

// Half-degree spacing: 720 columns go round the globe once without repeating a meridian, and 361
// rows take in both poles, since -90 + 0.5 * 360 = 90.
const int NX = 720, NY = 361;

// Longitude enters only through whole multiples (2b, 5b, 3b), so the field joins up without a jump
// at 180 degrees. The three terms keep it within 1012 +- 25; at 0, 0 it is 1012 + 8 = 1020.
double Pressure(double lat, double lon) {
  const double a = lat * M_PI / 180, b = lon * M_PI / 180;
  return 1012 + 14 * sin(3 * a) * cos(2 * b) + 8 * cos(5 * b + a) * cos(a) + 3 * sin(7 * a + 3 * b);
}

// A global step as the decoder reports it: rows south to north, longitudes 0..180, -179.5..-0.5.
struct Step {
  conf_st conf{};
  grib_mgr_st mgr{};
  grib_item_st *it = nullptr;
  Step() {
    PaletteInit();
    FontsInit((std::string(NV_BINARY_DIR) + "/resources").c_str());
    S57IconsInit();
    conf.palette = Palettes.palettes[0];
    conf.lat_limit = 85;
    conf.pressure_unit = 1;
    GribMgrInit(&mgr, &conf);
    mgr.items = (grib_item_st *)calloc(1, sizeof(grib_item_st));
    mgr.count = mgr.capacity = 1;
    // The item points into mgr.items and at this object's own conf, so a Step must stay where it
    // was made; a copy would still refer to the first one.
    it = mgr.items;
    it->path = strdup("generated");
    it->conf = &conf;
    it->content = GRIB_WIND | GRIB_PRESSURE | GRIB_WAVE_HT | GRIB_WATER_TEMP;
    it->nx = NX, it->ny = NY, it->npoints = NX * NY;
    it->points = (grib_point_st *)calloc((size_t)NX * NY, sizeof(grib_point_st));
    for (int r = 0; r < NY; r++)
      for (int c = 0; c < NX; c++) {
        grib_point_st &p = it->points[(size_t)r * NX + c];
        // Column 360 stays at 180, column 361 turns from 180.5 into -179.5, and the last, 719, is
        // -0.5.
        const double lat = -90 + 0.5 * r, lon0 = 0.5 * c, lon = lon0 > 180 ? lon0 - 360 : lon0;
        p.lon = lon * M_PI / 180;
        const double s = sin(lat * M_PI / 180);
        // Mercator northing from the sine of the latitude: 0 at the equator, minus and plus
        // infinity in the two pole rows.
        p.merc_y = 0.5 * log((1 + s) / (1 - s));
        EnvelopeMergePoint(&it->env, lon, lat);
        p.pressure = (float)Pressure(lat, lon);
        p.wave_ht = (float)(2.5 + 2.4 * sin(lat * 0.1) * cos(lon * 0.05));
        p.water_temp = (float)(28 * cos(lat * M_PI / 180) - 1 + sin(lon * 0.1));
        p.wind_speed = (float)(3 + 10 * fabs(sin(lat * 0.07)));
        p.wind_dir = (float)fmod(fabs(lon * 0.03 + lat * 0.02), 2 * M_PI);
        // Near the poles the formula falls below 0, which gives the bands an edge of missing data
        // to work round. The value itself stays in water_temp, so a reader has to test the flag.
        if (p.water_temp < 0) p.missing |= GRIB_WATER_TEMP;
      }
    auxGribItemCalcEdges(it);
    it->scale_hint = 6000000;
  }
};

// Shared by all the benchmarks here: main makes it before any run, and they rebuild its lines and
// bands but leave its points as they are.
Step *step;

// FNV-1a over the bytes of a result: levels, every line's flags, level, points and envelope in
// list order, and the rings' order as (level, place in its level); equal sums, equal output.
uint64_t ResultSum(const cr_contour_st &r) {
  uint64_t h = 1469598103934665603ull;
  // The running sum is captured by reference, so the order of the calls is part of the result.
  // Mixing each count before its items makes a line that moves to another level change the sum.
  auto mix = [&](const void *p, size_t n) {
    for (size_t i = 0; i < n; i++) h = (h ^ ((const unsigned char *)p)[i]) * 1099511628211ull;
  };
  mix(&r.count, sizeof r.count);
  // Line addresses can differ from run to run and so cannot be summed; this table turns each into
  // a place that depends on the output alone.
  std::vector<std::pair<const cr_line_st *, int64_t>> place;
  for (int k = 0; k < r.count; k++) {
    const cr_level_st &lv = r.levels[k];
    mix(&lv.index, sizeof lv.index);
    mix(&lv.value, sizeof lv.value);
    mix(&lv.lines.count, sizeof lv.lines.count);
    int64_t n = 0;
    for (const cr_line_st *l = lv.lines.first; l; l = l->next, n++) {
      mix(&l->flags, sizeof l->flags);
      mix(&l->level, sizeof l->level);
      mix(&l->points.count, sizeof l->points.count);
      for (int i = 0; i < l->points.count; i++) {
        mix(&l->points.pts[i].x, sizeof(double));
        mix(&l->points.pts[i].y, sizeof(double));
      }
      mix(&l->envelope, sizeof l->envelope);
      place.push_back({l, (int64_t)k << 32 | n});
    }
  }
  std::sort(place.begin(), place.end());
  mix(&r.ring_count, sizeof r.ring_count);
  for (int i = 0; i < r.ring_count; i++) {
    // The table is sorted by address, and -1 is below every real place, so the search lands on the
    // line's own entry if it has one. A ring found in no level is summed as -1.
    auto it = std::lower_bound(place.begin(), place.end(), std::make_pair((const cr_line_st *)r.rings[i], (int64_t)-1));
    const int64_t at = it != place.end() && it->first == r.rings[i] ? it->second : -1;
    mix(&at, sizeof at);
  }
  return h;
}

void BM_Isobars(benchmark::State &state) {
  for (auto _ : state) {
    // The spacing of 2 has to match the interval given to GDAL in BM_GdalIsobars, or the ratio
    // compares different work.
    GribItemIsobars(step->it, 2);
    benchmark::DoNotOptimize(step->it->isobars.count);
  }
}

void BM_Bands(benchmark::State &state) {
  for (auto _ : state) {
    GribItemWaves(step->it);
    GribItemWtemp(step->it);
    benchmark::DoNotOptimize(step->it->waves.ring_count);
  }
}

// GDAL calls this for each finished line. It adds the point count to the long behind ctx and keeps
// nothing, so GDAL's time includes no storing of lines.
CPLErr CountLine(double, int n, double *, double *, void *ctx) {
  *(long *)ctx += n;
  return CE_None;
}

// GDAL's generator over the same rows, isobars every 2 hPa from 968 (rows fed north first).
void BM_GdalIsobars(benchmark::State &state) {
  std::vector<double> line(NX);
  for (auto _ : state) {
    long pts = 0;
    // FALSE turns the no-data test off, so the 0 after it has no effect.
    GDALContourGeneratorH cg = GDAL_CG_Create(NX, NY, FALSE, 0, 2, 968, CountLine, &pts);
    for (int r = NY - 1; r >= 0; r--) {
      for (int c = 0; c < NX; c++) line[c] = step->it->points[(size_t)r * NX + c].pressure;
      GDAL_CG_FeedLine(cg, line.data());
    }
    GDAL_CG_Destroy(cg);
    benchmark::DoNotOptimize(pts);
  }
}

void BM_GdalBands(benchmark::State &state) {
  std::vector<double> line(NX);
  for (auto _ : state) {
    long pts = 0;
    // Heights run from about 0.1 to 4.9, so eight levels are crossed, 0.6096 to 4.8769.
    GDALContourGeneratorH cg = GDAL_CG_Create(NX, NY, FALSE, 0, 0.6096074, 0, CountLine, &pts);
    for (int r = NY - 1; r >= 0; r--) {
      for (int c = 0; c < NX; c++) line[c] = step->it->points[(size_t)r * NX + c].wave_ht;
      GDAL_CG_FeedLine(cg, line.data());
    }
    GDAL_CG_Destroy(cg);
    // The no-data value must equal the one written for flagged points below; GDAL then leaves
    // those points out instead of drawing lines round them.
    cg = GDAL_CG_Create(NX, NY, TRUE, -1000, 3, 0, CountLine, &pts);
    for (int r = NY - 1; r >= 0; r--) {
      for (int c = 0; c < NX; c++) {
        const grib_point_st &p = step->it->points[(size_t)r * NX + c];
        line[c] = (p.missing & GRIB_WATER_TEMP) ? -1000 : p.water_temp;
      }
      GDAL_CG_FeedLine(cg, line.data());
    }
    GDAL_CG_Destroy(cg);
    benchmark::DoNotOptimize(pts);
  }
}

// One 1920 x 1080 frame at 1:scale over the North Atlantic, with (layer 1) or without the GRIB layer.
void BM_Frame(benchmark::State &state) {
  const int scale = (int)state.range(0);
  const bool layer = state.range(1) != 0;
  grid_st grid{};
  grid.tile_w = grid.tile_h = 256;
  grid.dpi = 110;
  grid.ref_lat = 40;
  grid.scale = scale;
  S57GridScale(&grid);
  loader_st *loader = (loader_st *)calloc(1, sizeof(loader_st));
  view_st *view = (view_st *)calloc(1, sizeof(view_st));
  loader->grid = &grid;
  loader->conf = &step->conf;
  // A different number for each scale main registers, 3100 for 3000000 and 25100 for 25000000;
  // scales less than 1000 apart could share one.
  loader->grid_epoch = 100 + scale / 1000;
  double gx, gy;
  S57GridCoord2Grid(&grid, 0, &gx, &gy, -35, 40);
  view->width = 1920, view->height = 1080;
  // The view is centred on 35 W, 40 N, with one grid unit to a pixel.
  view->env = {gx - 960, gy - 540, gx + 960, gy + 540};
  view->loader = loader;
  view->conf = &step->conf;
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1920, 1080);
  // main has already made isobars at spacing 2, so this spacing applies only if the item holds
  // none.
  if (step->it->isobars.count == 0) GribItemIsobars(step->it, 1);
  GribItemWaves(step->it);
  GribItemWtemp(step->it);
  step->it->screen_stamp = 0;  // the bands' lines are new: their screen places are made again
  for (auto _ : state) {
    view->cr = cairo_create(s);
    // Painted with and without the layer, so the two timings differ by GribViewDraw alone.
    LoaderPaintBackground(s, &step->conf);
    if (layer) GribViewDraw(view, &step->mgr);
    cairo_destroy(view->cr);
    cairo_surface_flush(s);
  }
  // NV_BENCH_PNG=dir: the last frame goes to dir/frame-<scale>-<layer>.png to be looked at.
  if (const char *dir = getenv("NV_BENCH_PNG")) {
    char path[512];
    snprintf(path, sizeof path, "%s/frame-%d-%d.png", dir, scale, layer ? 1 : 0);
    cairo_surface_write_to_png(s, path);
  }
  view->cr = nullptr;
  cairo_surface_destroy(s);
  free(loader);
  free(view);
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  step = new Step;
  GribItemIsobars(step->it, 2);
  GribItemWaves(step->it);
  GribItemWtemp(step->it);
  // Printed before any timing, so that two builds can be checked for equal output as well as
  // compared for speed.
  printf("output sums: isobars %016llx, waves %016llx, water temperature %016llx\n",
         (unsigned long long)ResultSum(step->it->isobars), (unsigned long long)ResultSum(step->it->waves),
         (unsigned long long)ResultSum(step->it->wtemp));
  // Ours and GDAL's generator in alternating rounds, each side's best counted.
  const int kRounds = 5;
  // Registering a name again adds another run of it; BestReporter files all five under one key and
  // keeps the least.
  for (int k = 0; k < kRounds; k++) {
    benchmark::RegisterBenchmark("Weather/Isobars2hPa", BM_Isobars)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Weather/GdalIsobars2hPa", BM_GdalIsobars)->Unit(benchmark::kMillisecond);
  }
  for (int k = 0; k < kRounds; k++) {
    benchmark::RegisterBenchmark("Weather/Bands", BM_Bands)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Weather/GdalBands", BM_GdalBands)->Unit(benchmark::kMillisecond);
  }
  const int scales[4] = {3000000, 6000000, 12000000, 25000000};
  for (int sc : scales)
    for (int layer : {1, 0})
      benchmark::RegisterBenchmark("Weather/Frame", BM_Frame)->Args({sc, layer})->Unit(benchmark::kMillisecond)->Repetitions(3);
  // It also passes each run on to RatioReporter, which is why both ReportBest and the median-based
  // Report below work from this one object.
  BestReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  printf("\n");
  rep.ReportBest("isobars every 2 hPa, global 0.5 degree step", "Weather/Isobars2hPa", "Weather/GdalIsobars2hPa",
                 "GDAL", "< 1");
  rep.ReportBest("wave and water temperature bands, same step", "Weather/Bands", "Weather/GdalBands", "GDAL", "< 1");
  for (int sc : scales) {
    char a[96], b[96], what[96];
    // The suffix must follow the Repetitions(3) above; with another count the key is not found and
    // the line reads "not measured".
    snprintf(a, sizeof a, "Weather/Frame/%d/1/repeats:3_median", sc);
    // The peer is the same frame without the layer: 12 ms against 4 ms would print a ratio of
    // 3.00.
    snprintf(b, sizeof b, "Weather/Frame/%d/0/repeats:3_median", sc);
    snprintf(what, sizeof what, "1920 x 1080 frame at 1:%d (ms per frame; target under 30)", sc);
    rep.Report(what, a, b, "without the GRIB layer", nullptr);
  }
  delete step;
  return 0;
}
