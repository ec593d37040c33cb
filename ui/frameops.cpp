// Main window operations: preferences, information window, waypoint shortcuts, wait cursor, About.
#include <math.h>
#include <wx/cursor.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include "routes/rtwpmgr.h"
#include "ui/aboutlicense.h"
#include "ui/infoframe.h"
#include "ui/dialpane.h"
#include "ui/mapview.h"
#include "uirules/prefapply.h"
#include "ui/tidemgr.h"
#include "ui/wptedit.h"
#include "ui/prefdialog.h"

// Carries out main window commands that open dialogs or change what the chart view shows. The
// common path is to run a dialog or change a record, then redraw through S57ViewDrawD and
// drawView, the latter steps only when the view exists and initDone is set. Preferences are
// applied as a whole, and the returned effect record selects which parts are refreshed. The wait
// cursor functions share cursor, cursorId and cursorDepth, where an id of -1 means that no cursor
// is active.
void mapViewFrame::getPrefs() {
  prefDialog *dlg = new prefDialog(this, ID_WIN_PREFS, _("Preferences"), wxDefaultPosition, wxDefaultSize,
                                   wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxTAB_TRAVERSAL);
  if (PrefsDialogRun(dlg) != wxID_OK) {
    dlg->Destroy();
    return;
  }
  uint32_t oldMenuFlags = values.menuFlags;
  pref_effect_st e;
  // Must come before dlg->Destroy(), since it reads the dialog's values. The effect record e
  // drives all the refreshes below.
  PrefsApply(&dlg->values, conf, nmeaConf, &values, &e);
  tick.instrumentFlags = values.instrumentFlags;
  copyUnits();
  dlg->Destroy();
  if (e.touchChanged) {
    bool touch = (values.menuFlags & 0x1000u) != 0;
    PrefsTouchPixels(conf, touch);
    // Turning touch off also removes this flag from the route and waypoint manager; turning it on
    // leaves the flag alone.
    if (!touch && rwpMgr) rwpMgr->mark_flags &= ~RWP_MARK_SET;
  }
  (void)oldMenuFlags;
  if (e.statusSize) {
    updateStatusBar();
    DoResize(false);
  }
  if (e.infoOverlay) updateInfoOvl();
  if (e.infoPanel) {
    infoFrame *info = dynamic_cast<infoFrame *>(ToolRegFind(ID_WIN_INFO));
    if (info) info->UpdateInfoPanel();
  }
  if (e.tideDistance && tideWindow) tideWindow->InitDistanceChoice();
  if (view && initDone) {
    // Just one branch runs, so the view is drawn at most once here. A changed information overlay
    // needs its own redraw only when neither refresh kind applies.
    if (e.refresh == PREF_REFRESH_OVERLAY) {
      S57ViewDrawD(view, 0);
      drawView(false);
    } else if (e.refresh == PREF_REFRESH_FULL) {
      setStatusText("Applying preferences...", true);
      if (loader) LoaderCacheClear2(loader, 0);
      S57ViewDrawD(view, 1);
      drawView(false);
      setStatusText("Ready", false);
    } else if (e.infoOverlay) {
      drawView(false);
    }
  }
  setStatusLL();
  if (e.dials) dialFrame::dialRefresh();
  if (e.gribText) setGRIBOvlInfo();
}

void mapViewFrame::showInfoWindow() {
  tool_records_st r = toolRecords();
  infoFrame *info = ToolRegOpenAs<infoFrame>(&tools, ID_WIN_INFO, this, &r);
  if (!info) return;
  info->ToolShow(true);
  info->SetInfo(lastPress.x, lastPress.y);
}

void mapViewFrame::DoPointInfo() {
  infoFrame *info = dynamic_cast<infoFrame *>(ToolRegFind(ID_WIN_INFO));
  // Only updates an information window that is already shown; showInfoWindow is the one that opens
  // it.
  if (!info || !info->IsShown() || !view || auxViewFlags(view) == 0) return;
  info->SetInfo(lastPress.x, lastPress.y);
  info->Show(true);
}

void mapViewFrame::DoEditWaypoint(wpoint_st *w) {
  if (!w) return;
  WptEdit *dlg = new WptEdit(this, ID_WIN_WPT_EDIT, _("View Waypoint"), wxDefaultPosition, wxSize(400, 500),
                             wxCAPTION | wxCLOSE_BOX | wxRESIZE_BORDER | wxSTAY_ON_TOP | wxTAB_TRAVERSAL);
  dlg->setWaypoint(w);
  wxWeakRef<WptEdit> alive(dlg);  // a shutdown during the modal loop takes the dialog with the frame
  WptEditRun(dlg);
  // The frame itself may be gone too, so this return must come before any member is touched.
  if (!alive) return;
  dlg->Destroy();
  if (view && initDone) {
    S57ViewDrawD(view, VIEW_DRAW_TOP);
    drawView(false);
  }
  tick.viewState |= VS_USER_MOVED;
  tick.lastMoveTick = tick.tickCount;
}

