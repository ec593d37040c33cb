// Tide graph: the current station's curve over a range of days with night, moon bands, phase fills, hour and date lines, level scale, the present time and a cursor.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <vector>

#include "base/gtime.h"
#include "base/rc.h"
#include "base/units.h"
#include "symbols/atlas.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"
#include "symbols/textbox.h"
#include "tides/sky.h"
#include "tides/tidedraw.h"

#define TDM_GRAPH_FONT 8
#define TDM_MAX_DAYS 400  // a longer range draws the empty frame

// A nonzero now_override stands in for the system clock; zero means the override is not set.
static int64_t graph_now(const tide_mgr_st *mgr) { return mgr->now_override ? mgr->now_override : (int64_t)time(nullptr); }

// The palette is indexed without a bounds or null check, so the entry points test c->palette
// before anything paints.
static void graph_colour(cairo_t *cr, const conf_st *c, int id) {
  const rgb_st &p = c->palette[id];
  cairo_set_source_rgba(cr, p.r, p.g, p.b, p.a);
}

// A user-unit value back to metres or knots.
static double from_user(const tide_mgr_st *mgr, const tide_station_st *st, double v) {
  // If the converter returns nonzero, the value is passed back unconverted, so the caller still
  // gets a usable number.
  double out = v;
  const conf_st *c = mgr->conf;
  if (st->flags & TD_ST_TIDE) {
    if (DepthConvert(&out, 1, c->depth_unit, v)) out = v;
  } else if (SpeedConvert(&out, 3, c->speed_unit, v)) {
    out = v;
  }
  return out;
}

// Draws text in a bordered box placed relative to (x, y). A negative horizontal ends the box at x,
// zero centres it and a positive value starts it there; vertical works the same way, with negative
// putting the box above y. The box's margin comes on top of that placement.
int auxTDMDrawTextBox(tide_mgr_st *mgr, cairo_t *cr, const char *text, int horizontal, int vertical, double x,
                      double y, double size) {
  if (!mgr || !cr || !text || !mgr->conf || !mgr->conf->palette || !Fonts || !Fonts[TDM_GRAPH_FONT]) return RC_BAD_ARGUMENT;
  cairo_text_extents_t te, xx;
  // text_lock is held while the shared font is used for measuring, and again for showing the text.
  // It is released for the box, which needs no font.
  pthread_mutex_lock(&text_lock);
  cairo_set_font_face(cr, cairo_scaled_font_get_font_face(Fonts[TDM_GRAPH_FONT]));
  cairo_set_font_size(cr, size);
  cairo_text_extents(cr, text, &te);
  cairo_text_extents(cr, "XX", &xx);
  pthread_mutex_unlock(&text_lock);
  // Texts under four bytes get a box a fifth wider than their ink, longer ones a single extra
  // pixel. The height comes from "XX" and not from the text, so labels of one size get boxes of
  // equal height.
  const double w = strlen(text) < 4 ? te.width * 1.2 : te.width + 1, h = xx.height;
  // Ink taller than "XX" lowers the baseline by the excess.
  const double lower = te.height > xx.height ? te.height - xx.height : 0;
  const double bx = horizontal < 0 ? x - w : horizontal == 0 ? x - w / 2 : x;
  const double by = vertical < 0 ? y - h : vertical == 0 ? y - h / 2 : y;
  cairo_rectangle(cr, bx - 2, by - 2, w + 5, h + 4);
  graph_colour(cr, mgr->conf, 28);
  // The path is kept so that the same rectangle can be stroked as the border.
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 1);
  cairo_set_dash(cr, nullptr, 0, 0);
  graph_colour(cr, mgr->conf, 27);
  cairo_stroke(cr);
  pthread_mutex_lock(&text_lock);
  cairo_set_font_face(cr, cairo_scaled_font_get_font_face(Fonts[TDM_GRAPH_FONT]));
  cairo_set_font_size(cr, size);
  // Subtracting x_bearing centres the ink itself; without it, glyphs that start right of their
  // origin would sit off centre.
  cairo_move_to(cr, bx + (w - te.width) / 2 - te.x_bearing, by + h + lower);
  cairo_show_text(cr, text);
  pthread_mutex_unlock(&text_lock);
  // Showing text leaves a current point behind it; clearing the path keeps the next drawing from
  // starting there.
  cairo_new_path(cr);
  return 0;
}

