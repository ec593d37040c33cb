// nv-alarms replay: generated feeds raise and clear each of the six alarms at the time the test
// works out itself from the feed (distances with GeographicLib's RhumbSolve), with the lights and
// sound requests of the display; nv-alarms edit applies typed settings as the window does.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

std::string Tool() { return nvtest::BinaryPath("tools/alarms/nv-alarms"); }

// Makes a scenario's feed (and route) with tests/tools/alarmfeed.py.
std::string Feed(const nvtest::TempDir &dir, const std::string &scenario) {
  // The script gets two paths and only the feed's is returned; a test that needs the route reads
  // route.gpx from the same directory. A failed run is recorded with EXPECT, since ASSERT can't be
  // used in a function that returns a value.
  std::string nmea = dir.file(scenario + ".nmea");
  std::string cmd = std::string(NV_PYTHON) + " " + nvtest::ShellQuote(nvtest::SourcePath("tests/tools/alarmfeed.py")) +
                    " " + scenario + " " + nvtest::ShellQuote(nmea) + " " + nvtest::ShellQuote(dir.file("route.gpx"));
  EXPECT_EQ(nvtest::RunCommand(cmd), 0) << cmd;
  return nmea;
}

// One line of the replay. Text fields stay empty where the line lacks the key, which is how Sounds
// tells a line without a sound request.
struct Event {
  long t;
  std::string alarm, light, sound, status;
  bool active, raised;
};

std::vector<Event> Replay(const std::string &args, int *status = nullptr) {
  std::string out;
  int rc = nvtest::RunCommand(nvtest::ShellQuote(Tool()) + " replay " + args + " 2>/dev/null", &out);
  if (status) *status = rc;
  else EXPECT_EQ(rc, 0) << args;
  std::vector<Event> ev;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    Event e{};
    // Finds the key by its exact spacing; the 5 added to its length covers three quotes, the colon
    // and the space. The value ends at the next quote, and escapes are not undone.
    auto str = [&](const char *key) {
      size_t at = l.find(std::string("\"") + key + "\": \"");
      if (at == std::string::npos) return std::string();
      at += strlen(key) + 5;
      return l.substr(at, l.find('"', at) - at);
    };
    size_t t = l.find("\"t\": ");
    if (t == std::string::npos) continue;
    e.t = atol(l.c_str() + t + 5);
    e.alarm = str("alarm");
    e.light = str("light");
    e.sound = str("sound");
    e.status = str("status");
    e.active = l.find("\"active\": true") != std::string::npos;
    e.raised = l.find("\"raised\": true") != std::string::npos;
    ev.push_back(e);
  }
  return ev;
}

// The first event of the alarm becoming active (on) or inactive (off) at or after from.
const Event *Change(const std::vector<Event> &ev, const std::string &alarm, bool on, long from = 0) {
  // Looks at the state in each event, not at a transition, so an inactive event from before the
  // alarm would match a search for off; callers pass a later start to skip those. The pointer
  // leads into ev and is void once ev is assigned again, so it has to be fetched anew after each
  // Replay.
  for (const Event &e : ev)
    if (e.alarm == alarm && e.active == on && e.t >= from) return &e;
  return nullptr;
}

// "t:sound t:sound ..."
std::string Sounds(const std::vector<Event> &ev) {
  std::string out;
  for (const Event &e : ev)
    if (!e.sound.empty()) out += (out.empty() ? "" : " ") + std::to_string(e.t) + ":" + e.sound;
  return out;
}

