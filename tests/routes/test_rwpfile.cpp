// Route and track files: round trips, every version read, newer files refused, damaged files, safe saving.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/bv.h"
#include "routes/route.h"
#include "routes/rwpfile.h"
#include "routes/track.h"
#include "routes/waypoint.h"
#include "rwp_fixture.h"
#include "support/testutil.h"

namespace {

// Whole files are read into strings so that a test can compare their bytes before and after a
// call. Equal strings show that a refused or failed operation left the file exactly as it was.
std::string Slurp(const std::string &p) {
  std::string s;
  nvtest::ReadFile(p, &s);
  return s;
}

// Looks the tag up by name through the waypoint's links, so a check does not depend on the order
// in which the tags were attached.
bool HasTag(wpoint_st *w, const char *name) {
  for (int i = 0; i < w->nlinks; i++)
    if (strcmp(w->links[i]->tag->name, name) == 0) return true;
  return false;
}

// ---- fixtures written from the record layouts, one per version ----

void Reserved(bv_st *s, int v) {
  // Files before version 8 go without this block. From 8 on, waypoint and route records both carry
  // four zero words and a null string in the same place, just ahead of the tag count or the point
  // count.
  if (v < 8) return;
  for (int i = 0; i < 4; i++) bv_save_uint32(s, 0);
  bv_save_str(s, nullptr);
}

// Writes one route node in file order. A num of 0 or more is the number of a route point; -1 marks
// a node that lies between points and is not counted. A slot of -1 means the node belongs to no
// waypoint.
void Node(bv_st *s, int v, int num, double lon, double lat, int kind, int slot, const char *comment) {
  bv_save_int32(s, num);
  bv_save_double(s, lon);
  bv_save_double(s, lat);
  // The values come out as 10, 11 and 12. The third is the distance, which EveryVersionReads
  // expects back as 12, so a loader that recomputes the leg or shifts a field is noticed.
  for (int i = 0; i < 3; i++) bv_save_double(s, 10 + i);  // course, magnetic course, distance as stored
  bv_save_double(s, -2);                                    // variation
  bv_save_double(s, lon);
  bv_save_double(s, lat);
  bv_save_int32(s, kind);
  bv_save_int32(s, slot);
  if (v >= 4) bv_save_str(s, comment);
}

// Tags [Recent], Fish, [All]; waypoints Alpha (slot 0, Fish and [Recent]) and Beta (slot 2); quick
// route 1 with two points; user route 5 "Passage" across the date line through Beta.
void WriteRoutes(const std::string &path, int v) {
  bv_st s = {};
  ASSERT_EQ(bv_fopen_write2(&s, path.c_str(), 0), 0);
  bv_save_int32(&s, v);
  bv_save_uint32(&s, 0);
  bv_save_uint32(&s, 0);
  bv_write_record(&s);
  bv_save_int32(&s, 3);
  const char *tags[] = {"[Recent]", "Fish", "[All]"};
  // These are the numbers by which the waypoint records name their tags. Alpha's list {1, 0, -1}
  // therefore means Fish, [Recent] and [All], while Beta's {-1} is [All] alone.
  int idx[] = {0, 1, -1};
  for (int i = 0; i < 3; i++) {
    bv_save_int32(&s, 0x100);
    bv_save_int32(&s, idx[i]);
    bv_save_str(&s, tags[i]);
  }
  bv_write_record(&s);
  // The table has three slots but only two waypoint records follow. Slot 1 stays empty, and the
  // reading test checks that it comes back as null instead of the waypoints being packed together.
  bv_save_int32(&s, 3);
  bv_save_int32(&s, 2);
  bv_write_record(&s);
  struct W {
    int slot, icon;
    const char *name;
    double lon, lat;
    std::vector<int> tags;
  } wpts[] = {{0, 134, "Alpha \xc3\x86r\xc3\xb8", 179, 10, {1, 0, -1}}, {2, 115, "Beta", -179, 11, {-1}}};
  for (const W &w : wpts) {
    bv_save_int32(&s, w.slot);
    // 0x200 is written along with 0x10 on purpose: the loader has to drop it, which the flags
    // check in EveryVersionReads shows.
    bv_save_int32(&s, 0x10 | 0x200);
    // From version 5 on the icon is stored less 115, so Alpha's 134 is written as 19 and Beta's
    // 115 as 0. Older versions hold the full number. Either way the loaded icon must be 134 for
    // Alpha.
    bv_save_int32(&s, v < 5 ? w.icon : w.icon - 115);
    bv_save_int64(&s, 1600000000 + w.slot);
    bv_save_str(&s, w.name);
    bv_save_str(&s, "desc");
    bv_save_str(&s, nullptr);
    bv_save_double(&s, w.lon);
    bv_save_double(&s, w.lat);
    Reserved(&s, v);
    bv_save_int32(&s, (int)w.tags.size());
    for (int t : w.tags) bv_save_int32(&s, t);
    bv_write_record(&s);
  }
  bv_save_int32(&s, 7);
  // Number of route records that follow. It has to match what is written below: one quick route
  // and one user route.
  bv_save_int32(&s, 2);
  bv_write_record(&s);
  // Quick route 1.
  bv_save_int32(&s, 1);
  bv_save_int32(&s, 0x100);
  bv_save_str(&s, "QR1");
  bv_save_str(&s, "Quick Route 1");
  bv_save_str(&s, nullptr);
  bv_save_double(&s, 10);
  Reserved(&s, v);
  bv_save_int32(&s, 2);
  bv_save_int32(&s, 2);
  Node(&s, v, 0, 1, 1, 8, -1, nullptr);
  Node(&s, v, 1, 2, 2, 8, -1, nullptr);
  bv_write_record(&s);
  // User route across the date line.
  bv_save_int32(&s, 5);
  bv_save_int32(&s, 0x103);
  bv_save_str(&s, "Passage");
  bv_save_str(&s, "");
  bv_save_str(&s, "note");
  bv_save_double(&s, 22);
  Reserved(&s, v);
  // Three points but five nodes. The two nodes numbered -1 sit at 180 and -180 on the same
  // latitude, where the line leaves one edge of the chart and enters at the other. They belong to
  // the drawn line, not to the point count.
  bv_save_int32(&s, 3);
  bv_save_int32(&s, 5);
  Node(&s, v, 0, 170, 10, 8, -1, "start");
  Node(&s, v, -1, 180, 10.5, 4, -1, nullptr);
  Node(&s, v, -1, -180, 10.5, 4, -1, nullptr);
  // This point is tied to Beta through slot 2 and has Beta's own position. The file stores the tie
  // only here, so the waypoint's reference back to the route has to be built while loading.
  Node(&s, v, 1, -179, 11, 1, 2, nullptr);
  Node(&s, v, 2, -170, 12, 8, -1, nullptr);
  bv_write_record(&s);
  ASSERT_EQ(bv_fclose2(&s, 0), 0);
}

void WriteTracks(const std::string &path, int v, int64_t now) {
  bv_st s = {};
  ASSERT_EQ(bv_fopen_write2(&s, path.c_str(), 0), 0);
  bv_save_int32(&s, v);
  bv_write_record(&s);
  bv_save_int32(&s, 2);
  bv_write_record(&s);
  struct P {
    double lon, lat;
    int kind;
    int64_t t;
    const char *desc;
  };
  std::vector<P> cur = {{1, 1, 0x10, now - 120, nullptr}, {1, 1.1, 0x08, now - 60, nullptr}};
  // The second entry, kind 0x20 with time 0, is a break in the track. It splits "one" from the two
  // points after it, so that distance and times can be checked for ignoring it.
  std::vector<P> old = {{5, 5, 0x10, 1000, "one"}, {0, 0, 0x20, 0, nullptr}, {5, 6, 0x10, 2000, nullptr},
                        {5, 6.5, 0x10, 3000, nullptr}};
  const char *names[] = {"Current", "Old"};
  std::vector<P> *tracks[] = {&cur, &old};
  for (int k = 0; k < 2; k++) {
    bv_save_int32(&s, 0);
    bv_save_str(&s, names[k]);
    bv_save_double(&s, 12345);  // stored distance: only informs
    // The head's times 1 and 2 are wrong on purpose. The points run from 1000 to 3000, so the
    // reading test can tell recomputed times from copied ones.
    bv_save_int64(&s, 1);
    bv_save_int64(&s, 2);
    bv_save_int32(&s, (int)tracks[k]->size());
    for (const P &p : *tracks[k]) {
      bv_save_double(&s, p.lon);
      bv_save_double(&s, p.lat);
      bv_save_int32(&s, p.kind);
      bv_save_int64(&s, p.t);
      if (v >= 4) bv_save_str(&s, p.desc);
    }
    bv_write_record(&s);
  }
  ASSERT_EQ(bv_fclose2(&s, 0), 0);
}

// A version 7 track file of one track "Current" with the head's times and the points (lon, lat,
// time) recorded. True when written.
struct TrackPoint {
  double lon, lat;
  int64_t time;
};
// Reports failure through its result, since gtest's ASSERT macros work only in functions returning
// void. Callers wrap the call in ASSERT_TRUE. The head's times are parameters so that they can be
// out of range independently of the points.
bool OneTrack(const std::string &path, int64_t first, int64_t last, const std::vector<TrackPoint> &points) {
  bv_st s = {};
  if (bv_fopen_write2(&s, path.c_str(), 0) != 0) return false;
  bv_save_int32(&s, 7);
  bv_write_record(&s);
  bv_save_int32(&s, 1);
  bv_write_record(&s);
  bv_save_int32(&s, 0);
  bv_save_str(&s, "Current");
  bv_save_double(&s, 0);
  bv_save_int64(&s, first);
  bv_save_int64(&s, last);
  bv_save_int32(&s, (int)points.size());
  for (const TrackPoint &pt : points) {
    bv_save_double(&s, pt.lon);
    bv_save_double(&s, pt.lat);
    bv_save_int32(&s, 0x10);
    bv_save_int64(&s, pt.time);
    bv_save_str(&s, nullptr);
  }
  bv_write_record(&s);
  return bv_fclose2(&s, 0) == 0;
}

TEST(RouteFile, EveryVersionReads) {
  nvtest::TempDir dir;
  for (int v = 1; v <= 9; v++) {
    SCOPED_TRACE("version " + std::to_string(v));
    std::string p = dir.file("r" + std::to_string(v) + ".dat");
    WriteRoutes(p, v);
    // A new manager for each version, so nothing loaded from the previous file can satisfy the
    // checks on this one.
    RwpFixture f;
    ASSERT_EQ(RWPMgrLoad(f.mgr, p.c_str()), 0);
    wpoint_st *a = RWPMgrWaypointGet(f.mgr, 0), *b = RWPMgrWaypointGet(f.mgr, 2);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(RWPMgrWaypointGet(f.mgr, 1), nullptr);
    EXPECT_EQ(a->icon, 134);
    EXPECT_EQ(a->flags & ~(WPT_F_DRAW | WPT_F_RECENT), WPT_F_KEEP);  // only 0x10 is carried
    EXPECT_TRUE(HasTag(a, "Fish") && HasTag(a, "[All]") && HasTag(a, "[Recent]"));
    EXPECT_TRUE(HasTag(b, "[All]"));
    EXPECT_FALSE(HasTag(b, "[Recent]"));
    EXPECT_EQ(f.mgr->cur_route, f.mgr->routes[1]);
    EXPECT_EQ(f.mgr->routes[1]->count, 2);
    // The user route is placed at 5 + its position in the file: slot 6.
    route_st *r = RWPMgrGetRoute(f.mgr, 6);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, "Passage");
    EXPECT_EQ(r->flags, 0x103u);
    EXPECT_EQ(r->count, 3);
    // Counts every node, the two at the date line included, whereas count holds just the three
    // numbered points. The points array goes by point number: points[1] is Beta although it is the
    // fourth node in the file.
    EXPECT_EQ(GRouteGetNumPoints(r), 5);
    EXPECT_EQ(r->points[1]->wpt_slot, 2);
    EXPECT_EQ(r->points[0]->dist, 12);  // leg values as stored
    if (v >= 4)
      EXPECT_STREQ(r->points[0]->comment, "start");
    else
      EXPECT_EQ(r->points[0]->comment, nullptr);
    // The reference names the route by its slot in the manager, 6, and not by the 5 written in the
    // file.
    ASSERT_EQ(b->nrefs, 1);
    EXPECT_EQ(b->refs[0].route, 6);
    EXPECT_EQ(b->refs[0].point, 1);
    EXPECT_EQ(f.mgr->display, r) << "shown user routes lead the display list";
  }
}

