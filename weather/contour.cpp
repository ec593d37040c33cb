// Contour engine: CONREC segments per cell, joined into polylines per level, smoothed once, rings sorted by envelope area.
#include "weather/contour.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "base/sort.h"

// ---- lines ----

static cr_point_st *new_point(double x, double y) {
  cr_point_st *p = (cr_point_st *)calloc(1, sizeof(cr_point_st));
  if (p) p->x = x, p->y = y;
  return p;
}

int crLineAppendXY(cr_line_st *line, double x, double y) {
  cr_point_st *p = new_point(x, y);
  if (!p) return -9;
  p->prev = line->points.last;
  if (line->points.last) line->points.last->next = p;
  else line->points.first = p;
  line->points.last = p;
  line->points.count++;
  return 0;
}

int crLineAppendGXY(cr_line_st *line, double x, double y) { return crLineAppendXY(line, x, y); }

static int line_prepend(cr_line_st *line, double x, double y) {
  cr_point_st *p = new_point(x, y);
  if (!p) return -9;
  p->next = line->points.first;
  if (line->points.first) line->points.first->prev = p;
  else line->points.last = p;
  line->points.first = p;
  line->points.count++;
  return 0;
}

void crLineReverse(cr_line_st *line) {
  cr_point_st *p = line->points.first;
  while (p) {
    cr_point_st *n = p->next;
    p->next = p->prev;
    p->prev = n;
    p = n;
  }
  cr_point_st *f = line->points.first;
  line->points.first = line->points.last;
  line->points.last = f;
}

void crLineAppend(cr_line_st *a, cr_line_st *b) {
  if (!b->points.first) return;
  if (a->points.last) {
    a->points.last->next = b->points.first;
    b->points.first->prev = a->points.last;
  } else {
    a->points.first = b->points.first;
  }
  a->points.last = b->points.last;
  a->points.count += b->points.count;
  memset(&b->points, 0, sizeof b->points);
}

void crLineFree(cr_line_st *line) {
  cr_point_st *p = line->points.first;
  while (p) {
    cr_point_st *n = p->next;
    free(p);
    p = n;
  }
  memset(&line->points, 0, sizeof line->points);
}

void crLineEnvelope(cr_line_st *line) {
  for (cr_point_st *p = line->points.first; p; p = p->next) EnvelopeMergePoint(&line->envelope, p->x, p->y);
}

static void list_unlink(cr_llist_st *l, cr_line_st *line) {
  if (line->prev) line->prev->next = line->next;
  else l->first = line->next;
  if (line->next) line->next->prev = line->prev;
  else l->last = line->prev;
  line->prev = line->next = nullptr;
  l->count--;
}

static void list_append(cr_llist_st *l, cr_line_st *line) {
  line->next = nullptr;
  line->prev = l->last;
  if (l->last) l->last->next = line;
  else l->first = line;
  l->last = line;
  l->count++;
}

void crLevelFree(cr_level_st *level) {
  cr_line_st *line = level->lines.first;
  while (line) {
    cr_line_st *n = line->next;
    crLineFree(line);
    free(line);
    line = n;
  }
  memset(&level->lines, 0, sizeof level->lines);
}

void crFree(cr_contour_st *result) {
  if (!result) return;
  for (int i = 0; i < result->count && result->levels; i++) crLevelFree(&result->levels[i]);
  free(result->levels);
  free(result->rings);
}

void crLineSmooth(const cr_line_st *src, cr_line_st *dst) {
  if (!src || !dst) return;
  dst->flags = src->flags;
  const cr_point_st *f = src->points.first, *l = src->points.last;
  if (!f) return;
  const bool closed = (src->flags & CR_LINE_CLOSED) != 0;
  for (const cr_point_st *p = f; p; p = p->next) {
    const cr_point_st *a = p->prev, *b = p->next;
    if (closed) {
      if (!a) a = l;
      if (!b) b = f;
    } else if (!a || !b) {
      crLineAppendXY(dst, p->x, p->y);
      continue;
    }
    crLineAppendXY(dst, (a->x + p->x + b->x) / 3.0, (a->y + p->y + b->y) / 3.0);
  }
}

// ---- joining ----

static inline bool near(double ax, double ay, double bx, double by, double tol) {
  const double dx = ax - bx, dy = ay - by;
  return dx * dx + dy * dy <= tol * tol;
}

