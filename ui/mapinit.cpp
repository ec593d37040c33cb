// Start-up and shutdown of the main window: every manager created, loaded, started, saved and freed in order.
#include <wx/display.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/settings.h>

#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "base/files.h"
#include "base/rc.h"
#include "base/net.h"
#include "base/thr.h"
#include "base/tls.h"
#include "base/tz.h"
#include "charts/bsb.h"
#include "charts/cellscan.h"
#include "charts/celltype.h"
#include "charts/encdl.h"
#include "charts/encswap.h"
#include "routes/rtwpmgr.h"
#include "routes/rwpdraw.h"
#include "routes/rwpfile.h"
#include "gps/nmead.h"
#include "gps/shipnav.h"
#include "s57/navaid.h"
#include "s57/s57kind.h"
#include "ship/aisdraw.h"
#include "ship/shipdraw.h"
#include "ui/dialpane.h"
#include "poi/poi.h"
#include "ui/hotkeys.h"
#include "s57/s57cell.h"
#include "tides/tidedraw.h"
#include "tides/tidemgr.h"
#include "symbols/fonts.h"
#include "ui/alarmframe.h"
#include "ui/alarmicons.h"
#include "uirules/dataload.h"
#include "uirules/eulatext.h"
#include "ui/euladialog.h"
#include "ui/fileprogress.h"
#include "ui/mapbubble.h"
#include "ui/mapview.h"
#include "uirules/progcalc.h"
#include "uirules/winpos.h"
#include "ui/winstack.h"
#include "ui/wxmisc.h"
#include "uirules/zoom.h"

// "<confPath>/<name>" as a new text.
static char *auxConfFile(const char *name) {
  size_t n = strlen(confPath) + strlen(name) + 2;
  char *p = (char *)malloc(n);
  if (p) snprintf(p, n, "%s/%s", confPath, name);
  return p;
}

static std::string auxAppFile(const char *folder, const char *name) {
  return std::string(strAppBasePath ? strAppBasePath : ".") + "/" + folder + "/" + name;
}

static void auxSaveErrorBox(const char *text) {
  // Standard error, not the log: the log is off unless NAUTIVA_LOG asks for it.
  fprintf(stderr, "nautiva: %s\n", text);
  wxMessageBox(wxString::FromUTF8(text), "Save Error", wxOK | wxICON_ERROR);
}

void (*mapSaveErrorBox)(const char *text) = auxSaveErrorBox;

// Shows an error box over everything, the splash closed first.
static void auxErrorBox(const wxString &text, const wxString &caption, SplashTimer *splash) {
  if (splash) splash->Close(true);
  wxMessageBox(text, caption, wxOK | wxICON_ERROR);
}

// Reports the result of an index whose loader set a damaged file aside as kept (empty: not moved).
void auxHandleLoadRC(int rc, const char *kept, const char *name, SplashTimer *splash) {
  data_load_st load;
  memset(&load, 0, sizeof load);
  load.rc = rc;
  load.action = DataFileAction(rc);
  if (kept && kept[0]) {
    load.moved = 1;
    snprintf(load.bad_path, sizeof load.bad_path, "%s", kept);
  }
  if (load.action == DATA_LOAD_OK) return;
  char text[1500];
  const char *caption = nullptr;
  DataFileMessage(&load, name, text, sizeof text, &caption);
  auxErrorBox(wxString::FromUTF8(text), caption, splash);
  if (load.action == DATA_LOAD_NEWER || load.action == DATA_LOAD_FAILED) {
    fflush(nullptr);
    _exit(1);
  }
}

// Reports the result of a file loaded by the damaged-file rule; ends the program when it must.
static void auxHandleDataLoad(const data_load_st *load, const char *name, SplashTimer *splash) {
  if (load->action == DATA_LOAD_OK) return;
  char text[1500];
  const char *caption = nullptr;
  DataFileMessage(load, name, text, sizeof text, &caption);
  auxErrorBox(wxString::FromUTF8(text), caption, splash);
  if (load->action == DATA_LOAD_NEWER || load->action == DATA_LOAD_FAILED) {
    fflush(nullptr);
    _exit(1);
  }
}

