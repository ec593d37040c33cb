// Damaged and hostile BSB/KAP files: each gives its negative code, through the reader and through nv-kapdump, without a crash.
#include <gtest/gtest.h>

#include <cairo.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "charts/bsb.h"
#include "charts/grid.h"
#include "base/conf.h"
#include "support/memdir.h"
#include "support/testutil.h"
#include "bsb_cell.h"

namespace {

const std::string kGen = nvtest::SourcePath("tests/tools/kapgen.py");

// Draws a tile over the middle of a loaded chart at about one chart pixel per view pixel,
// whatever its georeference says.
int DrawMiddle(Cell &k) {
  bsb_chart_st *c = k.cell.bsb;
  grid_st grid;
  memset(&grid, 0, sizeof grid);
  grid.tile_w = grid.tile_h = 64;
  grid.dpi = 110;
  grid.ref_lat = 0;
  grid.rotation = 10;
  double chart_px_per_rad = hypot(c->merc2pix[0].a, c->merc2pix[0].b);
  double scale = 110 * 72913.3857524 * 60 * 57.29577951308232 / chart_px_per_rad;
  grid.scale = scale >= 1 && scale < 2e9 ? (int32_t)scale : 20000;
  S57GridScale(&grid);
  gt_xy_st mid = {c->width / 2.0, c->height / 2.0};
  TransApplyPoint(&c->pix2merc[0], &mid);
  double gx = 0, gy = 0;
  S57GridCoord2Grid(&grid, 1, &gx, &gy, mid.x, mid.y);
  tile_st tile;
  memset(&tile, 0, sizeof tile);
  tile.width = tile.height = 64;
  tile.x0 = gx - 32;
  tile.y0 = gy - 32;
  tile.x1 = gx + 32;
  tile.y1 = gy + 32;
  S57GridBackTileEnv(&grid, &tile);
  tile.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
  k.cell.grid = &grid;
  BSBGridTransform(c, &grid, &k.conf);
  int rc = BSBTileDraw(&tile, &k.cell, nullptr);
  cairo_surface_destroy(tile.surface);
  k.cell.grid = nullptr;
  return rc;
}

class Hostile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new nvtest::TempDir();
    std::string cmd = std::string(nvtest::Python()) + " " + nvtest::ShellQuote(kGen) + " hostile " +
                      nvtest::ShellQuote(dir_->path());
    ASSERT_EQ(0, nvtest::RunCommand(cmd));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string File(const std::string &kind) { return dir_->file(kind + ".kap"); }
  static nvtest::TempDir *dir_;
};
nvtest::TempDir *Hostile::dir_ = nullptr;

struct Expect {
  const char *kind;
  int show;  // code of a show load (every row decoded)
  int add;   // code of an add load (header and georeference only)
};

const Expect kCases[] = {
    {"hugepal", 0, 0},        // palette index 2,000,000,000 ignored
    {"hugeply", 0, 0},        // polygon index 2,000,000,000 ignored
    {"hugesize", -10, -10},   {"widesize", -10, -10}, {"manypixels", -10, -10},
    {"negsize", -17, -17},    {"badra", -17, -17},    {"norefs", -17, -17},
    {"tworefs", -17, -17},    {"collinear", -17, -17}, {"samepoint", -17, -17},
    {"nanrefs", -17, -17},    {"somebadrefs", 0, 0},  {"pixline", -17, -17},
    {"noscale", -30, -30},    {"nopal", -17, -17},    {"baddepth", -17, -17},
    {"badver", -17, -17},     {"badpoly", -17, -17},  {"no1a", -17, -17},
    {"short1a", -17, -17},    {"truncheader", -17, -17},
    {"badindex", -17, 0},     {"indexwrap", -17, 0},  {"badoffset", -17, 0},
    {"offsetwrap", -17, 0},   {"shortindex", -17, 0}, {"longcont", -17, 0},
    {"overrun", 0, 0},        {"zerorun", 0, 0},      {"rowend", -17, 0},
    {"truncated", -17, 0},    {"numberonly", -17, 0},
};

TEST_F(Hostile, EveryFileGivesItsCode) {
  int mask = rc_log_set_mask(0);
  for (const Expect &e : kCases) {
    SCOPED_TRACE(e.kind);
    Cell show("H"), add("H");
    EXPECT_EQ(e.show, show.Load(File(e.kind), BSB_LOAD_SHOW));
    EXPECT_TRUE(show.cell.bsb != nullptr);  // attached on failure too, for the caller to free
    EXPECT_EQ(e.add, add.Load(File(e.kind), BSB_LOAD_ADD | BSB_LOAD_REPROJECT));
    if (e.show == 0) {
      EXPECT_EQ(show.cell.bsb->height, show.cell.bsb->rows_loaded);
      EXPECT_EQ(0, DrawMiddle(show));
    }
  }
  rc_log_set_mask(mask);
}

