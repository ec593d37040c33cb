// Activation and editing of objects on the chart: clicks, pointer moves, edit modes, Escape and Delete.
#include <wx/event.h>

#include "routes/rtwpmgr.h"
#include "ui/cmdids.h"
#include "ui/cmdtable.h"
#include "ui/mapmenu.h"
#include "ui/mapview.h"

bool mapViewFrame::DoActivateRW(wxMouseEvent &) { return false; }

void mapViewFrame::DoActivateOther(wxMouseEvent &) {}

void mapViewFrame::DoMotion() {}

void mapViewFrame::DoEditMode(int) {}

void mapViewFrame::DoEsc(bool, bool, bool) {}

void mapViewFrame::DoDelete() {}

void mapViewFrame::redrawRoutes() {
  if (!view || !initDone) return;
  S57ViewDrawD(view, VIEW_DRAW_TOP);
  drawView(false);
}

void mapViewFrame::DoRouteReverse() {
  if (!rwpMgr) return;
  RWPMgrRouteReverse(rwpMgr);
  redrawRoutes();
  tick.viewState |= VS_USER_MOVED;
  tick.lastMoveTick = tick.tickCount;
}

void mapViewFrame::DoQuickRouteClear() {
  if (!rwpMgr) return;
  hideRouteInfo();
  RWPMgrRouteClearQR(rwpMgr);
  redrawRoutes();
}

void mapViewFrame::DoRouteClear() {
  if (!rwpMgr) return;
  hideRouteInfo();
  RWPMgrRouteClear(rwpMgr);
  redrawRoutes();
}

void mapViewFrame::OnUi(wxCommandEvent &event) {
  CmdTraceNote(&cmdTrace, CMD_H_UI, event.GetId(), event.GetExtraLong() ? event.GetExtraLong() : event.GetInt());
  if (event.GetId() == ID_UI_ESC && mapMenu::Rollback(false)) return;
  if (event.GetId() == ID_UI_BUTTONS) showUiOvl();
}
