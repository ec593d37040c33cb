// Cached overlay layers of the chart view.
#include "charts/overlaycache.h"

#include "base/rc.h"

#include <stdlib.h>
#include <sys/mman.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <vector>

// Keeps the chart view's overlay layers as transparent ARGB32 pictures and lays them over the
// view, touching just the blocks that hold pixels. A layer is painted whole, from a start call to
// OverlayLayerFinish, or in part: OverlayLayerUpdate or OverlayLayerReplace compares item lists
// and clears the dirty blocks, the caller paints those, and OverlayLayerCommit closes the round.
// While painting, valid is 0 and nboxes is -1; the closing call finds the boxes that the paint
// functions use. The flags used and dirty, the sorted items, their pieces and by_order describe
// one picture and must change together.
int OverlayLayerFresh(const overlay_layer_st *l, uint64_t key, int32_t width, int32_t height) {
  return l && l->valid && l->surface && l->key == key && l->width == width && l->height == height;
}

static const size_t kLargePage = (size_t)2 << 20;

// Blocks below 2 MiB come from malloc; larger ones are aligned to 2 MiB and rounded up to
// multiples of it, so a 1920 x 1080 picture of 8294400 bytes takes 4 x 2097152 = 8388608. Either
// kind is released with free. Gives null for n = 0 or when memory runs out.
void *OverlayPixelsAlloc(size_t n) {
  if (n == 0) return nullptr;
  if (n < kLargePage) return malloc(n);
  void *p = nullptr;
  const size_t whole = (n + kLargePage - 1) / kLargePage * kLargePage;
  if (posix_memalign(&p, kLargePage, whole) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
  madvise(p, whole, MADV_HUGEPAGE);  // a hint: without it the block is as good
#endif
  return p;
}

static const cairo_user_data_key_t kPixelsKey = {};

// Makes a cleared ARGB32 surface, over a block from OverlayPixelsAlloc once it needs 2 MiB, such
// as 1024 x 512 pixels of 4 bytes. Otherwise, or when that way fails, cairo allocates the pixels.
// The result is never null: a bad size or lack of memory gives a surface whose status the caller
// must test.
cairo_surface_t *OverlayImageCreate(int32_t w, int32_t h) {
  const int stride = w > 0 && h > 0 ? cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w) : -1;
  if (stride <= 0 || (size_t)stride * (size_t)h < kLargePage) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  void *p = OverlayPixelsAlloc((size_t)stride * (size_t)h);
  if (!p) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  memset(p, 0, (size_t)stride * (size_t)h);
  cairo_surface_t *s = cairo_image_surface_create_for_data((unsigned char *)p, CAIRO_FORMAT_ARGB32, w, h, stride);
  // Once the user data is set, the surface owns p and frees it on destruction. If setting it
  // failed, destroying the surface leaves p alone, so it is freed here just once.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(s, &kPixelsKey, p, free) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    free(p);
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  }
  return s;
}

// Readies a transparent pw x ph picture for a width x height view.
static cairo_surface_t *start_picture(overlay_layer_st *l, int32_t width, int32_t height, int32_t pw, int32_t ph) {
  if (!l || width <= 0 || height <= 0 || pw <= 0 || ph <= 0) return nullptr;
  // An error from here on leaves the layer marked as not valid.
  l->valid = 0;
  if (l->surface && (cairo_image_surface_get_width(l->surface) != pw || cairo_image_surface_get_height(l->surface) != ph)) {
    cairo_surface_destroy(l->surface);
    l->surface = nullptr;
  }
  l->width = width;
  l->height = height;
  l->pw = pw;
  l->ph = ph;
  l->ox = l->oy = 0;
  l->shape = 0;
  l->spans_ok = 0;
  if (!l->surface) {
    cairo_surface_t *s = OverlayImageCreate(pw, ph);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(s);
      return nullptr;
    }
    l->surface = s;
  } else if (l->nboxes < 0) {
    // A painting that never finished: anything may hold pixels.
    memset(cairo_image_surface_get_data(l->surface), 0, (size_t)cairo_image_surface_get_stride(l->surface) * (size_t)ph);
    cairo_surface_mark_dirty(l->surface);
  } else {
    // Only the boxes painted last time hold pixels.
    cairo_surface_flush(l->surface);
    unsigned char *data = cairo_image_surface_get_data(l->surface);
    int stride = cairo_image_surface_get_stride(l->surface);
    for (int i = 0; i < l->nboxes; i++) {
      const ovl_box_st &b = l->boxes[i];
      for (int y = b.y; y < b.y + b.h; y++) memset(data + (size_t)y * stride + (size_t)b.x * 4, 0, (size_t)b.w * 4);
    }
    cairo_surface_mark_dirty(l->surface);
  }
  l->nboxes = -1;  // painting
  l->bcols = l->brows = 0;  // the block marks no longer match the picture
  cairo_surface_set_device_offset(l->surface, 0, 0);
  return l->surface;
}

// For a picture as large as the view. The surface returned stays the layer's own; after painting
// on it the caller closes with OverlayLayerFinish.
cairo_surface_t *OverlayLayerStart(overlay_layer_st *l, int32_t width, int32_t height) {
  return start_picture(l, width, height, width, height);
}

// For a picture with a size of its own, pw x ph, to be positioned by OverlayLayerPlace; width and
// height remain the view's.
cairo_surface_t *OverlayLayerStartPlaced(overlay_layer_st *l, int32_t width, int32_t height, int32_t pw, int32_t ph) {
  return start_picture(l, width, height, pw, ph);
}

// Moves the picture within the view and gives it a new key without touching pixels, boxes or
// spans, which are kept in picture coordinates. A shape other than 0 makes a later
// OverlayLayerUpdate start over in full.
void OverlayLayerPlace(overlay_layer_st *l, uint64_t key, uint64_t shape, int32_t x, int32_t y) {
  if (!l) return;
  l->key = key;
  l->shape = shape;
  l->ox = x;
  l->oy = y;
}

// Looks for a painted pixel on the picture's four border lines; one there may mean that the
// drawing was cut off. A layer without a finished picture answers 1, the cautious way.
int OverlayLayerReachesEdge(const overlay_layer_st *l) {
  if (!l || !l->surface || l->nboxes < 0) return 1;
  cairo_surface_flush(l->surface);
  const unsigned char *data = cairo_image_surface_get_data(l->surface);
  const int stride = cairo_image_surface_get_stride(l->surface);
  if (!data) return 1;
  auto at = [&](int x, int y) { return ((const uint32_t *)(data + (size_t)y * stride))[x]; };
  for (int x = 0; x < l->pw; x++)
    if (at(x, 0) || at(x, l->ph - 1)) return 1;
  for (int y = 0; y < l->ph; y++)
    if (at(0, y) || at(l->pw - 1, y)) return 1;
  return 0;
}

// Appends a box, growing the array from 64 entries to 128, 256 and so on. When realloc fails, the
// old array and its count remain as they were.
static int add_box(overlay_layer_st *l, int x, int y, int w, int h) {
  if (l->nboxes == l->boxes_cap) {
    int n = l->boxes_cap ? 2 * l->boxes_cap : 64;
    void *p = realloc(l->boxes, (size_t)n * sizeof(ovl_box_st));
    if (!p) return RC_NO_MEMORY;
    l->boxes = (ovl_box_st *)p;
    l->boxes_cap = n;
  }
  l->boxes[l->nboxes++] = {x, y, w, h};
  return 0;
}

