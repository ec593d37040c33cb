// Tests of the overlay table and of the frame composer over registered overlays: the one order whatever the registration order, replacement and removal, keyed layers kept between frames, keyless overlays drawn every frame, the loader's tile rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charts/ovltable.h"
#include "symbols/textbox.h"
#include "view_rig.h"

namespace {

ovl_row_st Row(const char *name, int order, int tile_order, void *rec) {
  ovl_row_st r = {};
  r.name = name;
  r.order = order;
  r.tile_order = tile_order;
  r.layer = -1;
  r.rec = rec;
  return r;
}

// The rig's view centred off Newport with its tiles loaded.
bool Ready(viewrig::Rig &rig) { return rig.ok && rig.Centre(-70.45, 41.5) == 0 && rig.WaitComplete(); }

std::string Names(const ovl_table_st &t) {
  std::string out;
  for (int i = 0; i < t.count; i++) out += (i ? "," : "") + std::string(t.rows[i].name);
  return out;
}

TEST(OvlTable, RowsKeepTheirOrderWhateverTheRegistrationOrder) {
  int rec = 0;
  ovl_table_st t = {};
  const ovl_row_st rows[] = {
      Row("ship", OVL_ORDER_SHIP, 0, &rec),       Row("weather", OVL_ORDER_WEATHER, 0, &rec),
      Row("routes", OVL_ORDER_ROUTES, OVL_TILE_ROUTES, &rec), Row("navaid", OVL_ORDER_NAVAID, 0, &rec),
      Row("ais", OVL_ORDER_AIS, 0, &rec),         Row("poi", OVL_ORDER_POI, 0, &rec),
      Row("tides", OVL_ORDER_TIDES, OVL_TILE_TIDES, &rec),
  };
  for (const ovl_row_st &r : rows) ASSERT_EQ(0, OvlTableAdd(&t, &r, 0));
  EXPECT_EQ("weather,navaid,tides,poi,ais,routes,ship", Names(t));
  // By tile order: stored tracks before tide stations; rows of one place keep their arrival order.
  ovl_table_st tiles = {};
  for (const ovl_row_st &r : rows) ASSERT_EQ(0, OvlTableAdd(&tiles, &r, 1));
  EXPECT_EQ("ship,weather,navaid,ais,poi,routes,tides", Names(tiles));

  // The same name replaces its row, in its new place.
  int other = 0;
  ovl_row_st moved = Row("weather", OVL_ORDER_SHIP + 1, 0, &other);
  ASSERT_EQ(0, OvlTableAdd(&t, &moved, 0));
  EXPECT_EQ("navaid,tides,poi,ais,routes,ship,weather", Names(t));
  EXPECT_EQ(&other, OvlTableFind(&t, "weather")->rec);
  // A row passed from inside the table is copied before the table moves.
  ASSERT_EQ(0, OvlTableAdd(&t, &t.rows[0], 0));
  EXPECT_EQ("navaid,tides,poi,ais,routes,ship,weather", Names(t));
  EXPECT_EQ(OVL_ORDER_NAVAID, t.rows[0].order);

  EXPECT_EQ(0, OvlTableRemove(&t, "ais"));
  EXPECT_EQ(-12, OvlTableRemove(&t, "ais"));
  EXPECT_EQ(nullptr, OvlTableFind(&t, "ais"));
  EXPECT_EQ("navaid,tides,poi,routes,ship,weather", Names(t));
}

TEST(OvlTable, RefusalsAndAFullTable) {
  int rec = 0;
  ovl_table_st t = {};
  ovl_row_st r = Row("a", 1, 0, &rec);
  EXPECT_EQ(-1, OvlTableAdd(nullptr, &r, 0));
  EXPECT_EQ(-1, OvlTableAdd(&t, nullptr, 0));
  ovl_row_st nameless = Row(nullptr, 1, 0, &rec), recless = Row("a", 1, 0, nullptr);
  EXPECT_EQ(-1, OvlTableAdd(&t, &nameless, 0));
  EXPECT_EQ(-1, OvlTableAdd(&t, &recless, 0));
  EXPECT_EQ(-1, OvlTableRemove(&t, nullptr));
  EXPECT_EQ(nullptr, OvlTableFind(nullptr, "a"));
  std::vector<std::string> names;
  for (int i = 0; i <= OVL_TABLE_MAX; i++) names.push_back("row" + std::to_string(i));
  for (int i = 0; i < OVL_TABLE_MAX; i++) {
    ovl_row_st row = Row(names[i].c_str(), i, 0, &rec);
    ASSERT_EQ(0, OvlTableAdd(&t, &row, 0));
  }
  ovl_row_st extra = Row(names[OVL_TABLE_MAX].c_str(), 0, 0, &rec);
  EXPECT_EQ(-10, OvlTableAdd(&t, &extra, 0));
  EXPECT_EQ(OVL_TABLE_MAX, t.count);
  ovl_row_st again = Row(names[3].c_str(), 99, 0, &rec);  // a replacement fits
  EXPECT_EQ(0, OvlTableAdd(&t, &again, 0));
  EXPECT_EQ(names[3], t.rows[OVL_TABLE_MAX - 1].name);
}

// An overlay that paints a red square and counts its drawings; its key is set by the test.
struct Square {
  uint64_t key = 1;
  int keyed = 1;  // 0: no key to give (the frame is composed anew)
  int draws = 0;
  static int Key(view_st *, void *rec, uint64_t *key) {
    Square *s = (Square *)rec;
    if (!s->keyed) return -1;
    *key = s->key;
    return 0;
  }
  static int Draw(view_st *v, void *rec) {
    ((Square *)rec)->draws++;
    cairo_set_source_rgb(v->cr, 1, 0, 0);
    cairo_rectangle(v->cr, 100, 100, 20, 20);
    cairo_fill(v->cr);
    return 0;
  }
};

TEST(ViewOverlays, AKeyedLayerIsDrawnAgainOnlyWhenItsKeyChanges) {
  viewrig::Rig rig(640, 480, 256, 256);
  ASSERT_TRUE(Ready(rig));
  Square sq;
  ovl_row_st row = Row("routes", OVL_ORDER_ROUTES, 0, &sq);
  row.pass = VIEW_OVERLAYS_LIVE;
  row.layer = OVL_LAYER_ROUTES;
  row.key = Square::Key;
  row.draw = Square::Draw;
  ASSERT_EQ(0, ViewOverlayRegister(rig.view, &row));
  EXPECT_EQ(1, ViewOverlayLinked(rig.view, "routes"));
  const uint32_t red = 0xffff0000u;
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(0, S57ViewDrawD(rig.view, 0));
    EXPECT_EQ(red, viewrig::Pixel(rig.view->surface, 110, 110)) << i;
  }
  EXPECT_EQ(1, sq.draws);  // the kept frame and layer serve the same key
  sq.key = 2;
  ASSERT_EQ(0, S57ViewDrawD(rig.view, 0));
  EXPECT_EQ(2, sq.draws);
  EXPECT_EQ(red, viewrig::Pixel(rig.view->surface, 110, 110));

