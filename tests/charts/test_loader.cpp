// Tests of the tile loader: tiles composed from a raster chart, served from the cache, aged out by queue epochs with their references dropped, stale work dropped by the epochs, whole-view compositions interrupting ordinary ones.
#include <gtest/gtest.h>

#include <cairo.h>
#include <math.h>
#include <pthread.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "charts/cellmgr.h"
#include "charts/grid.h"
#include "charts/loader.h"
#include "base/conf.h"
#include "support/overlaylog.h"
#include "symbols/palette.h"
#include "support/testutil.h"

// Under ThreadSanitizer: cairo is not instrumented and hands its freed contexts, patterns and
// clips between threads through lock-free pools of its own, which the sanitizer cannot see; the
// memory calls made from inside cairo are therefore not checked.
extern "C" const char *__tsan_default_suppressions() { return "called_from_lib:libcairo.so.2\n"; }

namespace {

const std::string kGen = nvtest::SourcePath("tests/tools/kapgen.py");

bool Gen(const std::string &out, const std::string &opts) {
  std::string cmd = std::string(nvtest::Python()) + " " + nvtest::ShellQuote(kGen) + " make basic " +
                    nvtest::ShellQuote(out) + " " + opts;
  return nvtest::RunCommand(cmd) == 0;
}

// What the redraw callback saw.
std::atomic<int> g_redraws{0};
std::atomic<int> g_redraw_locked{0};  // calls made while a loader or database lock was held
std::atomic<int> g_reset_on_redraw{0};
struct Rig;
Rig *g_rig = nullptr;

void OnRedraw();

// One chart database with one generated raster chart, a grid at the chart's scale and a
// loader over both.
struct Rig {
  nvtest::TempDir dir;
  conf_st conf{};
  grid_st grid{};
  cell_mgr_st db{};
  loader_st loader{};
  area_info_st *chart = nullptr;
  int32_t col = 0, row = 0;  // the tile at the chart's centre
  bool loader_up = false;

  bool Setup(int tile = 64) {
    if (PaletteInit() != 0) return false;
    conf.palette = Palettes.palettes[0];
    conf.tile_age = 6;
    conf.tile_data_age = 3;
    conf.cell_keep_passes = 2;
    conf.lat_limit = 85;
    conf.redraw_fn = OnRedraw;
    grid.tile_w = grid.tile_h = tile;
    grid.dpi = 96;
    grid.scale = 20000;
    grid.ref_lat = 41.5;
    if (S57GridScale(&grid) != 0) return false;
    std::string path = dir.file("TESTA.KAP");
    if (!Gen(path, "name=TESTA scale=20000")) return false;
    if (CellMgrInit(&db, &conf, &grid) != 0) return false;
    CellMgrFreeDb(&db);
    if (CellMgrAddCell(&db, path.c_str(), 0, nullptr, nullptr, nullptr) != 0) return false;
    if (CellMgrRebuildDb(&db) != 0) return false;
    chart = CellMgrGetCell(&db, 0);
    if (!chart) return false;
    double gx, gy;
    S57GridCoord2Grid(&grid, 0, &gx, &gy, -70.45, 41.5);
    col = (int32_t)floor(gx / tile);
    row = (int32_t)floor(gy / tile);
    g_redraws = 0;
    g_redraw_locked = 0;
    g_reset_on_redraw = 0;
    g_rig = this;
    if (LoaderInit(&loader, &db, &grid, &conf) != 0) return false;
    loader_up = true;
    return true;
  }

  ~Rig() {
    if (loader_up) LoaderFree(&loader);
    g_rig = nullptr;
    CellMgrFree(&db);
    PaletteFree();
  }

  tile_req_st Key(int dc, int dr) const {
    tile_req_st r{};
    r.col = col + dc;
    r.row = row + dr;
    r.scale = grid.scale;
    r.rotation = grid.rotation_rad;
    return r;
  }

