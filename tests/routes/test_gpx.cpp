// GPX and CSV exchange: our exports read by gpsbabel, gpxpy and xmllint; gpsbabel's files imported; the import rules.
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/stat.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "routes/gpx.h"
#include "routes/route.h"
#include "routes/rwpfile.h"
#include "routes/track.h"
#include "routes/waypoint.h"
#include "rwp_fixture.h"
#include "support/nondocs.h"
#include "support/testutil.h"

namespace {

// The quotes matter as much as the markup: XML needs the entities decoded, while gpsbabel's CSV
// must double the quotes. A \x escape runs on over every following hex digit, so a letter from a
// to f straight after one would be swallowed.
const char *kOdd = "Quay <&> \"\xc3\x86r\xc3\xb8\" \xe2\x9a\x93";  // markup and non-ASCII text

std::string Slurp(const std::string &p) {
  std::string s;
  nvtest::ReadFile(p, &s);
  return s;
}

// Waypoints A (odd name), B; a route through both with a free end; a track of two segments.
void Fill(RwpFixture &f) {
  // Longitude comes first in the manager's and the route's calls, so A stands at 59.5 N, 10.25 E.
  // The exports print latitude first.
  wpoint_st *a = RWPMgrWaypointAdd(f.mgr, 10.25, 59.5);
  GWptSetText(a, 1, kOdd);
  GWptSetText(a, 2, "first & best");
  a->icon = 117;  // anchor
  // Longitude 180 is the edge the exports treat differently: GPX carries it as 179.9999999 and CSV
  // as 180.0000000, and both come back as 180.
  wpoint_st *b = RWPMgrWaypointAdd(f.mgr, 180, -20);
  GWptSetText(b, 1, "B");
  // In a fresh manager the first route gets slot 5, which is why the tests ask for route 5 and
  // expect point names such as RT5P2.
  int s = RWPMgrAddRoute(f.mgr);
  route_st *r = RWPMgrGetRoute(f.mgr, s);
  GRouteSetText(r, 1, "Passage & <more>");
  GRouteAppendPointLL(r, a->lon, a->lat);
  GRouteAppendPointLL(r, b->lon, b->lat);
  GRouteAppendPointLL(r, 170, -25);
  // A link has two halves: the point stores the waypoint's slot, and the waypoint stores the route
  // and point index. Set both, with the same index, or the two records disagree about who uses
  // whom.
  GRoutePoint2WP(r, 0, a->slot);
  GWptAddRP(a, s, 0);
  GRoutePoint2WP(r, 1, b->slot);
  GWptAddRP(b, s, 1);
  track_st *t = RWPMgrGetTrack(f.mgr, 0);
  // 1714557600 is 2024-05-01T10:00:00Z and the second point is 600 seconds later. The break splits
  // the track into two segments, and a time of 0 stands for a point without a time, exported with
  // none.
  GTrackAppendPoint(t, TP_REC, 1714557600, 10, 59);
  GTrackAppendPoint(t, TP_REC, 1714558200, 10, 59.1);
  GTrackAppendPoint(t, TP_BREAK, 0, 0, 0);
  GTrackAppendPoint(t, TP_REC, 0, 10.2, 59.2);
  // The break takes up an index of its own, so the last recorded point is number 3, and the whole
  // track counts 4.
  GTrackGetPoint(t, 3)->desc = strdup("last <one>");
}

// Builds one document from the separate writers: the header opens the gpx element, waypoints,
// route and track follow, and the closing tag is written here by hand. Call it after Fill, since
// it takes the route in slot 5 without checking that there is one.
std::string ExportAll(RwpFixture &f, nvtest::TempDir &dir) {
  std::string p = dir.file("all.gpx");
  FILE *o = fopen(p.c_str(), "wb");
  auxGPXWriteHeader(o);
  GWTagSaveGPX(GWTagFind(f.mgr, "[All]"), o);
  fputc('\n', o);
  GRouteSaveGPX(RWPMgrGetRoute(f.mgr, 5), o);
  fputc('\n', o);
  GTrackSaveGPX(RWPMgrGetTrack(f.mgr, 0), o);
  fputs("\n</gpx>\n", o);
  fclose(o);
  return p;
}

// Runs the three savers and the joined export past xmllint for form, then has gpsbabel turn each
// kind into CSV, so that the values are judged by a reader other than our own importer. Skipped
// unless both programs are installed.
TEST(GpxPeers, ExportsAreWellFormedAndReadByGpsbabel) {
  if (!nvtest::HaveProgram("gpsbabel") || !nvtest::HaveProgram("xmllint")) GTEST_SKIP();
  RwpFixture f;
  Fill(f);
  nvtest::TempDir dir;
  std::string p = dir.file("w.gpx");
  ASSERT_EQ(RWPMgrSaveTagFile(f.mgr, GWTagFind(f.mgr, "[All]"), p.c_str(), RWP_FILE_WPTS_GPX), 0);
  int slots[] = {5};
  std::string rp = dir.file("r.gpx"), tp = dir.file("t.gpx");
  ASSERT_EQ(RWPMgrSaveRoutesFile(f.mgr, slots, 1, rp.c_str(), RWP_FILE_ROUTES_GPX), 0);
  int tracks[] = {0};
  ASSERT_EQ(RWPMgrSaveTracksFile(f.mgr, tracks, 1, tp.c_str(), RWP_FILE_TRACKS_GPX), 0);
  for (const std::string &x : {p, rp, tp, ExportAll(f, dir)})
    EXPECT_EQ(nvtest::RunCommand("xmllint --noout " + nvtest::ShellQuote(x) + " 2>&1"), 0) << x;
  std::string out;
  ASSERT_EQ(nvtest::RunCommand("gpsbabel -i gpx -f " + p + " -o unicsv -F -", &out), 0);
  // Inside a quoted CSV field a quote is doubled, so this text shows that the name came through
  // with its entities decoded exactly once.
  EXPECT_NE(out.find("\"Quay <&> \"\"\xc3\x86r\xc3\xb8\"\" \xe2\x9a\x93\""), std::string::npos) << out;
  EXPECT_NE(out.find("59.500000,10.250000"), std::string::npos) << out;
  EXPECT_NE(out.find("-20.000000,180.000000"), std::string::npos) << out;  // 179.9999999 as printed by gpsbabel
  EXPECT_NE(out.find("anchor"), std::string::npos);
  // gpsbabel handles waypoints by default; -t makes it take tracks, and -r below makes it take
  // routes.
  ASSERT_EQ(nvtest::RunCommand("gpsbabel -t -i gpx -f " + tp + " -o unicsv -F -", &out), 0);
  EXPECT_NE(out.find("2024/05/01,10:00:00"), std::string::npos) << out;
  EXPECT_NE(out.find("59.200000,10.200000"), std::string::npos) << out;
  ASSERT_EQ(nvtest::RunCommand("gpsbabel -r -i gpx -f " + rp + " -o unicsv -F -", &out), 0);
  // The third point has no waypoint to name it. Its exported name is made from the route's slot,
  // 5, and the point's index, 2.
  EXPECT_NE(out.find("RT5P2"), std::string::npos) << out;
}

// Prints every entry through gpxpy as one line with a letter for its kind, then looks for whole
// lines. There is no skip here: if Python cannot import gpxpy, the script exits with an error and
// the test fails.
TEST(GpxPeers, GpxpyReadsWhatWeWrite) {
  RwpFixture f;
  Fill(f);
  nvtest::TempDir dir;
  std::string p = ExportAll(f, dir);
  std::string script = dir.file("read.py");
  nvtest::WriteFile(script,
                    "import sys, gpxpy\n"
                    "g = gpxpy.parse(open(sys.argv[1], encoding='utf-8'))\n"
                    "for w in g.waypoints: print('W|%s|%.7f|%.7f|%s|%s' % (w.name, w.latitude, w.longitude, w.symbol, w.description))\n"
                    "for r in g.routes:\n"
                    "  print('R|%s|%d' % (r.name, len(r.points)))\n"
                    "  for p in r.points: print('P|%s|%.7f|%.7f|%s' % (p.name, p.latitude, p.longitude, p.type))\n"
                    "for t in g.tracks:\n"
                    "  print('T|%s|%d' % (t.name, len(t.segments)))\n"
                    "  for s in t.segments:\n"
                    "    for p in s.points: print('K|%.7f|%.7f|%s|%s' % (p.latitude, p.longitude, p.time, p.description))\n");
  std::string out;
  ASSERT_EQ(nvtest::RunCommand(std::string(nvtest::Python()) + " " + script + " " + p, &out), 0) << out;
  EXPECT_NE(out.find(std::string("W|") + kOdd + "|59.5000000|10.2500000|anchor|first & best"), std::string::npos)
      << out;
  // GPX longitudes must be below 180, so B is written a hair west of the date line. It has no icon
  // or description set, hence the dot symbol and None.
  EXPECT_NE(out.find("W|B|-20.0000000|179.9999999|dot|None"), std::string::npos) << out;
  EXPECT_NE(out.find("R|Passage & <more>|"), std::string::npos) << out;
  EXPECT_NE(out.find("P|RT5P2|-25.0000000|170.0000000|RPRL"), std::string::npos) << out;
  // Two segments, because the break point ends the first one and is not written as a point.
  EXPECT_NE(out.find("T|Current|2"), std::string::npos) << out;
  EXPECT_NE(out.find("K|59.0000000|10.0000000|2024-05-01 10:00:00+00:00|None"), std::string::npos) << out;
  EXPECT_NE(out.find("K|59.2000000|10.2000000|None|last <one>"), std::string::npos) << out;
}

// The source is GPX 1.0 and gpsbabel rewrites it as 1.1, so the importer is fed a file in another
// program's layout rather than our own.
TEST(GpxPeers, FilesWrittenByGpsbabelImport) {
  if (!nvtest::HaveProgram("gpsbabel")) GTEST_SKIP();
  nvtest::TempDir dir;
  std::string src = dir.file("src.gpx"), g11 = dir.file("g11.gpx");
  nvtest::WriteFile(src,
                    "<?xml version=\"1.0\"?><gpx version=\"1.0\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/0\">"
                    "<wpt lat=\"-33.85\" lon=\"151.2\"><name>Sydney &amp; co</name><sym>Anchor</sym></wpt>"
                    "<wpt lat=\"-34.0\" lon=\"151.3\"><name>South</name></wpt>"
                    "<rte><name>Coast</name><rtept lat=\"-33.85\" lon=\"151.2\"><name>Sydney &amp; co</name></rtept>"
                    "<rtept lat=\"-34.0\" lon=\"151.3\"><name>South</name></rtept></rte>"
                    "<trk><name>Log</name><trkseg><trkpt lat=\"-33.9\" lon=\"151.25\"><time>2023-03-04T05:06:07Z</time>"
                    "</trkpt><trkpt lat=\"-33.95\" lon=\"151.26\"><time>2023-03-04T05:16:07.5Z</time></trkpt></trkseg></trk>"
                    "</gpx>");
  ASSERT_EQ(nvtest::RunCommand("gpsbabel -i gpx -f " + src + " -o gpx,gpxver=1.1 -F " + g11), 0);
  RwpFixture f;
  // The result is a mask of what was added: 1 for waypoints, 2 for routes, 4 for tracks, so 7 is
  // all three. Asking for a waypoint file does not hold back the routes and tracks in it.
  ASSERT_EQ(RWPMgrLoadFile(f.mgr, g11.c_str(), RWP_FILE_WPTS_GPX), 7);
  wpoint_st *a = RWPMgrWaypointFindLL(f.mgr, "Sydney & co", 151.2, -33.85);
  ASSERT_NE(a, nullptr);
  // The symbol "Anchor" arrives as the same icon number that Fill sets and our export writes as
  // "anchor".
  EXPECT_EQ(a->icon, 117);
  route_st *r = RWPMgrGetRoute(f.mgr, 5);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->name, "Coast");
  ASSERT_EQ(r->count, 2);
  // The kind is masked because it can carry further flag bits. The point is linked since it shares
  // both name and place with an imported waypoint.
  EXPECT_EQ(r->points[0]->kind & RTP_KIND_MASK, RTP_WPT);
  EXPECT_EQ(r->points[0]->wpt_slot, a->slot);
  // Index 0 is the manager's own current track, so the first imported track is found at 1.
  track_st *t = RWPMgrGetTrack(f.mgr, 1);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->name, "Log");
  // 2023-03-04T05:06:07Z: midnight is 1677888000, plus 5 h, 6 min and 7 s, which is 18367 seconds.
  EXPECT_EQ(t->first_time, 1677906367);
  EXPECT_EQ(GTrackGetNumPoints(t), 2);
  // gpsbabel's own reading of its file gives the same waypoints.
  std::string out;
  ASSERT_EQ(nvtest::RunCommand("gpsbabel -i gpx -f " + g11 + " -o unicsv -F -", &out), 0);
  EXPECT_NE(out.find("-33.850000,151.200000,\"Sydney & co\""), std::string::npos) << out;
}

