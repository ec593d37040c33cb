// NMEA output: names, fields and the RTE split, sentences that never pass 82 characters, and
// the autopilot and route sentences of a followed route as an output port receives them,
// read with pynmea2 and checked against GeographicLib.
#include <gtest/gtest.h>
#include <math.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/thr.h"
#include "gps/nmead.h"
#include "gps/nmeaout.h"
#include "gps/shiprig.h"
#include "support/testutil.h"

namespace {

// oneQueue and the free events for a test that posts without the processing loop, freed at the
// end of the test as the loop's clean-up frees them.
struct TestQueue {
  TestQueue() {
    evtInit();
    oneQueue = (emq_queue_st *)calloc(1, sizeof(emq_queue_st));
    evtQueueInit(oneQueue);
  }
  // The queue is released before evtCleanup drops the free events, the reverse of the set-up
  // order. oneQueue goes back to null so that the next test does not meet a dangling pointer.
  ~TestQueue() {
    evtQueueFree(oneQueue);
    free(oneQueue);
    oneQueue = nullptr;
    evtCleanup();
  }
};

// Empties oneQueue, so a call returns just what was posted since the one before, and a test that
// skips it would see old sentences in its next round. On the way it checks that the events are
// marked as the program's own, with source -1.
std::vector<std::string> Posted() {
  std::vector<std::string> out;
  while (emq_event_st *e = evtPop(oneQueue)) {
    EXPECT_EQ(e->kind, (uint32_t)NMEA_EVT_OWN);
    EXPECT_EQ(e->source, -1);
    // The text is taken by its length, not as a C string, so nothing here relies on a closing
    // zero.
    out.emplace_back((const char *)e->data, e->length);
    evtReleaseFree(e);
  }
  return out;
}

// Sets the coordinates and then stamps SHIP_I_POS. The stamp gives the position its age, which the
// stale-data test lets run out with r.later.
void Place(ShipRig &r, double lat, double lon) {
  r.ship.lat = lat;
  r.ship.lon = lon;
  shipItemSet(&r.ship, SHIP_I_POS, 1, 3, 1);
}

struct Pt {
  double lat, lon;
  const char *name;
  int kind;
};

// Puts a route into the ship as if it had just been loaded. The array and the names come from
// calloc and strdup and are never freed by the test: they belong to the ship from here on. pts
// must not be empty, and active is an index into it.
void Route(ShipRig &r, const std::vector<Pt> &pts, int active) {
  r.ship.nav_points = (nav_point_st *)calloc(pts.size(), sizeof(nav_point_st));
  for (size_t i = 0; i < pts.size(); i++) {
    nav_point_st *p = &r.ship.nav_points[i];
    p->lat = pts[i].lat;
    p->lon = pts[i].lon;
    p->kind = pts[i].kind;
    p->number = (int)i;
    p->name = pts[i].name ? strdup(pts[i].name) : nullptr;
    // Derives out_name from the name, kind and number, so it has to come after all three are set.
    nmeaWptName(p, (int)i);
  }
  r.ship.nav_count = (int)pts.size();
  r.ship.nav_active = active;
  // A new id together with the LEG and REPLACED flags marks the route as a different one, so that
  // nothing worked out for an earlier route is kept.
  r.ship.nav_route_id += 1;
  r.ship.flags |= SHIP_F_LEG | SHIP_F_REPLACED;
}

// Accepts "$", a body, "*", two upper-case hex digits and CR LF, with nothing after them. That
// tail is five characters long, hence star + 5. A missing "*" is tested before the size, because
// npos + 5 would wrap round to 4.
bool ChecksumOk(const std::string &s) {
  size_t star = s.rfind('*');
  if (s.empty() || s[0] != '$' || star == std::string::npos || s.size() != star + 5) return false;
  unsigned sum = 0;
  for (size_t i = 1; i < star; i++) sum ^= (unsigned char)s[i];
  char hex[3];
  snprintf(hex, sizeof hex, "%02X", sum);
  return s.compare(star + 1, 2, hex) == 0 && s.compare(star + 3, 2, "\r\n") == 0;
}

// Keeps the leading "$" and drops the checksum and line end. Without a "*", rfind gives npos and
// the whole string comes back.
std::string Body(const std::string &s) { return s.substr(0, s.rfind('*')); }

}  // namespace

