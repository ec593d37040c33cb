// Time conversions in UTC, local time and every database zone against Python's zoneinfo, the
// inverse search and its UTC count against the plain search, rounding and day steps, zone texts,
// display formats and time-text parsing.
#include "base/gtime.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/tz.h"
#include "support/testutil.h"

namespace {

// The Python peer: for every zone, uniform random instants 1901-2037 and both sides of some of
// its transitions, with the wall-clock fields, weekday, day of year, DST flag, UT offset and a
// display text; wall times skipped by a clock change (G) and wall times that happen twice (F).
const char *kZoneTable = R"PY(
import random, sys
from datetime import datetime, timedelta, timezone
from zoneinfo import ZoneInfo
try:
    from zoneinfo import _zoneinfo as pyzi
except ImportError:
    pyzi = None

names = [l.rstrip("\n") for l in open(sys.argv[1])]
rng = random.Random(int(sys.argv[2]))
per_zone = int(sys.argv[3])
EPOCH = datetime(1970, 1, 1, tzinfo=timezone.utc)
LO, HI = -2177452800, 2145916799          # 1901-01-01 .. 2037-12-31 23:59:59 UTC
out = []

def fields(t, z):
    d = (EPOCH + timedelta(seconds=t)).astimezone(z)
    off = int(d.utcoffset().total_seconds())
    dst = 1 if d.dst() else 0
    gmt = "GMT" if off == 0 else "GMT%+d" % int(off / 3600)
    txt = d.strftime("%a %d-%b-%Y %I:%M:%S %p")
    return off, "%d %d %d %d %d %d %d %d %d %d %d\t%s [%s]" % (
        t, d.year, d.month, d.day, d.hour, d.minute, d.second,
        (d.weekday() + 1) % 7, d.timetuple().tm_yday - 1, dst, off, txt, gmt)

for i, name in enumerate(names):
    z = ZoneInfo(name) if name != "UTC-peer" else timezone.utc
    ts = [rng.randint(LO, HI) for _ in range(per_zone)]
    trans = []
    if pyzi is not None and name != "UTC-peer":
        trans = [t for t in pyzi.ZoneInfo.no_cache(name)._trans_utc if LO < t < HI]
    for t in rng.sample(trans, min(len(trans), 6)):
        ts += [t - 1, t]
        off0 = fields(t - 1, z)[0]
        off1 = fields(t, z)[0]
        w0 = EPOCH.replace(tzinfo=None) + timedelta(seconds=t + off0)
        if off1 > off0:
            w = w0 + timedelta(seconds=(off1 - off0) // 2)
            out.append("G %d %d %d %d %d %d %d" % (i, w.year, w.month, w.day, w.hour, w.minute, w.second))
        elif off1 < off0:
            w = w0 - timedelta(seconds=(off0 - off1) // 2)
            a = t - (off0 - off1) // 2
            out.append("F %d %d %d %d %d %d %d %d %d" % (i, w.year, w.month, w.day, w.hour, w.minute, w.second,
                                                        a, a + off0 - off1))
    for t in ts:
        out.append("S %d %s" % (i, fields(t, z)[1]))
print("\n".join(out))
)PY";

// One S line of the peer's output. The values in f keep the order that fields() prints and
// CheckSample's got array repeats: calendar year, month from 1, weekday with Sunday as 0, day of
// year from 0, and the offset in seconds east of UTC.
struct Sample {
  int zone;
  time_t t;
  int f[10];  // year month day hour minute second wday yday dst offset
  std::string text;
};
// One G or F line: the middle of a clock change, taken from a transition. The six fields use the
// layout that WallTm reads, so month and day count from 1.
struct WallTime {
  int zone;
  int f[6];
  time_t a, b;  // the two instants of a repeated wall time
};

// Rows stand in zone order because the script walks the names in order.
// LocalTimeAgreesWithPythonInEveryZone depends on that when it moves its cursor forward and never
// back.
struct Table {
  std::vector<std::string> names;  // index = zone index; the last entry is the UTC peer
  std::vector<Sample> samples;
  std::vector<WallTime> gaps, folds;
  // Empty when the peer ran; the tests assert on this first, as the rows are missing or partial
  // otherwise.
  std::string error;
};

// Runs the peer once per process and hands the same table to each later caller. The zone database
// must be loaded before the first call, since the names come from tz_idok and tz_name. A failure
// is kept as well, so later tests report the same error without running Python again.
const Table &PeerTable() {
  static Table storage;
  static bool made = false;
  Table *table = &storage;
  if (made) return *table;
  made = true;
  // The position in names equals the database index, so a sample's zone number can be passed
  // straight to anytime and misc_mktime.
  for (int i = 0; tz_idok(i); i++) table->names.push_back(tz_name(i));
  if (table->names.empty()) {
    table->error = "no time-zone database";
    return *table;
  }
  // The script maps this name to timezone.utc rather than looking it up. It has to stay last: the
  // loops over database zones stop one entry short to leave it out.
  table->names.push_back("UTC-peer");
  nvtest::TempDir dir;
  std::string names, script = dir.file("table.py"), list = dir.file("names.txt");
  for (const std::string &n : table->names) names += n + "\n";
  nvtest::WriteFile(list, names);
  nvtest::WriteFile(script, kZoneTable);
  std::string out;
  // The arguments are the random seed and 40 uniform instants per zone. Up to six transitions add
  // two instants each, so a zone gives 40 to 52 samples. The UTC peer has no transitions and gives
  // exactly 40, which the UTC test counts.
  int rc = nvtest::RunCommand(std::string(nvtest::Python()) + " " + script + " " + list + " 20240615 40", &out);
  if (rc != 0) {
    table->error = "python failed";
    return *table;
  }
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string kind;
    ls >> kind;
    if (kind == "S") {
      Sample s;
      long long t;
      ls >> s.zone >> t;
      s.t = (time_t)t;
      for (int &v : s.f) ls >> v;
      // The display text contains blanks, so it is cut from the raw line after the tab; reading it
      // with >> would stop at the first word.
      size_t tab = line.find('\t');
      s.text = tab == std::string::npos ? "" : line.substr(tab + 1);
      table->samples.push_back(s);
    } else if (kind == "G" || kind == "F") {
      WallTime w;
      ls >> w.zone;
      for (int &v : w.f) ls >> v;
      // A skipped wall time has no instant, so for G lines both stay 0 and CheckWallTimes does not
      // look at them.
      long long a = 0, b = 0;
      if (kind == "F") ls >> a >> b;
      w.a = (time_t)a;
      w.b = (time_t)b;
      (kind == "G" ? table->gaps : table->folds).push_back(w);
    }
  }
  return *table;
}

// Turns calendar fields into struct tm's bases, year from 1900 and month from 0, without
// normalising. An impossible date such as 30 February stays as given, which the tests for
// GT_TIME_ERROR need. Weekday, day of year and DST flag stay 0.
struct tm WallTm(const int *f) {
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  tm.tm_year = f[0] - 1900;
  tm.tm_mon = f[1] - 1;
  tm.tm_mday = f[2];
  tm.tm_hour = f[3];
  tm.tm_min = f[4];
  tm.tm_sec = f[5];
  return tm;
}

struct tm WallTm6(int y, int mo, int d, int h, int mi, int s) {
  const int f[6] = {y, mo, d, h, mi, s};
  return WallTm(f);
}

// Compares one sample converted in a mode; returns "" or a description of the first difference.
std::string CheckSample(const Sample &s, int mode, int zone) {
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  // Mode and zone go unchanged into each call below, so one sample can be checked as UTC, local or
  // database time.
  if (!anytime(&s.t, &tm, mode, zone)) return "no conversion";
  // Brings struct tm back to the peer's numbering, slot by slot as in Sample::f. The last slot is
  // filled below from misc_gettz_time, whose return value is the offset in seconds.
  int got[10] = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                 tm.tm_wday,        tm.tm_yday,    tm.tm_isdst ? 1 : 0, 0};
  char ztext[64];
  got[9] = misc_gettz_time(ztext, sizeof ztext, s.t, mode, zone, 0);
  static const char *what[10] = {"year", "month", "day", "hour", "min", "sec", "wday", "yday", "dst", "offset"};
  for (int i = 0; i < 10; i++)
    if (got[i] != s.f[i]) return std::string(what[i]) + " " + std::to_string(got[i]) + " != " + std::to_string(s.f[i]);
  char text[128];
  // Layout 0 with the 12-hour clock, seconds (0x1) and weekday (0x2) gives the same form as the
  // script's strftime text followed by the zone in brackets.
  Time2String(text, sizeof text, 0, s.t, mode, zone, 1, 0x1 | 0x2);
  if (s.text != text) return "text '" + std::string(text) + "' != '" + s.text + "'";
  // The inverse search finds this instant, or the other one of a repeated wall time.
  time_t back = misc_mktime(&tm, mode, zone);
  // In the hour a clock repeats, two instants share one wall time and the search may return
  // either. A different result therefore passes if it converts back to the same day, hour, minute
  // and second. GT_TIME_ERROR is tested first so that it is not converted as if it were an
  // instant.
  if (back != s.t) {
    struct tm tm2;
    memset(&tm2, 0, sizeof tm2);
    if (back == GT_TIME_ERROR || !anytime(&back, &tm2, mode, zone) || tm2.tm_hour != tm.tm_hour ||
        tm2.tm_min != tm.tm_min || tm2.tm_sec != tm.tm_sec || tm2.tm_mday != tm.tm_mday)
      return "misc_mktime gave " + std::to_string((long long)back);
  }
  return "";
}

