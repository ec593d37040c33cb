// The decoder's second warning module and its common text, number, file and time utilities.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "grib/myerror.h"
#include "grib/myutil.h"
#include "support/testutil.h"

namespace {

// Empties the warning module's memory text into a string. The buffer handed back belongs to the
// caller and is freed here; a pointer left null reads as an empty string.
std::string Take() {
  char *m = nullptr;
  myWarnTakeBuffer(0, &m);
  std::string s = m ? m : "";
  free(m);
  return s;
}

}  // namespace

// Level n takes severity n and above, so in the first row memory at level 1 gets all five messages
// while the log at level 2 leaves out the note. Memory and log are set separately and compared
// separately.
TEST(GribWarnings, EachOutputTakesTheSeveritiesOfItsLevel) {
  nvtest::TempDir d;
  struct {
    const char *what;
    int mem, file;
    std::string memWant, fileWant;
  } cases[] = {
      {"everything to memory, warnings and errors to the log", 1, 2, "note 1\nwarn 2\nerr 3\n(a.c line 12) loc 2\nbare 3\n",
       "warn 2\nerr 3\n(a.c line 12) loc 2\nbare 3\n"},
      {"errors only", 3, 3, "err 3\nbare 3\n", "err 3\nbare 3\n"},
      {"levels above 3 count as 3", 9, 7, "err 3\nbare 3\n", "err 3\nbare 3\n"},
      {"off", 0, 0, "", ""},
      {"negative levels are off", -1, -5, "", ""},
  };
  for (auto &c : cases) {
    std::string log = d.file("log.txt");
    FILE *fp = fopen(log.c_str(), "w");
    ASSERT_TRUE(fp);
    myWarnSetLevels(0, 0, c.mem, c.file, fp);
    // Drops whatever an earlier row or test left in memory, since the comparison below expects
    // this row's text alone.
    Take();
    EXPECT_EQ(0, myWarn_Note("note %d\n", 1)) << c.what;
    EXPECT_EQ(0, myWarn_Warn("warn %d\n", 2)) << c.what;
    EXPECT_EQ(0, myWarn_Err("err %d\n", 3)) << c.what;
    EXPECT_EQ(0, myWarn_Loc(2, "a.c", 12, "loc %d\n", 2)) << c.what;
    EXPECT_EQ(0, myWarn_Loc(3, nullptr, 12, "bare %d\n", 3)) << c.what;
    char *m = nullptr;
    // The log is opened a second time below to read it back, so its buffered text has to reach the
    // file first.
    myWarnTakeBuffer(1, &m);  // closes the log
    EXPECT_EQ(c.memWant, m ? m : "") << c.what;
    free(m);
    std::string got;
    nvtest::ReadFile(log, &got);
    EXPECT_EQ(c.fileWant, got) << c.what;
    EXPECT_EQ("", Take()) << c.what << ": the memory text was handed over";
  }
  // no log stream: the file level is off and nothing is written anywhere but memory
  myWarnSetLevels(0, 0, 1, 1, nullptr);
  EXPECT_EQ(0, myWarn_Err("only %s\n", "memory"));
  EXPECT_EQ("only memory\n", Take());
  myWarnSetLevels(0, 1, 0, 0, nullptr);  // as at start
}