TEST(TrackFile, EveryVersionReads) {
  nvtest::TempDir dir;
  int64_t now = (int64_t)time(nullptr);
  for (int v = 1; v <= 7; v++) {
    SCOPED_TRACE("version " + std::to_string(v));
    std::string p = dir.file("t" + std::to_string(v) + ".dat");
    WriteTracks(p, v, now);
    RwpFixture f;
    ASSERT_EQ(RWPMgrLoadTracks(f.mgr, p.c_str()), 0);
    ASSERT_EQ(RWPMgrGetNumTracks(f.mgr), 2);
    track_st *c = RWPMgrGetTrack(f.mgr, 0), *o = RWPMgrGetTrack(f.mgr, 1);
    EXPECT_STREQ(c->name, "Current");
    EXPECT_EQ(GTrackGetNumPoints(c), 2);
    EXPECT_EQ(o->first_time, 1000);  // recomputed from the points
    EXPECT_EQ(o->last_time, 3000);
    // From latitude 6 to 6.5 is 30 minutes of arc, or 30 nautical miles of 1852 m: 55560 m.
    // Counting the degree across the break as well would add another 111120 m, and taking the
    // stored value would give 12345.
    EXPECT_NEAR(o->distance, 0.5 * 60 * 1852, 1e-6);  // nothing across the break
    if (v >= 4)
      EXPECT_STREQ(GTrackGetPoint(o, 0)->desc, "one");
    else
      EXPECT_EQ(GTrackGetPoint(o, 0)->desc, nullptr);
  }
}

