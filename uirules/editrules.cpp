// Window-free rules of editing on the chart: which object takes a click or press, pointer moves, edit modes, Escape and Delete.
#include "uirules/editrules.h"

namespace {

// Decides which chart object a click, press, pointer move, Escape or Delete goes to, working on a
// snapshot of the window state and a table of callbacks. A click or press calls the callbacks in a
// fixed order, and the result says what took it. The rules for pointer moves, Escape and Delete
// call nothing: they return a step code, and acting on it is left to the caller. Of the snapshot
// only viewState and lastMoveTick are written, so the other flags must be current before each
// call.
const uint32_t kSelect1 = 0x08, kSelect2 = 0x10, kUserMoved = 0x40, kRecenter = 0x80;

uint32_t mode(const edit_state_st *s) { return s->uiState & EDIT_MODE_MASK; }

// EditEscStep later tests this bit to decide whether Escape may recentre, and EditMotion refreshes
// the tick only while it is set.
void userMoved(edit_state_st *s) {
  s->viewState |= kUserMoved;
  s->lastMoveTick = s->tickCount;
}

}  // namespace

edit_result_st EditActivateRW(edit_state_st *s, int modifiers, bool dragMotion, const edit_ops_st *ops) {
  edit_result_st r = {};
  bool ctrl = (modifiers & EDIT_MOD_CTRL) != 0, shift = (modifiers & EDIT_MOD_SHIFT) != 0;
  bool raw = (modifiers & EDIT_MOD_RAW_CONTROL) != 0;
  uint32_t m = mode(s);
  // 1. The area selection, when it takes clicks.
  if ((s->viewState & kSelect2) && !ctrl && !shift && !raw && !dragMotion) {
    // Completion clears only kSelect2, so later clicks and moves pass the selection by; kSelect1
    // stays until Escape clears it.
    if (ops->selectorClick && ops->selectorClick(ops->user) == 1) {
      s->viewState &= ~kSelect2;
      r.clearCursor = true;
    }
    userMoved(s);
    r.taken = r.redraw = true;
    r.step = EDIT_SELECTION;
    return r;
  }
  // 2. The anchor circle.
  if (s->anchorSet && !ctrl && !shift && m == 0 && ops->anchorActivate && ops->anchorActivate(ops->user) > 0) {
    userMoved(s);
    r.taken = r.redraw = true;
    r.step = EDIT_ANCHOR;
    return r;
  }
  // 3. The mark, with touch controls; the click goes on.
  bool markChanged = false;
  // This needs mode 0 without Ctrl or Shift, which makes the conditions of steps 4 and 5 false, so
  // a changed mark reaches step 6.
  if (s->touch && !ctrl && !shift && m == 0 && ops->markActivate) markChanged = ops->markActivate(ops->user) > 0;
  // 4. Waypoints.
  if (!s->routePoint && m != EDIT_MODE_ROUTES && (m == EDIT_MODE_WAYPOINTS || ctrl)) {
    if (ops->waypointActivate) ops->waypointActivate(ops->user, m == EDIT_MODE_WAYPOINTS ? EDIT_WPT_HOLD : 0);
    userMoved(s);
    r.taken = r.redraw = true;
    r.step = EDIT_WAYPOINT;
    return r;
  }
  // 5. Routes.
  if (!s->waypointMoving && m != EDIT_MODE_WAYPOINTS && (m == EDIT_MODE_ROUTES || shift)) {
    // The waypoint can only be a paused one here, as a moving one skips this step.
    if (s->waypointSelected && ops->waypointRelease) ops->waypointRelease(ops->user);
    if (ops->routeActivate)
      ops->routeActivate(ops->user, m == EDIT_MODE_ROUTES ? (EDIT_RT_START | EDIT_RT_KEEP) : EDIT_RT_START);
    userMoved(s);
    r.taken = r.redraw = true;
    r.step = EDIT_ROUTE;
    return r;
  }
  // 6. Only the mark changed.
  if (markChanged) {
    r.taken = r.redraw = true;
    r.step = EDIT_MARK;
  }
  return r;
}

bool EditPressActivates(const edit_state_st *s) {
  return !s->waypointMoving && !s->routePointMoving && !s->anchorActive;
}

