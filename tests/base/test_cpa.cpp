// Tests of the hull CPA against a brute-force time-stepped distance, and of the AIS code tables.
#include <gtest/gtest.h>
#include <math.h>

#include <random>
#include <string>

#include "base/cpa.h"
#include "base/navmath.h"

namespace {

const double kD2R = M_PI / 180;

cpa_vessel_st Vessel(double lon, double lat, double bow, double stern, double port, double stbd,
                     double sog, double cog, double heading, double rot = 0) {
  cpa_vessel_st v = {};
  v.lon = lon;
  v.lat = lat;
  v.to_bow = bow;
  v.to_stern = stern;
  v.to_port = port;
  v.to_starboard = stbd;
  v.sog = sog;
  v.cog = cog;
  v.heading = heading;
  v.rot = rot;
  return v;
}

// A position dist metres from (lon, lat) along a rhumb line.
void Place(cpa_vessel_st *v, const cpa_vessel_st &from, double course, double dist) {
  ASSERT_EQ(Rline2LL(&v->lon, &v->lat, nullptr, nullptr, from.lon, from.lat, course, dist), 0);
}

// ---- Brute force: both hulls moved in east/north metres, distance between the quadrilaterals.

struct Pt {
  double x, y;
};

void Hull(const cpa_vessel_st &v, double ox, double oy, double t, Pt out[4]) {
  double xs[4], ys[4];
  if (fabs(v.rot) > 10) {
    double s = 1.1 * (v.to_bow + v.to_stern);
    double sx[4] = {-s, -s, s, s}, sy[4] = {-s, s, s, -s};
    for (int i = 0; i < 4; i++) xs[i] = sx[i], ys[i] = sy[i];
  } else {
    double l = -1.1 * v.to_port, r = 1.1 * v.to_starboard, b = -1.1 * v.to_stern,
           f = 1.1 * v.to_bow;
    double sx[4] = {l, l, r, r}, sy[4] = {b, f, f, b};
    for (int i = 0; i < 4; i++) xs[i] = sx[i], ys[i] = sy[i];
  }
  double h = v.heading * kD2R, c = v.cog * kD2R, ms = v.sog / 3.6;
  for (int i = 0; i < 4; i++) {
    out[i].x = ox + xs[i] * cos(h) + ys[i] * sin(h) + ms * sin(c) * t;
    out[i].y = oy - xs[i] * sin(h) + ys[i] * cos(h) + ms * cos(c) * t;
  }
}

double Cross(Pt o, Pt a, Pt b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

double SegDist(Pt p, Pt a, Pt b) {
  double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? fmin(1, fmax(0, ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2)) : 0;
  return hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

bool Inside(Pt p, const Pt q[4]) {
  int pos = 0, neg = 0;
  for (int i = 0; i < 4; i++) {
    double c = Cross(q[i], q[(i + 1) % 4], p);
    if (c > 0) pos++;
    if (c < 0) neg++;
  }
  return pos == 0 || neg == 0;
}

bool SegsCross(Pt a, Pt b, Pt c, Pt d) {
  double d1 = Cross(a, b, c), d2 = Cross(a, b, d), d3 = Cross(c, d, a), d4 = Cross(c, d, b);
  return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0)) && d1 != 0 && d2 != 0 && d3 != 0 && d4 != 0;
}

double QuadDist(const Pt a[4], const Pt b[4]) {
  for (int i = 0; i < 4; i++) {
    if (Inside(a[i], b) || Inside(b[i], a)) return 0;
    for (int j = 0; j < 4; j++)
      if (SegsCross(a[i], a[(i + 1) % 4], b[j], b[(j + 1) % 4])) return 0;
  }
  double best = INFINITY;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      best = fmin(best, SegDist(a[i], b[j], b[(j + 1) % 4]));
      best = fmin(best, SegDist(b[i], a[j], a[(j + 1) % 4]));
    }
  return best;
}

