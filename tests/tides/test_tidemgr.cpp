// Tide station manager: loading, the probe against damaged databases, the fallback to the built-in one, lookups, label lines and the shared station table.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "support/testutil.h"
#include "tides/tidefixture.h"
#include "tides/tidemgr.h"
#include "base/gtime.h"
#include "base/navmath.h"

using tidefix::Utc;

namespace {

// Drives the station manager through loading, lookup, activation and freeing, on the built-in
// database, on damaged copies of it and on a small one made from it. The tests build their own
// tidefix::Manager, whose constructor loads and whose destructor frees, so they share no state.
// The raw bytes read here are the source of the damaged copies, and Stations copies a table into
// values that can be compared after a reload. A station has to be activated before levels, events
// or label lines are asked of it.
std::string BuiltinBytes() {
  std::string b;
  nvtest::ReadFile(tidefix::BuiltinDb(), &b);
  return b;
}

// The name is held as a copy, so a snapshot stays usable after the manager has freed its table.
struct Snapshot {
  std::string name;
  double lat, lon;
  int flags;
};

// Rows with zero flags are copied too, so the position in the result equals the station index.
std::vector<Snapshot> Stations(tide_mgr_st *mgr) {
  std::vector<Snapshot> out;
  for (int i = 0; i < mgr->num_stations; i++)
    out.push_back({mgr->stations[i].name, mgr->stations[i].lat, mgr->stations[i].lon, mgr->stations[i].flags});
  return out;
}

}  // namespace

TEST(TideManager, LoadsTheBuiltinDatabase) {
  tidefix::Manager m(tidefix::BuiltinDb());
  ASSERT_EQ(m.rc, 0);
  EXPECT_TRUE(m.mgr.flags & TDM_OPEN);
  EXPECT_GT(TDMGetNumStations(&m.mgr), 5000);
  // Loading a database selects no station; that takes an activation.
  EXPECT_EQ(TDMGetCurrent(&m.mgr), nullptr);
  const int p = tidefix::FindStation(&m.mgr, "Portland, Casco Bay, Maine");
  ASSERT_GE(p, 0);
  tide_station_st *st = TDMGetStation(&m.mgr, p);
  EXPECT_EQ(st->flags, TD_ST_REFERENCE | TD_ST_TIDE);
  EXPECT_EQ(st->units, TD_UNITS_FEET);
  EXPECT_EQ(st->zone_offset, 0);  // its constants are in UTC
  EXPECT_STREQ(st->tz_name, ":America/New_York");
  EXPECT_NEAR(st->lat, 43.6567, 1e-4);
  // merc_y is the Mercator ordinate for a sphere of radius 1, while lat is in degrees: 43.6567
  // gives about 0.849.
  EXPECT_NEAR(st->merc_y, std::atanh(std::sin(st->lat * M_PI / 180)), 1e-12);
  const int b = tidefix::FindStation(&m.mgr, "Baltimore Harbor Approach (off Sandy Point), Maryland Current");
  ASSERT_GE(b, 0);
  st = TDMGetStation(&m.mgr, b);
  EXPECT_EQ(st->flags, TD_ST_REFERENCE | TD_ST_CURRENT);
  // Offsets are in seconds, here -18000; this station's constants are in a zone five hours behind
  // UTC, unlike Portland's.
  EXPECT_EQ(st->zone_offset, -5 * 3600);
  EXPECT_GE(st->flood_dir, 0);
  EXPECT_LT(st->flood_dir, 360);
  const int s = tidefix::FindStation(&m.mgr, "Nonopapa, Niihau Island, Hawaii");
  ASSERT_GE(s, 0);
  EXPECT_EQ(TDMGetStation(&m.mgr, s)->flags, TD_ST_SUBORDINATE | TD_ST_INTERPOLATED | TD_ST_TIDE);
  // Valid indexes run from 0 to the count less one. Outside them the lookup gives null and the
  // load gives -1.
  EXPECT_EQ(TDMGetStation(&m.mgr, -1), nullptr);
  EXPECT_EQ(TDMGetStation(&m.mgr, TDMGetNumStations(&m.mgr)), nullptr);
  EXPECT_EQ(TDMLoadRecord(&m.mgr, TDMGetNumStations(&m.mgr)), -1);
  // Activating by index twice keeps the station; clearing leaves none.
  ASSERT_EQ(TDMActivateId(&m.mgr, p), 0);
  tide_station_st *cur = TDMGetCurrent(&m.mgr);
  ASSERT_NE(cur, nullptr);
  EXPECT_TRUE(cur->flags & TD_ST_LOADED);
  EXPECT_GT(cur->harm.count, 10);
  ASSERT_EQ(TDMActivateId(&m.mgr, p), 0);
  EXPECT_EQ(TDMGetCurrent(&m.mgr), cur);
  ASSERT_EQ(TDMClearCurrent(&m.mgr), 0);
  EXPECT_EQ(TDMGetCurrent(&m.mgr), nullptr);
  // The entry itself outlives the clearing; its harmonic constants are what is dropped.
  EXPECT_EQ(cur->harm.count, 0);
  // A reload gives the same table; a free keeps the path for the next load.
  const auto before = Stations(&m.mgr);
  ASSERT_EQ(TDMFree(&m.mgr, 0), 0);
  EXPECT_EQ(TDMGetNumStations(&m.mgr), 0);
  ASSERT_EQ(TDMLoad(&m.mgr), 0);
  const auto after = Stations(&m.mgr);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); i++) EXPECT_EQ(after[i].name, before[i].name);
}

