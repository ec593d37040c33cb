// AIS target drawing over the chart view and selection of a target under the pointer.
#include "ship/aisdraw.h"

#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "base/rc.h"
#include "base/conf.h"
#include "base/cpa.h"
#include "base/gtime.h"
#include "base/units.h"
#include "charts/grid.h"
#include "charts/loader.h"
#include "charts/overlaycache.h"
#include "charts/view.h"
#include "ship/aistable.h"
#include "ship/shiploop.h"
#include "symbols/atlas.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"
#include "symbols/pixels.h"
#include "symbols/textbox.h"

// Validity and flag bits sent by the instrument side.
#define AIS_V_STATIC 0x1u
#define AIS_V_POS 0x2u
#define AIS_V_SOG 0x4u
#define AIS_V_COG 0x8u
#define AIS_V_HDG 0x10u
#define AIS_F_STATIONARY 0x10u
#define AIS_F_SAILING 0x20u
#define AIS_F_CPA 0x1000u
#define AIS_F_IGNORED 0x2000u

static double merc_y(double lat) {
  double s = sin(lat * M_PI / 180);
  return 0.5 * log((1 + s) / (1 - s));
}

int aisShipTrans(ais_ship_st *t, void *, const trans_st *tr) {
  if (!t || !tr) return RC_BAD_ARGUMENT;
  double X = t->drawn_lon * M_PI / 180, Y = merc_y(t->drawn_lat);
  t->px = tr->a * X + tr->b * Y + tr->c;
  t->py = tr->d * X + tr->e * Y + tr->f;
  return 0;
}

static void set_colour(cairo_t *cr, const conf_st *conf, int id) {
  const rgb_st *pal = conf && conf->palette ? conf->palette : Palettes.palettes[0];
  if (!pal) return cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_source_rgba(cr, pal[id].r, pal[id].g, pal[id].b, pal[id].a);
}

// A target whose position may be shown: valid, finite, within the longitudes and the latitude limit.
static bool target_shown(const ais_ship_st *t, double lat_limit) {
  return (t->valid & AIS_V_POS) && isfinite(t->lon) && isfinite(t->lat) && isfinite(t->drawn_lon) &&
         isfinite(t->drawn_lat) && fabs(t->drawn_lon) <= 180 && fabs(t->drawn_lat) <= lat_limit &&
         fabs(t->lon) <= 180 && fabs(t->lat) <= lat_limit;
}

static grid_st *view_grid(const view_st *v) { return v && v->loader ? v->loader->grid : nullptr; }

static void update_trans(ais_table_st *table, const grid_st *grid) {
  if (table->grid_version != grid->epoch || table->grid_version == 0) {
    S57Grid2Transform(grid, &table->trans);
    table->grid_version = grid->epoch;
  }
}

static void update_pixel(ais_table_st *table, ais_ship_st *t) {
  if (t->pixel_version != table->grid_version) {
    aisShipTrans(t, nullptr, &table->trans);
    t->pixel_version = table->grid_version;
  }
}

// The target's grid pixels at the copy nearest the view's centre: across the date line a target
// east of 180 degrees lies one turn round from a view west of it.
static void view_pixel(const grid_st *grid, const gt_envelope_st &e, const ais_ship_st *t, double *x, double *y) {
  double dx = 0, dy = 0;
  S57GridTurn(grid, &dx, &dy);
  int k = S57GridNearestTurn(grid, t->px, t->py, (e.minx + e.maxx) / 2, (e.miny + e.maxy) / 2);
  *x = t->px + k * dx;
  *y = t->py + k * dy;
}

static bool outside(const gt_envelope_st &e, double x, double y, double m) {
  return !(isfinite(x) && isfinite(y) && x >= e.minx - m && x <= e.maxx + m && y >= e.miny - m && y <= e.maxy + m);
}

static void set_line(ais_ship_st *t, int i, const char *text) {
  if (strcmp(t->label_text[i], text) != 0) {
    snprintf(t->label_text[i], sizeof t->label_text[i], "%s", text);
    t->label[i].width = t->label[i].height = 0;
  }
  t->label[i].text = t->label_text[i];
  t->label[i].size_delta = 0;
  t->label[i].flags = 0;
}

// Fills the label's lines of the target; their count.
static int label_lines(conf_st *conf, ais_ship_st *t, txb_line_st *lines) {
  char buf[64], sp[32];
  int n = 0;
  if (t->name[0]) {
    snprintf(buf, sizeof buf, "\"%s\"", t->name);
    set_line(t, 0, buf);
    lines[n++] = t->label[0];
  }
  if (t->country >= 1 && t->country <= 245)
    snprintf(buf, sizeof buf, "MMSI: %09u (%s)", t->mmsi, isoCountries[t->country].alpha3);
  else
    snprintf(buf, sizeof buf, "MMSI: %09u", t->mmsi);
  set_line(t, 1, buf);
  lines[n++] = t->label[1];
  Speed2String(sp, sizeof sp, conf->speed_unit, 0, t->sog);
  int cog = isfinite(t->cog) ? (((int)floor(t->cog + 0.5)) % 360 + 360) % 360 : 0;
  snprintf(buf, sizeof buf, "COG: %03d%sT SOG: %s", cog, "\xc2\xb0", sp);
  set_line(t, 2, buf);
  lines[n++] = t->label[2];
  Time2String(buf, sizeof buf, 2, (time_t)t->report_time, conf->time_zone == 0 ? 0 : 1, 0, conf->clock_unit == 1, 1);
  set_line(t, 3, buf);
  lines[n++] = t->label[3];
  return n;
}

// Keeps the measured sizes of the lines for the next frame.
static void keep_sizes(ais_ship_st *t, const txb_line_st *lines) {
  int k = 0;
  for (int i = t->name[0] ? 0 : 1; i < 4; i++, k++) {
    t->label[i].width = lines[k].width;
    t->label[i].height = lines[k].height;
  }
}

