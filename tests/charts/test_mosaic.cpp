// Aerial-image mosaics: tile arithmetic against the slippy-map formulas, and mosaics assembled
// from JPEG and PNG tiles served on loopback, with holes, cancels and service pages.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/files.h"
#include "charts/cellmgr.h"
#include "charts/grid.h"
#include "charts/mosaic.h"
#include "dl_rig.h"
#include "base/conf.h"
#include "support/testutil.h"

namespace {

// The usual slippy-map tile formulas.
double TileLon(double x, int z) { return x / ldexp(1.0, z) * 360.0 - 180.0; }
// Inverse Mercator on a fractional row, counted from the north: y = 0 gives about 85.05 degrees,
// the middle row the equator, y = 2^z about -85.05. A fraction names a place inside a tile, which
// is how the tests pick areas well clear of tile borders.
double TileLat(double y, int z) { return atan(sinh(M_PI * (1 - 2 * y / ldexp(1.0, z)))) * 180.0 / M_PI; }
// Rounds down to the column holding the longitude. At exactly 180 degrees the result is 2^z, one
// past the last column, so a caller with that edge must clamp it.
int LonTile(double lon, int z) { return (int)floor((lon + 180.0) / 360.0 * ldexp(1.0, z)); }
// The inverse of TileLat rounded down to a row. Rows grow southwards, so the larger latitude gives
// the smaller row number.
int LatTile(double lat, int z) {
  double r = lat * M_PI / 180.0;
  return (int)floor((1 - asinh(tan(r)) / M_PI) / 2 * ldexp(1.0, z));
}

// One progress report, in the argument order Notify receives it.
struct Call {
  int stage, total, done;
};
// Shared between a test and Notify through the callback's user pointer. With cancel_stage left at
// 0 no report cancels.
struct Recorder {
  std::vector<Call> calls;
  int cancel_stage = 0, cancel_tile = 0;
};
// Records the report before deciding on a cancel, so the cancelled call is in the list too. Any
// non-zero return is meant to stop the download; -99 is chosen to be recognised when GMapGetImage
// hands it back.
int Notify(int stage, int total, int done, void *user) {
  Recorder *r = (Recorder *)user;
  r->calls.push_back({stage, total, done});
  if (r->cancel_stage && stage == r->cancel_stage && done == r->cancel_tile) return -99;
  return 0;
}

// Checks GMapCalc against independent formulas. For an automatic zoom the expected level brings
// the width nearest to the wanted pixels: 0.01 degrees span 0.01 / 360 * 2^17 * 256 = 932 pixels
// at zoom 17 but 1864 at zoom 18, so 1000 wanted gives 17. The whole world is 1024 pixels wide at
// zoom 2.
TEST(MosaicCalc, ZoomAndTileRangeFollowTheTileGrid) {
  struct Case {
    const char *what;
    gt_envelope_st area;
    uint32_t flags;
    // A zoom of 0 asks GMapCalc to choose the level from the wanted size, or from the client size
    // of 800 x 600 when both wanted sizes are 0.
    int zoom, want_w, want_h;
    // Copied into the configuration; 0 selects a built-in limit, which the cases place between
    // 84.9 and 86 degrees.
    double lat_limit;
    // want_zoom counts only where want_rc is 0, as the loop skips the remaining checks for refused
    // requests.
    int want_rc, want_zoom;
  } cases[] = {
      {"0.01 deg at 50N", {10, 50, 10.01, 50.01}, GMAP_GM, 0, 1000, 1000, 85, 0, 17},
      {"0.001 deg caps at 19", {10, 50, 10.001, 50.001}, GMAP_GM, 0, 1000, 1000, 85, 0, 19},
      {"service bn caps at 17", {10, 50, 10.001, 50.001}, GMAP_BN, 0, 1000, 1000, 85, 0, 17},
      {"bn after gm counts as gm", {10, 50, 10.001, 50.001}, GMAP_GM | GMAP_BN, 0, 1000, 1000, 85, 0, 19},
      {"the world at 1000 px", {-180, -85, 180, 85}, GMAP_GM, 0, 1000, 0, 85, 0, 2},
      {"the world at 100 px", {-180, -85, 180, 85}, GMAP_GM, 0, 100, 0, 85, -17, 0},
      {"fixed zoom", {-70.5, 41.2, -69.9, 41.7}, GMAP_GM, 11, 0, 0, 85, 0, 11},
      {"view size when none wanted", {-70.5, 41.2, -69.9, 41.7}, GMAP_GM, 0, 0, 0, 85, 0, 11},
      {"beyond the latitude limit", {0, 80, 1, 86}, GMAP_GM, 5, 0, 0, 85, -17, 0},
      {"default latitude limit", {0, 80, 1, 86}, GMAP_GM, 5, 0, 0, 0, -17, 0},
      {"inside the default latitude limit", {0, 80, 1, 84.9}, GMAP_GM, 5, 0, 0, 0, 0, 5},
      {"a lowered latitude limit", {0, 80, 1, 84}, GMAP_GM, 5, 0, 0, 83, -17, 0},
      {"longitude out of range", {-181, 0, 1, 1}, GMAP_GM, 5, 0, 0, 85, -17, 0},
      {"zoom 20", {0, 0, 1, 1}, GMAP_GM, 20, 0, 0, 85, -17, 0},
      {"no extent", {1, 1, 1, 2}, GMAP_GM, 0, 500, 500, 85, -17, 0},
      {"west of east swapped", {2, 0, 1, 1}, GMAP_GM, 8, 0, 0, 85, -17, 0},
  };
  for (const Case &k : cases) {
    conf_st conf;
    memset(&conf, 0, sizeof conf);
    conf.client_width = 800;
    conf.client_height = 600;
    conf.lat_limit = k.lat_limit;
    gmap_req_st req;
    memset(&req, 0, sizeof req);
    req.flags = k.flags;
    req.zoom = k.zoom;
    req.want_w = k.want_w;
    req.want_h = k.want_h;
    ASSERT_EQ(GMapCalc(&req, &k.area, &conf), k.want_rc) << k.what;
    if (k.want_rc) continue;
    const int z = req.zoom;
    EXPECT_EQ(z, k.want_zoom) << k.what;
    // The grid has 2^z columns. The clamps below matter for the world case: longitude 180 at zoom
    // 2 falls in column 4, while the last one is 3.
    const int n = 1 << z;
    EXPECT_EQ(req.tx0, std::max(0, LonTile(k.area.minx, z))) << k.what;
    EXPECT_EQ(req.tx1, std::min(n - 1, LonTile(k.area.maxx, z))) << k.what;
    // The north edge gives the first row because rows count southwards.
    EXPECT_EQ(req.ty0, LatTile(k.area.maxy, z)) << k.what;
    EXPECT_EQ(req.ty1, LatTile(k.area.miny, z)) << k.what;
    // West and north are tile edges; east and south are the last pixel's start.
    EXPECT_NEAR(req.west, TileLon(req.tx0, z), 1e-9) << k.what;
    EXPECT_NEAR(req.north, TileLat(req.ty0, z), 1e-9) << k.what;
    // A tile has 256 pixels, so its last one starts 255/256 of the way across. For the world at
    // zoom 2, tx1 is 3 and px_east is 256 * 3 + 255 = 1023.
    EXPECT_NEAR(req.east, TileLon(req.tx1 + 255.0 / 256, z), 1e-9) << k.what;
    EXPECT_NEAR(req.south, TileLat(req.ty1 + 255.0 / 256, z), 1e-9) << k.what;
    EXPECT_EQ(req.px_east, 256.0 * req.tx1 + 255) << k.what;
  }
  gmap_req_st req;
  memset(&req, 0, sizeof req);
  gt_envelope_st a = {0, 0, 1, 1};
  // A null request or area is refused with -1, here even with a null configuration.
  EXPECT_EQ(GMapCalc(nullptr, &a, nullptr), -1);
  EXPECT_EQ(GMapCalc(&req, nullptr, nullptr), -1);
}

// Gives each test a fresh directory, a loopback server and a zeroed request. Tests that run
// several requests free the request and fill in folder, flags and zoom again before the next one.
class Mosaic : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.path();
    srv = root + "/srv";
    images = root + "/settings/images";
    ASSERT_EQ(misc_mkdir(nullptr, srv.c_str(), 0755), 0);
    ASSERT_EQ(misc_mkdir(nullptr, images.c_str(), 0755), 0);
    // The served directory has to exist before the server starts on it.
    server.reset(new dltest::FileServer(srv, root + "/server.log"));
    ASSERT_TRUE(server->ok());
    memset(&conf, 0, sizeof conf);
    memset(&req, 0, sizeof req);
    conf.client_width = 800;
    conf.client_height = 600;
    conf.lat_limit = 85;
    // The four numbers are the server, column, row and zoom. The order differs between services,
    // so each template is filled by its own rule.
    gm = server->Url("/s%d/vt/lyrs=y&x=%d&y=%d&z=%d");
    bn = server->Url("/s%d/tiles/h%s.png?g=%d");
    yh = server->Url("/s%d/maptile/%d/%d/%d/256/jpg?lg=ENG&token=%s&requestid=%s&app_id=%s");
    yhpage = server->Url("/mapsjs.js");
    // The configuration only borrows these pointers. The strings are fixture members so that they
    // outlive every request, and must not be changed while the configuration points into them.
    conf.gm_tile_url = (char *)gm.c_str();
    conf.bn_tile_url = (char *)bn.c_str();
    conf.yh_tile_url = (char *)yh.c_str();
    conf.yh_param_url = (char *)yhpage.c_str();
    req.folder = images.c_str();
    req.flags = GMAP_GM;
    req.zoom = Z;
  }
  // Releases whatever the last request still holds, also after a failed assertion in the test
  // body.
  void TearDown() override { GMapFreeImage(&req); }

  // Tiles of service gm: one line per tile "x y format r g b [size]".
  void Tiles(const std::vector<std::string> &lines) {
    std::string in;
    for (const std::string &l : lines) {
      int x, y;
      char rest[200];
      // Splits off the coordinates and keeps the remainder as it is for the tile maker: "300 380
      // jpeg 200 30 30" becomes the path "/vt/lyrs=y&x=300&y=380&z=10" followed by "jpeg 200 30
      // 30".
      ASSERT_EQ(sscanf(l.c_str(), "%d %d %199[^\n]", &x, &y, rest), 3);
      in += "/vt/lyrs=y&x=" + std::to_string(x) + "&y=" + std::to_string(y) + "&z=" + std::to_string(Z) + " " + rest + "\n";
    }
    // The list lies beside the served directory, not in it, and reaches the script on standard
    // input.
    ASSERT_TRUE(nvtest::WriteFile(root + "/tiles.txt", in));
    ASSERT_EQ(nvtest::RunCommand(std::string(nvtest::Python()) + " " + NV_TEST_TOOLS + "/mktiles.py " +
                                 nvtest::ShellQuote(srv) + " < " + nvtest::ShellQuote(root + "/tiles.txt")),
              0);
  }
  // An area inside the tiles X0..X0+1, Y0..Y0+1 at zoom Z.
  gt_envelope_st Area() const {
    // Order is west, south, east, north, so the larger row offset 1.7 comes first. The area
    // reaches into all four tiles without touching a fifth, which makes every mosaic of it 2 x 2.
    return {TileLon(X0 + 0.3, Z), TileLat(Y0 + 1.7, Z), TileLon(X0 + 1.6, Z), TileLat(Y0 + 0.2, Z)};
  }
  std::string MosaicPath() const {
    // Zoom, first column and row, last column and row: gm_10_300_380_301_381.png. Area and zoom
    // alone fix the name, which is what lets a later request find the stored file.
    return images + "/gm_" + std::to_string(Z) + "_" + std::to_string(X0) + "_" + std::to_string(Y0) + "_" +
           std::to_string(X0 + 1) + "_" + std::to_string(Y0 + 1) + ".png";
  }
  // Directory order is unspecified, so comparing the list directly works only while at most one
  // file is expected, as in these tests.
  std::vector<std::string> ImageFiles() {
    std::vector<std::string> out;
    for (auto &x : std::filesystem::directory_iterator(images)) out.push_back(x.path().filename().string());
    return out;
  }
  static uint32_t Pixel(cairo_surface_t *s, int x, int y) {
    // Cairo may hold pending drawing; it must be flushed before the pixels are read directly. Rows
    // are stride bytes apart, and the value has alpha in its top byte.
    cairo_surface_flush(s);
    const unsigned char *d = cairo_image_surface_get_data(s);
    return *(const uint32_t *)(d + (size_t)y * cairo_image_surface_get_stride(s) + (size_t)x * 4);
  }

  static const int Z = 10, X0 = 300, Y0 = 380;
  nvtest::TempDir dir;
  std::string root, srv, images, gm, bn, yh, yhpage;
  // Declared after dir and therefore destroyed before it, so the server is gone by the time its
  // directory object is.
  std::unique_ptr<dltest::FileServer> server;
  conf_st conf;
  gmap_req_st req;
};

