// Colour bands: exact-area cells of every level swept row by row, the runs between cells composited once, laid in one pass.
#include "weather/bandfill.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/rc.h"
#include "symbols/pixels.h"

static const double kBfFar = 1e15;  // points farther off than this are left out, as points not finite

// n pixels of px under out (premultiplied; ia = 255 - its alpha): px = out + px * ia / 255
// bytewise, saturated, with pixman's rounding; four at a time where SSE2 is.
static void bf_over_run(uint32_t *px, int n, uint32_t out, uint32_t ia) {
  int i = 0;
  if (ia == 0) {
    for (; i < n; i++) px[i] = out;
    return;
  }
#if defined(__SSE2__)
  const __m128i o = _mm_set1_epi32((int)out), a = _mm_set1_epi16((short)ia), half = _mm_set1_epi16(0x80);
  const __m128i zero = _mm_setzero_si128();
  auto mul = [&](__m128i x) {  // eight 16-bit lanes times ia / 255
    __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, a), half);
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  };
  for (; i + 4 <= n; i += 4) {
    const __m128i d = _mm_loadu_si128((const __m128i *)(px + i));
    const __m128i lo = mul(_mm_unpacklo_epi8(d, zero)), hi = mul(_mm_unpackhi_epi8(d, zero));
    _mm_storeu_si128((__m128i *)(px + i), _mm_adds_epu8(o, _mm_packus_epi16(lo, hi)));
  }
#endif
  for (; i < n; i++) px[i] = PxAdd4(out, PxMul4(px[i], ia));
}

int bfBegin(bf_fill_st *fill, int w, int h, double x0, double y0, double x1, double y1) {
  if (!fill || w <= 0 || h <= 0) return RC_BAD_ARGUMENT;
  fill->width = w, fill->height = h;
  // NaN sides make an empty clip.
  fill->cx0 = x0 > 0 ? x0 : 0, fill->cy0 = y0 > 0 ? y0 : 0;
  fill->cx1 = x1 < w ? x1 : w, fill->cy1 = y1 < h ? y1 : h;
  if (!(fill->cx0 < fill->cx1 && fill->cy0 < fill->cy1)) fill->cx0 = fill->cx1 = fill->cy0 = fill->cy1 = 0;
  fill->colours.clear();
  fill->edges.clear();
  fill->pen = false;
  fill->visited = 0;
  return RC_OK;
}

// One edge within the clip's rows and sides, in fixed point.
static void bf_push_edge(bf_fill_st *f, double ax, double ay, double bx, double by) {
  const int32_t fx0 = (int32_t)lround(ax * 256), fy0 = (int32_t)lround(ay * 256);
  const int32_t fx1 = (int32_t)lround(bx * 256), fy1 = (int32_t)lround(by * 256);
  if (fy0 == fy1) return;  // no height: no cover
  const int32_t level = (int32_t)f->colours.size() - 1;
  if (fy0 < fy1) f->edges.push_back({fx0, fy0, fx1, fy1, 1, level});
  else f->edges.push_back({fx1, fy1, fx0, fy0, -1, level});
}

// Cuts the edge a to b to the clip's rows, then splits it where it crosses the clip's sides and
// moves the parts beyond a side onto it: every point inside is wound round as before, every
// point beyond the sides not at all.
static void bf_add_edge(bf_fill_st *f, double ax, double ay, double bx, double by) {
  if (f->colours.empty() || ay == by) return;
  const double y0 = f->cy0, y1 = f->cy1, x0 = f->cx0, x1 = f->cx1;
  if ((ay <= y0 && by <= y0) || (ay >= y1 && by >= y1)) return;
  const double dx = bx - ax, dy = by - ay;
  double t0 = 0, t1 = 1;  // the part within the rows
  if (dy > 0) {
    if (ay < y0) t0 = (y0 - ay) / dy;
    if (by > y1) t1 = (y1 - ay) / dy;
  } else {
    if (ay > y1) t0 = (y1 - ay) / dy;
    if (by < y0) t1 = (y0 - ay) / dy;
  }
  double ts[4] = {t0, 0, 0, t1};
  int n = 1;
  if (dx != 0)
    for (double c : {x0, x1}) {
      const double t = (c - ax) / dx;
      if (t > t0 && t < t1) ts[n++] = t;
    }
  ts[n++] = t1;
  if (n == 4 && ts[1] > ts[2]) std::swap(ts[1], ts[2]);
  auto at = [&](double t, double &x, double &y) {
    x = t == 0 ? ax : t == 1 ? bx : ax + t * dx;
    y = t == 0 ? ay : t == 1 ? by : ay + t * dy;
    if (t == t0 && t0 > 0) y = dy > 0 ? y0 : y1;
    if (t == t1 && t1 < 1) y = dy > 0 ? y1 : y0;
    x = x < x0 ? x0 : x > x1 ? x1 : x;
  };
  double px, py;
  at(ts[0], px, py);
  for (int i = 1; i < n; i++) {
    double qx, qy;
    at(ts[i], qx, qy);
    bf_push_edge(f, px, py, qx, qy);
    px = qx, py = qy;
  }
}