// Measures the lines not measured yet, by a drawing on a one-pixel scratch picture (the text
// box measures under the text lock, as it does when it draws).
static void measure_label(conf_st *conf, ais_ship_st *t, txb_line_st *lines, int n) {
  bool all = true;
  for (int i = 0; i < n; i++) all = all && lines[i].width != 0 && lines[i].height != 0;
  if (all) return;
  cairo_surface_t *scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t *cr = cairo_create(scratch);
  TXBDraw2(cr, conf, lines, n, nullptr, 0, -1000, -1000, 0);
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
  keep_sizes(t, lines);
}

// The label's top-left text corner from the target's screen point.
#define LABEL_DX 16
#define LABEL_DY 14
// Pixels of ink beyond the text box's fill (glyph bearings) and of antialiasing beyond any stroke.
#define INK_MARGIN 6
#define AA_MARGIN 3

// Label pictures, shared by every view and thread: a label's box is painted once with the text
// box drawing (under the text lock) and then only copied, at whole pixels. Keyed by the lines'
// texts and sizes, the palette and the fonts; the map is emptied when it grows past its cap.
#define LABEL_PICS_CAP 1024
static pthread_mutex_t label_pics_lock = PTHREAD_MUTEX_INITIALIZER;
// Kept for the whole run (never destroyed, so no thread finds it gone at exit).
static std::unordered_map<uint64_t, cairo_surface_t *> &label_pics = *new std::unordered_map<uint64_t, cairo_surface_t *>;

static uint64_t label_key(const conf_st *conf, const txb_line_st *lines, int n) {
  uint64_t h = 0x4c41424c;
  OvlHashP(&h, conf->palette);
  OvlHashP(&h, Fonts);
  for (int i = 0; i < n; i++) {
    OvlHashS(&h, lines[i].text);
    OvlHashWord(&h, ((uint64_t)(uint32_t)lines[i].flags << 32) ^ (uint32_t)lines[i].size_delta);
    OvlHashD(&h, lines[i].width);
    OvlHashD(&h, lines[i].height);
  }
  return h;
}

// The label's picture (a reference the caller destroys): text corner at (INK_MARGIN + 3,
// INK_MARGIN + 3). Null when it cannot be made.
static cairo_surface_t *label_picture(conf_st *conf, txb_line_st *lines, int n) {
  const uint64_t key = label_key(conf, lines, n);
  pthread_mutex_lock(&label_pics_lock);
  auto it = label_pics.find(key);
  cairo_surface_t *pic = it != label_pics.end() ? cairo_surface_reference(it->second) : nullptr;
  pthread_mutex_unlock(&label_pics_lock);
  if (pic) return pic;
  double w = 0, h = 0;
  for (int i = 0; i < n; i++) {
    h += 1.25 * lines[i].height;
    if (lines[i].width > w) w = lines[i].width;
  }
  pic = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, (int)ceil(w) + 6 + 2 * INK_MARGIN,
                                   (int)ceil(h) + 6 + 2 * INK_MARGIN);
  if (cairo_surface_status(pic) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(pic);
    return nullptr;
  }
  cairo_t *cr = cairo_create(pic);
  int rc = TXBDraw2(cr, conf, lines, n, nullptr, 0, INK_MARGIN + 3, INK_MARGIN + 3, 0);
  cairo_destroy(cr);
  if (rc != 0) {
    cairo_surface_destroy(pic);
    return nullptr;
  }
  cairo_surface_flush(pic);
  pthread_mutex_lock(&label_pics_lock);
  if (label_pics.size() >= LABEL_PICS_CAP) {
    for (auto &e : label_pics) cairo_surface_destroy(e.second);
    label_pics.clear();
  }
  auto ins = label_pics.emplace(key, pic);
  if (ins.second) {
    cairo_surface_reference(pic);
  } else {
    // Another thread made it meanwhile: use that one.
    cairo_surface_destroy(pic);
    pic = cairo_surface_reference(ins.first->second);
  }
  pthread_mutex_unlock(&label_pics_lock);
  return pic;
}

// Draws a label with its text corner at (floor(x), floor(y)) from its picture.
static void draw_label(cairo_t *cr, conf_st *conf, ais_ship_st *t, double x, double y) {
  txb_line_st lines[4];
  int n = label_lines(conf, t, lines);
  measure_label(conf, t, lines, n);
  cairo_surface_t *pic = label_picture(conf, lines, n);
  if (!pic) return;
  const double px = floor(x) - 3 - INK_MARGIN, py = floor(y) - 3 - INK_MARGIN;
  // The drawing library's per-picture state is not thread-safe when one picture is a source on
  // two threads at once: a shared picture is painted under the store's lock.
  pthread_mutex_lock(&label_pics_lock);
  cairo_set_source_surface(cr, pic, px, py);
  cairo_new_path(cr);
  cairo_rectangle(cr, px, py, cairo_image_surface_get_width(pic), cairo_image_surface_get_height(pic));
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  pthread_mutex_unlock(&label_pics_lock);
  cairo_surface_destroy(pic);
}

// What one target draws, worked out before anything is drawn so that its pixel box is known.
struct plan_st {
  ais_ship_st *t;
  double sx, sy;
  bool outline, vector, symbol, label;
  int colour;
  double poly[5][2], dot;
  double v, p, ux, uy;  // vector length, mark period, unit direction
  int id, ang;
  ovl_item_st item;
  bool planned;  // false: only item is known (taken over from the layer)
};

static void box_add(double *b, double x, double y, double m) {
  if (x - m < b[0]) b[0] = x - m;
  if (y - m < b[1]) b[1] = y - m;
  if (x + m > b[2]) b[2] = x + m;
  if (y + m > b[3]) b[3] = y + m;
}

static ovl_box_st pixel_box(const double *b) {
  const int32_t x = (int32_t)floor(b[0]), y = (int32_t)floor(b[1]);
  return {x, y, (int32_t)ceil(b[2]) - x, (int32_t)ceil(b[3]) - y};
}

