// Chart database: cell, package and image tables, name hashes, spatial index, reference counts and release passes.
#include "charts/cellmgr.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>
#include <zlib.h>

#include "base/hash.h"
#include "base/log.h"
#include "base/misc.h"
#include "base/rc.h"
#include "charts/bsb.h"
#include "charts/celltype.h"
#include "charts/imgchart.h"
#include "base/conf.h"

// The built-in world map text, inflated into a new terminated buffer (the caller frees it);
// null when it cannot be had.
static char *auxWorldMapText(void) {
  // worldmap_len is the inflated size and worldmap_data_size the compressed one. Either being zero
  // or negative means there is no map to unpack.
  if (worldmap_len <= 0 || worldmap_data_size <= 0) return nullptr;
  char *text = (char *)malloc((size_t)worldmap_len + 1);
  if (!text) return nullptr;
  // uncompress takes len as the room in text and returns the bytes written in it. The written size
  // cannot exceed worldmap_len, so the terminator at text[len] falls at the latest into the one
  // extra byte allocated above.
  uLongf len = (uLongf)worldmap_len;
  if (uncompress((Bytef *)text, &len, worldmap_data, (uLong)worldmap_data_size) != Z_OK) {
    free(text);
    return nullptr;
  }
  text[len] = 0;
  return text;
}

// ---- Intrusive lists of cells ----

typedef cell_link_st area_info_st::*cell_link_member;

// prev_link is non-null even for the first record, where it points at the list head itself, so
// null means the record is off that list. Records zeroed by calloc start out unlinked.
static int auxOnList(area_info_st *c, cell_link_member m) { return (c->*m).prev_link != nullptr; }

// Puts c at the front of the list chosen by m; one record can sit on several lists at once, one
// per link member. prev_link holds the address of the pointer that points at c, so neither the
// head nor a linked record may move in memory. c must not be on this list already: auxListPush
// does not check.
static void auxListPush(area_info_st **head, area_info_st *c, cell_link_member m) {
  cell_link_st &l = c->*m;
  l.next = *head;
  if (*head) ((*head)->*m).prev_link = &l.next;
  l.prev_link = head;
  *head = c;
}

// Unlinks without knowing the head, by writing through prev_link. Does nothing when c is off the
// list, which lets the delete paths call it without testing first.
static void auxListRemove(area_info_st *c, cell_link_member m) {
  cell_link_st &l = c->*m;
  if (!l.prev_link) return;
  *l.prev_link = l.next;
  // The follower's prev_link pointed into c; it must take over c's predecessor before c is freed.
  if (l.next) (l.next->*m).prev_link = l.prev_link;
  // Clearing both links makes the record count as unlinked, so it can be removed twice or pushed
  // again.
  l.next = nullptr;
  l.prev_link = nullptr;
}

// ---- The image release list ----

static int auxImgOnRelease(img_info_st *img) { return img->release_prev_link != nullptr; }

// Unlike auxListPush this tolerates a repeated push, since an image can be queued when it stops
// being current and again when it is deleted. The callers hold data_lock.
static void auxImgReleasePush(cell_mgr_st *db, img_info_st *img) {
  if (auxImgOnRelease(img)) return;
  img->release_next = db->image_release;
  if (db->image_release) db->image_release->release_prev_link = &img->release_next;
  img->release_prev_link = &db->image_release;
  db->image_release = img;
}

// Same unlinking as auxListRemove, and likewise harmless for an image that is not queued.
static void auxImgReleaseRemove(img_info_st *img) {
  if (!img->release_prev_link) return;
  *img->release_prev_link = img->release_next;
  if (img->release_next) img->release_next->release_prev_link = img->release_prev_link;
  img->release_next = nullptr;
  img->release_prev_link = nullptr;
}

// ---- Names ----

uint32_t CellMgrNameHash(const char *name) {
  // The result is used directly as an index into the cell and package hash tables. A null name
  // falls into chain 0.
  if (!name) return 0;
  // Names equal without regard to case have equal lower-case prefixes, so hashing a bounded
  // prefix keeps every case of a name in one chain.
  char low[128];
  size_t n = 0;
  // At most 127 characters take part, leaving room for the terminator. The cast to unsigned char
  // is needed because tolower is undefined for negative values other than EOF.
  for (; name[n] && n < sizeof low - 1; n++) low[n] = (char)tolower((unsigned char)name[n]);
  low[n] = 0;
  return misc_hash_str(low) & CELLMGR_HASH_MASK;
}

// Returns the first record in the chain whose name matches without regard to case and whose type
// fits mask. A raster and a vector chart may share a name, so the mask decides between them. name
// must not be null, and the caller holds list_lock if other threads may change the tables.
static area_info_st *auxFindCellRecord(cell_mgr_st *db, const char *name, uint32_t mask) {
  for (area_info_st *c = db->cell_hash[CellMgrNameHash(name)]; c; c = c->hash.next)
    if (strcasecmp(c->name, name) == 0 && CellTypeMatch(c->flags, mask)) return c;
  return nullptr;
}