// Writes the text to a file and imports it, returning the importer's result. The name counts:
// without its extension it becomes the tag of the imported waypoints, and the name of a CSV track.
int Load(RwpFixture &f, nvtest::TempDir &dir, const std::string &name, const std::string &text, int kind,
         int *skipped = nullptr) {
  std::string p = dir.file(name);
  nvtest::WriteFile(p, text);
  return RWPMgrLoadFile2(f.mgr, p.c_str(), kind, skipped);
}

int CountWpts(RwpFixture &f) {
  int n = 0;
  RWPMgrGetCounts(f.mgr, &n, nullptr, nullptr);
  return n;
}

// Coordinates read as the C library reads them: short plain decimals take a quicker path, long
// ones and exponents the library's; every value must come out the same to the last bit.
TEST(GpxImport, CoordinatesAreReadAsStrtodReadsThem) {
  std::vector<std::string> texts = {"0",        "-0",       "+0.0",      "45",         "-45.5",      "89.999999",
                                    "0.1",      "-0.3",     ".5",        "5.",         "+12.25",     "  7.125",
                                    "1.000000000000001",    "12.34567890123456",       "0.000000000000001",
                                    "-179.99999999999",     "179.9999999",             "89.9999999999999",
                                    "000000000000001.5",    "1e1",       "-2.5E-1",    "3.5e",       "4.5e+",
                                    "0.30000000000000004",  "43.123456789012345678",   "1.5e-310",   "90",
                                    "-90",      "-180",     "180",       "12.",        "0.0000001"};
  unsigned seed = 99;
  // A fixed seed gives the same texts in every run, so a failing value can be found again. The low
  // bits of such a generator repeat quickly, so they are shifted out before the remainder is
  // taken.
  auto next = [&](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int i = 0; i < 3000; i++) {
    // 0 to 89 and 1 to 16 decimals, signs mixed: both sides of the 15-digit line.
    std::string t = next(2) ? "-" : "";
    // Up to 15 digits, a decimal is a whole number below 2^53 over an exact power of ten, as 12.25
    // is 1225/100, and one division rounds it correctly. With more digits that no longer holds, so
    // both lengths must occur.
    const unsigned frac = 1 + next(16);
    t += std::to_string(next(2) ? next(90) : next(10)) + ".";
    for (unsigned k = 0; k < frac; k++) t += (char)('0' + next(10));
    texts.push_back(t);
  }
  // The reference values are read in an explicit C locale, so a decimal comma in the process's own
  // locale cannot change them.
  locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
  std::string gpx = "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"t\"><trk><name>T</name><trkseg>";
  std::vector<double> want;
  for (const std::string &t : texts) {
    double v = strtod_l(t.c_str(), nullptr, c);
    // Each text serves as latitude and longitude at once, so the narrower latitude range decides.
    // What is left out here is left out of the document too, which keeps the expected values and
    // the points in step.
    if (!(v >= -90 && v <= 90)) continue;  // a position off the globe is skipped
    if (v == 179.9999999) continue;         // read as 180 on purpose
    want.push_back(v);
    gpx += "<trkpt lat=\"" + t + "\" lon=\"" + t + "\"/>";
  }
  freelocale(c);
  gpx += "</trkseg></trk></gpx>";
  nvtest::TempDir dir;
  RwpFixture f;
  ASSERT_EQ(Load(f, dir, "coords.gpx", gpx, RWP_FILE_TRACKS_GPX), 4);
  track_st *t = nullptr;
  for (int i = 0; i < 8 && !t; i++) {
    track_st *k = RWPMgrGetTrack(f.mgr, i);
    if (k && k->name && !strcmp(k->name, "T")) t = k;
  }
  ASSERT_NE(t, nullptr);
  // This has to stop the test on a mismatch: the loop below uses one index for both lists and
  // would run past the shorter one.
  ASSERT_EQ(GTrackGetNumPoints(t), (int)want.size());
  int differ = 0;
  for (int i = 0; i < (int)want.size(); i++) {
    const tpoint_st *p = GTrackGetPoint(t, i);
    // Comparing bytes rather than using == tells -0 from 0, which matters for texts such as "-0".
    const bool same = memcmp(&p->lat, &want[i], sizeof(double)) == 0 && memcmp(&p->lon, &want[i], sizeof(double)) == 0;
    // Every difference is counted, but just the first five are printed, so one wrong rule does not
    // flood the log with thousands of lines.
    if (!same && ++differ <= 5) ADD_FAILURE() << "point " << i << ": " << p->lat << " " << p->lon << " for " << want[i];
  }
  EXPECT_EQ(differ, 0);
  // Guards against a test that passes because the filter emptied it: the 3000 generated values all
  // lie within 90 degrees, and some of the fixed ones do too.
  EXPECT_GT(want.size(), 3000u);
}