// Pieces of a vector from (x, y) along (ux, uy) for length v, stroked within m of its line: a
// box per block's length of it, only where it may meet the width x height picture.
static void vector_pieces(double x, double y, double ux, double uy, double v, double m, double width, double height,
                          std::vector<ovl_box_st> *out) {
  // The stretch of the line within the picture grown by m (clipped as a ray, one axis at a time).
  double t0 = 0, t1 = v;
  const double lo[2] = {-m, -m}, hi[2] = {width + m, height + m}, p[2] = {x, y}, d[2] = {ux, uy};
  for (int a = 0; a < 2; a++) {
    if (d[a] == 0) {
      if (p[a] < lo[a] || p[a] > hi[a]) return;
      continue;
    }
    double ta = (lo[a] - p[a]) / d[a], tb = (hi[a] - p[a]) / d[a];
    if (ta > tb) std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
  }
  if (!(t0 <= t1)) return;
  for (double a = floor(t0 / OVL_BLOCK) * OVL_BLOCK; a < t1; a += OVL_BLOCK) {
    const double b = std::min(a + OVL_BLOCK, v);
    double box[4] = {x + a * ux - m, y + a * uy - m, x + a * ux + m, y + a * uy + m};
    box_add(box, x + b * ux, y + b * uy, m);
    out->push_back(pixel_box(box));
  }
}

// What the planning of every target of a frame shares.
struct plan_ctx_st {
  view_st *view;
  ais_table_st *table;
  conf_st *conf;
  grid_st *grid;
  int N;
  bool hide_stat, vectors;
  double lat_limit, minutes, rot;
  gt_envelope_st env;
};

static plan_ctx_st plan_start(view_st *view, ais_table_st *table, conf_st *conf, grid_st *grid) {
  plan_ctx_st c;
  c.view = view;
  c.table = table;
  c.conf = conf;
  c.grid = grid;
  c.N = grid->scale;
  c.hide_stat = (conf->display_flags & AIS_DF_HIDE_STATIONARY) || c.N >= 1000000;
  c.vectors = c.N < 250000;
  c.lat_limit = conf->lat_limit > 0 ? conf->lat_limit : 85.0;
  c.minutes = conf->vector_minutes > 0 ? conf->vector_minutes : 5;
  c.rot = grid->rotation;
  c.env = view->env;
  update_trans(table, grid);
  return c;
}

