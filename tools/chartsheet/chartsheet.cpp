// nv-chartsheet: paints the chart, POI and wind-barb atlases of every chart palette into PNG
// sheets with the ids beside the symbols, for looking at the artwork.
//
//   nv-chartsheet [--resources DIR] [--scale N] [--ids FIRST-LAST] [--columns N] OUTDIR
//
// Builds the atlases with S57IconsInit and writes OUTDIR/<family>-<palette>.png (with
// --ids, OUTDIR/<family>-<palette>-<first>-<last>.png holding only those ids). Each painted
// id gets a tile: the symbol drawn at its anchor with S57IconDraw over a checkerboard that
// shows transparency, its box in thin cyan, red ticks outside the box pointing at the
// anchor, and "id  w x h @ ax,ay" below it.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "symbols/atlas.h"
#include "symbols/chartsym.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"

// Indexed by palette number, in step with the sets of each family; paint_sheet treats index 1 as
// the dark one.
static const char *const palette_names[] = {"day", "night", "traditional"};

// Holds the address of the global array, not its sets, so the table can be constant while
// S57IconsInit fills the arrays later.
struct family {
  const char *name;
  icon_set_st **sets;  // one per chart palette
};

static const family families[] = {
    {"chart", Icons},
    {"poi", POIIcons},
    {"grib", GribIcons},
};

// Pixels before scaling: the margin on every side of a symbol, the strip for the label and the
// title strip at the top.
static const int PAD = 6;
static const int LABEL = 14;
static const int HEADER = 22;

// Squares are 5 pixels wide and the clip cuts the last ones: a width of 12 takes three squares, 15
// pixels, trimmed to 12. The save and restore keep the clip from affecting later drawing.
static void checker(cairo_t *cr, double x, double y, double w, double h, bool dark) {
  double a = dark ? 0.16 : 0.86, b = dark ? 0.24 : 0.96;
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  for (int j = 0; j * 5 < h; j++) {
    for (int i = 0; i * 5 < w; i++) {
      double v = ((i + j) % 2) ? a : b;
      cairo_set_source_rgb(cr, v, v, v);
      cairo_rectangle(cr, x + i * 5, y + j * 5, 5, 5);
      cairo_fill(cr);
    }
  }
  cairo_restore(cr);
}

// Collects the painted ids, draws the sheet at its natural size, enlarges it by the scale and
// writes the PNG. Having no ids in range counts as success and writes no file.
static int paint_sheet(const family &f, int pi, icon_set_st *set, const char *outdir, int scale,
                       int first, int last, int columns) {
  const bool dark = pi == 1;
  std::vector<int> ids;
  // Id 0 is never shown, and ids without a painted entry get no tile, so a tile's place does not
  // give its id.
  for (int id = first < 1 ? 1 : first; id < set->count && id <= last; id++) {
    const icon_entry_st *e = S57IconGet(set, id);
    if (e != nullptr && e->w > 0) ids.push_back(id);
  }
  if (ids.empty()) return 0;
  // All tiles share the size of the atlas cell: a 32 x 32 cell gives tiles of 44 x 58.
  const int tw = set->cell_width + 2 * PAD, th = set->cell_height + LABEL + 2 * PAD;
  const int cols = columns > 0 ? columns : set->columns;
  // Rounds up so a part-filled last row has room: 10 ids in 4 columns need 3 rows.
  const int rows = ((int)ids.size() + cols - 1) / cols;
  const int W = cols * tw, H = HEADER + rows * th;
  cairo_surface_t *one = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
  cairo_t *cr = cairo_create(one);
  double bg = dark ? 0.32 : 1.0, fg = dark ? 1.0 : 0.0;
  cairo_set_source_rgb(cr, bg, bg, bg);
  cairo_paint(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 13);
  cairo_set_source_rgb(cr, fg, fg, fg);
  cairo_move_to(cr, 6, 16);
  std::string title = std::string(f.name) + " / " + palette_names[pi] + "  (" +
                      std::to_string(set->count) + " ids, atlas " + std::to_string(set->width) +
                      " x " + std::to_string(set->height) + ")";
  cairo_show_text(cr, title.c_str());
  cairo_set_font_size(cr, 9);
  for (size_t n = 0; n < ids.size(); n++) {
    int id = ids[n];
    const icon_entry_st *e = S57IconGet(set, id);
    int tx = (int)(n % cols) * tw, ty = HEADER + (int)(n / cols) * th;
    int ox = tx + PAD, oy = ty + PAD;
    checker(cr, ox, oy, set->cell_width, set->cell_height, dark);
    // Adding the anchor offset puts the top left corner of the symbol's box at ox, oy.
    S57IconDraw(cr, ox + e->anchor_x, oy + e->anchor_y, set, id);
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgb(cr, 0.0, 0.75, 0.85);
    // Half-pixel positions make a line of width 1 fill whole pixels, and the extra size puts the
    // frame just outside the symbol.
    cairo_rectangle(cr, ox - 0.5, oy - 0.5, e->w + 1, e->h + 1);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 1, 0, 0);
    double ax = ox + e->anchor_x + 0.5, ay = oy + e->anchor_y + 0.5;
    cairo_move_to(cr, ax, oy - 5);
    cairo_line_to(cr, ax, oy - 1);
    cairo_move_to(cr, ox - 5, ay);
    cairo_line_to(cr, ox - 1, ay);
    cairo_stroke(cr);
    // Five ints of at most 11 characters, 6 separators and the end mark take 62 bytes.
    char label[64];
    snprintf(label, sizeof label, "%d  %dx%d @%d,%d", id, e->w, e->h, e->anchor_x, e->anchor_y);
    cairo_set_source_rgb(cr, fg, fg, fg);
    cairo_move_to(cr, tx + 2, ty + set->cell_height + 2 * PAD + LABEL - 6);
    cairo_show_text(cr, label);
  }
  cairo_destroy(cr);

  cairo_surface_t *sheet = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W * scale, H * scale);
  cairo_t *sc = cairo_create(sheet);
  cairo_scale(sc, scale, scale);
  cairo_set_source_surface(sc, one, 0, 0);
  // Nearest sampling keeps each pixel a sharp square. The filter belongs to the source pattern, so
  // it must be set after the source.
  cairo_pattern_set_filter(cairo_get_source(sc), CAIRO_FILTER_NEAREST);
  cairo_paint(sc);
  cairo_destroy(sc);

  std::string path = std::string(outdir) + "/" + f.name + "-" + palette_names[pi];
  // The name carries the first and last ids painted, not those asked for: --ids 10-20 with only 12
  // to 18 painted gives "-12-18". A range covering the whole atlas adds nothing.
  if (first > 1 || last < set->count - 1)
    path += "-" + std::to_string(ids.front()) + "-" + std::to_string(ids.back());
  path += ".png";
  // Cairo returns a surface in an error state, not null, when it cannot create one, so a failure
  // to create the sheet also shows up here.
  cairo_status_t st = cairo_surface_write_to_png(sheet, path.c_str());
  cairo_surface_destroy(one);
  cairo_surface_destroy(sheet);
  if (st != CAIRO_STATUS_SUCCESS) {
    fprintf(stderr, "nv-chartsheet: cannot write %s: %s\n", path.c_str(),
            cairo_status_to_string(st));
    return -18;
  }
  printf("%s\n", path.c_str());
  return 0;
}