TEST(TideManager, RefusedFilesAndTheFallback) {
  nvtest::TempDir dir;
  ASSERT_TRUE(nvtest::WriteFile(dir.file("text.tcd"), "not a tide database\n"));
  {
    // The codes tell the cases apart: -18 for a file that is not there, -17 for one that is there
    // but is no usable database.
    tidefix::Manager m(dir.file("missing.tcd"));
    EXPECT_EQ(m.rc, -18);
  }
  {
    tidefix::Manager m(dir.file("text.tcd"));
    EXPECT_EQ(m.rc, -17);
    EXPECT_EQ(TDMGetNumStations(&m.mgr), 0);
  }
  {
    tide_mgr_st mgr{};
    // Without settings and without a path there is nothing to load, which has its own code, -12.
    TDMInit(&mgr, nullptr, nullptr);
    EXPECT_EQ(TDMLoad(&mgr), -12);
    TDMFree(&mgr, 1);
    EXPECT_EQ(TDMLoad(nullptr), -1);
  }
  // The user's choice is refused: the built-in database is loaded and the refusal reported.
  const std::string cut = BuiltinBytes().substr(0, 200000);
  ASSERT_TRUE(nvtest::WriteFile(dir.file("cut.tcd"), cut));
  for (const char *user : {"cut.tcd", "text.tcd", "missing.tcd"}) {
    SCOPED_TRACE(user);
    tidefix::Manager m(tidefix::BuiltinDb());
    // The constructor has already loaded the built-in file. Freeing with 0 empties the table but
    // keeps that path, which the next load falls back to.
    TDMFree(&m.mgr, 0);
    // The path must come from malloc, because the Manager destructor passes it to free.
    m.conf.tide_db_path = strdup(dir.file(user).c_str());
    const int rc = TDMLoad(&m.mgr);
    // The code is that of the refused file even though a full table is loaded, so a caller has to
    // look at TDM_FALLBACK before taking a nonzero result as "no stations".
    EXPECT_TRUE(rc == -17 || rc == -18) << rc;
    EXPECT_TRUE(m.mgr.flags & TDM_FALLBACK);
    EXPECT_GT(TDMGetNumStations(&m.mgr), 5000);
    EXPECT_GE(tidefix::FindStation(&m.mgr, "Portland, Casco Bay, Maine"), 0);
  }
}

