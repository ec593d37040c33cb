// Tests of the area selector, the north rose and the scale bar: click sequence and callback, clamping, rectangle drawing, bar rounding and units, rose needle direction, layout on the frame.
#include <gtest/gtest.h>

#include <string.h>

#include "base/units.h"
#include "charts/selector.h"
#include "view_rig.h"

using viewrig::Rig;

namespace {

// Keeps what the latest callback delivered. complete starts at -1 so that a callback that never
// ran can't be mistaken for one reporting 0 or 1, and p1 keeps the raw address so a test can tell
// whether the view's own corner or a copy was handed over.
struct Heard {
  int calls = 0;
  int complete = -1;
  gt_xy_st c1{}, c2{};
  const gt_xy_st *p1 = nullptr;
};

// The corners are copied out during the call because the pointers refer to storage that later
// clicks and moves overwrite.
void Listen(gt_xy_st *c1, gt_xy_st *c2, int complete, void *user) {
  Heard *h = (Heard *)user;
  h->calls++;
  h->complete = complete;
  h->c1 = *c1;
  h->c2 = *c2;
  h->p1 = c1;
}

TEST(Selector, ClickSequenceAndCallback) {
  Rig rig(640, 480, 256, 256);
  ASSERT_TRUE(rig.ok);
  ASSERT_EQ(0, rig.Centre(-70.45, 41.5));
  view_st *v = rig.view;
  Heard h;
  // Before activation, clicking, moving and drawing are all refused with -12, while a second
  // activation of a running selection gives -16.
  EXPECT_EQ(-12, SelectorClick(v, 10, 10));
  EXPECT_EQ(-12, SelectorMove(v, 10, 10));
  EXPECT_EQ(-12, SelectorDraw(v));
  ASSERT_EQ(0, SelectorActivate(v, Listen, &h));
  EXPECT_EQ(-16, SelectorActivate(v, Listen, &h));
  // Activation alone doesn't call the listener; only moves and clicks do.
  EXPECT_EQ(0, h.calls);
  // Motion before the first click already drags the second corner.
  ASSERT_EQ(0, SelectorMove(v, 50, 60));
  EXPECT_EQ(1, h.calls);
  EXPECT_EQ(0, h.complete);
  ASSERT_EQ(0, SelectorClick(v, 100, 100));
  EXPECT_EQ(2, h.calls);
  EXPECT_EQ(0, h.complete);
  // The listener gets the address of the view's own corner, not of a temporary.
  EXPECT_EQ(&v->sel_c1, h.p1);
  // The first click sets both corners to the clicked position, which discards the second corner
  // left by the earlier move to (50, 60).
  EXPECT_EQ(h.c1.x, h.c2.x);
  EXPECT_EQ(h.c1.y, h.c2.y);
  EXPECT_EQ(SEL_ACTIVE | SEL_FIRST, v->sel_state);
  double lon, lat;
  viewGetLL(v, 100, 100, &lon, &lat, 0);
  EXPECT_DOUBLE_EQ(lon, v->sel_c1.x);
  EXPECT_DOUBLE_EQ(lat, v->sel_c1.y);
  // sel_m1 is the same corner in spherical Mercator radians: x is the longitude in radians and y
  // is atanh(sin(latitude)). It has to change together with sel_c1.
  EXPECT_NEAR(lon * M_PI / 180, v->sel_m1[0], 1e-12);
  EXPECT_NEAR(atanh(sin(lat * M_PI / 180)), v->sel_m1[1], 1e-12);
  ASSERT_EQ(0, SelectorMove(v, 200, 150));
  EXPECT_EQ(3, h.calls);
  EXPECT_NE(h.c1.x, h.c2.x);
  EXPECT_EQ(0, h.complete);
  ASSERT_EQ(0, SelectorClick(v, 300, 250));
  EXPECT_EQ(4, h.calls);
  EXPECT_EQ(1, h.complete);
  EXPECT_TRUE(v->sel_state & SEL_COMPLETE);
  // The corners stay in click order and are not sorted. Going from (100, 100) to (300, 250) is
  // right and down, so the second corner has the larger longitude and the smaller latitude.
  EXPECT_LT(v->sel_c1.x, v->sel_c2.x);
  EXPECT_GT(v->sel_c1.y, v->sel_c2.y);
  // A completed selection refuses further clicks and moves with -16 and leaves the call count at
  // 4.
  EXPECT_EQ(-16, SelectorClick(v, 1, 1));
  EXPECT_EQ(-16, SelectorMove(v, 1, 1));
  EXPECT_EQ(4, h.calls);
  // Cancel ends it; a new selection keeps the old corners until clicked.
  EXPECT_EQ(0, SelectorCancel(v));
  EXPECT_EQ(0u, v->sel_state);
  // Cancelling when nothing is active still succeeds, so callers needn't check the state first.
  EXPECT_EQ(0, SelectorCancel(v));
  ASSERT_EQ(0, SelectorActivate(v, nullptr, nullptr));
  EXPECT_DOUBLE_EQ(lon, v->sel_c1.x);
  EXPECT_EQ(0, SelectorDraw(v));  // no first click yet: nothing to draw
  EXPECT_EQ(0, SelectorClick(v, 5, 5));  // no callback: fine
  EXPECT_EQ(-1, SelectorActivate(nullptr, nullptr, nullptr));
  EXPECT_EQ(-1, SelectorCancel(nullptr));
  EXPECT_EQ(-1, SelectorClick(nullptr, 0, 0));
}

TEST(Selector, PositionsClampedToTheWorldAndTheLatitudeLimit) {
  // The small scale makes the view wide enough for its right edge to pass the 180th meridian when
  // centred at 179.99.
  Rig rig(640, 480, 256, 256, 2000000);
  ASSERT_TRUE(rig.ok);
  view_st *v = rig.view;
  ASSERT_EQ(0, rig.Centre(179.99, 0));
  ASSERT_EQ(0, S57ViewCheckAndMove(v, 1, nullptr));
  double lon, lat;
  viewGetLL(v, 639, 240, &lon, &lat, 0);
  // Confirms that the pixel really lies beyond 180 degrees; otherwise the clamping checks below
  // would pass without any clamping.
  ASSERT_GT(lon, 180.0);
  ASSERT_EQ(0, SelectorActivate(v, nullptr, nullptr));
  ASSERT_EQ(0, SelectorMove(v, 639, 240));
  // Both forms of the corner must be clamped: 180 in degrees and pi in Mercator radians.
  EXPECT_EQ(180.0, v->sel_c2.x);
  EXPECT_DOUBLE_EQ(M_PI, v->sel_m2[0]);
  SelectorCancel(v);

  ASSERT_EQ(0, rig.Centre(-10, 84.99));
  ASSERT_EQ(0, S57ViewCheckAndMove(v, 1, nullptr));
  viewGetLL(v, 320, 0, &lon, &lat, 0);
  ASSERT_GT(lat, 85.0);
  ASSERT_EQ(0, SelectorActivate(v, nullptr, nullptr));
  ASSERT_EQ(0, SelectorClick(v, 320, 0));
  EXPECT_EQ(85.0, v->sel_c1.y);
  EXPECT_DOUBLE_EQ(atanh(sin(85.0 * M_PI / 180)), v->sel_m1[1]);
  // The limit is changed in the middle of a selection to show that it is read at each click and
  // not stored at activation: the first corner was cut at 85, the second is cut at 60.
  rig.conf->lat_limit = 60;
  ASSERT_EQ(0, SelectorClick(v, 320, 10));
  EXPECT_EQ(60.0, v->sel_c2.y);
}

// Counts the pixels of the surface near the colour.
int CountNear(cairo_surface_t *s, uint32_t colour, int tol) {
  int n = 0;
  for (int y = 0; y < cairo_image_surface_get_height(s); y++)
    for (int x = 0; x < cairo_image_surface_get_width(s); x++) n += viewrig::Near(viewrig::Pixel(s, x, y), colour, tol);
  return n;
}

TEST(Selector, RectangleFollowsTheGridAndSkipsFarAreas) {
  // At 45 degrees the clicked corners no longer span a screen-aligned box. The diagonal of (270,
  // 210) pixels splits into sides of about 339 and 42, which puts the other two corners near (390,
  // 360) and (180, 90). An outline drawn parallel to the screen would miss them.
  for (int rot : {0, 45}) {
    Rig rig(640, 480, 256, 256);
    ASSERT_TRUE(rig.ok);
    view_st *v = rig.view;
    viewTransformCenterLL2(v, 0, rot, 1, 0, VIEW_DRAW_NOWAIT, -70.45, 41.5, 0, 0);
    ASSERT_EQ(0, S57ViewCheckAndMove(v, 1, nullptr));
    ASSERT_EQ(0, SelectorActivate(v, nullptr, nullptr));
    ASSERT_EQ(0, SelectorClick(v, 150, 120));
    ASSERT_EQ(0, SelectorClick(v, 420, 330));
    cairo_surface_t *s = v->surface;
    cairo_t *cr = cairo_create(s);
    // Painting the surface white first removes the chart background, so every other colour found
    // afterwards comes from the selector.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    v->cr = cr;
    ASSERT_EQ(0, SelectorDraw(v));
    // The view only borrows the context, so its pointer is cleared before the context is
    // destroyed.
    v->cr = nullptr;
    cairo_destroy(cr);
    uint32_t colour = viewrig::Opaque(69);
    // Each corner of the rectangle in degrees lies on the drawn outline.
    double corners[4][2] = {{v->sel_c1.x, v->sel_c1.y},
                            {v->sel_c1.x, v->sel_c2.y},
                            {v->sel_c2.x, v->sel_c2.y},
                            {v->sel_c2.x, v->sel_c1.y}};
    for (auto &c : corners) {
      double gx, gy;
      S57GridCoord2Grid(rig.grid, 0, &gx, &gy, c[0], c[1]);
      // Grid y grows upwards and pixel y downwards, so the row is measured from the top edge,
      // env.maxy, and the column from env.minx.
      int x = (int)lround(gx - v->env.minx), y = (int)lround(v->env.maxy - gy);
      if (x < 0 || y < 0 || x >= 640 || y >= 480) continue;
      EXPECT_TRUE(viewrig::Near(colour, viewrig::Pixel(s, x, y), 60)) << rot << ": " << x << "," << y;
    }
    // The middle of the rectangle stays clear.
    EXPECT_EQ(0xffffffffu, viewrig::Pixel(s, 285, 225));
    // The outline is about 2 * (270 + 210) = 960 pixels long unrotated and about 760 at 45
    // degrees, so 500 leaves room for blended edge pixels.
    EXPECT_GT(CountNear(s, colour, 30), 500);
  }
  // A rectangle far outside the view draws nothing.
  Rig rig(640, 480, 256, 256);
  ASSERT_TRUE(rig.ok);
  view_st *v = rig.view;
  ASSERT_EQ(0, rig.Centre(-70.45, 41.5));
  ASSERT_EQ(0, S57ViewCheckAndMove(v, 1, nullptr));
  // The state is set by hand because clicks could only place corners within reach of the view. The
  // Mercator x of 0.5 is about 28.6 degrees east, while the view is centred at 70.45 west.
  v->sel_state = SEL_ACTIVE | SEL_FIRST | SEL_COMPLETE;
  v->sel_m1[0] = v->sel_m2[0] = 0.5;
  v->sel_m1[1] = 0.1;
  v->sel_m2[1] = 0.2;
  cairo_t *cr = cairo_create(v->surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  v->cr = cr;
  // Having nothing visible to draw counts as success, not as an error.
  EXPECT_EQ(0, SelectorDraw(v));
  v->cr = nullptr;
  cairo_destroy(cr);
  EXPECT_EQ(0, CountNear(v->surface, viewrig::Opaque(69), 30));
}

TEST(ScaleBar, RoundingAndUnits) {
  grid_st grid{};
  grid.tile_w = grid.tile_h = 256;
  grid.dpi = 110;
  grid.scale = 100000;
  grid.ref_lat = 30;
  S57GridScale(&grid);
  const double nm = 1852, mi = 1609.344;
  // The unit asked for and the unit shown can differ. For example, 0.8 nautical miles asked for in
  // unit 1 is 1481.6 m, or about 4861 ft, and comes out as "4900ft" in unit 5. Unit 9 has no
  // suffix and keeps its own number.
  struct Case {
    int unit;
    double metres;
    const char *label;
    int bar_unit;
    double value;  // the rounded value in bar_unit
  } cases[] = {
      {1, 3.7 * nm, "3.5NM", 1, 3.5},     {1, 0.8 * nm, "4900ft", 5, 4900},  {4, 1234, "1.0Km", 3, 1.0},
      {3, 1234, "1.0Km", 3, 1.0},         {3, 800, "800m", 4, 800},          {2, 0.5 * mi, "2600ft", 5, 2600},
      {5, 3.7 * nm, "3.5NM", 1, 3.5},     {1, 23 * nm, "25NM", 1, 25},       {1, 7.3 * nm, "8NM", 1, 8},
      {1, 150 * nm, "150NM", 1, 150},     {1, 1234 * nm, "1200NM", 1, 1200}, {1, 1250 * nm, "1300NM", 1, 1300},
      {4, 0.5, "0.50m", 4, 0.5},          {2, 2.2 * mi, "2.0Mi", 2, 2.0},    {2, 2.3 * mi, "2.5Mi", 2, 2.5},
      {9, 1234, "1200", 9, 1200},
  };
  for (const Case &c : cases) {
    char text[32];
    double px = -1;
    int u = 0;
    ASSERT_EQ(0, S57ScaleBarCompute(&grid, c.unit, 50.0, c.metres, text, sizeof(text), &px, &u));
    EXPECT_STREQ(c.label, text) << c.unit << " " << c.metres;
    EXPECT_EQ(c.bar_unit, u) << c.label;
    // The bar must be as long as the rounded value, not the distance passed in: 3.7 NM is labelled
    // 3.5NM and drawn 3.5 NM long. m starts as the plain value, so a conversion that writes
    // nothing leaves that number to be taken as metres.
    double m = c.value;
    DistanceConvert(&m, 4, c.bar_unit, c.value);
    double want;
    S57GridDistance2Dots(&grid, 0, &want, 50.0, m);
    EXPECT_NEAR(want, px, 1e-9) << c.label;
  }
  // The label is cut to the caller's buffer.
  char small[4];
  double px;
  ASSERT_EQ(0, S57ScaleBarCompute(&grid, 1, 0, 1234 * nm, small, sizeof(small), &px, nullptr));
  // Four bytes hold three characters and the terminator, so "1200NM" becomes "120". The null last
  // argument shows that the bar's unit is optional.
  EXPECT_STREQ("120", small);
  EXPECT_EQ(-1, S57ScaleBarCompute(nullptr, 1, 0, 1, small, 4, &px, nullptr));
}

TEST(ScaleBar, UpdateKeepsOrRecomputesAndStopsBeyondTheLimit) {
  Rig rig(640, 480, 256, 256, 100000);
  ASSERT_TRUE(rig.ok);
  view_st *v = rig.view;
  ASSERT_EQ(0, rig.Centre(-70.45, 41.5));
  ASSERT_EQ(0, S57ViewCheckAndMove(v, 1, nullptr));
  ASSERT_EQ(0, S57ViewUpdateScale(v));
  // A quarter of the screen width at the centre latitude, rounded.
  double metres;
  S57GridDots2Distance(rig.grid, 0, &metres, 41.5, 160);
  char want[32];
  double px;
  S57ScaleBarCompute(rig.grid, 1, 41.5, metres, want, sizeof(want), &px, nullptr);
  EXPECT_STREQ(want, v->bar_text);
  EXPECT_NEAR(px, v->bar_px, 1e-6 * px);
  EXPECT_EQ(rig.grid->epoch, v->scale_epoch);
  // The text measurements are checked only when fonts are available, since they depend on them.
  if (viewrig::FontsUp()) {
    EXPECT_GT(v->n_height, 3);
    EXPECT_GT(v->text_width, v->n_width);
  }
  // Same epoch, latitude and unit: the bar is kept (even a hand-made text stays).
  strcpy(v->bar_text, "kept");
  ASSERT_EQ(0, S57ViewUpdateScale(v));
  EXPECT_STREQ("kept", v->bar_text);
  // The grid's epoch hasn't moved here, so the unit alone must be enough to trigger a new bar.
  rig.conf->distance_unit = 3;
  ASSERT_EQ(0, S57ViewUpdateScale(v));
  EXPECT_NE(nullptr, strstr(v->bar_text, "Km"));

  // Beyond the latitude limit: no bar.
  rig.conf->lat_limit = 40;
  EXPECT_EQ(-12, S57ViewUpdateScale(v));
  EXPECT_TRUE(v->scale_flags & SCALE_NO_BAR);
  rig.conf->lat_limit = 85;
  // Coming back within the limit has to clear the flag again, or the bar would stay hidden for
  // good.
  EXPECT_EQ(0, S57ViewUpdateScale(v));
  EXPECT_FALSE(v->scale_flags & SCALE_NO_BAR);
  EXPECT_EQ(-1, S57ViewUpdateScale(nullptr));
}

TEST(ScaleBar, CentredAtEightySixNorthShowsTheRoseButNoBar) {
  Rig rig(640, 480, 256, 256, 100000);
  ASSERT_TRUE(rig.ok);
  view_st *v = rig.view;
  double gx, gy;
  S57GridCoord2Grid(rig.grid, 0, &gx, &gy, 10, 86);
  // Places the grid point of 86 north under pixel (320, 240), the middle of the surface, by
  // writing the view's offsets, col0 and row0 directly.
  ASSERT_EQ(0, S57ViewGrid2View(v, 320, 240, &v->x_off, &v->y_off, &v->col0, gx, gy, &v->row0));
  ASSERT_EQ(0, S57ViewCheckAndMove(v, 1, nullptr));
  cairo_t *cr = cairo_create(v->surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  v->cr = cr;
  // The frame call returns 0 even though the bar is left out, so a missing bar doesn't stop the
  // rose from being drawn.
  ASSERT_EQ(0, S57ViewDrawInfoScale(v));
  v->cr = nullptr;
  cairo_destroy(cr);
  EXPECT_TRUE(v->scale_flags & SCALE_NO_BAR);
  ASSERT_NE(nullptr, v->rose_surface);
  EXPECT_NE(0xffffffffu, viewrig::Pixel(v->surface, (int)v->rose_cx, (int)v->rose_cy - 10));
  // Nothing along the bottom edge right of the rose, where the bar and the scale text would be.
  for (int x = (int)(v->rose_size + 6); x < 320; x++)
    for (int y = 470; y < 480; y++) ASSERT_EQ(0xffffffffu, viewrig::Pixel(v->surface, x, y)) << x << "," << y;
}

TEST(ScaleBar, BarAndRosePlacedFromTheMargin) {
  for (int screen : {640, 3000}) {
    Rig rig(640, 480, 256, 256, 100000);
    ASSERT_TRUE(rig.ok);
    ASSERT_TRUE(viewrig::FontsUp());
    view_st *v = rig.view;
    // Only the screen width changes; the surface stays 640 wide. At 3000 the bar aims at 750
    // pixels, which is more than the surface holds, so the test checks the stored layout instead
    // of pixels.
    rig.conf->display_width = screen;
    ASSERT_EQ(0, rig.Centre(-70.45, 41.5));
    ASSERT_EQ(0, S57ViewCheckAndMove(v, 1, nullptr));
    cairo_t *cr = cairo_create(v->surface);
    v->cr = cr;
    ASSERT_EQ(0, S57ViewDrawInfoScale(v));
    v->cr = nullptr;
    cairo_destroy(cr);
    double m = screen == 640 ? 5 : 15;  // ceil(0.005 * width), at least 5
    double r = screen == 640 ? 25 : 30;  // 2 % of the width within 25 to 30
    EXPECT_EQ(r, v->rose_radius);
    // Radii of 25 and 30 give sizes of 55 and 66. Both sides are cut to whole numbers because 2.2
    // has no exact binary form.
    EXPECT_EQ((int)(2.2 * r), (int)v->rose_size);
    EXPECT_EQ(m, v->bar_box[0]);
    EXPECT_EQ(480 - m, v->bar_box[1]);
    EXPECT_EQ(m, v->bar_box[2]);
    EXPECT_EQ(480 - m - floor(1.6 * v->n_height), v->bar_box[3]);
    EXPECT_DOUBLE_EQ(m + v->bar_px, v->bar_box[4]);
    // The rose sits above the bottom margin with two text heights left free for the bar and its
    // labels.
    double top = 480 - (2 * v->n_height + v->rose_size + m);
    // The centre is rounded to a whole pixel: with a margin of 5 and a size of 55, 32.5 becomes
    // 33.
    EXPECT_EQ(round(m + v->rose_size / 2), v->rose_cx);
    EXPECT_EQ(round(top + v->rose_size / 2), v->rose_cy);
    // A bar of a quarter screen width, give or take the rounding.
    EXPECT_GT(v->bar_px, screen / 4.0 * 0.5);
    EXPECT_LT(v->bar_px, screen / 4.0 * 1.5);
  }
}

// Alpha of the rose picture at an offset from its centre.
int RoseAlpha(view_st *v, double dx, double dy) {
  int c = (int)(v->rose_size / 2);
  // The top byte of an ARGB pixel is its alpha, so the picture can be tested for coverage whatever
  // colours the palette gives.
  return (int)(viewrig::Pixel(v->rose_surface, c + (int)lround(dx), c + (int)lround(dy)) >> 24);
}

TEST(Rose, NeedlePointsToTheChartNorth) {
  Rig rig(640, 480, 256, 256);
  ASSERT_TRUE(rig.ok);
  view_st *v = rig.view;
  struct Case {
    int degrees;
    double dx, dy;  // where the tip lies, unit vector on the y-down picture
  } cases[] = {{0, 0, -1}, {90, -1, 0}, {180, 0, 1}, {270, 1, 0}};
  for (const Case &c : cases) {
    // The rotation is written straight into the grid, so S57GridScale runs before the rose is
    // drawn to bring the derived values in line with it. As the rotation grows, the needle turns
    // anticlockwise: at 90 degrees the tip points left.
    rig.grid->rotation = c.degrees;
    S57GridScale(rig.grid);
    ASSERT_EQ(0, S57ViewInitRose(v));
    // For a radius of 25 this is about 16.6 pixels from the centre, well inside the ring, so the
    // ring can't be mistaken for the needle.
    double d = 0.7 * 0.95 * v->rose_radius;
    EXPECT_GT(RoseAlpha(v, c.dx * d, c.dy * d), 100) << c.degrees;     // the tip half
    EXPECT_LT(RoseAlpha(v, -c.dx * d, -c.dy * d), 20) << c.degrees;    // behind the notch
    EXPECT_LT(RoseAlpha(v, c.dy * d, -c.dx * d), 20) << c.degrees;     // beside the needle
    EXPECT_GT(RoseAlpha(v, v->rose_radius, 0), 100) << c.degrees;      // the ring
    EXPECT_LT(RoseAlpha(v, v->rose_radius + 3, 0), 20) << c.degrees;   // outside it
  }
  // Kept while rotation, palette and style stay; drawn again when one changes.
  cairo_surface_t *s = v->rose_surface;
  ASSERT_EQ(0, S57ViewInitRose(v));
  EXPECT_EQ(s, v->rose_surface);
  v->scale_flags |= SCALE_ROSE_STYLE2;
  ASSERT_EQ(0, S57ViewInitRose(v));
  // The recorded style is compared instead of the surface pointer, because a new surface may be
  // given the address of a freed one.
  EXPECT_EQ(2, v->rose_style);
  // The index and the palette pointer are changed together so that they keep describing the same
  // palette.
  rig.conf->palette_index = 1;
  rig.conf->palette = Palettes.palettes[1];
  ASSERT_EQ(0, S57ViewInitRose(v));
  EXPECT_EQ(1, v->rose_palette);
  EXPECT_EQ(0, S57ViewFreeRose(v));
  EXPECT_EQ(nullptr, v->rose_surface);
  EXPECT_EQ(nullptr, v->rose_pattern);
}

}  // namespace
