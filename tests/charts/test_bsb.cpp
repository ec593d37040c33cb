// Tests of the BSB/KAP reader: decoding against GDAL, header records, georeference, palettes, scale flags and tile drawing.
#include <gtest/gtest.h>

#include <cairo.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/misc.h"
#include "base/navmath.h"
#include "charts/bsb.h"
#include "charts/grid.h"
#include "base/conf.h"
#include "symbols/palette.h"
#include "support/testutil.h"
#include "bsb_cell.h"

namespace {

// Checks the raster chart reader from three sides: charts written by a Python generator and read
// by GDAL for comparison, hand-built files and header texts for exact byte cases, and tiles drawn
// with cairo and sampled pixel by pixel. Cell owns the loaded chart, while Process and MakeKap
// feed the parser without the generator. Log messages are gathered in one global string, so one
// LogCapture at a time may be alive. The drawing tests go through DrawSetup in a fixed order: Make
// the chart, View to set up grid and tile, then draw and compare.
const std::string kGen = nvtest::SourcePath("tests/tools/kapgen.py");

bool Gen(const std::string &kind, const std::string &out, const std::string &opts = "") {
  // opts goes in unquoted so that the shell splits it into separate options, as in width=600
  // height=400; the path is quoted.
  std::string cmd = std::string(nvtest::Python()) + " " + nvtest::ShellQuote(kGen) + " make " + kind + " " +
                    nvtest::ShellQuote(out) + " " + opts;
  return nvtest::RunCommand(cmd) == 0;
}

// GDAL's reading of a chart: indices + 1, and the colour table (entry i is the chart's i + 1).
struct GdalChart {
  int w = 0, h = 0;
  // One byte per pixel, row after row, the same layout Expand builds, so the two strings compare
  // directly.
  std::string pixels;
  std::vector<std::array<int, 3>> palette;
};

// Several generator commands (one a line) in one start of the generator; its output in *out.
int Batch(const nvtest::TempDir &dir, const std::string &commands, std::string *out) {
  // The name is fixed, so each call in the same folder replaces the previous command list.
  std::string list = dir.file("batch.txt");
  if (!nvtest::WriteFile(list, commands)) return -1;
  // Error output is merged into *out, so a failing test can print what the generator said.
  return nvtest::RunCommand(std::string(nvtest::Python()) + " " + nvtest::ShellQuote(kGen) + " batch <" +
                                nvtest::ShellQuote(list) + " 2>&1",
                            out);
}

// The generator command that writes GDAL's reading of path as raw + ".raw" and raw + ".txt".
std::string GdalCommand(const std::string &path, const std::string &raw) {
  return "gdal " + nvtest::ShellQuote(path) + " " + nvtest::ShellQuote(raw + ".raw") + " " +
         nvtest::ShellQuote(raw + ".txt") + "\n";
}

// Declared ahead because GdalRead uses it before its definition.
bool GdalParse(const std::string &raw, GdalChart *out);

bool GdalRead(const std::string &path, const nvtest::TempDir &dir, GdalChart *out) {
  // A fixed base name: a second call in the same folder overwrites the first result, which is why
  // charts made in one batch get their own names.
  std::string raw = dir.file("gdal"), log;
  if (Batch(dir, GdalCommand(path, raw), &log) != 0) return false;
  return GdalParse(raw, out);
}

bool GdalParse(const std::string &raw, GdalChart *out) {
  std::string t;
  if (!nvtest::ReadFile(raw + ".raw", &out->pixels) || !nvtest::ReadFile(raw + ".txt", &t)) return false;
  const char *p = t.c_str();
  int n = 0;
  // %n stores how many characters were consumed and is not counted in the result, so 2 means both
  // numbers were read and p can move on by n.
  if (sscanf(p, "%d %d%n", &out->w, &out->h, &n) != 2) return false;
  p += n;
  int r, g, b;
  // Stops at the first text that is not three numbers. Entries are appended, so *out has to start
  // with an empty palette.
  while (sscanf(p, "%d %d %d%n", &r, &g, &b, &n) == 3) {
    out->palette.push_back({r, g, b});
    p += n;
  }
  return true;
}

// Log lines captured while a test runs.
std::string g_log;
// The log hook passes the text and no context, hence the global string.
void CaptureLog(const char *text) { g_log += text; }
struct LogCapture {
  int mask;
  LogCapture() {
    g_log.clear();
    // Opens eight mask bits for the test and keeps the previous mask, which the destructor puts
    // back even when an ASSERT leaves the test early.
    mask = rc_log_set_mask(0xff);
    rc_log_set_fun(CaptureLog);
  }
  ~LogCapture() {
    rc_log_set_fun(nullptr);
    rc_log_set_mask(mask);
  }
};

// Every decoded pixel, row by row.
std::string Expand(const bsb_chart_st *c) {
  // The cast comes before the multiplication, so large charts are counted in size_t and not in
  // int.
  std::string out((size_t)c->width * c->height, '\0');
  for (int y = 0; y < c->height; y++)
    EXPECT_EQ(0, BSBFetchRowIDX(y, 0, c->width - 1, (uint8_t *)&out[(size_t)y * c->width], c));
  return out;
}

// A KAP file from header records, depth and encoded rows; the index follows the rows.
std::string MakeKap(const std::string &records, int depth, const std::vector<std::string> &rows) {
  std::string f = records;
  // A 0x1A and a zero byte end the header text, and the next byte gives the depth.
  f += '\x1a';
  f += '\0';
  f += (char)depth;
  std::vector<uint32_t> offsets;
  for (const auto &r : rows) {
    // Taken before the row is appended, so it is the row's absolute position in the file.
    offsets.push_back((uint32_t)f.size());
    f += r;
  }
  uint32_t index = (uint32_t)f.size();
  // Index words are stored with the high byte first: 0x01020304 is written as 01 02 03 04.
  auto be = [&f](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) f += (char)((v >> s) & 0xff);
  };
  for (uint32_t o : offsets) be(o);
  // The last word of the file tells where the index starts; IndexPastTheEndFailsOnTheFirstRow
  // damages exactly these four bytes.
  be(index);
  return f;
}

std::string SmallHeader(int w, int h, int depth, const std::string &more = "") {
  // Text beyond 511 characters is cut off silently, so more has to stay short.
  char buf[512];
  snprintf(buf, sizeof buf,
           "VER/3.0\r\nBSB/NA=SMALL,RA=%d,%d\r\nKNP/SC=10000,PR=MERCATOR\r\n"
           "REF/1,0,0,41.6,-70.6\r\nREF/2,%d,0,41.6,-70.5\r\nREF/3,0,%d,41.5,-70.6\r\n"
           "RGB/1,10,20,30\r\nRGB/2,40,50,60\r\nIFM/%d\r\n%s",
           w, h, w, h, depth, more.c_str());
  return buf;
}

// Header records processed into a fresh chart of the cell.
int Process(Cell &k, const std::string &header, int flags = 0) {
  k.Drop();
  k.cell.bsb = (bsb_chart_st *)calloc(1, sizeof(bsb_chart_st));
  bsb_chart_st *c = k.cell.bsb;
  c->name = k.cell.name;
  // Sets the sizes and version to -1, which auxBSBCheckHeaders rejects, so a record that never
  // came can be told from a zero.
  c->width = c->height = c->depth = c->version = -1;
  c->parts = 1;
  int count = 0;
  char **rec = BSBParseHeaders(header.c_str(), &count);
  EXPECT_TRUE(rec != nullptr);
  int rc = BSBProcessHeaders(&k.cell, rec, count, flags);
  // The records are gone before the tests look at the chart, so the strings they check must be the
  // chart's own copies.
  misc_freestrlist(rec);
  return rc;
}

// The Mercator ordinate in radians: 0 at the equator and infinite at the poles. asin(tanh(y)) is
// the way back, used in FitWithOffsets.
double MercY(double lat) { return atanh(sin(lat * NAV_DEG2RAD)); }

// ---- Decoding against GDAL ----

TEST(BsbDecode, GeneratorWritesWhatGdalReads) {
  // The test charts themselves: GDAL reads back the pixels and palette the generator meant.
  const char *kinds[] = {"basic depth=1", "basic depth=3 width=129", "basic depth=6", "longruns", "twopart",
                         "dtm", "poly", "basic pattern=quads square=1 depth=3"};
  nvtest::TempDir dir;
  std::string commands, out;
  for (const char *k : kinds) commands += std::string("check ") + k + "\n";
  EXPECT_EQ(0, Batch(dir, commands, &out)) << out;
  size_t ok = 0;
  // Counts the success lines in the output. Comparing with the number of kinds also catches a
  // command that was skipped without an error.
  for (size_t at = out.find(": ok\n"); at != std::string::npos; at = out.find(": ok\n", at + 1)) ok++;
  EXPECT_EQ(ok, sizeof kinds / sizeof kinds[0]) << out;
}

TEST(BsbDecode, MatchesGdalAtEveryDepth) {
  nvtest::TempDir dir;
  // The depth decides how the seven low bits of a run's first byte are shared between colour and
  // length, so each depth from 1 to 7 is decoded. Several widths are odd numbers, so that no row
  // ends on a round count.
  struct Case {
    int depth, w, h;
  } cases[] = {{1, 300, 200}, {2, 257, 33}, {3, 300, 200}, {4, 129, 77}, {5, 300, 200}, {6, 1000, 20}, {7, 300, 200}};
  // Every chart made and read by GDAL in one start of the generator.
  std::string commands, log;
  for (const Case &k : cases) {
    std::string name = "d" + std::to_string(k.depth);
    char opts[128];
    snprintf(opts, sizeof opts, "depth=%d width=%d height=%d seed=%d", k.depth, k.w, k.h, k.depth + 10);
    commands += "make basic " + nvtest::ShellQuote(dir.file(name + ".kap")) + " " + opts + "\n";
    commands += GdalCommand(dir.file(name + ".kap"), dir.file(name));
  }
  ASSERT_EQ(0, Batch(dir, commands, &log)) << log;
  for (const Case &k : cases) {
    SCOPED_TRACE(k.depth);
    std::string name = "d" + std::to_string(k.depth), path = dir.file(name + ".kap");
    GdalChart g;
    ASSERT_TRUE(GdalParse(dir.file(name), &g));
    Cell cell;
    // BSB_LOAD_SHOW brings in the pixel rows; after BSB_LOAD_ADD rows_loaded stays 0, as
    // GeneratedChartFitsItsMercatorBox checks.
    ASSERT_EQ(0, cell.Load(path, BSB_LOAD_SHOW));
    const bsb_chart_st *c = cell.c();
    ASSERT_EQ(g.w, c->width);
    ASSERT_EQ(g.h, c->height);
    EXPECT_EQ(k.depth, c->depth);
    EXPECT_EQ(c->height, c->rows_loaded);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole images.
    EXPECT_TRUE(Expand(c) == g.pixels);
    // The RGB slot as GDAL reads it, one entry on.
    const bsb_palette_st &rgb = c->pal[BSB_PAL_RGB];
    ASSERT_GE(rgb.count, 2);
    ASSERT_GE((int)g.palette.size(), rgb.count - 1);
    // Entry 0 is no chart colour. Entry 1 stands against GDAL's entry 0, and so on.
    for (int i = 1; i < rgb.count; i++) {
      // Red lies in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; the top byte is not
      // compared.
      uint32_t e = rgb.entries[i];
      EXPECT_EQ(g.palette[i - 1][0], (int)((e >> 16) & 0xff)) << i;
      EXPECT_EQ(g.palette[i - 1][1], (int)((e >> 8) & 0xff)) << i;
      EXPECT_EQ(g.palette[i - 1][2], (int)(e & 0xff)) << i;
    }
  }
}

