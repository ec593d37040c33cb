// Symbol drawing: 10,000 symbols plain, rotated on the fly and from the rotated cache, against
// drawing the same shape as cairo paths, in one run; prints the ratios.
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "symbols/atlas.h"
#include "ratio.h"

namespace {

const int kSymbols = 10000;
const int kW = 1024, kH = 768;

// The shape: an AIS target, a triangle 14 wide and 27 high with its apex up, filled and
// outlined, with a centre dot at the anchor; symmetric about its vertical axis.
void TargetPath(cairo_t *cr, double cx, double cy) {
  cairo_move_to(cr, cx, cy - 15);
  cairo_line_to(cr, cx + 7, cy + 12);
  cairo_line_to(cr, cx - 7, cy + 12);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.0, 1.0, 0.0);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1.9);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
  cairo_set_line_width(cr, 2.5);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, cx, cy);
  cairo_close_path(cr);
  cairo_stroke(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

struct Fixture {
  icon_set_st *set = nullptr;
  cairo_surface_t *target = nullptr;
  cairo_t *cr = nullptr;
  std::vector<double> x, y;
  std::vector<int> deg;
  std::vector<icon_cache_ref_st> handles;

  Fixture() {
    set = (icon_set_st *)calloc(1, sizeof(icon_set_st));
    S57IconSetSetup(set, nullptr, 3, 70, 70, 3, 1);
    icon_entry_st *e = S57IconPlace(set, 1, 45, 45, 22, 22);
    TargetPath(set->cr, e->x + 22, e->y + 22);
    S57IconSetFinish(set);
    static const icon_conf_st conf[] = {{1, 1, 2}, {0, 0, 0}};
    S57IconSetApplyConf(set, conf);
    target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
    cr = cairo_create(target);
    srand(7);
    for (int i = 0; i < kSymbols; i++) {
      x.push_back(30 + rand() % (kW - 60));
      y.push_back(30 + rand() % (kH - 60));
      deg.push_back(rand() % 360);
    }
    handles.assign(kSymbols, icon_cache_ref_st{});
  }
  ~Fixture() {
    for (auto &h : handles) S57IconRotatedReleaseCache(&h);
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    S57IconSetFree(set);
  }
};

Fixture &F() {
  static Fixture f;
  return f;
}

void BM_AtlasPlain(benchmark::State &state) {
  Fixture &f = F();
  for (auto _ : state) {
    for (int i = 0; i < kSymbols; i++) S57IconDraw(f.cr, f.x[i], f.y[i], f.set, 1);
    cairo_surface_flush(f.target);
  }
  state.SetItemsProcessed(state.iterations() * kSymbols);
}

void BM_PathsPlain(benchmark::State &state) {
  Fixture &f = F();
  for (auto _ : state) {
    for (int i = 0; i < kSymbols; i++) TargetPath(f.cr, f.x[i], f.y[i]);
    cairo_surface_flush(f.target);
  }
  state.SetItemsProcessed(state.iterations() * kSymbols);
}

void BM_AtlasRotated(benchmark::State &state) {
  Fixture &f = F();
  for (auto _ : state) {
    for (int i = 0; i < kSymbols; i++)
      S57IconDrawRotate(f.cr, f.x[i], f.y[i], f.set, 1, f.deg[i] * M_PI / 180);
    cairo_surface_flush(f.target);
  }
  state.SetItemsProcessed(state.iterations() * kSymbols);
}

void BM_AtlasCached(benchmark::State &state) {
  Fixture &f = F();
  // one handle per drawn object, as the AIS layer keeps them; the first pass renders the slots
  for (int i = 0; i < kSymbols; i++)
    S57IconRotatedDrawCache(f.cr, f.x[i], f.y[i], &f.handles[i], f.set, 1, f.deg[i]);
  for (auto _ : state) {
    for (int i = 0; i < kSymbols; i++)
      S57IconRotatedDrawCache(f.cr, f.x[i], f.y[i], &f.handles[i], f.set, 1, f.deg[i]);
    cairo_surface_flush(f.target);
  }
  state.SetItemsProcessed(state.iterations() * kSymbols);
}

void BM_PathsRotated(benchmark::State &state) {
  Fixture &f = F();
  for (auto _ : state) {
    for (int i = 0; i < kSymbols; i++) {
      cairo_save(f.cr);
      cairo_translate(f.cr, f.x[i], f.y[i]);
      cairo_rotate(f.cr, f.deg[i] * M_PI / 180);
      TargetPath(f.cr, 0, 0);
      cairo_restore(f.cr);
    }
    cairo_surface_flush(f.target);
  }
  state.SetItemsProcessed(state.iterations() * kSymbols);
}

BENCHMARK(BM_AtlasPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathsPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AtlasRotated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AtlasCached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathsRotated)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  printf("\n10,000 symbols per iteration; peer: the same shapes drawn as cairo paths\n");
  // Like for like: each symbol put down anew, turned by cairo, on both sides.
  rep.Report("rotated symbols on the fly (like work)", "BM_AtlasRotated", "BM_PathsRotated", "paths", nullptr);
  // Not like work: ours lays bitmaps painted once, the peer draws its paths anew; what the atlas
  // and the cache save.
  rep.Report("plain symbols from the atlas (what the atlas saves)", "BM_AtlasPlain", "BM_PathsPlain", "paths", nullptr);
  rep.Report("rotated symbols from the cache (what the cache saves)", "BM_AtlasCached", "BM_PathsRotated", "paths",
             nullptr);
  benchmark::Shutdown();
  return 0;
}