TEST(GribUtil, LinesAndSplitting) {
  nvtest::TempDir d;
  std::string f = d.file("lines.txt");
  // The 200 characters, a newline and the terminator need 202 bytes, which makes the buffer grow
  // from 80 over 160 to 240.
  std::string longLine(200, 'x');
  nvtest::WriteFile(f, "one\n" + longLine + "\nlast");
  FILE *fp = fopen(f.c_str(), "r");
  ASSERT_TRUE(fp);
  // The last line counts although it has no newline. The loop below reads from the first line
  // without a rewind here, so the count has to leave the stream at its start.
  EXPECT_EQ(3u, myCntNumLines(fp));
  char *buf = nullptr;
  size_t size = 0;
  std::vector<std::string> lines;
  size_t n;
  // One buffer serves every line and may move as it grows, hence the copy into the vector. A
  // length of 0 means the end of the file, as even an empty line would still have its newline.
  while ((n = reallocFGets(&buf, &size, fp)) > 0) {
    EXPECT_EQ(n, strlen(buf));
    lines.push_back(buf);
  }
  EXPECT_EQ(0u, size % 80);  // grown 80 bytes at a time
  EXPECT_GE(size, 202u);
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("one\n", lines[0]);
  EXPECT_EQ(longLine + "\n", lines[1]);
  EXPECT_EQ("last", lines[2]);
  free(buf);
  fclose(fp);
  struct {
    const char *text;
    char sep, trim;
    std::vector<std::string> want;
  } cases[] = {
      {"a, b ,c", ',', 1, {"a", "b", "c"}},
      {"a, b ,c", ',', 0, {"a", " b ", "c"}},
      {"", ',', 1, {""}},
      {"x::y:", ':', 0, {"x", "", "y", ""}},
      {"no separator", ',', 0, {"no separator"}},
  };
  // Empty pieces are kept: "x::y:" splits into four, the second and the last empty, and an empty
  // text into one empty piece.
  for (auto &c : cases) {
    size_t argc = 0;
    char **argv = nullptr;
    ASSERT_EQ(0, mySplit(c.text, c.sep, &argc, &argv, c.trim)) << c.text;
    ASSERT_EQ(c.want.size(), argc) << c.text;
    for (size_t i = 0; i < argc; i++) {
      EXPECT_EQ(c.want[i], argv[i]) << c.text << " " << i;
      // Each piece is an allocation of its own, to be freed before the array that points to it.
      free(argv[i]);
    }
    free(argv);
  }
}

TEST(GribUtil, Numbers) {
  struct {
    const char *text;
    // The ok columns are the three parsers' return values, and the number after each is what must
    // be stored, 0 for a refused text.
    int okI;
    int32_t i;
    int okF;
    double f;
    int okReal;
    double real;
  } cases[] = {
      {"42", 1, 42, 1, 42, 1, 42},
      {"  -17  ", 1, -17, 1, -17, 0, 0},
      {"12, ", 1, 12, 1, 12, 0, 0},
      {"3.25", 0, 0, 1, 3.25, 1, 3.25},
      {"-3.25", 0, 0, 1, -3.25, 1, -3.25},
      {"1e3", 0, 0, 1, 1000, 0, 0},
      {"12abc", 0, 0, 0, 0, 0, 0},
      {"12,3", 0, 0, 0, 0, 0, 0},
      {"", 0, 0, 0, 0, 0, 0},
      {"1.2.3", 0, 0, 0, 0, 0, 0},
      {"99999999999", 0, 0, 1, 99999999999.0, 1, 99999999999.0},
  };
  for (auto &c : cases) {
    // Starting from -1 shows that a refusal really writes 0 and does not leave the variable as it
    // was.
    int32_t i = -1;
    double f = -1, r = -1;
    EXPECT_EQ(c.okI, myAtoI(c.text, &i)) << c.text;
    EXPECT_EQ(c.i, i) << c.text;
    EXPECT_EQ(c.okF, myAtoF(c.text, &f)) << c.text;
    EXPECT_DOUBLE_EQ(c.f, f) << c.text;
    EXPECT_EQ(c.okReal, myIsReal_old(c.text, &r)) << c.text;
    EXPECT_DOUBLE_EQ(c.real, r) << c.text;
  }
  struct {
    double v, lo, hi, want;
  } cyc[] = {
      {370, 0, 360, 10}, {-10, 0, 360, 350}, {360, 0, 360, 0}, {-190, -180, 180, 170},
      {725, 0, 360, 5},  {45, 0, 360, 45},   {0, 0, 360, 0},   {-720, 0, 360, 0},
  };
  // Whole spans are added or taken away until the value lies from lo up to but not including hi:
  // 725 - 2 x 360 = 5, -190 + 360 = 170, and 360 itself becomes 0.
  for (auto &c : cyc) EXPECT_NEAR(c.want, myCyclicBounds(c.v, c.lo, c.hi), 1e-9) << c.v;
}

