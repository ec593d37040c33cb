// Activation and editing of objects on the chart: clicks, pointer moves, edit modes, Escape and Delete.
#include <wx/event.h>

#include "charts/selector.h"
#include "base/rc.h"
#include "routes/rtwpmgr.h"
#include "s57/navaid.h"
#include "ship/aisdraw.h"
#include "ship/shipdraw.h"
#include "routes/rwpedit.h"
#include "poi/poi.h"
#include "tides/tidemgr.h"
#include "ui/tidemgr.h"
#include "ui/gribmanager.h"
#include "uirules/cmdids.h"
#include "uirules/cmdtable.h"
#include "uirules/editrules.h"
#include "ui/mapbubble.h"
#include "ui/mapmenu.h"
#include "ui/aislist.h"
#include "ui/mapview.h"
#include "ui/routemgr.h"

namespace {

const uint32_t kTouchControls = 0x1000;  // "MF"
// Bubble ids that button() looks up. The mode change reports the buttons' new positions as down33
// and down34, so these numbers and those field names belong together.
const int kWaypointButton = 33, kRouteButton = 34;

mapViewFrame *frameOf(void *user) { return (mapViewFrame *)user; }

// On macOS ControlDown reports the Command key and RawControlDown the Control key. Elsewhere both
// report Control, so a Ctrl press there sets EDIT_MOD_CTRL and EDIT_MOD_RAW_CONTROL together.
int modifiersOf(const wxMouseEvent &event) {
  int m = 0;
  if (event.ControlDown()) m |= EDIT_MOD_CTRL;
  if (event.ShiftDown()) m |= EDIT_MOD_SHIFT;
  if (event.RawControlDown()) m |= EDIT_MOD_RAW_CONTROL;
  return m;
}

// Needs the ship loop, the AIS table and the loop's SHIP_L_AIS flag before the table's own flag
// counts. That flag is read under the table's lock; the answer is a snapshot, since the lock is
// released before it is used.
bool aisTakesPresses(mapViewFrame *f) {
  if (!f->shipLoop || !f->aisTable || !(shipLoopFlags(f->shipLoop) & SHIP_L_AIS)) return false;
  commAisLock(f->aisTable);
  bool on = (f->aisTable->flags & 0x1u) != 0;
  commAisUnlock(f->aisTable);
  return on;
}

// What the rules read of the window and its objects, now.
edit_state_st stateOf(mapViewFrame *f) {
  edit_state_st s = {};
  s.viewState = f->tick.viewState;
  s.tickCount = f->tick.tickCount;
  s.lastMoveTick = f->tick.lastMoveTick;
  s.uiState = f->tick.uiState;
  s.touch = (f->values.menuFlags & kTouchControls) != 0;
  // Mind the second argument: here 0 fills the "set" field and 1 the "active" one, while in the
  // route manager calls below 1 fills the "selected" field and 0 the "moving" one.
  s.anchorSet = shipIsAnchored(f->shipLoop, 0) != 0;
  s.anchorActive = shipIsAnchored(f->shipLoop, 1) != 0;
  s.waypointSelected = RWPMgrHasCurrentWaypoint(f->rwpMgr, 1) != 0;
  s.waypointMoving = RWPMgrHasCurrentWaypoint(f->rwpMgr, 0) != 0;
  s.routePoint = RWPMgrRouteHasCurrentPoint(f->rwpMgr, 1) != 0;
  s.routePointMoving = RWPMgrRouteHasCurrentPoint(f->rwpMgr, 0) != 0;
  s.aisOffered = aisTakesPresses(f);
  s.navaidsOffered = f->conf && !(f->conf->chart_flags & CONF_CF_NO_NAVAID);
  s.tides = f->tideMgr != nullptr;
  s.pois = f->poiMgr != nullptr;
  return s;
}

// Copies back just these two fields; a change the rules make to another field of s is dropped.
// Whatever an operation wrote to the same two fields since stateOf is overwritten by the values in
// s.
void keepState(mapViewFrame *f, const edit_state_st &s) {
  f->tick.viewState = s.viewState;
  f->tick.lastMoveTick = s.lastMoveTick;
}

// The route manager window, when it exists and is shown, lists routes (and waypoints) anew.
void refreshRouteMgr(bool waypoints) {
  RouteMgr *w = ToolRegShownAs<RouteMgr>(ID_WIN_ROUTE_MGR);
  if (!w) return;
  w->RefreshRouteList(true);
  if (waypoints) w->RefreshWaypoints();
}

// A frame of the whole chart view, shown at once or when the background work completes.
void composeFrame(mapViewFrame *f) {
  if (!f->view || !f->initDone) return;
  // Three outcomes: 0 means the frame is ready and is painted now, RC_BAD_ARGUMENT neither paints
  // nor shows the busy sign, and any other code counts as background work, whose end
  // OnCheckRedrawEvent handles.
  int rc = S57ViewDrawD(f->view, 0);
  if (rc == 0)
    f->drawView(false);
  else if (rc != RC_BAD_ARGUMENT)
    f->setBusy(true);
}

mapBubble *button(int id) { return mapBubble::GetBubble(id, nullptr, nullptr, false, 0); }

// ---- The calls a click or press makes, at the last pointer position ----

int opSelector(void *user) {
  // The answer is read from sel_state after the click has been passed on, so 1 means that the
  // selection is now complete and 0 that it still waits for more, or that there is no view.
  mapViewFrame *f = frameOf(user);
  if (!f->view) return 0;
  SelectorClick(f->view, f->lastPointer.x, f->lastPointer.y);
  return (f->view->sel_state & SEL_COMPLETE) ? 1 : 0;
}

int opAnchor(void *user) {
  mapViewFrame *f = frameOf(user);
  return f->view ? shipAnchorActivateXY(f->shipLoop, f->view, f->lastPointer.x, f->lastPointer.y) : 0;
}

int opMark(void *user) {
  mapViewFrame *f = frameOf(user);
  return RWPMgrMarkActivateXY(f->view, f->rwpMgr, f->lastPointer.x, f->lastPointer.y);
}

// The click variant, used by DoActivateRW: it also refreshes the route manager window.
// opPressWaypoint makes the same activation for DoActivateOther without touching that window.
int opClickWaypoint(void *user, int flags) {
  mapViewFrame *f = frameOf(user);
  int rc = RWPMgrWaypointActivateXY(f->view, f->rwpMgr, f->lastPointer.x, f->lastPointer.y, flags);
  refreshRouteMgr(true);
  return rc;
}

int opPressWaypoint(void *user, int flags) {
  mapViewFrame *f = frameOf(user);
  return RWPMgrWaypointActivateXY(f->view, f->rwpMgr, f->lastPointer.x, f->lastPointer.y, flags);
}

// Passes 1, the value the Escape chain passes when it cancels a waypoint edit.
void opReleaseWaypoint(void *user) { RWPMgrWaypointPause(frameOf(user)->rwpMgr, 1); }

void opRoute(void *user, int flags) {
  mapViewFrame *f = frameOf(user);
  if (!f->rwpMgr) return;
  // Kept only to be compared with the current route afterwards and not dereferenced, so it does no
  // harm if the activation removes that route.
  route_st *before = RWPMgrGetCurrentRoute(f->rwpMgr);
  RWPMgrRouteActivateXY(f->view, f->rwpMgr, f->lastPointer.x, f->lastPointer.y, flags);
  if (RWPMgrGetCurrentRoute(f->rwpMgr) != before) {
    f->updateQRMenu();
    refreshRouteMgr(false);
  }
  // The route information follows the current point, not the route: it is hidden when a route is
  // current but none of its points is. The list refresh after it also covers an activation that
  // left the same route current.
  if (RWPMgrRouteHasCurrentPoint(f->rwpMgr, 1))
    f->showRouteInfo();
  else
    f->hideRouteInfo();
  refreshRouteMgr(false);
}

int opAis(void *user, uint32_t *mmsi) {
  mapViewFrame *f = frameOf(user);
  return aisActivateXY(f->view, f->aisTable, f->lastPointer.x, f->lastPointer.y, 1, mmsi);
}

int opNavaid(void *user) {
  mapViewFrame *f = frameOf(user);
  return NavaidActivateXY(f->view, f->cellMgr, f->lastPointer.x, f->lastPointer.y);
}

int opTide(void *user) {
  mapViewFrame *f = frameOf(user);
  return TDMActivateXY(f->view, f->tideMgr, f->lastPointer.x, f->lastPointer.y);
}

int opPoi(void *user) {
  mapViewFrame *f = frameOf(user);
  return POIActivateXY(f->view, f->poiMgr, f->lastPointer.x, f->lastPointer.y);
}

// The Escape chain. menuEnds: closing an open touch menu is all that happens (the Escape key and
// button); otherwise the menu closes and the chain goes on, so that an edit-mode change always ends
// the pending edit.
void escape(mapViewFrame *f, bool cancel, bool skipWaypoint, bool resumeFollow, bool menuEnds) {
  bool menuClosed = mapMenu::Rollback(false);
  edit_state_st s = stateOf(f);
  // With menuEnds true and a menu just closed, the rules are told that the Escape is used up.
  // DoEditMode passes false, so the first argument is false there even if a menu was closed.
  int step = EditEscStep(&s, menuEnds && menuClosed, skipWaypoint, resumeFollow);
  // Written back before the switch, so that the calls below see the new view state and their own
  // changes to it are not overwritten.
  keepState(f, s);
  switch (step) {
    case EDIT_SELECTION:
      SelectorCancel(f->view);
      f->ClearCursor(-1);
      f->redrawRoutes();
      break;
    case EDIT_ANCHOR:
      shipAnchorPause(f->shipLoop);
      f->redrawRoutes();
      break;
    case EDIT_WAYPOINT:
      RWPMgrWaypointPause(f->rwpMgr, cancel ? 1 : 0);
      f->redrawRoutes();
      break;
    case EDIT_ROUTE:
      RWPMgrRoutePause(f->rwpMgr, cancel ? 1 : 0);
      f->redrawRoutes();
      refreshRouteMgr(false);
      break;
    default: break;
  }
}

}  // namespace

