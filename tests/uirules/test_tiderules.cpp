// Tests of the tide window's rules: time-zone choice, shown range across a clock change, labels, the distance choice, the station list's rows, sorting and cells, and the database choice that keeps the database in use when the chosen file is refused.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include <string>
#include <vector>

#include "base/tz.h"
#include "support/testutil.h"
#include "tides/tidemgr.h"
#include "uirules/tiderules.h"

namespace {

std::string Db() { return nvtest::BinaryPath("resources/tides/tides.tcd"); }

struct Tides {
  conf_st conf{};
  tide_mgr_st mgr{};
  tide_list_st list{};
  int rc;
  Tides() {
    tz_init(nvtest::BinaryPath("resources/tz/tz.dat").c_str());
    conf.depth_unit = 1;
    conf.speed_unit = 3;
    conf.distance_unit = 1;
    conf.position_format = 2;
    conf.lat_limit = 85;
    conf.tide_time_zone = 1;
    TDMInit(&mgr, &conf, Db().c_str());
    rc = TDMLoad(&mgr);
    list.sort_col = -1;
  }
  ~Tides() {
    TideListFree(&list);
    TDMFree(&mgr, 1);
    free(conf.tide_db_path);
  }
  int Find(const char *name) {
    for (int i = 0; i < mgr.num_stations; i++)
      if (mgr.stations[i].flags && !strcmp(mgr.stations[i].name, name)) return i;
    return -1;
  }
  std::string Cell(int row, int col) {
    char buf[256];
    TideListCell(&list, &mgr, &conf, row, col, buf, sizeof buf);
    return buf;
  }
};

TEST(TideRules, TimeZoneChoicePositionsAndModes) {
  struct Case {
    int position, mode;
  } cases[] = {{0, 1}, {1, 0}, {2, 2}};
  for (const Case &c : cases) {
    EXPECT_EQ(c.mode, TideModeOfChoice(c.position));
    EXPECT_EQ(c.position, TideChoiceOfMode(c.mode));
  }
  EXPECT_EQ(-1, TideModeOfChoice(3));
  EXPECT_EQ(-1, TideChoiceOfMode(-1));
}

TEST(TideRules, RangeRunsFromDayStartToDayStartAcrossClockChanges) {
  ASSERT_EQ(0, tz_init(nvtest::BinaryPath("resources/tz/tz.dat").c_str()));
  const int ny = tz_find("America/New_York");
  ASSERT_GE(ny, 0);
  struct Case {
    int64_t base;
    int days, mode, zone;
    int64_t start, length;
  } cases[] = {
      {1780272000 + 3600, 1, 1, 0, 1780272000, 86400},            // 2026-06-01 in UTC
      {1780272000 + 3 * 3600, 2, 1, 0, 1780272000, 2 * 86400},
      {1772946000 + 3600, 1, 2, ny, 1772946000, 23 * 3600},       // 2026-03-08, clocks forward
      {1793505600 + 3600, 1, 2, ny, 1793505600, 25 * 3600},       // 2026-11-01, clocks back
      {1780272000, 0, 1, 0, 1780272000, 0},
  };
  for (const Case &c : cases) {
    int64_t s = 0, e = 0;
    ASSERT_EQ(0, TideRange(c.base, c.days, c.mode, c.zone, &s, &e));
    EXPECT_EQ(c.start, s) << c.base;
    EXPECT_EQ(c.length, e - s) << c.base;
  }
  EXPECT_EQ(-1, TideRange(0, 1, 1, 0, nullptr, nullptr));
}

TEST(TideRules, LabelsOfTideAndCurrentStations) {
  Tides t;
  ASSERT_EQ(0, t.rc);
  const int tide = t.Find("Portland, Casco Bay, Maine");
  ASSERT_GE(tide, 0);
  char title[256], loc[256], zone[256];
  ASSERT_EQ(0, TideStationLabels(&t.mgr.stations[tide], &t.conf, title, sizeof title, loc, sizeof loc));
  EXPECT_STREQ("Tide Station: Portland, Casco Bay, Maine (Ref.)", title);
  EXPECT_EQ(0, strncmp(loc, "Loc.: 43", 8)) << loc;
  int cur = -1;
  for (int i = 0; i < t.mgr.num_stations && cur < 0; i++)
    if ((t.mgr.stations[i].flags & TD_ST_CURRENT) && (t.mgr.stations[i].flags & TD_ST_SUBORDINATE)) cur = i;
  ASSERT_GE(cur, 0);
  TideStationLabels(&t.mgr.stations[cur], &t.conf, title, sizeof title, loc, sizeof loc);
  EXPECT_EQ(0, strncmp(title, "Current Station: ", 17));
  EXPECT_NE(nullptr, strstr(title, "(Sub.)"));
  EXPECT_NE(nullptr, strstr(loc, ",  Flood Dir.: ")) << loc;
  EXPECT_NE(nullptr, strstr(loc, "\xc2\xb0 True, Ebb Dir.: ")) << loc;
  TideStationLabels(nullptr, &t.conf, title, sizeof title, loc, sizeof loc);
  EXPECT_STREQ("", title);
  EXPECT_STREQ("", loc);
  // The zone label: GMT in mode 1; the zone's name and its offset in mode 2 (winter: GMT-5).
  TideZoneLabel(zone, sizeof zone, &t.mgr.stations[tide], 1765000000, 1);
  EXPECT_STREQ("Timezone: GMT", zone);
  TideZoneLabel(zone, sizeof zone, &t.mgr.stations[tide], 1765000000, 2);
  EXPECT_STREQ("Timezone: America/New_York [GMT-5]", zone);
  TideZoneLabel(zone, sizeof zone, nullptr, 1765000000, 2);
  EXPECT_STREQ("", zone);
}

// Showing the current station: station (-1 none) and the one shown before, the page, the view and
// the two flags give the steps in the window's order.
TEST(TideRules, ShowStepsForStationPageAndView) {
  const int X = -1;  // no view step
  const struct {
    int station, last, page, view;
    bool force, redraw;
    bool clear, chart, reset;
    int last_after;
    bool labels;
    int shown;
  } cases[] = {
      // No station: emptied; the chart only when a station was shown and may be redrawn.
      {-1, -1, 0, 0, false, true, true, false, false, -1, false, X},
      {-1, 4, 0, 0, false, true, true, true, false, -1, false, X},
      {-1, 4, 0, 0, false, false, true, false, false, -1, false, X},
      {-1, 4, 1, 1, true, true, true, true, false, -1, false, X},
      // A new station: the graph starts without a cursor; the chart when allowed.
      {7, -1, 0, 0, false, true, false, true, true, 7, true, 0},
      {7, 4, 0, 1, false, false, false, false, true, 7, true, 1},
      // The same station again: neither.
      {7, 7, 0, 0, false, true, false, false, false, 7, true, 0},
      {7, 7, 0, 1, true, true, false, false, false, 7, true, 1},
      // Another page: only forced does the Data page follow; the station is taken either way.
      {7, 4, 1, 0, false, true, false, true, true, 7, false, X},
      {7, 7, 1, 0, false, true, false, false, false, 7, false, X},
      {7, 4, 1, 0, true, false, false, false, true, 7, true, 0},
      // No view chosen: the labels only.
      {7, 7, 0, -1, false, true, false, false, false, 7, true, X},
      {0, -1, 0, 0, false, true, false, true, true, 0, true, 0},  // index 0 is a station
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.station << " " << c.last << " " << c.page << " " << c.view << " "
                                    << c.force << c.redraw);
    tide_show_in_st in{c.station, c.last, c.page, c.view, c.force, c.redraw};
    tide_show_st out;
    memset(&out, 0x55, sizeof out);
    ASSERT_EQ(0, TideShowSteps(&in, &out));
    EXPECT_EQ(c.clear, out.clear);
    EXPECT_EQ(c.chart, out.chart);
    EXPECT_EQ(c.reset, out.reset_graph);
    EXPECT_EQ(c.last_after, out.last_station);
    EXPECT_EQ(c.labels, out.labels);
    EXPECT_EQ(c.shown, out.view);
  }
  tide_show_in_st in{};
  tide_show_st out;
  EXPECT_EQ(-1, TideShowSteps(nullptr, &out));
  EXPECT_EQ(-1, TideShowSteps(&in, nullptr));
}

