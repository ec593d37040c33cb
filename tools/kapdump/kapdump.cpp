// nv-kapdump: loads a BSB/KAP chart as the chart view does and dumps its colour indices, or draws one map tile of it.
//
//   nv-kapdump FILE OUT.pgm
//       Decodes every row and writes the colour indices as the file stores them (1-based) as a
//       binary PGM (P5, maxval 255). Prints "width height depth".
//   nv-kapdump --tile FILE OUT.png LON LAT SCALE ROTATION [SIZE [PALETTE]]
//       Draws the SIZE x SIZE tile (default 512) centred on LON, LAT (degrees) at the view scale
//       1:SCALE and ROTATION (degrees) in palette 0 day, 1 night or 2 traditional, over a grey
//       ground. Prints "width height depth" and then "scale flags 0x...".
//
// On a chart that cannot be loaded prints the reader's negative code and exits with 1.
#include <cairo.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/log.h"
#include "base/rc.h"
#include "charts/bsb.h"
#include "charts/celltype.h"
#include "charts/grid.h"
#include "base/conf.h"
#include "symbols/palette.h"

namespace {

// Loads the chart into cell in the given mode; the chart stays attached on success.
int Load(const char *path, area_info_st *cell, int flags) {
  int rc = BSBCellLoad2(path, cell, flags, nullptr, nullptr);
  if (rc != 0 && cell->bsb) {
    BSBFree(cell->bsb);
    free(cell->bsb);
    cell->bsb = nullptr;
  }
  return rc;
}

void Release(area_info_st *cell) {
  if (cell->bsb) {
    BSBFree(cell->bsb);
    free(cell->bsb);
    cell->bsb = nullptr;
  }
  free(cell->path);
  free(cell->title);
  free(cell->conv_path);
  free(cell->envs);
  GTPolygonFree(&cell->cover);
}

int Fail(int rc) {
  printf("%d\n", rc);
  return 1;
}

int DumpPgm(const char *path, const char *out, area_info_st *cell) {
  int rc = Load(path, cell, BSB_LOAD_SHOW);
  if (rc != 0) return Fail(rc);
  const bsb_chart_st *c = cell->bsb;
  FILE *f = fopen(out, "wb");
  if (!f) return Fail(RC_FILE);
  fprintf(f, "P5\n%d %d\n255\n", c->width, c->height);
  uint8_t *row = (uint8_t *)calloc((size_t)c->width, 1);
  if (!row) {
    fclose(f);
    return Fail(RC_NO_MEMORY);
  }
  for (int y = 0; y < c->height; y++) {
    memset(row, 0, (size_t)c->width);
    BSBFetchRowIDX(y, 0, c->width - 1, row, c);
    fwrite(row, 1, (size_t)c->width, f);
  }
  free(row);
  if (fclose(f) != 0) return Fail(RC_FILE);
  printf("%d %d %d\n", c->width, c->height, c->depth);
  return 0;
}

int DrawTile(int argc, char **argv, area_info_st *cell, conf_st *conf) {
  const char *path = argv[2], *out = argv[3];
  double lon = atof(argv[4]), lat = atof(argv[5]);
  int scale = atoi(argv[6]);
  double rotation = atof(argv[7]);
  int size = argc > 8 ? atoi(argv[8]) : 512;
  int pal = argc > 9 ? atoi(argv[9]) : 0;
  if (scale <= 0 || size <= 0 || size > 8192 || pal < 0 || pal > 2) return Fail(RC_BAD_ARGUMENT);
  if (PaletteInit() != 0) return Fail(RC_NO_MEMORY);
  conf->palette = Palettes.palettes[pal];
  conf->palette_index = pal;

  // Described first as the chart database adds it, then loaded for drawing.
  int rc = Load(path, cell, BSB_LOAD_ADD);
  if (rc == 0) {
    BSBFree(cell->bsb);
    free(cell->bsb);
    cell->bsb = nullptr;
    rc = Load(path, cell, BSB_LOAD_SHOW);
  }
  if (rc == 0) rc = BSBCellGetCover(cell);
  if (rc != 0) return Fail(rc);

  grid_st grid;
  memset(&grid, 0, sizeof grid);
  grid.tile_w = grid.tile_h = size;
  grid.dpi = 110;
  grid.scale = scale;
  grid.ref_lat = lat;
  grid.rotation = rotation;
  grid.epoch = 1;
  S57GridScale(&grid);
  double gx, gy;
  S57GridCoord2Grid(&grid, 0, &gx, &gy, lon, lat);
  tile_st tile;
  memset(&tile, 0, sizeof tile);
  tile.width = tile.height = size;
  tile.scale = scale;
  tile.rotation = grid.rotation_rad;
  tile.x0 = gx - size / 2.0;
  tile.y0 = gy - size / 2.0;
  tile.x1 = tile.x0 + size;
  tile.y1 = tile.y0 + size;
  S57GridBackTileEnv(&grid, &tile);
  tile.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t *cr = cairo_create(tile.surface);
  cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
  cairo_paint(cr);
  cairo_destroy(cr);

  cell->grid = &grid;
  CellGridTransform(cell, &grid, conf);
  rc = CellTileDraw(&tile, cell, nullptr, nullptr);
  if (rc == 0 && cairo_surface_write_to_png(tile.surface, out) != CAIRO_STATUS_SUCCESS) rc = RC_FILE;
  cairo_surface_destroy(tile.surface);
  if (rc != 0) return Fail(rc);
  printf("%d %d %d\n", cell->bsb->width, cell->bsb->height, cell->bsb->depth);
  printf("scale flags 0x%x\n", (unsigned)cell->scale_flags);
  PaletteFree();
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  BSBRegisterChartKind();
  int tile = argc >= 2 && strcmp(argv[1], "--tile") == 0;
  if (!(argc == 3 && !tile) && !(tile && argc >= 8 && argc <= 10)) {
    fprintf(stderr,
            "usage: nv-kapdump FILE OUT.pgm\n"
            "       nv-kapdump --tile FILE OUT.png LON LAT SCALE ROTATION [SIZE [PALETTE]]\n");
    return 2;
  }
  rc_log_set_mask(RC_LOG_ERROR | RC_LOG_WARNING);
  // The chart reader loads only for a chart database; this tool is a database of one chart.
  static char database_stand_in;
  conf_st conf;
  memset(&conf, 0, sizeof conf);
  area_info_st cell;
  memset(&cell, 0, sizeof cell);
  cell.index = -1;
  cell.conf = &conf;
  cell.db = reinterpret_cast<cell_mgr_st *>(&database_stand_in);
  BSBCellPath2Name(tile ? argv[2] : argv[1], nullptr, cell.name, 16);
  int status = tile ? DrawTile(argc, argv, &cell, &conf) : DumpPgm(argv[1], argv[2], &cell);
  Release(&cell);
  return status;
}