void bfLevel(bf_fill_st *fill, double r, double g, double b, double a) {
  if (!fill) return;
  bfClose(fill);
  fill->colours.push_back(PxSolid(r, g, b, a));
}

static inline bool bf_usable(double x, double y) { return fabs(x) <= kBfFar && fabs(y) <= kBfFar; }  // false for NaN

void bfMove(bf_fill_st *fill, double x, double y) {
  if (!fill || !bf_usable(x, y)) return;
  bfClose(fill);
  fill->px = fill->sx = x, fill->py = fill->sy = y;
  fill->pen = true;
}

void bfLine(bf_fill_st *fill, double x, double y) {
  if (!fill || !bf_usable(x, y)) return;
  if (!fill->pen) {
    bfMove(fill, x, y);
    return;
  }
  bf_add_edge(fill, fill->px, fill->py, x, y);
  fill->px = x, fill->py = y;
}

void bfClose(bf_fill_st *fill) {
  if (!fill || !fill->pen) return;
  bf_add_edge(fill, fill->px, fill->py, fill->sx, fill->sy);
  fill->pen = false;
}

// The target of cr held when bfLay can draw into it: a 32-bit ARGB image as PxTargetBegin takes.
static bool bf_target(px_target_st *t, cairo_t *cr) {
  if (!PxTargetBegin(t, cr)) return false;
  if (cairo_image_surface_get_format(t->surface) == CAIRO_FORMAT_ARGB32) return true;
  PxTargetEnd(t);
  return false;
}

bool bfCanLay(cairo_t *cr) {
  px_target_st t{};
  const bool ok = bf_target(&t, cr);
  PxTargetEnd(&t);
  return ok;
}

// Where a row's cells are: a bit per column, and per column a bit per level (levels from 64 on
// share the last bit).
struct bf_marks_st {
  uint64_t *touched, *levels;
  uint64_t bit;  // the level's
};

// Adds one piece of an edge within cell cx (step cells apart): local x from a to b (0..256), dy of height.
static inline void bf_piece(bf_cell_st *cells, int step, const bf_marks_st &m, int cx, int a, int b, int dy) {
  bf_cell_st &c = cells[(size_t)cx * step];
  c.cover += (uint32_t)dy;
  c.area += (uint32_t)(dy * (a + b));
  m.touched[cx >> 6] |= (uint64_t)1 << (cx & 63);
  m.levels[cx] |= m.bit;
}

// The cells of the part of an edge within one row, from (xa, ya) to (xb, yb), y relative to the
// row (0..256), x absolute; the edge runs this way (its height signed).
static void bf_walk(bf_cell_st *cells, int step, const bf_marks_st &touched, int32_t xa, int32_t ya, int32_t xb, int32_t yb) {
  if (ya == yb) return;
  if (xa == xb) {
    const int cx = xa >> 8;
    bf_piece(cells, step, touched, cx, xa - cx * 256, xa - cx * 256, yb - ya);
    return;
  }
  const int64_t DX = (int64_t)xb - xa, DY = yb - ya;
  int32_t x = xa, y = ya;
  if (xa < xb) {
    for (int cx = xa >> 8;; cx++) {
      const int32_t bx = (cx + 1) * 256;
      if (bx >= xb) {
        bf_piece(cells, step, touched, cx, x - cx * 256, xb - cx * 256, yb - y);
        return;
      }
      const int32_t ny = ya + (int32_t)((bx - xa) * DY / DX);
      bf_piece(cells, step, touched, cx, x - cx * 256, 256, ny - y);
      x = bx, y = ny;
    }
  }
  for (int cx = (xa - 1) >> 8;; cx--) {
    const int32_t bx = cx * 256;
    if (bx <= xb) {
      bf_piece(cells, step, touched, cx, x - bx, xb - bx, yb - y);
      return;
    }
    const int32_t ny = ya + (int32_t)((bx - xa) * DY / DX);
    bf_piece(cells, step, touched, cx, x - bx, 0, ny - y);
    x = bx, y = ny;
  }
}

