// The route manager's row texts, orders and sorts; no window.
#include "uirules/rwprows.h"

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>

#include "base/conf.h"
#include "base/gtime.h"
#include "base/misc.h"
#include "base/rc.h"
#include "base/sort.h"
#include "base/units.h"
#include "routes/gpx.h"
#include "routes/records.h"
#include "routes/route.h"
#include "routes/rtwpmgr.h"
#include "routes/track.h"
#include "routes/waypoint.h"

namespace {

// Turns the records of an rtwpmgr_st into the row texts, cell texts and orders of the route,
// waypoint, tag and track lists, and works out file names and messages for saving, loading and
// uploading. Routes and waypoints travel as slot numbers, and the comparators and cell builders
// look the record up again through the manager, so an empty slot gives blank cells or is skipped.
// For waypoints, RwpTagSlots yields the entries, RwpWptSortColumn picks the column, RwpWptSort
// orders them and RwpWptCells fills a row. Nothing is kept between calls except the sort state the
// caller passes in.
const char kDeg[] = "\xc2\xb0";

// Without a conf the text uses format 2, the value ConfSetDefaults also sets. The buffer starts as
// an empty string, so a formatter that writes nothing gives a blank cell rather than stray bytes.
std::string lat(const conf_st *conf, double v) {
  char buf[18];
  buf[0] = 0;
  Lat2String(buf, sizeof buf, conf ? conf->position_format : 2, kDeg, 0, v);
  return buf;
}

std::string lon(const conf_st *conf, double v) {
  char buf[18];
  buf[0] = 0;
  Long2String(buf, sizeof buf, conf ? conf->position_format : 2, kDeg, 0, v);
  return buf;
}

std::string dist(const conf_st *conf, double metres) {
  char buf[64];
  buf[0] = 0;
  Dist2String(buf, sizeof buf, conf ? conf->distance_unit : 1, 0, metres);
  return buf;
}

// Folds A to Z alone, so 'A' (65) becomes 97. Bytes of multi-byte UTF-8 characters pass unchanged,
// and the order does not depend on the locale.
int foldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// The elements are list entries, not plain slots: bit 28 may carry the selection, so the mask must
// come off before the lookup. Entry 0x10000005 reads slot 5.
int cmpName(const void *a, const void *b, void *context) {
  rtwpmgr_st *mgr = (rtwpmgr_st *)context;
  wpoint_st *wa = RWPMgrWaypointGet(mgr, (int)(*(const uint32_t *)a & RWP_SLOT_MASK));
  wpoint_st *wb = RWPMgrWaypointGet(mgr, (int)(*(const uint32_t *)b & RWP_SLOT_MASK));
  int r = misc_strcasecmp0(wa ? wa->name : nullptr, wb ? wb->name : nullptr);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}
// Descending order swaps the arguments instead of negating the result, so equal names still
// compare as 0.
int cmpNameDesc(const void *a, const void *b, void *context) { return cmpName(b, a, context); }

template <bool Lat>
int cmpPos(const void *a, const void *b, void *context) {
  rtwpmgr_st *mgr = (rtwpmgr_st *)context;
  wpoint_st *wa = RWPMgrWaypointGet(mgr, (int)(*(const uint32_t *)a & RWP_SLOT_MASK));
  wpoint_st *wb = RWPMgrWaypointGet(mgr, (int)(*(const uint32_t *)b & RWP_SLOT_MASK));
  // A slot without a waypoint sorts first.
  if (!wa || !wb) return (wa ? 1 : 0) - (wb ? 1 : 0);
  double va = Lat ? wa->lat : wa->lon, vb = Lat ? wb->lat : wb->lon;
  return va < vb ? -1 : va > vb ? 1 : 0;
}
// The swap also turns round the rule for missing waypoints: they come first in ascending order and
// last in descending order.
template <bool Lat>
int cmpPosDesc(const void *a, const void *b, void *context) {
  return cmpPos<Lat>(b, a, context);
}

// The sorted elements are pointers to tags, hence the double indirection. The order is by the
// bytes of key, not by name, and a missing key sorts as an empty one, before the others.
int cmpTagKey(const void *a, const void *b, void *) {
  const wtag_st *ta = *(wtag_st *const *)a, *tb = *(wtag_st *const *)b;
  return strcmp(ta->key ? ta->key : "", tb->key ? tb->key : "");
}

}  // namespace

// ---- routes page ----

