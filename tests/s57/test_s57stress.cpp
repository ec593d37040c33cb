// Stress test of the object query and navigation-aid activation on the GUI thread while the tile
// loader and view threads load, transform, draw and evict vector cells and another thread adds,
// replaces and deletes them. Meant to run under ThreadSanitizer.
#include <gtest/gtest.h>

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
#include "charts/cellsel.h"
#include "charts/grid.h"
#include "charts/loader.h"
#include "charts/view.h"
#include "s57/navaid.h"
#include "s57/s57query.h"
#include "s57fixture.h"
#include "symbols/palette.h"

// cairo is not instrumented and hands its freed objects between threads through pools of its own;
// GDAL's portability layer nests two of its own mutexes in both orders when it creates one.
extern "C" const char *__tsan_default_suppressions() {
  return "called_from_lib:libcairo.so.2\ndeadlock:CPLAcquireMutex\ndeadlock:CPLCreateOrAcquireMutexEx\n";
}

using namespace s57test;

namespace {

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new VectorEnv);

struct Engine {
  nvtest::TempDir dir;
  conf_st conf{};
  grid_st grid{};
  cell_mgr_st db{};
  loader_st loader{};
  view_st view{};
  std::vector<std::string> cells;
  bool db_up = false, loader_up = false, view_up = false, palettes = false;

  bool Setup() {
    if (PaletteInit() != 0) return false;
    palettes = true;
    DefaultConf(&conf);
    conf.palette = Palettes.palettes[0];
    conf.tile_age = 6;
    conf.tile_data_age = 1;
    conf.cell_keep_passes = 1;
    conf.lat_limit = 85;
    conf.client_width = 512;
    conf.client_height = 384;
    DefaultGrid(&grid, 50000);
    grid.tile_w = grid.tile_h = 128;
    grid.ref_lat = 54.25;
    if (S57GridScale(&grid) != 0) return false;
    // Two harbour cells of one name (replacing each other) and a second cell of point aids.
    std::string a = dir.file("HARBOUR.000"), b = dir.file("AIDS.000");
    if (RunGen("navaids " + nvtest::ShellQuote(a)) != 0) return false;
    std::string pts = "[";
    for (int i = 0; i < 60; i++)
      pts += std::string(i ? "," : "") + "{\"COLOUR\":\"" + std::to_string(1 + i % 4) +
             "\",\"LITCHR\":2,\"SECTR1\":10,\"SECTR2\":" + std::to_string(60 + i) + ",\"VALNMR\":4}";
    pts += "]";
    if (RunGen("points " + nvtest::ShellQuote(b) + " " + nvtest::ShellQuote(pts)) != 0) return false;
    cells = {a, b};
    if (CellMgrInit(&db, &conf, &grid) != 0) return false;
    db_up = true;
    CellMgrFreeDb(&db);
    for (const auto &c : cells)
      if (CellMgrAddCell(&db, c.c_str(), 0, nullptr, nullptr, nullptr) != 0) return false;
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
    return viewCenterLL2(&view, 0, 10.3, 54.1, 0, 0) == 0;
  }

  ~Engine() {
    if (view_up) S57ViewFree(&view);
    if (loader_up) LoaderFree(&loader);
    if (db_up) CellMgrFree(&db);
    if (palettes) PaletteFree();
  }
};

// Replaces, deletes and adds the cells again, the spatial index dropped around each change.
void CellChanger(Engine *e, std::atomic<bool> *stop, std::atomic<int> *changes, std::atomic<int> *failures) {
  std::mt19937 rng(17);
  while (!stop->load()) {
    CellMgrFreeDb(&e->db);
    int what = (int)(rng() % 3);
    if (what < 2) {
      const std::string &path = e->cells[rng() % e->cells.size()];
      if (CellMgrAddCell(&e->db, path.c_str(), CELLMGR_ADD_REPLACE, nullptr, nullptr, nullptr) != 0) (*failures)++;
    } else {
      int n = CellMgrGetNumCells(&e->db);
      if (n > 0) {
        area_info_st *cell = CellMgrGetCell(&e->db, (int)(rng() % n));
        if (cell && CellMgrDeleteCell(&e->db, cell) != 0) (*failures)++;
      }
    }
    if (CellMgrRebuildDb(&e->db) != 0) (*failures)++;
    (*changes)++;
    std::this_thread::sleep_for(std::chrono::milliseconds(3 + rng() % 8));
  }
}

