// Saving the route file shortly after each change of routes, waypoints or tags.
#include "ui/autosave.h"

#include "base/log.h"
#include "routes/rwpfile.h"

int RouteAutosaveMark(route_autosave_st *state, rtwpmgr_st *mgr) {
  uint64_t key = 0;
  if (!state || RWPMgrRouteKey(mgr, &key) != 0) return -1;
  state->saved_key = state->seen_key = key;
  state->started = 1;
  state->quiet = state->pending = 0;
  return 0;
}

int RouteAutosaveStep(route_autosave_st *state, rtwpmgr_st *mgr) {
  if (!state || !mgr) return -1;
  if (!state->started) return RouteAutosaveMark(state, mgr);
  uint64_t key = 0;
  if (RWPMgrRouteKey(mgr, &key) != 0) return -1;
  if (key == state->saved_key) {
    state->seen_key = key;
    state->quiet = state->pending = 0;
    return 0;
  }
  if (key != state->seen_key) {
    state->seen_key = key;
    state->quiet = 0;
  } else {
    state->quiet++;
  }
  state->pending++;
  if (state->quiet < ROUTE_AUTOSAVE_QUIET && state->pending < ROUTE_AUTOSAVE_MOST) return 0;
  int rc = RWPMgrSave(mgr);
  state->last_rc = rc;
  if (rc == 0) {
    state->saved_key = key;
    state->pending = state->quiet = 0;
    state->failures = 0;
    return 1;
  }
  // Tried again later; said once in the log, and the exit save reports it to the user.
  if (state->failures++ == 0)
    rc_log_output(RC_LOG_ERROR, "routes: route file not saved (%d)\n", rc);
  state->pending = 0;
  state->quiet = -ROUTE_AUTOSAVE_MOST;
  return rc;
}
