// Tests of the symbol atlases: cell geometry, anchors, plain, rotated and cached drawing.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <thread>
#include <vector>

#include "symbols/atlas.h"
#include "symbols/palette.h"
#include "symbols/pixels.h"

namespace {

// ---- pixels ----

struct Surface {
  cairo_surface_t *s;
  cairo_t *cr;
  Surface(int w, int h) {
    s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cr = cairo_create(s);
  }
  ~Surface() {
    cairo_destroy(cr);
    cairo_surface_destroy(s);
  }
  uint32_t px(int x, int y) {
    cairo_surface_flush(s);
    const unsigned char *d = cairo_image_surface_get_data(s);
    return *(const uint32_t *)(d + y * cairo_image_surface_get_stride(s) + 4 * x);
  }
};

uint32_t PixelOf(cairo_surface_t *s, int x, int y) {
  cairo_surface_flush(s);
  const unsigned char *d = cairo_image_surface_get_data(s);
  return *(const uint32_t *)(d + y * cairo_image_surface_get_stride(s) + 4 * x);
}

int Channel(uint32_t p, int k) { return (p >> (8 * k)) & 0xff; }

// Largest difference of any channel of any pixel, the second surface shifted by (dx, dy).
int MaxDiff(cairo_surface_t *a, cairo_surface_t *b, int dx = 0, int dy = 0) {
  int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
  int worst = 0;
  for (int y = 1; y < h - 1; y++) {
    for (int x = 1; x < w - 1; x++) {
      uint32_t p = PixelOf(a, x, y), q = PixelOf(b, x + dx, y + dy);
      for (int k = 0; k < 4; k++) worst = std::max(worst, abs(Channel(p, k) - Channel(q, k)));
    }
  }
  return worst;
}

int Opaque(cairo_surface_t *s) {
  int n = 0, w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) n += Channel(PixelOf(s, x, y), 3) != 0;
  return n;
}

const uint32_t RED = 0xffff0000, BLUE = 0xff0000ff, GREEN = 0xff00ff00;

// Rotated images agree up to the resampler's rounding: mirrored sample points of the
// bilinear filter round differently in its fixed-point weights. A turn the wrong way or a
// one-pixel shift differs by far more.
const int kTol = 8;

// ---- a test atlas ----
// Cells 60 x 60, 5 columns, 2 rows, 10 ids; the boxes leave wide transparent margins.
//   1: asymmetric, box 40 x 40, anchor (20, 20): blue stem, red block top right, green block
//      bottom left.
//   2: symmetric about the anchor line, box 40 x 40, anchor (20, 20): triangle apex up with a
//      red bar below the anchor.
//   3: not painted.
//   4: symmetric, box 45 x 45, anchor (22, 22): the odd box of the large AIS symbols.
//   9: the last id, a small green square.

void Rect(cairo_t *cr, const icon_entry_st *e, double x0, double y0, double x1, double y1,
          uint32_t c) {
  cairo_set_source_rgb(cr, ((c >> 16) & 0xff) / 255.0, ((c >> 8) & 0xff) / 255.0,
                       (c & 0xff) / 255.0);
  cairo_rectangle(cr, e->x + x0, e->y + y0, x1 - x0, y1 - y0);
  cairo_fill(cr);
}

void Triangle(cairo_t *cr, const icon_entry_st *e, double cx, double top, double half,
              double bottom) {
  cairo_set_source_rgb(cr, 0, 0, 1);
  cairo_move_to(cr, e->x + cx, e->y + top);
  cairo_line_to(cr, e->x + cx + half, e->y + bottom);
  cairo_line_to(cr, e->x + cx - half, e->y + bottom);
  cairo_close_path(cr);
  cairo_fill(cr);
}

icon_set_st *MakeTestSet() {
  icon_set_st *set = (icon_set_st *)calloc(1, sizeof(icon_set_st));
  EXPECT_EQ(0, S57IconSetSetup(set, nullptr, 10, 60, 60, 5, 2));
  cairo_t *cr = set->cr;
  icon_entry_st *e = S57IconPlace(set, 1, 40, 40, 20, 20);
  Rect(cr, e, 18, 4, 22, 36, BLUE);
  Rect(cr, e, 22, 4, 30, 10, RED);
  Rect(cr, e, 8, 28, 14, 34, GREEN);
  e = S57IconPlace(set, 2, 40, 40, 20, 20);
  Triangle(cr, e, 20, 4, 12, 34);
  Rect(cr, e, 16, 24, 24, 28, RED);
  e = S57IconPlace(set, 4, 45, 45, 22, 22);
  Triangle(cr, e, 22, 5, 10, 38);
  Rect(cr, e, 18, 26, 26, 30, RED);
  e = S57IconPlace(set, 9, 8, 8, 4, 4);
  Rect(cr, e, 0, 0, 8, 8, GREEN);
  EXPECT_EQ(0, S57IconSetFinish(set));
  static const icon_conf_st conf[] = {{1, 0, 1}, {2, 1, 1}, {4, 1, 2}, {0, 0, 0}};
  EXPECT_EQ(0, S57IconSetApplyConf(set, conf));
  return set;
}