// Checks the skipped and repeated wall times of one zone. The zone argument selects the table
// rows, while index is what misc_mktime receives; they differ in local mode, where the TZ variable
// names the zone and index is 0. Returns "" or the first difference.
std::string CheckWallTimes(const Table &table, int zone, int mode, int index) {
  for (const WallTime &w : table.gaps) {
    if (w.zone != zone) continue;
    struct tm tm = WallTm(w.f);
    time_t t = misc_mktime(&tm, mode, index);
    // In New York on 2023-03-12 the clock goes from 02:00 to 03:00. The script takes the middle,
    // 02:30, which no instant shows, so the search has to report an error and not a neighbouring
    // time.
    if (t != GT_TIME_ERROR) return "skipped wall time found at " + std::to_string((long long)t);
  }
  for (const WallTime &w : table.folds) {
    if (w.zone != zone) continue;
    struct tm tm = WallTm(w.f);
    time_t t = misc_mktime(&tm, mode, index);
    // When New York goes back from 02:00 to 01:00 at instant t, the wall time is 01:30. Then a is
    // t - 1800 under the old offset and b is a + 3600 under the new one; both are right answers.
    if (t != w.a && t != w.b) return "repeated wall time gave " + std::to_string((long long)t);
  }
  return "";
}

// Holds the zone database open for the whole suite. Tests that use tz_find or a real zone index,
// or that call PeerTable, belong to this fixture; the plain TEST cases in this file do without the
// database.
class TimeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    int rc = tz_init(nvtest::BinaryPath("resources/tz/tz.dat").c_str());
    ASSERT_EQ(rc, 0) << "tz.dat missing: build the tzdat target";
  }
  static void TearDownTestSuite() { tz_free(); }
};

