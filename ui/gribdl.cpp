// Window-free side of the GRIB downloads: catalogue, request address, saved names, transfer, messages, saved files.
#include "ui/gribdl.h"

#include <dirent.h>
#include <errno.h>
#include <math.h>
#include <mxml.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/files.h"
#include "base/misc.h"
#include "base/rc.h"
#include "base/units.h"
#include "base/xml.h"

// ---- Catalogue ----

static char *int_child_text(mxml_node_t *node, const char *name) {
  // Only a direct child counts: a <name> deeper in the model is no model name.
  for (mxml_node_t *c = mxmlGetFirstChild(node); c; c = mxmlGetNextSibling(c)) {
    // Blank text and comments between elements are nodes as well and have no element name to
    // compare.
    if (mxmlGetType(c) != MXML_ELEMENT) continue;
    const char *e = mxmlGetElement(c);
    if (e && strcmp(e, name) == 0) return mxmlGetNodeText(c);
  }
  return nullptr;
}

// Collects key and value from the k and v attributes of each direct child with the given name. A
// child lacking either attribute is skipped without an error. On failure the pairs gathered so far
// stay in the list for the caller to free.
static int int_pairs(mxml_node_t *model, const char *name, keyval_st *list) {
  for (mxml_node_t *c = mxmlGetFirstChild(model); c; c = mxmlGetNextSibling(c)) {
    if (mxmlGetType(c) != MXML_ELEMENT) continue;
    const char *e = mxmlGetElement(c);
    if (!e || strcmp(e, name) != 0) continue;
    const char *k = mxmlElementGetAttr(c, "k");
    const char *v = mxmlElementGetAttr(c, "v");
    if (!k || !v) continue;
    if (keyval_set_str(list, k, v, KV_APPEND) != 0) return RC_NO_MEMORY;
  }
  return 0;
}

// Returns 0 with an array that GribModelsFree must release. A list without models is valid and
// gives null and 0. The outputs are filled only at the very end, so after a failure they are still
// null and 0.
int GribCatalogParse(const char *text, grib_model_st **models, int *count) {
  if (!text || !models || !count) return RC_BAD_ARGUMENT;
  *models = nullptr;
  *count = 0;
  // Read under a node of our own: whatever the text holds (several top elements, loose text)
  // hangs below it and goes with it (its name has a blank, so no close tag can leave it).
  mxml_node_t *tree = mxmlNewElement(MXML_NO_PARENT, "grib catalogue");
  if (!tree) return RC_NO_MEMORY;
  if (!mxmlLoadString(tree, text, MXML_NO_CALLBACK)) {
    mxmlDelete(tree);
    return RC_MALFORMED;
  }
  mxml_node_t *list = nullptr;
  // Takes the first grib_list at the top level; one nested in another element is not found.
  for (mxml_node_t *c = mxmlGetFirstChild(tree); !list && c; c = mxmlGetNextSibling(c))
    if (mxmlGetType(c) == MXML_ELEMENT && mxmlGetElement(c) && strcmp(mxmlGetElement(c), "grib_list") == 0)
      list = c;
  if (!list) {
    mxmlDelete(tree);
    return RC_MALFORMED;
  }
  // Two passes: the first counts the models, the second fills an array of that size. Both must use
  // the same test, or the array would hold empty entries or leave models out.
  int n = 0;
  for (mxml_node_t *c = mxmlGetFirstChild(list); c; c = mxmlGetNextSibling(c))
    if (mxmlGetType(c) == MXML_ELEMENT && mxmlGetElement(c) && strcmp(mxmlGetElement(c), "grib") == 0) n++;
  grib_model_st *arr = nullptr;
  if (n > 0) {
    // Zeroed memory matters: if filling stops halfway, GribModelsFree walks all n entries and must
    // find null pointers and empty lists in the untouched ones.
    arr = (grib_model_st *)calloc((size_t)n, sizeof *arr);
    if (!arr) {
      mxmlDelete(tree);
      return RC_NO_MEMORY;
    }
  }
  int i = 0, rc = 0;
  for (mxml_node_t *c = mxmlGetFirstChild(list); c && i < n; c = mxmlGetNextSibling(c)) {
    if (mxmlGetType(c) != MXML_ELEMENT || !mxmlGetElement(c) || strcmp(mxmlGetElement(c), "grib") != 0) continue;
    grib_model_st *m = &arr[i++];
    m->name = int_child_text(c, "name");
    m->mname = int_child_text(c, "mname");
    m->url = int_child_text(c, "url");
    if (int_pairs(c, "p", &m->periods) || int_pairs(c, "g", &m->grids)) {
      rc = RC_NO_MEMORY;
      break;
    }
  }
  // The tree is no longer needed on either path. The names and the address stay in the array and
  // are released there with free().
  mxmlDelete(tree);
  if (rc) {
    GribModelsFree(arr, n);
    return rc;
  }
  *models = arr;
  *count = n;
  return 0;
}