// Gives 1 for a cell whose name contains the fixed text, 0 otherwise, and an error code for null.
// Callers must compare with 1 instead of testing for non-zero. Raster charts are exempt whatever
// their name.
int auxCellMgrKnownPoorCell(area_info_st *cell) {
  if (!cell) return RC_BAD_ARGUMENT;
  if (cell->flags & CELL_TYPE_BSB) return 0;
  return misc_strcasestr(cell->name, "US3DE01", 0) ? 1 : 0;
}

// ---- Life cycle ----

int CellMgrInit(cell_mgr_st *db, conf_st *conf, grid_st *grid) {
  // Fields not set below, such as cells, packages, images, qtree and their counts, are used as
  // they stand, so db must arrive zeroed. conf and grid are borrowed: CellMgrFree leaves them
  // alone.
  if (!db || !conf || !grid) return RC_BAD_ARGUMENT;
  db->conf = conf;
  db->grid = grid;
  pthread_mutex_init(&db->list_lock, nullptr);
  pthread_mutex_init(&db->data_lock, nullptr);
  memset(db->cell_hash, 0, sizeof db->cell_hash);
  memset(db->package_hash, 0, sizeof db->package_hash);
  db->loaded = db->deleted = nullptr;
  db->image_release = nullptr;

  db->builtin = (area_info_st *)calloc(1, sizeof(area_info_st));
  if (!db->builtin) return RC_NO_MEMORY;
  db->builtin_count = 1;
  area_info_st *world = &db->builtin[0];
  // The built-in record lives outside the cells table, so it has no valid index there and
  // CellMgrGetCell cannot return it.
  world->index = -1;
  world->conf = conf;
  world->grid = grid;
  char *text = auxWorldMapText();
  CellKindLoadText(world, text ? text : "");  // without the map text: the description alone
  free(text);
  // Set after the load; the reference functions return early for text cells, which keeps them off
  // the loaded list and out of the release passes.
  world->flags |= CELL_TYPE_TEXT;
  // Builds the first spatial index, which at this point holds the built-in map. A qtree left over
  // from before would make this return RC_EXISTS.
  return CellMgrRebuildDb(db);
}

// Frees a cell record that is out of every list and table.
static void auxCellDestroy(area_info_st *c, int remove_converted) {
  // A converted copy is removed from disk when its cell is deleted or replaced, but kept at
  // shutdown, where CellMgrFree passes 0 for the cells still in the table.
  if (remove_converted && (c->flags & CELL_CONVERTED) && c->conv_path) unlink(c->conv_path);
  CellInfoFree(c);
  free(c);
}

// Frees an image that is out of the table and off the release list. The file on disk goes only if
// the caller asks for it and the image owns it.
static void auxImgDestroy(img_info_st *img, int remove_owned) {
  if (remove_owned && (img->flags & IMG_FILE_OWNED) && img->path) unlink(img->path);
  ImgInfoFree(img);
  free(img);
}

// Tears everything down without taking a lock, so no other thread may still use db. Queued and
// deleted records go first because they are reachable through those lists and not through the
// tables.
int CellMgrFree(cell_mgr_st *db) {
  if (!db) return RC_BAD_ARGUMENT;
  // Deleted records wait only for their holders, which are gone by now.
  while (db->image_release) {
    img_info_st *img = db->image_release;
    auxImgReleaseRemove(img);
    // The queue also holds live images that merely stopped being current. Those are still in
    // db->images and are freed with the table below; destroying them here would free them twice.
    if (img->flags & IMG_DELETED) auxImgDestroy(img, 1);
  }
  while (db->deleted) {
    area_info_st *c = db->deleted;
    auxListRemove(c, &area_info_st::deleted);
    // A cell deleted while held is on both lists, so it must leave the loaded list too before its
    // memory goes.
    auxListRemove(c, &area_info_st::loaded);
    auxCellDestroy(c, 1);
  }
  free(db->index_path);
  free(db->images_path);
  free(db->base_path);
  for (int i = 0; i < db->cell_count; i++) {
    area_info_st *c = db->cells[i];
    if (!c) continue;
    c->package = nullptr;  // the packages go below
    auxCellDestroy(c, 0);
  }
  free(db->cells);
  for (int i = 0; i < db->package_count; i++) {
    if (!db->packages[i]) continue;
    free(db->packages[i]->name);
    free(db->packages[i]);
  }
  free(db->packages);
  // The built-in cells are one array, so their contents are freed one by one and the array itself
  // once.
  for (int i = 0; i < db->builtin_count && db->builtin; i++) CellInfoFree(&db->builtin[i]);
  free(db->builtin);
  if (db->qtree) {
    dbFree(db->qtree);
    free(db->qtree);
  }
  for (int i = 0; i < db->image_count; i++)
    if (db->images[i]) auxImgDestroy(db->images[i], 0);
  free(db->images);
  pthread_mutex_destroy(&db->list_lock);
  pthread_mutex_destroy(&db->data_lock);
  // Leaves zeroed counts and null pointers, the state CellMgrInit expects.
  memset(db, 0, sizeof *db);
  return 0;
}

// ---- Getters and finders ----

int CellMgrGetNumCells(cell_mgr_st *db) { return db ? db->cell_count : RC_BAD_ARGUMENT; }
// Counts here and in the neighbouring getters are table sizes. Slots emptied by a deletion are
// included until the matching compaction.
int CellMgrGetNumPackages(cell_mgr_st *db) { return db ? db->package_count : RC_BAD_ARGUMENT; }
int CellMgrGetNumImages(cell_mgr_st *db) { return db ? db->image_count : RC_BAD_ARGUMENT; }

