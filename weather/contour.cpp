// Contour engine: CONREC segments per cell, joined into polylines per level, smoothed once, rings sorted by envelope area.
#include "weather/contour.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <new>
#include <vector>

#include "base/rc.h"
#include "base/sort.h"

// ---- lines ----

// Room for at least n points; false when memory runs out.
static bool line_reserve(cr_line_st *line, int32_t n) {
  if (n <= line->points.capacity) return true;
  int32_t cap = line->points.capacity > 0 ? line->points.capacity : 4;
  while (cap < n) cap = cap > (1 << 29) ? n : cap * 2;
  cr_point_st *p = (cr_point_st *)realloc(line->points.pts, sizeof(cr_point_st) * (size_t)cap);
  if (!p) return false;
  line->points.pts = p;
  line->points.capacity = cap;
  return true;
}

int crLineAppendXY(cr_line_st *line, double x, double y) {
  if (!line_reserve(line, line->points.count + 1)) return RC_NO_MEMORY;
  line->points.pts[line->points.count++] = cr_point_st{x, y, 0, 0};
  return 0;
}

int crLineAppendGXY(cr_line_st *line, double x, double y) { return crLineAppendXY(line, x, y); }

static int line_prepend(cr_line_st *line, double x, double y) {
  if (!line_reserve(line, line->points.count + 1)) return RC_NO_MEMORY;
  memmove(line->points.pts + 1, line->points.pts, sizeof(cr_point_st) * (size_t)line->points.count);
  line->points.pts[0] = cr_point_st{x, y, 0, 0};
  line->points.count++;
  return 0;
}

void crLineReverse(cr_line_st *line) {
  cr_point_st *p = line->points.pts;
  for (int32_t i = 0, j = line->points.count - 1; i < j; i++, j--) {
    const cr_point_st t = p[i];
    p[i] = p[j];
    p[j] = t;
  }
}

void crLineAppend(cr_line_st *a, cr_line_st *b) {
  if (!b->points.count) return;
  if (!a->points.count) {
    free(a->points.pts);
    a->points = b->points;
    memset(&b->points, 0, sizeof b->points);
    return;
  }
  if (line_reserve(a, a->points.count + b->points.count)) {
    memcpy(a->points.pts + a->points.count, b->points.pts, sizeof(cr_point_st) * (size_t)b->points.count);
    a->points.count += b->points.count;
  }
  crLineFree(b);
}

void crLineFree(cr_line_st *line) {
  free(line->points.pts);
  memset(&line->points, 0, sizeof line->points);
}

// EnvelopeMergePoint for the points of one line, the common case inline.
static inline void env_merge(gt_envelope_st *b, double x, double y) {
  if (EnvelopeIsEmpty(b) || !isfinite(x) || !isfinite(y)) {
    EnvelopeMergePoint(b, x, y);
    return;
  }
  x += 0.0;
  y += 0.0;
  if (x < b->minx) b->minx = x;
  if (x > b->maxx) b->maxx = x;
  if (y < b->miny) b->miny = y;
  if (y > b->maxy) b->maxy = y;
  if (b->minx == 0 || b->miny == 0) EnvelopeMergePoint(b, x, y);  // its care of signed zeros
}

// An empty box merged with the n points one by one, as env_merge does: with every coordinate
// finite and none zero that is their plain extent, in one tight pass; else point by point.
static void env_of_points(gt_envelope_st *env, const cr_point_st *p, int32_t n) {
  memset(env, 0, sizeof *env);
  if (n <= 0) return;
#ifdef __SSE2__
  // x and y side by side: minpd(a, b) is a < b ? a : b, maxpd(a, b) is a > b ? a : b.
  __m128d mn = _mm_loadu_pd(&p[0].x), mx = mn, ok = _mm_castsi128_pd(_mm_set1_epi32(-1));
  const __m128d zero = _mm_setzero_pd();
  for (int32_t i = 0; i < n; i++) {
    const __m128d v = _mm_loadu_pd(&p[i].x);
    mn = _mm_min_pd(v, mn), mx = _mm_max_pd(v, mx);
    ok = _mm_and_pd(ok, _mm_and_pd(_mm_cmpeq_pd(_mm_sub_pd(v, v), zero), _mm_cmpneq_pd(v, zero)));  // finite, not zero
  }
  if (_mm_movemask_pd(ok) == 3) {
    _mm_storel_pd(&env->minx, mn), _mm_storeh_pd(&env->miny, mn);
    _mm_storel_pd(&env->maxx, mx), _mm_storeh_pd(&env->maxy, mx);
    return;
  }
#else
  double mnx = p[0].x, mxx = mnx, mny = p[0].y, mxy = mny;
  bool plain = true;
  for (int32_t i = 0; i < n; i++) {
    const double x = p[i].x, y = p[i].y;
    plain &= (x - x == 0) & (y - y == 0) & (x != 0) & (y != 0);  // finite, not zero
    mnx = x < mnx ? x : mnx, mxx = x > mxx ? x : mxx;
    mny = y < mny ? y : mny, mxy = y > mxy ? y : mxy;
  }
  if (plain) {
    env->minx = mnx, env->miny = mny, env->maxx = mxx, env->maxy = mxy;
    return;
  }
#endif
  for (int32_t i = 0; i < n; i++) env_merge(env, p[i].x, p[i].y);
}

