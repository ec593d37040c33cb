// BSB/KAP chart loading, row decoding into runs, and drawing of a chart onto map tiles.
#include <cairo.h>
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "base/log.h"
#include "base/misc.h"
#include "base/navmath.h"
#include "charts/bsb.h"
#include "charts/kapwrite.h"
#include "charts/resample.h"
#include "base/conf.h"
#include "stubs/s57.h"

static const char *auxName(const bsb_chart_st *chart) { return chart && chart->name ? chart->name : ""; }

static uint32_t auxBE32(const uint8_t *p) {
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

// ---- Records ----

int BSBFree(bsb_chart_st *c) {
  if (!c) return -1;
  free(c->refs);
  if (c->rows)
    for (int i = 0; i < c->height; i++) free(c->rows[i]);
  free(c->rows);
  free(c->row_runs);
  GTLineFree(&c->ply);
  for (int k = 0; k < 2; k++) {
    GTLineFree(&c->part_poly[k]);
    GTLineFree(&c->view_poly[k]);
  }
  for (int s = 0; s < 4; s++) free(c->pal[s].entries);
  free(c->units);
  free(c->datum);
  memset(c, 0, sizeof *c);
  return 0;
}

int BSBStat(const bsb_chart_st *c) {
  if (!c) return -1;
  long runs = 0;
  for (int i = 0; i < c->rows_loaded; i++) runs += c->row_runs[i];
  rc_log_output(RC_LOG_DEBUG, "Stats for %s\n", auxName(c));
  rc_log_output(RC_LOG_DEBUG, "Total rows %d, rl elements %ld\n", c->rows_loaded, runs);
  rc_log_output(RC_LOG_DEBUG, "Size of bsb_rgbrl_st: %d\n", (int)sizeof(bsb_rgbrl_st));
  rc_log_output(RC_LOG_DEBUG, "Memory rgb rows: %ld Kb\n", runs * (long)sizeof(bsb_rgbrl_st) / 1024);
  return 0;
}

// ---- Rows ----

int BSBLoadData(area_info_st *cell, const uint8_t *data, size_t length, int *largest) {
  if (!cell || !cell->bsb || !data) return -1;
  bsb_chart_st *c = cell->bsb;
  const char *name = auxName(c);
  const int w = c->width, h = c->height, depth = c->depth;
  if (w <= 0 || h <= 0 || depth < 1 || depth > 7) return -17;
  if (w > BSB_MAX_SIDE || h > BSB_MAX_SIDE || (long long)w * h > BSB_MAX_PIXELS) return -10;
  if (c->rows) {
    for (int i = 0; i < c->height; i++) free(c->rows[i]);
    free(c->rows);
  }
  free(c->row_runs);
  c->rows_loaded = 0;
  c->rows = (bsb_rgbrl_st **)calloc((size_t)h, sizeof(bsb_rgbrl_st *));
  c->row_runs = (int32_t *)calloc((size_t)h, sizeof(int32_t));
  bsb_rgbrl_st *work = (bsb_rgbrl_st *)malloc(sizeof(bsb_rgbrl_st) * ((size_t)w + 1));
  if (!c->rows || !c->row_runs || !work) {
    free(work);
    return -9;
  }
  const int shift = 7 - depth;
  const unsigned low_mask = (1u << shift) - 1;
  const uint8_t *end = data + length;
  int max_index = 0;
  int rc = 0;
  uint64_t index_at = length >= 4 ? auxBE32(end - 4) : (uint64_t)length;
  for (int i = 0; i < h && rc == 0; i++) {
    uint64_t entry = index_at + 4 * (uint64_t)i;
    if (entry + 4 > length) {
      rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "BSB %s: invalid line index\n", name);
      rc = -17;
      break;
    }
    uint64_t offset = auxBE32(data + entry);
    if (offset >= length) {
      rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "BSB %s: invalid line offset\n", name);
      rc = -17;
      break;
    }
    const uint8_t *p = data + offset;
    // Row number: bytes with bit 7 set, then one without.
    while (p < end && (*p & 0x80)) p++;
    if (p >= end) {
      rc = -12;
    } else {
      p++;
    }
    int64_t x = 0;
    int n = 0;
    while (rc == 0 && x < w) {
      if (p >= end) {
        rc = -12;
        break;
      }
      unsigned b = *p++;
      unsigned ci = (b & 0x7f) >> shift;
      uint64_t v = b & low_mask;
      int extra = 0;
      while (b & 0x80) {
        if (p >= end) {
          rc = -12;
          break;
        }
        if (++extra > BSB_MAX_RUN_BYTES) {
          rc = -13;
          break;
        }
        b = *p++;
        v = (v << 7) | (b & 0x7f);
      }
      if (rc != 0) break;
      uint64_t len = v + 1;
      if (x + (int64_t)len > w) {
        if (x + (int64_t)len - w > 8) rc_log_output(RC_LOG_DEBUG, "BSB %s: line overrun\n", name);
        len = (uint64_t)(w - x);
      }
      if ((int)ci > max_index) max_index = (int)ci;
      x += (int64_t)len;
      while (len > 0) {
        unsigned piece = len > BSB_RUN_MASK ? BSB_RUN_MASK : (unsigned)len;
        work[n].index = (uint8_t)ci;
        work[n].run = (uint16_t)piece;
        n++;
        len -= piece;
      }
    }
    if (rc == -12) {
      rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "BSB %s: data is truncated\n", name);
      rc = -17;
      break;
    }
    if (rc == -13) {
      rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "BSB %s: invalid run length\n", name);
      rc = -17;
      break;
    }
    work[n - 1].run |= BSB_RUN_LAST;
    bsb_rgbrl_st *row = (bsb_rgbrl_st *)malloc(sizeof(bsb_rgbrl_st) * (size_t)n);
    if (!row) {
      rc = -9;
      break;
    }
    memcpy(row, work, sizeof(bsb_rgbrl_st) * (size_t)n);
    c->rows[i] = row;
    c->row_runs[i] = n;
    c->rows_loaded = i + 1;
  }
  free(work);
  if (rc == 0 && largest) *largest = max_index;
  return rc;
}