// Takes a snapshot of the state, lets EditActivateRW choose among the operations filled in here,
// then applies its result. The AIS, navaid, tide and POI entries stay null; they belong to
// DoActivateOther. The return value tells the caller whether the click was taken.
bool mapViewFrame::DoActivateRW(wxMouseEvent &event) {
  edit_state_st s = stateOf(this);
  edit_ops_st ops = {};
  ops.user = this;
  ops.selectorClick = opSelector;
  ops.anchorActivate = opAnchor;
  ops.markActivate = opMark;
  ops.waypointActivate = opClickWaypoint;
  ops.waypointRelease = opReleaseWaypoint;
  ops.routeActivate = opRoute;
  edit_result_st r = EditActivateRW(&s, modifiersOf(event), event.Dragging(), &ops);
  keepState(this, s);
  if (r.clearCursor) ClearCursor(-1);
  if (r.redraw) redrawRoutes();
  return r.taken;
}

// The counterpart of DoActivateRW for the other chart objects. There is no keepState here, so
// anything the rules change in s is lost; only the result struct has an effect.
void mapViewFrame::DoActivateOther(wxMouseEvent &event) {
  edit_state_st s = stateOf(this);
  edit_ops_st ops = {};
  ops.user = this;
  ops.waypointActivate = opPressWaypoint;
  ops.aisActivate = opAis;
  ops.navaidActivate = opNavaid;
  ops.tideActivate = opTide;
  ops.poiActivate = opPoi;
  edit_result_st r = EditActivateOther(&s, modifiersOf(event), &ops);
  // An mmsi of 0 stands for no ship, and then the list window is not even looked up. A ship the
  // list already shows is not set again.
  AisList *ais = r.mmsi != 0 ? ToolRegShownAs<AisList>(ID_WIN_AIS_LIST) : nullptr;
  if (ais && ais->GetMMSI() != r.mmsi) ais->SetMMSI(r.mmsi);
  if (r.redraw) composeFrame(this);
  TideMgr *tides = r.tideHit ? ToolRegShownAs<TideMgr>(ID_WIN_TIDE_MGR) : nullptr;
  if (tides) tides->SetStation(false, false);
}

