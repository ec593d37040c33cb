// Time-zone database: the generated tz.dat against Python's zone list, damaged database files,
// malformed zone data, 64-bit blocks, times outside the table, 400-year repeats, leap seconds.
#include "base/tz.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/bv.h"
#include "support/testutil.h"

namespace {

std::string GeneratedDb() { return nvtest::BinaryPath("resources/tz/tz.dat"); }

// ---- TZif data built in the test ----

struct TType {
  // Seconds to add to UTC: 3600 is one hour ahead.
  int32_t utoff;
  // 0 or 1 in valid data; a test below sets 2 to have the zone refused.
  uint8_t isdst;
  // Byte offset into the block's characters, not a running number: in "STD\0DST\0" the second name
  // is at 4.
  uint8_t abbr;
};

// The contents of one TZif data block. ats and idx run in parallel: from ats[i] on, types[idx[i]]
// applies. Nothing here checks that, so tests can build broken blocks.
struct Block {
  std::vector<int64_t> ats;
  std::vector<uint8_t> idx;
  std::vector<TType> types;
  std::string chars;
  // Time of the leap second and the total correction from then on, not the change.
  std::vector<std::pair<int64_t, int32_t>> leaps;
  // When false, both indicator counts are written as 0 and the two arrays are left out.
  bool indicators = true;
  // Count overrides (-1: the real count).
  int64_t timecnt = -1, typecnt = -1, charcnt = -1, leapcnt = -1;
};

// Writes big-endian, as TZif requires, and keeps only the low 32 bits: 1000 becomes 00 00 03 E8.
// Larger times are cut without notice when a block is written with 4-byte times.
void Put32(std::string *s, int64_t v) {
  uint32_t u = (uint32_t)v;
  for (int i = 3; i >= 0; i--) s->push_back((char)(u >> (8 * i)));
}
void Put64(std::string *s, int64_t v) {
  for (int i = 7; i >= 0; i--) s->push_back((char)((uint64_t)v >> (8 * i)));
}

// Writes a 44-byte header (magic, version, 15 zero bytes, six counts) and then the data. The
// overrides change only the counts in the header, never the data, so a block can claim more than
// it holds.
std::string Serialize(const Block &b, int timesize, char version) {
  std::string s = "TZif";
  s.push_back(version);
  s.append(15, '\0');
  int n_ind = b.indicators ? (int)b.types.size() : 0;
  // The format fixes the order of the counts: the two indicator counts, leap seconds, times,
  // types, characters. The time count therefore starts at byte 32, which a test below patches.
  Put32(&s, n_ind);
  Put32(&s, n_ind);
  Put32(&s, b.leapcnt >= 0 ? b.leapcnt : (int64_t)b.leaps.size());
  Put32(&s, b.timecnt >= 0 ? b.timecnt : (int64_t)b.ats.size());
  Put32(&s, b.typecnt >= 0 ? b.typecnt : (int64_t)b.types.size());
  Put32(&s, b.charcnt >= 0 ? b.charcnt : (int64_t)b.chars.size());
  for (int64_t t : b.ats) timesize == 4 ? Put32(&s, t) : Put64(&s, t);
  for (uint8_t i : b.idx) s.push_back((char)i);
  for (const TType &t : b.types) {
    Put32(&s, t.utoff);
    s.push_back((char)t.isdst);
    s.push_back((char)t.abbr);
  }
  s += b.chars;
  // Only the time of a leap record grows to 8 bytes in a 64-bit block; the correction stays at 4.
  for (auto &l : b.leaps) {
    timesize == 4 ? Put32(&s, l.first) : Put64(&s, l.first);
    Put32(&s, l.second);
  }
  for (int i = 0; i < n_ind; i++) s.push_back(0);
  for (int i = 0; i < n_ind; i++) s.push_back(0);
  return s;
}

// Version-2 data: a first block with 32-bit times (v1) and the real 64-bit block (v2).
std::string Tzif2(const Block &v1, const Block &v2) {
  // The 64-bit block is followed by a footer, a TZ rule between two newlines.
  return Serialize(v1, 4, '2') + Serialize(v2, 8, '2') + "\nXXX0\n";
}
std::string Tzif2(const Block &b) { return Tzif2(b, b); }

// A plain zone: +1h standard "STD", +2h daylight "DST", switching at the given times.
Block Simple(const std::vector<int64_t> &ats) {
  Block b;
  b.types = {{3600, 0, 0}, {7200, 1, 4}};
  // The explicit length keeps both zero bytes; without it the string would end after "STD".
  b.chars = std::string("STD\0DST\0", 8);
  for (size_t i = 0; i < ats.size(); i++) {
    b.ats.push_back(ats[i]);
    // Even positions switch to daylight and odd ones back, so Simple({0}) is standard before 0 and
    // daylight from then on.
    b.idx.push_back((uint8_t)(i % 2 ? 0 : 1));
  }
  return b;
}

struct Zone {
  std::string name, data;
};

// Writes a database file; version and count as given (count -1: the number of zones).
void WriteDb(const std::string &path, const std::vector<Zone> &zones, int32_t version = 1, int64_t count = -1) {
  bv_st bv;
  memset(&bv, 0, sizeof bv);
  ASSERT_EQ(bv_fopen_write2(&bv, path.c_str(), 0), 0);
  bv_save_int32(&bv, version);
  // A count above zones.size() makes the header promise zones that the file does not hold.
  bv_save_uint32(&bv, (uint32_t)(count >= 0 ? count : (int64_t)zones.size()));
  bv_write_record(&bv);
  for (const Zone &z : zones) {
    bv_save_str(&bv, z.name.c_str());
    bv_save_bin(&bv, z.data.data(), (uint32_t)z.data.size());
    bv_write_record(&bv);
  }
  ASSERT_EQ(bv.status, 0);
  ASSERT_EQ(bv_fclose2(&bv, 0), 0);
}

// Converts t in the zone with this index. The result is zeroed first, so a refused conversion
// leaves no random fields; pass ok to tell a refusal from a real time.
struct tm Conv(int64_t t, int index, bool *ok = nullptr) {
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  time_t tt = (time_t)t;
  bool r = tz_time(&tt, &tm, index) != nullptr;
  if (ok) *ok = r;
  return tm;
}

// Date, time, weekday (0 is Sunday), day of the year from 0, daylight flag. The tests cut out
// pieces by position, such as substr(11, 8) for the time, which works only with four-digit years.
std::string Fmt(const struct tm &tm) {
  char b[80];
  snprintf(b, sizeof b, "%d-%02d-%02d %02d:%02d:%02d w%d y%d d%d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
           tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday, tm.tm_yday, tm.tm_isdst);
  return b;
}

// Every test starts and ends without a loaded database.
class TzTest : public ::testing::Test {
 protected:
  // The database is global to the process, so one left by another test would make tz_init fail.
  // The result is ignored, as there may be nothing to free.
  void SetUp() override { tz_free(); }
  void TearDown() override { tz_free(); }
  nvtest::TempDir dir_;
};

TEST_F(TzTest, GeneratedDatabaseHoldsEveryZonePythonKnows) {
  ASSERT_EQ(tz_init(GeneratedDb().c_str()), 0) << "build the tzdat target";
  std::string out;
  ASSERT_EQ(nvtest::RunCommand(std::string(nvtest::Python()) +
                                   " -c 'import zoneinfo; print(\"\\n\".join(sorted(zoneinfo.available_timezones())))'",
                               &out),
            0);
  std::istringstream in(out);
  std::string name;
  std::set<std::string> python;
  while (std::getline(in, name))
    if (name != "localtime") python.insert(name);  // the host's setting, no zone of its own
  ASSERT_GT(python.size(), 500u);
  int n = 0;
  while (tz_idok(n)) n++;
  // Equal counts, together with the lookup of each Python name below, leave no room for an extra
  // zone in the database.
  EXPECT_EQ((size_t)n, python.size());
  for (const std::string &z : python) {
    int i = tz_find(z.c_str());
    ASSERT_GE(i, 0) << z;
    // tz_find ignores case, so the spelling has to be checked through the name.
    EXPECT_EQ(tz_name(i), z);
  }
  // tz_init does not look into the zone data; loading each zone proves that its data can be read.
  for (int i = 0; i < n; i++) EXPECT_EQ(tz_load(i), i) << tz_name(i);
}

TEST_F(TzTest, FindNamesAndLifecycle) {
  // Without a database a lookup gives -12, the same code as for an unknown name.
  EXPECT_EQ(tz_find("America/New_York"), -12);
  EXPECT_EQ(tz_free(), -12);
  EXPECT_EQ(tz_init(nullptr), -1);
  std::string path = dir_.file("tz.dat");
  // Indexes follow the order in the file: Kiel 0, New York 1, the empty name 2.
  WriteDb(path, {{"Europe/Kiel", Tzif2(Simple({0}))}, {"America/New_York", Tzif2(Simple({0}))}, {"", Tzif2(Simple({}))}});
  ASSERT_EQ(tz_init(path.c_str()), 0);
  // One leading colon, as a TZ setting may have, is skipped; a second one counts as part of the
  // name.
  EXPECT_EQ(tz_find(":america/new_york"), 1);
  EXPECT_EQ(tz_find("AMERICA/NEW_YORK"), 1);
  EXPECT_EQ(tz_find("::America/New_York"), -12);
  EXPECT_EQ(tz_find("Nowhere/Land"), -12);
  EXPECT_EQ(tz_find(nullptr), -1);
  EXPECT_STREQ(tz_name(0), "Europe/Kiel");
  // A bad index gives a printable name, not null.
  EXPECT_STREQ(tz_name(-1), "unknown");
  EXPECT_STREQ(tz_name(3), "unknown");
  EXPECT_EQ(tz_idok(2), 1);
  EXPECT_EQ(tz_idok(3), 0);
  EXPECT_EQ(tz_idok(-1), 0);
  EXPECT_EQ(tz_load(-1), -12);
  EXPECT_EQ(tz_load(3), -12);
  // A second tz_init is refused and the loaded database stays in use, as the next lookup shows.
  EXPECT_EQ(tz_init(path.c_str()), -16);
  EXPECT_EQ(tz_find("Europe/Kiel"), 0);
  EXPECT_EQ(tz_free(), 0);
  EXPECT_EQ(tz_free(), -12);
  EXPECT_EQ(tz_idok(0), 0);
  bool ok = true;
  Conv(0, 0, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(tz_init(path.c_str()), 0);  // loads again after a free
}

TEST_F(TzTest, HostileDamagedDatabaseFilesLoadNothing) {
  std::string good = Tzif2(Simple({0}));
  // The text names the case, selects the damage in the loop and forms the file name.
  struct Case {
    const char *what;
    int want;
  } cases[] = {{"version 2", -17}, {"count 10001", -17}, {"missing zone", -17}, {"wrong field", -17},
               {"no version record", -17}, {"blank header", -17}, {"cut short", -17}, {"missing file", -12}};
  for (const Case &c : cases) {
    std::string path = dir_.file(std::string(c.what) + ".dat");
    std::string w = c.what;
    if (w == "version 2") WriteDb(path, {{"A", good}}, 2);
    if (w == "count 10001") WriteDb(path, {{"A", good}}, 1, 10001);
    if (w == "missing zone") WriteDb(path, {{"A", good}, {"B", good}}, 1, 3);
    if (w == "wrong field" || w == "no version record") {
      // WriteDb writes only well-formed records, so these two files are built by hand. In the
      // second case the file is closed without any record.
      bv_st bv;
      memset(&bv, 0, sizeof bv);
      ASSERT_EQ(bv_fopen_write2(&bv, path.c_str(), 0), 0);
      if (w == "wrong field") {
        bv_save_int32(&bv, 1);
        bv_save_uint32(&bv, 1);
        bv_write_record(&bv);
        bv_save_int32(&bv, 5);  // an int32 where the name should be
        bv_save_bin(&bv, good.data(), (uint32_t)good.size());
        bv_write_record(&bv);
      }
      ASSERT_EQ(bv_fclose2(&bv, 0), 0);
    }
    if (w == "blank header") nvtest::WriteFile(path, std::string(16, '\0'));
    if (w == "cut short") {
      WriteDb(path, {{"A", good}, {"B", good}});
      std::string bytes;
      nvtest::ReadFile(path, &bytes);
      // The first zone is still complete here, yet it must not be kept.
      nvtest::WriteFile(path, bytes.substr(0, bytes.size() - 10));
    }
    EXPECT_EQ(tz_init(path.c_str()), c.want) << c.what;
    // After a failed tz_init the state is that of no database at all: no valid index, no names,
    // nothing to free.
    EXPECT_EQ(tz_idok(0), 0) << c.what;
    EXPECT_EQ(tz_find("A"), -12) << c.what;
    EXPECT_EQ(tz_free(), -12) << c.what;
  }
  // Nothing stays behind: a good file loads afterwards.
  std::string path = dir_.file("good.dat");
  WriteDb(path, {{"A", good}});
  EXPECT_EQ(tz_init(path.c_str()), 0);
  EXPECT_EQ(tz_find("a"), 0);
}

TEST_F(TzTest, HostileMalformedZoneDataStaysUnusable) {
  std::vector<Zone> zones;
  // Index 0 is the sound zone; every zone after it must be refused by tz_load, while tz_init
  // accepts the file as a whole.
  zones.push_back({"good", Tzif2(Simple({0, 1000000}))});
  Block b;
  b = Simple({});
  for (int i = 0; i < 1201; i++) {
    b.ats.push_back(i * 1000);
    b.idx.push_back(0);
  }
  zones.push_back({"1201 transitions", Tzif2(b)});
  b = Simple({0, 10});
  // Two types exist, so 1 is the highest valid index and 2 is the first one past the end.
  b.idx[1] = 2;
  zones.push_back({"type index = type count", Tzif2(b)});
  b = Simple({});
  b.types.clear();
  zones.push_back({"no types", Tzif2(b)});
  b = Simple({0});
  b.types[1].isdst = 2;
  zones.push_back({"daylight flag 2", Tzif2(b)});
  b = Simple({0});
  // The block has 8 characters, at offsets 0 to 7.
  b.types[1].abbr = 9;
  zones.push_back({"abbreviation past the characters", Tzif2(b)});
  b = Simple({0});
  b.chars = std::string(51, 'A');
  zones.push_back({"51 characters", Tzif2(b)});
  b = Simple({0});
  for (int i = 0; i < 51; i++) b.leaps.push_back({i * 100000, i + 1});
  zones.push_back({"51 leap records", Tzif2(b)});
  b = Simple({0});
  b.timecnt = 5;
  zones.push_back({"counts past the data", Serialize(b, 4, '\0')});
  b = Simple({0});
  b.timecnt = -1;
  // In the overrides -1 means the real count, so a negative count has to be patched into the
  // bytes. Offset 32 is the time count.
  zones.push_back({"negative count", Serialize(b, 4, '\0').replace(32, 4, "\xff\xff\xff\xff")});
  // The header takes 44 bytes, two times 8, two indexes 2 and two types 12, which makes 66. The
  // cut at 70 falls inside the abbreviation characters.
  zones.push_back({"truncated", Tzif2(Simple({0, 1})).substr(0, 70)});
  zones.push_back({"header only", std::string("TZif2", 5) + std::string(39, '\0')});
  zones.push_back({"empty", ""});
  zones.push_back({"too large", Tzif2(Simple({0})) + std::string(TZ_MAX_DATA, '\n')});
  b = Simple({0});
  // Version 2 announces a 64-bit block, but the data ends after the 32-bit one.
  zones.push_back({"second block missing", Serialize(b, 4, '2')});
  std::string path = dir_.file("tz.dat");
  WriteDb(path, zones);
  ASSERT_EQ(tz_init(path.c_str()), 0);
  ASSERT_EQ(tz_load(0), 0);
  for (size_t i = 1; i < zones.size(); i++) {
    // The second round shows that a failed load is not remembered as a loaded zone.
    for (int round = 0; round < 2; round++) EXPECT_EQ(tz_load((int)i), -17) << zones[i].name;
    bool ok = true;
    Conv(0, (int)i, &ok);
    EXPECT_FALSE(ok) << zones[i].name;
  }
  bool ok = false;
  // 500000 lies between the two transitions, so daylight time applies: 18:53:20 UTC plus two
  // hours. The broken neighbours do not disturb the good zone.
  EXPECT_EQ(Fmt(Conv(500000, 0, &ok)), "1970-01-06 20:53:20 w2 y5 d1");
  EXPECT_TRUE(ok);
}

TEST_F(TzTest, BlocksTypesBeforeTheTableAndOutOfOrderTimes) {
  std::vector<Zone> zones;
  // Version 0: 32-bit block only.
  zones.push_back({"v1", Serialize(Simple({100000, 200000}), 4, '\0')});
  // Version 2 whose 32-bit block says UTC: the 64-bit block wins, reaching before 1901 and past 2038.
  Block v1;
  v1.types = {{0, 0, 0}};
  v1.chars = std::string("UTC\0", 4);
  zones.push_back({"v2", Tzif2(v1, Simple({-5000000000LL, -4000000000LL, 3000000000LL, 4000000000LL}))});
  // Before the first transition: the first standard type, even when a daylight type comes first.
  Block d;
  // Type 0 is daylight, so simply taking the first type would give +2h before the table instead of
  // -5h.
  d.types = {{7200, 1, 0}, {-18000, 0, 4}, {3600, 0, 8}};
  d.chars = std::string("DDD\0SSS\0TTT\0", 12);
  d.ats = {1000};
  d.idx = {2};
  zones.push_back({"dst first", Tzif2(d)});
  Block all;
  all.types = {{7200, 1, 0}, {10800, 1, 0}};
  all.chars = std::string("DDD\0", 4);
  all.ats = {1000};
  all.idx = {1};
  zones.push_back({"all dst", Tzif2(all)});
  // A time that goes back: the table ends after the greater time.
  Block o = Simple({100, 300, 200, 400});
  zones.push_back({"out of order", Tzif2(o)});
  Block none;
  none.types = {{-36000, 0, 0}};
  none.chars = std::string("HST\0", 4);
  zones.push_back({"no transitions", Tzif2(none)});
  std::string path = dir_.file("tz.dat");
  WriteDb(path, zones);
  ASSERT_EQ(tz_init(path.c_str()), 0);

  EXPECT_EQ(Fmt(Conv(99999, 0)), "1970-01-02 04:46:39 w5 y1 d0");
  // The transition second itself belongs to the new type: 03:46:40 UTC is shown with +2h, one
  // second earlier still with +1h.
  EXPECT_EQ(Fmt(Conv(100000, 0)), "1970-01-02 05:46:40 w5 y1 d1");
  EXPECT_EQ(Fmt(Conv(200000, 0)), "1970-01-03 08:33:20 w6 y2 d0");
  // 1811 and 2096: far outside 32-bit times.
  EXPECT_EQ(Fmt(Conv(-5000000000LL - 1, 1)), "1811-07-23 16:06:39 w2 y203 d0");
  EXPECT_EQ(Fmt(Conv(-5000000000LL, 1)), "1811-07-23 17:06:40 w2 y203 d1");
  EXPECT_EQ(Fmt(Conv(3000000000LL, 1)), "2065-01-24 07:20:00 w6 y23 d1");
  EXPECT_EQ(Fmt(Conv(4000000000LL, 1)), "2096-10-02 08:06:40 w2 y275 d0");
  // Standard time since -4000000000 gives 01:00; the 32-bit block would give 00:00.
  EXPECT_EQ(Fmt(Conv(0, 1)), "1970-01-01 01:00:00 w4 y0 d0");

  EXPECT_EQ(Fmt(Conv(999, 2)), "1969-12-31 19:16:39 w3 y364 d0");  // SSS, the first standard type
  EXPECT_EQ(Fmt(Conv(1000, 2)), "1970-01-01 01:16:40 w4 y0 d0");
  EXPECT_EQ(Fmt(Conv(999, 3)), "1970-01-01 02:16:39 w4 y0 d1");  // all daylight: type 0
  EXPECT_EQ(Fmt(Conv(250, 4)), "1970-01-01 02:04:10 w4 y0 d1");   // the type of 100
  EXPECT_EQ(Fmt(Conv(500, 4)), "1970-01-01 01:08:20 w4 y0 d0");   // 300 is the last; 200, 400 cut off
  // A zone without transitions uses its only type at any time. The date must also come out right
  // for negative years, where division has to round down.
  EXPECT_EQ(Fmt(Conv(-1000000000000LL, 5)), "-29719-04-05 12:13:20 w2 y94 d0");
}

TEST_F(TzTest, TableThatRepeatsAfter400Years) {
  // 400 Gregorian years: 146097 days of 86400 seconds. That is exactly 20871 weeks, so weekdays
  // repeat as well.
  const int64_t R = 12622780800LL;
  const int64_t t0 = 946684800;  // 2000-01-01 00:00 UTC
  Block b = Simple({t0, t0 + 86400 * 100, t0 + R});
  // First and last transition are exactly R apart and have the same type, which makes the table a
  // repeating one. In the second zone the last transition comes one second too early.
  b.idx = {0, 1, 0};
  std::string path = dir_.file("tz.dat");
  WriteDb(path, {{"repeat", Tzif2(b)}, {"no repeat", Tzif2(Simple({t0, t0 + 86400 * 100, t0 + R - 1}))}});
  ASSERT_EQ(tz_init(path.c_str()), 0);
  // One time in the standard stretch, one in the daylight stretch and one just before the table
  // ends.
  const int64_t inside[] = {t0 + 86400 * 50 + 12345, t0 + 86400 * 150 + 777, t0 + R - 5};
  for (int64_t t : inside) {
    struct tm base = Conv(t, 0);
    for (int k = 1; k <= 3; k++) {
      // Both directions, so times before the table are mapped into it as well as times after it.
      for (int dir : {1, -1}) {
        bool ok = false;
        struct tm tm = Conv(t + dir * k * R, 0, &ok);
        ASSERT_TRUE(ok) << t << " " << k;
        EXPECT_EQ(tm.tm_year, base.tm_year + dir * 400 * k);
        EXPECT_EQ(tm.tm_mon, base.tm_mon);
        EXPECT_EQ(tm.tm_mday, base.tm_mday);
        EXPECT_EQ(tm.tm_hour, base.tm_hour);
        EXPECT_EQ(tm.tm_min, base.tm_min);
        EXPECT_EQ(tm.tm_sec, base.tm_sec);
        EXPECT_EQ(tm.tm_wday, base.tm_wday);
        EXPECT_EQ(tm.tm_isdst, base.tm_isdst);
      }
    }
  }
  // Without the repeat, times after the table keep its last type.
  EXPECT_EQ(Conv(t0 + 86400 * 50 + 2 * R, 0).tm_isdst, 0);
  // The last of the three transitions is at an even position, so Simple made it daylight.
  EXPECT_EQ(Conv(t0 + 86400 * 50 + 2 * R, 1).tm_isdst, 1);
}

// Transition times of opposite extremes: their distance overflows 64 bits, and wrapped it
// would equal one 400-year cycle, taking the table for a repeating one.
TEST_F(TzTest, ExtremeTransitionTimesAreNotTakenForARepeat) {
  const int64_t R = 12622780800LL;
  const int64_t top = INT64_MAX - 5;
  // Added as unsigned, because signed overflow is undefined in C++.
  Block b = Simple({top, (int64_t)((uint64_t)top + (uint64_t)R)});  // the second wraps below
  // Equal types, as in a real repeat, so that only the distance can tell the two apart.
  b.idx = {0, 0};
  std::string path = dir_.file("tz.dat");
  WriteDb(path, {{"extremes", Tzif2(b)}});
  ASSERT_EQ(tz_init(path.c_str()), 0);
  bool ok = false;
  EXPECT_EQ(Fmt(Conv(0, 0, &ok)), "1970-01-01 01:00:00 w4 y0 d0");  // before the table: STD
  EXPECT_TRUE(ok);
}

TEST_F(TzTest, LeapSecondsReadAsSecond60) {
  // A crafted zone: one leap second at 60, a run of two at 121 and 122, one removed at 5000.
  Block b;
  b.types = {{0, 0, 0}};
  b.chars = std::string("UTC\0", 4);
  // The corrections are totals. 121 - 2 and 122 - 3 both give 119, or 00:01:59, and the run then
  // shows them as seconds 60 and 61. At 5000 the total drops from 3 to 2, so 01:23:17 is skipped.
  b.leaps = {{60, 1}, {121, 2}, {122, 3}, {5000, 2}};
  std::string path = dir_.file("tz.dat");
  std::string right;
  // A file no larger than the 44-byte header has no data, and the comparison with the system is
  // then skipped.
  bool have_right = nvtest::ReadFile("/usr/share/zoneinfo/right/UTC", &right) && right.size() > 44;
  std::vector<Zone> zones = {{"crafted", Tzif2(b)}};
  if (have_right) zones.push_back({"right/UTC", right});
  WriteDb(path, zones);
  ASSERT_EQ(tz_init(path.c_str()), 0);
  struct Case {
    int64_t t;
    const char *want;
  } cases[] = {{59, "00:00:59"}, {60, "00:00:60"}, {61, "00:01:00"}, {121, "00:01:60"},
               {122, "00:01:61"}, {123, "00:02:00"}, {4999, "01:23:16"}, {5000, "01:23:18"}};
  for (const Case &c : cases) EXPECT_EQ(Fmt(Conv(c.t, 0)).substr(11, 8), c.want) << c.t;
  if (!have_right) GTEST_SKIP() << "no right/UTC zone file";
  // The system library is the peer for real leap-second data.
  const char *old = getenv("TZ");
  // Copied because setenv may invalidate the pointer that getenv returned.
  std::string saved = old ? old : "";
  setenv("TZ", ":right/UTC", 1);
  // localtime_r need not look at TZ again by itself.
  tzset();
  auto peer = [](int64_t t) {
    struct tm want;
    memset(&want, 0, sizeof want);
    time_t tt = (time_t)t;
    localtime_r(&tt, &want);
    char buf[32];
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &want);
    return std::string(buf);
  };
  int sixty = 0;
  // The extra 7 seconds move the time of day along from step to step.
  for (int64_t t = 78796000; t < 1500000000; t += 86400 * 5 + 7) {
    ASSERT_EQ(Fmt(Conv(t, 1)).substr(0, 19), peer(t)) << t;
  }
  // Around every leap second the system library knows: the last day of June and December.
  for (int y = 1972; y <= 2016; y++) {
    for (int mon : {6, 12}) {
      struct tm day;
      memset(&day, 0, sizeof day);
      day.tm_year = y - 1900;
      // The day after the last of June or December: 1 July, or 1 January of the following year.
      day.tm_mon = mon == 6 ? 6 : 0;
      day.tm_mday = 1;
      if (mon == 12) day.tm_year++;
      int64_t midnight = (int64_t)timegm(&day) + 27;  // past every correction
      // The window runs from 13 seconds before timegm's midnight to 32 after it, so a turn of the
      // day shifted by up to 27 leap seconds falls inside.
      for (int64_t t = midnight - 40; t <= midnight + 5; t++) {
        std::string want = peer(t);
        ASSERT_EQ(Fmt(Conv(t, 1)).substr(0, 19), want) << t;
        if (want.substr(17, 2) == "60") sixty++;
      }
    }
  }
  // 27 leap seconds were inserted from 1972 to 2016. The count proves that the windows really met
  // them all.
  EXPECT_EQ(sixty, 27);
  for (int64_t t : {78796800LL, 94694401LL, 1483228826LL}) {
    struct tm want;
    time_t tt = (time_t)t;
    localtime_r(&tt, &want);
    EXPECT_EQ(want.tm_sec, 60) << t;
    EXPECT_EQ(Conv(t, 1).tm_sec, 60) << t;
  }
  // The rest of the process must see the old setting again, including the case that TZ was not set
  // at all.
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// Thread body: returns the number of failed conversions in the pointer itself, so nothing is
// allocated and the checks stay in the main thread. The steps of 30 days reach from 1970 into the
// 2130s.
void *ConvertMany(void *arg) {
  int index = *(int *)arg;
  long bad = 0;
  for (int i = 0; i < 2000; i++) {
    struct tm tm;
    time_t t = (time_t)i * 86400 * 30;
    if (!tz_time(&t, &tm, index)) bad++;
  }
  return (void *)bad;
}

TEST_F(TzTest, FirstUseFromManyThreads) {
  ASSERT_EQ(tz_init(GeneratedDb().c_str()), 0);
  int zones[4] = {tz_find("Europe/Berlin"), tz_find("America/Sao_Paulo"), tz_find("Asia/Tehran"),
                  tz_find("Pacific/Apia")};
  pthread_t th[16];
  // No zone has been loaded yet, and four threads share each zone, so they compete for its first
  // load. The zones array outlives the threads because all are joined below.
  for (int i = 0; i < 16; i++) ASSERT_EQ(pthread_create(&th[i], nullptr, ConvertMany, &zones[i % 4]), 0);
  for (int i = 0; i < 16; i++) {
    void *bad = nullptr;
    pthread_join(th[i], &bad);
    EXPECT_EQ((long)bad, 0);
  }
}

TEST(TzMath, LeapDays) {
  EXPECT_EQ(leaps_thru_end_of(0), 0);
  EXPECT_EQ(leaps_thru_end_of(4), 1);
  // 1969 / 4 - 1969 / 100 + 1969 / 400 = 492 - 19 + 4 = 477.
  EXPECT_EQ(leaps_thru_end_of(1969), 477);
  EXPECT_EQ(leaps_thru_end_of(2000), 485);
  EXPECT_EQ(leaps_thru_end_of(-1), -1);  // year 0 is a leap year
  // Years -4 and 0 lie between -5 and the starting point, hence -2.
  EXPECT_EQ(leaps_thru_end_of(-5), -2);
}

}  // namespace
