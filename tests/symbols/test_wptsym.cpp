// Tests of the waypoint, POI and information symbols: name tables, painted boxes and colours.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>

#include "support/testutil.h"
#include "symbols/atlas.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"
#include "symbols/wptsym.h"

namespace {

// Palettes and (when the build placed them) the fonts, for the whole program.
class Env : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(0, PaletteInit());
    ASSERT_EQ(0, PaletteCOMInit());
    std::string res = std::string(NV_BINARY_DIR) + "/resources";
    fonts = nvtest::FileExists(res + "/fonts/ArialRoundedBold.ttf") && FontsInit(res.c_str()) == 0;
  }
  void TearDown() override {
    S57IconsFreeCOM();
    if (fonts) FontsFree();
    PaletteCOMFree();
    PaletteFree();
  }
  static bool fonts;
};
bool Env::fonts = false;
const auto *env = ::testing::AddGlobalTestEnvironment(new Env);

// ---- name tables ----

TEST(WptSym, WaypointNames) {
  struct {
    const char *name;
    int id;
  } cases[] = {{"ANCHOR", 117}, {"anchor", 117}, {"Anchorage", -1}, {"dot", 115},
               {"Dive", 134},   {"", -1},        {"anchor ", -1}};
  for (auto &c : cases) EXPECT_EQ(c.id, WptIconName2Id(c.name)) << c.name;
  EXPECT_EQ(-1, WptIconName2Id(nullptr));
  EXPECT_EQ(nullptr, WptIconId2Name(135));
  EXPECT_EQ(nullptr, WptIconId2Name(114));
  EXPECT_EQ(nullptr, WptIconId2Name(0));
  EXPECT_STREQ("dot", WptIconId2Name(115));
  EXPECT_STREQ("dive", WptIconId2Name(134));
  // 20 rows, ids 115 to 134 in order, each name leading back to its id
  int n = 0;
  for (const icon_name_st *r = WptIconNames; r->name; r++, n++) {
    EXPECT_EQ(115 + n, r->id);
    EXPECT_EQ(r->id, WptIconName2Id(r->name));
    EXPECT_STREQ(r->name, WptIconId2Name(r->id));
  }
  EXPECT_EQ(20, n);
}

TEST(WptSym, POINames) {
  EXPECT_EQ(44, POIIconName2Id("poi_Blue_Shop"));
  EXPECT_EQ(25, POIIconName2Id("poi_yellow_jroger"));
  EXPECT_EQ(2, POIIconName2Id("poi_red_dot"));
  EXPECT_EQ(45, POIIconName2Id("poi_yellow_shop"));
  EXPECT_EQ(90, POIIconName2Id("POI_BLUE_SHOP_BSTAR_BWIFI"));
  EXPECT_EQ(-1, POIIconName2Id("poi_red"));
  EXPECT_EQ(-1, POIIconName2Id(nullptr));
  EXPECT_STREQ("poi_red_flag_bstar", POIIconId2Name(63));
  EXPECT_STREQ("poi_red_1st_bchoice_bwifi", POIIconId2Name(72));
  EXPECT_EQ(nullptr, POIIconId2Name(46));
  EXPECT_EQ(nullptr, POIIconId2Name(1));

  // 58 rows: the first 44 follow "poi_<colour>_<glyph>" = 2 + 4 glyph + colour, the colours
  // in turn; then the 14 badged rows in their fixed order
  static const char *colours[] = {"red", "green", "blue", "yellow"};
  static const char *glyphs[] = {"dot",  "star", "anchor", "info",   "warn", "jroger",
                                 "ramp", "flag", "bands",  "bridge", "shop"};
  static const int badged[] = {63, 67, 71, 75, 79, 83, 64, 68, 72, 76, 80, 84, 89, 90};
  std::set<int> ids;
  int n = 0;
  for (const icon_name_st *r = POIIconNames; r->name; r++, n++) {
    if (n < 44) {
      int c = n / 11, g = n % 11;
      EXPECT_EQ(std::string("poi_") + colours[c] + "_" + glyphs[g], r->name);
      EXPECT_EQ(2 + 4 * g + c, r->id) << r->name;
    } else {
      EXPECT_EQ(badged[n - 44], r->id) << r->name;
    }
    EXPECT_TRUE(ids.insert(r->id).second) << r->id;
    EXPECT_EQ(r->id, POIIconName2Id(r->name));
    EXPECT_STREQ(r->name, POIIconId2Name(r->id));
  }
  EXPECT_EQ(58, n);
  EXPECT_EQ(70, poiBGColors[0]);
  EXPECT_EQ(71, poiBGColors[1]);
  EXPECT_EQ(72, poiBGColors[2]);
  EXPECT_EQ(74, poiBGColors[3]);
}

