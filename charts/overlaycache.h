// Cached overlay layers of the chart view: a layer's picture is painted again only when the key of
// what it shows changes; otherwise the frame gets a copy of the picture's painted blocks.
#ifndef NAUTIVA_CHARTS_OVERLAYCACHE_H
#define NAUTIVA_CHARTS_OVERLAYCACHE_H

#include <cairo.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

// Side of the square blocks whose painted pixels are copied, in pixels.
#define OVL_BLOCK 32

// Keys: a 64-bit mix of everything a layer's drawing reads.
static inline void OvlHashWord(uint64_t *h, uint64_t w) {
  uint64_t x = (*h ^ w) * 0x9E3779B97F4A7C15ull;
  *h = x ^ (x >> 29);
}
static inline void OvlHashD(uint64_t *h, double d) {
  uint64_t w;
  if (d == 0) d = 0;  // -0 and 0 draw alike
  memcpy(&w, &d, sizeof w);
  OvlHashWord(h, w);
}
static inline void OvlHashP(uint64_t *h, const void *p) { OvlHashWord(h, (uint64_t)(uintptr_t)p); }
static inline void OvlHashBytes(uint64_t *h, const void *p, size_t n) {
  const unsigned char *b = (const unsigned char *)p;
  uint64_t w;
  for (; n >= 8; n -= 8, b += 8) memcpy(&w, b, 8), OvlHashWord(h, w);
  w = n;
  for (size_t i = 0; i < n; i++) w = (w << 8) | b[i];
  OvlHashWord(h, w);
}
static inline void OvlHashS(uint64_t *h, const char *s) {
  if (!s) return OvlHashWord(h, 0x5a5a);
  uint64_t w = 0;
  size_t n = 0;
  for (; *s; s++) {
    w = (w << 8) | (uint8_t)*s;
    if (++n % 8 == 0) OvlHashWord(h, w), w = 0;
  }
  OvlHashWord(h, w ^ ((uint64_t)n << 56));
}

struct ovl_box_st {
  int32_t x, y, w, h;
};

// Pixels x0 .. x1 - 1 of row y, kept from index at of a list of pixels.
struct ovl_span_st {
  int32_t y, x0, x1, at;
};

// One thing a layer shows (a target, a route): its identity, a key of how it is drawn and the
// pixel box its painting stays within; order is its place in the drawing order. With count above
// 0 the boxes first .. first + count - 1 of a list passed with the items (the pieces) hold all its
// painting more tightly than box does (a long diagonal line, say); they follow from key and box.
struct ovl_item_st {
  uint64_t id, key;
  ovl_box_st box;
  int32_t order;
  int32_t first = 0, count = 0;
};

// One object of a drawer's list as the layer's items were last made from it: its id, the drawer's
// key of its data and the order of the item made from it (-1: none).
struct ovl_source_st {
  uint64_t id, data;
  int32_t order;
};

// One layer: a transparent picture of the view's size, the key it was painted for and the boxes
// (runs of blocks) that hold painted pixels.
struct overlay_layer_st {
  cairo_surface_t *surface;
  int32_t width, height;
  uint64_t key;
  int32_t valid;
  ovl_box_st *boxes;
  int32_t nboxes, boxes_cap;
  uint64_t seen;   // key at the last frame
  int32_t streak;  // frames in a row whose key differed from the frame before's
  // Block-wise painting (OverlayLayerUpdate): per block of the grid, whether it holds painted
  // pixels and whether it is to be painted again; the items painted, sorted by id.
  uint8_t *used, *dirty;
  int32_t bcols, brows;
  ovl_box_st dirty_box;  // holds every dirty block
  ovl_item_st *items;
  int32_t nitems, items_cap;
  ovl_box_st *pieces;  // the items' pieces, their first fields index here
  int32_t npieces, pieces_cap;
  int32_t pieces_dead;  // of npieces, those no item indexes any more
  uint64_t data;  // the drawer's own key of the data the picture shows, set by the drawer
  // The sources of the items, in the drawer's list order (OverlayLayerKeepSources), and the index
  // in items of each order.
  ovl_source_st *sources;
  int32_t nsources, sources_cap;
  int32_t *by_order;
  int32_t norders, by_order_cap;
  // A picture of the layer's size to paint dirty blocks into.
  cairo_surface_t *scratch;
  // The picture's size and where its top-left pixel lies in the view: the view's size and 0, 0,
  // but for a placed picture (OverlayLayerStartPlaced), whose boxes are in its own pixels.
  int32_t pw, ph, ox, oy;
  uint64_t shape;  // a placed picture's key without its place; 0 for a picture of the view
  // Its painted pixels as spans along its rows, row by row, those of row y spans[span_rows[y]] ..
  // spans[span_rows[y + 1] - 1], their pixels in span_px; found when first needed (spans_ok).
  ovl_span_st *spans;
  int32_t nspans, spans_cap;
  int32_t *span_rows;
  int32_t span_rows_cap, spans_ok;
  uint32_t *span_px;
  int32_t nspan_px, span_px_cap;
};