TEST(BsbDecode, LongRunsAreSplitAndMatchGdal) {
  nvtest::TempDir dir;
  std::string path = dir.file("long.kap");
  ASSERT_TRUE(Gen("longruns", path));
  GdalChart g;
  ASSERT_TRUE(GdalRead(path, dir, &g));
  Cell cell;
  ASSERT_EQ(0, cell.Load(path, BSB_LOAD_SHOW));
  const bsb_chart_st *c = cell.c();
  ASSERT_EQ(70000, c->width);
  EXPECT_TRUE(Expand(c) == g.pixels);
  // One run of 70,000 pixels is three runs of at most 32,767.
  ASSERT_EQ(3, c->row_runs[0]);
  EXPECT_EQ(32767, c->rows[0][0].run);
  EXPECT_EQ(32767, c->rows[0][1].run);
  // 70000 - 65534 leaves 4466 pixels. The flag for the last run shares the field with the length,
  // so the two are combined here and need masking elsewhere.
  EXPECT_EQ((70000 - 2 * 32767) | BSB_RUN_LAST, c->rows[0][2].run);
  // In each row the lengths must add up to the width, no run may be empty, and the flag may stand
  // on the final run alone.
  for (int y = 0; y < c->height; y++) {
    long sum = 0;
    for (int i = 0; i < c->row_runs[y]; i++) {
      int len = c->rows[y][i].run & BSB_RUN_MASK;
      EXPECT_GE(len, 1);
      EXPECT_EQ(i == c->row_runs[y] - 1, (c->rows[y][i].run & BSB_RUN_LAST) != 0);
      sum += len;
    }
    EXPECT_EQ(70000, sum) << y;
  }
}

TEST(BsbDecode, RunBytesAtDepthsFourAndSeven) {
  nvtest::TempDir dir;
  // Depth 4: 3 bits of (length - 1) in the first byte. Colour 3 x 5 is one byte; colour 2 x 200
  // puts 1 into the first byte and 0x47 into the next (1 * 128 + 71 + 1).
  std::string row4 = std::string("\x01\x1c\x91\x47\x00", 5);
  // Depth 7: nothing of the length in the first byte; colour 5 x 300 is 0x85 0x82 0x2b.
  std::string row7 = std::string("\x01\x85\x82\x2b\x06\x00", 6);
  // Both rows open with the row number 0x01 and close with 0x00. In the first, 0x1c is 0 0011 100
  // in bits: no further byte, colour 3, length 4 + 1. In the second, 0x82 0x2b gives 2 * 128 + 43
  // + 1 = 300, and 0x06 is colour 6 with length 1. The widths are the sums, 5 + 200 and 300 + 1.
  struct Case {
    int depth, width;
    std::string row;
    std::vector<std::pair<int, int>> runs;
  } cases[] = {{4, 205, row4, {{3, 5}, {2, 200}}}, {7, 301, row7, {{5, 300}, {6, 1}}}};
  for (const Case &k : cases) {
    std::string path = dir.file("runs.kap");
    ASSERT_TRUE(nvtest::WriteFile(path, MakeKap(SmallHeader(k.width, 1, k.depth), k.depth, {k.row})));
    Cell cell;
    ASSERT_EQ(0, cell.Load(path, BSB_LOAD_SHOW)) << k.depth;
    const bsb_chart_st *c = cell.c();
    ASSERT_EQ((int)k.runs.size(), c->row_runs[0]);
    for (size_t i = 0; i < k.runs.size(); i++) {
      EXPECT_EQ(k.runs[i].first, c->rows[0][i].index);
      EXPECT_EQ(k.runs[i].second, c->rows[0][i].run & BSB_RUN_MASK);
    }
  }
}

TEST(BsbDecode, OverrunIsCutAndLoggedBeyondEightPixels) {
  nvtest::TempDir dir;
  // Width 20, depth 7: a run of 28 (8 past the width), then a run of 29 (9 past).
  std::vector<std::string> rows = {std::string("\x01\x81\x1b\x00", 4), std::string("\x02\x82\x1c\x00", 4)};
  std::string path = dir.file("over.kap");
  ASSERT_TRUE(nvtest::WriteFile(path, MakeKap(SmallHeader(20, 2, 7), 7, rows)));
  LogCapture log;
  Cell cell;
  strcpy(cell.cell.name, "SMALL");  // the database names the cell when it adds it
  ASSERT_EQ(0, cell.Load(path, BSB_LOAD_SHOW));
  for (int y = 0; y < 2; y++) {
    ASSERT_EQ(1, cell.c()->row_runs[y]);
    // Both overlong runs are stored cut to the width of 20, whether or not they were logged.
    EXPECT_EQ(20 | BSB_RUN_LAST, cell.c()->rows[y][0].run);
  }
  size_t first = g_log.find("CHARTS: BSB SMALL: line overrun\n");
  EXPECT_NE(std::string::npos, first) << g_log;
  // The words looked for start 19 characters into the message, so searching from 20 skips the
  // first hit and finds only a second message. There must be none, since the row with 8 pixels too
  // many stays silent.
  EXPECT_EQ(std::string::npos, g_log.find("line overrun", first + 20)) << g_log;
}

TEST(BsbDecode, IndexPastTheEndFailsOnTheFirstRow) {
  nvtest::TempDir dir;
  std::string f = MakeKap(SmallHeader(4, 2, 7), 7, {std::string("\x01\x83\x00", 3), std::string("\x02\x83\x00", 3)});
  // One byte beyond the end of the file, written over the index position with the high byte first.
  uint32_t past = (uint32_t)f.size() + 1;
  for (int i = 0; i < 4; i++) f[f.size() - 4 + i] = (char)((past >> (24 - 8 * i)) & 0xff);
  std::string path = dir.file("idx.kap");
  ASSERT_TRUE(nvtest::WriteFile(path, f));
  LogCapture log;
  Cell cell;
  strcpy(cell.cell.name, "SMALL");
  EXPECT_EQ(-17, cell.Load(path, BSB_LOAD_SHOW));
  // A failed load leaves the chart attached to the cell, with no rows counted; the cell still has
  // to free it.
  ASSERT_TRUE(cell.c() != nullptr);
  EXPECT_EQ(0, cell.c()->rows_loaded);
  EXPECT_NE(std::string::npos, g_log.find("CHARTS: BSB SMALL: invalid line index\n")) << g_log;
}

TEST(BsbDecode, PackRowRoundTripsThroughFetch) {
  // The engine's numbers are fixed by the C++ standard, so seed 5 builds the same row everywhere.
  std::mt19937 rng(5);
  bsb_chart_st c;
  memset(&c, 0, sizeof c);
  // More than two runs of the greatest length, 32,767, so a row of long stretches cannot fit into
  // single runs.
  c.width = 70001;
  c.height = 1;
  std::vector<uint8_t> row(c.width);
  int x = 0;
  while (x < c.width) {
    // About one stretch in six is 20,000 to 49,999 pixels long and may need splitting; the others
    // have 1 to 40.
    int n = (int)(rng() % 6 == 0 ? 20000 + rng() % 30000 : 1 + rng() % 40);
    // Colours 1 to 127 fit the seven bits of the deepest chart and leave out 0.
    uint8_t v = (uint8_t)(1 + rng() % 127);
    for (int i = 0; i < n && x < c.width; i++) row[x++] = v;
  }
  bsb_rgbrl_st *runs = nullptr;
  int count = 0;
  ASSERT_EQ(0, BSBPackRow(row.data(), &runs, &count, &c));
  long sum = 0;
  for (int i = 0; i < count; i++) {
    EXPECT_GE(runs[i].run & BSB_RUN_MASK, 1);
    EXPECT_EQ(i == count - 1, (runs[i].run & BSB_RUN_LAST) != 0);
    sum += runs[i].run & BSB_RUN_MASK;
  }
  EXPECT_EQ(c.width, sum);
  // The packed runs are hung into the chart as its only row. They belong to the test, which frees
  // them itself.
  c.rows = &runs;
  c.row_runs = &count;
  c.rows_loaded = 1;
  std::vector<uint8_t> back(c.width, 0);
  ASSERT_EQ(0, BSBFetchRowIDX(0, 0, c.width - 1, back.data(), &c));
  EXPECT_TRUE(back == row);
  // A range writes only its own pixels; the end is limited to the width.
  std::vector<uint8_t> part(c.width + 10, 0xee);
  // The output is indexed by chart column, so pixel 33,000 lands in part[33000] and the buffer
  // needs the full width. The start lies beyond the longest possible run, so the fetch has to pass
  // over at least one whole run.
  ASSERT_EQ(0, BSBFetchRowIDX(0, 33000, c.width + 5, part.data(), &c));
  for (int p = 0; p < c.width + 10; p++) {
    if (p >= 33000 && p < c.width)
      ASSERT_EQ(row[p], part[p]) << p;
    else
      ASSERT_EQ(0xee, part[p]) << p;
  }
  // The chart has one row, so row 1 is out of range.
  EXPECT_EQ(-1, BSBFetchRowIDX(1, 0, 10, back.data(), &c));
  free(runs);
  EXPECT_EQ(-1, BSBPackRow(nullptr, &runs, &count, &c));
}

// ---- Header records ----

TEST(BsbHeader, ContinuationLinesAndShortLines) {
  // Two lines must vanish: the one too short to be a record, and the continuation that has nothing
  // before it. Eight lines become three records.
  const char *text =
      "ab\r\n"
      "   leading blank before any record\r\n"
      "CRR/FIRST PART\r\n"
      "    SECOND PART  \r\n"
      "KNP/SC=5000\r\n"
      "\tPR=MERCATOR\r\n"
      "  UN=METERS\r\n"
      "VER/2.0\r\n";
  int count = 0;
  char **rec = BSBParseHeaders(text, &count);
  ASSERT_TRUE(rec != nullptr);
  ASSERT_EQ(3, count);
  // Free text is joined with a blank, and the blanks around the continued line are dropped.
  EXPECT_STREQ("CRR/FIRST PART SECOND PART", rec[0]);
  // Fields of a data record are joined with a comma instead, and a tab marks a continuation as
  // well as blanks do.
  EXPECT_STREQ("KNP/SC=5000,PR=MERCATOR,UN=METERS", rec[1]);
  EXPECT_STREQ("VER/2.0", rec[2]);
  EXPECT_EQ(nullptr, rec[3]);
  misc_freestrlist(rec);
  // Many records: the list grows and stays null-terminated.
  std::string many;
  for (int i = 0; i < 200; i++) many += "REF/" + std::to_string(i) + ",1,2,3,4\r\n";
  rec = BSBParseHeaders(many.c_str(), &count);
  ASSERT_EQ(200, count);
  EXPECT_STREQ("REF/199,1,2,3,4", rec[199]);
  EXPECT_EQ(nullptr, rec[200]);
  misc_freestrlist(rec);
  EXPECT_EQ(nullptr, BSBParseHeaders(nullptr, &count));
}