// Missing names are null, which free() accepts. The caller's pointer and count are not reset.
void GribModelsFree(grib_model_st *models, int count) {
  if (!models) return;
  for (int i = 0; i < count; i++) {
    free(models[i].name);
    free(models[i].mname);
    free(models[i].url);
    keyval_free(&models[i].periods);
    keyval_free(&models[i].grids);
  }
  free(models);
}

int GribCatalogUrl(const char *host, char *out, size_t size) {
  if (!out || size == 0) return RC_BAD_ARGUMENT;
  *out = 0;
  if (!host || !*host) return RC_BAD_ARGUMENT;
  // Only letters, digits, dots, hyphens, colons and square brackets may pass. A slash, '@', '?' or
  // blank is refused, so the host text cannot bring in a path, a user name or a query.
  for (const char *p = host; *p; p++) {
    unsigned char c = (unsigned char)*p;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
          c == ':' || c == '[' || c == ']'))
      return RC_BAD_ARGUMENT;
  }
  int n = snprintf(out, size, "http://%s/list.xml", host);
  // snprintf returns the length it needed. The fixed parts take 16 characters, so a host of 9
  // needs 25 and a buffer of at least 26; a cut address is emptied, not returned.
  if (n < 0 || (size_t)n >= size) {
    *out = 0;
    return RC_BAD_ARGUMENT;
  }
  return 0;
}

// ---- Request address ----

static void int_encode(std::string *out, const char *text) {
  // Works byte by byte: letters, digits and - . _ ~ stay, and the rest becomes % with two hex
  // digits. A blank, 0x20, gives %20 from its halves 2 and 0. An '&' becomes %26, so a value
  // cannot start another parameter.
  static const char hex[] = "0123456789ABCDEF";
  for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
    unsigned char c = *p;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out->push_back((char)c);
    } else {
      out->push_back('%');
      out->push_back(hex[c >> 4]);
      out->push_back(hex[c & 15]);
    }
  }
}

// The parameters are joined directly to the prefix, which must therefore already end where a query
// parameter can begin. On any error out is left as an empty string, provided it has room for one.
int GribRequestUrl(const char *prefix, int minx, int maxx, int miny, int maxy, const char *model,
                   const char *period, const char *grid, char *out, size_t size) {
  if (!out || size == 0) return RC_BAD_ARGUMENT;
  *out = 0;
  if (!prefix || !model || !period || !grid) return RC_BAD_ARGUMENT;
  if (strncasecmp(prefix, "http://", 7) != 0 && strncasecmp(prefix, "https://", 8) != 0) return RC_BAD_ARGUMENT;
  // The prefix is copied without encoding, so blanks and control characters, which would break up
  // a request line, are refused here.
  for (const unsigned char *p = (const unsigned char *)prefix; *p; p++)
    if (*p <= 0x20 || *p == 0x7f) return RC_BAD_ARGUMENT;
  std::string s(prefix);
  char nums[128];
  snprintf(nums, sizeof nums, "minX=%d&maxX=%d&minY=%d&maxY=%d&model=", minx, maxx, miny, maxy);
  s += nums;
  int_encode(&s, model);
  s += "&period=";
  int_encode(&s, period);
  s += "&grid=";
  int_encode(&s, grid);
  // Two limits apply: the general maximum for an address, and the caller's buffer including the
  // final zero.
  if (s.size() > GRIB_URL_MAX || s.size() + 1 > size) return RC_TOO_LARGE;
  memcpy(out, s.c_str(), s.size() + 1);
  return 0;
}

