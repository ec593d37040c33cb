// Symbol atlases: set building helpers, plain, rotated and cached symbol drawing.
#include "symbols/atlas.h"

#include <algorithm>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "base/rc.h"
#include "symbols/pixels.h"

icon_set_st *Icons[3];
icon_set_st *POIIcons[3];
icon_set_st *GribIcons[3];
icon_set_st *COMIcons[4];

// The AIS targets: the four large ones in 2-degree steps, the two small ones in 30.
const icon_conf_st confIcons[] = {
    {140, 1, 2}, {141, 1, 2}, {142, 1, 2}, {143, 1, 2}, {144, 1, 30}, {145, 1, 30}, {0, 0, 0},
};

// Wind barbs up to 75 knots are cached in 5-degree steps; the stronger ones turn on the fly.
const icon_conf_st confGribIcons[] = {
    {1, 0, 5},  {2, 0, 5},  {3, 0, 5},  {4, 0, 5},  {5, 0, 5},  {6, 0, 5},
    {7, 0, 5},  {8, 0, 5},  {9, 0, 5},  {10, 0, 5}, {11, 0, 5}, {12, 0, 5},
    {13, 0, 5}, {14, 0, 5}, {15, 0, 5}, {16, 0, 5}, {0, 0, 0},
};

static bool valid_id(const icon_set_st *set, int32_t id) {
  return set != nullptr && set->entries != nullptr && id > 0 && id < set->count;
}

// Destroys a slot's image and its mirrored copies.
static void drop_slot_image(icon_cache_slot_st *s) {
  if (s->surface) cairo_surface_destroy(s->surface);
  s->surface = nullptr;
  for (cairo_surface_t *&m : s->mirrored) {
    if (m) cairo_surface_destroy(m);
    m = nullptr;
  }
}

// The slot image mirrored by (sx, sy), made once by copying its pixels; null when it cannot
// be had. Lock held by the caller.
static cairo_surface_t *mirrored_image(icon_cache_slot_st *s, int sx, int sy) {
  if (sx > 0 && sy > 0) return s->surface;
  cairo_surface_t *&m = s->mirrored[sx > 0 ? 1 : sy > 0 ? 0 : 2];
  if (m) return m;
  const int w = cairo_image_surface_get_width(s->surface), h = cairo_image_surface_get_height(s->surface);
  cairo_surface_t *img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(img);
    return nullptr;
  }
  cairo_surface_flush(s->surface);
  const unsigned char *src = cairo_image_surface_get_data(s->surface);
  unsigned char *dst = cairo_image_surface_get_data(img);
  const int ss = cairo_image_surface_get_stride(s->surface), ds = cairo_image_surface_get_stride(img);
  for (int y = 0; y < h; y++) {
    const uint32_t *from = (const uint32_t *)(src + (size_t)(sy < 0 ? h - 1 - y : y) * ss);
    uint32_t *to = (uint32_t *)(dst + (size_t)y * ds);
    for (int x = 0; x < w; x++) to[x] = from[sx < 0 ? w - 1 - x : x];
  }
  cairo_surface_mark_dirty(img);
  m = img;
  return m;
}

static int32_t cache_slot_count(const icon_entry_st *e) {
  return ((e->flags & ICON_FLAG_SYMMETRIC) ? 90 : 360) / e->step + 1;
}

int S57IconCacheSlot(const icon_entry_st *e, int32_t angle, int *sx, int *sy) {
  if (e == nullptr || e->step <= 0) return RC_BAD_ARGUMENT;
  int32_t a = angle % 360;
  if (a < 0) a += 360;
  int32_t folded = a;
  int mx = 1, my = 1;
  if ((e->flags & ICON_FLAG_SYMMETRIC) && a >= 90) {
    if (a < 180) {
      folded = 90 - a % 90;
      my = -1;
    } else if (a < 270) {
      folded = a % 90;
      mx = -1;
      my = -1;
    } else {
      folded = 90 - a % 90;
      mx = -1;
    }
  }
  int32_t slot = (folded + e->step / 2) / e->step;
  int32_t slots = e->cache != nullptr ? e->slots : cache_slot_count(e);
  if (slot < 0 || slot >= slots) return -1;
  if (sx) *sx = mx;
  if (sy) *sy = my;
  return slot;
}