// The view's caches: the AIS, route and own-ship layers, and a copy of the last composed frame
// with the key of everything in it.
#define OVL_LAYER_AIS 0
#define OVL_LAYER_ROUTES 1
#define OVL_LAYER_SHIP 2
#define OVL_LAYER_SCALE 3  // only the blocks the scale bar and rose paint
#define OVL_LAYERS 4
struct overlay_cache_st {
  overlay_layer_st layers[OVL_LAYERS];
  cairo_surface_t *frame;
  uint64_t frame_key;
  uint64_t frame_base;   // the part of frame_key that is not the overlays' data
  int32_t frame_valid;
  int32_t frame_saved;   // the frame's lower layers are the view's saved pixels
  uint64_t frame_seen;   // frame_base at the last keyed frame
  int32_t frame_streak;  // keyed frames in a row whose frame_base differed from the frame before's
  // When the top layer of the live pass is placed: the kept frame's pixels under it, and whether
  // they are (under_pending: taken in this frame); frame_moved: the kept frame lacks its last moves.
  cairo_surface_t *under;
  int32_t under_valid, under_pending, frame_moved;
  uint8_t *mask;         // blocks of the frame to compose again (OverlayMask*)
  int32_t mask_size;
  int32_t frame_blocks;  // blocks the last frame composed again: -1 all, 0 none (a copy)
};

// Notes the key of this frame; 1 when it changed on this and the frame before as well (the data
// changes every frame: a picture kept for it would not be used).
static inline int OvlChangingEveryFrame(uint64_t *seen, int32_t *streak, uint64_t key) {
  *streak = *seen != key ? *streak + 1 : 0;
  *seen = key;
  return *streak >= 2;
}

// 1 when the layer's picture was painted for key at this size, else 0.
int OverlayLayerFresh(const overlay_layer_st *layer, uint64_t key, int32_t width, int32_t height);
// Makes the picture width x height and fully transparent for a new painting and marks the layer
// stale; the surface, or null when it cannot be had.
cairo_surface_t *OverlayLayerStart(overlay_layer_st *layer, int32_t width, int32_t height);
// OverlayLayerStart for a picture of its own size (pw x ph) that is laid into a width x height
// view at a place set by OverlayLayerPlace; the surface, or null.
cairo_surface_t *OverlayLayerStartPlaced(overlay_layer_st *layer, int32_t width, int32_t height, int32_t pw,
                                         int32_t ph);