// A time beyond the database's years is told once: taking the note clears the station's mark.
TEST(TideRules, OutsideNoteTakenOnce) {
  tide_station_st st{};
  EXPECT_EQ(nullptr, TideTakeOutsideNote(&st));
  st.harm.outside = 1;
  const char *note = TideTakeOutsideNote(&st);
  ASSERT_NE(nullptr, note);
  EXPECT_STREQ("  (beyond the database's years: predicted from the nearest year)", note);
  EXPECT_EQ(0, st.harm.outside);
  EXPECT_EQ(nullptr, TideTakeOutsideNote(&st));
  EXPECT_EQ(nullptr, TideTakeOutsideNote(nullptr));
}

TEST(TideRules, DistanceChoiceByUnit) {
  tide_list_st list{};
  char e[5][32];
  struct Case {
    int unit;
    const char *second;
    double metres;
  } cases[] = {{1, "10 NM", 18520}, {2, "10 Mi", 16093.44}, {3, "10 Km", 10000}, {4, "10 Km", 10000}, {5, "10 NM", 18520}};
  for (const Case &c : cases) {
    ASSERT_EQ(0, TideListDistanceChoice(&list, c.unit, e));
    EXPECT_STREQ("All", e[0]);
    EXPECT_STREQ(c.second, e[1]) << c.unit;
    EXPECT_NEAR(c.metres, list.preset_dist[0], 1e-6);
    EXPECT_NEAR(c.metres * 30, list.preset_dist[3], 1e-3);
  }
  EXPECT_STREQ("300 NM", (TideListDistanceChoice(&list, 1, e), e[4]));
}