int S57IconSetSetup(icon_set_st *set, rgb_st *palette, int32_t count, int32_t cell_width,
                    int32_t cell_height, int32_t columns, int32_t rows) {
  if (set == nullptr || count < 1 || cell_width <= 0 || cell_height <= 0 || columns <= 0 ||
      rows <= 0)
    return RC_BAD_ARGUMENT;
  if ((int64_t)cell_width * columns > 32767 || (int64_t)cell_height * rows > 32767) return RC_BAD_ARGUMENT;
  pthread_mutex_init(&set->lock, nullptr);
  set->palette = palette;
  set->count = count;
  set->cell_width = cell_width;
  set->cell_height = cell_height;
  set->columns = columns;
  set->rows = rows;
  set->width = cell_width * columns;
  set->height = cell_height * rows;
  set->entries = (icon_entry_st *)calloc((size_t)count, sizeof(icon_entry_st));
  if (set->entries == nullptr) return RC_NO_MEMORY;
  set->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, set->width, set->height);
  if (cairo_surface_status(set->surface) != CAIRO_STATUS_SUCCESS) return RC_NO_MEMORY;
  set->cr = cairo_create(set->surface);
  if (cairo_status(set->cr) != CAIRO_STATUS_SUCCESS) return RC_NO_MEMORY;
  return 0;
}

int S57IconSetFinish(icon_set_st *set) {
  if (set == nullptr || set->surface == nullptr) return RC_BAD_ARGUMENT;
  if (set->cr != nullptr) {
    cairo_destroy(set->cr);
    set->cr = nullptr;
  }
  cairo_surface_flush(set->surface);
  if (set->pattern == nullptr) {
    cairo_pattern_t *p = cairo_pattern_create_for_surface(set->surface);
    if (cairo_pattern_status(p) != CAIRO_STATUS_SUCCESS) {
      cairo_pattern_destroy(p);
      return RC_NO_MEMORY;
    }
    set->pattern = p;
  }
  return 0;
}

icon_entry_st *S57IconPlace(icon_set_st *set, int32_t id, int32_t w, int32_t h, int32_t anchor_x,
                            int32_t anchor_y) {
  if (!valid_id(set, id) || set->columns <= 0) return nullptr;
  if (w < 0 || h < 0 || w > set->cell_width || h > set->cell_height) return nullptr;
  if (id / set->columns >= set->rows) return nullptr;
  icon_entry_st *e = &set->entries[id];
  e->x = (id % set->columns) * set->cell_width;
  e->y = (id / set->columns) * set->cell_height;
  e->w = w;
  e->h = h;
  e->anchor_x = anchor_x;
  e->anchor_y = anchor_y;
  return e;
}

icon_entry_st *S57IconBeginPaint(icon_set_st *set, int32_t id, int32_t w, int32_t h,
                                 int32_t anchor_x, int32_t anchor_y) {
  icon_entry_st *e = S57IconPlace(set, id, w, h, anchor_x, anchor_y);
  if (e == nullptr) return nullptr;
  cairo_t *cr = set->cr;
  cairo_save(cr);
  cairo_translate(cr, e->x, e->y);
  cairo_new_path(cr);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_clip(cr);
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  return e;
}

void S57IconEndPaint(icon_set_st *set) {
  cairo_new_path(set->cr);
  cairo_restore(set->cr);
}

int S57IconSetApplyConf(icon_set_st *set, const icon_conf_st *table) {
  if (set == nullptr || table == nullptr) return RC_BAD_ARGUMENT;
  for (const icon_conf_st *row = table; row->id != 0; row++) {
    if (row->id > 0 && row->id < set->count && row->step > 0 && set->entries != nullptr) {
      set->entries[row->id].flags = (uint32_t)row->flags;
      set->entries[row->id].step = row->step;
    }
  }
  return 0;
}

// Destroys the slot images and the slot array of one entry; lock held by the caller.
static void free_entry_cache(icon_entry_st *e) {
  if (e->cache == nullptr) return;
  for (int32_t i = 0; i < e->slots; i++) {
    drop_slot_image(&e->cache[i]);
  }
  free(e->cache);
  e->cache = nullptr;
  e->slots = 0;
}

