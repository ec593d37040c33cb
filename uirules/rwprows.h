// The route manager's rows without a window: route order and point cells, tag and waypoint rows with their sorts, track rows and point cells.
#ifndef NAUTIVA_UIRULES_RWPROWS_H
#define NAUTIVA_UIRULES_RWPROWS_H

#include <stdint.h>

#include <string>
#include <vector>

struct conf_st;
struct route_st;
struct rtpoint_st;
struct rtwpmgr_st;
struct track_st;
struct wpoint_st;
struct wtag_st;
struct rwp_load_info_st;

// The largest track name the track file holds, in bytes.
#define RWP_TRACK_NAME_MAX 65535
// Waypoint list entries: the low 28 bits the slot, bit 28 the selection kept across a sort.
#define RWP_SLOT_MASK 0x0fffffffu
#define RWP_SEL_BIT 0x10000000u

// ---- routes page ----

// Order of two slot numbers (pointers to int32) of the route list; context is the manager.
// Slots below 5 or without a route order by number; user routes by folded name, "]" matching
// anything. Negative, 0 or positive.
int auxCmpRouteByName(const void *a, const void *b, void *context);
// The slots the route list shows, in its order: every slot with a route but the navigation
// route. Empty for a null manager.
std::vector<int> RwpRouteOrder(rtwpmgr_st *mgr);
// A route row: ">" for a shown user route, else two blanks, then the name or "[NULL]".
std::string RwpRouteRowText(const route_st *route);
// The eight cells of one route point row (ID, Waypoint, Latitude, Longitude, Type, Distance,
// Bearing, Description) and its row data (the point's number, -1 for an intermediate point).
// 0; RC_BAD_ARGUMENT when a pointer is null (cells untouched).
int RwpRoutePointCells(rtwpmgr_st *mgr, const conf_st *conf, const route_st *route, const rtpoint_st *point,
                       std::string cells[8], long *data);
// The route's total distance as the details show it.
std::string RwpRouteDistance(const conf_st *conf, const route_st *route);
// True for a user route (slot 5 on: the quick routes and the navigation route come before): its
// texts may be edited and "-" deletes it. False for null.
bool RwpRouteIsUser(const route_st *route);
// The numbers of the selected route point rows that are points (row data >= 0), in row order.
std::vector<int> RwpRoutePointNumbers(const std::vector<long> &rowData);

// ---- waypoints page ----

// The tag list's order: "[Recent]", "[All]" (each when present), then the other tags by their
// lower-case names. Empty for a null manager.
std::vector<wtag_st *> RwpTagOrder(rtwpmgr_st *mgr);
// A tag list entry: ">" for a shown tag, else two blanks, then the name.
std::string RwpTagEntry(const wtag_st *tag);
// An entry without its prefix: one leading ">", else one leading pair of blanks.
std::string RwpTagStrip(const char *entry);
// Where the tag list shows the tag named name (letter case ignored): its place in order, -1 none.
int RwpTagIndex(const std::vector<wtag_st *> &order, const char *name);
// The member slots of the tag named name, in the tag's member order; empty when there is none.
std::vector<uint32_t> RwpTagSlots(rtwpmgr_st *mgr, const char *name);

// The waypoint list's sort state: the recorded column (-1 none) and the direction.
struct rwp_wsort_st {
  int32_t column;
  int32_t desc;
};
// Chooses the column a sort by c (keep: a refresh) uses and updates the state; the column to
// sort by, or -1 when the rows keep their order ("Description" or no column).
int RwpWptSortColumn(rwp_wsort_st *state, int c, bool keep);
// Sorts n entries by column 0 name, 1 latitude, 2 longitude (others: unchanged); the selection
// bit moves with its entry. 0; RC_BAD_ARGUMENT for a null argument.
int RwpWptSort(rtwpmgr_st *mgr, uint32_t *entries, int n, int column, int desc);
// The four cells of a waypoint row (Waypoint, Latitude, Longitude, Description); empty for a
// slot without a waypoint.
void RwpWptCells(rtwpmgr_st *mgr, const conf_st *conf, uint32_t entry, std::string cells[4]);

// How the route manager asks: an OK button with the information icon, or Yes and No with the
// question icon.
#define RWP_ASK_INFO 0
#define RWP_ASK_CONFIRM 1
struct rwp_ask_st {
  std::string text, caption;
  int kind;
};
// What "Upload" of n selected waypoints asks first: with none, to select some; else whether to
// send them.
rwp_ask_st RwpUploadAsk(int n);
// The most waypoints one record of the upload carries.
#define RWP_UPLOAD_BATCH 10
// Sends the n waypoints in their order through send, in batches of RWP_UPLOAD_BATCH and then
// the rest; send returns 0 for a batch it took. The number of batches refused.
int RwpUploadBatches(wpoint_st *const *wpts, size_t n, int (*send)(void *ctx, wpoint_st **batch, int count),
                     void *ctx);
// The message of an upload with refused batches; null when none was refused.
const char *RwpUploadFailure(int refused);

// ---- tracks page ----

// A track row: two blanks and the name or "[NULL]".
std::string RwpTrackRowText(const track_st *track);
// The indexes of the track's recorded points (kind 0x10), in order.
std::vector<int32_t> RwpTrackPointIndexes(const track_st *track);
// The five cells of a track point row (Date, Time, Latitude, Longitude, Description); empty for
// a missing track or point.
void RwpTrackPointCells(const conf_st *conf, const track_st *track, int index, std::string cells[5]);
// The details: the track's distance, and its time as "%dD:%02dH:%02dM".
std::string RwpTrackDistance(const conf_st *conf, const track_st *track);
std::string RwpTrackTime(const track_st *track);
// True when the track's name may be typed: a listed track other than the one being recorded
// (index 0).
bool RwpTrackNameEditable(rtwpmgr_st *mgr, const track_st *track);
// The longest prefix of text of at most max bytes that ends on a UTF-8 character boundary.
std::string RwpCutUtf8(const char *text, size_t max);

// Where each listed track is now: for every kept track pointer of a row, its present index in
// the manager, -1 when it is gone (the recorder closes the current track and shifts the rest).
int RwpTrackIndexOf(rtwpmgr_st *mgr, const track_st *track);

// ---- files ----

// True when the chosen path is read as GPX (ends in "gpx", any letter case).
bool RwpIsGpxPath(const char *path);
// The path with ".ext" appended unless it ends in ext in any letter case.
std::string RwpEnsureExtension(const char *path, const char *ext);
// The default file name of "Save" on the routes page: the one chosen route's name (an unnamed
// one "Routes"), "Routes" for more; of the waypoints page: the tag's name, "Waypoints" for none.
std::string RwpRoutesFileName(const std::vector<const route_st *> &routes);
std::string RwpTagFileName(const wtag_st *tag);
// The path a save writes and its file kind: the second filter (CSV) ensures ".csv" and takes
// csvKind, any other ".gpx" and gpxKind.
std::string RwpSavePath(const char *path, int filter, int gpxKind, int csvKind, int *kind);
// The file kind an import reads path as: GPX by its ending, else CSV.
int RwpLoadKind(const char *path, int gpxKind, int csvKind);
// The log lines of an import of path with result rc: the entries skipped for want of a
// position, and the line and reason of a malformed file (RC_MALFORMED) that imported nothing.
std::vector<std::string> RwpLoadNotes(const char *path, int rc, const rwp_load_info_st *info);

#endif