// A header of tens of thousands of continuation lines is joined in one pass; a header beyond
// the cap is refused before it is parsed.
TEST(BsbHeader, LongHeadersParseInOnePassAndOversizedOnesAreRefused) {
  const std::string piece(100, 'x');
  std::string text = "PLY/1,41,-70\r\n";
  const int lines = 60000;  // about 6 MB
  for (int i = 0; i < lines; i++) text += "  " + piece + "\r\n";
  for (int i = 0; i < lines; i++) text += "REF/" + std::to_string(i) + "\r\n";
  int count = 0;
  char **rec = BSBParseHeaders(text.c_str(), &count);
  ASSERT_TRUE(rec != nullptr);
  ASSERT_EQ(1 + lines, count);
  // Each continuation adds a comma and 100 characters: 12 + 60000 * 101 = 6,060,012.
  EXPECT_EQ(strlen("PLY/1,41,-70") + (size_t)lines * (1 + piece.size()), strlen(rec[0]));
  // The opening record is 12 characters long, so this is the first joint.
  EXPECT_EQ(0, strncmp(rec[0] + 12, ",xxx", 4));
  // The long record takes slot 0, so REF/i sits in slot i + 1.
  EXPECT_STREQ("REF/59999", rec[lines]);
  EXPECT_EQ(nullptr, rec[lines + 1]);
  misc_freestrlist(rec);

  Cell k;
  k.cell.bsb = (bsb_chart_st *)calloc(1, sizeof(bsb_chart_st));
  // The end mark comes after BSB_MAX_HEADER + 1 blanks, one byte more than allowed. Starting one
  // byte later, as done below, gives a header of exactly the limit, which is accepted.
  std::string file(BSB_MAX_HEADER + 1, ' ');
  file += '\x1a';
  file += std::string(16, '\0');
  char *header = nullptr;
  size_t header_length = 0;
  const uint8_t *bytes = (const uint8_t *)file.data();
  EXPECT_EQ(-10, BSBLoadHeaders(&k.cell, bytes, file.size(), &header, &header_length, 0));
  EXPECT_EQ(nullptr, header);
  ASSERT_EQ(0, BSBLoadHeaders(&k.cell, bytes + 1, file.size() - 1, &header, &header_length, 0));
  EXPECT_EQ((size_t)BSB_MAX_HEADER, header_length);
  free(header);
  // With the end mark first, the header is empty; that is still a success and yields a buffer to
  // free.
  file[0] = '\x1a';
  header = nullptr;
  ASSERT_EQ(0, BSBLoadHeaders(&k.cell, bytes, file.size(), &header, &header_length, 0));
  EXPECT_EQ(0u, header_length);
  free(header);
}

TEST(BsbHeader, RecordsFillTheChart) {
  Cell k;
  strcpy(k.cell.name, "T1");
  std::string h =
      "VER/3.0\r\nBSB/NA=Harbour Approach,NU=1,RA=10,20,7000,5000,DU=254\r\n"
      "KNP/SC=20000,GD=WGS84,PR=MERCATOR,SK=2.5,UN=FATHOMS,SD=MLLW\r\n"
      "CRR/Made by noaa\r\nCPH/0.5\r\nDTM/3.6,-7.2\r\nIFM/5\r\n"
      "PLY/3,41.3,-70.3\r\nPLY/1,41.1,-70.1\r\nPLY/0,1,1\r\n"
      "RGB/1,300,2,3\r\nRGB/3,4,5,6\r\nRGB/-1,1,1,1\r\nDAY/2,7,8,9\r\n"
      "REF/1,0,0,41.6,-70.6\r\nREF/7,10,20,41.5,-70.5\r\n"
      "WPX/3,1.5,2.5\r\n    3.5\r\n";
  ASSERT_EQ(0, Process(k, h, BSB_LOAD_ADD));
  const bsb_chart_st *c = k.c();
  // Of the four numbers in RA=10,20,7000,5000 the last two are the size; with two numbers, as
  // tested below, those are the size.
  EXPECT_EQ(7000, c->width);
  EXPECT_EQ(5000, c->height);
  EXPECT_EQ(3, c->version);
  EXPECT_EQ(5, c->depth);
  EXPECT_EQ(20000, c->scale);
  EXPECT_DOUBLE_EQ(2.5, c->skew);
  EXPECT_STREQ("FATHOMS", c->units);
  EXPECT_STREQ("MLLW", c->datum);
  EXPECT_EQ(0u, c->flags & BSB_NOT_MERCATOR);
  // Set by the name in the CRR text; further down an ADN0 record sets it too.
  EXPECT_EQ(1u, c->noaa);
  EXPECT_DOUBLE_EQ(0.5, c->phase);
  // The DTM values are seconds of arc: 3.6 / 3600 = 0.001 and -7.2 / 3600 = -0.002 degrees.
  EXPECT_DOUBLE_EQ(0.001, c->dtm_lat);
  EXPECT_DOUBLE_EQ(-0.002, c->dtm_lon);
  EXPECT_STREQ("Harbour Approach", k.cell.title);
  // Index 3 before 1: three points, the second {0, 0}; index 0 ignored.
  ASSERT_EQ(3, c->ply.count);
  // The record gives latitude before longitude, the point holds longitude in x and latitude in y.
  EXPECT_DOUBLE_EQ(-70.1, c->ply.points[0].x);
  EXPECT_DOUBLE_EQ(41.1, c->ply.points[0].y);
  EXPECT_EQ(0.0, c->ply.points[1].x);
  EXPECT_DOUBLE_EQ(-70.3, c->ply.points[2].x);
  // Colours keep their low 8 bits, alpha 0; count is one above the highest index.
  EXPECT_EQ(4, c->pal[BSB_PAL_RGB].count);
  // 300 is 0x12c, of which the low byte 0x2c is kept.
  EXPECT_EQ(0x002c0203u, c->pal[BSB_PAL_RGB].entries[1]);
  EXPECT_EQ(0u, c->pal[BSB_PAL_RGB].entries[2]);
  EXPECT_EQ(0x00040506u, c->pal[BSB_PAL_RGB].entries[3]);
  EXPECT_EQ(3, c->pal[BSB_PAL_DAY].count);
  // Unlike polygon points, references are stored in the order read: REF/7 takes the second slot
  // and leaves no gap.
  ASSERT_EQ(2, c->ref_count);
  EXPECT_DOUBLE_EQ(-70.5, c->refs[1].lon);
  EXPECT_DOUBLE_EQ(41.5, c->refs[1].lat);
  EXPECT_EQ(10.0, c->refs[1].px);
  EXPECT_EQ(20.0, c->refs[1].py);
  EXPECT_TRUE(c->flags & BSB_HAS_POLY);
  // The 3 that opens the WPX record is not a coefficient. The values follow from slot 0, the
  // continuation line supplies the third, and slots without a value are zero.
  EXPECT_DOUBLE_EQ(1.5, c->wpx[0]);
  EXPECT_DOUBLE_EQ(3.5, c->wpx[2]);
  EXPECT_EQ(0.0, c->wpx[3]);

  // Without the add flag the title stays; RA with two numbers; projection names.
  struct Pr {
    const char *value;
    bool mercator;
  } prs[] = {{"MERCATOR", true}, {"merc", true}, {"TRANSVERSE MERCATOR", false}, {"POLYCONIC", false}};
  // The projection is matched without regard to case and may be shortened to merc, but the word at
  // the end of TRANSVERSE MERCATOR does not count.
  for (const Pr &p : prs) {
    Cell m;
    // On the heap because the cell's destructor frees the title.
    m.cell.title = misc_strdup("kept");
    ASSERT_EQ(0, Process(m, std::string("BSB/NA=Other,RA=7000,5000\r\nKNP/SC=1,PR=") + p.value + "\r\n"));
    EXPECT_STREQ("kept", m.cell.title);
    EXPECT_EQ(7000, m.c()->width);
    EXPECT_EQ(5000, m.c()->height);
    EXPECT_EQ(p.mercator, (m.c()->flags & BSB_NOT_MERCATOR) == 0) << p.value;
  }
  Cell u;
  ASSERT_EQ(0, Process(u, "ADN0/USCG district\r\n"));
  EXPECT_EQ(1u, u.c()->noaa);
}

TEST(BsbHeader, MalformedRecords) {
  // A size needs two numbers, and a polynomial needs values after its leading number. The last
  // entry holds a number of 64 digits, which is refused.
  struct Case {
    const char *header;
    int rc;
  } cases[] = {
      {"BSB/NA=X,RA=x\r\n", -17},
      {"BSB/NA=X,RA=7000\r\n", -17},
      {"WPX/2\r\n", -17},
      {"WPX/2\r\nWPY/2,1,2\r\n", 0},  // the last polynomial record decides
      {"WPY/2,1,2\r\nWPX/2\r\n", -17},
      {"WPX/2,1234567890123456789012345678901234567890123456789012345678901234\r\n", -17},
  };
  for (const Case &k : cases) {
    Cell cell;
    EXPECT_EQ(k.rc, Process(cell, k.header)) << k.header;
  }
  Cell none;
  EXPECT_EQ(-17, BSBProcessHeaders(&none.cell, nullptr, 0, 0));
}

TEST(BsbHeader, GetValGetPolyAndPath2Name) {
  // BSBGetVal is not told the size of this buffer. The 100-character value below fills 63
  // characters and the terminator, so callers must provide 64 bytes.
  char v[64];
  int len = 0;
  // The value ends at the line break, and elsewhere at a comma. The key is accepted with or
  // without its equals sign, as NA= below shows.
  EXPECT_EQ(0, BSBGetVal("KNP/SC=20000,PR=MERCATOR\r\n", "PR", v, &len));
  EXPECT_STREQ("MERCATOR", v);
  EXPECT_EQ(8, len);
  // A key with nothing after it counts as missing and gets the same code.
  EXPECT_EQ(-12, BSBGetVal("KNP/SC=20000,PR=", "PR", v, &len));
  EXPECT_EQ(-12, BSBGetVal("KNP/SC=20000", "UN", v, &len));
  std::string longv = "BSB/NA=" + std::string(100, 'A') + ",RA=1,1";
  EXPECT_EQ(0, BSBGetVal(longv.c_str(), "NA=", v, &len));
  // The length reported is that of the full value, not of the shortened copy.
  EXPECT_EQ(100, len);
  EXPECT_EQ(63u, strlen(v));
  // Filled with 9 to show that slots without a value are set to zero.
  double p[4] = {9, 9, 9, 9};
  EXPECT_EQ(0, BSBGetPoly("WPX/2,1,-2.5e3", p, 4));
  EXPECT_EQ(1.0, p[0]);
  EXPECT_EQ(-2500.0, p[1]);
  EXPECT_EQ(0.0, p[2]);
  EXPECT_EQ(-17, BSBGetPoly("WPX/2", p, 4));

  // Both kinds of slash separate folders, and the extension is matched in any case but must come
  // last. Names are cut to 15 characters, the buffer size less the terminator.
  struct Case {
    const char *path;
    int rc;
    const char *name;
    long sep;  // position of the separator, -1 for none
  } cases[] = {
      {"/charts/US5MA11M.KAP", 0, "US5MA11M", 7}, {"c:\\charts\\harbour.Cap", 0, "harbour", 9},
      {"A.kap", 0, "A", -1},                      {".kap", -17, "", -1},
      {"/c/chart.kap.bak", -17, "", -1},          {"/c/US5MA11M.000", -17, "", -1},
      {"/c/ABCDEFGHIJKLMNOPQRSTUV.kap", 0, "ABCDEFGHIJKLMNO", 2},
  };
  for (const Case &k : cases) {
    char name[16] = "";
    // A marker other than null, because null is a real answer here: it means the path has no
    // folder part.
    const char *sep = (const char *)1;
    EXPECT_EQ(k.rc, BSBCellPath2Name(k.path, &sep, name, sizeof name)) << k.path;
    if (k.rc != 0) continue;
    EXPECT_STREQ(k.name, name);
    EXPECT_EQ(k.sep < 0 ? nullptr : k.path + k.sep, sep) << k.path;
  }
}