edit_result_st EditActivateOther(const edit_state_st *s, int modifiers, const edit_ops_st *ops) {
  edit_result_st r = {};
  bool ctrl = (modifiers & EDIT_MOD_CTRL) != 0, shift = (modifiers & EDIT_MOD_SHIFT) != 0;
  if (!ctrl && !shift && mode(s) == 0 && ops->waypointActivate &&
      ops->waypointActivate(ops->user, EDIT_WPT_PICK_ONLY | EDIT_WPT_SELECT) > 0)
    r.taken = true;
  // A result of 0 takes the press without naming a target. The step stays EDIT_NONE for AIS
  // targets and waypoints, so callers must test taken.
  if (s->aisOffered && ops->aisActivate) {
    uint32_t mmsi = 0;
    int rc = ops->aisActivate(ops->user, &mmsi);
    if (rc >= 0) r.taken = true;
    if (rc > 0) r.mmsi = mmsi;
  }
  bool navaid = false;
  if (s->navaidsOffered && ops->navaidActivate) navaid = ops->navaidActivate(ops->user) == 0;
  if (!navaid && s->tides && ops->tideActivate) r.tideHit = ops->tideActivate(ops->user) == 0;
  bool poi = false;
  if (!navaid && !r.tideHit && s->pois && ops->poiActivate) poi = ops->poiActivate(ops->user) == 0;
  if (navaid || r.tideHit || poi) r.taken = true;
  r.redraw = r.taken;
  r.step = navaid ? EDIT_NAVAID : r.tideHit ? EDIT_TIDE : poi ? EDIT_POI : EDIT_NONE;
  return r;
}

int EditMotion(edit_state_st *s) {
  int step = EDIT_NONE;
  if (s->viewState & kSelect2)
    step = EDIT_SELECTION;
  else if (s->anchorActive)
    step = EDIT_ANCHOR;
  else if (s->waypointMoving)
    step = EDIT_WAYPOINT;
  else if (s->routePointMoving)
    step = EDIT_ROUTE;
  // Motion prolongs an existing user move but never starts one.
  if (step != EDIT_NONE && (s->viewState & kUserMoved)) s->lastMoveTick = s->tickCount;
  return step;
}

edit_mode_change_st EditModeChange(uint32_t uiState, int requested) {
  edit_mode_change_st c = {};
  uint32_t cur = uiState & EDIT_MODE_MASK, want = (uint32_t)requested & EDIT_MODE_MASK;
  // Both bits at once is no mode the buttons can show: taken as waypoint editing.
  if (want == EDIT_MODE_MASK) want = EDIT_MODE_WAYPOINTS;
  // From 0x10 to 0x20 esc is set without cancel; from 0 to 0x10 cancel and skipWaypoint are set
  // too.
  if (want != cur) {
    c.esc = true;
    c.cancel = cur == 0;
    c.skipWaypoint = want == EDIT_MODE_WAYPOINTS;
  }
  c.uiState = (uiState & ~EDIT_MODE_MASK) | want;
  c.down33 = want == EDIT_MODE_WAYPOINTS;
  c.down34 = want == EDIT_MODE_ROUTES;
  return c;
}

int EditEscStep(edit_state_st *s, bool menuClosed, bool skipWaypoint, bool resumeFollow) {
  if (menuClosed) return EDIT_MENU;
  // Testing kSelect1 lets Escape also end a completed selection, which has already lost kSelect2.
  if (s->viewState & kSelect1) {
    s->viewState &= ~(kSelect1 | kSelect2);
    return EDIT_SELECTION;
  }
  if (s->anchorActive) return EDIT_ANCHOR;
  if (!skipWaypoint && s->waypointSelected) return EDIT_WAYPOINT;
  if (s->routePoint) return EDIT_ROUTE;
  if (resumeFollow && (s->viewState & kUserMoved)) {
    // With 0x40 set the result holds 0x80 instead, so a second Escape does not ask for recentring
    // again.
    s->viewState = (s->viewState & ~(kUserMoved | kRecenter)) | kRecenter;
    return EDIT_RECENTER;
  }
  return EDIT_NONE;
}

int EditDeleteStep(const edit_state_st *s) {
  bool paused = s->waypointSelected && !s->waypointMoving;
  // Outside waypoint editing a paused waypoint is passed over, and a current route point is chosen
  // instead.
  if (s->waypointMoving || (paused && mode(s) == EDIT_MODE_WAYPOINTS)) return EDIT_WAYPOINT;
  if (s->routePoint) return EDIT_ROUTE;
  return EDIT_NONE;
}