// The second of each RMC line (from the first one) with its position; no position without a fix.
struct Fix {
  long s;
  bool fix;
  double lat, lon;
};
std::vector<Fix> Fixes(const std::string &path, std::vector<std::string> *others = nullptr) {
  std::string text;
  EXPECT_TRUE(nvtest::ReadFile(path, &text));
  std::istringstream in(text);
  std::vector<Fix> out;
  std::vector<std::string> pending;
  for (std::string l; std::getline(in, l);) {
    // Lines gather in pending until an RMC sentence arrives, so entry i of others holds what came
    // just before fix i. Lines after the last RMC are dropped.
    if (l.compare(0, 7, "$GPRMC,") != 0) {
      pending.push_back(l);
      continue;
    }
    int hh, mm, ss, la, lo;
    double lam = 0, lom = 0;
    char st, ns = 'N', ew = 'E';
    sscanf(l.c_str(), "$GPRMC,%2d%2d%2d,%c", &hh, &mm, &ss, &st);
    Fix f{(long)(hh * 3600 + mm * 60 + ss), st == 'A', 0, 0};
    if (f.fix) {
      // NMEA packs degrees and minutes together: 4818.0000 is 48 degrees 18 minutes, so 48 + 18 /
      // 60 = 48.3, and 00430.0000 W becomes -4.5. Latitude has two degree digits and longitude
      // three.
      sscanf(l.c_str(), "$GPRMC,%*[^,],A,%2d%lf,%c,%3d%lf,%c", &la, &lam, &ns, &lo, &lom, &ew);
      f.lat = (la + lam / 60) * (ns == 'S' ? -1 : 1);
      f.lon = (lo + lom / 60) * (ew == 'W' ? -1 : 1);
    }
    // The first fix keeps its time of day until the loop ends, since each later one is made
    // relative to it; zeroing it at once would leave the others absolute. A feed must not cross
    // midnight, or the times turn negative.
    if (!out.empty()) f.s -= out[0].s;
    out.push_back(f);
    if (others) {
      std::string joined;
      for (auto &p : pending) joined += p + "\n";
      others->push_back(joined);
    }
    pending.clear();
  }
  if (!out.empty()) out[0].s = 0;
  return out;
}

// Rhumb-line distances in metres from (lat1, lon1) to each (lat2, lon2), by RhumbSolve -i.
std::vector<double> Rhumb(const std::vector<std::vector<double>> &pairs, std::vector<double> *azimuths = nullptr) {
  nvtest::TempDir dir;
  std::string in;
  char b[160];
  for (auto &p : pairs) {
    snprintf(b, sizeof b, "%.10f %.10f %.10f %.10f\n", p[0], p[1], p[2], p[3]);
    in += b;
  }
  nvtest::WriteFile(dir.file("in"), in);
  std::string out;
  EXPECT_EQ(nvtest::RunCommand("RhumbSolve -i -p 6 < " + nvtest::ShellQuote(dir.file("in")), &out), 0);
  std::vector<double> d;
  std::istringstream s(out);
  // Each result is three numbers: azimuth, distance and area. The area has to be read though it is
  // not used, or the next round would start at the wrong number.
  for (double azi, dist, area; s >> azi >> dist >> area;) {
    d.push_back(dist);
    if (azimuths) azimuths->push_back(azi);
  }
  EXPECT_EQ(d.size(), pairs.size());
  return d;
}

bool HaveTools() { return nvtest::FileExists(Tool()) && nvtest::HaveProgram("RhumbSolve"); }

}  // namespace

TEST(AlarmReplay, DepthBelowTheLimitLoopsUntilTheWaterIsDeepAgain) {
  if (!HaveTools()) GTEST_SKIP() << "nv-alarms or RhumbSolve missing";
  nvtest::TempDir dir;
  std::string feed = Feed(dir, "depth");
  std::vector<std::string> before;
  std::vector<Fix> fixes = Fixes(feed, &before);
  long on = -1, off = -1;
  for (size_t i = 0; i < fixes.size(); i++) {
    double m = 0;
    size_t at = before[i].find(",f,");
    // In a depth sentence the metres follow the feet and their f, so the 3 characters of ,f, are
    // skipped. Without such a sentence m stays 0 and counts as shallow, so the feed has to give a
    // depth before each fix.
    if (at != std::string::npos) m = atof(before[i].c_str() + at + 3);
    if (on < 0 && m < 3) on = fixes[i].s;
    else if (on >= 0 && off < 0 && m >= 3) off = fixes[i].s;
  }
  ASSERT_GT(on, 0);
  ASSERT_GT(off, on);
  // LAF is a set of bits and 0x8 is the depth alarm's; LDPAL=3 is the limit of 3 m that the loop
  // above compares with.
  std::vector<Event> ev = Replay("--set LAF=0x8 --set LDPAL=3 --set LDPDR=0 " + nvtest::ShellQuote(feed));
  const Event *a = Change(ev, "depth", true), *b = Change(ev, "depth", false, on + 1);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->t, on);
  EXPECT_EQ(a->light, "alarm");
  EXPECT_TRUE(a->raised);
  EXPECT_EQ(a->status, "Shallow depth limit reached");
  EXPECT_EQ(b->t, off);
  EXPECT_EQ(b->light, "off");
  EXPECT_EQ(Sounds(ev), std::to_string(on) + ":loop " + std::to_string(off) + ":stop");
  // The depth alarm switched off in LAF: nothing lights, nothing sounds.
  ev = Replay("--set LAF=0 --set LDPAL=3 " + nvtest::ShellQuote(feed));
  EXPECT_EQ(Change(ev, "depth", true), nullptr);
  EXPECT_EQ(Sounds(ev), "");
}

