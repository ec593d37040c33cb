// Chart index and image-chart index: the chart database's cell and image records in record files, old versions read, damaged files set aside.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/bv.h"
#include "base/files.h"
#include "base/log.h"
#include "base/misc.h"
#include "base/navmath.h"
#include "base/rc.h"
#include "charts/cellmgr.h"
#include "charts/grid.h"

// Smallest sizes of a stored field (tag and value) and of a record (its length word), which bound
// every count read from a file by the bytes that could hold it.
#define FIELD_INT32_BYTES 6
#define FIELD_DOUBLE_BYTES 10
#define RECORD_MIN_BYTES 2

// 1 when n items of at least size bytes each can still lie in the current record.
static int auxFits(const bv_st *s, int32_t n, uint32_t size) {
  return n >= 0 && (uint64_t)n * size <= (uint64_t)(s->rlen - s->rpos);
}

// A name into its 20-byte field: at most 16 characters, longer ones are malformed.
static int auxLoadName(bv_st *s, char *field) {
  uint32_t cap = 17;
  int rc = bv_load_str(s, field, nullptr, &cap);
  return rc == RC_SMALL_BUFFER ? RC_MALFORMED : rc;
}

static int auxLoadHeap(bv_st *s, char **out) {
  free(*out);
  *out = nullptr;
  return bv_load_str(s, nullptr, out, nullptr);
}

static int auxLoadFinite(bv_st *s, double *v) {
  int rc = bv_load_double(s, v);
  return rc == 0 && !isfinite(*v) ? RC_MALFORMED : rc;
}

// With the relative-path flag, a stored path that is not absolute is taken below the base folder.
static int auxJoinBase(cell_mgr_st *db, char **path) {
  if (!*path || (*path)[0] == '/') return 0;
  char *full = misc_mkfname(db->base_path, *path, nullptr);
  if (!full) return RC_NO_MEMORY;
  free(*path);
  *path = full;
  return 0;
}

// ---- Cell records ----

