// Tests of image charts: reference files, georeference and nominal scale, surfaces, and pictures drawn on tiles where their reference points put them.
#include <gtest/gtest.h>

#include <cairo.h>
#include <locale.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/navmath.h"
#include "charts/bsb.h"
#include "charts/grid.h"
#include "charts/imgchart.h"
#include "base/conf.h"
#include "support/testutil.h"

namespace {

// These tests write small reference files and pictures into a temporary folder, run the image
// chart functions on them and compare return codes, record fields and drawn colours. The
// georeference tests skip the files and fill a record by hand before fitting it. The drawing tests
// build a scene that writes, loads and draws one picture, and they work out separately where a
// picture pixel should land. A draw needs a scaled grid first, then the transform, then the tile.
// Changes to the grid, outline or flags between two draws therefore take effect at the next one.
std::string RefXml(const std::vector<std::string> &points, bool decl = true, bool wrap = true) {
  std::string s = decl ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" : "";
  if (wrap) s += "<ref>\n";
  for (const auto &p : points) s += "  <refp " + p + "/>\n";
  if (wrap) s += "</ref>\n";
  return s;
}

// The values are text, not numbers, so a test can pass malformed ones such as "12abc" or "0x10"
// into the file unchanged. Nothing is escaped, so a value must not contain a quote or other XML
// markup.
std::string P(const char *x, const char *y, const char *lon, const char *lat) {
  return std::string("x=\"") + x + "\" y=\"" + y + "\" lon=\"" + lon + "\" lat=\"" + lat + "\"";
}

// The three points form a right angle, 200 by 100 pixels over 0.2 by 0.1 degrees. They are not on
// one line and are just enough for a fit.
const std::string kA = P("0", "0", "10", "54.1"), kB = P("200", "0", "10.2", "54.1"),
                  kC = P("200", "100", "10.2", "54");

// rc is the expected return code and count the expected number of points. A failing case expects 0
// points and a null array.
struct RefCase {
  const char *what;
  std::string xml;
  int rc;
  int count;
};

TEST(ImgRefs, ReferenceFileTable) {
  nvtest::TempDir dir;
  // The accepted cases fix the limits: longitudes of exactly -180 and 180 pass, while 180.5 fails.
  // Unknown elements are skipped, and refp may stand without an enclosing ref element.
  const std::vector<RefCase> cases = {
      {"three points", RefXml({kA, kB, kC}), 0, 3},
      {"no declaration", RefXml({kA, kB, kC}, false), 0, 3},
      {"refp at the top level", RefXml({kA, kB, kC}, true, false), 0, 3},
      {"other elements ignored", "<ref><note/>" + RefXml({kA, kB, kC}, false, false) + "<refp2/></ref>", 0, 3},
      {"longitudes -180 and 180", RefXml({P("0", "0", "-180", "1"), P("5", "0", "180", "1"), kC}), 0, 3},
      {"longitude 180.5", RefXml({kA, kB, P("1", "1", "180.5", "0")}), -17, 0},
      {"latitude -90.1", RefXml({kA, kB, P("1", "1", "0", "-90.1")}), -17, 0},
      {"missing lat", RefXml({kA, kB, "x=\"1\" y=\"1\" lon=\"3\""}), -17, 0},
      {"trailing junk", RefXml({kA, kB, P("1", "1", "12abc", "3")}), -17, 0},
      {"empty value", RefXml({kA, kB, P("", "1", "12", "3")}), -17, 0},
      {"nan", RefXml({kA, kB, P("1", "1", "nan", "3")}), -17, 0},
      {"hex", RefXml({kA, kB, P("0x10", "1", "2", "3")}), -17, 0},
      {"decimal comma", RefXml({kA, kB, P("1", "1", "2,5", "3")}), -17, 0},
      {"huge pixel", RefXml({kA, kB, P("1e12", "1", "2", "3")}), -17, 0},
      {"two points only", RefXml({kA, kB}), -17, 0},
      {"no refp", RefXml({}), -17, 0},
      {"not XML", "this is not xml", -17, 0},
      {"unclosed", "<ref><refp x=\"1\" y=\"2\" lon=\"3\" lat=\"4\">", -17, 0},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(nvtest::WriteFile(dir.file("chart.xml"), c.xml));
    // The list goes in holding one allocated point, so a failing load has to reset it as well:
    // count and pointer are both checked afterwards.
    img_ref_list_st list = {(img_ref_st *)malloc(sizeof(img_ref_st)), 1};  // replaced in every case
    gt_line_st outline = {};
    EXPECT_EQ(c.rc, ImgLoadRefs(dir.file("chart.png").c_str(), &list, &outline)) << c.what;
    EXPECT_EQ(c.count, list.count) << c.what;
    EXPECT_EQ(c.count == 0, list.refs == nullptr) << c.what;
    EXPECT_EQ(0, outline.count);
    // The caller owns the points after a load. After a failure the pointer is null, which free
    // accepts.
    free(list.refs);
  }
}

TEST(ImgRefs, PointValuesPathsAndLocale) {
  nvtest::TempDir dir;
  // plan.2019.png reads plan.2019.xml; x 10.7 is pixel 10.
  ASSERT_TRUE(nvtest::WriteFile(dir.file("plan.2019.xml"),
                                RefXml({P("10.7", "-3.9", "-1.25", "50.5"), kB, kC})));
  // A null second argument only asks for the current locale. The returned string may be
  // overwritten by the next setlocale call, so it is copied before the switch.
  const char *old = setlocale(LC_NUMERIC, nullptr);
  std::string saved = old ? old : "C";
  // Under a decimal-comma locale, strtod would stop at the dot and read 10.2 as 10. If the locale
  // is not installed, setlocale returns null and changes nothing, so the test goes on with the
  // current one.
  bool comma = setlocale(LC_NUMERIC, "de_DE.utf8") != nullptr;
  img_ref_list_st list = {};
  gt_line_st outline = {};
  ASSERT_EQ(0, ImgLoadRefs(dir.file("plan.2019.png").c_str(), &list, &outline));
  // The locale belongs to the whole process, so it is put back before the values are checked and
  // other tests run.
  setlocale(LC_NUMERIC, saved.c_str());
  if (!comma) GTEST_LOG_(INFO) << "no decimal-comma locale here";
  ASSERT_EQ(3, list.count);
  EXPECT_EQ(10.0, list.refs[0].px);
  // Pixel positions are cut towards zero, not rounded down: -3.9 becomes -3, not -4.
  EXPECT_EQ(-3.0, list.refs[0].py);
  EXPECT_EQ(-1.25, list.refs[0].lon);
  EXPECT_EQ(50.5, list.refs[0].lat);
  EXPECT_EQ(10.2, list.refs[1].lon);

  // A dot in a folder name is no extension; a missing file is -18.
  std::string sub = dir.file("v1.2");
  ASSERT_EQ(0, nvtest::RunCommand("mkdir " + nvtest::ShellQuote(sub)));
  ASSERT_TRUE(nvtest::WriteFile(sub + "/harbour.xml", RefXml({kA, kB, kC})));
  // The list still holds the three points of the first load here, so this also covers loading into
  // a list in use.
  EXPECT_EQ(0, ImgLoadRefs((sub + "/harbour").c_str(), &list, &outline));
  EXPECT_EQ(3, list.count);
  EXPECT_EQ(-18, ImgLoadRefs(dir.file("absent.png").c_str(), &list, &outline));
  EXPECT_EQ(0, list.count);
  EXPECT_EQ(nullptr, list.refs);
  EXPECT_EQ(-1, ImgLoadRefs(nullptr, &list, &outline));
  EXPECT_EQ(-1, ImgLoadRefs("x.png", &list, nullptr));
}

// Damaged input may still load, but then it must give at least three points within the degree
// limits. Otherwise the code must be -17 or -9 and the list empty.
TEST(ImgRefs, HostileReferenceFiles) {
  nvtest::TempDir dir;
  std::string good = RefXml({kA, kB, kC});
  std::vector<std::string> docs;
  // Cuts the good file after 0, 7, 14 and so on bytes, so the first document is an empty file.
  for (size_t cut = 0; cut < good.size(); cut += 7) docs.push_back(good.substr(0, cut));
  std::string deep;
  for (int i = 0; i < 2000; i++) deep += "<ref>";
  docs.push_back(deep);
  docs.push_back("<ref><refp x=\"" + std::string(5000, '9') + "\" y=\"1\" lon=\"1\" lat=\"1\"/></ref>");
  docs.push_back(std::string("<ref>\x01\x02</ref>"));
  // A fixed seed repeats the same damaged files on each run with the same C library, so a failure
  // can be reproduced.
  srand(7);
  for (int i = 0; i < 200; i++) {
    std::string d = good;
    // The same position may be hit twice, or a byte replaced by itself, so a few documents can
    // stay valid. That is why success is allowed below.
    for (int k = 0; k < 3; k++) d[rand() % d.size()] = (char)(rand() % 256);
    docs.push_back(d);
  }
  for (const auto &d : docs) {
    ASSERT_TRUE(nvtest::WriteFile(dir.file("h.xml"), d));
    img_ref_list_st list = {};
    gt_line_st outline = {};
    int rc = ImgLoadRefs(dir.file("h.png").c_str(), &list, &outline);
    if (rc == 0) {
      ASSERT_GE(list.count, 3);
      for (int i = 0; i < list.count; i++) {
        EXPECT_TRUE(list.refs[i].lat >= -90 && list.refs[i].lat <= 90);
        EXPECT_TRUE(list.refs[i].lon >= -180 && list.refs[i].lon <= 180);
      }
    } else {
      EXPECT_TRUE(rc == -17 || rc == -9) << rc;
      EXPECT_EQ(0, list.count);
    }
    free(list.refs);
  }
}

// An image record of w x h pixels whose corners are at the given box (degrees), placed by the
// three corner points (0, 0), (w, 0) and (w, h).
void SetCornerRefs(img_info_st *img, int w, int h, double west, double south, double east, double north) {
  img->width = w;
  img->height = h;
  img->ref_count = 4;
  img->refs = (img_ref_st *)calloc(4, sizeof(img_ref_st));
  // The values are longitude, latitude, pixel x, pixel y. Pixel row 0 is the north edge, so y
  // grows southwards.
  img->refs[0] = {west, north, 0, 0};
  img->refs[1] = {east, north, (double)w, 0};
  img->refs[2] = {east, south, (double)w, (double)h};
  img->refs[3] = {west, south, 0, (double)h};
}

TEST(ImgGeoref, BoxScaleAndRotation) {
  // The expected scale is 8e8 times the degrees of latitude per pixel, then rounded. 0.01 degrees
  // over 1000 rows is 1e-5, giving 8000. The second case gives 23456, rounded to 23500, and the
  // third 87654, rounded to 88000, so the rounding step grows with the scale.
  struct Case {
    int h;
    double dlat;
    int scale;
  } cases[] = {{1000, 0.01, 8000}, {1000, 23456e-6 * 1.25, 23500}, {1000, 87654e-6 * 1.25, 88000},
               {100, 0.1, 800000}};
  for (const auto &c : cases) {
    img_info_st img = {};
    // The longitude span and width are the same in all the cases, so the expected scales follow
    // from the height alone.
    SetCornerRefs(&img, 500, c.h, -5, 40, -4.9, 40 + c.dlat);
    ASSERT_EQ(0, ImgCalcEnv(&img));
    EXPECT_EQ(c.scale, img.scale) << c.dlat;
    EXPECT_NEAR(-5, img.box.minx, 1e-9);
    EXPECT_NEAR(-4.9, img.box.maxx, 1e-9);
    EXPECT_NEAR(40, img.box.miny, 1e-9);
    EXPECT_NEAR(40 + c.dlat, img.box.maxy, 1e-9);
    EXPECT_NEAR(-5 * NAV_DEG2RAD, img.merc_box.minx, 1e-12);
    // atanh(sin(lat)) is the Mercator Y of a latitude on a sphere of radius 1.
    EXPECT_NEAR(atanh(sin(40 * NAV_DEG2RAD)), img.merc_box.miny, 1e-12);
    EXPECT_EQ(0.0, img.rotation);
    ImgInfoFree(&img);
  }

  // Fewer than three points: -1; three points on a line: -17.
  img_info_st img = {};
  SetCornerRefs(&img, 100, 100, 0, 0, 1, 1);
  img.ref_count = 2;
  EXPECT_EQ(-1, ImgCalcEnv(&img));
  img.ref_count = 3;
  // The points (0, 0), (50, 50) and (100, 100) lie on one diagonal. They say nothing about the
  // direction across it, so no unique fit exists.
  img.refs[2] = {0.5, 0.5, 50, 50};
  img.refs[1] = {1, 1, 100, 100};
  img.refs[0] = {0, 0, 0, 0};
  EXPECT_EQ(-17, ImgCalcEnv(&img));
  ImgInfoFree(&img);

  // A picture turned by 30 degrees keeps the unrounded angle; one turned by 0.3 degree keeps 0.
  for (double turn : {30.0, 0.3}) {
    img_info_st r = {};
    r.width = 100;
    r.height = 100;
    r.ref_count = 3;
    r.refs = (img_ref_st *)calloc(3, sizeof(img_ref_st));
    double t = turn * NAV_DEG2RAD, s = 1e-4;  // radians per pixel
    for (int i = 0; i < 3; i++) {
      double px = i == 1 ? 100 : 0, py = i == 2 ? 100 : 0;
      // Turns the pixel offset by t and scales it to radians. Y subtracts the py term because rows
      // run down while Mercator Y runs up. At 30 degrees, pixel (100, 0) gives X = 0.00866 and Y =
      // 0.705.
      double X = s * (cos(t) * px + sin(t) * py), Y = 0.7 + s * (sin(t) * px - cos(t) * py);
      // asin(tanh(Y)) undoes the Mercator formula and gives the latitude that the fit has to
      // project again.
      r.refs[i] = {X * NAV_RAD2DEG, asin(tanh(Y)) * NAV_RAD2DEG, px, py};
    }
    ASSERT_EQ(0, ImgCalcEnv(&r));
    if (turn == 30)
      EXPECT_NEAR(30, r.rotation, 1e-6);
    else
      EXPECT_EQ(0.0, r.rotation);
    ImgInfoFree(&r);
  }
}

TEST(ImgGeoref, ScaleFlagsFollowTheViewScale) {
  grid_st grid = {};
  grid.dpi = 96;
  grid.ref_lat = 40;
  img_info_st img = {};
  SetCornerRefs(&img, 500, 1000, -5, 40, -4.9, 40.01);
  ASSERT_EQ(0, ImgCalcEnv(&img));
  ASSERT_EQ(8000, img.scale);
  EXPECT_EQ(0, ImgGetScaleFlags(&img));  // no grid
  img.grid = &grid;
  // b is the centre of the scale band relative to the chart's scale. 15 / ln(8000) is about 1.67,
  // so with the latitude ratio close to 1 the centre is near 13,350. The cases place the upper
  // limit between 2.9 and 3.1 times that, about 38,700 and 41,400. A view at 10.5 times also sets
  // 0x8000.
  double b = 15 / log(8000.0) * (lat2Scale(40) / lat2Scale(40.005));
  struct {
    double g;
    int flags;
  } cases[] = {{8000, 0}, {0.08 * b * 8000, 1}, {2.9 * b * 8000, 0}, {3.1 * b * 8000, 1}, {10.5 * b * 8000, 0x8001}};
  for (const auto &c : cases) {
    grid.scale = (int32_t)c.g;
    EXPECT_EQ(c.flags, ImgGetScaleFlags(&img)) << c.g;
  }
  // 40.005 is the middle latitude of the box from 40 to 40.01, so the factor compares the grid's
  // reference latitude with the chart's middle.
  EXPECT_NEAR(lat2Scale(40) / lat2Scale(40.005), img.lat_factor, 1e-12);
  ImgInfoFree(&img);
}

// ---- Drawing ----

const int kW = 200, kH = 100;
// One picture pixel is 0.001 degrees in longitude and, on average, in latitude.
const double kWest = 10, kEast = 10.2, kSouth = 54, kNorth = 54.1;

// A grey picture with a red square centred on pixel (150, 30) and a blue one on (20, 80).
cairo_surface_t *MakePicture() {
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  cairo_t *cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 1, 0, 0);
  // The 13-pixel square covers columns 144 to 156 and rows 24 to 36, which leaves six pixels on
  // each side of (150, 30).
  cairo_rectangle(cr, 150 - 6, 30 - 6, 13, 13);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 1);
  cairo_rectangle(cr, 20 - 6, 80 - 6, 13, 13);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  return s;
}