int S57IconSetFree(icon_set_st *set) {
  if (set == nullptr) return RC_BAD_ARGUMENT;
  if (set->entries) {
    for (int32_t id = 1; id < set->count; id++) free_entry_cache(&set->entries[id]);
  }
  pthread_mutex_destroy(&set->lock);
  if (set->pattern) cairo_pattern_destroy(set->pattern);
  if (set->cr) cairo_destroy(set->cr);
  if (set->surface) cairo_surface_destroy(set->surface);
  free(set->entries);
  free(set);
  return 0;
}

icon_entry_st *S57IconGet(icon_set_st *set, int32_t id) {
  return valid_id(set, id) ? &set->entries[id] : nullptr;
}

int S57IconGetXOffset(icon_set_st *set, int32_t id) {
  if (!valid_id(set, id)) return 0;
  return set->entries[id].w / 2 + 3;
}

int S57IconDraw(cairo_t *cr, double px, double py, icon_set_st *set, int32_t id) {
  if (cr == nullptr || !valid_id(set, id) || set->pattern == nullptr) return RC_BAD_ARGUMENT;
  const icon_entry_st *e = &set->entries[id];
  double left = px - e->anchor_x, top = py - e->anchor_y;
  cairo_matrix_t m;
  cairo_matrix_init_translate(&m, e->x - left, e->y - top);
  pthread_mutex_lock(&set->lock);
  cairo_pattern_set_matrix(set->pattern, &m);
  cairo_set_source(cr, set->pattern);
  cairo_new_path(cr);
  cairo_rectangle(cr, left, top, e->w, e->h);
  cairo_fill(cr);
  pthread_mutex_unlock(&set->lock);
  return 0;
}

int S57IconDrawRotate(cairo_t *cr, double px, double py, icon_set_st *set, int32_t id,
                      double angle) {
  if (cr == nullptr || !valid_id(set, id) || set->pattern == nullptr) return RC_BAD_ARGUMENT;
  const icon_entry_st *e = &set->entries[id];
  cairo_matrix_t m;
  cairo_matrix_init_translate(&m, e->x + e->anchor_x, e->y + e->anchor_y);
  cairo_matrix_rotate(&m, -angle);
  cairo_matrix_translate(&m, -px, -py);
  pthread_mutex_lock(&set->lock);
  cairo_pattern_set_matrix(set->pattern, &m);
  cairo_set_source(cr, set->pattern);
  cairo_new_path(cr);
  cairo_rectangle(cr, px - e->anchor_x, py - e->anchor_y, e->w, e->h);
  cairo_fill(cr);
  pthread_mutex_unlock(&set->lock);
  return 0;
}

// Allocates an entry's cache when it has none; lock held by the caller. 0 or RC_NO_MEMORY.
static int alloc_entry_cache(icon_entry_st *e) {
  if (e->cache != nullptr) return 0;
  int32_t n = cache_slot_count(e);
  e->cache = (icon_cache_slot_st *)calloc((size_t)n, sizeof(icon_cache_slot_st));
  if (e->cache == nullptr) return RC_NO_MEMORY;
  e->slots = n;
  return 0;
}

int S57IconRotatedInitCache(icon_set_st *set, int32_t id) {
  if (!valid_id(set, id) || set->entries[id].step <= 0) return RC_BAD_ARGUMENT;
  icon_entry_st *e = &set->entries[id];
  pthread_mutex_lock(&set->lock);
  int rc = e->cache != nullptr ? RC_EXISTS : alloc_entry_cache(e);
  pthread_mutex_unlock(&set->lock);
  return rc;
}

int S57IconRotatedFreeCache(icon_set_st *set, int32_t id) {
  if (!valid_id(set, id)) return RC_BAD_ARGUMENT;
  icon_entry_st *e = &set->entries[id];
  pthread_mutex_lock(&set->lock);
  free_entry_cache(e);
  e->flags = 0;
  e->step = 0;
  pthread_mutex_unlock(&set->lock);
  return 0;
}

