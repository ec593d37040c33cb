// Weather overlay drawn headless: current arrows by speed, barbs, arrows and chevrons turned with the wind and the view, a golden sheet of them, thinning by scale, band translucency, legends, and a step that fails to read.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/conf.h"
#include "charts/grid.h"
#include "charts/loader.h"
#include "charts/view.h"
#include "charts/view_rig.h"
#include "grib/myerror.h"
#include "gribfix.h"
#include "support/testutil.h"
#include "symbols/chartsym.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"
#include "weather/gribmgr.h"

namespace {

bool Ready() {
  static int rc = [] {
    if (PaletteInit() != 0) return -1;
    // The fonts are opened once per program, by the view rig's helper, which its scenes use too.
    if (!viewrig::FontsUp()) return -1;
    return S57IconsInit();
  }();
  return rc == 0;
}

uint32_t Px(cairo_surface_t *s, int x, int y) {
  cairo_surface_flush(s);
  const unsigned char *d = cairo_image_surface_get_data(s);
  return *(const uint32_t *)(d + (size_t)y * cairo_image_surface_get_stride(s) + (size_t)x * 4);
}

// Opaque ARGB of a day palette colour.
uint32_t Colour(int id, int pal = 0) {
  const rgb_st &c = Palettes.palettes[pal][id];
  auto b = [](float v) { return (uint32_t)lround(v * 255.0); };
  return 0xff000000u | (b(c.r) << 16) | (b(c.g) << 8) | b(c.b);
}

bool Near(uint32_t a, uint32_t b, int tol = 3) {
  for (int s = 0; s < 32; s += 8)
    if (abs((int)((a >> s) & 0xff) - (int)((b >> s) & 0xff)) > tol) return false;
  return true;
}

// Painted pixels of a surface: count, bounding box and centroid relative to (cx, cy).
struct Ink {
  int n = 0, minx = 1 << 30, maxx = -1, miny = 1 << 30, maxy = -1;
  double mx = 0, my = 0;
  Ink(cairo_surface_t *s, double cx, double cy) {
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        if (Px(s, x, y) >> 24) {
          n++;
          minx = std::min(minx, x), maxx = std::max(maxx, x), miny = std::min(miny, y), maxy = std::max(maxy, y);
          mx += x + 0.5 - cx, my += y + 0.5 - cy;
        }
    if (n) mx /= n, my /= n;
  }
  // Screen bearing of the centroid from the centre, degrees clockwise from up.
  double Bearing() const {
    double a = atan2(mx, -my) * 180 / M_PI;
    return a < 0 ? a + 360 : a;
  }
};

double AngleDiff(double a, double b) {
  double d = fmod(fabs(a - b), 360.0);
  return d > 180 ? 360 - d : d;
}

TEST(GribDraw, CurrentArrowSizeAndColourFollowTheSpeed) {
  ASSERT_TRUE(Ready());
  conf_st conf{};
  conf.palette = Palettes.palettes[0];
  struct Case {
    double speed;
    double size;
    int id;
  } cases[] = {{0.5, 11, 63}, {3.0, 32, 65}, {0.1, 7, 62}, {1.0, 15, 64}, {1.7, 21, 65}};
  for (const Case &c : cases) {
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 100);
    cairo_t *cr = cairo_create(s);
    cairo_set_line_width(cr, 1.2);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    auxDrawCurrent(cr, &conf, 50, 50, c.speed, 0);  // tip to the left
    cairo_destroy(cr);
    Ink ink(s, 50, 50);
    EXPECT_NEAR(50 - c.size, ink.minx, 1.5) << c.speed;
    EXPECT_NEAR(50 + c.size * cos(0.37699111843077515), ink.maxx + 1, 1.5) << c.speed;
    EXPECT_TRUE(Near(Colour(c.id), Px(s, 50 + (int)(0.29 * c.size), 50))) << c.speed;
    cairo_surface_destroy(s);
  }
}

