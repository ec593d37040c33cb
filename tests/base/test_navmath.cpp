// Tests of the navigation mathematics against GeographicLib (RhumbSolve, GeodSolve) and PROJ.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/navmath.h"
#include "support/testutil.h"

namespace {

// A sphere on which one minute of arc is 1852 m.
const char *kSphere = "-e 6366707.019493707 0";

// Runs a peer with one input line per entry; returns one row of numbers per output line.
std::vector<std::vector<double>> RunPeer(const std::string &cmd, const std::vector<std::string> &in) {
  nvtest::TempDir dir;
  std::string text;
  for (const std::string &l : in) text += l + "\n";
  // The checks in this helper are EXPECT, since gtest's fatal ASSERT needs a function returning
  // void. After a failure it still returns what it has, so callers check the row count before
  // indexing.
  EXPECT_TRUE(nvtest::WriteFile(dir.file("in.txt"), text));
  std::string out;
  int rc = nvtest::RunCommand(cmd + " < " + nvtest::ShellQuote(dir.file("in.txt")), &out);
  EXPECT_EQ(rc, 0) << cmd;
  std::vector<std::vector<double>> rows;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    for (char &ch : line)
      if (ch == '<' || ch == '>') ch = ' ';  // PROJ brackets its scale factors
    std::istringstream w(line);
    std::vector<double> row;
    // Tokens are split at white space and strtod turns one that is not a number into 0, so the
    // later columns keep their positions.
    std::string tok;
    while (w >> tok) row.push_back(strtod(tok.c_str(), nullptr));
    rows.push_back(row);
  }
  EXPECT_EQ(rows.size(), in.size()) << cmd << "\n" << out;
  return rows;
}

std::string Line(std::initializer_list<double> v) {
  std::ostringstream s;  // fixed notation: GeographicLib reads an 'e' as a hemisphere
  s.setf(std::ios::fixed);
  s.precision(15);
  for (double x : v) s << x << " ";
  return s.str();
}

double AngleDiff(double a, double b) {
  // fmod keeps the sign of its first operand, so both corrections are needed. For 359.9999 and
  // 0.0001 it gives 359.9998, which becomes -0.0002 and then 0.0002.
  double d = fmod(a - b, 360);
  if (d > 180) d -= 360;
  if (d < -180) d += 360;
  return fabs(d);
}

// All in degrees, longitude before latitude, the argument order of the functions under test.
struct Leg {
  double lon1, lat1, lon2, lat2;
};

// Ordinary legs, legs across the date line both ways, near-parallel legs and legs near the poles.
const Leg kLegs[] = {
    {0, 0, 1, 0},          {-5.3, 50.1, -1.2, 50.9},  {10, 54, 10.5, 54.0000001},
    {-70, 41, -9, 38.7},   {151.2, -33.9, -122.4, 37.8}, {179, 10, -179, 12},
    {-179, 10, 179, 12},   {170, 50, -170, 40},       {-175, -60, 175, -65},
    {179.9, -5, -179.9, 5}, {20, 84, 80, 85.5},       {-30, -85, 150, -80},
    {170, 85, -160, 86},   {0, 89, 90, 89.5},         {-120, -88, 60, -88.5},
    {45, 10, 46, 80},      {0.001, 0.001, 0.002, 0.002}, {-100, 30, 100, -30},
};

