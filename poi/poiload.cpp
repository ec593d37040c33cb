// POI file import: parsing one wpt into a POI, the streaming loader that stores a document in batches, remapping.
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "base/hash.h"
#include "base/log.h"
#include "base/rc.h"
#include "base/xml.h"
#include "poi/poi.h"
#include "symbols/wptsym.h"

#define WARN(...) rc_log_output(RC_LOG_WARNING, __VA_ARGS__)

namespace {

mxml_node_t *FirstEl(mxml_node_t *e) {
  for (mxml_node_t *c = mxmlGetFirstChild(e); c; c = mxmlGetNextSibling(c))
    if (mxmlGetType(c) == MXML_ELEMENT) return c;
  return nullptr;
}
mxml_node_t *NextEl(mxml_node_t *c) {
  for (c = mxmlGetNextSibling(c); c; c = mxmlGetNextSibling(c))
    if (mxmlGetType(c) == MXML_ELEMENT) return c;
  return nullptr;
}
mxml_node_t *Child(mxml_node_t *e, const char *name, bool nocase) {
  for (mxml_node_t *c = FirstEl(e); c; c = NextEl(c))
    if (nocase ? strcasecmp(mxmlGetElement(c), name) == 0 : strcmp(mxmlGetElement(c), name) == 0) return c;
  return nullptr;
}

// A strict decimal number: 1 with *out, 0 otherwise.
bool Number(const char *s, double *out) {
  if (!s) return false;
  char *end;
  double d = strtod(s, &end);
  while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r') end++;
  if (end == s || *end || d != d || d > 1e308 || d < -1e308) return false;
  *out = d;
  return true;
}

// A POI id: digits within int32. 1 with *out, 0 otherwise.
bool Id32(const char *s, int32_t *out) {
  if (!s) return false;
  while (*s == ' ' || *s == '\n' || *s == '\t' || *s == '\r') s++;
  char *end;
  errno = 0;
  long long v = strtoll(s, &end, 10);
  while (*end == ' ' || *end == '\n' || *end == '\t' || *end == '\r') end++;
  if (end == s || *end || errno || v < INT32_MIN || v > INT32_MAX) return false;
  *out = (int32_t)v;
  return true;
}

// All text of an element joined (opaque and CDATA children); null when it has none.
char *NodeText(mxml_node_t *e) {
  std::string r;
  bool any = false;
  for (mxml_node_t *c = mxmlGetFirstChild(e); c; c = mxmlGetNextSibling(c)) {
    if (mxmlGetType(c) == MXML_OPAQUE) {
      const char *t = mxmlGetOpaque(c);
      if (t) r += t, any = true;
    } else if (mxmlGetType(c) == MXML_ELEMENT && strncmp(mxmlGetElement(c), "![CDATA[", 8) == 0) {
      const char *t = mxmlGetElement(c) + 8;
      size_t n = strlen(t);
      if (n >= 2 && strcmp(t + n - 2, "]]") == 0) n -= 2;
      r.append(t, n);
      any = true;
    }
  }
  if (!any || r.empty()) return nullptr;
  return strdup(r.c_str());
}

// The mark the reader puts in place of each byte that is not part of valid UTF-8 (U+FDD0, a
// noncharacter): a text holding it rejects its POI, and the rest of the document reads on.
const char kBadByte[] = "\xEF\xB7\x90";

bool Utf8(const char *t) { return !t || (misc_utf8_validate(t, -1, nullptr) == 0 && !strstr(t, kBadByte)); }

int AddRecord(poi_st *p, int *cap) {
  if (p->record_count == *cap) {
    int n = *cap + 2;
    poi_record_st *g = (poi_record_st *)realloc(p->records, sizeof *g * (size_t)n);
    if (!g) return RC_NO_MEMORY;
    p->records = g;
    *cap = n;
  }
  memset(&p->records[p->record_count++], 0, sizeof(poi_record_st));
  return 0;
}

// Adds a value from a text (flags 0). 0 added or skipped; <0 rejects.
int AddValue(poi_record_st *rec, const char *key, const char *text, poi_source *src) {
  if (!Utf8(text)) return RC_MALFORMED;
  int rc = auxPOIParseAttr(rec, key, text, src, 0);
  return rc == RC_NOT_FOUND ? 0 : rc;
}

}  // namespace

