// Tests of the lazy load, whose rows are checked at load and decoded when first drawn: it must
// draw the very pixels of the load that decodes every row, report damaged files as that load
// does, and let several threads draw tiles of one chart at once.
#include <gtest/gtest.h>

#include <cairo.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "charts/bsb.h"
#include "charts/grid.h"
#include "support/testutil.h"
#include "bsb_cell.h"

namespace {

const std::string kGen = nvtest::SourcePath("tests/tools/kapgen.py");

std::string g_log;
void CaptureLog(const char *text) { g_log += text; }
struct LogCapture {
  int mask;
  LogCapture() {
    g_log.clear();
    mask = rc_log_set_mask(0xff);
    rc_log_set_fun(CaptureLog);
  }
  ~LogCapture() {
    rc_log_set_fun(nullptr);
    rc_log_set_mask(mask);
  }
};

// Runs compared field by field (the record has a padding byte).
bool SameRuns(const bsb_rgbrl_st *a, const bsb_rgbrl_st *b, int n) {
  for (int i = 0; i < n; i++)
    if (a[i].index != b[i].index || a[i].run != b[i].run) return false;
  return true;
}

// Row y of two charts has the same runs, however each stores them.
::testing::AssertionResult SameRowRuns(const bsb_chart_st *one, const bsb_chart_st *two, int y) {
  int n1 = 0, n2 = 0;
  const bsb_rgbrl_st *a = BSBRowRuns(one, y, &n1), *b = BSBRowRuns(two, y, &n2);
  if (!a || !b) return ::testing::AssertionFailure() << "row " << y << " has no runs";
  if (n1 != n2) return ::testing::AssertionFailure() << "row " << y << ": " << n1 << " runs against " << n2;
  if (!SameRuns(a, b, n1)) return ::testing::AssertionFailure() << "row " << y << ": other runs";
  return ::testing::AssertionSuccess();
}

bool Make(const std::string &kind, const std::string &path, const std::string &opts) {
  std::string cmd = std::string(nvtest::Python()) + " " + nvtest::ShellQuote(kGen) + " make " + kind + " " +
                    nvtest::ShellQuote(path) + " " + opts;
  return nvtest::RunCommand(cmd) == 0;
}

// A grid at `shrink` chart pixels per view pixel over the chart, turned by rotation degrees.
grid_st GridFor(const bsb_chart_st *c, double shrink, double rotation) {
  grid_st grid;
  memset(&grid, 0, sizeof grid);
  grid.tile_w = grid.tile_h = 256;
  grid.dpi = 110;
  grid.ref_lat = 0;
  grid.rotation = rotation;
  double chart_px_per_rad = hypot(c->merc2pix[0].a, c->merc2pix[0].b);
  grid.scale = (int32_t)lround(shrink * 110 * 72913.3857524 * 60 * 57.29577951308232 / chart_px_per_rad);
  S57GridScale(&grid);
  return grid;
}

// A w x h tile whose middle lies on chart pixel (px, py), moved by dx grid pixels (a fraction
// gives a fractional device offset), over a background of stripes or a clear one, drawn on a
// fresh surface; its bytes.
std::vector<uint8_t> DrawTileOver(Cell &k, grid_st *grid, double px, double py, int w, int h, double dx,
                                  bool stripes) {
  bsb_chart_st *c = k.cell.bsb;
  gt_xy_st mid = {px, py};
  TransApplyPoint(&c->pix2merc[0], &mid);
  double gx = 0, gy = 0;
  S57GridCoord2Grid(grid, 1, &gx, &gy, mid.x, mid.y);
  tile_st tile;
  memset(&tile, 0, sizeof tile);
  tile.width = w;
  tile.height = h;
  tile.x0 = floor(gx) - w / 2 + dx;
  tile.y0 = floor(gy) - h / 2;
  tile.x1 = tile.x0 + w;
  tile.y1 = tile.y0 + h;
  S57GridBackTileEnv(grid, &tile);
  tile.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_surface_flush(tile.surface);
  uint8_t *data = cairo_image_surface_get_data(tile.surface);
  const int stride = cairo_image_surface_get_stride(tile.surface);
  for (int y = 0; stripes && y < h; y++)
    for (int x = 0; x < w; x++) *(uint32_t *)(data + (size_t)y * stride + 4 * x) = 0xff000000u | (uint32_t)(x * 7 + y * 13);
  cairo_surface_mark_dirty(tile.surface);
  k.cell.grid = grid;
  EXPECT_EQ(0, BSBTileDraw(&tile, &k.cell, nullptr));
  cairo_surface_flush(tile.surface);
  std::vector<uint8_t> out(data, data + (size_t)stride * h);
  cairo_surface_destroy(tile.surface);
  return out;
}

std::vector<uint8_t> DrawStripedTile(Cell &k, grid_st *grid, double px, double py, int w, int h, double dx) {
  return DrawTileOver(k, grid, px, py, w, h, dx, true);
}

// The tile of side `size` centred on chart pixel (px, py) over a clear background; its bytes.
std::vector<uint8_t> DrawTile(Cell &k, grid_st *grid, double px, double py, int size) {
  return DrawTileOver(k, grid, px, py, size, size, 0, false);
}

// One file loaded whole and lazily, each load's result and log kept.
struct BothLoads {
  Cell e{"H"}, l{"H"};
  int re = 0, rl = 0;
  std::string le, ll;
  explicit BothLoads(const std::string &path) {
    {
      LogCapture cap;
      re = e.Load(path, BSB_LOAD_SHOW);
      le = g_log;
    }
    {
      LogCapture cap;
      rl = l.Load(path, BSB_LOAD_SHOW | BSB_LOAD_LAZY);
      ll = g_log;
    }
  }
};

struct Pair {
  nvtest::TempDir dir;
  std::string path = dir.file("chart.kap");
  Cell eager{"LAZY"}, lazy{"LAZY"};
  bool Load(const std::string &kind, const std::string &opts) {
    return Make(kind, path, opts) && eager.Load(path, BSB_LOAD_SHOW) == 0 && Reload();
  }
  bool Reload() { return lazy.Load(path, BSB_LOAD_SHOW | BSB_LOAD_LAZY) == 0; }
};

TEST(BsbLazy, RowsDecodedWhenFirstDrawnGiveTheEagerPixels) {
  Pair p;
  ASSERT_TRUE(p.Load("basic", "width=3001 height=1201 depth=7 seed=21"));
  const bsb_chart_st *e = p.eager.c(), *l = p.lazy.c();
  ASSERT_TRUE(l->lazy != nullptr);
  ASSERT_EQ(e->rows_loaded, l->rows_loaded);
  for (int y = 0; y < e->height; y++) ASSERT_EQ(e->row_runs[y], l->row_runs[y]) << y;
  for (int s = 0; s < 4; s++) {
    ASSERT_EQ(e->pal[s].count, l->pal[s].count);
    ASSERT_EQ(e->pal[s].capacity, l->pal[s].capacity);
  }
  // Nothing decoded before the first draw.
  for (int y = 0; y < l->height; y++) ASSERT_EQ(nullptr, l->rows[y]) << y;
  // Windows straight and shrunk, each compared word for word.
  struct Win {
    int x0, y0, w, h;
    double sx, sy;
  } wins[] = {{0, 0, 3001, 1201, 1, 1},  {511, 300, 1027, 93, 1, 1}, {3, 5, 997, 601, 1.0502, 1.0502},
              {1023, 1, 1200, 733, 2, 2}, {777, 33, 2224, 868, 3.3, 3.3}, {0, 0, 3001, 1201, 8, 8}};
  for (const Win &w : wins) {
    int iw = w.sx == 1 ? w.w : (int)lround(w.w / w.sx), ih = w.sy == 1 ? w.h : (int)lround(w.h / w.sy);
    std::vector<uint32_t> a((size_t)iw * ih, 0), b((size_t)iw * ih, 0);
    ASSERT_EQ(0, BSBDrawWindow(e, w.x0, w.y0, w.w, w.h, w.sx, w.sy, a.data(), iw, ih, (size_t)iw));
    ASSERT_EQ(0, BSBDrawWindow(l, w.x0, w.y0, w.w, w.h, w.sx, w.sy, b.data(), iw, ih, (size_t)iw));
    EXPECT_TRUE(a == b) << "window " << w.x0 << "," << w.y0 << " shrink " << w.sx;
  }
  // Every row is decoded now, to the eager runs; the index view of each row is the same.
  std::vector<uint8_t> ra((size_t)e->width), rb((size_t)e->width);
  for (int y = 0; y < e->height; y++) {
    ASSERT_EQ(0, BSBFetchRowIDX(y, 0, e->width - 1, ra.data(), e));
    ASSERT_EQ(0, BSBFetchRowIDX(y, 0, e->width - 1, rb.data(), l));
    ASSERT_TRUE(ra == rb) << y;
    ASSERT_TRUE(SameRuns(e->rows[y], l->rows[y], e->row_runs[y])) << y;
  }
}

// Runs longer than a stored run are counted at load as the pieces they are decoded into.
TEST(BsbLazy, LongRunsAreCountedAsTheirPieces) {
  Pair p;
  ASSERT_TRUE(p.Load("longruns", ""));
  const bsb_chart_st *e = p.eager.c(), *l = p.lazy.c();
  ASSERT_EQ(70000, l->width);
  EXPECT_EQ(3, l->row_runs[0]);
  for (int y = 0; y < e->height; y++) ASSERT_TRUE(SameRowRuns(e, l, y));
}

// A view whose screen takes at least half of the chart's rows decodes them all at load.
TEST(BsbLazy, AScreenOfMostRowsDecodesEveryRowAtLoad) {
  Pair p;
  ASSERT_TRUE(p.Load("basic", "width=1200 height=2200 depth=7 seed=24"));
  struct Case {
    double shrink;
    int client_h, tile_h;
    bool lazy;
  } cases[] = {
      {1, 700, 256, true},     // 4 tile rows: 1024 chart rows of 2200
      {1, 800, 256, false},    // 5 tile rows: 1280 rows
      {0.5, 1700, 256, true},  // enlarged: 8 tile rows, 1024 rows
      {4, 200, 128, false},    // 3 tile rows of 4 chart rows a pixel: 1536 rows
      {4, 0, 128, true},       // no canvas size
  };
  for (const Case &k : cases) {
    // The shrink factor along the chart's rows.
    grid_st g = GridFor(p.eager.c(), k.shrink, 0);
    const trans_st *m = &p.eager.c()->merc2pix[0];
    g.scale = (int32_t)lround(g.scale * k.shrink / (hypot(m->d, m->e) / g.px_per_rad));
    S57GridScale(&g);
    g.tile_w = g.tile_h = k.tile_h;
    Cell c("LAZY");
    c.conf.client_height = k.client_h;
    c.cell.grid = &g;
    ASSERT_EQ(0, c.Load(p.path, BSB_LOAD_SHOW | BSB_LOAD_LAZY));
    EXPECT_EQ(k.lazy, c.c()->lazy != nullptr) << k.shrink << " " << k.client_h;
    EXPECT_EQ(k.lazy, c.c()->rows[0] == nullptr) << k.shrink << " " << k.client_h;
    EXPECT_EQ(2200, c.c()->rows_loaded);
    c.cell.grid = nullptr;
  }
}

TEST(BsbLazy, TilesOfTheLazyLoadEqualTheEagerOnes) {
  Pair p;
  ASSERT_TRUE(p.Load("basic", "width=3001 height=1201 depth=4 seed=22"));
  for (double shrink : {1.0, 1.7, 2.0, 4.0}) {
    for (double rot : {0.0, 10.0}) {
      grid_st ge = GridFor(p.eager.c(), shrink, rot), gl = ge;
      BSBGridTransform(p.eager.c(), &ge, &p.eager.conf);
      BSBGridTransform(p.lazy.c(), &gl, &p.lazy.conf);
      for (double px : {300.0, 1500.0, 2700.0})
        EXPECT_TRUE(DrawTile(p.eager, &ge, px, 600, 256) == DrawTile(p.lazy, &gl, px, 600, 256))
            << "shrink " << shrink << " rotation " << rot << " at " << px;
    }
  }
  p.eager.cell.grid = p.lazy.cell.grid = nullptr;
}

// Damaged files: the lazy load checks every row at load, so it gives the eager load's code,
// warnings and count of good rows.
TEST(BsbLazy, DamagedFilesAreReportedAtLoadAsByTheEagerLoad) {
  nvtest::TempDir dir;
  std::string cmd = std::string(nvtest::Python()) + " " + nvtest::ShellQuote(kGen) + " hostile " +
                    nvtest::ShellQuote(dir.path());
  ASSERT_EQ(0, nvtest::RunCommand(cmd));
  for (const char *kind : {"badindex", "indexwrap", "badoffset", "offsetwrap", "shortindex", "longcont", "overrun",
                           "zerorun", "rowend", "truncated", "numberonly", "hugepal"}) {
    SCOPED_TRACE(kind);
    std::string path = dir.file(std::string(kind) + ".kap");
    BothLoads both(path);
    Cell &e = both.e, &l = both.l;
    const int re = both.re, rl = both.rl;
    const std::string &le = both.le, &ll = both.ll;
    EXPECT_EQ(re, rl);
    EXPECT_EQ(le, ll);
    ASSERT_TRUE(e.c() && l.c());
    EXPECT_EQ(e.c()->rows_loaded, l.c()->rows_loaded);
    if (re == 0)
      for (int y = 0; y < e.c()->height; y++) {
        int ne = 0, nl = 0;
        const bsb_rgbrl_st *a = BSBRowRuns(e.c(), y, &ne), *b = BSBRowRuns(l.c(), y, &nl);
        ASSERT_TRUE(a && b);
        ASSERT_EQ(ne, nl);
        ASSERT_TRUE(SameRuns(a, b, ne)) << y;
      }
  }
}

// Threads drawing tiles of one lazily loaded chart at once decode its rows as they go; every
// tile must come out as the eager load draws it.
TEST(BsbRowsThreads, TilesDrawnFromManyThreadsShareTheRows) {
  Pair p;
  ASSERT_TRUE(p.Load("basic", "width=2001 height=1601 depth=7 seed=23"));
  for (double shrink : {1.0, 3.0}) {
    ASSERT_TRUE(p.Reload());  // no row decoded yet
    grid_st ge = GridFor(p.eager.c(), shrink, 0), gl = ge;
    BSBGridTransform(p.eager.c(), &ge, &p.eager.conf);
    BSBGridTransform(p.lazy.c(), &gl, &p.lazy.conf);
    const int n = 4, per = 6;
    std::vector<std::vector<uint8_t>> want(n * per), got(n * per);
    auto centre = [&](int k) { return std::pair<double, double>{200.0 + (k % per) * 300, 200.0 + (k / per) * 380}; };
    for (int k = 0; k < n * per; k++) want[k] = DrawTile(p.eager, &ge, centre(k).first, centre(k).second, 128);
    // Each thread draws its own cell record over the shared chart, as loaders would.
    std::vector<Cell> cells(n);
    std::vector<std::thread> threads;
    for (int t = 0; t < n; t++) {
      cells[t].cell.bsb = p.lazy.c();
      cells[t].cell.grid = &gl;
      threads.emplace_back([&, t] {
        // Neighbouring threads start on neighbouring tiles, so they meet on the same rows.
        for (int j = 0; j < n * per; j++) {
          int k = (j + t * 3) % (n * per);
          if (k % n == t) got[k] = DrawTile(cells[t], &gl, centre(k).first, centre(k).second, 128);
        }
      });
    }
    for (std::thread &th : threads) th.join();
    for (Cell &c : cells) c.cell.bsb = nullptr;
    for (int k = 0; k < n * per; k++) EXPECT_TRUE(want[k] == got[k]) << "tile " << k << " at shrink " << shrink;
  }
  p.eager.cell.grid = p.lazy.cell.grid = nullptr;
}

// A chart file's bytes, and its rows damaged in place.
struct KapBytes {
  std::string data;
  bool Read(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[1 << 16];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) data.append(buf, n);
    fclose(f);
    return data.size() > 4;
  }
  bool Write(const std::string &path) const {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && ok;
  }
  uint32_t Get(size_t p) const {
    return ((uint32_t)(uint8_t)data[p] << 24) | ((uint32_t)(uint8_t)data[p + 1] << 16) |
           ((uint32_t)(uint8_t)data[p + 2] << 8) | (uint32_t)(uint8_t)data[p + 3];
  }
  void Put(size_t p, uint32_t v) {
    for (int k = 0; k < 4; k++) data[p + k] = (char)(v >> (24 - 8 * k));
  }
  size_t Entry(int row) const { return Get(data.size() - 4) + 4 * (size_t)row; }
  // The first run byte of a row: after the row number's bytes.
  size_t RunsOf(int row) const {
    size_t p = Get(Entry(row));
    while ((uint8_t)data[p] & 0x80) p++;
    return p + 1;
  }
  void BadOffset(int row) { Put(Entry(row), (uint32_t)data.size() + 100); }
  // Too many continuation bytes in the row's first run.
  void LongRun(int row) { memset(&data[RunsOf(row)], 0x81, 12); }
  // A first run of 16384 pixels, past the width (depth 7: the length is in the following bytes).
  void Overrun(int row) {
    size_t p = RunsOf(row);
    data[p] = (char)0x81;
    data[p + 1] = (char)0xff;
    data[p + 2] = 0x7f;
  }
  // The row starts 3 bytes before the end of the file.
  void Truncated(int row) { Put(Entry(row), (uint32_t)data.size() - 3); }
};

