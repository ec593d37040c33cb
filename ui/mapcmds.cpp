// The main window's command handlers and the chart canvas's event forwarding.
#include <wx/menu.h>

#include "base/log.h"
#include "symbols/atlas.h"
#include "symbols/palette.h"
#include "ui/cmdtable.h"
#include "ui/mapbubble.h"
#include "ui/mapmenu.h"
#include "ui/mapview.h"
#include "ui/spinner.h"
#include "ui/statustext.h"
#include "ui/zoom.h"

// ---- The canvas ----

wxBEGIN_EVENT_TABLE(mousePanel, wxPanel)
  EVT_SIZE(mousePanel::OnSize)
  EVT_MOVE(mousePanel::OnMove)
  EVT_KEY_DOWN(mousePanel::OnKeyDown)
  EVT_MOUSE_EVENTS(mousePanel::OnMouse)
wxEND_EVENT_TABLE()

void mousePanel::OnSize(wxSizeEvent &event) { event.Skip(); }

void mousePanel::OnMove(wxMoveEvent &) {
  if (!frame->shown) return;
  frame->screenPos = frame->GetScreenPosition();
  if (!frame->IsMaximized() && !frame->fullScreen) {
    frame->values.windowRect[0] = frame->screenPos.x;
    frame->values.windowRect[1] = frame->screenPos.y;
  }
}

void mousePanel::OnKeyDown(wxKeyEvent &event) { frame->OnKeyDown(event); }

void mousePanel::OnMouse(wxMouseEvent &event) { frame->OnMouse(event); }

// ---- Set-up of this part of the window ----

void mapViewFrame::initFrameParts() {
  touchMenuHook = nullptr;
  cursor = nullptr;
  cursorId = -1;
  cursorDepth = 0;
  statusBar = nullptr;
  statusCursor = false;
  pointerLon = pointerLat = STATUS_UNKNOWN;
  gribData = nullptr;
  spinner = nullptr;
  mapBusyTimer = nullptr;
}

void mapViewFrame::freeFrameParts() {
  mapBubble::DestroyAll();
  if (mapBusyTimer) {
    mapBusyTimer->Stop();
    delete mapBusyTimer;
    mapBusyTimer = nullptr;
  }
  freeSpinner();
  while (cursorDepth > 0) {
    wxEndBusyCursor();
    cursorDepth--;
  }
  delete cursor;
  cursor = nullptr;
}

// Checks a menu item when a menu creates it; an id no menu holds is simply absent.
static void auxCheckMenuItem(wxFrame *frame, int id, bool on) {
  wxMenuBar *bar = frame->GetMenuBar();
  if (!bar) return;
  wxMenuItem *item = bar->FindItem(id);
  if (item && item->IsCheckable()) item->Check(on);
}

static void auxNote(int handler, wxCommandEvent &event) {
  CmdTraceNote(&cmdTrace, handler, event.GetId(), event.GetExtraLong() ? event.GetExtraLong() : event.GetInt());
}

// Tool windows whose subsystem is not built yet: the command is noted and the log says so.
static void auxNoWindow(int handler, wxCommandEvent &event) {
  auxNote(handler, event);
  rc_log_output(2, "UI: command %d (%s): no such window in this build", event.GetId(), CmdHandlerName(handler));
}

void mapViewFrame::OnMapView(wxCommandEvent &event) {
  auxNote(CMD_H_MAPVIEW, event);
  if (!initDone) return;
  onShow(true);
  Raise();
}

void mapViewFrame::OnChartList(wxCommandEvent &event) { auxNoWindow(CMD_H_CHARTLIST, event); }
void mapViewFrame::OnHelp(wxCommandEvent &event) { auxNoWindow(CMD_H_HELP, event); }
void mapViewFrame::OnRouteManager(wxCommandEvent &event) { auxNoWindow(CMD_H_ROUTEMGR, event); }
void mapViewFrame::OnGribMgr(wxCommandEvent &event) { auxNoWindow(CMD_H_GRIBMGR, event); }
// OnExportPDF lives in mapexport.cpp.
void mapViewFrame::OnPOI(wxCommandEvent &event) { auxNoWindow(CMD_H_POI, event); }
void mapViewFrame::OnTide(wxCommandEvent &event) { auxNoWindow(CMD_H_TIDE, event); }
void mapViewFrame::OnImageDownload(wxCommandEvent &event) { auxNoWindow(CMD_H_IMAGEDOWNLOAD, event); }

void mapViewFrame::OnAbout(wxCommandEvent &event) {
  auxNote(CMD_H_ABOUT, event);
  ShowAbout(nullptr);
}

void mapViewFrame::OnPrefs(wxCommandEvent &event) {
  auxNote(CMD_H_PREFS, event);
  getPrefs();
}