// ---- painted sets ----

icon_set_st *Build(rgb_st *pal, int count, int cw, int ch, int cols, int rows,
                   int (*painter)(icon_set_st *)) {
  icon_set_st *set = (icon_set_st *)calloc(1, sizeof(icon_set_st));
  EXPECT_EQ(0, S57IconSetSetup(set, pal, count, cw, ch, cols, rows));
  EXPECT_EQ(0, painter(set));
  EXPECT_EQ(0, S57IconSetFinish(set));
  return set;
}

icon_set_st *WaypointSet(int palette) {
  return Build(Palettes.palettes[palette], ICONS_CHART_COUNT, ICONS_CHART_CELL_W,
               ICONS_CHART_CELL_H, ICONS_CHART_COLUMNS, ICONS_CHART_ROWS, iconWaypoint);
}

icon_set_st *POISet(int palette) {
  return Build(Palettes.palettes[palette], ICONS_POI_COUNT, ICONS_POI_CELL_W, ICONS_POI_CELL_H,
               ICONS_POI_COLUMNS, ICONS_POI_ROWS, iconPOI);
}

uint32_t AtlasPixel(icon_set_st *set, int id, int x, int y) {
  const icon_entry_st *e = S57IconGet(set, id);
  cairo_surface_flush(set->surface);
  const unsigned char *d = cairo_image_surface_get_data(set->surface);
  return *(const uint32_t *)(d + (e->y + y) * cairo_image_surface_get_stride(set->surface) +
                             4 * (e->x + x));
}

// The opaque colour of palette entry k as an ARGB32 pixel.
uint32_t Colour(const rgb_st *pal, int k) {
  auto c = [](float v) { return (uint32_t)(v * 255.0 + 0.5); };
  return 0xff000000u | c(pal[k].r) << 16 | c(pal[k].g) << 8 | c(pal[k].b);
}

bool Near(uint32_t p, uint32_t q, int tol = 2) {
  for (int k = 0; k < 32; k += 8)
    if (abs((int)((p >> k) & 0xff) - (int)((q >> k) & 0xff)) > tol) return false;
  return true;
}

#define EXPECT_COLOUR(want, got) \
  EXPECT_TRUE(Near(want, got)) << std::hex << "want " << (want) << " got " << (got)
// On a thin stroke, where no pixel is fully covered.
#define EXPECT_STROKE(want, got) \
  EXPECT_TRUE(Near(want, got, 24)) << std::hex << "want " << (want) << " got " << (got)

struct Box {
  int id, w, h, ax, ay;
};

// Every painted box lies in its cell, matches the table, and nothing is painted outside the
// boxes; ids not in the table stay empty.
void CheckBoxes(icon_set_st *set, const std::vector<Box> &table) {
  std::set<int> painted;
  for (const Box &b : table) {
    const icon_entry_st *e = S57IconGet(set, b.id);
    ASSERT_NE(nullptr, e) << b.id;
    EXPECT_EQ(b.w, e->w) << b.id;
    EXPECT_EQ(b.h, e->h) << b.id;
    EXPECT_EQ(b.ax, e->anchor_x) << b.id;
    EXPECT_EQ(b.ay, e->anchor_y) << b.id;
    EXPECT_EQ((b.id % set->columns) * set->cell_width, e->x) << b.id;
    EXPECT_EQ((b.id / set->columns) * set->cell_height, e->y) << b.id;
    painted.insert(b.id);
  }
  for (int id = 1; id < set->count; id++) {
    const icon_entry_st *e = S57IconGet(set, id);
    if (!painted.count(id)) {
      EXPECT_EQ(0, e->w) << id;
      EXPECT_EQ(0, e->h) << id;
    }
  }
  cairo_surface_flush(set->surface);
  const unsigned char *d = cairo_image_surface_get_data(set->surface);
  int stride = cairo_image_surface_get_stride(set->surface);
  int outside = 0;
  for (int y = 0; y < set->height; y++) {
    for (int x = 0; x < set->width; x++) {
      int id = (y / set->cell_height) * set->columns + x / set->cell_width;
      const icon_entry_st *e = S57IconGet(set, id);
      bool in = e && x - e->x < e->w && y - e->y < e->h;
      if (!in && *(const uint32_t *)(d + y * stride + 4 * x) != 0) outside++;
    }
  }
  EXPECT_EQ(0, outside);
}