// ---- File names ----

static bool int_word(const char *s) {
  // Accepts non-empty words of letters, digits, dots, underscores and hyphens. Without slashes,
  // such a word cannot lead into another folder when used in a file name.
  if (!s || !*s) return false;
  for (; *s; s++) {
    unsigned char c = (unsigned char)*s;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
          c == '-'))
      return false;
  }
  return true;
}

char *GribSafeFileName(const char *suggested) {
  if (!suggested) return nullptr;
  const char *base = suggested;
  // Keeps what follows the last slash or backslash, so "a/b\wind.grb" is reduced to "wind.grb" and
  // cannot choose a folder.
  for (const char *p = suggested; *p; p++)
    if (*p == '/' || *p == '\\') base = p + 1;
  size_t n = strlen(base);
  // More than four characters means that something must stand before ".grb". A leading dot is
  // refused, which rules out hidden names.
  if (n <= 4 || n > 200 || base[0] == '.' || !int_word(base)) return nullptr;
  if (strcasecmp(base + n - 4, ".grb") != 0) return nullptr;
  return strdup(base);
}

char *GribDefaultFileName(const char *model, const char *grid, time_t now, const char *period) {
  struct tm t;
  memset(&t, 0, sizeof t);
  gmtime_r(&now, &t);
  // Parts that are not plain words are replaced by "x". Model "gfs", grid "0.5" and period "a/b"
  // give "gfs_0.5_", the UTC day as eight digits, then "_x.grb". Equal choices on the same day
  // give the same name.
  const char *m = int_word(model) ? model : "x";
  const char *g = int_word(grid) ? grid : "x";
  const char *p = int_word(period) ? period : "x";
  char buf[1024];
  int n = snprintf(buf, sizeof buf, "%s_%s_%04d%02d%02d_%s.grb", m, g, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, p);
  if (n < 0 || (size_t)n >= sizeof buf) return nullptr;
  return strdup(buf);
}

// ---- Transfer ----

int GribMessagesWhole(const char *path) {
  // Walks the messages from one length field to the next and returns 0 only if each one ends in
  // its "7777" mark inside the file.
  if (!path) return RC_BAD_ARGUMENT;
  FILE *f = fopen(path, "rb");
  if (!f) return RC_FILE;
  struct stat st;
  if (fstat(fileno(f), &st) != 0) {
    fclose(f);
    return RC_FILE;
  }
  const uint64_t size = (uint64_t)st.st_size;
  // The first message may follow a short preamble.
  unsigned char head[16];
  uint64_t at = 0;
  size_t got = fread(head, 1, sizeof head, f);
  {
    unsigned char lead[1024];
    memcpy(lead, head, got);
    // The search covers at most the first 1024 bytes: the 16 already read plus up to 1008 more. A
    // first read that fell short means the file has ended, so no second one is made.
    size_t more = got == sizeof head ? fread(lead + got, 1, sizeof lead - got, f) : 0;
    size_t n = got + more, i = 0;
    while (i + 4 <= n && memcmp(lead + i, "GRIB", 4) != 0) i++;
    if (i + 4 > n) {
      fclose(f);
      return RC_MALFORMED;
    }
    at = i;
  }
  int messages = 0, rc = 0;
  // Each round starts at the offset of a message. Fewer than four bytes left over cannot hold
  // another "GRIB" and end the loop without an error.
  while (rc == 0 && at + 4 <= size) {
    if (fseeko(f, (off_t)at, SEEK_SET) != 0 || (got = fread(head, 1, sizeof head, f)) < 4) {
      rc = RC_FILE;
      break;
    }
    if (memcmp(head, "GRIB", 4) != 0) {
      if (messages == 0) rc = RC_MALFORMED;
      break;  // padding after the last message
    }
    // Every message here needs 16 bytes of header, because edition 2 keeps its length in bytes 8
    // to 15.
    if (got < 16) {
      rc = RC_MALFORMED;
      break;
    }
    uint64_t len = 0;
    if (head[7] == 1) {
      // Edition 1 stores the length in three bytes, high byte first: 00 01 F4 is 500.
      len = ((uint64_t)head[4] << 16) | ((uint64_t)head[5] << 8) | head[6];
      if (len & 0x800000) {
        // A large message counts its length in other units: it must reach a final "7777".
        unsigned char tail[4];
        if (fseeko(f, (off_t)(size - 4), SEEK_SET) != 0 || fread(tail, 1, 4, f) != 4 || memcmp(tail, "7777", 4) != 0)
          rc = RC_MALFORMED;
        else messages++;
        break;
      }
    } else if (head[7] == 2) {
      // Edition 2 uses eight bytes, high byte first; each round moves the sum up by one byte and
      // adds the next.
      for (int i = 8; i < 16; i++) len = (len << 8) | head[i];
    } else {
      rc = RC_MALFORMED;
      break;
    }
    unsigned char tail[4];
    // The smallest message is a 16-byte header plus "7777". Comparing with size - at avoids an
    // overflow in at + len, and these tests must come before the seek that uses len. With at 0 and
    // len 500, the tail is read from offset 496 and the next message starts at 500.
    if (len < 20 || len > size - at || fseeko(f, (off_t)(at + len - 4), SEEK_SET) != 0 || fread(tail, 1, 4, f) != 4 ||
        memcmp(tail, "7777", 4) != 0) {
      rc = RC_MALFORMED;
      break;
    }
    messages++;
    at += len;
  }
  fclose(f);
  if (rc == 0 && messages == 0) rc = RC_MALFORMED;
  return rc;
}

