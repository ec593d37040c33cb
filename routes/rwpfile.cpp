// Route and track files: the record layouts of "zqroutes.dat" and "zqtracks.dat", their readers and writers.
#include "routes/rwpfile.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "base/files.h"
#include "base/hash.h"
#include "base/misc.h"
#include "base/rc.h"
#include "routes/route.h"
#include "routes/rtwpmgr.h"
#include "routes/track.h"
#include "routes/waypoint.h"

// Stores routes with their waypoints and tags in one file and tracks in another, as a sequence of
// records that starts with a version number. A save fills a temporary file and renames it over the
// real one; a load empties the manager first and checks counts, positions and references before it
// uses them. Tags come before waypoints and waypoints before routes, because each later record
// refers to the earlier ones by index or slot. The bits in newer_files, set when a load meets a
// higher version, make later saves refuse to overwrite that file. RWPMgrLoadChecked adds recovery
// from a backup on top of the loaders.
#define NEWER_ROUTES 0x1u
#define NEWER_TRACKS 0x2u

// Smallest encodings, for bounding counts read from a file by the bytes that are left.
#define MIN_TAG_ENTRY 16      // int32, int32, empty string
// An encoded int32 takes 6 bytes and a double 10, which gives the sums below: a node is 6 + 8 * 10
// + 2 * 6 = 98.
#define MIN_INDEX 6           // int32
// The comment string is left out because files before version 4 do not have it; counting it could
// reject a valid old file.
#define MIN_NODE 98           // int32, 8 doubles, 2 int32
#define MIN_TPOINT 36         // 2 doubles, int32, int64
#define MIN_RECORD 8          // length word and one field
// Waypoint slots may be free; the table is allowed this many slots beyond the records.
#define MAX_FREE_SLOTS 4194304

// Gives 0 when the position is at or past the end; the plain unsigned difference would wrap to a
// huge number and defeat the count checks.
static uint32_t auxRecLeft(const bv_st *s) { return s->rlen > s->rpos ? s->rlen - s->rpos : 0; }
static uint32_t auxFileLeft(const bv_st *s) { return s->data_end > s->offset ? s->data_end - s->offset : 0; }

// RC_MALFORMED for a file shorter than the header, which the record layer reports as unreadable.
static int auxOpenRead(bv_st *s, const char *path) {
  int rc = bv_fopen_read(s, path);
  if (rc == RC_FILE) {
    struct stat st;
    // RWPMgrLoadChecked restores the backup only for RC_MALFORMED, so a file cut off inside its
    // header has to be told apart from one that cannot be read.
    if (stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < 16) rc = RC_MALFORMED;
  }
  return rc;
}

// A stored position: finite, latitude within +-90, longitude within +-180 (date-line points sit on
// +-180 itself).
static int auxPosOk(double lon, double lat) {
  // A NaN or infinite value fails here, so loaded points can be projected and indexed without
  // further tests.
  return isfinite(lon) && isfinite(lat) && lat >= -90 && lat <= 90 && lon >= -180 && lon <= 180;
}

// A stored time (seconds since 1970): within the years 1 to 9999, 0 for none. Beyond them the
// day and hour sums of the track overflow.
static int auxTimeOk(int64_t t) { return t >= -62135596800LL && t <= 253402300799LL; }

// A field error while reading is malformed data unless memory ran out.
static int auxReadErr(int rc) { return rc == RC_NO_MEMORY ? RC_NO_MEMORY : rc == RC_FILE ? RC_FILE : RC_MALFORMED; }

// The temporary file lies in the same directory as the target, which keeps the rename within one
// file system.
static char *auxTmpPath(const char *path) { return misc_msprintf("%s.tmp", path); }

// ---- writing ----

int auxGWRIDSaveDummy(bv_st *s) {
  // Four zero words and a null string keep a place in the record. auxGWRIDLoadDummy must step over
  // exactly these fields, or everything after them is read wrongly.
  for (int i = 0; i < 4; i++) bv_save_uint32(s, 0);
  return bv_save_str(s, nullptr);
}

int auxGWRIDLoadDummy(bv_st *s) {
  uint32_t u;
  for (int i = 0; i < 4; i++)
    if (bv_load_uint32(s, &u) != 0) return s->status;
  return bv_load_skip_field(s);
}

// Must run before GWptSave, which writes the save_index values set here. All tags are counted and
// written, but a fixed one gets index -1: for A, a fixed F and B the indexes are 0, -1 and 2, and
// B keeps 2 because the count stays 3.
int RWPMgrSaveTags(rtwpmgr_st *mgr, bv_st *s) {
  int n = 0;
  for (wtag_st *t = mgr->tags; t; t = t->lnext) t->save_index = n++;
  bv_save_int32(s, n);
  for (wtag_st *t = mgr->tags; t; t = t->lnext) {
    if (t->flags & WTAG_F_FIXED) t->save_index = -1;
    bv_save_int32(s, (int32_t)(t->flags & WTAG_F_SHOWN));
    bv_save_int32(s, t->save_index);
    bv_save_str(s, t->name);
  }
  return bv_write_record(s);
}