TEST(RouteFile, RoundTripKeepsEverythingTheFileHolds) {
  nvtest::TempDir dir;
  std::string p = dir.file("zqroutes.dat");
  {
    RwpFixture f(true);
    wpoint_st *w = RWPMgrWaypointAdd(f.mgr, 10, 20);
    // The literal is split because b and e are hex digits: written in one piece, the escape would
    // run on as \xb8be and no longer be one byte.
    GWptSetText(w, 1, "K\xc3\xb8" "benhavn <&>");
    GWptSetText(w, 3, "comment");
    GWptAddTag(f.mgr, w, "Harbours", 0);
    int s = RWPMgrAddRoute(f.mgr);
    route_st *r = RWPMgrGetRoute(f.mgr, s);
    GRouteAppendPointLL(r, 0, 10);
    GRouteAppendPointLL(r, 10, 20);
    // The tie between route point and waypoint has two sides, and both are set here: the point
    // learns its slot, and the waypoint gets a reference to point 1 of route s. The point already
    // lies at the waypoint's position, 10, 20.
    GRoutePoint2WP(r, 1, w->slot);
    GWptAddRP(w, s, 1);
    GRouteAppendPointLL(f.mgr->routes[2], 3, 3);
    // RWPMgrSave takes no path of its own; it writes to the one held in the manager.
    f.mgr->route_path = strdup(p.c_str());
    ASSERT_EQ(RWPMgrSave(f.mgr), 0);
    EXPECT_FALSE(nvtest::FileExists(p + ".tmp"));
  }
  RwpFixture g;
  ASSERT_EQ(RWPMgrLoad(g.mgr, p.c_str()), 0);
  wpoint_st *w = RWPMgrWaypointGet(g.mgr, 0);
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(w->name, "K\xc3\xb8" "benhavn <&>");
  EXPECT_STREQ(w->comment, "comment");
  EXPECT_TRUE(HasTag(w, "Harbours") && HasTag(w, "[Recent]"));
  // User routes land at 5 plus their position in the file. The four quick routes take positions 0
  // to 3, so this one is at position 4 and comes back in slot 9, whatever slot it had before.
  route_st *r = RWPMgrGetRoute(g.mgr, 9);  // behind the four quick routes
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->count, 2);
  EXPECT_GT(GRouteGetNumPoints(r), 2);  // great-circle points kept
  EXPECT_FALSE(r->points[0]->kind & RTP_GCLEG);  // the bit is not in the file
  EXPECT_GT(r->points[0]->dist, 0);
  EXPECT_EQ(w->refs[0].route, 9);
  // Quick routes return to their own slots, and an empty one is still there as an empty route.
  EXPECT_EQ(g.mgr->routes[2]->count, 1);
  EXPECT_EQ(g.mgr->routes[3]->count, 0);
}

