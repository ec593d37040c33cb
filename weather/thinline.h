// Thin lines: anti-aliased polylines of one width with round caps and joins, drawn into an A8 coverage layer and laid on a cairo target in one colour.
#ifndef NAUTIVA_WEATHER_THINLINE_H
#define NAUTIVA_WEATHER_THINLINE_H

#include <stdint.h>

#include <cairo.h>

// A coverage layer the size of its target, kept from frame to frame; embedded zero-filled by its
// owner, freed by tlFree. Its pixels are clear except in the tiles drawn since tlBegin.
struct tl_layer_st {
  cairo_surface_t *surface;  // A8, owned; null until the first tlBegin
  unsigned char *data;
  int32_t stride, width, height;
  double reach;                // half the line width plus half a pixel: no coverage from there on
  unsigned char *ramp;         // owned: coverage by squared distance, TL_RAMP_STEPS entries a square pixel
  int32_t ramp_count;          // entries: none from reach on
  double ramp_width;           // the width it was made for
  int32_t x0, y0, x1, y1;      // box of the pixels drawn since tlBegin: [x0, x1) x [y0, y1), empty when x0 >= x1
  uint64_t *tiles;             // owned: a bit per tile of TL_TILE_W x TL_TILE_H pixels drawn into, row by row
  int32_t tile_words;          // words of tiles per row of tiles
  int64_t visited;             // pixels looked at since tlBegin: what the input cost
};

// Only the tiles drawn into are laid and cleared: lines cover a few per cent of a frame.
#define TL_TILE_W 32
#define TL_TILE_H 8
#define TL_RAMP_STEPS 1024
#define TL_WIDTH_MAX 32  // pixels: wider lines are cairo's

// Readies layer for lines of width (0 < width <= TL_WIDTH_MAX) on a target of w x h pixels,
// making or remaking its surface when the size changed and clearing what an earlier use left.
// 0; RC_BAD_ARGUMENT for a null layer, a bad width or size; RC_NO_MEMORY when the surface
// cannot be made (the layer then has none).
int tlBegin(tl_layer_st *layer, int w, int h, double width);

// Adds the capsule of one segment: every pixel whose centre lies at distance d of the segment
// gets coverage clamp(width / 2 + 0.5 - d, 0, 1), kept where it is higher than the coverage
// already there (overlaps are not laid twice). A zero-length segment is a disc. Segments with a
// coordinate not finite or beyond +-2^24 pixels are skipped; the others are first clipped to the
// target widened by the width, so each costs only the pixels near its visible part.
void tlSegment(tl_layer_st *layer, double x0, double y0, double x1, double y1);

// Lays cr's source through the coverage onto cr in one pass (cr's clip, operator and source
// apply; cr's matrix must be the identity on the layer's target; cr's path is cleared), then
// clears what was drawn. A solid source OVER a 32-bit image is written straight into the
// image's pixels drawn, within a clip of whole-pixel rectangles, bit for bit as cairo's mask;
// anything else goes through cairo_mask_surface. Nothing when nothing was drawn or the layer
// has no surface.
void tlLay(tl_layer_st *layer, cairo_t *cr);

// Frees the surface, tiles and ramp, and zeroes the layer.
void tlFree(tl_layer_st *layer);

#endif