// Longitude and Mercator Y of the centre of picture pixel (px, py): linear in the Mercator plane.
void PixelToMerc(double px, double py, double *X, double *Y) {
  // The half pixel added below moves from a pixel's corner to its centre: column 150 is at
  // longitude 10 + 0.2 * 150.5 / 200 = 10.1505. Rows are spaced evenly in Mercator Y, not in
  // latitude.
  double yn = atanh(sin(kNorth * NAV_DEG2RAD)), ys = atanh(sin(kSouth * NAV_DEG2RAD));
  *X = (kWest + (kEast - kWest) * (px + 0.5) / kW) * NAV_DEG2RAD;
  *Y = yn + (ys - yn) * (py + 0.5) / kH;
}

// The image record points at the conf and grid members of the same object, so a Scene must stay
// where it was built and not be copied.
struct Scene {
  nvtest::TempDir dir;
  conf_st conf = {};
  grid_st grid = {};
  img_info_st img = {};
  std::string png;

  // ASSERT macros return from the function and cannot be used in a constructor, so failures here
  // are only recorded. The tests must check the pixels themselves where they depend on them.
  Scene(int32_t scale, double rotation) {
    png = dir.file("harbour.png");
    cairo_surface_t *pic = MakePicture();
    EXPECT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_write_to_png(pic, png.c_str()));
    cairo_surface_destroy(pic);
    char buf[64];
    std::vector<std::string> pts;
    // The corners are pixel edges, so the east edge is x = 200, not 199. This agrees with taking
    // pixel centres at +0.5.
    const double corner[4][4] = {{0, 0, kWest, kNorth}, {kW, 0, kEast, kNorth}, {kW, kH, kEast, kSouth}, {0, kH, kWest, kSouth}};
    for (const auto &c : corner) {
      std::string p;
      snprintf(buf, sizeof buf, "x=\"%g\" y=\"%g\" ", c[0], c[1]);
      p += buf;
      snprintf(buf, sizeof buf, "lon=\"%.6f\" lat=\"%.6f\"", c[2], c[3]);
      p += buf;
      pts.push_back(p);
    }
    EXPECT_TRUE(nvtest::WriteFile(dir.file("harbour.xml"), RefXml(pts)));
    grid.tile_w = 256;
    grid.tile_h = 256;
    grid.dpi = 96;
    grid.scale = scale;
    grid.ref_lat = 54.05;
    grid.rotation = rotation;
    // Runs after the scale, latitude and rotation are set. A test that changes the scale later has
    // to call it again.
    EXPECT_EQ(0, S57GridScale(&grid));
    img.conf = &conf;
    img.grid = &grid;
    EXPECT_EQ(0, ImgLoad(png.c_str(), &img, 0));
  }
  ~Scene() { ImgInfoFree(&img); }

  // Draws the tile holding the picture pixel and returns the tile pixel's colour (0xAARRGGBB).
  uint32_t ColourAt(double px, double py, int *draw_rc = nullptr, const char *save = nullptr) {
    double X, Y, gx, gy;
    PixelToMerc(px, py, &X, &Y);
    S57GridCoord2Grid(&grid, 1, &gx, &gy, X, Y);
    int32_t col, row;
    S57GridTileFind(&grid, &col, &row, gx, gy);
    tile_st tile = {};
    S57GridTileComp(&grid, &tile, col, row);
    // A new cairo image surface starts fully transparent, so a pixel the drawing leaves alone
    // reads as 0.
    tile.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, tile.width, tile.height);
    // Worked out again before each draw, because tests change the grid, the outline and the flags
    // between calls.
    EXPECT_EQ(0, ImgGridTransform(&img, &grid, &conf));
    int rc = ImgTileDraw(&tile, &img);
    if (draw_rc) *draw_rc = rc;
    cairo_surface_flush(tile.surface);
    // Grid y grows upwards and surface rows run downwards, so the row is counted from the tile's
    // top edge: with y1 = 256 and gy = 250.4 it is row 5.
    int tx = (int)floor(gx - tile.x0), ty = (int)floor(tile.y1 - gy);
    const uint32_t *data = (const uint32_t *)cairo_image_surface_get_data(tile.surface);
    // The stride is in bytes and a pixel takes four, hence the division.
    uint32_t v = data[ty * (cairo_image_surface_get_stride(tile.surface) / 4) + tx];
    if (save) cairo_surface_write_to_png(tile.surface, save);
    cairo_surface_destroy(tile.surface);
    return v;
  }
};

