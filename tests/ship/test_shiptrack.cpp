// Own-ship track recording: replayed passages against the time, distance, speed and course rules,
// segment breaks, a new track for a new day, the moving last point and fixes that cannot be used.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <time.h>

#include <functional>
#include <string>
#include <vector>

#include "routes/rwpfile.h"
#include "routes/track.h"
#include "ship/shiptrack.h"
#include "ship/loop_rig.h"
#include "support/testutil.h"

namespace {

const double kKnot = 1.852;  // km/h
// 2026-06-01 10:00:00 UTC.
const int64_t kStart = 1780308000;

// One leg of a passage: for `seconds` at `sog` knots on `cog`; a jump or a gap before it.
struct Leg {
  double seconds;
  double knots;
  double cog;
  double gap_s = 0;        // ship time skipped before the leg (no data meanwhile)
  double jump_m = 0;       // position jump north before the leg
  bool stationary = false;
};

struct Result {
  int recorded = 0;  // points of kind TP_REC in the current track
  int breaks = 0;
  int last_kind = 0;
  int tracks = 0;  // tracks of the manager (current + stored)
  std::vector<int64_t> times;  // times of the recorded points
};

// Replays the legs tick by tick (5 ticks per second) through the recording step.
Result Replay(LoopRig &rig, const std::vector<Leg> &legs, int64_t start = kStart, double lon = 10.0,
              double lat = 54.0) {
  setenv("TZ", "UTC", 1);
  tzset();
  ship_loop_st *loop = rig.loop;
  shipLoopUpdateTrackLevel(loop, rig.conf);
  int tick = 1000;
  double t = (double)start;
  for (const Leg &leg : legs) {
    t += leg.gap_s;
    tick += (int)(leg.gap_s * 5);
    lat += leg.jump_m / 111120.0;
    int n = (int)lround(leg.seconds * 5);
    for (int i = 0; i < n; i++) {
      double d = leg.knots * kKnot / 3.6 * 0.2;
      lat += d * cos(leg.cog * M_PI / 180) / 111120.0;
      lon += d * sin(leg.cog * M_PI / 180) / (111120.0 * cos(lat * M_PI / 180));
      t += 0.2;
      tick++;
      loop->tick = tick;
      LoopRig::Fix(&loop->received, lon, lat, leg.knots * kKnot, leg.cog, (int64_t)floor(t));
      loop->received.status = leg.stationary ? 1 : 0;
      shipDoTrack(loop);
    }
  }
  Result r;
  track_st *cur = RWPMgrGetTrack(rig.mgr, 0);
  for (int i = 0; i < GTrackGetNumPoints(cur); i++) {
    tpoint_st *p = GTrackGetPoint(cur, i);
    int k = p->flags & TP_KIND_MASK;
    if (k == TP_REC) {
      r.recorded++;
      r.times.push_back(p->time);
    }
    if (k == TP_BREAK) r.breaks++;
    r.last_kind = k;
  }
  r.tracks = RWPMgrGetNumTracks(rig.mgr);
  return r;
}

}  // namespace

class TrackRecording : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    conf_st c{};
    c.ticks_per_second = 5;
    shipLoopInitTrackIntervals(&c);
  }
  static void TearDownTestSuite() { shipLoopFreeTrackIntervals(); }
};

// The interval table: levels 0 to 8 at 5 ticks per second; a second build is refused.
TEST_F(TrackRecording, IntervalTableAndLevels) {
  conf_st c{};
  c.ticks_per_second = 5;
  EXPECT_EQ(-16, shipLoopInitTrackIntervals(&c));
  LoopRig rig;
  const int mins[9] = {1, 2, 4, 8, 16, 32, 64, 128, 256};
  const int maxs[9] = {30, 60, 120, 240, 480, 960, 1920, 3600, 3600};
  for (int l = 0; l < 9; l++) {
    rig.conf->track_level = l;
    ASSERT_EQ(0, shipLoopUpdateTrackLevel(rig.loop, rig.conf));
    EXPECT_EQ(mins[l] * 5, rig.loop->track.min_ticks) << l;
    EXPECT_EQ(maxs[l] * 5, rig.loop->track.max_ticks) << l;
  }
  rig.conf->track_level = 12;  // clamped
  shipLoopUpdateTrackLevel(rig.loop, rig.conf);
  EXPECT_EQ(8, rig.loop->track.level);
  rig.conf->track_level = -3;
  shipLoopUpdateTrackLevel(rig.loop, rig.conf);
  EXPECT_EQ(0, rig.loop->track.level);
}