class AtlasTest : public ::testing::Test {
 protected:
  void SetUp() override { set = MakeTestSet(); }
  void TearDown() override { S57IconSetFree(set); }
  icon_set_st *set = nullptr;
};

// ---- geometry ----

TEST_F(AtlasTest, SetupAndPlacementRule) {
  EXPECT_EQ(300, set->width);
  EXPECT_EQ(120, set->height);
  EXPECT_EQ(nullptr, set->cr);
  EXPECT_NE(nullptr, set->pattern);
  struct {
    int id, x, y;
  } cases[] = {{1, 60, 0}, {2, 120, 0}, {4, 240, 0}, {9, 240, 60}};
  for (auto &c : cases) {
    const icon_entry_st *e = S57IconGet(set, c.id);
    ASSERT_NE(nullptr, e) << c.id;
    EXPECT_EQ(c.x, e->x) << c.id;
    EXPECT_EQ(c.y, e->y) << c.id;
  }
  const icon_entry_st *e = S57IconGet(set, 3);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(0, e->w);
  EXPECT_EQ(0, e->h);
  // a box larger than a cell, a cell outside the atlas, invalid ids: nothing placed
  icon_set_st small = {};
  ASSERT_EQ(0, S57IconSetSetup(&small, nullptr, 12, 10, 10, 5, 2));
  EXPECT_EQ(nullptr, S57IconPlace(&small, 1, 11, 5, 0, 0));
  EXPECT_EQ(nullptr, S57IconPlace(&small, 10, 5, 5, 0, 0));  // row 2 of a 2-row atlas
  EXPECT_EQ(nullptr, S57IconPlace(&small, 0, 5, 5, 0, 0));
  EXPECT_EQ(nullptr, S57IconPlace(&small, 12, 5, 5, 0, 0));
  EXPECT_NE(nullptr, S57IconPlace(&small, 9, 10, 10, 5, 5));
  S57IconSetFinish(&small);
  cairo_pattern_destroy(small.pattern);
  cairo_surface_destroy(small.surface);
  free(small.entries);
  pthread_mutex_destroy(&small.lock);
  EXPECT_EQ(-1, S57IconSetSetup(nullptr, nullptr, 10, 10, 10, 1, 1));
  icon_set_st bad = {};
  EXPECT_EQ(-1, S57IconSetSetup(&bad, nullptr, 10, 0, 10, 1, 1));
}

TEST_F(AtlasTest, LookupsAndLabelOffset) {
  struct {
    int id;
    bool valid;
    int xoff;
  } cases[] = {{0, false, 0}, {-1, false, 0}, {10, false, 0}, {1, true, 23},
               {3, true, 3},  {4, true, 25},  {9, true, 7}};
  for (auto &c : cases) {
    EXPECT_EQ(c.valid, S57IconGet(set, c.id) != nullptr) << c.id;
    EXPECT_EQ(c.xoff, S57IconGetXOffset(set, c.id)) << c.id;
  }
  EXPECT_EQ(0, S57IconGetXOffset(nullptr, 1));
}

TEST(Atlas, ApplyConfSkipsRowsOutsideTheSet) {
  icon_set_st *set = (icon_set_st *)calloc(1, sizeof(icon_set_st));
  ASSERT_EQ(0, S57IconSetSetup(set, nullptr, ICONS_CHART_COUNT, ICONS_CHART_CELL_W,
                               ICONS_CHART_CELL_H, ICONS_CHART_COLUMNS, ICONS_CHART_ROWS));
  EXPECT_EQ(1400, set->width);
  EXPECT_EQ(560, set->height);
  ASSERT_EQ(0, S57IconSetFinish(set));
  ASSERT_EQ(0, S57IconSetApplyConf(set, confIcons));
  for (int id = 140; id <= 143; id++) {
    EXPECT_EQ(2, set->entries[id].step);
    EXPECT_EQ(ICON_FLAG_SYMMETRIC, set->entries[id].flags);
  }
  EXPECT_EQ(30, set->entries[144].step);
  EXPECT_EQ(30, set->entries[145].step);
  EXPECT_EQ(0, set->entries[139].step);
  static const icon_conf_st odd[] = {{159, 1, 5}, {-3, 1, 5}, {5, 1, 0}, {6, 1, -2}, {7, 1, 3},
                                     {0, 0, 0}};
  ASSERT_EQ(0, S57IconSetApplyConf(set, odd));
  EXPECT_EQ(0, set->entries[5].step);
  EXPECT_EQ(0, set->entries[6].step);
  EXPECT_EQ(3, set->entries[7].step);
  EXPECT_EQ(-1, S57IconSetApplyConf(set, nullptr));
  EXPECT_EQ(-1, S57IconSetApplyConf(nullptr, confIcons));

  // the wind-barb table: ids 1 to 16 in steps of 5, the rest without cache
  icon_set_st *grib = (icon_set_st *)calloc(1, sizeof(icon_set_st));
  ASSERT_EQ(0, S57IconSetSetup(grib, nullptr, ICONS_GRIB_COUNT, ICONS_GRIB_CELL_W,
                               ICONS_GRIB_CELL_H, ICONS_GRIB_COLUMNS, ICONS_GRIB_ROWS));
  ASSERT_EQ(0, S57IconSetApplyConf(grib, confGribIcons));
  for (int id = 1; id < ICONS_GRIB_COUNT; id++)
    EXPECT_EQ(id <= 16 ? 5 : 0, grib->entries[id].step) << id;
  EXPECT_EQ(0, S57IconSetFree(grib));
  EXPECT_EQ(0, S57IconSetFree(set));
  EXPECT_EQ(-1, S57IconSetFree(nullptr));
}