int S57IconRotatedReleaseCache(icon_cache_ref_st *handle) {
  if (handle == nullptr) return RC_BAD_ARGUMENT;
  icon_set_st *set = handle->set;
  if (set == nullptr || handle->id == 0) return 0;
  if (handle->id < 0 || handle->id >= set->count || set->entries == nullptr) return RC_BAD_ARGUMENT;
  icon_entry_st *e = &set->entries[handle->id];
  pthread_mutex_lock(&set->lock);
  int slot = e->cache != nullptr ? S57IconCacheSlot(e, handle->angle, nullptr, nullptr) : -1;
  if (slot < 0) {
    pthread_mutex_unlock(&set->lock);
    return RC_BAD_ARGUMENT;
  }
  icon_cache_slot_st *s = &e->cache[slot];
  if (s->users <= 1) {
    drop_slot_image(s);
    s->users = 0;
  } else {
    s->users--;
  }
  pthread_mutex_unlock(&set->lock);
  handle->set = nullptr;
  handle->id = 0;
  return 0;
}

// The box of an image's pixels that are not wholly transparent within columns bx0 .. bx1 - 1
// and rows by0 .. by1 - 1 (all zero when there are none).
static void ink_box(cairo_surface_t *img, int bx0, int by0, int bx1, int by1, int32_t box[4]) {
  const int stride = cairo_image_surface_get_stride(img);
  const unsigned char *data = cairo_image_surface_get_data(img);
  int x0 = bx1, x1 = bx0, y0 = by1, y1 = by0;
  for (int y = by0; data && y < by1; y++) {
    const uint32_t *row = (const uint32_t *)(data + (size_t)y * stride);
    int a = bx0;
    while (a < bx1 && row[a] == 0) a++;
    if (a == bx1) continue;
    int b = bx1;
    while (row[b - 1] == 0) b--;
    if (a < x0) x0 = a;
    if (b > x1) x1 = b;
    if (y < y0) y0 = y;
    y1 = y + 1;
  }
  if (x1 <= x0) x0 = x1 = y0 = y1 = 0;
  box[0] = x0, box[1] = y0, box[2] = x1, box[3] = y1;
}

// Finds the atlas's ink within reach of e's turned images: around the anchor, as far as the
// box's farthest corner and two pixels for the filter.
static void find_reach(icon_set_st *set, icon_entry_st *e) {
  const double fx = e->anchor_x > e->w - e->anchor_x ? e->anchor_x : e->w - e->anchor_x;
  const double fy = e->anchor_y > e->h - e->anchor_y ? e->anchor_y : e->h - e->anchor_y;
  const int r = (int)ceil(sqrt(fx * fx + fy * fy)) + 2;
  const int cx = e->x + e->anchor_x, cy = e->y + e->anchor_y;
  const int x0 = cx - r > 0 ? cx - r : 0, y0 = cy - r > 0 ? cy - r : 0;
  const int x1 = cx + r < set->width ? cx + r : set->width, y1 = cy + r < set->height ? cy + r : set->height;
  int32_t box[4] = {0, 0, 0, 0};
  if (x1 > x0 && y1 > y0) ink_box(set->surface, x0, y0, x1, y1, box);
  e->reach_x0 = box[0], e->reach_y0 = box[1], e->reach_x1 = box[2], e->reach_y1 = box[3];
  e->reach_known = true;
}

