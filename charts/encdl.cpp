// Chart download manager: source list, chart lists, matching, and the safe download and install of chart archives.
#include "charts/encdl.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <mxml.h>
#include <regex.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <minizip/unzip.h>

#include "base/files.h"
#include "base/gtime.h"
#include "base/http.h"
#include "base/log.h"
#include "base/misc.h"
#include "base/rc.h"
#include "base/xml.h"
#include "base/zip.h"
#include "charts/cellmgr.h"
#include "charts/encswap.h"
#include "base/conf.h"

// Unix file type bits in the high half of a member's external attributes.
#define ENC_ZIP_IFMT 0170000u
// The high byte of a member's version-made-by field names the system that wrote it, and the value
// 3 is Unix. The file type bits above are read in auxENCCheckArchive after this value matched.
#define ENC_ZIP_IFLNK 0120000u
#define ENC_ZIP_HOST_UNIX 3

// A name that passes holds no dot, slash or backslash, so it can be used as one path component
// under the download or list folder. ENCGetCell, ENCGetList and auxENCDeleteFile test it again
// before they build a path, since an entry may have been filled by other code. Null, too short and
// too long names give 0.
int ENCNameValid(const char *name) {
  if (!name) return 0;
  size_t n = strlen(name);
  if (n < ENC_NAME_MIN || n > ENC_NAME_MAX) return 0;
  for (size_t i = 0; i < n; i++) {
    char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return 0;
  }
  return 1;
}

// ---- freeing ----

int ENCDescFree(enc_entry_st *entry) {
  // Frees what the entry points to, not the entry itself; callers follow up with free on the
  // entry. The entry must be a heap block or a struct whose size agrees with box_count, as the
  // memset below relies on it.
  if (!entry) return RC_BAD_ARGUMENT;
  free(entry->url);
  free(entry->name);
  free(entry->long_name);
  if (entry->files) misc_freestrlist(entry->files);
  free(entry->folder);
  free(entry->journal);
  // The struct has room for one box and the others lie behind it in the same block, so three boxes
  // mean two extra ones to clear. The count is read first because the memset wipes it.
  int boxes = entry->box_count;
  memset(entry, 0, sizeof *entry + (boxes > 1 ? (size_t)(boxes - 1) * sizeof(gt_envelope_st) : 0));
  return 0;
}

// Empties the list but keeps its name, short name and update URL, so that ENCGetList can load it
// again. All entry pointers handed out by ENCListGetBox dangle afterwards.
int ENCListFreeData(enc_list_st *list) {
  if (!list) return RC_BAD_ARGUMENT;
  for (int i = 0; i < list->count; i++) {
    if (!list->entries[i]) continue;
    ENCDescFree(list->entries[i]);
    free(list->entries[i]);
  }
  free(list->entries);
  list->entries = nullptr;
  list->count = 0;
  // This drops ENC_LIST_LOADED too, and ENCListGetBox answers RC_NOT_FOUND until the next complete
  // load.
  list->flags = 0;
  return 0;
}

int ENCListFree(enc_list_st *list) {
  if (!list) return RC_BAD_ARGUMENT;
  ENCListFreeData(list);
  free(list->name);
  free(list->short_name);
  free(list->update_url);
  free(list);
  return 0;
}

// Frees the lists with their entries but leaves conf in place, so ENCMgrGetLists can fill the
// manager again. Other flag bits survive.
int ENCMgrFreeData(enc_mgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  for (int i = 0; i < mgr->count; i++) ENCListFree(mgr->lists[i]);
  free(mgr->lists);
  mgr->lists = nullptr;
  mgr->count = 0;
  mgr->flags &= ~ENC_MGR_LOADED;
  return 0;
}

// The manager borrows conf: ENCMgrFree clears the pointer without freeing it, so the settings must
// outlive the manager. A null conf is accepted here, but ENCMgrGetLists then answers
// RC_BAD_ARGUMENT.
int ENCMgrInit(enc_mgr_st *mgr, cell_mgr_st *db, conf_st *conf) {
  if (!mgr || !db) return RC_BAD_ARGUMENT;
  mgr->conf = conf;
  return 0;
}

int ENCMgrFree(enc_mgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  ENCMgrFreeData(mgr);
  memset(mgr, 0, sizeof *mgr);
  return 0;
}

char *ENCSourcesUrl(const conf_st *conf) {
  const char *base = conf ? conf->update_url : nullptr;
  if (!base || !*base) return nullptr;
  size_t n = strlen(base);
  // The slash is added when the base lacks one, so a base ending in "charts" and one ending in
  // "charts/" give the same address. The caller owns the returned string.
  return misc_msprintf("%s%ssources.xml", base, n && base[n - 1] == '/' ? "" : "/");
}

const char *ENCServiceNotSetText(void) {
  return "The chart update service is not set. Set the url attribute of the UPD element in ~/.Meridel/nautiva.xml "
         "while Nautiva is closed, for example <UPD url=\"https://charts.example.org/\"/>.";
}

char *ENCUnresolvedText(const conf_st *conf) {
  const char *url = conf && conf->update_url ? conf->update_url : "";
  return misc_msprintf("Unable to resolve update host. Check the url attribute of the UPD element in "
                       "~/.Meridel/nautiva.xml (now \"%s\").",
                       url);
}

// ---- progress and transfers ----

int ENCGetNotifyFun(int stage, int total, int done, void *ctx) {
  // Translates the HTTP client's stage numbers into the kinds the dialog callback knows; an
  // unknown stage is reported as a transfer. ctx must be the enc_notify_st that auxENCFetch passed
  // along, and the callback's answer goes back to the HTTP client unchanged. Without a callback
  // the answer is 0.
  enc_notify_st *n = (enc_notify_st *)ctx;
  if (!n || !n->fn) return 0;
  int kind;
  switch (stage) {
    case 1: kind = ENC_KIND_RESOLVE; break;
    case 2: kind = ENC_KIND_CONNECT; break;
    case 3: kind = ENC_KIND_TRANSFER; break;
    case 4: kind = ENC_KIND_WAIT; break;
    default: kind = ENC_KIND_TRANSFER; break;
  }
  return n->fn(kind, total, done, n->user);
}

// A listed size wins and gets ENC_DL_MARGIN on top; zero or less means unknown and falls back to
// the megabyte setting, or to its default when that is not positive. The cast comes before the
// shift because 2048 MB shifted by 20 is 2147483648, one more than a 32-bit int holds. A setting
// of 200 gives 209715200 bytes.
int64_t ENCDownloadLimit(const conf_st *conf, int listed_size) {
  if (listed_size > 0) return (int64_t)listed_size + ENC_DL_MARGIN;
  int32_t mb = conf && conf->dl_chart_mb > 0 ? conf->dl_chart_mb : CONF_DL_CHART_MB;
  return (int64_t)mb << 20;
}