// The GRIB window gets the pointer position on each call, whether or not something is being moved.
// EditMotion then names the one object that follows the pointer.
void mapViewFrame::DoMotion() {
  if (GribManager *w = ToolRegShownAs<GribManager>(ID_WIN_GRIB_MGR)) w->PointInfo(pointerLon, pointerLat);
  edit_state_st s = stateOf(this);
  int x = lastPointer.x, y = lastPointer.y;
  switch (EditMotion(&s)) {
    case EDIT_SELECTION: SelectorMove(view, x, y); break;
    case EDIT_ANCHOR: shipAnchorMoveXY(shipLoop, view, x, y); break;
    case EDIT_WAYPOINT: RWPMgrWaypointMoveXY(view, rwpMgr, x, y); break;
    case EDIT_ROUTE: RWPMgrRouteMoveXY(view, rwpMgr, x, y); break;
    // Nothing is being moved: leaves without a redraw and without keeping s.
    default: return;
  }
  redrawRoutes();
  keepState(this, s);
}

// A mode of 0 asks for no edit mode. If either button is absent nothing changes, not even uiState,
// so the mode and the buttons cannot drift apart.
void mapViewFrame::DoEditMode(int mode) {
  mapBubble *wpt = button(kWaypointButton), *rt = button(kRouteButton);
  if (!wpt || !rt) return;
  edit_mode_change_st c = EditModeChange(tick.uiState, mode);
  // Runs before uiState is replaced, so the Escape chain still reads the old mode while it ends
  // the pending edit.
  if (c.esc) escape(this, c.cancel, c.skipWaypoint, false, false);
  tick.uiState = c.uiState;
  // The pressed toggle has already flipped itself, so setDown goes only to a button whose position
  // differs from the new mode.
  if (wpt->isDown() != c.down33) wpt->setDown(c.down33);
  if (rt->isDown() != c.down34) rt->setDown(c.down34);
}

