// The busy spinner's measures, frame timing and painted frames.
#include <gtest/gtest.h>

#include <math.h>

#include "symbols/palette.h"
#include "uirules/spinframes.h"

namespace {

TEST(SpinnerFrames, DiameterFollowsTheDisplay) {
  struct {
    int w, h, d;
  } cases[] = {{1440, 900, 144}, {2560, 1600, 150}, {800, 600, 100}, {900, 1440, 144}, {1000, 1000, 100},
               {1499, 100, 149}, {0, 0, 100}};
  for (auto &c : cases) EXPECT_EQ(SpinnerDiameter(c.w, c.h), c.d) << c.w << "x" << c.h;
}

TEST(SpinnerFrames, FrameOfTheCurrentTenth) {
  struct {
    int ms, k;
  } cases[] = {{0, 0}, {99, 0}, {100, 1}, {450, 4}, {999, 9}};
  for (auto &c : cases) EXPECT_EQ(SpinnerFrameAt(c.ms), c.k) << c.ms;
}

TEST(SpinnerFrames, BrightHeadMovesOneArcPerFrame) {
  for (int k = 0; k < SPINNER_FRAMES; k++) {
    int head = (9 - k) % 10;
    EXPECT_NEAR(SpinnerArcAlpha(k, head), 0.84, 1e-9) << k;
    // Each following arc anticlockwise (j + 1) is 0.06 dimmer.
    for (int n = 1; n < 10; n++) EXPECT_NEAR(SpinnerArcAlpha(k, (head + n) % 10), 0.84 - 0.06 * n, 1e-9);
  }
  EXPECT_NEAR(SpinnerArcAlpha(0, 9), 0.84, 1e-9);
  EXPECT_NEAR(SpinnerArcAlpha(0, 8), 0.30, 1e-9);
}

// Alpha of the pixel at angle deg (clockwise from +x on the screen) on the arc circle.
int AlphaAt(cairo_surface_t *s, int d, double deg) {
  double c = (d + 10) / 2.0, r = 0.4 * d;
  int x = (int)lround(c + r * cos(deg * M_PI / 180)), y = (int)lround(c + r * sin(deg * M_PI / 180));
  unsigned char *p = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + 4 * x;
  return p[3];
}

TEST(SpinnerFrames, PaintedFramesShowTheHeadWhereItBelongs) {
  const rgb_st back = {34, 0.2f, 0.2f, 0.2f, 1}, fore = {35, 1, 1, 1, 1};
  const int d = 144;
  cairo_surface_t *f0 = SpinnerPaintFrame(0, d, &back, &fore), *f1 = SpinnerPaintFrame(1, d, &back, &fore);
  ASSERT_NE(f0, nullptr);
  ASSERT_NE(f1, nullptr);
  EXPECT_EQ(cairo_image_surface_get_width(f0), 154);
  EXPECT_EQ(cairo_image_surface_get_height(f0), 154);
  EXPECT_EQ(cairo_image_surface_get_format(f0), CAIRO_FORMAT_ARGB32);
  // Arc j is centred at 252 - 36 j degrees: arc 9 at 288 (right of the top), arc 0 at 252, arc 8 at 324.
  int head0 = AlphaAt(f0, d, 288), arc0 = AlphaAt(f0, d, 252), tail0 = AlphaAt(f0, d, 324);
  EXPECT_GT(head0, arc0);
  EXPECT_GT(arc0, tail0);
  // Frame 1: the head is arc 8, one step clockwise.
  EXPECT_GT(AlphaAt(f1, d, 324), AlphaAt(f1, d, 288));
  EXPECT_GT(AlphaAt(f1, d, 288), AlphaAt(f1, d, 252));
  // The gaps between arcs (6 degrees wide, at 270 - 36 j) show only the square at alpha 0.5.
  EXPECT_NEAR(AlphaAt(f0, d, 270), 128, 3);
  // Outside the rounded square: transparent.
  unsigned char *p = cairo_image_surface_get_data(f0);
  EXPECT_EQ(p[3], 0);
  EXPECT_EQ(p[4 * 6 + 6 * cairo_image_surface_get_stride(f0) + 3], 0);  // the rounded corner
  cairo_surface_destroy(f0);
  cairo_surface_destroy(f1);
}

TEST(SpinnerFrames, NoSurfaceForAnImpossibleSize) {
  EXPECT_EQ(SpinnerPaintFrame(0, 40000, nullptr, nullptr), nullptr);
}

}  // namespace
