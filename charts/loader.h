// Tile loader and tile cache: a background thread composes map tiles from charts, image charts and POI cells, and keeps the finished ones in a cache list aged by queue epochs.
#ifndef NAUTIVA_CHARTS_LOADER_H
#define NAUTIVA_CHARTS_LOADER_H

#include <pthread.h>
#include <stdint.h>

#include "base/thr.h"
#include "charts/grid.h"
#include "charts/ovltable.h"
#include "charts/records.h"

struct conf_st;
struct cell_mgr_st;

// One tile request, also one tile slot of the view. Column, row, scale and rotation are the
// tile key: two keys match when the three integers are equal and the rotations are equal as
// doubles.
struct tile_req_st {
  int32_t col;       // tile column in the grid plane
  int32_t row;       // tile row in the grid plane (rows count upward)
  int32_t scale;     // the grid's scale (1:N) the tile is wanted for
  double rotation;   // the grid's rotation_rad the tile is wanted for
  tile_st *tile;     // the cached tile serving the request, or null
};

#define LOADER_QUEUE_MAX 100

#define LOADER_INIT 0x1u     // initialised
#define LOADER_THREAD 0x2u   // the background thread was started and has not been waited for

// The tile loader. The owner allocates it zero-filled, calls LoaderInit, then registers the
// overlays that draw onto tiles (LoaderOverlayRegister).
//
// Locks. list_lock guards queue, queue_len, queue_epoch, the cache list and the tiles' used
// stamps; grid_lock guards grid_epoch and the grid itself, and serialises composition steps.
// The two are never held together. grid_lock is taken before the chart database's locks, the
// POI manager's locks, the route manager's mutex and the text lock. The redraw callback is
// called with no lock held.
//
// Rules for the owner (the GUI thread) and the view:
// - The grid is changed (scale, rotation, tile size, S57GridScale) only while holding
//   grid_lock, and never while holding list_lock; composition reads it under grid_lock.
// - queue_epoch is changed only by LoaderResetTodo, LoaderTrans and LoaderCacheClear2, all
//   called from the owner's thread. That thread may read queue_epoch and grid_epoch without a
//   lock.
// - Validity of tile pointers. A tile pointer handed out in a request's `tile` (by
//   LoaderRequestTiles or LoaderGetTileCache) stays valid, and its surface may be read
//   without list_lock, for as long as queue_epoch keeps the value it had when the pointer was
//   handed out: the cache frees a tile only when it is cleared (LoaderCacheClear2, which raises
//   queue_epoch, or LoaderFree) or when its used stamp lies more than the tile age (at least 1)
//   behind queue_epoch. So the view keeps the queue_epoch of its last layout
//   (slot_queue_epoch) and, whenever loader->queue_epoch differs from it, drops every tile
//   pointer in its slots and ring unread and lays out again. After LoaderResetTodo, the tiles
//   the view keeps must be passed again to LoaderRequestTiles (which restamps them) before any
//   other epoch change.
// - abort_count is changed with atomic operations; a drawer that watches it reads it with
//   __atomic_load_n.
struct loader_st {
  uint32_t flags;                       // LOADER_INIT, LOADER_THREAD
  grid_st *grid;                        // the view grid
  conf_st *conf;                        // the settings
  cell_mgr_st *cells;                   // the chart database
  ovl_table_st overlays;                // overlays drawn onto tiles, by tile_order; grid_lock
  tile_st *cache;                       // cache list, most recently finished first
  tile_req_st queue[LOADER_QUEUE_MAX];  // the request queue
  int32_t queue_len;                    // entries in use
  int32_t queue_epoch;                  // starts at 1
  int32_t grid_epoch;                   // starts at 1; copied into grid->epoch at every change
  int32_t stop;                         // set to 1 to end the thread
  int32_t running;                      // 1 while the thread runs
  pthread_mutex_t list_lock;
  pthread_mutex_t grid_lock;
  thr_event_st work_event;              // wakes the thread
  thr_event_st exited_event;            // the thread has ended
  thr_event_st tile_ready_event;        // a tile entered the cache
  pthread_t thread;                     // the loader thread
  int32_t abort_count;                  // raised by each whole-view composition
};

// All operations return 0 on success and RC_BAD_ARGUMENT for a null argument unless said otherwise.

// Initialises locks and events, empties cache and queue, sets both epochs to 1, links grid,
// conf and cells, starts the thread, sets LOADER_INIT | LOADER_THREAD and grid->epoch. RC_BAD_ARGUMENT when
// an argument is null, or when the locks, events or thread cannot be set up (the record is
// then freed with LoaderFree).
int LoaderInit(loader_st *loader, cell_mgr_st *cells, grid_st *grid, conf_st *conf);

