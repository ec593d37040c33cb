// Cell outlines on tiles: the coverage of a cell that is not drawn, with its name, and the debugging frame of a tile.
#include "charts/outline.h"

#include <math.h>
#include <pthread.h>
#include <stdio.h>

#include "base/conf.h"
#include "base/navmath.h"
#include "base/rc.h"
#include "charts/grid.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"

// Strokes coverage shapes and a tile's debugging frame with cairo. S57TileDrawOutline takes a
// cell's coverage through the grid's transform, strokes it ring by ring or box by box, and passes
// wide shapes on to have the name laid over a translucent box. Grid y grows upwards and cairo's
// downwards, so y is negated wherever a grid point goes to cairo. Text is measured and shown under
// text_lock, because the fonts are global.
void auxTileDrawOutlineLabel(area_info_st *cell, cairo_t *cr, double x, double y) {
  if (!cell || !cr || !cell->conf || !cell->conf->palette) return;
  const rgb_st *pal = cell->conf->palette;
  if (!Fonts || !Fonts[0] || !isfinite(x) || !isfinite(y)) return;
  cairo_text_extents_t ext;
  pthread_mutex_lock(&text_lock);
  cairo_set_scaled_font(cr, Fonts[0]);
  cairo_text_extents(cr, cell->name, &ext);
  pthread_mutex_unlock(&text_lock);
  double w = ext.width, h = ext.height;
  cairo_rectangle(cr, x - 4, -y - 4, w + 8, h + 8);
  cairo_set_source_rgba(cr, pal[28].r, pal[28].g, pal[28].b, 0.4);
  cairo_fill(cr);
  cairo_set_source_rgba(cr, pal[27].r, pal[27].g, pal[27].b, 0.5);
  pthread_mutex_lock(&text_lock);
  // The text hangs below -y: a name 10 high at y = -50 gets a box from 46 to 64 and its baseline
  // at 60.
  cairo_move_to(cr, x, -y + h);
  cairo_show_text(cr, cell->name);
  pthread_mutex_unlock(&text_lock);
}

int S57TileDrawOutline(tile_st *tile, area_info_st *cell, uint32_t flags) {
  if (!tile || !tile->surface || !cell || !cell->grid || !cell->conf || !cell->conf->palette) return RC_BAD_ARGUMENT;
  if (flags & 0x1000) return 0;
  S57TileFitSurface(tile);
  cairo_t *cr = cairo_create(tile->surface);
  tile->cr = cr;
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  trans_st t;
  S57Grid2Transform(cell->grid, &t);
  const rgb_st *pal = cell->conf->palette;
  cairo_set_line_width(cr, 0.8);
  const bool names = !(flags & 0x4000);
  if (cell->flags & CELL_COVER_KNOWN) {
    for (int i = 0; i < cell->cover.count; i++) {
      gt_line_st *ring = &cell->cover.rings[i];
      // Holes are neither outlined nor named, and fewer than three points enclose no area.
      if ((cell->cover.holes && cell->cover.holes[i]) || ring->count < 3) continue;
      gt_envelope_st px = {0, 0, 0, 0};
      double lx = 0, ly = 0;
      bool started = false;
      cairo_new_path(cr);
      for (int j = 0; j < ring->count; j++) {
        gt_xy_st p = ring->points[j];
        TransApplyPoint(&t, &p);
        // A point that is not finite never reaches cairo (it would break the context).
        if (!isfinite(p.x) || !isfinite(p.y)) continue;
        p.x = floor(p.x);
        p.y = floor(p.y);
        // Points less than 2 pixels from the last one kept are dropped to shorten the path, but
        // the ring's last point stays whatever its distance. After (0, 0), a point at (1, 1) is
        // 1.41 away and dropped, while (2, 0) is drawn.
        if (!started) {
          started = true;
          cairo_move_to(cr, p.x, -p.y);
        } else if (j == ring->count - 1 || hypot(p.x - lx, p.y - ly) >= 2) {
          cairo_line_to(cr, p.x, -p.y);
        } else {
          continue;
        }
        lx = p.x;
        ly = p.y;
        EnvelopeMergePoint(&px, p.x, p.y);
      }
      cairo_close_path(cr);
      cairo_set_source_rgb(cr, pal[31].r, pal[31].g, pal[31].b);
      cairo_stroke(cr);
      if (names && px.maxx - px.minx > 100) {
        double cx, cy;
        // The centroid is taken in the ring's own coordinates and then transformed, so the points
        // dropped above don't shift it.
        if (GTRingCentroid(ring, &cx, &cy, nullptr, nullptr) == 0 && isfinite(cx) && isfinite(cy)) {
          gt_xy_st c = {cx, cy};
          TransApplyPoint(&t, &c);
          auxTileDrawOutlineLabel(cell, cr, c.x, c.y);
        }
      }
    }
  } else {
    for (int i = 0; i < cell->env_count && cell->envs; i++) {
      const gt_envelope_st *b = &cell->envs[i];
      double x0 = b->minx * NAV_DEG2RAD, x1 = b->maxx * NAV_DEG2RAD;
      // Mercator northing in radians: 0 at the equator, about 0.881 at 45 degrees and infinite at
      // the poles, where the finite test below drops the box.
      double y0 = atanh(sin(b->miny * NAV_DEG2RAD)), y1 = atanh(sin(b->maxy * NAV_DEG2RAD));
      gt_xy_st c[4] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
      gt_envelope_st px = {0, 0, 0, 0};
      bool finite = true;
      for (int j = 0; j < 4; j++) {
        TransApplyPoint(&t, &c[j]);
        finite &= isfinite(c[j].x) && isfinite(c[j].y);
      }
      if (!finite) continue;
      cairo_new_path(cr);
      for (int j = 0; j < 4; j++) {
        EnvelopeMergePoint(&px, c[j].x, c[j].y);
        if (j == 0)
          cairo_move_to(cr, c[j].x, -c[j].y);
        else
          cairo_line_to(cr, c[j].x, -c[j].y);
      }
      cairo_close_path(cr);
      cairo_set_source_rgb(cr, pal[31].r, pal[31].g, pal[31].b);
      cairo_stroke(cr);
      if (names && px.maxx - px.minx > 100)
        auxTileDrawOutlineLabel(cell, cr, (px.minx + px.maxx) / 2, (px.miny + px.maxy) / 2);
    }
  }
  cairo_destroy(cr);
  tile->cr = nullptr;
  return 0;
}

int S57DrawTileOutline(tile_st *tile) {
  if (!tile || !tile->surface) return RC_BAD_ARGUMENT;
  // A device offset would shift the frame, so it is cleared, and it stays cleared afterwards.
  cairo_surface_set_device_offset(tile->surface, 0, 0);
  cairo_t *cr = cairo_create(tile->surface);
  cairo_set_line_width(cr, 1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_set_source_rgb(cr, 0, 1, 0);
  cairo_rectangle(cr, 0, 0, tile->width, tile->height);
  cairo_stroke(cr);
  if (Fonts && Fonts[1]) {
    char text[32];
    snprintf(text, sizeof text, "%d x %d", tile->col, tile->row);
    pthread_mutex_lock(&text_lock);
    cairo_set_scaled_font(cr, Fonts[1]);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, text, &ext);
    // cairo places text by its baseline: text 40 x 10 on a 256 x 256 tile starts at (108, 133).
    cairo_move_to(cr, tile->width / 2.0 - ext.width / 2, tile->height / 2.0 + ext.height / 2);
    cairo_show_text(cr, text);
    pthread_mutex_unlock(&text_lock);
  }
  cairo_destroy(cr);
  return 0;
}