// Removes the HTTP client's temporary files ("enctmp-*.zip.tmp") that a killed chart fetch left in
// folder. The archive names are unique, so no later fetch would ever reuse and remove them.
static void auxENCFetchLeftovers(const char *folder) {
  DIR *d = opendir(folder);
  if (!d) return;
  while (struct dirent *e = readdir(d)) {
    // Both ends of the name must match, so a file such as enctmp-Ab12Cd.zip, the archive itself,
    // stays; just its ".zip.tmp" companion goes. misc_strends answers 0 for a match here, like
    // strcmp.
    if (strncmp(e->d_name, "enctmp-", 7) != 0 || misc_strends(e->d_name, ".zip.tmp", 0) != 0) continue;
    char *p = misc_mkfname(folder, e->d_name, nullptr);
    struct stat st;
    // lstat looks at the directory entry itself, so a link or folder with a matching name is left
    // alone.
    if (p && lstat(p, &st) == 0 && S_ISREG(st.st_mode) && unlink(p) == 0)
      rc_log_output(RC_LOG_INFO | RC_LOG_SRC_CHARTS, "Enc: removed the leftover %s\n", p);
    free(p);
  }
  closedir(d);
}

// One GET into memory (path null) or into path. req is cleared here; the caller frees it. A
// file reply is held to the listed size (expected) or the ceiling; every fetch to the
// settings' overall time-out.
static int auxENCFetch(conf_st *conf, const char *url, const char *path, int quiet, int expected,
                       enc_notify_st *notify, http_req_st *req) {
  // The clearing comes before anything can fail, so callers may run http_req_free on req after
  // success and failure alike.
  memset(req, 0, sizeof *req);
  req->flags = path ? 0 : HTTP_REQ_MEMORY;
  req->url = url;
  req->path = path;
  // Quiet fetches give up early, after 1 second to connect and 3 seconds of silence, against 10
  // and 30 seconds otherwise.
  req->io_timeout_ms = quiet ? 3000 : 30000;
  req->connect_timeout_ms = quiet ? 1000 : 10000;
  req->expected_size = expected > 0 ? expected : 0;
  if (path) {
    req->max_bytes = ENCDownloadLimit(conf, expected);
    // The clean-up runs before the request starts, while this fetch has no temporary file of its
    // own yet. It covers the whole folder by name pattern, so two chart fetches into the same
    // folder must not overlap.
    char *folder = misc_dirname(path);
    if (folder) auxENCFetchLeftovers(folder);
    free(folder);
  }
  req->total_timeout_ms = conf_dl_timeout_ms(conf);
  return http_get_file(req, &conf->proxy, quiet ? nullptr : ENCGetNotifyFun, quiet ? nullptr : notify);
}

// ---- XML ----

static mxml_node_t *auxENCChild(mxml_node_t *parent, const char *name) {
  if (!parent) return nullptr;
  // Looks at direct children alone. The type test comes first because the white space between
  // elements forms nodes too, and those have no element name to compare.
  for (mxml_node_t *n = mxmlGetFirstChild(parent); n; n = mxmlGetNextSibling(n))
    if (mxmlGetType(n) == MXML_ELEMENT && mxmlGetElement(n) && strcmp(mxmlGetElement(n), name) == 0) return n;
  return nullptr;
}

static mxml_node_t *auxENCNextSibling(mxml_node_t *node, const char *name) {
  for (mxml_node_t *n = mxmlGetNextSibling(node); n; n = mxmlGetNextSibling(n))
    if (mxmlGetType(n) == MXML_ELEMENT && mxmlGetElement(n) && strcmp(mxmlGetElement(n), name) == 0) return n;
  return nullptr;
}

// The root element: the first node itself or one of its children (after an XML declaration).
static mxml_node_t *auxENCRoot(mxml_node_t *doc, const char *name) {
  if (!doc) return nullptr;
  if (mxmlGetType(doc) == MXML_ELEMENT && mxmlGetElement(doc) && strcmp(mxmlGetElement(doc), name) == 0) return doc;
  return auxENCChild(doc, name);
}

static char *auxENCChildText(mxml_node_t *parent, const char *name) {
  mxml_node_t *n = auxENCChild(parent, name);
  // The text is a copy that the caller frees; null means the element is missing or gave no text.
  return n ? mxmlGetNodeText(n) : nullptr;
}

// Default short name: the file name of the URL without its last extension.
static char *auxENCDefaultShort(const char *url) {
  const char *end = url + strcspn(url, "?#");
  const char *start = end;
  while (start > url && start[-1] != '/') start--;
  // Starting dot at the end makes a name without a dot come out whole. A URL ending in
  // "lists/harbour.v2.xml?x=1" is cut at the question mark first, then at the last dot, and gives
  // "harbour.v2". The dot left in it makes ENCNameValid refuse that result later.
  const char *dot = end;
  for (const char *p = start; p < end; p++)
    if (*p == '.') dot = p;
  size_t n = (size_t)(dot - start);
  char *s = (char *)malloc(n + 1);
  if (!s) return nullptr;
  memcpy(s, start, n);
  s[n] = 0;
  return s;
}