// ---- Graph pieces ----

struct graph_ctx {
  tide_mgr_st *m;
  tide_station_st *st;
  const conf_st *c;
  cairo_t *cr;
  int w, h, mode, zone;
};

// Returns a fractional column, with t_left at 0. At 120 seconds per pixel, one hour after t_left
// is column 30. Times outside the window give columns below 0 or beyond the width, which callers
// use to run shapes off the image.
static double col_of(const graph_ctx &g, int64_t t) { return (double)(t - g.m->t_left) / g.m->secs_per_px; }

// Fills the full height between two columns; an empty or reversed span paints nothing.
static void fill_cols(const graph_ctx &g, double x0, double x1, int id) {
  if (x1 <= x0) return;
  cairo_rectangle(g.cr, x0, 0, x1 - x0, g.h);
  graph_colour(g.cr, g.c, id);
  cairo_fill(g.cr);
}

// The sky event before the first one at or after t (or that one): where a walk starts.
static tide_event_st *walk_start(tide_station_st *st, int64_t t, int filter) {
  // Starting one event early tells the caller which state holds at the left edge. With no event at
  // or after t the walk starts at the last one, and the result is null only if that is missing
  // too.
  tide_event_st *e = auxTDGetNextTSEvent(st, t, filter);
  if (!e) return auxTDGetLastEvent(st, filter);
  tide_event_st *p = auxTDGetPrevEvent(st, e, filter);
  return p ? p : e;
}

static void draw_night(const graph_ctx &g) {
  tide_mgr_st *m = g.m;
  // Without a sunrise or sunset, as in polar day or night, the state at the left edge decides for
  // the whole width.
  if (!auxTDGetFirstEvent(g.st, TD_FILTER_SUN)) {
    if (!SKYSunIsUp(m->t_left, g.st->lat, g.st->lon)) fill_cols(g, -5, g.w + 5, 107);
    return;
  }
  int prev = 0, open = 0;
  double start = -5;
  for (tide_event_st *e = walk_start(g.st, m->t_left, TD_FILTER_SUN); e; e = auxTDGetNextEvent(g.st, e, TD_FILTER_SUN)) {
    // Repeats of the same type are skipped, so a second sunset in a row does not move the start of
    // an open night.
    if (e->type == prev) continue;
    prev = e->type;
    if (e->type == TD_EV_SUNSET) {
      start = col_of(g, e->time);
      open = 1;
    } else if (e->type == TD_EV_SUNRISE) {
      // A sunrise with no sunset before it means the night began before the walk, so the fill
      // starts just off the left edge.
      fill_cols(g, open ? start : -5, col_of(g, e->time) + 1, 107);
      open = 0;
    }
    // Tested after the event is handled, so that a sunrise past the right edge still closes the
    // night that runs up to it.
    if (e->time > m->t_right) break;
  }
  if (open) fill_cols(g, start, g.w + 5, 107);
}

// Picks the fill for the stretch that ends at this event, not the one that follows it; 0 means no
// fill. For tides, 110 marks stretches below zero: those ending in a low under zero or in a rise
// through the datum.
static int phase_colour(const tide_station_st *st, const tide_event_st *e) {
  if (st->flags & TD_ST_TIDE) {
    switch (e->type) {
      case TD_EV_HIGH: return 108;
      case TD_EV_LOW: return e->level < 0 ? 110 : 109;
      case TD_EV_DATUM_RISING: return 110;
      case TD_EV_DATUM_FALLING: return 109;
    }
    return 0;
  }
  switch (e->type) {
    case TD_EV_HIGH:
    case TD_EV_SLACK_EBB: return 108;
    case TD_EV_LOW:
    case TD_EV_SLACK_FLOOD: return 109;
  }
  return 0;
}

// The area between the curve and the zero row as a closed path: along the zero row to the first
// column, the curve, back down to the zero row at the last column.
static void area_path(cairo_t *cr, const double *rows, int first, int from, int to, double zero_y) {
  // rows[0] belongs to column first, so from and to must both lie within the columns that rows
  // covers.
  cairo_move_to(cr, from, zero_y);
  for (int x = from; x <= to; x++) cairo_line_to(cr, x, rows[x - first]);
  cairo_line_to(cr, to, zero_y);
  cairo_close_path(cr);
}

