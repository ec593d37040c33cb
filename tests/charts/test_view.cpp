// Tests of the chart view: slot layout and ring, moves that keep tiles, overlay order, saved pixels, direct drawing, cache changes under the view, transforms and geometry.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "charts/selector.h"
#include "s57/navaid.h"
#include "view_rig.h"

using viewrig::Rig;

namespace {

std::set<std::pair<int, int>> QueueKeys(loader_st *loader, int from, int to) {
  std::set<std::pair<int, int>> keys;
  pthread_mutex_lock(&loader->list_lock);
  for (int i = from; i < to && i < loader->queue_len; i++) keys.insert({loader->queue[i].col, loader->queue[i].row});
  pthread_mutex_unlock(&loader->list_lock);
  return keys;
}

// Recorders of the overlays, registered with the
// view only (the loader draws none of them), in the opposite of their order.
struct Overlays {
  void Link(view_st *v) {
    viewrig::Record(v, &viewrig::kShip);
    viewrig::Record(v, &viewrig::kRoutes);
    viewrig::Record(v, &viewrig::kAis);
    viewrig::RecordPoi(v);
    viewrig::Record(v, &viewrig::kTides);
    viewrig::Record(v, &viewrig::kGrib);
  }
};

TEST(ViewLayout, BlockOfSlotsAndRingRequestedVisibleFirst) {
  Rig rig(1000, 700, 500, 350, 100000, false);
  ASSERT_TRUE(rig.ok);
  // No loader thread: the requests stay in the queue for inspection.
  ASSERT_EQ(0, LoaderInit(rig.loader, rig.db, rig.grid, rig.conf));
  LoaderShutdown(rig.loader);
  rig.view->col0 = 4;
  rig.view->row0 = -2;
  ASSERT_EQ(0, S57ViewInit(rig.view, rig.loader));
  view_st *v = rig.view;
  EXPECT_EQ(3, v->cols);
  EXPECT_EQ(3, v->rows);
  int wake = 0;
  ASSERT_EQ(0, S57ViewCheckAndMove(v, 0, &wake));
  EXPECT_EQ(1, wake);
  ASSERT_EQ(9 + 16, rig.loader->queue_len);
  // Slots first, row by row from the bottom, left to right.
  for (int k = 0; k < 9; k++) {
    EXPECT_EQ(4 + k % 3, rig.loader->queue[k].col);
    EXPECT_EQ(-2 + k / 3, rig.loader->queue[k].row);
    EXPECT_EQ(rig.grid->scale, rig.loader->queue[k].scale);
  }
  std::set<std::pair<int, int>> ring;
  for (int c = 3; c <= 7; c++) ring.insert({c, -3}), ring.insert({c, 1});
  for (int r = -2; r <= 0; r++) ring.insert({3, r}), ring.insert({7, r});
  EXPECT_EQ(ring, QueueKeys(rig.loader, 9, 25));
  // Visible box: the top edge of the block less y_off, width and height of the view.
  EXPECT_DOUBLE_EQ(4 * 500.0, v->env.minx);
  EXPECT_DOUBLE_EQ(1 * 350.0, v->env.maxy);
  EXPECT_DOUBLE_EQ(v->env.minx + 1000, v->env.maxx);
  EXPECT_DOUBLE_EQ(v->env.maxy - 700, v->env.miny);
  // Nothing moved: -16.
  EXPECT_EQ(-16, S57ViewCheckAndMove(v, 0, &wake));
}

TEST(ViewLayout, SlotBlockSizeAndPixelMapping) {
  struct Case {
    int w, h, tw, th, cols, rows;
  } cases[] = {{1000, 700, 500, 350, 3, 3}, {1001, 700, 500, 350, 4, 3}, {400, 300, 200, 200, 3, 3},
               {0, 0, 256, 256, 1, 1},     {1, 1, 256, 256, 2, 2}};
  for (const Case &c : cases) {
    Rig rig(c.w, c.h, c.tw, c.th);
    ASSERT_TRUE(rig.ok);
    EXPECT_EQ(c.cols, rig.view->cols) << c.w;
    EXPECT_EQ(c.rows, rig.view->rows) << c.h;
  }
  // Window pixel and grid point, both ways.
  Rig rig(640, 480, 256, 256);
  ASSERT_TRUE(rig.ok);
  view_st *v = rig.view;
  v->x_off = 17;
  v->y_off = 40;
  v->col0 = -3;
  v->row0 = 5;
  double gx, gy;
  ASSERT_EQ(0, S57View2Grid(v, 10, 20, &gx, &gy));
  EXPECT_DOUBLE_EQ(10 + 17 - 3 * 256.0, gx);
  EXPECT_DOUBLE_EQ((5 + v->rows) * 256.0 - (20 + 40), gy);
  int32_t xo, yo, c0, r0;
  ASSERT_EQ(0, S57ViewGrid2View(v, 10, 20, &xo, &yo, &c0, gx, gy, &r0));
  v->x_off = xo, v->y_off = yo, v->col0 = c0, v->row0 = r0;
  double gx2, gy2;
  S57View2Grid(v, 10, 20, &gx2, &gy2);
  EXPECT_DOUBLE_EQ(gx, gx2);
  EXPECT_DOUBLE_EQ(gy, gy2);
  // A window point outside the view changes nothing.
  int32_t keep[4] = {11, 12, 13, 14};
  for (auto p : {std::make_pair(-1.0, 0.0), {640.0, 0.0}, {0.0, 480.0}, {0.0, -0.5}}) {
    EXPECT_EQ(-12, S57ViewGrid2View(v, p.first, p.second, &keep[0], &keep[1], &keep[2], 0, 0, &keep[3]));
    EXPECT_EQ(11, keep[0]);
    EXPECT_EQ(14, keep[3]);
  }
}

TEST(ViewLayout, CentreAndReadBackAtRotations) {
  for (int rot : {0, 30, 90, 200}) {
    Rig rig(800, 600, 256, 256, 50000);
    ASSERT_TRUE(rig.ok);
    int rc = viewTransformCenterLL2(rig.view, 0, rot, 1, 0, VIEW_DRAW_NOWAIT, -70.45, 41.5, 0, 0);
    ASSERT_TRUE(rc == 0 || rc == -12) << rc;
    double lon, lat;
    ASSERT_EQ(0, viewGetLL(rig.view, 400, 300, &lon, &lat, 0));
    // Offsets are whole pixels: within one pixel (about 11 m here).
    EXPECT_NEAR(-70.45, lon, 2.5e-4) << rot;
    EXPECT_NEAR(41.5, lat, 2.5e-4) << rot;
    EXPECT_EQ(rot, (int)rig.grid->rotation);
    gt_envelope_st env;
    ASSERT_EQ(0, viewGetEnvelopeLL(rig.view, &env, 0));
    EXPECT_LT(env.minx, -70.45);
    EXPECT_GT(env.maxy, 41.5);
  }
}

TEST(ViewMove, DragWithinTileOnlyChangesOffsets) {
  Rig rig(600, 400, 256, 256);
  ASSERT_TRUE(rig.ok);
  ASSERT_TRUE(rig.WaitComplete());
  int32_t qe = rig.loader->queue_epoch;
  int c0 = rig.view->col0, r0 = rig.view->row0;
  int shift = 255 - rig.view->x_off;  // stays within the origin tile
  viewMove(rig.view, shift, 0);
  EXPECT_TRUE(auxViewFlags(rig.view) & VIEW_DRAGGING);
  int wake = 0;
  EXPECT_EQ(0, S57ViewCheckAndMove(rig.view, 0, &wake));
  EXPECT_EQ(0, wake);
  EXPECT_EQ(qe, rig.loader->queue_epoch);  // no new requests
  EXPECT_EQ(c0, rig.view->col0);
  EXPECT_EQ(r0, rig.view->row0);
  EXPECT_EQ(1, S57ViewCheckComplete(rig.view));
}

TEST(ViewMove, OneTileStepKeepsTilesAndQueuesOnlyWhatIsMissing) {
  Rig rig(600, 400, 256, 256);
  ASSERT_TRUE(rig.ok);
  ASSERT_TRUE(rig.WaitComplete());
  ASSERT_TRUE(rig.WaitQueueDone());  // the ring is cached too
  view_st *v = rig.view;
  int cols = v->cols, rows = v->rows;
  std::vector<tile_st *> before(cols * rows);
  for (int k = 0; k < cols * rows; k++) before[k] = v->slots[k].tile;
  int c0 = v->col0;
  v->x_off += v->tile_w;
  int wake = 0;
  ASSERT_EQ(0, S57ViewCheckAndMove(v, 0, &wake));
  EXPECT_EQ(c0 + 1, v->col0);
  for (int j = 0; j < rows; j++)
    for (int i = 0; i + 1 < cols; i++) EXPECT_EQ(before[j * cols + i + 1], v->slots[j * cols + i].tile) << i << "," << j;
  // The new column came out of the cache, where the ring had brought it.
  for (int j = 0; j < rows; j++) {
    tile_st *t = v->slots[j * cols + cols - 1].tile;
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(c0 + cols, t->col);
  }
  // Every slot has a tile: only the ring tiles not cached yet were queued.
  std::set<std::pair<int, int>> slots;
  for (int k = 0; k < cols * rows; k++) slots.insert({v->slots[k].col, v->slots[k].row});
  for (auto key : QueueKeys(rig.loader, 0, LOADER_QUEUE_MAX)) {
    EXPECT_EQ(0u, slots.count(key));
    EXPECT_TRUE(key.first == v->col0 + cols || key.first == v->col0 - 1 || key.second == v->row0 - 1 ||
                key.second == v->row0 + rows);
  }
  EXPECT_EQ(1, S57ViewCheckComplete(v));

  // Now the other way, two tiles to the left and one down: kept tiles land in their new slots.
  for (int k = 0; k < cols * rows; k++) before[k] = v->slots[k].tile;
  int r0 = v->row0;
  v->x_off -= 2 * v->tile_w;
  v->y_off += v->tile_h;
  ASSERT_EQ(0, S57ViewCheckAndMove(v, 0, &wake));
  EXPECT_EQ(c0 - 1, v->col0);
  EXPECT_EQ(r0 - 1, v->row0);
  for (int j = 0; j < rows; j++)
    for (int i = 0; i < cols; i++) {
      tile_st *t = v->slots[j * cols + i].tile;
      int oi = i - 2, oj = j - 1;
      if (oi >= 0 && oj >= 0) {
        EXPECT_EQ(before[oj * cols + oi], t) << i << "," << j;
      }
      if (t) {
        EXPECT_EQ(v->col0 + i, t->col);
        EXPECT_EQ(v->row0 + j, t->row);
      }
    }
  EXPECT_EQ(1, wake);
  ASSERT_TRUE(rig.WaitComplete());
}

TEST(ViewFrame, OverlaysInLayerOrderThroughTheContext) {
  Rig rig(640, 480, 256, 256);
  ASSERT_TRUE(rig.ok);
  Overlays o;
  o.Link(rig.view);
  OverlayLogStart();
  ASSERT_EQ(0, S57ViewDrawD(rig.view, 0));
  OverlayLogStop();
  EXPECT_EQ("GribViewDraw,TDMDrawCurrentStation,POIDrawCurrent,aisDraw,RWPMgrDraw,shipDraw", viewrig::LoggedCalls());
  EXPECT_EQ(nullptr, rig.view->cr);

  // While dragging the GRIB layer stays out.
  viewMove(rig.view, 3, 0);
  OverlayLogStart();
  ASSERT_EQ(0, S57ViewDrawD(rig.view, 0));
  OverlayLogStop();
  EXPECT_EQ("TDMDrawCurrentStation,POIDrawCurrent,aisDraw,RWPMgrDraw,shipDraw", viewrig::LoggedCalls());

  // Overlays taken out are not called.
  rig.view->flags &= ~VIEW_DRAGGING;
  EXPECT_EQ(0, ViewOverlayUnregister(rig.view, "weather"));
  EXPECT_EQ(0, ViewOverlayUnregister(rig.view, "ais"));
  EXPECT_EQ(0, ViewOverlayUnregister(rig.view, "ship"));
  EXPECT_EQ(-12, ViewOverlayUnregister(rig.view, "ship"));
  OverlayLogStart();
  ASSERT_EQ(0, S57ViewDrawD(rig.view, VIEW_DRAW_FORCE));
  OverlayLogStop();
  EXPECT_EQ("TDMDrawCurrentStation,POIDrawCurrent,RWPMgrDraw", viewrig::LoggedCalls());
}

TEST(ViewFrame, TopOverlaysOnlyRestoreSavedPixels) {
  Rig rig(640, 480, 256, 256);
  ASSERT_TRUE(rig.ok);
  Overlays o;
  o.Link(rig.view);
  ASSERT_EQ(0, S57ViewDrawD(rig.view, 0));
  cairo_surface_t *s = rig.view->surface;
  uint32_t before = viewrig::Pixel(s, 300, 200);
  // Something drawn over the frame by a top overlay.
  cairo_t *cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 0, 1);
  cairo_rectangle(cr, 290, 190, 20, 20);
  cairo_fill(cr);
  cairo_destroy(cr);
  ASSERT_NE(before, viewrig::Pixel(s, 300, 200));
  OverlayLogStart();
  ASSERT_EQ(0, S57ViewDrawD(rig.view, VIEW_DRAW_TOP));
  OverlayLogStop();
  EXPECT_EQ("RWPMgrDraw,shipDraw", viewrig::LoggedCalls());
  EXPECT_EQ(before, viewrig::Pixel(s, 300, 200));