// A null result can mean a bad index or a slot whose cell was deleted, so loops over the indexes
// must skip nulls and not stop at them.
area_info_st *CellMgrGetCell(cell_mgr_st *db, int index) {
  if (!db || index < 0 || index >= db->cell_count) return nullptr;
  return db->cells[index];
}

package_st *CellMgrGetPackage(cell_mgr_st *db, int index) {
  if (!db || index < 0 || index >= db->package_count) return nullptr;
  return db->packages[index];
}

img_info_st *CellMgrGetImage(cell_mgr_st *db, int index) {
  if (!db || index < 0 || index >= db->image_count) return nullptr;
  return db->images[index];
}

int CellMgrFindCell(cell_mgr_st *db, const char *name, uint32_t mask) {
  if (!db || !name) return RC_BAD_ARGUMENT;
  area_info_st *c = auxFindCellRecord(db, name, mask);
  return c ? c->index : RC_NOT_FOUND;
}

package_st *CellMgrPackageFind(cell_mgr_st *db, const char *name) {
  if (!db || !name) return nullptr;
  for (package_st *p = db->package_hash[CellMgrNameHash(name)]; p; p = p->hash_next)
    if (strcasecmp(p->name, name) == 0) return p;
  return nullptr;
}

int CellMgrFindPackage(cell_mgr_st *db, const char *name) {
  if (!db || !name) return RC_BAD_ARGUMENT;
  package_st *p = CellMgrPackageFind(db, name);
  return p ? p->index : RC_NOT_FOUND;
}

// Prefers a member whose type fits mask, but falls back to the first member when none does. A
// caller that needs the type must therefore check the returned cell.
int CellMgrFindFirstCellPackage(cell_mgr_st *db, int package_index, uint32_t mask) {
  if (!db) return RC_BAD_ARGUMENT;
  package_st *p = CellMgrGetPackage(db, package_index);
  if (!p || !p->members) return RC_NOT_FOUND;
  for (area_info_st *c = p->members; c; c = c->members.next)
    if (CellTypeMatch(c->flags, mask)) return c->index;
  return p->members->index;
}

// Returns a malloc'ed array the caller frees, closed by -1 and with its length in count. Null
// stands for an unknown package, no matching member and lack of memory alike. For matching cells 7
// and 4 the array is 7, 4, -1 and count is 2.
int *CellMgrFindAllCellsPackage(cell_mgr_st *db, int package_index, int *count, uint32_t mask) {
  if (count) *count = 0;
  package_st *p = CellMgrGetPackage(db, package_index);
  if (!p) return nullptr;
  int n = 0;
  for (area_info_st *c = p->members; c; c = c->members.next)
    if (CellTypeMatch(c->flags, mask)) n++;
  if (n == 0) return nullptr;
  // One slot more than the matches, for the closing -1.
  int *out = (int *)malloc(((size_t)n + 1) * sizeof(int));
  if (!out) return nullptr;
  int k = 0;
  for (area_info_st *c = p->members; c; c = c->members.next)
    if (CellTypeMatch(c->flags, mask)) out[k++] = c->index;
  out[k] = -1;
  if (count) *count = n;
  return out;
}

// Looks the package up by name and returns all its members without a type filter. Unlike
// CellMgrFindAllCellsPackage the array has no closing -1, so the caller must go by count. On error
// the outputs stay null and 0 once the arguments were accepted.
int CellMgrPackageGetCells(cell_mgr_st *db, const char *package, int **cells, int *count) {
  if (!db || !package || !cells || !count) return RC_BAD_ARGUMENT;
  *cells = nullptr;
  *count = 0;
  package_st *p = CellMgrPackageFind(db, package);
  if (!p || !p->members) return RC_NOT_FOUND;
  int n = 0;
  for (area_info_st *c = p->members; c; c = c->members.next) n++;
  // n is at least 1 here, because a package without members was turned away above.
  int *out = (int *)malloc((size_t)n * sizeof(int));
  if (!out) return RC_NO_MEMORY;
  int k = 0;
  for (area_info_st *c = p->members; c; c = c->members.next) out[k++] = c->index;
  *cells = out;
  *count = n;
  return 0;
}

// ---- Packages ----

int CellMgrFreePackage(cell_mgr_st *db, package_st *package) {
  // Unhooks the package from its hash chain and frees it. The slot in db->packages is not cleared,
  // and members would keep a dangling package pointer, so it suits empty packages whose slot the
  // caller handles, as CellMgrCompactPackages does.
  if (!db || !package) return RC_BAD_ARGUMENT;
  if (package->hash_prev_link) {
    *package->hash_prev_link = package->hash_next;
    if (package->hash_next) package->hash_next->hash_prev_link = package->hash_prev_link;
  }
  free(package->name);
  free(package);
  return 0;
}

