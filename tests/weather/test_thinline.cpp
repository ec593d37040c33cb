// Thin lines beside cairo's own stroke of the same polylines: angles, curves, rings, dots, fractional positions, edges; overlaps laid once, far and broken coordinates skipped at no cost, the clip and a clean layer after each lay.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "base/rc.h"
#include "support/draw_rig.h"
#include "weather/thinline.h"

namespace {

const int kW = 120, kH = 100;

struct Pt {
  double x, y;
};
typedef std::vector<Pt> Poly;

cairo_surface_t *Alpha() { return cairo_image_surface_create(CAIRO_FORMAT_A8, kW, kH); }

// Cairo's stroke of the polylines in opaque ink: round caps and joins.
cairo_surface_t *CairoStroke(const std::vector<Poly> &lines, double width, bool closed) {
  cairo_surface_t *s = Alpha();
  cairo_t *cr = cairo_create(s);
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (const Poly &l : lines) {
    for (size_t i = 0; i < l.size(); i++)
      if (i == 0) cairo_move_to(cr, l[i].x, l[i].y);
      else cairo_line_to(cr, l[i].x, l[i].y);
    if (l.size() == 1) cairo_line_to(cr, l[0].x, l[0].y);  // a dot
    if (closed) cairo_close_path(cr);
  }
  cairo_stroke(cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  return s;
}

// The same polylines as segments into a layer, laid in opaque ink on a clear A8 surface.
cairo_surface_t *ThinStroke(tl_layer_st *layer, const std::vector<Poly> &lines, double width, bool closed) {
  EXPECT_EQ(RC_OK, tlBegin(layer, kW, kH, width));
  for (const Poly &l : lines) {
    if (l.size() == 1) tlSegment(layer, l[0].x, l[0].y, l[0].x, l[0].y);
    for (size_t i = 1; i < l.size(); i++) tlSegment(layer, l[i - 1].x, l[i - 1].y, l[i].x, l[i].y);
    if (closed && l.size() > 1) tlSegment(layer, l.back().x, l.back().y, l[0].x, l[0].y);
  }
  cairo_surface_t *s = Alpha();
  cairo_t *cr = cairo_create(s);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  tlLay(layer, cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  return s;
}

int At(cairo_surface_t *s, int x, int y) {
  return cairo_image_surface_get_data(s)[(size_t)y * cairo_image_surface_get_stride(s) + x];
}

// Per-pixel difference of two coverages: the largest, the mean over the pixels either inks, and
// the inked pixels of each with no inked pixel of the other within one pixel.
struct Diff {
  int max = 0, lonely = 0, inked = 0, far = 0;  // far: pixels more than 32 levels apart
  double mean = 0;
  Diff(cairo_surface_t *a, cairo_surface_t *b) {
    auto near_ink = [](cairo_surface_t *s, int x, int y) {
      for (int v = std::max(0, y - 1); v <= std::min(kH - 1, y + 1); v++)
        for (int u = std::max(0, x - 1); u <= std::min(kW - 1, x + 1); u++)
          if (At(s, u, v)) return true;
      return false;
    };
    long sum = 0;
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++) {
        const int p = At(a, x, y), q = At(b, x, y);
        if (!p && !q) continue;
        inked++;
        sum += abs(p - q);
        far += abs(p - q) > 32;
        max = std::max(max, abs(p - q));
        if ((p && !near_ink(b, x, y)) || (q && !near_ink(a, x, y))) lonely++;
      }
    mean = inked ? (double)sum / inked : 0;
  }
};

Poly Line(double x0, double y0, double x1, double y1, int n = 1) {
  Poly p;
  for (int i = 0; i <= n; i++) p.push_back({x0 + (x1 - x0) * i / n, y0 + (y1 - y0) * i / n});
  return p;
}

Poly Ray(double x, double y, double deg, double len) {
  const double a = deg * M_PI / 180;
  return Line(x, y, x + len * cos(a), y + len * sin(a));
}

Poly Wave() {
  Poly p;
  for (double x = 4.3; x < 116; x += 5) p.push_back({x, 50.2 + 30 * sin(x / 14)});
  return p;
}

Poly Ring(double cx, double cy, double r, int n) {
  Poly p;
  for (int i = 0; i < n; i++) p.push_back({cx + r * cos(2 * M_PI * i / n), cy + r * sin(2 * M_PI * i / n)});
  return p;
}

// Coverage from the distance to the centre line is the exact area only across straight edges
// parallel to the axes; elsewhere it stays within 32 levels of cairo's area estimate (which is
// itself sampled on 15 sub-rows), a few levels on average over the inked pixels. Where two
// edges cross one pixel (the inside of an acute join, lines crossing at a slant) the higher of
// the two coverages is less than their union's area: a handful of pixels fall up to 100 levels
// short. Discs of diameter 1.5 come out some 25 levels too dark on their four pixels.
TEST(ThinLine, MatchesCairosRoundStroke) {
  struct Case {
    const char *name;
    std::vector<Poly> lines;
    bool closed;
    int far;      // pixels allowed more than 32 levels from cairo's
    double mean;  // mean difference over the inked pixels, levels
  } cases[] = {
      {"0 degrees on a row", {Line(10, 20.5, 100, 20.5)}, false, 0, 5},
      {"0 degrees between rows", {Line(10.3, 20, 100.6, 20)}, false, 0, 5},
      {"30 degrees", {Ray(8.2, 10.7, 30, 100)}, false, 0, 7},
      {"45 degrees", {Ray(6.5, 6.5, 45, 110)}, false, 0, 5},
      {"90 degrees", {Line(60.25, 5.6, 60.25, 94.1)}, false, 0, 5},
      {"150 degrees, fractional", {Ray(110.37, 8.91, 150, 95)}, false, 0, 7},
      {"sine wave of 5 px steps", {Wave()}, false, 0, 5},
      {"acute turns", {{{10, 90}, {30.4, 10.2}, {50.1, 88.7}, {70.6, 12.3}, {90, 90}, {110, 11}}}, false, 6, 3},
      {"closed ring", {Ring(60.3, 50.4, 35, 60)}, true, 0, 4},
      {"small closed ring", {Ring(40.5, 40.5, 4, 12)}, true, 0, 6},
      {"dots", {{{10.5, 10.5}}, {{20.2, 30.7}}, {{50, 50}}, {{80.75, 20.25}}, {{100.1, 90.9}}}, false, 0, 24},
      {"zero-length segment in a line", {{{10, 50}, {40, 50}, {40, 50}, {70.5, 70.5}}}, false, 0, 7},
      {"crossing the edges", {Line(-30, 10, 150, 90), Line(60.5, -40, 40.5, 140), Line(-5, 0.2, 125, 0.2)}, false, 4, 5},
      {"long segments off the edge", {Line(20.4, 30.3, 1e6, 30.3), Line(60.2, 60.7, 60.2 + 3e5, 60.7 + 4e5)}, false, 0, 5},
      {"lines crossing", {Line(10, 10, 110, 90), Line(10, 90, 110, 10)}, false, 0, 7},
  };
  tl_layer_st layer{};
  for (double width : {1.5, 3.0})
    for (const Case &c : cases) {
      cairo_surface_t *want = CairoStroke(c.lines, width, c.closed);
      cairo_surface_t *got = ThinStroke(&layer, c.lines, width, c.closed);
      const Diff d(want, got);
      EXPECT_GT(d.inked, 0) << c.name;
      EXPECT_LE(d.far, c.far) << c.name << " width " << width << ", max " << d.max;
      EXPECT_LE(d.mean, c.mean) << c.name << " width " << width;
      EXPECT_EQ(0, d.lonely) << c.name << " width " << width;
      cairo_surface_destroy(want);
      cairo_surface_destroy(got);
    }
  tlFree(&layer);
}

// Segments over each other make one line: the same segment again, in pieces, back and forth or a
// ring twice lay no more ink than the line once, even in translucent ink.
TEST(ThinLine, OverlapsAreLaidOnce) {
  const Poly once = Line(10.2, 20.7, 105.6, 77.1);
  Poly back = once;
  back.push_back(once[0]);
  back.push_back(once[1]);
  Poly ring = Ring(60, 50, 30, 24), twice = ring;
  twice.insert(twice.end(), ring.begin(), ring.end());
  twice.push_back(ring[0]);
  ring.push_back(ring[0]);
  struct Case {
    const char *name;
    std::vector<Poly> lines, single;
  } cases[] = {
      {"the same segment thrice", {once, once, once}, {once}},
      {"in 97 pieces", {Line(10.2, 20.7, 105.6, 77.1, 97)}, {once}},
      {"back and forth", {back}, {once}},
      {"a ring twice", {twice}, {ring}},
  };
  tl_layer_st layer{};
  for (double width : {1.5, 3.0})
    for (const Case &c : cases) {
      cairo_surface_t *want = ThinStroke(&layer, c.single, width, false);
      cairo_surface_t *got = ThinStroke(&layer, c.lines, width, false);
      const Diff d(want, got);
      EXPECT_LE(d.max, 1) << c.name << " width " << width;
      cairo_surface_destroy(want);
      cairo_surface_destroy(got);
    }
  // Half ink: no pixel of crossing, doubled lines reaches more than half.
  ASSERT_EQ(RC_OK, tlBegin(&layer, kW, kH, 3));
  for (int k = 0; k < 3; k++) tlSegment(&layer, 10, 10, 110, 90), tlSegment(&layer, 10, 90, 110, 10);
  cairo_surface_t *s = Alpha();
  cairo_t *cr = cairo_create(s);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
  tlLay(&layer, cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  int top = 0;
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++) top = std::max(top, At(s, x, y));
  EXPECT_NEAR(128, top, 1);
  cairo_surface_destroy(s);
  tlFree(&layer);
}

// Broken and far coordinates draw nothing and cost nothing; long segments cost only the pixels
// near their visible part.
TEST(ThinLine, FarAndBrokenSegmentsCostOnlyTheirVisiblePart) {
  const double inf = HUGE_VAL, nan = NAN;
  struct Case {
    const char *name;
    double x0, y0, x1, y1;
    bool inked;
    long most;  // pixels it may look at
  } cases[] = {
      {"not a number", 50, 50, nan, 60, false, 0},
      {"infinite", 50, 50, 60, inf, false, 0},
      {"minus infinite", -inf, 50, 60, 50, false, 0},
      {"beyond 2^24", 50, 50, 3e7, 50, false, 0},
      {"1e300 across", -1e300, 50, 1e300, 50, false, 0},
      {"a million rows beside the target", -100, -5e5, -100, 5e5, false, 0},
      {"a million columns above the target", -5e5, -100, 5e5, -100, false, 0},
      {"a million rows down the target", 60.5, -5e5, 60.5, 5e5, true, 6 * kH},
      {"a million columns across the target", -5e5, 50.5, 5e5, 50.5, true, 6 * kW},
      {"a million pixels, slanted across", -3e5, -4e5, 3e5 + 60, 4e5 + 50, true, 6 * kH},
      {"from inside to far away", 60, 50, 1e7, 1.3e7, true, 6 * kH},
  };
  tl_layer_st layer{};
  for (const Case &c : cases) {
    ASSERT_EQ(RC_OK, tlBegin(&layer, kW, kH, 3));
    tlSegment(&layer, c.x0, c.y0, c.x1, c.y1);
    EXPECT_LE(layer.visited, c.most) << c.name;
    EXPECT_EQ(c.inked, layer.x0 < layer.x1) << c.name;
    cairo_surface_t *s = Alpha();
    cairo_t *cr = cairo_create(s);
    tlLay(&layer, cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    int ink = 0;
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++) ink += At(s, x, y) != 0;
    EXPECT_EQ(c.inked, ink > 0) << c.name;
    cairo_surface_destroy(s);
  }
  tlFree(&layer);
}

// The lay keeps to cr's clip; after it, or after a begin without a lay, the layer is clear again;
// a target of another size remakes the layer; bad arguments are refused.
TEST(ThinLine, LayKeepsToTheClipAndLeavesTheLayerClear) {
  tl_layer_st layer{};
  cairo_surface_t *s = Alpha();
  ASSERT_EQ(RC_OK, tlBegin(&layer, kW, kH, 3));
  tlSegment(&layer, 5, 50, 115, 50);
  cairo_t *cr = cairo_create(s);
  cairo_rectangle(cr, 0, 0, 60, kH);
  cairo_clip(cr);
  tlLay(&layer, cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  EXPECT_EQ(255, At(s, 30, 49));
  EXPECT_EQ(255, At(s, 59, 50));
  EXPECT_NEAR(128, At(s, 59, 51), 1);
  for (int x = 60; x < kW; x++) EXPECT_EQ(0, At(s, x, 49)) << x;
  cairo_surface_destroy(s);
  auto layer_ink = [&] {
    int ink = 0;
    for (int y = 0; y < layer.height; y++)
      for (int x = 0; x < layer.width; x++) ink += layer.data[(size_t)y * layer.stride + x] != 0;
    return ink;
  };
  EXPECT_EQ(0, layer_ink());  // cleared by the lay
  ASSERT_EQ(RC_OK, tlBegin(&layer, kW, kH, 3));
  tlSegment(&layer, 10, 10, 100, 90);
  EXPECT_GT(layer_ink(), 100);
  ASSERT_EQ(RC_OK, tlBegin(&layer, kW, kH, 3));  // never laid
  EXPECT_EQ(0, layer_ink());
  ASSERT_EQ(RC_OK, tlBegin(&layer, 30, 20, 3));
  EXPECT_EQ(30, cairo_image_surface_get_width(layer.surface));
  tlSegment(&layer, 0, 0, 30, 20);
  EXPECT_GT(layer_ink(), 20);
  EXPECT_EQ(RC_BAD_ARGUMENT, tlBegin(nullptr, kW, kH, 3));
  for (double w : {0.0, -1.0, 32.5, 1e6, (double)NAN, (double)HUGE_VAL}) EXPECT_EQ(RC_BAD_ARGUMENT, tlBegin(&layer, kW, kH, w)) << w;
  EXPECT_EQ(RC_BAD_ARGUMENT, tlBegin(&layer, 0, kH, 3));
  tlFree(&layer);
  EXPECT_EQ(nullptr, layer.surface);
  tlSegment(&layer, 0, 0, 10, 10);  // no surface: nothing
  tlLay(&layer, nullptr);
}

// The lay writes 32-bit image targets itself; it gives what cairo's own mask of the same
// coverage gives, in the clip's rectangles only, over a translucent background. Other operators,
// formats and clips go to cairo.
TEST(ThinLine, LaidStraightItIsCairosMask) {
  enum Clip { NONE, RECT, TWO_RECTS, CIRCLE };
  struct Case {
    const char *name;
    cairo_format_t format;
    double r, g, b, a;
    Clip clip;
    cairo_operator_t op;
  } cases[] = {
      {"opaque ink", CAIRO_FORMAT_ARGB32, 0, 0, 0, 1, NONE, CAIRO_OPERATOR_OVER},
      {"translucent ink", CAIRO_FORMAT_ARGB32, 0.2, 0.5, 0.7, 0.6, NONE, CAIRO_OPERATOR_OVER},
      {"a clip rectangle", CAIRO_FORMAT_ARGB32, 0.9, 0.1, 0.3, 0.8, RECT, CAIRO_OPERATOR_OVER},
      {"two clip rectangles", CAIRO_FORMAT_ARGB32, 0.9, 0.1, 0.3, 1, TWO_RECTS, CAIRO_OPERATOR_OVER},
      {"no alpha channel", CAIRO_FORMAT_RGB24, 0.3, 0.3, 0.1, 0.7, NONE, CAIRO_OPERATOR_OVER},
      {"a round clip (cairo)", CAIRO_FORMAT_ARGB32, 0.2, 0.5, 0.7, 0.6, CIRCLE, CAIRO_OPERATOR_OVER},
      {"another operator (cairo)", CAIRO_FORMAT_ARGB32, 0.2, 0.5, 0.7, 0.6, NONE, CAIRO_OPERATOR_ADD},
  };
  auto background = [](cairo_format_t format) { return drawrig::Ground(format, kW, kH); };
  auto prepare = [](cairo_t *cr, const Case &c) {
    if (c.clip == RECT) cairo_rectangle(cr, 20, 10, 70, 50);
    if (c.clip == TWO_RECTS) cairo_rectangle(cr, 0, 0, 40, 40), cairo_rectangle(cr, 64, 30, 56, 70);
    if (c.clip == CIRCLE) cairo_arc(cr, 60, 50, 40, 0, 2 * M_PI);
    if (c.clip != NONE) cairo_clip(cr);
    cairo_set_operator(cr, c.op);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
  };
  tl_layer_st layer{};
  for (const Case &c : cases) {
    ASSERT_EQ(RC_OK, tlBegin(&layer, kW, kH, 3));
    for (const Poly &l : {Wave(), Ray(3, 97, -40, 150), Line(-10, 30.5, 130, 30.5)})
      for (size_t i = 1; i < l.size(); i++) tlSegment(&layer, l[i - 1].x, l[i - 1].y, l[i].x, l[i].y);
    cairo_surface_t *cov = Alpha();
    cairo_surface_flush(cov);
    for (int y = 0; y < kH; y++)
      memcpy(cairo_image_surface_get_data(cov) + (size_t)y * cairo_image_surface_get_stride(cov),
             layer.data + (size_t)y * layer.stride, kW);
    cairo_surface_mark_dirty(cov);
    cairo_surface_t *want = background(c.format), *got = background(c.format);
    cairo_t *cr = cairo_create(want);
    prepare(cr, c);
    cairo_mask_surface(cr, cov, 0, 0);
    cairo_destroy(cr);
    cr = cairo_create(got);
    prepare(cr, c);
    tlLay(&layer, cr);
    cairo_destroy(cr);
    cairo_surface_flush(want);
    cairo_surface_flush(got);
    const uint32_t keep = c.format == CAIRO_FORMAT_RGB24 ? 0xffffff : 0xffffffff;
    int worst = 0, changed = 0;
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++) {
        const uint32_t p = *(const uint32_t *)(cairo_image_surface_get_data(want) + (size_t)y * cairo_image_surface_get_stride(want) + x * 4) & keep;
        const uint32_t q = *(const uint32_t *)(cairo_image_surface_get_data(got) + (size_t)y * cairo_image_surface_get_stride(got) + x * 4) & keep;
        for (int sh = 0; sh < 32; sh += 8) worst = std::max(worst, abs((int)(p >> sh & 255) - (int)(q >> sh & 255)));
        changed += p != q;
      }
    EXPECT_EQ(0, worst) << c.name << ", " << changed << " pixels differ";
    cairo_surface_destroy(cov);
    cairo_surface_destroy(want);
    cairo_surface_destroy(got);
  }
  tlFree(&layer);
}

}  // namespace
