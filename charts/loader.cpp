// Tile loader and tile cache: request queue, background composition thread, guarded composition steps, eviction by queue epochs.
#include "charts/loader.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "base/rc.h"
#include "charts/bsb.h"
#include "charts/cellmgr.h"
#include "charts/cellsel.h"
#include "charts/celltype.h"
#include "charts/imgchart.h"
#include "charts/outline.h"
#include "base/conf.h"
#include "symbols/palette.h"

// ---- Shared counters: written under their lock, read by other threads without it ----

static inline int32_t auxLoad(const int32_t *p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
static inline void auxStore(int32_t *p, int32_t v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }
static inline int32_t auxRaise(int32_t *p) { return __atomic_add_fetch(p, 1, __ATOMIC_ACQ_REL); }

// ---- Cache list (the caller holds list_lock) ----

static int auxKeyMatch(const tile_st *tile, const tile_req_st *req) {
  return tile->col == req->col && tile->row == req->row && tile->scale == req->scale &&
         tile->rotation == req->rotation;
}

static tile_st *auxCacheFind(loader_st *loader, const tile_req_st *req) {
  for (tile_st *t = loader->cache; t; t = t->next)
    if (auxKeyMatch(t, req)) return t;
  return nullptr;
}

static void auxCacheLink(loader_st *loader, tile_st *tile) {
  tile->next = loader->cache;
  if (loader->cache) loader->cache->prev_link = &tile->next;
  tile->prev_link = &loader->cache;
  loader->cache = tile;
}

static void auxCacheUnlink(tile_st *tile) {
  if (!tile->prev_link) return;
  *tile->prev_link = tile->next;
  if (tile->next) tile->next->prev_link = tile->prev_link;
  tile->next = nullptr;
  tile->prev_link = nullptr;
}

// Takes the whole cache list out of the loader; the tiles are then the caller's.
static tile_st *auxCacheDetach(loader_st *loader) {
  tile_st *head = loader->cache;
  loader->cache = nullptr;
  if (head) head->prev_link = nullptr;
  return head;
}

static void auxTileDestroy(tile_st *tile) {
  TileFree(tile);
  free(tile);
}

// Frees a detached chain of tiles linked by next.
static void auxTileDestroyChain(tile_st *head) {
  while (head) {
    tile_st *next = head->next;
    auxTileDestroy(head);
    head = next;
  }
}

// ---- Registered overlays and layer kinds ----

// Operations on POI layer entries; set at start-up.
static const ovl_layer_ops_st *poi_ops;

void LoaderPoiLayerOps(const ovl_layer_ops_st *ops) { __atomic_store_n(&poi_ops, ops, __ATOMIC_RELEASE); }

static const ovl_layer_ops_st *auxPoiOps(void) { return __atomic_load_n(&poi_ops, __ATOMIC_ACQUIRE); }

int LoaderOverlayRegister(loader_st *loader, const ovl_row_st *row) {
  if (!loader || !row || !(loader->flags & LOADER_INIT)) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&loader->grid_lock);
  int rc = OvlTableAdd(&loader->overlays, row, 1);
  pthread_mutex_unlock(&loader->grid_lock);
  return rc;
}

int LoaderOverlayUnregister(loader_st *loader, const char *name) {
  if (!loader || !name || !(loader->flags & LOADER_INIT)) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&loader->grid_lock);
  int rc = OvlTableRemove(&loader->overlays, name);
  pthread_mutex_unlock(&loader->grid_lock);
  return rc;
}

// ---- Tiles ----

int TileLayerRefDown(tile_layer_st *l) {
  if (!l) return RC_BAD_ARGUMENT;
  if (!(l->flags & LAYER_REF)) return 0;
  if ((l->flags & LAYER_CELL) && l->cell) CellInfoRefDown(l->cell);
  if ((l->flags & LAYER_IMAGE) && l->image) ImgInfoRefDown(l->image);
  const ovl_layer_ops_st *ops = auxPoiOps();
  if ((l->flags & LAYER_POI) && l->poi_cell && ops && ops->ref_down) ops->ref_down(l->poi_cell);
  l->flags &= ~LAYER_REF;
  return 0;
}