// Nearest of grey, red and blue, or 'T' for transparent.
char ColourName(uint32_t v) {
  // The wide tolerances allow for the blending of resampling. A mixed colour at a square's edge
  // gives '?', so the tests probe well inside an area.
  int a = v >> 24, r = (v >> 16) & 255, g = (v >> 8) & 255, b = v & 255;
  if (a < 128) return 'T';
  if (r > 200 && g < 60 && b < 60) return 'R';
  if (b > 200 && r < 60 && g < 60) return 'B';
  if (abs(r - 128) < 30 && abs(g - 128) < 30 && abs(b - 128) < 30) return 'G';
  return '?';
}

TEST(ImgDraw, KnownPixelsLandAtTheirPositions) {
  // About 2 view pixels per picture pixel, then about 2 picture pixels per view pixel (shrunk
  // first), north-up and turned.
  struct {
    int32_t scale;
    double rotation;
  } views[] = {{124000, 0}, {124000, 30}, {495000, 0}, {495000, -75}};
  for (const auto &v : views) {
    Scene s(v.scale, v.rotation);
    ASSERT_NE(nullptr, s.img.pixels);
    EXPECT_EQ(kW, s.img.width);
    EXPECT_EQ(IMG_TYPE_PNG, s.img.type);
    EXPECT_STREQ("harbour.png", s.img.file_name);
    EXPECT_EQ(4, s.img.ref_count);
    int rc = -100;
    std::string save = getenv("NV_IMG_OUT") && v.rotation == 30 ? getenv("NV_IMG_OUT") : "";
    EXPECT_EQ('R', ColourName(s.ColourAt(150, 30, &rc, save.empty() ? nullptr : save.c_str())))
        << v.scale << " " << v.rotation;
    EXPECT_EQ(0, rc);
    EXPECT_EQ('B', ColourName(s.ColourAt(20, 80))) << v.scale << " " << v.rotation;
    EXPECT_EQ('G', ColourName(s.ColourAt(100, 50))) << v.scale << " " << v.rotation;
    // The red square ends at row 36, so row 45 must be grey. Red here would mean the square was
    // drawn too large or shifted.
    EXPECT_EQ('G', ColourName(s.ColourAt(150, 45))) << v.scale << " " << v.rotation;
    // Beyond the picture's edge the tile stays empty.
    EXPECT_EQ('T', ColourName(s.ColourAt(-12, 50))) << v.scale << " " << v.rotation;
    EXPECT_EQ('T', ColourName(s.ColourAt(100, kH + 12))) << v.scale << " " << v.rotation;
  }
}