// Loads the fields of the current record as a cell record of the database's index version.
static int auxCellInfoFields(cell_mgr_st *db, bv_st *s, area_info_st *c) {
  const int v = db->index_version;
  int rc = auxLoadName(s, c->name);
  if (rc == 0 && v >= 8) rc = auxLoadHeap(s, &c->package_name);
  if (rc == 0) rc = auxLoadHeap(s, &c->path);
  if (rc == 0) rc = auxLoadHeap(s, &c->title);
  if (rc == 0) rc = bv_load_int32(s, &c->update_count);
  if (rc == 0 && v >= 5) rc = auxLoadName(s, c->alt_name);
  if (rc == 0 && v >= 6) rc = auxLoadHeap(s, &c->conv_path);
  if (rc == 0) rc = bv_load_uint64(s, &c->file_time);
  if (rc == 0 && v >= 4) rc = bv_load_uint64(s, &c->issue_date);
  if (rc == 0 && v >= 2) rc = bv_load_uint32(s, &c->flags);
  if (rc == 0) rc = bv_load_int32(s, &c->scale);
  if (rc == 0 && v >= 3) rc = bv_load_double(s, &c->label_x);
  if (rc == 0 && v >= 3) rc = bv_load_double(s, &c->label_y);
  if (rc) return rc;
  if (!c->path) return RC_MALFORMED;  // a cell without its chart file cannot be used
  if (v >= 2 && v <= 8 && !(c->flags & CELL_TYPE_BSB)) c->flags |= CELL_TYPE_S57;

  memset(&c->env, 0, sizeof c->env);
  int32_t n = 0;
  bv_load_int32(s, &n);
  if (s->status) return s->status;
  if (!auxFits(s, n, 4 * FIELD_DOUBLE_BYTES)) return RC_MALFORMED;
  if (n > 0) {
    c->envs = (gt_envelope_st *)calloc((size_t)n, sizeof(gt_envelope_st));
    if (!c->envs) return RC_NO_MEMORY;
    for (int i = 0; i < n; i++) {
      gt_envelope_st *e = &c->envs[i];
      rc = auxLoadFinite(s, &e->minx);
      if (rc == 0) rc = auxLoadFinite(s, &e->miny);
      if (rc == 0) rc = auxLoadFinite(s, &e->maxx);
      if (rc == 0) rc = auxLoadFinite(s, &e->maxy);
      if (rc) return rc;
      EnvelopeMergeEnvelope(&c->env, e);
    }
  }
  c->env_count = n;

  if (v >= 7) {
    int32_t r = 0;
    bv_load_int32(s, &r);
    if (s->status) return s->status;
    if (!auxFits(s, r, 2 * FIELD_INT32_BYTES)) return RC_MALFORMED;
    if (r > 0) {
      gt_polygon_st *cover = &c->cover;
      GTPolygonFree(cover);
      cover->rings = (gt_line_st *)calloc((size_t)r, sizeof(gt_line_st));
      if (!cover->rings) return RC_NO_MEMORY;
      cover->count = r;
      for (int i = 0; i < r; i++) {
        if (s->status) return s->status;
        int32_t hole = 0, k = 0;
        bv_load_int32(s, &hole);
        if (hole) {
          if (!cover->holes && !(cover->holes = (int32_t *)calloc((size_t)r, sizeof(int32_t)))) return RC_NO_MEMORY;
          cover->holes[i] = 1;
        }
        bv_load_int32(s, &k);
        if (s->status) return s->status;
        if (!auxFits(s, k, 2 * FIELD_DOUBLE_BYTES)) return RC_MALFORMED;
        gt_line_st *ring = &cover->rings[i];
        ring->flags |= 1;  // closed, part of a polygon
        if (k > 0) {
          ring->points = (gt_xy_st *)malloc((size_t)k * sizeof(gt_xy_st));
          if (!ring->points) return RC_NO_MEMORY;
          ring->count = k;
          for (int j = 0; j < k; j++) {
            rc = auxLoadFinite(s, &ring->points[j].x);
            if (rc == 0) rc = auxLoadFinite(s, &ring->points[j].y);
            if (rc) return rc;
          }
        }
      }
      GTPolygonSetEnvelope(cover);
      c->flags |= CELL_COVER_KNOWN;
    }
  }

  if ((db->flags & CELLMGR_RELATIVE) && db->base_path) {
    rc = auxJoinBase(db, &c->path);
    if (rc == 0) rc = auxJoinBase(db, &c->conv_path);
    if (rc) return rc;
  }
  return 0;
}

int CellInfoLoad(cell_mgr_st *db, bv_st *stream, area_info_st *cell) {
  if (!db || !stream || !cell) return RC_BAD_ARGUMENT;
  int rc = bv_read_record2(stream, -1);
  if (rc) return rc;
  return auxCellInfoFields(db, stream, cell);
}

// The path a damaged cell record still tells: its third field (second before version 8).
static char *auxCellRecordPath(cell_mgr_st *db, bv_st *s) {
  char *path = nullptr;
  if (bv_load_skip_field(s) != 0) return nullptr;
  if (db->index_version >= 8 && bv_load_skip_field(s) != 0) return nullptr;
  if (auxLoadHeap(s, &path) != 0) return nullptr;
  if (path && (db->flags & CELLMGR_RELATIVE) && db->base_path && auxJoinBase(db, &path) != 0) {
    free(path);
    return nullptr;
  }
  return path;
}