// ---- plain drawing ----

TEST(Atlas, PlainDrawPlacesTheBoxByItsAnchor) {
  // chart geometry: id 2 has its box at (140, 0); anchor (10, 10); drawn at (100, 50) the
  // filled rectangle is (90, 40, w, h) and its top-left pixel is atlas pixel (140, 0)
  icon_set_st *set = (icon_set_st *)calloc(1, sizeof(icon_set_st));
  ASSERT_EQ(0, S57IconSetSetup(set, nullptr, ICONS_CHART_COUNT, 70, 70, 20, 8));
  icon_entry_st *e = S57IconPlace(set, 2, 20, 20, 10, 10);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(140, e->x);
  EXPECT_EQ(0, e->y);
  Rect(set->cr, e, 0, 0, 20, 20, BLUE);
  Rect(set->cr, e, 0, 0, 1, 1, RED);
  // paint beyond the box as well: a plain draw must not copy it
  Rect(set->cr, e, 20, 0, 30, 30, GREEN);
  ASSERT_EQ(0, S57IconSetFinish(set));

  Surface t(200, 100);
  EXPECT_EQ(0, S57IconDraw(t.cr, 100, 50, set, 2));
  EXPECT_EQ(RED, t.px(90, 40));
  EXPECT_EQ(BLUE, t.px(91, 40));
  EXPECT_EQ(BLUE, t.px(109, 59));
  EXPECT_EQ(0u, t.px(89, 40));
  EXPECT_EQ(0u, t.px(90, 39));
  EXPECT_EQ(0u, t.px(110, 59));
  EXPECT_EQ(0u, t.px(109, 60));
  EXPECT_EQ(400, Opaque(t.s));
  // the context's path is empty and its source is still the atlas pattern
  EXPECT_FALSE(cairo_has_current_point(t.cr));
  EXPECT_EQ(set->pattern, cairo_get_source(t.cr));
  // a scaled context draws the symbol scaled
  Surface u(200, 100);
  cairo_scale(u.cr, 2, 2);
  EXPECT_EQ(0, S57IconDraw(u.cr, 20, 20, set, 2));
  EXPECT_EQ(1600, Opaque(u.s));
  S57IconSetFree(set);
}

TEST_F(AtlasTest, InvalidIdsDrawNothing) {
  struct {
    int id;
    int rc;
    bool draws;
  } cases[] = {{0, -1, false}, {-1, -1, false}, {10, -1, false}, {9, 0, true}, {3, 0, false}};
  for (auto &c : cases) {
    Surface t(100, 100);
    icon_cache_ref_st h = {};
    EXPECT_EQ(c.rc, S57IconDraw(t.cr, 50, 50, set, c.id)) << c.id;
    EXPECT_EQ(c.rc, S57IconDrawRotate(t.cr, 50, 50, set, c.id, 1.0)) << c.id;
    EXPECT_EQ(c.rc, S57IconRotatedDrawCache(t.cr, 50, 50, &h, set, c.id, 30)) << c.id;
    EXPECT_EQ(c.draws, Opaque(t.s) > 0) << c.id;
  }
  Surface t(100, 100);
  icon_cache_ref_st h = {};
  EXPECT_EQ(-1, S57IconDraw(nullptr, 50, 50, set, 1));
  EXPECT_EQ(-1, S57IconDraw(t.cr, 50, 50, nullptr, 1));
  EXPECT_EQ(-1, S57IconDrawRotate(nullptr, 50, 50, set, 1, 0));
  EXPECT_EQ(-1, S57IconRotatedDrawCache(t.cr, 50, 50, nullptr, set, 1, 0));
  EXPECT_EQ(-1, S57IconRotatedDrawCache(nullptr, 50, 50, &h, set, 1, 0));
  EXPECT_EQ(-1, S57IconRotatedDrawCache(t.cr, 50, 50, &h, nullptr, 1, 0));
  EXPECT_EQ(0, Opaque(t.s));
  // a zero-filled record that was never built
  icon_set_st empty = {};
  EXPECT_EQ(-1, S57IconDraw(t.cr, 50, 50, &empty, 1));
}

// ---- rotation ----