// Loads into a temporary file, checks it and only then renames it to its final name. On success dl
// owns name and final_path; after a refusal by the server it may own server_text. GribDownloadFree
// releases them.
int GribDownloadRun(grib_dl_st *dl, mcom_proxy_st *proxy, http_notify_fn notify, void *user) {
  if (!dl || !proxy || !dl->folder || !dl->url) return RC_BAD_ARGUMENT;
  // Drops the results of an earlier run, so the result pointers must be null or valid on entry.
  GribDownloadFree(dl);
  // Placed in the destination folder, so the later rename does not have to cross into another
  // folder.
  char *tmp = misc_mkfname(dl->folder, "download.grb.tmp", nullptr);
  if (!tmp) return RC_NO_MEMORY;
  http_req_st req;
  memset(&req, 0, sizeof req);
  req.url = dl->url;
  req.path = tmp;
  req.user_agent = dl->user_agent;
  // A timeout of 0 stands for 600000 ms, which is ten minutes.
  req.io_timeout_ms = dl->timeout_ms ? dl->timeout_ms : 600000;
  int rc = http_get_file(&req, proxy, notify, user);
  struct stat st;
  // A successful transfer may still have left no file; that gets its own code, for which
  // GribDownloadMessage points to the input boundaries.
  if (rc == 0 && lstat(tmp, &st) != 0) {
    rc = RC_NOT_FOUND;
  } else if (rc == 0 && GribMessagesWhole(tmp) != 0) {
    // A reply that is no whole forecast never takes the place of a saved one.
    rc_log_output(2, "GRIB: download: the reply is not whole GRIB data");
    rc = RC_MALFORMED;
  } else if (rc == 0) {
    // The server's suggestion is used only if it passes the name check; otherwise the name is made
    // from the request.
    char *name = GribSafeFileName(req.suggested_name);
    if (!name) name = GribDefaultFileName(dl->model, dl->grid, dl->now, dl->period);
    char *final_path = name ? misc_mkfname(dl->folder, name, nullptr) : nullptr;
    if (!final_path) {
      rc = RC_NO_MEMORY;
    } else if (misc_rename_sync(tmp, final_path) != 0) {
      rc_log_output(2, "GRIB: download: cannot rename %s to %s: %s", tmp, final_path, strerror(errno));
      rc = RC_FILE;
    }
    if (rc == 0) {
      // Ownership of both strings moves to dl here; the other branch has to free them.
      dl->name = name;
      dl->final_path = final_path;
    } else {
      free(name);
      free(final_path);
    }
  } else if (rc == RC_SERVER_STATUS) {
    // The reply body belongs to the request, so its text is extracted before http_req_free.
    dl->server_text = GribServerText(req.body, req.body_len);
  }
  // No failed run leaves its temporary file behind. After success the rename has already moved it.
  if (rc != 0) unlink(tmp);
  if (rc != 0 && rc != RC_CANCELLED) rc_log_output(2, "GRIB: download failed (%d)", rc);
  http_req_free(&req);
  free(tmp);
  return rc;
}