// Plans one target: its box, pieces (the symbol with its outline, the label, the vector block by
// block, appended to pieces) and key into *out, order left at 0. false when it is not drawn.
// Table mutex held.
static bool plan_one(const plan_ctx_st &ctx, ais_ship_st *t, plan_st *out, std::vector<ovl_box_st> *pieces) {
  view_st *view = ctx.view;
  conf_st *conf = ctx.conf;
  grid_st *grid = ctx.grid;
  const int N = ctx.N;
  const bool vectors = ctx.vectors;
  const double minutes = ctx.minutes, rot = ctx.rot;
  const gt_envelope_st env = ctx.env;
  {
    if (!target_shown(t, ctx.lat_limit)) return false;
    if ((t->flags & AIS_F_STATIONARY) && ctx.hide_stat) return false;
    if (t->flags & AIS_F_IGNORED) return false;
    update_pixel(ctx.table, t);
    t->local &= ~AIS_L_OUTLINE;
    double k = 0;
    // The scale at the latitude to a hundredth of a degree (a length off by a part in ten
    // thousand at most): a target moving keeps its vector's picture.
    S57GridDistance2Dots(grid, 0, &k, floor(t->drawn_lat * 100 + 0.5) / 100, 1.0);
    if (!isfinite(k) || k < 0) k = 0;
    const double len = ((double)t->to_bow + t->to_stern) * k;
    const bool outline = !(conf->display_flags & AIS_DF_NO_OUTLINES) && len > 40;
    const double sog = isfinite(t->sog) && t->sog > 0 ? t->sog : 0;
    double v = vectors ? minutes * sog * 1000.0 / 60.0 * k : 0;
    double r = vectors ? (v + 20 > 30 ? v + 20 : 30) : 30;
    if (outline && r < len + 30) r = len + 30;
    double px, py;
    view_pixel(grid, env, t, &px, &py);
    if (outside(env, px, py, r)) return false;
    if (outline) t->local |= AIS_L_OUTLINE;
    plan_st q{};
    q.t = t;
    q.sx = floor(px - env.minx + 0.5);
    q.sy = floor(env.maxy - py + 0.5);
    const double dir = ((t->valid & AIS_V_HDG) && isfinite(t->heading) ? t->heading : t->cog) - rot;
    const bool cpa = t->flags & AIS_F_CPA;
    double box[4] = {q.sx, q.sy, q.sx, q.sy}, body[4] = {q.sx, q.sy, q.sx, q.sy};
    uint64_t h = 0x54475421;
    OvlHashD(&h, q.sx);
    OvlHashD(&h, q.sy);
    if (outline) {
      q.outline = true;
      double a = t->to_bow * k, b = t->to_stern * k, c = t->to_port * k, d = t->to_starboard * k;
      if (c == 0 && d == 0) c = d = 0.1 * (a + b);
      if (c + d < 12) {
        c = 12 * c / (c + d);
        d = 12 - c;
      }
      t->outline_extent = (int32_t)(a > b ? a : b);
      double s = 0.8 * (a + b) - b;
      const double shape[5][2] = {{-c, b}, {d, b}, {d, -s}, {(d - c) / 2, -a}, {-c, -s}};
      double cs = cos(dir * M_PI / 180), sn = sin(dir * M_PI / 180);
      for (int i = 0; i < 5; i++) {
        t->outline[i][0] = q.poly[i][0] = shape[i][0] * cs - shape[i][1] * sn;
        t->outline[i][1] = q.poly[i][1] = shape[i][0] * sn + shape[i][1] * cs;
        box_add(body, q.sx + q.poly[i][0], q.sy + q.poly[i][1], 1 + AA_MARGIN);
        OvlHashD(&h, q.poly[i][0]);
        OvlHashD(&h, q.poly[i][1]);
      }
      q.colour = cpa ? 102 : (t->flags & AIS_F_STATIONARY) ? 101 : (t->flags & AIS_F_SAILING) ? 100 : 99;
      q.dot = 0.2 * (c + d) < 8 ? 0.2 * (c + d) : 8;
      box_add(body, q.sx, q.sy, q.dot / 2 + AA_MARGIN);
      OvlHashWord(&h, (uint64_t)q.colour);
      OvlHashD(&h, q.dot);
    }
    if (v > 0 && vectors && isfinite(t->cog)) {
      q.vector = true;
      q.v = v;
      q.p = v / minutes;
      while (q.p > 200) q.p /= 2;
      double c = (t->cog - rot) * M_PI / 180;
      q.ux = sin(c);
      q.uy = -cos(c);
      box_add(box, q.sx, q.sy, 1.25 + AA_MARGIN);
      box_add(box, q.sx + v * q.ux, q.sy + v * q.uy, 1.25 + AA_MARGIN);
      OvlHashD(&h, q.v);
      OvlHashD(&h, q.p);
      OvlHashD(&h, q.ux);
      OvlHashD(&h, q.uy);
    }
    if (!outline && conf->icons) {
      q.id = N >= 1000000 ? (cpa ? 145 : 144)
             : cpa        ? 143
             : (t->flags & AIS_F_STATIONARY) ? 142
             : (t->flags & AIS_F_SAILING)    ? 141
                                             : 140;
      q.ang = isfinite(dir) ? (((int)lround(dir)) % 360 + 360) % 360 : 0;
      const icon_entry_st *e = S57IconGet(conf->icons, q.id);
      if (e && e->w > 0) {
        q.symbol = true;
        box_add(body, q.sx - e->anchor_x, q.sy - e->anchor_y, 1);
        box_add(body, q.sx - e->anchor_x + e->w, q.sy - e->anchor_y + e->h, 1);
        OvlHashWord(&h, ((uint64_t)(uint32_t)q.id << 32) | (uint32_t)q.ang);
      }
    }
    double label[4] = {q.sx, q.sy, q.sx, q.sy};
    if (t->local & AIS_L_LABEL) {
      txb_line_st lines[4];
      int n = label_lines(conf, t, lines);
      measure_label(conf, t, lines, n);
      double w = 0, lh = 0;
      for (int i = 0; i < n; i++) {
        lh += 1.25 * lines[i].height;
        if (lines[i].width > w) w = lines[i].width;
        OvlHashS(&h, lines[i].text);
      }
      const double x0 = floor(q.sx + LABEL_DX), y0 = floor(q.sy - LABEL_DY);
      label[0] = label[2] = x0 - 3;
      label[1] = label[3] = y0 - 3;
      box_add(label, x0 - 3, y0 - 3, INK_MARGIN);
      box_add(label, x0 + w + 3, y0 + lh + 3, INK_MARGIN);
      q.label = true;
    }
    const int32_t first = (int32_t)pieces->size();
    box_add(box, body[0], body[1], 0);
    box_add(box, body[2], body[3], 0);
    pieces->push_back(pixel_box(body));
    if (q.label) {
      box_add(box, label[0], label[1], 0);
      box_add(box, label[2], label[3], 0);
      pieces->push_back(pixel_box(label));
    }
    if (q.vector)
      vector_pieces(q.sx, q.sy, q.ux, q.uy, q.v, 1.25 + AA_MARGIN, view->width, view->height, pieces);
    q.item = {t->mmsi, h, pixel_box(box), 0, first, (int32_t)pieces->size() - first};
    q.planned = true;
    *out = q;
  }
  return true;
}

// The table's targets to draw, in drawing order. Table mutex held.
static void plan_targets(view_st *view, ais_table_st *table, conf_st *conf, grid_st *grid, std::vector<plan_st> *out,
                         std::vector<ovl_box_st> *pieces) {
  const plan_ctx_st ctx = plan_start(view, table, conf, grid);
  plan_st q;
  for (ais_ship_st *t = table->list; t; t = t->list.next)
    if (plan_one(ctx, t, &q, pieces)) {
      q.item.order = (int32_t)out->size();
      out->push_back(q);
    }
}

// The largest picture a vector is stroked into; longer ones are stroked straight.
#define VECTOR_PIC_MAX (1 << 22)

static uint64_t vector_key(const plan_st &q, const rgb_st &c) {
  uint64_t h = 0x56454354;
  OvlHashD(&h, q.v);
  OvlHashD(&h, q.p);
  OvlHashD(&h, q.ux);
  OvlHashD(&h, q.uy);
  OvlHashD(&h, c.r);
  OvlHashD(&h, c.g);
  OvlHashD(&h, c.b);
  OvlHashD(&h, c.a);
  return h;
}

// Sets up cr for the minute marks.
static void vector_style(cairo_t *cr, const conf_st *conf) {
  cairo_set_line_width(cr, 2.5);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_dash(cr, nullptr, 0, 0);
  // Coarser coverage sampling: for thin straight marks it looks the same, at a fraction of the cost.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
  set_colour(cr, conf, 92);
}

// The marks of the vector from (x, y) as cr's path.
static void vector_marks(cairo_t *cr, const plan_st &q, double x, double y) {
  cairo_new_path(cr);
  // Each period of one minute's run starts with a gap of 0.15 of it.
  for (double a = 0.15 * q.p; a < q.v; a += q.p) {
    double b = a + 0.85 * q.p < q.v ? a + 0.85 * q.p : q.v;
    cairo_move_to(cr, x + a * q.ux, y + a * q.uy);
    cairo_line_to(cr, x + b * q.ux, y + b * q.uy);
  }
}