// Tells the outcomes apart: 0 for a sound document with nothing to add, -1 for a sound one whose
// root is not gpx, -17 for text that is not well formed, -18 for a file that cannot be opened. The
// cases share one manager, so what the first adds stays.
TEST(GpxImport, ResultMasksAndFailures) {
  nvtest::TempDir dir;
  RwpFixture f;
  struct Case {
    const char *text;
    int want;
  } cases[] = {
      {"<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"1\"/></trkseg></trk></gpx>", 4},
      {"<gpx><metadata/></gpx>", 0},
      {"<other><wpt lat=\"1\" lon=\"1\"/></other>", -1},
      {"<gpx><wpt lat=\"1\" lon=\"1\"></gpx>", -17},
      {"<gpx><trk><name>empty</name><trkseg/></trk></gpx>", 0},
      // a close tag above the document, and files that are not XML at all
      {"</top>", -17},
      {"<gpx></gpx></top>", -17},
      {"</top><gpx><wpt lat=\"1\" lon=\"1\"/></gpx>", -17},
      {"not a GPX file at all\n", -17},
      {"", -17},
      {"\x89PNG\r\n\x1a\n\x01\x02", -17},
  };
  for (const Case &c : cases) EXPECT_EQ(Load(f, dir, "m.gpx", c.text, 1), c.want) << c.text;
  EXPECT_EQ(RWPMgrLoadFile(f.mgr, dir.file("none.gpx").c_str(), 1), -18);
  // A document that breaks after good entries adds nothing at all.
  int before = CountWpts(f);
  EXPECT_EQ(Load(f, dir, "broken.gpx", "<gpx><wpt lat=\"1\" lon=\"2\"><name>X</name></wpt><wpt lat=", 1), -17);
  EXPECT_EQ(CountWpts(f), before);
  // Not even the file's tag may be left behind, although waypoint X was complete before the break.
  EXPECT_EQ(GWTagFind(f.mgr, "broken"), nullptr);
}

