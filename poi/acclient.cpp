// Community POI service client: account table, login, POI extras, review documents and posts, bulk synchronisation.
#include "poi/acclient.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <string>

#include "base/conf.h"
#include "base/hash.h"
#include "base/http.h"
#include "base/log.h"
#include "base/thr.h"
#include "base/md5.h"
#include "base/navmath.h"
#include "base/rc.h"
#include "base/units.h"
#include "base/xml.h"
#include "base/zip.h"

namespace {

// A null source counts as not a community one, so the calls that start with this test need no
// separate null check.
bool IsAC(const poi_source *src) { return src && POI_SRC_KIND(src->flags) == POI_KIND_AC; }

// The name comes from the source's number alone, for example "st7priv" for id 7, and is pasted
// into the SQL because a table name cannot be a bound parameter.
std::string PrivTable(const poi_source *src) { return "st" + std::to_string(src->id) + "priv"; }

// Dereferences src, so test it first. The result is null until ACLoadData or ACRequestAuth
// attaches a record.
ac_account_st *Account(poi_source *src) { return (ac_account_st *)src->account; }

// A NULL database column arrives as a null pointer, which strdup does not accept.
char *Dup(const char *t) { return t ? strdup(t) : nullptr; }

// Wipes a secret before its memory is given back.
void Wipe(std::string *s) {
  // explicit_bzero is used because a plain memset just before the text is dropped may be optimised
  // away. It must run before clear(), which sets the size to 0.
  if (!s->empty()) explicit_bzero(&(*s)[0], s->size());
  s->clear();
}

// A copy without control characters (tab, line feed and carriage return stay when keep_lines).
char *Clean(const char *t, bool keep_lines) {
  if (!t) return nullptr;
  // Bytes are only dropped, never added, so the input's length plus the terminator is enough.
  char *r = (char *)malloc(strlen(t) + 1);
  if (!r) return nullptr;
  char *o = r;
  // Read as unsigned, bytes of 0x80 and above (UTF-8 text) stay above 0x20 and are kept; as signed
  // values they could compare as control characters.
  for (const unsigned char *p = (const unsigned char *)t; *p; p++) {
    if (*p < 0x20 || *p == 0x7f) {
      if (!keep_lines || (*p != '\t' && *p != '\n' && *p != '\r')) continue;
    }
    *o++ = (char)*p;
  }
  *o = 0;
  return r;
}

// Looks at direct children only and returns the first match, ignoring case; a node of the same
// name deeper in the tree is not seen.
mxml_node_t *Child(mxml_node_t *parent, const char *name) {
  for (mxml_node_t *c = mxmlGetFirstChild(parent); c; c = mxmlGetNextSibling(c))
    if (mxmlGetType(c) == MXML_ELEMENT && strcasecmp(mxmlGetElement(c), name) == 0) return c;
  return nullptr;
}

// Text of a direct child, trimmed; empty when missing.
std::string ChildText(mxml_node_t *parent, const char *name, bool *found = nullptr) {
  mxml_node_t *c = parent ? Child(parent, name) : nullptr;
  // Lets the caller tell a missing element from one that is present but empty, since both give an
  // empty string.
  if (found) *found = c != nullptr;
  std::string r;
  // The text can be split over several nodes, so the opaque ones are joined. Text inside nested
  // elements is left out.
  for (mxml_node_t *k = c ? mxmlGetFirstChild(c) : nullptr; k; k = mxmlGetNextSibling(k)) {
    const char *t = mxmlGetType(k) == MXML_OPAQUE ? mxmlGetOpaque(k) : nullptr;
    if (t) r += t;
  }
  size_t a = r.find_first_not_of(" \t\r\n"), b = r.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? std::string() : r.substr(a, b - a + 1);
}

// A decimal child: true with *v when it is all digits (optionally signed) and fits.
bool ChildNum(mxml_node_t *parent, const char *name, long long *v) {
  std::string t = ChildText(parent, name);
  if (t.empty() || t.size() > 19) return false;
  // Only a minus counts as a sign: "-12" passes, while "+12", "12.5" and a lone "-" are refused.
  // On false *v is left untouched.
  size_t i = t[0] == '-' ? 1 : 0;
  if (i == t.size()) return false;
  for (size_t k = i; k < t.size(); k++)
    if (!isdigit((unsigned char)t[k])) return false;
  *v = strtoll(t.c_str(), nullptr, 10);
  return true;
}

bool IsHttps(const char *url) { return url && strncasecmp(url, "https://", 8) == 0; }

// Base URL (no trailing '/') + path.
std::string Join(const char *base, const char *path) {
  std::string b = base;
  while (!b.empty() && b.back() == '/') b.pop_back();
  return b + path;
}

// One form post into memory (the client sends it as application/x-www-form-urlencoded). Refuses an address that is not https (every request carries the
// user code or the password's digest). The log names the request kind and the result only.
int Post(poi_mgr_st *mgr, const char *base, const char *path, const char *kind, const std::string &body,
         unsigned io_ms, unsigned conn_ms, poi_notify_fn cb, void *ud, http_req_st *req) {
  // Tested before req is touched, so on this return req is not even cleared. Callers may read or
  // free req only after a result of 0.
  if (!IsHttps(base)) {
    rc_log_output(RC_LOG_ERROR, "POI: community %s refused: the service address is not https\n", kind);
    return RC_UNSUPPORTED;
  }
  std::string url = Join(base, path);
  memset(req, 0, sizeof *req);
  req->flags = HTTP_REQ_MEMORY | HTTP_REQ_POST;
  req->url = url.c_str();
  req->io_timeout_ms = io_ms;
  req->connect_timeout_ms = conn_ms;
  req->total_timeout_ms = conf_dl_timeout_ms(mgr->conf);
  // The body is borrowed, not copied, so the caller's string has to stay unchanged until the
  // transfer is over.
  req->post_data = body.data();
  req->post_len = (int)body.size();
  poi_dl_notify_st state;
  memset(&state, 0, sizeof state);
  state.cb = cb;
  state.user = ud;
  int rc = http_get_file(req, &mgr->conf->proxy, POIDLNotifyFun, &state);
  // url ends with this function and the callers wipe the body right after it, so neither pointer
  // may stay in req.
  req->url = nullptr;
  req->post_data = nullptr;
  rc_log_output(rc ? RC_LOG_WARNING : RC_LOG_INFO, "POI: community %s: %d\n", kind, rc);
  // A failed request is released here; after a 0 the caller owns the reply and must call
  // http_req_free.
  if (rc) http_req_free(req);
  return rc;
}

// The user code, percent-encoded.
std::string EncodedCode(const ac_account_st *a) {
  // A missing code is encoded as empty text. The C buffer holds a copy of the credential, so it is
  // wiped before it is freed.
  char *e = misc_urlencode(a->usercode ? a->usercode : "", 0);
  std::string r = e ? e : "";
  if (e) explicit_bzero(e, strlen(e));
  free(e);
  return r;
}

poi_schema_attr_st *Def(poi_source *src, const char *name) { return auxPOIFindSAttrByName(src, name); }

// Adds a text value to record 0 (ext attributes included).
void AddText(poi_st *poi, poi_source *src, const char *name, const char *text) {
  if (poi->record_count > 0) auxPOIParseAttr(&poi->records[0], name, text, src, 1);
}

// Value of the attribute in record k only.
poi_attr_st *InRecord(poi_st *poi, poi_source *src, const char *name, int32_t k) {
  int32_t rec = k;
  return auxPOIFindAttrByName(poi, src, name, &rec, 1);
}

// Keep this in step with the type tests in ACPOI2Review: a type accepted only here would be
// flagged as reviewable and then answered with RC_NOT_FOUND there.
bool Reviewable(int32_t type) {
  return type == 0x010100 || type == 0x010200 || type == 0x010300 || type == 0x030100 ||
         (type >= 0x030400 && type <= 0x0304ff);
}

// The order must match the pointer list in Ratings, because one index selects both the name and
// the field. The names complete "ac:user_rating_", both for reading attributes and for writing
// tags.
const char *const kRatingNames[7] = {"overall", "current", "holding", "wind", "wake", "scenery", "shopping"};

// Returns a pointer so that the same lookup serves reading and writing. The index is not checked
// and must be 0 to 6.
int32_t *Ratings(ac_review_st *r, int i) {
  int32_t *p[7] = {&r->overall, &r->current, &r->holding, &r->wind, &r->wake, &r->scenery, &r->shopping};
  return p[i];
}

// Appends <name>escaped</name> for a present text.
int AppendText(astr32_st *out, const char *name, const char *text) {
  // A null text writes no element and is no error, while an empty text writes an empty element.
  if (!text) return 0;
  // Cleaning comes before escaping because XML 1.0 does not allow these control characters, not
  // even as character references.
  char *c = Clean(text, true);
  char *e = c ? misc_xmlencode(c, nullptr, 0, 0) : nullptr;
  free(c);
  if (!e) return RC_NO_MEMORY;
  int rc = misc_asprintf32(out, "<%s>%s</%s>", name, e, name);
  free(e);
  return rc < 0 ? RC_NO_MEMORY : 0;
}

}  // namespace

