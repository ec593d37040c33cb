// Harmonic prediction against an independent oracle built from restore_tide_db's text: levels, derivatives, years, units.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/rc.h"
#include "tides/tidefixture.h"
#include "tides/tide.h"

using tidefix::Utc;

TEST(TideUnits, TextsMapToCodes) {
  const struct {
    const char *text;
    int code;
  } cases[] = {{"ft", 1},  {"Feet", 1}, {"meters", 2}, {"m", 2}, {"metres", 2}, {"knots", 3},
               {"knots^2", 4}, {"kt", 3}, {"", 0},      {"fathoms", 0}};
  // Case does not matter, and an unknown unit such as fathoms gives 0, while a null pointer gives
  // the error -1 below.
  for (const auto &c : cases) EXPECT_EQ(auxTDGetUnits(c.text), c.code) << c.text;
  EXPECT_EQ(auxTDGetUnits(nullptr), -1);
}

TEST(TideUnits, OffsetsAndConversions) {
  // Offsets are hours and minutes written as one decimal number, with the sign applying to both:
  // -130 is minus 1 h 30 min, or -5400 s. In 2560 the minutes would be 60, so it is no valid
  // offset.
  EXPECT_EQ(auxTDHHMM2Sec(-130), -5400);
  EXPECT_EQ(auxTDHHMM2Sec(45), 2700);
  EXPECT_EQ(auxTDHHMM2Sec(2560), TD_OFFSET_NONE);
  // Between knots and knots squared the sign is kept and the size is squared or rooted: -2 becomes
  // -4 and -9 becomes -3. Feet and metres differ by the factor 3.2808, so 10 ft gives 10 / 3.2808
  // m.
  const struct {
    int from, to;
    double in, out;
  } cases[] = {{3, 4, 2.0, 4.0}, {3, 4, -2.0, -4.0}, {4, 3, -9.0, -3.0}, {1, 2, 10.0, 3.0480370641307},
               {2, 1, 1.0, 3.2808}, {2, 2, 7.5, 7.5}};
  for (const auto &c : cases) {
    double v = 0;
    ASSERT_EQ(auxTDUnitConvert(c.from, &v, c.to, c.in), 0);
    EXPECT_NEAR(v, c.out, 1e-12);
  }
  // The 42 shows that a refused conversion, here feet to knots, leaves the output alone.
  double v = 42;
  EXPECT_EQ(auxTDUnitConvert(1, &v, 3, 1.0), -1);
  EXPECT_EQ(v, 42);
  EXPECT_EQ(auxTDUnitConvert(1, nullptr, 2, 1.0), -1);
}

// The first argument is the order of the derivative, the second the place in the blend, from -1 to
// 1. The weight rises from 0 to 1 and is one half in the middle; beyond the ends it is constant,
// so its derivative is 0.
TEST(TideBlend, WeightAndDerivatives) {
  EXPECT_DOUBLE_EQ(intTDBlendWeight(0, 0), 0.5);
  EXPECT_DOUBLE_EQ(intTDBlendWeight(0, -1), 0);
  EXPECT_DOUBLE_EQ(intTDBlendWeight(0, 1), 1);
  EXPECT_DOUBLE_EQ(intTDBlendWeight(1, 1.5), 0);
  // The samples stay clear of -1 and 1, so that x - h and x + h both lie inside the blend and the
  // difference quotient never straddles an end.
  for (double x = -0.9; x < 0.9; x += 0.1) {
    const double h = 1e-6;
    EXPECT_NEAR((intTDBlendWeight(0, x + h) - intTDBlendWeight(0, x - h)) / (2 * h), intTDBlendWeight(1, x), 1e-6);
    EXPECT_NEAR((intTDBlendWeight(1, x + h) - intTDBlendWeight(1, x - h)) / (2 * h), intTDBlendWeight(2, x), 1e-6);
  }
}

// One manager serves the whole suite, since opening the database for each test would repeat the
// same work.
class TidePredict : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { m_ = new tidefix::Manager(tidefix::BuiltinDb()); }
  static void TearDownTestSuite() {
    delete m_;
    m_ = nullptr;
  }
  static tidefix::Manager *m_;
};
tidefix::Manager *TidePredict::m_ = nullptr;

