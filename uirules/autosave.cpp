// Saving a file shortly after each change of what it holds.
#include "uirules/autosave.h"

#include "base/log.h"
#include "routes/rwpfile.h"

// Decides when changed data is to be saved, by comparing a key of the data with the key last
// saved. AutosaveTake sets the starting point, AutosaveDue counts checks, and AutosaveDone must
// follow each save to record its result. RouteAutosaveStep runs that sequence for the route file.
int AutosaveTake(autosave_st *state, uint64_t key) {
  if (!state) return -1;
  state->saved_key = state->seen_key = key;
  state->started = 1;
  state->quiet = state->pending = 0;
  return 0;
}

int AutosaveDue(autosave_st *state, uint64_t key, int quiet, int most) {
  if (!state) return -1;
  if (!state->started) {
    AutosaveTake(state, key);
    return 0;
  }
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
  return state->quiet >= quiet || state->pending >= most ? 1 : 0;
}

int AutosaveDone(autosave_st *state, uint64_t key, int rc, int most) {
  if (!state) return -1;
  state->last_rc = rc;
  if (rc == 0) {
    state->saved_key = key;
    state->pending = state->quiet = 0;
    state->failures = 0;
    return 0;
  }
  state->pending = 0;
  // The negative start keeps unchanged data from being due after a few quiet checks: with most 10,
  // pending reaches 10 just as quiet climbs from -10 to 0. A new key resets quiet to 0.
  state->quiet = -most;
  return state->failures++ == 0 ? 1 : 0;
}

int RouteAutosaveMark(route_autosave_st *state, rtwpmgr_st *mgr) {
  uint64_t key = 0;
  if (!state || RWPMgrRouteKey(mgr, &key) != 0) return -1;
  return AutosaveTake(state, key);
}

int RouteAutosaveStep(route_autosave_st *state, rtwpmgr_st *mgr) {
  if (!state || !mgr) return -1;
  if (!state->started) return RouteAutosaveMark(state, mgr);
  uint64_t key = 0;
  if (RWPMgrRouteKey(mgr, &key) != 0) return -1;
  if (AutosaveDue(state, key, ROUTE_AUTOSAVE_QUIET, ROUTE_AUTOSAVE_MOST) != 1) return 0;
  int rc = RWPMgrSave(mgr);
  // Tried again later; said once in the log, and the exit save reports it to the user.
  if (AutosaveDone(state, key, rc, ROUTE_AUTOSAVE_MOST) == 1)
    rc_log_output(RC_LOG_ERROR, "routes: route file not saved (%d)\n", rc);
  return rc == 0 ? 1 : rc;
}
