// Tests of the cached overlay layers: the painted blocks copied over a frame give the pixels of
// painting straight into it, and a new painting leaves nothing of the old one.
#include <gtest/gtest.h>

#include <cairo.h>

#include <string>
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

// The blocks (column, row) of a layer marked dirty.
std::vector<std::pair<int, int>> DirtyBlocks(const overlay_layer_st &l) {
  std::vector<std::pair<int, int>> out;
  for (int r = 0; r < l.brows; r++)
    for (int c = 0; c < l.bcols; c++) {
      ovl_box_st b = {c * OVL_BLOCK, r * OVL_BLOCK, 1, 1};
      if (OverlayLayerTouches(&l, &b)) out.push_back({c, r});
    }
  return out;
}

// Blocks of a box, as DirtyBlocks lists them.
std::vector<std::pair<int, int>> BlocksOf(std::vector<ovl_box_st> boxes) {
  std::vector<std::pair<int, int>> out;
  for (int r = 0; r < (H + OVL_BLOCK - 1) / OVL_BLOCK; r++)
    for (int c = 0; c < (W + OVL_BLOCK - 1) / OVL_BLOCK; c++)
      for (const ovl_box_st &b : boxes)
        if (b.x < (c + 1) * OVL_BLOCK && b.x + b.w > c * OVL_BLOCK && b.y < (r + 1) * OVL_BLOCK && b.y + b.h > r * OVL_BLOCK) {
          out.push_back({c, r});
          break;
        }
  return out;
}

TEST(OverlayLayer, UpdatePaintsAgainOnlyTheBlocksOfChangedItems) {
  const std::vector<ovl_item_st> base = {
      {1, 11, {10, 10, 20, 20}, 0}, {2, 22, {100, 40, 30, 30}, 1}, {3, 33, {200, 90, 20, 20}, 2}};
  struct Case {
    const char *what;
    uint64_t key;
    std::vector<ovl_item_st> items;
    int rc;
    std::vector<ovl_box_st> dirty;  // for rc 1
  };
  const std::vector<Case> cases = {
      {"nothing changed", 7, base, 0, {}},
      {"new places in the order, the same order", 7,
       {{1, 11, {10, 10, 20, 20}, 0}, {2, 22, {100, 40, 30, 30}, 4}, {3, 33, {200, 90, 20, 20}, 9}}, 0, {}},
      {"an item moved across a block edge", 7,
       {{1, 11, {10, 10, 20, 20}, 0}, {2, 23, {140, 40, 30, 30}, 1}, {3, 33, {200, 90, 20, 20}, 2}}, 1,
       {{100, 40, 30, 30}, {140, 40, 30, 30}}},
      {"an item drawn otherwise in the same box", 7,
       {{1, 11, {10, 10, 20, 20}, 0}, {2, 99, {100, 40, 30, 30}, 1}, {3, 33, {200, 90, 20, 20}, 2}}, 1,
       {{100, 40, 30, 30}}},
      {"an item removed", 7, {{1, 11, {10, 10, 20, 20}, 0}, {3, 33, {200, 90, 20, 20}, 1}}, 1, {{100, 40, 30, 30}}},
      {"an item added, partly outside", 7,
       {{1, 11, {10, 10, 20, 20}, 0}, {2, 22, {100, 40, 30, 30}, 1}, {3, 33, {200, 90, 20, 20}, 2},
        {4, 44, {-10, 170, 25, 60}, 3}},
       1, {{0, 170, 15, 30}}},
      {"an item wholly outside added", 7,
       {{1, 11, {10, 10, 20, 20}, 0}, {2, 22, {100, 40, 30, 30}, 1}, {3, 33, {200, 90, 20, 20}, 2},
        {5, 55, {W + 5, 10, 20, 20}, 3}},
       0, {}},
      {"two kept items swapped in the drawing order", 7,
       {{1, 11, {10, 10, 20, 20}, 2}, {2, 22, {100, 40, 30, 30}, 1}, {3, 33, {200, 90, 20, 20}, 0}}, 2, {}},
      {"another layer key", 8, base, 2, {}},
      {"most of the picture changed", 7, {{6, 66, {0, 0, W, H}, 0}}, 2, {}},
  };
  for (const Case &c : cases) {
    overlay_layer_st l{};
    ASSERT_EQ(2, OverlayLayerUpdate(&l, 7, W, H, base.data(), (int32_t)base.size(), nullptr)) << c.what;
    ASSERT_EQ(0, OverlayLayerCommit(&l));
    EXPECT_EQ(1, OverlayLayerFresh(&l, 7, W, H));
    EXPECT_EQ(c.rc, OverlayLayerUpdate(&l, c.key, W, H, c.items.data(), (int32_t)c.items.size(), nullptr)) << c.what;
    if (c.rc == 1) {
      EXPECT_EQ(BlocksOf(c.dirty), DirtyBlocks(l)) << c.what;
    } else if (c.rc == 2) {
      EXPECT_EQ(BlocksOf({{0, 0, W, H}}), DirtyBlocks(l)) << c.what;
    }
    if (c.rc > 0) {
      EXPECT_EQ(0, OverlayLayerFresh(&l, c.key, W, H)) << c.what << ": stale until committed";
    }
    OverlayLayerFree(&l);
  }
}

