// The application object, the main window's construction, event table, relay callbacks and the tick.
#include "ui/mapview.h"

#include <wx/cmdline.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/sysopt.h>

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "base/log.h"
#include "gps/cport.h"
#include "ui/commterm.h"
#include "uirules/apppath.h"
#include "uirules/cmdtable.h"
#include "ui/cportmanager.h"
#include "uirules/cycle.h"
#include "ui/toolframe.h"
#include "uirules/toolreg.h"
#include "uirules/dialdraw.h"
#include "ui/dialpane.h"
#include "symbols/palette.h"
#include "uirules/testseams.h"
#include "ui/wxmisc.h"
#include "uirules/zoom.h"
#include "tides/tidemgr.h"
#include "routes/records.h"

// Starts the program, builds the chart window and moves messages and timer ticks through it.
// Callbacks from worker threads touch no window: they post an event to __mainFrame, and the event
// table delivers it on the GUI thread. The timer drives the periodic work: the two tick steps, the
// autosaves and a Quit asked for by signal. OnInit must settle the paths before it makes the
// window, whose constructor only sets up empty records; initView does the rest and reports success
// through initDone. Menu, close box and signal all end in OnQuit, which looks at that flag.
wxDEFINE_EVENT(wxEVT_COMM_EVENT, wxCommandEvent);

mapViewFrame *__mainFrame;
FileProgress *CUProgress;

// Holds only the terminating entry, so the program accepts no options or parameters of its own.
static const wxCmdLineEntryDesc cmdLineDesc[] = {{wxCMD_LINE_NONE, nullptr, nullptr, nullptr, wxCMD_LINE_VAL_NONE, 0}};

// ---- Quit by signal ----

static volatile sig_atomic_t quitRequested;

// Only sets a flag, because little else is allowed inside a signal handler; TimerNotify acts on it
// at a later tick.
static void auxQuitSignal(int) { quitRequested = 1; }

// The zeroed sa_flags leave out SA_RESTART, so one of these signals can make a blocking system
// call return early with EINTR.
void mapInstallQuitHook(void) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = auxQuitSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR1, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
}

// Also true for the value 2, which TimerNotify sets while a Quit waits for a dialog to end.
bool mapQuitRequested(void) { return quitRequested != 0; }

// ---- commEvent ----

commEvent::commEvent(wxEventType type, int id) : wxCommandEvent(type, id), event(nullptr) {}

// Copies the port message itself, not just the pointer: each commEvent frees its own in the
// destructor, so a shared pointer would be freed twice.
commEvent::commEvent(const commEvent &other) : wxCommandEvent(other), event(nullptr) {
  if (other.event) event = evtCopy(other.event);
}

commEvent::~commEvent() {
  if (event) evtFree(event);
}

// wxPostEvent queues the clone made here, so the message outlives the local event of
// commSendNMEAEvent.
wxEvent *commEvent::Clone() const { return new commEvent(*this); }

// ---- Callbacks of the worker threads ----

void commSendNMEAEvent(emq_event_st *e) {
  // The global is null before the window's constructor and after its destructor; messages arriving
  // then are dropped.
  if (!__mainFrame || !e) return;
  commEvent ev(wxEVT_COMM_EVENT, ID_COMM_EVENT);
  ev.event = evtCopy(e);
  if (!ev.event) return;
  wxPostEvent(__mainFrame, ev);  // the queue keeps a clone with its own copy
}

// The code becomes an offset from ID_UI_EVENT, so a code must stay within the range the event
// table gives to OnCommCmd.
void commSendUIEvent(int code) {
  if (!__mainFrame) return;
  wxCommandEvent ev(wxEVT_MENU, ID_UI_EVENT + code);
  wxPostEvent(__mainFrame, ev);
}

