// The route manager's rows: the route order, point cells, tag and waypoint orders, track rows,
// and the same through nv-rwplist on files that nv-gpx imports.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/resource.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/conf.h"
#include "base/rc.h"
#include "routes/gpx.h"
#include "routes/records.h"
#include "routes/route.h"
#include "routes/rtwpmgr.h"
#include "routes/track.h"
#include "routes/waypoint.h"
#include "support/testutil.h"
#include "uirules/rwprows.h"

namespace {

// Checks the rules behind the route manager's lists: which rows appear and in what order, what
// each cell says, and what the buttons decide. Most tests fill a manager in memory, call the Rwp
// functions on its routes, waypoints, tags or tracks and compare texts, slots or positions. Mgr
// owns that manager and keeps the conf_st it was initialised with alive beside it. The last group
// takes the long way round: nv-gpx imports a GPX text, and the rows are read from what nv-rwplist
// prints.
struct Mgr {
  conf_st conf{};
  rtwpmgr_st *mgr = nullptr;
  Mgr() {
    conf.lat_limit = 75;
    conf.gc_step = 5;
    conf.distance_unit = 1;
    conf.position_format = 2;
    conf.course_unit = 1;
    mgr = (rtwpmgr_st *)calloc(1, sizeof(rtwpmgr_st));
    RWPMgrInit(mgr, &conf);
  }
  ~Mgr() {
    // RWPMgrFree releases what the manager holds and needs the block still in place; the block
    // itself came from calloc and is freed afterwards.
    RWPMgrFree(mgr);
    free(mgr);
  }
  // Hands back the slot, which is what the ordering functions work with; a test that needs the
  // record looks it up by slot.
  int route(const char *name) {
    int s = RWPMgrAddRoute(mgr);
    GRouteSetText(RWPMgrGetRoute(mgr, s), 1, name);
    return s;
  }
};

std::vector<std::string> RowNames(Mgr &m) {
  std::vector<std::string> out;
  for (int s : RwpRouteOrder(m.mgr)) out.push_back(RwpRouteRowText(RWPMgrGetRoute(m.mgr, s)));
  return out;
}

TEST(RwpRoutes, QuickRoutesFirstThenUserRoutesByFoldedName) {
  Mgr m;
  // Given out of order and in mixed case. "[Route 1]" comes before "Alpha" because '[' sorts
  // before lower-case letters, and "ALPHA2" lands between "Alpha" and "beta" because case is
  // ignored.
  const char *names[] = {"[Route 12]", "[Route 2]", "beta", "[Route 10]", "Alpha", "[Route 1]", "ALPHA2"};
  for (const char *n : names) m.route(n);
  std::vector<std::string> rows = RowNames(m);
  // User routes are shown (">"); quick routes never carry the marker.
  std::vector<std::string> want = {"  QR1",         "  QR2",         "  QR3",       "  QR4",      ">[Route 1]",
                                   ">[Route 10]", ">[Route 12]", ">[Route 2]", ">Alpha", ">ALPHA2", ">beta"};
  EXPECT_EQ(rows, want);
  // The navigation route and a route without a name.
  route_st *nav = GRouteAlloc(m.mgr, ROUTE_F_NAV, "nav", "");
  nav->number = 0;
  // Slot 0 is the navigation route's place; it is filled by hand to show that the route order
  // leaves it out.
  m.mgr->routes[0] = nav;
  int s = m.route("x");
  route_st *r = RWPMgrGetRoute(m.mgr, s);
  // Name, length and capacity are cleared together so the record stays consistent as a route
  // without a name. Dropping ROUTE_F_SHOWN as well turns the ">" marker into two blanks.
  free(r->name);
  r->name = nullptr;
  r->name_len = r->name_cap = 0;
  r->flags &= ~ROUTE_F_SHOWN;
  rows = RowNames(m);
  // Two routes were added but the list grows by one: the unnamed route gets a row, the navigation
  // route does not.
  EXPECT_EQ(rows.size(), want.size() + 1);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), std::string("  [NULL]")), 1);
  for (const std::string &t : rows) EXPECT_NE(t, ">nav");
}

TEST(RwpRoutes, ComparatorOnDefaultNames) {
  Mgr m;
  struct {
    // Plain byte order would put "[Route 10]" before "[Route 1]", since '0' sorts before ']'; the
    // expected order is the other way round. Digits are still compared as characters and not as
    // numbers, so 10 comes before 2.
    const char *a, *b;
    int sign;
  } cases[] = {{"[Route 1]", "[Route 12]", -1}, {"[Route 10]", "[Route 2]", -1}, {"[Route 10]", "[Route 12]", -1},
               {"[Route 1]", "[Route 10]", -1}, {"abc", "ABC", 0},
               {"ab", "abc", -1},               {"b", "A", 1},                    {"x]y", "x]z", -1}};
  for (auto &c : cases) {
    int32_t sa = m.route(c.a), sb = m.route(c.b);
    // The comparator receives pointers to slot numbers and finds the routes through the manager
    // passed as context, the shape a sort callback needs.
    int r = auxCmpRouteByName(&sa, &sb, m.mgr);
    // Only the sign is compared, since a comparator may return any positive or negative number.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    RWPMgrDeleteRoute(m.mgr, sa);
    RWPMgrDeleteRoute(m.mgr, sb);
  }
  // Slots below 5 and empty slots order by number.
  int32_t q = 3, u = m.route("a"), e = -1;
  EXPECT_LT(auxCmpRouteByName(&q, &u, m.mgr), 0);
  // An empty slot, -1, sorts ahead of quick route slot 3, which in turn sorts ahead of the user
  // route: these compare as numbers and no name is read.
  EXPECT_LT(auxCmpRouteByName(&e, &q, m.mgr), 0);
}