int TileFreeData(tile_st *tile) {
  if (!tile) return RC_BAD_ARGUMENT;
  tile_layer_st *layers = (tile_layer_st *)tile->layers.items;
  for (int i = 0; layers && i < tile->layers.count; i++) TileLayerRefDown(&layers[i]);
  free(tile->layers.items);
  memset(&tile->layers, 0, sizeof(tile->layers));
  free(tile->navaids.items);
  memset(&tile->navaids, 0, sizeof(tile->navaids));
  return 0;
}

int TileFree(tile_st *tile) {
  if (!tile) return RC_BAD_ARGUMENT;
  TileFreeData(tile);
  if (tile->surface) cairo_surface_destroy(tile->surface);
  memset(tile, 0, sizeof(*tile));
  return 0;
}

// ---- Life cycle ----

int LoaderInit(loader_st *loader, cell_mgr_st *cells, grid_st *grid, conf_st *conf) {
  if (!loader || !cells || !grid || !conf) return RC_BAD_ARGUMENT;
  memset(loader, 0, sizeof(*loader));
  if (pthread_mutex_init(&loader->list_lock, nullptr) != 0) return RC_BAD_ARGUMENT;
  if (pthread_mutex_init(&loader->grid_lock, nullptr) != 0) {
    pthread_mutex_destroy(&loader->list_lock);
    return RC_BAD_ARGUMENT;
  }
  thr_event_st *events[3] = {&loader->work_event, &loader->exited_event, &loader->tile_ready_event};
  for (int i = 0; i < 3; i++) {
    if (thr_event_init(events[i]) != 0) {
      while (--i >= 0) thr_event_destroy(events[i]);
      pthread_mutex_destroy(&loader->grid_lock);
      pthread_mutex_destroy(&loader->list_lock);
      memset(loader, 0, sizeof(*loader));
      return RC_BAD_ARGUMENT;
    }
  }
  loader->cells = cells;
  loader->grid = grid;
  loader->conf = conf;
  loader->cache = nullptr;
  loader->queue_len = 0;
  loader->queue_epoch = 1;
  loader->grid_epoch = 1;
  loader->flags = LOADER_INIT;
  // Marked running before the start, so that a shutdown right after this call waits for the
  // thread instead of racing its first steps.
  loader->running = 1;
  if (thr_create(&loader->thread, LoaderBGRun, loader) != 0) {
    loader->running = 0;
    LoaderFree(loader);
    return RC_BAD_ARGUMENT;
  }
  loader->flags |= LOADER_THREAD;
  pthread_mutex_lock(&loader->grid_lock);
  grid->epoch = loader->grid_epoch;
  pthread_mutex_unlock(&loader->grid_lock);
  return 0;
}

// Waits until the thread has left and set exited_event. running is cleared by the thread under
// the event's own mutex, so once this returns the thread touches the loader no more.
static void auxWaitExited(loader_st *loader) {
  thr_event_st *ev = &loader->exited_event;
  pthread_mutex_lock(&ev->mutex);
  while (auxLoad(&loader->running) != 0) pthread_cond_wait(&ev->cond, &ev->mutex);
  ev->signalled = 0;
  pthread_mutex_unlock(&ev->mutex);
}

int LoaderShutdown(loader_st *loader) {
  if (!loader) return RC_BAD_ARGUMENT;
  auxStore(&loader->stop, 1);
  if (loader->flags & LOADER_THREAD) {
    thr_event_set(&loader->work_event);
    auxWaitExited(loader);
    loader->flags &= ~LOADER_THREAD;
  }
  return 0;
}

