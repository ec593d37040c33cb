// Thin lines: capsules rasterised row by row into an A8 coverage layer, laid in one pass.
#include "weather/thinline.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "base/rc.h"
#include "symbols/pixels.h"

static const double kFar = 16777216.0;  // 2^24: no segment reaches a screen from beyond

static inline int tiles_down(const tl_layer_st *layer) { return (layer->height + TL_TILE_H - 1) / TL_TILE_H; }

// Calls fn(x, y, w, h) for each run of tiles drawn into along a row of tiles.
template <class Fn>
static void each_run(const tl_layer_st *layer, Fn fn) {
  const int across = (layer->width + TL_TILE_W - 1) / TL_TILE_W, down = tiles_down(layer);
  for (int ty = 0; ty < down; ty++) {
    const uint64_t *bits = layer->tiles + (size_t)ty * layer->tile_words;
    const int y = ty * TL_TILE_H, h = y + TL_TILE_H <= layer->height ? TL_TILE_H : layer->height - y;
    for (int tx = 0; tx < across;) {
      if (!(bits[tx >> 6] >> (tx & 63) & 1)) {
        tx++;
        continue;
      }
      const int start = tx;
      while (tx < across && (bits[tx >> 6] >> (tx & 63) & 1)) tx++;
      const int x = start * TL_TILE_W, end = tx * TL_TILE_W < layer->width ? tx * TL_TILE_W : layer->width;
      fn(x, y, end - x, h);
    }
  }
}

// Zeroes the pixels and tiles drawn since the layer was last clear.
static void clear_drawn(tl_layer_st *layer) {
  if (layer->x0 < layer->x1) {
    each_run(layer, [layer](int x, int y, int w, int h) {
      for (int r = y; r < y + h; r++) memset(layer->data + (size_t)r * layer->stride + x, 0, (size_t)w);
    });
    memset(layer->tiles, 0, sizeof(uint64_t) * layer->tile_words * tiles_down(layer));
  }
  layer->x0 = layer->y0 = layer->x1 = layer->y1 = 0;
}

int tlBegin(tl_layer_st *layer, int w, int h, double width) {
  if (!layer || w <= 0 || h <= 0 || !(width > 0 && width <= TL_WIDTH_MAX)) return RC_BAD_ARGUMENT;
  if (layer->surface && (layer->width != w || layer->height != h)) tlFree(layer);
  if (!layer->surface) {
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    const int words = ((w + TL_TILE_W - 1) / TL_TILE_W + 63) / 64;
    uint64_t *tiles = (uint64_t *)calloc((size_t)words * ((h + TL_TILE_H - 1) / TL_TILE_H), sizeof(uint64_t));
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || !tiles) {
      cairo_surface_destroy(s);
      free(tiles);
      return RC_NO_MEMORY;
    }
    cairo_surface_flush(s);
    layer->surface = s;
    layer->data = cairo_image_surface_get_data(s);
    layer->stride = cairo_image_surface_get_stride(s);
    layer->width = w, layer->height = h;
    layer->tiles = tiles;
    layer->tile_words = words;
    memset(layer->data, 0, (size_t)layer->stride * h);
    layer->x0 = layer->x1 = 0;
  }
  clear_drawn(layer);  // drawn but never laid
  if (width != layer->ramp_width) {
    // Coverage at the middle of each step of squared distance: within a quarter level of exact.
    const double R = width / 2 + 0.5;
    const int n = (int)(R * R * TL_RAMP_STEPS) + 1;
    unsigned char *ramp = (unsigned char *)realloc(layer->ramp, (size_t)n);
    if (!ramp) return RC_NO_MEMORY;
    for (int i = 0; i < n; i++) {
      double c = R - sqrt((i + 0.5) / TL_RAMP_STEPS);
      c = c < 0 ? 0 : c > 1 ? 1 : c;
      ramp[i] = (unsigned char)(c * 255 + 0.5);
    }
    layer->ramp = ramp;
    layer->ramp_count = n;
    layer->ramp_width = width;
  }
  layer->reach = width / 2 + 0.5;
  layer->visited = 0;
  return RC_OK;
}

