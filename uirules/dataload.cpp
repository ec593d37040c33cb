// Loading the data files at start-up with the rule for damaged, newer and unreadable files.
#include "uirules/dataload.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/rc.h"

// Turns load and save results into start-up actions and user messages. DataFileLoad runs a loader,
// and on damage frees the data, sets the file aside, restores the backup and loads again;
// DataFileKeepDamaged handles a result whose load has already run. Both fill a data_load_st, which
// DataFileMessage turns into text. DataSaveMessage does the same for a list of saves.
int DataFileAction(int rc) {
  if (rc == 0 || rc == RC_NOT_FOUND) return DATA_LOAD_OK;
  if (rc == RC_UNSUPPORTED) return DATA_LOAD_NEWER;
  if (rc == RC_NO_MEMORY) return DATA_LOAD_FAILED;
  return DATA_LOAD_DAMAGED;
}

// A load's result with the file's state: a name that is there but gave "no file" (no permission)
// or a folder is unreadable (RC_FILE), not missing.
static int auxLoadResult(data_load_fn load, void *mgr, const char *path) {
  int rc = load(mgr, path);
  struct stat st;
  // lstat examines the name itself, so a symbolic link whose target is gone still counts as
  // present.
  if (rc == RC_NOT_FOUND && lstat(path, &st) == 0) rc = RC_FILE;
  return rc;
}

// Stricter than DataFileAction: only RC_MALFORMED counts as damaged, and any unlisted code stops
// the start.
static int auxAction(int rc) {
  if (rc == 0 || rc == RC_NOT_FOUND) return DATA_LOAD_OK;
  if (rc == RC_UNSUPPORTED) return DATA_LOAD_NEWER;
  if (rc == RC_MALFORMED) return DATA_LOAD_DAMAGED;
  return DATA_LOAD_FAILED;
}

int DataFileLoad(void *mgr, data_load_fn load, data_free_fn free_fn, const char *path, const char *backup,
                 data_load_st *out) {
  if (!mgr || !load || !path || !out) return RC_BAD_ARGUMENT;
  memset(out, 0, sizeof(*out));
  out->rc = out->first_rc = auxLoadResult(load, mgr, path);
  out->action = auxAction(out->rc);
  // Damaged or unreadable (a folder, no permission): set aside, never deleted, and the backup used.
  if (out->rc != RC_MALFORMED && out->rc != RC_FILE) return out->action;
  // Drops whatever the failed load left in mgr, so the second load does not add to partial data.
  if (free_fn) free_fn(mgr);
  if (misc_keepaside(path, out->bad_path, (int)sizeof out->bad_path) != 0) {
    // It cannot be moved: leave it where it is and stop rather than write over it later.
    out->bad_path[0] = 0;
    // out->rc keeps the first load's code here, and DataFileMessage prints it.
    out->action = DATA_LOAD_FAILED;
    return out->action;
  }
  out->moved = 1;
  // Must follow the move, or the copy would overwrite the damaged original. The copy's result is
  // not checked, because the load below shows whether a usable file arrived.
  if (backup) misc_copy(backup, path);
  out->rc = auxLoadResult(load, mgr, path);
  out->action = auxAction(out->rc);
  // A reload that finds no file also maps to OK and so becomes DAMAGED, with moved set and rc
  // still RC_NOT_FOUND.
  if (out->action == DATA_LOAD_OK) out->action = DATA_LOAD_DAMAGED;  // the user is told all the same
  return out->action;
}

int DataFileKeepDamaged(int rc, const char *path, data_load_st *out) {
  if (!path || !out) return RC_BAD_ARGUMENT;
  memset(out, 0, sizeof(*out));
  struct stat st;
  if (rc == RC_NOT_FOUND && lstat(path, &st) == 0) rc = RC_FILE;
  out->rc = out->first_rc = rc;
  if (rc != RC_MALFORMED && rc != RC_FILE) {
    out->action = rc == 0 || rc == RC_NOT_FOUND ? DATA_LOAD_OK : auxAction(rc);
    return out->action;
  }
  // Set before the move and kept even if that fails, unlike in DataFileLoad, where a failed move
  // ends the start.
  out->action = DATA_LOAD_DAMAGED;
  if (misc_keepaside(path, out->bad_path, (int)sizeof out->bad_path) == 0) out->moved = 1;
  else out->bad_path[0] = 0;
  return out->action;
}

void DataFileMessage(const data_load_st *load, const char *name, char *buf, int size, const char **caption) {
  if (!buf || size <= 0) return;
  if (!name) name = "data file";
  const char *cap = "Data Error";
  buf[0] = 0;
  if (!load) {
    if (caption) *caption = cap;
    return;
  }
  switch (load->action) {
    case DATA_LOAD_NEWER:
      cap = "Version Error";
      snprintf(buf, size, "More recent version of Nautiva detected.\nThe program will close to avoid data corruption.");
      break;
    case DATA_LOAD_FAILED:
      snprintf(buf, size, "Error while reading %s (code %d). The file is left as it is.\nThe program will close.",
               name, load->rc);
      break;
    case DATA_LOAD_DAMAGED:
      // rc is 0 only when the reload read the restored backup; any other rc with moved set reports
      // possible loss instead.
      if (load->moved && load->rc == 0)
        snprintf(buf, size, "Error while reading %s - data corruption detected. The damaged file was kept as %s and the backup copy was loaded.\n",
                 name, load->bad_path);
      else if (load->moved)
        snprintf(buf, size, "Error while reading %s - data corruption detected. Information may be lost or invalid. The damaged file was kept as %s.\n",
                 name, load->bad_path);
      else
        snprintf(buf, size, "Error while reading %s - data corruption detected. Information may be lost or invalid.\n", name);
      break;
    default:
      break;
  }
  if (caption) *caption = cap;
}

// Why a save failed, in the user's words.
static const char *auxSaveCause(int rc, int err) {
  // The system's own error text is preferred, as it is more specific than the result code.
  if (err) return strerror(err);
  switch (rc) {
    case RC_NO_MEMORY: return "out of memory";
    case RC_TOO_LARGE: return "the data is too large for the file";
    case RC_UNSUPPORTED: return "the file was written by a newer version of Nautiva";
    case RC_CREATE: return "the file cannot be created";
    case RC_BAD_ARGUMENT: return "no file name is known";
    default: return "the file cannot be written";
  }
}

int DataSaveMessage(const data_save_st *saves, int n, char *buf, int size) {
  if (buf && size > 0) buf[0] = 0;
  if (!saves || n <= 0) return 0;
  int failed = 0;
  size_t used = 0;
  for (int i = 0; i < n; i++) {
    const data_save_st &s = saves[i];
    if (s.rc == 0) continue;
    failed++;
    // Failures are still counted when there is no buffer or it is full, so the return value does
    // not depend on size.
    if (!buf || size <= 0 || used >= (size_t)size - 1) continue;
    int w = snprintf(buf + used, (size_t)size - used, "%s%s could not be saved to %s: %s (code %d).",
                     failed > 1 ? "\n" : "", s.name ? s.name : "Data", s.path ? s.path : "?",
                     auxSaveCause(s.rc, s.err), s.rc);
    // snprintf returns the length it wanted, not what fitted. With size 100, used 0 and w 130,
    // used becomes 99, the terminator's position, and later appends are skipped.
    if (w > 0) used += (size_t)w < (size_t)size - used ? (size_t)w : (size_t)size - used - 1;
  }
  if (failed && buf && size > 0 && used < (size_t)size - 1)
    snprintf(buf + used, (size_t)size - used, "\n\nChanges made to these files since they were last saved are lost.");
  return failed;
}