// Gets the source list from the network or the kept file, then merges it into the manager by name
// in any letter case. A list already known keeps its loaded entries and takes the new URL and
// short name; a new one is appended, and lists missing from the document stay. If memory runs out,
// the sources merged so far remain but ENC_MGR_LOADED is not set by this call.
int ENCMgrGetLists(enc_mgr_st *mgr, const char *url, const char *fname, enc_notify_fn fn, void *user,
                   int mode) {
  if (!mgr || !mgr->conf) return RC_BAD_ARGUMENT;
  conf_st *conf = mgr->conf;
  if (!(mode & ENC_MODE_LOCAL) && !url) return RC_BAD_ARGUMENT;
  if ((mode & (ENC_MODE_KEEP | ENC_MODE_LOCAL)) && (!fname || !conf->enc_list_dir)) return RC_BAD_ARGUMENT;
  const int quiet = mode & ENC_MODE_QUIET;
  char *local = nullptr;
  if (fname && conf->enc_list_dir) {
    // The file name is the caller's, but it still may only name a file of that folder.
    if (strchr(fname, '/') || strcmp(fname, "..") == 0 || !*fname) return RC_BAD_ARGUMENT;
    local = misc_mkfname(conf->enc_list_dir, fname, nullptr);
    if (!local) return RC_NO_MEMORY;
  }
  enc_notify_st notify = {fn, user};
  http_req_st req;
  memset(&req, 0, sizeof req);
  int from_file = (mode & ENC_MODE_LOCAL) != 0;
  int rc = 0;
  if (!from_file) {
    // With ENC_MODE_KEEP the reply goes straight to the local file and is read back from there, so
    // both ways meet in misc_readfile below. Without it the reply stays in memory.
    rc = auxENCFetch(conf, url, (mode & ENC_MODE_KEEP) ? local : nullptr, quiet, 0, &notify, &req);
    if (rc) {
      http_req_free(&req);
      // The kept copy stands in for a failed fetch when the caller asked for that and a file name
      // was given; otherwise the fetch's own error is returned.
      if (!(mode & ENC_MODE_FALLBACK) || !local) {
        free(local);
        return rc;
      }
      from_file = 1;
    } else if (mode & ENC_MODE_KEEP) {
      from_file = 1;
    }
  }
  if (!quiet && fn) {
    // A non-zero answer from the callback ends the load and becomes the result, before any list
    // has been touched.
    int a = fn(ENC_KIND_STEP, 0, 0, user);
    if (a) {
      http_req_free(&req);
      free(local);
      return a;
    }
  }
  char *text = nullptr;
  if (from_file) {
    if (!local || misc_readfile(local, &text, nullptr) != 0) {
      http_req_free(&req);
      free(local);
      return RC_NOT_FOUND;
    }
  } else {
    text = http_body_strdup(&req);
    if (!text) {
      http_req_free(&req);
      free(local);
      return req.body && req.body_len > 0 ? RC_NO_MEMORY : RC_MALFORMED;
    }
  }
  http_req_free(&req);
  free(local);

  mxml_node_t *doc = mxmlLoadStringWhole(text, MXML_NO_CALLBACK);
  free(text);
  mxml_node_t *root = auxENCRoot(doc, "enc_sources");
  if (!root) {
    if (doc) mxmlDelete(doc);
    return RC_MALFORMED;
  }
  rc = 0;
  for (mxml_node_t *d = auxENCChild(root, "esdesc"); d && !rc; d = auxENCNextSibling(d, "esdesc")) {
    char *uurl = auxENCChildText(d, "update_url");
    char *name = auxENCChildText(d, "name");
    // A source without a URL or a name is passed over and the rest are still read. Whichever of
    // the two exists has to be freed.
    if (!uurl || !name) {
      free(uurl);
      free(name);
      continue;
    }
    char *shortn = auxENCChildText(d, "short_name");
    if (!shortn) shortn = auxENCDefaultShort(uurl);
    if (shortn && !ENCNameValid(shortn)) {
      // It would name a local file: only a valid chart name is kept.
      rc_log_output(RC_LOG_DEBUG, "Enc: source %s: short name refused\n", name);
      free(shortn);
      shortn = nullptr;
    }
    enc_list_st *list = nullptr;
    for (int i = 0; i < mgr->count; i++)
      if (strcasecmp(mgr->lists[i]->name, name) == 0) list = mgr->lists[i];
    if (!list) {
      enc_list_st **grown = (enc_list_st **)realloc(mgr->lists, sizeof *grown * (size_t)(mgr->count + 1));
      list = (enc_list_st *)calloc(1, sizeof *list);
      // The grown block is stored before the failure test: realloc may have moved the array, so
      // the old pointer must not survive even when the calloc for the list failed.
      if (grown) mgr->lists = grown;
      if (!grown || !list) {
        free(list);
        free(uurl);
        free(name);
        free(shortn);
        rc = RC_NO_MEMORY;
        break;
      }
      list->name = name;
      // The list owns the string from here on. For a new list the free below therefore gets null;
      // for a known one it releases the duplicate name.
      name = nullptr;
      mgr->lists[mgr->count++] = list;
    }
    free(name);
    free(list->update_url);
    // Both strings change hands without a copy. The short name may be null, and then ENCGetList
    // has no local file to keep or fall back to.
    list->update_url = uurl;
    free(list->short_name);
    list->short_name = shortn;
  }
  mxmlDelete(doc);
  if (rc) return rc;
  if (!quiet && fn) fn(ENC_KIND_DONE, 0, 0, user);
  mgr->flags |= ENC_MGR_LOADED;
  return 0;
}

// Reads a decimal attribute; 0 when missing or not a number.
static int auxENCAttrDouble(mxml_node_t *n, const char *attr, double *out) {
  const char *v = mxmlElementGetAttr(n, attr);
  if (!v || !*v) return 0;
  char *end = nullptr;
  double d = strtod(v, &end);
  while (end && (*end == ' ' || *end == '\t')) end++;
  // Blanks after the number are accepted but other trailing text is not: "12.5 " gives 12.5 and
  // "12.5x" fails. On failure out is left untouched.
  if (!end || *end) return 0;
  *out = d;
  return 1;
}

// Builds one entry from an "enc" element; null when it is dropped (or memory runs out).
static enc_entry_st *auxENCParseEntry(mxml_node_t *e) {
  const char *name = mxmlElementGetAttr(e, "name");
  if (!name) return nullptr;
  if (!ENCNameValid(name)) {
    rc_log_output(RC_LOG_DEBUG, "Enc: entry name refused\n");
    return nullptr;
  }
  int boxes = 0;
  for (mxml_node_t *b = auxENCChild(e, "box"); b; b = auxENCNextSibling(b, "box")) boxes++;
  // An entry without a box could not be found by area, so it is dropped like one with a bad name.
  if (boxes == 0) return nullptr;
  enc_entry_st *en = (enc_entry_st *)calloc(1, sizeof *en);
  if (!en) return nullptr;
  // -1 stands for no match in the chart database; ENCCheckEncList fills in real indexes later.
  en->cell = en->package = -1;
  int k = 0;
  for (mxml_node_t *b = auxENCChild(e, "box"); b; b = auxENCNextSibling(b, "box")) {
    // The ranges are written as negated tests so that a NaN, which strtod accepts as text, fails
    // them as well. Longitudes may reach 180 on either side, while latitudes must stay short of
    // the poles. One bad box drops the whole entry.
    gt_envelope_st box;
    if (!auxENCAttrDouble(b, "minx", &box.minx) || !auxENCAttrDouble(b, "maxx", &box.maxx) ||
        !auxENCAttrDouble(b, "miny", &box.miny) || !auxENCAttrDouble(b, "maxy", &box.maxy) ||
        !(box.minx >= -180 && box.minx <= 180) || !(box.maxx >= -180 && box.maxx <= 180) ||
        !(box.miny > -90 && box.miny < 90) || !(box.maxy > -90 && box.maxy < 90)) {
      free(en);
      return nullptr;
    }
    // The struct already has space for the first box, so the second one (k = 1) needs one box more
    // than sizeof, the third needs two. ENCDescFree works out the same size from box_count. The
    // block may move, so no pointer into it may be held across this step.
    if (k > 0) {
      // The entry grows by one box at a time.
      enc_entry_st *g = (enc_entry_st *)realloc(en, sizeof *en + (size_t)k * sizeof box);
      if (!g) {
        free(en);
        return nullptr;
      }
      en = g;
    }
    *(en->boxes + k) = box;
    en->box_count = ++k;
  }
  en->name = misc_strdup(name);
  const char *pkg = mxmlElementGetAttr(e, "package");
  if (pkg && atoi(pkg) != 0) en->flags |= ENC_PACKAGE;
  const char *type = mxmlElementGetAttr(e, "type");
  if (type && strcasecmp(type, "bsb") == 0) en->flags |= ENC_RASTER;
  en->url = auxENCChildText(e, "url");
  en->long_name = auxENCChildText(e, "lname");
  // The chart name doubles as title, so a finished entry has a long name. The URL may still be
  // null, and ENCGetCell then refuses the entry.
  if (!en->long_name) en->long_name = misc_strdup(name);
  char *t = auxENCChildText(e, "date");
  if (t) en->issue_date = (int64_t)xmltime2ts(t, nullptr);
  free(t);
  t = auxENCChildText(e, "scale");
  if (t) en->scale = atoi(t);
  free(t);
  t = auxENCChildText(e, "size");
  // ENCGetCell holds the archive to exactly this many bytes; 0 means the size is not known and the
  // check is skipped.
  if (t) en->size = atoi(t);
  free(t);
  mxml_node_t *st = auxENCChild(e, "status");
  const char *cancel = st ? mxmlElementGetAttr(st, "cancel") : nullptr;
  if (cancel && atoi(cancel) != 0) en->flags |= ENC_WITHDRAWN;
  if (!en->name || !en->long_name) {
    ENCDescFree(en);
    free(en);
    return nullptr;
  }
  return en;
}

