// Own-ship drawing on the chart: hull or symbol, course, heading and set-and-drift lines, bearing
// line and arrival circle, range circles, the anchor and its swing circle, and anchor editing.
#include "ship/shipdraw.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "base/rc.h"
#include "base/conf.h"
#include "base/geom.h"
#include "base/navmath.h"
#include "base/units.h"
#include "charts/grid.h"
#include "charts/loader.h"
#include "charts/overlaycache.h"
#include "charts/view.h"
#include "routes/records.h"
#include "routes/rtwpmgr.h"
#include "symbols/atlas.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"
#include "symbols/pixels.h"

// Metres. A ring spacing beyond it switches the range rings off, while an anchor radius dragged
// beyond it is clamped to it.
static const double kMaxRadius = 185200.0;  // 100 nautical miles

static grid_st *view_grid(const view_st *v) { return v && v->loader ? v->loader->grid : nullptr; }

// Longitude may run to 360 degrees either way, so a value carried past the date line still passes;
// NaN and infinity do not. The poles pass too, though merc_y is infinite there.
static bool pos_ok(double lon, double lat) {
  return isfinite(lon) && isfinite(lat) && fabs(lat) <= 90.0 && fabs(lon) <= 360.0;
}

// Mercator northing on a sphere of radius 1, matching the longitude in radians that apply() uses.
// Latitude 45 gives s = 0.7071 and 0.5 * log(1.7071 / 0.2929) = 0.881.
static double merc_y(double lat) {
  double s = sin(lat * M_PI / 180);
  return 0.5 * log((1 + s) / (1 - s));
}

// Falls back from the configured palette to the first built-in one, then to black. The id indexes
// the palette without a check, so callers must pass an index the palette has.
static void set_colour(cairo_t *cr, const conf_st *conf, int id) {
  const rgb_st *pal = conf && conf->palette ? conf->palette : Palettes.palettes[0];
  if (!pal) return cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_source_rgba(cr, pal[id].r, pal[id].g, pal[id].b, pal[id].a);
}

// Length in pixels of a ground distance at the given latitude. A result that is not finite becomes
// 0, which callers read as nothing to draw: blineTrans then drops the arrival circle and
// draw_own_ship skips the rings.
static double dots(const grid_st *grid, double lat, double metres) {
  double d = 0;
  S57GridDistance2Dots(grid, 0, &d, lat, metres);
  return isfinite(d) ? d : 0;
}

static bool valid(const ship_view_st *s, int bit) { return bm_bit_isset(&s->valid, bit) == 1; }

// The affine map in t works on longitude in radians and Mercator northing, not on degrees, so both
// are converted first. The result is in grid coordinates, with y growing upwards; the drawing code
// subtracts the view box to get screen pixels.
static void apply(const trans_st &t, double lon, double lat, double *x, double *y) {
  double X = lon * M_PI / 180, Y = merc_y(lat);
  *x = t.a * X + t.b * Y + t.c;
  *y = t.d * X + t.e * Y + t.f;
}

// ---- labels and range circles ----

void drawCircleLabel(view_st *view, const char *text, double x, double y) {
  if (!view || !view->cr || !text || !Fonts) return;
  cairo_t *cr = view->cr;
  cairo_text_extents_t e;
  // The shared fonts are used under text_lock, which is released while the box is drawn and taken
  // again for the text.
  pthread_mutex_lock(&text_lock);
  cairo_set_scaled_font(cr, Fonts[16]);
  cairo_text_extents(cr, text, &e);
  pthread_mutex_unlock(&text_lock);
  double w = e.width, h = e.height;
  cairo_new_path(cr);
  // The box is centred on the point with a small border. A text 30 by 10 at (100, 50) gets a box
  // from 82 to 117 across and 42 to 56 down, and its baseline starts at (84, 54).
  cairo_rectangle(cr, x - (w / 2 + 3), y - (h / 2 + 3), w + 5, h + 4);
  set_colour(cr, view->conf, 28);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 1);
  set_colour(cr, view->conf, 27);
  cairo_stroke(cr);
  pthread_mutex_lock(&text_lock);
  cairo_set_scaled_font(cr, Fonts[16]);
  cairo_move_to(cr, x - (w / 2 + 1), y + h / 2 - 1);
  cairo_show_text(cr, text);
  pthread_mutex_unlock(&text_lock);
}

// Chooses a round ring spacing that comes out near a quarter of the view height, then the number
// of rings and their labels. It takes no lock itself; draw_ship and shipDrawPlace call it with the
// drawn view locked. The inputs it used are stored in the rings so that rings_stale can tell when
// to call it again.
int shipUpdateCircle(view_st *view, ship_loop_st *loop) {
  if (!view || !loop || !loop->conf) return RC_BAD_ARGUMENT;
  grid_st *grid = view_grid(view);
  if (!grid) return RC_BAD_ARGUMENT;
  ship_rings_st &r = loop->rings;
  const conf_st *conf = loop->conf;
  const double H = view->height;
  r.view_h = view->height;
  // The spacing is worked out for the whole degree below the ship and kept while the ship stays
  // within one degree of it. Latitude 54.7 gives band 54, which serves from 53 to 55.
  r.lat_band = floor(pos_ok(loop->drawn.lon, loop->drawn.lat) ? loop->drawn.lat : 0);
  r.unit = conf->distance_unit;
  r.grid_version = grid->epoch;
  r.label_sin = 0;  // label angle 0: labels to the right of the ship
  r.label_cos = 1;
  // Wanted spacing in pixels, held between 100 and 150: a view 480 high gives 120, one 800 high
  // gives 150.
  double target = H / 4;
  if (target < 100) target = 100;
  if (target > 150) target = 150;
  double metres = 0;
  S57GridDots2Distance(grid, 0, &metres, r.lat_band, target);
  static const double unit_m[6] = {1852, 1852, 1609.344, 1000, 1000, 0.3048};
  static const char *const suffix[6] = {"NM", "NM", "Mi", "Km", "Km", "ft"};
  // A unit outside 1 to 5 is treated as 1, which keeps both table lookups in bounds.
  int u = r.unit >= 1 && r.unit <= 5 ? r.unit : 1;
  double v = metres / unit_m[u], d;
  const char *fmt = "%.0f%s", *suf = suffix[u];
  double per = unit_m[u];  // metres per unit of d
  // The step grows with the value so that labels stay round: 37 becomes 35 and 23 becomes 22.
  // Between 1 and 5 the value goes to the nearest quarter, which may be upwards: 3.4 becomes 3.5
  // and is printed with two decimals.
  if (v > 1000) d = floor(v / 100) * 100;
  else if (v > 60) d = floor(v / 10) * 10;
  else if (v > 30) d = floor(v / 5) * 5;
  else if (v > 10) d = floor(v / 2) * 2;
  else if (v > 5) d = floor(v);
  else if (v > 1) d = floor(v * 4 + 0.5) / 4, fmt = "%.2f%s";
  else if (u == 3 || u == 4) {
    // Below one kilometre the label changes to metres, and per changes with it. For v = 0.34, m is
    // 340, the step is 50 and d becomes 300.
    double m = v * 1000, step = m > 200 ? 50 : m > 100 ? 25 : m > 20 ? 10 : 5;
    d = floor(m / step) * step;
    if (d < step) d = step;
    suf = "m";
    per = 1;
  } else if (v > 0.5) {
    d = floor(v * 5 + 0.5) / 5, fmt = "%.2f%s";
  } else if (v > 0.2) {
    d = floor(v * 20 + 0.5) / 20, fmt = "%.2f%s";
    if (d <= 0) d = 0.05;
  } else {
    // Very short distances are given in whole steps of 50 feet, at least 50. With nautical miles,
    // v = 0.12 is 222 m or 729 ft, so d becomes 700 and per turns it back into 213.36 m.
    double ft = v * unit_m[u] / 0.3048;
    d = floor(ft / 50) * 50;
    if (d < 50) d = 50;
    suf = "ft";
    per = 0.3048;
  }
  double dm = d * per;
  // Written as a negated comparison so that NaN is caught as well. The rings are then switched off
  // by flag, while count and spacing keep their earlier values.
  if (!(dm > 0) || dm > kMaxRadius || !isfinite(dm)) {
    shipLoopSetFlags(loop, SHIP_L_NO_CIRCLES);
    return 0;
  }
  shipLoopClearFlags(loop, SHIP_L_NO_CIRCLES);
  r.spacing = dots(grid, r.lat_band, dm);
  // As many rings as fit the view height, held to 3 or 4: height 800 with spacing 130 gives 6, cut
  // to 4. A spacing of 0 would divide by zero, so it takes 3 instead.
  int count = r.spacing > 0 ? (int)(H / r.spacing) : 3;
  r.count = count < 3 ? 3 : count > 4 ? 4 : count;
  // Four labels are written even when three rings are drawn. With d = 3.5 in nautical miles they
  // read 3.50NM, 7.00NM, 10.50NM and 14.00NM.
  for (int k = 0; k < 4; k++) snprintf(r.labels[k], sizeof r.labels[k], fmt, (k + 1) * d, suf);
  return 0;
}