TEST(BsbHeader, ChecksAndTheirMessages) {
  // Each entry after the first spoils one thing in a chart that is otherwise fine. The 40000 x
  // 40000 case keeps both sides within the limit for a single side, yet its 1.6 billion pixels are
  // still refused.
  struct Case {
    const char *what;
    int version, depth, w, h, scale, colours;
    int rc;
    const char *message;
  } cases[] = {
      {"sound", 3, 7, 100, 100, 5000, 2, 0, nullptr},
      {"version", 6, 7, 100, 100, 5000, 2, -17, "CHARTS: BSB chart C1: invalid descriptor data\n"},
      {"no version", -1, 7, 100, 100, 5000, 2, -17, "CHARTS: BSB chart C1: invalid descriptor data\n"},
      {"depth", 3, 8, 100, 100, 5000, 2, -17, "CHARTS: BSB chart C1: invalid descriptor data\n"},
      {"no size", 3, 7, -1, 100, 5000, 2, -17, "CHARTS: BSB chart C1: invalid descriptor data\n"},
      {"wide", 3, 7, BSB_MAX_SIDE + 1, 10, 5000, 2, -10, "CHARTS: BSB chart C1: chart too large (100001 x 10)\n"},
      {"many pixels", 3, 7, 40000, 40000, 5000, 2, -10, "CHARTS: BSB chart C1: chart too large (40000 x 40000)\n"},
      {"scale", 3, 7, 100, 100, 0, 2, -30, "CHARTS: BSB chart C1: invalid scale (not a chart)\n"},
      {"palette", 3, 7, 100, 100, 5000, 0, -17, "CHARTS: BSB chart C1: missing palette\n"},
  };
  for (const Case &k : cases) {
    bsb_chart_st c;
    memset(&c, 0, sizeof c);
    c.name = "C1";
    c.version = k.version;
    c.depth = k.depth;
    c.width = k.w;
    c.height = k.h;
    c.scale = k.scale;
    c.pal[0].count = k.colours;
    LogCapture log;
    EXPECT_EQ(k.rc, auxBSBCheckHeaders(&c)) << k.what;
    // The whole log is compared, so a sound chart must say nothing and a bad one must give exactly
    // one message.
    EXPECT_EQ(k.message ? std::string(k.message) : std::string(), g_log) << k.what;
  }
}

TEST(BsbHeader, PaletteAndPolygonIndicesAreCapped) {
  Cell k;
  ASSERT_EQ(0, Process(k, "RGB/2000000000,1,2,3\r\nRGB/256,1,2,3\r\nRGB/255,1,2,3\r\n"
                          "PLY/2000000000,41,-70\r\nPLY/65537,41,-70\r\nPLY/2,41,-70\r\n"));
  const bsb_chart_st *c = k.c();
  // Index 255 is the highest accepted, so the count ends at 256; the two larger indices are
  // skipped without an error.
  EXPECT_EQ(256, c->pal[0].count);
  // The capacity is checked too, since a huge index must not cause a huge allocation even when its
  // entry is dropped.
  EXPECT_LE(c->pal[0].capacity, 266);
  EXPECT_EQ(2, c->ply.count);
  EXPECT_LE(c->ply_cap, 11);
}

TEST(BsbHeader, MeridianRule) {
  // Either phase 180 decides alone, or at phase 0 two neighbouring points must jump over the
  // meridian, as 179 and -179 do with 358 degrees between the numbers. A single point has no
  // neighbour and never crosses.
  struct Case {
    double phase;
    std::vector<double> lons;
    bool crosses;
  } cases[] = {
      {180, {10, 11, 12}, true},          // phase 180 whatever the polygon
      {0, {179, -179, -178}, true},       // first pair crosses
      {0, {170, 175, 179.5, -179.5}, true},
      {0, {-100, 10, 100}, false},        // only the closing pair (100 -> -100) would cross
      {90, {179, -179}, false},           // other phases leave it
      {0, {179}, false},
  };
  for (const Case &k : cases) {
    bsb_chart_st c;
    memset(&c, 0, sizeof c);
    c.phase = k.phase;
    std::vector<gt_xy_st> pts;
    for (double lon : k.lons) pts.push_back({lon, 10});
    // The points stay in the vector's memory, so this chart must not go through BSBFree.
    c.ply.points = pts.data();
    c.ply.count = (int)pts.size();
    // The return value is 0 either way; the answer is in the flag.
    ASSERT_EQ(0, auxBSBCheckMeridian(&c));
    EXPECT_EQ(k.crosses, (c.flags & BSB_CROSSES_180) != 0) << k.phase << " " << k.lons[0];
  }
}

// ---- Georeference ----

TEST(BsbGeoref, GeneratedChartFitsItsMercatorBox) {
  nvtest::TempDir dir;
  std::string path = dir.file("fit.kap");
  ASSERT_TRUE(Gen("basic", path, "width=600 height=400 depth=4"));
  Cell k;
  ASSERT_EQ(0, k.Load(path, BSB_LOAD_ADD));
  const bsb_chart_st *c = k.c();
  // The cell had no name, so the load took it from the file name.
  EXPECT_STREQ("fit", k.cell.name);
  EXPECT_STREQ(path.c_str(), k.cell.path);
  EXPECT_STREQ("TESTKAP", k.cell.title);
  EXPECT_EQ(20000, k.cell.scale);
  EXPECT_TRUE(k.cell.flags & CELL_TYPE_BSB);
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ((uint64_t)st.st_mtime, k.cell.file_time);
  ASSERT_EQ(1, k.cell.env_count);
  EXPECT_NEAR(-70.6, k.cell.env.minx, 1e-9);
  EXPECT_NEAR(-70.3, k.cell.env.maxx, 1e-9);
  EXPECT_NEAR(41.4, k.cell.env.miny, 1e-9);
  EXPECT_NEAR(41.6, k.cell.env.maxy, 1e-9);
  // The fit maps the Mercator plane linearly onto the pixels.
  double kx = 600 / ((-70.3 + 70.6) * NAV_DEG2RAD), ky = 400 / (MercY(41.6) - MercY(41.4));
  // 0.3 degrees are 0.005236 radians, so 600 pixels give about 114,592 pixels per radian.
  EXPECT_NEAR(kx, c->merc2pix[0].a, 1e-6 * kx);
  // Negative because pixel rows count downwards while the Mercator ordinate grows to the north.
  EXPECT_NEAR(-ky, c->merc2pix[0].e, 1e-6 * ky);
  EXPECT_NEAR(0, c->merc2pix[0].b, 1e-6 * kx);
  for (int i = 0; i < c->ref_count; i++) {
    gt_xy_st p = {c->refs[i].lon * NAV_DEG2RAD, MercY(c->refs[i].lat)};
    TransApplyPoint(&c->merc2pix[0], &p);
    EXPECT_NEAR(c->refs[i].px, p.x, 1e-6);
    EXPECT_NEAR(c->refs[i].py, p.y, 1e-6);
    // The inverse transform is applied to the same points, so an error in either direction shows.
    gt_xy_st q = {c->refs[i].px, c->refs[i].py};
    TransApplyPoint(&c->pix2merc[0], &q);
    EXPECT_NEAR(c->refs[i].lon * NAV_DEG2RAD, q.x, 1e-12);
  }
  // Adding a chart reads its header and leaves the pixel rows in the file.
  EXPECT_EQ(0, c->rows_loaded);
}

TEST(BsbGeoref, DatumShiftMovesPolygonAndReferences) {
  nvtest::TempDir dir;
  std::string path = dir.file("dtm.kap");
  ASSERT_TRUE(Gen("dtm", path));
  Cell k;
  ASSERT_EQ(0, k.Load(path, BSB_LOAD_ADD));
  // The shift is added to the coordinates as signed degrees: -70.6 becomes -70.602, and 41.4
  // becomes 41.401.
  EXPECT_NEAR(-70.6 - 0.002, k.cell.env.minx, 1e-9);
  EXPECT_NEAR(41.4 + 0.001, k.cell.env.miny, 1e-9);
  EXPECT_NEAR(41.6 + 0.001, k.c()->refs[0].lat, 1e-9);
}

// A non-Mercator chart of the given size whose reference points sit on an exact Mercator grid,
// some of them moved by the given pixel offsets.
int FitWithOffsets(int w, int h, int points, const std::vector<std::pair<int, double>> &moved, std::string *log_out) {
  bsb_chart_st c;
  memset(&c, 0, sizeof c);
  c.name = "OFF";
  // Without this flag the offsets would not be examined; MercatorChartNeedsNoOffsetCheck shows the
  // difference.
  c.flags = BSB_NOT_MERCATOR;
  c.width = w;
  c.height = h;
  c.parts = 1;
  std::vector<img_ref_st> refs(points);
  double x0 = -70.6 * NAV_DEG2RAD, x1 = -70.3 * NAV_DEG2RAD, y0 = MercY(41.4), y1 = MercY(41.6);
  for (int i = 0; i < points; i++) {
    // Scatters the points over the chart without a random source. Point 1 gets 37 / 100 and 59 /
    // 96, and the steps keep the points off a common line.
    double u = (i * 37 % 101) / 100.0, v = (i * 59 % 97) / 96.0;
    // Rounded to whole pixels before the position is computed from them, so unmoved points fit
    // exactly.
    double px = round(u * w), py = round(v * h);
    double X = x0 + px / w * (x1 - x0), Y = y1 - py / h * (y1 - y0);
    refs[i] = {X * NAV_RAD2DEG, asin(tanh(Y)) * NAV_RAD2DEG, px, py};
  }
  // Only the pixel column moves and the position stays, so the offset is known in advance.
  for (const auto &m : moved) refs[m.first].px += m.second;
  // Copied to the heap because BSBFree releases the array, which a vector's memory would not
  // survive.
  c.refs = (img_ref_st *)malloc(sizeof(img_ref_st) * points);
  memcpy(c.refs, refs.data(), sizeof(img_ref_st) * points);
  c.ref_count = points;
  LogCapture log;
  int rc = BSBCalcEnv(&c);
  if (log_out) *log_out = g_log;
  BSBFree(&c);
  return rc;
}