poi_st *auxPOIParsePOI(mxml_node_t *wpt, poi_mgr_st *mgr, int source) {
  if (!wpt || !mgr || source < 0 || source >= mgr->source_count || !mgr->sources[source]) return nullptr;
  poi_source *src = mgr->sources[source];
  poi_st *p = (poi_st *)calloc(1, sizeof *p);
  if (!p) return nullptr;
  int cap = 0, rc = 0;
  char *t = nullptr;
  p->icon = -1;
  p->source = (int16_t)source;
  p->lon = p->lat = -1000.0;
  p->type = 1;
  if (AddRecord(p, &cap)) goto reject;
  {
    double d;
    const char *la = mxmlElementGetAttr(wpt, "lat"), *lo = mxmlElementGetAttr(wpt, "lon");
    // Coordinates that are present but not finite reject the POI; out of range ones are ignored.
    if (la && !Number(la, &d)) goto reject;
    if (la && d >= -90 && d <= 90) {
      p->lat = d;
      poi_attr_st *a;
      if (auxPOIParseAttr(&p->records[0], "gpx:lat", la, src, 0)) goto reject;
      a = &p->records[0].values[p->records[0].count - 1];
      a->v.d = d;
    }
    if (lo && !Number(lo, &d)) goto reject;
    if (lo && d >= -180 && d <= 180) {
      p->lon = d;
      if (auxPOIParseAttr(&p->records[0], "gpx:lon", lo, src, 0)) goto reject;
      p->records[0].values[p->records[0].count - 1].v.d = d;
    }
  }
  if (mxml_node_t *n = Child(wpt, "name", false)) {
    t = NodeText(n);
    if (t) {
      if (!Utf8(t)) goto reject;
      if (!(p->name = strdup(t))) goto reject;
      if ((rc = AddValue(&p->records[0], "gpx:name", t, src))) goto reject;
    }
    free(t);
    t = nullptr;
  }
  if (mxml_node_t *n = Child(wpt, "desc", false)) {
    t = NodeText(n);
    if (t && (rc = AddValue(&p->records[0], "gpx:desc", t, src))) goto reject;
    free(t);
    t = nullptr;
  }
  if (mxml_node_t *n = Child(wpt, "sym", false)) {
    t = NodeText(n);
    p->icon = (int16_t)(t ? POIIconName2Id(t) : -1);
    if (p->icon < 0) p->icon = -1;
    free(t);
    t = nullptr;
  }
  {
    mxml_node_t *ext = Child(wpt, "extensions", true);
    if (!ext) return p;
    for (mxml_node_t *c = FirstEl(ext); c; c = NextEl(c)) {
      const char *nm = mxmlGetElement(c);
      if (strcasecmp(nm, "record") == 0) {
        long tab = 0;
        if (const char *ts = mxmlElementGetAttr(c, "table")) tab = strtol(ts, nullptr, 10);
        if ((tab & 0xffff) > 3 || tab < 0) goto reject;
        if (AddRecord(p, &cap)) goto reject;
        poi_record_st *rec = &p->records[p->record_count - 1];
        rec->table = (int16_t)tab;
        for (mxml_node_t *r = FirstEl(c); r; r = NextEl(r)) {
          t = NodeText(r);
          if (strcmp(mxmlGetElement(r), "wj:id") == 0) {
            int32_t id = 0;
            if (t && !Id32(t, &id)) goto reject;
            rec->id = id;
          } else if ((rc = AddValue(rec, mxmlGetElement(r), t, src))) {
            goto reject;
          }
          free(t);
          t = nullptr;
        }
        continue;
      }
      t = NodeText(c);
      if (strcmp(nm, "wj:id") == 0) {
        int32_t id = 0;
        if (!t || !Id32(t, &id)) goto reject;
        p->id = id;
        p->records[0].id = id;
      } else if (strcmp(nm, "wj:delete") == 0) {
        p->flags |= POI_F_DELETE;
        free(t);
        return p;
      } else if (strcmp(nm, "wj:type") == 0) {
        p->type = POITypeName2Id(t);
      } else if (strcmp(nm, "wj:oc") == 0) {
        poi_oc_st *oc = auxPOIFindOCByName(src, t);
        if (!oc) goto reject;
        p->oc = (int16_t)oc->id;
      } else if (strcmp(nm, "wj:stars_num") == 0) {
        if ((rc = AddValue(&p->records[0], nm, t, src))) goto reject;
        p->ratings = (int16_t)(t ? strtol(t, nullptr, 10) : 0);
      } else if (strcmp(nm, "wj:stars_val") == 0) {
        // Read as an attribute of that name; a value 0-5 becomes the rating.
        if (!auxPOIFindSAttrByName(src, nm) || auxPOIParseAttr(&p->records[0], nm, t, src, 0)) goto reject;
        long r = t ? strtol(t, nullptr, 10) : -1;
        if (r >= 0 && r <= 5) {
          p->rating = (uint8_t)r;
          p->flags |= POI_F_RATING;
        }
      } else if ((rc = AddValue(&p->records[0], nm, t, src))) {
        goto reject;
      }
      free(t);
      t = nullptr;
    }
  }
  return p;
reject:
  free(t);
  POIFreePOI(p);
  free(p);
  return nullptr;
}

