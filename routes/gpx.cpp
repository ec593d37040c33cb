// GPX 1.1 and CSV exchange: export of a tag's waypoints, routes and tracks; import into the manager.
#include "routes/gpx.h"

#include <fcntl.h>
#include <locale.h>
#include <math.h>
#include <mxml.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/files.h"
#include "base/gtime.h"
#include "base/hash.h"
#include "base/misc.h"
#include "base/navmath.h"
#include "base/rc.h"
#include "base/xml.h"
#include "routes/route.h"
#include "routes/rtwpmgr.h"
#include "routes/track.h"
#include "routes/waypoint.h"
#include "symbols/wptsym.h"

// Written after "Nautiva - " in the creator attribute.
#define GPX_CREATOR_SITE "https://nautiva.invalid"
// The 180 rule: longitude 180 is written as this value, and this value read back is 180.
#define GPX_LON_180 179.9999999
// Imported waypoints closer than this with the same name are one waypoint.
#define MERGE_METRES 5.0

// ---- numbers and text ----

static locale_t auxCLocale() {
  // Made on the first call and kept for the life of the process, so callers must not free it. Only
  // the number format is taken from "C".
  static locale_t c = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
  return c;
}

// "%.7f" whatever the process locale.
static const char *auxFmt7(char *buf, size_t n, double v) {
  // snprintf follows the process locale, which may print a decimal comma; the loop turns it into a
  // point. The buffer is returned so that the call can stand as a printf argument, which is why
  // two numbers in one call need two buffers.
  snprintf(buf, n, "%.7f", v);
  for (char *p = buf; *p; p++)
    if (*p == ',') *p = '.';
  return buf;
}