TEST(RwpRoutes, PointCellsWithGreatCircleLegAndWrappedBearing) {
  Mgr m;
  // Longitude comes first here and in the calls that append points.
  wpoint_st *w = RWPMgrWaypointAdd(m.mgr, 10, 50);
  GWptSetText(w, 1, "Start");
  int s = m.route("r");
  route_st *r = RWPMgrGetRoute(m.mgr, s);
  GRouteAppendPointLL(r, 10, 50);
  // Ties the first point to the waypoint, which is why its row shows the waypoint's name and the
  // type WP, while the next point shows RP.
  GRoutePoint2WP(r, 0, w->slot);
  GRouteAppendPointLL(r, 9.99, 51);  // a course just west of north: 359.6 degrees
  // The option is on only while the third point is appended, so the second leg alone becomes a
  // great circle with intermediate points.
  m.conf.option_flags = CONF_OF_GREAT_CIRCLE;
  GRouteAppendPointLL(r, 60, 52);
  m.conf.option_flags = 0;
  std::vector<std::vector<std::string>> rows;
  std::vector<long> data;
  // Following next visits the intermediate points too, whereas r->points holds the numbered ones;
  // the rows need both.
  for (rtpoint_st *p = r->head; p; p = p->next) {
    std::string c[8];
    long d = 0;
    ASSERT_EQ(RwpRoutePointCells(m.mgr, &m.conf, r, p, c, &d), 0);
    rows.push_back(std::vector<std::string>(c, c + 8));
    data.push_back(d);
  }
  // More than three rows means the great circle did produce intermediate points; without them the
  // loop below would check nothing.
  ASSERT_GT(rows.size(), 3u);
  EXPECT_EQ(rows[0][0], "0");
  EXPECT_EQ(rows[0][1], "Start");
  EXPECT_EQ(rows[0][4], "WP");
  EXPECT_EQ(rows[0][5], "");
  EXPECT_EQ(rows[0][6], "");
  EXPECT_EQ(rows[1][0], "1");
  EXPECT_EQ(rows[1][4], "RP");
  double c1 = r->points[0]->course;
  // Guards the case itself: the course has to lie above 359.5, where rounding gives 360. The cell
  // must then read 000 and not 360. The course belongs to the leg that leaves point 0 but is shown
  // in the row of point 1, where the leg ends.
  ASSERT_GT(c1, 359.5);
  EXPECT_EQ(rows[1][6], "000\xc2\xb0T ");
  for (size_t i = 2; i + 1 < rows.size(); i++) {
    EXPECT_EQ(rows[i][4], "GC");
    EXPECT_EQ(data[i], -1);
    // Joined into one text, so a single comparison shows that number, distance and course are all
    // empty.
    EXPECT_EQ(rows[i][0] + rows[i][5] + rows[i][6], "");
  }
  // Intermediate rows use up no numbers, so the third point is still number 2 however many rows
  // lie before it.
  EXPECT_EQ(rows.back()[0], "2");
  EXPECT_NE(rows.back()[5], "");
  std::string c[8];
  EXPECT_EQ(RwpRoutePointCells(m.mgr, &m.conf, r, nullptr, c, nullptr), -1);
  // Magnetic reference.
  m.conf.course_unit = 2;
  RwpRoutePointCells(m.mgr, &m.conf, r, r->points[1], c, nullptr);
  EXPECT_EQ(c[6].back(), ' ');
  EXPECT_NE(c[6].find("M "), std::string::npos);
}

TEST(RwpWaypoints, TagOrderEntriesAndStrip) {
  Mgr m;
  wpoint_st *w = RWPMgrWaypointAdd(m.mgr, 1, 1);
  // ">odd" is a tag whose own name starts with the marker character, so its entry becomes ">>odd"
  // and has to lose exactly one ">" again.
  for (const char *t : {"zulu", "Bravo", "alpha", ">odd"}) GWptAddTag(m.mgr, w, t, 0);
  // A tag that is not drawn gets two blanks in place of ">"; here that is zulu.
  GWTagSetDraw(m.mgr, GWTagFind(m.mgr, "zulu"), 0);
  std::vector<std::string> entries;
  for (wtag_st *t : RwpTagOrder(m.mgr)) entries.push_back(RwpTagEntry(t));
  std::vector<std::string> want = {">[Recent]", "  [All]", ">>odd", ">alpha", ">Bravo", "  zulu"};
  EXPECT_EQ(entries, want);
  struct {
    // The prefix is either one ">" or two blanks. A single blank belongs to the name, so " x"
    // stays as it is, and a lone ">" leaves an empty name.
    const char *in, *out;
  } strip[] = {{">>odd", ">odd"}, {"  zulu", "zulu"}, {" x", " x"}, {"", ""}, {">", ""}};
  for (auto &s : strip) EXPECT_EQ(RwpTagStrip(s.in), s.out) << s.in;
  EXPECT_EQ(RwpTagStrip(nullptr), "");
}