// A manager with one step on a grid of n x n points 0.5 degrees apart around 0,0, a view of
// 200 x 200 pixels centred there, and the frame it draws into.
struct Scene {
  conf_st conf{};
  grid_st grid{};
  loader_st *loader = (loader_st *)calloc(1, sizeof(loader_st));
  view_st *view = (view_st *)calloc(1, sizeof(view_st));
  grib_mgr_st mgr{};
  grib_item_st *it = nullptr;
  cairo_surface_t *frame = nullptr;
  int n;
  Scene(int content, int scale_hint, int n_ = 1) : n(n_) {
    conf.palette = Palettes.palettes[0];
    conf.lat_limit = 85;
    conf.pressure_unit = 1;
    GribMgrInit(&mgr, &conf);
    mgr.items = (grib_item_st *)calloc(1, sizeof(grib_item_st));
    mgr.count = mgr.capacity = 1;
    it = &mgr.items[0];
    it->path = strdup("memory");
    it->conf = &conf;
    it->content = content;
    it->nx = it->ny = n;
    it->npoints = n * n;
    it->points = (grib_point_st *)calloc((size_t)n * n, sizeof(grib_point_st));
    const double h = 0.25 * (n - 1);
    for (int r = 0; r < n; r++)
      for (int c = 0; c < n; c++) {
        grib_point_st &p = it->points[r * n + c];
        p.lon = (-h + 0.5 * c) * M_PI / 180;
        p.merc_y = S57GridLat2Merc(-h + 0.5 * r);
        EnvelopeMergePoint(&it->env, -h + 0.5 * c, -h + 0.5 * r);
      }
    it->scale_hint = scale_hint;
    auxGribItemCalcEdges(it);
    grid.tile_w = grid.tile_h = 256;
    grid.dpi = 110;
    loader->grid = &grid;
    loader->conf = &conf;
    loader->grid_epoch = 1;
    view->width = view->height = 200;
    view->loader = loader;
    view->conf = &conf;
  }
  // The last frame drawn again through a recording surface (cairo's own strokes), played onto an image.
  cairo_surface_t *Replayed() {
    cairo_surface_t *rec = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    view->cr = cairo_create(rec);
    EXPECT_EQ(0, GribViewDraw(view, &mgr));
    cairo_destroy(view->cr);
    view->cr = nullptr;
    cairo_surface_t *out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 200);
    cairo_t *c = cairo_create(out);
    cairo_set_source_surface(c, rec, 0, 0);
    cairo_paint(c);
    cairo_destroy(c);
    cairo_surface_destroy(rec);
    return out;
  }
  ~Scene() {
    GribMgrFree(&mgr);
    if (frame) cairo_surface_destroy(frame);
    free(loader);
    free(view);
  }
  // Draws again at the scale of the last Draw with the view centred on (lat, lon).
  int DrawAt(double lat, double lon) {
    double gx, gy;
    S57GridCoord2Grid(&grid, 0, &gx, &gy, lon, lat);
    view->env = {gx - 100, gy - 100, gx + 100, gy + 100};
    cairo_surface_destroy(frame);
    frame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 200);
    view->cr = cairo_create(frame);
    const int rc = GribViewDraw(view, &mgr);
    cairo_destroy(view->cr);
    view->cr = nullptr;
    return rc;
  }
  // Draws at 1:scale turned by rotation degrees onto a fresh transparent frame.
  int Draw(int scale, double rotation = 0) {
    grid.scale = scale;
    grid.rotation = rotation;
    S57GridScale(&grid);
    loader->grid_epoch++;
    double gx, gy;
    S57GridCoord2Grid(&grid, 0, &gx, &gy, 0, 0);
    view->env = {gx - 100, gy - 100, gx + 100, gy + 100};
    if (frame) cairo_surface_destroy(frame);
    frame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 200);
    view->cr = cairo_create(frame);
    int rc = GribViewDraw(view, &mgr);
    cairo_destroy(view->cr);
    view->cr = nullptr;
    return rc;
  }
};

TEST(GribDraw, BarbsAndArrowsTurnWithTheWindAndTheView) {
  ASSERT_TRUE(Ready());
  struct Case {
    double from;      // degrees the wind or current comes from
    double rotation;  // view rotation, degrees
  } cases[] = {{0, 0}, {90, 0}, {225, 0}, {90, 30}, {225, -60}};
  // The feathers lie on one side of the shaft: the barb's ink sits off its axis by a fixed angle,
  // measured on the north wind; the feathered end is the north one.
  double offset = 0;
  for (const Case &c : cases) {
    // The screen bearing of north is -rotation: a bearing b shows at b - rotation.
    const double expect = fmod(c.from - c.rotation + 720, 360);
    {
      Scene s(GRIB_WIND, 1000000);
      s.it->points[0].wind_speed = 25 / 1.9438444924406;  // 25 kn: two feathers and a half
      s.it->points[0].wind_dir = (float)(c.from * M_PI / 180);
      ASSERT_EQ(0, s.Draw(500000, c.rotation));
      Ink ink(s.frame, 100, 100);
      ASSERT_GT(ink.n, 30);
      // The feathers sit at the end the wind comes from.
      if (c.from == 0 && c.rotation == 0) {
        offset = ink.Bearing();
        ASSERT_LT(AngleDiff(0, offset), 35);
      }
      EXPECT_LT(AngleDiff(expect, ink.Bearing() - offset), 4) << "barb from " << c.from << " rot " << c.rotation << " at "
                                                              << ink.Bearing();
    }
    {
      Scene s(GRIB_CURRENT, 1000000);
      s.it->points[0].cur_speed = 1.0;
      s.it->points[0].cur_dir = (float)(c.from * M_PI / 180);
      ASSERT_EQ(0, s.Draw(500000, c.rotation));
      Ink ink(s.frame, 100, 100);
      ASSERT_GT(ink.n, 30);
      // The tip points along the flow: the triangle's mass lies toward where it comes from.
      EXPECT_LT(AngleDiff(expect, ink.Bearing()), 10) << "current from " << c.from << " rot " << c.rotation;
    }
    {
      Scene s(GRIB_WAVE_DIR, 1000000);
      s.it->points[0].wave_dir = (float)c.from;
      ASSERT_EQ(0, s.Draw(500000, c.rotation));
      Ink ink(s.frame, 100, 100);
      ASSERT_GT(ink.n, 30);
      // The chevron's apex points where the waves go (its ink sits only 2 pixels off its centre).
      EXPECT_LT(AngleDiff(fmod(expect + 180, 360), ink.Bearing()), 20) << "waves from " << c.from << " rot " << c.rotation;
    }
  }
}