// Follows one mosaic through its whole life: download, file on disk, image chart, reuse from disk,
// and handing the picture to the database.
TEST_F(Mosaic, AssemblesJpegAndPngTilesIntoThePngFileAndAddsAnImageChart) {
  Tiles({"300 380 jpeg 200 30 30", "300 381 png 30 200 30", "301 380 pnga 30 30 200", "301 381 jpeg 220 220 40"});
  gt_envelope_st area = Area();
  Recorder rec;
  ASSERT_EQ(GMapGetImage(&req, &area, &conf, Notify, &rec), 0);
  ASSERT_NE(req.path, nullptr);
  EXPECT_EQ(std::string(req.path), MosaicPath());
  EXPECT_EQ(req.width, 512);
  EXPECT_EQ(req.height, 512);
  EXPECT_EQ(req.missing + req.skipped, 0);
  EXPECT_EQ(req.surface, nullptr);  // not kept without GMAP_KEEP
  EXPECT_EQ(ImageFiles(), std::vector<std::string>{"gm_10_300_380_301_381.png"});
  // Tiles column by column, north to south, on servers 0, 1, 2, 3.
  std::vector<std::string> want = {"/s0/vt/lyrs=y&x=300&y=380&z=10", "/s1/vt/lyrs=y&x=300&y=381&z=10",
                                   "/s2/vt/lyrs=y&x=301&y=380&z=10", "/s3/vt/lyrs=y&x=301&y=381&z=10"};
  EXPECT_EQ(server->Requests(), want);
  // Stage 4 reports a finished tile, so its counter has to run from 1 to 4 without gaps or
  // repeats.
  std::vector<int> done4;
  for (const Call &c : rec.calls)
    if (c.stage == 4) done4.push_back(c.done);
  EXPECT_EQ(done4, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(rec.calls.back().stage, 6);

  // GDAL reads the mosaic back: each quadrant has its tile's colour.
  std::string out;
  // An independent reader samples the centre of each 256-pixel quadrant, in the same
  // column-by-column order as the colours below. Standard error joins the output so that a Python
  // failure shows up in the assertion message.
  ASSERT_EQ(nvtest::RunCommand(std::string(nvtest::Python()) +
                                   " -c 'import sys\nfrom osgeo import gdal\nd = gdal.Open(sys.argv[1])\n"
                                   "print(d.RasterXSize, d.RasterYSize, d.RasterCount)\n"
                                   "for x, y in ((128, 128), (128, 384), (384, 128), (384, 384)):\n"
                                   "  print(*[int(d.GetRasterBand(b).ReadAsArray(x, y, 1, 1)[0][0]) for b in (1, 2, 3)])' " +
                                   nvtest::ShellQuote(MosaicPath()) + " 2>&1",
                               &out),
            0)
      << out;
  int w, h, bands;
  const char *p = out.c_str();
  ASSERT_EQ(sscanf(p, "%d %d %d", &w, &h, &bands), 3) << out;
  EXPECT_EQ(w, 512);
  EXPECT_EQ(h, 512);
  EXPECT_GE(bands, 3);  // cairo leaves out the alpha of an opaque picture
  const int colours[4][3] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {220, 220, 40}};
  // Steps past the size line; each print ends in a newline, so the same step moves on from colour
  // to colour.
  p = strchr(p, '\n') + 1;
  for (int i = 0; i < 4; i++) {
    int r, g, b;
    ASSERT_EQ(sscanf(p, "%d %d %d", &r, &g, &b), 3) << out;
    // JPEG is lossy, hence the tolerance; it is still far smaller than the distance between the
    // tile colours.
    EXPECT_NEAR(r, colours[i][0], 12) << i;
    EXPECT_NEAR(g, colours[i][1], 12) << i;
    EXPECT_NEAR(b, colours[i][2], 12) << i;
    p = strchr(p, '\n') + 1;
  }

  // As an image chart its picture covers exactly the tile range.
  grid_st grid;
  cell_mgr_st db;
  memset(&grid, 0, sizeof grid);
  memset(&db, 0, sizeof db);
  grid.tile_w = grid.tile_h = 256;
  grid.dpi = 96;
  grid.scale = 50000;
  grid.ref_lat = 41.5;
  // The grid gets its scale before the database is set up with it.
  ASSERT_EQ(S57GridScale(&grid), 0);
  ASSERT_EQ(CellMgrInit(&db, &conf, &grid), 0);
  int index = -1;
  ASSERT_EQ(GMapAddImage(&db, &req, &area, &index), 0);
  img_info_st *img = CellMgrGetImage(&db, index);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(std::string(img->path), MosaicPath());
  EXPECT_TRUE(img->flags & IMG_CLIP_OUTLINE);
  EXPECT_EQ(img->width, 512);
  EXPECT_NEAR(img->box.minx, TileLon(X0, Z), 1e-7);
  // The box ends at the outer edge of the last tile, X0 + 2, whereas the request's own east is the
  // start of the last pixel.
  EXPECT_NEAR(img->box.maxx, TileLon(X0 + 2, Z), 1e-7);
  EXPECT_NEAR(img->box.maxy, TileLat(Y0, Z), 1e-7);
  EXPECT_NEAR(img->box.miny, TileLat(Y0 + 2, Z), 1e-7);
  // The outline is the requested area, smaller than the picture's box; with IMG_CLIP_OUTLINE set
  // the two must not be confused.
  ASSERT_EQ(img->outline.count, 4);
  EXPECT_DOUBLE_EQ(img->outline.points[2].x, area.maxx);

  // The same area again reuses the file without a tile request.
  GMapFreeImage(&req);
  req.folder = images.c_str();
  req.flags = GMAP_GM;
  req.zoom = Z;
  // Emptied so that any request seen below can only come from the second run.
  server->ClearLog();
  rec.calls.clear();
  ASSERT_EQ(GMapGetImage(&req, &area, &conf, Notify, &rec), 0);
  EXPECT_TRUE(server->Requests().empty());
  // With the file found there is a single closing report, and its total of 0 says that no tiles
  // were to be fetched.
  ASSERT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(rec.calls[0].stage, 6);
  EXPECT_EQ(rec.calls[0].total, 0);
  // Unlike after a download, the picture is present here although GMAP_KEEP is not set.
  ASSERT_NE(req.surface, nullptr);
  EXPECT_EQ(cairo_image_surface_get_width(req.surface), 512);
  // The opaque mosaic may be stored without alpha, yet the picture read back has to be ARGB32.
  EXPECT_EQ(cairo_image_surface_get_format(req.surface), CAIRO_FORMAT_ARGB32);
  EXPECT_EQ(std::string(req.path), MosaicPath());
  // Registered again, the same file replaces the record and the database takes the picture.
  cairo_surface_t *picture = req.surface;
  ASSERT_EQ(GMapAddImage(&db, &req, &area, &index), 0);
  EXPECT_EQ(req.surface, nullptr);
  img = CellMgrGetImage(&db, index);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->surface, picture);
  CellMgrFree(&db);
}