// Closes a painting begun by a start call: finds the blocks that hold pixels and stores each run
// of them along a row of blocks as one box. The boxes therefore don't overlap, which painting
// relies on, as a translucent pixel blended twice would come out too strong.
int OverlayLayerFinish(overlay_layer_st *l, uint64_t key) {
  if (!l || !l->surface) return RC_BAD_ARGUMENT;
  cairo_surface_flush(l->surface);
  const unsigned char *data = cairo_image_surface_get_data(l->surface);
  const int stride = cairo_image_surface_get_stride(l->surface);
  const int W = l->pw, H = l->ph, nbx = (W + OVL_BLOCK - 1) / OVL_BLOCK;
  std::vector<uint8_t> used((size_t)nbx);
  l->valid = 0;
  l->nboxes = 0;
  for (int y0 = 0; y0 < H; y0 += OVL_BLOCK) {
    const int bh = y0 + OVL_BLOCK <= H ? OVL_BLOCK : H - y0;
    std::fill(used.begin(), used.end(), 0);
    for (int y = y0; y < y0 + bh; y++) {
      const uint32_t *row = (const uint32_t *)(data + (size_t)y * stride);
      for (int bx = 0; bx < nbx; bx++) {
        if (used[bx]) continue;
        const int x0 = bx * OVL_BLOCK, x1 = x0 + OVL_BLOCK <= W ? x0 + OVL_BLOCK : W;
        int x = x0;
        uint32_t any = 0;
#ifdef __SSE2__
        // A whole block's row in four loads of four pixels each at a time: the picture is mostly
        // clear, so this reads it at the memory's pace.
        if (x1 - x0 == OVL_BLOCK) {
          __m128i a = _mm_setzero_si128(), b = a;
          // Steps of 8 pixels need OVL_BLOCK to be a multiple of 8, or the last load would read
          // past the block.
          for (; x < x1; x += 8) {
            a = _mm_or_si128(a, _mm_loadu_si128((const __m128i *)(row + x)));
            b = _mm_or_si128(b, _mm_loadu_si128((const __m128i *)(row + x + 4)));
          }
          // All sixteen mask bits are set when all four lanes are zero, so any becomes 1 when at
          // least one pixel of this row is painted; the loop below then has nothing left to read.
          any = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_or_si128(a, b), _mm_setzero_si128())) != 0xffff;
        }
#endif
        for (; x < x1; x++) any |= row[x];
        used[bx] = any != 0;
      }
    }
    // Runs of painted blocks.
    for (int bx = 0; bx < nbx;) {
      if (!used[bx]) {
        bx++;
        continue;
      }
      int e = bx;
      while (e < nbx && used[e]) e++;
      const int x0 = bx * OVL_BLOCK, x1 = e * OVL_BLOCK <= W ? e * OVL_BLOCK : W;
      if (add_box(l, x0, y0, x1 - x0, bh)) {
        // The box list is incomplete, so the picture counts as unfinished and the next start
        // clears all of it.
        l->nboxes = -1;
        return RC_NO_MEMORY;
      }
      bx = e;
    }
  }
  l->key = key;
  l->valid = 1;
  return 0;
}

// A layer painted straight into the pixels of the context's target: the target an image surface of
// the layer's size and format, drawn on without transformation, clip, group or offset.
struct direct_over_st {
  cairo_surface_t *dst;
  unsigned char *d;
  const unsigned char *s;
  int ds, ss;
  int ox, oy;  // the picture's place in the view
};

// Decides whether the layer can be blended straight into the target's memory, and fills t if so.
// View pixels must match target pixels one to one, hence the tests of size, format, offsets and
// matrix; when one fails, paint_boxes draws through cairo.
static bool open_direct(const overlay_layer_st *l, cairo_t *cr, direct_over_st *t) {
  cairo_surface_t *dst = cairo_get_group_target(cr);
  if (dst != cairo_get_target(cr) || cairo_surface_get_type(dst) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(dst) != CAIRO_FORMAT_ARGB32 ||
      cairo_image_surface_get_format(l->surface) != CAIRO_FORMAT_ARGB32 ||
      cairo_image_surface_get_width(dst) != l->width || cairo_image_surface_get_height(dst) != l->height)
    return false;
  double ox, oy, x0, y0, x1, y1;
  cairo_surface_get_device_offset(dst, &ox, &oy);
  if (ox != 0 || oy != 0) return false;
  cairo_surface_get_device_offset(l->surface, &ox, &oy);
  if (ox != 0 || oy != 0) return false;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0 || m.x0 != 0 || m.y0 != 0) return false;
  // Direct writing doesn't apply the clip, so a clip whose extents are smaller than the view rules
  // it out.
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  if (x0 > 0 || y0 > 0 || x1 < l->width || y1 < l->height) return false;
  cairo_surface_flush(dst);
  cairo_surface_flush(l->surface);
  t->dst = dst;
  t->d = cairo_image_surface_get_data(dst);
  t->s = cairo_image_surface_get_data(l->surface);
  t->ds = cairo_image_surface_get_stride(dst);
  t->ss = cairo_image_surface_get_stride(l->surface);
  t->ox = l->ox;
  t->oy = l->oy;
  return t->d && t->s;
}

// Premultiplied s over d, rounded as the toolkit's compositing rounds.
static inline uint32_t over_pixel(uint32_t s, uint32_t d) {
  // Two channels are handled at once, 16 bits apart. Adding 128 and then (v + (v >> 8)) >> 8
  // divides by 255 with rounding: a target channel of 200 under alpha 128 gives 200 * 127 = 25400,
  // with 128 it is 25528, with 99 more 25627, and shifted down 100.
  const uint32_t ia = 255 - (s >> 24);
  uint32_t rb = (d & 0xff00ff) * ia + 0x800080;
  rb = ((rb + ((rb >> 8) & 0xff00ff)) >> 8) & 0xff00ff;
  uint32_t ag = ((d >> 8) & 0xff00ff) * ia + 0x800080;
  ag = ((ag + ((ag >> 8) & 0xff00ff)) >> 8) & 0xff00ff;
  // Channel-wise saturating adds.
  rb += s & 0xff00ff;
  // A channel that passed 255 carries into its bit 8; 0x100 less that carry is 0xff and fills the
  // channel. So 300 = 0x12c becomes 0x1ff, masked to 255. Without a carry only bits outside the
  // mask are set.
  rb |= 0x10000100 - ((rb >> 8) & 0xff00ff);
  ag += (s >> 8) & 0xff00ff;
  ag |= 0x10000100 - ((ag >> 8) & 0xff00ff);
  return (rb & 0xff00ff) | ((ag & 0xff00ff) << 8);
}

