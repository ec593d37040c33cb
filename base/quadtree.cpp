// Quadtree spatial index: adding point and box items, searches, walks, deletion with pruning, release.
#include "base/quadtree.h"

#include <math.h>
#include <pthread.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <vector>

#include "base/rc.h"

namespace {

const int kMaxDepth = 18;
const int kStack = kMaxDepth + 2;

// The depth a caller asked for, or RC_BAD_ARGUMENT when it is out of range.
int norm_depth(int depth) {
  if (depth == -1) return kMaxDepth;
  if (depth < 0 || depth > kMaxDepth) return RC_BAD_ARGUMENT;
  return depth;
}

// The tree's store: pieces are cut from blocks of one size, and freed pieces wait on a list per size
// for the next addition. Items arrays hold a class's room (each class half as large again as the one
// before, so that little room goes unused; the largest fits a block); a larger array is malloc'ed on
// its own. Released blocks wait in a cache shared by all trees, up to kCacheMax: a tree made again
// gets warm memory, where malloc would have returned the pages to the system (freed blocks coalesce
// and the heap is trimmed) and fault them in again.
const int32_t kClassCap[] = {4, 6, 9, 14, 21, 32, 48, 72, 108, 162, 243, 364, 546};
const int kClasses = (int)(sizeof kClassCap / sizeof kClassCap[0]);
const int32_t kBigCap = kClassCap[kClasses - 1];
const size_t kBlock = 32768 - 64;  // data bytes: the malloc'ed block stays below 32 KiB
const int kCacheMax = 64;

}  // namespace

struct db_store_st {
  struct block_st {
    block_st *next;
    size_t used;  // data bytes cut
    max_align_t data[1];
  };
  struct free_st {
    free_st *next;
  };
  block_st *blocks;  // the newest first
  free_st *nodes;
  free_st *items[kClasses];
};

