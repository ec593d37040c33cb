// Window-free instrument pane: layout of the grid, feeding and rendering of its dials into surfaces.
#include "uirules/dialpanedraw.h"

#include <string.h>

// Keeps a grid of instrument dials as off-screen cairo surfaces, one per cell. DialPaneDrawInit
// lays out the grid, starts each dial's state and draws a first picture. DialPaneDrawTick then
// feeds ship data to the states and redraws only those that report a change, and DialPaneDrawBlit
// copies the stored pictures into a target. Init has to run first, because it marks empty cells
// with index -1, which Tick and Blit test.
static cairo_surface_t *newSurface(int w, int h) {
  if (w <= 0 || h <= 0) return nullptr;
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  return s;
}

int DialPaneDrawCell(dial_pane_cell_st *c, const dial_env_st *env) {
  if (!c->has_out || !c->surface) return -1;
  switch (c->out.kind) {
    case DIAL_K_DIGITAL: return DDRenderDigital(c->surface, env, c->out.lines, c->out.count, c->out.caption);
    case DIAL_K_ANALOG:
      // The face is made on the first draw and kept in the cell, so later ticks do not repeat
      // ADrawFace.
      if (!c->face) {
        c->face = newSurface(c->w, c->h);
        if (!c->face || ADrawFace(c->face, env, c->out.face, c->out.style) != 0) return -1;
      }
      return ARenderAnalog(c->surface, c->face, env, c->out.angle, c->out.style,
                           c->out.has_line ? &c->out.lines[0] : nullptr, c->out.caption);
    case DIAL_K_SAT: return SRenderSat(c->surface, env, c->out.sats, c->out.nsats);
    default: return -1;
  }
}

int DialPaneDrawInit(dial_pane_draw_st *pane, const int cells[DIAL_ROWS][DIAL_COLS], int width, int height,
                     const nmea_conf_st *conf, const dial_env_st *env, int zone, const char *zone_text) {
  memset(pane, 0, sizeof *pane);
  pane->width = width;
  pane->height = height;
  int weights[DIAL_ROWS], total = 0;
  for (int r = 0; r < DIAL_ROWS; r++) {
    int n = 0;
    for (int c = 0; c < DIAL_COLS; c++) n += getDialKind(cells[r][c]) != DIAL_K_NONE;
    // Rows with fewer dials get more height: one dial weighs 60, two weigh 40. With only those two
    // rows and a height of 300 they get 180 and 120.
    weights[r] = n ? 120 / (n + 1) : 0;
    total += weights[r];
  }
  int y = 0, rc = 0;
  for (int r = 0; r < DIAL_ROWS; r++) {
    int h = total ? height * weights[r] / total : 0;
    // An occupied last row takes what integer division left over, so the rows end exactly at the
    // pane's height.
    if (r == DIAL_ROWS - 1 || weights[r] == 0) h = weights[r] ? height - y : 0;
    int sum = 0;
    for (int c = 0; c < DIAL_COLS; c++) sum += getDialKind(cells[r][c]) != DIAL_K_NONE ? getDialWidth(cells[r][c]) : 0;
    int x = 0;
    for (int c = 0; c < DIAL_COLS; c++) {
      dial_pane_cell_st *cell = &pane->cells[r][c];
      cell->index = -1;
      if (getDialKind(cells[r][c]) == DIAL_K_NONE) continue;
      cell->index = cells[r][c];
      cell->x = x, cell->y = y, cell->h = h;
      // Widths 10 and 18 in a pane 280 wide give 100 and 180. The sum is above zero here, since
      // this cell's own width is in it.
      cell->w = width * getDialWidth(cells[r][c]) / sum;
      x += cell->w;
      DialStateInit(&cell->state, cell->index, zone, zone_text);
      cell->has_out = DialOutput(&cell->state, conf, env, &cell->out);
      cell->surface = newSurface(cell->w, cell->h);
      // A cell without area has no surface by design and is not reported as an error.
      if (!cell->surface && cell->w > 0 && cell->h > 0) rc = -9;
      DialPaneDrawCell(cell, env);
    }
    y += h;
  }
  return rc;
}

int DialPaneDrawTick(dial_pane_draw_st *pane, const ship_st *ship, const nmea_conf_st *conf, const dial_env_st *env) {
  int n = 0;
  for (int r = 0; r < DIAL_ROWS; r++)
    for (int c = 0; c < DIAL_COLS; c++) {
      dial_pane_cell_st *cell = &pane->cells[r][c];
      if (cell->index < 0 || !DialProcess(&cell->state, ship, conf, env, &cell->out)) continue;
      cell->has_out = 1;
      DialPaneDrawCell(cell, env);
      n++;
    }
  return n;
}

void DialPaneDrawBlit(dial_pane_draw_st *pane, cairo_surface_t *target) {
  cairo_t *cr = cairo_create(target);
  for (int r = 0; r < DIAL_ROWS; r++)
    for (int c = 0; c < DIAL_COLS; c++) {
      dial_pane_cell_st *cell = &pane->cells[r][c];
      if (cell->index < 0 || !cell->surface) continue;
      cairo_set_source_surface(cr, cell->surface, cell->x, cell->y);
      cairo_paint(cr);
    }
  cairo_destroy(cr);
  // Flushing finishes pending drawing, so the caller may read the target's pixels directly.
  cairo_surface_flush(target);
}

void DialPaneDrawFree(dial_pane_draw_st *pane) {
  for (int r = 0; r < DIAL_ROWS; r++)
    for (int c = 0; c < DIAL_COLS; c++) {
      dial_pane_cell_st *cell = &pane->cells[r][c];
      if (cell->surface) cairo_surface_destroy(cell->surface);
      if (cell->face) cairo_surface_destroy(cell->face);
      // The state owns the satellite list that the cell's output points into, so both go together.
      DialStateFree(&cell->state);
    }
  memset(pane, 0, sizeof *pane);
}