  // The cached tile of the key, found without stamping it; null when there is none.
  tile_st *Cached(const tile_req_st &key) {
    pthread_mutex_lock(&loader.list_lock);
    tile_st *found = nullptr;
    for (tile_st *t = loader.cache; t; t = t->next)
      if (t->col == key.col && t->row == key.row && t->scale == key.scale && t->rotation == key.rotation)
        found = t;
    pthread_mutex_unlock(&loader.list_lock);
    return found;
  }

  int CacheSize() {
    pthread_mutex_lock(&loader.list_lock);
    int n = 0;
    for (tile_st *t = loader.cache; t; t = t->next) n++;
    pthread_mutex_unlock(&loader.list_lock);
    return n;
  }

  // Waits (at most about a minute: a stuck loader fails the test, a slow one does not) until the
  // key's tile is in the cache.
  tile_st *WaitCached(const tile_req_st &key) {
    for (int i = 0; i < 6000; i++) {
      if (tile_st *t = Cached(key)) return t;
      thr_event_timedwait_ms(&loader.tile_ready_event, 10);
    }
    return nullptr;
  }

  // Requests one key, wakes the loader and waits for the tile.
  tile_st *Compose(const tile_req_st &key) {
    tile_req_st r = key;
    LoaderRequestTiles(&loader, &r, 1);
    LoaderPokeTodo(&loader);
    return WaitCached(key);
  }

  int ChartRefs() {
    pthread_mutex_lock(&db.data_lock);
    int n = chart->ref_count;
    pthread_mutex_unlock(&db.data_lock);
    return n;
  }

