// POI manager: start and end, the type flags, the cell tree with its display scales and index, cell references.
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <zlib.h>

#include <new>
#include <vector>

#include "base/log.h"
#include "base/rc.h"
#include "base/thr.h"
#include "poi/acclient.h"
#include "poi/poi.h"

// Keeps the POI manager's state: sources, type flags and a quadtree of cells over the world, each
// leaf with a display scale. POIMgrInit sets up locks and sources, and POIMgrInitData then opens
// the database and calls POICellTreeBuild, which sizes cells from grid counts, lists them in
// mgr->cells and indexes them by area. POIGetCellByLL finds a cell through that index. Reference
// counts decide whether a deleted cell is freed at once or waits on the retired list. cell_lock
// guards the cell list and the index, tile_lock the references and the loaded and retired lists;
// where both are needed, cell_lock is taken first.
extern const unsigned char poi_source_defs[];
extern const int poi_source_defs_len, poi_source_defs_plain;

namespace {

// Drops the POIs but keeps the cell itself usable. Clearing bit 0 of flags marks it as not loaded,
// so POICellUpdateFlags passes it by until it is filled again.
void FreeMins(poi_cell_st *c) {
  for (int i = 0; i < c->count; i++) {
    free(c->pois[i].name);
    free(c->pois[i].icon2);
  }
  free(c->pois);
  c->pois = nullptr;
  c->count = c->cap = 0;
  c->trans_epoch = 0;
  c->flags &= (uint8_t)~1;
}

// Takes a cell off the loaded or the retired list. The prev field holds the address of the pointer
// that leads to the cell, either the list head or the previous cell's next field, so the first
// cell needs no special case. A null prev means the cell is not on that list, which makes a second
// call harmless.
void Unlink(poi_cell_st *c, bool retired) {
  poi_cell_st **prev = retired ? c->rprev : c->lprev;
  poi_cell_st *next = retired ? c->rnext : c->lnext;
  if (!prev) return;
  *prev = next;
  if (next) (retired ? next->rprev : next->lprev) = prev;
  if (retired) c->rnext = nullptr, c->rprev = nullptr;
  else c->lnext = nullptr, c->lprev = nullptr;
}

// Compacts the cell list, keeping order; the caller holds the cell-list lock.
void Compact(poi_mgr_st *mgr) {
  // k never passes i, so a slot is read before it can be overwritten. With cells A, null, B the
  // list becomes A, B and B's index changes from 2 to 1.
  int k = 0;
  for (int i = 0; i < mgr->cell_count; i++)
    if (mgr->cells[i]) {
      mgr->cells[k] = mgr->cells[i];
      mgr->cells[k]->index = k;
      k++;
    }
  mgr->cell_count = k;
}

// Grows without bound towards the poles, where one of the two terms becomes zero, so callers clamp
// the latitude to 89 degrees first.
double MercY(double deg) {
  double s = sin(deg * M_PI / 180.0);
  return 0.5 * log((1 + s) / (1 - s));
}

// The scale of a cell from its width and the Mercator values of its clamped lower and upper edges.
int CellScaleMerc(double minx, double maxx, double m1, double m2, int n) {
  if (n <= 0) return 250000;
  double dl = (maxx - minx) * M_PI / 180.0;
  // Area in Mercator units shared among n POIs: the denser the cell, the smaller the result, held
  // within 100000 to 250000. A depth 6 cell touching the equator (5.625 by 2.8125 degrees) with
  // 5000 POIs gets about 212000; with 20000 POIs it would get about 53000 and is raised to 100000.
  double s = 2.2e11 * dl * (m2 - m1) / n;
  if (s < 100000) s = 100000;
  if (s > 250000) s = 250000;
  return (int)lround(s);
}

// Clamps on both sides, so a grid row lying wholly beyond 89 degrees has equal edges, a height of
// zero and thus the lowest scale, 100000.
double EdgeMerc(double lat) { return MercY(fmin(fmax(lat, -89.0), 89.0)); }

}  // namespace

