// Derived values: true wind, set and drift, headings through the magnetic model, speed and course
// from positions, depths, damping, rate of turn and the stationary test, each against a small
// computation of its own.
#include <gtest/gtest.h>
#include <math.h>

#include <complex>
#include <sstream>
#include <vector>

#include "base/magvar.h"
#include "gps/shiprig.h"
#include "support/testutil.h"

namespace {

const double kDeg = M_PI / 180.0;

// A vector given by speed and direction (degrees clockwise from north or from the bow) as a
// complex number x = north, y = east.
std::complex<double> Vec(double speed, double deg) { return std::polar(speed, deg * kDeg); }

double Dir(std::complex<double> v) {
  double a = std::arg(v) / kDeg;
  return a < 0 ? a + 360 : a;
}

double AngleDiff(double a, double b) { return fabs(remainder(a - b, 360.0)); }

class CalcTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { geomag_init(); }
};

}  // namespace

TEST_F(CalcTest, TrueWindFromApparentWindAndBoatMotion) {
  struct Case {
    int mode;  // NF true-wind bits
    double aws, awa, stw, sog, cog, hdg;
  } cases[] = {
      {0, 20, 0, 10, 0, 0, 0},          {0, 20, 45, 6, 0, 0, 10},         {0, 15, -120, 8, 0, 0, 350},
      {0, 5, 180, 12, 0, 0, 90},        {NMEA_NF_TW_SOGCOG, 25, 30, 0, 9, 200, 190},
      {NMEA_NF_TW_SOGCOG, 12, -60, 0, 0.5, 10, 15},
      {NMEA_NF_TW_SOGCOGHDG, 25, 30, 3, 9, 200, 190}, {NMEA_NF_TW_SOGCOGHDG, 18, -90, 3, 7, 5, 345},
  };
  for (const Case &c : cases) {
    ShipRig r(1 | c.mode);
    char b[128];
    snprintf(b, sizeof b, "IIVHW,%.3f,T,,M,,N,%.4f,K", c.hdg, c.stw);
    ASSERT_EQ(r.feed(Sentence(b), 1, true), 0);
    snprintf(b, sizeof b, "GPVTG,%.3f,T,,M,,N,%.4f,K,A", c.cog, c.sog);
    ASSERT_EQ(r.feed(Sentence(b), 1, true), 0);
    snprintf(b, sizeof b, "IIMWV,%.3f,R,%.4f,K,A", c.awa < 0 ? c.awa + 360 : c.awa, c.aws);
    ASSERT_EQ(r.feed(Sentence(b), 1, true), 0);
    // True wind = apparent wind less the boat's own motion, both seen from the bow.
    double speed = c.mode ? c.sog : c.stw;
    double angle = c.mode == NMEA_NF_TW_SOGCOGHDG ? c.cog - c.hdg : 0;
    std::complex<double> tw = Vec(c.aws, c.awa) - Vec(speed, angle);
    ASSERT_TRUE(r.fresh(SHIP_I_TWS));
    EXPECT_NEAR(r.ship.tws, std::abs(tw), 1e-9) << c.aws << " " << c.awa;
    EXPECT_NEAR(AngleDiff(r.ship.twa, std::arg(tw) / kDeg), 0, 1e-9) << c.aws << " " << c.awa;
    // The direction it blows from: over the bow, or over the course for the SOG/COG mode.
    double ref = c.mode == NMEA_NF_TW_SOGCOG ? c.cog : c.hdg;
    EXPECT_NEAR(AngleDiff(r.ship.twd, ref + std::arg(tw) / kDeg), 0, 1e-9);
  }
  // With true wind from the instruments nothing is computed.
  ShipRig ext(1 | NMEA_NF_TW_EXTERNAL);
  ASSERT_EQ(ext.feed(Sentence("IIVHW,10,T,,M,,N,10,K"), 1, true), 0);
  ASSERT_EQ(ext.feed(Sentence("IIMWV,30,R,20,K,A"), 1, true), 0);
  EXPECT_TRUE(ext.fresh(SHIP_I_AWS));
  EXPECT_FALSE(ext.fresh(SHIP_I_TWS));
  EXPECT_FALSE(ext.fresh(SHIP_I_TWA));
}