// Loads the chart list of one source: fetches it into memory, unpacks it, optionally saves the
// unpacked text as short_name.xml, then turns each usable "enc" element into an entry. The old
// entries are freed before the fetch, so a failed load leaves the list without ENC_LIST_LOADED and
// without its former charts.
int ENCGetList(enc_list_st *list, conf_st *conf, enc_notify_fn fn, void *user, int mode) {
  if (!list || !conf || !list->update_url) return RC_BAD_ARGUMENT;
  if ((mode & (ENC_MODE_KEEP | ENC_MODE_LOCAL)) && (!list->short_name || !conf->enc_list_dir)) return RC_BAD_ARGUMENT;
  ENCListFreeData(list);
  const int quiet = mode & ENC_MODE_QUIET;
  char *local = nullptr;
  if (list->short_name && conf->enc_list_dir) {
    if (!ENCNameValid(list->short_name)) return RC_BAD_ARGUMENT;
    local = misc_mkfname(conf->enc_list_dir, list->short_name, "xml");
    if (!local) return RC_NO_MEMORY;
  }
  enc_notify_st notify = {fn, user};
  char *text = nullptr;
  int rc = 0;
  int use_file = (mode & ENC_MODE_LOCAL) != 0;
  if (!use_file) {
    http_req_st req;
    rc = auxENCFetch(conf, list->update_url, nullptr, quiet, 0, &notify, &req);
    if (!rc) {
      if (!quiet && fn) rc = fn(ENC_KIND_STEP, 0, 0, user);
      if (!rc) rc = unzipBuffer(req.body, req.body_len, &text, nullptr);
      // The text is saved already unpacked, which is why the local branch below reads the file
      // without unzipBuffer. The check at the top guarantees that local is set in this mode.
      if (!rc && (mode & ENC_MODE_KEEP)) rc = misc_writefile(local, text, -1);
      http_req_free(&req);
      if (rc) {
        free(text);
        free(local);
        return rc;
      }
    } else {
      http_req_free(&req);
      // The fallback covers a failed fetch alone. A reply that arrived but could not be unpacked
      // or saved, or a stop by the callback, returned above.
      if (!(mode & ENC_MODE_FALLBACK) || !local) {
        free(local);
        return rc;
      }
      use_file = 1;
    }
  }
  if (use_file) {
    rc = local ? misc_readfile(local, &text, nullptr) : RC_BAD_ARGUMENT;
    if (rc) {
      free(local);
      return rc;
    }
  }
  free(local);
  if (!quiet && fn) fn(ENC_KIND_STEP, 0, 0, user);
  mxml_node_t *doc = mxmlLoadStringWhole(text, MXML_NO_CALLBACK);
  free(text);
  mxml_node_t *root = auxENCRoot(doc, "enc_list");
  if (!root) {
    if (doc) mxmlDelete(doc);
    return RC_MALFORMED;
  }
  rc = 0;
  for (mxml_node_t *e = auxENCChild(root, "enc"); e; e = auxENCNextSibling(e, "enc")) {
    enc_entry_st *en = auxENCParseEntry(e);
    if (!en) continue;
    // The array grows by ten slots whenever the count reaches a multiple of ten: at 0 it gets 10,
    // at 10 it gets 20. No capacity is stored, so the count must not be changed elsewhere without
    // keeping to this rule.
    if (list->count % 10 == 0) {
      enc_entry_st **g =
          (enc_entry_st **)realloc(list->entries, sizeof *g * (size_t)(list->count + 10));
      if (!g) {
        ENCDescFree(en);
        free(en);
        rc = RC_NO_MEMORY;
        break;
      }
      list->entries = g;
    }
    list->entries[list->count++] = en;
  }
  mxmlDelete(doc);
  if (rc) return rc;
  if (!quiet && fn) fn(ENC_KIND_DONE, 0, 0, user);
  list->flags |= ENC_LIST_LOADED;
  return 0;
}

// Collects the entries that touch env. The caller frees the array but not the entries, which still
// belong to the list and are valid until it is reloaded or freed. No hit gives 0 with a null array
// and count 0.
int ENCListGetBox(enc_list_st *list, const gt_envelope_st *env, enc_entry_st ***out, int *count) {
  if (!list || !env || !out || !count) return RC_BAD_ARGUMENT;
  if (!(list->flags & ENC_LIST_LOADED)) return RC_NOT_FOUND;
  *out = nullptr;
  *count = 0;
  enc_entry_st **res = nullptr;
  int n = 0;
  for (int i = 0; i < list->count; i++) {
    enc_entry_st *en = list->entries[i];
    int hit = 0;
    // The loop ends at the first box that meets env, so a chart with several matching boxes is
    // listed once.
    for (int b = 0; b < en->box_count && !hit; b++) hit = EnvelopeIntersects(en->boxes + b, env);
    if (!hit) continue;
    // Two slots beyond n: one for this hit and one for the null that ends the array.
    enc_entry_st **g = (enc_entry_st **)realloc(res, sizeof *g * (size_t)(n + 2));
    if (!g) {
      free(res);
      return RC_NO_MEMORY;
    }
    res = g;
    res[n++] = en;
    res[n] = nullptr;
  }
  *out = res;
  *count = n;
  return 0;
}

// ---- matching ----

static uint32_t auxENCTypeMask(const enc_entry_st *en) { return (en->flags & ENC_RASTER) ? 0x4u : 0x10u; }

// name + suffix cut to ENC_NAME_MAX characters.
static void auxENCPanelName(char *buf, size_t size, const char *name, int number) {
  snprintf(buf, size, "%s_%d", name, number);
  if (strlen(buf) > ENC_NAME_MAX) buf[ENC_NAME_MAX] = 0;
}

// Matches each entry against the chart database: first as a single cell, for raster charts also as
// a first panel, then as a package. Earlier marks are cleared first, so it can be run again after
// an install or removal. The stored indexes describe the database as it is now and go stale when
// it is compacted.
int ENCCheckEncList(cell_mgr_st *db, enc_entry_st **entries, int count) {
  if (!db || (!entries && count > 0)) return RC_BAD_ARGUMENT;
  for (int i = 0; i < count; i++) {
    enc_entry_st *en = entries[i];
    if (!en || !en->name) continue;
    en->flags &= ~(ENC_CURRENT | ENC_OUTDATED | ENC_HIDDEN | ENC_INSTALLED);
    en->cell = en->package = -1;
    uint32_t mask = auxENCTypeMask(en);
    int idx = CellMgrFindCell(db, en->name, mask);
    // A raster chart may be stored by panel, so "18649" is also looked up as "18649_1".
    if (idx < 0 && (en->flags & ENC_RASTER)) {
      char panel[64];
      auxENCPanelName(panel, sizeof panel, en->name, 1);
      idx = CellMgrFindCell(db, panel, mask);
    }
    int cmp = -1;
    if (idx >= 0) {
      en->cell = idx;
      cmp = idx;
    } else {
      int p = CellMgrFindPackage(db, en->name);
      if (p >= 0) {
        en->package = p;
        en->flags |= ENC_PACKAGE;
        // The first cell of the package speaks for all of it: its issue date and hidden flag
        // decide the marks below.
        cmp = CellMgrFindFirstCellPackage(db, p, mask);
      }
    }
    area_info_st *cell = cmp >= 0 ? CellMgrGetCell(db, cmp) : nullptr;
    if (!cell) continue;
    en->flags |= ENC_INSTALLED;
    // A chart that failed to load or lost its file counts as installed but gets neither the
    // current nor the outdated mark.
    if (cell->flags & (CELL_LOAD_FAILED | CELL_FILE_MISSING)) continue;
    // Equal dates count as current. With an installed date of 1000, a listed date of 2000 marks
    // the chart outdated and 1000 does not.
    en->flags |= ((int64_t)cell->issue_date < en->issue_date) ? ENC_OUTDATED : ENC_CURRENT;
    if (cell->flags & CELL_HIDDEN) en->flags |= ENC_HIDDEN;
  }
  return 0;
}