int POICellScale(double minx, double miny, double maxx, double maxy, int n) {
  if (n <= 0) return 250000;
  return CellScaleMerc(minx, maxx, MercY(fmax(miny, -89.0)), MercY(fmin(maxy, 89.0)), n);
}

int POIFreeCellData(poi_cell_st *cell) {
  if (!cell) return RC_BAD_ARGUMENT;
  FreeMins(cell);
  return 0;
}

// Frees the POIs only, exactly as POIFreeCellData does; the cell structure still belongs to the
// caller.
int POIFreeCell(poi_cell_st *cell) { return POIFreeCellData(cell); }

int POICopyMin(poi_min_st *dst, const poi_min_st *src) {
  if (!dst || !src) return RC_BAD_ARGUMENT;
  *dst = *src;
  // The structure copy has just duplicated the source's pointers. They are cleared before anything
  // can fail, so dst never ends up owning memory that belongs to src.
  dst->name = nullptr;
  dst->icon2 = nullptr;
  if (src->name && !(dst->name = strdup(src->name))) return RC_NO_MEMORY;
  if (src->icon2) {
    if (!(dst->icon2 = (poi_icon2_st *)malloc(sizeof *dst->icon2))) {
      free(dst->name);
      dst->name = nullptr;
      return RC_NO_MEMORY;
    }
    *dst->icon2 = *src->icon2;
  }
  return 0;
}

// Makes an unlisted cell: the whole world for q = -1, otherwise one quarter of the parent. Bit 0
// of q picks the eastern half and bit 1 the northern, so q = 1 of the world covers longitude 0 to
// 180 and latitude -90 to 0. Until POIAddCell runs, index is -1 and mgr is null, and POICellRefUp
// refuses the cell.
poi_cell_st *POIMakeCell(poi_mgr_st *mgr, poi_cell_st *parent, int q) {
  if (q < -1 || q > 3 || (q >= 0 && !parent)) return nullptr;
  poi_cell_st *c = (poi_cell_st *)calloc(1, sizeof *c);
  if (!c) return nullptr;
  c->index = -1;
  c->conf = mgr ? mgr->conf : nullptr;
  if (q < 0) {
    c->minx = -180; c->miny = -90; c->maxx = 180; c->maxy = 90;
    return c;
  }
  double mx = (parent->minx + parent->maxx) / 2, my = (parent->miny + parent->maxy) / 2;
  c->depth = parent->depth + 1;
  c->minx = (q & 1) ? mx : parent->minx;
  c->maxx = (q & 1) ? parent->maxx : mx;
  c->miny = (q & 2) ? my : parent->miny;
  c->maxy = (q & 2) ? parent->maxy : my;
  return c;
}

// Appends the cell and hands it to the manager, which from then on frees it. The array doubles
// from 64 slots; if it cannot grow, the old array stays valid and the cell still belongs to the
// caller.
int POIAddCell(poi_mgr_st *mgr, poi_cell_st *cell) {
  if (!mgr || !cell) return RC_BAD_ARGUMENT;
  ThrGuard g(&mgr->cell_lock);
  if (mgr->cell_count == mgr->cell_cap) {
    int cap = mgr->cell_cap ? mgr->cell_cap * 2 : 64;
    poi_cell_st **n = (poi_cell_st **)realloc(mgr->cells, sizeof *n * (size_t)cap);
    if (!n) return RC_NO_MEMORY;
    mgr->cells = n;
    mgr->cell_cap = cap;
  }
  cell->index = mgr->cell_count;
  cell->mgr = mgr;
  mgr->cells[mgr->cell_count++] = cell;
  return 0;
}

int POICellIndexCompact(poi_mgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  ThrGuard g(&mgr->cell_lock);
  Compact(mgr);
  return 0;
}

