// Overlay table: the information overlays that subsystems register with the chart view and the tile loader at start-up, kept in the composer's one order.
#ifndef NAUTIVA_CHARTS_OVLTABLE_H
#define NAUTIVA_CHARTS_OVLTABLE_H

#include <stdint.h>

struct view_st;           // chart view (charts/view.h)
struct loader_st;         // tile loader (charts/loader.h)
struct tile_st;           // map tile (charts/records.h)
struct grid_st;           // view grid (charts/grid.h)
struct overlay_layer_st;  // cached layer (charts/overlaycache.h)

// Places in the frame composer's order, lowest first: weather, navigation aids, tides, points of
// interest and AIS targets in the frame pass, then routes and the own ship over the saved frame.
#define OVL_ORDER_WEATHER 10
#define OVL_ORDER_NAVAID 20
#define OVL_ORDER_TIDES 30
#define OVL_ORDER_POI 40
#define OVL_ORDER_AIS 50
#define OVL_ORDER_ROUTES 60
#define OVL_ORDER_SHIP 70

// Places among the tile drawers, over all charts and the navigation aids: stored tracks, then
// tide stations.
#define OVL_TILE_ROUTES 10
#define OVL_TILE_TIDES 20

// Row flags.
#define OVL_NOT_DRAGGING 0x1u  // left out of frames while the chart is dragged
#define OVL_BLOCKS 0x2u        // its cached layer is painted block by block by draw_layer

// One overlay. Every function gets the row's rec first or after the view/tile. Any function may
// be null: that part is not drawn.
struct ovl_row_st {
  const char *name;  // static text; a table holds one row per name
  int32_t order;     // OVL_ORDER_*: place in the frame composer
  int32_t tile_order;  // OVL_TILE_*: place among the tile drawers
  int32_t pass;      // VIEW_OVERLAYS_FRAME or VIEW_OVERLAYS_LIVE (charts/view.h); 0: tiles only
  int32_t layer;     // OVL_LAYER_* cached layer of the view (charts/overlaycache.h), or -1
  uint32_t flags;    // OVL_* bits
  // *key := a mix of everything the drawing shows: 0; RC_BAD_ARGUMENT when it has none. For a row without a
  // layer the key is part of the whole frame's: a frame is kept as a copy and used again while it
  // stays. Without a key function a frame showing the overlay is composed anew every time.
  int (*key)(view_st *view, void *rec, uint64_t *key);
  // Draws the overlay through view->cr (device offset cleared, state saved around it).
  int (*draw)(view_st *view, void *rec);
  // OVL_BLOCKS: brings layer up to date for view_key, painting again only the blocks that changed
  // (data_key may be null): 0 done; else the layer is dropped and the overlay drawn straight.
  int (*draw_layer)(view_st *view, void *rec, overlay_layer_st *layer, uint64_t view_key,
                    uint64_t *data_key);
  // Optional, for a row with a layer: 0 when the drawing is one picture, keyed *shape, that lies
  // within r pixels of its origin, now at the whole pixel (*x, *y) of the view: moved by whole
  // pixels it shows the same picture moved. Else another code.
  int (*place)(view_st *view, void *rec, uint64_t *shape, int32_t *x, int32_t *y, int32_t *r);
  // With place: draws that picture through view->cr with its origin at (x, y).
  int (*draw_at)(view_st *view, void *rec, int32_t x, int32_t y);
  // Draws onto a tile being composed, over all charts (the loader holds grid_lock).
  int (*draw_tile)(tile_st *tile, loader_st *loader, void *rec);
  // Appends the overlay's own tile layer entries (LAYER_POI) to a tile being selected.
  int (*get_tile)(void *rec, tile_st *tile);
  // Releases the overlay's tile layer data that nothing references.
  int (*release)(void *rec);
  void *rec;  // the subsystem's record, never read by the chart side
};

#define OVL_TABLE_MAX 16

// A table of rows, sorted by order (view) or tile_order (loader). Zero-filled by its owner.
struct ovl_table_st {
  ovl_row_st rows[OVL_TABLE_MAX];
  int32_t count;
};

// Puts a copy of row in its place (by tile_order when by_tile is set, else by order; after rows of
// the same place), replacing the row of the same name. RC_BAD_ARGUMENT for a null table or row, a row without
// name or record; RC_TOO_LARGE when the table is full.
int OvlTableAdd(ovl_table_st *table, const ovl_row_st *row, int by_tile);

// Takes out the row of that name. RC_BAD_ARGUMENT for null arguments; RC_NOT_FOUND when there is none.
int OvlTableRemove(ovl_table_st *table, const char *name);

// The row of that name, or null. The pointer is valid until the table next changes.
const ovl_row_st *OvlTableFind(const ovl_table_st *table, const char *name);

// Operations on the entries of flag LAYER_POI in a tile's layers (the overlay registers them with
// LoaderPoiLayerOps): transform for grid epoch (stamp on success), draw if transformed for that
// epoch, drop one reference.
struct ovl_layer_ops_st {
  int (*transform)(void *item, grid_st *grid, uint32_t epoch);
  int (*draw)(tile_st *tile, void *item, uint32_t epoch);
  int (*ref_down)(void *item);
};

#endif
