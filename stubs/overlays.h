// Stand-ins for the overlays of GRIB, registered with the chart view and the tile loader like the real ones; they draw nothing and can log their calls.
#ifndef NAUTIVA_STUBS_OVERLAYS_H
#define NAUTIVA_STUBS_OVERLAYS_H

#include <stdint.h>

#include "charts/grid.h"
#include "charts/records.h"
#include "base/conf.h"

struct view_st;    // chart view (charts/view.h)
struct loader_st;  // tile loader (charts/loader.h)

// ---- Manager records. The chart side reads only the fields named here. ----

// GRIB manager of the GRIB window; the view holds a pointer and reads nothing.
struct grib_mgr_st {
  int32_t flags;
};

// ---- Registration (each is replaced by its subsystem's own when that lands) ----

#define GRIB_OVERLAY "weather"  // row names in the view's and loader's overlay tables

// Registers the current GRIB item's drawing with the frame composer (frame pass, left out while
// dragging, no key: a frame showing it is composed anew). 0; -1 for a null manager or view.
int GribRegisterOverlay(grib_mgr_st *gribs, view_st *view);

// ---- GRIB ----

// Draws the current GRIB item. Does nothing without a view or manager (0).
int GribViewDraw(view_st *view, grib_mgr_st *gribs);

// ---- Call log, for tests ----
// While recording, every stand-in call with non-null arguments appends its function name and
// whether the view's drawing context was set (view drawers) or the tile had a surface (tile
// drawers). Thread-safe; at most OVERLAY_LOG_MAX entries are kept.

#define OVERLAY_LOG_MAX 512

struct overlay_call_st {
  const char *name;  // function name, static text
  int has_target;    // 1 when view->cr was set (view drawers) or the tile had a surface
};

// Appends one entry while recording.
void OverlayLogCall(const char *name, int has_target);
// Empties the log and starts recording.
void OverlayLogStart(void);
// Stops recording; the entries stay readable.
void OverlayLogStop(void);
// Empties the log.
void OverlayLogClear(void);
// Number of entries.
int OverlayLogCount(void);
// Copies entry i into out; 0, or -1 for an index outside the log or a null out.
int OverlayLogGet(int i, overlay_call_st *out);

#endif
