// Weather overlay: bands, chevrons, current arrows, wind barbs and isobars of the current step; the point query, current arrows and legend pictures.
#include <algorithm>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "base/conf.h"
#include "base/rc.h"
#include "base/units.h"
#include "charts/grid.h"
#include "charts/loader.h"
#include "charts/overlaycache.h"
#include "charts/ovltable.h"
#include "charts/view.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"
#include "symbols/pixels.h"
#include "weather/bandfill.h"
#include "weather/gribmgr.h"
#include "weather/thinline.h"

static const rgb_st *palette_of(const conf_st *conf) {
  if (conf && conf->palette) return conf->palette;
  return Palettes.palettes[0];
}

static void colour(cairo_t *cr, const rgb_st *pal, int id) {
  if (pal) cairo_set_source_rgba(cr, pal[id].r, pal[id].g, pal[id].b, pal[id].a);
}

// ---- current arrows ----

void auxDrawCurrent(cairo_t *cr, conf_st *conf, double x, double y, double speed, double angle) {
  if (!cr) return;
  double e = round(9.0 * speed) + 6.0;
  if (e > 32) e = 32;
  const double a[3] = {angle + M_PI, angle - 0.37699111843077515, angle + 0.37699111843077515};
  cairo_new_path(cr);
  for (int i = 0; i < 3; i++) {
    const double px = x + e * cos(a[i]), py = y + e * sin(a[i]);
    if (i == 0) cairo_move_to(cr, px, py);
    else cairo_line_to(cr, px, py);
  }
  cairo_close_path(cr);
  const rgb_st *pal = palette_of(conf);
  colour(cr, pal, speed > 1.6 ? 65 : speed > 0.8 ? 64 : speed > 0.4 ? 63 : 62);
  cairo_fill_preserve(cr);
  colour(cr, pal, 27);
  cairo_stroke(cr);
}

// ---- legend pictures ----


static void text_at(cairo_t *cr, double x, double y, const char *s) {
  if (!Fonts) return;
  pthread_mutex_lock(&text_lock);
  cairo_set_scaled_font(cr, Fonts[13]);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, s);
  pthread_mutex_unlock(&text_lock);
  cairo_new_path(cr);
}

static void measure(cairo_t *cr, int font, const char *s, double *w, double *h) {
  *w = *h = 0;
  if (!Fonts) return;
  cairo_text_extents_t te;
  pthread_mutex_lock(&text_lock);
  cairo_set_scaled_font(cr, Fonts[font]);
  cairo_text_extents(cr, s, &te);
  pthread_mutex_unlock(&text_lock);
  *w = te.width;
  *h = te.height;
}

static void scale_boxes(cairo_t *cr, const rgb_st *day, double top) {
  for (int i = 0; i < 12; i++) {
    cairo_rectangle(cr, 6 + 25 * i, top, 25, 15);
    colour(cr, day, 60 - i);
    cairo_fill_preserve(cr);
    colour(cr, day, 27);
    cairo_stroke(cr);
  }
}

static void paint_legends(grib_mgr_st *mgr) {
  const rgb_st *day = Palettes.palettes[0];
  static const int heights[4] = {44, 55, 55, 90};
  char t[16];
  for (int k = 0; k < 4; k++) {
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 330, heights[k]);
    mgr->legends[k] = s;
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || !day) continue;
    cairo_t *cr = cairo_create(s);
    double w, h;
    switch (k) {
      case 0:
        measure(cr, 13, "Force 12", &w, &h);
        colour(cr, day, 27);
        text_at(cr, 6, h + 1, "Wind Scale");
        scale_boxes(cr, day, h + 4);
        colour(cr, day, 27);
        text_at(cr, 6, 2 * h + 22, "Force 1");
        text_at(cr, 330 - (w + 20), 2 * h + 22, "Force 12");
        break;
      case 1:
        measure(cr, 13, "123", &w, &h);
        colour(cr, day, 27);
        text_at(cr, 6, h + 1, "Wave Height");
        scale_boxes(cr, day, h + 4);
        colour(cr, day, 27);
        for (int i = 0; i < 12; i += 2) {
          snprintf(t, sizeof t, "%d", 2 + 2 * i);
          text_at(cr, 6 + 25 * i - 4, 2 * h + 22, t);
        }
        for (int m = 0; m <= 7; m++) {
          snprintf(t, sizeof t, "%d", m);
          text_at(cr, 41.01 * m - 19, 3 * h + 23, t);
        }
        text_at(cr, 279, 2 * h + 22, "feet");
        text_at(cr, 279, 3 * h + 23, "meters");
        break;
      case 2:
        measure(cr, 13, "123", &w, &h);
        colour(cr, day, 27);
        text_at(cr, 6, h + 1, "Water Temp.");
        scale_boxes(cr, day, h + 4);
        colour(cr, day, 27);
        for (int j = 0; j <= 12; j += 2) {
          snprintf(t, sizeof t, "%d", 3 * j);
          text_at(cr, 6 + 25 * j - 6, 2 * h + 22, t);
        }
        for (int f = 35; f <= 95; f += 10) {
          snprintf(t, sizeof t, "%d", f);
          text_at(cr, (f - 32) * 125.0 / 27.0, 3 * h + 23, t);
        }
        text_at(cr, 316, 2 * h + 22, "C");
        text_at(cr, 316, 3 * h + 23, "F");
        break;
      default: {
        cairo_set_line_width(cr, 2);
        measure(cr, 13, "123", &w, &h);
        colour(cr, day, 27);
        text_at(cr, 65, h + 4, "Wind Barbs");
        text_at(cr, 215, h + 4, "Current Arrows");
        static const int ids[4] = {3, 4, 6, 11};
        for (int i = 0; i < 4; i++)
          if (GribIcons[0]) S57IconDraw(cr, 25 + 50 * i, 40, GribIcons[0], ids[i]);
        colour(cr, day, 27);
        static const char *labels[6] = {"10 Kts", "15 Kts", "25 Kts", "50 Kts", "1 Kts", "2 Kts"};
        static const int lx[6] = {5, 55, 105, 155, 220, 270};
        for (int i = 0; i < 6; i++) text_at(cr, lx[i], 75, labels[i]);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_width(cr, 1.2);
        cairo_set_dash(cr, nullptr, 0, 0);
        auxDrawCurrent(cr, mgr->conf, 235, 40, 0.51, M_PI / 2);
        auxDrawCurrent(cr, mgr->conf, 285, 40, 1.1, M_PI / 2);
        break;
      }
    }
    cairo_destroy(cr);
    cairo_surface_flush(s);
  }
}

