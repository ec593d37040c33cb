// Chart type dispatch: raster charts go to the BSB reader, every other cell to the vector side.
#include "charts/celltype.h"

#include <math.h>

#include "base/misc.h"
#include "base/rc.h"
#include "base/conf.h"
#include "s57/navaid.h"
#include "s57/s57cell.h"
#include "s57/s57draw.h"

int CellTypeBySuffix(const char *name) {
  if (!name) return 0;
  if (misc_strends(name, ".kap", 1) == 0 || misc_strends(name, ".cap", 1) == 0) return (int)CELL_TYPE_BSB;
  return 0;
}

static int auxIsRaster(const area_info_st *cell) { return (cell->flags & CELL_TYPE_BSB) != 0; }

// One row per chart kind: a view scale above hide x base is never drawn; above zoom_out x base
// (zoom_out_large for charts smaller than 1:1,000,000) or below zoom_in x base is out of range.
// base = 15 / ln(chart scale, at least 1000) x latitude factor x chart scale.
struct cell_scale_rule_st {
  double hide;
  double zoom_out;
  double zoom_out_large;
  double zoom_in;
};
static const cell_scale_rule_st kScaleRules[] = {
    /* CELL_SCALE_RASTER */ {10, 1.4, 1.6, 0.1},
    /* CELL_SCALE_IMAGE */ {10, 3, 3, 0.09},
};

int CellScaleFlagsOf(int kind, double chart_scale, double view_scale, double lat_factor) {
  if (kind < 0 || kind >= (int)(sizeof kScaleRules / sizeof kScaleRules[0])) return 0;
  const cell_scale_rule_st *r = &kScaleRules[kind];
  double n = chart_scale, g = view_scale;
  double b = 15.0 / log(n > 1000 ? n : 1000) * lat_factor;
  int flags = 0;
  if (g > r->hide * b * n) flags |= 0x8000;
  double k = n <= 1000000 ? r->zoom_out : r->zoom_out_large;
  if (g > k * b * n || g < r->zoom_in * b * n) flags |= 0x1;
  return flags;
}

int CellGetScaleFlags(area_info_st *cell) {
  if (!cell) return RC_BAD_ARGUMENT;
  return auxIsRaster(cell) ? BSBCellGetScaleFlags(cell) : S57CellGetScaleFlags(cell);
}

int CellGridTransform(area_info_st *cell, grid_st *grid, conf_st *settings) {
  if (!cell || !grid) return RC_BAD_ARGUMENT;
  int raster = auxIsRaster(cell);
  uint32_t df = settings ? settings->display_flags : 0;
  if (raster ? !cell->bsb : !cell->s57) {
    // The selection keeps cells drawn only as outlines without reading their data: such a cell
    // needs no data, only the grid for its outline.
    area_info_st probe = *cell;
    probe.grid = grid;
    if (!((uint32_t)CellGetScaleFlags(&probe) & (0x8000u | 0x1u)) && !(df & 0x1u)) return RC_BAD_ARGUMENT;
    if (cell->grid != grid) cell->grid = grid;
    return RC_NOTHING;
  }
  // The scale test reads the grid through the cell. Stored only when it changes: tile readers
  // of other threads read it.
  if (cell->grid != grid) cell->grid = grid;
  uint32_t skip = (uint32_t)CellGetScaleFlags(cell) | df;
  if (skip & (0x8000u | 0x1u)) return RC_NOTHING;
  return raster ? BSBGridTransform(cell->bsb, grid, settings) : S57GridTransformCell(cell->s57, grid);
}

int CellTileDraw(tile_st *tile, area_info_st *cell, gt_envelope_st *clip,
                 volatile int32_t *abort_count) {
  if (!tile || !cell) return RC_BAD_ARGUMENT;
  cell->scale_flags = CellGetScaleFlags(cell);
  NavaidTileCheck(tile, cell);
  if (auxIsRaster(cell)) return BSBTileDraw(tile, cell, clip);
  return S57TileDraw(tile, cell, abort_count);
}