TEST(BsbGeoref, AllowedOffsetFollowsTheChartSize) {
  // The allowance grows from 1 pixel for a small chart to 5 for a large one. The last entry shows
  // that a width just under 6000 still gets 5 when the height is 9000.
  struct Case {
    int w, h;
    const char *allowed;
  } cases[] = {{12000, 9000, "5.0"}, {800, 600, "1.0"}, {3500, 2400, "2.0"}, {6000, 7000, "5.0"}, {5999, 9000, "5.0"}};
  for (const Case &k : cases) {
    std::string log;
    EXPECT_EQ(0, FitWithOffsets(k.w, k.h, 10, {}, &log));
    EXPECT_NE(std::string::npos, log.find(std::string("CHARTS: BSB chart OFF: allowable offset ") + k.allowed + "\n"))
        << log;
    EXPECT_NE(std::string::npos, log.find("CHARTS: BSB chart OFF: within tolerance")) << log;
  }
}

TEST(BsbGeoref, PointsOffTheFitNeedReprojection) {
  // 800 x 600 allows 1 pixel. A point moved by 1.6 pixels stays within twice that.
  std::string log;
  // One moved point drags the average along by 1/19 of its shift, so the shift is enlarged by
  // 19/18 to leave about 1.6 pixels. One point of 19 is 5.3 percent and already too many.
  EXPECT_EQ(-50, FitWithOffsets(800, 600, 19, {{4, 1.6 * 19 / 18}}, &log));
  EXPECT_NE(std::string::npos, log.find("CHARTS: BSB chart OFF: offset (1 / 19)")) << log;
  // Two of 40 are exactly 5 percent and pass; three, as in the next line, are 7.5 percent and
  // fail. The opposite signs keep the average in place.
  EXPECT_EQ(0, FitWithOffsets(800, 600, 40, {{4, 1.6}, {9, -1.6}}, &log));
  EXPECT_EQ(-50, FitWithOffsets(800, 600, 40, {{4, 1.6}, {9, -1.6}, {20, 1.6}}, &log));
  // 6 pixels are more than twice the allowance, so this single point is enough for a refusal.
  EXPECT_EQ(-50, FitWithOffsets(800, 600, 40, {{7, 6}}, &log));
  EXPECT_NE(std::string::npos, log.find("CHARTS: BSB chart OFF: exceeded offset, max")) << log;
}

TEST(BsbGeoref, MercatorChartNeedsNoOffsetCheck) {
  nvtest::TempDir dir;
  std::string path = dir.file("poly.kap");
  // Made twice from the same kind: called Mercator it loads, and under its own projection the same
  // chart asks for reprojection.
  ASSERT_TRUE(Gen("poly", path, "proj=MERCATOR"));
  Cell k;
  // Named here because the log message checked below carries the cell's name.
  strcpy(k.cell.name, "poly");
  EXPECT_EQ(0, k.Load(path, BSB_LOAD_SHOW));
  ASSERT_TRUE(Gen("poly", path));
  LogCapture log;
  EXPECT_EQ(-50, k.Load(path, BSB_LOAD_SHOW));
  EXPECT_NE(std::string::npos, g_log.find("CHARTS: BSB poly: need to re-project\n")) << g_log;
  // The header values remain readable after -50.
  EXPECT_TRUE(k.c()->flags & BSB_HAS_POLY);
  EXPECT_DOUBLE_EQ(863264.4957, k.c()->wpx[0]);
  EXPECT_DOUBLE_EQ(-0.000325, k.c()->wpx[5]);  // from the continuation line
  EXPECT_DOUBLE_EQ(0.007, k.c()->wpy[9]);
}

TEST(BsbGeoref, UnusableAndCollinearReferencePoints) {
  // A fit needs three usable points. A NaN or infinite coordinate or a pole, where the Mercator
  // ordinate is infinite, drops its point; with two left the code is -1. Three points that lie on
  // one line in either plane give -17. The last entry still has three good points after the drop.
  struct Case {
    std::vector<img_ref_st> refs;
    int rc;
  } cases[] = {
      {{{-70.6, 41.6, 0, 0}, {-70.3, 41.4, 100, 100}}, -1},
      {{{-70.6, 41.6, 0, 0}, {-70.3, 41.4, 100, 100}, {NAN, 41.5, 50, 0}, {-70.4, 90, 0, 50}}, -1},
      // Pixels on one line, positions spread.
      {{{-70.6, 41.6, 0, 0}, {-70.3, 41.6, 10, 3}, {-70.6, 41.4, 20, 6}, {-70.3, 41.4, 30, 9}}, -17},
      // Positions on one line, pixels spread.
      {{{-70.6, 41.5, 0, 0}, {-70.5, 41.5, 100, 0}, {-70.4, 41.5, 0, 100}}, -17},
      {{{-70.5, 41.5, 10, 10}, {-70.5, 41.5, 10, 10}, {-70.5, 41.5, 10, 10}}, -17},
      {{{-70.6, 41.6, 0, 0}, {-70.3, 41.6, 100, 0}, {-70.6, 41.4, 0, 100}, {INFINITY, 41.5, 5, 5}}, 0},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    bsb_chart_st c;
    memset(&c, 0, sizeof c);
    c.width = c.height = 100;
    c.refs = (img_ref_st *)malloc(sizeof(img_ref_st) * cases[i].refs.size());
    memcpy(c.refs, cases[i].refs.data(), sizeof(img_ref_st) * cases[i].refs.size());
    c.ref_count = (int)cases[i].refs.size();
    EXPECT_EQ(cases[i].rc, BSBCalcEnv(&c)) << i;
    BSBFree(&c);
  }
}

TEST(BsbGeoref, TwoPartChartAcrossTheDateLine) {
  nvtest::TempDir dir;
  std::string path = dir.file("two.kap");
  ASSERT_TRUE(Gen("twopart", path));
  Cell k;
  ASSERT_EQ(0, k.Load(path, BSB_LOAD_ADD));
  const bsb_chart_st *c = k.c();
  EXPECT_TRUE(c->flags & BSB_CROSSES_180);
  ASSERT_EQ(2, c->parts);
  ASSERT_EQ(2, k.cell.env_count);
  // The parts are ordered by longitude, not by their place in the image: the first box lies just
  // east of -180 and the second runs up to 180.
  EXPECT_NEAR(-180, k.cell.envs[0].minx, 1e-9);
  EXPECT_NEAR(-179.8, k.cell.envs[0].maxx, 1e-9);
  EXPECT_NEAR(179.7, k.cell.envs[1].minx, 1e-9);
  EXPECT_NEAR(180, k.cell.envs[1].maxx, 1e-9);
  // For the cell as a whole the longitudes of the first box are used, not a range around the
  // globe.
  EXPECT_EQ(k.cell.envs[0].minx, k.cell.env.minx);
  EXPECT_EQ(k.cell.envs[0].maxx, k.cell.env.maxx);
  // Part 1 sees the chart east of 180, part 0 west of -180.
  gt_xy_st p = {0, 0};
  // The chart's left edge is at 179.7 E. Part 1 gives that directly, part 0 gives the same place
  // one turn lower, -180.3.
  TransApplyPoint(&c->pix2merc[1], &p);
  EXPECT_NEAR(179.7, p.x * NAV_RAD2DEG, 1e-9);
  p = {0, 0};
  TransApplyPoint(&c->pix2merc[0], &p);
  EXPECT_NEAR(179.7 - 360, p.x * NAV_RAD2DEG, 1e-9);

  // Phase 180 makes two parts even for a polygon that stays east of the meridian.
  ASSERT_TRUE(Gen("cph180", path));
  Cell m;
  ASSERT_EQ(0, m.Load(path, BSB_LOAD_ADD));
  EXPECT_EQ(2, m.c()->parts);
  EXPECT_EQ(2, m.cell.env_count);
}

// ---- Scale flags and palettes ----

TEST(BsbScale, FlagsFollowTheChartsScaleBand) {
  grid_st g;
  memset(&g, 0, sizeof g);
  // Reference latitude and chart middle both lie on the equator, so the scales compare without a
  // latitude correction.
  g.ref_lat = 0;
  area_info_st cell;
  memset(&cell, 0, sizeof cell);
  cell.grid = &g;
  cell.env = {10, -1, 11, 1};  // middle latitude 0: factor 1
  cell.scale = 20000;
  struct Case {
    int scale;
    int flags;
  } cases[] = {{3000, 0x1}, {3100, 0}, {20000, 0}, {42300, 0}, {42500, 0x1}, {302000, 0x1}, {303000, 0x8001}};
  // With b = 15 / ln(20000) = 1.5146, the scales tested lie on both sides of 0.1 b, 1.4 b and 10 b
  // times 20000, that is 3029, 42,409 and 302,919.
  for (const Case &k : cases) {
    g.scale = k.scale;
    EXPECT_EQ(k.flags, BSBCellGetScaleFlags(&cell)) << k.scale;
  }
  // Filled in by the calls above as a side effect.
  EXPECT_DOUBLE_EQ(1.0, cell.lat_factor);
  // Above 1:1,000,000 the outline starts at 1.6 b N.
  cell.scale = 2000000;
  double b = 15 / log(2000000.0);
  // b is about 1.034 here, so the two tries are near 3.20 and 3.41 million, just below and above
  // the change at 1.6 b.
  g.scale = (int)(1.55 * b * 2000000);
  EXPECT_EQ(0, BSBCellGetScaleFlags(&cell));
  g.scale = (int)(1.65 * b * 2000000);
  EXPECT_EQ(0x1, BSBCellGetScaleFlags(&cell));
  // A cell without a grid has nothing to compare with and gets no flags.
  cell.grid = nullptr;
  EXPECT_EQ(0, BSBCellGetScaleFlags(&cell));
}

// Packs a colour as the chart palettes hold it after reading, with the top byte zero.
uint32_t Rgb(int r, int g, int b) { return ((uint32_t)r << 16) | ((uint32_t)g << 8) | (uint32_t)b; }

TEST(BsbPalette, NightPaletteDerivedFromRgb) {
  bsb_chart_st c;
  memset(&c, 0, sizeof c);
  uint32_t rgb[4] = {0, Rgb(0, 0, 0), Rgb(255, 255, 255), Rgb(200, 30, 30)};
  // Allocated with malloc because BSBFree releases the entries at the end.
  c.pal[0].entries = (uint32_t *)malloc(sizeof rgb);
  memcpy(c.pal[0].entries, rgb, sizeof rgb);
  c.pal[0].count = c.pal[0].capacity = 4;
  ASSERT_EQ(0, BSBMakeNightPalette(&c));
  const bsb_palette_st &n = c.pal[BSB_PAL_NGT];
  ASSERT_EQ(4, n.count);
  ASSERT_EQ(4, n.capacity);
  // Inverting black gives white, whose value is held at 0.8, and 0.8 * 255 = 204.
  EXPECT_EQ(Rgb(204, 204, 204), n.entries[1]);  // black: V 0.8, S 0
  // The blue part is 0.2 * 255 = 51 and the red one a tenth of it; green lies between them at 20.
  EXPECT_EQ(Rgb(5, 20, 51), n.entries[2]);      // white: H 220, S 0.9, V 0.2
  // Against the rules written out once more: the inverted red (55, 225, 225) has H 180,
  // S 0.756, V 0.882; the hue goes to 350; then V x ((1 - S) 3.5 + 1.5), at most 0.8, S x 0.8.
  hsl_st h = {350, 0.756f * 0.8f, 0.8f};
  rgb_st e;
  PalHSL2rgb(&h, &e);
  uint32_t want = Rgb((int)lround(e.r * 255), (int)lround(e.g * 255), (int)lround(e.b * 255));
  uint32_t got = n.entries[3];
  // One step of difference per channel is allowed for rounding.
  for (int s = 0; s < 24; s += 8) EXPECT_NEAR((int)((want >> s) & 0xff), (int)((got >> s) & 0xff), 1) << s;
  BSBFree(&c);
}