TEST(ImgDraw, OutlineClipScaleBandAndDisplayFlags) {
  Scene s(124000, 0);
  // Outline over the left half: the red square (right) is cut away, the blue one stays.
  s.img.outline.count = 4;
  s.img.outline.points = (gt_xy_st *)calloc(4, sizeof(gt_xy_st));
  // The middle longitude is 10.1, which is picture column 100, between the blue square at 20 and
  // the red one at 150.
  double mid = (kWest + kEast) / 2;
  s.img.outline.points[0] = {kWest, kSouth};
  s.img.outline.points[1] = {mid, kSouth};
  s.img.outline.points[2] = {mid, kNorth};
  s.img.outline.points[3] = {kWest, kNorth};
  s.img.flags |= IMG_CLIP_OUTLINE;
  EXPECT_EQ('T', ColourName(s.ColourAt(150, 30)));
  EXPECT_EQ('B', ColourName(s.ColourAt(20, 80)));
  EXPECT_EQ(4, s.img.view_poly.count);
  // Without the flag the outline is not used.
  s.img.flags &= ~IMG_CLIP_OUTLINE;
  EXPECT_EQ('R', ColourName(s.ColourAt(150, 30)));
  // Every chart as outline: image charts are hidden.
  s.conf.display_flags = CONF_DF_OUTLINE;
  int rc = -100;
  EXPECT_EQ('T', ColourName(s.ColourAt(150, 30, &rc)));
  // A chart hidden by the display flags is a successful draw that paints nothing, not an error.
  EXPECT_EQ(0, rc);
  s.conf.display_flags = 0;
  // Far out of its scale band: not drawn, and the flags are stored.
  s.grid.scale = 20000000;
  S57GridScale(&s.grid);
  s.img.lat_factor = 0;
  EXPECT_EQ('T', ColourName(s.ColourAt(150, 30, &rc)));
  EXPECT_EQ(0, rc);
  EXPECT_EQ(0x8001, s.img.scale_flags);
  // No pixels: -1.
  ImgInfoFreeData(&s.img);
  // ColourAt still expects the grid transform to succeed, so the record must keep its georeference
  // after its pixels are released.
  s.ColourAt(150, 30, &rc);
  EXPECT_EQ(-1, rc);
}