TEST(RwpWaypoints, SortsKeepSelectionAndRecordedColumn) {
  Mgr m;
  const struct {
    // Name, latitude and longitude each give a different ascending order, apart from the nameless
    // point, so a sort by the wrong column would show. The nameless point has latitude 0 and
    // longitude 4.
    const char *name;
    double lon, lat;
  } pts[] = {{"c", 3, 10}, {"A", 1, 30}, {"b", 2, 20}, {nullptr, 4, 0}};
  for (auto &p : pts) {
    wpoint_st *w = RWPMgrWaypointAdd(m.mgr, p.lon, p.lat);
    GWptSetText(w, 1, p.name);
    GWptAddTag(m.mgr, w, "set", 0);
  }
  std::vector<uint32_t> e = RwpTagSlots(m.mgr, "set");
  ASSERT_EQ(e.size(), 4u);
  // Spells the current order as one text: "-" for a point without a name, "*" after a selected
  // one. The selection is a bit in the entry itself, next to the slot number.
  auto names = [&]() {
    std::string s;
    for (uint32_t x : e) {
      std::string c[4];
      RwpWptCells(m.mgr, &m.conf, x, c);
      s += (c[0].empty() ? "-" : c[0]) + ((x & RWP_SEL_BIT) ? "*" : "") + " ";
    }
    return s;
  };
  // Select "b" before sorting; the bit travels with it.
  for (uint32_t &x : e)
    if (RWPMgrWaypointGet(m.mgr, (int)(x & RWP_SLOT_MASK))->name &&
        strcmp(RWPMgrWaypointGet(m.mgr, (int)(x & RWP_SLOT_MASK))->name, "b") == 0)
      x |= RWP_SEL_BIT;
  // Column -1 means that no click has been recorded yet.
  rwp_wsort_st st = {-1, 0};
  struct {
    int col;
    // True for a refresh, false for a click on the header. A refresh repeats the recorded order.
    // The first one, with nothing recorded, sorts by the given column without recording it: the
    // click after it still sorts ascending. A second click on the same column reverses it, and a
    // click on another column starts ascending again.
    bool keep;
    const char *want;
  } steps[] = {{0, true, "- A b* c "},  {0, false, "- A b* c "}, {0, false, "c b* A - "},
               {1, false, "- c b* A "}, {1, true, "- c b* A "},  {1, false, "A b* c - "},
               {2, false, "A b* c - "}};
  for (auto &s : steps) {
    int col = RwpWptSortColumn(&st, s.col, s.keep);
    // st.desc may be changed by the call above, so the sort has to read it afterwards.
    ASSERT_EQ(RwpWptSort(m.mgr, e.data(), (int)e.size(), col, st.desc), 0);
    EXPECT_EQ(names(), s.want) << s.col << (s.keep ? " keep" : " click");
  }
  // "Description": nothing moves, and refreshes keep the order from then on.
  std::string before = names();
  EXPECT_EQ(RwpWptSortColumn(&st, 3, false), -1);
  // Once the description column was clicked, a refresh also answers -1 even though it names column
  // 0, so the caller leaves the rows where they are.
  EXPECT_EQ(RwpWptSortColumn(&st, 0, true), -1);
  EXPECT_EQ(names(), before);
  std::string c[4];
  // A slot with no waypoint gives empty cells.
  RwpWptCells(m.mgr, &m.conf, 99999, c);
  EXPECT_EQ(c[0] + c[1] + c[2] + c[3], "");
}

// A waypoint file far larger than a sailor keeps, with names of 10,000 bytes: all of it listed
// under the file's tag and sorted, the long names whole in their cells, memory in proportion.
TEST(RwpWaypoints, HugeImportWithLongNamesIsListedAndSorted) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const int n = 20000;
#else
  const int n = 100000;
#endif
  nvtest::TempDir dir;
  std::string gpx = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
  // Reserves the whole text at about 80 bytes a waypoint plus the two long names, so it does not
  // grow by repeated copying.
  gpx.reserve((size_t)n * 80 + 40000);
  char line[160];
  for (int i = 0; i < n; i++) {
    // Latitudes run from -60 to 59.9 and the longitude moves on every 1200 points, so no two
    // positions coincide. 7919 shares no factor with n, so the names are W000000 to n - 1, each
    // once and scattered through the file. The product stays below 800 million and fits an int.
    snprintf(line, sizeof line, "<wpt lat=\"%.6f\" lon=\"%.6f\"><name>W%06d</name></wpt>\n", -60 + (i % 1200) * 0.1,
             -170 + (i / 1200) * 0.5, (i * 7919) % n);
    gpx += line;
  }
  std::string longZ(10000, 'Z'), longAe;
  // The character takes two bytes in UTF-8, so 5000 of them make 10,000 bytes, as long as the name
  // of Zs.
  for (int i = 0; i < 5000; i++) longAe += "\xc3\xa6";
  gpx += "<wpt lat=\"1\" lon=\"1\"><name>" + longZ + "</name></wpt>\n";
  gpx += "<wpt lat=\"2\" lon=\"2\"><name>" + longAe + "</name></wpt>\n";
  gpx += "</gpx>\n";
  std::string path = dir.file("many.gpx");
  ASSERT_TRUE(nvtest::WriteFile(path, gpx));
  // The text is on disk now; letting it go keeps a second copy from sitting beside the imported
  // waypoints.
  gpx.clear();
  gpx.shrink_to_fit();

  struct rusage before, after;
  // ru_maxrss is a high-water mark and never falls, so the difference taken at the end is growth
  // beyond the peak reached so far.
  getrusage(RUSAGE_SELF, &before);
  Mgr m;
  int skipped = -1;
  ASSERT_EQ(RWPMgrLoadFile2(m.mgr, path.c_str(), RWP_FILE_ROUTES_GPX, &skipped) & 1, 1);
  EXPECT_EQ(skipped, 0);
  // The import tags its waypoints with the file's name without the extension, here "many" from
  // many.gpx.
  std::vector<uint32_t> e = RwpTagSlots(m.mgr, "many");
  ASSERT_EQ(e.size(), (size_t)n + 2);
  ASSERT_EQ(RwpWptSort(m.mgr, e.data(), (int)e.size(), 0, 0), 0);
  std::string first[4], last[4], next[4];
  RwpWptCells(m.mgr, &m.conf, e.front(), first);
  RwpWptCells(m.mgr, &m.conf, e[e.size() - 2], next);
  RwpWptCells(m.mgr, &m.conf, e.back(), last);
  EXPECT_EQ(first[0], "W000000");
  // W sorts before Z, and Z before the two-byte letter, so the long names come last. They are
  // compared whole to show that no cell cuts them.
  EXPECT_EQ(next[0], longZ);
  EXPECT_EQ(last[0], longAe);
  // Compares neighbours at every 997th place, which is enough for a list this long. The bound
  // stops before the two long names, and the comparison is strict because no name occurs twice.
  for (size_t i = 1; i + 2 < e.size(); i += 997) {
    std::string a[4], b[4];
    RwpWptCells(m.mgr, &m.conf, e[i - 1], a);
    RwpWptCells(m.mgr, &m.conf, e[i], b);
    ASSERT_LT(a[0], b[0]) << i;
  }
  getrusage(RUSAGE_SELF, &after);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // Peak growth in kilobytes: a few hundred bytes a waypoint, not a copy of the file per entry.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 400L * 1024) << "KiB";