// Lays a placed picture with its top-left pixel at (x, y) of the view, for key and shape.
void OverlayLayerPlace(overlay_layer_st *layer, uint64_t key, uint64_t shape, int32_t x, int32_t y);
// 1 when the picture holds painted pixels on its edge (what was painted may have been cut), else 0.
int OverlayLayerReachesEdge(const overlay_layer_st *layer);
// Ends the painting started by OverlayLayerStart: finds the painted blocks and keeps the key.
// 0; RC_NO_MEMORY out of memory (the layer stays stale).
int OverlayLayerFinish(overlay_layer_st *layer, uint64_t key);
// Paints the layer's painted boxes over the context's target (identity matrix expected). 0; RC_BAD_ARGUMENT
// for a stale layer.
int OverlayLayerPaint(const overlay_layer_st *layer, cairo_t *cr);
// Block-wise painting: compares the items to show with those the picture holds and readies the
// picture. 0: the picture shows them already. 1: the blocks of every item added, removed or
// changed are cleared and marked dirty; draw each item that touches a dirty block
// (OverlayLayerTouchesItem) into the scratch picture (OverlayLayerScratch) and copy the blocks
// (OverlayLayerPutDirty). 2: the whole picture is cleared and dirty (another key or size, a stale
// picture, a change of drawing order or of most of the picture); draw every item. Then
// OverlayLayerCommit. RC_BAD_ARGUMENT bad argument, RC_NO_MEMORY out of memory (the layer stays stale; draw straight).
// pieces holds the items' pieces (null when no item has any). The items keep their order fields;
// ids may repeat.
int OverlayLayerUpdate(overlay_layer_st *layer, uint64_t key, int32_t width, int32_t height,
                       const ovl_item_st *items, int32_t count, const ovl_box_st *pieces);
// OverlayLayerUpdate for a few items changed in place: each of items replaces the stored item of
// its order, which has the same id (drawing order and sources stay). 0 and 1 as there; RC_BAD_ARGUMENT when
// that cannot be (a stale layer, another key or size, an order without such an item, most of the
// picture changed): the items and picture are as before (the dirty marks may be cleared), call
// OverlayLayerUpdate. RC_NO_MEMORY out of memory, as RC_BAD_ARGUMENT.
int OverlayLayerReplace(overlay_layer_st *layer, uint64_t key, int32_t width, int32_t height,
                        const ovl_item_st *items, int32_t count, const ovl_box_st *pieces);
// Keeps what the items just given to OverlayLayerUpdate were made from, one entry per object of
// the drawer's list. While the layer stays fresh for its key, an object whose entry shows the
// same id and data made the item of that order (OverlayLayerItemOfOrder) and would make it
// again. 0; RC_NO_MEMORY (no sources then).
int OverlayLayerKeepSources(overlay_layer_st *layer, const ovl_source_st *sources, int32_t count);
// The stored item of the order and *pieces := the layer's pieces it indexes; null when none.
const ovl_item_st *OverlayLayerItemOfOrder(const overlay_layer_st *layer, int32_t order, const ovl_box_st **pieces);
// 1 when the box touches a dirty block of the layer, else 0.
int OverlayLayerTouches(const overlay_layer_st *layer, const ovl_box_st *box);
// 1 when one of the item's pieces (its box when it has none) touches a dirty block, else 0.
int OverlayLayerTouchesItem(const overlay_layer_st *layer, const ovl_item_st *item, const ovl_box_st *pieces);
// The layer's scratch picture, transparent within area and in every dirty block; elsewhere it may
// hold anything. Paint the items there, then copy the dirty blocks with
// OverlayLayerPutDirty(layer, scratch, 0, 0). Null when it cannot be had.
cairo_surface_t *OverlayLayerScratch(overlay_layer_st *layer, const ovl_box_st *area);
// Copies the dirty blocks from an image surface whose top-left pixel lies at (x, y) of the
// layer's picture (blocks it does not cover are left alone). 0; RC_BAD_ARGUMENT.
int OverlayLayerPutDirty(overlay_layer_st *layer, cairo_surface_t *src, int32_t x, int32_t y);
// The dirty blocks as boxes (runs of blocks along a row) into out (cap entries at most): their
// count, or RC_BAD_ARGUMENT when they do not fit.
int OverlayLayerDirtyBoxes(const overlay_layer_st *layer, ovl_box_st *out, int32_t cap);
// Ends a block-wise painting: notes which dirty blocks hold pixels, keeps the key and marks the
// layer fresh (the dirty marks stay until the next update). 0; RC_BAD_ARGUMENT no painting under way.
int OverlayLayerCommit(overlay_layer_st *layer);
// Marks the layer stale.
void OverlayLayerDrop(overlay_layer_st *layer);
// Frees the picture and boxes and zero-fills the layer.
void OverlayLayerFree(overlay_layer_st *layer);
// Marks every layer and the frame copy stale.
void OverlayCacheDrop(overlay_cache_st *cache);
// Frees the pictures of the layers and the frame copy, and zero-fills the cache.
void OverlayCacheFree(overlay_cache_st *cache);
// A transparent ARGB32 image surface of w x h whose pixels lie on large pages where the system
// has them (a picture of the view's size read at scattered places waits on small pages' walks);
// check its status as cairo_image_surface_create's.
cairo_surface_t *OverlayImageCreate(int32_t w, int32_t h);
// A block of n bytes on large pages as OverlayImageCreate's, freed with free(); null when none.
void *OverlayPixelsAlloc(size_t n);
// Copies the pixels of src into dst, both image surfaces of the same size. 0; RC_BAD_ARGUMENT.
int OverlayCopyPixels(cairo_surface_t *dst, cairo_surface_t *src);