TEST(GribUtil, ListsNamesAndFiles) {
  // GetIndexFromStr is given no count and relies on the closing null; ListSearch is told how many
  // entries to look at.
  const char *opts[] = {"alpha", "beta", "gamma", nullptr};
  struct {
    const char *s;
    int want;
  } idx[] = {{"alpha", 0}, {"gamma", 2}, {"delta", -1}, {"Beta", -1}};
  for (auto &c : idx) {
    // A name that is not found must replace the 99 with -1 as well as return -1. "Beta" misses
    // because case counts.
    int at = 99;
    EXPECT_EQ(c.want, GetIndexFromStr(c.s, opts, &at)) << c.s;
    EXPECT_EQ(c.want, at) << c.s;
    EXPECT_EQ(c.want, ListSearch(opts, 3, c.s)) << c.s;
  }
  EXPECT_EQ(-1, ListSearch(opts, 2, "gamma"));  // beyond the count
  struct {
    const char *name, *ext, *want;
  } ext[] = {
      {"file.grb", ".txt", "file.txt"},
      {"a.b.grb", ".idx", "a.b.idx"},
      {"noext", ".txt", "noext.txt"},
      {"dir.d/noext", ".txt", "dir.d/noext.txt"},
      {"dir/f.grb2", "", "dir/f"},
  };
  // Just the last dot of the file name starts an extension: "a.b.grb" keeps "a.b", and the dot in
  // "dir.d/noext" belongs to the directory.
  for (auto &c : ext) {
    char *out = nullptr;
    ASSERT_EQ(0, fileAllocNewExten(c.name, c.ext, &out)) << c.name;
    EXPECT_STREQ(c.want, out) << c.name;
    free(out);
  }
  nvtest::TempDir d;
  std::string f = d.file("data.bin"), exe = d.file("run.sh");
  nvtest::WriteFile(f, "12345");
  nvtest::WriteFile(exe, "#!/bin/sh\n");
  // Set explicitly because the process's umask shapes the mode of a new file. The expected perm
  // values are the owner digits, 6 and 5.
  chmod(f.c_str(), 0640);
  chmod(exe.c_str(), 0500);
  struct {
    std::string path;
    // 0 means not found or a malformed name, 1 a directory, 2 a regular file and 3 something else,
    // such as a device.
    int want;
    char perm;
    size_t size;
  } st[] = {
      {f, 2, 6, 5},
      {exe, 2, 5, 10},
      {d.path(), 1, 7, 0},
      {d.path() + "/", 1, 7, 0},
      {d.file("missing"), 0, 0, 0},
      {"\"" + f, 0, 0, 0},  // an odd number of quotes
      {"/dev/null", 3, 6, 0},
  };
  for (auto &c : st) {
    char perm = -1;
    size_t size = 99;
    time_t t = -1;
    EXPECT_EQ(c.want, myStat(c.path.c_str(), &perm, &size, &t)) << c.path;
    EXPECT_EQ(c.perm, perm) << c.path;
    if (c.want == 2) {
      EXPECT_EQ(c.size, size) << c.path;
      EXPECT_GT(t, 0) << c.path;
    }
  }
}

TEST(GribUtil, FourteenDigitLocalTimes) {
  const char *old = getenv("TZ");
  // Copied at once, since the setenv calls below may invalidate the pointer; after that old just
  // tells whether TZ was set.
  std::string saved = old ? old : "";
  struct {
    const char *tz, *text;
    int rc;
    time_t want;
  } cases[] = {
      {"UTC0", "20240315123000", 0, 1710505800},
      {"EST5EDT", "20240115120000", 0, 1705338000},  // 17:00 UTC in winter
      {"EST5EDT", "20240715120000", 0, 1721059200},  // 16:00 UTC in summer
      {"UTC0", "2024031512300", 1, 0},               // 13 characters
      {"UTC0", "20241315123000", 1, 0},              // month 13
      {"UTC0", "20240315250000", 1, 0},              // hour 25
      {"UTC0", "2024031512300x", 1, 0},
  };
  for (auto &c : cases) {
    // The digits are read as local time, so the zone has to be in force before the call, and tzset
    // makes the C library take it up.
    setenv("TZ", c.tz, 1);
    tzset();
    time_t t = 0;
    fflush(stdout);
    EXPECT_EQ(c.rc, myParseTime3(c.text, &t)) << c.text;
    if (c.rc == 0) {
      EXPECT_EQ(c.want, t) << c.text;
    }
  }
  // An empty TZ is not the same as an unset one, so a variable that was absent is removed again
  // for the tests that follow.
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}