// The order and types of the fields are the file format; GWptLoad reads them in the same order,
// and a change on one side needs a version test on the other.
int GWptSave(wpoint_st *w, bv_st *s) {
  bv_save_int32(s, w->slot);
  bv_save_int32(s, (int32_t)(w->flags & WPT_F_KEEP));
  // Icons are stored less 115, so icon 120 goes out as 5 and GWptLoad adds 115 again.
  bv_save_int32(s, w->icon - 115);
  bv_save_int64(s, w->ctime);
  bv_save_str(s, w->name);
  bv_save_str(s, w->desc);
  bv_save_str(s, w->comment);
  bv_save_double(s, w->lon);
  bv_save_double(s, w->lat);
  auxGWRIDSaveDummy(s);
  bv_save_int32(s, w->nlinks);
  // Tags are written as indexes into the tag record; the -1 of a fixed tag is ignored on reading.
  for (int i = 0; i < w->nlinks; i++) bv_save_int32(s, w->links[i]->tag->save_index);
  return bv_write_record(s);
}

int GRouteSave(route_st *r, bv_st *s) {
  bv_save_int32(s, r->number);
  // The same mask is applied by GRouteLoad and by RWPMgrRouteKey; the three have to agree.
  bv_save_int32(s, (int32_t)(r->flags & 0x103));
  bv_save_str(s, r->name);
  bv_save_str(s, r->desc);
  bv_save_str(s, r->comment);
  bv_save_double(s, r->distance);
  auxGWRIDSaveDummy(s);
  // Two counts go out: the numbered points, then all nodes with the intermediate ones. The second
  // must equal the length of the list written below, since the reader takes exactly that many
  // nodes.
  bv_save_int32(s, r->count);
  bv_save_int32(s, GRouteGetNumPoints(r));
  for (rtpoint_st *p = r->head; p; p = p->next) {
    bv_save_int32(s, p->number);
    bv_save_double(s, p->lon);
    bv_save_double(s, p->lat);
    bv_save_double(s, p->course);
    bv_save_double(s, p->course_mag);
    bv_save_double(s, p->dist);
    bv_save_double(s, p->var);
    bv_save_double(s, p->var_lon);
    bv_save_double(s, p->var_lat);
    bv_save_int32(s, (int32_t)(p->kind & RTP_KIND_MASK));
    bv_save_int32(s, p->wpt_slot);
    bv_save_str(s, p->comment);
  }
  return bv_write_record(s);
}

// A null track is written as an empty one, so the number of records still matches the count at the
// head of the file.
int GTrackSave(track_st *t, bv_st *s) {
  bv_save_int32(s, 0);
  bv_save_str(s, t ? t->name : nullptr);
  bv_save_double(s, t ? t->distance : 0);
  bv_save_int64(s, t ? t->first_time : 0);
  bv_save_int64(s, t ? t->last_time : 0);
  int n = t ? GTrackGetNumPoints(t) : 0;
  bv_save_int32(s, n);
  for (int i = 0; i < n; i++) {
    tpoint_st *p = GTrackGetPoint(t, i);
    bv_save_double(s, p->lon);
    bv_save_double(s, p->lat);
    bv_save_int32(s, (int32_t)(p->flags & TP_KIND_MASK));
    bv_save_int64(s, p->time);
    bv_save_str(s, p->desc);
  }
  return bv_write_record(s);
}

// Completes the temporary file and renames it over path; the first failure's code otherwise.
static int auxFinish(bv_st *s, const char *tmp, const char *path) { return bv_fclose_rename(s, tmp, path, 1); }

// RWPMgrSave holds file_lock around this call, so two saves cannot write the same temporary file
// at once.
static int auxSaveRoutes(rtwpmgr_st *mgr);
static int auxSaveTracks(rtwpmgr_st *mgr);

// ---- change key ----

static void auxKeyWord(uint64_t *h, uint64_t v) {
  *h ^= v + 0x9e3779b97f4a7c15ull + (*h << 6) + (*h >> 2);
  *h *= 0x100000001b3ull;
}

// Hashes the bit pattern instead of comparing values, so any change in the stored bits counts,
// even one from 0.0 to -0.0.
static void auxKeyD(uint64_t *h, double d) {
  uint64_t v;
  memcpy(&v, &d, sizeof v);
  auxKeyWord(h, v);
}

static void auxKeyS(uint64_t *h, const char *t) {
  if (!t) {
    // A null text gets a word of its own, so a change between null and an empty text shows in the
    // key.
    auxKeyWord(h, 0x6e756c6cull);
    return;
  }
  uint64_t v = 0xcbf29ce484222325ull;
  // FNV-1a over the bytes up to the terminating zero; the result goes into the key as one word.
  for (; *t; t++) v = (v ^ (uint8_t)*t) * 0x100000001b3ull;
  auxKeyWord(h, v);
}