std::vector<Box> WaypointBoxes() {
  std::vector<Box> t = {{112, 45, 45, 22, 22}, {113, 30, 30, 15, 15}};
  for (int id = 114; id <= 135; id++) t.push_back({id, 26, 26, 13, 13});
  return t;
}

TEST(WptSym, WaypointSymbols) {
  for (int p = 0; p < 3; p++) {
    SCOPED_TRACE(p);
    icon_set_st *set = WaypointSet(p);
    const rgb_st *pal = set->palette;
    CheckBoxes(set, WaypointBoxes());
    // 115, the dot: base fill 80 around a glyph 82 at the anchor, transparent corners
    EXPECT_COLOUR(Colour(pal, 80), AtlasPixel(set, 115, 7, 7));
    EXPECT_COLOUR(Colour(pal, 82), AtlasPixel(set, 115, 13, 13));
    EXPECT_EQ(0u, AtlasPixel(set, 115, 0, 0));
    EXPECT_EQ(0u, AtlasPixel(set, 115, 25, 25));
    // 134, the diver-down flag: square 82 with a band 80 from upper left to lower right
    EXPECT_COLOUR(Colour(pal, 80), AtlasPixel(set, 134, 13, 13));
    EXPECT_COLOUR(Colour(pal, 80), AtlasPixel(set, 134, 7, 7));
    EXPECT_COLOUR(Colour(pal, 82), AtlasPixel(set, 134, 19, 7));
    EXPECT_COLOUR(Colour(pal, 82), AtlasPixel(set, 134, 7, 19));
    // 135, the navigation target: red centre dot, white cross-hair, red square
    EXPECT_COLOUR(Colour(pal, 70), AtlasPixel(set, 135, 13, 13));
    EXPECT_COLOUR(Colour(pal, 75), AtlasPixel(set, 135, 13, 7));
    EXPECT_COLOUR(Colour(pal, 70), AtlasPixel(set, 135, 5, 5));
    // 112, the position mark: ring of radius 12, ticks on the axes, centre dot
    EXPECT_COLOUR(Colour(pal, 84), AtlasPixel(set, 112, 22, 22));
    EXPECT_COLOUR(Colour(pal, 84), AtlasPixel(set, 112, 6, 22));
    EXPECT_COLOUR(Colour(pal, 84), AtlasPixel(set, 112, 22, 38));
    EXPECT_EQ(0u, AtlasPixel(set, 112, 22, 15));
    EXPECT_EQ(0u, AtlasPixel(set, 112, 0, 0));
    // 113: filled at 50 %, 114: outline only
    EXPECT_NEAR(127.5, AtlasPixel(set, 113, 15, 15) >> 24 & 0xff, 1);
    EXPECT_EQ(0u, AtlasPixel(set, 114, 13, 13));
    EXPECT_COLOUR(Colour(pal, 87), AtlasPixel(set, 114, 2, 13));
    S57IconSetFree(set);
  }
}

TEST(WptSym, PalettesChangeColoursNotShapes) {
  icon_set_st *day = WaypointSet(0), *night = WaypointSet(1);
  for (int id = 1; id < ICONS_CHART_COUNT; id++) {
    const icon_entry_st *a = S57IconGet(day, id), *b = S57IconGet(night, id);
    EXPECT_EQ(0, memcmp(a, b, sizeof *a)) << id;
  }
  EXPECT_NE(AtlasPixel(day, 116, 7, 7), AtlasPixel(night, 116, 7, 7));
  S57IconSetFree(day);
  S57IconSetFree(night);
}

