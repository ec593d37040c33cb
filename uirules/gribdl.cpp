// Window-free side of the GRIB downloads: catalogue, request address, saved names, transfer, messages, saved files.
#include "uirules/gribdl.h"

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

#include "base/conf.h"
#include "base/files.h"
#include "base/misc.h"
#include "base/rc.h"
#include "base/units.h"
#include "base/xml.h"

// ---- Catalogue ----

static char *int_child_text(mxml_node_t *node, const char *name) {
  // Only a direct child counts: a <name> deeper in the model is no model name.
  for (mxml_node_t *c = mxmlGetFirstChild(node); c; c = mxmlGetNextSibling(c)) {
    // Loose text between the elements is a node too, so siblings that are not elements have to be
    // passed over before their name is asked for.
    if (mxmlGetType(c) != MXML_ELEMENT) continue;
    const char *e = mxmlGetElement(c);
    if (e && strcmp(e, name) == 0) return mxmlGetNodeText(c);
  }
  return nullptr;
}

// Appends one (k, v) pair for each direct child called name. A child lacking either attribute is
// skipped, not treated as an error. When memory runs out, the pairs already added stay in the
// list, and GribModelsFree releases them.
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

int GribCatalogParse(const char *text, grib_model_st **models, int *count) {
  if (!text || !models || !count) return RC_BAD_ARGUMENT;
  *models = nullptr;
  *count = 0;
  // Read under a node of our own: whatever the text holds (several top elements, loose text)
  // hangs below it and goes with it (its name has a blank, so no close tag can leave it).
  mxml_node_t *tree = mxmlNewElement(MXML_NO_PARENT, "grib catalogue");
  if (!tree) return RC_NO_MEMORY;
  // A failed load may already have hung nodes below tree, so this path deletes the tree as well.
  if (!mxmlLoadString(tree, text, MXML_NO_CALLBACK)) {
    mxmlDelete(tree);
    return RC_MALFORMED;
  }
  mxml_node_t *list = nullptr;
  // The !list condition ends the search at the first grib_list; a second one is ignored.
  for (mxml_node_t *c = mxmlGetFirstChild(tree); !list && c; c = mxmlGetNextSibling(c))
    if (mxmlGetType(c) == MXML_ELEMENT && mxmlGetElement(c) && strcmp(mxmlGetElement(c), "grib_list") == 0)
      list = c;
  if (!list) {
    mxmlDelete(tree);
    return RC_MALFORMED;
  }
  int n = 0;
  // Counting first lets the array be allocated once at its final size. The filling loop below must
  // use the same test, or the count and the filled entries would differ.
  for (mxml_node_t *c = mxmlGetFirstChild(list); c; c = mxmlGetNextSibling(c))
    if (mxmlGetType(c) == MXML_ELEMENT && mxmlGetElement(c) && strcmp(mxmlGetElement(c), "grib") == 0) n++;
  grib_model_st *arr = nullptr;
  if (n > 0) {
    // The zero fill matters: cleanup runs over all n models, and those not yet reached must hold
    // null texts and empty lists.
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
    // A missing child element leaves null here and does not fail the parse. GribRequestUrl refuses
    // a null prefix or model later.
    m->name = int_child_text(c, "name");
    m->mname = int_child_text(c, "mname");
    m->url = int_child_text(c, "url");
    if (int_pairs(c, "p", &m->periods) || int_pairs(c, "g", &m->grids)) {
      rc = RC_NO_MEMORY;
      break;
    }
  }
  // Nothing in arr may point into the tree from here on: the texts are heap copies that
  // GribModelsFree passes to free().
  mxmlDelete(tree);
  if (rc) {
    // Passes n, not i: entries after the failed one are still zero-filled.
    GribModelsFree(arr, n);
    return rc;
  }
  *models = arr;
  *count = n;
  return 0;
}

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

// The length of a "http://" or "https://" at the start of the service setting (any case), else 0.
static size_t int_scheme(const char *service, int *tls) {
  *tls = 0;
  if (strncasecmp(service, "http://", 7) == 0) return 7;
  if (strncasecmp(service, "https://", 8) == 0) {
    *tls = 1;
    return 8;
  }
  return 0;
}

