// Field rules of the waypoint editor: position texts, their reading and refusal, the tag order, and what Save writes.
#ifndef NAUTIVA_UIRULES_WPTRULES_H
#define NAUTIVA_UIRULES_WPTRULES_H

#include <stddef.h>

#include <vector>

struct conf_st;
struct rtwpmgr_st;
struct wpoint_st;
struct wtag_st;

// The field a refused Save names.
#define WPT_FIELD_NONE 0
#define WPT_FIELD_LAT 1
#define WPT_FIELD_LON 2

// What the window hands to Save: its texts as UTF-8 (null counts as empty), whether each
// position text differs from the one the window was loaded with, and the window's icon.
struct wpt_fields_st {
  const char *name, *desc, *comment;
  const char *lat_text, *lon_text;
  bool lat_changed, lon_changed;
  int icon;
};

// The waypoint's latitude and longitude as the editor shows them: the settings' coordinate
// style (degrees and minutes when unset), the degree sign, at most size - 1 characters.
void WptRuleFormatPosition(const conf_st *conf, const wpoint_st *w, char *lat, char *lon, size_t size);
// Reads a typed latitude (within +-90) / longitude (within +-180): 0 with the value; RC_MALFORMED for
// an empty text, a text that is not one coordinate (trailing characters included), NaN or Inf.
int WptRuleReadLat(const char *text, double *lat);
int WptRuleReadLon(const char *text, double *lon);
// The refusal shown for a field, naming it.
const char *WptRuleRefusal(int field);
// 1 when the position texts may be edited: the waypoint is neither locked by the navigation
// route nor a target.
int WptRulePositionEditable(const wpoint_st *w);
// The icon the window shows for a waypoint: 135 for a target, else its icon (115 outside 115..134).
int WptRuleShownIcon(const wpoint_st *w);
// The manager's tags in the editor's order: "[Recent]", "[All]", then by key in byte order;
// listed[i] is true when the waypoint carries tag i (staged additions in, staged removals out).
void WptRuleTagOrder(rtwpmgr_st *mgr, const wpoint_st *w, std::vector<wtag_st *> *order, std::vector<bool> *listed);
// Save: checks the changed position texts first; a text that does not read refuses the whole
// Save (RC_MALFORMED, *bad_field names it, nothing of the waypoint changes). Otherwise writes
// name, description and comment, moves the waypoint to the changed coordinates (the others keep
// their full value) unless it is locked now (the lock is read at this call: *kept_locked is set
// when a changed position was not written), files it under its position, sets the icon (a
// target keeps its own) and commits the staged tags. 0; RC_BAD_ARGUMENT for a null argument;
// RC_NO_MEMORY.
int WptRuleSave(rtwpmgr_st *mgr, wpoint_st *w, const wpt_fields_st *f, int *bad_field, bool *kept_locked);

#endif