  // Waits until the loader holds grid_lock without a break for 100 polls a millisecond apart:
  // it is then blocked inside a composition step.
  bool WaitLoaderInStep() {
    int busy = 0;
    for (int i = 0; i < 60000 && busy < 100; i++) {
      if (pthread_mutex_trylock(&loader.grid_lock) == 0) {
        pthread_mutex_unlock(&loader.grid_lock);
        busy = 0;
      } else {
        busy++;
      }
      usleep(1000);
    }
    return busy >= 100;
  }
};

// True when the calling thread holds the mutex (glibc keeps the owner's thread id in it).
bool HeldHere(pthread_mutex_t *m) { return m->__data.__owner == (int)syscall(SYS_gettid); }

void OnRedraw() {
  Rig *r = g_rig;
  if (r && (HeldHere(&r->loader.list_lock) || HeldHere(&r->loader.grid_lock) ||
            HeldHere(&r->db.list_lock) || HeldHere(&r->db.data_lock)))
    g_redraw_locked++;
  if (r && g_reset_on_redraw.exchange(0)) LoaderResetTodo(&r->loader);
  g_redraws++;
}

int CountLayers(const tile_st *t, uint32_t flags) {
  int n = 0;
  const tile_layer_st *l = (const tile_layer_st *)t->layers.items;
  for (int i = 0; l && i < t->layers.count; i++) n += (l[i].flags & flags) == flags;
  return n;
}

uint32_t Pixel(cairo_surface_t *s, int x, int y) {
  cairo_surface_flush(s);
  const unsigned char *d = cairo_image_surface_get_data(s);
  return *(const uint32_t *)(d + y * cairo_image_surface_get_stride(s) + x * 4);
}

TEST(Loader, InitRefusesMissingPartsAndStopsAtOnce) {
  Rig r;
  ASSERT_TRUE(r.Setup());
  loader_st l{};
  EXPECT_EQ(-1, LoaderInit(nullptr, &r.db, &r.grid, &r.conf));
  EXPECT_EQ(-1, LoaderInit(&l, nullptr, &r.grid, &r.conf));
  EXPECT_EQ(-1, LoaderInit(&l, &r.db, nullptr, &r.conf));
  EXPECT_EQ(-1, LoaderInit(&l, &r.db, &r.grid, nullptr));
  EXPECT_EQ(-1, LoaderPokeTodo(&l));
  EXPECT_EQ(0, LoaderFree(&l));  // never initialised: only cleared
  EXPECT_EQ(LOADER_INIT | LOADER_THREAD, r.loader.flags);
  EXPECT_EQ(1, r.loader.queue_epoch);
  EXPECT_EQ(1, r.loader.grid_epoch);
  EXPECT_EQ(1, r.grid.epoch);
  // Freed right after the start, before the thread has done anything: it must be waited for.
  for (int i = 0; i < 50; i++) {
    ASSERT_EQ(0, LoaderInit(&l, &r.db, &r.grid, &r.conf));
    ASSERT_EQ(0, LoaderFree(&l));
  }
  ASSERT_EQ(0, LoaderInit(&l, &r.db, &r.grid, &r.conf));
  EXPECT_EQ(0, LoaderShutdown(&l));
  EXPECT_EQ(0, LoaderShutdown(&l));  // a second stop does not wait again
  EXPECT_EQ(0, l.running);
  EXPECT_EQ(0, LoaderFree(&l));
}

TEST(Loader, ComposesCachesAndServesFromTheCache) {
  Rig r;
  ASSERT_TRUE(r.Setup());
  // An empty cache has nothing; the request stays as it was.
  tile_req_st q = r.Key(0, 0);
  pthread_mutex_lock(&r.loader.list_lock);
  EXPECT_EQ(-12, LoaderGetTileCache(&r.loader, &q));
  pthread_mutex_unlock(&r.loader.list_lock);
  EXPECT_EQ(nullptr, q.tile);

  tile_st *t = r.Compose(r.Key(0, 0));
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(0u, t->flags & TILE_INCOMPLETE);
  EXPECT_EQ(r.col, t->col);
  EXPECT_EQ(r.row, t->row);
  EXPECT_EQ(64, t->width);
  EXPECT_EQ(64, cairo_image_surface_get_width(t->surface));
  EXPECT_EQ(1, t->used);
  EXPECT_EQ(1, t->epoch);
  EXPECT_EQ(1u, r.chart->trans_epoch);  // transformed once for grid epoch 1
  // The chart is on the tile with a reference, and its pixels replaced the background.
  EXPECT_EQ(1, CountLayers(t, LAYER_CELL | LAYER_REF));
  EXPECT_EQ(1, r.ChartRefs());
  const rgb_st &bg = Palettes.palettes[0][33];
  uint32_t ground = 0xff000000u | ((uint32_t)lround(bg.r * 255) << 16) |
                    ((uint32_t)lround(bg.g * 255) << 8) | (uint32_t)lround(bg.b * 255);
  int changed = 0;
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) changed += Pixel(t->surface, x, y) != ground;
  EXPECT_GT(changed, 64 * 64 / 2);
  EXPECT_EQ(1, r.loader.queue_len);

  // Asking again for the key adds nothing to the queue and gets the cached tile at once, also
  // after an epoch change (which restamps it).
  LoaderResetTodo(&r.loader);
  tile_req_st again[2] = {r.Key(0, 0), r.Key(0, 0)};
  ASSERT_EQ(0, LoaderRequestTiles(&r.loader, again, 2));
  EXPECT_EQ(t, again[0].tile);
  EXPECT_EQ(t, again[1].tile);
  EXPECT_EQ(0, r.loader.queue_len);
  EXPECT_EQ(2, t->used);
  pthread_mutex_lock(&r.loader.list_lock);
  EXPECT_EQ(0, LoaderGetTileCache(&r.loader, &q));
  pthread_mutex_unlock(&r.loader.list_lock);
  EXPECT_EQ(t, q.tile);

  // The redraw callback ran once per finished tile (after linking it), with no lock held.
  for (int i = 0; i < 60000 && g_redraws == 0; i++) usleep(1000);
  EXPECT_EQ(1, g_redraws);
  EXPECT_EQ(0, g_redraw_locked);
  EXPECT_EQ(-1, LoaderRequestTiles(&r.loader, nullptr, 1));
  EXPECT_EQ(0, LoaderRequestTiles(&r.loader, nullptr, 0));
}

