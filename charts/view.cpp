// Chart view and frame composer: tile slots over the window, frames in layer order, direct drawing by the view thread.
#include "charts/view.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "base/rc.h"
#include "charts/loader.h"
#include "charts/overlaycache.h"
#include "charts/selector.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"

// Bits of sync_flags.
#define VSYNC_LOCK 0x1
#define VSYNC_EVENTS 0x2

static grid_st *view_grid(const view_st *view) { return view->loader ? view->loader->grid : nullptr; }

static uint32_t view_read_flags(view_st *view);

static int view_usable(view_st *view) {
  return view && (view_read_flags(view) & VIEW_READY) && view->loader && view->loader->grid && view->conf;
}

static int floor_div(int a, int b) {
  int q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
  return q;
}

static void view_lock(view_st *view) {
  if (view->sync_flags & VSYNC_LOCK) pthread_mutex_lock(&view->lock);
}

static void view_unlock(view_st *view) {
  if (view->sync_flags & VSYNC_LOCK) pthread_mutex_unlock(&view->lock);
}

static void view_set_flags(view_st *view, uint32_t bits) {
  view_lock(view);
  view->flags |= bits;
  view_unlock(view);
}

static void view_clear_flags(view_st *view, uint32_t bits) {
  view_lock(view);
  view->flags &= ~bits;
  view_unlock(view);
}

static uint32_t view_read_flags(view_st *view) {
  view_lock(view);
  uint32_t f = view->flags;
  view_unlock(view);
  return f;
}

uint32_t auxViewFlags(view_st *view) { return view ? view_read_flags(view) : 0; }

static void redraw_notify(const view_st *view) {
  if (view->conf && view->conf->redraw_fn) view->conf->redraw_fn();
}

static int32_t loader_queue_epoch(loader_st *loader) {
  pthread_mutex_lock(&loader->list_lock);
  int32_t e = loader->queue_epoch;
  pthread_mutex_unlock(&loader->list_lock);
  return e;
}

// ---- The view thread ----

static void *view_thread_run(void *arg) {
  view_st *view = (view_st *)arg;
  while (!__atomic_load_n(&view->stop, __ATOMIC_ACQUIRE)) {
    thr_event_wait(&view->work_event);
    if (__atomic_load_n(&view->stop, __ATOMIC_ACQUIRE)) break;
    uint32_t f = view_read_flags(view);
    if (!(f & VIEW_DIRECT_REQUEST) || (f & VIEW_DIRECT_READY)) continue;
    LoaderPaintBackground(view->direct.surface, view->conf);
    LoaderTileDraw(view->loader, &view->direct);
    if (view->direct.surface) cairo_surface_set_device_offset(view->direct.surface, 0, 0);
    view_lock(view);
    view->flags |= VIEW_DIRECT_READY;
    thr_event_set(&view->direct_event);
    view_unlock(view);
    redraw_notify(view);
  }
  thr_event_set(&view->exited_event);
  // The last touch of the view: its owner frees the events once it sees this.
  __atomic_store_n(&view->running, 0, __ATOMIC_RELEASE);
  return nullptr;
}

static int view_thread_running(view_st *view) {
  return __atomic_load_n(&view->running, __ATOMIC_ACQUIRE);
}

// ---- Life cycle ----

int S57ViewInit(view_st *view, loader_st *loader) {
  if (!view || !loader || !(loader->flags & 0x1)) return RC_BAD_ARGUMENT;
  view->loader = loader;
  view->conf = loader->conf;
  if (!(view_read_flags(view) & VIEW_READY) && !(view->sync_flags & VSYNC_EVENTS)) {
    if (!(view->sync_flags & VSYNC_LOCK)) {
      if (pthread_mutex_init(&view->lock, nullptr)) return RC_BAD_ARGUMENT;
      view->sync_flags |= VSYNC_LOCK;
    }
    if (thr_event_init(&view->work_event)) goto fail;
    if (thr_event_init(&view->exited_event)) {
      thr_event_destroy(&view->work_event);
      goto fail;
    }
    if (thr_event_init(&view->direct_event)) {
      thr_event_destroy(&view->work_event);
      thr_event_destroy(&view->exited_event);
      goto fail;
    }
    view->sync_flags |= VSYNC_EVENTS;
    __atomic_store_n(&view->stop, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&view->running, 1, __ATOMIC_RELEASE);
    if (thr_create(&view->thread, view_thread_run, view)) {
      __atomic_store_n(&view->running, 0, __ATOMIC_RELEASE);
      goto fail;
    }
  }
  return S57ViewReinit(view, 1);
fail:
  S57ViewFree(view);
  return RC_BAD_ARGUMENT;
}

int S57ViewSetEnvelope(view_st *view) {
  if (!view) return RC_BAD_ARGUMENT;
  double minx = (double)view->x_off + (double)view->tile_w * view->col0;
  double maxy = (double)(view->row0 + view->rows) * view->tile_h - view->y_off;
  view->env.minx = minx;
  view->env.maxx = minx + view->width;
  view->env.maxy = maxy;
  view->env.miny = maxy - view->height;
  return 0;
}

int S57ViewReinit(view_st *view, int flags) {
  if (!view || !view->loader || !view_grid(view) || !view->conf) return RC_BAD_ARGUMENT;
  grid_st *grid = view_grid(view);
  if (grid->tile_w <= 0 || grid->tile_h <= 0) return RC_BAD_ARGUMENT;
  view_clear_flags(view, VIEW_READY);
  view->tile_w = grid->tile_w;
  view->tile_h = grid->tile_h;
  view->cols = view->width > 0 ? (view->width + view->tile_w - 1) / view->tile_w + 1 : 1;
  view->rows = view->height > 0 ? (view->height + view->tile_h - 1) / view->tile_h + 1 : 1;
  free(view->slots);
  free(view->ring);
  size_t n = (size_t)view->cols * (size_t)view->rows;
  size_t nring = 2 * (size_t)view->cols + 2 * (size_t)view->rows + 12;
  view->slots = (tile_req_st *)calloc(n, sizeof(tile_req_st));
  view->ring = (tile_req_st *)calloc(nring, sizeof(tile_req_st));
  if (!view->slots || !view->ring) {
    free(view->slots);
    free(view->ring);
    view->slots = view->ring = nullptr;
    return RC_NO_MEMORY;
  }
  for (int j = 0; j < view->rows; j++)
    for (int i = 0; i < view->cols; i++) {
      tile_req_st *s = &view->slots[(size_t)j * view->cols + i];
      s->col = view->col0 + i;
      s->row = view->row0 + j;
      s->scale = grid->scale;
      s->rotation = grid->rotation_rad;
    }
  view->last_col0 = view->col0;
  view->last_row0 = view->row0;
  // No loader epoch is 0: the next layout refills every slot.
  view->slot_queue_epoch = view->slot_grid_epoch = 0;

  if ((flags & 0x1) && view->surface) {
    cairo_surface_destroy(view->surface);
    view->surface = nullptr;
  }
  if (!view->surface) {
    cairo_surface_t *s = OverlayImageCreate(view->width > 0 ? view->width : 0, view->height > 0 ? view->height : 0);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(s);
      return RC_NO_MEMORY;
    }
    view->surface = s;
    free(view->saved);
    view->saved = nullptr;
    view->saved_size = 0;
  }
  view->saved_valid = 0;
  LoaderPaintBackground(view->surface, view->conf);
  S57ViewSetEnvelope(view);
  view_set_flags(view, VIEW_READY);
  return 0;
}

int S57ViewFreeData(view_st *view, int flags) {
  if (!view) return RC_BAD_ARGUMENT;
  view_clear_flags(view, VIEW_READY);
  free(view->slots);
  free(view->ring);
  view->slots = view->ring = nullptr;
  if (flags & 0x1) {
    if (view->cr) {
      cairo_destroy(view->cr);
      view->cr = nullptr;
    }
    if (view->surface) cairo_surface_destroy(view->surface);
    view->surface = nullptr;
    free(view->saved);
    view->saved = nullptr;
    view->saved_size = 0;
    view->saved_valid = 0;
  }
  return 0;
}