static int auxRoutesLoad(void *m, const char *p) { return RWPMgrLoad((rtwpmgr_st *)m, p); }
static int auxRoutesFree(void *m) { return RWPMgrFreeRouteData((rtwpmgr_st *)m); }
static int auxTracksLoad(void *m, const char *p) { return RWPMgrLoadTracks((rtwpmgr_st *)m, p); }
static int auxTracksFree(void *m) { return RWPMgrFreeTrackData((rtwpmgr_st *)m); }

// A damaged chart file was named in the progress window's log during this run of the scan.
static bool cellDamageSeen = false;

int cellUpdateStatusCB(int kind, cell_status_st *status) {
  if (!status) return 0;
  mapViewFrame *frame = (mapViewFrame *)status->user;
  if (kind == CELL_STATUS_START) {
    if (!CUProgress) {
      CUProgress = new FileProgress(frame, ID_FPROG, _("Updating Chart Cells"), wxDefaultPosition, wxSize(400, 180),
                                    wxCAPTION | wxSTAY_ON_TOP | wxTAB_TRAVERSAL);
      CUProgress->Show();
      CUProgress->Centre();
      if (frame) frame->splashTimer.Close(false);
    }
    return 0;
  }
  if (!CUProgress) return 0;
  char text[600];
  switch (kind) {
    case CELL_STATUS_FILE:
      snprintf(text, sizeof text, "Updating %s", status->name ? status->name : "cell");
      CUProgress->SetLabel(text);
      CUProgress->Logf("Loading %s\n", status->path ? status->path : "cell");
      return CUProgress->Update1(ProgressPermille(status->done, status->total)) ? 0 : RC_CANCELLED;
    case CELL_STATUS_CONVERT:
      snprintf(text, sizeof text, "Converting %s", status->name ? status->name : "cell");
      CUProgress->SetLabel(text);
      return CUProgress->Update2(ProgressPermille(status->done2, status->total2)) ? 0 : RC_CANCELLED;
    case CELL_STATUS_INDEX:
      CUProgress->SetLabel("Indexing");
      return 0;
    case CELL_STATUS_DAMAGED:
      // The log names the damaged file: it is shown and stays until the user closes the window.
      if (!CUProgress->LogShown()) CUProgress->ToggleLog();
      cellDamageSeen = true;
      return 0;
    case CELL_STATUS_END:
      if (cellDamageSeen) {
        CUProgress->GetRCLog(false);
        CUProgress->SetLabel("Some chart files are damaged: see the log");
        CUProgress->Finish();
      } else {
        CUProgress->Destroy();
      }
      cellDamageSeen = false;
      CUProgress = nullptr;
      return 0;
    default:
      return 0;
  }
}

// Folder import at start-up: charts already installed pass in silence; the progress window opens
// at the first chart that is new.
static int chartImportStatusCB(int kind, cell_status_st *status) {
  if (!status) return 0;
  if (kind == CELL_STATUS_START) return 0;
  if (kind == CELL_STATUS_FILE && !CUProgress && status->path) {
    char name[16];
    int raster = CellTypeBySuffix(status->path) == (int)CELL_TYPE_BSB;
    int rc = raster ? BSBCellPath2Name(status->path, nullptr, name, sizeof name)
                    : S57CellPath2Name(status->path, nullptr, name, sizeof name);
    mapViewFrame *frame = (mapViewFrame *)status->user;
    if (rc != 0 || !frame || CellMgrFindCell(frame->cellMgr, name, raster ? CELL_TYPE_BSB : 0) >= 0) return 0;
    cellUpdateStatusCB(CELL_STATUS_START, status);
  }
  return cellUpdateStatusCB(kind, status);
}