int LoaderFree(loader_st *loader) {
  if (!loader) return RC_BAD_ARGUMENT;
  if (loader->flags & LOADER_INIT) {
    LoaderShutdown(loader);
    pthread_mutex_lock(&loader->list_lock);
    tile_st *chain = auxCacheDetach(loader);
    loader->queue_len = 0;
    pthread_mutex_unlock(&loader->list_lock);
    auxTileDestroyChain(chain);
    thr_event_destroy(&loader->tile_ready_event);
    thr_event_destroy(&loader->exited_event);
    thr_event_destroy(&loader->work_event);
    pthread_mutex_destroy(&loader->grid_lock);
    pthread_mutex_destroy(&loader->list_lock);
    thr_destroy(&loader->thread);
  }
  memset(loader, 0, sizeof(*loader));
  return 0;
}

// ---- Requests and the cache ----

int LoaderRequestTiles(loader_st *loader, tile_req_st *requests, int count) {
  if (!loader || (!requests && count > 0)) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&loader->list_lock);
  int32_t epoch = loader->queue_epoch;
  for (int i = 0; i < count; i++) {
    tile_req_st *req = &requests[i];
    if (req->tile) {
      req->tile->used = epoch;
      continue;
    }
    tile_st *cached = auxCacheFind(loader, req);
    if (cached) {
      cached->used = epoch;
      req->tile = cached;
      continue;
    }
    if (loader->queue_len >= LOADER_QUEUE_MAX) continue;
    tile_req_st *slot = &loader->queue[loader->queue_len++];
    *slot = *req;
    slot->tile = nullptr;
  }
  pthread_mutex_unlock(&loader->list_lock);
  return 0;
}

int LoaderResetTodo(loader_st *loader) {
  if (!loader) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&loader->list_lock);
  loader->queue_len = 0;
  auxStore(&loader->queue_epoch, loader->queue_epoch + 1);
  pthread_mutex_unlock(&loader->list_lock);
  return 0;
}

int LoaderPokeTodo(loader_st *loader) {
  if (!loader || !(loader->flags & LOADER_INIT)) return RC_BAD_ARGUMENT;
  thr_event_set(&loader->work_event);
  return 0;
}

int LoaderGetTileCache(loader_st *loader, tile_req_st *request) {
  if (!loader || !request) return RC_BAD_ARGUMENT;
  tile_st *cached = auxCacheFind(loader, request);
  if (!cached) return RC_NOT_FOUND;
  cached->used = loader->queue_epoch;
  request->tile = cached;
  return 0;
}

// ---- Composition ----

// One guarded step: under grid_lock (taken here for an ordinary tile, already held for a
// whole-view tile) the tile must still match the grid. 1 with the lock held; 0 with the lock
// released.
static int auxGuard(loader_st *loader, tile_st *tile, int whole, int *locked) {
  if (!whole) {
    pthread_mutex_lock(&loader->grid_lock);
    *locked = 1;
  }
  const grid_st *grid = loader->grid;
  if (tile->scale == grid->scale && tile->rotation == grid->rotation_rad &&
      tile->epoch == grid->epoch)
    return 1;
  pthread_mutex_unlock(&loader->grid_lock);
  *locked = 0;
  return 0;
}

// Whether a composition may go on: no whole-view composition started since it began (abort0), and
// for a tile of the queue (qe not 0) its request is still wanted: a tile composed after the queue
// was reset or cleared would be thrown away.
static int auxGoOn(loader_st *loader, int32_t abort0, int32_t qe) {
  return auxLoad(&loader->abort_count) == abort0 && (qe == 0 || auxLoad(&loader->queue_epoch) == qe);
}

// Ends a guarded step of an ordinary tile.
static void auxStepEnd(loader_st *loader, int whole, int *locked) {
  if (whole || !*locked) return;
  pthread_mutex_unlock(&loader->grid_lock);
  *locked = 0;
}