int S57ViewFree(view_st *view) {
  if (!view) return RC_BAD_ARGUMENT;
  __atomic_store_n(&view->stop, 1, __ATOMIC_RELEASE);
  if (view->sync_flags & VSYNC_EVENTS) {
    if (view_thread_running(view)) {
      thr_event_set(&view->work_event);
      while (view_thread_running(view)) thr_event_timedwait_ms(&view->exited_event, 50);
    }
    thr_event_destroy(&view->work_event);
    thr_event_destroy(&view->exited_event);
    thr_event_destroy(&view->direct_event);
    thr_destroy(&view->thread);
  }
  if (view->sync_flags & VSYNC_LOCK) pthread_mutex_destroy(&view->lock);
  view->sync_flags = 0;
  S57ViewFreeRose(view);
  if (view->cr) cairo_destroy(view->cr);
  view->cr = nullptr;
  free(view->slots);
  free(view->ring);
  if (view->surface) cairo_surface_destroy(view->surface);
  free(view->saved);
  TileFree(&view->direct);
  free(view->navaid);
  OverlayCacheFree(view->cache);
  free(view->cache);
  memset(view, 0, sizeof(*view));
  return 0;
}

// ---- Geometry ----

int S57View2Grid(view_st *view, double px, double py, double *gx, double *gy) {
  if (!view_usable(view) || !gx || !gy) return RC_BAD_ARGUMENT;
  *gx = px + view->x_off + (double)view->tile_w * view->col0;
  *gy = (double)(view->row0 + view->rows) * view->tile_h - (py + view->y_off);
  return 0;
}

int S57ViewGrid2View(view_st *view, double px, double py, int32_t *x_off, int32_t *y_off,
                     int32_t *col0, double gx, double gy, int32_t *row0) {
  if (!view_usable(view) || !x_off || !y_off || !col0 || !row0) return RC_BAD_ARGUMENT;
  if (!(px >= 0 && px < view->width && py >= 0 && py < view->height)) return RC_NOT_FOUND;
  if (!isfinite(gx) || !isfinite(gy)) return RC_BAD_ARGUMENT;
  double c = floor(gx / view->tile_w), r = floor(gy / view->tile_h);
  if (fabs(c) > 1e9 || fabs(r) > 1e9) return RC_BAD_ARGUMENT;
  *x_off = (int32_t)(gx - (px + view->tile_w * c));
  *y_off = (int32_t)(view->tile_h * (r + 1) - (py + gy));
  *col0 = (int32_t)c;
  *row0 = (int32_t)r - view->rows + 1;
  return 0;
}

int viewGetLL(view_st *view, double px, double py, double *a, double *b, int flag) {
  if (!view_usable(view) || !a || !b) return RC_BAD_ARGUMENT;
  double gx, gy;
  S57View2Grid(view, px, py, &gx, &gy);
  return S57GridBackCoord(view_grid(view), flag, a, b, gx, gy);
}

int viewGetEnvelopeLL(view_st *view, gt_envelope_st *env, int flag) {
  if (!view_usable(view) || !env) return RC_BAD_ARGUMENT;
  gt_envelope_st box = {0, 0, 0, 0};
  const double corners[4][2] = {
      {0, 0}, {(double)view->width, 0}, {0, (double)view->height}, {(double)view->width, (double)view->height}};
  for (const auto &c : corners) {
    double a, b;
    viewGetLL(view, c[0], c[1], &a, &b, flag);
    EnvelopeMergePoint(&box, a, b);
  }
  *env = box;
  return 0;
}

int S57DumpView(view_st *view, const char *path) {
  if (!view || !view->surface || !path) return RC_BAD_ARGUMENT;
  return cairo_surface_write_to_png(view->surface, path) == CAIRO_STATUS_SUCCESS ? 0 : RC_FILE;
}

// ---- Moving, zooming, rotating ----

static double lat_limit(const view_st *view) {
  double limit = view->conf ? view->conf->lat_limit : 85.0;
  return limit > 0 && limit < 90 ? limit : 85.0;
}

// Grid point of a position, the latitude kept within the limit.
static int position_to_grid(view_st *view, int flag, double a, double b, double *gx, double *gy) {
  double limit = lat_limit(view);
  if (flag == 0) {
    if (b > limit) b = limit;
    if (b < -limit) b = -limit;
  } else {
    double ym = S57GridLat2Merc(limit);
    if (b > ym) b = ym;
    if (b < -ym) b = -ym;
  }
  return S57GridCoord2Grid(view_grid(view), flag, gx, gy, a, b);
}

static void client_point(const view_st *view, double fx, double fy, double *px, double *py) {
  if (fx == 0) fx = 0.5;
  if (fy == 0) fy = 0.5;
  *px = fx * view->conf->client_width;
  *py = fy * view->conf->client_height;
}

int viewCenterLL2(view_st *view, int flag, double a, double b, double fx, double fy) {
  if (!view_usable(view)) return RC_BAD_ARGUMENT;
  double px, py, gx, gy;
  client_point(view, fx, fy, &px, &py);
  int rc = position_to_grid(view, flag, a, b, &gx, &gy);
  if (rc) return rc;
  return S57ViewGrid2View(view, px, py, &view->x_off, &view->y_off, &view->col0, gx, gy, &view->row0);
}

// Shared by viewTransform and viewTransformCenterLL2: keeps the Mercator position (mx, my) under
// the window point (px, py) while scale and rotation change.
static int view_transform_at(view_st *view, int scale, int rotation, int rotate, int draw_flags, double mx,
                             double my, double px, double py) {
  grid_st *grid = view_grid(view);
  // The grid changes only under the loader's grid lock, which compositions read it under.
  pthread_mutex_lock(&view->loader->grid_lock);
  if (scale) grid->scale = scale;
  if (rotate) {
    int r = rotation % 360;
    if (r < 0) r += 360;
    grid->rotation = r;
  }
  S57GridScale(grid);
  pthread_mutex_unlock(&view->loader->grid_lock);
  int32_t xo = view->x_off, yo = view->y_off, c0 = view->col0, r0 = view->row0;
  double gx, gy;
  if (position_to_grid(view, 1, mx, my, &gx, &gy) == 0)
    S57ViewGrid2View(view, px, py, &xo, &yo, &c0, gx, gy, &r0);
  S57ViewFreeData(view, 0);
  if (rotate || (draw_flags & VIEW_DRAW_FORCE))
    LoaderCacheClear2(view->loader, 0);
  else
    LoaderTrans(view->loader);
  view->x_off = xo;
  view->y_off = yo;
  view->col0 = c0;
  view->row0 = r0;
  int rc = S57ViewReinit(view, 0);
  if (rc) return rc;
  return S57ViewDrawD(view, draw_flags | (rotate ? VIEW_DRAW_FORCE : 0));
}

int viewTransform(view_st *view, int scale, int rotation, int rotate, int draw_flags) {
  if (!view_usable(view)) return RC_BAD_ARGUMENT;
  double px = view->conf->client_width / 2, py = view->conf->client_height / 2;
  double mx, my;
  int rc = viewGetLL(view, px, py, &mx, &my, 1);
  if (rc) return rc;
  return view_transform_at(view, scale, rotation, rotate, draw_flags, mx, my, px, py);
}

int viewTransformCenterLL2(view_st *view, int scale, int rotation, int rotate, int coord_flag,
                           int draw_flags, double a, double b, double fx, double fy) {
  if (!view_usable(view)) return RC_BAD_ARGUMENT;
  double px, py;
  client_point(view, fx, fy, &px, &py);
  double mx = a, my = b;
  if (coord_flag == 0) {
    double limit = lat_limit(view);
    if (b > limit) b = limit;
    if (b < -limit) b = -limit;
    mx = a * M_PI / 180.0;
    my = S57GridLat2Merc(b);
  }
  return view_transform_at(view, scale, rotation, rotate, draw_flags, mx, my, px, py);
}