#ifdef __SSE2__
// Four premultiplied pixels s over d, rounded as over_pixel rounds.
static inline __m128i over4(__m128i s, __m128i d) {
  const __m128i zero = _mm_setzero_si128(), ff = _mm_set1_epi16(0xff), half = _mm_set1_epi16(0x80),
                m = _mm_set1_epi16(0x101);
  __m128i slo = _mm_unpacklo_epi8(s, zero), shi = _mm_unpackhi_epi8(s, zero);
  // Spreads each pixel's alpha, its fourth 16-bit word, over all four words; the exclusive or with
  // 0xff below makes it 255 - alpha.
  __m128i alo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(slo, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
  __m128i ahi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(shi, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
  __m128i dlo = _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_xor_si128(alo, ff));
  __m128i dhi = _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_xor_si128(ahi, ff));
  // The high half of a product with 0x101 divides by 255 as the shifts in over_pixel do: 25528 *
  // 257 = 6560696, and over 65536 that is 100.
  dlo = _mm_mulhi_epu16(_mm_adds_epu16(dlo, half), m);
  dhi = _mm_mulhi_epu16(_mm_adds_epu16(dhi, half), m);
  return _mm_adds_epu8(_mm_packus_epi16(dlo, dhi), s);
}
#endif

// A layer's picture is mostly clear: runs of four clear pixels are passed over.
static void over_box(const direct_over_st &t, int x, int y, int w, int h) {
  for (int r = y; r < y + h; r++) {
    // Coordinates are the view's, and the source is shifted back by the picture's place: with ox =
    // 30, view column 35 reads picture column 5. The caller must keep the box inside both view and
    // picture.
    const uint32_t *s = (const uint32_t *)(t.s + (size_t)(r - t.oy) * t.ss) + (x - t.ox);
    uint32_t *d = (uint32_t *)(t.d + (size_t)r * t.ds) + x;
    int i = 0;
#ifdef __SSE2__
    for (; i + 4 <= w; i += 4) {
      const __m128i sv = _mm_loadu_si128((const __m128i *)(s + i));
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(sv, _mm_setzero_si128())) == 0xffff) continue;
      _mm_storeu_si128((__m128i *)(d + i), over4(sv, _mm_loadu_si128((const __m128i *)(d + i))));
    }
#endif
    for (; i < w; i++)
      if (s[i]) d[i] = over_pixel(s[i], d[i]);
  }
}

// A box of the picture's pixels in the view's.
static inline ovl_box_st view_box(const overlay_layer_st *l, const ovl_box_st &b) {
  return {b.x + l->ox, b.y + l->oy, b.w, b.h};
}

// Paints the layer over the context's target in the boxes that each(fn) passes to fn(x, y, w, h).
template <typename Each>
static void paint_boxes(const overlay_layer_st *l, cairo_t *cr, Each each) {
  // each receives the function that takes one box: with direct access that blends the box at once,
  // otherwise it adds a rectangle to a path filled in one go. Both ways composite with the over
  // operator. Boxes must be clipped to the view and must not overlap.
  direct_over_st t;
  if (open_direct(l, cr, &t)) {
    each([&](int x, int y, int w, int h) { over_box(t, x, y, w, h); });
    cairo_surface_mark_dirty(t.dst);
    return;
  }
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_surface(cr, l->surface, l->ox, l->oy);
  // cairo_save doesn't keep the path, so one left in the context would be filled too; it is
  // discarded here.
  cairo_new_path(cr);
  bool any = false;
  each([&](int x, int y, int w, int h) {
    cairo_rectangle(cr, x, y, w, h);
    any = true;
  });
  if (any) cairo_fill(cr);
  cairo_new_path(cr);
  cairo_restore(cr);
}

// Lays the finished picture over the view at its place. Boxes are cut to the view, as a placed
// picture may hang over an edge: a box 32 wide that lands at x = -12 is painted from 0 to 20.
int OverlayLayerPaint(const overlay_layer_st *l, cairo_t *cr) {
  if (!l || !l->valid || !l->surface || !cr) return RC_BAD_ARGUMENT;
  paint_boxes(l, cr, [l](auto fn) {
    for (int i = 0; i < l->nboxes; i++) {
      const ovl_box_st b = view_box(l, l->boxes[i]);
      const int x0 = std::max(b.x, 0), y0 = std::max(b.y, 0);
      const int x1 = std::min(b.x + b.w, l->width), y1 = std::min(b.y + b.h, l->height);
      if (x0 < x1 && y0 < y1) fn(x0, y0, x1 - x0, y1 - y0);
    }
  });
  return 0;
}

// Grows a buffer of n elements of size sz to hold at least want; 0 or RC_NO_MEMORY.
static int grow(void **p, int32_t *cap, int32_t want, size_t sz) {
  if (want <= *cap) return 0;
  // Doubles from 64 or the present capacity: wanting 100 entries gives 128. On failure the old
  // block and its capacity stay valid.
  int32_t n = *cap ? *cap : 64;
  while (n < want) n *= 2;
  void *q = realloc(*p, (size_t)n * sz);
  if (!q) return RC_NO_MEMORY;
  *p = q;
  *cap = n;
  return 0;
}

// Sorts by id first, so that items of one id lie together. count is not compared; in
// OverlayLayerUpdate's merge two items that differ only in count are still not alike, and both get
// marked.
static bool item_less(const ovl_item_st &a, const ovl_item_st &b) {
  if (a.id != b.id) return a.id < b.id;
  if (a.key != b.key) return a.key < b.key;
  if (a.box.x != b.box.x) return a.box.x < b.box.x;
  if (a.box.y != b.box.y) return a.box.y < b.box.y;
  if (a.box.w != b.box.w) return a.box.w < b.box.w;
  return a.box.h < b.box.h;
}

// Neither order nor the positions of the pieces are compared, so a change of the pieces alone must
// show in the key, or it is not painted again.
static bool item_same(const ovl_item_st &a, const ovl_item_st &b) {
  return a.id == b.id && a.key == b.key && a.box.x == b.box.x && a.box.y == b.box.y && a.box.w == b.box.w &&
         a.box.h == b.box.h && a.count == b.count;
}

// The block range a box covers, clamped to the grid; false when it misses the layer.
static bool box_blocks(const overlay_layer_st *l, const ovl_box_st &b, int *c0, int *r0, int *c1, int *r1) {
  // The last pixel is x + w - 1, so a box ending exactly on a block's border doesn't take in the
  // next block. The sums are made in 64 bits, since a far-off box could overflow 32.
  if (b.w <= 0 || b.h <= 0) return false;
  int64_t x0 = b.x, y0 = b.y, x1 = (int64_t)b.x + b.w - 1, y1 = (int64_t)b.y + b.h - 1;
  if (x1 < 0 || y1 < 0 || x0 >= l->width || y0 >= l->height) return false;
  *c0 = x0 < 0 ? 0 : (int)(x0 / OVL_BLOCK);
  *r0 = y0 < 0 ? 0 : (int)(y0 / OVL_BLOCK);
  *c1 = x1 >= l->width ? l->bcols - 1 : (int)(x1 / OVL_BLOCK);
  *r1 = y1 >= l->height ? l->brows - 1 : (int)(y1 / OVL_BLOCK);
  return true;
}

// Counts just the blocks not marked before, so the sum over overlapping boxes is the true number
// of dirty blocks.
static int mark_box(overlay_layer_st *l, const ovl_box_st &b) {
  int c0, r0, c1, r1, n = 0;
  if (!box_blocks(l, b, &c0, &r0, &c1, &r1)) return 0;
  for (int r = r0; r <= r1; r++)
    for (int c = c0; c <= c1; c++) {
      uint8_t &d = l->dirty[(size_t)r * l->bcols + c];
      n += !d;
      d = 1;
    }
  return n;
}