// Loading checks rows (and an eager load decodes them) in bands on several threads: the code, the
// warnings and notes, the count of good rows, the runs and the palette must be those of one
// thread going through the rows in order, wherever in the bands the damaged rows lie.
TEST(BsbRowsThreads, LoadingInBandsReportsAsOneThreadDoes) {
  nvtest::TempDir dir;
  const std::string clean = dir.file("clean.kap"), path = dir.file("damaged.kap");
  ASSERT_TRUE(Make("basic", clean, "width=401 height=2600 depth=7 seed=25"));
  KapBytes base;
  ASSERT_TRUE(base.Read(clean));
  struct Damage {
    char kind;  // o overrun, b bad offset, l long run, t truncated
    int row;
  };
  struct Case {
    const char *what;
    std::vector<Damage> damage;
    int good, overruns;  // rows loaded, overrun notes
  } const cases[] = {
      {"clean", {}, 2600, 0},
      {"overruns only", {{'o', 100}, {'o', 1300}, {'o', 2599}}, 2600, 3},
      {"overrun before a bad offset", {{'o', 300}, {'b', 1500}, {'o', 2000}}, 1500, 1},
      {"earliest fault wins across bands", {{'l', 2100}, {'b', 900}}, 900, 0},
      {"fault in the first row", {{'l', 0}, {'b', 1999}}, 0, 0},
      {"fault at the end of a band", {{'t', 649}}, 649, 0},
      {"fault in the last row", {{'o', 10}, {'t', 2599}}, 2599, 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    KapBytes b = base;
    for (const Damage &d : k.damage) {
      if (d.kind == 'o') b.Overrun(d.row);
      if (d.kind == 'b') b.BadOffset(d.row);
      if (d.kind == 'l') b.LongRun(d.row);
      if (d.kind == 't') b.Truncated(d.row);
    }
    ASSERT_TRUE(b.Write(path));
    for (int flags : {BSB_LOAD_SHOW, BSB_LOAD_SHOW | BSB_LOAD_LAZY}) {
      SCOPED_TRACE(flags & BSB_LOAD_LAZY ? "lazy" : "eager");
      Cell one("H"), many("H");
      int r1, rn;
      std::string l1, ln;
      ASSERT_EQ(0, BSBSetDrawThreads(1));
      {
        LogCapture cap;
        r1 = one.Load(path, flags);
        l1 = g_log;
      }
      ASSERT_EQ(0, BSBSetDrawThreads(4));
      {
        LogCapture cap;
        rn = many.Load(path, flags);
        ln = g_log;
      }
      ASSERT_EQ(0, BSBSetDrawThreads(0));
      EXPECT_EQ(r1, rn);
      EXPECT_EQ(l1, ln);
      ASSERT_TRUE(one.c() && many.c());
      ASSERT_EQ(one.c()->rows_loaded, many.c()->rows_loaded);
      EXPECT_EQ(k.good, one.c()->rows_loaded);
      int notes = 0;
      for (size_t at = 0; (at = l1.find("line overrun", at)) != std::string::npos; at++) notes++;
      EXPECT_EQ(k.overruns, notes) << l1;
      if (r1 == 0) {
        for (int s = 0; s < 4; s++) EXPECT_EQ(one.c()->pal[s].capacity, many.c()->pal[s].capacity);
        for (int y = 0; y < one.c()->rows_loaded; y++) ASSERT_TRUE(SameRowRuns(one.c(), many.c(), y));
      }
    }
  }
}

// An eager load in bands decodes each band into a block of about its share of the file's runs,
// grown as needed: rows that share the bytes of one row of one-pixel runs (the index may point
// many rows at one) outgrow that share many times, and must still give the runs of one thread.
TEST(BsbRowsThreads, BandsThatOutgrowTheirShareOfTheFileGiveTheOneThreadRuns) {
  nvtest::TempDir dir;
  const std::string clean = dir.file("clean.kap"), path = dir.file("dense.kap");
  const int width = 1200;
  ASSERT_TRUE(Make("big", clean, "width=1200 height=1300"));
  KapBytes b;
  ASSERT_TRUE(b.Read(clean));
  // The dense row goes after the row index, before the index's offset: the row number, then a
  // pixel of each colour in turn (depth 7: colour byte, then the length byte 0), then the 0.
  const uint32_t index_at = b.Get(b.data.size() - 4);
  b.data.resize(b.data.size() - 4);
  const uint32_t at = (uint32_t)b.data.size();
  b.data += (char)0x01;
  for (int x = 0; x < width; x++) {
    b.data += (char)(0x80 | (1 + x % 6));
    b.data += (char)0x00;
  }
  b.data += (char)0x00;
  b.data.resize(b.data.size() + 4);
  b.Put(b.data.size() - 4, index_at);
  for (int y = 0; y < 900; y++) b.Put(b.Entry(y), at);
  ASSERT_TRUE(b.Write(path));
  Cell one("H"), many("H");
  ASSERT_EQ(0, BSBSetDrawThreads(1));
  ASSERT_EQ(0, one.Load(path, BSB_LOAD_SHOW));
  ASSERT_EQ(width, one.c()->row_runs[0]);
  ASSERT_EQ(0, BSBSetDrawThreads(4));
  ASSERT_EQ(0, many.Load(path, BSB_LOAD_SHOW));
  ASSERT_EQ(0, BSBSetDrawThreads(0));
  ASSERT_EQ(one.c()->rows_loaded, many.c()->rows_loaded);
  for (int y = 0; y < one.c()->rows_loaded; y++) {
    ASSERT_TRUE(SameRowRuns(one.c(), many.c(), y));
    int n = 0;
    const bsb_rgbrl_st *a = BSBRowRuns(one.c(), y, &n);
    // The seek entries written while decoding are those of the runs.
    for (int s = 0; s < one.c()->seek_per_row; s++) {
      const bsb_seek_st *e1 = &one.c()->seek[(size_t)y * one.c()->seek_per_row + s];
      const bsb_seek_st *en = &many.c()->seek[(size_t)y * many.c()->seek_per_row + s];
      ASSERT_EQ(e1->run, en->run) << y << " " << s;
      ASSERT_EQ(e1->x, en->x) << y << " " << s;
      int x = 0;
      for (int i = 0; i < e1->run; i++) x += a[i].run & BSB_RUN_MASK;
      ASSERT_EQ(x, e1->x);
      ASSERT_LE(x, s << BSB_SEEK_SHIFT);
      ASSERT_GT(x + (a[e1->run].run & BSB_RUN_MASK), s << BSB_SEEK_SHIFT);
    }
  }
}

// A large file is read in pieces on several threads: the rows of a file whose index points every
// row at a copy of it, the copies spread over a few megabytes of filler (so that pieces start and
// end inside rows), load as the rows of the small file do, read whole or lazily.
TEST(BsbRowsThreads, AFileReadInPiecesGivesItsRows) {
  nvtest::TempDir dir;
  const std::string clean = dir.file("clean.kap"), path = dir.file("spread.kap");
  ASSERT_TRUE(Make("basic", clean, "width=1200 height=1300 depth=7 seed=30"));
  KapBytes b;
  ASSERT_TRUE(b.Read(clean));
  const int h = 1300;
  const uint32_t index_at = b.Get(b.data.size() - 4);
  std::string out = b.data.substr(0, b.data.size() - 4);
  std::vector<uint32_t> moved(h);
  std::mt19937 rng(30);
  for (int y = 0; y < h; y++) {
    const uint32_t from = b.Get(b.Entry(y)), to = y + 1 < h ? b.Get(b.Entry(y + 1)) : index_at;
    ASSERT_LT(from, to);
    out.append(1000 + rng() % 3000, (char)(rng() & 0x7f));
    moved[y] = (uint32_t)out.size();
    out.append(b.data, from, to - from);
  }
  const uint32_t new_index = (uint32_t)out.size();
  KapBytes spread;
  spread.data = out;
  spread.data.resize(out.size() + 4 * (size_t)h + 4);
  for (int y = 0; y < h; y++) spread.Put(new_index + 4 * (size_t)y, moved[y]);
  spread.Put(spread.data.size() - 4, new_index);
  ASSERT_GT(spread.data.size(), (size_t)3 << 20);
  ASSERT_TRUE(spread.Write(path));
  for (int flags : {BSB_LOAD_SHOW, BSB_LOAD_SHOW | BSB_LOAD_LAZY}) {
    SCOPED_TRACE(flags & BSB_LOAD_LAZY ? "lazy" : "eager");
    Cell want("H");
    ASSERT_EQ(0, BSBSetDrawThreads(1));
    ASSERT_EQ(0, want.Load(clean, flags));
    for (int threads : {1, 2, 3, 4}) {
      ASSERT_EQ(0, BSBSetDrawThreads(threads));
      Cell got("H");
      ASSERT_EQ(0, got.Load(path, flags)) << threads << " threads";
      ASSERT_EQ(h, got.c()->rows_loaded);
      for (int y = 0; y < h; y++) ASSERT_TRUE(SameRowRuns(want.c(), got.c(), y)) << threads << " threads";
    }
  }
  ASSERT_EQ(0, BSBSetDrawThreads(0));
}

// Shrinking in bands on several threads gives the words of shrinking on one, for windows whose
// output rows split into bands of different sizes, and from two threads drawing at once.
TEST(BsbRowsThreads, BandsOfAShrunkWindowGiveTheOneThreadWords) {
  Pair p;
  ASSERT_TRUE(p.Load("basic", "width=1201 height=1001 depth=7 seed=26"));
  struct Win {
    int x0, y0, w, h;
    double sx, sy;
  } const wins[] = {
      {0, 0, 1201, 1001, 2, 2},  {3, 5, 1190, 990, 3.3, 3.3}, {100, 0, 900, 1001, 8, 8},
      {0, 40, 777, 933, 1.5, 7}, {600, 500, 599, 500, 2, 2},  {0, 0, 1201, 1001, 12, 12},
  };
  for (const Win &w : wins) {
    SCOPED_TRACE(testing::Message() << w.x0 << "," << w.y0 << " " << w.w << "x" << w.h << " /" << w.sx);
    int iw = (int)lround(w.w / w.sx), ih = (int)lround(w.h / w.sy);
    std::vector<uint32_t> want((size_t)iw * ih), got(want.size()), got2(want.size());
    ASSERT_EQ(0, BSBSetDrawThreads(1));
    ASSERT_EQ(0, BSBDrawWindow(p.eager.c(), w.x0, w.y0, w.w, w.h, w.sx, w.sy, want.data(), iw, ih, (size_t)iw));
    for (int threads : {2, 3, 7}) {
      ASSERT_EQ(0, BSBSetDrawThreads(threads));
      ASSERT_TRUE(p.Reload());  // rows decoded by the bands as they go
      std::thread other([&] {
        EXPECT_EQ(0, BSBDrawWindow(p.lazy.c(), w.x0, w.y0, w.w, w.h, w.sx, w.sy, got2.data(), iw, ih, (size_t)iw));
      });
      EXPECT_EQ(0, BSBDrawWindow(p.lazy.c(), w.x0, w.y0, w.w, w.h, w.sx, w.sy, got.data(), iw, ih, (size_t)iw));
      other.join();
      EXPECT_TRUE(want == got) << threads << " threads";
      EXPECT_TRUE(want == got2) << threads << " threads, the other caller";
    }
  }
  EXPECT_EQ(-1, BSBSetDrawThreads(-1));
  EXPECT_EQ(-1, BSBSetDrawThreads(BSB_MAX_DRAW_THREADS + 1));
  ASSERT_EQ(0, BSBSetDrawThreads(0));
  EXPECT_GE(BSBDrawThreads(), 1);
}

// A window at scale 1 is expanded in bands of rows on several threads: the words of one thread,
// for band splits of different sizes, a stride wider than the window (the gap stays as it was),
// rows decoded by the bands as they go, two callers at once, and rows not decoded left as they were.
TEST(BsbRowsThreads, BandsOfAWindowAtScaleOneGiveTheOneThreadWords) {
  Pair p;
  ASSERT_TRUE(p.Load("basic", "width=1201 height=1001 depth=7 seed=27"));
  struct Win {
    int x0, y0, w, h, rows_loaded;
  } const wins[] = {
      {0, 0, 1201, 1001, 1001}, {3, 5, 1190, 990, 1001}, {600, 500, 601, 501, 1001}, {17, 300, 1000, 255, 1001},
      {0, 0, 1201, 127, 1001},  {0, 0, 1201, 1001, 700}, {10, 650, 900, 351, 801},
  };
  const uint32_t kUntouched = 0x5a5a5a5au;
  for (const Win &w : wins) {
    SCOPED_TRACE(testing::Message() << w.x0 << "," << w.y0 << " " << w.w << "x" << w.h << ", " << w.rows_loaded
                                    << " rows decoded");
    const size_t stride = (size_t)w.w + 5;
    std::vector<uint32_t> want(stride * w.h, kUntouched), got(want.size()), got2(want.size());
    bsb_chart_st *e = p.eager.c();
    const int all = e->rows_loaded;
    ASSERT_EQ(0, BSBSetDrawThreads(1));
    e->rows_loaded = w.rows_loaded;
    ASSERT_EQ(0, BSBDrawWindow(e, w.x0, w.y0, w.w, w.h, 1, 1, want.data(), w.w, w.h, stride));
    e->rows_loaded = all;
    for (int threads : {2, 3, 7}) {
      ASSERT_EQ(0, BSBSetDrawThreads(threads));
      ASSERT_TRUE(p.Reload());
      bsb_chart_st *l = p.lazy.c();
      l->rows_loaded = w.rows_loaded;
      std::fill(got.begin(), got.end(), kUntouched);
      std::fill(got2.begin(), got2.end(), kUntouched);
      std::thread other(
          [&] { EXPECT_EQ(0, BSBDrawWindow(l, w.x0, w.y0, w.w, w.h, 1, 1, got2.data(), w.w, w.h, stride)); });
      EXPECT_EQ(0, BSBDrawWindow(l, w.x0, w.y0, w.w, w.h, 1, 1, got.data(), w.w, w.h, stride));
      other.join();
      EXPECT_TRUE(want == got) << threads << " threads";
      EXPECT_TRUE(want == got2) << threads << " threads, the other caller";
    }
  }
  ASSERT_EQ(0, BSBSetDrawThreads(0));
}

// The picture of a chart is painted onto a tile in bands of the tile's rows on several threads:
// the pixels of one thread painting the whole tile, at scale 1 (sampled bilinearly), enlarged,
// shrunk and turned, for tiles inside the chart and across its edges, on whole and fractional
// device offsets, tiles the size of a view's, and two callers at once.
TEST(BsbRowsThreads, BandsOfATileGiveTheOneThreadPixels) {
  Pair p;
  ASSERT_TRUE(p.Load("basic", "width=2301 height=1701 depth=7 seed=28"));
  struct Case {
    double shrink, rotation;
    double px, py;
    int w, h;
    double dx;
  } const cases[] = {
      {1, 0, 1150, 850, 960, 540, 0},   {1, 0, 40, 30, 960, 540, 0},     {1, 0, 2250, 1650, 512, 300, 0.25},
      {1, 0, 1150, 850, 1920, 1080, 0}, {1, 10, 1150, 850, 960, 540, 0}, {1, 0, 1150, 850, 257, 129, 0},
      {0.6, 0, 1150, 850, 700, 400, 0}, {2, 0, 1150, 850, 960, 540, 0},  {2, 0, 60, 1650, 960, 540, 0.5},
      {1.7, 25, 1150, 850, 800, 600, 0}, {4, 0, 1150, 850, 480, 256, 0}, {4, 0, 1150, 850, 640, 360, 0},
      {4, 40, 100, 100, 640, 360, 0},   {1, 0, 1150, 850, 960, 540, 0.25}, {2, 0, 1100, 800, 600, 400, 0.5},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "shrink " << k.shrink << " rotation " << k.rotation << " at " << k.px << ","
                                    << k.py << " " << k.w << "x" << k.h << " moved " << k.dx);
    grid_st ge = GridFor(p.eager.c(), k.shrink, k.rotation), gl = ge;
    BSBGridTransform(p.eager.c(), &ge, &p.eager.conf);
    ASSERT_EQ(0, BSBSetDrawThreads(1));
    const std::vector<uint8_t> want = DrawStripedTile(p.eager, &ge, k.px, k.py, k.w, k.h, k.dx);
    for (int threads : {2, 3, 7}) {
      ASSERT_EQ(0, BSBSetDrawThreads(threads));
      EXPECT_TRUE(want == DrawStripedTile(p.eager, &ge, k.px, k.py, k.w, k.h, k.dx)) << threads << " threads";
    }
    // Two callers at once on the lazy load, each painting in bands while decoding rows.
    ASSERT_EQ(0, BSBSetDrawThreads(3));
    ASSERT_TRUE(p.Reload());
    BSBGridTransform(p.lazy.c(), &gl, &p.lazy.conf);
    Cell other_cell;
    other_cell.cell.bsb = p.lazy.c();
    std::vector<uint8_t> got, got2;
    std::thread other([&] { got2 = DrawStripedTile(other_cell, &gl, k.px, k.py, k.w, k.h, k.dx); });
    got = DrawStripedTile(p.lazy, &gl, k.px, k.py, k.w, k.h, k.dx);
    other.join();
    other_cell.cell.bsb = nullptr;
    EXPECT_TRUE(want == got) << "lazy load";
    EXPECT_TRUE(want == got2) << "lazy load, the other caller";
  }
  ASSERT_EQ(0, BSBSetDrawThreads(0));
  p.eager.cell.grid = p.lazy.cell.grid = nullptr;
}