TEST_F(CalcTest, SetAndDriftAreGroundLessWaterVector) {
  struct {
    double sog, cog, stw, hdg;
  } cases[] = {{10, 0, 8, 0}, {6, 90, 6, 60}, {4.5, 200, 7, 170}, {12, 355, 11.5, 5}, {3, 45, 3, 45}};
  for (auto &c : cases) {
    ShipRig r;
    char b[128];
    snprintf(b, sizeof b, "IIVHW,%.3f,T,,M,,N,%.4f,K", c.hdg, c.stw);
    ASSERT_EQ(r.feed(Sentence(b), 1, true), 0);
    snprintf(b, sizeof b, "GPVTG,%.3f,T,,M,,N,%.4f,K,A", c.cog, c.sog);
    ASSERT_EQ(r.feed(Sentence(b), 1, true), 0);
    std::complex<double> cur = Vec(c.sog, c.cog) - Vec(c.stw, c.hdg);
    ASSERT_TRUE(r.fresh(SHIP_I_DRIFT));
    EXPECT_NEAR(r.ship.drift, std::abs(cur), 1e-9);
    if (std::abs(cur) > 1e-9) {
      EXPECT_NEAR(AngleDiff(r.ship.set, Dir(cur)), 0, 1e-9);
    }
  }
}

TEST_F(CalcTest, HeadingsThroughTheMagneticModel) {
  struct {
    const char *lat, *lon;
    double la, lo, hdm;
  } cases[] = {{"4807.500,N", "01131.000,E", 48.125, 11.516666666666667, 100},
               {"6130.000,N", "14955.000,W", 61.5, -149.91666666666666, 10},
               {"3350.000,S", "15115.000,E", -33.833333333333336, 151.25, 355}};
  std::ostringstream in;
  in.precision(17);
  for (auto &c : cases) in << c.la << " " << c.lo << " " << geomag_year << "\n";
  nvtest::TempDir dir;
  ASSERT_TRUE(nvtest::WriteFile(dir.file("in.txt"), in.str()));
  std::string out;
  ASSERT_EQ(nvtest::RunCommand(std::string(nvtest::Python()) + " " +
                                   nvtest::ShellQuote(nvtest::SourcePath("tests/tools/wmm_declination.py")) + " " +
                                   nvtest::ShellQuote(nvtest::SourcePath("base/data/WMM2025.COF")) + " < " +
                                   nvtest::ShellQuote(dir.file("in.txt")),
                               &out),
            0);
  std::istringstream decl(out);
  for (auto &c : cases) {
    double east;
    ASSERT_TRUE(decl >> east);
    ShipRig r;
    std::string gll = std::string("GPGLL,") + c.lat + "," + c.lon + ",120000,A,A";
    ASSERT_EQ(r.feed(Sentence(gll), 1, true), 0);
    char b[64];
    snprintf(b, sizeof b, "HCHDM,%.1f,M", c.hdm);
    ASSERT_EQ(r.feed(Sentence(b), 1, true), 0);
    // Magnetic = true + variation (west positive), so true = magnetic + east declination.
    ASSERT_TRUE(r.fresh(SHIP_I_HDG));
    EXPECT_EQ(r.ship.items[SHIP_I_HDG].id, 0);
    EXPECT_NEAR(AngleDiff(r.ship.hdg, c.hdm + east), 0, 0.01) << c.lat;
    // A measured true heading replaces the derived one; the magnetic one stays measured.
    ASSERT_EQ(r.feed(Sentence("HEHDT,200.0,T"), 1, true), 0);
    EXPECT_EQ(r.ship.hdg, 200.0);
    EXPECT_EQ(r.ship.hdg_mag, c.hdm);
    // A course over ground gets its magnetic twin.
    ASSERT_EQ(r.feed(Sentence("GPVTG,355.0,T,,M,5.0,N,,K,A"), 1, true), 0);
    EXPECT_NEAR(AngleDiff(r.ship.cog_mag, 355.0 - east), 0, 0.01);
  }
}

