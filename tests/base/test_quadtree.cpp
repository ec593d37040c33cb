// Tests of the quadtree: node paths, edge rules of searches, box levels and copies, deletion and pruning,
// release and reuse, refused input, and searches against a brute-force scan on random points and boxes.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "base/quadtree.h"

namespace {

const gt_envelope_st kWorld = {-180, -90, 180, 90};

struct Tree {
  db_node_st root;
  Tree() { EXPECT_EQ(0, dbInitTop(&root, &kWorld)); }
  ~Tree() { dbFree(&root); }
  void Point(double x, double y, uint64_t key, int depth = 10) {
    db_item_st it = {};
    it.key = key;
    gt_xy_st p = {x, y};
    ASSERT_EQ(0, dbAddXY(&root, &p, &it, depth));
  }
  void Box(gt_envelope_st b, uint64_t key, bool once = false) {
    db_item_st it = {};
    it.key = key;
    ASSERT_EQ(0, once ? dbAddEnvelopeOnce(&root, &b, &it) : dbAddEnvelope(&root, &b, &it));
  }
};

// Collects the keys reported, with repeats.
int Collect(db_item_st *it, void *user) {
  static_cast<std::vector<uint64_t> *>(user)->push_back(it->key);
  return 0;
}

std::vector<uint64_t> Find(db_node_st *root, gt_envelope_st q) {
  std::vector<uint64_t> keys;
  EXPECT_EQ(0, dbFindEnvelope(root, &q, Collect, &keys));
  return keys;
}

int Level(const db_node_st *n) {
  int l = 0;
  for (; n->parent; n = n->parent) l++;
  return l;
}

// Number of nodes below and including n, and the levels holding a given key.
int CountNodes(const db_node_st *n, uint64_t key, std::set<int> *levels, int *copies) {
  int c = 1;
  for (int i = 0; i < n->count; i++)
    if (n->items[i].key == key) {
      levels->insert(Level(n));
      (*copies)++;
    }
  for (auto *ch : n->children)
    if (ch) c += CountNodes(ch, key, levels, copies);
  return c;
}

TEST(Quadtree, PointPathFollowsQuadrants) {
  Tree t;
  t.Point(0, 0, 1);
  gt_xy_st o = {0, 0};
  db_node_st *n = dbFindNode4XY(&t.root, &o, 10);
  ASSERT_NE(nullptr, n);
  EXPECT_EQ(0, n->box.minx);
  EXPECT_EQ(0, n->box.miny);
  EXPECT_DOUBLE_EQ(360.0 / 1024, n->box.maxx);
  EXPECT_DOUBLE_EQ(180.0 / 1024, n->box.maxy);
  ASSERT_EQ(1, n->count);
  EXPECT_EQ(1, n->items[0].kind);
  EXPECT_EQ(1u, n->items[0].key);
  for (int l = 10; l > 1; l--, n = n->parent) EXPECT_EQ(0, n->quadrant) << l;
  EXPECT_EQ(3, n->quadrant);
  EXPECT_EQ(&t.root, n->parent);
  EXPECT_EQ(n, t.root.children[3]);
  // A missing path gives null, as do depths out of range.
  gt_xy_st w = {-100, -50};
  EXPECT_EQ(nullptr, dbFindNode4XY(&t.root, &w, 10));
  EXPECT_EQ(nullptr, dbFindNode4XY(&t.root, &o, 19));
  EXPECT_EQ(&t.root, dbFindNode4XY(&t.root, &o, 0));
  // A point outside the root box goes to the border node of its side.
  t.Point(500, 100, 2);
  gt_xy_st e = {179.9, 89.9};
  db_node_st *edge = dbFindNode4XY(&t.root, &e, 10);
  ASSERT_NE(nullptr, edge);
  EXPECT_EQ(1, edge->count);
  EXPECT_EQ(180, edge->box.maxx);
}

TEST(Quadtree, DepthArguments) {
  Tree t;
  db_item_st it = {};
  gt_xy_st p = {10, 10};
  EXPECT_EQ(-1, dbAddXY(&t.root, &p, &it, 19));
  EXPECT_EQ(-1, dbAddXY(&t.root, &p, &it, -2));
  EXPECT_EQ(0, dbAddXY(&t.root, &p, &it, -1));
  db_node_st *n = dbFindNode4XY(&t.root, &p, 18);
  ASSERT_NE(nullptr, n);
  EXPECT_EQ(1, n->count);
  EXPECT_EQ(18, Level(n));
  EXPECT_EQ(n, dbFindNode4XY(&t.root, &p, -1));
  it.kind = 1;
  it.geometry[0] = 10;
  it.geometry[1] = 10;
  EXPECT_EQ(0, dbDeleteItem(&t.root, &it, 30));  // refused without effect
  EXPECT_EQ(1, n->count);
  EXPECT_EQ(0, dbDeleteItem(&t.root, &it, -1));
  EXPECT_EQ(nullptr, t.root.children[0]);
  EXPECT_EQ(nullptr, t.root.children[3]);
}

TEST(Quadtree, SearchEdgeRules) {
  Tree t;
  t.Point(10, 20, 7);
  struct {
    gt_envelope_st q;
    size_t found;
  } cases[] = {{{0, 0, 10, 30}, 0},  {{0, 0, 30, 20}, 0},  {{10, 20, 30, 30}, 1},
               {{5, 5, 10.001, 20.001}, 1}, {{10, 20, 10, 20}, 0}, {{-180, -90, 180, 90}, 1}};
  for (auto &c : cases) EXPECT_EQ(c.found, Find(&t.root, c.q).size()) << c.q.minx << " " << c.q.maxx;
  gt_xy_st p = {10, 20};
  std::vector<uint64_t> keys;
  EXPECT_EQ(0, dbFindXY(&t.root, &p, Collect, &keys));
  EXPECT_TRUE(keys.empty());  // point items are never found by a point

  t.Box({0, 0, 10, 10}, 8);
  keys.clear();
  gt_xy_st corner = {10, 10}, inside = {3, 4}, outside = {10.5, 4};
  EXPECT_EQ(0, dbFindXY(&t.root, &corner, Collect, &keys));
  EXPECT_EQ(0, dbFindXY(&t.root, &inside, Collect, &keys));
  EXPECT_EQ(0, dbFindXY(&t.root, &outside, Collect, &keys));
  std::set<uint64_t> distinct(keys.begin(), keys.end());
  EXPECT_EQ(std::set<uint64_t>{8}, distinct);
}

TEST(Quadtree, BoxLevelsAndCopies) {
  Tree t;
  t.Box(kWorld, 1);
  std::set<int> levels;
  int copies = 0;
  CountNodes(&t.root, 1, &levels, &copies);
  EXPECT_EQ(1, copies);
  EXPECT_EQ(std::set<int>{0}, levels);

  // 1 degree wide: ln(360) + 2 = 7.89, so level 7; a box straddling both centre lines sits in 4 nodes.
  t.Box({-0.5, -0.25, 0.5, 0.25}, 2);
  levels.clear();
  copies = 0;
  CountNodes(&t.root, 2, &levels, &copies);
  EXPECT_EQ(std::set<int>{7}, levels);
  EXPECT_EQ(4, copies);
  EXPECT_EQ(4u, Find(&t.root, {-1, -1, 1, 1}).size() - 1);  // plus the world box
  EXPECT_EQ(2u, Find(&t.root, {0.1, -1, 1, 1}).size() - 1);

  // A box of zero size goes to the root and is found by any query touching it.
  t.Box({20, 30, 20, 30}, 3);
  levels.clear();
  copies = 0;
  CountNodes(&t.root, 3, &levels, &copies);
  EXPECT_EQ(std::set<int>{0}, levels);
  auto keys = Find(&t.root, {20, 30, 25, 35});
  EXPECT_EQ(1, std::count(keys.begin(), keys.end(), 3u));
  gt_xy_st p = {20, 30};
  keys.clear();
  EXPECT_EQ(0, dbFindXY(&t.root, &p, Collect, &keys));
  EXPECT_EQ(1, std::count(keys.begin(), keys.end(), 3u));

  // A box wholly outside the root box is stored nowhere.
  t.Box({200, 0, 210, 10}, 4);
  levels.clear();
  copies = 0;
  CountNodes(&t.root, 4, &levels, &copies);
  EXPECT_EQ(0, copies);
}

int StopAt(db_item_st *it, void *user) {
  int *n = static_cast<int *>(user);
  (*n)++;
  return it->key == 5 ? -99 : 0;
}

TEST(Quadtree, CallbackStopsSearchAndWalk) {
  Tree t;
  for (int i = 0; i < 10; i++) t.Point(i * 10.0, 5, (uint64_t)i);
  int calls = 0;
  EXPECT_EQ(-99, dbFindEnvelope(&t.root, &kWorld, StopAt, &calls));
  EXPECT_LE(calls, 10);
  calls = 0;
  EXPECT_EQ(-99, dbWalk(&t.root, StopAt, &calls));
  EXPECT_EQ(-1, dbWalk(nullptr, StopAt, &calls));
  EXPECT_EQ(-1, dbFindEnvelope(&t.root, &kWorld, nullptr, nullptr));
}

TEST(Quadtree, WalkVisitsChildrenBeforeItems) {
  Tree t;
  t.Box(kWorld, 100);          // in the root
  t.Point(-10, -10, 1, 1);     // quadrant 0 at level 1
  t.Point(10, -10, 2, 1);      // quadrant 1
  t.Point(10, 10, 3, 2);       // below quadrant 3
  t.Point(10, 10, 4, 1);       // quadrant 3 itself
  std::vector<uint64_t> keys;
  ASSERT_EQ(0, dbWalk(&t.root, Collect, &keys));
  EXPECT_EQ((std::vector<uint64_t>{1, 2, 3, 4, 100}), keys);
  keys.clear();
  ASSERT_EQ(0, dbWalk(t.root.children[3], Collect, &keys));
  EXPECT_EQ((std::vector<uint64_t>{3, 4}), keys);
}

TEST(Quadtree, DeletingPrunesEmptiedNodes) {
  Tree t;
  t.Point(100, 45, 1);
  db_item_st it = {};
  it.kind = 1;
  it.key = 1;
  it.geometry[0] = 100;
  it.geometry[1] = 45;
  ASSERT_EQ(0, dbDeleteItem(&t.root, &it, 10));
  for (auto *c : t.root.children) EXPECT_EQ(nullptr, c);
  EXPECT_EQ(kWorld.maxx, t.root.box.maxx);

  // Two points sharing most of a path: deleting one keeps the other's nodes.
  t.Point(1, 1, 10);
  t.Point(1.01, 1.01, 11);
  it.key = 10;
  it.geometry[0] = it.geometry[1] = 1;
  ASSERT_EQ(0, dbDeleteItem(&t.root, &it, 10));
  EXPECT_EQ((std::vector<uint64_t>{11}), Find(&t.root, kWorld));

  // A box item with all its copies; the nodes that only it occupied go, shared ones stay.
  Tree b;
  b.Box({-0.5, -0.25, 0.5, 0.25}, 7);
  b.Point(0.1, 0.1, 8);
  db_item_st req = {};
  req.kind = 2;
  req.key = 7;
  req.geometry[0] = -0.5;
  req.geometry[1] = -0.25;
  req.geometry[2] = 0.5;
  req.geometry[3] = 0.25;
  ASSERT_EQ(0, dbDeleteItem(&b.root, &req, 10));
  EXPECT_EQ((std::vector<uint64_t>{8}), Find(&b.root, kWorld));
  EXPECT_EQ(nullptr, b.root.children[0]);
  EXPECT_EQ(nullptr, b.root.children[1]);
  EXPECT_EQ(nullptr, b.root.children[2]);
  ASSERT_NE(nullptr, b.root.children[3]);
  gt_xy_st p8 = {0.1, 0.1};
  EXPECT_NE(nullptr, dbFindNode4XY(&b.root, &p8, 10));

  // Keys compare in full: a pointer-like key that shares its low half with another stays.
  Tree k;
  k.Box({1, 1, 2, 2}, 0x100000005ull);
  k.Box({1, 1, 2, 2}, 0x200000005ull);
  req.key = 0x100000005ull;
  req.geometry[0] = req.geometry[1] = 1;
  req.geometry[2] = req.geometry[3] = 2;
  ASSERT_EQ(0, dbDeleteItem(&k.root, &req, 10));
  auto left = Find(&k.root, kWorld);
  ASSERT_FALSE(left.empty());
  for (auto key : left) EXPECT_EQ(0x200000005ull, key);

  db_item_st other = {};
  other.kind = 3;
  EXPECT_EQ(-1, dbDeleteItem(&k.root, &other, 10));
  EXPECT_EQ(-1, dbDeleteItem(nullptr, &req, 10));
  req.kind = 1;
  EXPECT_EQ(0, dbDeleteItem(nullptr, &req, 10));
}

TEST(Quadtree, FreeLeavesAReusableRoot) {
  Tree t;
  for (int i = 0; i < 50; i++) t.Point(i * 3.0 - 80, i * 1.5 - 40, (uint64_t)i);
  t.Box({-10, -10, 10, 10}, 99);
  ASSERT_EQ(0, dbFree(&t.root));
  EXPECT_EQ(0, t.root.count);
  EXPECT_EQ(nullptr, t.root.items);
  for (auto *c : t.root.children) EXPECT_EQ(nullptr, c);
  EXPECT_TRUE(Find(&t.root, kWorld).empty());
  EXPECT_EQ(0, dbFree(&t.root));  // a second release is harmless
  t.Point(5, 5, 1);
  EXPECT_EQ((std::vector<uint64_t>{1}), Find(&t.root, kWorld));
  EXPECT_EQ(-1, dbFree(nullptr));
}

TEST(Quadtree, NodeLevelSteps) {
  Tree t;
  EXPECT_EQ(0, dbAuxAddChild2Node(&t.root, 2));
  ASSERT_NE(nullptr, t.root.children[2]);
  EXPECT_EQ(0, t.root.children[2]->box.miny);
  EXPECT_EQ(-180, t.root.children[2]->box.minx);
  EXPECT_EQ(-1, dbAuxAddChild2Node(&t.root, 4));
  db_item_st it = {};
  it.kind = 1;
  it.key = 3;
  EXPECT_EQ(0, dbAuxAddItem2Node(t.root.children[2], &it));
  EXPECT_EQ(-23, dbAuxDeleteChild4Node(&t.root, 2));
  EXPECT_EQ(-12, dbAuxDeleteChild4Node(&t.root, 1));
  EXPECT_EQ(0, dbAuxDeleteItem4Node(t.root.children[2], &it));
  EXPECT_EQ(nullptr, t.root.children[2]->items);
  EXPECT_EQ(-12, dbAuxDeleteItem4Node(t.root.children[2], &it));
  EXPECT_EQ(0, dbAuxDeleteChild4Node(&t.root, 2));
  EXPECT_EQ(nullptr, t.root.children[2]);

  // Removing from the middle keeps the order.
  for (uint64_t k : {1, 2, 1, 3}) {
    it.key = k;
    dbAuxAddItem2Node(&t.root, &it);
  }
  it.key = 1;
  EXPECT_EQ(0, dbAuxDeleteItem4Node(&t.root, &it));
  ASSERT_EQ(2, t.root.count);
  EXPECT_EQ(2u, t.root.items[0].key);
  EXPECT_EQ(3u, t.root.items[1].key);

  // Empty nodes upwards: only the node, or the whole chain below the root.
  t.Point(50, 50, 9, 4);
  gt_xy_st p = {50, 50};
  db_node_st *n = dbFindNode4XY(&t.root, &p, 4);
  it.key = 9;
  dbAuxDeleteItem4Node(n, &it);
  db_node_st *parent = n->parent;
  EXPECT_EQ(0, dbAuxDeleteNodesUp(n, 0));
  EXPECT_EQ(nullptr, dbFindNode4XY(&t.root, &p, 4));
  EXPECT_EQ(parent, dbFindNode4XY(&t.root, &p, 3));
  EXPECT_EQ(0, dbAuxDeleteNodesUp(parent, 1));
  EXPECT_EQ(nullptr, t.root.children[3]);
}

// Many points at one place, thinned and added to again in rounds: every key added and not
// deleted is found once (the node's array grows ahead of its count and is kept while deleting).
TEST(Quadtree, PileGrowsAndShrinksInRounds) {
  Tree t;
  std::multiset<uint64_t> want;
  uint64_t next = 0;
  for (int round = 0; round < 6; round++) {
    for (int i = 0; i < 37 + round * 50; i++) {
      t.Point(12.5, -40.25, next, 10);
      want.insert(next++);
    }
    for (uint64_t k = round; k < next; k += 3) {
      if (!want.count(k)) continue;
      db_item_st it = {};
      it.kind = 1;
      it.key = k;
      it.geometry[0] = 12.5;
      it.geometry[1] = -40.25;
      ASSERT_EQ(0, dbDeleteItem(&t.root, &it, 10)) << k;
      want.erase(k);
    }
    std::vector<uint64_t> got = Find(&t.root, {12, -41, 13, -40});
    EXPECT_EQ(std::multiset<uint64_t>(got.begin(), got.end()), want) << "round " << round;
  }
}

TEST(Quadtree, RefusesValuesThatAreNotFinite) {
  Tree t;
  db_item_st it = {};
  gt_xy_st nan = {NAN, 1}, inf = {1, INFINITY};
  EXPECT_EQ(-1, dbAddXY(&t.root, &nan, &it, 10));
  EXPECT_EQ(-1, dbAddXY(&t.root, &inf, &it, 10));
  gt_envelope_st bad = {0, 0, INFINITY, 1};
  EXPECT_EQ(-1, dbAddEnvelope(&t.root, &bad, &it));
  std::vector<uint64_t> keys;
  EXPECT_EQ(-1, dbFindEnvelope(&t.root, &bad, Collect, &keys));
  EXPECT_EQ(-1, dbFindXY(&t.root, &nan, Collect, &keys));
  EXPECT_EQ(nullptr, dbFindNode4XY(&t.root, &nan, 3));
  db_node_st r;
  EXPECT_EQ(-1, dbInitTop(&r, &bad));
  EXPECT_EQ(-1, dbInitTop(nullptr, &kWorld));
  for (auto *c : t.root.children) EXPECT_EQ(nullptr, c);
}

// Searches report exactly what a scan over all items finds, for points and boxes, with coordinates on the
// node grid so that query edges run through points and node edges.
// A box added once sits in the deepest node holding it, never below its size's level.
TEST(Quadtree, BoxAddedOnceSitsInTheDeepestNodeHoldingIt) {
  struct Case {
    gt_envelope_st box;
    int level;
  } cases[] = {
      {kWorld, 0},
      {{-0.5, -0.25, 0.5, 0.25}, 0},      // straddles both centre lines
      {{0.5, 0.25, 1.5, 0.75}, 7},        // 1 degree: level 7 at most
      {{-180, -90, -174.375, -87.1875}, 6},  // exactly the level-6 node at the corner
      {{0, 0, 45, 22.5}, 3},              // a node's box, its edges on centre lines above it
      {{45, 0, 45, 22.5}, 3},             // a line on a centre line: taken to one side of it
      {{20, 30, 20, 30}, 0},              // zero size: the root, as dbAddEnvelope
      {{200, 0, 210, 10}, -1},            // outside the root box: nowhere
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.box.minx << " " << c.box.miny << " " << c.box.maxx << " " << c.box.maxy);
    Tree t;
    t.Box(c.box, 7, true);
    std::set<int> levels;
    int copies = 0;
    CountNodes(&t.root, 7, &levels, &copies);
    EXPECT_EQ(c.level < 0 ? 0 : 1, copies);
    if (c.level >= 0) {
      EXPECT_EQ(std::set<int>{c.level}, levels);
    }
    if (c.level > 0) {
      db_item_st it = {};
      it.kind = 2;
      it.key = 7;
      memcpy(it.geometry, &c.box, sizeof c.box);
      ASSERT_EQ(0, dbDeleteItem(&t.root, &it, 10));
      EXPECT_TRUE(Find(&t.root, kWorld).empty());
      EXPECT_EQ(1, CountNodes(&t.root, 7, &levels, &copies));  // the emptied path pruned
    }
  }
}