namespace {

struct poi_load_st {
  int result;
  poi_mgr_st *mgr;
  poi_source *src;
  poi_notify_fn cb;
  void *user;
  int done, announced;
  int depth;          // open elements
  int keep_depth;     // depth of the outermost kept element, 0 none
  int gpx_depth;      // depth of the gpx element, 0 none
  bool batch;
  bool bound;         // the document must not name another source than src
  bool db_failed;     // a store failed in the database: the batch is undone
  int pending;        // POIs stored in the open batch and before it
  int stored;         // of those, committed
  int skipped;        // POIs rejected or not stored
  xml_check_st *check;
  char what[160];     // why the load stopped, in words
};

void Stop(poi_load_st *s, int rc, const char *what) {
  if (s->result) return;
  s->result = rc;
  snprintf(s->what, sizeof s->what, "%s", what);
}

void EndDocBlock(poi_load_st *s, mxml_node_t *ext) {
  mxml_node_t *n;
  if ((n = Child(ext, "wj:source", false))) {
    char *t = NodeText(n);
    poi_source *src = auxPOIFindSourceByName(s->mgr, t);
    char w[160];
    if (!src) {
      WARN("POI Load: source %s unknown\n", t ? t : "");
      snprintf(w, sizeof w, "the file names the unknown source %.100s", t ? t : "");
      Stop(s, RC_MALFORMED, w);
    } else if (s->bound && src != s->src) {
      WARN("POI Load: the document is for source %s, not %s\n", t, s->src && s->src->name ? s->src->name : "");
      snprintf(w, sizeof w, "the file is for source %.60s, not %.60s", t, s->src && s->src->name ? s->src->name : "");
      Stop(s, RC_MALFORMED, w);
      src = s->src;
    }
    s->src = src;
    free(t);
  }
  if (s->result) return;
  if (!s->src) {
    WARN("POI Load: no valid source provided\n");
    Stop(s, RC_MALFORMED, "the file names no POI source");
    return;
  }
  if ((n = Child(ext, "wj:ts_update", false))) {
    char *t = NodeText(n);
    if (t) s->src->update_ts = strtoull(t, nullptr, 10);
    free(t);
  }
  if ((n = Child(ext, "wj:count", false))) {
    char *t = NodeText(n);
    if (t) s->announced = (int)strtol(t, nullptr, 10);
    free(t);
  }
}

void EndWpt(poi_load_st *s, mxml_node_t *wpt) {
  if (!s->src) {
    WARN("POI Load: no valid source provided\n");
    Stop(s, RC_MALFORMED, "the file names no POI source");
    return;
  }
  if (!s->batch) {
    if (POIBeginSave(s->mgr)) {
      Stop(s, RC_FILE, "the POI database cannot be written");
      return;
    }
    s->batch = true;
  }
  if (s->cb && s->done % 100 == 0) {
    int r = s->cb(6, s->announced, s->done, s->user);
    if (r) {
      Stop(s, r, r == RC_CANCELLED ? "cancelled" : "stopped");
      return;
    }
  }
  s->done++;
  poi_st *p = auxPOIParsePOI(wpt, s->mgr, s->src->id);
  if (!p) {
    s->skipped++;
    return;
  }
  int rc = POISaveToDB(s->mgr, p, s->done);
  POIFreePOI(p);
  free(p);
  if (rc == RC_FILE) {
    // The database file failed (a full disk): the rest would fail as well.
    char w[160];
    snprintf(w, sizeof w, "the POI database failed: %.120s", sqlite3_errmsg(s->mgr->db));
    WARN("POI Load: %s\n", w);
    Stop(s, RC_FILE, w);
    s->db_failed = true;
    return;
  }
  if (rc) {
    s->skipped++;
    return;
  }
  s->pending++;
  if (s->done % 3000 == 0) s->stored = s->pending;  // the batch was committed
}

}  // namespace