// Reference rotation through the context's own transformation, cut to the unrotated box
// like the atlas's rotated draw.
void ReferenceRotate(cairo_t *cr, icon_set_st *set, int id, double px, double py, double a) {
  const icon_entry_st *e = S57IconGet(set, id);
  cairo_save(cr);
  cairo_rectangle(cr, px - e->anchor_x, py - e->anchor_y, e->w, e->h);
  cairo_clip(cr);
  cairo_translate(cr, px, py);
  cairo_rotate(cr, a);
  S57IconDraw(cr, 0, 0, set, id);
  cairo_restore(cr);
}

TEST_F(AtlasTest, PlainRotatedAndCachedAgree) {
  const int angles[] = {0, 90, 180, 270, 37, 143, 217, 323, -90, 450};
  for (int id : {1, 2}) {
    for (int deg : angles) {
      SCOPED_TRACE(testing::Message() << "id " << id << " angle " << deg);
      Surface rot(80, 80), cache(80, 80), ref(80, 80);
      icon_cache_ref_st h = {};
      ASSERT_EQ(0, S57IconDrawRotate(rot.cr, 40, 40, set, id, deg * M_PI / 180));
      ASSERT_EQ(0, S57IconRotatedDrawCache(cache.cr, 40, 40, &h, set, id, deg));
      EXPECT_EQ(set, h.set);
      EXPECT_EQ(id, h.id);
      EXPECT_EQ(deg, h.angle);
      ReferenceRotate(ref.cr, set, id, 40, 40, deg * M_PI / 180);
      EXPECT_LE(MaxDiff(rot.s, cache.s), kTol);
      EXPECT_LE(MaxDiff(rot.s, ref.s), kTol);
      if (deg % 360 == 0) {
        Surface plain(80, 80);
        ASSERT_EQ(0, S57IconDraw(plain.cr, 40, 40, set, id));
        EXPECT_EQ(0, MaxDiff(plain.s, rot.s));
        EXPECT_EQ(0, MaxDiff(plain.s, cache.s));
      }
      EXPECT_EQ(0, S57IconRotatedReleaseCache(&h));
    }
  }
}

TEST_F(AtlasTest, PositiveAnglesTurnClockwise) {
  // the red block of id 1 sits above and right of the anchor: (dx 2..10, dy -16..-10)
  struct {
    int deg;
    int dx, dy;  // a pixel inside the block after turning
  } cases[] = {{0, 6, -13}, {90, 13, 6}, {180, -6, 13}, {270, -13, -6}};
  for (auto &c : cases) {
    Surface rot(80, 80), cache(80, 80);
    icon_cache_ref_st h = {};
    S57IconDrawRotate(rot.cr, 40, 40, set, 1, c.deg * M_PI / 180);
    S57IconRotatedDrawCache(cache.cr, 40, 40, &h, set, 1, c.deg);
    EXPECT_EQ(RED, rot.px(40 + c.dx, 40 + c.dy)) << c.deg;
    EXPECT_EQ(RED, cache.px(40 + c.dx, 40 + c.dy)) << c.deg;
    S57IconRotatedReleaseCache(&h);
  }
}

TEST_F(AtlasTest, RotatedDrawCutsCornersToTheBox) {
  Surface t(100, 100);
  S57IconDrawRotate(t.cr, 50, 50, set, 1, 45 * M_PI / 180);
  int outside = 0;
  for (int y = 0; y < 100; y++)
    for (int x = 0; x < 100; x++)
      if ((x < 30 || x >= 70 || y < 30 || y >= 70) && t.px(x, y) != 0) outside++;
  EXPECT_EQ(0, outside);
  EXPECT_GT(Opaque(t.s), 100);
}

// ---- the cache slot rule and the mirror cases ----

TEST(Atlas, CacheSlotRule) {
  struct {
    uint32_t flags;
    int step, angle, slot, sx, sy;
  } cases[] = {
      {0, 2, 359, 180, 1, 1},  {0, 2, -1, 180, 1, 1},   {0, 2, 1, 1, 1, 1},
      {0, 2, 360, 0, 1, 1},    {0, 2, 721, 1, 1, 1},    {0, 2, 3, 2, 1, 1},
      {1, 2, 100, 40, 1, -1},  {1, 2, 200, 10, -1, -1}, {1, 2, 300, 30, -1, 1},
      {1, 2, 90, 45, 1, -1},   {1, 2, 89, 45, 1, 1},    {1, 2, 270, 45, -1, 1},
      {1, 30, 44, 1, 1, 1},    {1, 30, 45, 2, 1, 1},    {1, 30, 90, 3, 1, -1},
      {1, 30, -45, 2, -1, 1},  {0, 5, 178, 36, 1, 1},   {0, 500, 300, -1, 0, 0},
      {0, 0, 10, -1, 0, 0},
  };
  for (auto &c : cases) {
    icon_entry_st e = {};
    e.flags = c.flags;
    e.step = c.step;
    int sx = 0, sy = 0;
    int slot = S57IconCacheSlot(&e, c.angle, &sx, &sy);
    EXPECT_EQ(c.slot, slot) << c.flags << " " << c.step << " " << c.angle;
    if (slot >= 0) {
      EXPECT_EQ(c.sx, sx) << c.angle;
      EXPECT_EQ(c.sy, sy) << c.angle;
    }
  }
  EXPECT_EQ(-1, S57IconCacheSlot(nullptr, 0, nullptr, nullptr));
}