TEST(WptSym, POISymbols) {
  std::vector<Box> boxes = {{1, 26, 26, 13, 13}};
  for (int id = 2; id <= 45; id++) boxes.push_back({id, 26, 26, 13, 13});
  for (int id : {63, 79, 83, 89}) boxes.push_back({id, 46, 26, 13, 13});
  for (int id : {64, 80, 84, 90}) boxes.push_back({id, 66, 26, 33, 13});
  for (int id : {67, 75}) boxes.push_back({id, 68, 26, 13, 13});
  for (int id : {68, 76}) boxes.push_back({id, 88, 26, 33, 13});
  boxes.push_back({71, 75, 26, 13, 13});
  boxes.push_back({72, 95, 26, 33, 13});
  for (int p = 0; p < 3; p++) {
    SCOPED_TRACE(p);
    icon_set_st *set = POISet(p);
    const rgb_st *pal = set->palette;
    CheckBoxes(set, boxes);
    // the highlight ring: colour 83 on radius 11, empty inside
    EXPECT_COLOUR(Colour(pal, 83), AtlasPixel(set, 1, 13, 2));
    EXPECT_EQ(0u, AtlasPixel(set, 1, 13, 13));
    // the dots in their four colours: glyph 86 at the anchor, colour inside the circle,
    // outline 85 on radius 10
    for (int c = 0; c < 4; c++) {
      EXPECT_COLOUR(Colour(pal, 86), AtlasPixel(set, 2 + c, 13, 13));
      EXPECT_COLOUR(Colour(pal, poiBGColors[c]), AtlasPixel(set, 2 + c, 13, 7));
      EXPECT_STROKE(Colour(pal, 85), AtlasPixel(set, 2 + c, 13, 3));
      EXPECT_EQ(0u, AtlasPixel(set, 2 + c, 1, 1));
    }
    // bands: the circle in 86 crossed by a band in the POI colour
    EXPECT_COLOUR(Colour(pal, 72), AtlasPixel(set, 2 + 4 * 8 + 2, 13, 13));
    EXPECT_COLOUR(Colour(pal, 86), AtlasPixel(set, 2 + 4 * 8 + 2, 18, 8));
    // badged: the star tab right of the circle in the symbol colour, the wireless tab left
    EXPECT_COLOUR(Colour(pal, 70), AtlasPixel(set, 63, 13 + 25, 13 + 4));
    EXPECT_COLOUR(Colour(pal, 86), AtlasPixel(set, 63, 13 + 19, 13 - 2));
    EXPECT_COLOUR(Colour(pal, 72), AtlasPixel(set, 89, 13 + 25, 13 + 4));
    EXPECT_COLOUR(Colour(pal, 70), AtlasPixel(set, 64, 33 - 22, 13 + 8));
    EXPECT_COLOUR(Colour(pal, 86), AtlasPixel(set, 64, 33 - 21, 13 + 2));
    EXPECT_EQ(0u, AtlasPixel(set, 63, 45, 25));
    S57IconSetFree(set);
  }
}

TEST(WptSym, UnpaintedPOIIdsDrawNothing) {
  icon_set_st *set = POISet(0);
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 100);
  cairo_t *cr = cairo_create(s);
  EXPECT_EQ(0, S57IconDraw(cr, 50, 50, set, 65));
  EXPECT_EQ(0, S57IconDraw(cr, 50, 50, set, 46));
  EXPECT_EQ(-1, S57IconDraw(cr, 50, 50, set, 91));
  cairo_surface_flush(s);
  const unsigned char *d = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  int opaque = 0;
  for (int y = 0; y < 100; y++)
    for (int x = 0; x < 100; x++) opaque += d[y * stride + 4 * x + 3] != 0;
  EXPECT_EQ(0, opaque);
  EXPECT_EQ(0, S57IconDraw(cr, 50, 50, set, 90));
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  S57IconSetFree(set);
}

TEST(WptSym, BadgeTextsNeedTheFonts) {
  if (!Env::fonts) GTEST_SKIP() << "fonts not placed in the build tree";
  icon_set_st *set = POISet(0);
  // "Co-Op" and "Choice" in colour 86 inside their tabs
  auto glyph_pixels = [&](int id, int x0, int x1) {
    int n = 0;
    for (int y = 4; y < 19; y++)
      for (int x = x0; x < x1; x++) n += Near(AtlasPixel(set, id, x, y), Colour(set->palette, 86));
    return n;
  };
  EXPECT_GT(glyph_pixels(67, 25, 60), 15);
  EXPECT_GT(glyph_pixels(71, 25, 68), 15);
  EXPECT_GT(glyph_pixels(75, 3, 23), 10);  // "1ST" inside the circle
  S57IconSetFree(set);
}

// ---- information atlases ----

