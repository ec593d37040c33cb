// Contour engine: CONREC segments per cell, joined into polylines per level, smoothed once, rings sorted by envelope area.
#include "weather/contour.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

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

// What crLineSmooth makes, written over the line's own points.
static void smooth_in_place(cr_line_st *line) {
  cr_point_st *f = line->points.first, *l = line->points.last;
  if (!f) return;
  const bool closed = (line->flags & CR_LINE_CLOSED) != 0;
  const double fx = f->x, fy = f->y;
  double px = l->x, py = l->y;  // the previous point's value before smoothing
  for (cr_point_st *p = f; p; p = p->next) {
    const double ox = p->x, oy = p->y;
    const bool first = p == f;
    if (!closed && (first || !p->next)) {
      px = ox, py = oy;
      continue;
    }
    const double bx = p->next ? p->next->x : fx, by = p->next ? p->next->y : fy;
    p->x = (px + ox + bx) / 3.0, p->y = (py + oy + by) / 3.0;
    px = ox, py = oy;
  }
}

// ---- joining ----

// Line ends of the levels in cells of the joining tolerance, so that a segment finds its partner
// without walking every line. Lines carry their list position as an id: among the ends in reach
// the one of the earliest line wins, its head before its tail, as a walk down the list would find.
struct end_ref_st {
  cr_line_st *line;
  uint64_t id;
  bool head;
};

// Open-addressing table of line ends by cell key; several ends may share a key.
struct end_table_st {
  struct slot_st {
    uint64_t key;
    end_ref_st ref;
    uint8_t state;  // 0 empty, 1 in use, 2 removed
  };
  std::vector<slot_st> slots;
  size_t used = 0, removed = 0;
  int bits = 0;

  size_t home(uint64_t key) const {
    uint64_t h = (key ^ (key >> 31)) * 0xBF58476D1CE4E5B9ull;
    return (size_t)(h >> (64 - bits));
  }
  void grow() {
    std::vector<slot_st> old;
    old.swap(slots);
    if (used * 4 > old.size()) bits++;
    if (bits < 10) bits = 10;
    slots.assign((size_t)1 << bits, slot_st{});
    used = removed = 0;
    for (const slot_st &o : old)
      if (o.state == 1) put(o.key, o.ref);
  }
  void put(uint64_t key, const end_ref_st &ref) {
    const size_t mask = slots.size() - 1;
    size_t i = home(key);
    while (slots[i].state == 1) i = (i + 1) & mask;
    if (slots[i].state == 2) removed--;
    slots[i] = slot_st{key, ref, 1};
    used++;
  }
  void insert(uint64_t key, const end_ref_st &ref) {
    if (slots.empty() || (used + removed + 1) * 2 > slots.size()) grow();
    put(key, ref);
  }
  // Calls fn on every end under key.
  template <class F>
  void each(uint64_t key, F fn) const {
    if (slots.empty()) return;
    const size_t mask = slots.size() - 1;
    for (size_t i = home(key); slots[i].state != 0; i = (i + 1) & mask)
      if (slots[i].state == 1 && slots[i].key == key) fn(slots[i].ref);
  }
  // Removes the end of line l (its head or tail) under key; returns its id, 0 when absent.
  uint64_t erase(uint64_t key, const cr_line_st *l, bool head) {
    if (slots.empty()) return 0;
    const size_t mask = slots.size() - 1;
    for (size_t i = home(key); slots[i].state != 0; i = (i + 1) & mask) {
      slot_st &sl = slots[i];
      if (sl.state == 1 && sl.key == key && sl.ref.line == l && sl.ref.head == head) {
        sl.state = 2;
        used--, removed++;
        return sl.ref.id;
      }
    }
    return 0;
  }
};

struct joiner_st {
  cr_contour_st *r;
  double cell;
  uint64_t next_id;
  end_table_st ends;
};

static inline int64_t cell_of(double v, double cell) {
  const double c = floor(v / cell);
  return c > 4e18 ? (int64_t)4e18 : c < -4e18 ? (int64_t)-4e18 : (int64_t)c;
}

static inline uint64_t end_key(int k, int64_t cx, int64_t cy) {
  uint64_t h = (uint64_t)cx * 0x9E3779B97F4A7C15ull;
  h ^= (uint64_t)cy * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
  return h ^ ((uint64_t)(uint32_t)k * 0x165667B19E3779F9ull);
}

static void ends_insert(joiner_st *j, cr_line_st *l, uint64_t id) {
  if (!l->points.first) return;
  for (int h = 0; h < 2; h++) {
    const cr_point_st *p = h ? l->points.first : l->points.last;
    j->ends.insert(end_key(l->level, cell_of(p->x, j->cell), cell_of(p->y, j->cell)), end_ref_st{l, id, h == 1});
  }
}

// Removes both end entries of l; returns its id.
static uint64_t ends_remove(joiner_st *j, cr_line_st *l) {
  uint64_t id = 0;
  if (!l->points.first) return id;
  for (int h = 0; h < 2; h++) {
    const cr_point_st *p = h ? l->points.first : l->points.last;
    const uint64_t got = j->ends.erase(end_key(l->level, cell_of(p->x, j->cell), cell_of(p->y, j->cell)), l, h == 1);
    if (got) id = got;
  }
  return id;
}

