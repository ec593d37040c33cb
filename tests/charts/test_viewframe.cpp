// Tests of the frame composed from cached tiles over a chart: the very pixels of the background
// with every tile blended over it, and top-only frames when nothing was kept for them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charts/cellscan.h"
#include "view_rig.h"

using viewrig::Rig;

namespace {

// A view of 640 x 480 with 256-pixel tiles over a generated chart, every slot's tile cached.
struct ChartRig {
  nvtest::TempDir dir;
  Rig rig{640, 480, 256, 256, 20000};
  bool ok = false;
  ChartRig() {
    std::string cmd = std::string(nvtest::Python()) + " " +
                      nvtest::ShellQuote(nvtest::SourcePath("tests/tools/kapgen.py")) + " make basic " +
                      nvtest::ShellQuote(dir.file("FRAME.KAP")) + " width=900 height=600 seed=4";
    if (!rig.ok || nvtest::RunCommand(cmd) != 0) return;
    if (CellMgrAddDirectory(rig.db, dir.path().c_str(), 0, nullptr, nullptr) != 0) return;
    pthread_mutex_lock(&rig.loader->grid_lock);
    rig.conf->chart_flags |= CONF_CF_HIDE_SCALE;
    pthread_mutex_unlock(&rig.loader->grid_lock);
    ok = rig.Centre(-70.45, 41.5) == 0 && rig.WaitComplete();
  }
};

// The frame as the background colour with each slot's tile blended over it at its place.
std::vector<uint32_t> BlendedFrame(view_st *v) {
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, v->width, v->height);
  cairo_t *cr = cairo_create(s);
  const rgb_st &bg = v->conf->palette[33];
  cairo_set_source_rgb(cr, bg.r, bg.g, bg.b);
  cairo_paint(cr);
  for (int j = 0; j < v->rows; j++)
    for (int i = 0; i < v->cols; i++) {
      tile_st *t = v->slots[(size_t)j * v->cols + i].tile;
      double x = (double)i * v->tile_w - v->x_off, y = (double)(v->rows - 1 - j) * v->tile_h - v->y_off;
      cairo_set_source_surface(cr, t->surface, x, y);
      cairo_rectangle(cr, x, y, v->tile_w, v->tile_h);
      cairo_fill(cr);
    }
  cairo_destroy(cr);
  std::vector<uint32_t> out((size_t)v->width * v->height);
  for (int y = 0; y < v->height; y++)
    for (int x = 0; x < v->width; x++) out[(size_t)y * v->width + x] = viewrig::Pixel(s, x, y);
  cairo_surface_destroy(s);
  return out;
}

TEST(ViewFrameTiles, CoveringTilesGiveTheBlendedFramesPixels) {
  ChartRig k;
  ASSERT_TRUE(k.ok);
  view_st *v = k.rig.view;
  ASSERT_EQ(0, S57ViewDrawD(v, 0));
  // The tiles are opaque and show the chart: the frame is not one colour.
  int opaque = 0, other = 0;
  uint32_t bg = viewrig::Opaque(33);
  for (int j = 0; j < v->rows * v->cols; j++) {
    cairo_surface_t *s = v->slots[j].tile->surface;
    for (int y = 0; y < v->tile_h; y += 7)
      for (int x = 0; x < v->tile_w; x += 7) opaque += (viewrig::Pixel(s, x, y) >> 24) == 0xff;
  }
  EXPECT_EQ(v->rows * v->cols * 37 * 37, opaque);
  std::vector<uint32_t> want = BlendedFrame(v);
  int wrong = 0;
  for (int y = 0; y < v->height; y++)
    for (int x = 0; x < v->width; x++) {
      uint32_t got = viewrig::Pixel(v->surface, x, y);
      wrong += got != want[(size_t)y * v->width + x];
      other += got != bg;
    }
  EXPECT_EQ(0, wrong);
  EXPECT_GT(other, v->width * v->height / 2);
  // A frame after a drag within the tile block.
  viewMove(v, 37, -21);
  v->flags &= ~VIEW_DRAGGING;
  ASSERT_EQ(0, S57ViewDrawD(v, 0));
  want = BlendedFrame(v);
  wrong = 0;
  for (int y = 0; y < v->height; y++)
    for (int x = 0; x < v->width; x++) wrong += viewrig::Pixel(v->surface, x, y) != want[(size_t)y * v->width + x];
  EXPECT_EQ(0, wrong);
}

TEST(ViewFrameTiles, TopOnlyFrameWithNothingKeptComposesTheFrame) {
  ChartRig k;
  ASSERT_TRUE(k.ok);
  view_st *v = k.rig.view;
  // No top overlay at this frame: nothing is kept for a top-only frame.
  ASSERT_EQ(0, S57ViewDrawD(v, 0));
  uint32_t before = viewrig::Pixel(v->surface, 300, 200);
  cairo_t *cr = cairo_create(v->surface);
  cairo_set_source_rgb(cr, 1, 0, 1);
  cairo_rectangle(cr, 290, 190, 20, 20);
  cairo_fill(cr);
  cairo_destroy(cr);
  ASSERT_NE(before, viewrig::Pixel(v->surface, 300, 200));
  // A route appears; the top-only frame composes the whole frame and draws it on top.
  viewrig::Record(v, &viewrig::kRoutes);
  OverlayLogStart();
  ASSERT_EQ(0, S57ViewDrawD(v, VIEW_DRAW_TOP));
  OverlayLogStop();
  EXPECT_EQ("RWPMgrDraw", viewrig::LoggedCalls());
  EXPECT_EQ(before, viewrig::Pixel(v->surface, 300, 200));
  // Now the pixels below the route are kept: the next top-only frame only restores them.
  cr = cairo_create(v->surface);
  cairo_set_source_rgb(cr, 1, 0, 1);
  cairo_rectangle(cr, 290, 190, 20, 20);
  cairo_fill(cr);
  cairo_destroy(cr);
  OverlayLogStart();
  ASSERT_EQ(0, S57ViewDrawD(v, VIEW_DRAW_TOP));
  OverlayLogStop();
  EXPECT_EQ("RWPMgrDraw", viewrig::LoggedCalls());
  EXPECT_EQ(before, viewrig::Pixel(v->surface, 300, 200));
  ViewOverlayUnregister(v, "routes");
}

}  // namespace