// Lets a caller see whether the route data changed by comparing two keys. A field added to the
// saved records has to be added here too, or its changes go unnoticed.
int RWPMgrRouteKey(rtwpmgr_st *mgr, uint64_t *key) {
  if (!mgr || !key) return RC_BAD_ARGUMENT;
  // What RWPMgrSave writes, in its order.
  uint64_t h = 0x5a51524f55544553ull;
  for (wtag_st *t = mgr->tags; t; t = t->lnext) {
    // Tags are told apart by address, so a key has meaning only within the running program and
    // must not be stored or compared after a reload.
    auxKeyWord(&h, (uint64_t)(uintptr_t)t);
    auxKeyWord(&h, t->flags & (WTAG_F_SHOWN | WTAG_F_FIXED));
    auxKeyS(&h, t->name);
  }
  // The table size is included, so added free slots change the key, just as they change the file.
  auxKeyWord(&h, (uint64_t)(uint32_t)mgr->nwpts);
  for (int i = 0; i < mgr->nwpts; i++) {
    const wpoint_st *w = mgr->wpts ? mgr->wpts[i] : nullptr;
    if (!w) continue;
    // Two 32-bit values share one word, with the slot in the upper half, so slot and flags cannot
    // cancel each other out.
    auxKeyWord(&h, ((uint64_t)(uint32_t)w->slot << 32) ^ (w->flags & WPT_F_KEEP));
    auxKeyWord(&h, ((uint64_t)(uint32_t)w->icon << 32) ^ (uint64_t)w->ctime);
    auxKeyS(&h, w->name);
    auxKeyS(&h, w->desc);
    auxKeyS(&h, w->comment);
    auxKeyD(&h, w->lon);
    auxKeyD(&h, w->lat);
    auxKeyWord(&h, (uint64_t)(uint32_t)w->nlinks);
    for (int k = 0; k < w->nlinks; k++) auxKeyWord(&h, (uint64_t)(uintptr_t)w->links[k]->tag);
  }
  auxKeyWord(&h, (uint64_t)(uint32_t)mgr->nroutes);
  // Starts at slot 1 like auxSaveRoutes, which never writes slot 0.
  for (int i = 1; i < mgr->nroutes; i++) {
    const route_st *r = mgr->routes ? mgr->routes[i] : nullptr;
    if (!r) continue;
    auxKeyWord(&h, ((uint64_t)(uint32_t)r->number << 32) ^ (r->flags & 0x103));
    auxKeyS(&h, r->name);
    auxKeyS(&h, r->desc);
    auxKeyS(&h, r->comment);
    auxKeyD(&h, r->distance);
    auxKeyWord(&h, (uint64_t)(uint32_t)r->count);
    for (const rtpoint_st *p = r->head; p; p = p->next) {
      auxKeyWord(&h, ((uint64_t)(uint32_t)p->number << 32) ^ (p->kind & RTP_KIND_MASK));
      auxKeyD(&h, p->lon);
      auxKeyD(&h, p->lat);
      auxKeyD(&h, p->course);
      auxKeyD(&h, p->course_mag);
      auxKeyD(&h, p->dist);
      auxKeyD(&h, p->var);
      auxKeyD(&h, p->var_lon);
      auxKeyD(&h, p->var_lat);
      auxKeyWord(&h, (uint64_t)(uint32_t)p->wpt_slot);
      auxKeyS(&h, p->comment);
    }
  }
  *key = h;
  return 0;
}

int RWPMgrSave(rtwpmgr_st *mgr) {
  if (!mgr || !mgr->route_path) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&mgr->file_lock);
  int rc = auxSaveRoutes(mgr);
  pthread_mutex_unlock(&mgr->file_lock);
  return rc;
}

int RWPMgrSaveTracks(rtwpmgr_st *mgr) {
  if (!mgr || !mgr->track_path) return RC_BAD_ARGUMENT;
  // The own-ship loop and the GUI thread may both save: one at a time, each reading the track
  // array under the manager's lock.
  pthread_mutex_lock(&mgr->file_lock);
  // Taken after file_lock. Code that needs both locks has to keep this order, or two threads could
  // wait for each other.
  RWPMgrLock(mgr);
  int rc = auxSaveTracks(mgr);
  RWPMgrUnlock(mgr);
  pthread_mutex_unlock(&mgr->file_lock);
  return rc;
}

// Opens the temporary file of path for a save and writes the version first. 0 with *tmp (the
// caller frees it); RC_UNSUPPORTED when a newer program's file is there (newer set), RC_NO_MEMORY, or the
// open's code.
static int auxSaveStart(const char *path, int newer, int32_t version, bv_st *s, char **tmp) {
  // Refuses before anything is created, so the file of a newer program stays untouched until a
  // load finds a version this code knows.
  if (newer) return RC_UNSUPPORTED;
  *tmp = auxTmpPath(path);
  if (!*tmp) return RC_NO_MEMORY;
  int rc = bv_fopen_write2(s, *tmp, 0);
  if (rc != 0) {
    free(*tmp);
    *tmp = nullptr;
    return rc;
  }
  // The version only opens the first record; the caller may add fields and has to close it with
  // bv_write_record.
  bv_save_int32(s, version);
  return 0;
}

static int auxSaveRoutes(rtwpmgr_st *mgr) {
  char *tmp = nullptr;
  bv_st s = {};
  int rc = auxSaveStart(mgr->route_path, mgr->newer_files & NEWER_ROUTES, RWP_ROUTE_VERSION, &s, &tmp);
  if (rc != 0) return rc;
  // Two zero words fill up the version record. auxLoadRoutes reads only the version and then moves
  // on to the next record.
  bv_save_uint32(&s, 0);
  bv_save_uint32(&s, 0);
  bv_write_record(&s);
  RWPMgrSaveTags(mgr, &s);
  int used = 0;
  for (int i = 0; i < mgr->nwpts; i++)
    if (mgr->wpts[i]) used++;
  // The table size and the number of records differ when slots are free: with slots 0 and 3 used
  // out of 5, the file says 5 and 2. Slots are kept because route points refer to waypoints by
  // slot.
  bv_save_int32(&s, mgr->nwpts);
  bv_save_int32(&s, used);
  bv_write_record(&s);
  // Stops at the first error held in the stream's status; auxFinish still runs and returns the
  // failure, so the temporary name is freed on one path.
  for (int i = 0; i < mgr->nwpts && s.status == 0; i++)
    if (mgr->wpts[i]) GWptSave(mgr->wpts[i], &s);
  used = 0;
  for (int i = 1; i < mgr->nroutes; i++)
    if (mgr->routes[i]) used++;
  bv_save_int32(&s, mgr->nroutes);
  bv_save_int32(&s, used);
  bv_write_record(&s);
  for (int i = 1; i < mgr->nroutes && s.status == 0; i++)
    if (mgr->routes[i]) GRouteSave(mgr->routes[i], &s);
  rc = auxFinish(&s, tmp, mgr->route_path);
  free(tmp);
  return rc;
}

