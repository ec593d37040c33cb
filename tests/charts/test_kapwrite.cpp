// Tests of re-projection onto Mercator and the KAP writer: pixels against the polynomials, bytes of the file, reading back through our reader and GDAL, failed writes and converted-copy paths.
#include <gtest/gtest.h>

#include <cairo.h>
#include <math.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/navmath.h"
#include "charts/bsb.h"
#include "charts/kapwrite.h"
#include "base/conf.h"
#include "support/kapfile.h"
#include "support/testutil.h"

namespace {

// The source chart: plate carree over lon 10..11, lat 50..50.6, with a bend in x, so that a
// pixel (u, v) shows the position where u = U(lon), v = V(lat).
const double kWest = 10, kEast = 11, kSouth = 50, kNorth = 50.6;

double U(int w, double lon) { return (w - 1) * (lon - kWest) / (kEast - kWest) + 40 * (lon - kWest) * (lon - kEast); }
double V(int h, double lat) { return (h - 1) * (kNorth - lat) / (kNorth - kSouth); }

// The same as world-to-pixel polynomials.
void SetPolys(bsb_chart_st *c) {
  double a = (c->width - 1) / (kEast - kWest);
  memset(c->wpx, 0, sizeof c->wpx);
  memset(c->wpy, 0, sizeof c->wpy);
  // a (lon - W) + 40 (lon^2 - (W + E) lon + W E)
  c->wpx[0] = -a * kWest + 40 * kWest * kEast;
  c->wpx[1] = a - 40 * (kWest + kEast);
  c->wpx[3] = 40;
  double b = (c->height - 1) / (kNorth - kSouth);
  c->wpy[0] = b * kNorth;
  c->wpy[2] = -b;
  c->flags |= BSB_HAS_POLY | BSB_NOT_MERCATOR;
}

uint8_t SourceIndex(int u, int v) { return (uint8_t)(1 + ((u / 23) + (v / 17)) % 5); }

// A decoded non-Mercator chart of w x h pixels, depth 3, five colours.
struct Source {
  bsb_chart_st c = {};
  char name[20] = "NV4TEST";
  std::vector<uint8_t> pix;