TEST_F(Mosaic, TranslucentTilesKeepTheirAlphaInTheFile) {
  Tiles({"300 380 jpeg 200 30 30", "300 381 pngh 40 120 240", "301 380 jpeg 30 30 200", "301 381 jpeg 9 9 9"});
  gt_envelope_st area = Area();
  ASSERT_EQ(GMapGetImage(&req, &area, &conf, nullptr, nullptr), 0);
  std::string out;
  ASSERT_EQ(nvtest::RunCommand(std::string(nvtest::Python()) +
                                   " -c 'import sys\nfrom osgeo import gdal\nd = gdal.Open(sys.argv[1])\n"
                                   "print(d.RasterCount, *[int(d.GetRasterBand(b).ReadAsArray(128, 384, 1, 1)[0][0]) "
                                   "for b in (1, 2, 3, 4)], int(d.GetRasterBand(4).ReadAsArray(384, 384, 1, 1)[0][0]))' " +
                                   nvtest::ShellQuote(MosaicPath()) + " 2>&1",
                               &out),
            0)
      << out;
  int bands, r, g, b, a, a2;
  ASSERT_EQ(sscanf(out.c_str(), "%d %d %d %d %d %d", &bands, &r, &g, &b, &a, &a2), 6) << out;
  EXPECT_EQ(bands, 4);
  // Cairo keeps premultiplied colours: at alpha 128 a blue of 240 is held as about 120 and divided
  // out again for the PNG. The rounding this costs explains the tolerance, while alpha itself must
  // be exact.
  EXPECT_NEAR(r, 40, 6);
  EXPECT_NEAR(g, 120, 6);
  EXPECT_NEAR(b, 240, 6);
  EXPECT_EQ(a, 128);
  // The JPEG tile in the same file stays fully opaque.
  EXPECT_EQ(a2, 255);
}