// Reference stations of every unit the database holds.
static const char *const kReferenceStations[] = {
    "Portland, Casco Bay, Maine",                                      // feet
    "Baltimore Harbor Approach (off Sandy Point), Maryland Current",  // knots
    "Hell Gate (off Mill Rock), New York Current",                     // knots^2
    "Honolulu, Honolulu Harbor, Oahu Island, Hawaii",                 // feet, another meridian
};

TEST_F(TidePredict, LevelsMatchTheOracle) {
  ASSERT_EQ(m_->rc, 0);
  const oracle::Db &db = tidefix::BuiltinOracle();
  // Without the oracle's data there is nothing to compare with, so the test fails here and does
  // not pass on an empty set.
  ASSERT_FALSE(db.stations.empty()) << "restore_tide_db (tcd-utils) is needed";
  for (const char *name : kReferenceStations) {
    SCOPED_TRACE(name);
    tide_station_st *st = m_->Activate(name);
    ASSERT_NE(st, nullptr);
    const auto it = db.stations.find(name);
    ASSERT_NE(it, db.stations.end());
    // Times spread over several years, away from the blending hours.
    for (int64_t t = Utc(1999, 3, 1); t < Utc(2031, 1, 1); t += 86400 * 37 + 3917) {
      // Near a new year the library mixes two years, while the oracle computes a single one, so
      // those samples are skipped. The odd 3917 s in the step moves the time of day along, which
      // spreads the samples over the phases of the tide.
      const int y = oracle::YearOf(t);
      if (t - oracle::YearStart(y) <= 3600 || oracle::YearStart(y + 1) - t <= 3600) continue;
      ASSERT_NEAR(intTDGetTideLevel(st, t, 1), oracle::Level(db, it->second, t), 1e-4) << t;
      // The derivative is per second. A half-day tide turns at about 1.4e-4 radians per second, so
      // 1e-8 here is about as strict as 1e-4 for the level.
      ASSERT_NEAR(TDDerivative(&st->harm, t, 1), oracle::Level(db, it->second, t, y, 1), 1e-8) << t;
    }
    // The sampled years all lie in the database, so the mark for years outside it must not have
    // been set.
    EXPECT_EQ(st->harm.outside, 0);
  }
}

TEST_F(TidePredict, ExtremaMatchTheOracle) {
  const oracle::Db &db = tidefix::BuiltinOracle();
  ASSERT_FALSE(db.stations.empty());
  for (const char *name : kReferenceStations) {
    SCOPED_TRACE(name);
    tide_station_st *st = m_->Activate(name);
    ASSERT_NE(st, nullptr);
    const int64_t from = Utc(2027, 6, 10), to = Utc(2027, 6, 17);
    ASSERT_EQ(TDGetTideEvents(st, from, to), 0);
    // Each oracle entry is a time and a sign, positive for a high.
    const auto want = oracle::Extrema(db, db.stations.at(name), from, to);
    std::vector<const tide_event_st *> got;
    for (tide_event_st *e = auxTDGetNextTSEvent(st, from, TD_FILTER_NOSKY); e && e->time < to;
         e = auxTDGetNextEvent(st, e, TD_FILTER_NOSKY))
      if (e->type == TD_EV_HIGH || e->type == TD_EV_LOW) got.push_back(e);
    // This must stop the test on a mismatch, because the loop below indexes got by the length of
    // want.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
      EXPECT_NEAR((double)got[i]->time, (double)want[i].first, 60) << i;
      EXPECT_EQ(got[i]->type, want[i].second > 0 ? TD_EV_HIGH : TD_EV_LOW) << i;
      // The level is compared at the time the library found, so that a difference in time is not
      // counted again as an error in level.
      EXPECT_NEAR(got[i]->level, oracle::Level(db, db.stations.at(name), got[i]->time), 1e-4);
    }
  }
}

// Stations whose curves test the search: many shallow-water constituents, a diurnal tide with
// flat stands, a mixed tide with close extrema, a current in knots squared.
static const char *const kSearchStations[] = {
    "Anchorage, Knik Arm, Cook Inlet, Alaska",
    "Pensacola, Florida",
    "Galveston Railroad Bridge, Texas",
    "Hell Gate (off Mill Rock), New York Current",
    "Portland, Casco Bay, Maine",
};

