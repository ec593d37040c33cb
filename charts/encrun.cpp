// Chart download run: the download folder check, the size of a selection, and the fetch-install loop.
#include "charts/encrun.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "base/files.h"
#include "base/log.h"
#include "base/rc.h"
#include "charts/cellmgr.h"
#include "charts/encswap.h"

namespace {

int auxFreeSpace(const char *dir, uint64_t *kilobytes) {
  uint32_t kb = 0;
  int rc = misc_freespace_kb(dir, &kb);
  if (rc == 0) *kilobytes = kb;
  return rc;
}

enc_freespace_fn freeSpaceFn = auxFreeSpace;

int auxNotify(enc_run_fn fn, int step, int number, int count, enc_entry_st *e, const char *text, void *user) {
  return fn ? fn(step, number, count, e, text, user) : 0;
}

}  // namespace

void ENCSetFreeSpaceFn(enc_freespace_fn fn) { freeSpaceFn = fn ? fn : auxFreeSpace; }

uint64_t ENCSumSizes(enc_entry_st *const *entries, int count, int *unknown) {
  uint64_t sum = 0;
  int none = 0;
  for (int i = 0; entries && i < count; i++) {
    const enc_entry_st *e = entries[i];
    if (!e) continue;
    if (e->size <= 0) none = 1;
    else sum += (uint64_t)e->size;
  }
  if (unknown) *unknown = none;
  return sum;
}

int ENCCheckDLDir(const char *dir, uint64_t total_kb) {
  if (!dir || !*dir) return RC_NOT_FOUND;
  uint64_t free_kb = 0;
  if (freeSpaceFn(dir, &free_kb) != 0) return RC_FILE;
  // total * 1.1 truncated, in integers so that no rounding lets a full disk pass.
  if (free_kb < total_kb / 10 * 11 + (total_kb % 10) * 11 / 10) return RC_TOO_LARGE;
  // A test file of a fresh name, created exclusively (never through a link), and only it removed.
  size_t n = strlen(dir) + 32;
  char *path = (char *)malloc(n);
  if (!path) return RC_NO_MEMORY;
  snprintf(path, n, "%s%cxXXXXXX.txt", dir, '/');
  int fd = mkstemps(path, 4);
  if (fd < 0) {
    rc_log_output(RC_LOG_WARNING, "CHARTS: chart download folder %s is not writable: %s", dir, strerror(errno));
    free(path);
    return RC_CREATE;
  }
  close(fd);
  unlink(path);
  free(path);
  return RC_OK;
}

void ENCFetchErrorText(int rc, const char *name, char *buf, int n) {
  if (!buf || n <= 0) return;
  if (!name) name = "";
  switch (rc) {
    case RC_UNRESOLVED: snprintf(buf, (size_t)n, "Unable to resolve download host\n"); break;
    case RC_NETWORK: snprintf(buf, (size_t)n, "Network error while downloading chart %s\n", name); break;
    case RC_FILE: snprintf(buf, (size_t)n, "Error saving downloaded chart %s\n", name); break;
    case RC_CONNECT: snprintf(buf, (size_t)n, "Unable to connect to download host\n"); break;
    default: snprintf(buf, (size_t)n, "Error downloading chart %s\n", name); break;
  }
}

void ENCServiceText(const char *text, char *buf, int n) {
  if (!buf || n <= 0) return;
  buf[0] = 0;
  if (!text) return;
  int len = 0;
  for (const unsigned char *p = (const unsigned char *)text; *p && len < n - 1; p++) {
    unsigned char c = *p;
    if (c < 0x20 || c == 0x7f) c = ' ';
    if (c == ' ' && (len == 0 || buf[len - 1] == ' ')) continue;  // no leading or doubled blanks
    buf[len++] = (char)c;
  }
  // Never end inside a UTF-8 sequence.
  int end = len;
  while (end > 0 && ((unsigned char)buf[end - 1] & 0xC0) == 0x80) end--;
  if (end > 0 && ((unsigned char)buf[end - 1] & 0x80)) {
    unsigned char lead = (unsigned char)buf[end - 1];
    int need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (len - (end - 1) < need) len = end - 1;
  }
  while (len > 0 && buf[len - 1] == ' ') len--;
  buf[len] = 0;
}