// One run at a depth: the colour, then the length less one, v, in the first byte's low bits and
// `extra` bytes of 7 bits (more than v needs puts groups of zero first).
void PutRun(std::string &out, int depth, unsigned colour, uint64_t v, int extra) {
  const int shift = 7 - depth;
  out += (char)((extra ? 0x80 : 0) | (colour << shift) | ((v >> (7 * extra)) & ((1u << shift) - 1)));
  for (int j = extra - 1; j >= 0; j--) out += (char)(((v >> (7 * j)) & 0x7f) | (j ? 0x80 : 0));
}

// The fewest bytes after the first that hold v at a depth.
int ExtraFor(uint64_t v, int depth) {
  int k = 0;
  while (v >> (7 - depth + 7 * k)) k++;
  return k;
}

// A row of runs of mixed lengths up to the width and past it: mostly short, some of two and
// three bytes, some about the largest stored piece, some written with groups of zero first.
// Colours are 0 to 3 but for the first run of the row at hi_at, which is of colour hi. The
// offset of the row's tenth run goes to *tenth.
std::string MixedRow(std::mt19937 &rng, int depth, int width, int row, int hi_at, unsigned hi, size_t *tenth) {
  const uint64_t low = (1u << (7 - depth)) - 1;
  const unsigned top = hi < 3 ? hi : 3;
  std::string out;
  out += (char)(1 + row % 127);
  int64_t x = 0;
  for (int k = 0; x < width; k++) {
    const unsigned pick = rng() % 64;
    uint64_t v;
    int extra = -1;
    if (pick < 36)
      v = rng() % (low + 1);
    else if (pick < 54)
      v = rng() % ((low + 1) << 7);
    else if (pick < 58)
      v = rng() % std::min<uint64_t>((low + 1) << 14, 40000);
    else if (pick < 61)
      v = BSB_RUN_MASK - 3 + rng() % 7;
    else {
      v = rng() % ((low + 1) << 7);
      extra = ExtraFor(v, depth) + 1 + (int)(rng() % (BSB_MAX_RUN_BYTES - ExtraFor(v, depth)));
    }
    if (extra < 0) extra = ExtraFor(v, depth);
    if (k == 9) *tenth = out.size();
    PutRun(out, depth, row == hi_at && k == 0 ? hi : (unsigned)(rng() % (top + 1)), v, extra);
    x += (int64_t)v + 1;
  }
  out += (char)0;
  return out;
}