TEST(AlarmReplay, AnchorDraggedPastItsRadius) {
  if (!HaveTools()) GTEST_SKIP() << "nv-alarms or RhumbSolve missing";
  nvtest::TempDir dir;
  std::string feed = Feed(dir, "anchor");
  std::vector<Fix> fixes = Fixes(feed);
  // The same anchor and radius go to the tool as LANLL, with the longitude first, and LAND. A
  // distance equal to the radius counts as outside.
  const double alat = 48.30, alon = -4.50, radius = 50;
  std::vector<std::vector<double>> pairs;
  for (const Fix &f : fixes) pairs.push_back({alat, alon, f.lat, f.lon});
  std::vector<double> d = Rhumb(pairs);
  long on = -1, off = -1;
  for (size_t i = 0; i < d.size(); i++) {
    if (on < 0 && d[i] >= radius) on = fixes[i].s;
    else if (on >= 0 && off < 0 && d[i] < radius) off = fixes[i].s;
  }
  ASSERT_GT(on, 0);
  ASSERT_GT(off, on);
  std::vector<Event> ev = Replay("--set LAF=0x4 --set LAND=50 --set LANLL=-4.5,48.3 " + nvtest::ShellQuote(feed));
  const Event *a = Change(ev, "anchor", true), *b = Change(ev, "anchor", false, on + 1);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->t, on);
  EXPECT_TRUE(a->raised);
  EXPECT_EQ(a->status, "Moved outside guard circle");
  EXPECT_EQ(b->t, off);
  EXPECT_EQ(Sounds(ev), std::to_string(on) + ":loop " + std::to_string(off) + ":stop");
}

TEST(AlarmReplay, PositionSentencesStoppedPastTheDataTimeout) {
  if (!HaveTools()) GTEST_SKIP() << "nv-alarms or RhumbSolve missing";
  nvtest::TempDir dir;
  std::string feed = Feed(dir, "data");
  std::vector<Fix> fixes = Fixes(feed);
  const long timeout = 10;
  long last = -1, back = -1;
  for (size_t i = 1; i < fixes.size(); i++) {
    // last is the final second with a fix before the gap, and back the first with one after it.
    // The gap must be longer than the time-out, or the alarm would have no time to go on.
    if (last < 0 && fixes[i - 1].fix && !fixes[i].fix) last = fixes[i - 1].s;
    if (last >= 0 && back < 0 && fixes[i].fix) back = fixes[i].s;
  }
  ASSERT_GT(back, last + timeout);
  std::vector<Event> ev = Replay("--set LAF=0x20 " + nvtest::ShellQuote(feed));
  const Event *a = Change(ev, "data", true), *b = Change(ev, "data", false, last + 1);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->t, last + timeout + 1);  // stale once its time plus the time-out has passed
  EXPECT_EQ(a->status, "Position data lost");
  EXPECT_EQ(a->light, "alarm");
  EXPECT_EQ(b->t, back);
  // A shorter time-out raises it sooner.
  ev = Replay("--set LAF=0x20 --set DT=4 " + nvtest::ShellQuote(feed));
  a = Change(ev, "data", true);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->t, last + 4 + 1);
}

