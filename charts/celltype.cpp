// Chart type dispatch: raster charts go to the BSB reader, every other cell to the vector side.
#include "charts/celltype.h"

#include "base/misc.h"
#include "stubs/conf.h"
#include "stubs/s57.h"

int CellTypeBySuffix(const char *name) {
  if (!name) return 0;
  if (misc_strends(name, ".kap", 1) == 0 || misc_strends(name, ".cap", 1) == 0) return (int)CELL_TYPE_BSB;
  return 0;
}

static int auxIsRaster(const area_info_st *cell) { return (cell->flags & CELL_TYPE_BSB) != 0; }

int CellGetScaleFlags(area_info_st *cell) {
  if (!cell) return -1;
  return auxIsRaster(cell) ? BSBCellGetScaleFlags(cell) : S57CellGetScaleFlags(cell);
}

int CellGridTransform(area_info_st *cell, grid_st *grid, conf_st *settings) {
  if (!cell || !grid) return -1;
  int raster = auxIsRaster(cell);
  if (raster ? !cell->bsb : !cell->s57) return -1;
  // The scale test reads the grid through the cell.
  cell->grid = grid;
  uint32_t skip = (uint32_t)CellGetScaleFlags(cell) | (settings ? settings->display_flags : 0);
  if (skip & (0x8000u | 0x1u)) return -30;
  return raster ? BSBGridTransform(cell->bsb, grid, settings) : S57GridTransformCell(cell->s57, grid);
}

int CellTileDraw(tile_st *tile, area_info_st *cell, gt_envelope_st *clip,
                 volatile int32_t *abort_count) {
  if (!tile || !cell) return -1;
  cell->scale_flags = CellGetScaleFlags(cell);
  NavaidTileCheck(tile, cell);
  if (auxIsRaster(cell)) return BSBTileDraw(tile, cell, clip);
  return S57TileDraw(tile, cell, abort_count);
}
