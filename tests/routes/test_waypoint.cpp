// Waypoints and tags: tag lookup and life, staged edits, drawn state, moving with route points.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "routes/route.h"
#include "routes/waypoint.h"
#include "rwp_fixture.h"

namespace {

int Links(const wpoint_st *w) { return w->nlinks; }

int TagCount(rtwpmgr_st *m) {
  int n = 0;
  for (wtag_st *t = m->tags; t; t = t->lnext) n++;
  return n;
}

TEST(WaypointTags, NamesAreTrimmedAndCaseless) {
  RwpFixture f;
  wpoint_st *w = RWPMgrWaypointAdd(f.mgr, 10, 50);
  ASSERT_NE(w, nullptr);
  int before = TagCount(f.mgr);
  EXPECT_EQ(GWptAddTag(f.mgr, w, "  Harbours \t\r\n", 0), 0);
  EXPECT_EQ(TagCount(f.mgr), before + 1);
  wtag_st *t = GWTagFind(f.mgr, "harbours");
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->name, "Harbours");
  EXPECT_TRUE(t->flags & WTAG_F_SHOWN);
  // Table: names that all mean the same tag.
  for (const char *n : {"HARBOURS", "  harbours", "Harbours  ", "hArBoUrS\n"}) {
    EXPECT_EQ(GWTagFind(f.mgr, n), t) << n;
    EXPECT_EQ(GWptAddTag(f.mgr, w, n, 0), -16) << n;
  }
  EXPECT_EQ(TagCount(f.mgr), before + 1);
  EXPECT_EQ(GWptAddTag(f.mgr, w, "   ", 0), -9);
  EXPECT_EQ(GWTagAlloc(f.mgr, " \t"), nullptr);
}

TEST(WaypointTags, RemovalRulesAndTagLife) {
  RwpFixture f;
  wpoint_st *a = RWPMgrWaypointAdd(f.mgr, 1, 1);
  wpoint_st *b = RWPMgrWaypointAdd(f.mgr, 2, 2);
  EXPECT_EQ(GWptRemoveTag(f.mgr, a, "[All]", 0), -23);
  EXPECT_EQ(GWptRemoveTag(f.mgr, a, "nosuch", 0), -12);
  ASSERT_EQ(GWptAddTag(f.mgr, a, "Dive", 0), 0);
  EXPECT_EQ(GWptRemoveTag(f.mgr, b, "Dive", 0), -12);
  int na = Links(a);
  EXPECT_EQ(GWptRemoveTag(f.mgr, a, "Dive", 0), 0);
  EXPECT_EQ(Links(a), na - 1);
  EXPECT_EQ(GWTagFind(f.mgr, "Dive"), nullptr);  // last member gone: the user tag goes
  EXPECT_EQ(GWptRemoveTag(f.mgr, a, "[Recent]", 0), 0);
  EXPECT_EQ(GWptRemoveTag(f.mgr, b, "[Recent]", 0), 0);
  wtag_st *recent = GWTagFind(f.mgr, "[Recent]");
  ASSERT_NE(recent, nullptr);  // built in: stays when empty
  EXPECT_EQ(recent->member_count, 0);
  EXPECT_EQ(GWTagSetDraw(f.mgr, GWTagFind(f.mgr, "[All]"), 1), -12);
}