// ---- bearing line ----

static rtpoint_st *node_at(route_st *r, int index) {
  int i = 0;
  for (rtpoint_st *p = r->head; p; p = p->next, i++)
    if (i == index) return p;
  // A negative index or one past the end of the list ends here; blineTrans then treats the target
  // as not being a waypoint.
  return nullptr;
}

// Works out the bearing line from ship to active target in grid coordinates, and the arrival
// radius in pixels, for draw_bearing_line. It reads s->px, s->py and s->trans, so shipTrans must
// have run for the same grid, and the caller must hold the view's lock.
int blineTrans(ship_view_st *s, grid_st *grid) {
  if (!s || !grid) return RC_BAD_ARGUMENT;
  route_st *nav = s->routes ? RWPMgrGetRoute(s->routes, 0) : nullptr;
  // The target is trusted to belong to route 0 while the versions agree. When they differ, or a
  // position is unusable, the line is marked invalid so that draw_ship leaves it out.
  if (!nav || nav->count < 1 || nav->version != s->route_version || s->active < 0 ||
      !pos_ok(s->active_lon, s->active_lat) || !pos_ok(s->lon, s->lat)) {
    s->bline_flags &= ~SHIP_BL_VALID;
    s->arrival_radius = 0;
    return RC_NOT_FOUND;
  }
  double dl = 0;
  int cross = LLWantDL(&dl, s->lon, s->active_lon);
  bool split = s->bline_flags & SHIP_BL_SPLIT;
  // The stored line is kept while the grid epoch and the split are unchanged. A new position on
  // the same side of the date line is not noticed here; it takes effect through SHIP_BL_RECOMPUTE.
  if (!(s->bline_flags & SHIP_BL_RECOMPUTE) && (s->bline_flags & SHIP_BL_VALID) && split == (cross == 1) &&
      s->bline_version == grid->epoch)
    return 0;
  s->bline_flags &= ~(SHIP_BL_SPLIT | SHIP_BL_RECOMPUTE);
  s->bline[0][0] = s->px;
  s->bline[0][1] = s->py;
  double ax, ay;
  apply(s->trans, s->active_lon, s->active_lat, &ax, &ay);
  // A line across the date line is stored as two pieces that meet the edge at the same latitude.
  // From longitude 179 to -179 they run from the ship to 180 and from -180 to the target; the sign
  // of the ship's longitude decides which edge comes first.
  if (cross == 1) {
    double xlon = 0, xlat = 0;
    LL2Rline(nullptr, nullptr, &xlon, &xlat, s->lon, s->lat, s->active_lon, s->active_lat);
    double side = s->lon >= 0 ? 180 : -180;
    apply(s->trans, side, xlat, &s->bline[1][0], &s->bline[1][1]);
    apply(s->trans, -side, xlat, &s->bline[2][0], &s->bline[2][1]);
    s->bline[3][0] = ax;
    s->bline[3][1] = ay;
    s->bline_flags |= SHIP_BL_SPLIT;
  } else {
    s->bline[1][0] = ax;
    s->bline[1][1] = ay;
  }
  // s->active is a position in the linked list, whereas the node's number indexes nav->points, so
  // the number is checked against the count before use.
  rtpoint_st *target = node_at(nav, s->active);
  bool wpt = false;
  if (target && target->number >= 0 && target->number < nav->count)
    wpt = (nav->points[target->number]->kind & RTP_KIND_MASK) == RTP_WPT;
  s->arrival_radius = dots(grid, s->active_lat, s->arrival_dist);
  // An arrival circle too small to read is dropped by setting its radius to 0. The limit is higher
  // for a waypoint: 12 pixels is kept for another kind of point but not for a waypoint.
  if (s->arrival_radius < (wpt ? 15 : 10)) s->arrival_radius = 0;
  s->bline_flags |= SHIP_BL_VALID;
  s->bline_version = grid->epoch;
  return 0;
}

// ---- drawing ----

// Screen angle of a compass direction (degrees) in a view rotated by rot (radians).
static double screen_angle(double beta, double rot) {
  // Turns a clockwise angle from north into a counter-clockwise one from the right. With no
  // rotation, 0 degrees gives pi/2 (up) and 90 gives 0 (right). The extra full turn in 5 * pi / 2
  // keeps usual inputs positive before fmod, and the last line catches the rest.
  double a = 5 * M_PI / 2 - (beta * M_PI / 180 - rot);
  a = fmod(a, 2 * M_PI);
  return a < 0 ? a + 2 * M_PI : a;
}

