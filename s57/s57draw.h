// Drawing of a loaded vector cell onto a tile: areas and lines with the class style table, thinned soundings, point symbols and labels, and cell outlines.
#ifndef NAUTIVA_S57_S57DRAW_H
#define NAUTIVA_S57_S57DRAW_H

#include <stdint.h>

#include <cairo.h>

#include "base/conf.h"
#include "charts/outline.h"
#include "charts/records.h"
#include "s57/ogr_geometry.h"
#include "s57/s57cell.h"

// ---- Dash patterns ----

// One dash pattern: up to four lengths in pixels (on, off, ...) and their count.
struct dash_pattern_st {
  double lengths[4];
  int32_t count;
};
// The 16 dash patterns shared by the chart drawers; entry 0 is solid.
extern const dash_pattern_st arrPatterns[16];

// ---- Sounding grid ----

// One cell of the sounding grid: the position and depth of the shallowest sounding entered.
struct s57_sound_cell_st {
  int32_t x, y;  // grid pixels (y upwards)
  double depth;  // cell's depth unit; S57_SOUND_EMPTY when nothing was entered
};
#define S57_SOUND_EMPTY (-99999.0)
#define S57_SOUND_CELL_W 50
#define S57_SOUND_CELL_H 30

// The thinning grid of one tile draw: keeps the shallowest sounding per 50 x 30 pixel cell.
struct s57_sound_grid_st {
  int32_t x0, y0;          // origin in grid pixels, on multiples of the cell size
  int32_t cell_w, cell_h;  // 50, 30
  int32_t cols, rows;
  int32_t count;           // cols x rows
  double threshold;        // 5 metres in the cell's depth unit
  s57_sound_cell_st *cells;
};

// Sets the grid up for the tile's pixel box, every cell empty; threshold from the area's depth
// unit. 0; RC_BAD_ARGUMENT null argument; RC_NO_MEMORY out of memory. Free it with S57SoundGridFree.
int S57SoundGridInit(s57_sound_grid_st *grid, const tile_st *tile, const area_st *area);
// Frees the cells and clears the grid. 0; RC_BAD_ARGUMENT for null.
int S57SoundGridFree(s57_sound_grid_st *grid);

// Enters every point (x, y in pixels, z the depth) of a 3-D sounding line into the grid: points
// outside it are ignored, a cell keeps the shallowest depth. 0; RC_BAD_ARGUMENT null argument.
int S57SoundgMapLine(tile_st *tile, const s57::OGRLineString *line, area_st *area, int unused,
                     s57_sound_grid_st *grid);

// Writes each non-empty cell's depth onto the tile's drawing context in metres or feet
// (conf->depth_unit), coloured by the safety depth; drying heights (depths below 0) show their
// magnitude underlined as the drying mark. 0; RC_BAD_ARGUMENT null argument or no drawing context.
int S57SoundgDrawMap(tile_st *tile, area_st *area, conf_st *conf, int unused, s57_sound_grid_st *grid);

// The texts of one sounding (depth in the unit of du: 1 metres, 2 feet): the main figure, the
// small tenths figure (metres only, may be empty) and whether it is a drying height. 0; RC_BAD_ARGUMENT for
// a unit that writes nothing or a null output.
int S57SoundText(double depth, int du, char *main_text, int main_size, char *small_text, int small_size,
                 int *drying);

// ---- Tile drawing ----

// Draws the cell onto the tile: areas and lines by the class style table, the soundings, the
// point symbols and labels, and queues the navigation aids. Without loaded data, or with bit
// 0x1 in the scale flags or the display flags, draws the outline instead and returns its result.
// 0; RC_BAD_ARGUMENT no surface, no settings, or no objects or pixel geometries; RC_NO_MEMORY the sounding grid cannot
// be had; RC_CANCELLED the stamp changed while drawing (the tile is stale); or the point-and-label pass's
// code. A non-zero result of the drawing marks the tile incomplete.
int S57TileDraw(tile_st *tile, area_info_st *cell, volatile int32_t *abort_count);

// Builds the polygon's path (pixel geometry, drawn at (x, -y)) on the tile's context, clipped to
// the tile plus 10 pixels when it reaches beyond the tile; a point joins only when it lies at
// least min_step from the last point drawn (or is its ring's last). 0, also when nothing is to
// be drawn; RC_NOT_FOUND for an exterior ring without points.
int S57AreaFill(tile_st *tile, const s57::OGRGeometry *polygon, s57_obj_info_st *info, double min_step);

// Builds and strokes the line's path with the context's colour and style, each part break
// starting a new sub-path. 0.
int S57LineDraw(tile_st *tile, const s57::OGRLineString *line, double min_step);

// Point symbols and labels of the cell on the tile (flags: scale flags | display flags). 0; RC_BAD_ARGUMENT
// no drawing context, or no loaded data, grid, settings, objects or pixel geometries.
int S57TilePointAndLabel(tile_st *tile, area_info_st *cell, uint32_t flags);

#endif