// ---- archive checks and safe paths ----

// 1 when the member name may be written below a folder: relative, no "." or ".." component or
// empty component inside, no backslash, no control character.
int auxENCMemberNameOk(const char *name) {
  if (!name[0] || name[0] == '/') return 0;
  const char *p = name;
  while (*p) {
    const char *e = p;
    while (*e && *e != '/') {
      if ((unsigned char)*e < 0x20 || *e == '\\' || *e == 0x7f) return 0;
      e++;
    }
    size_t len = (size_t)(e - p);
    // An empty component comes from a doubled slash: "a//b" stops here, while "a/b/" passes
    // because the loop ends after the final slash.
    if (len == 0) return 0;
    if ((len == 1 && p[0] == '.') || (len == 2 && p[0] == '.' && p[1] == '.')) return 0;
    if (!*e) break;
    p = e + 1;
    if (!*p) break;  // a folder entry ends with '/'
  }
  return 1;
}

// Reads the member list of the archive and refuses anything that could leave the target folder
// or overrun the disk: bad names, link members, sizes beyond the caps. 0 with *names (string
// list); RC_MALFORMED not an archive, broken, a refused name or a link; RC_TOO_LARGE too large; RC_NO_MEMORY.
static int auxENCCheckArchive(const char *archive, long long archive_size, char ***names, int *count) {
  *names = nullptr;
  *count = 0;
  unzFile uf = unzOpen64(archive);
  if (!uf) return RC_MALFORMED;
  int rc = 0;
  unsigned long long sum = 0;
  char name[ZIP_NAME_MAX];
  unz_file_info64 fi;
  if (unzGoToFirstFile(uf) != UNZ_OK) rc = RC_MALFORMED;
  while (!rc) {
    if (unzGetCurrentFileInfo64(uf, &fi, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
        fi.size_filename >= sizeof name) {
      rc = RC_MALFORMED;
      break;
    }
    // minizip ends the name with a zero when there is room; the size test above has made sure of
    // that room, and this keeps the string ended in any case.
    name[fi.size_filename] = 0;
    // A length that differs from the recorded one means a zero byte inside the name. The checks
    // would then see a shorter name than the archive holds, so it is refused.
    if (strlen(name) != fi.size_filename || !auxENCMemberNameOk(name)) {
      rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "Enc: archive member name refused\n");
      rc = RC_MALFORMED;
      break;
    }
    // Archives written on Unix carry the file mode in the upper 16 bits of the external
    // attributes. A link of mode 0120777 masked with 0170000 leaves 0120000 and is refused, since
    // later members could be written through it to another place.
    if ((fi.version >> 8) == ENC_ZIP_HOST_UNIX && ((fi.external_fa >> 16) & ENC_ZIP_IFMT) == ENC_ZIP_IFLNK) {
      rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "Enc: archive member %s is a link\n", name);
      rc = RC_MALFORMED;
      break;
    }
    // The sum runs over the sizes the archive states and must stay below two limits, a fixed one
    // and one that grows with the archive. The slack keeps very small archives with well-packed
    // content from failing the ratio.
    sum += fi.uncompressed_size;
    if (sum > (unsigned long long)ENC_MAX_INFLATE ||
        sum > (unsigned long long)archive_size * ENC_MAX_RATIO + ENC_MAX_SLACK) {
      rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "Enc: archive inflates too much\n");
      rc = RC_TOO_LARGE;
      break;
    }
    char *copy = misc_strdup(name);
    int before = *count;
    // misc_addstrlist takes over the copy when it succeeds. An unchanged count is the sign of
    // failure, and then the copy is still ours to free.
    if (copy) *names = misc_addstrlist(*names, copy, count);
    if (!copy || *count == before) {
      free(copy);
      rc = RC_NO_MEMORY;
      break;
    }
    int r = unzGoToNextFile(uf);
    if (r == UNZ_END_OF_LIST_OF_FILE) break;
    if (r != UNZ_OK) rc = RC_MALFORMED;
  }
  unzClose(uf);
  // A failure hands out no partial list, so the caller has nothing to release.
  if (rc && *names) {
    misc_freestrlist(*names);
    *names = nullptr;
    *count = 0;
  }
  return rc;
}

// 0 when base + "/" + rel stays inside base and no existing component below base is a link or
// a non-folder (the last one may be missing). RC_MALFORMED otherwise; RC_NO_MEMORY.
int auxENCSafeFolder(const char *base, const char *rel) {
  if (!rel || !*rel || !auxENCMemberNameOk(rel)) return RC_MALFORMED;
  size_t bl = strlen(base), rl = strlen(rel);
  char *p = (char *)malloc(bl + rl + 2);
  if (!p) return RC_NO_MEMORY;
  memcpy(p, base, bl);
  p[bl] = '/';
  memcpy(p + bl + 1, rel, rl + 1);
  int rc = 0;
  // Cuts the path at each slash in turn and tests that prefix: for "ENC_ROOT/US5CA12M" first
  // ENC_ROOT, then the whole. Since lstat does not follow links, a link to a folder is not taken
  // for a folder and gives RC_MALFORMED. The base itself is not examined.
  for (size_t i = bl + 1; i <= bl + 1 + rl && !rc; i++) {
    if (p[i] != '/' && p[i] != 0) continue;
    char c = p[i];
    p[i] = 0;
    struct stat st;
    if (lstat(p, &st) != 0) {
      p[i] = c;
      // Nothing can exist below a missing folder, so the remaining components need no test.
      break;  // missing from here on
    }
    if (!S_ISDIR(st.st_mode)) rc = RC_MALFORMED;
    p[i] = c;
  }
  free(p);
  return rc;
}

// The length of the folder part of path that ends with a component equal to name (any case),
// searching the folder components only; 0 when there is none.
static size_t auxENCNameFolder(const char *path, const char *name) {
  // For "ENC_ROOT/US5CA12M/US5CA12M.000" and the name US5CA12M the result is 17, the length of
  // "ENC_ROOT/US5CA12M". The whole component has to match, so US5CA12 finds nothing. With several
  // matches the outermost folder wins.
  size_t nl = strlen(name);
  const char *p = path;
  while (1) {
    const char *e = strchr(p, '/');
    if (!e) return 0;  // the rest is the file name
    if ((size_t)(e - p) == nl && strncasecmp(p, name, nl) == 0) return (size_t)(e - path);
    p = e + 1;
  }
}