TEST_F(TimeTest, DatabaseZonesAgreeWithPython) {
  const Table &table = PeerTable();
  ASSERT_EQ(table.error, "");
  // Guards against a peer run that covered only a few zones. With 40 to 52 samples a zone, passing
  // 20000 takes at least 385 zones.
  ASSERT_GT(table.samples.size(), 20000u);
  int failures = 0;
  std::vector<int> zones_seen(table.names.size(), 0);
  for (const Sample &s : table.samples) {
    if (s.zone == (int)table.names.size() - 1) continue;
    zones_seen[s.zone] = 1;
    std::string why = CheckSample(s, GT_MODE_ZONE, s.zone);
    // The counter rises only for a real difference, because && stops at an empty text. The first
    // ten are printed in full and the rest only counted, so a broken database does not flood the
    // log; the final check on failures still fails the test.
    if (!why.empty() && ++failures <= 10)
      ADD_FAILURE() << table.names[s.zone] << " at " << (long long)s.t << ": " << why;
  }
  // Written as z + 1 < size because size() - 1 would wrap round to a huge number on an empty list.
  // The last entry, the UTC peer, is no database zone.
  for (size_t z = 0; z + 1 < table.names.size(); z++) {
    EXPECT_TRUE(zones_seen[z]) << table.names[z];
    std::string why = CheckWallTimes(table, (int)z, GT_MODE_ZONE, (int)z);
    if (!why.empty() && ++failures <= 10) ADD_FAILURE() << table.names[z] << ": " << why;
  }
  // Without Python's pure zoneinfo module the script finds no transitions and emits no G or F
  // lines. CheckWallTimes would then pass without comparing a thing, so both lists must hold
  // something.
  EXPECT_FALSE(table.gaps.empty());
  EXPECT_FALSE(table.folds.empty());
  EXPECT_EQ(failures, 0);
}

TEST_F(TimeTest, LocalTimeAgreesWithPythonInEveryZone) {
  const Table &table = PeerTable();
  ASSERT_EQ(table.error, "");
  const char *old = getenv("TZ");
  // The text is copied because setenv below may invalidate what getenv returned. Afterwards old
  // serves only to tell an unset variable from a set one.
  std::string saved = old ? old : "";
  int failures = 0;
  size_t next = 0;
  for (size_t z = 0; z + 1 < table.names.size(); z++) {
    // With the leading colon the C library takes the rest as the name of a zone file, so this test
    // compares the system's zone data, not tz.dat, with the peer.
    setenv("TZ", (":" + table.names[z]).c_str(), 1);
    // localtime_r is not obliged to look at TZ again, so the change has to be announced after each
    // setenv.
    tzset();
    while (next < table.samples.size() && table.samples[next].zone < (int)z) next++;
    // Starts where the cursor stopped, at the first row of this zone. As the rows are sorted by
    // zone, the whole table is walked about once instead of once per zone.
    for (size_t i = next; i < table.samples.size() && table.samples[i].zone == (int)z; i++) {
      std::string why = CheckSample(table.samples[i], GT_MODE_LOCAL, 0);
      if (!why.empty() && ++failures <= 10)
        ADD_FAILURE() << "local " << table.names[z] << " at " << (long long)table.samples[i].t << ": " << why;
    }
    std::string why = CheckWallTimes(table, (int)z, GT_MODE_LOCAL, 0);
    if (!why.empty() && ++failures <= 10) ADD_FAILURE() << "local " << table.names[z] << ": " << why;
  }
  // An empty TZ means UTC while an unset one means the system's default zone, so the two cases are
  // restored differently.
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  // Without this the C library would keep the last zone of the loop for the tests that follow.
  tzset();
  EXPECT_EQ(failures, 0);
}

TEST_F(TimeTest, UtcAgreesWithPythonAndOddModesActAsUtc) {
  const Table &table = PeerTable();
  ASSERT_EQ(table.error, "");
  int utc = (int)table.names.size() - 1, n = 0;
  for (const Sample &s : table.samples) {
    if (s.zone != utc) continue;
    n++;
    EXPECT_EQ(CheckSample(s, GT_MODE_UTC, 0), "") << (long long)s.t;
    // Mode 7 is none of the three modes, and the indexes -1 and 100000 below lie outside the
    // database. Each must give the UTC result rather than an error or some other zone's time.
    EXPECT_EQ(CheckSample(s, 7, 3), "") << (long long)s.t;
    EXPECT_EQ(CheckSample(s, GT_MODE_ZONE, -1), "") << (long long)s.t;
    EXPECT_EQ(CheckSample(s, GT_MODE_ZONE, 100000), "") << (long long)s.t;
  }
  EXPECT_EQ(n, 40);
}

// The plain inverse in UTC: a search over gmtime_r, as local and zone times are found.
time_t UtcBySearch(const struct tm *want) {
  // Compares field by field from the year down; the first difference decides. For valid times this
  // is the order of time itself, which the search needs.
  auto cmp = [](const struct tm &a, const struct tm &b) {
    const int av[6] = {a.tm_year, a.tm_mon, a.tm_mday, a.tm_hour, a.tm_min, a.tm_sec};
    const int bv[6] = {b.tm_year, b.tm_mon, b.tm_mday, b.tm_hour, b.tm_min, b.tm_sec};
    for (int i = 0; i < 6; i++)
      if (av[i] != bv[i]) return av[i] < bv[i] ? -1 : 1;
    return 0;
  };
  struct tm tm;
  time_t t = 0;
  gmtime_r(&t, &tm);
  // The start is a lower bound whose 40 low bits are clear: 0 for times from 1970 on, -2^40 for
  // earlier ones. Setting bits with | then only adds, also below zero: -2^40 with all 40 bits set
  // is -1, the last second of 1969.
  int64_t base = cmp(*want, tm) < 0 ? -(INT64_C(1) << 40) : 0;
  // Tries bits from the highest down and keeps one while the candidate is still too early. For
  // 00:00:05 on 1970-01-01, bit 2 gives 4 and is kept, bit 1 gives 6 and is dropped, bit 0 gives 5
  // and is returned.
  for (int b = 39; b >= 0; b--) {
    time_t cand = (time_t)(base | (INT64_C(1) << b));
    // An instant whose year does not fit struct tm counts as too late, and its bit stays clear.
    if (!gmtime_r(&cand, &tm)) continue;
    const int c = cmp(tm, *want);
    if (c < 0) base = cand;
    else if (c == 0) return cand;
  }
  // Reached when no candidate matched. Only the starting value itself, 0 or -2^40, was never tried
  // and can still be right. For 30 February 2024 the search ends on 29 February 23:59:59, which
  // differs, so the result is GT_TIME_ERROR.
  t = (time_t)base;
  return gmtime_r(&t, &tm) && cmp(tm, *want) == 0 ? t : GT_TIME_ERROR;
}

