// Field rules of the waypoint editor: position texts, their reading and refusal, the tag order, and what Save writes.
#include "uirules/wptrules.h"

#include <math.h>
#include <string.h>
#include <strings.h>

#include <algorithm>

#include "base/conf.h"
#include "base/rc.h"
#include "base/units.h"
#include "routes/rtwpmgr.h"
#include "routes/waypoint.h"

namespace {

// Formats waypoint positions as text, reads them back within range, orders the tags for display
// and writes the edited fields to the waypoint. WptRuleSave reads the changed axes before it
// alters anything, so a refused position leaves the waypoint untouched, and it reports the bad
// field in a form WptRuleRefusal can put into words.
const char *const kDegree = "\xc2\xb0";

// Reads one axis and refuses anything but blanks after it.
int readAxis(const char *text, double *v, double limit, int (*reader)(const char *, double *, const char **)) {
  if (!text || !v) return RC_MALFORMED;
  const char *end = nullptr;
  double value = NAN;
  // The finite test is needed beside the limit, since a comparison with NaN is false and would let
  // it pass.
  if (reader(text, &value, &end) != 0 || !isfinite(value) || fabs(value) > limit) return RC_MALFORMED;
  while (end && (*end == ' ' || *end == '\t')) end++;
  // The caller's value is written only after the whole text is accepted, so a refusal leaves it as
  // it was.
  if (end && *end) return RC_MALFORMED;
  *v = value;
  return 0;
}

bool hasLink(const wpoint_st *w, const wtag_st *t) {
  // The first link to the tag decides; one marked for removal counts as not listed.
  for (int i = 0; w && i < w->nlinks; i++)
    if (w->links[i]->tag == t) return !(w->links[i]->flags & WLINK_F_REMOVE);
  return false;
}

}  // namespace

void WptRuleFormatPosition(const conf_st *conf, const wpoint_st *w, char *lat, char *lon, size_t size) {
  if (!lat || !lon || !size) return;
  lat[0] = lon[0] = 0;
  if (!w) return;
  // A missing conf or a format outside 1..4 falls back to style 2.
  int style = conf && conf->position_format >= 1 && conf->position_format <= 4 ? conf->position_format : 2;
  Lat2String(lat, size, style, kDegree, 0, w->lat);
  Long2String(lon, size, style, kDegree, 0, w->lon);
}

int WptRuleReadLat(const char *text, double *lat) { return readAxis(text, lat, 90.0, String2Lat); }

int WptRuleReadLon(const char *text, double *lon) { return readAxis(text, lon, 180.0, String2Long); }

const char *WptRuleRefusal(int field) {
  if (field == WPT_FIELD_LAT) return "The latitude is not valid: type a latitude between 90\xc2\xb0 S and 90\xc2\xb0 N.";
  if (field == WPT_FIELD_LON)
    return "The longitude is not valid: type a longitude between 180\xc2\xb0 W and 180\xc2\xb0 E.";
  return "";
}

int WptRulePositionEditable(const wpoint_st *w) {
  return w && !(w->flags & (WPT_F_LOCKED | WPT_F_TARGET)) ? 1 : 0;
}

int WptRuleShownIcon(const wpoint_st *w) {
  if (!w) return 115;
  // Tested first, so a target shows 135 whatever icon it stores.
  if (w->flags & WPT_F_TARGET) return 135;
  return w->icon >= 115 && w->icon <= 134 ? w->icon : 115;
}

void WptRuleTagOrder(rtwpmgr_st *mgr, const wpoint_st *w, std::vector<wtag_st *> *order, std::vector<bool> *listed) {
  if (!order) return;
  order->clear();
  if (listed) listed->clear();
  if (!mgr) return;
  wtag_st *recent = nullptr, *all = nullptr;
  std::vector<wtag_st *> rest;
  for (wtag_st *t = mgr->tags; t; t = t->lnext) {
    // The sort below compares keys with strcmp, so a tag without one must not get in.
    if (!t->name || !t->key) continue;
    // Only the first tag of this name, in any letter case, is put in front; a second one is sorted
    // with the rest.
    if (!recent && strcasecmp(t->name, "[Recent]") == 0)
      recent = t;
    else if (!all && strcasecmp(t->name, "[All]") == 0)
      all = t;
    else
      rest.push_back(t);
  }
  std::sort(rest.begin(), rest.end(), [](const wtag_st *a, const wtag_st *b) { return strcmp(a->key, b->key) < 0; });
  if (recent) order->push_back(recent);
  if (all) order->push_back(all);
  order->insert(order->end(), rest.begin(), rest.end());
  // Filled in the final order, so listed[i] belongs to order[i].
  if (listed)
    for (wtag_st *t : *order) listed->push_back(hasLink(w, t));
}

int WptRuleSave(rtwpmgr_st *mgr, wpoint_st *w, const wpt_fields_st *f, int *bad_field, bool *kept_locked) {
  if (bad_field) *bad_field = WPT_FIELD_NONE;
  if (kept_locked) *kept_locked = false;
  if (!mgr || !w || !f) return RC_BAD_ARGUMENT;
  // Starting from the present position lets an unchanged axis keep its exact value instead of one
  // rounded through text.
  double lat = w->lat, lon = w->lon;
  if (f->lat_changed && WptRuleReadLat(f->lat_text, &lat) != 0) {
    if (bad_field) *bad_field = WPT_FIELD_LAT;
    return RC_MALFORMED;
  }
  if (f->lon_changed && WptRuleReadLon(f->lon_text, &lon) != 0) {
    if (bad_field) *bad_field = WPT_FIELD_LON;
    return RC_MALFORMED;
  }
  // A null text is stored as empty. The first failure ends the save before position, icon and tags
  // are touched.
  if (GWptSetText(w, 1, f->name ? f->name : "") != 0 || GWptSetText(w, 2, f->desc ? f->desc : "") != 0 ||
      GWptSetText(w, 3, f->comment ? f->comment : "") != 0)
    return RC_NO_MEMORY;
  bool moves = f->lat_changed || f->lon_changed;
  // A locked waypoint keeps its position, yet its texts, icon and tags are still saved and the
  // result is 0; only kept_locked tells the caller.
  if (moves && (w->flags & WPT_F_LOCKED)) {
    if (kept_locked) *kept_locked = true;
  } else if (moves) {
    // Must come before GWptMove, while the waypoint still holds its old position. GWptMove takes
    // longitude first.
    if (!(w->flags & WPT_F_SAVED)) GWptSavePos(w);
    GWptMove(mgr, w, lon, lat);
    RWPMgrWaypointReindex(mgr, w);
  }
  // An icon outside 115..134 is ignored, so the 135 shown for a target is never stored.
  if (!(w->flags & WPT_F_TARGET) && f->icon >= 115 && f->icon <= 134) w->icon = f->icon;
  GWptCommitTags(mgr, w);
  return 0;
}
