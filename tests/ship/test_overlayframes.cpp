// Tests of frames composed with the cached overlay layers and the kept frame: after every kind of
// change a frame shows what a frame drawn wholly anew shows, also while other threads move the
// targets and the own ship.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "charts/export.h"
#include "charts/overlaycache.h"
#include "charts/view_rig.h"
#include "routes/route.h"
#include "routes/rtwpmgr.h"
#include "routes/rwpdraw.h"
#include "ship/aisdraw.h"
#include "ship/aistable.h"
#include "ship/loop_rig.h"
#include "ship/ovlscene.h"
#include "ship/shipdraw.h"
#include "ship/shiploop.h"
#include "symbols/atlas.h"
#include "symbols/chartsym.h"

namespace {

using ovlscene::Rand;

// A 480 x 360 view at 1:20,000 with 60 AIS targets (every tenth labelled), two routes, a waypoint
// and the own ship with vectors and range circles.
struct FrameRig {
  viewrig::Rig rig{480, 360, 256, 256, 20000};
  LoopRig *loop = nullptr;
  ais_table_st table{};
  int route_slot[2] = {-1, -1};
  bool ok = false;

  FrameRig() {
    if (!rig.ok || !ovlscene::Icons()) return;
    ovlscene::Settings(rig.conf);
    if (rig.Centre(-70.45, 41.5) != 0 || !rig.WaitComplete()) return;
    loop = new LoopRig(rig.conf);
    ovlscene::AttachAis(loop, &table, rig.conf);
    double lon, lat;
    LL(240, 180, &lon, &lat);
    LoopRig::Fix(&loop->loop->drawn, lon, lat, 11, 40, 1780308000);
    Rand r{3};
    ovlscene::AddTargets(&table, {230000000, 60, 4, 12, 0, 10, "VESSEL %d"}, r,
                         [this](double u, double v, double *lon, double *lat) { LL(20 + 440 * u, 20 + 320 * v, lon, lat); });
    for (int k = 0; k < 2; k++) {
      route_slot[k] = RWPMgrAddRoute(loop->mgr);
      route_st *rt = RWPMgrGetRoute(loop->mgr, route_slot[k]);
      for (int i = 0; i < 4; i++) {
        LL(60 + 110 * i, 80 + 200 * k + 30 * (i % 2), &lon, &lat);
        GRouteAppendPointLL(rt, lon, lat);
      }
    }
    ok = aisRegisterOverlay(loop->loop, rig.view) == 0 && RWPMgrRegisterOverlay(loop->mgr, rig.view, nullptr) == 0 &&
         shipRegisterOverlay(loop->loop, rig.view) == 0;
  }
  ~FrameRig() {
    ViewOverlayUnregister(rig.view, AIS_OVERLAY);
    ViewOverlayUnregister(rig.view, RWP_OVERLAY);
    ViewOverlayUnregister(rig.view, SHIP_OVERLAY);
    if (loop) {
      commAisFree(&table);
      delete loop;
    }
  }

  void LL(double x, double y, double *lon, double *lat) { viewGetLL(rig.view, x, y, lon, lat, 0); }

  std::vector<uint32_t> Frame(bool cached) {
    rig.view->cache_off = cached ? 0 : 1;
    EXPECT_EQ(0, S57ViewDrawD(rig.view, 0));
    rig.view->cache_off = 0;
    return Pixels();
  }

  // A frame whose layers are all painted from scratch.
  std::vector<uint32_t> LayersAnew() {
    OverlayCacheDrop(rig.view->cache);
    EXPECT_EQ(0, S57ViewDrawD(rig.view, 0));
    return Pixels();
  }

  // The AIS layer's picture (empty when there is none).
  std::vector<uint32_t> AisLayer() {
    overlay_cache_st *c = rig.view->cache;
    if (!c || !c->layers[OVL_LAYER_AIS].valid || !c->layers[OVL_LAYER_AIS].surface) return {};
    cairo_surface_t *s = c->layers[OVL_LAYER_AIS].surface;
    std::vector<uint32_t> px((size_t)rig.view->width * rig.view->height);
    for (int y = 0; y < rig.view->height; y++)
      for (int x = 0; x < rig.view->width; x++) px[(size_t)y * rig.view->width + x] = viewrig::Pixel(s, x, y);
    return px;
  }

