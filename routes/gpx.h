// GPX 1.1 and CSV exchange: export of a tag's waypoints, routes and tracks; import into the manager.
#ifndef NAUTIVA_ROUTES_GPX_H
#define NAUTIVA_ROUTES_GPX_H

#include <stdint.h>
#include <stdio.h>

#include "routes/records.h"

// File kinds.
#define RWP_FILE_ROUTES_GPX 1
#define RWP_FILE_ROUTES_CSV 2
#define RWP_FILE_WPTS_GPX 3
#define RWP_FILE_WPTS_CSV 4
#define RWP_FILE_TRACKS_GPX 5
#define RWP_FILE_TRACKS_CSV 6

// Imports the file: kinds 2, 4, 6 read CSV routes, waypoints, tracks; any other kind reads
// GPX. The whole file is read before anything is added: a failed import adds nothing.
// Returns the mask 1 waypoints, 2 routes, 4 tracks (0: nothing usable), or RC_FILE cannot be
// opened or read, RC_MALFORMED not well-formed XML (any fault: text outside the root element, a root not
// closed, no element at all ...) or a CSV track without points, RC_BAD_ARGUMENT
// no `gpx` element or null argument, RC_NO_MEMORY.
int RWPMgrLoadFile(rtwpmgr_st *mgr, const char *path, int kind);
// The same; *skipped (optional) := entries left out for a missing or unreadable position.
int RWPMgrLoadFile2(rtwpmgr_st *mgr, const char *path, int kind, int *skipped);
// What an import met: entries left out for a missing or unreadable position and, when the GPX
// document is not well-formed (RC_MALFORMED), the line where reading stopped (0 unknown) and the fault.
struct rwp_load_info_st {
  int skipped;
  int line;
  char what[160];
};
// RWPMgrLoadFile telling what it met in info (optional; cleared first).
int RWPMgrLoadFileInfo(rtwpmgr_st *mgr, const char *path, int kind, rwp_load_info_st *info);
// Slot array entries looked at by every import so far while placing new waypoints and routes
// (the cost of finding free slots, which tests compare with the import's size). Cannot fail.
uint64_t RWPMgrImportSlotProbes(void);
// Waypoints compared with new ones by every import so far in its check for duplicates (the cost
// of that check, which tests compare with the import's size). Cannot fail.
uint64_t RWPMgrImportDupProbes(void);

// Exports are written to path + ".tmp" and renamed over path when complete.
// 0; RC_BAD_ARGUMENT null manager, path or tag; RC_NOT_FOUND no routes or tracks given; RC_FILE the file
// cannot be written; RC_NO_MEMORY. A failure leaves an existing file at path untouched.
int RWPMgrSaveRoutesFile(rtwpmgr_st *mgr, const int *slots, int count, const char *path, int kind);
int RWPMgrSaveTagFile(rtwpmgr_st *mgr, wtag_st *tag, const char *path, int kind);
int RWPMgrSaveTracksFile(rtwpmgr_st *mgr, const int *indexes, int count, const char *path, int kind);

// Record writers: 0; RC_BAD_ARGUMENT null record or file; RC_FILE a write failed.
int auxGPXWriteHeader(FILE *f);
int GWTagSaveGPX(wtag_st *tag, FILE *f);
int GWTagSaveCSV(wtag_st *tag, FILE *f);
int GRouteSaveGPX(route_st *route, FILE *f);
int GRouteSaveCSV(route_st *route, FILE *f);
int GTrackSaveGPX(track_st *track, FILE *f);
int GTrackSaveCSV(track_st *track, FILE *f);

// Type text of a route point (null for null) and the kind word of a type text.
const char *GRtpointType2Str(const rtpoint_st *p);
uint32_t GRtpointStr2Type(const char *text);
// Base name of the path less a final ".gpx" or ".csv"; heap copy, null for null.
char *auxGPXPath2Name(const char *path);

#endif
