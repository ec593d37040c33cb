// Polygon clipping by Vatti's scan-beam method: local minima table, scan beams, active edge table with
// edge bundles, intersection table and partial output contours; plus the box-in-polygon test.
#include "base/clip.h"

#include <float.h>
#include <stdlib.h>

#include <algorithm>
#include <new>
#include <vector>

#include "base/rc.h"

namespace {

// These constants are used as array indices and as 0/1 values inside xor and logical expressions,
// so their numbers matter. ABOVE and BELOW name the two sides of the current scan-beam boundary,
// with y growing upward through the sweep. LEFT as a parity means the area left of an edge is
// outside that operand, and RIGHT means it is inside.
enum { ABOVE = 0, BELOW = 1 };
enum { CLIP = 0, SUBJ = 1 };
enum { LEFT = 0, RIGHT = 1 };
enum { OP_DIFF = 1, OP_INT = 2, OP_XOR = 3, OP_UNION = 4 };

// Vertex classes: the bits are tr + 2 tl + 4 br + 8 bl of the quadrants around a vertex.
enum { NUL, EMX, ELI, TED, ERI, RED, IMM, IMN, EMN, EMM, LED, ILI, BED, IRI, IMX, FUL };
// Along one boundary a state other than NH means that the inside/outside parity just below the
// line differs from the parity just above it. An edge present on one side only toggles that
// condition, and an edge present on both sides keeps it while switching between BH and TH.
enum h_state { NH, BH, TH };  // no horizontal, bottom horizontal, top horizontal
// The head of a bundle is its last edge in active-edge-table order. It carries the combined flags
// of the bundle, while the tails before it have theirs cleared.
enum bundle_state { UNBUNDLED, BUNDLE_HEAD, BUNDLE_TAIL };

// Next horizontal state from the current one and (edge exists above/below/both, parity).
const h_state next_h_state[3][6] = {
    // ABOVE     BELOW     CROSS
    // L   R     L   R     L   R
    {BH, TH, TH, BH, NH, NH},  // NH
    {NH, NH, NH, NH, TH, TH},  // BH
    {NH, NH, NH, NH, BH, BH},  // TH
};

// The tolerance is absolute and is not scaled to the operands. Distinct doubles of magnitude 2 or
// more already differ by more than DBL_EPSILON, so at such coordinates this amounts to exact
// equality.
inline bool EQ(double a, double b) { return fabs(a - b) <= DBL_EPSILON; }

struct vertex_node {
  double x, y;
  vertex_node *next;
};

// A partial or finished contour. During the sweep active is 1 for a contour that stands for itself
// and 0 once it has been merged into another; count_contours later overwrites it with the vertex
// count. A node is live while proxy points to itself, and merged nodes stay in the next list.
struct polygon_node {
  int active;
  int hole;
  vertex_node *v[2];  // left and right ends of the vertex list
  polygon_node *next;
  polygon_node *proxy;
};

// One non-horizontal edge, with bot.y strictly below top.y. Its bundle flags are 0 or 1 per
// operand and say whether an odd number of that operand's edges coincide here. The BELOW halves
// describe the beam just finished and the ABOVE halves the beam being built; the end of each beam
// moves ABOVE into BELOW.
struct edge_node {
  gt_xy_st bot, top;
  double xb, xt, dx;  // x at the beam's bottom and top, dx/dy
  int type;           // CLIP or SUBJ
  int bundle[2][2];   // [ABOVE/BELOW][CLIP/SUBJ]
  int bside[2];       // bundle side per owner
  bundle_state bstate[2];
  polygon_node *outp[2];
  edge_node *prev, *next;  // in the active edge table
  edge_node *pred, *succ;  // along the bound
  edge_node *next_bound;   // in the local minima table
};

// All bounds that start at one y, chained through next_bound in x order, so the sweep can insert
// them together when it reaches that y.
struct lmt_node {
  double y;
  edge_node *first_bound;
};

// A crossing inside the current beam. ie[0] is the edge that lies to the left below the crossing,
// and point.y is measured from the bottom of the beam, not from the origin.
struct it_node {
  edge_node *ie[2];
  gt_xy_st point;
  it_node *next;
};

// An entry of the list used to sort edges by their x at the top of the beam. The list runs from
// the largest xt to the smallest, and prev leads to the next smaller one.
struct st_node {
  edge_node *edge;
  double xb, xt, dx;
  st_node *prev;
};

// Bump allocator for one call's working records; throws std::bad_alloc when memory runs out and releases
// everything at once.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena &) = delete;
  Arena &operator=(const Arena &) = delete;
  ~Arena() {
    while (head_) {
      Block *n = head_->next;
      free(head_);
      head_ = n;
    }
  }
  void *Alloc(size_t n) {
    // Rounding to a multiple of 16 keeps each record aligned for its doubles and pointers: a
    // request of 40 bytes takes 48.
    n = (n + 15) & ~size_t(15);
    if (!head_ || head_->size - head_->used < n) Grow(n);
    // The payload starts after the rounded header, so its alignment follows from that of the
    // malloc block.
    char *p = reinterpret_cast<char *>(head_) + kHeader + head_->used;
    head_->used += n;
    return p;
  }

 private:
  struct Block {
    Block *next;
    size_t used, size;
  };
  static constexpr size_t kHeader = (sizeof(Block) + 15) & ~size_t(15);
  void Grow(size_t n) {
    size_t size = next_;
    // Block sizes run 4096, 8192 and so on up to 1 MiB and then stay there. A larger request gets
    // a block of exactly its own size, and the unused rest of the previous block is left behind.
    if (next_ < (size_t(1) << 20)) next_ *= 2;
    if (size < n) size = n;
    // Keeps the sum passed to malloc from wrapping around to a small number.
    if (size > SIZE_MAX - kHeader) throw std::bad_alloc();
    Block *b = static_cast<Block *>(malloc(kHeader + size));
    if (!b) throw std::bad_alloc();
    b->next = head_;
    b->used = 0;
    b->size = size;
    head_ = b;
  }
  Block *head_ = nullptr;
  size_t next_ = 4096;
};

// Working memory of one clip. Arena records cannot be freed singly, so intersection and sorting
// nodes, which are needed afresh for every beam, are recycled through the two free lists, linked
// by next and prev respectively.
struct Clipper {
  Arena arena;
  it_node *it_free = nullptr;
  st_node *st_free = nullptr;

  // Returns raw memory: no constructor runs and nothing is zeroed, so callers must set each field
  // they later read. No destructor runs either, which limits T to plain records.
  template <class T>
  T *New() {
    return static_cast<T *>(arena.Alloc(sizeof(T)));
  }
};