// Steps 3 and 4 for the layers selected on the tile: 1 when done, 0 when cancelled (the lock then
// released).
static int auxComposeLayers(loader_st *loader, tile_st *tile, int whole, int *locked, int32_t abort0, int32_t qe,
                            int32_t ge) {
  grid_st *grid = loader->grid;
  conf_st *conf = loader->conf;
  const ovl_layer_ops_st *poi = auxPoiOps();
  // 3. Transform pass: each chart once per grid epoch, whatever the number of tiles it touches.
  const int n = tile->layers.count;
  for (int i = 0; i < n; i++) {
    if (!auxGuard(loader, tile, whole, locked)) return 0;
    tile_layer_st *l = &((tile_layer_st *)tile->layers.items)[i];
    if ((l->flags & LAYER_CELL) && l->cell) {
      area_info_st *cell = l->cell;
      if (cell->trans_epoch != (uint32_t)ge) {
        int rc = CellGridTransform(cell, grid, conf);
        if (rc == 0 || rc == RC_NOTHING) cell->trans_epoch = (uint32_t)ge;
      }
    } else if ((l->flags & LAYER_IMAGE) && l->image) {
      img_info_st *img = l->image;
      if (img->epoch != (uint32_t)ge && ImgGridTransform(img, grid, conf) == 0)
        img->epoch = (uint32_t)ge;
    } else if ((l->flags & LAYER_POI) && l->poi_cell && poi && poi->transform) {
      poi->transform(l->poi_cell, grid, (uint32_t)ge);
    }
    auxStepEnd(loader, whole, locked);
    if (!auxGoOn(loader, abort0, qe)) return 0;
  }

  // 4. Drawing pass, in selection order; entries whose transform failed are left out.
  for (int i = 0; i < n; i++) {
    if (!auxGoOn(loader, abort0, qe)) return 0;
    if (!auxGuard(loader, tile, whole, locked)) return 0;
    tile_layer_st *l = &((tile_layer_st *)tile->layers.items)[i];
    if ((l->flags & LAYER_CELL) && l->cell) {
      if (l->cell->trans_epoch == (uint32_t)ge)
        CellTileDraw(tile, l->cell, (l->flags & LAYER_CLIP) ? &l->clip : nullptr,
                     whole ? nullptr : (volatile int32_t *)&loader->abort_count);
    } else if ((l->flags & LAYER_IMAGE) && l->image) {
      if (l->image->epoch == (uint32_t)ge) ImgTileDraw(tile, l->image);
    } else if ((l->flags & LAYER_POI) && l->poi_cell && poi && poi->draw) {
      poi->draw(tile, l->poi_cell, (uint32_t)ge);
    }
    auxStepEnd(loader, whole, locked);
  }
  return auxGoOn(loader, abort0, qe);
}

// Tiles reaching past the date line show the charts found 360 degrees round: a copy of the tile
// moved by one turn of the Mercator plane selects and draws them on the same surface, so every
// drawer works as for an ordinary tile. 1 when done (or nothing to do), 0 when cancelled.
static int auxComposeAcrossDateLine(loader_st *loader, tile_st *tile, int whole, int *locked, int32_t abort0,
                                    int32_t qe, int32_t ge) {
  grid_st *grid = loader->grid;
  for (int side = 1; side >= -1; side -= 2) {
    if (side > 0 ? tile->env.maxx <= M_PI : tile->env.minx >= -M_PI) continue;
    const double dx = side * 2 * M_PI * grid->trans.a, dy = side * 2 * M_PI * grid->trans.d;
    tile_st wrap = *tile;
    memset(&wrap.layers, 0, sizeof wrap.layers);
    memset(&wrap.navaids, 0, sizeof wrap.navaids);
    wrap.next = nullptr;
    wrap.prev_link = nullptr;
    wrap.x0 -= dx;
    wrap.x1 -= dx;
    wrap.y0 -= dy;
    wrap.y1 -= dy;
    S57GridBackTileEnv(grid, &wrap);
    double ox = 0, oy = 0;
    if (tile->surface) cairo_surface_get_device_offset(tile->surface, &ox, &oy);
    int ok = auxGuard(loader, tile, whole, locked);
    if (ok) {
      CellMgrGetTile(loader->cells, &wrap);
      auxStepEnd(loader, whole, locked);
      ok = auxGoOn(loader, abort0, qe) && auxComposeLayers(loader, &wrap, whole, locked, abort0, qe, ge);
    }
    if (ok && (ok = auxGuard(loader, tile, whole, locked))) {
      CellKindsTileEnd(&wrap, loader->conf);
      auxStepEnd(loader, whole, locked);
    }
    if (tile->surface) cairo_surface_set_device_offset(tile->surface, ox, oy);
    TileFreeData(&wrap);
    if (!ok) return 0;
  }
  return 1;
}