  // A move to tiles not yet drawn leaves the frame unfinished; the saved pixels belong to the
  // old layout, so the next top-only frame composes the whole frame.
  viewMove(rig.view, 10 * rig.view->tile_w, 0);
  rig.view->flags &= ~VIEW_DRAGGING;
  ASSERT_EQ(-12, S57ViewDrawD(rig.view, VIEW_DRAW_NOWAIT));
  OverlayLogStart();
  EXPECT_EQ(0, S57ViewDrawD(rig.view, VIEW_DRAW_TOP));
  OverlayLogStop();
  EXPECT_EQ("GribViewDraw,TDMDrawCurrentStation,POIDrawCurrent,aisDraw,RWPMgrDraw,shipDraw", viewrig::LoggedCalls());
}

TEST(ViewFrame, ScaleBarAndRoseFollowTheChartFlag) {
  Rig rig(640, 480, 256, 256);
  ASSERT_TRUE(rig.ok);
  ASSERT_TRUE(viewrig::FontsUp());
  ASSERT_EQ(0, rig.Centre(-70.45, 41.5));
  ASSERT_EQ(0, S57ViewDrawD(rig.view, VIEW_DRAW_FORCE));
  ASSERT_NE(nullptr, rig.view->rose_surface);
  int cx = (int)rig.view->rose_cx, cy = (int)rig.view->rose_cy;
  uint32_t bg = viewrig::Opaque(33);
  EXPECT_FALSE(viewrig::Near(bg, viewrig::Pixel(rig.view->surface, cx, cy - 10)));  // needle
  // Settings change under the grid lock, as composition reads them under it.
  pthread_mutex_lock(&rig.loader->grid_lock);
  rig.conf->chart_flags |= CONF_CF_HIDE_SCALE;
  pthread_mutex_unlock(&rig.loader->grid_lock);
  ASSERT_EQ(0, S57ViewDrawD(rig.view, VIEW_DRAW_FORCE));
  EXPECT_TRUE(viewrig::Near(bg, viewrig::Pixel(rig.view->surface, cx, cy - 10)));
}