// A generated one-colour chart of the given size and depth, its bytes read into *base.
bool CleanKap(nvtest::TempDir &dir, int depth, int width, int height, KapBytes *base) {
  const std::string clean = dir.file("clean" + std::to_string(depth) + ".kap");
  return Make("basic", clean,
              "width=" + std::to_string(width) + " height=" + std::to_string(height) +
                  " colours=1 depth=" + std::to_string(depth)) &&
         base->Read(clean);
}

// Checking a row at load counts its runs eight bytes at a time where it can: the counts, the
// largest colour, the first failing row, its warning and the overrun notes must be those of
// decoding every run, for rows of every depth, a run of too many bytes, and a row cut at every
// byte by the end of the file.
TEST(BsbLazy, RowChecksCountAsDecodingDoes) {
  nvtest::TempDir dir;
  const std::string path = dir.file("mixed.kap");
  const int width = 40000, height = 24;
  for (int depth : {1, 2, 4, 6, 7}) {
    SCOPED_TRACE(testing::Message() << "depth " << depth);
    KapBytes base;
    ASSERT_TRUE(CleanKap(dir, depth, width, height, &base));
    std::mt19937 rng(depth * 7919);
    const unsigned hi = (1u << depth) - 1;
    // The rows go after the file's rows, the index after them, then a last row that the end of
    // the file may cut (its own bytes, then the index's offset).
    std::vector<std::string> rows;
    std::vector<size_t> tenth(height, 1);
    for (int y = 0; y < height; y++) rows.push_back(MixedRow(rng, depth, width, y, 11, hi, &tenth[y]));
    std::string tooLong;
    PutRun(tooLong, depth, 1, 5, BSB_MAX_RUN_BYTES + 1);
    struct Case {
      std::string what;
      int bad_row;   // row whose tenth run is one of too many bytes, or -1
      size_t cut;    // bytes of the last row before the end of the file
    };
    std::vector<Case> cases = {{"clean", -1, rows[height - 1].size()}, {"too long a run", 5, rows[height - 1].size()}};
    for (size_t t = 0; t < rows[height - 1].size(); t++) cases.push_back({"cut at " + std::to_string(t), -1, t});
    for (const Case &k : cases) {
      SCOPED_TRACE(k.what);
      KapBytes b;
      b.data = base.data.substr(0, base.Get(base.data.size() - 4));
      std::vector<uint32_t> at(height);
      for (int y = 0; y < height - 1; y++) {
        at[y] = (uint32_t)b.data.size();
        std::string r = rows[y];
        if (y == k.bad_row) r.insert(tenth[y], tooLong);
        b.data += r;
      }
      const uint32_t index_at = (uint32_t)b.data.size();
      b.data.resize(b.data.size() + 4 * height);
      at[height - 1] = (uint32_t)b.data.size();
      b.data += rows[height - 1].substr(0, k.cut);
      b.data.resize(b.data.size() + 4);
      b.Put(b.data.size() - 4, index_at);
      for (int y = 0; y < height; y++) b.Put(index_at + 4 * y, at[y]);
      ASSERT_TRUE(b.Write(path));
      BothLoads both(path);
      Cell &e = both.e, &l = both.l;
      const int re = both.re, rl = both.rl;
      const std::string &le = both.le, &ll = both.ll;
      ASSERT_EQ(re, rl);
      ASSERT_EQ(le, ll);
      ASSERT_TRUE(e.c() && l.c());
      ASSERT_EQ(e.c()->rows_loaded, l.c()->rows_loaded);
      if (k.bad_row >= 0) {
        EXPECT_EQ(k.bad_row, l.c()->rows_loaded);
      } else if (k.what == "clean") {
        ASSERT_EQ(0, rl);
        EXPECT_NE(std::string::npos, ll.find("line overrun"));
      }
      for (int y = 0; y < l.c()->rows_loaded; y++) ASSERT_EQ(e.c()->row_runs[y], l.c()->row_runs[y]) << y;
      if (re == 0) {
        for (int s = 0; s < 4; s++) EXPECT_EQ(e.c()->pal[s].capacity, l.c()->pal[s].capacity);
        // A colour past the file's palette of about ten colours grows it.
        if (k.what == "clean" && depth >= 4) {
          EXPECT_EQ((int)hi + 1, l.c()->pal[0].capacity);
        }
      }
    }
  }
}