TEST(NmeaOut, NamesPositionsAndBearings) {
  // The sentence name keeps letters and digits, up to eight of them: "Harbour #2 (north)" loses
  // its blanks and signs and is cut to "Harbour2". With no usable character left, or no name, it
  // is made from the kind and the number, as WP007. A number of -1 gives way to the index, so
  // index 12 makes GC012, and a number that is too long is cut after five digits.
  struct NameCase {
    const char *name;
    int kind, number, index;
    const char *want;
  } names[] = {
      {"Harbour #2 (north)", NAV_KIND_WPT, 3, 0, "Harbour2"},
      {"#--!", NAV_KIND_WPT, 7, 1, "WP007"},
      {nullptr, NAV_KIND_GC, -1, 12, "GC012"},
      {"", 8, 4, 2, "RT004"},
      {"ABCDEFGHIJKL", NAV_KIND_WPT | NAV_KIND_MOB, 1, 0, "ABCDEFGH"},
      {nullptr, NAV_KIND_WPT, 123456789, 0, "WP12345"},
  };
  for (auto &c : names) {
    nav_point_st p{};
    p.name = (char *)c.name;
    p.kind = c.kind;
    p.number = c.number;
    ASSERT_EQ(nmeaWptName(&p, c.index), 0);
    EXPECT_STREQ(p.out_name, c.want) << (c.name ? c.name : "(none)");
  }
  EXPECT_EQ(nmeaWptName(nullptr, 0), -1);

  // The form is degrees, then minutes with four decimals, then the hemisphere: 48.123456 is 48
  // degrees and 0.123456 × 60 = 7.4074 minutes. In the third row 59.99999994 minutes round to
  // 60.0000, which has to become a whole degree and not be printed as 60.
  struct PosCase {
    double lat, lon;
    const char *want;
  } pos[] = {
      {5.5, -0.25, "0530.0000,N,00015.0000,W"},
      {0.0, 0.0, "0000.0000,N,00000.0000,E"},
      {-33.999999999, 151.9999999999, "3400.0000,S,15200.0000,E"},  // 60.0000 minutes carry
      {48.123456, -179.987654, "4807.4074,N,17959.2592,W"},
  };
  for (auto &c : pos) {
    char buf[64];
    nmeaPosFields(buf, sizeof buf, c.lat, c.lon);
    EXPECT_STREQ(buf, c.want) << c.lat << " " << c.lon;
  }
  // Magnetic: true + variation, reduced and rounded; true: rounded; both printed modulo 360.
  EXPECT_EQ(nmeaBearingMag(359.6, 0), 0);
  // 350 + 12 = 362, which is 2 after reduction. In the next case 5 - 7.5 = -2.5 becomes 357.5 and
  // rounds to 358, so a negative sum has to be brought into range too.
  EXPECT_EQ(nmeaBearingMag(350.0, 12.0), 2);
  EXPECT_EQ(nmeaBearingMag(5.0, -7.5), 358);
  EXPECT_EQ(nmeaBearingTrue(359.6), 0);
  EXPECT_EQ(nmeaBearingTrue(179.49), 179);
}