#endif
}

TEST(RwpTracks, RowsPointsTimeAndIdentityAcrossShift) {
  Mgr m;
  track_st *cur = RWPMgrGetTrack(m.mgr, 0);
  // This time is 1 May 2024, 10:00:00 UTC, the date and hour the cells are compared with further
  // down.
  GTrackAppendPoint(cur, TP_REC, 1714557600, 10, 59);
  GTrackAppendPoint(cur, TP_BREAK, 0, 0, 0);
  // A time of 0 stands for a point recorded without one.
  GTrackAppendPoint(cur, TP_REC, 0, 10.1, 59.1);
  GTrackAppendPoint(cur, TP_REC, 1714557600 + 86400 + 3600 + 60 + 59, 10.2, 59.2);
  EXPECT_EQ(RwpTrackRowText(cur), "  Current");
  // The last point lies 1 day, 1 hour, 1 minute and 59 seconds after the first; the seconds are
  // dropped, not rounded up to 02M.
  EXPECT_EQ(RwpTrackTime(cur), "1D:01H:01M");
  std::vector<int32_t> idx = RwpTrackPointIndexes(cur);
  // The break at index 1 is no row of its own, so row numbers and point indexes differ from there
  // on: row 1 is point 2.
  EXPECT_EQ(idx, (std::vector<int32_t>{0, 2, 3}));
  std::string c[5];
  RwpTrackPointCells(&m.conf, cur, idx[1], c);
  EXPECT_EQ(c[0] + c[1], "");  // no time
  EXPECT_NE(c[2], "");
  m.conf.time_zone = 1;
  m.conf.clock_unit = 1;
  RwpTrackPointCells(&m.conf, cur, idx[0], c);
  EXPECT_EQ(c[0], "01-May-2024");
  EXPECT_NE(c[1].find("10:00:00 AM"), std::string::npos) << c[1];
  track_st empty{};
  EXPECT_EQ(RwpTrackTime(&empty), "0D:00H:00M");
  EXPECT_EQ(RwpTrackRowText(&empty), "  [NULL]");

  // The recorder closes the current track into a stored one: every row's track moves on by one.
  track_st *stored = GTrackAlloc(m.mgr, "old");
  RWPMgrLock(m.mgr);
  // Room for two is enough, as the manager so far holds the current track alone. The array is
  // changed under the manager's lock.
  m.mgr->tracks = (track_st **)realloc(m.mgr->tracks, sizeof(track_st *) * 2);
  m.mgr->tracks[m.mgr->ntracks++] = stored;
  RWPMgrUnlock(m.mgr);
  ASSERT_EQ(RwpTrackIndexOf(m.mgr, stored), 1);
  // Only the track being recorded (index 0) keeps its name.
  EXPECT_FALSE(RwpTrackNameEditable(m.mgr, cur));
  EXPECT_TRUE(RwpTrackNameEditable(m.mgr, stored));
  // The current track moves to index 1, a new one takes index 0 and the stored one slides from 1
  // to 2. A list that remembered indexes would now point at the wrong tracks, so identity goes by
  // pointer.
  RWPMgrTrackCurrent2Last(m.mgr);
  // The same track has become editable because it no longer sits at index 0; the right to rename
  // follows the position and not the record.
  EXPECT_TRUE(RwpTrackNameEditable(m.mgr, cur));
  EXPECT_FALSE(RwpTrackNameEditable(m.mgr, RWPMgrGetTrack(m.mgr, 0)));
  EXPECT_EQ(RwpTrackIndexOf(m.mgr, stored), 2);
  EXPECT_EQ(RwpTrackIndexOf(m.mgr, cur), 1);
  // The index is looked up right before the delete; the 1 found earlier would now remove the track
  // just recorded.
  int del[] = {RwpTrackIndexOf(m.mgr, stored)};
  RWPMgrDeleteTracks(m.mgr, del, 1);
  EXPECT_EQ(RWPMgrGetTrack(m.mgr, 1), cur);
  EXPECT_EQ(RwpTrackIndexOf(m.mgr, stored), -1);
  EXPECT_FALSE(RwpTrackNameEditable(m.mgr, nullptr));
}