int GribMgrInit(grib_mgr_st *mgr, conf_st *conf) {
  if (!mgr) return RC_BAD_ARGUMENT;
  mgr->conf = conf;
  auxGribReleasePins(mgr);
  memset(mgr->icon_cache, 0, sizeof mgr->icon_cache);
  mgr->next_cache = 0;
  for (auto &s : mgr->legends)
    if (s) cairo_surface_destroy(s), s = nullptr;
  paint_legends(mgr);
  if (conf) mgr->hidden = conf->grib_hide;
  return RC_OK;
}

// ---- point query ----

grib_point_st *GribGetPoint(grib_mgr_st *mgr, double lon, double lat) {
  if (!mgr || mgr->current < 0 || mgr->current >= mgr->count) return nullptr;
  grib_item_st *it = &mgr->items[mgr->current];
  if (!it->points || !isfinite(lon) || !isfinite(lat)) return nullptr;
  const bool global = GribItemGlobal(it);  // every longitude lies on it
  if (!((global || (lon >= it->env.minx - 0.2 && lon < it->env.maxx + 0.2)) && lat >= it->env.miny - 0.2 &&
        lat < it->env.maxy + 0.2))
    return nullptr;
  double c, r;
  if (it->projected) {
    double x, y;
    myCll2xy(&it->map, lat, lon, &x, &y);
    c = floor(x - 1 + 0.5);
    r = floor(y - 1 + 0.5);
  } else {
    double dx = lon - it->west;
    if (global) dx = fmod(dx, 360.0);
    if (dx < 0) dx += 360.0;
    c = it->width > 0 ? floor((it->nx - 1) * dx / it->width + 0.5) : 0;
    if (global && c == it->nx) c = 0;  // nearer the first column, one step past the last
    const double dy = it->env.maxy - it->env.miny;
    r = dy > 0 ? floor((lat - it->env.miny) * (it->ny - 1) / dy + 0.5) : 0;
  }
  if (!(c >= 0 && c < it->nx && r >= 0 && r < it->ny)) return nullptr;
  return &it->points[(size_t)r * it->nx + (size_t)c];
}

// ---- overlay ----

static void transform_lines(cr_contour_st *res, const trans_st &t) {
  for (int k = 0; k < res->count; k++)
    for (cr_line_st *l = res->levels[k].lines.first; l; l = l->next)
      for (cr_point_st *p = l->points.pts, *end = p + l->points.count; p < end; p++) {
        p->sx = t.a * p->x + t.b * p->y + t.c;
        p->sy = t.d * p->x + t.e * p->y + t.f;
      }
}

