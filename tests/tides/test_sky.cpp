// Sun and moon against python3-ephem (no refraction, horizon -0:50, body centre): risings, settings and the phase.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/testutil.h"
#include "tides/sky.h"
#include "tides/tidefixture.h"

using tidefix::Utc;

namespace {

struct Place {
  const char *name;
  double lat, lon;
};

const Place kPlaces[] = {{"Portland", 43.66, -70.25}, {"Honolulu", 21.31, -157.87}, {"Sydney", -33.86, 151.21},
                         {"Reykjavik", 64.15, -21.94}, {"Cape Horn", -55.98, -67.27}, {"Equator", 0.5, 9.45}};

// Asks ephem for the next rising and setting of the sun and the moon after each start, and the
// moon's age in days; one line per case: sunrise sunset moonrise moonset age (UTC seconds).
const char *kScript = R"PY(
import sys, calendar, ephem
def secs(d):
    return calendar.timegm(ephem.Date(d).tuple()[:5] + (0,)) + ephem.Date(d).tuple()[5]
for line in sys.stdin:
    lat, lon, t = line.split()
    o = ephem.Observer()
    o.lat, o.lon, o.pressure, o.horizon, o.elevation = lat, lon, 0, '-0:50', 0
    o.date = ephem.Date(ephem.Date('1970/1/1') + float(t) / 86400.0)
    out = []
    for body in (ephem.Sun(), ephem.Moon()):
        for f in (o.next_rising, o.next_setting):
            try:
                out.append('%.0f' % secs(f(body, use_center=True)))
            except ephem.CircumpolarError:
                out.append('-')
    age = float(o.date) - float(ephem.previous_new_moon(o.date))
    print(' '.join(out), '%.4f' % age)
)PY";

}  // namespace

TEST(Sky, RisingsAndSettingsMatchEphem) {
  nvtest::TempDir dir;
  ASSERT_TRUE(nvtest::WriteFile(dir.file("sky.py"), kScript));
  std::ostringstream in;
  std::vector<std::pair<const Place *, int64_t>> cases;
  for (const Place &p : kPlaces)
    for (int64_t t = Utc(2026, 1, 3, 7); t < Utc(2029, 1, 1); t += 86400 * 41 + 5 * 3600) {
      cases.push_back({&p, t});
      in << p.lat << " " << p.lon << " " << t << "\n";
    }
  ASSERT_TRUE(nvtest::WriteFile(dir.file("in.txt"), in.str()));
  std::string out;
  ASSERT_EQ(nvtest::RunCommand(std::string(nvtest::Python()) + " " + dir.file("sky.py") + " < " + dir.file("in.txt"), &out), 0)
      << "python3-ephem is needed: " << out;
  std::istringstream lines(out);
  int compared = 0, phases = 0;
  static const double bounds[8] = {0, 1.84566, 5.53699, 9.22831, 12.91963, 16.61096, 20.30228, 23.99361};
  for (const auto &c : cases) {
    std::string f[5];
    for (auto &x : f) lines >> x;
    ASSERT_TRUE(lines) << "short ephem output";
    SCOPED_TRACE(std::string(c.first->name) + " " + std::to_string(c.second));
    const double lat = c.first->lat, lon = c.first->lon;
    for (int body = 0; body < 2; body++) {
      // Our search gives the next event of either kind; walk to the next of each.
      int64_t got[2] = {0, 0};
      int64_t t = c.second;
      for (int k = 0; k < 4 && (!got[0] || !got[1]); k++) {
        int rising = -1;
        const int64_t e = body ? SKYGetNextMoonEvent(t, &rising, lon, lat) : SKYGetNextSunEvent(t, &rising, lon, lat);
        ASSERT_NE(e, (int64_t)2147483648LL);
        if (!got[rising ? 0 : 1]) got[rising ? 0 : 1] = e;
        t = e;
      }
      for (int k = 0; k < 2; k++) {
        const std::string &want = f[body * 2 + k];
        if (want == "-") continue;
        EXPECT_NEAR((double)got[k], atof(want.c_str()), body ? 180 : 120) << (body ? "moon" : "sun") << (k ? " set" : " rise");
        compared++;
      }
    }
    // The phase from the mean lunation: the same band as ephem's age except near a band's edge
    // (the true and the mean new moon differ by up to about 15 hours).
    const double age = atof(f[4].c_str());
    bool near_edge = age > 28.9 || age < 0.7;
    for (double b : bounds) near_edge = near_edge || fabs(age - b) < 0.7;
    if (!near_edge) {
      int want = 0;
      for (int i = 0; i < 8; i++)
        if (age >= bounds[i]) want = i;
      if (age >= 27.68493) want = 0;
      EXPECT_EQ(SKYMoonPhase(c.second), want) << age;
      phases++;
    }
  }
  EXPECT_GT(compared, 500);
  EXPECT_GT(phases, 40);
}

TEST(Sky, PhasesAndNames) {
  const int64_t t0 = (int64_t)((2451550.1 - 2440587.5) * 86400);
  EXPECT_EQ(SKYMoonPhase(t0 + 60), 0);
  EXPECT_EQ(SKYMoonPhase(t0 + 15 * 86400), 4);
  EXPECT_STREQ(SKYMoonPhase2Str(0), "New Moon");
  EXPECT_STREQ(SKYMoonPhase2Str(4), "Full Moon");
  EXPECT_STREQ(SKYMoonPhase2Str(7), "Waning Crescent");
  EXPECT_STREQ(SKYMoonPhase2Str(8), "unknown");
  EXPECT_STREQ(SKYMoonPhase2Str(-1), "unknown");
  EXPECT_DOUBLE_EQ(SKYTime2JD(0), 2440587.5);
  EXPECT_EQ(SKYJD2Time(2440588.5), 86400);
}

TEST(Sky, NextEventAndSunIsUp) {
  const double lat = 43.66, lon = -70.25;
  const int64_t rise = SKYGetNextSunEvent(Utc(2027, 3, 1), nullptr, lon, lat);
  int rising = -1;
  // After the rise the next event is the setting; from before it, the rise again.
  const int64_t next = SKYGetNextSunEvent(rise + 60, &rising, lon, lat);
  EXPECT_GT(next, rise + 3600);
  EXPECT_EQ(rising, 0);
  EXPECT_NEAR((double)SKYGetNextSunEvent(rise - 600, &rising, lon, lat), (double)rise, 30);
  EXPECT_EQ(rising, 1);
  EXPECT_FALSE(SKYSunIsUp(rise - 600, lat, lon));
  EXPECT_TRUE(SKYSunIsUp(rise + 3600, lat, lon));
  // Just after the rise at -0.83 degrees the centre is still below 0.
  EXPECT_FALSE(SKYSunIsUp(rise + 60, lat, lon));
}

TEST(Sky, MidnightSunSearchGoesOnToTheSetting) {
  // Tromso: the sun stays up from late May to late July.
  const double lat = 69.65, lon = 18.96;
  const int64_t t = Utc(2027, 6, 5);
  ASSERT_TRUE(SKYSunIsUp(t, lat, lon));
  int rising = -1;
  const int64_t e = SKYGetNextSunEvent(t, &rising, lon, lat);
  EXPECT_EQ(rising, 0);
  EXPECT_GT(e, Utc(2027, 7, 15));
  EXPECT_LT(e, Utc(2027, 7, 31));
  EXPECT_FALSE(SKYSunIsUp(e + 1800, lat, lon));
  // With a limit before it there is none.
  EXPECT_EQ(intSKYGetNextEvent(t, nullptr, SKY_SUN, lon, lat, t + 10 * 86400), (int64_t)2147483648LL);
}
