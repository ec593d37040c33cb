// Stand-in for the route manager's editing on the chart: waypoints picked, placed and made at a click, route points appended, the mark set and removed.
#ifndef NAUTIVA_STUBS_MAIN_EDIT_H
#define NAUTIVA_STUBS_MAIN_EDIT_H

struct rtwpmgr_st;
struct view_st;

// Stands for routes/ rtwpmgr's pointer operations. x, y are window pixels of the view. A
// position is usable when the view converts it and it lies within +-180 degrees of longitude
// and the latitude limit of the settings (85 without settings); the hit radius is 15 pixels.

// 1 when a waypoint was selected, created, placed or released, 0 when nothing happened, -1 for a
// null view or manager. Flags: 1 only a waypoint under the point may be selected; 2 it is
// selected paused, and a click on the paused one releases it; 4 a created or placed waypoint
// stays selected and paused. Without 1, a click on free chart makes a waypoint there and a
// click while one moves places it there.
int RWPMgrWaypointActivateXY(view_st *view, rtwpmgr_st *mgr, int x, int y, int flags);
// Moves the moving waypoint (with its route points) to the point; nothing without one.
void RWPMgrWaypointMoveXY(view_st *view, rtwpmgr_st *mgr, int x, int y);
// A moving route point is placed (flag 4: kept selected and paused). Otherwise a point is
// appended at the point to the current route (flag 1: to the last quick route made current when
// there is none); with flag 4 it stays selected and paused. Points are not picked or inserted.
void RWPMgrRouteActivateXY(view_st *view, rtwpmgr_st *mgr, int x, int y, int flags);
// Moves the moving route point to the point unless it is a waypoint's point.
void RWPMgrRouteMoveXY(view_st *view, rtwpmgr_st *mgr, int x, int y);
// 1 when a click within the hit radius of the mark removed it or the mark was set at the point;
// 0 when the point is not usable; -1 for a null view or manager.
int RWPMgrMarkActivateXY(view_st *view, rtwpmgr_st *mgr, int x, int y);
// 1 when the mark is set, 0 when not, -1 for a null manager.
int RWPMgrHasMark(rtwpmgr_st *mgr);

// Calls of the operations above since the last clear, for tests.
struct edit_stub_calls_st {
  int waypointActivate, waypointMove, routeActivate, routeMove, markActivate;
  int lastWaypointFlags, lastRouteFlags;
  int lastX, lastY;
};
extern edit_stub_calls_st editStubCalls;
void EditStubCallsClear(void);

#endif
