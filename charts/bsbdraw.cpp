// Drawing a raster chart: its outline in the view, windows of its rows expanded or shrunk into
// pictures, and the pictures painted onto map tiles.
#include <cairo.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "base/conf.h"
#include "base/rc.h"
#include "charts/bsbaux.h"
#include "charts/outline.h"

int BSBGridTransform(bsb_chart_st *c, grid_st *grid, conf_st *conf) {
  if (!c || !grid) return RC_BAD_ARGUMENT;
  if (conf && c->pal_mode != conf->palette_index) BSBSetRows(c, conf, 0);
  trans_st t;
  S57Grid2Transform(grid, &t);
  for (int k = 0; k < c->parts && k < 2; k++) {
    const gt_line_st *src = &c->part_poly[k];
    gt_line_st *dst = &c->view_poly[k];
    if (src->count <= 0) continue;
    if (dst->count != src->count || !dst->points) {
      gt_xy_st *pts = (gt_xy_st *)malloc(sizeof(gt_xy_st) * (size_t)src->count);
      if (!pts) return RC_NO_MEMORY;
      GTLineFree(dst);
      dst->points = pts;
      dst->count = src->count;
    }
    for (int i = 0; i < src->count; i++) {
      dst->points[i] = src->points[i];
      TransApplyPoint(&t, &dst->points[i]);
    }
    GTLineSetEnvelope(dst);
  }
  return 0;
}

// Expands rows wy0 .. wy0 + wh - 1, columns wx0 .. wx0 + ww - 1 of the chart into dst (rows of
// stride words) as palette colours of the chosen slot; undecoded rows stay as they are, or are
// cleared to 0 when clear is set.
static void auxExpand(const bsb_chart_st *c, int wx0, int wy0, int ww, int wh, uint32_t *dst, size_t stride,
                      int clear) {
  const bsb_palette_st *pal = &c->pal[c->pal_sel];
  const int wx1 = wx0 + ww;
  for (int y = wy0; y < wy0 + wh; y++) {
    uint32_t *out = dst + (size_t)(y - wy0) * stride - wx0;
    int n = 0;
    const bsb_rgbrl_st *r = y < c->rows_loaded ? BSBRowRuns(c, y, &n) : nullptr;
    if (!r) {
      if (clear) memset(out + wx0, 0, sizeof(uint32_t) * (size_t)ww);
      continue;
    }
    int x;
    for (int i = auxSeek(c, y, r, n, wx0, &x); i < n && x < wx1; i++) {
      int len = r[i].run & BSB_RUN_MASK;
      int a = x > wx0 ? x : wx0, b = x + len < wx1 ? x + len : wx1;
      if (a < b) {
        uint32_t colour = auxColour(pal, r[i].index);
        for (int p = a; p < b; p++) out[p] = colour;
      }
      x += len;
    }
  }
}

// Rows of a picture at scale 1 that a thread expands, at least: a row costs about as much as
// writing its words (and decoding it after a lazy load), far less than handing a band to a worker.
#define BSB_MIN_EXPAND_ROWS 128

struct expand_band_st {
  const bsb_chart_st *c;
  int wx0, wy0, ww, wh;
  uint32_t *dst;
  size_t stride;
  int clear;
};

static void auxExpandBand(void *arg) {
  const expand_band_st *b = (const expand_band_st *)arg;
  auxExpand(b->c, b->wx0, b->wy0, b->ww, b->wh, b->dst, b->stride, b->clear);
}

// auxExpand in bands of rows on up to BSBDrawThreads() threads (this one included); rows of a
// lazy load are decoded by the band that draws them. Returns when all are done.
static void auxExpandBands(const bsb_chart_st *c, int wx0, int wy0, int ww, int wh, uint32_t *dst, size_t stride,
                           int clear) {
  int bands = BSBDrawThreads();
  if (bands > wh / BSB_MIN_EXPAND_ROWS) bands = wh / BSB_MIN_EXPAND_ROWS;
  if (bands <= 1) {
    auxExpand(c, wx0, wy0, ww, wh, dst, stride, clear);
    return;
  }
  expand_band_st band[BSB_MAX_DRAW_THREADS];
  for (int k = 0; k < bands; k++) {
    const int y0 = (int)((long long)wh * k / bands), y1 = (int)((long long)wh * (k + 1) / bands);
    band[k] = {c, wx0, wy0 + y0, ww, y1 - y0, dst + (size_t)y0 * stride, stride, clear};
  }
  auxRunBands(auxExpandBand, band, sizeof band[0], bands);
}