// One picture of barbs (row 0), current arrows (row 1) and wave chevrons (row 2), a column per
// direction and view rotation, each symbol in a cell of 100 x 100 pixels over grey.
cairo_surface_t *SymbolSheet() {
  const double cases[4][2] = {{0, 0}, {90, 0}, {225, 0}, {225, -60}};
  cairo_surface_t *sheet = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 300);
  cairo_t *cr = cairo_create(sheet);
  cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
  cairo_paint(cr);
  const int kinds[3] = {GRIB_WIND, GRIB_CURRENT, GRIB_WAVE_DIR};
  for (int row = 0; row < 3; row++)
    for (int col = 0; col < 4; col++) {
      Scene s(kinds[row], 1000000);
      grib_point_st &p = s.it->points[0];
      const float dir = (float)(cases[col][0] * M_PI / 180);
      p.wind_speed = 35 / 1.9438444924406, p.wind_dir = dir;  // three feathers and a half
      p.cur_speed = 1.2, p.cur_dir = dir;
      p.wave_dir = (float)cases[col][0];
      EXPECT_EQ(0, s.Draw(200000, cases[col][1]));
      cairo_set_source_surface(cr, s.frame, col * 100 - 50, row * 100 - 50);
      cairo_rectangle(cr, col * 100, row * 100, 100, 100);
      cairo_fill(cr);
    }
  cairo_destroy(cr);
  return sheet;
}

// Pixels of a cell that differ by more than 48 in a channel, per pixel of the golden cell's ink:
// anti-aliasing may move a little between cairo versions, the symbols may not.
double CellDistance(cairo_surface_t *want, cairo_surface_t *got, int cx, int cy) {
  int ink = 0, diff = 0;
  for (int y = cy; y < cy + 100; y++)
    for (int x = cx; x < cx + 100; x++) {
      const uint32_t a = Px(want, x, y), b = Px(got, x, y);
      ink += !Near(a, 0xff999999u, 8);
      diff += !Near(a, b, 48);
    }
  return ink ? (double)diff / ink : 1;
}

// Compares the sheet with tests/data/weather/symbols.png cell by cell; NV_UPDATE_GOLDEN=1 writes it instead.
TEST(GribDrawGolden, BarbsArrowsAndChevronsAtThreeBearingsAndARotatedView) {
  ASSERT_TRUE(Ready());
  cairo_surface_t *got = SymbolSheet();
  const std::string path = nvtest::SourcePath("tests/data/weather/symbols.png");
  if (getenv("NV_UPDATE_GOLDEN")) {
    ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_write_to_png(got, path.c_str()));
  } else {
    cairo_surface_t *want = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_status(want)) << path;
    ASSERT_EQ(400, cairo_image_surface_get_width(want));
    ASSERT_EQ(300, cairo_image_surface_get_height(want));
    for (int row = 0; row < 3; row++)
      for (int col = 0; col < 4; col++) EXPECT_LT(CellDistance(want, got, col * 100, row * 100), 0.12) << "row " << row << " col " << col;
    cairo_surface_destroy(want);
  }
  cairo_surface_destroy(got);
}

TEST(GribDraw, ScaleRulesHideThinAndDotTheLayers) {
  ASSERT_TRUE(Ready());
  struct Case {
    int scale;
    bool inked;
    bool dot;  // a small dot in colour 27 at the centre, not a symbol
  } cases[] = {{90000, false, false}, {500000, true, false}, {1500000, true, false}, {2100000, true, true}};
  for (const Case &c : cases) {
    Scene s(GRIB_WIND | GRIB_CURRENT, 1000000);
    s.it->points[0].missing = GRIB_CURRENT;  // dots do not look at missing data
    s.it->points[0].wind_speed = 10;
    ASSERT_EQ(0, s.Draw(c.scale));
    Ink ink(s.frame, 100, 100);
    EXPECT_EQ(c.inked, ink.n > 0) << c.scale;
    if (c.dot) {
      EXPECT_LE(ink.maxx - ink.minx, 4) << c.scale;
      EXPECT_TRUE(Near(Colour(27), Px(s.frame, 100, 100), 8)) << c.scale;
    }
  }
  // A weak current draws no arrow.
  Scene s(GRIB_CURRENT, 1000000);
  s.it->points[0].cur_speed = 0.2;
  ASSERT_EQ(0, s.Draw(500000));
  EXPECT_EQ(0, Ink(s.frame, 100, 100).n);
  s.it->points[0].cur_speed = 0.21;
  ASSERT_EQ(0, s.Draw(500000));
  EXPECT_GT(Ink(s.frame, 100, 100).n, 0);
  s.mgr.hidden = GRIB_HIDE_CURRENT;
  ASSERT_EQ(0, s.Draw(500000));
  EXPECT_EQ(0, Ink(s.frame, 100, 100).n);
}

// More barbs than the ring has handles: the turned images stay from frame to frame instead of
// being rendered again, the frames are alike, and clearing the data lets every image go.
TEST(GribDraw, BarbImagesOutliveTheRingAndGoWithTheData) {
  ASSERT_TRUE(Ready());
  Scene s(GRIB_WIND, 100000000, 41);
  for (int i = 0; i < s.it->npoints; i++) {
    s.it->points[i].wind_speed = (float)(2 + (i % 7) * 2.5);
    s.it->points[i].wind_dir = (float)fmod(i * 0.37, 2 * M_PI);
  }
  icon_set_st *set = GribIcons[0];
  auto images = [&] {
    std::vector<cairo_surface_t *> v;
    for (int id = 1; id < set->count; id++)
      for (int k = 0; k < set->entries[id].slots; k++) v.push_back(set->entries[id].cache ? set->entries[id].cache[k].surface : nullptr);
    return v;
  };
  ASSERT_EQ(0, s.Draw(40000000));
  const std::vector<cairo_surface_t *> first = images();
  const int held = (int)std::count_if(first.begin(), first.end(), [](cairo_surface_t *p) { return p != nullptr; });
  EXPECT_GT(held, 50);
  cairo_surface_t *before = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 200);
  cairo_t *c = cairo_create(before);
  cairo_set_source_surface(c, s.frame, 0, 0);
  cairo_paint(c);
  cairo_destroy(c);
  ASSERT_EQ(0, s.Draw(40000000));
  EXPECT_TRUE(first == images());
  int differ = 0;
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 200; x++) differ += Px(before, x, y) != Px(s.frame, x, y);
  EXPECT_EQ(0, differ);
  cairo_surface_destroy(before);
  ASSERT_EQ(0, GribMgrFreeData(&s.mgr));
  for (cairo_surface_t *p : images()) EXPECT_EQ(nullptr, p);
  EXPECT_EQ(nullptr, s.mgr.icon_pins);
}

