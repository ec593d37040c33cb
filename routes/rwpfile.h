// Route and track files: the record layouts of "zqroutes.dat" and "zqtracks.dat", their readers and writers.
#ifndef NAUTIVA_ROUTES_RWPFILE_H
#define NAUTIVA_ROUTES_RWPFILE_H

#include "base/bv.h"
#include "routes/records.h"

#define RWP_ROUTE_VERSION 9
#define RWP_TRACK_VERSION 7

// Loads the route and waypoint file after freeing the route data; keeps the path for saving.
// 0; RC_BAD_ARGUMENT; RC_NO_MEMORY; RC_NOT_FOUND no such file; RC_UNSUPPORTED newer version (the
// file is then never written over by RWPMgrSave); RC_MALFORMED; RC_FILE unreadable.
int RWPMgrLoad(rtwpmgr_st *mgr, const char *path);
// Writes path + ".tmp" and renames it over the kept path; on any failure the old file stays and
// the temporary file is left. 0; RC_BAD_ARGUMENT no manager or path; RC_TOO_LARGE a text of 64 KB or more;
// RC_UNSUPPORTED the kept file is of a newer version; RC_NO_MEMORY; RC_FILE; or the record layer's code (the
// first failure's). *key := a mix of everything RWPMgrSave writes (tags, waypoints, routes): it changes with
// any change the route file would keep (GUI thread, as the route data's other users). 0; RC_BAD_ARGUMENT.
int RWPMgrRouteKey(rtwpmgr_st *mgr, uint64_t *key);
// Saves of one manager's files run one at a time, from any thread.
int RWPMgrSave(rtwpmgr_st *mgr);
// The same for the track file; the save reads the tracks under the manager's lock (the caller
// must not hold it).
int RWPMgrLoadTracks(rtwpmgr_st *mgr, const char *path);
int RWPMgrSaveTracks(rtwpmgr_st *mgr);

// Start-up load of one file (tracks 0: routes, 1: tracks). A file that loads as malformed
// (RC_MALFORMED) is set aside (misc_keepaside: ".bad", ".bad.1" ...; never deleted), the backup is copied in
// its place and loaded; *restored (optional) := 1 then. Other results are returned with the file left alone.
// RC_FILE when the damaged file cannot be moved aside (it then stays as it was).
int RWPMgrLoadChecked(rtwpmgr_st *mgr, const char *path, const char *backup, int tracks, int *restored);
// Copies path to backup through backup + ".tmp" and a rename, so a backup is never half
// written. 0; RC_BAD_ARGUMENT; or the copy's code.
int RWPMgrBackup(const char *path, const char *backup);

// Record readers and writers.
int RWPMgrSaveTags(rtwpmgr_st *mgr, bv_st *s);
int RWPMgrLoadTags(rtwpmgr_st *mgr, bv_st *s, wtag_st ***table, int *count);
int GWptSave(wpoint_st *wpt, bv_st *s);
int GRouteSave(route_st *route, bv_st *s);
int GTrackSave(track_st *track, bv_st *s);
int auxGWRIDSaveDummy(bv_st *s);
int auxGWRIDLoadDummy(bv_st *s);

#endif