// The angle comes from screen_angle, so the sine is subtracted because screen y grows downwards.
// Save and restore keep the dash, cap and width from reaching later strokes.
static void vector_line(cairo_t *cr, double sx, double sy, double angle, double len, double minutes, bool marks,
                        double width, const conf_st *conf, int colour) {
  cairo_save(cr);
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  if (marks && minutes > 0) {
    // One dash period spans a minute: a gap of 0.15 t, then a line of 0.85 t. A 300 pixel line for
    // 5 minutes has t = 60, so gaps of 9 and lines of 51. Above 200 pixels the period is halved,
    // so marks then stand for fractions of a minute. The first dash has zero length and stays
    // invisible because the caps are butt.
    double t = len / minutes;
    while (t > 200) t /= 2;
    const double dash[4] = {0, 0.15 * t, 0.85 * t, 0};
    cairo_set_dash(cr, dash, 4, 0);
  } else {
    cairo_set_dash(cr, nullptr, 0, 0);
  }
  set_colour(cr, conf, colour);
  cairo_move_to(cr, sx, sy);
  cairo_line_to(cr, sx + len * cos(angle), sy - len * sin(angle));
  cairo_stroke(cr);
  cairo_restore(cr);
}

// Points that are not finite count as outside, which keeps the infinite northing of a pole from
// being drawn. A margin of 0 tests the box as it is.
static bool in_grown(const gt_envelope_st &e, double x, double y, double m) {
  return isfinite(x) && isfinite(y) && x >= e.minx - m && x <= e.maxx + m && y >= e.miny - m && y <= e.maxy + m;
}

// The view box moved back by k turns of longitude: drawing with it shows what lies k turns round
// (across the date line).
static gt_envelope_st turn_env(const grid_st *grid, const gt_envelope_st &e, int k) {
  double dx = 0, dy = 0;
  S57GridTurn(grid, &dx, &dy);
  return {e.minx - k * dx, e.miny - k * dy, e.maxx - k * dx, e.maxy - k * dy};
}

// The view box moved to the copy of the grid point (x, y) nearest the view's centre.
static gt_envelope_st near_env(const grid_st *grid, const gt_envelope_st &e, double x, double y) {
  return turn_env(grid, e, S57GridNearestTurn(grid, x, y, (e.minx + e.maxx) / 2, (e.miny + e.maxy) / 2));
}

// The segment a-b, clipped to the view box grown by margin, at every turn that brings it there.
static void draw_segment(cairo_t *cr, const grid_st *grid, const gt_envelope_st &env, double margin, const double *a,
                         const double *b) {
  gt_envelope_st seg = {0, 0, 0, 0}, grown = {env.minx - margin, env.miny - margin, env.maxx + margin, env.maxy + margin};
  if (EnvelopeMergePoint(&seg, a[0], a[1]) != 0 || EnvelopeMergePoint(&seg, b[0], b[1]) != 0) return;
  // An empty range to start with, so that nothing is drawn unless S57GridTurns fills in turns.
  int k0 = 0, k1 = -1;
  S57GridTurns(grid, &seg, &grown, &k0, &k1);
  for (int k = k0; k <= k1; k++) {
    gt_envelope_st e = turn_env(grid, env, k);
    gt_envelope_st box = {e.minx - margin, e.miny - margin, e.maxx + margin, e.maxy + margin};
    gt_xy_st p = {a[0], a[1]}, q = {b[0], b[1]};
    // Clipping is needed just when an end lies outside. It keeps huge coordinates from cairo when
    // the target is far off, and the margin puts the cut ends beyond the visible edge.
    bool inside = in_grown(box, p.x, p.y, 0) && in_grown(box, q.x, q.y, 0);
    if (!inside && lineClipLB(&box, &p, &q) != 1) continue;
    cairo_move_to(cr, p.x - e.minx, e.maxy - p.y);
    cairo_line_to(cr, q.x - e.minx, e.maxy - q.y);
    cairo_stroke(cr);
  }
}

// The range rings' picture about their centre, drawn by rings(cr, 0, 0) when the loop has none
// for these rings and colour. Null when it cannot be had. The drawn view's lock held.
#define RINGS_PIC_MAX (1 << 23)
template <typename Rings>
static const px_runs_st *rings_picture(ship_loop_st *loop, const conf_st *conf, Rings rings) {
  const rgb_st *pal = conf && conf->palette ? conf->palette : Palettes.palettes[0];
  if (!pal) return nullptr;
  const ship_rings_st &r = loop->rings;
  // The key covers spacing, count and colour. The ship's position is left out because the picture
  // is drawn about (0, 0), so it can be laid again wherever the ship goes.
  uint64_t key = 0x52494e47;
  OvlHashD(&key, r.spacing);
  OvlHashWord(&key, (uint64_t)(uint32_t)r.count);
  OvlHashD(&key, pal[27].r), OvlHashD(&key, pal[27].g), OvlHashD(&key, pal[27].b), OvlHashD(&key, pal[27].a);
  if (r.pic && r.pic->key == key) return r.pic;
  // Half the side of the square picture. Four rings 130 apart give e = 524 and a picture 1048
  // pixels square. Writing the size test below as a negation also turns NaN away, and the caller
  // then strokes the rings directly.
  const double e = ceil(r.count * r.spacing + 1 + 3);  // half the width and the antialiasing
  if (!(e > 0 && (2 * e) * (2 * e) <= RINGS_PIC_MAX)) return nullptr;
  px_runs_st *p = PxRunsDraw(key, (int32_t)-e, (int32_t)-e, (int32_t)(2 * e), (int32_t)(2 * e), RINGS_PIC_MAX,
                             [&](cairo_t *cr) { rings(cr, 0.0, 0.0); });
  // The rings own the picture. It is replaced even when the new one is null, so loop->rings.pic
  // does not keep pointing at freed memory; a pointer returned earlier is dead from here on.
  free(loop->rings.pic);
  loop->rings.pic = p;
  return p;
}

// The sizes of one drawing of the own ship: vector time and course-line length, the hull to
// scale and the radius within which the ship's copy must lie to show anything.
struct ship_plan_st {
  int N;              // the grid's scale
  double m;           // vector minutes
  double course_len;  // course line in pixels
  bool course_marks;  // the course line long enough for minute marks
  double heading_len, drift_len;  // heading line with the speed through the water, drift line
  bool heading_marks, drift_marks;
  double k;           // pixels per metre
  bool to_scale;
  double R;
};

// Lengths in pixels to 1/64 pixel, and the scale to 14 bits: the same for every place of a short
// run, so that the ship's picture moves unchanged; no drawing shows the difference.
static double steady_len(double v) { return isfinite(v) ? floor(v * 64 + 0.5) / 64 : v; }
static double steady_scale(double v) {
  if (!isfinite(v) || v == 0) return v;
  int e = 0;
  // frexp gives the exponent that scales v to a whole number of 14 bits, between 8192 and 16384.
  // For v = 0.3 the exponent is -1, 0.3 * 32768 = 9830.4 is rounded to 9830, and the result is
  // 0.299988.
  frexp(v, &e);
  return ldexp(floor(ldexp(v, 14 - e) + 0.5), e - 14);
}