// Replayed passages, each with the points it must record.
TEST_F(TrackRecording, ReplayedPassages) {
  struct Passage {
    const char *name;
    int level;
    uint32_t chart_flags;
    std::vector<Leg> legs;
    std::function<void(const Result &)> check;
  };
  const uint32_t kFixed = CONF_CF_FIXED_TRACK;
  std::vector<Passage> passages = {
      {"first fix is recorded at once, with a moving last point",
       3, 0, {{0.2, 5, 90}},
       [](const Result &r) {
         EXPECT_EQ(1, r.recorded);
         EXPECT_EQ(TP_LAST, r.last_kind);
       }},
      {"straight at constant speed: the maximum interval (240 s at level 3)",
       3, 0, {{600, 5, 90}},
       [](const Result &r) {
         ASSERT_EQ(3, r.recorded);
         EXPECT_NEAR(240, r.times[1] - r.times[0], 1);
         EXPECT_NEAR(480, r.times[2] - r.times[0], 1);
       }},
      {"4 knots, a turn of 6 degrees after the minimum interval records",
       3, 0, {{30, 4, 90}, {5, 4, 96}},
       [](const Result &r) {
         ASSERT_EQ(2, r.recorded);
         EXPECT_NEAR(30, r.times[1] - r.times[0], 1);
       }},
      {"4 knots, a turn of 4 degrees records nothing",
       3, 0, {{30, 4, 90}, {60, 4, 94}},
       [](const Result &r) { EXPECT_EQ(1, r.recorded); }},
      {"20 knots, a turn of 19 degrees records nothing",
       3, 0, {{30, 20, 90}, {30, 20, 109}},
       [](const Result &r) { EXPECT_EQ(1, r.recorded); }},
      {"20 knots, a turn of 21 degrees records",
       3, 0, {{30, 20, 90}, {5, 20, 111}},
       [](const Result &r) { EXPECT_EQ(2, r.recorded); }},
      {"a speed change of 1.1 knots from 4 knots records",
       3, 0, {{30, 4, 90}, {5, 5.1, 90}},
       [](const Result &r) { EXPECT_EQ(2, r.recorded); }},
      {"a speed change under 10 % at 10 knots records nothing",
       3, 0, {{30, 10, 90}, {60, 10.9, 90}},
       [](const Result &r) { EXPECT_EQ(1, r.recorded); }},
      {"a gap of 31 minutes starts a new segment; the old one ends where the ship was last seen",
       3, 0, {{10, 5, 90}, {10, 5, 90, 31 * 60}},
       [](const Result &r) {
         EXPECT_EQ(1, r.breaks);
         ASSERT_EQ(3, r.recorded);
         EXPECT_EQ(10, r.times[1] - r.times[0]);
         EXPECT_EQ(10 + 31 * 60, r.times[2] - r.times[0]);
       }},
      {"a gap of 29 minutes keeps the segment",
       3, 0, {{10, 5, 90}, {10, 5, 90, 29 * 60}},
       [](const Result &r) { EXPECT_EQ(0, r.breaks); }},
      {"a jump of more than 5 nautical miles starts a new segment",
       3, 0, {{10, 5, 90}, {10, 5, 90, 0, 9300}},
       [](const Result &r) {
         EXPECT_EQ(1, r.breaks);
         EXPECT_EQ(3, r.recorded);
       }},
      {"level 8 on a straight course: one point an hour",
       8, 0, {{2 * 3600 + 10, 6, 45}},
       [](const Result &r) {
         ASSERT_EQ(3, r.recorded);
         EXPECT_NEAR(3600, r.times[1] - r.times[0], 1);
         EXPECT_EQ(0, r.breaks);
       }},
      {"fixed interval of 20 s",
       3, kFixed, {{100.1, 5, 90}},
       [](const Result &r) { EXPECT_EQ(6, r.recorded); }},
      {"when moving: a stationary ship records nothing",
       3, SHIP_TRACK_WHEN_MOVING, {{60, 0, 0, 0, 0, true}},
       [](const Result &r) { EXPECT_EQ(0, r.recorded); }},
      {"track off records nothing",
       3, CONF_CF_NO_TRACK, {{60, 5, 90}},
       [](const Result &r) { EXPECT_EQ(0, r.recorded); }},
  };
  for (const Passage &p : passages) {
    SCOPED_TRACE(p.name);
    LoopRig rig;
    rig.conf->track_level = p.level;
    rig.conf->chart_flags = p.chart_flags;
    p.check(Replay(rig, p.legs));
  }
}

