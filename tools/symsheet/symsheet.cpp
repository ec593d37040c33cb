// nv-symsheet: paints every symbol atlas of every palette into PNG sheets with the ids beside
// the symbols, for looking at the artwork.
//
//   nv-symsheet [--resources DIR] [--scale N] [--columns N] [--ids FIRST-LAST] OUTDIR
//
// --scale enlarges the sheet pixel by pixel (default 2); --columns wraps the tiles after N
// (default: the atlas's own column count); --ids paints only the ids FIRST to LAST of each
// atlas, into OUTDIR/<family>-<palette>-<first>-<last>.png (first and last painted id).
//
// Writes OUTDIR/<family>-<palette>.png: waypoint, chart, poi, grib (wind barbs) for the chart
// palettes, info for the information palettes. Each painted id, in id order, gets a tile: the symbol
// drawn at its anchor with S57IconDraw over a checkerboard that shows transparency, its box in
// thin cyan, red ticks outside the box pointing at the anchor, and its id, "w x h @ ax,ay" below it.
// Families are rows of the table `families` below: add a row for every new atlas family.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "base/rc.h"
#include "symbols/atlas.h"
#include "symbols/chartsym.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"
#include "symbols/wptsym.h"

static const char *const chart_palettes[] = {"day", "night", "traditional"};
static const char *const com_palettes[] = {"day", "night", "nightred", "daywhite"};

// A family of atlases: one set per palette. init builds them (0 on success), get returns the
// set of palette i (null when missing), fini releases them.
struct sheet_family {
  const char *name;
  int palettes;
  const char *const *palette_names;
  int (*init)(void);
  icon_set_st *(*get)(int palette);
  int (*fini)(void);
};

// ---- waypoint symbols alone, in chart-atlas geometry (the chart atlas proper paints them
// with the chart artwork) ----
static icon_set_st *wpt_sets[3];

static icon_set_st *build_set(rgb_st *palette, int32_t count, int32_t cw, int32_t ch,
                              int32_t cols, int32_t rows, int (*painter)(icon_set_st *)) {
  icon_set_st *set = (icon_set_st *)calloc(1, sizeof(icon_set_st));
  if (set == nullptr) return nullptr;
  if (palette == nullptr || S57IconSetSetup(set, palette, count, cw, ch, cols, rows) != 0 ||
      painter(set) != 0 || S57IconSetFinish(set) != 0) {
    S57IconSetFree(set);
    return nullptr;
  }
  return set;
}

static int wpt_init(void) {
  for (int i = 0; i < 3; i++) {
    wpt_sets[i] = build_set(Palettes.palettes[i], ICONS_CHART_COUNT, ICONS_CHART_CELL_W,
                            ICONS_CHART_CELL_H, ICONS_CHART_COLUMNS, ICONS_CHART_ROWS,
                            iconWaypoint);
    if (wpt_sets[i] == nullptr) return RC_BAD_ARGUMENT;
  }
  return 0;
}
static icon_set_st *wpt_get(int i) { return wpt_sets[i]; }
static int wpt_fini(void) {
  for (icon_set_st *&s : wpt_sets) {
    if (s) S57IconSetFree(s);
    s = nullptr;
  }
  return 0;
}

// ---- chart, POI and wind-barb atlases as the program builds them: S57IconsInit builds all
// three, so the chart row builds them and the grib row, the last of them, frees them ----
static int chart_init(void) { return S57IconsInit(); }
static int chart_fini(void) { return S57IconsFree(); }
static icon_set_st *chart_get(int i) { return Icons[i]; }
static icon_set_st *poi_get(int i) { return POIIcons[i]; }
static icon_set_st *grib_get(int i) { return GribIcons[i]; }
static int none(void) { return 0; }

// ---- information symbols: the program's own COMIcons ----
static icon_set_st *com_get(int i) { return COMIcons[i]; }

static const sheet_family families[] = {
    {"waypoint", 3, chart_palettes, wpt_init, wpt_get, wpt_fini},
    {"chart", 3, chart_palettes, chart_init, chart_get, none},
    {"poi", 3, chart_palettes, none, poi_get, none},
    {"grib", 3, chart_palettes, none, grib_get, chart_fini},
    {"info", 4, com_palettes, S57IconsInitCOM, com_get, S57IconsFreeCOM},
};

// ---- painting a sheet ----

static const int PAD = 6;      // around each tile
static const int LABEL = 22;   // two text lines below the symbol
static const int HEADER = 22;  // title line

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