// BSBDrawWindow; with clear, words of undecoded rows are cleared rather than left.
static int auxDrawWindow(const bsb_chart_st *c, int wx0, int wy0, int ww, int wh, double sx, double sy, uint32_t *out,
                         int iw, int ih, size_t stride, int clear) {
  if (!c || !out || !c->rows || ww <= 0 || wh <= 0 || iw <= 0 || ih <= 0 || (size_t)iw > stride) return RC_BAD_ARGUMENT;
  if (wx0 < 0 || wy0 < 0 || wx0 > c->width - ww || wy0 > c->height - wh) return RC_BAD_ARGUMENT;
  if (c->pal_sel < 0 || c->pal_sel > 3) return RC_BAD_ARGUMENT;
  if (sx == 1 && sy == 1) {
    if (iw != ww || ih != wh) return RC_BAD_ARGUMENT;
    auxExpandBands(c, wx0, wy0, ww, wh, out, stride, clear);
    return 0;
  }
  if (!(sx > 0) || !(sy > 0)) return RC_BAD_ARGUMENT;
  return auxShrink(c, wx0, wy0, ww, wh, sx, sy, out, iw, ih, stride);
}

int BSBDrawWindow(const bsb_chart_st *c, int wx0, int wy0, int ww, int wh, double sx, double sy, uint32_t *out,
                  int iw, int ih, size_t stride) {
  return auxDrawWindow(c, wx0, wy0, ww, wh, sx, sy, out, iw, ih, stride, 0);
}

int BSBPatternFilter(const trans_st *t, int shrunk_aligned) {
  if (shrunk_aligned) return CAIRO_FILTER_FAST;
  // Without rotation, at scale 1 (within 1%) or enlarging up to twice, there is nothing to smooth
  // away: bilinear sampling looks as the sharp kernel does, at a fraction of its cost.
  const double eps = 1e-9;
  if (!t || !(fabs(t->b) <= eps && fabs(t->d) <= eps)) return CAIRO_FILTER_BEST;
  const double ax = fabs(t->a), ay = fabs(t->e);
  if (ax >= 0.5 && ay >= 0.5 && ax <= 1.01 && ay <= 1.01) return CAIRO_FILTER_GOOD;
  return CAIRO_FILTER_BEST;
}

// Fills the ring (tile user space: x, -y of the grid plane) with the pattern through cx.
static void auxFillRing(cairo_t *cx, cairo_pattern_t *pattern, const gt_xy_st *pts, int npts) {
  cairo_set_operator(cx, CAIRO_OPERATOR_OVER);
  cairo_new_path(cx);
  for (int j = 0; j < npts; j++) {
    if (j == 0)
      cairo_move_to(cx, pts[j].x, -pts[j].y);
    else
      cairo_line_to(cx, pts[j].x, -pts[j].y);
  }
  cairo_close_path(cx);
  cairo_set_source(cx, pattern);
  cairo_fill(cx);
}

// Tile rows a thread paints a chart picture onto, at least.
#define BSB_MIN_FILL_ROWS 64

// One band of a tile that a chart picture is painted onto: the rows y0 .. y1 - 1 and, when
// y2 < y3, also y2 .. y3 - 1. Each band wraps the tile's and the picture's pixels in surfaces of
// its own (cairo objects are not shared between threads), with the tile's device offset and the
// same pattern matrix and filter, and writes only its rows. cairo rounds the picture's matrix
// around the middle of the rows it paints, so every band lies around the tile's middle row: two
// blocks of rows at the same distance above and below it, or one block around it. Each pixel is
// then sampled as when the whole tile is painted at once.
struct fill_band_st {
  unsigned char *dst;  // the tile's pixels
  int dw, dh, dstride;
  double ox, oy;  // the tile's device offset
  unsigned char *src;  // the picture's pixels
  int sw, sh, sstride;
  cairo_matrix_t cm;
  cairo_filter_t filter;
  const gt_xy_st *pts;
  int npts;
  int y0, y1, y2, y3;  // device rows of the band
};

