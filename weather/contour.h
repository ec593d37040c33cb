// Contour engine: CONREC contour lines of a grid on a rectilinear mesh, joined into polylines, smoothed, with rings sorted by area.
#ifndef NAUTIVA_WEATHER_CONTOUR_H
#define NAUTIVA_WEATHER_CONTOUR_H

#include <stdint.h>

#include "base/geom.h"

#define CR_LINE_CLOSED 0x1
#define CR_LINE_SMOOTHED 0x4

// One vertex: x, y in the caller's plane; sx, sy the screen position, filled by the overlay.
struct cr_point_st {
  double x, y;
  double sx, sy;
};

// Vertices in order, in one array: pts[0] .. pts[count - 1].
struct cr_plist_st {
  cr_point_st *pts;  // owned, room for capacity
  int32_t count;
  int32_t capacity;
};

// One polyline.
struct cr_line_st {
  int32_t flags;           // CR_LINE_CLOSED, CR_LINE_SMOOTHED
  cr_plist_st points;      // owned
  cr_line_st *prev, *next;  // link in its level's lines
  gt_envelope_st envelope;  // extent of the points; all zero: empty
  int32_t level;            // index of its level
};

// Ordered list of lines.
struct cr_llist_st {
  cr_line_st *first, *last;
  int32_t count;
};

struct cr_level_st {
  int32_t index;
  double value;
  cr_llist_st lines;  // owned
};

// Result of one or more runs; embedded zero-filled by its owner, who sets tolerance.
struct cr_contour_st {
  cr_level_st *levels;  // owned, count entries
  int32_t count;
  double tolerance;     // ends this close are one point when segments are joined
  cr_line_st **rings;   // all closed lines, larger envelope area first; the lines are the levels'
  int32_t ring_count;
};

typedef void (*cr_segment_fn)(int level, void *context, double x1, double y1, double x2, double y2);

// Contours values (nx * ny, value (i, j) at j * nx + i) on the mesh x[nx], y[ny] (increasing)
// for nlevels increasing levels, adding the lines to result (levels made on the first run).
// Cells with a corner that is not finite make no segment. Does nothing for a null argument;
// running out of memory leaves the result consistent but incomplete.
void crContour(const double *values, int nx, int ny, const double *x, const double *y, int nlevels,
               const double *levels, cr_contour_st *result);
// Runs CONREC and hands every segment to cb. Nothing for null arguments or ny < 2.
void crContourInt(const double *values, int nx, int ny, const double *x, const double *y, int nlevels,
                  const double *levels, cr_segment_fn cb, void *context);
// Segment callback of crContour: joins the segment into the lines of its level (context: the result).
void crAddSegmentCB(int level, void *context, double x1, double y1, double x2, double y2);
// Appends the three-point average of src's points to dst and copies src's flags. Cannot fail
// except by memory (points dropped).
void crLineSmooth(const cr_line_st *src, cr_line_st *dst);
// Frees every line, the levels and the ring list; the fields are left for the caller to clear.
void crFree(cr_contour_st *result);
// Sort comparator of ring pointers: -1 when a's envelope area is the larger, 1 when smaller, 0 equal.
int auxLineEnvCMP(const void *a, const void *b, void *context);

// Merges all points of line into its envelope.
void crLineEnvelope(cr_line_st *line);
// Appends one point; 0, or RC_NO_MEMORY when memory runs out.
int crLineAppendXY(cr_line_st *line, double x, double y);
int crLineAppendGXY(cr_line_st *line, double x, double y);
// Reverses the point order in place.
void crLineReverse(cr_line_st *line);
// Moves all points of b to the end of a (b becomes empty; out of memory: b's points are dropped).
void crLineAppend(cr_line_st *a, cr_line_st *b);
// Frees the points; the list becomes empty.
void crLineFree(cr_line_st *line);
// Frees every line of the level.
void crLevelFree(cr_level_st *level);
// Rebuilds the ring list of result from its closed lines, sorted. 0, or RC_NO_MEMORY (no list).
int crSortEnv(cr_contour_st *result);

#endif