TEST_F(CalcTest, SpeedAndCourseFromPositions) {
  ShipRig r;
  r.conf.DLVC = 0;
  // 0.01 minutes of latitude north per second: 18.52 m/s.
  for (int i = 0; i < 4; i++) {
    char b[128];
    snprintf(b, sizeof b, "GPRMC,1200%02d,A,4807.%03d,N,01131.000,E,,,230394,,", i, 500 + 10 * i);
    r.later(1);
    ASSERT_EQ(r.feed(Sentence(b), 1, true), 0);
  }
  ASSERT_TRUE(r.fresh(SHIP_I_SOG));
  EXPECT_NEAR(r.ship.sog, 18.52 * 3.6, 1e-6);
  EXPECT_NEAR(AngleDiff(r.ship.cog, 0), 0, 1e-9);
  EXPECT_EQ(r.ship.items[SHIP_I_SOG].id, 0);
  // A measured speed replaces the derived one at once.
  ASSERT_EQ(r.feed(Sentence("GPVTG,10.0,T,,M,2.0,N,,K,A"), 1, true), 0);
  EXPECT_NEAR(r.ship.sog, 3.704, 1e-12);
  // Positions less than 0.9 s apart leave speed and course alone.
  ShipRig q;
  q.conf.DLVC = 0;
  ASSERT_EQ(q.feed(Sentence("GPRMC,120000.00,A,4807.500,N,01131.000,E,,,230394,,"), 1, true), 0);
  ASSERT_EQ(q.feed(Sentence("GPRMC,120000.50,A,4807.600,N,01131.000,E,,,230394,,"), 1, true), 0);
  EXPECT_FALSE(q.fresh(SHIP_I_SOG));
}

// Fixes at and next to a pole give a finite speed and course, never NaN.
TEST_F(CalcTest, SpeedAndCourseAtThePoles) {
  const char *pairs[][2] = {
      {"9000.000,S,00000.000,E", "9000.000,S,00000.000,E"},
      {"8959.990,S,01000.000,E", "9000.000,S,01000.000,E"},
      {"9000.000,S,00000.000,E", "8959.990,S,00000.000,W"},
      {"9000.000,N,00000.000,E", "9000.000,N,18000.000,W"},
      {"8959.990,N,17959.990,E", "9000.000,N,17959.990,W"},
  };
  for (auto &p : pairs) {
    ShipRig r;
    r.conf.DLVC = 0;
    for (int i = 0; i < 3; i++) {
      char b[128];
      snprintf(b, sizeof b, "GPGGA,1200%02d,%s,1,08,0.9,5.0,M,46.9,M,,", i, p[i == 0 ? 0 : 1]);
      r.later(1);
      ASSERT_EQ(r.feed(Sentence(b), 1, true), 0) << b;
    }
    ASSERT_TRUE(r.fresh(SHIP_I_SOG)) << p[0] << " " << p[1];
    EXPECT_TRUE(std::isfinite(r.ship.sog)) << p[0] << " " << p[1];
    EXPECT_TRUE(std::isfinite(r.ship.cog)) << p[0] << " " << p[1];
    EXPECT_GE(r.ship.sog, 0) << p[0] << " " << p[1];
  }
}

TEST_F(CalcTest, DepthsFromTheTransducer) {
  struct {
    double offset, draft;
    bool dbs, dbk;
    double dbs_v, dbk_v;
  } cases[] = {{0.5, 0, true, false, 5.5, 0}, {-1, 0, false, true, 0, 4}, {0, 1.5, false, false, 0, 0},
               {0.5, 1.5, true, true, 5.5, 4.0}};
  for (auto &c : cases) {
    ShipRig r;
    r.conf.LDPSO = c.offset;
    r.conf.LDPDR = c.draft;
    ASSERT_EQ(r.feed(Sentence("SDDBT,,f,5.0,M,,F"), 1, true), 0);
    EXPECT_EQ(r.fresh(SHIP_I_DBS), c.dbs) << c.offset << " " << c.draft;
    EXPECT_EQ(r.fresh(SHIP_I_DBK), c.dbk) << c.offset << " " << c.draft;
    if (c.dbs) {
      EXPECT_NEAR(r.ship.dbs, c.dbs_v, 1e-12);
    }
    if (c.dbk) {
      EXPECT_NEAR(r.ship.dbk, c.dbk_v, 1e-12);
    }
  }
}