// Sort key of a bound, copied from its lowest edge, so that sorting moves these small records
// while the edge records, which point at one another, stay in place.
struct bound_rec {
  double y, x, dx;
  edge_node *e;
};

// ---- Output contours ----

// The live contour a partial polygon now belongs to (merged contours point at their survivor).
polygon_node *live(polygon_node *p) {
  polygon_node *r = p;
  while (r->proxy != r) r = r->proxy;
  // Path compression: every node passed on the way is pointed straight at the survivor. With a to
  // b to r, both a and b end up pointing at r, so later lookups through old edge pointers stay
  // short. The loop also stops at once when p is itself the survivor.
  while (p->proxy != r) {
    polygon_node *n = p->proxy;
    p->proxy = r;
    p = n;
  }
  return r;
}

// Starts a contour at a vertex where a new output area opens. The single vertex is both ends of
// the list, so later calls can grow it in either direction. Only the given edge is attached; the
// caller must hand the contour to the partner edge that bounds the other side.
void add_local_min(Clipper &k, polygon_node **p, edge_node *edge, double x, double y) {
  polygon_node *existing_min = *p;
  polygon_node *np = k.New<polygon_node>();
  vertex_node *nv = k.New<vertex_node>();
  nv->x = x;
  nv->y = y;
  nv->next = nullptr;
  np->proxy = np;
  np->active = 1;
  np->hole = 0;
  np->next = existing_min;
  np->v[LEFT] = nv;
  np->v[RIGHT] = nv;
  *p = np;
  edge->outp[ABOVE] = np;
}

// Prepends a vertex to the contour that p now belongs to. The pointer may be stale after a merge,
// hence the lookup through live; a null p is ignored.
void add_left(Clipper &k, polygon_node *p, double x, double y) {
  if (!p) return;
  p = live(p);
  vertex_node *nv = k.New<vertex_node>();
  nv->x = x;
  nv->y = y;
  nv->next = p->v[LEFT];
  p->v[LEFT] = nv;
}

void add_right(Clipper &k, polygon_node *p, double x, double y) {
  if (!p) return;
  p = live(p);
  vertex_node *nv = k.New<vertex_node>();
  nv->x = x;
  nv->y = y;
  nv->next = nullptr;
  p->v[RIGHT]->next = nv;
  p->v[RIGHT] = nv;
}

// Joins p's contour to the left end of q's and labels the result a hole.
void merge_left(polygon_node *p, polygon_node *q) {
  if (!p || !q) return;
  p = live(p);
  q = live(q);
  q->hole = 1;
  // When both are the same contour its two ends have met, so only the label is set and the list
  // stays as it is. Linking here would turn the list into a cycle and the vertex walks would not
  // end.
  if (p != q) {
    p->v[RIGHT]->next = q->v[LEFT];
    q->v[LEFT] = p->v[LEFT];
    // The vertices now belong to q. Clearing active keeps them from being output twice, and the
    // proxy redirects edges that still hold p.
    p->active = 0;
    p->proxy = q;
  }
}

// Joins p's contour to the right end of q's and labels the result external.
void merge_right(polygon_node *p, polygon_node *q) {
  if (!p || !q) return;
  p = live(p);
  q = live(q);
  q->hole = 0;
  if (p != q) {
    q->v[RIGHT]->next = p->v[LEFT];
    q->v[RIGHT] = p->v[RIGHT];
    p->active = 0;
    p->proxy = q;
  }
}

// Counts the contours of at least 3 vertices, storing each one's vertex count in its active field.
int count_contours(polygon_node *polygon) {
  int nc = 0;
  for (; polygon; polygon = polygon->next) {
    if (!polygon->active) continue;
    int nv = 0;
    for (vertex_node *v = polygon->v[LEFT]; v; v = v->next) nv++;
    if (nv > 2) {
      // From here on active is a length rather than a flag; build_result sizes its buffer by it.
      // Contours with one or two vertices get 0 and are skipped there.
      polygon->active = nv;
      nc++;
    } else {
      polygon->active = 0;
    }
  }
  return nc;
}

// ---- Tables ----

inline int prev_index(int i, int n) { return (i - 1 + n) % n; }
inline int next_index(int i, int n) { return (i + 1) % n; }

// Builds the edge records of one operand's contributing rings: each bound (a chain of rising edges from a
// local minimum to a local maximum) goes into bounds, each kept vertex's y into ys.
edge_node *build_lmt(Clipper &k, std::vector<bound_rec> &bounds, std::vector<double> &ys, const gt_polygon_st *p,
                     const std::vector<char> &contributes, int type, int op) {
  std::vector<gt_xy_st> v;
  size_t total = 0;
  for (int c = 0; c < p->count; c++)
    if (contributes[c]) total += (size_t)p->rings[c].count;
  if (total == 0) return nullptr;
  // The number of ring points is an upper bound for the number of edges, because each
  // non-horizontal edge falls into exactly one bound. The table is allocated once and never moves,
  // which the pred, succ and bound pointers rely on.
  edge_node *table = static_cast<edge_node *>(k.arena.Alloc(total * sizeof(edge_node)));
  memset(table, 0, total * sizeof(edge_node));
  size_t e_index = 0;

  for (int c = 0; c < p->count; c++) {
    if (!contributes[c]) continue;
    const gt_xy_st *pts = p->rings[c].points;
    int n = p->rings[c].count;
    // Drop vertices inside horizontal runs.
    v.clear();
    for (int i = 0; i < n; i++) {
      // A vertex stays if at least one neighbour has another y. For y values 0, 5, 5, 5, 0 the
      // middle 5 goes and the outer two stay, so a horizontal run keeps both its ends. A ring that
      // is entirely flat loses all its vertices and yields no bounds.
      if (pts[prev_index(i, n)].y != pts[i].y || pts[next_index(i, n)].y != pts[i].y) {
        v.push_back(pts[i]);
        ys.push_back(pts[i].y);
      }
    }
    int nv = (int)v.size();
    // The first pass collects the edges that rise in ring order, the second those that fall,
    // walked backwards so that they rise too. On a flat bottom each pass picks a different end:
    // for (0,0), (4,0), (2,3) the forward pass starts at (4,0) and the reverse pass at (0,0). A
    // pointed minimum matches in both passes.
    for (int pass = 0; pass < 2; pass++) {
      for (int min = 0; min < nv; min++) {
        // Forward pass: local minimum followed by rising vertices; reverse pass the same backwards.
        int is_min = pass == 0 ? (v[prev_index(min, nv)].y >= v[min].y && v[next_index(min, nv)].y > v[min].y)
                               : (v[prev_index(min, nv)].y > v[min].y && v[next_index(min, nv)].y >= v[min].y);
        if (!is_min) continue;
        int num_edges = 1;
        int max = pass == 0 ? next_index(min, nv) : prev_index(min, nv);
        for (;;) {
          int after = pass == 0 ? next_index(max, nv) : prev_index(max, nv);
          // Demanding a strictly larger y ends the bound at a maximum or at a horizontal run, and
          // it also guarantees that the loop stops.
          if (!(v[after].y > v[max].y)) break;
          num_edges++;
          max = after;
        }
        edge_node *e = &table[e_index];
        e_index += (size_t)num_edges;
        int vi = min;
        e[0].bstate[BELOW] = UNBUNDLED;
        e[0].bundle[BELOW][CLIP] = 0;
        e[0].bundle[BELOW][SUBJ] = 0;
        for (int i = 0; i < num_edges; i++) {
          e[i].xb = v[vi].x;
          e[i].bot = v[vi];
          vi = pass == 0 ? next_index(vi, nv) : prev_index(vi, nv);
          e[i].top = v[vi];
          // The divisor is positive because y rises strictly along a bound. The slope is x per
          // unit of y, so a vertical edge has 0.
          e[i].dx = (v[vi].x - e[i].bot.x) / (e[i].top.y - e[i].bot.y);
          e[i].type = type;
          e[i].outp[ABOVE] = nullptr;
          e[i].outp[BELOW] = nullptr;
          e[i].next = nullptr;
          e[i].prev = nullptr;
          e[i].succ = (num_edges > 1 && i < num_edges - 1) ? &e[i + 1] : nullptr;
          e[i].pred = (num_edges > 1 && i > 0) ? &e[i - 1] : nullptr;
          e[i].next_bound = nullptr;
          // Difference is treated as the intersection of the subject with the complement of the
          // clip operand, so the clip sides start out inverted. The starting parity in sweep is
          // inverted in the same way, and the two must agree.
          e[i].bside[CLIP] = op == OP_DIFF ? RIGHT : LEFT;
          e[i].bside[SUBJ] = LEFT;
        }
        bounds.push_back(bound_rec{v[min].y, e[0].bot.x, e[0].dx, e});
      }
    }
  }
  return table;
}