// Holds misc_mktime's UTC result against UtcBySearch for the same fields, so an impossible time
// has to be refused by both and an accepted one must give the same second. No zone database is
// needed, as each call ends up in UTC.
TEST(Gtime, UtcInverseCountsWhatTheSearchFinds) {
  struct F {
    int y, mo, d, h, mi, s;
  } cases[] = {
      {1970, 1, 1, 0, 0, 0},     {1969, 12, 31, 23, 59, 59}, {2000, 2, 29, 12, 0, 0},   {1900, 2, 29, 0, 0, 0},
      {2100, 2, 29, 0, 0, 0},    {1600, 2, 29, 23, 59, 59},  {2024, 2, 30, 0, 0, 0},    {2023, 4, 31, 0, 0, 0},
      {2023, 12, 31, 23, 59, 59}, {2023, 6, 15, 24, 0, 0},   {2023, 6, 15, 23, 60, 0},  {2023, 6, 15, 23, 59, 60},
      {2023, 0, 15, 0, 0, 0},    {2023, 13, 1, 0, 0, 0},     {2023, 6, 0, 0, 0, 0},     {2023, 6, 15, -1, 0, 0},
      {2023, 6, 15, 0, -1, 0},   {2023, 6, 15, 0, 0, -1},    {2038, 1, 19, 3, 14, 8},   {1, 1, 1, 0, 0, 0},
      {0, 3, 1, 0, 0, 0},        {-1, 12, 31, 0, 0, 0},      {-4, 2, 29, 0, 0, 0},      {-100, 2, 29, 0, 0, 0},
      {36812, 2, 20, 0, 0, 0},   {36812, 2, 21, 0, 0, 0},    {-32873, 11, 12, 0, 0, 0}, {-32873, 11, 13, 0, 0, 0},
      {40000, 1, 1, 0, 0, 0},    {-40000, 1, 1, 0, 0, 0},
      // The searched range's ends, 2^40 seconds either side of 1970.
      {36812, 2, 20, 0, 36, 15}, {36812, 2, 20, 0, 36, 16}, {-32873, 11, 13, 23, 23, 44}, {-32873, 11, 13, 23, 23, 43},
  };
  auto tm_of = [](int y, int mo, int d, int h, int mi, int s) {
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    tm.tm_year = y - 1900, tm.tm_mon = mo - 1, tm.tm_mday = d, tm.tm_hour = h, tm.tm_min = mi, tm.tm_sec = s;
    return tm;
  };
  int valid = 0;
  for (const F &f : cases) {
    struct tm tm = tm_of(f.y, f.mo, f.d, f.h, f.mi, f.s);
    const time_t want = UtcBySearch(&tm);
    valid += want != GT_TIME_ERROR;
    EXPECT_EQ(want, misc_mktime(&tm, GT_MODE_UTC, 0))
        << f.y << "-" << f.mo << "-" << f.d << " " << f.h << ":" << f.mi << ":" << f.s;
    EXPECT_EQ(want, misc_mktime(&tm, 7, 0)) << "an odd mode acts as UTC";
    EXPECT_EQ(want, misc_mktime(&tm, GT_MODE_ZONE, -1)) << "a zone that is none acts as UTC";
  }
  // Agreement alone would also hold if both sides refused everything; this asks for enough real
  // instants among the cases.
  EXPECT_GT(valid, 10);
  // Every day of the years round the leap rules, at the day's first and last second.
  for (int y : {1899, 1900, 1904, 1999, 2000, 2001, 2023, 2024, 2100, 2400}) {
    // Days 28 to 32 take in the end of each month and at least one day past it. In February 1900
    // day 29 is refused, in February 2000 it is found.
    for (int mo = 1; mo <= 12; mo++)
      for (int d = 28; d <= 32; d++)
        for (int e = 0; e < 2; e++) {
          struct tm tm = e ? tm_of(y, mo, d, 23, 59, 59) : tm_of(y, mo, d, 0, 0, 0);
          EXPECT_EQ(UtcBySearch(&tm), misc_mktime(&tm, GT_MODE_UTC, 0)) << y << "-" << mo << "-" << d;
        }
  }
  // Fields of every range, drawn at random.
  unsigned seed = 7;
  auto next = [&](int lo, int hi) {
    // A linear congruential step in wrapping unsigned arithmetic. The shift drops the lowest bits,
    // which repeat after few steps. The seed is captured by reference, so each call moves it on.
    seed = seed * 1103515245u + 12345u;
    return lo + (int)((seed >> 8) % (unsigned)(hi - lo + 1));
  };
  for (int i = 0; i < 20000; i++) {
    // Each range below the year runs past the valid one at both ends, for example months 0 and 13,
    // so valid and impossible times mix. The order in which arguments are evaluated is
    // unspecified, so which draw lands in which field depends on the compiler; the failure message
    // therefore prints the fields.
    struct tm tm = tm_of(next(-3000, 5000), next(0, 13), next(-1, 32), next(-1, 25), next(-1, 61), next(-1, 61));
    ASSERT_EQ(UtcBySearch(&tm), misc_mktime(&tm, GT_MODE_UTC, 0))
        << tm.tm_year + 1900 << "-" << tm.tm_mon + 1 << "-" << tm.tm_mday << " " << tm.tm_hour << ":" << tm.tm_min
        << ":" << tm.tm_sec;
  }
}

