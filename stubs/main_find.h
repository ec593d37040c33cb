// Stand-in for the chart lookups the touch menus ask before they open: waypoint, route and tide station under a point.
#ifndef NAUTIVA_STUBS_MAIN_FIND_H
#define NAUTIVA_STUBS_MAIN_FIND_H

#include "stubs/overlays.h"

struct rtwpmgr_st;
struct wpoint_st;

// Stands for routes/ rtwpmgr: RWPMgrWaypointFindXY, RWPMgrRouteFindXY. Nothing is ever found:
// null, and -1.
wpoint_st *RWPMgrWaypointFindXY(rtwpmgr_st *mgr, int x, int y);
int RWPMgrRouteFindXY(rtwpmgr_st *mgr, int x, int y, int currentOnly);

// Stands for tides/ tidemgr: TDMGetCurrent, TDMStationFindXY. No station: -1.
int TDMGetCurrent(tide_mgr_st *tides);
int TDMStationFindXY(tide_mgr_st *tides, int x, int y);

#endif