void mapViewFrame::DoEsc(bool cancel, bool skipWaypoint, bool resumeFollow) {
  escape(this, cancel, skipWaypoint, resumeFollow, true);
}

// The rules choose between the current waypoint and the current route. The deletion comes first,
// so that the redraw and the window's lists are made from the remaining data.
void mapViewFrame::DoDelete() {
  edit_state_st s = stateOf(this);
  switch (EditDeleteStep(&s)) {
    case EDIT_WAYPOINT:
      RWPMgrWaypointDeleteCurrent(rwpMgr);
      redrawRoutes();
      if (RouteMgr *w = ToolRegShownAs<RouteMgr>(ID_WIN_ROUTE_MGR)) {
        w->RefreshWaypoints();
        w->RefreshWaypointTagList();
        w->RefreshRouteList(true);
      }
      break;
    case EDIT_ROUTE:
      RWPMgrRouteDeleteCurrent(rwpMgr);
      redrawRoutes();
      refreshRouteMgr(false);
      break;
    default: break;
  }
}

// Draws with VIEW_DRAW_TOP instead of composing the whole chart, then paints at once. While a
// background redraw is pending, drawView shows the kept copy of the last frame.
void mapViewFrame::redrawRoutes() {
  if (!view || !initDone) return;
  S57ViewDrawD(view, VIEW_DRAW_TOP);
  drawView(false);
}

void mapViewFrame::DoRouteReverse() {
  if (!rwpMgr) return;
  RWPMgrRouteReverse(rwpMgr);
  redrawRoutes();
  refreshRouteMgr(false);
  // The reversal is noted as a user move at the current tick, in the same two fields that
  // keepState writes.
  tick.viewState |= VS_USER_MOVED;
  tick.lastMoveTick = tick.tickCount;
}

void mapViewFrame::DoQuickRouteClear() {
  if (!rwpMgr) return;
  // Hidden before the route is cleared, so the information does not outlive the route it
  // describes. DoRouteClear keeps the same order.
  hideRouteInfo();
  RWPMgrRouteClearQR(rwpMgr);
  redrawRoutes();
  refreshRouteMgr(false);
}

void mapViewFrame::DoRouteClear() {
  if (!rwpMgr) return;
  hideRouteInfo();
  RWPMgrRouteClear(rwpMgr);
  redrawRoutes();
  refreshRouteMgr(false);
}

void mapViewFrame::OnUi(wxCommandEvent &event) {
  // The trace takes the extra long value when it is not 0 and the int value otherwise.
  CmdTraceNote(&cmdTrace, CMD_H_UI, event.GetId(), event.GetExtraLong() ? event.GetExtraLong() : event.GetInt());
  mapBubble *b;
  switch (event.GetId()) {
    case ID_UI_ESC: DoEsc(true, false, true); break;
    case ID_UI_BUTTONS: showUiOvl(); break;
    // The toggles flipped their own state before they posted the command.
    case ID_UI_WPT_EDIT:
      // isDown is therefore the state the user wants: down enters the waypoint mode, up passes 0
      // to leave it.
      if ((b = button(kWaypointButton))) DoEditMode(b->isDown() ? EDIT_MODE_WAYPOINTS : 0);
      break;
    case ID_UI_RT_EDIT:
      if ((b = button(kRouteButton))) DoEditMode(b->isDown() ? EDIT_MODE_ROUTES : 0);
      break;
    case ID_UI_DELETE: DoDelete(); break;
    case ID_UI_RT_CLEAR: DoRouteClear(); break;
    // Skipped, so that other handlers still get a command not listed here.
    default: event.Skip(); break;
  }
}