static int paint_sheet(const sheet_family &f, int pi, icon_set_st *set, const char *outdir,
                       int scale, int columns, int first, int last) {
  const bool dark = strstr(f.palette_names[pi], "night") != nullptr;
  // Painted ids only, in id order, each in a tile as large as the largest box (and room for
  // the label).
  int painted = 0, bw = 70, bh = 0;
  int first_painted = 0, last_painted = 0;
  for (int id = first < 1 ? 1 : first; id < set->count && id <= last; id++) {
    const icon_entry_st *e = S57IconGet(set, id);
    if (e == nullptr || e->w <= 0 || e->h <= 0) continue;
    if (painted++ == 0) first_painted = id;
    last_painted = id;
    if (e->w > bw) bw = e->w;
    if (e->h > bh) bh = e->h;
  }
  if (painted == 0) return 0;
  const int tw = bw + 2 * PAD, th = bh + LABEL + 2 * PAD;
  const int cols = columns > 0 ? columns : set->columns;
  const int rows = (painted + cols - 1) / cols;
  const int W = cols * tw, H = HEADER + rows * th;
  cairo_surface_t *sheet = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W * scale, H * scale);
  cairo_surface_t *one = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
  cairo_t *cr = cairo_create(one);
  double bg = dark ? 0.32 : 1.0, fg = dark ? 1.0 : 0.0;
  cairo_set_source_rgb(cr, bg, bg, bg);
  cairo_paint(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 13);
  cairo_set_source_rgb(cr, fg, fg, fg);
  cairo_move_to(cr, 6, 16);
  std::string title = std::string(f.name) + " / " + f.palette_names[pi] + "  (" +
                      std::to_string(set->count) + " ids, atlas " + std::to_string(set->width) +
                      " x " + std::to_string(set->height) + ")";
  cairo_show_text(cr, title.c_str());
  cairo_set_font_size(cr, 9);

  int n = 0;
  for (int id = first < 1 ? 1 : first; id < set->count && id <= last; id++) {
    const icon_entry_st *e = S57IconGet(set, id);
    if (e == nullptr || e->w <= 0 || e->h <= 0) continue;
    int tx = (n % cols) * tw + PAD, ty = HEADER + (n / cols) * th + PAD;
    n++;
    int ox = tx + (bw - e->w) / 2, oy = ty + (bh - e->h) / 2;
    checker(cr, ox, oy, e->w, e->h, dark);
    S57IconDraw(cr, ox + e->anchor_x, oy + e->anchor_y, set, id);
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgb(cr, 0.0, 0.75, 0.85);
    cairo_rectangle(cr, ox - 0.5, oy - 0.5, e->w + 1, e->h + 1);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 1, 0, 0);
    double ax = ox + e->anchor_x + 0.5, ay = oy + e->anchor_y + 0.5;
    cairo_move_to(cr, ax, oy - 5);
    cairo_line_to(cr, ax, oy - 1);
    cairo_move_to(cr, ox - 5, ay);
    cairo_line_to(cr, ox - 1, ay);
    cairo_stroke(cr);
    char label[64];
    cairo_set_source_rgb(cr, fg, fg, fg);
    snprintf(label, sizeof label, "%d", id);
    cairo_set_font_size(cr, 10);
    cairo_move_to(cr, tx, ty + bh + 11);
    cairo_show_text(cr, label);
    snprintf(label, sizeof label, "%dx%d @%d,%d", e->w, e->h, e->anchor_x, e->anchor_y);
    cairo_set_font_size(cr, 8);
    cairo_move_to(cr, tx, ty + bh + 20);
    cairo_show_text(cr, label);
  }
  cairo_destroy(cr);

  cairo_t *sc = cairo_create(sheet);
  cairo_scale(sc, scale, scale);
  cairo_set_source_surface(sc, one, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(sc), CAIRO_FILTER_NEAREST);
  cairo_paint(sc);
  cairo_destroy(sc);

  std::string path = std::string(outdir) + "/" + f.name + "-" + f.palette_names[pi];
  if (first > 1 || last < set->count - 1)
    path += "-" + std::to_string(first_painted) + "-" + std::to_string(last_painted);
  path += ".png";
  cairo_status_t st = cairo_surface_write_to_png(sheet, path.c_str());
  cairo_surface_destroy(one);
  cairo_surface_destroy(sheet);
  if (st != CAIRO_STATUS_SUCCESS) {
    fprintf(stderr, "nv-symsheet: cannot write %s: %s\n", path.c_str(),
            cairo_status_to_string(st));
    return RC_FILE;
  }
  printf("%s\n", path.c_str());
  return 0;
}

int main(int argc, char **argv) {
  const char *resources = NV_RESOURCE_DIR;
  const char *outdir = nullptr;
  int scale = 2, columns = 0, first = 1, last = 1 << 30;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--resources") == 0 && i + 1 < argc) {
      resources = argv[++i];
    } else if (strcmp(argv[i], "--scale") == 0 && i + 1 < argc) {
      scale = atoi(argv[++i]);
      if (scale < 1 || scale > 8) scale = 2;
    } else if (strcmp(argv[i], "--columns") == 0 && i + 1 < argc) {
      columns = atoi(argv[++i]);
    } else if (strcmp(argv[i], "--ids") == 0 && i + 1 < argc) {
      if (sscanf(argv[++i], "%d-%d", &first, &last) != 2) {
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
            "usage: nv-symsheet [--resources DIR] [--scale N] [--columns N] "
            "[--ids FIRST-LAST] OUTDIR\n");
    return 2;
  }
  mkdir(outdir, 0755);
  if (FontsInit(resources) != 0)
    fprintf(stderr, "nv-symsheet: fonts not open from %s/fonts; symbols show no text\n",
            resources);
  if (PaletteInit() != 0 || PaletteCOMInit() != 0) {
    fprintf(stderr, "nv-symsheet: palettes cannot be built\n");
    return 1;
  }
  int failures = 0;
  for (const sheet_family &f : families) {
    if (f.init() != 0) {
      fprintf(stderr, "nv-symsheet: %s atlases cannot be built\n", f.name);
      failures++;
    }
    for (int pi = 0; pi < f.palettes; pi++) {
      icon_set_st *set = f.get(pi);
      if (set == nullptr) continue;
      if (paint_sheet(f, pi, set, outdir, scale, columns, first, last) != 0) failures++;
    }
    f.fini();
  }
  PaletteCOMFree();
  PaletteFree();
  FontsFree();
  return failures ? 1 : 0;
}