int viewScreenResize(view_st *view, int flags) {
  if (!view || !view->conf) return RC_BAD_ARGUMENT;
  if (view->conf->client_width == view->width && view->conf->client_height == view->height) return 0;
  if (!view_usable(view)) return RC_BAD_ARGUMENT;
  double mx, my;
  int rc = viewGetLL(view, 0, 0, &mx, &my, 1);
  if (rc) return rc;
  S57ViewFreeData(view, 1);
  if (flags & 0x1) LoaderCacheClear2(view->loader, 0);
  view->width = view->conf->client_width;
  view->height = view->conf->client_height;
  rc = S57ViewReinit(view, 1);
  if (rc) return rc;
  double gx, gy;
  if (position_to_grid(view, 1, mx, my, &gx, &gy) == 0)
    S57ViewGrid2View(view, 0, 0, &view->x_off, &view->y_off, &view->col0, gx, gy, &view->row0);
  return S57ViewDrawD(view, flags | VIEW_DRAW_FORCE);
}

int viewReload(view_st *view, int32_t x_off, int32_t y_off, int32_t col0, int32_t row0, int draw_flags) {
  if (!view_usable(view)) return RC_BAD_ARGUMENT;
  view->x_off = x_off;
  view->y_off = y_off;
  view->col0 = col0;
  view->row0 = row0;
  S57ViewFreeData(view, 0);
  if (draw_flags & VIEW_DRAW_FORCE)
    LoaderCacheClear2(view->loader, 0);
  else
    LoaderTrans(view->loader);
  int rc = S57ViewReinit(view, 0);
  if (rc) return rc;
  return S57ViewDrawD(view, draw_flags);
}

int viewMove(view_st *view, int32_t dx, int32_t dy) {
  if (!view) return RC_BAD_ARGUMENT;
  view->x_off += dx;
  view->y_off += dy;
  view_set_flags(view, VIEW_DRAGGING);
  return 0;
}

// ---- Frames ----

static void ring_fill(view_st *view, int *count) {
  int n = 0;
  for (int c = view->col0 - 1; c <= view->col0 + view->cols; c++) {
    view->ring[n++] = {c, view->row0 - 1, view->slot_scale, view->slot_rotation, nullptr};
    view->ring[n++] = {c, view->row0 + view->rows, view->slot_scale, view->slot_rotation, nullptr};
  }
  for (int r = view->row0; r < view->row0 + view->rows; r++) {
    view->ring[n++] = {view->col0 - 1, r, view->slot_scale, view->slot_rotation, nullptr};
    view->ring[n++] = {view->col0 + view->cols, r, view->slot_scale, view->slot_rotation, nullptr};
  }
  *count = n;
}

int S57ViewCheckAndMove(view_st *view, int force, int *wake) {
  if (!view_usable(view) || !view->slots || !view->ring) return RC_BAD_ARGUMENT;
  loader_st *loader = view->loader;
  grid_st *grid = loader->grid;
  int32_t qe = loader_queue_epoch(loader), ge = loader->grid_epoch;
  if (qe == view->slot_queue_epoch && ge == view->slot_grid_epoch) {
    if (!force && view->x_off == view->last_x_off && view->y_off == view->last_y_off &&
        view->col0 == view->last_col0 && view->row0 == view->last_row0)
      return RC_EXISTS;
  } else {
    view->slot_scale = grid->scale;
    view->slot_rotation = grid->rotation_rad;
    force = 1;
  }

  view->col0 += floor_div(view->x_off, view->tile_w);
  view->x_off -= floor_div(view->x_off, view->tile_w) * view->tile_w;
  view->row0 -= floor_div(view->y_off, view->tile_h);
  view->y_off -= floor_div(view->y_off, view->tile_h) * view->tile_h;
  int u = view->last_col0, v = view->last_row0;
  view->last_x_off = view->x_off;
  view->last_y_off = view->y_off;
  view->last_col0 = view->col0;
  view->last_row0 = view->row0;

  int requested = 0;
  if (force || view->col0 != u || view->row0 != v) {
    int cols = view->cols, rows = view->rows, di = view->col0 - u, dj = view->row0 - v;
    int missing = 0;
    // New slot (i, j) takes old slot (i + di, j + dj): walk so that each old slot is read
    // before it is overwritten.
    for (int jj = 0; jj < rows; jj++) {
      int j = dj >= 0 ? jj : rows - 1 - jj;
      for (int ii = 0; ii < cols; ii++) {
        int i = di >= 0 ? ii : cols - 1 - ii;
        tile_st *tile = nullptr;
        int oi = i + di, oj = j + dj;
        if (!force && oi >= 0 && oi < cols && oj >= 0 && oj < rows) tile = view->slots[(size_t)oj * cols + oi].tile;
        tile_req_st *s = &view->slots[(size_t)j * cols + i];
        s->col = view->col0 + i;
        s->row = view->row0 + j;
        s->scale = view->slot_scale;
        s->rotation = view->slot_rotation;
        s->tile = tile;
        if (!tile) missing++;
      }
    }
    if (missing) {
      int nring = 0;
      ring_fill(view, &nring);
      LoaderResetTodo(loader);
      LoaderRequestTiles(loader, view->slots, cols * rows);
      LoaderRequestTiles(loader, view->ring, nring);
      requested = 1;
    }
  }
  view->slot_queue_epoch = loader_queue_epoch(loader);
  view->slot_grid_epoch = loader->grid_epoch;
  S57ViewSetEnvelope(view);
  if (force || requested) {
    if (wake)
      *wake = 1;
    else
      LoaderPokeTodo(loader);
  }
  return 0;
}

int S57ViewCheckComplete(view_st *view) {
  if (!view_usable(view) || !view->slots) return RC_BAD_ARGUMENT;
  loader_st *loader = view->loader;
  int n = view->cols * view->rows, complete = 1;
  pthread_mutex_lock(&loader->list_lock);
  if (loader->queue_epoch != view->slot_queue_epoch || loader->grid_epoch != view->slot_grid_epoch) {
    // The cache changed since the layout (it may have freed these tiles): forget them; the next
    // frame lays out again.
    for (int k = 0; k < n; k++) view->slots[k].tile = nullptr;
    complete = 0;
  } else {
    for (int k = 0; k < n; k++) {
      tile_req_st *s = &view->slots[k];
      if (s->tile && s->tile->surface) continue;
      s->tile = nullptr;
      if (LoaderGetTileCache(loader, s) != 0 || !s->tile || !s->tile->surface) complete = 0;
    }
  }
  pthread_mutex_unlock(&loader->list_lock);
  return complete;
}

int S57ViewPrepareDirect(view_st *view) {
  if (!view_usable(view)) return RC_BAD_ARGUMENT;
  grid_st *grid = view_grid(view);
  view_lock(view);
  if (view->flags & VIEW_DIRECT_REQUEST) {
    view_unlock(view);
    return RC_PROTECTED;
  }
  tile_st *t = &view->direct;
  if (t->surface && t->width == view->width && t->height == view->height) {
    TileFreeData(t);
  } else {
    TileFree(t);
  }
  S57ViewSetEnvelope(view);
  t->flags = TILE_WHOLE_VIEW;
  t->x0 = view->env.minx;
  t->y0 = view->env.miny;
  t->x1 = view->env.maxx;
  t->y1 = view->env.maxy;
  t->width = view->width;
  t->height = view->height;
  if (!t->surface) {
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, view->width, view->height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(s);
      view_unlock(view);
      return RC_NO_MEMORY;
    }
    t->surface = s;
  }
  cairo_surface_set_device_offset(t->surface, 0, 0);
  LoaderPaintBackground(t->surface, view->conf);
  S57GridBackTileEnv(grid, t);
  t->scale = grid->scale;
  t->rotation = grid->rotation_rad;
  t->used = view->epoch;
  view->flags &= ~VIEW_DIRECT_READY;
  view->flags |= VIEW_DIRECT_REQUEST;
  thr_event_set(&view->work_event);
  view_unlock(view);
  return 0;
}

int S57ViewCheckDirect(view_st *view) {
  if (!view_usable(view)) return RC_BAD_ARGUMENT;
  grid_st *grid = view_grid(view);
  view_lock(view);
  if (!(view->flags & VIEW_DIRECT_READY)) {
    view_unlock(view);
    return 0;
  }
  const tile_st *t = &view->direct;
  int fit = t->used == view->epoch && t->x0 == view->env.minx && t->y0 == view->env.miny &&
            t->x1 == view->env.maxx && t->y1 == view->env.maxy && t->scale == grid->scale;
  view_unlock(view);
  if (fit) return 1;
  if (!(view->loader->flags & 0x2)) S57ViewDrawDirect(view);
  return 0;
}

