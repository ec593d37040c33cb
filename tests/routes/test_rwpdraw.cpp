// Drawing of routes, waypoints and tracks: tile drawing through the leg index, breaks and date-line
// jumps, positions that cannot be drawn, route legs across the date line, stored pixel positions.
#include <gtest/gtest.h>
#include <math.h>

#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "charts/records.h"
#include "routes/gpx.h"
#include "routes/route.h"
#include "routes/rtwpmgr.h"
#include "routes/rwpdraw.h"
#include "routes/track.h"
#include "routes/waypoint.h"
#include "routes/rwp_fixture.h"
#include "support/draw_rig.h"

namespace {

// A tile of the rig's grid holding the grid point (gx, gy), with its own white surface.
struct Tile {
  tile_st t{};
  explicit Tile(const grid_st *g, double gx, double gy) {
    int32_t col, row;
    S57GridTileFind(g, &col, &row, gx, gy);
    S57GridTileComp(g, &t, col, row);
    t.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, g->tile_w, g->tile_h);
    cairo_t *cr = cairo_create(t.surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  ~Tile() { cairo_surface_destroy(t.surface); }
  int Painted() const {
    int n = 0;
    for (int y = 0; y < t.height; y++)
      for (int x = 0; x < t.width; x++) n += drawrig::Rig::Painted(t.surface, x, y);
    return n;
  }
};

track_st *StoredTrack(rtwpmgr_st *mgr) {
  track_st *t = GTrackAlloc(mgr, "stored");
  RWPMgrLock(mgr);
  track_st **a = (track_st **)realloc(mgr->tracks, (size_t)(mgr->ntracks + 1) * sizeof(track_st *));
  mgr->tracks = a;
  a[mgr->ntracks++] = t;
  RWPMgrUnlock(mgr);
  return t;
}

}  // namespace

// A stored track of a million points drawn into one tile looks only at the legs near the tile;
// the tile shows the track, and a tile away from it draws nothing and walks almost nothing.
TEST(RouteDrawTrack, MillionPointTrackDrawsOnlyTheLegsOfTheTile) {
  RwpFixture fx;
  drawrig::Rig rig(512, 512, 50000, 10.0, 54.0);
  fx.conf.previous_tracks = 100;
  track_st *t = StoredTrack(fx.mgr);
  const int n = 1000000;
  ASSERT_EQ(0, auxGTrackReserve(t, n));
  // A zig-zag eastwards from 0 E to 20 E along 54 N.
  for (int i = 0; i < n; i++)
    ASSERT_EQ(0, GTrackAppendPoint(t, TP_REC, 1000 + i, 20.0 * i / n, 54.0 + ((i & 1) ? 0.001 : 0)));
  double gx, gy;
  S57GridCoord2Grid(&rig.grid, 0, &gx, &gy, 10.0, 54.0);
  {
    Tile tile(&rig.grid, gx, gy);
    ASSERT_EQ(0, RWPMgrDrawTile(fx.mgr, &tile.t, &rig.grid));
    EXPECT_GT(tile.Painted(), 100);
    EXPECT_LT(RWPDrawLegsWalked(), 20000) << "the whole track was walked for one tile";
    EXPECT_GT(RWPDrawLegsWalked(), 0);
  }
  {
    Tile far(&rig.grid, gx, gy + 5000);  // far north of the track
    ASSERT_EQ(0, RWPMgrDrawTile(fx.mgr, &far.t, &rig.grid));
    EXPECT_EQ(0, far.Painted());
    EXPECT_EQ(0, RWPDrawLegsWalked());
  }
  // A new scale projects again and the index follows.
  rig.Rescale(100000, 10.0, 54.0);
  S57GridCoord2Grid(&rig.grid, 0, &gx, &gy, 10.0, 54.0);
  Tile again(&rig.grid, gx, gy);
  ASSERT_EQ(0, RWPMgrDrawTile(fx.mgr, &again.t, &rig.grid));
  EXPECT_GT(again.Painted(), 100);
  EXPECT_LT(RWPDrawLegsWalked(), 20000);
}

// The number of stored tracks drawn into tiles: 0 draws none; the current track never goes into tiles.
TEST(RouteDrawTrack, StoredTrackCountAndCurrentTrack) {
  RwpFixture fx;
  drawrig::Rig rig(512, 512, 50000, 10.0, 54.0);
  track_st *cur = RWPMgrGetTrack(fx.mgr, 0);
  ASSERT_NE(nullptr, cur);
  GTrackAppendPoint(cur, TP_REC, 1, 9.9, 54.0);
  GTrackAppendPoint(cur, TP_REC, 2, 10.1, 54.0);
  double gx, gy;
  S57GridCoord2Grid(&rig.grid, 0, &gx, &gy, 10.0, 54.0);
  {
    Tile tile(&rig.grid, gx, gy);
    RWPMgrDrawTile(fx.mgr, &tile.t, &rig.grid);
    EXPECT_EQ(0, tile.Painted()) << "the current track was drawn into a tile";
  }
  track_st *st = StoredTrack(fx.mgr);
  GTrackAppendPoint(st, TP_REC, 1, 9.9, 54.0);
  GTrackAppendPoint(st, TP_REC, 2, 10.1, 54.0);
  fx.conf.previous_tracks = 0;
  {
    Tile tile(&rig.grid, gx, gy);
    RWPMgrDrawTile(fx.mgr, &tile.t, &rig.grid);
    EXPECT_EQ(0, tile.Painted());
  }
  fx.conf.previous_tracks = 1;
  Tile tile(&rig.grid, gx, gy);
  RWPMgrDrawTile(fx.mgr, &tile.t, &rig.grid);
  EXPECT_GT(tile.Painted(), 50);
}

// What the walk leaves out: the leg after a segment break, the jump between a date-line pair,
// legs to absent (-1000) or not finite positions; and a track smaller than 5 x 5 pixels.
TEST(RouteDrawTrack, BreaksJumpsAndBadPositionsAreNotDrawn) {
  struct Case {
    const char *name;
    uint32_t kind;  // of the middle point
    double lon, lat;
    bool gap_painted;  // whether the legs around the middle point paint the gap's centre
  };
  const Case cases[] = {
      {"recorded", TP_REC, 10.0, 54.0, true},
      {"break", TP_BREAK, 0, 0, false},
      {"absent", TP_REC, -1000, -1000, false},
      {"nan", TP_REC, NAN, 54.0, false},
      {"inf", TP_REC, 10.0, INFINITY, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RwpFixture fx;
    drawrig::Rig rig(400, 400, 50000, 10.0, 54.0);
    track_st *t = RWPMgrGetTrack(fx.mgr, 0);
    GTrackAppendPoint(t, TP_REC, 1, 9.98, 54.0);
    // Append with the kind's own record; a break carries no position.
    GTrackAppendPoint(t, c.kind, c.kind == TP_BREAK ? 0 : 2, c.lon, c.lat);
    GTrackAppendPoint(t, TP_REC, 3, 10.02, 54.0);
    GTrackAppendPoint(t, TP_REC, 4, 10.02, 54.01);  // keeps the track larger than 5 x 5
    rig.Begin();
    ASSERT_EQ(0, RWPMgrDraw(fx.mgr, &rig.view));
    // The row between the first and the third point, over several dash periods.
    double x1, y1, x2, y2;
    rig.Screen(9.985, 54.0, &x1, &y1);
    rig.Screen(10.015, 54.0, &x2, &y2);
    int row = 0;
    for (int x = (int)x1; x <= (int)x2; x++) row += rig.PaintedNear(x, y1, 1) > 0;
    EXPECT_EQ(c.gap_painted, row > 20) << row;
    // The last leg is drawn in every case.
    double x3, y3;
    rig.Screen(10.02, 54.005, &x3, &y3);
    EXPECT_GT(rig.PaintedNear(x3, y3, 9), 0);
  }
  // A date-line pair: the jump across the view is not drawn.
  RwpFixture fx;
  drawrig::Rig rig(600, 400, 2000000, 180.0, 0.0);
  track_st *t = RWPMgrGetTrack(fx.mgr, 0);
  GTrackAppendPoint(t, TP_REC, 1, 176.0, 0.0);
  GTrackAppendPoint(t, TP_REC, 2, 178.0, 0.0);
  GTrackAppendPoint(t, TP_REC, 3, -178.0, 0.0);
  GTrackAppendPoint(t, TP_REC, 4, -176.0, 0.0);
  rig.Begin();
  RWPMgrDraw(fx.mgr, &rig.view);
  double xw, yw;
  rig.Screen(179.0, 0.0, &xw, &yw);
  EXPECT_GT(rig.PaintedNear(xw, yw, 9), 0) << "the leg up to the date line";
  // Far to the west of the view (at -179 unwrapped) lies the other half; the middle of the
  // would-be jump (0 degrees longitude) is off-screen, so check that no pixel row at y is painted
  // across the whole width.
  int row = 0;
  for (int x = 0; x < 600; x++) row += rig.Painted(x, (int)yw);
  EXPECT_LT(row, 600);
  // A tiny track (under 5 x 5 pixels) is skipped whole.
  RwpFixture fx2;
  drawrig::Rig rig2(400, 400, 50000, 10.0, 54.0);
  track_st *tiny = RWPMgrGetTrack(fx2.mgr, 0);
  GTrackAppendPoint(tiny, TP_REC, 1, 10.0, 54.0);
  GTrackAppendPoint(tiny, TP_REC, 2, 10.00001, 54.00001);
  rig2.Begin();
  RWPMgrDraw(fx2.mgr, &rig2.view);
  EXPECT_EQ(0, rig2.PaintedAll());
}

// A route across the date line draws both halves and its symbols, and no line across the view
// between them; points whose position is absent or not finite draw nothing.
TEST(RouteDraw, RouteAcrossTheDateLineAndBadPoints) {
  RwpFixture fx;
  drawrig::Rig rig(800, 400, 5000000, 180.0, 10.0);
  int slot = RWPMgrAddRoute(fx.mgr);
  ASSERT_GT(slot, 0);
  route_st *r = RWPMgrGetRoute(fx.mgr, slot);
  ASSERT_EQ(0, GRouteAppendPointLL(r, 176.0, 10.0));
  ASSERT_EQ(1, GRouteAppendPointLL(r, -176.0, 10.0));
  rig.Begin();
  ASSERT_EQ(0, RWPMgrDraw(fx.mgr, &rig.view));
  double xa, ya, xb, yb, xm, ym;
  rig.Screen(178.0, 10.0, &xa, &ya);
  EXPECT_GT(rig.PaintedNear(xa, ya, 2), 0) << "the western half of the leg";
  rig.Screen(176.0, 10.0, &xm, &ym);
  EXPECT_GT(rig.PaintedNear(xm, ym, 6), 0) << "the first point's symbol";
  // The leg runs from 176 E eastward over the line; the long way round would paint west of 176 E.
  double xw, yw;
  rig.Screen(174.5, 10.0, &xw, &yw);
  EXPECT_EQ(0, rig.PaintedNear(xw, yw, 2)) << "a line the long way round";
  EXPECT_GT(r->stamp, 0);
  // The eastern half, seen from the other side of the date line.
  rig.Centre(-180.0, 10.0);
  rig.Begin();
  ASSERT_EQ(0, RWPMgrDraw(fx.mgr, &rig.view));
  rig.Screen(-178.0, 10.0, &xb, &yb);
  EXPECT_GT(rig.PaintedNear(xb, yb, 2), 0) << "the eastern half of the leg";
  rig.Screen(-176.0, 10.0, &xm, &ym);
  EXPECT_GT(rig.PaintedNear(xm, ym, 6), 0) << "the last point's symbol";

  // A route read from GPX comes without date-line points: its crossing leg still ends at the line
  // on each side instead of running round the world across the view.
  {
    RwpFixture g;
    std::string path = ::testing::TempDir() + "/dateline_route.gpx";
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fputs("<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
          "<rte><name>x</name><rtept lat=\"10\" lon=\"176\"/><rtept lat=\"10\" lon=\"-176\"/></rte></gpx>",
          f);
    fclose(f);
    ASSERT_GT(RWPMgrLoadFile(g.mgr, path.c_str(), RWP_FILE_ROUTES_GPX), 0);
    rig.Centre(180.0, 10.0);
    rig.Begin();
    ASSERT_EQ(0, RWPMgrDraw(g.mgr, &rig.view));
    rig.Screen(178.0, 10.0, &xa, &ya);
    EXPECT_GT(rig.PaintedNear(xa, ya, 2), 0) << "the western half of the leg";
    rig.Screen(174.5, 10.0, &xw, &yw);
    EXPECT_EQ(0, rig.PaintedNear(xw, yw, 2)) << "the leg was drawn the long way round";
    rig.Centre(-180.0, 10.0);
    rig.Begin();
    RWPMgrDraw(g.mgr, &rig.view);
    rig.Screen(-178.0, 10.0, &xb, &yb);
    EXPECT_GT(rig.PaintedNear(xb, yb, 2), 0) << "the eastern half of the leg";
    remove(path.c_str());
  }

  // Absent and not finite positions of a route point or waypoint: nothing is drawn for them.
  RwpFixture bad;
  drawrig::Rig rig2(400, 400, 50000, 10.0, 54.0);
  int s2 = RWPMgrAddRoute(bad.mgr);
  route_st *r2 = RWPMgrGetRoute(bad.mgr, s2);
  GRouteAppendPointLL(r2, 10.0, 54.0);
  GRouteAppendPointLL(r2, 10.02, 54.0);
  r2->points[1]->lat = -1000;
  r2->points[1]->lon = -1000;
  r2->stamp = 0;
  wpoint_st *w = RWPMgrWaypointAdd(bad.mgr, 10.0, 54.01);
  ASSERT_NE(nullptr, w);
  w->flags |= WPT_F_DRAW;
  w->lat = NAN;
  w->stamp = 0;
  rig2.Begin();
  ASSERT_EQ(0, RWPMgrDraw(bad.mgr, &rig2.view));
  double x0, y0, x1, y1;
  rig2.Screen(10.0, 54.0, &x0, &y0);
  rig2.Screen(10.01, 54.0, &x1, &y1);
  EXPECT_EQ(0, rig2.PaintedNear(x1, y1, 2)) << "a leg to an absent point was drawn";
  EXPECT_GT(rig2.PaintedNear(x0, y0, 6), 0) << "the good point keeps its symbol";
}

// Views centred on the date line and just either side of it, north up and turned: the route from
// 177.5 E to 171.8 W, waypoints and the mark on both sides, and the current track all show where
// they lie, whichever side of 180 degrees their positions are kept on.
TEST(RouteDraw, EverythingAcrossTheDateLineIsDrawn) {
  struct View {
    double lon;
    double rotation;
  };
  const View views[] = {{180.0, 0}, {-179.5, 0}, {179.5, 0}, {-180.0, 0}, {-179.5, 30}, {179.0, 0}};
  for (const View &v : views) {
    SCOPED_TRACE(testing::Message() << "centre " << v.lon << " rotation " << v.rotation);
    RwpFixture fx;
    drawrig::Rig rig(800, 600, 5000000, v.lon, 10.0);
    rig.grid.rotation = v.rotation;
    S57GridScale(&rig.grid);
    rig.Centre(v.lon, 10.0);
    int slot = RWPMgrAddRoute(fx.mgr);
    ASSERT_GT(slot, 0);
    route_st *r = RWPMgrGetRoute(fx.mgr, slot);
    ASSERT_EQ(0, GRouteAppendPointLL(r, 177.5, 10.0));
    ASSERT_EQ(1, GRouteAppendPointLL(r, -171.8, 10.0));
    const double wlons[] = {179.6, 179.9, -179.9, -179.6};
    for (double lon : wlons) {
      wpoint_st *w = RWPMgrWaypointAdd(fx.mgr, lon, 9.5);
      ASSERT_NE(nullptr, w);
      w->flags |= WPT_F_DRAW;
    }
    fx.mgr->mark_lon = 179.8;
    fx.mgr->mark_lat = 10.5;
    fx.mgr->mark_flags |= RWP_MARK_SET;
    track_st *t = RWPMgrGetTrack(fx.mgr, 0);
    GTrackAppendPoint(t, TP_REC, 1, 178.0, 9.0);
    GTrackAppendPoint(t, TP_REC, 2, 179.5, 9.0);
    GTrackAppendPoint(t, TP_REC, 3, -179.5, 9.0);
    GTrackAppendPoint(t, TP_REC, 4, -178.0, 9.0);
    rig.Begin();
    ASSERT_EQ(0, RWPMgrDraw(fx.mgr, &rig.view));
    struct Probe {
      const char *what;
      double lon, lat;
      int r;
    };
    const Probe probes[] = {
        {"route leg", 178.5, 10.0, 2},  {"route leg", 179.7, 10.0, 2},  {"route leg", -179.7, 10.0, 2},
        {"route leg", -178.5, 10.0, 2}, {"first point", 177.5, 10.0, 5}, {"waypoint", 179.6, 9.5, 4},
        {"waypoint", 179.9, 9.5, 4},    {"waypoint", -179.9, 9.5, 4},   {"waypoint", -179.6, 9.5, 4},
        {"mark", 179.8, 10.5, 5},       {"track", 178.7, 9.0, 3},       {"track", 179.8, 9.0, 3},
        {"track", -179.8, 9.0, 3},      {"track", -178.7, 9.0, 3},
    };
    int seen = 0;
    for (const Probe &p : probes) {
      double x, y;
      rig.ScreenNear(p.lon, p.lat, &x, &y);
      if (!rig.OnView(x, y, 10)) continue;
      seen++;
      EXPECT_GT(rig.PaintedNear(x, y, p.r), 0) << p.what << " at " << p.lon << "," << p.lat;
    }
    EXPECT_GE(seen, 10);
    // Nothing runs the long way round: the row of the route is not painted from edge to edge.
    double x, y;
    rig.ScreenNear(179.9, 10.0, &x, &y);
    if (v.rotation == 0) {
      int row = 0;
      for (int i = 0; i < 800; i++) row += rig.Painted(i, (int)y);
      EXPECT_LT(row, 780);
    }
  }
}

// A stored track east of the date line reaches the tiles just west of it (unwrapped longitudes
// below -180), as the charts there do.
TEST(RouteDrawTrack, StoredTrackInTilesAcrossTheDateLine) {
  RwpFixture fx;
  fx.conf.previous_tracks = 100;
  drawrig::Rig rig(400, 400, 2000000, 180.0, 0.0);
  track_st *t = StoredTrack(fx.mgr);
  GTrackAppendPoint(t, TP_REC, 1, 179.0, 0.0);
  GTrackAppendPoint(t, TP_REC, 2, 179.99, 0.0);
  GTrackAppendPoint(t, TP_REC, 3, 179.99, 0.3);
  for (double lon : {-180.005, 179.995}) {
    SCOPED_TRACE(lon);
    double gx, gy;
    S57GridCoord2Grid(&rig.grid, 0, &gx, &gy, lon, 0.1);
    Tile tile(&rig.grid, gx, gy);
    ASSERT_EQ(0, RWPMgrDrawTile(fx.mgr, &tile.t, &rig.grid));
    EXPECT_GT(tile.Painted(), 20);
  }
}

// The pixel positions that the pointer operations rely on: after a frame, each click finds the
// route point or waypoint under it through the stored positions of the current stamp.
TEST(RouteDraw, StoredPixelsPickRoutePointsOnAGrid) {
  RwpFixture fx;
  drawrig::Rig rig(600, 600, 50000, 10.0, 54.0);
  int slot = RWPMgrAddRoute(fx.mgr);
  route_st *r = RWPMgrGetRoute(fx.mgr, slot);
  // A 3 x 3 grid of route points 0.02 degrees apart.
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++) GRouteAppendPointLL(r, 9.98 + 0.02 * i, 53.99 + 0.01 * j);
  rig.Begin();
  ASSERT_EQ(0, RWPMgrDraw(fx.mgr, &rig.view));
  auto pick = [&](double x, double y) {
    double gx = rig.view.env.minx + x, gy = rig.view.env.maxy - y;
    int best = -1;
    double bd = 13;
    for (int k = 0; k < r->count; k++) {
      rtpoint_st *p = r->points[k];
      if (r->stamp != rig.grid.epoch) return -2;
      double d = hypot(p->x - gx, p->y - gy);
      if (d < bd) bd = d, best = k;
    }
    return best;
  };
  struct Click {
    int point;     // route point clicked near, -1 none
    double dx, dy;  // pixel offset from it
    int want;
  };
  const Click clicks[] = {{0, 0, 0, 0}, {4, 3, -2, 4}, {8, -12, 0, 8}, {2, 0, 12.5, 2}, {5, 13, 0, -1}, {6, 0, 0, 6}};
  for (const Click &c : clicks) {
    double x, y;
    rtpoint_st *p = r->points[c.point];
    rig.Screen(p->lon, p->lat, &x, &y);
    EXPECT_EQ(c.want, pick(x + c.dx, y + c.dy)) << "click near point " << c.point;
  }
  // After a change of scale the stamps are stale until the next frame.
  rig.Rescale(25000, 10.0, 54.0);
  EXPECT_EQ(-2, pick(300, 300));
  rig.Begin();
  RWPMgrDraw(fx.mgr, &rig.view);
  double x, y;
  rig.Screen(r->points[4]->lon, r->points[4]->lat, &x, &y);
  EXPECT_EQ(4, pick(x, y));
}

// Null arguments are refused.
// Route lines laid from their pictures straight into a plain image are what cairo strokes itself
// (into a group, which makes the drawing go through cairo): routes inside the view, running off
// its edges, with a leg of no length and one outside, over one translucent ground; again from the
// kept pictures, and after the view moved by whole pixels and by a fraction of one.
TEST(RouteDraw, LaidLinesAreWhatCairoDraws) {
  RwpFixture fx;
  drawrig::Rig rig(500, 400, 50000, 10.0, 54.0);
  const double pts[][2] = {{60, 50}, {200, 120}, {200, 120}, {420, 90}, {300, 330},  // inside
                           {-80, 200}, {250, 260}, {620, 380}, {640, -40}};          // off the edges
  auto add = [&](int from, int to) {
    route_st *r = RWPMgrGetRoute(fx.mgr, RWPMgrAddRoute(fx.mgr));
    for (int i = from; i < to; i++) {
      double lon, lat;
      S57GridBackCoord(&rig.grid, 0, &lon, &lat, rig.view.env.minx + pts[i][0], rig.view.env.maxy - pts[i][1]);
      GRouteAppendPointLL(r, lon, lat);
    }
  };
  add(0, 5);
  add(5, 9);
  add(0, 2);
  auto draw = [&](bool through_cairo) {
    return drawrig::OverGround(rig, through_cairo, [&] { EXPECT_EQ(0, RWPMgrDraw(fx.mgr, &rig.view)); });
  };
  const double moves[][2] = {{0, 0}, {0, 0}, {7, -3}, {0.5, 0.25}};
  for (const auto &mv : moves) {
    SCOPED_TRACE(testing::Message() << mv[0] << " " << mv[1]);
    rig.view.env.minx += mv[0], rig.view.env.maxx += mv[0];
    rig.view.env.miny += mv[1], rig.view.env.maxy += mv[1];
    const std::vector<unsigned char> laid = draw(false), cairo = draw(true);
    // Channels off by one at a few pixels at most: cairo's own sums along a row of a path. The
    // view's outermost pixels are left out: where the view's edge cuts a line cairo's coverage of
    // the last pixel differs from the uncut line's.
    int worst = 0, differ = 0, painted = 0;
    drawrig::FrameDiff(rig, laid, cairo, 1, &worst, &differ);
    const int stride = cairo_image_surface_get_stride(rig.surface);
    for (int y = 0; y < rig.view.height; y++)
      for (int x = 0; x < rig.view.width; x++) painted += laid[(size_t)y * stride + x * 4 + 3] != laid[3];
    EXPECT_LE(worst, 1);
    EXPECT_LE(differ, 16);
    EXPECT_GT(painted, 2000) << "no lines drawn";
  }
}

TEST(RouteDraw, NullArguments) {
  RwpFixture fx;
  drawrig::Rig rig(100, 100, 50000, 10.0, 54.0);
  tile_st tile{};
  EXPECT_EQ(-1, RWPMgrDraw(nullptr, &rig.view));
  EXPECT_EQ(-1, RWPMgrDraw(fx.mgr, nullptr));
  EXPECT_EQ(-1, RWPMgrDrawTile(fx.mgr, nullptr, &rig.grid));
  EXPECT_EQ(-1, RWPMgrDrawTile(fx.mgr, &tile, nullptr));
  EXPECT_EQ(-1, RWPMgrDrawTrack(nullptr, &rig.view, nullptr, nullptr, 1));
  EXPECT_EQ(-1, RWPMgrDrawTrack(RWPMgrGetTrack(fx.mgr, 0), nullptr, &tile, nullptr, 1));
  EXPECT_EQ(-1, RWPMgrDrawRoute(nullptr, &rig.view, 0));
}

// Tile drawing of the stored tracks on two threads while the GUI thread records into the current
// track, draws it into the view and closes it into the stored tracks.
TEST(RouteDrawThreads, TilesWhileTheCurrentTrackCloses) {
  RwpFixture fx;
  drawrig::Rig rig(300, 300, 50000, 10.0, 54.0);
  track_st *st = StoredTrack(fx.mgr);
  for (int i = 0; i < 2000; i++) GTrackAppendPoint(st, TP_REC, 1 + i, 9.98 + 0.00002 * i, 54.0 + 0.00001 * (i % 7));
  double gx, gy;
  S57GridCoord2Grid(&rig.grid, 0, &gx, &gy, 10.0, 54.0);
  std::atomic<bool> stop{false};
  std::atomic<int> tiles{0};
  auto worker = [&] {
    Tile tile(&rig.grid, gx, gy);
    while (!stop.load()) {
      RWPMgrDrawTile(fx.mgr, &tile.t, &rig.grid);
      tiles++;
    }
  };
  std::thread a(worker), b(worker);
  for (int round = 0; round < 20; round++) {
    track_st *cur = RWPMgrGetTrack(fx.mgr, 0);
    for (int i = 0; i < 50; i++) GTrackAppendPoint(cur, TP_REC, 100000 + round * 100 + i, 9.99 + 0.0002 * i, 54.001);
    rig.Begin();
    RWPMgrDraw(fx.mgr, &rig.view);
    RWPMgrTrackCurrent2Last(fx.mgr);
  }
  while (tiles.load() < 10) std::this_thread::yield();
  stop = true;
  a.join();
  b.join();
  EXPECT_EQ(22, RWPMgrGetNumTracks(fx.mgr));
}