void GribDownloadFree(grib_dl_st *dl) {
  if (!dl) return;
  free(dl->final_path);
  free(dl->name);
  free(dl->server_text);
  // Cleared pointers make a second call harmless. The caller's inputs, such as folder and url, are
  // not touched.
  dl->final_path = dl->name = dl->server_text = nullptr;
}

// ---- Messages ----

static const char kErrCaption[] = "GRIB Download Error";
static const char kServerCaption[] = "GRIB Server Message";

// Null means that there is nothing to show, as after success or a cancel. The result is either
// fixed text or server_text itself, so it must not be freed and may live only as long as
// server_text.
const char *GribDownloadMessage(int rc, const char *server_text, const char **caption) {
  if (caption) *caption = kErrCaption;
  switch (rc) {
    case 0:
    case RC_CANCELLED: return nullptr;
    case RC_UNRESOLVED: return "Unable to resolve download host.";
    case RC_SERVER_STATUS:
      if (server_text && *server_text) {
        if (caption) *caption = kServerCaption;
        return server_text;
      }
      return "Download of GRIB data failed.";
    case RC_NETWORK: return "Network error while downloading GRIB data.";
    case RC_FILE: return "Unable to save GRIB data.";
    case RC_CONNECT: return "Unable to connect to download host.";
    case RC_NOT_FOUND: return "Download of GRIB data failed - check input boundaries.";
    case RC_MALFORMED: return "The downloaded GRIB data is incomplete or damaged; nothing was saved.";
    default: return "Download of GRIB data failed.";
  }
}

const char *GribCatalogMessage(int rc, const char *server_text, int bad_list, const char **caption) {
  if (caption) *caption = kErrCaption;
  switch (rc) {
    // The transfer can succeed while the list is unusable; the caller reports that through
    // bad_list.
    case 0: return bad_list ? "Invalid GRIB list data sent by server." : nullptr;
    case RC_CANCELLED: return nullptr;
    case RC_UNRESOLVED: return "Unable to resolve download host.";
    case RC_SERVER_STATUS:
      if (server_text && *server_text) {
        if (caption) *caption = kServerCaption;
        return server_text;
      }
      return "Download of GRIB list failed.";
    case RC_NETWORK: return "Network error while downloading GRIB list.";
    case RC_CONNECT: return "Unable to connect to download host.";
    default: return "Download of GRIB list failed.";
  }
}