// Whatever is not a well-formed document fails with -17 and the line where reading stopped, and
// adds nothing, even when whole waypoints came before the fault.
TEST(GpxImport, NonDocumentsFailWithTheirLineAndAddNothing) {
  nvtest::TempDir dir;
  RwpFixture f;
  int w0, r0, t0;
  RWPMgrGetCounts(f.mgr, &w0, &r0, &t0);
  for (const nvtest::NonDocument &c : nvtest::NonDocuments()) {
    std::string p = dir.file("in.gpx");
    ASSERT_TRUE(nvtest::WriteFile(p, c.bytes));
    rwp_load_info_st info;
    EXPECT_EQ(RWPMgrLoadFileInfo(f.mgr, p.c_str(), RWP_FILE_WPTS_GPX, &info), -17) << c.name;
    if (c.line) {
      EXPECT_EQ(info.line, c.line) << c.name << ": " << info.what;
    }
    EXPECT_NE(info.what[0], 0) << c.name;
    int w, r, t;
    RWPMgrGetCounts(f.mgr, &w, &r, &t);
    EXPECT_EQ(w, w0) << c.name;
    EXPECT_EQ(r, r0) << c.name;
    EXPECT_EQ(t, t0) << c.name;
    EXPECT_EQ(GWTagFind(f.mgr, "in"), nullptr) << c.name;
  }
}