// 1 while a direct drawing is requested and not ready: the view thread may be composing it.
static int direct_busy(view_st *view) {
  uint32_t f = view_read_flags(view);
  return (f & VIEW_DIRECT_REQUEST) && !(f & VIEW_DIRECT_READY);
}

// Waits until no direct drawing is being composed. A view thread that has ended cannot finish
// one, so the wait ends then too.
static void wait_direct_idle(view_st *view) {
  while (direct_busy(view) && view_thread_running(view)) thr_event_timedwait_ms(&view->direct_event, 50);
}

int S57ViewDrawDirect(view_st *view) {
  if (!view_usable(view)) return RC_BAD_ARGUMENT;
  wait_direct_idle(view);
  view_clear_flags(view, VIEW_DIRECT_REQUEST | VIEW_DIRECT_READY);
  int rc = S57ViewPrepareDirect(view);
  if (rc) return rc;
  if (!view_thread_running(view)) {
    // No view thread to hand the drawing to: compose it here.
    LoaderTileDraw(view->loader, &view->direct);
    cairo_surface_set_device_offset(view->direct.surface, 0, 0);
    view_set_flags(view, VIEW_DIRECT_READY);
  }
  while (!(view_read_flags(view) & VIEW_DIRECT_READY) && view_thread_running(view))
    thr_event_timedwait_ms(&view->direct_event, 50);
  view_lock(view);
  if (view->flags & VIEW_DIRECT_READY) auxViewSurfCopy(view->surface, view->direct.surface);
  view->flags &= ~(VIEW_DIRECT_REQUEST | VIEW_DIRECT_READY);
  view->flags |= VIEW_DRAWN_DIRECT;
  view_unlock(view);
  return 0;
}

int auxViewSurfCopy(cairo_surface_t *dst, cairo_surface_t *src) {
  if (!dst || !src) return RC_BAD_ARGUMENT;
  cairo_surface_set_device_offset(src, 0, 0);
  cairo_pattern_t *p = cairo_pattern_create_for_surface(src);
  if (cairo_pattern_status(p) != CAIRO_STATUS_SUCCESS) {
    cairo_pattern_destroy(p);
    return RC_NO_MEMORY;
  }
  cairo_t *cr = cairo_create(dst);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr);
    cairo_pattern_destroy(p);
    return RC_NO_MEMORY;
  }
  cairo_set_source(cr, p);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_pattern_destroy(p);
  return 0;
}