// Deepest element nesting a POI document may have.
static const int kMaxDepth = 64;

// The streaming callback: keeps wpt elements and the document block, handles them at their end.
void POILoadSAXCB(mxml_node_t *node, mxml_sax_event_t event, void *data) {
  poi_load_st *s = (poi_load_st *)data;
  if (s->check && s->check->fault && !s->result) Stop(s, RC_MALFORMED, s->check->what);  // nothing after a fault is stored
  switch (event) {
    case MXML_SAX_ELEMENT_OPEN: {
      s->depth++;
      if (s->result) break;
      if (s->depth > kMaxDepth) {
        // Nothing this deep belongs to a POI document: the rest is not read into memory.
        WARN("POI Load: elements nested deeper than %d\n", kMaxDepth);
        Stop(s, RC_MALFORMED, "elements nested too deep");
        break;
      }
      const char *nm = mxmlGetElement(node);
      if (s->keep_depth) {
        mxmlRetain(node);
      } else if (strcasecmp(nm, "wpt") == 0 ||
                 (s->gpx_depth && s->depth == s->gpx_depth + 1 && strcasecmp(nm, "extensions") == 0)) {
        s->keep_depth = s->depth;
        mxmlRetain(node);
      } else if (!s->gpx_depth && strcasecmp(nm, "gpx") == 0) {
        s->gpx_depth = s->depth;
      }
      break;
    }
    case MXML_SAX_ELEMENT_CLOSE: {
      if (s->keep_depth && s->depth == s->keep_depth) {
        s->keep_depth = 0;
        if (!s->result) {
          if (strcasecmp(mxmlGetElement(node), "wpt") == 0) EndWpt(s, node);
          else EndDocBlock(s, node);
        }
        mxmlRelease(node);  // the reader's own release then frees it
      }
      if (s->depth == s->gpx_depth) s->gpx_depth = 0;
      s->depth--;
      break;
    }
    case MXML_SAX_DATA:
    case MXML_SAX_CDATA:
      if (s->keep_depth && !s->result) mxmlRetain(node);
      break;
    default:
      break;
  }
}

namespace {

// The document as the XML reader sees it: bytes from a descriptor or a text, every byte that
// does not belong to a valid UTF-8 sequence replaced by kBadByte.
struct Utf8Reader {
  int fd;
  const unsigned char *text;
  size_t text_len, text_pos;
  unsigned char in[1 << 16];
  size_t len, pos;
  bool eof;
  long long produced;  // bytes handed to the XML reader
};

// Moves the unread bytes to the front and reads more: false at the end (or on a read error).
bool Fill(Utf8Reader *r) {
  memmove(r->in, r->in + r->pos, r->len - r->pos);
  r->len -= r->pos;
  r->pos = 0;
  if (r->eof) return false;
  size_t room = sizeof r->in - r->len;
  ssize_t n;
  if (r->text) {
    n = (ssize_t)std::min(room, r->text_len - r->text_pos);
    memcpy(r->in + r->len, r->text + r->text_pos, (size_t)n);
    r->text_pos += (size_t)n;
  } else {
    do n = read(r->fd, r->in + r->len, room);
    while (n < 0 && errno == EINTR);
  }
  if (n <= 0) {
    r->eof = true;
    return false;
  }
  r->len += (size_t)n;
  return true;
}

// Length of the valid sequence at p: 0 for an invalid byte, -1 when cut by the end of the data.
int SeqLen(const unsigned char *p, size_t avail) {
  unsigned c = p[0], lo = 0x80, hi = 0xBF;
  int n;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c == 0xE0) n = 3, lo = 0xA0;
  else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) n = 3;
  else if (c == 0xED) n = 3, hi = 0x9F;
  else if (c == 0xF0) n = 4, lo = 0x90;
  else if (c >= 0xF1 && c <= 0xF3) n = 4;
  else if (c == 0xF4) n = 4, hi = 0x8F;
  else return 0;
  for (int i = 1; i < n; i++) {
    if ((size_t)i >= avail) return -1;
    unsigned b = p[i];
    if (b < (i == 1 ? lo : 0x80u) || b > (i == 1 ? hi : 0xBFu)) return 0;
  }
  return n;
}

