// The application object and the main chart window: start-up, shutdown, painting, the tick and view navigation.
#ifndef NAUTIVA_UI_MAPVIEW_H
#define NAUTIVA_UI_MAPVIEW_H

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/splash.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include "base/conf.h"
#include "charts/cellmgr.h"
#include "charts/grid.h"
#include "charts/loader.h"
#include "charts/view.h"
#include "gps/nmeaconf.h"
#include "gps/ship.h"
#include "gps/ais.h"
#include "ship/aistable.h"
#include "gps/shipcom.h"
#include "ship/shiploop.h"
#include "ui/gribmanager.h"
#include "ui/commterm.h"
#include "weather/gribmgr.h"
#include "gps/cport.h"
#include "uirules/autosave.h"
#include "uirules/cmdids.h"
#include "uirules/maptick.h"
#include "uirules/pointerrules.h"
#include "uirules/settings.h"
#include "uirules/toolreg.h"
#include "uirules/windata.h"

class AisList;
class RouteMgr;

class TideMgr;  // the tide window (ui/tidemgr.h)
class ImageDL;  // the online imagery window (ui/imgdownload.h)
class PoiMgr;   // the POI window (ui/poimgr.h)
class alarmFrame;

struct enc_mgr_st;
struct spinner_rec_st;
struct wpoint_st;
class wxStatusBar;
class wxCursor;
class wxDC;
class FileProgress;
class mapViewFrame;

#define ID_MAPVIEW ID_WIN_MAIN

#define NAUTIVA_VERSION_NUMBER 3000006u  // 3.0.6

wxDECLARE_EVENT(wxEVT_COMM_EVENT, wxCommandEvent);

extern mapViewFrame *__mainFrame;
extern FileProgress *CUProgress;

// One port message carried to the GUI thread; owns its copy of the event.
class commEvent : public wxCommandEvent {
 public:
  commEvent(wxEventType type = wxEVT_COMM_EVENT, int id = ID_COMM_EVENT);
  commEvent(const commEvent &other);
  ~commEvent();
  wxEvent *Clone() const override;
  emq_event_st *event;
};

class SplashTimer : public wxTimer {
 public:
  SplashTimer();
  void Close(bool now);
  void Notify() override;
  // Null once the splash is gone: the toolkit closes it itself on a click or a key press.
  wxWeakRef<wxSplashScreen> splash;
  bool closeRequested;
  long startTime;
  int minSeconds;
};

class mapViewTimer : public wxTimer {
 public:
  explicit mapViewTimer(mapViewFrame *frame) : frame(frame) {}
  void Notify() override;
  mapViewFrame *frame;
};

class mousePanel : public wxPanel {
  wxDECLARE_EVENT_TABLE();

 public:
  mousePanel(mapViewFrame *frame, wxWindowID id, const wxPoint &pos, const wxSize &size, long style);
  void OnSize(wxSizeEvent &event);
  void OnMove(wxMoveEvent &event);
  void OnKeyDown(wxKeyEvent &event);
  void OnMouse(wxMouseEvent &event);
  mapViewFrame *frame;
};

class mapViewFrame : public wxFrame {
  wxDECLARE_EVENT_TABLE();

 public:
  mapViewFrame(const wxString &title, wxWindowID id);
  ~mapViewFrame();

  // Start-up and shutdown.
  void initView();
  void onShow(bool show);
  void Finish();
  void OnQuit(wxCommandEvent &event);
  void OnClose(wxCloseEvent &event);

  // Settings file.
  void loadConfigFile();
  int saveConfigFile();  // the settings save's result
  void settingsAutosave();  // once a second: the settings file saved a few seconds after a change

  // Painting and size.
  void drawView(bool paint);
  void drawViewBG(int flags);
  void cairoSurface2ScreenBitmap();
  void OnPaint(wxPaintEvent &event);
  void OnErase(wxEraseEvent &event);
  void OnSize(wxSizeEvent &event);
  void OnMove(wxMoveEvent &event);
  void DoResize(bool redraw);
  void setTileSize();
  void OnCheckRedrawEvent(wxCommandEvent &event);
  void setBusy(bool on);

