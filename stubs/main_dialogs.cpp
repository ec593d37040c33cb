// Stand-in of the route manager's man-overboard waypoint.
#include "stubs/main_dialogs.h"

wpoint_st *RWPMgrMOBWaypoint(rtwpmgr_st *) { return nullptr; }