// Cuts a to b down to the part inside [lo, hi] on both axes (Liang-Barsky); false when none is.
static bool clip(double &ax, double &ay, double &bx, double &by, double lox, double loy, double hix, double hiy) {
  double t0 = 0, t1 = 1;
  const double dx = bx - ax, dy = by - ay;
  const double p[4] = {-dx, dx, -dy, dy}, q[4] = {ax - lox, hix - ax, ay - loy, hiy - ay};
  for (int i = 0; i < 4; i++) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0) {
      if (r > t1) return false;
      if (r > t0) t0 = r;
    } else {
      if (r < t0) return false;
      if (r < t1) t1 = r;
    }
  }
  const double x0 = ax + t0 * dx, y0 = ay + t0 * dy;
  if (t1 < 1) bx = ax + t1 * dx, by = ay + t1 * dy;
  ax = x0, ay = y0;
  return true;
}

// Where the row at height py crosses the disc of radius R around (cx, cy): widens [lo, hi].
static inline void disc_span(double cx, double cy, double py, double R2, double &lo, double &hi) {
  const double e = py - cy, s = R2 - e * e;
  if (s <= 0) return;
  const double r = sqrt(s);
  if (cx - r < lo) lo = cx - r;
  if (cx + r > hi) hi = cx + r;
}

