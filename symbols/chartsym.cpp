// Chart symbol artwork: the chart and wind-barb painters, and building the chart, POI and
// wind-barb atlases of every chart palette.
#include "symbols/chartsym.h"

#include <math.h>
#include <stdlib.h>

#include "base/rc.h"
#include "base/units.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"
#include "symbols/wptsym.h"

namespace {

// The symbol being painted: the set's context moved to the box corner and clipped to the
// box, the set's palette, and the point the artwork is centred on.
struct sym {
  cairo_t *cr;
  const rgb_st *pal;
  double cx, cy;
};

struct pt {
  double x, y;
};

}  // namespace

static bool can_paint(const icon_set_st *set) {
  return set != nullptr && set->cr != nullptr && set->palette != nullptr &&
         set->entries != nullptr && cairo_status(set->cr) == CAIRO_STATUS_SUCCESS;
}

// Centre of the artwork on one axis: the anchor, except for an odd box whose anchor is its
// middle pixel, where the artwork is centred on the box (half a pixel further) so that it is
// symmetric within the box.
static double centre_of(int size, int anchor) {
  return (size % 2 == 1 && anchor == size / 2) ? anchor + 0.5 : (double)anchor;
}

// Places symbol id and sets up its painting; pair with end(). False when the set cannot
// hold the box.
static bool begin(icon_set_st *set, int32_t id, int w, int h, int ax, int ay, sym *s) {
  if (S57IconBeginPaint(set, id, w, h, ax, ay) == nullptr) return false;
  s->cr = set->cr;
  s->pal = set->palette;
  s->cx = centre_of(w, ax);
  s->cy = centre_of(h, ay);
  return true;
}

static void end(const sym &s) {
  cairo_new_path(s.cr);
  cairo_restore(s.cr);
}

// ---- colours, pens and paths ----

// Source colour from palette entry id: its r, g, b with alpha a (the entry's own alpha is
// not used).
static void colour(const sym &s, int id, double a = 1.0) {
  cairo_set_source_rgba(s.cr, s.pal[id].r, s.pal[id].g, s.pal[id].b, a);
}

static void fill(const sym &s, int id, double a = 1.0) {
  colour(s, id, a);
  cairo_fill(s.cr);
}

static void fill_keep(const sym &s, int id, double a = 1.0) {
  colour(s, id, a);
  cairo_fill_preserve(s.cr);
}

static void stroke(const sym &s, int id, double width, double a = 1.0) {
  colour(s, id, a);
  cairo_set_line_width(s.cr, width);
  cairo_stroke(s.cr);
}

static void stroke_keep(const sym &s, int id, double width, double a = 1.0) {
  colour(s, id, a);
  cairo_set_line_width(s.cr, width);
  cairo_stroke_preserve(s.cr);
}

static void solid(const sym &s) {
  cairo_set_dash(s.cr, nullptr, 0, 0);
  cairo_set_line_cap(s.cr, CAIRO_LINE_CAP_BUTT);
}

// Dots 3 pixels apart.
static void dotted(const sym &s) {
  static const double pattern[] = {0, 3};
  cairo_set_dash(s.cr, pattern, 2, 0);
  cairo_set_line_cap(s.cr, CAIRO_LINE_CAP_ROUND);
}

static void dashed(const sym &s) {
  static const double pattern[] = {4, 4};
  cairo_set_dash(s.cr, pattern, 2, 0);
}

static void round_pen(const sym &s) {
  cairo_set_line_cap(s.cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(s.cr, CAIRO_LINE_JOIN_ROUND);
}

// A round dot of diameter d: a zero-length stroke with round caps.
static void dot(const sym &s, int id, double x, double y, double d, double a = 1.0) {
  cairo_t *cr = s.cr;
  cairo_save(cr);
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_new_path(cr);
  cairo_move_to(cr, x, y);
  cairo_close_path(cr);
  stroke(s, id, d, a);
  cairo_restore(cr);
}

static void circle(const sym &s, double x, double y, double r) {
  cairo_new_sub_path(s.cr);
  cairo_arc(s.cr, x, y, r, 0, 2 * M_PI);
}

static void seg(const sym &s, double x0, double y0, double x1, double y1) {
  cairo_move_to(s.cr, x0, y0);
  cairo_line_to(s.cr, x1, y1);
}

// Polygon or polyline through n points, offset by (dx, dy).
static void poly(const sym &s, const pt *p, int n, bool close, double dx = 0, double dy = 0) {
  cairo_move_to(s.cr, p[0].x + dx, p[0].y + dy);
  for (int i = 1; i < n; i++) cairo_line_to(s.cr, p[i].x + dx, p[i].y + dy);
  if (close) cairo_close_path(s.cr);
}

// Fills the current path in colour first, then the part of it in region (0 the lower half,
// 1 the left half, 2 the right half, split through the centre) in colour second when it is
// not negative, then outlines it once in colour line at width lw.
static void body(const sym &s, int first, int second, int region, int line, double lw) {
  cairo_t *cr = s.cr;
  cairo_path_t *path = cairo_copy_path(cr);
  fill_keep(s, first);
  if (second >= 0) {
    cairo_save(cr);
    cairo_clip(cr);
    if (region == 0)
      cairo_rectangle(cr, -100, s.cy, 300, 300);
    else if (region == 1)
      cairo_rectangle(cr, -100, -100, 100 + s.cx, 300);
    else
      cairo_rectangle(cr, s.cx, -100, 300, 300);
    fill(s, second);
    cairo_restore(cr);
    cairo_new_path(cr);
    cairo_append_path(cr, path);
  }
  cairo_path_destroy(path);
  stroke(s, line, lw);
}

// Builds the following path slanted to the right about the centre: x grows by k for every
// pixel above the centre. Coordinates are relative to the centre; the pen is not slanted.
static void slant_begin(const sym &s, double k) {
  cairo_save(s.cr);
  cairo_translate(s.cr, s.cx, s.cy);
  cairo_matrix_t m;
  cairo_matrix_init(&m, 1, 0, -k, 1, 0, 0);
  cairo_transform(s.cr, &m);
}

static void slant_end(const sym &s) { cairo_restore(s.cr); }  // keeps the path

// Letters in Fonts[4] at px pixels with their origin at (x, y), in colour id α a. Left out
// when the fonts are not open.
static void letters(const sym &s, const char *text, double px, double x, double y, int id,
                    double a) {
  if (Fonts == nullptr || Fonts[4] == nullptr) return;
  cairo_set_scaled_font(s.cr, Fonts[4]);
  cairo_set_font_size(s.cr, px);
  colour(s, id, a);
  cairo_move_to(s.cr, x, y);
  cairo_show_text(s.cr, text);
  cairo_new_path(s.cr);
}

// ---- shared shapes ----

// Anchor about (cx, cy) with arms on an arc of radius r: ring of radius ring_r on top,
// stock, shank down to the crown, arms from 25 to 155 degrees and short flukes.
static void anchor_path(const sym &s, double cx, double cy, double r, double ring_r) {
  cairo_t *cr = s.cr;
  double ring_y = cy - 0.85 * r;
  circle(s, cx, ring_y, ring_r);
  seg(s, cx, ring_y + ring_r, cx, cy + r);
  seg(s, cx - 0.42 * r, cy - 0.5 * r, cx + 0.42 * r, cy - 0.5 * r);
  const double a0 = 25 * M_PI / 180, a1 = 155 * M_PI / 180;
  cairo_new_sub_path(cr);
  cairo_arc(cr, cx, cy, r, a0, a1);
  double ex = r * cos(a0), ey = r * sin(a0);
  seg(s, cx + ex, cy + ey, cx + ex - 0.05 * r, cy + ey - 0.32 * r);
  seg(s, cx - ex, cy + ey, cx - ex + 0.05 * r, cy + ey - 0.32 * r);
}

// Fish facing right centred on (cx, cy), scale 1 about 26 pixels long: body from two arcs of
// radius 15 that cross at the tail into a forked tail, and an eye arc.
static void fish_path(const sym &s, double cx, double cy, double k) {
  cairo_t *cr = s.cr;
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, k, k);
  // Nose at (12, 0), tail joint at (-10, 0); arc centres 10.2 above and below the axis.
  const double d = sqrt(15.0 * 15.0 - 11.0 * 11.0);
  // upper arc: from the tail end beyond the joint to the nose
  cairo_new_sub_path(cr);
  cairo_arc(cr, 1, d, 15, -M_PI + atan2(d, 11) - 0.35, -atan2(d, 11));
  // lower arc: from the nose back past the joint
  cairo_arc(cr, 1, -d, 15, atan2(d, 11), M_PI - atan2(d, 11) + 0.35);
  // eye
  cairo_new_sub_path(cr);
  cairo_arc(cr, 6.5, -1.5, 1.6, M_PI * 0.9, M_PI * 2.1);
  cairo_restore(cr);
}

