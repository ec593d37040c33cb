// Tests of the reused picture and chart memory: blocks come back for requests of about their
// size only, surfaces on reused blocks start cleared, and threads may share the keeper.
#include <gtest/gtest.h>

#include <cairo.h>
#include <string.h>

#include <thread>
#include <vector>

#include "charts/bsb.h"

namespace {

TEST(BsbBlocks, KeptBlocksServeRequestsOfAboutTheirSize) {
  const size_t mb = 1 << 20;
  size_t size = 0;
  void *a = BSBBlockGet(3 * mb, &size);
  ASSERT_NE(nullptr, a);
  ASSERT_GE(size, 3 * mb);
  memset(a, 0x5a, size);
  BSBBlockPut(a, size);
  // A request of more than the block, or of less than half of it, gets another block.
  struct Case {
    size_t bytes;
    bool same;
  } cases[] = {{3 * mb + 1, false}, {size / 2 - 1, false}, {2 * mb, true}};
  for (const Case &k : cases) {
    size_t got = 0;
    void *b = BSBBlockGet(k.bytes, &got);
    ASSERT_NE(nullptr, b);
    EXPECT_GE(got, k.bytes);
    EXPECT_EQ(k.same, b == a) << k.bytes;
    if (b == a) {
      EXPECT_EQ(size, got);
    } else {
      EXPECT_EQ(k.bytes, got);
    }
    BSBBlockPut(b, got);
  }
  // Small blocks and null are simply freed or ignored.
  void *small = BSBBlockGet(1000, &size);
  ASSERT_NE(nullptr, small);
  EXPECT_EQ(1000u, size);
  BSBBlockPut(small, size);
  BSBBlockPut(nullptr, 12345);
}

TEST(BsbBlocks, KeeperHoldsABoundedAmount) {
  // Far more than the keeper holds, given back at once: what is kept stays within its bound,
  // and every block still serves again.
  const size_t mb = 1 << 20;
  std::vector<std::pair<void *, size_t>> blocks;
  for (int i = 0; i < 80; i++) {
    size_t size = 0;
    void *b = BSBBlockGet(4 * mb + (size_t)i * 4096, &size);
    ASSERT_NE(nullptr, b);
    blocks.push_back({b, size});
  }
  for (auto &b : blocks) BSBBlockPut(b.first, b.second);
  size_t reused = 0;
  std::vector<std::pair<void *, size_t>> again;
  for (auto &b : blocks) {
    size_t size = 0;
    void *p = BSBBlockGet(b.second, &size);
    ASSERT_NE(nullptr, p);
    for (auto &old : blocks) reused += p == old.first ? size : 0;
    again.push_back({p, size});
  }
  EXPECT_GT(reused, 0u);
  EXPECT_LE(reused, (size_t)128 * mb);
  for (auto &b : again) BSBBlockPut(b.first, b.second);
}

uint32_t SurfaceWord(cairo_surface_t *s, int x, int y) {
  cairo_surface_flush(s);
  const unsigned char *d = cairo_image_surface_get_data(s);
  return *(const uint32_t *)(d + (size_t)y * cairo_image_surface_get_stride(s) + (size_t)x * 4);
}

TEST(BsbBlocks, SurfacesOnReusedBlocksStartClear) {
  for (int round = 0; round < 3; round++) {
    cairo_surface_t *s = BSBSurfaceCreate(960, 540);
    ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_status(s));
    ASSERT_EQ(960, cairo_image_surface_get_width(s));
    ASSERT_EQ(540, cairo_image_surface_get_height(s));
    ASSERT_EQ(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_format(s));
    for (int y = 0; y < 540; y += 53)
      for (int x = 0; x < 960; x += 47) ASSERT_EQ(0u, SurfaceWord(s, x, y)) << round;
    // The next round gets this block back, painted.
    cairo_t *cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0.2, 0.4, 0.6);
    cairo_paint(cr);
    cairo_destroy(cr);
    ASSERT_NE(0u, SurfaceWord(s, 500, 300));
    cairo_surface_destroy(s);
  }
  // Sizes cairo refuses give its own error surface.
  cairo_surface_t *bad = BSBSurfaceCreate(0, 10);
  EXPECT_NE(nullptr, bad);
  cairo_surface_destroy(bad);
}

TEST(BsbBlocks, ThreadsShareTheKeeper) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; i++) {
        size_t size = 0;
        void *b = BSBBlockGet(((size_t)300 << 10) * (1 + (i + t) % 5), &size);
        if (!b) continue;
        memset(b, t, 4096);
        BSBBlockPut(b, size);
        cairo_surface_t *s = BSBSurfaceCreate(256 + 16 * t, 256);
        cairo_surface_destroy(s);
      }
    });
  for (auto &th : threads) th.join();
}

}  // namespace
