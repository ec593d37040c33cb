// Tracks: running distance, date-line pairs, segment breaks, closing and deleting, and the lock against a reader.
#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>

#include <atomic>

#include "base/navmath.h"
#include "routes/gpx.h"
#include "routes/track.h"
#include "rwp_fixture.h"
#include "support/testutil.h"

namespace {

// Builds tracks point by point and checks the distance, times and date-line points they keep, then
// how the manager's track list changes as tracks are closed, loaded and deleted. Single-track
// tests own their track and free it. The list tests append to slot 0, the current track, and
// RWPMgrTrackCurrent2Last then moves that same object among the stored tracks from slot 1 up. The
// last test repeats this while a second thread walks the stored tracks under the manager's lock.
uint32_t Kind(track_st *t, int i) { return GTrackGetPoint(t, i)->flags & TP_KIND_MASK; }

TEST(Track, DistanceAndTimesWhileAppending) {
  track_st *t = GTrackAlloc(nullptr, "t");
  ASSERT_EQ(GTrackAppendPoint(t, TP_REC, 1000, 10, 50), 0);
  EXPECT_EQ(t->distance, 0);
  EXPECT_EQ(t->first_time, 1000);
  EXPECT_EQ(t->last_time, 1000);
  // Only the latitude changes: 0.1 degree is 6 minutes, so 6 nautical miles of 1852 m, or 11112 m.
  GTrackAppendPoint(t, TP_REC, 1100, 10, 50.1);
  EXPECT_NEAR(t->distance, 0.1 * 60 * 1852, 1e-6);
  GTrackAppendPoint(t, TP_BREAK, 0, 0, 0);
  GTrackAppendPoint(t, TP_REC, 1200, 20, 50.1);
  EXPECT_NEAR(t->distance, 0.1 * 60 * 1852, 1e-6);  // nothing across the break
  GTrackAppendPoint(t, TP_LAST, 1300, 20, 50.2);
  double d = t->distance;
  // The last leg grows from 0.1 to 0.2 degree. The old leg must be taken off first, or the rise
  // would be 22224 m instead of 11112 m.
  GTrackSetLastPoint(t, TP_LAST, 1400, 20, 50.3);
  EXPECT_NEAR(t->distance - d, 0.1 * 60 * 1852, 1e-6);  // the moving end is measured again
  double running = t->distance;
  auxGTrackCalculateDistance(t);
  EXPECT_NEAR(t->distance, running, 1e-6);  // the provisional end counts as it did while recording
  EXPECT_EQ(t->last_time, 1400);
  GTrackFree(t);
}

TEST(Track, DateLinePairFollowsTheMovingEnd) {
  track_st *t = GTrackAlloc(nullptr, "dl");
  GTrackAppendPoint(t, TP_REC, 1, 179.5, 10);
  // The 1 degree step crosses longitude 180 halfway, so two points are put in at 180 and -180 with
  // latitude near 10.5, and two appends give four points.
  GTrackAppendPoint(t, TP_LAST, 2, -179.5, 11);
  ASSERT_EQ(GTrackGetNumPoints(t), 4);
  EXPECT_EQ(Kind(t, 1), TP_DL);
  EXPECT_EQ(GTrackGetPoint(t, 1)->lon, 180);
  EXPECT_EQ(GTrackGetPoint(t, 2)->lon, -180);
  EXPECT_NEAR(GTrackGetPoint(t, 1)->lat, 10.5, 0.01);
  EXPECT_EQ(GTrackGetPoint(t, 3)->lon, -179.5);
  GTrackSetLastPoint(t, TP_LAST, 3, -179.0, 12);
  EXPECT_EQ(GTrackGetNumPoints(t), 4);
  // The end is back on the eastern side, so the pair must go and the end drops from index 3 to 1.
  GTrackSetLastPoint(t, TP_LAST, 4, 179.8, 10);
  ASSERT_EQ(GTrackGetNumPoints(t), 2);
  EXPECT_EQ(GTrackGetPoint(t, 1)->lon, 179.8);
  GTrackFree(t);
}

TEST(Track, ClosingAndDeleting) {
  RwpFixture f;
  track_st *cur = RWPMgrGetTrack(f.mgr, 0);
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  // Two hours ago on the same date stays current; two hours ago yesterday starts a new track.
  tm.tm_hour = 23, tm.tm_min = 0, tm.tm_sec = 0;
  time_t late = mktime(&tm);
  GTrackAppendPoint(cur, TP_REC, late - 7200 - 86400, 1, 1);
  GTrackAppendPoint(cur, TP_LAST, late - 7200 - 86400 + 60, 1, 1.01);
  // The track runs from 21:00 to 21:01 yesterday and this asks at 23:50 the same day. The next
  // call asks at 23:00 today, when the date has changed.
  EXPECT_EQ(auxGTrackWantNew(cur, late - 86400 + 3000), 0);
  EXPECT_EQ(auxGTrackWantNew(cur, late), 1);
  RWPMgrTrackCurrent2Last(f.mgr);
  ASSERT_EQ(RWPMgrGetNumTracks(f.mgr), 2);
  track_st *old = RWPMgrGetTrack(f.mgr, 1);
  EXPECT_EQ(old, cur);
  char want[32];
  time_t ft = late - 7200 - 86400;
  strftime(want, sizeof want, "Track %Y-%m-%d", localtime_r(&ft, &tm));
  EXPECT_STREQ(old->name, want);
  EXPECT_EQ(Kind(old, 1), TP_REC);
  EXPECT_EQ(old->last_time, late - 7200 - 86400 + 60);
  RWPMgrTrackCurrent2Last(f.mgr);
  ASSERT_EQ(RWPMgrGetNumTracks(f.mgr), 3);
  track_st *keep = RWPMgrGetTrack(f.mgr, 2);
  // Both indexes refer to the list before the call. Slot 0 stays in place as an empty current
  // track, while removing slot 1 moves keep from 2 to 1.
  int del[] = {0, 1};
  RWPMgrDeleteTracks(f.mgr, del, 2);
  ASSERT_EQ(RWPMgrGetNumTracks(f.mgr), 2);
  EXPECT_STREQ(RWPMgrGetTrack(f.mgr, 0)->name, "Current");
  EXPECT_EQ(GTrackGetNumPoints(RWPMgrGetTrack(f.mgr, 0)), 0);
  EXPECT_EQ(RWPMgrGetTrack(f.mgr, 1), keep);
}

// A reader that walks the stored tracks under the lock, as the tile drawing does.
struct Reader {
  rtwpmgr_st *mgr;
  std::atomic<int> stop{0};
  std::atomic<long> sum{0};
};

void *ReadTracks(void *arg) {
  Reader *r = (Reader *)arg;
  while (!r->stop.load()) {
    RWPMgrLock(r->mgr);
    long n = 0;
    // Starts at 1 because the test appends to the current track without taking this lock.
    for (int i = 1; i < r->mgr->ntracks; i++) {
      track_st *t = r->mgr->tracks[i];
      for (int k = 0; k < GTrackGetNumPoints(t); k++) n += (long)GTrackGetPoint(t, k)->lat;
    }
    RWPMgrUnlock(r->mgr);
    r->sum += n;
  }
  return nullptr;
}

TEST(TrackThreads, StoredTracksChangeOnlyUnderTheLock) {
  RwpFixture f;
  nvtest::TempDir dir;
  std::string gpx = dir.file("trip.gpx");
  nvtest::WriteFile(gpx,
                    "<gpx><trk><name>Trip</name><trkseg><trkpt lat=\"1\" lon=\"1\"><time>2020-01-01T00:00:00Z</time>"
                    "</trkpt><trkpt lat=\"2\" lon=\"2\"/></trkseg></trk></gpx>");
  Reader r;
  r.mgr = f.mgr;
  pthread_t th;
  ASSERT_EQ(pthread_create(&th, nullptr, ReadTracks, &r), 0);
  for (int round = 0; round < 30; round++) {
    track_st *cur = RWPMgrGetTrack(f.mgr, 0);
    GTrackAppendPoint(cur, TP_REC, 100 + round, round, round);
    RWPMgrTrackCurrent2Last(f.mgr);
    ASSERT_EQ(RWPMgrLoadFile(f.mgr, gpx.c_str(), RWP_FILE_TRACKS_GPX), 4);
    if (round % 3 == 2) {
      int del[] = {1, 2};
      RWPMgrDeleteTracks(f.mgr, del, 2);
    }
  }
  r.stop = 1;
  pthread_join(th, nullptr);
  // Thirty closes outnumber the twenty deletions, ten rounds of two, so stored tracks must remain.
  EXPECT_GT(RWPMgrGetNumTracks(f.mgr), 1);
}

}  // namespace