static void screen_positions(grib_item_st *it, const grid_st *grid, double lat_limit) {
  const trans_st &t = grid->trans;
  const double w = it->env.minx * M_PI / 180, e = it->env.maxx * M_PI / 180;
  double s = it->env.miny, n = it->env.maxy;
  if (s < -lat_limit) s = -lat_limit;
  if (s > lat_limit) s = lat_limit;
  if (n > lat_limit) n = lat_limit;
  if (n < -lat_limit) n = -lat_limit;
  const double ys = S57GridLat2Merc(s), yn = S57GridLat2Merc(n);
  const double cx[4] = {w, w, e, e}, cy[4] = {ys, yn, yn, ys};
  memset(&it->screen_env, 0, sizeof it->screen_env);
  for (int i = 0; i < 4; i++)
    EnvelopeMergePoint(&it->screen_env, t.a * cx[i] + t.b * cy[i] + t.c, t.d * cx[i] + t.e * cy[i] + t.f);
  for (int i = 0; i < it->npoints; i++) {
    grib_point_st *p = &it->points[i];
    p->sx = t.a * p->lon + t.b * p->merc_y + t.c;
    p->sy = t.d * p->lon + t.e * p->merc_y + t.f;
  }
  const int across = (it->nx + GRIB_BLOCK - 1) / GRIB_BLOCK, down = (it->ny + GRIB_BLOCK - 1) / GRIB_BLOCK;
  if (!it->blocks && it->nx > 0 && it->ny > 0) it->blocks = (gt_envelope_st *)malloc((size_t)across * down * sizeof(gt_envelope_st));
  if (it->blocks) {
    for (int b = 0; b < across * down; b++) it->blocks[b] = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (int r = 0; r < it->ny; r++)
      for (int c = 0; c < it->nx; c++) {
        const grib_point_st *p = &it->points[(size_t)r * it->nx + c];
        if (!isfinite(p->sx) || !isfinite(p->sy)) continue;
        gt_envelope_st &e = it->blocks[(r / GRIB_BLOCK) * across + c / GRIB_BLOCK];
        e.minx = std::min(e.minx, p->sx), e.maxx = std::max(e.maxx, p->sx);
        e.miny = std::min(e.miny, p->sy), e.maxy = std::max(e.maxy, p->sy);
      }
  }
  if (it->content & GRIB_PRESSURE) transform_lines(&it->isobars, t);
  if (it->content & GRIB_WAVE_HT) transform_lines(&it->waves, t);
  if (it->content & GRIB_RAIN) transform_lines(&it->rain, t);
  if (it->content & GRIB_WATER_TEMP) transform_lines(&it->wtemp, t);
}

struct frame_st {
  cairo_t *cr;
  view_st *view;
  const rgb_st *pal;
  conf_st *conf;
  double S, H, R;
  bool night;
  gt_envelope_st plane;  // the view widened by 50 pixels, in the plane of the contour points
};

// Lines wholly outside the view are left out of paths (their envelope is in the contour plane).
static inline bool line_visible(const frame_st &f, const cr_line_st *l) {
  return EnvelopeIntersects(&f.plane, &l->envelope);
}

static inline double vx(const frame_st &f, double sx) { return sx - f.view->env.minx; }
static inline double vy(const frame_st &f, double sy) { return f.view->env.maxy - sy; }
static inline bool in_view(const frame_st &f, double sx, double sy) {
  return EnvelopeContainsPointM(&f.view->env, sx, sy, 50);
}

// Calls fn(r, c, p) for the points of every step-th row and column that are in view, row by
// row: blocks of points whose screen box is off the view are passed over.
template <class Fn>
static void each_in_view(const frame_st &f, const grib_item_st *it, int step, Fn fn) {
  const int across = (it->nx + GRIB_BLOCK - 1) / GRIB_BLOCK;
  const gt_envelope_st &v = f.view->env;
  for (int r = 0; r < it->ny; r += step) {
    const gt_envelope_st *row = it->blocks ? it->blocks + (size_t)(r / GRIB_BLOCK) * across : nullptr;
    for (int c = 0; c < it->nx; c += step) {
      if (row && c % GRIB_BLOCK < step) {
        const gt_envelope_st &b = row[c / GRIB_BLOCK];
        if (!(b.maxx >= v.minx - 50 && b.minx < v.maxx + 50 && b.maxy >= v.miny - 50 && b.miny < v.maxy + 50)) {
          const int next = (c / GRIB_BLOCK + 1) * GRIB_BLOCK;  // the next block's first column of the step
          c = (next + step - 1) / step * step - step;
          continue;
        }
      }
      const grib_point_st *p = &it->points[(size_t)r * it->nx + c];
      if (in_view(f, p->sx, p->sy)) fn(r, c, p);
    }
  }
}

// Path sinks of ring_path and stroke_path: cr's path, or the rings of a band fill.
struct cairo_pen_st {
  cairo_t *cr;
  void move(double x, double y) { cairo_move_to(cr, x, y); }
  void line(double x, double y) { cairo_line_to(cr, x, y); }
  void close() { cairo_close_path(cr); }
};
struct band_pen_st {
  bf_fill_st *fill;
  void move(double x, double y) { bfMove(fill, x, y); }
  void line(double x, double y) { bfLine(fill, x, y); }
  void close() { bfClose(fill); }
};