// ---- Settings ----

int ACConfRead(conf_st *conf, mxml_node_t *tree) {
  if (!conf || !tree) return RC_BAD_ARGUMENT;
  struct {
    const char *attr;
    char *field;
    size_t size;
  } rows[] = {{"url", conf->ac_url, sizeof conf->ac_url},
              {"bulk", conf->ac_bulk_url, sizeof conf->ac_bulk_url},
              {"s", conf->ac_login_s, sizeof conf->ac_login_s},
              {"k", conf->ac_key, sizeof conf->ac_key}};
  // A text that is too long is skipped and not cut, since a shortened address or key would be a
  // different value. The sizes come from sizeof, so the fields must remain arrays in conf_st.
  for (auto &r : rows) {
    const char *v = mxmlNEGetAttr(tree, "ACS", r.attr);
    if (v && *v && strlen(v) < r.size) snprintf(r.field, r.size, "%s", v);
  }
  return 0;
}

// An empty field means not set, and a null conf gives the built-in value too. Otherwise the result
// points into conf and lives only as long as it; the three functions below work the same way.
const char *ACConfURL(const conf_st *conf) { return conf && conf->ac_url[0] ? conf->ac_url : AC_DEFAULT_URL; }
const char *ACConfBulkURL(const conf_st *conf) {
  return conf && conf->ac_bulk_url[0] ? conf->ac_bulk_url : AC_DEFAULT_BULK_URL;
}
const char *ACConfLoginS(const conf_st *conf) {
  return conf && conf->ac_login_s[0] ? conf->ac_login_s : AC_DEFAULT_LOGIN_S;
}
const char *ACConfKey(const conf_st *conf) { return conf && conf->ac_key[0] ? conf->ac_key : AC_DEFAULT_KEY; }

// ---- Account table ----