// Renders the image of one slot: the symbol turned clockwise by the slot's angle about its
// anchor, cut to its box. Lock held by the caller. 0 or RC_NO_MEMORY.
static int render_slot(icon_set_st *set, icon_entry_st *e, int slot) {
  cairo_surface_t *img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, e->w, e->h);
  if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(img);
    return RC_NO_MEMORY;
  }
  cairo_t *c = cairo_create(img);
  if (cairo_status(c) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(c);
    cairo_surface_destroy(img);
    return RC_NO_MEMORY;
  }
  double theta = (double)slot * e->step * M_PI / 180.0;
  cairo_matrix_t m;
  cairo_matrix_init_translate(&m, e->x + e->anchor_x, e->y + e->anchor_y);
  cairo_matrix_rotate(&m, -theta);
  cairo_matrix_translate(&m, -e->anchor_x, -e->anchor_y);
  cairo_pattern_set_matrix(set->pattern, &m);
  cairo_set_source(c, set->pattern);
  // Only the rows the reachable ink lands on, widened by two pixels, are painted: every other
  // row would sample nothing but transparent pixels. Whole rows keep each row's sampling as
  // the paint of the whole box has it.
  if (!e->reach_known) find_reach(set, e);
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (e->reach_x1 > e->reach_x0) {
    cairo_matrix_t inv = m;
    cairo_matrix_invert(&inv);
    double lo = 1e9, hi = -1e9, left = 1e9, right = -1e9;
    for (int k = 0; k < 4; k++) {
      double px = k & 1 ? e->reach_x1 + 1.0 : e->reach_x0 - 1.0, py = k & 2 ? e->reach_y1 + 1.0 : e->reach_y0 - 1.0;
      cairo_matrix_transform_point(&inv, &px, &py);
      lo = py < lo ? py : lo;
      hi = py > hi ? py : hi;
      left = px < left ? px : left;
      right = px > right ? px : right;
    }
    y0 = (int)floor(lo) - 2, y1 = (int)ceil(hi) + 2;
    if (y0 < 0) y0 = 0;
    if (y1 > e->h) y1 = e->h;
    x0 = (int)floor(left) - 2, x1 = (int)ceil(right) + 2;
    if (x0 < 0) x0 = 0;
    if (x1 > e->w) x1 = e->w;
  }
  if (y1 > y0 && x1 > x0) {
    cairo_rectangle(c, x0, y0, x1 - x0, y1 - y0);
    cairo_clip(c);
    cairo_paint(c);
  }
  cairo_destroy(c);
  cairo_surface_flush(img);
  icon_cache_slot_st *s = &e->cache[slot];
  int32_t box[4] = {0, 0, 0, 0};
  if (y1 > y0 && x1 > x0) ink_box(img, x0, y0, x1, y1, box);
  s->ink_x0 = box[0], s->ink_y0 = box[1], s->ink_x1 = box[2], s->ink_y1 = box[3];
  s->surface = img;
  return 0;
}

int S57IconRotatedGetCache(icon_cache_ref_st *handle, icon_set_st *set, int32_t id,
                           int32_t angle) {
  if (handle == nullptr) return RC_BAD_ARGUMENT;
  if (set != nullptr && handle->set == set && handle->id == id && handle->angle == angle &&
      id != 0)
    return 0;
  // A new angle of the same slot keeps the slot: releasing and taking it again would leave
  // the same count of users, but render its image anew when this handle was its only user.
  if (set != nullptr && handle->set == set && valid_id(set, id) && handle->id == id && set->entries[id].step > 0) {
    icon_entry_st *e = &set->entries[id];
    pthread_mutex_lock(&set->lock);
    const int held = e->cache != nullptr ? S57IconCacheSlot(e, handle->angle, nullptr, nullptr) : -1;
    const bool same = held >= 0 && held == S57IconCacheSlot(e, angle, nullptr, nullptr) && e->cache[held].surface;
    pthread_mutex_unlock(&set->lock);
    if (same) {
      handle->angle = angle;
      return 0;
    }
  }
  int rc = S57IconRotatedReleaseCache(handle);
  if (rc != 0) return rc;
  if (!valid_id(set, id) || set->pattern == nullptr || set->entries[id].step <= 0) return RC_BAD_ARGUMENT;
  icon_entry_st *e = &set->entries[id];
  pthread_mutex_lock(&set->lock);
  int slot = -1;
  if (alloc_entry_cache(e) == 0) slot = S57IconCacheSlot(e, angle, nullptr, nullptr);
  if (slot < 0) {
    pthread_mutex_unlock(&set->lock);
    return RC_BAD_ARGUMENT;
  }
  if (e->cache[slot].surface == nullptr) {
    rc = render_slot(set, e, slot);
    if (rc != 0) {
      pthread_mutex_unlock(&set->lock);
      return rc;
    }
  }
  e->cache[slot].users++;
  pthread_mutex_unlock(&set->lock);
  handle->set = set;
  handle->id = id;
  handle->angle = angle;
  return 0;
}

// The ink box of slot c as drawn with mirror signs sx, sy: [x0, x1) x [y0, y1) of e's box.
static void drawn_ink(const icon_entry_st *e, const icon_cache_slot_st *c, int sx, int sy, int *x0, int *y0, int *x1,
                      int *y1) {
  *x0 = sx > 0 ? c->ink_x0 : e->w - c->ink_x1, *x1 = sx > 0 ? c->ink_x1 : e->w - c->ink_x0;
  *y0 = sy > 0 ? c->ink_y0 : e->h - c->ink_y1, *y1 = sy > 0 ? c->ink_y1 : e->h - c->ink_y0;
}

