// Straight pixel access to a cairo image target.
#include "symbols/pixels.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

// Gives drawing code direct access to the pixels of a cairo image surface. PxTargetBegin accepts a
// context only when its coordinates equal pixel indexes and its clip is whole pixels, and
// PxTargetEnd must follow each success to report changes and free the clip. In between, PxRunsLay
// paints stored runs and widens the changed box through PxTargetDrawn. PxRunsFromImage makes those
// runs from an ARGB32 image, leaving out its long clear stretches.
bool PxPlainImage(cairo_t *cr) {
  cairo_surface_t *s = cairo_get_target(cr);
  if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  double ox, oy, sx, sy;
  cairo_surface_get_device_offset(s, &ox, &oy);
  cairo_surface_get_device_scale(s, &sx, &sy);
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  return ox == 0 && oy == 0 && sx == 1 && sy == 1 && m.xx == 1 && m.yx == 0 && m.xy == 0 && m.yy == 1 && m.x0 == 0 &&
         m.y0 == 0;
}

// Packs a colour as a premultiplied ARGB32 pixel, with each channel clamped to 0..1 first. For r =
// 1, g = b = 0, a = 0.5, both alpha and red give 32768 >> 8 = 128, so the result is 0x80800000.
uint32_t PxSolid(double r, double g, double b, double a) {
  auto unit = [](double v) { return v > 0 ? (v < 1 ? v : 1) : 0; };  // NaN: 0
  auto bits = [](double v) { return (uint32_t)(v * 65535.0 + 0.5) >> 8; };
  r = unit(r), g = unit(g), b = unit(b), a = unit(a);
  return bits(a) << 24 | bits(r * a) << 16 | bits(g * a) << 8 | bits(b * a);
}

// On false the target is left zeroed, so PxTargetEnd on it does nothing.
bool PxTargetBegin(px_target_st *t, cairo_t *cr) {
  if (!t) return false;
  memset(t, 0, sizeof *t);
  if (!cr || cairo_status(cr) != CAIRO_STATUS_SUCCESS || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER) return false;
  // Inside cairo_push_group the group target differs from the surface the context was made for,
  // and direct writes would bypass the group.
  cairo_surface_t *s = cairo_get_group_target(cr);
  if (s != cairo_get_target(cr) || !PxPlainImage(cr)) return false;
  const cairo_format_t fmt = cairo_image_surface_get_format(s);
  if (fmt != CAIRO_FORMAT_ARGB32 && fmt != CAIRO_FORMAT_RGB24) return false;
  // The list is in user space, which matches device pixels here because PxPlainImage required an
  // identity matrix. A clip that is not made of rectangles comes back with an error status.
  cairo_rectangle_list_t *clip = cairo_copy_clip_rectangle_list(cr);
  bool whole = clip->status == CAIRO_STATUS_SUCCESS;
  for (int i = 0; whole && i < clip->num_rectangles; i++) {
    const cairo_rectangle_t &c = clip->rectangles[i];
    whole = c.x == floor(c.x) && c.y == floor(c.y) && c.width == floor(c.width) && c.height == floor(c.height);
  }
  if (!whole) {
    cairo_rectangle_list_destroy(clip);
    return false;
  }
  // Pending cairo drawing must reach memory before the pixels are touched directly.
  cairo_surface_flush(s);
  if (!cairo_image_surface_get_data(s)) {  // a finished surface
    cairo_rectangle_list_destroy(clip);
    return false;
  }
  t->surface = s;
  t->data = cairo_image_surface_get_data(s);
  t->stride = cairo_image_surface_get_stride(s);
  t->width = cairo_image_surface_get_width(s);
  t->height = cairo_image_surface_get_height(s);
  t->clip = clip;
  return true;
}

void PxTargetDrawn(px_target_st *t, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (!t || x0 >= x1 || y0 >= y1) return;
  // An empty box, as left by the memset in PxTargetBegin, is replaced rather than merged,
  // otherwise it would always stretch to 0,0.
  if (t->x0 >= t->x1) {
    t->x0 = x0, t->y0 = y0, t->x1 = x1, t->y1 = y1;
    return;
  }
  if (x0 < t->x0) t->x0 = x0;
  if (y0 < t->y0) t->y0 = y0;
  if (x1 > t->x1) t->x1 = x1;
  if (y1 > t->y1) t->y1 = y1;
}

void PxTargetEnd(px_target_st *t) {
  if (!t || !t->surface) return;
  // The box is half-open, so the differences are its width and height.
  if (t->x0 < t->x1) cairo_surface_mark_dirty_rectangle(t->surface, t->x0, t->y0, t->x1 - t->x0, t->y1 - t->y0);
  cairo_rectangle_list_destroy(t->clip);
  memset(t, 0, sizeof *t);
}