TEST(BsbPalette, NoaaNightEntriesAreAdjusted) {
  bsb_chart_st c;
  memset(&c, 0, sizeof c);
  uint32_t ngt[3] = {0, Rgb(0, 0, 40), Rgb(30, 20, 10)};  // hue 240; hue 30 stays
  c.pal[3].entries = (uint32_t *)malloc(sizeof ngt);
  memcpy(c.pal[3].entries, ngt, sizeof ngt);
  c.pal[3].count = c.pal[3].capacity = 3;
  c.noaa = 1;
  ASSERT_EQ(0, BSBMakeNightPalette(&c));
  // Pure blue 40 has hue 240, saturation 1 and value 40 / 255. The hue moves to 210, the
  // saturation falls to 0.6 and the value is raised 2.8 times to 0.44, which comes to about 45,
  // 78, 112.
  hsl_st h = {210, 0.6f, 40 / 255.0f * 2.8f};
  rgb_st e;
  PalHSL2rgb(&h, &e);
  EXPECT_EQ(Rgb((int)lround(e.r * 255), (int)lround(e.g * 255), (int)lround(e.b * 255)), c.pal[3].entries[1]);
  EXPECT_EQ(Rgb(30, 20, 10), c.pal[3].entries[2]);
  // Another producer's night entries are used as read.
  c.noaa = 0;
  // Put back because the first call changed the entry in place.
  c.pal[3].entries[1] = Rgb(0, 0, 40);
  ASSERT_EQ(0, BSBMakeNightPalette(&c));
  EXPECT_EQ(Rgb(0, 0, 40), c.pal[3].entries[1]);
  BSBFree(&c);
}

TEST(BsbPalette, ChoiceFollowsTheDisplayPalette) {
  bsb_chart_st c;
  memset(&c, 0, sizeof c);
  for (int s : {0, 1, 3}) {
    // Room for six entries with three in use, so the loop below can see what happens to those
    // beyond the count.
    c.pal[s].entries = (uint32_t *)calloc(6, sizeof(uint32_t));
    c.pal[s].capacity = 6;
    c.pal[s].count = 3;
  }
  conf_st conf;
  memset(&conf, 0, sizeof conf);
  // Display 0 takes the day slot and display 1 the night slot, each falling back to RGB when its
  // slot is empty. Display 2 takes RGB, and 7, which is none of these, is treated like 0.
  struct Case {
    int display, day_count, night_count, sel;
  } cases[] = {{0, 3, 3, 1}, {0, 0, 3, 0}, {1, 3, 3, 3}, {1, 3, 0, 0}, {2, 3, 3, 0}, {7, 3, 3, 1}};
  for (const Case &k : cases) {
    c.pal[1].count = k.day_count;
    c.pal[3].count = k.night_count;
    conf.palette_index = k.display;
    ASSERT_EQ(0, BSBSetRows(&c, &conf, 1));
    EXPECT_EQ(k.sel, c.pal_sel) << k.display;
    EXPECT_EQ(k.display, c.pal_mode);
    const bsb_palette_st &p = c.pal[k.sel];
    // Choosing a palette also makes its used entries opaque for drawing. Those past the count stay
    // transparent.
    for (int i = 0; i < p.capacity; i++) EXPECT_EQ(i < p.count ? 0xff000000u : 0u, p.entries[i] & 0xff000000u) << i;
  }
  // Without force nothing is chosen again for the same display palette.
  c.pal_sel = 99;
  conf.palette_index = 7;
  // The loop ended on display 7, so nothing has changed and the planted 99 survives.
  ASSERT_EQ(0, BSBSetRows(&c, &conf, 0));
  EXPECT_EQ(99, c.pal_sel);
  // A null conf differs from the remembered 7 and causes a new choice, which ends at the day slot
  // as for display 0.
  ASSERT_EQ(0, BSBSetRows(&c, nullptr, 0));
  EXPECT_EQ(1, c.pal_sel);
  // Resizing: slots with entries grow to the largest index + 1; counts stay.
  free(c.pal[2].entries);
  c.pal[2] = {nullptr, 0, 0};
  // Takes the largest index, not a count: 9 needs ten entries, and the added ones are zero.
  ASSERT_EQ(0, BSBResizePalettes(&c, 9));
  EXPECT_EQ(10, c.pal[0].capacity);
  EXPECT_EQ(3, c.pal[0].count);
  EXPECT_EQ(0u, c.pal[0].entries[9]);
  EXPECT_EQ(0, c.pal[2].capacity);
  // A smaller index does not shrink a slot.
  ASSERT_EQ(0, BSBResizePalettes(&c, 5));
  EXPECT_EQ(10, c.pal[0].capacity);
  BSBFree(&c);
}

// ---- Cells ----

TEST(BsbCell, VerifyComparesTheFileTime) {
  nvtest::TempDir dir;
  std::string path = dir.file("v.kap");
  ASSERT_TRUE(nvtest::WriteFile(path, "x"));
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  area_info_st cell;
  memset(&cell, 0, sizeof cell);
  // Set beforehand so that the first check can see it cleared when the file is found.
  cell.flags = CELL_FILE_MISSING;
  cell.file_time = (uint64_t)st.st_mtime;
  EXPECT_EQ(0, BSBCellVerify(path.c_str(), &cell));
  EXPECT_EQ(0u, cell.flags & CELL_FILE_MISSING);
  // One second of difference is enough for -26, while a file that is not there gives -12 and sets
  // the flag.
  cell.file_time += 1;
  EXPECT_EQ(-26, BSBCellVerify(path.c_str(), &cell));
  EXPECT_EQ(-12, BSBCellVerify(dir.file("none.kap").c_str(), &cell));
  EXPECT_TRUE(cell.flags & CELL_FILE_MISSING);
  // A converted cell is checked through conv_path, which is still null, so the file counts as not
  // found.
  cell.flags = CELL_CONVERTED;
  EXPECT_EQ(-12, BSBCellVerify(path.c_str(), &cell));
  // Borrowed from path, so this cell must not be cleaned up by anything that frees its strings.
  cell.conv_path = (char *)path.c_str();
  cell.flags = CELL_CONVERTED | CELL_FILE_MISSING;
  // Found again, so the missing flag goes, but file_time is still one second off.
  EXPECT_EQ(-26, BSBCellVerify(path.c_str(), &cell));
  EXPECT_EQ(0u, cell.flags & CELL_FILE_MISSING);
}

TEST(BsbCell, LoadArgumentsAndCover) {
  nvtest::TempDir dir;
  std::string path = dir.file("two.kap");
  ASSERT_TRUE(Gen("twopart", path));
  Cell k;
  cell_status_st status;
  memset(&status, 0, sizeof status);
  // A lambda without captures converts to the plain function pointer that the loader takes.
  auto fn = [](int, cell_status_st *) { return 0; };
  // A callback without a status record is refused; further down the same callback works together
  // with one.
  EXPECT_EQ(-1, BSBCellLoad2(path.c_str(), &k.cell, BSB_LOAD_ADD, fn, nullptr));
  EXPECT_EQ(-1, BSBCellLoad2(nullptr, &k.cell, BSB_LOAD_ADD, nullptr, nullptr));
  area_info_st lone;
  memset(&lone, 0, sizeof lone);
  // The cell has neither settings nor a database pointer, which the Cell helper would have
  // supplied.
  EXPECT_EQ(-1, BSBCellLoad2(path.c_str(), &lone, BSB_LOAD_ADD, nullptr, nullptr));
  {
    Cell gone;
    EXPECT_EQ(-18, gone.Load(dir.file("missing.kap"), BSB_LOAD_ADD));
    EXPECT_TRUE(gone.c() != nullptr);  // attached even on failure
  }
  ASSERT_EQ(0, BSBCellLoad2(path.c_str(), &k.cell, BSB_LOAD_ADD, fn, &status));
  // Compares addresses: the status record holds the caller's own string, which must live as long
  // as the record is read.
  EXPECT_EQ(path.c_str(), status.path);
  EXPECT_STREQ("two", status.name);
  // A chart is already attached. Cell::Load avoids this by dropping it first, so the function is
  // called directly here.
  EXPECT_EQ(-16, BSBCellLoad2(path.c_str(), &k.cell, BSB_LOAD_SHOW, nullptr, nullptr));
  ASSERT_EQ(0, BSBCellGetCover(&k.cell));
  EXPECT_TRUE(k.cell.flags & CELL_COVER_KNOWN);
  ASSERT_EQ(2, k.cell.cover.count);
  for (int p = 0; p < 2; p++) {
    // The rings must repeat the chart's part polygons point by point.
    ASSERT_EQ(k.c()->part_poly[p].count, k.cell.cover.rings[p].count);
    for (int i = 0; i < k.cell.cover.rings[p].count; i++)
      EXPECT_EQ(k.c()->part_poly[p].points[i].x, k.cell.cover.rings[p].points[i].x);
  }
  // Ring 1 lies on the eastern side of the date line and ring 0 on the western longitudes, in the
  // same order as the boxes.
  EXPECT_GE(k.cell.cover.rings[1].points[0].x, 0);
  EXPECT_LE(k.cell.cover.rings[0].points[0].x, 0);
  // The cover is made once; a second request is refused while the first is in place.
  EXPECT_EQ(-16, BSBCellGetCover(&k.cell));
  k.Drop();
  // The cover is still there, but without a chart the answer changes to -1, so the chart is looked
  // at first.
  EXPECT_EQ(-1, BSBCellGetCover(&k.cell));
}

// ---- Drawing ----

// A chart of the quadrant pattern with square pixels in the Mercator plane, and a grid and
// tile centred on it where one view pixel takes s chart pixels.
struct DrawSetup {
  nvtest::TempDir dir;
  Cell k;
  grid_st grid;
  tile_st tile;
  int w, h;
  // west, east and south are degrees; x0 to y1 are the same box in Mercator radians.
  double west, east, south, x0, x1, y0, y1;
  // An opaque grey that none of the quadrant colours use, so a pixel that was not drawn on can be
  // recognised.
  static constexpr uint32_t kGround = 0xff404040u;

  DrawSetup() {
    // Zeroed so that NewTile and the destructor find a null surface before the first View.
    memset(&grid, 0, sizeof grid);
    memset(&tile, 0, sizeof tile);
  }

