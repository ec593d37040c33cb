// The route file follows the user's changes: saved once they hold still, or at the latest after a while, and a failed save tried again.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "base/conf.h"
#include "routes/route.h"
#include "routes/rtwpmgr.h"
#include "routes/rwpfile.h"
#include "routes/waypoint.h"
#include "support/testutil.h"
#include "uirules/autosave.h"

namespace {

struct Fixture {
  nvtest::TempDir dir;
  std::string path = dir.file("zqroutes.dat");
  conf_st conf{};
  rtwpmgr_st *mgr = nullptr;
  route_autosave_st save{};
  Fixture() {
    conf.lat_limit = 75;
    conf.gc_step = 5;
    mgr = (rtwpmgr_st *)calloc(1, sizeof(rtwpmgr_st));
    RWPMgrInit(mgr, &conf);
    EXPECT_EQ(RWPMgrLoad(mgr, path.c_str()), -12);  // no file yet: the path is kept
  }
  ~Fixture() {
    RWPMgrFree(mgr);
    free(mgr);
  }
  // Waypoints in the file as saved last.
  int SavedWaypoints() {
    conf_st c = conf;
    rtwpmgr_st *m = (rtwpmgr_st *)calloc(1, sizeof(rtwpmgr_st));
    RWPMgrInit(m, &c);
    int nw = -1, nr = -1, nt = -1;
    if (RWPMgrLoad(m, path.c_str()) == 0) RWPMgrGetCounts(m, &nw, &nr, &nt);
    RWPMgrFree(m);
    free(m);
    return nw;
  }
};

}  // namespace

TEST(RouteAutosave, ChangeIsSavedOnceItHoldsStill) {
  Fixture f;
  EXPECT_EQ(RouteAutosaveStep(&f.save, f.mgr), 0);  // the loaded data counts as saved
  EXPECT_EQ(RouteAutosaveStep(&f.save, f.mgr), 0);
  EXPECT_FALSE(nvtest::FileExists(f.path));
  ASSERT_NE(RWPMgrWaypointAdd(f.mgr, 10.5, 54.25), nullptr);
  int steps = 0, rc = 0;
  while ((rc = RouteAutosaveStep(&f.save, f.mgr)) == 0 && steps < 50) steps++;
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(steps, ROUTE_AUTOSAVE_QUIET);  // deferred, not at every check
  EXPECT_EQ(f.SavedWaypoints(), 1);
  // Nothing changed since: nothing written.
  struct stat before, after;
  ASSERT_EQ(stat(f.path.c_str(), &before), 0);
  for (int i = 0; i < 20; i++) EXPECT_EQ(RouteAutosaveStep(&f.save, f.mgr), 0);
  ASSERT_EQ(stat(f.path.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST(RouteAutosave, ChangesThatGoOnAreSavedAfterAWhile) {
  Fixture f;
  RouteAutosaveMark(&f.save, f.mgr);
  wpoint_st *w = RWPMgrWaypointAdd(f.mgr, 10.5, 54.25);
  ASSERT_NE(w, nullptr);
  int saved_at = -1;
  for (int i = 0; i < 3 * ROUTE_AUTOSAVE_MOST && saved_at < 0; i++) {
    GWptMove(f.mgr, w, 10.5 + i * 0.01, 54.25);  // dragged on every check
    if (RouteAutosaveStep(&f.save, f.mgr) == 1) saved_at = i;
  }
  EXPECT_EQ(saved_at, ROUTE_AUTOSAVE_MOST - 1);
  EXPECT_EQ(f.SavedWaypoints(), 1);
}

// Every kind of edit the file keeps moves the key; a check alone does not.
TEST(RouteAutosave, EveryEditTheFileKeepsChangesTheKey) {
  Fixture f;
  wpoint_st *w = RWPMgrWaypointAdd(f.mgr, 10.5, 54.25);
  ASSERT_NE(w, nullptr);
  int slot = RWPMgrAddRoute(f.mgr);
  ASSERT_GT(slot, 0);
  route_st *r = RWPMgrGetRoute(f.mgr, slot);
  ASSERT_NE(r, nullptr);
  ASSERT_GE(GRouteAppendPointLL(r, 10.0, 54.0), 0);
  ASSERT_GE(GRouteAppendPointLL(r, 10.2, 54.1), 0);
  struct Edit {
    const char *what;
    std::function<void()> edit;
  } edits[] = {
      {"waypoint moved", [&] { GWptMove(f.mgr, w, 10.6, 54.3); }},
      {"waypoint name", [&] { GWptSetText(w, 1, "Harbour"); }},
      {"waypoint text", [&] { GWptSetText(w, 2, "good holding"); }},
      {"waypoint tag", [&] { GWptAddTag(f.mgr, w, "Anchorages", 0); }},
      {"route name", [&] { GRouteSetText(r, 1, "Back"); }},
      {"route point added", [&] { GRouteAppendPointLL(r, 10.4, 54.2); }},
      {"route point moved", [&] { GRouteMovePointLL(r, 1, 10.3, 54.15); }},
      {"route point deleted", [&] { GRouteDeletePoint(r, 1); }},
      {"waypoint deleted", [&] { RWPMgrWaypointDelete(f.mgr, w); }},
      {"route deleted", [&] { RWPMgrDeleteRoute(f.mgr, slot); }},
  };
  uint64_t key = 0, again = 0;
  ASSERT_EQ(RWPMgrRouteKey(f.mgr, &key), 0);
  ASSERT_EQ(RWPMgrRouteKey(f.mgr, &again), 0);
  EXPECT_EQ(key, again);
  for (const Edit &e : edits) {
    e.edit();
    uint64_t now = 0;
    ASSERT_EQ(RWPMgrRouteKey(f.mgr, &now), 0);
    EXPECT_NE(now, key) << e.what;
    key = now;
  }
}

TEST(RouteAutosave, FailedSaveIsTriedAgainLater) {
  Fixture f;
  RouteAutosaveMark(&f.save, f.mgr);
  ASSERT_EQ(mkdir((f.path + ".tmp").c_str(), 0755), 0);  // the aside file cannot be made
  ASSERT_NE(RWPMgrWaypointAdd(f.mgr, 10.5, 54.25), nullptr);
  int rc = 0, steps = 0;
  while ((rc = RouteAutosaveStep(&f.save, f.mgr)) == 0 && steps < 50) steps++;
  EXPECT_LT(rc, 0);
  EXPECT_EQ(f.save.failures, 1);
  // Not at every check after a failure, but again after a while.
  ASSERT_EQ(rmdir((f.path + ".tmp").c_str()), 0);
  steps = 0;
  while ((rc = RouteAutosaveStep(&f.save, f.mgr)) == 0 && steps < 50) steps++;
  EXPECT_EQ(rc, 1);
  EXPECT_GE(steps, ROUTE_AUTOSAVE_MOST - 1);
  EXPECT_LE(steps, ROUTE_AUTOSAVE_MOST + ROUTE_AUTOSAVE_QUIET);
  EXPECT_EQ(f.SavedWaypoints(), 1);
  EXPECT_EQ(f.save.failures, 0);
}