static inline bool near(double ax, double ay, double bx, double by, double tol) {
  const double dx = ax - bx, dy = ay - by;
  return dx * dx + dy * dy <= tol * tol;
}

// The earliest line of level k with an end near (x, y), and whether that end is its head.
static cr_line_st *ends_find(const joiner_st *j, int k, double x, double y, bool *head) {
  const double tol = j->r->tolerance > 0 ? j->r->tolerance : 0;
  const int64_t x0 = cell_of(x - tol, j->cell), x1 = cell_of(x + tol, j->cell);
  const int64_t y0 = cell_of(y - tol, j->cell), y1 = cell_of(y + tol, j->cell);
  const end_ref_st *best = nullptr;
  for (int64_t cy = y0; cy <= y1; cy++)
    for (int64_t cx = x0; cx <= x1; cx++) {
      j->ends.each(end_key(k, cx, cy), [&](const end_ref_st &e) {
        const cr_point_st *p = e.head ? e.line->points.first : e.line->points.last;
        if (e.line->level != k || !near(p->x, p->y, x, y, j->r->tolerance)) return;
        if (!best || e.id < best->id || (e.id == best->id && e.head)) best = &e;
      });
    }
  if (!best) return nullptr;
  *head = best->head;
  return best->line;
}

// Joins one segment into the lines of level k; j null: by walking the lines.
static void join_segment(cr_contour_st *r, joiner_st *j, int k, double x1, double y1, double x2, double y2) {
  if (!r || k < 0 || k >= r->count) return;
  const double tol = r->tolerance;
  const bool shortseg = near(x1, y1, x2, y2, tol);
  cr_llist_st *lines = &r->levels[k].lines;
  cr_line_st *a = nullptr, *b = nullptr;
  bool a_head = false, b_head = false;
  if (j) {
    a = ends_find(j, k, x1, y1, &a_head);
    b = ends_find(j, k, x2, y2, &b_head);
  } else {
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
    if (j) ends_insert(j, n, j->next_id++);
    return;
  }
  if (!a || !b) {
    cr_line_st *l = a ? a : b;
    const bool head = a ? a_head : b_head;
    const double x = a ? x2 : x1, y = a ? y2 : y1;
    const uint64_t id = j ? ends_remove(j, l) : 0;
    if (head) line_prepend(l, x, y);
    else crLineAppendXY(l, x, y);
    if (j) ends_insert(j, l, id);
    return;
  }
  if (shortseg) return;
  if (a == b) {
    a->flags |= CR_LINE_CLOSED;
    return;
  }
  const uint64_t ida = j ? ends_remove(j, a) : 0, idb = j ? ends_remove(j, b) : 0;
  // Where one of the two must turn round, the shorter one does.
  cr_line_st *gone, *kept;
  if (a_head == b_head) {
    cr_line_st *turn = a->points.count <= b->points.count ? a : b, *other = turn == a ? b : a;
    crLineReverse(turn);
    if (a_head) crLineAppend(turn, other), kept = turn, gone = other;  // tails of the reversed one meet heads
    else crLineAppend(other, turn), kept = other, gone = turn;
  } else if (!a_head && b_head) {
    crLineAppend(a, b);
    gone = b, kept = a;
  } else {
    crLineAppend(b, a);
    gone = a, kept = b;
  }
  if (j) ends_insert(j, kept, kept == a ? ida : idb);
  list_unlink(lines, gone);
  crLineFree(gone);
  free(gone);
}

void crAddSegmentCB(int k, void *context, double x1, double y1, double x2, double y2) {
  join_segment((cr_contour_st *)context, nullptr, k, x1, y1, x2, y2);
}

static void joiner_segment_cb(int k, void *context, double x1, double y1, double x2, double y2) {
  joiner_st *j = (joiner_st *)context;
  join_segment(j->r, j, k, x1, y1, x2, y2);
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
      int k0 = 0, k1 = nc;  // first level not below dmin
      while (k0 < k1) {
        const int mid = (k0 + k1) / 2;
        if (z[mid] < dmin) k0 = mid + 1;
        else k1 = mid;
      }
      for (int k = k0; k < nc && z[k] <= dmax; k++) {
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
  try {
    joiner_st j{r, r->tolerance > 0 ? 64 * r->tolerance : 1e-9, 1, {}};
    for (int k = 0; k < r->count; k++)
      for (cr_line_st *l = r->levels[k].lines.first; l; l = l->next) ends_insert(&j, l, j.next_id++);
    crContourInt(values, nx, ny, x, y, nc, levels, joiner_segment_cb, &j);
  } catch (...) {  // out of memory: the lines joined so far stay
  }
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
      smooth_in_place(l);
      l->flags |= CR_LINE_SMOOTHED;
      l->level = k;
      list_append(&lv->lines, l);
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
