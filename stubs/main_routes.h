// Stand-in for the route, waypoint and track manager calls of the main window's start-up and shutdown.
#ifndef NAUTIVA_STUBS_MAIN_ROUTES_H
#define NAUTIVA_STUBS_MAIN_ROUTES_H

#include "base/conf.h"
#include "stubs/overlays.h"

// Stands for routes/ rwpmgr: RWPMgrInit, RWPMgrFree, RWPMgrLoad, RWPMgrFreeRouteData,
// RWPMgrLoadTracks, RWPMgrFreeTrackData, RWPMgrSave, RWPMgrSaveTracks, RWPMgrGetCounts.
// The stand-in reads no records: a load gives -12 when the file is missing, else 0 with nothing
// loaded; a save writes nothing, so the files on disk stay as they are.
int RWPMgrInit(rtwpmgr_st *mgr, conf_st *conf);
int RWPMgrFree(rtwpmgr_st *mgr);
int RWPMgrLoad(rtwpmgr_st *mgr, const char *path);
int RWPMgrFreeRouteData(rtwpmgr_st *mgr);
int RWPMgrLoadTracks(rtwpmgr_st *mgr, const char *path);
int RWPMgrFreeTrackData(rtwpmgr_st *mgr);
int RWPMgrSave(rtwpmgr_st *mgr);
int RWPMgrSaveTracks(rtwpmgr_st *mgr);
int RWPMgrGetCounts(rtwpmgr_st *mgr, int *waypoints, int *routes, int *tracks);

#endif