TEST(NavMath, RhumbLineMatchesRhumbSolve) {
  std::vector<std::string> in;
  // GeographicLib's tools read latitude before longitude, so each pair is swapped here.
  for (const Leg &l : kLegs) in.push_back(Line({l.lat1, l.lon1, l.lat2, l.lon2}));
  // With -i the tool solves for the line between two points. Column 0 of a row is the course in
  // degrees and column 1 the distance in metres.
  auto ell = RunPeer("RhumbSolve -i -p 9", in);
  auto sph = RunPeer(std::string("RhumbSolve -i -p 9 ") + kSphere, in);
  ASSERT_EQ(ell.size(), in.size());
  ASSERT_EQ(sph.size(), in.size());
  for (size_t i = 0; i < in.size(); i++) {
    const Leg &l = kLegs[i];
    double c, d, xlon, xlat;
    ASSERT_EQ(LL2Rline(&c, &d, &xlon, &xlat, l.lon1, l.lat1, l.lon2, l.lat2), 0);
    // The course is that of the WGS84 rhumb line.
    EXPECT_LT(AngleDiff(c, ell[i][0]), 1e-7) << in[i];
    EXPECT_GE(c, 0);
    EXPECT_LT(c, 360);
    // The distance is one nautical mile per minute of latitude along that course: the sphere's
    // rhumb distance scaled by the two courses' cosines, within 0.7 % of the sphere's.
    double cs = cos(sph[i][0] * M_PI / 180), ce = cos(ell[i][0] * M_PI / 180);
    // A rhumb distance is the latitude difference divided by the cosine of the course, so changing
    // the course from the sphere's to the ellipsoid's multiplies it by cs / ce. Along a parallel
    // both cosines vanish and the sphere's distance is used as it stands.
    double expect = (fabs(ce) < 1e-12 || l.lat1 == l.lat2) ? sph[i][1] : sph[i][1] * fabs(cs / ce);
    EXPECT_NEAR(d, expect, 1e-6 * expect + 1e-6) << in[i];
    EXPECT_NEAR(d, sph[i][1], 0.007 * sph[i][1] + 1e-6) << in[i];
  }
}

TEST(NavMath, RhumbLineDateLineCrossing) {
  // Where the leg crosses 180, the crossing point lies on the same rhumb line: the line from the
  // start to it has the leg's course, and the two parts add up to the whole.
  std::vector<std::string> in;
  std::vector<const Leg *> crossing;
  for (const Leg &l : kLegs) {
    double xlon, xlat;
    ASSERT_EQ(LL2Rline(nullptr, nullptr, &xlon, &xlat, l.lon1, l.lat1, l.lon2, l.lat2), 0);
    double dl;
    // LLWantDL returns 1 when the short way between the longitudes crosses 180, and stores the
    // signed difference, east positive: 170 to -170 gives 20, the reverse gives -20.
    int wants = LLWantDL(&dl, l.lon1, l.lon2);
    if (!wants) {
      // Without a crossing both outputs are set to 0. A real crossing has longitude 180, so xlon
      // tells the two cases apart.
      EXPECT_EQ(xlon, 0);
      EXPECT_EQ(xlat, 0);
      continue;
    }
    EXPECT_EQ(xlon, 180);
    crossing.push_back(&l);
    // Each crossing leg adds three lines, the whole, the part up to 180 and the part after it,
    // which the loop below finds at 3k, 3k + 1 and 3k + 2.
    in.push_back(Line({l.lat1, l.lon1, l.lat2, l.lon2}));
    in.push_back(Line({l.lat1, l.lon1, xlat, 180}));
    in.push_back(Line({xlat, 180, l.lat2, l.lon2}));
  }
  // Guards against an empty comparison: if no leg were seen as crossing, the loop below would pass
  // without checking anything.
  ASSERT_GE(crossing.size(), 6u);
  auto r = RunPeer("RhumbSolve -i -p 9", in);
  ASSERT_EQ(r.size(), in.size());
  for (size_t k = 0; k < crossing.size(); k++) {
    auto &whole = r[3 * k], &first = r[3 * k + 1], &rest = r[3 * k + 2];
    EXPECT_LT(AngleDiff(first[0], whole[0]), 1e-6) << in[3 * k];
    EXPECT_LT(AngleDiff(rest[0], whole[0]), 1e-6) << in[3 * k];
    EXPECT_NEAR(first[1] + rest[1], whole[1], 1e-6 * whole[1]) << in[3 * k];
  }
  // Along a parallel the crossing latitude is the parallel.
  double xlon, xlat, c, d;
  ASSERT_EQ(LL2Rline(&c, &d, &xlon, &xlat, 179, 10, -179, 10), 0);
  EXPECT_EQ(c, 90);
  EXPECT_NEAR(d, cos(10 * M_PI / 180) * 2 * 60 * 1852, 1e-6);
  EXPECT_EQ(xlon, 180);
  EXPECT_EQ(xlat, 10);
  ASSERT_EQ(LL2Rline(&c, &d, &xlon, &xlat, 179, 10, -179, 12), 0);
  EXPECT_NEAR(c, 44.65, 0.01);
  EXPECT_NEAR(d / 1852, 168.69, 0.01);
  EXPECT_NEAR(xlat, 11.0017, 0.0001);
}

