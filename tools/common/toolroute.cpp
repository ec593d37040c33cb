// Choosing and following a route from a tool's command line.
#include "tools/common/toolroute.h"

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "routes/navroute.h"
#include "routes/rtwpmgr.h"

// Picks a route by name or by number, then hands its points to the route manager as the route to
// navigate.
route_st *ToolFindRoute(rtwpmgr_st *mgr, const char *what) {
  int n = RWPMgrGetNumRoutes(mgr), k = 0;
  char *end = nullptr;
  long want = strtol(what, &end, 10);
  // Zero, negatives and text such as "3a" are looked up as names.
  bool number = end && *end == 0 && want > 0;
  for (int i = 0; i < n; i++) {
    route_st *r = RWPMgrGetRoute(mgr, i);
    if (!r || !r->head || (r->flags & ROUTE_F_NAV)) continue;
    // Unnamed routes count too; routes skipped above take no number.
    k++;
    if (number ? k == want : (r->name && !strcmp(r->name, what))) return r;
  }
  return nullptr;
}

int ToolFollowRoute(rtwpmgr_st *mgr, route_st *r) {
  std::vector<navcomm_point_st> pts;
  // Filled completely before pts takes c_str pointers, because a growing vector can move its
  // strings.
  std::vector<std::string> names;
  for (rtpoint_st *p = r->head; p; p = p->next) {
    wpoint_st *w = p->wpt_slot >= 0 ? RWPMgrWaypointGet(mgr, p->wpt_slot) : nullptr;
    names.push_back(w && w->name ? w->name : "");
  }
  int i = 0;
  for (rtpoint_st *p = r->head; p; p = p->next, i++) {
    uint32_t k = p->kind & RTP_KIND_MASK;
    pts.push_back({p->lon, p->lat, (int32_t)(k == RTP_WPT || k == RTP_GC || k == RTP_DL ? k : RTP_FREE), p->number,
                   names[i].c_str()});
  }
  // A lone point gets index 0.
  navcomm_route_st rec = {(int32_t)pts.size(), pts.size() > 1 ? 1 : 0, 1, pts.data()};
  return GRouteNavComm(mgr, &rec);
}
