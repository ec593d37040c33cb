// POI database: per-source tables kept in step with the schemas, batched stores, reads of one POI and of map cells.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/files.h"
#include "base/hash.h"
#include "base/log.h"
#include "base/rc.h"
#include "base/thr.h"
#include "base/md5.h"
#include "poi/acclient.h"
#include "poi/poi.h"

namespace {

std::string Table(const poi_source *src, int t) { return "st" + std::to_string(src->id) + "n" + std::to_string(t); }
std::string MapTable(const poi_source *src) { return "st" + std::to_string(src->id) + "map"; }
// POIs of one load stored with the map table's position index in place; the rest without it.
const int kUnindexedAfter = 10000;
// The map table's index on the position: cells and boxes are read by a range of it.
std::string MapIndexSql(const poi_source *src) {
  return "create index if not exists " + MapTable(src) + "_ll on " + MapTable(src) + " (lat, lon);";
}

// A quoted identifier.
std::string Q(const char *name) {
  std::string r = "\"";
  for (const char *p = name; *p; p++) {
    if (*p == '"') r += '"';
    r += *p;
  }
  return r + "\"";
}

int Exec(poi_mgr_st *mgr, const std::string &sql) {
  ThrGuard l(&mgr->db_lock);
  char *err = nullptr;
  int rc = sqlite3_exec(mgr->db, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    rc_log_output(RC_LOG_WARNING, "POI DB: %s: %s\n", sql.c_str(), err ? err : "error");
    sqlite3_free(err);
    return RC_BAD_ARGUMENT;
  }
  return 0;
}

bool HasColumn(const poi_schema_attr_st *d) {
  return d->id && d->name && !d->alias_id && !(d->type & POI_AF_EXT) && auxPOIAttrType2DB(d->type);
}

// Stored icon of a symbol id.
int StoredIcon(int icon) { return icon >= 0 ? icon - 1 : -1; }

bool ValidUtf8(const char *t) { return misc_utf8_validate(t, -1, nullptr) == 0; }

// The store statements of the database, prepared once per text (a record's column list) and kept
// until the database is closed: an import stores every POI with one of a few texts.
struct StmtCache {
  std::unordered_map<std::string, sqlite3_stmt *> map;
};
const size_t kStmtCacheMax = 256;  // texts kept; more are rare (columns present differ per record)

void FreeStmts(poi_mgr_st *mgr) {
  StmtCache *c = (StmtCache *)mgr->save_stmts;
  if (!c) return;
  for (auto &e : c->map) sqlite3_finalize(e.second);
  delete c;
  mgr->save_stmts = nullptr;
}

// The kept statement of the text, prepared on first use; reset with no bindings. Null when it
// cannot be prepared or memory runs out. The caller holds the database lock.
sqlite3_stmt *KeptStmt(poi_mgr_st *mgr, const std::string &sql) {
  StmtCache *c = (StmtCache *)mgr->save_stmts;
  if (!c) {
    c = new (std::nothrow) StmtCache;
    if (!c) return nullptr;
    mgr->save_stmts = c;
  }
  auto it = c->map.find(sql);
  if (it != c->map.end()) return it->second;
  if (c->map.size() >= kStmtCacheMax) {
    for (auto &e : c->map) sqlite3_finalize(e.second);
    c->map.clear();
  }
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v3(mgr->db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return nullptr;
  }
  try {
    c->map.emplace(sql, st);
  } catch (...) {
    sqlite3_finalize(st);
    return nullptr;
  }
  return st;
}

// Each source's POIs counted by grid cell and by type; a source whose POIs changed has none.
struct SrcCounts {
  int depth = -1;  // -1: not counted; -2: not counted, and changed since the file was opened
  int64_t pois = 0;
  std::vector<uint32_t> cells;  // 4^depth, row-major from the south-west
  std::map<int32_t, uint32_t> types;
};
struct Counts {
  std::unordered_map<int, SrcCounts> src;
};

Counts *GetCounts(poi_mgr_st *mgr) {
  if (!mgr->cell_counts) mgr->cell_counts = new (std::nothrow) Counts;
  return (Counts *)mgr->cell_counts;
}

void FreeCounts(poi_mgr_st *mgr) {
  delete (Counts *)mgr->cell_counts;
  mgr->cell_counts = nullptr;
}

// The source's POIs changed: they are counted again when next asked for, never taken from the
// counts kept with the database (-2).
void CountsChanged(poi_mgr_st *mgr, const poi_source *src) {
  Counts *c = GetCounts(mgr);
  try {
    if (c) c->src[src->id].depth = -2;
  } catch (const std::bad_alloc &) {
    mgr->db_stamped = 0;  // then no kept counts are taken at all
  }
}

// The grid cell of a point at a depth, by the tree's halving (a point on a middle line belongs to
// the east or north half); -1 outside the world's box.
int64_t GridCell(double lon, double lat, int depth) {
  if (!(lon >= -180 && lon <= 180 && lat >= -90 && lat <= 90)) return -1;
  double minx = -180, maxx = 180, miny = -90, maxy = 90;
  int64_t cx = 0, cy = 0;
  for (int d = 0; d < depth; d++) {
    double mx = (minx + maxx) / 2, my = (miny + maxy) / 2;
    cx <<= 1;
    cy <<= 1;
    if (lon >= mx) cx |= 1, minx = mx;
    else maxx = mx;
    if (lat >= my) cy |= 1, miny = my;
    else maxy = my;
  }
  return (cy << depth) | cx;
}

// Counts a source's POIs from its map table (every row read once). 0, -1, -9.
int CountSource(poi_mgr_st *mgr, const poi_source *src, int depth, SrcCounts *out) {
  try {
    out->cells.assign((size_t)1 << (2 * depth), 0);
    out->types.clear();
    out->pois = 0;
    std::string sql = "select lat, lon, type from " + MapTable(src) +
                      " not indexed where lat >= -90 and lat <= 90 and lon >= -180 and lon <= 180;";
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(mgr->db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      sqlite3_finalize(st);
      return RC_BAD_ARGUMENT;
    }
    int s;
    while ((s = sqlite3_step(st)) == SQLITE_ROW) {
      int64_t k = GridCell(sqlite3_column_double(st, 1), sqlite3_column_double(st, 0), depth);
      if (k < 0) continue;
      out->cells[(size_t)k]++;
      out->pois++;
      out->types[sqlite3_column_int(st, 2)]++;
    }
    sqlite3_finalize(st);
    if (s != SQLITE_DONE) return RC_BAD_ARGUMENT;
  } catch (const std::bad_alloc &) {
    return RC_NO_MEMORY;
  }
  out->depth = depth;
  return 0;
}

void Put32(std::string *b, uint32_t v) {
  for (int i = 0; i < 4; i++) b->push_back((char)(v >> (8 * i)));
}
uint32_t Get32(const unsigned char *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The counts kept with the database for a source at that depth; false when there are none that
// hold together (the caller counts the POIs).
bool KeptCounts(poi_mgr_st *mgr, const poi_source *src, int depth, SrcCounts *out) {
  sqlite3_stmt *st = nullptr;
  bool ok = false;
  if (sqlite3_prepare_v2(mgr->db, "select depth, pois, cells, types from st_cellcount where src_id = ?;", -1, &st,
                         nullptr) == SQLITE_OK) {
    sqlite3_bind_int(st, 1, src->id);
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) == depth) {
      const unsigned char *cb = (const unsigned char *)sqlite3_column_blob(st, 2);
      size_t cn = (size_t)sqlite3_column_bytes(st, 2);
      const unsigned char *tb = (const unsigned char *)sqlite3_column_blob(st, 3);
      size_t tn = (size_t)sqlite3_column_bytes(st, 3);
      int64_t pois = sqlite3_column_int64(st, 1), sum = 0, tsum = 0;
      size_t cells = (size_t)1 << (2 * depth);
      ok = cn % 8 == 0 && tn % 8 == 0;
      try {
        out->cells.assign(cells, 0);
        out->types.clear();
        for (size_t i = 0; ok && i < cn; i += 8) {
          uint32_t k = Get32(cb + i), n = Get32(cb + i + 4);
          ok = k < cells;
          if (ok) out->cells[k] += n, sum += n;
        }
        for (size_t i = 0; ok && i < tn; i += 8) {
          uint32_t n = Get32(tb + i + 4);
          out->types[(int32_t)Get32(tb + i)] += n;
          tsum += n;
        }
      } catch (const std::bad_alloc &) {
        ok = false;
      }
      ok = ok && sum == pois && tsum == pois;
      out->pois = pois;
    }
  }
  sqlite3_finalize(st);
  out->depth = ok ? depth : -1;
  return ok;
}

