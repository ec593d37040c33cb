// Stand-in for the route, waypoint and track manager: empty manager, files left untouched.
#include "stubs/main_routes.h"

#include <sys/stat.h>

// Checks arguments and answers as a manager without records would. Only the two load calls look at
// the disk, through auxFileState: -12 for any stat failure, -18 for something other than a regular
// file, such as a folder.
static int auxFileState(const char *path) {
  struct stat st;
  if (!path) return -1;
  if (stat(path, &st) != 0) return -12;
  return S_ISREG(st.st_mode) ? 0 : -18;
}

int RWPMgrInit(rtwpmgr_st *mgr, conf_st *conf) { return mgr && conf ? 0 : -1; }
int RWPMgrFree(rtwpmgr_st *mgr) { return mgr ? 0 : -1; }
int RWPMgrLoad(rtwpmgr_st *mgr, const char *path) { return mgr ? auxFileState(path) : -1; }
int RWPMgrFreeRouteData(rtwpmgr_st *mgr) { return mgr ? 0 : -1; }
int RWPMgrLoadTracks(rtwpmgr_st *mgr, const char *path) { return mgr ? auxFileState(path) : -1; }
int RWPMgrFreeTrackData(rtwpmgr_st *mgr) { return mgr ? 0 : -1; }
int RWPMgrSave(rtwpmgr_st *mgr) { return mgr ? 0 : -1; }
int RWPMgrSaveTracks(rtwpmgr_st *mgr) { return mgr ? 0 : -1; }

int RWPMgrGetCounts(rtwpmgr_st *mgr, int *waypoints, int *routes, int *tracks) {
  // The counts are zeroed even when mgr is null and -1 is returned.
  if (waypoints) *waypoints = 0;
  if (routes) *routes = 0;
  if (tracks) *tracks = 0;
  return mgr ? 0 : -1;
}