TEST_F(TidePredict, ExtremaOfALongWindowAcrossANewYearMatchTheOracle) {
  // Long enough for the year tables on both sides of the new year, with the blend hours between.
  const oracle::Db &db = tidefix::BuiltinOracle();
  ASSERT_FALSE(db.stations.empty());
  // The window is 82 days, 42 of them before the new year and 40 after it.
  const int64_t from = Utc(2027, 11, 20), to = Utc(2028, 2, 10), newyear = Utc(2028, 1, 1);
  for (const char *name : kSearchStations) {
    SCOPED_TRACE(name);
    tide_station_st *st = m_->Activate(name);
    ASSERT_NE(st, nullptr);
    ASSERT_EQ(TDGetTideEvents(st, from, to), 0);
    const oracle::Station &os = db.stations.at(name);
    const auto want = oracle::Extrema(db, os, from, to);
    std::vector<const tide_event_st *> got;
    for (tide_event_st *e = auxTDGetNextTSEvent(st, from, TD_FILTER_NOSKY); e && e->time < to;
         e = auxTDGetNextEvent(st, e, TD_FILTER_NOSKY))
      if (e->type == TD_EV_HIGH || e->type == TD_EV_LOW) got.push_back(e);
    ASSERT_EQ(got.size(), want.size());
    int near_newyear = 0;
    for (size_t i = 0; i < want.size(); i++) {
      // Counted before the blend hours are skipped, so that the check after the loop proves the
      // walk really had events around the new year.
      near_newyear += llabs(got[i]->time - newyear) < 86400;
      // Within the blend hours the curve is two years' mixed, the oracle's one year's.
      if (llabs(want[i].first - newyear) <= 3600) continue;
      // The search brackets an extremum to 15 s; the oracle bisects to a second.
      EXPECT_NEAR((double)got[i]->time, (double)want[i].first, 16) << i;
      EXPECT_EQ(got[i]->type, want[i].second > 0 ? TD_EV_HIGH : TD_EV_LOW) << i;
      EXPECT_NEAR(got[i]->level, oracle::Level(db, os, got[i]->time), 1e-4) << i;
    }
    // Even a tide with one high and one low a day has about four extrema in these two days, so 2
    // leaves room for flat stands.
    EXPECT_GE(near_newyear, 2);
  }
}