// The leaving-the-line rule: after two points on a straight course, a slow drift off the line by
// more than the threshold records a point before the maximum interval.
TEST_F(TrackRecording, LeavingTheLineRecords) {
  LoopRig rig;
  rig.conf->track_level = 3;
  // Two points 240 s apart (maximum interval) then a curve of 3 degrees per minute at 10 knots:
  // each step below the course threshold, the distance off the line grows past it.
  std::vector<Leg> legs = {{481, 10, 0}};
  for (int i = 1; i <= 40; i++) legs.push_back({6, 10, 0.3 * i});
  Result r = Replay(rig, legs);
  ASSERT_GE(r.recorded, 4);
  EXPECT_LT(r.times[3] - r.times[2], 240) << "the line rule did not fire before the maximum interval";
}

// A new day after more than an hour without points closes the current track; 23:30 after 22:00 on
// the same day keeps it (with a segment break).
TEST_F(TrackRecording, NewDayStartsANewTrack) {
  LoopRig rig;
  const int64_t day1_22 = 1780351200;  // 2026-06-01 22:00 UTC
  Result r = Replay(rig, {{10, 5, 90}, {10, 5, 90, 90 * 60}}, day1_22);
  EXPECT_EQ(1, r.tracks);
  EXPECT_EQ(1, r.breaks);
  EXPECT_EQ(0u, rig.loop->track.word & SHIP_TRACK_NEW);
  // Continue on the next day at 01:00 (more than an hour later).
  Result r2 = Replay(rig, {{10, 5, 90, 0}}, day1_22 + 3 * 3600);
  EXPECT_EQ(2, r2.tracks);
  EXPECT_NE(0u, rig.loop->track.word & SHIP_TRACK_NEW);
  EXPECT_EQ(1, r2.recorded) << "the new track starts with a point";
  track_st *old = RWPMgrGetTrack(rig.mgr, 1);
  ASSERT_NE(nullptr, old);
  EXPECT_GE(GTrackGetNumPoints(old), 3);
}

