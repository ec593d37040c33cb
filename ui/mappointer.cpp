// Pointer input of the chart canvas: buttons, presses, clicks, drags and the wheel.
#include <wx/event.h>

#include "routes/rtwpmgr.h"
#include "ship/shipdraw.h"
#include "uirules/cmdids.h"
#include "ui/mapbubble.h"
#include "ui/mapmenu.h"
#include "ui/mapview.h"
#include "uirules/pointerrules.h"
#include "uirules/statustext.h"

namespace {

// Turns mouse events on the chart into presses, clicks, pans, zooms and recentring. OnMouse sorts
// the events and stores the position in lastPointer before calling the press and release handlers,
// which read it from there and not from the event. The pointer state they share with drags and the
// wheel links a press to what follows it.
const unsigned kTouchControls = 0x1000;  // "MF"
const unsigned kWheelPans = 0x2000;      // "MF": the wheel pans instead of zooming
const int kCursorButton = 6;             // wait cursor ended by a button

}  // namespace

// Open menus close first. Other objects are activated only while no waypoint or route point is
// current and the ship is not anchored, but the point information is updated either way.
void mapViewFrame::pointerPress(wxMouseEvent &event) {
  PointerPress(&pointer, lastPointer.x, lastPointer.y, tick.tickCount);
  mapMenu::Rollback(true);
  bool waypointMoving = rwpMgr && RWPMgrHasCurrentWaypoint(rwpMgr, 0);
  bool routePointMoving = rwpMgr && RWPMgrRouteHasCurrentPoint(rwpMgr, 0);
  bool anchorActive = shipLoop && shipIsAnchored(shipLoop, 1);
  if (!waypointMoving && !routePointMoving && !anchorActive) DoActivateOther(event);
  DoPointInfo();
}

void mapViewFrame::pointerRelease(wxMouseEvent &event) {
  int x, y;
  bool touch = (values.menuFlags & kTouchControls) != 0;
  int kind = PointerRelease(&pointer, lastPointer.x, lastPointer.y, tick.tickCount, touch ? 1 : 0, &x, &y);
  if (kind == PR_CLICK) {
    DoActivateRW(event);
  } else if (kind == PR_DOUBLE_TAP) {
    // The double tap's own position replaces the release position, in the event too, because
    // DoActivateRW is given the event.
    lastPointer = wxPoint(x, y);
    event.SetPosition(lastPointer);
    if (!DoActivateRW(event)) recenterView(x, y);
    setStatusLL();
  }
}

// Positive steps zoom in: -3 steps zoom out three levels, or fewer at the end of the range.
void mapViewFrame::pointerWheel(wxMouseEvent &event) {
  int axis = event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL ? POINTER_WHEEL_HORIZONTAL : POINTER_WHEEL_VERTICAL;
  int steps = PointerWheel(&pointer, axis, event.GetWheelRotation(), event.GetWheelDelta());
  if (steps == 0) return;
  if (!(values.menuFlags & kWheelPans)) {
    // Each step a deferred zoom two ticks ahead: quick steps add up to one rescale.
    for (int i = 0; i < (steps > 0 ? steps : -steps); i++) DoZoom(steps > 0, false, 2);
    return;
  }
  int dx, dy;
  PointerWheelPan(axis, steps, &dx, &dy);
  moveView(dx, dy);
  setStatusLL();
}

void mapViewFrame::OnMouse(wxMouseEvent &event) {
  wxPoint at = event.GetPosition();
  // Unless buttons are turned off, the bubble sees each event first, and one it takes goes no
  // further.
  if (conf && !(conf->chart_flags & CONF_CF_NO_BUTTONS) && mapBubble::OnMouse(event)) {
    lastPointer = at;
    ClearCursor(kCursorButton);
    return;
  }
  if (event.LeftUp()) {
    lastPointer = at;
    pointerRelease(event);
  } else if (event.Moving()) {
    lastPointer = at;
    double lon = pointerLon, lat = pointerLat;
    setStatusLL(&lon, &lat);
    pointerLon = lon;
    pointerLat = lat;
    DoMotion();
  } else if (event.LeftDown()) {
    lastPointer = lastPress = at;
    pointerPress(event);
  } else if (event.RightDown()) {
    lastPointer = lastPress = at;
    // Queued, so the menu command runs after this handler has returned.
    wxQueueEvent(this, new wxCommandEvent(wxEVT_MENU, ID_MENU_POPUP));
  } else if (event.MiddleDown()) {
    lastPointer = lastPress = at;
  } else if (event.LeftDClick()) {
    // With touch controls on, pointerRelease handles double taps; acting here as well could
    // recentre twice.
    if (values.menuFlags & kTouchControls) {
      event.Skip();
      return;
    }
    lastPointer = at;
    if (!DoActivateRW(event)) recenterView(at.x, at.y);
    setStatusLL();
  } else if (event.Dragging()) {
    lastPointer = at;
    int dx, dy;
    if (PointerDrag(&pointer, at.x, at.y, &dx, &dy)) {
      moveView(dx, dy);
      setStatusLL();
    }
  } else if (event.Entering()) {
    OnEnterWindow(event);
  } else if (event.Leaving()) {
    // nothing
  } else if (event.GetWheelRotation() != 0) {
    // Wheel events are known only by their rotation, so they are tested last.
    pointerWheel(event);
  }
}
