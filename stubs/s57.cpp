// Stand-in for the vector chart side: the small cell operations in full, outlines drawn, vector data not yet read.
#include "stubs/s57.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include "base/log.h"
#include "base/navmath.h"
#include "base/rc.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"

int S57CellPath2Name(const char *path, const char **sep, char *name, int size) {
  if (!path) return RC_BAD_ARGUMENT;
  const char *s = strrchr(path, '/');
  // A backslash counts only when the path has no slash at all: "a/b\c.000" yields the name "b\c".
  if (!s) s = strrchr(path, '\\');
  const char *file = s ? s + 1 : path;
  size_t len = strlen(file);
  // The length test also turns away a bare ".000", which would leave an empty name. For
  // "/enc/US5CA12M.000" the file part has 12 characters, so 8 remain as the name.
  if (len <= 4 || strcmp(file + len - 4, ".000") != 0) return RC_MALFORMED;
  // Both outputs are written only after the name has passed, so a refused path leaves them
  // untouched.
  if (sep) *sep = s;
  if (name && size > 0) {
    size_t n = len - 4;
    if (n > (size_t)size - 1) n = (size_t)size - 1;
    memcpy(name, file, n);
    name[n] = 0;
  }
  return 0;
}

int S57CellVerify(const char *path, area_info_st *cell) {
  if (!path || !cell) return RC_BAD_ARGUMENT;
  struct stat st;
  if (stat(path, &st) != 0) {
    cell->flags |= CELL_FILE_MISSING;
    return RC_NOT_FOUND;
  }
  cell->flags &= ~CELL_FILE_MISSING;
  // The times must match exactly, so an older file counts as changed too. The stored time is not
  // updated here, and the answer stays the same until the caller sets it.
  return (uint64_t)st.st_mtime == cell->file_time ? 0 : RC_CHANGED;
}

int S57CellLoad(const char *path, area_info_st *cell, int mode) {
  (void)mode;
  if (!path || !cell) return RC_BAD_ARGUMENT;
  // This comes before the path is looked at, so a cell with vector data answers RC_EXISTS even for
  // a path that would otherwise be refused.
  if (cell->s57) {
    rc_log_output(8, "Loading existing cell %s\n", cell->name);
    return RC_EXISTS;
  }
  if (S57CellPath2Name(path, nullptr, nullptr, 0) != 0) return RC_MALFORMED;
  // The file is opened only to tell an unreadable one (RC_FILE) from one that could be read; no
  // byte is taken from it.
  FILE *f = fopen(path, "rb");
  if (!f) return RC_FILE;
  fclose(f);
  return RC_UNSUPPORTED;
}

int S57CellGetCover(area_info_st *cell) {
  if (!cell || !cell->s57) return RC_BAD_ARGUMENT;
  if (cell->flags & CELL_COVER_KNOWN) return RC_EXISTS;
  GTPolygonFree(&cell->cover);
  if (cell->env_count < 1 || !cell->envs) return RC_BAD_ARGUMENT;
  const gt_envelope_st *b = &cell->envs[0];
  double x0 = b->minx * NAV_DEG2RAD, x1 = b->maxx * NAV_DEG2RAD;
  // Mercator ordinate of a latitude: 60 degrees gives atanh(0.8660) = 1.3170, while a longitude of
  // 60 degrees is simply 1.0472. The value grows without bound towards the poles.
  double y0 = atanh(sin(b->miny * NAV_DEG2RAD)), y1 = atanh(sin(b->maxy * NAV_DEG2RAD));
  // Corners run south-west, north-west, north-east, south-east; the first is not repeated at the
  // end.
  gt_xy_st pts[4] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
  gt_line_st ring = {};
  ring.count = 4;
  ring.points = pts;
  int rc = GTPolygonAddRing(&cell->cover, &ring, 0, 0);
  if (rc != 0) return rc;
  // Set only once the ring is in place, so a failed call can be tried again instead of answering
  // RC_EXISTS.
  cell->flags |= CELL_COVER_KNOWN;
  return 0;
}

int S57CellFree(area_st *area) {
  if (!area) return RC_BAD_ARGUMENT;
  memset(area, 0, sizeof *area);
  return 0;
}

