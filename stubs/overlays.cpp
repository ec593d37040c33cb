// Stand-ins for the overlay drawers of GRIB, with a call log for tests.
#include "stubs/overlays.h"

#include <pthread.h>
#include <string.h>

#include "base/rc.h"
#include "charts/loader.h"
#include "charts/view.h"

// Records drawer calls in a fixed array; one mutex guards it together with its count and on/off
// switch. GribRegisterOverlay enters gribDraw in the view's overlay table, and through it
// GribViewDraw logs its name and draws nothing. Calls made before OverlayLogStart or after
// OverlayLogStop leave no entry.
static pthread_mutex_t log_lock = PTHREAD_MUTEX_INITIALIZER;
static overlay_call_st log_calls[OVERLAY_LOG_MAX];
static int log_count;
static int log_on;

void OverlayLogCall(const char *name, int has_target) {
  pthread_mutex_lock(&log_lock);
  // A full log drops new calls, so the first 512 are the ones kept.
  if (log_on && log_count < OVERLAY_LOG_MAX) {
    // Only the pointer is stored, so name must outlive the log, as a string literal does.
    log_calls[log_count].name = name;
    log_calls[log_count].has_target = has_target;
    log_count++;
  }
  pthread_mutex_unlock(&log_lock);
}

static void log_view(const char *name, const view_st *view) { OverlayLogCall(name, view->cr != nullptr); }

void OverlayLogStart(void) {
  pthread_mutex_lock(&log_lock);
  log_count = 0;
  log_on = 1;
  pthread_mutex_unlock(&log_lock);
}

void OverlayLogStop(void) {
  pthread_mutex_lock(&log_lock);
  log_on = 0;
  pthread_mutex_unlock(&log_lock);
}

void OverlayLogClear(void) {
  pthread_mutex_lock(&log_lock);
  // log_on is left alone, so a running recording goes on from entry 0.
  log_count = 0;
  pthread_mutex_unlock(&log_lock);
}

int OverlayLogCount(void) {
  pthread_mutex_lock(&log_lock);
  int n = log_count;
  pthread_mutex_unlock(&log_lock);
  return n;
}

int OverlayLogGet(int i, overlay_call_st *out) {
  if (!out) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&log_lock);
  int rc = -1;
  if (i >= 0 && i < log_count) {
    *out = log_calls[i];
    rc = 0;
  }
  pthread_mutex_unlock(&log_lock);
  return rc;
}

int GribViewDraw(view_st *view, grib_mgr_st *gribs) {
  if (!view || !gribs) return 0;
  log_view("GribViewDraw", view);
  return 0;
}

// ---- Registration ----

static int gribDraw(view_st *view, void *gribs) { return GribViewDraw(view, (grib_mgr_st *)gribs); }

int GribRegisterOverlay(grib_mgr_st *gribs, view_st *view) {
  if (!gribs || !view) return RC_BAD_ARGUMENT;
  ovl_row_st row = {};
  row.name = GRIB_OVERLAY;
  row.order = OVL_ORDER_WEATHER;
  row.pass = VIEW_OVERLAYS_FRAME;
  row.layer = -1;
  row.flags = OVL_NOT_DRAGGING;
  row.draw = gribDraw;
  // This is the pointer gribDraw casts back, so gribs must live as long as the row is in use.
  row.rec = gribs;
  return ViewOverlayRegister(view, &row);
}