// The lost-data chime comes while the depth alarm loops: it is heard only once the loop stops.
TEST(AlarmReplay, ChimeWhileLoopingIsHeardAfterTheLoopStops) {
  if (!HaveTools()) GTEST_SKIP() << "nv-alarms or RhumbSolve missing";
  nvtest::TempDir dir;
  std::string feed = Feed(dir, "chime");
  // 0x828 is 0x800 + 0x20 + 0x8: the depth and data alarms, with 0x800 turning the data alarm's
  // light and sound into a chime.
  std::vector<Event> ev = Replay("--set LAF=0x828 --set LDPAL=3 " + nvtest::ShellQuote(feed));
  const Event *depth = Change(ev, "depth", true), *data = Change(ev, "data", true);
  // depth is tested before it is used, because this line runs ahead of the assertion that it was
  // found.
  const Event *deep = depth ? Change(ev, "depth", false, depth->t + 1) : nullptr;
  ASSERT_TRUE(depth && data && deep);
  EXPECT_EQ(data->light, "chime");
  EXPECT_TRUE(data->raised);
  ASSERT_LT(depth->t, data->t);
  ASSERT_LT(data->t, deep->t);
  // The stop and the chime carry the same second, so only their order in the string shows that the
  // chime waited for the loop to end.
  EXPECT_EQ(Sounds(ev), std::to_string(depth->t) + ":loop " + std::to_string(deep->t) + ":stop " +
                            std::to_string(deep->t) + ":once");
  // Without the depth alarm the chime plays at once.
  ev = Replay("--set LAF=0x820 --set LDPAL=3 " + nvtest::ShellQuote(feed));
  data = Change(ev, "data", true);
  ASSERT_TRUE(data);
  EXPECT_EQ(Sounds(ev), std::to_string(data->t) + ":once");
}

TEST(AlarmReplay, CrossTrackErrorAndArrivalOnAFollowedRoute) {
  if (!HaveTools()) GTEST_SKIP() << "nv-alarms or RhumbSolve missing";
  nvtest::TempDir dir;
  std::string feed = Feed(dir, "route");
  std::string gpx;
  ASSERT_TRUE(nvtest::ReadFile(dir.file("route.gpx"), &gpx));
  double blat = 0, blon = 0, slon = 0;
  size_t at = gpx.find("<rtept lat=\"");
  ASSERT_NE(at, std::string::npos);
  // The first point gives the leg's longitude and the second the destination; %*f reads the first
  // latitude without storing it.
  sscanf(gpx.c_str() + at, "<rtept lat=\"%*f\" lon=\"%lf\"", &slon);
  at = gpx.find("<rtept lat=\"", at + 1);
  sscanf(gpx.c_str() + at, "<rtept lat=\"%lf\" lon=\"%lf\"", &blat, &blon);
  std::vector<Fix> fixes = Fixes(feed);
  // The leg runs along a meridian: the cross-track error is the distance along the parallel.
  std::vector<std::vector<double>> xp, ap;
  // Each fix is paired with the point of the leg on its own latitude for the cross-track error,
  // and with the destination for the distance to go.
  for (const Fix &f : fixes) {
    xp.push_back({f.lat, slon, f.lat, f.lon});
    ap.push_back({f.lat, f.lon, blat, blon});
  }
  std::vector<double> xte = Rhumb(xp), dtn = Rhumb(ap);
  long xon = -1, xoff = -1, arrive = -1;
  for (size_t i = 0; i < fixes.size(); i++) {
    if (xon < 0 && xte[i] >= 100) xon = fixes[i].s;
    else if (xon >= 0 && xoff < 0 && xte[i] < 100) xoff = fixes[i].s;
    if (arrive < 0 && dtn[i] <= 200) arrive = fixes[i].s;
  }
  ASSERT_GT(xon, 0);
  ASSERT_GT(xoff, xon);
  // With arrival after the end of the cross-track alarm the two loops can't overlap, and the
  // sounds below form a simple sequence.
  ASSERT_GT(arrive, xoff);
  // 0x1 is the arrival alarm and 0x2 the cross-track one; the later run drops 0x2 and adds 0x80,
  // which turns arrival into a chime. LARD=200 and LXTD=100 match the limits in the loop above.
  std::vector<Event> ev = Replay("--set LAF=0x203 --set LARD=200 --set LXTD=100 --gpx " +
                                 nvtest::ShellQuote(dir.file("route.gpx")) + " --follow Leg " + nvtest::ShellQuote(feed));
  const Event *x = Change(ev, "xte", true), *xc = Change(ev, "xte", false, xon + 1), *a = Change(ev, "arrival", true);
  ASSERT_TRUE(x && xc && a);
  EXPECT_EQ(x->t, xon);
  EXPECT_EQ(x->status, "XTE exceeded limit");
  EXPECT_EQ(xc->t, xoff);
  EXPECT_EQ(a->t, arrive);
  EXPECT_EQ(a->light, "alarm");
  // Dismissed in the feed at second 190.
  const Event *ad = Change(ev, "arrival", false, arrive + 1);
  ASSERT_TRUE(ad);
  EXPECT_EQ(ad->t, 190);
  EXPECT_EQ(ad->light, "off");
  EXPECT_EQ(Sounds(ev), std::to_string(xon) + ":loop " + std::to_string(xoff) + ":stop " + std::to_string(arrive) +
                            ":loop 190:stop");
  // With the chime for arrival: a steady chime picture and one chime.
  ev = Replay("--set LAF=0x281 --set LARD=200 --gpx " + nvtest::ShellQuote(dir.file("route.gpx")) + " --follow Leg " +
              nvtest::ShellQuote(feed));
  a = Change(ev, "arrival", true);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->light, "chime");
  EXPECT_EQ(Sounds(ev), std::to_string(arrive) + ":once");
}