  // Relay and tick.
  void OnNMEAMsg(wxCommandEvent &event);
  void OnUIEvent(wxCommandEvent &event);
  void NMEATimerNotify();
  void TimerNotify();
  void CycleFrames();
  void ToggleDialFrame(int index);
  void setupDials();  // the instrument windows' main window, context and settings
  void copyUnits();
  void setTickHooks();

  // View navigation.
  void DoZoom(bool in, bool now, int delay);
  void rescaleView(int scale, bool rule);
  void recenterView(int x, int y);
  void recenterViewLL(double lon, double lat, int scale, bool rule, int rotation, bool rotate);
  void relocateView();
  void moveView(int dx, int dy);
  void transformView(view_st *view, int scale, int rotation, bool rotate, bool paint);
  void TransformToShip(bool request);
  void DoFullScreen(bool xplicit, bool on);

  // ---- Commands, preferences and cursors, status bar and overlays, busy spinner ----
  // Command handlers (the event table's rows).
  void OnMapView(wxCommandEvent &event);
  void OnChartList(wxCommandEvent &event);
  // Command 231: the chart manager opened on the downloadable charts of the chart area.
  void openChartAreaDownloads();
  void OnHelp(wxCommandEvent &event);
  void OnRouteManager(wxCommandEvent &event);
  void OnGribMgr(wxCommandEvent &event);
  void OnExportPDF(wxCommandEvent &event);
  void OnAbout(wxCommandEvent &event);
  void OnPrefs(wxCommandEvent &event);
  void OnInfoWindow(wxCommandEvent &event);
  void OnFullScreen(wxCommandEvent &event);
  void OnMenu(wxCommandEvent &event);
  void OnView(wxCommandEvent &event);
  void OnRoute(wxCommandEvent &event);
  void OnUi(wxCommandEvent &event);
  void OnGRIB(wxCommandEvent &event);
  void OnPOI(wxCommandEvent &event);
  void OnTide(wxCommandEvent &event);
  void OnAis(wxCommandEvent &event);
  void OnComm(wxCommandEvent &event);
  void OnNav(wxCommandEvent &event);
  void OnCommDials(wxCommandEvent &event);
  void OnCommCmd(wxCommandEvent &event);
  void OnCommAnchor(wxCommandEvent &event);
  void OnHotKey(wxCommandEvent &event);
  void OnCtype(wxCommandEvent &event);
  void OnPalette(wxCommandEvent &event);
  void OnCommPalette(wxCommandEvent &event);
  void OnImageDownload(wxCommandEvent &event);
  void OnKeyDown(wxKeyEvent &event);
  void OnMouse(wxMouseEvent &event);
  // Touch menus open through this hook (number 1..7 at window point x, y); null: nothing opens.
  void (*touchMenuHook)(mapViewFrame *frame, int number, int x, int y);

  // Preferences, information window, waypoints, cursors.
  void getPrefs();
  void DoPointInfo();
  void showInfoWindow();
  void DoEditWaypoint(wpoint_st *w);
  void DoSetWaypointAtShip();
  void showRouteInfo();
  void hideRouteInfo();
  void StartCursor(int id);
  void ClearCursor(int id);
  void OnEnterWindow(wxMouseEvent &event);
  void OnLeaveWindow(wxMouseEvent &event);
  int ShowAbout(wxWindow *parent);
  void updateTouchPixels();
  wxCursor *cursor;
  int cursorId;
  int cursorDepth;

  // Status bar and on-chart overlays.
  void createStatusBar();
  void updateStatusBar();
  void setStatusLL(double *lon = nullptr, double *lat = nullptr);
  void setStatusScale();
  void setStatusCourse();
  void setStatusText(const char *text, bool busy);
  void updateInfoOvl();
  void updateZoomOvl(int top, int left);
  void updateZoomOvlLevel();
  void updateUiOvl();
  void createUiOvl();
  void showUiOvl();
  void showGRIBOvl(bool show);
  void setGRIBOvlInfo();
  void updateUiOnShip();
  void updateUiAnchor();
  void updateUiMOB();
  bool shipValid();
  wxStatusBar *statusBar;
  bool statusCursor;  // setStatusText started the wait cursor
  double pointerLon, pointerLat;  // STATUS_UNKNOWN when not known
  grib_mgr_st *gribData;  // the GRIB window's manager record; null without GRIB window