int auxCmpRouteByName(const void *a, const void *b, void *context) {
  rtwpmgr_st *mgr = (rtwpmgr_st *)context;
  int sa = *(const int32_t *)a, sb = *(const int32_t *)b;
  // Slots below 5 are not looked up, so they fall to the comparison by number: slot 2 against slot
  // 7 gives -5 and stays in front of the user routes.
  route_st *ra = sa >= 5 ? RWPMgrGetRoute(mgr, sa) : nullptr;
  route_st *rb = sb >= 5 ? RWPMgrGetRoute(mgr, sb) : nullptr;
  if (!ra || !rb) return sa - sb;
  const char *na = ra->name ? ra->name : "", *nb = rb->name ? rb->name : "";
  // Walks both names byte by byte until they differ or one ends. "A]c" and "abc" compare equal:
  // 'A' folds to 'a', the bracket skips one position, 'c' matches and both end together.
  for (size_t i = 0;; i++) {
    unsigned char ca = (unsigned char)na[i], cb = (unsigned char)nb[i];
    if (ca == ']' || cb == ']') {
      // Counts as equal; the comparison goes on unless either name ends here.
      if (!ca || !cb) return (int)(signed char)foldAscii(ca) - (int)(signed char)foldAscii(cb);
      continue;
    }
    int fa = foldAscii(ca), fb = foldAscii(cb);
    // The difference is taken on signed bytes, so a UTF-8 lead byte such as 0xC3 counts as -61 and
    // sorts before 'a' at 97. Changing the cast would reorder lists with accented names.
    if (!ca || !cb || fa != fb) return (int)(signed char)fa - (int)(signed char)fb;
  }
}

std::vector<int> RwpRouteOrder(rtwpmgr_st *mgr) {
  std::vector<int> out;
  if (!mgr) return out;
  int n = RWPMgrGetNumRoutes(mgr);
  std::vector<int32_t> slots((size_t)(n > 0 ? n : 0));
  // An empty slot becomes -1, below any real slot. It then orders by number ahead of the routes
  // and cannot fall between routes that are ordered by name, which would make the comparisons
  // contradict each other.
  for (int i = 0; i < n; i++) slots[(size_t)i] = RWPMgrGetRoute(mgr, i) ? i : -1;
  if (n > 1) misc_quicksort(slots.data(), slots.size(), sizeof(int32_t), auxCmpRouteByName, mgr);
  for (int32_t s : slots) {
    route_st *r = s >= 0 ? RWPMgrGetRoute(mgr, s) : nullptr;
    if (!r || (r->flags & ROUTE_F_NAV)) continue;
    out.push_back(s);
  }
  return out;
}

std::string RwpRouteRowText(const route_st *route) {
  if (!route) return "";
  std::string s = ((route->flags & ROUTE_F_SHOWN) && !auxGRouteIsQuick(route)) ? ">" : "  ";
  s += route->name ? route->name : "[NULL]";
  return s;
}

int RwpRoutePointCells(rtwpmgr_st *mgr, const conf_st *conf, const route_st *route, const rtpoint_st *p,
                       std::string cells[8], long *data) {
  if (!mgr || !conf || !route || !p || !cells) return RC_BAD_ARGUMENT;
  uint32_t kind = p->kind & RTP_KIND_MASK;
  bool numbered = kind == RTP_WPT || kind == RTP_FREE;
  // Just waypoints and free points carry a number. Other kinds get -1, which blanks the ID cell,
  // skips the distance and bearing below and marks the row for RwpRoutePointNumbers to leave out.
  int n = numbered ? p->number : -1;
  if (data) *data = n;
  char buf[64];
  if (n >= 0) {
    snprintf(buf, sizeof buf, "%d", n);
    cells[0] = buf;
  } else {
    cells[0].clear();
  }
  cells[1].clear();
  if (kind == RTP_WPT) {
    wpoint_st *w = RWPMgrWaypointGet(mgr, p->wpt_slot);
    if (w && w->name) cells[1] = w->name;
  }
  cells[2] = lat(conf, p->lat);
  cells[3] = lon(conf, p->lon);
  cells[4] = kind == RTP_WPT ? "WP" : kind == RTP_GC ? "GC" : kind == RTP_DL ? "DL" : kind == RTP_FREE ? "RP" : "";
  cells[5].clear();
  cells[6].clear();
  // The leg of point n is kept at points[n - 1], so point 3 reads points[2]. Point 0 shows its
  // number but has no leg, and a number beyond count leaves both cells blank.
  if (n >= 1 && n <= route->count && route->points && route->points[n - 1]) {
    const rtpoint_st *leg = route->points[n - 1];
    cells[5] = dist(conf, leg->dist);
    bool truth = conf->course_unit == 1;
    double c = truth ? leg->course : leg->course_mag;
    // A course that is not finite has no defined conversion to int, so the bearing stays blank.
    if (isfinite(c)) {
      // Rounds to whole degrees and wraps into 0..359: 359.6 becomes 360 and then 000, while -0.6
      // becomes -1 and then 359.
      int deg = (int)floor(c + 0.5) % 360;
      if (deg < 0) deg += 360;
      snprintf(buf, sizeof buf, truth ? "%03d%sT " : "%03d%sM ", deg, kDeg);
      cells[6] = buf;
    }
  }
  cells[7] = p->comment ? p->comment : "";
  return 0;
}