TEST(NavMath, RhumbLineBasics) {
  // One degree is 60 * 1852 = 111120 m. At latitude 60 the cosine is 0.5, so two degrees of
  // longitude measure the same. Two equal points give distance 0 and, by convention, course 90.
  struct {
    Leg l;
    double course, dist;
  } cases[] = {{{0, 0, 1, 0}, 90, 111120},    {{1, 0, 0, 0}, 270, 111120},
               {{0, 10, 0, 11}, 0, 111120},   {{0, 11, 0, 10}, 180, 111120},
               {{5, 5, 5, 5}, 90, 0},         {{0, 60, 2, 60}, 90, 2 * 60 * 1852 * 0.5}};
  for (auto &c : cases) {
    double course = -1, dist = -1, xlon = -1, xlat = -1;
    ASSERT_EQ(LL2Rline(&course, &dist, &xlon, &xlat, c.l.lon1, c.l.lat1, c.l.lon2, c.l.lat2), 0);
    EXPECT_NEAR(course, c.course, 1e-12);
    EXPECT_NEAR(dist, c.dist, 1e-6);
    EXPECT_EQ(xlon, 0);
    EXPECT_EQ(xlat, 0);
  }
  double dl = 0;
  EXPECT_EQ(LLWantDL(&dl, 170, -170), 1);
  EXPECT_EQ(dl, 20);
  EXPECT_EQ(LLWantDL(&dl, -170, 170), 1);
  EXPECT_EQ(dl, -20);
  EXPECT_EQ(LLWantDL(&dl, 10, 20), 0);
  EXPECT_EQ(dl, 10);
  EXPECT_EQ(LLWantDL(&dl, 0, 180), 0);
  EXPECT_EQ(dl, 180);
  // A plain difference of 190 is more than half a turn, so the short way leads west over the date
  // line. The output pointer may be null.
  EXPECT_EQ(LLWantDL(nullptr, 0, 190), 1);
}

TEST(NavMath, RhumbLineEndPointRoundTrips) {
  struct {
    double lon, lat, course, dist;
  } cases[] = {{0, 0, 45, 100000},   {179.5, 10, 90, 200000}, {-179.5, -10, 270, 200000},
               {170, 50, 80, 2e6},   {-170, 40, 300, 3e6},    {10, 80, 10, 500000},
               {0, 0, 180, 1000},    {100, -60, 135, 1.5e6}};
  for (auto &c : cases) {
    double lo, la, xlon, xlat;
    ASSERT_EQ(Rline2LL(&lo, &la, &xlon, &xlat, c.lon, c.lat, c.course, c.dist), 0);
    EXPECT_LE(fabs(lo), 180);
    double course, dist, xlon2, xlat2;
    ASSERT_EQ(LL2Rline(&course, &dist, &xlon2, &xlat2, c.lon, c.lat, lo, la), 0);
    EXPECT_LT(AngleDiff(course, c.course), 1e-7) << c.lon << " " << c.course;
    EXPECT_NEAR(dist, c.dist, 1e-6 * c.dist);
    // Both directions must agree exactly on whether the line crosses, 0 or 180; only the crossing
    // latitude has a tolerance.
    EXPECT_EQ(xlon, xlon2);
    EXPECT_NEAR(xlat, xlat2, 1e-7);
  }
}

