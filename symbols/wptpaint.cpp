// Painters of the waypoint, POI and information symbols.
#include <math.h>
#include <string.h>

#include "base/rc.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"
#include "symbols/wptsym.h"

// ---- drawing helpers ----

static void src(cairo_t *cr, const rgb_st *pal, int id) {
  // The palette entry's own alpha is ignored: the colour is painted opaque.
  cairo_set_source_rgb(cr, pal[id].r, pal[id].g, pal[id].b);
}

static void src_alpha(cairo_t *cr, const rgb_st *pal, int id, double a) {
  cairo_set_source_rgba(cr, pal[id].r, pal[id].g, pal[id].b, a);
}

// Rounded rectangle from (x0, y0) to (x1, y1) with corner radius r.
static void rounded_rect(cairo_t *cr, double x0, double y0, double x1, double y1, double r) {
  // Starts a fresh subpath, otherwise the first arc would be joined by a line to the current
  // point. After that the joining lines cairo adds between arcs are wanted: they form the straight
  // sides.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x1 - r, y0 + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x1 - r, y1 - r, r, 0, M_PI / 2);
  cairo_arc(cr, x0 + r, y1 - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x0 + r, y0 + r, r, M_PI, 1.5 * M_PI);
  cairo_close_path(cr);
}

// Rectangle with only its right (or left) corners rounded.
static void tab_rect(cairo_t *cr, double x0, double y0, double x1, double y1, double r,
                     bool right) {
  cairo_new_sub_path(cr);
  // Both branches start at a square corner, run round the two rounded ones and stop at the other
  // square corner; closing the path draws the straight inner edge.
  if (right) {
    cairo_move_to(cr, x0, y0);
    cairo_arc(cr, x1 - r, y0 + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x1 - r, y1 - r, r, 0, M_PI / 2);
    cairo_line_to(cr, x0, y1);
  } else {
    cairo_move_to(cr, x1, y1);
    cairo_arc(cr, x0 + r, y1 - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x0 + r, y0 + r, r, M_PI, 1.5 * M_PI);
    cairo_line_to(cr, x1, y0);
  }
  cairo_close_path(cr);
}