struct Brute {
  const cpa_vessel_st &own, &tgt;
  double ox, oy;  // target's start, metres east/north of the own ship
  double At(double t) const {
    Pt a[4], b[4];
    Hull(own, 0, 0, t, a);
    Hull(tgt, ox, oy, t, b);
    return QuadDist(a, b);
  }
  // Least distance over [0, tmax] by half-second steps, refined (the distance is convex in
  // time); *first is the earliest moment within 1e-6 m of it.
  double Min(double tmax, double *first) const {
    const double dt = 0.5;
    int n = (int)(tmax / dt) + 1, bi = 0;
    double best = INFINITY;
    for (int i = 0; i < n; i++) {
      double d = At(i * dt);
      if (d < best) best = d, bi = i;
    }
    double lo = fmax(0, (bi - 1) * dt), hi = fmin(tmax, (bi + 1) * dt);
    for (int it = 0; it < 200; it++) {
      double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
      if (At(m1) <= At(m2)) hi = m2;
      else lo = m1;
    }
    double fmin_ = fmin(best, At((lo + hi) / 2));
    if (At(0) <= fmin_ + 1e-6) {
      *first = 0;
      return fmin_;
    }
    double a = 0, b = (lo + hi) / 2;
    if (At(b) > fmin_ + 1e-6) b = bi * dt;
    for (int it = 0; it < 100; it++) {
      double m = (a + b) / 2;
      if (At(m) <= fmin_ + 1e-6) b = m;
      else a = m;
    }
    *first = b;
    return fmin_;
  }
};

TEST(Cpa, MatchesBruteForceForRandomHulls) {
  std::mt19937 rng(20250611);
  std::uniform_real_distribution<double> U(0, 1);
  int collisions = 0, clear = 0, squares = 0, dateline = 0;
  for (int n = 0; n < 160; n++) {
    double lon0 = n % 10 == 0 ? 179.999 : -180 + 360 * U(rng);
    double lat0 = -60 + 120 * U(rng);
    double rot0 = n % 7 == 0 ? 12 : 0, rot1 = n % 5 == 0 ? -20 : 5 * U(rng);
    cpa_vessel_st own = Vessel(lon0, lat0, 5 + 200 * U(rng), 2 + 60 * U(rng), 2 + 25 * U(rng),
                               2 + 25 * U(rng), 30 * U(rng), 360 * U(rng), 360 * U(rng), rot0);
    if (n % 9 == 0) own.sog = 0;
    cpa_vessel_st tgt = Vessel(0, 0, 5 + 200 * U(rng), 2 + 60 * U(rng), 2 + 25 * U(rng),
                               2 + 25 * U(rng), 0, 0, 360 * U(rng), rot1);
    double brg = 360 * U(rng), dist = 300 + 2500 * U(rng);
    Place(&tgt, own, brg, dist);
    // Relative motion of 5-40 km/h, aimed at the own ship (within a few degrees) every other time.
    double rel = 5 + 35 * U(rng);
    double rdir = n % 2 ? brg + 180 + (U(rng) - 0.5) * 6 : 360 * U(rng);
    double vx = own.sog * sin(own.cog * kD2R) + rel * sin(rdir * kD2R);
    double vy = own.sog * cos(own.cog * kD2R) + rel * cos(rdir * kD2R);
    tgt.sog = hypot(vx, vy);
    tgt.cog = atan2(vx, vy) / kD2R;
    if (tgt.cog < 0) tgt.cog += 360;

    double c = -1, ch = -1;
    int32_t t = -1;
    ASSERT_EQ(SGeoCalcCPA(&own, &tgt, 3600, &c, &t, &ch), 0);
    EXPECT_NEAR(tgt.range, dist, 1e-6 * dist);
    EXPECT_LT(fabs(remainder(tgt.bearing - brg, 360)), 1e-7);
    if (fabs(tgt.lon - own.lon) > 180) dateline++;
    if (rot0 || fabs(rot1) > 10) squares++;

    Brute bf{own, tgt, tgt.range * sin(tgt.bearing * kD2R), tgt.range * cos(tgt.bearing * kD2R)};
    double tmax = 2 * dist / (rel / 3.6) + 200;
    double first;
    double m = bf.Min(tmax, &first);
    std::string what = "case " + std::to_string(n);
    EXPECT_NEAR(c, m, 0.01) << what;
    // TCPA is the earliest moment of the least distance (first contact on a collision course),
    // in whole seconds cut.
    EXPECT_LE(t, first + 0.1) << what << " first " << first;
    EXPECT_GT(t + 1, first - 0.1) << what << " first " << first;
    if (m == 0) collisions++;
    else clear++;
    if (t <= 3600) {
      EXPECT_EQ(ch, c) << what;
    }
    // A horizon before the closest point: the distance left at the horizon.
    if (t >= 4) {
      int32_t h = t / 2;
      double c2, ch2;
      int32_t t2;
      ASSERT_EQ(SGeoCalcCPA(&own, &tgt, h, &c2, &t2, &ch2), 0);
      EXPECT_EQ(c2, c);
      EXPECT_EQ(t2, t);
      EXPECT_NEAR(ch2, bf.At(h), 0.01) << what;
    }
  }
  // The random set reaches every branch.
  EXPECT_GT(collisions, 20);
  EXPECT_GT(clear, 20);
  EXPECT_GT(squares, 20);
  EXPECT_GT(dateline, 4);
}