int CellInfoSave(cell_mgr_st *db, bv_st *stream, area_info_st *cell) {
  if (!db || !stream || !cell) return RC_BAD_ARGUMENT;
  char *rel_path = nullptr, *rel_conv = nullptr;
  if (db->flags & CELLMGR_RELATIVE) {
    // A path outside the base folder has no relative form and is stored as it is.
    if (cell->path) rel_path = misc_rmbasepath(db->base_path, cell->path);
    if (cell->conv_path) rel_conv = misc_rmbasepath(db->base_path, cell->conv_path);
  }
  bv_save_str(stream, cell->name);
  bv_save_str(stream, cell->package_name);
  bv_save_str(stream, rel_path ? rel_path : cell->path);
  bv_save_str(stream, cell->title ? cell->title : cell->name);
  bv_save_int32(stream, cell->update_count);
  bv_save_str(stream, cell->alt_name);
  bv_save_str(stream, rel_conv ? rel_conv : cell->conv_path);
  bv_save_uint64(stream, cell->file_time);
  bv_save_uint64(stream, cell->issue_date);
  bv_save_uint32(stream, cell->flags & CELL_STORED_MASK);
  bv_save_int32(stream, cell->scale);
  bv_save_double(stream, cell->label_x);
  bv_save_double(stream, cell->label_y);
  int n = cell->envs ? cell->env_count : 0;
  bv_save_int32(stream, n);
  for (int i = 0; i < n; i++) {
    bv_save_double(stream, cell->envs[i].minx);
    bv_save_double(stream, cell->envs[i].miny);
    bv_save_double(stream, cell->envs[i].maxx);
    bv_save_double(stream, cell->envs[i].maxy);
  }
  const gt_polygon_st *cover = &cell->cover;
  if ((cell->flags & CELL_COVER_KNOWN) && cover->rings) {
    bv_save_int32(stream, cover->count);
    for (int i = 0; i < cover->count; i++) {
      const gt_line_st *ring = &cover->rings[i];
      int k = ring->points ? ring->count : 0;
      bv_save_int32(stream, cover->holes ? cover->holes[i] : 0);
      bv_save_int32(stream, k);
      for (int j = 0; j < k; j++) {
        bv_save_double(stream, ring->points[j].x);
        bv_save_double(stream, ring->points[j].y);
      }
    }
  } else {
    bv_save_int32(stream, 0);
  }
  free(rel_path);
  free(rel_conv);
  if (stream->status) return stream->status;
  return bv_write_record(stream);
}

// ---- Image records ----

// Loads the fields of the current record as an image record.
static int auxImgInfoFields(bv_st *s, img_info_st *image) {
  int rc = auxLoadHeap(s, &image->path);
  if (rc == 0) rc = auxLoadHeap(s, &image->note);
  if (rc == 0) rc = bv_load_int32(s, &image->scale);
  if (rc == 0) rc = bv_load_uint32(s, &image->flags);
  if (rc == 0) rc = auxLoadFinite(s, &image->box.minx);
  if (rc == 0) rc = auxLoadFinite(s, &image->box.miny);
  if (rc == 0) rc = auxLoadFinite(s, &image->box.maxx);
  if (rc == 0) rc = auxLoadFinite(s, &image->box.maxy);
  if (rc) return rc;
  if (!image->path) return RC_MALFORMED;
  image->flags &= IMG_STORED_MASK;
  image->merc_box.minx = image->box.minx * NAV_DEG2RAD;
  image->merc_box.maxx = image->box.maxx * NAV_DEG2RAD;
  image->merc_box.miny = S57GridLat2Merc(image->box.miny);
  image->merc_box.maxy = S57GridLat2Merc(image->box.maxy);

  int32_t n = 0;
  bv_load_int32(s, &n);
  if (s->status) return s->status;
  if (!auxFits(s, n, 4 * FIELD_DOUBLE_BYTES)) return RC_MALFORMED;
  if (n > 0) {
    image->refs = (img_ref_st *)calloc((size_t)n, sizeof(img_ref_st));
    if (!image->refs) return RC_NO_MEMORY;
    image->ref_count = n;
    for (int i = 0; i < n; i++) {
      img_ref_st *r = &image->refs[i];
      rc = auxLoadFinite(s, &r->px);
      if (rc == 0) rc = auxLoadFinite(s, &r->py);
      if (rc == 0) rc = auxLoadFinite(s, &r->lon);
      if (rc == 0) rc = auxLoadFinite(s, &r->lat);
      if (rc) return rc;
    }
  }
  int32_t m = 0;
  bv_load_int32(s, &m);
  if (s->status) return s->status;
  if (!auxFits(s, m, 2 * FIELD_DOUBLE_BYTES)) return RC_MALFORMED;
  if (m > 0) {
    image->outline.points = (gt_xy_st *)malloc((size_t)m * sizeof(gt_xy_st));
    if (!image->outline.points) return RC_NO_MEMORY;
    image->outline.count = m;
    for (int i = 0; i < m; i++) {
      gt_xy_st *p = &image->outline.points[i];
      rc = auxLoadFinite(s, &p->x);
      if (rc == 0) rc = auxLoadFinite(s, &p->y);
      if (rc) return rc;
      EnvelopeMergeXY(&image->outline_box, p);
    }
  }
  free(image->file_name);
  image->file_name = misc_filename(image->path);
  return image->file_name ? 0 : RC_NO_MEMORY;
}

