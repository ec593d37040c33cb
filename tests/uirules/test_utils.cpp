// Window utilities without a window: zoom levels, block bounds, link schemes, progress arithmetic, built-in texts, folders.
#include <gtest/gtest.h>

#include <algorithm>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <string>

#include "support/testutil.h"
#include "uirules/apppath.h"
#include "uirules/blockfit.h"
#include "uirules/eulatext.h"
#include "uirules/progcalc.h"
#include "uirules/zoom.h"

// Checks helpers that need no window: the tests feed plain values or a temporary folder to a
// function and compare results, often through tables of cases. Attention goes to the edges: ends
// of tables, exact fits, integer overflow, a clock or gauge that goes back, and damaged compressed
// data. The time estimate, the log and the pacing carry state from one call to the next, so the
// order of their steps is part of the test. Memory handed out by EulaInflate and the path
// functions is released by the caller with free.
TEST(Zoom, LevelNearestAScale) {
  struct Case {
    int scale;
    bool rule;
    int level;
  } cases[] = {{50000, true, 6},  {50000, false, 7}, {60000, true, 6},         {60000, false, 8},
               {500, false, 0},   {1000, true, 0},   {100000000, false, 19},   {32000000, false, 19},
               {64000000, true, 18}};
  // Scales beyond the table are held to its ends: 500 gives level 0 and 100000000 gives 19. With
  // rule set the level can be lower for the same scale: 50000 gives 6 instead of 7, and 60000
  // gives 6 instead of 8.
  for (auto &c : cases) EXPECT_EQ(auxApproximateZoomLevel(c.scale, c.rule), c.level) << c.scale << " " << c.rule;
  EXPECT_EQ(zoomLevels[0], 1000);
  EXPECT_EQ(zoomLevels[19], 64000000);
}

// The area is 100 by 100 and the end is exclusive: x 1 with width 99 ends at 100 and fits, width
// 100 does not. Empty blocks are refused. The last case would overflow an int if x and w were
// simply added, and a wrapped negative sum would look like a fit.
TEST(BitmapArea, ABlockMayEndOnTheLastColumnAndRow) {
  struct Case {
    int x, y, w, h;
    int fits;
  } cases[] = {{0, 0, 99, 99, 1},   {0, 0, 100, 100, 1}, {1, 0, 99, 10, 1},     {1, 0, 100, 10, 0},
               {0, 1, 10, 100, 0},  {-1, 0, 10, 10, 0},  {0, 0, 0, 10, 0},      {50, 50, 2147483647, 1, 0}};
  for (auto &c : cases)
    EXPECT_EQ(BitmapAreaFits(c.x, c.y, c.w, c.h, 100, 100), c.fits) << c.x << "," << c.y << " " << c.w << "x" << c.h;
}

TEST(HtmlNotice, OnlyWebLinksGoToTheBrowser) {
  const char *yes[] = {"http://example.org/a", "https://example.org", "HTTPS://EXAMPLE.ORG"};
  const char *no[] = {"file:///etc/passwd", "javascript:alert(1)", "mailto:a@b", "ftp://x", "", "httpx://a",
                      "/relative/path", "smb://host/share"};
  for (const char *u : yes) EXPECT_EQ(HtmlLinkAllowed(u), 1) << u;
  for (const char *u : no) EXPECT_EQ(HtmlLinkAllowed(u), 0) << u;
  EXPECT_EQ(HtmlLinkAllowed(nullptr), 0);
}

TEST(Progress, PermilleNeverDividesByZeroOrOverflows) {
  EXPECT_EQ(ProgressPermille(5, 0), 0);
  EXPECT_EQ(ProgressPermille(5, -3), 0);
  EXPECT_EQ(ProgressPermille(1, 2), 500);
  EXPECT_EQ(ProgressPermille(7, 5), 1000);
  // The exact value is about 999.9997; it is cut, not rounded, so the gauge does not read full
  // before the end.
  EXPECT_EQ(ProgressPermille(2147483000, 2147483647), 999);
  // Multiplying this value by 1000 would not fit in 64 bits; the tolerance of 1 allows for
  // precision given up to avoid that.
  EXPECT_NEAR(ProgressPermille(INT64_MAX / 2, INT64_MAX), 500, 1);
}

