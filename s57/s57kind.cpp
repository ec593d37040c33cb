// The vector chart kind: S-57 and text cells in the chart type table.
#include "s57/s57kind.h"

#include <stdlib.h>

#include "charts/celltype.h"
#include "s57/navaid.h"
#include "s57/s57cell.h"
#include "s57/s57draw.h"
#include "s57/s57query.h"
#include "s57/txtcell.h"

// Fits the vector cell functions to the signatures of the chart type table, so that general chart
// code can load, draw, query and free S-57 and text cells through one record of function pointers.
// S57RegisterChartKind fills and registers that record, and also gives the raster kind its point
// query.
static int vectorLoad(const char *path, area_info_st *cell, int mode, cell_status_fn, cell_status_st *) {
  return S57CellLoad(path, cell, mode == CELL_LOAD_ADD ? 1 : 0);
}

static int vectorLoadText(area_info_st *cell, const char *text) { return TxtCellLoad(cell, text, 0); }

static int vectorFree(area_info_st *cell) {
  if (cell->s57) {
    // S57CellFree empties the cell and free releases the struct itself. Clearing the pointer makes
    // vectorHasData report no data and a repeated call do nothing.
    S57CellFree(cell->s57);
    free(cell->s57);
    cell->s57 = nullptr;
  }
  return 0;
}

static int vectorHasData(const area_info_st *cell) { return cell->s57 != nullptr; }

static int vectorTransform(area_info_st *cell, grid_st *grid, conf_st *) {
  return S57GridTransformCell(cell->s57, grid);
}

static int vectorTileDraw(tile_st *tile, area_info_st *cell, gt_envelope_st *, volatile int32_t *abort_count) {
  return S57TileDraw(tile, cell, abort_count);
}

// Without a configuration no navigation aids are drawn, and that counts as success.
static int vectorTileEnd(tile_st *tile, conf_st *conf) { return conf ? NavaidTileDraw(tile, conf) : 0; }

int S57RegisterChartKind(void) {
  cell_kind_st k = {};
  k.name = "vector";
  k.load = vectorLoad;
  k.load_text = vectorLoadText;
  k.free_data = vectorFree;
  k.rebind = S57CellRebind;
  k.get_cover = S57CellGetCover;
  k.verify = S57CellVerify;
  k.path2name = S57CellPath2Name;
  k.scale_flags = S57CellGetScaleFlags;
  k.has_data = vectorHasData;
  k.transform = vectorTransform;
  k.tile_draw = vectorTileDraw;
  k.query = S57QueryLL;
  k.query_empty = CellQueryEmpty;
  k.tile_check = NavaidTileCheck;
  k.tile_end = vectorTileEnd;
  CellKindRegister(CELL_KIND_VECTOR, &k);
  CellKindSetQuery(CELL_KIND_RASTER, BSBQueryLL);
  return 0;
}