void crAddSegmentCB(int k, void *context, double x1, double y1, double x2, double y2) {
  cr_contour_st *r = (cr_contour_st *)context;
  if (!r || k < 0 || k >= r->count) return;
  const double tol = r->tolerance;
  const bool shortseg = near(x1, y1, x2, y2, tol);
  cr_llist_st *lines = &r->levels[k].lines;
  cr_line_st *a = nullptr, *b = nullptr;
  bool a_head = false, b_head = false;
  for (cr_line_st *l = lines->first; l && !(a && b); l = l->next) {
    const cr_point_st *f = l->points.first, *t = l->points.last;
    if (!f) continue;
    if (!a) {
      if (near(f->x, f->y, x1, y1, tol)) a = l, a_head = true;
      else if (near(t->x, t->y, x1, y1, tol)) a = l, a_head = false;
    }
    if (!b) {
      if (near(f->x, f->y, x2, y2, tol)) b = l, b_head = true;
      else if (near(t->x, t->y, x2, y2, tol)) b = l, b_head = false;
    }
  }
  if (!a && !b) {
    cr_line_st *n = (cr_line_st *)calloc(1, sizeof(cr_line_st));
    if (!n) return;
    if (crLineAppendXY(n, x1, y1) || crLineAppendXY(n, x2, y2)) {
      crLineFree(n);
      free(n);
      return;
    }
    n->level = k;
    list_append(lines, n);
    return;
  }
  if (a && !b) {
    if (a_head) line_prepend(a, x2, y2);
    else crLineAppendXY(a, x2, y2);
    return;
  }
  if (b && !a) {
    if (b_head) line_prepend(b, x1, y1);
    else crLineAppendXY(b, x1, y1);
    return;
  }
  if (shortseg) return;
  if (a == b) {
    a->flags |= CR_LINE_CLOSED;
    return;
  }
  cr_line_st *gone;
  if (a_head && b_head) {
    crLineReverse(a);
    crLineAppend(a, b);
    gone = b;
  } else if (!a_head && b_head) {
    crLineAppend(a, b);
    gone = b;
  } else if (a_head && !b_head) {
    crLineAppend(b, a);
    gone = a;
  } else {
    crLineReverse(a);
    crLineAppend(b, a);
    gone = a;
  }
  list_unlink(lines, gone);
  crLineFree(gone);
  free(gone);
}

// ---- CONREC ----

// Case table indexed by the signs (+1) of vertices m1, m2 (centre), m3.
static const int castab[3][3][3] = {{{0, 0, 8}, {0, 2, 5}, {7, 6, 9}},
                                    {{0, 3, 4}, {1, 3, 1}, {4, 3, 0}},
                                    {{9, 6, 7}, {5, 2, 0}, {8, 0, 0}}};

void crContourInt(const double *d, int nx, int ny, const double *x, const double *y, int nc, const double *z,
                  cr_segment_fn cb, void *ctx) {
  if (!d || !x || !y || !z || !cb || ny < 2 || nx < 2 || nc < 1) return;
  static const int im[4] = {0, 1, 1, 0}, jm[4] = {0, 0, 1, 1};
  double h[5], xh[5], yh[5];
  int sh[5];
  for (int j = ny - 2; j >= 0; j--) {
    for (int i = 0; i <= nx - 2; i++) {
      const double c1 = d[(size_t)j * nx + i], c2 = d[(size_t)j * nx + i + 1];
      const double c3 = d[(size_t)(j + 1) * nx + i + 1], c4 = d[(size_t)(j + 1) * nx + i];
      if (!isfinite(c1) || !isfinite(c2) || !isfinite(c3) || !isfinite(c4)) continue;
      const double dmin = fmin(fmin(c1, c2), fmin(c3, c4));
      const double dmax = fmax(fmax(c1, c2), fmax(c3, c4));
      if (z[0] > dmax || dmin > z[nc - 1]) continue;
      const double corner[4] = {c1, c2, c3, c4};
      for (int k = 0; k < nc; k++) {
        if (z[k] < dmin || z[k] > dmax) continue;
        for (int m = 4; m >= 0; m--) {
          if (m > 0) {
            h[m] = corner[m - 1] - z[k];
            xh[m] = x[i + im[m - 1]];
            yh[m] = y[j + jm[m - 1]];
          } else {
            h[0] = 0.25 * (h[1] + h[2] + h[3] + h[4]);
            xh[0] = 0.5 * (x[i] + x[i + 1]);
            yh[0] = 0.5 * (y[j] + y[j + 1]);
          }
          sh[m] = h[m] > 0.0 ? 1 : h[m] < 0.0 ? -1 : 0;
        }
        for (int m = 1; m <= 4; m++) {
          const int m1 = m, m2 = 0, m3 = m == 4 ? 1 : m + 1;
          const int cas = castab[sh[m1] + 1][sh[m2] + 1][sh[m3] + 1];
          if (!cas) continue;
          auto sect = [&](int p, int q, double *sx, double *sy) {
            *sx = (h[q] * xh[p] - h[p] * xh[q]) / (h[q] - h[p]);
            *sy = (h[q] * yh[p] - h[p] * yh[q]) / (h[q] - h[p]);
          };
          double x1, y1, x2, y2;
          switch (cas) {
            case 1: x1 = xh[m1], y1 = yh[m1], x2 = xh[m2], y2 = yh[m2]; break;
            case 2: x1 = xh[m2], y1 = yh[m2], x2 = xh[m3], y2 = yh[m3]; break;
            case 3: x1 = xh[m3], y1 = yh[m3], x2 = xh[m1], y2 = yh[m1]; break;
            case 4: x1 = xh[m1], y1 = yh[m1]; sect(m2, m3, &x2, &y2); break;
            case 5: x1 = xh[m2], y1 = yh[m2]; sect(m3, m1, &x2, &y2); break;
            case 6: x1 = xh[m3], y1 = yh[m3]; sect(m1, m2, &x2, &y2); break;
            case 7: sect(m1, m2, &x1, &y1); sect(m2, m3, &x2, &y2); break;
            case 8: sect(m2, m3, &x1, &y1); sect(m3, m1, &x2, &y2); break;
            default: sect(m3, m1, &x1, &y1); sect(m1, m2, &x2, &y2); break;
          }
          cb(k, ctx, x1, y1, x2, y2);
        }
      }
    }
  }
}