// Takes the cell out of its package and drops its package_name. The package stays in the tables
// even when this was its last member, until CellMgrCompactPackages removes it.
int CellMgrPackageDeleteCell(cell_mgr_st *db, area_info_st *cell) {
  if (!db || !cell) return RC_BAD_ARGUMENT;
  // A name without a package can be left by a failed link in CellMgrAddCell; it is freed here all
  // the same.
  if (!cell->package) {
    free(cell->package_name);
    cell->package_name = nullptr;
    return RC_NOT_FOUND;
  }
  auxListRemove(cell, &area_info_st::members);
  cell->package = nullptr;
  free(cell->package_name);
  cell->package_name = nullptr;
  return 0;
}

// Links the cell as the first member of the package of its package_name, creating the package
// when new. 0; RC_NO_MEMORY.
static int CellMgrPackageAddCellInt(cell_mgr_st *db, area_info_st *cell) {
  package_st *p = CellMgrPackageFind(db, cell->package_name);
  if (!p) {
    package_st **table =
        (package_st **)realloc(db->packages, ((size_t)db->package_count + 1) * sizeof(package_st *));
    if (!table) return RC_NO_MEMORY;
    // Stored at once, since realloc may have released the old block. If a later step fails, the
    // table merely has a spare slot and package_count is unchanged.
    db->packages = table;
    p = (package_st *)calloc(1, sizeof *p);
    if (!p) return RC_NO_MEMORY;
    p->name = misc_strdup(cell->package_name);
    if (!p->name) {
      free(p);
      return RC_NO_MEMORY;
    }
    p->index = db->package_count;
    package_st **chain = &db->package_hash[CellMgrNameHash(p->name)];
    p->hash_next = *chain;
    if (*chain) (*chain)->hash_prev_link = &p->hash_next;
    p->hash_prev_link = chain;
    *chain = p;
    db->packages[db->package_count++] = p;
  }
  auxListPush(&p->members, cell, &area_info_st::members);
  cell->package = p;
  return 0;
}

int CellMgrPackageAddCell(cell_mgr_st *db, area_info_st *cell, const char *package) {
  if (!db || !cell || !package) return RC_BAD_ARGUMENT;
  // Copied before the cell leaves its old package, because package may point at the cell's own
  // package_name, which that call frees. If the copy fails the cell still leaves its old package.
  char *copy = misc_strdup(package);
  CellMgrPackageDeleteCell(db, cell);
  if (!copy) return RC_NO_MEMORY;
  cell->package_name = copy;
  int rc = CellMgrPackageAddCellInt(db, cell);
  if (rc) {
    free(cell->package_name);
    cell->package_name = nullptr;
  }
  return rc;
}

// Drops packages without members and closes the gaps, so package indexes held by callers become
// stale. It takes no lock itself; CellMgrCompact calls it under list_lock.
int CellMgrCompactPackages(cell_mgr_st *db) {
  if (!db) return RC_BAD_ARGUMENT;
  int k = 0;
  for (int i = 0; i < db->package_count; i++) {
    package_st *p = db->packages[i];
    if (!p) continue;
    if (!p->members) {
      CellMgrFreePackage(db, p);
      continue;
    }
    p->index = k;
    // k never passes i, so moving entries down overwrites only slots already visited.
    db->packages[k++] = p;
  }
  for (int i = k; i < db->package_count; i++) db->packages[i] = nullptr;
  db->package_count = k;
  return 0;
}

// ---- Cell records ----

int CellInfoFreeData(area_info_st *cell) {
  // Frees the loaded chart data but keeps the record with its name, path and cover, so the cell
  // stays in the tables and can be loaded again.
  if (!cell) return RC_BAD_ARGUMENT;
  CellKindFreeData(cell);
  cell->trans_epoch = 0;
  return 0;
}

// Frees what the record owns and zeroes it, but not the record itself, which lets it serve the
// built-in array too. The links are wiped without unlinking, so the cell must be off its lists
// first, unless the lists are going away as well.
int CellInfoFree(area_info_st *cell) {
  if (!cell) return RC_BAD_ARGUMENT;
  free(cell->package_name);
  free(cell->path);
  free(cell->title);
  free(cell->conv_path);
  CellInfoFreeData(cell);
  free(cell->envs);
  GTPolygonFree(&cell->cover);
  memset(cell, 0, sizeof *cell);
  return 0;
}

// Deletes the cell from the tables; both locks are held.
static void auxDeleteCellLocked(cell_mgr_st *db, area_info_st *cell) {
  // Searches by address, and leaves a hole instead of shifting, so the indexes of other cells stay
  // valid until CellMgrCompact.
  for (int i = 0; i < db->cell_count; i++)
    if (db->cells[i] == cell) db->cells[i] = nullptr;
  cell->index = -1;
  auxListRemove(cell, &area_info_st::hash);
  CellMgrPackageDeleteCell(db, cell);
  // A held cell cannot be freed under its holder. It waits on the deleted list, still on the
  // loaded list too, and CellMgrFreeCells destroys it once its count is back to 0.
  if (cell->ref_count > 0) {
    if (!auxOnList(cell, &area_info_st::deleted)) auxListPush(&db->deleted, cell, &area_info_st::deleted);
    return;
  }
  auxListRemove(cell, &area_info_st::loaded);
  auxListRemove(cell, &area_info_st::deleted);
  auxCellDestroy(cell, 1);
}