// Adds one closed ring to be filled. Points less than a quarter pixel from the last one kept
// are left out (the last point always stays). A point whose two neighbours lie beyond the same
// side of the view as itself (widened by 2 pixels) moves onto that side: both its edges stay
// beyond, so every point of the view is wound round as often as before. A run of points moved
// onto one side keeps only its two ends. A ring reaching far beyond the view thus costs the
// rasteriser little more than its part in the view. The pen takes cairo's path or the band fill.
template <class Pen>
static void ring_path(Pen &out, const frame_st &f, const cr_line_st *l) {
  struct pt_st {
    double x, y;
    int code, side;
  };
  static thread_local std::vector<pt_st> pts;
  pts.clear();
  const double x0 = -2, y0 = -2, x1 = f.view->width + 2.0, y1 = f.view->height + 2.0;
  const cr_point_st *first = l->points.pts, *last = first + l->points.count - 1;
  for (const cr_point_st *p = first; p <= last; p++) {
    const double x = vx(f, p->sx), y = vy(f, p->sy);
    if (p != first && p != last && fabs(x - pts.back().x) < 0.25 && fabs(y - pts.back().y) < 0.25) continue;
    pts.push_back({x, y, (x < x0 ? 1 : x > x1 ? 2 : 0) | (y < y0 ? 4 : y > y1 ? 8 : 0), 0});
  }
  const size_t n = pts.size();
  if (n >= 3)
    for (size_t i = 0; i < n; i++) {
      const size_t before = i ? i - 1 : n - 1, after = i + 1 < n ? i + 1 : 0;  // round the ring
      const int common = pts[before].code & pts[i].code & pts[after].code;
      pt_st &q = pts[i];
      if (common & 1) q.x = x0, q.side = 1;
      else if (common & 2) q.x = x1, q.side = 2;
      else if (common & 4) q.y = y0, q.side = 4;
      else if (common & 8) q.y = y1, q.side = 8;
    }
  bool pen = false;
  for (size_t i = 0; i < n; i++) {
    const pt_st &q = pts[i];
    if (n >= 3 && q.side && pts[i ? i - 1 : n - 1].side == q.side && pts[i + 1 < n ? i + 1 : 0].side == q.side) continue;
    if (!pen) out.move(q.x, q.y);
    else out.line(q.x, q.y);
    pen = true;
  }
  if (pen) out.close();
}

// Which sides of the view (widened by 10 pixels) a point lies beyond: bits left, right, above, below.
static inline int outcode(const frame_st &f, double x, double y) {
  const double W = f.view->width, H = f.view->height;
  return (x < -10 ? 1 : x > W + 10 ? 2 : 0) | (y < -10 ? 4 : y > H + 10 ? 8 : 0);
}

// The path sink of stroke_path into a thin-line layer.
struct thin_pen_st {
  tl_layer_st *layer;
  double x = 0, y = 0, x0 = 0, y0 = 0;  // current point, start of the subpath
  void move(double px, double py) { x = x0 = px, y = y0 = py; }
  void line(double px, double py) {
    tlSegment(layer, x, y, px, py);
    x = px, y = py;
  }
  void close() { line(x0, y0); }
};

// Adds one line to be stroked: segments wholly beyond one side of the view are left out (the
// line goes on with a move), points less than a quarter pixel apart are merged.
template <class Pen>
static void stroke_path(Pen &pen_out, const frame_st &f, const cr_line_st *l, bool closed) {
  if (!l->points.count) return;
  const cr_point_st *first = l->points.pts, *last = first + l->points.count - 1;
  double lx = vx(f, first->sx), ly = vy(f, first->sy);
  int lc = outcode(f, lx, ly);
  bool pen = false, broken = false;  // pen: the path's current point is (lx, ly)
  auto segment = [&](double x, double y, bool last) {
    const int c = outcode(f, x, y);
    if (!last && fabs(x - lx) < 0.25 && fabs(y - ly) < 0.25) return;
    if (c & lc) {
      broken = true;
      pen = false;
    } else {
      if (!pen) pen_out.move(lx, ly);
      pen_out.line(x, y);
      pen = true;
    }
    lx = x, ly = y, lc = c;
  };
  for (const cr_point_st *p = first + 1; p <= last; p++) segment(vx(f, p->sx), vy(f, p->sy), p == last && !closed);
  if (!closed) return;
  if (!broken && pen) pen_out.close();
  else segment(vx(f, first->sx), vy(f, first->sy), true);
}

enum { BAND_RAIN, BAND_WTEMP, BAND_WAVES };

// A band is filled level over level on a layer of its own and then laid on the frame translucent.
// On a plain image frame that layer is one surface kept from frame to frame (a fresh one for each
// band costs a frame size of memory to map and clear); other targets get a group.
struct band_layer_st {
  cairo_surface_t *s = nullptr;
  ~band_layer_st() {
    if (s) cairo_surface_destroy(s);
  }
};
static thread_local band_layer_st band_layer;
// On a plain image frame with a clip of whole pixels the band is swept straight into the frame.
static thread_local bf_fill_st band_fill;

// Isobars and dots are drawn as thin lines into one coverage layer kept from frame to frame and
// laid in one colour: cairo's stroke of thousands of short anti-aliased segments costs a frame.
struct thin_layer_st {
  tl_layer_st l{};
  ~thin_layer_st() { tlFree(&l); }
};
static thread_local thin_layer_st thin_layer;

// The thin-line layer readied for lines of width on cr's target, or null where the target is
// not a plain image (those keep cairo's stroke).
static tl_layer_st *thin_begin(cairo_t *cr, double width) {
  if (!PxPlainImage(cr)) return nullptr;
  cairo_surface_t *t = cairo_get_target(cr);
  const int w = cairo_image_surface_get_width(t), h = cairo_image_surface_get_height(t);
  return tlBegin(&thin_layer.l, w, h, width) == RC_OK ? &thin_layer.l : nullptr;
}

