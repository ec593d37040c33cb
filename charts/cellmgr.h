// Chart database: the catalogue of chart cells, packages and image charts, its name hashes, spatial index, reference counts and index files.
#ifndef NAUTIVA_CHARTS_CELLMGR_H
#define NAUTIVA_CHARTS_CELLMGR_H

#include <cairo.h>
#include <pthread.h>
#include <stdint.h>

#include "base/bv.h"
#include "base/geom.h"
#include "base/quadtree.h"
#include "charts/grid.h"
#include "charts/imgchart.h"
#include "charts/records.h"

struct conf_st;

// ---- cell_mgr_st.flags ----
#define CELLMGR_INDEX_CHANGED 0x40u   // the chart index changed since it was last saved
#define CELLMGR_IMAGES_CHANGED 0x80u  // the image index changed since it was last saved
#define CELLMGR_RELATIVE 0x100u       // chart index paths are stored relative to base_path

// ---- CellMgrAddCell modes ----
#define CELLMGR_ADD_REPLACE 0x1  // an existing cell of the same name may be replaced
#define CELLMGR_ADD_MARK 0x2     // when reading the new file fails, hide and mark the existing cell

#define CELLMGR_HASH_SIZE 1024   // chains of each name hash
#define CELLMGR_HASH_MASK 0x3ffu

// Versions of the index files written, and the highest read.
#define CELLMGR_INDEX_VERSION 10
#define CELLMGR_IMAGES_VERSION 2

// A named group of cells. Owned by the database.
struct package_st {
  char *name;                // owned; compared without regard to case
  int32_t index;             // position in the package table
  area_info_st *members;     // member list (area_info_st.members), most recently added first
  package_st *hash_next;     // package name hash chain
  package_st **hash_prev_link;
};

// What CellMgrAddCell is told about a cell besides its file. Every field may be null / 0.
struct cell_add_st {
  const char *package;  // package to join
  const char *title;    // title for a chart without its own title
  uint64_t issue_date;  // time stamp of the download-list entry
};

// The chart database. Allocated zero-filled by its owner, set up by CellMgrInit, released by
// CellMgrFree.
//
// Locks: list_lock guards the cell, package and image tables and counts, the hash chains, package
// membership, the spatial index, the current image, and the description fields of the cells
// (flags, cover, envelopes); data_lock guards reference counts, the loaded, deleted and image
// release lists, release stamps and release_pass. list_lock is always taken before data_lock.
// A reader (tile selection, point queries) holds list_lock only while it takes a reference on
// each cell or image it will use (CellInfoRefUp / ImgInfoRefUp), then works on the referenced
// records without it; reading a chart's drawing data never holds list_lock. A referenced record
// is never freed: deleting or replacing it moves it to the deleted / image release list.
// The getters and finders take no lock: they serve the GUI thread, the only thread that changes
// the tables.
struct cell_mgr_st {
  uint32_t flags;                 // CELLMGR_* bits
  int32_t index_version;          // version of the chart index last read
  int32_t images_version;         // version of the image index last read
  char *index_path;               // owned: chart index path remembered by CellMgrLoad
  char *images_path;              // owned: image index path remembered by CellMgrLoadImages
  char *base_path;                // owned or null: base folder of relative paths
  char kept_path[1024];           // where the last index load set a damaged index aside, or empty

  int32_t cell_count;             // slots of cells; null slots are gaps left by deletions
  area_info_st **cells;
  area_info_st *cell_hash[CELLMGR_HASH_SIZE];     // chains through area_info_st.hash

  int32_t package_count;          // slots of packages; null slots are gaps
  package_st **packages;
  package_st *package_hash[CELLMGR_HASH_SIZE];

  int32_t builtin_count;          // 1: the world map
  area_info_st *builtin;          // builtin_count records held by value; their db is null

  img_info_st **images;           // image table; null slots are gaps
  int32_t image_count;
  img_info_st *current_image;     // or null

  db_node_st *qtree;              // spatial index of every envelope (item key = area_info_st *);
                                  // null between CellMgrFreeDb and CellMgrRebuildDb

  grid_st *grid;
  conf_st *conf;

  area_info_st *loaded;           // cells whose data was loaded (area_info_st.loaded)
  area_info_st *deleted;          // cells out of the table, still referenced (area_info_st.deleted)
  img_info_st *image_release;     // images whose picture may be dropped or that wait to be freed

  int32_t release_pass;           // counter of CellMgrReleaseCells

  pthread_mutex_t list_lock;
  pthread_mutex_t data_lock;
};