int BSBFetchRowIDX(int row, int first, int last, uint8_t *buffer, const bsb_chart_st *c) {
  if (!c || !buffer || !c->rows || row < 0 || row >= c->rows_loaded) return -1;
  if (first < 0) first = 0;
  if (last >= c->width) last = c->width - 1;
  const bsb_rgbrl_st *r = c->rows[row];
  int n = c->row_runs[row];
  long x = 0;
  for (int i = 0; i < n && x <= last; i++) {
    long len = r[i].run & BSB_RUN_MASK;
    long a = x > first ? x : first, b = x + len - 1 < last ? x + len - 1 : last;
    if (a <= b) memset(buffer + a, r[i].index, (size_t)(b - a + 1));
    x += len;
  }
  return 0;
}

int BSBPackRow(const uint8_t *indices, bsb_rgbrl_st **runs, int *count, const bsb_chart_st *c) {
  if (!indices || !runs || !c || c->width <= 0) return -1;
  bsb_rgbrl_st *out = nullptr;
  int n = 0, cap = 0;
  for (int x = 0; x < c->width; x++) {
    if (n > 0 && out[n - 1].index == indices[x] && (out[n - 1].run & BSB_RUN_MASK) < BSB_RUN_MASK) {
      out[n - 1].run++;
      continue;
    }
    if (n == cap) {
      bsb_rgbrl_st *g = (bsb_rgbrl_st *)realloc(out, sizeof(bsb_rgbrl_st) * (size_t)(cap + 1024));
      if (!g) {
        free(out);
        return -9;
      }
      memset(g + cap, 0, sizeof(bsb_rgbrl_st) * 1024);
      out = g;
      cap += 1024;
    }
    out[n].index = indices[x];
    out[n].run = 1;
    n++;
  }
  out[n - 1].run |= BSB_RUN_LAST;
  *runs = out;
  if (count) *count = n;
  return 0;
}

// ---- Loading ----

static int auxReadFile(const char *path, uint8_t **data, size_t *length, uint64_t *mtime, const char *name) {
  struct stat st;
  if (stat(path, &st) != 0) return -18;
  FILE *f = fopen(path, "rb");
  if (!f) return -18;
  size_t size = (size_t)st.st_size;
  uint8_t *buf = (uint8_t *)malloc(size ? size : 1);
  if (!buf) {
    fclose(f);
    return -9;
  }
  size_t got = fread(buf, 1, size, f);
  fclose(f);
  if (got != size) {
    free(buf);
    rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "BSB %s: error reading chart file\n", name);
    return -18;
  }
  *data = buf;
  *length = size;
  *mtime = (uint64_t)st.st_mtime;
  return 0;
}