  bool Make(const std::string &opts, int w_, int h_, double west_ = -70.6, double east_ = -70.3,
            double south_ = 41.4) {
    w = w_;
    h = h_;
    west = west_;
    east = east_;
    south = south_;
    char o[256];
    snprintf(o, sizeof o, "pattern=quads square=1 width=%d height=%d west=%.6f east=%.6f south=%.6f %s", w, h,
             west, east, south, opts.c_str());
    std::string path = dir.file("q.kap");
    if (!Gen("basic", path, o)) return false;
    x0 = west * NAV_DEG2RAD;
    x1 = east * NAV_DEG2RAD;
    y0 = MercY(south);
    // The height in the plane follows from the width, which makes the pixels square.
    y1 = y0 + h * (x1 - x0) / w;
    strcpy(k.cell.name, "Q");
    // Two loads are needed: after the first the cover is taken, and it stays in the cell when the
    // chart is dropped. The second brings in the rows for drawing.
    if (k.Load(path, BSB_LOAD_ADD) != 0) return false;
    if (BSBCellGetCover(&k.cell) != 0) return false;
    k.Drop();
    return k.Load(path, BSB_LOAD_SHOW) == 0;
  }

  // Grid of view scale such that one view pixel shows s chart pixels, rotated; a size x size
  // tile centred on the chart's middle, filled with the ground colour.
  void View(double s, double rotation, int size = 256, double lat = 41.5) {
    memset(&grid, 0, sizeof grid);
    grid.tile_w = grid.tile_h = size;
    grid.dpi = 110;
    grid.ref_lat = lat;
    grid.rotation = rotation;
    double chart_px_per_rad = w / (x1 - x0);
    double px_per_rad_at_1 = 110 * 72913.3857524 * 60 * NAV_RAD2DEG * lat2Scale(lat);
    // At s = 1 one view pixel covers the same distance as one chart pixel. The scale is a whole
    // number, so the ratio reached differs a little from s.
    grid.scale = (int)lround(s * px_per_rad_at_1 / chart_px_per_rad);
    // Has to follow the assignments above, since px_per_rad is worked out from them.
    S57GridScale(&grid);
    double gx, gy;
    // With 1 as the second argument the position is in Mercator radians; with 0, as in the last
    // test, it is in degrees.
    S57GridCoord2Grid(&grid, 1, &gx, &gy, (x0 + x1) / 2, (y0 + y1) / 2);
    NewTile(gx - size / 2.0, gy - size / 2.0, size, size);
  }

  void NewTile(double gx0, double gy0, int tw, int th) {
    // Released before the memset below wipes the pointer to it.
    if (tile.surface) cairo_surface_destroy(tile.surface);
    memset(&tile, 0, sizeof tile);
    tile.width = tw;
    tile.height = th;
    tile.x0 = gx0;
    tile.y0 = gy0;
    tile.x1 = gx0 + tw;
    tile.y1 = gy0 + th;
    // Needs the corners set above and the finished grid.
    S57GridBackTileEnv(&grid, &tile);
    tile.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, tw, th);
    cairo_t *cr = cairo_create(tile.surface);
    cairo_set_source_rgb(cr, 0x40 / 255.0, 0x40 / 255.0, 0x40 / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // The cell points at this object's own grid, so the setup must outlive the drawing.
    k.cell.grid = &grid;
  }

  ~DrawSetup() {
    if (tile.surface) cairo_surface_destroy(tile.surface);
  }

  // Chart pixels per view pixel as really reached after the rounding in View.
  double Scale() const { return w / (x1 - x0) / grid.px_per_rad; }

  int Draw() {
    // Made anew before drawing because View may have changed the grid since the last one.
    BSBGridTransform(k.c(), &grid, &k.conf);
    return BSBTileDraw(&tile, &k.cell, nullptr);
  }

  uint32_t Pixel(int px, int py) {
    // cairo may hold drawing back, so the surface is flushed before its memory is read.
    cairo_surface_flush(tile.surface);
    const uint8_t *d = cairo_image_surface_get_data(tile.surface);
    // Counted in bytes, and possibly more than four times the width.
    int stride = cairo_image_surface_get_stride(tile.surface);
    return *(const uint32_t *)(d + (size_t)py * stride + 4 * (size_t)px);
  }

  // The chart pixel that tile pixel (px, py) shows, from the chart's own box.
  void ChartAt(int px, int py, double *cx, double *cy) {
    double X, Y;
    // Adds half a pixel to sample the centre. Tile rows run down from the top edge y1, while grid
    // ordinates grow upwards.
    S57GridBackCoord(&grid, 1, &X, &Y, tile.x0 + px + 0.5, tile.y1 - py - 0.5);
    *cx = (X - x0) / (x1 - x0) * w;
    *cy = (y1 - Y) / (y1 - y0) * h;
  }

  // Colour index of the quadrant pattern at a chart position, 0 within margin of an edge.
  int QuadAt(double cx, double cy, double margin) {
    auto near = [margin](double v, double e) { return fabs(v - e) < margin; };
    if (cx < margin || cy < margin || cx > w - margin || cy > h - margin) return 0;
    // Also 0 beside the border of the 10-pixel frame and beside the middle lines, where colours
    // may blend.
    if (near(cx, 10) || near(cx, w - 10) || near(cy, 10) || near(cy, h - 10) || near(cx, w / 2) || near(cy, h / 2))
      return 0;
    if (cx < 10 || cx > w - 10 || cy < 10 || cy > h - 10) return 1;
    // Upper left is 2, upper right 3, lower left 4 and lower right 5: in a 400 x 300 chart the
    // position (100, 100) is 2.
    return cy < h / 2 ? (cx < w / 2 ? 2 : 3) : (cx < w / 2 ? 4 : 5);
  }
};

// Indexed by the result of QuadAt. Slot 0 is not a colour, as CheckQuads skips those positions.
const uint32_t kQuad[] = {0, 0xffffffffu, 0xffff0000u, 0xff00ff00u, 0xff0000ffu, 0xff000000u};

// Checks every 5th tile pixel against the pattern; returns the number compared.
int CheckQuads(DrawSetup &d, double margin, int tolerance, const uint32_t *colours = kQuad) {
  int compared = 0, outside = 0;
  // Every fifth pixel from 2 on makes 51 x 51 = 2601 samples on a 256-pixel tile, so the callers'
  // demand for more than 1000 leaves room for skipped ones.
  for (int py = 2; py < d.tile.height; py += 5)
    for (int px = 2; px < d.tile.width; px += 5) {
      double cx, cy;
      d.ChartAt(px, py, &cx, &cy);
      uint32_t got = d.Pixel(px, py);
      // Clearly outside the chart the ground must be untouched, exactly and without tolerance.
      if (cx < -margin || cy < -margin || cx > d.w + margin || cy > d.h + margin) {
        EXPECT_EQ(DrawSetup::kGround, got) << px << "," << py;
        outside++;
        continue;
      }
      int q = d.QuadAt(cx, cy, margin);
      if (!q) continue;
      uint32_t want = colours[q];
      for (int s = 0; s < 32; s += 8)
        if (abs((int)((want >> s) & 0xff) - (int)((got >> s) & 0xff)) > tolerance) {
          ADD_FAILURE() << "tile " << px << "," << py << " chart " << cx << "," << cy << " want " << std::hex << want
                        << " got " << got;
          // Gives up at the first wrong pixel; a wrong transform would otherwise fill the log with
          // failures.
          return compared;
        }
      compared++;
    }
  return compared;
}

TEST(BsbDraw, UnshrunkTileShowsTheChartsPixels) {
  DrawSetup d;
  ASSERT_TRUE(d.Make("depth=3", 400, 300));
  for (double rot : {0.0, 30.0, 275.0}) {
    SCOPED_TRACE(rot);
    // A view pixel of 0.6 chart pixels: the tile shows about 150 chart pixels of the middle.
    d.View(0.6, rot);
    // No tolerance at this magnification: two chart pixels away from an edge the colours must be
    // exact, turned or not.
    ASSERT_EQ(0, d.Draw());
    EXPECT_GT(CheckQuads(d, 2, 0), 1000);
  }
  // Zoomed out so that the tile holds the whole chart and ground around it.
  d.View(1.0, 0, 512);
  ASSERT_EQ(0, d.Draw());
  EXPECT_GT(CheckQuads(d, 2, 0), 1000);
}

TEST(BsbDraw, ShrunkTileKeepsTheColours) {
  DrawSetup d;
  ASSERT_TRUE(d.Make("depth=3", 1200, 900));
  for (double s : {2.0, 3.3}) {
    for (double rot : {0.0, 40.0}) {
      SCOPED_TRACE(s);
      d.View(s, rot, 512);
      // Shrinking averages neighbouring chart pixels, so the strip left out beside edges grows
      // with s: 8 chart pixels at 2.0 and 11.9 at 3.3.
      ASSERT_EQ(0, d.Draw());
      // Weights truncated to 1/1023 lose a little of full intensity at strong shrinking.
      EXPECT_GT(CheckQuads(d, 3 * s + 2, s > 3 ? 4 : 2), 1000);
    }
  }
}

TEST(BsbDraw, ShrinkingStartsAtOnePointZeroFive) {
  // The resampler gives full red as 254; cairo alone keeps it at 255.
  DrawSetup d;
  ASSERT_TRUE(d.Make("depth=3", 3000, 2000));
  struct Case {
    double s;
    int red;
  } cases[] = {{1.04, 255}, {1.0498, 255}, {1.0502, 254}, {1.2, 254}};
  for (const Case &k : cases) {
    d.View(k.s, 0, 256);
    // The middle cases lie just 0.0002 on either side of 1.05, so this makes sure that rounding
    // the grid scale has not carried one across.
    ASSERT_NEAR(k.s, d.Scale(), 1e-4);
    ASSERT_EQ(0, d.Draw());
    // The top-left quadrant lies at the upper left of the tile's middle.
    double cx, cy;
    int px = 60, py = 60;
    d.ChartAt(px, py, &cx, &cy);
    // From the tile's middle, pixel 60 lies about 70 chart pixels to the upper left, near (1430,
    // 930) of 3000 x 2000, well inside the red quadrant.
    ASSERT_EQ(2, d.QuadAt(cx, cy, 5));
    EXPECT_EQ(k.red, (int)((d.Pixel(px, py) >> 16) & 0xff)) << k.s;
  }
}