// The edge's x where it reaches height y (fixed point; y within its span).
static inline int32_t bf_x_at(const bf_edge_st &e, int32_t y) {
  if (y == e.y0) return e.x0;
  if (y == e.y1) return e.x1;
  return e.x0 + (int32_t)((int64_t)(y - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0));
}

static const uint32_t kBfFull = 256 * 512;  // a cell's sum over a whole pixel

// Coverage in 8 bits from a cell's sum, even-odd: windings fold onto 0 .. one pixel (the sum
// modulo two pixels, the same for a sum and its negative).
static inline uint32_t bf_alpha_of(uint32_t v) {
  v &= 2 * kBfFull - 1;
  if (v > kBfFull) v = 2 * kBfFull - v;
  return (uint32_t)(v * 255 + kBfFull / 2) >> 17;
}

void bfLay(bf_fill_st *fill, cairo_t *cr, double alpha) {
  if (!fill) return;
  bfClose(fill);
  px_target_st t{};
  if (!bf_target(&t, cr)) return;
  const cairo_rectangle_list_t *clip = t.clip;
  fill->visited = 0;
  const int nlev = (int)fill->colours.size();
  const int W = fill->width;
  if (fill->edges.empty() || nlev == 0 || t.width != W || t.height != fill->height) {
    PxTargetEnd(&t);
    return;
  }
  std::vector<bf_edge_st> &edges = fill->edges;
  std::sort(edges.begin(), edges.end(), [](const bf_edge_st &a, const bf_edge_st &b) { return a.y0 < b.y0; });
  // The levels' cells of a column side by side: a column's cells are read together.
  const size_t stride_cells = (size_t)W + 2;
  if (fill->cells.size() < (size_t)nlev * stride_cells) fill->cells.assign((size_t)nlev * stride_cells, bf_cell_st{0, 0});
  const int words = (int)((stride_cells + 63) / 64);
  fill->touched.assign((size_t)words + stride_cells, 0);
  bf_cell_st *cells = fill->cells.data();
  uint64_t *touched = fill->touched.data(), *level_bits = touched + words;
  std::vector<int32_t> &active = fill->active;
  active.clear();
  const int levels = nlev;
  // Per level: the cover so far along the row, and the coverage of the run after it (of the
  // cell's pixel while it is composited); the levels of a cell, their runs' coverage.
  fill->sums.assign((size_t)4 * levels, 0);
  uint32_t *acc = fill->sums.data(), *alphas = acc + levels, *at = alphas + levels, *next_alpha = at + levels;
  const uint32_t *colours = fill->colours.data();

  const uint32_t A = PxSolid(0, 0, 0, alpha) >> 24;  // NaN: nothing
  unsigned char *dst = t.data;
  const int dstride = t.stride;
  // The row's clip as spans of columns.
  std::vector<int> spans;
  // The pixels [a, b) of row y laid with the layer pixel c.
  uint32_t *row = nullptr;
  auto lay = [&](int a, int b, uint32_t c) {
    if (!c) return;
    const uint32_t out = PxMul4(c, A), ia = 255 - (out >> 24);
    for (size_t k = 0; k < spans.size(); k += 2) {
      const int x0 = a > spans[k] ? a : spans[k], x1 = b < spans[k + 1] ? b : spans[k + 1];
      if (x0 >= x1) continue;
      bf_over_run(row + x0, x1 - x0, out, ia);
    }
  };
  // The layer pixel of the levels at the given sums, as cairo's fills make it on a clear layer.
  // A level opaque at full coverage hides the ones below: compositing starts at the highest.
  auto composite = [&](const uint32_t *alpha) {
    int L = levels - 1;
    for (; L > 0; L--)
      if (alpha[L] == 255 && colours[L] >> 24 == 255) break;
    uint32_t c = 0;
    for (; L < levels; L++) {
      const uint32_t a = alpha[L];
      if (!a) continue;
      const uint32_t s = a == 255 ? colours[L] : PxMul4(colours[L], a);
      c = (s >> 24) == 255 ? s : PxAdd4(s, PxMul4(c, 255 - (s >> 24)));
    }
    return c;
  };

  size_t next = 0;
  const int last_row = fill->height - 1;
  int dirty_y0 = -1, dirty_y1 = -1;
  for (int y = edges[0].y0 >> 8; y <= last_row;) {
    const int32_t top = y * 256, bottom = top + 256;
    while (next < edges.size() && edges[next].y0 < bottom) active.push_back((int32_t)next++);
    if (active.empty()) {
      if (next >= edges.size()) break;
      y = edges[next].y0 >> 8;  // no edge till there
      continue;
    }
    size_t keep = 0;
    for (size_t i = 0; i < active.size(); i++) {
      const bf_edge_st &e = edges[active[i]];
      if (e.y1 <= top) continue;
      active[keep++] = active[i];
      const int32_t ya = e.y0 > top ? e.y0 : top, yb = e.y1 < bottom ? e.y1 : bottom;
      bf_cell_st *lc = cells + e.level;
      const bf_marks_st marks = {touched, level_bits, (uint64_t)1 << (e.level < 63 ? e.level : 63)};
      const int32_t xa = bf_x_at(e, ya), xb = bf_x_at(e, yb);
      if (e.dir > 0) bf_walk(lc, levels, marks, xa, ya - top, xb, yb - top);
      else bf_walk(lc, levels, marks, xb, yb - top, xa, ya - top);
      fill->visited++;
    }
    active.resize(keep);
    // The row's clip.
    spans.clear();
    for (int i = 0; i < clip->num_rectangles; i++) {
      const cairo_rectangle_t &c = clip->rectangles[i];
      if (y < c.y || y >= c.y + c.height) continue;
      const int a = c.x > 0 ? (int)c.x : 0, b = c.x + c.width < W ? (int)(c.x + c.width) : W;
      if (a < b) spans.push_back(a), spans.push_back(b);
    }
    row = (uint32_t *)(dst + (size_t)y * dstride);
    // Along the row: each cell's pixel, and the run up to the next cell in one colour.
    memset(acc, 0, sizeof(uint32_t) * 2 * levels);  // and the alphas
    int from = 0;  // the run's first pixel
    bool any = false, changed = false;
    uint32_t run_colour = 0;
    for (int w = 0; w < words; w++) {
      uint64_t bitsw = touched[w];
      if (!bitsw) continue;
      touched[w] = 0;
      any = true;
      do {
        const int x = w * 64 + __builtin_ctzll(bitsw);
        bitsw &= bitsw - 1;
        if (from < x) {
          if (changed) run_colour = composite(alphas), changed = false;
          lay(from, x, run_colour);
        }
        // Only the levels with a cell here change.
        bf_cell_st *col = cells + (size_t)x * levels;
        int n = 0;
        auto cell = [&](int L) {
          bf_cell_st &c = col[L];
          acc[L] += c.cover;
          const uint32_t run = bf_alpha_of(acc[L] * 512);
          changed |= run != alphas[L];
          alphas[L] = bf_alpha_of(acc[L] * 512 - c.area);
          at[n] = (uint32_t)L, next_alpha[n++] = run;
          c.cover = c.area = 0;
        };
        uint64_t lv = level_bits[x];
        level_bits[x] = 0;
        for (uint64_t b = lv & ~((uint64_t)1 << 63); b; b &= b - 1) cell(__builtin_ctzll(b));
        if (lv >> 63)
          for (int L = 63; L < levels; L++) cell(L);
        fill->visited++;
        if (x < W) lay(x, x + 1, composite(alphas));
        for (int k = 0; k < n; k++) alphas[at[k]] = next_alpha[k];
        from = x + 1;
      } while (bitsw);
    }
    if (any) {
      if (dirty_y0 < 0) dirty_y0 = y;
      dirty_y1 = y + 1;
    }
    y++;
  }
  if (dirty_y0 >= 0) PxTargetDrawn(&t, 0, dirty_y0, W, dirty_y1);
  PxTargetEnd(&t);
}