// The target's vector picture: its marks as cairo strokes them onto a clear picture, laid at the
// target's screen point. The coarse sampling's coverage is the same at any whole-pixel place, so
// the picture is stroked again only when the vector changes. Null when it cannot be had. Table
// mutex held.
static const px_runs_st *vector_picture(const conf_st *conf, const plan_st &q) {
  const rgb_st *pal = conf && conf->palette ? conf->palette : Palettes.palettes[0];
  if (!pal) return nullptr;
  const uint64_t key = vector_key(q, pal[92]);
  if (q.t->vector_pic && q.t->vector_pic->key == key) return q.t->vector_pic;
  const double m = 1.25 + AA_MARGIN, ex = q.v * q.ux, ey = q.v * q.uy;
  const double x0 = floor(std::min(0.0, ex) - m), y0 = floor(std::min(0.0, ey) - m);
  const double x1 = ceil(std::max(0.0, ex) + m), y1 = ceil(std::max(0.0, ey) + m);
  if (!((x1 - x0) * (y1 - y0) <= VECTOR_PIC_MAX)) return nullptr;
  px_runs_st *p = PxRunsDraw(key, (int32_t)x0, (int32_t)y0, (int32_t)(x1 - x0), (int32_t)(y1 - y0), VECTOR_PIC_MAX,
                             [&](cairo_t *cr) {
                               vector_style(cr, conf);
                               vector_marks(cr, q, 0, 0);
                               cairo_stroke(cr);
                             });
  free(q.t->vector_pic);
  q.t->vector_pic = p;
  return p;
}

// Draws the planned targets (those that touch the layer's dirty blocks when a layer is given) in
// the drawing's order: outlines, then the vectors, then the symbols, then the labels from the last
// to the first. Table mutex held.
static void draw_plan(cairo_t *cr, conf_st *conf, std::vector<plan_st> &plan, const ovl_box_st *pieces,
                      const overlay_layer_st *layer, double width, double height) {
  // With a layer each part of a target (its symbol or outline, its label, each mark) is drawn only
  // where its piece touches a dirty block: elsewhere nothing is copied out.
  enum { BODY = 1, LABEL = 2, VECTOR = 4 };
  std::vector<uint8_t> pick(plan.size(), BODY | LABEL | VECTOR);
  if (layer)
    for (size_t i = 0; i < plan.size(); i++) {
      const ovl_item_st &it = plan[i].item;
      pick[i] = 0;
      if (!plan[i].planned || !OverlayLayerTouchesItem(layer, &it, pieces)) continue;
      const int nv = it.count - 1 - plan[i].label;
      if (OverlayLayerTouches(layer, &pieces[it.first])) pick[i] |= BODY;
      if (plan[i].label && OverlayLayerTouches(layer, &pieces[it.first + 1])) pick[i] |= LABEL;
      if (nv > 0) pick[i] |= VECTOR;
    }
  cairo_save(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (size_t i = 0; i < plan.size(); i++) {
    const plan_st &q = plan[i];
    if (!(pick[i] & BODY) || !q.outline) continue;
    cairo_new_path(cr);
    for (int j = 0; j < 5; j++) cairo_line_to(cr, q.sx + q.poly[j][0], q.sy + q.poly[j][1]);
    cairo_close_path(cr);
    set_colour(cr, conf, q.colour);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 2);
    set_colour(cr, conf, 91);
    cairo_stroke(cr);
    cairo_arc(cr, q.sx, q.sy, q.dot / 2, 0, 2 * M_PI);
    cairo_fill(cr);
  }
  // Minute marks. Each target's vector is a path of its own: its antialiasing then does not
  // depend on the other targets. On a plain image the vectors and symbols are laid straight into
  // its pixels from their pictures (a picture stroked once per change of the vector); elsewhere,
  // or for a vector too long for a picture, cairo strokes the marks, leaving out those wholly
  // outside the picture or the layer's dirty blocks (with the coarse sampling a mark's pixels do
  // not depend on the other marks of its path).
  px_target_st px{};
  bool direct = PxTargetBegin(&px, cr);
  const double m = 1.25 + AA_MARGIN;
  for (size_t i = 0; i < plan.size(); i++) {
    const plan_st &q = plan[i];
    if (!(pick[i] & VECTOR) || !q.vector) continue;
    // cairo strokes a vector along an axis as boxes, which a picture does not reproduce.
    const px_runs_st *pic = direct && q.ux != 0 && q.uy != 0 ? vector_picture(conf, q) : nullptr;
    if (pic) {
      PxRunsLay(&px, pic, (int64_t)q.sx, (int64_t)q.sy);
      continue;
    }
    PxTargetEnd(&px);  // cairo strokes this one; the target is taken again after it
    cairo_save(cr);
    vector_style(cr, conf);
    cairo_new_path(cr);
    bool any = false;
    for (double a = 0.15 * q.p; a < q.v; a += q.p) {
      double b = a + 0.85 * q.p < q.v ? a + 0.85 * q.p : q.v;
      double x0 = q.sx + a * q.ux, y0 = q.sy + a * q.uy, x1 = q.sx + b * q.ux, y1 = q.sy + b * q.uy;
      if ((x0 < -m && x1 < -m) || (y0 < -m && y1 < -m) || (x0 > width + m && x1 > width + m) ||
          (y0 > height + m && y1 > height + m))
        continue;
      if (layer) {
        double box[4] = {x0 - m, y0 - m, x0 + m, y0 + m};
        box_add(box, x1, y1, m);
        const ovl_box_st b = pixel_box(box);
        if (!OverlayLayerTouches(layer, &b)) continue;
      }
      cairo_move_to(cr, x0, y0);
      cairo_line_to(cr, x1, y1);
      any = true;
    }
    if (any) cairo_stroke(cr);
    cairo_new_path(cr);
    cairo_restore(cr);
    direct = direct && PxTargetBegin(&px, cr);
  }
  for (size_t i = 0; i < plan.size(); i++) {
    plan_st &q = plan[i];
    if (!(pick[i] & BODY) || !q.symbol) continue;
    int rc = direct ? S57IconRotatedBlitCache(&px, (int32_t)q.sx, (int32_t)q.sy, &q.t->icon, conf->icons, q.id, q.ang) : 1;
    if (rc == 1) {
      PxTargetEnd(&px);
      S57IconRotatedDrawCache(cr, q.sx, q.sy, &q.t->icon, conf->icons, q.id, q.ang);
      direct = direct && PxTargetBegin(&px, cr);
    }
  }
  PxTargetEnd(&px);
  for (size_t i = plan.size(); i-- > 0;) {
    plan_st &q = plan[i];
    if (!(pick[i] & LABEL) || !q.label) continue;
    draw_label(cr, conf, q.t, q.sx + LABEL_DX, q.sy - LABEL_DY);
  }
  cairo_restore(cr);
}