// The tile as the sharp kernel samples the whole chart through its own transform: every tile
// pixel centre taken back to the Mercator plane and into chart pixels.
std::vector<uint32_t> SharpReference(DrawSetup &d) {
  bsb_chart_st *c = d.k.c();
  cairo_surface_t *chart = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, c->width, c->height);
  // Flushed before the pixels are written directly, and marked dirty afterwards, as cairo
  // requires.
  cairo_surface_flush(chart);
  EXPECT_EQ(0, BSBDrawWindow(c, 0, 0, c->width, c->height, 1, 1, (uint32_t *)cairo_image_surface_get_data(chart),
                             c->width, c->height, (size_t)cairo_image_surface_get_stride(chart) / 4));
  cairo_surface_mark_dirty(chart);
  // Takes a tile position, edges included, through the grid into the Mercator plane and from there
  // into chart pixels.
  auto at = [&](double u, double v) {
    gt_xy_st m;
    S57GridBackCoord(&d.grid, 1, &m.x, &m.y, d.tile.x0 + u, d.tile.y1 - v);
    TransApplyPoint(&c->merc2pix[0], &m);
    return m;
  };
  // The mapping is affine, so the images of the corner and of one step right and one step down fix
  // it completely.
  gt_xy_st p0 = at(0, 0), px = at(1, 0), py = at(0, 1);
  cairo_matrix_t cm;
  cairo_matrix_init(&cm, px.x - p0.x, px.y - p0.y, py.x - p0.x, py.y - p0.y, p0.x, p0.y);
  cairo_surface_t *out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, d.tile.width, d.tile.height);
  cairo_t *cr = cairo_create(out);
  cairo_set_source_rgb(cr, 0x40 / 255.0, 0x40 / 255.0, 0x40 / 255.0);
  cairo_paint(cr);
  cairo_pattern_t *pat = cairo_pattern_create_for_surface(chart);
  // A pattern matrix leads from the target to the source, which is the direction built above, so
  // no inversion is needed.
  cairo_pattern_set_matrix(pat, &cm);
  cairo_pattern_set_filter(pat, CAIRO_FILTER_BEST);
  cairo_set_source(cr, pat);
  cairo_paint(cr);
  cairo_pattern_destroy(pat);
  cairo_destroy(cr);
  cairo_surface_flush(out);
  std::vector<uint32_t> words((size_t)d.tile.width * d.tile.height);
  const uint8_t *data = cairo_image_surface_get_data(out);
  // Copied row by row because the surface's rows may be padded.
  for (int y = 0; y < d.tile.height; y++)
    memcpy(&words[(size_t)y * d.tile.width], data + (size_t)y * cairo_image_surface_get_stride(out),
           4 * (size_t)d.tile.width);
  cairo_surface_destroy(out);
  cairo_surface_destroy(chart);
  return words;
}

TEST(BsbDraw, ScaleNearOneAndWholeEnlargementsLookAsTheSharpKernel) {
  DrawSetup d;
  ASSERT_TRUE(d.Make("depth=7 pattern=blocks seed=3", 900, 700));
  bsb_chart_st *c = d.k.c();
  // As long as a full chart row, because the fetch writes each pixel at its own column even for a
  // short range.
  std::vector<uint8_t> row((size_t)c->width);
  // Chart pixels per view pixel: scale 1 and within 1% of it, enlargements up to twice (sampled
  // bilinearly), and four times and rotated (still the sharp kernel itself).
  struct Case {
    double s, rot;
    bool sharp;
  } cases[] = {{1.0, 0, false}, {0.995, 0, false}, {1.008, 0, false}, {0.7, 0, false},
               {0.5, 0, false}, {0.25, 0, true},   {1.0, 10, true}};
  for (const Case &k : cases) {
    const double s = k.s;
    SCOPED_TRACE(s);
    SCOPED_TRACE(k.rot);
    d.View(s, k.rot, 256);
    ASSERT_EQ(0, d.Draw());
    std::vector<uint32_t> want = SharpReference(d);
    int same = 0, flat = 0, worst = 0;
    long total = 0, n = 0;
    for (int py = 3; py < d.tile.height - 3; py++)
      for (int px = 3; px < d.tile.width - 3; px++) {
        uint32_t got = d.Pixel(px, py), ref = want[(size_t)py * d.tile.width + px];
        int diff = 0;
        // The largest difference among the four channels counts for the pixel.
        for (int k = 0; k < 32; k += 8) diff = std::max(diff, abs((int)((got >> k) & 0xff) - (int)((ref >> k) & 0xff)));
        worst = std::max(worst, diff);
        total += diff;
        n++;
        same += got == ref;
        // Inside a stretch of one colour both samplings give that colour exactly.
        double cx, cy;
        d.ChartAt(px, py, &cx, &cy);
        int x = (int)floor(cx), y = (int)floor(cy);
        // Too close to the chart's edge for a full 7 x 7 neighbourhood.
        if (x < 3 || y < 3 || x >= c->width - 3 || y >= c->height - 3) continue;
        bool uniform = true;
        uint8_t first = 0;
        // Looks at the 7 x 7 chart pixels around the sample. If they share one colour, the choice
        // of filter cannot matter and the two images must agree exactly.
        for (int j = y - 3; j <= y + 3 && uniform; j++) {
          ASSERT_EQ(0, BSBFetchRowIDX(j, x - 3, x + 3, row.data(), c));
          if (j == y - 3) first = row[x - 3];
          for (int i = x - 3; i <= x + 3; i++) uniform = uniform && row[i] == first;
        }
        if (!uniform) continue;
        flat++;
        ASSERT_EQ(ref, got) << px << "," << py;
      }
    // For these cases a few steps of rounding are allowed and the looser limits below do not
    // apply.
    if (k.sharp) {
      EXPECT_LE(worst, 4);
      continue;
    }
    // Makes sure that the exact comparison above had enough places to work on.
    EXPECT_GT(flat, 40);
    // At colour edges the samplings differ by the sharpening only; a shift by half a pixel
    // or a wrong scale shows as far larger differences.
    EXPECT_LE(worst, 56);
    EXPECT_LE((double)total / n, 7.0);
    EXPECT_GT(same, n / 5);
  }
}

TEST(BsbDraw, DrawingStaysInsideTheCoveragePolygon) {
  DrawSetup d;
  ASSERT_TRUE(d.Make("depth=3 ply=inset", 400, 300));
  d.View(1.0, 0, 512);
  ASSERT_EQ(0, d.Draw());
  int inside = 0;
  // The inset polygon covers the middle half of the chart, columns 100 to 300 and rows 75 to 225.
  // A strip of one pixel on both sides of its edge is left unchecked.
  for (int py = 1; py < 512; py += 3)
    for (int px = 1; px < 512; px += 3) {
      double cx, cy;
      d.ChartAt(px, py, &cx, &cy);
      bool in = cx > 100 + 1 && cx < 300 - 1 && cy > 75 + 1 && cy < 225 - 1;
      bool out = cx < 100 - 1 || cx > 300 + 1 || cy < 75 - 1 || cy > 225 + 1;
      if (out) {
        EXPECT_EQ(DrawSetup::kGround, d.Pixel(px, py)) << px << "," << py;
      }
      if (in) {
        EXPECT_NE(DrawSetup::kGround, d.Pixel(px, py)) << px << "," << py;
        inside++;
      }
    }
  EXPECT_GT(inside, 1000);
}

TEST(BsbDraw, NightPaletteIsChosenWhenTheDisplayChanges) {
  DrawSetup d;
  ASSERT_TRUE(d.Make("depth=3", 400, 300));
  d.View(0.6, 0);
  ASSERT_EQ(0, d.Draw());
  EXPECT_GT(CheckQuads(d, 2, 0), 1000);
  // The generator's night entries are the day colours with red and blue swapped and halved.
  const uint32_t night[] = {0, 0xff7f7f7fu, 0xff00007fu, 0xff007f00u, 0xff7f0000u, 0xff000000u};
  d.k.conf.palette_index = 1;
  // The same view again, which gives a fresh tile filled with ground.
  d.View(0.6, 0);
  // Drawn without renewing the transform, since the grid values are the same; the drawing itself
  // has to notice that the display palette has changed.
  ASSERT_EQ(0, BSBTileDraw(&d.tile, &d.k.cell, nullptr));
  EXPECT_EQ(1, d.k.c()->pal_mode);
  EXPECT_EQ(BSB_PAL_NGT, d.k.c()->pal_sel);
  EXPECT_GT(CheckQuads(d, 2, 0, night), 1000);
}

TEST(BsbDraw, OutlineOnlyWhenTheFlagsSaySo) {
  // Loads the global palettes, from which each setup below takes its colours for the outline.
  ASSERT_EQ(0, PaletteInit());
  for (int which : {0, 1}) {
    DrawSetup d;
    ASSERT_TRUE(d.Make("depth=3", 400, 300));
    d.k.conf.palette = Palettes.palettes[0];
    d.View(1.0, 0, 512);
    // Two separate triggers are tried one at a time: the user's display setting and the cell's
    // scale flag.
    if (which == 0)
      d.k.conf.display_flags = CONF_DF_OUTLINE;
    else
      d.k.cell.scale_flags = 0x1;
    BSBGridTransform(d.k.c(), &d.grid, &d.k.conf);
    ASSERT_EQ(0, BSBTileDraw(&d.tile, &d.k.cell, nullptr));
    // The chart's middle falls on this pixel, so ground here means that no chart pixels were
    // drawn.
    EXPECT_EQ(DrawSetup::kGround, d.Pixel(256, 256));
    int changed = 0;
    // The frame of a 400 x 300 chart is about 1400 pixels long at this scale, so 500 changed
    // pixels are within reach of the outline alone.
    for (int py = 0; py < 512; py++)
      for (int px = 0; px < 512; px++) changed += d.Pixel(px, py) != DrawSetup::kGround;
    EXPECT_GT(changed, 500) << which;  // the frame of the cover
  }
  PaletteFree();
}

TEST(BsbDraw, TwoPartChartDrawsEveryPartThatMeetsTheTile) {
  DrawSetup d;
  // A chart from 170 E to 170 W, 20 degrees of longitude.
  ASSERT_TRUE(d.Make("", 1000, 500, 170, 190, -30));
  ASSERT_EQ(2, d.k.c()->parts);
  // A whole-world tile: both ends of the grid plane hold a part of the chart.
  memset(&d.grid, 0, sizeof d.grid);
  d.grid.tile_w = 1024;
  d.grid.tile_h = 256;
  d.grid.dpi = 110;
  d.grid.ref_lat = 0;
  // Chosen so that the full circle of 2 pi radians spans the 1024 columns, about 163 pixels per
  // radian.
  d.grid.scale = (int)lround(110 * 72913.3857524 * 60 * NAV_RAD2DEG / (1024 / (2 * M_PI)));
  S57GridScale(&d.grid);
  double gy = d.grid.px_per_rad * MercY(-45);
  // Centred on longitude 0, with its lower edge at 45 degrees south.
  d.NewTile(-512, gy, 1024, 256);
  ASSERT_EQ(0, d.Draw());
  double mid = d.grid.px_per_rad * (d.y0 + d.y1) / 2;
  int row = (int)(d.tile.y1 - mid);
  for (double lon : {-175.0, 175.0}) {
    // Gives column 14 for 175 W and column 1009 for 175 E, close to the two ends of the tile.
    int col = (int)(d.grid.px_per_rad * lon * NAV_DEG2RAD - d.tile.x0);
    EXPECT_NE(DrawSetup::kGround, d.Pixel(col, row)) << lon;
    EXPECT_EQ(0xffu, d.Pixel(col, row) >> 24) << lon;
  }
  // Column 512 is longitude 0, far from both parts.
  EXPECT_EQ(DrawSetup::kGround, d.Pixel(512, row));
  // At a chart scale, a tile on either side of the meridian draws its own part.
  for (double lon : {-175.0, 175.0}) {
    // Needed for the grid scale; the tile it makes is replaced below by one centred on the
    // longitude tested.
    d.View(1.0, 0, 256, -25);
    double gx, gyc;
    S57GridCoord2Grid(&d.grid, 0, &gx, &gyc, lon, -25);
    d.NewTile(gx - 128, gyc - 128, 256, 256);
    ASSERT_EQ(0, d.Draw());
    EXPECT_NE(DrawSetup::kGround, d.Pixel(128, 128)) << lon;
  }
}

}  // namespace