// Paints each band's part of the area between curve and zero row. rows holds count values starting
// at column first, and bands may be null only when n is 0.
int auxTDMFillBands(cairo_t *cr, const conf_st *c, const double *rows, int first, int count, double zero_y,
                    const tdm_band_st *bands, int n, int h) {
  if (!cr || !c || !c->palette || !rows || count < 2 || (n && !bands) || h < 1) return RC_BAD_ARGUMENT;
  const int last = first + count - 1;
  // Each band is its integer box as clip and only the curve's columns round it as path: inside the
  // box the path's edges and winding are the whole area's, so the pixels are those of the band
  // clipped by the whole area, without the cost of the whole curve for every band.
  for (int k = 0; k < n; k++) {
    const tdm_band_st &b = bands[k];
    // Empty bands and bands wholly outside the curve's columns are skipped, which also keeps from
    // and to in range below.
    if (b.x1 <= b.x0 || b.x1 < first || b.x0 > last) continue;
    // Two spare columns on each side put the path's upright ends outside the clip, so they leave
    // no soft edge inside the band. A band from 100 to 160 uses columns 98 to 162, cut to what
    // rows holds.
    const int from = b.x0 - 2 < first ? first : b.x0 - 2, to = b.x1 + 2 > last ? last : b.x1 + 2;
    // A clip can only shrink, so the state is saved and restored for each band; otherwise the
    // second band would be cut by the first one's box.
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, b.x0, 0, b.x1 - b.x0, h);
    cairo_clip(cr);
    area_path(cr, rows, first, from, to, zero_y);
    graph_colour(cr, c, b.id);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  // A cairo context keeps its first error, so one check after the loop covers all the bands.
  return cairo_status(cr) == CAIRO_STATUS_SUCCESS ? 0 : RC_NO_MEMORY;
}

static int draw_curve(const graph_ctx &g) {
  tide_mgr_st *m = g.m;
  cairo_t *cr = g.cr;
  // Columns run from -10 to w + 10 inclusive, which makes w + 21 rows: 821 for a width of 800. The
  // overhang hides the outline's upright ends outside the image.
  const int first = -10, count = g.w + 21;
  std::vector<double> rows((size_t)count);
  for (int x = first; x <= g.w + 10; x++) {
    const double level = TDGetTideLevel(g.st, m->t_left + (int64_t)(x * m->secs_per_px));
    double row = m->zero_y - level / m->level_per_px;
    // A level that is not finite is drawn on the zero row, so that one bad sample cannot spoil the
    // path.
    if (!isfinite(row)) row = m->zero_y;
    rows[x - first] = row;
  }
  std::vector<tdm_band_st> bands;
  // The first band has no earlier event to start from, so it begins just off the left edge.
  double prev = -5;
  for (tide_event_st *e = auxTDGetNextTSEvent(g.st, m->t_left, TD_FILTER_NOSKY); e;
       e = auxTDGetNextEvent(g.st, e, TD_FILTER_NOSKY)) {
    const double x = col_of(g, e->time);
    const int id = phase_colour(g.st, e);
    // Clamping keeps far-off events within a small integer range. The added pixel makes neighbours
    // overlap: with events at 100.4 and 250.7 the band is 100 to 252, and the next starts at 251,
    // leaving no gap.
    const double lo = fmin(fmax(round(prev), -20), g.w + 20), hi = fmin(fmax(round(x + 1), -20), g.w + 20);
    if (id) bands.push_back({(int)lo, (int)hi, id});
    prev = x;
    // The event that reaches the right edge is still used, since its band covers the last visible
    // stretch.
    if (e->time >= m->t_right) break;
  }
  const int rc = auxTDMFillBands(cr, g.c, rows.data(), first, count, m->zero_y, bands.data(), (int)bands.size(), g.h);
  cairo_new_path(cr);
  if (rc) return rc;
  // The outline is the closed area, so this stroke also draws the zero row.
  area_path(cr, rows.data(), first, first, g.w + 10, m->zero_y);
  graph_colour(cr, g.c, 27);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
  return 0;
}

static void vline(const graph_ctx &g, double x, double y0, double y1, double width) {
  cairo_move_to(g.cr, x, y0);
  cairo_line_to(g.cr, x, y1);
  cairo_set_line_width(g.cr, width);
  graph_colour(g.cr, g.c, 27);
  cairo_stroke(g.cr);
}