// Computes sizes without drawing, so that draw_ship and shipDrawPlace agree on what the ship
// covers. It reads the ring count and spacing, so stale rings must be updated first, and the drawn
// view's lock must be held.
static ship_plan_st plan_ship(const grid_st *grid, const conf_st *conf, const ship_loop_st *loop,
                              const ship_view_st *s, int32_t flags, bool circles, bool anchor_shown) {
  ship_plan_st pl;
  // Vector time and course-line length.
  pl.N = grid->scale;
  const double vm = conf->vector_minutes > 0 ? conf->vector_minutes : 5;
  // Defaults for very small scales, where a line true to speed would be too short: a fixed 80
  // pixels without minute marks.
  pl.m = 10, pl.course_len = 80;
  pl.course_marks = false;
  if (pl.N <= 31999999) {
    // The vector time grows as the scale gets smaller: 5 minutes at 1:200000 becomes 10.
    pl.m = vm * (pl.N < 100000 ? 1 : pl.N < 250000 ? 2 : pl.N < 1000000 ? 4 : 8);
    double sog = isfinite(s->sog) && s->sog > 0 ? s->sog : 0;
    // The speed is in km/h, so dividing by 60 gives metres per minute: 18.52 km/h over 10 minutes
    // is 3087 m. A line under 80 pixels is drawn at 80 without marks, and its length then no
    // longer stands for the speed.
    pl.course_len = steady_len(dots(grid, s->lat, sog * 1000.0 / 60.0 * pl.m));
    pl.course_marks = pl.course_len >= 80;
    if (!pl.course_marks) pl.course_len = 80;
  }
  pl.heading_len = pl.course_len;
  pl.heading_marks = pl.course_marks;
  // Without a valid speed through the water the heading line keeps the length and marks of the
  // course line set above.
  if (pl.N <= 31999999 && valid(s, SHIP_V_STW) && isfinite(s->stw)) {
    pl.heading_len = steady_len(dots(grid, s->lat, (s->stw > 0 ? s->stw : 0) * 1000.0 / 60.0 * pl.m));
    pl.heading_marks = pl.heading_len >= 80;
    if (!pl.heading_marks) pl.heading_len = 80;
  } else if (pl.N > 31999999) {
    pl.heading_len = 80;
    pl.heading_marks = false;
  }
  pl.drift_len = 80;
  pl.drift_marks = false;
  if (valid(s, SHIP_V_DRIFT) && pl.N <= 31999999) {
    const double l = steady_len(dots(grid, s->lat, s->drift * 1000.0 / 60.0 * pl.m));
    // A drift line shorter than 80 pixels, or one that is not a number, fails this test and keeps
    // the fixed length without marks.
    if (l >= 80) pl.drift_len = l, pl.drift_marks = true;
  }
  // To scale.
  pl.k = steady_scale(dots(grid, s->lat, 1.0));
  const double length_m = s->bow + s->stern;
  // The hull replaces the symbol once it is longer than 40 pixels: a 50 m ship shows as a hull at
  // 1 pixel per metre and as a symbol at 0.5.
  pl.to_scale = !(conf->show_flags & SHIP_SF_NOT_TO_SCALE) && length_m != 0 && length_m * pl.k > 40;
  pl.R = std::max(pl.course_len, std::max(pl.heading_len, pl.drift_len)) + 30;  // the longest line
  // The rings count towards the radius under the conditions on which draw_own_ship draws them; if
  // the two differed, a ship whose rings still reach into the view could be skipped.
  if (circles && !(flags & SHIP_L_NO_CIRCLES) && !anchor_shown &&
      pl.R < loop->rings.count * loop->rings.spacing + 50)
    pl.R = loop->rings.count * loop->rings.spacing + 50;
  if (pl.to_scale && pl.R < length_m * pl.k + 30) pl.R = length_m * pl.k + 30;
  return pl;
}

// The bearing line to the navigation target and the arrival circle around it.
static void draw_bearing_line(cairo_t *cr, const grid_st *grid, const gt_envelope_st &view_env,
                              const ship_view_st *s, const conf_st *conf, double rot) {
  cairo_set_line_width(cr, 3);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_dash(cr, nullptr, 0, 0);
  set_colour(cr, conf, 95);
  // Points 1 and 2 are the same place on opposite edges of the world. Joining them would draw a
  // line right across the chart, so the two pieces are drawn separately.
  if (s->bline_flags & SHIP_BL_SPLIT) {
    draw_segment(cr, grid, view_env, 15, s->bline[0], s->bline[1]);
    draw_segment(cr, grid, view_env, 15, s->bline[2], s->bline[3]);
  } else {
    draw_segment(cr, grid, view_env, 15, s->bline[0], s->bline[1]);
  }
  // Arrival circle around the destination.
  const double *dst = (s->bline_flags & SHIP_BL_SPLIT) ? s->bline[3] : s->bline[1];
  const gt_envelope_st env = near_env(grid, view_env, dst[0], dst[1]);
  double ar = s->arrival_radius;
  // The margin of 1.15 radii leaves room for the bearing line through the circle, which reaches
  // 1.1 radii from the centre.
  if (ar > 0 && in_grown(env, dst[0], dst[1], 1.15 * ar)) {
    double dx = dst[0] - env.minx, dy = env.maxy - dst[1];
    cairo_set_line_width(cr, 1.6);
    set_colour(cr, conf, 96);
    cairo_new_path(cr);
    cairo_arc(cr, dx, dy, ar, 0, 2 * M_PI);
    cairo_stroke(cr);
    if (s->arrival_mode & 1) {
      double a = screen_angle(s->arrival_brg, rot), l = 1.1 * ar;
      cairo_move_to(cr, dx - l * cos(a), dy + l * sin(a));
      cairo_line_to(cr, dx + l * cos(a), dy - l * sin(a));
      cairo_stroke(cr);
    }
  }
}