// Small motor ship with its keel on y = base, centred on cx, width about 2 x hw.
static void motor_ship(const sym &s, double cx, double base, double hw, bool filled_hull,
                       int id, double lw, double a) {
  const pt hull[] = {{cx - hw, base - 5}, {cx + hw, base - 5}, {cx + hw - 4, base},
                     {cx - hw + 4, base}};
  poly(s, hull, 4, true);
  if (filled_hull) {
    fill_keep(s, id, a);
  }
  stroke(s, id, lw, a);
  cairo_rectangle(s.cr, cx - hw * 0.45, base - 10, hw * 0.95, 5);
  cairo_rectangle(s.cr, cx - hw * 0.15, base - 14, hw * 0.3, 4);
  stroke(s, id, lw, a);
}

// Zig-zag from x0 to x1 about y with n teeth of half height amp.
static void zigzag(const sym &s, double x0, double x1, double y, double amp, int n) {
  double step = (x1 - x0) / (2 * n);
  cairo_move_to(s.cr, x0, y);
  for (int i = 1; i <= 2 * n; i++)
    cairo_line_to(s.cr, x0 + i * step, (i == 2 * n) ? y : y + ((i % 2) ? -amp : amp));
}

// Exclamation mark centred on (cx, cy), height about 2 x hh.
static void exclamation(const sym &s, int id, double cx, double cy, double hh, double lw,
                        double a) {
  seg(s, cx, cy - hh, cx, cy + hh * 0.35);
  stroke(s, id, lw, a);
  dot(s, id, cx, cy + hh * 0.85, lw * 1.3, a);
}

// ---- chart painters ----

int iconPile(icon_set_st *set) {
  if (!can_paint(set)) return RC_BAD_ARGUMENT;
  sym s;
  if (!begin(set, 1, 9, 9, 4, 4, &s)) return RC_BAD_ARGUMENT;
  dot(s, 19, s.cx, s.cy, 6);
  end(s);
  return 0;
}

int iconObstruction(icon_set_st *set) {
  if (!can_paint(set)) return RC_BAD_ARGUMENT;
  static const int tint[] = {3, 1, 2};
  for (int i = 0; i < 3; i++) {
    sym s;
    if (!begin(set, 2 + i, 20, 20, 10, 10, &s)) return RC_BAD_ARGUMENT;
    circle(s, s.cx, s.cy, 8);
    fill_keep(s, tint[i]);
    dotted(s);
    stroke(s, 19, 1.5);
    end(s);
  }
  return 0;
}

int iconAnchorage(icon_set_st *set) {
  if (!can_paint(set)) return RC_BAD_ARGUMENT;
  sym s;
  // 5: anchorage area
  if (!begin(set, 5, 40, 40, 20, 20, &s)) return RC_BAD_ARGUMENT;
  round_pen(s);
  anchor_path(s, s.cx, s.cy, 15, 3);
  stroke(s, 5, 2);
  end(s);
  // 6: anchor berth
  if (!begin(set, 6, 30, 30, 15, 15, &s)) return RC_BAD_ARGUMENT;
  round_pen(s);
  anchor_path(s, s.cx, s.cy, 10, 2);
  stroke(s, 5, 1.5);
  end(s);
  // 7: anchoring prohibited or restricted
  if (!begin(set, 7, 50, 50, 25, 25, &s)) return RC_BAD_ARGUMENT;
  round_pen(s);
  anchor_path(s, s.cx, s.cy + 1, 12, 2.4);
  stroke(s, 5, 2);
  circle(s, s.cx, s.cy, 20);
  stroke(s, 5, 2);
  {
    double d = 20 * M_SQRT1_2;
    seg(s, s.cx - d, s.cy - d, s.cx + d, s.cy + d);
    stroke(s, 5, 2);
  }
  end(s);
  // 8: berth
  if (!begin(set, 8, 30, 30, 15, 15, &s)) return RC_BAD_ARGUMENT;
  circle(s, s.cx, s.cy, 11);
  stroke(s, 4, 2, 0.8);
  if (Fonts != nullptr && Fonts[4] != nullptr) {
    cairo_set_scaled_font(s.cr, Fonts[4]);
    cairo_set_font_size(s.cr, 18);
    cairo_text_extents_t te;
    cairo_text_extents(s.cr, "B", &te);
    letters(s, "B", 18, s.cx - te.width / 2, s.cy + te.height / 2, 4, 0.8);
  }
  end(s);
  return 0;
}

int iconCaution(icon_set_st *set) {
  if (!can_paint(set)) return RC_BAD_ARGUMENT;
  sym s;
  // 9: other restrictions, triangle with an exclamation mark
  if (!begin(set, 9, 40, 40, 20, 20, &s)) return RC_BAD_ARGUMENT;
  {
    cairo_set_line_join(s.cr, CAIRO_LINE_JOIN_ROUND);
    const pt tri[] = {{s.cx, s.cy - 16}, {s.cx + 17, s.cy + 13}, {s.cx - 17, s.cy + 13}};
    poly(s, tri, 3, true);
    stroke(s, 4, 2);
    exclamation(s, 4, s.cx, s.cy + 1, 7, 2, 1.0);
  }
  end(s);
  // 10: caution area
  if (!begin(set, 10, 30, 30, 15, 15, &s)) return RC_BAD_ARGUMENT;
  circle(s, s.cx, s.cy, 11);
  stroke(s, 4, 2, 0.8);
  exclamation(s, 4, s.cx, s.cy - 1, 6.5, 2, 0.8);
  end(s);
  // 11: information, the letter i as strokes
  if (!begin(set, 11, 30, 30, 15, 15, &s)) return RC_BAD_ARGUMENT;
  circle(s, s.cx, s.cy, 11);
  stroke(s, 4, 2, 0.8);
  dot(s, 4, s.cx, s.cy - 5.5, 2.8, 0.8);
  seg(s, s.cx - 2, s.cy - 2, s.cx, s.cy - 2);
  seg(s, s.cx, s.cy - 2, s.cx, s.cy + 6);
  seg(s, s.cx - 2.5, s.cy + 6, s.cx + 2.5, s.cy + 6);
  stroke(s, 4, 2, 0.8);
  end(s);
  // 12: cable area
  if (!begin(set, 12, 30, 30, 15, 15, &s)) return RC_BAD_ARGUMENT;
  cairo_set_line_join(s.cr, CAIRO_LINE_JOIN_ROUND);
  zigzag(s, s.cx - 12, s.cx + 12, s.cy, 4, 4);
  stroke(s, 4, 2, 0.8);
  end(s);
  // 13: local magnetic anomaly
  if (!begin(set, 13, 30, 30, 15, 15, &s)) return RC_BAD_ARGUMENT;
  circle(s, s.cx, s.cy, 11);
  dashed(s);
  stroke(s, 4, 1.5, 0.8);
  solid(s);
  {
    const pt needle[] = {{s.cx + 5, s.cy - 12}, {s.cx + 2.2, s.cy + 1.2}, {s.cx - 5, s.cy + 12},
                         {s.cx - 2.2, s.cy - 1.2}};
    poly(s, needle, 4, true);
    fill_keep(s, 4, 0.8);
    stroke(s, 4, 1.8, 0.8);
  }
  end(s);
  return 0;
}

