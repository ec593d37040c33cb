// Waypoints and tags: tag table, tags of one waypoint (staged or at once), drawn state, references to route points.
#ifndef NAUTIVA_ROUTES_WAYPOINT_H
#define NAUTIVA_ROUTES_WAYPOINT_H

#include "routes/records.h"

// ---- tags ----

// New tag named by name less leading blanks and trailing white space, at the head of its hash
// bucket and of the tag list; flags 0. Does not look for an existing tag. Null for a null or
// blank name or when memory runs out.
wtag_st *GWTagAlloc(rtwpmgr_st *mgr, const char *name);
// The tag of that name (trimmed, letter case ignored), or null.
wtag_st *GWTagFind(rtwpmgr_st *mgr, const char *name);
// Shows (on) or hides the tag's members. 0; RC_BAD_ARGUMENT null argument; RC_NOT_FOUND a fixed tag.
int GWTagSetDraw(rtwpmgr_st *mgr, wtag_st *tag, int on);
// Unlinks and frees the tag. 0; RC_BAD_ARGUMENT null argument; RC_EXISTS members left and force 0.
int GWTagFree(rtwpmgr_st *mgr, wtag_st *tag, int force);

// ---- tags of one waypoint; staged is bit 0x1 ----

// 0; RC_EXISTS already carried (no removal staged); RC_NO_MEMORY no memory or a blank name; RC_BAD_ARGUMENT
// null argument.
int GWptAddTag(rtwpmgr_st *mgr, wpoint_st *wpt, const char *name, int staged);
// 0; RC_NOT_FOUND no such tag or not carried; RC_PROTECTED a fixed tag; RC_BAD_ARGUMENT null argument.
int GWptRemoveTag(rtwpmgr_st *mgr, wpoint_st *wpt, const char *name, int staged);
// Makes the staged changes final / undoes them. 0; RC_BAD_ARGUMENT null argument.
int GWptCommitTags(rtwpmgr_st *mgr, wpoint_st *wpt);
int GWptRollbackTags(rtwpmgr_st *mgr, wpoint_st *wpt);
// Removes every link of the waypoint. 0; RC_BAD_ARGUMENT null argument.
int GWptRemoveAllTags(rtwpmgr_st *mgr, wpoint_st *wpt);

// ---- drawn state and navigation lock ----
int GWptResetDraw(rtwpmgr_st *mgr, wpoint_st *wpt);
int GWptResetFlags(rtwpmgr_st *mgr, wpoint_st *wpt);

// ---- records ----

// Zero-filled waypoint with copies of the texts and the creation time now; null for a null
// manager or out of memory. The caller gives it a slot and an icon.
wpoint_st *GWptAlloc(rtwpmgr_st *mgr, const char *name, const char *desc, double lon, double lat);
// which 1 name, 2 description, 3 comment; a null text clears. 0; RC_BAD_ARGUMENT; RC_NO_MEMORY.
int GWptSetText(wpoint_st *wpt, int which, const char *text);
// Frees the arrays, texts and record (the links must have been removed). 0.
int GWptFree(wpoint_st *wpt);
// Projects longitude and latitude with the transform (Mercator ordinate in radians).
int GWptTransform(wpoint_st *wpt, const trans_st *t);
// x, y of a position under the projection every record of this folder uses.
void GRWPProject(const trans_st *t, double lon, double lat, double *x, double *y);

// ---- saved position and moving ----
int GWptSavePos(wpoint_st *wpt);
// 0; RC_BAD_ARGUMENT; RC_NOT_FOUND no saved position.
int GWptRestore(rtwpmgr_st *mgr, wpoint_st *wpt);
int GWptMove(rtwpmgr_st *mgr, wpoint_st *wpt, double lon, double lat);

// ---- references to route points ----
// 0; RC_EXISTS present; RC_NO_MEMORY; RC_BAD_ARGUMENT null.
int GWptAddRP(wpoint_st *wpt, int32_t route, int32_t point);
// 0; RC_NOT_FOUND absent; RC_BAD_ARGUMENT null.
int GWptDeleteRP(wpoint_st *wpt, int32_t route, int32_t point);
int GWptReplaceRP(wpoint_st *wpt, int32_t route, int32_t point, int32_t new_point);
// Turns every route point the references name into a free point; the references stay.
int GWptDeleteAllRP(wpoint_st *wpt, rtwpmgr_st *mgr);
// 1 when a reference names the current route, else 0; RC_BAD_ARGUMENT for null.
int GWptInCurRoute(rtwpmgr_st *mgr, wpoint_st *wpt);
// Turns one waypoint point into a free point. 0; RC_NOT_FOUND; RC_BAD_ARGUMENT.
int GRoutePoint2RTP(route_st *route, int32_t n);

#endif