// ---- results ----

static double env_area(const cr_line_st *l) {
  return (l->envelope.maxx - l->envelope.minx) * (l->envelope.maxy - l->envelope.miny);
}

int auxLineEnvCMP(const void *a, const void *b, void *) {
  const double x = env_area(*(cr_line_st *const *)a), y = env_area(*(cr_line_st *const *)b);
  return x > y ? -1 : x < y ? 1 : 0;
}

int crSortEnv(cr_contour_st *r) {
  free(r->rings);
  r->rings = nullptr;
  r->ring_count = 0;
  int n = 0;
  for (int k = 0; k < r->count; k++)
    for (cr_line_st *l = r->levels[k].lines.first; l; l = l->next)
      if (l->flags & CR_LINE_CLOSED) n++;
  if (!n) return 0;
  r->rings = (cr_line_st **)malloc(sizeof(cr_line_st *) * (size_t)n);
  if (!r->rings) return -9;
  for (int k = 0; k < r->count; k++)
    for (cr_line_st *l = r->levels[k].lines.first; l; l = l->next)
      if (l->flags & CR_LINE_CLOSED) r->rings[r->ring_count++] = l;
  misc_quicksort(r->rings, (size_t)r->ring_count, sizeof(cr_line_st *), auxLineEnvCMP, nullptr);
  return 0;
}

void crContour(const double *values, int nx, int ny, const double *x, const double *y, int nlevels,
               const double *levels, cr_contour_st *r) {
  if (!values || !x || !y || !levels || !r || nlevels < 1) return;
  if (!r->levels) {
    r->levels = (cr_level_st *)calloc((size_t)nlevels, sizeof(cr_level_st));
    if (!r->levels) return;
    for (int i = 0; i < nlevels; i++) r->levels[i].index = i, r->levels[i].value = levels[i];
    r->count = nlevels;
  }
  const int nc = nlevels < r->count ? nlevels : r->count;
  crContourInt(values, nx, ny, x, y, nc, levels, crAddSegmentCB, r);
  for (int k = 0; k < r->count; k++) {
    cr_level_st *lv = &r->levels[k];
    // Lines of this run sit behind the smoothed ones of earlier runs; walk from the last.
    cr_line_st *l = lv->lines.last;
    while (l) {
      cr_line_st *prev = l->prev;
      if (l->flags & CR_LINE_SMOOTHED) {
        l = prev;
        continue;
      }
      list_unlink(&lv->lines, l);
      cr_line_st *n = (cr_line_st *)calloc(1, sizeof(cr_line_st));
      if (n) {
        crLineSmooth(l, n);
        n->flags |= CR_LINE_SMOOTHED;
        n->level = k;
      }
      crLineFree(l);
      free(l);
      if (n) list_append(&lv->lines, n);
      l = prev;
    }
  }
  for (int k = 0; k < r->count; k++)
    for (cr_line_st *l = r->levels[k].lines.first; l; l = l->next) {
      memset(&l->envelope, 0, sizeof l->envelope);
      crLineEnvelope(l);
      l->level = k;
    }
  crSortEnv(r);
}