  std::vector<uint32_t> Pixels() {
    std::vector<uint32_t> px((size_t)rig.view->width * rig.view->height);
    for (int y = 0; y < rig.view->height; y++)
      for (int x = 0; x < rig.view->width; x++) px[(size_t)y * rig.view->width + x] = viewrig::Pixel(rig.view->surface, x, y);
    return px;
  }

  // Target n of the table's list.
  ais_ship_st *Target(int n) {
    ais_ship_st *t = table.list;
    while (t && n-- > 0) t = t->list.next;
    return t;
  }

  // Puts target n at the window pixel (x, y).
  void MoveTo(int n, double x, double y) {
    commAisLock(&table);
    ais_ship_st *t = Target(n);
    LL(x, y, &t->lon, &t->lat);
    t->drawn_lon = t->lon;
    t->drawn_lat = t->lat;
    t->pixel_version = -1;
    commAisUnlock(&table);
  }

  // Blocks the last frame composed again: -1 all of them, 0 none (a copy of the kept frame).
  int Blocks() const { return rig.view->cache ? rig.view->cache->frame_blocks : -1; }

  // Moves target n by (dx, dy) screen pixels.
  void Shift(int n, double dx, double dy) {
    double lon0, lat0, lon1, lat1;
    LL(200, 200, &lon0, &lat0);
    LL(200 + dx, 200 + dy, &lon1, &lat1);
    commAisLock(&table);
    ais_ship_st *t = Target(n);
    t->drawn_lon = t->lon = t->lon + lon1 - lon0;
    t->drawn_lat = t->lat = t->lat + lat1 - lat0;
    t->pixel_version = -1;
    commAisUnlock(&table);
  }

  // Moves the own ship's drawn copy by (dlat, dlon) degrees and turns it by turn degrees, under
  // its lock.
  void MoveShip(double dlat, double dlon, double turn) {
    ship_view_st *s = &loop->loop->drawn;
    shipViewLock(s);
    s->lat += dlat;
    s->lon += dlon;
    s->cog = fmod(s->cog + turn, 360);
    shipViewUnlock(s);
  }

  // Moves the own ship by (dx, dy) screen pixels.
  void ShipBy(double dx, double dy) {
    double lon0, lat0, lon1, lat1;
    LL(200, 200, &lon0, &lat0);
    LL(200 + dx, 200 + dy, &lon1, &lat1);
    MoveShip(lat1 - lat0, lon1 - lon0, 0);
  }