TEST(VectorQueryStress, QueriesAndActivationWhileCellsLoadDrawAndComeAndGo) {
  auto e = std::make_unique<Engine>();
  ASSERT_TRUE(e->Setup());
  std::atomic<bool> stop{false};
  std::atomic<int> changes{0}, failures{0};
  std::thread changer(CellChanger, e.get(), &stop, &changes, &failures);

  std::mt19937 rng(3);
  std::uniform_real_distribution<double> ulon(10.05, 10.95), ulat(54.05, 54.6);
  int queries = 0, answered = 0, frames = 0, activations = 0;
  auto start = std::chrono::steady_clock::now();
  auto until = start + std::chrono::seconds(3), hard_stop = start + std::chrono::seconds(60);
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    // Enough of each kind of work, with at least one query answered by a vector cell and one
    // activation (both need a cell whose data is loaded at that moment).
    bool enough = queries >= 60 && changes.load() >= 15 && frames >= 20 && answered > 0 && activations > 0;
    if ((now >= until && enough) || now >= hard_stop) break;
    int what = (int)(rng() % 10);
    if (what < 5) {
      int index = -2;
      oset_print_st *r = CellQueryLL(&e->db, (int)(rng() % 2), &index, ulon(rng), ulat(rng));
      queries++;
      if (r) {
        answered += index >= 0;
        S57FreeObjSetPrint(r);
        free(r);
      }
    } else if (what < 7) {
      // Half the clicks on a sector light of the aids cell, the others anywhere.
      double x = (double)(rng() % e->view.width), y = (double)(rng() % e->view.height);
      if (rng() % 2) {
        int i = (int)(rng() % 60);
        double gx, gy;
        S57GridCoord2Grid(&e->grid, 0, &gx, &gy, 10.01 + 0.01 * i, 54.01);
        x = gx - e->view.env.minx;
        y = e->view.env.maxy - gy;
      }
      int rc = NavaidActivateXY(&e->view, &e->db, x, y);
      activations += rc == 0;
      if (rc != 0 && rc != -12) failures++;
      S57ViewDrawD(&e->view, VIEW_DRAW_NOWAIT);
      frames++;
    } else if (what < 9) {
      viewMove(&e->view, (int)(rng() % 121) - 60, (int)(rng() % 121) - 60);
      S57ViewDrawD(&e->view, rng() % 4 ? VIEW_DRAW_NOWAIT : VIEW_DRAW_NOWAIT | VIEW_DRAW_BGDIRECT);
      double lon, lat;
      if (viewGetLL(&e->view, e->view.width / 2, e->view.height / 2, &lon, &lat, 0) == 0 &&
          (lon < 10.0 || lon > 11.0 || lat < 54.0 || lat > 55.0))
        viewCenterLL2(&e->view, 0, 10.3, 54.1, 0, 0);
      frames++;
    } else {
      // Evict every unreferenced cell's data so that the next tiles load it again.
      LoaderCacheClear2(&e->loader, 1);
    }
  }
  stop = true;
  changer.join();
  printf("queries %d (answered by a vector cell %d), frames %d, activations %d, cell changes %d\n", queries, answered,
         frames, activations, changes.load());
  EXPECT_EQ(0, failures.load());
  EXPECT_GE(queries, 60);
  EXPECT_GT(answered, 0);
  EXPECT_GT(activations, 0);
  EXPECT_GE(changes.load(), 15);

  // Every reference taken was given back.
  S57ViewFree(&e->view);
  e->view_up = false;
  LoaderShutdown(&e->loader);
  ASSERT_EQ(0, LoaderCacheClear2(&e->loader, 1));
  for (int i = 0; i < CellMgrGetNumCells(&e->db); i++) {
    if (area_info_st *c = CellMgrGetCell(&e->db, i)) {
      EXPECT_EQ(0, c->ref_count) << c->name;
    }
  }
  EXPECT_EQ(nullptr, e->db.deleted);
}

}  // namespace