TEST(RouteFile, NewerVersionIsRefusedAndNeverWrittenOver) {
  nvtest::TempDir dir;
  std::string rp = dir.file("zqroutes.dat"), tp = dir.file("zqtracks.dat");
  // Versions 10 and 8 are each one above the newest that the reading tests load, 9 for routes and
  // 7 for tracks. The contents are otherwise laid out as before, so the version number alone must
  // bring the refusal.
  WriteRoutes(rp, 10);
  WriteTracks(tp, 8, 0);
  std::string r0 = Slurp(rp), t0 = Slurp(tp);
  RwpFixture f;
  EXPECT_EQ(RWPMgrLoad(f.mgr, rp.c_str()), -15);
  EXPECT_EQ(RWPMgrLoadTracks(f.mgr, tp.c_str()), -15);
  // After a refused load the manager must refuse to save too. Otherwise its nearly empty data
  // would replace a file that a newer program can still read.
  EXPECT_EQ(RWPMgrSave(f.mgr), -15);
  EXPECT_EQ(RWPMgrSaveTracks(f.mgr), -15);
  int restored = 0;
  // A newer file is not a damaged one: the start-up check passes on -15, restores nothing and
  // leaves the file in its place.
  EXPECT_EQ(RWPMgrLoadChecked(f.mgr, rp.c_str(), nullptr, 0, &restored), -15);
  EXPECT_EQ(restored, 0);
  EXPECT_EQ(Slurp(rp), r0);
  EXPECT_EQ(Slurp(tp), t0);
  EXPECT_EQ(nvtest::RunCommand("cmp -s " + rp + " " + rp + " && test ! -e " + rp + ".tmp"), 0);
}

// Writes a file whose records are given as field lists: one damaged detail per case.
struct Damage {
  const char *what;
  // A plain function pointer is enough because the lambdas in the table capture nothing. The test
  // opens and closes the file around the call, so each entry only writes records.
  void (*write)(bv_st *s);
};

void Header9(bv_st *s) {
  bv_save_int32(s, 9);
  bv_save_uint32(s, 0);
  bv_save_uint32(s, 0);
  bv_write_record(s);
}

void NoTags(bv_st *s) {
  bv_save_int32(s, 0);
  bv_write_record(s);
}

// Writes a waypoint in the version 9 layout, with the reserved block spelled out and no tags. The
// default position is in range, so cases about slots are not refused for their coordinates.
void OneWpt(bv_st *s, int slot, double lon = 1, double lat = 2) {
  bv_save_int32(s, slot);
  bv_save_int32(s, 0);
  bv_save_int32(s, 0);
  bv_save_int64(s, 0);
  bv_save_str(s, "W");
  bv_save_str(s, nullptr);
  bv_save_str(s, nullptr);
  bv_save_double(s, lon);
  bv_save_double(s, lat);
  for (int i = 0; i < 4; i++) bv_save_uint32(s, 0);
  bv_save_str(s, nullptr);
  bv_save_int32(s, 0);
  bv_write_record(s);
}