int CellMgrDeleteCell(cell_mgr_st *db, area_info_st *cell) {
  if (!db || !cell || cell->db != db) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&db->list_lock);
  // data_lock is taken inside list_lock wherever both are needed in this code; the reverse order
  // could deadlock. The reference functions take data_lock alone.
  pthread_mutex_lock(&db->data_lock);
  auxDeleteCellLocked(db, cell);
  pthread_mutex_unlock(&db->data_lock);
  pthread_mutex_unlock(&db->list_lock);
  return 0;
}

// Closes the holes left by deletions. With slots A, null, B the result is A, B with a count of 2,
// and B's index drops from 2 to 1. Indexes obtained earlier must be looked up again.
int CellMgrCompact(cell_mgr_st *db) {
  if (!db) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&db->list_lock);
  int k = 0;
  for (int i = 0; i < db->cell_count; i++) {
    area_info_st *c = db->cells[i];
    if (!c) continue;
    c->index = k;
    db->cells[k++] = c;
  }
  for (int i = k; i < db->cell_count; i++) db->cells[i] = nullptr;
  db->cell_count = k;
  CellMgrCompactPackages(db);
  pthread_mutex_unlock(&db->list_lock);
  return 0;
}

// Reads the chart file into the private record c (no lock held).
static int auxReadCellFile(const char *path, area_info_st *c, int raster, cell_status_fn fn,
                           cell_status_st *status) {
  const int kind = raster ? CELL_KIND_RASTER : CELL_KIND_VECTOR;
  int rc = CellKindLoad(kind, path, c, CELL_LOAD_ADD, fn, status);
  if (rc == 0) rc = CellKindGetCover(kind, c);
  if (rc == RC_EXISTS && (c->flags & CELL_COVER_KNOWN)) rc = 0;  // the reader made the cover itself
  return rc;
}

// Builds a complete record in private, then swaps it into the tables under list_lock. A replaced
// cell's slot, and its package unless add names one, pass to the new record. On failure the
// private record is freed and an existing cell stays in place, at most marked hidden.
int CellMgrAddCell(cell_mgr_st *db, const char *path, int mode, const cell_add_st *add,
                   cell_status_fn status_fn, cell_status_st *status) {
  if (!db || !path) return RC_BAD_ARGUMENT;
  area_info_st *c = (area_info_st *)calloc(1, sizeof *c);
  if (!c) return RC_NO_MEMORY;
  c->index = -1;
  c->db = db;
  c->conf = db->conf;
  c->grid = db->grid;

  int raster = CellTypeBySuffix(path) == (int)CELL_TYPE_BSB;
  char name[16];
  int rc = CellKindPath2Name(raster ? CELL_KIND_RASTER : CELL_KIND_VECTOR, path, nullptr, name, sizeof name);
  if (rc) {
    free(c);
    return rc;
  }
  // A raster file replaces only a raster chart; a vector file a cell of any type.
  uint32_t mask = raster ? CELL_TYPE_BSB : 0;
  memcpy(c->name, name, sizeof name);

  // An early check that saves reading the file when the name is taken. The answer can go stale
  // once the lock is dropped, so the lookup is repeated before the swap.
  pthread_mutex_lock(&db->list_lock);
  area_info_st *existing = auxFindCellRecord(db, name, mask);
  pthread_mutex_unlock(&db->list_lock);
  if (existing && !(mode & CELLMGR_ADD_REPLACE)) {
    free(c);
    return RC_EXISTS;
  }

  // The new record is nobody else's yet: read the file without holding the list lock.
  rc = auxReadCellFile(path, c, raster, status_fn, status);
  if (rc == 0 && !c->path && !(c->path = misc_strdup(path))) rc = RC_NO_MEMORY;
  if (rc) {
    // Running out of memory says nothing about the file, so the existing cell is not marked then.
    // Otherwise it is hidden, with one flag for a file error and another for other load failures.
    if (rc != RC_NO_MEMORY && (mode & CELLMGR_ADD_MARK)) {
      pthread_mutex_lock(&db->list_lock);
      existing = auxFindCellRecord(db, name, mask);
      if (existing) existing->flags |= CELL_HIDDEN | (rc == RC_FILE ? CELL_FILE_MISSING : CELL_LOAD_FAILED);
      pthread_mutex_unlock(&db->list_lock);
    }
    CellInfoFree(c);
    free(c);
    return rc;
  }
  if (add) {
    // A title that came with the chart itself wins over the caller's. The issue date below has no
    // such exception.
    if (add->title && !(c->flags & CELL_OWN_TITLE)) {
      char *t = misc_strdup(add->title);
      if (!t) {
        CellInfoFree(c);
        free(c);
        return RC_NO_MEMORY;
      }
      free(c->title);
      c->title = t;
    }
    c->issue_date = add->issue_date;
  }
  // The database keeps the facts and the cover; the chart data just read is dropped, so adding
  // many cells does not fill memory.
  CellInfoFreeData(c);

  pthread_mutex_lock(&db->list_lock);
  existing = auxFindCellRecord(db, name, mask);
  if (existing && !(mode & CELLMGR_ADD_REPLACE)) {
    pthread_mutex_unlock(&db->list_lock);
    CellInfoFree(c);
    free(c);
    return RC_EXISTS;
  }
  // A replacement reuses the old slot, so the index stays valid for callers. With 5 slots in the
  // table a new cell gets slot 5, and the count then becomes 6.
  int slot = existing ? existing->index : db->cell_count;
  if (!existing) {
    // The table grows before the new record is linked anywhere, so a failure here needs no
    // unlinking.
    area_info_st **table =
        (area_info_st **)realloc(db->cells, ((size_t)db->cell_count + 1) * sizeof(area_info_st *));
    if (!table) {
      pthread_mutex_unlock(&db->list_lock);
      CellInfoFree(c);
      free(c);
      return RC_NO_MEMORY;
    }
    db->cells = table;
  }
  // The package named in add comes first, then that of the cell being replaced. The name must be
  // copied while existing is alive and linked, which is why this precedes the deletion.
  const char *package = add && add->package ? add->package
                        : existing && existing->package ? existing->package->name
                                                        : nullptr;
  if (package) {
    c->package_name = misc_strdup(package);
    if (!c->package_name || CellMgrPackageAddCellInt(db, c) != 0) {
      CellMgrPackageDeleteCell(db, c);
      pthread_mutex_unlock(&db->list_lock);
      CellInfoFree(c);
      free(c);
      return RC_NO_MEMORY;
    }
  }
  if (existing) {
    // A converted copy at the same place now belongs to the new record.
    if ((existing->flags & CELL_CONVERTED) && (c->flags & CELL_CONVERTED) && existing->conv_path &&
        c->conv_path && strcmp(existing->conv_path, c->conv_path) == 0) {
      // Without this hand-over, destroying the old record would unlink the converted file the new
      // record has just begun to use.
      existing->flags &= ~CELL_CONVERTED;
      free(existing->conv_path);
      existing->conv_path = nullptr;
    }
    pthread_mutex_lock(&db->data_lock);
    // This clears the slot, which the new record then fills, and takes the old one out of the hash
    // chain. If the old cell is still held, it lives on in the deleted list.
    auxDeleteCellLocked(db, existing);
    pthread_mutex_unlock(&db->data_lock);
  }
  auxListPush(&db->cell_hash[CellMgrNameHash(c->name)], c, &area_info_st::hash);
  db->cells[slot] = c;
  c->index = slot;
  if (slot == db->cell_count) db->cell_count++;
  if (auxCellMgrKnownPoorCell(c) == 1) c->flags |= CELL_HIDDEN;
  db->flags |= CELLMGR_INDEX_CHANGED;
  pthread_mutex_unlock(&db->list_lock);
  return 0;
}