static void auxFillBand(void *arg) {
  const fill_band_st *b = (const fill_band_st *)arg;
  cairo_surface_t *dst = cairo_image_surface_create_for_data(b->dst, CAIRO_FORMAT_ARGB32, b->dw, b->dh, b->dstride);
  cairo_surface_t *src = cairo_image_surface_create_for_data(b->src, CAIRO_FORMAT_ARGB32, b->sw, b->sh, b->sstride);
  cairo_surface_set_device_offset(dst, b->ox, b->oy);
  cairo_pattern_t *pattern = cairo_pattern_create_for_surface(src);
  cairo_pattern_set_matrix(pattern, &b->cm);
  cairo_pattern_set_filter(pattern, b->filter);
  cairo_t *cx = cairo_create(dst);
  cairo_rectangle(cx, -b->ox, b->y0 - b->oy, b->dw, b->y1 - b->y0);
  if (b->y2 < b->y3) cairo_rectangle(cx, -b->ox, b->y2 - b->oy, b->dw, b->y3 - b->y2);
  cairo_clip(cx);
  auxFillRing(cx, pattern, b->pts, b->npts);
  cairo_destroy(cx);
  cairo_pattern_destroy(pattern);
  cairo_surface_destroy(src);
  cairo_surface_destroy(dst);
}

// Whether the ring (tile user space) covers every pixel of a w x h surface whole: in device
// space (moved by the device offset) it is a rectangle with sides along the axes, around the
// surface. Only then do bands paint what painting at once does: cairo smooths the ring's edges
// within a pixel otherwise when a band clips them.
static bool auxRingCovers(const gt_xy_st *pts, int npts, double ox, double oy, int w, int h) {
  if (npts < 4) return false;
  double lx = INFINITY, ly = INFINITY, hx = -INFINITY, hy = -INFINITY;
  for (int j = 0; j < npts; j++) {
    lx = fmin(lx, pts[j].x + ox);
    hx = fmax(hx, pts[j].x + ox);
    ly = fmin(ly, -pts[j].y + oy);
    hy = fmax(hy, -pts[j].y + oy);
  }
  if (!(lx <= 0 && ly <= 0 && hx >= w && hy >= h)) return false;
  // Every side on a side of the box, and the area of the box: the ring goes round it once.
  double area = 0;
  for (int j = 0; j < npts; j++) {
    const gt_xy_st &p = pts[j], &q = pts[(j + 1) % npts];
    double px = p.x + ox, py = -p.y + oy, qx = q.x + ox, qy = -q.y + oy;
    bool side = (px == qx && (px == lx || px == hx)) || (py == qy && (py == ly || py == hy));
    if (!side) return false;
    area += px * qy - qx * py;
  }
  return fabs(fabs(area) / 2 - (hx - lx) * (hy - ly)) <= 1e-9 * (hx - lx) * (hy - ly);
}

