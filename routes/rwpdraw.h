// Drawing of routes, waypoints, the mark and tracks into the chart view and into map tiles.
#ifndef NAUTIVA_ROUTES_RWPDRAW_H
#define NAUTIVA_ROUTES_RWPDRAW_H

#include "routes/records.h"

struct view_st;
struct tile_st;
struct grid_st;
struct loader_st;

// Route styles.
#define RWP_STYLE_SHOWN 0
#define RWP_STYLE_QUICK 1
#define RWP_STYLE_CURRENT 2
#define RWP_STYLE_NAV 3

// Route label bits of the settings' display flag word.
#define RWP_LABEL_ALL 0x10000u
#define RWP_LABEL_QUICK 0x20000u
#define RWP_LABEL_CURRENT 0x40000u

// Current track, waypoints, mark and routes over the view's surface (GUI thread). 0; RC_BAD_ARGUMENT.
int RWPMgrDraw(rtwpmgr_st *mgr, view_st *view);
// *key := a mix of everything RWPMgrDraw reads from the manager and the settings (the view's
// geometry left out). The current track only grows and its last point may move: its first and
// last points and count stand for it. 0; RC_BAD_ARGUMENT.
int RWPMgrDrawKey(rtwpmgr_st *mgr, view_st *view, uint64_t *key);
// The stored tracks (1, 2, ... up to the settings' count) into the tile, under the manager's
// lock. 0; RC_BAD_ARGUMENT.
int RWPMgrDrawTile(rtwpmgr_st *mgr, tile_st *tile, grid_st *grid);
// One route in a style. 0; RC_BAD_ARGUMENT for a null route or view, a route without manager, or a
// navigation route whose first two numbered points are missing.
int RWPMgrDrawRoute(route_st *route, view_st *view, int style);
// The drawn waypoints, the current one last, and the mark. 0; RC_BAD_ARGUMENT.
int RWPMgrDrawWaypoints(rtwpmgr_st *mgr, view_st *view);
// One track into the view, or into the tile with the grid; colour 1 the current-track colour,
// else the stored-track colour. 0; RC_BAD_ARGUMENT.
int RWPMgrDrawTrack(track_st *track, view_st *view, tile_st *tile, grid_st *grid, int colour);

// Brings the track's pixel positions, envelopes and leg boxes up to date for the grid; moving
// says that the last point may have moved since (the current track). 0; RC_BAD_ARGUMENT; RC_NO_MEMORY.
int auxGTrackUpdateIndex(track_st *track, const grid_st *grid, int moving);

#define RWP_OVERLAY "routes"  // name of the manager's row in the view's and loader's overlay tables

// Registers the manager's drawing with the frame composer (the live pass over the saved frame,
// a cached layer keyed by RWPMgrDrawKey) and its stored tracks with the tile drawing; view or
// loader may be null (that side is left alone). The manager must stay until the rows are taken
// out (ViewOverlayUnregister, LoaderOverlayUnregister with RWP_OVERLAY). 0; RC_BAD_ARGUMENT for a null
// manager; the table's code.
int RWPMgrRegisterOverlay(rtwpmgr_st *mgr, view_st *view, loader_st *loader);

// Legs of a track looked at by the last track drawing on this thread.
int32_t RWPDrawLegsWalked(void);

#endif