// Barbs, arrows, chevrons and dots of a grid larger than a turned view: laid straight into an
// image, barbs are cairo's own pixels (a recording surface keeps cairo's drawing), and passing
// over the blocks of points off the view leaves out none in it.
TEST(GribDraw, PointSymbolsAreCairosOwnAndNoneInViewIsPassedOver) {
  ASSERT_TRUE(Ready());
  struct Case {
    const char *name;
    int content, scale;
    double rotation, lat, lon;  // view turn, centre
    bool cairo;                 // drawn by cairo alike on any target
    int ink;                    // pixels inked at least
  } cases[] = {
      {"barbs of every other point", GRIB_WIND, 20000000, 30, 3, -4, true, 2000},
      {"barbs of every point", GRIB_WIND, 8000000, -50, -6, 5, true, 2000},
      // The first block of a row lies just beyond the margin: its neighbour's points are drawn.
      {"barbs beside a block off the view", GRIB_WIND, 4000000, 0, 0, -1.2, true, 500},
      {"wind dots", GRIB_WIND, 30000000, 30, 3, -4, false, 300},
      {"current arrows", GRIB_CURRENT, 20000000, 30, 3, -4, true, 2000},
      {"chevrons", GRIB_WAVE_DIR, 20000000, -50, -6, 5, true, 2000},
  };
  for (const Case &c : cases) {
    Scene s(c.content, 10000000, 41);
    for (int i = 0; i < s.it->npoints; i++) {
      grib_point_st &p = s.it->points[i];
      p.wind_speed = (float)(2 + (i % 11) * 2.5);
      p.wind_dir = p.cur_dir = (float)fmod(i * 0.37, 2 * M_PI);
      p.cur_speed = (float)(0.3 + (i % 5) * 0.3);
      p.wave_dir = (float)fmod(i * 23.0, 360);
    }
    ASSERT_EQ(0, s.Draw(c.scale, c.rotation));
    ASSERT_EQ(0, s.DrawAt(c.lat, c.lon));
    ASSERT_NE(nullptr, s.it->blocks) << c.name;
    cairo_surface_t *blocked = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 200);
    cairo_t *cr = cairo_create(blocked);
    cairo_set_source_surface(cr, s.frame, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    int ink = 0, from_cairo = 0, unblocked = 0;
    cairo_surface_t *cairo = c.cairo ? s.Replayed() : nullptr;
    free(s.it->blocks);  // every point looked at, as the screen places stay
    s.it->blocks = nullptr;
    // Each barb drawn moves the ring of handles on by one.
    const int ring = s.mgr.next_cache;
    ASSERT_EQ(0, s.DrawAt(c.lat, c.lon));
    const int all = (s.mgr.next_cache - ring + GRIB_ICON_CACHE) % GRIB_ICON_CACHE;
    s.it->screen_stamp = 0;  // made again, with the blocks
    ASSERT_EQ(0, s.DrawAt(c.lat, c.lon));
    ASSERT_NE(nullptr, s.it->blocks);
    EXPECT_EQ(all, (s.mgr.next_cache - ring + GRIB_ICON_CACHE) % GRIB_ICON_CACHE - all) << c.name;
    free(s.it->blocks);
    s.it->blocks = nullptr;
    ASSERT_EQ(0, s.DrawAt(c.lat, c.lon));
    for (int y = 0; y < 200; y++)
      for (int x = 0; x < 200; x++) {
        ink += (Px(blocked, x, y) >> 24) != 0;
        if (cairo) from_cairo += Px(cairo, x, y) != Px(blocked, x, y);
        unblocked += Px(s.frame, x, y) != Px(blocked, x, y);
      }
    EXPECT_GT(ink, c.ink) << c.name;
    EXPECT_EQ(0, from_cairo) << c.name;
    EXPECT_EQ(0, unblocked) << c.name;
    if (cairo) cairo_surface_destroy(cairo);
    cairo_surface_destroy(blocked);
  }
}