int iconServices(icon_set_st *set) {
  if (!can_paint(set)) return RC_BAD_ARGUMENT;
  const double A = 0.8;
  sym s;
  // 14, 16: coastguard and signal station, a ring at the anchor and two letters
  static const struct {
    int id;
    const char *text;
  } lettered[] = {{14, "CG"}, {16, "SS"}};
  for (const auto &l : lettered) {
    if (!begin(set, l.id, 35, 35, 6, 20, &s)) return RC_BAD_ARGUMENT;
    circle(s, s.cx, s.cy, 3);
    stroke(s, 4, 2, A);
    letters(s, l.text, 16, 10, 16, 4, A);
    end(s);
  }
  // 15: rescue station, pointed oval crossed by a bar
  if (!begin(set, 15, 36, 36, 18, 18, &s)) return RC_BAD_ARGUMENT;
  {
    const double half = 6, d = 20 - half, t = sqrt(20.0 * 20.0 - d * d);
    double a = atan2(t, d);
    cairo_new_sub_path(s.cr);
    cairo_arc(s.cr, s.cx - d, s.cy, 20, -a, a);
    cairo_arc(s.cr, s.cx + d, s.cy, 20, M_PI - a, M_PI + a);
    cairo_close_path(s.cr);
    fill(s, 4, A);
    seg(s, s.cx - 12, s.cy, s.cx + 12, s.cy);
    stroke(s, 4, 2.5, A);
  }
  end(s);
  // 17: harbour facility, motor ship in a circle
  if (!begin(set, 17, 38, 38, 19, 19, &s)) return RC_BAD_ARGUMENT;
  circle(s, s.cx, s.cy, 16);
  stroke(s, 4, 2, A);
  cairo_set_line_join(s.cr, CAIRO_LINE_JOIN_ROUND);
  motor_ship(s, s.cx, s.cy + 8, 10, true, 4, 2, A);
  end(s);
  // 18: marina, sailing boat in a circle
  if (!begin(set, 18, 38, 38, 19, 19, &s)) return RC_BAD_ARGUMENT;
  {
    double cx = s.cx, cy = s.cy;
    circle(s, cx, cy, 16);
    stroke(s, 4, 2, A);
    cairo_set_line_join(s.cr, CAIRO_LINE_JOIN_ROUND);
    const pt main_sail[] = {{cx + 1, cy - 12}, {cx + 1, cy + 3}, {cx + 10, cy + 3}};
    const pt jib[] = {{cx - 1.5, cy - 9}, {cx - 1.5, cy + 3}, {cx - 8, cy + 3}};
    poly(s, main_sail, 3, true);
    poly(s, jib, 3, true);
    stroke(s, 4, 2, A);
    round_pen(s);
    const pt hull[] = {{cx - 11, cy + 6.5}, {cx - 7, cy + 10}, {cx + 7, cy + 10},
                       {cx + 11, cy + 6.5}};
    poly(s, hull, 4, true);
    stroke(s, 4, 3, A);
  }
  end(s);
  // 19: pump-out station, a tank with a bent arrow
  if (!begin(set, 19, 38, 38, 19, 19, &s)) return RC_BAD_ARGUMENT;
  {
    double cx = s.cx, cy = s.cy;
    circle(s, cx, cy, 16);
    stroke(s, 4, 2, A);
    cairo_set_line_join(s.cr, CAIRO_LINE_JOIN_ROUND);
    const pt pipe[] = {{cx - 5, cy + 1}, {cx - 5, cy - 7}, {cx + 6, cy - 7}, {cx + 6, cy - 1}};
    poly(s, pipe, 4, false);
    stroke(s, 4, 3, A);
    const pt head[] = {{cx + 1.5, cy - 1.5}, {cx + 10.5, cy - 1.5}, {cx + 6, cy + 4}};
    poly(s, head, 3, true);
    fill(s, 4, A);
    cairo_rectangle(s.cr, cx - 10, cy + 1, 10, 9);
    stroke(s, 4, 1.6, A);
  }
  end(s);
  // 20: launching place, a boat on a trailer on a ramp
  if (!begin(set, 20, 38, 38, 19, 19, &s)) return RC_BAD_ARGUMENT;
  {
    double cx = s.cx, cy = s.cy;
    circle(s, cx, cy, 16);
    cairo_save(s.cr);
    cairo_clip_preserve(s.cr);
    cairo_new_path(s.cr);
    const pt ramp[] = {{0, cy + 10}, {38, cy + 3}, {38, 38}, {0, 38}};
    poly(s, ramp, 4, true);
    fill(s, 4, A);
    cairo_restore(s.cr);
    cairo_new_path(s.cr);
    circle(s, cx, cy, 16);
    stroke(s, 4, 2, A);
    // boat and trailer in ramp coordinates: ramp surface along y = 0
    cairo_save(s.cr);
    cairo_translate(s.cr, cx, cy + 6.5 - 0.6);
    cairo_rotate(s.cr, atan2(-7.0, 38.0));
    const pt hull[] = {{-10, -12}, {11, -12}, {7, -7}, {-7, -7}};
    poly(s, hull, 4, true);
    cairo_restore(s.cr);
    fill(s, 4, A);
    cairo_save(s.cr);
    cairo_translate(s.cr, cx, cy + 6.5 - 0.6);
    cairo_rotate(s.cr, atan2(-7.0, 38.0));
    seg(s, -9, -5, 9, -5);
    circle(s, -1, -3, 1.6);
    cairo_restore(s.cr);
    stroke(s, 4, 2, A);
  }
  end(s);
  // 21: pilot boarding place
  if (!begin(set, 21, 30, 30, 15, 15, &s)) return RC_BAD_ARGUMENT;
  circle(s, s.cx, s.cy, 11);
  stroke(s, 4, 2, A);
  {
    const pt r[] = {{s.cx, s.cy - 9}, {s.cx + 4.5, s.cy}, {s.cx, s.cy + 9}, {s.cx - 4.5, s.cy}};
    poly(s, r, 4, true);
    fill(s, 4, A);
  }
  end(s);
  // 22: radio calling-in point (turned by its orientation)
  if (!begin(set, 22, 30, 30, 15, 15, &s)) return RC_BAD_ARGUMENT;
  circle(s, s.cx, s.cy, 11);
  dashed(s);
  stroke(s, 4, 1.5, A);
  solid(s);
  {
    const pt r[] = {{s.cx, s.cy - 8}, {s.cx + 4, s.cy}, {s.cx, s.cy + 8}, {s.cx - 4, s.cy}};
    poly(s, r, 4, true);
    stroke(s, 4, 2, A);
  }
  dot(s, 4, s.cx, s.cy, 3, A);
  end(s);
  // 23: checkpoint
  if (!begin(set, 23, 30, 30, 15, 15, &s)) return RC_BAD_ARGUMENT;
  circle(s, s.cx, s.cy, 11);
  stroke(s, 4, 2, A);
  {
    double d = 11 * M_SQRT1_2;
    seg(s, s.cx - d, s.cy - d, s.cx + d, s.cy + d);
    seg(s, s.cx + d, s.cy - d, s.cx - d, s.cy + d);
    stroke(s, 4, 2, A);
  }
  end(s);
  // 24: ferry route, motor ship above a wave line
  if (!begin(set, 24, 33, 33, 16, 16, &s)) return RC_BAD_ARGUMENT;
  cairo_set_line_join(s.cr, CAIRO_LINE_JOIN_ROUND);
  motor_ship(s, s.cx, s.cy + 3, 10, false, 32, 1, A);
  zigzag(s, s.cx - 12, s.cx + 12, s.cy + 8, 2, 5);
  stroke(s, 32, 1, A);
  end(s);
  return 0;
}

int iconFish(icon_set_st *set) {
  if (!can_paint(set)) return RC_BAD_ARGUMENT;
  sym s;
  // 25: fishing facility
  if (!begin(set, 25, 40, 40, 20, 20, &s)) return RC_BAD_ARGUMENT;
  round_pen(s);
  fish_path(s, s.cx, s.cy, 1.0);
  stroke(s, 19, 2);
  end(s);
  // 26: fishing prohibited, crossed out
  if (!begin(set, 26, 40, 40, 20, 20, &s)) return RC_BAD_ARGUMENT;
  round_pen(s);
  fish_path(s, s.cx, s.cy, 1.0);
  seg(s, s.cx - 13, s.cy - 13, s.cx + 13, s.cy + 13);
  stroke(s, 4, 2);
  end(s);
  // 27: fish inside a dotted ellipse
  if (!begin(set, 27, 40, 40, 20, 20, &s)) return RC_BAD_ARGUMENT;
  round_pen(s);
  fish_path(s, s.cx, s.cy, 0.85);
  stroke(s, 19, 2);
  cairo_save(s.cr);
  cairo_translate(s.cr, s.cx, s.cy);
  cairo_scale(s.cr, 1, 0.65);
  circle(s, 0, 0, 17);
  cairo_restore(s.cr);
  dotted(s);
  stroke(s, 19, 2);
  end(s);
  return 0;
}

