// Stress test of the chart engine's threads: one thread pans, zooms, rotates and redraws the chart view while another adds, replaces and deletes raster charts; the loader and view threads compose underneath. Meant to run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <cairo.h>
#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "charts/cellmgr.h"
#include "charts/grid.h"
#include "charts/loader.h"
#include "charts/view.h"
#include "base/conf.h"
#include "symbols/palette.h"
#include "support/testutil.h"

// Under ThreadSanitizer: cairo is not instrumented and hands its freed contexts, patterns and
// clips between threads through lock-free pools of its own, which the sanitizer cannot see; the
// memory calls made from inside cairo are therefore not checked.
extern "C" const char *__tsan_default_suppressions() { return "called_from_lib:libcairo.so.2\n"; }

namespace {

const std::string kGen = nvtest::SourcePath("tests/tools/kapgen.py");

// Every generated chart covers the same box; their scales differ, so the selection stacks and
// clips them.
const double kWest = -70.60, kSouth = 41.40, kEast = -70.30, kNorth = 41.60;

std::atomic<int> g_redraws{0};
void OnRedraw() { g_redraws++; }

struct Engine {
  nvtest::TempDir dir;
  conf_st conf{};
  grid_st grid{};
  cell_mgr_st db{};
  loader_st loader{};
  view_st view{};
  std::vector<std::string> charts;
  bool db_up = false, loader_up = false, view_up = false;

  bool Setup() {
    if (PaletteInit() != 0) return false;
    conf.palette = Palettes.palettes[0];
    conf.tile_age = 6;
    conf.tile_data_age = 3;
    conf.cell_keep_passes = 2;
    conf.lat_limit = 85;
    conf.client_width = 640;
    conf.client_height = 480;
    conf.redraw_fn = OnRedraw;
    grid.tile_w = grid.tile_h = 128;
    grid.dpi = 96;
    grid.scale = 20000;
    grid.ref_lat = 41.5;
    if (S57GridScale(&grid) != 0) return false;
    const char *names[] = {"STRA", "STRB", "STRC", "STRD"};
    const int scales[] = {20000, 30000, 15000, 50000};
    for (int i = 0; i < 4; i++) {
      std::string path = dir.file(std::string(names[i]) + ".KAP");
      std::string cmd = std::string(nvtest::Python()) + " " + nvtest::ShellQuote(kGen) + " make basic " +
                        nvtest::ShellQuote(path) + " name=" + names[i] + " scale=" + std::to_string(scales[i]) +
                        " seed=" + std::to_string(i + 3);
      if (nvtest::RunCommand(cmd) != 0) return false;
      charts.push_back(path);
    }
    if (CellMgrInit(&db, &conf, &grid) != 0) return false;
    db_up = true;
    CellMgrFreeDb(&db);
    for (int i = 0; i < 2; i++)
      if (CellMgrAddCell(&db, charts[i].c_str(), 0, nullptr, nullptr, nullptr) != 0) return false;
    if (CellMgrRebuildDb(&db) != 0) return false;
    if (LoaderInit(&loader, &db, &grid, &conf) != 0) return false;
    loader_up = true;
    view.width = conf.client_width;
    view.height = conf.client_height;
    view.tile_w = grid.tile_w;
    view.tile_h = grid.tile_h;
    if (S57ViewInit(&view, &loader) != 0) return false;
    view_up = true;
    return viewCenterLL2(&view, 0, (kWest + kEast) / 2, (kSouth + kNorth) / 2, 0, 0) == 0;
  }

  ~Engine() {
    if (view_up) S57ViewFree(&view);
    if (loader_up) LoaderFree(&loader);
    if (db_up) CellMgrFree(&db);
    PaletteFree();
  }
};

bool Acceptable(int rc) { return rc == 0 || rc == -12 || rc == -23; }

// The table owner's side: adds (replacing when present), deletes and compacts charts, the
// spatial index dropped around each change as the chart windows do, and tells the view's thread
// that chart content changed.
void ChartChanger(Engine *e, std::atomic<bool> *stop, std::atomic<bool> *changed, std::atomic<int> *changes,
                  std::atomic<int> *failures) {
  std::mt19937 rng(11);
  while (!stop->load()) {
    int what = (int)(rng() % 10);
    CellMgrFreeDb(&e->db);
    if (what < 5) {
      const std::string &path = e->charts[rng() % e->charts.size()];
      int rc = CellMgrAddCell(&e->db, path.c_str(), CELLMGR_ADD_REPLACE, nullptr, nullptr, nullptr);
      if (rc != 0) (*failures)++;
    } else if (what < 9) {
      int n = CellMgrGetNumCells(&e->db);
      if (n > 0) {
        area_info_st *cell = CellMgrGetCell(&e->db, (int)(rng() % n));
        if (cell && CellMgrDeleteCell(&e->db, cell) != 0) (*failures)++;
      }
    } else {
      CellMgrCompact(&e->db);
    }
    if (CellMgrRebuildDb(&e->db) != 0) (*failures)++;
    (*changes)++;
    changed->store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(2 + rng() % 10));
  }
}