// The longest decimal number at the start of text (blanks skipped): sign, digits, point,
// exponent. 1 and *value, *end set; 0 when there is none.
static int auxParseNum(const char *text, double *value, const char **end) {
  const char *p = text;
  while (*p == ' ' || *p == '\t') p++;
  const char *s = p;
  if (*p == '+' || *p == '-') p++;
  // Digits on both sides of the point are counted together, leading zeros included. So ".5" and
  // "5." are numbers, while "." or a lone sign is not.
  int digits = 0;
  while (*p >= '0' && *p <= '9') p++, digits++;
  if (*p == '.') {
    p++;
    while (*p >= '0' && *p <= '9') p++, digits++;
  }
  if (!digits) return 0;
  int exponent = 0;
  if (*p == 'e' || *p == 'E') {
    // The exponent is looked at through q, and p moves only if at least one digit follows. For
    // "12em" the number is 12 and *end points at the "e".
    const char *q = p + 1;
    if (*q == '+' || *q == '-') q++;
    if (*q >= '0' && *q <= '9') {
      while (*q >= '0' && *q <= '9') q++;
      p = q;
      exponent = 1;
    }
  }
  size_t n = (size_t)(p - s);
  // Up to 15 digits and no exponent: the digits as an integer and one division by an exact
  // power of ten, rounded once as strtod rounds.
  if (digits <= 15 && !exponent) {
    static const double kTen[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    // For "-12.345" m grows to 12345 and frac, which stays -1 until the point, ends at 3, so the
    // result is 12345 / 1000 with the sign put back. An integer of 15 digits and the powers up to
    // 1e15 are exact in a double, so only the division rounds.
    int64_t m = 0;
    int frac = -1;
    for (const char *q = s + (*s == '+' || *s == '-'); q < p; q++) {
      if (*q == '.') frac = 0;
      else m = m * 10 + (*q - '0'), frac += frac >= 0;
    }
    double v = (double)m / kTen[frac > 0 ? frac : 0];
    *value = *s == '-' ? -v : v;
    if (end) *end = p;
    return 1;
  }
  char buf[64];
  // A number of 64 characters or more is refused, not cut, since a cut number would be a different
  // value.
  if (n >= sizeof buf) return 0;
  memcpy(buf, s, n);
  buf[n] = 0;
  double v = strtod_l(buf, nullptr, auxCLocale());
  // An exponent too large for a double, as in 1e999, makes infinity and counts as no number.
  // *value is left untouched in this case.
  if (!isfinite(v)) return 0;
  *value = v;
  if (end) *end = p;
  return 1;
}

// Writes text escaped for XML: & < > " as entities, control characters other than tab, CR
// and LF left out, bytes that begin no valid UTF-8 character written as Latin-1.
static void auxPutEsc(FILE *f, const char *t) {
  const unsigned char *p = (const unsigned char *)t;
  while (*p) {
    unsigned c = *p;
    if (c == '&') {
      fputs("&amp;", f);
    } else if (c == '<') {
      fputs("&lt;", f);
    } else if (c == '>') {
      fputs("&gt;", f);
    } else if (c == '"') {
      fputs("&quot;", f);
    } else if (c < 0x20) {
      if (c == '\t' || c == '\n' || c == '\r') fputc((int)c, f);
    } else if (c < 0x80) {
      fputc((int)c, f);
    } else {
      // The lead byte tells how many continuation bytes must follow; -1 marks a byte that cannot
      // begin a character.
      int n = (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : -1;
      int ok = n > 0;
      // The loop stops at the first byte that is no continuation. The closing NUL is one such
      // byte, so a character cut off at the end of the text is never read past.
      for (int i = 1; ok && i <= n; i++) ok = (p[i] & 0xc0) == 0x80;
      if (ok && misc_utf8_validate((const char *)p, n + 1, nullptr) == 0) {
        fwrite(p, 1, (size_t)n + 1, f);
        // The whole character is consumed here, so the step of one byte at the end of the loop has
        // to be skipped.
        p += n + 1;
        continue;
      }
      // Only this one byte is taken as Latin-1 and the next is judged afresh. 0xe9, for example,
      // becomes the two bytes 0xc3 0xa9.
      fputc((int)(0xc0 | (c >> 6)), f);
      fputc((int)(0x80 | (c & 0x3f)), f);
    }
    p++;
  }
}

static void auxIndent(FILE *f, int depth) {
  for (int i = 0; i < depth * 3; i++) fputc(' ', f);
}

static void auxTextElem(FILE *f, int depth, const char *name, const char *text) {
  auxIndent(f, depth);
  fprintf(f, "<%s>", name);
  auxPutEsc(f, text);
  fprintf(f, "</%s>\n", name);
}

static void auxOpenPos(FILE *f, int depth, const char *name, double lat, double lon, int empty) {
  char a[40], b[40];
  // Printed with seven decimals this gives exactly "179.9999999", which auxPos turns back into
  // 180. The CSV writers do not come through here and write 180 as it is.
  if (lon == 180) lon = GPX_LON_180;
  auxIndent(f, depth);
  fprintf(f, "<%s lat=\"%s\" lon=\"%s\"%s>\n", name, auxFmt7(a, sizeof a, lat), auxFmt7(b, sizeof b, lon),
          empty ? "/" : "");
}

// The error mark of a stream stays set once a write has failed, so one look at the end of a writer
// covers all its earlier output.
static int auxFileRc(FILE *f) { return ferror(f) ? RC_FILE : 0; }

// ---- type texts and names ----

const char *GRtpointType2Str(const rtpoint_st *p) {
  if (!p) return nullptr;
  switch (p->kind & RTP_KIND_MASK) {
    case RTP_WPT: return (p->kind & RTP_GCLEG) ? "WPGC" : "WPRL";
    case RTP_FREE: return (p->kind & RTP_GCLEG) ? "RPGC" : "RPRL";
    case RTP_GC: return "GC";
    case RTP_DL: return "DL";
  }
  return "Unknown";
}

// The inverse of GRtpointType2Str, letter case ignored. The two GC texts of the pairs carry 0x400
// on top of the plain kind, as in 0x401 against 1. A missing or unrecognised text gives a free
// point.
uint32_t GRtpointStr2Type(const char *t) {
  if (!t) return RTP_FREE;
  static const struct {
    const char *text;
    uint32_t kind;
  } types[] = {{"WPGC", 0x401}, {"WPRL", 1}, {"RPGC", 0x408}, {"RPRL", 8}, {"GC", 2}, {"DL", 4}};
  for (const auto &e : types)
    if (strcasecmp(t, e.text) == 0) return e.kind;
  return RTP_FREE;
}

// Returns a new string that the caller frees. "/tmp/Trip.GPX" gives "Trip". A backslash counts as
// separator only when the path has no slash, and a file called just ".gpx" keeps its name. The
// import uses the result as tag for waypoints and as name for a CSV track without one.
char *auxGPXPath2Name(const char *path) {
  if (!path) return nullptr;
  const char *b = strrchr(path, '/');
  if (!b) b = strrchr(path, '\\');
  b = b ? b + 1 : path;
  char *n = misc_strdup(b);
  if (!n) return nullptr;
  size_t l = strlen(n);
  if (l > 4 && (strcasecmp(n + l - 4, ".gpx") == 0 || strcasecmp(n + l - 4, ".csv") == 0)) n[l - 4] = 0;
  return n;
}

static const char *auxSym(int icon) {
  const char *s = WptIconId2Name(icon);
  return s ? s : "dot";
}

// ---- GPX writers ----

int auxGPXWriteHeader(FILE *f) {
  // Leaves the gpx element open. Whoever calls this must write the closing tag after the last
  // item, as the Save...File functions do.
  if (!f) return RC_BAD_ARGUMENT;
  fputs("<?xml version=\"1.0\"?>\n"
        "<gpx version=\"1.1\"\n"
        "creator=\"Nautiva - " GPX_CREATOR_SITE "\"\n"
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
        "xmlns=\"http://www.topografix.com/GPX/1/1\"\n"
        "xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd\">\n"
        "\n",
        f);
  return auxFileRc(f);
}

// The GPX 1.1 schema fixes the sequence of child elements, so name, desc and sym must stay in this
// order.
static void auxWptElem(FILE *f, const wpoint_st *w) {
  auxOpenPos(f, 0, "wpt", w->lat, w->lon, 0);
  if (w->name) auxTextElem(f, 1, "name", w->name);
  if (w->desc && *w->desc) auxTextElem(f, 1, "desc", w->desc);
  auxTextElem(f, 1, "sym", auxSym(w->icon));
  fputs("</wpt>\n", f);
}

int GWTagSaveGPX(wtag_st *tag, FILE *f) {
  if (!tag || !f) return RC_BAD_ARGUMENT;
  int first = 1;
  for (wtag_link_st *l = tag->members; l; l = l->next) {
    if (!first) fputc('\n', f);
    first = 0;
    auxWptElem(f, l->wpt);
  }
  return auxFileRc(f);
}

// Writes the waypoints the route uses in front of the route itself. The import links a route point
// to a waypoint of the same document by name and place, so without them the points would come back
// as free points. A waypoint used twice is written twice and merges again on import.
int GRouteSaveGPX(route_st *r, FILE *f) {
  if (!r || !f) return RC_BAD_ARGUMENT;
  int first = 1;
  for (rtpoint_st *p = r->head; p; p = p->next) {
    if ((p->kind & RTP_KIND_MASK) != RTP_WPT) continue;
    wpoint_st *w = RWPMgrWaypointGet(r->mgr, p->wpt_slot);
    // A point whose slot holds no waypoint adds no wpt element, but it still gets its rtept below.
    if (!w) continue;
    if (!first) fputc('\n', f);
    first = 0;
    auxWptElem(f, w);
  }
  if (!first) fputc('\n', f);
  fputs("<rte>\n", f);
  char buf[32];
  if (r->name) {
    auxTextElem(f, 1, "name", r->name);
  } else {
    // An unnamed route gets a name from its number, such as RT12.
    snprintf(buf, sizeof buf, "RT%d", r->number);
    auxTextElem(f, 1, "name", buf);
  }
  if (r->desc) auxTextElem(f, 1, "desc", r->desc);
  snprintf(buf, sizeof buf, "%d", r->number);
  auxTextElem(f, 1, "number", buf);
  for (rtpoint_st *p = r->head; p; p = p->next) {
    auxOpenPos(f, 1, "rtept", p->lat, p->lon, 0);
    uint32_t k = p->kind & RTP_KIND_MASK;
    if (k == RTP_WPT) {
      wpoint_st *w = RWPMgrWaypointGet(r->mgr, p->wpt_slot);
      if (w && w->name) auxTextElem(f, 2, "name", w->name);
    } else if (p->number >= 0) {
      snprintf(buf, sizeof buf, "RT%dP%d", r->number, p->number);
      auxTextElem(f, 2, "name", buf);
    }
    if (p->comment && *p->comment) auxTextElem(f, 2, "desc", p->comment);
    auxTextElem(f, 2, "type", GRtpointType2Str(p));
    auxIndent(f, 1);
    fputs("</rtept>\n", f);
  }
  fputs("</rte>\n", f);
  return auxFileRc(f);
}

// Gives UTC in the form 2024-05-01T12:00:00Z, or an empty string when the time cannot be converted
// or does not fit.
static void auxTimeText(char *buf, size_t n, int64_t t) {
  time_t tt = (time_t)t;
  struct tm tm;
  if (!gmtime_r(&tt, &tm) || strftime(buf, n, "%Y-%m-%dT%H:%M:%SZ", &tm) == 0) buf[0] = 0;
}

int GTrackSaveGPX(track_st *t, FILE *f) {
  if (!t || !f) return RC_BAD_ARGUMENT;
  fputs("<trk>\n", f);
  if (t->name) auxTextElem(f, 1, "name", t->name);
  auxIndent(f, 1);
  fputs("<trkseg>\n", f);
  int n = GTrackGetNumPoints(t);
  char tb[40];
  for (int i = 0; i < n; i++) {
    tpoint_st *p = GTrackGetPoint(t, i);
    uint32_t k = p->flags & TP_KIND_MASK;
    // A break is no point of its own: it closes the running segment and opens the next. auxOpen
    // does the reverse and adds a break for each segment after the first.
    if (k == TP_BREAK) {
      auxIndent(f, 1);
      fputs("</trkseg>\n", f);
      auxIndent(f, 1);
      fputs("<trkseg>\n", f);
      continue;
    }
    if (k != TP_REC && k != TP_LAST) continue;
    int has_desc = p->desc && *p->desc;
    // A time of 0 means no time. With neither time nor text to hold, the point is written as one
    // self-closing tag.
    if (!p->time && !has_desc) {
      auxOpenPos(f, 2, "trkpt", p->lat, p->lon, 1);
      continue;
    }
    auxOpenPos(f, 2, "trkpt", p->lat, p->lon, 0);
    if (p->time) {
      auxTimeText(tb, sizeof tb, p->time);
      auxTextElem(f, 3, "time", tb);
    }
    if (has_desc) auxTextElem(f, 3, "desc", p->desc);
    auxIndent(f, 2);
    fputs("</trkpt>\n", f);
  }
  auxIndent(f, 1);
  fputs("</trkseg>\n", f);
  fputs("</trk>\n", f);
  return auxFileRc(f);
}

// ---- CSV writers ----

int GWTagSaveCSV(wtag_st *tag, FILE *f) {
  // The name is the last column and is written as it stands, commas included, because the reader
  // takes everything after the longitude as the name.
  if (!tag || !f) return RC_BAD_ARGUMENT;
  char a[40], b[40];
  for (wtag_link_st *l = tag->members; l; l = l->next)
    fprintf(f, "%s, %s, %s\n", auxFmt7(a, sizeof a, l->wpt->lat), auxFmt7(b, sizeof b, l->wpt->lon),
            l->wpt->name ? l->wpt->name : "");
  return auxFileRc(f);
}

// The third column, such as RT12P3, is for the human reader: auxReadCSV uses only the two
// coordinates of a route line. The name goes into a "#" line, which is read back only when it is
// the first line of the file.
int GRouteSaveCSV(route_st *r, FILE *f) {
  if (!r || !f) return RC_BAD_ARGUMENT;
  char a[40], b[40];
  if (r->name) fprintf(f, "# %s\n", r->name);
  for (rtpoint_st *p = r->head; p; p = p->next) {
    if (p->number >= 0)
      fprintf(f, "%s, %s, RT%dP%d\n", auxFmt7(a, sizeof a, p->lat), auxFmt7(b, sizeof b, p->lon), r->number,
              p->number);
    else
      fprintf(f, "%s, %s\n", auxFmt7(a, sizeof a, p->lat), auxFmt7(b, sizeof b, p->lon));
  }
  fputc('\n', f);
  return auxFileRc(f);
}

int GTrackSaveCSV(track_st *t, FILE *f) {
  if (!t || !f) return RC_BAD_ARGUMENT;
  char a[40], b[40], tb[40];
  if (t->name) fprintf(f, "# %s\n", t->name);
  int n = GTrackGetNumPoints(t);
  for (int i = 0; i < n; i++) {
    tpoint_st *p = GTrackGetPoint(t, i);
    uint32_t k = p->flags & TP_KIND_MASK;
    // Breaks are left out as well, so the segments of a track run together in CSV, unlike in GPX.
    if (k != TP_REC && k != TP_LAST) continue;
    if (p->time) {
      auxTimeText(tb, sizeof tb, p->time);
      fprintf(f, "%s, %s, %s\n", auxFmt7(a, sizeof a, p->lat), auxFmt7(b, sizeof b, p->lon), tb);
    } else {
      fprintf(f, "%s, %s\n", auxFmt7(a, sizeof a, p->lat), auxFmt7(b, sizeof b, p->lon));
    }
  }
  fputc('\n', f);
  return auxFileRc(f);
}

// ---- export files ----

// An export file is written aside (misc_aside_open) and takes its name only when complete.
typedef misc_aside_st out_file_st;

static int auxOutOpen(out_file_st *o, const char *path) { return misc_aside_open(o, path); }

// Completes the file and renames it over path when rc is 0; removes it otherwise. rc, else the
// close's result.
static int auxOutClose(out_file_st *o, const char *path, int rc) {
  // The close runs whatever rc is, since it also has to remove an incomplete file. Its own result
  // counts only if nothing failed earlier.
  const int closed = misc_aside_close(o, path, rc == 0);
  return rc ? rc : closed;
}

// Carries the first failure through a loop of writers: once rc is set, later results cannot
// replace it. RC_BAD_ARGUMENT from a single item is treated as success, so it does not spoil the
// rest of the file.
static int auxKeep(int rc, int r) { return rc ? rc : (r == RC_BAD_ARGUMENT ? 0 : r); }

int RWPMgrSaveRoutesFile(rtwpmgr_st *mgr, const int *slots, int count, const char *path, int kind) {
  if (!mgr || !path) return RC_BAD_ARGUMENT;
  // Tested before the file is opened, so an empty selection leaves a file already at path
  // untouched.
  if (!slots || count <= 0) return RC_NOT_FOUND;
  out_file_st o;
  int rc = auxOutOpen(&o, path);
  if (rc != 0) return rc;
  if (kind == RWP_FILE_ROUTES_GPX) rc = auxGPXWriteHeader(o.f);
  for (int i = 0; i < count && (kind == 1 || kind == 2); i++) {
    route_st *r = RWPMgrGetRoute(mgr, slots[i]);
    // Slots without a route are passed over and do not fail the export.
    if (!r) continue;
    rc = auxKeep(rc, kind == 1 ? GRouteSaveGPX(r, o.f) : GRouteSaveCSV(r, o.f));
  }
  if (kind == RWP_FILE_ROUTES_GPX) fputs("\n</gpx>\n", o.f);
  return auxOutClose(&o, path, rc);
}

// Exports the members of one tag, as GPX between header and closing tag or as bare CSV lines. The
// file takes its name only if rc is still 0 at the close.
int RWPMgrSaveTagFile(rtwpmgr_st *mgr, wtag_st *tag, const char *path, int kind) {
  if (!mgr || !path || !tag) return RC_BAD_ARGUMENT;
  out_file_st o;
  int rc = auxOutOpen(&o, path);
  if (rc != 0) return rc;
  if (kind == RWP_FILE_WPTS_GPX) {
    rc = auxGPXWriteHeader(o.f);
    rc = auxKeep(rc, GWTagSaveGPX(tag, o.f));
    fputs("\n</gpx>\n", o.f);
  } else if (kind == RWP_FILE_WPTS_CSV) {
    rc = GWTagSaveCSV(tag, o.f);
  }
  return auxOutClose(&o, path, rc);
}

int RWPMgrSaveTracksFile(rtwpmgr_st *mgr, const int *indexes, int count, const char *path, int kind) {
  if (!mgr || !path) return RC_BAD_ARGUMENT;
  if (!indexes || count <= 0) return RC_NOT_FOUND;
  out_file_st o;
  int rc = auxOutOpen(&o, path);
  if (rc != 0) return rc;
  if (kind == RWP_FILE_TRACKS_GPX) rc = auxGPXWriteHeader(o.f);
  for (int i = 0; i < count && (kind == 5 || kind == 6); i++) {
    track_st *t = RWPMgrGetTrack(mgr, indexes[i]);
    if (!t) continue;
    rc = auxKeep(rc, kind == 5 ? GTrackSaveGPX(t, o.f) : GTrackSaveCSV(t, o.f));
  }
  if (kind == RWP_FILE_TRACKS_GPX) fputs("\n</gpx>\n", o.f);
  return auxOutClose(&o, path, rc);
}

// ---- import: the document read aside ----

struct imp_route_st {
  // Owned by the document until auxCommit places it in the manager and sets this to null.
  route_st *route;
  std::vector<int> link;           // per node in list order: the document waypoint it stands for, or -1
  std::vector<std::string> names;  // per node: the name read (links are made once all waypoints are read)
  std::vector<int> typed;          // per node: 1 when a type text was read
};

// Everything read from a file is gathered here first, and the manager's lists are changed only by
// auxCommit. A file that fails halfway therefore leaves nothing behind, and auxImpFree releases
// whatever is still held at the end.
struct imp_st {
  rtwpmgr_st *mgr;
  std::vector<wpoint_st *> wpts;  // records read, owned until placed
  std::vector<imp_route_st> routes;
  std::vector<track_st *> tracks;
  // Set for a wpt element even if its position is unusable, and for a waypoint CSV file in any
  // case. It becomes bit 1 of the load result.
  int saw_wpt = 0;
  // Counts points and waypoints dropped for want of a usable position; they do not fail the
  // import.
  int skipped = 0;
  // The SAX handlers cannot return a code, so they leave it here. auxOpen starts nothing new once
  // it is set, and auxReadGPX returns it after the load.
  int err = 0;
  xml_check_st check = {};  // a document that is not well-formed: where and what
};

static void auxImpFree(imp_st *d) {
  for (wpoint_st *w : d->wpts) GWptFree(w);
  for (auto &r : d->routes) {
    // Null marks a route that now belongs to the manager and must not be freed here.
    if (!r.route) continue;
    r.route->count = 0;  // its nodes reference no waypoint yet
    GRouteFree(r.route);
  }
  for (track_st *t : d->tracks) GTrackFree(t);
  d->wpts.clear();
  d->routes.clear();
  d->tracks.clear();
}

// Folds only A to Z, so the bytes of UTF-8 characters stay whole, but accented letters of
// different case do not match. A null gives the empty string.
static std::string auxLower(const char *s) {
  std::string k(s ? s : "");
  for (char &c : k)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return k;
}

static double auxDist(double lon1, double lat1, double lon2, double lat2) {
  // Starts at infinity, so a distance that LL2Rline does not set fails every "nearer than" test.
  // Note that longitude comes before latitude in the arguments.
  double d = INFINITY;
  LL2Rline(nullptr, &d, nullptr, nullptr, lon1, lat1, lon2, lat2);
  return d;
}

// A position is usable when both numbers were read and lie on the globe.
static int auxPosOk(int have, double lat, double lon) {
  // Written as ranges that must hold, so a NaN fails as well. Both 180 and -180 are accepted.
  return have && lat >= -90 && lat <= 90 && lon >= -180 && lon <= 180;
}

static int auxTrackAppend(track_st *t, uint32_t kind, int64_t time, double lon, double lat) {
  // Asks for more room while fewer than three places are left, by the present capacity or 16,
  // whichever is larger. Any failure to reserve is reported as RC_NO_MEMORY.
  if (t->points.count + 3 > t->points.capacity) {
    int more = t->points.capacity > 16 ? t->points.capacity : 16;
    if (auxGTrackReserve(t, more) != 0) return RC_NO_MEMORY;
  }
  return GTrackAppendPoint(t, kind, time, lon, lat);
}

// Only recorded points count. A track made of nothing but breaks, from a file with several empty
// segments, has none.
static int auxTrackHasPoints(const track_st *t) {
  for (int i = 0; i < t->points.count; i++)
    if ((GTrackGetPoint(t, i)->flags & TP_KIND_MASK) == TP_REC) return 1;
  return 0;
}

// Links the route points that carry a name to the document's waypoints and sets their kinds.
static void auxLinkRoutePoints(imp_st *d, imp_route_st *ir,
                               const std::unordered_map<std::string, std::vector<int>> &byname) {
  const std::vector<std::string> &names = ir->names;
  const std::vector<int> &typed = ir->typed;
  int i = 0;
  // names and typed run in step with the node list, one entry per node in the same order, so i and
  // p must advance together. auxEndRtept keeps this up when it adds a node.
  ir->link.assign(names.size(), -1);
  for (rtpoint_st *p = ir->route->head; p; p = p->next, i++) {
    int match = -1;
    if (!names[i].empty()) {
      auto it = byname.find(auxLower(names[i].c_str()));
      if (it != byname.end())
        for (int k : it->second) {
          wpoint_st *w = d->wpts[k];
          // Names alone are not unique, so the waypoint must also lie within 5 metres of the
          // point. The first such one in document order is taken.
          if (auxDist(w->lon, w->lat, p->lon, p->lat) < MERGE_METRES) {
            match = k;
            break;
          }
        }
    }
    // Without a type text the match alone decides the kind: a waypoint point if one was found,
    // otherwise a free point.
    if (!typed[i]) p->kind = match >= 0 ? RTP_WPT : RTP_FREE;
    // A point declared as a waypoint whose waypoint is not in the document becomes free but keeps
    // its other bits: WPGC, 0x401, turns into RPGC, 0x408.
    if ((p->kind & RTP_KIND_MASK) == RTP_WPT && match < 0) p->kind = (p->kind & ~RTP_KIND_MASK) | RTP_FREE;
    uint32_t k = p->kind & RTP_KIND_MASK;
    // A free point may be linked too. It then takes over the waypoint's position in auxCommit but
    // stays free and gets no slot.
    if (match >= 0 && (k == RTP_WPT || k == RTP_FREE)) ir->link[i] = match;
  }
}

// ---- GPX reading ----

enum { F_NONE, F_NAME, F_DESC, F_INFO, F_SYM, F_TYPE, F_TIME };

// The state of the SAX reader. Instead of a stack, the place in the document is held as depth plus
// ctx, sub and sub2, each set when an element opens at its level. Depth 1 is the gpx element.
struct gpx_sax_st {
  imp_st *d;
  int depth = 0;
  int in_gpx = 0, found_gpx = 0;
  int ctx = 0;   // at depth 2: 1 wpt, 2 rte, 3 trk
  int sub = 0;   // at depth 3: 1 rtept, 2 trkseg
  int sub2 = 0;  // at depth 4: 1 trkpt
  int nsegs = 0;
  int have_pos = 0;
  double lat = 0, lon = 0;
  // Kept apart from rf because f is emptied at each rtept, while the name of the route, read
  // before its points, must last until the route closes.
  std::string f[7];  // fields of the entry being read (wpt, rtept, trkpt)
  int has[7] = {0};
  std::string rf[7];  // fields of the route or track itself
  int rhas[7] = {0};
  std::string *cap = nullptr;  // where the captured text goes
  int *cap_has = nullptr;
  // Text is collected only while depth equals field_depth, so the text of elements nested inside a
  // field is left out.
  int field = F_NONE, field_depth = 0;
  std::string text;
  // Owned by the reader between the open and close of the rte element, then handed to the
  // document. The same holds for track, and auxReadGPX frees either if the document breaks off in
  // between.
  route_st *route = nullptr;
  std::vector<std::string> rnames;
  std::vector<int> rtyped;
  track_st *track = nullptr;
};

static void auxReset(gpx_sax_st *s) {
  for (int i = 0; i < 7; i++) {
    s->f[i].clear();
    s->has[i] = 0;
    s->rf[i].clear();
    s->rhas[i] = 0;
  }
}

static void auxPos(gpx_sax_st *s, mxml_node_t *node) {
  const char *la = mxmlElementGetAttr(node, "lat"), *lo = mxmlElementGetAttr(node, "lon");
  double lat = 0, lon = 0;
  // Text behind a number is ignored, as no end pointer is asked for. A failure is only noted here;
  // the handler for the end of the element counts it as skipped.
  s->have_pos = la && lo && auxParseNum(la, &lat, nullptr) && auxParseNum(lo, &lon, nullptr);
  // An exact comparison works because auxParseNum rounds "179.9999999" to the same double as the
  // constant. Must come before the position is stored.
  if (lon == GPX_LON_180) lon = 180;
  s->lat = lat;
  s->lon = lon;
  s->have_pos = auxPosOk(s->have_pos, lat, lon);
}

// Captures the text of the element just opened into an entry field, or (own) a route or track field.
static void auxCapture(gpx_sax_st *s, int field, int own = 0) {
  // Redirects the result to one of two field arrays. Nothing is stored until auxClose sees the
  // element end, because its text may arrive in several pieces.
  s->cap = own ? s->rf : s->f;
  s->cap_has = own ? s->rhas : s->has;
  s->field = field;
  s->field_depth = s->depth;
  s->text.clear();
}

// Whole text of an element less surrounding white space, CR LF as LF.
static std::string auxCleanText(const std::string &t) {
  // Trims blanks, tabs and line ends from both sides, then drops each CR that stands directly
  // before an LF. A CR on its own inside the text stays.
  size_t a = 0, b = t.size();
  while (a < b && (t[a] == ' ' || t[a] == '\t' || t[a] == '\r' || t[a] == '\n')) a++;
  while (b > a && (t[b - 1] == ' ' || t[b - 1] == '\t' || t[b - 1] == '\r' || t[b - 1] == '\n')) b--;
  std::string o;
  o.reserve(b - a);
  for (size_t i = a; i < b; i++)
    if (!(t[i] == '\r' && i + 1 < b && t[i + 1] == '\n')) o += t[i];
  return o;
}

// Tells which field an element fills for the kind of parent whose flag is 1. F_NONE is 0, so
// callers can test the result directly and unknown elements are ignored. desc is accepted under
// every parent that is asked about.
static int auxFieldOf(const char *name, int wpt, int rte, int rtept, int trkpt) {
  if (strcmp(name, "name") == 0 && (wpt || rte || rtept)) return F_NAME;
  if (strcmp(name, "desc") == 0) return F_DESC;
  if (strcmp(name, "info") == 0 && (wpt || rte)) return F_INFO;
  if (strcmp(name, "sym") == 0 && wpt) return F_SYM;
  if (strcmp(name, "type") == 0 && rtept) return F_TYPE;
  if (strcmp(name, "time") == 0 && trkpt) return F_TIME;
  (void)trkpt;
  return F_NONE;
}

static void auxOpen(gpx_sax_st *s, mxml_node_t *node) {
  imp_st *d = s->d;
  const char *name = mxmlGetElement(node);
  if (!name) return;
  int dp = s->depth;
  if (dp == 1) {
    // Only the first gpx element at the top is read. found_gpx stays set after it closes, so a
    // second one is passed over, and auxReadGPX can tell a file that had none.
    s->in_gpx = !s->found_gpx && strcmp(name, "gpx") == 0;
    if (s->in_gpx) s->found_gpx = 1;
    return;
  }
  if (!s->in_gpx || d->err) return;
  if (dp == 2) {
    // Cleared for every child of gpx, so that the contents of an unknown element such as metadata
    // are not taken for those of the entry before.
    s->ctx = 0;
    auxReset(s);
    if (strcmp(name, "wpt") == 0) {
      s->ctx = 1;
      auxPos(s, node);
    } else if (strcmp(name, "rte") == 0) {
      s->ctx = 2;
      s->route = GRouteAlloc(d->mgr, 0, nullptr, nullptr);
      if (!s->route) d->err = RC_NO_MEMORY;
      s->rnames.clear();
      s->rtyped.clear();
    } else if (strcmp(name, "trk") == 0) {
      s->ctx = 3;
      s->nsegs = 0;
      s->track = GTrackAlloc(d->mgr, nullptr);
      if (!s->track) d->err = RC_NO_MEMORY;
    }
    return;
  }
  if (dp == 3) {
    s->sub = 0;
    if (s->ctx == 1) {
      int fl = auxFieldOf(name, 1, 0, 0, 0);
      if (fl) auxCapture(s, fl);
    } else if (s->ctx == 2) {
      if (strcmp(name, "rtept") == 0) {
        s->sub = 1;
        // Empties the entry fields from F_NAME to F_TYPE, so a point without a name or type does
        // not inherit those of the point before. The route's own fields in rf stay.
        for (int i = F_NAME; i <= F_TYPE; i++) s->f[i].clear(), s->has[i] = 0;
        auxPos(s, node);
      } else {
        int fl = auxFieldOf(name, 0, 1, 0, 0);
        if (fl) auxCapture(s, fl, 1);
      }
    } else if (s->ctx == 3) {
      if (strcmp(name, "trkseg") == 0) {
        s->sub = 2;
        // A break goes between segments, not before the first: three trkseg elements give two
        // breaks.
        if (s->nsegs++ > 0 && s->track && auxTrackAppend(s->track, TP_BREAK, 0, 0, 0) != 0) d->err = RC_NO_MEMORY;
      } else if (strcmp(name, "name") == 0) {
        auxCapture(s, F_NAME, 1);
      }
    }
    return;
  }
  if (dp == 4) {
    s->sub2 = 0;
    if (s->ctx == 2 && s->sub == 1) {
      int fl = auxFieldOf(name, 0, 0, 1, 0);
      if (fl) auxCapture(s, fl);
    } else if (s->ctx == 3 && s->sub == 2 && strcmp(name, "trkpt") == 0) {
      s->sub2 = 1;
      // Time and desc are the only fields a track point can fill, so only these need clearing.
      s->f[F_TIME].clear();
      s->f[F_DESC].clear();
      s->has[F_TIME] = s->has[F_DESC] = 0;
      auxPos(s, node);
    }
    return;
  }
  if (dp == 5 && s->ctx == 3 && s->sub == 2 && s->sub2 == 1) {
    int fl = auxFieldOf(name, 0, 0, 0, 1);
    if (fl) auxCapture(s, fl);
  }
}

// An empty field counts as absent: the result is a non-empty text or null. It points into s and
// holds only until the field changes.
static const char *auxF(gpx_sax_st *s, int i) { return s->has[i] && !s->f[i].empty() ? s->f[i].c_str() : nullptr; }
static const char *auxRF(gpx_sax_st *s, int i) {
  return s->rhas[i] && !s->rf[i].empty() ? s->rf[i].c_str() : nullptr;
}

static void auxEndWpt(gpx_sax_st *s) {
  imp_st *d = s->d;
  d->saw_wpt = 1;
  if (!s->have_pos) {
    d->skipped++;
    return;
  }
  wpoint_st *w = GWptAlloc(d->mgr, auxF(s, F_NAME), auxF(s, F_DESC), s->lon, s->lat);
  // Memory failure in either step drops the half-made waypoint and stops the reading through
  // d->err.
  if (!w || (auxF(s, F_INFO) && GWptSetText(w, 3, auxF(s, F_INFO)) != 0)) {
    GWptFree(w);
    d->err = RC_NO_MEMORY;
    return;
  }
  w->ctime = 0;
  // 115 is the symbol for a waypoint without one; a sym text replaces it only if the name is known
  // with an id above 0.
  w->icon = 115;
  int id = auxF(s, F_SYM) ? WptIconName2Id(auxF(s, F_SYM)) : -1;
  if (id > 0) w->icon = id;
  d->wpts.push_back(w);
}

static void auxEndRtept(gpx_sax_st *s) {
  imp_st *d = s->d;
  if (!s->have_pos) {
    d->skipped++;
    // Leaves before anything is appended, so a dropped point gets neither a node nor an entry in
    // rnames and rtyped, and the three stay in step.
    return;
  }
  route_st *r = s->route;
  if (!r) return;
  rtpoint_st *p = (rtpoint_st *)calloc(1, sizeof(rtpoint_st));
  if (!p || (auxF(s, F_DESC) && !(p->comment = misc_strdup(auxF(s, F_DESC))))) {
    free(p);
    d->err = RC_NO_MEMORY;
    return;
  }
  p->lon = s->lon;
  p->lat = s->lat;
  // -1 in both fields means none yet. The slot is filled in by auxCommit, when the waypoint has a
  // place in the manager.
  p->number = -1;
  p->wpt_slot = -1;
  int typed = auxF(s, F_TYPE) != nullptr;
  p->kind = typed ? GRtpointStr2Type(auxF(s, F_TYPE)) : RTP_FREE;
  GRouteAppendPoint(r, p);
  s->rnames.push_back(auxF(s, F_NAME) ? auxF(s, F_NAME) : "");
  s->rtyped.push_back(typed);
}

static void auxEndRte(gpx_sax_st *s) {
  imp_st *d = s->d;
  route_st *r = s->route;
  // Cleared before the route is handed on, so the cleanup in auxReadGPX cannot free it a second
  // time.
  s->route = nullptr;
  if (!r) return;
  imp_route_st ir;
  ir.route = r;
  ir.names.swap(s->rnames);
  ir.typed.swap(s->rtyped);
  // The route goes to the document before its texts are set, so if that fails auxImpFree still
  // finds and frees it.
  d->routes.push_back(std::move(ir));
  if (GRouteSetText(r, 1, auxRF(s, F_NAME)) || GRouteSetText(r, 2, auxRF(s, F_DESC)) ||
      GRouteSetText(r, 3, auxRF(s, F_INFO)))
    d->err = RC_NO_MEMORY;
}

static void auxEndTrk(gpx_sax_st *s) {
  imp_st *d = s->d;
  track_st *t = s->track;
  s->track = nullptr;
  if (!t) return;
  // A track without a recorded point is dropped silently; it is neither an error nor counted as
  // skipped.
  if (!auxTrackHasPoints(t)) {
    GTrackFree(t);
    return;
  }
  if (GTrackSetName(t, auxRF(s, F_NAME)) != 0) d->err = RC_NO_MEMORY;
  auxGTrackCalculateDistance(t);
  d->tracks.push_back(t);
}

static void auxEndTrkpt(gpx_sax_st *s) {
  imp_st *d = s->d;
  if (!s->have_pos) {
    d->skipped++;
    return;
  }
  if (!s->track) return;
  // A point without a time text gets 0, which the writers take as no time.
  int64_t tm = auxF(s, F_TIME) ? (int64_t)xmltime2ts(auxF(s, F_TIME), nullptr) : 0;
  if (auxTrackAppend(s->track, TP_REC, tm, s->lon, s->lat) != 0) {
    d->err = RC_NO_MEMORY;
    return;
  }
  if (auxF(s, F_DESC)) {
    // The append has just succeeded, so the last point is the one the description belongs to.
    tpoint_st *p = GTrackGetPoint(s->track, GTrackGetNumPoints(s->track) - 1);
    if (!(p->desc = misc_strdup(auxF(s, F_DESC)))) d->err = RC_NO_MEMORY;
  }
}

static void auxClose(gpx_sax_st *s) {
  int dp = s->depth;
  // Tested first, because the end of a captured field never ends an entry. Assigning the text
  // means that the last of several equal elements wins, and an empty element marks the field as
  // read with an empty text.
  if (s->field && dp == s->field_depth) {
    s->cap[s->field] = auxCleanText(s->text);
    s->cap_has[s->field] = 1;
    s->field = F_NONE;
    return;
  }
  if (!s->in_gpx) return;
  if (dp == 1) {
    s->in_gpx = 0;
  } else if (dp == 2) {
    if (s->ctx == 1) auxEndWpt(s);
    if (s->ctx == 2) auxEndRte(s);
    if (s->ctx == 3) auxEndTrk(s);
    s->ctx = 0;
  } else if (dp == 3 && s->ctx == 2 && s->sub == 1) {
    // Runs at the close and not at the open, since name, desc and type are child elements that
    // have been read only by now.
    auxEndRtept(s);
    s->sub = 0;
  } else if (dp == 4 && s->ctx == 3 && s->sub2 == 1) {
    auxEndTrkpt(s);
    s->sub2 = 0;
  }
}

static void auxSax(mxml_node_t *node, mxml_sax_event_t event, void *data) {
  gpx_sax_st *s = (gpx_sax_st *)data;
  switch (event) {
    case MXML_SAX_ELEMENT_OPEN:
      // Raised before auxOpen and lowered after auxClose, so both see the same depth for one
      // element; field_depth relies on that.
      s->depth++;
      auxOpen(s, node);
      break;
    case MXML_SAX_ELEMENT_CLOSE:
      auxClose(s);
      s->depth--;
      break;
    case MXML_SAX_DATA:
      if (s->field && s->depth == s->field_depth) {
        const char *t = mxmlGetOpaque(node);
        // Appended, because the text of one element can come in several events, plain data and
        // CDATA mixed.
        if (t) s->text += t;
      }
      break;
    case MXML_SAX_CDATA:
      if (s->field && s->depth == s->field_depth) {
        const char *t = mxmlGetCDATA(node);
        if (t) s->text += t;
      }
      break;
    default:
      break;
  }
}

// Reads a GPX file into the document. 0 or a code; RC_MALFORMED with d->check telling the fault.
static int auxReadGPX(imp_st *d, const char *path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return RC_FILE;
  unsigned char bom[3];
  ssize_t n = read(fd, bom, 3);
  // Skips a UTF-8 byte order mark. If the first three bytes are anything else, or the file is
  // shorter, reading starts again at the beginning.
  if (!(n == 3 && bom[0] == 0xef && bom[1] == 0xbb && bom[2] == 0xbf)) lseek(fd, 0, SEEK_SET);
  FILE *fp = fdopen(fd, "rb");
  if (!fp) {
    // fdopen takes over the descriptor only when it succeeds; from then on fclose closes both.
    close(fd);
    return RC_NO_MEMORY;
  }
  gpx_sax_st s;
  s.d = d;
  // A name with a blank in it, which no close tag in the file can match: a close tag for the top
  // node would leave the loader without a parent (what it opens after that is lost).
  mxml_node_t *top = mxmlNewElement(MXML_NO_PARENT, "nv top");
  if (!top) {
    fclose(fp);
    return RC_NO_MEMORY;
  }
  // The loader releases the nodes it closes: the extra reference keeps the top node ours to delete.
  mxmlRetain(top);
  int wf = xmlSAXLoadChecked(top, fp, auxSax, &s, &d->check);
  fclose(fp);
  mxmlDelete(top);
  // Still set only if the document ended inside an rte element. The count is set to 0 because its
  // nodes refer to no waypoint yet.
  if (s.route) {
    s.route->count = 0;
    GRouteFree(s.route);
  }
  GTrackFree(s.track);
  // A fault in the document outranks d->err, and a missing gpx element is reported only for a file
  // that was otherwise read without trouble.
  if (wf) return RC_MALFORMED;  // not well-formed, or no element at all
  if (d->err) return d->err;
  if (!s.found_gpx) return RC_BAD_ARGUMENT;
  std::unordered_map<std::string, std::vector<int>> byname;
  for (size_t i = 0; i < d->wpts.size(); i++)
    if (d->wpts[i]->name) byname[auxLower(d->wpts[i]->name)].push_back((int)i);
  // Waits until the whole file is read, so a route may stand before the waypoints it uses. byname
  // holds positions in d->wpts, which must not be reordered before auxCommit has used the links.
  for (auto &ir : d->routes) auxLinkRoutePoints(d, &ir, byname);
  return 0;
}

// ---- CSV reading ----

// Splits a data line: latitude, longitude and the rest. 1, or 0 when a coordinate is missing.
static int auxCSVLine(const char *line, double *lat, double *lon, const char **rest) {
  const char *p;
  // "54.5, 10.25, Harbour" gives 54.5, 10.25 and a rest of "Harbour". Commas, blanks and tabs
  // between the fields may be mixed and repeated. A coordinate off the globe also gives 0.
  if (!auxParseNum(line, lat, &p)) return 0;
  while (*p == ',' || *p == ' ' || *p == '\t') p++;
  if (!auxParseNum(p, lon, &p)) return 0;
  while (*p == ',' || *p == ' ' || *p == '\t') p++;
  *rest = p;
  return auxPosOk(1, *lat, *lon);
}

// Reads a CSV file of the kind into the document. 0 or a code.
static int auxReadCSV(imp_st *d, const char *path, int kind, const char *base) {
  FILE *f = fopen(path, "rb");
  if (!f) return RC_FILE;
  char *line = nullptr;
  size_t cap = 0;
  ssize_t len;
  int first = 1, rc = 0;
  route_st *r = nullptr;
  track_st *t = nullptr;
  char *name = nullptr;
  // Routes and tracks CSV files hold one item each, so it is made up front and each data line adds
  // a point. Waypoint files make a record per line instead.
  if (kind == RWP_FILE_ROUTES_CSV && !(r = GRouteAlloc(d->mgr, 0, nullptr, nullptr))) rc = RC_NO_MEMORY;
  if (kind == RWP_FILE_TRACKS_CSV && !(t = GTrackAlloc(d->mgr, nullptr))) rc = RC_NO_MEMORY;
  while (rc == 0 && (len = getline(&line, &cap, f)) >= 0) {
    // A separate pointer, because l may step over the byte order mark while line must stay what
    // getline allocated.
    char *l = line;
    if (first && len >= 3 && (unsigned char)l[0] == 0xef && (unsigned char)l[1] == 0xbb && (unsigned char)l[2] == 0xbf)
      l += 3;
    int was_first = first;
    first = 0;
    misc_chomp(l, 0);
    if (strlen(l) < 1) continue;
    if (l[0] == '#') {
      // Only a "#" on the very first line gives the name; any later one is a comment. Waypoint
      // files have no name to set.
      if (was_first && kind != RWP_FILE_WPTS_CSV) {
        char *n = l + 1;
        while (*n == ' ') n++;
        misc_chomp(n, 1);
        if (*n && !(name = misc_strdup(n))) rc = RC_NO_MEMORY;
      }
      continue;
    }
    double lat, lon;
    const char *rest;
    if (!auxCSVLine(l, &lat, &lon, &rest)) {
      // A line without two usable coordinates, such as a column heading, is counted and passed
      // over.
      d->skipped++;
      continue;
    }
    if (kind == RWP_FILE_WPTS_CSV) {
      char *third = misc_strdup(rest);
      if (!third) {
        rc = RC_NO_MEMORY;
        break;
      }
      misc_chomp(third, 1);
      // The third column is the name. An empty one is passed as null, and auxCommit then makes up
      // a name from the slot.
      wpoint_st *w = GWptAlloc(d->mgr, *third ? third : nullptr, nullptr, lon, lat);
      free(third);
      if (!w) {
        rc = RC_NO_MEMORY;
        break;
      }
      w->icon = 115;
      d->wpts.push_back(w);
    } else if (kind == RWP_FILE_ROUTES_CSV) {
      rtpoint_st *p = (rtpoint_st *)calloc(1, sizeof(rtpoint_st));
      if (!p) {
        rc = RC_NO_MEMORY;
        break;
      }
      p->lon = lon;
      p->lat = lat;
      p->kind = RTP_FREE;
      p->number = -1;
      p->wpt_slot = -1;
      GRouteAppendPoint(r, p);
    } else {
      char *third = misc_strdup(rest);
      if (!third) {
        rc = RC_NO_MEMORY;
        break;
      }
      misc_chomp(third, 1);
      // The third column is the time; without it the point gets 0, meaning no time.
      int64_t tm = *third ? (int64_t)xmltime2ts(third, nullptr) : 0;
      free(third);
      if (auxTrackAppend(t, TP_REC, tm, lon, lat) != 0) rc = RC_NO_MEMORY;
    }
  }
  // getline returns -1 at the end of the file and on a read error alike, so the stream has to be
  // asked which it was.
  if (rc == 0 && ferror(f)) rc = RC_FILE;
  free(line);
  fclose(f);
  d->saw_wpt = kind == RWP_FILE_WPTS_CSV;
  if (rc == 0 && r) {
    if (GRouteSetText(r, 1, name) != 0) rc = RC_NO_MEMORY;
    imp_route_st ir;
    ir.route = r;
    int n = GRouteGetNumPoints(r);
    // A CSV route has no waypoints to link to, so each node gets -1 and auxCommit leaves its
    // position as read.
    ir.link.assign((size_t)n, -1);
    d->routes.push_back(std::move(ir));
    // The document owns the route now; null keeps the cleanup below from freeing it, even if
    // setting the name failed.
    r = nullptr;
  }
  if (rc == 0 && t) {
    if (!auxTrackHasPoints(t)) {
      // Unlike in GPX, where an empty track is just dropped, a track file without a single usable
      // point fails as a whole.
      rc = RC_MALFORMED;
    } else {
      if (GTrackSetName(t, name ? name : base) != 0) rc = RC_NO_MEMORY;
      auxGTrackCalculateDistance(t);
      d->tracks.push_back(t);
      t = nullptr;
    }
  }
  if (r) {
    r->count = 0;
    GRouteFree(r);
  }
  GTrackFree(t);
  free(name);
  return rc;
}

// ---- import: commit ----

// The waypoints an import may merge into, by name (letter case ignored; an unnamed record meets
// only unnamed waypoints) and band of latitude, so that a lookup looks at the few waypoints of
// that name near the record's latitude, however many others lie at its place.
#define DUP_BAND_DEG 1e-4  // wider than MERGE_METRES along a meridian
typedef std::unordered_map<std::string, std::vector<wpoint_st *>> dup_index_t;

// Counts the distance checks of all imports since the program started. Atomic, so it can be read
// while another thread imports.
static std::atomic<uint64_t> gpx_dup_probes{0};

uint64_t RWPMgrImportDupProbes(void) { return gpx_dup_probes.load(); }

static std::string auxDupKey(const char *name, int64_t band) {
  // The leading "=" keeps a waypoint with an empty name apart from one with no name. The NUL then
  // ends the name, which cannot contain one, before the raw bytes of the band.
  std::string k = name ? "=" + auxLower(name) : std::string();
  k.push_back('\0');
  k.append((const char *)&band, sizeof band);
  return k;
}

// floor keeps all bands equally wide: latitudes 0.00005 and -0.00005 fall into bands 0 and -1,
// whereas a plain cast would put both into 0.
static int64_t auxDupBand(double lat) { return (int64_t)floor(lat / DUP_BAND_DEG); }

static void auxDupAdd(dup_index_t *index, wpoint_st *w) {
  // Also guards the band calculation, since converting a NaN or a huge value to an integer is
  // undefined in C++.
  if (!isfinite(w->lat) || !isfinite(w->lon) || fabs(w->lat) > 90) return;  // never within 5 m of a record
  (*index)[auxDupKey(w->name, auxDupBand(w->lat))].push_back(w);
}

// The nearest waypoint of the index with the record's name within 5 metres, or null.
static wpoint_st *auxFindDup(const dup_index_t &index, const wpoint_st *rec) {
  wpoint_st *best = nullptr;
  double best_d = MERGE_METRES;
  int64_t band = auxDupBand(rec->lat);
  uint64_t probes = 0;
  // A band is about 11 metres high, so a waypoint within 5 metres can lie at most one band away,
  // and three lookups find it.
  for (int64_t b = band - 1; b <= band + 1; b++) {
    auto it = index.find(auxDupKey(rec->name, b));
    if (it == index.end()) continue;
    for (wpoint_st *w : it->second) {
      probes++;
      double d = auxDist(w->lon, w->lat, rec->lon, rec->lat);
      // Strictly nearer: a waypoint at exactly 5 metres does not merge, and of two equally near
      // ones the first found stays.
      if (d < best_d) {
        best_d = d;
        best = w;
      }
    }
  }
  gpx_dup_probes += probes;
  return best;
}

// What auxCommit has done to the manager so far, noted as it goes, so that auxUndo can take back
// exactly that and leave earlier contents alone.
struct undo_st {
  std::vector<wpoint_st *> placed;                           // new waypoints in the manager
  std::vector<std::pair<wpoint_st *, std::string>> linked;   // tags given to existing waypoints
  std::vector<route_st *> routes;                            // routes placed
};

// Routes come out first, because their points refer to waypoints by slot. The records themselves
// are not freed here: auxCommit frees the routes and gives the waypoints back to the document.
static void auxUndo(rtwpmgr_st *mgr, undo_st *u) {
  for (route_st *r : u->routes) {
    auxRWPMgrDisplayRemove(mgr, r);
    mgr->routes[r->number] = nullptr;
    GRouteFreePoints(r);
  }
  for (auto &l : u->linked) GWptRemoveTag(mgr, l.first, l.second.c_str(), 0);
  for (wpoint_st *w : u->placed) {
    GWptRemoveAllTags(mgr, w);
    // The index entry is looked up by position, so the waypoint must still be where it was when it
    // was added.
    auxRWPMgrIndexRemove(mgr, w, w->lon, w->lat);
    mgr->wpts[w->slot] = nullptr;
  }
}

static int auxGrowWpts(rtwpmgr_st *mgr, size_t need) {
  size_t free_slots = 0;
  for (int i = 0; i < mgr->nwpts; i++)
    if (!mgr->wpts[i]) free_slots++;
  // Free slots are used before the array grows: with 10 slots, 3 of them empty, and 5 records, it
  // grows to 12. The slot search in auxCommit therefore cannot run out.
  if (need <= free_slots) return 0;
  size_t n = (size_t)mgr->nwpts + (need - free_slots);
  if (n > 0x7fffffff) return RC_NO_MEMORY;
  wpoint_st **a = (wpoint_st **)realloc(mgr->wpts, n * sizeof(*a));
  if (!a) return RC_NO_MEMORY;
  // A null entry is what marks a slot as free, so the new part must be zeroed before the count is
  // raised.
  memset(a + mgr->nwpts, 0, (n - (size_t)mgr->nwpts) * sizeof(*a));
  mgr->wpts = a;
  mgr->nwpts = (int32_t)n;
  return 0;
}

static int auxGrowRouteSlots(rtwpmgr_st *mgr, size_t need) {
  size_t free_slots = 0;
  // Slots 0 to 4 are never given to an imported route, so they do not count as free. With no slots
  // at all and 2 routes to place, the array grows to 7.
  for (int i = 5; i < mgr->nroutes; i++)
    if (!mgr->routes[i]) free_slots++;
  size_t n = (size_t)(mgr->nroutes < 5 ? 5 : mgr->nroutes);
  if (need > free_slots) n += need - free_slots;
  if ((int64_t)n <= mgr->nroutes) return 0;
  route_st **a = (route_st **)realloc(mgr->routes, n * sizeof(*a));
  if (!a) return RC_NO_MEMORY;
  memset(a + mgr->nroutes, 0, (n - (size_t)mgr->nroutes) * sizeof(*a));
  mgr->routes = a;
  mgr->nroutes = (int32_t)n;
  return 0;
}

// New names for the document's tracks beside the manager's and each other's.
static int auxNameTracks(rtwpmgr_st *mgr, imp_st *d) {
  std::vector<const char *> names;
  for (int i = 0; i < mgr->ntracks; i++)
    if (mgr->tracks[i]) names.push_back(mgr->tracks[i]->name);
  for (track_st *t : d->tracks) {
    if (t->name) {
      int best = 0;
      for (const char *n : names) {
        if (!n) continue;
        // The largest number that any existing name calls for is used. 0 from all of them means
        // that the name can stay as it is.
        int v = misc_numsuffix(t->name, n, 1);
        if (v > best) best = v;
      }
      if (best > 0) {
        char *nn = misc_msprintf("%s-%d", t->name, best);
        if (!nn || GTrackSetName(t, nn) != 0) {
          free(nn);
          return RC_NO_MEMORY;
        }
        free(nn);
      }
    }
    // Added after the renaming, so that the next track of the same file is also compared with the
    // new name.
    names.push_back(t->name);
  }
  return 0;
}

static std::atomic<uint64_t> gpx_slot_probes{0};

uint64_t RWPMgrImportSlotProbes(void) { return gpx_slot_probes.load(); }

// The first empty slot from *from on (slots before *from are known to be taken), or count;
// *from := the slot found. Nothing frees a slot while an import places its records, so each
// search goes on where the last one ended.
template <typename T>
static int auxNextFreeSlot(T **slots, int count, int *from) {
  int slot = *from;
  uint64_t probes = 0;
  for (; slot < count && slots[slot]; slot++) probes++;
  // One more for the empty slot, or the end, that stopped the search. *from is left on the slot
  // found and not behind it: once the caller has filled it, the next search steps over it.
  gpx_slot_probes += probes + 1;
  *from = slot;
  return slot;
}

// Places the document in the manager; on failure everything placed is taken out again.
static int auxCommit(imp_st *d, const char *tag, int *mask) {
  rtwpmgr_st *mgr = d->mgr;
  // Remembered so that slots grown for records that then merged can be dropped from the tail
  // again. With 10 full slots and 5 records of which 3 merge, the count rises to 15 and ends at
  // 12. It never goes below the count before the import.
  int orig_w = mgr->nwpts, orig_r = mgr->nroutes;
  undo_st u;
  // For each record of the document, the waypoint that stands for it: the record itself or the one
  // it merged into. Route links go through this table.
  std::vector<wpoint_st *> final(d->wpts.size(), nullptr);
  // 1 while the document still has to free the record. Merged records keep it; placed ones lose
  // it.
  std::vector<char> owned(d->wpts.size(), 1);
  int rc = auxGrowWpts(mgr, d->wpts.size());
  if (rc == 0) rc = auxGrowRouteSlots(mgr, d->routes.size());
  if (rc == 0) rc = auxNameTracks(mgr, d);
  // Room for the tracks is made before anything is placed, so that inserting them at the end
  // cannot fail and needs no undo.
  if (rc == 0 && !d->tracks.empty()) {
    RWPMgrLock(mgr);
    track_st **a = (track_st **)realloc(mgr->tracks, (size_t)(mgr->ntracks + d->tracks.size()) * sizeof(*a));
    if (a) mgr->tracks = a;
    RWPMgrUnlock(mgr);
    if (!a) rc = RC_NO_MEMORY;
  }
  int wpt_from = 0, route_from = 5;
  dup_index_t dups;
  for (int i = 0; i < mgr->nwpts && rc == 0 && !d->wpts.empty(); i++)
    if (mgr->wpts[i]) auxDupAdd(&dups, mgr->wpts[i]);
  for (size_t i = 0; i < d->wpts.size() && rc == 0; i++) {
    wpoint_st *rec = d->wpts[i];
    wpoint_st *w = auxFindDup(dups, rec);
    if (!w) {
      int slot = auxNextFreeSlot(mgr->wpts, mgr->nwpts, &wpt_from);
      rec->slot = slot;
      rec->mgr = mgr;
      if (!rec->name) {
        char nm[24];
        // The slot makes the name, as in WPTF007 for slot 7. This comes after the search for
        // duplicates, which must still see the record as unnamed.
        snprintf(nm, sizeof nm, "WPTF%03d", slot);
        if (GWptSetText(rec, 1, nm) != 0) rc = RC_NO_MEMORY;
      }
      // Entered in the index before it takes its slot: if this fails, the manager's array is
      // unchanged and the document still owns the record.
      if (rc == 0 && auxRWPMgrIndexAdd(mgr, rec, rec->lon, rec->lat) != 0) rc = RC_NO_MEMORY;
      if (rc != 0) break;
      mgr->wpts[slot] = rec;
      owned[i] = 0;
      u.placed.push_back(rec);
      // Later records of the same file can now merge into this one, which joins the copies that
      // GRouteSaveGPX writes.
      auxDupAdd(&dups, rec);
      w = rec;
    }
    final[i] = w;
    const char *tags[2] = {"[All]", tag};
    for (const char *tn : tags) {
      if (!tn) continue;
      int r = GWptAddTag(mgr, w, tn, 0);
      // Noted only when the tag was really given, so that undoing the import does not take away a
      // tag the waypoint had before.
      if (r == 0 && w != rec) u.linked.push_back({w, tn});
      if (r == RC_NO_MEMORY) rc = RC_NO_MEMORY;
    }
  }
  for (size_t i = 0; i < d->routes.size() && rc == 0; i++) {
    imp_route_st &ir = d->routes[i];
    route_st *r = ir.route;
    int k = 0;
    for (rtpoint_st *p = r->head; p; p = p->next, k++) {
      if (k >= (int)ir.link.size() || ir.link[k] < 0) continue;
      wpoint_st *w = final[(size_t)ir.link[k]];
      // A merged waypoint may lie up to 5 metres from the point read, so the point moves to it.
      // This must precede GRouteRecalcPoints, which works on the positions.
      p->lon = w->lon;
      p->lat = w->lat;
      if ((p->kind & RTP_KIND_MASK) == RTP_WPT) p->wpt_slot = w->slot;
    }
    if (GRouteRecalcPoints(r) != 0) {
      rc = RC_NO_MEMORY;
      break;
    }
    int slot = auxNextFreeSlot(mgr->routes, mgr->nroutes, &route_from);
    r->number = slot;
    r->mgr = mgr;
    r->conf = mgr->conf;
    mgr->routes[slot] = r;
    // From here the manager holds the route and u.routes is the record of it for undoing; the
    // document must no longer free it.
    ir.route = nullptr;
    u.routes.push_back(r);
    auxRWPMgrDisplayAdd(mgr, r);
    // A second pass, because the back references need the route's final slot and the point's index
    // n in the points array.
    for (int n = 0; n < r->count && rc == 0; n++) {
      rtpoint_st *p = r->points[n];
      if ((p->kind & RTP_KIND_MASK) != RTP_WPT) continue;
      wpoint_st *w = RWPMgrWaypointGet(mgr, p->wpt_slot);
      if (w && GWptAddRP(w, slot, n) == RC_NO_MEMORY) rc = RC_NO_MEMORY;
    }
  }
  if (rc != 0) {
    // Reached with the manager partly filled. auxUndo empties the slots first, and only then are
    // the routes freed, so the manager never points at freed memory.
    auxUndo(mgr, &u);
    // Routes taken back out return to the document, which frees them.
    for (route_st *r : u.routes) {
      r->count = 0;
      GRouteFree(r);
    }
    for (auto &ir : d->routes)
      if (!ir.route) ir.route = nullptr;
  } else {
    for (wpoint_st *w : final) GWptResetDraw(mgr, w);
    if (!d->tracks.empty()) {
      RWPMgrLock(mgr);
      for (track_st *t : d->tracks) {
        // Later tracks come first, and entry 0 keeps its place. With first times 300 and 100 at
        // entries 1 and 2, a track of 200 goes to entry 2. One of equal time goes behind those
        // already there.
        int at = 1;
        while (at < mgr->ntracks && !(mgr->tracks[at] && mgr->tracks[at]->first_time < t->first_time)) at++;
        memmove(mgr->tracks + at + 1, mgr->tracks + at, (size_t)(mgr->ntracks - at) * sizeof(track_st *));
        mgr->tracks[at] = t;
        mgr->ntracks++;
        t->mgr = mgr;
        t->conf = mgr->conf;
      }
      RWPMgrUnlock(mgr);
      *mask |= 4;
      // The manager owns the tracks now; the list is emptied so that auxImpFree does not free
      // them.
      d->tracks.clear();
    }
    if (!u.routes.empty()) *mask |= 2;
  }
  // The document keeps what was not placed: merged records and everything after a failure.
  std::vector<wpoint_st *> left;
  // After a failure the placed records go back to the document as well, since auxUndo has taken
  // them out of their slots.
  for (size_t i = 0; i < d->wpts.size(); i++)
    if (owned[i] || rc != 0) left.push_back(d->wpts[i]);
  if (rc != 0)
    for (wpoint_st *w : u.placed) w->mgr = mgr;
  d->wpts.swap(left);
  std::vector<imp_route_st> keep;
  for (auto &ir : d->routes)
    if (ir.route) keep.push_back(std::move(ir));
  d->routes.swap(keep);
  while (mgr->nwpts > orig_w && !mgr->wpts[mgr->nwpts - 1]) mgr->nwpts--;
  while (mgr->nroutes > orig_r && mgr->nroutes > 6 && !mgr->routes[mgr->nroutes - 1]) mgr->nroutes--;
  return rc;
}

// Reads the file into a document of its own, commits that to the manager and frees what was not
// taken over. On success returns a mask: 1 when waypoints were seen, 2 for routes placed, 4 for
// tracks placed. Otherwise returns the failure code.
int RWPMgrLoadFileInfo(rtwpmgr_st *mgr, const char *path, int kind, rwp_load_info_st *info) {
  if (info) memset(info, 0, sizeof *info);
  if (!mgr || !path) return RC_BAD_ARGUMENT;
  char *base = auxGPXPath2Name(path);
  if (!base) return RC_NO_MEMORY;
  imp_st d;
  d.mgr = mgr;
  int csv = kind == RWP_FILE_ROUTES_CSV || kind == RWP_FILE_WPTS_CSV || kind == RWP_FILE_TRACKS_CSV;
  // Any kind that is not one of the three CSV kinds is read as GPX, and whatever the file holds is
  // imported.
  int rc = csv ? auxReadCSV(&d, path, kind, base) : auxReadGPX(&d, path);
  int mask = 0;
  if (rc == 0) {
    rc = auxCommit(&d, base, &mask);
    if (rc == 0 && d.saw_wpt) mask |= 1;
  }
  // Filled in on failure too, so the caller can show the line and nature of a fault in the file.
  if (info) {
    info->skipped = d.skipped;
    if (d.check.fault) {
      info->line = d.check.line;
      snprintf(info->what, sizeof info->what, "%s", d.check.what);
    }
  }
  // Needed after success as well: records that merged into existing waypoints are still held by
  // the document.
  auxImpFree(&d);
  free(base);
  return rc != 0 ? rc : mask;
}

int RWPMgrLoadFile2(rtwpmgr_st *mgr, const char *path, int kind, int *skipped) {
  rwp_load_info_st info;
  int rc = RWPMgrLoadFileInfo(mgr, path, kind, &info);
  // info is zeroed before the arguments are checked, so the count is 0 even when the call is
  // refused.
  if (skipped) *skipped = info.skipped;
  return rc;
}

int RWPMgrLoadFile(rtwpmgr_st *mgr, const char *path, int kind) { return RWPMgrLoadFile2(mgr, path, kind, nullptr); }
