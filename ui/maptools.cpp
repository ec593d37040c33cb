// The main window's tool-window commands: each window is made on first use, given its remembered
// geometry, and afterwards only shown again, all through the window registry; the user guide opens
// in the browser.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <wx/menu.h>
#include <wx/msgdlg.h>

#include "base/log.h"
#include "tides/tidemgr.h"
#include "base/browser.h"
#include "poi/poi.h"
#include "ui/aislist.h"
#include "ui/alarmframe.h"
#include "ui/chartlist.h"
#include "uirules/cmdtable.h"
#include "ui/commterm.h"
#include "ui/cportmanager.h"
#include "ui/dialpaneconfig.h"
#include "ui/euladialog.h"
#include "ui/gribmanager.h"
#include "uirules/eulatext.h"
#include "ui/imgdownload.h"
#include "ui/imgmgr.h"
#include "ui/infoframe.h"
#include "ui/mapview.h"
#include "ui/routemgr.h"
#include "ui/poimgr.h"
#include "ui/tidemgr.h"
#include "ui/toolframe.h"
#include "ui/wxmisc.h"

namespace {

const unsigned kTideDisclaimerAccepted = 0x40;  // "MF"

// The tool windows the main window opens: id, title, caption name, initial size, style, the
// geometry record they take, and their maker.
const tool_class_st kToolClasses[] = {
    {ID_WIN_CHART_LIST, "Chart Manager", nullptr, -1, -1, 0, WD_CHARTS, mxToolFrameMake<ChartList>},
    {ID_WIN_ROUTE_MGR, "Route & Waypoint Manager", "Route Manager", -1, -1, 0, WD_ROUTES, mxToolFrameMake<RouteMgr>},
    {ID_WIN_GRIB_MGR, "Grib Manager", "GRIB Manager", 360, 550, 0, WD_GRIB, mxToolFrameMake<GribManager>},
    {ID_WIN_AIS_LIST, "AIS Vessel List", nullptr, -1, -1, TOOL_F_KEYS, WD_AIS, mxToolFrameMake<AisList>},
    {ID_WIN_TIDE_MGR, "Tides & Currents", nullptr, -1, -1, 0, WD_TIDES, mxToolFrameMake<TideMgr>},
    {ID_WIN_POI_MGR, "POI", nullptr, -1, -1, 0, WD_POI, mxToolFrameMake<PoiMgr>},
    {ID_WIN_INFO, "Information", nullptr, -1, -1, 0, WD_INFO, mxToolFrameMake<infoFrame>},
    {ID_WIN_DIAL_LAYOUT, "Instrument Layout", nullptr, -1, -1, TOOL_F_FIXED | TOOL_F_CENTRE, -1,
     mxToolFrameMake<dialPaneConfig>},
    {ID_WIN_PORT_MGR, "Port Manager", nullptr, 500, 300, TOOL_F_FIXED | TOOL_F_CENTRE, -1,
     mxToolFrameMake<comPortManager>},
    {ID_WIN_NMEA_TERM, "NMEA Terminal", nullptr, 700, 400, TOOL_F_FRAME | TOOL_F_CENTRE | TOOL_F_PLAIN_TITLE, -1,
     mxToolFrameMake<commTerm>},
    {ID_WIN_ALARMS, "Alarms", nullptr, -1, -1, TOOL_F_FIXED | TOOL_F_CENTRE, -1, mxToolFrameMake<alarmFrame>},
    {ID_WIN_IMAGE_MGR, "Image Manager", nullptr, -1, -1, 0, WD_IMAGES, mxToolFrameMake<ImageMgr>},
    {ID_WIN_IMAGE_DL, "Download", "Image Download", -1, -1, TOOL_F_FIXED, -1, mxToolFrameMake<ImageDL>},
};

// What the information window takes of the main window (one main window at a time).
info_host_st infoHost;

// What the chart manager takes of the main window.
chart_host_st chartHost;

void chartRecenter(void *user, double lon, double lat, int scale, bool raster) {
  ((mapViewFrame *)user)->recenterViewLL(lon, lat, scale, raster, 0, true);
}
void chartRedraw(void *user) { ((mapViewFrame *)user)->drawViewBG(9); }
void chartStatus(void *user, const char *text, bool busy) { ((mapViewFrame *)user)->setStatusText(text, busy); }
void chartFocusMain(void *user) { ((mapViewFrame *)user)->SetFocus(); }

void infoFrameComposed(void *user, bool background) {
  mapViewFrame *frame = (mapViewFrame *)user;
  if (background) frame->setBusy(true);
  else frame->drawView(false);
}

// The POI pages of the information window's "POI" tab (GUI thread, like the current POI).
int64_t poiCurrentId(void *m) {
  const poi_st *p = ((poi_mgr_st *)m)->current;
  if (!p) return -1;
  // Ids are counted per source: two sources may hold the same id.
  return (int64_t)(uint16_t)p->source << 32 | (uint32_t)p->id;
}
info_pages_st *poiPages(void *m) {
  poi_mgr_st *mgr = (poi_mgr_st *)m;
  return (info_pages_st *)POIToHtml(mgr->current, mgr, 0);  // no current POI: the blank page
}
int32_t poiPageCount(const info_pages_st *pages) { return ((const poi_pages_st *)pages)->count; }
const char *poiPageText(const info_pages_st *pages, int32_t i) {
  const poi_pages_st *p = (const poi_pages_st *)pages;
  return i >= 0 && i < p->count ? p->pages[i] : nullptr;
}
void poiPagesFree(info_pages_st *pages) { POIFreePages((poi_pages_st *)pages); }
const info_poi_ops_st kPoiPages = {poiCurrentId, poiPages, poiPageCount, poiPageText, poiPagesFree};

// The route manager's and the AIS list's calls into the main window.
void toolRedraw(void *host, int reason) {
  mapViewFrame *f = (mapViewFrame *)host;
  if (!f->view || !f->initDone) return;
  if (S57ViewDrawD(f->view, reason)) f->setBusy(true);
  else f->drawView(false);
}
void toolRecenter(void *host, double lon, double lat) { ((mapViewFrame *)host)->recenterViewLL(lon, lat, 0, false, 0, true); }
void toolStatus(void *host, const char *text) { ((mapViewFrame *)host)->setStatusText(text, false); }
void toolQRMenu(void *host) { ((mapViewFrame *)host)->updateQRMenu(); }
void toolForgetWaypoint(void *host, wpoint_st *w) {
  mapViewFrame *f = (mapViewFrame *)host;
  if (f->chosenWaypoint == w) f->chosenWaypoint = nullptr;
}

void note(int handler, wxCommandEvent &event) { CmdTraceNote(&cmdTrace, handler, event.GetId(), event.GetInt()); }

// Checks a menu item when a menu creates it; an id no menu holds is simply absent.
void checkMenuItem(wxFrame *frame, int id, bool on) {
  wxMenuBar *bar = frame->GetMenuBar();
  if (!bar) return;
  wxMenuItem *item = bar->FindItem(id);
  if (item && item->IsCheckable()) item->Check(on);
}

}  // namespace

