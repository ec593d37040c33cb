// Saving the route file shortly after each change of routes, waypoints or tags (GUI thread).
#ifndef NAUTIVA_UI_AUTOSAVE_H
#define NAUTIVA_UI_AUTOSAVE_H

#include <stdint.h>

struct rtwpmgr_st;

// Checks without a change before a changed route file is saved, and checks at most from the
// first unsaved change to its save (changes that go on, such as a waypoint dragged for long).
#define ROUTE_AUTOSAVE_QUIET 2
#define ROUTE_AUTOSAVE_MOST 10

// The state of the deferred save; zero-filled by its owner.
struct route_autosave_st {
  uint64_t saved_key;  // RWPMgrRouteKey of the data last saved (or found at the first check)
  uint64_t seen_key;   // the key at the last check
  int32_t started;     // saved_key is set
  int32_t quiet;       // checks since the key last changed
  int32_t pending;     // checks since the first change not saved
  int32_t last_rc;     // result of the last save
  int32_t failures;    // saves failed in a row
};

// One check, about once a second on the GUI thread: the first call takes the loaded data as
// saved; afterwards a change is saved (RWPMgrSave) once the data held still for
// ROUTE_AUTOSAVE_QUIET checks, or after ROUTE_AUTOSAVE_MOST checks however it changes. A failed
// save is tried again ROUTE_AUTOSAVE_MOST checks later. 1 when it saved, 0 nothing to do, the
// save's negative code when it failed; -1 for a null argument.
int RouteAutosaveStep(route_autosave_st *state, rtwpmgr_st *mgr);

// Takes the data as saved now (after a save done elsewhere). 0; -1.
int RouteAutosaveMark(route_autosave_st *state, rtwpmgr_st *mgr);

#endif
