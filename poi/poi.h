// Points of interest: types, sources and schemas, the POI database, the manager with its cell tree, file import.
#ifndef NAUTIVA_POI_POI_H
#define NAUTIVA_POI_POI_H

#include <openssl/blowfish.h>
#include <pthread.h>
#include <sqlite3.h>
#include <stdint.h>

#include <mxml.h>

#include "base/conf.h"
#include "base/misc.h"
#include "base/quadtree.h"

// ---- Type word of attribute definitions ----
#define POI_AT_STR 0x001
#define POI_AT_URL 0x101
#define POI_AT_INT 0x002
#define POI_AT_ICON 0x012
#define POI_AT_REAL 0x004
#define POI_AT_ENUM 0x008
#define POI_AT_MENUM 0x108
#define POI_AT_TIME 0x020
#define POI_AT_DATE 0x021
#define POI_AT_LAT 0x114
#define POI_AT_LON 0x124
#define POI_AT_MASK 0xfff
#define POI_AF_HIDE 0x1000u
#define POI_AF_NONAME 0x2000u
#define POI_AF_APPEND 0x4000u
#define POI_AF_SUBTABLE 0x8000u
#define POI_AF_ASC 0x10000u
#define POI_AF_DESC 0x20000u
#define POI_AF_EXT 0x80000u
#define POI_AF_BOLD 0x100000u

// Source flags and kinds.
#define POI_SRC_KEYED 0x1u
#define POI_SRC_KIND(f) (((f) >> 16) & 0xff)
#define POI_KIND_PLAIN 0
#define POI_KIND_AC 1
#define POI_KIND_DL 2

// POI flags.
#define POI_F_RATING 0x2u
#define POI_F_DELETE 0x1000u
#define POI_F_REVIEW 0x2000u

// One row of the type table.
struct poi_type_st {
  int32_t type;
  const char *category, *sub, *kind;
  int32_t flags;  // bit 0 hidden, bit 1 present
};
extern const poi_type_st POITypeNames[];  // 33 rows, then a row with id 0

struct poi_enum_st {
  char *value;    // absent in an empty slot
  char *display;
  int16_t group;
};

struct poi_schema_attr_st {
  int32_t id;  // 0: empty slot
  int16_t table;
  char *name, *display, *tail, *column, *noword;
  uint32_t type;
  int32_t alias_id, ts_from, ts_until, filters;
  int32_t qual[3], qual_count;
  poi_enum_st *enums;
  int32_t enum_count;
};

struct poi_oc_subgroup_st {
  char *display;
  int32_t *attrs;
  int32_t attr_count;
  int32_t flags;  // 2 repeat
};

struct poi_oc_group_st {
  char *display, *display2;
  poi_oc_subgroup_st *subgroups;
  int32_t count;
};

struct poi_oc_st {
  int32_t id;
  char *name;  // absent: empty slot
  poi_oc_group_st *groups;
  int32_t group_count;
};

struct poi_source {
  int32_t id;
  uint32_t flags;
  char *name, *display, *sub;
  uint64_t update_ts;
  poi_schema_attr_st *attrs;
  int32_t attr_count;
  poi_oc_st *ocs;
  int32_t oc_count;
  uint32_t table_flags[4];
  int32_t icon2_attr, icon2_start, icon2_end;
  int32_t poi_count;
  void *account;  // community account, owned by the community client
  BF_KEY *key;    // owned; keyed sources only
};

struct poi_attr_st {
  int32_t id;
  int32_t type;  // type word & 0xfff
  union {
    char *text;
    int32_t i;
    double d;
    int64_t t;
    int16_t *menum;
  } v;
  int32_t count;  // menum entries
};

struct poi_record_st {
  int16_t table;
  int32_t id;
  poi_attr_st *values;
  int32_t count;
};