namespace {

using block_st = db_store_st::block_st;
using free_st = db_store_st::free_st;

db_store_st *store_of(db_node_st *n) {
  if (!n->store) n->store = static_cast<db_store_st *>(calloc(1, sizeof(db_store_st)));
  return n->store;
}

pthread_mutex_t cache_lock = PTHREAD_MUTEX_INITIALIZER;
block_st *cache;  // released blocks, guarded by cache_lock
int cache_count;

// A piece of bytes (a multiple of 8, at most kBlock) from the newest block or a new one; null when
// memory runs out.
void *store_cut(db_store_st *s, size_t bytes) {
  block_st *b = s->blocks;
  if (!b || kBlock - b->used < bytes) {
    pthread_mutex_lock(&cache_lock);
    if ((b = cache)) cache = b->next, cache_count--;
    pthread_mutex_unlock(&cache_lock);
    if (!b && !(b = static_cast<block_st *>(malloc(offsetof(block_st, data) + kBlock)))) return nullptr;
    b->used = 0;
    b->next = s->blocks;
    s->blocks = b;
  }
  void *p = reinterpret_cast<unsigned char *>(b->data) + b->used;
  b->used += bytes;
  return p;
}

inline size_t round8(size_t n) { return (n + 7) & ~(size_t)7; }

// The smallest class with room for cap items (cap <= kBigCap).
int class_of(int32_t cap) {
  int k = 0;
  while (kClassCap[k] < cap) k++;
  return k;
}

// The room after cap when an array is full: the next class, then twice as much.
int32_t next_cap(int32_t cap) {
  if (cap == 0) return kClassCap[0];
  return cap < kBigCap ? kClassCap[class_of(cap) + 1] : cap * 2;
}

db_node_st *node_alloc(db_store_st *s) {
  void *p;
  if (s->nodes) {
    p = s->nodes;
    s->nodes = s->nodes->next;
  } else if (!(p = store_cut(s, round8(sizeof(db_node_st))))) {
    return nullptr;
  }
  memset(p, 0, sizeof(db_node_st));
  return static_cast<db_node_st *>(p);
}

void node_release(db_store_st *s, db_node_st *n) {
  free_st *f = reinterpret_cast<free_st *>(n);
  f->next = s->nodes;
  s->nodes = f;
}

// Room for cap items (a class size, or larger than every class); null when memory runs out.
db_item_st *items_alloc(db_store_st *s, int32_t cap) {
  if (cap > kBigCap) return static_cast<db_item_st *>(malloc((size_t)cap * sizeof(db_item_st)));
  int k = class_of(cap);
  if (s->items[k]) {
    free_st *f = s->items[k];
    s->items[k] = f->next;
    return reinterpret_cast<db_item_st *>(f);
  }
  return static_cast<db_item_st *>(store_cut(s, round8((size_t)kClassCap[k] * sizeof(db_item_st))));
}

void items_release(db_store_st *s, db_item_st *items, int32_t cap) {
  if (!items) return;
  if (cap > kBigCap) {
    free(items);
    return;
  }
  int k = class_of(cap);
  free_st *f = reinterpret_cast<free_st *>(items);
  f->next = s->items[k];
  s->items[k] = f;
}

// Returns the node's items array and the node itself to the store.
void node_drop(db_node_st *n) {
  db_store_st *s = n->store;
  items_release(s, n->items, n->cap);
  node_release(s, n);
}

// The store and every block; the large arrays are freed by the caller's walk.
void store_free(db_store_st *s) {
  if (!s) return;
  block_st *b = s->blocks;
  pthread_mutex_lock(&cache_lock);
  for (block_st *next; b && cache_count < kCacheMax; b = next) {
    next = b->next;
    b->next = cache;
    cache = b;
    cache_count++;
  }
  pthread_mutex_unlock(&cache_lock);
  for (block_st *next; b; b = next) {
    next = b->next;
    free(b);
  }
  free(s);
}

inline int quadrant_of(const db_node_st *n, double x, double y) {
  return (x >= n->centre.x) + 2 * (y >= n->centre.y);
}

inline gt_envelope_st child_box(const db_node_st *n, int q) {
  gt_envelope_st b;
  b.minx = (q & 1) ? n->centre.x : n->box.minx;
  b.maxx = (q & 1) ? n->box.maxx : n->centre.x;
  b.miny = (q & 2) ? n->centre.y : n->box.miny;
  b.maxy = (q & 2) ? n->box.maxy : n->centre.y;
  return b;
}

inline gt_envelope_st item_box(const db_item_st *it) {
  gt_envelope_st b = {it->geometry[0], it->geometry[1], it->geometry[2], it->geometry[3]};
  return b;
}

inline int node_empty(const db_node_st *n) {
  return n->count == 0 && !n->children[0] && !n->children[1] && !n->children[2] && !n->children[3];
}

inline int item_matches(const db_item_st *a, const db_item_st *req) {
  return a->kind == req->kind && a->key == req->key;
}

db_node_st *make_child(db_node_st *n, int q) {
  db_store_st *s = store_of(n);
  db_node_st *c = s ? node_alloc(s) : nullptr;
  if (!c) return nullptr;
  c->store = s;
  c->box = child_box(n, q);
  c->centre.x = (c->box.minx + c->box.maxx) / 2;
  c->centre.y = (c->box.miny + c->box.maxy) / 2;
  c->parent = n;
  c->quadrant = q;
  n->children[q] = c;
  return c;
}

// Reports the node's items that meet the query; the callback's negative result, else 0.
int visit_items(db_node_st *n, const gt_envelope_st *q, db_callback_fn cb, void *user) {
  for (int i = 0; i < n->count; i++) {
    db_item_st *it = &n->items[i];
    int meets;
    if (it->kind == 2) {
      gt_envelope_st b = item_box(it);
      meets = EnvelopeIntersects(&b, q);
    } else if (it->kind == 1) {
      meets = EnvelopeContainsPoint(q, it->geometry[0], it->geometry[1]);
    } else {
      meets = 0;
    }
    if (meets) {
      int r = cb(it, user);
      if (r < 0) return r;
    }
  }
  return 0;
}

// The box and the node boxes are finite here (checked at the entry and at dbInitTop), so the
// quadrants the box meets (edges included) come from the node's centre alone.
int add_envelope(db_node_st *n, int level, int limit, const gt_envelope_st *box, const db_item_st *item) {
  if (level >= limit || (box->minx <= n->box.minx && box->miny <= n->box.miny && box->maxx >= n->box.maxx &&
                         box->maxy >= n->box.maxy))
    return dbAuxAddItem2Node(n, item);
  const double cx = n->centre.x, cy = n->centre.y;
  const bool west = box->minx <= cx && box->maxx >= n->box.minx, east = box->maxx >= cx && box->minx <= n->box.maxx;
  const bool south = box->miny <= cy && box->maxy >= n->box.miny, north = box->maxy >= cy && box->miny <= n->box.maxy;
  const bool meets[4] = {west && south, east && south, west && north, east && north};
  for (int q = 0; q < 4; q++) {
    if (!meets[q]) continue;
    db_node_st *c = n->children[q];
    if (!c && !(c = make_child(n, q))) return RC_NO_MEMORY;
    int r = add_envelope(c, level + 1, limit, box, item);
    if (r < 0) return r;
  }
  return 0;
}

// The deepest level a box is stored at: from its size against the root's.
int box_limit(const db_node_st *root, const gt_envelope_st *box) {
  double w = box->maxx - box->minx, h = box->maxy - box->miny;
  if (w == 0 && h == 0) return 0;
  double ratio = w > h ? (root->box.maxx - root->box.minx) / w : (root->box.maxy - root->box.miny) / h;
  double l = log(ratio) + 2;  // natural logarithm
  if (l >= kMaxDepth) return kMaxDepth;
  return l > 0 ? (int)l : 0;
}

// Boxes added together, as add_envelope adds them one by one: list holds the indices of the boxes
// reaching a node, ascending, so that each node gets its copies in the order of the boxes; an entry is
// index * 16, plus the quadrants the box meets (bit q) once the node has looked at it.
struct batch_st {
  const gt_envelope_st *boxes;
  const db_item_st *items;
  std::vector<int> limits;
  std::vector<int64_t> list;
};

// Adds the boxes list[from, to) at n; the list is left as long as it came. May throw std::bad_alloc.
int add_batch(db_node_st *n, int level, size_t from, size_t to, batch_st *b) {
  const double cx = n->centre.x, cy = n->centre.y;
  for (size_t i = from; i < to; i++) {
    const int64_t k = b->list[i] >> 4;
    const gt_envelope_st *box = &b->boxes[k];
    if (level >= b->limits[(size_t)k] || (box->minx <= n->box.minx && box->miny <= n->box.miny &&
                                          box->maxx >= n->box.maxx && box->maxy >= n->box.maxy)) {
      int r = dbAuxAddItem2Node(n, &b->items[k]);
      if (r < 0) return r;
      continue;
    }
    // As add_envelope, without branches: which quadrants a box meets follows no pattern.
    const unsigned west = (box->minx <= cx) & (box->maxx >= n->box.minx);
    const unsigned east = (box->maxx >= cx) & (box->minx <= n->box.maxx);
    const unsigned south = (box->miny <= cy) & (box->maxy >= n->box.miny);
    const unsigned north = (box->maxy >= cy) & (box->miny <= n->box.maxy);
    const unsigned meets = (west & south) | (east & south) << 1 | (west & north) << 2 | (east & north) << 3;
    if (meets) b->list.push_back(k << 4 | meets);
  }
  const size_t down = to, end = b->list.size();  // the boxes going further down
  for (int q = 0; q < 4 && down < end; q++) {
    const size_t start = b->list.size();
    for (size_t i = down; i < end; i++) {
      const int64_t e = b->list[i];
      if (e & (1 << q)) b->list.push_back(e & ~(int64_t)15);
    }
    if (b->list.size() == start) continue;
    db_node_st *c = n->children[q];
    if (!c && !(c = make_child(n, q))) return RC_NO_MEMORY;
    int r = add_batch(c, level + 1, start, b->list.size(), b);
    if (r < 0) return r;
    b->list.resize(start);
  }
  b->list.resize(to);
  return 0;
}

// Box deletion below n (n itself included); frees n when it is left empty and is not the root.
void delete_envelope(db_node_st *n, const gt_envelope_st *box, const db_item_st *item) {
  for (int q = 0; q < 4; q++) {
    db_node_st *c = n->children[q];
    if (c && EnvelopeIntersects(&c->box, box)) delete_envelope(c, box, item);
  }
  if (n->items) dbAuxDeleteItem4Node(n, item);
  if (n->parent && node_empty(n)) {
    n->parent->children[n->quadrant] = nullptr;
    node_drop(n);
  }
}

// Releases the subtree below n: to the store, or with whole_store only the arrays the store does not hold.
void free_subtree(db_node_st *n, bool whole_store) {
  for (int q = 0; q < 4; q++)
    if (n->children[q]) free_subtree(n->children[q], whole_store);
  if (!whole_store) node_drop(n);
  else if (n->cap > kBigCap) free(n->items);
}

}  // namespace