// Removes a cell from the list and frees it, unless it is still referenced. In that case it goes
// on the retired list with its POIs intact, and POIFreeCells frees it once the count is zero. The
// area index is not touched here, so POICellTreeBuild drops the index before it deletes cells.
int POIDeleteCell(poi_mgr_st *mgr, poi_cell_st *cell) {
  if (!mgr || !cell) return RC_BAD_ARGUMENT;
  ThrGuard g1(&mgr->cell_lock);
  ThrGuard g2(&mgr->tile_lock);
  // The slot is emptied rather than closed up, so the other cells keep their index until
  // POICellIndexCompact runs. Loops over mgr->cells must therefore skip null entries.
  for (int i = 0; i < mgr->cell_count; i++)
    if (mgr->cells[i] == cell) mgr->cells[i] = nullptr;
  cell->index = -1;
  if (cell->refs) {
    // A cell already on the retired list has a non-null rprev; linking it twice would corrupt the
    // list.
    if (!cell->rprev) {
      cell->rnext = mgr->retired;
      if (mgr->retired) mgr->retired->rprev = &cell->rnext;
      mgr->retired = cell;
      cell->rprev = &mgr->retired;
    }
    return 0;
  }
  Unlink(cell, false);
  FreeMins(cell);
  free(cell);
  return 0;
}

// Counts a user of the cell and, on the first use, puts it on the loaded list, where
// POIReleaseCells looks for POIs to drop.
int POICellRefUp(poi_cell_st *cell) {
  if (!cell || !cell->mgr) return RC_BAD_ARGUMENT;
  ThrGuard g(&cell->mgr->tile_lock);
  if (!cell->lprev) {
    poi_mgr_st *m = cell->mgr;
    cell->lnext = m->loaded;
    if (m->loaded) m->loaded->lprev = &cell->lnext;
    m->loaded = cell;
    cell->lprev = &m->loaded;
  }
  cell->refs++;
  return 0;
}

// Only lowers the count, stopping at zero. The memory goes later, in POIReleaseCells or
// POIFreeCells, so letting go of a cell stays cheap.
int POICellRefDown(poi_cell_st *cell) {
  if (!cell || !cell->mgr) return RC_BAD_ARGUMENT;
  ThrGuard g(&cell->mgr->tile_lock);
  if (cell->refs) cell->refs--;
  return 0;
}

// Frees the POIs of loaded cells that nobody references. The cells themselves stay in the tree and
// in the index.
int POIReleaseCells(poi_mgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  ThrGuard g1(&mgr->cell_lock);
  ThrGuard g2(&mgr->tile_lock);
  for (poi_cell_st *c = mgr->loaded, *n; c; c = n) {
    // Read before Unlink, which clears lnext.
    n = c->lnext;
    if (c->refs) continue;
    Unlink(c, false);
    FreeMins(c);
  }
  return 0;
}

// Frees retired cells whose references are gone. Such a cell may still be on the loaded list from
// its first reference, so it is unlinked from both lists before the memory is released.
int POIFreeCells(poi_mgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  ThrGuard g1(&mgr->cell_lock);
  ThrGuard g2(&mgr->tile_lock);
  for (poi_cell_st *c = mgr->retired, *n; c; c = n) {
    n = c->rnext;
    if (c->refs) continue;
    Unlink(c, true);
    Unlink(c, false);
    FreeMins(c);
    free(c);
  }
  return 0;
}

// Copies bit 0 of each type's flags into the POIs of that type and leaves their other bits alone.
// A POI whose type is not in the table keeps its flags. A cell without loaded POIs gives
// RC_NOT_FOUND. It takes no lock itself; POIUpdateFlags calls it with cell_lock held.
int POICellUpdateFlags(poi_mgr_st *mgr, poi_cell_st *cell) {
  if (!mgr || !cell) return RC_BAD_ARGUMENT;
  if (!(cell->flags & 1)) return RC_NOT_FOUND;
  for (int i = 0; i < cell->count; i++) {
    poi_min_st *m = &cell->pois[i];
    for (int t = 0; t < mgr->type_count; t++)
      if ((uint32_t)mgr->types[t].type == m->type) {
        // Tile drawers read the hidden bit without the cell-list lock.
        uint32_t f = (__atomic_load_n(&m->flags, __ATOMIC_RELAXED) & ~1u) | (mgr->types[t].flags & 1);
        __atomic_store_n(&m->flags, f, __ATOMIC_RELAXED);
        break;
      }
  }
  return 0;
}