// Moves the tree src into dst (existing folders are merged, files replaced; a link in dst is
// replaced, never followed). 0; RC_MALFORMED a file and a folder collide; RC_FILE a move failed; RC_NO_MEMORY.
int auxENCMerge(const char *src, const char *dst) {
  // Works by rename, so both trees must lie on the same file system. There is no way back: a
  // failure halfway leaves the files moved so far in dst. Source folders that were merged stay
  // behind.
  DIR *d = opendir(src);
  if (!d) return RC_FILE;
  int rc = 0;
  struct dirent *de;
  while (!rc && (de = readdir(d)) != nullptr) {
    if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0) continue;
    char *s = misc_mkfname(src, de->d_name, nullptr);
    char *t = misc_mkfname(dst, de->d_name, nullptr);
    if (!s || !t) rc = RC_NO_MEMORY;
    struct stat ss, ts;
    if (!rc && lstat(s, &ss) != 0) rc = RC_FILE;
    if (!rc) {
      int have = lstat(t, &ts) == 0;
      if (S_ISDIR(ss.st_mode)) {
        // A folder that dst lacks moves in one rename with all its content; the recursion is
        // needed just where both sides have it.
        if (!have)
          rc = rename(s, t) == 0 ? 0 : RC_FILE;
        else if (S_ISDIR(ts.st_mode))
          rc = auxENCMerge(s, t);
        else
          rc = RC_MALFORMED;
      } else if (S_ISREG(ss.st_mode)) {
        if (have && S_ISDIR(ts.st_mode))
          rc = RC_MALFORMED;
        else
          rc = rename(s, t) == 0 ? 0 : RC_FILE;
      }
    }
    free(s);
    free(t);
  }
  closedir(d);
  return rc;
}