// Reduces an HTML reply to plain text for a message box; the caller frees it. "<h1>Too
// large</h1>", a line end and "<p>Try again" become "Too large" and "Try again" on two lines. Null
// is returned when nothing but blanks remains.
char *GribServerText(const char *body, int len) {
  if (!body || len <= 0) return nullptr;
  std::string s;
  bool tag = false;
  for (int i = 0; i < len && body[i]; i++) {
    unsigned char c = (unsigned char)body[i];
    char put;
    // Everything up to the next '>' is dropped, so a tag that never closes swallows the rest of
    // the text.
    if (tag) {
      if (c == '>') tag = false;
      continue;
    }
    if (c == '<') {
      tag = true;
      put = ' ';
    } else if (c == '\n') {
      put = '\n';
    } else if (c == '\r') {
      continue;
    } else if (c < 0x20 || c == 0x7f) {
      put = ' ';
    } else {
      put = (char)c;
    }
    // One blank between words, none around a line end.
    if (put == ' ' && (s.empty() || s.back() == ' ' || s.back() == '\n')) continue;
    // A blank already stored before a line end is taken back, for instance the one left by a
    // closing tag.
    if (put == '\n' && !s.empty() && s.back() == ' ') s.pop_back();
    s.push_back(put);
  }
  size_t a = s.find_first_not_of(" \n");
  if (a == std::string::npos) return nullptr;
  size_t b = s.find_last_not_of(" \n");
  s = s.substr(a, b - a + 1);
  if (s.size() > GRIB_SERVER_TEXT) {
    // Moves back over UTF-8 continuation bytes so that no character is split. If the limit falls
    // on the second byte of a two-byte character, the cut moves to its first byte and both are
    // dropped. The three dots come on top of the limit.
    size_t cut = GRIB_SERVER_TEXT;
    while (cut > 0 && ((unsigned char)s[cut] & 0xc0) == 0x80) cut--;
    s.resize(cut);
    s += "...";
  }
  return strdup(s.c_str());
}

const char *GribProgressStep(int stage, int total, int done, int *running, int *value) {
  static const char *const texts[] = {"Resolving",      "Connecting",     "Request Sent",     "Waiting...",
                                      "Server Replied", "Downloading...", "Download Complete"};
  if (stage < 1 || stage > 7 || !running || !value) return nullptr;
  int v;
  if (total <= 0) {
    // With an unknown total the bar just keeps moving: the caller's counter rises by 5 per call
    // and goes back to 0 after 95.
    v = *running + 5;
    if (v > 99) v = 0;
    *running = v;
  } else {
    // The product needs 64 bits: 30000000 bytes times 100 no longer fits in an int.
    v = (int)((int64_t)done * 100 / total);
    // A full count still shows 99, since 100 belongs to stage 7, when the download is complete.
    if (v == 100) v = 99;
    if (v > 100) v = 100;
    if (v < 0) v = 0;
  }
  if (stage == 7) v = 100;
  *value = v;
  return texts[stage - 1];
}

// ---- Saved files ----

char *GribSavedRowName(const char *path) {
  if (!path) return nullptr;
  std::string s(path);
  // Cuts four characters without looking at them, which suits paths that int_walk has already
  // matched against ".grb". "/data/wind.grb" becomes "wind"; a path shorter than four gives an
  // empty name.
  s.resize(s.size() >= 4 ? s.size() - 4 : 0);
  size_t slash = s.rfind('/');
  if (slash == std::string::npos) slash = s.rfind('\\');
  if (slash != std::string::npos) s.erase(0, slash + 1);
  return strdup(s.c_str());
}

// Depth first through folder without following links; regular ".grb" files only.
static int int_walk(const std::string &folder, int depth, char ***list, int *count) {
  // Bounds the recursion. Deeper folders, like ones that cannot be opened, count as empty and not
  // as errors.
  if (depth > 32) return 0;
  DIR *d = opendir(folder.c_str());
  if (!d) return 0;
  int rc = 0;
  while (struct dirent *e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    std::string path = folder + "/" + e->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      rc = int_walk(path, depth + 1, list, count);
      if (rc) break;
    } else if (S_ISREG(st.st_mode) && misc_strends(path.c_str(), ".grb", 1) == 0) {
      char *copy = strdup(path.c_str());
      int before = *count;
      char **grown = copy ? misc_addstrlist(*list, copy, count) : nullptr;
      // Success needs both a returned list and a higher count. On failure the copy is still owned
      // here, while the entries added earlier stay in the caller's list.
      if (!copy || !grown || *count == before) {
        free(copy);
        rc = RC_NO_MEMORY;
        break;
      }
      *list = grown;
    }
  }
  closedir(d);
  return rc;
}