static void draw_hours(const graph_ctx &g) {
  tide_mgr_st *m = g.m;
  const double px_hour = 3600.0 / m->secs_per_px;
  // Written as a negated test so that a NaN also returns here.
  if (!(px_hour * 24 >= 2)) return;  // not even the day lines fit
  // If lines hour_step apart would be under two pixels from each other, only midnights are drawn.
  // At 0.1 pixels an hour, 12-hour lines would be 1.2 pixels apart, while daily ones are 2.4.
  const int step = px_hour * m->hour_step >= 2 ? m->hour_step : 24;
  const double size = fmin(14, floor(g.h / 40.0 + 4));
  time_t t = misc_timeround((time_t)m->t_left, 1, 0, 0, g.mode, g.zone);
  if (t == (time_t)TD_TIME_NONE) return;
  // The count bounds the loop on its own, whatever the time window holds.
  for (int n = 0; t <= m->t_right && n < 24 * (TDM_MAX_DAYS + 2); t += 3600, n++) {
    struct tm tm;
    if (!anytime(&t, &tm, g.mode, g.zone)) continue;
    // The hour comes from the converted time and not from the loop count, so lines and labels
    // follow the zone's clock.
    const int hh = tm.tm_hour;
    if (hh % step) continue;
    const double x = col_of(g, t);
    int label = 0;
    // Midnight gets a thick labelled line. Noon, and with finer steps the hours 6 and 18, then 3,
    // 9, 15 and 21, get thin labelled ones. The remaining hours stay between the top and bottom
    // margins without a label.
    if (hh == 0) {
      vline(g, x, 0, g.h, 3);
      label = 1;
    } else if (hh == 12 || ((hh == 3 || hh == 9 || hh == 15 || hh == 21) && step == 1) ||
               ((hh == 6 || hh == 18) && step < 4)) {
      vline(g, x, 0, g.h, 0.8);
      label = 1;
    } else {
      vline(g, x, m->graph_top, g.h - m->graph_bottom, 0.8);
    }
    if (!label) continue;
    char text[16];
    // The 12-hour form names midnight and noon separately, since subtracting 12 only works from 13
    // on: 15 becomes "03PM".
    if (g.c->clock_unit == 1) {
      if (hh == 0) snprintf(text, sizeof text, "12AM");
      else if (hh == 12) snprintf(text, sizeof text, "12PM");
      else if (hh > 12) snprintf(text, sizeof text, "%02dPM", hh - 12);
      else snprintf(text, sizeof text, "%02dAM", hh);
    } else {
      snprintf(text, sizeof text, "%02d", hh);
    }
    auxTDMDrawTextBox(m, g.cr, text, 0, -1, x, g.h - 10, size);
  }
}

static void draw_dates(const graph_ctx &g) {
  tide_mgr_st *m = g.m;
  if (!(86400.0 / m->secs_per_px >= 2)) return;
  const double size = fmin(22, floor(g.h / 30.0 + 5));
  time_t t = misc_timeround((time_t)m->t_left, 24, 0, 0, g.mode, g.zone);
  if (t == (time_t)TD_TIME_NONE) return;
  // Half a day is added so that the label stands midway between day lines instead of on one.
  t += 43200;
  for (int n = 0; t <= m->t_right && n < TDM_MAX_DAYS + 2; t += 86400, n++) {
    struct tm tm;
    char text[32];
    // strftime returns 0 if the text does not fit; that day is then left without a label.
    if (!anytime(&t, &tm, g.mode, g.zone) || !strftime(text, sizeof text, "%b %d", &tm)) continue;
    auxTDMDrawTextBox(m, g.cr, text, 0, 1, col_of(g, t), 10, size);
  }
}

static void hline(const graph_ctx &g, double row, double width) {
  cairo_move_to(g.cr, 0, row);
  cairo_line_to(g.cr, g.w, row);
  cairo_set_line_width(g.cr, width);
  graph_colour(g.cr, g.c, 27);
  cairo_stroke(g.cr);
}

static void scale_label(const graph_ctx &g, double row, double v, const char *unit, double size) {
  char text[48];
  // Whole values print without a decimal: 2 gives "2", 2.5 gives "2.5".
  if (v == floor(v)) snprintf(text, sizeof text, "%.0f%s", v, unit);
  else snprintf(text, sizeof text, "%.1f%s", v, unit);
  auxTDMDrawTextBox(g.m, g.cr, text, 1, 0, 5, row, size);
}