// Paints the targets touching the layer's dirty blocks into the layer's scratch picture and
// copies the blocks from it. The picture is of the layer's size, so that no path is cut other
// than by the layer's edges as in a whole painting: a cut or a clip changes the antialiasing
// along its rows. 1; RC_NO_MEMORY.
static int redraw_dirty(conf_st *conf, std::vector<plan_st> &plan, const std::vector<ovl_box_st> &pieces,
                        overlay_layer_st *layer) {
  const ovl_box_st none = {0, 0, 0, 0};
  cairo_surface_t *s = OverlayLayerScratch(layer, &none);
  if (!s) return RC_NO_MEMORY;
  cairo_t *cr = cairo_create(s);
  draw_plan(cr, conf, plan, pieces.data(), layer, layer->width, layer->height);
  cairo_destroy(cr);
  OverlayLayerPutDirty(layer, s, 0, 0);
  return 1;
}

// The mix of the settings and state the whole drawing reads (each target's own data left out).
static uint64_t settings_key(ship_loop_st *loop, ais_table_st *table, const conf_st *conf) {
  uint64_t h = 0x41495321;
  OvlHashWord(&h, (uint32_t)(shipLoopFlags(loop) & SHIP_L_AIS));
  OvlHashP(&h, table);
  OvlHashP(&h, conf);
  OvlHashWord(&h, conf->display_flags);
  OvlHashD(&h, conf->lat_limit);
  OvlHashD(&h, conf->vector_minutes);
  OvlHashWord(&h, (uint64_t)conf->speed_unit);
  OvlHashWord(&h, (uint64_t)conf->time_zone);
  OvlHashWord(&h, (uint64_t)conf->clock_unit);
  OvlHashP(&h, conf->icons);
  OvlHashP(&h, conf->palette);
  return h;
}

int aisDraw(view_st *view, ship_loop_st *loop) {
  if (!loop || !view || !loop->ais) return RC_BAD_ARGUMENT;
  ais_table_st *table = loop->ais;
  conf_st *conf = table->settings ? table->settings : view->conf;
  grid_st *grid = view_grid(view);
  if (!conf || !grid || !view->cr) return RC_BAD_ARGUMENT;
  if (!(shipLoopFlags(loop) & SHIP_L_AIS)) return 0;
  commAisLock(table);
  if (!table->list) {
    commAisUnlock(table);
    return 0;
  }
  std::vector<plan_st> plan;
  std::vector<ovl_box_st> pieces;
  plan_targets(view, table, conf, grid, &plan, &pieces);
  if (view->surface) cairo_surface_set_device_offset(view->surface, 0, 0);
  draw_plan(view->cr, conf, plan, pieces.data(), nullptr, view->width, view->height);
  commAisUnlock(table);
  return 0;
}

static uint64_t dbits(double d) {
  uint64_t w;
  if (d == 0) d = 0;  // -0 and 0 draw alike
  memcpy(&w, &d, sizeof w);
  return w;
}

// The key of what the drawing reads from one target, mixed in four independent lanes (the table
// is walked at every frame).
static uint64_t target_key(const ais_ship_st *t) {
  uint64_t a = 0x54524754, b = 0x4c414e45, c = 0x32000000, d = 0x33000000;
  OvlHashWord(&a, ((uint64_t)t->mmsi << 32) ^ t->valid);
  OvlHashWord(&b, ((uint64_t)t->flags << 32) ^ (t->local & AIS_L_LABEL) ^ ((uint64_t)(uint32_t)t->country << 8));
  OvlHashWord(&c, dbits(t->lon));
  OvlHashWord(&d, dbits(t->lat));
  OvlHashWord(&a, dbits(t->drawn_lon));
  OvlHashWord(&b, dbits(t->drawn_lat));
  OvlHashWord(&c, dbits(t->sog));
  OvlHashWord(&d, dbits(t->cog));
  OvlHashWord(&a, dbits(t->heading));
  OvlHashWord(&b, dbits(t->to_bow));
  OvlHashWord(&c, dbits(t->to_stern));
  OvlHashWord(&d, dbits(t->to_port));
  OvlHashWord(&a, dbits(t->to_starboard));
  OvlHashWord(&b, t->report_time);
  if (t->local & AIS_L_LABEL) OvlHashS(&c, t->name);
  OvlHashWord(&a, b);
  OvlHashWord(&c, d);
  OvlHashWord(&a, c);
  return a;
}

// The table's part of aisDrawKey; the targets in list order and their keys into the vectors when
// given. Table mutex held.
// The lines of a target that target_key reads.
static inline void fetch_target(const ais_ship_st *n) {
  __builtin_prefetch(&n->mmsi);
  __builtin_prefetch(&n->lon);
  __builtin_prefetch(&n->report_time);
  __builtin_prefetch(&n->list);
  __builtin_prefetch(&n->drawn_lat);
}