TEST_F(CalcTest, DampingSteps) {
  struct {
    double state, value;
    int level, mode;
    double want;
  } cases[] = {{10, 20, 1, 0, 19}, {10, 20, 4, 0, 12}, {10, 20, 9, 0, 10.5}, {350, 10, 2, DAMP_ANGLE360, 2},
               {10, 350, 2, DAMP_ANGLE360, 358}, {170, -170, 4, DAMP_ANGLE180, 174}, {10, 20, 3, DAMP_HOLD, 10}};
  for (auto &c : cases) {
    damp_st st{c.state, 100};
    double v = c.value;
    auxDampenValue(&st, &v, 101, c.level, c.mode);
    EXPECT_NEAR(v, c.want, 1e-9) << c.state << " " << c.value << " " << c.level;
    EXPECT_EQ(st.time, 101);
    double again = 99;
    auxDampenValue(&st, &again, 101, c.level, c.mode);  // one step per second
    EXPECT_NEAR(again, c.want, 1e-9);
  }
  damp_st fresh{0, 0};
  double v = 5;
  auxDampenValue(&fresh, &v, 50, 3, 0);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(fresh.value, 5);
  v = 7;
  auxDampenValue(&fresh, &v, 51, 0, 0);  // level 0: no damping
  EXPECT_EQ(v, 7);
}

TEST_F(CalcTest, RateOfTurnFromHeadings) {
  ShipRig r(0);  // time from the computer clock
  auto tick = [&](const char *hdt) {
    r.later(1);
    nmeaCalcTime(&r.conf);
    ASSERT_EQ(r.feed(Sentence(hdt), 1, true), 0);
  };
  tick("HEHDT,10.0,T");
  tick("HEHDT,11.0,T");  // 1 s apart: too soon
  EXPECT_FALSE(r.fresh(SHIP_I_ROT));
  tick("HEHDT,14.0,T");  // 2 s after the sample: 4 degrees in 2 s
  ASSERT_TRUE(r.fresh(SHIP_I_ROT));
  EXPECT_NEAR(r.ship.rot, 120.0, 1e-9);
  for (int i = 0; i < 19; i++) tick("HEHDT,14.0,T");
  EXPECT_NEAR(r.ship.rot, 120.0, 1e-9);  // unchanged heading: no new rate before 20 s
  tick("HEHDT,14.0,T");
  EXPECT_NEAR(r.ship.rot, 0.0, 1e-9);
}

TEST_F(CalcTest, StationaryAfterFiveMinutesInOnePlace) {
  ShipRig r;
  for (int t = 0; t <= 330; t += 10) {
    r.later(10);
    char b[128];
    snprintf(b, sizeof b, "GPRMC,12%02d%02d,A,4807.5%02d,N,01131.000,E,0.1,0.0,230394,,", t / 60, t % 60, t % 7);
    ASSERT_EQ(r.feed(Sentence(b), 1, true), 0);
    nmeaCalcStatus(&r.conf);
    if (t < 300) {
      EXPECT_FALSE(r.ship.status & SHIP_S_STATIONARY) << t;
    }
  }
  EXPECT_TRUE(r.ship.status & SHIP_S_STATIONARY);
  r.later(10);
  ASSERT_EQ(r.feed(Sentence("GPRMC,120600,A,4808.500,N,01131.000,E,5.0,0.0,230394,,"), 1, true), 0);
  nmeaCalcStatus(&r.conf);
  EXPECT_FALSE(r.ship.status & SHIP_S_STATIONARY);
}