void crLineEnvelope(cr_line_st *line) {
  const cr_point_st *p = line->points.pts;
  if (EnvelopeIsEmpty(&line->envelope)) {
    env_of_points(&line->envelope, p, line->points.count);
    return;
  }
  for (int32_t i = 0; i < line->points.count; i++) env_merge(&line->envelope, p[i].x, p[i].y);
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
  const int32_t n = src->points.count;
  if (!n || !line_reserve(dst, dst->points.count + n)) return;
  const cr_point_st *p = src->points.pts;
  const bool closed = (src->flags & CR_LINE_CLOSED) != 0;
  for (int32_t i = 0; i < n; i++) {
    if (!closed && (i == 0 || i == n - 1)) {
      crLineAppendXY(dst, p[i].x, p[i].y);
      continue;
    }
    const cr_point_st &a = p[i > 0 ? i - 1 : n - 1], &b = p[i < n - 1 ? i + 1 : 0];
    crLineAppendXY(dst, (a.x + p[i].x + b.x) / 3.0, (a.y + p[i].y + b.y) / 3.0);
  }
}

static inline bool near(double ax, double ay, double bx, double by, double tol) {
  const double dx = ax - bx, dy = ay - by;
  return dx * dx + dy * dy <= tol * tol;
}

// ---- joining by walking the lines ----