// The counters tell the causes apart: a tile refused or unreadable is missing, one of the wrong
// size is skipped. The return code splits them differently, -35 for the refused tile and -17 for
// the other three.
TEST_F(Mosaic, HolesAreCountedAndNoMosaicIsStored) {
  struct Case {
    const char *what;
    const char *last;  // the fourth tile, or null for none served
    int want_rc, missing, skipped;
  } cases[] = {
      {"a refused tile", nullptr, -35, 1, 0},
      {"a tile of 200 x 200", "301 381 png 10 10 10 200", -17, 0, 1},
      {"a tile of 512 x 512", "301 381 jpeg 10 10 10 512", -17, 0, 1},
      {"a body that is no picture", "301 381 junk 0 0 0", -17, 1, 0},
  };
  for (const Case &k : cases) {
    // Without this the fourth tile of the previous case would still be served.
    std::filesystem::remove_all(srv + "/vt");
    std::vector<std::string> lines = {"300 380 jpeg 200 30 30", "300 381 png 30 200 30", "301 380 jpeg 30 30 200"};
    if (k.last) lines.push_back(k.last);
    Tiles(lines);
    GMapFreeImage(&req);
    req.folder = images.c_str();
    // GMAP_KEEP makes the incomplete picture available for inspection although the request fails.
    req.flags = GMAP_GM | GMAP_KEEP;
    req.zoom = Z;
    gt_envelope_st area = Area();
    EXPECT_EQ(GMapGetImage(&req, &area, &conf, nullptr, nullptr), k.want_rc) << k.what;
    EXPECT_EQ(req.missing, k.missing) << k.what;
    EXPECT_EQ(req.skipped, k.skipped) << k.what;
    EXPECT_EQ(req.path, nullptr) << k.what;
    EXPECT_TRUE(ImageFiles().empty()) << k.what;
    ASSERT_NE(req.surface, nullptr) << k.what;
    // (384, 384) is the centre of the fourth tile, (384, 128) that of the tile above it.
    EXPECT_EQ(Pixel(req.surface, 384, 384) >> 24, 0u) << k.what;    // the hole stays transparent
    EXPECT_EQ(Pixel(req.surface, 384, 128) >> 24, 255u) << k.what;  // its neighbour arrived
  }
}

