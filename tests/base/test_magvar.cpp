// Tests of the magnetic model against an independent evaluation of the same coefficients.
#include <gtest/gtest.h>
#include <math.h>
#include <time.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/magvar.h"
#include "support/testutil.h"

namespace {

// The year is a float like geomag_year, so the peer is given exactly the value the model works
// with.
struct Place {
  double lat, lon;
  float year;
};

// The year is a global input of the model, so it is saved and put back around each test.
// Initialising in SetUp for each test matters because one of them calls geomag_free.
class MagVar : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(geomag_init(), 0);
    saved_ = geomag_year;
  }
  void TearDown() override { geomag_year = saved_; }
  float saved_ = 0;
};

TEST_F(MagVar, DeclinationMatchesIndependentEvaluation) {
  std::vector<Place> places;
  const float years[] = {2025.0f, 2026.25f, 2027.5f, 2029.75f, 2030.0f};
  const double lats[] = {-89, -60, -30, 0, 30, 60, 89};
  // The running index pairs the 84 grid points with the five years in turn. As 12 longitudes are
  // no multiple of 5, a longitude meets different years at different latitudes.
  int k = 0;
  for (double lat : lats)
    for (double lon = -180; lon < 180; lon += 30) places.push_back({lat, lon, years[k++ % 5]});
  // Coastal and high-latitude places, near the magnetic poles too.
  const Place extra[] = {{50.9, -1.4, 2026.0f},   {-33.86, 151.2, 2027.0f}, {60.17, 24.94, 2028.0f},
                         {78.2, 15.6, 2025.5f},   {85.0, 140.0, 2029.0f},   {-64.0, 136.0, 2026.5f},
                         {-77.8, 166.7, 2030.0f}, {21.3, -157.9, 2025.0f},  {36.0, -5.6, 2028.5f},
                         {74.7, -94.8, 2027.25f}, {-54.8, -68.3, 2026.75f}, {1.29, 103.85, 2029.5f}};
  places.insert(places.end(), std::begin(extra), std::end(extra));

  nvtest::TempDir dir;
  std::ostringstream in;
  // Seventeen significant digits carry a double through text without loss.
  in.precision(17);
  for (const Place &p : places) in << p.lat << " " << p.lon << " " << (double)p.year << "\n";
  ASSERT_TRUE(nvtest::WriteFile(dir.file("in.txt"), in.str()));
  // The tool takes the coefficient file as its argument, reads "lat lon year" lines and prints one
  // declination per line in the same order, which the loop below relies on.
  std::string cmd = std::string(nvtest::Python()) + " " +
                    nvtest::ShellQuote(nvtest::SourcePath("tests/tools/wmm_declination.py")) + " " +
                    nvtest::ShellQuote(nvtest::SourcePath("base/data/WMM2025.COF")) + " < " +
                    nvtest::ShellQuote(dir.file("in.txt"));
  std::string out;
  ASSERT_EQ(nvtest::RunCommand(cmd, &out), 0) << cmd;
  std::istringstream lines(out);
  double worst = 0;
  for (const Place &p : places) {
    double peer;
    ASSERT_TRUE(lines >> peer) << "peer gave too few values";
    geomag_year = p.year;
    // The absurd start value makes the comparison fail if the call reports success without writing
    // a result.
    double var = 1e9;
    ASSERT_EQ(geomag_calc(&var, p.lat, p.lon), 0);
    // The variation is the negated declination.
    EXPECT_NEAR(-var, peer, 0.1) << p.lat << " " << p.lon << " " << p.year;
    // The wide limit above names the place that is far off, while the worst difference is held to
    // the tight limit after the loop.
    worst = fmax(worst, fabs(-var - peer));
  }
  // Both evaluate the same coefficients in double precision; only the ellipsoid and the peer's
  // numerical differentiation set them apart.
  EXPECT_LT(worst, 1e-3);
}