  // Busy spinner.
  void initSpinner();
  void freeSpinner();
  void BusyNotify();
  void drawBusy(bool paint);
  void drawBusy2(wxDC *dc);
  spinner_rec_st *spinner;
  wxTimer *mapBusyTimer;
  void initFrameParts();  // constructor
  void freeFrameParts();  // destructor


  // ---- Touch menus of the main window ----
  void createTouchMenus();  // start-up, once the view exists: the seven menus and the open hook
  void freeTouchMenus();    // shutdown: closes and destroys them
  void openTouchMenu(int number, int x, int y);
  void createZoomMenu();
  void updateZoomMenu();
  void createQRMenu();
  void updateQRMenu();
  void createNavMenu();
  void updateNavMenu();
  void createGoMenu();
  void updateGoMenu();
  void createPopupMenu();
  void updatePopupMenu(int x, int y);
  void createMiscMenu();
  void updateMiscMenu();
  void createCommMenu();
  void updateCommMenu();
  void updateLiveShipMenuItems();
  void updateDialMenu();
  static void updateMenuCB(int number, void *user);
  unsigned touchMenuState = 0;           // 0x1 menu 3 has touch labels, 0x2 menu 6 has its mark line
  struct wpoint_st *chosenWaypoint = nullptr;  // what "Navigate To Waypoint" and "Edit Waypoint" act on
  int chosenTideStation = -1;            // what "Tides & Currents" acts on
  class wxMenu *zoomSubMenu = nullptr;       // menu bar: zoom levels, Ship and Instruments menus
  class wxMenu *shipMenu = nullptr;
  class wxMenu *dialsMenu = nullptr;
  const char *dialNames[10] = {};        // instrument windows' names (UTF-8)
  int dialCount = 0;


  // ---- Menu bar ----
  void createMenus();  // start-up, once the view exists: the menu bar and the touch menus
  class wxMenu *fileMenu = nullptr;
  class wxMenu *viewMenu = nullptr;
  class wxMenu *helpMenu = nullptr;
  class wxMenu *routesMenu = nullptr;
  // Keys: rotation.
  void rotateByKey(int rotation);

  // ---- Activation and editing of objects on the chart (clicks, Escape, Delete, on-chart buttons) ----
  bool DoActivateRW(wxMouseEvent &event);
  void DoActivateOther(wxMouseEvent &event);
  void DoMotion();
  void DoEditMode(int mode);
  void DoEsc(bool cancel, bool skipWaypoint, bool resumeFollow);
  void DoDelete();
  void DoRouteReverse();
  void DoQuickRouteClear();
  void DoRouteClear();
  void redrawRoutes();

  // ---- Pointer input (OnMouse above) ----
  void pointerPress(wxMouseEvent &event);    // left button down
  void pointerRelease(wxMouseEvent &event);  // left button up: a click, a drag's end, a tap or a double tap
  void pointerWheel(wxMouseEvent &event);    // zooms or pans by whole wheel steps
  pointer_st pointer = POINTER_INITIAL;      // drag anchor, press and previous press, dragged flag, wheel sums


  // ---- Tool windows and commands ----
  // Tool windows that other handlers open (commands 172-174, 192, 204).
  void openAlarms();
  void openPortManager();
  void openConsole();
  void openDialLayout();
  void openAisList();
  // Shutdown: destroys every tool window still open (the destructor calls it).
  void freeToolWindows();
  // The tool window classes of the main window, into tools (the constructor calls it).
  void registerToolWindows();
  // The records a tool window is handed when it is made.
  tool_records_st toolRecords();
  // Before the settings are written: every open tool window writes its geometry into its record,
  // which is then saved.
  void fillToolWindowData();
  tool_reg_st tools;  // every tool window is made, found, shown and ended through it
  // The own ship's last received position {longitude, latitude}; false when none is known.
  bool shipPosition(double pos[2]);
  // A frame with reason flags composed and shown; false when the view is not set up yet.
  bool composeAndShow(int flags);
  struct rgb_st *instrumentPalette = nullptr;  // PalettesCOM entry in use