// The context to fill the band into; band_end lays it on cr.
static cairo_t *band_begin(cairo_t *cr) {
  if (PxPlainImage(cr)) {
    cairo_surface_t *t = cairo_get_target(cr);
    const int w = cairo_image_surface_get_width(t), h = cairo_image_surface_get_height(t);
    cairo_surface_t *&s = band_layer.s;
    if (s && (cairo_image_surface_get_width(s) != w || cairo_image_surface_get_height(s) != h)) {
      cairo_surface_destroy(s);
      s = nullptr;
    }
    if (!s) s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
      cairo_t *b = cairo_create(s);
      cairo_set_operator(b, CAIRO_OPERATOR_CLEAR);
      cairo_paint(b);
      cairo_set_operator(b, CAIRO_OPERATOR_OVER);
      return b;
    }
    cairo_surface_destroy(s);
    s = nullptr;
  }
  cairo_push_group(cr);
  return cr;
}

static void band_end(cairo_t *cr, cairo_t *b, double alpha) {
  if (b == cr) {
    cairo_pop_group_to_source(cr);
  } else {
    cairo_destroy(b);
    cairo_set_source_surface(cr, band_layer.s, 0, 0);
  }
  cairo_paint_with_alpha(cr, alpha);
  if (b != cr) cairo_set_source_rgb(cr, 0, 0, 0);  // lets go of the layer
}

// Each level's rings fill together, even-odd, lowest level first: a ring around a lower region
// or around missing data (inside a band) is a hole of that band, never painted over.
static void draw_bands(const frame_st &f, const grib_item_st *it, const cr_contour_st *res, int kind) {
  const double alpha = kind == BAND_RAIN ? (f.night ? 0.6 : 0.8) : (f.night ? 0.4 : 0.8);
  const gt_envelope_st &e = it->screen_env;
  if (f.pal && bfCanLay(f.cr)) {
    // Straight into the frame: all levels swept at once, no layer.
    cairo_surface_t *t = cairo_get_target(f.cr);
    bf_fill_st *fill = &band_fill;
    const double x0 = vx(f, e.minx), y0 = vy(f, e.maxy);
    if (bfBegin(fill, cairo_image_surface_get_width(t), cairo_image_surface_get_height(t), x0, y0,
                x0 + (e.maxx - e.minx), y0 + (e.maxy - e.miny)) == RC_OK) {
      band_pen_st pen{fill};
      for (int L = 0; L < res->count; L++) {
        if (kind == BAND_WTEMP && L == 0) continue;
        const int id = kind == BAND_RAIN ? 62 + L : kind == BAND_WAVES ? 60 - L : 61 - L;
        bfLevel(fill, f.pal[id].r, f.pal[id].g, f.pal[id].b, f.pal[id].a);
        for (const cr_line_st *l = res->levels[L].lines.first; l; l = l->next)
          if ((l->flags & CR_LINE_CLOSED) && l->points.count && line_visible(f, l)) ring_path(pen, f, l);
      }
      bfLay(fill, f.cr, alpha);
      return;
    }
  }
  cairo_t *cr = band_begin(f.cr);
  cairo_rectangle(cr, vx(f, e.minx), vy(f, e.maxy), e.maxx - e.minx, e.maxy - e.miny);
  cairo_clip(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  for (int L = 0; L < res->count; L++) {
    if (kind == BAND_WTEMP && L == 0) continue;  // below the first level: no colour
    cairo_new_path(cr);
    bool any = false;
    cairo_pen_st pen{cr};
    for (const cr_line_st *l = res->levels[L].lines.first; l; l = l->next) {
      if (!(l->flags & CR_LINE_CLOSED) || !l->points.count || !line_visible(f, l)) continue;
      ring_path(pen, f, l);
      any = true;
    }
    if (!any) continue;
    const int id = kind == BAND_RAIN ? 62 + L : kind == BAND_WAVES ? 60 - L : 61 - L;
    colour(cr, f.pal, id);
    cairo_fill(cr);
  }
  cairo_reset_clip(cr);
  band_end(f.cr, cr, alpha);
}

static void draw_chevrons(const frame_st &f, const grib_item_st *it, int step) {
  cairo_t *cr = f.cr;
  const double sz = f.S < 0.5 * f.H ? 6 : 4;
  colour(cr, f.pal, 68);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr, 1.5);
  static const double d[7] = {3.2, 2.1, 1, 1, 1, 2.1, 3.2};
  static const double da[7] = {-1.7278759594743864, -1.0995574287564276, -M_PI / 2, 0,
                               M_PI / 2,            1.0995574287564276,  1.7278759594743864};
  each_in_view(f, it, step, [&](int, int, const grib_point_st *p) {
    if (p->missing & GRIB_WAVE_DIR) return;
    const double a = M_PI / 2 - (2 * M_PI - p->wave_dir * M_PI / 180.0) - f.R;
    const double x = vx(f, p->sx), y = vy(f, p->sy);
    cairo_new_path(cr);
    for (int k = 0; k < 7; k++) {
      const double px = x + d[k] * sz * cos(a + da[k]), py = y + d[k] * sz * sin(a + da[k]);
      if (k == 0) cairo_move_to(cr, px, py);
      else cairo_line_to(cr, px, py);
    }
    cairo_stroke(cr);
  });
}

