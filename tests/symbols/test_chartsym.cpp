// Tests of the chart, POI and wind-barb atlases: geometry of every symbol, colours at known
// pixels in every palette, transparent cell margins, symmetry and direction of turned symbols.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <initializer_list>
#include <string>

#include "symbols/atlas.h"
#include "symbols/chartsym.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"

namespace {

const std::string kResources = std::string(NV_BINARY_DIR) + "/resources";

class ChartAtlas : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(0, FontsInit(kResources.c_str()));
    ASSERT_EQ(0, PaletteInit());
    ASSERT_EQ(0, S57IconsInit());
  }
  static void TearDownTestSuite() {
    S57IconsFree();
    PaletteFree();
    FontsFree();
  }
};

struct rgba {
  double r, g, b, a;  // not premultiplied, 0 to 1
};

// Pixel (x, y) of a symbol's box in its atlas.
rgba BoxPixel(icon_set_st *set, int id, int x, int y) {
  const icon_entry_st *e = &set->entries[id];
  cairo_surface_flush(set->surface);
  const unsigned char *data = cairo_image_surface_get_data(set->surface);
  int stride = cairo_image_surface_get_stride(set->surface);
  uint32_t p = *(const uint32_t *)(data + (e->y + y) * stride + 4 * (e->x + x));
  double a = ((p >> 24) & 0xff) / 255.0;
  rgba c = {0, 0, 0, a};
  if (a > 0) {
    c.r = ((p >> 16) & 0xff) / 255.0 / a;
    c.g = ((p >> 8) & 0xff) / 255.0 / a;
    c.b = (p & 0xff) / 255.0 / a;
  }
  return c;
}

// Largest alpha in the 3 x 3 pixels around (x, y) of the box.
double MaxAlphaAround(icon_set_st *set, int id, int x, int y) {
  double m = 0;
  for (int dy = -1; dy <= 1; dy++)
    for (int dx = -1; dx <= 1; dx++) m = fmax(m, BoxPixel(set, id, x + dx, y + dy).a);
  return m;
}

// Boxes and anchors of the chart symbols, by runs of ids.
struct box_row {
  int first, last, w, h, ax, ay;
};

const box_row kChartBoxes[] = {
    {1, 1, 9, 9, 4, 4},         {2, 4, 20, 20, 10, 10},     {5, 5, 40, 40, 20, 20},
    {6, 6, 30, 30, 15, 15},     {7, 7, 50, 50, 25, 25},     {8, 8, 30, 30, 15, 15},
    {9, 9, 40, 40, 20, 20},     {10, 13, 30, 30, 15, 15},   {14, 14, 35, 35, 6, 20},
    {15, 15, 36, 36, 18, 18},   {16, 16, 35, 35, 6, 20},    {17, 20, 38, 38, 19, 19},
    {21, 23, 30, 30, 15, 15},   {24, 24, 33, 33, 16, 16},   {25, 27, 40, 40, 20, 20},
    {28, 28, 13, 13, 6, 6},     {29, 30, 14, 14, 7, 7},     {31, 33, 20, 20, 9, 9},
    {34, 34, 10, 10, 5, 5},     {35, 35, 30, 30, 14, 14},   {36, 37, 10, 10, 5, 5},
    {38, 40, 25, 25, 12, 12},   {41, 43, 20, 20, 10, 10},   {44, 44, 25, 25, 13, 13},
    {45, 45, 40, 40, 20, 20},   {46, 47, 33, 25, 16, 13},   {48, 48, 33, 33, 16, 16},
    {49, 49, 36, 36, 18, 18},   {50, 54, 50, 50, 25, 25},   {55, 55, 15, 15, 8, 8},
    {56, 56, 40, 40, 20, 20},   {57, 57, 30, 30, 15, 15},   {58, 76, 30, 30, 15, 15},
    {77, 84, 24, 24, 12, 12},   {85, 89, 30, 30, 15, 15},   {90, 93, 24, 24, 12, 12},
    {94, 97, 36, 36, 18, 18},   {98, 99, 30, 30, 15, 15},   {100, 102, 24, 24, 12, 12},
    {103, 103, 9, 9, 4, 4},     {104, 105, 30, 30, 15, 15}, {106, 107, 16, 16, 8, 8},
    {108, 108, 9, 9, 4, 4},     {109, 109, 22, 22, 11, 11}, {110, 111, 16, 16, 8, 8},
    {112, 112, 45, 45, 22, 22}, {113, 113, 30, 30, 15, 15}, {114, 135, 26, 26, 13, 13},
    {136, 136, 45, 45, 22, 22}, {137, 137, 9, 9, 4, 4},     {138, 139, 30, 30, 15, 15},
    {140, 143, 45, 45, 22, 22}, {144, 145, 25, 25, 12, 12}, {146, 152, 30, 30, 15, 15},
    {153, 156, 20, 20, 10, 10}, {157, 158, 32, 32, 16, 16},
};