int POIUpdateFlags(poi_mgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  ThrGuard g(&mgr->cell_lock);
  for (int i = 0; i < mgr->cell_count; i++)
    if (mgr->cells[i] && (mgr->cells[i]->flags & 1)) POICellUpdateFlags(mgr, mgr->cells[i]);
  return 0;
}

// Fills the type table from POITypeNames, which ends at type 0, with all flags zero, then applies
// the stored flags. A missing wj_types table is not an error, and stored rows for unknown types
// are ignored.
int POILoadTypes(poi_mgr_st *mgr) {
  if (!mgr || !mgr->db) return RC_BAD_ARGUMENT;
  mgr->type_count = 0;
  for (int r = 0; POITypeNames[r].type; r++) {
    mgr->types[mgr->type_count] = POITypeNames[r];
    mgr->types[mgr->type_count++].flags = 0;
  }
  if (auxPOIDBHasTable(mgr, "wj_types") != 1) return 0;
  ThrGuard g(&mgr->db_lock);
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(mgr->db, "select type, flags from wj_types;", -1, &st, nullptr) != SQLITE_OK) return RC_BAD_ARGUMENT;
  while (sqlite3_step(st) == SQLITE_ROW) {
    int32_t t = sqlite3_column_int(st, 0);
    for (int i = 0; i < mgr->type_count; i++)
      if (mgr->types[i].type == t) mgr->types[i].flags = sqlite3_column_int(st, 1);
  }
  sqlite3_finalize(st);
  return 0;
}

// Writes one row per type. Since type is the primary key, replace overwrites the earlier row and
// repeated saves do not pile up. The first failing step ends the loop, and the statement is still
// finalized.
int POISaveTypes(poi_mgr_st *mgr) {
  if (!mgr || !mgr->db) return RC_BAD_ARGUMENT;
  ThrGuard g(&mgr->db_lock);
  if (auxPOIDBHasTable(mgr, "wj_types") != 1 &&
      sqlite3_exec(mgr->db, "create table wj_types (type integer primary key, flags integer);", nullptr, nullptr,
                   nullptr) != SQLITE_OK)
    return RC_BAD_ARGUMENT;
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(mgr->db, "replace into wj_types (type, flags) values (?, ?);", -1, &st, nullptr) != SQLITE_OK)
    return RC_BAD_ARGUMENT;
  int rc = 0;
  for (int i = 0; i < mgr->type_count && !rc; i++) {
    sqlite3_bind_int64(st, 1, mgr->types[i].type);
    sqlite3_bind_int(st, 2, mgr->types[i].flags);
    if (sqlite3_step(st) != SQLITE_DONE) rc = RC_BAD_ARGUMENT;
    // A stepped statement must be reset before new values can be bound for the next type.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  return rc;
}

int POIMgrFreeDb(poi_mgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  ThrGuard g(&mgr->cell_lock);
  if (!mgr->index) return RC_NOT_FOUND;
  dbFree(mgr->index);
  free(mgr->index);
  mgr->index = nullptr;
  return 0;
}

// Builds the area index over the listed cells. An existing index gives RC_EXISTS, so POIMgrFreeDb
// has to run first. The new index is attached only when complete; after a failure the partial one
// is freed and mgr->index stays null.
int POIMgrRebuildDb(poi_mgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  ThrGuard g(&mgr->cell_lock);
  if (mgr->index) return RC_EXISTS;
  db_node_st *root = (db_node_st *)calloc(1, sizeof *root);
  if (!root) return RC_NO_MEMORY;
  gt_envelope_st world = {-180, -90, 180, 90};
  int rc = dbInitTop(root, &world);
  for (int i = 0; i < mgr->cell_count && !rc; i++) {
    poi_cell_st *c = mgr->cells[i];
    if (!c) continue;
    db_item_st item;
    memset(&item, 0, sizeof item);
    // The key is the cell's address, which PickFun turns back into a pointer. The index does not
    // own the cells, so it must be gone before they are freed.
    item.key = (uint64_t)(uintptr_t)c;
    gt_envelope_st box = {c->minx, c->miny, c->maxx, c->maxy};
    rc = dbAddEnvelopeOnce(root, &box, &item);  // cells do not overlap: one copy each
  }
  if (rc) {
    dbFree(root);
    free(root);
    return rc;
  }
  mgr->index = root;
  return 0;
}