// Posted instead of redrawn here, so the caller returns at once and OnCheckRedrawEvent does the
// work from the event loop.
void sendRedrawNotify(void) {
  if (!__mainFrame) return;
  wxCommandEvent ev(wxEVT_MENU, ID_REDRAW_CHECK);
  wxPostEvent(__mainFrame, ev);
}

// ---- Splash ----

SplashTimer::SplashTimer() : splash(nullptr), closeRequested(false), startTime(0), minSeconds(1) {}

// Destroys the splash unless the toolkit already did or is about to.
static void auxSplashDestroy(wxWeakRef<wxSplashScreen> &splash) {
  // The raw pointer is taken before the weak reference is cleared; a second call then finds null
  // and does nothing.
  wxSplashScreen *s = splash;
  splash = nullptr;
  if (s && !s->IsBeingDeleted() && !(wxTheApp && wxTheApp->IsScheduledForDestruction(s))) s->Destroy();
}

// With now false this only arms the timer: Notify destroys the splash once the minimum time has
// passed.
void SplashTimer::Close(bool now) {
  closeRequested = true;
  if (now) {
    Stop();
    auxSplashDestroy(splash);
  }
}

void SplashTimer::Notify() {
  if (!closeRequested) return;
  long t = (long)time(nullptr);
  // If startTime was not set before, the minimum counts from the first tick after the close
  // request. With minSeconds 1 and a first tick at second 100, the splash goes at the first tick
  // in second 101 or later.
  if (startTime == 0) startTime = t;
  if (t >= startTime + minSeconds) {
    Stop();
    auxSplashDestroy(splash);
  }
}

// ---- Canvas ----

mousePanel::mousePanel(mapViewFrame *frame, wxWindowID id, const wxPoint &pos, const wxSize &size, long style)
    : wxPanel(frame, id, pos, size, style, "panel"), frame(frame) {
  // Tells wxWidgets that the paint handler covers the whole area, so the background is not erased
  // first and the chart does not flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
}

// The NMEA step comes first, so it still runs on a tick where TimerNotify returns early to post a
// Quit.
void mapViewTimer::Notify() {
  frame->NMEATimerNotify();
  frame->TimerNotify();
}

// ---- The main window ----