const box_row kGribBoxes[] = {{1, 31, 80, 80, 40, 40}};

void ExpectBoxes(icon_set_st *set, const box_row *rows, size_t n, int last_id) {
  int covered = 0;
  for (size_t r = 0; r < n; r++) {
    for (int id = rows[r].first; id <= rows[r].last; id++) {
      SCOPED_TRACE(id);
      covered++;
      const icon_entry_st *e = S57IconGet(set, id);
      ASSERT_NE(nullptr, e);
      EXPECT_EQ((id % set->columns) * set->cell_width, e->x);
      EXPECT_EQ((id / set->columns) * set->cell_height, e->y);
      EXPECT_EQ(rows[r].w, e->w);
      EXPECT_EQ(rows[r].h, e->h);
      EXPECT_EQ(rows[r].ax, e->anchor_x);
      EXPECT_EQ(rows[r].ay, e->anchor_y);
      EXPECT_LE(e->w, set->cell_width);
      EXPECT_LE(e->h, set->cell_height);
      double ink = 0;
      for (int y = 0; y < e->h; y++)
        for (int x = 0; x < e->w; x++) ink = fmax(ink, BoxPixel(set, id, x, y).a);
      EXPECT_GT(ink, 0.3) << "nothing painted";
    }
  }
  EXPECT_EQ(last_id, covered);  // ids 1 to last_id, each once
}

TEST_F(ChartAtlas, EverySetOfEveryPaletteIsBuiltWithItsGeometry) {
  struct {
    icon_set_st **sets;
    int count, cw, ch, cols, rows;
  } kinds[] = {
      {Icons, 159, 70, 70, 20, 8},
      {POIIcons, 91, 100, 60, 20, 5},
      {GribIcons, 33, 84, 84, 17, 2},
  };
  for (auto &k : kinds) {
    for (int i = 0; i < 3; i++) {
      icon_set_st *set = k.sets[i];
      ASSERT_NE(nullptr, set);
      EXPECT_EQ(Palettes.palettes[i], set->palette);
      EXPECT_EQ(k.count, set->count);
      EXPECT_EQ(k.cw, set->cell_width);
      EXPECT_EQ(k.ch, set->cell_height);
      EXPECT_EQ(k.cols, set->columns);
      EXPECT_EQ(k.rows, set->rows);
      EXPECT_EQ(k.cw * k.cols, set->width);
      EXPECT_EQ(k.ch * k.rows, set->height);
      EXPECT_EQ(nullptr, set->cr);
      EXPECT_NE(nullptr, set->pattern);
      ASSERT_NE(nullptr, set->surface);
      EXPECT_EQ(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_format(set->surface));
      EXPECT_EQ(set->width, cairo_image_surface_get_width(set->surface));
      EXPECT_EQ(set->height, cairo_image_surface_get_height(set->surface));
    }
  }
}