TEST(WptSym, InformationAtlases) {
  ASSERT_EQ(0, S57IconsInitCOM());
  icon_set_st *built[4];
  for (int i = 0; i < 4; i++) {
    built[i] = COMIcons[i];
    ASSERT_NE(nullptr, built[i]);
    EXPECT_EQ(PalettesCOM.palettes[i], built[i]->palette);
    EXPECT_EQ(8, built[i]->count);
    EXPECT_EQ(1200, built[i]->width);
    EXPECT_EQ(80, built[i]->height);
    EXPECT_EQ(nullptr, built[i]->cr);
    EXPECT_NE(nullptr, built[i]->pattern);
    std::vector<Box> boxes;
    for (int id = 1; id <= 7; id++) boxes.push_back({id, 56, 56, 28, 28});
    CheckBoxes(built[i], boxes);
  }
  // a second call builds nothing
  ASSERT_EQ(0, S57IconsInitCOM());
  for (int i = 0; i < 4; i++) EXPECT_EQ(built[i], COMIcons[i]);

  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    icon_set_st *set = COMIcons[i];
    const rgb_st *pal = set->palette;
    // base fill 9 inside the rounded square, outline 10, glyph 12
    EXPECT_COLOUR(Colour(pal, 9), AtlasPixel(set, 3, 9, 9));
    EXPECT_COLOUR(Colour(pal, 10), AtlasPixel(set, 3, 28, 3));
    EXPECT_COLOUR(Colour(pal, 12), AtlasPixel(set, 7, 10, 33));  // the flat line of lost data
    EXPECT_COLOUR(Colour(pal, 12), AtlasPixel(set, 4, 28, 46));  // the seabed
    // the enabled frame is an outline in colour 11 with nothing inside
    EXPECT_COLOUR(Colour(pal, 11), AtlasPixel(set, 1, 28, 3));
    EXPECT_EQ(0u, AtlasPixel(set, 1, 28, 28));
    // the night palettes draw a halo in colour 8 beyond the outline; the day ones none
    bool halo = pal[8].a > 0;
    EXPECT_EQ(halo, (AtlasPixel(set, 3, 28, 0) >> 24) != 0);
    EXPECT_EQ(0u, AtlasPixel(set, 3, 0, 0));
  }
  EXPECT_EQ(0, S57IconsFreeCOM());
  for (int i = 0; i < 4; i++) EXPECT_EQ(nullptr, COMIcons[i]);
  EXPECT_EQ(0, S57IconsFreeCOM());
}

TEST(WptSym, ArrivalTextNeedsTheFonts) {
  if (!Env::fonts) GTEST_SKIP() << "fonts not placed in the build tree";
  icon_set_st *set = (icon_set_st *)calloc(1, sizeof(icon_set_st));
  ASSERT_EQ(0, S57InfoIconSetInit(set, PalettesCOM.palettes[0]));
  int ink = 0;
  for (int y = 18; y < 38; y++)
    for (int x = 10; x < 46; x++) ink += Near(AtlasPixel(set, 2, x, y), Colour(set->palette, 12));
  EXPECT_GT(ink, 60);
  S57IconSetFree(set);
}

TEST(WptSym, PaintersRefuseWhatTheyCannotPaint) {
  icon_set_st empty = {};
  EXPECT_EQ(-1, iconWaypoint(nullptr));
  EXPECT_EQ(-1, iconPOI(&empty));
  EXPECT_EQ(-1, iconInfoBase(&empty));
  EXPECT_EQ(-1, S57InfoIconSetInit(nullptr, PalettesCOM.palettes[0]));
  EXPECT_EQ(-1, S57InfoIconSetInit(&empty, nullptr));
  // a set too small for the painter's ids
  icon_set_st *small = (icon_set_st *)calloc(1, sizeof(icon_set_st));
  ASSERT_EQ(0, S57IconSetSetup(small, Palettes.palettes[0], 100, 70, 70, 20, 8));
  EXPECT_EQ(-1, iconWaypoint(small));
  S57IconSetFree(small);
  // without the instrument palettes there is nothing to paint the information sets with
  S57IconsFreeCOM();
  PaletteCOMFree();
  EXPECT_EQ(-1, S57IconsInitCOM());
  for (int i = 0; i < 4; i++) EXPECT_EQ(nullptr, COMIcons[i]);
  ASSERT_EQ(0, PaletteCOMInit());
}

}  // namespace