TEST(RwpTracks, NamesCutOnCharacterBoundaries) {
  std::string ae = "\xc3\xa6", anchor = "\xe2\x9a\x93";
  struct {
    std::string in;
    // The limit counts bytes, and a character that does not fit whole is left out: "a" plus a
    // two-byte letter cut at 2 gives "a", and two three-byte anchors cut at 5 give one anchor.
    size_t max;
    std::string out;
  } cases[] = {{"abc", 3, "abc"},          {"abcd", 3, "abc"},          {"a" + ae, 2, "a"},
               {"a" + ae, 3, "a" + ae},    {anchor + "x", 2, ""},       {anchor + anchor, 5, anchor},
               {std::string(10000, 'n'), RWP_TRACK_NAME_MAX, std::string(10000, 'n')}};
  for (auto &c : cases) EXPECT_EQ(RwpCutUtf8(c.in.c_str(), c.max), c.out) << c.in.size() << " " << c.max;
  std::string big;
  for (int i = 0; i < 30000; i++) big += anchor;
  std::string cut = RwpCutUtf8(big.c_str(), RWP_TRACK_NAME_MAX);
  EXPECT_LE(cut.size(), (size_t)RWP_TRACK_NAME_MAX);
  // Each anchor is three bytes, so a length divisible by three means that the cut did not split
  // one.
  EXPECT_EQ(cut.size() % 3, 0u);
}

TEST(RwpFiles, GpxPathAndExtensions) {
  EXPECT_TRUE(RwpIsGpxPath("a.GPX"));
  // Only the closing letters count, in any case, and no dot is asked for.
  EXPECT_TRUE(RwpIsGpxPath("agpx"));
  EXPECT_FALSE(RwpIsGpxPath("a.csv"));
  EXPECT_FALSE(RwpIsGpxPath(nullptr));
  EXPECT_EQ(RwpEnsureExtension("x", "csv"), "x.csv");
  EXPECT_EQ(RwpEnsureExtension("x.CSV", "csv"), "x.CSV");
  // An extension already there is kept as typed if it matches in any case; a different one stays
  // part of the name and the wanted one is added behind it.
  EXPECT_EQ(RwpEnsureExtension("x.csv", "gpx"), "x.csv.gpx");
}

TEST(RwpFiles, SaveAndLoadChoices) {
  const struct {
    const char *path;
    // Filter 1 chooses CSV and the others GPX. The filter decides the kind, whatever extension was
    // typed: "out.gpx" with filter 1 is saved as out.gpx.csv.
    int filter;
    const char *want;
    int kind;
  } saves[] = {
      {"out", 0, "out.gpx", RWP_FILE_ROUTES_GPX},         {"out", 1, "out.csv", RWP_FILE_ROUTES_CSV},
      {"out.GPX", 0, "out.GPX", RWP_FILE_ROUTES_GPX},     {"out.gpx", 1, "out.gpx.csv", RWP_FILE_ROUTES_CSV},
      {"out.csv", 2, "out.csv.gpx", RWP_FILE_ROUTES_GPX},  // a filter the dialog does not have: GPX
  };
  for (auto &c : saves) {
    int kind = -1;
    EXPECT_EQ(RwpSavePath(c.path, c.filter, RWP_FILE_ROUTES_GPX, RWP_FILE_ROUTES_CSV, &kind), c.want) << c.path;
    EXPECT_EQ(kind, c.kind) << c.path << " " << c.filter;
  }
  EXPECT_EQ(RwpSavePath("t", 1, RWP_FILE_TRACKS_GPX, RWP_FILE_TRACKS_CSV, nullptr), "t.csv");
  const struct {
    const char *path;
    // A path that does not end in gpx is read as CSV, the empty path included.
    int kind;
  } loads[] = {{"a.gpx", RWP_FILE_ROUTES_GPX}, {"A.GpX", RWP_FILE_ROUTES_GPX}, {"a.csv", RWP_FILE_WPTS_CSV},
               {"a.gpx.txt", RWP_FILE_WPTS_CSV}, {"", RWP_FILE_WPTS_CSV}};
  for (auto &c : loads) EXPECT_EQ(RwpLoadKind(c.path, RWP_FILE_ROUTES_GPX, RWP_FILE_WPTS_CSV), c.kind) << c.path;

  // The import's log lines: skipped entries always, the malformed line only with a reason.
  const struct {
    // A result other than RC_MALFORMED gives no line message even when a line and reason are
    // filled in, as the case with -2 shows. Skipped entries are reported first.
    int rc, skipped, line;
    const char *what;
    std::vector<std::string> want;
  } notes[] = {
      {1, 0, 0, "", {}},
      {1, 3, 0, "", {"UI: route manager: f.gpx: 3 entries without a position skipped"}},
      {RC_MALFORMED, 0, 7, "no lat", {"UI: route manager: f.gpx: line 7: no lat; nothing imported"}},
      {RC_MALFORMED, 0, 7, "", {}},
      {-2, 0, 7, "no lat", {}},
      {RC_MALFORMED, 2, 9, "bad", {"UI: route manager: f.gpx: 2 entries without a position skipped",
                                   "UI: route manager: f.gpx: line 9: bad; nothing imported"}},
  };
  for (auto &c : notes) {
    rwp_load_info_st info{};
    info.skipped = c.skipped;
    info.line = c.line;
    snprintf(info.what, sizeof info.what, "%s", c.what);
    EXPECT_EQ(RwpLoadNotes("f.gpx", c.rc, &info), c.want) << c.rc << " " << c.what;
  }
  EXPECT_TRUE(RwpLoadNotes("f", 1, nullptr).empty());
}