wxBEGIN_EVENT_TABLE(mapViewFrame, wxFrame)
  EVT_MENU(ID_QUIT, mapViewFrame::OnQuit)
  EVT_MENU(ID_MAP_VIEW, mapViewFrame::OnMapView)
  EVT_MENU(ID_CHART_LIST, mapViewFrame::OnChartList)
  EVT_MENU(ID_HELP, mapViewFrame::OnHelp)
  EVT_MENU(ID_ROUTE_MGR, mapViewFrame::OnRouteManager)
  EVT_MENU(ID_GRIB_MGR, mapViewFrame::OnGribMgr)
  EVT_MENU(ID_EXPORT_PDF, mapViewFrame::OnExportPDF)
  EVT_MENU(ID_ABOUT, mapViewFrame::OnAbout)
  EVT_MENU(ID_PREFS, mapViewFrame::OnPrefs)
  EVT_MENU(ID_INFO_WINDOW, mapViewFrame::OnInfoWindow)
  EVT_MENU(ID_FULL_SCREEN, mapViewFrame::OnFullScreen)
  EVT_MENU_RANGE(ID_MENU_FIRST, ID_MENU_LAST, mapViewFrame::OnMenu)
  EVT_MENU_RANGE(ID_VIEW_FIRST, ID_VIEW_LAST, mapViewFrame::OnView)
  EVT_MENU_RANGE(ID_ROUTE_FIRST, ID_ROUTE_LAST, mapViewFrame::OnRoute)
  EVT_MENU_RANGE(ID_UI_FIRST, ID_UI_LAST, mapViewFrame::OnUi)
  EVT_MENU_RANGE(ID_GRIB_FIRST, ID_GRIB_LAST, mapViewFrame::OnGRIB)
  EVT_MENU(ID_POI_MGR, mapViewFrame::OnPOI)
  EVT_MENU(ID_TIDE_MGR, mapViewFrame::OnTide)
  EVT_MENU_RANGE(ID_AIS_FIRST, ID_AIS_LAST, mapViewFrame::OnAis)
  EVT_MENU_RANGE(ID_COMM_FIRST, ID_COMM_LAST, mapViewFrame::OnComm)
  EVT_MENU_RANGE(ID_NAV_FIRST, ID_NAV_LAST, mapViewFrame::OnNav)
  EVT_MENU_RANGE(ID_DIALS_FIRST, ID_DIALS_LAST, mapViewFrame::OnCommDials)
  EVT_MENU_RANGE(ID_UI_EVENT, ID_UI_EVENT_LAST, mapViewFrame::OnCommCmd)
  EVT_MENU_RANGE(ID_ANCHOR_SET, ID_ANCHOR_CLEAR, mapViewFrame::OnCommAnchor)
  EVT_COMMAND(ID_COMM_EVENT, wxEVT_COMM_EVENT, mapViewFrame::OnNMEAMsg)
  EVT_MENU(ID_HOT_KEY, mapViewFrame::OnHotKey)
  EVT_MENU_RANGE(ID_CTYPE_FIRST, ID_CTYPE_LAST, mapViewFrame::OnCtype)
  EVT_MENU_RANGE(ID_PALETTE_FIRST, ID_PALETTE_LAST, mapViewFrame::OnPalette)
  EVT_MENU_RANGE(ID_DIAL_PALETTE_FIRST, ID_DIAL_PALETTE_LAST, mapViewFrame::OnCommPalette)
  EVT_MENU_RANGE(ID_IMAGE_FIRST, ID_IMAGE_LAST, mapViewFrame::OnImageDownload)
  EVT_MENU(ID_REDRAW_CHECK, mapViewFrame::OnCheckRedrawEvent)
  EVT_CLOSE(mapViewFrame::OnClose)
  EVT_SIZE(mapViewFrame::OnSize)
  EVT_MOVE(mapViewFrame::OnMove)
  EVT_ERASE_BACKGROUND(mapViewFrame::OnErase)
  EVT_KEY_DOWN(mapViewFrame::OnKeyDown)
  EVT_MOUSE_EVENTS(mapViewFrame::OnMouse)
wxEND_EVENT_TABLE()

template <typename T>
static T *auxAlloc() {
  // Plain C records: zeroed, no constructor run, and released with free(), never delete.
  return (T *)calloc(1, sizeof(T));
}

mapViewFrame::mapViewFrame(const wxString &title, wxWindowID id)
    : wxFrame(nullptr, id, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE) {
  // Set first, so from here on the posting callbacks accept events for this window although its
  // records are still empty.
  __mainFrame = this;
  cellMgr = auxAlloc<cell_mgr_st>();
  encMgr = nullptr;
  loader = auxAlloc<loader_st>();
  view = auxAlloc<view_st>();
  grid = auxAlloc<grid_st>();
  conf = auxAlloc<conf_st>();
  shipLoop = nullptr;
  aisTable = nullptr;
  rwpMgr = auxAlloc<rtwpmgr_st>();
  tideMgr = auxAlloc<tide_mgr_st>();
  poiMgr = nullptr;
  nmeaConf = auxAlloc<nmea_conf_st>();
  ship = auxAlloc<ship_st>();
  portMgr = auxAlloc<comm_mgr_st>();
  aisMgr = auxAlloc<ais_mgr_st>();
  shipCom = auxAlloc<shipcom_st>();
  screenSurface = nullptr;
  clientWidth = clientHeight = 0;
  busy = false;
  infoRefreshPending = false;
  timer = nullptr;
  memset(&tick, 0, sizeof tick);
  wxSize display = wxGetDisplaySize();
  SettingsValuesDefaults(&values, display.GetWidth(), display.GetHeight());
  memset(&settings, 0, sizeof settings);
  settingsPath = nullptr;
  fullScreen = false;
  savedStyle = 0;
  shown = false;
  initDone = false;
  imagesPath = nullptr;
  lastPress = wxPoint(-1, -1);
  lastPointer = wxPoint(-1000, -1000);
  nmeaStarted = false;
  wxBoxSizer *sizer = new wxBoxSizer(wxVERTICAL);
  // wxWANTS_CHARS lets the canvas receive keys such as Tab and Enter, which wxWidgets would
  // otherwise use for dialog navigation.
  canvas = new mousePanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxNO_BORDER | wxWANTS_CHARS);
  sizer->Add(canvas, 1, wxEXPAND);
  SetSizer(sizer);
  sizer->SetSizeHints(this);
  // Paint events do not propagate to the parent window, so the frame's handlers are bound on the
  // canvas directly.
  canvas->Bind(wxEVT_PAINT, &mapViewFrame::OnPaint, this);
  canvas->Bind(wxEVT_ERASE_BACKGROUND, &mapViewFrame::OnErase, this);
  // Replaces the default from SettingsValuesDefaults, so it must come after that call; the index
  // is zero-based and this is the last level.
  values.zoomIndex = numZoomLevels - 1;
  initFrameParts();
}

