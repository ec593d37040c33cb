// Chart type dispatch: one set of operations over raster and vector chart cells.
#ifndef NAUTIVA_CHARTS_CELLTYPE_H
#define NAUTIVA_CHARTS_CELLTYPE_H

#include <stdint.h>

#include "base/geom.h"
#include "charts/grid.h"
#include "charts/records.h"

struct conf_st;

// CELL_TYPE_BSB (4) when the file name ends in ".kap" or ".cap" in any letter case, else 0
// (vector). Also 0 for a null name.
int CellTypeBySuffix(const char *name);

// The cell's scale flags from the raster or vector scale test (bits 0x8000 and 0x1: not drawn at
// the current view scale). -1 (all bits set) for a null cell.
int CellGetScaleFlags(area_info_st *cell);

// Prepares the cell's loaded data for drawing on the grid. -1 when cell or grid is null or the
// data of the cell's kind is not loaded and the cell is not drawn as an outline at that grid
// (cell unchanged); -30 with the grid recorded for a cell without data drawn as an outline (scale
// flags 0x8000 or 0x1, or display flag 0x1). Otherwise records the grid in the cell;
// -30 when the cell's scale flags for that grid (computed, not stored) or the settings' display
// flags carry 0x8000 or 0x1 (nothing transformed); else the raster or vector transform's result.
// settings may be null.
int CellGridTransform(area_info_st *cell, grid_st *grid, conf_st *settings);

// Draws the cell on the tile: stores the cell's scale flags, drops queued navigation aids that
// the cell covers, then draws it with the raster drawer (given the clip box in Mercator radians,
// or null) or the vector drawer (given the abort counter, or null). -1 for a null tile or cell;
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

// Raster chart operations the dispatch calls; the raster reader defines them.
int BSBCellGetScaleFlags(area_info_st *cell);
int BSBGridTransform(bsb_chart_st *chart, grid_st *grid, conf_st *conf);
int BSBTileDraw(tile_st *tile, area_info_st *cell, gt_envelope_st *box);

#endif