  ais_ship_st *NewTarget(uint32_t mmsi, double x, double y) {
    ais_ship_st *t = (ais_ship_st *)calloc(1, sizeof(ais_ship_st));
    t->mmsi = mmsi;
    LL(x, y, &t->lon, &t->lat);
    t->drawn_lon = t->lon;
    t->drawn_lat = t->lat;
    t->sog = 9;
    t->cog = t->heading = 250;
    t->valid = 0x2 | 0x4 | 0x8 | 0x10;
    t->pixel_version = -1;
    t->report_time = 1780308000;
    return t;
  }
};

// Pixels that differ by more than tol in a channel.
int Differ(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, int tol) {
  int n = 0;
  for (size_t i = 0; i < a.size(); i++)
    if (!viewrig::Near(a[i], b[i], tol)) n++;
  return n;
}

// How a frame is expected to be made from the kept one.
enum Made { kParts, kWhole, kEither };

// The AIS layer, painted again only in the blocks of what changed, equals the layer painted
// from scratch, to the pixel, and so does a frame composed again in parts one composed whole from
// layers painted from scratch. A frame from the cached layers against one with the overlays
// drawn straight into it (as a layer whose data changes at every frame is): the rounding of
// blended edges may differ by a little; a stale layer differs by whole symbols.
void ExpectLikeDrawnAnew(FrameRig &f, const char *what, Made made = kEither) {
  std::vector<uint32_t> cached = f.Frame(true), ais = f.AisLayer();
  const int blocks = f.Blocks();
  if (made == kParts) {
    EXPECT_GT(blocks, 0) << what << ": composed again in parts";
  }
  if (made == kWhole) {
    EXPECT_EQ(-1, blocks) << what << ": composed whole";
  }
  std::vector<uint32_t> whole = f.LayersAnew();
  std::vector<uint32_t> ais_anew = f.AisLayer(), anew = f.Frame(false);
  ASSERT_FALSE(ais.empty()) << what;
  EXPECT_EQ(0, Differ(ais, ais_anew, 0)) << what;
  EXPECT_EQ(0, Differ(cached, whole, 0)) << what << " (" << blocks << " blocks composed again)";
  EXPECT_LE(Differ(cached, anew, 3), 40) << what;
  EXPECT_EQ(0, Differ(cached, anew, 40)) << what;
}

TEST(OverlayFrames, EveryChangeShowsInTheNextFrame) {
  FrameRig f;
  ASSERT_TRUE(f.ok);
  ExpectLikeDrawnAnew(f, "first frame");
  std::vector<uint32_t> first = f.Frame(true), again = f.Frame(true);
  EXPECT_EQ(0, Differ(first, again, 0)) << "a frame with nothing changed";

  struct Step {
    const char *what;
    std::function<void(FrameRig &)> change;
    Made made;
  };
  // The route legs run through (115, 95) and (225, 295); the own ship sits at (240, 180); the
  // rose and the scale bar take the bottom-left corner, the bar's line at y 355 from x 5.
  const Step steps[] = {
      {"a target moved",
       [](FrameRig &f) {
         commAisLock(&f.table);
         ais_ship_st *t = f.Target(5);
         t->drawn_lat = t->lat = t->lat + 0.0004;
         t->pixel_version = -1;
         commAisUnlock(&f.table);
       },
       kParts},
      {"a target moved across a block boundary", [](FrameRig &f) { f.Shift(13, 37, -5); }, kParts},
      {"a target moved on a block corner", [](FrameRig &f) { f.MoveTo(14, 128, 96); }, kParts},
      {"a labelled target moved", [](FrameRig &f) { f.Shift(20, -9, 41); }, kParts},
      {"a target moved under a route", [](FrameRig &f) { f.MoveTo(21, 115, 95); }, kParts},
      {"a target moved under the scale bar", [](FrameRig &f) { f.MoveTo(22, 24, 352); }, kParts},
      {"a target moved under the rose", [](FrameRig &f) { f.MoveTo(23, 30, 310); }, kParts},
      {"a target moved out from under the scale bar", [](FrameRig &f) { f.MoveTo(22, 150, 250); }, kParts},
      {"a target moved under the own ship", [](FrameRig &f) { f.MoveTo(24, 236, 184); }, kParts},
      {"a labelled target moved so that its label covers the own ship",
       [](FrameRig &f) { f.MoveTo(30, 214, 200); }, kParts},
      {"a target moved off the view", [](FrameRig &f) { f.Shift(17, 900, 0); }, kParts},
      {"the target moved back into the view", [](FrameRig &f) { f.Shift(17, -880, 10); }, kParts},
      {"a target given the MMSI of another", [](FrameRig &f) { f.Target(40)->mmsi = f.Target(41)->mmsi; }, kParts},
      {"one of the two moved", [](FrameRig &f) { f.Shift(41, 20, 12); }, kParts},
      {"the other moved", [](FrameRig &f) { f.Shift(40, -15, 30); }, kParts},
      {"a target removed",
       [](FrameRig &f) {
         commAisLock(&f.table);
         aisShipFree(&f.table, f.Target(9));
         commAisUnlock(&f.table);
       },
       kParts},
      {"a target added",
       [](FrameRig &f) {
         commAisLock(&f.table);
         commAisInsertMMSI(&f.table, 231000001, f.NewTarget(231000001, 250, 170));
         commAisUnlock(&f.table);
       },
       kEither},
      {"a target sent again, now first in the drawing order",
       [](FrameRig &f) {
         commAisLock(&f.table);
         ais_ship_st *t = f.Target(30), *again = f.NewTarget(t->mmsi, 0, 0);
         again->lon = again->drawn_lon = t->lon;
         again->lat = again->drawn_lat = t->lat;
         again->sog = t->sog;
         again->cog = again->heading = t->cog;
         aisShipFree(&f.table, t);
         commAisInsertMMSI(&f.table, again->mmsi, again);
         commAisUnlock(&f.table);
       },
       kEither},
      {"twenty targets moved at once",
       [](FrameRig &f) {
         for (int i = 0; i < 20; i++) f.Shift(2 * i + 1, (i % 5) - 2, 3 - (i % 7));
       },
       kEither},
      {"a label switched off", [](FrameRig &f) { f.Target(10)->local &= ~AIS_L_LABEL; }, kEither},
      {"a target moved into the view's middle with its label switched on",
       [](FrameRig &f) {
         f.MoveTo(31, 300, 60);
         f.Target(31)->local |= AIS_L_LABEL;
       },
       kParts},
      {"its label switched off", [](FrameRig &f) { f.Target(31)->local &= ~AIS_L_LABEL; }, kParts},
      {"a target turned", [](FrameRig &f) { f.Target(7)->cog = f.Target(7)->heading = f.Target(7)->cog + 90; },
       kParts},
      {"a label switched on", [](FrameRig &f) { f.Target(3)->local |= AIS_L_LABEL; }, kParts},
      {"a target in CPA alarm", [](FrameRig &f) { f.Target(8)->flags |= 0x1000u; }, kParts},
      {"a target moved by less than a pixel", [](FrameRig &f) { f.Shift(12, 0.2, 0.1); }, kEither},
      {"the own ship moved and turned",
       [](FrameRig &f) { f.MoveShip(0.0003, 0, 60); },
       kEither},
      {"the own ship moved by whole pixels", [](FrameRig &f) { f.ShipBy(1, 2); }, kParts},
      {"and back", [](FrameRig &f) { f.ShipBy(-1, -2); }, kParts},
      {"the own ship moved by whole pixels while a target moved",
       [](FrameRig &f) {
         f.ShipBy(3, -1);
         f.Shift(6, 5, 4);
       },
       kEither},
      {"the own ship moved again", [](FrameRig &f) { f.ShipBy(-2, 1); }, kParts},
      {"a target moved under the moved own ship", [](FrameRig &f) { f.MoveTo(33, 244, 181); }, kParts},
      {"the own ship moved by less than a pixel", [](FrameRig &f) { f.ShipBy(0.2, 0.1); }, kEither},
      {"the own ship moved to the view's corner, its circles mostly off the view",
       [](FrameRig &f) { f.ShipBy(225, 160); }, kEither},
      {"the own ship moved by whole pixels in the corner", [](FrameRig &f) { f.ShipBy(4, 3); }, kParts},
      {"the own ship moved off the view", [](FrameRig &f) { f.ShipBy(900, 0); }, kEither},
      {"the own ship moved back into the view", [](FrameRig &f) { f.ShipBy(-1125, -163); }, kEither},
      {"the own ship turned as it moved", [](FrameRig &f) {
         f.ShipBy(2, 0);
         f.MoveShip(0, 0, 15);
       }, kEither},
      {"range circles switched off", [](FrameRig &f) { f.rig.conf->show_flags |= SHIP_SF_NO_CIRCLES; }, kWhole},
      {"the own ship moved without range circles",
       [](FrameRig &f) { f.MoveShip(-0.0002, 0.0003, 0); },
       kParts},
      {"the own ship turned without range circles",
       [](FrameRig &f) { f.MoveShip(0, 0, 70); },
       kParts},
      {"the own ship moved while a target moved under the scale bar",
       [](FrameRig &f) {
         f.MoveShip(0.0001, 0, 0);
         f.MoveTo(22, 40, 350);
       },
       kParts},
      {"a target moved under the own ship's course line", [](FrameRig &f) { f.MoveTo(32, 262, 170); }, kParts},
      {"range circles switched on", [](FrameRig &f) { f.rig.conf->show_flags &= ~SHIP_SF_NO_CIRCLES; }, kWhole},
      {"a route point moved",
       [](FrameRig &f) {
         double lon, lat;
         f.LL(200, 150, &lon, &lat);
         ASSERT_EQ(0, GRouteMovePointLL(RWPMgrGetRoute(f.loop->mgr, f.route_slot[1]), 1, lon, lat));
       },
       kParts},
      {"a waypoint added",
       [](FrameRig &f) {
         double lon, lat;
         f.LL(330, 240, &lon, &lat);
         RWPMgrWaypointAdd(f.loop->mgr, lon, lat);
       },
       kParts},
      {"the chart moved",
       [](FrameRig &f) {
         viewMove(f.rig.view, 23, -11);
         f.rig.view->flags &= ~VIEW_DRAGGING;
       },
       kWhole},
      {"a target moved on the moved chart", [](FrameRig &f) { f.Shift(25, 15, 20); }, kParts},
      {"the chart turned",
       [](FrameRig &f) {
         EXPECT_EQ(0, viewTransform(f.rig.view, 0, 25, 1, 0));
         EXPECT_TRUE(f.rig.WaitComplete());
       },
       kWhole},
      {"a target moved on the turned chart", [](FrameRig &f) { f.Shift(26, -12, 17); }, kParts},
      {"the own ship turned on the turned chart",
       [](FrameRig &f) { f.MoveShip(0, 0, 25); },
       kEither},
      {"the chart moved by more than a tile, its tiles arriving after a frame without them",
       [](FrameRig &f) {
         viewMove(f.rig.view, 900, 700);
         f.rig.view->flags &= ~VIEW_DRAGGING;
         EXPECT_EQ(-12, S57ViewDrawD(f.rig.view, VIEW_DRAW_NOWAIT));
         EXPECT_TRUE(f.rig.WaitComplete());
       },
       kWhole},
      {"a target moved after the tiles arrived", [](FrameRig &f) { f.MoveTo(27, 300, 120); }, kParts},
      {"the speed unit changed", [](FrameRig &f) { f.rig.conf->speed_unit = 1; }, kWhole},
      {"AIS switched off", [](FrameRig &f) { f.loop->loop->flags &= ~SHIP_L_AIS; }, kEither},
  };
  for (const Step &s : steps) {
    f.Frame(true);  // the layers as they were
    EXPECT_EQ(0, f.Blocks()) << s.what << ": a copy of the kept frame before the change";
    s.change(f);
    ExpectLikeDrawnAnew(f, s.what, s.made);
    first = f.Frame(true);
  }
  // A target that moves at every frame, then stays still.
  f.loop->loop->flags |= SHIP_L_AIS;
  for (int k = 0; k < 6; k++) {
    if (k < 4) {
      commAisLock(&f.table);
      ais_ship_st *t = f.Target(11);
      t->drawn_lon = t->lon = t->lon + 0.0002;
      t->pixel_version = -1;
      commAisUnlock(&f.table);
    }
    ExpectLikeDrawnAnew(f, k < 4 ? "a target moving at every frame" : "the target still again");
  }
  // Frames made one after the other in parts, each from the one before, without a whole one
  // between them: the last equals one composed whole.
  f.Frame(true);
  std::vector<uint32_t> parts;
  for (int k = 0; k < 8; k++) {
    f.MoveTo(28 + k % 3, 100 + 37 * k, 90 + 23 * k);
    parts = f.Frame(true);
    EXPECT_GT(f.Blocks(), 0) << "move " << k << " in a row";
  }
  // A frame of the top overlays alone starts from the lower layers these frames saved.
  EXPECT_EQ(0, S57ViewDrawD(f.rig.view, VIEW_DRAW_TOP));
  std::vector<uint32_t> top = f.Pixels();
  EXPECT_EQ(0, Differ(parts, f.LayersAnew(), 0)) << "after eight frames in parts";
  EXPECT_EQ(0, S57ViewDrawD(f.rig.view, VIEW_DRAW_TOP));
  EXPECT_EQ(0, Differ(top, f.Pixels(), 0)) << "the top overlays over the saved lower layers";
}

// The export draws every overlay from the data itself: made after frames in parts and changes no
// frame has shown yet, it equals an export made with no caches at all, and it leaves the kept
// frame and the layers as they were, so the next frame is still composed in parts and right.
TEST(OverlayFrames, ExportDrawsTheDataNotTheCachedLayers) {
  FrameRig f;
  ASSERT_TRUE(f.ok);
  f.rig.conf->show_flags |= SHIP_SF_NO_CIRCLES;  // the own ship's change within a few blocks
  f.Frame(true);
  f.Frame(true);
  f.MoveTo(5, 150, 120);
  f.Frame(true);
  ASSERT_GT(f.Blocks(), 0);
  f.MoveTo(5, 300, 250);
  f.Target(7)->local |= AIS_L_LABEL;
  ship_view_st *s = &f.loop->loop->drawn;
  s->cog = fmod(s->cog + 40, 360);
  nvtest::TempDir dir;
  auto png = [&](const char *name) {
    std::vector<uint32_t> px;
    if (S57ViewDrawPDF(f.rig.view, dir.file(name).c_str(), VIEW_EXPORT_PNG) != 0) return px;
    cairo_surface_t *img = cairo_image_surface_create_from_png(dir.file(name).c_str());
    for (int y = 0; y < f.rig.view->height; y++)
      for (int x = 0; x < f.rig.view->width; x++) px.push_back(viewrig::Pixel(img, x, y));
    cairo_surface_destroy(img);
    return px;
  };
  std::vector<uint32_t> cached = png("cached.png");
  ASSERT_EQ(cached.size(), (size_t)f.rig.view->width * f.rig.view->height);
  ExpectLikeDrawnAnew(f, "the frame after the export", kParts);
  OverlayCacheDrop(f.rig.view->cache);
  f.rig.view->cache_off = 1;
  std::vector<uint32_t> plain = png("plain.png");
  f.rig.view->cache_off = 0;
  EXPECT_EQ(0, Differ(cached, plain, 0)) << "an export with and without caches";
}

// The own ship moving by whole pixels frame after frame, with other changes and still frames
// between and no frame composed whole: every frame equals the frame of a second view with the
// same scene whose every frame is composed whole from layers painted anew.
TEST(OverlayFrames, OwnShipMovingFrameAfterFrameShowsWhereItIs) {
  FrameRig f, g;
  ASSERT_TRUE(f.ok);
  ASSERT_TRUE(g.ok);
  f.Frame(true);
  f.Frame(true);
  struct Step {
    const char *what;
    std::function<void(FrameRig &)> change;
    bool parts;  // made from the frame before (else the circles' blocks are most of the view)
  };
  const Step steps[] = {
      {"moved", [](FrameRig &r) { r.ShipBy(1, 2); }, true},
      {"moved again", [](FrameRig &r) { r.ShipBy(2, -1); }, true},
      {"nothing changed", [](FrameRig &) {}, true},
      {"a target moved", [](FrameRig &r) { r.Shift(4, 6, 3); }, true},
      {"moved", [](FrameRig &r) { r.ShipBy(-3, 0); }, true},
      {"a target moved", [](FrameRig &r) { r.Shift(5, -4, 7); }, true},
      {"moved", [](FrameRig &r) { r.ShipBy(0, 3); }, true},
      {"moved while a target moved",
       [](FrameRig &r) {
         r.ShipBy(1, 1);
         r.Shift(6, 2, 2);
       },
       false},
      {"moved", [](FrameRig &r) { r.ShipBy(2, 2); }, true},
      {"nothing changed", [](FrameRig &) {}, true},
      {"moved", [](FrameRig &r) { r.ShipBy(-1, -5); }, true},
  };
  int i = 0;
  for (const Step &st : steps) {
    st.change(f);
    st.change(g);
    const std::vector<uint32_t> frame = f.Frame(true);
    if (st.parts) {
      EXPECT_GE(f.Blocks(), 0) << i << ": " << st.what << ", made from the frame before";
    }
    EXPECT_EQ(0, Differ(frame, g.LayersAnew(), 0)) << i << ": " << st.what;
    i++;
  }
}

// Frames composed on the view renderer's thread while the loop thread moves the targets under
// the table's mutex and the own ship under the drawn copy's: the frame after the last change
// shows the last data.
TEST(OverlayCacheThreads, FramesWhileTargetsAndOwnShipMove) {
  FrameRig f;
  ASSERT_TRUE(f.ok);
  std::atomic<bool> stop{false};
  std::atomic<int> frames{0};
  std::thread drawer([&] {
    while (!stop.load()) {
      S57ViewDrawD(f.rig.view, 0);
      frames++;
    }
  });
  for (int i = 0; i < 60; i++) {
    commAisLock(&f.table);
    for (ais_ship_st *t = f.table.list; t; t = t->list.next) {
      t->drawn_lat = t->lat = t->lat + (i % 2 ? -0.00003 : 0.00004);
      t->pixel_version = -1;
    }
    commAisUnlock(&f.table);
    f.MoveShip(0, 0, 7);
    if (i % 10 == 0) {
      int seen = frames.load();
      while (frames.load() == seen) std::this_thread::yield();
    }
  }
  while (frames.load() < 5) std::this_thread::yield();
  stop = true;
  drawer.join();
  ExpectLikeDrawnAnew(f, "after the threads");
}

// The same with one target and the own ship (without range circles) moving, so that the frames
// are composed again in parts from the kept one while the data changes under them.
TEST(OverlayCacheThreads, FramesInPartsWhileOneTargetAndTheOwnShipMove) {
  FrameRig f;
  ASSERT_TRUE(f.ok);
  f.rig.conf->show_flags |= SHIP_SF_NO_CIRCLES;
  std::atomic<bool> stop{false};
  std::atomic<int> frames{0}, parts{0};
  std::thread drawer([&] {
    while (!stop.load()) {
      S57ViewDrawD(f.rig.view, 0);
      if (f.Blocks() > 0) parts++;
      frames++;
    }
  });
  for (int i = 0; i < 60; i++) {
    f.MoveTo(9, 100 + 5 * i, 300 - 3 * i);
    if (i % 3 == 0) {
      f.MoveShip(0, 0, 11);
    }
    if (i % 2 == 1) {
      // Two frames: the second one started after the change (a slow drawer sees few changes at once).
      int seen = frames.load();
      while (frames.load() < seen + 2) std::this_thread::yield();
    }
  }
  stop = true;
  drawer.join();
  EXPECT_GT(parts.load(), 0);
  ExpectLikeDrawnAnew(f, "after the threads");
}

// Two views on two threads draw labels of the same texts, which share their pictures, while the
// texts change (new pictures, and the shared store emptied when full): each view's last frame
// equals one painted from scratch. Not among the thread-sanitizer tests: the drawing library
// reuses its freed contexts and clips through atomics the sanitizer cannot see, so two threads
// that draw without a lock in common are reported there.
TEST(OverlayFrames, TwoViewsOnTwoThreadsShareLabelPictures) {
  FrameRig a, b;
  ASSERT_TRUE(a.ok);
  ASSERT_TRUE(b.ok);
  for (FrameRig *f : {&a, &b})
    for (ais_ship_st *t = f->table.list; t; t = t->list.next) t->local |= AIS_L_LABEL;
  auto run = [](FrameRig *f) {
    for (int i = 0; i < 20; i++) {
      commAisLock(&f->table);
      for (ais_ship_st *t = f->table.list; t; t = t->list.next) t->sog = 0.1 * i + 0.01 * (t->mmsi % 7);
      commAisUnlock(&f->table);
      S57ViewDrawD(f->rig.view, 0);
    }
  };
  std::thread ta(run, &a), tb(run, &b);
  ta.join();
  tb.join();
  ExpectLikeDrawnAnew(a, "first view after the threads");
  ExpectLikeDrawnAnew(b, "second view after the threads");
}

}  // namespace