// Draws level lines outward from the zero row at a round step in the user's unit. The side with
// the larger absolute value sets the step for both.
static void draw_scale(const graph_ctx &g, double hi, double lo) {
  tide_mgr_st *m = g.m;
  double uh, ul;
  const char *unit = TDMUserValue(m, g.st, hi, &uh);
  TDMUserValue(m, g.st, lo, &ul);
  if (uh == 0 && ul == 0) return;
  const int upper = fabs(uh) >= fabs(ul);
  const double a = upper ? fabs(uh) : fabs(ul);
  double j = upper ? m->zero_y - m->graph_top : g.h - m->zero_y - m->graph_bottom;
  if (j < 10) j = 10;
  // Aims at one part for each 60 pixels of that side, and at least one.
  const int parts = (int)(j / 60) > 1 ? (int)(j / 60) : 1;
  // Takes 80% of an even part, then rounds to halves above 0.5, else to tenths with 0.1 as the
  // minimum. A side of 4 units over 240 pixels has 4 parts, so 0.8 becomes a step of 1.
  double s = 0.8 * a / parts;
  if (s > 0.5) s = round(s * 2) / 2;
  else s = fmax(0.1, round(s * 10) / 10);
  // level_per_px is in the station's own unit, so the rounded step is converted back before it
  // becomes pixels.
  const double d = from_user(m, g.st, s);
  const double step_px = d / m->level_per_px;
  // This also stops a zero or NaN step, with which the loops below could not move away from the
  // zero row.
  if (!(step_px >= 2)) return;  // a scale this dense says nothing
  const double size = fmin(20, floor(g.h / 30.0 + 5));
  for (int k = 1; k <= g.h; k++) {
    const double row = m->zero_y - k * step_px;
    if (!(row > m->graph_top)) break;
    hline(g, row, 1);
    scale_label(g, row, k * s, unit, size);
  }
  hline(g, m->zero_y, 3);
  char zero[24];
  snprintf(zero, sizeof zero, "0%s", unit);
  auxTDMDrawTextBox(m, g.cr, zero, 1, 0, 5, m->zero_y, size);
  for (int k = 1; k <= g.h; k++) {
    const double row = m->zero_y + k * step_px;
    if (!(row < g.h - m->graph_bottom)) break;
    hline(g, row, 1);
    // Below zero a tide is labelled with negative values, a current with its positive size.
    scale_label(g, row, (g.st->flags & TD_ST_TIDE) ? -k * s : k * s, unit, size);
  }
}

// Draws one moon-up period as a bar with rounded ends. A null rise means the moon was already up
// at the left edge, a null set that it is still up at the right one.
static void moon_band(const graph_ctx &g, const tide_event_st *rise, const tide_event_st *set) {
  if (rise && set && rise->moon_phase == 0 && set->moon_phase == 0) return;
  const double r = fmin(20, 0.05 * g.h);
  // An open end is put 1.5 radii outside the image, so its round cap does not show.
  const double x0 = rise ? col_of(g, rise->time) : -1.5 * r;
  const double x1 = set ? col_of(g, set->time) + 1 : g.w + 1.5 * r;
  const double y = g.m->graph_top + 0.6 * r;
  // The phase comes from the rise, failing that from the set, and is computed for the left edge
  // only when both are null.
  int phase = rise ? rise->moon_phase : set ? set->moon_phase : SKYMoonPhase(g.m->t_left);
  // A bar narrower than its two end caps would fold over itself, so only the icon is drawn then.
  if (x1 - x0 > 2 * r) {
    cairo_new_path(g.cr);
    cairo_arc(g.cr, x0 + r, y, r, M_PI / 2, 3 * M_PI / 2);
    cairo_arc(g.cr, x1 - r, y, r, -M_PI / 2, M_PI / 2);
    cairo_close_path(g.cr);
    graph_colour(g.cr, g.c, 105);
    cairo_fill_preserve(g.cr);
    cairo_set_line_width(g.cr, 1.5);
    graph_colour(g.cr, g.c, 27);
    cairo_stroke(g.cr);
  }
  // Phases 1 to 7 select icons 146 to 152; other values draw none.
  if (phase >= 1 && phase <= 7 && g.c->icons) S57IconDraw(g.cr, floor((x0 + x1) / 2), floor(y), g.c->icons, 145 + phase);
}