TEST(GribDraw, RainBandsAreTranslucentAndPaleAtNight) {
  ASSERT_TRUE(Ready());
  for (int pal : {0, 1}) {
    Scene s(GRIB_RAIN, 1000000, 5);
    s.conf.palette = Palettes.palettes[pal];
    s.conf.palette_index = pal;
    for (int i = 0; i < s.it->npoints; i++) s.it->points[i].rain = 2;  // band of level 0 (1 mm/h)
    s.it->points[0].missing = GRIB_RAIN;
    ASSERT_EQ(0, GribItemRain(s.it));
    ASSERT_GE(s.it->rain.ring_count, 1);
    ASSERT_EQ(0, s.Draw(50000000));  // the 2 degrees of the grid in 175 pixels
    const uint32_t p = Px(s.frame, 100, 100);
    EXPECT_NEAR(pal ? 0.6 * 255 : 0.8 * 255, (double)(p >> 24), 2) << pal;
    // No band over the corner whose rain is missing.
    double gx, gy, cx, cy;
    S57GridCoord2Grid(&s.grid, 0, &cx, &cy, 0, 0);
    S57GridCoord2Grid(&s.grid, 0, &gx, &gy, -0.85, -0.85);
    const int x = (int)(gx - cx + 100), y = (int)(cy - gy + 100);
    ASSERT_TRUE(x >= 0 && x < 200 && y >= 0 && y < 200);
    EXPECT_EQ(0u, Px(s.frame, x, y) >> 24);
    S57GridCoord2Grid(&s.grid, 0, &gx, &gy, 0.85, -0.85);  // the opposite corner has its band
    EXPECT_NE(0u, Px(s.frame, (int)(gx - cx + 100), (int)(cy - gy + 100)) >> 24);
  }
}

// Isobars leave out the parts beyond the view: a ring round the whole view draws nothing in it,
// and a ring crossing the view shows only its own arc, never a chord where it was cut.
TEST(GribDraw, IsobarsCutAtTheViewKeepTheirCourse) {
  ASSERT_TRUE(Ready());
  Scene s(GRIB_PRESSURE, 1000000, 9);
  for (int r = 0; r < 9; r++)
    for (int c = 0; c < 9; c++) {
      const double la = -2 + 0.5 * r, lo = -2 + 0.5 * c;
      s.it->points[r * 9 + c].pressure = (float)(968 + 1.4 * exp(-(la * la + lo * lo) / 2));  // one ring: 969 hPa
    }
  ASSERT_EQ(0, GribItemIsobars(s.it, 1));
  ASSERT_EQ(1, s.it->isobars.levels[1].lines.count);
  ASSERT_EQ(0, s.Draw(500000));  // unlabelled at this scale; the ring's radius is some 800 pixels
  EXPECT_EQ(0, Ink(s.frame, 100, 100).n);
  for (double lon : {0.82, -0.6}) {
    ASSERT_EQ(0, s.DrawAt(lon > 0 ? 0 : 0.6, lon));
    const cr_line_st *ring = s.it->isobars.levels[1].lines.first;
    auto dist = [&](double x, double y) {
      double best = 1e9;
      const int n = ring->points.count;
      for (int i = 0; i < n; i++) {
        const cr_point_st *a = &ring->points.pts[i], *b = &ring->points.pts[i + 1 < n ? i + 1 : 0];
        const double ax = a->sx - s.view->env.minx, ay = s.view->env.maxy - a->sy;
        const double bx = b->sx - s.view->env.minx, by = s.view->env.maxy - b->sy;
        const double dx = bx - ax, dy = by - ay, L = dx * dx + dy * dy;
        double t = L > 0 ? ((x - ax) * dx + (y - ay) * dy) / L : 0;
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        best = std::min(best, hypot(x - ax - t * dx, y - ay - t * dy));
      }
      return best;
    };
    int ink = 0, astray = 0;
    for (int y = 0; y < 200; y++)
      for (int x = 0; x < 200; x++)
        if (Px(s.frame, x, y) >> 24) ink++, astray += dist(x + 0.5, y + 0.5) > 2.5;
    EXPECT_GT(ink, 150) << lon;
    EXPECT_EQ(0, astray) << lon;
  }
}

// Bands fill a layer that image frames keep from frame to frame: it starts clear on every frame,
// and a frame of another kind (recorded, printed) shows the same bands.
TEST(GribDraw, BandLayersStartClearAndLookAlikeOnEveryTarget) {
  ASSERT_TRUE(Ready());
  Scene s(GRIB_RAIN, 1000000, 5);
  for (int i = 0; i < s.it->npoints; i++) s.it->points[i].rain = 2;
  ASSERT_EQ(0, GribItemRain(s.it));
  ASSERT_EQ(0, s.Draw(50000000));
  EXPECT_NE(0u, Px(s.frame, 100, 100) >> 24);
  cairo_surface_t *direct = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 200);
  cairo_t *c = cairo_create(direct);
  cairo_set_source_surface(c, s.frame, 0, 0);
  cairo_paint(c);
  cairo_destroy(c);
  // The same frame recorded, then played onto an image.
  cairo_surface_t *rec = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
  s.view->cr = cairo_create(rec);
  EXPECT_EQ(0, GribViewDraw(s.view, &s.mgr));
  cairo_destroy(s.view->cr);
  s.view->cr = nullptr;
  cairo_surface_t *played = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 200);
  c = cairo_create(played);
  cairo_set_source_surface(c, rec, 0, 0);
  cairo_paint(c);
  cairo_destroy(c);
  // Where the band meets the step's envelope (a rectangle of fractional sides) the image frame
  // covers the part of each pixel within it; cairo, filling the layer of other targets, covers
  // the band's whole ring there (the ring lies a twentieth of a pixel beyond): some 10 levels.
  const gt_envelope_st &e = s.it->screen_env;
  const int bx0 = (int)floor(e.minx - s.view->env.minx), bx1 = (int)floor(e.maxx - s.view->env.minx);
  const int by0 = (int)floor(s.view->env.maxy - e.maxy), by1 = (int)floor(s.view->env.maxy - e.miny);
  int differ = 0, border_far = 0;
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 200; x++) {
      const bool border = x == bx0 || x == bx1 || y == by0 || y == by1;
      if (border) border_far += !Near(Px(direct, x, y), Px(played, x, y), 12);
      else differ += !Near(Px(direct, x, y), Px(played, x, y), 3);
    }
  EXPECT_LT(differ, 40);  // edges may round apart
  EXPECT_EQ(0, border_far);
  cairo_surface_destroy(rec);
  cairo_surface_destroy(played);
  cairo_surface_destroy(direct);
  // No rain left: the next frame shows no band of the last one.
  for (int i = 0; i < s.it->npoints; i++) s.it->points[i].rain = 0;
  ASSERT_EQ(0, GribItemRain(s.it));
  ASSERT_EQ(0, s.Draw(50000000));
  EXPECT_EQ(0, Ink(s.frame, 100, 100).n);
}