// The bucket of a chart or package name: misc_hash_str of the name in lower case, masked with
// CELLMGR_HASH_MASK, so every letter case of a name meets in one chain. 0 for null.
uint32_t CellMgrNameHash(const char *name);

// ---- Life cycle ----

// The built-in world map: a text cell compressed with zlib (worldmap_data_size bytes) that
// inflates to worldmap_len bytes of text (no terminator). Generated at build time.
extern const unsigned char worldmap_data[];
extern const int worldmap_data_size, worldmap_len;

// Builds an empty database with the world map as its one built-in cell (type CELL_TYPE_TEXT, no
// database pointer; its data comes from the vector kind, when registered) and builds the spatial
// index. RC_BAD_ARGUMENT for a null argument (nothing set up); RC_NO_MEMORY
// out of memory; otherwise CellMgrRebuildDb's result. The database can be freed in any case.
int CellMgrInit(cell_mgr_st *db, conf_st *conf, grid_st *grid);

// Releases the image release list, the paths, every cell (also those on the deleted list), the
// packages, the built-in cells, the spatial index and the images, destroys both locks and
// zero-fills the record. No other thread may use the database. 0; RC_BAD_ARGUMENT for null.
int CellMgrFree(cell_mgr_st *db);

// ---- Getters and finders (no lock) ----

// Counts of the tables (gaps included); RC_BAD_ARGUMENT for a null database.
int CellMgrGetNumCells(cell_mgr_st *db);
int CellMgrGetNumPackages(cell_mgr_st *db);
int CellMgrGetNumImages(cell_mgr_st *db);
// The record at index, or null for a bad index or a gap.
area_info_st *CellMgrGetCell(cell_mgr_st *db, int index);
package_st *CellMgrGetPackage(cell_mgr_st *db, int index);
img_info_st *CellMgrGetImage(cell_mgr_st *db, int index);

// Index of the most recently added cell of that name (any letter case) that matches the type
// mask (CellTypeMatch; low five bits 0: any type). RC_NOT_FOUND when none; RC_BAD_ARGUMENT for a null argument.
int CellMgrFindCell(cell_mgr_st *db, const char *name, uint32_t mask);
// Index of the package of that name (any letter case); RC_NOT_FOUND when none; RC_BAD_ARGUMENT for null.
int CellMgrFindPackage(cell_mgr_st *db, const char *name);
// The package of that name, or null.
package_st *CellMgrPackageFind(cell_mgr_st *db, const char *name);
// Index of the package's first member (member-list order) whose type matches the mask (mask 0:
// the first member); when none matches, the first member's index. RC_NOT_FOUND for a bad package index or
// an empty package; RC_BAD_ARGUMENT for a null database.
int CellMgrFindFirstCellPackage(cell_mgr_st *db, int package_index, uint32_t mask);
// New array (caller frees) of the indexes of the package's members whose type matches the mask
// (mask 0: all), in member-list order, terminated by -1; *count (when given) := their number.
// Null for a bad package index, when none matches, or out of memory.
int *CellMgrFindAllCellsPackage(cell_mgr_st *db, int package_index, int *count, uint32_t mask);
// 0 with *cells := a new array (caller frees) of the member indexes of the named package in
// member-list order and *count := their number; RC_NOT_FOUND when the package does not exist or is empty;
// RC_NO_MEMORY out of memory; RC_BAD_ARGUMENT for a null argument.
int CellMgrPackageGetCells(cell_mgr_st *db, const char *package, int **cells, int *count);

// ---- Cells ----

// Adds the chart file at path (raster for ".kap"/".cap", else vector) as a new cell holding only
// its description, or replaces the cell of the same name (CELLMGR_ADD_REPLACE: same slot, same
// package unless add names one; the old record is freed, or moved to the deleted list while
// referenced). A raster file matches only a raster chart of its name; a vector file a cell of
// any type. The file is read without the list lock; the tables change under it.
// 0 and sets CELLMGR_INDEX_CHANGED; RC_BAD_ARGUMENT null database or path; RC_EXISTS a cell of the name exists and
// replacing is not allowed; the naming code for a file that cannot be named; the reader's code
// when the file cannot be read (with CELLMGR_ADD_MARK the existing cell is then hidden and marked
// CELL_LOAD_FAILED, or CELL_FILE_MISSING for RC_FILE, unless the code is RC_NO_MEMORY); RC_NO_MEMORY out of memory.
// The spatial index is not updated: callers drop it before and rebuild it after.
int CellMgrAddCell(cell_mgr_st *db, const char *path, int mode, const cell_add_st *add,
                   cell_status_fn status_fn, cell_status_st *status);