// Sorts the bounds into the local minima table: by y, and within one y by x then dx, equal ones in the order
// they were built.
void build_lmt_table(std::vector<bound_rec> &bounds, std::vector<lmt_node> &lmt) {
  // The comparator needs x and y free of NaN to be a valid ordering; check_operand has already
  // refused such input.
  std::stable_sort(bounds.begin(), bounds.end(), [](const bound_rec &a, const bound_rec &b) {
    if (a.y != b.y) return a.y < b.y;
    if (a.x != b.x) return a.x < b.x;
    return a.dx < b.dx;
  });
  for (size_t i = 0; i < bounds.size(); i++) {
    // Comparing y exactly is right here, as these values are unmodified copies of vertex
    // coordinates. A bound with the same y as its predecessor is chained behind it instead of
    // opening a new entry.
    if (lmt.empty() || lmt.back().y != bounds[i].y) {
      lmt.push_back(lmt_node{bounds[i].y, bounds[i].e});
    } else {
      bounds[i - 1].e->next_bound = bounds[i].e;
    }
  }
}

// The scan-beam table: the sorted distinct y values of all kept vertices.
void build_sbt(std::vector<double> &ys) {
  // Only exactly equal values are merged, without a tolerance. The sweep tests bottom and top
  // coordinates against these values with ==, so each vertex y must appear here unchanged.
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
}

// Inserts by x at the beam's bottom and, for equal x, by slope, which is the order the edges have
// just above that line. An edge equal in both goes after those already present, next to the edges
// it may be bundled with.
void add_edge_to_aet(edge_node **aet, edge_node *edge) {
  edge_node *prev = nullptr;
  edge_node **pp = aet;
  while (*pp) {
    edge_node *a = *pp;
    if (edge->xb < a->xb || (edge->xb == a->xb && edge->dx < a->dx)) break;
    prev = a;
    pp = &a->next;
  }
  edge->prev = prev;
  edge->next = *pp;
  if (*pp) (*pp)->prev = edge;
  *pp = edge;
}

void add_intersection(Clipper &k, it_node **it, edge_node *e0, edge_node *e1, double x, double y) {
  // The list is kept by rising y, with equal heights in order of insertion, so that crossings are
  // handled from the bottom of the beam upward.
  it_node **pp = it;
  while (*pp && !((*pp)->point.y > y)) pp = &(*pp)->next;
  it_node *n = k.it_free;
  if (n)
    k.it_free = n->next;
  else
    n = k.New<it_node>();
  n->ie[0] = e0;
  n->ie[1] = e1;
  n->point.x = x;
  n->point.y = y;
  n->next = *pp;
  *pp = n;
}

// One step of an insertion sort by x at the beam's top. Edges arrive in their order at the bottom,
// so each sorted edge that must be passed has changed places with the new one, and that means the
// two cross within the beam.
void add_st_edge(Clipper &k, st_node **st, it_node **it, edge_node *edge, double dy) {
  st_node **pp = st;
  while (*pp) {
    st_node *s = *pp;
    double den = (s->xt - s->xb) - (edge->xt - edge->xb);
    // No crossing with this sorted edge: insert before it.
    if (edge->xt >= s->xt || edge->dx == s->dx || fabs(den) <= DBL_EPSILON) break;
    // Solves for the fraction of the beam height at which both edges have the same x. With s going
    // from 0 to 4, the new edge staying at 2 and dy 10, den is 4, r is 0.5, and the crossing lies
    // at x 2, y 5 above the beam's bottom.
    double r = (edge->xb - s->xb) / den;
    double x = s->xb + r * (s->xt - s->xb);
    double y = r * dy;
    add_intersection(k, it, s->edge, edge, x, y);
    pp = &s->prev;
  }
  st_node *n = k.st_free;
  if (n)
    k.st_free = n->prev;
  else
    n = k.New<st_node>();
  n->edge = edge;
  n->xb = edge->xb;
  n->xt = edge->xt;
  n->dx = edge->dx;
  n->prev = *pp;
  *pp = n;
}

void reset_it(Clipper &k, it_node **it) {
  while (*it) {
    it_node *n = (*it)->next;
    (*it)->next = k.it_free;
    k.it_free = *it;
    *it = n;
  }
}

// Expects xt to be set for every edge in the table. Nodes of the previous beam are recycled first,
// and the sorting list is returned to its free list at the end.
void build_intersection_table(Clipper &k, it_node **it, edge_node *aet, double dy) {
  reset_it(k, it);
  st_node *st = nullptr;
  for (edge_node *edge = aet; edge; edge = edge->next) {
    // Tails are left out because they move along with their head. A head is entered even when its
    // flags have cancelled to 0, since its bundle still has to change places with the edges it
    // crosses.
    if (edge->bstate[ABOVE] == BUNDLE_HEAD || edge->bundle[ABOVE][CLIP] || edge->bundle[ABOVE][SUBJ])
      add_st_edge(k, &st, it, edge, dy);
  }
  while (st) {
    st_node *p = st->prev;
    st->prev = k.st_free;
    k.st_free = st;
    st = p;
  }
}