  // An overlay without key: every frame draws it, the keyed layer still comes from its picture.
  Square plain;
  plain.keyed = 0;
  ovl_row_st row2 = Row("tides", OVL_ORDER_TIDES, 0, &plain);
  row2.pass = VIEW_OVERLAYS_FRAME;
  row2.draw = Square::Draw;
  ASSERT_EQ(0, ViewOverlayRegister(rig.view, &row2));
  for (int i = 0; i < 3; i++) ASSERT_EQ(0, S57ViewDrawD(rig.view, 0));
  EXPECT_EQ(3, plain.draws);
  const int keyed_draws = sq.draws;  // a new registration dropped the cached pictures
  ASSERT_EQ(0, S57ViewDrawD(rig.view, 0));
  EXPECT_EQ(4, plain.draws);
  EXPECT_EQ(keyed_draws, sq.draws);
  EXPECT_EQ(red, viewrig::Pixel(rig.view->surface, 110, 110));

  // Taken out, neither is drawn and the square is gone.
  EXPECT_EQ(0, ViewOverlayUnregister(rig.view, "routes"));
  EXPECT_EQ(0, ViewOverlayUnregister(rig.view, "tides"));
  EXPECT_EQ(0, ViewOverlayLinked(rig.view, "routes"));
  const int before = sq.draws + plain.draws;
  ASSERT_EQ(0, S57ViewDrawD(rig.view, 0));
  EXPECT_EQ(before, sq.draws + plain.draws);
  EXPECT_NE(red, viewrig::Pixel(rig.view->surface, 110, 110));