TEST(WaypointTags, StagedChangesCommitAndRollBack) {
  RwpFixture f;
  wpoint_st *w = RWPMgrWaypointAdd(f.mgr, 3, 3);
  // Staged add of a new tag, then rollback: neither the link nor the tag is left.
  ASSERT_EQ(GWptAddTag(f.mgr, w, "Temp", 1), 0);
  EXPECT_NE(GWTagFind(f.mgr, "Temp"), nullptr);
  EXPECT_EQ(GWptRollbackTags(f.mgr, w), 0);
  EXPECT_EQ(GWTagFind(f.mgr, "Temp"), nullptr);
  EXPECT_EQ(Links(w), 2);
  // Staged removal then rollback keeps the link; staged removal then staged add keeps it as it was.
  ASSERT_EQ(GWptAddTag(f.mgr, w, "Keep", 0), 0);
  EXPECT_EQ(GWptRemoveTag(f.mgr, w, "Keep", 1), 0);
  EXPECT_EQ(Links(w), 3);
  EXPECT_EQ(GWptRollbackTags(f.mgr, w), 0);
  EXPECT_EQ(Links(w), 3);
  EXPECT_EQ(GWptRemoveTag(f.mgr, w, "Keep", 1), 0);
  EXPECT_EQ(GWptAddTag(f.mgr, w, "Keep", 1), 0);
  EXPECT_EQ(GWptCommitTags(f.mgr, w), 0);
  EXPECT_NE(GWTagFind(f.mgr, "Keep"), nullptr);
  EXPECT_EQ(Links(w), 3);
  // Staged removal committed keeps the order of the other links.
  ASSERT_EQ(GWptAddTag(f.mgr, w, "Z", 0), 0);
  std::vector<wtag_st *> before;
  for (int i = 0; i < w->nlinks; i++) before.push_back(w->links[i]->tag);
  EXPECT_EQ(GWptRemoveTag(f.mgr, w, "Keep", 1), 0);
  EXPECT_EQ(GWptCommitTags(f.mgr, w), 0);
  std::vector<wtag_st *> after;
  for (int i = 0; i < w->nlinks; i++) after.push_back(w->links[i]->tag);
  before.erase(before.begin() + 2);
  EXPECT_EQ(before, after);
  EXPECT_EQ(GWTagFind(f.mgr, "Keep"), nullptr);
}

TEST(WaypointTags, DrawnStateFollowsTagsAndRoutes) {
  RwpFixture f;
  wpoint_st *w = RWPMgrWaypointAdd(f.mgr, 4, 4);
  EXPECT_TRUE(w->flags & WPT_F_DRAW);  // "[Recent]" is shown
  ASSERT_EQ(GWptAddTag(f.mgr, w, "Fish", 0), 0);
  GWTagSetDraw(f.mgr, GWTagFind(f.mgr, "[Recent]"), 0);
  EXPECT_TRUE(w->flags & WPT_F_DRAW);  // "Fish" is still shown
  GWTagSetDraw(f.mgr, GWTagFind(f.mgr, "Fish"), 0);
  EXPECT_FALSE(w->flags & WPT_F_DRAW);
  // A hidden user route that is current draws its waypoints.
  int slot = RWPMgrAddRoute(f.mgr);
  route_st *r = RWPMgrGetRoute(f.mgr, slot);
  auxRWPMgrDisplayRemove(f.mgr, r);
  ASSERT_GE(GRouteAppendPointLL(r, w->lon, w->lat), 0);
  ASSERT_EQ(GRoutePoint2WP(r, 0, w->slot), 0);
  ASSERT_EQ(GWptAddRP(w, slot, 0), 0);
  GWptResetDraw(f.mgr, w);
  EXPECT_FALSE(w->flags & WPT_F_DRAW);
  RWPMgrSetCurrentRoute(f.mgr, slot, -1);
  EXPECT_TRUE(w->flags & WPT_F_DRAW);
  RWPMgrSetCurrentRoute(f.mgr, -1, -1);
  EXPECT_FALSE(w->flags & WPT_F_DRAW);
}

TEST(WaypointMove, MovesEveryRoutePointThatUsesIt) {
  RwpFixture f;
  wpoint_st *w = RWPMgrWaypointAdd(f.mgr, 0, 0);
  int slot = RWPMgrAddRoute(f.mgr);
  route_st *r = RWPMgrGetRoute(f.mgr, slot);
  double pts[3][2] = {{0, 0}, {1, 1}, {0, 0}};
  for (auto &p : pts) ASSERT_GE(GRouteAppendPointLL(r, p[0], p[1]), 0);
  for (int n : {0, 2}) {
    ASSERT_EQ(GRoutePoint2WP(r, n, w->slot), 0);
    ASSERT_EQ(GWptAddRP(w, slot, n), 0);
  }
  EXPECT_EQ(GWptAddRP(w, slot, 2), -16);
  GWptSavePos(w);
  ASSERT_EQ(GWptMove(f.mgr, w, 0.5, -0.5), 0);
  EXPECT_EQ(r->points[0]->lon, 0.5);
  EXPECT_EQ(r->points[2]->lat, -0.5);
  EXPECT_NEAR(r->points[1]->course, 198.43, 0.2);  // leg into the moved last point rebuilt
  EXPECT_EQ(GWptRestore(f.mgr, w), 0);
  EXPECT_EQ(r->points[0]->lon, 0);
  EXPECT_EQ(r->points[2]->lat, 0);
  EXPECT_EQ(GWptRestore(f.mgr, w), -12);
}

}  // namespace
