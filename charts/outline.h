// Cell outlines on tiles: the coverage of a chart that is not drawn, with its name, and the debugging frame of a tile.
#ifndef NAUTIVA_CHARTS_OUTLINE_H
#define NAUTIVA_CHARTS_OUTLINE_H

#include <stdint.h>

#include <cairo.h>

#include "charts/records.h"

// Outlines the cell's coverage (its polygon when known, else its boxes) on the tile in palette
// colour 31, naming shapes wider than 100 pixels unless flags has 0x4000; flags 0x1000 draws
// nothing. 0; RC_BAD_ARGUMENT no surface, grid, settings or palette.
int S57TileDrawOutline(tile_st *tile, area_info_st *cell, uint32_t flags);

// The cell's name in a translucent box at grid point (x, y), y upwards.
void auxTileDrawOutlineLabel(area_info_st *cell, cairo_t *cr, double x, double y);

// Debugging aid: the tile's frame in green with "col x row" at its centre. 0; RC_BAD_ARGUMENT no tile or
// surface.
int S57DrawTileOutline(tile_st *tile);

#endif