TEST_F(TimeTest, InverseSearchEdges) {
  struct tm tm = WallTm6(1969, 12, 31, 23, 59, 59);
  // Here -1 is a real instant, the last second before 1970.
  EXPECT_EQ(misc_mktime(&tm, GT_MODE_UTC, 0), -1);
  tm = WallTm6(1970, 1, 1, 0, 0, 0);
  EXPECT_EQ(misc_mktime(&tm, GT_MODE_UTC, 0), 0);
  tm = WallTm6(2023, 4, 31, 12, 0, 0);
  EXPECT_EQ(misc_mktime(&tm, GT_MODE_UTC, 0), GT_TIME_ERROR);
  tm = WallTm6(2023, 6, 15, 24, 0, 0);
  EXPECT_EQ(misc_mktime(&tm, GT_MODE_UTC, 0), GT_TIME_ERROR);
  EXPECT_EQ(misc_mktime(nullptr, GT_MODE_UTC, 0), GT_TIME_ERROR);
  int ny = tz_find("America/New_York");
  ASSERT_GE(ny, 0);
  tm = WallTm6(2023, 3, 12, 2, 30, 0);
  EXPECT_EQ(misc_mktime(&tm, GT_MODE_ZONE, ny), GT_TIME_ERROR);
  tm = WallTm6(2023, 3, 12, 3, 30, 0);
  // 03:30 is the first half hour after the jump, at UTC-4, hence 07:30 UTC. Together with the
  // 02:30 case above it shows the search working right beside a gap.
  EXPECT_EQ(misc_mktime(&tm, GT_MODE_ZONE, ny), 1678606200);
  // Far ends of the searched range.
  tm = WallTm6(1000, 1, 1, 0, 0, 0);
  EXPECT_EQ(misc_mktime(&tm, GT_MODE_UTC, 0), -30610224000LL);
  tm = WallTm6(3000, 12, 31, 23, 59, 59);
  EXPECT_EQ(misc_mktime(&tm, GT_MODE_UTC, 0), 32535215999LL);
}

TEST_F(TimeTest, RoundingNextDayAndClockChangeDays) {
  const time_t t = 1686851110;  // 2023-06-15 17:45:10 UTC
  // Hour, minute and second are each rounded down to a multiple of their own step. From 17:45:10,
  // steps 0, 20, 5 give 17:40:10 and steps 6, 0, 0 give 12:00:00. A step of 0 clears minutes or
  // seconds but leaves the hour alone, so 0, 0, 0 gives 17:00:00.
  struct Case {
    int h, m, s;
    time_t want;
  } rounds[] = {{6, 0, 0, 1686830400}, {0, 15, 0, 1686851100}, {24, 0, 0, 1686787200},
                {0, 0, 0, 1686848400}, {1, 1, 1, 1686851110},  {0, 20, 5, 1686850810}};
  for (const Case &c : rounds) EXPECT_EQ(misc_timeround(t, c.h, c.m, c.s, GT_MODE_UTC, 0), c.want) << c.h << c.m << c.s;

  int ny = tz_find("America/New_York");
  int hours = 0;
  // Spring-forward day (23 hours), from its midnight; an ordinary day; the autumn day (25 hours).
  EXPECT_EQ(misc_nextday(1678597200, &hours, GT_MODE_ZONE, ny), 1678680000);
  EXPECT_EQ(hours, 23);
  EXPECT_EQ(misc_nextday(1686801600, &hours, GT_MODE_ZONE, ny), 1686888000);
  EXPECT_EQ(hours, 24);
  EXPECT_EQ(misc_nextday(1699156800, &hours, GT_MODE_ZONE, ny), 1699246800);
  EXPECT_EQ(hours, 25);
  EXPECT_EQ(misc_nextday(t, &hours, GT_MODE_UTC, 0), 1686873600);
  // From 17:45:10 to midnight is 6 h 14 min 50 s; a started hour counts as a whole one.
  EXPECT_EQ(hours, 7);
  EXPECT_EQ(misc_nextday(t, nullptr, GT_MODE_UTC, 0), 1686873600);

  // Despite its name, misc_isdaylight answers whether the clock changes on the day that holds t.
  // The June sample lies in New York's summer time and still gives 0. The change value is 1 for
  // forward and -1 for back.
  struct Day {
    time_t t;
    int mode, result, change;
  } days[] = {{1678636800, GT_MODE_ZONE, 1, 1},   // 2023-03-12 noon-ish: clock forward
              {1699200000, GT_MODE_ZONE, 1, -1},  // 2023-11-05: clock back
              {1686851110, GT_MODE_ZONE, 0, 0},   {1678636800, GT_MODE_UTC, 0, 0},
              {1699200000, GT_MODE_UTC, 0, 0}};
  for (const Day &d : days) {
    // A value the function does not return, so a pass proves that change is written on ordinary
    // days too.
    int change = 99;
    EXPECT_EQ(misc_isdaylight(d.t, &change, d.mode, ny), d.result) << d.t;
    EXPECT_EQ(change, d.change) << d.t;
  }
  // Southern hemisphere: Sydney moves forward on 2023-10-01 and back on 2023-04-02.
  int syd = tz_find("Australia/Sydney");
  int change = 0;
  EXPECT_EQ(misc_isdaylight(1696132800, &change, GT_MODE_ZONE, syd), 1);
  EXPECT_EQ(change, 1);
  EXPECT_EQ(misc_isdaylight(1680400800, &change, GT_MODE_ZONE, syd), 1);
  EXPECT_EQ(change, -1);
}