int ACCheckSchema(poi_mgr_st *mgr, poi_source *src) {
  if (!mgr || !mgr->db || !IsAC(src)) return RC_BAD_ARGUMENT;
  ThrGuard l(&mgr->db_lock);
  std::string t = PrivTable(src);
  // Any answer other than 1 goes on to the create statement, whose failure is then logged and
  // returned.
  if (auxPOIDBHasTable(mgr, t.c_str()) == 1) return 0;
  // The table holds one account: loading and saving use only the row with ac_idx 1.
  std::string sql = "create table " + t +
                    " (ac_idx integer primary key, ac_ts integer, ac_uid integer, ac_user text, ac_passwd text, "
                    "ac_usercode text, ac_flags integer);";
  if (sqlite3_exec(mgr->db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    rc_log_output(RC_LOG_WARNING, "POI: community account table of source %d not created\n", src->id);
    return RC_BAD_ARGUMENT;
  }
  return 0;
}

// Does not clear the link in the source, so an account that is still attached goes through
// ACSourceFree instead.
int auxACFree(ac_account_st *a) {
  if (!a) return RC_BAD_ARGUMENT;
  free(a->user);
  if (a->usercode) explicit_bzero(a->usercode, strlen(a->usercode));
  free(a->usercode);
  free(a->passwd);
  free(a);
  return 0;
}

int ACSourceFree(poi_source *src) {
  if (!src) return RC_BAD_ARGUMENT;
  if (!src->account) return RC_NOT_FOUND;
  auxACFree(Account(src));
  src->account = nullptr;
  return 0;
}

int ACLoadData(poi_mgr_st *mgr, poi_source *src) {
  if (!mgr || !mgr->db || !IsAC(src)) return RC_BAD_ARGUMENT;
  if (src->account) return RC_EXISTS;
  ac_account_st *a = (ac_account_st *)calloc(1, sizeof *a);
  if (!a) return RC_NO_MEMORY;
  // Attached before the database is read, so a source without a stored row still has an empty
  // account, for which ACNeedAuth answers 1.
  src->account = a;
  ThrGuard l(&mgr->db_lock);
  std::string sql =
      "select ac_ts, ac_uid, ac_user, ac_usercode, ac_flags from " + PrivTable(src) + " where ac_idx = 1;";
  sqlite3_stmt *st = nullptr;
  // The statement cannot be prepared when the table is missing, so that case is reported like a
  // missing row.
  if (sqlite3_prepare_v2(mgr->db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return RC_NOT_FOUND;
  int rc = RC_NOT_FOUND;
  if (sqlite3_step(st) == SQLITE_ROW) {
    a->ts = sqlite3_column_int64(st, 0);
    a->uid = sqlite3_column_int64(st, 1);
    // SQLite's text pointers end with the statement, so the texts are copied before
    // sqlite3_finalize.
    a->user = Dup((const char *)sqlite3_column_text(st, 2));
    a->usercode = Dup((const char *)sqlite3_column_text(st, 3));
    a->flags = sqlite3_column_int(st, 4);
    rc = 0;
  }
  sqlite3_finalize(st);
  return rc;
}

int ACSaveData(poi_mgr_st *mgr, poi_source *src, int ts_only) {
  if (!mgr || !mgr->db || !IsAC(src)) return RC_BAD_ARGUMENT;
  ac_account_st *a = Account(src);
  if (!a) return RC_NOT_FOUND;
  ThrGuard l(&mgr->db_lock);
  std::string t = PrivTable(src);
  // The update changes the time stamp alone. The replace rewrites the whole row, stamp included,
  // so a->ts must hold the right value then as well.
  std::string sql = ts_only ? "update " + t + " set ac_ts = ? where ac_idx = 1;"
                            : "replace into " + t +
                                  " (ac_idx, ac_ts, ac_uid, ac_user, ac_passwd, ac_usercode, ac_flags) values (1, ?, "
                                  "?, ?, ?, ?, ?);";
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(mgr->db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return RC_BAD_ARGUMENT;
  // The time stamp is parameter 1 in both statements, which is why it is bound ahead of the
  // branch.
  sqlite3_bind_int64(st, 1, (sqlite3_int64)a->ts);
  if (!ts_only) {
    sqlite3_bind_int64(st, 2, (sqlite3_int64)a->uid);
    if (a->user) sqlite3_bind_text(st, 3, a->user, -1, SQLITE_TRANSIENT);
    else sqlite3_bind_null(st, 3);
    sqlite3_bind_null(st, 4);  // no password is ever stored
    if (a->usercode) sqlite3_bind_text(st, 5, a->usercode, -1, SQLITE_TRANSIENT);
    else sqlite3_bind_null(st, 5);
    sqlite3_bind_int(st, 6, a->flags);
  }
  int rc = sqlite3_step(st) == SQLITE_DONE ? 0 : RC_BAD_ARGUMENT;
  sqlite3_finalize(st);
  if (rc) rc_log_output(RC_LOG_WARNING, "POI: community account of source %d not stored\n", src->id);
  return rc;
}

int ACNeedAuth(poi_mgr_st *mgr, poi_source *src) {
  if (!mgr || !IsAC(src)) return RC_BAD_ARGUMENT;
  ac_account_st *a = Account(src);
  if (!a) return RC_NOT_FOUND;
  // A local test only: it shows that name and code are present, not that the service still accepts
  // them.
  return a->user && *a->user && a->usercode && *a->usercode ? 0 : 1;
}

int ACDBErase(poi_mgr_st *mgr, poi_source *src) {
  if (!mgr || !mgr->db || !IsAC(src)) return RC_BAD_ARGUMENT;
  {
    // The block ends the lock's scope before the account is freed, which needs no database. After
    // the drop, ACCheckSchema has to run before ACSaveData can store an account again.
    ThrGuard l(&mgr->db_lock);
    std::string sql = "drop table " + PrivTable(src) + ";";
    sqlite3_exec(mgr->db, sql.c_str(), nullptr, nullptr, nullptr);
  }
  ACSourceFree(src);
  return 0;
}

// ---- Replies ----

mxml_node_t *auxACParseReply(const char *body, int len, const char *top, mxml_node_t **doc) {
  if (doc) *doc = nullptr;
  // strnlen gives less than len when the body holds a zero byte. Such a body is refused because
  // the parser would see only the part before that byte.
  if (!body || len <= 0 || !top || !doc || (int)strnlen(body, (size_t)len) != len) return nullptr;
  // The holder's name has a blank: no close tag in the reply can name it and leave the tree.
  mxml_node_t *root = mxmlNewElement(MXML_NO_PARENT, "service reply");
  if (!root) return nullptr;
  // The body is counted, not terminated.
  const std::string text(body, (size_t)len);
  // The opaque callback keeps character data as whole strings, the one node type that ChildText
  // collects.
  if (!mxmlLoadString(root, text.c_str(), MXML_OPAQUE_CALLBACK)) {
    mxmlDelete(root);
    return nullptr;
  }
  mxml_node_t *e = Child(root, top);
  if (!e) {
    mxmlDelete(root);
    return nullptr;
  }
  *doc = root;
  // The element belongs to *doc, so its values have to be copied out before the caller deletes the
  // document.
  return e;
}

// ---- Login ----

int ACRequestAuth(poi_mgr_st *mgr, poi_source *src, const char *user, const char *password, poi_notify_fn cb,
                  void *ud) {
  if (!mgr || !mgr->conf || !IsAC(src) || !user || !password) return RC_BAD_ARGUMENT;
  char *u = misc_urlencode(user, 0);
  char *s = misc_urlencode(ACConfLoginS(mgr->conf), 0);
  std::string pw = password;
  // Only A to Z are folded, independent of the locale, and upper and lower case passwords give the
  // same digest. The order matters: "Abc" becomes "abc", then "nop", and the MD5 of "nop" is sent
  // as lower-case hex.
  for (char &c : pw)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  misc_rot13(&pw[0]);
  unsigned char digest[16];
  md5_str(digest, pw.c_str());
  Wipe(&pw);
  char hex[33];
  // 16 bytes give 32 digits, so hex has 33 places with the terminator.
  net_bin2hex(digest, 16, hex);
  explicit_bzero(digest, sizeof digest);
  for (char *p = hex; *p; p++) *p = (char)tolower((unsigned char)*p);
  // A failed allocation is only noted here and not returned, so that the wiping and freeing below
  // still run.
  int rc = u && s ? 0 : RC_NO_MEMORY;
  std::string body;
  if (!rc) body = std::string("c=validate&u=") + u + "&p=" + hex + "&s=" + s;
  explicit_bzero(hex, sizeof hex);
  free(u);
  free(s);
  http_req_st req;
  memset(&req, 0, sizeof req);
  if (!rc) rc = Post(mgr, ACConfURL(mgr->conf), "/WJDL/v2015_1.php", "login", body, 5000, 10000, cb, ud, &req);
  // Wiped before rc is looked at, so the digest is cleared after a failed request as well.
  Wipe(&body);
  if (rc) return rc;
  mxml_node_t *doc = nullptr;
  mxml_node_t *v = auxACParseReply(req.body, req.body_len, "validate", &doc);
  http_req_free(&req);
  bool has_result = false;
  std::string result = v ? ChildText(v, "result", &has_result) : std::string();
  // A reply without a result is malformed. One with a result other than OK is a refusal and gets
  // its own code below.
  if (!v || !has_result) {
    mxmlDelete(doc);
    return RC_MALFORMED;
  }
  if (strcasecmp(result.c_str(), "OK") != 0) {
    mxmlDelete(doc);
    return RC_NOT_PERMITTED;
  }
  bool has_uc = false;
  std::string code = ChildText(v, "uc", &has_uc);
  long long uid = 0;
  bool has_id = ChildNum(v, "id", &uid);
  mxmlDelete(doc);
  // The id must be present and numeric, but its value is not limited here.
  if (!has_uc || code.empty() || !has_id) {
    Wipe(&code);
    return RC_MALFORMED;
  }
  // Asked before anything is changed: a non-zero answer leaves the old account in memory and in
  // the table as it was.
  if (cb && (rc = cb(6, 0, 0, ud))) {
    Wipe(&code);
    return rc;
  }
  ac_account_st *a = Account(src);
  // Login also works when ACLoadData never attached an account. The new record has ts 0, so the
  // next ACDownloadData starts with the initial download.
  if (!a) {
    if (!(a = (ac_account_st *)calloc(1, sizeof *a))) return RC_NO_MEMORY;
    src->account = a;
  }
  free(a->user);
  a->user = strdup(user);
  free(a->passwd);
  a->passwd = nullptr;
  if (a->usercode) explicit_bzero(a->usercode, strlen(a->usercode));
  free(a->usercode);
  a->usercode = strdup(code.c_str());
  Wipe(&code);
  // ts is not reset, so a repeated login keeps the time of the last synchronisation, and
  // ACSaveData writes it back with the row.
  a->uid = uid;
  a->flags = 0;
  if (!a->user || !a->usercode) return RC_NO_MEMORY;
  rc = ACSaveData(mgr, src, 0);
  // The account is already stored at stage 8, so a non-zero answer changes the return code but
  // undoes nothing.
  if (!rc && cb) return cb(8, 0, 0, ud);
  return rc;
}

// ---- POI extras ----

int ACLoadPOI(poi_mgr_st *mgr, poi_source *src, poi_st *poi) {
  if (!mgr || !IsAC(src) || !poi) return RC_BAD_ARGUMENT;
  ac_account_st *a = Account(src);
  if (!a) return RC_NOT_FOUND;
  // Set before the record test, so a POI without records gets the flag too.
  if (Reviewable(poi->type)) poi->flags |= POI_F_REVIEW;
  if (poi->record_count <= 0) return 0;
  if (a->usercode && *a->usercode) AddText(poi, src, "ac:uc", a->usercode);
  poi_attr_st *list = auxPOIFindAttrByName(poi, src, "ac:xref_list", nullptr, 0);
  if (!list || (list->type & POI_AT_MASK) != POI_AT_STR || !list->v.text) return 0;
  int32_t ids[10];
  int n = 0;
  // Takes up to ten numbers, whatever separates them. In "12, 34;x7" strtol reads 12, the
  // characters it cannot use are skipped one by one, and 34 and 7 follow. Zero, negative and too
  // large values are dropped.
  for (const char *p = list->v.text; *p && n < 10;) {
    char *end;
    long v = strtol(p, &end, 10);
    if (end == p) {
      p++;
      continue;
    }
    if (v > 0 && v <= INT32_MAX) ids[n++] = (int32_t)v;
    p = end;
  }
  if (!n) return 0;
  // At most two entries are shown, and a list of one id gets a single attempt.
  int attempts = n >= 2 ? 2 : 1;
  for (int k = 1; k <= attempts && n > 0; k++) {
    int pick = rand() % n;
    int32_t id = ids[pick];
    // The last id fills the place of the one drawn, so an entry is not drawn twice: {5, 8, 9} with
    // pick 0 becomes {9, 8}.
    ids[pick] = ids[--n];
    poi_st *o = POILoadFromDB(mgr, src, id, 1);
    // A POI that cannot be loaded uses up its attempt, so the xref2 values can be present without
    // the xref1 ones.
    if (!o) continue;
    if (o->record_count > 0 && o->lat > -1000.0) {
      // Added ahead of the second entry's values, and only when that entry really has something to
      // show.
      if (k == 2) AddText(poi, src, "ac:xref0_br", "");
      double dist = 0;
      LL2Rline(nullptr, &dist, nullptr, nullptr, poi->lon, poi->lat, o->lon, o->lat);
      char buf[64];
      // Without settings the distance is written in unit 1.
      Dist2String(buf, sizeof buf, mgr->conf ? mgr->conf->distance_unit : 1, 0, dist);
      std::string pre = k == 1 ? "ac:xref1_" : "ac:xref2_";
      AddText(poi, src, (pre + "dist").c_str(), buf);
      if (o->name) AddText(poi, src, (pre + "name").c_str(), o->name);
      poi_attr_st *t = auxPOIFindAttrByName(o, src, "ac:xref_text", nullptr, 0);
      if (t && (t->type & POI_AT_MASK) == POI_AT_STR && t->v.text && *t->v.text)
        AddText(poi, src, (pre + "text").c_str(), t->v.text);
    }
    POIFreePOI(o);
    free(o);
  }
  return 0;
}

// ---- Reviews ----

int ACFreeReview(ac_review_st *r) {
  if (!r) return RC_BAD_ARGUMENT;
  free(r->name);
  free(r->title);
  free(r->text);
  free(r->reason);
  // Clearing the pointers lets the record be filled again or freed twice without harm.
  memset(r, 0, sizeof *r);
  return 0;
}

int ACPOI2Review(poi_mgr_st *mgr, poi_source *src, poi_st *poi, ac_review_st *r) {
  if (!mgr || !IsAC(src) || !poi || !r) return RC_BAD_ARGUMENT;
  ac_account_st *a = Account(src);
  if (!a) return RC_NOT_FOUND;
  // kind is a bit set: 1 is the overall rating alone, 3 (1 + 2) adds the six detail ratings, and 0
  // takes no rating.
  int kind;
  if (poi->type == 0x010100 || poi->type == 0x010200 || poi->type == 0x010300) kind = 1;
  else if (poi->type == 0x030100) kind = 3;
  else if (poi->type >= 0x030400 && poi->type <= 0x0304ff) kind = 0;
  else return RC_NOT_FOUND;
  // Frees whatever texts r holds, so the caller must pass a zeroed or previously filled record,
  // never an uninitialised one.
  ACFreeReview(r);
  r->kind = kind;
  r->poi_id = poi->id;
  r->time = (int64_t)time(nullptr);
  r->user_id = (int32_t)a->uid;
  poi_schema_attr_st *cpn = Def(src, "ac:review_cpn_id");
  // Without this attribute in the schema no review can be matched to the user, so the result is a
  // blank new review and still 0.
  if (!cpn) return 0;
  for (int32_t k = 0; k < poi->record_count; k++) {
    poi_attr_st *v = InRecord(poi, src, "ac:review_cpn_id", k);
    // The user's own review is the first record whose reviewer id equals the account's id. If none
    // matches, review_id stays 0, which marks the review as new.
    if (!v || v->v.i != r->user_id) continue;
    r->review_id = poi->records[k].id;
    poi_attr_st *t;
    if ((t = InRecord(poi, src, "ac:review_cpn", k)) && t->v.text) r->name = strdup(t->v.text);
    if ((t = InRecord(poi, src, "ac:review_title", k)) && t->v.text) r->title = strdup(t->v.text);
    if ((t = InRecord(poi, src, "ac:review_text", k)) && t->v.text) r->text = strdup(t->v.text);
    for (int i = 0; i < 7; i++) {
      std::string name = std::string("ac:user_rating_") + kRatingNames[i];
      // A rating missing from the record keeps the 0 left by the clearing above, meaning not
      // given.
      if ((t = InRecord(poi, src, name.c_str(), k))) *Ratings(r, i) = t->v.i;
    }
    break;
  }
  return 0;
}

char *ACReview2XML(poi_mgr_st *mgr, poi_source *src, ac_review_st *r) {
  if (!mgr || !IsAC(src) || !r) return nullptr;
  ac_account_st *a = Account(src);
  if (!a) return nullptr;
  astr32_st out;
  memset(&out, 0, sizeof out);
  time_t now = time(nullptr);
  struct tm tmv;
  char date[16] = "";
  if (localtime_r(&now, &tmv)) strftime(date, sizeof date, "%Y-%m-%d", &tmv);
  // ok links the steps: after the first failure the short-circuit skips the remaining appends, and
  // the clean-up is done in one place below.
  bool ok = misc_asprintf32(&out, "<gpx>\n<wpt>\n<extensions>\n<wj:id>%d</wj:id>\n", r->poi_id) >= 0;
  ok = ok && AppendText(&out, "ac:uc", a->usercode ? a->usercode : "") == 0;
  ok = ok && misc_asprintf32(&out, "\n<record table=\"1\">\n<wj:id>%d</wj:id>\n", r->review_id) >= 0;
  ok = ok && misc_asprintf32(&out, "<ac:review_cpn_id>%d</ac:review_cpn_id>", r->user_id) >= 0;
  ok = ok && AppendText(&out, "ac:review_cpn", r->name) == 0;
  ok = ok && misc_asprintf32(&out, "<ac:review_date>%s</ac:review_date>", date) >= 0;
  ok = ok && AppendText(&out, "ac:review_title", r->title) == 0;
  ok = ok && AppendText(&out, "ac:review_text", r->text) == 0;
  for (int i = 0; i < 7 && ok; i++) {
    int32_t v = *Ratings(r, i);
    // A rating of 0 means not given and writes no element.
    if (v) ok = misc_asprintf32(&out, "<ac:user_rating_%s>%d</ac:user_rating_%s>", kRatingNames[i], v,
                                kRatingNames[i]) >= 0;
  }
  ok = ok && misc_asprintf32(&out, "</record>\n</extensions>\n</wpt>\n</gpx>\n") >= 0;
  if (!ok) {
    // The unfinished document already holds the user code, so the whole capacity is wiped before
    // it is freed.
    if (out.text) explicit_bzero(out.text, (size_t)out.cap);
    free(out.text);
    return nullptr;
  }
  return out.text;
}

int ACPostReview(poi_mgr_st *mgr, poi_source *src, ac_review_st *r, poi_notify_fn cb, void *ud) {
  if (!mgr || !mgr->conf || !IsAC(src) || !r) return RC_BAD_ARGUMENT;
  if (!Account(src)) return RC_NOT_FOUND;
  char *xml = ACReview2XML(mgr, src, r);
  if (!xml) return RC_MALFORMED;
  std::string body = xml;
  // The document carries the user code. From here on only body holds it, and that is wiped after
  // the request.
  explicit_bzero(xml, strlen(xml));
  free(xml);
  http_req_st req;
  int rc = Post(mgr, ACConfURL(mgr->conf), "/WJDL/newRv2015.php", "review", body, 5000, 10000, cb, ud, &req);
  Wipe(&body);
  if (rc) return rc;
  mxml_node_t *doc = nullptr;
  mxml_node_t *top = auxACParseReply(req.body, req.body_len, "ActiveCaptain", &doc);
  http_req_free(&req);
  std::string result = top ? ChildText(top, "result") : std::string();
  // Also covers a reply without the expected top element, because result is then empty.
  if (result.empty()) {
    mxmlDelete(doc);
    return RC_MALFORMED;
  }
  if (strcasecmp(result.c_str(), "OK") != 0) {
    bool has = false;
    std::string reason = ChildText(top, "reason", &has);
    if (has) {
      free(r->reason);
      // Line breaks are removed too, so the reason stays on one line in the log message below.
      r->reason = Clean(reason.c_str(), false);
    }
    mxmlDelete(doc);
    rc_log_output(RC_LOG_WARNING, "POI: community review of POI %d refused: %s\n", r->poi_id,
                  r->reason ? r->reason : "");
    return RC_MALFORMED;
  }
  long long rid = 0;
  bool has_id = ChildNum(top, "rID", &rid), has_name = false;
  std::string name = ChildText(top, "capString", &has_name);
  mxmlDelete(doc);
  // The id must lie between 1 and INT32_MAX: 0 would mean a new review, and a larger value would
  // not fit the field.
  if (!has_id || !has_name || rid <= 0 || rid > INT32_MAX) return RC_MALFORMED;
  r->review_id = (int32_t)rid;
  free(r->name);
  r->name = Clean(name.c_str(), false);
  // The service has accepted the review by now. A non-zero answer only skips the local copy, and r
  // already has its new id and name.
  if (cb && (rc = cb(6, 0, 0, ud))) return rc;
  // Built a second time because review_id and the name now come from the service; the document
  // that was posted could still carry id 0.
  xml = ACReview2XML(mgr, src, r);
  if (!xml) return RC_NO_MEMORY;
  mxml_node_t *local = mxmlNewElement(MXML_NO_PARENT, "top");
  mxml_node_t *loaded = local ? mxmlLoadString(local, xml, MXML_OPAQUE_CALLBACK) : nullptr;
  explicit_bzero(xml, strlen(xml));
  free(xml);
  mxml_node_t *gpx = loaded ? Child(local, "gpx") : nullptr;
  rc = gpx ? POILoadXML(mgr, gpx, src->id, cb, ud) : RC_MALFORMED;
  // gpx is a node inside local, so the tree is deleted only after the load has finished.
  mxmlDelete(local);
  if (!rc && cb) return cb(8, 0, 0, ud);
  return rc;
}

// ---- Bulk synchronisation ----

namespace {

// Fetches size bytes of one kind ("details" or "reviews") in pieces of at most 1,000,000 bytes.
int FetchPieces(poi_mgr_st *mgr, ac_account_st *a, const char *what, int size, poi_notify_fn cb, void *ud,
                std::string *out) {
  const std::string uc = EncodedCode(a);
  // auxACDownloadInitial reuses one string for both kinds, so the previous data must go first.
  out->clear();
  // For 2,500,000 bytes the pieces start at 0, 1,000,000 and 2,000,000 and the last asks for
  // 500,000. A shorter piece is accepted, because the next start is the number of bytes received.
  // The int casts hold since size is at most AC_BULK_MAX.
  while ((int)out->size() < size) {
    int count = size - (int)out->size();
    if (count > 1000000) count = 1000000;
    std::string body = std::string("c=") + what + "&start=" + std::to_string(out->size()) +
                       "&count=" + std::to_string(count) + "&uc=" + uc;
    http_req_st req;
    int rc = Post(mgr, ACConfBulkURL(mgr->conf), "/WJDLload.php", what, body, 15000, 10000, nullptr, nullptr, &req);
    Wipe(&body);
    if (rc) return rc;
    // An empty piece would repeat the same request without end, and one larger than asked would
    // run past the announced size.
    if (req.body_len <= 0 || req.body_len > count) {
      rc_log_output(RC_LOG_WARNING, "POI: community %s: a piece of %d bytes for %d asked\n", what, req.body_len, count);
      http_req_free(&req);
      return RC_MALFORMED;
    }
    out->append(req.body, (size_t)req.body_len);
    http_req_free(&req);
    // Progress is reported here as total and bytes done, which is why Post gets no callback. A
    // non-zero answer stops the download.
    if (cb && (rc = cb(3, size, (int)out->size(), ud))) return rc;
  }
  return 0;
}

int LoadZipped(poi_mgr_st *mgr, poi_source *src, const std::string &data, poi_notify_fn cb, void *ud) {
  // The answers to stages 4 and 5 are not used here; only the callback's use inside the load can
  // affect the result.
  if (cb) cb(4, 0, 0, ud);
  char *text = nullptr;
  int len = 0;
  int rc = unzipBuffer(data.data(), (int)data.size(), &text, &len);
  if (rc || !text) {
    free(text);
    return rc ? rc : RC_MALFORMED;
  }
  // The XML load takes terminated text, so unzipBuffer has to leave room for one byte after len.
  text[len] = 0;
  if (cb) cb(5, 0, 0, ud);
  rc = POILoadStringXML(mgr, text, src->id, cb, ud);
  free(text);
  return rc;
}

// One kind of changes ("syncD" or "syncR"): rounds of at most 3,000 while the announced count
// lasts; lastID must grow and a round must bring something.
int SyncRounds(poi_mgr_st *mgr, poi_source *src, ac_account_st *a, const char *what, long long count,
               poi_notify_fn cb, void *ud) {
  const std::string uc = EncodedCode(a);
  long long rec = 0, got = 0;
  while (got < count) {
    // A count of 7,000 is asked for as 3,000, 3,000 and 1,000 when each round comes back full.
    long long ask = count - got < 3000 ? count - got : 3000;
    // The time stays the same in all rounds; rec, the last id of the previous round, is what moves
    // the window forward.
    std::string body = std::string("c=") + what + "&time=" + std::to_string((unsigned long long)a->ts) +
                       "&rec=" + std::to_string(rec) + "&count=" + std::to_string(ask) + "&uc=" + uc;
    http_req_st req;
    int rc = Post(mgr, ACConfURL(mgr->conf), "/WJDL/v2015_1.php", what, body, 15000, 10000, nullptr, nullptr, &req);
    Wipe(&body);
    if (rc) return rc;
    if (cb && (rc = cb(5, (int)count, (int)got, ud))) {
      http_req_free(&req);
      return rc;
    }
    mxml_node_t *doc = nullptr;
    mxml_node_t *top = auxACParseReply(req.body, req.body_len, "ActiveCaptain", &doc);
    http_req_free(&req);
    mxml_node_t *gpx = top ? Child(top, "gpx") : nullptr;
    if (!gpx) {
      mxmlDelete(doc);
      return RC_MALFORMED;
    }
    long long n = 0;
    for (mxml_node_t *c = mxmlGetFirstChild(gpx); c; c = mxmlGetNextSibling(c))
      if (mxmlGetType(c) == MXML_ELEMENT && strcasecmp(mxmlGetElement(c), "wpt") == 0) n++;
    long long last = 0;
    bool has_last = ChildNum(top, "lastID", &last) && last != 0;
    // These tests make the loop end: a round that continues brought at least one wpt and a larger
    // lastID, so both got and rec grow. An empty round without lastID is allowed and ends the loop
    // below.
    if (n > ask || (has_last && (n == 0 || last <= rec || last > INT32_MAX))) {
      rc_log_output(RC_LOG_WARNING, "POI: community %s: a round of %lld for %lld asked, last id %lld after %lld\n", what, n,
                    ask, last, rec);
      mxmlDelete(doc);
      return RC_MALFORMED;
    }
    rc = POILoadXML(mgr, gpx, src->id, cb, ud);
    mxmlDelete(doc);
    if (rc) return rc;
    got += n;
    // Without a lastID there is no place to continue from, so the rounds end even if fewer changes
    // came than were announced.
    if (!has_last) break;
    rec = last;
  }
  return 0;
}

ac_account_st *SyncAccount(poi_mgr_st *mgr, poi_source *src, int *rc) {
  *rc = 0;
  // The order matters: each test makes sure of what the next one dereferences.
  if (!mgr || !mgr->conf || !IsAC(src)) *rc = RC_BAD_ARGUMENT;
  else if (!src->account) *rc = RC_NOT_FOUND;
  else if (!Account(src)->usercode || !*Account(src)->usercode) *rc = RC_NOT_PERMITTED;
  return *rc ? nullptr : Account(src);
}

}  // namespace

int auxACDownloadInitial(poi_mgr_st *mgr, poi_source *src, poi_notify_fn cb, void *ud) {
  int rc;
  ac_account_st *a = SyncAccount(mgr, src, &rc);
  if (!a) return rc;
  std::string body = "c=counts&uc=" + EncodedCode(a);
  http_req_st req;
  rc = Post(mgr, ACConfBulkURL(mgr->conf), "/WJDLload.php", "counts", body, 15000, 10000, cb, ud, &req);
  Wipe(&body);
  if (rc) return rc;
  mxml_node_t *doc = nullptr;
  mxml_node_t *top = auxACParseReply(req.body, req.body_len, "WJDLload", &doc);
  http_req_free(&req);
  long long dsize = 0, rsize = 0;
  bool ok = top && ChildNum(top, "dSize", &dsize) && ChildNum(top, "rSize", &rsize);
  mxmlDelete(doc);
  // Both parts must be announced with a positive size. The limit of 268,435,456 bytes fits an int,
  // so the casts below lose nothing.
  if (!ok || dsize <= 0 || rsize <= 0 || dsize > AC_BULK_MAX || rsize > AC_BULK_MAX) return RC_MALFORMED;
  std::string data;
  if ((rc = FetchPieces(mgr, a, "details", (int)dsize, cb, ud, &data))) return rc;
  if ((rc = LoadZipped(mgr, src, data, cb, ud))) return rc;
  // Read between the two loads, because loading the reviews may set update_ts again.
  uint64_t ts1 = src->update_ts;
  if ((rc = FetchPieces(mgr, a, "reviews", (int)rsize, cb, ud, &data))) return rc;
  if ((rc = LoadZipped(mgr, src, data, cb, ud))) return rc;
  uint64_t ts2 = src->update_ts;
  // Runs once, after both details and reviews are in the database.
  if ((rc = POIRemapDataXML(mgr, src, cb, ud))) return rc;
  uint64_t ts = ts1 > ts2 ? ts1 : ts2;
  // A value above INT64_MAX would turn negative when converted. It is stored as 0 instead, which
  // makes the next ACDownloadData start over with the initial download.
  a->ts = ts > (uint64_t)INT64_MAX ? 0 : (int64_t)ts;
  return ACSaveData(mgr, src, 1);
}

int auxACDownloadUpdate(poi_mgr_st *mgr, poi_source *src, poi_notify_fn cb, void *ud) {
  int rc;
  ac_account_st *a = SyncAccount(mgr, src, &rc);
  if (!a) return rc;
  std::string body =
      "c=syncCounts&time=" + std::to_string((unsigned long long)a->ts) + "&uc=" + EncodedCode(a);
  http_req_st req;
  rc = Post(mgr, ACConfURL(mgr->conf), "/WJDL/v2015_1.php", "syncCounts", body, 10000, 10000, cb, ud, &req);
  Wipe(&body);
  if (rc) return rc;
  mxml_node_t *doc = nullptr;
  mxml_node_t *top = auxACParseReply(req.body, req.body_len, "ActiveCaptain", &doc);
  http_req_free(&req);
  long long dc = 0, rcnt = 0, now = 0;
  // A time of 0 is refused because a stored ts of 0 means that nothing was synchronised.
  bool ok = top && ChildNum(top, "detailCount", &dc) && ChildNum(top, "reviewCount", &rcnt) &&
            ChildNum(top, "timeNow", &now) && now != 0;
  mxmlDelete(doc);
  if (!ok || dc < 0 || rcnt < 0 || dc > AC_SYNC_MAX || rcnt > AC_SYNC_MAX || now < 0) return RC_MALFORMED;
  if (dc > 0 && (rc = SyncRounds(mgr, src, a, "syncD", dc, cb, ud))) return rc;
  if (rcnt > 0 && (rc = SyncRounds(mgr, src, a, "syncR", rcnt, cb, ud))) return rc;
  // The remap is needed only when one of the two kinds brought changes.
  if ((dc > 0 || rcnt > 0) && (rc = POIRemapDataXML(mgr, src, cb, ud))) return rc;
  // Set only after all rounds succeeded, so a failed update is repeated from the old time. The
  // value comes from the counts reply, fetched before the rounds, so later changes are left for
  // the next update.
  a->ts = now;
  if ((rc = ACSaveData(mgr, src, 1))) return rc;
  if (cb) cb(8, 0, 0, ud);
  return dc > 0 || rcnt > 0 ? 0 : RC_NOTHING;
}

int ACDownloadData(poi_mgr_st *mgr, poi_source *src, poi_notify_fn cb, void *ud) {
  int rc;
  ac_account_st *a = SyncAccount(mgr, src, &rc);
  if (!a) return rc;
  // A stored time is not enough: when the source holds no POIs, an update would bring only
  // changes, so the full data is fetched again.
  bool initial = a->ts == 0 || src->poi_count == 0;
  if (initial && (rc = auxACDownloadInitial(mgr, src, cb, ud))) return rc;
  // Follows the initial download as well, to pick up changes newer than the bulk data.
  rc = auxACDownloadUpdate(mgr, src, cb, ud);
  // After an initial download data did arrive, so an update with nothing new still counts as
  // success.
  return initial && rc == RC_NOTHING ? 0 : rc;
}