// An item with pieces dirties the blocks of its pieces, which spares the room between them. first
// indexes the array given, so old items go with the layer's pieces and new ones with the caller's.
static int mark_item(overlay_layer_st *l, const ovl_item_st &it, const ovl_box_st *pieces) {
  if (it.count <= 0 || !pieces) return mark_box(l, it.box);
  int n = 0;
  for (int k = 0; k < it.count; k++) n += mark_box(l, pieces[it.first + k]);
  return n;
}

// Keeps the sorted items and their pieces as the layer's. 0; RC_NO_MEMORY (the layer holds no items then).
static int keep_items(overlay_layer_st *l, const std::vector<ovl_item_st> &next, const ovl_box_st *pieces) {
  // Stays -1 if memory runs out, which makes the next OverlayLayerUpdate paint in full.
  l->nitems = -1;
  int32_t np = 0;
  for (const ovl_item_st &it : next) np += pieces && it.count > 0 ? it.count : 0;
  if (grow((void **)&l->items, &l->items_cap, (int32_t)next.size(), sizeof(ovl_item_st)) != 0 ||
      grow((void **)&l->pieces, &l->pieces_cap, np, sizeof(ovl_box_st)) != 0)
    return RC_NO_MEMORY;
  // Copying item by item packs the pieces and drops unused ones. The array passed in must not be
  // the layer's own, which grow may have moved.
  np = 0;
  for (size_t k = 0; k < next.size(); k++) {
    ovl_item_st it = next[k];
    if (pieces && it.count > 0) {
      memcpy(l->pieces + np, pieces + it.first, (size_t)it.count * sizeof(ovl_box_st));
      it.first = np;
      np += it.count;
    } else {
      it.first = it.count = 0;
    }
    l->items[k] = it;
  }
  l->npieces = np;
  l->pieces_dead = 0;
  l->nitems = (int32_t)next.size();
  // Orders may be sparse; entries without an item are -1.
  int32_t top = -1;
  for (const ovl_item_st &it : next) top = std::max(top, it.order);
  l->norders = 0;
  l->nsources = 0;  // made for the old items
  // Not an error: with norders at 0, lookups by order find nothing and OverlayLayerReplace refuses
  // items, but the list itself is good.
  if (grow((void **)&l->by_order, &l->by_order_cap, top + 1, sizeof(int32_t)) != 0) return 0;
  // Orders 0, 2 and 5 make six entries, with -1 at 1, 3 and 4. A negative order gets no entry, and
  // of two equal orders the later in the sorted list wins.
  for (int32_t k = 0; k <= top; k++) l->by_order[k] = -1;
  for (size_t k = 0; k < next.size(); k++)
    if (next[k].order >= 0) l->by_order[next[k].order] = (int32_t)k;
  l->norders = top + 1;
  return 0;
}

// Notes the box of the dirty blocks and clears those that hold pixels; the layer is painting.
static void clear_dirty(overlay_layer_st *l) {
  const int bc = l->bcols, br = l->brows;
  int c0 = bc, r0 = br, c1 = -1, r1 = -1;
  for (int r = 0; r < br; r++)
    for (int c = 0; c < bc; c++)
      if (l->dirty[(size_t)r * bc + c]) c0 = std::min(c0, c), r0 = std::min(r0, r), c1 = std::max(c1, c), r1 = std::max(r1, r);
  l->dirty_box = c1 < 0 ? ovl_box_st{0, 0, 0, 0}
                        : ovl_box_st{c0 * OVL_BLOCK, r0 * OVL_BLOCK, (c1 + 1 - c0) * OVL_BLOCK, (r1 + 1 - r0) * OVL_BLOCK};
  cairo_surface_flush(l->surface);
  unsigned char *data = cairo_image_surface_get_data(l->surface);
  const int stride = cairo_image_surface_get_stride(l->surface);
  for (int r = r0; r <= r1; r++)
    for (int c = c0; c <= c1; c++) {
      const size_t b = (size_t)r * bc + c;
      // The used flags must be true to the picture here: a block wrongly flagged as unused would
      // keep its old pixels beneath the new ones.
      if (!l->dirty[b] || !l->used[b]) continue;
      const int x0 = c * OVL_BLOCK, x1 = std::min(x0 + OVL_BLOCK, l->width);
      const int y0 = r * OVL_BLOCK, y1 = std::min(y0 + OVL_BLOCK, l->height);
      for (int y = y0; y < y1; y++) memset(data + (size_t)y * stride + (size_t)x0 * 4, 0, (size_t)(x1 - x0) * 4);
    }
  cairo_surface_mark_dirty(l->surface);
  l->nboxes = -1;  // painting
}

// Compares the new items with the kept ones and prepares the layer for painting what differs.
// Gives 0 when nothing needs painting and the layer stays valid, 1 when the cleared dirty blocks
// wait for painting, 2 when the whole view does, or an error code. After 1 or 2 the layer is not
// valid until OverlayLayerCommit; running out of memory leaves it not valid too.
int OverlayLayerUpdate(overlay_layer_st *l, uint64_t key, int32_t width, int32_t height, const ovl_item_st *items,
                       int32_t n, const ovl_box_st *pieces) {
  if (!l || width <= 0 || height <= 0 || n < 0 || (n > 0 && !items)) return RC_BAD_ARGUMENT;
  const int bc = OverlayMaskCols(width), br = OverlayMaskRows(height);
  std::vector<ovl_item_st> next(items, items + n);
  std::sort(next.begin(), next.end(), item_less);
  // Any mismatch in the kept picture, its flags or its items means painting everything. So does a
  // picture with a shape or of another size than the view, because blocks are counted in view
  // pixels.
  bool full = !l->valid || !l->surface || l->key != key || l->width != width || l->height != height ||
              l->shape != 0 || l->pw != width || l->ph != height ||
              l->bcols != bc || l->brows != br || !l->used || !l->dirty || l->nitems < 0;
  int rc = 1;
  if (!full) {
    // Items alike in both lists keep their pictures; the blocks of all others are painted again.
    // Kept items must keep their drawing order among themselves, else overlaps may show stale.
    memset(l->dirty, 0, (size_t)bc * br);
    std::vector<int32_t> old_order((size_t)n, -1);
    int marked = 0;
    size_t i = 0, j = 0;
    const ovl_item_st *old = l->items;
    // Both lists are sorted alike, so one pass pairs them. An item in the old list alone must
    // vanish, one in the new list alone must appear, and a changed item counts as both, so its old
    // and new places are marked.
    while (i < (size_t)l->nitems || j < next.size()) {
      if (i < (size_t)l->nitems && j < next.size() && item_same(old[i], next[j])) {
        if (next[j].order >= 0 && next[j].order < n) old_order[(size_t)next[j].order] = old[i].order;
        i++, j++;
      } else if (j >= next.size() || (i < (size_t)l->nitems && item_less(old[i], next[j]))) {
        marked += mark_item(l, old[i++], l->pieces);
      } else {
        marked += mark_item(l, next[j++], pieces);
      }
    }
    // Walks the kept items in their new drawing order; their old orders must rise. With A at 0 and
    // B at 1, putting X between them gives 0, -1, 1 and passes, while swapping them gives 1, 0 and
    // forces a full painting.
    int32_t last = -1;
    for (int32_t o : old_order) {
      if (o < 0) continue;
      if (o <= last) full = true;
      last = o;
    }
    if (!marked && !full) {
      // Nothing to paint; the new list is kept.
      l->dirty_box = {0, 0, 0, 0};
      if (keep_items(l, next, pieces) != 0) {
        l->valid = 0;
        return RC_NO_MEMORY;
      }
      return 0;
    }
    // With more than half the blocks dirty, 41 of 80 for instance, all are painted anew.
    if (2 * marked > bc * br) full = true;
  }
  if (full) {
    if (!OverlayLayerStart(l, width, height)) return RC_NO_MEMORY;
    rc = 2;
  }
  l->valid = 0;
  // OverlayLayerStart has set the block counts to 0, so a full painting gets new flags, all
  // unused, to match the cleared picture.
  if ((size_t)l->bcols * l->brows != (size_t)bc * br || !l->used || !l->dirty) {
    free(l->used);
    free(l->dirty);
    l->used = (uint8_t *)calloc((size_t)bc * br, 1);
    l->dirty = (uint8_t *)calloc((size_t)bc * br, 1);
    l->bcols = l->brows = 0;
    if (!l->used || !l->dirty) return RC_NO_MEMORY;
  }
  l->bcols = bc;
  l->brows = br;
  if (full) {
    memset(l->dirty, 1, (size_t)bc * br);
    l->dirty_box = {0, 0, width, height};
  } else {
    clear_dirty(l);
  }
  // On failure nitems and nboxes are both -1, so the next update paints all and clears the whole
  // picture first.
  if (keep_items(l, next, pieces) != 0) return RC_NO_MEMORY;
  l->key = key;
  return rc;
}