// 1 when a write failed for want of room: a full disk, a quota or a file size limit.
static int auxENCDiskFull(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

static int auxENCAddFile(enc_entry_st *en, const char *folder, const char *member) {
  char *p = misc_mkfname(folder, member, nullptr);
  if (!p) return RC_NO_MEMORY;
  int before = -1;
  // The entry stores no count, so the null-ended list is measured first. misc_addstrlist then
  // takes the path over, or leaves n unchanged on failure.
  char **l = en->files;
  int n = 0;
  if (l)
    while (l[n]) n++;
  before = n;
  en->files = misc_addstrlist(en->files, p, &n);
  if (n == before) {
    free(p);
    return RC_NO_MEMORY;
  }
  return 0;
}

// Downloads one chart archive and installs it under enc_dir. The order matters: fetch, check size
// and members, choose the target, check each path, unpack into a stage folder, sync it, write the
// journal, swap. Until the journal is written the installed charts are untouched and a failure
// just removes the stage. Cells are not added here; ENCAddEnc does that afterwards from en->files
// and en->folder. After an error, en->failure tells which step failed.
int ENCGetCell(enc_entry_st *en, conf_st *conf, enc_notify_fn fn, void *user) {
  if (en) en->failure = ENC_FAIL_FETCH;  // until a later step is reached
  if (!en || !conf || !conf->enc_dir || !en->url || !en->name || !ENCNameValid(en->name)) return RC_BAD_ARGUMENT;
  const char *edd = conf->enc_dir;
  if (misc_isdir(edd) != 0) return RC_FILE;

  char *archive = misc_msprintf("%s/enctmp-XXXXXX.zip", edd);
  if (!archive) return RC_NO_MEMORY;
  // The 4 is the length of ".zip", which mkstemps leaves alone while it fills the six X characters
  // before it. The file is created at once, so the name is reserved.
  int fd = mkstemps(archive, 4);
  if (fd < 0) {
    free(archive);
    return RC_CREATE;
  }
  close(fd);
  rc_log_output(RC_LOG_DEBUG, "Enc: loading url %s\n", en->url);
  rc_log_output(RC_LOG_DEBUG, "Enc: target directory %s\n", archive);

  enc_notify_st notify = {fn, user};
  char *stage = nullptr;
  char **names = nullptr;
  int count = 0;
  regex_t re;
  int have_re = 0;
  http_req_st req;
  int rc = auxENCFetch(conf, en->url, archive, 0, en->size, &notify, &req);
  http_req_free(&req);
  struct stat st;
  if (!rc && stat(archive, &st) != 0) rc = RC_FILE;
  // The download limit lets a file run over the listed size by a margin, and a cut-off transfer
  // may be shorter, so the exact size is compared here.
  if (!rc && en->size > 0 && (long long)st.st_size != (long long)en->size) {
    rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "Enc: %s: %lld bytes arrived, the list says %d\n",
                  en->name, (long long)st.st_size, en->size);
    rc = RC_MALFORMED;
  }
  if (!rc && fn) rc = fn(ENC_KIND_ARCHIVE, 0, 0, user);
  // Where a failure happened, for the message that explains it.
  int step = rc ? (rc == RC_FILE && auxENCDiskFull(errno) ? ENC_FAIL_DISK_FULL : ENC_FAIL_FETCH) : ENC_FAIL_ARCHIVE;
  // An entry may be downloaded more than once; the results of the previous run must not be taken
  // for those of this one.
  free(en->folder);
  free(en->journal);
  en->folder = en->journal = nullptr;
  if (!rc) rc = auxENCCheckArchive(archive, (long long)st.st_size, &names, &count);
  if (!rc && count == 0) rc = RC_MALFORMED;

  // The chart files, by their file-name part.
  const char *pattern = (en->flags & ENC_RASTER) ? "^[^\\\\/]+\\.kap$" : "^..[0-9][^\\\\/]+\\.000$";
  int charts = 0, first = -1, named = 0;
  if (!rc) {
    if (regcomp(&re, pattern, REG_EXTENDED | REG_ICASE | REG_NOSUB) != 0)
      rc = RC_BAD_ARGUMENT;
    else
      have_re = 1;
  }
  for (int i = 0; !rc && i < count; i++) {
    // The pattern sees the file name without its folders. For vector charts "US5CA12M.000" fits:
    // two characters, a digit, some more, then the base cell suffix; an update such as
    // "US5CA12M.001" does not. Letter case is ignored.
    if (regexec(&re, misc_fname(names[i]), 0, nullptr, 0) != 0) continue;
    if (first < 0) first = i;
    charts++;
    if (misc_strcasestr(names[i], en->name, 0)) named++;
  }
  if (!rc && charts == 0) rc = RC_NOT_FOUND;

  // Where the archive goes and which old folder it replaces.
  int package = 0;
  char *dest = nullptr;      // folder the archive unpacks into
  char *old_rel = nullptr;   // folder (relative to edd) removed first, or null
  if (!rc) {
    // A raster archive, or one with a single chart that bears the entry's name, unpacks straight
    // into the download folder. Anything else, such as three charts or one of another name, is a
    // package with a folder of its own.
    if ((en->flags & ENC_RASTER) || (charts == 1 && named == 1)) {
      if (!misc_strcasestr(names[first], en->name, 0)) {
        rc = RC_MALFORMED;
      } else {
        // If a folder in the member path bears the chart's name, that folder is the one to be
        // replaced. Without one cut is 0, old_rel stays null and no folder is replaced.
        size_t cut = auxENCNameFolder(names[first], en->name);
        if (cut) old_rel = strndup(names[first], cut);
        dest = misc_strdup(edd);
        if (!dest || (cut && !old_rel)) rc = RC_NO_MEMORY;
      }
    } else {
      package = 1;
      old_rel = misc_strdup(en->name);
      dest = misc_mkfname(edd, en->name, nullptr);
      if (!dest || !old_rel) rc = RC_NO_MEMORY;
    }
  }
  // Every path is checked before anything is written or deleted.
  if (!rc && old_rel) rc = auxENCSafeFolder(edd, old_rel);
  for (int i = 0; !rc && i < count; i++) {
    char *dir = misc_dirname(names[i]);
    if (!dir) rc = RC_NO_MEMORY;
    // misc_dirname gives "." for a member at the top of the archive, which adds no folder to test.
    // Members of a package are tested below the package folder, where they will end up.
    if (!rc && strcmp(dir, ".") != 0) {
      char *rel = package ? misc_mkfname(en->name, dir, nullptr) : misc_strdup(dir);
      rc = rel ? auxENCSafeFolder(edd, rel) : RC_NO_MEMORY;
      free(rel);
    }
    free(dir);
  }
  // Unpack aside; the installed charts stay as they are until the unpacked copy is whole on disk.
  if (!rc) {
    step = ENC_FAIL_UNPACK;
    stage = misc_msprintf("%s/" ENC_STAGE_PREFIX "XXXXXX", edd);
    if (!stage) rc = RC_NO_MEMORY;
    else if (!mkdtemp(stage)) {
      free(stage);
      stage = nullptr;
      rc = RC_CREATE;
    }
  }
  if (!rc) {
    rc = unzipFile(archive, stage);
    if (rc == RC_FILE && auxENCDiskFull(errno)) step = ENC_FAIL_DISK_FULL;
  }
  // A package's stage becomes its folder.
  if (!rc && package && chmod(stage, 0755) != 0) rc = RC_FILE;
  // The stage is forced to disk before the journal exists, because a journal found at the next
  // start is carried out on the strength of the stage being complete.
  if (!rc) rc = ENCSyncTree(stage);
  if (!rc) {
    if (en->files) misc_freestrlist(en->files);
    en->files = nullptr;
    // The recorded paths are the final ones below dest, not those in the stage, so they become
    // valid when the swap is done.
    for (int i = 0; !rc && i < count; i++)
      if (regexec(&re, misc_fname(names[i]), 0, nullptr, 0) == 0) rc = auxENCAddFile(en, dest, names[i]);
    if (!rc && package) en->flags |= ENC_PACKAGE;
  }
  // The journal: once it is on disk the install only goes forward, in this run or the next start.
  char *aside = nullptr, *journal = nullptr;
  int journaled = 0;
  if (!rc) {
    step = ENC_FAIL_INSTALL;
    aside = misc_msprintf("%s/" ENC_ASIDE_PREFIX "XXXXXX", edd);
    journal = misc_msprintf("%s/" ENC_JOURNAL_PREFIX "%s", edd, en->name);
    if (!aside || !journal) rc = RC_NO_MEMORY;
    else if (!mkdtemp(aside)) rc = RC_CREATE;
    enc_swap_st j;
    // Cleared before anything is filled in, since the file list is looked at below even when an
    // earlier step failed. The strings are borrowed from the entry and the locals here; the file
    // list is the one part this function frees.
    memset(&j, 0, sizeof j);
    if (!rc) {
      j.name = en->name;
      j.package = package;
      j.issue_date = en->issue_date;
      j.title = en->long_name ? en->long_name : en->name;
      j.stage = (char *)misc_fname(stage);
      j.aside = (char *)misc_fname(aside);
      // There are three shapes. A package has an empty source, with its name as target and dest; a
      // chart with its own folder has that folder as source and target and an empty dest; a chart
      // without one leaves all three empty.
      j.source = (char *)(package || !old_rel ? "" : old_rel);
      j.target = (char *)(package ? en->name : old_rel ? old_rel : "");
      j.dest = (char *)(package ? en->name : "");
      for (int i = 0; !rc && i < count; i++) {
        if (regexec(&re, misc_fname(names[i]), 0, nullptr, 0) != 0) continue;
        // File names go into the journal relative to the download folder, so a package's members
        // get the package name in front.
        char *rel = package ? misc_mkfname(en->name, names[i], nullptr) : misc_strdup(names[i]);
        int before = j.file_count;
        if (rel) j.files = misc_addstrlist(j.files, rel, &j.file_count);
        if (!rel || j.file_count == before) {
          free(rel);
          rc = RC_NO_MEMORY;
        }
      }
    }
    char *text = rc ? nullptr : ENCSwapText(&j);
    if (!rc && !text) rc = RC_NO_MEMORY;
    if (!rc) rc = misc_writefile(journal, text, -1);
    free(text);
    if (!rc) {
      // From here the stage and aside folders belong to the journal. An error below must not
      // remove them, or the next start could not finish the swap.
      journaled = 1;
      en->journal = journal;
      journal = nullptr;
      if (*j.target) {
        // ENCAddFiles uses this folder to drop database cells whose files vanished with the old
        // content.
        en->folder = misc_mkfname(edd, j.target, nullptr);
        if (!en->folder) rc = RC_NO_MEMORY;
      }
      if (!rc) rc = ENCSwapForward(edd, &j);
    } else if (aside) {
      rmdir(aside);
    }
    if (j.files) misc_freestrlist(j.files);
  }
  if (!rc) {
    if (fn) rc = fn(ENC_KIND_DONE, 0, 0, user);
  }
  // A stop by the user is no failure to explain, so it leaves 0 like success does.
  en->failure = rc && rc != RC_CANCELLED ? step : 0;
  if (rc) rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "Enc: %s: download not installed (%d)\n", en->name, rc);

  // Once journaled, whatever is left is the journal's to finish.
  if (stage && !journaled) misc_rmdir(stage);
  free(stage);
  free(aside);
  free(journal);
  if (have_re) regfree(&re);
  if (names) misc_freestrlist(names);
  free(dest);
  free(old_rel);
  unlink(archive);
  free(archive);
  return rc;
}

// ---- installing and removing ----