int ENCRunDownload(cell_mgr_st *db, enc_entry_st **entries, int count, conf_st *conf, enc_notify_fn notify,
                   void *notify_user, enc_run_fn fn, void *user, enc_run_st *out) {
  if (!db || !entries || count <= 0 || !conf) return RC_BAD_ARGUMENT;
  enc_run_st local;
  memset(&local, 0, sizeof local);
  if (!out) out = &local;
  int32_t *rcs = out->rcs;
  memset(out, 0, sizeof *out);
  out->rcs = rcs;
  for (int i = 0; rcs && i < count; i++) rcs[i] = RC_INCOMPLETE;
  char text[512];
  CellMgrFreeDb(db);
  for (int i = 0; i < count; i++) {
    enc_entry_st *e = entries[i];
    out->reached = i + 1;
    if (!e) continue;
    const char *name = e->name ? e->name : "";
    auxNotify(fn, ENC_RUN_START, i + 1, count, e, nullptr, user);
    int rc = ENCGetCell(e, conf, notify, notify_user);
    if (rcs) rcs[i] = rc;
    // Once the new charts are in place (a cancel at the very end of the fetch included), the index
    // follows them, whatever the answer to the progress reports.
    bool cancel = rc == RC_CANCELLED;
    if (cancel && !e->journal) {
      out->stop_rc = rc;
      break;
    }
    if (rc != 0 && !cancel) {
      // This chart is not installed; the others are still tried.
      rc_log_output(RC_LOG_WARNING, "CHARTS: chart download of %s failed (%d)", name, rc);
      ENCFetchErrorText(rc, name, text, sizeof text);
      auxNotify(fn, ENC_RUN_LOG, i + 1, count, e, text, user);
      auxNotify(fn, ENC_RUN_ERROR, i + 1, count, e, text, user);
      out->fetch_failed++;
      if (!out->stop_rc) out->stop_rc = rc;
      continue;
    }
    snprintf(text, sizeof text, "%s: download complete\n", name);
    auxNotify(fn, ENC_RUN_LOG, i + 1, count, e, text, user);
    if (!cancel && auxNotify(fn, ENC_RUN_FETCHED, i + 1, count, e, nullptr, user) == RC_CANCELLED) cancel = true;
    rc = ENCAddEnc(db, e, cancel ? nullptr : notify, notify_user);
    if (rc == RC_CANCELLED) {
      cancel = true;
      rc = ENCAddEnc(db, e, nullptr, nullptr);
    }
    if (rcs) rcs[i] = rc;
    if (rc == 0) {
      db->flags |= CELLMGR_INDEX_CHANGED;
      snprintf(text, sizeof text, "%s: successfully added\n", name);
      auxNotify(fn, ENC_RUN_LOG, i + 1, count, e, text, user);
      out->added++;
    } else if (rc != RC_NOTHING && rc != RC_EXISTS) {
      snprintf(text, sizeof text, "Unable to add chart %s\n", name);
      auxNotify(fn, ENC_RUN_LOG, i + 1, count, e, text, user);
      out->install_failed++;
    }
    // The index saved right after the swap ends the install; a failed save keeps the journal, so
    // that the next start brings the index in line.
    int sv = ENCInstallDone(db, e);
    if (sv) {
      snprintf(text, sizeof text, "Unable to save the chart index (%d)\n", sv);
      auxNotify(fn, ENC_RUN_LOG, i + 1, count, e, text, user);
      if (!out->save_rc) out->save_rc = sv;
    }
    if (cancel) {
      out->stop_rc = RC_CANCELLED;
      break;
    }
  }
  auxNotify(fn, ENC_RUN_INDEX, 0, count, nullptr, nullptr, user);
  int rb = CellMgrRebuildDb(db);
  if (rb != 0) rc_log_output(RC_LOG_ERROR, "CHARTS: the spatial index could not be rebuilt (%d)", rb);
  auxNotify(fn, ENC_RUN_END, 0, count, nullptr, nullptr, user);
  if (out->stop_rc == RC_CANCELLED) return RC_CANCELLED;
  if (out->stop_rc) return out->stop_rc;
  if (out->install_failed) return RC_MALFORMED;
  if (out->save_rc) return out->save_rc;
  return rb;
}
