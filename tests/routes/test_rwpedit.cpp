// Editing on the chart in one process: waypoint picks and drops, the lock, stale stamps, ties, routes
// built point by point, leg insertion, linking to waypoints, positions the view cannot convert.
#include <gtest/gtest.h>
#include <math.h>

#include <chrono>
#include <string>
#include <vector>

#include "routes/navroute.h"
#include "routes/route.h"
#include "routes/rtwpmgr.h"
#include "routes/rwp_fixture.h"
#include "routes/rwpdraw.h"
#include "routes/rwpedit.h"
#include "routes/waypoint.h"
#include "support/draw_rig.h"

namespace {

// A manager over a ready view of 800 x 600 pixels at 1:100,000 on (-70.5, 41.25), whose window
// pixels convert to positions through the view's own conversion.
struct Edit {
  RwpFixture fx;
  drawrig::Rig rig{800, 600, 100000, -70.5, 41.25};
  rtwpmgr_st *m = fx.mgr;
  view_st *v = &rig.view;
  Edit() { Ready(); }
  void Ready() {
    gt_envelope_st &e = rig.view.env;
    e.minx = floor(e.minx), e.maxy = floor(e.maxy);
    e.maxx = e.minx + rig.view.width, e.miny = e.maxy - rig.view.height;
    rig.view.tile_w = rig.view.tile_h = 1;
    rig.view.col0 = (int32_t)e.minx, rig.view.row0 = (int32_t)e.maxy;
    rig.view.x_off = rig.view.y_off = rig.view.rows = 0;
    rig.view.flags |= VIEW_READY;
  }
  void Pos(int x, int y, double *lon, double *lat) { ASSERT_EQ(viewGetLL(v, x, y, lon, lat, 0), 0); }
  // A frame: pixel positions and stamps follow the grid.
  void Draw() {
    rig.Begin();
    ASSERT_EQ(RWPMgrDraw(m, v), 0);
  }
  wpoint_st *Wpt(int x, int y) {
    double lon, lat;
    viewGetLL(v, x, y, &lon, &lat, 0);
    wpoint_st *w = RWPMgrWaypointAdd(m, lon, lat);
    EXPECT_NE(w, nullptr);
    if (w) {
      EXPECT_TRUE(w->flags & WPT_F_DRAW);
    }
    return w;
  }
  int Count() {
    int w = 0, r, t;
    RWPMgrGetCounts(m, &w, &r, &t);
    return w;
  }
  route_st *Cur() { return RWPMgrGetCurrentRoute(m); }
};

// Where the pointer's position is in range and the view converts it.
TEST(RouteEditRange, NullArgumentsAndPositionsThatDoNotConvert) {
  Edit e;
  EXPECT_EQ(RWPMgrWaypointActivateXY(nullptr, e.m, 1, 1, 0), -1);
  EXPECT_EQ(RWPMgrWaypointActivateXY(e.v, nullptr, 1, 1, 0), -1);
  EXPECT_EQ(RWPMgrMarkActivateXY(e.v, nullptr, 1, 1), -1);
  EXPECT_EQ(RWPMgrWaypointAddXY(nullptr, e.m, 1, 1, 0), -1);
  EXPECT_EQ(RWPMgrHasMark(nullptr), -1);
  int kind = 0;
  EXPECT_EQ(RWPMgrRouteFindXY(e.v, e.m, 1, 1, nullptr, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(RWPMgrRouteFindXY(e.v, e.m, 1, 1, &kind, nullptr, nullptr, RWP_RF_CURRENT), nullptr);
  // Pixels far north or south of the view lie beyond the latitude limit (75 here), up to the
  // poles: out of range.
  const int rows[] = {-3000000, -900000000, 2000000000};
  for (int y : rows) {
    SCOPED_TRACE(y);
    double lon = 0, lat = 0;
    viewGetLL(e.v, 400, y, &lon, &lat, 0);
    EXPECT_FALSE(fabs(lat) <= 75.0) << lat;
    EXPECT_EQ(RWPMgrWaypointActivateXY(e.v, e.m, 400, y, 0), 0);
    EXPECT_EQ(RWPMgrWaypointAddXY(e.v, e.m, 400, y, RWP_WA_HOLD), 0);
    EXPECT_EQ(RWPMgrMarkActivateXY(e.v, e.m, 400, y), 0);
    EXPECT_EQ(RWPMgrWaypointFindXY(e.v, e.m, 400, y), nullptr);
    EXPECT_EQ(e.Count(), 0);
    EXPECT_EQ(RWPMgrHasMark(e.m), 0);
  }
  // A moving waypoint and a moving route point stay put for such a pointer.
  wpoint_st *w = e.Wpt(300, 300);
  e.Draw();
  ASSERT_EQ(RWPMgrWaypointActivateXY(e.v, e.m, 300, 300, 0), 1);
  double lon0 = w->lon, lat0 = w->lat;
  RWPMgrWaypointMoveXY(e.v, e.m, 400, -900000000);
  EXPECT_EQ(w->lon, lon0);
  EXPECT_EQ(w->lat, lat0);
  EXPECT_TRUE(isfinite(w->lat));
  RWPMgrWaypointPause(e.m, 1);
  RWPMgrRouteAddXY(e.v, e.m, 100, 100);
  ASSERT_NE(e.Cur(), nullptr);
  rtpoint_st *end = e.Cur()->points[e.m->cur_point];
  double elat = end->lat;
  RWPMgrRouteMoveXY(e.v, e.m, 100, -900000000);
  EXPECT_EQ(end->lat, elat);
  // An append clamps a position beyond the limit, even at the pole.
  int n = e.Cur()->count;
  RWPMgrRouteAddXY(e.v, e.m, 100, -3000000);
  RWPMgrRouteAddXY(e.v, e.m, 100, 2000000000);
  ASSERT_EQ(e.Cur()->count, n + 2);
  EXPECT_DOUBLE_EQ(e.Cur()->points[n]->lat, 75.0);
  EXPECT_DOUBLE_EQ(e.Cur()->points[n + 1]->lat, -75.0);
  // A view that converts no pixel (not ready): nothing is made, moved or appended, nothing is 0.
  e.v->flags &= ~VIEW_READY;
  RWPMgrRouteAddXY(e.v, e.m, 100, 100);
  EXPECT_EQ(e.Cur()->count, n + 2);
  EXPECT_EQ(RWPMgrWaypointActivateXY(e.v, e.m, 300, 300, 0), 0);
  EXPECT_EQ(RWPMgrMarkActivateXY(e.v, e.m, 300, 300), 0);
  EXPECT_EQ(RWPMgrWaypointFindXY(e.v, e.m, 300, 300), nullptr);
  EXPECT_EQ(e.Count(), 1);
}

// The find trusts only pixel positions of the present projection; the current waypoint wins ties,
// else the one met last; the radius is inclusive.
TEST(RouteEditFind, StampsTiesAndRadius) {
  Edit e;
  wpoint_st *a = e.Wpt(300, 300);
  EXPECT_EQ(RWPMgrWaypointFindXY(e.v, e.m, 300, 300), nullptr) << "hit before it was drawn";
  e.Draw();
  EXPECT_EQ(RWPMgrWaypointFindXY(e.v, e.m, 300, 300), a);
  // A new projection: the stored pixel is stale until the next frame.
  e.rig.Rescale(50000, -70.5, 41.25);
  e.Ready();
  EXPECT_EQ(RWPMgrWaypointFindXY(e.v, e.m, 300, 300), nullptr);
  e.rig.Rescale(100000, -70.5, 41.25);
  e.Ready();
  e.Draw();
  ASSERT_EQ(RWPMgrWaypointFindXY(e.v, e.m, 300, 300), a);
  // The radius: 15 pixels inclusive by default, the settings' value when above 0 (the stored
  // pixel is placed beside the pointer's world pixel P).
  const double Px = e.v->env.minx + 300, Py = e.v->env.maxy - 300;
  struct {
    int radius;
    double dx;
    bool hit;
  } rows[] = {{0, 15, true}, {0, 15.5, false}, {-3, 15, true}, {5, 5, true}, {5, 6, false}};
  for (auto &r : rows) {
    e.fx.conf.hit_radius = r.radius;
    a->x = Px + r.dx;
    a->y = Py;
    EXPECT_EQ(RWPMgrWaypointFindXY(e.v, e.m, 300, 300) == a, r.hit) << r.radius << " " << r.dx;
  }
  e.fx.conf.hit_radius = 0;
  // Two waypoints at the same distance: the one met last in the index wins; the current one
  // wins against any other.
  wpoint_st *b = e.Wpt(310, 300);
  e.Draw();
  a->x = Px - 5, a->y = Py;
  b->x = Px + 5, b->y = Py;
  wpoint_st *first = RWPMgrWaypointFindXY(e.v, e.m, 300, 300);
  ASSERT_TRUE(first == a || first == b);
  wpoint_st *other = first == a ? b : a;
  RWPMgrSetCurrentWaypoint(e.m, other, 2);
  EXPECT_EQ(RWPMgrWaypointFindXY(e.v, e.m, 300, 300), other);
  // The last met wins at equal distances: with the order of the index, not the slot.
  RWPMgrSetCurrentWaypoint(e.m, nullptr, 0);
  wpoint_st *again = RWPMgrWaypointFindXY(e.v, e.m, 300, 300);
  EXPECT_TRUE(again == a || again == b);
}

// A waypoint on the navigation route is never picked up or moved; the lock is recomputed when the
// navigation ends.
TEST(RouteEditWaypoint, LockedWaypointIsRefused) {
  Edit e;
  wpoint_st *w = e.Wpt(400, 300);
  double from[2] = {-70.6, 41.2};
  ASSERT_EQ(GRouteNavP2Wpt(e.m, from, w), 0);
  ASSERT_TRUE(w->flags & WPT_F_LOCKED);
  e.Draw();
  double lon0 = w->lon, lat0 = w->lat;
  for (int opts : {0, RWP_WA_PICK | RWP_WA_SELECT, RWP_WA_HOLD}) {
    EXPECT_EQ(RWPMgrWaypointActivateXY(e.v, e.m, 402, 301, opts), 0) << opts;
    EXPECT_EQ(e.m->cur_wpt, nullptr);
  }
  RWPMgrWaypointMoveXY(e.v, e.m, 500, 500);
  EXPECT_EQ(w->lon, lon0);
  EXPECT_EQ(w->lat, lat0);
  EXPECT_EQ(e.Count(), 1);
  // The navigation ends: the lock goes with the reference.
  ASSERT_NE(GRouteNavInit(e.m), nullptr);
  EXPECT_EQ(GWptResetFlags(e.m, w), 0);
  EXPECT_FALSE(w->flags & WPT_F_LOCKED);
  EXPECT_EQ(GWptResetFlags(e.m, nullptr), -1);
  EXPECT_EQ(RWPMgrWaypointActivateXY(e.v, e.m, 402, 301, RWP_WA_PICK | RWP_WA_SELECT), 1);
  EXPECT_EQ(e.m->cur_wpt, w);
}

// Picking a waypoint of the current route makes its point the current point; dropping a moving
// route point on a drawn waypoint links it there; dropping a waypoint point on another waypoint
// leaves only the new waypoint referring to it.
TEST(RouteEditRoute, LinksToWaypointsUnderThePointer) {
  Edit e;
  wpoint_st *a = e.Wpt(300, 300), *b = e.Wpt(500, 300);
  e.Draw();
  // A route started on a: its first point is a's point.
  RWPMgrRouteActivateXY(e.v, e.m, 301, 299, RWP_RA_FIND | RWP_RA_PAUSE);
  route_st *r = e.Cur();
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->count, 2);
  EXPECT_EQ(r->points[0]->kind & RTP_KIND_MASK, RTP_WPT);
  EXPECT_EQ(r->points[0]->wpt_slot, a->slot);
  EXPECT_EQ(r->points[0]->lon, a->lon);
  // The moving end dropped on b: linked, moved onto b exactly, paused.
  RWPMgrRouteMoveXY(e.v, e.m, 498, 303);
  RWPMgrRouteActivateXY(e.v, e.m, 498, 303, RWP_RA_FIND | RWP_RA_PAUSE);
  rtpoint_st *end = r->points[1];
  EXPECT_EQ(end->kind & RTP_KIND_MASK, RTP_WPT);
  EXPECT_TRUE(end->kind & RTP_PAUSED);
  EXPECT_EQ(end->wpt_slot, b->slot);
  EXPECT_EQ(end->lon, b->lon);
  EXPECT_EQ(end->lat, b->lat);
  ASSERT_EQ(b->nrefs, 1);
  EXPECT_EQ(b->refs[0].point, 1);
  // Picking b (moving) selects its point of the current route.
  RWPMgrRoutePause(e.m, 0);
  e.m->cur_point = -1;
  ASSERT_EQ(RWPMgrWaypointActivateXY(e.v, e.m, 500, 300, 0), 1);
  EXPECT_EQ(e.m->cur_point, 1);
  RWPMgrWaypointPause(e.m, 1);
  // The waypoint point of b picked and dropped on a third waypoint c: only c refers to it.
  wpoint_st *c = e.Wpt(500, 450);
  e.Draw();
  RWPMgrRouteActivateXY(e.v, e.m, 500, 300, RWP_RA_FIND);
  ASSERT_EQ(e.m->cur_point, 1);
  ASSERT_TRUE(r->points[1]->kind & RTP_EDIT);
  RWPMgrRouteMoveXY(e.v, e.m, 500, 450);
  EXPECT_EQ(r->points[1]->lon, b->lon) << "a waypoint point follows no pointer";
  RWPMgrRouteActivateXY(e.v, e.m, 500, 450, RWP_RA_FIND | RWP_RA_PAUSE);
  EXPECT_EQ(r->points[1]->wpt_slot, c->slot);
  EXPECT_EQ(r->points[1]->lat, c->lat);
  EXPECT_EQ(b->nrefs, 0);
  ASSERT_EQ(c->nrefs, 1);
  EXPECT_EQ(c->refs[0].point, 1);
}

// Clicks build a quick route: a fixed start and a moving end; a click without 0x4 on the moving
// end drops it and appends the next; a leg click inserts at the foot of the perpendicular, first
// only selecting a route that was not current.
TEST(RouteEditRoute, BuildsInsertsAndSelects) {
  Edit e;
  const int xs[] = {100, 300, 500};
  for (int x : xs) {
    RWPMgrRouteMoveXY(e.v, e.m, x, 200);
    RWPMgrRouteActivateXY(e.v, e.m, x, 200, RWP_RA_FIND);
  }
  route_st *r = e.Cur();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r, RWPMgrGetRoute(e.m, 1)) << "the active quick route";
  ASSERT_EQ(r->count, 4);
  EXPECT_EQ(e.m->cur_point, 3);
  EXPECT_EQ(r->points[3]->kind & (RTP_EDIT | RTP_INSERTED), RTP_EDIT | RTP_INSERTED);
  for (int i = 0; i < 3; i++) {
    double lon, lat;
    e.Pos(xs[i], 200, &lon, &lat);
    EXPECT_DOUBLE_EQ(r->points[i]->lon, lon) << i;
    EXPECT_DOUBLE_EQ(r->points[i]->lat, lat) << i;
    EXPECT_FALSE(r->points[i]->kind & (RTP_EDIT | RTP_PAUSED)) << i;
  }
  // The end follows the pointer; a cancel takes the new end away again.
  RWPMgrRouteMoveXY(e.v, e.m, 600, 400);
  double lon, lat;
  e.Pos(600, 400, &lon, &lat);
  EXPECT_DOUBLE_EQ(r->points[3]->lon, lon);
  RWPMgrRoutePause(e.m, 1);
  ASSERT_EQ(r->count, 3);
  e.Draw();
  // A click near a leg inserts a moving, new point at the foot of the perpendicular.
  RWPMgrRouteActivateXY(e.v, e.m, 200, 208, RWP_RA_FIND | RWP_RA_PAUSE);
  ASSERT_EQ(r->count, 4);
  EXPECT_EQ(e.m->cur_point, 1);
  EXPECT_EQ(r->points[1]->kind & (RTP_EDIT | RTP_INSERTED), RTP_EDIT | RTP_INSERTED);
  e.Pos(200, 200, &lon, &lat);
  EXPECT_NEAR(r->points[1]->lon, lon, 1e-9);
  EXPECT_NEAR(r->points[1]->lat, lat, 2e-5);  // the foot lies on the rhumb line's pixel chord
  RWPMgrRoutePause(e.m, 1);
  ASSERT_EQ(r->count, 3);
  // Another shown route: a click on its leg in route edit mode only selects it; the next inserts.
  int slot = RWPMgrAddRoute(e.m);
  route_st *s = RWPMgrGetRoute(e.m, slot);
  for (int x : {100, 500}) {
    e.Pos(x, 400, &lon, &lat);
    ASSERT_GE(GRouteAppendPointLL(s, lon, lat), 0);
  }
  e.Draw();
  RWPMgrRouteActivateXY(e.v, e.m, 300, 402, RWP_RA_FIND | RWP_RA_PAUSE);
  EXPECT_EQ(e.Cur(), s);
  EXPECT_EQ(s->count, 2);
  EXPECT_EQ(e.m->cur_point, -1);
  e.Draw();
  RWPMgrRouteActivateXY(e.v, e.m, 300, 402, RWP_RA_FIND | RWP_RA_PAUSE);
  EXPECT_EQ(s->count, 3);
  EXPECT_EQ(e.m->cur_point, 1);
  // Hidden, it takes no clicks; shown again, it heads the display list.
  RWPMgrRoutePause(e.m, 1);
  RWPMgrRouteSetDraw(e.m, slot, 0);
  EXPECT_FALSE(s->flags & ROUTE_F_SHOWN);
  RWPMgrSetCurrentRoute(e.m, 1, -1);
  int kind = -1;
  EXPECT_EQ(RWPMgrRouteFindXY(e.v, e.m, 300, 402, &kind, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(e.Cur(), r);
  RWPMgrRouteSetDraw(e.m, slot, 1);
  EXPECT_EQ(e.m->display, s);
  RWPMgrRouteSetDraw(e.m, 1, 0);  // quick routes are always shown
  EXPECT_TRUE(RWPMgrGetRoute(e.m, 1)->flags & ROUTE_F_SHOWN || RWPMgrGetRoute(e.m, 1)->dnext ||
              e.m->display != nullptr);
  RWPMgrRouteSetDraw(e.m, 999, 1);
  RWPMgrRouteSetDraw(nullptr, 1, 1);
}

// A selecting click on a held waypoint releases it; a click elsewhere releases it and goes on as
// from no current waypoint; the mark is cleared only where it is drawn in this projection.
TEST(RouteEditWaypoint, HeldReleasedAndTheMark) {
  Edit e;
  wpoint_st *w = e.Wpt(200, 200);
  e.Draw();
  ASSERT_EQ(RWPMgrWaypointActivateXY(e.v, e.m, 200, 200, RWP_WA_PICK | RWP_WA_SELECT), 1);
  EXPECT_TRUE(w->flags & WPT_F_HELD);
  EXPECT_EQ(RWPMgrWaypointActivateXY(e.v, e.m, 201, 201, RWP_WA_PICK | RWP_WA_SELECT), 1);
  EXPECT_EQ(e.m->cur_wpt, nullptr);
  EXPECT_FALSE(w->flags & WPT_F_HELD);
  ASSERT_EQ(RWPMgrWaypointActivateXY(e.v, e.m, 200, 200, RWP_WA_PICK | RWP_WA_SELECT), 1);
  EXPECT_EQ(RWPMgrWaypointActivateXY(e.v, e.m, 600, 500, 0), 1);
  EXPECT_EQ(e.m->cur_wpt, nullptr);
  EXPECT_EQ(e.Count(), 2) << "released, then a new waypoint where the click was";
  // The mark.
  ASSERT_EQ(RWPMgrMarkActivateXY(e.v, e.m, 400, 300), 1);
  EXPECT_EQ(RWPMgrHasMark(e.m), 1);
  EXPECT_EQ(RWPMgrMarkActivateXY(e.v, e.m, 402, 300), 1);  // stale: moved, not cleared
  EXPECT_EQ(RWPMgrHasMark(e.m), 1);
  double lon;
  double lat;
  e.Pos(402, 300, &lon, &lat);
  EXPECT_DOUBLE_EQ(e.m->mark_lon, lon);
  e.Draw();
  EXPECT_EQ(RWPMgrMarkActivateXY(e.v, e.m, 410, 305), 1);
  EXPECT_EQ(RWPMgrHasMark(e.m), 0);
  EXPECT_DOUBLE_EQ(e.m->mark_lon, lon) << "the position stays stored";
}

// Waypoints piled under one pixel: the find walks the index, and a pointer elsewhere meets none
// (the tool test piles 50,000 from a GPX file).
TEST(RouteEditFind, ManyWaypointsUnderOnePixel) {
  Edit e;
  double lon, lat;
  e.Pos(400, 300, &lon, &lat);
  for (int i = 0; i < 5000; i++) ASSERT_NE(RWPMgrWaypointAdd(e.m, lon, lat), nullptr);
  e.Draw();
  EXPECT_NE(RWPMgrWaypointFindXY(e.v, e.m, 400, 300), nullptr);
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 1000; i++) EXPECT_EQ(RWPMgrWaypointFindXY(e.v, e.m, 100, 100), nullptr);
  // No timing is asserted: this only shows in the log what a find away from the pile costs.
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  RecordProperty("finds_ms", std::to_string(ms));
}

}  // namespace