// 1 when e1 follows e0 in the active edge table, past the tails of e1's own bundle.
int neighbours(const edge_node *e0, const edge_node *e1) {
  // Tails stand before their head in the table, so they are the only edges allowed between e0 and
  // e1.
  const edge_node *n = e0->next;
  while (n && n != e1 && n->bstate[ABOVE] == BUNDLE_TAIL) n = n->next;
  return n == e1;
}

// Rings that can contribute: for difference and intersection a clip ring whose box meets no subject ring's
// box takes no part, and for intersection likewise a subject ring that meets no clip ring.
void minimax_test(const gt_polygon_st *subj, const gt_polygon_st *clip, int op, std::vector<char> &s_use,
                  std::vector<char> &c_use) {
  std::vector<gt_envelope_st> sb((size_t)subj->count), cb((size_t)clip->count);
  auto box_of = [](const gt_line_st *r, gt_envelope_st *b) {
    // Starting from an inverted box means that a ring without points overlaps nothing.
    b->minx = b->miny = DBL_MAX;
    b->maxx = b->maxy = -DBL_MAX;
    for (int i = 0; i < r->count; i++) {
      const gt_xy_st *p = &r->points[i];
      if (p->x < b->minx) b->minx = p->x;
      if (p->x > b->maxx) b->maxx = p->x;
      if (p->y < b->miny) b->miny = p->y;
      if (p->y > b->maxy) b->maxy = p->y;
    }
  };
  for (int s = 0; s < subj->count; s++) box_of(&subj->rings[s], &sb[(size_t)s]);
  for (int c = 0; c < clip->count; c++) box_of(&clip->rings[c], &cb[(size_t)c]);
  auto overlap = [](const gt_envelope_st &a, const gt_envelope_st &b) {
    // The strict comparisons make boxes that merely touch count as overlapping, so those rings
    // stay in the sweep.
    return !(a.maxx < b.minx || a.minx > b.maxx) && !(a.maxy < b.miny || a.miny > b.maxy);
  };
  for (int c = 0; c < clip->count; c++) {
    int any = 0;
    for (int s = 0; !any && s < subj->count; s++) any = overlap(sb[(size_t)s], cb[(size_t)c]);
    if (!any) c_use[(size_t)c] = 0;
  }
  // Difference must not drop subject rings here: one that meets no clip ring belongs to the result
  // in full.
  if (op == OP_INT) {
    for (int s = 0; s < subj->count; s++) {
      int any = 0;
      for (int c = 0; !any && c < clip->count; c++) any = overlap(sb[(size_t)s], cb[(size_t)c]);
      if (!any) s_use[(size_t)s] = 0;
    }
  }
}

// ---- The scan-beam sweep ----