// Dots at every fourth point of every fourth row, missing or not.
static void draw_dots(const frame_st &f, const grib_item_st *it) {
  cairo_t *cr = f.cr;
  static const double dash[2] = {0, 1};
  cairo_set_line_width(cr, 3);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_dash(cr, dash, 2, 0);
  colour(cr, f.pal, 27);
  if (tl_layer_st *tl = thin_begin(cr, 3)) {
    each_in_view(f, it, 4, [&](int, int, const grib_point_st *p) {
      tlSegment(tl, vx(f, p->sx), vy(f, p->sy), vx(f, p->sx), vy(f, p->sy));
    });
    tlLay(tl, cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    return;
  }
  cairo_new_path(cr);
  each_in_view(f, it, 4, [&](int, int, const grib_point_st *p) {
    cairo_move_to(cr, vx(f, p->sx), vy(f, p->sy));
    cairo_line_to(cr, vx(f, p->sx), vy(f, p->sy));
  });
  cairo_stroke(cr);
  cairo_set_dash(cr, nullptr, 0, 0);
}

// The point drawn for block (r, c): itself (step 1) or the strongest of its 2 x 2 block.
static const grib_point_st *pick(const grib_item_st *it, int r, int c, int step, int bit, bool wind) {
  const grib_point_st *p0 = &it->points[(size_t)r * it->nx + c];
  if (step == 1) return (p0->missing & bit) ? nullptr : p0;
  const int c1 = c + 1 < it->nx ? c + 1 : c, r1 = r + 1 < it->ny ? r + 1 : r;
  const grib_point_st *cand[4] = {p0, &it->points[(size_t)r * it->nx + c1], &it->points[(size_t)r1 * it->nx + c],
                                  &it->points[(size_t)r1 * it->nx + c1]};
  if (c + 1 >= it->nx) cand[1] = p0;
  if (r + 1 >= it->ny) cand[2] = p0;
  if (c + 1 >= it->nx || r + 1 >= it->ny) cand[3] = p0;
  const grib_point_st *best = nullptr;
  for (auto q : cand) {
    if (q->missing & bit) continue;
    const float v = wind ? q->wind_speed : q->cur_speed;
    if (!best || v > (wind ? best->wind_speed : best->cur_speed)) best = q;
  }
  return best;
}

static void draw_currents(const frame_st &f, const grib_item_st *it, int step) {
  cairo_t *cr = f.cr;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr, 1.2);
  cairo_set_dash(cr, nullptr, 0, 0);
  if (f.S > 2 * f.H) {
    draw_dots(f, it);
    return;
  }
  each_in_view(f, it, step, [&](int r, int c, const grib_point_st *p) {
    const grib_point_st *q = pick(it, r, c, step, GRIB_CURRENT, false);
    if (!q || q->cur_speed < 0.2057777777777778) return;
    auxDrawCurrent(cr, f.conf, vx(f, p->sx), vy(f, p->sy), q->cur_speed, q->cur_dir - M_PI / 2 - f.R);
  });
}

// Keeps the turned image a barb was just drawn from with a handle of its slot's own, so the
// ring's handle moving on does not let it go.
static void pin_barb(grib_mgr_st *mgr, icon_set_st *set, int id, int32_t angle) {
  if (id >= ICONS_GRIB_COUNT || set->entries[id].step <= 0) return;
  const int slot = S57IconCacheSlot(&set->entries[id], angle, nullptr, nullptr);
  if (slot < 0 || slot >= GRIB_PIN_SLOTS) return;
  if (mgr->pin_set != set) auxGribReleasePins(mgr);  // another palette's set
  if (!mgr->icon_pins) {
    mgr->icon_pins = (icon_cache_ref_st *)calloc((size_t)ICONS_GRIB_COUNT * GRIB_PIN_SLOTS, sizeof(icon_cache_ref_st));
    if (!mgr->icon_pins) return;
    mgr->pin_set = set;
  }
  icon_cache_ref_st *h = &mgr->icon_pins[id * GRIB_PIN_SLOTS + slot];
  if (h->set != set || h->id != id) S57IconRotatedGetCache(h, set, id, angle);
}

static void draw_barbs(const frame_st &f, grib_mgr_st *mgr, const grib_item_st *it, int step) {
  cairo_t *cr = f.cr;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_dash(cr, nullptr, 0, 0);
  if (f.S > 2 * f.H) {
    draw_dots(f, it);
    return;
  }
  const int pi = f.conf ? f.conf->palette_index : 0;
  icon_set_st *set = pi >= 0 && pi < 3 ? GribIcons[pi] : nullptr;
  if (!set) return;
  // On a plain image the barbs are laid straight into its pixels: cairo's own cost for each
  // small image was most of a barb's.
  px_target_st t{};
  bool direct = PxTargetBegin(&t, cr);
  each_in_view(f, it, step, [&](int r, int c, const grib_point_st *p) {
    const grib_point_st *q = pick(it, r, c, step, GRIB_WIND, true);
    if (!q) return;
    const double kn = round(q->wind_speed * 0.38876889848812096);
    const int id = 1 + (int)(kn < 31 ? kn : 31);
    double A = (q->wind_dir + M_PI - f.R) * 180.0 / M_PI;
    A -= 360.0 * floor(A / 360.0);
    const double x = trunc(vx(f, p->sx)), y = trunc(vy(f, p->sy));
    icon_cache_ref_st *h = &mgr->icon_cache[mgr->next_cache];
    int rc = direct ? S57IconRotatedBlitCache(&t, (int32_t)x, (int32_t)y, h, set, id, (int32_t)A) : 1;
    if (rc == 1) {
      PxTargetEnd(&t);  // cairo draws this one; the target is taken again after it
      rc = S57IconRotatedDrawCache(cr, x, y, h, set, id, (int32_t)A);
      direct = direct && PxTargetBegin(&t, cr);
    }
    if (rc == 0) pin_barb(mgr, set, id, (int32_t)A);
    mgr->next_cache = (mgr->next_cache + 1) % GRIB_ICON_CACHE;
  });
  PxTargetEnd(&t);
}

