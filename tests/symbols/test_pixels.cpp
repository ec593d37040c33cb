// Tests of straight pixel access: pixman's sums and which cairo targets may be drawn into.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "symbols/pixels.h"

namespace {

// A premultiplied pixel: alpha first, then channels no larger than it.
uint32_t Premultiplied(unsigned &seed) {
  const uint32_t a = rand_r(&seed) % 5 == 0 ? (rand_r(&seed) % 2 ? 0 : 255) : rand_r(&seed) % 256;
  uint32_t p = a << 24;
  for (int k = 0; k < 3; k++) p |= (a ? rand_r(&seed) % (a + 1) : 0) << (8 * k);
  return p;
}

cairo_surface_t *Row(const std::vector<uint32_t> &px) {
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, (int)px.size(), 1);
  memcpy(cairo_image_surface_get_data(s), px.data(), px.size() * 4);
  cairo_surface_mark_dirty(s);
  return s;
}

// Rows of every length up to 13 from every start up to 3 (the four-pixel steps and the tail),
// clear runs included, laid as cairo lays them.
TEST(Pixels, RowsOverAreCairosSums) {
  unsigned seed = 7;
  for (int round = 0; round < 40; round++)
    for (int n = 0; n <= 13; n++)
      for (int start = 0; start <= 3; start++) {
        std::vector<uint32_t> src(n + start), dst(n + start);
        for (int i = 0; i < n + start; i++) {
          src[i] = round % 3 == 0 && i % 5 < 3 ? 0 : Premultiplied(seed);
          dst[i] = Premultiplied(seed);
        }
        std::vector<uint32_t> ours = dst;
        PxOverRow(ours.data() + start, src.data() + start, n);
        if (n + start == 0) continue;
        cairo_surface_t *s = Row(src), *d = Row(dst);
        cairo_t *cr = cairo_create(d);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_rectangle(cr, start, 0, n, 1);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(d);
        const uint32_t *want = (const uint32_t *)cairo_image_surface_get_data(d);
        for (int i = 0; i < n + start; i++) {
          ASSERT_EQ(want[i], ours[i]) << "round " << round << " n " << n << " start " << start << " at " << i;
          if (i >= start) {
            ASSERT_EQ(want[i], PxOver(src[i], dst[i]));
          }
        }
        cairo_surface_destroy(s);
        cairo_surface_destroy(d);
      }
}

// Only targets whose pixels cairo would write as they are may be held.
TEST(Pixels, TargetsHeldOnlyWhereCairoWritesPixelsAsTheyAre) {
  struct Case {
    const char *name;
    cairo_format_t format;
    int setup;  // what is done to the context first
    bool held;
  } cases[] = {
      {"plain ARGB", CAIRO_FORMAT_ARGB32, 0, true},
      {"plain RGB", CAIRO_FORMAT_RGB24, 0, true},
      {"coverage only", CAIRO_FORMAT_A8, 0, false},
      {"whole-pixel clip", CAIRO_FORMAT_ARGB32, 1, true},
      {"clip between pixels", CAIRO_FORMAT_ARGB32, 2, false},
      {"moved", CAIRO_FORMAT_ARGB32, 3, false},
      {"device offset", CAIRO_FORMAT_ARGB32, 4, false},
      {"device scale", CAIRO_FORMAT_ARGB32, 5, false},
      {"in a group", CAIRO_FORMAT_ARGB32, 6, false},
      {"another operator", CAIRO_FORMAT_ARGB32, 7, false},
  };
  for (const Case &c : cases) {
    cairo_surface_t *s = cairo_image_surface_create(c.format, 40, 30);
    if (c.setup == 4) cairo_surface_set_device_offset(s, 2, 0);
    if (c.setup == 5) cairo_surface_set_device_scale(s, 2, 2);
    cairo_t *cr = cairo_create(s);
    if (c.setup == 1) {
      cairo_rectangle(cr, 2, 3, 10, 5);
      cairo_rectangle(cr, 20, 10, 8, 8);
      cairo_clip(cr);
    }
    if (c.setup == 2) {
      cairo_rectangle(cr, 2.5, 3, 10, 5);
      cairo_clip(cr);
    }
    if (c.setup == 3) cairo_translate(cr, 1, 0);
    if (c.setup == 6) cairo_push_group(cr);
    if (c.setup == 7) cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    px_target_st t;
    memset(&t, 0xff, sizeof t);
    EXPECT_EQ(c.held, PxTargetBegin(&t, cr)) << c.name;
    if (c.held) {
      EXPECT_EQ(s, t.surface) << c.name;
      EXPECT_EQ(40, t.width);
      EXPECT_EQ(30, t.height);
      EXPECT_EQ(cairo_image_surface_get_stride(s), t.stride);
      EXPECT_EQ(c.setup == 1 ? 2 : 1, t.clip->num_rectangles) << c.name;
      EXPECT_GE(t.x0, t.x1);  // nothing drawn yet
      PxTargetDrawn(&t, 5, 6, 9, 8);
      PxTargetDrawn(&t, 1, 7, 3, 12);
      PxTargetDrawn(&t, 30, 2, 30, 9);  // empty: left out
      EXPECT_EQ(1, t.x0);
      EXPECT_EQ(6, t.y0);
      EXPECT_EQ(9, t.x1);
      EXPECT_EQ(12, t.y1);
      PxTargetEnd(&t);
    }
    EXPECT_EQ(nullptr, t.surface) << c.name;
    PxTargetEnd(&t);  // an empty target: nothing
    if (c.setup == 6) cairo_pattern_destroy(cairo_pop_group(cr));
    cairo_destroy(cr);
    cairo_surface_destroy(s);
  }
}

}  // namespace