TEST(RwpFiles, DefaultFileNames) {
  Mgr m;
  route_st *a = RWPMgrGetRoute(m.mgr, m.route("Harbour run"));
  route_st *b = RWPMgrGetRoute(m.mgr, m.route("Back"));
  route_st *unnamed = RWPMgrGetRoute(m.mgr, m.route("x"));
  free(unnamed->name);
  unnamed->name = nullptr;
  unnamed->name_len = unnamed->name_cap = 0;
  const struct {
    // A single route with a name lends it to the file; none, several or a nameless one fall back
    // to "Routes".
    std::vector<const route_st *> routes;
    const char *want;
  } cases[] = {{{a}, "Harbour run"}, {{a, b}, "Routes"}, {{unnamed}, "Routes"}, {{}, "Routes"}, {{b}, "Back"}};
  for (auto &c : cases) EXPECT_EQ(RwpRoutesFileName(c.routes), c.want) << c.routes.size();
  wpoint_st *w = RWPMgrWaypointAdd(m.mgr, 1, 1);
  GWptAddTag(m.mgr, w, "Moorings", 0);
  EXPECT_EQ(RwpTagFileName(GWTagFind(m.mgr, "Moorings")), "Moorings");
  EXPECT_EQ(RwpTagFileName(nullptr), "Waypoints");
}

// ---- what the buttons decide ----

TEST(RwpDecisions, UserRoutesAndPointRows) {
  Mgr m;
  int user = m.route("mine");
  // Slots 1 to 4 belong to the quick routes, so the first slot a user route can get is 5.
  ASSERT_GE(user, 5);
  EXPECT_TRUE(RwpRouteIsUser(RWPMgrGetRoute(m.mgr, user)));
  for (int quick = 1; quick < 5; quick++)
    if (route_st *r = RWPMgrGetRoute(m.mgr, quick)) {
      EXPECT_FALSE(RwpRouteIsUser(r)) << quick;
    }
  EXPECT_FALSE(RwpRouteIsUser(nullptr));
  // Rows of intermediate (great-circle) points carry -1 and are never deleted.
  const struct {
    std::vector<long> data;
    // The rows keep their order, so a selection of 5 and 4 is not sorted.
    std::vector<int> want;
  } rows[] = {{{}, {}}, {{-1, -1}, {}}, {{0, -1, 2}, {0, 2}}, {{3}, {3}}, {{5, 4}, {5, 4}}};
  for (auto &c : rows) EXPECT_EQ(RwpRoutePointNumbers(c.data), c.want);
}

TEST(RwpDecisions, TagFoundAgainByNameInAnyCase) {
  Mgr m;
  wpoint_st *w = RWPMgrWaypointAdd(m.mgr, 1, 1);
  for (const char *t : {"Harbour", "bay"}) GWptAddTag(m.mgr, w, t, 0);
  std::vector<wtag_st *> order = RwpTagOrder(m.mgr);  // [Recent] [All] bay Harbour
  const struct {
    const char *name;
    // The positions follow the order above, with the two fixed entries at 0 and 1. The whole name
    // must match: "Harb" does not find Harbour.
    int want;
  } cases[] = {{"[Recent]", 0}, {"harbour", 3}, {"BAY", 2}, {"Harb", -1}, {"", -1}, {nullptr, -1}};
  for (auto &c : cases) EXPECT_EQ(RwpTagIndex(order, c.name), c.want) << (c.name ? c.name : "null");
  EXPECT_EQ(RwpTagIndex({}, "bay"), -1);
}

// A send that records each batch's size and refuses the batches listed.
struct Sender {
  std::vector<int> sizes;
  std::vector<wpoint_st *> sent;
  std::vector<int> refuse;  // batch numbers
  // Static, with the Sender passed through ctx, because the upload takes a plain function pointer.
  static int Send(void *ctx, wpoint_st **batch, int count) {
    Sender *s = (Sender *)ctx;
    // Taken before the size is added, so batches are numbered from 0.
    int number = (int)s->sizes.size();
    s->sizes.push_back(count);
    s->sent.insert(s->sent.end(), batch, batch + count);
    return std::count(s->refuse.begin(), s->refuse.end(), number) ? -1 : 0;
  }
};