TEST_F(ChartAtlas, EverySymbolHasItsBoxAnchorAndInkInEveryPalette) {
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    ExpectBoxes(Icons[i], kChartBoxes, sizeof kChartBoxes / sizeof kChartBoxes[0], 158);
    ExpectBoxes(GribIcons[i], kGribBoxes, 1, 31);
    // The wind barb 32 and the id 0 entries stay empty.
    const icon_entry_st *e32 = S57IconGet(GribIcons[i], 32);
    ASSERT_NE(nullptr, e32);
    EXPECT_EQ(0, e32->w);
    EXPECT_EQ(0, e32->h);
    EXPECT_EQ(0, GribIcons[i]->entries[0].w);
    EXPECT_EQ(0, Icons[i]->entries[0].w);
  }
}

TEST_F(ChartAtlas, NightAndTraditionalAtlasesHaveTheDayGeometry) {
  for (icon_set_st **sets : {Icons, POIIcons, GribIcons}) {
    for (int p = 1; p < 3; p++) {
      for (int id = 0; id < sets[0]->count; id++) {
        SCOPED_TRACE(id);
        const icon_entry_st &d = sets[0]->entries[id], &o = sets[p]->entries[id];
        EXPECT_EQ(d.x, o.x);
        EXPECT_EQ(d.y, o.y);
        EXPECT_EQ(d.w, o.w);
        EXPECT_EQ(d.h, o.h);
        EXPECT_EQ(d.anchor_x, o.anchor_x);
        EXPECT_EQ(d.anchor_y, o.anchor_y);
        EXPECT_EQ(d.flags, o.flags);
        EXPECT_EQ(d.step, o.step);
      }
    }
  }
}

// Rotated drawing samples around the anchor beyond the box, so everything outside the boxes
// must stay transparent.
TEST_F(ChartAtlas, EverythingOutsideTheBoxesIsTransparent) {
  for (icon_set_st **sets : {Icons, GribIcons}) {
    for (int p = 0; p < 3; p++) {
      icon_set_st *set = sets[p];
      cairo_surface_flush(set->surface);
      const unsigned char *data = cairo_image_surface_get_data(set->surface);
      int stride = cairo_image_surface_get_stride(set->surface);
      int stray = 0;
      for (int y = 0; y < set->height; y++) {
        for (int x = 0; x < set->width; x++) {
          int id = (y / set->cell_height) * set->columns + x / set->cell_width;
          bool inside = false;
          if (id > 0 && id < set->count) {
            const icon_entry_st &e = set->entries[id];
            inside = x >= e.x && x < e.x + e.w && y >= e.y && y < e.y + e.h;
          }
          uint32_t px = *(const uint32_t *)(data + y * stride + 4 * x);
          if (!inside && (px >> 24) != 0) stray++;
        }
      }
      EXPECT_EQ(0, stray) << "palette " << p << " of a " << set->count << "-id set";
    }
  }
}

TEST_F(ChartAtlas, RotationSettingsOfAISTargetsAndWindBarbs) {
  for (int p = 0; p < 3; p++) {
    for (int id = 1; id < Icons[p]->count; id++) {
      SCOPED_TRACE(id);
      const icon_entry_st &e = Icons[p]->entries[id];
      int step = (id >= 140 && id <= 143) ? 2 : (id == 144 || id == 145) ? 30 : 0;
      EXPECT_EQ(step, e.step);
      EXPECT_EQ(step ? ICON_FLAG_SYMMETRIC : 0u, e.flags);
    }
    for (int id = 1; id < GribIcons[p]->count; id++) {
      SCOPED_TRACE(id);
      EXPECT_EQ(id <= 16 ? 5 : 0, GribIcons[p]->entries[id].step);
      EXPECT_EQ(0u, GribIcons[p]->entries[id].flags);
    }
  }
}

// A pixel of a symbol's box that shows one colour id of the palette, with the alpha the
// artwork gives it.
struct sample_row {
  bool grib;  // wind-barb set, else chart set
  int id, x, y, colour;
  double alpha, tolerance;
};