// The first number is the size of the slot table, the second the number of waypoint records to
// follow. They are separate so that a case can make them disagree with each other or with the
// records written.
void WptTable(bv_st *s, int slots, int n) {
  bv_save_int32(s, slots);
  bv_save_int32(s, n);
  bv_write_record(s);
}

// Writes a route table of one route. count is the number of points the route claims, numbers the
// node numbers really written, with -1 for an uncounted node. Keeping the two apart lets a case
// contradict itself, for example count 3 with only two numbered nodes.
void RouteWith(bv_st *s, int count, const std::vector<int> &numbers, double lon = 1, double lat = 1) {
  bv_save_int32(s, 7);
  bv_save_int32(s, 1);
  bv_write_record(s);
  bv_save_int32(s, 5);
  bv_save_int32(s, 0);
  bv_save_str(s, "R");
  bv_save_str(s, nullptr);
  bv_save_str(s, nullptr);
  bv_save_double(s, 0);
  for (int i = 0; i < 4; i++) bv_save_uint32(s, 0);
  bv_save_str(s, nullptr);
  bv_save_int32(s, count);
  bv_save_int32(s, (int)numbers.size());
  for (int n : numbers) {
    bv_save_int32(s, n);
    bv_save_double(s, lon);
    bv_save_double(s, lat);
    // Six values: course, magnetic course, distance, variation and the second position. Only the
    // first position takes lon and lat, so a range case puts its bad value in that pair alone.
    for (int i = 2; i < 8; i++) bv_save_double(s, 1);
    bv_save_int32(s, n >= 0 ? 8 : 4);
    bv_save_int32(s, -1);
    bv_save_str(s, nullptr);
  }
  bv_write_record(s);
}

const Damage kDamage[] = {
    {"huge tag count", [](bv_st *s) {
       Header9(s);
       // Two thousand million tags are announced and none written. The loader must answer -17,
       // malformed data, and not try to allocate room for them and report a lack of memory.
       bv_save_int32(s, 2000000000);
       bv_write_record(s);
     }},
    {"tag without a name", [](bv_st *s) {
       Header9(s);
       bv_save_int32(s, 1);
       bv_save_int32(s, 0);
       bv_save_int32(s, 0);
       bv_save_str(s, nullptr);
       bv_write_record(s);
     }},
    {"huge waypoint count", [](bv_st *s) {
       Header9(s);
       NoTags(s);
       WptTable(s, 2000000000, 2000000000);
     }},
    {"negative slot count", [](bv_st *s) {
       Header9(s);
       NoTags(s);
       WptTable(s, -1, 0);
     }},
    {"records missing", [](bv_st *s) {
       Header9(s);
       NoTags(s);
       WptTable(s, 3, 2);
       OneWpt(s, 0);
     }},
    {"slot taken twice", [](bv_st *s) {
       Header9(s);
       NoTags(s);
       WptTable(s, 3, 2);
       OneWpt(s, 1);
       OneWpt(s, 1);
     }},
    {"slot outside the table", [](bv_st *s) {
       Header9(s);
       NoTags(s);
       WptTable(s, 1, 1);
       OneWpt(s, 5);
     }},
    {"field of another type", [](bv_st *s) {
       Header9(s);
       // A double stands where the tag count, an int32, is expected. The loader has to notice the
       // type of the field and not reinterpret its bytes.
       bv_save_double(s, 1);
       bv_write_record(s);
     }},
    {"node number beyond the count", [](bv_st *s) {
       Header9(s);
       NoTags(s);
       WptTable(s, 0, 0);
       RouteWith(s, 2, {0, 5});
     }},
    {"numbered nodes out of order", [](bv_st *s) {
       Header9(s);
       NoTags(s);
       WptTable(s, 0, 0);
       // The numbers 0, 1 and 2 are all there and agree with the count; only their order is wrong.
       // Checking the range or the total would not find this.
       RouteWith(s, 3, {0, 2, 1});
     }},
    {"fewer numbered nodes than the count", [](bv_st *s) {
       Header9(s);
       NoTags(s);
       WptTable(s, 0, 0);
       RouteWith(s, 3, {0, -1, 1});
     }},
    {"huge node count", [](bv_st *s) {
       Header9(s);
       NoTags(s);
       WptTable(s, 0, 0);
       bv_save_int32(s, 7);
       bv_save_int32(s, 1);
       bv_write_record(s);
       bv_save_int32(s, 5);
       bv_save_int32(s, 0);
       bv_save_str(s, "R");
       bv_save_str(s, nullptr);
       bv_save_str(s, nullptr);
       bv_save_double(s, 0);
       for (int i = 0; i < 4; i++) bv_save_uint32(s, 0);
       bv_save_str(s, nullptr);
       // A million points and a thousand million nodes are claimed with no node behind them. The
       // record is written by hand because RouteWith writes out every node it announces.
       bv_save_int32(s, 1000000);
       bv_save_int32(s, 1000000000);
       bv_write_record(s);
     }},
};