TEST_F(AtlasTest, SlotCountsAndRounding) {
  icon_cache_ref_st h = {};
  ASSERT_EQ(0, S57IconRotatedGetCache(&h, set, 4, 0));  // symmetric, step 2: 46 slots
  EXPECT_EQ(46, set->entries[4].slots);
  ASSERT_EQ(0, S57IconRotatedGetCache(&h, set, 1, 0));  // step 1: 361 slots
  EXPECT_EQ(361, set->entries[1].slots);
  EXPECT_EQ(0, S57IconRotatedReleaseCache(&h));
  // angle 37 with step 2 is drawn from slot 19: the 38-degree image
  Surface a(80, 80), b(80, 80);
  icon_cache_ref_st h1 = {}, h2 = {};
  S57IconRotatedDrawCache(a.cr, 40, 40, &h1, set, 4, 37);
  S57IconRotatedDrawCache(b.cr, 40, 40, &h2, set, 4, 38);
  EXPECT_EQ(0, MaxDiff(a.s, b.s));
  EXPECT_EQ(2, set->entries[4].cache[19].users);
  S57IconRotatedReleaseCache(&h1);
  S57IconRotatedReleaseCache(&h2);
}

TEST_F(AtlasTest, ANewAngleOfTheHeldSlotKeepsItsImage) {
  icon_cache_ref_st h = {};
  ASSERT_EQ(0, S57IconRotatedGetCache(&h, set, 4, 37));  // slot 19
  cairo_surface_t *img = set->entries[4].cache[19].surface;
  ASSERT_NE(nullptr, img);
  ASSERT_EQ(0, S57IconRotatedGetCache(&h, set, 4, 38));  // slot 19 again: kept, not made anew
  EXPECT_EQ(img, set->entries[4].cache[19].surface);
  EXPECT_EQ(1, set->entries[4].cache[19].users);
  EXPECT_EQ(38, h.angle);
  ASSERT_EQ(0, S57IconRotatedGetCache(&h, set, 4, 40));  // slot 20: the last user leaves 19
  EXPECT_EQ(nullptr, set->entries[4].cache[19].surface);
  EXPECT_EQ(0, set->entries[4].cache[19].users);
  EXPECT_EQ(1, set->entries[4].cache[20].users);
  EXPECT_EQ(0, S57IconRotatedReleaseCache(&h));
  EXPECT_EQ(nullptr, set->entries[4].cache[20].surface);
}

TEST_F(AtlasTest, MirroredQuadrantsMatchTrueRotation) {
  // id 2: symmetric, even box with the anchor at its centre: the mirrored cache images are
  // exact
  for (int deg : {90, 100, 135, 180, 200, 269, 270, 300, 359}) {
    Surface rot(80, 80), cache(80, 80);
    icon_cache_ref_st h = {};
    S57IconDrawRotate(rot.cr, 40, 40, set, 2, deg * M_PI / 180);
    ASSERT_EQ(0, S57IconRotatedDrawCache(cache.cr, 40, 40, &h, set, 2, deg));
    EXPECT_LE(MaxDiff(rot.s, cache.s), kTol) << deg;
    // the red bar below the anchor ends up where the true rotation puts it
    S57IconRotatedReleaseCache(&h);
  }
  // id 4: symmetric with the odd 45 x 45 box and anchor (22, 22): the mirror about the box
  // centre lands within one pixel of the true rotation
  for (int deg : {100, 200, 300}) {
    Surface rot(80, 80), cache(80, 80);
    icon_cache_ref_st h = {};
    S57IconDrawRotate(rot.cr, 40, 40, set, 4, deg * M_PI / 180);
    ASSERT_EQ(0, S57IconRotatedDrawCache(cache.cr, 40, 40, &h, set, 4, deg));
    int best = 255;
    for (int dy = -1; dy <= 1; dy++)
      for (int dx = -1; dx <= 1; dx++) best = std::min(best, MaxDiff(rot.s, cache.s, dx, dy));
    EXPECT_LE(best, kTol) << deg;
    S57IconRotatedReleaseCache(&h);
  }
}

TEST_F(AtlasTest, MirrorFlipsAnAsymmetricSlotImage) {
  // marking the asymmetric id 1 symmetric shows the raw fold: at 270 degrees the slot image
  // of 90 degrees is mirrored left to right, which puts the red block low left instead of
  // high left where the true rotation has it
  static const icon_conf_st conf[] = {{1, 1, 90}, {0, 0, 0}};
  S57IconSetApplyConf(set, conf);
  Surface t(80, 80), rot(80, 80);
  icon_cache_ref_st h = {};
  ASSERT_EQ(0, S57IconRotatedDrawCache(t.cr, 40, 40, &h, set, 1, 270));
  EXPECT_EQ(1, set->entries[1].cache[1].users);
  S57IconDrawRotate(rot.cr, 40, 40, set, 1, 270 * M_PI / 180);
  EXPECT_EQ(RED, t.px(40 - 13, 40 + 6));
  EXPECT_EQ(RED, rot.px(40 - 13, 40 - 6));
  EXPECT_NE(RED, t.px(40 - 13, 40 - 6));
  S57IconRotatedReleaseCache(&h);
}

