// AIS target drawing over the chart view and selection of a target under the pointer.
#include "ship/aisdraw.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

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
#include "symbols/palette.h"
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
  if (!t || !tr) return -1;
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

static void draw_label(cairo_t *cr, conf_st *conf, ais_ship_st *t, double sx, double sy) {
  char buf[64], sp[32];
  int n = 0;
  txb_line_st lines[4];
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
  t->label[2].width = 0;
  lines[n++] = t->label[2];
  Time2String(buf, sizeof buf, 2, (time_t)t->report_time, conf->time_zone == 0 ? 0 : 1, 0, conf->clock_unit == 1, 1);
  set_line(t, 3, buf);
  lines[n++] = t->label[3];
  TXBDraw2(cr, conf, lines, n, nullptr, 0, sx + 16, sy - 14, 0);
  // Keep the measured sizes for the next frame.
  int k = 0;
  for (int i = t->name[0] ? 0 : 1; i < 4; i++, k++) {
    t->label[i].width = lines[k].width;
    t->label[i].height = lines[k].height;
  }
}

struct dash_st {
  double x0, y0, x1, y1;
};
struct symbol_st {
  ais_ship_st *t;
  int id, ang;
  double sx, sy;
};

int aisDraw(view_st *view, ship_loop_st *loop) {
  if (!loop || !view || !loop->ais) return -1;
  ais_table_st *table = loop->ais;
  conf_st *conf = table->settings ? table->settings : view->conf;
  grid_st *grid = view_grid(view);
  if (!conf || !grid || !view->cr) return -1;
  if (!(shipLoopFlags(loop) & SHIP_L_AIS)) return 0;
  const int N = grid->scale;
  const bool hide_stat = (conf->display_flags & AIS_DF_HIDE_STATIONARY) || N >= 1000000;
  const bool vectors = N < 250000;
  const double lat_limit = conf->lat_limit > 0 ? conf->lat_limit : 85.0;
  const double minutes = conf->vector_minutes > 0 ? conf->vector_minutes : 5;
  const double rot = grid->rotation;
  cairo_t *cr = view->cr;
  const gt_envelope_st env = view->env;

  commAisLock(table);
  if (!table->list) {
    commAisUnlock(table);
    return 0;
  }
  update_trans(table, grid);
  if (view->surface) cairo_surface_set_device_offset(view->surface, 0, 0);
  cairo_save(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  std::vector<ais_ship_st *> labels;
  std::vector<dash_st> dashes;
  std::vector<symbol_st> symbols;
  for (ais_ship_st *t = table->list; t; t = t->list.next) {
    if (!target_shown(t, lat_limit)) continue;
    if ((t->flags & AIS_F_STATIONARY) && hide_stat) continue;
    if (t->flags & AIS_F_IGNORED) continue;
    update_pixel(table, t);
    t->local &= ~AIS_L_OUTLINE;
    double k = 0;
    S57GridDistance2Dots(grid, 0, &k, t->drawn_lat, 1.0);
    if (!isfinite(k) || k < 0) k = 0;
    const double len = ((double)t->to_bow + t->to_stern) * k;
    const bool outline = !(conf->display_flags & AIS_DF_NO_OUTLINES) && len > 40;
    const double sog = isfinite(t->sog) && t->sog > 0 ? t->sog : 0;
    double v = vectors ? minutes * sog * 1000.0 / 60.0 * k : 0;
    double r = vectors ? (v + 20 > 30 ? v + 20 : 30) : 30;
    if (outline && r < len + 30) r = len + 30;
    if (outside(env, t->px, t->py, r)) continue;
    if (outline) t->local |= AIS_L_OUTLINE;
    const double sx = floor(t->px - env.minx + 0.5), sy = floor(env.maxy - t->py + 0.5);
    const double dir = ((t->valid & AIS_V_HDG) && isfinite(t->heading) ? t->heading : t->cog) - rot;
    const bool cpa = t->flags & AIS_F_CPA;
    if (outline) {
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
      cairo_new_path(cr);
      for (int i = 0; i < 5; i++) {
        t->outline[i][0] = shape[i][0] * cs - shape[i][1] * sn;
        t->outline[i][1] = shape[i][0] * sn + shape[i][1] * cs;
        cairo_line_to(cr, sx + t->outline[i][0], sy + t->outline[i][1]);
      }
      cairo_close_path(cr);
      set_colour(cr, conf, cpa ? 102 : (t->flags & AIS_F_STATIONARY) ? 101 : (t->flags & AIS_F_SAILING) ? 100 : 99);
      cairo_fill_preserve(cr);
      cairo_set_line_width(cr, 2);
      set_colour(cr, conf, 91);
      cairo_stroke(cr);
      double dot = 0.2 * (c + d) < 8 ? 0.2 * (c + d) : 8;
      cairo_arc(cr, sx, sy, dot / 2, 0, 2 * M_PI);
      cairo_fill(cr);
    }
    if (v > 0 && vectors && isfinite(t->cog)) {
      // Minute marks: each period of one minute's run starts with a gap of 0.15 of it. All
      // vectors go into one path, stroked once.
      double p = v / minutes;
      while (p > 200) p /= 2;
      double c = (t->cog - rot) * M_PI / 180, ux = sin(c), uy = -cos(c);
      for (double a = 0.15 * p; a < v; a += p) {
        double b = a + 0.85 * p < v ? a + 0.85 * p : v;
        dashes.push_back({sx + a * ux, sy + a * uy, sx + b * ux, sy + b * uy});
      }
    }
    if (!outline && conf->icons) {
      int id = N >= 1000000 ? (cpa ? 145 : 144)
               : cpa        ? 143
               : (t->flags & AIS_F_STATIONARY) ? 142
               : (t->flags & AIS_F_SAILING)    ? 141
                                               : 140;
      int ang = isfinite(dir) ? (((int)lround(dir)) % 360 + 360) % 360 : 0;
      symbols.push_back({t, id, ang, sx, sy});
    }
    if (t->local & AIS_L_LABEL) labels.push_back(t);
  }
  if (!dashes.empty()) {
    cairo_save(cr);
    cairo_set_line_width(cr, 2.5);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_dash(cr, nullptr, 0, 0);
    // Coarser coverage sampling: for thin straight marks it looks the same, at a fraction of the cost.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
    set_colour(cr, conf, 92);
    cairo_new_path(cr);
    for (const dash_st &d : dashes) {
      cairo_move_to(cr, d.x0, d.y0);
      cairo_line_to(cr, d.x1, d.y1);
    }
    cairo_stroke(cr);
    cairo_restore(cr);
  }
  for (const symbol_st &y : symbols) S57IconRotatedDrawCache(cr, y.sx, y.sy, &y.t->icon, conf->icons, y.id, y.ang);
  for (size_t i = labels.size(); i-- > 0;) {
    ais_ship_st *t = labels[i];
    draw_label(cr, conf, t, floor(t->px - env.minx + 0.5), floor(env.maxy - t->py + 0.5));
  }
  cairo_restore(cr);
  commAisUnlock(table);
  return 0;
}

int aisDrawKey(view_st *view, ship_loop_st *loop, uint64_t *key) {
  if (!loop || !view || !loop->ais || !key) return -1;
  ais_table_st *table = loop->ais;
  const conf_st *conf = table->settings ? table->settings : view->conf;
  if (!conf) return -1;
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
  commAisLock(table);
  for (const ais_ship_st *t = table->list; t; t = t->list.next) {
    OvlHashWord(&h, ((uint64_t)t->mmsi << 32) ^ t->valid);
    OvlHashWord(&h, ((uint64_t)t->flags << 32) ^ (t->local & AIS_L_LABEL) ^ ((uint64_t)(uint32_t)t->country << 8));
    OvlHashD(&h, t->lon);
    OvlHashD(&h, t->lat);
    OvlHashD(&h, t->drawn_lon);
    OvlHashD(&h, t->drawn_lat);
    OvlHashD(&h, t->sog);
    OvlHashD(&h, t->cog);
    OvlHashD(&h, t->heading);
    OvlHashD(&h, t->to_bow);
    OvlHashD(&h, t->to_stern);
    OvlHashD(&h, t->to_port);
    OvlHashD(&h, t->to_starboard);
    OvlHashWord(&h, t->report_time);
    if (t->local & AIS_L_LABEL) OvlHashS(&h, t->name);
  }
  commAisUnlock(table);
  *key = h;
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
  if (!view || !table) return -1;
  grid_st *grid = view_grid(view);
  if (!grid) return -1;
  const conf_st *conf = table->settings ? table->settings : view->conf;
  const double lat_limit = conf && conf->lat_limit > 0 ? conf->lat_limit : 85.0;
  commAisLock(table);
  if (!table->list) {
    commAisUnlock(table);
    return -12;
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
    if (t->local & AIS_L_OUTLINE) {
      if (outside(env, t->px, t->py, t->outline_extent)) continue;
      // The outline is kept relative to the screen point; screen y grows downward.
      double rx = gx - t->px, ry = t->py - gy;
      if (inside_poly(t->outline, 5, rx, ry)) {
        hit = t;
        break;
      }
    } else if (outside(env, t->px, t->py, 30)) {
      continue;
    }
    double d = hypot(gx - t->px, gy - t->py);
    if (d < best) {
      best = d;
      hit = t;
    }
  }
  int rc = -12;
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
