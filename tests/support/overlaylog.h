// Call log of the overlay drawers, for the chart view's order tests: recording overlays append their names.
#ifndef NAUTIVA_TESTS_SUPPORT_OVERLAYLOG_H
#define NAUTIVA_TESTS_SUPPORT_OVERLAYLOG_H

#include <stdint.h>

// ---- Call log, for tests ----
// While recording, every recorded call appends its function name and whether the view's
// drawing context was set (view drawers) or the tile had a surface (tile drawers). Thread-safe; at most OVERLAY_LOG_MAX entries are kept.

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
// Number of entries.
int OverlayLogCount(void);
// Copies entry i into out; 0, or -1 for an index outside the log or a null out.
int OverlayLogGet(int i, overlay_call_st *out);

#endif
