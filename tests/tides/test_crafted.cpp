// A small tide database made with tcd-utils' build_tide_db: a current in knots squared, a station in metres, subordinates with interpolated and simple offsets, a station at 0, 0; and nv-tide over it.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>

#include "base/gtime.h"
#include "support/testutil.h"
#include "tides/tidefixture.h"

using tidefix::Utc;

namespace {

struct Constituent {
  const char *name;
  double amp, epoch;
};

// One station block of the harmonics text.
std::string StationText(const oracle::Db &db, const char *name, double lat, double lon, const char *units,
                        const char *meridian, double datum, const std::vector<Constituent> &cs) {
  std::ostringstream o;
  o << "# BEGIN HOT COMMENTS\n# !units: " << units << "\n# !longitude: " << lon << "\n# !latitude: " << lat << "\n";
  o << name << "\n" << meridian << " :America/New_York\n" << datum << " " << units << "\n";
  for (const auto &n : db.names) {
    bool found = false;
    for (const auto &c : cs)
      if (n == c.name) {
        o << n << " " << c.amp << " " << c.epoch << "\n";
        found = true;
      }
    if (!found) o << "x 0 0\n";
  }
  return o.str();
}

// build_tide_db reads one attribute or element per line.
const char *kOffsets = R"XML(<?xml version="1.0" encoding="ISO-8859-1"?>
<document>
<subordinatestation name="Crafted Creek"
   latitude="41.6000"
   longitude="-71.1000"
   timezone=":America/New_York"
   country="USA"
   source="test"
   restriction="Public domain"
   reference="Crafted Harbour">
<offsets>
   <max>
      <timeadd value="+00:30"/>
      <levelmultiply value="0.800"/>
   </max>
   <min>
      <timeadd value="+00:50"/>
      <levelmultiply value="1.200"/>
      <leveladd value="0.100" units="meters"/>
   </min>
</offsets>
</subordinatestation>
<subordinatestation name="Crafted Gut Current"
   latitude="42.2000"
   longitude="-70.6000"
   timezone=":America/New_York"
   country="USA"
   source="test"
   restriction="Public domain"
   reference="Crafted Pass Current">
<offsets>
   <max>
      <timeadd value="+00:20"/>
      <levelmultiply value="0.500"/>
   </max>
   <min>
      <timeadd value="+00:40"/>
      <levelmultiply value="0.700"/>
   </min>
</offsets>
</subordinatestation>
<subordinatestation name="Crafted Quay"
   latitude="41.5500"
   longitude="-71.0500"
   timezone=":America/New_York"
   country="USA"
   source="test"
   restriction="Public domain"
   reference="Crafted Harbour">
<simpleoffsets>
   <timeadd value="+00:30"/>
   <leveladd value="0.250" units="meters"/>
</simpleoffsets>
</subordinatestation>
</document>
)XML";

