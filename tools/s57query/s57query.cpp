// nv-s57query: loads an S-57 cell (with its update files) as the program does and prints what the object query finds at a point.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/conf.h"
#include "charts/cellmgr.h"
#include "charts/grid.h"
#include "s57/printschema.h"
#include "s57/s57catalog.h"
#include "s57/s57cell.h"
#include "s57/s57kind.h"
#include "s57/s57query.h"

static int usage(void) {
  fprintf(stderr,
          "usage: nv-s57query CELL.000 LAT LON [--html] [--scale N]\n"
          "  prints the objects at the position (degrees) as text records, or the HTML page\n");
  return 2;
}

// Accepts text only if strtod consumes all of it and the result is finite: "12.5x", "", "nan" and
// "1e999" all fail and leave *out untouched.
static bool parseDouble(const char *text, double *out) {
  char *end = nullptr;
  double v = strtod(text, &end);
  if (!end || end == text || *end || !isfinite(v)) return false;
  *out = v;
  return true;
}

// Sets up the catalogue tables, loads the cell, runs one query and prints its result. Exit status
// is 2 for bad arguments, 1 for a failed setup, load or query, and 3 for a cut-off page; finding
// nothing still counts as success.
int main(int argc, char **argv) {
  if (argc < 4) return usage();
  const char *path = argv[1];
  double lat, lon;
  if (!parseDouble(argv[2], &lat) || !parseDouble(argv[3], &lon) || fabs(lat) > 90 || fabs(lon) > 180) {
    fprintf(stderr, "nv-s57query: bad position %s %s\n", argv[2], argv[3]);
    return 2;
  }
  int html = 0, scale = 50000;
  for (int i = 4; i < argc; i++) {
    if (!strcmp(argv[i], "--html")) {
      html = 1;
    } else if (!strcmp(argv[i], "--scale") && i + 1 < argc) {
      // atoi returns 0 for text that is not a number, so the check below rejects that as well as
      // zero and negative scales.
      scale = atoi(argv[++i]);
      if (scale <= 0) return usage();
    } else {
      return usage();
    }
  }
  S57RegisterChartKind();  // the cell record is freed through its chart kind
  if (S57InitLoad() || S57PrioInit() || S57QueryInit()) {
    fprintf(stderr, "nv-s57query: the catalogue or the print schema cannot be set up\n");
    return 1;
  }
  conf_st conf;
  memset(&conf, 0, sizeof conf);
  conf.touch_1 = 10;
  conf.depth_unit = 1;
  conf.height_unit = 4;
  conf.distance_unit = 1;
  conf.speed_unit = 3;
  conf.position_format = 2;
  grid_st grid;
  memset(&grid, 0, sizeof grid);
  grid.tile_w = grid.tile_h = 256;
  grid.dpi = 96;
  grid.scale = scale;
  grid.ref_lat = lat;
  // Runs after the tile size, dpi, scale and reference latitude are filled in, since it works from
  // the grid itself.
  S57GridScale(&grid);

  area_info_st cell;
  memset(&cell, 0, sizeof cell);
  cell.index = -1;
  int rc = S57CellLoad(path, &cell, 0);
  if (rc) {
    fprintf(stderr, "nv-s57query: %s cannot be loaded (%d)\n", path, rc);
    CellInfoFree(&cell);
    return 1;
  }
  // The cell only borrows these two locals; they outlive its release at the end of main.
  cell.conf = &conf;
  cell.grid = &grid;
  // Longitude goes before latitude here, the reverse of the command line.
  oset_print_st *r = S57QueryLL(&cell, &conf, &grid, html, lon, lat);
  int status = 0;
  if (!r) {
    fprintf(stderr, "nv-s57query: the query failed\n");
    status = 1;
  } else if (html) {
    if (r->page.text) fwrite(r->page.text, 1, r->page.len, stdout);
    // The page text has already been written at this point; the status tells a caller that it is
    // incomplete.
    if (r->flags & OSET_TOO_LONG) {
      fprintf(stderr, "nv-s57query: the page is too long to show in full\n");
      status = 3;
    }
  } else {
    obj_print_st *o = (obj_print_st *)r->objs.items;
    for (int i = 0; i < r->objs.count; i++) {
      static const char *const kinds[] = {"?", "point", "line", "area"};
      // Sub-objects are indented with a plus sign. A geometry kind outside 1 to 3 maps to entry 0,
      // so 2 prints "line" and 7 prints "?".
      printf("%s%s (%s)\n", (o[i].flags & OPRINT_SUB) ? "  + " : "", o[i].class_name,
             kinds[o[i].geom_kind >= 1 && o[i].geom_kind <= 3 ? o[i].geom_kind : 0]);
      for (int k = 0; k < o[i].pair_count; k++)
        printf("%s    %s: %s\n", (o[i].flags & OPRINT_SUB) ? "  " : "", o[i].pairs[k].name, o[i].pairs[k].value);
    }
    if (r->objs.count == 0) printf("nothing at %.6f %.6f\n", lat, lon);
  }
  if (r) {
    // This call releases what the result holds; the struct itself is freed separately.
    S57FreeObjSetPrint(r);
    free(r);
  }
  CellInfoFree(&cell);
  // The tables are released in the reverse order of their setup, after the cell.
  S57QueryFree();
  S57PrioFree();
  S57FreeLoad();
  return status;
}