static uint64_t table_key(ship_loop_st *loop, ais_table_st *table, const conf_st *conf,
                          std::vector<ais_ship_st *> *targets = nullptr, std::vector<uint64_t> *keys = nullptr) {
  // The list as this thread last walked it: its targets a few places ahead are fetched while
  // one is mixed, so the walk does not wait on each link (a stale entry only fetches in vain).
  static thread_local std::vector<const ais_ship_st *> last;
  const size_t kAhead = 12;
  uint64_t h = settings_key(loop, table, conf);
  size_t i = 0;
  const bool same_start = !last.empty() && last[0] == table->list;
  for (ais_ship_st *t = table->list; t; t = t->list.next, i++) {
    if (const ais_ship_st *n = t->list.next) fetch_target(n);
    if (same_start && i + kAhead < last.size()) fetch_target(last[i + kAhead]);
    const uint64_t k = target_key(t);
    OvlHashWord(&h, k);
    if (targets) targets->push_back(t);
    if (keys) keys->push_back(k);
    if (i < last.size())
      last[i] = t;
    else
      last.push_back(t);
  }
  last.resize(i);
  return h;
}

// The layer brought up to date by replacing the items of the few targets whose data changed,
// when the list holds the same targets in the same order as the layer's sources (and each is
// drawn, or not, as before): 0 done, 1 not possible (nothing changed, use the whole list),
// negative an error. Table mutex held.
static int replace_changed(const plan_ctx_st &ctx, overlay_layer_st *layer, uint64_t key,
                           const std::vector<ais_ship_st *> &targets, const std::vector<uint64_t> &keys) {
  const size_t kMost = 64;
  if ((size_t)layer->nsources != targets.size()) return 1;
  const ovl_source_st *src = layer->sources;
  std::vector<size_t> changed;
  for (size_t k = 0; k < targets.size(); k++) {
    if (src[k].id != targets[k]->mmsi) return 1;
    if (src[k].data != keys[k] && (changed.push_back(k), changed.size() > kMost)) return 1;
  }
  std::vector<plan_st> plan;
  std::vector<ovl_box_st> pieces;
  std::vector<ovl_item_st> items;
  for (size_t k : changed) {
    plan_st q{};
    const bool drawn = plan_one(ctx, targets[k], &q, &pieces);
    if (drawn != (src[k].order >= 0)) return 1;
    if (!drawn) continue;
    q.item.order = src[k].order;
    items.push_back(q.item);
  }
  int rc = OverlayLayerReplace(layer, key, ctx.view->width, ctx.view->height, items.data(), (int32_t)items.size(),
                               pieces.data());
  if (rc < 0) return 1;
  for (size_t k : changed) layer->sources[k].data = keys[k];
  if (rc == 0) return 0;
  // The targets touching the dirty blocks, in drawing order.
  pieces.clear();
  for (size_t k = 0; k < targets.size(); k++) {
    const ovl_box_st *kept_pieces = nullptr;
    const ovl_item_st *it = src[k].order < 0 ? nullptr : OverlayLayerItemOfOrder(layer, src[k].order, &kept_pieces);
    if (!it || !OverlayLayerTouchesItem(layer, it, kept_pieces)) continue;
    plan_st q{};
    if (!plan_one(ctx, targets[k], &q, &pieces)) continue;  // cannot be: its item says it is drawn
    q.item.order = src[k].order;
    plan.push_back(q);
  }
  rc = redraw_dirty(ctx.conf, plan, pieces, layer);
  if (rc > 0) rc = OverlayLayerCommit(layer);
  return rc < 0 ? rc : 0;
}

int aisDrawLayer(view_st *view, ship_loop_st *loop, overlay_layer_st *layer, uint64_t view_key, uint64_t *data_key) {
  if (!loop || !view || !loop->ais || !layer || view->width <= 0 || view->height <= 0) return RC_BAD_ARGUMENT;
  ais_table_st *table = loop->ais;
  conf_st *conf = table->settings ? table->settings : view->conf;
  grid_st *grid = view_grid(view);
  if (!conf || !grid) return RC_BAD_ARGUMENT;
  uint64_t key = settings_key(loop, table, conf);
  OvlHashWord(&key, view_key);
  std::vector<ais_ship_st *> targets;
  std::vector<uint64_t> keys;
  targets.reserve((size_t)(layer->nsources > 0 ? layer->nsources : 0) + 64);  // about as many as last time
  keys.reserve(targets.capacity());
  commAisLock(table);
  const uint64_t data = table_key(loop, table, conf, &targets, &keys);
  if (data_key) *data_key = data;
  const bool fresh = OverlayLayerFresh(layer, key, view->width, view->height) && layer->dirty && layer->nitems >= 0;
  if (fresh && layer->data == data) {
    // Painted for these very targets: nothing to plan.
    memset(layer->dirty, 0, (size_t)layer->bcols * layer->brows);
    layer->dirty_box = {0, 0, 0, 0};
    commAisUnlock(table);
    return 0;
  }
  if (!(shipLoopFlags(loop) & SHIP_L_AIS)) targets.clear();
  const plan_ctx_st ctx = plan_start(view, table, conf, grid);
  if (fresh && !targets.empty()) {
    const int rc = replace_changed(ctx, layer, key, targets, keys);
    if (rc <= 0) {
      if (rc == 0) layer->data = data;
      commAisUnlock(table);
      return rc;
    }
  }
  // A target whose data is as when the layer's items were made keeps its item; only the others
  // are planned (the kept ones too when they are to be painted).
  std::vector<plan_st> plan;
  std::vector<ovl_box_st> pieces;
  std::vector<ovl_item_st> items;
  std::vector<ovl_source_st> sources;
  plan.reserve(targets.size());
  sources.reserve(targets.size());
  for (size_t k = 0; k < targets.size(); k++) {
    ais_ship_st *t = targets[k];
    const ovl_source_st *was = fresh && (int32_t)k < layer->nsources ? &layer->sources[k] : nullptr;
    const ovl_box_st *kept_pieces = nullptr;
    const ovl_item_st *kept = was && was->id == t->mmsi && was->data == keys[k]
                                  ? (was->order < 0 ? nullptr : OverlayLayerItemOfOrder(layer, was->order, &kept_pieces))
                                  : nullptr;
    plan_st q{};
    if (was && was->id == t->mmsi && was->data == keys[k] && was->order < 0) {
      sources.push_back({t->mmsi, keys[k], -1});  // not drawn, as before
      continue;
    }
    if (kept) {
      q.t = t;
      q.item = *kept;
      q.item.first = (int32_t)pieces.size();
      pieces.insert(pieces.end(), kept_pieces + kept->first, kept_pieces + kept->first + kept->count);
    } else if (!plan_one(ctx, t, &q, &pieces)) {
      sources.push_back({t->mmsi, keys[k], -1});
      continue;
    }
    q.item.order = (int32_t)plan.size();
    sources.push_back({t->mmsi, keys[k], q.item.order});
    plan.push_back(q);
  }
  items.reserve(plan.size());
  for (const plan_st &q : plan) items.push_back(q.item);
  int rc = OverlayLayerUpdate(layer, key, view->width, view->height, items.data(), (int32_t)items.size(),
                              pieces.data());
  if (rc > 0) {
    // The targets to paint are planned in full.
    for (plan_st &q : plan) {
      if (q.planned || (rc == 1 && !OverlayLayerTouchesItem(layer, &q.item, pieces.data()))) continue;
      const int32_t order = q.item.order;
      if (!plan_one(ctx, q.t, &q, &pieces)) q = plan_st{};  // cannot be: drawn as before
      q.item.order = order;
    }
  }
  if (rc == 2) {
    cairo_t *cr = cairo_create(layer->surface);
    draw_plan(cr, conf, plan, pieces.data(), nullptr, view->width, view->height);
    cairo_destroy(cr);
  } else if (rc == 1) {
    rc = redraw_dirty(conf, plan, pieces, layer);
  }
  if (rc > 0) {
    rc = OverlayLayerCommit(layer);
  }
  if (rc >= 0) {
    layer->data = data;
    if (OverlayLayerKeepSources(layer, sources.data(), (int32_t)sources.size()) != 0) layer->nsources = 0;
  }
  commAisUnlock(table);
  return rc < 0 ? rc : 0;
}