// Fixes that cannot be used: ship info off, data lost, no fresh ship time, and positions that are
// absent or not finite record nothing and leave the track untouched.
TEST_F(TrackRecording, UnusableFixesRecordNothing) {
  struct Case {
    const char *name;
    std::function<void(LoopRig &)> spoil;
    int want_rc;
  };
  const Case cases[] = {
      {"ship info off", [](LoopRig &r) { r.loop->flags &= ~SHIP_L_ON; }, -12},
      {"data lost", [](LoopRig &r) { r.loop->flags |= SHIP_L_LOST; }, -12},
      {"ship time not fresh", [](LoopRig &r) { bm_bit_clr(&r.loop->received.valid, SHIP_V_TIME); }, -12},
      {"absent position", [](LoopRig &r) { r.loop->received.lat = r.loop->received.lon = -1000; }, -12},
      {"latitude not a number", [](LoopRig &r) { r.loop->received.lat = NAN; }, -12},
      {"longitude infinite", [](LoopRig &r) { r.loop->received.lon = INFINITY; }, -12},
      {"no route manager", [](LoopRig &r) { r.loop->received.routes = nullptr; }, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LoopRig rig;
    shipLoopUpdateTrackLevel(rig.loop, rig.conf);
    rig.loop->tick = 100;
    LoopRig::Fix(&rig.loop->received, 10, 54, 9, 90, kStart);
    c.spoil(rig);
    EXPECT_EQ(c.want_rc, shipDoTrack(rig.loop));
    EXPECT_EQ(0, GTrackGetNumPoints(RWPMgrGetTrack(rig.mgr, 0)));
  }
}

// Between recorded points the moving last point follows the ship; a track that ends in a
// recorded point (read from the track file) keeps that point when recording starts again.
TEST_F(TrackRecording, MovingLastPointAndKeptPoints) {
  LoopRig rig;
  track_st *cur = RWPMgrGetTrack(rig.mgr, 0);
  GTrackAppendPoint(cur, TP_REC, kStart - 100, 9.99, 54.0);
  Replay(rig, {{3, 5, 90}});
  int n = GTrackGetNumPoints(cur);
  ASSERT_GE(n, 3);
  EXPECT_EQ(TP_REC, (int)(GTrackGetPoint(cur, 0)->flags & TP_KIND_MASK));
  EXPECT_DOUBLE_EQ(9.99, GTrackGetPoint(cur, 0)->lon) << "the stored point was overwritten";
  tpoint_st *last = GTrackGetPoint(cur, n - 1);
  EXPECT_EQ(TP_LAST, (int)(last->flags & TP_KIND_MASK));
  EXPECT_DOUBLE_EQ(rig.loop->received.lon, last->lon);
  EXPECT_DOUBLE_EQ(rig.loop->received.lat, last->lat);
  EXPECT_NE(0, shipLoopFlags(rig.loop) & SHIP_L_MOVING_LAST);
  EXPECT_EQ(0, shipResetTrack(rig.loop));
  EXPECT_EQ(0, shipLoopFlags(rig.loop) & SHIP_L_MOVING_LAST);
  EXPECT_EQ(0u, rig.loop->track.word & (SHIP_TRACK_P1 | SHIP_TRACK_P2));
}

// Between recorded points the moving end carries the fix's time: the track's last time and its
// length reach the ship, and stay so when the track file is read back.
TEST_F(TrackRecording, TheMovingEndCarriesItsTime) {
  LoopRig rig;
  rig.conf->track_level = 8;  // a point every few minutes at the most on a steady course
  Replay(rig, {{600, 6, 45}});
  track_st *cur = RWPMgrGetTrack(rig.mgr, 0);
  int n = GTrackGetNumPoints(cur);
  ASSERT_GE(n, 2);
  tpoint_st *last = GTrackGetPoint(cur, n - 1);
  ASSERT_EQ(TP_LAST, (int)(last->flags & TP_KIND_MASK));
  const int64_t fix = rig.loop->received.time;
  EXPECT_EQ(fix, last->time);
  EXPECT_EQ(fix, cur->last_time);
  EXPECT_GE(cur->last_time - cur->first_time, 599);
  // 600 s at 6 kn is about 1852 m.
  EXPECT_NEAR(1852.0, cur->distance, 20.0);

  nvtest::TempDir dir;
  std::string path = dir.file("zqtracks.dat");
  rig.mgr->track_path = strdup(path.c_str());
  ASSERT_EQ(0, RWPMgrSaveTracks(rig.mgr));
  rtwpmgr_st *back = (rtwpmgr_st *)calloc(1, sizeof(rtwpmgr_st));
  RWPMgrInit(back, rig.conf);
  ASSERT_EQ(0, RWPMgrLoadTracks(back, path.c_str()));
  // The recording day is long past: the track read back is the newest stored one.
  track_st *read = RWPMgrGetTrack(back, RWPMgrGetNumTracks(back) > 1 ? 1 : 0);
  ASSERT_NE(nullptr, read);
  EXPECT_EQ(cur->first_time, read->first_time);
  EXPECT_EQ(cur->last_time, read->last_time);
  EXPECT_NEAR(cur->distance, read->distance, 0.01);
  RWPMgrFree(back);
  free(back);
}