struct poi_st {
  uint32_t flags;
  double lon, lat;
  double px, py;  // grid pixel position of the current POI, for grid generation gen
  int32_t id;
  char *name;
  int32_t type;
  int16_t icon;
  int16_t sym;  // symbol drawn for the current POI
  int16_t source, oc;
  uint8_t rating;
  int16_t ratings;
  poi_record_st *records;
  int32_t record_count;
  unsigned gen;  // grid generation of px, py; 0 none
};

struct poi_icon2_st {
  int16_t icon, icon2;
  int64_t start, end;
};

struct poi_min_st {
  uint32_t flags;  // bit 0 hidden
  uint32_t id;
  double lon, lat, lon_rad, merc_y, px, py;
  uint32_t type;
  int16_t icon, source, oc;
  char *name;
  poi_icon2_st *icon2;
};

struct poi_mgr_st;
struct grid_st;

struct poi_cell_st {
  uint8_t flags;  // bit 0 loaded
  int32_t depth;
  double minx, miny, maxx, maxy;
  int32_t scale;
  poi_min_st *pois;
  int32_t count, cap;
  conf_st *conf;
  grid_st *grid;
  poi_mgr_st *mgr;
  unsigned trans_epoch;
  int32_t index;
  unsigned refs;
  poi_cell_st *lnext, **lprev;
  poi_cell_st *rnext, **rprev;
};

#define POI_MGR_READY 0x1
#define POI_MGR_DBOPEN 0x2

struct poi_mgr_st {
  int32_t flags;
  poi_source **sources;
  int32_t source_count;
  poi_cell_st **cells;
  int32_t cell_count, cell_cap;
  sqlite3 *db;
  char *db_path;
  db_node_st *index;
  pthread_mutex_t cell_lock, tile_lock, db_lock;  // db_lock recursive: a batch holds it whole
  int32_t locks_made;
  conf_st *conf;
  grid_st *grid;
  poi_cell_st *loaded, *retired;
  poi_type_st types[40];
  int32_t type_count;
  poi_st *current;     // read and changed on the GUI thread only
  char *label[4];      // label lines of the current POI (owned)
  int32_t label_count;
  int32_t batch;       // open batches (POIBeginSave without its POIEndSave)
  int32_t db_was_bad;  // 1: a damaged database was set aside at the last open, as db_bad_path
  char db_bad_path[1024];  // the name it was set aside as (misc_keepaside: ".bad", ".bad.1" ...)
  void *save_stmts;    // the database's kept store statements (poidb.cpp); freed when it closes
  void *cell_counts;   // each source's POI counts by grid cell and by type (poidb.cpp); freed when it closes
  int32_t db_stamped;  // 1: the file is as this program stamped it when it last wrote it (poidb.cpp)
};

// POI progress callback: stage, total, done, user data; non-zero at stage 6 stops a load.
typedef int (*poi_notify_fn)(int stage, int total, int done, void *user);

// ---- Types (poitypes.cpp) ----
// Type id of a full name ("Business:Marina"); 0 for no name, an unknown category or "Unknown".
int32_t POITypeName2Id(const char *name);
// Full name of the row with exactly this id, cut to size; empty when none. 0, RC_BAD_ARGUMENT without buffer.
int POITypeId2Name(int32_t type, char *buffer, int size);
// Most specific name of the row; empty when none. 0, RC_BAD_ARGUMENT without buffer.
int POITypeId2LastName(int32_t type, char *buffer, int size);
// POI symbol id drawn for a type.
int auxPOITypeId2IconId(int32_t type);