namespace {

// Every value the derivation pass writes, compared bit for bit (the sign of a zero counts).
void ExpectSameDerived(const ship_st &a, const ship_st &b, const std::string &where) {
  struct {
    const char *name;
    double ship_st::*v;
  } vals[] = {{"lat", &ship_st::lat},         {"lon", &ship_st::lon},         {"sog", &ship_st::sog},
              {"cog", &ship_st::cog},         {"cog_mag", &ship_st::cog_mag}, {"hdg", &ship_st::hdg},
              {"hdg_mag", &ship_st::hdg_mag}, {"stw", &ship_st::stw},         {"rot", &ship_st::rot},
              {"drift", &ship_st::drift},     {"set", &ship_st::set},         {"aws", &ship_st::aws},
              {"awa", &ship_st::awa},         {"tws", &ship_st::tws},         {"twa", &ship_st::twa},
              {"twd", &ship_st::twd},         {"twd_mag", &ship_st::twd_mag}, {"variation", &ship_st::variation},
              {"damp_lat", &ship_st::damp_lat}, {"damp_lon", &ship_st::damp_lon},
              {"anchor_dist", &ship_st::anchor_dist}, {"anchor_brg", &ship_st::anchor_brg}};
  for (auto &v : vals)
    EXPECT_EQ(memcmp(&(a.*v.v), &(b.*v.v), sizeof(double)), 0)
        << where << ": " << v.name << " " << a.*v.v << " against " << b.*v.v;
  for (int k = 0; k < SHIP_ITEMS; k++) {
    EXPECT_EQ(a.items[k].time, b.items[k].time) << where << ": entry " << k;
    EXPECT_EQ(a.items[k].id, b.items[k].id) << where << ": entry " << k;
    EXPECT_EQ(a.items[k].count, b.items[k].count) << where << ": entry " << k;
  }
}

}  // namespace