// Reads the posted RTE sentences back, strings their name fields together and compares the result
// with the names put in, so a name that is lost, doubled, cut or moved at a split shows up.
TEST(NmeaOut, RouteSentencesSplitAndNeverPassTheLimit) {
  TestQueue queue;
  // Eight names of six letters take 14 + 8 × 7 + 5 = 75 characters and stay in one sentence, while
  // nine make two. With 1500 names of eight letters at most seven fit beside the 19 fixed
  // characters, so at least 215 sentences come out and their numbers reach three digits.
  struct Case {
    int points;
    const char *name;  // printf pattern of the point names
    int want_total;    // -1: only check the limit
  } cases[] = {{8, "AAAA%02d", 1}, {9, "AAAA%02d", 2}, {0, "", 0}, {1500, "LONGNM%02d", -1}};
  for (auto &c : cases) {
    ShipRig r(NMEA_NF_SEND_RTE);
    std::vector<Pt> pts;
    std::vector<std::string> want_names;
    std::vector<std::string> keep;
    keep.reserve(c.points);
    for (int i = 0; i < c.points; i++) {
      char n[32];
      snprintf(n, sizeof n, c.name, i % 100);
      keep.push_back(n);
      pts.push_back({10.0 + i * 0.001, 20.0, nullptr, NAV_KIND_WPT});
    }
    // The pointers are taken in a second pass, once keep is complete. Short strings may hold their
    // text inside the object, so a vector that grew afterwards would move them and leave the
    // pointers dangling.
    for (int i = 0; i < c.points; i++) {
      pts[i].name = keep[i].c_str();
      want_names.push_back(keep[i]);
    }
    if (c.points == 0) {
      // A route of date-line points only: no RTE sentence.
      pts = {{10, 180, "DL", NAV_KIND_DL}, {10.1, 180, "DL", NAV_KIND_DL}};
    }
    Route(r, pts, 0);
    Place(r, 10.0, 19.9);
    // shipNavCalc needs both the route and the position, and nmeaNavCalc builds its sentences from
    // what it leaves in the ship, so the order of these calls is fixed.
    ASSERT_EQ(shipNavCalc(&r.ship), 0);
    shipItemDerive(&r.ship, SHIP_I_XTE);
    ASSERT_EQ(nmeaNavCalc(&r.conf), 0);
    auto lines = Posted();
    std::string names;
    int total = -1;
    for (size_t i = 0; i < lines.size(); i++) {
      const std::string &s = lines[i];
      ASSERT_LE(s.size(), 82u) << s;
      ASSERT_TRUE(ChecksumOk(s)) << s;
      int t = 0, num = 0, used = 0;
      // %n is not counted in the result, so 2 means both numbers were read. It leaves in used the
      // place where the names begin. If the text after the numbers did not match, used would stay
      // 0 and the header would spoil the comparison of names.
      ASSERT_EQ(sscanf(s.c_str(), "$ECRTE,%d,%d,c,0%n", &t, &num, &used), 2) << s;
      // The first sentence sets the total; the others must repeat it and be numbered from 1
      // upwards without a gap.
      if (total < 0) total = t;
      EXPECT_EQ(t, total);
      EXPECT_EQ(num, (int)i + 1);
      names += Body(s).substr(used);
    }
    if (c.want_total >= 0) {
      EXPECT_EQ((int)lines.size(), c.want_total) << c.points;
    } else {
      EXPECT_GT(lines.size(), 99u);  // three-digit sentence numbers still fit
    }
    // Each name brings its own leading comma, just as in the sentence, so the route without names
    // compares empty with empty.
    std::string joined;
    for (auto &n : want_names) joined += "," + n;
    EXPECT_EQ(names, joined) << c.points;
  }
}