TEST(Loader, QueueHoldsOneHundredAndComposesInRequestOrder) {
  Rig r;
  ASSERT_TRUE(r.Setup(32));
  std::vector<tile_req_st> reqs;
  for (int i = 0; i < 101; i++) reqs.push_back(r.Key(i % 10 - 5, i / 10 - 5));
  ASSERT_EQ(0, LoaderRequestTiles(&r.loader, reqs.data(), 101));
  EXPECT_EQ(100, r.loader.queue_len);
  EXPECT_EQ(reqs[99].col, r.loader.queue[99].col);
  EXPECT_EQ(reqs[99].row, r.loader.queue[99].row);
  for (const auto &q : reqs) EXPECT_EQ(nullptr, q.tile);
  LoaderPokeTodo(&r.loader);
  ASSERT_NE(nullptr, r.WaitCached(reqs[99]));
  LoaderShutdown(&r.loader);
  EXPECT_EQ(nullptr, r.Cached(reqs[100]));
  // Most recently finished first: the reverse of the request order.
  int i = 99;
  for (tile_st *t = r.loader.cache; t; t = t->next, i--) {
    ASSERT_GE(i, 0);
    EXPECT_EQ(reqs[i].col, t->col);
    EXPECT_EQ(reqs[i].row, t->row);
  }
  EXPECT_EQ(-1, i);
  EXPECT_EQ(100, g_redraws);
  EXPECT_EQ(0, g_redraw_locked);
}

TEST(Loader, TilesAgeOutByQueueEpochsAndDropTheirReferences) {
  Rig r;
  ASSERT_TRUE(r.Setup());
  tile_st *t = r.Compose(r.Key(0, 0));
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(1, t->used);
  ASSERT_EQ(1, CountLayers(t, LAYER_CELL | LAYER_REF));
  int next = 1;
  // Each epoch composes two new tiles; the second proves that the eviction run after the first
  // has finished, and both epochs' eviction passes saw the same queue epoch.
  for (int k = 1; k <= 7; k++) {
    LoaderResetTodo(&r.loader);
    ASSERT_EQ(1 + k, r.loader.queue_epoch);
    for (int b = 0; b < 2; b++, next++) ASSERT_NE(nullptr, r.Compose(r.Key(next, 3)));
    tile_st *c = r.Cached(r.Key(0, 0));
    if (k < 7) {
      ASSERT_EQ(t, c) << k;
      pthread_mutex_lock(&r.loader.list_lock);
      int layers = t->layers.count;
      cairo_surface_t *pic = t->surface;
      pthread_mutex_unlock(&r.loader.list_lock);
      EXPECT_NE(nullptr, pic) << k;
      // The layer data goes once the tile is more than the tile-data age (3) behind.
      EXPECT_EQ(k < 4 ? 1 : 0, layers) << k;
    } else {
      EXPECT_EQ(nullptr, c) << "freed after 7 epochs unused";
    }
  }
  LoaderShutdown(&r.loader);
  // Every remaining reference is one held by a cached tile's layer entry.
  int held = 0;
  for (tile_st *c = r.loader.cache; c; c = c->next) held += CountLayers(c, LAYER_CELL | LAYER_REF);
  EXPECT_GT(held, 0);
  EXPECT_EQ(held, r.ChartRefs());
  EXPECT_NE(nullptr, r.chart->bsb);
  // Clearing with the flag frees every tile and the chart's data that nothing references.
  ASSERT_EQ(0, LoaderCacheClear2(&r.loader, 1));
  EXPECT_EQ(nullptr, r.loader.cache);
  EXPECT_EQ(0, r.ChartRefs());
  EXPECT_EQ(nullptr, r.chart->bsb);
  EXPECT_EQ(0u, r.chart->trans_epoch);
  EXPECT_EQ(9, r.loader.queue_epoch);
  EXPECT_EQ(2, r.loader.grid_epoch);
  EXPECT_EQ(2, r.grid.epoch);
}