// The hull to scale at screen point (sx, sy), turned clockwise by turn.
static void draw_hull(cairo_t *cr, const ship_view_st *s, const conf_st *conf, double k, double sx, double sy,
                      double turn) {
  // Distances from the position point to bow, stern and sides, in pixels. In the hull's own frame
  // the bow points to negative y, which is up on the screen.
  double b = s->bow * k, st = s->stern * k, p = s->port * k, q = s->stbd * k;
  // With no beam given, the hull is a fifth as wide as it is long. This has to come before the
  // widening below, which would otherwise divide zero by zero.
  if (p == 0 && q == 0) p = q = 0.1 * (b + st);
  // Widens a thin hull to 12 pixels while keeping the position point's share of the beam: sides of
  // 2 and 4 become 4 and 8.
  if (p + q < 12) {
    double p2 = 12 * p / (p + q);
    q = 12 - p2;
    p = p2;
  }
  // Places the shoulders, where the bow starts to taper, at 80 percent of the length from the
  // stern. With b = 40 and st = 10 the stern is at 10, the shoulders at -30 and the tip at -40.
  double side = 0.8 * (b + st) - st;
  const double shape[5][2] = {{-p, st}, {q, st}, {q, -side}, {(q - p) / 2, -b}, {-p, -side}};
  double cs = cos(turn), sn = sin(turn);
  cairo_new_path(cr);
  for (int i = 0; i < 5; i++)
    cairo_line_to(cr, sx + shape[i][0] * cs - shape[i][1] * sn, sy + shape[i][0] * sn + shape[i][1] * cs);
  cairo_close_path(cr);
  set_colour(cr, conf, 90);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 2);
  set_colour(cr, conf, 91);
  cairo_stroke(cr);
  // Dot on the position point, a fifth of the beam across and at most 8 pixels. The stroke before
  // it has cleared the path, so the arc is not joined to the hull.
  double dot = 0.2 * (p + q) < 8 ? 0.2 * (p + q) : 8;
  cairo_arc(cr, sx, sy, dot / 2, 0, 2 * M_PI);
  cairo_fill(cr);
}

// The course, heading and drift vectors from screen point (sx, sy).
static void draw_vectors(cairo_t *cr, const ship_view_st *s, const conf_st *conf, const ship_plan_st &pl, bool heading,
                         double sx, double sy, double rot) {
  const double m = pl.m;
  if (isfinite(s->cog))
    vector_line(cr, sx, sy, screen_angle(s->cog, rot), pl.course_len, m, pl.course_marks, 2.5, conf, 92);
  if (heading) vector_line(cr, sx, sy, screen_angle(s->hdg, rot), pl.heading_len, m, pl.heading_marks, 3.2, conf, 93);
  // Drift is in km/h, so the 1.8 limit is just under one knot; weaker drift gets no line.
  if (!(conf->show_flags & SHIP_SF_NO_DRIFT) && valid(s, SHIP_V_SET) && isfinite(s->set) && s->drift > 1.8)
    vector_line(cr, sx, sy, screen_angle(s->set, rot), pl.drift_len, m, pl.drift_marks, 2.5, conf, 94);
}

// The range rings about screen point (sx, sy) with their labels.
static void draw_rings(view_st *view, ship_loop_st *loop, const conf_st *conf, double sx, double sy) {
  cairo_t *cr = view->cr;
  // The rings never overlap: one path, stroked with the coarser coverage sampling, which for
  // thin lines looks the same. On a plain image they are laid from their picture at the
  // ship's whole pixel, stroked again only when the rings change.
  auto rings = [&](cairo_t *c, double x, double y) {
    cairo_set_antialias(c, CAIRO_ANTIALIAS_FAST);
    cairo_set_line_width(c, 1.5);
    cairo_set_dash(c, nullptr, 0, 0);
    set_colour(c, conf, 27);
    cairo_new_path(c);
    for (int i = 1; i <= loop->rings.count; i++) {
      double rr = i * loop->rings.spacing;
      // Starts a separate piece for the circle; without it cairo would join one ring to the next
      // with a straight line.
      cairo_new_sub_path(c);
      cairo_arc(c, x, y, rr, 0, 2 * M_PI);
    }
    cairo_stroke(c);
  };
  px_target_st px{};
  // A null picture, whether the target cannot be written directly or the rings are too large,
  // leads to the plain stroke below. PxTargetEnd runs in both cases, before cairo draws on the
  // surface again.
  const px_runs_st *pic = PxTargetBegin(&px, cr) ? rings_picture(loop, conf, rings) : nullptr;
  if (pic) PxRunsLay(&px, pic, (int64_t)sx, (int64_t)sy);
  PxTargetEnd(&px);
  if (!pic) {
    cairo_save(cr);
    rings(cr, sx, sy);
    cairo_restore(cr);
  }
  // The labels come after the rings so that their boxes cover the line. The count is held to 4 by
  // shipUpdateCircle, which keeps the index inside the labels.
  for (int i = 1; i <= loop->rings.count; i++) {
    double rr = i * loop->rings.spacing;
    drawCircleLabel(view, loop->rings.labels[i - 1], sx + loop->rings.label_cos * rr, sy - loop->rings.label_sin * rr);
  }
}

// The whole pixel of the view where the own ship's copy nearest the view is drawn; false when it
// lies too far off the view to show.
static bool ship_pixel(const view_st *view, const ship_view_st *s, const ship_plan_st &pl, double *sx, double *sy) {
  const grid_st *grid = view_grid(view);
  const gt_envelope_st env = near_env(grid, view->env, s->px, s->py);
  // The position is tested with the plan's radius, so a ship just outside the view is still drawn
  // when its lines or rings reach in.
  if (!in_grown(env, s->px, s->py, pl.R)) return false;
  *sx = floor(s->px - env.minx + 0.5);
  *sy = floor(env.maxy - s->py + 0.5);
  return true;
}

// The own ship: hull or icon, vectors, the stale mark and the rings, at its pixel, or at the
// whole pixel at[0], at[1] when at is given.
static void draw_own_ship(view_st *view, ship_loop_st *loop, const ship_view_st *s, const conf_st *conf,
                          const ship_plan_st &pl, int32_t flags, bool circles, bool anchor_shown, const double *at) {
  cairo_t *cr = view->cr;
  const grid_st *grid = view_grid(view);
  const double rot = grid->rotation_rad;
  double sx = 0, sy = 0;
  if (at)
    sx = at[0], sy = at[1];
  else if (!ship_pixel(view, s, pl, &sx, &sy))
    return;
  const bool heading = !(conf->show_flags & SHIP_SF_NO_HEADING) && valid(s, SHIP_V_HDG) && isfinite(s->hdg);
  // The hull or symbol points along the heading, failing that along the course, and failing both
  // to north.
  const double dir = heading ? s->hdg : (isfinite(s->cog) ? s->cog : 0);
  const double turn = (dir * M_PI / 180) - rot;  // clockwise on the screen
  if (pl.to_scale) draw_hull(cr, s, conf, pl.k, sx, sy, turn);
  draw_vectors(cr, s, conf, pl, heading, sx, sy, rot);
  if (conf->icons) {
    if (!pl.to_scale) S57IconDrawRotate(cr, sx, sy, conf->icons, 136, turn);
    if (anchor_shown) S57IconDraw(cr, sx, sy, conf->icons, 137);
  }
  if ((flags & SHIP_L_STALE) && Fonts) {
    pthread_mutex_lock(&text_lock);
    cairo_set_font_face(cr, cairo_scaled_font_get_font_face(Fonts[4]));
    cairo_set_font_size(cr, 22);
    set_colour(cr, conf, 27);
    cairo_move_to(cr, sx - 8, sy + 8);
    cairo_show_text(cr, "?");
    pthread_mutex_unlock(&text_lock);
  }
  if (circles && !(flags & SHIP_L_NO_CIRCLES) && !anchor_shown && loop->rings.spacing > 0)
    draw_rings(view, loop, conf, sx, sy);
}