TEST(RwpDecisions, UploadAsksThenSendsInBatchesOfTen) {
  const struct {
    int n;
    const char *text, *caption;
    int kind;
  } asks[] = {{0, "Please select waypoint(s) for upload to NMEA 0183 link", "Route Manager", RWP_ASK_INFO},
              {1, "Upload 1 waypoint(s) to NMEA 0183 link?", "Confirm", RWP_ASK_CONFIRM},
              {25, "Upload 25 waypoint(s) to NMEA 0183 link?", "Confirm", RWP_ASK_CONFIRM}};
  for (auto &c : asks) {
    rwp_ask_st a = RwpUploadAsk(c.n);
    EXPECT_EQ(a.text, c.text);
    EXPECT_EQ(a.caption, c.caption);
    EXPECT_EQ(a.kind, c.kind) << c.n;
  }
  // The records are never filled in; only their addresses matter. The vector must not grow
  // afterwards, or the pointers gathered below would dangle.
  std::vector<wpoint_st> points(31);
  std::vector<wpoint_st *> all;
  for (auto &p : points) all.push_back(&p);
  const struct {
    size_t n;
    std::vector<int> refuse, sizes;
    // Counts batches, not waypoints: with 31 points and batches 1 and 3 refused the answer is 2,
    // though 11 points were in them.
    int refused;
  } cases[] = {
      {1, {}, {1}, 0},         {9, {}, {9}, 0},          {10, {}, {10}, 0},           {11, {}, {10, 1}, 0},
      {20, {}, {10, 10}, 0},   {31, {}, {10, 10, 10, 1}, 0}, {31, {1, 3}, {10, 10, 10, 1}, 2},
      {0, {}, {}, 0},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.n);
    Sender s;
    s.refuse = c.refuse;
    EXPECT_EQ(RwpUploadBatches(all.data(), c.n, Sender::Send, &s), c.refused);
    EXPECT_EQ(s.sizes, c.sizes);
    // Every waypoint once, in row order; a refused batch does not stop the rest.
    EXPECT_EQ(s.sent, std::vector<wpoint_st *>(all.begin(), all.begin() + (long)c.n));
  }
  // Without a way to send, every batch is refused.
  EXPECT_EQ(RwpUploadBatches(all.data(), 21, nullptr, nullptr), 3);
  EXPECT_EQ(RwpUploadFailure(0), nullptr);
  // The message is the same however many batches failed; none failed gives a null pointer and so
  // no message.
  EXPECT_STREQ(RwpUploadFailure(2), "Error uploading waypoints to NMEA 0183 link");
}

// ---- through the tools ----

std::string Gpx() { return nvtest::BinaryPath("tools/gpx/nv-gpx"); }
std::string Tool() { return nvtest::BinaryPath("tools/rwplist/nv-rwplist"); }

// Built to cover the cases in one import: names, latitudes and longitudes of the waypoints sort
// differently, one route has a great-circle point, one crosses 180 degrees, and the track spans 1
// day, 1 hour, 1 minute and 59 seconds with an escaped description.
const char kFile[] =
    "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
    "<wpt lat=\"10.5\" lon=\"20.5\"><name>Zed</name><desc>third</desc></wpt>\n"
    "<wpt lat=\"-5\" lon=\"21\"><name>alpha</name></wpt>\n"
    "<wpt lat=\"30\" lon=\"19\"><name>Mid</name></wpt>\n"
    "<rte><name>[Route 2]</name>"
    "<rtept lat=\"50\" lon=\"10\"><name>a</name><type>RPGC</type></rtept>"
    "<rtept lat=\"52\" lon=\"25\"><type>GC</type></rtept>"
    "<rtept lat=\"52\" lon=\"40\"><name>b</name><type>RPRL</type></rtept>"
    "<rtept lat=\"53\" lon=\"41\"><name>c</name><type>RPRL</type></rtept></rte>\n"
    "<rte><name>[Route 10]</name>"
    "<rtept lat=\"-10\" lon=\"179\"><name>w</name><type>RPRL</type></rtept>"
    "<rtept lat=\"-10.5\" lon=\"180\"><type>DL</type></rtept>"
    "<rtept lat=\"-11\" lon=\"-179\"><name>e</name><type>RPRL</type></rtept></rte>\n"
    "<rte><name>[Route 1]</name><rtept lat=\"1\" lon=\"1\"/><rtept lat=\"1.5\" lon=\"1\"/></rte>\n"
    "<rte><name>[Route 12]</name><rtept lat=\"2\" lon=\"2\"/><rtept lat=\"2\" lon=\"2.5\"/></rte>\n"
    "<trk><name>Passage</name><trkseg>"
    "<trkpt lat=\"54\" lon=\"10\"><time>2024-05-01T10:00:00Z</time></trkpt>"
    "<trkpt lat=\"54.1\" lon=\"10\"><time>2024-05-02T11:01:59Z</time><desc>Buoy &lt;1&gt;</desc></trkpt>"
    "</trkseg></trk>\n</gpx>\n";

class RwpList : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (!nvtest::FileExists(Gpx()) || !nvtest::FileExists(Tool())) GTEST_SKIP() << "tools not built";
    std::string in = dir.file("in.gpx");
    nvtest::WriteFile(in, kFile);
    dat = dir.file("in.dat");
    ASSERT_EQ(nvtest::RunCommand(Gpx() + " import " + in + " " + dat + " 2>/dev/null"), 0);
  }
  // Standard error is dropped so the text compared is just the rows; the exit status is handed out
  // only to a caller that asks.
  std::string Run(const std::string &args, int *status = nullptr) {
    std::string out;
    int rc = nvtest::RunCommand(Tool() + " " + args + " 2>/dev/null", &out);
    if (status) *status = rc;
    return out;
  }
  nvtest::TempDir dir;
  std::string dat;
};

