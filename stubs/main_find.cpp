// Stand-in for the chart lookups of the touch menus: nothing is found.
#include "stubs/main_find.h"

wpoint_st *RWPMgrWaypointFindXY(rtwpmgr_st *, int, int) { return nullptr; }
int RWPMgrRouteFindXY(rtwpmgr_st *, int, int, int) { return -1; }
int TDMGetCurrent(tide_mgr_st *) { return -1; }
int TDMStationFindXY(tide_mgr_st *, int, int) { return -1; }
