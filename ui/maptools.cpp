// The main window's tool-window commands: each window is made on first use, given its remembered
// geometry, and afterwards only shown again; the user guide opens in the browser.
#include <stdio.h>
#include <stdlib.h>

#include <wx/menu.h>

#include "base/log.h"
#include "tides/tidemgr.h"
#include "base/browser.h"
#include "ui/cmdtable.h"
#include "ui/euladialog.h"
#include "ui/eulatext.h"
#include "ui/mapview.h"
#include "ui/wxmisc.h"

namespace {

const unsigned kTideDisclaimerAccepted = 0x40;  // "MF"

void note(int handler, wxCommandEvent &event) { CmdTraceNote(&cmdTrace, handler, event.GetId(), event.GetInt()); }

// Checks a menu item when a menu creates it; an id no menu holds is simply absent.
void checkMenuItem(wxFrame *frame, int id, bool on) {
  wxMenuBar *bar = frame->GetMenuBar();
  if (!bar) return;
  wxMenuItem *item = bar->FindItem(id);
  if (item && item->IsCheckable()) item->Check(on);
}

}  // namespace

void mapViewFrame::freeToolWindows() {
  toolWindowStub::DestroyAll();
  routeMgrWindow = nullptr;
  gribWindow = nullptr;
  aisListWindow = nullptr;
  tideWindow = nullptr;
  poiWindow = nullptr;
  console = nullptr;
  alarmWindow = nullptr;
}

void mapViewFrame::OnMapView(wxCommandEvent &event) {
  note(CMD_H_MAPVIEW, event);
  if (!initDone) return;
  onShow(true);
  Raise();
}

void mapViewFrame::OnChartList(wxCommandEvent &event) {
  note(CMD_H_CHARTLIST, event);
  toolWindowStub *w = toolWindowStub::Find(TOOL_ID_CHART_MANAGER);
  if (!w) {
    w = new ChartList(this, TOOL_ID_CHART_MANAGER, "Chart Manager");
    w->SetWindowData(&windowData[WD_CHARTS]);
  }
  w->Show();
}

void mapViewFrame::OnRouteManager(wxCommandEvent &event) {
  note(CMD_H_ROUTEMGR, event);
  if (!routeMgrWindow) {
    routeMgrWindow = new RouteMgr(this, TOOL_ID_ROUTE_MANAGER, "Route & Waypoint Manager");
    routeMgrWindow->SetWindowData(&windowData[WD_ROUTES]);
  }
  routeMgrWindow->Show();
  routeMgrWindow->RefreshRouteList(true);
}

void mapViewFrame::OnGribMgr(wxCommandEvent &event) {
  note(CMD_H_GRIBMGR, event);
  if (gribWindow) {
    gribWindow->Show();
    return;
  }
  gribWindow = new GribManager(this, TOOL_ID_GRIB_MANAGER, "Grib Manager", 360, 550);
  gribWindow->SetWindowData(&windowData[WD_GRIB]);
  if (confPath) {
    char folder[4096];
    snprintf(folder, sizeof folder, "%s%c%s", confPath, '/', "grib");
    gribWindow->SetDownloadPath(folder);
  } else {
    rc_log_output(2, "UI: GRIB manager: no settings folder for downloads");
  }
  gribWindow->Show();
}

void mapViewFrame::OnPOI(wxCommandEvent &event) {
  note(CMD_H_POI, event);
  if (!poiMgr) return;
  if (!poiWindow) {
    poiWindow = new PoiMgr(this, TOOL_ID_POI_MANAGER, "POI");
    poiWindow->SetWindowData(&windowData[WD_POI]);
  }
  poiWindow->Show();
}

