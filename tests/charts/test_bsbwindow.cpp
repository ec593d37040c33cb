// Tests of the chart window picture: straight from the runs it must give the very words of the
// expand-then-resample way (every row expanded, bscale_bl_bsb over the whole window), and at one
// chart pixel per picture pixel GDAL's own reading of the chart.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "charts/bsb.h"
#include "charts/resample.h"
#include "support/testutil.h"
#include "bsb_cell.h"

namespace {

const std::string kGen = nvtest::SourcePath("tests/tools/kapgen.py");

// A loaded chart of kapgen's block pattern: runs of 1 to 20,000 pixels, bands of like rows.
struct Loaded {
  nvtest::TempDir dir;
  Cell cell{"WINDOW"};
  std::string path;
  bool Make(const std::string &opts, const char *kind = "basic") {
    path = dir.file("window.kap");
    std::string cmd = std::string(nvtest::Python()) + " " + nvtest::ShellQuote(kGen) + " make " + kind + " " +
                      nvtest::ShellQuote(path) + " " + opts;
    return nvtest::RunCommand(cmd) == 0 && cell.Load(path, BSB_LOAD_SHOW) == 0;
  }
  const bsb_chart_st *c() { return cell.c(); }
};

// The window the old way: every row of it expanded to colours (undecoded rows 0), then shrunk
// over the whole expansion unless both factors are 1.
std::vector<uint32_t> Reference(const bsb_chart_st *c, int wx0, int wy0, int ww, int wh, double sx, double sy,
                                int iw, int ih) {
  std::vector<uint32_t> full((size_t)ww * wh, 0);
  std::vector<uint8_t> idx((size_t)c->width);
  const bsb_palette_st *pal = &c->pal[c->pal_sel];
  for (int y = 0; y < wh && wy0 + y < c->rows_loaded; y++) {
    memset(idx.data(), 0, idx.size());
    EXPECT_EQ(0, BSBFetchRowIDX(wy0 + y, wx0, wx0 + ww - 1, idx.data(), c));
    for (int x = 0; x < ww; x++) {
      uint8_t i = idx[(size_t)wx0 + x];
      full[(size_t)y * ww + x] = i < pal->capacity ? pal->entries[i] : 0;
    }
  }
  if (sx == 1 && sy == 1) return full;
  std::vector<uint32_t> out((size_t)iw * ih);
  EXPECT_EQ(0, bscale_bl_bsb(full.data(), wh, ww, out.data(), ih, iw, 1 / sx, 1 / sy));
  return out;
}

struct Window {
  int x0, y0, w, h;
  double sx, sy;
};

// Draws the window (with a stride wider than the picture) and compares every word with the old way.
void Check(const bsb_chart_st *c, const Window &k) {
  int iw = k.w, ih = k.h;
  if (k.sx != 1 || k.sy != 1) {
    iw = (int)lround(k.w / k.sx);
    ih = (int)lround(k.h / k.sy);
  }
  const size_t stride = (size_t)iw + 3;
  std::vector<uint32_t> got(stride * ih, 0);
  ASSERT_EQ(0, BSBDrawWindow(c, k.x0, k.y0, k.w, k.h, k.sx, k.sy, got.data(), iw, ih, stride));
  std::vector<uint32_t> want = Reference(c, k.x0, k.y0, k.w, k.h, k.sx, k.sy, iw, ih);
  int wrong = 0;
  for (int y = 0; y < ih; y++)
    for (int x = 0; x < iw; x++) {
      uint32_t a = got[(size_t)y * stride + x], b = want[(size_t)y * iw + x];
      if (a != b && wrong++ < 3)
        ADD_FAILURE() << "window " << k.x0 << "," << k.y0 << " " << k.w << "x" << k.h << " shrink " << k.sx << ","
                      << k.sy << ": picture pixel " << x << "," << y << " is " << std::hex << a << ", was " << b;
    }
  EXPECT_EQ(0, wrong);
  // The words past the picture's width stay untouched.
  for (int y = 0; y < ih; y++)
    for (size_t x = (size_t)iw; x < stride; x++) ASSERT_EQ(0u, got[(size_t)y * stride + x]);
}

// Odd offsets and sizes, windows at the chart's edges and on seek-table stretch borders (every
// 512 columns), shrink factors from none through capped filter widths, unequal on the two axes.
const Window kWindows[] = {
    {0, 0, 3001, 401, 1, 1},        {511, 7, 1027, 93, 1, 1},      {1024, 399, 1977, 2, 1, 1},
    {3, 5, 997, 201, 1.0502, 1.0502}, {513, 11, 1501, 301, 1.5, 1.5}, {1023, 1, 1200, 333, 2, 2},
    {0, 0, 3001, 401, 2.0003, 1.9997}, {777, 33, 2224, 368, 3.3, 3.3}, {1, 1, 2999, 399, 4, 4},
    {1535, 17, 1466, 383, 8, 8},    {0, 0, 3001, 401, 9.7, 9.7},   {129, 3, 2047, 397, 1, 5},
    {2500, 100, 501, 300, 6, 1},    {2999, 399, 2, 2, 1.06, 1.06}, {31, 57, 1800, 210, 2.5, 7.25},
};

TEST(BsbWindow, PictureFromTheRunsIsTheExpandedAndResampledWindow) {
  Loaded k;
  ASSERT_TRUE(k.Make("width=3001 height=401 depth=7 seed=11"));
  for (const Window &w : kWindows) Check(k.c(), w);
  // The other palette slots and a shallow chart.
  bsb_chart_st *c = k.cell.c();
  for (int slot : {BSB_PAL_DAY, BSB_PAL_NGT}) {
    c->pal_sel = slot;
    Check(c, kWindows[5]);
    Check(c, kWindows[9]);
  }
  Loaded shallow;
  ASSERT_TRUE(shallow.Make("width=1500 height=300 depth=3 seed=5"));
  for (const Window &w : {Window{0, 0, 1500, 300, 1, 1}, Window{7, 9, 1401, 277, 2.7, 2.7}}) Check(shallow.c(), w);
}

// The shrinking has a vector and a portable way (chosen with the resampler's kernel) and draws in
// bands on several threads: every way and thread count gives the old way's words.
TEST(BsbWindow, EveryKernelAndThreadCountGivesTheSameWords) {
  Loaded k;
  ASSERT_TRUE(k.Make("width=3001 height=401 depth=7 seed=13"));
  for (int kernel : {BSCALE_KERNEL_PORTABLE, BSCALE_KERNEL_AVX2}) {
    if (!bscale_kernel_available(kernel)) continue;
    ASSERT_EQ(0, bscale_kernel_set(kernel));
    for (int threads : {1, 3}) {
      SCOPED_TRACE(testing::Message() << "kernel " << kernel << ", " << threads << " threads");
      ASSERT_EQ(0, BSBSetDrawThreads(threads));
      for (int i : {1, 5, 7, 9, 10, 14}) Check(k.c(), kWindows[i]);
    }
  }
  bscale_kernel_set(-1);
  BSBSetDrawThreads(0);
}

// The window drawn with every kernel and with one and three threads against one reference.
void CheckEveryWay(const bsb_chart_st *c, const Window &k) {
  const int iw = (int)lround(k.w / k.sx), ih = (int)lround(k.h / k.sy);
  std::vector<uint32_t> want = Reference(c, k.x0, k.y0, k.w, k.h, k.sx, k.sy, iw, ih);
  std::vector<uint32_t> got((size_t)iw * ih);
  for (int kernel : {BSCALE_KERNEL_PORTABLE, BSCALE_KERNEL_AVX2}) {
    if (!bscale_kernel_available(kernel)) continue;
    ASSERT_EQ(0, bscale_kernel_set(kernel));
    for (int threads : {1, 3}) {
      ASSERT_EQ(0, BSBSetDrawThreads(threads));
      std::fill(got.begin(), got.end(), 0u);
      ASSERT_EQ(0, BSBDrawWindow(c, k.x0, k.y0, k.w, k.h, k.sx, k.sy, got.data(), iw, ih, (size_t)iw));
      size_t wrong = 0;
      for (size_t i = 0; i < got.size(); i++)
        if (got[i] != want[i] && wrong++ < 3)
          ADD_FAILURE() << "kernel " << kernel << ", " << threads << " threads, window " << k.x0 << "," << k.y0 << " "
                        << k.w << "x" << k.h << " shrink " << k.sx << "," << k.sy << ": picture pixel " << i % iw
                        << "," << i / iw << " is " << std::hex << got[i] << ", was " << want[i];
      EXPECT_EQ(0u, wrong);
    }
  }
  bscale_kernel_set(-1);
  BSBSetDrawThreads(0);
}

// The vector filter weighs each column's first colour and the colour changes inside its taps;
// the portable one sums the pieces of runs. Both must give the resampler's words for every
// factor (below, at and above the point where the taps are capped, integer or not, unequal on the
// two axes), for windows at the edges, narrow ones and ones crossing seek stretches, on charts of
// long runs and of short dashes, with rows not decoded and colour indices past the palette.
TEST(BsbWindow, VectorAndPortableFiltersGiveTheResamplersWordsOverFactorsWindowsAndDamage) {
  Loaded blocks, dashes;
  ASSERT_TRUE(blocks.Make("width=1203 height=241 depth=7 seed=17"));
  ASSERT_TRUE(dashes.Make("width=1199 height=233", "big"));
  const double factors[] = {1.05, 1.5, 1.99, 2, 2.5, 3.3, 4, 5, 6, 7.25, 8, 9.7, 13};
  for (Loaded *k : {&blocks, &dashes}) {
    bsb_chart_st *c = k->cell.c();
    const int W = c->width, H = c->height;
    const Window shapes[] = {{0, 0, W, H, 1, 1}, {37, 11, W - 101, H - 29, 1, 1}, {W - 40, 3, 40, H - 3, 1, 1},
                             {511, 0, 530, H, 1, 1}};
    for (double f : factors)
      for (const Window &shape : shapes) {
        Window w = shape;
        w.sx = w.sy = f;
        if (w.w / f >= 1 && w.h / f >= 1) CheckEveryWay(c, w);
      }
    // Unequal axes, rows past a damaged one, and indices past the palette's end.
    CheckEveryWay(c, Window{3, 5, W - 7, H - 9, 2.7, 6.1});
    CheckEveryWay(c, Window{0, 0, W, H, 9.3, 1.6});
    const int loaded = c->rows_loaded;
    c->rows_loaded = H / 3;
    for (double f : {1.5, 4.0, 8.0}) CheckEveryWay(c, Window{0, 0, W, H, f, f});
    c->rows_loaded = loaded;
    bsb_palette_st *pal = &c->pal[c->pal_sel];
    const int capacity = pal->capacity;
    pal->capacity = capacity / 2;
    for (double f : {2.0, 5.0}) CheckEveryWay(c, Window{1, 1, W - 2, H - 2, f, f});
    pal->capacity = capacity;
  }
}

TEST(BsbWindow, RowsWithoutSeekTableOrNotDecodedDrawTheSame) {
  Loaded k;
  ASSERT_TRUE(k.Make("width=3001 height=401 depth=7 seed=12"));
  bsb_chart_st *c = k.cell.c();
  ASSERT_TRUE(c->seek != nullptr);
  // Rows packed one by one (as a converted chart's are) have no seek table.
  bsb_seek_st *seek = c->seek;
  c->seek = nullptr;
  for (const Window &w : {kWindows[1], kWindows[5], kWindows[9]}) Check(c, w);
  c->seek = seek;
  // Rows after a damaged one are not decoded: they count as 0 when shrinking, stay when not.
  int loaded = c->rows_loaded;
  c->rows_loaded = 150;
  for (const Window &w : {kWindows[0], kWindows[6], kWindows[8], kWindows[10]}) Check(c, w);
  c->rows_loaded = loaded;
}

TEST(BsbWindow, UnshrunkPictureHoldsGdalsColours) {
  Loaded k;
  ASSERT_TRUE(k.Make("width=2100 height=150 depth=7 seed=3"));
  std::string raw = k.dir.file("gdal.raw"), txt = k.dir.file("gdal.txt");
  std::string cmd = std::string(nvtest::Python()) + " " + nvtest::ShellQuote(kGen) + " gdal " +
                    nvtest::ShellQuote(k.path) + " " + nvtest::ShellQuote(raw) + " " + nvtest::ShellQuote(txt);
  ASSERT_EQ(0, nvtest::RunCommand(cmd));
  std::string pixels, table;
  ASSERT_TRUE(nvtest::ReadFile(raw, &pixels));
  ASSERT_TRUE(nvtest::ReadFile(txt, &table));
  int w = 0, h = 0, n = 0;
  const char *p = table.c_str();
  ASSERT_EQ(2, sscanf(p, "%d %d%n", &w, &h, &n));
  ASSERT_EQ(2100, w);
  ASSERT_EQ(150, h);
  p += n;
  std::vector<uint32_t> colours(1, 0);  // GDAL's entry i is the chart's index i + 1
  int r, g, b;
  while (sscanf(p, "%d %d %d%n", &r, &g, &b, &n) == 3) {
    colours.push_back(0xff000000u | (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b);
    p += n;
  }
  // GDAL reads the RGB table, the one of the traditional display palette.
  k.cell.conf.palette_index = 2;
  ASSERT_EQ(0, BSBSetRows(k.cell.c(), &k.cell.conf, 0));
  const bsb_chart_st *c = k.c();
  ASSERT_EQ(BSB_PAL_RGB, c->pal_sel);
  for (const Window &win : {Window{0, 0, 2100, 150, 1, 1}, Window{1023, 77, 1077, 73, 1, 1}}) {
    std::vector<uint32_t> got((size_t)win.w * win.h);
    ASSERT_EQ(0, BSBDrawWindow(c, win.x0, win.y0, win.w, win.h, 1, 1, got.data(), win.w, win.h, (size_t)win.w));
    int wrong = 0;
    for (int y = 0; y < win.h; y++)
      for (int x = 0; x < win.w; x++) {
        uint8_t gi = (uint8_t)pixels[(size_t)(win.y0 + y) * w + win.x0 + x];
        ASSERT_LT(gi, colours.size());
        if (got[(size_t)y * win.w + x] != colours[gi]) wrong++;
      }
    EXPECT_EQ(0, wrong) << "window at " << win.x0 << "," << win.y0;
  }
}

TEST(BsbWindow, RefusesWindowsOutsideTheChartAndBadSizes) {
  Loaded k;
  ASSERT_TRUE(k.Make("width=300 height=200 depth=4 seed=2"));
  const bsb_chart_st *c = k.c();
  std::vector<uint32_t> buf(300 * 200);
  struct Case {
    int x0, y0, w, h;
    double sx, sy;
    int iw, ih;
    size_t stride;
  } cases[] = {
      {-1, 0, 10, 10, 1, 1, 10, 10, 10},    {0, 0, 301, 10, 1, 1, 301, 10, 301}, {0, 195, 10, 6, 1, 1, 10, 6, 10},
      {0, 0, 10, 10, 1, 1, 9, 10, 10},      {0, 0, 10, 10, 2, 2, 5, 5, 4},       {0, 0, 0, 10, 2, 2, 1, 5, 5},
      {0, 0, 10, 10, -2, 2, 5, 5, 5},       {0, 0, 10, 10, 2, 2, 0, 5, 5},
  };
  for (const Case &e : cases)
    EXPECT_EQ(-1, BSBDrawWindow(c, e.x0, e.y0, e.w, e.h, e.sx, e.sy, buf.data(), e.iw, e.ih, e.stride))
        << e.x0 << "," << e.y0 << " " << e.w << "x" << e.h;
  EXPECT_EQ(-1, BSBDrawWindow(nullptr, 0, 0, 10, 10, 1, 1, buf.data(), 10, 10, 10));
  EXPECT_EQ(-1, BSBDrawWindow(c, 0, 0, 10, 10, 1, 1, nullptr, 10, 10, 10));
}

}  // namespace