// The order matters: the frame parts and the timer go while the records still exist, since a tick
// uses rwpMgr and others. Null pointers are fine for free().
mapViewFrame::~mapViewFrame() {
  freeFrameParts();
  if (timer) {
    timer->Stop();
    delete timer;
    timer = nullptr;
  }
  if (screenSurface) cairo_surface_destroy(screenSurface);
  free(settingsPath);
  SettingsFree(&settings);
  free(imagesPath);
  splashTimer.Stop();
  // Records a start-up that ended early never set up; after Finish only these two remain.
  free(cellMgr);
  free(loader);
  free(view);
  free(rwpMgr);
  free(tideMgr);
  free(nmeaConf);
  free(ship);
  free(portMgr);
  free(aisMgr);
  free(shipCom);
  free(grid);
  free(conf);
  // Cleared only if it still points here, so destroying one window cannot cut off another that has
  // taken its place.
  if (__mainFrame == this) __mainFrame = nullptr;
}

// The close box: a hidden main window could not be brought back, so closing it is Quit, asked first.
void mapViewFrame::OnClose(wxCloseEvent &event) {
  // A forced close cannot be vetoed, so it skips the question and goes straight to Quit.
  if (event.CanVeto()) {
    const wxString text = _("Quit Nautiva?");
    long style = wxYES_NO | wxICON_QUESTION;
    int answer = mxMessage(this, text, "Nautiva", style);
    if (answer != wxYES) {
      event.Veto();
      return;
    }
  }
  // A made-up menu event, so the command trace records the same id as for the menu's Quit.
  wxCommandEvent quit(wxEVT_MENU, ID_QUIT);
  OnQuit(quit);
}

void mapViewFrame::OnQuit(wxCommandEvent &event) {
  CmdTraceNote(&cmdTrace, CMD_H_QUIT, event.GetId(), 0);
  // A window whose start-up never finished has nothing to save or stop.
  if (!initDone) {
    // Destroy() only schedules the deletion, so returning from this handler through the window is
    // still valid.
    Destroy();
    return;
  }
  Finish();
}

void mapViewFrame::OnUIEvent(wxCommandEvent &) {
  // Code 1, the anchor position changed: the alarm window shows it once it exists.
}