static void draw_moon(const graph_ctx &g) {
  tide_mgr_st *m = g.m;
  if (!auxTDGetFirstEvent(g.st, TD_FILTER_MOON)) {
    if (SKYMoonIsUp(m->t_left, g.st->lat, g.st->lon)) moon_band(g, nullptr, nullptr);
    return;
  }
  int prev = 0, first = 1;
  const tide_event_st *rise = nullptr;
  for (tide_event_st *e = walk_start(g.st, m->t_left, TD_FILTER_MOON); e; e = auxTDGetNextEvent(g.st, e, TD_FILTER_MOON)) {
    if (e->type == prev) continue;
    prev = e->type;
    if (e->type == TD_EV_MOONRISE) {
      rise = e;
    } else if (e->type == TD_EV_MOONSET && (rise || first)) {
      moon_band(g, rise, e);
      rise = nullptr;
    }
    first = 0;
    if (e->time > m->t_right) break;
  }
  // A rise still unmatched after the walk has its bar run off the right edge.
  if (rise) moon_band(g, rise, nullptr);
}

static void dot_marker(cairo_t *cr, const conf_st *c, double x, double y, int fill) {
  cairo_new_path(cr);
  cairo_arc(cr, x, y, 5, 0, 2 * M_PI);
  graph_colour(cr, c, fill);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 1.5);
  graph_colour(cr, c, 27);
  cairo_stroke(cr);
  // A line of no length with round caps paints a dot as wide as the line, which marks the centre.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 2);
  cairo_move_to(cr, x, y);
  cairo_line_to(cr, x, y);
  cairo_stroke(cr);
  // The default cap is put back because the caller goes on stroking with the same context.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

// Sets the scale fields in mgr, then paints the graph without the cursor. TDMDraw and draw_cursor
// rely on these fields afterwards, also when the saved pixels are reused.
int TDMDrawInt(tide_mgr_st *mgr) {
  if (!mgr || !mgr->conf || !mgr->conf->palette) return RC_BAD_ARGUMENT;
  tide_station_st *st = TDMGetCurrent(mgr);
  if (!st) return RC_NOT_FOUND;
  if (!mgr->image) return RC_BAD_ARGUMENT;
  const int w = mgr->graph_width, h = mgr->graph_height;
  if (w < 10 || h < 10 || mgr->t_right <= mgr->t_left) return RC_MALFORMED;
  graph_ctx g = {mgr, st, mgr->conf, nullptr, w, h, mgr->conf->tide_time_zone, st->tz_id};
  mgr->secs_per_px = (double)(mgr->t_right - mgr->t_left) / w;
  mgr->graph_top = mgr->graph_bottom = (int)(0.1 * h);
  const int hd = h - 2 * mgr->graph_top;
  // Scaling to 90% of the extremes lets peaks reach into the margins. With h = 400 and levels from
  // 4 to -0.4/0.9, hi is 3.6 and lo -0.4, so 320 rows span 4 units and zero_y is about 328; the
  // peak then lies near row 8.
  const double lo = 0.9 * TDMinLevel(st), hi = 0.9 * TDMaxLevel(st);
  // Flat means there is no usable level range. level_per_px is then 0, so code that divides by it
  // must test for this first.
  const int flat = !(hi > lo) || !isfinite(hi - lo);
  mgr->level_per_px = flat ? 0 : (hi - lo) / hd;
  mgr->zero_y = flat ? h / 2 : (int)(mgr->graph_top + hi / (hi - lo) * hd);
  const double days = (double)(mgr->t_right - mgr->t_left) / 86400.0;
  // Needs at least two pixels a day as well as the day limit; otherwise the curve, lines, labels
  // and markers are left out.
  const int fits = days <= TDM_MAX_DAYS && days * 2 <= w;

  cairo_t *cr = cairo_create(mgr->image);
  g.cr = cr;
  int rc = 0;
  // Requests the events for the window before the painters below walk the station's events.
  if (fits) TDGetTideEvents(st, mgr->t_left, mgr->t_right);
  // SOURCE replaces the old pixels, alpha included, so nothing of the previous graph shows
  // through; OVER then lets later layers blend.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  graph_colour(cr, g.c, 106);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // The order sets the layers: night lies under the curve, while lines, labels, moon bars and the
  // present-time marker go on top.
  if (fits) draw_night(g);
  if (fits && !flat) rc = draw_curve(g);
  if (rc == 0) {
    if (fits) draw_hours(g);
    if (fits) draw_dates(g);
    if (flat) hline(g, mgr->zero_y, 3);
    else if (fits) draw_scale(g, hi, lo);
    if (fits) draw_moon(g);
    const int64_t now = graph_now(mgr);
    if (fits && !flat && now >= mgr->t_left && now <= mgr->t_right)
      dot_marker(cr, g.c, round(col_of(g, now)), mgr->zero_y - TDGetTideLevel(st, now) / mgr->level_per_px, 71);
  }
  cairo_destroy(cr);
  cairo_surface_flush(mgr->image);
  // A flat graph is still painted with its zero line, but reported as malformed; TDMDraw keeps
  // such an image.
  if (rc == 0 && flat) rc = RC_MALFORMED;
  return rc;
}