int iconLand(icon_set_st *set) {
  if (!can_paint(set)) return RC_BAD_ARGUMENT;
  sym s;
  // 28, 29, 30: small tinted discs
  if (!begin(set, 28, 13, 13, 6, 6, &s)) return RC_BAD_ARGUMENT;
  circle(s, s.cx, s.cy, 4);
  fill_keep(s, 9);
  stroke(s, 15, 1.5);
  end(s);
  if (!begin(set, 29, 14, 14, 7, 7, &s)) return RC_BAD_ARGUMENT;
  circle(s, s.cx, s.cy, 4);
  fill_keep(s, 11);
  stroke(s, 15, 1.5);
  end(s);
  if (!begin(set, 30, 14, 14, 7, 7, &s)) return RC_BAD_ARGUMENT;
  circle(s, s.cx, s.cy, 3);
  fill_keep(s, 13, 0.8);
  stroke(s, 15, 1);
  end(s);
  // 31: built-up area
  if (!begin(set, 31, 20, 20, 9, 9, &s)) return RC_BAD_ARGUMENT;
  circle(s, s.cx, s.cy, 5);
  fill(s, 11);
  end(s);
  // 32: landmark
  if (!begin(set, 32, 20, 20, 9, 9, &s)) return RC_BAD_ARGUMENT;
  circle(s, s.cx, s.cy, 6);
  stroke(s, 15, 2);
  dot(s, 15, s.cx, s.cy, 2.5);
  end(s);
  // 33: silo or tank
  if (!begin(set, 33, 20, 20, 9, 9, &s)) return RC_BAD_ARGUMENT;
  circle(s, s.cx, s.cy, 6);
  seg(s, s.cx, s.cy, s.cx, s.cy - 6);
  stroke(s, 15, 2);
  dot(s, 15, s.cx, s.cy, 2);
  end(s);
  // 34: single building
  if (!begin(set, 34, 10, 10, 5, 5, &s)) return RC_BAD_ARGUMENT;
  cairo_rectangle(s.cr, s.cx - 3, s.cy - 3, 6, 6);
  fill_keep(s, 11);
  stroke(s, 15, 1.5);
  end(s);
  // 35: crane
  if (!begin(set, 35, 30, 30, 14, 14, &s)) return RC_BAD_ARGUMENT;
  circle(s, s.cx, s.cy, 6);
  seg(s, s.cx, s.cy, s.cx + 12, s.cy);
  stroke(s, 15, 2);
  end(s);
  // 36: dam, gate and other constructions
  if (!begin(set, 36, 10, 10, 5, 5, &s)) return RC_BAD_ARGUMENT;
  cairo_rectangle(s.cr, s.cx - 3, s.cy - 3, 6, 6);
  fill_keep(s, 22);
  stroke(s, 22, 1.5);
  end(s);
  // 37: offshore platform
  if (!begin(set, 37, 10, 10, 5, 5, &s)) return RC_BAD_ARGUMENT;
  cairo_rectangle(s.cr, s.cx - 3.25, s.cy - 3.25, 6.5, 6.5);
  stroke(s, 19, 1.5);
  dot(s, 15, s.cx, s.cy, 2.5);
  end(s);
  // 38: production area, gear wheel
  if (!begin(set, 38, 25, 25, 12, 12, &s)) return RC_BAD_ARGUMENT;
  circle(s, s.cx, s.cy, 6);
  stroke(s, 22, 2.5);
  for (int i = 0; i < 8; i++) {
    double a = i * M_PI / 4;
    seg(s, s.cx + 6 * cos(a), s.cy + 6 * sin(a), s.cx + 9.5 * cos(a), s.cy + 9.5 * sin(a));
  }
  stroke(s, 22, 2);
  end(s);
  // 39: quarry or mine, crossed hammers in a circle
  if (!begin(set, 39, 25, 25, 12, 12, &s)) return RC_BAD_ARGUMENT;
  {
    double cx = s.cx, cy = s.cy;
    circle(s, cx, cy, 10);
    stroke(s, 22, 2);
    seg(s, cx - 5, cy + 5, cx + 4, cy - 4);
    seg(s, cx + 5, cy + 5, cx - 4, cy - 4);
    stroke(s, 22, 2);
    // heads across the upper ends of the handles
    seg(s, cx + 1.5, cy - 6.5, cx + 6.5, cy - 1.5);
    seg(s, cx - 1.5, cy - 6.5, cx - 6.5, cy - 1.5);
    stroke(s, 22, 3);
  }
  end(s);
  // 40: tank farm
  if (!begin(set, 40, 25, 25, 12, 12, &s)) return RC_BAD_ARGUMENT;
  for (int i = 0; i < 4; i++) {
    circle(s, s.cx + ((i & 1) ? 5.3 : -5.3), s.cy + ((i & 2) ? 5.3 : -5.3), 4);
  }
  stroke(s, 22, 2.2);
  end(s);
  return 0;
}

// Six-armed star of three crossing strokes about (cx, cy), arms of length r.
static void rock_star(const sym &s, double cx, double cy, double r) {
  for (int i = 0; i < 3; i++) {
    double a = i * M_PI / 3;
    seg(s, cx - r * cos(a), cy - r * sin(a), cx + r * cos(a), cy + r * sin(a));
  }
}

int iconUWRock(icon_set_st *set) {
  if (!can_paint(set)) return RC_BAD_ARGUMENT;
  sym s;
  if (!begin(set, 41, 20, 20, 10, 10, &s)) return RC_BAD_ARGUMENT;
  rock_star(s, s.cx, s.cy, 6);
  stroke(s, 19, 1.5);
  end(s);
  static const int tint[] = {1, 2};
  for (int i = 0; i < 2; i++) {
    if (!begin(set, 42 + i, 20, 20, 10, 10, &s)) return RC_BAD_ARGUMENT;
    circle(s, s.cx, s.cy, 8);
    fill_keep(s, tint[i]);
    dotted(s);
    stroke(s, 19, 1.5);
    solid(s);
    rock_star(s, s.cx, s.cy, 5);
    stroke(s, 19, 1.5);
    end(s);
  }
  return 0;
}

// Wreck strokes: a horizontal stroke of half length hl crossed by three short ones.
static void wreck_strokes(const sym &s, double cx, double cy, double hl) {
  seg(s, cx - hl, cy, cx + hl, cy);
  seg(s, cx, cy - 5, cx, cy + 5);
  seg(s, cx - hl * 0.5, cy - 3.5, cx - hl * 0.5, cy + 3.5);
  seg(s, cx + hl * 0.5, cy - 3.5, cx + hl * 0.5, cy + 3.5);
}

int iconWreck(icon_set_st *set) {
  if (!can_paint(set)) return RC_BAD_ARGUMENT;
  sym s;
  // 44: wreck without danger category or depth
  if (!begin(set, 44, 25, 25, 13, 13, &s)) return RC_BAD_ARGUMENT;
  wreck_strokes(s, s.cx, s.cy, 10);
  stroke(s, 19, 1.5);
  end(s);
  // 45: wreck showing its hull or mast
  if (!begin(set, 45, 40, 40, 20, 20, &s)) return RC_BAD_ARGUMENT;
  {
    double cx = s.cx, cy = s.cy;
    cairo_set_line_join(s.cr, CAIRO_LINE_JOIN_ROUND);
    const pt hull[] = {{cx - 9, cy - 1}, {cx + 10, cy - 1}, {cx + 14, cy - 9},
                       {cx - 12, cy - 5}};
    poly(s, hull, 4, true);
    fill(s, 19);
    seg(s, cx - 1, cy - 6, cx - 6, cy - 17);
    stroke(s, 19, 2);
    seg(s, cx - 17, cy, cx + 17, cy);
    stroke(s, 19, 1.5);
    dot(s, 19, cx, cy, 3);
  }
  end(s);
  // 46, 47: wreck strokes on a tinted ellipse with a dotted rim
  static const int tint[] = {1, 2};
  for (int i = 0; i < 2; i++) {
    if (!begin(set, 46 + i, 33, 25, 16, 13, &s)) return RC_BAD_ARGUMENT;
    cairo_save(s.cr);
    cairo_translate(s.cr, s.cx, s.cy);
    cairo_scale(s.cr, 1, 0.65);
    circle(s, 0, 0, 15);
    cairo_restore(s.cr);
    fill_keep(s, tint[i]);
    dotted(s);
    stroke(s, 19, 2);
    solid(s);
    wreck_strokes(s, s.cx, s.cy, 10);
    stroke(s, 19, 1.5);
    end(s);
  }
  return 0;
}