int ENCAddFiles(cell_mgr_st *db, char *const *files, const char *folder, const char *package, const char *title,
                uint64_t issue_date, enc_notify_fn fn, void *user) {
  // Brings the database in line with files already in place: removes the old cells of the package,
  // then cells of the replaced folder that have no new file, then adds each file. It has to run
  // after the swap, since it hands the final paths to CellMgrAddCell.
  if (!db) return RC_BAD_ARGUMENT;
  if (!files || !files[0]) return RC_MALFORMED;
  if (package) {
    int *cells = nullptr, n = 0;
    if (CellMgrPackageGetCells(db, package, &cells, &n) == 0) {
      for (int i = 0; i < n; i++) {
        area_info_st *c = CellMgrGetCell(db, cells[i]);
        if (c) CellMgrDeleteCell(db, c);
      }
      free(cells);
      // Compaction waits until the loop is through, because the loop still works with the indexes
      // collected before the deletions.
      CellMgrCompact(db);
    }
  }
  int total = 0;
  while (files[total]) total++;
  if (folder && *folder) {
    // The replaced folder is gone with everything in it: its cells not among the new files go too.
    size_t fl = strlen(folder);
    int dropped = 0, cells = CellMgrGetNumCells(db);
    for (int i = 0; i < cells; i++) {
      area_info_st *c = CellMgrGetCell(db, i);
      // The slash test keeps a neighbour with a longer name: for a folder ending in "US5CA1" a
      // cell under "US5CA12/" shares the prefix but is not inside. Cells without a path are passed
      // over.
      if (!c || !c->path || strncmp(c->path, folder, fl) != 0 || c->path[fl] != '/') continue;
      int listed = 0;
      for (int k = 0; k < total && !listed; k++) listed = strcmp(files[k], c->path) == 0;
      if (listed) continue;
      CellMgrDeleteCell(db, c);
      dropped++;
    }
    if (dropped) {
      CellMgrCompact(db);
      db->flags |= CELLMGR_INDEX_CHANGED;
    }
  }
  cell_add_st add;
  add.package = package;
  add.title = title;
  add.issue_date = issue_date;
  int result = 0;
  for (int i = 0; i < total; i++) {
    if (fn) {
      int a = fn(ENC_KIND_STEP, total, i, user);
      // A stop by the callback ends the work at once; files added before it stay in the database.
      if (a) return a;
    }
    int r = CellMgrAddCell(db, files[i], CELLMGR_ADD_REPLACE, &add, nullptr, nullptr);
    // One bad file does not stop the others. The last error is what the caller gets, and
    // RC_NOTHING is not counted as one.
    if (r && r != RC_NOTHING) result = r;
  }
  return result;
}

int ENCAddEnc(cell_mgr_st *db, enc_entry_st *en, enc_notify_fn fn, void *user) {
  if (!db || !en) return RC_BAD_ARGUMENT;
  if (!en->files || !en->files[0]) return RC_MALFORMED;
  // The package name is passed for packages alone; for a single chart null skips the removal of
  // old package cells.
  return ENCAddFiles(db, en->files, en->folder, (en->flags & ENC_PACKAGE) ? en->name : nullptr, en->long_name,
                     (uint64_t)en->issue_date, fn, user);
}

// Finds the cells an entry stands for, trying the plain name, then raster panels, then the
// package. The caller frees the array; count may be null. Null means nothing found or no memory.
// The indexes hold until the database is compacted.
int *ENCFindEncCells(cell_mgr_st *db, enc_entry_st *en, int *count) {
  if (count) *count = 0;
  if (!db || !en || !en->name) return nullptr;
  uint32_t mask = auxENCTypeMask(en);
  int *res = nullptr, n = 0;
  auto push = [&](int idx) {
    int *g = (int *)realloc(res, sizeof *g * (size_t)(n + 2));
    if (!g) return false;
    res = g;
    // The list built here is also ended by -1, hence the two slots beyond n in the realloc.
    res[n++] = idx;
    res[n] = -1;
    return true;
  };
  int idx = CellMgrFindCell(db, en->name, mask);
  if (idx >= 0) {
    if (!push(idx)) return nullptr;
  } else if (en->flags & ENC_RASTER) {
    for (int k = 1; k <= 99; k++) {
      char panel[64];
      auxENCPanelName(panel, sizeof panel, en->name, k);
      int i = CellMgrFindCell(db, panel, mask);
      if (i < 0) {
        // Panel numbers may have gaps: up to 20 a missing one is skipped, so panels 1, 2 and 5 are
        // all found. From 21 on the first missing number ends the search.
        if (k > 20) break;
        continue;
      }
      if (!push(i)) {
        free(res);
        return nullptr;
      }
    }
  }
  if (n == 0) {
    int p = CellMgrFindPackage(db, en->name);
    if (p >= 0) {
      int c = 0;
      int *cells = CellMgrFindAllCellsPackage(db, p, &c, mask);
      if (count) *count = cells ? c : 0;
      return cells;
    }
  }
  if (count) *count = n;
  return res;
}

// Removes a chart's folder from the download folder edd. A package is found by its name; for a
// single chart the folder bearing its name is cut out of cell_path, which is then required. A
// folder that is already gone counts as success.
int auxENCDeleteFile(enc_entry_st *en, const char *cell_path, const char *edd) {
  if (!en || !en->name || !edd) return RC_BAD_ARGUMENT;
  if (!ENCNameValid(en->name)) return RC_MALFORMED;
  char *rel = nullptr;
  if (en->flags & ENC_PACKAGE) {
    rel = misc_strdup(en->name);
  } else {
    if (!cell_path) return RC_BAD_ARGUMENT;
    char *under = misc_rmbasepath(edd, cell_path);
    if (!under) return RC_MALFORMED;  // not a chart of the download folder
    size_t cut = auxENCNameFolder(under, en->name);
    if (cut) rel = strndup(under, cut);
    free(under);
    // Without a folder of the chart's own name there is nothing that belongs to this chart alone,
    // so nothing is deleted and the file stays.
    if (!cut) return RC_MALFORMED;
  }
  if (!rel) return RC_NO_MEMORY;
  // Refuses a path that leads through a link, so the recursive removal stays below the download
  // folder.
  int rc = auxENCSafeFolder(edd, rel);
  if (!rc) {
    char *p = misc_mkfname(edd, rel, nullptr);
    if (!p) rc = RC_NO_MEMORY;
    struct stat st;
    if (!rc && lstat(p, &st) == 0 && S_ISDIR(st.st_mode)) misc_rmdir(p);
    free(p);
  }
  free(rel);
  return rc;
}

// Shows (mode 0), hides (1) or deletes (2) all cells of an entry. The flags of the entry itself
// are not changed here; ENCCheckEncList must run again to refresh them.
int ENCDelModEnc(cell_mgr_st *db, enc_entry_st *en, int mode) {
  if (!db || !en || !db->conf || mode < 0 || mode > 2) return RC_BAD_ARGUMENT;
  int n = 0;
  int *cells = ENCFindEncCells(db, en, &n);
  if (!cells || n == 0) {
    free(cells);
    return RC_NOT_FOUND;
  }
  char *last = nullptr;
  for (int i = 0; i < n; i++) {
    area_info_st *c = CellMgrGetCell(db, cells[i]);
    if (!c) continue;
    if (mode == 0) {
      c->flags &= ~CELL_HIDDEN;
    } else if (mode == 1) {
      c->flags |= CELL_HIDDEN;
    } else {
      // The path is copied before the cell is deleted, as it is needed after the loop. The last
      // one is enough because auxENCDeleteFile derives a whole folder from it.
      free(last);
      last = misc_strdup(c->path);
      CellMgrDeleteCell(db, c);
    }
  }
  free(cells);
  if (mode == 2 && db->conf->enc_dir && (last || (en->flags & ENC_PACKAGE)))
    auxENCDeleteFile(en, last, db->conf->enc_dir);
  free(last);
  // Marks the index as changed in all three modes, since the hidden flag lives in the cells as
  // well.
  db->flags |= CELLMGR_INDEX_CHANGED;
  return 0;
}