// LoaderTileDraw; for a tile of the queue (qe not 0) also cancelled once the queue epoch differs
// from qe.
static int auxTileDraw(loader_st *loader, tile_st *tile, int32_t qe) {
  grid_st *grid = loader->grid;
  conf_st *conf = loader->conf;
  const int whole = (tile->flags & TILE_VIEW_LOCK) != 0;
  int locked = 0;
  int32_t abort0;
  int32_t ge;
  tile->flags &= ~TILE_INCOMPLETE;

  // Raised before waiting for the lock, so that a running ordinary composition (which holds it
  // for its current step) sees the change and lets go.
  if (whole)
    abort0 = auxRaise(&loader->abort_count);
  else
    abort0 = auxLoad(&loader->abort_count);

  // 1. Stamp, check the key, select the layers.
  pthread_mutex_lock(&loader->grid_lock);
  locked = 1;
  tile->epoch = grid->epoch;
  if (tile->scale != grid->scale || tile->rotation != grid->rotation_rad) goto incomplete;
  ge = loader->grid_epoch;
  // A withdrawn request reads no chart data.
  if (!auxGoOn(loader, abort0, qe)) goto incomplete;
  // Entries of an earlier composition go first (the chart selection expects no POI entries).
  TileFreeData(tile);
  CellMgrGetTile(loader->cells, tile);
  for (int i = 0; i < loader->overlays.count; i++) {
    const ovl_row_st *r = &loader->overlays.rows[i];
    if (r->get_tile) r->get_tile(r->rec, tile);
  }
  auxStepEnd(loader, whole, &locked);

  // 2.
  if (!auxGoOn(loader, abort0, qe)) goto incomplete;

  // 3, 4. The charts beyond the date line first, under the tile's own.
  if (!auxComposeAcrossDateLine(loader, tile, whole, &locked, abort0, qe, ge)) goto incomplete;
  if (!auxComposeLayers(loader, tile, whole, &locked, abort0, qe, ge)) goto incomplete;

  // 5. Navigation aids, then the registered overlays (stored tracks, tide stations) over all charts.
  if (!auxGuard(loader, tile, whole, &locked)) goto incomplete;
  CellKindsTileEnd(tile, conf);
  for (int i = 0; i < loader->overlays.count; i++) {
    const ovl_row_st *r = &loader->overlays.rows[i];
    if (r->draw_tile) r->draw_tile(tile, loader, r->rec);
  }
  if (conf && (conf->chart_flags & CONF_CF_TILE_FRAMES) && !whole) S57DrawTileOutline(tile);
  pthread_mutex_unlock(&loader->grid_lock);
  return 0;

incomplete:
  if (locked) pthread_mutex_unlock(&loader->grid_lock);
  tile->flags |= TILE_INCOMPLETE;
  return RC_CANCELLED;
}

int LoaderTileDraw(loader_st *loader, tile_st *tile) {
  if (!loader || !tile || !loader->grid) return RC_BAD_ARGUMENT;
  return auxTileDraw(loader, tile, 0);
}

void LoaderPaintBackground(cairo_surface_t *surface, const conf_st *conf) {
  if (!surface || !conf || !conf->palette) return;
  const rgb_st *c = &conf->palette[LOADER_BG_COLOUR];
  cairo_t *cr = cairo_create(surface);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgb(cr, c->r, c->g, c->b);
  cairo_paint(cr);
  cairo_destroy(cr);
}