TEST(NavMath, GreatCircleMatchesGeodSolveOnTheSphere) {
  std::vector<std::string> in;
  for (const Leg &l : kLegs) in.push_back(Line({l.lat1, l.lon1, l.lat2, l.lon2}));
  auto r = RunPeer(std::string("GeodSolve -i -p 9 ") + kSphere, in);
  ASSERT_EQ(r.size(), in.size());
  for (size_t i = 0; i < in.size(); i++) {
    const Leg &l = kLegs[i];
    double c, d, node = 77, vertex = 77;
    int rc = LL2GCvals(&c, &d, &node, &vertex, l.lon1, l.lat1, l.lon2, l.lat2);
    ASSERT_EQ(rc, 0) << in[i];
    EXPECT_NEAR(d, r[i][2], 1e-9 * r[i][2] + 0.05) << in[i];
    EXPECT_LT(AngleDiff(c, r[i][0]), 1e-6) << in[i];
    // A negative vertex marks a circle that runs along a meridian. It has no single latitude for a
    // given longitude, so LL2GCLat cannot be checked on it.
    if (vertex < 0) continue;
    // Intermediate points: the circle's latitude at the longitudes GeodSolve walks through.
    std::vector<std::string> steps;
    // Nine points at tenths of the leg's length. The -L option fixes the start and course once, so
    // each input line is only a distance, and each output row starts with latitude and longitude.
    for (int k = 1; k < 10; k++) steps.push_back(Line({r[i][2] * k / 10}));
    auto pts = RunPeer(std::string("GeodSolve -p 9 ") + kSphere + " -L " +
                           Line({l.lat1, l.lon1, r[i][0]}),
                       steps);
    ASSERT_EQ(pts.size(), steps.size());
    for (auto &p : pts) {
      double lat = 1e9;
      ASSERT_EQ(LL2GCLat(&lat, node, vertex, p[1]), 0);
      EXPECT_NEAR(lat, p[0], 1e-6) << in[i] << " at lon " << p[1];
    }
  }
}

TEST(NavMath, GreatCircleSpecialCases) {
  double c, d, node, vertex;
  ASSERT_EQ(LL2GCvals(&c, &d, &node, &vertex, 0, 0, 90, 0), 0);
  EXPECT_NEAR(c, 90, 1e-12);
  EXPECT_NEAR(d, 90 * 60 * 1852, 1e-6);
  // Between opposite points every great circle is equally short, so no course can be chosen. The
  // call returns -12 with course and node 0 and vertex -1, but the distance is still valid and
  // written.
  EXPECT_EQ(LL2GCvals(&c, &d, &node, &vertex, 0, 0, 180, 0), -12);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(node, 0);
  EXPECT_EQ(vertex, -1);
  EXPECT_NEAR(d, 180 * 60 * 1852, 1e-6);
  EXPECT_EQ(LL2GCvals(&c, &d, &node, &vertex, 30, -45, -150, 45), -12);
  // Equal longitudes: the rhumb line, node and vertex untouched.
  node = vertex = 5;
  ASSERT_EQ(LL2GCvals(&c, &d, &node, &vertex, 7, 10, 7, 11), 0);
  EXPECT_EQ(c, 0);
  EXPECT_NEAR(d, 111120, 1e-6);
  // A caller that goes on to use node and vertex has to handle equal longitudes itself, since the
  // variables keep whatever they held before.
  EXPECT_EQ(node, 5);
  EXPECT_EQ(vertex, 5);
  // A leg over the pole is a meridian; its distance is still right.
  ASSERT_EQ(LL2GCvals(&c, &d, &node, &vertex, 10, 89.9, -170, 89.9), 0);
  // Each point is 0.1 degree from the pole, so the way over it is 0.2 degrees or 12 nautical
  // miles.
  EXPECT_NEAR(d, 0.2 * 60 * 1852, 1e-3);
  EXPECT_LT(AngleDiff(c, 0), 1e-9);
  EXPECT_EQ(vertex, -1);
  ASSERT_EQ(LL2GCvals(&c, &d, &node, &vertex, -30, -85, 150, -80), 0);
  EXPECT_LT(AngleDiff(c, 180), 1e-9);
  EXPECT_EQ(vertex, -1);
  double lat = 3;
  EXPECT_EQ(LL2GCLat(nullptr, 1, 1, 10), 0);
  EXPECT_EQ(LL2GCLat(&lat, NAN, 1, 10), -1);
  EXPECT_EQ(lat, 3);
}

