// POI source downloads: fetching a download list's ZIP files, loading them into their source, and the update time table.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/conf.h"
#include "base/http.h"
#include "base/log.h"
#include "base/thr.h"
#include "base/rc.h"
#include "base/xml.h"
#include "base/zip.h"
#include "poi/poi.h"

namespace {

// Fetches the ZIP files of one download source and records the source's update time in st_dlinfo.
// POIDLConfList splits the configured text into a URL list. POIDLGetData downloads each URL into
// memory, has POIDLLoadArchive unzip and load it, then remaps the source and stores the time. The
// table must exist before a time can be saved, so POIDLCheckSchema has to run first.
bool IsDownload(const poi_source *src) { return src && POI_SRC_KIND(src->flags) == POI_KIND_DL; }

}  // namespace

// Folds every stage other than 1 and 2 into 3. With flag 1 set, progress counts within a larger
// job: offset 1000, size 5000 and done 200 report 1200 of 5000.
int POIDLNotifyFun(int stage, int total, int done, void *state) {
  poi_dl_notify_st *s = (poi_dl_notify_st *)state;
  if (!s || !s->cb) return 0;
  int poi_stage = stage == 1 ? 1 : stage == 2 ? 2 : 3;
  if (s->flags & 1) return s->cb(poi_stage, s->size, done + s->offset, s->user);
  return s->cb(poi_stage, total, done, s->user);
}

int POIDLCheckSchema(poi_mgr_st *mgr, poi_source *src) {
  if (!mgr || !mgr->db || !src) return RC_BAD_ARGUMENT;
  ThrGuard l(&mgr->db_lock);
  if (auxPOIDBHasTable(mgr, "st_dlinfo") == 1) return 0;
  char *err = nullptr;
  if (sqlite3_exec(mgr->db, "create table st_dlinfo (src_id integer primary key, update_ts integer);", nullptr,
                   nullptr, &err) != SQLITE_OK) {
    rc_log_output(RC_LOG_WARNING, "POI: download table st_dlinfo not created: %s\n", err ? err : "error");
    sqlite3_free(err);
    return RC_BAD_ARGUMENT;
  }
  return 0;
}

int POIDLSaveTS(poi_mgr_st *mgr, poi_source *src) {
  if (!mgr || !mgr->db || !IsDownload(src)) return RC_BAD_ARGUMENT;
  ThrGuard l(&mgr->db_lock);
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(mgr->db, "replace into st_dlinfo (src_id, update_ts) values (?, ?);", -1, &st, nullptr) !=
      SQLITE_OK)
    return RC_BAD_ARGUMENT;
  sqlite3_bind_int(st, 1, src->id);
  sqlite3_bind_int64(st, 2, (sqlite3_int64)src->update_ts);
  int rc = sqlite3_step(st) == SQLITE_DONE ? 0 : RC_BAD_ARGUMENT;
  sqlite3_finalize(st);
  return rc;
}

// Frees what the list holds, not the list itself, and nulls both pointers so a second call finds
// nothing to free. The URL array must end with a null.
int POIDLFree(poi_dl_info_st *list) {
  if (!list) return RC_BAD_ARGUMENT;
  free(list->text);
  list->text = nullptr;
  if (list->urls)
    for (char **u = list->urls; *u; u++) free(*u);
  free(list->urls);
  list->urls = nullptr;
  return 0;
}

int POIDLLoadArchive(poi_mgr_st *mgr, poi_source *src, const void *data, int len, poi_notify_fn cb, void *user) {
  if (!mgr || !src || !data) return RC_BAD_ARGUMENT;
  char *text = nullptr;
  int size = 0;
  int rc = unzipBuffer(data, len, &text, &size);
  if (rc) {
    free(text);
    return rc;
  }
  if (!text || size <= 0) {
    free(text);
    return RC_NO_MEMORY;
  }
  // auxStream measures the text with strlen, so it needs a terminator; a zero byte inside the file
  // ends the document there.
  text[size] = 0;
  if (cb) cb(5, 0, 0, user);
  // Flag 1 binds the document to src: a file naming another source is refused.
  rc = POILoadStringXML2(mgr, text, src->id, cb, user, 1);
  free(text);
  return rc;
}

// The first failing file ends the run before the remap and the time, so files loaded earlier stay
// stored while st_dlinfo keeps its old row.
int POIDLGetData(poi_mgr_st *mgr, poi_source *src, poi_dl_info_st *list, poi_notify_fn cb, void *user) {
  if (!mgr || !src || !list || !mgr->conf || !IsDownload(src)) return RC_BAD_ARGUMENT;
  for (char **u = list->urls; u && *u; u++) {
    http_req_st req;
    memset(&req, 0, sizeof req);
    req.flags = HTTP_REQ_MEMORY;
    req.url = *u;
    req.io_timeout_ms = 15000;
    req.connect_timeout_ms = 10000;
    req.total_timeout_ms = conf_dl_timeout_ms(mgr->conf);
    poi_dl_notify_st state;
    memset(&state, 0, sizeof state);
    state.cb = cb;
    state.user = user;
    int rc = http_get_file(&req, &mgr->conf->proxy, POIDLNotifyFun, &state);
    if (rc) {
      rc_log_output(RC_LOG_WARNING, "POI: download of %s for source %s failed (%d)\n", *u, src->name, rc);
      http_req_free(&req);
      return rc;
    }
    if (cb) cb(4, 0, 0, user);
    rc = POIDLLoadArchive(mgr, src, req.body, req.body_len, cb, user);
    http_req_free(&req);
    if (rc) {
      rc_log_output(RC_LOG_WARNING, "POI: download of %s for source %s not loaded (%d)\n", *u, src->name, rc);
      return rc;
    }
  }
  int rc = POIRemapDataXML(mgr, src, cb, user);
  if (rc) return rc;
  // The POIs are stored and indexed by now, so a missing time is only logged.
  if (POIDLSaveTS(mgr, src)) rc_log_output(RC_LOG_WARNING, "POI: download time of source %s not stored\n", src->name);
  return 0;
}

int POIDLConfRead(conf_st *conf, mxml_node_t *tree) {
  if (!conf || !tree) return RC_BAD_ARGUMENT;
  const char *v = mxmlNEGetAttr(tree, "PDL", "urls");
  // A text that does not fit is ignored whole, since cutting it could leave a broken last URL; the
  // previous setting stays.
  if (v && strlen(v) < sizeof conf->poi_dl_urls) snprintf(conf->poi_dl_urls, sizeof conf->poi_dl_urls, "%s", v);
  return 0;
}

int POIDLConfList(const conf_st *conf, poi_dl_info_st *list) {
  if (!conf || !list) return RC_BAD_ARGUMENT;
  const char *t = conf->poi_dl_urls;
  // For "a b c" n is 5 and the array gets 4 entries: three URLs and the null.
  size_t n = strnlen(t, sizeof conf->poi_dl_urls);
  // At most one URL for every two bytes of the text, plus the terminating null.
  list->urls = (char **)calloc(n / 2 + 2, sizeof(char *));
  if (!list->urls) return RC_NO_MEMORY;
  size_t i = 0, count = 0;
  while (i < n) {
    while (i < n && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) i++;
    size_t start = i;
    while (i < n && !(t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) i++;
    if (i == start) break;
    // calloc nulled the unused entries, so POIDLFree can release a partly filled list.
    if (!(list->urls[count] = strndup(t + start, i - start))) {
      POIDLFree(list);
      return RC_NO_MEMORY;
    }
    count++;
  }
  return 0;
}