int iconWaterStuff(icon_set_st *set) {
  if (!can_paint(set)) return RC_BAD_ARGUMENT;
  sym s;
  // 48: weed or kelp, three open chevrons
  if (!begin(set, 48, 33, 33, 16, 16, &s)) return RC_BAD_ARGUMENT;
  for (int i = -1; i <= 1; i++) {
    double x = s.cx + 8 * i;
    const pt v[] = {{x - 3.5, s.cy - 4}, {x, s.cy + 4}, {x + 3.5, s.cy - 4}};
    poly(s, v, 3, false);
  }
  stroke(s, 14, 1);
  end(s);
  // 49: sand waves
  if (!begin(set, 49, 36, 36, 18, 18, &s)) return RC_BAD_ARGUMENT;
  cairo_move_to(s.cr, s.cx - 14, s.cy);
  for (int i = 0; i < 4; i++) {
    double x = s.cx - 14 + 7 * i, a = (i % 2) ? 5.5 : -5.5;
    cairo_curve_to(s.cr, x + 2.3, s.cy + a, x + 4.7, s.cy + a, x + 7, s.cy);
  }
  stroke(s, 14, 1.6);
  end(s);
  return 0;
}

int iconCurrent(icon_set_st *set) {
  if (!can_paint(set)) return RC_BAD_ARGUMENT;
  sym s;
  // 50: current, long arrow with two feathers at the tail
  if (!begin(set, 50, 50, 50, 25, 25, &s)) return RC_BAD_ARGUMENT;
  {
    double cx = s.cx, cy = s.cy;
    round_pen(s);
    seg(s, cx, cy - 21, cx, cy + 20);
    seg(s, cx - 5, cy - 13, cx, cy - 21);
    cairo_line_to(s.cr, cx + 5, cy - 13);
    seg(s, cx, cy + 14, cx + 5, cy + 20);
    seg(s, cx, cy + 9, cx + 5, cy + 15);
    stroke(s, 22, 1);
  }
  end(s);
  // 51: tidal stream, plain arrow from the station outwards
  if (!begin(set, 51, 50, 50, 25, 25, &s)) return RC_BAD_ARGUMENT;
  round_pen(s);
  seg(s, s.cx, s.cy, s.cx, s.cy - 21);
  seg(s, s.cx - 4, s.cy - 14, s.cx, s.cy - 21);
  cairo_line_to(s.cr, s.cx + 4, s.cy - 14);
  stroke(s, 27, 1.4);
  end(s);
  // 52: tidal stream, stroke ending in a small ring
  if (!begin(set, 52, 50, 50, 25, 25, &s)) return RC_BAD_ARGUMENT;
  round_pen(s);
  seg(s, s.cx, s.cy, s.cx, s.cy - 17);
  circle(s, s.cx, s.cy - 19, 2);
  stroke(s, 27, 1.4);
  end(s);
  return 0;
}

int iconTrafficArrow(icon_set_st *set) {
  if (!can_paint(set)) return RC_BAD_ARGUMENT;
  sym s;
  // 53: one-way traffic
  if (!begin(set, 53, 50, 50, 25, 25, &s)) return RC_BAD_ARGUMENT;
  {
    const pt a[] = {{0, -22}, {13, -7}, {6, -7}, {6, 22}, {-6, 22}, {-6, -7}, {-13, -7}};
    poly(s, a, 7, true, s.cx, s.cy);
    fill(s, 41, 0.5);
  }
  end(s);
  // 54: two-way traffic
  if (!begin(set, 54, 50, 50, 25, 25, &s)) return RC_BAD_ARGUMENT;
  {
    const pt a[] = {{0, -22}, {13, -8}, {6, -8}, {6, 8},   {13, 8},
                    {0, 22},  {-13, 8}, {-6, 8}, {-6, -8}, {-13, -8}};
    poly(s, a, 10, true, s.cx, s.cy);
    fill(s, 41, 0.5);
  }
  end(s);
  return 0;
}

int iconMapmark(icon_set_st *set) {
  if (!can_paint(set)) return RC_BAD_ARGUMENT;
  sym s;
  if (!begin(set, 55, 15, 15, 8, 8, &s)) return RC_BAD_ARGUMENT;
  seg(s, s.cx - 4, s.cy - 4, s.cx + 4, s.cy + 4);
  seg(s, s.cx + 4, s.cy - 4, s.cx - 4, s.cy + 4);
  stroke(s, 4, 1);
  end(s);
  return 0;
}

int iconNavaidSignals(icon_set_st *set) {
  if (!can_paint(set)) return RC_BAD_ARGUMENT;
  sym s;
  // 56: fog signal, three arcs to the lower left
  if (!begin(set, 56, 40, 40, 20, 20, &s)) return RC_BAD_ARGUMENT;
  static const double radii[] = {10, 13, 16};
  for (double r : radii) {
    cairo_new_sub_path(s.cr);
    cairo_arc(s.cr, s.cx, s.cy, r, 110 * M_PI / 180, 170 * M_PI / 180);
  }
  stroke(s, 4, 1.5, 0.8);
  end(s);
  // 57: radar
  if (!begin(set, 57, 30, 30, 15, 15, &s)) return RC_BAD_ARGUMENT;
  circle(s, s.cx, s.cy, 10);
  dashed(s);
  stroke(s, 4, 1.5, 0.8);
  end(s);
  return 0;
}

// ---- buoys ----

// Buoy shapes, relative to the centre before slanting.
enum buoy_shape { B_CAN, B_CONE, B_PILLAR, B_SPHERE };

static const double BUOY_SLANT = 0.25;

static void buoy_path(const sym &s, buoy_shape shape) {
  if (shape == B_SPHERE) {
    circle(s, s.cx, s.cy, 6.5);
    return;
  }
  slant_begin(s, BUOY_SLANT);
  if (shape == B_CAN) {
    cairo_rectangle(s.cr, -6, -6, 12, 12);
  } else if (shape == B_PILLAR) {
    cairo_rectangle(s.cr, -3, -7, 6, 14);
  } else {
    // centroid on the anchor, so that the position dot lies inside the body
    const pt tri[] = {{-28.0 / 3, 14.0 / 3}, {14.0 / 3, 14.0 / 3}, {14.0 / 3, -28.0 / 3}};
    poly(s, tri, 3, true);
  }
  slant_end(s);
}

// Slanted triangle about 9 wide and 7 high pointing up or down, its base or point at y.
static void topmark(const sym &s, double y_top, bool up, double k, double half, double h) {
  slant_begin(s, k);
  double y0 = y_top - s.cy, y1 = y0 + h;
  if (up) {
    const pt t[] = {{0, y0}, {half, y1}, {-half, y1}};
    poly(s, t, 3, true);
  } else {
    const pt t[] = {{-half, y0}, {half, y0}, {0, y1}};
    poly(s, t, 3, true);
  }
  slant_end(s);
}