TEST(NavMath, MercatorMatchesProj) {
  const double lats[] = {0, 12.5, -33.9, 45, 60, -72.5, 80, 85.0511287798, -85.0511287798,
                         88, -89, 89.5, 89.9, -89.99, 89.999};
  std::vector<std::string> fwd;
  for (double la : lats) fwd.push_back(Line({0, la}));
  // With a semi-major axis of 1 PROJ's northing is a plain number on the same scale as latD2M_NEW,
  // so the two compare directly.
  const std::string merc = "+proj=merc +a=1 +es=0.00669437999014138 -f %.15f";
  auto f = RunPeer("proj " + merc, fwd);
  ASSERT_EQ(f.size(), fwd.size());
  std::vector<std::string> inv;
  for (size_t i = 0; i < f.size(); i++) {
    double psi = latD2M_NEW(lats[i]);
    // tan near 90 degrees costs digits right at the poles.
    EXPECT_NEAR(psi, f[i][1], 1e-11 * fabs(psi) + 1e-13) << lats[i];
    EXPECT_NEAR(latD2M_WGS84(lats[i]), f[i][1], 1e-11 * fabs(psi) + 1e-13) << lats[i];
    inv.push_back(Line({0, psi}));
  }
  auto b = RunPeer("proj -I " + merc, inv);
  ASSERT_EQ(b.size(), inv.size());
  for (size_t i = 0; i < b.size(); i++) {
    double psi = latD2M_NEW(lats[i]);
    EXPECT_NEAR(latM2D_NEW(psi), b[i][1], 1e-8) << lats[i];
    EXPECT_NEAR(latM2D_NEW(psi), lats[i], 1e-8) << lats[i];
  }
  // The scale ratio is the inverse of Mercator's scale factor k (PROJ prints it with 6 digits).
  std::vector<std::string> sc;
  const double slats[] = {0, 30, 60, -75, 85};
  for (double la : slats) sc.push_back(Line({0, la}));
  auto k = RunPeer("proj -S +proj=merc +ellps=WGS84", sc);
  ASSERT_EQ(k.size(), sc.size());
  for (size_t i = 0; i < k.size(); i++) {
    ASSERT_GE(k[i].size(), 4u);
    // With -S the scale factors follow x and y, and the fourth number is k. At latitude 60 it is
    // close to 2, so lat2Scale gives about 0.5.
    EXPECT_NEAR(lat2Scale(slats[i]), 1 / k[i][3], 2e-5 / k[i][3]) << slats[i];
  }
  EXPECT_EQ(lat2Scale(0), 1);
  EXPECT_NEAR(lat2Scale(60), 0.5, 0.002);
}

TEST(NavMath, SearchBoxes) {
  gt_envelope_st a, b;
  // 18520 m is 10 minutes or 0.1666667 degrees. East of 179.9 that reaches 180.0666667, so the
  // first box stops at 180 and the second covers the rest from -180 to -179.9333333.
  ASSERT_EQ(Dist2Envelope(&a, &b, 179.9, 0, 18520), 0);
  EXPECT_NEAR(a.minx, 179.7333333, 1e-6);
  EXPECT_NEAR(a.miny, -0.1666667, 1e-6);
  EXPECT_EQ(a.maxx, 180);
  EXPECT_NEAR(a.maxy, 0.1666667, 1e-6);
  EXPECT_EQ(b.minx, -180);
  EXPECT_NEAR(b.miny, -0.1666667, 1e-6);
  EXPECT_NEAR(b.maxx, -179.9333333, 1e-6);
  EXPECT_NEAR(b.maxy, 0.1666667, 1e-6);
  ASSERT_EQ(Dist2Envelope(&a, &b, -179.95, 60, 18520), 0);
  // Here the box spills over westwards. At latitude 60 its half width doubles to 0.3333333
  // degrees, so -179.95 reaches -180.2833333, which is 179.7166667 and becomes the west edge of
  // the second box.
  EXPECT_EQ(a.minx, -180);
  EXPECT_NEAR(b.minx, 180 - 0.2833333, 1e-6);
  EXPECT_EQ(b.maxx, 180);
  ASSERT_EQ(Dist2Envelope(&a, &b, 10, 0, 18520), 0);
  EXPECT_NEAR(a.minx, 9.8333333, 1e-6);
  // When the date line is not touched the second box is set to all zeros.
  EXPECT_TRUE(b.minx == 0 && b.miny == 0 && b.maxx == 0 && b.maxy == 0);
  EXPECT_EQ(Dist2Envelope(nullptr, &b, 10, 0, 1), -1);
  EXPECT_EQ(Dist2Envelope(&a, nullptr, 10, 0, 1), -1);
}