TEST(TideRules, ListRowsSortingAndCells) {
  Tides t;
  ASSERT_EQ(0, t.rc);
  const int portland = t.Find("Portland, Casco Bay, Maine");
  ASSERT_GE(portland, 0);
  // All: one row per slot of the table, in database order.
  ASSERT_EQ(0, TideListBuild(&t.list, &t.mgr, 0, 0, 0));
  EXPECT_EQ(t.mgr.num_stations, t.list.station_count);
  EXPECT_EQ(5, t.list.station_list[5]);
  // Within 30 NM of Portland, sorted by distance: Portland first, distances rising.
  const tide_station_st &p = t.mgr.stations[portland];
  t.list.center_lon = p.lon, t.list.center_lat = p.lat;
  ASSERT_EQ(0, TideListBuild(&t.list, &t.mgr, 30 * 1852, p.lon, p.lat));
  ASSERT_GT(t.list.station_count, 5);
  EXPECT_EQ(1, TideListSort(&t.list, &t.mgr, 4));
  EXPECT_EQ(portland, t.list.station_list[0]);
  for (int r = 1; r < t.list.station_count; r++)
    EXPECT_LE(t.list.distances[t.list.station_list[r - 1]], t.list.distances[t.list.station_list[r]]);
  EXPECT_EQ(t.Cell(0, 0), "Portland, Casco Bay, Maine");
  EXPECT_EQ(t.Cell(0, 3), "Tide, Ref.");
  EXPECT_EQ(t.Cell(1, 4).back(), 'M');  // in the distance unit: "1.0NM"
  EXPECT_EQ(t.Cell(0, 1).substr(0, 2), "43");
  EXPECT_EQ(t.Cell(-1, 0), "");
  EXPECT_EQ(t.Cell(t.list.station_count, 0), "");
  EXPECT_EQ(t.Cell(0, 5), "");
  // Name: ascending, then descending with the same header, case-insensitively ordered.
  EXPECT_EQ(1, TideListSort(&t.list, &t.mgr, 0));
  EXPECT_EQ(0, t.list.sort_desc);
  for (int r = 1; r < t.list.station_count; r++) EXPECT_LE(strcasecmp(t.Cell(r - 1, 0).c_str(), t.Cell(r, 0).c_str()), 0);
  EXPECT_EQ(1, TideListSort(&t.list, &t.mgr, 0));
  EXPECT_EQ(1, t.list.sort_desc);
  for (int r = 1; r < t.list.station_count; r++) EXPECT_GE(strcasecmp(t.Cell(r - 1, 0).c_str(), t.Cell(r, 0).c_str()), 0);
  // Latitude keeps the previous order among equal latitudes (stable).
  std::vector<int32_t> before(t.list.station_list, t.list.station_list + t.list.station_count);
  EXPECT_EQ(1, TideListSort(&t.list, &t.mgr, 1));
  for (int r = 1; r < t.list.station_count; r++) {
    const int a = t.list.station_list[r - 1], b = t.list.station_list[r];
    ASSERT_LE(t.mgr.stations[a].lat, t.mgr.stations[b].lat);
    if (t.mgr.stations[a].lat == t.mgr.stations[b].lat) {
      const auto pa = std::find(before.begin(), before.end(), a), pb = std::find(before.begin(), before.end(), b);
      EXPECT_LT(pa, pb);
    }
  }
  // Type records the column but leaves the rows alone.
  std::vector<int32_t> rows(t.list.station_list, t.list.station_list + t.list.station_count);
  EXPECT_EQ(0, TideListSort(&t.list, &t.mgr, 3));
  EXPECT_EQ(3, t.list.sort_col);
  EXPECT_EQ(rows, std::vector<int32_t>(t.list.station_list, t.list.station_list + t.list.station_count));
  // An empty search gives no rows; a row beyond them names no station.
  ASSERT_EQ(0, TideListBuild(&t.list, &t.mgr, 10, 0.5, -60));
  EXPECT_EQ(0, t.list.station_count);
  EXPECT_EQ(-1, TideListStation(&t.list, &t.mgr, 0));
  EXPECT_EQ(0, TideListSort(&t.list, &t.mgr, -1));
}