// Draws on top of the finished graph. It must run after TDMDraw has saved the pixels, or the
// cursor would be stored with them.
static void draw_cursor(tide_mgr_st *mgr, tide_station_st *st) {
  const conf_st *c = mgr->conf;
  const int w = mgr->graph_width, h = mgr->graph_height;
  cairo_t *cr = cairo_create(mgr->image);
  const double cx = round((double)(mgr->cursor_time - mgr->t_left) / mgr->secs_per_px);
  const double level = TDGetTideLevel(st, mgr->cursor_time);
  // On a flat graph level_per_px is 0, so the cursor rests on the zero row.
  double cy = mgr->level_per_px > 0 ? mgr->zero_y - level / mgr->level_per_px : mgr->zero_y;
  if (!isfinite(cy)) cy = mgr->zero_y;
  cairo_move_to(cr, cx, 0);
  cairo_line_to(cr, cx, h);
  cairo_set_line_width(cr, 3.2);
  graph_colour(cr, c, 27);
  // The path is kept and stroked again, narrower, in the second colour, which leaves the first as
  // an edge on both sides.
  cairo_stroke_preserve(cr);
  cairo_set_line_width(cr, 1.6);
  graph_colour(cr, c, 24);
  cairo_stroke(cr);
  cairo_move_to(cr, 0, cy);
  cairo_line_to(cr, w, cy);
  cairo_stroke(cr);
  dot_marker(cr, c, cx, cy, 24);
  double v;
  const char *unit = TDMUserValue(mgr, st, level, &v);
  char vt[64], tt[48], line2[64];
  snprintf(vt, sizeof vt, v < 10 ? "%s: %.1f%s" : "%s: %.0f%s", (st->flags & TD_ST_TIDE) ? "Tide" : "Current", v, unit);
  Time2String(tt, sizeof tt, 3, (time_t)mgr->cursor_time, c->tide_time_zone, st->tz_id, c->clock_unit, 0);
  snprintf(line2, sizeof line2, "Time: %s", tt);
  const int32_t delta = (int32_t)fmin(5, floor(h / 200.0 + 1));
  txb_line_st lines[2] = {{TXB_LINE_BOLD, vt, delta, 0, 0}, {TXB_LINE_BOLD, line2, delta, 0, 0}};
  TXBDraw2(cr, mgr->conf, lines, 2, nullptr, 0, cx + 10, cy - 10, 0);
  cairo_destroy(cr);
  cairo_surface_flush(mgr->image);
}