void tlSegment(tl_layer_st *layer, double ax, double ay, double bx, double by) {
  if (!layer || !layer->surface) return;
  if (!(fabs(ax) <= kFar && fabs(ay) <= kFar && fabs(bx) <= kFar && fabs(by) <= kFar)) return;  // NaN too
  const double R = layer->reach, R2 = R * R;
  const int W = layer->width, H = layer->height;
  const unsigned char *ramp = layer->ramp;
  const double ramp_count = layer->ramp_count;
  // Beyond a margin of R + 1 no pixel of the target is within R of the segment.
  const double lox = -R - 1, loy = -R - 1, hix = W + R + 1, hiy = H + R + 1;
  const bool inside = ax >= lox && ax <= hix && bx >= lox && bx <= hix && ay >= loy && ay <= hiy && by >= loy && by <= hiy;
  if (!inside && !clip(ax, ay, bx, by, lox, loy, hix, hiy)) return;
  const double dx = bx - ax, dy = by - ay, L2 = dx * dx + dy * dy, L = sqrt(L2);
  const double inv = L2 > 0 ? 1 / L2 : 0;
  // The band between the end discs, on the row at height py relative to a:
  // |dx py - dy px| < R L (px in py * slope -+ half) and 0 <= px dx + py dy <= L2 (px in py * q + [t0, t1]).
  const bool band = L2 > 0;
  const double slope = dy != 0 ? dx / dy : 0, half = dy != 0 ? fabs(R * L / dy) : HUGE_VAL;
  const double q = dx != 0 ? -dy / dx : 0;
  double t0 = -HUGE_VAL, t1 = HUGE_VAL;
  if (dx > 0) t0 = 0, t1 = L2 / dx;
  else if (dx < 0) t0 = L2 / dx, t1 = 0;
  const double miny = ay < by ? ay : by, maxy = ay < by ? by : ay;
  int r0 = (int)ceil(miny - R - 0.5), r1 = (int)floor(maxy + R - 0.5);
  if (r0 < 0) r0 = 0;
  if (r1 > H - 1) r1 = H - 1;
  for (int y = r0; y <= r1; y++) {
    const double py = y + 0.5 - ay;  // pixel centres relative to a
    // The row's span of the capsule (convex): its end discs and the band between them.
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    disc_span(0, 0, py, R2, lo, hi);
    disc_span(dx, dy, py, R2, lo, hi);
    if (band && (dy != 0 || fabs(py) < R) && (dx != 0 || (py * dy >= 0 && py * dy <= L2))) {
      double blo = py * slope - half, bhi = py * slope + half;
      if (py * q + t0 > blo) blo = py * q + t0;
      if (py * q + t1 < bhi) bhi = py * q + t1;
      if (blo < bhi) {
        if (blo < lo) lo = blo;
        if (bhi > hi) hi = bhi;
      }
    }
    lo += ax, hi += ax;
    if (!(lo < hi)) continue;
    if (lo < -1) lo = -1;
    if (hi > W + 1) hi = W + 1;
    // ceil(lo - 0.5) and floor(hi - 0.5) by truncation (lo >= -1; hi <= W + 1, below -1 only when empty).
    int c0 = (int)(lo + 1.5) - 2, c1 = (int)(hi + 1.5) - 2;
    c0 += c0 < lo - 0.5;
    if (c0 < 0) c0 = 0;
    if (c1 > W - 1) c1 = W - 1;
    if (c0 > c1) continue;
    layer->visited += c1 - c0 + 1;
    unsigned char *row = layer->data + (size_t)y * layer->stride;
    unsigned any = 0;
    for (int x = c0; x <= c1; x++) {
      const double px = x + 0.5 - ax;
      double t = (px * dx + py * dy) * inv;
      t = t < 0 ? 0 : t > 1 ? 1 : t;
      const double ex = px - t * dx, ey = py - t * dy, d2 = ex * ex + ey * ey;
      const double at = d2 * TL_RAMP_STEPS;
      const unsigned v = at < ramp_count ? ramp[(int)at] : 0;
      any |= v;
      const unsigned was = row[x];
      row[x] = (unsigned char)(v > was ? v : was);  // stored either way: no branch to guess
    }
    if (!any) continue;
    uint64_t *bits = layer->tiles + (size_t)(y / TL_TILE_H) * layer->tile_words;
    for (int tx = c0 / TL_TILE_W; tx <= c1 / TL_TILE_W; tx++) bits[tx >> 6] |= (uint64_t)1 << (tx & 63);
    if (layer->x0 >= layer->x1) {
      layer->x0 = c0, layer->x1 = c1 + 1, layer->y0 = y, layer->y1 = y + 1;
    } else {
      if (c0 < layer->x0) layer->x0 = c0;
      if (c1 + 1 > layer->x1) layer->x1 = c1 + 1;
      if (y < layer->y0) layer->y0 = y;
      if (y + 1 > layer->y1) layer->y1 = y + 1;
    }
  }
}