// Painting only the dirty blocks from a scratch picture: the other blocks keep their pixels, the
// dirty ones get the scratch's, and the painted boxes follow.
TEST(OverlayLayer, DirtyBlocksComeFromTheScratchPicture) {
  overlay_layer_st l{};
  std::vector<ovl_item_st> items = {{1, 1, {0, 0, W, H}, 0}};
  ASSERT_EQ(2, OverlayLayerUpdate(&l, 3, W, H, items.data(), 1, nullptr));
  cairo_t *cr = cairo_create(l.surface);
  Paint(cr, 0);
  cairo_destroy(cr);
  ASSERT_EQ(0, OverlayLayerCommit(&l));
  std::vector<uint32_t> before = Pixels(l.surface);
  // Two items: the whole one stays, a small one in the disc's blocks comes.
  items.push_back({2, 2, {50, 40, 10, 10}, 1});
  ASSERT_EQ(1, OverlayLayerUpdate(&l, 3, W, H, items.data(), 2, nullptr));
  const ovl_box_st area = {0, 0, W, H};
  cairo_surface_t *scratch = OverlayLayerScratch(&l, &area);
  ASSERT_NE(nullptr, scratch);
  cr = cairo_create(scratch);
  cairo_set_source_rgb(cr, 0, 1, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  ASSERT_EQ(0, OverlayLayerPutDirty(&l, scratch, 0, 0));
  ASSERT_EQ(0, OverlayLayerCommit(&l));
  std::vector<uint32_t> after = Pixels(l.surface);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      bool dirty = x / OVL_BLOCK >= 50 / OVL_BLOCK && x / OVL_BLOCK <= 59 / OVL_BLOCK && y / OVL_BLOCK >= 40 / OVL_BLOCK &&
                   y / OVL_BLOCK <= 49 / OVL_BLOCK;
      ASSERT_EQ(dirty ? 0xff00ff00u : before[(size_t)y * W + x], after[(size_t)y * W + x]) << x << "," << y;
    }
  // The scratch comes back transparent where it was painted.
  scratch = OverlayLayerScratch(&l, &area);
  EXPECT_EQ(std::vector<uint32_t>((size_t)W * H, 0), Pixels(scratch));
  // And without an area, transparent in the dirty blocks (the only ones copied out).
  cr = cairo_create(scratch);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  items[1].box.x += OVL_BLOCK;
  ASSERT_EQ(1, OverlayLayerUpdate(&l, 3, W, H, items.data(), 2, nullptr));
  const ovl_box_st none = {0, 0, 0, 0};
  scratch = OverlayLayerScratch(&l, &none);
  ASSERT_NE(nullptr, scratch);
  std::vector<uint32_t> left = Pixels(scratch);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      ovl_box_st px = {x, y, 1, 1};
      ASSERT_EQ(OverlayLayerTouches(&l, &px) ? 0u : 0xffff0000u, left[(size_t)y * W + x]) << x << "," << y;
    }
  OverlayLayerFree(&l);
}

}  // namespace