// Laid straight into the pixels, a turned image is what cairo lays from the same slot, over a
// translucent ground, partly off the target's edges and inside a clip of two rectangles.
TEST_F(AtlasTest, StraightLaysAreCairosPixels) {
  struct Place {
    int x, y;
  } places[] = {{40, 40}, {3, 5}, {76, 62}, {-30, 40}};
  for (bool clipped : {false, true})
    for (int id : {1, 2, 4})
      for (int deg : {0, 37, 90, 135, 200, 300, 359})
        for (const Place &at : places) {
          Surface cairo(80, 70), ours(80, 70);
          for (Surface *s : {&cairo, &ours}) {
            cairo_surface_flush(s->s);
            unsigned char *d = cairo_image_surface_get_data(s->s);
            for (int y = 0; y < 70; y++)
              for (int x = 0; x < 80; x++) {
                const uint32_t a = (x * 7 + y * 13) % 256;
                *(uint32_t *)(d + y * cairo_image_surface_get_stride(s->s) + 4 * x) = a << 24 | (a / 2) << 8 | a / 3;
              }
            cairo_surface_mark_dirty(s->s);
            if (clipped) {
              cairo_rectangle(s->cr, 0, 0, 38, 70);
              cairo_rectangle(s->cr, 50, 30, 30, 20);
              cairo_clip(s->cr);
            }
          }
          icon_cache_ref_st h1 = {}, h2 = {};
          ASSERT_EQ(0, S57IconRotatedDrawCache(cairo.cr, at.x, at.y, &h1, set, id, deg));
          px_target_st t;
          ASSERT_TRUE(PxTargetBegin(&t, ours.cr));
          ASSERT_EQ(0, S57IconRotatedBlitCache(&t, at.x, at.y, &h2, set, id, deg));
          PxTargetEnd(&t);
          EXPECT_EQ(0, MaxDiff(cairo.s, ours.s)) << "id " << id << " at " << deg << " deg, " << at.x << "," << at.y
                                                 << (clipped ? " clipped" : "");
          for (int y = 0; y < 70; y++)  // MaxDiff leaves the border out
            for (int x : {0, 79}) ASSERT_EQ(cairo.px(x, y), ours.px(x, y));
          for (int x = 0; x < 80; x++)
            for (int y : {0, 69}) ASSERT_EQ(cairo.px(x, y), ours.px(x, y));
          S57IconRotatedReleaseCache(&h1);
          S57IconRotatedReleaseCache(&h2);
        }
  // A symbol turned on the fly is left to cairo; a target not held draws nothing.
  Surface s(80, 80);
  px_target_st t;
  ASSERT_TRUE(PxTargetBegin(&t, s.cr));
  icon_cache_ref_st h = {};
  EXPECT_EQ(1, S57IconRotatedBlitCache(&t, 40, 40, &h, set, 9, 30));
  EXPECT_EQ(nullptr, h.set);
  PxTargetEnd(&t);
  EXPECT_EQ(-1, S57IconRotatedBlitCache(&t, 40, 40, &h, set, 1, 30));
  EXPECT_EQ(0, Opaque(s.s));
}

// ---- the cache: holding, sharing and releasing slots ----

TEST_F(AtlasTest, CacheHitPathAndSharing) {
  icon_cache_ref_st h1 = {}, h2 = {};
  ASSERT_EQ(0, S57IconRotatedGetCache(&h1, set, 4, 44));  // slot 22
  icon_cache_slot_st *slot = &set->entries[4].cache[22];
  cairo_surface_t *img = slot->surface;
  ASSERT_NE(nullptr, img);
  EXPECT_EQ(1, slot->users);
  // the same set, id and angle again: a hit that changes nothing
  EXPECT_EQ(0, S57IconRotatedGetCache(&h1, set, 4, 44));
  EXPECT_EQ(1, slot->users);
  // a second handle shares the image
  ASSERT_EQ(0, S57IconRotatedGetCache(&h2, set, 4, 44));
  EXPECT_EQ(2, slot->users);
  EXPECT_EQ(img, slot->surface);
  // drawing through a holding handle at the same angle re-renders nothing
  Surface t(80, 80);
  ASSERT_EQ(0, S57IconRotatedDrawCache(t.cr, 40, 40, &h1, set, 4, 44));
  ASSERT_EQ(0, S57IconRotatedDrawCache(t.cr, 40, 40, &h1, set, 4, 44));
  EXPECT_EQ(2, slot->users);
  EXPECT_EQ(img, slot->surface);
  // moving to another angle in the same slot releases and re-takes it; the image survives
  // because h2 still holds it
  ASSERT_EQ(0, S57IconRotatedGetCache(&h1, set, 4, 43));
  EXPECT_EQ(43, h1.angle);
  EXPECT_EQ(2, slot->users);
  EXPECT_EQ(img, slot->surface);
  // releasing one keeps the image, the second destroys it
  EXPECT_EQ(0, S57IconRotatedReleaseCache(&h1));
  EXPECT_EQ(nullptr, h1.set);
  EXPECT_EQ(0, h1.id);
  EXPECT_EQ(43, h1.angle);
  EXPECT_EQ(1, slot->users);
  EXPECT_EQ(img, slot->surface);
  EXPECT_EQ(0, S57IconRotatedReleaseCache(&h2));
  EXPECT_EQ(0, slot->users);
  EXPECT_EQ(nullptr, slot->surface);
  // releasing an empty handle is fine; a null handle is not
  EXPECT_EQ(0, S57IconRotatedReleaseCache(&h2));
  EXPECT_EQ(-1, S57IconRotatedReleaseCache(nullptr));
  // moving a handle to another slot drops the old one
  ASSERT_EQ(0, S57IconRotatedGetCache(&h1, set, 4, 10));
  ASSERT_EQ(0, S57IconRotatedGetCache(&h1, set, 4, 20));
  EXPECT_EQ(0, set->entries[4].cache[5].users);
  EXPECT_EQ(nullptr, set->entries[4].cache[5].surface);
  EXPECT_EQ(1, set->entries[4].cache[10].users);
  // and to another symbol
  ASSERT_EQ(0, S57IconRotatedGetCache(&h1, set, 1, 20));
  EXPECT_EQ(0, set->entries[4].cache[10].users);
  EXPECT_EQ(1, set->entries[1].cache[20].users);
  S57IconRotatedReleaseCache(&h1);
}