TEST(RouteFile, DamagedFilesAreMalformedNotOutOfMemory) {
  nvtest::TempDir dir;
  for (const Damage &d : kDamage) {
    std::string p = dir.file("d.dat");
    bv_st s = {};
    ASSERT_EQ(bv_fopen_write2(&s, p.c_str(), 0), 0);
    d.write(&s);
    // The file is closed properly, so it is a well-formed record file and the damage lies in what
    // the records say. The raw cases further down cover files broken at the byte level.
    ASSERT_EQ(bv_fclose2(&s, 0), 0);
    RwpFixture f;
    EXPECT_EQ(RWPMgrLoad(f.mgr, p.c_str()), -17) << d.what;
  }
  // Bytes that are no record file, an empty file, and a good file cut short.
  std::string good = dir.file("good.dat");
  WriteRoutes(good, 9);
  std::string bytes = Slurp(good);
  std::vector<std::pair<std::string, std::string>> raw = {
      {"empty", ""}, {"short", "abc"}, {"garbage", std::string(100, 'x')}, {"cut", bytes.substr(0, bytes.size() / 2)}};
  for (auto &r : raw) {
    std::string p = dir.file("raw.dat");
    nvtest::WriteFile(p, r.second);
    RwpFixture f;
    EXPECT_EQ(RWPMgrLoad(f.mgr, p.c_str()), -17) << r.first;
    EXPECT_EQ(RWPMgrLoadTracks(f.mgr, p.c_str()), -17) << r.first;
  }
  RwpFixture f;
  // A missing file has its own code, -12, so that the caller can tell it from damage. A first
  // start without any file must not look like data loss.
  EXPECT_EQ(RWPMgrLoad(f.mgr, dir.file("missing.dat").c_str()), -12);
  EXPECT_EQ(f.mgr->routes[1]->count, 0);  // fresh data stays
}

// Positions beyond the poles or beyond 180 degrees are malformed data in every record; the limits
// themselves load. At start-up such a file is set aside and the backup loaded.
TEST(RouteFile, PositionsOutOfRangeAreMalformed) {
  nvtest::TempDir dir;
  struct {
    double lon, lat;
    int rc;
  } cases[] = {{1, 90.5, -17}, {1, -91, -17}, {180.5, 1, -17}, {-181, 1, -17}, {1e300, 1, -17},
               {180, 90, 0},   {-180, -90, 0}, {0, 0, 0}};
  for (auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.lon) + " " + std::to_string(c.lat));
    std::string p = dir.file("pos.dat");
    // Each position is tried in a waypoint record and in a route node. Both files are complete,
    // down to a route table, because the limit cases must load with 0.
    for (int what = 0; what < 2; what++) {
      bv_st s = {};
      ASSERT_EQ(bv_fopen_write2(&s, p.c_str(), 0), 0);
      Header9(&s);
      NoTags(&s);
      if (what == 0) {  // a waypoint
        WptTable(&s, 1, 1);
        OneWpt(&s, 0, c.lon, c.lat);
        WptTable(&s, 7, 0);  // no routes
      } else {  // a route node
        WptTable(&s, 0, 0);
        RouteWith(&s, 1, {0}, c.lon, c.lat);
      }
      ASSERT_EQ(bv_fclose2(&s, 0), 0);
      RwpFixture f;
      EXPECT_EQ(RWPMgrLoad(f.mgr, p.c_str()), c.rc) << (what ? "node" : "waypoint");
    }
    // A track point.
    ASSERT_TRUE(OneTrack(p, 1, 2, {{0, 0, 1000}, {c.lon, c.lat, 1001}}));
    RwpFixture f;
    EXPECT_EQ(RWPMgrLoadTracks(f.mgr, p.c_str()), c.rc) << "track point";
    if (c.rc == 0) {
      EXPECT_TRUE(std::isfinite(RWPMgrGetTrack(f.mgr, 0)->distance));
    }
  }
  // At start-up: the backup is loaded in place of nonsense.
  std::string p = dir.file("zqroutes.dat"), bak = dir.file("zqroutes.bak");
  WriteRoutes(bak, 9);
  bv_st s = {};
  ASSERT_EQ(bv_fopen_write2(&s, p.c_str(), 0), 0);
  Header9(&s);
  NoTags(&s);
  WptTable(&s, 1, 1);
  OneWpt(&s, 0, 400, 2);
  WptTable(&s, 7, 0);
  ASSERT_EQ(bv_fclose2(&s, 0), 0);
  RwpFixture f;
  int restored = 0;
  EXPECT_EQ(RWPMgrLoadChecked(f.mgr, p.c_str(), bak.c_str(), 0, &restored), 0);
  EXPECT_EQ(restored, 1);
  // Slot 6 holds "Passage", which only the backup contains, so the data in the manager really came
  // from there.
  EXPECT_NE(RWPMgrGetRoute(f.mgr, 6), nullptr);
}