TEST(ViewFrame, SelectionDrawnOverTheFrameWhileActive) {
  Rig rig(640, 480, 256, 256);
  ASSERT_TRUE(rig.ok);
  ASSERT_EQ(0, rig.Centre(-70.45, 41.5));
  ASSERT_EQ(0, SelectorActivate(rig.view, nullptr, nullptr));
  ASSERT_EQ(0, S57ViewDrawD(rig.view, VIEW_DRAW_FORCE));
  ASSERT_EQ(0, SelectorClick(rig.view, 100, 100));
  ASSERT_EQ(0, SelectorClick(rig.view, 300, 250));
  ASSERT_EQ(0, S57ViewDrawD(rig.view, VIEW_DRAW_TOP));
  uint32_t sel = viewrig::Opaque(69);
  EXPECT_TRUE(viewrig::Near(sel, viewrig::Pixel(rig.view->surface, 200, 100), 40));
  EXPECT_FALSE(viewrig::Near(sel, viewrig::Pixel(rig.view->surface, 200, 175), 40));
  SelectorCancel(rig.view);
  ASSERT_EQ(0, S57ViewDrawD(rig.view, VIEW_DRAW_TOP));
  EXPECT_FALSE(viewrig::Near(sel, viewrig::Pixel(rig.view->surface, 200, 100), 40));
}