int iconBuoy(icon_set_st *set) {
  if (!can_paint(set)) return RC_BAD_ARGUMENT;
  // Lateral, safe water and special purpose buoys: shape, upper (or only) colour, lower
  // colour (-1 for one colour), outline width.
  static const struct {
    int id;
    buoy_shape shape;
    int first, second;
    double lw;
  } lateral[] = {
      {58, B_CAN, 45, -1, 1.3},  {59, B_CONE, 44, -1, 1.3}, {60, B_CAN, 45, 44, 1.5},
      {61, B_CONE, 44, 45, 1.5}, {62, B_CAN, 44, -1, 1.3},  {63, B_CONE, 45, -1, 1.3},
      {64, B_CAN, 44, 45, 1.5},  {65, B_CONE, 45, 44, 1.6}, {72, B_CAN, 46, -1, 1.3},
      {73, B_SPHERE, 46, -1, 1.5}, {74, B_PILLAR, 46, -1, 1.3},
  };
  sym s;
  for (const auto &b : lateral) {
    if (!begin(set, b.id, 30, 30, 15, 15, &s)) return RC_BAD_ARGUMENT;
    cairo_set_line_join(s.cr, CAIRO_LINE_JOIN_ROUND);
    buoy_path(s, b.shape);
    body(s, b.first, b.second, 0, 42, b.lw);
    dot(s, 42, s.cx, s.cy, 2);
    end(s);
  }
  // 66 to 69: cardinal buoys, two triangles one above the other (upper up?, lower up?)
  static const struct {
    int id;
    bool upper_up, lower_up;
  } cardinal[] = {{66, true, true}, {67, true, false}, {68, false, false}, {69, false, true}};
  for (const auto &c : cardinal) {
    if (!begin(set, c.id, 30, 30, 15, 15, &s)) return RC_BAD_ARGUMENT;
    cairo_set_line_join(s.cr, CAIRO_LINE_JOIN_ROUND);
    topmark(s, s.cy - 8, c.upper_up, BUOY_SLANT, 4.5, 7);
    topmark(s, s.cy + 1, c.lower_up, BUOY_SLANT, 4.5, 7);
    fill_keep(s, 46);
    stroke(s, 42, 1.3);
    end(s);
  }
  // 70: safe water, disc left half white, right half red
  if (!begin(set, 70, 30, 30, 15, 15, &s)) return RC_BAD_ARGUMENT;
  circle(s, s.cx, s.cy, 6.5);
  body(s, 44, 47, 1, 42, 1.6);
  dot(s, 42, s.cx, s.cy, 2.2);
  end(s);
  // 71: isolated danger, two discs on a diagonal
  if (!begin(set, 71, 30, 30, 15, 15, &s)) return RC_BAD_ARGUMENT;
  circle(s, s.cx - 3.6, s.cy + 3.6, 3);
  circle(s, s.cx + 3.6, s.cy - 3.6, 3);
  fill_keep(s, 44);
  stroke(s, 42, 1.2);
  end(s);
  // 75: super-buoy, flat trapezoid with a short mast
  if (!begin(set, 75, 30, 30, 15, 15, &s)) return RC_BAD_ARGUMENT;
  {
    const pt t[] = {{-11, -1}, {11, -1}, {7, 4}, {-7, 4}};
    poly(s, t, 4, true, s.cx, s.cy);
    fill_keep(s, 42);
    stroke(s, 42, 1.3);
    seg(s, s.cx, s.cy - 1, s.cx, s.cy - 8);
    stroke(s, 42, 1.3);
  }
  end(s);
  // 76: light float, hull with an open deckhouse
  if (!begin(set, 76, 30, 30, 15, 15, &s)) return RC_BAD_ARGUMENT;
  {
    cairo_set_line_join(s.cr, CAIRO_LINE_JOIN_ROUND);
    const pt hull[] = {{-11, 1}, {11, 1}, {8, 6}, {-8, 6}};
    poly(s, hull, 4, true, s.cx, s.cy);
    fill_keep(s, 42);
    stroke(s, 42, 1.3);
    cairo_rectangle(s.cr, s.cx - 4, s.cy - 5, 8, 6);
    stroke(s, 42, 1.3);
  }
  end(s);
  return 0;
}

// ---- beacons ----

int iconBeacon(icon_set_st *set) {
  if (!can_paint(set)) return RC_BAD_ARGUMENT;
  // Upright 6 x 12 body: colour, second colour (-1 none) and its region.
  static const struct {
    int id;
    int first, second, region;
  } rows[] = {
      {77, 45, -1, 0}, {78, 44, -1, 0}, {79, 45, 44, 0}, {80, 44, 45, 0},
      {81, 47, 44, 2}, {83, 46, -1, 0}, {84, 22, -1, 0},
  };
  sym s;
  for (const auto &b : rows) {
    if (!begin(set, b.id, 24, 24, 12, 12, &s)) return RC_BAD_ARGUMENT;
    cairo_rectangle(s.cr, s.cx - 3, s.cy - 6, 6, 12);
    body(s, b.first, b.second, b.region, 42, 1.2);
    dot(s, 42, s.cx, s.cy, 2);
    end(s);
  }
  // 82: isolated danger beacon, two discs one above the other
  if (!begin(set, 82, 24, 24, 12, 12, &s)) return RC_BAD_ARGUMENT;
  circle(s, s.cx, s.cy - 3.6, 3);
  circle(s, s.cx, s.cy + 3.6, 3);
  fill_keep(s, 44);
  stroke(s, 42, 1.2);
  end(s);
  return 0;
}

int iconBeaconTower(icon_set_st *set) {
  if (!can_paint(set)) return RC_BAD_ARGUMENT;
  static const struct {
    int id;
    int first, second;
    double lw;
  } rows[] = {
      {85, 45, -1, 1.6}, {86, 44, -1, 1.6}, {87, 45, 44, 1.6}, {88, 44, 45, 1.6},
      {89, 46, -1, 1.4},
  };
  sym s;
  for (const auto &b : rows) {
    if (!begin(set, b.id, 30, 30, 15, 15, &s)) return RC_BAD_ARGUMENT;
    cairo_set_line_join(s.cr, CAIRO_LINE_JOIN_ROUND);
    const pt t[] = {{-2, -7.5}, {2, -7.5}, {4, 7.5}, {-4, 7.5}};
    poly(s, t, 4, true, s.cx, s.cy);
    body(s, b.first, b.second, 0, 42, b.lw);
    dot(s, 42, s.cx, s.cy, 2.5);
    end(s);
  }
  return 0;
}

int iconBeaconCardinal(icon_set_st *set) {
  if (!can_paint(set)) return RC_BAD_ARGUMENT;
  static const struct {
    int id;
    bool upper_up, lower_up;
  } rows[] = {{90, true, true}, {91, true, false}, {92, false, false}, {93, false, true}};
  sym s;
  for (const auto &c : rows) {
    if (!begin(set, c.id, 24, 24, 12, 12, &s)) return RC_BAD_ARGUMENT;
    cairo_set_line_join(s.cr, CAIRO_LINE_JOIN_ROUND);
    topmark(s, s.cy - 8, c.upper_up, 0, 3.5, 7);
    topmark(s, s.cy + 1, c.lower_up, 0, 3.5, 7);
    fill_keep(s, 46);
    stroke(s, 42, 1.3);
    end(s);
  }
  return 0;
}

// ---- lights, markers, moorings, route points ----

// Teardrop from (x, y) to a round end of radius r centred at (ex, ey).
static void teardrop(const sym &s, double x, double y, double ex, double ey, double r) {
  double dx = x - ex, dy = y - ey, dist = sqrt(dx * dx + dy * dy);
  double phi = atan2(dy, dx), alpha = acos(r / dist);
  cairo_move_to(s.cr, x, y);
  cairo_arc(s.cr, ex, ey, r, phi + alpha, phi - alpha + 2 * M_PI);
  cairo_close_path(s.cr);
}

int iconLight(icon_set_st *set) {
  if (!can_paint(set)) return RC_BAD_ARGUMENT;
  // 94 to 97: flares; colour and whether the round end lies below the anchor
  static const struct {
    int id, colour;
    bool below;
  } flares[] = {{94, 45, true}, {95, 44, true}, {96, 46, false}, {97, 47, false}};
  sym s;
  for (const auto &f : flares) {
    if (!begin(set, f.id, 36, 36, 18, 18, &s)) return RC_BAD_ARGUMENT;
    teardrop(s, s.cx, s.cy, s.cx + 12, s.cy + (f.below ? 12 : -12), 4);
    fill_keep(s, f.colour, 0.5);
    stroke(s, 42, 1);
    end(s);
  }
  // 98: flood light, ring with three rays to its right
  if (!begin(set, 98, 30, 30, 15, 15, &s)) return RC_BAD_ARGUMENT;
  circle(s, s.cx, s.cy, 3.5);
  for (int i = -1; i <= 1; i++) {
    double a = i * M_PI / 6;
    seg(s, s.cx + 5.5 * cos(a), s.cy + 5.5 * sin(a), s.cx + 10 * cos(a), s.cy + 10 * sin(a));
  }
  stroke(s, 32, 1);
  end(s);
  // 99: light without its structure, a star with a clear centre
  if (!begin(set, 99, 30, 30, 15, 15, &s)) return RC_BAD_ARGUMENT;
  cairo_set_line_join(s.cr, CAIRO_LINE_JOIN_ROUND);
  for (int i = 0; i < 10; i++) {
    double a = -M_PI / 2 + i * M_PI / 5, r = (i % 2) ? 2.9 : 5.8;
    cairo_line_to(s.cr, s.cx + r * cos(a), s.cy + r * sin(a));
  }
  cairo_close_path(s.cr);
  fill_keep(s, 42);
  stroke(s, 42, 1);
  cairo_set_operator(s.cr, CAIRO_OPERATOR_CLEAR);
  circle(s, s.cx, s.cy, 2);
  cairo_fill(s.cr);
  cairo_set_operator(s.cr, CAIRO_OPERATOR_OVER);
  end(s);
  return 0;
}