// The process's peak resident memory in KiB, restarted from the current one by Reset.
long PeakKb() {
  FILE *f = fopen("/proc/self/status", "r");
  long kb = -1;
  char line[256];
  while (f && fgets(line, sizeof line, f))
    if (strncmp(line, "VmHWM:", 6) == 0) kb = atol(line + 6);
  if (f) fclose(f);
  return kb;
}
void ResetPeak() {
  FILE *f = fopen("/proc/self/clear_refs", "w");
  ASSERT_NE(f, nullptr);
  // Writing 5 to clear_refs sets the peak back to the present resident size.
  fputs("5", f);
  fclose(f);
}

// A tile whose header declares another size is skipped before it is decoded: a 4096 x 4096 tile
// would take 64 MiB of pixels.
TEST_F(Mosaic, TileSizeIsCheckedBeforeDecoding) {
  Tiles({"300 380 jpeg 200 30 30", "300 381 png 30 200 30", "301 380 jpeg 30 30 200", "301 381 jpeg 10 10 10 4096"});
  req.flags = GMAP_GM | GMAP_KEEP;
  gt_envelope_st area = Area();
  // Reset only after the tiles are made, so that the measured growth belongs to the download
  // alone.
  ResetPeak();
  long start = PeakKb();
  ASSERT_GT(start, 0);
  EXPECT_EQ(GMapGetImage(&req, &area, &conf, nullptr, nullptr), -17);
  EXPECT_EQ(req.missing, 0);
  EXPECT_EQ(req.skipped, 1);
  // In KiB: 40 MiB lies below the 64 MiB of the decoded tile and well above the 1 MiB that a 512 x
  // 512 mosaic needs.
  EXPECT_LT(PeakKb() - start, 40 * 1024);
}