TEST_F(TimeTest, ZoneTexts) {
  char buf[64];
  EXPECT_EQ(misc_gettz_time(buf, sizeof buf, 1686851110, GT_MODE_UTC, 0, 0), 0);
  EXPECT_STREQ(buf, "GMT");
  int kol = tz_find("Asia/Kolkata");
  // The return value is the exact offset, 5 h 30 min, while the text carries whole hours cut
  // towards zero. That is why St John's below, at -3 h 30 min, reads GMT-3 and not GMT-4.
  EXPECT_EQ(misc_gettz_time(buf, sizeof buf, 1686851110, GT_MODE_ZONE, kol, 0), 19800);
  EXPECT_STREQ(buf, "GMT+5");
  EXPECT_EQ(misc_gettz_time(buf, sizeof buf, 1686851110, GT_MODE_ZONE, kol, 1), 19800);
  EXPECT_STREQ(buf, "Asia/Kolkata");
  int stj = tz_find("America/St_Johns");
  EXPECT_EQ(misc_gettz_time(buf, sizeof buf, 1673784000, GT_MODE_ZONE, stj, 0), -12600);
  EXPECT_STREQ(buf, "GMT-3");
  EXPECT_EQ(misc_gettz_time(buf, 4, 1686851110, GT_MODE_ZONE, kol, 1), 19800);
  EXPECT_STREQ(buf, "Asi");
  // Without a buffer the call still yields the offset; PrintedFormsReadBack uses it that way.
  EXPECT_EQ(misc_gettz_time(nullptr, 0, 1686851110, GT_MODE_ZONE, kol, 1), 19800);
  // Flag 1 names the zone only in mode 2.
  EXPECT_EQ(misc_gettz_time(buf, sizeof buf, 0, GT_MODE_UTC, kol, 1), 0);
  EXPECT_STREQ(buf, "GMT");
}

TEST_F(TimeTest, DisplayLayouts) {
  const time_t t = 1275393600;  // 2010-06-01 12:00:00 UTC, a Tuesday
  int ber = tz_find("Europe/Berlin");
  // As the cases show, layout 1 is the date, 2 the time with zone, 3 the time alone, 4 date and
  // time without zone; 0 and the unknown 9 give all parts. Flag 1 adds seconds, 2 the weekday, 4
  // names the zone, 8 makes the date numeric and 0x10 leaves the zone out.
  struct Case {
    unsigned what;
    int mode, zone, clock12;
    unsigned flags;
    const char *want;
  } cases[] = {
      {1, GT_MODE_UTC, 0, 0, 0, "01-Jun-2010"},
      {1, GT_MODE_UTC, 0, 0, 2, "Tue 01-Jun-2010"},
      {1, GT_MODE_UTC, 0, 0, 8, "2010.06.01"},
      {2, GT_MODE_UTC, 0, 1, 1, "12:00:00 PM [GMT]"},
      {2, GT_MODE_UTC, 0, 0, 0, "12:00 [GMT]"},
      {3, GT_MODE_UTC, 0, 1, 0, "12:00 PM"},
      {4, GT_MODE_UTC, 0, 0, 1, "01-Jun-2010 12:00:00"},
      {0, GT_MODE_UTC, 0, 0, 0x18, "2010.06.01 12:00"},
      {0, GT_MODE_UTC, 0, 0, 0, "01-Jun-2010 12:00 [GMT]"},
      {9, GT_MODE_ZONE, 0, 0, 0, "01-Jun-2010 12:00 [GMT]"},  // zone 0 is no special case: Africa/Abidjan
      {0, GT_MODE_ZONE, ber, 0, 0, "01-Jun-2010 14:00 [GMT+2]"},
      {0, GT_MODE_ZONE, ber, 1, 4 | 1, "01-Jun-2010 02:00:00 PM [Europe/Berlin]"},
      {2, GT_MODE_ZONE, ber, 0, 0x10, "14:00"},
      {0, GT_MODE_ZONE, -5, 0, 0, "01-Jun-2010 12:00 [GMT]"},
  };
  for (const Case &c : cases) {
    char buf[128];
    EXPECT_EQ(Time2String(buf, sizeof buf, c.what, t, c.mode, c.zone, c.clock12, c.flags), 0);
    EXPECT_STREQ(buf, c.want) << c.what << " " << c.flags;
  }
  char small[6];
  // A text that does not fit is cut and terminated, and the call still returns 0. Only the missing
  // buffer below gives -1.
  EXPECT_EQ(Time2String(small, sizeof small, 1, t, GT_MODE_UTC, 0, 0, 0), 0);
  EXPECT_STREQ(small, "01-Ju");
  EXPECT_EQ(Time2String(nullptr, 10, 1, t, GT_MODE_UTC, 0, 0, 0), -1);
}