static int auxSaveTracks(rtwpmgr_st *mgr) {
  char *tmp = nullptr;
  bv_st s = {};
  int rc = auxSaveStart(mgr->track_path, mgr->newer_files & NEWER_TRACKS, RWP_TRACK_VERSION, &s, &tmp);
  if (rc != 0) return rc;
  bv_write_record(&s);
  bv_save_int32(&s, mgr->ntracks);
  bv_write_record(&s);
  // Track 0 is the current one and the order carries meaning, so tracks are written in array
  // order.
  for (int i = 0; i < mgr->ntracks && s.status == 0; i++) GTrackSave(mgr->tracks[i], &s);
  rc = auxFinish(&s, tmp, mgr->track_path);
  free(tmp);
  return rc;
}

// ---- reading ----

// The next record; a missing record is malformed data.
static int auxNext(bv_st *s) {
  int rc = bv_read_record2(s, -1);
  // Running out of records is mapped to malformed data too, because the counts read before
  // promised another record.
  return rc == 0 ? 0 : auxReadErr(rc);
}

static int auxStr(bv_st *s, char **out) {
  *out = nullptr;
  return bv_load_str(s, nullptr, out, nullptr);
}

// Builds the table that turns a saved tag index into a tag of this manager. The caller frees the
// table but not the tags, which belong to the manager.
int RWPMgrLoadTags(rtwpmgr_st *mgr, bv_st *s, wtag_st ***table, int *count) {
  *table = nullptr;
  *count = 0;
  int rc = auxNext(s);
  if (rc != 0) return rc;
  int32_t n;
  if (bv_load_int32(s, &n) != 0) return auxReadErr(s->status);
  // Checks the count against the bytes left before allocating: a claim of 1000000 tags needs at
  // least 16000000 bytes in the record. The 64-bit product cannot overflow.
  if (n < 0 || (uint64_t)n * MIN_TAG_ENTRY > auxRecLeft(s)) return RC_MALFORMED;
  wtag_st **tab = n ? (wtag_st **)calloc((size_t)n, sizeof(*tab)) : nullptr;
  if (n && !tab) return RC_NO_MEMORY;
  for (int i = 0; i < n; i++) {
    int32_t shown, idx;
    char *name = nullptr;
    if (bv_load_int32(s, &shown) != 0 || bv_load_int32(s, &idx) != 0 || auxStr(s, &name) != 0) {
      free(tab);
      return auxReadErr(s->status);
    }
    // A tag the manager already has is reused by name, so loading does not create a second one.
    wtag_st *t = name ? GWTagFind(mgr, name) : nullptr;
    if (!t && name) {
      char *trim = misc_strdup(name);
      // A name made only of blanks, tabs and line ends creates no tag, and the file is then
      // rejected below.
      int blank = 1;
      for (char *p = trim; p && *p; p++)
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') blank = 0;
      free(trim);
      if (!blank) {
        t = GWTagAlloc(mgr, name);
        if (!t) {
          free(name);
          free(tab);
          return RC_NO_MEMORY;
        }
      }
    }
    free(name);
    if (!t) {
      free(tab);
      return RC_MALFORMED;
    }
    t->flags |= (uint32_t)shown & WTAG_F_SHOWN;
    // Fixed tags carry -1 and get no entry. The holes stay null, and GWptLoad skips them.
    if (idx >= 0 && idx < n) tab[idx] = t;
  }
  *table = tab;
  *count = n;
  return 0;
}

// Reads one waypoint record into a new waypoint (not yet placed). 0 or a code.
static int GWptLoad(rtwpmgr_st *mgr, bv_st *s, wtag_st **tab, int ntab, wpoint_st **out) {
  *out = nullptr;
  int v = mgr->file_version;
  int rc = auxNext(s);
  if (rc != 0) return rc;
  // Zeroed memory leaves the texts and links empty, so GWptFree can be called after a failure at
  // any field.
  wpoint_st *w = (wpoint_st *)calloc(1, sizeof(wpoint_st));
  if (!w) return RC_NO_MEMORY;
  w->mgr = mgr;
  int32_t slot, flags, icon, m;
  int64_t ct;
  // Reading stops at the first field that fails. The placeholder fields exist from version 8 on
  // and are read only then.
  if (bv_load_int32(s, &slot) || bv_load_int32(s, &flags) || bv_load_int32(s, &icon) || bv_load_int64(s, &ct) ||
      auxStr(s, &w->name) || auxStr(s, &w->desc) || auxStr(s, &w->comment) || bv_load_double(s, &w->lon) ||
      bv_load_double(s, &w->lat) || (v >= 8 && auxGWRIDLoadDummy(s)) || bv_load_int32(s, &m)) {
    GWptFree(w);
    return auxReadErr(s->status);
  }
  // The slot is not judged here; auxLoadRoutes checks it, because only the caller knows the table
  // size.
  if (!auxPosOk(w->lon, w->lat) || m < 0 || (uint64_t)m * MIN_INDEX > auxRecLeft(s)) {
    GWptFree(w);
    return RC_MALFORMED;
  }
  w->slot = slot;
  w->flags = (uint32_t)flags & WPT_F_KEEP;
  // Before version 5 the icon was stored unshifted: a stored 5 means 5 there and 120 in later
  // files.
  w->icon = v < 5 ? icon : icon + 115;
  w->ctime = ct;
  // An invalid UTF-8 name is dropped, while the waypoint and its position are kept.
  if (w->name && misc_utf8_validate(w->name, -1, nullptr) != 0) {
    free(w->name);
    w->name = nullptr;
  }
  for (int i = 0; i < m; i++) {
    int32_t idx;
    if (bv_load_int32(s, &idx) != 0) {
      // Links to tags may exist already; they are removed before the waypoint is freed, so that no
      // tag keeps pointing at freed memory.
      GWptRemoveAllTags(mgr, w);
      GWptFree(w);
      return auxReadErr(s->status);
    }
    // An index without a tag is ignored, so a bad reference costs one tag and not the whole file.
    if (idx < 0 || idx >= ntab || !tab[idx]) continue;
    wtag_st *t = tab[idx];
    // Kept as a flag during reading; auxLoadRoutes has the tag rebuilt once all waypoints are in
    // place.
    if (strcmp(t->name, "[Recent]") == 0) {
      w->flags |= WPT_F_RECENT;
      continue;
    }
    rc = GWptAddTag(mgr, w, t->name, 0);
    // Only lack of memory stops the load; another code from GWptAddTag leaves the waypoint without
    // that tag.
    if (rc == RC_NO_MEMORY) {
      GWptRemoveAllTags(mgr, w);
      GWptFree(w);
      return RC_NO_MEMORY;
    }
  }
  // Every loaded waypoint joins "[All]", whatever indexes its record listed.
  rc = GWptAddTag(mgr, w, "[All]", 0);
  if (rc == RC_NO_MEMORY) {
    GWptRemoveAllTags(mgr, w);
    GWptFree(w);
    return RC_NO_MEMORY;
  }
  *out = w;
  return 0;
}

