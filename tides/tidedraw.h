// Tide drawing: the stations on the chart tiles, the current station's marker and label box, and the tide graph of the current station.
#ifndef NAUTIVA_TIDES_TIDEDRAW_H
#define NAUTIVA_TIDES_TIDEDRAW_H

#include <cairo.h>
#include <stdint.h>

#include "tides/tidemgr.h"

struct view_st;
struct loader_st;
struct tile_st;

#define TDM_OVERLAY "tides"  // row name in the view's and the loader's overlay tables

// ---- Stations on the chart ----

// Draws the stations that fall on the tile or within 50 pixels of it (also one turn round the
// date line), through the view's grid. Safe on the tile loader and renderer threads: it reads the
// station table only through a reference and draws no text. 0 (also when stations are hidden or
// no table is loaded); RC_BAD_ARGUMENT for a missing argument, settings or grid.
int TDMDrawStationsTile(tide_mgr_st *mgr, tile_st *tile, view_st *view);

// Draws the current station's marker and, at scales 1:800,000 and larger, its label box on the
// frame being composed (view->cr). GUI thread. 0 (also when nothing is to be drawn); RC_BAD_ARGUMENT for a
// missing argument or settings, or a view without a frame context.
int TDMDrawCurrentStation(tide_mgr_st *mgr, view_st *view);

// Registers the current station's box with the frame composer (frame pass) and the station
// symbols with the tile drawing of the loader; view or loader may be null. 0; RC_BAD_ARGUMENT for a null
// manager; the table's error otherwise.
int TDMRegisterOverlay(tide_mgr_st *mgr, view_st *view, loader_st *loader);

// ---- The tide graph ----

#define TDM_DRAW_REUSE 1   // the cached graph may be reused: only the cursor is drawn anew
#define TDM_DRAW_CURSOR 2  // the cursor moves to the time at pixel column x
#define TDM_DRAW_NOCURSOR 4  // the cursor is cleared

// Draws the current station's graph for [from, to) into mgr->image at graph_width x
// graph_height. 0; RC_BAD_ARGUMENT no manager or settings; RC_MALFORMED a size under 10 pixels either way, an
// empty range, or a level range of zero (an empty frame with its time axis is drawn then); RC_NOT_FOUND no
// current station (the image is destroyed); RC_NO_MEMORY. A range with more days than fit
// the width also gives the empty frame. The image stays the manager's.
int TDMDraw(tide_mgr_st *mgr, int64_t from, int64_t to, int x, int flags);

// Draws the graph without the cursor into mgr->image with the scale values set by TDMDraw.
// Codes as TDMDraw.
int TDMDrawInt(tide_mgr_st *mgr);

// A column band [x0, x1) of the graph filled with palette colour id.
struct tdm_band_st {
  int x0, x1, id;
};

// Fills each band, in order, inside the area between the curve and zero_y, as clipping by that
// whole area and filling each band's columns would: rows[i] is the curve's row at column first + i,
// count of them (the area's ends are columns first and first + count - 1); h is the surface's
// height, cr's user space its device space. 0; RC_BAD_ARGUMENT for a missing argument or palette, fewer than
// two rows; RC_NO_MEMORY.
int auxTDMFillBands(cairo_t *cr, const conf_st *c, const double *rows, int first, int count, double zero_y,
                    const tdm_band_st *bands, int n, int h);

// A framed text box in font 8 at size: horizontal < 0 left of x, 0 centred on x, > 0 starting
// at x; vertical < 0 above y, 0 centred on y, > 0 below y. Takes the text lock. 0; RC_BAD_ARGUMENT for a
// missing argument, settings, palette or fonts.
int auxTDMDrawTextBox(tide_mgr_st *mgr, cairo_t *cr, const char *text, int horizontal, int vertical, double x,
                      double y, double size);

#endif