  Source(int w, int h) {
    c.width = w;
    c.height = h;
    c.depth = 3;
    c.version = 3;
    c.scale = 80000;
    c.parts = 1;
    c.name = name;
    c.units = strdup("METERS");
    c.datum = strdup("MLLW");
    const uint32_t colours[6] = {0, 0xffffff, 0x2060c0, 0xd0b000, 0x10a010, 0x000000};
    c.pal[0].entries = (uint32_t *)calloc(8, sizeof(uint32_t));
    memcpy(c.pal[0].entries, colours, sizeof colours);
    c.pal[0].count = 6;
    c.pal[0].capacity = 8;
    c.pal[1].entries = (uint32_t *)calloc(6, sizeof(uint32_t));
    for (int i = 0; i < 6; i++) c.pal[1].entries[i] = colours[i] ^ 0x101010;
    c.pal[1].count = 6;
    c.pal[1].capacity = 6;
    c.ply.count = 4;
    c.ply.points = (gt_xy_st *)calloc(4, sizeof(gt_xy_st));
    c.ply.points[0] = {kWest, kSouth};
    c.ply.points[1] = {kWest, kNorth};
    c.ply.points[2] = {kEast, kNorth};
    c.ply.points[3] = {kEast, kSouth};
    c.ply_cap = 4;
    SetPolys(&c);
    pix.resize((size_t)w * h);
    c.rows = (bsb_rgbrl_st **)calloc(h, sizeof *c.rows);
    c.row_runs = (int32_t *)calloc(h, sizeof(int32_t));
    for (int v = 0; v < h; v++) {
      for (int u = 0; u < w; u++) pix[(size_t)v * w + u] = SourceIndex(u, v);
      int n = 0;
      EXPECT_EQ(0, BSBPackRow(&pix[(size_t)v * w], &c.rows[v], &n, &c));
      c.row_runs[v] = n;
    }
    c.rows_loaded = h;
  }
  ~Source() { BSBFree(&c); }
};

std::vector<uint8_t> Pixels(const bsb_chart_st *c) {
  std::vector<uint8_t> out((size_t)c->width * c->height);
  for (int i = 0; i < c->height; i++) EXPECT_EQ(0, BSBFetchRowIDX(i, 0, c->width - 1, &out[(size_t)i * c->width], c));
  return out;
}

void FreeChart(bsb_chart_st *c) {
  if (!c) return;
  BSBFree(c);
  free(c);
}

TEST(KapReproject, PixelsFollowThePolynomialsOnAMercatorGrid) {
  Source s(300, 200);
  bsb_chart_st *out = nullptr;
  ASSERT_EQ(0, BSBReproject(&s.c, &out, nullptr, nullptr));
  ASSERT_NE(nullptr, out);
  EXPECT_EQ(300, out->width);
  EXPECT_EQ(200, out->height);
  EXPECT_EQ(3, out->depth);
  EXPECT_EQ(80000, out->scale);
  EXPECT_EQ(0u, out->flags);
  EXPECT_EQ(1, out->parts);
  EXPECT_EQ(s.c.name, out->name);
  EXPECT_STREQ("METERS", out->units);
  EXPECT_NE(s.c.units, out->units);
  EXPECT_EQ(6, out->pal[0].count);
  EXPECT_EQ(8, out->pal[0].capacity);
  EXPECT_EQ(0x2060c0u, out->pal[0].entries[2]);
  EXPECT_EQ(0x2060c0u ^ 0x101010, out->pal[1].entries[2]);
  EXPECT_EQ(0, out->pal[3].count);
  ASSERT_EQ(4, out->ply.count);
  EXPECT_EQ(kEast, out->ply.points[2].x);

  // Corner points: (0, h-1) west-south, (0, 0) west-north, (w-1, 0) east-north, (w-1, h-1) east-south.
  ASSERT_EQ(4, out->ref_count);
  const double want[4][4] = {{kWest, kSouth, 0, 199}, {kWest, kNorth, 0, 0}, {kEast, kNorth, 299, 0}, {kEast, kSouth, 299, 199}};
  for (int k = 0; k < 4; k++) {
    EXPECT_NEAR(want[k][0], out->refs[k].lon, 1e-9);
    EXPECT_NEAR(want[k][1], out->refs[k].lat, 1e-9);
    EXPECT_EQ(want[k][2], out->refs[k].px);
    EXPECT_EQ(want[k][3], out->refs[k].py);
  }

  // Every pixel against the source pixel its position falls on, the rows spaced evenly in
  // Mercator Y and the columns in longitude.
  std::vector<uint8_t> got = Pixels(out);
  double yn = atanh(sin(kNorth * NAV_DEG2RAD)), ys = atanh(sin(kSouth * NAV_DEG2RAD));
  int checked = 0, differ = 0;
  for (int i = 0; i < 200; i++) {
    double lat = asin(tanh(yn + (ys - yn) * i / 199.0)) * NAV_RAD2DEG;
    double v = V(200, lat);
    for (int j = 0; j < 300; j++) {
      double lon = kWest + (kEast - kWest) * j / 299.0;
      double u = U(300, lon);
      if (fabs(u - round(u)) < 1e-6 || fabs(v - round(v)) < 1e-6) continue;  // on a pixel edge
      int ui = (int)fmin(fmax(u, 0), 299), vi = (int)fmin(fmax(v, 0), 199);
      checked++;
      if (got[(size_t)i * 300 + j] != s.pix[(size_t)vi * 300 + ui]) differ++;
    }
  }
  EXPECT_GT(checked, 50000);
  EXPECT_EQ(0, differ);
  // The middle row is not the middle latitude: Mercator rows are not plate carree rows.
  double mid_lat = asin(tanh((yn + ys) / 2)) * NAV_RAD2DEG;
  EXPECT_GT(fabs(mid_lat - (kNorth + kSouth) / 2), 0.0005);
  FreeChart(out);
}

TEST(KapReproject, RefusalsAndStatusCallback) {
  Source s(120, 650);
  bsb_chart_st *out = nullptr;
  EXPECT_EQ(-1, BSBReproject(nullptr, &out, nullptr, nullptr));
  EXPECT_EQ(-1, BSBReproject(&s.c, nullptr, nullptr, nullptr));
  auto cb = [](int kind, cell_status_st *st) -> int {
    auto *log = (std::vector<int> *)st->user;
    EXPECT_EQ(CELL_STATUS_CONVERT, kind);
    EXPECT_EQ(1300, st->total2);
    log->push_back(st->done2);
    return (int)log->size() == st->done ? -99 : 0;
  };
  EXPECT_EQ(-1, BSBReproject(&s.c, &out, cb, nullptr));

  std::vector<int> log;
  cell_status_st st = {};
  st.user = &log;
  st.done = 1000;  // never cancel
  ASSERT_EQ(0, BSBReproject(&s.c, &out, cb, &st));
  std::vector<int> want = {0, 300, 600, 650, 750, 850, 950, 1050, 1150, 1250};
  EXPECT_EQ(want, log);
  FreeChart(out);
  out = nullptr;

  // Cancelled at the second call: the callback's answer, nothing handed over.
  log.clear();
  st.done = 2;
  EXPECT_EQ(-99, BSBReproject(&s.c, &out, cb, &st));
  EXPECT_EQ(nullptr, out);
  log.clear();
  st.done = 5;  // during packing
  EXPECT_EQ(-99, BSBReproject(&s.c, &out, cb, &st));
  EXPECT_EQ(nullptr, out);

  // No polynomial, two parts, rows missing, names that cannot name a file.
  s.c.flags &= ~BSB_HAS_POLY;
  EXPECT_EQ(-17, BSBReproject(&s.c, &out, nullptr, nullptr));
  s.c.flags |= BSB_HAS_POLY;
  s.c.flags |= BSB_CROSSES_180;
  s.c.parts = 2;
  EXPECT_EQ(-17, BSBReproject(&s.c, &out, nullptr, nullptr));
  s.c.flags &= ~BSB_CROSSES_180;
  s.c.parts = 1;
  s.c.rows_loaded = 649;
  EXPECT_EQ(-1, BSBReproject(&s.c, &out, nullptr, nullptr));
  s.c.rows_loaded = 650;
  for (const char *bad : {"A", "", "../x", "a/b", "a\\b", "x..y"}) {
    strcpy(s.name, bad);
    EXPECT_EQ(-1, BSBReproject(&s.c, &out, nullptr, nullptr)) << bad;
  }
  strcpy(s.name, "OK");
  // A polygon without extent cannot be fitted.
  s.c.ply.count = 0;
  EXPECT_EQ(-17, BSBReproject(&s.c, &out, nullptr, nullptr));
  s.c.ply.count = 2;
  s.c.ply.points[1] = {kWest, kSouth};
  EXPECT_EQ(-17, BSBReproject(&s.c, &out, nullptr, nullptr));
  EXPECT_EQ(nullptr, out);
}

// ---- File bytes ----

std::string ReadAll(const std::string &path) {
  std::string s;
  EXPECT_TRUE(nvtest::ReadFile(path, &s)) << path;
  return s;
}

uint32_t BE32(const std::string &s, size_t at) {
  return ((uint32_t)(uint8_t)s[at] << 24) | ((uint32_t)(uint8_t)s[at + 1] << 16) | ((uint32_t)(uint8_t)s[at + 2] << 8) |
         (uint8_t)s[at + 3];
}

// A Mercator chart of w x h pixels at depth d whose every row is given by fill(row, x).
struct Plain {
  bsb_chart_st c = {};
  char name[20] = "US4MA1";
  Plain(int w, int h, int d, uint8_t (*fill)(int, int)) {
    c.width = w;
    c.height = h;
    c.depth = d;
    c.version = 2;
    c.scale = 20000;
    c.parts = 1;
    c.name = name;
    c.pal[0].entries = (uint32_t *)calloc(128, sizeof(uint32_t));
    c.pal[0].capacity = 128;
    c.pal[0].count = 1 << d;
    for (int i = 1; i < (1 << d); i++) c.pal[0].entries[i] = (uint32_t)(i * 0x010203) & 0xffffff;
    c.refs = (img_ref_st *)calloc(4, sizeof(img_ref_st));
    c.refs[0] = {-70.5, 41.25, 0, (double)(h - 1)};
    c.refs[1] = {-70.5, 41.5, 0, 0};
    c.refs[2] = {-70.0, 41.5, (double)(w - 1), 0};
    c.refs[3] = {-70.0, 41.25, (double)(w - 1), (double)(h - 1)};
    c.ref_count = 4;
    c.ref_cap = 4;
    c.rows = (bsb_rgbrl_st **)calloc(h, sizeof *c.rows);
    c.row_runs = (int32_t *)calloc(h, sizeof(int32_t));
    std::vector<uint8_t> row(w);
    for (int i = 0; i < h; i++) {
      for (int x = 0; x < w; x++) row[x] = fill(i, x);
      int n = 0;
      EXPECT_EQ(0, BSBPackRow(row.data(), &c.rows[i], &n, &c));
      c.row_runs[i] = n;
    }
    c.rows_loaded = h;
  }
  ~Plain() { BSBFree(&c); }
};

// A chart of more pixels than a re-projection may hold is refused before anything is
// allocated for it, however few bytes its rows take.
TEST(KapReproject, ChartsBeyondThePixelCapAreRefused) {
  Source s(40, 30);
  const int w = 100000, h = (int)(BSB_MAX_REPROJECT_PIXELS / w) + 1;
  std::vector<uint8_t> row((size_t)w, 1);
  bsb_chart_st big = s.c;
  big.width = w;
  big.height = h;
  big.rows = (bsb_rgbrl_st **)calloc(h, sizeof *big.rows);
  big.row_runs = (int32_t *)calloc(h, sizeof(int32_t));
  for (int v = 0; v < h; v++) ASSERT_EQ(0, BSBPackRow(row.data(), &big.rows[v], &big.row_runs[v], &big));
  big.rows_loaded = h;
  bsb_chart_st *out = nullptr;
  EXPECT_EQ(-10, BSBReproject(&big, &out, nullptr, nullptr));
  EXPECT_EQ(nullptr, out);
  for (int v = 0; v < h; v++) free(big.rows[v]);
  free(big.rows);
  free(big.row_runs);
}

TEST(KapWrite, HeaderRecordsAndRowBytes) {
  nvtest::TempDir dir;
  // Row r: one pixel of colour 1, 299 pixels of colour 5, 300 of colour 2 ... at depth 7.
  Plain p(600, 201, 7, [](int, int x) -> uint8_t { return x == 0 ? 1 : x < 300 ? 5 : 2; });
  p.c.pal[1].entries = (uint32_t *)calloc(1, sizeof(uint32_t));
  p.c.pal[1].count = 1;  // a slot of count 1 writes nothing
  p.c.pal[1].capacity = 1;
  std::string path = dir.file("US4MA1.kap");
  ASSERT_EQ(0, BSBCellSave(&p.c, path.c_str()));
  EXPECT_FALSE(nvtest::FileExists(path + ".tmp"));
  std::string f = ReadAll(path);
  size_t end = f.find('\x1a');
  ASSERT_NE(std::string::npos, end);
  std::string head = f.substr(0, end);
  std::string want =
      "CRR/This cell is reprojected by Nautiva \r\n"
      "    ( " BSB_MAKER_ADDRESS " ) Do not redistribute\r\n"
      "VER/2.0\r\n"
      "BSB/NA=US4MA1,RA=600,201\r\n"
      "KNP/SK=0.000000,PR=MERC,SC=20000,UN=,SD=\r\n"
      "REF/1,0,200,41.2500000000,-70.5000000000\r\n"
      "REF/2,0,0,41.5000000000,-70.5000000000\r\n"
      "REF/3,599,0,41.5000000000,-70.0000000000\r\n"
      "REF/4,599,200,41.2500000000,-70.0000000000\r\n"
      "DTM/0.0000000000,0.0000000000\r\n"
      "CPH/0.0000000000\r\n"
      "IFM/7\r\n";
  ASSERT_EQ(want, head.substr(0, want.size()));
  std::string pal = head.substr(want.size());
  EXPECT_EQ(0u, pal.find("RGB/1,1,2,3\r\nRGB/2,2,4,6\r\nRGB/3,"));
  EXPECT_EQ(std::string::npos, pal.find("RGB/0,"));
  EXPECT_EQ(std::string::npos, pal.find("DAY/"));
  EXPECT_NE(std::string::npos, pal.find("RGB/127,127,255,125\r\n"));

  // 0x1A 0x00 depth, the rows, then the index, whose offset the last 4 bytes give.
  EXPECT_EQ(0, (uint8_t)f[end + 1]);
  EXPECT_EQ(7, (uint8_t)f[end + 2]);
  size_t index_at = BE32(f, f.size() - 4);
  EXPECT_EQ(f.size() - 4, index_at + 4 * 201);
  EXPECT_EQ(end + 3, BE32(f, index_at));
  // Row 0: number 1, a single pixel as one byte, 299 as 0x85 0x82 0x2A, 300 as 0x82 0x82 0x2B,
  // a closing 0.
  const uint8_t row0[] = {0x01, 0x01, 0x85, 0x82, 0x2a, 0x82, 0x82, 0x2b, 0x00};
  EXPECT_EQ(std::string((const char *)row0, sizeof row0), f.substr(BE32(f, index_at), sizeof row0));
  for (int i = 1; i < 201; i++)
    EXPECT_EQ(BE32(f, index_at + 4 * (i - 1)) + (i <= 127 ? 9 : 10), BE32(f, index_at + 4 * i)) << i;
  // Row index 200 (number 201): most significant group first, as in run lengths and as other
  // readers expect.
  uint32_t r200 = BE32(f, index_at + 4 * 200);
  EXPECT_EQ(0x81, (uint8_t)f[r200]);
  EXPECT_EQ(0x49, (uint8_t)f[r200 + 1]);
  EXPECT_EQ(index_at, (size_t)r200 + 2 + sizeof row0 - 1);

  // A depth of 4 puts the index in the high bits and leaves the low bits 0.
  Plain q(300, 2, 4, [](int, int) -> uint8_t { return 5; });
  ASSERT_EQ(0, BSBCellSave(&q.c, path.c_str()));
  f = ReadAll(path);
  uint32_t row = BE32(f, BE32(f, f.size() - 4));
  EXPECT_EQ(f.find('\x1a') + 3, row);
  const uint8_t run[] = {0x01, 0xa8, 0x82, 0x2b, 0x00};
  EXPECT_EQ(std::string((const char *)run, sizeof run), f.substr(row, sizeof run));
}

// ---- Reading back ----

// Reads a KAP file through our reader in show mode.
struct ReadBack {
  area_info_st cell = {};
  int dummy_db = 0;
  int rc;
  explicit ReadBack(const std::string &path) {
    cell.db = (cell_mgr_st *)&dummy_db;
    strcpy(cell.name, "READBACK");
    rc = BSBCellLoad2(path.c_str(), &cell, BSB_LOAD_SHOW, nullptr, nullptr);
  }
  ~ReadBack() {
    if (cell.bsb) {
      BSBFree(cell.bsb);
      free(cell.bsb);
    }
    free(cell.path);
    free(cell.conv_path);
    free(cell.envs);
    GTPolygonFree(&cell.cover);
  }
};

TEST(KapWrite, ConvertedChartReadsBackThroughOurReaderAndGdal) {
  nvtest::TempDir dir;
  Source s(300, 200);
  bsb_chart_st *out = nullptr;
  ASSERT_EQ(0, BSBReproject(&s.c, &out, nullptr, nullptr));
  std::string path = dir.file("NV4TEST.kap");
  ASSERT_EQ(0, BSBCellSave(out, path.c_str()));
  if (getenv("NV_KAP_COPY")) nvtest::RunCommand("cp " + path + " " + getenv("NV_KAP_COPY"));

  // Our reader: a Mercator chart, four points, no conversion needed, the same pixels.
  ReadBack rb(path);
  ASSERT_EQ(0, rb.rc);
  bsb_chart_st *c = rb.cell.bsb;
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(0u, c->flags & (BSB_NOT_MERCATOR | BSB_HAS_POLY | BSB_CROSSES_180));
  EXPECT_EQ(4, c->ref_count);
  EXPECT_EQ(300, c->width);
  EXPECT_EQ(200, c->height);
  EXPECT_EQ(3, c->depth);
  EXPECT_EQ(80000, c->scale);
  EXPECT_STREQ("METERS", c->units);
  EXPECT_STREQ("MLLW", c->datum);
  std::vector<uint8_t> mine = Pixels(out), back = Pixels(c);
  EXPECT_TRUE(mine == back);
  for (int i = 1; i < 6; i++) EXPECT_EQ(out->pal[0].entries[i], c->pal[0].entries[i] & 0xffffff) << i;
  // Georeference: pixel (0, 0) at west-north, (w-1, h-1) at east-south.
  gt_xy_st p = {0, 0};
  TransApplyPoint(&c->pix2merc[0], &p);
  EXPECT_NEAR(kWest * NAV_DEG2RAD, p.x, 1e-9);
  EXPECT_NEAR(atanh(sin(kNorth * NAV_DEG2RAD)), p.y, 1e-9);
  p = {299, 199};
  TransApplyPoint(&c->pix2merc[0], &p);
  EXPECT_NEAR(kEast * NAV_DEG2RAD, p.x, 1e-9);
  EXPECT_NEAR(atanh(sin(kSouth * NAV_DEG2RAD)), p.y, 1e-9);

  // GDAL: the same colours at every pixel, the same reference points.
  std::string script = dir.file("peer.py"), dump = dir.file("peer.txt"), raw = dir.file("peer.raw");
  ASSERT_TRUE(nvtest::WriteFile(script,
                                "import sys\n"
                                "from osgeo import gdal\n"
                                "gdal.UseExceptions()\n"
                                "ds = gdal.Open(sys.argv[1])\n"
                                "b = ds.GetRasterBand(1)\n"
                                "ct = b.GetColorTable()\n"
                                "data = b.ReadRaster(0, 0, ds.RasterXSize, ds.RasterYSize)\n"
                                "rgb = bytearray()\n"
                                "for v in data:\n"
                                "    e = ct.GetColorEntry(v)\n"
                                "    rgb += bytes(e[:3])\n"
                                "open(sys.argv[3], 'wb').write(rgb)\n"
                                "with open(sys.argv[2], 'w') as f:\n"
                                "    print(ds.RasterXSize, ds.RasterYSize, len(ds.GetGCPs()), file=f)\n"
                                "    print(' '.join('%.12f' % v for v in ds.GetGeoTransform()), file=f)\n"
                                "    for g in ds.GetGCPs():\n"
                                "        print('%.9f %.9f %.9f %.9f' % (g.GCPPixel, g.GCPLine, g.GCPX, g.GCPY), file=f)\n"));
  std::string cmd = std::string(nvtest::Python()) + " " + nvtest::ShellQuote(script) + " " + nvtest::ShellQuote(path) +
                    " " + nvtest::ShellQuote(dump) + " " + nvtest::ShellQuote(raw) + " 2>&1";
  std::string log;
  ASSERT_EQ(0, nvtest::RunCommand(cmd, &log)) << log;
  std::string meta = ReadAll(dump), colours = ReadAll(raw);
  int gw = 0, gh = 0, ng = 0, used = 0;
  ASSERT_EQ(3, sscanf(meta.c_str(), "%d %d %d%n", &gw, &gh, &ng, &used));
  EXPECT_EQ(300, gw);
  EXPECT_EQ(200, gh);
  ASSERT_EQ((size_t)300 * 200 * 3, colours.size());
  int differ = 0;
  for (size_t k = 0; k < mine.size(); k++) {
    uint32_t e = out->pal[0].entries[mine[k]];
    if ((uint8_t)colours[3 * k] != ((e >> 16) & 255) || (uint8_t)colours[3 * k + 1] != ((e >> 8) & 255) ||
        (uint8_t)colours[3 * k + 2] != (e & 255))
      differ++;
  }
  EXPECT_EQ(0, differ);
  ASSERT_EQ(4, ng);
  const char *cur = meta.c_str() + used;
  // GDAL's geotransform (linear in degrees from the corner points) stays within one pixel of
  // our georeference (linear in the Mercator plane) all over the chart.
  double gt[6];
  int n6 = 0;
  ASSERT_EQ(6, sscanf(cur, "%lf %lf %lf %lf %lf %lf%n", &gt[0], &gt[1], &gt[2], &gt[3], &gt[4], &gt[5], &n6));
  cur += n6;
  double worst = 0;
  for (int py = 0; py < 200; py += 7) {
    for (int px = 0; px < 300; px += 11) {
      gt_xy_st q = {(double)px, (double)py};
      TransApplyPoint(&c->pix2merc[0], &q);
      double lon = q.x * NAV_RAD2DEG, lat = asin(tanh(q.y)) * NAV_RAD2DEG;
      double glon = gt[0] + gt[1] * px + gt[2] * py, glat = gt[3] + gt[4] * px + gt[5] * py;
      worst = fmax(worst, fmax(fabs(lon - glon) / fabs(gt[1]), fabs(lat - glat) / fabs(gt[5])));
    }
  }
  EXPECT_LT(worst, 1.0);
  for (int k = 0; k < 4; k++) {
    double px, py, x, y;
    int n = 0;
    ASSERT_EQ(4, sscanf(cur, "%lf %lf %lf %lf%n", &px, &py, &x, &y, &n));
    cur += n;
    // GDAL takes a point's pixel at the centre of the pixel or its corner; both are within one pixel.
    EXPECT_NEAR(out->refs[k].px, px, 0.51);
    EXPECT_NEAR(out->refs[k].py, py, 0.51);
    EXPECT_NEAR(out->refs[k].lon, x, 1e-9);
    EXPECT_NEAR(out->refs[k].lat, y, 1e-9);
  }

  // A picture of the converted chart to look at when asked.
  if (const char *png = getenv("NV_KAP_OUT")) {
    cairo_surface_t *img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 300, 200);
    uint32_t *d = (uint32_t *)cairo_image_surface_get_data(img);
    for (size_t k = 0; k < mine.size(); k++) d[k] = out->pal[0].entries[mine[k]] | 0xff000000u;
    cairo_surface_mark_dirty(img);
    cairo_surface_write_to_png(img, png);
    cairo_surface_destroy(img);
  }
  FreeChart(out);
}

