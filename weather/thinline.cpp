// Thin lines: capsules rasterised row by row into an A8 coverage layer, laid with one mask.
#include "weather/thinline.h"

#include <math.h>
#include <string.h>

#include <utility>

#include "base/rc.h"

static const double kFar = 16777216.0;  // 2^24: no segment reaches a screen from beyond

int tlBegin(tl_layer_st *layer, int w, int h, double width) {
  if (!layer || w <= 0 || h <= 0 || !(width > 0 && width < 1e6)) return RC_BAD_ARGUMENT;
  if (layer->surface && (layer->width != w || layer->height != h)) tlFree(layer);
  if (!layer->surface) {
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(s);
      return RC_NO_MEMORY;
    }
    cairo_surface_flush(s);
    layer->surface = s;
    layer->data = cairo_image_surface_get_data(s);
    layer->stride = cairo_image_surface_get_stride(s);
    layer->width = w, layer->height = h;
    memset(layer->data, 0, (size_t)layer->stride * h);
  } else if (layer->x0 < layer->x1) {  // drawn but never laid
    for (int y = layer->y0; y < layer->y1; y++)
      memset(layer->data + (size_t)y * layer->stride + layer->x0, 0, (size_t)(layer->x1 - layer->x0));
  }
  layer->reach = width / 2 + 0.5;
  layer->x0 = layer->y0 = 0;
  layer->x1 = layer->y1 = 0;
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

// Where the horizontal line at height py (relative to the segment's start) crosses the disc of
// radius R around (cx, cy): widens [lo, hi].
static inline void disc_span(double cx, double cy, double py, double R, double &lo, double &hi) {
  const double e = py - cy, s = R * R - e * e;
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
  // Beyond a margin of R + 1 no pixel of the target is within R of the segment.
  if (!clip(ax, ay, bx, by, -R - 1, -R - 1, W + R + 1, H + R + 1)) return;
  const double dx = bx - ax, dy = by - ay, L2 = dx * dx + dy * dy, L = sqrt(L2);
  const double inv = L2 > 0 ? 1 / L2 : 0;
  const double miny = ay < by ? ay : by, maxy = ay < by ? by : ay;
  int r0 = (int)ceil(miny - R - 0.5), r1 = (int)floor(maxy + R - 0.5);
  if (r0 < 0) r0 = 0;
  if (r1 > H - 1) r1 = H - 1;
  for (int y = r0; y <= r1; y++) {
    const double py = y + 0.5 - ay;  // pixel centres relative to a
    // The row's span of the capsule (convex): its end discs and the band between them.
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    disc_span(0, 0, py, R, lo, hi);
    disc_span(dx, dy, py, R, lo, hi);
    if (L2 > 0) {
      // Band: |dx * py - dy * px| < R L and 0 <= px dx + py dy <= L2.
      double blo = -HUGE_VAL, bhi = HUGE_VAL;
      if (dy != 0) {
        double u = (dx * py - R * L) / dy, v = (dx * py + R * L) / dy;
        if (u > v) std::swap(u, v);
        blo = u, bhi = v;
      } else if (!(fabs(py) < R)) {
        blo = HUGE_VAL;
      }
      if (dx != 0) {
        double u = -py * dy / dx, v = (L2 - py * dy) / dx;
        if (u > v) std::swap(u, v);
        if (u > blo) blo = u;
        if (v < bhi) bhi = v;
      } else if (!(py * dy >= 0 && py * dy <= L2)) {
        blo = HUGE_VAL;
      }
      if (blo < bhi) {
        if (blo < lo) lo = blo;
        if (bhi > hi) hi = bhi;
      }
    }
    lo += ax, hi += ax;
    if (!(lo < hi)) continue;
    if (lo < -1) lo = -1;
    if (hi > W + 1) hi = W + 1;
    int c0 = (int)ceil(lo - 0.5), c1 = (int)floor(hi - 0.5);
    if (c0 < 0) c0 = 0;
    if (c1 > W - 1) c1 = W - 1;
    if (c0 > c1) continue;
    layer->visited += c1 - c0 + 1;
    unsigned char *row = layer->data + (size_t)y * layer->stride;
    bool any = false;
    for (int x = c0; x <= c1; x++) {
      const double px = x + 0.5 - ax;
      double t = (px * dx + py * dy) * inv;
      t = t < 0 ? 0 : t > 1 ? 1 : t;
      const double ex = px - t * dx, ey = py - t * dy, d2 = ex * ex + ey * ey;
      if (d2 >= R2) continue;
      double c = R - sqrt(d2);
      if (c > 1) c = 1;
      const unsigned char v = (unsigned char)(c * 255 + 0.5);
      if (v > row[x]) row[x] = v, any = true;
    }
    if (!any) continue;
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

void tlLay(tl_layer_st *layer, cairo_t *cr) {
  if (!layer || !layer->surface || !cr || layer->x0 >= layer->x1) return;
  const int x = layer->x0, y = layer->y0, w = layer->x1 - layer->x0, h = layer->y1 - layer->y0;
  cairo_surface_mark_dirty_rectangle(layer->surface, x, y, w, h);
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  cairo_mask_surface(cr, layer->surface, 0, 0);
  cairo_restore(cr);
  cairo_surface_flush(layer->surface);
  for (int r = y; r < y + h; r++) memset(layer->data + (size_t)r * layer->stride + x, 0, (size_t)w);
  layer->x0 = layer->y0 = layer->x1 = layer->y1 = 0;
}

void tlFree(tl_layer_st *layer) {
  if (!layer) return;
  if (layer->surface) cairo_surface_destroy(layer->surface);
  memset(layer, 0, sizeof *layer);
}
