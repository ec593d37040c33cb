// Stand-in for the chart lookups the touch menus and commands ask: waypoint and route under a point.
#ifndef NAUTIVA_STUBS_MAIN_FIND_H
#define NAUTIVA_STUBS_MAIN_FIND_H

#include "stubs/overlays.h"

struct rtpoint_st;
struct rtwpmgr_st;
struct view_st;
struct wpoint_st;

// Stands for routes/ rtwpmgr: RWPMgrWaypointFindXY. Nothing is ever found: null.
wpoint_st *RWPMgrWaypointFindXY(rtwpmgr_st *mgr, int x, int y);

// Stands for routes/ rtwpmgr: RWPMgrRouteFindXY (view, manager, x, y, out hit kind, out longitude,
// out latitude, options). The least of it: nodes are placed from their positions on the view's
// grid; within 15 pixels of (x, y) (view pixels, or grid pixels with option 0x1) the first route
// point (kind 0) of the current route is returned, else the numbered point that starts the first
// leg passing that close (kind 1, the foot of the perpendicular as longitude and latitude).
// Without option 0x2 the shown route with the nearest leg first becomes the current route. Null
// for a null view, grid, manager or kind, for option 0x2 without a current route, or no hit.
rtpoint_st *RWPMgrRouteFindXY(view_st *view, rtwpmgr_st *mgr, int x, int y, int *kind, double *lon, double *lat,
                              int options);

#endif