int ImgInfoLoad(cell_mgr_st *db, bv_st *stream, img_info_st *image) {
  if (!db || !stream || !image) return RC_BAD_ARGUMENT;
  int rc = bv_read_record2(stream, -1);
  if (rc) return rc;
  return auxImgInfoFields(stream, image);
}

// The path a damaged image record still tells: its first field.
static char *auxImgRecordPath(cell_mgr_st *db, bv_st *s) {
  (void)db;
  char *path = nullptr;
  return auxLoadHeap(s, &path) == 0 ? path : nullptr;
}

int ImgInfoSave(bv_st *stream, img_info_st *image) {
  if (!stream || !image) return RC_BAD_ARGUMENT;
  bv_save_str(stream, image->path);
  bv_save_str(stream, image->note);
  bv_save_int32(stream, image->scale);
  bv_save_uint32(stream, image->flags & IMG_STORED_MASK);
  bv_save_double(stream, image->box.minx);
  bv_save_double(stream, image->box.miny);
  bv_save_double(stream, image->box.maxx);
  bv_save_double(stream, image->box.maxy);
  int n = image->refs ? image->ref_count : 0;
  bv_save_int32(stream, n);
  for (int i = 0; i < n; i++) {
    bv_save_double(stream, image->refs[i].px);
    bv_save_double(stream, image->refs[i].py);
    bv_save_double(stream, image->refs[i].lon);
    bv_save_double(stream, image->refs[i].lat);
  }
  int m = image->outline.points ? image->outline.count : 0;
  bv_save_int32(stream, m);
  for (int i = 0; i < m; i++) {
    bv_save_double(stream, image->outline.points[i].x);
    bv_save_double(stream, image->outline.points[i].y);
  }
  if (stream->status) return stream->status;
  return bv_write_record(stream);
}

// ---- Damaged files ----

// Sets a damaged index aside (misc_keepaside: ".bad", ".bad.1" ... never over an older copy), so
// the next save cannot overwrite what may still be recovered from it; the name is kept in db.
static void auxSetAside(cell_mgr_st *db, const char *path, const char *what) {
  if (misc_keepaside(path, db->kept_path, (int)sizeof db->kept_path) == 0)
    rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "%s %s is damaged, kept as %s\n", what, path, db->kept_path);
  else
    rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "%s %s is damaged\n", what, path);
}

static int auxAddPath(char ***list, int *count, char *path) {
  char **grown = (char **)realloc(*list, ((size_t)*count + 1) * sizeof(char *));
  if (!grown) {
    free(path);
    return RC_NO_MEMORY;
  }
  *list = grown;
  (*list)[(*count)++] = path;
  return 0;
}

static void auxFreePaths(char **list, int count) {
  for (int i = 0; i < count; i++) free(list[i]);
  free(list);
}

// Reads the records of an open index one by one. A record that cannot be taken is counted as
// damage; when its framing is intact, reading goes on with the next record after its path (when
// it tells one) is noted for reading from the chart itself. The stream is reopened after each
// damaged record because a failed field sticks to it.
struct index_reader_st {
  const char *path;
  bv_st stream;
  int damage;     // first code of a damaged record, 0 while none
  char **paths;   // paths of damaged records
  int path_count;
};

typedef int (*record_take_fn)(cell_mgr_st *db, bv_st *s);
typedef char *(*record_path_fn)(cell_mgr_st *db, bv_st *s);