// Makes the handle hold the slot of (set, id, angle), the symbol's cache allocated first. On 0
// the set's lock is held, *slot has an image and sx, sy are its mirror signs; otherwise the lock
// is free and the result is S57IconRotatedGetCache's, or RC_BAD_ARGUMENT when the slot has no image.
static int hold_slot(icon_cache_ref_st *handle, icon_set_st *set, int32_t id, int32_t angle,
                     icon_cache_slot_st **slot, int *sx, int *sy) {
  icon_entry_st *e = &set->entries[id];
  pthread_mutex_lock(&set->lock);
  alloc_entry_cache(e);  // a failure leaves it without cache; taking the slot then fails
  pthread_mutex_unlock(&set->lock);

  int rc = S57IconRotatedGetCache(handle, set, id, angle);
  if (rc != 0) return rc;

  pthread_mutex_lock(&set->lock);
  const int k = e->cache != nullptr ? S57IconCacheSlot(e, angle, sx, sy) : -1;
  *slot = k >= 0 ? &e->cache[k] : nullptr;
  if (*slot == nullptr || (*slot)->surface == nullptr) {
    pthread_mutex_unlock(&set->lock);
    return RC_BAD_ARGUMENT;
  }
  return 0;
}

int S57IconRotatedDrawCache(cairo_t *cr, double px, double py, icon_cache_ref_st *handle,
                            icon_set_st *set, int32_t id, int32_t angle) {
  if (cr == nullptr || handle == nullptr || !valid_id(set, id)) return RC_BAD_ARGUMENT;
  icon_entry_st *e = &set->entries[id];
  if (e->step == 0) return S57IconDrawRotate(cr, px, py, set, id, angle * M_PI / 180.0);

  icon_cache_slot_st *slot = nullptr;
  int sx = 1, sy = 1;
  const int rc = hold_slot(handle, set, id, angle, &slot, &sx, &sy);
  if (rc != 0) return rc;
  cairo_surface_t *img = slot->surface;
  double left = px - e->anchor_x, top = py - e->anchor_y;
  // A mirrored slot is drawn from its mirrored copy: a plain translation, which at whole-pixel
  // places is a straight copy, and the same pixels as mirroring through the pattern.
  cairo_surface_t *pic = mirrored_image(slot, sx, sy);
  cairo_pattern_t *p = cairo_pattern_create_for_surface(pic ? pic : img);
  cairo_matrix_t m;
  if (pic) {
    cairo_matrix_init_translate(&m, -left, -top);
  } else {
    cairo_matrix_init_translate(&m, -sx * left, -sy * top);
    cairo_matrix_translate(&m, sx < 0 ? e->w : 0, sy < 0 ? e->h : 0);
    cairo_matrix_scale(&m, sx, sy);
  }
  cairo_pattern_set_matrix(p, &m);
  // Laid over, only the box around the ink is filled, widened by a pixel each way and kept
  // inside the symbol's box: every pixel left out would take nothing but transparent samples,
  // even at places between whole pixels, and those leave a pixel as it was.
  const icon_cache_slot_st &c = *slot;
  int x0 = 0, y0 = 0, x1 = e->w, y1 = e->h;
  if (cairo_get_operator(cr) == CAIRO_OPERATOR_OVER) {
    int ix0, iy0, ix1, iy1;
    drawn_ink(e, &c, sx, sy, &ix0, &iy0, &ix1, &iy1);
    x0 = ix0 > 1 ? ix0 - 1 : 0, x1 = ix1 + 1 < e->w ? ix1 + 1 : e->w;
    y0 = iy0 > 1 ? iy0 - 1 : 0, y1 = iy1 + 1 < e->h ? iy1 + 1 : e->h;
    if (c.ink_x1 <= c.ink_x0) x1 = x0;
  }
  cairo_set_source(cr, p);
  cairo_new_path(cr);
  if (x1 > x0) {
    cairo_rectangle(cr, left + x0, top + y0, x1 - x0, y1 - y0);
    cairo_fill(cr);
  }
  cairo_pattern_destroy(p);
  pthread_mutex_unlock(&set->lock);
  return 0;
}