// A round dot: a zero-length stroke with round caps.
static void dot(cairo_t *cr, double x, double y, double width) {
  cairo_save(cr);
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // The path is not part of what cairo_save keeps, so a path the caller has begun is lost here.
  // Stroke or fill it before calling.
  cairo_new_path(cr);
  cairo_move_to(cr, x, y);
  // Closing the subpath is what makes cairo paint the round cap; a lone move_to would leave no
  // mark.
  cairo_close_path(cr);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// Only adds a segment to the path. Callers collect several and stroke them once, with the width
// and cap set at that time.
static void line(cairo_t *cr, double x0, double y0, double x1, double y1) {
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
}

// Filled arrow head with its tip at (x, y) pointing along angle a (radians, y down).
static void arrow_head(cairo_t *cr, double x, double y, double a, double len, double half) {
  // The two base corners lie len behind the tip and half to either side. For a = -pi/2 (up) they
  // are (x + half, y + len) and (x - half, y + len). The fill uses up the whole current path, so a
  // pending line must be stroked first.
  double c = cos(a), s = sin(a);
  cairo_move_to(cr, x, y);
  cairo_line_to(cr, x - len * c - half * s, y - len * s + half * c);
  cairo_line_to(cr, x - len * c + half * s, y - len * s - half * c);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// Leaves a closed path for the caller to fill. The ten corners are 36 degrees apart and alternate
// between outer radius ro and inner radius ri, starting with an outer point straight up at (cx, cy
// - ro).
static void star_path(cairo_t *cr, double cx, double cy, double ro, double ri) {
  cairo_new_sub_path(cr);
  for (int i = 0; i < 10; i++) {
    double a = -M_PI / 2 + i * M_PI / 5;
    double r = (i % 2) ? ri : ro;
    cairo_line_to(cr, cx + r * cos(a), cy + r * sin(a));
  }
  cairo_close_path(cr);
}

// Text in Fonts[4] at size px; left out when the fonts are not open. Returns the advance.
static double text_width(cairo_t *cr, double px, const char *text) {
  if (Fonts == nullptr || Fonts[4] == nullptr) return 0;
  cairo_set_scaled_font(cr, Fonts[4]);
  cairo_set_font_size(cr, px);
  cairo_text_extents_t te;
  cairo_text_extents(cr, text, &te);
  return te.x_advance;
}

// (x, y) is the start of the baseline, not a corner of the text.
static void text_at(cairo_t *cr, double px, double x, double y, const char *text) {
  if (Fonts == nullptr || Fonts[4] == nullptr) return;
  cairo_set_scaled_font(cr, Fonts[4]);
  cairo_set_font_size(cr, px);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text);
  // Showing text leaves a current point behind its last glyph; without clearing it, a following
  // arc would be joined to the text by a line.
  cairo_new_path(cr);
}

// Text centred on (cx, cy) by its ink extents.
static void text_centred(cairo_t *cr, double px, double cx, double cy, const char *text) {
  if (Fonts == nullptr || Fonts[4] == nullptr) return;
  cairo_set_scaled_font(cr, Fonts[4]);
  cairo_set_font_size(cr, px);
  cairo_text_extents_t te;
  cairo_text_extents(cr, text, &te);
  // Bearings run from the text origin to the ink, so they are subtracted. With cx = 28, x_bearing
  // 1 and width 10 the origin is 22 and the ink covers 23 to 33. With cy = 28, y_bearing -14 and
  // height 14 the baseline is 35 and the ink covers 21 to 35.
  text_at(cr, px, cx - te.x_bearing - te.width / 2, cy - te.y_bearing - te.height / 2, text);
}

// Checked once by each painter before it touches the context or palette. A context already in an
// error state is refused too, as cairo would ignore the drawing.
static bool can_paint(const icon_set_st *set) {
  return set != nullptr && set->cr != nullptr && set->palette != nullptr &&
         set->entries != nullptr && cairo_status(set->cr) == CAIRO_STATUS_SUCCESS;
}

// ---- glyphs shared by the waypoint and POI symbols ----
// Each draws in the current source colour around (cx, cy) within about s pixels; bg is the
// colour id of the ground below, for cut-outs.

struct glyph_ctx {
  cairo_t *cr;
  const rgb_st *pal;
  // Colour id the glyph is drawn in. Glyphs with cut-outs set it again when they finish, so the
  // caller's source colour survives.
  int fg;
  // Has to match the fill beneath the glyph for the cut-outs to look like holes.
  int bg;
};

// Ring, stock and shank, arms and flukes are stroked in turn with round caps. The line width lw is
// in pixels and does not scale with s, so each caller picks one to suit its size.
static void g_anchor(const glyph_ctx &g, double cx, double cy, double s, double lw) {
  cairo_t *cr = g.cr;
  cairo_save(cr);
  cairo_set_line_width(cr, lw);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy - 0.78 * s, 0.17 * s, 0, 2 * M_PI);
  cairo_stroke(cr);
  line(cr, cx - 0.42 * s, cy - 0.42 * s, cx + 0.42 * s, cy - 0.42 * s);
  line(cr, cx, cy - 0.6 * s, cx, cy + 0.88 * s);
  cairo_stroke(cr);
  // Angles grow clockwise on screen because y points down, so 25 to 155 degrees sweeps through 90,
  // the bottom of the circle. The arc is centred at ay, slightly below cy, and the flukes start
  // from its two ends.
  double r = 0.78 * s, ay = cy + 0.08 * s, a0 = 25 * M_PI / 180, a1 = 155 * M_PI / 180;
  cairo_arc(cr, cx, ay, r, a0, a1);
  cairo_stroke(cr);
  // flukes: short barbs pointing up and out at both arm ends
  double fx = r * cos(a0), fy = ay + r * sin(a0);
  line(cr, cx + fx, fy, cx + fx + 0.04 * s, fy - 0.32 * s);
  line(cr, cx + fx, fy, cx + fx - 0.3 * s, fy - 0.06 * s);
  line(cr, cx - fx, fy, cx - fx - 0.04 * s, fy - 0.32 * s);
  line(cr, cx - fx, fy, cx - fx + 0.3 * s, fy - 0.06 * s);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// A lower case "i": dot, thick stem, then a short serif to the left at the top and a full one at
// the foot. The serifs need a thinner line, hence the second stroke.
static void g_info(const glyph_ctx &g, double cx, double cy, double s) {
  cairo_t *cr = g.cr;
  dot(cr, cx, cy - 0.66 * s, 0.5 * s);
  cairo_save(cr);
  cairo_set_line_width(cr, 0.42 * s);
  line(cr, cx, cy - 0.28 * s, cx, cy + 0.62 * s);
  cairo_stroke(cr);
  cairo_set_line_width(cr, 0.22 * s);
  line(cr, cx - 0.36 * s, cy - 0.17 * s, cx + 0.05 * s, cy - 0.17 * s);
  line(cr, cx - 0.38 * s, cy + 0.72 * s, cx + 0.38 * s, cy + 0.72 * s);
  cairo_stroke(cr);
  cairo_restore(cr);
}

static void g_warn(const glyph_ctx &g, double cx, double cy, double s) {
  cairo_t *cr = g.cr;
  // A wedge narrowing downwards over a dot, together an exclamation mark.
  cairo_move_to(cr, cx - 0.24 * s, cy - 0.85 * s);
  cairo_line_to(cr, cx + 0.24 * s, cy - 0.85 * s);
  cairo_line_to(cr, cx + 0.1 * s, cy + 0.3 * s);
  cairo_line_to(cr, cx - 0.1 * s, cy + 0.3 * s);
  cairo_close_path(cr);
  cairo_fill(cr);
  dot(cr, cx, cy + 0.68 * s, 0.44 * s);
}

// Painted back to front: crossed bones, then cranium and jaw over them, then eyes and tooth gaps
// in the ground colour. Moving the cut-outs earlier would bury them under the skull.
static void g_skull(const glyph_ctx &g, double cx, double cy, double s) {
  cairo_t *cr = g.cr;
  cairo_save(cr);
  cairo_set_line_width(cr, 0.22 * s);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  line(cr, cx - 0.85 * s, cy + 0.3 * s, cx + 0.85 * s, cy + 0.92 * s);
  line(cr, cx + 0.85 * s, cy + 0.3 * s, cx - 0.85 * s, cy + 0.92 * s);
  cairo_stroke(cr);
  cairo_restore(cr);
  cairo_arc(cr, cx, cy - 0.38 * s, 0.52 * s, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_rectangle(cr, cx - 0.3 * s, cy - 0.1 * s, 0.6 * s, 0.42 * s);
  cairo_fill(cr);
  src(cr, g.pal, g.bg);
  cairo_arc(cr, cx - 0.22 * s, cy - 0.38 * s, 0.15 * s, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_arc(cr, cx + 0.22 * s, cy - 0.38 * s, 0.15 * s, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_save(cr);
  cairo_set_line_width(cr, 0.09 * s);
  line(cr, cx - 0.1 * s, cy + 0.12 * s, cx - 0.1 * s, cy + 0.32 * s);
  line(cr, cx + 0.1 * s, cy + 0.12 * s, cx + 0.1 * s, cy + 0.32 * s);
  cairo_stroke(cr);
  cairo_restore(cr);
  // Back to the glyph colour after the cut-outs.
  src(cr, g.pal, g.fg);
}

static void g_fish(const glyph_ctx &g, double cx, double cy, double s) {
  cairo_t *cr = g.cr;
  // Both body curves share these two points, so the outline closes in a point at either end.
  double nose = cx + 0.9 * s, tail = cx - 0.42 * s;
  cairo_move_to(cr, nose, cy);
  cairo_curve_to(cr, cx + 0.5 * s, cy - 0.62 * s, cx - 0.1 * s, cy - 0.55 * s, tail, cy);
  cairo_curve_to(cr, cx - 0.1 * s, cy + 0.55 * s, cx + 0.5 * s, cy + 0.62 * s, nose, cy);
  cairo_close_path(cr);
  cairo_fill(cr);
  // The fin starts 0.12 s inside the body so that no gap shows where the two fills meet.
  cairo_move_to(cr, tail + 0.12 * s, cy);
  cairo_line_to(cr, cx - 0.95 * s, cy - 0.5 * s);
  cairo_line_to(cr, cx - 0.8 * s, cy);
  cairo_line_to(cr, cx - 0.95 * s, cy + 0.5 * s);
  cairo_close_path(cr);
  cairo_fill(cr);
  src(cr, g.pal, g.bg);
  dot(cr, cx + 0.5 * s, cy - 0.1 * s, 0.2 * s);
  src(cr, g.pal, g.fg);
}

static void g_flag(const glyph_ctx &g, double cx, double cy, double s) {
  cairo_t *cr = g.cr;
  cairo_save(cr);
  cairo_set_line_width(cr, 0.22 * s);
  line(cr, cx - 0.55 * s, cy + 0.9 * s, cx - 0.55 * s, cy - 0.9 * s);
  cairo_stroke(cr);
  cairo_restore(cr);
  // The cloth starts on the pole's centre line, so the pole's stroke and the fill overlap. Top and
  // bottom edges are similar waves, which makes it look blown.
  cairo_move_to(cr, cx - 0.55 * s, cy - 0.85 * s);
  cairo_curve_to(cr, cx - 0.1 * s, cy - 1.0 * s, cx + 0.3 * s, cy - 0.65 * s, cx + 0.8 * s,
                 cy - 0.8 * s);
  cairo_line_to(cr, cx + 0.8 * s, cy - 0.05 * s);
  cairo_curve_to(cr, cx + 0.3 * s, cy + 0.1 * s, cx - 0.1 * s, cy - 0.25 * s, cx - 0.55 * s,
                 cy - 0.1 * s);
  cairo_close_path(cr);
  cairo_fill(cr);
}

static void g_star(const glyph_ctx &g, double cx, double cy, double s) {
  // A five-pointed star reaches less far below its centre than above: with radius 0.95 s, about
  // 0.77 s against 0.95 s. Lowering it by 0.06 s evens this out to about 0.83 s and 0.89 s.
  star_path(g.cr, cx, cy + 0.06 * s, 0.95 * s, 0.4 * s);
  cairo_fill(g.cr);
}

// ---- waypoint symbols (chart atlas, ids 112 to 135) ----

static const double WPT_S = 7.0;  // glyph half-size inside the 20 x 20 base

// Also sets the stroke state the glyph starts from: width 1.5, butt caps, round joins. Half the
// outline lies outside the square, so the base reaches 10.75 pixels from its centre and fits a 26
// pixel cell centred on 13.
static void wpt_base(cairo_t *cr, const rgb_st *pal, double cx, double cy) {
  rounded_rect(cr, cx - 10, cy - 10, cx + 10, cy + 10, 3);
  src(cr, pal, 80);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 1.5);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  src(cr, pal, 81);
  cairo_stroke(cr);
}

// Expects wpt_base to have run just before. Some cases switch to round caps without restoring
// them, and it is the next wpt_base that puts butt caps back. An id without a case draws nothing.
static void wpt_glyph(const glyph_ctx &g, int id, double cx, double cy) {
  cairo_t *cr = g.cr;
  const double s = WPT_S;
  src(cr, g.pal, g.fg);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  switch (id) {
    case 115:  // dot
      dot(cr, cx, cy, 3);
      break;
    case 116:  // star
      g_star(g, cx, cy, s);
      break;
    case 117:  // anchor
      g_anchor(g, cx, cy, s, 1.5);
      break;
    case 118:  // info
      g_info(g, cx, cy, s);
      break;
    case 119:  // warn
      g_warn(g, cx, cy, s);
      break;
    case 120:  // skull and crossbones
      g_skull(g, cx, cy, s);
      break;
    case 121:  // thick plus
      cairo_set_line_width(cr, 4);
      line(cr, cx - 0.8 * s, cy, cx + 0.8 * s, cy);
      line(cr, cx, cy - 0.8 * s, cx, cy + 0.8 * s);
      cairo_stroke(cr);
      break;
    case 122:  // fish
      g_fish(g, cx, cy, s);
      break;
    case 123:  // flag on a pole
      g_flag(g, cx, cy, s);
      break;
    case 124:  // X
      cairo_set_line_width(cr, 3);
      line(cr, cx - 0.68 * s, cy - 0.68 * s, cx + 0.68 * s, cy + 0.68 * s);
      line(cr, cx + 0.68 * s, cy - 0.68 * s, cx - 0.68 * s, cy + 0.68 * s);
      cairo_stroke(cr);
      break;
    case 125:  // check mark
      cairo_set_line_width(cr, 3);
      cairo_move_to(cr, cx - 0.75 * s, cy + 0.02 * s);
      cairo_line_to(cr, cx - 0.22 * s, cy + 0.58 * s);
      cairo_line_to(cr, cx + 0.78 * s, cy - 0.62 * s);
      cairo_stroke(cr);
      break;
    case 126:  // asterisk
      cairo_set_line_width(cr, 2.4);
      // Three full diameters at 90, 150 and 210 degrees give six arms.
      for (int k = 0; k < 3; k++) {
        double a = M_PI / 2 + k * M_PI / 3;
        line(cr, cx + 0.82 * s * cos(a), cy + 0.82 * s * sin(a), cx - 0.82 * s * cos(a),
             cy - 0.82 * s * sin(a));
      }
      cairo_stroke(cr);
      break;
    case 127:  // wreck: tilted hull on the water line with a mast
      cairo_set_line_width(cr, 1.5);
      line(cr, cx - 0.95 * s, cy + 0.5 * s, cx + 0.95 * s, cy + 0.5 * s);
      cairo_stroke(cr);
      cairo_move_to(cr, cx - 0.8 * s, cy + 0.5 * s);
      cairo_line_to(cr, cx - 0.62 * s, cy - 0.02 * s);
      cairo_line_to(cr, cx + 0.72 * s, cy + 0.3 * s);
      cairo_line_to(cr, cx + 0.66 * s, cy + 0.5 * s);
      cairo_close_path(cr);
      cairo_fill(cr);
      // The mast and its yard still use the width of 1.5 set for the water line.
      line(cr, cx - 0.05 * s, cy + 0.15 * s, cx + 0.3 * s, cy - 0.85 * s);
      line(cr, cx + 0.05 * s, cy - 0.35 * s, cx + 0.55 * s, cy - 0.2 * s);
      cairo_stroke(cr);
      break;
    case 128:  // buoy on its side: a slanted pillar buoy with a top mark, over the water
      cairo_move_to(cr, cx - 0.62 * s, cy + 0.5 * s);
      cairo_line_to(cr, cx + 0.05 * s, cy - 0.62 * s);
      cairo_line_to(cr, cx + 0.55 * s, cy - 0.38 * s);
      cairo_line_to(cr, cx + 0.1 * s, cy + 0.5 * s);
      cairo_close_path(cr);
      cairo_fill(cr);
      cairo_arc(cr, cx + 0.5 * s, cy - 0.82 * s, 0.2 * s, 0, 2 * M_PI);
      cairo_fill(cr);
      cairo_set_line_width(cr, 1.3);
      cairo_move_to(cr, cx - 0.95 * s, cy + 0.75 * s);
      cairo_curve_to(cr, cx - 0.5 * s, cy + 0.52 * s, cx - 0.3 * s, cy + 0.98 * s, cx, cy + 0.75 * s);
      cairo_curve_to(cr, cx + 0.3 * s, cy + 0.52 * s, cx + 0.5 * s, cy + 0.98 * s, cx + 0.95 * s,
                     cy + 0.75 * s);
      cairo_stroke(cr);
      break;
    case 129:  // life ring
      cairo_set_line_width(cr, 0.42 * s);
      cairo_arc(cr, cx, cy, 0.62 * s, 0, 2 * M_PI);
      cairo_stroke(cr);
      // The ring's stroke covers radii 0.41 s to 0.83 s. The four seams run from 0.38 s to 0.86 s
      // in the ground colour, a little past both edges, so they cut right through.
      src(cr, g.pal, g.bg);
      cairo_set_line_width(cr, 1.2);
      for (int k = 0; k < 4; k++) {
        double a = M_PI / 4 + k * M_PI / 2;
        line(cr, cx + 0.38 * s * cos(a), cy + 0.38 * s * sin(a), cx + 0.86 * s * cos(a),
             cy + 0.86 * s * sin(a));
      }
      cairo_stroke(cr);
      src(cr, g.pal, g.fg);
      break;
    case 130:  // sun with rays
      cairo_arc(cr, cx, cy, 0.38 * s, 0, 2 * M_PI);
      cairo_fill(cr);
      cairo_set_line_width(cr, 1.4);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      for (int k = 0; k < 8; k++) {
        double a = k * M_PI / 4;
        line(cr, cx + 0.6 * s * cos(a), cy + 0.6 * s * sin(a), cx + 0.92 * s * cos(a),
             cy + 0.92 * s * sin(a));
      }
      cairo_stroke(cr);
      break;
    case 131:  // moon: half-filled circle
      // From pi/2 to 1.5 pi the arc passes through the left side; closing it adds the vertical
      // diameter, so the left half is filled. The full circle is then outlined to complete the
      // disc.
      cairo_arc(cr, cx, cy, 0.7 * s, M_PI / 2, 1.5 * M_PI);
      cairo_close_path(cr);
      cairo_fill(cr);
      cairo_set_line_width(cr, 1.4);
      cairo_arc(cr, cx, cy, 0.7 * s, 0, 2 * M_PI);
      cairo_stroke(cr);
      break;
    case 132:  // cocktail glass
      cairo_move_to(cr, cx - 0.78 * s, cy - 0.62 * s);
      cairo_line_to(cr, cx + 0.78 * s, cy - 0.62 * s);
      cairo_line_to(cr, cx, cy + 0.12 * s);
      cairo_close_path(cr);
      cairo_fill(cr);
      cairo_set_line_width(cr, 1.4);
      line(cr, cx, cy + 0.1 * s, cx, cy + 0.76 * s);
      line(cr, cx - 0.45 * s, cy + 0.8 * s, cx + 0.45 * s, cy + 0.8 * s);
      cairo_stroke(cr);
      cairo_set_line_width(cr, 1.0);
      line(cr, cx + 0.12 * s, cy - 0.62 * s, cx + 0.55 * s, cy - 1.0 * s);
      cairo_stroke(cr);
      break;
    case 133: {  // palm tree on a mound
      // Upper half of a circle centred far below: its top is at cy + 0.6 s and its flat base at cy
      // + 1.35 s, 9.45 pixels down and so still inside the base square's 10.
      cairo_arc(cr, cx, cy + 1.35 * s, 0.75 * s, M_PI, 2 * M_PI);
      cairo_close_path(cr);
      cairo_fill(cr);
      cairo_set_line_width(cr, 1.7);
      // Top of the trunk, from which the fronds spread.
      double tx = cx + 0.12 * s, ty = cy - 0.45 * s;
      cairo_move_to(cr, cx - 0.2 * s, cy + 0.8 * s);
      cairo_curve_to(cr, cx - 0.05 * s, cy + 0.3 * s, cx + 0.15 * s, cy, tx, ty);
      cairo_stroke(cr);
      // One frond a row, in units of s from the centre: end point x, y, then control point x, y.
      // The control point is used twice in the curve, which bends the frond strongly towards it.
      static const double fr[5][4] = {
          {-0.88, -0.05, -0.45, -0.75}, {-0.55, -0.95, -0.3, -0.95}, {0.35, -1.0, 0.2, -1.05},
          {0.95, -0.55, 0.65, -0.95},   {0.92, 0.05, 0.85, -0.55}};
      cairo_set_line_width(cr, 1.5);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      for (const auto &f : fr) {
        cairo_move_to(cr, tx, ty);
        cairo_curve_to(cr, cx + f[2] * s, cy + f[3] * s, cx + f[2] * s, cy + f[3] * s,
                       cx + f[0] * s, cy + f[1] * s);
      }
      cairo_stroke(cr);
      break;
    }
    default:
      break;
  }
}

// Paints the symbols one by one, each between its own begin and end call. If a cell cannot be
// begun the function stops with RC_BAD_ARGUMENT, and the symbols already finished are not undone.
int iconWaypoint(icon_set_st *set) {
  if (!can_paint(set)) return RC_BAD_ARGUMENT;
  cairo_t *cr = set->cr;
  const rgb_st *pal = set->palette;

  // 112: position mark
  if (!S57IconBeginPaint(set, 112, 45, 45, 22, 22)) return RC_BAD_ARGUMENT;
  src(cr, pal, 84);
  cairo_set_line_width(cr, 2.5);
  cairo_arc(cr, 22, 22, 12, 0, 2 * M_PI);
  cairo_stroke(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // The four ticks start at distance 12, on the ring's own centre line, and run out to 19, so no
  // gap opens between ring and tick.
  line(cr, 3, 22, 10, 22);
  line(cr, 34, 22, 41, 22);
  line(cr, 22, 3, 22, 10);
  line(cr, 22, 34, 22, 41);
  cairo_stroke(cr);
  dot(cr, 22, 22, 4);
  S57IconEndPaint(set);

  // 113: selection frame, filled
  if (!S57IconBeginPaint(set, 113, 30, 30, 15, 15)) return RC_BAD_ARGUMENT;
  rounded_rect(cr, 4, 4, 26, 26, 3);
  src_alpha(cr, pal, 87, 0.5);
  // The path is kept so that the opaque border follows the same outline as the half-transparent
  // fill.
  cairo_fill_preserve(cr);
  src(cr, pal, 87);
  cairo_set_line_width(cr, 2.5);
  cairo_stroke(cr);
  S57IconEndPaint(set);

  // 114: selection frame, outline only
  if (!S57IconBeginPaint(set, 114, 26, 26, 13, 13)) return RC_BAD_ARGUMENT;
  rounded_rect(cr, 2, 2, 24, 24, 3);
  src(cr, pal, 87);
  cairo_set_line_width(cr, 2.5);
  cairo_stroke(cr);
  S57IconEndPaint(set);

  // 115 to 133: base square with a glyph; 134: the diver-down flag
  glyph_ctx g = {cr, pal, 82, 80};
  for (int id = WPT_ICON_FIRST; id <= WPT_ICON_LAST; id++) {
    if (!S57IconBeginPaint(set, id, 26, 26, 13, 13)) return RC_BAD_ARGUMENT;
    if (id == 134) {
      rounded_rect(cr, 3, 3, 23, 23, 3);
      src(cr, pal, 82);
      // Kept for the clip, which then uses up the path; that is why the rectangle is built again
      // for the outline. The outline comes after the restore, or the clip would shave off its
      // outer half.
      cairo_fill_preserve(cr);
      cairo_save(cr);
      cairo_clip(cr);
      src(cr, pal, 80);
      cairo_set_line_width(cr, 6);
      // Runs from corner to corner of the cell, past the flag on both ends, so the clip and not
      // the line's caps shapes the ends of the stripe.
      line(cr, 0, 0, 26, 26);
      cairo_stroke(cr);
      cairo_restore(cr);
      rounded_rect(cr, 3, 3, 23, 23, 3);
      src(cr, pal, 82);
      cairo_set_line_width(cr, 1.6);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      cairo_stroke(cr);
    } else {
      wpt_base(cr, pal, 13, 13);
      wpt_glyph(g, id, 13, 13);
    }
    S57IconEndPaint(set);
  }

  // 135: navigation target
  if (!S57IconBeginPaint(set, 135, 26, 26, 13, 13)) return RC_BAD_ARGUMENT;
  rounded_rect(cr, 3, 3, 23, 23, 3);
  src(cr, pal, 70);
  cairo_fill_preserve(cr);
  src(cr, pal, 75);
  cairo_set_line_width(cr, 1.5);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
  // The cross bars reach 10 pixels from the centre and are trimmed to a circle of radius 8. They
  // are stroked in colour 75, still set from the outline.
  cairo_save(cr);
  cairo_arc(cr, 13, 13, 8, 0, 2 * M_PI);
  cairo_clip(cr);
  cairo_set_line_width(cr, 3.3);
  line(cr, 3, 13, 23, 13);
  line(cr, 13, 3, 13, 23);
  cairo_stroke(cr);
  cairo_restore(cr);
  // The small disc covers the crossing of the bars, and the ring of radius 8 drawn last covers
  // their cut ends.
  cairo_arc(cr, 13, 13, 4, 0, 2 * M_PI);
  src(cr, pal, 70);
  cairo_fill_preserve(cr);
  src(cr, pal, 75);
  cairo_set_line_width(cr, 1.2);
  cairo_stroke(cr);
  cairo_arc(cr, 13, 13, 8, 0, 2 * M_PI);
  cairo_stroke(cr);
  S57IconEndPaint(set);
  return 0;
}

// ---- POI symbols ----

enum poi_glyph {
  // The values enter the symbol ids in iconPOI (2 + 4 * glyph + colour), so changing the order or
  // inserting an entry renumbers symbols. POI_DOT is 0 and POI_SHOP is 10.
  POI_DOT,
  POI_STAR,
  POI_ANCHOR,
  POI_INFO,
  POI_WARN,
  POI_JROGER,
  POI_RAMP,
  POI_FLAG,
  POI_BANDS,
  POI_BRIDGE,
  POI_SHOP,
  POI_1ST,  // badged symbols only
};

static const double POI_S = 6.2;  // glyph half-size inside the circle of radius 10

// The round POI symbol: base circle in colour bg with its glyph, centred on (cx, cy).
static void iconPOIDrawMain(cairo_t *cr, const rgb_st *pal, double cx, double cy, int bg,
                            int glyph) {
  const double s = POI_S;
  // Sets the whole stroke state anew, since the badge drawing that may come before uses other
  // widths. Glyph cases that set no width of their own inherit 1.8.
  cairo_set_line_width(cr, 1.8);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, 10, 0, 2 * M_PI);
  src(cr, pal, bg);
  cairo_fill(cr);

  // The ground for cut-outs is the circle's own colour, which differs from symbol to symbol.
  glyph_ctx g = {cr, pal, 86, bg};
  src(cr, pal, 86);
  switch (glyph) {
    case POI_DOT:
      dot(cr, cx, cy, 4);
      break;
    case POI_STAR:
      g_star(g, cx, cy, s);
      break;
    case POI_ANCHOR:
      g_anchor(g, cx, cy, s, 1.4);
      break;
    case POI_INFO:
      g_info(g, cx, cy, s);
      break;
    case POI_WARN:
      g_warn(g, cx, cy, s);
      break;
    case POI_JROGER:
      g_skull(g, cx, cy, s);
      break;
    case POI_RAMP: {  // a boat on a launching ramp
      // Slope of the ramp line below, which falls 0.6 s over 1.9 s, about 17.5 degrees. Turning
      // the boat by the same angle keeps its hull parallel to the ramp; change both together.
      double a = atan2(0.6, 1.9);
      cairo_set_line_width(cr, 1.6);
      line(cr, cx - 0.95 * s, cy + 0.25 * s, cx + 0.95 * s, cy + 0.85 * s);
      cairo_stroke(cr);
      cairo_save(cr);
      // From here to the restore, coordinates are relative to the boat, with its hull along the x
      // axis.
      cairo_translate(cr, cx - 0.1 * s, cy + 0.35 * s);
      cairo_rotate(cr, a);
      cairo_move_to(cr, -0.75 * s, -0.55 * s);
      cairo_line_to(cr, 0.85 * s, -0.55 * s);
      cairo_line_to(cr, 0.45 * s, -0.12 * s);
      cairo_line_to(cr, -0.6 * s, -0.12 * s);
      cairo_close_path(cr);
      cairo_fill(cr);
      cairo_set_line_width(cr, 1.1);
      line(cr, -0.05 * s, -0.55 * s, -0.05 * s, -1.3 * s);
      cairo_stroke(cr);
      cairo_move_to(cr, 0.05 * s, -1.3 * s);
      cairo_line_to(cr, 0.6 * s, -0.65 * s);
      cairo_line_to(cr, 0.05 * s, -0.65 * s);
      cairo_close_path(cr);
      cairo_fill(cr);
      cairo_restore(cr);
      break;
    }
    case POI_FLAG:
      g_flag(g, cx, cy, s);
      break;
    case POI_BANDS:
      cairo_save(cr);
      cairo_arc(cr, cx, cy, 10, 0, 2 * M_PI);
      // Fills the disc in the glyph colour and keeps the path as the clip for the diagonal band,
      // which is painted in the ground colour.
      cairo_fill_preserve(cr);
      cairo_clip(cr);
      src(cr, pal, bg);
      cairo_set_line_width(cr, 6);
      line(cr, cx - 10, cy - 10, cx + 10, cy + 10);
      cairo_stroke(cr);
      cairo_restore(cr);
      break;
    case POI_BRIDGE:  // the lower part dark, with the light opening of an arch
      cairo_save(cr);
      cairo_arc(cr, cx, cy, 10, 0, 2 * M_PI);
      cairo_clip(cr);
      // Covers the disc from cy - 1.5 down. The arch cut out below peaks at cy + 8 - 6.5 = cy +
      // 1.5, which leaves a deck 3 pixels thick at its thinnest.
      cairo_rectangle(cr, cx - 10, cy - 1.5, 20, 12);
      cairo_fill(cr);
      src(cr, pal, bg);
      cairo_move_to(cr, cx - 6.5, cy + 11);
      cairo_line_to(cr, cx - 6.5, cy + 8);
      cairo_arc(cr, cx, cy + 8, 6.5, M_PI, 2 * M_PI);
      cairo_line_to(cr, cx + 6.5, cy + 11);
      cairo_close_path(cr);
      cairo_fill(cr);
      cairo_restore(cr);
      break;
    case POI_SHOP:  // shopping cart
      cairo_move_to(cr, cx - 0.55 * s, cy - 0.45 * s);
      cairo_line_to(cr, cx + 0.9 * s, cy - 0.45 * s);
      cairo_line_to(cr, cx + 0.62 * s, cy + 0.25 * s);
      cairo_line_to(cr, cx - 0.33 * s, cy + 0.25 * s);
      cairo_close_path(cr);
      cairo_fill(cr);
      cairo_set_line_width(cr, 1.2);
      cairo_move_to(cr, cx - 1.0 * s, cy - 0.78 * s);
      cairo_line_to(cr, cx - 0.7 * s, cy - 0.78 * s);
      cairo_line_to(cr, cx - 0.3 * s, cy + 0.48 * s);
      cairo_line_to(cr, cx + 0.7 * s, cy + 0.48 * s);
      cairo_stroke(cr);
      dot(cr, cx - 0.2 * s, cy + 0.8 * s, 2.6);
      dot(cr, cx + 0.58 * s, cy + 0.8 * s, 2.6);
      break;
    case POI_1ST: {  // "1" at 15 pixels followed by "S" and "T" at 10
      // The advances are needed first to centre the three pieces as one word; they share a
      // baseline at cy + 5. Without fonts the widths are 0 and text_at draws nothing, so only the
      // circle remains.
      double w1 = text_width(cr, 15, "1"), ws = text_width(cr, 10, "S"),
             wt = text_width(cr, 10, "T");
      double x = cx - (w1 + ws + wt) / 2, y = cy + 5;
      text_at(cr, 15, x, y, "1");
      text_at(cr, 10, x + w1, y, "S");
      text_at(cr, 10, x + w1 + ws, y, "T");
      break;
    }
    default:
      break;
  }

  // The rim goes on last to cover the edges of the fill and of glyphs that reach the circle. It
  // extends to 10.9 pixels from the centre.
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, 10, 0, 2 * M_PI);
  src(cr, pal, 85);
  cairo_set_line_width(cr, 1.8);
  cairo_stroke(cr);
}

// Decides what the right tab holds: a star, or one of two words.
enum poi_badge { BADGE_STAR, BADGE_COOP, BADGE_CHOICE };

// One badged symbol. The glyph and badge fields hold poi_glyph and poi_badge values.
struct poi_badged_row {
  int32_t id;
  int glyph;
  int colour;  // chart colour id of the symbol
  int badge;
  // Adds the wireless tab at the left, which moves the round symbol 20 pixels to the right.
  bool wifi;
  int w;  // box width
};

// Each symbol has a wireless twin with the next id and a box 20 pixels wider, for example 63 at 46
// and 64 at 66. The ids lie above 45, the last one the plain symbols take.
static const poi_badged_row poi_badged[] = {
    {63, POI_FLAG, 70, BADGE_STAR, false, 46},   {67, POI_FLAG, 70, BADGE_COOP, false, 68},
    {71, POI_1ST, 70, BADGE_CHOICE, false, 75},  {75, POI_1ST, 70, BADGE_COOP, false, 68},
    {79, POI_DOT, 70, BADGE_STAR, false, 46},    {83, POI_BANDS, 70, BADGE_STAR, false, 46},
    {64, POI_FLAG, 70, BADGE_STAR, true, 66},    {68, POI_FLAG, 70, BADGE_COOP, true, 88},
    {72, POI_1ST, 70, BADGE_CHOICE, true, 95},   {76, POI_1ST, 70, BADGE_COOP, true, 88},
    {80, POI_DOT, 70, BADGE_STAR, true, 66},     {84, POI_BANDS, 70, BADGE_STAR, true, 66},
    {89, POI_SHOP, 72, BADGE_STAR, false, 46},   {90, POI_SHOP, 72, BADGE_STAR, true, 66},
};

// A badged POI symbol: optional wireless tab on the left, the badge tab on the right, and the
// round symbol painted over the tabs' inner ends.
static void iconPOIDrawBadged(cairo_t *cr, const rgb_st *pal, const poi_badged_row &row) {
  // The same centre is passed to S57IconBeginPaint in iconPOI; the two must agree.
  const double cx = row.wifi ? 33 : 13, cy = 13;
  cairo_set_line_width(cr, 1.2);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  if (row.wifi) {
    tab_rect(cr, cx - 24, cy - 6, cx - 5, cy + 10, 3, false);
    src(cr, pal, row.colour);
    cairo_fill_preserve(cr);
    src(cr, pal, 85);
    cairo_stroke(cr);
    double wx = cx - 21, wy = cy + 2.5;
    src(cr, pal, 86);
    dot(cr, wx, wy, 4.4);
    cairo_save(cr);
    // A wedge open to the right, 45 degrees up and down from the dot. The half circles stroked
    // through it are longer than needed, so their ends are cut along the wedge's sides. The dot is
    // painted before the clip and stays round.
    cairo_move_to(cr, wx, wy);
    cairo_arc(cr, wx, wy, 11, -M_PI / 4, M_PI / 4);
    cairo_close_path(cr);
    cairo_clip(cr);
    cairo_set_line_width(cr, 2.4);
    cairo_new_path(cr);
    cairo_arc(cr, wx, wy, 4.8, -M_PI / 2, M_PI / 2);
    cairo_stroke(cr);
    cairo_arc(cr, wx, wy, 8.4, -M_PI / 2, M_PI / 2);
    cairo_stroke(cr);
    cairo_restore(cr);
  }

  const char *text = row.badge == BADGE_COOP ? "Co-Op" : row.badge == BADGE_CHOICE ? "Choice"
                                                                                   : nullptr;
  double tw = text ? text_width(cr, 12, text) : 0;
  // Distance from the symbol's centre to the tab's right edge. Words start at 11.5, so this leaves
  // 2.5 or 3.5 pixels after them. The tab follows the measured text while the box width in the
  // table is fixed: a new word or font needs its w checked, as 68 leaves room for a "Co-Op" of
  // about 40 pixels.
  double reach = row.badge == BADGE_STAR ? 28 : row.badge == BADGE_COOP ? tw + 14 : tw + 15;
  cairo_set_line_width(cr, 1.2);
  tab_rect(cr, cx + 5, cy - 10, cx + reach, cy + 6, 3, true);
  src(cr, pal, row.colour);
  cairo_fill_preserve(cr);
  src(cr, pal, 85);
  cairo_stroke(cr);
  src(cr, pal, 86);
  if (row.badge == BADGE_STAR) {
    // Placed midway between the circle's rim, 10.9 from the centre, and the tab's end at 28.
    star_path(cr, cx + 19.5, cy - 1.6, 6.2, 2.6);
    cairo_fill(cr);
  } else if (Fonts != nullptr && Fonts[4] != nullptr) {
    cairo_set_scaled_font(cr, Fonts[4]);
    cairo_set_font_size(cr, 12);
    cairo_text_extents_t te;
    cairo_text_extents(cr, "C", &te);  // cap height centres the text in the tab
    // The tab's middle is at cy - 2. With a "C" reaching 8 above the baseline, the baseline falls
    // on cy + 2 and capitals span cy - 6 to cy + 2. Measuring "C" instead of the word keeps the
    // baseline the same for both words.
    text_at(cr, 12, cx + 11.5, cy - 2 - te.y_bearing / 2, text);
  }

  iconPOIDrawMain(cr, pal, cx, cy, row.colour, row.glyph);
}

// Paints the highlight ring, the plain symbols in four colours, then the badged ones. It stops at
// the first cell that cannot be begun, without undoing the earlier ones.
int iconPOI(icon_set_st *set) {
  if (!can_paint(set)) return RC_BAD_ARGUMENT;
  cairo_t *cr = set->cr;
  const rgb_st *pal = set->palette;

  // 1: highlight ring
  if (!S57IconBeginPaint(set, POI_ICON_HIGHLIGHT, 26, 26, 13, 13)) return RC_BAD_ARGUMENT;
  src(cr, pal, 83);
  cairo_set_line_width(cr, 2);
  // Radius 11 at width 2 covers 10 to 12, just around the edge of a symbol's circle.
  cairo_arc(cr, 13, 13, 11, 0, 2 * M_PI);
  cairo_stroke(cr);
  S57IconEndPaint(set);

  for (int colour = 0; colour < 4; colour++) {
    // Ends at POI_SHOP because POI_1ST appears only with a badge.
    for (int glyph = POI_DOT; glyph <= POI_SHOP; glyph++) {
      // Four consecutive ids per glyph, one a colour: POI_FLAG (7) in colour 2 gets 2 + 28 + 2 =
      // 32. The range is 2 to 45.
      if (!S57IconBeginPaint(set, 2 + 4 * glyph + colour, 26, 26, 13, 13)) return RC_BAD_ARGUMENT;
      iconPOIDrawMain(cr, pal, 13, 13, poiBGColors[colour], glyph);
      S57IconEndPaint(set);
    }
  }

  for (const poi_badged_row &row : poi_badged) {
    if (!S57IconBeginPaint(set, row.id, row.w, 26, row.wifi ? 33 : 13, 13)) return RC_BAD_ARGUMENT;
    iconPOIDrawBadged(cr, pal, row);
    S57IconEndPaint(set);
  }
  return 0;
}

// ---- information symbols (instrument palettes) ----

static void info_square(cairo_t *cr, double cx, double cy) {
  // Path only. Fill, clip and stroke each use it up, so iconInfoBase builds it anew for every
  // step.
  rounded_rect(cr, cx - 25, cy - 25, cx + 25, cy + 25, 7);
}

// Relies on the caller's clip to the square: some drawings run to 26 pixels from the centre, past
// its edge at 25, so that they end flush with the frame. Line width and colour are left changed
// for the caller to restore.
static void info_glyph(cairo_t *cr, const rgb_st *pal, int id, double cx, double cy) {
  src(cr, pal, 12);
  cairo_set_line_width(cr, 3);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  glyph_ctx g = {cr, pal, 12, 9};
  switch (id) {
    case INFO_ICON_ARRIVAL:
      text_centred(cr, 20, cx, cy, "WP");
      break;
    case INFO_ICON_ANCHOR:
      g_anchor(g, cx, cy + 1, 17, 3);
      break;
    case INFO_ICON_DEPTH: {
      // water surface
      cairo_move_to(cr, cx - 26, cy - 11);
      // A zigzag with a step of 6 pixels, crests at cy - 17 for even k and troughs at cy - 11 for
      // odd k. It ends at cx + 25.
      for (int k = 0; k < 9; k++) cairo_line_to(cr, cx - 23 + 6 * k, cy - ((k % 2) ? 11 : 17));
      cairo_stroke(cr);
      // seabed rising towards the right
      cairo_move_to(cr, cx - 26, cy + 26);
      cairo_line_to(cr, cx - 26, cy + 16);
      cairo_curve_to(cr, cx - 14, cy + 14, cx - 8, cy + 6, cx + 2, cy + 6);
      cairo_curve_to(cr, cx + 10, cy + 6, cx + 14, cy - 1, cx + 26, cy - 2);
      cairo_line_to(cr, cx + 26, cy + 26);
      cairo_close_path(cr);
      cairo_fill(cr);
      break;
    }
    case INFO_ICON_XTE: {
      // the planned track, straight up, and the boat's wake curving away from it
      line(cr, cx - 9, cy + 21, cx - 9, cy - 10);
      cairo_stroke(cr);
      // The head is 10 long, so its base lies at cy - 9 and overlaps the shaft's end at cy - 10 by
      // a pixel.
      arrow_head(cr, cx - 9, cy - 19, -M_PI / 2, 10, 6);
      // Keeps the dash pattern, 5 on and 4 off, from reaching later strokes.
      cairo_save(cr);
      static const double dash[] = {5, 4};
      cairo_set_dash(cr, dash, 2, 0);
      cairo_move_to(cr, cx - 9, cy + 19);
      cairo_curve_to(cr, cx - 9, cy + 4, cx + 10, cy + 2, cx + 13, cy - 12);
      cairo_stroke(cr);
      cairo_restore(cr);
      // Turned 0.2 radians clockwise from straight up, to follow the way the wake leans.
      arrow_head(cr, cx + 14.5, cy - 19, -M_PI / 2 + 0.2, 9, 5.5);
      break;
    }
    case INFO_ICON_CPA: {
      // two courses that cross: one solid, one dashed, each with its arrow head
      cairo_move_to(cr, cx - 20, cy + 19);
      cairo_curve_to(cr, cx - 15, cy + 6, cx - 2, cy - 6, cx + 11, cy - 13);
      cairo_stroke(cr);
      // -0.66 radians points right and about 38 degrees up. The second course mirrors the first
      // about cx, and so its head uses pi + 0.66, which points left and equally far up.
      arrow_head(cr, cx + 18, cy - 18.5, -0.66, 10, 5);
      cairo_save(cr);
      static const double dash[] = {5, 4};
      cairo_set_dash(cr, dash, 2, 0);
      cairo_move_to(cr, cx + 20, cy + 19);
      cairo_curve_to(cr, cx + 15, cy + 6, cx + 2, cy - 6, cx - 11, cy - 13);
      cairo_stroke(cr);
      cairo_restore(cr);
      arrow_head(cr, cx - 18, cy - 18.5, M_PI + 0.66, 10, 5);
      break;
    }
    case INFO_ICON_LOST:
      // A level line at cy + 5 broken by one sharp spike up and a smaller one down, returning to
      // the same level.
      cairo_move_to(cr, cx - 24, cy + 5);
      cairo_line_to(cr, cx - 7, cy + 5);
      cairo_line_to(cr, cx - 2, cy - 16);
      cairo_line_to(cr, cx + 3, cy + 15);
      cairo_line_to(cr, cx + 7, cy + 5);
      cairo_line_to(cr, cx + 24, cy + 5);
      cairo_stroke(cr);
      break;
    default:
      break;
  }
}

int iconInfoBase(icon_set_st *set) {
  if (!can_paint(set)) return RC_BAD_ARGUMENT;
  cairo_t *cr = set->cr;
  const rgb_st *pal = set->palette;
  const double cx = 28, cy = 28;
  // The alpha of colour 8 serves only as a switch: when it is above 0 the halo is painted, and src
  // paints it opaque.
  const bool halo = pal[8].a > 0;

  // The ids are taken as one unbroken run from INFO_ICON_ENABLED to INFO_ICON_LOST. An id added in
  // between without a case in info_glyph would get an empty square.
  for (int id = INFO_ICON_ENABLED; id <= INFO_ICON_LOST; id++) {
    if (!S57IconBeginPaint(set, id, 56, 56, 28, 28)) return RC_BAD_ARGUMENT;
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // INFO_ICON_ENABLED is a frame only: its inside is left unpainted.
    if (id != INFO_ICON_ENABLED) {
      info_square(cr, cx, cy);
      src(cr, pal, 9);
      cairo_fill(cr);
      // Confines the clip and the glyph's stroke settings. The frame must be stroked after the
      // restore, as the clip runs along its centre line and would remove its outer half.
      cairo_save(cr);
      info_square(cr, cx, cy);
      cairo_clip(cr);
      info_glyph(cr, pal, id, cx, cy);
      cairo_restore(cr);
    }
    // Lies under the frame and shows on both sides of it: 4.5 wide beneath 3 leaves 0.75 pixel,
    // beneath 2.5 a full pixel. It reaches 27.25 from the centre, within the cell's 28.
    if (halo) {
      info_square(cr, cx, cy);
      src(cr, pal, 8);
      cairo_set_line_width(cr, 4.5);
      cairo_stroke(cr);
    }
    info_square(cr, cx, cy);
    if (id == INFO_ICON_ENABLED) {
      src(cr, pal, 11);
      // Without a halo the frame is drawn wider to make up for it.
      cairo_set_line_width(cr, halo ? 3 : 4);
    } else {
      src(cr, pal, 10);
      cairo_set_line_width(cr, halo ? 2.5 : 3);
    }
    cairo_stroke(cr);
    S57IconEndPaint(set);
  }
  return 0;
}