// ---- Failed writes ----

TEST(KapWrite, FailedWritesLeaveNothingBehind) {
  nvtest::TempDir dir;
  Plain p(500, 300, 7, [](int r, int x) -> uint8_t { return (uint8_t)(1 + (r * 7 + x) % 97); });
  std::string path = dir.file("US4MA1.kap");
  ASSERT_TRUE(nvtest::WriteFile(path, "old chart"));

  // The file system refuses to grow the file past 4 KB: the write fails part-way.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit old_limit;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old_limit));
  struct rlimit small = old_limit;
  small.rlim_cur = 4096;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  int rc = BSBCellSave(&p.c, path.c_str());
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &old_limit));
  EXPECT_EQ(-18, rc);
  EXPECT_FALSE(nvtest::FileExists(path + ".tmp"));
  EXPECT_EQ("old chart", ReadAll(path));

  // A folder that does not exist; a folder standing where the file should go.
  EXPECT_EQ(-18, BSBCellSave(&p.c, dir.file("absent/US4MA1.kap").c_str()));
  ASSERT_EQ(0, mkdir(dir.file("taken.kap").c_str(), 0755));
  EXPECT_EQ(-18, BSBCellSave(&p.c, dir.file("taken.kap").c_str()));
  EXPECT_FALSE(nvtest::FileExists(dir.file("taken.kap.tmp")));

  // With room it replaces the old file.
  ASSERT_EQ(0, BSBCellSave(&p.c, path.c_str()));
  ReadBack rb(path);
  EXPECT_EQ(0, rb.rc);
  std::string listing;
  nvtest::RunCommand("ls -A " + nvtest::ShellQuote(dir.path()), &listing);
  EXPECT_EQ("US4MA1.kap\ntaken.kap\n", listing);

  EXPECT_EQ(-1, BSBCellSave(nullptr, path.c_str()));
  EXPECT_EQ(-1, BSBCellSave(&p.c, nullptr));
  p.c.rows_loaded = 10;
  EXPECT_EQ(-1, BSBCellSave(&p.c, path.c_str()));
}