class Crafted : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new nvtest::TempDir;
    const oracle::Db &db = tidefix::BuiltinOracle();
    ASSERT_FALSE(db.names.empty()) << "restore_tide_db (tcd-utils) is needed";
    std::string text;
    // The constituent tables of the built-in database, then our stations.
    nvtest::TempDir tmp;
    ASSERT_EQ(nvtest::RunCommand("restore_tide_db " + nvtest::ShellQuote(tidefix::BuiltinDb()) + " " +
                                 nvtest::ShellQuote(tmp.file("r")) + " >/dev/null 2>&1"),
              0);
    ASSERT_TRUE(nvtest::ReadFile(tmp.file("r.txt"), &text));
    const size_t e1 = text.find("\n*END*\n");
    const size_t e2 = text.find("\n*END*\n", e1 + 6);
    ASSERT_NE(e2, std::string::npos);
    // build_tide_db wants the comment block that follows the tables, up to the first station's own.
    const size_t hot = text.find("\n# BEGIN HOT COMMENTS", e2);
    ASSERT_NE(hot, std::string::npos);
    const size_t cut = text.rfind("\n#\n", hot);
    ASSERT_GT(cut, e2);
    std::string harm = text.substr(0, cut + 3);
    harm += StationText(db, "Crafted Pass Current", 42.1, -70.5, "knots^2", "-05:00", 0.2,
                        {{"M2", 2.0, 30}, {"S2", 0.6, 75}, {"K1", 0.4, 120}, {"O1", 0.3, 200}});
    harm += StationText(db, "Crafted Harbour", 41.5, -71.0, "meters", "-05:00", 1.5,
                        {{"M2", 0.8, 100}, {"S2", 0.2, 130}, {"K1", 0.1, 150}});
    harm += StationText(db, "Null Island", 0, 0, "feet", "+00:00", 1.0, {{"M2", 1.0, 10}});
    ASSERT_TRUE(nvtest::WriteFile(dir_->file("crafted.txt"), harm));
    ASSERT_TRUE(nvtest::WriteFile(dir_->file("crafted.xml"), kOffsets));
    std::string out;
    ASSERT_EQ(nvtest::RunCommand("cd " + nvtest::ShellQuote(dir_->path()) + " && build_tide_db crafted.tcd crafted.txt crafted.xml 2>&1", &out), 0) << out;
    ASSERT_TRUE(oracle::Load(dir_->file("crafted.tcd"), *dir_, &db_));
    m_ = new tidefix::Manager(dir_->file("crafted.tcd"));
  }
  static void TearDownTestSuite() {
    delete m_;
    delete dir_;
  }
  static nvtest::TempDir *dir_;
  static tidefix::Manager *m_;
  static oracle::Db db_;
};
nvtest::TempDir *Crafted::dir_ = nullptr;
tidefix::Manager *Crafted::m_ = nullptr;
oracle::Db Crafted::db_;

std::vector<tide_event_st> Extrema(tide_station_st *st, int64_t from, int64_t to) {
  std::vector<tide_event_st> out;
  for (tide_event_st *e = auxTDGetNextTSEvent(st, from, TD_FILTER_REFERENCE); e && e->time < to;
       e = auxTDGetNextEvent(st, e, TD_FILTER_REFERENCE))
    if (e->type <= 2) out.push_back(*e);
  return out;
}

}  // namespace

TEST_F(Crafted, StationsAndUnits) {
  ASSERT_EQ(m_->rc, 0);
  const int z = tidefix::FindStation(&m_->mgr, "Null Island");
  EXPECT_LT(z, 0);  // at 0, 0: the slot stays empty
  const int pass = tidefix::FindStation(&m_->mgr, "Crafted Pass Current");
  ASSERT_GE(pass, 0);
  EXPECT_EQ(TDMGetStation(&m_->mgr, pass)->units, TD_UNITS_KNOTS2);
  EXPECT_TRUE(TDMGetStation(&m_->mgr, pass)->flags & TD_ST_CURRENT);
  for (int i = 0; i < m_->mgr.num_stations; i++) {
    if (m_->mgr.stations[i].flags) continue;
    EXPECT_EQ(TDMLoadRecord(&m_->mgr, i), -12);  // the empty slot of the station at 0, 0
  }
}

TEST_F(Crafted, KnotsSquaredLevelsAndEvents) {
  tide_station_st *st = m_->Activate("Crafted Pass Current");
  ASSERT_NE(st, nullptr);
  const oracle::Station &os = db_.stations.at("Crafted Pass Current");
  const int64_t t0 = Utc(2027, 9, 1);
  for (int64_t t = t0; t < t0 + 3 * 86400; t += 1234) {
    const double raw = oracle::Level(db_, os, t);
    ASSERT_NEAR(intTDGetTideLevel(st, t, 0), raw, 1e-4);
    ASSERT_NEAR(TDGetTideLevel(st, t), raw < 0 ? -sqrt(-raw) : sqrt(raw), 1e-3);
  }
  ASSERT_EQ(TDGetTideEvents(st, t0, t0 + 3 * 86400), 0);
  const auto want = oracle::Extrema(db_, os, t0 + 3600, t0 + 3 * 86400 - 3600);
  const auto got = Extrema(st, t0 + 3600, t0 + 3 * 86400 - 3600);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++) {
    EXPECT_NEAR((double)got[i].time, (double)want[i].first, 60);
    EXPECT_EQ(got[i].kind, TD_ST_CURRENT);
    EXPECT_NEAR(got[i].display_level, got[i].level < 0 ? -sqrt(-got[i].level) : sqrt(got[i].level), 1e-9);
  }
}

