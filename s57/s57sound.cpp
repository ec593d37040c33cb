// Sounding thinning on a coarse grid per tile (the shallowest sounding of each grid cell wins) and the depth figures written from it.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/rc.h"
#include "base/units.h"
#include "s57/s57draw.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"

using namespace s57;

// Thins soundings to one per grid cell and draws the survivors as depth figures. S57SoundGridInit
// lays an empty grid over the tile, S57SoundgMapLine may then run for several lines that compete
// for the same cells, S57SoundgDrawMap writes what is left, and S57SoundGridFree releases the
// cells. Line points must be in the tile's coordinates. Depths stay in the area's unit in the grid
// and are converted to the display unit only for the text.
int S57SoundGridInit(s57_sound_grid_st *grid, const tile_st *tile, const area_st *area) {
  if (!grid || !tile || !area) return RC_BAD_ARGUMENT;
  // Drops whatever the struct held without freeing it, so a grid in use must go through
  // S57SoundGridFree first. After a failure below, cells stays null.
  memset(grid, 0, sizeof *grid);
  const int w = S57_SOUND_CELL_W, h = S57_SOUND_CELL_H;
  if (!isfinite(tile->x0) || !isfinite(tile->y0) || !isfinite(tile->x1) || !isfinite(tile->y1) ||
      fabs(tile->x0) > 1e9 || fabs(tile->x1) > 1e9 || fabs(tile->y0) > 1e9 || fabs(tile->y1) > 1e9)
    return RC_BAD_ARGUMENT;
  // Snaps outward to whole cells plus one spare on each side. With a cell width of 30, x0 = 100
  // gives (3 - 1) * 30 = 60, x1 = 200 gives (7 + 1) * 30 = 240, and cols is 180 / 30 + 1 = 7.
  long x0 = ((long)floor(tile->x0 / w) - 1) * w, y0 = ((long)floor(tile->y0 / h) - 1) * h;
  long x1 = ((long)ceil(tile->x1 / w) + 1) * w, y1 = ((long)ceil(tile->y1 / h) + 1) * h;
  long cols = (x1 - x0) / w + 1, rows = (y1 - y0) / h + 1;
  if (cols <= 0 || rows <= 0 || cols * rows > 4000000) return RC_BAD_ARGUMENT;
  grid->cells = (s57_sound_cell_st *)malloc((size_t)(cols * rows) * sizeof *grid->cells);
  if (!grid->cells) return RC_NO_MEMORY;
  for (long i = 0; i < cols * rows; i++) grid->cells[i] = s57_sound_cell_st{0, 0, S57_SOUND_EMPTY};
  grid->x0 = (int32_t)x0;
  grid->y0 = (int32_t)y0;
  grid->cell_w = w;
  grid->cell_h = h;
  grid->cols = (int32_t)cols;
  grid->rows = (int32_t)rows;
  grid->count = (int32_t)(cols * rows);
  double t = 5;
  // The threshold is 5 in unit 1, converted to the area's unit because it is compared with
  // unconverted depths.
  if (DepthConvert(&t, area->depth_unit, 1, 5.0) != 0) t = 5;
  grid->threshold = t;
  return 0;
}

// Frees the cells but not the struct. The zeroed struct can be freed again, and the other
// functions reject it for its null cells.
int S57SoundGridFree(s57_sound_grid_st *grid) {
  if (!grid) return RC_BAD_ARGUMENT;
  free(grid->cells);
  memset(grid, 0, sizeof *grid);
  return 0;
}

int S57SoundgMapLine(tile_st *tile, const OGRLineString *line, area_st *area, int, s57_sound_grid_st *grid) {
  if (!tile || !line || !area || !grid || !grid->cells) return RC_BAD_ARGUMENT;
  const int n = line->getNumPoints();
  for (int i = 0; i < n; i++) {
    double x = line->getX(i), y = line->getY(i), z = line->getZ(i);
    // Positions that are not finite, or beyond any tile, never reach the integer conversion.
    if (!isfinite(x) || !isfinite(y) || !isfinite(z) || fabs(x) > 2e9 || fabs(y) > 2e9) continue;
    int xi = (int)x, yi = (int)y;
    // Must precede the division, which truncates toward zero: a point one pixel left of x0 would
    // otherwise land in column 0.
    if (xi < grid->x0 || yi < grid->y0) continue;
    int col = (xi - grid->x0) / grid->cell_w, row = (yi - grid->y0) / grid->cell_h;
    if (col >= grid->cols || row >= grid->rows) continue;
    s57_sound_cell_st *c = &grid->cells[row * grid->cols + col];
    // An equal depth does not replace the holder, so the first one mapped stays. Negative (drying)
    // depths win over positive ones.
    if (c->depth != S57_SOUND_EMPTY && !(z < c->depth)) continue;
    c->depth = z;
    if (z <= grid->threshold) {
      c->x = xi;
      c->y = yi;
    } else {
      // Deeper soundings move a third of the way to the cell centre, which evens out their
      // spacing. With x0 = 0, width 30 and column 2, the centre is 75, and xi = 63 becomes (75 +
      // 126) / 3 = 67.
      int cx = grid->x0 + grid->cell_w * col + grid->cell_w / 2;
      int cy = grid->y0 + grid->cell_h * row + grid->cell_h / 2;
      c->x = (cx + 2 * xi) / 3;
      c->y = (cy + 2 * yi) / 3;
    }
  }
  return 0;
}