// Exchanges some items in place without the full list being passed again; key and size must be
// those of the valid layer. Gives 0 when no block is affected, 1 when the cleared dirty blocks
// wait for painting and OverlayLayerCommit, or an error, which leaves the picture and the layer's
// validity as they were.
int OverlayLayerReplace(overlay_layer_st *l, uint64_t key, int32_t width, int32_t height, const ovl_item_st *items,
                        int32_t n, const ovl_box_st *pieces) {
  if (!l || n < 0 || (n > 0 && !items)) return RC_BAD_ARGUMENT;
  if (!OverlayLayerFresh(l, key, width, height) || !l->used || !l->dirty || l->nitems < 0 ||
      l->bcols != OverlayMaskCols(width) || l->brows != OverlayMaskRows(height))
    return RC_BAD_ARGUMENT;
  // Each replaces the item of its order, of the same id and alone with it among the sorted
  // items, so that the list stays sorted as OverlayLayerUpdate sorts it.
  int32_t add = 0;
  // All items are tested before anything changes. As the list is sorted by id, looking at both
  // neighbours is enough to tell that an id is alone.
  for (int32_t k = 0; k < n; k++) {
    const ovl_item_st &it = items[k];
    if (it.order < 0 || it.order >= l->norders) return RC_BAD_ARGUMENT;
    const int32_t at = l->by_order[it.order];
    if (at < 0 || l->items[at].id != it.id || (at > 0 && l->items[at - 1].id == it.id) ||
        (at + 1 < l->nitems && l->items[at + 1].id == it.id))
      return RC_BAD_ARGUMENT;
    add += pieces && it.count > 0 ? it.count : 0;
  }
  const int32_t nb = l->bcols * l->brows;
  memset(l->dirty, 0, (size_t)nb);
  int marked = 0;
  for (int32_t k = 0; k < n; k++) {
    const ovl_item_st &was = l->items[l->by_order[items[k].order]];
    if (item_same(was, items[k])) continue;
    marked += mark_item(l, was, l->pieces);
    marked += mark_item(l, items[k], pieces);
  }
  // The same limit as in OverlayLayerUpdate; the marks are withdrawn, as the picture is unchanged.
  if (2 * marked > nb) {
    memset(l->dirty, 0, (size_t)nb);
    return RC_BAD_ARGUMENT;
  }
  // The new pieces go after the others; the list is packed again once most of it is dropped.
  if (2 * l->pieces_dead > l->npieces) {
    // Live pieces are gathered in a separate list because items need not lie in the order of their
    // pieces, and moving them in place could overwrite some not yet moved. With 100 pieces,
    // packing starts at 51 dead ones.
    std::vector<ovl_box_st> live;
    live.reserve((size_t)(l->npieces - l->pieces_dead));
    for (int32_t k = 0; k < l->nitems; k++) {
      ovl_item_st &it = l->items[k];
      if (it.count <= 0) continue;
      const int32_t first = (int32_t)live.size();
      live.insert(live.end(), l->pieces + it.first, l->pieces + it.first + it.count);
      it.first = first;
    }
    if (!live.empty()) memcpy(l->pieces, live.data(), live.size() * sizeof(ovl_box_st));
    l->npieces = (int32_t)live.size();
    l->pieces_dead = 0;
  }
  // Room for all new pieces is made before the first item is exchanged, so a failure leaves no
  // half-changed list.
  if (grow((void **)&l->pieces, &l->pieces_cap, l->npieces + add, sizeof(ovl_box_st)) != 0) {
    memset(l->dirty, 0, (size_t)nb);
    return RC_NO_MEMORY;
  }
  for (int32_t k = 0; k < n; k++) {
    ovl_item_st &it = l->items[l->by_order[items[k].order]];
    if (item_same(it, items[k])) continue;
    l->pieces_dead += it.count > 0 ? it.count : 0;
    it = items[k];
    if (pieces && it.count > 0) {
      memcpy(l->pieces + l->npieces, pieces + it.first, (size_t)it.count * sizeof(ovl_box_st));
      it.first = l->npieces;
      l->npieces += it.count;
    } else {
      it.first = it.count = 0;
    }
  }
  if (!marked) {
    l->dirty_box = {0, 0, 0, 0};
    return 0;
  }
  l->valid = 0;
  clear_dirty(l);
  return 1;
}

// Calls put with each run of flagged blocks along a row of the grid, as a box within the layer;
// false when put refused one.
template <typename Put>
static bool block_runs(const overlay_layer_st *l, const uint8_t *flags, Put put) {
  for (int r = 0; r < l->brows; r++)
    for (int c = 0; c < l->bcols;) {
      if (!flags[(size_t)r * l->bcols + c]) {
        c++;
        continue;
      }
      int e = c;
      while (e < l->bcols && flags[(size_t)r * l->bcols + e]) e++;
      const int x0 = c * OVL_BLOCK, y0 = r * OVL_BLOCK;
      // Runs are cut at the view's right and bottom edges, where the last blocks may be partial.
      if (!put(ovl_box_st{x0, y0, std::min(e * OVL_BLOCK, l->width) - x0, std::min(y0 + OVL_BLOCK, l->height) - y0}))
        return false;
      c = e;
    }
  return true;
}

// The box round all dirty blocks is compared first, which saves the walk over the flags for boxes
// far from them. Blocks are coarser than pixels, so the answer can be 1 for a box that merely
// shares a block with a change.
int OverlayLayerTouches(const overlay_layer_st *l, const ovl_box_st *b) {
  int c0, r0, c1, r1;
  if (!l || !b || !l->dirty) return 0;
  const ovl_box_st &d = l->dirty_box;
  if (b->x >= d.x + d.w || b->y >= d.y + d.h || b->x + b->w <= d.x || b->y + b->h <= d.y) return 0;
  if (!box_blocks(l, *b, &c0, &r0, &c1, &r1)) return 0;
  for (int r = r0; r <= r1; r++)
    for (int c = c0; c <= c1; c++)
      if (l->dirty[(size_t)r * l->bcols + c]) return 1;
  return 0;
}