static int auxReadRecords(cell_mgr_st *db, index_reader_st *r, int32_t n, record_take_fn take,
                          record_path_fn path_of) {
  for (int32_t i = 0; i < n; i++) {
    uint32_t start = (uint32_t)bv_ftell(&r->stream);
    int rc = bv_read_record2(&r->stream, -1);
    if (rc == RC_NO_MEMORY) return RC_NO_MEMORY;
    if (rc) {  // the record framing is broken: nothing after it can be found
      if (!r->damage) r->damage = rc;
      return 0;
    }
    rc = take(db, &r->stream);
    if (rc == 0) continue;
    if (rc == RC_NO_MEMORY) return RC_NO_MEMORY;
    if (!r->damage) r->damage = rc;
    uint32_t next = (uint32_t)bv_ftell(&r->stream);
    bv_fclose2(&r->stream, 0);
    if (bv_fopen_read(&r->stream, r->path) != 0 || bv_fseek(&r->stream, start) != 0 ||
        bv_read_record2(&r->stream, -1) != 0)
      return 0;
    char *p = path_of(db, &r->stream);
    if (p && auxAddPath(&r->paths, &r->path_count, p) != 0) return RC_NO_MEMORY;
    bv_fclose2(&r->stream, 0);
    if (bv_fopen_read(&r->stream, r->path) != 0 || bv_fseek(&r->stream, next) != 0) return 0;
  }
  return 0;
}

// ---- Chart index ----

// Takes the current record as a cell into the next slot.
static int auxTakeCell(cell_mgr_st *db, bv_st *s) {
  area_info_st *c = (area_info_st *)calloc(1, sizeof *c);
  if (!c) return RC_NO_MEMORY;
  c->index = -1;
  int rc = auxCellInfoFields(db, s, c);
  if (rc) {
    CellInfoFree(c);
    free(c);
    return rc;
  }
  area_info_st **table =
      (area_info_st **)realloc(db->cells, ((size_t)db->cell_count + 1) * sizeof(area_info_st *));
  if (!table) {
    CellInfoFree(c);
    free(c);
    return RC_NO_MEMORY;
  }
  db->cells = table;
  c->db = db;
  c->conf = db->conf;
  c->grid = db->grid;
  if (auxCellMgrKnownPoorCell(c) == 1) c->flags |= CELL_HIDDEN;
  if (c->package_name) {
    char *name = c->package_name;
    c->package_name = nullptr;
    rc = CellMgrPackageAddCell(db, c, name);
    free(name);
    if (rc) {
      CellInfoFree(c);
      free(c);
      return rc;
    }
  }
  c->index = db->cell_count;
  db->cells[db->cell_count++] = c;
  cell_link_st &l = c->hash;
  area_info_st **chain = &db->cell_hash[CellMgrNameHash(c->name)];
  l.next = *chain;
  if (*chain) (*chain)->hash.prev_link = &l.next;
  l.prev_link = chain;
  *chain = c;
  return 0;
}

// Opens the index file at path for reading into r and keeps a copy of path in *slot. A file
// that opens as malformed is set aside (db->kept_path) and changed_flag is raised so the next
// save writes a whole index. 0, or the open's code.
static int auxIndexOpen(cell_mgr_st *db, const char *path, char **slot, const char *what,
                        uint32_t changed_flag, index_reader_st *r) {
  char *copy = misc_strdup(path);
  if (!copy) return RC_NO_MEMORY;
  free(*slot);
  *slot = copy;
  db->kept_path[0] = 0;
  r->path = path;
  int rc = bv_fopen_read(&r->stream, path);
  if (rc) {
    bv_fclose2(&r->stream, 0);
    if (rc == RC_MALFORMED) {
      auxSetAside(db, path, what);
      db->flags |= changed_flag;
    }
  }
  return rc;
}

typedef int (*record_readd_fn)(cell_mgr_st *db, const char *path);