TEST_F(Mosaic, CancelAndTransportFailureWriteNothing) {
  Tiles({"300 380 jpeg 200 30 30", "300 381 jpeg 30 200 30", "301 380 jpeg 30 30 200", "301 381 jpeg 9 9 9"});
  gt_envelope_st area = Area();
  Recorder rec;
  rec.cancel_stage = 3;
  // Stage 3 reports the tile being transferred, so stopping at 2 leaves exactly two requests in
  // the server's log.
  rec.cancel_tile = 2;
  EXPECT_EQ(GMapGetImage(&req, &area, &conf, Notify, &rec), -99);
  EXPECT_EQ(req.path, nullptr);
  EXPECT_EQ(server->Requests().size(), 2u);  // cancelled during the second tile
  EXPECT_TRUE(ImageFiles().empty());

  // A tile server that does not answer at all ends the download.
  std::string dead = "http://127.0.0.1:" + std::to_string(nvtest::FreePort()) + "/s%d/%d/%d/%d";
  conf.gm_tile_url = (char *)dead.c_str();
  GMapFreeImage(&req);
  req.folder = images.c_str();
  req.flags = GMAP_GM;
  req.zoom = Z;
  EXPECT_EQ(GMapGetImage(&req, &area, &conf, nullptr, nullptr), -14);
  EXPECT_EQ(req.path, nullptr);
  EXPECT_TRUE(ImageFiles().empty());
}

