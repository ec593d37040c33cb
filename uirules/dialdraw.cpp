// Window-free drawing of the instrument dials: seven-segment read-outs, analog faces and needles, the satellite view.
#include "uirules/dialdraw.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gps/ship.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"

// Draws instrument dials with cairo onto image surfaces supplied by the caller. For a digital
// dial, DDPrepareLine turns the text of a line into cells, marks and measurements, and DDDrawLine
// then builds the digits from segment bars. An analog dial takes two stages: ADrawFace paints the
// background onto its own surface, and ARenderAnalog copies that surface and adds read-out,
// caption and needle, so one face serves many angles. SRenderSat draws a sky plot beside signal
// bars. Settings come through a dial_env_st pointer that may be null, and colours are palette
// numbers: 1 background, 2 foreground, 3 unlit parts.
const double digilineWeights[4] = {0.13, 0.19, 0.25, 0.31};

static void envDefault(dial_env_st *env) {
  env->palette = PalettesCOM.palettes[0];
  env->PA = 0;
  env->DW = 1;
  env->CF = 0;
}

// Starts at envDefault, so a call through it works before another function is assigned.
void (*DialEnvFetch)(dial_env_st *env) = envDefault;

namespace {

const double kDeg = M_PI / 180.0;

// Without settings or a palette, id 1 falls back to white and any other id to black. The id is
// used directly as an index, so a palette must reach entry 7, the highest one used here.
void colour(cairo_t *cr, const dial_env_st *env, int id) {
  if (!env || !env->palette) {
    cairo_set_source_rgb(cr, id == 1 ? 1.0 : 0.0, id == 1 ? 1.0 : 0.0, id == 1 ? 1.0 : 0.0);
    return;
  }
  const rgb_st *c = &env->palette[id];
  cairo_set_source_rgba(cr, c->r, c->g, c->b, c->a);
}

bool hideUnlit(const dial_env_st *env) { return env && (env->CF & 1); }

// Text extents in the selected font.
void extents(cairo_t *cr, const char *text, cairo_text_extents_t *e) { cairo_text_extents(cr, text, e); }

// A number as label text (labels are at most 5 characters).
void labelNumber(char *label, int n) {
  char b[16];
  snprintf(b, sizeof b, "%d", n);
  // The label buffer needs 6 bytes, five characters plus the terminator; longer numbers are cut to
  // their first five characters.
  size_t k = strlen(b) < 5 ? strlen(b) : 5;
  memcpy(label, b, k);
  label[k] = 0;
}

// These marks need twice the normal gap after their cell. DDPrepareLine counts them when sizing
// and DDDrawLine doubles the gap when drawing, so both must go by this one test or the line no
// longer fits its width.
bool isWideMark(char c) { return c == ':' || c == '|' || c == 'd' || c == 'm' || c == 's'; }
bool isMark(char c) { return c == '.' || c == 'x' || isWideMark(c); }
// A space is a real cell: it takes up a digit's room and has no lit segment.
bool isCell(char c) { return (c >= '0' && c <= '9') || c == '-' || c == 'F' || c == ' '; }
bool isSteer(char c) { return c == '<' || c == '>' || c == 'X'; }
// The test on c comes first because strchr also finds the terminating zero, which would make an
// empty text look like a prefix letter.
bool isLetter(char c) { return c && strchr("ELNPRSW", c) != nullptr; }

// The point at dial angle a (degrees clockwise from the top) and radius r about (cx, cy).
void polar(double cx, double cy, double a, double r, double *x, double *y) {
  *x = cx + r * sin(a * kDeg);
  *y = cy - r * cos(a * kDeg);
}

void diamond(cairo_t *cr, double x, double y, double g) {
  cairo_move_to(cr, x - g, y);
  cairo_line_to(cr, x, y - g);
  cairo_line_to(cr, x + g, y);
  cairo_line_to(cr, x, y + g);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// A slanted stroke centred vertically on y, 1.5 t high and leaning right towards the top. With t =
// 10 it is 15 high and 6 wide, and its top is shifted 3 to the right of its foot.
void tick(cairo_t *cr, double x, double y, double t) {
  double m = 1.5 * t, u = x - t / 2;
  cairo_move_to(cr, u - 0.4 * m, y + m / 2);
  cairo_line_to(cr, u, y + m / 2);
  cairo_line_to(cr, u + 0.2 * m, y - m / 2);
  cairo_line_to(cr, u - 0.2 * m, y - m / 2);
  cairo_close_path(cr);
  cairo_fill(cr);
}

void frame(cairo_t *cr, const dial_env_st *env, double w, double h) {
  // The old pixels are wiped first because the background colour may have an alpha below 1, and
  // would then blend with the previous picture.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  colour(cr, env, 1);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_fill(cr);
  colour(cr, env, 2);
  cairo_set_line_width(cr, 3);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_stroke(cr);
}

void centredText(cairo_t *cr, const char *text, double cx, double baseline) {
  cairo_text_extents_t e;
  extents(cr, text, &e);
  // Taking off x_bearing centres the visible ink rather than the text origin. With width 10,
  // bearing 1 and cx 50 the origin is 44 and the ink runs from 45 to 55.
  cairo_move_to(cr, cx - e.width / 2 - e.x_bearing, baseline);
  cairo_show_text(cr, text);
}

}  // namespace

void DDSelectFont(cairo_t *cr, int id, double size) {
  if (Fonts && id >= 0 && id < FONTS_COUNT && Fonts[id]) {
    // Only the face is taken from the shared scaled font; the size is set separately below, so one
    // loaded font serves any size.
    cairo_set_font_face(cr, cairo_scaled_font_get_font_face(Fonts[id]));
  } else {
    cairo_select_font_face(cr, "sans", CAIRO_FONT_SLANT_NORMAL,
                           id == 15 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  }
  cairo_set_font_size(cr, size > 0 ? size : 1);
}

int DDSegmentMask(char c) {
  // Each bit is one segment in the order DDDrawDigit draws them: 1 upper left, 2 top, 4 upper
  // right, 8 middle, 16 lower left, 32 lower right, 64 bottom. The digit 2 is 94 = 64 + 16 + 8 + 4
  // + 2, so upper left and lower right stay unlit.
  static const int digits[10] = {119, 36, 94, 110, 45, 107, 123, 38, 127, 111};
  if (c >= '0' && c <= '9') return digits[c - '0'];
  if (c == '-') return 8;
  if (c == 'F') return 27;
  return 0;
}

void DDDrawNumberBarV(cairo_t *cr, const dial_env_st *env, double x, double y, double L, double t, int lit) {
  if (!lit && hideUnlit(env)) return;
  colour(cr, env, lit ? 2 : 3);
  // (x, y) is the upper tip and L runs from tip to tip. The ends slope at 45 degrees, so a
  // horizontal bar starting at the same point meets this one along a shared edge without overlap.
  cairo_move_to(cr, x, y);
  cairo_line_to(cr, x + t / 2, y + t / 2);
  cairo_line_to(cr, x + t / 2, y + L - t / 2);
  cairo_line_to(cr, x, y + L);
  cairo_line_to(cr, x - t / 2, y + L - t / 2);
  cairo_line_to(cr, x - t / 2, y + t / 2);
  cairo_close_path(cr);
  cairo_fill(cr);
}

void DDDrawNumberBarH(cairo_t *cr, const dial_env_st *env, double x, double y, double L, double t, int lit) {
  if (!lit && hideUnlit(env)) return;
  colour(cr, env, lit ? 2 : 3);
  cairo_move_to(cr, x, y);
  cairo_line_to(cr, x + t / 2, y - t / 2);
  cairo_line_to(cr, x + L - t / 2, y - t / 2);
  cairo_line_to(cr, x + L, y);
  cairo_line_to(cr, x + L - t / 2, y + t / 2);
  cairo_line_to(cr, x + t / 2, y + t / 2);
  cairo_close_path(cr);
  cairo_fill(cr);
}

void DDDrawDigit(cairo_t *cr, const dial_env_st *env, double x, double y, double size, double t, char c) {
  int m = DDSegmentMask(c);
  // A cell is two segments high and one wide, so both bar lengths come from half the size. The
  // coordinates are the centre lines of the bars, and the ink reaches t / 2 beyond them.
  double L = size / 2;
  DDDrawNumberBarV(cr, env, x, y, L, t, m & 1);
  DDDrawNumberBarH(cr, env, x, y, L, t, m & 2);
  DDDrawNumberBarV(cr, env, x + L, y, L, t, m & 4);
  DDDrawNumberBarH(cr, env, x, y + L, L, t, m & 8);
  DDDrawNumberBarV(cr, env, x, y + L, L, t, m & 16);
  DDDrawNumberBarV(cr, env, x + L, y + L, L, t, m & 32);
  DDDrawNumberBarH(cr, env, x, y + 2 * L, L, t, m & 64);
}

void DDDrawDot(cairo_t *cr, const dial_env_st *env, double x, double y, double size, double t, char mark) {
  double g = 0.9 * t;
  switch (mark) {
    case '.':
    case 'x':
      // 'x' is the unlit form of '.', as '|' is of ':'. They keep the mark's place visible in
      // colour 3 and vanish when unlit segments are hidden.
      if (mark == 'x' && hideUnlit(env)) return;
      colour(cr, env, mark == '.' ? 2 : 3);
      diamond(cr, x, y + size + t / 2, g);
      break;
    case ':':
    case '|':
      if (mark == '|' && hideUnlit(env)) return;
      colour(cr, env, mark == ':' ? 2 : 3);
      diamond(cr, x, y + size / 2 - 2 * g, g);
      diamond(cr, x, y + size / 2 + 1.5 * g, g);
      break;
    case 'd':
      colour(cr, env, 2);
      cairo_arc(cr, x - 0.2 * t, y, t, 0, 2 * M_PI);
      cairo_fill(cr);
      // The ring is a full disc with a smaller disc of background colour painted over its middle,
      // so the order of the two fills matters.
      colour(cr, env, 1);
      cairo_arc(cr, x - 0.2 * t, y, t / 2, 0, 2 * M_PI);
      cairo_fill(cr);
      break;
    case 'm':
      colour(cr, env, 2);
      tick(cr, x, y, t);
      break;
    case 's':
      colour(cr, env, 2);
      tick(cr, x, y, t);
      tick(cr, x + 0.8 * t, y, t);
      break;
    default: break;
  }
}

void DDDrawXTE(cairo_t *cr, const dial_env_st *env, int x, int y, int height, int width, char prefix) {
  // The upper triangle covers 0 to 0.54 of the height and the lower one 0.36 to 0.9. Their facing
  // edges are parallel, so they interlock without touching: at height 100 the vertical gap between
  // those edges is 9. With the prefix 'X' neither is lit.
  double S = height, W = width, q = W / 4, h = W / 2, l = 0.9 * S, e = 0.27 * S;
  bool right = prefix == '>', left = prefix == '<';
  if (right || !hideUnlit(env)) {
    colour(cr, env, right ? 2 : 3);
    cairo_move_to(cr, x + q, y);
    cairo_line_to(cr, x + q + h, y + e);
    cairo_line_to(cr, x + q, y + 2 * e);
    cairo_close_path(cr);
    cairo_fill(cr);
  }
  if (left || !hideUnlit(env)) {
    colour(cr, env, left ? 2 : 3);
    cairo_move_to(cr, x + q + h, y + l);
    cairo_line_to(cr, x + q, y + l - e);
    cairo_line_to(cr, x + q + h, y + l - 2 * e);
    cairo_close_path(cr);
    cairo_fill(cr);
  }
}

int DDPrepareLine(cairo_t *cr, digiline_st *line, double width, double weight) {
  if (!line) return -1;
  line->count = 0;
  line->prefix[0] = 0;
  const char *p = line->text;
  // Forces a terminator into the caller's buffer before any character is read, so the scan below
  // ends even if the text fills the array.
  line->text[sizeof line->text - 1] = 0;
  char first = p[0];
  if (isLetter(first) || first == '*' || isSteer(first)) {
    line->prefix[0] = first;
    line->prefix[1] = 0;
    p++;
  }
  // The share of the side margins in the gap count D. Without a prefix DDDrawLine leaves 0.75 gap
  // on both sides, and with the n - 1 gaps between cells that makes n + 0.5. A prefix takes its
  // own room, and the count becomes n + 0.25.
  double B = line->prefix[0] ? 0.25 : 0.5;
  int k = 0;
  for (; *p; p++) {
    char c = *p;
    if (isCell(c)) {
      if (line->count >= 12) return -1;
      line->digits[line->count] = c;
      line->marks[line->count] = 0;
      line->count++;
    } else if (isMark(c) && line->count > 0) {
      line->marks[line->count - 1] = c;
      if (isWideMark(c)) k++;
    }
  }
  if (line->count == 0) return -1;
  int n = line->count;
  double D = B + n + k;
  line->width = width;
  double A = width;
  line->w_width = 0;
  line->prefix_size = 0;
  if (line->prefix[0]) {
    double size = width / (n + 1);
    if (cr) {
      DDSelectFont(cr, 14, size);
      cairo_text_extents_t e;
      // The width of "W" is reserved whatever the prefix is, so lines with the same number of
      // cells start their digits at the same place. Without a context nothing is measured and the
      // digits get the full width.
      extents(cr, "W", &e);
      line->w_width = e.width;
    }
    // 'W' itself is drawn at 0.8 of the size, which leaves it some air inside the room measured at
    // full size.
    line->prefix_size = line->prefix[0] == 'W' ? size * 0.8 : size;
    A = width - line->w_width;
  }
  // Solves A = n * seg + D * gap with gap = 2 * weight * seg. For "12.3" at width 200 and weight
  // 0.19, n is 3 and D is 3.5, so seg = 200 / 4.33 = 46.2 and gap = 17.6; 3 * 46.2 + 3.5 * 17.6
  // gives the 200 back.
  line->seg = A / (n + 2 * weight * D);
  line->gap = 2 * weight * line->seg;
  line->thick = weight * line->seg;
  line->unit_size = (int)floor(width / 16.5 + 4);
  return 0;
}

void DDDrawLine(cairo_t *cr, const dial_env_st *env, const digiline_st *line, double x0, double y0) {
  cairo_text_extents_t ue = {};
  double uh = 0;
  // The unit is measured before anything is drawn because, with flag 2, its height decides how far
  // down the digits start.
  if (line->unit[0]) {
    DDSelectFont(cr, 15, line->unit_size);
    extents(cr, line->unit, &ue);
    uh = ue.height;
  }
  double top = (line->flags & 2) ? y0 + 1.1 * uh + 1.2 * line->thick : y0;
  double cx;
  char pre = line->prefix[0];
  if (pre) {
    double px = x0 + line->gap / 4;
    if (isSteer(pre)) {
      DDDrawXTE(cr, env, (int)px, (int)top, (int)(2 * line->seg), (int)line->w_width, pre);
    } else if (pre != '*') {
      char text[2] = {pre, 0};
      DDSelectFont(cr, 14, line->prefix_size);
      colour(cr, env, 2);
      cairo_move_to(cr, 0.1 * line->w_width, top + 2 * line->seg);
      cairo_show_text(cr, text);
    }
    cx = px + line->w_width + line->gap / 4;
  } else {
    cx = x0 + 0.75 * line->gap;
  }
  double e = cx;
  for (int i = 0; i < line->count; i++) {
    // Each cell is snapped to whole pixels, while cx keeps its fraction so that rounding does not
    // add up along the line.
    DDDrawDigit(cr, env, floor(cx), floor(top), 2 * line->seg, line->thick, line->digits[i]);
    double g = isWideMark(line->marks[i]) ? 2 * line->gap : line->gap;
    if (line->marks[i])
      DDDrawDot(cr, env, floor(cx + line->seg + g / 2), floor(top), 2 * line->seg, line->thick, line->marks[i]);
    // Keeps the right edge of the last cell without the gap after it; the unit is right-aligned to
    // this edge below.
    e = cx + line->seg;
    cx += line->seg + g;
  }
  if (line->unit[0]) {
    // Selected again because drawing a prefix letter may have switched the context to font 14.
    DDSelectFont(cr, 15, line->unit_size);
    colour(cr, env, 2);
    double base = (line->flags & 2) ? y0 + uh : y0 + 2 * line->seg + 1.5 * line->thick + uh;
    cairo_move_to(cr, e - ue.x_advance + line->thick / 2, base);
    cairo_show_text(cr, line->unit);
  }
  if ((line->flags & 4) && line->label[0]) {
    DDSelectFont(cr, 15, line->unit_size);
    colour(cr, env, 2);
    cairo_text_extents_t le;
    extents(cr, line->label, &le);
    double base = (line->flags & 2) ? y0 + le.height : y0 + 2 * line->seg + le.height;
    cairo_move_to(cr, x0 + line->gap / 2, base);
    cairo_show_text(cr, line->label);
  }
}

int DDRenderDigital(cairo_surface_t *surface, const dial_env_st *env, digiline_st *lines, int count,
                    const char *caption) {
  if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return -1;
  double w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  if (w <= 0 || h <= 0) return -1;
  cairo_t *cr = cairo_create(surface);
  int dw = env && env->DW >= 0 && env->DW <= 3 ? env->DW : 1;
  double sum = 0;
  for (int i = 0; i < count; i++) {
    // All the lines are prepared before the first pixel is drawn, so a bad line can end the call
    // with the old picture intact. DDDrawLine depends on the measurements stored here.
    if (DDPrepareLine(cr, &lines[i], w, digilineWeights[dw]) != 0) {
      cairo_destroy(cr);
      return -1;
    }
    // Room for one row: 1.5 text sizes for the unit and 2.2 segments for digits that are 2
    // segments high. With seg 46.2 and unit_size 16 this is 24 + 101.6 = 125.6.
    sum += lines[i].unit_size * 1.5 + lines[i].seg * 2.2;
  }
  frame(cr, env, w, h);
  double y = (h - sum) / 2;
  for (int i = 0; i < count; i++) {
    DDDrawLine(cr, env, &lines[i], 0, y);
    y += lines[i].unit_size * 1.5 + lines[i].seg * 2.2 + lines[i].thick;
  }
  if (caption && caption[0]) {
    DDSelectFont(cr, 15, floor(w / 16.5 + 5.5));
    colour(cr, env, 2);
    cairo_text_extents_t e;
    extents(cr, caption, &e);
    centredText(cr, caption, w / 2, h - e.height / 2);
  }
  cairo_destroy(cr);
  // Finishes pending drawing, which cairo requires before the pixels of an image surface are read
  // directly.
  cairo_surface_flush(surface);
  return 0;
}

// ---- Analog dial ----

void AFaceSectors(int face, int *port1, int *port2, int *stbd1, int *stbd2) {
  *port1 = *port2 = *stbd1 = *stbd2 = 0;
  // Angles run clockwise from the top, and the port sector mirrors the starboard one: 360 - 80 =
  // 280 and 360 - 20 = 340. The other faces keep the zeros set above.
  if (face == AFACE_DEFAULT) {
    *port1 = 280, *port2 = 340, *stbd1 = 20, *stbd2 = 80;
  } else if (face == AFACE_RUDDER) {
    *port1 = 185, *port2 = 265, *stbd1 = 95, *stbd2 = 175;
  }
}

void AFaceTick(int face, int a, double width, atick_st *t) {
  t->flags = 0;
  t->label[0] = 0;
  bool wide = width > 300;
  switch (face) {
    case AFACE_DEFAULT:
      // The order of these tests matters, as later ones override earlier ones. On a wide dial 5
      // gives a short tick, 10 a plain one and 30 a major one with a label; 330 is labelled 30,
      // counted from the top on either side.
      if (a % 5 == 0 && wide) t->flags = 5;
      if (a % 10 == 0) t->flags = 1;
      if (a % 30 == 0) {
        t->flags |= 2;
        labelNumber(t->label, a <= 180 ? a : 360 - a);
      }
      // Leaves the top of the face bare, so 0, 10 and 350 have no tick. The next line removes only
      // labels: 150, 180 and 210 keep their major ticks.
      if (a < 20 || a > 340) t->flags = 0, t->label[0] = 0;
      if (a >= 121 && a <= 239) t->label[0] = 0;
      break;
    case AFACE_COMPASS:
    case AFACE_RELATIVE:
      if (a % 5 == 0 && wide) t->flags = 5;
      if (a % 10 == 0) t->flags = 1;
      if (a % 30 == 0) {
        t->flags = 3;
        static const char *const letters[4] = {"N", "E", "S", "W"};
        // a / 90 picks the letter, for example 270 / 90 = 3 for "W".
        if (face == AFACE_COMPASS && a % 90 == 0) snprintf(t->label, sizeof t->label, "%s", letters[a / 90]);
        else labelNumber(t->label, face == AFACE_RELATIVE && a > 180 ? 360 - a : a);
      }
      break;
    case AFACE_RUDDER:
      if (a < 95 || a > 265) return;
      if (a % 10 == 0 && wide) t->flags = 1;
      if (a % 20 == 0) {
        t->flags = 3;
        // Two dial degrees make one labelled unit, counted from the bottom: 180 gives 0, and both
        // 100 and 260 give 40.
        labelNumber(t->label, abs(180 - a) / 2);
      }
      break;
    default: break;
  }
}

void ADrawArrow(cairo_t *cr, const dial_env_st *env, double cx, double cy, double a, double L, double W, double lw) {
  double x, y;
  // The tip is two points 0.7 degrees either side of a, which makes it slightly blunt. The base is
  // W to each side of the centre.
  polar(cx, cy, a + 0.7, L, &x, &y);
  cairo_move_to(cr, x, y);
  polar(cx, cy, a + 90, W, &x, &y);
  cairo_line_to(cr, x, y);
  polar(cx, cy, a - 90, W, &x, &y);
  cairo_line_to(cr, x, y);
  polar(cx, cy, a - 0.7, L, &x, &y);
  cairo_line_to(cr, x, y);
  cairo_close_path(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr, lw);
  colour(cr, env, 1);
  // The outline goes first and keeps the path for the fill. The fill then covers the inner half of
  // the stroke, so about lw / 2 of outline shows around the needle.
  cairo_stroke_preserve(cr);
  colour(cr, env, 4);
  cairo_fill(cr);
}

int ADrawFace(cairo_surface_t *surface, const dial_env_st *env, int face, int style) {
  if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return -1;
  double w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  if (w <= 0 || h <= 0) return -1;
  cairo_t *cr = cairo_create(surface);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  frame(cr, env, w, h);
  // The radius comes from the width alone, so the dial is meant for a surface at least about as
  // high as it is wide.
  double lw = w / 100 + 1, fs = floor(w / 16.5), cx = w / 2, cy = h / 2, R = 0.47 * w, t = 0.1 * R;
  if ((style & 2) && !(env && (env->CF & 8))) {
    colour(cr, env, 7);
    cairo_set_line_width(cr, 2 * lw);
    cairo_new_path(cr);
    // The hull is one path: this arc rises on the left and ends at the top, 0.0035 w left of the
    // centre line, and the next starts as far to the right. Cairo joins the two with a short line.
    cairo_arc(cr, cx + 0.35 * w, cy + 0.03 * w, 0.55 * w, 170 * kDeg, 230 * kDeg);
    cairo_arc(cr, cx - 0.35 * w, cy + 0.03 * w, 0.55 * w, 310 * kDeg, 370 * kDeg);
    cairo_stroke(cr);
  }
  DDSelectFont(cr, 15, fs);
  for (int a = 0; a < 360; a++) {
    atick_st tk;
    AFaceTick(face, a, w, &tk);
    if (!tk.flags) continue;
    double width, length;
    // The major flag is tested before the short one because it decides alone. At w = 400, t is
    // 18.8, so major ticks are 37.6 long, plain ones 18.8 and short ones 11.3.
    if (tk.flags & 2) width = 1.3 * lw, length = 2 * t;
    else if (tk.flags & 4) width = 0.7 * lw, length = 0.6 * t;
    else width = lw, length = t;
    double x1, y1, x2, y2;
    polar(cx, cy, a, R - length, &x1, &y1);
    polar(cx, cy, a, R, &x2, &y2);
    colour(cr, env, 2);
    cairo_set_line_width(cr, width);
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
    cairo_stroke(cr);
    if (tk.label[0]) {
      cairo_text_extents_t e;
      extents(cr, tk.label, &e);
      double d = R - length - 1.4 * e.height, px, py;
      polar(cx, cy, a, d, &px, &py);
      // k is the share of the text height by which the baseline lies below the label point. 0.5
      // centres the text at the sides; 0.3 near the top and 0.7 near the bottom move it 0.2 of its
      // height outwards, towards its tick.
      double k = (a < 45 || a > 315) ? 0.3 : (a >= 136 && a <= 224) ? 0.7 : 0.5;
      centredText(cr, tk.label, px, py + k * e.height);
    }
  }
  colour(cr, env, 2);
  cairo_arc(cr, cx, cy, 0.02 * w, 0, 2 * M_PI);
  cairo_fill(cr);
  int p1, p2, s1, s2;
  AFaceSectors(face, &p1, &p2, &s1, &s2);
  // Puts the sector band just inside the plain ticks. At w = 400 the radius is 188 - (14 + 18.8) =
  // 155.2 and the band is 15 wide, so it ends at 162.7, while plain ticks start at 169.2.
  double rs = R - (2.8 * lw + t);
  cairo_set_line_width(cr, 3 * lw);
  if (s1 && s2) {
    colour(cr, env, 6);
    cairo_new_path(cr);
    // Cairo measures angles from the right, clockwise on a surface whose y points down, so 90 is
    // taken off: dial angle 20 becomes -70.
    cairo_arc(cr, cx, cy, rs, (s1 - 90) * kDeg, (s2 - 90) * kDeg);
    cairo_stroke(cr);
  }
  if (p1 && p2) {
    colour(cr, env, 5);
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, rs, (p1 - 90) * kDeg, (p2 - 90) * kDeg);
    cairo_stroke(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return 0;
}

int ARenderAnalog(cairo_surface_t *display, cairo_surface_t *face, const dial_env_st *env, double angle, int style,
                  digiline_st *line, const char *caption) {
  if (!display || !face) return -1;
  double w = cairo_image_surface_get_width(display), h = cairo_image_surface_get_height(display);
  if (w <= 0 || h <= 0 || w != cairo_image_surface_get_width(face) || h != cairo_image_surface_get_height(face))
    return -1;
  cairo_t *cr = cairo_create(display);
  int dw = env && env->DW >= 0 && env->DW <= 3 ? env->DW : 1;
  // The read-out gets the middle third of the dial. If the text cannot be prepared, the dial is
  // still drawn, without a read-out.
  bool drawLine = line && DDPrepareLine(cr, line, w / 3, digilineWeights[dw]) == 0;
  // SOURCE replaces the old pixels, alpha included, so the previous needle and read-out disappear
  // even where the face is translucent.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, face, 0, 0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  if (drawLine) {
    double y;
    // Style flag 1 puts the read-out above the centre and the caption below it; without the flag
    // they change places.
    if (style & 1) y = h / 2 - 0.05 * w - ((line->flags & 2) ? 2.1 * line->seg : 1.8 * line->seg);
    else y = h / 2 + ((line->flags & 2) ? line->unit_size : 0.1 * w);
    DDDrawLine(cr, env, line, w / 3, y);
  }
  if (caption && caption[0]) {
    DDSelectFont(cr, 15, floor(w / 16.5 + 5.5));
    colour(cr, env, 2);
    cairo_text_extents_t e;
    extents(cr, caption, &e);
    centredText(cr, caption, w / 2, (style & 1) ? h / 2 + 0.22 * w : h / 2 - 0.15 * w + e.height / 2);
  }
  double L = 0.36 * w, W = 0.05 * L, cx = w / 2, cy = h / 2;
  // Drawn after the read-out and caption, so the needle stays on top where they cross. The second
  // arrow is a tail of half the length pointing the opposite way, and the hub drawn next hides
  // where the two bases meet.
  ADrawArrow(cr, env, cx, cy, angle, L, W, w / 100);
  ADrawArrow(cr, env, cx, cy, angle - 180, L / 2, W, w / 100);
  cairo_arc(cr, cx, cy, 0.025 * w, 0, 2 * M_PI);
  colour(cr, env, 4);
  cairo_fill_preserve(cr);
  colour(cr, env, 1);
  cairo_set_line_width(cr, 0.02 * L);
  cairo_stroke(cr);
  cairo_arc(cr, cx, cy, 0.03 * L, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(display);
  return 0;
}

// ---- Satellite view ----

int SRenderSat(cairo_surface_t *surface, const dial_env_st *env, const sat_st *sats, int n) {
  if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return -1;
  double w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  if (w <= 0 || h <= 0) return -1;
  cairo_t *cr = cairo_create(surface);
  frame(cr, env, w, h);
  // The sky plot takes the left 2.5 R of the width, 150 of 400 pixels, and the bars start where it
  // ends.
  double R = 0.15 * w, X = 1.3 * R, Y = h / 2;
  colour(cr, env, 2);
  cairo_set_line_width(cr, 1.5);
  cairo_arc(cr, X, Y, R, 0, 2 * M_PI);
  cairo_stroke(cr);
  cairo_arc(cr, X, Y, R / 2, 0, 2 * M_PI);
  cairo_stroke(cr);
  double f = 0.2 * R;
  DDSelectFont(cr, 15, f);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_text_extents_t ne;
  extents(cr, "N", &ne);
  double nw = ne.width, nh = ne.height;
  cairo_move_to(cr, X - 0.4 * nw, Y - R - 0.2 * nh);
  cairo_show_text(cr, "N");
  cairo_move_to(cr, X - 0.4 * nw, Y + R + 1.2 * nh);
  cairo_show_text(cr, "S");
  cairo_move_to(cr, X + R + 0.2 * nw, Y + 0.5 * nh);
  cairo_show_text(cr, "E");
  cairo_move_to(cr, X - R - 1.6 * nw, Y + 0.5 * nh);
  cairo_show_text(cr, "W");
  DDSelectFont(cr, 15, 0.8 * f);
  char num[16];
  for (int i = 0; i < n; i++) {
    // A satellite overhead, at elevation 90, lands in the centre and one on the horizon at 0.9 R,
    // so its square of half size 0.1 R just reaches the outer circle when due north or east.
    // Elevation 60 gives 0.45 R.
    double r = 0.9 * R * cos(sats[i].elevation * kDeg);
    double px = X + r * sin(sats[i].azimuth * kDeg), py = Y - r * cos(sats[i].azimuth * kDeg);
    colour(cr, env, 2);
    cairo_rectangle(cr, px - f / 2, py - f / 2, f, f);
    cairo_fill(cr);
    colour(cr, env, 1);
    snprintf(num, sizeof num, "%02d", sats[i].id);
    cairo_move_to(cr, px - 0.45 * f, py + 0.3 * f);
    cairo_show_text(cr, num);
  }
  if (n > 0) {
    // The division needs n above 0. Each satellite gets a slot p of 90 % bar and 10 % gap; ten
    // satellites at w = 400 give 0.95 * 250 / 10 = 23.75 per slot.
    double p = 0.95 * (w - 2.5 * R) / n, g = 0.1 * p, b = 0.9 * p;
    // B is the foot of the bars, placed so that the number box below, g lower and f high, ends at
    // Y + R + nh. A signal of 100 makes a bar of 1.8 R.
    double B = Y + R + nh - (f + g), k = 1.8 * R / 100;
    for (int i = 0; i < n; i++) {
      double x = 2.5 * R + i * (b + g);
      double bh = k * sats[i].snr;
      // Keeps a thin bar visible for a satellite with little or no signal.
      if (bh < 3) bh = 3;
      colour(cr, env, 2);
      cairo_rectangle(cr, x, B - bh, b, bh);
      cairo_fill(cr);
      cairo_rectangle(cr, x, B + g, b, f);
      cairo_fill(cr);
      colour(cr, env, 1);
      snprintf(num, sizeof num, "%02d", sats[i].id);
      cairo_move_to(cr, x + 0.4 * (b - nw), B + g + 0.8 * f);
      cairo_show_text(cr, num);
    }
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return 0;
}