// After a damaged index: sets the file aside and reads the entries of the damaged records
// again from their own files, logging each as kind "<path>: again" or lost.
static void auxIndexRecover(cell_mgr_st *db, index_reader_st *r, const char *what, const char *kind,
                            const char *again, record_readd_fn readd, uint32_t changed_flag) {
  auxSetAside(db, r->path, what);
  for (int i = 0; i < r->path_count; i++) {
    int arc = readd(db, r->paths[i]);
    rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "%s %s: %s\n", kind, r->paths[i],
                  arc == 0 ? again : "lost with the damaged index");
  }
  db->flags |= changed_flag;
}

static int auxReaddCell(cell_mgr_st *db, const char *path) {
  return CellMgrAddCell(db, path, 0, nullptr, nullptr, nullptr);
}

static int auxReaddImage(cell_mgr_st *db, const char *path) {
  return CellMgrAddImage(db, path, nullptr, nullptr, nullptr, nullptr);
}

int CellMgrLoad(cell_mgr_st *db, const char *path) {
  if (!db || !path) return RC_BAD_ARGUMENT;
  index_reader_st r = {};
  int rc = auxIndexOpen(db, path, &db->index_path, "Chart index", CELLMGR_INDEX_CHANGED, &r);
  if (rc) return rc;
  int32_t n;
  if (r.stream.count == 0) {
    db->index_version = 1;
    n = 0;
  } else {
    int32_t version = 0;
    rc = bv_read_record2(&r.stream, -1);
    if (rc == 0 && bv_load_int32(&r.stream, &version) != 0) {
      // No header record: a version-1 index, every record a cell.
      bv_fclose2(&r.stream, 0);
      rc = bv_fopen_read(&r.stream, path);
      version = 1;
      n = (int32_t)r.stream.count;
    } else {
      n = (int32_t)(r.stream.count - 1);
    }
    if (rc == 0 && version > CELLMGR_INDEX_VERSION) {
      bv_fclose2(&r.stream, 0);
      return RC_UNSUPPORTED;
    }
    if (rc == 0 && (version < 1 || n < 0 ||
                    (uint64_t)n * RECORD_MIN_BYTES > (uint64_t)r.stream.data_end))
      rc = RC_MALFORMED;
    db->index_version = version;
  }
  if (rc == 0 && n > 0) rc = auxReadRecords(db, &r, n, auxTakeCell, auxCellRecordPath);
  bv_fclose2(&r.stream, 0);
  if (rc == RC_MALFORMED || rc == RC_FILE) r.damage = rc;
  if (rc && !r.damage) {
    auxFreePaths(r.paths, r.path_count);
    return rc;
  }
  if (!r.damage && n == 0) return 0;
  if (r.damage)
    auxIndexRecover(db, &r, "Chart index", "Cell", "read again from its chart file", auxReaddCell,
                    CELLMGR_INDEX_CHANGED);
  auxFreePaths(r.paths, r.path_count);
  if (db->qtree) CellMgrFreeDb(db);
  int brc = CellMgrRebuildDb(db);
  return r.damage ? r.damage : brc;
}

int CellMgrSave(cell_mgr_st *db) {
  if (!db || !db->index_path) return RC_BAD_ARGUMENT;
  char *tmp = misc_mkfname(nullptr, db->index_path, "tmp");
  if (!tmp) return RC_NO_MEMORY;
  pthread_mutex_lock(&db->list_lock);
  bv_st s = {};
  int rc = bv_fopen_write2(&s, tmp, 0);
  if (rc == 0) {
    bv_save_int32(&s, CELLMGR_INDEX_VERSION);
    rc = bv_write_record(&s);
    for (int i = 0; rc == 0 && i < db->cell_count; i++)
      if (db->cells[i]) rc = CellInfoSave(db, &s, db->cells[i]);
    int crc = bv_fclose_rename(&s, tmp, db->index_path, 1);
    if (rc == 0) rc = crc;
  }
  if (rc == 0) db->flags &= ~CELLMGR_INDEX_CHANGED;
  pthread_mutex_unlock(&db->list_lock);
  free(tmp);
  return rc;
}