// Every case must fail before the server sees anything. The codes name the check: -18 for the
// folder, -10 for the tile count, -15 for the address template.
TEST_F(Mosaic, RequestsAreCheckedBeforeAnyTransfer) {
  std::string missing = root + "/nowhere";
  std::string bad_kinds = server->Url("/s%d/%s/%d/%d");
  // In printf formats %n writes through a pointer argument instead of printing, so a template
  // holding it has to be rejected before it is formatted.
  std::string bad_conv = server->Url("/s%d/%n/%d/%d");
  std::string too_many = server->Url("/s%d/%d/%d/%d/%d");
  struct Case {
    const char *what;
    const char *folder;
    const char *tmpl;
    // 0 selects the default limit of 80: rows 0.5 to 8.5 by columns 0.5 to 8.5 touch 9 x 9 = 81
    // tiles and fail, while 8 columns by 10 rows pass. The passing case has a null template, so
    // its -15 proves that the count was accepted without downloading 80 tiles.
    int max_tiles;
    gt_envelope_st area;
    int want;
  } cases[] = {
      {"no folder", missing.c_str(), gm.c_str(), 0, Area(), -18},
      {"more tiles than allowed", images.c_str(), gm.c_str(), 3, Area(), -10},
      {"81 tiles by default", images.c_str(), gm.c_str(), 0, {TileLon(X0 + 0.5, Z), TileLat(Y0 + 8.5, Z), TileLon(X0 + 8.5, Z), TileLat(Y0 + 0.5, Z)}, -10},
      {"80 tiles pass the count", images.c_str(), nullptr, 0, {TileLon(X0 + 0.5, Z), TileLat(Y0 + 9.5, Z), TileLon(X0 + 7.5, Z), TileLat(Y0 + 0.5, Z)}, -15},
      {"a text where a number goes", images.c_str(), bad_kinds.c_str(), 0, Area(), -15},
      {"another conversion", images.c_str(), bad_conv.c_str(), 0, Area(), -15},
      {"a placeholder too many", images.c_str(), too_many.c_str(), 0, Area(), -15},
  };
  for (const Case &k : cases) {
    GMapFreeImage(&req);
    req.folder = k.folder;
    req.flags = GMAP_GM;
    req.zoom = Z;
    conf.gm_tile_url = (char *)k.tmpl;
    conf.mosaic_max_tiles = k.max_tiles;
    server->ClearLog();
    EXPECT_EQ(GMapGetImage(&req, &k.area, &conf, nullptr, nullptr), k.want) << k.what;
    EXPECT_TRUE(server->Requests().empty()) << k.what;
    EXPECT_EQ(req.path, nullptr) << k.what;
  }
  EXPECT_EQ(GMapGetImage(nullptr, nullptr, &conf, nullptr, nullptr), -1);
  // No folder given at all is a bad argument, -1, while a folder that does not exist gives -18.
  req.folder = nullptr;
  gt_envelope_st a = Area();
  EXPECT_EQ(GMapGetImage(&req, &a, &conf, nullptr, nullptr), -1);
}