TEST(TideRules, RefusedDatabaseKeepsTheOneInUseAndTheSetting) {
  Tides t;
  ASSERT_EQ(0, t.rc);
  nvtest::TempDir dir;
  const std::string damaged = dir.file("damaged.tcd"), text = dir.file("notes.tcd"), missing = dir.file("missing.tcd");
  ASSERT_TRUE(nvtest::WriteFile(damaged, "[VERSION] = damaged\n"));
  ASSERT_TRUE(nvtest::WriteFile(text, "not a tide database\n"));
  const int before = TDMGetNumStations(&t.mgr);
  const int portland = t.Find("Portland, Casco Bay, Maine");
  ASSERT_EQ(0, TDMActivateId(&t.mgr, portland));
  struct Case {
    std::string path;
    int rc;
    const char *message;
  } cases[] = {{damaged, -17, "Tide database file is corrupt or not in TCD format."},
               {text, -17, "Tide database file is corrupt or not in TCD format."},
               {missing, -18, "Unable to open tide database file."}};
  for (const Case &c : cases) {
    EXPECT_EQ(c.rc, TideChooseDatabase(&t.mgr, &t.conf, c.path.c_str())) << c.path;
    EXPECT_STREQ(c.message, TideDbMessage(c.rc));
    EXPECT_EQ(nullptr, t.conf.tide_db_path);
    EXPECT_EQ(before, TDMGetNumStations(&t.mgr));
    EXPECT_EQ(portland, t.mgr.current);  // not even the current station is dropped
  }
  // A good file is stored and loaded; "Default" goes back and a second "Default" does nothing.
  ASSERT_EQ(0, TideChooseDatabase(&t.mgr, &t.conf, Db().c_str()));
  ASSERT_NE(nullptr, t.conf.tide_db_path);
  EXPECT_EQ(Db(), t.conf.tide_db_path);
  int reloaded = 0;
  EXPECT_EQ(0, TideDefaultDatabase(&t.mgr, &t.conf, &reloaded));
  EXPECT_EQ(1, reloaded);
  EXPECT_EQ(nullptr, t.conf.tide_db_path);
  EXPECT_EQ(0, TideDefaultDatabase(&t.mgr, &t.conf, &reloaded));
  EXPECT_EQ(0, reloaded);
  EXPECT_EQ(before, TDMGetNumStations(&t.mgr));
  EXPECT_EQ(nullptr, TideDbMessage(0));
}

}  // namespace