const sample_row kSamples[] = {
    {false, 1, 4, 4, 19, 1, 0.06},       // pile dot
    {false, 2, 10, 10, 3, 1, 0.06},      // obstruction discs: drying, shallow, deep
    {false, 3, 10, 10, 1, 1, 0.06},      {false, 4, 10, 10, 2, 1, 0.06},
    {false, 10, 15, 4, 4, 0.8, 0.06},    // caution ring, magenta at alpha 0.8
    {false, 42, 10, 15, 1, 1, 0.06},     // rock on the shallow tint
    {false, 43, 10, 15, 2, 1, 0.06},     {false, 53, 25, 35, 41, 0.5, 0.06},
    {false, 58, 17, 12, 45, 1, 0.06},    // green can
    {false, 60, 17, 12, 45, 1, 0.06},    // green over red can
    {false, 60, 14, 18, 44, 1, 0.06},    {false, 62, 17, 12, 44, 1, 0.06},
    {false, 70, 11, 15, 47, 1, 0.06},    // safe water: white left, red right
    {false, 70, 18, 15, 44, 1, 0.06},    {false, 72, 17, 12, 46, 1, 0.06},
    {false, 77, 10, 8, 45, 1, 0.06},     // beacons
    {false, 79, 10, 8, 45, 1, 0.06},     {false, 79, 10, 15, 44, 1, 0.06},
    {false, 81, 10, 10, 47, 1, 0.06},    {false, 81, 13, 10, 44, 1, 0.06},
    {false, 99, 14, 11, 42, 1, 0.06},    // light star
    {false, 106, 5, 8, 71, 1, 0.06},     // route point
    {false, 111, 5, 8, 70, 1, 0.06},     {false, 136, 26, 33, 90, 1, 0.06},  // own ship
    {false, 140, 24, 26, 99, 1, 0.06},   // AIS targets
    {false, 141, 24, 26, 100, 1, 0.06},  {false, 142, 24, 26, 101, 1, 0.06},
    {false, 143, 24, 26, 102, 1, 0.06},  {false, 149, 15, 15, 103, 1, 0.06},  // moon
    {false, 146, 10, 15, 104, 1, 0.06},  {false, 146, 24, 15, 103, 1, 0.06},
    {false, 148, 5, 15, 104, 1, 0.06},   {false, 148, 20, 15, 103, 1, 0.06},
    {false, 153, 10, 5, 109, 1, 0.06},   // tide station: dark top, light bottom
    {false, 153, 10, 14, 108, 1, 0.06},  {false, 157, 16, 20, 108, 1, 0.06},
    {false, 158, 16, 12, 109, 1, 0.06},
    {true, 11, 36, 55, 52, 1, 0.06},  // 50 knots: one pennant in the force-10 colour
    {true, 31, 36, 55, 50, 1, 0.06},  // 150 knots: red
    {true, 1, 40, 30, 60, 1, 0.15},   // calm: a bare blue staff, edged by its outline
};

TEST_F(ChartAtlas, SampledPixelsShowTheirColourIdsInEveryPalette) {
  for (int p = 0; p < 3; p++) {
    const rgb_st *pal = Palettes.palettes[p];
    for (const sample_row &s : kSamples) {
      SCOPED_TRACE(::testing::Message() << "palette " << p << " id " << s.id << " at " << s.x
                                        << "," << s.y);
      rgba c = BoxPixel(s.grib ? GribIcons[p] : Icons[p], s.id, s.x, s.y);
      EXPECT_NEAR(s.alpha, c.a, s.tolerance);
      EXPECT_NEAR(pal[s.colour].r, c.r, s.tolerance);
      EXPECT_NEAR(pal[s.colour].g, c.g, s.tolerance);
      EXPECT_NEAR(pal[s.colour].b, c.b, s.tolerance);
    }
  }
}

TEST_F(ChartAtlas, LightWithoutStructureHasAClearCentre) {
  for (int p = 0; p < 3; p++) {
    for (int y = 14; y <= 15; y++)
      for (int x = 14; x <= 15; x++) EXPECT_LT(BoxPixel(Icons[p], 99, x, y).a, 0.02);
  }
}