TEST(TideManager, DamagedCopiesNeverAbort) {
  const std::string orig = BuiltinBytes();
  ASSERT_GT(orig.size(), 100000u);
  std::vector<Snapshot> want;
  {
    tidefix::Manager m(tidefix::BuiltinDb());
    ASSERT_EQ(m.rc, 0);
    want = Stations(&m.mgr);
  }
  // The kind of damage also selects a check: copies marked "garbage" must still begin with intact
  // stations.
  struct Damage {
    const char *what;
    std::string bytes;
  };
  std::vector<Damage> copies;
  for (double f : {0.001, 0.01, 0.1, 0.33, 0.5, 0.77, 0.99, 0.9999})
    copies.push_back({"cut", orig.substr(0, (size_t)(orig.size() * f))});
  // Each replacement is as long as the text it replaces, so everything after it keeps its offset
  // and only the one value is wrong.
  const struct {
    const char *from, *to;
  } header[] = {{"[NUMBER OF RECORDS] = 5407", "[NUMBER OF RECORDS] = 9999"},
                {"[NUMBER OF RECORDS] = 5407", "[NUMBER OF RECORDS] = -999"},
                {"[NUMBER OF YEARS] = 401", "[NUMBER OF YEARS] = 999"},
                {"[NUMBER OF YEARS] = 401", "[NUMBER OF YEARS] = 000"},
                {"[HEADER SIZE] = 4096", "[HEADER SIZE] = 9999"},
                {"[HEADER SIZE] = 4096", "[HEADER SIZE] = 0001"},
                {"[SPEED BITS] = 31", "[SPEED BITS] = 99"},
                {"[LATITUDE BITS] = 25", "[LATITUDE BITS] = 00"},
                {"[START YEAR] = 1700", "[START YEAR] = 9999"}};
  for (const auto &h : header) {
    std::string b = orig;
    const size_t at = b.find(h.from);
    // The searched values are those of the present database. If it is rebuilt with other counts,
    // this names the entry to adapt.
    ASSERT_NE(at, std::string::npos) << h.from;
    b.replace(at, strlen(h.from), h.to);
    copies.push_back({h.to, b});
  }
  for (double f : {0.002, 0.01, 0.05, 0.3, 0.6, 0.95}) {
    std::string b = orig;
    const size_t at = (size_t)(orig.size() * f);
    // A run of 4000 bytes is set to 0xff; the second condition keeps the run inside the file.
    for (size_t i = at; i < at + 4000 && i < b.size(); i++) b[i] = (char)0xff;
    copies.push_back({"garbage", b});
  }
  {
    std::string b = orig;
    // A generator with a fixed seed makes the same damage on every run. It starts behind the
    // header and moves on by 1 to 5000 bytes each time; the unsigned overflow is defined to wrap.
    uint32_t x = 12345;
    for (size_t i = 4096; i < b.size(); i += 1 + (x % 5000)) {
      x = x * 1103515245u + 12345u;
      b[i] = (char)(x >> 16);
    }
    copies.push_back({"scattered", b});
  }
  nvtest::TempDir dir;
  int refused = 0, loaded = 0;
  for (size_t k = 0; k < copies.size(); k++) {
    SCOPED_TRACE(std::string(copies[k].what) + " #" + std::to_string(k));
    const std::string path = dir.file("damaged" + std::to_string(k) + ".tcd");
    ASSERT_TRUE(nvtest::WriteFile(path, copies[k].bytes));
    tidefix::Manager m(path);
    // The copy is the manager's own path and no user's choice is set, so it either loads or is
    // refused with -17.
    ASSERT_TRUE(m.rc == 0 || m.rc == -17) << m.rc;
    if (m.rc) {
      refused++;
      continue;
    }
    loaded++;
    // Whatever loads is in range, and every station either predicts or is refused.
    const auto got = Stations(&m.mgr);
    // Counts the leading stations whose name and position equal those of the undamaged file; it
    // stops at the first difference.
    size_t same = 0;
    while (same < got.size() && same < want.size() && got[same].name == want[same].name &&
           got[same].lat == want[same].lat && got[same].lon == want[same].lon)
      same++;
    for (const auto &s : got) {
      // Zero flags mark an entry that is not in use, which FindStation skips as well; its position
      // is not checked.
      if (!s.flags) continue;
      EXPECT_TRUE(std::isfinite(s.lat) && std::fabs(s.lat) <= 90);
      EXPECT_TRUE(std::isfinite(s.lon) && std::fabs(s.lon) <= 180);
    }
    if (std::string(copies[k].what) == "garbage") {
      EXPECT_GT(same, 0u);  // the records before the damage read as before
    }
    // One record in 13 is tried: of 5407 entries that is 416.
    for (int i = 0; i < m.mgr.num_stations; i += 13) {
      if (!m.mgr.stations[i].flags) continue;
      // A record can still be refused after the file was accepted. On success the loaded station
      // is the current one, which the next lines read.
      const int rc = TDMLoadRecord(&m.mgr, i);
      ASSERT_TRUE(rc == 0 || rc == -17 || rc == -12) << rc;
      if (rc) continue;
      tide_station_st *st = TDMGetCurrent(&m.mgr);
      const int64_t t = Utc(2027, 3, 3);
      EXPECT_TRUE(std::isfinite(TDGetTideLevel(st, t)));
      EXPECT_LE(TDGetTideEvents(st, t, t + 86400), 0);
    }
  }
  // Both outcomes must occur, otherwise the loop would have tested only one of its branches.
  EXPECT_GT(refused, 0);
  EXPECT_GT(loaded, 0);
}