// The cause of a failed chart set-up, for the user.
static wxString auxS57InitCause(int rc) {
  for (int i = 0; i < FONTS_COUNT; i++) {
    std::string path = auxAppFile("fonts", confFonts[i].file);
    if (access(path.c_str(), R_OK) != 0)
      return wxString::Format("The font %s cannot be read (%s).\nNautiva cannot start without its fonts.",
                              confFonts[i].file, path.c_str());
  }
  return wxString::Format("The chart engine cannot be set up (code %d) with the resources in %s.", rc,
                          strAppBasePath ? strAppBasePath : "?");
}

void mapViewFrame::initView() {
  // Stay-on-top windows step down under every modal dialog from here on.
  WinStackInstall();
  // 1. Splash.
  wxBitmap *pic = PNGData2Bitmap(splash_png_data, splash_png_data_len, splash_png_data_plain);
  if (pic) {
    splashTimer.splash = new wxSplashScreen(*pic, wxSPLASH_CENTRE_ON_SCREEN | wxSPLASH_NO_TIMEOUT, 0, this,
                                            wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                            wxSIMPLE_BORDER | wxSTAY_ON_TOP);
    splashTimer.splash->SetTitle("Nautiva starting");
    delete pic;
  }
  splashTimer.minSeconds = 3;
  splashTimer.Start(500);
  if (splashTimer.splash) {
    splashTimer.splash->Update();
    wxYield();
  }
  // 2.
  net_init();
  ussl_init();
  // 3. The chart side's shared resources.
  int rc = S57Init(strAppBasePath);
  if (rc != 0) {
    auxErrorBox(auxS57InitCause(rc), "Chart Set-up Error", &splashTimer);
    S57Cleanup();
    Destroy();
    return;
  }
  // 4, 5. Defaults.
  settingsPath = auxConfFile("nautiva.xml");
  if (!settingsPath) {
    Destroy();
    return;
  }
  wxSize display = wxGetDisplaySize();
  mxSetScreenSize(display.GetWidth(), display.GetHeight());
  wxSize client = canvas->GetClientSize();
  ConfSetDefaults(conf, client.GetWidth(), client.GetHeight(), display.GetWidth(), display.GetHeight());
  conf->redraw_fn = sendRedrawNotify;
  grid->dpi = 110;
  grid->scale = zoomLevels[numZoomLevels - 1];
  grid->ref_lat = 30.0;
  grid->rotation = 0;
  nmeaConfSetDefaults(nmeaConf);
  nmeaConf->NF = 0x1;
  nmeaConf->DU = 2;
  nmeaConf->LU = 1;
  nmeaConf->PU = 2;
  nmeaConf->SU = 3;
  nmeaConf->CU = 1;
  nmeaConf->CMU = 1;
  nmeaConf->TU = 1;
  nmeaConf->LAF = 0;
  nmeaConf->DLVC = 4;
  nmeaConf->DLVH = 0;
  nmeaConf->DLVW = 0;
  nmeaConf->data_timeout = 5;
  nmeaConf->LARD = 30.0;
  nmeaConf->LARU = 1;
  nmeaConf->LXTU = 1;
  nmeaConf->LANU = 5;
  nmeaConf->ais_timeout = 2;
  nmeaConf->LDMU = 1;
  nmeaConf->LCPT = 600;
  nmeaConf->ticks_per_sec = 5;
  nmeaConf->nmea_event_fn = commSendNMEAEvent;
  nmeaConf->ui_event_fn = commSendUIEvent;
  values.hotKeyMode = 0;
  values.cyclePeriod = 25;
  // 6.
  AlarmIconsInit();
  nmeaInit(portMgr, nmeaConf);
  shipInit(ship, nmeaConf);
  aisMgrInit(aisMgr, nmeaConf);
  shipComInit(shipCom, nmeaConf);
  // 7. The settings file.
  setupDials();
  loadConfigFile();
  copyUnits();
  dialFrame::dialRefresh();  // the instrument windows were made before the units were known
  values.instrumentFlags &= ~0x10u;
  shipUpdateConf(ship, nmeaConf);
  // 8.
  char *odo = auxConfFile("dialora.odo");
  if (odo) {
    // A damaged odometer file is kept aside, never replaced by a count starting at 0 unsaid.
    data_load_st odoLoad;
    if (DataFileKeepDamaged(shipOdoLoad(ship, odo), odo, &odoLoad) == DATA_LOAD_DAMAGED)
      auxHandleDataLoad(&odoLoad, "Odometer", &splashTimer);
  }
  free(odo);
  // 9.
  conf->chart_flags &= ~0x3u;
  // 10.
  if (strAppBasePath) tz_init(auxAppFile("tz", "tz.dat").c_str());
  // 11.
  S57GridScale(grid);
  BSBRegisterChartKind();
  S57RegisterChartKind();
  CellMgrInit(cellMgr, conf, grid);
  // 12.
  free(conf->chart_dir);
  conf->chart_dir = auxConfFile("cc");
  if (conf->chart_dir && misc_isdir(conf->chart_dir) != 0) mkdir(conf->chart_dir, 0755);
  // 13.
  char *path = auxConfFile("zqindex.dat");
  auxHandleLoadRC(CellMgrLoad(cellMgr, path), cellMgr->kept_path, "Chart Index", &splashTimer);
  free(path);
  // A chart install that a kill interrupted is finished before anything reads the charts.
  int recovered = ENCRecover(cellMgr, conf);
  if (recovered < 0) {
    char text[200];
    snprintf(text, sizeof text, "An interrupted chart download could not be finished (%d)", recovered);
    auxErrorBox(wxString::FromUTF8(text), "Chart Download Error", &splashTimer);
  }
  path = auxConfFile("zqimages.dat");
  auxHandleLoadRC(CellMgrLoadImages(cellMgr, path), cellMgr->kept_path, "Image Index", &splashTimer);
  free(path);
  // 14.
  imagesPath = auxConfFile("images");
  if (imagesPath && misc_isdir(imagesPath) != 0) mkdir(imagesPath, 0755);
  // 15.
  encMgr = (enc_mgr_st *)calloc(1, sizeof(enc_mgr_st));
  ENCMgrInit(encMgr, cellMgr, conf);
  RWPMgrInit(rwpMgr, conf);
  // 16, 17. Routes and tracks, a damaged file replaced by its backup.
  data_load_st load;
  char *routes = auxConfFile("zqroutes.dat"), *routesBak = auxConfFile("zqroutes.bak");
  char *tracks = auxConfFile("zqtracks.dat"), *tracksBak = auxConfFile("zqtracks.bak");
  DataFileLoad(rwpMgr, auxRoutesLoad, auxRoutesFree, routes, routesBak, &load);
  auxHandleDataLoad(&load, "Route And Waypoint Data", &splashTimer);
  DataFileLoad(rwpMgr, auxTracksLoad, auxTracksFree, tracks, tracksBak, &load);
  auxHandleDataLoad(&load, "Track Data", &splashTimer);
  // 18. Backup refresh, only when the counts match the last clean exit.
  int nw = 0, nr = 0, nt = 0;
  RWPMgrGetCounts(rwpMgr, &nw, &nr, &nt);
  if (nw + nr > 0 && nr == values.backupRoutes && nw == values.backupWaypoints) RWPMgrBackup(routes, routesBak);
  if (nt > 0 && nt == values.backupTracks) RWPMgrBackup(tracks, tracksBak);
  RouteAutosaveMark(&routeSave, rwpMgr);
  free(routes);
  free(routesBak);
  free(tracks);
  free(tracksBak);
  // 19.
  aisTable = (ais_table_st *)calloc(1, sizeof(ais_table_st));
  commAisInit(aisTable, conf);
  // 20. Charts changed since the last run.
  cell_status_st status;
  memset(&status, 0, sizeof status);
  status.user = this;
  CellMgrGetMods(cellMgr, cellUpdateStatusCB, &status);
  if (CUProgress) {
    CUProgress->Destroy();
    CUProgress = nullptr;
  }
  // Charts copied into the chart folder while the program was not running.
  if (conf->chart_dir) {
    memset(&status, 0, sizeof status);
    status.user = this;
    CellMgrAddDirectory(cellMgr, conf->chart_dir, 0, chartImportStatusCB, &status);
  }
  if (CUProgress) {
    CUProgress->Destroy();
    CUProgress = nullptr;
  }
  // 21.
  shipLoop = (ship_loop_st *)calloc(1, sizeof(ship_loop_st));
  shipLoopInit(shipLoop, rwpMgr, aisTable, conf);
  shipLoop->shipcom = shipCom;
  // 22.
  TDMInit(tideMgr, conf, auxAppFile("tides", "tides.tcd").c_str());
  int tideRC = TDMLoad(tideMgr);
  if (tideMgr->flags & TDM_FALLBACK)  // the chosen database was refused: the built-in one is loaded
    auxErrorBox(tideRC == -17 ? "Tide database file is corrupt or not in TCD format." : "Unable to open tide database file.",
                "Tide Database Error", &splashTimer);
  // 23.
  poiMgr = (poi_mgr_st *)calloc(1, sizeof(poi_mgr_st));
  char *poidb = auxConfFile("poi.db"), *poisrc = auxConfFile("poi/source.xml");
  POIMgrInit(poiMgr, conf, poidb, poisrc);
  poiMgr->grid = grid;
  if (poiMgr->db_was_bad)
    auxErrorBox(wxString::FromUTF8(std::string("The POI database was damaged. It was set aside as ") +
                                   poiMgr->db_bad_path + " and an empty one was started."),
                "POI Load Error", &splashTimer);
  free(poidb);
  free(poisrc);
  // 24. The agreement.
  unsigned long long now = (unsigned long long)time(nullptr);
  if (values.agreementVersion != NAUTIVA_VERSION_NUMBER) {
    licenseDialog *dlg = new licenseDialog(this, ID_LICENSEDIALOG, _("Software License Agreement"), wxDefaultPosition,
                                           wxSize(400, 600), wxCAPTION | wxTAB_TRAVERSAL);
    dlg->setText(eula_data, eula_data_len, eula_data_plain);
    dlg->CentreOnScreen(wxBOTH);
    mxWindowSetOnTop(dlg, true);
    splashTimer.Close(true);
    int answer = dlg->ShowModal();
    if (answer != ID_LICENSE_ACCEPT) {
      fflush(nullptr);
      _exit(0);  // nothing is saved
    }
    dlg->Destroy();
    values.agreementVersion = NAUTIVA_VERSION_NUMBER;
    values.agreementTime = now;
  }
  // 26. Window geometry, whole on the display it was on (or the first).
  int *r = values.windowRect;
  if (!values.windowMaximized && !values.windowFullScreen) {
    int d = wxDisplay::GetFromPoint(wxPoint(r[0] + r[2] / 2, r[1] + r[3] / 2));
    wxRect area = wxDisplay(d == wxNOT_FOUND ? 0u : (unsigned)d).GetClientArea();
    mxFitWindowOnScreen(r, area.x, area.y, area.width, area.height);
  }
  if (values.windowMaximized || values.windowFullScreen) {
    SetSize(r[2], r[3]);
    Move(r[0], r[1]);
    Maximize(true);
  } else if (r[0] == -1 && r[1] == -1) {
    SetSize(r[2], r[3]);
    Centre(wxBOTH);
  } else {
    SetSize(r[0], r[1], r[2], r[3]);
  }
  // 27.
  screenPos = GetScreenPosition();
  wxPoint wp = GetPosition();
  wxSize ws = GetSize();
  mxWindowData &info = windowData[WD_INFO];
  if (info.x == -1 && info.y == -1 && info.w == -1 && info.h == -1) {
    info.x = wp.x + 30;
    info.y = wp.y + (int)(0.4 * ws.GetHeight());
  }
  mxWindowData &gribw = windowData[WD_GRIB];
  if (gribw.x == -1 && gribw.y == -1 && gribw.w == -1 && gribw.h == -1) {
    gribw.x = wp.x + ws.GetWidth() - 400;
    gribw.y = wp.y + (int)(0.05 * ws.GetHeight());
  }
  mxWindowData &tidew = windowData[WD_TIDES];
  if (tidew.x == -1 && tidew.y == -1 && tidew.w == -1 && tidew.h == -1) tidew.w = (int)(0.4 * ws.GetWidth());
  // The status bar first: it takes its rows from the client area.
  updateStatusBar();
  // 28.
  Layout();
  client = GetClientSize();
  conf->client_width = clientWidth = client.GetWidth();
  conf->client_height = clientHeight = client.GetHeight();
  setTileSize();
  canvas->SetSize(client);
  view->x_off = view->y_off = 0;
  view->tile_w = grid->tile_w;
  view->tile_h = grid->tile_h;
  view->width = clientWidth;
  view->height = clientHeight;
  // 29.
  conf->redraw_fn = sendRedrawNotify;
  LoaderInit(loader, cellMgr, grid, conf);
  S57ViewInit(view, loader);
  NavaidRegisterOverlay(view);
  TDMRegisterOverlay(tideMgr, view, loader);
  POIRegisterOverlay(poiMgr, view, loader);
  aisRegisterOverlay(shipLoop, view);
  RWPMgrRegisterOverlay(rwpMgr, view, loader);
  shipRegisterOverlay(shipLoop, view);
  // Busy spinner, status bar and on-chart overlays.
  updateTouchPixels();
  initSpinner();
  if (!(mbGlob.flags & 0x1)) mapBubble::Initialize();
  createUiOvl();
  updateInfoOvl();
  updateZoomOvlLevel();
  // The menu bar builds the touch menus too.
  createMenus();

  // 31. The first frame.
  viewCenterLL2(view, 0, values.startLon, values.startLat, 0.5, 0.5);
  if (S57ViewDrawD(view, 2) != 0) setBusy(true);
  // 32. The tick.
  tick.conf = conf;
  tick.nmea = nmeaConf;
  tick.ship = ship;
  tick.aisMgr = aisMgr;
  tick.loop = shipLoop;
  tick.aisTable = aisTable;
  tick.view = view;
  tick.grid = grid;
  tick.loader = loader;
  tick.cyclePeriod = values.cyclePeriod;
  MapTickInit(&tick);
  tick.instrumentFlags = values.instrumentFlags;
  setTickHooks();
  timer = new mapViewTimer(this);
  timer->Start(200);
  // 33.
  splashTimer.Close(false);
  // 34. The alarm window.
  tool_records_st records = toolRecords();
  alarmWindow = ToolRegOpenAs<alarmFrame>(&tools, ID_WIN_ALARMS, this, &records);
  if (alarmWindow) {
    alarmWindow->InitSoundPath(strAppBasePath);
    alarmWindow->SetSoundDevice(values.soundDevice);
    alarmWindow->SetInfoIcons(values.instrumentPaletteIndex);
  }
  // 35. Worker threads and hot keys.
  if (thr_create(&nmeaThread, nmeaLoopThread, nmeaConf) == 0) nmeaStarted = true;
  shipComRun(shipCom);
  shipLoopStart(shipLoop);
  commHotKeysInit(0);
  initDone = true;
}