// Band rings reaching far beyond the view are folded onto its sides before they are filled:
// the view shows what a view five times as wide shows of the same place. Cairo's rasteriser
// rounds a few edge pixels apart by some levels where the rows hold other edges (unturned, the
// two views agree bit for bit without the folding, and in 18 pixels with it).
TEST(GribDraw, BandsReachingFarBeyondTheViewFillItAsInAWiderView) {
  ASSERT_TRUE(Ready());
  for (double rotation : {0.0, 30.0}) {
    Scene s(GRIB_WAVE_HT | GRIB_WATER_TEMP, 1000000, 41);
    for (int r = 0; r < 41; r++)
      for (int c = 0; c < 41; c++) {
        grib_point_st &p = s.it->points[r * 41 + c];
        const double la = -10 + 0.5 * r, lo = -10 + 0.5 * c;
        p.wave_ht = (float)(3.6 + 3.2 * sin(la * 0.45 + 0.3) * cos(lo * 0.35 - 0.2));
        p.water_temp = (float)(17 + 15 * cos(la * 0.3) * sin(lo * 0.25 + 0.4));
        if (hypot(la - 3, lo + 4) < 1.2) p.missing |= GRIB_WAVE_HT;  // a hole of missing waves
      }
    ASSERT_EQ(0, GribItemWaves(s.it));
    ASSERT_EQ(0, GribItemWtemp(s.it));
    ASSERT_EQ(0, s.Draw(4000000, rotation));  // the 20 degrees of the grid in some 2,000 pixels
    const gt_envelope_st env = s.view->env;
    cairo_surface_t *wide = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1000, 1000);
    s.view->width = s.view->height = 1000;
    s.view->env = {env.minx - 400, env.miny - 400, env.maxx + 400, env.maxy + 400};
    s.view->cr = cairo_create(wide);
    ASSERT_EQ(0, GribViewDraw(s.view, &s.mgr));
    cairo_destroy(s.view->cr);
    s.view->cr = nullptr;
    int differ = 0, far = 0, ink = 0;
    for (int y = 0; y < 200; y++)
      for (int x = 0; x < 200; x++) {
        const uint32_t a = Px(s.frame, x, y), b = Px(wide, x + 400, y + 400);
        ink += (a >> 24) != 0;
        differ += a != b;
        far += !Near(a, b, 8);
      }
    EXPECT_GT(ink, 39000) << rotation;
    EXPECT_EQ(0, far) << rotation;
    EXPECT_LT(differ, 400) << rotation;
    cairo_surface_destroy(wide);
  }
}

// On image frames isobars and wind dots are thin lines laid at once; other targets stroke them
// with cairo. Both show the same lines: coverage within a few levels on average, no pixel inked
// by one without ink of the other next to it.
TEST(GribDraw, IsobarsAndDotsLookAlikeOnImagesAndOtherTargets) {
  ASSERT_TRUE(Ready());
  struct Case {
    const char *name;
    int content, hint, n, scale;
    double lat, lon;  // view centre
    double mean;      // levels, over the pixels either inks (discs of 3 pixels come out darker)
  } cases[] = {
      {"an isobar's arc", GRIB_PRESSURE, 1000000, 9, 500000, 0, 0.82, 6},
      {"wind dots", GRIB_WIND, 10000000, 17, 24000000, 0, 0, 10},
  };
  for (const Case &c : cases) {
    Scene s(c.content, c.hint, c.n);
    const double h = 0.25 * (c.n - 1);
    for (int r = 0; r < c.n; r++)
      for (int k = 0; k < c.n; k++) {
        const double la = -h + 0.5 * r, lo = -h + 0.5 * k;
        s.it->points[r * c.n + k].pressure = (float)(968 + 1.4 * exp(-(la * la + lo * lo) / 2));  // one ring: 969 hPa
      }
    if (c.content & GRIB_PRESSURE) {
      ASSERT_EQ(0, GribItemIsobars(s.it, 1));
    }
    ASSERT_EQ(0, s.Draw(c.scale));
    ASSERT_EQ(0, s.DrawAt(c.lat, c.lon));
    cairo_surface_t *cairo = s.Replayed();
    int inked = 0, lonely = 0, worst = 0;
    long sum = 0;
    auto near_ink = [](cairo_surface_t *f, int x, int y) {
      for (int v = std::max(0, y - 1); v <= std::min(199, y + 1); v++)
        for (int u = std::max(0, x - 1); u <= std::min(199, x + 1); u++)
          if (Px(f, u, v) >> 24) return true;
      return false;
    };
    for (int y = 0; y < 200; y++)
      for (int x = 0; x < 200; x++) {
        const int p = Px(cairo, x, y) >> 24, q = Px(s.frame, x, y) >> 24;
        if (!p && !q) continue;
        inked++, sum += abs(p - q), worst = std::max(worst, abs(p - q));
        if ((p && !near_ink(s.frame, x, y)) || (q && !near_ink(cairo, x, y))) lonely++;
        // The colour is the palette's wherever the ink is whole.
        if (q == 255) {
          EXPECT_TRUE(Near(Colour(27), Px(s.frame, x, y), 1)) << c.name << " at " << x << "," << y;
        }
      }
    EXPECT_GT(inked, c.content & GRIB_WIND ? 100 : 300) << c.name;
    EXPECT_EQ(0, lonely) << c.name;
    EXPECT_LE((double)sum / inked, c.mean) << c.name;
    EXPECT_LE(worst, 48) << c.name;
    cairo_surface_destroy(cairo);
  }
}