namespace {

// A long diagonal item: its box covers the whole picture, its pieces only the blocks along it.
std::vector<ovl_box_st> Diagonal(int dx) {
  std::vector<ovl_box_st> out;
  for (int t = 0; t < 200; t += OVL_BLOCK) out.push_back({dx + t + 4, t + 4, OVL_BLOCK - 8, OVL_BLOCK - 8});
  return out;
}

TEST(OverlayLayer, PiecesMarkOnlyTheBlocksTheyCover) {
  overlay_layer_st l{};
  std::vector<ovl_box_st> pieces = Diagonal(0);
  std::vector<ovl_item_st> items = {{1, 10, {0, 0, W, H}, 0, 0, (int32_t)pieces.size()}};
  ASSERT_EQ(2, OverlayLayerUpdate(&l, 5, W, H, items.data(), 1, pieces.data()));
  ASSERT_EQ(0, OverlayLayerCommit(&l));
  // The same item again: nothing to paint; then moved along x by a block.
  ASSERT_EQ(0, OverlayLayerUpdate(&l, 5, W, H, items.data(), 1, pieces.data()));
  std::vector<ovl_box_st> moved = Diagonal(OVL_BLOCK);
  items[0].key = 11;
  ASSERT_EQ(1, OverlayLayerUpdate(&l, 5, W, H, items.data(), 1, moved.data()));
  std::vector<ovl_box_st> both = pieces;
  both.insert(both.end(), moved.begin(), moved.end());
  EXPECT_EQ(BlocksOf(both), DirtyBlocks(l));
  // Touching follows the pieces, not the box.
  const ovl_box_st on = {100, 100, 2, 2}, off = {260, 10, 2, 2};
  EXPECT_EQ(1, OverlayLayerTouchesItem(&l, &items[0], moved.data()));
  ovl_item_st corner = {2, 1, {W - 40, 0, 40, 40}, 1, 0, 1};
  EXPECT_EQ(0, OverlayLayerTouchesItem(&l, &corner, &off));
  EXPECT_EQ(1, OverlayLayerTouchesItem(&l, &corner, &on));
  OverlayLayerFree(&l);
}

// The stored item of each order, with its pieces, and what it was made from, for the drawer to
// take over the items of unchanged objects.
TEST(OverlayLayer, SourcesNameTheItemsMadeFromThem) {
  overlay_layer_st l{};
  const std::vector<ovl_box_st> pieces = {{5, 5, 10, 10}, {40, 40, 8, 8}, {90, 10, 4, 4}};
  const std::vector<ovl_item_st> items = {{30, 3, {5, 5, 43, 43}, 0, 0, 2}, {20, 2, {90, 10, 4, 4}, 1, 2, 1}};
  ASSERT_EQ(2, OverlayLayerUpdate(&l, 1, W, H, items.data(), 2, pieces.data()));
  ASSERT_EQ(0, OverlayLayerCommit(&l));
  const std::vector<ovl_source_st> sources = {{30, 300, 0}, {25, 250, -1}, {20, 200, 1}};
  ASSERT_EQ(0, OverlayLayerKeepSources(&l, sources.data(), 3));
  ASSERT_EQ(3, l.nsources);
  for (int order = 0; order < 2; order++) {
    const ovl_box_st *kept = nullptr;
    const ovl_item_st *it = OverlayLayerItemOfOrder(&l, order, &kept);
    ASSERT_NE(nullptr, it);
    EXPECT_EQ(items[order].id, it->id);
    ASSERT_EQ(items[order].count, it->count);
    for (int k = 0; k < it->count; k++) {
      const ovl_box_st &a = kept[it->first + k], &b = pieces[items[order].first + k];
      EXPECT_TRUE(a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h) << order << " piece " << k;
    }
  }
  EXPECT_EQ(nullptr, OverlayLayerItemOfOrder(&l, 2, nullptr));
  EXPECT_EQ(nullptr, OverlayLayerItemOfOrder(&l, -1, nullptr));
  // New items: the sources of the old ones are gone until kept again.
  ASSERT_EQ(1, OverlayLayerUpdate(&l, 1, W, H, items.data(), 1, pieces.data()));
  EXPECT_EQ(0, l.nsources);
  OverlayLayerFree(&l);
}

// The stored items by order with their pieces, to compare two layers.
std::string ItemsByOrder(const overlay_layer_st &l) {
  std::string out;
  for (int32_t order = 0; order < l.norders; order++) {
    const ovl_box_st *p = nullptr;
    const ovl_item_st *it = OverlayLayerItemOfOrder(&l, order, &p);
    if (!it) continue;
    out += std::to_string(order) + ":" + std::to_string(it->id) + "/" + std::to_string(it->key) + " " +
           std::to_string(it->box.x) + "," + std::to_string(it->box.y) + "," + std::to_string(it->box.w) + "," +
           std::to_string(it->box.h);
    for (int k = 0; k < it->count; k++)
      out += " [" + std::to_string(p[it->first + k].x) + "," + std::to_string(p[it->first + k].y) + "," +
             std::to_string(p[it->first + k].w) + "," + std::to_string(p[it->first + k].h) + "]";
    out += "; ";
  }
  return out;
}

// Replacing a few items in place marks the blocks that updating with the whole list marks and
// leaves the same items; what it cannot do it refuses with the layer as it was.
TEST(OverlayLayer, ReplacingItemsMarksWhatUpdatingTheWholeListDoes) {
  // Item 2 has two pieces (a bent line), the others none.
  const std::vector<ovl_box_st> pieces = {{100, 40, 10, 10}, {130, 70, 10, 10}};
  const std::vector<ovl_item_st> base = {{1, 11, {10, 10, 20, 20}, 0},
                                         {2, 22, {100, 40, 40, 40}, 1, 0, 2},
                                         {3, 33, {200, 90, 20, 20}, 2},
                                         {5, 55, {250, 150, 10, 10}, 3}};
  struct Case {
    const char *what;
    uint64_t key;
    std::vector<ovl_item_st> items;
    std::vector<ovl_box_st> pieces;
    int rc;  // -1: refused
  };
  const std::vector<Case> cases = {
      {"nothing changed", 7, {{3, 33, {200, 90, 20, 20}, 2}}, {}, 0},
      {"an item moved across a block edge", 7, {{3, 34, {220, 100, 20, 20}, 2}}, {}, 1},
      {"an item drawn otherwise in the same box", 7, {{1, 99, {10, 10, 20, 20}, 0}}, {}, 1},
      {"pieces moved", 7, {{2, 23, {100, 40, 72, 40}, 1, 0, 2}}, {{100, 40, 10, 10}, {162, 70, 10, 10}}, 1},
      {"pieces given up for a box", 7, {{2, 24, {60, 100, 20, 20}, 1}}, {}, 1},
      {"a box given pieces", 7, {{5, 56, {250, 100, 40, 60}, 3, 0, 2}}, {{250, 100, 5, 5}, {280, 150, 10, 10}}, 1},
      {"two items, one as before", 7, {{1, 11, {10, 10, 20, 20}, 0}, {5, 57, {20, 150, 10, 10}, 3}}, {}, 1},
      {"another layer key", 8, {{3, 34, {220, 100, 20, 20}, 2}}, {}, -1},
      {"an order without an item", 7, {{3, 34, {220, 100, 20, 20}, 4}}, {}, -1},
      {"the item of the order has another id", 7, {{4, 34, {220, 100, 20, 20}, 2}}, {}, -1},
      {"most of the picture changed", 7, {{3, 35, {0, 0, W, H}, 2}}, {}, -1},
  };
  for (const Case &c : cases) {
    overlay_layer_st a{}, b{};
    for (overlay_layer_st *l : {&a, &b}) {
      ASSERT_EQ(2, OverlayLayerUpdate(l, 7, W, H, base.data(), (int32_t)base.size(), pieces.data())) << c.what;
      ASSERT_EQ(0, OverlayLayerCommit(l));
    }
    const std::vector<ovl_source_st> sources = {{1, 100, 0}, {2, 200, 1}, {3, 300, 2}, {5, 500, 3}};
    ASSERT_EQ(0, OverlayLayerKeepSources(&a, sources.data(), 4));
    const std::string before = ItemsByOrder(a);
    const int rc = OverlayLayerReplace(&a, c.key, W, H, c.items.data(), (int32_t)c.items.size(),
                                       c.pieces.empty() ? nullptr : c.pieces.data());
    EXPECT_EQ(c.rc, rc) << c.what;
    // The whole list with the same replacements, for the other layer.
    std::vector<ovl_item_st> whole = base;
    std::vector<ovl_box_st> all = pieces;
    for (ovl_item_st it : c.items) {
      if (it.count > 0) {
        const int32_t first = (int32_t)all.size();
        all.insert(all.end(), c.pieces.begin() + it.first, c.pieces.begin() + it.first + it.count);
        it.first = first;
      }
      if (it.order >= 0 && it.order < (int32_t)whole.size()) whole[(size_t)it.order] = it;
    }
    const int want = OverlayLayerUpdate(&b, c.key, W, H, whole.data(), (int32_t)whole.size(), all.data());
    if (rc < 0) {
      // As before: the whole list then does to it what it does to the other layer.
      EXPECT_EQ(1, OverlayLayerFresh(&a, 7, W, H)) << c.what;
      EXPECT_EQ(before, ItemsByOrder(a)) << c.what;
      EXPECT_EQ(want, OverlayLayerUpdate(&a, c.key, W, H, whole.data(), (int32_t)whole.size(), all.data())) << c.what;
      EXPECT_EQ(DirtyBlocks(b), DirtyBlocks(a)) << c.what;
      EXPECT_EQ(ItemsByOrder(b), ItemsByOrder(a)) << c.what;
      OverlayLayerFree(&a);
      OverlayLayerFree(&b);
      continue;
    }
    EXPECT_EQ(rc, want) << c.what;
    EXPECT_EQ(DirtyBlocks(b), DirtyBlocks(a)) << c.what;
    EXPECT_EQ(ItemsByOrder(b), ItemsByOrder(a)) << c.what;
    EXPECT_EQ(4, a.nsources) << c.what << ": the sources stay";
    if (rc == 1) {
      EXPECT_EQ(0, OverlayLayerFresh(&a, 7, W, H)) << c.what << ": stale until committed";
      EXPECT_EQ(0, OverlayLayerCommit(&a));
    }
    EXPECT_EQ(1, OverlayLayerFresh(&a, 7, W, H)) << c.what;
    OverlayLayerFree(&a);
    OverlayLayerFree(&b);
  }
  // Two stored items of one id (a repeated target) are not told apart by id: refused.
  overlay_layer_st l{};
  const std::vector<ovl_item_st> twice = {{1, 11, {10, 10, 20, 20}, 0}, {1, 12, {100, 40, 20, 20}, 1}};
  ASSERT_EQ(2, OverlayLayerUpdate(&l, 7, W, H, twice.data(), 2, nullptr));
  ASSERT_EQ(0, OverlayLayerCommit(&l));
  const ovl_item_st moved = {1, 13, {150, 40, 20, 20}, 1};
  EXPECT_EQ(-1, OverlayLayerReplace(&l, 7, W, H, &moved, 1, nullptr));
  OverlayLayerFree(&l);
}

// An item replaced again and again: its new pieces go after the others, and the list is packed
// again now and then without the pieces of any item getting lost.
TEST(OverlayLayer, ReplacedPiecesStayRightWhenTheListIsPacked) {
  overlay_layer_st l{};
  std::vector<ovl_box_st> pieces;
  std::vector<ovl_item_st> items;
  for (int k = 0; k < 20; k++) {
    items.push_back({(uint64_t)k + 1, 1, {k * 14, 0, 14, H}, k, (int32_t)pieces.size(), 2});
    pieces.push_back({k * 14, 10, 4, 4});
    pieces.push_back({k * 14 + 5, 150, 4, 4});
  }
  ASSERT_EQ(2, OverlayLayerUpdate(&l, 7, W, H, items.data(), 20, pieces.data()));
  ASSERT_EQ(0, OverlayLayerCommit(&l));
  for (int step = 0; step < 100; step++) {
    const int k = step * 7 % 20, n = 1 + step % 3;
    std::vector<ovl_box_st> p;
    for (int j = 0; j < n; j++) p.push_back({k * 14 + j, 20 + 60 * j + step % 5, 3, 3});
    ovl_item_st it = {(uint64_t)k + 1, 100 + (uint64_t)step, {k * 14, 0, 14, H}, k, 0, n};
    ASSERT_EQ(1, OverlayLayerReplace(&l, 7, W, H, &it, 1, p.data())) << step;
    ASSERT_EQ(0, OverlayLayerCommit(&l));
    it.first = (int32_t)pieces.size();
    items[(size_t)k] = it;
    pieces.insert(pieces.end(), p.begin(), p.end());
    ASSERT_LE(l.npieces, 2 * 60 + 3) << step;  // at most 60 in use
    overlay_layer_st whole{};
    ASSERT_EQ(2, OverlayLayerUpdate(&whole, 7, W, H, items.data(), 20, pieces.data()));
    EXPECT_EQ(ItemsByOrder(whole), ItemsByOrder(l)) << step;
    OverlayLayerFree(&whole);
  }
  OverlayLayerFree(&l);
}

// A layer laid straight over the pixels of an image gives what the toolkit's compositing gives:
// every alpha over opaque and half-transparent pixels; a clipped context keeps its clip.
TEST(OverlayLayer, LayerLaidOverPixelsAgreesWithTheToolkitsCompositing) {
  overlay_layer_st l{};
  cairo_surface_t *pic = OverlayLayerStart(&l, W, H);
  ASSERT_NE(nullptr, pic);
  cairo_surface_flush(pic);
  unsigned char *pd = cairo_image_surface_get_data(pic);
  const int ps = cairo_image_surface_get_stride(pic);
  // Premultiplied pixels: alpha a along x, channels at most a; every fourth row left clear.
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      const uint32_t a = (uint32_t)(x + y) % 256, r = a * (uint32_t)y / H, g = a * (uint32_t)(x % 97) / 96,
                     b = a - a * (uint32_t)(x % 13) / 12;
      *(uint32_t *)(pd + (size_t)y * ps + 4 * x) = y % 4 == 3 ? 0 : a << 24 | r << 16 | g << 8 | b;
    }
  cairo_surface_mark_dirty(pic);
  ASSERT_EQ(0, OverlayLayerFinish(&l, 1));
  // Under it opaque colours in the top half, half-transparent ones below.
  auto under = [] {
    cairo_surface_t *s = Opaque(0.2, 0.5, 0.8);
    cairo_t *cr = cairo_create(s);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    for (int x = 0; x < W; x += 10) {
      cairo_set_source_rgba(cr, x / (double)W, 1 - x / (double)W, 0.3, 1);
      cairo_rectangle(cr, x, 0, 10, H / 2);
      cairo_fill(cr);
      cairo_set_source_rgba(cr, 0.7, x / (double)W, 0.1, 0.1 + 0.8 * x / W);
      cairo_rectangle(cr, x, H / 2, 10, H / 2);
      cairo_fill(cr);
    }
    cairo_destroy(cr);
    return s;
  };
  cairo_surface_t *ours = under(), *ref = under(), *clipped = under(), *orig = under();
  cairo_t *cr = cairo_create(ours);
  ASSERT_EQ(0, OverlayLayerPaint(&l, cr));
  cairo_destroy(cr);
  cr = cairo_create(ref);
  cairo_set_source_surface(cr, pic, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cr = cairo_create(clipped);
  cairo_rectangle(cr, 50, 40, 100, 60);
  cairo_clip(cr);
  ASSERT_EQ(0, OverlayLayerPaint(&l, cr));
  cairo_destroy(cr);
  std::vector<uint32_t> o = Pixels(ours), r = Pixels(ref), c = Pixels(clipped), g = Pixels(orig);
  int wrong = 0, clip_wrong = 0;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      const size_t i = (size_t)y * W + x;
      wrong += o[i] != r[i];
      clip_wrong += c[i] != (x >= 50 && x < 150 && y >= 40 && y < 100 ? r[i] : g[i]);
    }
  EXPECT_EQ(0, wrong);
  EXPECT_EQ(0, clip_wrong);
  for (cairo_surface_t *s : {ours, ref, clipped, orig}) cairo_surface_destroy(s);
  // A box of an odd place and width (a view's last, narrow block).
  l.nboxes = 1;
  l.boxes[0] = {3, 5, 37, 150};
  ours = under(), ref = under();
  cr = cairo_create(ours);
  ASSERT_EQ(0, OverlayLayerPaint(&l, cr));
  cairo_destroy(cr);
  cr = cairo_create(ref);
  cairo_rectangle(cr, 3, 5, 37, 150);
  cairo_clip(cr);
  cairo_set_source_surface(cr, pic, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  EXPECT_EQ(Pixels(ref), Pixels(ours));
  cairo_surface_destroy(ours);
  cairo_surface_destroy(ref);
  OverlayLayerFree(&l);
}

// Layers laid over a frame only in masked blocks give there the very pixels of their whole
// painting, and leave the other blocks alone.
TEST(OverlayLayer, LayersPaintedInBlocksGiveTheWholePaintingsPixels) {
  overlay_layer_st a{}, b{};
  for (overlay_layer_st *l : {&a, &b}) {
    cairo_surface_t *pic = OverlayLayerStart(l, W, H);
    ASSERT_NE(nullptr, pic);
    cairo_t *cr = cairo_create(pic);
    Paint(cr, l == &a ? 0 : 23.5);
    if (l == &b) {  // nearly transparent and nearly opaque pixels over the first layer's
      cairo_set_source_rgba(cr, 0.5, 0.9, 0.1, 0.02);
      cairo_rectangle(cr, 0, 0, W, 60);
      cairo_fill(cr);
      cairo_set_source_rgba(cr, 0.2, 0.1, 0.7, 0.98);
      cairo_rectangle(cr, 40.5, 100.25, 150, 33);
      cairo_fill(cr);
    }
    cairo_destroy(cr);
    ASSERT_EQ(0, OverlayLayerFinish(l, 1));
  }
  const int bc = OverlayMaskCols(W), br = OverlayMaskRows(H);
  std::vector<uint8_t> all((size_t)bc * br, 1), some((size_t)bc * br, 0);
  for (int i = 0; i < bc * br; i += 3) some[i] = 1;
  some.back() = 1;  // the last, partial block
  for (const std::vector<uint8_t> *mask : {&all, &some}) {
    cairo_surface_t *whole = Opaque(0.3, 0.7, 0.4), *ours = Opaque(0.3, 0.7, 0.4), *bg = Opaque(0.3, 0.7, 0.4);
    cairo_t *cr = cairo_create(whole);
    ASSERT_EQ(0, OverlayLayerPaint(&a, cr));
    ASSERT_EQ(0, OverlayLayerPaint(&b, cr));
    cairo_destroy(cr);
    cr = cairo_create(ours);
    ASSERT_EQ(0, OverlayLayerPaintIn(&a, cr, mask->data()));
    ASSERT_EQ(0, OverlayLayerPaintIn(&b, cr, mask->data()));
    cairo_destroy(cr);
    std::vector<uint32_t> l = Pixels(whole), o = Pixels(ours), g = Pixels(bg);
    int wrong = 0;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        const size_t i = (size_t)y * W + x;
        const bool in = (*mask)[(size_t)(y / OVL_BLOCK) * bc + x / OVL_BLOCK];
        wrong += o[i] != (in ? l[i] : g[i]);
      }
    EXPECT_EQ(0, wrong) << (mask == &all ? "every block" : "every third block");
    cairo_surface_destroy(whole);
    cairo_surface_destroy(ours);
    cairo_surface_destroy(bg);
  }
  OverlayLayerFree(&a);
  OverlayLayerFree(&b);
}

}  // namespace

