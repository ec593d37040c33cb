// North rose and scale bar of the chart view: a needle toward the chart's north and a round distance with the chart scale.
#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include "base/rc.h"
#include "base/trans.h"
#include "base/units.h"
#include "charts/loader.h"
#include "charts/selector.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"

// Draws a needle turned by the grid's rotation and a bar as long as a rounded distance, with the
// chart scale written inside. S57ViewDrawInfoScale drives the rest: it refreshes the bar and the
// needle picture, then paints what the view holds. Both refreshes store their results in the view
// beside the values they were made from, and return early while those still match. Their return
// codes are not read there; a set SCALE_NO_BAR flag or a null rose surface tells the drawing what
// to leave out.
enum {
  COL_FILL = 34,       // bar and rose fill
  COL_LINE = 35,       // outlines and text
  COL_HIGHLIGHT = 70,  // highlight and rose style 2
  COL_STYLE1 = 71,     // rose style 1
  SCALE_FONT = 17
};

// Distance unit codes.
enum { U_NM = 1, U_MI = 2, U_KM = 3, U_M = 4, U_FT = 5 };

// Codes start at 1, so the index is the code minus one; a code outside 1 to 5 gives an empty name
// and the label becomes a bare number.
static const char *unit_name(int unit) {
  static const char *const names[] = {"NM", "Mi", "Km", "m", "ft"};
  return unit >= 1 && unit <= 5 ? names[unit - 1] : "";
}

static grid_st *view_grid(view_st *view) { return view->loader ? view->loader->grid : nullptr; }

// Falls back to 85 degrees without settings or when the limit is not strictly between 0 and 90,
// which includes NaN.
static double lat_limit(const view_st *view) {
  double limit = view->conf ? view->conf->lat_limit : 85.0;
  return limit > 0 && limit < 90 ? limit : 85.0;
}

// A negative alpha selects the palette entry's own alpha.
static void set_colour(cairo_t *cr, const rgb_st *palette, int id, double alpha) {
  const rgb_st *c = &palette[id];
  cairo_set_source_rgba(cr, c->r, c->g, c->b, alpha < 0 ? c->a : alpha);
}

// Rounds the target in the display unit, then converts the rounded value back to metres for the
// pixel length, so bar and label describe the same distance. A target of 400 m in nautical miles
// is 0.216, so it becomes 1312.3 ft, rounds to "1300ft" and gets a bar for 396.24 m.
int S57ScaleBarCompute(const grid_st *grid, int unit, double lat, double metres, char *text,
                       int size, double *bar_px, int *bar_unit) {
  if (!grid || !text || size <= 0 || !bar_px) return RC_BAD_ARGUMENT;
  // Metres and feet start as kilometres and nautical miles and return to the small unit at 1 or
  // less: 400 m reads "400m", but 2300 m reads "2.5Km".
  int u = unit == U_M ? U_KM : unit == U_FT ? U_NM : unit;
  double v = metres;
  if (DistanceConvert(&v, u, U_M, metres)) v = metres;  // unknown unit: metres without a name
  if (v <= 1) {
    int small = u == U_KM ? U_M : (u == U_NM || u == U_MI) ? U_FT : u;
    if (small != u && DistanceConvert(&v, small, U_M, metres) == 0) u = small;
  }
  const char *fmt;
  // The rounding step grows with the value: 1234 becomes 1200, 137 becomes 140, 33 becomes 35, 7.3
  // becomes 8 and 2.3 becomes 2.5. Values of 1 or less are not rounded, just printed with two
  // decimals.
  if (v > 1000) {
    v = round(v / 100) * 100;
    fmt = "%.0f%s";
  } else if (v > 100) {
    v = round(v / 10) * 10;
    fmt = "%.0f%s";
  } else if (v > 20) {
    v = round(v / 5) * 5;
    fmt = "%.0f%s";
  } else if (v > 6) {
    v = round(v / 2) * 2;
    fmt = "%.0f%s";
  } else if (v > 1) {
    v = round(v * 2) / 2;
    fmt = "%.1f%s";
  } else {
    fmt = "%.2f%s";
  }
  snprintf(text, (size_t)size, fmt, v, unit_name(u));
  double back = v;
  if (DistanceConvert(&back, U_M, u, v)) back = v;
  double px = 0;
  S57GridDistance2Dots(grid, 0, &px, lat, back);
  *bar_px = px;
  if (bar_unit) *bar_unit = u;
  return 0;
}