// The table must give the same level and first two derivatives as TDDerivatives012, which serves
// as the reference here.
TEST_F(TidePredict, YearTableSumsAgreeWithTheDirectSums) {
  tide_station_st *st = m_->Activate(kSearchStations[0]);
  ASSERT_NE(st, nullptr);
  tide_const_set_st *h = &st->harm;
  const int64_t y0 = Utc(2028, 1, 1), y1 = Utc(2029, 1, 1);
  tide_year_table_st tab{};
  // The third argument picks the year by any time in it, and the last two give the window. This
  // window reaches a day past the year at both ends, so only the blend hours limit what the table
  // answers.
  ASSERT_EQ(intTDYearTableInit(&tab, h, y0 + 86400 * 100, y0 - 86400, y1 + 86400), 0);
  EXPECT_EQ(tab.epoch, y0);
  EXPECT_EQ(tab.next_epoch, y1);
  // Seconds after the epoch at the edges of the coarse, middle and fine steps, and past the
  // blend hour at either end.
  const struct {
    // A time splits into steps of 65536 s, steps of 256 s and single seconds: 65536 * 200 + 12345
    // is 200 large steps, 48 middle ones and 57 s. The blend hour counts up to and including 3600
    // s from either end, so 3601 is the first second answered.
    int64_t s;
    int in;  // 1 when the table answers
  } cases[] = {{3600, 0},          {3601, 1},          {65535, 1},         {65536, 1},         {65536 + 255, 1},
               {65536 + 256, 1},   {65536 * 2 - 1, 1}, {65536 * 200 + 12345, 1}, {65536 * 482 + 7, 1},
               {y1 - y0 - 3601, 1}, {y1 - y0 - 3600, 0}, {y1 - y0 + 5000, 0}, {-5000, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.s);
    double got[3] = {0, 0, 0}, want[3];
    ASSERT_EQ(intTDYearTableSums(&tab, y0 + c.s, got), c.in);
    if (!c.in) continue;
    TDDerivatives012(h, y0 + c.s, want);
    // Each derivative is smaller than the one before by about a factor of the speed, so a single
    // fixed tolerance would not suit all three; the bound of each order scales it.
    for (int n = 0; n < 3; n++) EXPECT_NEAR(got[n], want[n], 1e-11 * h->bound[n]) << n;
  }
  // A table covers only the part of its year in the window.
  ASSERT_EQ(intTDYearTableInit(&tab, h, y0 + 86400 * 100, y0 + 86400 * 90, y0 + 86400 * 150), 0);
  double d[3];
  // The window covers days 90 to 150 of the year, so day 120 is answered while days 80 and 151 are
  // not, though they belong to the same year.
  EXPECT_EQ(intTDYearTableSums(&tab, y0 + 86400 * 120, d), 1);
  EXPECT_EQ(intTDYearTableSums(&tab, y0 + 86400 * 80, d), 0);
  EXPECT_EQ(intTDYearTableSums(&tab, y0 + 86400 * 151, d), 0);
  // Refusals keep the year's bounds, so that a caller asks once per year.
  EXPECT_EQ(intTDYearTableInit(&tab, h, y0 + 86400 * 100, y0 + 86400 * 90, y0 + 86400 * 110), RC_NOTHING);
  EXPECT_EQ(tab.rows, 0);
  EXPECT_EQ(tab.epoch, y0);
  // With no rows the table answers 0, which tells a caller to use the direct sums.
  EXPECT_EQ(intTDYearTableSums(&tab, y0 + 86400 * 100, d), 0);
  // Half of INT64_MAX stands for an open end and leaves room to add to it without overflow.
  EXPECT_EQ(intTDYearTableInit(&tab, h, Utc(h->last_year + 2, 6, 1), 0, INT64_MAX / 2), RC_MALFORMED);
  EXPECT_EQ(tab.epoch, Utc(h->last_year + 2, 1, 1));
  EXPECT_EQ(intTDYearTableInit(&tab, nullptr, y0, y0, y1), RC_BAD_ARGUMENT);
  intTDYearTableFree(&tab);
  intTDYearTableFree(nullptr);
}

TEST_F(TidePredict, YearBoundaryIsSmooth) {
  const oracle::Db &db = tidefix::BuiltinOracle();
  ASSERT_FALSE(db.stations.empty());
  const char *name = kReferenceStations[0];
  tide_station_st *st = m_->Activate(name);
  ASSERT_NE(st, nullptr);
  const oracle::Station &os = db.stations.at(name);
  for (int y : {2024, 2027, 2031}) {
    SCOPED_TRACE(y);
    const int64_t b = Utc(y, 1, 1);
    // At the boundary the mean of the two years; one hour either side the plain year.
    const double mean = (oracle::Level(db, os, b, y - 1) + oracle::Level(db, os, b, y)) / 2;
    EXPECT_NEAR(intTDGetTideLevel(st, b, 1), mean, 1e-4);
    EXPECT_NEAR(intTDGetTideLevel(st, b + 3600, 1), oracle::Level(db, os, b + 3600, y), 1e-4);
    EXPECT_NEAR(intTDGetTideLevel(st, b - 3600, 1), oracle::Level(db, os, b - 3600, y - 1), 1e-4);
    // Level and first derivative continuous through the blend: no step between seconds, and
    // the derivative agrees with the difference quotient.
    double prev = intTDGetTideLevel(st, b - 3700, 1);
    // Runs second by second from 100 s before the blend to 100 s after it, so both of its ends are
    // crossed too.
    for (int64_t t = b - 3699; t <= b + 3700; t++) {
      const double cur = intTDGetTideLevel(st, t, 1);
      const double d = TDDerivative(&st->harm, t, 1);
      // cur - prev is the mean slope over the second that ends at t. It differs from the slope at
      // t by about half the second derivative, which the tolerance has to cover.
      ASSERT_NEAR(cur - prev, d, 2e-6) << t - b;
      prev = cur;
    }
    // The second derivative is compared only inside the blend, 100 s clear of its ends, with a
    // central difference over two seconds.
    for (int64_t t = b - 3500; t <= b + 3500; t += 250) {
      const double dq = (TDDerivative(&st->harm, t + 1, 1) - TDDerivative(&st->harm, t - 1, 1)) / 2;
      EXPECT_NEAR(TDDerivative(&st->harm, t, 2), dq, 1e-9) << t - b;
    }
  }
}