// ---- Sources and schemas (poisource.cpp) ----
// Loads every poi_source of the file at path (or of text) into the manager's table. 0; RC_BAD_ARGUMENT
// missing manager or both inputs; RC_NOT_FOUND no file; RC_MALFORMED unparsable or a bad definition;
// RC_EXISTS an id already loaded; RC_NO_MEMORY. Sources stored before an error stay loaded.
int POILoadSourceXML(poi_mgr_st *mgr, const char *path, const char *text);
int auxPOIParseSource(mxml_node_t *element, poi_source *src, poi_mgr_st *mgr);
int auxPOIParseSchema(mxml_node_t *element, poi_source *src, poi_mgr_st *mgr);
// Free what the record owns and clear it (the owner frees the record). 0, RC_BAD_ARGUMENT for null.
int POIFreeSource(poi_source *src);
int POIFreeSchemaAttr(poi_schema_attr_st *attr);
int POIFreeOC(poi_oc_st *oc);
// Column type of a type word: "text", "integer", "real", or null.
const char *auxPOIAttrType2DB(uint32_t type);
poi_source *auxPOIFindSourceByName(poi_mgr_st *mgr, const char *name);
poi_schema_attr_st *auxPOIFindSAttrByName(poi_source *src, const char *name);
poi_oc_st *auxPOIFindOCByName(poi_source *src, const char *name);
// First value with the attribute id from *rec (null: record 0); flags bit 0: that record only.
// *rec := the record where it was found. Null when none.
poi_attr_st *auxPOIFindAttrById(poi_st *poi, int32_t id, int32_t *rec, int flags);
poi_attr_st *auxPOIFindAttrByName(poi_st *poi, poi_source *src, const char *name, int32_t *rec, int flags);
// Fills one value from a text. 0 or RC_NOT_FOUND.
int auxPOIString2Attr(poi_attr_st *value, const poi_schema_attr_st *def, const char *text);
// Entries of a multi-choice text (caller frees), *count := their number; null when none.
int16_t *auxPOIParseMEnum(const char *text, int32_t *count);
// Appends one value (key: id or name) to a record; flags bit 0 admits ext. 0, RC_BAD_ARGUMENT, RC_NO_MEMORY,
// RC_NOT_FOUND.
int auxPOIParseAttr(poi_record_st *rec, const char *key, const char *text, poi_source *src, int flags);
// Free a POI's name and values (POIFreePOI) or its values only (POIFreePOIAttrs), then clear.
int POIFreePOI(poi_st *poi);
int POIFreePOIAttrs(poi_st *poi);
// Text of the built-in default source.
extern const char *const poi_default_source;