// keep_items forgets the sources, so they must be stored after OverlayLayerUpdate and not before.
// After a failure the layer has none.
int OverlayLayerKeepSources(overlay_layer_st *l, const ovl_source_st *sources, int32_t n) {
  if (!l || n < 0 || (n > 0 && !sources)) return RC_BAD_ARGUMENT;
  l->nsources = 0;
  if (grow((void **)&l->sources, &l->sources_cap, n, sizeof(ovl_source_st)) != 0) return RC_NO_MEMORY;
  if (n) memcpy(l->sources, sources, (size_t)n * sizeof(ovl_source_st));
  l->nsources = n;
  return 0;
}

// Gives null when no item has this order. The item and the pieces belong to the layer and hold
// until its lists next change, which may move the arrays.
const ovl_item_st *OverlayLayerItemOfOrder(const overlay_layer_st *l, int32_t order, const ovl_box_st **pieces) {
  if (!l || order < 0 || order >= l->norders || l->nitems < 0) return nullptr;
  const int32_t k = l->by_order[order];
  if (k < 0 || k >= l->nitems) return nullptr;
  if (pieces) *pieces = l->pieces;
  return &l->items[k];
}

// Makes the same choice between pieces and box as mark_item, so both agree on the blocks of an
// item.
int OverlayLayerTouchesItem(const overlay_layer_st *l, const ovl_item_st *it, const ovl_box_st *pieces) {
  if (!it) return 0;
  if (it->count <= 0 || !pieces) return OverlayLayerTouches(l, &it->box);
  for (int k = 0; k < it->count; k++)
    if (OverlayLayerTouches(l, &pieces[it->first + k])) return 1;
  return 0;
}

// Gives the number of runs written, or RC_BAD_ARGUMENT when cap is too small; out then holds the
// first cap runs. Room for bcols * brows boxes is enough, as a run has at least one block.
int OverlayLayerDirtyBoxes(const overlay_layer_st *l, ovl_box_st *out, int32_t cap) {
  if (!l || !l->dirty) return 0;
  int n = 0;
  bool fits = block_runs(l, l->dirty, [&](const ovl_box_st &b) {
    if (n >= cap) return false;
    out[n++] = b;
    return true;
  });
  return fits ? n : RC_BAD_ARGUMENT;
}

static void clear_box(cairo_surface_t *s, const ovl_box_st &b) {
  const int W = cairo_image_surface_get_width(s), H = cairo_image_surface_get_height(s);
  const int x0 = std::max(b.x, 0), x1 = std::min(b.x + b.w, W), y0 = std::max(b.y, 0), y1 = std::min(b.y + b.h, H);
  unsigned char *d = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = y0; y < y1 && x0 < x1; y++) memset(d + (size_t)y * stride + (size_t)x0 * 4, 0, (size_t)(x1 - x0) * 4);
}

// Gives a picture as large as the view for painting changes apart from the layer. It must be asked
// for after the blocks are marked, since it is cleared by those marks, and it remains the layer's
// property.
cairo_surface_t *OverlayLayerScratch(overlay_layer_st *l, const ovl_box_st *area) {
  if (!l || !area || l->width <= 0 || l->height <= 0) return nullptr;
  if (l->scratch && (cairo_image_surface_get_width(l->scratch) != l->width ||
                     cairo_image_surface_get_height(l->scratch) != l->height)) {
    cairo_surface_destroy(l->scratch);
    l->scratch = nullptr;
  }
  if (!l->scratch) {
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, l->width, l->height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(s);
      return nullptr;
    }
    l->scratch = s;
  }
  // Only the dirty blocks are copied out, and painting a pixel reads no other: what the scratch
  // holds elsewhere never shows.
  cairo_surface_flush(l->scratch);
  clear_box(l->scratch, *area);
  // OverlayLayerPutDirty copies whole blocks, which may reach beyond the area, so old scratch
  // pixels there must go too. The grid test keeps flags of another size from being read.
  if (l->dirty && l->bcols == OverlayMaskCols(l->width) && l->brows == OverlayMaskRows(l->height))
    block_runs(l, l->dirty, [l](const ovl_box_st &b) {
      clear_box(l->scratch, b);
      return true;
    });
  cairo_surface_mark_dirty(l->scratch);
  cairo_surface_set_device_offset(l->scratch, 0, 0);
  return l->scratch;
}

// Copies src, whose top-left pixel lies at (sx, sy) in the view, into the dirty blocks. Pixels are
// replaced and not blended, so src must hold the full content of what it covers; dirty parts
// outside src stay as they are.
int OverlayLayerPutDirty(overlay_layer_st *l, cairo_surface_t *src, int32_t sx, int32_t sy) {
  if (!l || !l->surface || !l->dirty || !src || cairo_surface_get_type(src) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(src) != CAIRO_FORMAT_ARGB32)
    return RC_BAD_ARGUMENT;
  cairo_surface_flush(src);
  cairo_surface_flush(l->surface);
  const unsigned char *s = cairo_image_surface_get_data(src);
  unsigned char *d = cairo_image_surface_get_data(l->surface);
  const int ss = cairo_image_surface_get_stride(src), ds = cairo_image_surface_get_stride(l->surface);
  const int sw = cairo_image_surface_get_width(src), sh = cairo_image_surface_get_height(src);
  std::vector<ovl_box_st> boxes((size_t)l->bcols * l->brows);
  const int n = OverlayLayerDirtyBoxes(l, boxes.data(), (int32_t)boxes.size());
  for (int i = 0; i < n; i++) {
    const ovl_box_st &b = boxes[i];
    const int x0 = std::max(b.x, sx), x1 = std::min(b.x + b.w, sx + sw);
    const int y0 = std::max(b.y, sy), y1 = std::min(b.y + b.h, sy + sh);
    for (int y = y0; y < y1 && x0 < x1; y++)
      memcpy(d + (size_t)y * ds + (size_t)x0 * 4, s + (size_t)(y - sy) * ss + (size_t)(x0 - sx) * 4, (size_t)(x1 - x0) * 4);
  }
  cairo_surface_mark_dirty(l->surface);
  return 0;
}

// Ends a round begun by OverlayLayerUpdate or OverlayLayerReplace. Only dirty blocks are scanned
// again and the others keep their used flag, so painting outside the dirty blocks would go
// unnoticed. The boxes are then built anew from all used flags.
int OverlayLayerCommit(overlay_layer_st *l) {
  if (!l || !l->surface || !l->used || !l->dirty || l->nitems < 0) return RC_BAD_ARGUMENT;
  cairo_surface_flush(l->surface);
  const unsigned char *data = cairo_image_surface_get_data(l->surface);
  const int stride = cairo_image_surface_get_stride(l->surface);
  for (int r = 0; r < l->brows; r++)
    for (int c = 0; c < l->bcols; c++) {
      const size_t b = (size_t)r * l->bcols + c;
      if (!l->dirty[b]) continue;
      const int x0 = c * OVL_BLOCK, x1 = std::min(x0 + OVL_BLOCK, l->width);
      const int y0 = r * OVL_BLOCK, y1 = std::min(y0 + OVL_BLOCK, l->height);
      uint32_t any = 0;
      for (int y = y0; y < y1 && !any; y++) {
        const uint32_t *row = (const uint32_t *)(data + (size_t)y * stride);
        for (int x = x0; x < x1; x++) any |= row[x];
      }
      l->used[b] = any != 0;
    }
  l->nboxes = 0;
  if (!block_runs(l, l->used, [l](const ovl_box_st &b) { return add_box(l, b.x, b.y, b.w, b.h) == 0; })) {
    l->nboxes = -1;
    return RC_NO_MEMORY;
  }
  l->valid = 1;
  return 0;
}