// Decodes the rows, re-projects the chart and writes the copy into the converted-chart folder;
// the cell then points at the copy.
static int auxReproject(area_info_st *cell, const uint8_t *data, size_t length, cell_status_fn fn,
                        cell_status_st *status) {
  bsb_chart_st *c = cell->bsb;
  const char *name = auxName(c);
  if ((long long)c->width * c->height > BSB_MAX_REPROJECT_PIXELS) {
    rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "BSB %s: too large to re-project\n", name);
    return -10;
  }
  int largest = 0;
  int rc = BSBLoadData(cell, data, length, &largest);
  if (rc != 0) return rc;
  char *file = nullptr;
  rc = BSBConvertedPath(cell->conf, cell->name, &file);
  if (rc != 0) return rc;
  bsb_chart_st *out = nullptr;
  rc = BSBReproject(c, &out, fn, status);
  if (rc == 0) {
    rc_log_output(RC_LOG_DEBUG, "BSB %s: re-projection complete, will save\n", name);
    rc = BSBCellSave(out, file);
  }
  if (out) {
    BSBFree(out);
    free(out);
  }
  if (rc == 0) {
    free(cell->conv_path);
    cell->conv_path = file;
    file = nullptr;
    cell->flags |= CELL_CONVERTED;
  }
  free(file);
  return rc;
}

int BSBCellLoad2(const char *path, area_info_st *cell, int load_flags, cell_status_fn status_fn,
                 cell_status_st *status) {
  if ((status_fn && !status) || !path || !cell || !cell->db) return -1;
  if (cell->bsb) return -16;
  if (status) {
    status->path = path;
    status->name = cell->name;
  }
  bsb_chart_st *c = (bsb_chart_st *)calloc(1, sizeof *c);
  if (!c) return -9;
  cell->bsb = c;
  if (load_flags & BSB_LOAD_ADD) {
    if (!cell->path) cell->path = misc_strdup(path);
    if (!cell->name[0]) BSBCellPath2Name(path, nullptr, cell->name, 16);
  }
  c->name = cell->name;
  c->width = c->height = c->depth = c->version = -1;
  c->parts = 1;

  const char *file = path;
  if ((load_flags & BSB_LOAD_SHOW) && !(load_flags & BSB_LOAD_ADD) && (cell->flags & CELL_CONVERTED)) {
    if (!cell->conv_path) return -18;
    file = cell->conv_path;
  }
  uint8_t *data = nullptr;
  size_t length = 0;
  uint64_t mtime = 0;
  char *header = nullptr;
  size_t header_length = 0;
  char **records = nullptr;
  int count = 0;
  int rc = auxReadFile(file, &data, &length, &mtime, c->name);
  if (rc == 0) rc = BSBLoadHeaders(cell, data, length, &header, &header_length, load_flags);
  if (rc == 0) {
    records = BSBParseHeaders(header, &count);
    rc = !records ? -9 : (count == 0 ? -17 : 0);
  }
  if (rc == 0) rc = BSBProcessHeaders(cell, records, count, load_flags);
  if (rc == 0) rc = auxBSBCheckHeaders(c);
  if (rc == 0) {
    auxBSBCheckMeridian(c);
    cell->scale = c->scale;
    cell->flags |= CELL_TYPE_BSB;
    rc = BSBCalcEnv(c);
    if (rc == 0) {
      if (load_flags & (BSB_LOAD_ADD | BSB_LOAD_REPROJECT)) cell->file_time = mtime;
    } else if (rc == -50 && (load_flags & (BSB_LOAD_ADD | BSB_LOAD_REPROJECT))) {
      cell->file_time = mtime;
      rc_log_output(RC_LOG_INFO | RC_LOG_SRC_CHARTS, "BSB %s: will re-project chart\n", c->name);
      rc = auxReproject(cell, data, length, status_fn, status);
    } else if (rc == -50) {
      rc_log_output(RC_LOG_INFO | RC_LOG_SRC_CHARTS, "BSB %s: need to re-project\n", c->name);
    } else if (rc != -9) {
      rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "BSB %s: unable to georeference\n", c->name);
      rc = -17;
    }
  }
  if (rc == 0 && (load_flags & BSB_LOAD_ADD)) {
    gt_envelope_st *envs = (gt_envelope_st *)calloc((size_t)c->parts, sizeof(gt_envelope_st));
    if (!envs) {
      rc = -9;
    } else {
      cell->env = {0, 0, 0, 0};
      for (int k = 0; k < c->parts; k++) {
        const gt_envelope_st *b = &c->part_box[k];
        envs[k].minx = b->minx * NAV_RAD2DEG;
        envs[k].maxx = b->maxx * NAV_RAD2DEG;
        envs[k].miny = asin(tanh(b->miny)) * NAV_RAD2DEG;
        envs[k].maxy = asin(tanh(b->maxy)) * NAV_RAD2DEG;
      }
      free(cell->envs);
      cell->envs = envs;
      cell->env_count = c->parts;
      cell->env = envs[0];
    }
  } else if (rc == 0 && (load_flags & BSB_LOAD_SHOW)) {
    int largest = 0;
    rc = BSBLoadData(cell, data, length, &largest);
    if (rc == 0) rc = BSBResizePalettes(c, largest);
    if (rc == 0) rc = BSBMakeNightPalette(c);
    if (rc == 0) rc = BSBSetRows(c, cell->conf, 1);
  }
  free(data);
  free(header);
  if (records) misc_freestrlist(records);
  return rc;
}

