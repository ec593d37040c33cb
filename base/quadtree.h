// Quadtree spatial index over a fixed root box: point items at a chosen depth, box items in every node they
// overlap down to a depth that follows from their size.
#ifndef NAUTIVA_BASE_QUADTREE_H
#define NAUTIVA_BASE_QUADTREE_H

#include <stdint.h>

#include "base/geom.h"

// One item, copied by value into the nodes.
struct db_item_st {
  int32_t kind;         // 1 point item, 2 box item; set by the adding operation
  uint64_t key;         // the caller's identifier: a number or a pointer to the caller's record
  double geometry[4];   // point: x, y (the rest as the caller left it); box: minx, miny, maxx, maxy
};

// One node; the root is level 0 and the deepest level is 18. Quadrant index = (x >= centre.x) +
// 2 * (y >= centre.y); the children's boxes are the four quarters.
// The root record belongs to its owner; every other node and every items array belongs to the tree.
struct db_node_st {
  gt_envelope_st box;
  gt_xy_st centre;
  db_node_st *children[4];
  db_node_st *parent;     // null at the root
  int32_t quadrant;       // index in the parent's children
  int32_t count;          // items stored here
  db_item_st *items;      // count items (malloc'ed, with room for more), null when count is 0
};

// Called with each stored item found and the caller's user pointer; a negative result stops the search
// and becomes its result.
typedef int (*db_callback_fn)(db_item_st *item, void *user);

// Zero-fills the root and sets its box and centre. 0; RC_BAD_ARGUMENT for a null pointer or a value that is not finite.
int dbInitTop(db_node_st *root, const gt_envelope_st *box);

// Adds a point item at depth (1..18, -1 for 18; 0 stores in the root), creating the nodes on the point's
// path; item->kind and its first two geometry values are set first. A point outside the root box goes to
// the border node of its side. 0; RC_BAD_ARGUMENT for a null pointer, a bad depth or a coordinate that is not finite;
// RC_NO_MEMORY when memory runs out (nodes made on the way stay; they are harmless).
int dbAddXY(db_node_st *root, const gt_xy_st *pt, db_item_st *item, int depth);

// Adds a box item into every node of its size's level that it meets, or higher up where it covers a node
// wholly; item->kind and geometry are set first. A box that does not meet the root box is stored nowhere.
// 0; RC_BAD_ARGUMENT for a null pointer or a value that is not finite; RC_NO_MEMORY when memory runs out (copies
// already stored stay).
int dbAddEnvelope(db_node_st *root, const gt_envelope_st *box, db_item_st *item);

// Adds a box item once: into the deepest node, no deeper than dbAddEnvelope's level for its size, whose box
// holds it whole (edges included). For a box within the root box, searches report the same items as for
// dbAddEnvelope, one copy each; dbDeleteItem removes it. Same arguments and results as dbAddEnvelope.
int dbAddEnvelopeOnce(db_node_st *root, const gt_envelope_st *box, db_item_st *item);

// Calls cb for every item that meets the box: box items that intersect it (edges included), point items it
// contains (lower edges in, upper out). A box item stored in several nodes is reported once per copy; callers
// drop repeats by key. 0; RC_BAD_ARGUMENT for a null pointer or a value that is not finite; or cb's negative result.
int dbFindEnvelope(db_node_st *root, const gt_envelope_st *box, db_callback_fn cb, void *user);

// dbFindEnvelope with the box (x, y, x, y): box items holding the point, never point items.
int dbFindXY(db_node_st *root, const gt_xy_st *pt, db_callback_fn cb, void *user);

// The node at depth on the point's path, or null when a node on the path is missing or an argument is bad.
db_node_st *dbFindNode4XY(db_node_st *root, const gt_xy_st *pt, int depth);

// Calls cb for every item of the node's subtree (children first, in quadrant order, then the node's items).
// 0; RC_BAD_ARGUMENT for a null pointer; or cb's negative result.
int dbWalk(db_node_st *node, db_callback_fn cb, void *user);

// Removes the items of item->kind whose key equals item->key, and frees the nodes left empty. A box request
// (kind 2) visits every node meeting the box in item->geometry; a point request (kind 1) looks at the node at
// depth on the point's path (0 without effect when that path is missing, the depth is bad or the root
// null). 0; RC_BAD_ARGUMENT for another kind, a null pointer or a value that is not finite.
int dbDeleteItem(db_node_st *root, const db_item_st *item, int depth);

// Releases every node below the root and all items arrays; the root keeps its box and centre and is left
// empty (no children, no items), ready for use again. 0; RC_BAD_ARGUMENT for null.
int dbFree(db_node_st *root);

// Node-level steps.
// Appends a copy of the item to the node's items. 0; RC_BAD_ARGUMENT for null; RC_NO_MEMORY (items unchanged) when
// memory runs out.
int dbAuxAddItem2Node(db_node_st *node, const db_item_st *item);
// Creates the node's child in quadrant q when missing. 0; RC_BAD_ARGUMENT for a bad argument; RC_NO_MEMORY when memory
// runs out.
int dbAuxAddChild2Node(db_node_st *node, int q);
// Releases the node's child in quadrant q when it holds no item and no child. 0; RC_BAD_ARGUMENT for a bad argument;
// RC_NOT_FOUND when there is no such child; RC_PROTECTED when it is not empty.
int dbAuxDeleteChild4Node(db_node_st *node, int q);
// Releases the node when it holds nothing (never the root); with up non-zero then each empty ancestor below
// the root too. 0; RC_BAD_ARGUMENT for null.
int dbAuxDeleteNodesUp(db_node_st *node, int up);
// Removes from the node every item matching item's kind and key, keeping the others in order. 0; RC_BAD_ARGUMENT for
// null; RC_NOT_FOUND when the node has no items array.
int dbAuxDeleteItem4Node(db_node_st *node, const db_item_st *item);
// The box request of dbDeleteItem.
int dbAuxDeleteEnvelope(db_node_st *root, const db_item_st *item);

#endif