TEST(NmeaOut, AutopilotFieldsFixedWaypointAndExtremes) {
  TestQueue queue;
  // The table fixes three rules. A cross-track error of zero or more steers L and a negative one
  // R. On arrival the "A" stands in the circle field, or in the perpendicular field when LAF has
  // NMEA_LAF_PERPENDICULAR, and in the RMB as well. With NMEA_NF_RTE_FIXED the name is WPT000 and
  // the arrival fields stay "V" even though the ship has arrived.
  struct Case {
    int nf;
    double xte;     // metres
    double dtn;     // metres
    double vmg;     // km/h
    bool arrived;
    int laf;
    const char *apb_name, *steer, *circle, *perp, *rmb_arrival;
  } cases[] = {
      {NMEA_NF_SEND_AP, 0.0, 5000, 10, false, 0, "Second", "L", "V", "V", "V"},
      {NMEA_NF_SEND_AP, -250.0, 90, 10, true, 0, "Second", "R", "A", "V", "A"},
      {NMEA_NF_SEND_AP, 250.0, 90, 10, true, NMEA_LAF_PERPENDICULAR, "Second", "L", "V", "A", "A"},
      {NMEA_NF_SEND_AP | NMEA_NF_RTE_FIXED, 10.0, 90, 10, true, 0, "WPT000", "L", "V", "V", "V"},
      // Values far outside the standard's field ranges: shortened, never cut.
      {NMEA_NF_SEND_AP, -1.9e7, 1.9e7, -9.9e6, false, 0, "Second", "R", "V", "V", "V"},
  };
  for (auto &c : cases) {
    ShipRig r(c.nf);
    r.conf.LAF = c.laf;
    Route(r, {{48.0, -5.0, "First", NAV_KIND_WPT}, {48.2, -4.8, "Second", NAV_KIND_WPT}}, 1);
    Place(r, 48.1, -4.9);
    ASSERT_EQ(shipNavCalc(&r.ship), 0);
    // Set by hand after shipNavCalc, which would overwrite them; the leg, the bearings and the
    // names it worked out stay in place.
    r.ship.xte = c.xte;
    r.ship.dtn = c.dtn;
    r.ship.vmg = c.vmg;
    if (c.arrived) r.ship.flags |= SHIP_F_ARRIVED;
    shipItemDerive(&r.ship, SHIP_I_XTE);
    ASSERT_EQ(nmeaNavCalc(&r.conf), 0);
    auto lines = Posted();
    // One APB and one RMB, in that order; the lines below rely on it.
    ASSERT_EQ(lines.size(), 2u);
    for (auto &s : lines) {
      EXPECT_LE(s.size(), 82u) << s;
      EXPECT_TRUE(ChecksumOk(s)) << s;
    }
    std::vector<std::string> apb, rmb;
    std::stringstream a(Body(lines[0])), b(Body(lines[1]));
    // getline gives no field for an empty end after the last comma, so the counts of 15 and 14
    // hold only while the last field of both sentences is filled.
    for (std::string f; std::getline(a, f, ',');) apb.push_back(f);
    for (std::string f; std::getline(b, f, ',');) rmb.push_back(f);
    ASSERT_EQ(apb.size(), 15u) << lines[0];
    ASSERT_EQ(rmb.size(), 14u) << lines[1];
    EXPECT_EQ(apb[0], "$ECAPB");
    EXPECT_EQ(apb[4], c.steer);
    EXPECT_EQ(apb[6], c.circle);
    EXPECT_EQ(apb[7], c.perp);
    EXPECT_EQ(apb[10], c.apb_name);
    EXPECT_EQ(rmb[3], c.steer);
    EXPECT_EQ(rmb[5], c.apb_name);
    EXPECT_EQ(rmb[13], c.rmb_arrival);
    if (fabs(c.xte) < 1e5) {
      // The ship keeps metres and the sentence has nautical miles: 250 m is 0.135. The tolerance
      // is half a step of the second decimal.
      EXPECT_NEAR(atof(apb[3].c_str()), fabs(c.xte) / 1852, 0.005);
      EXPECT_NEAR(atof(rmb[10].c_str()), c.dtn / 1852, 0.005);
    } else {
      // 1.9e7 m is about 10259 nautical miles, far more than the fields can take, so they must
      // stop at their largest value instead of growing past the sentence limit.
      EXPECT_LE(atof(rmb[2].c_str()), 9.99);
      EXPECT_LE(atof(rmb[10].c_str()), 999.9);
    }
  }
}

TEST(NmeaOut, UploadListAndStaleData) {
  TestQueue queue;
  ShipRig r(NMEA_NF_SEND_AP);
  for (int i = 0; i < 5; i++) {
    // The slots come from the ship's own list, and the names are heap copies that stay with it.
    nav_point_st *w = (nav_point_st *)obj_set_alloc(&r.ship.wpl_points, sizeof(nav_point_st));
    w->lat = 50 + i, w->lon = 1, w->kind = NAV_KIND_WPT, w->number = i;
    w->name = strdup(("Up" + std::to_string(i)).c_str());
    nmeaWptName(w, i);
  }
  int sent[2] = {0, 0};
  for (int period = 0; period < 2; period++) {
    // nmeaOut counts the calls itself, so one output needs out_period of them. Five waiting
    // waypoints at no more than four a period give 4 and then 1, and none is sent twice.
    for (int t = 0; t < r.ship.out_period; t++) nmeaOut(&r.conf);
    for (auto &s : Posted()) {
      EXPECT_EQ(s.compare(0, 7, "$ECWPL,"), 0) << s;
      sent[period]++;
    }
  }
  EXPECT_EQ(sent[0], 4);
  EXPECT_EQ(sent[1], 1);
  // A route with a stale position sends nothing and keeps the send-now request.
  Route(r, {{48.0, -5.0, "A", NAV_KIND_WPT}, {48.2, -4.8, "B", NAV_KIND_WPT}}, 1);
  Place(r, 48.1, -4.9);
  ASSERT_EQ(shipNavCalc(&r.ship), 0);
  r.later(3600);
  // Set by hand so that the check after the refused output can tell whether the request is still
  // there for when the position returns.
  r.ship.flags |= SHIP_F_OUTPUT;
  EXPECT_EQ(nmeaNavCalc(&r.conf), -12);
  EXPECT_TRUE(r.ship.flags & SHIP_F_OUTPUT);
  EXPECT_TRUE(Posted().empty());
}