TEST(KapWrite, ConvertedPathsAndRefusedNames) {
  nvtest::TempDir dir;
  conf_st conf = {};
  char *path = nullptr;
  EXPECT_EQ(-18, BSBConvertedPath(&conf, "US4MA1", &path));  // no converted-chart folder
  std::string cc = dir.file("cc");
  ASSERT_EQ(0, mkdir(cc.c_str(), 0755));
  conf.chart_dir = (char *)cc.c_str();
  ASSERT_EQ(0, BSBConvertedPath(&conf, "US4MA1", &path));
  EXPECT_EQ(cc + "/US/US4MA1.kap", path);
  struct stat st;
  ASSERT_EQ(0, stat((cc + "/US").c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  free(path);
  path = nullptr;
  ASSERT_EQ(0, BSBConvertedPath(&conf, "US5XX", &path));  // the folder exists already
  EXPECT_EQ(cc + "/US/US5XX.kap", path);
  free(path);
  path = nullptr;
  for (const char *bad : {"", "U", "../evil", "US/../../x", "a\\b", "..", "x.."}) {
    EXPECT_EQ(-1, BSBConvertedPath(&conf, bad, &path)) << bad;
    EXPECT_EQ(nullptr, path);
  }
  EXPECT_EQ(-1, BSBConvertedPath(nullptr, "US4MA1", &path));
  EXPECT_EQ(-1, BSBConvertedPath(&conf, "US4MA1", nullptr));
  std::string listing;
  nvtest::RunCommand("ls -A " + nvtest::ShellQuote(cc), &listing);
  EXPECT_EQ("US\n", listing);
  // A sub-folder that cannot be made.
  ASSERT_TRUE(nvtest::WriteFile(cc + "/ZZ", "a file"));
  EXPECT_EQ(-18, BSBConvertedPath(&conf, "ZZTOP", &path));
}


// ---- Through the loader: a polyconic chart added to the database is converted once ----

// Writes a polyconic chart made by the KAP generator, with world-to-pixel polynomials of the
// plate carree over its box (a bend in x), and its 1-based colour indices as raw bytes.
const double kPW = -70.60, kPS = 41.40, kPE = -70.30, kPN = 41.60;
const double kBend = 300;  // pixels per degree squared

double PolyU(int w, double lon) {
  return (w - 1) * (lon - kPW) / (kPE - kPW) + kBend * (lon - kPW) * (lon - kPE);
}
double PolyV(int h, double lat) { return (h - 1) * (kPN - lat) / (kPN - kPS); }

void MakePolyconic(const std::string &dir, const std::string &kap, const std::string &raw, int w, int h) {
  char num[512];
  std::string script = dir + "/mkpoly.py";
  snprintf(num, sizeof num,
           "W, S, E, N, w, h, B = %.17g, %.17g, %.17g, %.17g, %d, %d, %.17g\n", kPW, kPS, kPE, kPN, w, h, kBend);
  std::string py = std::string("import sys\nsys.path.insert(0, '") + NV_TEST_TOOLS + "')\nimport kapgen\n" + num +
                   "A = (w - 1) / (E - W)\n"
                   "C = (h - 1) / (N - S)\n"
                   "records, depth, pix, cols = kapgen.chart('poly', width=w, height=h, name='NVPOLY1')\n"
                   "records = [r for r in records if not r.startswith(('WPX/', 'WPY/', '    -0.000325'))]\n"
                   "wpx = [-A * W + B * W * E, A - B * (W + E), 0, B, 0, 0, 0, 0, 0, 0]\n"
                   "wpy = [C * N, 0, -C, 0, 0, 0, 0, 0, 0, 0]\n"
                   "records.append('WPX/2,' + ','.join(repr(float(v)) for v in wpx))\n"
                   "records.append('WPY/2,' + ','.join(repr(float(v)) for v in wpy))\n"
                   "rows = [kapgen.encode_row(y + 1, pix[y], depth) for y in range(h)]\n"
                   "open(sys.argv[1], 'wb').write(kapgen.assemble(records, depth, rows))\n"
                   "open(sys.argv[2], 'wb').write(pix.astype('uint8').tobytes())\n";
  ASSERT_TRUE(nvtest::WriteFile(script, py));
  std::string log;
  ASSERT_EQ(0, nvtest::RunCommand(std::string(nvtest::Python()) + " " + nvtest::ShellQuote(script) + " " +
                                      nvtest::ShellQuote(kap) + " " + nvtest::ShellQuote(raw) + " 2>&1",
                                  &log))
      << log;
}

struct AddedCell {
  area_info_st cell = {};
  int dummy_db = 0;
  AddedCell(conf_st *conf) {
    cell.db = (cell_mgr_st *)&dummy_db;
    cell.conf = conf;
  }
  void Drop() {
    if (cell.bsb) {
      BSBFree(cell.bsb);
      free(cell.bsb);
      cell.bsb = nullptr;
    }
  }
  ~AddedCell() {
    Drop();
    free(cell.path);
    free(cell.conv_path);
    free(cell.title);
    free(cell.envs);
    GTPolygonFree(&cell.cover);
  }
};

std::string Listing(const std::string &dir) {
  std::string out;
  nvtest::RunCommand("cd " + nvtest::ShellQuote(dir) + " && find . -mindepth 1 | sort", &out);
  return out;
}

TEST(KapConvert, PolyconicChartIsConvertedOnAddAndShownFromTheCopy) {
  nvtest::TempDir dir;
  const int w = 260, h = 180;
  std::string kap = dir.file("NVPOLY1.kap"), raw = dir.file("NVPOLY1.raw");
  MakePolyconic(dir.path(), kap, raw, w, h);
  std::string src = ReadAll(raw);
  ASSERT_EQ((size_t)w * h, src.size());
  std::string cc = dir.file("cc");
  ASSERT_EQ(0, mkdir(cc.c_str(), 0755));
  conf_st conf = {};
  conf.chart_dir = (char *)cc.c_str();

  AddedCell added(&conf);
  cell_status_st st = {};
  int calls = 0;
  st.user = &calls;
  auto cb = [](int kind, cell_status_st *s) -> int {
    EXPECT_EQ(CELL_STATUS_CONVERT, kind);
    ++*(int *)s->user;
    return 0;
  };
  ASSERT_EQ(0, BSBCellLoad2(kap.c_str(), &added.cell, BSB_LOAD_ADD | BSB_LOAD_REPROJECT, cb, &st));
  EXPECT_TRUE(added.cell.flags & CELL_CONVERTED);
  ASSERT_NE(nullptr, added.cell.conv_path);
  EXPECT_EQ(cc + "/NV/NVPOLY1.kap", added.cell.conv_path);
  if (const char *keep = getenv("NV_KAP_COPY")) {
    nvtest::RunCommand(std::string("cp ") + added.cell.conv_path + " " + keep + "/converted.kap");
    nvtest::RunCommand("cp " + kap + " " + keep + "/source.kap");
  }
  EXPECT_EQ("./NV\n./NV/NVPOLY1.kap\n", Listing(cc));
  EXPECT_EQ(1 + 2, calls);  // rows 0 of the resampling; rows 0 and 100 of the packing

  // Shown from the copy: a Mercator chart whose pixels follow the polynomials.
  added.Drop();
  ASSERT_EQ(0, BSBCellLoad2(kap.c_str(), &added.cell, BSB_LOAD_SHOW, nullptr, nullptr));
  bsb_chart_st *c = added.cell.bsb;
  EXPECT_EQ(0u, c->flags & (BSB_NOT_MERCATOR | BSB_HAS_POLY));
  EXPECT_EQ(4, c->ref_count);
  std::vector<uint8_t> got = Pixels(c);
  double yn = atanh(sin(kPN * NAV_DEG2RAD)), ys = atanh(sin(kPS * NAV_DEG2RAD));
  int checked = 0, differ = 0;
  for (int i = 0; i < h; i++) {
    double v = PolyV(h, asin(tanh(yn + (ys - yn) * i / (h - 1.0))) * NAV_RAD2DEG);
    for (int j = 0; j < w; j++) {
      double u = PolyU(w, kPW + (kPE - kPW) * j / (w - 1.0));
      if (fabs(u - round(u)) < 1e-6 || fabs(v - round(v)) < 1e-6) continue;
      int ui = (int)fmin(fmax(u, 0), w - 1), vi = (int)fmin(fmax(v, 0), h - 1);
      checked++;
      if (got[(size_t)i * w + j] != (uint8_t)src[(size_t)vi * w + ui]) differ++;
    }
  }
  EXPECT_GT(checked, 40000);
  EXPECT_EQ(0, differ);
}

TEST(KapConvert, FailedConversionRegistersNothingAndLeavesNoFile) {
  nvtest::TempDir dir;
  const int w = 400, h = 300;
  std::string kap = dir.file("NVPOLY1.kap"), raw = dir.file("NVPOLY1.raw");
  MakePolyconic(dir.path(), kap, raw, w, h);
  std::string cc = dir.file("cc");
  ASSERT_EQ(0, mkdir(cc.c_str(), 0755));
  conf_st conf = {};
  conf.chart_dir = (char *)cc.c_str();

  // The copy cannot be written in full.
  {
    AddedCell added(&conf);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit old_limit;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old_limit));
    struct rlimit small = old_limit;
    small.rlim_cur = 8192;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    int rc = BSBCellLoad2(kap.c_str(), &added.cell, BSB_LOAD_ADD | BSB_LOAD_REPROJECT, nullptr, nullptr);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &old_limit));
    EXPECT_EQ(-18, rc);
    EXPECT_FALSE(added.cell.flags & CELL_CONVERTED);
    EXPECT_EQ(nullptr, added.cell.conv_path);
    std::string files;
    nvtest::RunCommand("find " + nvtest::ShellQuote(cc) + " -type f", &files);
    EXPECT_EQ("", files);
  }
  // A chart whose name is one character cannot name its copy.
  std::string one = dir.file("A.kap");
  ASSERT_EQ(0, rename(kap.c_str(), one.c_str()));
  {
    AddedCell added(&conf);
    EXPECT_NE(0, BSBCellLoad2(one.c_str(), &added.cell, BSB_LOAD_ADD | BSB_LOAD_REPROJECT, nullptr, nullptr));
    EXPECT_FALSE(added.cell.flags & CELL_CONVERTED);
    EXPECT_EQ(nullptr, added.cell.conv_path);
    std::string files;
    nvtest::RunCommand("find " + nvtest::ShellQuote(cc) + " -type f", &files);
    EXPECT_EQ("", files);
  }
}