TEST_F(Mosaic, QuadkeyNamesTheTileOfServiceBn) {
  // Column 3, row 5 at zoom 3: quadkey 213.
  gt_envelope_st area = {TileLon(3.2, 3), TileLat(5.8, 3), TileLon(3.8, 3), TileLat(5.2, 3)};
  // Each quadkey digit is the column bit plus twice the row bit, highest bit first. Column 3 is
  // 011 and row 5 is 101, giving 2, 1, 3.
  req.flags = GMAP_BN;
  req.zoom = 3;
  EXPECT_EQ(GMapGetImage(&req, &area, &conf, nullptr, nullptr), -35);  // nothing served
  EXPECT_EQ(req.missing, 1);
  ASSERT_EQ(server->Requests().size(), 1u);
  const std::string r = server->Requests()[0];
  EXPECT_EQ(r.substr(0, 21), "/s0/tiles/h213.png?g=");
  // The 21 characters compared above end at "g=", so the number starts right there; it has to lie
  // in 0 to 439.
  int g = atoi(r.c_str() + 21);
  EXPECT_GE(g, 0);
  EXPECT_LT(g, 440);
}

// The service page is fetched first and its token goes into the tile address. No tile is ever
// served, so -35 along with a query means that the token was accepted and only the tile failed.
TEST_F(Mosaic, AccessTokenComesFromTheServicePageOrTheRequestFails) {
  struct Case {
    const char *what;
    const char *page;  // null: no page served
    int want;
    // Request id and app id are optional and stay empty in the address; without a usable token no
    // tile is asked for.
    const char *query;  // expected tail of the tile request, or null for no tile request
  } cases[] = {
      {"token, request id and app id",
       "var c = {token:\"AbC123_x\", requestid:\"r42\", nokiaappid:\"app-7\"};", -35,
       "token=AbC123_x&requestid=r42&app_id=app-7"},
      {"token only", "x = {token:\"T0k\"};", -35, "token=T0k&requestid=&app_id="},
      {"the page changed", "<html>new layout</html>", -15, nullptr},
      {"a token that would change the address", "{token:\"a&b=c\"}", -15, nullptr},
      {"a token too long", "{token:\"0123456789012345678901234567890123456789X\"}", -15, nullptr},
      {"no page", nullptr, -35, nullptr},
  };
  gt_envelope_st area = {TileLon(3.2, 3), TileLat(5.8, 3), TileLon(3.8, 3), TileLat(5.2, 3)};
  for (const Case &k : cases) {
    // Removes the previous case's page; in the first round there is none, and the result is
    // ignored.
    unlink((srv + "/mapsjs.js").c_str());
    if (k.page) {
      ASSERT_TRUE(nvtest::WriteFile(srv + "/mapsjs.js", k.page));
    }
    GMapFreeImage(&req);
    req.folder = images.c_str();
    req.flags = GMAP_YH;
    req.zoom = 3;
    server->ClearLog();
    EXPECT_EQ(GMapGetImage(&req, &area, &conf, nullptr, nullptr), k.want) << k.what;
    std::vector<std::string> got = server->Requests();
    ASSERT_GE(got.size(), 1u) << k.what;
    EXPECT_EQ(got[0], "/mapsjs.js") << k.what;
    // The page must be the only transfer when it is absent or yields no acceptable token.
    if (!k.query) {
      EXPECT_EQ(got.size(), 1u) << k.what;
      continue;
    }
    ASSERT_EQ(got.size(), 2u) << k.what;
    // This template takes server, zoom, column, row, so the tile at column 3, row 5 of zoom 3
    // reads 3/3/5. The first tile goes to server 1 here, not 0 as for the other two services.
    EXPECT_EQ(got[1], "/s1/maptile/3/3/5/256/jpg?lg=ENG&" + std::string(k.query)) << k.what;
  }
}

}  // namespace