TEST(Progress, RemainingTimeEstimate) {
  fprog_est_st e{0, 0, 0, 1};
  char label[32] = "";
  EXPECT_EQ(FProgEstimate(&e, 500, 10000, label, sizeof label), 1);
  EXPECT_STREQ(label, "00:00:10");
  // The step time is smoothed: 9600 is 95 % of the earlier 10000 plus 5 % of the new 2000. The 400
  // permille left are four steps of 100, so 4 * 9600 = 38400 ms, shown as 38 s.
  EXPECT_EQ(FProgEstimate(&e, 600, 2000, label, sizeof label), 1);
  EXPECT_STREQ(label, "00:00:38");
  EXPECT_EQ(e.step_ms, 9600);
  // The same value changes nothing.
  EXPECT_EQ(FProgEstimate(&e, 600, 99999, label, sizeof label), 0);
  EXPECT_EQ(e.step_ms, 9600);
  // A change of 5 s or less keeps the label.
  fprog_est_st g{1000, 100, 9, 1};
  strcpy(label, "keep");
  // A step of 100 took 1000 ms and 800 are left, which makes 8 s, only 1 s away from the 9 held in
  // g.
  EXPECT_EQ(FProgEstimate(&g, 200, 1000, label, sizeof label), 0);
  EXPECT_STREQ(label, "keep");
  // A gauge that goes back, or beyond 1000, and a huge step time neither divide by zero nor overflow.
  fprog_est_st h{0, 500, 0, 1};
  EXPECT_EQ(FProgEstimate(&h, 400, 1000, label, sizeof label), 0);
  // Going back to 400 made that the new base, so 401 counts as a step forward of 1; the label
  // stops at its largest time.
  EXPECT_EQ(FProgEstimate(&h, 401, INT64_MAX / 200, label, sizeof label), 1);
  EXPECT_STREQ(label, "99:59:59");
  EXPECT_EQ(FProgEstimate(&h, 1200, 10, label, sizeof label), 1);
  EXPECT_STREQ(label, "00:00:00");
}

// Makes a zlib stream for the inflation tests. The buffer starts at the worst-case size and is cut
// to the length compress reports, so the last byte of the result is the last byte of the stream.
static std::string Pack(const std::string &plain) {
  uLongf n = compressBound(plain.size());
  std::string out(n, '\0');
  compress((Bytef *)&out[0], &n, (const Bytef *)plain.data(), plain.size());
  out.resize(n);
  return out;
}