// Track times beyond the years 1 to 9999 are malformed data, in the track's head as in a point
// (the start-up check of the day would overflow on them); the limits themselves and 0 load.
TEST(RouteFile, TrackTimesOutOfRangeAreMalformed) {
  nvtest::TempDir dir;
  const int64_t lo = -62135596800LL, hi = 253402300799LL;  // 0001-01-01, 9999-12-31 23:59:59
  struct {
    const char *what;
    int64_t first, last, point;
    int rc;
  } cases[] = {{"point at INT64_MIN", 1, 2, INT64_MIN, -17},  {"point at INT64_MAX", 1, 2, INT64_MAX, -17},
               {"point after 9999", 1, 2, hi + 1, -17},       {"point before year 1", 1, 2, lo - 1, -17},
               {"first time at INT64_MIN", INT64_MIN, 2, 5, -17}, {"last time at INT64_MIN", 1, INT64_MIN, 5, -17},
               {"last time at INT64_MAX", 1, INT64_MAX, 5, -17}, {"the limits", lo, hi, hi, 0},
               {"no times", 0, 0, 0, 0}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string p = dir.file("times.dat");
    ASSERT_TRUE(OneTrack(p, c.first, c.last, {{0, 0, 1000}, {1, 1, c.point}}));
    RwpFixture f;
    EXPECT_EQ(RWPMgrLoadTracks(f.mgr, p.c_str()), c.rc);
  }
}

TEST(RouteFile, DamagedFileAtStartUpIsMovedAsideAndTheBackupLoaded) {
  nvtest::TempDir dir;
  std::string p = dir.file("zqroutes.dat"), bak = dir.file("zqroutes.bak");
  WriteRoutes(bak, 9);
  nvtest::WriteFile(p, "damaged beyond repair, but the user's own bytes");
  std::string damaged = Slurp(p);
  RwpFixture f;
  int restored = 0;
  // The fourth argument is 0 for a route file and 1 for a track file. On damage the file is first
  // renamed to .bad, then the backup is copied into its place and loaded. The backup itself stays,
  // as the comparison below needs it.
  EXPECT_EQ(RWPMgrLoadChecked(f.mgr, p.c_str(), bak.c_str(), 0, &restored), 0);
  EXPECT_EQ(restored, 1);
  EXPECT_EQ(Slurp(p + ".bad"), damaged);
  EXPECT_EQ(Slurp(p), Slurp(bak));
  EXPECT_NE(RWPMgrGetRoute(f.mgr, 6), nullptr);
  // Without a backup the program starts empty; the damaged file is kept beside the first one.
  nvtest::WriteFile(p, "again");
  // The manager still holds "Passage" from the call before. With no backup to load it must end up
  // empty, and the earlier .bad file must not be overwritten, so the new one gets the suffix
  // .bad.1.
  EXPECT_EQ(RWPMgrLoadChecked(f.mgr, p.c_str(), dir.file("nobak").c_str(), 0, &restored), -12);
  EXPECT_EQ(Slurp(p + ".bad"), damaged);
  EXPECT_EQ(Slurp(p + ".bad.1"), "again");
  EXPECT_EQ(RWPMgrGetRoute(f.mgr, 6), nullptr);
  // A file that cannot be read is not damaged data: it is left alone.
  std::string tp = dir.file("zqtracks.dat");
  nvtest::WriteFile(tp, std::string(64, 'y'));
  chmod(tp.c_str(), 0);
  if (access(tp.c_str(), R_OK) != 0) {  // root reads anything
    EXPECT_EQ(RWPMgrLoadChecked(f.mgr, tp.c_str(), nullptr, 1, &restored), -12);
    EXPECT_FALSE(nvtest::FileExists(tp + ".bad"));
  }
  // Backups are refreshed through a temporary file.
  nvtest::WriteFile(p, "again");
  // The backup copies bytes without judging them: "again" is no record file, yet the call succeeds
  // and replaces the older backup.
  EXPECT_EQ(RWPMgrBackup(p.c_str(), bak.c_str()), 0);
  EXPECT_EQ(Slurp(bak), "again");
  EXPECT_FALSE(nvtest::FileExists(bak + ".tmp"));
}

TEST(RouteFile, FailedSaveLeavesTheOldFile) {
  nvtest::TempDir dir;
  std::string p = dir.file("zqroutes.dat");
  RwpFixture f;
  f.mgr->route_path = strdup(p.c_str());
  RWPMgrWaypointAdd(f.mgr, 1, 1);
  ASSERT_EQ(RWPMgrSave(f.mgr), 0);
  std::string before = Slurp(p);
  // A text of 64 KB cannot be stored whole: refused with -10, never cut.
  wpoint_st *w = RWPMgrWaypointAdd(f.mgr, 2, 2);
  GWptSetText(w, 2, std::string(70000, 'd').c_str());
  EXPECT_EQ(RWPMgrSave(f.mgr), -10);
  EXPECT_EQ(Slurp(p), before);
  // The failed save leaves its unfinished temporary file behind. The next save has to cope with
  // it, which the successful one below shows.
  EXPECT_TRUE(nvtest::FileExists(p + ".tmp"));
  // 65533 characters are stored whole, as the length read back confirms.
  GWptSetText(w, 2, std::string(65534 - 1, 'd').c_str());
  EXPECT_EQ(RWPMgrSave(f.mgr), 0);
  RwpFixture g;
  ASSERT_EQ(RWPMgrLoad(g.mgr, p.c_str()), 0);
  EXPECT_EQ(strlen(RWPMgrWaypointGet(g.mgr, 1)->desc), 65533u);
  // The temporary file cannot be made: the code comes back, the file stays.
  before = Slurp(p);
  // A directory under the temporary name makes opening it for writing fail, even for root, where
  // taking away permissions would not.
  nvtest::RunCommand("rm -rf " + p + ".tmp && mkdir " + p + ".tmp");
  EXPECT_EQ(RWPMgrSave(f.mgr), -18);
  EXPECT_EQ(Slurp(p), before);
}