TEST(TideManager, FindStationsByDistance) {
  tidefix::Manager m(tidefix::BuiltinDb());
  ASSERT_EQ(m.rc, 0);
  const int p = tidefix::FindStation(&m.mgr, "Portland, Casco Bay, Maine");
  const int l = tidefix::FindStation(&m.mgr, "Long Island, Casco Bay, Maine");
  const int h = tidefix::FindStation(&m.mgr, "Honolulu, Honolulu Harbor, Oahu Island, Hawaii");
  int *list = nullptr, count = 0;
  // Longitude comes before latitude and the radius is in metres. The list is allocated for the
  // caller, who frees it.
  ASSERT_EQ(TDMFindStations(&m.mgr, &list, &count, -70.2467, 43.6567, 20000), 0);
  ASSERT_NE(list, nullptr);
  bool sp = false, sl = false, sh = false;
  for (int i = 0; i < count; i++) {
    sp |= list[i] == p, sl |= list[i] == l, sh |= list[i] == h;
    double d = 0;
    // The distance is worked out again for each hit, so a station outside the radius fails the
    // test even if the known ones are found.
    LL2Rline(nullptr, &d, nullptr, nullptr, -70.2467, 43.6567, m.mgr.stations[list[i]].lon, m.mgr.stations[list[i]].lat);
    EXPECT_LE(d, 20000);
  }
  EXPECT_TRUE(sp && sl);
  EXPECT_FALSE(sh);
  free(list);
  // list still holds the freed pointer here, so the null check below shows that an empty result
  // resets it and leaves nothing to free.
  ASSERT_EQ(TDMFindStations(&m.mgr, &list, &count, 0.5, -60, 1000), 0);  // open ocean
  EXPECT_EQ(count, 0);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(TDMFindStations(&m.mgr, nullptr, &count, 0, 0, 1), -1);
}

