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
#include "ui/toolframe.h"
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
  rc_log_output(RC_LOG_ERROR, "UI: save error: %s\n", text);
  mxMessage(nullptr, wxString::FromUTF8(text), "Save Error", wxOK | wxICON_ERROR);
}

void (*mapSaveErrorBox)(const char *text) = auxSaveErrorBox;

// Shows an error box over everything, the splash closed first.
static void auxErrorBox(const wxString &text, const wxString &caption, SplashTimer *splash) {
  if (splash) splash->Close(true);
  mxMessage(nullptr, text, caption, wxOK | wxICON_ERROR);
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

// ---- Start-up: the steps of initView, one per subsystem, in the order they run. A step that
// returns false has told the user why; the main window then ends and no later step runs.

// The stacking of stay-on-top windows under modal dialogs, and the splash.
static bool startSplash(mapViewFrame *f) {
  WinStackInstall();
  // 1.
  wxBitmap *pic = PNGData2Bitmap(splash_png_data, splash_png_data_len, splash_png_data_plain);
  if (pic) {
    f->splashTimer.splash = new wxSplashScreen(*pic, wxSPLASH_CENTRE_ON_SCREEN | wxSPLASH_NO_TIMEOUT, 0, f,
                                               wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                               wxSIMPLE_BORDER | wxSTAY_ON_TOP);
    f->splashTimer.splash->SetTitle("Nautiva starting");
    delete pic;
  }
  f->splashTimer.minSeconds = 3;
  f->splashTimer.Start(500);
  if (f->splashTimer.splash) {
    f->splashTimer.splash->Update();
    wxYield();
  }
  return true;
}

// 2.
static bool startNetwork(mapViewFrame *) {
  net_init();
  ussl_init();
  return true;
}

// 3. The chart side's shared resources.
static bool startChartEngine(mapViewFrame *f) {
  int rc = S57Init(strAppBasePath);
  if (rc == 0) return true;
  auxErrorBox(auxS57InitCause(rc), "Chart Set-up Error", &f->splashTimer);
  S57Cleanup();
  return false;
}

// 4, 5. Defaults.
static bool startDefaults(mapViewFrame *f) {
  f->settingsPath = auxConfFile("nautiva.xml");
  if (!f->settingsPath) return false;
  wxSize display = wxGetDisplaySize();
  mxSetScreenSize(display.GetWidth(), display.GetHeight());
  wxSize client = f->canvas->GetClientSize();
  conf_st *conf = f->conf;
  ConfSetDefaults(conf, client.GetWidth(), client.GetHeight(), display.GetWidth(), display.GetHeight());
  conf->redraw_fn = sendRedrawNotify;
  grid_st *grid = f->grid;
  grid->dpi = 110;
  grid->scale = zoomLevels[numZoomLevels - 1];
  grid->ref_lat = 30.0;
  grid->rotation = 0;
  nmea_conf_st *nmeaConf = f->nmeaConf;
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
  f->values.hotKeyMode = 0;
  f->values.cyclePeriod = 25;
  return true;
}

// 6. The instrument side.
static bool startInstruments(mapViewFrame *f) {
  AlarmIconsInit();
  nmeaInit(f->portMgr, f->nmeaConf);
  shipInit(f->ship, f->nmeaConf);
  aisMgrInit(f->aisMgr, f->nmeaConf);
  shipComInit(f->shipCom, f->nmeaConf);
  return true;
}

// 7. The settings file.
static bool startSettings(mapViewFrame *f) {
  f->setupDials();
  f->loadConfigFile();
  f->copyUnits();
  dialFrame::dialRefresh();  // the instrument windows were made before the units were known
  f->values.instrumentFlags &= ~0x10u;
  shipUpdateConf(f->ship, f->nmeaConf);
  return true;
}

// 8.
static bool startOdometer(mapViewFrame *f) {
  char *odo = auxConfFile("dialora.odo");
  if (odo) {
    // A damaged odometer file is kept aside, never replaced by a count starting at 0 unsaid.
    data_load_st odoLoad;
    if (DataFileKeepDamaged(shipOdoLoad(f->ship, odo), odo, &odoLoad) == DATA_LOAD_DAMAGED)
      auxHandleDataLoad(&odoLoad, "Odometer", &f->splashTimer);
  }
  free(odo);
  return true;
}

// 9.
static bool startChartFlags(mapViewFrame *f) {
  f->conf->chart_flags &= ~0x3u;
  return true;
}

// 10.
static bool startTimeZones(mapViewFrame *) {
  if (strAppBasePath) tz_init(auxAppFile("tz", "tz.dat").c_str());
  return true;
}

// 11.-14. The chart cells: kinds, folder, indexes, an interrupted install finished.
static bool startCharts(mapViewFrame *f) {
  conf_st *conf = f->conf;
  cell_mgr_st *cellMgr = f->cellMgr;
  S57GridScale(f->grid);
  BSBRegisterChartKind();
  S57RegisterChartKind();
  CellMgrInit(cellMgr, conf, f->grid);
  free(conf->chart_dir);
  conf->chart_dir = auxConfFile("cc");
  if (conf->chart_dir && misc_isdir(conf->chart_dir) != 0) mkdir(conf->chart_dir, 0755);
  char *path = auxConfFile("zqindex.dat");
  auxHandleLoadRC(CellMgrLoad(cellMgr, path), cellMgr->kept_path, "Chart Index", &f->splashTimer);
  free(path);
  // A chart install that a kill interrupted is finished before anything reads the charts.
  int recovered = ENCRecover(cellMgr, conf);
  if (recovered < 0) {
    char text[200];
    snprintf(text, sizeof text, "An interrupted chart download could not be finished (%d)", recovered);
    auxErrorBox(wxString::FromUTF8(text), "Chart Download Error", &f->splashTimer);
  }
  path = auxConfFile("zqimages.dat");
  auxHandleLoadRC(CellMgrLoadImages(cellMgr, path), cellMgr->kept_path, "Image Index", &f->splashTimer);
  free(path);
  f->imagesPath = auxConfFile("images");
  if (f->imagesPath && misc_isdir(f->imagesPath) != 0) mkdir(f->imagesPath, 0755);
  return true;
}

// 15.-18. Chart downloads; routes and tracks, a damaged file replaced by its backup.
static bool startRoutes(mapViewFrame *f) {
  f->encMgr = (enc_mgr_st *)calloc(1, sizeof(enc_mgr_st));
  ENCMgrInit(f->encMgr, f->cellMgr, f->conf);
  rtwpmgr_st *rwpMgr = f->rwpMgr;
  RWPMgrInit(rwpMgr, f->conf);
  data_load_st load;
  char *routes = auxConfFile("zqroutes.dat"), *routesBak = auxConfFile("zqroutes.bak");
  char *tracks = auxConfFile("zqtracks.dat"), *tracksBak = auxConfFile("zqtracks.bak");
  DataFileLoad(rwpMgr, auxRoutesLoad, auxRoutesFree, routes, routesBak, &load);
  auxHandleDataLoad(&load, "Route And Waypoint Data", &f->splashTimer);
  DataFileLoad(rwpMgr, auxTracksLoad, auxTracksFree, tracks, tracksBak, &load);
  auxHandleDataLoad(&load, "Track Data", &f->splashTimer);
  // Backup refresh, only when the counts match the last clean exit.
  int nw = 0, nr = 0, nt = 0;
  RWPMgrGetCounts(rwpMgr, &nw, &nr, &nt);
  if (nw + nr > 0 && nr == f->values.backupRoutes && nw == f->values.backupWaypoints)
    RWPMgrBackup(routes, routesBak);
  if (nt > 0 && nt == f->values.backupTracks) RWPMgrBackup(tracks, tracksBak);
  RouteAutosaveMark(&f->routeSave, rwpMgr);
  free(routes);
  free(routesBak);
  free(tracks);
  free(tracksBak);
  return true;
}

// 19.
static bool startAis(mapViewFrame *f) {
  f->aisTable = (ais_table_st *)calloc(1, sizeof(ais_table_st));
  commAisInit(f->aisTable, f->conf);
  return true;
}

// 20. Charts changed since the last run, and charts copied into the chart folder meanwhile.
static bool startChartUpdates(mapViewFrame *f) {
  cell_status_st status;
  memset(&status, 0, sizeof status);
  status.user = f;
  CellMgrGetMods(f->cellMgr, cellUpdateStatusCB, &status);
  if (CUProgress) {
    CUProgress->Destroy();
    CUProgress = nullptr;
  }
  if (f->conf->chart_dir) {
    memset(&status, 0, sizeof status);
    status.user = f;
    CellMgrAddDirectory(f->cellMgr, f->conf->chart_dir, 0, chartImportStatusCB, &status);
  }
  if (CUProgress) {
    CUProgress->Destroy();
    CUProgress = nullptr;
  }
  return true;
}

// 21.
static bool startShipLoop(mapViewFrame *f) {
  f->shipLoop = (ship_loop_st *)calloc(1, sizeof(ship_loop_st));
  shipLoopInit(f->shipLoop, f->rwpMgr, f->aisTable, f->conf);
  f->shipLoop->shipcom = f->shipCom;
  return true;
}

// 22.
static bool startTides(mapViewFrame *f) {
  tide_mgr_st *tideMgr = f->tideMgr;
  TDMInit(tideMgr, f->conf, auxAppFile("tides", "tides.tcd").c_str());
  int tideRC = TDMLoad(tideMgr);
  if (tideMgr->flags & TDM_FALLBACK)  // the chosen database was refused: the built-in one is loaded
    auxErrorBox(tideRC == RC_MALFORMED ? "Tide database file is corrupt or not in TCD format." : "Unable to open tide database file.",
                "Tide Database Error", &f->splashTimer);
  return true;
}

// 23.
static bool startPoi(mapViewFrame *f) {
  poi_mgr_st *poiMgr = f->poiMgr = (poi_mgr_st *)calloc(1, sizeof(poi_mgr_st));
  char *poidb = auxConfFile("poi.db"), *poisrc = auxConfFile("poi/source.xml");
  POIMgrInit(poiMgr, f->conf, poidb, poisrc);
  poiMgr->grid = f->grid;
  if (poiMgr->db_was_bad)
    auxErrorBox(wxString::FromUTF8(std::string("The POI database was damaged. It was set aside as ") +
                                   poiMgr->db_bad_path + " and an empty one was started."),
                "POI Load Error", &f->splashTimer);
  free(poidb);
  free(poisrc);
  return true;
}

// 24. The agreement.
static bool startAgreement(mapViewFrame *f) {
  unsigned long long now = (unsigned long long)time(nullptr);
  if (f->values.agreementVersion == NAUTIVA_VERSION_NUMBER) return true;
  licenseDialog *dlg = new licenseDialog(f, ID_LICENSEDIALOG, _("Software License Agreement"), wxDefaultPosition,
                                         wxSize(400, 600), wxCAPTION | wxTAB_TRAVERSAL);
  dlg->setText(eula_data, eula_data_len, eula_data_plain);
  dlg->CentreOnScreen(wxBOTH);
  mxWindowSetOnTop(dlg, true);
  f->splashTimer.Close(true);
  int answer = dlg->ShowModal();
  if (answer != ID_LICENSE_ACCEPT) {
    fflush(nullptr);
    _exit(0);  // nothing is saved
  }
  dlg->Destroy();
  f->values.agreementVersion = NAUTIVA_VERSION_NUMBER;
  f->values.agreementTime = now;
  return true;
}

// 26. Window geometry, whole on the display it was on (or the first); 27. the tool windows'
// first places beside it.
static bool startGeometry(mapViewFrame *f) {
  int *r = f->values.windowRect;
  if (!f->values.windowMaximized && !f->values.windowFullScreen) {
    int d = wxDisplay::GetFromPoint(wxPoint(r[0] + r[2] / 2, r[1] + r[3] / 2));
    wxRect area = wxDisplay(d == wxNOT_FOUND ? 0u : (unsigned)d).GetClientArea();
    mxFitWindowOnScreen(r, area.x, area.y, area.width, area.height);
  }
  if (f->values.windowMaximized || f->values.windowFullScreen) {
    f->SetSize(r[2], r[3]);
    f->Move(r[0], r[1]);
    f->Maximize(true);
  } else if (r[0] == -1 && r[1] == -1) {
    f->SetSize(r[2], r[3]);
    f->Centre(wxBOTH);
  } else {
    f->SetSize(r[0], r[1], r[2], r[3]);
  }
  f->screenPos = f->GetScreenPosition();
  wxPoint wp = f->GetPosition();
  wxSize ws = f->GetSize();
  mxWindowData &info = f->windowData[WD_INFO];
  if (info.x == -1 && info.y == -1 && info.w == -1 && info.h == -1) {
    info.x = wp.x + 30;
    info.y = wp.y + (int)(0.4 * ws.GetHeight());
  }
  mxWindowData &gribw = f->windowData[WD_GRIB];
  if (gribw.x == -1 && gribw.y == -1 && gribw.w == -1 && gribw.h == -1) {
    gribw.x = wp.x + ws.GetWidth() - 400;
    gribw.y = wp.y + (int)(0.05 * ws.GetHeight());
  }
  mxWindowData &tidew = f->windowData[WD_TIDES];
  if (tidew.x == -1 && tidew.y == -1 && tidew.w == -1 && tidew.h == -1) tidew.w = (int)(0.4 * ws.GetWidth());
  return true;
}

// The status bar first: it takes its rows from the client area. 28. The view's size; 29. the
// chart view and its overlays, the spinner, the on-chart overlays and the menus.
static bool startChartView(mapViewFrame *f) {
  f->updateStatusBar();
  f->Layout();
  wxSize client = f->GetClientSize();
  conf_st *conf = f->conf;
  view_st *view = f->view;
  conf->client_width = f->clientWidth = client.GetWidth();
  conf->client_height = f->clientHeight = client.GetHeight();
  f->setTileSize();
  f->canvas->SetSize(client);
  view->x_off = view->y_off = 0;
  view->tile_w = f->grid->tile_w;
  view->tile_h = f->grid->tile_h;
  view->width = f->clientWidth;
  view->height = f->clientHeight;
  conf->redraw_fn = sendRedrawNotify;
  LoaderInit(f->loader, f->cellMgr, f->grid, conf);
  S57ViewInit(view, f->loader);
  NavaidRegisterOverlay(view);
  TDMRegisterOverlay(f->tideMgr, view, f->loader);
  POIRegisterOverlay(f->poiMgr, view, f->loader);
  aisRegisterOverlay(f->shipLoop, view);
  RWPMgrRegisterOverlay(f->rwpMgr, view, f->loader);
  shipRegisterOverlay(f->shipLoop, view);
  // Busy spinner, status bar and on-chart overlays.
  f->updateTouchPixels();
  f->initSpinner();
  if (!(mbGlob.flags & 0x1)) mapBubble::Initialize();
  f->createUiOvl();
  f->updateInfoOvl();
  f->updateZoomOvlLevel();
  // The menu bar builds the touch menus too.
  f->createMenus();
  return true;
}

// 31. The first frame.
static bool startFirstFrame(mapViewFrame *f) {
  viewCenterLL2(f->view, 0, f->values.startLon, f->values.startLat, 0.5, 0.5);
  if (S57ViewDrawD(f->view, 2) != 0) f->setBusy(true);
  return true;
}

// 32. The tick; 33. the splash may go.
static bool startTick(mapViewFrame *f) {
  maptick_st &tick = f->tick;
  tick.conf = f->conf;
  tick.nmea = f->nmeaConf;
  tick.ship = f->ship;
  tick.aisMgr = f->aisMgr;
  tick.loop = f->shipLoop;
  tick.aisTable = f->aisTable;
  tick.view = f->view;
  tick.grid = f->grid;
  tick.loader = f->loader;
  tick.cyclePeriod = f->values.cyclePeriod;
  MapTickInit(&tick);
  tick.instrumentFlags = f->values.instrumentFlags;
  f->setTickHooks();
  f->timer = new mapViewTimer(f);
  f->timer->Start(200);
  f->splashTimer.Close(false);
  return true;
}

// 34. The alarm window.
static bool startAlarms(mapViewFrame *f) {
  tool_records_st records = f->toolRecords();
  if (alarmFrame *alarms = ToolRegOpenAs<alarmFrame>(&f->tools, ID_WIN_ALARMS, f, &records)) {
    alarms->InitSoundPath(strAppBasePath);
    alarms->SetSoundDevice(f->values.soundDevice);
    alarms->SetInfoIcons(f->values.instrumentPaletteIndex);
  }
  return true;
}

// 35. Worker threads and hot keys.
static bool startThreads(mapViewFrame *f) {
  if (thr_create(&f->nmeaThread, nmeaLoopThread, f->nmeaConf) == 0) f->nmeaStarted = true;
  shipComRun(f->shipCom);
  shipLoopStart(f->shipLoop);
  commHotKeysInit(0);
  return true;
}

static bool (*const kStartSteps[])(mapViewFrame *f) = {
    startSplash,
    startNetwork,
    startChartEngine,
    startDefaults,
    startInstruments,
    startSettings,
    startOdometer,
    startChartFlags,
    startTimeZones,
    startCharts,
    startRoutes,
    startAis,
    startChartUpdates,
    startShipLoop,
    startTides,
    startPoi,
    startAgreement,
    startGeometry,
    startChartView,
    startFirstFrame,
    startTick,
    startAlarms,
    startThreads,
};

void mapViewFrame::initView() {
  for (bool (*step)(mapViewFrame *) : kStartSteps)
    if (!step(this)) {
      Destroy();
      return;
    }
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