// Takes the cell out of the table (its slots become gaps, index -1), its name chain and its
// package. A referenced cell goes to the deleted list and stays readable for its holders until
// CellMgrFreeCells; an unreferenced one leaves the loaded list, has its converted copy removed
// from disk (CELL_CONVERTED) and is freed. Takes both locks. 0; RC_BAD_ARGUMENT for null.
int CellMgrDeleteCell(cell_mgr_st *db, area_info_st *cell);

// Under the list lock, closes the gaps of the cell table (order kept, moved cells renumbered),
// then CellMgrCompactPackages. 0; RC_BAD_ARGUMENT for null.
int CellMgrCompact(cell_mgr_st *db);
// Frees the packages without members and closes the gaps of the package table (order kept,
// renumbered). The caller holds the list lock. 0; RC_BAD_ARGUMENT for null.
int CellMgrCompactPackages(cell_mgr_st *db);

// Moves the cell into the named package (created at the end of the table when new): out of its
// old package, a copy of the name stored, first member of the new one. 0; RC_BAD_ARGUMENT null argument; RC_NO_MEMORY
// out of memory (the cell then belongs to no package).
int CellMgrPackageAddCell(cell_mgr_st *db, area_info_st *cell, const char *package);
// Takes the cell out of its package and frees its package name; the package record stays until
// compaction. 0; RC_NOT_FOUND when the cell has no package; RC_BAD_ARGUMENT for null.
int CellMgrPackageDeleteCell(cell_mgr_st *db, area_info_st *cell);
// Takes the package out of its hash chain and frees it; its table slot is not touched (the
// caller clears it). 0; RC_BAD_ARGUMENT for null.
int CellMgrFreePackage(cell_mgr_st *db, package_st *package);

// Frees what the record holds (package name, path, title, converted path, loaded vector and
// raster data, envelopes, cover) and zero-fills it; the record itself stays the caller's. It
// must be out of every list first. 0; RC_BAD_ARGUMENT for null.
int CellInfoFree(area_info_st *cell);
// Frees the loaded vector and raster data and sets trans_epoch to 0; the description stays.
// 0; RC_BAD_ARGUMENT for null.
int CellInfoFreeData(area_info_st *cell);

// 1 when the cell is not raster and its name holds "US3DE01" in any letter case; 0 otherwise;
// RC_BAD_ARGUMENT for null.
int auxCellMgrKnownPoorCell(area_info_st *cell);

// ---- Spatial index ----

// Under the list lock, builds the spatial index: one box item per envelope, built-in cells
// first, then the table in index order. 0; RC_EXISTS when an index exists; RC_NO_MEMORY / the first failing
// insertion's code (the items added so far stay); RC_BAD_ARGUMENT for null.
int CellMgrRebuildDb(cell_mgr_st *db);
// Under the list lock, frees the spatial index. 0; RC_NOT_FOUND when there is none; RC_BAD_ARGUMENT for null.
int CellMgrFreeDb(cell_mgr_st *db);

// ---- Image charts ----

// Adds the picture at path as an image chart holding its facts (no picture), with copies of the
// given reference points and outline (each may be null or empty: the points then come from the
// reference file beside the picture). A record of the same path is replaced: marked deleted, out of its
// slot, onto the image release list, its file ownership passed to the new record, which also
// becomes current when it was. A new record becomes current when none is. With surface (an
// ARGB32 picture of the image's size) the new record adopts it on success; on any failure the
// caller keeps it. *index (when given) := the slot. 0; RC_BAD_ARGUMENT null database or path; RC_NO_MEMORY out of
// memory; ImgLoad's or ImgSetSurface's code. Does not set CELLMGR_IMAGES_CHANGED.
int CellMgrAddImage(cell_mgr_st *db, const char *path, const img_ref_list_st *refs,
                    const gt_line_st *outline, int *index, cairo_surface_t *surface);
// Under both locks, takes the image out of the table (marked deleted, index -1, no longer
// current). A referenced record goes to the image release list; an unreferenced one has its
// picture file removed (IMG_FILE_OWNED) and is freed. 0, also when it is not in the table; RC_BAD_ARGUMENT
// for null. Does not set CELLMGR_IMAGES_CHANGED.
int CellMgrDeleteImage(cell_mgr_st *db, img_info_st *image);
// Under the list lock, closes the gaps of the image table (order kept, renumbered). 0; RC_BAD_ARGUMENT.
int CellMgrCompactImages(cell_mgr_st *db);
// Under the list lock, puts the former current image on the image release list and makes the
// image at index current (none for -1, or when its file is missing, IMG_FILE_MISSING). 0; RC_NOT_FOUND
// for an index outside -1 .. count - 1 or a gap; RC_BAD_ARGUMENT for null.
int CellMgrSetCurrentImage(cell_mgr_st *db, int index);