// LoaderGetTileDraw; qe as for auxTileDraw.
static int auxGetTileDraw(loader_st *loader, tile_req_st *request, int32_t qe) {
  request->tile = nullptr;
  tile_st *tile = (tile_st *)calloc(1, sizeof(tile_st));
  if (!tile) return RC_NO_MEMORY;
  pthread_mutex_lock(&loader->grid_lock);
  int32_t w = loader->grid->tile_w, h = loader->grid->tile_h;
  cairo_surface_t *surface = nullptr;
  // Tiles come and go by the screenful: their pictures reuse the blocks of freed ones, cleared
  // only when no background will be painted over them.
  const conf_st *conf = loader->conf;
  if (w > 0 && h > 0) surface = BSBSurfaceCreateFor(w, h, !(conf && conf->palette));
  if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    pthread_mutex_unlock(&loader->grid_lock);
    if (surface) cairo_surface_destroy(surface);
    free(tile);
    return RC_NO_MEMORY;
  }
  tile->surface = surface;
  S57GridTileComp(loader->grid, tile, request->col, request->row);
  pthread_mutex_unlock(&loader->grid_lock);
  LoaderPaintBackground(surface, loader->conf);
  tile->scale = request->scale;
  tile->rotation = request->rotation;
  auxTileDraw(loader, tile, qe);
  tile->used = auxLoad(&loader->queue_epoch);
  request->tile = tile;
  return 0;
}

int LoaderGetTileDraw(loader_st *loader, tile_req_st *request) {
  if (!loader || !request || !loader->grid) return RC_BAD_ARGUMENT;
  return auxGetTileDraw(loader, request, 0);
}

// ---- Clearing and epochs ----

// Release of unreferenced chart, image and POI data.
static void auxReleaseData(loader_st *loader, int all) {
  if (loader->cells) {
    CellMgrReleaseCells(loader->cells, all);
    CellMgrFreeCells(loader->cells);
    CellMgrReleaseImages(loader->cells);
  }
  // The rows are read under grid_lock, the releases run without it.
  ovl_table_st rows;
  pthread_mutex_lock(&loader->grid_lock);
  rows = loader->overlays;
  pthread_mutex_unlock(&loader->grid_lock);
  for (int i = 0; i < rows.count; i++)
    if (rows.rows[i].release) rows.rows[i].release(rows.rows[i].rec);
}

static void auxRaiseGridEpoch(loader_st *loader) {
  pthread_mutex_lock(&loader->grid_lock);
  int32_t ge = auxRaise(&loader->grid_epoch);
  if (loader->grid) loader->grid->epoch = ge;
  pthread_mutex_unlock(&loader->grid_lock);
}

int LoaderCacheClear2(loader_st *loader, int flag) {
  if (!loader || !(loader->flags & LOADER_INIT)) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&loader->list_lock);
  auxStore(&loader->queue_epoch, loader->queue_epoch + 1);
  loader->queue_len = 0;
  tile_st *chain = auxCacheDetach(loader);
  pthread_mutex_unlock(&loader->list_lock);
  // The detached tiles are no longer reachable by anyone else; their references go before
  // the release below looks at the counts.
  auxTileDestroyChain(chain);
  if (flag) auxReleaseData(loader, 1);
  auxRaiseGridEpoch(loader);
  return 0;
}

int LoaderTrans(loader_st *loader) {
  if (!loader || !(loader->flags & LOADER_INIT)) return RC_BAD_ARGUMENT;
  // queue_epoch belongs to list_lock, grid_epoch to grid_lock; never both at once.
  pthread_mutex_lock(&loader->list_lock);
  auxStore(&loader->queue_epoch, loader->queue_epoch + 1);
  pthread_mutex_unlock(&loader->list_lock);
  auxRaiseGridEpoch(loader);
  return 0;
}

int LoaderReleaseDataInt(loader_st *loader, int flag) {
  if (!loader || !loader->conf) return RC_BAD_ARGUMENT;
  auxReleaseData(loader, flag);
  return 0;
}