// Finite input never gives a NaN or an infinity: at the poles, beyond them, on the date line and
// for huge distances every result written is finite (or the call refuses with -1).
TEST(NavMath, FiniteInputGivesFiniteResults) {
  const double lats[] = {-90, 90, -89.9999999999, 89.9999999999, -90.5, 91, 0, 45};
  const double lons[] = {-180, 180, 0, 179.9999, 540};
  for (double la : lats) {
    EXPECT_TRUE(std::isfinite(latD2M_NEW(la))) << la;
    EXPECT_TRUE(std::isfinite(latD2M_WGS84(la))) << la;
    EXPECT_TRUE(std::isfinite(latM2D_NEW(latD2M_NEW(la)))) << la;
  }
  EXPECT_LT(latD2M_NEW(-90), latD2M_NEW(-89.999));
  EXPECT_GT(latD2M_NEW(90), latD2M_NEW(89.999));
  EXPECT_NEAR(latM2D_NEW(latD2M_NEW(-90)), -90, 1e-6);
  for (double la1 : lats)
    for (double lo1 : lons)
      for (double la2 : lats)
        for (double lo2 : {-179.5, 0.0, 180.0}) {
          double o[4] = {0, 0, 0, 0};
          // The rhumb line has to accept every one of these pairs, even latitudes past the pole
          // and a longitude of 540. The great circle below may also answer -12 for opposite
          // points.
          ASSERT_EQ(LL2Rline(&o[0], &o[1], &o[2], &o[3], lo1, la1, lo2, la2), 0);
          for (double v : o) EXPECT_TRUE(std::isfinite(v)) << la1 << " " << lo1 << " " << la2 << " " << lo2;
          double g[4] = {0, 0, 0, 0};
          int rc = LL2GCvals(&g[0], &g[1], &g[2], &g[3], lo1, la1, lo2, la2);
          EXPECT_TRUE(rc == 0 || rc == -12);
          for (double v : g) EXPECT_TRUE(std::isfinite(v)) << la1 << " " << lo1 << " " << la2 << " " << lo2;
        }
  for (double la : lats)
    for (double course : {0.0, 45.0, 90.0, 180.0, 270.0, 359.99})
      for (double dist : {0.0, 1.0, 1e7, 1e12, 1e300}) {
        double o[4] = {0, 0, 0, 0};
        // A refusal is allowed, as some distances lead far beyond any pole. Only results of
        // accepted calls are checked, and their longitude must be wrapped to within 180.
        if (Rline2LL(&o[0], &o[1], &o[2], &o[3], 179.9, la, course, dist) != 0) continue;
        for (double v : o) EXPECT_TRUE(std::isfinite(v)) << la << " " << course << " " << dist;
        EXPECT_LE(fabs(o[0]), 180) << la << " " << course << " " << dist;
      }
}