// Fits the time window round the requested range, then repaints the graph or restores its saved
// pixels, and adds the cursor last. mgr owns both the image and the pixel copy.
int TDMDraw(tide_mgr_st *mgr, int64_t from, int64_t to, int x, int flags) {
  if (!mgr || !mgr->conf || !mgr->conf->palette) return RC_BAD_ARGUMENT;
  const int w = mgr->graph_width, h = mgr->graph_height;
  if (w < 10 || h < 10) return RC_MALFORMED;
  tide_station_st *st = TDMGetCurrent(mgr);
  if (!st) {
    if (mgr->image) cairo_surface_destroy(mgr->image);
    mgr->image = nullptr;
    return RC_NOT_FOUND;
  }
  const conf_st *c = mgr->conf;
  // The comparison needs the zone mode of the previous call, so it must come before tz_mode is
  // overwritten.
  int reuse = (flags & TDM_DRAW_REUSE) && c->tide_time_zone == mgr->tz_mode;
  mgr->tz_mode = c->tide_time_zone;
  const int mode = c->tide_time_zone, zone = st->tz_id;
  const time_t start = misc_timeround((time_t)from, 3, 0, 0, mode, zone);
  const time_t end0 = misc_timeround((time_t)to, 3, 0, 0, mode, zone);
  if (start == (time_t)TD_TIME_NONE || end0 == (time_t)TD_TIME_NONE) return RC_MALFORMED;
  // Three hours are added to the rounded end, so equal from and to still give a range that is not
  // empty.
  const int64_t end = (int64_t)end0 + 10800;
  if ((int64_t)start >= end) return RC_MALFORMED;
  const double q = (double)(end - (int64_t)start) / w;
  const double p = 3600.0 / q;
  // The closer the hours, the wider the step. One day over 800 pixels is 108 seconds a pixel, or
  // about 33 pixels an hour, which gives a line for each hour.
  mgr->hour_step = p > 30 ? 1 : p > 22 ? 2 : p > 12 ? 3 : p > 8 ? 6 : 12;
  mgr->graph_left = 80;
  mgr->graph_right = 20;
  // Widens the window by 80 and 20 pixels' worth of time at the unwidened scale. In the one-day
  // example that adds 8640 and 2160 seconds, so the final scale is 121.5 seconds a pixel.
  const int64_t tl = (int64_t)start - (int64_t)(80 * q), tr = end + (int64_t)(20 * q);
  // Must run before the new window and palette number are stored, as it compares them with the
  // last call's.
  if (tl != mgr->t_left || tr != mgr->t_right || c->palette_index != mgr->palette_no) reuse = 0;
  mgr->t_left = tl, mgr->t_right = tr;
  mgr->palette_no = c->palette_index;
  if (mgr->image && (cairo_image_surface_get_width(mgr->image) != w || cairo_image_surface_get_height(mgr->image) != h)) {
    cairo_surface_destroy(mgr->image);
    mgr->image = nullptr;
  }
  if (!mgr->image) {
    reuse = 0;
    mgr->image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // cairo returns an error surface instead of null, so the status has to be checked.
    if (cairo_surface_status(mgr->image) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(mgr->image);
      mgr->image = nullptr;
      return RC_NO_MEMORY;
    }
  }
  const size_t len = (size_t)cairo_image_surface_get_stride(mgr->image) * (size_t)h;
  int rc = 0;
  if (!mgr->pixels || mgr->pixels_len != len) {
    free(mgr->pixels);
    // The length is cleared first, so a failed allocation does not leave a size that belongs to
    // freed memory.
    mgr->pixels_len = 0;
    mgr->pixels = (unsigned char *)malloc(len);
    if (!mgr->pixels) return RC_NO_MEMORY;
    mgr->pixels_len = len;
    reuse = 0;
  }
  if (reuse) {
    // Writing to the surface's memory directly needs a flush before it and mark_dirty after it, so
    // that cairo notices the change.
    cairo_surface_flush(mgr->image);
    memcpy(cairo_image_surface_get_data(mgr->image), mgr->pixels, len);
    cairo_surface_mark_dirty(mgr->image);
  } else {
    rc = TDMDrawInt(mgr);
    if (rc == RC_NO_MEMORY) return rc;
    cairo_surface_flush(mgr->image);
    // Saved before the cursor is drawn, so a later reuse can move the cursor without repainting
    // the graph.
    memcpy(mgr->pixels, cairo_image_surface_get_data(mgr->image), len);
  }
  if (flags & TDM_DRAW_NOCURSOR) mgr->cursor_time = 0;
  // With both flags set this one wins, as it runs second. Without either, the stored time is kept,
  // so the cursor stays at its time when the window moves.
  if (flags & TDM_DRAW_CURSOR) mgr->cursor_time = (int64_t)(x * mgr->secs_per_px) + mgr->t_left;
  // Zero means no cursor; a time outside the window is kept but not drawn.
  if (mgr->cursor_time == 0 || mgr->cursor_time < mgr->t_left || mgr->cursor_time > mgr->t_right) return rc;
  draw_cursor(mgr, st);
  return rc;
}
