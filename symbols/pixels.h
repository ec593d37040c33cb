// Straight pixel access to a cairo context's image target, for drawing that cairo would do bit
// for bit the same way: pixman's 8-bit sums and the clip's whole-pixel rectangles.
#pragma once

#include <stdint.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cairo.h>

// The target a context draws into, while held: its pixels flushed from cairo and handed back
// with the box drawn marked dirty by PxTargetEnd. No cairo drawing on the surface meanwhile.
struct px_target_st {
  cairo_surface_t *surface;  // null when not held
  unsigned char *data;
  int32_t stride, width, height;
  cairo_rectangle_list_t *clip;  // the context's clip in pixels, whole rectangles; owned
  int32_t x0, y0, x1, y1;       // box drawn: [x0, x1) x [y0, y1), empty when x0 >= x1
};

// True when cr draws onto an image whose pixels are cr's units: no device offset or scale, an
// identity matrix.
bool PxPlainImage(cairo_t *cr);

// A source colour (r, g, b, a, each clamped to 0..1) premultiplied in 8 bits a channel, as
// cairo hands it to pixman.
uint32_t PxSolid(double r, double g, double b, double a);

// Holds cr's target in t when cr draws OVER onto a 32-bit (ARGB32 or RGB24) image of its own,
// not a group, without device offset or scale, with the identity matrix and a clip of
// whole-pixel rectangles. False, with t empty and nothing done, for anything else.
bool PxTargetBegin(px_target_st *t, cairo_t *cr);

// Widens the box drawn by [x0, x1) x [y0, y1).
void PxTargetDrawn(px_target_st *t, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// Hands the target back to cairo, the box drawn marked dirty, and empties t. Nothing for an
// empty t.
void PxTargetEnd(px_target_st *t);

// Each byte of x times a / 255, rounded as pixman rounds it.
static inline uint32_t PxMul4(uint32_t x, uint32_t a) {
  uint32_t lo = (x & 0xff00ffu) * a + 0x800080u, hi = (x >> 8 & 0xff00ffu) * a + 0x800080u;
  lo = (lo + (lo >> 8 & 0xff00ffu)) >> 8 & 0xff00ffu;
  hi = (hi + (hi >> 8 & 0xff00ffu)) & 0xff00ff00u;
  return lo | hi;
}

// Bytewise x + y, saturated.
static inline uint32_t PxAdd4(uint32_t x, uint32_t y) {
  uint32_t lo = (x & 0xff00ffu) + (y & 0xff00ffu), hi = (x >> 8 & 0xff00ffu) + (y >> 8 & 0xff00ffu);
  lo = (lo | (0x1000100u - (lo >> 8 & 0x10001u))) & 0xff00ffu;
  hi = (hi | (0x1000100u - (hi >> 8 & 0x10001u))) & 0xff00ffu;
  return lo | hi << 8;
}

// Premultiplied s OVER d, as pixman lays one pixel.
static inline uint32_t PxOver(uint32_t s, uint32_t d) {
  const uint32_t a = s >> 24;
  if (a == 255) return s;
  return s ? PxAdd4(s, PxMul4(d, 255 - a)) : d;
}

// Lays n premultiplied pixels of src OVER dst, bit for bit as PxOver. Clear pixels cost little.
static inline void PxOverRow(uint32_t *dst, const uint32_t *src, int64_t n) {
  int64_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(0x80), k257 = _mm_set1_epi16(0x101);
  const __m128i full = _mm_set1_epi16(255);
  // Each 16-bit lane of x times the lane's alpha complement / 255, rounded as pixman does.
  auto under = [&](__m128i d, __m128i s) {
    __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xff), 0xff);  // alpha in every lane
    __m128i t = _mm_adds_epu16(_mm_mullo_epi16(d, _mm_sub_epi16(full, a)), half);
    return _mm_mulhi_epu16(t, k257);
  };
  for (; i + 4 <= n; i += 4) {
    const __m128i s = _mm_loadu_si128((const __m128i *)(src + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(s, zero)) == 0xffff) continue;
    const __m128i d = _mm_loadu_si128((const __m128i *)(dst + i));
    const __m128i lo = under(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero));
    const __m128i hi = under(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero));
    _mm_storeu_si128((__m128i *)(dst + i), _mm_adds_epu8(_mm_packus_epi16(lo, hi), s));
  }
#endif
  for (; i < n; i++)
    if (src[i]) dst[i] = PxOver(src[i], dst[i]);
}

// A picture of a drawing stroked once and laid at whole-pixel places: its painted pixels as runs
// along rows (a row's runs split at long clear stretches), from the place's offset (x0, y0).
// One malloc block; free() releases it.
struct px_runs_st {
  uint64_t key;            // the caller's mix of what was drawn
  int32_t x0, y0, w, h;    // the drawn box from the place: [x0, x0 + w) x [y0, y0 + h)
  int32_t nruns;
  // nruns x px_run_st, then the pixels.
};
struct px_run_st {
  int32_t y, x, n, first;  // row and column from (x0, y0), pixel count, index of the first pixel
};

// Draws with draw(cr) into a clear w x h picture whose top-left pixel lies at (x0, y0) from the
// place (the context's origin moved there: draw at the place's coordinates) and keeps its painted
// pixels as runs with key. Null when the picture cannot be had or w x h exceeds max_pixels.
template <typename Draw>
px_runs_st *PxRunsDraw(uint64_t key, int32_t x0, int32_t y0, int32_t w, int32_t h, int64_t max_pixels, Draw draw);
// The runs of a w x h ARGB32 image (its top-left pixel at (x0, y0) from the place). Null.
px_runs_st *PxRunsFromImage(cairo_surface_t *image, uint64_t key, int32_t x0, int32_t y0);
// True when the picture laid at (x, y) lies wholly inside the held target (nothing of it cut).
bool PxRunsInside(const px_target_st *t, const px_runs_st *p, int64_t x, int64_t y);
// Lays the picture with its place on (x, y) into the held target, inside its clip, OVER, as
// PxOverRow lays pixels.
void PxRunsLay(px_target_st *t, const px_runs_st *p, int64_t x, int64_t y);

template <typename Draw>
px_runs_st *PxRunsDraw(uint64_t key, int32_t x0, int32_t y0, int32_t w, int32_t h, int64_t max_pixels, Draw draw) {
  if (w <= 0 || h <= 0 || (int64_t)w * h > max_pixels) return nullptr;
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_t *cr = cairo_create(s);
  cairo_translate(cr, -x0, -y0);
  draw(cr);
  cairo_destroy(cr);
  px_runs_st *p = PxRunsFromImage(s, key, x0, y0);
  cairo_surface_destroy(s);
  return p;
}