// Lays a solid source OVER a 32-bit image target straight from the tiles drawn, inside the
// clip's rectangles, with pixman's sum for each pixel. False, having done nothing, where cairo
// has to do it: other operators, sources, formats, and clips that are not whole-pixel rectangles.
static bool lay_direct(tl_layer_st *layer, cairo_t *cr) {
  double r, g, b, a;
  if (cairo_pattern_get_rgba(cairo_get_source(cr), &r, &g, &b, &a) != CAIRO_STATUS_SUCCESS) return false;
  px_target_st t{};
  if (!PxTargetBegin(&t, cr)) return false;
  const cairo_rectangle_list_t *clip = t.clip;
  const uint32_t solid = PxSolid(r, g, b, a);
  const bool opaque = solid >> 24 == 255;
  unsigned char *dst = t.data;
  const int dstride = t.stride, tw = t.width, th = t.height;
  auto blend = [&](uint32_t *out, uint32_t k) {
    if (k == 255 && opaque) {
      *out = solid;
      return;
    }
    const uint32_t s = PxMul4(solid, k);
    *out = PxAdd4(s, PxMul4(*out, 255 - (s >> 24)));
  };
  // Row by row down the target, its lines fetched a few rows ahead: the frame is mostly out of
  // cache and the pixels drawn are scattered over it.
  const int down = tiles_down(layer), across = (layer->width + TL_TILE_W - 1) / TL_TILE_W;
  const int ahead = 4, y_end = layer->y1 < th ? layer->y1 : th;
  auto tile = [&](int ty, int tx) { return (layer->tiles[(size_t)ty * layer->tile_words + (tx >> 6)] >> (tx & 63) & 1) != 0; };
  for (int y = layer->y0; y < y_end; y++) {
    if (y + ahead < y_end) {
      const int ty = (y + ahead) / TL_TILE_H;
      const unsigned char *row = dst + (size_t)(y + ahead) * dstride;
      for (int tx = 0; tx < across; tx++)
        if (tile(ty, tx)) __builtin_prefetch(row + (size_t)tx * TL_TILE_W * 4, 1), __builtin_prefetch(row + (size_t)tx * TL_TILE_W * 4 + 64, 1);
    }
    const int ty = y / TL_TILE_H;
    if (ty >= down) break;
    const unsigned char *cov = layer->data + (size_t)y * layer->stride;
    uint32_t *out = (uint32_t *)(dst + (size_t)y * dstride);
    for (int i = 0; i < clip->num_rectangles; i++) {
      const cairo_rectangle_t &c = clip->rectangles[i];
      if (y < c.y || y >= c.y + c.height) continue;
      const int cx0 = c.x > 0 ? (int)c.x : 0, cx1 = c.x + c.width < tw ? (int)(c.x + c.width) : tw;
      for (int tx = cx0 / TL_TILE_W; tx * TL_TILE_W < cx1 && tx < across; tx++) {
        if (!tile(ty, tx)) continue;
        const int x0 = tx * TL_TILE_W > cx0 ? tx * TL_TILE_W : cx0, x1 = (tx + 1) * TL_TILE_W < cx1 ? (tx + 1) * TL_TILE_W : cx1;
        int px = x0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        for (; px + 8 <= x1; px += 8) {  // eight at a time, only the bytes drawn
          uint64_t w;
          memcpy(&w, cov + px, 8);
          while (w) {
            const int at = __builtin_ctzll(w) >> 3;
            blend(out + px + at, (uint32_t)(w >> (at * 8) & 255));
            w &= ~((uint64_t)255 << (at * 8));
          }
        }
#endif
        for (; px < x1; px++)
          if (cov[px]) blend(out + px, cov[px]);
      }
    }
  }
  PxTargetDrawn(&t, layer->x0, layer->y0, layer->x1, layer->y1);
  PxTargetEnd(&t);
  return true;
}

void tlLay(tl_layer_st *layer, cairo_t *cr) {
  if (!layer || !layer->surface || !cr || layer->x0 >= layer->x1) return;
  if (!lay_direct(layer, cr)) {
    cairo_surface_mark_dirty_rectangle(layer->surface, layer->x0, layer->y0, layer->x1 - layer->x0, layer->y1 - layer->y0);
    cairo_save(cr);
    cairo_new_path(cr);
    // Through the runs of tiles drawn; beyond a few hundred, cairo's clip of them costs more than
    // their area saves.
    int runs = 0;
    each_run(layer, [&runs](int, int, int, int) { runs++; });
    if (runs <= 256) each_run(layer, [cr](int x, int y, int w, int h) { cairo_rectangle(cr, x, y, w, h); });
    else cairo_rectangle(cr, layer->x0, layer->y0, layer->x1 - layer->x0, layer->y1 - layer->y0);
    cairo_clip(cr);
    cairo_mask_surface(cr, layer->surface, 0, 0);
    cairo_restore(cr);
    cairo_surface_flush(layer->surface);
  }
  clear_drawn(layer);
}

void tlFree(tl_layer_st *layer) {
  if (!layer) return;
  if (layer->surface) cairo_surface_destroy(layer->surface);
  free(layer->tiles);
  free(layer->ramp);
  memset(layer, 0, sizeof *layer);
}