// The value after "key=" when line (up to its end) begins with key in any letter case.
static const char *auxTxtKey(const char *line, const char *key) {
  size_t n = strlen(key);
  // The comparison stops at the line's terminator, so a line shorter than the key is simply no
  // match.
  return strncasecmp(line, key, n) == 0 ? line + n : nullptr;
}

// Copies text cut to size - 1 characters and terminated.
static void auxCopyName(char *out, size_t size, const char *text) {
  size_t n = strlen(text);
  // size must be at least 1, since size - 1 would wrap around for 0; the callers pass the size of
  // a name array.
  if (n > size - 1) n = size - 1;
  memcpy(out, text, n);
  out[n] = 0;
}

int TxtCellLoad(area_info_st *cell, const char *text, int flag) {
  (void)flag;
  if (!cell || !text) return RC_BAD_ARGUMENT;
  gt_envelope_st *box = (gt_envelope_st *)malloc(sizeof *box);
  if (!box) return RC_NO_MEMORY;
  *box = {-180, -90, 180, 90};
  // The old envelopes go only after the new one has been allocated, so running out of memory
  // leaves the cell as it was.
  free(cell->envs);
  cell->envs = box;
  cell->env_count = 1;
  auxCopyName(cell->name, sizeof cell->name, "WORLD01");
  cell->scale = 200000000;
  // Header: lines up to the first empty line or the end of the text.
  const char *p = text;
  while (*p) {
    // A line is read up to 63 characters; the rest of a longer one counts as the next line.
    const char *end = strchr(p, '\n');
    size_t len = end ? (size_t)(end - p) : strlen(p);
    char line[64];
    size_t n = len < sizeof line - 1 ? len : sizeof line - 1;
    memcpy(line, p, n);
    line[n] = 0;
    // A line of 100 characters is taken as 63 and then 37. Only the piece that reaches the line's
    // end steps over the newline, and without a newline p lands on the terminator and ends the
    // loop.
    p = n < len ? p + n : (end ? end + 1 : p + len);
    while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == ' ' || line[n - 1] == '\t')) line[--n] = 0;
    // Trailing blanks are already cut, so a line of only spaces, or "\r" alone, ends the header as
    // well.
    if (n == 0) break;
    const char *v;
    // Keys must start the line. Unknown lines are passed over, and a repeated key overrides the
    // earlier value.
    if ((v = auxTxtKey(line, "name=")))
      auxCopyName(cell->name, sizeof cell->name, v);
    else if ((v = auxTxtKey(line, "scale=")))
      cell->scale = atoi(v);
    else if ((v = auxTxtKey(line, "min x=")))
      box->minx = atof(v);
    else if ((v = auxTxtKey(line, "max x=")))
      box->maxx = atof(v);
    else if ((v = auxTxtKey(line, "min y=")))
      box->miny = atof(v);
    else if ((v = auxTxtKey(line, "max y=")))
      box->maxy = atof(v);
  }
  // Copied after the header has been read, so that the box includes any limits it replaced.
  cell->env = *box;
  return RC_UNSUPPORTED;
}