int dbInitTop(db_node_st *root, const gt_envelope_st *box) {
  if (!root || !box || !gt_finite4_(box)) return RC_BAD_ARGUMENT;
  memset(root, 0, sizeof *root);
  root->box = *box;
  root->centre.x = (box->minx + box->maxx) / 2;
  root->centre.y = (box->miny + box->maxy) / 2;
  return 0;
}

int dbAddXY(db_node_st *root, const gt_xy_st *pt, db_item_st *item, int depth) {
  if (!root || !pt || !item) return RC_BAD_ARGUMENT;
  int d = norm_depth(depth);
  if (d < 0 || !gt_finite2_(pt->x, pt->y)) return RC_BAD_ARGUMENT;
  item->kind = 1;
  item->geometry[0] = pt->x;
  item->geometry[1] = pt->y;
  db_node_st *n = root;
  for (int l = 0; l < d; l++) {
    int q = quadrant_of(n, pt->x, pt->y);
    db_node_st *c = n->children[q];
    if (!c && !(c = make_child(n, q))) return RC_NO_MEMORY;
    n = c;
  }
  return dbAuxAddItem2Node(n, item);
}

int dbAddEnvelope(db_node_st *root, const gt_envelope_st *box, db_item_st *item) {
  if (!root || !box || !item || !gt_finite4_(box)) return RC_BAD_ARGUMENT;
  item->kind = 2;
  item->geometry[0] = box->minx;
  item->geometry[1] = box->miny;
  item->geometry[2] = box->maxx;
  item->geometry[3] = box->maxy;
  return add_envelope(root, 0, box_limit(root, box), box, item);
}