TEST_F(AtlasTest, CacheRefusals) {
  icon_cache_ref_st h = {};
  EXPECT_EQ(-1, S57IconRotatedGetCache(nullptr, set, 1, 0));
  EXPECT_EQ(-1, S57IconRotatedGetCache(&h, nullptr, 1, 0));
  EXPECT_EQ(-1, S57IconRotatedGetCache(&h, set, 0, 0));
  EXPECT_EQ(-1, S57IconRotatedGetCache(&h, set, 10, 0));
  EXPECT_EQ(-1, S57IconRotatedGetCache(&h, set, 9, 0));  // no step
  // a step larger than a turn: one slot, and 300 degrees rounds past it
  static const icon_conf_st conf[] = {{9, 0, 500}, {0, 0, 0}};
  S57IconSetApplyConf(set, conf);
  EXPECT_EQ(-1, S57IconRotatedGetCache(&h, set, 9, 300));
  EXPECT_EQ(0, S57IconRotatedGetCache(&h, set, 9, 100));
  EXPECT_EQ(0, S57IconRotatedReleaseCache(&h));
  Surface t(40, 40);
  EXPECT_EQ(-1, S57IconRotatedDrawCache(t.cr, 20, 20, &h, set, 9, 300));
  EXPECT_EQ(0, Opaque(t.s));
  // a handle whose release fails makes taking a new slot fail the same way
  icon_cache_ref_st stale = {set, 3, 0};  // id 3 has no cache
  EXPECT_EQ(-1, S57IconRotatedReleaseCache(&stale));
  EXPECT_EQ(-1, S57IconRotatedGetCache(&stale, set, 1, 0));
  icon_cache_ref_st beyond = {set, 10, 0};
  EXPECT_EQ(-1, S57IconRotatedReleaseCache(&beyond));
}

TEST_F(AtlasTest, SymbolWithoutStepTurnsOnTheFly) {
  Surface a(80, 80), b(80, 80);
  icon_cache_ref_st h = {};
  ASSERT_EQ(0, S57IconRotatedDrawCache(a.cr, 40, 40, &h, set, 9, 30));
  S57IconDrawRotate(b.cr, 40, 40, set, 9, 30 * M_PI / 180);
  EXPECT_EQ(0, MaxDiff(a.s, b.s));
  EXPECT_EQ(nullptr, h.set);
  EXPECT_EQ(0, h.id);
  EXPECT_EQ(0, h.angle);
  EXPECT_EQ(nullptr, set->entries[9].cache);
}

TEST_F(AtlasTest, InitAndFreeCache) {
  EXPECT_EQ(0, S57IconRotatedInitCache(set, 1));
  EXPECT_EQ(361, set->entries[1].slots);
  EXPECT_EQ(-16, S57IconRotatedInitCache(set, 1));
  EXPECT_EQ(-1, S57IconRotatedInitCache(set, 9));  // no step
  EXPECT_EQ(-1, S57IconRotatedInitCache(set, 0));
  EXPECT_EQ(-1, S57IconRotatedInitCache(nullptr, 1));
  icon_cache_ref_st h = {};
  ASSERT_EQ(0, S57IconRotatedGetCache(&h, set, 1, 90));
  ASSERT_EQ(0, S57IconRotatedReleaseCache(&h));
  ASSERT_EQ(0, S57IconRotatedGetCache(&h, set, 1, 91));
  h = {};  // forget the handle: freeing the cache destroys its image
  EXPECT_EQ(0, S57IconRotatedFreeCache(set, 1));
  EXPECT_EQ(nullptr, set->entries[1].cache);
  EXPECT_EQ(0, set->entries[1].slots);
  EXPECT_EQ(0, set->entries[1].step);
  EXPECT_EQ(0u, set->entries[1].flags);
  EXPECT_EQ(-1, S57IconRotatedFreeCache(set, 10));
  EXPECT_EQ(-1, S57IconRotatedFreeCache(nullptr, 1));
  // from now on the symbol turns on the fly
  Surface t(80, 80);
  EXPECT_EQ(0, S57IconRotatedDrawCache(t.cr, 40, 40, &h, set, 1, 90));
  EXPECT_EQ(nullptr, h.set);
  EXPECT_EQ(RED, t.px(40 + 13, 40 + 6));
}