// Runs the clip and returns the output contour list (allocated in the arena).
polygon_node *sweep(Clipper &k, int op, const gt_polygon_st *subj, const gt_polygon_st *clip) {
  // Bounds of both operands are merged into one minima table and one list of y values. Then each y
  // is handled in two stages: the boundary stage classifies the vertices on the line, and the
  // interior stage handles crossings up to the next y. Edges connect the stages by carrying their
  // partial contour in outp.
  std::vector<char> s_use((size_t)subj->count, 1), c_use((size_t)clip->count, 1);
  for (int i = 0; i < subj->count; i++)
    if (subj->rings[i].count <= 0) s_use[(size_t)i] = 0;
  for (int i = 0; i < clip->count; i++)
    if (clip->rings[i].count <= 0) c_use[(size_t)i] = 0;
  if ((op == OP_INT || op == OP_DIFF) && subj->count > 0 && clip->count > 0) minimax_test(subj, clip, op, s_use, c_use);

  std::vector<bound_rec> bounds;
  std::vector<double> sbt;
  std::vector<lmt_node> lmt;
  if (subj->count > 0) build_lmt(k, bounds, sbt, subj, s_use, SUBJ, op);
  if (clip->count > 0) build_lmt(k, bounds, sbt, clip, c_use, CLIP, op);
  if (bounds.empty()) return nullptr;
  build_lmt_table(bounds, lmt);
  build_sbt(sbt);

  it_node *it = nullptr;
  edge_node *aet = nullptr;
  polygon_node *out_poly = nullptr, *p, *q, *cf = nullptr;
  h_state horiz[2];
  int in[2], exists[2], parity[2] = {LEFT, LEFT};
  int contributing = 0, vclass, bl = 0, br = 0, tl = 0, tr = 0;
  size_t scanbeam = 0, sbt_entries = sbt.size(), local_min = 0;
  double xb, px, yb, yt = 0, dy = 0, ix, iy;
  edge_node *edge, *prev_edge, *next_edge, *succ_edge, *e0, *e1;

  // Left of everything a point is outside the clip operand and therefore inside its complement,
  // which is what difference intersects with.
  if (op == OP_DIFF) parity[CLIP] = RIGHT;

  while (scanbeam < sbt_entries) {
    yb = sbt[scanbeam++];
    // The topmost y has no beam above it. It still needs the boundary stage, which closes the
    // contours ending there, and the loop is left before the interior stage.
    if (scanbeam < sbt_entries) {
      yt = sbt[scanbeam];
      dy = yt - yb;
    }

    // === Scan-beam boundary ===
    if (local_min < lmt.size() && lmt[local_min].y == yb) {
      for (edge = lmt[local_min].first_bound; edge; edge = edge->next_bound) add_edge_to_aet(&aet, edge);
      local_min++;
    }
    // Nothing is active in a vertical gap between rings, so the sweep moves on to the next y.
    if (!aet) continue;

    // px holds the x of the last vertex put out on this boundary. It stops a second edge meeting
    // at the same point from adding that vertex again.
    px = -DBL_MAX;

    // Bundle the edges above the boundary that coincide.
    e0 = aet;
    // An edge that ends on this line has no part above it, so its ABOVE flag is 0 while its BELOW
    // flag still takes part in the classification.
    aet->bundle[ABOVE][aet->type] = (aet->top.y != yb);
    aet->bundle[ABOVE][!aet->type] = 0;
    aet->bstate[ABOVE] = UNBUNDLED;
    for (next_edge = aet->next; next_edge; next_edge = next_edge->next) {
      next_edge->bundle[ABOVE][next_edge->type] = (next_edge->top.y != yb);
      next_edge->bundle[ABOVE][!next_edge->type] = 0;
      next_edge->bstate[ABOVE] = UNBUNDLED;
      if (next_edge->bundle[ABOVE][next_edge->type]) {
        if (EQ(e0->xb, next_edge->xb) && EQ(e0->dx, next_edge->dx) && e0->top.y != yb) {
          // Coinciding edges of one operand cancel in pairs through the xor, while the other
          // operand's flag is carried over. A subject edge followed by a clip edge gives a head
          // with both flags set; one more subject edge on top gives a head with clip 1 and subject
          // 0.
          next_edge->bundle[ABOVE][next_edge->type] ^= e0->bundle[ABOVE][next_edge->type];
          next_edge->bundle[ABOVE][!next_edge->type] = e0->bundle[ABOVE][!next_edge->type];
          next_edge->bstate[ABOVE] = BUNDLE_HEAD;
          e0->bundle[ABOVE][CLIP] = 0;
          e0->bundle[ABOVE][SUBJ] = 0;
          e0->bstate[ABOVE] = BUNDLE_TAIL;
        }
        e0 = next_edge;
      }
    }

    horiz[CLIP] = NH;
    horiz[SUBJ] = NH;

    for (edge = aet; edge; edge = edge->next) {
      // The value is 1 for an edge only above the line, 2 for one only below and 3 for both. Less
      // one and doubled, it selects the column pair in next_h_state.
      exists[CLIP] = edge->bundle[ABOVE][CLIP] + (edge->bundle[BELOW][CLIP] << 1);
      exists[SUBJ] = edge->bundle[ABOVE][SUBJ] + (edge->bundle[BELOW][SUBJ] << 1);
      if (!exists[CLIP] && !exists[SUBJ]) continue;

      edge->bside[CLIP] = parity[CLIP];
      edge->bside[SUBJ] = parity[SUBJ];
      int hc = horiz[CLIP] != NH, hs = horiz[SUBJ] != NH;

      switch (op) {
        case OP_DIFF:
        case OP_INT:
          // An edge of one operand matters for an intersection where the other operand is inside,
          // above the line or on one side of a horizontal stretch. The last term admits coinciding
          // edges of both operands whose interiors lie on the same side.
          contributing = (exists[CLIP] && (parity[SUBJ] || hs)) || (exists[SUBJ] && (parity[CLIP] || hc)) ||
                         (exists[CLIP] && exists[SUBJ] && parity[CLIP] == parity[SUBJ]);
          // As computed here, br and bl are the areas above the line to the left and right of the
          // edge, and tr and tl those below it. Parity holds the state above and to the left;
          // crossing a flag or an open horizontal flips it.
          br = parity[CLIP] && parity[SUBJ];
          bl = (parity[CLIP] ^ edge->bundle[ABOVE][CLIP]) && (parity[SUBJ] ^ edge->bundle[ABOVE][SUBJ]);
          tr = (parity[CLIP] ^ hc) && (parity[SUBJ] ^ hs);
          tl = (parity[CLIP] ^ hc ^ edge->bundle[BELOW][CLIP]) && (parity[SUBJ] ^ hs ^ edge->bundle[BELOW][SUBJ]);
          break;
        case OP_XOR:
          contributing = exists[CLIP] || exists[SUBJ];
          br = parity[CLIP] ^ parity[SUBJ];
          bl = (parity[CLIP] ^ edge->bundle[ABOVE][CLIP]) ^ (parity[SUBJ] ^ edge->bundle[ABOVE][SUBJ]);
          tr = (parity[CLIP] ^ hc) ^ (parity[SUBJ] ^ hs);
          tl = (parity[CLIP] ^ hc ^ edge->bundle[BELOW][CLIP]) ^ (parity[SUBJ] ^ hs ^ edge->bundle[BELOW][SUBJ]);
          break;
        case OP_UNION:
          contributing = (exists[CLIP] && (!parity[SUBJ] || hs)) || (exists[SUBJ] && (!parity[CLIP] || hc)) ||
                         (exists[CLIP] && exists[SUBJ] && parity[CLIP] == parity[SUBJ]);
          br = parity[CLIP] || parity[SUBJ];
          bl = (parity[CLIP] ^ edge->bundle[ABOVE][CLIP]) || (parity[SUBJ] ^ edge->bundle[ABOVE][SUBJ]);
          tr = (parity[CLIP] ^ hc) || (parity[SUBJ] ^ hs);
          tl = (parity[CLIP] ^ hc ^ edge->bundle[BELOW][CLIP]) || (parity[SUBJ] ^ hs ^ edge->bundle[BELOW][SUBJ]);
          break;
      }

      // The update must come after the quadrants, which need the parity left of the edge, and
      // before the horizontal state, whose column uses the parity right of it.
      parity[CLIP] ^= edge->bundle[ABOVE][CLIP];
      parity[SUBJ] ^= edge->bundle[ABOVE][SUBJ];

      if (exists[CLIP]) horiz[CLIP] = next_h_state[horiz[CLIP]][((exists[CLIP] - 1) << 1) + parity[CLIP]];
      if (exists[SUBJ]) horiz[SUBJ] = next_h_state[horiz[SUBJ]][((exists[SUBJ] - 1) << 1) + parity[SUBJ]];

      // For a union at the pointed bottom of a lone subject ring, the first edge has only bl set,
      // giving 8, EMN, which opens a contour. The second has only br set, giving 4, ERI, and takes
      // that contour over through cf.
      vclass = tr + (tl << 1) + (br << 2) + (bl << 3);
      if (!contributing) continue;
      xb = edge->xb;

      switch (vclass) {
        case EMN:
        case IMN:
          add_local_min(k, &out_poly, edge, xb, yb);
          px = xb;
          // cf carries the contour from the edge that opens a horizontal stretch to the edge that
          // ends it. Horizontal edges have no records of their own and reach the output only
          // through the vertices at their two ends.
          cf = edge->outp[ABOVE];
          break;
        case ERI:
          if (xb != px) {
            add_right(k, cf, xb, yb);
            px = xb;
          }
          edge->outp[ABOVE] = cf;
          cf = nullptr;
          break;
        case ELI:
          add_left(k, edge->outp[BELOW], xb, yb);
          px = xb;
          cf = edge->outp[BELOW];
          break;
        case EMX:
          if (xb != px) {
            add_left(k, cf, xb, yb);
            px = xb;
          }
          // At the top of an area cf and the contour from below are its two sides. They are often
          // already the same contour, in which case this call just marks it as finished and
          // external.
          merge_right(cf, edge->outp[BELOW]);
          cf = nullptr;
          break;
        case ILI:
          if (xb != px) {
            add_left(k, cf, xb, yb);
            px = xb;
          }
          edge->outp[ABOVE] = cf;
          cf = nullptr;
          break;
        case IRI:
          add_right(k, edge->outp[BELOW], xb, yb);
          px = xb;
          cf = edge->outp[BELOW];
          edge->outp[BELOW] = nullptr;
          break;
        case IMX:
          if (xb != px) {
            add_right(k, cf, xb, yb);
            px = xb;
          }
          merge_left(cf, edge->outp[BELOW]);
          cf = nullptr;
          edge->outp[BELOW] = nullptr;
          break;
        // One area ends and another begins at this point, so the old contours are joined before a
        // new one is started at the same vertex. The new contour stays in cf for the next edge.
        case IMM:
          if (xb != px) {
            add_right(k, cf, xb, yb);
            px = xb;
          }
          merge_left(cf, edge->outp[BELOW]);
          edge->outp[BELOW] = nullptr;
          add_local_min(k, &out_poly, edge, xb, yb);
          cf = edge->outp[ABOVE];
          break;
        case EMM:
          if (xb != px) {
            add_left(k, cf, xb, yb);
            px = xb;
          }
          merge_right(cf, edge->outp[BELOW]);
          edge->outp[BELOW] = nullptr;
          add_local_min(k, &out_poly, edge, xb, yb);
          cf = edge->outp[ABOVE];
          break;
        case LED:
          // A vertex is added only where this edge really begins. If the boundary comes from a
          // vertex elsewhere and merely cuts through the edge, the contour is passed upward
          // without an extra point.
          if (edge->bot.y == yb) add_left(k, edge->outp[BELOW], xb, yb);
          edge->outp[ABOVE] = edge->outp[BELOW];
          px = xb;
          break;
        case RED:
          if (edge->bot.y == yb) add_right(k, edge->outp[BELOW], xb, yb);
          edge->outp[ABOVE] = edge->outp[BELOW];
          px = xb;
          break;
        // In the remaining classes, NUL, TED, BED and FUL, the areas left and right of the edge
        // agree both above and below the line, so the edge bounds nothing in the result.
        default:
          break;
      }
    }

    // Remove the edges that end here; compute the others' x at the beam's top.
    for (edge = aet; edge; edge = edge->next) {
      // Edges ending here could be removed only now, because the classification above still needed
      // their BELOW data. The removed edge keeps its own next pointer, so the loop can go on from
      // it.
      if (edge->top.y == yb) {
        prev_edge = edge->prev;
        next_edge = edge->next;
        if (prev_edge)
          prev_edge->next = next_edge;
        else
          aet = next_edge;
        if (next_edge) next_edge->prev = prev_edge;
        // Hand a bundle head's state to the adjacent tail.
        if (edge->bstate[BELOW] == BUNDLE_HEAD && prev_edge) {
          if (prev_edge->bstate[BELOW] == BUNDLE_TAIL) {
            prev_edge->outp[BELOW] = edge->outp[BELOW];
            prev_edge->bstate[BELOW] = UNBUNDLED;
            if (prev_edge->prev && prev_edge->prev->bstate[BELOW] == BUNDLE_TAIL)
              prev_edge->bstate[BELOW] = BUNDLE_HEAD;
          }
        }
      } else {
        // Taking the stored vertex x avoids rounding in the interpolation, so edges that meet at a
        // vertex get exactly the same xt.
        if (edge->top.y == yt)
          edge->xt = edge->top.x;
        else
          edge->xt = edge->bot.x + edge->dx * (yt - edge->bot.y);
      }
    }

    if (scanbeam >= sbt_entries) break;

    // === Scan-beam interior ===
    build_intersection_table(k, &it, aet, dy);

    for (it_node **pit = &it; *pit; pit = &(*pit)->next) {
      // Crossings that coincide may come out of the sort in an order in which their edges are not yet
      // neighbours; take the next crossing whose edges are, as a swap of non-neighbours breaks the table.
      if (!neighbours((*pit)->ie[0], (*pit)->ie[1])) {
        it_node **q = &(*pit)->next;
        while (*q && !neighbours((*q)->ie[0], (*q)->ie[1])) q = &(*q)->next;
        if (*q) {
          it_node *m = *q;
          *q = m->next;
          m->next = *pit;
          *pit = m;
        }
      }
      it_node *intersect = *pit;
      e0 = intersect->ie[0];
      e1 = intersect->ie[1];

      // Both edges must carry a flag for the crossing to shape the output. A bundle that has
      // cancelled out only changes places in the table.
      if ((e0->bundle[ABOVE][CLIP] || e0->bundle[ABOVE][SUBJ]) &&
          (e1->bundle[ABOVE][CLIP] || e1->bundle[ABOVE][SUBJ])) {
        p = e0->outp[ABOVE];
        q = e1->outp[ABOVE];
        ix = intersect->point.x;
        iy = intersect->point.y + yb;

        // Tells whether the wedge between the two edges just below the crossing is inside the
        // operand. It is if e0 is a left side or e1 a right side; if neither edge belongs to the
        // operand, both must lie inside it.
        in[CLIP] = (e0->bundle[ABOVE][CLIP] && !e0->bside[CLIP]) || (e1->bundle[ABOVE][CLIP] && e1->bside[CLIP]) ||
                   (!e0->bundle[ABOVE][CLIP] && !e1->bundle[ABOVE][CLIP] && e0->bside[CLIP] && e1->bside[CLIP]);
        in[SUBJ] = (e0->bundle[ABOVE][SUBJ] && !e0->bside[SUBJ]) || (e1->bundle[ABOVE][SUBJ] && e1->bside[SUBJ]) ||
                   (!e0->bundle[ABOVE][SUBJ] && !e1->bundle[ABOVE][SUBJ] && e0->bside[SUBJ] && e1->bside[SUBJ]);

        int c0 = e0->bundle[ABOVE][CLIP], s0 = e0->bundle[ABOVE][SUBJ];
        int c1 = e1->bundle[ABOVE][CLIP], s1 = e1->bundle[ABOVE][SUBJ];
        switch (op) {
          case OP_DIFF:
          case OP_INT:
            // Here tr is the wedge below the crossing, tl the area to its right, br the area to
            // its left and bl the wedge above, each found by crossing e1, e0 or both. In a union
            // where a subject's right side meets a clip's left side, only tr is 0, so the class is
            // 14, IMX.
            tr = in[CLIP] && in[SUBJ];
            tl = (in[CLIP] ^ c1) && (in[SUBJ] ^ s1);
            br = (in[CLIP] ^ c0) && (in[SUBJ] ^ s0);
            bl = (in[CLIP] ^ c1 ^ c0) && (in[SUBJ] ^ s1 ^ s0);
            break;
          case OP_XOR:
            tr = in[CLIP] ^ in[SUBJ];
            tl = (in[CLIP] ^ c1) ^ (in[SUBJ] ^ s1);
            br = (in[CLIP] ^ c0) ^ (in[SUBJ] ^ s0);
            bl = (in[CLIP] ^ c1 ^ c0) ^ (in[SUBJ] ^ s1 ^ s0);
            break;
          case OP_UNION:
            tr = in[CLIP] || in[SUBJ];
            tl = (in[CLIP] ^ c1) || (in[SUBJ] ^ s1);
            br = (in[CLIP] ^ c0) || (in[SUBJ] ^ s0);
            bl = (in[CLIP] ^ c1 ^ c0) || (in[SUBJ] ^ s1 ^ s0);
            break;
        }

        vclass = tr + (tl << 1) + (br << 2) + (bl << 3);
        switch (vclass) {
          case EMN:
          case IMN:
            add_local_min(k, &out_poly, e0, ix, iy);
            // The new contour has both edges as its sides, so each one must hold it.
            e1->outp[ABOVE] = e0->outp[ABOVE];
            break;
          case ERI:
            // p and q were read before the table changes and may be null when an edge carries no
            // contour; the crossing then adds no vertex.
            if (p) {
              add_right(k, p, ix, iy);
              e1->outp[ABOVE] = p;
              e0->outp[ABOVE] = nullptr;
            }
            break;
          case ELI:
            if (q) {
              add_left(k, q, ix, iy);
              e0->outp[ABOVE] = q;
              e1->outp[ABOVE] = nullptr;
            }
            break;
          case EMX:
            if (p && q) {
              add_left(k, p, ix, iy);
              merge_right(p, q);
              e0->outp[ABOVE] = nullptr;
              e1->outp[ABOVE] = nullptr;
            }
            break;
          case ILI:
            if (p) {
              add_left(k, p, ix, iy);
              e1->outp[ABOVE] = p;
              e0->outp[ABOVE] = nullptr;
            }
            break;
          case IRI:
            if (q) {
              add_right(k, q, ix, iy);
              e0->outp[ABOVE] = q;
              e1->outp[ABOVE] = nullptr;
            }
            break;
          case IMX:
            if (p && q) {
              add_right(k, p, ix, iy);
              merge_left(p, q);
              e0->outp[ABOVE] = nullptr;
              e1->outp[ABOVE] = nullptr;
            }
            break;
          case IMM:
            if (p && q) {
              add_right(k, p, ix, iy);
              merge_left(p, q);
              add_local_min(k, &out_poly, e0, ix, iy);
              e1->outp[ABOVE] = e0->outp[ABOVE];
            }
            break;
          case EMM:
            if (p && q) {
              add_left(k, p, ix, iy);
              merge_right(p, q);
              add_local_min(k, &out_poly, e0, ix, iy);
              e1->outp[ABOVE] = e0->outp[ABOVE];
            }
            break;
          default:
            break;
        }
      }

      // Crossing edges swap their bundle sides.
      if (e0->bundle[ABOVE][CLIP]) e1->bside[CLIP] = !e1->bside[CLIP];
      // An edge that passes to the other side of a boundary of an operand has the opposite state
      // of that operand on its left from then on. The next crossings in this beam read these
      // sides.
      if (e1->bundle[ABOVE][CLIP]) e0->bside[CLIP] = !e0->bside[CLIP];
      if (e0->bundle[ABOVE][SUBJ]) e1->bside[SUBJ] = !e1->bside[SUBJ];
      if (e1->bundle[ABOVE][SUBJ]) e0->bside[SUBJ] = !e0->bside[SUBJ];

      // Swap the bundles of e0 and e1 in the active edge table.
      prev_edge = e0->prev;
      // The relinking moves everything from the first tail of e0 up to e0 behind e1. It assumes
      // that only e1's own tails stand between the two, which is why the crossings were reordered
      // above. With t as a tail of e1, the sequence A, e0, t, e1, B becomes A, t, e1, e0, B.
      next_edge = e1->next;
      if (next_edge) next_edge->prev = e0;
      if (e0->bstate[ABOVE] == BUNDLE_HEAD) {
        // Steps back over the tails of e0's bundle to the edge before them; null means that the
        // bundle starts the table.
        for (;;) {
          prev_edge = prev_edge ? prev_edge->prev : nullptr;
          if (!prev_edge || prev_edge->bstate[ABOVE] != BUNDLE_TAIL) break;
        }
      }
      if (!prev_edge) {
        aet->prev = e1;
        e1->next = aet;
        aet = e0->next;
      } else {
        prev_edge->next->prev = e1;
        e1->next = prev_edge->next;
        prev_edge->next = e0->next;
      }
      // At this point e0's next still names the first edge of e1's bundle, so it has to be used
      // before it is overwritten two lines further on.
      e0->next->prev = prev_edge;
      e1->next->prev = e1;
      e0->next = next_edge;
    }

    // Prepare the next beam: edges that end at its bottom hand over to their successors.
    for (edge = aet; edge; edge = next_edge) {
      next_edge = edge->next;
      succ_edge = edge->succ;
      // The successor takes the same place in the table, so no new search is needed, and its xb
      // was set to its starting vertex when it was built. An edge that ends without a successor
      // stays for one more boundary stage, where its maximum is classified, and is removed there.
      if (edge->top.y == yt && succ_edge) {
        succ_edge->outp[BELOW] = edge->outp[ABOVE];
        succ_edge->bstate[BELOW] = edge->bstate[ABOVE];
        succ_edge->bundle[BELOW][CLIP] = edge->bundle[ABOVE][CLIP];
        succ_edge->bundle[BELOW][SUBJ] = edge->bundle[ABOVE][SUBJ];
        prev_edge = edge->prev;
        if (prev_edge)
          prev_edge->next = succ_edge;
        else
          aet = succ_edge;
        if (next_edge) next_edge->prev = succ_edge;
        succ_edge->prev = prev_edge;
        succ_edge->next = next_edge;
      } else {
        edge->outp[BELOW] = edge->outp[ABOVE];
        edge->bstate[BELOW] = edge->bstate[ABOVE];
        edge->bundle[BELOW][CLIP] = edge->bundle[ABOVE][CLIP];
        edge->bundle[BELOW][SUBJ] = edge->bundle[ABOVE][SUBJ];
        edge->xb = edge->xt;
      }
      edge->outp[ABOVE] = nullptr;
    }
  }
  return out_poly;
}