int dbAddEnvelopes(db_node_st *root, int n, const gt_envelope_st *boxes, db_item_st *items) {
  if (!root || n < 0 || (n && (!boxes || !items))) return RC_BAD_ARGUMENT;
  for (int i = 0; i < n; i++)
    if (!gt_finite4_(&boxes[i])) return RC_BAD_ARGUMENT;
  batch_st b;
  b.boxes = boxes;
  b.items = items;
  try {
    b.limits.resize((size_t)n);
    b.list.reserve((size_t)n * 4);
    for (int i = 0; i < n; i++) {
      const gt_envelope_st *box = &boxes[i];
      items[i].kind = 2;
      items[i].geometry[0] = box->minx;
      items[i].geometry[1] = box->miny;
      items[i].geometry[2] = box->maxx;
      items[i].geometry[3] = box->maxy;
      b.limits[(size_t)i] = box_limit(root, box);
      b.list.push_back((int64_t)i << 4);
    }
    return add_batch(root, 0, 0, b.list.size(), &b);
  } catch (const std::bad_alloc &) {
    return RC_NO_MEMORY;
  }
}

int dbFindEnvelope(db_node_st *root, const gt_envelope_st *box, db_callback_fn cb, void *user) {
  if (!root || !box || !cb || !gt_finite4_(box)) return RC_BAD_ARGUMENT;
  if (!EnvelopeIntersects(&root->box, box)) return 0;
  struct frame {
    db_node_st *n;
    int next;
  } st[kStack];
  int r = visit_items(root, box, cb, user);
  if (r < 0) return r;
  int sp = 0;
  st[sp++] = frame{root, 0};
  while (sp > 0) {
    frame *f = &st[sp - 1];
    if (f->next == 4) {
      sp--;
      continue;
    }
    db_node_st *c = f->n->children[f->next++];
    if (!c || !EnvelopeIntersects(&c->box, box)) continue;
    r = visit_items(c, box, cb, user);
    if (r < 0) return r;
    if (sp < kStack) st[sp++] = frame{c, 0};
  }
  return 0;
}

int dbFindXY(db_node_st *root, const gt_xy_st *pt, db_callback_fn cb, void *user) {
  if (!pt) return RC_BAD_ARGUMENT;
  gt_envelope_st b = {pt->x, pt->y, pt->x, pt->y};
  return dbFindEnvelope(root, &b, cb, user);
}

db_node_st *dbFindNode4XY(db_node_st *root, const gt_xy_st *pt, int depth) {
  int d = norm_depth(depth);
  if (!root || !pt || d < 0 || !gt_finite2_(pt->x, pt->y)) return nullptr;
  db_node_st *n = root;
  for (int l = 0; l < d && n; l++) n = n->children[quadrant_of(n, pt->x, pt->y)];
  return n;
}

int dbWalk(db_node_st *node, db_callback_fn cb, void *user) {
  if (!node || !cb) return RC_BAD_ARGUMENT;
  struct frame {
    db_node_st *n;
    int next;
  } st[kStack];
  int sp = 0;
  st[sp++] = frame{node, 0};
  while (sp > 0) {
    frame *f = &st[sp - 1];
    if (f->next < 4) {
      db_node_st *c = f->n->children[f->next++];
      if (c && sp < kStack) st[sp++] = frame{c, 0};
      continue;
    }
    db_node_st *n = f->n;
    sp--;
    for (int i = 0; i < n->count; i++) {
      int r = cb(&n->items[i], user);
      if (r < 0) return r;
    }
  }
  return 0;
}