  // Rows the view cannot take.
  EXPECT_EQ(-1, ViewOverlayRegister(nullptr, &row));
  ovl_row_st scale = row;
  scale.layer = OVL_LAYER_SCALE;  // the scale bar's own
  EXPECT_EQ(-1, ViewOverlayRegister(rig.view, &scale));
  EXPECT_EQ(-12, ViewOverlayUnregister(rig.view, "routes"));
}

// Tile rows: each tile composed calls them in their tile order, over the charts.
// Labels of the frame pass's overlays at one place: the second overlay's box goes below the
// first's, and each new frame stacks from an empty stack again.
struct Label {
  std::vector<double> tops;
  static int Draw(view_st *v, void *rec) {
    double top = 50;
    TXBStackPlace(&v->labels, 50, &top, 80, 30);
    ((Label *)rec)->tops.push_back(top);
    return 0;
  }
};

TEST(ViewOverlays, LabelsOfOverlaysAtOnePlaceAreStackedInEachFrame) {
  viewrig::Rig rig(640, 480, 256, 256);
  ASSERT_TRUE(Ready(rig));
  Label tide, poi;
  ovl_row_st a = Row("tides", OVL_ORDER_TIDES, 0, &tide), b = Row("poi", OVL_ORDER_POI, 0, &poi);
  a.pass = b.pass = VIEW_OVERLAYS_FRAME;
  a.draw = b.draw = Label::Draw;
  ASSERT_EQ(0, ViewOverlayRegister(rig.view, &b));
  ASSERT_EQ(0, ViewOverlayRegister(rig.view, &a));
  for (int i = 0; i < 3; i++) ASSERT_EQ(0, S57ViewDrawD(rig.view, VIEW_DRAW_FORCE));
  ASSERT_EQ(3u, tide.tops.size());
  ASSERT_EQ(3u, poi.tops.size());
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(50, tide.tops[i]) << "frame " << i << ": the first label moved";
    EXPECT_EQ(82, poi.tops[i]) << "frame " << i << ": the second label is not just below the first";
  }
}

TEST(LoaderOverlays, TileRowsDrawInTheirOrderOnEveryTile) {
  viewrig::Rig rig(256, 256, 256, 256);
  ASSERT_TRUE(rig.ok);
  struct Log {
    std::string calls;
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
  } log;
  struct Named {
    Log *log;
    const char *name;
  } tides{&log, "tides"}, tracks{&log, "tracks"};
  auto draw = [](tile_st *t, loader_st *, void *rec) {
    Named *n = (Named *)rec;
    pthread_mutex_lock(&n->log->m);
    n->log->calls += std::string(n->name) + (t->surface ? "," : "!,");
    pthread_mutex_unlock(&n->log->m);
    return 0;
  };
  ovl_row_st a = Row("tides", OVL_ORDER_TIDES, OVL_TILE_TIDES, &tides);
  a.draw_tile = draw;
  ovl_row_st b = Row("routes", OVL_ORDER_ROUTES, OVL_TILE_ROUTES, &tracks);
  b.draw_tile = draw;
  ASSERT_EQ(0, LoaderOverlayRegister(rig.loader, &a));
  ASSERT_EQ(0, LoaderOverlayRegister(rig.loader, &b));
  tile_req_st req = {0, 0, rig.grid->scale, rig.grid->rotation_rad, nullptr};
  ASSERT_EQ(0, LoaderGetTileDraw(rig.loader, &req));
  ASSERT_NE(nullptr, req.tile);
  EXPECT_EQ("tracks,tides,", log.calls);
  EXPECT_EQ(0, LoaderOverlayUnregister(rig.loader, "tides"));
  EXPECT_EQ(-12, LoaderOverlayUnregister(rig.loader, "tides"));
  log.calls.clear();
  TileFree(req.tile);
  free(req.tile);
  ASSERT_EQ(0, LoaderGetTileDraw(rig.loader, &req));
  EXPECT_EQ("tracks,", log.calls);
  TileFree(req.tile);
  free(req.tile);
  loader_st cold = {};
  EXPECT_EQ(-1, LoaderOverlayRegister(&cold, &a));  // not initialised
  EXPECT_EQ(-1, LoaderOverlayRegister(nullptr, &a));
}

}  // namespace