TEST(ChartEngineStress, PanZoomWhileChartsComeAndGo) {
  auto e = std::make_unique<Engine>();
  ASSERT_TRUE(e->Setup());
  g_redraws = 0;
  std::atomic<bool> stop{false}, changed{false};
  std::atomic<int> changes{0}, failures{0};
  std::thread changer(ChartChanger, e.get(), &stop, &changed, &changes, &failures);

  // The GUI's side: frames with every flag combination the main window uses, panning by drags,
  // zooming between scales that show the charts, now and then a rotation or a forced frame, and a
  // cache clear whenever the chart content changed.
  std::mt19937 rng(5);
  const int scales[] = {12000, 20000, 30000};
  const int frame_flags[] = {VIEW_DRAW_NOWAIT, VIEW_DRAW_NOWAIT | VIEW_DRAW_BGDIRECT, VIEW_DRAW_TOP,
                             VIEW_DRAW_NOWAIT, VIEW_DRAW_NOWAIT | VIEW_DRAW_BGDIRECT | VIEW_DRAW_FORCE};
  int frames = 0, bad = 0, clears = 0;
  // About 4 s, and at least enough work of each kind; the hard stop only ends a stuck run.
  auto start = std::chrono::steady_clock::now();
  auto until = start + std::chrono::seconds(4), hard_stop = start + std::chrono::seconds(120);
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    bool enough = frames >= 50 && changes.load() >= 20 && clears >= 5;
    if ((now >= until && enough) || now >= hard_stop) break;
    int rc;
    if (changed.exchange(false)) {
      LoaderCacheClear2(&e->loader, rng() % 4 == 0);
      clears++;
      rc = S57ViewDrawD(&e->view, VIEW_DRAW_NOWAIT | VIEW_DRAW_BGDIRECT | VIEW_DRAW_FORCE);
    } else {
      int what = (int)(rng() % 20);
      if (what < 12) {
        viewMove(&e->view, (int)(rng() % 161) - 80, (int)(rng() % 161) - 80);
        rc = S57ViewDrawD(&e->view, frame_flags[rng() % 5]);
      } else if (what < 16) {
        rc = viewTransform(&e->view, scales[rng() % 3], 0, 0, VIEW_DRAW_NOWAIT);
      } else if (what < 17) {
        rc = viewTransform(&e->view, 0, (int)(rng() % 360), 1, VIEW_DRAW_NOWAIT);
      } else if (what < 18) {
        rc = S57ViewDrawD(&e->view, VIEW_DRAW_FORCE);  // drawn directly by the view thread, waited for
      } else {
        // The redraw the main window makes when the callback arrives.
        rc = S57ViewDrawD(&e->view, VIEW_DRAW_NOWAIT);
        S57ViewCheckComplete(&e->view);
      }
    }
    frames++;
    if (!Acceptable(rc)) bad++;
    // Keep the centre over the charts.
    double lon, lat;
    if (viewGetLL(&e->view, e->conf.client_width / 2, e->conf.client_height / 2, &lon, &lat, 0) == 0 &&
        (lon < kWest || lon > kEast || lat < kSouth || lat > kNorth))
      viewCenterLL2(&e->view, 0, (kWest + kEast) / 2, (kSouth + kNorth) / 2, 0, 0);
    if (rng() % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop = true;
  changer.join();
  printf("frames %d, chart changes %d, cache clears %d, redraw callbacks %d\n", frames, changes.load(),
         clears, g_redraws.load());

  EXPECT_EQ(0, bad) << "frames with an unexpected result";
  EXPECT_EQ(0, failures.load());
  EXPECT_GE(frames, 50);
  EXPECT_GE(changes.load(), 20);
  EXPECT_GE(clears, 5);
  EXPECT_GT(g_redraws.load(), 0);

  // With the charts settled, a forced frame shows them.
  CellMgrFreeDb(&e->db);
  ASSERT_EQ(0, CellMgrAddCell(&e->db, e->charts[0].c_str(), CELLMGR_ADD_REPLACE, nullptr, nullptr, nullptr));
  ASSERT_EQ(0, CellMgrRebuildDb(&e->db));
  ASSERT_EQ(0, viewTransformCenterLL2(&e->view, 20000, 0, 1, 0, VIEW_DRAW_FORCE, (kWest + kEast) / 2,
                                      (kSouth + kNorth) / 2, 0, 0));
  cairo_surface_flush(e->view.surface);
  const unsigned char *px = cairo_image_surface_get_data(e->view.surface);
  int stride = cairo_image_surface_get_stride(e->view.surface);
  const rgb_st &bg = Palettes.palettes[0][33];
  uint32_t ground = 0xff000000u | ((uint32_t)lround(bg.r * 255) << 16) | ((uint32_t)lround(bg.g * 255) << 8) |
                    (uint32_t)lround(bg.b * 255);
  int changed_px = 0;
  for (int y = 0; y < e->view.height; y += 4)
    for (int x = 0; x < e->view.width; x += 4)
      changed_px += *(const uint32_t *)(px + y * stride + x * 4) != ground;
  EXPECT_GT(changed_px, e->view.width * e->view.height / 32);

  // Every reference taken under stress was given back: once the view's whole-view tile and the
  // cache are gone, no cell or image is held, and the deleted cells are freed.
  S57ViewFree(&e->view);
  e->view_up = false;
  LoaderShutdown(&e->loader);
  ASSERT_EQ(0, LoaderCacheClear2(&e->loader, 1));
  for (int i = 0; i < CellMgrGetNumCells(&e->db); i++) {
    if (area_info_st *c = CellMgrGetCell(&e->db, i)) {
      EXPECT_EQ(0, c->ref_count) << c->name;
    }
  }
  for (int i = 0; i < CellMgrGetNumImages(&e->db); i++) {
    if (img_info_st *m = CellMgrGetImage(&e->db, i)) {
      EXPECT_EQ(0, m->use_count);
    }
  }
  EXPECT_EQ(nullptr, e->db.deleted);
}

}  // namespace