#define WPT_SYMBOL_FLAG 123  // "flag" in the waypoint symbol table

void mapViewFrame::DoSetWaypointAtShip() {
  if (!shipLoop || !rwpMgr) return;
  // The flags are loaded once, so both tests below judge the same value even if another thread
  // changes them.
  int32_t f = __atomic_load_n(&shipLoop->flags, __ATOMIC_RELAXED);
  if (!(f & 0x10000) || (f & 0x100)) return;
  // The drawn copy of the own ship, read once under its lock.
  shipViewLock(&shipLoop->drawn);
  double lat = shipLoop->drawn.lat, lon = shipLoop->drawn.lon;
  shipViewUnlock(&shipLoop->drawn);
  // Written as a negated test so that NaN is refused too: comparisons with NaN are false, and the
  // negation then returns.
  if (!(fabs(lat) <= 90 && fabs(lon) <= 180)) return;
  wpoint_st *w = RWPMgrWaypointAdd(rwpMgr, lon, lat);
  if (!w) return;
  RWPMgrSetCurrentWaypoint(rwpMgr, w, 2);
  w->icon = WPT_SYMBOL_FLAG;
  if (view && initDone) {
    S57ViewDrawD(view, VIEW_DRAW_TOP);
    drawView(false);
  }
}

// Changing one bit rewrites the whole word, so with sync_flags set it happens under the view's
// lock; otherwise a change to another bit made at the same time could be lost. A null view is
// ignored.
static void auxViewFlag(view_st *view, uint32_t bit, bool on) {
  if (!view || !(view->sync_flags)) {
    if (view) view->flags = on ? (view->flags | bit) : (view->flags & ~bit);
    return;
  }
  pthread_mutex_lock(&view->lock);
  view->flags = on ? (view->flags | bit) : (view->flags & ~bit);
  pthread_mutex_unlock(&view->lock);
}

void mapViewFrame::showRouteInfo() { auxViewFlag(view, VIEW_ROUTE_INFO, true); }

void mapViewFrame::hideRouteInfo() { auxViewFlag(view, VIEW_ROUTE_INFO, false); }

// A real id starts a cursor only when none is active, so the first one wins. An id of -1 applies
// the active cursor again by ending it and beginning it anew, or does nothing if there is none.
void mapViewFrame::StartCursor(int id) {
  if (id != -1) {
    if (cursorId != -1) return;
  } else {
    if (cursorId == -1) return;
    id = cursorId;
    while (cursorDepth > 0) {
      // The busy state is ended before the cursor object in use is deleted.
      wxEndBusyCursor();
      cursorDepth--;
    }
    delete cursor;
    cursor = nullptr;
  }
  cursor = new wxCursor((wxStockCursor)id);
  wxBeginBusyCursor(cursor);
  cursorId = id;
  cursorDepth++;
}

void mapViewFrame::ClearCursor(int id) {
  if (cursorId == -1) return;
  // An id of -1 clears whichever cursor is active; any other id clears only its own, so a caller
  // whose StartCursor was ignored cannot end someone else's cursor.
  if (id != -1 && id != cursorId) return;
  while (cursorDepth > 0) {
    wxEndBusyCursor();
    cursorDepth--;
  }
  delete cursor;
  cursor = nullptr;
  cursorId = -1;
}

// Applies the active wait cursor again when the pointer comes back into the window.
void mapViewFrame::OnEnterWindow(wxMouseEvent &) { StartCursor(-1); }

void mapViewFrame::OnLeaveWindow(wxMouseEvent &) {}

int mapViewFrame::ShowAbout(wxWindow *parent) {
  // A static member of the dialog class, so it is set before the constructor runs.
  aboutDialog::supportSite = values.userGuideSite;
  aboutDialog *dlg = new aboutDialog(parent ? parent : this, ID_WIN_ABOUT, _("About Nautiva"), wxDefaultPosition,
                                     wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
  dlg->CentreOnScreen(wxBOTH);
  return dlg->ShowModal();  // the dialog ends itself when it closes
}

void mapViewFrame::updateTouchPixels() { PrefsTouchPixels(conf, (values.menuFlags & 0x1000u) != 0); }
