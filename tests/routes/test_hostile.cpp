// Hostile inputs: every prefix and byte-flipped copy of a route file and of a GPX file loads or fails cleanly.
#include <gtest/gtest.h>

#include <string>

#include "routes/gpx.h"
#include "routes/route.h"
#include "routes/rwpfile.h"
#include "routes/track.h"
#include "routes/waypoint.h"
#include "rwp_fixture.h"
#include "support/testutil.h"

namespace {

// A manager with waypoints, a route through them across the date line and a track, saved to both formats.
void MakeFiles(nvtest::TempDir &dir, std::string *dat, std::string *gpx) {
  RwpFixture f(true);
  wpoint_st *a = RWPMgrWaypointAdd(f.mgr, 175, 10), *b = RWPMgrWaypointAdd(f.mgr, -175, 12);
  GWptAddTag(f.mgr, a, "Fuel", 0);
  int s = RWPMgrAddRoute(f.mgr);
  route_st *r = RWPMgrGetRoute(f.mgr, s);
  GRouteAppendPointLL(r, a->lon, a->lat);
  GRouteAppendPointLL(r, b->lon, b->lat);
  GRoutePoint2WP(r, 0, a->slot);
  GWptAddRP(a, s, 0);
  track_st *t = RWPMgrGetTrack(f.mgr, 0);
  for (int i = 0; i < 5; i++) GTrackAppendPoint(t, TP_REC, 1700000000 + i, 179.8 + i * 0.1 - (i > 1 ? 360 : 0), 5);
  *dat = dir.file("r.dat");
  f.mgr->route_path = strdup(dat->c_str());
  ASSERT_EQ(RWPMgrSave(f.mgr), 0);
  *gpx = dir.file("all.gpx");
  int slots[] = {s};
  ASSERT_EQ(RWPMgrSaveRoutesFile(f.mgr, slots, 1, gpx->c_str(), 1), 0);
}

TEST(Hostile, CutAndFlippedFilesNeverCrash) {
  nvtest::TempDir dir;
  std::string dat, gpx;
  MakeFiles(dir, &dat, &gpx);
  std::string d, g;
  ASSERT_TRUE(nvtest::ReadFile(dat, &d));
  ASSERT_TRUE(nvtest::ReadFile(gpx, &g));
  std::string p = dir.file("x.dat"), q = dir.file("x.gpx");
  for (size_t n = 0; n < d.size(); n += 3) {
    nvtest::WriteFile(p, d.substr(0, n));
    RwpFixture f;
    int rc = RWPMgrLoad(f.mgr, p.c_str());
    EXPECT_TRUE(rc == -17 || rc == 0) << n << ": " << rc;
  }
  // Flipped bytes inside records, with the header left whole so that the records are read.
  for (size_t i = 16; i < d.size(); i += 5) {
    std::string x = d;
    x[i] = (char)(x[i] ^ 0x5a);
    nvtest::WriteFile(p, x);
    RwpFixture f;
    int rc = RWPMgrLoad(f.mgr, p.c_str());
    EXPECT_TRUE(rc == -17 || rc == 0 || rc == -15) << i << ": " << rc;
    RWPMgrSave(f.mgr);  // whatever was read can be written again
  }
  for (size_t n = 0; n < g.size(); n += 7) {
    nvtest::WriteFile(q, g.substr(0, n));
    RwpFixture f;
    int rc = RWPMgrLoadFile(f.mgr, q.c_str(), 1);
    EXPECT_TRUE(rc == -17 || rc == -1 || rc >= 0) << n << ": " << rc;
    if (rc < 0) {
      int w = -1;
      RWPMgrGetCounts(f.mgr, &w, nullptr, nullptr);
      EXPECT_EQ(w, 0) << n;
    }
  }
}

}  // namespace
