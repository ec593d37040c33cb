// Window-free instrument pane: the dials of one window's grid, laid out as the window does, fed and rendered into one surface.
#ifndef NAUTIVA_UIRULES_DIALPANEDRAW_H
#define NAUTIVA_UIRULES_DIALPANEDRAW_H

#include <cairo.h>

#include "uirules/diallayout.h"
#include "uirules/dialrules.h"

struct ship_st;
struct nmea_conf_st;

struct dial_pane_cell_st {
  int index;  // catalogue row, -1 empty
  int x, y, w, h;
  dial_state_st state;
  dial_out_st out;
  int has_out;
  cairo_surface_t *surface;  // the dial's picture (analog: display)
  cairo_surface_t *face;     // analog face
};

struct dial_pane_draw_st {
  dial_pane_cell_st cells[DIAL_ROWS][DIAL_COLS];
  int width, height;
};

// Lays out cells for a pane of width x height (rows share the height by 120/(n+1), dials a row's
// width by their catalogue widths) and puts every dial into its initial picture. The record is
// the caller's (zeroed or freed before). 0; -9 when a surface cannot be made.
int DialPaneDrawInit(dial_pane_draw_st *pane, const int cells[DIAL_ROWS][DIAL_COLS], int width, int height,
                     const nmea_conf_st *conf, const dial_env_st *env, int zone, const char *zone_text);
// Feeds every dial (the caller holds the own-ship mutex) and re-renders those that changed.
// Returns the number of dials redrawn.
int DialPaneDrawTick(dial_pane_draw_st *pane, const ship_st *ship, const nmea_conf_st *conf, const dial_env_st *env);
// Renders one cell's stored picture into its surface. 0; -1 when it has none.
int DialPaneDrawCell(dial_pane_cell_st *cell, const dial_env_st *env);
// Copies every dial's surface into target at its place (target of the pane's size).
void DialPaneDrawBlit(dial_pane_draw_st *pane, cairo_surface_t *target);
void DialPaneDrawFree(dial_pane_draw_st *pane);

#endif