// The anchor icon and its watch circle (with the radius while it is being sized).
static void draw_anchor(view_st *view, const ship_loop_st *loop, ship_view_st *s, const conf_st *conf,
                        bool editing) {
  cairo_t *cr = view->cr;
  const grid_st *grid = view_grid(view);
  // The radius follows whatever anchor values are in s, which during an edit are the ones
  // draw_ship has put there for the time being.
  s->anchor_radius_px = dots(grid, s->anchor_lat, s->anchor_radius);
  const gt_envelope_st env = near_env(grid, view->env, s->anchor_px, s->anchor_py);
  double ax = floor(s->anchor_px - env.minx + 0.5), ay = floor(env.maxy - s->anchor_py + 0.5);
  bool moving = editing && (loop->anchor_edit & SHIP_AE_MOVE);
  bool sizing = editing && (loop->anchor_edit & SHIP_AE_RADIUS);
  if (conf->icons && in_grown(env, s->anchor_px, s->anchor_py, 20))
    S57IconDraw(cr, ax, ay, conf->icons, moving ? 139 : 138);
  double ar = s->anchor_radius_px;
  // A circle of 10 pixels or less would disappear under the icon and is left out, its radius label
  // with it.
  if (ar > 10 && in_grown(env, s->anchor_px, s->anchor_py, ar + 10)) {
    cairo_set_line_width(cr, 2);
    cairo_set_dash(cr, nullptr, 0, 0);
    set_colour(cr, conf, sizing ? 98 : 97);
    cairo_new_path(cr);
    cairo_arc(cr, ax, ay, ar, 0, 2 * M_PI);
    cairo_stroke(cr);
    if (sizing) {
      char text[32];
      Dist2String(text, sizeof text, conf->distance_unit, 1, s->anchor_radius);
      drawCircleLabel(view, text, ax + ar, ay);
    }
  }
}

// The range rings no longer fit the view, units, grid or latitude band.
static bool rings_stale(const ship_loop_st *loop, const view_st *view, const conf_st *conf, const grid_st *grid,
                        const ship_view_st *s) {
  // A count of 0 means that no rings have been worked out yet.
  return loop->rings.view_h != view->height || loop->rings.unit != conf->distance_unit ||
         loop->rings.grid_version != grid->epoch || fabs(s->lat - loop->rings.lat_band) > 1 || loop->rings.count == 0;
}