void mapViewFrame::registerToolWindows() {
  ToolRegInit(&tools, windowData, WD_COUNT);
  infoHost.menu_flags = &values.menuFlags;
  infoHost.chart_refresh = &infoRefreshPending;
  infoHost.map_site = values.webMapSite;
  infoHost.frame_composed = infoFrameComposed;
  infoHost.user = this;
  infoHost.poi = &kPoiPages;
  infoFrame::host = &infoHost;
  chartHost.user = this;
  chartHost.recenter = chartRecenter;
  chartHost.redraw = chartRedraw;
  chartHost.status = chartStatus;
  chartHost.focus_main = chartFocusMain;
  chartHost.chart_area = &encArea;  // the chart download search's area, set by the area selection
  ChartList::host = &chartHost;
  ToolRegAddTable(&tools, kToolClasses, (int)(sizeof kToolClasses / sizeof kToolClasses[0]));
}

tool_records_st mapViewFrame::toolRecords() {
  tool_records_st r;
  memset(&r, 0, sizeof r);
  r.conf = conf;
  r.view = view;
  r.grid = grid;
  r.loader = loader;
  r.cells = cellMgr;
  r.chart_downloads = encMgr;
  r.routes = rwpMgr;
  r.tides = tideMgr;
  r.poi = poiMgr;
  r.nmea = nmeaConf;
  r.ship = ship;
  r.ports = portMgr;
  r.ais = aisMgr;
  r.ais_table = aisTable;
  r.ship_loop = shipLoop;
  r.ship_com = shipCom;
  r.conf_path = confPath;
  r.app_path = strAppBasePath;
  return r;
}