TEST(ViewDirect, ForcedFrameIsDrawnDirectlyEvenWithEveryTileCached) {
  Rig rig(640, 480, 256, 256);
  ASSERT_TRUE(rig.ok);
  ASSERT_TRUE(rig.WaitComplete());
  ASSERT_EQ(0, S57ViewDrawD(rig.view, 0));
  EXPECT_FALSE(auxViewFlags(rig.view) & VIEW_DRAWN_DIRECT);
  int e = rig.view->epoch;
  ASSERT_EQ(0, S57ViewDrawD(rig.view, VIEW_DRAW_FORCE));
  EXPECT_TRUE(auxViewFlags(rig.view) & VIEW_DRAWN_DIRECT);
  EXPECT_EQ(e + 1, rig.view->epoch);
  EXPECT_FALSE(auxViewFlags(rig.view) & (VIEW_DIRECT_REQUEST | VIEW_DIRECT_READY));
  // The next plain frame blits the tiles again.
  ASSERT_EQ(0, S57ViewDrawD(rig.view, 0));
  EXPECT_FALSE(auxViewFlags(rig.view) & VIEW_DRAWN_DIRECT);
}

TEST(ViewDirect, BackgroundDirectDrawingShownByTheNextFrame) {
  Rig rig(640, 480, 256, 256);
  ASSERT_TRUE(rig.ok);
  LoaderCacheClear2(rig.loader, 0);
  int redraws = viewrig::Redraws();
  ASSERT_EQ(-12, S57ViewDrawD(rig.view, VIEW_DRAW_FORCE | VIEW_DRAW_NOWAIT | VIEW_DRAW_BGDIRECT));
  EXPECT_TRUE(auxViewFlags(rig.view) & VIEW_REDRAW_PENDING);
  EXPECT_TRUE(auxViewFlags(rig.view) & VIEW_DIRECT_REQUEST);
  // While it is being drawn a no-wait frame says so.
  for (int k = 0; k < 1000 && !(auxViewFlags(rig.view) & VIEW_DIRECT_READY); k++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(auxViewFlags(rig.view) & VIEW_DIRECT_READY);
  for (int k = 0; k < 500 && viewrig::Redraws() == redraws; k++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(viewrig::Redraws(), redraws);
  ASSERT_EQ(0, S57ViewDrawD(rig.view, VIEW_DRAW_NOWAIT));
  EXPECT_FALSE(auxViewFlags(rig.view) & VIEW_DIRECT_REQUEST);
}

TEST(ViewDirect, NoWaitFrameWhileDirectDrawingPendingReturnsBusy) {
  Rig rig(640, 480, 256, 256);
  ASSERT_TRUE(rig.ok);
  // Hold the grid lock: the view thread cannot finish its whole-view composition.
  pthread_mutex_lock(&rig.loader->grid_lock);
  ASSERT_EQ(0, S57ViewPrepareDirect(rig.view));
  EXPECT_EQ(-23, S57ViewPrepareDirect(rig.view));
  EXPECT_EQ(-23, S57ViewDrawD(rig.view, VIEW_DRAW_NOWAIT));
  EXPECT_TRUE(auxViewFlags(rig.view) & VIEW_REDRAW_PENDING);
  pthread_mutex_unlock(&rig.loader->grid_lock);
  // A waiting frame waits for it to finish and never shows it stale.
  ASSERT_EQ(0, S57ViewDrawD(rig.view, 0));
  EXPECT_FALSE(auxViewFlags(rig.view) & VIEW_DIRECT_REQUEST);
}

TEST(ViewCache, HostileCacheClearNeverReadsFreedTiles) {
  Rig rig(600, 400, 128, 128);
  ASSERT_TRUE(rig.ok);
  for (int round = 0; round < 3; round++) {
    ASSERT_TRUE(rig.WaitComplete());
    // The cache frees every tile the slots point at.
    LoaderCacheClear2(rig.loader, round == 1);
    EXPECT_EQ(0, S57ViewCheckComplete(rig.view));
    for (int k = 0; k < rig.view->cols * rig.view->rows; k++) EXPECT_EQ(nullptr, rig.view->slots[k].tile);
    // A frame lays out again and composes from new tiles.
    ASSERT_EQ(0, S57ViewDrawD(rig.view, 0));
  }
}

TEST(ViewTransform, RotationClearsCacheNewScaleKeepsIt) {
  Rig rig(600, 400, 256, 256, 50000);
  ASSERT_TRUE(rig.ok);
  ASSERT_EQ(0, rig.Centre(-70.45, 41.5));
  ASSERT_TRUE(rig.WaitComplete());
  tile_req_st old = rig.view->slots[0];
  old.tile = nullptr;
  auto cached = [&](tile_req_st key) {
    pthread_mutex_lock(&rig.loader->list_lock);
    int rc = LoaderGetTileCache(rig.loader, &key);
    pthread_mutex_unlock(&rig.loader->list_lock);
    return rc == 0;
  };
  ASSERT_TRUE(cached(old));
  // Zoom: the tiles of the old scale stay and serve when zooming back.
  viewTransform(rig.view, 25000, 0, 0, VIEW_DRAW_NOWAIT);
  EXPECT_EQ(25000, rig.grid->scale);
  EXPECT_TRUE(cached(old));
  double lon, lat;
  viewGetLL(rig.view, 300, 200, &lon, &lat, 0);
  EXPECT_NEAR(-70.45, lon, 1e-3);
  EXPECT_NEAR(41.5, lat, 1e-3);
  // Back at the old scale the old tiles serve at once.
  EXPECT_EQ(0, viewTransform(rig.view, 50000, 0, 0, VIEW_DRAW_NOWAIT));
  // Rotate: the cache is cleared; the rotation is kept within 0 to 359.
  viewTransform(rig.view, 0, -90, 1, VIEW_DRAW_NOWAIT);
  EXPECT_EQ(270, (int)rig.grid->rotation);
  EXPECT_FALSE(cached(old));
  viewGetLL(rig.view, 300, 200, &lon, &lat, 0);
  EXPECT_NEAR(-70.45, lon, 1e-3);
  EXPECT_NEAR(41.5, lat, 1e-3);
}

TEST(ViewTransform, ResizeKeepsTopLeftAndSameSizeDoesNothing) {
  Rig rig(600, 400, 256, 256, 50000);
  ASSERT_TRUE(rig.ok);
  ASSERT_EQ(0, rig.Centre(-70.45, 41.5));
  ASSERT_EQ(0, S57ViewDrawD(rig.view, VIEW_DRAW_FORCE));
  cairo_surface_t *s = rig.view->surface;
  OverlayLogStart();
  viewrig::Record(rig.view, &viewrig::kAis);
  viewrig::Record(rig.view, &viewrig::kShip);
  EXPECT_EQ(0, viewScreenResize(rig.view, 0x3));
  EXPECT_EQ(s, rig.view->surface);
  EXPECT_EQ(0, OverlayLogCount());
  double lon, lat, lon2, lat2;
  viewGetLL(rig.view, 0, 0, &lon, &lat, 0);
  rig.conf->client_width = 900;
  rig.conf->client_height = 500;
  int rc = viewScreenResize(rig.view, 0x3);
  OverlayLogStop();
  EXPECT_TRUE(rc == 0 || rc == -12 || rc == -23) << rc;
  EXPECT_EQ(900, rig.view->width);
  EXPECT_EQ(900, cairo_image_surface_get_width(rig.view->surface));
  viewGetLL(rig.view, 0, 0, &lon2, &lat2, 0);
  EXPECT_NEAR(lon, lon2, 1e-3);
  EXPECT_NEAR(lat, lat2, 1e-3);
}

TEST(ViewLife, RefusalsAndFreeClearsTheRecord) {
  EXPECT_EQ(-1, S57ViewDrawD(nullptr, 0));
  EXPECT_EQ(-1, S57ViewInit(nullptr, nullptr));
  view_st v{};
  loader_st l{};
  EXPECT_EQ(-1, S57ViewInit(&v, &l));  // loader not initialised
  EXPECT_EQ(-1, S57ViewDrawD(&v, 0));  // not ready
  EXPECT_EQ(-1, S57ViewCheckComplete(&v));
  EXPECT_EQ(-1, viewGetLL(&v, 0, 0, nullptr, nullptr, 0));
  Rig rig(320, 240, 128, 128);
  ASSERT_TRUE(rig.ok);
  ASSERT_EQ(0, NavaidRegisterOverlay(rig.view));  // the vector side's record, freed with the view
  ASSERT_NE(nullptr, rig.view->navaid);
  EXPECT_EQ(0, S57ViewFreeData(rig.view, 1));
  EXPECT_EQ(-1, S57ViewDrawD(rig.view, 0));
  EXPECT_EQ(0, S57ViewReinit(rig.view, 1));
  EXPECT_EQ(0, S57ViewDrawD(rig.view, VIEW_DRAW_FORCE));
  EXPECT_EQ(0, S57ViewFree(rig.view));
  view_st zero{};
  EXPECT_EQ(0, memcmp(&zero, rig.view, sizeof(zero)));
}

TEST(ViewLife, DumpWritesThePictureAndReportsFailure) {
  Rig rig(320, 240, 128, 128);
  ASSERT_TRUE(rig.ok);
  ASSERT_EQ(0, S57ViewDrawD(rig.view, VIEW_DRAW_FORCE));
  nvtest::TempDir dir;
  ASSERT_EQ(0, S57DumpView(rig.view, dir.file("v.png").c_str()));
  cairo_surface_t *png = cairo_image_surface_create_from_png(dir.file("v.png").c_str());
  EXPECT_EQ(320, cairo_image_surface_get_width(png));
  cairo_surface_destroy(png);
  EXPECT_EQ(-18, S57DumpView(rig.view, "/dev/full"));
  EXPECT_EQ(-18, S57DumpView(rig.view, dir.file("missing/v.png").c_str()));
}

}  // namespace