int S57CellGetScaleFlags(area_info_st *cell) {
  if (!cell || !cell->grid) return 0;
  double v = cell->grid->scale;
  double s = cell->scale;
  // The floor of 1000 keeps log(l) well above zero for tiny scales; k is still multiplied by the
  // real scale s below.
  double l = s < 1000 ? 1000 : s;
  double r = CellInfoLatFactor(cell);
  // Navigational purpose from the third character of the cell name.
  static const double purpose_scale[8] = {0, 2500000, 1000000, 400000, 100000, 25000, 10000, 5000};
  int purpose = 0;
  double e = s;
  // The first two characters are tested first so that a shorter name is never read past its
  // terminator.
  char c = cell->name[0] && cell->name[1] ? cell->name[2] : 0;
  if (c >= '1' && c <= '7') {
    purpose = c - '0';
    // The nominal scale of the purpose replaces the cell's own in e: "US5CA12M" has '5', so e =
    // 25000. Names without such a digit keep e = s.
    e = purpose_scale[purpose];
  }
  // With e = 400000 and r = 1, g is 15 / 12.899 = 1.163 and g * e about 465,000. Flag 0x1 then
  // starts above a grid scale of about 1,395,000 and 0x4000 above about 6,977,000.
  double g = 15 / log(e) * r;
  double k = 15 / log(l) * r;
  int flags = 0;
  // Purpose 1 has e = 2500000 exactly, so those cells never get 0x8000.
  if (e < 2500000 && v > 16 * g * e) flags |= 0x8000;
  if (v > 15 * g * e) flags |= 0x4000;
  if (v > 3 * g * e) flags |= 0x1;
  if (v > 1.35 * g * e) flags |= 0x80;
  if (v > 1.2 * g * e) flags |= 0x20;
  if (v > 3 * k * s) {
    flags |= 0x40000 | 0x800;
    // Purpose 0, a name without a purpose digit, is included here.
    if (purpose < 4) flags |= 0x1;
  }
  if (v > 2 * k * s) flags |= 0x400;
  if (v > 1.8 * k * s) flags |= 0x20000;
  if (v > 1.5 * k * s) flags |= 0x2000 | 0x4 | 0x2;
  if (v > 4000000 * r) flags |= 0x40 | 0x100;
  return flags;
}

int S57GridTransformCell(area_st *area, grid_st *grid) {
  if (!area || !grid) return RC_BAD_ARGUMENT;
  return 0;
}

int S57TileDraw(tile_st *tile, area_info_st *cell, volatile int32_t *abort_count) {
  (void)abort_count;
  if (!tile || !tile->surface || !cell || !cell->conf) return RC_BAD_ARGUMENT;
  // The settings can add bits but not clear the cell's own. The merged value is handed on, so
  // 0x1000 and 0x4000 work from either source.
  uint32_t flags = (uint32_t)cell->scale_flags | cell->conf->display_flags;
  if (!cell->s57 || (flags & 0x1)) return S57TileDrawOutline(tile, cell, flags);
  return 0;
}

// The cell's name in a translucent box, its top-left corner at grid point (x, y).
static void auxTileDrawOutlineLabel(area_info_st *cell, cairo_t *cr, double x, double y) {
  const rgb_st *pal = cell->conf->palette;
  if (!Fonts || !Fonts[0]) return;
  cairo_text_extents_t ext;
  // text_lock covers the calls that use the shared font; the box is filled between the two locked
  // parts without it.
  pthread_mutex_lock(&text_lock);
  cairo_set_scaled_font(cr, Fonts[0]);
  cairo_text_extents(cr, cell->name, &ext);
  pthread_mutex_unlock(&text_lock);
  double w = ext.width, h = ext.height;
  // Grid y grows upwards and cairo's downwards, hence the minus. For point (50, 20) and text 60 by
  // 10, the box starts at (46, -24) and measures 68 by 18, with the baseline at -10.
  cairo_rectangle(cr, x - 4, -y - 4, w + 8, h + 8);
  cairo_set_source_rgba(cr, pal[28].r, pal[28].g, pal[28].b, 0.4);
  cairo_fill(cr);
  cairo_set_source_rgba(cr, pal[27].r, pal[27].g, pal[27].b, 0.5);
  pthread_mutex_lock(&text_lock);
  cairo_move_to(cr, x, -y + h);
  cairo_show_text(cr, cell->name);
  pthread_mutex_unlock(&text_lock);
}