// Lists the saved files as bare names and, when expire is set, deletes the old ones on the way.
// Rows carry no folder, so files of the same name in different subfolders look alike. The caller
// frees the rows; selected is the index of the row matching last, or -1.
int GribSavedRefresh(const char *folder, int expire, int keep_days, time_t now, const char *last,
                     char ***rows, int *count, int *selected) {
  if (!folder || !rows || !count || !selected) return RC_BAD_ARGUMENT;
  *rows = nullptr;
  *count = 0;
  *selected = -1;
  char **found = nullptr;
  int nfound = 0;
  int rc = int_walk(folder, 0, &found, &nfound);
  // Seven days are 604800 seconds. The cast makes the product use time_t, so a large number of
  // days does not overflow an int.
  time_t cutoff = now - (time_t)keep_days * 86400;
  for (int i = 0; rc == 0 && i < nfound; i++) {
    struct stat st;
    // Looked at again because the file may have vanished or changed since the walk.
    if (lstat(found[i], &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // A file exactly as old as the cutoff is kept. An expired one is left out of the rows even
    // when deleting it fails.
    if (expire && st.st_mtime < cutoff) {
      if (unlink(found[i]) != 0) rc_log_output(2, "GRIB: cannot delete expired %s: %s", found[i], strerror(errno));
      continue;
    }
    char *row = GribSavedRowName(found[i]);
    int before = *count;
    char **grown = row ? misc_addstrlist(*rows, row, count) : nullptr;
    if (!row || !grown || *count == before) {
      free(row);
      rc = RC_NO_MEMORY;
      break;
    }
    *rows = grown;
    // Case is ignored, and if several rows match, the last one is selected.
    if (last && strcasecmp(last, row) == 0) *selected = *count - 1;
  }
  if (found) misc_freestrlist(found);
  // No partial list is handed out after an error, but files already deleted stay deleted.
  if (rc) {
    if (*rows) misc_freestrlist(*rows);
    *rows = nullptr;
    *count = 0;
    *selected = -1;
  }
  return rc;
}

// ---- Area ----

void GribAreaText(char *out, size_t size, double value, int lat) {
  if (!out || size == 0) return;
  // The sign turns into a letter, with zero counted as north or east. The fraction is then cut
  // off, not rounded: a latitude of -33.7 shows as S33, and 7 is padded to N07. The two bytes at
  // the end are the degree sign in UTF-8.
  char h = lat ? (value >= 0 ? 'N' : 'S') : (value >= 0 ? 'E' : 'W');
  int v = (int)fabs(value);
  snprintf(out, size, "%c%02d\xc2\xb0", h, v);
}

// Halves go up towards positive: 2.5 gives 3 and -2.5 gives -2. Infinity and NaN become 0.
static double int_round(double v) { return isfinite(v) ? floor(v + 0.5) : 0; }

void GribAreaRound(double *minx, double *miny, double *maxx, double *maxy) {
  if (miny) *miny = int_round(*miny);
  if (maxy) *maxy = int_round(*maxy);
  if (minx) *minx = int_round(*minx);
  if (maxx) *maxx = int_round(*maxx);
}

static void int_read(const char *text, int lat, double limit, double *dst) {
  double v = 0;
  if (!text || !dst) return;
  int rc = lat ? String2Lat(text, &v, nullptr) : String2Long(text, &v, nullptr);
  // The old value survives when the text does not parse or lies outside the limit, so one bad
  // entry does not spoil the area.
  if (rc == 0 && isfinite(v) && v >= -limit && v <= limit) *dst = v;
}

void GribAreaRead(const char *minLat, const char *maxLat, const char *minLon, const char *maxLon, double *minx,
                  double *miny, double *maxx, double *maxy) {
  if (!minx || !miny || !maxx || !maxy) return;
  // Latitudes are accepted up to 85 degrees either way, longitudes up to 180.
  int_read(minLat, 1, 85, miny);
  int_read(maxLat, 1, 85, maxy);
  int_read(minLon, 0, 180, minx);
  int_read(maxLon, 0, 180, maxx);
  // The swaps come after all four reads, because a kept old value and a new one can also be out of
  // order. West 20 and east 10 end up as 10 and 20.
  if (*maxx <= *minx) {
    double t = *maxx;
    *maxx = *minx;
    *minx = t;
  }
  if (*miny >= *maxy) {
    double t = *maxy;
    *maxy = *miny;
    *miny = t;
  }
}