TEST(Loader, EpochChangeDropsTheRestOfTheSnapshot) {
  Rig r;
  ASSERT_TRUE(r.Setup());
  std::vector<tile_req_st> reqs;
  for (int i = 0; i < 10; i++) reqs.push_back(r.Key(i, 0));
  ASSERT_EQ(0, LoaderRequestTiles(&r.loader, reqs.data(), 10));
  // The callback of the first finished tile raises the queue epoch, as a move of the view does.
  g_reset_on_redraw = 1;
  LoaderPokeTodo(&r.loader);
  ASSERT_NE(nullptr, r.WaitCached(reqs[0]));
  LoaderShutdown(&r.loader);
  EXPECT_EQ(1, r.CacheSize());
  EXPECT_EQ(1, g_redraws);
  EXPECT_EQ(0, g_redraw_locked);
  EXPECT_EQ(2, r.loader.queue_epoch);
  EXPECT_EQ(1, r.ChartRefs());
}

TEST(Loader, CacheClearedDuringACompositionKeepsTheTileOut) {
  Rig r;
  ASSERT_TRUE(r.Setup());
  // With the database's list lock held here, the loader blocks in the chart selection of its
  // first step, holding grid_lock.
  pthread_mutex_lock(&r.db.list_lock);
  tile_req_st q = r.Key(0, 0);
  LoaderRequestTiles(&r.loader, &q, 1);
  LoaderPokeTodo(&r.loader);
  bool in_step = r.WaitLoaderInStep();
  std::thread clear([&] { LoaderCacheClear2(&r.loader, 0); });
  // The clear raises the queue epoch at once and then waits for grid_lock.
  for (int i = 0; i < 60000 && __atomic_load_n(&r.loader.queue_epoch, __ATOMIC_ACQUIRE) == 1; i++)
    usleep(1000);
  pthread_mutex_unlock(&r.db.list_lock);
  clear.join();
  ASSERT_TRUE(in_step);
  LoaderShutdown(&r.loader);
  EXPECT_EQ(0, r.CacheSize());
  EXPECT_EQ(0, g_redraws);
  EXPECT_EQ(0, r.ChartRefs());  // the freed tile gave its reference back
  EXPECT_EQ(2, r.loader.queue_epoch);
  EXPECT_EQ(2, r.grid.epoch);
}

// Registers a POI overlay row whose cell selection only records "POIGetTile"; 0 or the loader's code.
int RegisterPoiRecorder(Rig &r, ovl_row_st *row) {
  row->name = "poi";
  row->layer = -1;
  row->get_tile = [](void *, tile_st *t) {
    OverlayLogCall("POIGetTile", t->surface != nullptr);
    return 0;
  };
  row->rec = row;
  return LoaderOverlayRegister(&r.loader, row);
}

TEST(Loader, WithdrawnRequestReadsNoChartData) {
  Rig r;
  ASSERT_TRUE(r.Setup());
  ovl_row_st poi_row = {};
  ASSERT_EQ(0, RegisterPoiRecorder(r, &poi_row));
  OverlayLogStart();
  // With grid_lock held here, the loader takes the request from the queue and then waits for the
  // lock to make the tile; meanwhile the view moves on and the queue is reset.
  pthread_mutex_lock(&r.loader.grid_lock);
  tile_req_st q = r.Key(0, 0);
  LoaderRequestTiles(&r.loader, &q, 1);
  LoaderPokeTodo(&r.loader);
  bool waiting = false;
  for (int i = 0; i < 60000 && !(waiting = __atomic_load_n(&r.loader.grid_lock.__data.__lock, __ATOMIC_ACQUIRE) > 1);
       i++)
    usleep(1000);
  LoaderResetTodo(&r.loader);
  pthread_mutex_unlock(&r.loader.grid_lock);
  ASSERT_TRUE(waiting);
  // The request put again after the reset is composed in full.
  tile_req_st again = r.Key(0, 0);
  tile_st *t = r.Compose(again);
  ASSERT_NE(nullptr, t);
  LoaderShutdown(&r.loader);
  OverlayLogStop();
  EXPECT_EQ(0u, t->flags & TILE_INCOMPLETE);
  EXPECT_EQ(1, CountLayers(t, LAYER_CELL | LAYER_REF));
  EXPECT_EQ(1, r.CacheSize());
  EXPECT_EQ(1, g_redraws);
  // Only the second composition selected layers: the withdrawn one stopped before its selection
  // (which reads the chart).
  int selects = 0;
  for (int i = 0; i < OverlayLogCount(); i++) {
    overlay_call_st c;
    OverlayLogGet(i, &c);
    selects += strcmp(c.name, "POIGetTile") == 0;
  }
  EXPECT_EQ(1, selects);
}