// Symbols that other parts turn point up at angle 0: ink at a pixel below or above the
// anchor, none at its mirror image about the anchor's row.
TEST_F(ChartAtlas, TurnedSymbolsPointUp) {
  const struct {
    bool grib;
    int id, x, y;
  } rows[] = {
      {false, 136, 27, 33},  // stern is full width, the bow tapers
      {false, 140, 15, 30},  // AIS base wide, apex narrow
      {false, 53, 15, 16},   // broad arrow head
      {false, 50, 22, 8},    // arrow head of the current
      {false, 51, 22, 9},    // tidal stream arrow head
      {false, 52, 25, 6},    // ring at the far end
      {true, 3, 31, 61},     // wind barb feather at the lower end of the staff
      {true, 11, 36, 55},    // pennant
  };
  for (int p = 0; p < 3; p++) {
    for (const auto &r : rows) {
      SCOPED_TRACE(::testing::Message() << "palette " << p << " id " << r.id);
      icon_set_st *set = r.grib ? GribIcons[p] : Icons[p];
      int ay = set->entries[r.id].anchor_y;
      EXPECT_GT(MaxAlphaAround(set, r.id, r.x, r.y), 0.5);
      EXPECT_LT(MaxAlphaAround(set, r.id, r.x, 2 * ay - r.y), 0.02);
    }
  }
}

// The rotated cache mirrors the AIS targets, so they must be symmetric about the vertical
// through the anchor (the middle pixel column of their odd-sized boxes).
TEST_F(ChartAtlas, AISTargetsAreMirrorSymmetric) {
  for (int p = 0; p < 3; p++) {
    for (int id = 140; id <= 145; id++) {
      SCOPED_TRACE(id);
      const icon_entry_st &e = Icons[p]->entries[id];
      EXPECT_EQ(e.w / 2, e.anchor_x);
      double worst = 0;
      for (int y = 0; y < e.h; y++) {
        for (int x = 0; x < e.w / 2; x++) {
          rgba l = BoxPixel(Icons[p], id, x, y), r = BoxPixel(Icons[p], id, e.w - 1 - x, y);
          worst = fmax(worst, fabs(l.a - r.a));
          if (l.a > 0.1 && r.a > 0.1)
            worst = fmax(worst, fmax(fabs(l.r - r.r), fmax(fabs(l.g - r.g), fabs(l.b - r.b))));
        }
      }
      EXPECT_LT(worst, 0.05);
    }
  }
}

TEST_F(ChartAtlas, WindBarbFeathersFollowTheSpeed) {
  icon_set_st *set = GribIcons[0];
  // Each 5 knots up to 45 adds a half or full barb; 50, 100 and 150 knots are 1 to 3
  // pennants.
  double previous_ink = -1;
  for (int id = 1; id <= 31; id++) {
    SCOPED_TRACE(id);
    double ink = 0;
    for (int y = 0; y < 80; y++)
      for (int x = 0; x < 80; x++) ink += BoxPixel(set, id, x, y).a;
    if (id <= 10 || id == 21 || id == 31) {
      EXPECT_GT(ink, previous_ink);
    }
    if (id <= 11 || id == 21 || id == 31) previous_ink = ink;
    // Feathers hang to the left of the staff only.
    double right = 0;
    for (int y = 0; y < 80; y++)
      for (int x = 43; x < 80; x++) right += BoxPixel(set, id, x, y).a;
    EXPECT_EQ(0, right);
  }
  // The bare staff of a calm has nothing left of its outline either.
  double left = 0;
  for (int y = 0; y < 80; y++)
    for (int x = 0; x < 37; x++) left += BoxPixel(set, 1, x, y).a;
  EXPECT_EQ(0, left);
}