// The processing loop forwards the program's sentences to an output port; pynmea2 must accept
// every one (checksum included) and their values must agree with RhumbSolve (the legs are
// rhumb lines) and, for these short legs, with GeodSolve.
TEST(NmeaLoopThreadOutput, FollowedRouteSentencesAgreeWithPynmea2AndGeographicLib) {
  if (!nvtest::HaveProgram("RhumbSolve") || !nvtest::HaveProgram("GeodSolve")) GTEST_SKIP() << "GeographicLib tools missing";
  if (nvtest::RunCommand(std::string(NV_PYTHON) + " -c 'import pynmea2'") != 0) GTEST_SKIP() << "pynmea2 missing";
  nmea_conf_st conf{};
  comm_mgr_st mgr{};
  ship_st ship{};
  nmeaConfSetDefaults(&conf);
  conf.NF = NMEA_NF_SEND_AP | NMEA_NF_SEND_RTE;
  ASSERT_EQ(nmeaInit(&mgr, &conf), 0);
  ASSERT_EQ(shipInit(&ship, &conf), 0);
  comm_port_st *out = (comm_port_st *)calloc(1, sizeof(comm_port_st));
  // As no thread empties this port, what the loop forwards gathers in out_queue, where the test
  // can read it. commMgrAddPort takes the port into the manager, and the test does not free it.
  out->flags = COMM_PORT_OUTGEN | COMM_PORT_UDPCLIENT;  // its thread never runs
  out->addr = 0x0100007f;
  ASSERT_EQ(commMgrAddPort(&mgr, out), 0);
  // The port's own thread would normally report this state; it is set here so that the port counts
  // as open for output.
  commPortStateSet(out, COMM_STATE_RUNNING);
  pthread_t th;
  ASSERT_EQ(thr_create(&th, nmeaLoopThread, &conf), 0);

  struct P {
    double lat, lon;
    const char *name;
  } route[] = {{48.00, -5.00, "Start"}, {48.25, -4.70, "Buoy 1"}, {48.40, -4.40, "Point/2"},
               {48.60, -4.50, "Harbour"}, {48.70, -4.30, "End"}};
  const int n = 5;
  int64_t now = 1700000000;
  // The loop thread already runs, so the ship is filled under its lock and no half-built route can
  // be seen.
  shipLock(&ship);
  ship.now = now;
  ship.nav_points = (nav_point_st *)calloc(n, sizeof(nav_point_st));
  for (int i = 0; i < n; i++) {
    ship.nav_points[i] = {};
    ship.nav_points[i].lat = route[i].lat;
    ship.nav_points[i].lon = route[i].lon;
    ship.nav_points[i].kind = NAV_KIND_WPT;
    ship.nav_points[i].number = i;
    ship.nav_points[i].name = strdup(route[i].name);
    nmeaWptName(&ship.nav_points[i], i);
  }
  ship.nav_count = n;
  // Index 2 is "Point/2", sent as Point2, so the current leg starts at "Buoy 1".
  ship.nav_active = 2;
  ship.nav_route_id = 1;
  ship.variation = 3.4;  // west positive: magnetic = true + 3.4
  ship.lat = 48.30, ship.lon = -4.62, ship.sog = 11.0, ship.cog = 60.0;
  shipItemSet(&ship, SHIP_I_POS, 1, 3, 1);
  shipItemSet(&ship, SHIP_I_SOG, 1, 3, 1);
  shipItemSet(&ship, SHIP_I_COG, 1, 3, 1);
  ship.flags |= SHIP_F_LEG | SHIP_F_REPLACED;
  shipUnlock(&ship);
  // Four output periods: RTE, then the five waypoints four and one at a time, then RTE again.
  for (int tick = 0; tick < 4 * ship.out_period; tick++) {
    shipLock(&ship);
    // The position is stamped anew at each tick so that it cannot go stale. The lock is given back
    // before nmeaOnTimerAt runs.
    shipItemSet(&ship, SHIP_I_POS, 1, 3, 1);
    shipUnlock(&ship);
    nmeaOnTimerAt(&conf, now);
  }
  shipLock(&ship);
  // Copied under the lock while the ship still exists; the comparisons further down run after
  // shipFree.
  double btn = ship.btn, dtn = ship.dtn, xte = ship.xte, vmg = ship.vmg, var = ship.variation;
  shipUnlock(&ship);
  std::string lines;
  // Gives up after 15000 × 2 ms, about 30 s. The count is read under the queue's mutex because the
  // loop changes it at the same time.
  for (int i = 0; i < 15000; i++) {
    // Wait until the loop has taken everything posted.
    pthread_mutex_lock(&oneQueue->mutex);
    int left = oneQueue->count;
    pthread_mutex_unlock(&oneQueue->mutex);
    if (left == 0) break;
    usleep(2000);
  }
  // Then until it has ended: the last event taken is forwarded by then.
  nmeaSetStop(&conf, 1);
  for (int i = 0; i < 15000 && nmeaLoopRunning(); i++) usleep(2000);
  // From here no other thread adds to out_queue, so emptying it once gives the complete output.
  // This has to happen before nmeaCleanup takes the manager and its port down.
  ASSERT_FALSE(nmeaLoopRunning());
  int count = 0;
  while (emq_event_st *e = evtPop(out->out_queue)) {
    lines.append((const char *)e->data, e->length);
    count++;
    evtReleaseFree(e);
  }
  nmeaSetStop(&conf, 1);
  ASSERT_EQ(nmeaCleanup(&mgr), 0);
  shipFree(&ship);

  nvtest::TempDir dir;
  ASSERT_TRUE(nvtest::WriteFile(dir.file("out.nmea"), lines));
  std::string parsed;
  ASSERT_EQ(nvtest::RunCommand(std::string(NV_PYTHON) + " " + nvtest::ShellQuote(nvtest::SourcePath("tests/tools/nmeaout_peer.py")) +
                                   " " + nvtest::ShellQuote(dir.file("out.nmea")),
                               &parsed),
            0)
      << parsed;
  // GeographicLib: present position to the active point, and the leg from the previous point.
  std::ostringstream in;
  // 17 digits carry a double through text unchanged, so both tools work on the same positions as
  // the ship.
  in.precision(17);
  in << 48.30 << " " << -4.62 << " " << 48.40 << " " << -4.40 << "\n" << 48.25 << " " << -4.70 << " " << 48.40 << " "
     << -4.40 << "\n";
  ASSERT_TRUE(nvtest::WriteFile(dir.file("in.txt"), in.str()));
  std::string rh, gd;
  ASSERT_EQ(nvtest::RunCommand("RhumbSolve -i -p 9 < " + nvtest::ShellQuote(dir.file("in.txt")), &rh), 0);
  ASSERT_EQ(nvtest::RunCommand("GeodSolve -i -p 9 < " + nvtest::ShellQuote(dir.file("in.txt")), &gd), 0);
  std::istringstream rs(rh), gs(gd);
  // The tools print different triples: RhumbSolve one azimuth, the distance and an area, GeodSolve
  // the azimuths at both ends and then the distance.
  double azi, dist, area, leg_azi, leg_dist, leg_area;
  ASSERT_TRUE(rs >> azi >> dist >> area >> leg_azi >> leg_dist >> leg_area);
  double gazi1, gazi2, gdist, lazi1, lazi2, ldist;
  ASSERT_TRUE(gs >> gazi1 >> gazi2 >> gdist >> lazi1 >> lazi2 >> ldist);
  auto az = [](double a) { return fmod(a + 360.0, 360.0); };
  // The sentences hold whole degrees, so half a degree of rounding is allowed. remainder takes the
  // short way round: 0 printed for 359.6 is 0.4 off, not 359.6.
  auto near_deg = [](int printed, double want) { return fabs(remainder(printed - want, 360.0)) <= 0.5 + 1e-6; };
  EXPECT_NEAR(dtn / dist, 1.0, 0.006);  // a nautical mile per minute of latitude
  EXPECT_NEAR(remainder(btn - az(azi), 360), 0, 1e-6);

  std::map<std::string, int> kinds;
  std::string rte_names;
  std::vector<std::string> wpl;
  std::istringstream ps(parsed);
  // A row is a sentence type followed by key=value words. Words without "=" are skipped.
  for (std::string row; std::getline(ps, row);) {
    std::istringstream ws(row);
    std::string type;
    ws >> type;
    std::map<std::string, std::string> f;
    for (std::string w; ws >> w;) {
      size_t eq = w.find('=');
      if (eq != std::string::npos) f[w.substr(0, eq)] = w.substr(eq + 1);
    }
    kinds[type]++;
    EXPECT_LE(atoi(f["len"].c_str()), 82) << row;
    if (type == "APB") {
      EXPECT_NEAR(atof(f["cross_track_err_mag"].c_str()), fabs(xte) / 1852, 0.0051);
      EXPECT_EQ(f["dir_steer"], xte >= 0 ? "L" : "R");
      EXPECT_EQ(f["dest_waypoint_id"], "Point2");
      // Present position to destination and heading to steer are the same bearing here, from the
      // ship; bearing_to_dest belongs to the leg and starts at the previous point. All three are
      // magnetic, so the variation is added.
      EXPECT_TRUE(near_deg(atoi(f["bearing_pres_dest"].c_str()), az(azi) + var)) << row;
      EXPECT_TRUE(near_deg(atoi(f["heading_to_dest"].c_str()), az(azi) + var)) << row;
      EXPECT_TRUE(near_deg(atoi(f["bearing_to_dest"].c_str()), az(leg_azi) + var)) << row;
      // The geodesic of these short legs turns by well under a degree from the rhumb line.
      EXPECT_LE(fabs(remainder(atoi(f["bearing_pres_dest"].c_str()) - var - az(gazi1), 360)), 1.5) << row;
      // The same cross-track error from RhumbSolve alone: the sine of the angle between the leg
      // and the bearing, times the distance. The share of 0.006 covers the different mile, the
      // rest the rounding to two decimals.
      double x = sin((az(leg_azi) - az(azi)) * M_PI / 180) * dist / 1852;
      EXPECT_NEAR(atof(f["cross_track_err_mag"].c_str()), fabs(x), 0.006 * fabs(x) + 0.0051);
    } else if (type == "RMB") {
      EXPECT_EQ(f["dest_waypoint_id"], "Point2");
      EXPECT_NEAR(atof(f["lat"].c_str()), 48.40, 1e-6);
      EXPECT_NEAR(atof(f["lon"].c_str()), -4.40, 1e-6);
      EXPECT_NEAR(atof(f["dest_range"].c_str()) * 1852 / dist, 1.0, 0.006);
      EXPECT_NEAR(atof(f["dest_range"].c_str()) * 1852 / gdist, 1.0, 0.006);
      EXPECT_TRUE(near_deg(atoi(f["dest_true_bearing"].c_str()), az(azi))) << row;
      EXPECT_NEAR(atof(f["dest_velocity"].c_str()), vmg / 1.852, 0.0051);
      // Speed towards the point is the speed over ground times the cosine of the angle between
      // course and bearing. It is kept in km/h and sent in knots, hence 1.852 in the line above.
      EXPECT_NEAR(vmg, 11.0 * cos((az(azi) - 60.0) * M_PI / 180), 1e-6);
      EXPECT_EQ(f["arrival_alarm"], "V");
    } else if (type == "RTE") {
      EXPECT_EQ(f["type"], "c");
      rte_names += (rte_names.empty() ? "" : ",") + f["names"];
    } else if (type == "WPL") {
      wpl.push_back(f["name"]);
      int i = (int)wpl.size() - 1;
      // Keeps a surplus WPL from reading past route; the comparison of the whole list below still
      // reports it.
      if (i < n) {
        EXPECT_NEAR(atof(f["lat"].c_str()), route[i].lat, 1e-6);
        EXPECT_NEAR(atof(f["lon"].c_str()), route[i].lon, 1e-6);
      }
    }
  }
  EXPECT_EQ(kinds["APB"], 4);
  EXPECT_EQ(kinds["RMB"], 4);
  EXPECT_EQ(kinds["RTE"], 2);  // one sentence, in the first and the fourth period
  EXPECT_EQ(rte_names, "Start,Buoy1,Point2,Harbour,End,Start,Buoy1,Point2,Harbour,End");
  EXPECT_EQ(wpl, (std::vector<std::string>{"Start", "Buoy1", "Point2", "Harbour", "End"}));
  // Events taken from the port and rows recognised by type must agree, so a sentence of another
  // kind, or one the parser left out, does not go unnoticed.
  EXPECT_EQ(count, kinds["APB"] + kinds["RMB"] + kinds["RTE"] + kinds["WPL"]);
}