// A large import costs what its size warrants: the free slots are found by looking at each slot
// entry about once, not by searching from the start for every new waypoint. Free slots among the
// manager's waypoints are filled first, in order.
TEST(GpxImport, LargeImportLooksAtEachSlotAboutOnce) {
  nvtest::TempDir dir;
  RwpFixture f;
  const int kOld = 2000, kNew = 30000;
  std::vector<wpoint_st *> old;
  // The old waypoints lie between 60 and 59 degrees south and the new ones at or north of the
  // equator, so a latitude alone tells which is which. In a fresh manager slots are handed out in
  // order, so old[i] sits in slot i.
  for (int i = 0; i < kOld; i++) old.push_back(RWPMgrWaypointAdd(f.mgr, -170 + (i % 100) * 0.05, -60 + (i / 100) * 0.05));
  for (int i : {7, 500, 1999}) ASSERT_EQ(RWPMgrWaypointDelete(f.mgr, old[(size_t)i]), 0);
  std::string text = "<gpx>";
  char line[128];
  for (int i = 0; i < kNew; i++) {
    snprintf(line, sizeof line, "<wpt lat=\"%.4f\" lon=\"%.4f\"/>", (i / 200) * 0.05, (i % 200) * 0.05);
    text += line;
  }
  text += "</gpx>";
  // The counter belongs to no one manager and keeps running, so the cost of this import is the
  // difference between two readings.
  uint64_t before = RWPMgrImportSlotProbes();
  ASSERT_EQ(Load(f, dir, "many.gpx", text, 1), 1);
  uint64_t probes = RWPMgrImportSlotProbes() - before;
  // The limit is 3 x 32,000 = 96,000. Searching from the start for every new waypoint would look
  // at about 2000 + i entries for the i-th, some 510 million in all.
  EXPECT_LE(probes, 3u * (kOld + kNew)) << "slot entries looked at";
  EXPECT_EQ(CountWpts(f), kOld - 3 + kNew);
  for (int slot : {7, 500, 1999}) {
    wpoint_st *w = RWPMgrWaypointGet(f.mgr, slot);
    ASSERT_NE(w, nullptr) << slot;
    EXPECT_EQ(w->slot, slot);
    EXPECT_GE(w->lat, 0) << "an imported waypoint fills the freed slot " << slot;
  }
}

// A waypoint merges into one of the same name (letter case ignored) less than 5 m away, wherever it
// lies: across the date line, at the pole, on either side of a line the check's index divides by.
TEST(GpxImport, DuplicatesMergeByNameWithinFiveMetres) {
  struct Case {
    const char *what;
    double lat0, lon0;    // the manager's waypoint "Mark"
    const char *name;     // the imported one
    double lat, lon;
    bool merges;
  };
  // A degree of latitude is about 111 km, so 0.000027 is 3 m and 0.000054 is 6 m. At 89.99999 a
  // point is 1.1 m from the pole, so a quarter turn moves it about 1.6 m; at 89.9999 it is 11 m
  // away, and the opposite side is 22 m off.
  const Case cases[] = {
      {"3 m north, other case", 10, 20, "mARK", 10.000027, 20, true},
      {"6 m north", 10, 20, "Mark", 10.000054, 20, false},
      {"other name, same place", 10, 20, "Marker", 10, 20, false},
      {"2 mm across a band of latitude", 0.00049999, 5, "Mark", 0.00050001, 5, true},
      {"4 m south across bands", -33.00009, 151, "MARK", -33.000126, 151, true},
      {"across the date line", 0, 179.99999, "Mark", 0, -179.99999, true},
      {"at the pole, a quarter round", 89.99999, 0, "Mark", 89.99999, 90, true},
      {"either side of the pole, 11 m from it", 89.9999, 0, "Mark", 89.9999, 180, false},
  };
  for (const Case &c : cases) {
    nvtest::TempDir dir;
    // A new manager for each case keeps the counts plain: 1 if the waypoint merged, 2 if it was
    // added.
    RwpFixture f;
    wpoint_st *mark = RWPMgrWaypointAdd(f.mgr, c.lon0, c.lat0);
    ASSERT_NE(mark, nullptr);
    ASSERT_EQ(GWptSetText(mark, 1, "Mark"), 0);
    char text[256];
    // Eight decimals are needed: with seven, 0.00050001 would round to 0.0005000 and lose its side
    // of the line.
    snprintf(text, sizeof text, "<gpx><wpt lat=\"%.8f\" lon=\"%.8f\"><name>%s</name></wpt></gpx>", c.lat, c.lon,
             c.name);
    ASSERT_EQ(Load(f, dir, "one.gpx", text, 1), 1) << c.what;
    EXPECT_EQ(CountWpts(f), c.merges ? 1 : 2) << c.what;
    bool tagged = false;
    // A merge still leaves its trace: the waypoint that was already there gains the tag named
    // after the file, while one that did not merge stays without it.
    for (int i = 0; i < mark->nlinks; i++) tagged |= strcmp(mark->links[i]->tag->name, "one") == 0;
    EXPECT_EQ(tagged, c.merges) << c.what;
  }
}

// The check for duplicates looks at the waypoints of the new one's name near it, not at every
// waypoint near it: a pile of many names at one place costs what its size warrants, again and again.
TEST(GpxImport, PiledWaypointsCheckEachNameAboutOnce) {
  nvtest::TempDir dir;
  RwpFixture f;
  const int kPile = 20000;
  std::string many = "<gpx>", same = "<gpx>";
  char line[128];
  for (int i = 0; i < kPile; i++) {
    snprintf(line, sizeof line, "<wpt lat=\"45.5\" lon=\"-3.25\"><name>P%d</name></wpt>", i);
    many += line;
    // About 1.1 m from the pile, so near enough to merge but for the name. The first Buoy is added
    // and the rest merge into it, although it came from the same file.
    same += "<wpt lat=\"45.50001\" lon=\"-3.25\"><name>Buoy</name></wpt>";
  }
  many += "</gpx>";
  same += "</gpx>";
  uint64_t before = RWPMgrImportDupProbes();
  ASSERT_EQ(Load(f, dir, "pile.gpx", many, 1), 1);
  EXPECT_EQ(CountWpts(f), kPile);
  ASSERT_EQ(Load(f, dir, "pile2.gpx", many, 1), 1);  // every one merges
  EXPECT_EQ(CountWpts(f), kPile);
  ASSERT_EQ(Load(f, dir, "buoys.gpx", same, 1), 1);  // one waypoint
  EXPECT_EQ(CountWpts(f), kPile + 1);
  // The three files hold 60,000 waypoints and the limit is 60,000 comparisons, one for each.
  // Comparing every newcomer with the whole pile would take about 200 million for the first file
  // alone.
  EXPECT_LE(RWPMgrImportDupProbes() - before, 3u * kPile) << "waypoints compared";
}