TEST_F(RwpList, RouteRowsAndPointRows) {
  std::string out = Run("routes " + dat);
  // The closing quote belongs to each search text, otherwise ">[Route 1" would also match routes
  // 10 and 12.
  size_t r1 = out.find("\"text\": \">[Route 1]\""), r12 = out.find("\"text\": \">[Route 12]\""),
         r10 = out.find("\"text\": \">[Route 10]\""), r2 = out.find("\"text\": \">[Route 2]\"");
  ASSERT_NE(r1, std::string::npos) << out;
  EXPECT_LT(r1, r10);
  EXPECT_LT(r10, r12);
  EXPECT_LT(r12, r2);
  EXPECT_NE(out.find("{\"row\": 0, \"slot\": 1, \"text\": \"  QR1\"}"), std::string::npos) << out;
  // Slots from the route rows: [Route 2] has the great-circle leg, [Route 10] crosses the date line.
  auto slotOf = [&](size_t at) { return atoi(out.c_str() + out.find("\"slot\": ", out.rfind('{', at)) + 8); };
  // slotOf goes back from the route's name to the opening brace of its row, then reads the number
  // behind "slot": , a key of 8 characters with its blank.
  std::string gc = Run("points " + dat + " " + std::to_string(slotOf(r2)));
  EXPECT_NE(gc.find("{\"row\": 0, \"data\": 0, \"cells\": [\"0\", \"\", "), std::string::npos) << gc;
  EXPECT_NE(gc.find("\"GC\", \"\", \"\", \"\"]"), std::string::npos) << gc;
  EXPECT_NE(gc.find("\"data\": -1"), std::string::npos);
  // The intermediate points carry -1, so the third point given by name in the file is still number
  // 2.
  EXPECT_NE(gc.find("\"data\": 2, \"cells\": [\"2\""), std::string::npos);
  std::string dl = Run("points " + dat + " " + std::to_string(slotOf(r10)));
  EXPECT_NE(dl.find("\"DL\""), std::string::npos) << dl;
  EXPECT_NE(dl.find("\"distance\": \""), std::string::npos);
}

TEST_F(RwpList, WaypointsTagsAndTracks) {
  std::string tags = Run("tags " + dat);
  EXPECT_EQ(tags.find("{\"row\": 0, \"text\": \">[Recent]\""), 0u) << tags;
  EXPECT_NE(tags.find("{\"row\": 1, \"text\": \"  [All]\""), std::string::npos);
  EXPECT_NE(tags.find("\"name\": \"in\""), std::string::npos) << tags;
  struct {
    std::string args;
    // By latitude the points run -5, 10.5, 30 and by falling longitude 21, 20.5, 19, which happens
    // to give the same order of names; the order by name is a different one.
    std::vector<std::string> order;
  } sorts[] = {{"", {"alpha", "Mid", "Zed"}},
               {" 0 desc", {"Zed", "Mid", "alpha"}},
               {" 1", {"alpha", "Zed", "Mid"}},
               {" 2 desc", {"alpha", "Zed", "Mid"}}};
  for (auto &s : sorts) {
    std::string out = Run("waypoints " + dat + " '[All]'" + s.args);
    size_t at = 0;
    for (const std::string &n : s.order) {
      // Searching on from the last hit makes the test about order: a name printed too early is not
      // found again.
      size_t p = out.find("[\"" + n + "\"", at);
      ASSERT_NE(p, std::string::npos) << s.args << "\n" << out;
      at = p;
    }
  }
  EXPECT_NE(Run("waypoints " + dat + " '[All]' 1").find("\"third\"]"), std::string::npos);
  std::string tracks = Run("tracks " + dat);
  EXPECT_NE(tracks.find("\"text\": \"  Passage\""), std::string::npos) << tracks;
  EXPECT_NE(tracks.find("\"time\": \"1D:01H:01M\""), std::string::npos);
  // Steps 30 characters back from the name to land before the row number of the same line, then
  // skips the 7 characters of the key to read it.
  int idx = atoi(tracks.c_str() + tracks.find("\"row\": ", tracks.find("Passage") - 30) + 7);
  std::string pts = Run("trackpoints " + dat + " " + std::to_string(idx));
  EXPECT_EQ(pts.find("{\"distance\": \""), 0u) << pts;
  // The import turns the entities of the file back into < and >, and the JSON output leaves them
  // as they are.
  EXPECT_NE(pts.find("\"Buoy <1>\"]"), std::string::npos) << pts;
  EXPECT_NE(pts.find("02-May-2024"), std::string::npos);
}

TEST_F(RwpList, UnitsFromSettingsAndBadInput) {
  std::string conf = dir.file("nautiva.xml");
  // LU 3 is kilometres, so the distances printed with these settings must end in Km.
  nvtest::WriteFile(conf, "<?xml version=\"1.0\"?>\n<CMeridel><CNautiva><UNITS LU=\"3\" PU=\"1\"/></CNautiva></CMeridel>\n");
  std::string km = Run("--units " + conf + " tracks " + dat);
  EXPECT_NE(km.find("Km\""), std::string::npos) << km;
  EXPECT_TRUE(nvtest::FileExists(conf));
  int status = 0;
  struct {
    std::string args;
  } bad[] = {{"routes " + dir.file("none.dat")}, {"points " + dat + " 999"}, {"points " + dat + " x"},
             {"trackpoints " + dat + " 77"},     {"waypoints " + dat + " [All] 9"}, {"frobnicate " + dat},
             {"--units " + dir.file("no.xml") + " routes " + dat}};
  for (auto &b : bad) {
    // Each failure has to show twice: a status other than 0 and a negative code at the start of
    // standard output, where rows would otherwise begin.
    std::string out = Run(b.args, &status);
    EXPECT_NE(status, 0) << b.args;
    EXPECT_EQ(out.substr(0, 1), "-") << b.args << ": " << out;
  }
}

}  // namespace