// Freeing a set whose caches hold rendered slots releases every slot image and the atlas:
// afterwards only the test's own references remain.
TEST_F(AtlasTest, FreeingASetWithRenderedSlots) {
  icon_cache_ref_st h[4] = {};
  for (int i = 0; i < 4; i++) ASSERT_EQ(0, S57IconRotatedGetCache(&h[i], set, 1 + (i % 2), i * 40));
  std::vector<cairo_surface_t *> kept;
  for (int id : {1, 2}) {
    const icon_entry_st *e = S57IconGet(set, id);
    ASSERT_NE(nullptr, e);
    for (int k = 0; k < e->slots; k++)
      if (e->cache[k].surface) kept.push_back(cairo_surface_reference(e->cache[k].surface));
  }
  ASSERT_EQ(4u, kept.size());
  kept.push_back(cairo_surface_reference(set->surface));
  // The handles are simply dropped, as at shutdown.
  ASSERT_EQ(0, S57IconSetFree(set));
  set = nullptr;
  for (cairo_surface_t *s : kept) {
    EXPECT_EQ(1u, cairo_surface_get_reference_count(s));
    cairo_surface_destroy(s);
  }
}

// ---- combining ----

TEST_F(AtlasTest, CombineToSurface) {
  cairo_surface_t *s = S57IconCombine2Surf(set, 1, -1);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(40, cairo_image_surface_get_width(s));
  EXPECT_EQ(40, cairo_image_surface_get_height(s));
  Surface plain(40, 40);
  S57IconDraw(plain.cr, 20, 20, set, 1);
  EXPECT_EQ(0, MaxDiff(s, plain.s));
  cairo_surface_destroy(s);

  // id 9 (8 x 8, green) with overlay 1 (40 x 40): the overlay is cut to 8 x 8
  s = S57IconCombine2Surf(set, 9, 1);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(8, cairo_image_surface_get_width(s));
  EXPECT_EQ(GREEN, PixelOf(s, 0, 0));  // overlay box is transparent there
  cairo_surface_destroy(s);

  // id 1 with overlay 9 drawn over its top-left corner
  s = S57IconCombine2Surf(set, 1, 9);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(GREEN, PixelOf(s, 3, 3));
  EXPECT_EQ(BLUE, PixelOf(s, 20, 20));
  cairo_surface_destroy(s);

  EXPECT_EQ(nullptr, S57IconCombine2Surf(nullptr, 1, -1));
  EXPECT_EQ(nullptr, S57IconCombine2Surf(set, 0, -1));
  EXPECT_EQ(nullptr, S57IconCombine2Surf(set, 10, -1));
}

// ---- concurrency ----

TEST_F(AtlasTest, ThreadsDrawingAtOnceGetTheSameResults) {
  const int kAngles = 24;
  std::vector<std::vector<uint32_t>> expected(kAngles);
  auto render = [&](int k, std::vector<uint32_t> *out, icon_cache_ref_st *h) {
    Surface t(240, 80);
    int deg = k * 37;
    S57IconDraw(t.cr, 40, 40, set, 1 + k % 2);
    S57IconDrawRotate(t.cr, 120, 40, set, 1 + k % 2, deg * M_PI / 180);
    S57IconRotatedDrawCache(t.cr, 200, 40, h, set, k % 2 ? 4 : 2, deg);
    cairo_surface_flush(t.s);
    out->clear();
    for (int y = 0; y < 80; y++)
      for (int x = 0; x < 240; x++) out->push_back(t.px(x, y));
  };
  for (int k = 0; k < kAngles; k++) {
    icon_cache_ref_st h = {};
    render(k, &expected[k], &h);
    S57IconRotatedReleaseCache(&h);
  }
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      icon_cache_ref_st h = {};
      std::vector<uint32_t> got;
      for (int round = 0; round < 20; round++) {
        int k = (round * 5 + t * 7) % kAngles;
        render(k, &got, &h);
        if (got != expected[k]) mismatches[t]++;
      }
      S57IconRotatedReleaseCache(&h);
    });
  }
  for (auto &th : threads) th.join();
  for (int t = 0; t < 4; t++) EXPECT_EQ(0, mismatches[t]) << "thread " << t;
  for (int id : {2, 4})
    for (int i = 0; i < set->entries[id].slots; i++) EXPECT_EQ(0, set->entries[id].cache[i].users);
}

}  // namespace