int S57IconRotatedBlitCache(px_target_st *t, int32_t px, int32_t py, icon_cache_ref_st *handle,
                            icon_set_st *set, int32_t id, int32_t angle) {
  if (t == nullptr || t->surface == nullptr || handle == nullptr || !valid_id(set, id)) return RC_BAD_ARGUMENT;
  icon_entry_st *e = &set->entries[id];
  if (e->step == 0) return 1;

  icon_cache_slot_st *c = nullptr;
  int sx = 1, sy = 1;
  const int rc = hold_slot(handle, set, id, angle, &c, &sx, &sy);
  if (rc != 0) return rc;
  cairo_surface_t *pic = mirrored_image(c, sx, sy);
  if (pic == nullptr) {
    pthread_mutex_unlock(&set->lock);
    return 1;
  }
  // The ink box in the image drawn, then on the target, cut to the target.
  int ix0, iy0, ix1, iy1;
  drawn_ink(e, c, sx, sy, &ix0, &iy0, &ix1, &iy1);
  const int64_t left = (int64_t)px - e->anchor_x, top = (int64_t)py - e->anchor_y;
  const int64_t bx0 = std::max<int64_t>(left + ix0, 0), bx1 = std::min<int64_t>(left + ix1, t->width);
  const int64_t by0 = std::max<int64_t>(top + iy0, 0), by1 = std::min<int64_t>(top + iy1, t->height);
  if (c->ink_x1 > c->ink_x0 && bx0 < bx1 && by0 < by1) {
    cairo_surface_flush(pic);
    const unsigned char *src = cairo_image_surface_get_data(pic);
    const int ss = cairo_image_surface_get_stride(pic);
    for (int i = 0; i < t->clip->num_rectangles; i++) {
      const cairo_rectangle_t &r = t->clip->rectangles[i];
      const int64_t x0 = std::max<int64_t>(bx0, (int64_t)r.x), x1 = std::min<int64_t>(bx1, (int64_t)(r.x + r.width));
      const int64_t y0 = std::max<int64_t>(by0, (int64_t)r.y), y1 = std::min<int64_t>(by1, (int64_t)(r.y + r.height));
      if (x0 >= x1 || y0 >= y1) continue;
      // The target's rows are fetched all at once first: a symbol's few pixels a row would
      // otherwise wait for memory row after row.
      for (int64_t y = y0; y < y1; y++) {
        const uint32_t *to = (const uint32_t *)(t->data + (size_t)y * t->stride);
        __builtin_prefetch(to + x0, 1);
        __builtin_prefetch(to + x1 - 1, 1);
      }
      for (int64_t y = y0; y < y1; y++) {
        const uint32_t *from = (const uint32_t *)(src + (size_t)(y - top) * ss) + (x0 - left);
        uint32_t *to = (uint32_t *)(t->data + (size_t)y * t->stride) + x0;
        PxOverRow(to, from, x1 - x0);
      }
      PxTargetDrawn(t, (int32_t)x0, (int32_t)y0, (int32_t)x1, (int32_t)y1);
    }
  }
  pthread_mutex_unlock(&set->lock);
  return 0;
}

cairo_surface_t *S57IconCombine2Surf(icon_set_st *set, int32_t id, int32_t overlay_id) {
  if (!valid_id(set, id) || set->pattern == nullptr) return nullptr;
  const icon_entry_st *e = &set->entries[id];
  cairo_surface_t *surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, e->w, e->h);
  if (cairo_surface_status(surf) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surf);
    return nullptr;
  }
  cairo_t *c = cairo_create(surf);
  if (cairo_status(c) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(c);
    cairo_surface_destroy(surf);
    return nullptr;
  }
  cairo_matrix_t m;
  pthread_mutex_lock(&set->lock);
  cairo_matrix_init_translate(&m, e->x, e->y);
  cairo_pattern_set_matrix(set->pattern, &m);
  cairo_set_source(c, set->pattern);
  cairo_rectangle(c, 0, 0, e->w, e->h);
  if (valid_id(set, overlay_id)) {
    const icon_entry_st *o = &set->entries[overlay_id];
    cairo_fill_preserve(c);
    cairo_matrix_init_translate(&m, o->x, o->y);
    cairo_pattern_set_matrix(set->pattern, &m);
    cairo_set_source(c, set->pattern);
  }
  cairo_fill(c);
  pthread_mutex_unlock(&set->lock);
  cairo_destroy(c);
  cairo_surface_flush(surf);
  return surf;
}