// A row's colour indices up to the width and its stored run count, read from its bytes one
// after another (the row number first).
std::vector<uint8_t> RowIndices(const std::string &row, int depth, int width, int *runs) {
  const int shift = 7 - depth;
  const unsigned low = (1u << shift) - 1;
  std::vector<uint8_t> out;
  size_t i = 0;
  while ((uint8_t)row[i] & 0x80) i++;
  i++;
  *runs = 0;
  while ((int)out.size() < width) {
    unsigned b = (uint8_t)row[i++];
    const unsigned ci = (b & 0x7f) >> shift;
    uint64_t v = b & low;
    while (b & 0x80) {
      b = (uint8_t)row[i++];
      v = (v << 7) | (b & 0x7f);
    }
    const uint64_t len = std::min<uint64_t>(v + 1, (uint64_t)width - out.size());
    out.insert(out.end(), (size_t)len, (uint8_t)ci);
    *runs += (int)((len + BSB_RUN_MASK - 1) / BSB_RUN_MASK);
  }
  return out;
}

// Rows of runs of one to six bytes, some written with groups of zero first, decode at every
// depth, eagerly and lazily, to the indices and run counts their bytes say.
TEST(BsbLazy, RowsDecodeAsTheirBytesSay) {
  nvtest::TempDir dir;
  const std::string path = dir.file("mixed.kap");
  const int width = 40000, height = 24;
  for (int depth : {1, 2, 3, 4, 5, 6, 7}) {
    SCOPED_TRACE(testing::Message() << "depth " << depth);
    KapBytes base;
    ASSERT_TRUE(CleanKap(dir, depth, width, height, &base));
    std::mt19937 rng(depth * 104729);
    KapBytes b;
    b.data = base.data.substr(0, base.Get(base.data.size() - 4));
    std::vector<uint32_t> at(height);
    std::vector<std::string> rows;
    for (int y = 0; y < height; y++) {
      size_t tenth = 0;
      rows.push_back(MixedRow(rng, depth, width, y, 11, (1u << depth) - 1, &tenth));
      at[y] = (uint32_t)b.data.size();
      b.data += rows[y];
    }
    const uint32_t index_at = (uint32_t)b.data.size();
    b.data.resize(b.data.size() + 4 * height + 4);
    b.Put(b.data.size() - 4, index_at);
    for (int y = 0; y < height; y++) b.Put(index_at + 4 * y, at[y]);
    ASSERT_TRUE(b.Write(path));
    BothLoads both(path);
    ASSERT_EQ(0, both.re);
    ASSERT_EQ(0, both.rl);
    for (Cell *c : {&both.e, &both.l}) {
      ASSERT_EQ(height, c->c()->rows_loaded);
      for (int y = 0; y < height; y++) {
        int runs = 0;
        const std::vector<uint8_t> want = RowIndices(rows[y], depth, width, &runs);
        std::vector<uint8_t> got(width, 0xee);
        ASSERT_EQ(0, BSBFetchRowIDX(y, 0, width - 1, got.data(), c->c()));
        ASSERT_TRUE(want == got) << "row " << y << (c == &both.l ? " lazy" : " eager");
        ASSERT_EQ(runs, c->c()->row_runs[y]) << "row " << y;
      }
    }
  }
}

}  // namespace
