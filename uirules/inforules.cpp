// Window-free rules of the point-information window and its small viewers.
#include "uirules/inforules.h"

#include <limits.h>
#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/browser.h"
#include "base/log.h"
#include "base/misc.h"
#include "base/rc.h"
#include "base/units.h"
#include "charts/cellmgr.h"
#include "charts/records.h"

// Decides and formats what the point-information window and its viewers show or open, without
// touching a window itself. Most functions stand alone, but position texts and chart names both
// pass through InfoCutUtf8, so a shortened text still ends on a whole character. Link and web-map
// addresses must both pass BrowserUrlCheck before a caller gets to use them, and a refused address
// is logged with at most 200 bytes of its text. Nothing is kept between calls: the flag words of
// chart cells belong to the cell database, are read atomically for a row and are changed under its
// list lock.
int InfoLinkDecide(const char *target, const char **path) {
  if (!target) return INFO_LINK_REFUSED;
  if (strncasecmp(target, "file://", 7) == 0) {
    if (misc_strends(target, ".txt", 1) == 0 && target[7]) {
      if (path) *path = target + 7;
      return INFO_LINK_VIEWER;
    }
    rc_log_output(2, "INFO: link refused (not a text file): %.200s", target);
    return INFO_LINK_REFUSED;
  }
  if (BrowserUrlCheck(target) == RC_OK) return INFO_LINK_BROWSER;
  rc_log_output(2, "INFO: link refused: %.200s", target);
  return INFO_LINK_REFUSED;
}

int InfoPageLink(const char *target, int *n) {
  if (!target || strncmp(target, "page", 4) != 0) return 0;
  const char *p = target + 4;
  if (*p < '0' || *p > '9') return 0;
  long v = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    v = v * 10 + (*p - '0');
    // Testing after every digit ends a long run of digits early: "page2147483648" returns 0 and
    // leaves *n untouched.
    if (v > INT_MAX) return 0;
  }
  if (n) *n = (int)v;
  return 1;
}

size_t InfoCutUtf8(char *dst, size_t size, const char *src) {
  if (!dst || size == 0) return 0;
  if (!src) {
    dst[0] = 0;
    return 0;
  }
  size_t len = strlen(src);
  // src[len] is the first byte left out. With size 4, "ab°" (61 62 C2 B0) starts at len 3; src[3]
  // is B0, so len drops to 2, where C2 ends the loop and "ab" remains.
  if (len > size - 1) {
    // A cut before a continuation byte falls inside a character: drop that character whole.
    len = size - 1;
    while (len > 0 && ((unsigned char)src[len] & 0xC0) == 0x80) len--;
  }
  memcpy(dst, src, len);
  dst[len] = 0;
  return len;
}

int InfoPositionText(char *dst, size_t size, int style, double lon, double lat) {
  if (!dst || size == 0) return RC_BAD_ARGUMENT;
  char full[128];
  int rc = LL2String(full, sizeof full, style, "\xC2\xB0", 0, lon, lat);
  if (rc) {
    dst[0] = 0;
    return rc;
  }
  InfoCutUtf8(dst, size, full);
  return RC_OK;
}

int InfoChartRow(const area_info_st *cell, int queried, int32_t ctf, info_chart_row_st *row) {
  if (!cell || !row) return RC_BAD_ARGUMENT;
  // Format, grey and status all come from this one read, so they agree even if the word changes
  // meanwhile.
  uint32_t f = __atomic_load_n(&cell->flags, __ATOMIC_RELAXED);
  snprintf(row->mark, sizeof row->mark, "%s", cell->index == queried ? ">" : " ");
  // The extra byte ends a name that fills its whole field, which the strlen in InfoCutUtf8 relies
  // on.
  char name[sizeof cell->name + 1];
  memcpy(name, cell->name, sizeof cell->name);
  name[sizeof cell->name] = 0;
  InfoCutUtf8(row->name, sizeof row->name, name);
  snprintf(row->scale, sizeof row->scale, "1:%d", (int)cell->scale);
  bool raster = (f & CELL_TYPE_BSB) != 0;
  row->format = raster ? "BSB" : "S57";
  // With ctf 4 a raster cell stays normal, while a vector cell gets 4 & 8 = 0 and turns grey.
  row->grey = ctf != 0 && !(ctf & (raster ? 0x4 : 0x8));
  // The first match wins: a cell that failed to load and is also hidden reads "Bad Data".
  if (f & CELL_LOAD_FAILED) row->status = "Bad Data";
  else if (f & CELL_FILE_MISSING) row->status = "Missing";
  else if (f & CELL_HIDDEN) row->status = "Off";
  else row->status = "";
  return RC_OK;
}

int InfoCellsSetOff(cell_mgr_st *db, const int *indexes, int count, int off) {
  if (!db) return RC_BAD_ARGUMENT;
  int changed = 0;
  pthread_mutex_lock(&db->list_lock);
  for (int i = 0; indexes && i < count; i++) {
    area_info_st *cell = CellMgrGetCell(db, indexes[i]);
    if (!cell) continue;
    if (off) cell->flags |= CELL_HIDDEN;
    else cell->flags &= ~CELL_HIDDEN;
    // Counts the cells found, not the bits that flipped: a cell already in the wanted state counts
    // too, and an index listed twice counts twice.
    changed++;
  }
  db->flags |= CELLMGR_INDEX_CHANGED;
  pthread_mutex_unlock(&db->list_lock);
  return changed;
}

char *InfoGmapUrl(const char *site, double lat, double lon) {
  // %f would otherwise write "nan" or "inf" into the query.
  if (!site || !isfinite(lat) || !isfinite(lon)) return nullptr;
  char path[96];
  snprintf(path, sizeof path, "/maps?q=%f+%f&iwloc=A", lat, lon);
  char *url = BrowserJoin(site, path);
  if (url && BrowserUrlCheck(url) != RC_OK) {
    rc_log_output(2, "INFO: web map address refused: %.200s", url);
    free(url);
    return nullptr;
  }
  return url;
}

int AddrCleanText(char *text) {
  if (!text) return 0;
  char *w = text;
  int removed = 0;
  for (const char *r = text; *r; r++) {
    // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as negative and get removed as
    // control characters.
    unsigned char c = (unsigned char)*r;
    if (c < 0x20 || c == 0x7F) {
      removed++;
      continue;
    }
    *w++ = *r;
  }
  *w = 0;
  return removed;
}

int ImgPngCheck(const unsigned char *data, long length) {
  if (!data) return RC_BAD_ARGUMENT;
  if (length > IMG_MAX_BYTES) return RC_TOO_LARGE;
  // The 33 bytes required below are 8 of signature, 4 of length, 4 of type, 13 of data and 4 of
  // checksum, so the reads up to data[23] stay inside the buffer.
  static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Signature, then the IHDR chunk: length 13, type, width, height (big-endian).
  if (length < 33 || memcmp(data, sig, 8) != 0 || memcmp(data + 12, "IHDR", 4) != 0) return RC_MALFORMED;
  // The casts come before the shifts because a byte of 0x80 or more shifted by 24 does not fit an
  // int. Bytes 00 00 04 00 give 1024.
  uint32_t w = ((uint32_t)data[16] << 24) | ((uint32_t)data[17] << 16) | ((uint32_t)data[18] << 8) | data[19];
  uint32_t h = ((uint32_t)data[20] << 24) | ((uint32_t)data[21] << 16) | ((uint32_t)data[22] << 8) | data[23];
  if (w == 0 || h == 0 || w > IMG_MAX_SIDE || h > IMG_MAX_SIDE) return RC_MALFORMED;
  return RC_OK;
}