TEST(Cpa, HeadOnAndAbeamCases) {
  const double mile = 1852;
  cpa_vessel_st own = Vessel(0, 0, 20, 5, 5, 5, 0, 0, 0);
  cpa_vessel_st tgt = Vessel(0, 0, 20, 5, 5, 5, 20, 180, 180);
  Place(&tgt, own, 0, mile);
  double c, ch;
  int32_t t;
  // Head on: bows 1852 - 22 - 22 = 1808 m apart, contact after 325.44 s.
  ASSERT_EQ(SGeoCalcCPA(&own, &tgt, 3600, &c, &t, &ch), 0);
  EXPECT_NEAR(tgt.range, mile, 1e-6);
  EXPECT_NEAR(tgt.bearing, 0, 1e-9);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(t, 325);
  EXPECT_EQ(ch, 0);
  ASSERT_EQ(SGeoCalcCPA(&own, &tgt, 300, &c, &t, &ch), 0);
  EXPECT_EQ(t, 325);
  EXPECT_NEAR(ch, 1808 - 300 * 20 / 3.6, 1e-6);
  // 100 m to the east: passes 100 - 5.5 - 5.5 = 89 m clear, abeam after the same time.
  Place(&tgt, own, atan2(100, mile) / kD2R, hypot(100, mile));
  ASSERT_EQ(SGeoCalcCPA(&own, &tgt, 3600, &c, &t, &ch), 0);
  EXPECT_NEAR(c, 89, 1e-6);
  EXPECT_EQ(t, 325);
  EXPECT_NEAR(ch, 89, 1e-6);
  ASSERT_EQ(SGeoCalcCPA(&own, &tgt, 300, &c, &t, &ch), 0);
  EXPECT_NEAR(ch, hypot(89, 1808 - 300 * 20 / 3.6), 1e-6);
  // Without motion: the distance now, TCPA 0.
  tgt.sog = 0;
  ASSERT_EQ(SGeoCalcCPA(&own, &tgt, 3600, &c, &t, &ch), 0);
  EXPECT_NEAR(c, hypot(89, 1808), 1e-6);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(ch, c);
  Place(&tgt, own, 0, mile);
  ASSERT_EQ(SGeoCalcCPA(&own, &tgt, 3600, &c, &t, &ch), 0);
  EXPECT_NEAR(c, 1808, 1e-6);
  EXPECT_EQ(t, 0);
  // Turning fast: a square of half-side 1.1 x (bow + stern) = 27.5 m around the antenna.
  own.rot = 10.5;
  ASSERT_EQ(SGeoCalcCPA(&own, &tgt, 3600, &c, &t, &ch), 0);
  EXPECT_NEAR(c, 1852 - 22 - 27.5, 1e-6);
  own.rot = -10;
  ASSERT_EQ(SGeoCalcCPA(&own, &tgt, 3600, &c, &t, &ch), 0);
  EXPECT_NEAR(c, 1808, 1e-6);
  // Already past, moving away: the distance now.
  own.rot = 0;
  tgt.sog = 20;
  tgt.cog = 0;
  ASSERT_EQ(SGeoCalcCPA(&own, &tgt, 3600, &c, &t, &ch), 0);
  EXPECT_NEAR(c, 1808, 1e-6);
  EXPECT_EQ(t, 0);
  // Touching now.
  Place(&tgt, own, 0, 30);
  ASSERT_EQ(SGeoCalcCPA(&own, &tgt, 3600, &c, &t, &ch), 0);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(ch, 0);
}