// Masks of blocks: one byte per OVL_BLOCK square of a width x height picture, row by row,
// OverlayMaskCols(width) x OverlayMaskRows(height) of them, non-zero where set.
static inline int32_t OverlayMaskCols(int32_t width) { return (width + OVL_BLOCK - 1) / OVL_BLOCK; }
static inline int32_t OverlayMaskRows(int32_t height) { return (height + OVL_BLOCK - 1) / OVL_BLOCK; }
// Calls fn(box) for each run of set blocks along a row, as a box cut at the picture's edges, row
// by row; stops when fn returns false. false when it was stopped.
template <typename Fn>
static inline bool OverlayMaskEachRun(const uint8_t *mask, int32_t width, int32_t height, Fn fn) {
  if (!mask || width <= 0 || height <= 0) return true;
  const int32_t bc = OverlayMaskCols(width), br = OverlayMaskRows(height);
  for (int32_t r = 0; r < br; r++)
    for (int32_t c = 0; c < bc;) {
      if (!mask[(size_t)r * bc + c]) {
        c++;
        continue;
      }
      int32_t e = c;
      while (e < bc && mask[(size_t)r * bc + e]) e++;
      const int32_t x0 = c * OVL_BLOCK, y0 = r * OVL_BLOCK;
      const int32_t x1 = e * OVL_BLOCK < width ? e * OVL_BLOCK : width;
      const int32_t y1 = y0 + OVL_BLOCK < height ? y0 + OVL_BLOCK : height;
      if (!fn(ovl_box_st{x0, y0, x1 - x0, y1 - y0})) return false;
      c = e;
    }
  return true;
}
// The set blocks as boxes (runs of blocks along a row, cut at the picture's edges) into out (cap
// entries at most): their count, or RC_BAD_ARGUMENT when they do not fit.
int OverlayMaskRuns(const uint8_t *mask, int32_t width, int32_t height, ovl_box_st *out, int32_t cap);
// Sets in mask (of the layer's size) every block that the layer's painted boxes cover; the count
// of blocks newly set. Nothing for a layer that is painting.
int OverlayLayerMarkPainted(const overlay_layer_st *layer, uint8_t *mask);
// 1 when a painted box of the layer covers a block set in mask, else 0.
int OverlayLayerMeets(const overlay_layer_st *layer, const uint8_t *mask);
// Paints the layer's painted boxes over the context's target as OverlayLayerPaint does, only
// within the blocks set in mask (of the layer's size): the pixels there come out as a whole
// painting gives them. 0; RC_BAD_ARGUMENT for a stale layer.
int OverlayLayerPaintIn(const overlay_layer_st *layer, cairo_t *cr, const uint8_t *mask);
// Copies the pixels of the blocks set in mask from src into dst, both image surfaces of the
// mask's width x height. 0; RC_BAD_ARGUMENT.
int OverlayCopyBlocks(cairo_surface_t *dst, cairo_surface_t *src, const uint8_t *mask);

// Paints a placed layer's picture over dst (an image surface of the layer's view size) with its
// top-left pixel at (ox, oy), as OverlayLayerPaint paints it at its place, reading only its
// painted pixels; over a copy of src (of the same size) when src is given. 0; RC_BAD_ARGUMENT;
// RC_NO_MEMORY.
int OverlayLayerPaintSpans(overlay_layer_st *layer, cairo_surface_t *dst, cairo_surface_t *src, int32_t ox, int32_t oy);

#endif