#ifdef __WXGTK__
// The toolkit's first show of a window whose allocation is still GTK's initial 1 x 1 lays it out
// at 2 x 1 pixels while it waits for the window manager, less than the menu bar's titles need (a
// Gtk-CRITICAL of gtk_distribute_natural_allocation at every start). An allocation of the window's
// own size given first keeps it from that; the window manager's sizes replace it as before.
static void auxPresetAllocation(wxWindow *window) {
  struct allocation_st {
    int x, y, width, height;  // GtkAllocation
  };
  typedef void (*get_fn)(void *widget, allocation_st *allocation);
  typedef void (*set_fn)(void *widget, const allocation_st *allocation);
  get_fn get = (get_fn)dlsym(RTLD_DEFAULT, "gtk_widget_get_allocation");
  set_fn set = (set_fn)dlsym(RTLD_DEFAULT, "gtk_widget_set_allocation");
  void *widget = window->GetHandle();
  if (!get || !set || !widget) return;
  allocation_st a;
  get(widget, &a);
  if (a.width != 1 || a.height != 1) return;
  wxSize size = window->GetSize();
  a.width = size.GetWidth() > 1 ? size.GetWidth() : 2;
  a.height = size.GetHeight() > 1 ? size.GetHeight() : 2;
  set(widget, &a);
}
#endif