// Paints the picture img through the matrix and filter into the ring on the tile's surface: in
// bands of rows on up to BSBDrawThreads() threads (this one included) when the tile is an ARGB32
// image without device scale that the ring covers whole, else at once. Returns when all are done.
static void auxFillTile(tile_st *tile, cairo_surface_t *img, const cairo_matrix_t *cm, cairo_filter_t filter,
                        const gt_xy_st *pts, int npts) {
  cairo_surface_t *ts = tile->surface;
  int bands = BSBDrawThreads();
  const bool image = cairo_surface_get_type(ts) == CAIRO_SURFACE_TYPE_IMAGE &&
                     cairo_image_surface_get_format(ts) == CAIRO_FORMAT_ARGB32;
  double ox = 0, oy = 0;
  int ry0 = 0, ry1 = 0;
  double scale_x = 1, scale_y = 1;
  if (image) cairo_surface_get_device_scale(ts, &scale_x, &scale_y);
  if (image && bands > 1 && scale_x == 1 && scale_y == 1) {
    cairo_surface_get_device_offset(ts, &ox, &oy);
    const int w = cairo_image_surface_get_width(ts), h = cairo_image_surface_get_height(ts);
    if (auxRingCovers(pts, npts, ox, oy, w, h)) ry1 = h;
  }
  if (bands > (ry1 - ry0) / BSB_MIN_FILL_ROWS) bands = (ry1 - ry0) / BSB_MIN_FILL_ROWS;
  if (bands > BSB_MAX_DRAW_THREADS) bands = BSB_MAX_DRAW_THREADS;
  if (bands <= 1) {
    cairo_pattern_t *pattern = cairo_pattern_create_for_surface(img);
    cairo_pattern_set_matrix(pattern, cm);
    cairo_pattern_set_filter(pattern, filter);
    cairo_t *cx = cairo_create(ts);
    auxFillRing(cx, pattern, pts, npts);
    cairo_destroy(cx);
    cairo_pattern_destroy(pattern);
    return;
  }
  cairo_surface_flush(ts);
  fill_band_st band[BSB_MAX_DRAW_THREADS];
  fill_band_st b;
  b.dst = cairo_image_surface_get_data(ts);
  b.dw = cairo_image_surface_get_width(ts);
  b.dh = cairo_image_surface_get_height(ts);
  b.dstride = cairo_image_surface_get_stride(ts);
  b.ox = ox;
  b.oy = oy;
  b.src = cairo_image_surface_get_data(img);
  b.sw = cairo_image_surface_get_width(img);
  b.sh = cairo_image_surface_get_height(img);
  b.sstride = cairo_image_surface_get_stride(img);
  b.cm = *cm;
  b.filter = filter;
  b.pts = pts;
  b.npts = npts;
  // Band k takes the rows from a_k to a_k+1 off both ends of the ring's rows; the last one the
  // block left between.
  const int half = (ry1 - ry0) / 2;
  for (int k = 0; k < bands; k++) {
    const int a = (int)((long long)half * k / bands), e = (int)((long long)half * (k + 1) / bands);
    band[k] = b;
    band[k].y0 = ry0 + a;
    if (k < bands - 1) {
      band[k].y1 = ry0 + e;
      band[k].y2 = ry1 - e;
      band[k].y3 = ry1 - a;
    } else {
      band[k].y1 = ry1 - a;
      band[k].y2 = band[k].y3 = 0;
    }
  }
  auxRunBands(auxFillBand, band, sizeof band[0], bands);
  cairo_surface_mark_dirty(ts);
}