TEST(GpxImport, NamesMergingLinkingAndTypes) {
  nvtest::TempDir dir;
  RwpFixture f;
  // These take slots 0 to 6, so the file's first waypoint, which has no name, lands in slot 7 and
  // is named after it.
  for (int i = 0; i < 7; i++) RWPMgrWaypointAdd(f.mgr, 100 + i, 0);
  int skipped = -1;
  // 10 m apart: two waypoints; the route point 3 m from the second links to it.
  int rc = Load(f, dir, "trip.gpx",
                "\xef\xbb\xbf<?xml version=\"1.0\"?>\r\n<gpx>\r\n"
                "<wpt lat=\"0\" lon=\"0\"/>\r\n"
                "<wpt lat=\"10.0\" lon=\"20.0\"><name>Twin</name></wpt>\r\n"
                "<wpt lat=\"10.0000899\" lon=\"20.0\"><name>twin</name></wpt>\r\n"
                "<wpt lon=\"3\"><name>NoLat</name></wpt>\r\n"
                "<wpt lat=\"abc\" lon=\"3\"><name>Bad</name></wpt>\r\n"
                "<wpt lat=\"-5\" lon=\"179.9999999\"><name>Edge &#x26; &lt;1&gt;</name></wpt>\r\n"
                "<rte><number>6</number>\r\n"
                "<rtept lat=\"10.0000899\" lon=\"20.0000270\"><name>TWIN</name></rtept>\r\n"
                "<rtept lat=\"11\" lon=\"21\"><name>Nobody</name><type>WPRL</type></rtept>\r\n"
                "<rtept lat=\"11.5\" lon=\"21\"><type>GC</type></rtept>\r\n"
                "<rtept lat=\"12\" lon=\"21\"><type>wpgc</type></rtept>\r\n"
                "<rtept lon=\"21\"/>\r\n"
                "</rte></gpx>\r\n",
                1, &skipped);
  // 1 for waypoints plus 2 for the route. The three skipped entries are the waypoint without a
  // latitude, the one whose latitude is no number, and the last route point, which also lacks one.
  EXPECT_EQ(rc, 3);
  EXPECT_EQ(skipped, 3);
  wpoint_st *unnamed = RWPMgrWaypointGet(f.mgr, 7);
  ASSERT_NE(unnamed, nullptr);
  EXPECT_STREQ(unnamed->name, "WPTF007");
  wpoint_st *edge = RWPMgrWaypointFindLL(f.mgr, "Edge & <1>", 180, -5);
  ASSERT_NE(edge, nullptr);
  wpoint_st *t2 = RWPMgrWaypointFindLL(f.mgr, "twin", 20.0, 10.0000899);
  ASSERT_NE(t2, nullptr);
  EXPECT_NE(RWPMgrWaypointFindLL(f.mgr, "Twin", 20.0, 10.0), nullptr);
  route_st *r = RWPMgrGetRoute(f.mgr, 5);
  ASSERT_NE(r, nullptr);
  // Four route points have a position, yet the count is 3: the one typed GC is not among
  // r->points. GRouteGetPointByNum does number it, so number 2 is the GC point while points[2] is
  // the one after it.
  ASSERT_EQ(r->count, 3);
  EXPECT_EQ(r->points[0]->kind, RTP_WPT);
  EXPECT_EQ(r->points[0]->wpt_slot, t2->slot);
  EXPECT_EQ(r->points[0]->lon, 20.0);  // the waypoint's exact place
  EXPECT_EQ(r->points[1]->kind, RTP_FREE);  // typed WPRL without a match
  EXPECT_EQ(r->points[2]->kind, 0x408u);
  EXPECT_EQ(GRouteGetPointByNum(r, 2)->kind, RTP_GC);
  ASSERT_EQ(t2->nrefs, 1);
  EXPECT_EQ(t2->refs[0].route, 5);
  EXPECT_NE(GWTagFind(f.mgr, "trip"), nullptr);
  // The same file again: every named waypoint merges; the unnamed one was named on the way in.
  int n = CountWpts(f);
  EXPECT_EQ(Load(f, dir, "trip.gpx", Slurp(dir.file("trip.gpx")), 1), 3);
  EXPECT_EQ(CountWpts(f), n + 1);
  n++;
  // Our own export of a waypoint merges back and gains the file's tag.
  std::string out = dir.file("again.gpx");
  ASSERT_EQ(RWPMgrSaveTagFile(f.mgr, GWTagFind(f.mgr, "trip"), out.c_str(), 3), 0);
  EXPECT_NE(Slurp(out).find("lon=\"179.9999999\""), std::string::npos);
  // The importer reads 179.9999999 as 180, so even the waypoint on the date line finds itself
  // again and no new one is added.
  EXPECT_EQ(RWPMgrLoadFile(f.mgr, out.c_str(), 3), 1);
  EXPECT_EQ(CountWpts(f), n);
  bool tagged = false;
  for (int i = 0; i < edge->nlinks; i++) tagged |= strcmp(edge->links[i]->tag->name, "again") == 0;
  EXPECT_TRUE(tagged);
}