void mapViewFrame::OnTide(wxCommandEvent &event) {
  note(CMD_H_TIDE, event);
  if (!tideMgr) return;
  // 1. The disclaimer, until it is accepted once.
  if (!(values.menuFlags & kTideDisclaimerAccepted)) {
    licenseDialog *dlg = new licenseDialog(this, ID_LICENSEDIALOG, _("Software License Agreement"), wxDefaultPosition,
                                           wxSize(400, 600), wxCAPTION | wxTAB_TRAVERSAL);
    dlg->setLabels("Thank you for choosing Meridel Ostrela.", "TIDE DISPLAY IS ONLY FOR INFORMATION PURPOSES!");
    dlg->setText(tide_disc_data, tide_disc_data_len, tide_disc_data_plain);
    dlg->CentreOnScreen(wxBOTH);
    int answer = dlg->ShowModal();
    dlg->Destroy();
    if (answer != ID_LICENSE_ACCEPT) return;
    values.menuFlags |= kTideDisclaimerAccepted;
  }
  // 2.-4.
  if (!tideWindow) {
    tideWindow = new TideMgr(this, TOOL_ID_TIDE_MANAGER, "Tides & Currents");
    tideWindow->SetWindowData(&windowData[WD_TIDES]);
  }
  if (chosenTideStation != -1) TDMActivateId(tideMgr, chosenTideStation);
  tideWindow->SetStation(false, true);
  tideWindow->Show();
}

void mapViewFrame::openAisList() {
  if (!aisTable) return;
  if (!aisListWindow) {
    aisListWindow = new AisList(this, TOOL_ID_AIS_LIST, "AIS Vessel List");
    aisListWindow->SetWindowData(&windowData[WD_AIS]);
  }
  aisListWindow->RefreshList();
  aisListWindow->Show();
}

void mapViewFrame::openAlarms() {
  if (!alarmWindow || alarmWindow->IsShown()) return;
  alarmWindow->Show();
  alarmWindow->SetOnTop(true, false);
}

void mapViewFrame::openPortManager() {
  toolWindowStub *w = toolWindowStub::Find(TOOL_ID_PORT_MANAGER);
  if (!w) {
    w = new comPortManager(this, TOOL_ID_PORT_MANAGER, "Port Manager", 500, 300);
    w->CentreOnScreen();
  }
  w->Show();
}

void mapViewFrame::openConsole() {
  if (!console) {
    console = new commTerm(this, TOOL_ID_NMEA_CONSOLE, "NMEA Terminal", 700, 400);
    console->CentreOnScreen();
  }
  if (!console->IsShown()) {
    console->Clear();
    console->Show();
  }
  if (console->IsIconized()) console->Iconize(false);
  console->SetOnTop(true);
  console->SetNMEA(true);
}

void mapViewFrame::openDialLayout() {
  toolWindowStub *w = toolWindowStub::Find(TOOL_ID_DIAL_LAYOUT);
  if (!w) {
    w = new dialPaneConfig(this, TOOL_ID_DIAL_LAYOUT, "Instrument Layout");
    w->CentreOnScreen();
  }
  w->Show();
}

void mapViewFrame::OnHelp(wxCommandEvent &event) {
  note(CMD_H_HELP, event);
  char *url = BrowserJoin(values.userGuideSite, "/help/userguide");
  if (!url) return;
  BrowserOpen(url);  // refusals are logged there
  free(url);
}

void mapViewFrame::OnAbout(wxCommandEvent &event) {
  note(CMD_H_ABOUT, event);
  ShowAbout(nullptr);
}

void mapViewFrame::OnPrefs(wxCommandEvent &event) {
  note(CMD_H_PREFS, event);
  getPrefs();
}

void mapViewFrame::OnInfoWindow(wxCommandEvent &event) {
  note(CMD_H_INFOWINDOW, event);
  showInfoWindow();
}

void mapViewFrame::OnFullScreen(wxCommandEvent &event) {
  note(CMD_H_FULLSCREEN, event);
  bool on = event.GetInt() != 0;
  checkMenuItem(this, ID_FULL_SCREEN, on);
  if (shown) DoFullScreen(true, on);
}