int aisDrawKey(view_st *view, ship_loop_st *loop, uint64_t *key) {
  if (!loop || !view || !loop->ais || !key) return RC_BAD_ARGUMENT;
  ais_table_st *table = loop->ais;
  const conf_st *conf = table->settings ? table->settings : view->conf;
  if (!conf) return RC_BAD_ARGUMENT;
  commAisLock(table);
  *key = table_key(loop, table, conf);
  commAisUnlock(table);
  return 0;
}

// 1 when (x, y) lies inside the closed polygon.
static bool inside_poly(const double (*p)[2], int n, double x, double y) {
  bool in = false;
  for (int i = 0, j = n - 1; i < n; j = i++) {
    if ((p[i][1] > y) != (p[j][1] > y) && x < (p[j][0] - p[i][0]) * (y - p[i][1]) / (p[j][1] - p[i][1]) + p[i][0])
      in = !in;
  }
  return in;
}

int aisActivateXY(view_st *view, ais_table_st *table, double x, double y, int toggle, uint32_t *mmsi) {
  if (!view || !table) return RC_BAD_ARGUMENT;
  grid_st *grid = view_grid(view);
  if (!grid) return RC_BAD_ARGUMENT;
  const conf_st *conf = table->settings ? table->settings : view->conf;
  const double lat_limit = conf && conf->lat_limit > 0 ? conf->lat_limit : 85.0;
  commAisLock(table);
  if (!table->list) {
    commAisUnlock(table);
    return RC_NOT_FOUND;
  }
  update_trans(table, grid);
  const gt_envelope_st env = view->env;
  const double gx = env.minx + x, gy = env.maxy - y;
  ais_ship_st *hit = nullptr;
  double best = 13;
  for (ais_ship_st *t = table->list; t; t = t->list.next) {
    if (!target_shown(t, lat_limit)) continue;
    if (grid->scale >= 1000000 && (t->flags & AIS_F_STATIONARY)) continue;
    update_pixel(table, t);
    double px, py;
    view_pixel(grid, env, t, &px, &py);
    if (t->local & AIS_L_OUTLINE) {
      if (outside(env, px, py, t->outline_extent)) continue;
      // The outline is kept relative to the screen point; screen y grows downward.
      double rx = gx - px, ry = py - gy;
      if (inside_poly(t->outline, 5, rx, ry)) {
        hit = t;
        break;
      }
    } else if (outside(env, px, py, 30)) {
      continue;
    }
    double d = hypot(gx - px, gy - py);
    if (d < best) {
      best = d;
      hit = t;
    }
  }
  int rc = RC_NOT_FOUND;
  if (hit) {
    rc = 0;
    if (toggle) {
      hit->local ^= AIS_L_LABEL;
      rc = (hit->local & AIS_L_LABEL) ? 1 : 0;
    }
    if (mmsi) *mmsi = hit->mmsi;
  }
  commAisUnlock(table);
  return rc;
}

// ---- Registration with the chart view ----

static int aisKey(view_st *view, void *loop, uint64_t *key) { return aisDrawKey(view, (ship_loop_st *)loop, key); }
static int aisDrawRow(view_st *view, void *loop) { return aisDraw(view, (ship_loop_st *)loop); }
static int aisLayerRow(view_st *view, void *loop, overlay_layer_st *layer, uint64_t view_key, uint64_t *data_key) {
  return aisDrawLayer(view, (ship_loop_st *)loop, layer, view_key, data_key);
}

int aisRegisterOverlay(ship_loop_st *loop, view_st *view) {
  if (!loop || !view) return RC_BAD_ARGUMENT;
  ovl_row_st row = {};
  row.name = AIS_OVERLAY;
  row.order = OVL_ORDER_AIS;
  row.pass = VIEW_OVERLAYS_FRAME;
  row.layer = OVL_LAYER_AIS;
  row.flags = OVL_BLOCKS;
  row.key = aisKey;
  row.draw = aisDrawRow;
  row.draw_layer = aisLayerRow;
  row.rec = loop;
  return ViewOverlayRegister(view, &row);
}