px_runs_st *PxRunsFromImage(cairo_surface_t *image, uint64_t key, int32_t x0, int32_t y0) {
  if (!image || cairo_image_surface_get_format(image) != CAIRO_FORMAT_ARGB32) return nullptr;
  cairo_surface_flush(image);
  const unsigned char *data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image), w = cairo_image_surface_get_width(image),
            h = cairo_image_surface_get_height(image);
  if (!data) return nullptr;
  // A clear stretch this long ends a run: passing over it costs more than a run of its own.
  const int kGap = 16;
  std::vector<px_run_st> runs;
  int32_t total = 0;
  for (int r = 0; r < h; r++) {
    const uint32_t *row = (const uint32_t *)(data + (size_t)r * stride);
    int x = 0;
    while (x < w) {
      while (x < w && !row[x]) x++;
      if (x == w) break;
      int e = x + 1, last = x;  // last: the run's last painted pixel
      // Painted pixels at 3 and 19 share one run of 17, since 19 - 3 is still 16; with the second
      // at 20 the run ends at 3.
      while (e < w && e - last <= kGap) {
        if (row[e]) last = e;
        e++;
      }
      runs.push_back({r, x, last + 1 - x, total});
      total += last + 1 - x;
      x = last + 1;
    }
  }
  // Header, run table and pixels share one block, so a single free releases them all.
  px_runs_st *p = (px_runs_st *)malloc(sizeof(px_runs_st) + runs.size() * sizeof(px_run_st) + (size_t)total * 4);
  if (!p) return nullptr;
  p->key = key;
  p->x0 = x0, p->y0 = y0, p->w = w, p->h = h;
  p->nruns = (int32_t)runs.size();
  px_run_st *out = (px_run_st *)(p + 1);
  uint32_t *px = (uint32_t *)(out + runs.size());
  for (size_t i = 0; i < runs.size(); i++) {
    out[i] = runs[i];
    memcpy(px + runs[i].first, data + (size_t)runs[i].y * stride + (size_t)runs[i].x * 4, (size_t)runs[i].n * 4);
  }
  return p;
}

// Tests the full image box, clear margins included, against the surface and not against the clip.
bool PxRunsInside(const px_target_st *t, const px_runs_st *p, int64_t x, int64_t y) {
  return t && p && x + p->x0 >= 0 && y + p->y0 >= 0 && x + p->x0 + p->w <= t->width && y + p->y0 + p->h <= t->height;
}

void PxRunsLay(px_target_st *t, const px_runs_st *p, int64_t x, int64_t y) {
  if (!t || !t->surface || !p) return;
  const px_run_st *runs = (const px_run_st *)(p + 1);
  const uint32_t *px = (const uint32_t *)(runs + p->nruns);
  for (int i = 0; i < t->clip->num_rectangles; i++) {
    const cairo_rectangle_t &c = t->clip->rectangles[i];
    // Clip rectangles are also cut to the surface, which keeps every write inside the buffer.
    const int64_t cx0 = std::max<int64_t>(0, (int64_t)c.x), cx1 = std::min<int64_t>(t->width, (int64_t)(c.x + c.width));
    const int64_t cy0 = std::max<int64_t>(0, (int64_t)c.y), cy1 = std::min<int64_t>(t->height, (int64_t)(c.y + c.height));
    if (x + p->x0 >= cx1 || y + p->y0 >= cy1 || x + p->x0 + p->w <= cx0 || y + p->y0 + p->h <= cy0) continue;
    // The target's rows are fetched all at once first: a line's few pixels a row would otherwise
    // wait for memory row after row.
    for (int k = 0; k < p->nruns; k++) {
      const int64_t ry = y + p->y0 + runs[k].y, a = x + p->x0 + runs[k].x;
      if (ry < cy0 || ry >= cy1 || a >= cx1 || a + runs[k].n <= cx0) continue;
      const uint32_t *to = (const uint32_t *)(t->data + (size_t)ry * t->stride);
      __builtin_prefetch(to + std::max(a, cx0), 1);
      __builtin_prefetch(to + std::min(a + runs[k].n, cx1) - 1, 1);
    }
    int64_t bx0 = INT64_MAX, bx1 = INT64_MIN, by0 = INT64_MAX, by1 = INT64_MIN;
    for (int k = 0; k < p->nruns; k++) {
      const int64_t ry = y + p->y0 + runs[k].y;
      if (ry < cy0 || ry >= cy1) continue;
      const int64_t a = x + p->x0 + runs[k].x, x0 = std::max(a, cx0), x1 = std::min(a + runs[k].n, cx1);
      if (x0 >= x1) continue;
      // The source skips what the clip cuts off on the left: a run of 10 at a = -3 with cx0 = 0
      // starts at its fourth pixel and lays 7.
      PxOverRow((uint32_t *)(t->data + (size_t)ry * t->stride) + x0, px + runs[k].first + (x0 - a), x1 - x0);
      bx0 = std::min(bx0, x0), bx1 = std::max(bx1, x1), by0 = std::min(by0, ry), by1 = std::max(by1, ry + 1);
    }
    // The bounds stay inverted when nothing was laid in this rectangle.
    if (bx0 < bx1) PxTargetDrawn(t, (int32_t)bx0, (int32_t)by0, (int32_t)bx1, (int32_t)by1);
  }
}