// Without a year set, the variation is today's: compared with the independent evaluation for
// today's date as a decimal year (worked out by Python's calendar), at places where the field
// changes fast enough that a wrong month would show.
TEST_F(MagVar, TodaysVariationIsTheModelsForToday) {
  nvtest::TempDir dir;
  const double places[][2] = {{74.7, -94.8}, {-64.0, 136.0}, {60.17, 24.94}, {21.3, -157.9}};
  // The script appends today's decimal year to each line. 1 July 2025 is day 182, so it becomes
  // 2025 + 181 / 365, about 2025.496.
  std::string script =
      "import datetime, sys\n"
      "d = datetime.date.today()\n"
      "year = d.year + (d.timetuple().tm_yday - 1) / 365.0\n"
      "for line in sys.stdin:\n"
      "    print(line.strip(), repr(year))\n";
  ASSERT_TRUE(nvtest::WriteFile(dir.file("today.py"), script));
  std::ostringstream in;
  in.precision(17);
  for (const auto &p : places) in << p[0] << " " << p[1] << "\n";
  ASSERT_TRUE(nvtest::WriteFile(dir.file("in.txt"), in.str()));
  std::string py = nvtest::Python();
  // The two scripts are chained: the first turns "lat lon" into "lat lon year", the form the
  // evaluation tool reads.
  std::string cmd = py + " " + nvtest::ShellQuote(dir.file("today.py")) + " < " + nvtest::ShellQuote(dir.file("in.txt")) +
                    " | " + py + " " + nvtest::ShellQuote(nvtest::SourcePath("tests/tools/wmm_declination.py")) + " " +
                    nvtest::ShellQuote(nvtest::SourcePath("base/data/WMM2025.COF"));
  std::string out;
  ASSERT_EQ(nvtest::RunCommand(cmd, &out), 0) << cmd;
  std::istringstream lines(out);
  for (const auto &p : places) {
    double peer;
    ASSERT_TRUE(lines >> peer) << "peer gave too few values";
    double var = 1e9;
    // This test leaves geomag_year unset and so depends on the other tests restoring it.
    ASSERT_EQ(geomag_calc(&var, p[0], p[1]), 0);
    EXPECT_NEAR(-var, peer, 2e-3) << p[0] << " " << p[1];
  }
}

TEST_F(MagVar, CallsAndRefusals) {
  geomag_year = 2026.0f;
  double a = 0, b = 1;
  ASSERT_EQ(geomag_calc(&a, 50, -1), 0);
  ASSERT_EQ(geomag_calc(&b, 50, -1), 0);
  // Equal input must give exactly equal results. The different start values rule out a match of
  // two unwritten variables.
  EXPECT_EQ(a, b);
  // A null result pointer is accepted and still reports success.
  EXPECT_EQ(geomag_calc(nullptr, 50, -1), 0);
  // At the poles the value stays finite and joins its neighbourhood.
  for (double pole : {90.0, -90.0}) {
    // Any comparison with NAN fails, so a result that was not written cannot pass.
    double at = NAN, near = NAN;
    ASSERT_EQ(geomag_calc(&at, pole, 30), 0);
    ASSERT_EQ(geomag_calc(&near, pole > 0 ? 89.99999 : -89.99999, 30), 0);
    EXPECT_TRUE(isfinite(at));
    EXPECT_NEAR(at, near, 0.01);
  }
  // Refused input returns -1 and must leave the caller's value alone, here the 7.
  for (double bad : {NAN, INFINITY, -INFINITY}) {
    double v = 7;
    EXPECT_EQ(geomag_calc(&v, bad, 0), -1);
    EXPECT_EQ(geomag_calc(&v, 0, bad), -1);
    EXPECT_EQ(v, 7);
  }
  double v = 7;
  EXPECT_EQ(geomag_calc(&v, 90.5, 0), -1);
  // After freeing, valid coordinates give -12, distinct from the -1 for bad ones, and the result
  // is again untouched.
  geomag_free();
  EXPECT_EQ(geomag_calc(&v, 10, 10), -12);
  EXPECT_EQ(v, 7);
}

TEST_F(MagVar, ConcurrentCallsAgree) {
  geomag_year = 2027.0f;
  double expect[8];
  // The expected values are computed before any thread starts, with the year already set, and the
  // threads do not change it.
  for (int i = 0; i < 8; i++) geomag_calc(&expect[i], -70 + 20 * i, -170 + 45 * i);
  std::vector<std::thread> threads;
  int bad[4] = {0, 0, 0, 0};
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&, t] {
      for (int k = 0; k < 2000; k++) {
        // Adding t makes the threads start at different places, so state shared between calls
        // would mix up their results.
        int i = (k + t) % 8;
        double v;
        geomag_calc(&v, -70 + 20 * i, -170 + 45 * i);
        // Each thread counts in its own element, which needs no lock, and the counts are read
        // after all joins. Exact comparison is right as the input is the same.
        if (v != expect[i]) bad[t]++;
      }
    });
  for (auto &th : threads) th.join();
  for (int t = 0; t < 4; t++) EXPECT_EQ(bad[t], 0);
}

}  // namespace