void mapViewFrame::OnNMEAMsg(wxCommandEvent &event) {
  CmdTraceNote(&cmdTrace, CMD_H_NMEAMSG, event.GetId(), 0);
  // The cast rejects a plain wxCommandEvent of the same type. The message stays owned by the event
  // and is freed with it.
  commEvent *ce = dynamic_cast<commEvent *>(&event);
  if (!ce || !ce->event) return;
  emq_event_st *e = ce->event;
  // A state change: the port manager's list, whether it is shown or not.
  if (e->kind & COMM_EVT_STATE) {
    if (comPortManager *m = dynamic_cast<comPortManager *>(ToolRegFind(ID_WIN_PORT_MGR))) m->RefreshPorts();
  }
  // kind is a bit mask and the two tests are independent: a message with the state bit and 0x4
  // both refreshes the port list and adds a console line.
  if (e->kind & (0x1 | 0x4))
    if (commTerm *console = ToolRegFindAs<commTerm>(ID_WIN_NMEA_TERM)) console->AppendLine(e);
}

// nmeaConf holds copies, so a unit changed in conf reaches the instrument windows only after this
// runs again.
void mapViewFrame::copyUnits() {
  if (!conf || !nmeaConf) return;
  nmeaConf->DU = conf->depth_unit;
  nmeaConf->LU = conf->distance_unit;
  nmeaConf->HU = conf->height_unit;
  nmeaConf->PU = conf->position_format;
  nmeaConf->SU = conf->speed_unit;
  nmeaConf->CU = conf->clock_unit;
  nmeaConf->CMU = conf->course_unit;
}

void mapViewFrame::NMEATimerNotify() { MapTickNMEA(&tick); }

void mapViewFrame::TimerNotify() {
  // quitRequested has three values: 0 for none, 1 for a new request, 2 for a request whose
  // settings are already saved while a dialog holds it up.
  if (mapQuitRequested()) {
    // Under a modal dialog the Quit would pull the windows away beneath it: the settings are
    // saved at once and the Quit waits for the dialog to end.
    wxEventLoopBase *active = wxEventLoopBase::GetActive();
    if (!active || !wxTheApp || active == wxTheApp->GetMainLoop()) {
      // Reset before posting, so the next tick does not post a second Quit.
      quitRequested = 0;
      wxCommandEvent ev(wxEVT_MENU, ID_QUIT);
      wxPostEvent(this, ev);
      return;
    }
    if (quitRequested == 1) {
      // Keeps later ticks under the same dialog from saving again; another signal sets 1 and
      // causes one more save.
      quitRequested = 2;
      if (initDone) saveConfigFile();
    }
  }
  MapTickMain(&tick);
  // Once a second: the route file and the settings file follow the user's changes.
  if (initDone && rwpMgr && ++routeSaveTicks >= 5) {
    // Ticks 1 to 4 only count and the fifth saves, so the limit of 5 must change along with the
    // timer's interval.
    routeSaveTicks = 0;
    RouteAutosaveStep(&routeSave, rwpMgr);
    settingsAutosave();
  }
}

// The instrument windows as the cycling steps see them, and the steps' result applied back.
static int dialCycleItems(cycle_item_st *items) {
  // items[i] stands for frames[i], and the caller's array must hold frameCount entries.
  for (int i = 0; i < dialFrame::frameCount; i++) {
    dialFrame *f = dialFrame::frames[i];
    items[i] = {f->cycle, f->current, f->IsShown(), f->onTop};
  }
  return dialFrame::frameCount;
}

// Relies on the same window order as dialCycleItems, so no instrument window may be added or
// removed in between. Only differing states are applied, but a window both shown and marked is
// raised each time.
static void dialCycleApply(const cycle_item_st *items, int n) {
  for (int i = 0; i < n; i++) {
    dialFrame *f = dialFrame::frames[i];
    f->current = items[i].mark;
    if (items[i].ontop != f->onTop) f->setOnTop(items[i].ontop);
    if (items[i].shown != f->IsShown()) f->Show(items[i].shown);
    if (items[i].shown && items[i].mark) f->Raise();
  }
}

void mapViewFrame::CycleFrames() {
  cycle_item_st items[DIAL_MAX_FRAMES];
  int n = dialCycleItems(items);
  // A negative result means there was no step to take, and the windows stay as they are.
  if (CycleFramesStep(items, n) >= 0) dialCycleApply(items, n);
}

