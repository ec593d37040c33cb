// The application object and the main chart window: start-up, shutdown, painting, the tick and view navigation.
#ifndef NAUTIVA_UI_MAPVIEW_H
#define NAUTIVA_UI_MAPVIEW_H

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/splash.h>
#include <wx/timer.h>

#include "base/conf.h"
#include "charts/cellmgr.h"
#include "charts/grid.h"
#include "charts/loader.h"
#include "charts/view.h"
#include "ship/nmeaconf.h"
#include "ship/ship.h"
#include "ship/ais.h"
#include "ship/aistable.h"
#include "ship/shipcom.h"
#include "ship/shiploop.h"
#include "stubs/overlays.h"
#include "gps/cport.h"
#include "ui/maptick.h"
#include "ui/settings.h"
#include "ui/windata.h"

struct enc_mgr_st;
class FileProgress;
class mapViewFrame;

#define ID_MAPVIEW 9999
#define ID_COMM_EVENT 170
#define ID_UI_EVENT 193
#define ID_REDRAW_CHECK 235
#define ID_QUIT 5006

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
  wxSplashScreen *splash;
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
 public:
  mousePanel(mapViewFrame *frame, wxWindowID id, const wxPoint &pos, const wxSize &size, long style);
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
  void saveConfigFile();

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
  bool shown;
  bool initDone;
  char *imagesPath;
  SplashTimer splashTimer;
  wxPoint lastPress;
  wxPoint pointer;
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
void auxHandleLoadRC(int rc, const char *name, SplashTimer *splash);

// Test hook: SIGUSR1 asks for an orderly Quit, as the Quit command does.
void mapInstallQuitHook(void);
bool mapQuitRequested(void);

#endif
