// View grid: chart scale, resolution, reference latitude and rotation, and the conversions between the earth, the Mercator plane and the grid plane of tiles.
#ifndef NAUTIVA_CHARTS_GRID_H
#define NAUTIVA_CHARTS_GRID_H

#include <stdint.h>

#include "base/geom.h"
#include "base/trans.h"
#include "charts/records.h"

// The Mercator plane: X = longitude in radians, Y = atanh(sin latitude) on the unit sphere.
// The grid plane: pixels at the grid's scale and rotation, y growing northward; with r the
// rotation and p = px_per_rad, gx = p (cos r X - sin r Y) and gy = p (sin r X + cos r Y).
// A tile's pixel (px, py), py counted down from its top edge, shows the grid point
// (x0 + px, y1 - py).

// The one view grid of the run; the owner allocates it zero-filled, sets tile_w, tile_h, dpi,
// scale, ref_lat and rotation, and calls S57GridScale.
struct grid_st {
  int32_t tile_w;       // tile width in pixels
  int32_t tile_h;       // tile height in pixels
  int32_t dpi;          // screen resolution
  int32_t scale;        // chart scale denominator N of 1:N
  double ref_lat;       // latitude (degrees) at which the chart scale holds
  double rotation;      // view rotation in degrees
  double rotation_rad;  // derived: rotation in radians
  double px_per_rad;    // derived: grid pixels per radian of the Mercator plane
  double px_per_nm;     // derived: pixels per nautical mile at ref_lat
  double px_per_m;      // derived: pixels per metre at ref_lat
  double ref_factor;    // derived: lat2Scale(ref_lat)
  trans_st trans;       // derived: Mercator plane -> grid plane
  int32_t epoch;        // grid epoch, owned by the tile loader
};

// Every operation returns 0, or RC_BAD_ARGUMENT when the grid or a required pointer is null (nothing is
// written then).

// Latitude (degrees) to Mercator Y and back, the spherical formulas of the grid.
double S57GridLat2Merc(double lat);
double S57GridMerc2Lat(double y);

// Derives rotation_rad, px_per_nm, px_per_m, ref_factor, px_per_rad and trans from dpi, scale,
// ref_lat and rotation. A scale of 0 or less gives RC_BAD_ARGUMENT (nothing written).
int S57GridScale(grid_st *grid);

// Writes the Mercator-to-grid transform built from px_per_rad and rotation_rad.
int S57Grid2Transform(const grid_st *grid, trans_st *out);

// Position to grid pixels. flag 0: a, b are longitude and latitude in degrees; any other flag:
// Mercator X and Y.
int S57GridCoord2Grid(const grid_st *grid, int flag, double *gx, double *gy, double a, double b);

// Grid pixels back to a position: flag 0 longitude and latitude in degrees (the longitude is not
// wrapped), any other flag Mercator X and Y.
int S57GridBackCoord(const grid_st *grid, int flag, double *a, double *b, double gx, double gy);

// Metres at a latitude to pixels (flag 0: lat in degrees; other flag: lat is a Mercator Y).
int S57GridDistance2Dots(const grid_st *grid, int flag, double *dots, double lat, double metres);

// Pixels at a latitude to metres, the inverse of S57GridDistance2Dots.
int S57GridDots2Distance(const grid_st *grid, int flag, double *metres, double lat, double dots);

// The tile holding a grid point: column floor(gx / tile_w), row floor(gy / tile_h). RC_BAD_ARGUMENT also
// for a grid whose tile size is not positive.
int S57GridTileFind(const grid_st *grid, int32_t *col, int32_t *row, double gx, double gy);

// Fills size, column, row, pixel box and Mercator envelope of the tile at col, row. Other
// fields are left as they are.
int S57GridTileComp(const grid_st *grid, tile_st *tile, int32_t col, int32_t row);

// The tile's Mercator envelope (env) from its pixel box x0, y0, x1, y1: the smallest box
// holding the four corners taken back through the inverse transform.
int S57GridBackTileEnv(const grid_st *grid, tile_st *tile);

// The same for any box of grid pixels {minx, miny, maxx, maxy}.
int GTGridBackWorkEnv(const grid_st *grid, const gt_envelope_st *box, gt_envelope_st *out);

// The date line: one turn of longitude (2 pi of Mercator X) eastward moves a grid point by
// (dx, dy) pixels; what lies 360 degrees round is drawn shifted by whole turns.
int S57GridTurn(const grid_st *grid, double *dx, double *dy);

// The whole turns k0..k1 by which the grid box may be shifted to meet clip (both boxes in grid
// pixels; a shifted copy is box + k (dx, dy)). At most GRID_TURNS_MAX turns on either side;
// k0 > k1 when no shift meets it. RC_BAD_ARGUMENT also for non-finite boxes.
#define GRID_TURNS_MAX 8
int S57GridTurns(const grid_st *grid, const gt_envelope_st *box, const gt_envelope_st *clip, int *k0, int *k1);

// The turn k (within GRID_TURNS_MAX) that brings the grid point (gx, gy) nearest to (cx, cy).
int S57GridNearestTurn(const grid_st *grid, double gx, double gy, double cx, double cy);

// A longitude brought into -180..180 (180 stays 180); a value that is not finite is returned
// as it is.
double S57GridWrapLon(double lon);

// Sets the device offset of the tile's surface to (-x0, y1), so that the grid point (gx, gy)
// painted at user-space (gx, -gy) hits its tile pixel. RC_BAD_ARGUMENT for a null tile or surface.
int S57TileFitSurface(tile_st *tile);

#endif