TEST_F(ChartAtlas, LettersArePaintedWithTheFontsAndLeftOutWithout) {
  // Ink right of the coastguard ring where "CG" stands, with the fonts open.
  auto letter_ink = [](icon_set_st *set) {
    double ink = 0;
    for (int y = 0; y < 35; y++)
      for (int x = 11; x < 35; x++) ink += BoxPixel(set, 14, x, y).a;
    return ink;
  };
  EXPECT_GT(letter_ink(Icons[0]), 10);

  FontsFree();
  icon_set_st *set = (icon_set_st *)calloc(1, sizeof(icon_set_st));
  ASSERT_NE(nullptr, set);
  EXPECT_EQ(0, S57IconSetInit(set, Palettes.palettes[0]));
  EXPECT_EQ(0, letter_ink(set));
  EXPECT_GT(BoxPixel(set, 14, 6, 17).a, 0.3);  // the ring itself
  S57IconSetFree(set);
  ASSERT_EQ(0, FontsInit(kResources.c_str()));
}

TEST_F(ChartAtlas, DrawPlacesTheAnchorOnThePosition) {
  cairo_surface_t *target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 100);
  cairo_t *cr = cairo_create(target);
  EXPECT_EQ(0, S57IconDraw(cr, 100, 50, Icons[0], 2));  // obstruction disc, drying tint
  cairo_destroy(cr);
  cairo_surface_flush(target);
  const unsigned char *data = cairo_image_surface_get_data(target);
  int stride = cairo_image_surface_get_stride(target);
  auto pixel = [&](int x, int y) { return *(const uint32_t *)(data + y * stride + 4 * x); };
  const rgb_st &c = Palettes.palettes[0][3];
  uint32_t px = pixel(100, 50);
  EXPECT_EQ(255u, px >> 24);
  EXPECT_NEAR(c.r * 255, (px >> 16) & 0xff, 3);
  EXPECT_NEAR(c.g * 255, (px >> 8) & 0xff, 3);
  EXPECT_NEAR(c.b * 255, px & 0xff, 3);
  EXPECT_EQ(0u, pixel(100 - 10 - 1, 50) >> 24);  // left of the box
  EXPECT_EQ(0u, pixel(100 + 10, 50) >> 24);      // right of the box
  cairo_surface_destroy(target);
}

TEST_F(ChartAtlas, BadArgumentsAreRefused) {
  EXPECT_EQ(-1, S57IconSetInit(nullptr, Palettes.palettes[0]));
  EXPECT_EQ(-1, S57POIIconSetInit(nullptr, Palettes.palettes[0]));
  EXPECT_EQ(-1, S57GribIconSetInit(nullptr, Palettes.palettes[0]));
  icon_set_st *set = (icon_set_st *)calloc(1, sizeof(icon_set_st));
  ASSERT_NE(nullptr, set);
  EXPECT_EQ(-1, S57IconSetInit(set, nullptr));
  free(set);
  // Painters need a set that is being built.
  EXPECT_EQ(-1, iconBuoy(nullptr));
  EXPECT_EQ(-1, iconGribWind(nullptr));
  EXPECT_EQ(-1, iconShip(Icons[0]));  // built: its painting context is gone
  // A set too small for the painter's ids.
  set = (icon_set_st *)calloc(1, sizeof(icon_set_st));
  ASSERT_NE(nullptr, set);
  ASSERT_EQ(0, S57IconSetSetup(set, Palettes.palettes[0], 100, 70, 70, 20, 5));
  EXPECT_EQ(0, iconBuoy(set));
  EXPECT_EQ(-1, iconShip(set));
  S57IconSetFree(set);
}

// The turned image as made from the whole box: the atlas through the turn, painted over
// every pixel of the box.
cairo_surface_t *WholeBoxTurn(icon_set_st *set, int id, int slot) {
  const icon_entry_st *e = &set->entries[id];
  cairo_surface_t *img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, e->w, e->h);
  cairo_t *c = cairo_create(img);
  cairo_matrix_t m;
  cairo_matrix_init_translate(&m, e->x + e->anchor_x, e->y + e->anchor_y);
  cairo_matrix_rotate(&m, -(double)slot * e->step * M_PI / 180.0);
  cairo_matrix_translate(&m, -e->anchor_x, -e->anchor_y);
  cairo_pattern_set_matrix(set->pattern, &m);
  cairo_set_source(c, set->pattern);
  cairo_paint(c);
  cairo_destroy(c);
  cairo_surface_flush(img);
  return img;
}