// Surface and arrays are kept for the next painting to reuse.
void OverlayLayerDrop(overlay_layer_st *l) {
  if (l) l->valid = 0;
}

// Clearing the record leaves a zero-filled layer, ready for a new start or a second free.
void OverlayLayerFree(overlay_layer_st *l) {
  if (!l) return;
  if (l->surface) cairo_surface_destroy(l->surface);
  free(l->boxes);
  free(l->used);
  free(l->dirty);
  free(l->items);
  free(l->pieces);
  free(l->sources);
  free(l->by_order);
  if (l->scratch) cairo_surface_destroy(l->scratch);
  free(l->spans);
  free(l->span_rows);
  free(l->span_px);
  memset(l, 0, sizeof(*l));
}

void OverlayCacheDrop(overlay_cache_st *c) {
  if (!c) return;
  for (overlay_layer_st &l : c->layers) OverlayLayerDrop(&l);
  c->frame_valid = 0;
  c->under_valid = 0;
}

void OverlayCacheFree(overlay_cache_st *c) {
  if (!c) return;
  for (overlay_layer_st &l : c->layers) OverlayLayerFree(&l);
  if (c->frame) cairo_surface_destroy(c->frame);
  if (c->under) cairo_surface_destroy(c->under);
  free(c->mask);
  memset(c, 0, sizeof(*c));
}

// Two image surfaces of one size and format, flushed, with their pixels: copy from s to d, then
// mark dst dirty.
struct image_pair_st {
  const unsigned char *s;
  unsigned char *d;
  int ss, ds, w, h;
};

static bool open_pair(cairo_surface_t *dst, cairo_surface_t *src, image_pair_st *p) {
  if (!dst || !src || cairo_surface_get_type(dst) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_surface_get_type(src) != CAIRO_SURFACE_TYPE_IMAGE)
    return false;
  p->w = cairo_image_surface_get_width(src);
  p->h = cairo_image_surface_get_height(src);
  if (p->w != cairo_image_surface_get_width(dst) || p->h != cairo_image_surface_get_height(dst) ||
      cairo_image_surface_get_format(src) != cairo_image_surface_get_format(dst))
    return false;
  cairo_surface_flush(src);
  cairo_surface_flush(dst);
  p->s = cairo_image_surface_get_data(src);
  p->d = cairo_image_surface_get_data(dst);
  p->ss = cairo_image_surface_get_stride(src);
  p->ds = cairo_image_surface_get_stride(dst);
  return p->s && p->d;
}

int OverlayCopyPixels(cairo_surface_t *dst, cairo_surface_t *src) {
  image_pair_st p;
  if (!open_pair(dst, src, &p)) return RC_BAD_ARGUMENT;
  // With equal strides one copy takes all rows with their padding; otherwise each row is copied by
  // itself.
  if (p.ss == p.ds)
    memcpy(p.d, p.s, (size_t)p.ss * (size_t)p.h);
  else
    for (int y = 0; y < p.h; y++) memcpy(p.d + (size_t)y * p.ds, p.s + (size_t)y * p.ss, (size_t)p.w * 4);
  cairo_surface_mark_dirty(dst);
  return 0;
}

int OverlayMaskRuns(const uint8_t *mask, int32_t width, int32_t height, ovl_box_st *out, int32_t cap) {
  int n = 0;
  bool all = OverlayMaskEachRun(mask, width, height, [&](const ovl_box_st &box) {
    if (n >= cap) return false;
    out[n++] = box;
    return true;
  });
  return all ? n : RC_BAD_ARGUMENT;
}

// Calls fn(row, col) for each block of the grid of a width x height picture that the box covers.
template <typename Fn>
static void box_each_block(const ovl_box_st &b, int32_t width, int32_t height, Fn fn) {
  // The box is cut to the picture first. Dividing the last pixel inside, x1 - 1, keeps out a block
  // that the box merely borders on.
  const int x0 = std::max(b.x, 0), y0 = std::max(b.y, 0);
  const int x1 = std::min(b.x + b.w, width), y1 = std::min(b.y + b.h, height);
  if (x0 >= x1 || y0 >= y1) return;
  for (int r = y0 / OVL_BLOCK; r <= (y1 - 1) / OVL_BLOCK; r++)
    for (int c = x0 / OVL_BLOCK; c <= (x1 - 1) / OVL_BLOCK; c++) fn(r, c);
}

// Adds the blocks under the layer's boxes, at its place in the view, to the mask and gives how
// many were newly set, so several layers can be joined in one mask.
int OverlayLayerMarkPainted(const overlay_layer_st *l, uint8_t *mask) {
  if (!l || !mask || l->nboxes <= 0) return 0;
  const int bc = OverlayMaskCols(l->width);
  int n = 0;
  for (int i = 0; i < l->nboxes; i++)
    box_each_block(view_box(l, l->boxes[i]), l->width, l->height, [&](int r, int c) {
      uint8_t &m = mask[(size_t)r * bc + c];
      n += !m;
      m = 1;
    });
  return n;
}

// Compares blocks and not pixels: for a finished layer the answer may be 1 although no painted
// pixel lies in a marked block, but it is not 0 when one does.
int OverlayLayerMeets(const overlay_layer_st *l, const uint8_t *mask) {
  if (!l || !mask || l->nboxes <= 0) return 0;
  const int bc = OverlayMaskCols(l->width);
  bool meets = false;
  for (int i = 0; i < l->nboxes && !meets; i++)
    box_each_block(view_box(l, l->boxes[i]), l->width, l->height, [&](int r, int c) { meets = meets || mask[(size_t)r * bc + c]; });
  return meets;
}

// Like OverlayLayerPaint, but limited to the blocks set in mask. Boxes of a placed picture need
// not follow the view's grid, so each is cut by rows of blocks and then by runs of set blocks.
int OverlayLayerPaintIn(const overlay_layer_st *l, cairo_t *cr, const uint8_t *mask) {
  if (!l || !l->valid || !l->surface || !cr || !mask) return RC_BAD_ARGUMENT;
  const int bc = OverlayMaskCols(l->width);
  paint_boxes(l, cr, [l, mask, bc](auto fn) {
    for (int i = 0; i < l->nboxes; i++) {
      const ovl_box_st b = view_box(l, l->boxes[i]);
      const int x0 = std::max(b.x, 0), y0 = std::max(b.y, 0);
      const int x1 = std::min(b.x + b.w, l->width), y1 = std::min(b.y + b.h, l->height);
      if (x0 >= x1 || y0 >= y1) continue;
      for (int r = y0 / OVL_BLOCK; r <= (y1 - 1) / OVL_BLOCK; r++) {
        const int ry0 = std::max(y0, r * OVL_BLOCK), ry1 = std::min(y1, (r + 1) * OVL_BLOCK);
        for (int c = x0 / OVL_BLOCK; c <= (x1 - 1) / OVL_BLOCK;) {
          if (!mask[(size_t)r * bc + c]) {
            c++;
            continue;
          }
          int e = c;
          while (e <= (x1 - 1) / OVL_BLOCK && mask[(size_t)r * bc + e]) e++;
          // If OVL_BLOCK were 16, a box from 10 to 50 would span blocks 0 to 3, and with 1 and 2
          // set the run would go from 16 to 48.
          const int rx0 = std::max(x0, c * OVL_BLOCK), rx1 = std::min(x1, e * OVL_BLOCK);
          fn(rx0, ry0, rx1 - rx0, ry1 - ry0);
          c = e;
        }
      }
    }
  });
  return 0;
}