int S57TileDrawOutline(tile_st *tile, area_info_st *cell, uint32_t flags) {
  if (!tile || !tile->surface || !cell || !cell->grid || !cell->conf || !cell->conf->palette) return RC_BAD_ARGUMENT;
  if (flags & 0x1000) return 0;
  S57TileFitSurface(tile);
  cairo_t *cr = cairo_create(tile->surface);
  // Published only while drawing lasts; it is reset to null after the context is destroyed so that
  // no stale pointer stays in the tile.
  tile->cr = cr;
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  trans_st t;
  S57Grid2Transform(cell->grid, &t);
  const rgb_st *pal = cell->conf->palette;
  cairo_set_line_width(cr, 0.8);
  // S57CellGetScaleFlags sets 0x4000 when the grid scale is far beyond the cell's, so names vanish
  // before they crowd the chart.
  const bool names = !(flags & 0x4000);
  if (cell->flags & CELL_COVER_KNOWN) {
    for (int i = 0; i < cell->cover.count; i++) {
      gt_line_st *ring = &cell->cover.rings[i];
      // Without a holes array every ring counts as an outer one.
      if ((cell->cover.holes && cell->cover.holes[i]) || ring->count < 3) continue;
      gt_envelope_st px = {0, 0, 0, 0};
      double lx = 0, ly = 0;
      cairo_new_path(cr);
      for (int j = 0; j < ring->count; j++) {
        // A copy is transformed, so the cover itself stays in Mercator radians for the next grid.
        gt_xy_st p = ring->points[j];
        TransApplyPoint(&t, &p);
        p.x = floor(p.x);
        p.y = floor(p.y);
        if (j == 0) {
          cairo_move_to(cr, p.x, -p.y);
        } else if (j == ring->count - 1 || hypot(p.x - lx, p.y - ly) >= 2) {
          cairo_line_to(cr, p.x, -p.y);
        } else {
          // lx and ly keep the last point drawn, so small steps add up: after x = 10, x = 11 is
          // dropped but x = 12 is 2 pixels away and drawn. The ring's last point is drawn
          // regardless.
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
        // The centroid is taken from the untransformed ring and then moved to the grid; a ring
        // without a finite one gets no label.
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
      double y0 = atanh(sin(b->miny * NAV_DEG2RAD)), y1 = atanh(sin(b->maxy * NAV_DEG2RAD));
      gt_xy_st c[4] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
      gt_envelope_st px = {0, 0, 0, 0};
      cairo_new_path(cr);
      for (int j = 0; j < 4; j++) {
        // The corners are a local array, so transforming them in place leaves the envelope alone.
        TransApplyPoint(&t, &c[j]);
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
  // The frame and label are measured from the tile's own corner. The offset is not restored, so
  // later drawing that relies on another one must set it again.
  cairo_surface_set_device_offset(tile->surface, 0, 0);
  cairo_t *cr = cairo_create(tile->surface);
  cairo_set_line_width(cr, 1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_set_source_rgb(cr, 0, 1, 0);
  // The line is centred on the edge, so half its width falls outside the surface.
  cairo_rectangle(cr, 0, 0, tile->width, tile->height);
  cairo_stroke(cr);
  if (Fonts && Fonts[1]) {
    char text[32];
    // Two 32-bit numbers take at most 11 characters each, which with " x " and the terminator
    // makes 26.
    snprintf(text, sizeof text, "%d x %d", tile->col, tile->row);
    pthread_mutex_lock(&text_lock);
    cairo_set_scaled_font(cr, Fonts[1]);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, text, &ext);
    // The text position is its baseline, hence the plus: on a 256 by 256 tile, text 40 by 8 starts
    // at (108, 132).
    cairo_move_to(cr, tile->width / 2.0 - ext.width / 2, tile->height / 2.0 + ext.height / 2);
    cairo_show_text(cr, text);
    pthread_mutex_unlock(&text_lock);
  }
  cairo_destroy(cr);
  return 0;
}

int NavaidTileDraw(tile_st *tile, conf_st *conf) {
  if (!tile || !conf) return RC_BAD_ARGUMENT;
  return 0;
}

int NavaidTileCheck(tile_st *tile, area_info_st *cell) {
  if (!tile || !cell) return RC_BAD_ARGUMENT;
  return 0;
}

int NavaidDrawCurrent(view_st *view) {
  if (!view) return RC_BAD_ARGUMENT;
  return 0;
}

// The query functions here read none of their arguments, so null ones get the same answer, and
// there is no result to free.
oset_print_st *S57QueryLL(area_info_st *, conf_st *, grid_st *, int, double, double) { return nullptr; }

oset_print_st *BSBQueryLL(area_info_st *, conf_st *, grid_st *, int, double, double) { return nullptr; }

oset_print_st *CellQueryEmpty(conf_st *, int, double, double) { return nullptr; }