// An image with a device scale (a screen of two pixels a point) keeps cairo's strokes: the thin
// lines' layer is in the image's pixels, the overlay's coordinates in points.
TEST(GribDraw, ScaledImagesDrawIsobarsAtTheirScale) {
  ASSERT_TRUE(Ready());
  Scene s(GRIB_PRESSURE, 1000000, 9);
  for (int r = 0; r < 9; r++)
    for (int k = 0; k < 9; k++) {
      const double la = -2 + 0.5 * r, lo = -2 + 0.5 * k;
      s.it->points[r * 9 + k].pressure = (float)(968 + 1.4 * exp(-(la * la + lo * lo) / 2));
    }
  ASSERT_EQ(0, GribItemIsobars(s.it, 1));
  ASSERT_EQ(0, s.Draw(500000));
  double gx, gy;
  S57GridCoord2Grid(&s.grid, 0, &gx, &gy, 0, 0.82);
  s.view->env = {gx - 100, gy - 100, gx + 100, gy + 100};
  auto scaled = [] {
    cairo_surface_t *f = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 400);
    cairo_surface_set_device_scale(f, 2, 2);
    return f;
  };
  cairo_surface_t *got = scaled(), *want = scaled();
  s.view->cr = cairo_create(got);
  ASSERT_EQ(0, GribViewDraw(s.view, &s.mgr));
  cairo_destroy(s.view->cr);
  cairo_surface_t *rec = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
  s.view->cr = cairo_create(rec);
  ASSERT_EQ(0, GribViewDraw(s.view, &s.mgr));
  cairo_destroy(s.view->cr);
  s.view->cr = nullptr;
  cairo_t *c = cairo_create(want);
  cairo_set_source_surface(c, rec, 0, 0);
  cairo_paint(c);
  cairo_destroy(c);
  cairo_surface_destroy(rec);
  int ink = 0, differ = 0;
  for (int y = 0; y < 400; y++)
    for (int x = 0; x < 400; x++) ink += (Px(want, x, y) >> 24) != 0, differ += !Near(Px(want, x, y), Px(got, x, y), 8);
  EXPECT_GT(ink, 600);
  EXPECT_LT(differ, ink / 20);
  cairo_surface_destroy(got);
  cairo_surface_destroy(want);
}

// Isobar labels come after all lines on image frames: the boxes of one level's labels lie over
// the next level's line, which other targets draw across them.
TEST(GribDraw, IsobarLabelsLieOverEveryLineOnImages) {
  ASSERT_TRUE(Ready());
  Scene s(GRIB_PRESSURE, 1000000, 5);
  for (int r = 0; r < 5; r++)
    for (int c = 0; c < 5; c++) s.it->points[r * 5 + c].pressure = (float)(1000 - 85 * (-2 + 0.5 * (r + c)));  // slanting levels 8 px apart
  ASSERT_EQ(0, GribItemIsobars(s.it, 1));
  ASSERT_EQ(0, s.Draw(500000));
  cairo_surface_t *cairo = s.Replayed();
  auto boxes = [](cairo_surface_t *f) {  // pixels in the label boxes' fill
    int n = 0;
    for (int y = 0; y < 200; y++)
      for (int x = 0; x < 200; x++) n += Px(f, x, y) == Colour(28);
    return n;
  };
  const int thin = boxes(s.frame), crossed = boxes(cairo);
  EXPECT_GT(crossed, 500);
  EXPECT_GT(thin, crossed + 200);  // some 330 pixels of box crossed by later lines elsewhere
  cairo_surface_destroy(cairo);
}

TEST(GribDraw, AStepThatFailsToReadReportsOnceAndDrawsNothing) {
  ASSERT_TRUE(Ready());
  Scene s(GRIB_PRESSURE, 0);
  free(s.it->points);
  s.it->points = nullptr;
  free(s.it->path);
  s.it->path = strdup("/nonexistent/forecast.grb");
  free(errSprintf(nullptr));
  EXPECT_EQ(-18, s.Draw(1000000));
  char *text = errSprintf(nullptr);
  EXPECT_NE(nullptr, text);
  free(text);
  for (int k = 0; k < 3; k++) EXPECT_EQ(0, s.Draw(1000000));
  EXPECT_EQ(nullptr, errSprintf(nullptr));  // nothing appended by later frames
  EXPECT_EQ(0, Ink(s.frame, 100, 100).n);
  EXPECT_EQ(-1, GribViewDraw(nullptr, &s.mgr));
  s.mgr.current = 1;
  EXPECT_EQ(-12, s.Draw(1000000));
}