// Chart palette colour under every chart: tiles, the view and the export start from it.
#define LOADER_BG_COLOUR 33
// Paints the whole surface opaque in the settings' background colour. Does nothing for a null
// surface or settings without palette.
void LoaderPaintBackground(cairo_surface_t *surface, const conf_st *conf);

// Sets stop; when the thread was started and not yet waited for, wakes it and waits for its
// exit without a time-out. Safe to call more than once.
int LoaderShutdown(loader_st *loader);

// LoaderShutdown, then frees every cached tile, destroys locks and events and zero-fills the
// record. A record that was never initialised is only zero-filled.
int LoaderFree(loader_st *loader);

// Under list_lock, for each request in order: a request whose tile is set restamps that tile;
// otherwise a cached tile of the same key is stamped and stored in the request; otherwise a copy
// with a null tile is appended to the queue, or dropped when the queue holds LOADER_QUEUE_MAX
// entries. Does not wake the thread. 0; RC_BAD_ARGUMENT for a null loader, or null requests with count > 0.
int LoaderRequestTiles(loader_st *loader, tile_req_st *requests, int count);

// Under list_lock empties the queue and raises queue_epoch. A queued tile being composed then stops
// at its next step (before it reads any chart data when it has not yet selected its layers).
int LoaderResetTodo(loader_st *loader);

// Wakes the thread.
int LoaderPokeTodo(loader_st *loader);

// The caller holds list_lock. Stores the cached tile of the request's key in the request and
// stamps it: 0; RC_NOT_FOUND when there is none (the request is unchanged).
int LoaderGetTileCache(loader_st *loader, tile_req_st *request);

// Creates and composes one tile for the request on the calling thread (no loader lock held by
// the caller): a zero-filled tile with an ARGB32 surface of the grid's tile size painted with
// colour 33 of the settings' palette, keyed by the request, boxed by S57GridTileComp, composed
// by LoaderTileDraw, stamped with queue_epoch and stored in the request; the tile is the
// caller's, to be freed with TileFree and free. 0 also when the composition ended incomplete
// (flag TILE_INCOMPLETE set); RC_NO_MEMORY when the surface or record cannot be had (the request keeps a
// null tile).
int LoaderGetTileDraw(loader_st *loader, tile_req_st *request);

// Composes a tile whose key, box, envelope and surface are set. A tile with TILE_VIEW_LOCK holds
// grid_lock for the whole composition and raises abort_count first, which stops running
// ordinary compositions at their next step. 0 when complete; RC_CANCELLED with TILE_INCOMPLETE set when
// the grid changed or a whole-view composition started meanwhile.
int LoaderTileDraw(loader_st *loader, tile_st *tile);

// Raises queue_epoch, empties the queue and frees every cached tile; with a non-zero flag then
// releases all chart, image and POI data that nothing references; last raises grid_epoch and
// copies it into the grid.
int LoaderCacheClear2(loader_st *loader, int flag);

// Raises queue_epoch (under list_lock) and grid_epoch (under grid_lock), copying the latter into
// the grid. The cached tiles stay.
int LoaderTrans(loader_st *loader);

// Releases loaded chart, image and POI data that nothing references (the chart release pass
// gets flag). RC_BAD_ARGUMENT when the settings are not linked.
int LoaderReleaseDataInt(loader_st *loader, int flag);

// Destroys the tile's surface, drops the reference of every layer entry holding one, frees the
// layer and navaid arrays and zero-fills the record (which stays the caller's). RC_BAD_ARGUMENT for null.
int TileFree(tile_st *tile);

// Drops the layer references and frees the layer and navaid arrays; the picture and the rest of
// the record stay. RC_BAD_ARGUMENT for null.
int TileFreeData(tile_st *tile);

// Registers a copy of an overlay row whose tile parts (draw_tile, get_tile, release) the tile
// composition calls, in its tile_order, replacing the row of the same name; takes grid_lock. The
// record must outlive the row. RC_BAD_ARGUMENT for a null loader or a row without name or record; RC_TOO_LARGE when
// the table is full.
int LoaderOverlayRegister(loader_st *loader, const ovl_row_st *row);

// Takes out the row of that name under grid_lock. RC_BAD_ARGUMENT for null; RC_NOT_FOUND when none.
int LoaderOverlayUnregister(loader_st *loader, const char *name);

// Sets the operations on tile layer entries of flag LAYER_POI for every loader (null: such
// entries are neither transformed nor drawn, and their references are not dropped). Set at
// start-up, before tiles are composed.
void LoaderPoiLayerOps(const ovl_layer_ops_st *ops);

// Drops the reference the layer entry holds (LAYER_REF) on its chart, image or POI cell and
// clears LAYER_REF. RC_BAD_ARGUMENT for null.
int TileLayerRefDown(tile_layer_st *entry);

// The loader thread's body; arg is the loader. Started by LoaderInit.
void *LoaderBGRun(void *arg);

#endif
