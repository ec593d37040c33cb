// Chart folder scan and cell updates: verify every chart against its file and re-read the changed ones; import every chart file of a folder tree.
#include "charts/cellscan.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "base/files.h"
#include "base/log.h"
#include "base/misc.h"
#include "base/rc.h"
#include "charts/bsb.h"
#include "charts/celltype.h"
#include "charts/imgchart.h"

namespace {

// One changed cell of the update check.
struct aux_change_st {
  char *path;
  char *name;
  char *title;          // vector cells only
  uint64_t issue_date;  // vector cells only
};

void auxStatus(cell_status_st *status, const char *path, const char *name, int total, int done) {
  status->path = path;
  status->name = name;
  status->total = total;
  status->done = done;
}

int auxReport(cell_status_fn fn, cell_status_st *status, int kind, const char *path, const char *name, int total,
              int done) {
  if (!fn) return 0;
  auxStatus(status, path, name, total, done);
  return fn(kind, status);
}

// Verifies one cell against its file. The verify operation runs on a private copy of the
// record, since it examines the disk; only the missing flag goes back to the cell, under the list
// lock, as tile selection reads the flags. The verify operation's result.
int auxVerifyCell(cell_mgr_st *db, area_info_st *cell) {
  area_info_st tmp;
  memset(&tmp, 0, sizeof tmp);
  pthread_mutex_lock(&db->list_lock);
  tmp.flags = cell->flags;
  tmp.file_time = cell->file_time;
  pthread_mutex_unlock(&db->list_lock);
  // Paths are changed only by the GUI thread, this one.
  tmp.path = cell->path;
  tmp.conv_path = cell->conv_path;
  memcpy(tmp.name, cell->name, sizeof tmp.name);
  int rc = CellKindVerify(CellKindOfFlags(tmp.flags), tmp.path, &tmp);
  if (rc == RC_BAD_ARGUMENT) return rc;
  pthread_mutex_lock(&db->list_lock);
  cell->flags = (cell->flags & ~CELL_FILE_MISSING) | (tmp.flags & CELL_FILE_MISSING);
  pthread_mutex_unlock(&db->list_lock);
  return rc;
}

// Says in the log, naming the file, when a chart file is damaged: a raster chart with rows missing
// stays marked CELL_DAMAGED; a file the reader refuses (for another cause than memory, a cell
// already installed or a cancel) is left out. Reports
// CELL_STATUS_DAMAGED then.
void auxTellDamage(cell_mgr_st *db, const char *path, const char *name, int added, cell_status_fn fn,
                   cell_status_st *status, int total, int done) {
  bool damaged = false;
  if (added == 0) {
    char cname[16];
    if (CellTypeBySuffix(path) != (int)CELL_TYPE_BSB || BSBCellPath2Name(path, nullptr, cname, sizeof cname) != 0)
      return;
    pthread_mutex_lock(&db->list_lock);
    area_info_st *cell = CellMgrGetCell(db, CellMgrFindCell(db, cname, CELL_TYPE_BSB));
    damaged = cell && (cell->flags & CELL_DAMAGED) && cell->path && strcmp(cell->path, path) == 0;
    pthread_mutex_unlock(&db->list_lock);
    if (damaged)
      rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "Cell %s: rows are missing, kept as damaged: %s\n", name, path);
  } else if (added != RC_NO_MEMORY && added != RC_EXISTS && added != RC_NOTHING && added != RC_CANCELLED) {
    // The readers refuse a file cut short with different codes (a vector cell's cover fails too).
    damaged = true;
    rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "Cell %s: damaged or unreadable, left out: %s\n", name, path);
  }
  if (damaged) auxReport(fn, status, CELL_STATUS_DAMAGED, path, name, total, done);
}

void auxFreeChanges(aux_change_st *list, int count) {
  for (int i = 0; list && i < count; i++) {
    free(list[i].path);
    free(list[i].name);
    free(list[i].title);
  }
  free(list);
}

// The regular files of a file list, in list order (the rest of the list is freed).
int auxKeepRegular(char **list, int count) {
  int n = 0;
  for (int i = 0; i < count; i++) {
    struct stat st;
    if (lstat(list[i], &st) == 0 && S_ISREG(st.st_mode)) {
      list[n++] = list[i];
    } else {
      free(list[i]);
    }
  }
  list[n] = nullptr;
  return n;
}

}  // namespace