// ---- Database (poidb.cpp) ----
// Opens (creating) the database. A file that no program changed since this one stamped it
// (POIDBStamp; mgr->db_stamped := 1) is taken as sound; any other is checked whole first, and its
// map tables are counted against their main tables by POIDBCheckSchema. One failing the check is
// set aside with its journal under the first free name of path.bad, path.bad.1 ...
// (mgr->db_bad_path; an earlier damaged copy stays) and a new one started (mgr->db_was_bad := 1).
// 0 or RC_FILE.
int POIDBOpen(poi_mgr_st *mgr, const char *path);
int POIDBClose(poi_mgr_st *mgr);
// Batch of stores: takes the database lock until POIEndSave. 0 or RC_BAD_ARGUMENT.
int POIBeginSave(poi_mgr_st *mgr);
// Commits the batch; one that cannot be committed is rolled back. 0 or RC_BAD_ARGUMENT (rolled back).
int POIEndSave(poi_mgr_st *mgr);
// Ends the batch undoing everything since its last commit (after a database failure). 0 or RC_BAD_ARGUMENT.
int POIAbortSave(poi_mgr_st *mgr);
// Stores or deletes one POI with its map row; seq counts the batch from 1 (every 3,000 commits).
// 0; RC_MALFORMED unknown source or value type, RC_NO_MEMORY, RC_BAD_ARGUMENT a statement failed
// (the POI's records before it stay); RC_FILE the database file itself failed (a full disk, an I/O error) or
// the batch was undone: nothing more can be stored, and the batch is ended with POIAbortSave.
int POISaveToDB(poi_mgr_st *mgr, poi_st *poi, int seq);
int auxPOISaveRecordToDB(poi_mgr_st *mgr, poi_source *src, poi_st *poi, poi_record_st *rec);
// Rebuilds the map table from the main table, then vacuums. 0 or RC_BAD_ARGUMENT.
int POIRemapDB(poi_mgr_st *mgr, poi_source *src);
// Number of tables of that name (0 or 1), or RC_BAD_ARGUMENT.
int auxPOIDBHasTable(poi_mgr_st *mgr, const char *table);
int POIDBCreateTable(poi_mgr_st *mgr, poi_source *src, int t, int map_only);
// Derives a definition's column name. 0; RC_BAD_ARGUMENT no name; RC_EXISTS already derived; RC_NO_MEMORY.
int auxPOISchemaAttrName2DB(poi_schema_attr_st *def);
// Brings a source's tables and columns up to its schema. 0, RC_BAD_ARGUMENT, RC_MALFORMED.
int POIDBCheckSchema(poi_mgr_st *mgr, poi_source *src);
// Drops a source's tables and re-creates them empty, then rebuilds the tree. 0 or a code.
int POIDBErase(poi_mgr_st *mgr, poi_source *src);
// Reads one POI in full (flags bit 0: main row only). New POI (caller frees with POIFreePOI
// and free) or null.
poi_st *POILoadFromDB(poi_mgr_st *mgr, poi_source *src, int32_t id, int flags);
// The POIs of every loaded source counted in a grid of 2^depth x 2^depth cells (the cells of the
// tree at that depth, row-major from the south-west; grid zero-filled by the caller, depth 0-10),
// by the tree's rule for a POI on a cell edge; sets each source's POI count and the present bit of
// its types. The counts are kept with the database: a source's POIs are read only after they
// changed. The caller holds neither lock of the manager. 0, RC_BAD_ARGUMENT, RC_NO_MEMORY.
int POIDBGridCounts(poi_mgr_st *mgr, int depth, uint32_t *grid);
// Keeps the counts with the database and stamps the file (with the type flags when types is 1),
// in one transaction: an open of an unchanged stamped file then neither checks every page nor
// counts every table. 0 or RC_BAD_ARGUMENT.
int POIDBStamp(poi_mgr_st *mgr, int types);
// Fills cells with POI summaries. Flags: bit 0 names from the main tables, bit 1 mark present
// types, bit 2 count POIs per source. 0, RC_BAD_ARGUMENT, RC_NO_MEMORY, RC_MALFORMED.
int POILoadCellFromDB(poi_mgr_st *mgr, poi_cell_st **cells, int count, int flags);

// ---- Manager and cell tree (poimgr.cpp) ----
// Loads the sources (built-in, then user_sources when given) and opens db_path when the file
// exists. 0, or the tolerated RC_NOT_FOUND/RC_EXISTS of the user file; other codes on failure.
int POIMgrInit(poi_mgr_st *mgr, conf_st *conf, const char *db_path, const char *user_sources);
// Opens the database (creating it), loads types, checks schemas, builds the tree. RC_EXISTS ready.
int POIMgrInitData(poi_mgr_st *mgr);
int POIMgrFree(poi_mgr_st *mgr);
int POILoadTypes(poi_mgr_st *mgr);
int POISaveTypes(poi_mgr_st *mgr);
int POIUpdateFlags(poi_mgr_st *mgr);
int POICellUpdateFlags(poi_mgr_st *mgr, poi_cell_st *cell);
int POICellTreeBuild(poi_mgr_st *mgr);
int POICellTreeDoOneCell(poi_mgr_st *mgr, poi_cell_st *root);
poi_cell_st *POIMakeCell(poi_mgr_st *mgr, poi_cell_st *parent, int quadrant);
int POIMgrRebuildDb(poi_mgr_st *mgr);
int POIMgrFreeDb(poi_mgr_st *mgr);
int POIAddCell(poi_mgr_st *mgr, poi_cell_st *cell);
int POICellIndexCompact(poi_mgr_st *mgr);
int POIDeleteCell(poi_mgr_st *mgr, poi_cell_st *cell);
int POIFreeCell(poi_cell_st *cell);
int POIFreeCellData(poi_cell_st *cell);
int POICopyMin(poi_min_st *dst, const poi_min_st *src);
int POICellRefUp(poi_cell_st *cell);
int POICellRefDown(poi_cell_st *cell);
int POIReleaseCells(poi_mgr_st *mgr);
int POIFreeCells(poi_mgr_st *mgr);
// Deepest leaf at {lon, lat} or null.
poi_cell_st *POIGetCellByLL(poi_mgr_st *mgr, const double *pt);
// Display scale of a leaf box holding n POIs.
int POICellScale(double minx, double miny, double maxx, double maxy, int n);

