// Cached overlay layers of the chart view.
#include "charts/overlaycache.h"

#include <stdlib.h>

#include <vector>

int OverlayLayerFresh(const overlay_layer_st *l, uint64_t key, int32_t width, int32_t height) {
  return l && l->valid && l->surface && l->key == key && l->width == width && l->height == height;
}

cairo_surface_t *OverlayLayerStart(overlay_layer_st *l, int32_t width, int32_t height) {
  if (!l || width <= 0 || height <= 0) return nullptr;
  l->valid = 0;
  if (l->surface && (l->width != width || l->height != height)) {
    cairo_surface_destroy(l->surface);
    l->surface = nullptr;
  }
  if (!l->surface) {
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(s);
      return nullptr;
    }
    l->surface = s;
    l->width = width;
    l->height = height;
  } else if (l->nboxes < 0) {
    // A painting that never finished: anything may hold pixels.
    memset(cairo_image_surface_get_data(l->surface), 0,
           (size_t)cairo_image_surface_get_stride(l->surface) * (size_t)height);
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
  cairo_surface_set_device_offset(l->surface, 0, 0);
  return l->surface;
}

static int add_box(overlay_layer_st *l, int x, int y, int w, int h) {
  if (l->nboxes == l->boxes_cap) {
    int n = l->boxes_cap ? 2 * l->boxes_cap : 64;
    void *p = realloc(l->boxes, (size_t)n * sizeof(ovl_box_st));
    if (!p) return -9;
    l->boxes = (ovl_box_st *)p;
    l->boxes_cap = n;
  }
  l->boxes[l->nboxes++] = {x, y, w, h};
  return 0;
}

int OverlayLayerFinish(overlay_layer_st *l, uint64_t key) {
  if (!l || !l->surface) return -1;
  cairo_surface_flush(l->surface);
  const unsigned char *data = cairo_image_surface_get_data(l->surface);
  const int stride = cairo_image_surface_get_stride(l->surface);
  const int W = l->width, H = l->height, nbx = (W + OVL_BLOCK - 1) / OVL_BLOCK;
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
        uint32_t any = 0;
        for (int x = x0; x < x1; x++) any |= row[x];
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
        l->nboxes = -1;
        return -9;
      }
      bx = e;
    }
  }
  l->key = key;
  l->valid = 1;
  return 0;
}

int OverlayLayerPaint(const overlay_layer_st *l, cairo_t *cr) {
  if (!l || !l->valid || !l->surface || !cr) return -1;
  if (l->nboxes == 0) return 0;
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_surface(cr, l->surface, 0, 0);
  cairo_new_path(cr);
  for (int i = 0; i < l->nboxes; i++) {
    const ovl_box_st &b = l->boxes[i];
    cairo_rectangle(cr, b.x, b.y, b.w, b.h);
  }
  cairo_fill(cr);
  cairo_restore(cr);
  return 0;
}

void OverlayLayerDrop(overlay_layer_st *l) {
  if (l) l->valid = 0;
}

void OverlayLayerFree(overlay_layer_st *l) {
  if (!l) return;
  if (l->surface) cairo_surface_destroy(l->surface);
  free(l->boxes);
  memset(l, 0, sizeof(*l));
}

void OverlayCacheDrop(overlay_cache_st *c) {
  if (!c) return;
  for (overlay_layer_st &l : c->layers) OverlayLayerDrop(&l);
  c->frame_valid = 0;
}

void OverlayCacheFree(overlay_cache_st *c) {
  if (!c) return;
  for (overlay_layer_st &l : c->layers) OverlayLayerFree(&l);
  if (c->frame) cairo_surface_destroy(c->frame);
  memset(c, 0, sizeof(*c));
}

int OverlayCopyPixels(cairo_surface_t *dst, cairo_surface_t *src) {
  if (!dst || !src || cairo_surface_get_type(dst) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_surface_get_type(src) != CAIRO_SURFACE_TYPE_IMAGE)
    return -1;
  int w = cairo_image_surface_get_width(src), h = cairo_image_surface_get_height(src);
  if (w != cairo_image_surface_get_width(dst) || h != cairo_image_surface_get_height(dst) ||
      cairo_image_surface_get_format(src) != cairo_image_surface_get_format(dst))
    return -1;
  cairo_surface_flush(src);
  cairo_surface_flush(dst);
  const unsigned char *s = cairo_image_surface_get_data(src);
  unsigned char *d = cairo_image_surface_get_data(dst);
  if (!s || !d) return -1;
  int ss = cairo_image_surface_get_stride(src), ds = cairo_image_surface_get_stride(dst);
  if (ss == ds)
    memcpy(d, s, (size_t)ss * (size_t)h);
  else
    for (int y = 0; y < h; y++) memcpy(d + (size_t)y * ds, s + (size_t)y * ss, (size_t)w * 4);
  cairo_surface_mark_dirty(dst);
  return 0;
}