// Splits a cell with loaded POIs, breadth first, until each piece holds at most maxn POIs or lies
// at depth maxd. Split cells are freed; the remaining leaves get a scale, lose their POIs and are
// listed. The depth limit also ends the loop when many POIs share one spot, which no split could
// part.
int POICellTreeDoOneCell(poi_mgr_st *mgr, poi_cell_st *root) {
  if (!mgr || !root) return RC_BAD_ARGUMENT;
  if (!mgr->conf) return RC_BAD_ARGUMENT;
  int maxn = mgr->conf->poi_cell_max > 0 ? mgr->conf->poi_cell_max : 3000;
  int maxd = mgr->conf->poi_cell_depth > 0 ? mgr->conf->poi_cell_depth : 6;
  std::vector<poi_cell_st *> queue{root};
  size_t head = 0;
  while (head < queue.size()) {
    poi_cell_st *c = queue[head];
    if (c->count > maxn && c->depth < maxd) {
      poi_cell_st *kids[4] = {nullptr, nullptr, nullptr, nullptr};
      double mx = (c->minx + c->maxx) / 2, my = (c->miny + c->maxy) / 2;
      int rc = 0;
      for (int i = 0; i < c->count && !rc; i++) {
        poi_min_st *m = &c->pois[i];
        // A POI on a middle line goes east or north, so each lands in exactly one quarter. In the
        // world cell, longitude 10 and latitude 50 give 1 + 2 = 3, the north-eastern quarter.
        int q = (m->lon >= mx ? 1 : 0) + (m->lat >= my ? 2 : 0);
        if (!kids[q] && !(kids[q] = POIMakeCell(mgr, c, q))) rc = RC_NO_MEMORY;
        poi_cell_st *k = kids[q];
        if (!rc && k->count == k->cap) {
          // Capacity runs 0, 100, 200, 400 and so on.
          int grow = k->cap > 100 ? k->cap : 100;  // by its size: splitting stays linear
          poi_min_st *g = (poi_min_st *)realloc(k->pois, sizeof *g * (size_t)(k->cap + grow));
          if (!g) rc = RC_NO_MEMORY;
          else k->pois = g, k->cap += grow;
        }
        // The count rises only after a full copy, so FreeMins in the failure path meets no
        // half-made entry.
        if (!rc && !(rc = POICopyMin(&k->pois[k->count], m))) k->count++;
      }
      // Frees the new children and the cells still waiting in the queue, which nothing else points
      // to. Leaves listed in earlier rounds stay with the manager.
      if (rc) {
        for (poi_cell_st *k : kids)
          if (k) {
            FreeMins(k);
            free(k);
          }
        for (size_t i = head + 1; i < queue.size(); i++) {
          FreeMins(queue[i]);
          free(queue[i]);
        }
        return rc;
      }
      // A listed cell may be referenced by other threads, so it has to leave through
      // POIDeleteCell; an unlisted one is known only to this loop.
      if (c->index >= 0) POIDeleteCell(mgr, c);
      else {
        FreeMins(c);
        free(c);
      }
      head++;
      for (poi_cell_st *k : kids)
        if (k) queue.push_back(k);
      continue;
    }
    c->scale = POICellScale(c->minx, c->miny, c->maxx, c->maxy, c->count);
    FreeMins(c);  // before the cell is listed: tile loaders read listed cells under the lock only
    if (c->index < 0) POIAddCell(mgr, c);
    head++;
  }
  return 0;
}