// Largest difference of a channel between two images of one size, and how many pixels differ.
int MaxDiff(cairo_surface_t *a, cairo_surface_t *b, int *changed) {
  cairo_surface_flush(a);
  cairo_surface_flush(b);
  const int h = cairo_image_surface_get_height(a), w = cairo_image_surface_get_width(a);
  int most = 0;
  *changed = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const uint32_t p = ((const uint32_t *)(cairo_image_surface_get_data(a) + (size_t)y * cairo_image_surface_get_stride(a)))[x];
      const uint32_t q = ((const uint32_t *)(cairo_image_surface_get_data(b) + (size_t)y * cairo_image_surface_get_stride(b)))[x];
      if (p != q) ++*changed;
      for (int k = 0; k < 32; k += 8) most = std::max(most, abs((int)((p >> k) & 255) - (int)((q >> k) & 255)));
    }
  return most;
}

// A frame of scattered half-transparent colours, so that laying over shows in every pixel.
void Speckle(cairo_surface_t *s, unsigned seed) {
  cairo_surface_flush(s);
  uint32_t *d = (uint32_t *)cairo_image_surface_get_data(s);
  const int n = cairo_image_surface_get_stride(s) / 4 * cairo_image_surface_get_height(s);
  for (int i = 0; i < n; i++) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t a = (seed >> 24) | 0x40, r = ((seed >> 8) & 0xff) * a / 255, g = ((seed >> 16) & 0xff) * a / 255;
    d[i] = a << 24 | r << 16 | g << 8 | (a / 2);
  }
  cairo_surface_mark_dirty(s);
}

bool SamePixels(cairo_surface_t *a, cairo_surface_t *b) {
  cairo_surface_flush(a);
  cairo_surface_flush(b);
  const int h = cairo_image_surface_get_height(a), w = cairo_image_surface_get_width(a);
  for (int y = 0; y < h; y++)
    if (memcmp(cairo_image_surface_get_data(a) + (size_t)y * cairo_image_surface_get_stride(a),
               cairo_image_surface_get_data(b) + (size_t)y * cairo_image_surface_get_stride(b), 4 * (size_t)w))
      return false;
  return true;
}

