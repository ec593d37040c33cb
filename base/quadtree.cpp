// Quadtree spatial index: adding point and box items, searches, walks, deletion with pruning, release.
#include "base/quadtree.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "base/rc.h"

namespace {

// Keeps points and boxes in a tree of quarter-splitting nodes, so that a search descends only into
// nodes whose box meets the query. Points follow one path to the depth asked for, while boxes stop
// at a depth taken from their size; both end in dbAuxAddItem2Node, which copies the item into the
// node's array. Searches and walks use a fixed stack of frames, while adding, deleting and
// releasing boxes or subtrees recurse. Deletion matches kind and key, then frees nodes left with
// no items and no children. dbInitTop must run first, because every quadrant choice rests on the
// centres it starts.
const int kMaxDepth = 18;
// Levels 0 to 18 need 19 frames on one path, so this leaves one spare.
const int kStack = kMaxDepth + 2;

// The depth a caller asked for, or RC_BAD_ARGUMENT when it is out of range.
int norm_depth(int depth) {
  // -1 must be handled before the range test, which would reject it as negative.
  if (depth == -1) return kMaxDepth;
  if (depth < 0 || depth > kMaxDepth) return RC_BAD_ARGUMENT;
  return depth;
}

inline int quadrant_of(const db_node_st *n, double x, double y) {
  // A point on a centre line goes east or north. Only the centre is compared, so a point outside
  // the node still gets a quadrant. With centre (50, 50), point (50, 10) gives 1 + 0 = 1.
  return (x >= n->centre.x) + 2 * (y >= n->centre.y);
}

// Bit 0 of q picks the east half and bit 1 the north half. Neighbours share the exact centre value
// as their edge, so no gap opens between them.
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

// Overwrites children[q], so callers first check that the slot is null. The zero fill gives the
// new node no children, no items and a count of 0.
db_node_st *make_child(db_node_st *n, int q) {
  db_node_st *c = static_cast<db_node_st *>(calloc(1, sizeof *c));
  if (!c) return nullptr;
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
    // The callback receives a pointer into the node's own array, which a later addition to this
    // node can move.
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
  // With a root of 0..100 each way, a box 40..60 by 10..20 has limit 3. It crosses x = 50 at the
  // root and y = 12.5 at level 2, so it ends as four copies at level 3.
  if (level >= limit || (box->minx <= n->box.minx && box->miny <= n->box.miny && box->maxx >= n->box.maxx &&
                         box->maxy >= n->box.maxy))
    return dbAuxAddItem2Node(n, item);
  const double cx = n->centre.x, cy = n->centre.y;
  // The comparisons with the outer edges matter at the root: a box wholly outside it meets no
  // quadrant and the call returns 0 without storing anything.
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

inline void set_box_item(db_item_st *item, const gt_envelope_st *box) {
  item->kind = 2;
  item->geometry[0] = box->minx;
  item->geometry[1] = box->miny;
  item->geometry[2] = box->maxx;
  item->geometry[3] = box->maxy;
}

// The deepest level a box is stored at: from its size against the root's.
int box_limit(const db_node_st *root, const gt_envelope_st *box) {
  // The larger side decides. A box 20 wide and 10 high in a root 100 wide gives ln(5) + 2 = 3.6,
  // so level 3. A zero-size box has no usable ratio and stays at the root.
  const double w = box->maxx - box->minx, h = box->maxy - box->miny;
  if (w == 0 && h == 0) return 0;
  const double ratio = w > h ? (root->box.maxx - root->box.minx) / w : (root->box.maxy - root->box.miny) / h;
  const double l = log(ratio) + 2;  // natural logarithm
  // Capping before the cast keeps a huge or infinite value, from a tiny box, away from the
  // conversion to int.
  if (l >= kMaxDepth) return kMaxDepth;
  return l > 0 ? (int)l : 0;
}

// Box deletion below n (n itself included); frees n when it is left empty and is not the root.
void delete_envelope(db_node_st *n, const gt_envelope_st *box, const db_item_st *item) {
  for (int q = 0; q < 4; q++) {
    db_node_st *c = n->children[q];
    if (c && EnvelopeIntersects(&c->box, box)) delete_envelope(c, box, item);
  }
  if (n->items) dbAuxDeleteItem4Node(n, item);
  if (n->parent && node_empty(n)) {
    // The parent's link is cleared before the node goes, since the parent tests its children next.
    n->parent->children[n->quadrant] = nullptr;
    free(n->items);
    free(n);
  }
}

// Leaves the parent's pointer to n dangling; dbFree clears it, and in the recursion the parent
// itself is freed next.
void free_subtree(db_node_st *n) {
  for (int q = 0; q < 4; q++)
    if (n->children[q]) free_subtree(n->children[q]);
  free(n->items);
  free(n);
}

}  // namespace

int dbInitTop(db_node_st *root, const gt_envelope_st *box) {
  if (!root || !box || !gt_finite4_(box)) return RC_BAD_ARGUMENT;
  // Existing child and item pointers are overwritten, not released, so a root already in use needs
  // dbFree first.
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
  // Depth 0 skips the loop and stores in the root. In a root of 0..100, point (50, 10) at depth 2
  // takes quadrant 1, then quadrant 0 of that child, ending in 50..75 by 0..25.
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
  set_box_item(item, box);
  return add_envelope(root, 0, box_limit(root, box), box, item);
}

int dbAddEnvelopeOnce(db_node_st *root, const gt_envelope_st *box, db_item_st *item) {
  if (!root || !box || !item || !gt_finite4_(box)) return RC_BAD_ARGUMENT;
  set_box_item(item, box);
  const int limit = box_limit(root, box);
  if (limit > 0 && !EnvelopeIntersects(&root->box, box)) return 0;  // as dbAddEnvelope: stored nowhere
  db_node_st *n = root;
  for (int level = 0; level < limit; level++) {
    // The one quadrant whose box (edges included) holds the whole box, if any.
    const double cx = n->centre.x, cy = n->centre.y;
    int qx, qy;
    // A box that straddles a centre line, or reaches past the node's edge, fits neither half and
    // stays at n. Thus 40..60 in a root of 0..100 stays in the root as one copy. A zero-width box
    // lying on the centre line goes west.
    if (box->maxx <= cx && box->minx >= n->box.minx)
      qx = 0;
    else if (box->minx >= cx && box->maxx <= n->box.maxx)
      qx = 1;
    else
      break;
    if (box->maxy <= cy && box->miny >= n->box.miny)
      qy = 0;
    else if (box->miny >= cy && box->maxy <= n->box.maxy)
      qy = 2;
    else
      break;
    db_node_st *c = n->children[qx + qy];
    if (!c && !(c = make_child(n, qx + qy))) return RC_NO_MEMORY;
    n = c;
  }
  return dbAuxAddItem2Node(n, item);
}

int dbFindEnvelope(db_node_st *root, const gt_envelope_st *box, db_callback_fn cb, void *user) {
  if (!root || !box || !cb || !gt_finite4_(box)) return RC_BAD_ARGUMENT;
  if (!EnvelopeIntersects(&root->box, box)) return 0;
  struct frame {
    db_node_st *n;
    int next;
  } st[kStack];
  // Each node's items are reported before its frame is pushed, so parents come before their
  // children.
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
    // The index advances before the child is examined, so the frame resumes at the next quadrant
    // once that child's subtree is done.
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
  // pt is read here, so it needs its own null check; root and cb are checked by dbFindEnvelope.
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
    // A node's own items wait until all four quadrants have been taken, which gives the
    // children-first order.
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
  // The depth must be the one used when adding: a point stored at depth 10 is not found by a
  // request at depth 5, which looks at another node on the path.
  db_node_st *n = root;
  for (int l = 0; l < d; l++) {
    n = n->children[quadrant_of(n, x, y)];
    if (!n) return 0;
  }
  if (n->items) dbAuxDeleteItem4Node(n, item);
  // Runs even when nothing matched, so empty nodes on this path are pruned too. n may be freed by
  // it and must not be used afterwards.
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
  for (int q = 0; q < 4; q++) {
    if (root->children[q]) free_subtree(root->children[q]);
    root->children[q] = nullptr;
  }
  free(root->items);
  root->items = nullptr;
  root->count = 0;
  return 0;
}

int dbAuxAddItem2Node(db_node_st *node, const db_item_st *item) {
  if (!node || !item || node->count < 0) return RC_BAD_ARGUMENT;
  // The array holds 4 items, then doubles when the count reaches a power of two (deleting keeps
  // the array), so that many items at one place cost no copy of them all at every addition.
  int32_t n = node->count;
  // Capacity is not stored but inferred: the array has room for 4 items or for the next power of
  // two. Adding the 5th item grows it to 8 and the 9th to 16. After deletions the realloc may
  // shrink a larger array, but never below what the count needs.
  if (n == 0 || (n >= 4 && (n & (n - 1)) == 0)) {
    if (n > INT32_MAX / 2) return RC_NO_MEMORY;
    size_t cap = n == 0 ? 4 : (size_t)n * 2;
    db_item_st *items = static_cast<db_item_st *>(realloc(node->items, cap * sizeof *items));
    // node->items is replaced only after success, so a failure leaves the old array and count
    // intact.
    if (!items) return RC_NO_MEMORY;
    node->items = items;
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
  free(c->items);
  free(c);
  node->children[q] = nullptr;
  return 0;
}

int dbAuxDeleteNodesUp(db_node_st *node, int up) {
  if (!node) return RC_BAD_ARGUMENT;
  // The root's null parent ends the climb, so the root is never freed. The parent is saved first
  // because node is gone after the free.
  while (node->parent && node_empty(node)) {
    db_node_st *p = node->parent;
    p->children[node->quadrant] = nullptr;
    free(node->items);
    free(node);
    if (!up) break;
    node = p;
  }
  return 0;
}

int dbAuxDeleteItem4Node(db_node_st *node, const db_item_st *item) {
  if (!node || !item) return RC_BAD_ARGUMENT;
  if (!node->items) return RC_NOT_FOUND;
  // Compacts in place: w is the next slot to keep, r the one being read. Keys A, B, A, C with A
  // removed become B, C, and the two slots behind them are zeroed. When nothing matches, no item
  // moves and the result is still 0.
  int w = 0;
  for (int r = 0; r < node->count; r++) {
    if (item_matches(&node->items[r], item)) continue;
    if (w != r) node->items[w] = node->items[r];
    w++;
  }
  if (w < node->count) memset(&node->items[w], 0, (size_t)(node->count - w) * sizeof(db_item_st));
  node->count = w;
  // Keeps the rule that items is null when count is 0, so the next addition starts with a fresh
  // array of 4.
  if (w == 0) {
    free(node->items);
    node->items = nullptr;
  }
  return 0;
}