// ---- Spatial index ----

static int auxAddCellItems(db_node_st *root, area_info_st *c) {
  for (int k = 0; k < c->env_count && c->envs; k++) {
    db_item_st item = {};
    item.key = (uint64_t)(uintptr_t)c;
    int rc = dbAddEnvelope(root, &c->envs[k], &item);
    if (rc) return rc;
  }
  return 0;
}

// Fills a new tree with the built-in and the table cells, stopping at the first error. An existing
// tree is left untouched and gives RC_EXISTS, so CellMgrFreeDb has to be called first for a fresh
// one.
int CellMgrRebuildDb(cell_mgr_st *db) {
  if (!db) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&db->list_lock);
  int rc = 0;
  if (db->qtree) {
    rc = RC_EXISTS;
  } else if (!(db->qtree = (db_node_st *)calloc(1, sizeof(db_node_st)))) {
    rc = RC_NO_MEMORY;
  } else {
    const gt_envelope_st world = {-180, -90, 180, 90};
    rc = dbInitTop(db->qtree, &world);
    for (int i = 0; rc == 0 && i < db->builtin_count; i++) rc = auxAddCellItems(db->qtree, &db->builtin[i]);
    for (int i = 0; rc == 0 && i < db->cell_count; i++)
      if (db->cells[i]) rc = auxAddCellItems(db->qtree, db->cells[i]);
  }
  pthread_mutex_unlock(&db->list_lock);
  return rc;
}

// Returns RC_NOT_FOUND when there is no tree, which a caller about to rebuild can ignore.
int CellMgrFreeDb(cell_mgr_st *db) {
  if (!db) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&db->list_lock);
  int rc = RC_NOT_FOUND;
  if (db->qtree) {
    dbFree(db->qtree);
    free(db->qtree);
    db->qtree = nullptr;
    rc = 0;
  }
  pthread_mutex_unlock(&db->list_lock);
  return rc;
}

// ---- Image charts ----