// The file change counter of the database's header as it is on disk. 0 or RC_BAD_ARGUMENT.
int FileCounter(sqlite3 *db, uint32_t *out) {
  sqlite3_file *f = nullptr;
  unsigned char b[4];
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &f) != SQLITE_OK || !f || !f->pMethods ||
      f->pMethods->xRead(f, b, 4, 24) != SQLITE_OK)
    return RC_BAD_ARGUMENT;
  *out = (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
  return 0;
}

// True when the file is as this program stamped it: its user version is its change counter (a
// write by any program moves the counter), it keeps a rollback journal (whose writes move it) and
// is as long as its header says. The caller opens it only after this, and not when a journal is
// left beside it.
bool FileStamped(const char *path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char h[100];
  struct stat sb;
  bool ok = pread(fd, h, sizeof h, 0) == (ssize_t)sizeof h && fstat(fd, &sb) == 0;
  close(fd);
  if (!ok || memcmp(h, "SQLite format 3", 16) != 0 || h[18] != 1 || h[19] != 1) return false;
  auto be32 = [&](int o) { return (uint32_t)h[o] << 24 | (uint32_t)h[o + 1] << 16 | (uint32_t)h[o + 2] << 8 | h[o + 3]; };
  uint32_t page = (uint32_t)h[16] << 8 | h[17];
  if (page == 1) page = 65536;
  uint32_t counter = be32(24), pages = be32(28), valid_for = be32(92), user = be32(60);
  return user != 0 && counter == user && valid_for == counter && (long long)sb.st_size == (long long)pages * page;
}

}  // namespace

int POIDBOpen(poi_mgr_st *mgr, const char *path) {
  if (!mgr || !path) return RC_BAD_ARGUMENT;
  mgr->db_was_bad = 0;
  mgr->db_bad_path[0] = 0;
  std::string j = std::string(path) + "-journal", keep = j + ".keep";
  for (int attempt = 0; attempt < 2; attempt++) {
    // The file holds the community account: readable by its owner only.
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
    // The opening reads a journal left behind (and removes one it cannot use): a copy is kept
    // until the database has proved sound, to go with it when it is set aside.
    bool left = access(j.c_str(), F_OK) == 0;
    bool kept = attempt == 0 && left && misc_copy(j.c_str(), keep.c_str()) == 0;
    if (!kept) unlink(keep.c_str());  // one left by an open that was killed
    // A file unchanged since this program stamped it was sound then: not every page is read again.
    mgr->db_stamped = attempt == 0 && !left && FileStamped(path);
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      if (kept) unlink(keep.c_str());
      return RC_FILE;
    }
    bool ok = mgr->db_stamped;
    sqlite3_stmt *st = nullptr;
    if (!ok && sqlite3_prepare_v2(db, "PRAGMA quick_check;", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      const char *r = (const char *)sqlite3_column_text(st, 0);
      ok = r && strcmp(r, "ok") == 0;
    }
    sqlite3_finalize(st);
    if (ok) {
      if (kept) unlink(keep.c_str());
      mgr->db = db;
      return 0;
    }
    sqlite3_close(db);
    if (attempt) return RC_FILE;
    // Damaged: set aside under a free name (an earlier damaged copy is kept) with its journal
    // beside it, and a new one started.
    char bad[sizeof mgr->db_bad_path];
    if (misc_keepaside(path, bad, (int)sizeof bad) != 0) {
      if (kept) unlink(keep.c_str());
      return RC_FILE;
    }
    std::string bj = std::string(bad) + "-journal";
    const char *journal = kept ? keep.c_str() : j.c_str();
    if (access(journal, F_OK) == 0 && access(bj.c_str(), F_OK) != 0) rename(journal, bj.c_str());
    if (kept) unlink(keep.c_str());
    unlink(j.c_str());  // it belongs to the damaged copy, not to the new database
    rc_log_output(RC_LOG_ERROR, "POI DB: %s is damaged; moved aside as %s, a new database started\n", path, bad);
    snprintf(mgr->db_bad_path, sizeof mgr->db_bad_path, "%s", bad);
    mgr->db_was_bad = 1;
  }
  return RC_FILE;
}

int POIDBClose(poi_mgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  FreeStmts(mgr);  // first: a database with statements left does not close
  FreeCounts(mgr);
  mgr->db_stamped = 0;
  if (mgr->db) sqlite3_close(mgr->db);
  mgr->db = nullptr;
  return 0;
}