void mapViewFrame::onShow(bool show) {
#ifdef __WXGTK__
  if (show && !IsShown()) auxPresetAllocation(this);
#endif
  Show(show);
  shown = show;
  if (!show) return;
  // A place asked for before the window was mapped is not kept by every window manager: the move
  // handler asks for it again until the window is there.
  const int *r = values.windowRect;
  askedTries = 0;
  if (!IsMaximized() && !fullScreen && !(r[0] == -1 && r[1] == -1)) {
    askedPos = wxPoint(r[0], r[1]);
    askedTries = 5;
    askedUntil = wxGetLocalTimeMillis().GetValue() + 4000;
  }
  wxSize client = GetClientSize();
  conf->client_width = clientWidth = client.GetWidth();
  conf->client_height = clientHeight = client.GetHeight();
  setTileSize();
  viewScreenResize(view, 3);
  viewCenterLL2(view, 0, values.startLon, values.startLat, 0.5, 0.5);
  drawView(false);
  drawViewBG(0);
  dialFrame::dialShow(true);
}

void mapViewFrame::Finish() {
  freeTouchMenus();
  // 1, 2.
  nmeaSetStop(nmeaConf, 1);
  nmeaConf->ui_event_fn = nullptr;
  if (timer) timer->Stop();
  commHotKeysFree();
  // 4.
  wxProgressDialog *progress =
      new wxProgressDialog(_("Exiting"), _("Cleanup"), 11, this, wxPD_AUTO_HIDE | wxPD_APP_MODAL);
  Show(false);
  shown = false;
  progress->Centre();
  progress->SetSize(350, -1);
  progress->Show();
  // 5.
  progress->Update(1, _("Shutting down graphic engine"));
  LoaderShutdown(loader);
  // 6.
  progress->Update(2, shipLoop ? _("Shutting down communication") : _("Cleanup"));
  // A loop thread that did not end keeps the loop, the AIS table and the exchange it uses.
  bool loopLive = shipLoop && shipLoopStop(shipLoop) == RC_TIMEOUT;
  // 7.
  progress->Update(3, _("Saving data"));
  int nw = 0, nr = 0, nt = 0;
  RWPMgrGetCounts(rwpMgr, &nw, &nr, &nt);
  values.backupWaypoints = nw;
  values.backupRoutes = nr;
  values.backupTracks = nt;
  // Every save's result is kept: a file that could not be written is named to the user.
  data_save_st saves[5];
  int nsaves = 0;
  auto note = [&](const char *name, const char *file, int rc) {
    saves[nsaves++] = {name, file, rc, rc != 0 ? errno : 0};
  };
  errno = 0;
  if (cellMgr->flags & CELLMGR_INDEX_CHANGED) note("Chart Index", cellMgr->index_path, CellMgrSave(cellMgr));
  errno = 0;
  if (cellMgr->flags & CELLMGR_IMAGES_CHANGED)
    note("Image Index", cellMgr->images_path, CellMgrSaveImages(cellMgr));
  errno = 0;
  note("Route And Waypoint Data", rwpMgr->route_path, RWPMgrSave(rwpMgr));
  errno = 0;
  note("Track Data", rwpMgr->track_path, RWPMgrSaveTracks(rwpMgr));
  errno = 0;
  note("Settings", settingsPath, saveConfigFile());
  char saveText[3000];
  bool saveFailed = DataSaveMessage(saves, nsaves, saveText, sizeof saveText) > 0;
  dialFrame::dialClose();
  // The tool windows read the records released below, from their timers too (which the
  // progress dialog's updates let run): they go first, their places saved above.
  freeToolWindows();
  // 8.
  progress->Update(4, _("Releasing data"));
  TDMFree(tideMgr, 1);
  free(tideMgr);
  tideMgr = nullptr;
  if (!loopLive) {
    if (aisTable) commAisFree(aisTable);
    free(aisTable);
    if (shipLoop && shipLoopFree(shipLoop) != RC_TIMEOUT) free(shipLoop);
  }
  aisTable = nullptr;
  shipLoop = nullptr;
  S57ViewFree(view);
  free(view);
  view = nullptr;
  LoaderFree(loader);
  free(loader);
  loader = nullptr;
  tick.view = nullptr;
  tick.loop = nullptr;
  tick.loader = nullptr;
  // 9.
  progress->Update(5, _("Releasing cell data"));
  if (encMgr) ENCMgrFree(encMgr);
  free(encMgr);
  encMgr = nullptr;
  CellMgrFree(cellMgr);
  free(cellMgr);
  cellMgr = nullptr;
  // 10.
  progress->Update(6, _("Releasing POI data"));
  if (poiMgr) POIMgrFree(poiMgr);
  free(poiMgr);
  poiMgr = nullptr;
  // 11. A loop that did not end may still record and save tracks: the manager stays with it.
  progress->Update(8, _("Releasing route data"));
  if (!loopLive) {
    RWPMgrFree(rwpMgr);
    free(rwpMgr);
  }
  rwpMgr = nullptr;
  // 12.
  progress->Update(8, _("Releasing NMEA data"));
  // A loop that did not end in time still uses the own ship, the context and the managers: they stay.
  if (nmeaCleanup(portMgr) == 0 && !loopLive && shipComFree(shipCom) == 0) {
    aisMgrFree(aisMgr);
    free(aisMgr);
    aisMgr = nullptr;
    shipFree(ship);
    free(ship);
    ship = nullptr;
    free(shipCom);
    shipCom = nullptr;
    free(portMgr);
    portMgr = nullptr;
    free(nmeaConf);
    nmeaConf = nullptr;
    tick.nmea = nullptr;
    tick.ship = nullptr;
    tick.aisMgr = nullptr;
  } else {
    // Left to the loop: never freed.
    ship = nullptr;
    shipCom = nullptr;
    portMgr = nullptr;
    nmeaConf = nullptr;
    aisMgr = nullptr;
  }
  // 13.
  progress->Update(10, _("Finalizing"));
  S57Cleanup();
  AlarmIconsFree();
  tz_free();
  ussl_free();
  net_cleanup();
  free(conf->enc_dir);
  free(conf->tide_db_path);
  free(conf->chart_dir);
  conf->enc_dir = conf->tide_db_path = conf->chart_dir = nullptr;
  free(conf->update_url);
  conf->update_url = nullptr;
  // 14.
  progress->Update(11, _("Cleanup complete"));
  progress->Destroy();
  if (saveFailed) {
    splashTimer.Close(true);  // a Quit right after the start: the box must not hide behind it
    mapSaveErrorBox(saveText);
  }
  Destroy();
}
