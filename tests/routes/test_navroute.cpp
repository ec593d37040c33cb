// Navigation route: targets across the date line, along routes and legs, locks, man overboard, the echoed route.
#include <gtest/gtest.h>

#include "routes/navroute.h"
#include "routes/route.h"
#include "routes/waypoint.h"
#include "rwp_fixture.h"

namespace {

// Navigation calls leave their route in slot 0 of the manager, and Nav fetches it for the checks.
// The tests start a route, then read its target, its version and the waypoint flags it sets;
// GRouteNavInit ends navigation and lifts the locks. nav_target counts date-line and great-circle
// nodes too, not just numbered points.
route_st *Nav(RwpFixture &f) { return f.mgr->routes[0]; }

TEST(NavRoute, PointToPointSkipsTheDateLinePair) {
  RwpFixture f;
  double a[2] = {179, 0}, b[2] = {-179, 0};
  ASSERT_EQ(GRouteNavP2P(f.mgr, a, b), 0);
  route_st *r = Nav(f);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->name, "Nav");
  EXPECT_TRUE(r->flags & ROUTE_F_NAV);
  // Node 0 is the start and nodes 1 and 2 are the pair at 180 and -180, so the destination is node
  // 3.
  EXPECT_EQ(r->nav_target, 3);
  EXPECT_EQ(r->version, 1);
  ASSERT_EQ(GRouteNavP2P(f.mgr, a, b), 0);
  EXPECT_EQ(r->version, 2);
}

TEST(NavRoute, AlongARouteFromAPointOrALeg) {
  RwpFixture f;
  int s = RWPMgrAddRoute(f.mgr);
  route_st *src = RWPMgrGetRoute(f.mgr, s);
  wpoint_st *w = RWPMgrWaypointAdd(f.mgr, 3, 3);
  for (int i = 0; i < 4; i++) GRouteAppendPointLL(src, i, i);
  GRoutePoint2WP(src, 3, w->slot);
  GWptAddRP(w, s, 3);
  // With a leg argument of 0 the route goes from the position straight to points[2]: longitudes
  // -1, 2, 3.
  ASSERT_EQ(GRouteNavRoute(f.mgr, src, src->points[2], 0, -1, -1, 0, 0), 0);
  route_st *r = Nav(f);
  EXPECT_EQ(r->points[0]->lon, -1);
  EXPECT_EQ(r->points[1]->lon, 2);
  EXPECT_EQ(r->nav_target, 1);
  EXPECT_EQ(r->version, 1);
  EXPECT_TRUE(w->flags & WPT_F_LOCKED);
  EXPECT_EQ(RWPMgrWaypointDelete(f.mgr, w), -23);
  // With 1, the leg leaving points[1] is joined at 1.5, so the nodes are -1, 1.5, 2, 3 and
  // points[1] itself is left out.
  ASSERT_EQ(GRouteNavRoute(f.mgr, src, src->points[1], 1, -1, -1, 1.5, 1.5), 0);
  r = Nav(f);
  EXPECT_EQ(r->points[1]->lon, 1.5);
  EXPECT_EQ(r->points[2]->lon, 2);
  EXPECT_EQ(r->version, 2);
  // Stepping: back from target 1 is refused, forward moves, past the end stays.
  EXPECT_EQ(GRouteNavNext(f.mgr, -1), -12);
  EXPECT_EQ(r->nav_target, 1);
  EXPECT_EQ(GRouteNavNext(f.mgr, 1), 0);
  EXPECT_EQ(r->nav_target, 2);
  for (int i = 0; i < 5; i++) GRouteNavNext(f.mgr, 1);
  EXPECT_EQ(r->nav_target, GRouteGetNumPoints(r) - 1);
  GRouteNavInit(f.mgr);
  EXPECT_FALSE(w->flags & WPT_F_LOCKED);
  EXPECT_EQ(GRouteNavNext(f.mgr, 1), -12);
}

TEST(NavRoute, GreatCircleStartTargetsTheFirstCirclePoint) {
  RwpFixture f(true);
  int s = RWPMgrAddRoute(f.mgr);
  route_st *src = RWPMgrGetRoute(f.mgr, s);
  GRouteAppendPointLL(src, 20, 0);
  GRouteAppendPointLL(src, 30, 0);
  ASSERT_EQ(GRouteNavRoute(f.mgr, src, nullptr, 0, 0, 0, 0, 0), 0);
  route_st *r = Nav(f);
  // Circle points come every 5 degrees of longitude, so the first target is at 5, not the route
  // point at 20.
  EXPECT_EQ(r->nav_target, 1);
  EXPECT_EQ(GRouteGetPointByNum(r, 1)->kind & RTP_KIND_MASK, RTP_GC);
}

TEST(NavRoute, ManOverboardOnceUntilStopped) {
  RwpFixture f;
  double pos[2] = {5, 55};
  ASSERT_EQ(GRouteNavMOB(f.mgr, pos), 0);
  wpoint_st *mob = f.mgr->target;
  ASSERT_NE(mob, nullptr);
  EXPECT_STREQ(mob->name, "MOB");
  EXPECT_EQ(mob->icon, 129);
  EXPECT_TRUE(mob->flags & WPT_F_TARGET);
  EXPECT_TRUE(mob->flags & WPT_F_LOCKED);
  EXPECT_EQ(GRouteNavMOB(f.mgr, pos), -16);
  double from[2] = {5.1, 55};
  ASSERT_EQ(GRouteNavP2Wpt(f.mgr, from, mob), 0);  // navigating to it again keeps it the target
  EXPECT_EQ(f.mgr->target, mob);
  // Ending navigation clears the target but keeps the waypoint; with no target set, a new man
  // overboard is accepted.
  GRouteNavInit(f.mgr);
  EXPECT_FALSE(mob->flags & WPT_F_TARGET);
  EXPECT_EQ(f.mgr->target, nullptr);
  EXPECT_EQ(GRouteNavMOB(f.mgr, pos), 0);
}

TEST(NavRoute, EchoedRouteRebuildsAndLinksWaypoints) {
  RwpFixture f;
  wpoint_st *w = RWPMgrWaypointAdd(f.mgr, 2, 2);
  // The middle record is numbered -1, so it becomes a node but not a route point: three nodes, two
  // points, and the last record lands in points[1].
  navcomm_point_st pts[] = {{0, 0, 8, 0, nullptr}, {1, 1, 2, -1, nullptr}, {2, 2, 1, 1, "wpt000"}};
  navcomm_route_st rec = {3, 2, 77, pts};
  ASSERT_EQ(GRouteNavComm(f.mgr, &rec), 0);
  route_st *r = Nav(f);
  EXPECT_EQ(r->count, 2);
  EXPECT_EQ(GRouteGetNumPoints(r), 3);
  EXPECT_EQ(r->version, 77);
  EXPECT_EQ(r->nav_target, 2);
  EXPECT_EQ(r->points[1]->wpt_slot, w->slot);
  EXPECT_TRUE(w->flags & WPT_F_LOCKED);
  EXPECT_GT(r->points[0]->dist, 0);
  navcomm_point_st bad[] = {{0, 0, 3, 0, nullptr}};
  navcomm_route_st rb = {1, 0, 1, bad};
  // A refused record still ends the earlier navigation, so w loses its lock.
  EXPECT_EQ(GRouteNavComm(f.mgr, &rb), -17);
  EXPECT_FALSE(w->flags & WPT_F_LOCKED);
}

}  // namespace
