// Busy spinner frames: a translucent rounded square with ten arcs whose bright head runs clockwise.
#include "uirules/spinframes.h"

#include <math.h>

#include "symbols/palette.h"

// Sizes, times and paints a ten-step busy animation. SpinnerFrameAt and SpinnerDiameter yield the
// frame index and size that SpinnerPaintFrame takes, and it asks SpinnerArcAlpha how bright to
// stroke each arc. No state is kept between calls.
int SpinnerDiameter(int displayW, int displayH) {
  int m = displayW > displayH ? displayW : displayH;
  int d = (int)(0.1 * m);
  return d < 100 ? 100 : d > 150 ? 150 : d;
}

// Clamps rather than wraps: 1000 ms and later stay on frame 9, so a running clock must be reduced
// to its second first.
int SpinnerFrameAt(int ms) {
  int k = ms / 100;
  return k < 0 ? 0 : k > 9 ? 9 : k;
}

double SpinnerArcAlpha(int k, int j) {
  // The second +10 lifts C's negative remainder: k=0, j=0 gives -9, then 1, alpha 0.78. The peak,
  // 0.84, sits at j = 9-k.
  int a = ((k - 9 + j) % 10 + 10) % 10;
  return 0.3 + 0.06 * (9 - a);
}

static void auxRoundedSquare(cairo_t *cr, double x0, double y0, double x1, double y1, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x1 - r, y0 + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x1 - r, y1 - r, r, 0, M_PI / 2);
  cairo_arc(cr, x0 + r, y1 - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x0 + r, y0 + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

cairo_surface_t *SpinnerPaintFrame(int k, int d, const rgb_st *back, const rgb_st *fore) {
  int b = d + 10;
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, b, b);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    // Cairo returns an error object, not null, so it still needs destroying.
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_t *cr = cairo_create(s);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  auxRoundedSquare(cr, 5, 5, 5 + d, 5 + d, 0.1 * d);
  if (back) cairo_set_source_rgba(cr, back->r, back->g, back->b, 0.5);
  else cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
  cairo_fill(cr);
  cairo_set_line_width(cr, 10);
  // The stroke's outer edge, 0.4d+5, stays within the square's half side d/2 once d reaches 50.
  double c = b / 2.0, r = 0.4 * d;
  for (int j = 0; j < 10; j++) {
    // Cairo's angles grow clockwise on the screen, as the arcs are given.
    double from = (267 - 36 * j) * M_PI / 180.0, to = (237 - 36 * j) * M_PI / 180.0;
    cairo_new_path(cr);
    cairo_arc_negative(cr, c, c, r, from, to);
    double a = SpinnerArcAlpha(k, j);
    if (fore) cairo_set_source_rgba(cr, fore->r, fore->g, fore->b, a);
    else cairo_set_source_rgba(cr, 1, 1, 1, a);
    cairo_stroke(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(s);
  return s;
}