// Draws part k of the chart inside the clip ring (grid plane) for the Mercator box b.
static int auxDrawPart(tile_st *tile, area_info_st *cell, int k, const gt_envelope_st *box) {
  bsb_chart_st *c = cell->bsb;
  grid_st *grid = cell->grid;
  gt_envelope_st tb = {tile->x0 - 10, tile->y0 - 10, tile->x1 + 10, tile->y1 + 10};
  gt_line_st ring;
  memset(&ring, 0, sizeof ring);
  gt_xy_st corners[4] = {{tb.minx, tb.miny}, {tb.maxx, tb.miny}, {tb.maxx, tb.maxy}, {tb.minx, tb.maxy}};
  const gt_xy_st *pts = corners;
  int npts = 4;
  if (c->view_poly[k].count > 0) {
    int rc = GTClipRing2Box(&c->view_poly[k], &ring, &tb);
    if (rc == RC_NOT_FOUND) return 0;
    if (rc != 0) return rc;
    pts = ring.points;
    npts = ring.count;
  }
  if (c->pal_mode != cell->conf->palette_index) BSBSetRows(c, cell->conf, 0);

  // Chart pixel window of the box, with a small margin.
  double mx = (box->maxx - box->minx) / 200, my = (box->maxy - box->miny) / 100;
  gt_xy_st bc[4] = {{box->minx - mx, box->miny - my},
                    {box->maxx + mx, box->miny - my},
                    {box->maxx + mx, box->maxy + my},
                    {box->minx - mx, box->maxy + my}};
  double lx = INFINITY, ly = INFINITY, hx = -INFINITY, hy = -INFINITY;
  for (int j = 0; j < 4; j++) {
    TransApplyPoint(&c->merc2pix[k], &bc[j]);
    lx = fmin(lx, bc[j].x);
    ly = fmin(ly, bc[j].y);
    hx = fmax(hx, bc[j].x);
    hy = fmax(hy, bc[j].y);
  }
  int rc = 0;
  if (!(isfinite(lx) && isfinite(ly) && isfinite(hx) && isfinite(hy))) {
    GTLineFree(&ring);
    return 0;
  }
  auto clampd = [](double v, double hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
  int wx0 = (int)clampd(floor(lx), c->width), wx1 = (int)clampd(ceil(hx), c->width);
  int wy0 = (int)clampd(floor(ly), c->height), wy1 = (int)clampd(ceil(hy), c->height);
  int ww = wx1 - wx0, wh = wy1 - wy0;
  if (ww <= 0 || wh <= 0) {
    GTLineFree(&ring);
    return 0;
  }

  // Chart pixels per view pixel along the chart's own axes.
  const double g = grid->px_per_rad;
  const trans_st *m = &c->merc2pix[k];
  double sx = hypot(m->a, m->b) / g, sy = hypot(m->d, m->e) / g;
  if (!(sx >= 1.05)) sx = 1;
  if (!(sy >= 1.05)) sy = 1;
  int shrink = sx > 1 || sy > 1;
  int iw = ww, ih = wh;
  if (shrink) {
    iw = (int)lround(ww / sx);
    ih = (int)lround(wh / sy);
    if (iw < 1) iw = 1;
    if (ih < 1) ih = 1;
  }

  // The picture is written whole, undecoded rows as transparent words: no clearing first.
  cairo_surface_t *img = BSBSurfaceCreateFor(iw, ih, 0);
  if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(img);
    GTLineFree(&ring);
    return RC_NO_MEMORY;
  }
  cairo_surface_flush(img);
  uint32_t *pix = (uint32_t *)cairo_image_surface_get_data(img);
  size_t stride = (size_t)cairo_image_surface_get_stride(img) / 4;
  rc = auxDrawWindow(c, wx0, wy0, ww, wh, shrink ? sx : 1, shrink ? sy : 1, pix, iw, ih, stride, 1);
  if (rc != 0) {
    cairo_surface_destroy(img);
    GTLineFree(&ring);
    return rc;
  }
  cairo_surface_mark_dirty(img);
  S57TileFitSurface(tile);

  // Tile user space (gx, -gy) -> grid plane -> Mercator plane -> chart pixel -> image pixel.
  double r = grid->rotation_rad, cr = cos(r), sr = sin(r);
  trans_st u = {cr / g, -sr / g, 0, -sr / g, -cr / g, 0};
  trans_st s = {1 / sx, 0, -wx0 / sx, 0, 1 / sy, -wy0 / sy};
  trans_st t;
  TransMul(&t, m, &u);
  TransMul(&t, &s, &t);
  cairo_matrix_t cm;
  cairo_matrix_init(&cm, t.a, t.d, t.b, t.e, t.c, t.f);
  long rot = lround(grid->rotation) % 360, skew = lround(c->skew) % 360;
  auxFillTile(tile, img, &cm, (cairo_filter_t)BSBPatternFilter(&t, shrink && rot == skew), pts, npts);
  cairo_surface_destroy(img);
  GTLineFree(&ring);
  return 0;
}

int BSBTileDraw(tile_st *tile, area_info_st *cell, gt_envelope_st *box) {
  if (!tile || !tile->surface || !cell || !cell->conf || !cell->grid) return RC_BAD_ARGUMENT;
  bsb_chart_st *c = cell->bsb;
  uint32_t df = cell->conf->display_flags;
  if (!c || ((df | (uint32_t)cell->scale_flags) & 0x1))
    return S57TileDrawOutline(tile, cell, c ? df | (uint32_t)cell->scale_flags : df);
  const gt_envelope_st *b = box ? box : &tile->env;
  // Every part that meets the box is drawn: a chart across the date line can show both.
  for (int k = 0; k < c->parts && k < 2; k++) {
    if (!EnvelopeIntersects(&c->part_box[k], b)) continue;
    int rc = auxDrawPart(tile, cell, k, b);
    if (rc != 0) return rc;
  }
  return 0;
}