// The shown log keeps the last lines within both bounds, dropping whole lines from the front.
TEST(Progress, LogKeepsTheLastLinesWithinItsBounds) {
  struct Case {
    const char *what;
    int lines;         // lines appended, "line N\n" each
    size_t pad;        // bytes of padding in each line
    bool longTail;     // then one line without an end, longer than the byte bound
  } cases[] = {
      {"a few lines stay whole", 3, 0, false},
      {"many short lines: the last ones", 5 * FPROG_LOG_LINES, 0, false},
      {"long lines: the byte bound", 2000, 400, false},
      {"a line longer than the bound keeps its end", 10, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fprog_log_st log{};
    std::string all;
    for (int i = 1; i <= c.lines; i++) {
      // The number makes each line different, so a log that kept the wrong stretch would not
      // compare equal.
      std::string line = "line " + std::to_string(i) + std::string(c.pad, '.') + "\n";
      ASSERT_EQ(0, FProgLogAppend(&log, line.c_str()));
      all += line;
    }
    if (c.longTail) {
      std::string tail(FPROG_LOG_BYTES + 5000, 'x');
      tail += "END";
      ASSERT_EQ(0, FProgLogAppend(&log, tail.c_str()));
      all += tail;
    }
    ASSERT_NE(nullptr, log.text);
    const std::string shown(log.text, log.len);
    // Holds only if the text ends in a zero byte at len and has none before it.
    EXPECT_EQ(strlen(log.text), log.len);
    EXPECT_LE(log.len, (size_t)FPROG_LOG_BYTES);
    EXPECT_LE(log.lines, FPROG_LOG_LINES);
    // Line ends are what is counted, so the unfinished tail adds nothing to lines.
    EXPECT_EQ(log.lines, (int)std::count(shown.begin(), shown.end(), '\n'));
    // What is shown is the end of everything appended, starting at a line's start (or inside the
    // one over-long line).
    ASSERT_LE(shown.size(), all.size());
    EXPECT_EQ(all.substr(all.size() - shown.size()), shown);
    // The byte before the shown part is the last one dropped, a newline if the cut fell between
    // lines. The over-long tail is left out because its cut falls inside the line.
    if (!c.longTail && shown.size() < all.size()) {
      EXPECT_EQ('\n', all[all.size() - shown.size() - 1]);
    }
    if (c.lines <= 3) {
      EXPECT_EQ(all, shown);
    }
    EXPECT_EQ(1, log.changed);
    FProgLogFree(&log);
    EXPECT_EQ(nullptr, log.text);
  }
  EXPECT_EQ(-1, FProgLogAppend(nullptr, "x"));
}

// The steps share last, which moves only when a call is due: 1249 is too early and leaves it at
// 1000, so 1250 is due at exactly 250. A clock set back to 900 is due at once and becomes the new
// base, which makes 1149 one too early.
TEST(Progress, PacingByTheClock) {
  int64_t last = 0;
  const struct {
    int64_t now;
    int due;
  } steps[] = {{1000, 1}, {1100, 0}, {1249, 0}, {1250, 1}, {1251, 0}, {900, 1}, {1149, 0}, {5000, 1}};
  for (const auto &s : steps) EXPECT_EQ(s.due, FProgDue(&last, s.now, 250)) << s.now;
  EXPECT_EQ(0, FProgDue(nullptr, 1, 250));
}

TEST(Agreement, BuiltInTextsInflateToUtf8) {
  struct Text {
    const unsigned char *data;
    int n, m;
    const char *start;
  } texts[] = {{eula_data, eula_data_len, eula_data_plain, "NAUTIVA KT"},
               {tide_disc_data, tide_disc_data_len, tide_disc_data_plain, "TIDE"},
               {ap_disc_data, ap_disc_data_len, ap_disc_data_plain, "AUTOPILOT"}};
  for (auto &t : texts) {
    char *out = nullptr;
    int len = 0;
    ASSERT_EQ(EulaInflate(t.data, t.n, t.m, &out, &len), 0);
    EXPECT_EQ(len, t.m);
    EXPECT_EQ(strncmp(out, t.start, strlen(t.start)), 0);
    // This search and the next run to a terminating zero, so the text must have one after its len
    // bytes.
    EXPECT_EQ(strchr(out, '\r'), nullptr);
    EXPECT_NE(strstr(out, "\xe2\x80"), nullptr);  // typographic punctuation
    free(out);
  }
  EXPECT_GT(eula_png_data_plain, 0);
  EXPECT_GT(splash_png_data_plain, 0);
}

TEST(Agreement, InflationLimits) {
  std::string plain(100, 'a');
  std::string packed = Pack(plain);
  char *out = nullptr;
  int len = 0;
  // Exactly m + 12 bytes is shown whole; one byte more is refused.
  EXPECT_EQ(EulaInflate((const unsigned char *)packed.data(), (int)packed.size(), 88, &out, &len), 0);
  EXPECT_EQ(len, 100);
  free(out);
  EXPECT_EQ(EulaInflate((const unsigned char *)packed.data(), (int)packed.size(), 87, &out, &len), -17);
  // Until this call out still held the pointer freed above; a refusal clears it, so a caller
  // cannot free it twice.
  EXPECT_EQ(out, nullptr);
  // Shorter than m is accepted.
  EXPECT_EQ(EulaInflate((const unsigned char *)packed.data(), (int)packed.size(), 500, &out, &len), 0);
  free(out);
  // Arguments that cannot be used give -1, while data that is damaged or too long gives -17.
  EXPECT_EQ(EulaInflate((const unsigned char *)packed.data(), (int)packed.size(), 0, &out, &len), -1);
  EXPECT_EQ(EulaInflate((const unsigned char *)packed.data(), -1, 100, &out, &len), -1);
  EXPECT_EQ(EulaInflate(nullptr, 10, 100, &out, &len), -1);
  std::string damaged = packed;
  damaged[damaged.size() / 2] ^= 0x55;
  // A zlib stream ends with its checksum, so this flip makes the check fail even if the changed
  // middle still decodes.
  damaged[damaged.size() - 1] ^= 0x55;
  EXPECT_EQ(EulaInflate((const unsigned char *)damaged.data(), (int)damaged.size(), 100, &out, &len), -17);
}

TEST(AppPath, ProgramAndResourceFolders) {
  nvtest::TempDir dir;
  std::string d = dir.path();
  char *base = nullptr, *exe = nullptr;
  // None of the folders exists yet, so the base falls back to the program's own folder; the mkdir
  // calls must stay below this case.
  setAppBasePathUtf8((d + "/bin/nautiva").c_str(), &base, &exe);
  EXPECT_EQ(std::string(exe), d + "/bin/nautiva");
  EXPECT_EQ(std::string(base), d + "/bin");
  free(base);
  free(exe);
  // An installed program finds <prefix>/share/nautiva; a build tree its resources folder.
  mkdir((d + "/bin").c_str(), 0755);
  mkdir((d + "/share").c_str(), 0755);
  mkdir((d + "/share/nautiva").c_str(), 0755);
  setAppBasePathUtf8((d + "/bin/nautiva").c_str(), &base, nullptr);
  EXPECT_EQ(std::string(base), d + "/share/nautiva");
  free(base);
  mkdir((d + "/build").c_str(), 0755);
  mkdir((d + "/build/resources").c_str(), 0755);
  setAppBasePathUtf8((d + "/build/nautiva").c_str(), &base, nullptr);
  EXPECT_EQ(std::string(base), d + "/build/resources");
  free(base);
  // The bundle layout is recognised from the path itself, as the test creates no such folder, and
  // lower-case "macos" is accepted.
  setAppBasePath(L"/Apps/N.app/Contents/macos/nautiva", &base, nullptr);
  EXPECT_STREQ(base, "/Apps/N.app/Contents/Resources");
  free(base);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  setAppBasePathUtf8("./nautiva", nullptr, &exe);
  EXPECT_EQ(std::string(exe), std::string(cwd) + "/nautiva");
  free(exe);
  // A leading "./" is dropped, but "../" is kept as written behind the working folder and not
  // resolved.
  setAppBasePathUtf8("../x/nautiva", nullptr, &exe);
  EXPECT_EQ(std::string(exe), std::string(cwd) + "/../x/nautiva");
  free(exe);
}

TEST(AppPath, SettingsFolderFromHome) {
  nvtest::TempDir dir;
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", dir.path().c_str(), 1);
  char *p = setConfPath();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p), dir.path() + "/.Meridel");
  struct stat st;
  // The temporary home did not have this folder, so finding it shows that setConfPath created it.
  ASSERT_EQ(stat(p, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  free(p);
  // A HOME that was not set was saved as an empty string, so it is removed again rather than left
  // pointing at the temporary folder.
  if (oldHome.empty()) unsetenv("HOME");
  else setenv("HOME", oldHome.c_str(), 1);
}
