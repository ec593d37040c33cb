// Chart type dispatch: one table of operations per chart kind, which the kind's side registers at start-up, over raster and vector chart cells.
#ifndef NAUTIVA_CHARTS_CELLTYPE_H
#define NAUTIVA_CHARTS_CELLTYPE_H

#include <stdint.h>

#include "base/geom.h"
#include "charts/grid.h"
#include "charts/records.h"

struct conf_st;
struct oset_print_st;  // printable result of an object query (vector chart side)

// ---- The table of chart kinds ----

#define CELL_KIND_VECTOR 0  // S-57 and text cells: registered by the vector chart side
#define CELL_KIND_RASTER 1  // BSB/KAP raster charts: registered by BSBRegisterChartKind
#define CELL_KINDS 2

// Modes of load.
#define CELL_LOAD_SHOW 0  // attach the drawing data to a known cell
#define CELL_LOAD_ADD 1   // read the chart for the database (name, scale, boxes, cover)

// The operations of one chart kind; any may be null (the dispatch then answers RC_UNSUPPORTED, or an empty
// result). They are called as the chart database calls its readers: the database's Parts say
// which locks are held.
struct cell_kind_st {
  const char *name;
  int (*load)(const char *path, area_info_st *cell, int mode, cell_status_fn status_fn, cell_status_st *status);
  int (*load_text)(area_info_st *cell, const char *text);  // a built-in cell from its text form
  int (*free_data)(area_info_st *cell);                     // frees the kind's loaded data
  int (*rebind)(area_info_st *cell);  // after the data moved from a private copy into cell
  int (*get_cover)(area_info_st *cell);
  int (*verify)(const char *path, area_info_st *cell);
  int (*path2name)(const char *path, const char **sep, char *name, int size);
  int (*scale_flags)(area_info_st *cell);
  int (*has_data)(const area_info_st *cell);
  int (*transform)(area_info_st *cell, grid_st *grid, conf_st *conf);
  int (*tile_draw)(tile_st *tile, area_info_st *cell, gt_envelope_st *clip, volatile int32_t *abort_count);
  oset_print_st *(*query)(area_info_st *cell, conf_st *conf, grid_st *grid, int flag, double lon, double lat);
  // The answer of a point query where no chart is.
  oset_print_st *(*query_empty)(conf_st *conf, int flag, double lon, double lat);
  // Called for every chart of any kind before it is drawn onto a tile, and once after all charts
  // of a tile (the vector side's navigation aids).
  int (*tile_check)(tile_st *tile, area_info_st *cell);
  int (*tile_end)(tile_st *tile, conf_st *conf);
};

// Puts a copy of ops in the table for kind; at start-up, before any chart is read or drawn. A
// query set before (CellKindSetQuery) stays when ops has none. RC_BAD_ARGUMENT for a kind outside the table or
// null ops.
int CellKindRegister(int kind, const cell_kind_st *ops);

// Sets only the point query of kind (the vector side prints the raster charts' answers too).
// RC_BAD_ARGUMENT for a kind outside the table.
int CellKindSetQuery(int kind, oset_print_st *(*query)(area_info_st *, conf_st *, grid_st *, int, double, double));

// Registers the raster kind (charts/rasterkind.cpp). 0.
int BSBRegisterChartKind(void);

// The operations of kind (a zero row when nothing registered it); null outside the table.
const cell_kind_st *CellKindGet(int kind);

// The kind of a cell of that flag word: CELL_KIND_RASTER for CELL_TYPE_BSB, else vector.
int CellKindOfFlags(uint32_t flags);

// The dispatch to kind's operation (RC_UNSUPPORTED when the kind has none, RC_BAD_ARGUMENT for a kind outside the table or
// a null cell): load (mode CELL_LOAD_*), rebind, cover, verify, name from path. The operation's
// result otherwise.
int CellKindLoad(int kind, const char *path, area_info_st *cell, int mode, cell_status_fn status_fn,
                 cell_status_st *status);