TEST(NavMath, NonFiniteCoordinatesAreRefused) {
  const double bad[] = {NAN, INFINITY, -INFINITY};
  for (double x : bad) {
    for (int slot = 0; slot < 4; slot++) {
      // One argument at a time is replaced by the bad value. For Rline2LL the last two are course
      // and distance, so those are covered as well. The 9s show that a refused call writes no
      // output.
      double v[4] = {1, 2, 3, 4};
      v[slot] = x;
      double o1 = 9, o2 = 9, o3 = 9, o4 = 9;
      EXPECT_EQ(LL2Rline(&o1, &o2, &o3, &o4, v[0], v[1], v[2], v[3]), -1);
      EXPECT_EQ(Rline2LL(&o1, &o2, &o3, &o4, v[0], v[1], v[2], v[3]), -1);
      EXPECT_EQ(LL2GCvals(&o1, &o2, &o3, &o4, v[0], v[1], v[2], v[3]), -1);
      EXPECT_TRUE(o1 == 9 && o2 == 9 && o3 == 9 && o4 == 9);
    }
    gt_envelope_st a = {1, 1, 1, 1}, b = {1, 1, 1, 1};
    EXPECT_EQ(Dist2Envelope(&a, &b, x, 0, 10), -1);
    EXPECT_EQ(Dist2Envelope(&a, &b, 0, x, 10), -1);
    EXPECT_EQ(Dist2Envelope(&a, &b, 0, 0, x), -1);
    EXPECT_EQ(a.minx, 1);
  }
}

}  // namespace

// The rhumb line from given Mercator ordinates gives what LL2Rline gives, bit for bit, whichever
// outputs are asked for: the same point, along a parallel, along a meridian, across the date line,
// at and near the poles.
TEST(NavMath, RhumbLineFromOrdinatesEqualsRhumbLine) {
  const double pts[][4] = {{10, 50, 10, 50},         {10, 50, 12, 50},      {10, 50, 10, 52},
                           {179.5, -20, -179.5, -21}, {-179.9, 5, 179.9, 5}, {0, -90, 10, -89.9},
                           {0, 90, 180, 89},          {-4.5, 47.5, -4.49, 47.49}, {0, -0.0, 0, 0.0},
                           {120, 10, -60, -10},       {33, 33, 34, 34}};
  for (auto &p : pts) {
    // The two sets start with different values, so an output that neither function writes fails
    // the comparison instead of passing unnoticed.
    double c0 = -1, d0 = -1, x0 = -1, y0 = -1, c1 = -2, d1 = -2, x1 = -2, y1 = -2;
    ASSERT_EQ(LL2Rline(&c0, &d0, &x0, &y0, p[0], p[1], p[2], p[3]), 0);
    // The ordinates have to come from latD2M_NEW for the same latitudes; a value differing in the
    // last bit could already break the exact match.
    ASSERT_EQ(LL2RlinePsi(&c1, &d1, &x1, &y1, p[0], p[1], latD2M_NEW(p[1]), p[2], p[3], latD2M_NEW(p[3])), 0);
    // memcmp compares the bits, which is stricter than ==: it tells -0.0 from 0.0. The row with
    // both zeros as latitudes checks that the sign of zero comes out alike.
    for (auto pair : {std::make_pair(c0, c1), std::make_pair(d0, d1), std::make_pair(x0, x1), std::make_pair(y0, y1)})
      EXPECT_EQ(memcmp(&pair.first, &pair.second, sizeof(double)), 0) << p[0] << " " << p[1] << " " << p[2] << " " << p[3];
    // The distance alone is the same distance.
    double d2 = -3;
    ASSERT_EQ(LL2RlinePsi(nullptr, &d2, nullptr, nullptr, p[0], p[1], latD2M_NEW(p[1]), p[2], p[3], latD2M_NEW(p[3])), 0);
    EXPECT_EQ(memcmp(&d0, &d2, sizeof d0), 0);
  }
  double d = 0;
  // A longitude that is NaN or infinite is refused even though the ordinates passed along with it
  // are finite.
  EXPECT_EQ(LL2RlinePsi(nullptr, &d, nullptr, nullptr, NAN, 1, 0, 2, 2, 0), -1);
  EXPECT_EQ(LL2RlinePsi(nullptr, &d, nullptr, nullptr, 1, 1, 0, INFINITY, 2, 0), -1);
}
