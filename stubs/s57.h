// Stand-in for the vector chart side: cell names, verification, cover, scale flags and outlines work; reading, drawing and querying vector data wait for the vector chart subsystem.
#ifndef NAUTIVA_STUBS_S57_H
#define NAUTIVA_STUBS_S57_H

#include <stdint.h>

#include "charts/grid.h"
#include "charts/records.h"
#include "base/conf.h"

struct view_st;        // chart view
struct oset_print_st;  // result of an object query; nothing here creates one

// Loaded data of one vector or text cell. Nothing is read into it yet.
struct area_st {
  int32_t object_count;  // objects held (always 0 for now)
};

// Name of a vector base cell from its path: the text after the last '/' (else after the last
// '\\', else the whole path) must be at least 5 characters and end in ".000" (exact case).
// Stores the separator's position (null when there is none) through sep when given, and copies
// the name without ".000", cut to size - 1 characters and terminated, into name when given
// (and size > 0). 0; -17 for another name; -1 for a null path.
int S57CellPath2Name(const char *path, const char **sep, char *name, int size);

// 0 when the file exists and its modification time equals cell->file_time, -26 when it differs
// (both clear CELL_FILE_MISSING); -12 when the file cannot be examined (sets CELL_FILE_MISSING);
// -1 for a null argument.
int S57CellVerify(const char *path, area_info_st *cell);

// Reads a vector base cell with its updates. -1 for a null argument; -16 when the cell already
// has vector data (logged at level 8); -17 when the path does not name a ".000" file; -18 when
// the file cannot be opened; otherwise -15: vector data cannot be read yet. Leaves the cell
// unchanged.
int S57CellLoad(const char *path, area_info_st *cell, int mode);

// Builds the cell's cover (Mercator radians) and sets CELL_COVER_KNOWN: without coverage objects
// it is one ring through the four corners of the first envelope. 0; -16 when the cover is known;
// -1 without cell, vector data or envelope; -9 when memory runs out.
int S57CellGetCover(area_info_st *cell);

// Frees what the vector data holds and zero-fills it; the record itself stays the caller's.
// 0; -1 for null.
int S57CellFree(area_st *area);

// Built-in world map text: sets the cell's name "WORLD01", one envelope {-180, -90, 180, 90},
// its box and the scale 200,000,000, each replaced by a "name=", "min x=", "max x=", "min y=",
// "max y=" or "scale=" line of the text's header; no cover. The objects cannot be read yet, so
// no vector data is attached: -15. -1 for a null argument; -9 when memory runs out.
int TxtCellLoad(area_info_st *cell, const char *text, int flag);

// Scale flags of a vector cell for its grid's scale (0x8000 or 0x1: not drawn at this scale;
// other bits steer thinning). Caches the latitude factor. 0 for a null cell or a cell without
// grid.
int S57CellGetScaleFlags(area_info_st *cell);

// Transforms the vector data into the grid plane. 0; -1 for a null argument.
int S57GridTransformCell(area_st *area, grid_st *grid);

// Draws the cell on the tile. Without vector data, or with bit 0x1 in the cell's scale flags or
// the settings' display flags, draws the outline (S57TileDrawOutline) and returns its result.
// Otherwise 0 (vector data hold no features yet). -1 for a null tile, surface or cell, or a cell
// without settings.
int S57TileDraw(tile_st *tile, area_info_st *cell, volatile int32_t *abort_count);

// Strokes the cell's outline onto the tile in palette colour 31: each outer ring of the cover
// when known, else each envelope; a shape wider than 100 pixels gets the cell's name unless
// flags has 0x4000. Flag 0x1000 draws nothing. 0; -1 without tile surface, cell, grid,
// settings or palette.
int S57TileDrawOutline(tile_st *tile, area_info_st *cell, uint32_t flags);

// Debugging aid: the tile's frame in green and "col x row" at its centre. 0; -1 without tile
// or surface.
int S57DrawTileOutline(tile_st *tile);

// Draws the navigation aids queued on the tile (none are queued yet). 0; -1 for a null argument.
int NavaidTileDraw(tile_st *tile, conf_st *conf);

// Drops queued aids inside the cell's coverage (none are queued yet). 0; -1 for a null argument.
int NavaidTileCheck(tile_st *tile, area_info_st *cell);

// Draws the current navigation aid's light sectors (none can be current yet). 0; -1 without view.
int NavaidDrawCurrent(view_st *view);

// Object queries. The stand-in answers null: the caller shows nothing.
oset_print_st *S57QueryLL(area_info_st *cell, conf_st *conf, grid_st *grid, int flag, double lon,
                          double lat);
oset_print_st *BSBQueryLL(area_info_st *cell, conf_st *conf, grid_st *grid, int flag, double lon,
                          double lat);
oset_print_st *CellQueryEmpty(conf_st *conf, int flag, double lon, double lat);

#endif
