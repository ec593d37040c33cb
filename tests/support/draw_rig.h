// A chart view without charts or threads for the overlay drawers: settings, a grid at a scale,
// a loader record that only carries the grid, and a view box centred on a position.
#pragma once

#include <cairo.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/conf.h"
#include "charts/grid.h"
#include "charts/loader.h"
#include "charts/view.h"
#include "symbols/atlas.h"
#include "symbols/chartsym.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"

namespace drawrig {

inline bool FontsUp() {
  static int rc = FontsInit((std::string(NV_BINARY_DIR) + "/resources").c_str());
  return rc == 0;
}

// The day chart symbol set, built once per test program.
inline icon_set_st *Icons() {
  static icon_set_st *set = [] {
    if (PaletteInit() != 0) return (icon_set_st *)nullptr;
    FontsUp();
    S57IconsInit();
    icon_set_st *s = (icon_set_st *)calloc(1, sizeof(icon_set_st));
    if (S57IconSetInit(s, Palettes.palettes[0]) != 0) return (icon_set_st *)nullptr;
    return s;
  }();
  return set;
}

struct Rig {
  conf_st conf{};
  grid_st grid{};
  loader_st loader{};
  view_st view{};
  cairo_surface_t *surface = nullptr;

  Rig(int w, int h, int scale, double lon, double lat, int epoch = 1) {
    PaletteInit();
    FontsUp();
    conf.palette = Palettes.palettes[0];
    conf.icons = Icons();
    conf.lat_limit = 85;
    conf.distance_unit = 1;
    conf.speed_unit = 3;
    conf.course_unit = 1;
    conf.vector_minutes = 5;
    conf.previous_tracks = 100;
    conf.ticks_per_second = 5;
    grid.tile_w = 256;
    grid.tile_h = 256;
    grid.dpi = 110;
    grid.ref_lat = lat;
    grid.scale = scale;
    S57GridScale(&grid);
    grid.epoch = epoch;
    loader.grid = &grid;
    view.loader = &loader;
    view.conf = &conf;
    view.width = w;
    view.height = h;
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    view.surface = surface;
    Centre(lon, lat);
  }
  ~Rig() {
    if (view.cr) cairo_destroy(view.cr);
    cairo_surface_destroy(surface);
  }
  Rig(const Rig &) = delete;
  Rig &operator=(const Rig &) = delete;

  void Centre(double lon, double lat) {
    double gx, gy;
    S57GridCoord2Grid(&grid, 0, &gx, &gy, lon, lat);
    view.env = {gx - view.width / 2.0, gy - view.height / 2.0, gx + view.width / 2.0, gy + view.height / 2.0};
  }
  // Changes the scale and raises the grid's change counter.
  void Rescale(int scale, double lon, double lat) {
    grid.scale = scale;
    S57GridScale(&grid);
    grid.epoch++;
    Centre(lon, lat);
  }
  // A fresh white frame with a drawing context.
  cairo_t *Begin() {
    if (view.cr) cairo_destroy(view.cr);
    view.cr = cairo_create(surface);
    cairo_set_source_rgb(view.cr, 1, 1, 1);
    cairo_paint(view.cr);
    return view.cr;
  }
  // Window pixel of a position.
  void Screen(double lon, double lat, double *x, double *y) const {
    double gx, gy;
    S57GridCoord2Grid(&grid, 0, &gx, &gy, lon, lat);
    *x = gx - view.env.minx;
    *y = view.env.maxy - gy;
  }
  // Window pixel of a position at its copy nearest the view's centre (across the date line the
  // position lies a turn of longitude round).
  void ScreenNear(double lon, double lat, double *x, double *y) const {
    double best = INFINITY;
    for (double l : {lon - 360.0, lon, lon + 360.0}) {
      double sx, sy;
      Screen(l, lat, &sx, &sy);
      double d = hypot(sx - view.width / 2.0, sy - view.height / 2.0);
      if (d < best) best = d, *x = sx, *y = sy;
    }
  }
  bool OnView(double x, double y, double margin) const {
    return x >= margin && y >= margin && x < view.width - margin && y < view.height - margin;
  }
  bool Painted(int x, int y) const { return Painted(surface, x, y); }
  static bool Painted(cairo_surface_t *s, int x, int y) {
    cairo_surface_flush(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    if (x < 0 || y < 0 || x >= w || y >= h) return false;
    const unsigned char *d = cairo_image_surface_get_data(s);
    uint32_t px = *(const uint32_t *)(d + (size_t)y * cairo_image_surface_get_stride(s) + (size_t)x * 4);
    return (px & 0xffffff) != 0xffffff && (px >> 24) != 0;
  }
  // Pixels that are not white in the box around (x, y) of half-size r.
  int PaintedNear(double x, double y, int r) const {
    int n = 0;
    for (int j = (int)y - r; j <= (int)y + r; j++)
      for (int i = (int)x - r; i <= (int)x + r; i++) n += Painted(i, j);
    return n;
  }
  int PaintedAll() const { return PaintedNear(view.width / 2.0, view.height / 2.0, view.width > view.height ? view.width / 2 : view.height / 2); }
};

// A translucent ground of w x h, as under a chart: every pixel differs from its neighbours.
inline cairo_surface_t *Ground(cairo_format_t format, int w, int h) {
  cairo_surface_t *s = cairo_image_surface_create(format, w, h);
  cairo_t *cr = cairo_create(s);
  cairo_pattern_t *p = cairo_pattern_create_linear(0, 0, w, h);
  cairo_pattern_add_color_stop_rgba(p, 0, 1, 0.8, 0.2, 0.3);
  cairo_pattern_add_color_stop_rgba(p, 1, 0.1, 0.4, 0.9, 1);
  cairo_set_source(cr, p);
  cairo_paint(cr);
  cairo_pattern_destroy(p);
  cairo_destroy(cr);
  return s;
}

// The rig's frame after draw() over one translucent ground, drawn straight or (through_cairo) into
// a group, which makes drawing that lays pixels itself go through cairo: the frame's bytes.
template <typename Draw>
std::vector<unsigned char> OverGround(Rig &rig, bool through_cairo, Draw draw) {
  cairo_t *cr = rig.Begin();
  if (through_cairo) cairo_push_group(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0.2, 0.6, 0.4, 0.55);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  draw();
  if (through_cairo) {
    cairo_pop_group_to_source(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
  }
  cairo_surface_flush(rig.surface);
  const unsigned char *d = cairo_image_surface_get_data(rig.surface);
  return std::vector<unsigned char>(d, d + (size_t)cairo_image_surface_get_stride(rig.surface) * rig.view.height);
}

// *worst := the largest channel difference of two frames of the rig, *differ := the count of
// channels that differ, a border of edge pixels left out.
inline void FrameDiff(const Rig &rig, const std::vector<unsigned char> &a, const std::vector<unsigned char> &b,
                      int edge, int *worst, int *differ) {
  *worst = *differ = 0;
  const int W = rig.view.width, H = rig.view.height, stride = cairo_image_surface_get_stride(rig.surface);
  if (a.size() != b.size() || a.size() < (size_t)stride * H) {
    *worst = 256;
    return;
  }
  for (int y = edge; y < H - edge; y++)
    for (int k = 4 * edge; k < 4 * (W - edge); k++) {
      const size_t i = (size_t)y * stride + k;
      *worst = std::max(*worst, abs((int)a[i] - (int)b[i]));
      *differ += a[i] != b[i];
    }
}

}  // namespace drawrig