int BSBCellGetCover(area_info_st *cell) {
  if (!cell || !cell->bsb) return -1;
  if (cell->flags & CELL_COVER_KNOWN) return -16;
  bsb_chart_st *c = cell->bsb;
  GTPolygonFree(&cell->cover);
  for (int k = 0; k < c->parts && k < 2; k++) {
    int rc = GTPolygonAddRing(&cell->cover, &c->part_poly[k], 0, 0);
    if (rc != 0) {
      GTPolygonFree(&cell->cover);
      return rc;
    }
  }
  cell->flags |= CELL_COVER_KNOWN;
  return 0;
}

// ---- Drawing ----

int BSBGridTransform(bsb_chart_st *c, grid_st *grid, conf_st *conf) {
  if (!c || !grid) return -1;
  if (conf && c->pal_mode != conf->palette_index) BSBSetRows(c, conf, 0);
  trans_st t;
  S57Grid2Transform(grid, &t);
  for (int k = 0; k < c->parts && k < 2; k++) {
    const gt_line_st *src = &c->part_poly[k];
    gt_line_st *dst = &c->view_poly[k];
    if (src->count <= 0) continue;
    if (dst->count != src->count || !dst->points) {
      gt_xy_st *pts = (gt_xy_st *)malloc(sizeof(gt_xy_st) * (size_t)src->count);
      if (!pts) return -9;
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
// stride words) as palette colours of the chosen slot; undecoded rows stay as they are.
static void auxExpand(const bsb_chart_st *c, int wx0, int wy0, int ww, int wh, uint32_t *dst, size_t stride) {
  const bsb_palette_st *pal = &c->pal[c->pal_sel];
  const int wx1 = wx0 + ww;
  for (int y = wy0; y < wy0 + wh; y++) {
    if (y >= c->rows_loaded) break;
    uint32_t *out = dst + (size_t)(y - wy0) * stride;
    const bsb_rgbrl_st *r = c->rows[y];
    int n = c->row_runs[y];
    int x = 0;
    for (int i = 0; i < n && x < wx1; i++) {
      int len = r[i].run & BSB_RUN_MASK;
      int a = x > wx0 ? x : wx0, b = x + len < wx1 ? x + len : wx1;
      if (a < b) {
        uint32_t colour = r[i].index < pal->capacity ? pal->entries[r[i].index] : 0;
        for (int p = a - wx0; p < b - wx0; p++) out[p] = colour;
      }
      x += len;
    }
  }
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
    if (rc == -12) return 0;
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

  cairo_surface_t *img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, iw, ih);
  if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(img);
    GTLineFree(&ring);
    return -9;
  }
  cairo_surface_flush(img);
  uint32_t *pix = (uint32_t *)cairo_image_surface_get_data(img);
  size_t stride = (size_t)cairo_image_surface_get_stride(img) / 4;
  if (!shrink) {
    auxExpand(c, wx0, wy0, ww, wh, pix, stride);
  } else {
    uint32_t *work = (uint32_t *)calloc((size_t)ww * (size_t)wh, sizeof(uint32_t));
    if (!work) {
      rc = -9;
    } else {
      auxExpand(c, wx0, wy0, ww, wh, work, (size_t)ww);
      rc = bscale_bl_bsb(work, wh, ww, pix, ih, iw, 1 / sx, 1 / sy);
      free(work);
    }
  }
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
  cairo_pattern_t *pattern = cairo_pattern_create_for_surface(img);
  cairo_matrix_t cm;
  cairo_matrix_init(&cm, t.a, t.d, t.b, t.e, t.c, t.f);
  cairo_pattern_set_matrix(pattern, &cm);
  long rot = lround(grid->rotation) % 360, skew = lround(c->skew) % 360;
  cairo_pattern_set_filter(pattern, shrink && rot == skew ? CAIRO_FILTER_FAST : CAIRO_FILTER_BEST);

  cairo_t *cx = cairo_create(tile->surface);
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
  cairo_destroy(cx);
  cairo_pattern_destroy(pattern);
  cairo_surface_destroy(img);
  GTLineFree(&ring);
  return 0;
}

int BSBTileDraw(tile_st *tile, area_info_st *cell, gt_envelope_st *box) {
  if (!tile || !tile->surface || !cell || !cell->conf || !cell->grid) return -1;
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
