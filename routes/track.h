// Tracks: points with running distance and date-line pairs, closing the current track, deleting, projecting.
#ifndef NAUTIVA_ROUTES_TRACK_H
#define NAUTIVA_ROUTES_TRACK_H

#include <time.h>

#include "routes/records.h"

// Empty track with a copy of the name; keeps the manager and its settings. Null on no memory.
track_st *GTrackAlloc(rtwpmgr_st *mgr, const char *name);
int GTrackFree(track_st *track);
// 0 or RC_NO_MEMORY (text kept on failure); RC_BAD_ARGUMENT for null.
int GTrackSetName(track_st *track, const char *name);
// Number of points and point i (null outside).
int GTrackGetNumPoints(const track_st *track);
tpoint_st *GTrackGetPoint(const track_st *track, int i);
// 0; RC_BAD_ARGUMENT null track; RC_NO_MEMORY.
int GTrackAppendPoint(track_st *track, uint32_t kind, int64_t time, double lon, double lat);
int GTrackSetLastPoint(track_st *track, uint32_t kind, int64_t time, double lon, double lat);
// 1 when a new track should start at now.
int auxGTrackWantNew(const track_st *track, time_t now);
void RWPMgrTrackCurrent2Last(rtwpmgr_st *mgr);
void RWPMgrDeleteTracks(rtwpmgr_st *mgr, const int *indexes, int count);
track_st *RWPMgrGetTrack(rtwpmgr_st *mgr, int index);
int RWPMgrGetNumTracks(rtwpmgr_st *mgr);
int GTrackTransform(track_st *track, const trans_st *t);
int GTrackPointTransform(tpoint_st *p, const trans_st *t);
int auxGTrackUpdateEnvelope(track_st *track);
int auxGTrackCalculateDistance(track_st *track);
// 0; RC_BAD_ARGUMENT; RC_NO_MEMORY (dst then holds no description).
int GTPointCopy(tpoint_st *dst, const tpoint_st *src);
void GTpointFree(tpoint_st *p);
// Reserves room for n more points at once. 0; RC_NO_MEMORY.
int auxGTrackReserve(track_st *track, int n);

#endif