TEST(Cpa, LongHullTurnedAgainstTheRelativeMotion) {
  // A 300 m ship heading a few degrees off the line of a target coming straight down on it from
  // a mile ahead. Its long sides run steeply across the line of approach; extending those edges
  // across the ship's breadth would put the target "in contact now". The first contact comes
  // when the target's bow meets the ship's bow, about 160 s away at 10 m/s.
  cpa_vessel_st own = Vessel(-70, 41, 200, 100, 25, 25, 0, 0, 357.62);
  cpa_vessel_st tgt = Vessel(0, 0, 20, 5, 5, 5, 36, 180, 180);
  Place(&tgt, own, atan2(7.1, 1852) / kD2R, hypot(7.1, 1852));
  double c, ch;
  int32_t t;
  ASSERT_EQ(SGeoCalcCPA(&own, &tgt, 3600, &c, &t, &ch), 0);
  Brute bf{own, tgt, tgt.range * sin(tgt.bearing * kD2R), tgt.range * cos(tgt.bearing * kD2R)};
  double first;
  EXPECT_EQ(bf.Min(400, &first), 0);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(t, (int)first);
  EXPECT_GE(t, 150);
  EXPECT_EQ(ch, 0);
  ASSERT_EQ(SGeoCalcCPA(&own, &tgt, 60, &c, &t, &ch), 0);
  EXPECT_NEAR(ch, bf.At(60), 0.01);
}

TEST(Cpa, HostileVesselValuesAreRefused) {
  cpa_vessel_st own = Vessel(0, 0, 20, 5, 5, 5, 0, 0, 0);
  cpa_vessel_st tgt = Vessel(0.01, 0.01, 20, 5, 5, 5, 20, 180, 180);
  double c = 7, ch = 7;
  int32_t t = 7;
  EXPECT_EQ(SGeoCalcCPA(nullptr, &tgt, 3600, &c, &t, &ch), -1);
  EXPECT_EQ(SGeoCalcCPA(&own, nullptr, 3600, &c, &t, &ch), -1);
  double *fields[] = {&tgt.lon, &tgt.lat, &tgt.to_bow, &tgt.sog, &tgt.cog, &tgt.heading, &tgt.rot,
                      &own.lon, &own.to_port, &own.to_starboard, &own.to_stern};
  for (double *f : fields) {
    for (double bad : {NAN, INFINITY}) {
      double keep = *f;
      *f = bad;
      tgt.bearing = tgt.range = 5;
      EXPECT_EQ(SGeoCalcCPA(&own, &tgt, 3600, &c, &t, &ch), -1);
      EXPECT_EQ(tgt.bearing, 5);
      EXPECT_EQ(tgt.range, 5);
      *f = keep;
    }
  }
  EXPECT_TRUE(c == 7 && t == 7 && ch == 7);
  // Null outputs are allowed; the bearing and range are still written.
  ASSERT_EQ(SGeoCalcCPA(&own, &tgt, 3600, nullptr, nullptr, nullptr), 0);
  EXPECT_NE(tgt.range, 5);
  // A crawl gives a huge TCPA, never an overflowed one.
  tgt.sog = 1e-12;
  tgt.cog = 225;
  ASSERT_EQ(SGeoCalcCPA(&own, &tgt, 3600, &c, &t, &ch), 0);
  EXPECT_EQ(t, INT32_MAX);
  // Hulls of no size are points.
  cpa_vessel_st a = Vessel(0, 0, 0, 0, 0, 0, 0, 0, 0), b = a;
  Place(&b, a, 90, 500);
  b.sog = 18;
  b.cog = 0;
  ASSERT_EQ(SGeoCalcCPA(&a, &b, 3600, &c, &t, &ch), 0);
  EXPECT_NEAR(c, 500, 1e-6);
  EXPECT_EQ(t, 0);
}

// With the bearing and range known, the same results as SGeoCalcCPA; bad ones are refused with
// nothing written.
TEST(Cpa, KnownRangeGivesTheSameResults) {
  cpa_vessel_st own = Vessel(10, 54, 30, 10, 5, 5, 18, 30, 32);
  const cpa_vessel_st targets[] = {Vessel(10.02, 54.05, 100, 20, 8, 8, 20, 250, 252),
                                   Vessel(10.06, 54.08, 60, 15, 5, 5, 18, 210, 210),
                                   Vessel(10.01, 54.01, 10, 5, 2, 2, 0, 0, 90)};
  for (const cpa_vessel_st &t0 : targets) {
    cpa_vessel_st a = t0, b = t0;
    double c1, c2, h1, h2;
    int32_t s1, s2;
    ASSERT_EQ(SGeoCalcCPA(&own, &a, 3600, &c1, &s1, &h1), 0);
    ASSERT_EQ(SGeoCalcCPAKnownRange(&own, &b, a.bearing, a.range, 3600, &c2, &s2, &h2), 0);
    EXPECT_EQ(c1, c2);
    EXPECT_EQ(s1, s2);
    EXPECT_EQ(h1, h2);
    EXPECT_EQ(a.bearing, b.bearing);
    EXPECT_EQ(a.range, b.range);
  }
  cpa_vessel_st t = targets[0];
  double c = 7, ch = 7;
  int32_t s = 7;
  const double bad[][2] = {{NAN, 100}, {45, INFINITY}, {-INFINITY, NAN}};
  for (const auto &br : bad) {
    t.bearing = t.range = 5;
    EXPECT_EQ(SGeoCalcCPAKnownRange(&own, &t, br[0], br[1], 3600, &c, &s, &ch), -1);
    EXPECT_TRUE(t.bearing == 5 && t.range == 5 && c == 7 && s == 7 && ch == 7);
  }
  t.sog = NAN;
  EXPECT_EQ(SGeoCalcCPAKnownRange(&own, &t, 45, 100, 3600, &c, &s, &ch), -1);
  EXPECT_EQ(SGeoCalcCPAKnownRange(nullptr, &t, 45, 100, 3600, &c, &s, &ch), -1);
  EXPECT_EQ(SGeoCalcCPAKnownRange(&own, nullptr, 45, 100, 3600, &c, &s, &ch), -1);
  EXPECT_TRUE(c == 7 && s == 7 && ch == 7);
}