namespace {

// The split loop over counts: a cell's POIs are the sum of the grid cells (at depth g) it covers,
// so that no POI is read. Cells are made, listed and ordered as the split of loaded POIs makes them.
int TreeFromCounts(poi_mgr_st *mgr, poi_cell_st *root, const std::vector<uint32_t> &grid, int g) {
  int maxn = mgr->conf->poi_cell_max > 0 ? mgr->conf->poi_cell_max : 3000;
  int maxd = mgr->conf->poi_cell_depth > 0 ? mgr->conf->poi_cell_depth : 6;
  // The grid cannot tell apart anything finer than its own cells. This limit also keeps the shift
  // g - depth in count() from going negative.
  if (maxd > g) maxd = g;
  struct Item {
    poi_cell_st *c;
    int64_t cx, cy;  // the cell's column and row at its depth
  };
  // Sums over the grid's corner rectangles: a cell's count is four lookups.
  const int64_t side = (int64_t)1 << g, row = side + 1;
  std::vector<int64_t> sum;
  try {
    sum.assign((size_t)(row * row), 0);
  } catch (const std::bad_alloc &) {
    free(root);
    return -9;
  }
  // Each corner holds the number of POIs below and to the left of it: the grid cell plus the two
  // neighbouring sums, minus the part that both contain.
  for (int64_t y = 0; y < side; y++)
    for (int64_t x = 0; x < side; x++)
      sum[(size_t)((y + 1) * row + x + 1)] = grid[(size_t)(y * side + x)] + sum[(size_t)(y * row + x + 1)] +
                                             sum[(size_t)((y + 1) * row + x)] - sum[(size_t)(y * row + x)];
  auto count = [&](int depth, int64_t cx, int64_t cy) {
    // Scales a cell's column and row up to grid corners. With g = 6, column 1 at depth 2 has a
    // shift of 4 and spans corners 16 to 32.
    int sh = g - depth;
    int64_t x0 = cx << sh, x1 = (cx + 1) << sh, y0 = cy << sh, y1 = (cy + 1) << sh;
    return sum[(size_t)(y1 * row + x1)] - sum[(size_t)(y0 * row + x1)] - sum[(size_t)(y1 * row + x0)] +
           sum[(size_t)(y0 * row + x0)];
  };
  // The Mercator value of every grid row's edge, as POICellScale computes it (the edges are exact halvings).
  std::vector<double> merc;
  try {
    merc.resize((size_t)row);
  } catch (const std::bad_alloc &) {
    free(root);
    return RC_NO_MEMORY;
  }
  for (int64_t y = 0; y < row; y++) merc[(size_t)y] = EdgeMerc(-90 + 180.0 * (double)y / (double)side);
  std::vector<Item> queue{{root, 0, 0}};
  for (size_t head = 0; head < queue.size(); head++) {
    Item it = queue[head];
    poi_cell_st *c = it.c;
    int64_t n = count(c->depth, it.cx, it.cy);
    if (n > maxn && c->depth < maxd) {
      for (int q = 0; q < 4; q++) {
        int64_t kx = it.cx * 2 + (q & 1), ky = it.cy * 2 + (q >> 1);
        if (!count(c->depth + 1, kx, ky)) continue;  // only quadrants that hold a POI get a child
        poi_cell_st *k = POIMakeCell(mgr, c, q);
        if (!k) {
          // Frees the waiting cells, including children of c queued just before. Entries ahead of
          // head were already freed or handed to the manager.
          for (size_t i = head + 1; i < queue.size(); i++) free(queue[i].c);
          free(c);
          return RC_NO_MEMORY;
        }
        queue.push_back({k, kx, ky});
      }
      // A split cell was never listed and holds no POIs, so a plain free is enough.
      free(c);
      continue;
    }
    const int sh = g - c->depth;
    c->scale = CellScaleMerc(c->minx, c->maxx, merc[(size_t)(it.cy << sh)], merc[(size_t)((it.cy + 1) << sh)],
                             (int)(n > INT32_MAX ? INT32_MAX : n));
    POIAddCell(mgr, c);
  }
  return 0;
}

}  // namespace

