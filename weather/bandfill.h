// Colour bands: the rings of every level of one quantity rasterised together row by row, each level even-odd with exact-area coverage, laid translucent straight into a 32-bit image.
#ifndef NAUTIVA_WEATHER_BANDFILL_H
#define NAUTIVA_WEATHER_BANDFILL_H

#include <stdint.h>

#include <vector>

#include <cairo.h>

// One edge of a level, in 24.8 fixed point, top to bottom; dir is +1 where the ring ran down.
struct bf_edge_st {
  int32_t x0, y0, x1, y1;
  int32_t dir, level;
};

// A cell's sums: cover is the height of the edges crossing it (signed by direction), area twice
// their signed area weighted by their place in the cell (FreeType's cell sums). Even-odd needs
// them only modulo two windings: they wrap as unsigned numbers, however many edges pile up.
struct bf_cell_st {
  uint32_t cover, area;
};

// The rings of the levels of one band, kept from frame to frame (its buffers grow once); owned
// by its user, emptied by bfBegin, freed with the object.
struct bf_fill_st {
  int32_t width = 0, height = 0;       // the target's pixels
  double cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;  // the clip of the fills: the envelope within the target
  std::vector<uint32_t> colours;       // per level: its colour premultiplied, 8 bits a channel
  std::vector<bf_edge_st> edges;
  double px = 0, py = 0, sx = 0, sy = 0;  // the pen and the start of its ring
  bool pen = false;
  std::vector<bf_cell_st> cells;       // levels x (width + 2), zero between rows
  std::vector<uint64_t> touched;       // per row: a bit per column holding a cell
  std::vector<int32_t> active;         // indices of the edges crossing the row
  std::vector<uint32_t> sums;          // per level: scratch of the sweep
  int64_t visited = 0;                 // rows of edges and cells swept by the last bfLay: what the input cost
};

// Empties fill for a target of w x h pixels whose fills are clipped to the rectangle
// [x0, x1) x [y0, y1) (any real sides; cut to the target). 0; RC_BAD_ARGUMENT for a null fill
// or a size not positive.
int bfBegin(bf_fill_st *fill, int w, int h, double x0, double y0, double x1, double y1);

// Starts the next level: its rings are filled over the earlier levels' in colour (r, g, b, a
// as cairo takes a source colour, not premultiplied). Ends any open ring.
void bfLevel(bf_fill_st *fill, double r, double g, double b, double a);

// The current level's rings, as cairo's path calls. A point with a coordinate not finite is
// left out; a move or a close ends the ring with its closing edge. Edges are cut to the clip as
// they come, so each costs only the rows it has within the clip.
void bfMove(bf_fill_st *fill, double x, double y);
void bfLine(bf_fill_st *fill, double x, double y);
void bfClose(bf_fill_st *fill);

// True when cr can take bfLay: an ARGB32 image target with no device offset or scale, an
// identity matrix, the OVER operator and a clip of whole-pixel rectangles.
bool bfCanLay(cairo_t *cr);

// Composites the levels in order over transparent, each level's colour at its coverage, and
// lays the result with alpha OVER cr's target within cr's clip, as cairo's fills onto a clear
// layer and its paint_with_alpha of that layer would: bit for bit where no edge crosses a
// pixel, within a few levels on edge pixels. Nothing when !bfCanLay(cr). The fill keeps its
// rings (bfBegin empties it).
void bfLay(bf_fill_st *fill, cairo_t *cr, double alpha);

#endif