namespace {

// A placed picture of 121 x 121 pixels: a ring about its centre, a spot and an antialiased line.
void PaintPlaced(overlay_layer_st *l) {
  cairo_surface_t *s = OverlayLayerStartPlaced(l, W, H, 121, 121);
  ASSERT_NE(nullptr, s);
  cairo_t *cr = cairo_create(s);
  cairo_set_source_rgba(cr, 0.2, 0.8, 0.3, 0.7);
  cairo_set_line_width(cr, 1.5);
  cairo_arc(cr, 60, 60, 45.5, 0, 2 * M_PI);
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0.9, 0.1, 0.1);
  cairo_arc(cr, 60, 60, 4, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_move_to(cr, 60, 60);
  cairo_line_to(cr, 97.3, 21.8);
  cairo_stroke(cr);
  cairo_destroy(cr);
  ASSERT_EQ(0, OverlayLayerFinish(l, 7));
}

}  // namespace

// A placed picture laid at a place of the view, also partly off it: painting its boxes and
// laying its spans (over a copy of another picture too) give the same pixels, and its painted
// blocks are those of the view it covers there.
TEST(OverlayLayer, PlacedPictureGivesTheSamePixelsAtEveryPlace) {
  overlay_layer_st l{};
  PaintPlaced(&l);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(0, OverlayLayerReachesEdge(&l));
  const struct {
    int x, y;
  } places[] = {{0, 0}, {37, 41}, {-60, -60}, {W - 61, H - 61}, {W - 50, 20}, {100, -100}, {W + 3, 0}};
  for (const auto &p : places) {
    OverlayLayerPlace(&l, 7, 99, p.x, p.y);
    cairo_surface_t *boxes = Opaque(0.3, 0.3, 0.6), *spans = Opaque(0.3, 0.3, 0.6), *copied = Opaque(0.9, 0.9, 0.9);
    cairo_surface_t *from = Opaque(0.3, 0.3, 0.6);
    cairo_t *cr = cairo_create(boxes);
    ASSERT_EQ(0, OverlayLayerPaint(&l, cr));
    cairo_destroy(cr);
    ASSERT_EQ(0, OverlayLayerPaintSpans(&l, spans, nullptr, p.x, p.y));
    ASSERT_EQ(0, OverlayLayerPaintSpans(&l, copied, from, p.x, p.y));
    const std::vector<uint32_t> b = Pixels(boxes);
    EXPECT_EQ(b, Pixels(spans)) << p.x << "," << p.y;
    EXPECT_EQ(b, Pixels(copied)) << p.x << "," << p.y;
    // Every changed pixel lies in a marked block; the unmarked ones are untouched.
    const std::vector<uint32_t> plain = Pixels(from);
    std::vector<uint8_t> mask((size_t)OverlayMaskCols(W) * OverlayMaskRows(H));
    OverlayLayerMarkPainted(&l, mask.data());
    int outside = 0, changed = 0;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        const size_t i = (size_t)y * W + x;
        changed += b[i] != plain[i];
        outside += b[i] != plain[i] && !mask[(size_t)(y / OVL_BLOCK) * OverlayMaskCols(W) + x / OVL_BLOCK];
      }
    EXPECT_EQ(0, outside) << p.x << "," << p.y;
    EXPECT_EQ(p.x >= W, changed == 0) << p.x << "," << p.y;
    for (cairo_surface_t *s : {boxes, spans, copied, from}) cairo_surface_destroy(s);
  }
  // Painted up to its edge, the picture may have been cut.
  cairo_surface_t *s = OverlayLayerStartPlaced(&l, W, H, 121, 121);
  cairo_t *cr = cairo_create(s);
  cairo_rectangle(cr, 118, 50, 3, 3);
  cairo_fill(cr);
  cairo_destroy(cr);
  ASSERT_EQ(0, OverlayLayerFinish(&l, 8));
  EXPECT_EQ(1, OverlayLayerReachesEdge(&l));
  // A picture of the view again afterwards.
  ASSERT_NE(nullptr, OverlayLayerStart(&l, W, H));
  EXPECT_EQ(0, l.ox);
  EXPECT_EQ(W, l.pw);
  EXPECT_EQ(0u, l.shape);
  OverlayLayerFree(&l);
}
