// Stand-in for the route manager's man-overboard waypoint, and the answers of the main window's
// modal dialogs.
#ifndef NAUTIVA_STUBS_MAIN_DIALOGS_H
#define NAUTIVA_STUBS_MAIN_DIALOGS_H

struct wpoint_st;
struct rtwpmgr_st;

#define DIALOG_OK 5100
#define DIALOG_CANCEL 5101

// Stands for the route manager's man-overboard waypoint (null while none exists).
wpoint_st *RWPMgrMOBWaypoint(rtwpmgr_st *mgr);

#endif