TEST_F(Hostile, CappedIndicesAllocateNothingLarge) {
  Cell pal("H"), ply("H");
  ASSERT_EQ(0, pal.Load(File("hugepal"), BSB_LOAD_SHOW));
  for (int s = 0; s < 4; s++) EXPECT_LE(pal.cell.bsb->pal[s].capacity, BSB_MAX_PAL_INDEX + 11) << s;
  ASSERT_EQ(0, ply.Load(File("hugeply"), BSB_LOAD_SHOW));
  EXPECT_EQ(4, ply.cell.bsb->ply.count);
  EXPECT_LE(ply.cell.bsb->ply_cap, 20);
}

TEST_F(Hostile, RowsBeforeTheDamageStayDecoded) {
  Cell k("H");
  ASSERT_EQ(-17, k.Load(File("badoffset"), BSB_LOAD_SHOW));
  EXPECT_EQ(5, k.cell.bsb->rows_loaded);  // row 5 has the bad offset
  Cell r("H");
  ASSERT_EQ(-17, r.Load(File("rowend"), BSB_LOAD_SHOW));
  EXPECT_EQ(r.cell.bsb->height - 1, r.cell.bsb->rows_loaded);
}

// The tool hands on the reader's code, which the test above checks for every file: one file of
// each outcome (a sound chart, each code, a header or only a row that fails) is enough here.
TEST_F(Hostile, KapdumpPrintsTheCodeAndFails) {
  const std::string tool = nvtest::BinaryPath("tools/kapdump/nv-kapdump");
  ASSERT_TRUE(nvtest::FileExists(tool)) << tool;
  nvtest::TempDir out;
  std::vector<std::pair<int, int>> seen;
  for (const Expect &e : kCases) {
    if (std::find(seen.begin(), seen.end(), std::make_pair(e.show, e.add)) != seen.end()) continue;
    seen.push_back({e.show, e.add});
    std::string text;
    int status = nvtest::RunCommand(nvtest::ShellQuote(tool) + " " + nvtest::ShellQuote(File(e.kind)) + " " +
                                        nvtest::ShellQuote(out.file("o.pgm")) + " 2>/dev/null",
                                    &text);
    if (e.show == 0) {
      EXPECT_EQ(0, status) << e.kind;
      EXPECT_EQ("64 16 7\n", text) << e.kind;
    } else {
      EXPECT_EQ(1, status) << e.kind;
      EXPECT_EQ(std::to_string(e.show) + "\n", text) << e.kind;
    }
  }
}

// A small sound chart, every prefix of it, and random damage to its bytes.
TEST_F(Hostile, FuzzTruncationAndByteDamage) {
  std::string sound;
  std::unique_ptr<nvtest::TempDir> mem = nvtest::MemTempDir();
  const nvtest::TempDir &work = *mem;
  std::string src = work.file("sound.kap");
  std::string cmd = std::string(nvtest::Python()) + " " + nvtest::ShellQuote(kGen) + " make basic " +
                    nvtest::ShellQuote(src) + " width=40 height=12 depth=5";
  ASSERT_EQ(0, nvtest::RunCommand(cmd));
  ASSERT_TRUE(nvtest::ReadFile(src, &sound));
  int mask = rc_log_set_mask(0);
  std::string path = work.file("fuzz.kap");
  for (size_t n = 0; n < sound.size(); n++) {
    ASSERT_TRUE(nvtest::WriteFile(path, sound.substr(0, n)));
    Cell k("F");
    EXPECT_LT(k.Load(path, BSB_LOAD_SHOW), 0) << n;
  }
  std::mt19937 rng(11);
  size_t header = sound.find('\x1a');
  int loaded = 0;
  for (int round = 0; round < 1500; round++) {
    std::string bad = sound;
    int hits = 1 + (int)(rng() % 4);
    for (int i = 0; i < hits; i++) {
      // Half the damage lands in the header, half in rows and index.
      size_t at = rng() % 2 ? rng() % header : header + rng() % (bad.size() - header);
      bad[at] = (char)(rng() & 0xff);
    }
    ASSERT_TRUE(nvtest::WriteFile(path, bad));
    Cell k("F");
    int rc = k.Load(path, BSB_LOAD_SHOW);
    EXPECT_LE(rc, 0);
    if (rc == 0) {
      loaded++;
      EXPECT_EQ(0, DrawMiddle(k));
    }
  }
  EXPECT_GT(loaded, 0);
  rc_log_set_mask(mask);
}

}  // namespace