// The mask lies on the block grid of the surfaces' own size; the rest of dst keeps its pixels.
int OverlayCopyBlocks(cairo_surface_t *dst, cairo_surface_t *src, const uint8_t *mask) {
  image_pair_st p;
  if (!mask || !open_pair(dst, src, &p)) return RC_BAD_ARGUMENT;
  OverlayMaskEachRun(mask, p.w, p.h, [&](const ovl_box_st &b) {
    for (int y = b.y; y < b.y + b.h; y++)
      memcpy(p.d + (size_t)y * p.ds + (size_t)b.x * 4, p.s + (size_t)y * p.ss + (size_t)b.x * 4, (size_t)b.w * 4);
    return true;
  });
  cairo_surface_mark_dirty(dst);
  return 0;
}

// The painted pixels of a placed picture as spans along its rows, with their pixels, found once
// per painting.
static int find_spans(overlay_layer_st *l) {
  // Spans are in picture coordinates and outlast a mere move of the picture. The flag is set at
  // the very end, so after a failure the next call starts afresh.
  if (l->spans_ok) return 0;
  if (!l->surface || l->nboxes < 0 || grow((void **)&l->span_rows, &l->span_rows_cap, l->ph + 1, sizeof(int32_t)))
    return RC_NO_MEMORY;
  cairo_surface_flush(l->surface);
  const unsigned char *data = cairo_image_surface_get_data(l->surface);
  const int stride = cairo_image_surface_get_stride(l->surface);
  // The painted boxes in order along the rows of blocks.
  std::vector<ovl_box_st> boxes(l->boxes, l->boxes + l->nboxes);
  std::sort(boxes.begin(), boxes.end(),
            [](const ovl_box_st &a, const ovl_box_st &b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  l->nspans = l->nspan_px = 0;
  size_t k = 0;
  for (int y = 0; y < l->ph; y++) {
    // Row y owns the spans from span_rows[y] up to span_rows[y + 1], hence the extra entry at the
    // end. Three rows with 0, 2 and 1 spans give 0, 0, 2, 3.
    l->span_rows[y] = l->nspans;
    while (k < boxes.size() && boxes[k].y + boxes[k].h <= y) k++;
    const uint32_t *row = (const uint32_t *)(data + (size_t)y * stride);
    for (size_t j = k; j < boxes.size() && boxes[j].y <= y; j++) {
      const ovl_box_st &b = boxes[j];
      for (int x = b.x; x < b.x + b.w;) {
        if (!row[x]) {
          x++;
          continue;
        }
        int e = x;
        while (e < b.x + b.w && row[e]) e++;
        if (grow((void **)&l->span_px, &l->span_px_cap, l->nspan_px + (e - x), sizeof(uint32_t))) return RC_NO_MEMORY;
        memcpy(l->span_px + l->nspan_px, row + x, (size_t)(e - x) * 4);
        // The pixels were just appended behind the previous span's, so the joined span still has
        // them in one piece.
        if (l->nspans > 0 && l->spans[l->nspans - 1].y == y && l->spans[l->nspans - 1].x1 == x) {
          l->spans[l->nspans - 1].x1 = e;  // runs on across two boxes
        } else {
          if (grow((void **)&l->spans, &l->spans_cap, l->nspans + 1, sizeof(ovl_span_st))) return RC_NO_MEMORY;
          l->spans[l->nspans++] = {y, x, e, l->nspan_px};
        }
        l->nspan_px += e - x;
        x = e;
      }
    }
  }
  l->span_rows[l->ph] = l->nspans;
  l->spans_ok = 1;
  return 0;
}

// Paints picture row r's spans over view row d, the picture's top-left pixel at column ox.
static void paint_row_spans(const overlay_layer_st *l, int r, uint32_t *d, int ox) {
  for (int k = l->span_rows[r]; k < l->span_rows[r + 1]; k++) {
    const ovl_span_st &sp = l->spans[k];
    const int x0 = std::max(sp.x0 + ox, 0), x1 = std::min(sp.x1 + ox, l->width);
    if (x0 >= x1) continue;
    // Pixels cut off at the left are skipped in the source too: a span from 5 to 20 with ox = -8
    // lies at -3 to 12, so column 0 takes its fourth pixel.
    const uint32_t *s = l->span_px + sp.at + (x0 - (sp.x0 + ox));
    uint32_t *o = d + x0;
    const int w = x1 - x0;
    int i = 0;
#ifdef __SSE2__
    for (; i + 4 <= w; i += 4)
      _mm_storeu_si128((__m128i *)(o + i), over4(_mm_loadu_si128((const __m128i *)(s + i)),
                                                 _mm_loadu_si128((const __m128i *)(o + i))));
#endif
    for (; i < w; i++) o[i] = over_pixel(s[i], o[i]);
  }
}

// Lays the spans over dst with the picture's corner at the ox and oy given, not at the place
// stored in the layer, so one picture can be shown at changing places. With src, dst becomes a
// copy of src with the layer on top; without it, the layer goes over what dst holds. The spans are
// found on first use, so the layer is not const.
int OverlayLayerPaintSpans(overlay_layer_st *l, cairo_surface_t *dst, cairo_surface_t *src, int32_t ox, int32_t oy) {
  auto fits = [l](cairo_surface_t *s) {
    return cairo_surface_get_type(s) == CAIRO_SURFACE_TYPE_IMAGE && cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32 &&
           cairo_image_surface_get_width(s) == l->width && cairo_image_surface_get_height(s) == l->height;
  };
  if (!l || !l->valid || !l->surface || !dst || !fits(dst) || (src && !fits(src))) return RC_BAD_ARGUMENT;
  if (find_spans(l) != 0) return RC_NO_MEMORY;
  cairo_surface_flush(dst);
  if (src) cairo_surface_flush(src);
  unsigned char *data = cairo_image_surface_get_data(dst);
  const unsigned char *from = src ? cairo_image_surface_get_data(src) : nullptr;
  if (!data || (src && !from)) return RC_BAD_ARGUMENT;
  const int stride = cairo_image_surface_get_stride(dst), fs = src ? cairo_image_surface_get_stride(src) : 0;
  // With src each row is copied just before its spans are laid, while it is at hand.
  for (int y = src ? 0 : std::max(oy, 0); y < l->height && (src || y < oy + l->ph); y++) {
    // Without src only the rows that the picture covers are visited; with it every row is, since
    // each must be copied.
    uint32_t *d = (uint32_t *)(data + (size_t)y * stride);
    if (src) memcpy(d, from + (size_t)y * fs, (size_t)l->width * 4);
    if (y >= oy && y < oy + l->ph) paint_row_spans(l, y - oy, d, ox);
  }
  cairo_surface_mark_dirty(dst);
  return 0;
}
