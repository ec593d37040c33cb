// The manager: start state, naming of waypoints, routes and copies, deleting, editing states, counts.
#include <gtest/gtest.h>

#include <string>

#include "routes/navroute.h"
#include "routes/route.h"
#include "routes/track.h"
#include "routes/waypoint.h"
#include "rwp_fixture.h"

namespace {

TEST(Manager, NewManagerState) {
  RwpFixture f;
  rtwpmgr_st *m = f.mgr;
  // The checks below read slots 0 to 5, so a shorter table must stop the test here and not be
  // indexed past its end.
  ASSERT_GE(m->nroutes, 6);
  EXPECT_EQ(m->routes[0], nullptr);
  EXPECT_EQ(m->routes[5], nullptr);
  for (int i = 1; i <= 4; i++) {
    ASSERT_NE(m->routes[i], nullptr);
    EXPECT_EQ(m->routes[i]->name, "QR" + std::to_string(i));
    EXPECT_TRUE(m->routes[i]->flags & ROUTE_F_SHOWN);
  }
  EXPECT_EQ(GWTagFind(m, "[Recent]")->flags, 0x101u);
  EXPECT_EQ(GWTagFind(m, "[All]")->flags, 0x3u);
  EXPECT_EQ(m->cur_route, nullptr);
  EXPECT_EQ(m->cur_point, -1);
  int w = -1, r = -1, t = -1;
  RWPMgrGetCounts(m, &w, &r, &t);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(r, 0);
  // A manager without stored tracks still counts one, because slot 0 holds the track being
  // recorded.
  EXPECT_EQ(t, 1);
  EXPECT_STREQ(RWPMgrGetTrack(m, 0)->name, "Current");
}

TEST(Manager, WaypointSlotsAreReused) {
  RwpFixture f;
  wpoint_st *w[3];
  for (int i = 0; i < 3; i++) w[i] = RWPMgrWaypointAdd(f.mgr, i, i);
  EXPECT_STREQ(w[0]->name, "WPT000");
  EXPECT_STREQ(w[2]->name, "WPT002");
  // Deleting the middle of three waypoints leaves slot 1 as the only gap. The next add must fill
  // it, and the default name follows the slot: slot 1 gives WPT001, not WPT003.
  ASSERT_EQ(RWPMgrWaypointDelete(f.mgr, w[1]), 0);
  wpoint_st *n = RWPMgrWaypointAdd(f.mgr, 5, 5);
  EXPECT_EQ(n->slot, 1);
  EXPECT_STREQ(n->name, "WPT001");
  // A given name must match as well as the position, ignoring case; a null name matches on
  // position alone.
  EXPECT_EQ(RWPMgrWaypointFindLL(f.mgr, "wpt001", 5, 5), n);
  EXPECT_EQ(RWPMgrWaypointFindLL(f.mgr, nullptr, 5, 5), n);
  EXPECT_EQ(RWPMgrWaypointFindLL(f.mgr, "other", 5, 5), nullptr);
  EXPECT_EQ(RWPMgrWaypointFindLL(f.mgr, nullptr, 1, 1), nullptr);  // the deleted one left the index
}

TEST(Manager, RouteNamesAndCopies) {
  RwpFixture f;
  int a = RWPMgrAddRoute(f.mgr);
  // Slot 0 stays empty and 1 to 4 hold the quick routes, so 5 is the first slot an added route can
  // get.
  EXPECT_EQ(a, 5);
  EXPECT_STREQ(RWPMgrGetRoute(f.mgr, a)->name, "[Route 1]");
  int b = RWPMgrAddRoute(f.mgr);
  // Renaming b from its default frees number 2 and takes 3. Once a is deleted, 1 is free too, so
  // the next two adds must be named 1 and 2: the number is the lowest unused one, not a slot or a
  // running count.
  GRouteSetText(RWPMgrGetRoute(f.mgr, b), 1, "[Route 3]");
  RWPMgrDeleteRoute(f.mgr, a);
  int c = RWPMgrAddRoute(f.mgr);
  EXPECT_STREQ(RWPMgrGetRoute(f.mgr, c)->name, "[Route 1]");
  int d = RWPMgrAddRoute(f.mgr);
  EXPECT_STREQ(RWPMgrGetRoute(f.mgr, d)->name, "[Route 2]");
  GRouteSetText(RWPMgrGetRoute(f.mgr, c), 1, "Leg A");
  int c1 = RWPMgrCopyRoute(f.mgr, c);
  EXPECT_STREQ(RWPMgrGetRoute(f.mgr, c1)->name, "Leg A [Copy]");
  int c2 = RWPMgrCopyRoute(f.mgr, c);
  EXPECT_STREQ(RWPMgrGetRoute(f.mgr, c2)->name, "Leg A [Copy 1]");
  // Copying a copy does not stack suffixes: "Leg A [Copy]" is cut back to "Leg A", and the next
  // free number, 2, is used.
  int c3 = RWPMgrCopyRoute(f.mgr, c1);
  EXPECT_STREQ(RWPMgrGetRoute(f.mgr, c3)->name, "Leg A [Copy 2]");
  RWPMgrDeleteRoute(f.mgr, 3);
  EXPECT_NE(RWPMgrGetRoute(f.mgr, 3), nullptr);  // quick routes are only cleared
  EXPECT_EQ(RWPMgrCopyRoute(f.mgr, 99), -12);
}

TEST(Manager, DeletingAWaypointKeepsRouteShapesAndLocksHold) {
  RwpFixture f;
  wpoint_st *w = RWPMgrWaypointAdd(f.mgr, 7, 7);
  int s1 = RWPMgrAddRoute(f.mgr), s2 = RWPMgrAddRoute(f.mgr);
  for (int s : {s1, s2}) {
    route_st *r = RWPMgrGetRoute(f.mgr, s);
    GRouteAppendPointLL(r, 0, 0);
    GRouteAppendPointLL(r, 7, 7);
    // The link has two sides: this call sets the point's waypoint slot, and GWptAddRP records
    // route and point index in the waypoint. Both must agree.
    GRoutePoint2WP(r, 1, w->slot);
    GWptAddRP(w, s, 1);
  }
  double from[2] = {0, 0};
  // Navigating to the waypoint locks it, so the delete is refused with -23 until GRouteNavInit
  // ends the navigation.
  ASSERT_EQ(GRouteNavP2Wpt(f.mgr, from, w), 0);
  EXPECT_EQ(RWPMgrWaypointDelete(f.mgr, w), -23);
  GRouteNavInit(f.mgr);
  EXPECT_FALSE(w->flags & WPT_F_LOCKED);
  ASSERT_EQ(RWPMgrWaypointDelete(f.mgr, w), 0);
  for (int s : {s1, s2}) {
    route_st *r = RWPMgrGetRoute(f.mgr, s);
    // The points outlive their waypoint: they become free points at the same position, so both
    // routes keep their shape.
    EXPECT_EQ(r->points[1]->kind & RTP_KIND_MASK, RTP_FREE);
    EXPECT_EQ(r->points[1]->wpt_slot, -1);
    EXPECT_EQ(r->points[1]->lon, 7);
  }
}

TEST(Manager, CancelledDragPutsEverythingBack) {
  RwpFixture f;
  wpoint_st *w = RWPMgrWaypointAdd(f.mgr, 2, 2);
  int s = RWPMgrAddRoute(f.mgr);
  route_st *r = RWPMgrGetRoute(f.mgr, s);
  GRouteAppendPointLL(r, 2, 2);
  GRouteAppendPointLL(r, 3, 3);
  GRoutePoint2WP(r, 0, w->slot);
  GWptAddRP(w, s, 0);
  RWPMgrSetCurrentWaypoint(f.mgr, w, 0);
  EXPECT_EQ(RWPMgrHasCurrentWaypoint(f.mgr, 0), 1);
  GWptMove(f.mgr, w, 2.5, 2.5);
  // Argument 1 cancels: the waypoint and the route point linked to it return from 2.5 to 2.
  // Argument 0, used further down, keeps the new position.
  RWPMgrWaypointPause(f.mgr, 1);
  EXPECT_EQ(w->lon, 2);
  EXPECT_EQ(r->points[0]->lon, 2);
  EXPECT_FALSE(w->flags & WPT_F_SAVED);
  EXPECT_EQ(RWPMgrWaypointFindLL(f.mgr, nullptr, 2, 2), w);
  // A finished drag re-files the waypoint under its new place.
  RWPMgrSetCurrentWaypoint(f.mgr, w, 2);
  EXPECT_EQ(RWPMgrHasCurrentWaypoint(f.mgr, 0), 0);
  EXPECT_EQ(RWPMgrHasCurrentWaypoint(f.mgr, 1), 1);
  GWptMove(f.mgr, w, 4, 4);
  RWPMgrWaypointPause(f.mgr, 0);
  EXPECT_EQ(RWPMgrWaypointFindLL(f.mgr, nullptr, 4, 4), w);
  EXPECT_EQ(RWPMgrWaypointFindLL(f.mgr, nullptr, 2, 2), nullptr);
}

TEST(Manager, RouteEditPauseAndCancel) {
  RwpFixture f;
  // With -1 as the last argument, the current route is changed whatever it was before.
  RWPMgrSetCurrentRoute(f.mgr, 1, -1);
  route_st *q = RWPMgrGetCurrentRoute(f.mgr);
  ASSERT_EQ(q, f.mgr->routes[1]);
  GRouteAppendPointLL(q, 0, 0);
  int n = GRouteAppendPointLL(q, 1, 1);
  // The flags and cur_point are set by hand to imitate a point that was just inserted and is still
  // moving; the inserted flag is what makes a cancel remove it.
  q->points[n]->kind |= RTP_EDIT | RTP_INSERTED;
  f.mgr->cur_point = n;
  EXPECT_EQ(RWPMgrRouteHasCurrentPoint(f.mgr, 0), 1);
  // Argument 2 pauses the point without dropping it: it stays current, but is now found by query 1
  // instead of query 0.
  RWPMgrRoutePause(f.mgr, 2);
  EXPECT_EQ(RWPMgrRouteHasCurrentPoint(f.mgr, 0), 0);
  EXPECT_EQ(RWPMgrRouteHasCurrentPoint(f.mgr, 1), 1);
  // Cancelling the inserted point of a two-point quick route clears it.
  RWPMgrRoutePause(f.mgr, 1);
  EXPECT_EQ(q->count, 0);
  EXPECT_EQ(f.mgr->cur_route, nullptr);
  // Expected route number guards against changing another route's state.
  RWPMgrSetCurrentRoute(f.mgr, 2, -1);
  // The call expects route 4 to be current, but route 2 is, so the switch to 3 is ignored.
  RWPMgrSetCurrentRoute(f.mgr, 3, 4);
  EXPECT_EQ(f.mgr->cur_route, f.mgr->routes[2]);
}

}  // namespace