TEST(GpxImport, TrackNamesStayUniqueAndOrdered) {
  nvtest::TempDir dir;
  RwpFixture f;
  auto trk = [](const char *name, const char *time) {
    return std::string("<gpx><trk><name>") + name + "</name><trkseg><trkpt lat=\"1\" lon=\"1\"><time>" + time +
           "</time></trkpt></trkseg></trk></gpx>";
  };
  EXPECT_EQ(Load(f, dir, "a.gpx", trk("Trip", "2020-01-01T00:00:00Z"), 5), 4);
  EXPECT_EQ(Load(f, dir, "b.gpx", trk("Trip", "2021-01-01T00:00:00Z"), 5), 4);
  EXPECT_EQ(Load(f, dir, "c.gpx", trk("Solo-3", "2019-01-01T00:00:00Z"), 5), 4);
  EXPECT_EQ(Load(f, dir, "d.gpx", trk("solo", "2022-01-01T00:00:00Z"), 5), 4);
  ASSERT_EQ(RWPMgrGetNumTracks(f.mgr), 5);
  // Imported tracks stand newest first after the current one: 2022, 2021, 2020, 2019. A taken name
  // gets a number, and case is ignored in the search, so "solo" meets "Solo-3" and becomes
  // "solo-4".
  EXPECT_STREQ(RWPMgrGetTrack(f.mgr, 1)->name, "solo-4");
  EXPECT_STREQ(RWPMgrGetTrack(f.mgr, 2)->name, "Trip-1");
  EXPECT_STREQ(RWPMgrGetTrack(f.mgr, 3)->name, "Trip");
  EXPECT_STREQ(RWPMgrGetTrack(f.mgr, 4)->name, "Solo-3");
}

TEST(CsvImport, LinesFieldsAndKinds) {
  nvtest::TempDir dir;
  RwpFixture f;
  int skipped = 0;
  std::string long_name(300, 'n');
  EXPECT_EQ(Load(f, dir, "marks.csv",
                 "\xef\xbb\xbf# comment\r\n12.5, -70.25, Harbour entrance  \r\nlat,lon,name\n\n3,4,\n7.25,,\n1, 2, " +
                     long_name + "\n",
                 4, &skipped),
            1);
  // The skipped lines are the heading and "7.25,,", which has no longitude. Comments and blank
  // lines are not counted, and "3,4," is accepted with an empty name, which makes three waypoints.
  EXPECT_EQ(skipped, 2);
  wpoint_st *h = RWPMgrWaypointFindLL(f.mgr, "Harbour entrance", -70.25, 12.5);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(h->ctime, 0);
  EXPECT_NE(RWPMgrWaypointFindLL(f.mgr, long_name.c_str(), 2, 1), nullptr);  // a long line stays one line
  EXPECT_EQ(CountWpts(f), 3);
  EXPECT_NE(GWTagFind(f.mgr, "marks"), nullptr);
  EXPECT_EQ(Load(f, dir, "route.csv", "# Out and back\n1,1\n2,2,ignored\n", 2), 2);
  // A comment before the first point names the route. In the next file it comes after a point, so
  // that route stays without a name.
  EXPECT_STREQ(RWPMgrGetRoute(f.mgr, 5)->name, "Out and back");
  EXPECT_EQ(RWPMgrGetRoute(f.mgr, 5)->count, 2);
  EXPECT_EQ(Load(f, dir, "route2.csv", "1,1\n# Late name\n2,2\n", 2), 2);
  EXPECT_EQ(RWPMgrGetRoute(f.mgr, 6)->name, nullptr);
  EXPECT_EQ(Load(f, dir, "log.csv", "1,1,2024-01-01T00:00:00Z\n1.1,1\n", 6), 4);
  track_st *t = RWPMgrGetTrack(f.mgr, 1);
  EXPECT_STREQ(t->name, "log");
  EXPECT_EQ(t->first_time, 1704067200);
  // A CSV file with no usable line is an error, unlike a GPX document with nothing in it, which
  // gives 0.
  EXPECT_EQ(Load(f, dir, "empty.csv", "# nothing\n", 6), -17);
}

TEST(CsvExport, LayoutAndLocale) {
  RwpFixture f;
  Fill(f);
  nvtest::TempDir dir;
  const char *old = setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because a later setlocale call may overwrite the text the pointer leads to.
  std::string saved = old ? old : "C";
  // If the German locale is not installed this changes nothing, and the test runs on under the old
  // one and says so in the log.
  bool comma = setlocale(LC_NUMERIC, "de_DE.utf8") != nullptr;
  std::string w = dir.file("w.csv"), r = dir.file("r.csv"), t = dir.file("t.csv");
  ASSERT_EQ(RWPMgrSaveTagFile(f.mgr, GWTagFind(f.mgr, "[All]"), w.c_str(), 4), 0);
  // Slot 77 holds no route. It is passed over without an error, as the expected text below shows.
  int slots[] = {5, 77};
  ASSERT_EQ(RWPMgrSaveRoutesFile(f.mgr, slots, 2, r.c_str(), 2), 0);
  int tracks[] = {0};
  ASSERT_EQ(RWPMgrSaveTracksFile(f.mgr, tracks, 1, t.c_str(), 6), 0);
  RwpFixture g;
  // Loaded while the comma locale is still set, so reading is tested under it as well as writing.
  EXPECT_EQ(RWPMgrLoadFile(g.mgr, w.c_str(), 4), 1);
  setlocale(LC_NUMERIC, saved.c_str());
  if (!comma) GTEST_LOG_(INFO) << "no decimal-comma locale";
  EXPECT_NE(Slurp(w).find("-20.0000000, 180.0000000, B\n"), std::string::npos) << Slurp(w);
  EXPECT_EQ(Slurp(r), "# Passage & <more>\n59.5000000, 10.2500000, RT5P0\n-20.0000000, 180.0000000, RT5P1\n"
                      "-25.0000000, 170.0000000, RT5P2\n\n");
  // The break leaves no line in the CSV, and the point without a time ends after its longitude.
  EXPECT_EQ(Slurp(t), "# Current\n59.0000000, 10.0000000, 2024-05-01T10:00:00Z\n59.1000000, 10.0000000, "
                      "2024-05-01T10:10:00Z\n59.2000000, 10.2000000\n\n");
  EXPECT_NE(RWPMgrWaypointFindLL(g.mgr, "B", 180, -20), nullptr);
  int none[] = {0};
  EXPECT_EQ(RWPMgrSaveRoutesFile(f.mgr, none, 0, r.c_str(), 2), -12);
}