int dbDeleteItem(db_node_st *root, const db_item_st *item, int depth) {
  if (!item) return RC_BAD_ARGUMENT;
  if (item->kind == 2) return dbAuxDeleteEnvelope(root, item);
  if (item->kind != 1) return RC_BAD_ARGUMENT;
  int d = norm_depth(depth);
  if (!root || d < 0) return 0;
  double x = item->geometry[0], y = item->geometry[1];
  if (!gt_finite2_(x, y)) return RC_BAD_ARGUMENT;
  db_node_st *n = root;
  for (int l = 0; l < d; l++) {
    n = n->children[quadrant_of(n, x, y)];
    if (!n) return 0;
  }
  if (n->items) dbAuxDeleteItem4Node(n, item);
  dbAuxDeleteNodesUp(n, 1);
  return 0;
}

int dbAuxDeleteEnvelope(db_node_st *root, const db_item_st *item) {
  if (!root || !item) return RC_BAD_ARGUMENT;
  gt_envelope_st b = item_box(item);
  if (!gt_finite4_(&b)) return RC_BAD_ARGUMENT;
  // The root's own items are always looked at: a zero-size box can sit there outside the root box.
  delete_envelope(root, &b, item);
  return 0;
}

int dbFree(db_node_st *root) {
  if (!root) return RC_BAD_ARGUMENT;
  // A root's store holds only its own tree: the blocks go at once.
  const bool whole = !root->parent;
  for (int q = 0; q < 4; q++) {
    if (root->children[q]) free_subtree(root->children[q], whole);
    root->children[q] = nullptr;
  }
  if (whole) {
    if (root->cap > kBigCap) free(root->items);
    store_free(root->store);
    root->store = nullptr;
  } else {
    items_release(root->store, root->items, root->cap);
  }
  root->items = nullptr;
  root->count = 0;
  root->cap = 0;
  return 0;
}

int dbAuxAddItem2Node(db_node_st *node, const db_item_st *item) {
  if (!node || !item || node->count < 0) return RC_BAD_ARGUMENT;
  // The array grows by half or more when full (deleting keeps it), so that many items at one place
  // cost no copy of them all at every addition.
  if (node->count >= node->cap) {
    if (node->cap > INT32_MAX / 2) return RC_NO_MEMORY;
    int32_t cap = next_cap(node->cap);
    db_store_st *s = store_of(node);
    db_item_st *items = nullptr;
    if (s && node->cap > kBigCap)
      items = static_cast<db_item_st *>(realloc(node->items, (size_t)cap * sizeof *items));
    else if (s && (items = items_alloc(s, cap))) {
      if (node->count) memcpy(items, node->items, (size_t)node->count * sizeof *items);
      items_release(s, node->items, node->cap);
    }
    if (!items) return RC_NO_MEMORY;
    node->items = items;
    node->cap = cap;
  }
  node->items[node->count++] = *item;
  return 0;
}

int dbAuxAddChild2Node(db_node_st *node, int q) {
  if (!node || q < 0 || q > 3) return RC_BAD_ARGUMENT;
  if (node->children[q]) return 0;
  return make_child(node, q) ? 0 : RC_NO_MEMORY;
}

int dbAuxDeleteChild4Node(db_node_st *node, int q) {
  if (!node || q < 0 || q > 3) return RC_BAD_ARGUMENT;
  db_node_st *c = node->children[q];
  if (!c) return RC_NOT_FOUND;
  if (!node_empty(c)) return RC_PROTECTED;
  node_drop(c);
  node->children[q] = nullptr;
  return 0;
}

int dbAuxDeleteNodesUp(db_node_st *node, int up) {
  if (!node) return RC_BAD_ARGUMENT;
  while (node->parent && node_empty(node)) {
    db_node_st *p = node->parent;
    p->children[node->quadrant] = nullptr;
    node_drop(node);
    if (!up) break;
    node = p;
  }
  return 0;
}

int dbAuxDeleteItem4Node(db_node_st *node, const db_item_st *item) {
  if (!node || !item) return RC_BAD_ARGUMENT;
  if (!node->items) return RC_NOT_FOUND;
  int w = 0;
  for (int r = 0; r < node->count; r++) {
    if (item_matches(&node->items[r], item)) continue;
    if (w != r) node->items[w] = node->items[r];
    w++;
  }
  if (w < node->count) memset(&node->items[w], 0, (size_t)(node->count - w) * sizeof(db_item_st));
  node->count = w;
  if (w == 0) {
    items_release(node->store, node->items, node->cap);
    node->items = nullptr;
    node->cap = 0;
  }
  return 0;
}