// Reads one route record into a new route with number as read. 0 or a code.
static int GRouteLoad(rtwpmgr_st *mgr, bv_st *s, route_st **out) {
  *out = nullptr;
  int v = mgr->file_version;
  int rc = auxNext(s);
  if (rc != 0) return rc;
  // The route starts with number 0 and no texts. From here until it is handed out, each failure
  // has to free it.
  route_st *r = GRouteAlloc(mgr, 0, nullptr, nullptr);
  if (!r) return RC_NO_MEMORY;
  int32_t number, flags, count, k;
  char *name = nullptr, *desc = nullptr, *comment = nullptr;
  double dist;
  if (bv_load_int32(s, &number) || bv_load_int32(s, &flags) || auxStr(s, &name) || auxStr(s, &desc) ||
      auxStr(s, &comment) || bv_load_double(s, &dist) || (v >= 8 && auxGWRIDLoadDummy(s)) ||
      bv_load_int32(s, &count) || bv_load_int32(s, &k)) {
    rc = auxReadErr(s->status);
  } else if (count < 0 || k < count || (uint64_t)k * MIN_NODE > auxRecLeft(s)) {
    rc = RC_MALFORMED;
  } else if (GRouteSetText(r, 1, name) || GRouteSetText(r, 2, desc) || GRouteSetText(r, 3, comment)) {
    rc = RC_NO_MEMORY;
  }
  free(name);
  free(desc);
  free(comment);
  if (rc != 0) {
    GRouteFree(r);
    return rc;
  }
  r->number = number;
  r->flags = (uint32_t)flags & 0x103;
  r->distance = dist;
  // An empty route keeps a null array, since calloc with size 0 may return null and would look
  // like lack of memory.
  if (count > 0 && !(r->points = (rtpoint_st **)calloc((size_t)count, sizeof(rtpoint_st *)))) {
    GRouteFree(r);
    return RC_NO_MEMORY;
  }
  r->points_cap = count;
  int numbered = 0;
  for (int i = 0; i < k && rc == 0; i++) {
    rtpoint_st *p = (rtpoint_st *)calloc(1, sizeof(rtpoint_st));
    if (!p) {
      rc = RC_NO_MEMORY;
      break;
    }
    int32_t num, kind, wslot;
    if (bv_load_int32(s, &num) || bv_load_double(s, &p->lon) || bv_load_double(s, &p->lat) ||
        bv_load_double(s, &p->course) || bv_load_double(s, &p->course_mag) || bv_load_double(s, &p->dist) ||
        bv_load_double(s, &p->var) || bv_load_double(s, &p->var_lon) || bv_load_double(s, &p->var_lat) ||
        bv_load_int32(s, &kind) || bv_load_int32(s, &wslot) || (v >= 4 && auxStr(s, &p->comment))) {
      GRtpointFree(p);
      rc = auxReadErr(s->status);
      break;
    }
    p->number = num;
    p->kind = (uint32_t)kind & RTP_KIND_MASK;
    p->wpt_slot = wslot;
    // From here on the node belongs to the route, so the checks below can simply leave the loop
    // and the route is freed with its nodes.
    GRouteAppendPoint(r, p);
    int is_num = p->kind == RTP_WPT || p->kind == RTP_FREE;
    // Numbered points come in order 0, 1, ...; intermediate points carry -1.
    if (!auxPosOk(p->lon, p->lat) || (is_num ? num != numbered || num >= count : num >= 0) ||
        (!is_num && p->kind != RTP_GC && p->kind != RTP_DL)) {
      rc = RC_MALFORMED;
      break;
    }
    if (is_num) {
      // The index is filled in step with the numbers. With count 2 the node numbers 0, -1, 1 are
      // accepted and points holds the first and third node; 0, 2 or 1, 0 is malformed.
      r->points[numbered++] = p;
      r->count = numbered;
    }
    // Only a RTP_WPT point keeps a slot; clearing it in the others prevents a stale reference.
    if (p->kind != RTP_WPT) p->wpt_slot = -1;
  }
  // Fewer numbered points than announced would leave null entries at the end of points.
  if (rc == 0 && numbered != count) rc = RC_MALFORMED;
  if (rc != 0) {
    // No reference was given yet: free the nodes without touching waypoints.
    r->count = 0;
    GRouteFree(r);
    return rc;
  }
  *out = r;
  return 0;
}