ssize_t ReadUtf8(void *cookie, char *buf, size_t size) {
  Utf8Reader *r = (Utf8Reader *)cookie;
  size_t out = 0;
  while (out + 4 <= size) {
    if (r->pos >= r->len && !Fill(r)) break;
    const unsigned char *p = r->in + r->pos;
    size_t avail = r->len - r->pos, ascii = 0, max = std::min(avail, size - out);
    while (ascii < max && p[ascii] < 0x80) ascii++;
    if (ascii) {
      memcpy(buf + out, p, ascii);
      out += ascii;
      r->pos += ascii;
      continue;
    }
    int n = SeqLen(p, avail);
    if (n < 0) {
      if (Fill(r)) continue;
      n = 0;  // cut short by the end of the document
    }
    if (n == 0) {
      memcpy(buf + out, kBadByte, 3);
      out += 3;
      r->pos++;
    } else {
      memcpy(buf + out, p, (size_t)n);
      out += (size_t)n;
      r->pos += (size_t)n;
    }
  }
  r->produced += (long long)out;
  return (ssize_t)out;
}

// Positions of the replacing stream: where it is (for the reader's position) and back to the
// start (to count the line of a fault); no other move.
int SeekUtf8(void *cookie, off64_t *off, int whence) {
  Utf8Reader *r = (Utf8Reader *)cookie;
  if (whence == SEEK_CUR && *off == 0) {
    *off = r->produced;
    return 0;
  }
  if (whence != SEEK_SET || *off != 0) return -1;
  if (r->text) r->text_pos = 0;
  else if (lseek(r->fd, 0, SEEK_SET) != 0) return -1;
  r->len = r->pos = 0;
  r->eof = false;
  r->produced = 0;
  return 0;
}


// True when every byte up to the end is part of valid UTF-8; the reader is used up.
bool AllUtf8(Utf8Reader *r) {
  for (;;) {
    if (r->pos >= r->len && !Fill(r)) return true;
    const unsigned char *p = r->in + r->pos;
    size_t avail = r->len - r->pos, ascii = 0;
    while (ascii < avail && p[ascii] < 0x80) ascii++;
    if (ascii) {
      r->pos += ascii;
      continue;
    }
    int n = SeqLen(p, avail);
    if (n < 0) {
      if (Fill(r)) continue;
      return false;
    }
    if (n == 0) return false;
    r->pos += (size_t)n;
  }
}

}  // namespace

// Streams from a descriptor or a text. The result of the load; RC_MALFORMED for a document that is not
// well-formed (s->what and s->check tell where), RC_FILE for a database failure (the batch undone).
static int auxStream(poi_load_st *s, int fd, const char *text, xml_check_st *check) {
  memset(check, 0, sizeof *check);
  // A name no close tag can match: the reader never climbs above it.
  mxml_node_t *top = mxmlNewElement(MXML_NO_PARENT, "nv top");
  if (!top) return RC_NO_MEMORY;
  Utf8Reader *reader = (Utf8Reader *)calloc(1, sizeof *reader);
  if (!reader) {
    mxmlDelete(top);
    return RC_NO_MEMORY;
  }
  reader->fd = fd;
  size_t text_len = fd < 0 ? strlen(text) : 0;
  if (fd < 0) {
    reader->text = (const unsigned char *)text;
    reader->text_len = text_len;
  }
  // A document that is valid UTF-8 throughout (the common case) goes to the reader as it is;
  // only one that is not is read through the replacing filter.
  bool seekable = fd >= 0 && lseek(fd, 0, SEEK_CUR) == 0;
  bool plain = fd < 0 ? misc_utf8_validate(text, -1, nullptr) == 0
                      : seekable && AllUtf8(reader) && lseek(fd, 0, SEEK_SET) == 0;
  if (fd >= 0 && !plain) {
    memset(reader, 0, sizeof *reader);
    reader->fd = fd;
    if (seekable && lseek(fd, 0, SEEK_SET) != 0) {
      free(reader);
      mxmlDelete(top);
      return RC_FILE;
    }
  }
  FILE *fp;
  if (plain && fd >= 0) {
    int d = dup(fd);
    fp = d >= 0 ? fdopen(d, "rb") : nullptr;
    if (!fp && d >= 0) close(d);
  } else if (plain) {
    // An empty text reads as one blank: a document without element.
    fp = text_len ? fmemopen((void *)text, text_len, "r") : fmemopen((void *)" ", 1, "r");
  } else {
    cookie_io_functions_t io = {ReadUtf8, nullptr, SeekUtf8, nullptr};
    fp = fopencookie(reader, "r", io);
  }
  if (!fp) {
    free(reader);
    mxmlDelete(top);
    return RC_NO_MEMORY;
  }
  setvbuf(fp, nullptr, _IOFBF, 1 << 16);
  s->check = check;
  int wf = xmlSAXLoadChecked(top, fp, POILoadSAXCB, s, check);
  s->check = nullptr;
  fclose(fp);
  free(reader);
  mxmlDelete(top);
  // A document cut short or not well-formed: what was stored stays, the load reports it.
  if (wf) Stop(s, RC_MALFORMED, check->what);
  else if (s->depth != 0) Stop(s, RC_MALFORMED, "not well-formed XML");
  if (s->batch) {
    if (s->db_failed) {
      POIAbortSave(s->mgr);
    } else if (POIEndSave(s->mgr) == 0) {
      s->stored = s->pending;
    } else {
      // The last batch was undone: that outweighs whatever stopped the load before.
      s->result = RC_FILE;
      snprintf(s->what, sizeof s->what, "the POI database could not store the last POIs");
    }
  }
  s->batch = false;
  return s->result;
}