int CellMgrGetMods(cell_mgr_st *db, cell_status_fn status_fn, cell_status_st *status) {
  if (!db || (status_fn && !status)) return RC_BAD_ARGUMENT;

  for (int i = 0; i < db->image_count; i++) {
    img_info_st *img = db->images ? db->images[i] : nullptr;
    if (img && img->path) ImgVerify(img->path, img);
  }

  int cells = db->cell_count;
  aux_change_st *list = (aux_change_st *)calloc((size_t)(cells > 0 ? cells : 1), sizeof *list);
  if (!list) return RC_NO_MEMORY;
  int changed = 0;
  int rc = 0;
  for (int i = 0; i < cells; i++) {
    area_info_st *cell = db->cells[i];
    if (!cell || (cell->flags & CELL_TYPE_TEXT) || !cell->path) continue;
    if (auxVerifyCell(db, cell) != RC_CHANGED) continue;
    aux_change_st *e = &list[changed];
    bool raster = (cell->flags & CELL_TYPE_BSB) != 0;
    e->path = misc_strdup(cell->path);
    e->name = misc_strdup(cell->name);
    e->title = raster || !cell->title ? nullptr : misc_strdup(cell->title);
    e->issue_date = raster ? 0 : cell->issue_date;
    if (!e->path || !e->name || (!raster && cell->title && !e->title)) {
      changed++;
      rc = RC_NO_MEMORY;
      break;
    }
    changed++;
  }
  if (rc != 0) {
    auxFreeChanges(list, changed);
    return rc;
  }

  int done = 0;
  if (changed > 0) {
    auxReport(status_fn, status, CELL_STATUS_START, nullptr, nullptr, changed, 0);
    CellMgrFreeDb(db);
    for (; done < changed; done++) {
      aux_change_st *e = &list[done];
      if (auxReport(status_fn, status, CELL_STATUS_FILE, e->path, e->name, changed, done) != 0) break;
      cell_add_st add = {nullptr, e->title, e->issue_date};
      int added = CellMgrAddCell(db, e->path, CELLMGR_ADD_REPLACE | CELLMGR_ADD_MARK, &add, status_fn, status);
      auxTellDamage(db, e->path, misc_fname(e->path), added, status_fn, status, changed, done);
    }
    auxReport(status_fn, status, CELL_STATUS_INDEX, nullptr, nullptr, changed, done);
    CellMgrRebuildDb(db);
    pthread_mutex_lock(&db->list_lock);
    db->flags |= CELLMGR_INDEX_CHANGED;
    pthread_mutex_unlock(&db->list_lock);
  }
  auxReport(status_fn, status, CELL_STATUS_END, nullptr, nullptr, changed, done);
  auxFreeChanges(list, changed);
  return 0;
}

int CellMgrAddDirectory(cell_mgr_st *db, const char *folder, int mode, cell_status_fn status_fn,
                        cell_status_st *status) {
  if (!db || !folder || (status_fn && !status)) return RC_BAD_ARGUMENT;
  char **files = nullptr;
  int count = 0;
  int rc = misc_findfiles(folder, &files, &count, nullptr, CELLSCAN_PATTERN, MISC_FF_REGEX | MISC_FF_ICASE);
  if (files) count = auxKeepRegular(files, count);
  if (rc != 0 || count == 0) {
    if (files) misc_freestrlist(files);
    auxReport(status_fn, status, CELL_STATUS_END, nullptr, nullptr, 0, 0);
    return RC_NOT_FOUND;
  }

  auxReport(status_fn, status, CELL_STATUS_START, nullptr, nullptr, count, 0);
  CellMgrFreeDb(db);
  int done = 0;
  for (; done < count; done++) {
    const char *path = files[done];
    const char *name = misc_fname(path);
    if (auxReport(status_fn, status, CELL_STATUS_FILE, path, name, count, done) != 0) break;
    int added = CellMgrAddCell(db, path, mode, nullptr, status_fn, status);
    if (added == 0) {
      rc_log_output(RC_LOG_INFO | RC_LOG_SRC_CHARTS, "Cell %s: added successfully\n", name);
      pthread_mutex_lock(&db->list_lock);
      db->flags |= CELLMGR_INDEX_CHANGED;
      pthread_mutex_unlock(&db->list_lock);
    } else if (added == RC_EXISTS || added == RC_NOTHING) {
      rc_log_output(RC_LOG_INFO | RC_LOG_SRC_CHARTS, "Cell %s: skipped, already installed\n", name);
    } else if (added != RC_CANCELLED) {
      rc_log_output(RC_LOG_INFO | RC_LOG_SRC_CHARTS, "Cell %s: not added\n", name);
    }
    if (added != RC_CANCELLED) auxTellDamage(db, path, name, added, status_fn, status, count, done);
    if (auxReport(status_fn, status, CELL_STATUS_FILE, path, name, count, done) != 0 || added == RC_CANCELLED) {
      done++;
      break;
    }
  }
  auxReport(status_fn, status, CELL_STATUS_INDEX, nullptr, nullptr, count, done);
  CellMgrRebuildDb(db);
  auxReport(status_fn, status, CELL_STATUS_END, nullptr, nullptr, count, done);
  misc_freestrlist(files);
  return 0;
}