TEST_F(TidePredict, OutsideTheDatabaseYearsUsesTheNearestYear) {
  const oracle::Db &db = tidefix::BuiltinOracle();
  ASSERT_FALSE(db.stations.empty());
  const char *name = kReferenceStations[0];
  tide_station_st *st = m_->Activate(name);
  ASSERT_NE(st, nullptr);
  const int last = st->harm.last_year, first = st->harm.first_year;
  const oracle::Station &os = db.stations.at(name);
  // The test needs a station with no year loaded, whatever earlier tests did with Portland; the
  // next line checks that year is still 0.
  EXPECT_EQ(intTDConstSetYear(&st->harm, last + 1), -17);
  EXPECT_EQ(st->harm.year, 0);  // nothing loaded yet: the refusal changed nothing
  // Before any year was loaded: a real curve with the nearest year's tables, not the datum.
  const int64_t late = Utc(last + 5, 3, 1);
  double lo = 1e9, hi = -1e9;
  for (int64_t t = late; t < late + 86400; t += 600) {
    const double v = intTDGetTideLevel(st, t, 1);
    // The oracle is told to use the last year's constants for a time five years later, which is
    // what the library should fall back to.
    EXPECT_NEAR(v, oracle::Level(db, os, t, last), 1e-4);
    lo = std::min(lo, v), hi = std::max(hi, v);
  }
  // A swing of more than a foot in one day tells a real tide from a flat line at the datum.
  EXPECT_GT(hi - lo, 1.0);
  // A mark and not a count: it is 1 after 144 calls.
  EXPECT_EQ(st->harm.outside, 1);
  const int64_t early = Utc(first - 3, 7, 1);
  // Before the first year the fallback goes the other way, to the first year's constants.
  EXPECT_NEAR(intTDGetTideLevel(st, early, 1), oracle::Level(db, os, early, first), 1e-4);
  ASSERT_EQ(TDGetTideEvents(st, late, late + 86400), 0);
  EXPECT_NE(auxTDGetNextTSEvent(st, late, TD_FILTER_REFERENCE), nullptr);
}

TEST_F(TidePredict, DisplayUnitsAndRange) {
  tide_station_st *st = m_->Activate(kReferenceStations[2]);  // knots^2
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->harm.units, TD_UNITS_KNOTS2);
  const int64_t t = Utc(2027, 2, 3, 4, 5);
  const double raw = intTDGetTideLevel(st, t, 0);
  // The stored value is in knots squared but is shown in knots, and a root cannot be taken of a
  // negative number, so the sign is set aside and put back.
  EXPECT_NEAR(TDGetTideLevel(st, t), raw < 0 ? -sqrt(-raw) : sqrt(raw), 1e-12);
  EXPECT_NEAR(TDMaxLevel(st), sqrt(st->harm.datum + st->harm.max_amp), 1e-12);
  st = m_->Activate(kReferenceStations[0]);  // feet
  ASSERT_NE(st, nullptr);
  // Feet are shown as metres: 1 / 3.2808 = 0.30480370641307.
  EXPECT_NEAR(TDGetTideLevel(st, t), intTDGetTideLevel(st, t, 0) * 0.30480370641307, 1e-12);
  EXPECT_NEAR(TDMinLevel(st), (st->harm.datum - st->harm.max_amp) * 0.30480370641307, 1e-12);
  EXPECT_EQ(TDMinLevel(nullptr), 0);
}