int POIRemapDataXML(poi_mgr_st *mgr, poi_source *src, poi_notify_fn cb, void *user) {
  if (!mgr || !src) return RC_BAD_ARGUMENT;
  if (cb) cb(7, 0, 0, user);
  int rc = POIRemapDB(mgr, src);
  if (!rc) rc = POICellTreeBuild(mgr);
  return rc;
}

int POILoadFileXMLInfo(poi_mgr_st *mgr, const char *path, int source, poi_notify_fn cb, void *user,
                       poi_load_info_st *info) {
  poi_load_info_st local;
  if (!info) info = &local;
  memset(info, 0, sizeof *info);
  info->source = -1;
  if (!mgr || !path || !mgr->conf) return RC_BAD_ARGUMENT;
  if (cb) cb(5, 0, 0, user);
  poi_load_st s;
  memset(&s, 0, sizeof s);
  s.mgr = mgr;
  s.cb = cb;
  s.user = user;
  if (source >= 0 && source < mgr->source_count) s.src = mgr->sources[source];
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    snprintf(info->what, sizeof info->what, "the file cannot be opened");
    return RC_FILE;
  }
  xml_check_st check;
  int rc = auxStream(&s, fd, nullptr, &check);
  close(fd);
  info->done = s.done;
  info->stored = s.stored;
  info->skipped = s.skipped;
  info->source = s.src ? s.src->id : -1;
  info->line = check.fault ? check.line : 0;
  snprintf(info->what, sizeof info->what, "%s", s.what);
  // A damaged document still remaps what it stored; after a database failure or a cancel the
  // map rows stored with each POI are there already: the tree alone is rebuilt.
  if ((rc == 0 || rc == RC_MALFORMED) && s.src) {
    if (cb) cb(7, 0, 0, user);
    int r2 = POIRemapDB(mgr, s.src);
    if (!r2) r2 = POICellTreeBuild(mgr);
    if (!rc && !r2 && cb) cb(8, 0, 0, user);
    if (!rc && r2) snprintf(info->what, sizeof info->what, "the POIs could not be indexed");
    if (!rc) rc = r2;
  } else if (rc == 0) {
    rc = RC_BAD_ARGUMENT;
    snprintf(info->what, sizeof info->what, "the file names no POI source");
  } else if (s.stored > 0) {
    POICellTreeBuild(mgr);
  }
  return rc;
}

int POILoadFileXML2(poi_mgr_st *mgr, const char *path, int source, poi_notify_fn cb, void *user, int *done,
                    int *used_source) {
  poi_load_info_st info;
  int rc = POILoadFileXMLInfo(mgr, path, source, cb, user, &info);
  if (done) *done = info.done;
  if (used_source) *used_source = info.source;
  return rc;
}

int POILoadFileXML(poi_mgr_st *mgr, const char *path, int source, poi_notify_fn cb, void *user) {
  return POILoadFileXMLInfo(mgr, path, source, cb, user, nullptr);
}