TEST(TimeText, NmeaTimesAndDates) {
  int ms = -7;
  // 12 * 3600 + 34 * 60 + 56 = 45296; the fraction .78 becomes 780 milliseconds.
  EXPECT_EQ(hms2daySec("123456.78", &ms), 45296);
  EXPECT_EQ(ms, 780);
  EXPECT_EQ(hms2daySec("235959.999", &ms), 86399);
  EXPECT_EQ(ms, 999);
  EXPECT_EQ(hms2daySec("000000.29", &ms), 0);
  EXPECT_EQ(ms, 290);  // exact, no 289.999...
  EXPECT_EQ(hms2daySec("120000.5", &ms), 43200);
  EXPECT_EQ(ms, 500);
  EXPECT_EQ(hms2daySec("120000", &ms), 43200);
  EXPECT_EQ(ms, 0);
  EXPECT_EQ(hms2daySec("120000.", &ms), 43200);
  EXPECT_EQ(ms, 0);  // shorter than 8 characters
  ms = -7;
  // Too short a text gives 0, the same number as midnight, and leaves ms alone. Setting ms to -7
  // beforehand makes the difference visible.
  EXPECT_EQ(hms2daySec("12345", &ms), 0);
  EXPECT_EQ(ms, -7);
  EXPECT_EQ(hms2daySec(nullptr, &ms), 0);
  EXPECT_EQ(hms2daySec("123456", nullptr), 45296);

  int h = -1, m = -1, s = -1;
  EXPECT_EQ(daySec2hms(45296, &h, &m, &s), 0);
  EXPECT_EQ(h * 10000 + m * 100 + s, 123456);
  // 86400 is accepted and becomes 24:00:00. One second more is refused, and the check on h further
  // down shows that nothing was written then.
  EXPECT_EQ(daySec2hms(86400, &h, &m, &s), 0);
  EXPECT_EQ(h * 10000 + m * 100 + s, 240000);
  h = 5;
  EXPECT_EQ(daySec2hms(86401, &h, nullptr, nullptr), -1);
  EXPECT_EQ(daySec2hms(-1, &h, nullptr, nullptr), -1);
  EXPECT_EQ(h, 5);

  EXPECT_EQ(ymdhms2epochSec("150623", "123456"), 1686832496);
  // Dates are day, month, two-digit year. Years 71 to 99 belong to the 1900s and 00 to 70 to the
  // 2000s, so this line and the next sit on either side of the break.
  EXPECT_EQ(ymdhms2epochSec("010170", "000000"), 3155760000LL);  // 2070
  EXPECT_EQ(ymdhms2epochSec("010171", "000000"), 31536000);      // 1971
  EXPECT_EQ(ymdhms2epochSec("310423", "000000"), GT_TIME_ERROR);
  EXPECT_EQ(ymdhms2epochSec("15062", "123456"), GT_TIME_ERROR);
  EXPECT_EQ(ymdhms2epochSec("150623", nullptr), GT_TIME_ERROR);
}

TEST(TimeText, DateTexts) {
  // Slashes put the month first and hyphens the day first, so 06/01/2010 and 01-06-2010 are the
  // same day. A failure gives 0 with a null end, whereas a bare date gives its midnight, also with
  // a null end. With a time, end points behind what was read: at a fraction it stays on the dot,
  // and for "+05:" it stays on the colon.
  struct Case {
    const char *text;
    long long want;
    int end;  // offset of the end pointer, -1 for null
  } cases[] = {
      {"2010-06-01", 1275350400, -1},
      {"  2010/06/01", 1275350400, -1},
      {"2010 6 1", 1275350400, -1},
      {"2010-06-01T12:00:00+02:00", 1275386400, 25},
      {"2010-06-01T12:00:00Z", 1275393600, 20},
      {"2010-06-01t12:00:00z rest", 1275393600, 20},
      {"2010-06-01T12:00:00.250Z", 1275393600, 19},
      {"2010-06-01T12:00:00-05", 1275411600, 22},
      {"2010-06-01T12:00:00-00:30", 1275395400, 25},
      {"2010-06-01T12:00:00+05:", 1275375600, 22},
      {"06/01/2010 01:30:00 pm", 1275399000, 22},
      {"06/01/2010 12:30:00 PM", 1275395400, 22},
      {"01-06-2010 12:00:00 am", 1275350400, 22},
      {"01-06-2010 12:00:00", 1275393600, 19},
      {"2010-06-01 12:00", 0, -1},
      {"2010-13-01", 0, -1},
      {"2010-06-32", 0, -1},
      {"0999-06-01", 0, -1},
      {"2010-06-01X", 0, -1},
      {"2010.06.01", 0, -1},
      {"", 0, -1},
      {"   ", 0, -1},
      {"2010-06-01T", 0, -1},
      {"2010-04-31", 0, -1},           // no such day
      {"2010-06-01 24:00:00", 0, -1},  // no such hour
      {"2010-06-01 13:00:00 pm", 0, -1},
  };
  for (const Case &c : cases) {
    // Preset to something not null, so that the cases expecting null prove the function stored it.
    char *end = (char *)"sentinel";
    EXPECT_EQ((long long)xmltime2ts(c.text, &end), c.want) << c.text;
    if (c.end < 0)
      EXPECT_EQ(end, nullptr) << c.text;
    else
      EXPECT_EQ(end - c.text, c.end) << c.text;
  }
  EXPECT_EQ(xmltime2ts(nullptr, nullptr), 0);
  EXPECT_EQ(xmltime2ts("2010-06-01T12:00:00Z", nullptr), 1275393600);
}