// The cached images are rendered only where ink can land: the resampler's rounding moves with
// the painted area, by at most two levels in a few pixels. They are drawn only around their
// ink: that gives the very pixels of the whole box, at whole and fractional places, mirrored or
// not, laid over a frame or copied onto it.
TEST_F(ChartAtlas, TurnedImagesAreTheWholeBoxsAndDrawsTheirPixelsBitForBit) {
  struct place {
    double x, y;
  } places[] = {{50, 50}, {50.5, 49.25}, {31.7, 68.9}, {3, 96}};
  for (int p = 0; p < 3; p++)
    for (icon_set_st *set : {GribIcons[p], Icons[p]})
      for (int id = 1; id < set->count; id++) {
        icon_entry_st *e = &set->entries[id];
        if (e->step <= 0 || e->w == 0) continue;
        const int slots = ((e->flags & ICON_FLAG_SYMMETRIC) ? 90 : 360) / e->step + 1;
        for (int slot = 0; slot < slots; slot++) {
          SCOPED_TRACE(testing::Message() << "palette " << p << " id " << id << " slot " << slot);
          int angle = slot * e->step;
          if (angle >= 360) angle -= e->step / 2;  // the last slot: a whole turn is slot 0
          icon_cache_ref_st h = {};
          ASSERT_EQ(0, S57IconRotatedGetCache(&h, set, id, angle));
          const icon_cache_slot_st &c = e->cache[slot];
          cairo_surface_t *whole = WholeBoxTurn(set, id, slot);
          int changed = 0;
          EXPECT_LE(MaxDiff(whole, c.surface, &changed), 2);
          EXPECT_LE(changed, 16);
          // the ink box holds every pixel that is not transparent, and touches ink on each side
          const uint32_t *px = (const uint32_t *)cairo_image_surface_get_data(c.surface);
          const int stride = cairo_image_surface_get_stride(c.surface) / 4;
          int x0 = e->w, y0 = e->h, x1 = 0, y1 = 0;
          for (int y = 0; y < e->h; y++)
            for (int x = 0; x < e->w; x++)
              if (px[y * stride + x]) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
          if (x1 == 0) x0 = y0 = 0;
          EXPECT_EQ(x0, c.ink_x0);
          EXPECT_EQ(y0, c.ink_y0);
          EXPECT_EQ(x1, c.ink_x1);
          EXPECT_EQ(y1, c.ink_y1);
          cairo_surface_destroy(whole);
          if (p != 0 || (slot % 3 != 0 && slot != slots - 1)) {  // draws: one palette, every third slot
            S57IconRotatedReleaseCache(&h);
            continue;
          }
          // every quadrant folded onto this slot, drawn over and copied
          const int turns[4] = {angle, 180 - angle, 180 + angle, 360 - angle};
          for (int t = 0; t < ((e->flags & ICON_FLAG_SYMMETRIC) ? 4 : 1); t++)
            for (const place &at : places)
              for (cairo_operator_t op : {CAIRO_OPERATOR_OVER, CAIRO_OPERATOR_SOURCE}) {
                SCOPED_TRACE(testing::Message() << "turn " << turns[t] << " at " << at.x << "," << at.y << " op " << op);
                cairo_surface_t *ours = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 100);
                cairo_surface_t *ref = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 100);
                Speckle(ours, 7u * slot + t);
                Speckle(ref, 7u * slot + t);
                cairo_t *a = cairo_create(ours), *b = cairo_create(ref);
                cairo_set_operator(a, op);
                cairo_set_operator(b, op);
                icon_cache_ref_st d = {};
                ASSERT_EQ(0, S57IconRotatedDrawCache(a, at.x, at.y, &d, set, id, turns[t]));
                int sx = 1, sy = 1;
                ASSERT_EQ(slot, S57IconCacheSlot(e, turns[t], &sx, &sy));
                cairo_surface_t *pic = sx > 0 && sy > 0 ? c.surface : c.mirrored[sx > 0 ? 1 : sy > 0 ? 0 : 2];
                ASSERT_NE(nullptr, pic);
                const double left = at.x - e->anchor_x, top = at.y - e->anchor_y;
                cairo_set_source_surface(b, pic, left, top);
                cairo_rectangle(b, left, top, e->w, e->h);
                cairo_fill(b);
                cairo_destroy(a);
                cairo_destroy(b);
                EXPECT_TRUE(SamePixels(ours, ref));
                S57IconRotatedReleaseCache(&d);
                cairo_surface_destroy(ours);
                cairo_surface_destroy(ref);
              }
          S57IconRotatedReleaseCache(&h);
        }
      }
}

TEST_F(ChartAtlas, InitKeepsBuiltSetsAndFreeClearsThem) {
  icon_set_st *before[9];
  for (int i = 0; i < 3; i++) {
    before[3 * i] = Icons[i];
    before[3 * i + 1] = POIIcons[i];
    before[3 * i + 2] = GribIcons[i];
  }
  EXPECT_EQ(0, S57IconsInit());
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(before[3 * i], Icons[i]);
    EXPECT_EQ(before[3 * i + 1], POIIcons[i]);
    EXPECT_EQ(before[3 * i + 2], GribIcons[i]);
  }
  EXPECT_EQ(0, S57IconsFree());
  EXPECT_EQ(0, S57IconsFree());
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(nullptr, Icons[i]);
    EXPECT_EQ(nullptr, POIIcons[i]);
    EXPECT_EQ(nullptr, GribIcons[i]);
  }
  // Without the chart palettes nothing can be painted.
  PaletteFree();
  EXPECT_EQ(-1, S57IconsInit());
  EXPECT_EQ(nullptr, Icons[0]);
  ASSERT_EQ(0, PaletteInit());
  ASSERT_EQ(0, S57IconsInit());
  for (int i = 0; i < 3; i++) EXPECT_NE(nullptr, Icons[i]);
}

}  // namespace