void mapViewFrame::fillToolWindowData() {
  int filled[WD_COUNT] = {0};
  ToolRegFillRecords(&tools, filled);
  for (int i = 0; i < WD_COUNT; i++)
    if (filled[i]) settings.window_open[i] = 1;
}

void mapViewFrame::freeToolWindows() {
  ToolRegDestroyAll();
  if (infoFrame::host == &infoHost) infoFrame::host = nullptr;
  if (ChartList::host == &chartHost) ChartList::host = nullptr;
}

void mapViewFrame::OnMapView(wxCommandEvent &event) {
  note(CMD_H_MAPVIEW, event);
  if (!initDone) return;
  // Only shown and raised: the chart stays where the user left it.
  Show(true);
  shown = true;
  Raise();
}

void mapViewFrame::OnChartList(wxCommandEvent &event) {
  note(CMD_H_CHARTLIST, event);
  tool_records_st r = toolRecords();
  toolWindow *w = ToolRegOpen(&tools, ID_WIN_CHART_LIST, this, &r);
  if (w) w->ToolShow(true);
}

void mapViewFrame::openChartAreaDownloads() {
  tool_records_st r = toolRecords();
  ChartList *w = ToolRegOpenAs<ChartList>(&tools, ID_WIN_CHART_LIST, this, &r);
  if (!w) return;
  w->ToolShow(true);
  w->DownloadGetAreaCharts();
}

void mapViewFrame::OnRouteManager(wxCommandEvent &event) {
  note(CMD_H_ROUTEMGR, event);
  tool_records_st r = toolRecords();
  RouteMgr *w = ToolRegFindAs<RouteMgr>(ID_WIN_ROUTE_MGR);
  if (!w) {
    w = ToolRegOpenAs<RouteMgr>(&tools, ID_WIN_ROUTE_MGR, this, &r);
    if (!w) return;
    w->SetHost({this, toolRedraw, toolRecenter, toolStatus, toolQRMenu, toolForgetWaypoint, &values.menuFlags});
  }
  w->ToolShow(true);
  w->RefreshRouteList(true);
}

// The GRIB window's calls into the main window.
static void gribRedraw(void *host, int reason) {
  mapViewFrame *f = (mapViewFrame *)host;
  if (!f->view) return;
  if (S57ViewDrawD(f->view, reason)) f->setBusy(true);
  else f->drawView(false);
}
static void gribRescale(void *host, int scale) { ((mapViewFrame *)host)->rescaleView(scale, false); }
static void gribOvlInfo(void *host) { ((mapViewFrame *)host)->setGRIBOvlInfo(); }
static void gribShowOvl(void *host, bool show) { ((mapViewFrame *)host)->showGRIBOvl(show); }
static void gribFocus(void *host) { ((mapViewFrame *)host)->SetFocus(); }
static void gribSelectMode(void *host, bool on) {
  mapViewFrame *f = (mapViewFrame *)host;
  if (on) {
    // Clicks over the chart go to the area selector until its second corner.
    f->tick.viewState |= VS_SELECT1 | VS_SELECT2;
    f->StartCursor(wxCURSOR_CROSS);
    f->SetFocus();
  } else {
    if (f->tick.viewState & (VS_SELECT1 | VS_SELECT2)) f->ClearCursor(-1);
    f->tick.viewState &= ~(VS_SELECT1 | VS_SELECT2);
  }
}

void mapViewFrame::OnGribMgr(wxCommandEvent &event) {
  note(CMD_H_GRIBMGR, event);
  if (GribManager *w = ToolRegFindAs<GribManager>(ID_WIN_GRIB_MGR)) {
    w->ToolShow(true);
    return;
  }
  tool_records_st r = toolRecords();
  GribManager *w = ToolRegOpenAs<GribManager>(&tools, ID_WIN_GRIB_MGR, this, &r);
  if (!w) return;
  gribData = w->gribMgr;
  grib_host_st h = {this, gribRedraw, gribRescale, gribOvlInfo, gribShowOvl, gribSelectMode, gribFocus,
                    &values.gribArea, &values.gribKeepDays, values.gribService};
  w->SetHost(h);
  if (confPath) {
    char folder[4096];
    snprintf(folder, sizeof folder, "%s%c%s", confPath, '/', "grib");
    w->SetDownloadPath(folder);
  } else {
    rc_log_output(RC_LOG_WARNING, "UI: GRIB manager: no settings folder for downloads");
  }
  w->ToolShow(true);
}

