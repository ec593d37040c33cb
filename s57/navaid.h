// Navigation aids of a loaded vector cell: the per-cell table of aids by position, light descriptions and short names, the per-tile aid layer and the current (activated) aid of the view.
#ifndef NAUTIVA_S57_NAVAID_H
#define NAUTIVA_S57_NAVAID_H

#include <stdint.h>

#include "base/conf.h"
#include "charts/records.h"

struct area_st;      // loaded vector cell data (s57/s57cell.h)
struct view_st;      // chart view (charts/view.h)
struct cell_mgr_st;  // chart database (charts/cellmgr.h)

// ---- Kinds (NavaidType) ----
#define NAVAID_KIND_STRUCTURE 1  // buoy or beacon
#define NAVAID_KIND_CARRIED 2    // light, daymark, topmark, fog signal, radar aids
#define NAVAID_KIND_LANDMARK 4   // landmark or fixed structure

// ---- navaid_st.flags ----
#define NAVAID_SHARED 0x1u        // shares its position with another structure record
#define NAVAID_SECOND 0x2u        // second buoy or beacon at the position: never drawn
#define NAVAID_CAT_LIGHT 0x4u     // a light with a category came before any buoy or beacon
#define NAVAID_HAS_SECTOR 0x8u    // holds a sector light

// ---- navaid_light_st.flags ----
#define NAVAID_LIGHT_SECTOR 0x1u    // sector light
#define NAVAID_LIGHT_OBSCURED 0x2u  // LITVIS 7 or 8
#define NAVAID_LIGHT_CATEGORY 0x4u  // CATLIT set while the record had no buoy or beacon

#define NAVAID_MAX_LIGHTS 6
#define NAVAID_BUCKETS 1024
#define NAVAID_NAME_MAX 8   // short name bytes, without terminator
#define NAVAID_DESC_MAX 19  // light description characters, without terminator

// One light of a navigation aid.
struct navaid_light_st {
  int32_t object;       // object index of the LIGHTS object
  int32_t flare;        // symbol id: 94 green, 95 red, 96 yellow/other, 97 white, 98 flood/spot
  int32_t colour;       // palette colour id of the sector: 44 red, 45 green, 46 yellow, 48 white, 0 none
  uint32_t flags;       // NAVAID_LIGHT_* bits
  float sector_start;   // degrees (SECTR1)
  float sector_end;     // degrees (SECTR2)
  float range;          // nautical miles (VALNMR; 0.2 when unset)
};

// One navigation aid: the point objects charted at one position. Object index 0 (the data-set
// record) means none in every index field.
struct navaid_st {
  uint16_t flags;              // NAVAID_* bits
  uint16_t kinds;              // OR of the kinds of the objects held
  area_info_st *cell;          // the cell the record belongs to
  double lon, lat;             // degrees
  double mx, my;               // Mercator radians
  double gx, gy;               // grid pixels of the current view grid (set by the cell's grid transform)
  int32_t structure;           // buoy or beacon
  int32_t landmark;
  int32_t fogsig, rtpbcn, radrfl, retrfl, topmar, daymar;
  navaid_light_st lights[NAVAID_MAX_LIGHTS];  // in the order added
  int32_t light_count;
  float max_range;             // nautical miles: largest range of its sector lights
  int32_t symbol;              // symbol id of the buoy or beacon; 0 none
  int32_t chain_next;          // next record index in the position bucket; -1 end
  char short_name[NAVAID_NAME_MAX + 1];
  char desc[NAVAID_DESC_MAX + 1];
  int32_t short_name_len;      // bytes
  int32_t desc_len;            // bytes
};

// The navigation-aid table of one cell (area_st's navaid table). Position chains link records
// by index, so they stay valid when the record array moves.
struct navaid_table_st {
  navaid_st *records;          // in creation order
  int32_t count;
  int32_t capacity;
  int32_t last;                // index of the record created last; -1 before the first
  int32_t buckets[NAVAID_BUCKETS];  // head record index of each position chain; -1 empty
};