// Replaces the whole tree: count, drop the index, delete the old cells, split by counts, index
// again. A failed count returns before anything is removed, so the old tree survives it. The steps
// lock for themselves, so the caller must not hold cell_lock.
int POICellTreeBuild(poi_mgr_st *mgr) {
  if (!mgr || !mgr->db) return RC_BAD_ARGUMENT;
  // The POIs counted by the cells of the deepest level the tree may reach (kept with the
  // database: read again only after they changed).
  int g = mgr->conf && mgr->conf->poi_cell_depth > 0 ? mgr->conf->poi_cell_depth : 6;
  // The grid has 4^g entries; at depth 10 that is 1048576 counters, or 4 MiB.
  if (g > 10) g = 10;
  std::vector<uint32_t> grid;
  try {
    grid.assign((size_t)1 << (2 * g), 0);
  } catch (const std::bad_alloc &) {
    return RC_NO_MEMORY;
  }
  int rc = POIDBGridCounts(mgr, g, grid.data());
  if (rc) return rc;
  // The old index goes first so that no other thread reaches a removed cell through it.
  POIMgrFreeDb(mgr);
  {
    // The pointers are copied out first because POIDeleteCell takes cell_lock itself, and that
    // lock is not recursive.
    std::vector<poi_cell_st *> old;
    {
      ThrGuard g(&mgr->cell_lock);
      for (int i = 0; i < mgr->cell_count; i++)
        if (mgr->cells[i]) old.push_back(mgr->cells[i]);
    }
    for (poi_cell_st *c : old) POIDeleteCell(mgr, c);
  }
  POICellIndexCompact(mgr);
  if (!mgr->conf) return RC_BAD_ARGUMENT;
  poi_cell_st *root = POIMakeCell(mgr, nullptr, -1);
  if (!root) return RC_NO_MEMORY;
  if ((rc = TreeFromCounts(mgr, root, grid, g))) return rc;
  POICellIndexCompact(mgr);
  rc = POIMgrRebuildDb(mgr);
  // The counts and the file's stamp are kept at once: an open after a kill needs neither again.
  if (!rc) POIDBStamp(mgr, 0);
  return rc;
}

namespace {
struct Pick {
  poi_cell_st *best;
};
// Keeps the deepest cell reported; among equals, such as two cells meeting at the point, the first
// one stays.
int PickFun(db_item_st *item, void *user) {
  Pick *p = (Pick *)user;
  poi_cell_st *c = (poi_cell_st *)(uintptr_t)item->key;
  if (!p->best || p->best->depth < c->depth) p->best = c;
  return 0;
}
}  // namespace

// pt is longitude, then latitude. The result is null when there is no index or no cell covers the
// point, which happens in quarters without POIs, since the tree makes no cells there.
poi_cell_st *POIGetCellByLL(poi_mgr_st *mgr, const double *pt) {
  if (!mgr || !pt) return nullptr;
  ThrGuard g(&mgr->cell_lock);
  if (!mgr->index) return nullptr;
  Pick p{nullptr};
  gt_xy_st xy = {pt[0], pt[1]};
  if (dbFindXY(mgr->index, &xy, PickFun, &p) < 0) return nullptr;
  return p.best;
}

// Brings up everything that needs the database. POI_MGR_DBOPEN is set right after opening and
// POI_MGR_READY only at the end, so a call after a failure repeats the later steps without opening
// the database again. Once ready, further calls give RC_EXISTS.
int POIMgrInitData(poi_mgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  if (mgr->flags & POI_MGR_READY) return RC_EXISTS;
  if (!(mgr->flags & POI_MGR_DBOPEN)) {
    if (POIDBOpen(mgr, mgr->db_path)) return RC_FILE;
    mgr->flags |= POI_MGR_DBOPEN;
  }
  int rc = POILoadTypes(mgr);
  if (rc) return rc;
  for (int i = 0; i < mgr->source_count; i++) {
    poi_source *s = mgr->sources[i];
    if (!s) continue;
    if ((rc = POIDBCheckSchema(mgr, s))) return rc;
    // A community source keeps its account from the start (no stored row is accepted).
    if (POI_SRC_KIND(s->flags) == POI_KIND_AC && !s->account && (rc = ACLoadData(mgr, s)) && rc != RC_NOT_FOUND) return rc;
  }
  if ((rc = POICellTreeBuild(mgr))) return rc;
  POIUpdateFlags(mgr);
  mgr->flags |= POI_MGR_READY;
  return 0;
}