// What the program prints it reads back: ISO times, zone offsets, 12-hour clock, NMEA fields and
// the numeric display date.
TEST_F(TimeTest, PrintedFormsReadBack) {
  srand(4711);
  int zones[] = {tz_find("America/St_Johns"), tz_find("Asia/Kathmandu"), tz_find("Pacific/Chatham"),
                 tz_find("Europe/Lisbon")};
  for (int i = 0; i < 2000; i++) {
    // 1971 .. 2069, the years every form covers.
    time_t t = (time_t)31536000 + (time_t)((((long long)rand() << 16) ^ rand()) % 3124137600LL);
    struct tm tm;
    char buf[128], date[16], tod[16];
    gmtime_r(&t, &tm);
    strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    ASSERT_EQ(xmltime2ts(buf, nullptr), t) << buf;
    strftime(buf, sizeof buf, "%m/%d/%Y %I:%M:%S %p", &tm);
    ASSERT_EQ(xmltime2ts(buf, nullptr), t) << buf;
    // The two NMEA fields in the order that ymdhms2epochSec takes them, ddmmyy and hhmmss.
    strftime(date, sizeof date, "%d%m%y", &tm);
    strftime(tod, sizeof tod, "%H%M%S", &tm);
    ASSERT_EQ(ymdhms2epochSec(date, tod), t) << date << " " << tod;

    int z = zones[i % 4];
    ASSERT_TRUE(anytime(&t, &tm, GT_MODE_ZONE, z));
    int off = misc_gettz_time(nullptr, 0, t, GT_MODE_ZONE, z, 0);
    char stamp[64];
    strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
    // The sign is printed by itself and the parts from the absolute value: -12600 becomes -03:30.
    // Formatting the signed quotient instead would lose the sign for offsets of less than an hour.
    snprintf(buf, sizeof buf, "%s%c%02d:%02d", stamp, off < 0 ? '-' : '+', abs(off) / 3600, abs(off) % 3600 / 60);
    ASSERT_EQ(xmltime2ts(buf, nullptr), t) << buf;

    // Layout 4 with seconds, numeric date and no zone gives a text like 2010.06.01 12:00:00.
    // xmltime2ts refuses dots in a date, so they are turned into hyphens first.
    Time2String(buf, sizeof buf, 4, t, GT_MODE_ZONE, z, 0, 0x1 | 0x8 | 0x10);
    std::string s = buf;
    std::replace(s.begin(), s.end(), '.', '-');
    time_t wall = xmltime2ts(s.c_str(), nullptr);
    // The text names no zone and is read as UTC, so the result is t plus the offset.
    ASSERT_EQ(wall - off, t) << buf;
  }
}

// Loads a decimal-comma numeric locale, building one in a private folder when the system lacks it.
bool UseDecimalCommaLocale(nvtest::TempDir &dir) {
  const char *names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"};
  for (const char *n : names)
    if (setlocale(LC_NUMERIC, n)) return true;
  if (!nvtest::HaveProgram("localedef")) return false;
  std::string cmd = "localedef -i de_DE -f UTF-8 " + nvtest::ShellQuote(dir.file("de_DE.UTF-8")) + " >/dev/null 2>&1";
  nvtest::RunCommand(cmd);
  // LOCPATH points the C library at the folder just built and is needed only while setlocale loads
  // from it. The result of localedef is not examined; whether setlocale succeeds decides.
  setenv("LOCPATH", dir.path().c_str(), 1);
  bool ok = setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  unsetenv("LOCPATH");
  return ok;
}

TEST_F(TimeTest, DecimalCommaLocaleChangesNothing) {
  nvtest::TempDir dir;
  if (!UseDecimalCommaLocale(dir)) GTEST_SKIP() << "no decimal-comma locale can be made here";
  char probe[16];
  snprintf(probe, sizeof probe, "%.1f", 1.5);
  // Proves that the locale really prints a comma; otherwise the checks below would pass without
  // testing anything.
  EXPECT_STREQ(probe, "1,5");
  int ms = 0;
  EXPECT_EQ(hms2daySec("123456.78", &ms), 45296);
  EXPECT_EQ(ms, 780);
  // Reading stops at the fraction, so the +02:00 behind it is not applied and the result is 12:00
  // UTC. The next line has no fraction and gives 10:00 UTC.
  EXPECT_EQ(xmltime2ts("2010-06-01T12:00:00.5+02:00", nullptr), 1275393600);
  EXPECT_EQ(xmltime2ts("2010-06-01T12:00:00+02:00", nullptr), 1275386400);
  char buf[64];
  EXPECT_EQ(misc_gettz_time(buf, sizeof buf, 1686851110, GT_MODE_ZONE, tz_find("Asia/Kolkata"), 0), 19800);
  EXPECT_STREQ(buf, "GMT+5");
  Time2String(buf, sizeof buf, 0, 1275393600, GT_MODE_UTC, 0, 0, 0x18 | 1);
  EXPECT_STREQ(buf, "2010.06.01 12:00:00");
  // The locale belongs to the whole process, so it is put back before other tests format or parse
  // numbers.
  setlocale(LC_NUMERIC, "C");
}

}  // namespace

// Civil dates to days since 1970 against the C library's timegm, round leap rules and eras.
TEST(CivilDays, AgreeWithTimegm) {
  // Day 32 of January is deliberate: timegm carries it over to 1 February, and
  // misc_days_from_civil must run on in the same way.
  const int dates[][3] = {{1970, 1, 1},  {1969, 12, 31}, {2000, 2, 29}, {2000, 3, 1},  {1900, 2, 28}, {1900, 3, 1},
                          {1600, 2, 29}, {2024, 12, 31}, {2100, 3, 1},  {1, 1, 1},     {-1, 12, 31},  {-400, 3, 1},
                          {9999, 12, 31}, {2026, 1, 32}};
  for (const auto &d : dates) {
    struct tm tm = {};
    tm.tm_year = d[0] - 1900, tm.tm_mon = d[1] - 1, tm.tm_mday = d[2];
    // These are midnights in UTC, so the division leaves no remainder and dates before 1970 need
    // no care about rounding.
    const int64_t want = (int64_t)timegm(&tm) / 86400;
    EXPECT_EQ(want, misc_days_from_civil(d[0], d[1], d[2])) << d[0] << "-" << d[1] << "-" << d[2];
  }
}