TEST(Loader, WholeViewCompositionInterruptsAnOrdinaryTile) {
  Rig r;
  ASSERT_TRUE(r.Setup());
  // Recorders of the stored tracks' tile drawing and of the POI cells' selection.
  ovl_row_st tracks_row = {};
  tracks_row.name = "routes";
  tracks_row.tile_order = OVL_TILE_ROUTES;
  tracks_row.layer = -1;
  tracks_row.draw_tile = [](tile_st *t, loader_st *, void *) {
    OverlayLogCall("RWPMgrDrawTile", t->surface != nullptr);
    return 0;
  };
  tracks_row.rec = &tracks_row;
  ASSERT_EQ(0, LoaderOverlayRegister(&r.loader, &tracks_row));
  ovl_row_st poi_row = {};
  ASSERT_EQ(0, RegisterPoiRecorder(r, &poi_row));

  tile_st whole{};
  whole.flags = TILE_WHOLE_VIEW;
  S57GridTileComp(&r.grid, &whole, r.col - 1, r.row - 1);
  whole.x1 += 64;
  whole.y1 += 64;
  whole.width = whole.height = 128;
  S57GridBackTileEnv(&r.grid, &whole);
  whole.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 128, 128);
  whole.scale = r.grid.scale;
  whole.rotation = r.grid.rotation_rad;

  OverlayLogStart();
  pthread_mutex_lock(&r.db.list_lock);
  tile_req_st q = r.Key(0, 0);
  LoaderRequestTiles(&r.loader, &q, 1);
  LoaderPokeTodo(&r.loader);
  bool in_step = r.WaitLoaderInStep();
  int whole_rc = 1;
  std::thread view([&] { whole_rc = LoaderTileDraw(&r.loader, &whole); });
  for (int i = 0; i < 60000 && __atomic_load_n(&r.loader.abort_count, __ATOMIC_ACQUIRE) == 0; i++)
    usleep(1000);
  pthread_mutex_unlock(&r.db.list_lock);
  view.join();
  ASSERT_TRUE(in_step);
  EXPECT_EQ(0, whole_rc);
  EXPECT_EQ(0u, whole.flags & TILE_INCOMPLETE);
  EXPECT_EQ(1, CountLayers(&whole, LAYER_CELL | LAYER_REF));
  tile_st *t = r.WaitCached(q);
  ASSERT_NE(nullptr, t);
  LoaderShutdown(&r.loader);
  OverlayLogStop();
  EXPECT_EQ(0u, t->flags & TILE_INCOMPLETE);
  EXPECT_EQ(1, r.CacheSize());
  EXPECT_EQ(1, g_redraws);
  // The interrupted attempt selected its layers but drew nothing over them; the whole view and
  // the second attempt ran through.
  int selects = 0, tracks = 0;
  for (int i = 0; i < OverlayLogCount(); i++) {
    overlay_call_st c;
    OverlayLogGet(i, &c);
    selects += strcmp(c.name, "POIGetTile") == 0;
    tracks += strcmp(c.name, "RWPMgrDrawTile") == 0;
  }
  EXPECT_EQ(3, selects);
  EXPECT_EQ(2, tracks);
  EXPECT_EQ(2, r.ChartRefs());  // the cached tile and the whole-view tile
  TileFree(&whole);
  EXPECT_EQ(1, r.ChartRefs());
}