// A polyconic chart of 118 KB declaring 100,000 x 10,000 pixels (one run a row) is refused
// when added, before its rows are decoded, and leaves no copy behind.
TEST(KapConvert, HugeDeclaredPolyconicChartIsRefusedQuickly) {
  nvtest::TempDir dir;
  std::string kap = nvtest::MercatorKap("NVHUGE1", kPW, kPS, kPE, kPN, 80000, 100000, 10000);
  size_t at = kap.find("PR=MERCATOR");
  ASSERT_NE(std::string::npos, at);
  kap.replace(at, 11, "PR=POLYCONIC");
  char polys[512];
  snprintf(polys, sizeof polys, "WPX/2,%.17g,%.17g,0,0,0,0,0,0,0,0\r\nWPY/2,%.17g,0,%.17g,0,0,0,0,0,0,0\r\n",
           -99999 / (kPE - kPW) * kPW, 99999 / (kPE - kPW), 9999 / (kPN - kPS) * kPN, -9999 / (kPN - kPS));
  kap.insert(kap.find("IFM/"), polys);
  // A middle reference point off the corners' Mercator grid: the chart must be re-projected.
  snprintf(polys, sizeof polys, "REF/5,50000,5000,%.10f,%.10f\r\n", (kPS + kPN) / 2 + 0.02, (kPW + kPE) / 2);
  kap.insert(kap.find("PLY/1"), polys);
  std::string path = dir.file("NVHUGE1.kap");
  ASSERT_TRUE(nvtest::WriteFile(path, kap));
  std::string cc = dir.file("cc");
  ASSERT_EQ(0, mkdir(cc.c_str(), 0755));
  conf_st conf = {};
  conf.chart_dir = (char *)cc.c_str();
  AddedCell added(&conf);
  EXPECT_EQ(-10, BSBCellLoad2(path.c_str(), &added.cell, BSB_LOAD_ADD | BSB_LOAD_REPROJECT, nullptr, nullptr));
  EXPECT_FALSE(added.cell.flags & CELL_CONVERTED);
  ASSERT_NE(nullptr, added.cell.bsb);
  EXPECT_EQ(nullptr, added.cell.bsb->rows);  // refused before decoding
  EXPECT_EQ("", Listing(cc));
}

}  // namespace