static void tideRedraw(void *host, int reason);
static void tideRecenter(void *host, double lon, double lat);

void mapViewFrame::OnPOI(wxCommandEvent &event) {
  note(CMD_H_POI, event);
  if (!poiMgr) return;
  tool_records_st r = toolRecords();
  PoiMgr *w = ToolRegFindAs<PoiMgr>(ID_WIN_POI_MGR);
  if (!w) {
    w = ToolRegOpenAs<PoiMgr>(&tools, ID_WIN_POI_MGR, this, &r);
    // The POI window shares the chart calls of the tide window.
    if (w) w->SetHost({this, tideRedraw, tideRecenter, &values.menuFlags});
  }
  if (w) w->ToolShow(true);
}

// The tide window's calls into the main window: a new chart frame shown (busy while it draws in
// the background), and the chart centred on a station at the present zoom level.
static void tideRedraw(void *host, int reason) {
  mapViewFrame *f = (mapViewFrame *)host;
  if (!f->view) return;
  if (S57ViewDrawD(f->view, reason)) f->setBusy(true);
  else f->drawView(false);
}
static void tideRecenter(void *host, double lon, double lat) {
  ((mapViewFrame *)host)->recenterViewLL(lon, lat, 0, false, 0, true);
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
  tool_records_st r = toolRecords();
  TideMgr *w = ToolRegFindAs<TideMgr>(ID_WIN_TIDE_MGR);
  if (!w) {
    w = ToolRegOpenAs<TideMgr>(&tools, ID_WIN_TIDE_MGR, this, &r);
    if (!w) return;
    w->SetHost({this, tideRedraw, tideRecenter, &values.menuFlags});
  }
  if (chosenTideStation != -1) TDMActivateId(tideMgr, chosenTideStation);
  w->SetStation(false, true);
  w->ToolShow(true);
}

void mapViewFrame::openAisList() {
  if (!aisTable) return;
  tool_records_st r = toolRecords();
  AisList *w = ToolRegFindAs<AisList>(ID_WIN_AIS_LIST);
  if (!w) {
    w = ToolRegOpenAs<AisList>(&tools, ID_WIN_AIS_LIST, this, &r);
    if (!w) return;
    w->SetHost({this, toolRecenter, &values.menuFlags, values.aisInfoSite});
  }
  w->RefreshList();
  w->ToolShow(true);
}

void mapViewFrame::openAlarms() {
  alarmFrame *w = ToolRegFindAs<alarmFrame>(ID_WIN_ALARMS);
  if (!w || w->ToolIsShown()) return;
  w->ToolShow(true);
  w->SetOnTop(true, false);
}

void mapViewFrame::openPortManager() {
  tool_records_st r = toolRecords();
  toolWindow *w = ToolRegOpen(&tools, ID_WIN_PORT_MGR, this, &r);
  if (w) w->ToolShow(true);
}

void mapViewFrame::openConsole() {
  tool_records_st r = toolRecords();
  commTerm *console = ToolRegOpenAs<commTerm>(&tools, ID_WIN_NMEA_TERM, this, &r);
  if (!console) return;
  // The minimised state reaches the window later than the request to minimise it, so a hidden
  // console is restored before it is shown whatever it reports.
  if (!console->ToolIsShown()) {
    console->Clear();
    console->Iconize(false);
    console->ToolShow(true);
  } else if (console->IsIconized()) {
    console->Iconize(false);
  }
  console->SetOnTop(true);
  console->SetNMEA(true);
}

void mapViewFrame::openDialLayout() {
  tool_records_st r = toolRecords();
  toolWindow *w = ToolRegOpen(&tools, ID_WIN_DIAL_LAYOUT, this, &r);
  if (w) w->ToolShow(true);
}

void mapViewFrame::OnHelp(wxCommandEvent &event) {
  note(CMD_H_HELP, event);
  if (!values.userGuideSite[0]) {
    // No built-in address: say so, and where it is set.
    wxString file = wxString::FromUTF8(confPath ? confPath : "") + "/nautiva.xml";
    mxMessage(this,
              wxString::Format("No user guide address is set.\n\nThe address of the user guide's web site is the "
                               "setting <UG site=\"https://...\"/> in the settings file %s; the guide opens "
                               "at its /help/userguide page.",
                               file),
              "User Guide", wxOK | wxICON_INFORMATION);
    return;
  }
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
