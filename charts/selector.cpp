// Area selector: two clicks set a rectangle's corners on the chart, the pointer drags the second, a callback hears every change.
#include "charts/selector.h"

#include <math.h>

#include "base/rc.h"
#include "base/trans.h"
#include "charts/loader.h"
#include "symbols/palette.h"

// Keeps a rectangle that the user spans on the chart and strokes it onto the frame. State bits
// guide it: activation sets SEL_ACTIVE, the first click adds SEL_FIRST, the second adds
// SEL_COMPLETE, and SelectorCancel clears them all. Moves and clicks store a corner twice, in
// degrees for the callback and in Mercator for SelectorDraw, which projects it through the current
// grid at each call.
enum { SEL_COLOUR = 69 };

int SelectorActivate(view_st *view, selector_fn fn, void *user) {
  if (!view) return RC_BAD_ARGUMENT;
  // A completed selection still has SEL_ACTIVE set, so it must be cancelled before a new one can
  // start.
  if (view->sel_state & SEL_ACTIVE) return RC_EXISTS;
  view->sel_state = SEL_ACTIVE;
  view->sel_fn = fn;
  view->sel_user = user;
  return 0;
}

int SelectorCancel(view_st *view) {
  if (!view) return RC_BAD_ARGUMENT;
  view->sel_state = 0;
  return 0;
}

// The position under the pixel in degrees, clamped to the world and the latitude limit.
static int sel_position(view_st *view, double px, double py, gt_xy_st *pos, double m[2]) {
  double lon, lat;
  int rc = viewGetLL(view, px, py, &lon, &lat, 0);
  if (rc) return rc;
  double limit = view->conf->lat_limit;
  if (!(limit > 0 && limit < 90)) limit = 85.0;
  // Must precede the clamping, because NaN fails those comparisons and would pass through
  // unchanged.
  if (!isfinite(lon) || !isfinite(lat)) return RC_BAD_ARGUMENT;
  if (lon < -180) lon = -180;
  if (lon > 180) lon = 180;
  if (lat < -limit) lat = -limit;
  if (lat > limit) lat = limit;
  pos->x = lon;
  pos->y = lat;
  m[0] = lon * M_PI / 180.0;
  // The latitude limit below 90 keeps this finite, as the Mercator ordinate grows without bound
  // toward the poles.
  m[1] = S57GridLat2Merc(lat);
  return 0;
}

// Has to run before sel_position, which reads view->conf without a test of its own.
static int sel_check(view_st *view) {
  if (!view || !view->conf) return RC_BAD_ARGUMENT;
  if (!(view->sel_state & SEL_ACTIVE)) return RC_NOT_FOUND;
  if (view->sel_state & SEL_COMPLETE) return RC_EXISTS;
  return 0;
}

int SelectorMove(view_st *view, double px, double py) {
  int rc = sel_check(view);
  if (rc) return rc;
  gt_xy_st pos;
  double m[2];
  rc = sel_position(view, px, py, &pos, m);
  if (rc) return rc;
  view->sel_c2 = pos;
  view->sel_m2[0] = m[0];
  view->sel_m2[1] = m[1];
  if (view->sel_fn) view->sel_fn(&view->sel_c1, &view->sel_c2, 0, view->sel_user);
  return 0;
}

int SelectorClick(view_st *view, double px, double py) {
  int rc = sel_check(view);
  if (rc) return rc;
  gt_xy_st pos;
  double m[2];
  rc = sel_position(view, px, py, &pos, m);
  if (rc) return rc;
  int complete = 0;
  if (!(view->sel_state & SEL_FIRST)) {
    // Both corners start at the clicked point, so the rectangle has no extent until the pointer
    // moves.
    view->sel_c1 = view->sel_c2 = pos;
    view->sel_m1[0] = view->sel_m2[0] = m[0];
    view->sel_m1[1] = view->sel_m2[1] = m[1];
    view->sel_state |= SEL_FIRST;
  } else {
    view->sel_c2 = pos;
    view->sel_m2[0] = m[0];
    view->sel_m2[1] = m[1];
    view->sel_state |= SEL_COMPLETE;
    complete = 1;
  }
  // Called last, when corners and state bits are stored; the pointers lead to the view's own
  // corners.
  if (view->sel_fn) view->sel_fn(&view->sel_c1, &view->sel_c2, complete, view->sel_user);
  return 0;
}

int SelectorDraw(view_st *view) {
  if (!view) return RC_BAD_ARGUMENT;
  if (!(view->sel_state & SEL_ACTIVE)) return RC_NOT_FOUND;
  if (!(view->sel_state & SEL_FIRST)) return 0;
  if (!view->cr || !view->loader || !view->loader->grid || !view->conf || !view->conf->palette)
    return RC_BAD_ARGUMENT;
  trans_st t;
  if (S57Grid2Transform(view->loader->grid, &t)) return RC_BAD_ARGUMENT;
  // The corners go round the rectangle, so q[k] and q[(k + 1) % 4] bound one side.
  gt_xy_st q[4] = {{view->sel_m1[0], view->sel_m1[1]},
                   {view->sel_m1[0], view->sel_m2[1]},
                   {view->sel_m2[0], view->sel_m2[1]},
                   {view->sel_m2[0], view->sel_m1[1]}};
  gt_envelope_st box = {0, 0, 0, 0};
  for (int k = 0; k < 4; k++) {
    TransApplyPoint(&t, &q[k]);
    EnvelopeMergePoint(&box, q[k].x, q[k].y);
  }
  // Clipping 50 pixels outside the view keeps cut ends and their round caps off the frame.
  const double margin = 50;
  gt_envelope_st grown = {view->env.minx - margin, view->env.miny - margin, view->env.maxx + margin,
                          view->env.maxy + margin};
  if (!EnvelopeIntersects(&box, &grown)) return 0;

  cairo_t *cr = view->cr;
  cairo_save(cr);
  cairo_set_line_width(cr, 3);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
  const rgb_st *c = &view->conf->palette[SEL_COLOUR];
  cairo_set_source_rgba(cr, c->r, c->g, c->b, c->a);
  cairo_new_path(cr);

  double minx = view->env.minx, maxy = view->env.maxy;
  int open = 0;  // a path is being built
  gt_xy_st last = {0, 0};
  for (int k = 0; k < 4; k++) {
    // Copies, so clipping this side leaves q intact for the next one.
    gt_xy_st a = q[k], b = q[(k + 1) % 4];
    int draw = !EnvelopePointIsOutsideM(&view->env, a.x, a.y, margin) &&
               !EnvelopePointIsOutsideM(&view->env, b.x, b.y, margin);
    if (!draw) draw = lineClipLB(&grown, &a, &b) == 1;
    if (!draw) {
      if (open) cairo_stroke(cr);
      open = 0;
      continue;
    }
    // Starts a new subpath unless this side continues the last one, which keeps shared corners
    // joined. The frame counts y down from its top: with maxy 600, a y of 590 lands at 10.
    if (!open || last.x != a.x || last.y != a.y) cairo_move_to(cr, a.x - minx, maxy - a.y);
    cairo_line_to(cr, b.x - minx, maxy - b.y);
    last = b;
    open = 1;
  }
  if (open) cairo_stroke(cr);
  cairo_new_path(cr);
  cairo_restore(cr);
  return 0;
}