// Gives every waypoint point of a placed route its waypoint's reference.
static int auxLinkRoute(rtwpmgr_st *mgr, route_st *r) {
  for (int i = 0; i < r->count; i++) {
    rtpoint_st *p = r->points[i];
    if (p->kind != RTP_WPT) continue;
    // Slots were only read so far, not checked. A point whose waypoint does not exist becomes a
    // free point at its stored position, so the route keeps its shape.
    wpoint_st *w = RWPMgrWaypointGet(mgr, p->wpt_slot);
    if (!w) {
      p->kind = RTP_FREE;
      p->wpt_slot = -1;
      continue;
    }
    // The reference stores the route's number, so auxLoadRoutes assigns the final number before it
    // calls this function.
    if (GWptAddRP(w, r->number, i) == RC_NO_MEMORY) return RC_NO_MEMORY;
  }
  return 0;
}

static int auxLoadRoutes(rtwpmgr_st *mgr, bv_st *s) {
  int rc = auxNext(s);
  if (rc != 0) return rc;
  int32_t v;
  if (bv_load_int32(s, &v) != 0) return auxReadErr(s->status);
  mgr->file_version = v;
  // The bit makes auxSaveStart refuse later saves, which would otherwise replace the newer file
  // with the emptied data.
  if (v > RWP_ROUTE_VERSION) {
    mgr->newer_files |= NEWER_ROUTES;
    return RC_UNSUPPORTED;
  }
  wtag_st **tab;
  int ntab;
  rc = RWPMgrLoadTags(mgr, s, &tab, &ntab);
  if (rc != 0) return rc;
  int32_t slots, n;
  if ((rc = auxNext(s)) != 0 || bv_load_int32(s, &slots) != 0 || bv_load_int32(s, &n) != 0) {
    free(tab);
    return rc ? rc : auxReadErr(s->status);
  }
  // Records are bounded by the bytes left in the file, but free slots take no bytes and need a
  // limit of their own: with 10 records the table may have at most 4194314 slots.
  if (slots < 0 || n < 0 || n > slots || (uint64_t)n * MIN_RECORD > auxFileLeft(s) ||
      (int64_t)slots > (int64_t)n + MAX_FREE_SLOTS) {
    free(tab);
    return RC_MALFORMED;
  }
  if (slots > 0) {
    mgr->wpts = (wpoint_st **)calloc((size_t)slots, sizeof(wpoint_st *));
    if (!mgr->wpts) {
      free(tab);
      return RC_NO_MEMORY;
    }
  }
  // Set only after the allocation, so the count never describes a table that is not there.
  mgr->nwpts = slots;
  for (int i = 0; i < n; i++) {
    wpoint_st *w;
    rc = GWptLoad(mgr, s, tab, ntab, &w);
    if (rc != 0) break;
    // A slot outside the table or one already taken is malformed; overwriting the entry would lose
    // the first waypoint.
    if (w->slot < 0 || w->slot >= slots || mgr->wpts[w->slot]) {
      GWptRemoveAllTags(mgr, w);
      GWptFree(w);
      rc = RC_MALFORMED;
      break;
    }
    // The waypoint enters the table only after the index accepted it. On failure it is still
    // unknown to the table and is freed here.
    if (auxRWPMgrIndexAdd(mgr, w, w->lon, w->lat) != 0) {
      GWptRemoveAllTags(mgr, w);
      GWptFree(w);
      rc = RC_NO_MEMORY;
      break;
    }
    mgr->wpts[w->slot] = w;
  }
  free(tab);
  if (rc != 0) return rc;
  rc = RWPMgrRebuildRecentTag(mgr);
  if (rc == RC_NO_MEMORY) return rc;
  int32_t rslots, m;
  if ((rc = auxNext(s)) != 0 || bv_load_int32(s, &rslots) != 0 || bv_load_int32(s, &m) != 0)
    return rc ? rc : auxReadErr(s->status);
  if (rslots < 0 || m < 0 || (uint64_t)m * MIN_RECORD > auxFileLeft(s)) return RC_MALFORMED;
  // The quick routes made by the initialisation give way to those in the file; RWPMgrInitQR is
  // called again after reading.
  RWPMgrFreeQR(mgr);
  free(mgr->routes);
  // Slots 1 to 4 are for quick routes and the others start at 5, so m records reach at most slot m
  // + 4, and the table has room to spare.
  mgr->routes = (route_st **)calloc((size_t)m + 6, sizeof(route_st *));
  mgr->nroutes = 0;
  if (!mgr->routes) return RC_NO_MEMORY;
  mgr->nroutes = m + 6;
  mgr->display = nullptr;
  route_st *current = nullptr;
  for (int i = 0; i < m; i++) {
    route_st *r;
    rc = GRouteLoad(mgr, s, &r);
    if (rc != 0) return rc;
    int slot = 5 + i;
    // A quick route keeps its number if that slot is free; any other route is numbered by its
    // place in the file. Records numbered 1, 9 and 3 land in slots 1, 6 and 3, and a second record
    // numbered 1 also moves to 5 + i.
    if (r->number >= 1 && r->number <= 4 && !mgr->routes[r->number]) slot = r->number;
    r->number = slot;
    // Placed before linking, so if linking fails the route belongs to the manager and is not
    // leaked.
    mgr->routes[slot] = r;
    if ((rc = auxLinkRoute(mgr, r)) != 0) return rc;
    // The first quick route with points becomes the current route.
    if (slot <= 4 && !current && r->count > 0) current = r;
  }
  rc = RWPMgrInitQR(mgr);
  if (rc != 0) return rc;
  for (int i = 5; i < mgr->nroutes; i++) {
    route_st *r = mgr->routes[i];
    if (!r || !(r->flags & ROUTE_F_SHOWN)) continue;
    // The flag came from the file, while the display list is still empty. It is cleared so that
    // the route counts as not yet listed when it is added.
    r->flags &= ~ROUTE_F_SHOWN;
    auxRWPMgrDisplayAdd(mgr, r);
  }
  mgr->cur_route = current;
  mgr->cur_point = -1;
  // Runs after the display list is complete, because a waypoint may be shared by several routes.
  for (int i = 1; i < mgr->nroutes; i++)
    if (mgr->routes[i]) GRouteUpdateWPDraw(mgr->routes[i]);
  return 0;
}