TEST(Loader, CompositionStopsWhenTheGridMoves) {
  Rig r;
  ASSERT_TRUE(r.Setup());
  LoaderShutdown(&r.loader);
  // A tile keyed for another scale than the grid's is incomplete.
  struct Case {
    const char *what;
    int dscale;
    int rc;
  } cases[] = {{"matching key", 0, 0}, {"other scale", 1000, -99}};
  for (const Case &c : cases) {
    tile_req_st q = r.Key(0, 0);
    q.scale += c.dscale;
    ASSERT_EQ(0, LoaderGetTileDraw(&r.loader, &q)) << c.what;
    ASSERT_NE(nullptr, q.tile);
    EXPECT_EQ(c.rc == 0 ? 0u : TILE_INCOMPLETE, q.tile->flags & TILE_INCOMPLETE) << c.what;
    TileFree(q.tile);
    free(q.tile);
  }
  // After LoaderTrans the grid epoch moved on: composing again restamps the tile, gives the
  // earlier layers' references back and transforms the chart once more.
  tile_st t{};
  t.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
  S57GridTileComp(&r.grid, &t, r.col, r.row);
  t.scale = r.grid.scale;
  t.rotation = r.grid.rotation_rad;
  EXPECT_EQ(0, LoaderTileDraw(&r.loader, &t));
  int32_t stale = t.epoch;
  LoaderTrans(&r.loader);
  EXPECT_EQ(stale + 1, r.grid.epoch);
  EXPECT_EQ(2, r.loader.queue_epoch);
  EXPECT_EQ(0, LoaderTileDraw(&r.loader, &t));
  EXPECT_EQ(stale + 1, t.epoch);
  EXPECT_EQ((uint32_t)(stale + 1), r.chart->trans_epoch);
  EXPECT_EQ(1, r.ChartRefs());  // the earlier composition's references were given back
  TileFree(&t);
  EXPECT_EQ(0, r.ChartRefs());
}

TEST(Loader, TileFreeDropsEveryHeldReference) {
  Rig r;
  ASSERT_TRUE(r.Setup());
  // Operations on POI entries that count the references given back.
  static int poi_refs;
  poi_refs = 1;
  static const ovl_layer_ops_st ops = {nullptr, nullptr, [](void *) {
                                         poi_refs--;
                                         return 0;
                                       }};
  LoaderPoiLayerOps(&ops);
  poi_cell_st *poi = (poi_cell_st *)&poi_refs;
  tile_st t{};
  t.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
  ASSERT_EQ(0, CellInfoRefUp(r.chart));
  ASSERT_EQ(0, CellInfoRefUp(r.chart));
  tile_layer_st entries[] = {
      {LAYER_CELL | LAYER_REF, r.chart, nullptr, nullptr, {}},
      {LAYER_CELL, r.chart, nullptr, nullptr, {}},  // no reference held: none dropped
      {LAYER_POI | LAYER_REF, nullptr, nullptr, poi, {}},
  };
  for (const auto &e : entries) {
    auto *slot = (tile_layer_st *)obj_set_alloc(&t.layers, sizeof(tile_layer_st));
    ASSERT_NE(nullptr, slot);
    *slot = e;
  }
  ASSERT_NE(nullptr, obj_set_alloc(&t.navaids, sizeof(void *)));
  EXPECT_EQ(0, TileFreeData(&t));
  EXPECT_EQ(1, r.ChartRefs());
  EXPECT_EQ(0, poi_refs);
  LoaderPoiLayerOps(nullptr);
  EXPECT_EQ(0, t.layers.count);
  EXPECT_EQ(nullptr, t.layers.items);
  EXPECT_EQ(nullptr, t.navaids.items);
  EXPECT_NE(nullptr, t.surface);  // the picture stays
  EXPECT_EQ(0, TileFree(&t));
  EXPECT_EQ(nullptr, t.surface);
  EXPECT_EQ(-1, TileFree(nullptr));
  EXPECT_EQ(-1, TileFreeData(nullptr));
  CellInfoRefDown(r.chart);
  EXPECT_EQ(0, r.ChartRefs());
}

}  // namespace