// ---- Image index ----

// Takes the current record as an image into the next slot.
static int auxTakeImage(cell_mgr_st *db, bv_st *s) {
  img_info_st *img = (img_info_st *)calloc(1, sizeof *img);
  if (!img) return RC_NO_MEMORY;
  img->index = -1;
  int rc = auxImgInfoFields(s, img);
  img_info_st **table = nullptr;
  if (rc == 0) {
    table = (img_info_st **)realloc(db->images, ((size_t)db->image_count + 1) * sizeof(img_info_st *));
    if (!table) rc = RC_NO_MEMORY;
  }
  if (rc) {
    ImgInfoFree(img);
    free(img);
    return rc;
  }
  db->images = table;
  img->index = db->image_count;
  img->db = db;
  img->conf = db->conf;
  img->grid = db->grid;
  db->images[db->image_count++] = img;
  return 0;
}

int CellMgrLoadImages(cell_mgr_st *db, const char *path) {
  if (!db || !path) return RC_BAD_ARGUMENT;
  index_reader_st r = {};
  int rc = auxIndexOpen(db, path, &db->images_path, "Image index", CELLMGR_IMAGES_CHANGED, &r);
  if (rc) return rc;
  bv_st *s = &r.stream;
  int32_t version = 0, n = 0;
  rc = bv_read_record2(s, -1);
  if (rc == 0) rc = bv_load_int32(s, &version);
  if (rc == 0 && version > CELLMGR_IMAGES_VERSION) {
    bv_fclose2(s, 0);
    return RC_UNSUPPORTED;
  }
  if (rc == 0 && version < 0) rc = RC_MALFORMED;
  if (rc == 0 && version < 2) {
    // Versions 0 and 1 kept three more numbers in the header, which nothing reads.
    uint64_t skip64;
    uint32_t skip32;
    rc = bv_load_uint64(s, &skip64);
    if (rc == 0) rc = bv_load_uint64(s, &skip64);
    if (rc == 0) rc = bv_load_uint32(s, &skip32);
  }
  if (rc == 0) rc = bv_load_int32(s, &n);
  if (rc == 0 && (n < 0 || (uint64_t)n * RECORD_MIN_BYTES > (uint64_t)s->data_end)) rc = RC_MALFORMED;
  if (rc == 0) db->images_version = version;
  if (rc == 0 && n > 0) rc = auxReadRecords(db, &r, n, auxTakeImage, auxImgRecordPath);
  bv_fclose2(&r.stream, 0);
  if (rc == RC_MALFORMED || rc == RC_FILE) r.damage = rc;
  if (r.damage) {
    auxIndexRecover(db, &r, "Image index", "Image", "read again from its file", auxReaddImage,
                    CELLMGR_IMAGES_CHANGED);
    rc = r.damage;
  }
  auxFreePaths(r.paths, r.path_count);
  return rc;
}

int CellMgrSaveImages(cell_mgr_st *db) {
  if (!db || !db->images_path) return RC_BAD_ARGUMENT;
  char *tmp = misc_mkfname(nullptr, db->images_path, "tmp");
  if (!tmp) return RC_NO_MEMORY;
  pthread_mutex_lock(&db->list_lock);
  int32_t n = 0;
  for (int i = 0; i < db->image_count; i++)
    if (db->images[i]) n++;
  bv_st s = {};
  int rc = bv_fopen_write2(&s, tmp, 0);
  if (rc == 0) {
    bv_save_int32(&s, CELLMGR_IMAGES_VERSION);
    bv_save_int32(&s, n);
    rc = bv_write_record(&s);
    for (int i = 0; rc == 0 && i < db->image_count; i++)
      if (db->images[i]) rc = ImgInfoSave(&s, db->images[i]);
    int crc = bv_fclose_rename(&s, tmp, db->images_path, 1);
    if (rc == 0) rc = crc;
  }
  if (rc == 0) db->flags &= ~CELLMGR_IMAGES_CHANGED;
  pthread_mutex_unlock(&db->list_lock);
  free(tmp);
  return rc;
}