TEST_F(Crafted, InterpolatedSubordinatesFollowTheirReference) {
  const struct {
    const char *sub, *ref;
    int high_dt, low_dt;
    double high_mul, low_mul, low_add;
  } cases[] = {{"Crafted Creek", "Crafted Harbour", 30 * 60, 50 * 60, 0.8, 1.2, 0.1},
               {"Crafted Gut Current", "Crafted Pass Current", 20 * 60, 40 * 60, 0.5, 0.7, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.sub);
    tide_station_st *ref = m_->Activate(c.ref);
    ASSERT_NE(ref, nullptr);
    const int64_t t0 = Utc(2028, 2, 11);
    ASSERT_EQ(TDGetTideEvents(ref, t0, t0 + 2 * 86400), 0);
    const auto want = Extrema(ref, t0 + 7200, t0 + 2 * 86400 - 7200);
    tide_station_st *sub = m_->Activate(c.sub);
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->flags & TD_ST_INTERPOLATED);
    ASSERT_EQ(TDGetTideEvents(sub, t0, t0 + 2 * 86400), 0);
    ASSERT_GT(want.size(), 4u);
    for (const auto &w : want) {
      // A current's maximum that is still ebb takes the low offsets (and the other way round).
      const bool high = (sub->flags & TD_ST_CURRENT) ? w.level >= 0 : w.type == TD_EV_HIGH;
      const int64_t at = w.time + (high ? c.high_dt : c.low_dt);
      tide_event_st *g = auxTDGetNextTSEvent(sub, at - 1, TD_FILTER_REFERENCE);
      ASSERT_NE(g, nullptr);
      EXPECT_EQ(g->time, at);
      EXPECT_EQ(g->type, w.type);
      EXPECT_NEAR(g->level, high ? w.level * c.high_mul : w.level * c.low_mul + c.low_add, 1e-4);
      EXPECT_NEAR(g->ref_level, w.level, 1e-9);
    }
    // Zero crossings come only from the interpolation, between events of opposite sign.
    int crossings = 0;
    for (tide_event_st *e = auxTDGetNextTSEvent(sub, t0, TD_FILTER_NOSKY); e && e->time < t0 + 2 * 86400;
         e = auxTDGetNextEvent(sub, e, TD_FILTER_NOSKY)) {
      if (e->type <= 2) continue;
      crossings++;
      EXPECT_NEAR(intTDGetTideLevel(sub, e->time, 0), 0, 0.01) << e->type;
    }
    if (sub->flags & TD_ST_CURRENT) {
      EXPECT_GT(crossings, 2);
    }
  }
}

TEST_F(Crafted, SimpleSubordinateIsTheShiftedCurve) {
  tide_station_st *ref = m_->Activate("Crafted Harbour");
  ASSERT_NE(ref, nullptr);
  const int64_t t0 = Utc(2029, 7, 7, 3);
  std::vector<double> want;
  for (int64_t t = t0; t < t0 + 86400; t += 900) want.push_back(intTDGetTideLevel(ref, t, 0));
  EXPECT_EQ(TDGetTideLevel(ref, t0), intTDGetTideLevel(ref, t0, 0));  // metres shown as they are
  tide_station_st *sub = m_->Activate("Crafted Quay");
  ASSERT_NE(sub, nullptr);
  EXPECT_FALSE(sub->flags & TD_ST_INTERPOLATED);
  for (size_t i = 0; i < want.size(); i++)
    EXPECT_NEAR(intTDGetTideLevel(sub, t0 + (int64_t)i * 900 + 1800, 0), want[i] + 0.25, 1e-9);
}