// Takes the setting apart and builds the address anew, so the scheme comes out in lower case
// however it was typed. out holds the empty text on each failure once the buffer itself is
// accepted.
int GribCatalogUrl(const char *host, char *out, size_t size) {
  if (!out || size == 0) return RC_BAD_ARGUMENT;
  *out = 0;
  if (!host || !*host) return RC_BAD_ARGUMENT;
  int tls = 0;
  std::string rest(host + int_scheme(host, &tls));
  // Only one closing slash is dropped. A second one, or a path after the host, still holds a '/'
  // and fails the character check below.
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.empty()) return RC_BAD_ARGUMENT;
  // With '/', '?', '@', blanks and bytes above 127 refused, the setting can supply only a host and
  // port, and the path stays "/list.xml".
  for (char ch : rest) {
    unsigned char c = (unsigned char)ch;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
          c == ':' || c == '[' || c == ']'))
      return RC_BAD_ARGUMENT;
  }
  int n = snprintf(out, size, "%s://%s/list.xml", tls ? "https" : "http", rest.c_str());
  // snprintf returns the length the whole text needs without its terminator, so n equal to size
  // already means a cut address.
  if (n < 0 || (size_t)n >= size) {
    *out = 0;
    return RC_BAD_ARGUMENT;
  }
  return 0;
}

// The change goes one way only: an https prefix stays https even when the service setting is plain
// http. A null service counts as one without TLS.
char *GribFollowScheme(const char *service, const char *prefix) {
  if (!prefix) return nullptr;
  int tls = 0;
  if (service) int_scheme(service, &tls);
  if (tls && strncasecmp(prefix, "http://", 7) == 0) return misc_msprintf("https://%s", prefix + 7);
  return strdup(prefix);
}

// ---- Request address ----