TEST(Cpa, CountriesOfMmsi) {
  EXPECT_EQ(mmsi2ISO(366123456), 230);
  EXPECT_STREQ(isoCountries[230].alpha3, "USA");
  int32_t nor = mmsi2ISO(982570001);
  EXPECT_STREQ(isoCountries[nor].alpha3, "NOR");
  EXPECT_EQ(mmsi2ISO(200000000), 0);
  EXPECT_EQ(mmsi2ISO(111257000), 0);
  EXPECT_EQ(mmsi2ISO(0), 0);
  EXPECT_EQ(mmsi2ISO(4294967295u), 0);
  struct {
    uint32_t mmsi;
    const char *a3;
  } cases[] = {{201000000, "ALB"}, {204123456, "APT"}, {211000001, "DEU"}, {255999999, "MPT"},
               {316001234, "CAN"}, {329000000, "FGD"}, {477000000, "HKG"}, {536000000, "MNP"},
               {608000000, "UCE"}, {775999999, "VEN"}, {231000000, "FAR"}, {985120000, "NZL"}};
  for (auto &c : cases) EXPECT_STREQ(isoCountries[mmsi2ISO(c.mmsi)].alpha3, c.a3) << c.mmsi;
  EXPECT_EQ(mmsi2ISO(217000000), 0);  // unlisted MID within 201-775
  EXPECT_EQ(mmsi2ISO(776000000), 0);
  EXPECT_STREQ(isoCountries[mmsi2ISO(985120000)].name, "New Zealand");
  for (int i = 0; i < 246; i++) EXPECT_EQ(isoCountries[i].row, i);
  EXPECT_STREQ(isoCountries[0].name, "Unknown");
  EXPECT_STREQ(isoCountries[54].name, "Cote D'Ivoire");
  EXPECT_STREQ(isoCountries[245].name, "Ascension Island");
  EXPECT_STREQ(isoCountries[161].alpha2, "MP");
  EXPECT_STREQ(isoCountries[242].alpha2, "MP");
}

TEST(Cpa, AisCodeTexts) {
  struct {
    int code;
    const char *text;
  } types[] = {{0, "Not available"},
               {19, "Reserved for future use"},
               {20, "Wing in ground (WIG), all ships of this type"},
               {29, "Wing in ground (WIG), Reserved for future use"},
               {32, "Towing, length exceeds 200m or breadth exceeds 25m"},
               {37, "Pleasure Craft"},
               {44, "High speed craft (HSC), Hazardous category D"},
               {49, "High speed craft (HSC), No additional information"},
               {59, "Ship according to RR Resolution No. 18"},
               {65, "Passenger, Reserved for future use"},
               {71, "Cargo, Hazardous category A"},
               {80, "Tanker, all ships of this type"},
               {99, "Other Type, no additional information"},
               {100, ""},
               {-1, ""}};
  for (auto &c : types) EXPECT_STREQ(aisType2Str(c.code), c.text) << c.code;
  EXPECT_STREQ(aisStatus2Str(0), "Under way using engine");
  EXPECT_STREQ(aisStatus2Str(7), "Engaged in Fishing");
  EXPECT_STREQ(aisStatus2Str(15), "Not defined ");
  EXPECT_STREQ(aisStatus2Str(16), "");
  EXPECT_STREQ(aisStatus2Str(-1), "");
}

}  // namespace