// The label of isobar level i, and its size; false when the level is not labelled at this scale.
static bool level_label(const frame_st &f, const cr_contour_st &res, int i, char (&text)[8], double *tw, double *th) {
  const int unit = f.conf ? f.conf->pressure_unit : 1;
  text[0] = 0;
  *tw = *th = 0;
  if ((i & 1) && f.S > 0.3 * f.H) return false;
  double v = res.levels[i].value;
  PressureConvert(&v, unit, 1, res.levels[i].value);
  if (unit == 2) snprintf(text, sizeof text, "%.2f", v);
  else snprintf(text, sizeof text, "%d", (int)v);
  measure(f.cr, 12, text, tw, th);
  return true;
}

// Labels of one line, spacing pixels of its course apart, in boxes.
static void line_labels(const frame_st &f, const cr_line_st *l, const char *text, double tw, double th, double spacing) {
  cairo_t *cr = f.cr;
  double sum = 0;
  const cr_point_st *prev = nullptr;
  for (const cr_point_st *p = l->points.pts, *end = p + l->points.count; p < end; p++) {
    if (prev) {
      const double dx = p->sx - prev->sx, dy = p->sy - prev->sy;
      sum += sqrt(dx * dx + dy * dy);
    }
    prev = p;
    if (sum < spacing) continue;
    sum = 0;
    if (!in_view(f, p->sx, p->sy)) continue;
    const double x = vx(f, p->sx) - tw / 2, y = vy(f, p->sy) - th / 2;
    cairo_rectangle(cr, x - 2, y - 2, tw + 6, th + 6);
    colour(cr, f.pal, 28);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1);
    colour(cr, f.pal, 27);
    cairo_stroke(cr);
    pthread_mutex_lock(&text_lock);
    cairo_set_scaled_font(cr, Fonts[12]);
    cairo_move_to(cr, x, y + th);
    cairo_show_text(cr, text);
    pthread_mutex_unlock(&text_lock);
    cairo_new_path(cr);
  }
}

// On a plain image all lines go into one coverage laid at once, the labels over them; other
// targets stroke line by line, each line's labels after it.
static void draw_isobars(const frame_st &f, const grib_item_st *it) {
  cairo_t *cr = f.cr;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_dash(cr, nullptr, 0, 0);
  const double D = f.S <= 0.6 * f.H ? 4 : f.S <= f.H ? 2 : 1;
  const double spacing = f.view->width / D;
  const cr_contour_st &res = it->isobars;
  tl_layer_st *tl = thin_begin(cr, 1.5);
  for (int i = 0; i < res.count; i++) {
    if ((i & 1) && f.S > 0.6 * f.H) continue;
    char text[8];
    double tw, th;
    const bool labelled = !tl && level_label(f, res, i, text, &tw, &th);
    for (const cr_line_st *l = res.levels[i].lines.first; l; l = l->next) {
      if (!line_visible(f, l)) continue;
      if (tl) {
        thin_pen_st pen{tl};
        stroke_path(pen, f, l, (l->flags & CR_LINE_CLOSED) != 0);
        continue;
      }
      cairo_set_line_width(cr, 1.5);
      cairo_new_path(cr);
      cairo_pen_st pen{cr};
      stroke_path(pen, f, l, (l->flags & CR_LINE_CLOSED) != 0);
      colour(cr, f.pal, 27);
      cairo_stroke(cr);
      if (labelled && Fonts) line_labels(f, l, text, tw, th, spacing);
    }
  }
  if (!tl) return;
  colour(cr, f.pal, 27);
  tlLay(tl, cr);
  if (!Fonts) return;
  for (int i = 0; i < res.count; i++) {
    if ((i & 1) && f.S > 0.6 * f.H) continue;
    char text[8];
    double tw, th;
    if (!level_label(f, res, i, text, &tw, &th)) continue;
    for (const cr_line_st *l = res.levels[i].lines.first; l; l = l->next)
      if (line_visible(f, l)) line_labels(f, l, text, tw, th, spacing);
  }
}

