// Key presses in the chart window: the key table's actions carried out on the view, routes and waypoints.
#include <wx/event.h>

#include "routes/rtwpmgr.h"
#include "base/rc.h"
#include "uirules/cmdids.h"
#include "uirules/keytable.h"
#include "ui/mapview.h"

namespace {

// Turns one key press in the chart window into one action on the view, a waypoint or a route.
// OnKeyDown packs the state that affects the choice into a small struct, asks MapKeyLookup for an
// action and carries it out in a switch. Handled keys end with a status line refresh, while a
// skipped key returns early and goes on to other handlers.
const unsigned kTouchControls = 0x1000;  // "MF"
const uint32_t kNorthUp = 0x400;         // "SF": course up is off

int modifiersOf(const wxKeyEvent &event) {
  int m = 0;
  if (event.AltDown()) m |= KM_ALT;
  if (event.ControlDown()) m |= KM_CONTROL;
  if (event.ShiftDown()) m |= KM_SHIFT;
  if (event.MetaDown()) m |= KM_META;
  if (event.RawControlDown()) m |= KM_RAW_CONTROL;
  return m;
}

}  // namespace

void mapViewFrame::rotateByKey(int rotation) {
  if (!view) return;
  // The angle is absolute: OnKeyDown adds the step to the grid's rotation first, so 90 with a step
  // of 5 arrives as 95, and north up passes 0.
  int rc = viewTransform(view, 0, rotation, 1, 10);
  if (rc == RC_NOT_FOUND)
    setBusy(true);
  else if (rc == 0)
    drawView(false);
  setStatusCourse();
  // With the north-up bit clear, turning marks the view as moved by the user; otherwise only an
  // existing mark gets a fresh tick.
  if (conf && !(conf->show_flags & kNorthUp)) {
    tick.viewState |= VS_USER_MOVED;
    tick.lastMoveTick = tick.tickCount;
  } else if (tick.viewState & VS_USER_MOVED) {
    tick.lastMoveTick = tick.tickCount;
  }
}

void mapViewFrame::OnKeyDown(wxKeyEvent &event) {
  if (!IsEnabled()) return;
  wpoint_st *selected = (rwpMgr && RWPMgrHasCurrentWaypoint(rwpMgr, 1)) ? rwpMgr->cur_wpt : nullptr;
  key_state_st st = {values.zoomIndex, selected != nullptr, (values.menuFlags & kTouchControls) != 0};
  key_result_st r = MapKeyLookup(event.GetKeyCode(), modifiersOf(event), &st);
  int rotation = grid ? (int)grid->rotation : 0;
  switch (r.action) {
    case KA_SKIP: event.Skip(); return;
    case KA_DELETE: DoDelete(); break;
    case KA_ESCAPE: DoEsc(true, false, true); break;
    case KA_FULL_SCREEN: DoFullScreen(false, true); break;
    case KA_EDIT_WAYPOINT: DoEditWaypoint(selected); break;
    case KA_WAYPOINT_AT_SHIP: DoSetWaypointAtShip(); break;
    case KA_ZOOM:
      // The parameter is the new zoom index itself, not a step.
      values.zoomIndex = r.param;
      updateZoomOvlLevel();
      rescaleView(0, false);
      break;
    case KA_ROTATE: rotateByKey(rotation + r.param); break;
    case KA_NORTH_UP: rotateByKey(0); break;
    // The queue takes ownership of the event and delivers it after this handler has returned.
    case KA_POST: wxQueueEvent(this, new wxCommandEvent(wxEVT_MENU, r.param)); break;
    case KA_QROUTES_CLEAR: DoQuickRouteClear(); break;
    case KA_ROUTE_CLEAR: DoRouteClear(); break;
    case KA_ROUTE_REVERSE: DoRouteReverse(); break;
    case KA_SYMBOL:
      if (selected && !(selected->flags & WPT_F_TARGET)) {
        selected->icon = MapKeySymbolStep(selected->icon, r.param);
        redrawRoutes();
      }
      break;
    case KA_PAN: moveView(r.dx, r.dy); break;
    default: break;  // KA_NOTHING
  }
  setStatusLL();
}