// The derivation pass keeps sines, cosines, Mercator ordinates, and set and drift for the
// arguments it saw last. A pass that forgets them before every sentence must give the same values
// bit for bit: over bursts that repeat values, change one input at a time, crawl (the damping
// holds its anchor for several fixes), pass through zeros of either sign and cross the date line.
TEST_F(CalcTest, KeptValuesGiveWhatAFreshPassGives) {
  auto forget = [](ship_st &s) {
    memset(s.memo_psi, 0, sizeof s.memo_psi);
    s.memo_psi_clock = 0;
    for (calc_memo_st *m : {&s.memo_hdg, &s.memo_cog, &s.memo_awa, &s.memo_angle, &s.memo_set, &s.memo_rline})
      memset(m, 0, sizeof *m);
  };
  struct {
    int nf, dlvc, dlvw;
    double speed;  // knots
    double lon0;
    bool vtg;    // without it speed and course come from the positions
    bool north;  // due north: the longitude stays while the latitude changes
  } runs[] = {{1, 4, 0, 6.2, -4.5, true, false},
              {1, 4, 0, 0.8, -4.5, true, false},  // the damping's anchor stays for many fixes
              {1, 0, 2, 6.2, 179.99, true, false},
              {1 | NMEA_NF_TW_SOGCOGHDG, 4, 0, 3.0, -179.99, true, false},
              {1 | NMEA_NF_TW_SOGCOG, 6, 3, 12.0, 20.0, true, false},
              {1, 4, 0, 6.2, 179.995, false, false},
              {1 | NMEA_NF_TW_SOGCOG, 2, 0, 0.5, -10.0, false, false},
              {1, 6, 0, 0.7, 3.0, true, true}};
  for (auto &run : runs) {
    ShipRig kept(run.nf), fresh(run.nf);
    for (ShipRig *r : {&kept, &fresh}) {
      r->conf.DLVC = run.dlvc;
      r->conf.DLVW = run.dlvw;
      r->conf.LAF |= NMEA_LAF_ANCHOR;
      r->conf.anchor_lat = 47.49;
      r->conf.anchor_lon = run.lon0 + 0.01;
    }
    unsigned seed = 7;
    auto rnd = [&](int n) { return (int)((seed = seed * 1103515245u + 12345u) >> 8) % n; };
    double lat = 47.5, lon = run.lon0;
    std::vector<std::string> lines;
    for (int s = 0; s < 240; s++) {
      double cog = 225 + rnd(200) / 10.0, sog = run.speed + rnd(20) / 100.0;
      // Now and then the same course, heading or speed again, or a zero of either sign.
      if (s % 7 == 3 || run.north) cog = 0;
      double hdg = fmod(cog + 5 + rnd(40) / 10.0, 360);
      lat += sog * 1852 / 3600 * cos(cog * kDeg) / 111120.0;
      lon += sog * 1852 / 3600 * sin(cog * kDeg) / (111120.0 * cos(lat * kDeg));
      if (lon > 180) lon -= 360;
      if (lon < -180) lon += 360;
      double la = fabs(lat), lo = fabs(lon);
      char pos[64], b[160];
      snprintf(pos, sizeof pos, "%02d%07.4f,%c,%03d%07.4f,%c", (int)la, (la - (int)la) * 60, lat < 0 ? 'S' : 'N',
               (int)lo, (lo - (int)lo) * 60, lon < 0 ? 'W' : 'E');
      int mm = s / 60, ss = s % 60;
      lines.clear();
      snprintf(b, sizeof b, "GPRMC,12%02d%02d.00,A,%s,%.1f,%.1f,010126,1.2,W,A", mm, ss, pos, sog, cog);
      lines.push_back(b);
      snprintf(b, sizeof b, "GPGGA,12%02d%02d.00,%s,1,09,0.9,12.3,M,48.0,M,,", mm, ss, pos);
      lines.push_back(b);
      bool zero = s % 7 == 3;
      if (zero) snprintf(b, sizeof b, "GPVTG,0.0,T,,M,%.1f,N,,K,A", sog);
      else snprintf(b, sizeof b, "GPVTG,%.1f,T,,M,%.1f,N,,K,A", cog, sog);
      lines.push_back(b);
      if (s % 11 == 0) lines.push_back(b);  // the same sentence twice
      snprintf(b, sizeof b, "HCHDG,%.1f,,,1.2,W", fmod(hdg + 1.2, 360));
      lines.push_back(b);
      if (zero) snprintf(b, sizeof b, "HEHDT,180.0,T");
      else snprintf(b, sizeof b, "HEHDT,%.1f,T", hdg);
      lines.push_back(b);
      snprintf(b, sizeof b, "IIVHW,,T,,M,%.2f,N,,K", zero ? 0.0 : s % 5 ? sog - 0.3 : sog);
      lines.push_back(b);
      if (zero) {
        // Only the signs of the zeros change: the set turns from +0 to -0.
        snprintf(b, sizeof b, "GPVTG,-0.0,T,,M,%.1f,N,,K,A", sog);
        lines.push_back(b);
        lines.push_back("IIVHW,,T,,M,-0.00,N,,K");
      }
      double awa = s % 13 == 0 ? 0 : 30 + rnd(300) / 10.0;
      snprintf(b, sizeof b, "IIMWV,%.1f,R,%.1f,N,A", s % 26 == 0 ? 360.0 : awa, 12 + rnd(80) / 10.0);
      lines.push_back(b);
      if (s % 9 == 0) lines.push_back(b);
      snprintf(b, sizeof b, "WIMWD,%.1f,T,,M,%.1f,N,,M", fmod(hdg + 40, 360), 10 + rnd(50) / 10.0);
      lines.push_back(b);
      for (ShipRig *r : {&kept, &fresh}) r->later(1);
      for (size_t i = 0; i < lines.size(); i++) {
        if (!run.vtg && lines[i].compare(2, 3, "VTG") == 0) continue;
        forget(fresh.ship);
        std::string line = Sentence(lines[i]);
        ASSERT_EQ(kept.feed(line, 1, true), 0) << line;
        ASSERT_EQ(fresh.feed(line, 1, true), 0) << line;
        ExpectSameDerived(kept.ship, fresh.ship, line);
        if (HasFailure()) return;
      }
    }
    EXPECT_TRUE(kept.fresh(SHIP_I_SET));
    EXPECT_TRUE(kept.fresh(SHIP_I_TWS));
    EXPECT_TRUE(kept.fresh(SHIP_I_ANCDIST));
  }
}
