// Chart, image and tile records: type-mask matching and the cached latitude factor of the scale flags.
#include "charts/records.h"

#include <math.h>

#include "base/navmath.h"
#include "charts/grid.h"

int CellTypeMatch(uint32_t flags, uint32_t mask) {
  if ((mask & CELL_TYPE_MASK) == 0) return 1;
  return (flags & mask & CELL_TYPE_MASK) != 0;
}

// lat2Scale(ref_lat) / lat2Scale(middle of south and north); 0 when it is not a finite positive
// number (a box at a pole).
static double auxLatFactor(const grid_st *grid, double south, double north) {
  double f = lat2Scale(grid->ref_lat) / lat2Scale((south + north) / 2);
  return isfinite(f) && f > 0 ? f : 0;
}

double CellInfoLatFactor(area_info_st *cell) {
  if (!cell) return 0;
  if (cell->lat_factor == 0 && cell->grid)
    cell->lat_factor = auxLatFactor(cell->grid, cell->env.miny, cell->env.maxy);
  return cell->lat_factor;
}

double ImgInfoLatFactor(img_info_st *image) {
  if (!image) return 0;
  if (image->lat_factor == 0 && image->grid)
    image->lat_factor = auxLatFactor(image->grid, image->box.miny, image->box.maxy);
  return image->lat_factor;
}