const int kTrackPoints = 10000;

// A manager with one track of kTrackPoints points at latitude base, saved to path: made once,
// saved many times.
struct TrackSave {
  RwpFixture f;
  TrackSave(const std::string &path, double base, int points = kTrackPoints) {
    f.mgr->track_path = strdup(path.c_str());
    RWPMgrDeleteTracks(f.mgr, (const int[]){0}, 1);
    track_st *t = RWPMgrGetTrack(f.mgr, 0);
    // The points are one second apart and the last falls one second before now, so no time lies in
    // the future.
    int64_t start = (int64_t)time(nullptr) - points;
    // The latitude is the same in every point and marks which save a file came from. Only the
    // longitude moves along.
    for (int i = 0; i < points; i++) GTrackAppendPoint(t, TP_REC, start + i, base + i * 1e-5, base);
  }
  int Save() { return RWPMgrSaveTracks(f.mgr); }
};

TEST(TrackFile, KillDuringSaveLeavesOldOrNewNeverAMix) {
  nvtest::TempDir dir;
  std::string p = dir.file("zqtracks.dat");
  int seen_old = 0, seen_new = 0;
  TrackSave old_points(p, 10), new_points(p, 20);
  // A whole file has to exist before the first kill, which may fall before the child has finished
  // any save.
  ASSERT_EQ(old_points.Save(), 0);
  // The child saves the two tracks in turn until it is killed; a save (write aside, flush, rename)
  // takes about as long as this one: the kills fall at even steps over two saves, so that every
  // phase of a save is hit, however fast the build.
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  ASSERT_EQ(new_points.Save(), 0);
  clock_gettime(CLOCK_MONOTONIC, &t1);
  double pass = (double)(t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) * 1e-9;
  for (int round = 0; round < 12; round++) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child never leaves this loop, so it cannot run on into the parent's checks. It works
      // on its own copies of both managers.
      for (;;) {
        old_points.Save();
        new_points.Save();
      }
    }
    // With a save of 24 ms, for example, the waits are 2, 6, 10 and so on up to 46 ms: the middles
    // of twelve equal steps over 48 ms, the time of two saves.
    usleep((useconds_t)(pass * 2 * (round + 0.5) / 12 * 1e6));
    kill(pid, SIGKILL);
    int st;
    // The file may only be read once the child is gone, or a rename still under way could change
    // it during the check. Waiting also clears the ended process away.
    waitpid(pid, &st, 0);
    RwpFixture f;
    ASSERT_EQ(RWPMgrLoadTracks(f.mgr, p.c_str()), 0) << "round " << round;
    track_st *t = RWPMgrGetTrack(f.mgr, 0);
    ASSERT_EQ(GTrackGetNumPoints(t), kTrackPoints);
    double base = GTrackGetPoint(t, 0)->lat;
    ASSERT_TRUE(base == 10 || base == 20);
    // Looks at 11 points spread over the track, 0 to 9970. Comparing with == is right, since 10
    // and 20 are exact as doubles and are stored as such.
    for (int i = 0; i < kTrackPoints; i += 997) ASSERT_EQ(GTrackGetPoint(t, i)->lat, base) << i;
    (base == 10 ? seen_old : seen_new)++;
  }
  EXPECT_EQ(seen_old + seen_new, 12);
}

// The own-ship loop and the GUI thread may save the tracks at the same moment (a loop whose stop
// timed out): the saves take turns through the one temporary file, each whole, none failing.
TEST(TrackFileThreads, SavesFromTwoThreadsTakeTurns) {
  nvtest::TempDir dir;
  std::string p = dir.file("zqtracks.dat");
  TrackSave save(p, 30, 2000);
  // Both threads count here, so the counter is atomic. The checks wait until both have been
  // joined.
  std::atomic<int> failed{0};
  auto saver = [&]() {
    for (int i = 0; i < 20; i++)
      if (save.Save() != 0) failed++;
  };
  // Both threads save the same manager, 40 saves in all, to one path and so through one temporary
  // file. Without taking turns, one could rename or truncate the file the other is still writing.
  std::thread a(saver), b(saver);
  a.join();
  b.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_FALSE(nvtest::FileExists(p + ".tmp"));
  RwpFixture f;
  ASSERT_EQ(RWPMgrLoadTracks(f.mgr, p.c_str()), 0);
  EXPECT_EQ(GTrackGetNumPoints(RWPMgrGetTrack(f.mgr, 0)), 2000);
}

}  // namespace