TEST(GpxExport, FailedExportLeavesTheOldFile) {
  RwpFixture f;
  Fill(f);
  nvtest::TempDir dir;
  std::string p = dir.file("keep.gpx");
  nvtest::WriteFile(p, "old");
  // A directory in the place of the export's temporary file makes that file impossible to open, so
  // the save must fail before it touches the old one.
  mkdir((p + ".tmp").c_str(), 0755);
  EXPECT_EQ(RWPMgrSaveTagFile(f.mgr, GWTagFind(f.mgr, "[All]"), p.c_str(), 3), -18);
  EXPECT_EQ(Slurp(p), "old");
  EXPECT_EQ(RWPMgrSaveTagFile(f.mgr, GWTagFind(f.mgr, "[All]"), dir.file("no/such/dir.gpx").c_str(), 3), -18);
}

std::string Tool() { return nvtest::BinaryPath("tools/gpx/nv-gpx"); }

TEST(NvGpx, ImportExportDump) {
  if (!nvtest::FileExists(Tool())) GTEST_SKIP() << "nv-gpx not built";
  nvtest::TempDir dir;
  RwpFixture f;
  Fill(f);
  std::string in = ExportAll(f, dir), dat = dir.file("out.dat"), back = dir.file("back.gpx");
  std::string out;
  ASSERT_EQ(nvtest::RunCommand(Tool() + " import " + in + " " + dat + " 2>/dev/null"), 0);
  ASSERT_EQ(nvtest::RunCommand(Tool() + " export " + dat + " " + back), 0);
  EXPECT_EQ(nvtest::RunCommand("xmllint --noout " + back), 0);
  ASSERT_EQ(nvtest::RunCommand(Tool() + " dump " + dat, &out), 0);
  EXPECT_NE(out.find("\"name\":\"B\",\"lat\":-20.0000000,\"lon\":180.0000000"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\"type\":\"route\""), std::string::npos);
  EXPECT_NE(out.find("\"legs\":[{\"from\":0"), std::string::npos);
  // The receiving manager already has a track called Current, so the imported one becomes
  // Current-1 at index 1. Its 4 points include the break.
  EXPECT_NE(out.find("{\"type\":\"track\",\"index\":1,\"name\":\"Current-1\",\"points\":4"), std::string::npos) << out;
  nvtest::WriteFile(dir.file("bad.gpx"), "<gpx><wpt");
  EXPECT_NE(nvtest::RunCommand(Tool() + " dump " + dir.file("bad.gpx") + " 2>/dev/null", &out), 0);
  // On failure the tool prints the bare error code to its standard output and exits with a
  // non-zero status, so both are checked.
  EXPECT_EQ(out, "-17\n");
  EXPECT_NE(nvtest::RunCommand(Tool() + " export " + dir.file("none.dat") + " x.gpx 2>/dev/null", &out), 0);
  EXPECT_EQ(out, "-12\n");
}

// The program's own track file (and its backup copy) is dumped by the tool as the program reads it.
TEST(NvGpx, DumpsTheProgramsTrackFile) {
  if (!nvtest::FileExists(Tool())) GTEST_SKIP() << "nv-gpx not built";
  nvtest::TempDir dir;
  RwpFixture f;
  Fill(f);
  std::string tracks = dir.file("zqtracks.dat"), bak = dir.file("zqtracks.bak");
  // RWPMgrSaveTracks takes no file name but writes to this path, so it must be set first.
  f.mgr->track_path = strdup(tracks.c_str());
  ASSERT_EQ(RWPMgrSaveTracks(f.mgr), 0);
  ASSERT_EQ(RWPMgrBackup(tracks.c_str(), bak.c_str()), 0);
  for (const std::string &p : {tracks, bak}) {
    std::string out;
    ASSERT_EQ(nvtest::RunCommand(Tool() + " dump " + p + " 2>/dev/null", &out), 0) << p << ": " << out;
    EXPECT_NE(out.find("\"type\":\"track\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"points\":4"), std::string::npos) << out;
    // The last time is that of the second point: the final point has time 0 and does not count
    // towards the span.
    EXPECT_NE(out.find("\"first\":1714557600,\"last\":1714558200"), std::string::npos) << out;
    EXPECT_EQ(out.find("\"type\":\"route\""), std::string::npos) << out;
  }
  // A file that is neither is still malformed.
  nvtest::WriteFile(dir.file("junk.dat"), std::string(64, 'x'));
  std::string out;
  EXPECT_NE(nvtest::RunCommand(Tool() + " dump " + dir.file("junk.dat") + " 2>/dev/null", &out), 0);
  EXPECT_EQ(out, "-17\n");
}

}  // namespace