// Both ways of adding boxes give the searches of a brute-force scan.
class QuadtreeBoxes : public testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Quadtree, QuadtreeBoxes, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &i) { return i.param ? "Once" : "Copies"; });

TEST_P(QuadtreeBoxes, SearchesEqualBruteForce) {
  std::mt19937 rng(1201);
  std::uniform_real_distribution<double> ux(-180, 180), uy(-90, 90), us(0, 1);
  auto snap = [&](double v, double step) { return us(rng) < 0.3 ? round(v / step) * step : v; };
  const double sx = 360.0 / 1024, sy = 180.0 / 1024;
  Tree t;
  std::vector<gt_xy_st> pts;
  std::vector<gt_envelope_st> boxes;
  for (int i = 0; i < 20000; i++) {
    gt_xy_st p = {snap(ux(rng), sx), snap(uy(rng), sy)};
    pts.push_back(p);
    t.Point(p.x, p.y, (uint64_t)i);
  }
  for (int i = 0; i < 3000; i++) {
    double w = pow(10, 3 * us(rng) - 1), h = w * (0.2 + us(rng));
    double x0 = snap(ux(rng), sx * 8), y0 = snap(uy(rng), sy * 8);
    gt_envelope_st b = {x0, y0, std::min(180.0, x0 + w), std::min(90.0, y0 + h)};
    if (i % 100 == 0) b.maxx = b.minx, b.maxy = b.miny;
    boxes.push_back(b);
    t.Box(b, 1000000 + (uint64_t)i, GetParam());
  }
  for (int q = 0; q < 600; q++) {
    double w = pow(10, 3 * us(rng) - 1.5), h = w * (0.3 + us(rng));
    double x0 = snap(ux(rng), sx), y0 = snap(uy(rng), sy);
    gt_envelope_st qb = {x0, y0, snap(x0 + w, sx), snap(y0 + h, sy)};
    if (qb.maxx < qb.minx) std::swap(qb.maxx, qb.minx);
    if (qb.maxy < qb.miny) std::swap(qb.maxy, qb.miny);
    std::multiset<uint64_t> want_pts;
    std::set<uint64_t> want_boxes;
    for (size_t i = 0; i < pts.size(); i++)
      if (EnvelopeContainsXY(&qb, &pts[i])) want_pts.insert(i);
    for (size_t i = 0; i < boxes.size(); i++)
      if (EnvelopeIntersects(&boxes[i], &qb)) want_boxes.insert(1000000 + i);
    std::multiset<uint64_t> got_pts;
    std::set<uint64_t> got_boxes;
    for (uint64_t k : Find(&t.root, qb)) {
      if (k >= 1000000)
        got_boxes.insert(k);
      else
        got_pts.insert(k);
    }
    EXPECT_EQ(want_pts, got_pts) << "query " << q;
    EXPECT_EQ(want_boxes, got_boxes) << "query " << q;
  }

  // After deleting every other item the searches still agree.
  for (size_t i = 0; i < pts.size(); i += 2) {
    db_item_st it = {};
    it.kind = 1;
    it.key = i;
    it.geometry[0] = pts[i].x;
    it.geometry[1] = pts[i].y;
    ASSERT_EQ(0, dbDeleteItem(&t.root, &it, 10));
  }
  for (size_t i = 0; i < boxes.size(); i += 2) {
    db_item_st it = {};
    it.kind = 2;
    it.key = 1000000 + i;
    memcpy(it.geometry, &boxes[i], sizeof boxes[i]);
    ASSERT_EQ(0, dbDeleteItem(&t.root, &it, 10));
  }
  std::set<uint64_t> all;
  for (uint64_t k : Find(&t.root, kWorld)) all.insert(k);
  std::set<uint64_t> want;
  for (size_t i = 1; i < pts.size(); i += 2) want.insert(i);
  for (size_t i = 1; i < boxes.size(); i += 2) want.insert(1000000 + i);
  // Points on the root's upper edges are not inside the world query under the half-open rule.
  for (size_t i = 1; i < pts.size(); i += 2)
    if (pts[i].x >= 180 || pts[i].y >= 90) want.erase(i);
  EXPECT_EQ(want, all);
}

}  // namespace