int CellMgrAddImage(cell_mgr_st *db, const char *path, const img_ref_list_st *refs,
                    const gt_line_st *outline, int *index, cairo_surface_t *surface) {
  if (!db || !path) return RC_BAD_ARGUMENT;
  img_info_st *img = (img_info_st *)calloc(1, sizeof *img);
  if (!img) return RC_NO_MEMORY;
  img->index = -1;
  int rc = 0;
  if (refs && refs->count > 0 && refs->refs) {
    img->refs = (img_ref_st *)malloc((size_t)refs->count * sizeof(img_ref_st));
    if (!img->refs) rc = RC_NO_MEMORY;
    else {
      memcpy(img->refs, refs->refs, (size_t)refs->count * sizeof(img_ref_st));
      img->ref_count = refs->count;
    }
  }
  if (rc == 0 && outline && outline->count > 0) rc = GTLineCopy(&img->outline, outline);
  // The facts come from the picture's header and reference file: no lock needed for a record
  // nobody else sees.
  if (rc == 0) rc = ImgLoad(path, img, 1);
  if (rc) {
    // Passing 0 keeps the picture file on disk when the add fails.
    auxImgDestroy(img, 0);
    return rc;
  }

  pthread_mutex_lock(&db->list_lock);
  int slot = -1;
  // The stored paths are compared exactly, including case. This has to follow ImgLoad, since
  // img->path is empty before it.
  for (int i = 0; i < db->image_count; i++)
    if (db->images[i] && db->images[i]->path && strcmp(db->images[i]->path, img->path) == 0) {
      slot = i;
      break;
    }
  // Growing the table before the surface is adopted leaves no step after the adoption that can
  // fail.
  if (slot < 0) {
    img_info_st **table =
        (img_info_st **)realloc(db->images, ((size_t)db->image_count + 1) * sizeof(img_info_st *));
    if (!table) rc = RC_NO_MEMORY;
    else db->images = table;
  }
  // The surface is adopted last, so that on any failure it is still the caller's.
  if (rc == 0 && surface) rc = ImgSetSurface(img, surface);
  if (rc) {
    pthread_mutex_unlock(&db->list_lock);
    auxImgDestroy(img, 0);
    return rc;
  }
  if (slot >= 0) {
    img_info_st *old = db->images[slot];
    old->flags |= IMG_DELETED;
    old->index = -1;
    if (old->flags & IMG_FILE_OWNED) {
      // Both records name the same file, so ownership moves to the new one; otherwise releasing
      // the old image would delete the picture still in use.
      old->flags &= ~IMG_FILE_OWNED;
      img->flags |= IMG_FILE_OWNED;
    }
    pthread_mutex_lock(&db->data_lock);
    // The old image is queued even when unused; CellMgrReleaseImages destroys it in a later pass
    // once its use count is 0.
    auxImgReleasePush(db, old);
    pthread_mutex_unlock(&db->data_lock);
    if (db->current_image == old) db->current_image = img;
  } else {
    slot = db->image_count++;
    // The first image added becomes current when none is selected.
    if (!db->current_image) db->current_image = img;
  }
  db->images[slot] = img;
  img->index = slot;
  img->db = db;
  img->conf = db->conf;
  img->grid = db->grid;
  if (index) *index = slot;
  pthread_mutex_unlock(&db->list_lock);
  return 0;
}

// Returns 0 even if the image is not in the table, in which case nothing changes. An unused image
// is destroyed at once together with its owned file; a used one waits on the release list.
int CellMgrDeleteImage(cell_mgr_st *db, img_info_st *image) {
  if (!db || !image) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&db->list_lock);
  pthread_mutex_lock(&db->data_lock);
  for (int i = 0; i < db->image_count; i++) {
    if (db->images[i] != image) continue;
    db->images[i] = nullptr;
    image->flags |= IMG_DELETED;
    image->index = -1;
    if (db->current_image == image) db->current_image = nullptr;
    if (image->use_count > 0) {
      auxImgReleasePush(db, image);
    } else {
      // The image may have been queued when it stopped being current, so it must leave the list
      // before it is freed.
      auxImgReleaseRemove(image);
      auxImgDestroy(image, 1);
    }
    break;
  }
  pthread_mutex_unlock(&db->data_lock);
  pthread_mutex_unlock(&db->list_lock);
  return 0;
}

// Image counterpart of CellMgrCompact: later images move down and get new indexes, while
// current_image is a pointer and needs no change.
int CellMgrCompactImages(cell_mgr_st *db) {
  if (!db) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&db->list_lock);
  int k = 0;
  for (int i = 0; i < db->image_count; i++) {
    img_info_st *img = db->images[i];
    if (!img) continue;
    img->index = k;
    db->images[k++] = img;
  }
  for (int i = k; i < db->image_count; i++) db->images[i] = nullptr;
  db->image_count = k;
  pthread_mutex_unlock(&db->list_lock);
  return 0;
}

int CellMgrSetCurrentImage(cell_mgr_st *db, int index) {
  if (!db) return RC_BAD_ARGUMENT;
  // -1 is accepted and means that no image is selected.
  if (index < -1 || index >= db->image_count) return RC_NOT_FOUND;
  pthread_mutex_lock(&db->list_lock);
  if (db->current_image) {
    pthread_mutex_lock(&db->data_lock);
    // Queues the outgoing image so that CellMgrReleaseImages can drop its picture data; the record
    // itself stays in the table.
    auxImgReleasePush(db, db->current_image);
    pthread_mutex_unlock(&db->data_lock);
  }
  img_info_st *img = index >= 0 ? db->images[index] : nullptr;
  // An empty slot or an image whose file is missing leaves nothing selected, and the call still
  // returns 0.
  db->current_image = img && !(img->flags & IMG_FILE_MISSING) ? img : nullptr;
  pthread_mutex_unlock(&db->list_lock);
  return 0;
}

// ---- References and release ----