int iconMarker(icon_set_st *set) {
  if (!can_paint(set)) return RC_BAD_ARGUMENT;
  static const int tint[] = {70, 74, 72};
  sym s;
  for (int i = 0; i < 3; i++) {
    if (!begin(set, 100 + i, 24, 24, 12, 12, &s)) return RC_BAD_ARGUMENT;
    cairo_rectangle(s.cr, s.cx - 6, s.cy - 6, 12, 12);
    fill_keep(s, tint[i]);
    cairo_save(s.cr);
    cairo_clip(s.cr);
    seg(s, s.cx - 7, s.cy + 7, s.cx + 7, s.cy - 7);
    stroke(s, 75, 4);
    cairo_restore(s.cr);
    cairo_rectangle(s.cr, s.cx - 6, s.cy - 6, 12, 12);
    stroke(s, 42, 1.2);
    dot(s, 42, s.cx, s.cy, 2);
    end(s);
  }
  return 0;
}

int iconMooring(icon_set_st *set) {
  if (!can_paint(set)) return RC_BAD_ARGUMENT;
  sym s;
  // 103: dolphin, bollard and other moorings
  if (!begin(set, 103, 9, 9, 4, 4, &s)) return RC_BAD_ARGUMENT;
  circle(s, s.cx, s.cy, 3);
  fill_keep(s, 22);
  stroke(s, 19, 1);
  end(s);
  // 104, 105: mooring buoys, trapezoid below the anchor and the ring dot above it
  static const struct {
    int id, colour;
    double top, bottom;
  } buoys[] = {{104, 22, 6, 4}, {105, 42, 10, 6.5}};
  for (const auto &b : buoys) {
    if (!begin(set, b.id, 30, 30, 15, 15, &s)) return RC_BAD_ARGUMENT;
    cairo_set_line_join(s.cr, CAIRO_LINE_JOIN_ROUND);
    const pt t[] = {{-b.top, 0.5}, {b.top, 0.5}, {b.bottom, 5.5}, {-b.bottom, 5.5}};
    poly(s, t, 4, true, s.cx, s.cy);
    fill_keep(s, b.colour);
    stroke(s, 42, 1.3);
    dot(s, 42, s.cx, s.cy - 6, 4);
    end(s);
  }
  return 0;
}

int iconRoute(icon_set_st *set) {
  if (!can_paint(set)) return RC_BAD_ARGUMENT;
  // Route point discs: id, fill, red ring, ticks
  static const struct {
    int id, colour;
    bool ring, ticks;
  } points[] = {{106, 71, false, false}, {107, 75, false, false}, {109, 75, true, true},
                {110, 75, true, false},  {111, 70, false, false}};
  sym s;
  for (const auto &p : points) {
    int size = p.ticks ? 22 : 16;
    if (!begin(set, p.id, size, size, size / 2, size / 2, &s)) return RC_BAD_ARGUMENT;
    circle(s, s.cx, s.cy, 6);
    fill_keep(s, p.colour);
    stroke(s, 79, 1.5);
    dot(s, 79, s.cx, s.cy, 2);
    if (p.ring) {
      circle(s, s.cx, s.cy, 7);
      if (p.ticks) {
        seg(s, s.cx, s.cy - 7, s.cx, s.cy - 10);
        seg(s, s.cx, s.cy + 7, s.cx, s.cy + 10);
        seg(s, s.cx - 7, s.cy, s.cx - 10, s.cy);
        seg(s, s.cx + 7, s.cy, s.cx + 10, s.cy);
      }
      stroke(s, 83, 1.5);
    }
    end(s);
  }
  // 108: small route point
  if (!begin(set, 108, 9, 9, 4, 4, &s)) return RC_BAD_ARGUMENT;
  dot(s, 79, s.cx, s.cy, 6);
  end(s);
  return 0;
}

int iconMoon(icon_set_st *set) {
  if (!can_paint(set)) return RC_BAD_ARGUMENT;
  // Phases 1 to 7: disc colour, shading circle colour (-1 none), its radius and the offset
  // of its centre from the disc centre (negative: to the left).
  static const struct {
    int disc, shade;
    double r, dx;
  } phases[] = {{103, 104, 20, -14}, {103, 104, 30, -28}, {104, 103, 20, 16}, {103, -1, 0, 0},
                {104, 103, 20, -16}, {103, 104, 30, 28},  {103, 104, 20, 14}};
  sym s;
  for (int i = 0; i < 7; i++) {
    if (!begin(set, 146 + i, 30, 30, 15, 15, &s)) return RC_BAD_ARGUMENT;
    circle(s, s.cx, s.cy, 12);
    fill_keep(s, phases[i].disc);
    if (phases[i].shade >= 0) {
      cairo_save(s.cr);
      cairo_clip(s.cr);
      circle(s, s.cx + phases[i].dx, s.cy, phases[i].r);
      fill(s, phases[i].shade);
      cairo_restore(s.cr);
    }
    cairo_new_path(s.cr);
    circle(s, s.cx, s.cy, 12);
    stroke(s, 27, 1.9);
    end(s);
  }
  return 0;
}

// Tide station disc of radius 7 (large) or 4 (small) with its light blue lower part.
static void tide_station(const sym &s, bool large) {
  cairo_t *cr = s.cr;
  double r = large ? 7 : 4;
  circle(s, s.cx, s.cy, r);
  fill_keep(s, 109);
  cairo_save(cr);
  cairo_clip(cr);
  if (large) {
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    zigzag(s, s.cx - 8, s.cx + 8, s.cy, 2, 3);
    cairo_path_t *wave = cairo_copy_path(cr);
    cairo_line_to(cr, s.cx + 10, s.cy + 10);
    cairo_line_to(cr, s.cx - 10, s.cy + 10);
    cairo_close_path(cr);
    fill(s, 108);
    cairo_append_path(cr, wave);
    cairo_path_destroy(wave);
    stroke(s, 27, 1.4);
  } else {
    const double a = -25 * M_PI / 180;  // the diameter rises to the right
    cairo_move_to(cr, s.cx - r * cos(a), s.cy - r * sin(a));
    cairo_arc_negative(cr, s.cx, s.cy, r, M_PI + a, a);
    cairo_close_path(cr);
    fill(s, 108);
    seg(s, s.cx - r * cos(a), s.cy - r * sin(a), s.cx + r * cos(a), s.cy + r * sin(a));
    stroke(s, 27, 1.4);
  }
  cairo_restore(cr);
  circle(s, s.cx, s.cy, r);
  stroke(s, 27, 1.9);
}

int iconTide(icon_set_st *set) {
  if (!can_paint(set)) return RC_BAD_ARGUMENT;
  sym s;
  for (int i = 0; i < 4; i++) {
    bool large = (i % 2) == 0, selected = i >= 2;
    if (!begin(set, 153 + i, 20, 20, 10, 10, &s)) return RC_BAD_ARGUMENT;
    tide_station(s, large);
    if (selected) {
      circle(s, s.cx, s.cy, large ? 9 : 6);
      stroke(s, 83, 1.9);
    }
    end(s);
  }
  // 157, 158: rising and falling tide arrows
  for (int i = 0; i < 2; i++) {
    if (!begin(set, 157 + i, 32, 32, 16, 16, &s)) return RC_BAD_ARGUMENT;
    double d = i == 0 ? 1 : -1;
    cairo_set_line_join(s.cr, CAIRO_LINE_JOIN_MITER);
    const pt a[] = {{0, -13}, {10, -2}, {5, -2}, {5, 13}, {-5, 13}, {-5, -2}, {-10, -2}};
    cairo_move_to(s.cr, s.cx + a[0].x, s.cy + d * a[0].y);
    for (int k = 1; k < 7; k++) cairo_line_to(s.cr, s.cx + a[k].x, s.cy + d * a[k].y);
    cairo_close_path(s.cr);
    fill_keep(s, i == 0 ? 108 : 109);
    stroke(s, 27, 1.8);
    end(s);
  }
  return 0;
}