// Measures the label and the letter "N" in the scale font.
static void measure_texts(view_st *view) {
  // Zeroed first, so that without fonts the sizes are 0 and not those of an earlier label.
  view->text_width = view->n_height = view->n_width = 0;
  if (!Fonts) return;
  cairo_t *cr = view->cr;
  cairo_surface_t *tmp = nullptr;
  // Extents need a context but no pixels, so a temporary 1 by 1 surface serves when no frame is
  // being drawn.
  if (!cr) {
    tmp = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cr = cairo_create(tmp);
  }
  cairo_save(cr);
  cairo_set_scaled_font(cr, Fonts[SCALE_FONT]);
  // S57ViewDrawInfoScale holds the same lock while it shows text.
  pthread_mutex_lock(&text_lock);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, view->bar_text, &ext);
  view->text_width = ext.width;
  cairo_text_extents(cr, "N", &ext);
  view->n_height = ext.height;
  view->n_width = ext.width;
  pthread_mutex_unlock(&text_lock);
  cairo_restore(cr);
  if (tmp) {
    cairo_destroy(cr);
    cairo_surface_destroy(tmp);
  }
}

int S57ViewUpdateScale(view_st *view) {
  if (!view) return RC_BAD_ARGUMENT;
  grid_st *grid = view_grid(view);
  conf_st *conf = view->conf;
  if (!grid || !conf) return RC_BAD_ARGUMENT;
  double lon, lat;
  if (S57GridBackCoord(grid, 0, &lon, &lat, (view->env.minx + view->env.maxx) / 2,
                       (view->env.miny + view->env.maxy) / 2))
    return RC_BAD_ARGUMENT;
  // The old label and length stay in the view; the flag alone keeps the bar from being drawn until
  // the centre is back within the limit.
  if (!isfinite(lat) || fabs(lat) > lat_limit(view)) {
    view->scale_flags |= SCALE_NO_BAR;
    return RC_NOT_FOUND;
  }
  view->scale_flags &= ~SCALE_NO_BAR;
  // scale_lat is the latitude of the last computation, not of the last call, so small pans add up:
  // after 50.0, a centre at 50.9 keeps the bar and 51.1 recomputes it.
  if (view->scale_epoch == grid->epoch && fabs(lat - view->scale_lat) <= 1 &&
      view->scale_unit == conf->distance_unit)
    return 0;
  double metres = 0;
  // The target is the distance that a quarter of the display width covers at this latitude.
  S57GridDots2Distance(grid, 0, &metres, lat, conf->display_width / 4.0);
  S57ScaleBarCompute(grid, conf->distance_unit, lat, metres, view->bar_text,
                     (int)sizeof(view->bar_text), &view->bar_px, nullptr);
  view->scale_lat = lat;
  view->scale_unit = conf->distance_unit;
  view->scale_epoch = grid->epoch;
  // Has to follow the computation above, since it measures the new bar_text.
  measure_texts(view);
  return 0;
}

int S57ViewFreeRose(view_st *view) {
  if (!view) return RC_BAD_ARGUMENT;
  if (view->rose_pattern) cairo_pattern_destroy(view->rose_pattern);
  if (view->rose_surface) cairo_surface_destroy(view->rose_surface);
  view->rose_pattern = nullptr;
  view->rose_surface = nullptr;
  return 0;
}

int S57ViewInitRose(view_st *view) {
  if (!view) return RC_BAD_ARGUMENT;
  grid_st *grid = view_grid(view);
  conf_st *conf = view->conf;
  if (!grid || !conf || !conf->palette) return RC_BAD_ARGUMENT;
  int style = (int)(view->scale_flags & 0x3);
  if (view->rose_surface && view->rose_rotation == grid->rotation_rad &&
      view->rose_palette == conf->palette_index && view->rose_style == style)
    return 0;
  // With the old picture gone first, a failure below leaves none: the drawing skips the rose and
  // the next call tries again.
  S57ViewFreeRose(view);

  // Two percent of the display width, held to 25 to 30 pixels: a width of 1400 gives a radius of
  // 28 and a square of 61. The factor 2.2 leaves room for the outer half of the ring's line.
  double r = 0.02 * conf->display_width;
  if (r < 25) r = 25;
  if (r > 30) r = 30;
  int size = (int)(2.2 * r);
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return RC_NO_MEMORY;
  }
  cairo_t *cr = cairo_create(s);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return RC_NO_MEMORY;
  }
  const rgb_st *pal = conf->palette;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  double c = size / 2.0;

  cairo_arc(cr, c, c, r, 0, 2 * M_PI);
  cairo_clip(cr);
  // The base corners lie as far from the centre as the tip, because a and b satisfy a * a + b * b
  // = len * len. Since y grows downward, the tip at -len points up before the rotation, and the
  // point at 0.6 * len notches the base.
  double len = 0.95 * r, a = len / 2, b = sqrt(len * len - a * a);
  gt_xy_st pts[4] = {{-a, b}, {0, -len}, {a, b}, {0, 0.6 * len}};
  trans_st t;
  TransRotate(&t, grid->rotation_rad);
  for (gt_xy_st &p : pts) {
    // The rotation turns about the origin, so the shift to the picture's centre must come after
    // it.
    TransApplyPoint(&t, &p);
    p.x += c;
    p.y += c;
  }
  cairo_new_path(cr);
  cairo_move_to(cr, pts[0].x, pts[0].y);
  for (int k = 1; k < 4; k++) cairo_line_to(cr, pts[k].x, pts[k].y);
  cairo_close_path(cr);
  if (style & 0x2)
    set_colour(cr, pal, COL_HIGHLIGHT, 0.7);
  else if (style & 0x1)
    set_colour(cr, pal, COL_STYLE1, 0.7);
  else
    set_colour(cr, pal, COL_FILL, 0.5);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 1.8);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
  set_colour(cr, pal, COL_LINE, -1);
  cairo_stroke(cr);
  // The half formed by the tip, the right base corner and the notch.
  cairo_move_to(cr, pts[1].x, pts[1].y);
  cairo_line_to(cr, pts[2].x, pts[2].y);
  cairo_line_to(cr, pts[3].x, pts[3].y);
  cairo_close_path(cr);
  cairo_fill(cr);

  // Half of the ring's line lies outside the clip circle and would be cut off.
  cairo_reset_clip(cr);
  cairo_arc(cr, c, c, r, 0, 2 * M_PI);
  cairo_set_line_width(cr, 2.4);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_stroke(cr);
  cairo_destroy(cr);

  // The view receives the surface only once the pattern exists; until then each failure path must
  // destroy it here.
  view->rose_pattern = cairo_pattern_create_for_surface(s);
  if (cairo_pattern_status(view->rose_pattern) != CAIRO_STATUS_SUCCESS) {
    cairo_pattern_destroy(view->rose_pattern);
    view->rose_pattern = nullptr;
    cairo_surface_destroy(s);
    return RC_NO_MEMORY;
  }
  view->rose_surface = s;
  view->rose_radius = r;
  view->rose_size = size;
  view->rose_rotation = grid->rotation_rad;
  view->rose_palette = conf->palette_index;
  view->rose_style = style;
  return 0;
}