int POILoadInfoText(int rc, const poi_load_info_st *info, char *buffer, int size) {
  if (!info || !buffer || size <= 0) return RC_BAD_ARGUMENT;
  std::string t;
  if (rc == 0) {
    t = "Done";
  } else {
    std::string what = info->what[0] ? info->what : rc == RC_CANCELLED ? "cancelled" : "the import failed";
    what[0] = (char)toupper((unsigned char)what[0]);
    char b[64];
    if (info->line > 0) {
      snprintf(b, sizeof b, "Line %d: ", info->line);
      t = b;
      what[0] = (char)tolower((unsigned char)what[0]);
    }
    t += what + ".";
  }
  char b[160];
  int lost = info->done - info->stored - info->skipped;
  snprintf(b, sizeof b, " %d POI%s stored", info->stored, info->stored == 1 ? "" : "s");
  t += rc == 0 ? std::string(": ") + (b + 1) : std::string(b);
  if (info->skipped) t += ", " + std::to_string(info->skipped) + " skipped";
  if (lost > 0) t += ", " + std::to_string(lost) + " read but not stored";
  t += ".";
  snprintf(buffer, (size_t)size, "%s", t.c_str());
  return 0;
}

int POILoadStringXML(poi_mgr_st *mgr, const char *text, int source, poi_notify_fn cb, void *user) {
  return POILoadStringXML2(mgr, text, source, cb, user, 0);
}

int POILoadStringXML2(poi_mgr_st *mgr, const char *text, int source, poi_notify_fn cb, void *user, int flags) {
  if (!mgr || !text || !mgr->conf) return RC_BAD_ARGUMENT;
  poi_load_st s;
  memset(&s, 0, sizeof s);
  s.mgr = mgr;
  s.cb = cb;
  s.user = user;
  if (source >= 0 && source < mgr->source_count) s.src = mgr->sources[source];
  if (flags & 1) {
    if (!s.src) return RC_BAD_ARGUMENT;
    s.bound = true;
  }
  xml_check_st check;
  int rc = auxStream(&s, -1, text, &check);
  if (rc && s.what[0]) WARN("POI Load: %s (%d POIs stored)\n", s.what, s.stored);
  return rc;
}

int POILoadXML(poi_mgr_st *mgr, mxml_node_t *element, int source, poi_notify_fn cb, void *user) {
  if (!mgr || !element || !mgr->conf) return RC_BAD_ARGUMENT;
  poi_source *src = nullptr;
  mxml_node_t *ext = Child(element, "extensions", true);
  mxml_node_t *n = ext ? Child(ext, "wj:source", false) : nullptr;
  if (n) {
    char *t = NodeText(n);
    src = auxPOIFindSourceByName(mgr, t);
    if (!src) WARN("POI Load: source %s unknown\n", t ? t : "");
    free(t);
    if (!src) return RC_MALFORMED;
  } else {
    if (source < 0 || source >= mgr->source_count || !(src = mgr->sources[source])) {
      WARN("POI Load: no valid source provided\n");
      return RC_MALFORMED;
    }
  }
  if (ext && (n = Child(ext, "wj:ts_update", false))) {
    char *t = NodeText(n);
    if (t) src->update_ts = strtoull(t, nullptr, 10);
    free(t);
  }
  int count = 0;
  for (mxml_node_t *c = FirstEl(element); c; c = NextEl(c))
    if (strcasecmp(mxmlGetElement(c), "wpt") == 0) count++;
  if (POIBeginSave(mgr)) return RC_BAD_ARGUMENT;
  int k = 0, rc = 0;
  for (mxml_node_t *c = FirstEl(element); c && !rc; c = NextEl(c)) {
    if (strcasecmp(mxmlGetElement(c), "wpt") != 0) continue;
    k++;
    if (cb && (k - 1) % 100 == 0 && (rc = cb(6, count, k - 1, user))) break;
    poi_st *p = auxPOIParsePOI(c, mgr, src->id);
    if (p) {
      if (POISaveToDB(mgr, p, k) == RC_FILE) {
        // The database file failed (a full disk): the rest would fail as well.
        WARN("POI Load: the POI database failed: %s\n", sqlite3_errmsg(mgr->db));
        rc = RC_FILE;
      }
      POIFreePOI(p);
      free(p);
    }
  }
  if (rc == RC_FILE) POIAbortSave(mgr);
  else if (POIEndSave(mgr)) rc = RC_FILE;
  return rc;
}