// ---- File import (poiload.cpp) ----
poi_st *auxPOIParsePOI(mxml_node_t *wpt, poi_mgr_st *mgr, int source);
// Streams a file into the database, then remaps. 0 or a code; a damaged document keeps the
// POIs stored before the error and returns RC_MALFORMED. *done (may be null) := wpt elements read.
int POILoadFileXML(poi_mgr_st *mgr, const char *path, int source, poi_notify_fn cb, void *user);
// What a file import did, for the words told to the user.
struct poi_load_info_st {
  int32_t done;     // wpt elements read
  int32_t stored;   // POIs stored and committed
  int32_t skipped;  // POIs rejected or not stored
  int32_t source;   // the source used; RC_BAD_ARGUMENT none
  int32_t line;     // a document that is not well-formed: the line where reading stopped (0 unknown)
  char what[160];   // why the import stopped, in words; empty after success
};
// POILoadFileXML telling what it did in info (optional; cleared first). A document without any
// element, or that is not well-formed (text outside the root element, a root never closed ...),
// gives RC_MALFORMED and keeps the POIs stored before the fault; a failure of the database file (a full
// disk) stops the import with RC_FILE and undoes the POIs since the last commit. Every POI is stored with
// its map row, so that what is stored is drawn after any of these.
int POILoadFileXMLInfo(poi_mgr_st *mgr, const char *path, int source, poi_notify_fn cb, void *user,
                       poi_load_info_st *info);
// The outcome in words: "Done: N POIs stored." after success; else what failed (with its line)
// and what was stored, as "Line 3: text outside the root element. 50 POIs stored.". 0; RC_BAD_ARGUMENT for
// a missing argument.
int POILoadInfoText(int rc, const poi_load_info_st *info, char *buffer, int size);
int POILoadFileXML2(poi_mgr_st *mgr, const char *path, int source, poi_notify_fn cb, void *user, int *done,
                    int *used_source);
int POILoadStringXML(poi_mgr_st *mgr, const char *text, int source, poi_notify_fn cb, void *user);
// As POILoadStringXML; flags bit 0: the document is for that source only, and a wj:source naming
// another one is refused (RC_MALFORMED, nothing stored after it; RC_BAD_ARGUMENT without the source).
int POILoadStringXML2(poi_mgr_st *mgr, const char *text, int source, poi_notify_fn cb, void *user, int flags);
int POILoadXML(poi_mgr_st *mgr, mxml_node_t *element, int source, poi_notify_fn cb, void *user);
int POIRemapDataXML(poi_mgr_st *mgr, poi_source *src, poi_notify_fn cb, void *user);

// ---- Information pages ----

// Tabbed HTML pages of one POI, one page per group of its object class. Owned by the caller.
struct poi_pages_st {
  uint32_t flags, id;
  uint16_t source;
  uint32_t type;
  char **pages;  // owned texts, group order
  int32_t count;
};