int RWPMgrLoad(rtwpmgr_st *mgr, const char *path) {
  if (!mgr || !path) return RC_BAD_ARGUMENT;
  RWPMgrFreeRouteData(mgr);
  int rc = RWPMgrInitRouteData(mgr);
  if (rc != 0) return rc;
  // The path is kept before the file is opened, so that a later RWPMgrSave has its target even if
  // there was no file to read.
  mgr->route_path = misc_strdup(path);
  if (!mgr->route_path) return RC_NO_MEMORY;
  mgr->newer_files &= ~NEWER_ROUTES;
  bv_st s = {};
  rc = auxOpenRead(&s, path);
  if (rc != 0) return rc;
  // On failure the part already read stays in the manager; RWPMgrLoadChecked clears it for
  // malformed files.
  rc = auxLoadRoutes(mgr, &s);
  bv_fclose2(&s, 0);
  // The version matters only to the record readers, so it is reset once they are done.
  mgr->file_version = 0;
  return rc;
}

// Reads one track record into a new track. 0 or a code.
static int GTrackLoad(rtwpmgr_st *mgr, bv_st *s, track_st **out) {
  *out = nullptr;
  int v = mgr->file_version;
  int rc = auxNext(s);
  if (rc != 0) return rc;
  track_st *t = GTrackAlloc(mgr, nullptr);
  if (!t) return RC_NO_MEMORY;
  int32_t reserved, m;
  char *name = nullptr;
  if (bv_load_int32(s, &reserved) || auxStr(s, &name) || bv_load_double(s, &t->distance) ||
      bv_load_int64(s, &t->first_time) || bv_load_int64(s, &t->last_time) || bv_load_int32(s, &m)) {
    free(name);
    GTrackFree(t);
    return auxReadErr(s->status);
  }
  // The name now belongs to the track. Before this point a failure has to free it separately, as
  // above.
  t->name = name;
  t->name_len = name ? (int32_t)strlen(name) : 0;
  t->name_cap = name ? t->name_len + 1 : 0;
  if (m < 0 || (uint64_t)m * MIN_TPOINT > auxRecLeft(s) || !auxTimeOk(t->first_time) || !auxTimeOk(t->last_time)) {
    GTrackFree(t);
    return RC_MALFORMED;
  }
  // Room for all points is made at once, so pts stays valid throughout the loop.
  if (auxGTrackReserve(t, m) != 0) {
    GTrackFree(t);
    return RC_NO_MEMORY;
  }
  tpoint_st *pts = (tpoint_st *)t->points.items;
  for (int i = 0; i < m; i++) {
    tpoint_st *p = &pts[i];
    int32_t kind;
    if (bv_load_double(s, &p->lon) || bv_load_double(s, &p->lat) || bv_load_int32(s, &kind) ||
        bv_load_int64(s, &p->time) || (v >= 4 && auxStr(s, &p->desc))) {
      // The point being read is not in the count yet, so its text is released by hand before the
      // track is freed.
      free(p->desc);
      p->desc = nullptr;
      GTrackFree(t);
      return auxReadErr(s->status);
    }
    p->flags = (uint32_t)kind & TP_KIND_MASK;
    // The count grows with each point read, so a track freed halfway covers just the points filled
    // so far.
    t->points.count = i + 1;
    if (!auxPosOk(p->lon, p->lat) || !auxTimeOk(p->time)) {
      GTrackFree(t);
      return RC_MALFORMED;
    }
    // Only TP_REC points widen the envelope; points of other kinds do not affect it.
    if (p->flags == TP_REC) EnvelopeMergePoint(&t->env, p->lon, p->lat);
  }
  // The distance is worked out from the points after reading, whatever the file gave.
  auxGTrackCalculateDistance(t);
  *out = t;
  return 0;
}

