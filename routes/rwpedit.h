// Editing on the chart: waypoints, route points, quick routes and the mark picked, moved and added by pointer.
#ifndef NAUTIVA_ROUTES_RWPEDIT_H
#define NAUTIVA_ROUTES_RWPEDIT_H

#include "routes/records.h"

struct view_st;

// Every pointer operation takes the view, the manager and the pointer's view pixel (x to the
// right, y down from the view's top left corner) and runs on the GUI thread. A pointer position
// is in range when the view converts it to a finite position (the longitude brought into
// -180..180) whose latitude lies within the settings' latitude limit (85 without settings);
// a position the view cannot convert is out of range, never 0. The hit radius is the settings'
// (15 when 0 or less). Stored pixel positions are trusted only at the grid's change counter.

// Waypoint option bits.
#define RWP_WA_PICK 0x1    // pick only: never create, never move the current waypoint
#define RWP_WA_SELECT 0x2  // a picked waypoint becomes held
#define RWP_WA_HOLD 0x4    // a created or dropped waypoint stays current and held

// Route option bits.
#define RWP_RA_FIND 0x1   // without a current route, look for one under the pointer first
#define RWP_RA_PAUSE 0x4  // a dropped point stays selected; a leg of another route only selects it

// Route find option bits.
#define RWP_RF_WORLD 0x1    // x, y are world pixels of the grid
#define RWP_RF_CURRENT 0x2  // look at the current route only

// The drawn-in-this-projection waypoint nearest the pointer within the radius (the current
// waypoint wins ties, else the one met last in the index); it need not be drawn. Null for a
// null view or manager, a view without grid, a position out of range or no hit.
wpoint_st *RWPMgrWaypointFindXY(view_st *view, rtwpmgr_st *mgr, int x, int y);
// Picks, drops, creates, holds or releases a waypoint (RWP_WA_* options). 1 when something
// happened, 0 when nothing did (also for a locked waypoint), RC_BAD_ARGUMENT for a null view or manager.
int RWPMgrWaypointActivateXY(view_st *view, rtwpmgr_st *mgr, int x, int y, int options);
// Moves the moving current waypoint (and its route points) to an in-range pointer.
void RWPMgrWaypointMoveXY(view_st *view, rtwpmgr_st *mgr, int x, int y);
// New waypoint at the pointer; with RWP_WA_HOLD it is saved, held and current. 1; 0 out of
// range; RC_BAD_ARGUMENT null view or manager; RC_NO_MEMORY.
int RWPMgrWaypointAddXY(view_st *view, rtwpmgr_st *mgr, int x, int y, int options);
// The route point (*kind 0) or the numbered point starting the leg (*kind 1, the leg's position
// nearest the pointer in *lon, *lat when not null) under the pointer (RWP_RF_* options). Without
// RWP_RF_CURRENT the shown route with the nearest leg becomes current. Null for a null view,
// manager or kind, RWP_RF_CURRENT without a current route, or no hit.
rtpoint_st *RWPMgrRouteFindXY(view_st *view, rtwpmgr_st *mgr, int x, int y, int *kind, double *lon, double *lat,
                              int options);
// Picks, drops, inserts or appends route points (RWP_RA_* options).
void RWPMgrRouteActivateXY(view_st *view, rtwpmgr_st *mgr, int x, int y, int options);
// Appends a moving, new point at the pointer (clamped into range) to the current route, or to
// the active quick route, which becomes current. A pointer the view cannot convert adds nothing.
void RWPMgrRouteAddXY(view_st *view, rtwpmgr_st *mgr, int x, int y);
// Moves the moving current route point to an in-range pointer, unless it is a waypoint point.
void RWPMgrRouteMoveXY(view_st *view, rtwpmgr_st *mgr, int x, int y);
// Clears the mark when the pointer is on it (at the present projection), else sets it at the
// pointer. 1 when it changed, 0 out of range, RC_BAD_ARGUMENT for a null view or manager.
int RWPMgrMarkActivateXY(view_st *view, rtwpmgr_st *mgr, int x, int y);
// 1 when the mark is set, 0 when not, RC_BAD_ARGUMENT for a null manager.
int RWPMgrHasMark(rtwpmgr_st *mgr);
// Shows (show non-zero) or hides the route of the slot and recomputes its waypoints' drawn
// flags. Nothing for a null manager, an empty or unknown slot, or a quick route.
void RWPMgrRouteSetDraw(rtwpmgr_st *mgr, int slot, int show);

#endif