static void int_encode(std::string *out, const char *text) {
  static const char hex[] = "0123456789ABCDEF";
  // The bytes are read as unsigned because c >> 4 indexes the digit table; a negative char would
  // point before it. A blank (0x20) becomes "%20", and the byte 0xC3 becomes "%C3".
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

// The prefix is used as it stands and "minX=" follows it directly, so it must already end with its
// own separator, such as '?' or '&'. Only the three keys are encoded.
int GribRequestUrl(const char *prefix, int minx, int maxx, int miny, int maxy, const char *model,
                   const char *period, const char *grid, char *out, size_t size) {
  if (!out || size == 0) return RC_BAD_ARGUMENT;
  *out = 0;
  if (!prefix || !model || !period || !grid) return RC_BAD_ARGUMENT;
  if (strncasecmp(prefix, "http://", 7) != 0 && strncasecmp(prefix, "https://", 8) != 0) return RC_BAD_ARGUMENT;
  // Unsigned again: as signed chars, bytes above 0x7f would be negative and count as control
  // characters. Here they pass.
  for (const unsigned char *p = (const unsigned char *)prefix; *p; p++)
    if (*p <= 0x20 || *p == 0x7f) return RC_BAD_ARGUMENT;
  std::string s(prefix);
  // Four ints take at most 11 characters each and the fixed text 30, so 74 characters plus the
  // terminator fit.
  char nums[128];
  snprintf(nums, sizeof nums, "minX=%d&maxX=%d&minY=%d&maxY=%d&model=", minx, maxx, miny, maxy);
  s += nums;
  int_encode(&s, model);
  s += "&period=";
  int_encode(&s, period);
  s += "&grid=";
  int_encode(&s, grid);
  // Two limits apply: the length alone against GRIB_URL_MAX, and the length plus terminator
  // against the buffer. A buffer of 512 bytes meets both exactly, as 511 + 1 = 512. out is still
  // empty at this point.
  if (s.size() > GRIB_URL_MAX || s.size() + 1 > size) return RC_TOO_LARGE;
  memcpy(out, s.c_str(), s.size() + 1);
  return 0;
}

// ---- File names ----

static bool int_word(const char *s) {
  // Null and empty count as no word, so callers can pass missing keys straight in. A text such as
  // ".." does pass, which is why GribSafeFileName tests the leading dot itself.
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
  // Both separators count, whichever comes last: "a/b\c.grb" gives "c.grb". A name ending in a
  // separator leaves an empty base, which the length test refuses.
  for (const char *p = suggested; *p; p++)
    if (*p == '/' || *p == '\\') base = p + 1;
  size_t n = strlen(base);
  // More than four characters means that something stands before the ending, and that base + n - 4
  // in the next test stays inside the text.
  if (n <= 4 || n > 200 || base[0] == '.' || !int_word(base)) return nullptr;
  if (strcasecmp(base + n - 4, ".grb") != 0) return nullptr;
  return strdup(base);
}

char *GribDefaultFileName(const char *model, const char *grid, time_t now, const char *period) {
  struct tm t;
  // Cleared first so that a time gmtime_r cannot convert does not print uninitialised fields.
  memset(&t, 0, sizeof t);
  gmtime_r(&now, &t);
  // Each key is replaced on its own: model "m1", a null grid and period "a/b" give
  // "m1_x_YYYYMMDD_x.grb".
  const char *m = int_word(model) ? model : "x";
  const char *g = int_word(grid) ? grid : "x";
  const char *p = int_word(period) ? period : "x";
  char buf[1024];
  int n = snprintf(buf, sizeof buf, "%s_%s_%04d%02d%02d_%s.grb", m, g, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, p);
  if (n < 0 || (size_t)n >= sizeof buf) return nullptr;
  return strdup(buf);
}

// ---- Transfer ----

enum { GS_PRE, GS_HEAD, GS_BODY, GS_AFTER, GS_PAD, GS_LARGE };

// The zero fill also selects the starting state, so GS_PRE must stay the first enumerator.
void GribStreamInit(grib_stream_st *s) {
  if (s) memset(s, 0, sizeof *s);
}

// Keeps the last four bytes across pieces cut anywhere. With "ab77" held and a piece "77", the old
// "77" moves to the front and the new one fills the end, giving "7777".
static void int_tail(grib_stream_st *s, const unsigned char *p, size_t n) {
  if (n >= 4) {
    memcpy(s->tail, p + n - 4, 4);
    return;
  }
  memmove(s->tail, s->tail + n, 4 - n);
  memcpy(s->tail + 4 - n, p, n);
}

// Stores the refusal in the record; GribStreamFeed and GribStreamEnd return it at once from then
// on, whatever comes next.
static int int_refuse(grib_stream_st *s) {
  s->rc = RC_MALFORMED;
  return s->rc;
}

// The message's length from its first 16 bytes; the body state follows.
static int int_header(grib_stream_st *s) {
  const unsigned char *h = s->head;
  uint64_t len = 0;
  // Byte 7 is the edition. Edition 1 has its length in bytes 4 to 6, highest first: 00 01 F4 is
  // 500, which leaves 484 bytes after the header. Edition 2 uses bytes 8 to 15 in the same order.
  if (h[7] == 1) {
    len = ((uint64_t)h[4] << 16) | ((uint64_t)h[5] << 8) | h[6];
    // The top bit of the three length bytes marks the large form. GS_LARGE then takes all
    // remaining input and never raises messages, so GribStreamEnd has to accept that state
    // separately.
    if (len & 0x800000) {
      // A large message counts its length in other units: only its final "7777" can be checked.
      memcpy(s->tail, h + 12, 4);
      s->state = GS_LARGE;
      return 0;
    }
  } else if (h[7] == 2) {
    for (int i = 8; i < 16; i++) len = (len << 8) | h[i];
  } else {
    return int_refuse(s);
  }
  // The least length is the 16 header bytes plus the closing "7777". The upper bound keeps the
  // value positive when it becomes an int64_t.
  if (len < 20 || len > ((uint64_t)1 << 62)) return int_refuse(s);
  s->left = (int64_t)len - 16;
  memcpy(s->tail, h + 12, 4);
  s->state = GS_BODY;
  return 0;
}

static bool int_pad_byte(unsigned char c) { return c == 0 || c == '\r' || c == '\n'; }

// Bodies are taken in blocks, while preamble, headers and padding go byte by byte. All progress
// lives in the record, so a piece may end anywhere, even inside "GRIB" or "7777".
int GribStreamFeed(grib_stream_st *s, const void *data, size_t len) {
  if (!s) return RC_BAD_ARGUMENT;
  if (s->rc) return s->rc;
  const unsigned char *p = (const unsigned char *)data;
  size_t i = 0;
  while (i < len) {
    switch (s->state) {
      case GS_BODY:
      case GS_LARGE: {
        size_t m = len - i;
        // Never takes more than the current message has left, so the bytes after it in the same
        // piece go through the byte steps below.
        if (s->state == GS_BODY && (int64_t)m > s->left) m = (size_t)s->left;
        int_tail(s, p + i, m);
        i += m;
        s->at += (int64_t)m;
        if (s->state == GS_BODY) {
          s->left -= (int64_t)m;
          if (s->left == 0) {
            if (memcmp(s->tail, "7777", 4) != 0) return int_refuse(s);
            s->messages++;
            s->state = GS_AFTER;
          }
        }
        // This continues the while loop. A break would fall into the byte step below, which would
        // read past the piece when the block used it up.
        continue;
      }
      default: break;
    }
    unsigned char c = p[i++];
    s->at++;
    switch (s->state) {
      case GS_PRE:
        int_tail(s, &c, 1);
        // The window moves one byte at a time, so "GGRIB" is found too. The match is tested before
        // the limit: a "GRIB" whose last letter is byte 1024 still counts, and no later one does.
        if (s->at >= 4 && memcmp(s->tail, "GRIB", 4) == 0) {
          memcpy(s->head, "GRIB", 4);
          s->head_len = 4;
          s->state = GS_HEAD;
        } else if (s->at >= 1024) {
          return int_refuse(s);  // the first message may follow only a short preamble
        }
        break;
      case GS_HEAD:
        s->head[s->head_len++] = c;
        // Matters for the second and later messages, where only the 'G' has been seen. The first
        // message enters with all four letters already in head.
        if (s->head_len <= 4 && c != (unsigned char)"GRIB"[s->head_len - 1]) return int_refuse(s);
        // int_header leaves GS_HEAD or refuses at the 16th byte, so head_len cannot run past the
        // array.
        if (s->head_len == 16 && int_header(s) != 0) return s->rc;
        break;
      case GS_AFTER:
        // A further message must follow the last one directly. Once a padding byte has come,
        // GS_PAD accepts only padding, so a later 'G' is refused.
        if (c == 'G') {
          s->head[0] = c;
          s->head_len = 1;
          s->state = GS_HEAD;
        } else if (int_pad_byte(c)) {
          s->pad = 1;
          s->state = GS_PAD;
        } else {
          return int_refuse(s);
        }
        break;
      case GS_PAD:
        // The first padding byte was counted on entry to this state, so exactly GRIB_PAD_MAX bytes
        // pass and the next one is refused.
        if (!int_pad_byte(c) || ++s->pad > GRIB_PAD_MAX) return int_refuse(s);
        break;
      default: return int_refuse(s);
    }
  }
  return 0;
}

// Input that ends in the preamble, a header or a body is refused here, and so is empty input,
// which never leaves GS_PRE.
int GribStreamEnd(grib_stream_st *s) {
  if (!s) return RC_BAD_ARGUMENT;
  if (s->rc) return s->rc;
  if (s->state == GS_LARGE && memcmp(s->tail, "7777", 4) == 0) return 0;
  if ((s->state == GS_AFTER || s->state == GS_PAD) && s->messages > 0) return 0;
  return int_refuse(s);
}

int GribStreamCheck(const char *data, int len, void *user) {
  grib_stream_st *s = (grib_stream_st *)user;
  if (!data) return GribStreamEnd(s);
  return GribStreamFeed(s, data, len > 0 ? (size_t)len : 0);
}

int GribMessagesWhole(const char *path) {
  if (!path) return RC_BAD_ARGUMENT;
  FILE *f = fopen(path, "rb");
  if (!f) return RC_FILE;
  grib_stream_st s;
  GribStreamInit(&s);
  char buf[65536];
  size_t n;
  int rc = 0;
  while (rc == 0 && (n = fread(buf, 1, sizeof buf, f)) > 0) rc = GribStreamFeed(&s, buf, n);
  // fread returns 0 both at the end and on an error. Without this test a read error would be
  // judged as the end of the data, and ferror needs the file still open.
  if (rc == 0 && ferror(f)) rc = RC_FILE;
  fclose(f);
  return rc ? rc : GribStreamEnd(&s);
}

void GribDownloadLeftovers(const char *folder) {
  if (!folder) return;
  static const char *const names[] = {"download.grb.tmp", "download.grb.tmp.tmp"};
  for (const char *name : names) {
    char *path = misc_mkfname(folder, name, nullptr);
    // A file that is not there makes unlink fail, which is the normal case and stays silent.
    if (path && unlink(path) == 0) rc_log_output(2, "GRIB: removed the leftover %s", path);
    free(path);
  }
}

int GribDownloadRun(grib_dl_st *dl, mcom_proxy_st *proxy, http_notify_fn notify, void *user) {
  if (!dl || !proxy || !dl->folder || !dl->url) return RC_BAD_ARGUMENT;
  // Frees the results of an earlier run, so the record's three result pointers must be null or
  // owned heap texts even before the first call.
  GribDownloadFree(dl);
  GribDownloadLeftovers(dl->folder);
  // The name is fixed, so a folder can take one transfer at a time: a second run would first
  // delete the file the other is writing.
  char *tmp = misc_mkfname(dl->folder, "download.grb.tmp", nullptr);
  if (!tmp) return RC_NO_MEMORY;
  // A reply that is no whole forecast, or passes the limits, is refused as soon as it shows and
  // never takes the place of a saved one.
  grib_stream_st check;
  GribStreamInit(&check);
  http_req_st req;
  memset(&req, 0, sizeof req);
  req.url = dl->url;
  req.path = tmp;
  req.user_agent = dl->user_agent;
  req.io_timeout_ms = dl->timeout_ms ? dl->timeout_ms : 600000;
  // The shift applies only to the default, turning MiB into bytes, and the cast makes it a 64-bit
  // shift: 3 would give 3145728.
  req.max_bytes = dl->max_bytes > 0 ? dl->max_bytes : (int64_t)CONF_DL_GRIB_MB << 20;
  req.total_timeout_ms = dl->total_timeout_ms;
  req.check = GribStreamCheck;
  req.check_arg = &check;
  int rc = http_get_file(&req, proxy, notify, user);
  struct stat st;
  // check.rc tells a refusal by the stream check from the same code coming out of the HTTP client
  // for another reason.
  if (rc == RC_MALFORMED && check.rc) {
    rc_log_output(2, "GRIB: download: the reply is not whole GRIB data (refused after %lld bytes)",
                  (long long)check.at);
  } else if (rc == RC_TOO_LARGE) {
    rc_log_output(2, "GRIB: download: the reply passes the limit of %lld bytes", (long long)req.max_bytes);
  }
  // A transfer can report success without leaving a file. That gets its own code, whose message
  // points the user to the area limits.
  if (rc == 0 && lstat(tmp, &st) != 0) {
    rc = RC_NOT_FOUND;
  } else if (rc == 0) {
    char *name = GribSafeFileName(req.suggested_name);
    if (!name) name = GribDefaultFileName(dl->model, dl->grid, dl->now, dl->period);
    char *final_path = name ? misc_mkfname(dl->folder, name, nullptr) : nullptr;
    if (!final_path) {
      rc = RC_NO_MEMORY;
    } else if (misc_rename_sync(tmp, final_path) != 0) {
      rc_log_output(2, "GRIB: download: cannot rename %s to %s: %s", tmp, final_path, strerror(errno));
      rc = RC_FILE;
    }
    // The two names pass to the record only on success; otherwise they are freed here and the
    // record's results stay null.
    if (rc == 0) {
      dl->name = name;
      dl->final_path = final_path;
    } else {
      free(name);
      free(final_path);
    }
  } else if (rc == RC_SERVER_STATUS) {
    dl->server_text = GribServerText(req.body, req.body_len);
  }
  // After a successful rename the temporary name no longer exists, so it is removed on failure
  // only.
  if (rc != 0) unlink(tmp);
  if (rc != 0 && rc != RC_CANCELLED) rc_log_output(2, "GRIB: download failed (%d)", rc);
  // Must come after the last use of req.suggested_name and req.body above.
  http_req_free(&req);
  free(tmp);
  return rc;
}

void GribDownloadFree(grib_dl_st *dl) {
  if (!dl) return;
  free(dl->final_path);
  free(dl->name);
  free(dl->server_text);
  // Nulling the pointers makes a second call harmless, and lets GribDownloadRun begin with this
  // call.
  dl->final_path = dl->name = dl->server_text = nullptr;
}

// ---- Messages ----

static const char kErrCaption[] = "GRIB Download Error";
static const char kServerCaption[] = "GRIB Server Message";

// The result may be server_text itself, so the caller must not free it and must keep server_text
// alive while the message is in use. The caption is set even when the result is null.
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
    case RC_TOO_LARGE:
      return "The GRIB data passes the download size limit and was refused; nothing was saved. The limit in MB is "
             "the grib attribute of the DL element in nautiva.xml.";
    default: return "Download of GRIB data failed.";
  }
}