// Pages of poi (null: the empty page); options bit 0 uses the groups' display2 titles for the tabs.
// Names and values are escaped for & < > and the double quote; a url value is a link only for http
// and https, else escaped text. Null for a missing manager, a source or object class that is out of
// range or empty, or no memory. Free with POIFreePages.
poi_pages_st *POIToHtml(poi_st *poi, poi_mgr_st *mgr, int options);
// The empty page alone (as POIToHtml without a POI). Null without memory.
poi_pages_st *POIEmptyHtml(poi_mgr_st *mgr);
// Frees the texts, the page list and the record; null is accepted. 0.
int POIFreePages(poi_pages_st *pages);
// Appends one subgroup box from record *rec on; *rec := the record rendered. 0 written, RC_NOT_FOUND nothing
// written, RC_BAD_ARGUMENT missing argument, RC_NO_MEMORY.
int auxPOISubToHTML(poi_st *poi, const poi_oc_subgroup_st *sub, astr32_st *out, poi_source *src, const conf_st *conf,
                    int32_t *rec);
// Appends the text of one value by its definition's type (conf may be null). 0; RC_BAD_ARGUMENT missing
// argument, RC_NO_MEMORY.
int auxPOIAttr2Html(const poi_attr_st *value, const poi_schema_attr_st *def, astr32_st *out, const conf_st *conf);
// Appends the expansion of a link template (the text of a url value) to out: the pieces between
// percent signs are alternately literal text and attribute names; a name gives the POI's value of
// that attribute (of the aliased one for an alias), looked for from record rec on, then from
// record 0, in its link form (auxPOIAttr2Str); an unknown name or a missing value gives nothing.
// 0; RC_BAD_ARGUMENT missing argument (conf included), RC_NO_MEMORY.
int POIAttrSubst(const poi_attr_st *value, poi_st *poi, poi_source *src, astr32_st *out, const conf_st *conf,
                 int32_t rec);
// Appends one value's link form: str percent-encoded, int "%d", real, lat and lon "%f", enum its
// entry's value, menum the values of its entries of 0 or more joined by ", ", time and date the
// seconds since 1970; url and icon nothing. 0; RC_BAD_ARGUMENT missing argument, RC_NO_MEMORY.
int auxPOIAttr2Str(const poi_attr_st *value, const poi_schema_attr_st *def, astr32_st *out, const conf_st *conf);

// ---- Drawing and picking (poidraw.cpp) ----
struct tile_st;
struct view_st;
struct loader_st;

#define POI_DF_HIDE 0x800u  // display flag word: points of interest hidden
#define POI_OVERLAY "poi"   // row name in the view's and the loader's overlay tables

// Adds one layer entry (a reference held) per POI cell that meets the tile widened by 75 pixels and
// whose display scale is not below the grid's, loading unloaded cells first. RC_BAD_ARGUMENT missing manager,
// settings, tile or grid; RC_NOT_FOUND not ready; 0 when POIs are hidden; else 0 or the index's or loader's
// code. A cell whose entry cannot be added keeps no reference from it (RC_NO_MEMORY returned).
int POIGetTile(poi_mgr_st *mgr, tile_st *tile);
// Pixel positions and current symbols of a cell's POIs for the grid. 0; RC_BAD_ARGUMENT missing argument.
int POIGridTransform(poi_cell_st *cell, grid_st *grid);
// Draws a cell's visible POIs onto the tile. 0; RC_BAD_ARGUMENT missing argument or a cell without settings.
int POIDrawTile(tile_st *tile, poi_cell_st *cell);
// Draws the current POI, its highlight and its label through view->cr (GUI thread). 0, also when
// nothing is drawn; RC_BAD_ARGUMENT missing argument; RC_NOT_FOUND not ready or no POI current.
int POIDrawCurrent(poi_mgr_st *mgr, view_st *view);
// Makes a POI current; mode bits: 1 clear only, 2 toggle on a repeated activation, 4 reload.
// 0; RC_BAD_ARGUMENT missing manager or settings, or the POI cannot be loaded (none is current then);
// RC_NOT_FOUND not ready; RC_MALFORMED source id out of range or empty.
int POIActivatePOI(poi_mgr_st *mgr, int source, int32_t id, int mode);
// Picks the POI nearest to view pixel (x, y) within the pick tolerance (settings touch_2, 15 when
// not positive) in the deepest cell at the point, and activates it (mode 2, plus 1 for a hidden
// one). RC_BAD_ARGUMENT missing arguments; RC_NOT_FOUND not ready, hidden, off the chart or nothing found;
// else the activation's result.
int POIActivateXY(view_st *view, poi_mgr_st *mgr, int x, int y);
// Frees the current POI and its label lines. 0, RC_BAD_ARGUMENT for null.
int POIClearCurrent(poi_mgr_st *mgr);
// Registers the current POI's drawing with the frame composer (frame pass), the POI cells as tile
// layers with the loader (selection, release) and the operations on POI layer entries for every
// loader; view or loader may be null. 0; RC_BAD_ARGUMENT for a null manager; else the table's code.
int POIRegisterOverlay(poi_mgr_st *mgr, view_st *view, loader_st *loader);
// Stars of a rating, index 0..5.
extern const char *const arrRateStars[6];