// Moves the output contours into result, each in the reverse of its vertex list's order. Degenerate input
// can leave a vertex repeated in a row or at the closing; such repeats are dropped (they add no area and
// no crossing), and contours left with fewer than 3 points go. RC_NO_MEMORY (result freed) when memory runs out.
int build_result(polygon_node *out_poly, gt_polygon_st *result) {
  int nc = count_contours(out_poly);
  // An empty outcome is a success: the result keeps the zeroed state set by GTPolygonClip.
  if (nc == 0) return 0;
  result->rings = static_cast<gt_line_st *>(calloc((size_t)nc, sizeof(gt_line_st)));
  result->holes = static_cast<int32_t *>(calloc((size_t)nc, sizeof(int32_t)));
  if (!result->rings || !result->holes) {
    GTPolygonFree(result);
    return RC_NO_MEMORY;
  }
  std::vector<gt_xy_st> pts;
  int c = 0;
  for (polygon_node *poly = out_poly; poly; poly = poly->next) {
    if (!poly->active) continue;
    pts.assign((size_t)poly->active, gt_xy_st{0, 0});
    // Filling from the back to the front reverses the list. A square swept from (0,0) to (2,2) is
    // listed as (2,2), (0,2), (0,0), (2,0) and comes out as (2,0), (0,0), (0,2), (2,2).
    size_t v = pts.size();
    for (vertex_node *vtx = poly->v[LEFT]; vtx && v > 0; vtx = vtx->next) pts[--v] = gt_xy_st{vtx->x, vtx->y};
    size_t k = 0;
    for (size_t i = 0; i < pts.size(); i++)
      if (k == 0 || pts[i].x != pts[k - 1].x || pts[i].y != pts[k - 1].y) pts[k++] = pts[i];
    while (k > 1 && pts[k - 1].x == pts[0].x && pts[k - 1].y == pts[0].y) k--;
    if (k < 3) continue;
    gt_line_st *r = &result->rings[c];
    r->points = static_cast<gt_xy_st *>(malloc(k * sizeof(gt_xy_st)));
    if (!r->points) {
      GTPolygonFree(result);
      return RC_NO_MEMORY;
    }
    memcpy(r->points, pts.data(), k * sizeof(gt_xy_st));
    r->count = (int32_t)k;
    result->holes[c] = poly->hole ? 1 : 0;
    // The count grows only after a ring is complete, so at each point it covers just the filled
    // entries. It may end below nc, the size of the arrays, when contours collapse during the
    // removal of repeats.
    result->count = ++c;
  }
  if (c == 0) GTPolygonFree(result);
  return 0;
}

