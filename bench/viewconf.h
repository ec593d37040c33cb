// The settings and grid of a chart view that the view benchmarks share: day palette, default ages,
// a W x H screen of four tiles at 110 dpi and reference latitude 30.
#ifndef NAUTIVA_BENCH_VIEWCONF_H
#define NAUTIVA_BENCH_VIEWCONF_H

#include "base/conf.h"
#include "charts/grid.h"
#include "symbols/palette.h"

namespace nvbench {

inline void ViewSettings(conf_st *conf, grid_st *grid, int w, int h) {
  conf->palette = Palettes.palettes[0];
  conf->tile_age = 6;
  conf->tile_data_age = 3;
  conf->cell_keep_passes = 2;
  conf->client_width = conf->display_width = w;
  conf->client_height = conf->display_height = h;
  conf->lat_limit = 85;
  conf->distance_unit = 1;
  grid->tile_w = w / 2;
  grid->tile_h = h / 2;
  grid->dpi = 110;
  grid->ref_lat = 30;
}

}  // namespace nvbench

#endif