// Makes the locks, loads the built-in sources and then the user's, and runs POIMgrInitData if the
// database file exists. Without that file it succeeds with db_path stored and POI_MGR_READY unset.
// Fields such as the cell list are not cleared here, so the manager must come in zeroed. After a
// failure, POIMgrFree releases what was set up.
int POIMgrInit(poi_mgr_st *mgr, conf_st *conf, const char *db_path, const char *user_sources) {
  if (!mgr || !db_path) return RC_BAD_ARGUMENT;
  mgr->conf = conf;
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  // Only db_lock may be taken again by the thread that holds it. cell_lock and tile_lock are
  // plain, so code holding one must not call a function that locks it.
  pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mgr->db_lock, &a);
  pthread_mutexattr_destroy(&a);
  pthread_mutex_init(&mgr->cell_lock, nullptr);
  pthread_mutex_init(&mgr->tile_lock, nullptr);
  mgr->locks_made = 1;
  char *buf = (char *)malloc((size_t)poi_source_defs_plain + 1);
  if (!buf) return RC_NO_MEMORY;
  // On input n is the room in the buffer, on return the length written. The buffer has one extra
  // byte for the terminating zero.
  uLongf n = (uLongf)poi_source_defs_plain;
  if (uncompress((Bytef *)buf, &n, poi_source_defs, (uLong)poi_source_defs_len) != Z_OK) {
    free(buf);
    return RC_MALFORMED;
  }
  buf[n] = 0;
  int rc = POILoadSourceXML(mgr, nullptr, poi_default_source);
  if (!rc) rc = POILoadSourceXML(mgr, nullptr, buf);
  free(buf);
  if (rc) return rc;
  int user = 0;
  if (user_sources) {
    user = POILoadSourceXML(mgr, user_sources, nullptr);
    if (user && user != RC_NOT_FOUND && user != RC_EXISTS)
      rc_log_output(RC_LOG_WARNING, "POI: source file %s not loaded (%d); going on with the sources loaded so far\n",
                    user_sources, user);
  }
  if (!(mgr->db_path = strdup(db_path))) return RC_NO_MEMORY;
  struct stat sb;
  // RC_NOT_FOUND and RC_EXISTS from the user's source file are passed on although the manager is
  // usable, so a caller must not take them as a failed start. Other errors of that file were only
  // logged and give 0 here.
  if (stat(db_path, &sb) != 0) return user == RC_NOT_FOUND || user == RC_EXISTS ? user : 0;
  rc = POIMgrInitData(mgr);
  return rc ? rc : (user == RC_NOT_FOUND || user == RC_EXISTS ? user : 0);
}

// Tears the manager down. It walks the cells without locks and frees retired cells whatever their
// reference count, so all other users must have finished.
int POIMgrFree(poi_mgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  // The type flags are kept with the counts and the file's stamp.
  if (mgr->db && POIDBStamp(mgr, 1)) POISaveTypes(mgr);
  free(mgr->db_path);
  POIDBClose(mgr);
  for (int i = 0; i < mgr->source_count; i++)
    if (mgr->sources[i]) {
      POIFreeSource(mgr->sources[i]);
      free(mgr->sources[i]);
    }
  free(mgr->sources);
  if (mgr->locks_made) POIMgrFreeDb(mgr);
  for (int i = 0; i < mgr->cell_count; i++)
    if (mgr->cells[i]) {
      FreeMins(mgr->cells[i]);
      free(mgr->cells[i]);
    }
  free(mgr->cells);
  // POIDeleteCell emptied the list slots of these cells, so the loop above has not freed them
  // already.
  for (poi_cell_st *c = mgr->retired, *n; c; c = n) {
    n = c->rnext;
    FreeMins(c);
    free(c);
  }
  POIClearCurrent(mgr);
  if (mgr->locks_made) {
    pthread_mutex_destroy(&mgr->cell_lock);
    pthread_mutex_destroy(&mgr->tile_lock);
    pthread_mutex_destroy(&mgr->db_lock);
  }
  // Also clears locks_made, so a second call does not destroy the mutexes again.
  memset(mgr, 0, sizeof *mgr);
  return 0;
}
