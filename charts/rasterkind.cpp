// The raster chart kind: the BSB reader's operations in the chart type table.
#include <stdlib.h>

#include "charts/bsb.h"
#include "charts/celltype.h"

// Plugs the BSB reader into the chart type table: BSBRegisterChartKind hands the table a set of
// callbacks, some the reader's own functions and some thin adapters for its signatures. Loading in
// add mode reprojects and reports through the status callback, while any other mode loads lazily
// for display and drops the callback. The loaded chart hangs on cell->bsb, and a null there means
// no data.
static int raster_load(const char *path, area_info_st *cell, int mode, cell_status_fn fn, cell_status_st *status) {
  if (mode == CELL_LOAD_ADD) return BSBCellLoad2(path, cell, BSB_LOAD_ADD | BSB_LOAD_REPROJECT, fn, status);
  return BSBCellLoad2(path, cell, BSB_LOAD_SHOW | BSB_LOAD_LAZY, nullptr, nullptr);
}

static int raster_free(area_info_st *cell) {
  if (cell->bsb) {
    BSBFree(cell->bsb);
    free(cell->bsb);
    // Null here turns a repeated free into a no-op and makes raster_has_data answer 0.
    cell->bsb = nullptr;
  }
  return 0;
}

static int raster_rebind(area_info_st *cell) {
  if (cell->bsb) cell->bsb->name = cell->name;  // the reader pointed it at the copy's name
  return 0;
}

static int raster_has_data(const area_info_st *cell) { return cell->bsb != nullptr; }

static int raster_transform(area_info_st *cell, grid_st *grid, conf_st *conf) {
  return BSBGridTransform(cell->bsb, grid, conf);
}

static int raster_draw(tile_st *tile, area_info_st *cell, gt_envelope_st *clip, volatile int32_t *) {
  return BSBTileDraw(tile, cell, clip);
}

int BSBRegisterChartKind(void) {
  cell_kind_st k = {};
  k.name = "raster";
  k.load = raster_load;
  k.free_data = raster_free;
  k.rebind = raster_rebind;
  k.get_cover = BSBCellGetCover;
  k.verify = BSBCellVerify;
  k.path2name = BSBCellPath2Name;
  k.scale_flags = BSBCellGetScaleFlags;
  k.has_data = raster_has_data;
  k.transform = raster_transform;
  k.tile_draw = raster_draw;
  return CellKindRegister(CELL_KIND_RASTER, &k);
}