// 0 when every ring is well formed and every point finite.
int check_operand(const gt_polygon_st *p) {
  // A null array is accepted only with a count of 0. The same holds for each ring's points, and
  // sweep then leaves such empty rings out.
  if (p->count < 0 || (p->count > 0 && !p->rings)) return RC_BAD_ARGUMENT;
  for (int i = 0; i < p->count; i++) {
    const gt_line_st *r = &p->rings[i];
    if (r->count < 0 || (r->count > 0 && !r->points)) return RC_BAD_ARGUMENT;
    for (int j = 0; j < r->count; j++)
      if (!isfinite(r->points[j].x) || !isfinite(r->points[j].y)) return RC_BAD_ARGUMENT;
  }
  return 0;
}

}  // namespace

int GTPolygonClip(int op, const gt_polygon_st *subj, const gt_polygon_st *clip, gt_polygon_st *result, int, int) {
  // Aliasing has to be refused before the memset, which would otherwise wipe an operand. Past this
  // line the result is a valid empty polygon even when an error is returned.
  if (!result || result == subj || result == clip) return RC_BAD_ARGUMENT;
  memset(result, 0, sizeof *result);
  if (!subj || !clip || op < OP_DIFF || op > OP_UNION) return RC_BAD_ARGUMENT;
  if (check_operand(subj) != 0 || check_operand(clip) != 0) return RC_BAD_ARGUMENT;

  // With an empty operand the answer is known without a sweep, being either empty or a copy of the
  // other operand. Exclusive or has no such case here, so it runs the sweep with one operand's
  // edges only.
  int s_empty = subj->count == 0, c_empty = clip->count == 0;
  if (s_empty && c_empty) return 0;
  switch (op) {
    case OP_DIFF:
      if (s_empty) return 0;
      if (c_empty) return GTPolygonCopy(result, subj);
      break;
    case OP_INT:
      if (s_empty || c_empty) return 0;
      break;
    case OP_UNION:
      if (s_empty) return GTPolygonCopy(result, clip);
      if (c_empty) return GTPolygonCopy(result, subj);
      break;
    default:
      break;
  }

  // Covers the arena as well as the vectors. build_result belongs inside because its point buffer
  // can throw after rings have been stored in the result, and the handler then releases them.
  try {
    Clipper k;
    polygon_node *out = sweep(k, op, subj, clip);
    return build_result(out, result);
  } catch (const std::bad_alloc &) {
    GTPolygonFree(result);
    return RC_NO_MEMORY;
  }
}