TEST(ImgLoadPicture, JpegSurfacesAndRecords) {
  nvtest::TempDir dir;
  std::string jpg = dir.file("aerial.jpg");
  std::string cmd = std::string(nvtest::Python()) +
                    " -c \"from PIL import Image; Image.new('RGB', (64, 48), (200, 40, 30)).save('" + jpg + "', quality=95)\"";
  ASSERT_EQ(0, nvtest::RunCommand(cmd));
  ASSERT_TRUE(nvtest::WriteFile(dir.file("aerial.xml"),
                                RefXml({P("0", "0", "1", "2"), P("64", "0", "1.1", "2"), P("64", "48", "1.1", "1.9")})));
  img_info_st img = {};
  // Describe only: facts and fit, no picture.
  ASSERT_EQ(0, ImgLoad(jpg.c_str(), &img, 1));
  EXPECT_EQ(IMG_TYPE_JPEG, img.type);
  EXPECT_EQ(64, img.width);
  EXPECT_EQ(48, img.height);
  EXPECT_EQ(nullptr, img.surface);
  EXPECT_GT(img.scale, 0);
  // Load the picture, from the record's own path.
  ASSERT_EQ(0, ImgLoad(img.path, &img, 0));
  ASSERT_NE(nullptr, img.pixels);
  // Pixel (10, 10). The index takes a row to be 64 pixels with no padding.
  uint32_t px = ((uint32_t *)img.pixels)[10 * 64 + 10];
  // JPEG is lossy, so the colour may differ slightly from the one saved.
  EXPECT_NEAR(200, (int)((px >> 16) & 255), 6);
  EXPECT_NEAR(30, (int)(px & 255), 6);

  // A surface of another size is refused and stays the caller's.
  cairo_surface_t *wrong = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 63, 48);
  // A refusal also drops the picture the record held before, so both pointers are null afterwards.
  EXPECT_EQ(-17, ImgSetSurface(&img, wrong));
  EXPECT_EQ(nullptr, img.surface);
  EXPECT_EQ(nullptr, img.pixels);
  cairo_surface_destroy(wrong);
  // This one has the right size but the wrong pixel format.
  cairo_surface_t *a8 = cairo_image_surface_create(CAIRO_FORMAT_A8, 64, 48);
  EXPECT_EQ(-17, ImgSetSurface(&img, a8));
  cairo_surface_destroy(a8);
  cairo_surface_t *right = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 48);
  img.epoch = 5;
  EXPECT_EQ(0, ImgSetSurface(&img, right));
  EXPECT_EQ(right, img.surface);
  // Setting a new surface puts the epoch back to 0.
  EXPECT_EQ(0u, img.epoch);
  EXPECT_EQ(-1, ImgSetSurface(&img, nullptr));

  // Verify: a missing file sets the flag, a present one clears it.
  EXPECT_NE(0, ImgVerify(dir.file("gone.jpg").c_str(), &img));
  EXPECT_TRUE(img.flags & IMG_FILE_MISSING);
  EXPECT_EQ(0, ImgVerify(jpg.c_str(), &img));
  EXPECT_FALSE(img.flags & IMG_FILE_MISSING);

  ImgInfoFree(&img);
  img_info_st zero = {};
  // Compares the record byte by byte: freeing has to clear all of it, and the record can then be
  // loaded again.
  EXPECT_EQ(0, memcmp(&zero, &img, sizeof img));

  // A picture without a usable reference file: -17, nothing decoded.
  ASSERT_TRUE(nvtest::WriteFile(dir.file("aerial.xml"), RefXml({P("0", "0", "1", "2")})));
  EXPECT_EQ(-17, ImgLoad(jpg.c_str(), &img, 0));
  EXPECT_EQ(0, img.ref_count);
  EXPECT_EQ(nullptr, img.surface);
  ImgInfoFree(&img);
  // A file that is no picture: misc_imgstat's code.
  ASSERT_TRUE(nvtest::WriteFile(dir.file("note.png"), "GIF89a......"));
  // There is no note.xml either, and that alone would give -18. The code -12 shows that the
  // picture is examined before the reference file.
  EXPECT_EQ(-12, ImgLoad(dir.file("note.png").c_str(), &img, 0));
  ImgInfoFree(&img);
}