int GribViewDraw(view_st *view, grib_mgr_st *mgr) {
  if (!view || !mgr || !view->loader || !view->loader->grid) return RC_BAD_ARGUMENT;
  if (mgr->count < 1 || mgr->current < 0 || mgr->current >= mgr->count) return RC_NOT_FOUND;
  grib_item_st *it = &mgr->items[mgr->current];
  // A step whose reading failed once is drawn no more; its error went out with that frame.
  if (it->failed) return RC_OK;
  if (!it->points) {
    const int rc = GribLoadItem(it);
    if (rc != 0) return rc;
  }
  if (!view->cr) return RC_BAD_ARGUMENT;
  const grid_st *grid = view->loader->grid;
  frame_st f;
  f.cr = view->cr;
  f.view = view;
  f.conf = mgr->conf ? mgr->conf : view->conf;
  f.pal = palette_of(f.conf);
  f.S = grid->scale;
  f.H = it->scale_hint;
  f.R = grid->rotation_rad;
  f.night = f.conf && f.conf->palette_index == 1;
  if (f.S < 0.1 * f.H) return RC_OK;
  const gt_envelope_st wide = {view->env.minx - 50, view->env.miny - 50, view->env.maxx + 50, view->env.maxy + 50};
  if (GTGridBackWorkEnv(grid, &wide, &f.plane) != 0) f.plane = {-1e300, -1e300, 1e300, 1e300};
  const uint32_t stamp = (uint32_t)view->loader->grid_epoch;
  if (it->screen_stamp != stamp || stamp == 0) {
    screen_positions(it, grid, f.conf ? f.conf->lat_limit : 85.0);
    it->screen_stamp = stamp;
  }
  const int step = f.S < f.H ? 1 : 2;
  const int c = it->content, h = mgr->hidden;
  cairo_save(f.cr);
  if ((c & GRIB_RAIN) && !(h & GRIB_HIDE_RAIN)) draw_bands(f, it, &it->rain, BAND_RAIN);
  if ((c & GRIB_WATER_TEMP) && !(h & GRIB_HIDE_WTEMP)) draw_bands(f, it, &it->wtemp, BAND_WTEMP);
  if ((c & GRIB_WAVE_HT) && !(h & GRIB_HIDE_WAVES)) draw_bands(f, it, &it->waves, BAND_WAVES);
  if ((c & GRIB_WAVE_DIR) && !(h & GRIB_HIDE_WAVE_DIR) && f.S <= 2 * f.H) draw_chevrons(f, it, step);
  if ((c & GRIB_CURRENT) && !(h & GRIB_HIDE_CURRENT)) draw_currents(f, it, step);
  if ((c & GRIB_WIND) && !(h & GRIB_HIDE_WIND)) draw_barbs(f, mgr, it, step);
  if ((c & GRIB_PRESSURE) && !(h & GRIB_HIDE_ISOBARS)) draw_isobars(f, it);
  cairo_restore(f.cr);
  return RC_OK;
}

// ---- registration ----

static int gribDraw(view_st *view, void *mgr) { return GribViewDraw(view, (grib_mgr_st *)mgr); }

static void hash_contours(uint64_t *h, const cr_contour_st &c) {
  OvlHashP(h, c.levels);
  OvlHashWord(h, (uint64_t)(uint32_t)c.count);
}

// What the weather layer shows: the step shown and its data (GribDataGen moves with every read
// or contour), the layers switched off, the settings when they are not the view's (those are in
// the frame's key with the view's place). 0 while nothing is drawn.
static int gribKey(view_st *view, void *rec, uint64_t *key) {
  const grib_mgr_st *mgr = (const grib_mgr_st *)rec;
  *key = 0;
  if (mgr->count < 1 || mgr->current < 0 || mgr->current >= mgr->count) return 0;
  const grib_item_st *it = &mgr->items[mgr->current];
  uint64_t h = 0x4752494b;
  if (mgr->conf && mgr->conf != view->conf) OvlHashBytes(&h, mgr->conf, sizeof *mgr->conf);
  OvlHashWord(&h, GribDataGen());
  OvlHashWord(&h, ((uint64_t)(uint32_t)mgr->hidden << 32) ^ (uint32_t)mgr->current);
  OvlHashP(&h, mgr->items);
  OvlHashWord(&h, (uint64_t)(uint32_t)mgr->count);
  OvlHashP(&h, it->points);
  OvlHashWord(&h, ((uint64_t)(uint32_t)it->content << 32) ^ (uint32_t)it->failed);
  OvlHashWord(&h, (uint64_t)(uint32_t)it->scale_hint);
  hash_contours(&h, it->isobars);
  hash_contours(&h, it->waves);
  hash_contours(&h, it->rain);
  hash_contours(&h, it->wtemp);
  *key = h;
  return 0;
}

int GribRegisterOverlay(grib_mgr_st *mgr, view_st *view) {
  if (!mgr || !view) return RC_BAD_ARGUMENT;
  ovl_row_st row = {};
  row.name = GRIB_OVERLAY;
  row.order = OVL_ORDER_WEATHER;
  row.pass = VIEW_OVERLAYS_FRAME;
  row.layer = -1;
  row.flags = OVL_NOT_DRAGGING;
  row.key = gribKey;
  row.draw = gribDraw;
  row.rec = mgr;
  return ViewOverlayRegister(view, &row);
}