TEST_F(TidePredict, ValuesOutOfRangeAreRefused) {
  // Amplitudes and epochs as a damaged record could hold: the set stays empty, nothing predicts.
  float amp[3] = {1.0f, 0.5f, 0.25f}, ep[3] = {10, 20, 30};
  tide_offset_st simple{};
  auxTDOfftInit(&simple);
  tide_const_set_st set{};
  // The unchanged values must be accepted first, so that each refusal below can only come from the
  // one value replaced.
  ASSERT_EQ(TDSetupConst(&set, 1700, 401, 3, amp, ep, 1.0, &simple, TD_UNITS_FEET), 0);
  EXPECT_EQ(set.count, 3);
  TDFreeConstSet(&set);
  const struct {
    // The index of the constituent to damage. The last case leaves its amplitude and epoch in
    // order and spoils only the datum.
    int which;
    float amp, epoch;
    double datum;
  } bad[] = {{0, NAN, 10, 1.0}, {1, 1e9f, 10, 1.0}, {2, 0.5f, INFINITY, 1.0}, {2, 0.5f, 1e30f, 1.0}, {0, 1, 10, NAN}};
  for (const auto &b : bad) {
    // Fresh copies in each round keep the damage of one case out of the next.
    float a2[3] = {1.0f, 0.5f, 0.25f}, e2[3] = {10, 20, 30};
    a2[b.which] = b.amp, e2[b.which] = b.epoch;
    EXPECT_EQ(TDSetupConst(&set, 1700, 401, 3, a2, e2, b.datum, &simple, TD_UNITS_FEET), -17) << b.which;
    // Even when the bad value is the last of three, the two good constituents before it must not
    // remain in the set.
    EXPECT_EQ(set.count, 0);
    EXPECT_EQ(set.consts, nullptr);
  }
  EXPECT_EQ(TDSetupConst(&set, 1700, 0, 3, amp, ep, 1.0, &simple, TD_UNITS_FEET), -17);
  EXPECT_EQ(TDSetupConst(&set, 1700, 401, 3, nullptr, ep, 1.0, &simple, TD_UNITS_FEET), -1);
}

TEST(TideOffsets, PairBecomesSimpleOnlyWhenBothSidesAndTheSlacksAgree) {
  const int32_t none = TD_OFFSET_NONE;
  const struct {
    // The sides must agree in time, add and factor, and a given slack must fall at that same time.
    // A slack of 0 is a real offset and not the same as none, so 0 beside 1800 is refused.
    int32_t lo_time, hi_time;
    double lo_add, hi_add, lo_mul, hi_mul;
    int32_t flood, ebb;
    int rc;
  } cases[] = {
      {1800, 1800, 0.5, 0.5, 1, 1, none, none, 0},
      {1800, 1800, 0, 0, 1, 1, 1800, none, 0},      // a slack at the time offset with no add
      {1800, 1800, 0, 0, 1, 1, 1800, 1800, 0},
      {1800, 1800, 0.5, 0.5, 1, 1, 1800, none, -30}, // a slack, but the add is not zero
      {1800, 1800, 0, 0, 1, 1, 1200, none, -30},     // a slack at another time
      {1800, 1800, 0, 0, 1, 1, none, 0, -30},
      {1800, 1200, 0, 0, 1, 1, none, none, -30},
      {1800, 1800, 0.1, 0.2, 1, 1, none, none, -30},
      {1800, 1800, 0, 0, 0.9, 1, none, none, -30},
  };
  for (const auto &c : cases) {
    tide_offset_pair_st p{};
    p.low = {c.lo_time, c.lo_add, c.lo_mul, TD_UNITS_FEET};
    p.high = {c.hi_time, c.hi_add, c.hi_mul, TD_UNITS_FEET};
    p.flood_begins = c.flood, p.ebb_begins = c.ebb;
    // Filled with -1 so that a refused pair can be seen to leave the output unwritten.
    tide_offset_st out{-1, -1, -1, -1};
    EXPECT_EQ(auxTDOfftHard2EZ(&p, &out), c.rc) << c.lo_time << " " << c.flood << " " << c.ebb;
    if (c.rc == 0) {
      EXPECT_EQ(out.time, c.hi_time);
      EXPECT_EQ(out.level_add, c.hi_add);
    } else {
      EXPECT_EQ(out.time, -1);  // untouched
    }
  }
  tide_offset_st out{};
  // A null pair gives -1, distinct from the -30 of a pair that is valid but not simple.
  EXPECT_EQ(auxTDOfftHard2EZ(nullptr, &out), -1);
}