int S57ViewDrawInfoScale(view_st *view) {
  if (!view) return RC_BAD_ARGUMENT;
  grid_st *grid = view_grid(view);
  conf_st *conf = view->conf;
  if (!view->cr || !grid || !conf || !conf->palette) return RC_BAD_ARGUMENT;
  cairo_t *cr = view->cr;
  const rgb_st *pal = conf->palette;
  // Must precede the layout: it supplies the bar length and the text sizes, and n_height places
  // the rose as well.
  S57ViewUpdateScale(view);
  S57ViewInitRose(view);

  cairo_save(cr);
  cairo_surface_set_device_offset(cairo_get_target(cr), 0, 0);
  cairo_set_line_width(cr, 1.4);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);

  double m = ceil(0.005 * conf->display_width);
  if (m < 5) m = 5;
  double ch = conf->client_height;
  if (view->rose_surface) {
    // With an n_height of 10, the rose ends 20 pixels above the bottom margin and the bar is 16
    // high, which leaves a gap of 4.
    double x = m, y = ch - (2 * view->n_height + view->rose_size + m);
    cairo_set_source_surface(cr, view->rose_surface, x, y);
    cairo_paint(cr);
    view->rose_cx = round(x + view->rose_size / 2);
    view->rose_cy = round(y + view->rose_size / 2);
  }
  // The rose is already painted, so beyond the latitude limit it appears without the bar.
  if (view->scale_flags & SCALE_NO_BAR) {
    cairo_restore(cr);
    return 0;
  }

  double bottom = ch - m, h = floor(1.6 * view->n_height), right = m + view->bar_px;
  cairo_new_path(cr);
  cairo_rectangle(cr, m, bottom - h, view->bar_px, h);
  set_colour(cr, pal, COL_FILL, 0.7);
  cairo_fill_preserve(cr);
  set_colour(cr, pal, COL_LINE, -1);
  cairo_stroke(cr);
  double box[6] = {m, bottom, m, bottom - h, right, bottom};
  memcpy(view->bar_box, box, sizeof(box));

  if (Fonts) {
    double base = ceil(bottom - 0.35 * view->n_height);
    char scale[32];
    int pending = (view->scale_flags & SCALE_PENDING) != 0;
    snprintf(scale, sizeof(scale), "1:%d", pending ? view->pending_scale : grid->scale);
    cairo_set_scaled_font(cr, Fonts[SCALE_FONT]);
    pthread_mutex_lock(&text_lock);
    set_colour(cr, pal, COL_LINE, -1);
    // Right-aligned, ending one "N" width before the bar's right edge; the scale starts one "N"
    // width after the left edge.
    cairo_move_to(cr, m + view->bar_px - (view->text_width + view->n_width), base);
    cairo_show_text(cr, view->bar_text);
    // Set after the distance label is shown, so the highlight affects just the scale text.
    if (pending || (auxViewFlags(view) & VIEW_DRAWN_DIRECT))
      set_colour(cr, pal, COL_HIGHLIGHT, -1);
    cairo_move_to(cr, m + view->n_width, base);
    cairo_show_text(cr, scale);
    pthread_mutex_unlock(&text_lock);
  }
  cairo_new_path(cr);
  cairo_restore(cr);
  return 0;
}