TEST_F(Crafted, NvTideListsLevelsAndEvents) {
  const std::string tool = nvtest::BinaryPath("tools/tide/nv-tide");
  ASSERT_TRUE(nvtest::FileExists(tool));
  std::string out;
  ASSERT_EQ(nvtest::RunCommand(tool + " " + nvtest::ShellQuote(dir_->file("crafted.tcd")) +
                               " 'Crafted Gut Current' 2028-02-11T00:00:00Z 2028-02-12T00:00:00Z --step 60 2>&1", &out),
            0)
      << out;
  std::istringstream in(out);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_NE(line.find("\"station\": \"Crafted Gut Current\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"kind\": \"current\", \"subordinate\": true, \"units\": \"knots^2\""), std::string::npos) << line;
  int levels = 0, events = 0;
  std::string last;
  tide_station_st *st = m_->Activate("Crafted Gut Current");
  ASSERT_NE(st, nullptr);
  while (std::getline(in, line)) {
    ASSERT_EQ(line.compare(0, 7, "{\"t\": \""), 0) << line;
    const std::string t = line.substr(7, 20);
    // Levels first, then the events, each in time order.
    const bool event = line.find("\"code\"") != std::string::npos;
    if (event && !events) last.clear();
    EXPECT_GE(t, last);
    last = t;
    char *end = nullptr;
    const int64_t secs = xmltime2ts(t.c_str(), &end);
    double level = 0, display = 0;
    if (!event) {
      EXPECT_EQ(events, 0);
      levels++;
      ASSERT_EQ(sscanf(line.c_str() + line.find("\"level\""), "\"level\": %lf, \"display\": %lf", &level, &display), 2);
      EXPECT_NEAR(level, intTDGetTideLevel(st, secs, 0), 1e-5);
      EXPECT_NEAR(display, TDGetTideLevel(st, secs), 1e-5);
    } else {
      events++;
      const bool sky = line.find("\"name\": \"Sun") != std::string::npos || line.find("\"name\": \"Moon") != std::string::npos;
      EXPECT_EQ(line.find("\"level\"") == std::string::npos, sky) << line;
      EXPECT_EQ(line.find("\"phase\"") != std::string::npos, line.find("\"name\": \"Moon") != std::string::npos) << line;
    }
  }
  EXPECT_EQ(levels, 24);
  EXPECT_GT(events, 8);
}

TEST_F(Crafted, NvTideRefusesBadInput) {
  const std::string tool = nvtest::BinaryPath("tools/tide/nv-tide");
  const std::string db = nvtest::ShellQuote(dir_->file("crafted.tcd"));
  ASSERT_TRUE(nvtest::WriteFile(dir_->file("cut.tcd"), std::string(1, '[') + std::string(5000, '\xff')));
  const struct {
    std::string args;
    const char *code;
  } cases[] = {
      {db + " 'No Such Station' 2028-01-01T00:00:00Z 2028-01-02T00:00:00Z", "-12"},
      {db + " 'Crafted Harbour' 2028-13-01T00:00:00Z 2028-01-02T00:00:00Z", "-1"},
      {db + " 'Crafted Harbour' 2028-01-01 2028-01-02T00:00:00Z", "-1"},
      {db + " 'Crafted Harbour' 2028-01-02T00:00:00Z 2028-01-01T00:00:00Z", "-1"},
      {db + " 'Crafted Harbour' 2027-02-29T00:00:00Z 2028-01-01T00:00:00Z", "-1"},
      {nvtest::ShellQuote(dir_->file("cut.tcd")) + " 'Crafted Harbour' 2028-01-01T00:00:00Z 2028-01-02T00:00:00Z", "-17"},
      {nvtest::ShellQuote(dir_->file("none.tcd")) + " 'Crafted Harbour' 2028-01-01T00:00:00Z 2028-01-02T00:00:00Z", "-18"},
  };
  for (const auto &c : cases) {
    std::string err;
    const int rc = nvtest::RunCommand(tool + " " + c.args + " 2>&1 >/dev/null", &err);
    EXPECT_NE(rc, 0) << c.args;
    EXPECT_EQ(err.compare(0, strlen(c.code) + 1, std::string(c.code) + ":"), 0) << c.args << " -> " << err;
  }
  std::string out;
  EXPECT_NE(nvtest::RunCommand(tool + " " + db + " 'Crafted Harbour' 2028-01-01T00:00:00Z 2028-01-02T00:00:00Z --step x 2>&1", &out), 0);
}