int S57SoundText(double depth, int du, char *main_text, int main_size, char *small_text, int small_size,
                 int *drying) {
  if (!main_text || main_size <= 0 || !small_text || small_size <= 0) return RC_BAD_ARGUMENT;
  // Cleared first, so a failure leaves empty strings and an empty small_text tells the drawer
  // there is no second figure.
  main_text[0] = small_text[0] = 0;
  if (drying) *drying = 0;
  if ((du != 1 && du != 2) || !isfinite(depth)) return RC_BAD_ARGUMENT;
  // A drying height (above the datum) is written as its magnitude with the drying mark.
  const bool dry = depth < 0;
  const double v = fabs(depth);
  if (drying) *drying = dry;
  if (du == 1) {
    double w = floor(v);
    if (w > 1e9) return RC_BAD_ARGUMENT;
    snprintf(main_text, (size_t)main_size, "%d", (int)w);
    // Tenths are cut, not rounded, and appear only below 20: 12.37 gives "12" and "3", 20.8 gives
    // just "20".
    if (w <= 19) snprintf(small_text, (size_t)small_size, "%d", (int)((v - w) * 10));
  } else if (v >= 0.7 || v == 0) {
    double r = auxDepthFeetRound(v);
    if (r > 1e9) return RC_BAD_ARGUMENT;
    snprintf(main_text, (size_t)main_size, "%d", (int)r);
  } else {
    snprintf(main_text, (size_t)main_size, "\xc2\xbd");
  }
  return 0;
}

// Selects font id at its pixel size plus the sounding font adjustment.
static void auxSoundFont(cairo_t *cr, int id, int sfa) {
  // Setting the scaled font also resets the size, so the adjustment has to follow it and never
  // carries over from the previous figure.
  cairo_set_scaled_font(cr, Fonts[id]);
  if (sfa != 0) cairo_set_font_size(cr, confFonts[id].px + sfa);
}

int S57SoundgDrawMap(tile_st *tile, area_st *area, conf_st *conf, int, s57_sound_grid_st *grid) {
  if (!tile || !tile->cr || !area || !conf || !conf->palette || !grid || !grid->cells) return RC_BAD_ARGUMENT;
  if (!Fonts || !Fonts[5] || !Fonts[6]) return 0;
  cairo_t *cr = tile->cr;
  const rgb_st *pal = conf->palette;
  double safety = conf->depth_contour;
  // The contour goes into the area's unit because the colour test uses the stored depth, not the
  // displayed one.
  if (DepthConvert(&safety, area->depth_unit, 1, conf->depth_contour) != 0) safety = conf->depth_contour;
  const int du = conf->depth_unit;
  if (du != 1 && du != 2) return 0;
  for (int i = 0; i < grid->count; i++) {
    const s57_sound_cell_st *c = &grid->cells[i];
    if (c->depth == S57_SOUND_EMPTY) continue;
    double v = c->depth;
    if (DepthConvert(&v, du, area->depth_unit, c->depth) != 0) v = c->depth;
    char big[32], small[16];
    int dry = 0;
    if (S57SoundText(v, du, big, sizeof big, small, sizeof small, &dry) != 0) continue;
    const int colour = c->depth < safety ? 26 : 25;
    const double x = c->x, y = -(double)c->y;
    // Figures count in characters for the start (the half sign is one character).
    int chars = du == 2 && big[0] == '\xc2' ? 1 : (int)strlen(big);
    // Shifts the start left by 2 per character, so "12" with "3" begins at x - 6.
    double sx = x - 2.0 * (chars + (int)strlen(small)), base = y + 4;
    // Taken per sounding. An exit added before the unlock must release it too.
    pthread_mutex_lock(&text_lock);
    cairo_set_source_rgba(cr, pal[colour].r, pal[colour].g, pal[colour].b, pal[colour].a);
    auxSoundFont(cr, 6, conf->sfa);
    cairo_move_to(cr, sx, base);
    cairo_show_text(cr, big);
    double ex, ey;
    // The point where the main figure ended is where the small one starts; it is read again after
    // the small one so that the underline spans both.
    cairo_get_current_point(cr, &ex, &ey);
    if (small[0]) {
      auxSoundFont(cr, 5, conf->sfa);
      cairo_move_to(cr, ex, base + 3);
      cairo_show_text(cr, small);
      cairo_get_current_point(cr, &ex, &ey);
    }
    if (dry) {
      // The drying mark: the figures underlined.
      cairo_new_path(cr);
      cairo_set_line_width(cr, 1);
      // Adding 0.5 centres the 1-wide stroke on a pixel row: 49.3 becomes 49.5 and covers 49 to
      // 50. It sits lower when a small figure hangs below the baseline.
      cairo_move_to(cr, sx, floor(base + (small[0] ? 5 : 3)) + 0.5);
      cairo_line_to(cr, ex, floor(base + (small[0] ? 5 : 3)) + 0.5);
      cairo_stroke(cr);
    }
    cairo_new_path(cr);
    pthread_mutex_unlock(&text_lock);
  }
  return 0;
}