void mapViewFrame::ToggleDialFrame(int index) {
  cycle_item_st items[DIAL_MAX_FRAMES];
  int n = dialCycleItems(items);
  ToggleFrameStep(items, n, index);
  dialCycleApply(items, n);
}

// The DialEnvFetch callback takes no window argument, so it finds the settings through this
// pointer.
static mapViewFrame *dialMain;

static void mainDialEnv(dial_env_st *env) {
  const settings_values_st &v = dialMain->values;
  // Indexes 0 to 3 pass; anything else, such as -1 or 4 from a settings file, falls back to 0
  // before it is used to index the palettes.
  env->PA = v.instrumentPaletteIndex >= 0 && v.instrumentPaletteIndex < 4 ? v.instrumentPaletteIndex : 0;
  env->palette = PalettesCOM.palettes[env->PA];
  env->DW = v.dialWidth;
  env->CF = v.instrumentFlags;
}

void mapViewFrame::setupDials() {
  // Must be set before the hook below is installed, because mainDialEnv dereferences it unchecked.
  dialMain = this;
  DialEnvFetch = mainDialEnv;
  dialFrame::mainWindow = this;
  // Shares the window's own record, which the destructor frees, so no instrument window may use it
  // after that.
  dialFrame::nmeaConf = nmeaConf;
}

// ---- Application ----

void mapViewApp::OnInitCmdLine(wxCmdLineParser &parser) {
  // The base version is not called, so the standard wxWidgets options are not added either.
  parser.SetDesc(cmdLineDesc);
  parser.SetSwitchChars("-");
}

bool mapViewApp::OnCmdLineParsed(wxCmdLineParser &) { return true; }

bool mapViewApp::OnInit() {
  if (!wxApp::OnInit()) return false;
  // Keeps the decimal point in numbers read and written by the C library: 1.5 stays "1.5" where
  // the user's locale would give "1,5".
  setlocale(LC_NUMERIC, "C");
  rc_log_init();
  rc_log_set_mask(0);
  // Diagnostics for tests and support: NAUTIVA_LOG names the levels (a mask, 3 errors and warnings)
  // written to standard error.
  if (const char *levels = getenv("NAUTIVA_LOG")) rc_log_set_mask((int)strtol(levels, nullptr, 0));
  TestSeamsLoad();
  char exe[4096];
  // readlink adds no terminator, so one byte is kept back: at most 4095 bytes are read and
  // exe[4095] is still free for the zero.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = 0;
    setAppBasePathUtf8(exe, &strAppBasePath, &strAppExePath);
  }
  wxSystemOptions::SetOption("osx.openfiledialog.always-show-types", 1);
  // Catches both a failed readlink and a path that could not be split.
  if (!strAppBasePath) {
    rc_log_output(RC_LOG_ERROR, "UI: unable to determine the application path from %s.",
                  n > 0 ? exe : "/proc/self/exe");
    return false;
  }
  confPath = setConfPath();
  if (!confPath) {
    rc_log_output(RC_LOG_ERROR, "UI: unable to determine the configuration path (no memory).");
    return false;
  }
  // From here a signal no longer kills the process; during start-up it only sets the flag, which
  // waits for the first tick.
  mapInstallQuitHook();
  frame = new mapViewFrame("Nautiva KT", ID_MAPVIEW);
  SetTopWindow(frame);
  frame->initView();
  // initView returns nothing, so this flag is the only sign of failure; returning false ends the
  // program before the event loop starts.
  if (!frame->initDone) return false;
  frame->onShow(true);
  return true;
}

// wxWidgets calls this after the windows are destroyed, so they can use the paths until their end.
int mapViewApp::OnExit() {
  free(confPath);
  free(strAppBasePath);
  free(strAppExePath);
  confPath = strAppBasePath = strAppExePath = nullptr;
  return 0;
}
