// Route, waypoint and track manager: slots, quick routes, current route and waypoint, waypoint index, counts.
#ifndef NAUTIVA_ROUTES_RTWPMGR_H
#define NAUTIVA_ROUTES_RTWPMGR_H

#include "routes/records.h"

#define RWP_INDEX_DEPTH 10

// Clears the record, sets up the lock, the route data and the track "Current". 0; RC_BAD_ARGUMENT;
// RC_NO_MEMORY.
int RWPMgrInit(rtwpmgr_st *mgr, conf_st *conf);
int RWPMgrInitRouteData(rtwpmgr_st *mgr);
int RWPMgrInitQR(rtwpmgr_st *mgr);
int RWPMgrFreeQR(rtwpmgr_st *mgr);
int RWPMgrFreeRouteData(rtwpmgr_st *mgr);
int RWPMgrFreeTrackData(rtwpmgr_st *mgr);
int RWPMgrInitTrackData(rtwpmgr_st *mgr);
int RWPMgrFree(rtwpmgr_st *mgr);

// Takes and releases the manager's lock, keeping the lock-held marker.
void RWPMgrLock(rtwpmgr_st *mgr);
void RWPMgrUnlock(rtwpmgr_st *mgr);

// ---- routes ----
route_st *RWPMgrGetRoute(rtwpmgr_st *mgr, int slot);
int RWPMgrGetNumRoutes(rtwpmgr_st *mgr);
// New shown user route "[Route n]"; its slot, or RC_NO_MEMORY (RC_BAD_ARGUMENT for null).
int RWPMgrAddRoute(rtwpmgr_st *mgr);
int RWPMgrCopyRoute(rtwpmgr_st *mgr, int slot);
void RWPMgrDeleteRoute(rtwpmgr_st *mgr, int slot);
route_st *RWPMgrGetCurrentRoute(rtwpmgr_st *mgr);
void RWPMgrSetCurrentRoute(rtwpmgr_st *mgr, int slot, int expected);
int RWPMgrRouteHasCurrentPoint(rtwpmgr_st *mgr, int include_paused);
void RWPMgrRoutePause(rtwpmgr_st *mgr, int mode);
void RWPMgrRouteClear(rtwpmgr_st *mgr);
void RWPMgrRouteDeleteCurrent(rtwpmgr_st *mgr);
void RWPMgrRouteDeletePoints(rtwpmgr_st *mgr, const int *numbers, int count);
int RWPMgrRouteReverse(rtwpmgr_st *mgr);
int RWPMgrRouteClearQR(rtwpmgr_st *mgr);
// Puts a route into / out of the display list (by its shown flag).
void auxRWPMgrDisplayAdd(rtwpmgr_st *mgr, route_st *route);
void auxRWPMgrDisplayRemove(rtwpmgr_st *mgr, route_st *route);
// 1 when a route in any slot bears the name (letter case ignored).
int auxRWPMgrRouteNameUsed(rtwpmgr_st *mgr, const char *name);

// ---- waypoints ----
wpoint_st *RWPMgrWaypointGet(rtwpmgr_st *mgr, int slot);
wpoint_st *RWPMgrWaypointAdd(rtwpmgr_st *mgr, double lon, double lat);
int RWPMgrSetCurrentWaypoint(rtwpmgr_st *mgr, wpoint_st *wpt, int mode);
int RWPMgrHasCurrentWaypoint(rtwpmgr_st *mgr, int include_held);
void RWPMgrWaypointPause(rtwpmgr_st *mgr, int mode);
int RWPMgrWaypointReindex(rtwpmgr_st *mgr, wpoint_st *wpt);
int RWPMgrWaypointDelete(rtwpmgr_st *mgr, wpoint_st *wpt);
int RWPMgrWaypointDeleteCurrent(rtwpmgr_st *mgr);
wpoint_st *RWPMgrWaypointFindLL(rtwpmgr_st *mgr, const char *name, double lon, double lat);
int RWPMgrRebuildRecentTag(rtwpmgr_st *mgr);
int RWPMgrGetCounts(rtwpmgr_st *mgr, int *wpts, int *routes, int *tracks);
// The first free waypoint slot, growing the table by one when all are used; RC_NO_MEMORY.
int auxRWPMgrFreeWptSlot(rtwpmgr_st *mgr);
// Files the waypoint under (lon, lat) in the index. 0; RC_NO_MEMORY; RC_BAD_ARGUMENT.
int auxRWPMgrIndexAdd(rtwpmgr_st *mgr, wpoint_st *wpt, double lon, double lat);
// Removes the waypoint's item filed under (lon, lat).
int auxRWPMgrIndexRemove(rtwpmgr_st *mgr, wpoint_st *wpt, double lon, double lat);

#endif