// ---- Source downloads (poidl.cpp) ----

// One download list; owned by the caller, freed with POIDLFree.
struct poi_dl_info_st {
  char *text;   // owned; may be absent
  char **urls;  // owned, NULL-terminated; fetched in list order
};

// State of POIDLNotifyFun: flags bit 0 reports done + offset against the whole size.
struct poi_dl_notify_st {
  int32_t flags;
  poi_notify_fn cb;
  void *user;
  int32_t offset, size;
};

// HTTP progress to POI stages (1 resolving, 2 connecting, 3 everything later) for state (a
// poi_dl_notify_st). The callback's answer (non-zero cancels); 0 without state or callback.
int POIDLNotifyFun(int stage, int total, int done, void *state);
// Fetches, unpacks and loads every file of the list into the download source, then rebuilds its
// map table and the tree and stores the update time. 0; RC_BAD_ARGUMENT missing argument, no settings or not
// a download source; RC_NO_MEMORY a file that unpacks to nothing; else the first failure's code (the HTTP
// client's, the unpacker's, or the load's: POIs of the files loaded before stay, nothing is
// remapped and the time is not stored). A data document naming another source gives RC_MALFORMED.
int POIDLGetData(poi_mgr_st *mgr, poi_source *src, poi_dl_info_st *list, poi_notify_fn cb, void *user);
// Unpacks one downloaded archive (a ZIP of one member, len bytes) and loads its document into
// src, for that source only. 0; RC_BAD_ARGUMENT missing argument; the unpacker's code (RC_NO_MEMORY,
// RC_TOO_LARGE, RC_MALFORMED); RC_NO_MEMORY a member that unpacks to nothing; else the load's code (POIs
// stored before an error stay).
int POIDLLoadArchive(poi_mgr_st *mgr, poi_source *src, const void *data, int len, poi_notify_fn cb, void *user);
// Stores the source's update time in st_dlinfo. 0; RC_BAD_ARGUMENT not a download source or a database error.
int POIDLSaveTS(poi_mgr_st *mgr, poi_source *src);
// Creates st_dlinfo when missing. 0 or RC_BAD_ARGUMENT.
int POIDLCheckSchema(poi_mgr_st *mgr, poi_source *src);
// Frees the text and the URLs and clears both. 0; RC_BAD_ARGUMENT for null.
int POIDLFree(poi_dl_info_st *list);
// Copies the "PDL" element's urls attribute of a settings tree into the settings record; a text
// that does not fit leaves the field as it was. 0; RC_BAD_ARGUMENT for null.
int POIDLConfRead(conf_st *conf, mxml_node_t *tree);
// The download list of the settings (zero-filled by the caller, freed with POIDLFree): one URL
// for each blank-separated word, none when the setting is empty. 0; RC_BAD_ARGUMENT for null; RC_NO_MEMORY.
int POIDLConfList(const conf_st *conf, poi_dl_info_st *list);

#endif