// ---- References and release ----

// Under the data lock, puts the cell on the loaded list when it is not on it. 0; RC_BAD_ARGUMENT for null or
// a cell without database (the built-in cells); 0 without effect for another CELL_TYPE_TEXT cell.
int CellInfoRef0(area_info_st *cell);
// CellInfoRef0, then one more reference.
int CellInfoRefUp(area_info_st *cell);
// Under the data lock, one reference less; at 0 logs "Cell %s Info refcount going below 0\n"
// (level 8) and stays at 0. Results as CellInfoRef0.
int CellInfoRefDown(area_info_st *cell);
// The same for an image's use count ("Image %s Info refcount going below 0\n"). RC_BAD_ARGUMENT for null or
// an image without database.
int ImgInfoRefUp(img_info_st *image);
int ImgInfoRefDown(img_info_st *image);

// Release pass of the tile loader: under both locks, counts the pass; every referenced loaded
// cell is stamped with it; an unreferenced one is dropped from the loaded list with its data
// freed when all is non-zero or when its stamp plus the settings' chart-data age is below the
// pass. 0; RC_BAD_ARGUMENT for null or a database without settings.
int CellMgrReleaseCells(cell_mgr_st *db, int all);
// Under both locks, frees the cells of the deleted list that are no longer referenced (their
// converted copies removed from disk). 0; RC_BAD_ARGUMENT for null.
int CellMgrFreeCells(cell_mgr_st *db);
// Under both locks, takes every unreferenced image off the image release list: a deleted one has
// its owned picture file removed and is freed, any other loses only its loaded picture. 0; RC_BAD_ARGUMENT.
int CellMgrReleaseImages(cell_mgr_st *db);

// ---- Index files ----

// Reads the chart index at path into the cell table (meant to be empty; records are appended
// after any cells already in it) and remembers path for CellMgrSave, then rebuilds the spatial
// index. Versions 1 to 10 are read. 0 (CellMgrRebuildDb's result);
// RC_BAD_ARGUMENT null argument; RC_NOT_FOUND no file (table empty); RC_UNSUPPORTED a newer version (nothing read, file
// untouched); RC_NO_MEMORY out of memory; RC_MALFORMED / RC_FILE a damaged file: it is set aside (misc_keepaside; the new
// name in db->kept_path), every record still readable is kept, the chart files of damaged records whose path can be
// read are added again from the charts themselves, the spatial index is rebuilt and
// CELLMGR_INDEX_CHANGED is set so the next save writes a whole index.
int CellMgrLoad(cell_mgr_st *db, const char *path);
// Writes the chart index (version 10) to the remembered path: into path + ".tmp", flushed to
// disk, then renamed over the old file; gaps of the table are skipped. Holds the list lock while
// it reads the cells (the caller must not hold it). 0 and clears CELLMGR_INDEX_CHANGED; RC_BAD_ARGUMENT null database or no path; RC_NO_MEMORY; the
// record file's code (the old file untouched, the temporary file left); RC_FILE the rename failed.
int CellMgrSave(cell_mgr_st *db);
// Reads the next record of stream as a cell record of db->index_version into the cleared cell.
// 0; RC_MALFORMED malformed (also a name of more than 16 characters); RC_NO_MEMORY; the stream's code.
int CellInfoLoad(cell_mgr_st *db, bv_st *stream, area_info_st *cell);
// Writes one version-10 cell record. The stream's status (0 on success).
int CellInfoSave(cell_mgr_st *db, bv_st *stream, area_info_st *cell);

// Reads the image index at path (versions 0 to 2) into the empty image table and remembers the
// path. Results and damage handling as CellMgrLoad (pictures of damaged records are added again
// with CellMgrAddImage); no picture is read.
int CellMgrLoadImages(cell_mgr_st *db, const char *path);
// Writes the image index (version 2) as CellMgrSave does; clears CELLMGR_IMAGES_CHANGED.
int CellMgrSaveImages(cell_mgr_st *db);
// Reads the next record of stream as an image record into the cleared image. 0; RC_MALFORMED; RC_NO_MEMORY; the
// stream's code.
int ImgInfoLoad(cell_mgr_st *db, bv_st *stream, img_info_st *image);
// Writes one image record. The stream's status.
int ImgInfoSave(bv_st *stream, img_info_st *image);

#endif
