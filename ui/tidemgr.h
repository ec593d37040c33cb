// The tide window: the current station's graph or day table for a chosen day, duration and time zone, and the list of stations with the database choice.
#ifndef NAUTIVA_UI_TIDEMGR_H
#define NAUTIVA_UI_TIDEMGR_H

#include <stdint.h>

#include <wx/bookctrl.h>
#include <wx/listctrl.h>
#include <wx/timer.h>

#include "uirules/tiderules.h"
#include "ui/toolframe.h"

class wxCalendarEvent;

class wxSpinEvent;
class TideMgr;

// Control ids of the tide window (the window itself is ID_WIN_TIDE_MGR, 15500).
#define ID_TIDE_VIEWTYPE 15501
#define ID_TIDE_CALENDAR 15502
#define ID_TIDE_PERIOD 15503
#define ID_TIDE_GRAPH 15504
#define ID_TIDE_TEXT 15505
#define ID_TIDE_TIMEZONE 15506
#define ID_TIDE_TITLE 15507
#define ID_TIDE_LOCATION 15508
#define ID_TIDE_HTML 15509
#define ID_TIDE_BOOK 15510
#define ID_TIDE_DATA_PAGE 15511
#define ID_TIDE_LIST_PAGE 15512
#define ID_TIDE_NOW 15513
#define ID_TIDE_TZLABEL 15515
#define ID_TIDEDB_LIST 15516
#define ID_TIDEDB_DISTANCE 15517
#define ID_TIDEDB_FILE 15518
#define ID_TIDEDB_REFRESH 15519
#define ID_TIDEDB_DEFAULT 15520
#define ID_TIDE_TRANSPARENT 15521
#define ID_TIDE_PANEL 15522

#define TIDE_FOLLOW 0x1  // the range follows the clock
#define TIDE_GRAPH 0x2   // the graph view is shown
#define TIDE_TEXT 0x4    // the text view is shown
#define TIDE_READY 0x10  // Create has finished

#define TIDE_MF_TRANSPARENT 0x20u  // bit of the main window's flag word

// What the window asks of the main window; the main window fills it in when it opens the window.
struct tide_host_st {
  void *host;
  // Composes the chart with the reason bits and shows it (busy while it draws in the background).
  void (*redraw)(void *host, int reason);
  // Centres the chart on the position at the present zoom level.
  void (*recenter)(void *host, double lon, double lat);
  unsigned *flags;  // the main window's flag word "MF", or null
};

// The virtual station list: it asks its owner for each visible cell.
class TideListCtrl : public wxListCtrl {
  wxDECLARE_DYNAMIC_CLASS(TideListCtrl);

 public:
  TideListCtrl() {}
  TideListCtrl(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style);
  wxString OnGetItemText(long item, long column) const override;
  TideMgr *owner = nullptr;
};

// Moves the shown range along with the clock while the window is visible.
class TideTimer : public wxTimer {
 public:
  explicit TideTimer(TideMgr *owner) : owner(owner) {}
  void Notify() override;
  TideMgr *owner;
  int64_t last_refresh = 0;
  int32_t period = 60;
};

class TideMgr : public mxToolFrame {
  wxDECLARE_EVENT_TABLE();

 public:
  TideMgr() { Init(); }
  ~TideMgr() override;
  void Init();
  bool Create(wxWindow *parent, const tool_class_st *cls, const tool_records_st *records);

  // The main window's side; set before the window is first shown.
  void SetHost(const tide_host_st &h) { host = h; }

  bool Show(bool show = true) override;
  bool ToolShow(bool show) override { return Show(show); }

  void SetTime(int64_t t, bool keep);
  void SetTZ(bool set_calendar);
  void SetStationLabel();
  void SetStation(bool force, bool redraw_chart);
  void RedrawGraph();
  void drawView(bool paint);
  void RefreshTide();
  void InitDistanceChoice();
  void InitTideDBList();
  void TideDBGetList(double distance);
  void SortByCol(int column);
  void RefreshList();
  int LoadDB(int rc);

  // Handlers.
  void OnTideBookPageChanging(wxBookCtrlEvent &event);
  void OnTideCalendarSelChanged(wxCalendarEvent &event);
  void OnTideTodayClick(wxCommandEvent &event);
  void OnTidePeriodUpdated(wxSpinEvent &event);
  void OnTidePeriodTextUpdated(wxCommandEvent &event);
  void OnTideGraphtextSelected(wxCommandEvent &event);
  void OnTideTimezoneSelected(wxCommandEvent &event);
  void OnTidedbListItemActivated(wxListEvent &event);
  void OnTidedbListColLeftClick(wxListEvent &event);
  void OnTidedbDistanceSelected(wxCommandEvent &event);
  void OnTidedbRefreshClick(wxCommandEvent &event);
  void OnTidedbFileClick(wxCommandEvent &event);
  void OnTidedbDefaultClick(wxCommandEvent &event);
  void OnTideTransparentClick(wxCommandEvent &event);
  void OnCancelClick(wxCommandEvent &event);
  void OnClose(wxCloseEvent &event);
  void OnMouse(wxMouseEvent &event);
  void OnGraphSize(wxSizeEvent &event);
  void OnGraphPaint(wxPaintEvent &event);

  // Tests and the list read these.
  uint32_t flags;
  int64_t start_time, end_time, base_time;
  int32_t days;
  tide_list_st list;
  int32_t last_station;
  bool graph_reset;
  tide_mgr_st *tide_mgr;
  conf_st *conf;
  TideTimer *timer;
  // Picks the file of "Select Database"; tests set it. Null: the toolkit's file dialog.
  static wxString (*pickFileHook)(wxWindow *parent);

 protected:
  void CreateControls() override;

 private:
  tide_host_st host;
  void RedrawChart(int reason);
  int ZoneOf() const;
};

#endif