// ---- The loader thread ----

// Eviction by age: a tile unused for more than the tile age is freed, its layer data after the
// tile-data age. The tile age counts at least 1, so the tiles that the view holds from the
// previous epoch survive until its requests restamp them.
static void auxEvict(loader_st *loader) {
  int32_t age = loader->conf ? loader->conf->tile_age : 6;
  int32_t data_age = loader->conf ? loader->conf->tile_data_age : 3;
  if (age < 1) age = 1;
  tile_st *dead = nullptr;
  pthread_mutex_lock(&loader->list_lock);
  int32_t e = loader->queue_epoch;
  tile_st *t = loader->cache;
  while (t) {
    tile_st *next = t->next;
    if (t->used + age < e) {
      auxCacheUnlink(t);
      t->next = dead;
      dead = t;
    } else if (t->used + data_age < e && (t->layers.items || t->navaids.items)) {
      TileFreeData(t);
    }
    t = next;
  }
  pthread_mutex_unlock(&loader->list_lock);
  auxTileDestroyChain(dead);
}

// Composes one snapshot of the queue.
static void auxRunQueue(loader_st *loader, int32_t n, int32_t e) {
  int i = 0;
  while (i < n && auxLoad(&loader->queue_epoch) == e && !auxLoad(&loader->stop)) {
    pthread_mutex_lock(&loader->list_lock);
    if (loader->queue_epoch != e) {
      pthread_mutex_unlock(&loader->list_lock);
      break;
    }
    tile_req_st req = loader->queue[i];
    req.tile = nullptr;
    tile_st *cached = auxCacheFind(loader, &req);
    if (cached) {
      cached->used = e;
      pthread_mutex_unlock(&loader->list_lock);
      i++;
      continue;
    }
    pthread_mutex_unlock(&loader->list_lock);
    if (auxLoad(&loader->queue_epoch) != e) break;

    if (auxGetTileDraw(loader, &req, e) != 0 || !req.tile) {
      i++;  // no tile could be created: skipped
      continue;
    }
    tile_st *tile = req.tile;
    pthread_mutex_lock(&loader->list_lock);
    if (loader->queue_epoch != e) {
      pthread_mutex_unlock(&loader->list_lock);
      auxTileDestroy(tile);
      break;
    }
    if (tile->flags & TILE_INCOMPLETE) {
      pthread_mutex_unlock(&loader->list_lock);
      auxTileDestroy(tile);
      continue;  // the same entry again
    }
    tile->used = e;
    auxCacheLink(loader, tile);
    thr_event_set(&loader->tile_ready_event);
    pthread_mutex_unlock(&loader->list_lock);
    if (loader->conf && loader->conf->redraw_fn) loader->conf->redraw_fn();
    i++;
  }
}

void *LoaderBGRun(void *arg) {
  loader_st *loader = (loader_st *)arg;
  auxStore(&loader->running, 1);
  while (!auxLoad(&loader->stop)) {
    thr_event_wait(&loader->work_event);
    if (auxLoad(&loader->stop)) break;

    pthread_mutex_lock(&loader->list_lock);
    int32_t n = loader->queue_len;
    int32_t e = loader->queue_epoch;
    int32_t g = auxLoad(&loader->grid_epoch);
    pthread_mutex_unlock(&loader->list_lock);

    auxRunQueue(loader, n, e);
    auxEvict(loader);
    if ((loader->conf && loader->conf->cell_keep_passes > 0) ||
        auxLoad(&loader->grid_epoch) == g)
      auxReleaseData(loader, 0);
  }
  // Cleared under the exited event's mutex: the owner that sees running at 0 there knows this
  // thread is done with the record.
  thr_event_st *ev = &loader->exited_event;
  pthread_mutex_lock(&ev->mutex);
  auxStore(&loader->running, 0);
  ev->signalled = 1;
  pthread_cond_broadcast(&ev->cond);
  pthread_mutex_unlock(&ev->mutex);
  return nullptr;
}
