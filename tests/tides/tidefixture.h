// Shared set-up of the tide tests: the built-in database loaded into a manager, its restored text as oracle, stations by name.
#pragma once

#include <string.h>

#include <memory>
#include <string>

#include "base/conf.h"
#include "support/testutil.h"
#include "tides/tideoracle.h"
#include "tides/tidemgr.h"

namespace tidefix {

inline std::string BuiltinDb() { return nvtest::BinaryPath("resources/tides/tides.tcd"); }

// Index of the station of that name, or -1.
inline int FindStation(tide_mgr_st *mgr, const char *name) {
  for (int i = 0; i < mgr->num_stations; i++)
    if (mgr->stations[i].flags && !strcmp(mgr->stations[i].name, name)) return i;
  return -1;
}

// A manager over one database with settings in metres and knots, 24-hour clock, UTC.
struct Manager {
  conf_st conf{};
  tide_mgr_st mgr{};
  int rc = 0;
  explicit Manager(const std::string &path) {
    conf.depth_unit = 1;
    conf.speed_unit = 3;
    conf.clock_unit = 2;
    conf.tide_time_zone = 1;
    conf.lat_limit = 85;
    TDMInit(&mgr, &conf, path.c_str());
    rc = TDMLoad(&mgr);
  }
  ~Manager() {
    TDMFree(&mgr, 1);
    free(conf.tide_db_path);
  }
  // Makes the named station current; null when it cannot.
  tide_station_st *Activate(const char *name) {
    const int i = FindStation(&mgr, name);
    TDMClearCurrent(&mgr);
    if (i < 0 || TDMLoadRecord(&mgr, i)) return nullptr;
    return TDMGetCurrent(&mgr);
  }
};

// The restored text of the built-in database, read once per test program.
inline const oracle::Db &BuiltinOracle() {
  static oracle::Db db;
  static bool loaded = false;
  if (!loaded) {
    nvtest::TempDir dir;
    loaded = oracle::Load(BuiltinDb(), dir, &db);
  }
  return db;
}

// A small database of the first n reference stations of the built-in one, made with
// build_tide_db in dir; its path, or "" when the tools fail.
inline std::string SmallDb(const nvtest::TempDir &dir, int n) {
  if (nvtest::RunCommand("restore_tide_db " + nvtest::ShellQuote(BuiltinDb()) + " " +
                         nvtest::ShellQuote(dir.file("small")) + " >/dev/null 2>&1") != 0)
    return "";
  std::string text;
  if (!nvtest::ReadFile(dir.file("small.txt"), &text)) return "";
  size_t at = 0;
  for (int i = 0; i <= n && at != std::string::npos; i++) at = text.find("\n# BEGIN HOT COMMENTS", at + 1);
  if (at != std::string::npos) text = text.substr(0, at + 1);
  const std::string path = dir.file("small.tcd");
  if (!nvtest::WriteFile(dir.file("small-in.txt"), text) ||
      nvtest::RunCommand("cd " + nvtest::ShellQuote(dir.path()) + " && build_tide_db small.tcd small-in.txt >/dev/null 2>&1") != 0)
    return "";
  return path;
}

// 00:00:00 UTC of a date.
inline int64_t Utc(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
  static const int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  int64_t days = oracle::YearStart(y) / 86400 + before[m - 1] + d - 1;
  if (m > 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) days++;
  return days * 86400 + hh * 3600 + mm * 60 + ss;
}

}  // namespace tidefix