void mapViewFrame::OnInfoWindow(wxCommandEvent &event) {
  auxNote(CMD_H_INFOWINDOW, event);
  showInfoWindow();
}

void mapViewFrame::OnFullScreen(wxCommandEvent &event) {
  auxNote(CMD_H_FULLSCREEN, event);
  bool on = event.GetInt() != 0;
  auxCheckMenuItem(this, ID_FULL_SCREEN, on);
  if (shown) DoFullScreen(true, on);
}

void mapViewFrame::OnMenu(wxCommandEvent &event) {
  auxNote(CMD_H_MENU, event);
  static const int numbers[] = {1, 3, 2, 5, 6, 7, 4};  // 108..114
  int number = numbers[event.GetId() - ID_MENU_FIRST];
  const int *at = (const int *)event.GetClientData();
  int x = at ? at[0] : lastPointer.x, y = at ? at[1] : lastPointer.y;
  if (touchMenuHook) touchMenuHook(this, number, x, y);
}

void mapViewFrame::OnView(wxCommandEvent &event) {
  auxNote(CMD_H_VIEW, event);
  int id = event.GetId();
  if (id >= 137 && id <= 147) {
    event.Skip();
    return;
  }
  if (!initDone || !view) return;
  if (id == ID_ZOOM_IN || id == ID_ZOOM_OUT) {
    DoZoom(id == ID_ZOOM_IN, true, 0);
  } else if (id >= ID_ZOOM_LEVEL && id <= ID_ZOOM_LEVEL_LAST) {
    values.zoomIndex = id - ID_ZOOM_LEVEL;
    rescaleView(0, false);  // the index as it stands
  } else if (id == ID_ROTATE_CW || id == ID_ROTATE_CCW || id == ID_NORTH_UP) {
    int r = (int)grid->rotation;
    r = id == ID_NORTH_UP ? 0 : ((r + (id == ID_ROTATE_CW ? 10 : -10)) % 360 + 360) % 360;
    transformView(view, 0, r, true, true);
  }
  setStatusLL();
  setStatusScale();
  setStatusCourse();
  updateZoomMenu();
}

void mapViewFrame::OnRoute(wxCommandEvent &event) {
  auxNote(CMD_H_ROUTE, event);
  int id = event.GetId();
  if (id == ID_WPT_AT_SHIP) DoSetWaypointAtShip();
}

void mapViewFrame::OnGRIB(wxCommandEvent &event) { auxNote(CMD_H_GRIB, event); }
void mapViewFrame::OnAis(wxCommandEvent &event) { auxNote(CMD_H_AIS, event); }

void mapViewFrame::OnComm(wxCommandEvent &event) {
  auxNote(CMD_H_COMM, event);
  if (event.GetId() == ID_COURSE_UP && event.GetInt() != 0) {
    // Course up: north up first, then follow the ship, in that order.
    wxCommandEvent north(wxEVT_MENU, ID_NORTH_UP);
    wxPostEvent(this, north);
    wxCommandEvent follow(wxEVT_MENU, ID_FOLLOW_SHIP);
    wxPostEvent(this, follow);
  }
}

void mapViewFrame::OnNav(wxCommandEvent &event) { auxNote(CMD_H_NAV, event); }
void mapViewFrame::OnCommDials(wxCommandEvent &event) { auxNote(CMD_H_COMMDIALS, event); }

void mapViewFrame::OnCommCmd(wxCommandEvent &event) {
  auxNote(CMD_H_COMMCMD, event);
  OnUIEvent(event);
}

void mapViewFrame::OnCommAnchor(wxCommandEvent &event) { auxNote(CMD_H_COMMANCHOR, event); }
void mapViewFrame::OnHotKey(wxCommandEvent &event) { auxNote(CMD_H_HOTKEY, event); }
void mapViewFrame::OnCtype(wxCommandEvent &event) { auxNote(CMD_H_CTYPE, event); }

void mapViewFrame::OnPalette(wxCommandEvent &event) {
  auxNote(CMD_H_PALETTE, event);
  int index = event.GetId() - ID_PALETTE_DAY;
  if (index > 2 || !conf || index == conf->palette_index) return;
  conf->palette_index = index;
  conf->palette = Palettes.palettes[index];
  conf->icons = Icons[index];
  initSpinner();
  mapMenu::RedrawAll();
  mapBubble::UpdateAll();
  if (initDone) {
    if (loader) LoaderCacheClear2(loader, 0);
    updateInfoOvl();
    drawViewBG(VIEW_DRAW_FORCE);
  }
}

void mapViewFrame::OnCommPalette(wxCommandEvent &event) { auxNote(CMD_H_COMMPALETTE, event); }

// OnKeyDown lives in mapkeys.cpp, OnMouse in mappointer.cpp.