// Intersects the box with the polygon and reads the answer off the outcome: 0 for no common area,
// 2 for a box that lies wholly inside, 1 for anything between. Errors come back through the same
// return value as the codes of the calls used.
int GTBoxInPolygon(const gt_polygon_st *poly, const gt_envelope_st *box) {
  if (!poly || !box) return RC_BAD_ARGUMENT;
  if (!gt_finite4_(box)) return RC_BAD_ARGUMENT;
  gt_line_st ring;
  memset(&ring, 0, sizeof ring);
  ring.points = static_cast<gt_xy_st *>(malloc(4 * sizeof(gt_xy_st)));
  if (!ring.points) return RC_NO_MEMORY;
  ring.points[0] = gt_xy_st{box->minx, box->miny};
  ring.points[1] = gt_xy_st{box->minx, box->maxy};
  ring.points[2] = gt_xy_st{box->maxx, box->maxy};
  ring.points[3] = gt_xy_st{box->maxx, box->miny};
  ring.count = 4;
  ring.envelope = *box;
  gt_polygon_st bp, res;
  memset(&bp, 0, sizeof bp);
  memset(&res, 0, sizeof res);
  int rc = GTPolygonAddRing(&bp, &ring, 0, 0);
  GTLineFree(&ring);
  if (rc != 0) {
    GTPolygonFree(&bp);
    return rc;
  }
  // The literal 2 is the value of OP_INT.
  rc = GTPolygonClip(2, poly, &bp, &res, 0, 0);
  GTPolygonFree(&bp);
  if (rc != 0) {
    GTPolygonFree(&res);
    return rc;
  }
  int answer;
  if (res.count == 0) {
    answer = 0;
  } else if (res.count > 1 || res.rings[0].count != 4) {
    answer = 1;
  } else {
    // Four vertices alone prove nothing, since the polygon may cut a smaller quadrilateral out of
    // the box. Only when the points are the box's own corners has the whole box survived.
    answer = auxPointsAreBoxCorners(res.rings[0].points, box) ? 2 : 1;
  }
  GTPolygonFree(&res);
  return answer;
}