// The pattern filter both chart drawers choose (tile pixel to picture pixel): fast for a picture
// shrunk along the view's axes, bilinear from scale 0.5 to 1.01 without rotation, else sharp.
TEST(ImgDraw, PatternFilterRuleOfPicturesAndRasterCharts) {
  const double c30 = cos(30 * NAV_DEG2RAD), s30 = sin(30 * NAV_DEG2RAD);
  // The limits are inclusive and apply to both axes by magnitude: -1 counts as 1, 1.01 with 0.7 is
  // still bilinear, but 0.49 with 0.8 is not. An off-diagonal term as small as 1e-6 already counts
  // as rotation.
  struct {
    trans_st t;
    int shrunk_aligned;
    int filter;
  } cases[] = {
      {{1, 0, 0, 0, 1, 0}, 1, CAIRO_FILTER_FAST},          {{1, 0, 3.5, 0, 1, -7.25}, 0, CAIRO_FILTER_GOOD},
      {{-1, 0, 0, 0, -1, 0}, 0, CAIRO_FILTER_GOOD},        {{0.5, 0, 0, 0, 0.5, 0}, 0, CAIRO_FILTER_GOOD},
      {{1.01, 0, 0, 0, 0.7, 0}, 0, CAIRO_FILTER_GOOD},     {{0.49, 0, 0, 0, 0.8, 0}, 0, CAIRO_FILTER_BEST},
      {{1.02, 0, 0, 0, 1, 0}, 0, CAIRO_FILTER_BEST},       {{1, 0, 0, 0, 1.5, 0}, 0, CAIRO_FILTER_BEST},
      {{c30, -s30, 0, s30, c30, 0}, 0, CAIRO_FILTER_BEST}, {{1, 1e-6, 0, 0, 1, 0}, 0, CAIRO_FILTER_BEST},
  };
  for (const auto &k : cases)
    EXPECT_EQ(k.filter, BSBPatternFilter(&k.t, k.shrunk_aligned)) << k.t.a << " " << k.t.b << " " << k.t.e;
  // Without a transform the choice falls back to the sharp filter.
  EXPECT_EQ(CAIRO_FILTER_BEST, BSBPatternFilter(nullptr, 0));
}

}  // namespace