int POIBeginSave(poi_mgr_st *mgr) {
  if (!mgr || !mgr->db) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&mgr->db_lock);
  if (sqlite3_exec(mgr->db, "BEGIN TRANSACTION;", nullptr, nullptr, nullptr) != SQLITE_OK) {
    pthread_mutex_unlock(&mgr->db_lock);
    return RC_BAD_ARGUMENT;
  }
  mgr->batch++;
  return 0;
}

int POIEndSave(poi_mgr_st *mgr) {
  if (!mgr || !mgr->db || mgr->batch <= 0) return RC_BAD_ARGUMENT;
  int rc = sqlite3_exec(mgr->db, "END TRANSACTION;", nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : RC_BAD_ARGUMENT;
  // A batch that cannot be committed (a full disk) is undone whole: no transaction is left open.
  if (rc && !sqlite3_get_autocommit(mgr->db)) sqlite3_exec(mgr->db, "ROLLBACK;", nullptr, nullptr, nullptr);
  mgr->batch--;
  pthread_mutex_unlock(&mgr->db_lock);
  return rc;
}

int POIAbortSave(poi_mgr_st *mgr) {
  if (!mgr || !mgr->db || mgr->batch <= 0) return RC_BAD_ARGUMENT;
  if (!sqlite3_get_autocommit(mgr->db)) sqlite3_exec(mgr->db, "ROLLBACK;", nullptr, nullptr, nullptr);
  mgr->batch--;
  pthread_mutex_unlock(&mgr->db_lock);
  return 0;
}

int auxPOIDBHasTable(poi_mgr_st *mgr, const char *table) {
  if (!mgr || !mgr->db || !table) return RC_BAD_ARGUMENT;
  ThrGuard l(&mgr->db_lock);
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(mgr->db, "select count(type) from sqlite_master where type='table' and name=?;", -1, &st,
                         nullptr) != SQLITE_OK)
    return RC_BAD_ARGUMENT;
  sqlite3_bind_text(st, 1, table, -1, SQLITE_TRANSIENT);
  int n = -1;
  if (sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int(st, 0);
  sqlite3_finalize(st);
  return n;
}

int auxPOISchemaAttrName2DB(poi_schema_attr_st *d) {
  if (!d || !d->name) return RC_BAD_ARGUMENT;
  if (d->column) return RC_EXISTS;
  char *c = strdup(d->name);
  if (!c) return RC_NO_MEMORY;
  for (char *p = c; *p; p++)
    if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9'))) *p = '_';
  d->column = c;
  return 0;
}

int POIDBCreateTable(poi_mgr_st *mgr, poi_source *src, int t, int map_only) {
  if (!mgr || !mgr->db || !src || t < 0 || t > 3) return RC_BAD_ARGUMENT;
  std::string name = Table(src, t);
  if (!map_only) {
    std::string sql = "create table " + name +
                      (t == 0 ? " (id integer primary key, type integer, icon integer, oc integer"
                              : " (id integer primary key, ref_id integer");
    for (int i = 1; i < src->attr_count; i++) {
      poi_schema_attr_st *d = &src->attrs[i];
      if (d->table != t || !HasColumn(d)) continue;
      if (!d->column && auxPOISchemaAttrName2DB(d)) return RC_BAD_ARGUMENT;
      sql += ", " + Q(d->column) + " " + auxPOIAttrType2DB(d->type);
    }
    sql += ");";
    if (Exec(mgr, sql)) return RC_BAD_ARGUMENT;
    if (t > 0 && Exec(mgr, "create index " + name + "_idx on " + name + " (ref_id);")) return RC_BAD_ARGUMENT;
  }
  if (t == 0 &&
      (Exec(mgr, "create table " + MapTable(src) +
                    " (id integer primary key, type integer, icon integer, oc integer, lat real, lon real, icon2 "
                    "integer, icon2_start integer, icon2_end integer);") ||
                Exec(mgr, MapIndexSql(src))))
    return RC_BAD_ARGUMENT;
  return 0;
}

// The map table's columns and the main table's columns they are taken from.
static std::vector<std::pair<std::string, std::string>> auxMapPairs(const poi_source *src) {
  std::vector<std::pair<std::string, std::string>> p = {
      {"id", "id"}, {"type", "type"}, {"icon", "icon"}, {"oc", "oc"}, {"lat", "\"gpx_lat\""}, {"lon", "\"gpx_lon\""}};
  const char *extra[3] = {"icon2", "icon2_start", "icon2_end"};
  int32_t ids[3] = {src->icon2_attr, src->icon2_start, src->icon2_end};
  for (int k = 0; k < 3; k++) {
    if (ids[k] <= 0 || ids[k] >= src->attr_count || !src->attrs[ids[k]].column) continue;
    p.push_back({extra[k], Q(src->attrs[ids[k]].column)});
  }
  return p;
}

static void auxMapColumns(const poi_source *src, std::string *cols, std::string *sel) {
  cols->clear();
  sel->clear();
  for (auto &c : auxMapPairs(src)) {
    *cols += (cols->empty() ? "" : ", ") + c.first;
    *sel += (sel->empty() ? "" : ", ") + c.second;
  }
}

int POIRemapDB(poi_mgr_st *mgr, poi_source *src) {
  if (!mgr || !mgr->db || !src) return RC_BAD_ARGUMENT;
  std::string cols, sel;
  auxMapColumns(src, &cols, &sel);
  ThrGuard l(&mgr->db_lock);
  CountsChanged(mgr, src);
  // Only rows that differ from their main row are written: most have been written with it (a
  // column the source does not fill must be empty, as a replaced row would have it).
  std::string same = "m.id = n.id";
  auto pairs = auxMapPairs(src);
  for (const char *c : {"type", "icon", "oc", "lat", "lon", "icon2", "icon2_start", "icon2_end"}) {
    auto it = std::find_if(pairs.begin(), pairs.end(), [&](const auto &p) { return p.first == c; });
    same += std::string(" and m.") + c + (it != pairs.end() ? " is n." + it->second : std::string(" is null"));
  }
  if (Exec(mgr, "replace into " + MapTable(src) + " (" + cols + ") select " + sel + " from " + Table(src, 0) +
                    " n where not exists (select 1 from " + MapTable(src) + " m where " + same + ");"))
    return RC_BAD_ARGUMENT;
  Exec(mgr, MapIndexSql(src));  // after a large load: made in one sorted pass
  return Exec(mgr, "vacuum;");
}

// The map row of one main row, written in the same transaction as the main row so that a batch
// cut short (a kill, a full disk) never leaves stored POIs that are not drawn. 0 or RC_BAD_ARGUMENT.
static int auxPOIMapRow(poi_mgr_st *mgr, poi_source *src, sqlite3_int64 id) {
  std::string cols, sel;
  auxMapColumns(src, &cols, &sel);
  ThrGuard l(&mgr->db_lock);
  sqlite3_stmt *st = KeptStmt(mgr, "replace into " + MapTable(src) + " (" + cols + ") select " + sel + " from " +
                                        Table(src, 0) + " where id = ?;");
  if (!st) return RC_BAD_ARGUMENT;
  sqlite3_bind_int64(st, 1, id);
  int rc = sqlite3_step(st) == SQLITE_DONE ? 0 : RC_BAD_ARGUMENT;
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  return rc;
}

// Rows of a table; -1 when it cannot be counted.
static long long auxPOICount(poi_mgr_st *mgr, const std::string &table) {
  sqlite3_stmt *st = nullptr;
  long long n = -1;
  std::string sql = "select count(*) from " + table + ";";
  if (sqlite3_prepare_v2(mgr->db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    n = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return n;
}

int POIDBCheckSchema(poi_mgr_st *mgr, poi_source *src) {
  if (!mgr || !mgr->db || !src) return RC_BAD_ARGUMENT;
  ThrGuard l(&mgr->db_lock);
  for (int i = 1; i < src->attr_count; i++) {
    poi_schema_attr_st *d = &src->attrs[i];
    if (!d->id) continue;
    if (!d->column && d->name) auxPOISchemaAttrName2DB(d);
    if (!HasColumn(d)) continue;
    int t = d->table;
    std::string name = Table(src, t);
    if (!(src->table_flags[t] & 1)) {
      if (auxPOIDBHasTable(mgr, name.c_str()) == 0) POIDBCreateTable(mgr, src, t, 0);
      if (auxPOIDBHasTable(mgr, name.c_str()) != 1) return RC_MALFORMED;
      src->table_flags[t] |= 1;
    }
    const char *decl = nullptr;
    if (sqlite3_table_column_metadata(mgr->db, nullptr, name.c_str(), d->column, &decl, nullptr, nullptr, nullptr,
                                      nullptr) == SQLITE_OK) {
      if (!decl || strcasecmp(decl, auxPOIAttrType2DB(d->type)) != 0) {
        rc_log_output(RC_LOG_ERROR, "DB: Column %s type mismatch\n", d->column);
        return RC_MALFORMED;
      }
    } else if (Exec(mgr, "alter table " + name + " add column " + Q(d->column) + " " + auxPOIAttrType2DB(d->type) +
                             ";")) {
      return RC_BAD_ARGUMENT;
    }
  }
  std::string map = MapTable(src);
  if (auxPOIDBHasTable(mgr, map.c_str()) == 0) {
    if (POIDBCreateTable(mgr, src, 0, 1) || POIRemapDB(mgr, src)) return RC_BAD_ARGUMENT;
  } else if ((src->table_flags[0] & 1) && !mgr->db_stamped) {
    // A map table that disagrees with its main table (an import cut short by an older version,
    // a copy from elsewhere) is rebuilt; the caller builds the cell tree from it.
    long long main_rows = auxPOICount(mgr, Table(src, 0)), map_rows = auxPOICount(mgr, map);
    if (main_rows >= 0 && map_rows >= 0 && main_rows != map_rows) {
      rc_log_output(RC_LOG_WARNING, "POI DB: source %d: %lld POIs stored, %lld in the map table; map table rebuilt\n",
                    src->id, main_rows, map_rows);
      if (Exec(mgr, "delete from " + map + " where id not in (select id from " + Table(src, 0) + ");") ||
          POIRemapDB(mgr, src))
        return RC_BAD_ARGUMENT;
    }
  }
  // A map table made before its position index was, or left without it by a load cut short,
  // gets it (without it, it is read more slowly: a full disk does not stop the open).
  Exec(mgr, MapIndexSql(src));
  if (POI_SRC_KIND(src->flags) == POI_KIND_DL) return POIDLCheckSchema(mgr, src);
  if (POI_SRC_KIND(src->flags) == POI_KIND_AC) return ACCheckSchema(mgr, src);
  return 0;
}

// Binds one value in its stored form. 0 or RC_MALFORMED.
static int auxBindValue(sqlite3_stmt *st, int k, const poi_attr_st *v, const poi_source *src, int32_t poi_id) {
  switch (v->type) {
    case POI_AT_STR: case POI_AT_URL:
      if (!v->v.text) {
        sqlite3_bind_null(st, k);
      } else if (src->flags & POI_SRC_KEYED) {
        char *c = BF_strdup(v->v.text, src->key, (uint32_t)poi_id, 1);
        if (!c) return RC_NO_MEMORY;
        sqlite3_bind_text(st, k, c, -1, free);
      } else {
        sqlite3_bind_text(st, k, v->v.text, -1, SQLITE_TRANSIENT);
      }
      return 0;
    case POI_AT_INT: case POI_AT_ENUM: sqlite3_bind_int(st, k, v->v.i); return 0;
    case POI_AT_ICON: sqlite3_bind_int(st, k, StoredIcon(v->v.i)); return 0;
    case POI_AT_REAL: case POI_AT_LAT: case POI_AT_LON: sqlite3_bind_double(st, k, v->v.d); return 0;
    case POI_AT_TIME: case POI_AT_DATE: sqlite3_bind_int64(st, k, v->v.t); return 0;
    case POI_AT_MENUM: {
      if (!v->v.menum || v->count <= 0) {
        sqlite3_bind_null(st, k);
        return 0;
      }
      std::string s;
      for (int i = 0; i < v->count; i++) s += (i ? "," : "") + std::to_string(v->v.menum[i]);
      sqlite3_bind_text(st, k, s.c_str(), -1, SQLITE_TRANSIENT);
      return 0;
    }
    default: return RC_MALFORMED;
  }
}

int auxPOISaveRecordToDB(poi_mgr_st *mgr, poi_source *src, poi_st *poi, poi_record_st *rec) {
  if (!mgr || !mgr->db || !src || !poi || !rec || rec->table < 0 || rec->table > 3) return RC_BAD_ARGUMENT;
  std::string sql = "replace into " + Table(src, rec->table) + (rec->table == 0 ? " (id, type, icon, oc" : " (id, ref_id");
  int fixed = rec->table == 0 ? 4 : 2, n = fixed;
  for (int i = 0; i < rec->count; i++) {
    int32_t id = rec->values[i].id;
    if (id <= 0 || id >= src->attr_count || !HasColumn(&src->attrs[id]) || !src->attrs[id].column) continue;
    sql += ", " + Q(src->attrs[id].column);
    n++;
  }
  sql += ") values (";
  for (int i = 0; i < n; i++) sql += i ? ", ?" : "?";
  sql += ");";
  ThrGuard l(&mgr->db_lock);
  sqlite3_stmt *st = KeptStmt(mgr, sql);
  if (!st) return RC_BAD_ARGUMENT;
  if (rec->table == 0) {
    if (poi->id) sqlite3_bind_int(st, 1, poi->id); else sqlite3_bind_null(st, 1);
    sqlite3_bind_int(st, 2, poi->type);
    sqlite3_bind_int(st, 3, StoredIcon(poi->icon));
    sqlite3_bind_int(st, 4, poi->oc);
  } else {
    sqlite3_bind_int(st, 1, rec->id);
    sqlite3_bind_int(st, 2, poi->id);
  }
  int k = fixed + 1, rc = 0;
  for (int i = 0; i < rec->count && !rc; i++) {
    int32_t id = rec->values[i].id;
    if (id <= 0 || id >= src->attr_count || !HasColumn(&src->attrs[id]) || !src->attrs[id].column) continue;
    rc = auxBindValue(st, k++, &rec->values[i], src, poi->id);
  }
  if (!rc && sqlite3_step(st) != SQLITE_DONE) rc = RC_BAD_ARGUMENT;
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  return rc;
}

// A failure of the database file itself (a full disk, an I/O error, damage) or one that undid the
// open batch: no further store can succeed.
static bool auxPOIDBFileFailure(poi_mgr_st *mgr) {
  int ec = sqlite3_errcode(mgr->db) & 0xff;
  return ec == SQLITE_FULL || ec == SQLITE_IOERR || ec == SQLITE_CORRUPT || ec == SQLITE_NOTADB ||
         ec == SQLITE_READONLY || ec == SQLITE_CANTOPEN || ec == SQLITE_PERM || ec == SQLITE_NOMEM ||
         ec == SQLITE_BUSY || ec == SQLITE_LOCKED || (mgr->batch > 0 && sqlite3_get_autocommit(mgr->db));
}

static int auxPOISaveToDB(poi_mgr_st *mgr, poi_st *poi, int seq);

int POISaveToDB(poi_mgr_st *mgr, poi_st *poi, int seq) {
  if (!mgr || !mgr->db || !poi) return RC_BAD_ARGUMENT;
  ThrGuard l(&mgr->db_lock);
  int rc = auxPOISaveToDB(mgr, poi, seq);
  return rc == RC_BAD_ARGUMENT && auxPOIDBFileFailure(mgr) ? RC_FILE : rc;
}

static int auxPOISaveToDB(poi_mgr_st *mgr, poi_st *poi, int seq) {
  if (!mgr || !mgr->db || !poi) return RC_BAD_ARGUMENT;
  if (poi->source < 0 || poi->source >= mgr->source_count || !mgr->sources[poi->source]) return RC_MALFORMED;
  poi_source *src = mgr->sources[poi->source];
  ThrGuard l(&mgr->db_lock);
  CountsChanged(mgr, src);
  if (poi->flags & POI_F_DELETE) {
    std::string id = std::to_string(poi->id);
    if (Exec(mgr, "delete from " + MapTable(src) + " where id = " + id + ";")) return RC_BAD_ARGUMENT;
    for (int t = 0; t < 4; t++) {
      if (!(src->table_flags[t] & 1)) continue;
      if (Exec(mgr, "delete from " + Table(src, t) + (t ? " where ref_id = " : " where id = ") + id + ";")) return RC_BAD_ARGUMENT;
    }
  } else {
    for (int r = 0; r < poi->record_count; r++) {
      if (!poi->records[r].count) continue;
      int rc = auxPOISaveRecordToDB(mgr, src, poi, &poi->records[r]);
      if (rc) return rc;
      if (poi->records[r].table == 0 &&
          auxPOIMapRow(mgr, src, poi->id ? (sqlite3_int64)poi->id : sqlite3_last_insert_rowid(mgr->db)))
        return RC_BAD_ARGUMENT;
    }
  }
  // A large load stores its map rows without the position index, which is made again in one
  // sorted pass at its remap (or the next open or tree build when it is cut short).
  if (seq == kUnindexedAfter && Exec(mgr, "drop index if exists " + MapTable(src) + "_ll;")) return RC_BAD_ARGUMENT;
  if (seq > 0 && seq % 3000 == 0) {
    if (sqlite3_exec(mgr->db, "END TRANSACTION;", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(mgr->db, "BEGIN TRANSACTION;", nullptr, nullptr, nullptr) != SQLITE_OK)
      return RC_FILE;
  }
  return 0;
}

int POIDBErase(poi_mgr_st *mgr, poi_source *src) {
  if (!mgr || !mgr->db || !src) return RC_BAD_ARGUMENT;
  {
    ThrGuard l(&mgr->db_lock);
    CountsChanged(mgr, src);
    for (int t = 0; t < 4; t++) {
      if (src->table_flags[t] & 1) Exec(mgr, "drop table " + Table(src, t) + ";");
      src->table_flags[t] = 0;
    }
    Exec(mgr, "drop table " + MapTable(src) + ";");
    Exec(mgr, "vacuum;");
    if (POI_SRC_KIND(src->flags) == POI_KIND_DL) {
      src->update_ts = 0;
      if (auxPOIDBHasTable(mgr, "st_dlinfo") == 1) POIDLSaveTS(mgr, src);
    }
    if (POI_SRC_KIND(src->flags) == POI_KIND_AC) ACDBErase(mgr, src);
  }
  int rc = POIDBCheckSchema(mgr, src);
  if (!rc && POI_SRC_KIND(src->flags) == POI_KIND_AC) {
    int a = ACLoadData(mgr, src);
    if (a && a != RC_NOT_FOUND) rc = a;
  }
  if (!rc) rc = POICellTreeBuild(mgr);
  return rc;
}

// Reads one column into a value of its definition. 0, RC_NO_MEMORY, RC_MALFORMED.
static int auxReadValue(sqlite3_stmt *st, int c, const poi_schema_attr_st *d, const poi_source *src, int32_t poi_id,
                        poi_attr_st *v) {
  memset(v, 0, sizeof *v);
  v->id = d->id;
  v->type = (int32_t)(d->type & POI_AT_MASK);
  switch (v->type) {
    case POI_AT_STR: case POI_AT_URL: {
      const char *t = (const char *)sqlite3_column_text(st, c);
      if (!t) return 0;
      char *s = (src->flags & POI_SRC_KEYED) ? BF_strdup(t, src->key, (uint32_t)poi_id, 0) : strdup(t);
      if (!s) return RC_NO_MEMORY;
      if (!ValidUtf8(s)) {
        free(s);
        return RC_MALFORMED;
      }
      v->v.text = s;
      return 0;
    }
    case POI_AT_INT: v->v.i = sqlite3_column_int(st, c); return 0;
    case POI_AT_ENUM: {
      int x = sqlite3_column_int(st, c);
      v->v.i = x >= 0 && x < d->enum_count ? x : 0;
      return 0;
    }
    case POI_AT_ICON: {
      int x = sqlite3_column_int(st, c);
      v->v.i = x >= 0 ? x + 1 : x;
      return 0;
    }
    case POI_AT_REAL: case POI_AT_LAT: case POI_AT_LON: v->v.d = sqlite3_column_double(st, c); return 0;
    case POI_AT_TIME: case POI_AT_DATE: v->v.t = sqlite3_column_int64(st, c); return 0;
    case POI_AT_MENUM: {
      int32_t n = 0;
      v->v.menum = auxPOIParseMEnum((const char *)sqlite3_column_text(st, c), &n);
      for (int i = 0; i < n; i++)
        if (abs(v->v.menum[i]) >= d->enum_count) v->v.menum[i] = 0;
      v->count = n;
      return 0;
    }
    default: return RC_MALFORMED;
  }
}

static int auxAddRecord(poi_st *poi, int table, int32_t id) {
  poi_record_st *g = (poi_record_st *)realloc(poi->records, sizeof *g * (size_t)(poi->record_count + 1));
  if (!g) return RC_NO_MEMORY;
  poi->records = g;
  memset(&g[poi->record_count], 0, sizeof *g);
  g[poi->record_count].table = (int16_t)table;
  g[poi->record_count].id = id;
  poi->record_count++;
  return 0;
}

static int auxAddValue(poi_record_st *rec, const poi_attr_st *v) {
  poi_attr_st *g = (poi_attr_st *)realloc(rec->values, sizeof *g * (size_t)(rec->count + 1));
  if (!g) return RC_NO_MEMORY;
  rec->values = g;
  g[rec->count++] = *v;
  return 0;
}

static void auxFreeValue(poi_attr_st *v) {
  if (v->type == POI_AT_STR || v->type == POI_AT_URL) free(v->v.text);
  if (v->type == POI_AT_MENUM) free(v->v.menum);
}

// Reads the rows of one table into records. 0 or a code.
static int auxLoadTable(poi_mgr_st *mgr, poi_source *src, poi_st *poi, int t) {
  std::vector<const poi_schema_attr_st *> defs;
  const poi_schema_attr_st *order = nullptr;
  bool asc = false;
  for (int i = 1; i < src->attr_count; i++) {
    const poi_schema_attr_st *d = &src->attrs[i];
    if (d->table != t || !HasColumn(d) || !d->column) continue;
    defs.push_back(d);
    if (d->type & (POI_AF_ASC | POI_AF_DESC)) order = d;
    if (d->type & POI_AF_ASC) asc = true;
  }
  std::string sql;
  int first;
  if (t == 0) {
    sql = "select type, icon, oc, \"gpx_lat\", \"gpx_lon\", \"gpx_name\", \"wj_stars\", \"wj_stars_num\"";
    first = 8;
  } else {
    if (defs.empty()) return 0;
    sql = "select id";
    first = 1;
  }
  for (auto *d : defs) sql += ", " + Q(d->column);
  sql += " from " + Table(src, t) + (t ? " where ref_id = ?" : " where id = ?");
  if (t && order) sql += std::string(" order by ") + Q(order->column) + (asc ? " asc" : " desc");
  sql += ";";
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(mgr->db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return RC_BAD_ARGUMENT;
  sqlite3_bind_int(st, 1, poi->id);
  int rc = 0, s;
  while (!rc && (s = sqlite3_step(st)) == SQLITE_ROW) {
    if (t == 0) {
      if (poi->record_count) break;  // the first row only
      if ((rc = auxAddRecord(poi, 0, 0))) break;
      poi->type = sqlite3_column_int(st, 0);
      int icon = sqlite3_column_int(st, 1);
      poi->icon = (int16_t)(icon >= 0 ? icon + 1 : auxPOITypeId2IconId(poi->type));
      poi->oc = (int16_t)sqlite3_column_int(st, 2);
      poi->lat = sqlite3_column_type(st, 3) == SQLITE_NULL ? -1000.0 : sqlite3_column_double(st, 3);
      poi->lon = sqlite3_column_type(st, 4) == SQLITE_NULL ? -1000.0 : sqlite3_column_double(st, 4);
      const char *nm = (const char *)sqlite3_column_text(st, 5);
      if (nm) {
        poi->name = (src->flags & POI_SRC_KEYED) ? BF_strdup(nm, src->key, (uint32_t)poi->id, 0) : strdup(nm);
        if (!poi->name) rc = RC_NO_MEMORY;
        else if (!ValidUtf8(poi->name)) rc = RC_MALFORMED;
      }
      if (sqlite3_column_type(st, 6) != SQLITE_NULL) {
        int r = sqlite3_column_int(st, 6);
        poi->rating = (uint8_t)(r < 0 ? 0 : r > 5 ? 5 : r);
        poi->ratings = (int16_t)sqlite3_column_int(st, 7);
        poi->flags |= POI_F_RATING;
      }
    } else if ((rc = auxAddRecord(poi, t, sqlite3_column_int(st, 0)))) {
      break;
    }
    poi_record_st *rec = &poi->records[poi->record_count - 1];
    for (size_t k = 0; k < defs.size() && !rc; k++) {
      int c = first + (int)k;
      if (sqlite3_column_type(st, c) == SQLITE_NULL) continue;
      poi_attr_st v;
      if ((rc = auxReadValue(st, c, defs[k], src, poi->id, &v))) break;
      if ((rc = auxAddValue(rec, &v))) auxFreeValue(&v);
    }
  }
  if (!rc && s != SQLITE_DONE && s != SQLITE_ROW) rc = RC_BAD_ARGUMENT;
  sqlite3_finalize(st);
  return rc;
}

poi_st *POILoadFromDB(poi_mgr_st *mgr, poi_source *src, int32_t id, int flags) {
  if (!mgr || !mgr->db || !src) return nullptr;
  poi_st *poi = (poi_st *)calloc(1, sizeof *poi);
  if (!poi) return nullptr;
  poi->icon = -1;
  poi->source = (int16_t)src->id;
  poi->id = id;
  poi->lat = poi->lon = -1000.0;
  poi->type = 1;
  ThrGuard l(&mgr->db_lock);
  int rc = auxLoadTable(mgr, src, poi, 0);
  for (int t = 1; t < 4 && !rc && !(flags & 1); t++)
    if (src->table_flags[t] & 1) rc = auxLoadTable(mgr, src, poi, t);
  if (!rc && !(flags & 1) && POI_SRC_KIND(src->flags) == POI_KIND_AC) {
    int a = ACLoadPOI(mgr, src, poi);
    if (a && a != RC_NOT_FOUND) rc = a;
  }
  if (rc) {
    POIFreePOI(poi);
    free(poi);
    return nullptr;
  }
  return poi;
}

// Appends one summary to a cell, growing by 100 or by its size when larger (a whole world of POIs
// in one cell must not be copied at every hundred). 0 or RC_NO_MEMORY.
static int auxCellAppend(poi_cell_st *cell, const poi_min_st *m) {
  if (cell->count == cell->cap) {
    int grow = cell->cap > 100 ? cell->cap : 100;
    poi_min_st *g = (poi_min_st *)realloc(cell->pois, sizeof *g * (size_t)(cell->cap + grow));
    if (!g) return RC_NO_MEMORY;
    cell->pois = g;
    cell->cap += grow;
  }
  cell->pois[cell->count++] = *m;
  return 0;
}

int POILoadCellFromDB(poi_mgr_st *mgr, poi_cell_st **cells, int count, int flags) {
  if (!mgr || !mgr->db || !cells || count <= 0) return RC_BAD_ARGUMENT;
  if (flags & 2)
    for (int i = 0; i < mgr->type_count; i++) mgr->types[i].flags &= ~2;
  double w = 1e9, s = 1e9, e = -1e9, n = -1e9;
  int todo = 0;
  for (int i = 0; i < count; i++) {
    poi_cell_st *c = cells[i];
    if (!c || (c->flags & 1)) continue;
    todo++;
    w = fmin(w, c->minx); s = fmin(s, c->miny); e = fmax(e, c->maxx); n = fmax(n, c->maxy);
  }
  if (!todo) return 0;
  if (n == 90.0) n = 90.1;
  if (e == 180.0) e = 180.1;
  ThrGuard l(&mgr->db_lock);
  int rc = 0;
  for (int si = 0; si < mgr->source_count && !rc; si++) {
    poi_source *src = mgr->sources[si];
    if (!src) continue;
    if (flags & 4) src->poi_count = 0;
    // With names: the box is found in the map table's index (its rows are those of the main
    // table), the names by id in the main table.
    std::string sql = (flags & 1) ? "select m.id, n.type, n.icon, n.oc, n.\"gpx_lat\", n.\"gpx_lon\", n.\"gpx_name\" from " +
                                        MapTable(src) + " m cross join " + Table(src, 0) +
                                        " n on n.id = m.id where m.lat >= ? and m.lat <= ? and m.lon >= ? and m.lon <= ?;"
                                  : "select id, type, icon, oc, lat, lon, icon2, icon2_start, icon2_end from " +
                                        MapTable(src) + " where lat >= ? and lat <= ? and lon >= ? and lon <= ?;";
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(mgr->db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      rc = RC_BAD_ARGUMENT;
      break;
    }
    sqlite3_bind_double(st, 1, s);
    sqlite3_bind_double(st, 2, n);
    sqlite3_bind_double(st, 3, w);
    sqlite3_bind_double(st, 4, e);
    while (!rc && sqlite3_step(st) == SQLITE_ROW) {
      poi_min_st m;
      memset(&m, 0, sizeof m);
      m.id = (uint32_t)sqlite3_column_int64(st, 0);
      m.type = (uint32_t)sqlite3_column_int(st, 1);
      int icon = sqlite3_column_int(st, 2);
      m.icon = (int16_t)(icon >= 0 ? icon + 1 : auxPOITypeId2IconId((int32_t)m.type));
      m.oc = (int16_t)sqlite3_column_int(st, 3);
      m.lat = sqlite3_column_double(st, 4);
      m.lon = sqlite3_column_double(st, 5);
      m.source = (int16_t)src->id;
      m.lon_rad = m.lon * M_PI / 180.0;
      double sf = sin(m.lat * M_PI / 180.0);
      m.merc_y = 0.5 * log((1 + sf) / (1 - sf));
      char *name = nullptr;
      poi_icon2_st ic2;
      bool has2 = false;
      if (flags & 1) {
        const char *t = (const char *)sqlite3_column_text(st, 6);
        if (t) {
          name = (src->flags & POI_SRC_KEYED) ? BF_strdup(t, src->key, m.id, 0) : strdup(t);
          if (!name) rc = RC_NO_MEMORY;
          else if (!ValidUtf8(name)) rc = RC_MALFORMED;
          if (rc) {
            free(name);
            break;
          }
        }
      } else if (sqlite3_column_type(st, 6) != SQLITE_NULL) {
        int i2 = sqlite3_column_int(st, 6);
        ic2.icon = m.icon;
        ic2.icon2 = (int16_t)(i2 >= 0 ? i2 + 1 : -1);
        ic2.start = sqlite3_column_int64(st, 7);
        ic2.end = sqlite3_column_int64(st, 8);
        has2 = true;
      }
      bool used = false;
      for (int i = 0; i < count && !rc; i++) {
        poi_cell_st *c = cells[i];
        if (!c || (c->flags & 1)) continue;
        bool in = m.lon >= c->minx && m.lat >= c->miny &&
                  (m.lon < c->maxx || (c->maxx >= 180.0 && m.lon <= c->maxx)) &&
                  (m.lat < c->maxy || (c->maxy >= 90.0 && m.lat <= c->maxy));
        if (!in) continue;
        poi_min_st copy = m;
        copy.name = nullptr;
        copy.icon2 = nullptr;
        if (name && !(copy.name = used ? strdup(name) : name)) rc = RC_NO_MEMORY;
        if (!rc && has2 && !(copy.icon2 = (poi_icon2_st *)malloc(sizeof ic2))) rc = RC_NO_MEMORY;
        if (copy.icon2) *copy.icon2 = ic2;
        if (!rc) rc = auxCellAppend(c, &copy);
        if (rc) {
          if (copy.name != name) free(copy.name);
          free(copy.icon2);
          break;
        }
        used = true;
        if (flags & 4) src->poi_count++;
      }
      if (!used) free(name);
      if (flags & 2)
        for (int i = 0; i < mgr->type_count; i++)
          if ((uint32_t)mgr->types[i].type == m.type) mgr->types[i].flags |= 2;
    }
    sqlite3_finalize(st);
  }
  if (rc) return rc;
  for (int i = 0; i < count; i++)
    if (cells[i] && !(cells[i]->flags & 1)) {
      cells[i]->flags |= 1;
      POICellUpdateFlags(mgr, cells[i]);
    }
  return 0;
}

int POIDBGridCounts(poi_mgr_st *mgr, int depth, uint32_t *grid) {
  if (!mgr || !mgr->db || !grid || depth < 0 || depth > 10) return RC_BAD_ARGUMENT;
  std::vector<int32_t> present;
  {
    ThrGuard l(&mgr->db_lock);
    Counts *c = GetCounts(mgr);
    if (!c) return RC_NO_MEMORY;
    bool kept = mgr->db_stamped && auxPOIDBHasTable(mgr, "st_cellcount") == 1;
    size_t cells = (size_t)1 << (2 * depth);
    for (int si = 0; si < mgr->source_count; si++) {
      poi_source *src = mgr->sources[si];
      if (!src) continue;
      // A load cut short may have left its map table without the position index.
      if (src->table_flags[0] & 1) Exec(mgr, MapIndexSql(src));
      SrcCounts *sc;
      try {
        sc = &c->src[src->id];
      } catch (const std::bad_alloc &) {
        return RC_NO_MEMORY;
      }
      if (sc->depth != depth && !(kept && sc->depth == -1 && KeptCounts(mgr, src, depth, sc))) {
        int rc = CountSource(mgr, src, depth, sc);
        if (rc) {
          sc->depth = -2;
          return rc;
        }
      }
      src->poi_count = (int32_t)sc->pois;
      for (size_t k = 0; k < cells; k++) grid[k] += sc->cells[k];
      try {
        for (auto &t : sc->types)
          if (t.second) present.push_back(t.first);
      } catch (const std::bad_alloc &) {
        return RC_NO_MEMORY;
      }
    }
  }
  // The type table is read by the tile loader under the cell-list lock.
  ThrGuard g(&mgr->cell_lock);
  for (int i = 0; i < mgr->type_count; i++) {
    mgr->types[i].flags &= ~2;
    if (std::find(present.begin(), present.end(), mgr->types[i].type) != present.end()) mgr->types[i].flags |= 2;
  }
  return 0;
}

int POIDBStamp(poi_mgr_st *mgr, int types) {
  if (!mgr || !mgr->db || mgr->batch > 0) return RC_BAD_ARGUMENT;
  ThrGuard l(&mgr->db_lock);
  uint32_t counter;
  if (!types) {
    // Nothing written since the last stamp: nothing to do.
    sqlite3_stmt *st = nullptr;
    int64_t user = -1;
    if (sqlite3_prepare_v2(mgr->db, "PRAGMA user_version;", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      user = (uint32_t)sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    if (FileCounter(mgr->db, &counter) == 0 && user == counter && user != 0) return 0;
  }
  if (sqlite3_exec(mgr->db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) != SQLITE_OK) return RC_BAD_ARGUMENT;
  Counts *c = GetCounts(mgr);
  int rc = c && FileCounter(mgr->db, &counter) == 0 ? 0 : RC_BAD_ARGUMENT;
  if (!rc && types) rc = POISaveTypes(mgr);
  if (!rc)
    rc = Exec(mgr, "create table if not exists st_cellcount (src_id integer primary key, depth integer, pois integer, "
                   "cells blob, types blob);");
  sqlite3_stmt *put = nullptr, *del = nullptr;
  if (!rc && (sqlite3_prepare_v2(mgr->db, "replace into st_cellcount values (?, ?, ?, ?, ?);", -1, &put, nullptr) ||
              sqlite3_prepare_v2(mgr->db, "delete from st_cellcount where src_id = ?;", -1, &del, nullptr)))
    rc = RC_BAD_ARGUMENT;
  for (int si = 0; si < mgr->source_count && !rc; si++) {
    poi_source *src = mgr->sources[si];
    if (!src) continue;
    auto it = c->src.find(src->id);
    if (it == c->src.end() || it->second.depth < 0) {
      // Counts of POIs that changed since are not kept: the next open counts them.
      sqlite3_bind_int(del, 1, src->id);
      if (sqlite3_step(del) != SQLITE_DONE) rc = RC_BAD_ARGUMENT;
      sqlite3_reset(del);
      continue;
    }
    const SrcCounts &sc = it->second;
    std::string cb, tb;
    try {
      for (size_t k = 0; k < sc.cells.size(); k++)
        if (sc.cells[k]) Put32(&cb, (uint32_t)k), Put32(&cb, sc.cells[k]);
      for (auto &t : sc.types) Put32(&tb, (uint32_t)t.first), Put32(&tb, t.second);
    } catch (const std::bad_alloc &) {
      rc = RC_NO_MEMORY;
      break;
    }
    sqlite3_bind_int(put, 1, src->id);
    sqlite3_bind_int(put, 2, sc.depth);
    sqlite3_bind_int64(put, 3, sc.pois);
    sqlite3_bind_blob(put, 4, cb.data(), (int)cb.size(), SQLITE_TRANSIENT);
    sqlite3_bind_blob(put, 5, tb.data(), (int)tb.size(), SQLITE_TRANSIENT);
    if (sqlite3_step(put) != SQLITE_DONE) rc = RC_BAD_ARGUMENT;
    sqlite3_reset(put);
  }
  sqlite3_finalize(put);
  sqlite3_finalize(del);
  // The commit moves the counter by one: the stamp is the counter it will have.
  if (!rc) rc = Exec(mgr, "PRAGMA user_version = " + std::to_string((int32_t)(counter + 1)) + ";");
  if (!rc && sqlite3_exec(mgr->db, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) rc = RC_BAD_ARGUMENT;
  if (!sqlite3_get_autocommit(mgr->db)) sqlite3_exec(mgr->db, "ROLLBACK;", nullptr, nullptr, nullptr);
  return rc;
}