// shipDraw, or with at the own ship alone with its origin at (at[0], at[1]).
static int draw_ship(view_st *view, ship_loop_st *loop, const double *at) {
  if (!view || !loop) return RC_BAD_ARGUMENT;
  grid_st *grid = view_grid(view);
  conf_st *conf = loop->conf ? loop->conf : view->conf;
  if (!grid || !conf || !view->cr) return RC_BAD_ARGUMENT;
  int32_t flags = shipLoopFlags(loop);
  if (!(flags & SHIP_L_ON) || (flags & SHIP_L_LOST)) return RC_NOT_FOUND;
  ship_view_st *s = &loop->drawn;
  // Held until the end, because the anchor fields below are changed for a while and must not be
  // read by others in that state.
  shipViewLock(s);
  if (!pos_ok(s->lon, s->lat)) {
    shipViewUnlock(s);
    return RC_NOT_FOUND;
  }
  cairo_t *cr = view->cr;
  const bool circles = !(conf->show_flags & SHIP_SF_NO_CIRCLES);
  if (circles && rings_stale(loop, view, conf, grid, s)) shipUpdateCircle(view, loop);
  // Read again because shipUpdateCircle may just have set or cleared SHIP_L_NO_CIRCLES. The plan
  // below needs both the new flag and the new rings.
  flags = shipLoopFlags(loop);
  const bool anchor_shown = flags & SHIP_L_ANCHOR;
  const bool editing = flags & SHIP_L_ANCHOR_EDIT;
  const ship_plan_st pl = plan_ship(grid, conf, loop, s, flags, circles, anchor_shown);

  // The anchor being edited is drawn where the edit has it.
  double anchor_lon = s->anchor_lon, anchor_lat = s->anchor_lat, anchor_radius = s->anchor_radius;
  // Put in place before shipTrans, so that the grid positions are worked out from the edited
  // values. The originals are restored before the lock is released.
  if (editing) {
    s->anchor_lon = loop->edit_lon;
    s->anchor_lat = loop->edit_lat;
    s->anchor_radius = loop->edit_radius;
  }
  shipTrans(s, grid);
  // Comes after shipTrans, whose transform and ship position it uses. With a given place the line
  // is skipped, since it depends on where the ship really is.
  if (s->routes && !at) blineTrans(s, grid);
  // Coordinates below are view pixels, so an offset left on the surface would shift the whole
  // drawing.
  if (view->surface) cairo_surface_set_device_offset(view->surface, 0, 0);
  cairo_save(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
  if (!at && s->routes && (s->bline_flags & SHIP_BL_VALID))
    draw_bearing_line(cr, grid, view->env, s, conf, grid->rotation_rad);
  draw_own_ship(view, loop, s, conf, pl, flags, circles, anchor_shown, at);
  if (!at && anchor_shown && pos_ok(s->anchor_lon, s->anchor_lat)) draw_anchor(view, loop, s, conf, editing);
  cairo_restore(cr);
  // Puts the stored anchor back; otherwise an unconfirmed edit would remain in the drawn state.
  if (editing) {
    s->anchor_lon = anchor_lon;
    s->anchor_lat = anchor_lat;
    s->anchor_radius = anchor_radius;
  }
  shipViewUnlock(s);
  return 0;
}

int shipDraw(view_st *view, ship_loop_st *loop) { return draw_ship(view, loop, nullptr); }

// Draws the ship at the given pixel without testing whether it lies near the view, and leaves out
// the bearing line and the anchor circle.
int shipDrawAt(view_st *view, ship_loop_st *loop, int32_t x, int32_t y) {
  const double at[2] = {(double)x, (double)y};
  return draw_ship(view, loop, at);
}

// Separates how the ship looks (shape) from where it lies (x, y) and how far it reaches (r). While
// the shape stays the same, a picture made with shipDrawAt can be moved instead of redrawn. That
// does not work with an anchor or a bearing line, so those cases answer RC_NOT_FOUND and the
// outputs stay untouched.
int shipDrawPlace(view_st *view, ship_loop_st *loop, uint64_t *shape, int32_t *x, int32_t *y, int32_t *r) {
  if (!view || !loop || !shape || !x || !y || !r) return RC_BAD_ARGUMENT;
  grid_st *grid = view_grid(view);
  const conf_st *conf = loop->conf ? loop->conf : view->conf;
  if (!grid || !conf) return RC_BAD_ARGUMENT;
  const int32_t flags = shipLoopFlags(loop);
  // The anchor and the bearing line stay where they are when the ship moves.
  if (!(flags & SHIP_L_ON) || (flags & (SHIP_L_LOST | SHIP_L_ANCHOR | SHIP_L_ANCHOR_EDIT))) return RC_NOT_FOUND;
  ship_view_st *s = &loop->drawn;
  shipViewLock(s);
  const bool circles = !(conf->show_flags & SHIP_SF_NO_CIRCLES);
  route_st *nav = s->routes ? RWPMgrGetRoute(s->routes, 0) : nullptr;
  // Mirrors the conditions under which blineTrans accepts a target; a change to one has to be made
  // in the other.
  const bool bearing = nav && nav->count >= 1 && nav->version == s->route_version && s->active >= 0 &&
                       pos_ok(s->active_lon, s->active_lat);
  double sx = 0, sy = 0;
  ship_plan_st pl{};
  bool ok = pos_ok(s->lon, s->lat) && !bearing;
  if (ok && circles && rings_stale(loop, view, conf, grid, s)) shipUpdateCircle(view, loop);
  if (ok) {
    pl = plan_ship(grid, conf, loop, s, flags, circles, false);
    // The limit of a million pixels keeps the casts to int32_t below in range.
    ok = shipTrans(s, grid) == 0 && ship_pixel(view, s, pl, &sx, &sy) && fabs(sx) < 1e6 && fabs(sy) < 1e6;
  }
  if (!ok) {
    shipViewUnlock(s);
    return RC_NOT_FOUND;
  }
  // The position is deliberately absent from this hash. The latitude still acts through the
  // planned lengths and scale, which are rounded so that a small move leaves them equal.
  uint64_t h = 0x53484150;
  OvlHashWord(&h, (uint32_t)flags);
  OvlHashP(&h, conf);
  OvlHashWord(&h, ((uint64_t)conf->show_flags << 32) ^ (uint32_t)conf->distance_unit);
  OvlHashP(&h, conf->icons);
  OvlHashP(&h, conf->palette);
  OvlHashP(&h, Fonts);
  const double d[] = {s->sog, s->cog, s->hdg, s->stw, s->drift, s->set, s->bow, s->stern, s->port, s->stbd,
                      pl.m, pl.course_len, pl.heading_len, pl.drift_len, pl.k, pl.R};
  for (double v : d) OvlHashD(&h, v);
  OvlHashWord(&h, ((uint64_t)(uint32_t)pl.N << 8) ^ (pl.course_marks ? 1 : 0) ^ (pl.heading_marks ? 2 : 0) ^
                      (pl.drift_marks ? 4 : 0) ^ (pl.to_scale ? 8 : 0));
  // The byte's index is mixed in above its value, so equal bytes in different places give
  // different words.
  for (int i = 0; s->valid.bits && i < s->valid.nbytes; i++) OvlHashWord(&h, s->valid.bits[i] | (uint64_t)i << 8);
  if (circles) {
    const ship_rings_st &g = loop->rings;
    OvlHashWord(&h, (uint64_t)(uint32_t)g.count);
    OvlHashD(&h, g.spacing);
    OvlHashD(&h, g.label_cos);
    OvlHashD(&h, g.label_sin);
    for (int i = 0; i < g.count && i < 4; i++) OvlHashS(&h, g.labels[i]);
  }
  shipViewUnlock(s);
  *shape = h;
  *x = (int32_t)sx;
  *y = (int32_t)sy;
  *r = (int32_t)ceil(pl.R) + 64;  // the labels of the outer ring reach past R
  return 0;
}

// Hashes the state that shipDraw draws from, including position, anchor, edit and route. Unlike
// the shape from shipDrawPlace, this key changes when the ship moves. A new field that affects the
// drawing has to be added here, or an old picture may be taken as current.
int shipDrawKey(view_st *view, ship_loop_st *loop, uint64_t *key) {
  if (!view || !loop || !key) return RC_BAD_ARGUMENT;
  const conf_st *conf = loop->conf ? loop->conf : view->conf;
  if (!conf) return RC_BAD_ARGUMENT;
  uint64_t h = 0x53484950;
  OvlHashWord(&h, (uint32_t)shipLoopFlags(loop));
  OvlHashP(&h, conf);
  OvlHashWord(&h, ((uint64_t)conf->show_flags << 32) ^ (uint32_t)conf->distance_unit);
  OvlHashWord(&h, (uint64_t)(uint32_t)conf->vector_minutes);
  OvlHashP(&h, conf->icons);
  OvlHashP(&h, conf->palette);
  OvlHashP(&h, Fonts);
  OvlHashWord(&h, (uint64_t)(uint32_t)loop->anchor_edit);
  OvlHashD(&h, loop->edit_lon);
  OvlHashD(&h, loop->edit_lat);
  OvlHashD(&h, loop->edit_radius);
  ship_view_st *s = &loop->drawn;
  shipViewLock(s);
  const double d[] = {s->lat, s->lon, s->sog, s->cog, s->hdg, s->stw, s->drift, s->set, s->bow, s->stern, s->port,
                      s->stbd, s->anchor_lon, s->anchor_lat, s->anchor_radius, s->active_lon, s->active_lat,
                      s->arrival_dist, s->arrival_brg};
  for (double v : d) OvlHashD(&h, v);
  OvlHashWord(&h, ((uint64_t)(uint32_t)s->arrival_mode << 32) ^ (uint32_t)s->bline_flags);
  OvlHashWord(&h, ((uint64_t)(uint32_t)s->route_version << 32) ^ (uint32_t)s->active);
  for (int i = 0; s->valid.bits && i < s->valid.nbytes; i++) OvlHashWord(&h, s->valid.bits[i] | (uint64_t)i << 8);
  OvlHashP(&h, s->routes);
  route_st *nav = s->routes ? RWPMgrGetRoute(s->routes, 0) : nullptr;
  if (nav) {
    OvlHashWord(&h, ((uint64_t)(uint32_t)nav->version << 32) ^ (uint32_t)nav->count);
    // The points are hashed one by one, so moving a waypoint changes the key even if the route's
    // version and count stay the same.
    for (const rtpoint_st *q = nav->head; q; q = q->next) {
      OvlHashWord(&h, ((uint64_t)q->kind << 32) ^ (uint32_t)q->number);
      OvlHashD(&h, q->lon);
      OvlHashD(&h, q->lat);
    }
  }
  shipViewUnlock(s);
  *key = h;
  return 0;
}

// ---- anchor editing ----

int shipIsAnchored(ship_loop_st *loop, int editing) {
  if (!loop) return 0;
  int32_t f = shipLoopFlags(loop);
  if (!(f & SHIP_L_ON) || !(f & SHIP_L_ANCHOR)) return 0;
  // With editing nonzero the question is narrower: anchored and being edited. The answer is 0 or
  // 1.
  return editing ? (f & SHIP_L_ANCHOR_EDIT) != 0 : 1;
}

// The first press on the anchor or its circle starts an edit; a press during an edit sends it.
// Returns 1 when the press was used, 0 when it was not, and RC_BAD_ARGUMENT without a view, loop
// or grid.
int shipAnchorActivateXY(ship_loop_st *loop, view_st *view, double x, double y) {
  if (!loop || !view) return RC_BAD_ARGUMENT;
  grid_st *grid = view_grid(view);
  if (!grid) return RC_BAD_ARGUMENT;
  if (!shipIsAnchored(loop, 0)) return 0;
  if (shipLoopFlags(loop) & SHIP_L_ANCHOR_EDIT) {
    // Marking the edit as sent makes shipAnchorMoveXY ignore further movement. The edit flag stays
    // up here, so the edited anchor goes on being drawn.
    loop->edit_counter++;
    loop->anchor_edit |= SHIP_AE_SENT;
    shipLoopAnchorSet(loop, 2);
    return 1;
  }
  ship_view_st *s = &loop->drawn;
  shipViewLock(s);
  shipTrans(s, grid);
  const gt_envelope_st env = near_env(grid, view->env, s->anchor_px, s->anchor_py);
  // The pointer is converted to grid coordinates on the copy of the world nearest the anchor, so
  // that the distance is right across the date line too.
  double px = env.minx + x, py = env.maxy - y;
  double d = hypot(px - s->anchor_px, py - s->anchor_py);
  double r = dots(grid, s->anchor_lat, s->anchor_radius);
  int mode = 0;
  // The centre is tested first: on a small circle, where both tests can hold, the press moves the
  // anchor rather than resizing it.
  if (d <= SHIP_HIT_RADIUS)
    mode = SHIP_AE_MOVE;
  else if (d > r - SHIP_HIT_RADIUS && d < r + SHIP_HIT_RADIUS)
    mode = SHIP_AE_RADIUS;
  if (mode) {
    // The edit starts from the anchor as drawn, so nothing jumps before the first movement. The
    // counter continues from the anchor's own and is raised on sending.
    loop->anchor_edit = mode;
    loop->edit_lon = s->anchor_lon;
    loop->edit_lat = s->anchor_lat;
    loop->edit_radius = s->anchor_radius;
    loop->edit_counter = s->anchor_counter;
  }
  shipViewUnlock(s);
  if (!mode) return 0;
  // The flag goes up after the edit fields are filled, because draw_ship takes the anchor from
  // them as soon as it sees the flag.
  shipLoopSetFlags(loop, SHIP_L_ANCHOR_EDIT);
  return 1;
}

int shipAnchorMoveXY(ship_loop_st *loop, view_st *view, double x, double y) {
  if (!loop || !view) return RC_BAD_ARGUMENT;
  grid_st *grid = view_grid(view);
  if (!grid) return RC_BAD_ARGUMENT;
  if (!(shipLoopFlags(loop) & SHIP_L_ANCHOR_EDIT) || !(loop->anchor_edit & (SHIP_AE_MOVE | SHIP_AE_RADIUS)))
    return RC_NOT_FOUND;
  // Waiting for an answer to the sent edit: the movement is accepted but changes nothing.
  if (loop->anchor_edit & SHIP_AE_SENT) return 0;
  double lon = 0, lat = 0;
  S57GridBackCoord(grid, 0, &lon, &lat, view->env.minx + x, view->env.maxy - y);
  lon = S57GridWrapLon(lon);  // the view may reach across the date line
  // Without a configured limit, 85 degrees keeps the anchor away from the poles, where the
  // Mercator northing runs to infinity.
  double limit = loop->conf && loop->conf->lat_limit > 0 ? loop->conf->lat_limit : 85.0;
  if (!isfinite(lon) || !isfinite(lat) || fabs(lon) > 180 || fabs(lat) > limit) return RC_NOT_FOUND;
  // Moving changes the centre and keeps the radius. Sizing keeps the centre and takes the distance
  // from it to the pointer, so 200 km is cut to 185200 m.
  if (loop->anchor_edit & SHIP_AE_MOVE) {
    loop->edit_lon = lon;
    loop->edit_lat = lat;
  } else {
    double d = 0;
    LL2Rline(nullptr, &d, nullptr, nullptr, loop->edit_lon, loop->edit_lat, lon, lat);
    loop->edit_radius = d > kMaxRadius ? kMaxRadius : d;
  }
  return 0;
}

// Drops the edit and returns the drawn anchor to the values last received.
int shipAnchorPause(ship_loop_st *loop) {
  if (!loop) return RC_BAD_ARGUMENT;
  if (!(shipLoopFlags(loop) & SHIP_L_ANCHOR_EDIT)) return RC_NOT_FOUND;
  loop->anchor_edit = 0;
  shipLoopClearFlags(loop, SHIP_L_ANCHOR_EDIT);
  // Both locks are held for the copy, received before drawn. Other code that needs both must take
  // them in this order, or two threads could block each other.
  shipViewLock(&loop->received);
  shipViewLock(&loop->drawn);
  loop->drawn.anchor_lon = loop->received.anchor_lon;
  loop->drawn.anchor_lat = loop->received.anchor_lat;
  loop->drawn.anchor_radius = loop->received.anchor_radius;
  shipViewUnlock(&loop->drawn);
  shipViewUnlock(&loop->received);
  return 0;
}

// ---- Registration with the chart view ----

static int shipKey(view_st *view, void *loop, uint64_t *key) { return shipDrawKey(view, (ship_loop_st *)loop, key); }
// The wrappers cast the untyped record back to the loop that shipRegisterOverlay stored in
// row.rec.
static int shipDrawRow(view_st *view, void *loop) { return shipDraw(view, (ship_loop_st *)loop); }
static int shipPlace(view_st *view, void *loop, uint64_t *shape, int32_t *x, int32_t *y, int32_t *r) {
  return shipDrawPlace(view, (ship_loop_st *)loop, shape, x, y, r);
}
static int shipDrawAtRow(view_st *view, void *loop, int32_t x, int32_t y) {
  return shipDrawAt(view, (ship_loop_st *)loop, x, y);
}

// Hooks the ship into the view's overlays: key and draw for the complete drawing, place and
// draw_at for moving the ship's picture alone. The loop is handed over as a bare pointer that the
// callbacks use, so it must outlive the registration.
int shipRegisterOverlay(ship_loop_st *loop, view_st *view) {
  if (!loop || !view) return RC_BAD_ARGUMENT;
  ovl_row_st row = {};
  row.name = SHIP_OVERLAY;
  row.order = OVL_ORDER_SHIP;
  row.pass = VIEW_OVERLAYS_LIVE;
  row.layer = OVL_LAYER_SHIP;
  row.key = shipKey;
  row.draw = shipDrawRow;
  row.place = shipPlace;
  row.draw_at = shipDrawAtRow;
  row.rec = loop;
  return ViewOverlayRegister(view, &row);
}
