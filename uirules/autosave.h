// Saving a file shortly after each change of what it holds (GUI thread): the route file and the
// settings file.
#ifndef NAUTIVA_UIRULES_AUTOSAVE_H
#define NAUTIVA_UIRULES_AUTOSAVE_H

#include <stdint.h>

struct rtwpmgr_st;

// Checks without a change before a changed route file is saved, and checks at most from the
// first unsaved change to its save (changes that go on, such as a waypoint dragged for long).
#define ROUTE_AUTOSAVE_QUIET 2
#define ROUTE_AUTOSAVE_MOST 10
// The same for the settings file, one check a second.
#define SETTINGS_AUTOSAVE_QUIET 3
#define SETTINGS_AUTOSAVE_MOST 15

// The state of one deferred save, keyed by a fingerprint of the data; zero-filled by its owner.
struct autosave_st {
  uint64_t saved_key;  // the key of the data last saved (or found at the first check)
  uint64_t seen_key;   // the key at the last check
  int32_t started;     // saved_key is set
  int32_t quiet;       // checks since the key last changed
  int32_t pending;     // checks since the first change not saved
  int32_t last_rc;     // result of the last save
  int32_t failures;    // saves failed in a row
};
typedef autosave_st route_autosave_st;

// Takes key as the data saved now. 0; -1 for a null state.
int AutosaveTake(autosave_st *state, uint64_t key);

// One check with the data's key now: 1 when a save is due (the key differs from the one saved
// and held still for quiet checks, or most checks passed since the first unsaved change), else 0.
// The first check of a state not started takes key as saved. -1 for a null state.
int AutosaveDue(autosave_st *state, uint64_t key, int quiet, int most);

// Records the result rc of the save of key that AutosaveDue asked for. A failed save is tried
// again most checks later. 1 when rc is the first failure after a success (the one to tell), else
// 0; -1 for a null state.
int AutosaveDone(autosave_st *state, uint64_t key, int rc, int most);

// One check of the route file, about once a second: the first call takes the loaded data as
// saved; afterwards a change is saved (RWPMgrSave) once the data held still for
// ROUTE_AUTOSAVE_QUIET checks, or after ROUTE_AUTOSAVE_MOST checks however it changes. A failed
// save is tried again ROUTE_AUTOSAVE_MOST checks later. 1 when it saved, 0 nothing to do, the
// save's negative code when it failed; -1 for a null argument.
int RouteAutosaveStep(route_autosave_st *state, rtwpmgr_st *mgr);

// Takes the data as saved now (after a save done elsewhere). 0; -1.
int RouteAutosaveMark(route_autosave_st *state, rtwpmgr_st *mgr);

#endif