int CellInfoRef0(area_info_st *cell) {
  if (!cell || !cell->db) return RC_BAD_ARGUMENT;
  if (cell->flags & CELL_TYPE_TEXT) return 0;
  cell_mgr_st *db = cell->db;
  pthread_mutex_lock(&db->data_lock);
  if (!auxOnList(cell, &area_info_st::loaded)) auxListPush(&db->loaded, cell, &area_info_st::loaded);
  pthread_mutex_unlock(&db->data_lock);
  return 0;
}

int CellInfoRefUp(area_info_st *cell) {
  if (!cell || !cell->db) return RC_BAD_ARGUMENT;
  if (cell->flags & CELL_TYPE_TEXT) return 0;
  cell_mgr_st *db = cell->db;
  pthread_mutex_lock(&db->data_lock);
  // Being on the loaded list is what lets CellMgrReleaseCells find the cell later, so counting and
  // listing happen under one lock.
  if (!auxOnList(cell, &area_info_st::loaded)) auxListPush(&db->loaded, cell, &area_info_st::loaded);
  cell->ref_count++;
  pthread_mutex_unlock(&db->data_lock);
  return 0;
}

int CellInfoRefDown(area_info_st *cell) {
  if (!cell || !cell->db) return RC_BAD_ARGUMENT;
  if (cell->flags & CELL_TYPE_TEXT) return 0;
  cell_mgr_st *db = cell->db;
  pthread_mutex_lock(&db->data_lock);
  // The count stops at 0, because a negative one would keep a deleted cell from ever passing the
  // zero test in CellMgrFreeCells. Dropping the last reference frees nothing; the release passes
  // do that.
  if (cell->ref_count > 0)
    cell->ref_count--;
  else
    rc_log_output(RC_LOG_DEBUG, "Cell %s Info refcount going below 0\n", cell->name);
  pthread_mutex_unlock(&db->data_lock);
  return 0;
}

// Guards the image against CellMgrReleaseImages and immediate destruction in CellMgrDeleteImage.
// Unlike the cell version it puts nothing on a list.
int ImgInfoRefUp(img_info_st *image) {
  if (!image || !image->db) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&image->db->data_lock);
  image->use_count++;
  pthread_mutex_unlock(&image->db->data_lock);
  return 0;
}

int ImgInfoRefDown(img_info_st *image) {
  if (!image || !image->db) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&image->db->data_lock);
  if (image->use_count > 0)
    image->use_count--;
  else
    rc_log_output(RC_LOG_DEBUG, "Image %s Info refcount going below 0\n", image->path ? image->path : "");
  pthread_mutex_unlock(&image->db->data_lock);
  return 0;
}

// Ages the loaded cells by passes, not by time. A held cell is stamped with the current pass; an
// unheld one loses its data once more than cell_keep_passes have gone by, or at once when all is
// set. With a stamp of 5 and an age of 2 it survives pass 7 and is freed in pass 8.
int CellMgrReleaseCells(cell_mgr_st *db, int all) {
  if (!db || !db->conf) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&db->list_lock);
  pthread_mutex_lock(&db->data_lock);
  int pass = ++db->release_pass;
  int age = db->conf->cell_keep_passes;
  area_info_st *next;
  for (area_info_st *c = db->loaded; c; c = next) {
    // Read before the cell is unlinked, which clears its next pointer.
    next = c->loaded.next;
    if (c->ref_count > 0) {
      c->release_stamp = pass;
    } else if (all || c->release_stamp + age < pass) {
      auxListRemove(c, &area_info_st::loaded);
      if (c->db) CellInfoFreeData(c);
    }
  }
  pthread_mutex_unlock(&db->data_lock);
  pthread_mutex_unlock(&db->list_lock);
  return 0;
}

// Destroys the deleted cells whose last holder has gone, with their converted files. Those still
// held stay listed for a later call.
int CellMgrFreeCells(cell_mgr_st *db) {
  if (!db) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&db->list_lock);
  pthread_mutex_lock(&db->data_lock);
  area_info_st *next;
  for (area_info_st *c = db->deleted; c; c = next) {
    next = c->deleted.next;
    if (c->ref_count != 0) continue;
    // The cell may still be on the loaded list if no release pass has taken it off since it was
    // deleted.
    auxListRemove(c, &area_info_st::loaded);
    auxListRemove(c, &area_info_st::deleted);
    auxCellDestroy(c, 1);
  }
  pthread_mutex_unlock(&db->data_lock);
  pthread_mutex_unlock(&db->list_lock);
  return 0;
}

// Works through the queued images that nobody uses: deleted ones are destroyed with their owned
// file, the others lose just their loaded data and remain in the table. Images in use stay queued
// for the next call.
int CellMgrReleaseImages(cell_mgr_st *db) {
  if (!db) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&db->list_lock);
  pthread_mutex_lock(&db->data_lock);
  img_info_st *next;
  for (img_info_st *img = db->image_release; img; img = next) {
    next = img->release_next;
    if (img->use_count != 0) continue;
    auxImgReleaseRemove(img);
    if (img->flags & IMG_DELETED)
      auxImgDestroy(img, 1);
    else
      ImgInfoFreeData(img);
  }
  pthread_mutex_unlock(&db->data_lock);
  pthread_mutex_unlock(&db->list_lock);
  return 0;
}