TEST(GribDraw, LegendPicturesHaveTheirSizesAndInk) {
  ASSERT_TRUE(Ready());
  conf_st conf{};
  conf.palette = Palettes.palettes[0];
  grib_mgr_st m{};
  ASSERT_EQ(0, GribMgrInit(&m, &conf));
  const int h[4] = {44, 55, 55, 90};
  for (int k = 0; k < 4; k++) {
    ASSERT_NE(nullptr, m.legends[k]);
    EXPECT_EQ(330, cairo_image_surface_get_width(m.legends[k]));
    EXPECT_EQ(h[k], cairo_image_surface_get_height(m.legends[k]));
    EXPECT_GT(Ink(m.legends[k], 0, 0).n, 200) << k;
  }
  // The first scale box is filled with colour 60, the last with 49.
  auto column_has = [&](int x, uint32_t want) {
    for (int y = 0; y < 44; y++)
      if (Near(want, Px(m.legends[0], x, y), 4)) return true;
    return false;
  };
  EXPECT_TRUE(column_has(18, Colour(60)));
  EXPECT_TRUE(column_has(6 + 25 * 11 + 12, Colour(49)));
  EXPECT_EQ(0, GribMgrFree(&m));
  EXPECT_EQ(nullptr, m.legends[0]);
}

}  // namespace

// The weather layer in composed frames: an unchanged frame is a copy of the kept one; after each
// change of what the layer shows (the step, a layer switched off, the data cleared, a file loaded)
// the frame is what a frame composed anew shows.
TEST(GribFrames, UnchangedFramesAreCopiesAndEveryChangeShows) {
  if (!gribfix::HaveEccodes()) GTEST_SKIP() << "no ecCodes tools";
  ASSERT_TRUE(Ready());
  nvtest::TempDir d;
  gribfix::Grid g;
  g.ni = 31, g.nj = 21, g.lat1 = 50, g.lon1 = 340;
  std::vector<gribfix::Field> fields;
  for (int step = 0; step < 2; step++) {
    gribfix::Field p(gribfix::PRMSL), u(gribfix::UGRD), v(gribfix::VGRD);
    p.level = "sfc";
    p.grid = u.grid = v.grid = g;
    p.p1 = u.p1 = v.p1 = 6 * step;
    p.values = gribfix::Fill(g, [&](double lat, double lon) { return 100000 + 900 * sin(lat / 4 + step) * cos(lon / 5); });
    u.values = gribfix::Fill(g, [&](double lat, double) { return 8 + 4 * step + lat / 10; });
    v.values = gribfix::Fill(g, [&](double, double lon) { return 3 - lon / 100; });
    fields.insert(fields.end(), {p, u, v});
  }
  const std::string path = d.file("two.grb");
  ASSERT_TRUE(gribfix::Make(d, fields, path));
  viewrig::Rig rig(480, 360, 256, 256, 5000000);
  ASSERT_TRUE(rig.ok);
  grib_mgr_st mgr{};
  ASSERT_EQ(0, GribMgrInit(&mgr, rig.conf));
  ASSERT_EQ(0, GribLoadFile(&mgr, path.c_str(), 1));
  ASSERT_EQ(2, GribGetNumItems(&mgr));
  free(errSprintf(nullptr));
  ASSERT_EQ(0, rig.Centre(-5, 40));
  ASSERT_TRUE(rig.WaitComplete());
  ASSERT_EQ(0, GribRegisterOverlay(&mgr, rig.view));
  view_st *view = rig.view;
  int blocks = -1;
  auto frame = [&](bool cached) { return viewrig::Composed(view, cached, &blocks); };
  auto differ = [](const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
    int n = 0;
    for (size_t i = 0; i < a.size(); i++) n += a[i] != b[i];
    return n;
  };
  std::vector<uint32_t> before;
  for (int k = 0; k < 4; k++) before = frame(true);
  EXPECT_EQ(0, blocks) << "an unchanged frame is a copy";
  const struct {
    const char *what;
    std::function<void()> change;
  } changes[] = {
      {"the next step", [&] { mgr.current = 1; }},
      {"isobars off", [&] { mgr.hidden |= GRIB_HIDE_ISOBARS; }},
      {"isobars on", [&] { mgr.hidden &= ~GRIB_HIDE_ISOBARS; }},
      {"wind off", [&] { mgr.hidden |= GRIB_HIDE_WIND; }},
      {"data cleared", [&] { GribMgrFreeData(&mgr); }},
      {"the file loaded again", [&] {
         GribLoadFile(&mgr, path.c_str(), 1);
         free(errSprintf(nullptr));
       }},
      {"the second step of it", [&] { mgr.current = 1; }},
  };
  for (const auto &c : changes) {
    // A frame composed anew is not kept: frames until the view has settled on a kept frame, the
    // change, frames until it has settled again, then one composed anew.
    std::vector<uint32_t> cached;
    for (int k = 0; k < 4; k++) cached = frame(true);
    c.change();
    for (int k = 0; k < 4; k++) cached = frame(true);
    EXPECT_EQ(0, blocks) << c.what;
    const std::vector<uint32_t> anew = frame(false);
    EXPECT_EQ(0, differ(cached, anew)) << c.what;
    EXPECT_GT(differ(before, cached), 0) << c.what;
    before = cached;
  }
  ViewOverlayUnregister(view, GRIB_OVERLAY);
  GribMgrFree(&mgr);
}