int auxViewSurfSave(view_st *view, cairo_surface_t *surface) {
  if (!view) return RC_BAD_ARGUMENT;
  cairo_surface_t *s = surface ? surface : view->surface;
  if (!s || cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return RC_BAD_ARGUMENT;
  cairo_surface_flush(s);
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  int stride = cairo_image_surface_get_stride(s);
  const unsigned char *data = cairo_image_surface_get_data(s);
  size_t need = (size_t)w * (size_t)h * 4;
  if (need > 0x7fffffff) return RC_NO_MEMORY;
  if (!data && need) return RC_BAD_ARGUMENT;
  if ((size_t)view->saved_size < need) {
    unsigned char *p = (unsigned char *)OverlayPixelsAlloc(need);  // all of it written below
    if (!p) return RC_NO_MEMORY;
    free(view->saved);
    view->saved = p;
    view->saved_size = (int32_t)need;
  }
  for (int y = 0; y < h; y++) memcpy(view->saved + (size_t)y * w * 4, data + (size_t)y * stride, (size_t)w * 4);
  if (s == view->surface) view->saved_valid = 1;
  return 0;
}

int auxViewSurfRestore(view_st *view) {
  if (!view || !view->surface || !view->saved) return RC_BAD_ARGUMENT;
  cairo_surface_t *s = view->surface;
  if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return RC_BAD_ARGUMENT;
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  int stride = cairo_image_surface_get_stride(s);
  if ((size_t)view->saved_size != (size_t)w * (size_t)h * 4) return RC_BAD_ARGUMENT;
  cairo_surface_flush(s);
  unsigned char *data = cairo_image_surface_get_data(s);
  if (!data) return RC_BAD_ARGUMENT;
  for (int y = 0; y < h; y++) memcpy(data + (size_t)y * stride, view->saved + (size_t)y * w * 4, (size_t)w * 4);
  cairo_surface_mark_dirty(s);
  return 0;
}

// Runs one overlay drawer with the frame's context state kept apart.
#define VIEW_OVERLAY(view, call)                                 \
  do {                                                           \
    cairo_save((view)->cr);                                      \
    cairo_surface_set_device_offset((view)->surface, 0, 0);      \
    call;                                                        \
    cairo_restore((view)->cr);                                   \
  } while (0)

// The registered overlays of a pass, in the one order the view and the export draw them.
#define VIEW_EACH_OVERLAY(v, r) \
  for (const ovl_row_st *r = (v)->overlays.rows; r < (v)->overlays.rows + (v)->overlays.count; r++)

static int overlay_cached(const ovl_row_st *r) {
  return r->layer >= 0 && r->layer < OVL_LAYERS && r->key && (r->draw_layer || !(r->flags & OVL_BLOCKS));
}

int ViewOverlayRegister(view_st *view, const ovl_row_st *row) {
  if (!view || !row) return RC_BAD_ARGUMENT;
  if (row->layer >= OVL_LAYERS || row->layer == OVL_LAYER_SCALE) return RC_BAD_ARGUMENT;
  int rc = OvlTableAdd(&view->overlays, row, 0);
  if (rc == 0) OverlayCacheDrop(view->cache);
  return rc;
}

int ViewOverlayUnregister(view_st *view, const char *name) {
  if (!view || !name) return RC_BAD_ARGUMENT;
  int rc = OvlTableRemove(&view->overlays, name);
  if (rc == 0) OverlayCacheDrop(view->cache);
  return rc;
}

int ViewOverlayLinked(const view_st *view, const char *name) {
  return view && name && OvlTableFind(&view->overlays, name) ? 1 : 0;
}

// What every cached layer's picture depends on besides its data: the view's place, size and
// grid, the settings' palette and symbols, the fonts.
static uint64_t geometry_key(const view_st *v) {
  const grid_st *g = view_grid(v);
  uint64_t h = 0x47454f4d;
  OvlHashD(&h, v->env.minx);
  OvlHashD(&h, v->env.maxy);
  OvlHashWord(&h, ((uint64_t)(uint32_t)v->width << 32) ^ (uint32_t)v->height);
  if (g) {
    OvlHashWord(&h, ((uint64_t)(uint32_t)g->epoch << 32) ^ (uint32_t)g->scale);
    OvlHashD(&h, g->rotation);
    OvlHashD(&h, g->rotation_rad);
  }
  OvlHashP(&h, v->conf);
  if (v->conf) {
    OvlHashP(&h, v->conf->palette);
    OvlHashP(&h, v->conf->icons);
  }
  OvlHashP(&h, Fonts);
  return h;
}


static overlay_cache_st *view_cache(view_st *v) {
  if (!v->cache) v->cache = (overlay_cache_st *)calloc(1, sizeof(overlay_cache_st));
  return v->cache;
}

// Set while S57ViewDrawD composes a frame on this thread: only its frames use the layers (an
// export, say to PDF, draws every overlay itself). frame_steady: the frame is kept and its
// successor may be composed from it in parts, which needs every layer as a picture.
static thread_local int frame_layers, frame_steady;

// Paints the overlay into the layer's picture for key: 0 painted, its data still that of key; 1
// painted, but the data changed meanwhile; RC_BAD_ARGUMENT no picture could be had or finished.
static int paint_layer(view_st *v, overlay_layer_st *l, const ovl_row_st *r, uint64_t key) {
  cairo_surface_t *s = OverlayLayerStart(l, v->width, v->height);
  if (!s) return RC_BAD_ARGUMENT;
  cairo_t *frame = v->cr;
  v->cr = cairo_create(s);
  if (r->draw) r->draw(v, r->rec);
  cairo_destroy(v->cr);
  v->cr = frame;
  uint64_t after = 0;
  const bool same = r->key(v, r->rec, &after) == 0 && (OvlHashWord(&after, geometry_key(v)), after == key);
  if (OverlayLayerFinish(l, key) != 0) return RC_BAD_ARGUMENT;
  return same ? 0 : 1;
}

// Where a row with a place function has its picture now; false when it has none. The shape's key
// holds the view's geometry.
struct place_st {
  uint64_t shape;
  int32_t x, y, r;
};
static bool row_place(view_st *v, const ovl_row_st *r, place_st *p) {
  if (!r->place || !r->draw_at || r->place(v, r->rec, &p->shape, &p->x, &p->y, &p->r) != 0 || p->r <= 0 ||
      p->r > 2048)
    return false;
  OvlHashWord(&p->shape, geometry_key(v));
  return true;
}

// Lays a placed picture of p's shape at p's place, for key.
static void place_layer(overlay_layer_st *l, const place_st &p, uint64_t key) {
  OverlayLayerPlace(l, key, p.shape, p.x - p.r, p.y - p.r);
}

// The last row of the live pass when it has a cached layer with a place function, else null: the
// kept frame's pixels under it are kept apart, so that a frame where only it moved is a copy of
// them with its picture laid over.
static const ovl_row_st *top_placed(const view_st *v) {
  const ovl_row_st *top = nullptr;
  VIEW_EACH_OVERLAY(v, r) if (r->pass & VIEW_OVERLAYS_LIVE) top = r;
  return top && overlay_cached(top) && !(top->flags & OVL_BLOCKS) && top->place && top->draw_at ? top : nullptr;
}

// *s made a picture of the view's size when it is none or of another size; false when none can
// be had.
static bool view_sized(const view_st *v, cairo_surface_t **s) {
  if (*s && (cairo_image_surface_get_width(*s) != v->width || cairo_image_surface_get_height(*s) != v->height)) {
    cairo_surface_destroy(*s);
    *s = nullptr;
  }
  if (!*s) {
    *s = OverlayImageCreate(v->width, v->height);
    if (cairo_surface_status(*s) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(*s);
      *s = nullptr;
    }
  }
  return *s != nullptr;
}

// Keeps the view's surface as the pixels under the top placed layer of the frame being composed.
static void keep_under(view_st *v) {
  overlay_cache_st *c = v->cache;
  if (!view_sized(v, &c->under)) return;
  cairo_surface_flush(v->surface);
  c->under_pending = OverlayCopyPixels(c->under, v->surface) == 0;
}

// A placed layer whose picture holds p's shape: it only moves.
static bool placed_fresh(const overlay_layer_st *l, const view_st *v, const place_st &p) {
  return l->valid && l->surface && l->shape == p.shape && l->width == v->width && l->height == v->height;
}

// paint_layer for a row with a place: its picture painted about its origin, then laid at p's
// place. RC_BAD_ARGUMENT also when the painting reached the picture's edge (paint_layer then).
static int paint_placed(view_st *v, overlay_layer_st *l, const ovl_row_st *r, const place_st &p, uint64_t key) {
  const int32_t side = 2 * p.r + 1;
  cairo_surface_t *s = OverlayLayerStartPlaced(l, v->width, v->height, side, side);
  if (!s) return RC_BAD_ARGUMENT;
  cairo_t *frame = v->cr;
  v->cr = cairo_create(s);
  r->draw_at(v, r->rec, p.r, p.r);
  cairo_destroy(v->cr);
  v->cr = frame;
  if (OverlayLayerFinish(l, key) != 0 || OverlayLayerReachesEdge(l)) {
    OverlayLayerDrop(l);
    return RC_BAD_ARGUMENT;
  }
  place_layer(l, p, key);
  uint64_t after = 0;
  place_st q;
  const bool same = r->key(v, r->rec, &after) == 0 && (OvlHashWord(&after, geometry_key(v)), after == key) &&
                    row_place(v, r, &q) && q.shape == p.shape;
  return same ? 0 : 1;
}

// Puts one overlay into the frame through its cached layer: drawn into the layer's picture when
// its key (with the view's geometry) differs from the picture's, then the picture's painted
// blocks copied over the frame. A picture whose data changed while it was drawn is used once
// and not kept. Without a key or a picture the overlay is drawn straight into the frame.
static void draw_straight(view_st *v, const ovl_row_st *r) {
  if (r->draw) r->draw(v, r->rec);
}

static void cached_layer(view_st *v, const ovl_row_st *r) {
  uint64_t key = 0;
  overlay_cache_st *c = nullptr;
  if (!frame_layers || v->cache_off || v->width <= 0 || v->height <= 0 || r->key(v, r->rec, &key) != 0 ||
      !(c = view_cache(v)))
    return draw_straight(v, r);
  OvlHashWord(&key, geometry_key(v));
  overlay_layer_st *l = &c->layers[r->layer];
  // A picture that only moves is painted again only when its shape changes.
  place_st p;
  const bool placed = row_place(v, r, &p);
  const int changing = OvlChangingEveryFrame(&l->seen, &l->streak, placed ? p.shape : key);
  if (placed && placed_fresh(l, v, p)) place_layer(l, p, key);
  if (OverlayLayerFresh(l, key, v->width, v->height)) {
    OverlayLayerPaint(l, v->cr);
    return;
  }
  if (changing && !frame_steady) {
    // Drawn anew every frame: straight into the frame, until the data stays still.
    OverlayLayerDrop(l);
    return draw_straight(v, r);
  }
  int painted = placed ? paint_placed(v, l, r, p, key) : RC_BAD_ARGUMENT;
  if (painted < 0) painted = paint_layer(v, l, r, key);
  if (painted < 0) return draw_straight(v, r);
  OverlayLayerPaint(l, v->cr);
  if (painted) OverlayLayerDrop(l);
}

// A layer painted again block by block, only where its things changed.
static void block_layer(view_st *v, const ovl_row_st *r) {
  overlay_cache_st *c = nullptr;
  if (frame_layers && !v->cache_off && v->width > 0 && v->height > 0 && (c = view_cache(v))) {
    overlay_layer_st *l = &c->layers[r->layer];
    if (r->draw_layer(v, r->rec, l, geometry_key(v), nullptr) == 0 && OverlayLayerPaint(l, v->cr) == 0) return;
    OverlayLayerDrop(l);
  }
  draw_straight(v, r);
}

static void draw_overlay(view_st *v, const ovl_row_st *r) {
  if (!overlay_cached(r))
    draw_straight(v, r);
  else if (r->flags & OVL_BLOCKS)
    block_layer(v, r);
  else
    cached_layer(v, r);
}

// 1 when an overlay of the live pass is registered: the frame below is then kept for top-only frames.
static int live_overlays(const view_st *v) {
  VIEW_EACH_OVERLAY(v, r) if (r->pass & VIEW_OVERLAYS_LIVE) return 1;
  return 0;
}

// *key := a mix of everything a frame composed from cached tiles shows but the overlays' data:
// the tiles of the slots (a cached tile's picture never changes; tiles go only when the loader's
// epochs move), the settings, the view's place and grid, the scale bar's state and which overlays
// are registered, and the keys of the overlays drawn without a layer. RC_BAD_ARGUMENT when the frame holds
// something without a key (an overlay without a key function, or whose key function has none now)
// or an active selection.
static int base_key(view_st *v, uint64_t *key) {
  if (v->cache_off || (v->sel_state & SEL_ACTIVE) || !v->slots || !v->conf) return RC_BAD_ARGUMENT;
  uint64_t h = geometry_key(v);
  VIEW_EACH_OVERLAY(v, r) {
    if (!(r->pass & (VIEW_OVERLAYS_FRAME | VIEW_OVERLAYS_LIVE))) continue;
    uint64_t k = 0;
    if (!r->key || (!overlay_cached(r) && r->key(v, r->rec, &k) != 0)) return RC_BAD_ARGUMENT;
    if (!overlay_cached(r)) OvlHashWord(&h, k);  // drawn into the frame itself: part of its base
  }
  OvlHashBytes(&h, v->conf, sizeof(conf_st));
  OvlHashWord(&h, ((uint64_t)(uint32_t)v->slot_queue_epoch << 32) ^ (uint32_t)v->slot_grid_epoch);
  OvlHashWord(&h, ((uint64_t)(uint32_t)v->x_off << 32) ^ (uint32_t)v->y_off);
  OvlHashWord(&h, ((uint64_t)(uint32_t)v->col0 << 32) ^ (uint32_t)v->row0);
  OvlHashWord(&h, ((uint64_t)(uint32_t)v->cols << 32) ^ (uint32_t)v->rows);
  for (int i = 0; i < v->cols * v->rows; i++) OvlHashP(&h, v->slots[i].tile);
  OvlHashWord(&h, ((uint64_t)v->scale_flags << 32) ^ (uint32_t)v->pending_scale);
  OvlHashWord(&h, view_read_flags(v) & (VIEW_DRAGGING | VIEW_ROUTE_INFO));
  VIEW_EACH_OVERLAY(v, r) if (overlay_cached(r)) OvlHashP(&h, r->rec);
  *key = h;
  return 0;
}

// The keys of the cached overlays' data, by row.
struct overlay_keys_st {
  uint64_t data[OVL_TABLE_MAX];
};

static uint64_t mix_frame_key(const view_st *v, uint64_t base, const overlay_keys_st &k) {
  uint64_t h = base;
  for (int i = 0; i < v->overlays.count; i++)
    if (overlay_cached(&v->overlays.rows[i])) OvlHashWord(&h, k.data[i]);
  return h;
}

// *key := the base key mixed with every overlay's data; *base := the base key. RC_BAD_ARGUMENT as base_key
// or when an overlay has no key.
static int frame_key(view_st *v, uint64_t *key, uint64_t *base = nullptr) {
  uint64_t b = 0;
  overlay_keys_st k = {};
  if (base_key(v, &b) != 0) return RC_BAD_ARGUMENT;
  for (int i = 0; i < v->overlays.count; i++) {
    const ovl_row_st *r = &v->overlays.rows[i];
    if (overlay_cached(r) && r->key(v, r->rec, &k.data[i]) != 0) return RC_BAD_ARGUMENT;
  }
  *key = mix_frame_key(v, b, k);
  if (base) *base = b;
  return 0;
}

// Puts the kept copy of the last frame into the view's surface when it was composed for key. 1
// done; 0 not.
static int reuse_frame(view_st *v, uint64_t key) {
  overlay_cache_st *c = v->cache;
  if (!c || !c->frame_valid || c->frame_key != key || !c->frame || c->frame_moved) return 0;
  return OverlayCopyPixels(v->surface, c->frame) == 0;
}

// Keeps a copy of the frame just composed for key, unless its data changed meanwhile; saved
// tells whether the frame put its lower layers into the saved pixels.
static void keep_frame(view_st *v, uint64_t key, int saved) {
  overlay_cache_st *c = view_cache(v);
  if (!c) return;
  c->frame_valid = 0;
  c->under_valid = 0;
  c->frame_moved = 0;
  uint64_t after = 0, base = 0;
  if (frame_key(v, &after, &base) != 0 || after != key || !view_sized(v, &c->frame)) return;
  if (OverlayCopyPixels(c->frame, v->surface) != 0) return;
  c->frame_key = key;
  c->frame_base = base;
  c->frame_saved = saved;
  c->frame_valid = 1;
  c->under_valid = c->under_pending && c->under;
}

// ---- Frames composed in parts ----
// A frame whose base key equals the kept frame's differs from it only where its layers changed:
// the layers are brought up to date first, each marking the blocks whose pixels it changed, and
// only those blocks are composed again, from the tiles up, over a copy of the kept frame.

// How a layer changed in update_layer.
#define LAYER_SAME 0
#define LAYER_PAINTED 1
#define LAYER_MOVED 2  // a placed picture moved from (*ox, *oy)

// Brings a cached layer up to date without painting it into the frame, marking in mask the blocks
// it painted before and after; *data := the data key it shows; *how := LAYER_*. 0; RC_BAD_ARGUMENT
// when the layer is not a picture of the kept frame's or its data changed while it was painted
// (the frame is then composed whole).
static int update_layer(view_st *v, const ovl_row_st *r, uint8_t *mask, uint64_t *data, int *how, int32_t *ox,
                        int32_t *oy) {
  overlay_layer_st *l = &v->cache->layers[r->layer];
  uint64_t key = 0;
  *how = LAYER_SAME;
  if (r->key(v, r->rec, &key) != 0) return RC_BAD_ARGUMENT;
  *data = key;
  OvlHashWord(&key, geometry_key(v));
  if (!l->valid || l->width != v->width || l->height != v->height) return RC_BAD_ARGUMENT;
  if (l->key == key) return 0;
  place_st p;
  const bool placed = row_place(v, r, &p);
  if (placed && placed_fresh(l, v, p) && l->ox == p.x - p.r && l->oy == p.y - p.r) {
    place_layer(l, p, key);  // the same picture at the same place
    return 0;
  }
  OverlayLayerMarkPainted(l, mask);
  if (placed && placed_fresh(l, v, p)) {
    *how = LAYER_MOVED;
    *ox = l->ox, *oy = l->oy;
    place_layer(l, p, key);
  } else {
    *how = LAYER_PAINTED;
    int painted = placed ? paint_placed(v, l, r, p, key) : RC_BAD_ARGUMENT;
    if (painted < 0) painted = paint_layer(v, l, r, key);
    if (painted != 0) {
      OverlayLayerDrop(l);
      return RC_BAD_ARGUMENT;
    }
  }
  OverlayLayerMarkPainted(l, mask);
  return 0;
}

// The blocks the scale bar and rose paint in frames of this base key, as the painted boxes of a
// layer: found by painting them into a transparent picture. Null when they cannot be had.
static const overlay_layer_st *scale_blocks(view_st *v, uint64_t base) {
  overlay_layer_st *l = &v->cache->layers[OVL_LAYER_SCALE];
  if (OverlayLayerFresh(l, base, v->width, v->height)) return l;
  cairo_surface_t *s = OverlayLayerStart(l, v->width, v->height);
  if (!s) return nullptr;
  cairo_t *frame = v->cr;
  v->cr = cairo_create(s);
  VIEW_OVERLAY(v, S57ViewDrawInfoScale(v));
  cairo_destroy(v->cr);
  v->cr = frame;
  return OverlayLayerFinish(l, base) == 0 ? l : nullptr;
}

// Copies the rows of the blocks set in mask from the view's surface into its saved pixels (save)
// or back.
static void saved_blocks(view_st *v, const uint8_t *mask, bool save) {
  cairo_surface_flush(v->surface);
  unsigned char *data = cairo_image_surface_get_data(v->surface);
  const int stride = cairo_image_surface_get_stride(v->surface), w = v->width;
  OverlayMaskEachRun(mask, v->width, v->height, [&](const ovl_box_st &b) {
    for (int y = b.y; y < b.y + b.h; y++) {
      unsigned char *frame = data + (size_t)y * stride + (size_t)b.x * 4, *kept = v->saved + ((size_t)y * w + b.x) * 4;
      memcpy(save ? kept : frame, save ? frame : kept, (size_t)b.w * 4);
    }
    return true;
  });
  if (!save) cairo_surface_mark_dirty(v->surface);
}

// The tiles of the slots in the blocks set in mask, copied as blit_tiles copies them.
static void blit_tiles_in(view_st *v, const uint8_t *mask) {
  cairo_t *cr = v->cr;
  std::vector<ovl_box_st> runs((size_t)OverlayMaskCols(v->width) * OverlayMaskRows(v->height));
  const int n = OverlayMaskRuns(mask, v->width, v->height, runs.data(), (int32_t)runs.size());
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  for (int j = 0; j < v->rows; j++)
    for (int i = 0; i < v->cols; i++) {
      tile_st *t = v->slots[(size_t)j * v->cols + i].tile;
      if (!t || !t->surface) continue;
      const int x = i * v->tile_w - v->x_off, y = (v->rows - 1 - j) * v->tile_h - v->y_off;
      cairo_new_path(cr);
      bool any = false;
      for (int k = 0; k < n; k++) {
        const ovl_box_st &b = runs[k];
        const int x0 = b.x > x ? b.x : x, y0 = b.y > y ? b.y : y;
        const int x1 = b.x + b.w < x + v->tile_w ? b.x + b.w : x + v->tile_w;
        const int y1 = b.y + b.h < y + v->tile_h ? b.y + b.h : y + v->tile_h;
        if (x0 >= x1 || y0 >= y1) continue;
        cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
        any = true;
      }
      if (!any) continue;
      cairo_surface_set_device_offset(t->surface, 0, 0);
      cairo_set_source_surface(cr, t->surface, x, y);
      cairo_fill(cr);
    }
  cairo_new_path(cr);
  cairo_restore(cr);
}

static int tiles_cover_view(const view_st *view);

// The frame where only the top layer of the live pass moved, a placed picture: the pixels under
// it in the kept frame with the picture laid over them at its place. The kept frame keeps the
// picture's place before (frame_moved). false when that cannot be (the view's surface may hold
// anything then).
static bool top_moved(view_st *v, overlay_layer_st *top, const uint8_t *mask) {
  overlay_cache_st *c = v->cache;
  if (OverlayLayerPaintSpans(top, v->surface, c->under, top->ox, top->oy) != 0) return false;
  c->frame_moved = 1;
  int count = 0;
  for (int i = 0; i < OverlayMaskCols(v->width) * OverlayMaskRows(v->height); i++) count += mask[i] != 0;
  c->frame_blocks = count > 0 ? count : 1;
  return true;
}

// Composes the frame from the kept frame of the same base key, again only in the blocks where the
// overlays changed (none: a copy). 1 done (the kept frame is now this one); 0 not possible, the
// view's surface untouched (the layers may have been brought up to date).
static int update_frame(view_st *v, uint64_t base) {
  overlay_cache_st *c = v->cache;
  if (!c || !c->frame_valid || !c->frame || c->frame_base != base || !v->conf->palette || !tiles_cover_view(v))
    return 0;
  const int saves = live_overlays(v);
  if (saves != c->frame_saved || (saves && (!v->saved_valid || !v->saved ||
                                           (size_t)v->saved_size != (size_t)v->width * v->height * 4)))
    return 0;
  const int bc = OverlayMaskCols(v->width), br = OverlayMaskRows(v->height), nb = bc * br;
  if (c->mask_size < 3 * nb) {
    uint8_t *m = (uint8_t *)realloc(c->mask, 3 * (size_t)nb);
    if (!m) return 0;
    c->mask = m;
    c->mask_size = 3 * nb;
  }
  // mask: the blocks that change; below: those whose pixels under the routes and the own ship
  // change too (the rest come back from the saved pixels); kept: mask without below.
  uint8_t *mask = c->mask, *below = mask + nb, *kept = below + nb;
  memset(mask, 0, 2 * (size_t)nb);
  overlay_keys_st k = {};
  // A placed layer of the live pass that only moved, and nothing else changed: see top_moved.
  overlay_layer_st *moved = nullptr;
  int32_t changed = 0;
  const ovl_row_st *top = top_placed(v);
  int top_how = LAYER_SAME;
  int32_t top_x = 0, top_y = 0;  // the top placed layer's place before, when it moved
  // Layers of the frame pass change the pixels under the live ones: their blocks go to below.
  for (int i = 0; i < v->overlays.count; i++) {
    const ovl_row_st *r = &v->overlays.rows[i];
    if (!overlay_cached(r)) continue;
    uint8_t *marks = (r->pass & VIEW_OVERLAYS_LIVE) ? mask : below;
    if (r->flags & OVL_BLOCKS) {
      overlay_layer_st *l = &c->layers[r->layer];
      if (!l->valid) return 0;  // the kept frame has it drawn straight
      if (r->draw_layer(v, r->rec, l, geometry_key(v), &k.data[i]) != 0 || !l->dirty) {
        OverlayLayerDrop(l);
        return 0;
      }
      int any = 0;
      for (int j = 0; j < nb; j++) marks[j] |= l->dirty[j], any |= l->dirty[j];
      changed += any != 0;
    } else {
      int how = LAYER_SAME;
      int32_t ox = 0, oy = 0;
      if (update_layer(v, r, marks, &k.data[i], &how, &ox, &oy)) return 0;
      changed += how != LAYER_SAME;
      if (how == LAYER_MOVED && (r->pass & VIEW_OVERLAYS_LIVE)) moved = &c->layers[r->layer];
      if (r == top) top_how = how, top_x = ox, top_y = oy;
    }
  }
  overlay_layer_st *top_l = top ? &c->layers[top->layer] : nullptr;
  if (changed == 1 && moved && moved == top_l && c->under_valid && top_moved(v, moved, mask)) {
    c->frame_key = mix_frame_key(v, base, k);
    return 1;
  }
  // The kept frame without the top layer's last moves: it is laid there at its place before.
  if (c->frame_moved) {
    if (!c->under_valid || !top_l || !top_l->valid || (top_how == LAYER_PAINTED)) return 0;
    const int32_t x = top_how == LAYER_MOVED ? top_x : top_l->ox, y = top_how == LAYER_MOVED ? top_y : top_l->oy;
    if (OverlayLayerPaintSpans(top_l, c->frame, c->under, x, y) != 0) return 0;
    c->frame_moved = 0;
  }
  if (!saves) memcpy(below, mask, (size_t)nb);  // nothing saved to take pixels from
  int scale = 0, nbelow = 0;
  for (int i = 0; i < nb; i++) nbelow += below[i] != 0;
  if (nbelow && !(v->conf->chart_flags & CONF_CF_HIDE_SCALE)) {
    const overlay_layer_st *sl = scale_blocks(v, base);
    if (!sl) return 0;
    if (OverlayLayerMeets(sl, below)) {
      OverlayLayerMarkPainted(sl, below);
      scale = 1;
    }
  }
  int count = 0, nkept = 0;
  for (int i = 0; i < nb; i++) {
    kept[i] = mask[i] && !below[i];
    mask[i] |= below[i];
    count += mask[i] != 0;
    nkept += kept[i];
  }
  // Most of the frame: composing it whole costs no more.
  if (2 * count > nb) return 0;
  if (OverlayCopyPixels(v->surface, c->frame) != 0) return 0;
  if (count) {
    v->cr = cairo_create(v->surface);
    if (nkept) saved_blocks(v, kept, false);
    if (nbelow) {
      blit_tiles_in(v, below);
      VIEW_EACH_OVERLAY(v, r) {
        if (overlay_cached(r) && !(r->pass & VIEW_OVERLAYS_LIVE)) OverlayLayerPaintIn(&c->layers[r->layer], v->cr, below);
      }
      if (scale) VIEW_OVERLAY(v, S57ViewDrawInfoScale(v));
      if (saves) saved_blocks(v, below, true);
    }
    VIEW_EACH_OVERLAY(v, r) {
      if (!overlay_cached(r) || !(r->pass & VIEW_OVERLAYS_LIVE)) continue;
      if (r == top && c->under_valid) OverlayCopyBlocks(c->under, v->surface, mask);
      OverlayLayerPaintIn(&c->layers[r->layer], v->cr, mask);
    }
    cairo_destroy(v->cr);
    v->cr = nullptr;
    cairo_surface_flush(v->surface);
    OverlayCopyBlocks(c->frame, v->surface, mask);
  }
  c->frame_key = mix_frame_key(v, base, k);
  c->frame_blocks = count;
  return 1;
}

void ViewDrawOverlays(view_st *view, int passes, int dragging) {
  if (!view || !view->cr) return;
  // A new frame: the overlays' labels stack from the first one on.
  if (passes & VIEW_OVERLAYS_FRAME) TXBStackClear(&view->labels);
  const ovl_row_st *top = frame_layers && frame_steady && view->cache && (passes & VIEW_OVERLAYS_LIVE) ? top_placed(view) : nullptr;
  VIEW_EACH_OVERLAY(view, r) {
    if (!(r->pass & passes) || (dragging && (r->flags & OVL_NOT_DRAGGING))) continue;
    if (r == top) keep_under(view);
    VIEW_OVERLAY(view, draw_overlay(view, r));
  }
}

// 1 when every slot holds a tile picture of the full tile size and the slot block covers the view.
static int tiles_cover_view(const view_st *view) {
  if (view->x_off < 0 || view->y_off < 0 || (int64_t)view->cols * view->tile_w - view->x_off < view->width ||
      (int64_t)view->rows * view->tile_h - view->y_off < view->height)
    return 0;
  for (int k = 0; k < view->cols * view->rows; k++) {
    const tile_st *t = view->slots[k].tile;
    if (!t || !t->surface || cairo_surface_get_type(t->surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_width(t->surface) < view->tile_w ||
        cairo_image_surface_get_height(t->surface) < view->tile_h)
      return 0;
  }
  return 1;
}

static void blit_tiles(view_st *view) {
  if (!direct_busy(view)) TileFree(&view->direct);
  // Tiles start as the opaque background, so tiles covering the view hide it whole and are
  // copied rather than blended.
  int copy = view->conf && view->conf->palette && tiles_cover_view(view);
  if (!copy) LoaderPaintBackground(view->surface, view->conf);
  view->cr = cairo_create(view->surface);
  cairo_t *cr = view->cr;
  if (copy) cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  for (int j = 0; j < view->rows; j++)
    for (int i = 0; i < view->cols; i++) {
      tile_st *t = view->slots[(size_t)j * view->cols + i].tile;
      if (!t || !t->surface) continue;
      cairo_surface_set_device_offset(t->surface, 0, 0);
      double x = (double)i * view->tile_w - view->x_off;
      double y = (double)(view->rows - 1 - j) * view->tile_h - view->y_off;
      cairo_set_source_surface(cr, t->surface, x, y);
      cairo_rectangle(cr, x, y, view->tile_w, view->tile_h);
      cairo_fill(cr);
    }
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

int S57ViewDrawD(view_st *view, int flags) {
  if (!view_usable(view)) return RC_BAD_ARGUMENT;
  loader_st *loader = view->loader;
  uint32_t loader_flags = loader->flags;
  int forced = (flags & VIEW_DRAW_FORCE) != 0;
  int wake = 0;
  int lay = S57ViewCheckAndMove(view, forced, &wake);
  if (lay == -1) return RC_BAD_ARGUMENT;
  view_clear_flags(view, VIEW_DRAWN_DIRECT);
  if (lay == 0) view->saved_valid = 0;
  // A forced frame draws every overlay anew.
  if (forced) OverlayCacheDrop(view->cache);
  if (view->cr) {
    cairo_destroy(view->cr);
    view->cr = nullptr;
  }

  int top_only = 0, keyed = 0, reused = 0, reuse_only = 0, changing = 0, saved = 0;
  uint64_t fkey = 0, fbase = 0;
  if ((flags & VIEW_DRAW_TOP) && lay == -16 && view->saved_valid &&
      auxViewSurfRestore(view) == 0) {
    view->cr = cairo_create(view->surface);
    top_only = 1;
  }

  if (!top_only) {
    view_lock(view);
    if (forced) view->epoch++;
    uint32_t f = view->flags;
    view_unlock(view);

    if ((flags & VIEW_DRAW_NOWAIT) && (f & VIEW_DIRECT_REQUEST) && !(f & VIEW_DIRECT_READY)) {
      if (wake) LoaderPokeTodo(loader);
      view_set_flags(view, VIEW_REDRAW_PENDING);
      return RC_PROTECTED;
    }

    int complete = S57ViewCheckComplete(view) == 1, direct = 0;
    if (complete)
      view->direct_count = 0;  // complete at the very first look
    else
      direct = S57ViewCheckDirect(view) == 1;
    if ((loader_flags & 0x2) && !complete && !direct && !(flags & VIEW_DRAW_NOWAIT)) {
      int looks = forced ? 1 : view->direct_count > 0 ? 50 : 25;
      if (wake) {
        LoaderPokeTodo(loader);
        wake = 0;
      }
      for (int k = 1; k < looks; k++) {
        thr_event_timedwait_ms(&loader->tile_ready_event, 50);
        if (S57ViewCheckComplete(view) == 1) {
          complete = 1;
          break;
        }
        if (S57ViewCheckDirect(view) == 1) {
          direct = 1;
          break;
        }
      }
    }
    if (!direct) {
      wait_direct_idle(view);
      view_clear_flags(view, VIEW_DIRECT_REQUEST | VIEW_DIRECT_READY);
    }

    if (direct || complete) {
      if ((flags & (VIEW_DRAW_FORCE | VIEW_DRAW_NOWAIT)) || (f & VIEW_REDRAW_PENDING)) redraw_notify(view);
      if (direct) {
        view_lock(view);
        auxViewSurfCopy(view->surface, view->direct.surface);
        view->flags &= ~VIEW_DIRECT_REQUEST;
        view_unlock(view);
      } else if (!forced) {
        // Every slot holds a cached tile: a frame showing the same as the kept one is a copy, one
        // that differs only in overlays is the copy composed again where they changed.
        keyed = base_key(view, &fbase) == 0;
        changing = keyed && view_cache(view) &&
                   OvlChangingEveryFrame(&view->cache->frame_seen, &view->cache->frame_streak, fbase);
        if (keyed && !changing && update_frame(view, fbase)) {
          reused = 1;
        } else {
          keyed = keyed && frame_key(view, &fkey) == 0;
          reused = reuse_only = keyed && reuse_frame(view, fkey);
        }
        if (reused) {
          if (!direct_busy(view)) TileFree(&view->direct);
          if (reuse_only) view->cache->frame_blocks = 0;
        } else {
          blit_tiles(view);
        }
      } else {
        view->direct_count++;
        S57ViewDrawDirect(view);
      }
    } else {
      if ((flags & VIEW_DRAW_NOWAIT) && ((flags & VIEW_DRAW_BGDIRECT) || !(loader_flags & 0x2))) {
        S57ViewPrepareDirect(view);
        if (wake) LoaderPokeTodo(loader);
        view_set_flags(view, VIEW_REDRAW_PENDING);
        return RC_NOT_FOUND;
      }
      if (flags & VIEW_DRAW_NOWAIT) {
        if (wake) LoaderPokeTodo(loader);
        view_set_flags(view, VIEW_REDRAW_PENDING);
        return RC_NOT_FOUND;
      }
      view->direct_count++;
      S57ViewDrawDirect(view);
    }
    if (!view->cr) view->cr = cairo_create(view->surface);
  }

  if (view->cache) view->cache->under_pending = 0;
  if (!reused) {  // else the overlays are in the copy
    frame_steady = keyed && !changing;
    if (!top_only) {
      uint32_t vf = view_read_flags(view);
      frame_layers = 1;
      ViewDrawOverlays(view, VIEW_OVERLAYS_FRAME, (vf & VIEW_DRAGGING) != 0);
      frame_layers = 0;
      if (!(view->conf->chart_flags & CONF_CF_HIDE_SCALE)) VIEW_OVERLAY(view, S57ViewDrawInfoScale(view));
      cairo_surface_flush(view->surface);
      // Kept for top-only frames; without top overlays such a frame composes anew, which costs
      // about what the copy does.
      if (live_overlays(view) || (view->sel_state & SEL_ACTIVE))
        saved = auxViewSurfSave(view, nullptr) == 0;
      else
        view->saved_valid = 0;
    }

    frame_layers = 1;
    ViewDrawOverlays(view, VIEW_OVERLAYS_LIVE, 0);
    frame_layers = 0;
    frame_steady = 0;
    if (view->sel_state & SEL_ACTIVE) VIEW_OVERLAY(view, SelectorDraw(view));
  }
  cairo_destroy(view->cr);
  view->cr = nullptr;
  cairo_surface_flush(view->surface);
  if (!reused && view->cache) view->cache->frame_blocks = -1;
  if (keyed && !reused && !changing)
    keep_frame(view, fkey, saved);
  else if (!reused && view->cache)
    view->cache->frame_valid = view->cache->under_valid = 0;  // the kept frame may no longer match the saved pixels
  if (wake) LoaderPokeTodo(loader);
  return 0;
}