int iconShip(icon_set_st *set) {
  if (!can_paint(set)) return RC_BAD_ARGUMENT;
  sym s;
  // 136: own ship, pentagon bow up
  if (!begin(set, 136, 45, 45, 22, 22, &s)) return RC_BAD_ARGUMENT;
  {
    cairo_set_line_join(s.cr, CAIRO_LINE_JOIN_ROUND);
    const pt p[] = {{0, -14}, {6, -4}, {6, 14}, {-6, 14}, {-6, -4}};
    poly(s, p, 5, true, s.cx, s.cy);
    fill_keep(s, 90);
    stroke(s, 91, 1.5);
    dot(s, 91, s.cx, s.cy, 2.5);
  }
  end(s);
  // 137: own ship position
  if (!begin(set, 137, 9, 9, 4, 4, &s)) return RC_BAD_ARGUMENT;
  dot(s, 91, s.cx, s.cy, 6);
  end(s);
  // 138, 139: anchor position, the second over a red halo
  for (int i = 0; i < 2; i++) {
    if (!begin(set, 138 + i, 30, 30, 15, 15, &s)) return RC_BAD_ARGUMENT;
    round_pen(s);
    anchor_path(s, s.cx, s.cy, 10, 1.5);
    circle(s, s.cx, s.cy, 2);
    if (i == 1) stroke_keep(s, 98, 3.6);
    stroke(s, 97, 1.5);
    end(s);
  }
  // 140 to 145: AIS targets, triangles apex up, symmetric about the anchor's vertical
  static const struct {
    int id, colour;
    bool large;
  } targets[] = {{140, 99, true},  {141, 100, true}, {142, 101, true},
                 {143, 102, true}, {144, 99, false}, {145, 102, false}};
  for (const auto &t : targets) {
    int size = t.large ? 45 : 25;
    if (!begin(set, t.id, size, size, size / 2, size / 2, &s)) return RC_BAD_ARGUMENT;
    cairo_set_line_join(s.cr, CAIRO_LINE_JOIN_ROUND);
    // centroid on the anchor: apex two thirds of the height above it
    double hw = t.large ? 7 : 4, ht = t.large ? 27 : 11;
    const pt tri[] = {{0, -ht * 2 / 3}, {hw, ht / 3}, {-hw, ht / 3}};
    poly(s, tri, 3, true, s.cx, s.cy);
    fill_keep(s, t.colour);
    stroke(s, 91, t.large ? 1.9 : 1.6);
    if (t.large) dot(s, 91, s.cx, s.cy, 2.5);
    end(s);
  }
  return 0;
}

// ---- wind barbs ----

// One feather stroke of a wind barb: outline, then the speed colour.
static void barb_stroke(const sym &s, int colour_id, double x0, double y0, double x1,
                        double y1) {
  seg(s, x0, y0, x1, y1);
  stroke(s, 27, 3.5);
  seg(s, x0, y0, x1, y1);
  stroke(s, colour_id, 1.8);
}

int iconGribWind(icon_set_st *set) {
  if (!can_paint(set)) return RC_BAD_ARGUMENT;
  for (int j = 0; j <= 30; j++) {
    sym s;
    if (!begin(set, j + 1, 80, 80, 40, 40, &s)) return RC_BAD_ARGUMENT;
    round_pen(s);
    int knots = 5 * j;
    int force = auxKts2Beaufort(knots);
    int band = 13 - force;
    if (band < 0) band = 0;
    if (band > 11) band = 11;
    int c = 49 + band;
    int pennants = knots / 50, full = (knots % 50) / 10, half = (knots % 10) / 5;

    barb_stroke(s, c, 40, 56, 40, 22);
    for (int p = 0; p < pennants; p++) {
      double y = 57 - 7 * p;
      const pt t[] = {{40, y}, {26, y}, {40, y - 6}};
      poly(s, t, 3, true);
      fill_keep(s, c);
      stroke(s, 27, 1);
    }
    double y0 = 57 - 7 * pennants - (pennants > 0 ? 4 : 0);
    for (int f = 0; f < full; f++) {
      double y = y0 - 4 * f;
      barb_stroke(s, c, 40, y, 28, y + 6);
    }
    if (half) {
      double y = y0 - 4 * full;
      barb_stroke(s, c, 40, y, 34, y + 3);
    }
    seg(s, 40, 56, 40, 22);
    stroke(s, c, 1.8);
    end(s);
  }
  return 0;
}

// ---- building the sets ----

typedef int (*painter_fn)(icon_set_st *);

// The chart set's painters in their order.
static const painter_fn chart_painters[] = {
    iconPile,          iconObstruction,   iconAnchorage, iconCaution,     iconServices,
    iconFish,          iconLand,          iconUWRock,    iconWreck,       iconWaterStuff,
    iconCurrent,       iconTrafficArrow,  iconMapmark,   iconNavaidSignals, iconBuoy,
    iconBeacon,        iconBeaconTower,   iconBeaconCardinal, iconLight,  iconMarker,
    iconMooring,       iconRoute,         iconWaypoint,  iconMoon,        iconTide,
    iconShip,
};

static int build_set(icon_set_st *set, rgb_st *palette, int32_t count, int32_t cw, int32_t ch,
                     int32_t columns, int32_t rows, const painter_fn *painters, size_t n,
                     const icon_conf_st *conf) {
  if (set == nullptr || palette == nullptr) return RC_BAD_ARGUMENT;
  int rc = S57IconSetSetup(set, palette, count, cw, ch, columns, rows);
  if (rc != 0) return rc;
  for (size_t i = 0; i < n; i++) {
    // Painters fail only on a geometry that cannot hold their ids, which the fixed set
    // tables rule out; a context in error state (out of memory) is caught below.
    painters[i](set);
  }
  if (cairo_status(set->cr) != CAIRO_STATUS_SUCCESS) return RC_NO_MEMORY;
  rc = S57IconSetFinish(set);
  if (rc != 0) return rc;
  if (conf != nullptr) S57IconSetApplyConf(set, conf);
  return 0;
}

int S57IconSetInit(icon_set_st *set, rgb_st *palette) {
  return build_set(set, palette, ICONS_CHART_COUNT, ICONS_CHART_CELL_W, ICONS_CHART_CELL_H,
                   ICONS_CHART_COLUMNS, ICONS_CHART_ROWS, chart_painters,
                   sizeof chart_painters / sizeof chart_painters[0], confIcons);
}

int S57POIIconSetInit(icon_set_st *set, rgb_st *palette) {
  static const painter_fn painters[] = {iconPOI};
  return build_set(set, palette, ICONS_POI_COUNT, ICONS_POI_CELL_W, ICONS_POI_CELL_H,
                   ICONS_POI_COLUMNS, ICONS_POI_ROWS, painters, 1, nullptr);
}

int S57GribIconSetInit(icon_set_st *set, rgb_st *palette) {
  static const painter_fn painters[] = {iconGribWind};
  return build_set(set, palette, ICONS_GRIB_COUNT, ICONS_GRIB_CELL_W, ICONS_GRIB_CELL_H,
                   ICONS_GRIB_COLUMNS, ICONS_GRIB_ROWS, painters, 1, confGribIcons);
}

// Builds *slot with init unless it exists. Returns 0, alloc_rc when the record cannot be
// allocated, or the builder's failure (the record is then freed).
static int build_global(icon_set_st **slot, rgb_st *palette,
                        int (*init)(icon_set_st *, rgb_st *), int alloc_rc) {
  if (*slot != nullptr) return 0;
  icon_set_st *set = (icon_set_st *)calloc(1, sizeof(icon_set_st));
  if (set == nullptr) return alloc_rc;
  int rc = init(set, palette);
  if (rc != 0) {
    S57IconSetFree(set);
    return rc;
  }
  *slot = set;
  return 0;
}

int S57IconsInitPalette(int i) {
  if (i < 0 || i >= 3) return RC_BAD_ARGUMENT;
  rgb_st *palette = Palettes.palettes[i];
  // Painting reads colours by id from the palette: without it there is nothing to paint.
  if (palette == nullptr) return RC_BAD_ARGUMENT;
  int rc = build_global(&Icons[i], palette, S57IconSetInit, -9);
  if (rc == 0) rc = build_global(&POIIcons[i], palette, S57POIIconSetInit, -9);
  if (rc == 0) rc = build_global(&GribIcons[i], palette, S57GribIconSetInit, -1);
  return rc;
}

int S57IconsInit(void) {
  for (int i = 0; i < 3; i++) {
    int rc = S57IconsInitPalette(i);
    if (rc != 0) return rc;
  }
  return 0;
}

int S57IconsFree(void) {
  for (int i = 0; i < 3; i++) {
    icon_set_st **slots[] = {&Icons[i], &POIIcons[i], &GribIcons[i]};
    for (icon_set_st **slot : slots) {
      if (*slot != nullptr) S57IconSetFree(*slot);
      *slot = nullptr;
    }
  }
  return 0;
}