  // Tool windows, created on first use (null until then).
  RouteMgr *routeMgrWindow = nullptr;
  GribManager *gribWindow = nullptr;
  AisList *aisListWindow = nullptr;
  TideMgr *tideWindow = nullptr;
  PoiMgr *poiWindow = nullptr;
  commTerm *console = nullptr;
  alarmFrame *alarmWindow = nullptr;

  // ---- Image charts and online imagery (mapimages.cpp) ----
  // Downloads the mosaic of the area (w x h screen pixels across it) and makes it the current
  // image chart; nothing without an area or an image folder.
  void GMapDownload(gt_envelope_st *area, double width, double height);
  void openImageMgr();
  void openImageDL();
  void startAreaSelection(bool image);
  gt_envelope_st imageArea = {0, 0, 0, 0};  // degrees; the image download's area
  gt_envelope_st encArea = {0, 0, 0, 0};    // the chart download search's area
  ImageDL *imageDL = nullptr;

  // Core records.
  cell_mgr_st *cellMgr;
  enc_mgr_st *encMgr;
  loader_st *loader;
  view_st *view;
  grid_st *grid;
  conf_st *conf;
  ship_loop_st *shipLoop;
  ais_table_st *aisTable;
  rtwpmgr_st *rwpMgr;
  tide_mgr_st *tideMgr;
  poi_mgr_st *poiMgr;
  nmea_conf_st *nmeaConf;
  ship_st *ship;
  comm_mgr_st *portMgr;
  ais_mgr_st *aisMgr;
  shipcom_st *shipCom;

  mousePanel *canvas;
  cairo_surface_t *screenSurface;  // what the canvas shows
  int clientWidth, clientHeight;
  bool busy;
  bool infoRefreshPending;
  mapViewTimer *timer;
  maptick_st tick;

  settings_values_st values;
  settings_file_st settings;
  char *settingsPath;
  mxWindowData windowData[WD_COUNT];
  bool fullScreen;
  long savedStyle;
  wxPoint screenPos;
  // The place asked for when the window was shown, until the window manager puts it there (a
  // few tries): some place a new window themselves at first.
  wxPoint askedPos;
  int askedTries = 0;
  long long askedUntil = 0;  // ms clock: the window manager may still move the new window until then
  // Whether the window is still being put at its saved place.
  bool askingPlace() const;
  bool shown;
  bool initDone;
  route_autosave_st routeSave = {};  // the route file saved shortly after each change
  int routeSaveTicks = 0;
  autosave_st settingsSave = {};  // the settings file, saved shortly after each change
  char *imagesPath;
  SplashTimer splashTimer;
  wxPoint lastPress;
  wxPoint lastPointer;
  pthread_t nmeaThread;
  bool nmeaStarted;
};

class mapViewApp : public wxApp {
 public:
  bool OnInit() override;
  int OnExit() override;
  void OnInitCmdLine(wxCmdLineParser &parser) override;
  bool OnCmdLineParsed(wxCmdLineParser &parser) override;
  mapViewFrame *frame = nullptr;
};

// The redraw callback of the settings record: posts command 235 to the main window.
void sendRedrawNotify(void);
// The NMEA event callback: posts a copy of the event to the main window.
void commSendNMEAEvent(emq_event_st *event);
// The UI event callback: posts command 193 + code.
void commSendUIEvent(int code);
// The chart database's status callback of the start-up scan.
int cellUpdateStatusCB(int kind, cell_status_st *status);
// Reports a data-file load; may end the program.
void auxHandleLoadRC(int rc, const char *kept, const char *name, SplashTimer *splash);

// Shows the text naming the files the exit could not save ("Save Error" box); tests may put a
// recorder in its place.
extern void (*mapSaveErrorBox)(const char *text);

// SIGTERM and SIGHUP (and SIGUSR1, for tests) ask for an orderly Quit, as the Quit command does.
void mapInstallQuitHook(void);
bool mapQuitRequested(void);

#endif