namespace {

// Longitude, latitude, speed (m/s) and course of an AIS type 1 sentence.
bool DecodeVdm(const std::string &line, double *lat, double *lon, double *sog, double *cog) {
  // The payload lies between the channel field A and the next comma. Another kind of sentence or
  // another channel gives false and leaves the outputs untouched.
  size_t a = line.find(",A,");
  if (line.compare(0, 7, "!AIVDM,") != 0 || a == std::string::npos) return false;
  std::string payload = line.substr(a + 3, line.find(',', a + 3) - a - 3);
  std::vector<int> bits;
  for (char ch : payload) {
    // Undoes the payload alphabet, which skips eight characters after W: W is 87 - 48 = 39, and
    // the lower-case w is 119 - 48 = 71, less 8 = 63.
    int v = ch - 48;
    if (v > 40) v -= 8;
    for (int i = 5; i >= 0; i--) bits.push_back((v >> i) & 1);
  }
  auto get = [&](int from, int n, bool sign) {
    long v = 0;
    for (int i = 0; i < n; i++) v = (v << 1) | bits[from + i];
    // A set top bit means a negative number, and taking off 2^n gives its signed value: with 4
    // bits, 1111 reads 15 - 16 = -1.
    if (sign && bits[from]) v -= 1L << n;
    return v;
  };
  // Has to come before the first get, which doesn't test its range. A type 1 report has 168 bits;
  // its speed is in tenths of a knot, so 100 becomes 10 * 1852 / 3600 = 5.14 m/s.
  if (bits.size() < 168) return false;
  *sog = get(50, 10, false) / 10.0 * 1852 / 3600;
  *lon = get(61, 28, true) / 600000.0;
  *lat = get(89, 27, true) / 600000.0;
  *cog = get(116, 12, false) / 10.0;
  return true;
}

}  // namespace

