// Chart selection: the charts of a map tile, most detailed last and each clipped to what finer charts leave uncovered; the charts at a point.
#ifndef NAUTIVA_CHARTS_CELLSEL_H
#define NAUTIVA_CHARTS_CELLSEL_H

#include <stdint.h>

#include "base/quadtree.h"
#include "charts/cellmgr.h"
#include "charts/records.h"

struct oset_print_st;  // printable result of an object query (vector chart side)

// Modes of the candidate collector.
#define CELLSEL_KEEP_ALL 0x1u  // keep hidden, load-failed and missing cells

// What auxGetTileFun collects during one spatial-index search. The caller zero-fills it and sets
// mode and db; cells is malloc'ed by the collector (the caller frees it). The array stays sorted
// by scale denominator, largest (least detailed) first; between equal denominators the cell
// with the higher index comes first; a cell met again through another envelope is not repeated.
struct cell_candidates_st {
  uint32_t mode;        // CELLSEL_* bits
  cell_mgr_st *db;
  area_info_st **cells;
  int32_t capacity;
  int32_t count;
};

// Fills the tile's layer set: releases the references its entries hold (cells, images, POI
// cells) and empties it, then selects its charts (CellMgrGetTileInt), again as long as a chart
// failed to load during the attempt. Each cell
// entry (LAYER_CELL, least detailed first) and the current image chart's entry (LAYER_IMAGE,
// last) holds a reference (LAYER_REF) that the caller releases exactly once with
// CellInfoRefDown / ImgInfoRefDown; an entry with LAYER_CLIP limits its chart to clip. With
// TILE_NO_LOAD in the tile's flags no chart data is read. Runs on the tile loader thread.
// 0; RC_BAD_ARGUMENT for a null argument or while the spatial index is absent (no entries then); RC_NO_MEMORY out of
// memory (the entries made so far stay).
int CellMgrGetTile(cell_mgr_st *db, tile_st *tile);

// One selection attempt appended to the tile's layer set. RC_INCOMPLETE when a chart failed to load while
// it was about to be drawn: it is then flagged CELL_LOAD_FAILED (CELL_FILE_MISSING when its
// file cannot be opened), which leaves it out of later selections, and the entries of this
// attempt stay for the caller to release. Other results as CellMgrGetTile.
int CellMgrGetTileInt(cell_mgr_st *db, tile_st *tile);

// Spatial-index visitor: item is one envelope of a cell (key = area_info_st *), user the
// cell_candidates_st. Sets the cell's grid to the database's and inserts it in order. 0 to go
// on; RC_BAD_ARGUMENT when the array cannot grow.
int auxGetTileFun(db_item_st *item, void *user);

// New array (the caller frees it) of the table indexes of the cells at the point (degrees), most
// detailed first, terminated by -1; *count (when given) := their number. Hidden, failed and
// missing cells are listed too; built-in cells are not. A cell with a known cover is listed only
// when the point lies inside it, one without on its envelope alone. Null with *count := 0 when
// there is none; null without touching *count when the spatial index is absent or memory runs
// out; null for a null database.
int *CellMgrGetLL(cell_mgr_st *db, int *count, double lon, double lat);

// Index of the one cell that answers an object query at the point (degrees): the most detailed
// cell of CellMgrGetLL's list that is neither built-in, hidden, failed nor missing, passes the
// chart type filter and the scale test (no 0x8000, no 0x1), has its data loaded and whose cover
// holds the point. RC_NOT_FOUND when none; RC_BAD_ARGUMENT when the database, its settings or its grid is missing.
int CellMgrGetOneLL(cell_mgr_st *db, double lon, double lat);

// The object query at the point: BSBQueryLL or S57QueryLL of the cell CellMgrGetOneLL picks
// (holding a reference on it while it runs), or CellQueryEmpty when none answers, each with the
// database's settings and grid and flag passed on. *index (when given) := the cell's index, or
// RC_BAD_ARGUMENT. The result belongs to the caller. Null for a null database (*index untouched).
oset_print_st *CellQueryLL(cell_mgr_st *db, int flag, int *index, double lon, double lat);

#endif