void crAddSegmentCB(int k, void *context, double x1, double y1, double x2, double y2) {
  cr_contour_st *r = (cr_contour_st *)context;
  if (!r || k < 0 || k >= r->count) return;
  const double tol = r->tolerance;
  cr_llist_st *lines = &r->levels[k].lines;
  cr_line_st *a = nullptr, *b = nullptr;
  bool a_head = false, b_head = false;
  for (cr_line_st *l = lines->first; l && !(a && b); l = l->next) {
    if (!l->points.count) continue;
    const cr_point_st *f = &l->points.pts[0], *t = &l->points.pts[l->points.count - 1];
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
  if (!a || !b) {
    cr_line_st *l = a ? a : b;
    const bool head = a ? a_head : b_head;
    const double x = a ? x2 : x1, y = a ? y2 : y1;
    if (head) line_prepend(l, x, y);
    else crLineAppendXY(l, x, y);
    return;
  }
  if (near(x1, y1, x2, y2, tol)) return;
  if (a == b) {
    a->flags |= CR_LINE_CLOSED;
    return;
  }
  // Where one of the two must turn round, the shorter one does.
  cr_line_st *gone;
  if (a_head == b_head) {
    cr_line_st *turn = a->points.count <= b->points.count ? a : b, *other = turn == a ? b : a;
    crLineReverse(turn);
    if (a_head) crLineAppend(turn, other), gone = other;  // tails of the reversed one meet heads
    else crLineAppend(other, turn), gone = turn;
  } else if (!a_head && b_head) {
    crLineAppend(a, b);
    gone = b;
  } else {
    crLineAppend(b, a);
    gone = a;
  }
  list_unlink(lines, gone);
  crLineFree(gone);
  free(gone);
}

// ---- joining a whole run ----

// During a run every line keeps its points in one array with room at both ends, so that adding
// a point costs no allocation and a join copies the shorter line only; at the end the array
// becomes the public line's; the record of a line joined into another serves the next new line.
// Every line takes an id in its level's list order (new ones after); among the ends within the
// tolerance of a segment end the earliest line wins, its head before its tail, as a walk down the
// list would find.
struct jline_st {
  cr_point_st *buf;  // owned (malloc); points buf[begin] .. buf[begin + count - 1]
  int32_t begin, count, cap;
  int32_t flags;
  int32_t level;
  int32_t slot[2];  // table slots of the head and the tail end; -1 none
  cr_line_st *pub;  // the record of a line of an earlier run, reused when the line is written out
  int64_t id;
  bool alive;  // false: joined into another, the record (and its array) spare
};

// One line end in the table: its position, its line (-1 empty, -2 removed) and level * 2 + (tail).
struct jslot_st {
  double x, y;
  int32_t line;
  int32_t tag;
};

struct joiner_st {
  cr_contour_st *r;
  double tol, reach, inv_cell;  // the joining tolerance; its reach, never below 0
  double reach_cells;             // the reach in cells, widened for rounding
  std::vector<jline_st> lines;
  std::vector<int32_t> spare;  // records of lines joined into others
  int64_t next_id;
  std::vector<jslot_st> slots;  // open addressing on the tolerance cell of the end
  size_t used;
  int bits;  // apart: used and removed side by side were updated as one pair, loaded just after one was stored
  size_t removed;
  uint32_t epoch;  // counts the layouts of the table: a slot hint holds for one
  double ylimit;   // ends above it are out of reach of the cells still to come
  // Points the last segment left as the only end in their reach (its new ends, where the search
  // found none before): the next segment starting there needs no search.
  struct {
    double x, y;
    int32_t line;
    int end, k;
  } cache[2];
  int cached;
  // Ends deep inside the cell being walked (on its diagonals or at its centre) are out of reach
  // of every other cell: while the cell lasts they wait here, not in the table, and are dropped
  // with it. A line's slot -2 - n names entry n. Off for cells near an end of an earlier run.
  std::vector<jslot_st> inner;
  bool inner_on;
  int inner_k;  // the level of the cell's segments so far: those of a level come one after another
  double ix0, ix1, iy0, iy1;  // the cell's box shrunk by the reach: ends inside wait here
  double sx0, sx1, sy0, sy1;  // that box shrunk once more: all ends in reach of a point inside wait here
};

enum { INNER_MAX = 64 };

static inline bool is_inner(const joiner_st *j, double x, double y) {
  return j->inner_on && x > j->ix0 && x < j->ix1 && y > j->iy0 && y < j->iy1;
}

static inline int64_t cell_of(const joiner_st *j, double v) {
  const double c = v * j->inv_cell;
  if (!(c > -4e18 && c < 4e18)) return c > 0 ? (int64_t)4e18 : (int64_t)-4e18;
  const int64_t t = (int64_t)c;
  return t - (c < (double)t);
}

// The cell of v; *c0, *c1 the first and last cell within the reach of v.
static inline int64_t cell_span(const joiner_st *j, double v, int64_t *c0, int64_t *c1) {
  const int64_t c = cell_of(j, v);
  const double f = v * j->inv_cell - (double)c;  // where v lies in its cell, 0 .. 1
  const double r = j->reach_cells + 1e-15 * fabs((double)c);  // widened for the rounding of v * inv_cell
  if (f > r && f < 1 - r) {  // well inside: the reach stays in the cell
    *c0 = *c1 = c;
  } else {
    *c0 = cell_of(j, v - j->reach);
    *c1 = cell_of(j, v + j->reach);
  }
  return c;
}

static inline size_t home_of(const joiner_st *j, int k, int64_t cx, int64_t cy) {
  uint64_t h = (uint64_t)cx * 0x9E3779B97F4A7C15ull ^ (uint64_t)cy * 0xC2B2AE3D27D4EB4Full;
  h = (h ^ (uint64_t)(uint32_t)k) * 0xBF58476D1CE4E5B9ull;
  return (size_t)(h >> (64 - j->bits));
}

// Places an end in slot i, which is free.
static inline void slot_set(joiner_st *j, size_t i, int32_t line, int end, double x, double y) {
  if (j->slots[i].line == -2) j->removed--;
  const int k = j->lines[line].level;
  jslot_st &s = j->slots[i];  // field by field: a whole record built aside and copied stalls on the copy's load
  s.x = x, s.y = y, s.line = line, s.tag = k * 2 + end;
  j->lines[line].slot[end] = (int32_t)i;
  j->used++;
}

static void slot_put(joiner_st *j, int32_t line, int end, double x, double y) {
  const size_t mask = j->slots.size() - 1;
  size_t i = home_of(j, j->lines[line].level, cell_of(j, x), cell_of(j, y));
  while (j->slots[i].line >= 0) i = (i + 1) & mask;
  slot_set(j, i, line, end, x, y);
}

// Lays the table out anew, room for four times its ends, leaving out those out of reach.
static void slots_rebuild(joiner_st *j) {
  std::vector<jslot_st> keep;
  keep.reserve(j->used);
  for (const jslot_st &s : j->slots) {
    if (s.line < 0) continue;
    if (s.y > j->ylimit) j->lines[s.line].slot[s.tag & 1] = -1;
    else keep.push_back(s);
  }
  int bits = 10;
  while (((size_t)1 << bits) < keep.size() * 4) bits++;
  j->bits = bits;
  j->slots.assign((size_t)1 << bits, jslot_st{0, 0, -1, 0});
  j->used = j->removed = 0;
  j->epoch++;
  for (const jslot_st &s : keep) slot_put(j, s.line, s.tag & 1, s.x, s.y);
}

// A free slot in the probe run of a point's own cell, found by the search for that point.
struct jhint_st {
  int64_t slot;  // -1 none
  uint32_t epoch;
};

static void end_insert_table(joiner_st *j, int32_t line, int end, double x, double y, jhint_st hint);
static void end_insert_rare(joiner_st *j, int32_t line, int end, double x, double y, jhint_st hint);

// Adds an end, in the hinted slot when it still holds; the cell's inner ends here, the table out of line.
static inline void end_insert(joiner_st *j, int32_t line, int end, double x, double y, jhint_st hint = {-1, 0}) {
  if (is_inner(j, x, y) && j->inner.size() < INNER_MAX) {
    j->lines[line].slot[end] = -2 - (int32_t)j->inner.size();
    j->inner.emplace_back();
    jslot_st &e = j->inner.back();  // field by field, as in slot_set
    e.x = x, e.y = y, e.line = line, e.tag = j->lines[line].level * 2 + end;
    return;
  }
  end_insert_table(j, line, end, x, y, hint);
}

// Moves the cell's inner ends into the table and stops keeping them apart for this cell.
static void inner_spill(joiner_st *j) {
  j->inner_on = false;
  for (const jslot_st &e : j->inner)
    if (e.line >= 0) end_insert(j, e.line, e.tag & 1, e.x, e.y);
  j->inner.clear();
}

// Leaves the cell: its inner ends can no longer be reached.
static void inner_drop(joiner_st *j) {
  for (const jslot_st &e : j->inner)
    if (e.line >= 0) j->lines[e.line].slot[e.tag & 1] = -1;
  j->inner.clear();
}

// end_insert in the table (or, the cell's list being full, all its ends with it). The spill and
// the new layout out of the common path, so that (x, y) stay in registers to the slot.
static void end_insert_table(joiner_st *j, int32_t line, int end, double x, double y, jhint_st hint) {
  if (__builtin_expect(is_inner(j, x, y) || j->slots.empty() || (j->used + j->removed + 1) * 2 > j->slots.size(), 0)) {
    end_insert_rare(j, line, end, x, y, hint);
    return;
  }
  if (hint.slot >= 0 && hint.epoch == j->epoch && j->slots[(size_t)hint.slot].line < 0)
    slot_set(j, (size_t)hint.slot, line, end, x, y);
  else
    slot_put(j, line, end, x, y);
}

__attribute__((noinline)) static void end_insert_rare(joiner_st *j, int32_t line, int end, double x, double y, jhint_st hint) {
  if (is_inner(j, x, y)) inner_spill(j);
  if (j->slots.empty() || (j->used + j->removed + 1) * 2 > j->slots.size()) slots_rebuild(j);
  if (hint.slot >= 0 && hint.epoch == j->epoch && j->slots[(size_t)hint.slot].line < 0)
    slot_set(j, (size_t)hint.slot, line, end, x, y);
  else
    slot_put(j, line, end, x, y);
}

static void end_erase(joiner_st *j, int32_t line, int end) {
  int32_t &s = j->lines[line].slot[end];
  if (s <= -2) {
    j->inner[(size_t)(-2 - s)].line = -1;
    s = -1;
  }
  if (s < 0) return;
  j->slots[(size_t)s].line = -2;
  j->used--, j->removed++;
  s = -1;
}

// The best of the ends found so far: the earliest line, its head before its tail.
struct jbest_st {
  int32_t line;  // -1 none
  int end;
  int64_t id;  // read when a second candidate turns up
};

static inline void consider(const joiner_st *j, jbest_st *b, int32_t line, int e) {
  if (b->line < 0) {
    b->line = line, b->end = e;
    return;
  }
  if (b->id < 0) b->id = j->lines[b->line].id;
  const int64_t id = j->lines[line].id;
  if (id < b->id || (id == b->id && e < b->end)) b->line = line, b->end = e, b->id = id;
}

// ends_find in the table, after the cell's inner ends gave *b.
__attribute__((noinline)) static int32_t ends_find_table(const joiner_st *j, int k, double x, double y, int *end, jhint_st *hint, jbest_st *b) {
  const double tol = j->tol;
  int64_t x0, x1, y0, y1;
  const int64_t hx = cell_span(j, x, &x0, &x1), hy = cell_span(j, y, &y0, &y1);
  const size_t mask = j->slots.size() - 1;
  const jslot_st *slots = j->slots.data();
  if (x0 == x1 && y0 == y1) {  // the reach in the point's own cell: one probe run (the loop below for one cell)
    for (size_t i = home_of(j, k, hx, hy);; i = (i + 1) & mask) {
      const jslot_st &s = slots[i];
      if (s.line < 0) {
        if (hint->slot < 0) hint->slot = (int64_t)i;
        if (s.line == -1) break;
        continue;
      }
      if ((s.tag >> 1) != k || !near(s.x, s.y, x, y, tol)) continue;
      consider(j, b, s.line, s.tag & 1);
    }
    *end = b->end;
    return b->line;
  }
  for (int64_t cy = y0; cy <= y1; cy++)
    for (int64_t cx = x0; cx <= x1; cx++) {
      const bool own = cx == hx && cy == hy;
      size_t i = home_of(j, k, cx, cy);
      for (;; i = (i + 1) & mask) {
        const jslot_st &s = slots[i];
        if (s.line < 0) {
          if (own && hint->slot < 0) hint->slot = (int64_t)i;
          if (s.line == -1) break;
          continue;
        }
        if ((s.tag >> 1) != k || !near(s.x, s.y, x, y, tol)) continue;
        consider(j, b, s.line, s.tag & 1);
      }
    }
  *end = b->end;
  return b->line;
}

// The earliest line of level k with an end near (x, y); -1 none. *end: 0 its head, 1 its tail;
// *hint: where an end at (x, y) may go. The cell's inner ends here, the table out of line.
__attribute__((always_inline)) static inline int32_t ends_find(const joiner_st *j, int k, double x, double y, int *end, jhint_st *hint) {
  *hint = jhint_st{-1, j->epoch};
  jbest_st b{-1, 0, -1};
  if (j->inner_on) {
    const double tol = j->tol;
    for (const jslot_st &s : j->inner)
      if (s.line >= 0 && (s.tag >> 1) == k && near(s.x, s.y, x, y, tol)) consider(j, &b, s.line, s.tag & 1);
    if (x > j->sx0 && x < j->sx1 && y > j->sy0 && y < j->sy1) {  // nothing in reach is in the table
      *end = b.end;
      return b.line;
    }
  }
  if (j->slots.empty()) {
    *end = b.end;
    return b.line;
  }
  return ends_find_table(j, k, x, y, end, hint, &b);
}

// Room for front more points before the first and back more after the last; throws when
// memory runs out (the line unchanged).
static void line_room(jline_st &l, int32_t front, int32_t back) {
  if (l.begin >= front && l.cap - l.begin - l.count >= back) return;
  if (l.begin >= front) {  // more room after the last point: the array grows where it lies
    const int64_t cap = (int64_t)l.begin + 2 * ((int64_t)l.count + back) + 8;
    if (cap > INT32_MAX) throw std::bad_alloc();
    cr_point_st *b = (cr_point_st *)realloc(l.buf, sizeof(cr_point_st) * (size_t)cap);
    if (!b) throw std::bad_alloc();
    l.buf = b, l.cap = (int32_t)cap;
    return;
  }
  const int64_t need = (int64_t)l.count + front + back;
  const int64_t cap = 2 * need + 8;
  if (cap > INT32_MAX) throw std::bad_alloc();
  cr_point_st *b = (cr_point_st *)malloc(sizeof(cr_point_st) * (size_t)cap);
  if (!b) throw std::bad_alloc();
  const int32_t begin = front + (int32_t)((cap - need) / 2);
  if (l.count) memcpy(b + begin, l.buf + l.begin, sizeof(cr_point_st) * (size_t)l.count);
  free(l.buf);
  l.buf = b, l.begin = begin, l.cap = (int32_t)cap;
}

static void line_reverse(jline_st &l) {
  cr_point_st *p = l.buf + l.begin;
  for (int32_t i = 0, k = l.count - 1; i < k; i++, k--) {
    const cr_point_st t = p[i];
    p[i] = p[k];
    p[k] = t;
  }
}

// The points of a, then those of b, into kept (a or b); the other is gone.
static void line_join(jline_st &a, jline_st &b, jline_st &kept) {
  jline_st &gone = &kept == &a ? b : a;
  const bool into_a = a.count >= b.count;
  if (into_a) {  // into a's array
    line_room(a, 0, b.count);
    memcpy(a.buf + a.begin + a.count, b.buf + b.begin, sizeof(cr_point_st) * (size_t)b.count);
    a.count += b.count;
  } else {
    line_room(b, a.count, 0);
    b.begin -= a.count;
    memcpy(b.buf + b.begin, a.buf + a.begin, sizeof(cr_point_st) * (size_t)a.count);
    b.count += a.count;
  }
  jline_st &full = into_a ? a : b;  // the one whose array holds the result
  if (&full != &kept) {
    std::swap(full.buf, kept.buf);
    std::swap(full.begin, kept.begin);
    std::swap(full.count, kept.count);
    std::swap(full.cap, kept.cap);
  }
  gone.begin = gone.count = 0;  // its array stays for the next new line
  gone.alive = false;
  if (gone.pub) {  // a record of an earlier run: the kept line may write itself into it
    if (!kept.pub) kept.pub = gone.pub;
    else free(gone.pub);
    gone.pub = nullptr;
  }
}

static void join_segment(joiner_st *j, int k, double x1, double y1, double x2, double y2) {
  const double tol = j->tol;
  // The cell's ends of the level before are out of reach of all segments still to come.
  if (k != j->inner_k) {
    if (!j->inner.empty()) inner_drop(j);
    j->inner_k = k;
  }
  int a_end = 0, b_end = 0;
  jhint_st ha{-1, 0}, hb{-1, 0};
  int32_t a = -1, b = -1;
  bool got_a = false, got_b = false;
  for (int c = 0; c < j->cached; c++) {
    const auto &e = j->cache[c];
    if (e.k != k) continue;
    if (!got_a && e.x == x1 && e.y == y1) a = e.line, a_end = e.end, got_a = true;
    if (!got_b && e.x == x2 && e.y == y2) b = e.line, b_end = e.end, got_b = true;
  }
  j->cached = 0;
  if (!got_a) a = ends_find(j, k, x1, y1, &a_end, &ha);
  if (!got_b) b = ends_find(j, k, x2, y2, &b_end, &hb);
  if (a < 0 && b < 0) {
    int32_t id;
    if (!j->spare.empty()) {
      id = j->spare.back();
    } else {
      if (j->lines.size() >= (size_t)INT32_MAX) throw std::bad_alloc();
      // Room in the spare list for every record, so that a join can always give one back.
      if (j->spare.capacity() < j->lines.size() + 1) j->spare.reserve(2 * j->lines.size() + 16);
      j->lines.push_back(jline_st{nullptr, 0, 0, 0, 0, k, {-1, -1}, nullptr, 0, false});
      id = (int32_t)j->lines.size() - 1;
    }
    jline_st &n = j->lines[id];
    if (n.cap < 2) {  // a fresh record: room both ways
      cr_point_st *p = (cr_point_st *)malloc(sizeof(cr_point_st) * 16);
      if (!p) throw std::bad_alloc();
      free(n.buf);
      n.buf = p, n.cap = 16, n.begin = 7;
    } else {
      n.begin = (n.cap - 2) / 2;
    }
    if (!j->spare.empty() && j->spare.back() == id) j->spare.pop_back();
    n.buf[n.begin] = cr_point_st{x1, y1, 0, 0};
    n.buf[n.begin + 1] = cr_point_st{x2, y2, 0, 0};
    n.count = 2;
    n.flags = 0, n.level = k, n.slot[0] = n.slot[1] = -1, n.pub = nullptr;
    n.id = j->next_id++;
    n.alive = true;
    end_insert(j, id, 0, x1, y1, ha);
    end_insert(j, id, 1, x2, y2, hb);
    if (!near(x1, y1, x2, y2, tol)) {
      j->cache[0] = {x1, y1, id, 0, k};
      j->cache[1] = {x2, y2, id, 1, k};
      j->cached = 2;
    }
    return;
  }
  if (a < 0 || b < 0) {
    const int32_t li = a >= 0 ? a : b;
    const int end = a >= 0 ? a_end : b_end;
    const double x = a >= 0 ? x2 : x1, y = a >= 0 ? y2 : y1;
    jline_st &l = j->lines[li];
    if (end == 0) {
      line_room(l, 1, 0);
      l.buf[--l.begin] = cr_point_st{x, y, 0, 0};
    } else {
      line_room(l, 0, 1);
      l.buf[l.begin + l.count] = cr_point_st{x, y, 0, 0};
    }
    l.count++;
    end_erase(j, li, end);
    end_insert(j, li, end, x, y, a >= 0 ? hb : ha);
    j->cache[0] = {x, y, li, end, k};
    j->cached = 1;
    return;
  }
  if (near(x1, y1, x2, y2, tol)) return;
  if (a == b) {
    j->lines[a].flags |= CR_LINE_CLOSED;
    return;
  }
  jline_st &la = j->lines[a], &lb = j->lines[b];
  // The far ends stay where they are: their table slots pass to the joined line.
  const int32_t far_a = la.slot[1 - a_end], far_b = lb.slot[1 - b_end];
  // Where one of the two must turn round, the shorter one does.
  const bool turn_a = la.count <= lb.count;
  jline_st &turn = turn_a ? la : lb, &other = turn_a ? lb : la;
  int32_t kept, head_slot, tail_slot;
  if (a_end == b_end) {
    // The room first (as the join below asks it), so that running out of memory leaves both
    // lines as they were.
    if (a_end == 0) {  // tails of the reversed one meet heads
      if (turn.count >= other.count) line_room(turn, 0, other.count);
      else line_room(other, turn.count, 0);
    } else {
      if (other.count >= turn.count) line_room(other, 0, turn.count);
      else line_room(turn, other.count, 0);
    }
    line_reverse(turn);
    const int32_t far_turn = turn_a ? far_a : far_b, far_other = turn_a ? far_b : far_a;
    if (a_end == 0) {
      line_join(turn, other, turn), kept = turn_a ? a : b;
      head_slot = far_turn, tail_slot = far_other;
    } else {
      line_join(other, turn, other), kept = turn_a ? b : a;
      head_slot = far_other, tail_slot = far_turn;
    }
  } else if (a_end == 1) {
    line_join(la, lb, la);
    kept = a, head_slot = far_a, tail_slot = far_b;
  } else {
    line_join(lb, la, lb);
    kept = b, head_slot = far_b, tail_slot = far_a;
  }
  end_erase(j, a, a_end);
  end_erase(j, b, b_end);
  const int32_t gone = kept == a ? b : a;
  j->lines[gone].slot[0] = j->lines[gone].slot[1] = -1;
  const int32_t moved[2] = {head_slot, tail_slot};
  for (int e = 0; e < 2; e++) {
    j->lines[kept].slot[e] = moved[e];
    jslot_st *m = moved[e] >= 0 ? &j->slots[(size_t)moved[e]] : moved[e] <= -2 ? &j->inner[(size_t)(-2 - moved[e])] : nullptr;
    if (m) m->line = kept, m->tag = k * 2 + e;
  }
  j->spare.push_back(gone);  // cannot fail: room for every record was made with it
}

// Hands the points of line li to a public line (the record of an earlier run or a fresh one),
// smoothed unless the line already is, its envelope made in the same pass; null when memory
// runs out.
static cr_line_st *export_line(joiner_st *j, int32_t li) {
  jline_st &l = j->lines[li];
  cr_line_st *out = l.pub;
  l.pub = nullptr;
  if (!out) out = (cr_line_st *)calloc(1, sizeof(cr_line_st));
  if (!out) return nullptr;
  const bool smooth = !(l.flags & CR_LINE_SMOOTHED);
  if (!smooth && l.begin > 0 && l.count) memmove(l.buf, l.buf + l.begin, sizeof(cr_point_st) * (size_t)l.count);
  // Smoothing reads the points where they lie (q) and writes them to the front of the array (p):
  // point i goes to index i, at or before where it was read, so every point is read before it
  // is overwritten.
  const cr_point_st *q = smooth ? l.buf + l.begin : l.buf;
  out->points.pts = l.buf;
  out->points.count = l.count;
  out->points.capacity = l.cap;
  l.buf = nullptr;
  l.begin = l.count = l.cap = 0;
  out->flags = l.flags;
  memset(&out->envelope, 0, sizeof out->envelope);
  cr_point_st *p = out->points.pts;
  const int32_t n = out->points.count;
  if (!smooth) {
    crLineEnvelope(out);
  } else if (n) {  // as smooth_in_place, the envelope of the points once they are final
    // The first and the last point apart (kept unless the line is closed).
    const bool closed = (out->flags & CR_LINE_CLOSED) != 0;
    const double fx = q[0].x, fy = q[0].y, lx = q[n - 1].x, ly = q[n - 1].y;
    double px = lx, py = ly;
    for (int32_t i = 0; i < n; i++) {
      const cr_point_st o = q[i];
      const double ox = o.x, oy = o.y;
      double nx = ox, ny = oy;
      if (i > 0 && i < n - 1) {
        nx = (px + ox + q[i + 1].x) / 3.0, ny = (py + oy + q[i + 1].y) / 3.0;
      } else if (closed) {
        const double bx = i < n - 1 ? q[i + 1].x : fx, by = i < n - 1 ? q[i + 1].y : fy;
        nx = (px + ox + bx) / 3.0, ny = (py + oy + by) / 3.0;
      }
      px = ox, py = oy;
      p[i] = cr_point_st{nx, ny, o.sx, o.sy};
    }
    env_of_points(&out->envelope, p, n);
  }
  out->flags |= CR_LINE_SMOOTHED;
  out->prev = out->next = nullptr;
  out->level = l.level;
  return out;
}

// ---- CONREC ----

// Case table at 9 * s1 + 3 * s2 + s3, the signs (+1) of vertices m1, m2 (centre), m3.
static const int castab[27] = {0, 0, 8, 0, 2, 5, 7, 6, 9,  //
                               0, 3, 4, 1, 3, 1, 4, 3, 0,  //
                               9, 6, 7, 5, 2, 0, 8, 0, 0};

// The first cell from i on (nx - 1 when none) of the row between r0 and r1 with a level between
// its low and high; *k0 the first level not below its low. A cell with a NaN corner may pass.
// Apart from the cell walk, so that its state stays in registers.
__attribute__((noinline)) static int scan_row(const double *r0, const double *r1, int i, int nx, int nc,
                                              const double *z, int *k0p) {
  if (i > nx - 2) return nx - 1;
  const double zlo = z[0], zhi = z[nc - 1];
  int k0 = *k0p;
  // The levels either side of k0, infinite past the ends.
  double below = k0 > 0 ? z[k0 - 1] : -HUGE_VAL, at = k0 < nc ? z[k0] : HUGE_VAL;
  // The low and high of a column's two corners, carried to the next cell, which shares them.
  double lo0 = r0[i] < r1[i] ? r0[i] : r1[i], hi0 = r0[i] < r1[i] ? r1[i] : r0[i];
  for (; i <= nx - 2; i++) {
    const double c2 = r0[i + 1], c3 = r1[i + 1];
    const double lo1 = c2 < c3 ? c2 : c3, hi1 = c2 < c3 ? c3 : c2;
    const double dmin = lo0 < lo1 ? lo0 : lo1, dmax = hi0 < hi1 ? hi1 : hi0;
    lo0 = lo1, hi0 = hi1;
    // Cheap tests first: no level in reach, then no level between (the start level found is
    // only a hint for the next cell).
    if (!(zlo <= dmax && dmin <= zhi)) continue;
    // The first level not below dmin, from that of the cell before (neighbours differ little);
    // most often it stays.
    if (!(below < dmin && dmin <= at)) {
      while (k0 > 0 && z[k0 - 1] >= dmin) k0--;
      while (k0 < nc && z[k0] < dmin) k0++;
      below = k0 > 0 ? z[k0 - 1] : -HUGE_VAL, at = k0 < nc ? z[k0] : HUGE_VAL;
    }
    if (k0 >= nc || at > dmax) continue;
    break;
  }
  *k0p = k0;
  return i;
}

// The cell walk, north row first: row(j) before the cells of row j, cell(i, j) before the
// segments of a cell, emit(k, x1, y1, x2, y2) for every segment.
template <class Row, class Cell, class Emit>
static void conrec(const double *d, int nx, int ny, const double *x, const double *y, int nc, const double *z, Row row,
                   Cell cell, Emit emit) {
  static const int im[4] = {0, 1, 1, 0}, jm[4] = {0, 0, 1, 1};
  double h[5], xh[5], yh[5];
  int sh[5];
  int k0 = 0;
  for (int j = ny - 2; j >= 0; j--) {
    row(j);
    const double *r0 = d + (size_t)j * nx, *r1 = d + (size_t)(j + 1) * nx;
    for (int i = 0; (i = scan_row(r0, r1, i, nx, nc, z, &k0)) <= nx - 2; i++) {
      const double c1 = r0[i], c2 = r0[i + 1], c3 = r1[i + 1], c4 = r1[i];
      const double hi0 = c1 < c4 ? c4 : c1, hi1 = c2 < c3 ? c3 : c2, dmax = hi0 < hi1 ? hi1 : hi0;
      if (!isfinite(c1) || !isfinite(c2) || !isfinite(c3) || !isfinite(c4)) continue;
      const double corner[4] = {c1, c2, c3, c4};
      cell(i, j);
      for (int m = 1; m <= 4; m++) {
        xh[m] = x[i + im[m - 1]];
        yh[m] = y[j + jm[m - 1]];
      }
      xh[0] = 0.5 * (x[i] + x[i + 1]);
      yh[0] = 0.5 * (y[j] + y[j + 1]);
      for (int k = k0; k < nc && z[k] <= dmax; k++) {
        for (int m = 4; m >= 1; m--) {
          h[m] = corner[m - 1] - z[k];
          sh[m] = 1 + (h[m] > 0.0) - (h[m] < 0.0);  // the sign, + 1
        }
        h[0] = 0.25 * (h[1] + h[2] + h[3] + h[4]);
        const int s0 = 3 * (1 + (h[0] > 0.0) - (h[0] < 0.0));
        for (int m = 1; m <= 4; m++) {
          const int m1 = m, m2 = 0, m3 = m == 4 ? 1 : m + 1;
          const int cas = castab[9 * sh[m1] + s0 + sh[m3]];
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
          emit(k, x1, y1, x2, y2);
        }
      }
    }
  }
}

void crContourInt(const double *d, int nx, int ny, const double *x, const double *y, int nc, const double *z,
                  cr_segment_fn cb, void *ctx) {
  if (!d || !x || !y || !z || !cb || ny < 2 || nx < 2 || nc < 1) return;
  conrec(d, nx, ny, x, y, nc, z, [](int) {}, [](int, int) {},
         [&](int k, double x1, double y1, double x2, double y2) { cb(k, ctx, x1, y1, x2, y2); });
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
  if (!r->rings) return RC_NO_MEMORY;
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
  joiner_st j{};
  j.r = r;
  j.tol = r->tolerance;
  j.reach = r->tolerance > 0 ? r->tolerance * (1 + 1e-9) : 0;  // rounding of the distance test
  j.inv_cell = 1.0 / (r->tolerance > 0 ? 64 * r->tolerance : 1e-9);
  j.reach_cells = j.reach * j.inv_cell + 1e-6;
  j.ylimit = HUGE_VAL;
  // The lines of earlier runs come first, in their levels' order.
  try {
    size_t n = 0;
    for (int k = 0; k < r->count; k++) n += (size_t)r->levels[k].lines.count;
    j.lines.reserve(n);
    j.spare.reserve(n + 16);
  } catch (...) {  // out of memory: the result stays as it was
    return;
  }
  j.next_id = 0;
  for (int k = 0; k < r->count; k++) {
    cr_line_st *l = r->levels[k].lines.first;
    while (l) {
      cr_line_st *next = l->next;
      j.lines.push_back(jline_st{l->points.pts, 0, l->points.count, l->points.capacity, l->flags, k, {-1, -1}, l,
                                 (int64_t)j.lines.size(), true});
      memset(&l->points, 0, sizeof l->points);
      j.next_id++;
      l = next;
    }
    memset(&r->levels[k].lines, 0, sizeof r->levels[k].lines);
  }
  // Ends out of reach of the rows still to come leave the table: a row's segments lie within
  // its cells (up to rounding), so only when the mesh rows grow.
  bool rows_grow = ny >= 2;
  for (int i = 1; i < ny && rows_grow; i++) rows_grow = y[i] > y[i - 1] && isfinite(y[i]) && isfinite(y[i - 1]);
  const double margin = 2 * fabs(r->tolerance);
  bool cols_grow = nx >= 2;
  for (int i = 1; i < nx && cols_grow; i++) cols_grow = x[i] > x[i - 1] && isfinite(x[i]) && isfinite(x[i - 1]);
  try {
    const bool inner_ok = rows_grow && cols_grow && nx >= 2 && ny >= 2;
    // Ends of earlier runs well away from the mesh (as the other side of the date line) are out
    // of reach of all its segments, which lie within it up to rounding: they stay out of the table.
    auto far_off = [&](const cr_point_st &p) {
      if (!inner_ok) return false;
      const double m = 4 * fabs(r->tolerance) + 1e-9 * (1 + fabs(x[0]) + fabs(x[nx - 1]) + fabs(y[0]) + fabs(y[ny - 1]));
      return p.x < x[0] - m || p.x > x[nx - 1] + m || p.y < y[0] - m || p.y > y[ny - 1] + m;
    };
    for (int32_t i = 0; i < (int32_t)j.lines.size(); i++) {
      const jline_st &l = j.lines[i];
      if (!l.count) continue;
      const cr_point_st &h = l.buf[l.begin], &t = l.buf[l.begin + l.count - 1];
      if (!far_off(h)) end_insert(&j, i, 0, h.x, h.y);
      if (!far_off(t)) end_insert(&j, i, 1, t.x, t.y);
    }
    // Cells with an end of an earlier run within reach of their box: their inner ends go to the
    // table like the others.
    const double reach_in = margin + 1e-12;
    std::vector<int64_t> marked;
    if (inner_ok)
      for (const jline_st &l : j.lines) {
        if (!l.count) continue;
        for (int e = 0; e < 2; e++) {
          const cr_point_st &p = l.buf[l.begin + (e ? l.count - 1 : 0)];
          if (far_off(p)) continue;  // no cell within reach
          const double m = reach_in + 1e-12 * (fabs(p.x) + fabs(p.y));
          // Cells i with x[i] - m <= p.x <= x[i + 1] + m, likewise rows.
          const int i0 = (int)(std::lower_bound(x + 1, x + nx, p.x - m) - (x + 1));
          const int i1 = (int)(std::upper_bound(x, x + nx - 1, p.x + m) - x) - 1;
          const int r0 = (int)(std::lower_bound(y + 1, y + ny, p.y - m) - (y + 1));
          const int r1 = (int)(std::upper_bound(y, y + ny - 1, p.y + m) - y) - 1;
          for (int jj = r0; jj <= r1; jj++)
            for (int ii = i0; ii <= i1; ii++) marked.push_back((int64_t)jj * nx + ii);
        }
      }
    std::sort(marked.begin(), marked.end());
    j.inner.reserve(INNER_MAX);
    if (nx >= 2 && ny >= 2)
      conrec(values, nx, ny, x, y, nc, levels,
             [&](int row) {
               if (rows_grow)
                 j.ylimit = y[row + 1] + margin + 1e-12 * (1 + fabs(y[row]) + fabs(y[row + 1]));
             },
             [&](int ci, int cj) {
               inner_drop(&j);
               j.cached = 0;
               j.inner_on = inner_ok && !std::binary_search(marked.begin(), marked.end(), (int64_t)cj * nx + ci);
               if (!j.inner_on) return;
               const double m = reach_in + 1e-12 * (fabs(x[ci]) + fabs(x[ci + 1]) + fabs(y[cj]) + fabs(y[cj + 1]));
               j.ix0 = x[ci] + m, j.ix1 = x[ci + 1] - m, j.iy0 = y[cj] + m, j.iy1 = y[cj + 1] - m;
               const double m2 = m + j.reach + 1e-12 * (1 + fabs(x[ci]) + fabs(x[ci + 1]) + fabs(y[cj]) + fabs(y[cj + 1]));
               j.sx0 = x[ci] + m2, j.sx1 = x[ci + 1] - m2, j.sy0 = y[cj] + m2, j.sy1 = y[cj + 1] - m2;
             },
             [&](int k, double x1, double y1, double x2, double y2) { join_segment(&j, k, x1, y1, x2, y2); });
    inner_drop(&j);
  } catch (...) {  // out of memory: the lines joined so far stay
  }
  // Per level: lines already smoothed in their order, then the new ones, last first.
  std::vector<int32_t> order;
  try {
    for (int32_t i = 0; i < (int32_t)j.lines.size(); i++)
      if (j.lines[i].alive) order.push_back(i);
    std::sort(order.begin(), order.end(), [&](int32_t p, int32_t q) {
      const jline_st &a = j.lines[p], &b = j.lines[q];
      if (a.level != b.level) return a.level < b.level;
      const bool sa = (a.flags & CR_LINE_SMOOTHED) != 0, sb = (b.flags & CR_LINE_SMOOTHED) != 0;
      if (sa != sb) return sa;
      return sa ? a.id < b.id : a.id > b.id;
    });
  } catch (...) {  // out of memory: the lines are lost
    order.clear();
  }
  for (int32_t i : order) {
    cr_line_st *l = export_line(&j, i);
    if (l) list_append(&r->levels[j.lines[i].level].lines, l);
  }
  // What was not written out when memory ran out.
  for (jline_st &l : j.lines) {
    free(l.buf);
    free(l.pub);
  }
  crSortEnv(r);
}