// The current navigation aid of a view (one per view, allocated zero-filled and freed by the
// view). Holds copies only, so it stays valid when its cell is evicted.
struct navaid_current_st {
  uint32_t flags;        // 1 active
  int32_t stamp;         // loader grid epoch the pixel position and radius belong to; 0 after activation
  double lon, lat;       // degrees
  double mx, my;         // Mercator radians
  double px, py;         // grid pixels
  double max_range;      // nautical miles
  int32_t radius;        // pixels of max_range at lat for the current grid
  navaid_light_st lights[NAVAID_MAX_LIGHTS];
  int32_t light_count;
  int32_t cell;          // chart database index of the cell holding the record
  int32_t record;        // index of the record in the cell's table
};

// Light characteristic abbreviations by LITCHR value; null where there is none (27 entries + 1).
extern const char *const arrAbbrLitchr[28];

// ---- Table (cell loading) ----

// Kind 0, 1, 2 or 4 of an S-57 class code (NAVAID_KIND_*); 0 for every other class.
int NavaidType(int objl);

// Creates the cell's table: empty buckets, last created -1, and with count > 0 that many
// zero-filled records (capacity count). 0; RC_BAD_ARGUMENT for a null area; RC_NO_MEMORY when memory runs out.
int NavaidsCellInit(area_st *area, int count);

// Frees the records and the table and clears the area's table pointer. 0; RC_BAD_ARGUMENT when there is no
// area or no table.
int NavaidsCellFree(area_st *area);

// Offers object index to the table of the cell's loaded data; objects are still in degrees.
// 0 (or what folding returns); RC_BAD_ARGUMENT when the cell has no loaded data or table, the object or its
// geometry is missing, or the geometry is not a point; RC_NOT_FOUND for a class of kind 0; RC_NO_MEMORY when the
// table cannot grow (table unchanged).
int NavaidAdd(area_info_st *cell, int index);

// Folds one object into a record. 0; RC_BAD_ARGUMENT for a null argument.
int NavaidAddObj(area_st *area, navaid_st *rec, int index);

// Sets every record's grid position from its Mercator position through the transform (the
// cell's grid transform calls it). 0; RC_BAD_ARGUMENT for a null argument; 0 for an area without table.
int NavaidsGridTransform(area_st *area, const trans_st *trans);

// ---- Tile layer (tile loader thread) ----

// Queues the cell's aids that can reach the tile onto tile->navaids. 0; RC_BAD_ARGUMENT for a null argument,
// a cell without settings or grid, or without loaded objects and geometries; RC_NO_MEMORY when the queue
// cannot grow.
int NavaidCellDraw(tile_st *tile, area_info_st *cell);

// Drops from the tile's queue the aids inside the cell's coverage, unless the cell is drawn as
// an outline (scale flag 0x1). 0; RC_BAD_ARGUMENT for a null argument.
int NavaidTileCheck(tile_st *tile, area_info_st *cell);

// Draws the tile's queued aids: symbols, light flares or sector arcs, labels. 0; RC_BAD_ARGUMENT for a null
// argument.
int NavaidTileDraw(tile_st *tile, conf_st *conf);

// ---- Current aid (GUI thread / frame composer) ----

// Makes the sector-light aid nearest the view pixel (x, y) current, or switches it off when it
// already is; a click near the current aid that finds none switches it off. 0 when it
// activated or switched off; RC_NOT_FOUND when nothing happened or static sectors are set (chart_flags
// 0x2000); RC_BAD_ARGUMENT when the view, its settings, loader, grid, the database or the current record is
// missing.
int NavaidActivateXY(view_st *view, cell_mgr_st *db, double x, double y);

// Fills the current aid's light sectors out to their nominal range on the view's frame. 0; RC_BAD_ARGUMENT
// without view, drawing context or current record.
int NavaidDrawCurrent(view_st *view);

#define NAVAID_OVERLAY "navaid"  // name of the current aid's row in the view's overlay table

// Allocates the view's current-aid record (zero-filled, freed by S57ViewFree) unless it has one,
// and registers its drawing with the frame composer. 0; RC_BAD_ARGUMENT for a null view; RC_NO_MEMORY when memory or
// the table's room runs out.
int NavaidRegisterOverlay(view_st *view);

#endif