// A target on a crossing course: the alarm goes on when its closest approach within the TCPA
// limit comes inside the CPA limit. The program measures between hull outlines, the test between
// positions: a few seconds apart at most for these ship sizes and speeds.
TEST(AlarmReplay, TargetOnACrossingCourseRaisesTheCpaAlarm) {
  if (!HaveTools()) GTEST_SKIP() << "nv-alarms or RhumbSolve missing";
  nvtest::TempDir dir;
  std::string feed = Feed(dir, "cpa");
  std::vector<std::string> before;
  std::vector<Fix> fixes = Fixes(feed, &before);
  std::vector<std::vector<double>> pairs;
  std::vector<double> speed, course;
  for (size_t i = 0; i < fixes.size(); i++) {
    double lat, lon, sog, cog;
    ASSERT_TRUE(DecodeVdm(before[i], &lat, &lon, &sog, &cog)) << before[i];
    pairs.push_back({fixes[i].lat, fixes[i].lon, lat, lon});
    speed.push_back(sog);
    course.push_back(cog);
  }
  std::vector<double> azi, d = Rhumb(pairs, &azi);
  const double limit = 300, horizon = 60;
  long on = -1, off = -1;
  for (size_t i = 0; i < d.size(); i++) {
    // The target's place relative to the own ship, x east and y north: azimuths and courses count
    // clockwise from north, so the sine gives the east part. Only the target's speed is used,
    // which takes the own ship as lying still.
    double x = d[i] * sin(azi[i] * M_PI / 180), y = d[i] * cos(azi[i] * M_PI / 180);
    double vx = speed[i] * sin(course[i] * M_PI / 180), vy = speed[i] * cos(course[i] * M_PI / 180);
    // The time at which the target is nearest. One 900 m north moving south at 10 m/s gives 9000 /
    // 100 = 90 s; cut to the horizon of 60 s it is still 300 m off, just inside the limit. A
    // target moving away gives a negative time, and its present distance counts. The speed must
    // not be 0.
    double tau = -(x * vx + y * vy) / (vx * vx + vy * vy);
    tau = tau < 0 ? 0 : tau > horizon ? horizon : tau;
    double cpa = hypot(x + vx * tau, y + vy * tau);
    if (on < 0 && cpa <= limit) on = fixes[i].s;
    else if (on >= 0 && off < 0 && cpa > limit) off = fixes[i].s;
  }
  ASSERT_GT(on, 0);
  ASSERT_GT(off, on);
  std::vector<Event> ev = Replay("--set LAF=0x10 --set LCPD=300 --set LCPT=60 " + nvtest::ShellQuote(feed));
  // The search for the end starts from the tool's own raise time, which may differ from on by a
  // few seconds.
  const Event *a = Change(ev, "cpa", true), *b = a ? Change(ev, "cpa", false, a->t + 1) : nullptr;
  ASSERT_TRUE(a && b);
  EXPECT_NEAR(a->t, on, 4);
  EXPECT_NE(a->status.find("227000001"), std::string::npos) << a->status;
  EXPECT_TRUE(a->raised);
  EXPECT_NEAR(b->t, off, 4);
  EXPECT_EQ(Sounds(ev), std::to_string(a->t) + ":loop " + std::to_string(b->t) + ":stop");
  // The target's MMSI ignored: no alarm.
  ev = Replay("--set LAF=0x10 --set LCPD=300 --set LCPT=60 --set LCPIMMSI=227000001 " + nvtest::ShellQuote(feed));
  EXPECT_EQ(Change(ev, "cpa", true), nullptr);
}

TEST(AlarmReplay, BadInputGivesANegativeCodeAndFails) {
  if (!nvtest::FileExists(Tool())) GTEST_SKIP() << "nv-alarms not built";
  nvtest::TempDir dir;
  nvtest::WriteFile(dir.file("f.nmea"), "$GPRMC,101320,A,4818.0000,N,00430.0000,W,0.0,0.0,090626,,,*2B\n");
  // A flag value that is no number, a negative and a non-finite distance, a longitude past 180, an
  // unknown key, a route named without its file, and two files that don't exist.
  const char *bad[] = {"--set LAF=zz", "--set LARD=-5", "--set LARD=nan", "--set LANLL=200,10", "--set NOPE=1",
                       "--follow Leg", "--gpx /nonexistent.gpx --follow Leg", "/nonexistent.nmea"};
  for (const char *b : bad) {
    std::string out;
    // The last case is itself the feed; the others get the good one appended, so that nothing but
    // their own option can make them fail.
    std::string args = std::string(b) + (strstr(b, ".nmea") ? "" : " " + nvtest::ShellQuote(dir.file("f.nmea")));
    EXPECT_NE(nvtest::RunCommand(nvtest::ShellQuote(Tool()) + " replay " + args + " 2>/dev/null", &out), 0) << b;
    EXPECT_NE(out.find("\"rc\": -"), std::string::npos) << b << ": " << out;
  }
}