std::string RwpRouteDistance(const conf_st *conf, const route_st *route) {
  if (!route) return std::string(10, ' ');
  return dist(conf, route->distance);
}

// ---- waypoints page ----

bool RwpRouteIsUser(const route_st *route) { return route && route->number >= 5; }

// Takes the row data that RwpRoutePointCells wrote, so intermediate points inside a selection drop
// out.
std::vector<int> RwpRoutePointNumbers(const std::vector<long> &rowData) {
  std::vector<int> out;
  for (long d : rowData)
    if (d >= 0) out.push_back((int)d);
  return out;
}

std::vector<wtag_st *> RwpTagOrder(rtwpmgr_st *mgr) {
  std::vector<wtag_st *> out, rest;
  if (!mgr) return out;
  wtag_st *recent = nullptr, *all = nullptr;
  for (wtag_st *t = mgr->tags; t; t = t->lnext) {
    const char *name = t->name ? t->name : "";
    // The first tag of each special name is lifted out. A second one with the same name goes on to
    // rest, so no tag is lost from the list.
    if (!recent && strcasecmp(name, "[Recent]") == 0) recent = t;
    else if (!all && strcasecmp(name, "[All]") == 0) all = t;
    else rest.push_back(t);
  }
  if (rest.size() > 1) misc_quicksort(rest.data(), rest.size(), sizeof(wtag_st *), cmpTagKey, nullptr);
  if (recent) out.push_back(recent);
  if (all) out.push_back(all);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

std::string RwpTagEntry(const wtag_st *tag) {
  if (!tag) return "";
  std::string s = (tag->flags & WTAG_F_SHOWN) ? ">" : "  ";
  return s + (tag->name ? tag->name : "");
}

// Undoes RwpTagEntry, taking off one prefix at most: ">Ports" and "  Ports" both give "Ports", and
// a tag whose own name starts with ">" keeps that character. A single leading blank is left alone.
std::string RwpTagStrip(const char *entry) {
  if (!entry) return "";
  if (entry[0] == '>') return entry + 1;
  if (entry[0] == ' ' && entry[1] == ' ') return entry + 2;
  return entry;
}

int RwpTagIndex(const std::vector<wtag_st *> &order, const char *name) {
  for (size_t i = 0; i < order.size(); i++)
    if (order[i] && strcasecmp(order[i]->name ? order[i]->name : "", name ? name : "") == 0) return (int)i;
  return -1;
}

std::vector<uint32_t> RwpTagSlots(rtwpmgr_st *mgr, const char *name) {
  std::vector<uint32_t> out;
  wtag_st *tag = mgr && name ? GWTagFind(mgr, name) : nullptr;
  if (!tag || tag->member_count <= 0) return out;
  out.reserve((size_t)tag->member_count);
  // The links are walked to their end; member_count serves just for the early exit and the
  // reservation. A negative slot must be dropped before masking, because -1 would turn into the
  // plausible slot 0x0fffffff.
  for (wtag_link_st *l = tag->members; l; l = l->next)
    if (l->wpt && l->wpt->slot >= 0) out.push_back((uint32_t)l->wpt->slot & RWP_SLOT_MASK);
  return out;
}

// A refresh (keep) prefers the recorded column and changes nothing. Otherwise the same column
// again flips the direction and another column starts ascending: from column 1 ascending, choosing
// 1 gives 1 descending, and choosing 0 then gives 0 ascending. Column 3 is recorded too but
// returns -1, so later refreshes also leave the rows unsorted.
int RwpWptSortColumn(rwp_wsort_st *state, int c, bool keep) {
  if (!state) return -1;
  int col = c;
  if (keep) {
    if (state->column >= 0) col = state->column;
  } else if (c == state->column) {
    state->desc = !state->desc;
  } else {
    state->column = c;
    state->desc = 0;
  }
  return (col >= 0 && col <= 2) ? col : -1;
}

int RwpWptSort(rtwpmgr_st *mgr, uint32_t *entries, int n, int column, int desc) {
  // An empty list may come with a null pointer; null is refused just when n claims entries.
  if (!mgr || (!entries && n > 0)) return RC_BAD_ARGUMENT;
  misc_cmp_fn fn = nullptr;
  if (column == 0) fn = desc ? cmpNameDesc : cmpName;
  else if (column == 1) fn = desc ? cmpPosDesc<true> : cmpPos<true>;
  else if (column == 2) fn = desc ? cmpPosDesc<false> : cmpPos<false>;
  if (fn && n > 1) misc_quicksort(entries, (size_t)n, sizeof(uint32_t), fn, mgr);
  return 0;
}

void RwpWptCells(rtwpmgr_st *mgr, const conf_st *conf, uint32_t entry, std::string cells[4]) {
  // Cleared before the lookup, so an array reused from the previous row cannot show that row's
  // texts for an empty slot.
  for (int i = 0; i < 4; i++) cells[i].clear();
  wpoint_st *w = mgr ? RWPMgrWaypointGet(mgr, (int)(entry & RWP_SLOT_MASK)) : nullptr;
  if (!w) return;
  cells[0] = w->name ? w->name : "";
  cells[1] = lat(conf, w->lat);
  cells[2] = lon(conf, w->lon);
  cells[3] = w->desc ? w->desc : "";
}

rwp_ask_st RwpUploadAsk(int n) {
  if (n <= 0) return {"Please select waypoint(s) for upload to NMEA 0183 link", "Route Manager", RWP_ASK_INFO};
  char text[96];
  snprintf(text, sizeof text, "Upload %d waypoint(s) to NMEA 0183 link?", n);
  return {text, "Confirm", RWP_ASK_CONFIRM};
}

// With 23 waypoints send gets 10, 10 and 3. A refused batch is counted and the next one still goes
// out, so a nonzero result can mean a partial upload. A null send counts each batch as refused; a
// null list sends nothing and returns 0. Each batch is a temporary copy of the pointers, gone once
// send returns.
int RwpUploadBatches(wpoint_st *const *wpts, size_t n, int (*send)(void *ctx, wpoint_st **batch, int count),
                     void *ctx) {
  int refused = 0;
  for (size_t i = 0; wpts && i < n; i += RWP_UPLOAD_BATCH) {
    std::vector<wpoint_st *> batch(wpts + i, wpts + std::min<size_t>(n, i + RWP_UPLOAD_BATCH));
    if (!send || send(ctx, batch.data(), (int)batch.size()) != 0) refused++;
  }
  return refused;
}

const char *RwpUploadFailure(int refused) {
  return refused > 0 ? "Error uploading waypoints to NMEA 0183 link" : nullptr;
}

// ---- tracks page ----

std::string RwpTrackRowText(const track_st *track) {
  if (!track) return "";
  return std::string("  ") + (track->name ? track->name : "[NULL]");
}

// The results are positions in the whole track, not a running count of recorded points, so they
// can go straight to RwpTrackPointCells.
std::vector<int32_t> RwpTrackPointIndexes(const track_st *track) {
  std::vector<int32_t> out;
  int n = track ? GTrackGetNumPoints(track) : 0;
  if (n <= 0) return out;
  out.reserve((size_t)n);
  for (int i = 0; i < n; i++) {
    tpoint_st *p = GTrackGetPoint(track, i);
    if (p && (p->flags & TP_KIND_MASK) == TP_REC) out.push_back(i);
  }
  return out;
}

void RwpTrackPointCells(const conf_st *conf, const track_st *track, int index, std::string cells[5]) {
  for (int i = 0; i < 5; i++) cells[i].clear();
  tpoint_st *p = track ? GTrackGetPoint(track, index) : nullptr;
  if (!p) return;
  // A time of 0 means the point has none; the date and time cells then stay blank while the
  // position is still shown.
  if (p->time != 0) {
    char buf[64];
    int mode = conf ? conf->time_zone : 0;
    int clock12 = conf && conf->clock_unit == 1 ? 1 : 0;
    buf[0] = 0;
    Time2String(buf, sizeof buf, 1, (time_t)p->time, mode, 0, clock12, 1);
    cells[0] = buf;
    buf[0] = 0;
    Time2String(buf, sizeof buf, 2, (time_t)p->time, mode, 0, clock12, 1);
    cells[1] = buf;
  }
  cells[2] = lat(conf, p->lat);
  cells[3] = lon(conf, p->lon);
  cells[4] = p->desc ? p->desc : "";
}

std::string RwpTrackDistance(const conf_st *conf, const track_st *track) {
  if (!track) return std::string(10, ' ');
  return dist(conf, track->distance);
}

std::string RwpTrackTime(const track_st *track) {
  if (!track) return std::string(10, ' ');
  int64_t d = track->last_time - track->first_time;
  // Both ends must be set and in order, and the span must fit 32 bits; otherwise the text shows
  // zero time.
  int32_t s = (track->first_time && track->last_time && d > 0 && d < INT32_MAX) ? (int32_t)d : 0;
  char buf[64];
  // Seconds are cut off, not rounded: 93780 s gives 1D:02H:03M.
  snprintf(buf, sizeof buf, "%dD:%02dH:%02dM", s / 86400, (s % 86400) / 3600, (s % 86400 % 3600) / 60);
  return buf;
}

bool RwpTrackNameEditable(rtwpmgr_st *mgr, const track_st *track) { return RwpTrackIndexOf(mgr, track) > 0; }

// With max 2, the bytes 61 C3 A9 are cut to 61: position 2 holds a continuation byte, so the cut
// moves back to the lead byte at 1 and leaves that character out whole.
std::string RwpCutUtf8(const char *text, size_t max) {
  if (!text) return "";
  size_t n = strlen(text);
  if (n <= max) return text;
  // Back off continuation bytes so the cut ends before a lead byte.
  size_t k = max;
  while (k > 0 && ((unsigned char)text[k] & 0xC0) == 0x80) k--;
  return std::string(text, k);
}

// The pointer is compared and not followed, so a row may ask about a track that has since gone.
int RwpTrackIndexOf(rtwpmgr_st *mgr, const track_st *track) {
  if (!mgr || !track) return -1;
  int n = RWPMgrGetNumTracks(mgr);
  for (int i = 0; i < n; i++)
    if (RWPMgrGetTrack(mgr, i) == track) return i;
  return -1;
}

// ---- files ----

bool RwpIsGpxPath(const char *path) { return path && misc_strends(path, "gpx", 1) == 0; }

// misc_strends gives 0 for a match. Just the letters of ext are tested, not the dot, and an empty
// or null ext returns the path unchanged.
std::string RwpEnsureExtension(const char *path, const char *ext) {
  std::string p = path ? path : "";
  if (!ext || !*ext || misc_strends(p.c_str(), ext, 1) == 0) return p;
  return p + "." + ext;
}

std::string RwpRoutesFileName(const std::vector<const route_st *> &routes) {
  if (routes.size() != 1 || !routes[0] || !routes[0]->name) return "Routes";
  return routes[0]->name;
}

std::string RwpTagFileName(const wtag_st *tag) {
  return tag && tag->name && *tag->name ? tag->name : "Waypoints";
}

std::string RwpSavePath(const char *path, int filter, int gpxKind, int csvKind, int *kind) {
  bool csv = filter == 1;
  if (kind) *kind = csv ? csvKind : gpxKind;
  return RwpEnsureExtension(path, csv ? "csv" : "gpx");
}

int RwpLoadKind(const char *path, int gpxKind, int csvKind) { return RwpIsGpxPath(path) ? gpxKind : csvKind; }

// Both notes can come from one import. A long path is cut to fit the line buffer, and a malformed
// file without a reason text adds no note.
std::vector<std::string> RwpLoadNotes(const char *path, int rc, const rwp_load_info_st *info) {
  std::vector<std::string> out;
  if (!info) return out;
  const char *p = path ? path : "";
  char line[512];
  if (info->skipped) {
    snprintf(line, sizeof line, "UI: route manager: %s: %d entries without a position skipped", p, info->skipped);
    out.push_back(line);
  }
  if (rc == RC_MALFORMED && info->what[0]) {
    snprintf(line, sizeof line, "UI: route manager: %s: line %d: %s; nothing imported", p, info->line, info->what);
    out.push_back(line);
  }
  return out;
}