static int auxLoadTracks(rtwpmgr_st *mgr, bv_st *s, track_st ***arr, int *filled) {
  int rc = auxNext(s);
  if (rc != 0) return rc;
  int32_t v, n;
  if (bv_load_int32(s, &v) != 0) return auxReadErr(s->status);
  mgr->file_version = v;
  if (v > RWP_TRACK_VERSION) {
    mgr->newer_files |= NEWER_TRACKS;
    return RC_UNSUPPORTED;
  }
  if ((rc = auxNext(s)) != 0) return rc;
  if (bv_load_int32(s, &n) != 0) return auxReadErr(s->status);
  if (n < 0 || (uint64_t)n * MIN_RECORD > auxFileLeft(s)) return RC_MALFORMED;
  *arr = (track_st **)calloc((size_t)(n > 0 ? n : 1), sizeof(track_st *));
  // At least one entry was asked for, so null means lack of memory even for a file without tracks.
  if (!*arr) return RC_NO_MEMORY;
  for (int i = 0; i < n; i++) {
    track_st *t;
    rc = GTrackLoad(mgr, s, &t);
    // Tracks finished before the failure stay counted in *filled, and the caller decides what to
    // do with them.
    if (rc != 0) return rc;
    (*arr)[(*filled)++] = t;
  }
  return 0;
}

int RWPMgrLoadTracks(rtwpmgr_st *mgr, const char *path) {
  if (!mgr || !path) return RC_BAD_ARGUMENT;
  RWPMgrFreeTrackData(mgr);
  int rc = RWPMgrInitTrackData(mgr);
  if (rc != 0) return rc;
  mgr->track_path = misc_strdup(path);
  if (!mgr->track_path) return RC_NO_MEMORY;
  mgr->newer_files &= ~NEWER_TRACKS;
  bv_st s = {};
  rc = auxOpenRead(&s, path);
  if (rc != 0) return rc;
  track_st **arr = nullptr;
  int filled = 0;
  // Reads into a private array without holding the manager's lock, so other threads are held up
  // only for the short exchange below.
  rc = auxLoadTracks(mgr, &s, &arr, &filled);
  bv_fclose2(&s, 0);
  mgr->file_version = 0;
  if (filled > 0) {
    // The tracks read so far replace the fresh "Current"; the array never holds holes.
    RWPMgrLock(mgr);
    GTrackFree(mgr->tracks[0]);
    free(mgr->tracks);
    mgr->tracks = arr;
    mgr->ntracks = filled;
    RWPMgrUnlock(mgr);
    // After a complete load, a current track judged too old for the present time is moved on and a
    // new one begun; after a partial load the tracks stay as read.
    if (rc == 0 && auxGTrackWantNew(mgr->tracks[0], time(nullptr))) RWPMgrTrackCurrent2Last(mgr);
  } else {
    // Nothing was read: the fresh track data stays, and the array is null or empty.
    free(arr);
  }
  return rc;
}

// ---- start-up ----

int RWPMgrLoadChecked(rtwpmgr_st *mgr, const char *path, const char *backup, int tracks, int *restored) {
  if (restored) *restored = 0;
  if (!mgr || !path) return RC_BAD_ARGUMENT;
  int rc = tracks ? RWPMgrLoadTracks(mgr, path) : RWPMgrLoad(mgr, path);
  // Only damage leads to repair. A missing file, a newer version or lack of memory is returned as
  // it is, and the file on disk is left alone.
  if (rc != RC_MALFORMED) return rc;
  // Throws away whatever was read before the damage was met, so nothing half-loaded remains if a
  // step below fails.
  if (tracks) {
    RWPMgrFreeTrackData(mgr);
    RWPMgrInitTrackData(mgr);
  } else {
    RWPMgrFreeRouteData(mgr);
    RWPMgrInitRouteData(mgr);
  }
  char bad[1024];
  // If the damaged file cannot be put aside, the function stops here and does not copy the backup
  // over it.
  if (misc_keepaside(path, bad, (int)sizeof bad) != 0) return RC_FILE;
  if (restored) *restored = 1;
  if (backup) {
    int c = misc_copy(backup, path);
    // Having no backup is not an error; the second load then reports what it finds at the path.
    if (c != 0 && c != RC_NOT_FOUND) return c;
  }
  rc = tracks ? RWPMgrLoadTracks(mgr, path) : RWPMgrLoad(mgr, path);
  if (rc == RC_MALFORMED) {
    // The backup is damaged too: start empty; the backup itself stays as it is.
    unlink(path);
    if (tracks) {
      RWPMgrFreeTrackData(mgr);
      RWPMgrInitTrackData(mgr);
      // Initialising again drops the path set by the failed load, so it is set anew and later
      // saves have a target. RC_MALFORMED is still returned to tell the caller that both copies
      // were damaged.
      mgr->track_path = misc_strdup(path);
    } else {
      RWPMgrFreeRouteData(mgr);
      RWPMgrInitRouteData(mgr);
      mgr->route_path = misc_strdup(path);
    }
  }
  return rc;
}

// Copies to a temporary name first and renames at the end, so a failed or interrupted copy leaves
// the previous backup as it was.
int RWPMgrBackup(const char *path, const char *backup) {
  if (!path || !backup) return RC_BAD_ARGUMENT;
  char *tmp = misc_msprintf("%s.tmp", backup);
  if (!tmp) return RC_NO_MEMORY;
  int rc = misc_copy(path, tmp);
  if (rc == 0) {
    // Mode "rb+" opens the finished copy without truncating it; the only purpose is to force its
    // data to disk before the rename makes it the backup.
    FILE *f = fopen(tmp, "rb+");
    if (f) {
      fflush(f);
      fsync(fileno(f));
      fclose(f);
    }
    if (misc_rename_sync(tmp, backup) != 0) rc = RC_FILE;
  }
  // After any failure the temporary file is removed; after success it no longer exists under that
  // name.
  if (rc != 0) unlink(tmp);
  free(tmp);
  return rc;
}