int CellKindRebind(int kind, area_info_st *cell);
int CellKindGetCover(int kind, area_info_st *cell);
int CellKindVerify(int kind, const char *path, area_info_st *cell);
int CellKindPath2Name(int kind, const char *path, const char **sep, char *name, int size);
// Frees the loaded data of every kind held by the cell. 0; RC_BAD_ARGUMENT for null.
int CellKindFreeData(area_info_st *cell);
// A built-in vector cell from its text form. RC_UNSUPPORTED without a vector kind.
int CellKindLoadText(area_info_st *cell, const char *text);
// 1 when the drawing data of the cell's kind is loaded, else 0.
int CellKindHasData(const area_info_st *cell);
// The point query of kind on the cell, or the answer where no chart is (cell null, the vector
// kind's). Null when not registered or kind is outside the table.
oset_print_st *CellKindQuery(int kind, area_info_st *cell, conf_st *conf, grid_st *grid, int flag, double lon,
                             double lat);
// Calls every kind's tile_end for a tile all of whose charts are drawn.
void CellKindsTileEnd(tile_st *tile, conf_st *conf);

// The file-name split behind every kind's path2name: stores the last separator ('/', else '\\';
// null when none) through sep and the file name without its four-character suffix, cut to
// size - 1 characters, into name (each when given). suffixes: a null-ended list of suffixes of
// four characters, compared in any letter case. 0; RC_MALFORMED when the file name is no longer than its
// suffix or ends in none of them; RC_BAD_ARGUMENT for a null path or list.
int CellPathSplit(const char *path, const char *const *suffixes, const char **sep, char *name, int size);

// CELL_TYPE_BSB (4) when the file name ends in ".kap" or ".cap" in any letter case, else 0
// (vector). Also 0 for a null name.
int CellTypeBySuffix(const char *name);

// The cell's scale flags from the raster or vector scale test (bits 0x8000 and 0x1: not drawn at
// the current view scale). -1 (all bits set) for a null cell.
int CellGetScaleFlags(area_info_st *cell);

// Prepares the cell's loaded data for drawing on the grid. RC_BAD_ARGUMENT when cell or grid is null or the
// data of the cell's kind is not loaded and the cell is not drawn as an outline at that grid
// (cell unchanged); RC_NOTHING with the grid recorded for a cell without data drawn as an outline (scale
// flags 0x8000 or 0x1, or display flag 0x1). Otherwise records the grid in the cell;
// RC_NOTHING when the cell's scale flags for that grid (computed, not stored) or the settings' display
// flags carry 0x8000 or 0x1 (nothing transformed); else the raster or vector transform's result.
// settings may be null.
int CellGridTransform(area_info_st *cell, grid_st *grid, conf_st *settings);

// Draws the cell on the tile: stores the cell's scale flags, calls every kind's tile_check (the
// vector side drops queued navigation aids that the cell covers), then draws it with the raster
// drawer (given the clip box in Mercator radians, or null) or the vector drawer (given the abort
// counter, or null). RC_BAD_ARGUMENT for a null tile or cell;
// otherwise the drawer's result.
int CellTileDraw(tile_st *tile, area_info_st *cell, gt_envelope_st *clip,
                 volatile int32_t *abort_count);

// Kinds of chart with their own scale rules (rows of one table).
#define CELL_SCALE_RASTER 0  // BSB/KAP raster charts
#define CELL_SCALE_IMAGE 1   // image charts (pictures with reference points)

// The scale flags of a chart of the given kind and scale (1:chart_scale) on a view of
// view_scale, lat_factor the chart's latitude correction: 0x8000 when the view's scale is far
// smaller than the chart's (never drawn), 0x1 when outside the range the chart is drawn in.
// 0 for a kind outside the table.
int CellScaleFlagsOf(int kind, double chart_scale, double view_scale, double lat_factor);

// Raster chart operations of the raster kind; the raster reader defines them.
int BSBCellGetScaleFlags(area_info_st *cell);
int BSBGridTransform(bsb_chart_st *chart, grid_st *grid, conf_st *conf);
int BSBTileDraw(tile_st *tile, area_info_st *cell, gt_envelope_st *box);

#endif