int main(int argc, char **argv) {
  const char *resources = NV_RESOURCE_DIR;
  const char *outdir = nullptr;
  // The high default for last means no limit, as paint_sheet stops at the set's count; 0 columns
  // takes the atlas's own number.
  int scale = 1, first = 1, last = 1 << 30, columns = 0;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--resources") == 0 && i + 1 < argc) {
      resources = argv[++i];
    } else if (strcmp(argv[i], "--scale") == 0 && i + 1 < argc) {
      scale = atoi(argv[++i]);
      // A scale outside 1 to 8, or text that is no number, falls back to 1.
      if (scale < 1 || scale > 8) scale = 1;
    } else if (strcmp(argv[i], "--columns") == 0 && i + 1 < argc) {
      columns = atoi(argv[++i]);
    } else if (strcmp(argv[i], "--ids") == 0 && i + 1 < argc) {
      if (sscanf(argv[++i], "%d-%d", &first, &last) != 2) {
        // A null outdir is the sign for bad usage; leaving the loop keeps a later argument from
        // setting it again.
        outdir = nullptr;
        break;
      }
    } else if (argv[i][0] != '-' && outdir == nullptr) {
      outdir = argv[i];
    } else {
      outdir = nullptr;
      break;
    }
  }
  if (outdir == nullptr) {
    fprintf(stderr,
            "usage: nv-chartsheet [--resources DIR] [--scale N] [--ids FIRST-LAST] "
            "[--columns N] OUTDIR\n");
    return 2;
  }
  // The result is not checked, as the folder may already exist; if it cannot be made, writing the
  // sheets fails and is counted.
  mkdir(outdir, 0755);
  if (FontsInit(resources) != 0)
    fprintf(stderr, "nv-chartsheet: fonts not open from %s/fonts; symbols show no text\n",
            resources);
  if (PaletteInit() != 0) {
    fprintf(stderr, "nv-chartsheet: palettes cannot be built\n");
    return 1;
  }
  int failures = 0;
  int rc = S57IconsInit();
  if (rc != 0) {
    fprintf(stderr, "nv-chartsheet: atlases cannot be built (%d)\n", rc);
    // Counted but not fatal: sets that were built are still painted, and null ones are skipped
    // below.
    failures++;
  }
  for (const family &f : families) {
    for (int pi = 0; pi < 3; pi++) {
      if (f.sets[pi] == nullptr) continue;
      // One failed sheet does not stop the others; it only turns the exit status to 1.
      if (paint_sheet(f, pi, f.sets[pi], outdir, scale, first, last, columns) != 0) failures++;
    }
  }
  S57IconsFree();
  PaletteFree();
  FontsFree();
  return failures ? 1 : 0;
}