// 12.107's and 12.202's cases as typed into the settings page, one edit a line.
TEST(AlarmEdit, TypedFieldsAndUnitChanges) {
  if (!nvtest::FileExists(Tool())) GTEST_SKIP() << "nv-alarms not built";
  nvtest::TempDir dir;
  // The edits run in order on one set of settings, so a row depends on those above it. Changing a
  // unit converts the display and leaves the stored metres: 0.5 nautical miles are 926 m and stay
  // 926 when metres are chosen. Feet are divided by 3.2808, so 3280 is stored as 999.756157. A
  // refused edit keeps the stored value.
  struct {
    const char *edit, *key, *stored, *shown;
    bool refused;
  } cases[] = {
      {"Arrival Distance: unit Nautical Miles", "LARU", "1", "0.02", false},
      {"Arrival Distance: 0.5", "LARD", "926", "0.5", false},
      {"Arrival Distance: unit Meters", "LARU", "4", "926", false},
      {"Arrival Distance: unit Nautical Miles", "LARU", "1", "0.50", false},
      {"Arrival Distance: 12a", "LARD", "926", "0.50", true},
      {"Arrival Distance: -", "LARD", "0", "-", false},
      {"Arrival Distance: -5", "LARD", "0", "0.00", true},
      {"Arrival Distance: inf", "LARD", "0", "0.00", true},
      {"Arrival Distance: 12.", "LARD", "22224", "12.", false},
      {"Arrival Distance: ", "LARD", "0", "", false},
      {"XTE Distance: 0x1p3", "LXTD", "", "", true},
      {"To bow: unit Feet", "LDMU", "5", "0.00", false},
      {"To bow: 3280", "LDM.b", "999.756157", "3280", false},
      {"To bow: 3285", "LDM.b", "999.756157", "3280", true},
      {"Minimum Depth: unit Feet", "LDPU", "2", "", false},
      {"Transducer Offset: from Keel", "LDPSO", "", "", false},
      {"Transducer Offset: 5", "LDPSO", "-1.524018532", "5", false},
      {"Transducer Offset: from Waterline", "LDPSO", "1.524018532", "5", false},
      {"Ignore MMSI:  227006760 ", "LCPIMMSI", "227006760", " 227006760 ", false},
      {"Ignore MMSI: 22700676x", "LCPIMMSI", "227006760", "227006760", true},
      {"Ignore MMSI: 000012345", "LCPIMMSI", "12345", "000012345", false},
      {"Ignore MMSI: 1234567890", "LCPIMMSI", "12345", "000012345", true},
      {"Ignore MMSI: ", "LCPIMMSI", "-1", "", false},
      {"TCPA: 1", "LCPT", "60", "1", false},
      {"Next on Arrival: None", "LAF", "", "None", false},
      {"Lost Data Alarm: Chime", "LAF", "", "Chime", false},
      {"Anchor Alarm on", "LAF", "", "on", false},
      {"Lat/Lon: 12.5 -70.25", "LANLL", "[-70.25, 12.5]", "", false},
      {"Lat/Lon: 12.5", "LANLL", "[-70.25, 12.5]", "", true},
      {"Lat/Lon: ", "LANLL", "[-70.25, 12.5]", "", true},
  };
  std::string edits;
  for (auto &c : cases) edits += std::string(c.edit) + "\n";
  nvtest::WriteFile(dir.file("edits"), edits);
  std::string out;
  // The 30 m set here are what the first edit shows as 0.02 nautical miles, 30 / 1852 = 0.016.
  ASSERT_EQ(nvtest::RunCommand(nvtest::ShellQuote(Tool()) + " edit --set LARD=30 " + nvtest::ShellQuote(dir.file("edits")), &out), 0)
      << out;
  std::istringstream in(out);
  int i = 0;
  for (std::string l; std::getline(in, l); i++) {
    ASSERT_LT(i, (int)(sizeof cases / sizeof cases[0])) << l;
    auto &c = cases[i];
    EXPECT_NE(l.find(std::string("\"key\": \"") + c.key + "\""), std::string::npos) << c.edit << ": " << l;
    if (c.stored[0]) {
      EXPECT_NE(l.find(std::string("\"stored\": ") + c.stored + ","), std::string::npos) << c.edit << ": " << l;
    }
    // An empty text in the table means no check, except here for LARD and LCPIMMSI, where an
    // emptied field is itself the expected display.
    if (c.shown[0] || !strcmp(c.key, "LARD") || !strcmp(c.key, "LCPIMMSI")) {
      EXPECT_NE(l.find(std::string("\"shown\": \"") + c.shown + "\""), std::string::npos) << c.edit << ": " << l;
    }
    EXPECT_NE(l.find(c.refused ? "\"refused\": true" : "\"refused\": false"), std::string::npos) << c.edit << ": " << l;
  }
  // The loop alone would pass with too few lines; the count makes sure that each edit got its
  // answer.
  EXPECT_EQ(i, (int)(sizeof cases / sizeof cases[0]));
  // An edit of no field: a negative code and a failed run.
  nvtest::WriteFile(dir.file("bad"), "Nothing: 5\n");
  ASSERT_NE(nvtest::RunCommand(nvtest::ShellQuote(Tool()) + " edit " + nvtest::ShellQuote(dir.file("bad")), &out), 0);
  EXPECT_NE(out.find("\"rc\": -12"), std::string::npos) << out;
}
