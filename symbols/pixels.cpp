// Straight pixel access to a cairo image target.
#include "symbols/pixels.h"

#include <math.h>
#include <string.h>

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

uint32_t PxSolid(double r, double g, double b, double a) {
  auto unit = [](double v) { return v > 0 ? (v < 1 ? v : 1) : 0; };  // NaN: 0
  auto bits = [](double v) { return (uint32_t)(v * 65535.0 + 0.5) >> 8; };
  r = unit(r), g = unit(g), b = unit(b), a = unit(a);
  return bits(a) << 24 | bits(r * a) << 16 | bits(g * a) << 8 | bits(b * a);
}

bool PxTargetBegin(px_target_st *t, cairo_t *cr) {
  if (!t) return false;
  memset(t, 0, sizeof *t);
  if (!cr || cairo_status(cr) != CAIRO_STATUS_SUCCESS || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER) return false;
  cairo_surface_t *s = cairo_get_group_target(cr);
  if (s != cairo_get_target(cr) || !PxPlainImage(cr)) return false;
  const cairo_format_t fmt = cairo_image_surface_get_format(s);
  if (fmt != CAIRO_FORMAT_ARGB32 && fmt != CAIRO_FORMAT_RGB24) return false;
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
  if (t->x0 < t->x1) cairo_surface_mark_dirty_rectangle(t->surface, t->x0, t->y0, t->x1 - t->x0, t->y1 - t->y0);
  cairo_rectangle_list_destroy(t->clip);
  memset(t, 0, sizeof *t);
}