TEST(TideManager, LabelLines) {
  tidefix::Manager m(tidefix::BuiltinDb());
  ASSERT_EQ(m.rc, 0);
  // A fixed present moment makes the next event the same on every run.
  m.mgr.now_override = Utc(2027, 7, 4, 12);
  // Tide stations follow depth_unit and current stations speed_unit, so each case varies the one
  // that matters for its station.
  const struct {
    const char *station;
    int depth_unit, speed_unit;
    const char *unit;
    const char *first;
  } cases[] = {{"Portland, Casco Bay, Maine", 1, 3, "m", "Tide now: "},
               {"Portland, Casco Bay, Maine", 2, 3, "ft", "Tide now: "},
               {"Baltimore Harbor Approach (off Sandy Point), Maryland Current", 1, 3, "kts", "Current now: "},
               {"Baltimore Harbor Approach (off Sandy Point), Maryland Current", 1, 1, "kmh", "Current now: "},
               {"Nonopapa, Niihau Island, Hawaii", 1, 3, "m", "Tide now: "}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.station) + " " + c.unit);
    m.conf.depth_unit = c.depth_unit;
    m.conf.speed_unit = c.speed_unit;
    // The settings come first because activation builds the lines with them. Clearing lets the
    // second Portland case activate afresh rather than find its station already current.
    TDMClearCurrent(&m.mgr);
    ASSERT_EQ(TDMActivateId(&m.mgr, tidefix::FindStation(&m.mgr, c.station)), 0);
    ASSERT_EQ(m.mgr.num_lines, 3);
    tide_station_st *st = TDMGetCurrent(&m.mgr);
    const std::string l0 = m.mgr.lines[0].text;
    EXPECT_EQ(l0.find(c.first), 0u) << l0;
    EXPECT_EQ(l0.substr(l0.size() - strlen(c.unit)), c.unit) << l0;
    // The expected event is looked up from the same moment the lines were made for.
    tide_event_st *e = auxTDGetNextTSEvent(st, m.mgr.now_override, TD_FILTER_REFERENCE);
    ASSERT_NE(e, nullptr);
    char tt[48];
    Time2String(tt, sizeof tt, 3, (time_t)e->time, 1, -1, 2, 0);
    const std::string l1 = m.mgr.lines[1].text;
    EXPECT_EQ(l1.find(std::string("Next ") + auxTDEventType2Str(e) + " " + tt + " ("), 0u) << l1;
    double v = 0;
    char unit[16] = "";
    // The last parenthesis holds the level and its unit: "(2.9m)" would give 2.9 and "m". The
    // width 15 leaves room for the terminator in unit.
    ASSERT_EQ(sscanf(l1.c_str() + l1.rfind('(') + 1, "%lf%15[^)]", &v, unit), 2) << l1;
    EXPECT_STREQ(unit, c.unit);
    // High water has icon 157 and low water 158; a current station has none, given as 0.
    EXPECT_EQ(m.mgr.line_icon, (st->flags & TD_ST_TIDE) ? (e->type == TD_EV_HIGH ? 157 : 158) : 0);
    EXPECT_EQ(m.mgr.lines[1].size_delta, 1);
  }
  TDMClearCurrent(&m.mgr);
  // With no current station the call fails and also resets the line count, so no lines of the
  // former station remain.
  EXPECT_EQ(auxTDMSetTxLines(&m.mgr), -12);
  EXPECT_EQ(m.mgr.num_lines, 0);
}

TEST(TideManager, StationTableAcrossThreads) {
  nvtest::TempDir dir;
  const std::string small = tidefix::SmallDb(dir, 40);
  ASSERT_FALSE(small.empty()) << "tcd-utils are needed";
  tidefix::Manager m(small);
  ASSERT_EQ(m.rc, 0);
  ASSERT_EQ(TDMGetNumStations(&m.mgr), 40);
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    while (!stop.load()) {
      // The reference keeps this table alive while the main thread loads another, and each one
      // taken is given back below. Null means there is no table to read, so the loop tries again.
      tide_table_st *t = TDMTableRef(&m.mgr);
      if (!t) continue;
      double sum = 0;
      // Reading through every name touches memory that a table freed too early would no longer
      // own.
      for (int i = 0; i < t->num_stations; i++) sum += t->stations[i].lat + t->stations[i].name[0];
      EXPECT_TRUE(std::isfinite(sum));
      TDMTableUnref(&m.mgr, t);
      reads++;
    }
  });
  for (int i = 0; i < 6; i++) {
    ASSERT_EQ(TDMLoad(&m.mgr), 0);
    // Waits until the reader has completed another pass, so the reloads cannot all run before the
    // reader gets its turn.
    const int before = reads.load();
    while (reads.load() == before) std::this_thread::yield();
  }
  // The flag must be set before the join, as the reader's loop ends on nothing else.
  stop = true;
  reader.join();
  // Each of the six waits saw the counter grow, so at least six reads are certain by now.
  EXPECT_GT(reads.load(), 3);
}
