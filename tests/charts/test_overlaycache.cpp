// Tests of the cached overlay layers: the painted blocks copied over a frame give the pixels of
// painting straight into it, and a new painting leaves nothing of the old one.
#include <gtest/gtest.h>

#include <cairo.h>

#include <vector>

#include "charts/overlaycache.h"

namespace {

const int W = 300, H = 200;

cairo_surface_t *Opaque(double r, double g, double b) {
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
  cairo_t *cr = cairo_create(s);
  cairo_set_source_rgb(cr, r, g, b);
  cairo_paint(cr);
  cairo_destroy(cr);
  return s;
}

std::vector<uint32_t> Pixels(cairo_surface_t *s) {
  cairo_surface_flush(s);
  std::vector<uint32_t> out((size_t)W * H);
  const unsigned char *d = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) out[(size_t)y * W + x] = *(const uint32_t *)(d + (size_t)y * stride + 4 * x);
  return out;
}

// A half-transparent disc, an antialiased line and a small square at an odd place.
void Paint(cairo_t *cr, double dx) {
  cairo_set_source_rgba(cr, 0.9, 0.1, 0.2, 0.6);
  cairo_arc(cr, 60 + dx, 50, 22.5, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.1, 0.2, 0.9);
  cairo_set_line_width(cr, 2.5);
  cairo_move_to(cr, 10 + dx, 190);
  cairo_line_to(cr, 140 + dx, 120);
  cairo_stroke(cr);
  cairo_rectangle(cr, W - 3, H - 3, 3, 3);  // the last partial block
  cairo_fill(cr);
}

int Differ(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
  int n = 0;
  for (size_t i = 0; i < a.size(); i++) {
    for (int s = 0; s < 32; s += 8) {
      int x = (int)((a[i] >> s) & 0xff), y = (int)((b[i] >> s) & 0xff);
      if (abs(x - y) > 1) {
        n++;
        break;
      }
    }
  }
  return n;
}

TEST(OverlayLayer, PaintedBlocksOverAFrameGiveTheDirectPainting) {
  overlay_layer_st layer{};
  EXPECT_EQ(0, OverlayLayerFresh(&layer, 1, W, H));
  EXPECT_EQ(-1, OverlayLayerPaint(&layer, nullptr));
  for (int round = 0; round < 3; round++) {
    const double dx = 57.0 * round;  // each painting elsewhere: none of the last may stay
    cairo_surface_t *pic = OverlayLayerStart(&layer, W, H);
    ASSERT_NE(nullptr, pic);
    EXPECT_EQ(0, OverlayLayerFresh(&layer, 7 + round, W, H));
    cairo_t *cr = cairo_create(pic);
    Paint(cr, dx);
    cairo_destroy(cr);
    ASSERT_EQ(0, OverlayLayerFinish(&layer, 7 + round));
    EXPECT_EQ(1, OverlayLayerFresh(&layer, 7 + round, W, H));
    EXPECT_EQ(0, OverlayLayerFresh(&layer, 8 + round, W, H));
    EXPECT_EQ(0, OverlayLayerFresh(&layer, 7 + round, W + 1, H));
    // Far fewer blocks than the picture has.
    int area = 0;
    for (int i = 0; i < layer.nboxes; i++) area += layer.boxes[i].w * layer.boxes[i].h;
    EXPECT_LT(area, W * H / 2);

    cairo_surface_t *direct = Opaque(0.3, 0.7, 0.4), *copied = Opaque(0.3, 0.7, 0.4);
    cr = cairo_create(direct);
    Paint(cr, dx);
    cairo_destroy(cr);
    cr = cairo_create(copied);
    ASSERT_EQ(0, OverlayLayerPaint(&layer, cr));
    cairo_destroy(cr);
    EXPECT_EQ(0, Differ(Pixels(direct), Pixels(copied))) << "round " << round;
    cairo_surface_destroy(direct);
    cairo_surface_destroy(copied);
  }
  // Nothing painted: nothing copied, and no pixel of the last painting is left in the picture.
  ASSERT_NE(nullptr, OverlayLayerStart(&layer, W, H));
  ASSERT_EQ(0, OverlayLayerFinish(&layer, 99));
  EXPECT_EQ(0, layer.nboxes);
  for (uint32_t p : Pixels(layer.surface)) ASSERT_EQ(0u, p);
  OverlayLayerDrop(&layer);
  EXPECT_EQ(0, OverlayLayerFresh(&layer, 99, W, H));
  OverlayLayerFree(&layer);
  EXPECT_EQ(nullptr, layer.surface);
}

TEST(OverlayLayer, KeysTellApartWhatTheyMix) {
  auto key = [](double a, double b, const char *s) {
    uint64_t h = 1;
    OvlHashD(&h, a);
    OvlHashD(&h, b);
    OvlHashS(&h, s);
    return h;
  };
  EXPECT_EQ(key(1, 2, "TARGET 1"), key(1, 2, "TARGET 1"));
  EXPECT_EQ(key(0.0, 2, "x"), key(-0.0, 2, "x"));
  EXPECT_NE(key(1, 2, "x"), key(2, 1, "x"));
  EXPECT_NE(key(1, 2, "x"), key(1, 2 + 1e-12, "x"));
  EXPECT_NE(key(1, 2, "TARGET 1"), key(1, 2, "TARGET 10"));
  EXPECT_NE(key(1, 2, "ABCDEFGH"), key(1, 2, "ABCDEFGH\x01"));
  EXPECT_NE(key(1, 2, nullptr), key(1, 2, ""));
}

}  // namespace
