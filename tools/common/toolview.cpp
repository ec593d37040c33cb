// The chart view set-up the command-line tools share: settings, grid, chart symbols, tile loader and view as the program has them by default.
#include "tools/common/toolview.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/conf.h"
#include "base/rc.h"
#include "charts/cellmgr.h"
#include "charts/grid.h"
#include "charts/loader.h"
#include "charts/view.h"
#include "symbols/atlas.h"
#include "symbols/chartsym.h"
#include "symbols/palette.h"

int ToolViewSettings(conf_st *conf, grid_st *grid, icon_set_st **icons, int pal, int width, int height,
                     const char *chart_dir) {
  conf->palette_index = pal;
  conf->palette = Palettes.palettes[pal];
  conf->icons = Icons[pal];
  conf->depth_contour = 5.0;  // safety depth in metres
  conf->depth_unit = 1;
  conf->height_unit = 4;
  conf->tile_age = 6;
  conf->tile_data_age = 3;
  conf->cell_keep_passes = 2;
  conf->client_width = conf->display_width = width;
  conf->client_height = conf->display_height = height;
  conf->lat_limit = 85.0;
  conf->distance_unit = 1;
  conf->chart_dir = chart_dir ? strdup(chart_dir) : nullptr;
  if (chart_dir && !conf->chart_dir) return RC_NO_MEMORY;
  grid->tile_w = width < 400 ? 200 : width / 2;
  grid->tile_h = height < 400 ? 200 : height / 2;
  grid->dpi = 110;
  grid->ref_lat = 30.0;
  grid->scale = 100000;
  S57GridScale(grid);
  // Chart symbols for the overlays: the global set of the palette, made with the vector set-up;
  // a set of the tool's own where there is none.
  *icons = nullptr;
  if (!conf->icons) {
    *icons = (icon_set_st *)calloc(1, sizeof(icon_set_st));
    if (*icons && S57IconSetInit(*icons, conf->palette) == 0) conf->icons = *icons;
  }
  conf->course_unit = 1;
  conf->previous_tracks = 100;
  return 0;
}

int ToolViewStart(const char *tool, loader_st *loader, view_st *view, cell_mgr_st *db, grid_st *grid,
                  conf_st *conf, int width, int height) {
  int rc = LoaderInit(loader, db, grid, conf);
  if (rc != 0) {
    fprintf(stderr, "%s: the tile loader cannot start\n", tool);
    return rc;
  }
  view->width = width;
  view->height = height;
  if ((rc = S57ViewInit(view, loader)) != 0) fprintf(stderr, "%s: the view cannot be set up (%d)\n", tool, rc);
  return rc;
}

void ToolViewFree(view_st *view, loader_st *loader, cell_mgr_st *db, conf_st *conf, icon_set_st *icons) {
  if (view) S57ViewFree(view);
  if (loader) LoaderFree(loader);
  if (db) CellMgrFree(db);
  if (conf) {
    free(conf->chart_dir);
    conf->chart_dir = nullptr;
  }
  if (icons) S57IconSetFree(icons);  // frees the record too
}