const char *GribCatalogMessage(int rc, const char *server_text, int bad_list, const char **caption) {
  if (caption) *caption = kErrCaption;
  switch (rc) {
    // A fetch can succeed and still bring no catalogue, so the caller reports the parse result
    // separately through bad_list.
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

// Filters byte by byte, then trims both ends. "<h1>No  data</h1>\r\n<p>Try" becomes "No data", a
// line end and "Try". A '<' that is never closed drops everything after it.
char *GribServerText(const char *body, int len) {
  if (!body || len <= 0) return nullptr;
  std::string s;
  bool tag = false;
  for (int i = 0; i < len && body[i]; i++) {
    unsigned char c = (unsigned char)body[i];
    char put;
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
    // Runs of blanks are already reduced to one, so removing a single blank clears the end of the
    // line.
    if (put == '\n' && !s.empty() && s.back() == ' ') s.pop_back();
    s.push_back(put);
  }
  size_t a = s.find_first_not_of(" \n");
  if (a == std::string::npos) return nullptr;
  size_t b = s.find_last_not_of(" \n");
  s = s.substr(a, b - a + 1);
  if (s.size() > GRIB_SERVER_TEXT) {
    // s[cut] is the first byte to be dropped. While it is a UTF-8 continuation byte, the cut lies
    // inside a character and moves back. For a three-byte character at 299 to 301, it moves from
    // 300 to 299 and drops the whole character.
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
    // Without a total the bar just moves: 5 more on each call, and from 95 back to 0.
    v = *running + 5;
    if (v > 99) v = 0;
    *running = v;
  } else {
    // The product needs 64 bits: done * 100 would overflow an int from 21474837 bytes on.
    v = (int)((int64_t)done * 100 / total);
    // Having all the bytes still shows 99, as stage 7 alone marks the end and sets 100 below.
    if (v == 100) v = 99;
    if (v > 100) v = 100;
    if (v < 0) v = 0;
  }
  if (stage == 7) v = 100;
  *value = v;
  return texts[stage - 1];
}

int GribProgressBytes(int stage, int total, int done, char *out, size_t size) {
  (void)total;
  if (!out || size == 0) return 0;
  *out = 0;
  if ((stage != 6 && stage != 7) || done <= 0) return 0;
  char bytes[48];
  http_bytes_text(done, bytes, sizeof bytes);
  snprintf(out, size, " (%s)", bytes);
  return 1;
}

const char *GribServiceNotSetText(void) {
  return "The GRIB download service is not set. Set it in ~/.Meridel/nautiva.xml while Nautiva is closed: "
         "<GRIB host=\"https://...\"/>";
}

// ---- Saved files ----

char *GribSavedRowName(const char *path) {
  if (!path) return nullptr;
  std::string s(path);
  // The last four characters go unchecked, so the path must end in ".grb", as those from int_walk
  // do. "/dl/sub/north.grb" gives "north"; equal file names in different subfolders give equal
  // rows.
  s.resize(s.size() >= 4 ? s.size() - 4 : 0);
  size_t slash = s.rfind('/');
  if (slash == std::string::npos) slash = s.rfind('\\');
  if (slash != std::string::npos) s.erase(0, slash + 1);
  return strdup(s.c_str());
}

// Depth first through folder without following links; regular ".grb" files only.
static int int_walk(const std::string &folder, int depth, char ***list, int *count) {
  // The download folder itself is depth 0. Anything deeper than 32 levels is left out without an
  // error.
  if (depth > 32) return 0;
  DIR *d = opendir(folder.c_str());
  // A folder that is missing or cannot be read counts as empty, so the list still succeeds with
  // the rest.
  if (!d) return 0;
  int rc = 0;
  while (struct dirent *e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    std::string path = folder + "/" + e->d_name;
    struct stat st;
    // lstat reports a link as a link, neither folder nor regular file, so it is skipped. This
    // keeps the walk, and the deletion of expired files, out of linked places.
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      rc = int_walk(path, depth + 1, list, count);
      if (rc) break;
    } else if (S_ISREG(st.st_mode) && misc_strends(path.c_str(), ".grb", 1) == 0) {
      char *copy = strdup(path.c_str());
      int before = *count;
      char **grown = copy ? misc_addstrlist(*list, copy, count) : nullptr;
      // An unchanged count is treated as a failed append, just like a null list. The copy then
      // still belongs to this function; after a success the list owns it.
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

int GribSavedRefresh(const char *folder, int expire, int keep_days, time_t now, const char *last,
                     char ***rows, int *count, int *selected) {
  if (!folder || !rows || !count || !selected) return RC_BAD_ARGUMENT;
  *rows = nullptr;
  *count = 0;
  *selected = -1;
  char **found = nullptr;
  int nfound = 0;
  // All paths are collected before any file is deleted, so no folder changes under its own readdir
  // loop because of the expiry.
  int rc = int_walk(folder, 0, &found, &nfound);
  // With keep_days 7 the cutoff lies 604800 seconds before now. The comparison below is strict, so
  // a file changed exactly at the cutoff is kept.
  time_t cutoff = now - (time_t)keep_days * 86400;
  // The rc test in the condition also skips the loop after a failed walk, so nothing is deleted on
  // the strength of a partial list.
  for (int i = 0; rc == 0 && i < nfound; i++) {
    struct stat st;
    // Looks again because a file may have gone or been replaced since the walk.
    if (lstat(found[i], &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (expire && st.st_mtime < cutoff) {
      // An expired file that cannot be deleted is logged, and is still left out of the rows.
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
    // Runs after the append, so *count - 1 is the index of this row. A later equal row overwrites
    // the choice.
    if (last && strcasecmp(last, row) == 0) *selected = *count - 1;
  }
  if (found) misc_freestrlist(found);
  if (rc) {
    // Rows gathered before a failure are released, so the caller gets either the full list or
    // none.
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
  // Zero counts as north or east.
  char h = lat ? (value >= 0 ? 'N' : 'S') : (value >= 0 ? 'E' : 'W');
  // Drops the fraction instead of rounding: 12.9 shows as 12 and -7.5 as S07. Call GribAreaRound
  // first where the nearest degree is wanted. Values from 100 up take three digits.
  int v = (int)fabs(value);
  snprintf(out, size, "%c%02d\xc2\xb0", h, v);
}

// floor(v + 0.5) moves halves upward on both sides of zero: 2.5 gives 3 and -2.5 gives -2.
// Infinite or undefined values become 0.
static double int_round(double v) { return isfinite(v) ? floor(v + 0.5) : 0; }

void GribAreaRound(double *minx, double *miny, double *maxx, double *maxy) {
  if (miny) *miny = int_round(*miny);
  if (maxy) *maxy = int_round(*maxy);
  if (minx) *minx = int_round(*minx);
  if (maxx) *maxx = int_round(*maxx);
}

// Parses into a local and writes dst only when the value passes every test, so a bad text leaves
// the previous limit as it was.
static void int_read(const char *text, int lat, double limit, double *dst) {
  double v = 0;
  if (!text || !dst) return;
  int rc = lat ? String2Lat(text, &v, nullptr) : String2Long(text, &v, nullptr);
  if (rc == 0 && isfinite(v) && v >= -limit && v <= limit) *dst = v;
}

void GribAreaRead(const char *minLat, const char *maxLat, const char *minLon, const char *maxLon, double *minx,
                  double *miny, double *maxx, double *maxy) {
  if (!minx || !miny || !maxx || !maxy) return;
  int_read(minLat, 1, 85, miny);
  int_read(maxLat, 1, 85, maxy);
  int_read(minLon, 0, 180, minx);
  int_read(maxLon, 0, 180, maxx);
  // The limits are ordered by value alone: 170 and -170 become -170 to 170. Equal limits stay
  // equal, so the minimum is never above the maximum but may match it.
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
