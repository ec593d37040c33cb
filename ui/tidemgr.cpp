// The tide window: layout, the Data page with graph and day table, the station list page and the database choice.
#include "ui/tidemgr.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/filedlg.h>
#include <wx/calctrl.h>
#include <wx/dcmemory.h>
#include <wx/generic/calctrlg.h>
#include <wx/html/htmlwin.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>

#include "base/conf.h"
#include "base/gtime.h"
#include "charts/loader.h"
#include "charts/view.h"
#include "tides/tidedraw.h"
#include "tides/tidemgr.h"
#include "ui/wxmisc.h"

// Shows tides for the current station and lets the user pick another station or database. Changes
// of day, duration or zone go through SetTime, which derives start_time and end_time from
// base_time, and then SetStation, which asks TideShowSteps what to redraw. Graphs are drawn into
// the tide manager's image and copied to the panel by drawView. The station list is rebuilt in
// TideDBGetList, and its virtual control fetches cell text on demand. TIDE_FOLLOW ties the range
// to the clock, and SetStation does nothing until Create has set TIDE_READY.
#define ID_STATIC_TEXT 5105
#define ID_CLOSE wxID_CANCEL  // 5101

wxString (*TideMgr::pickFileHook)(wxWindow *parent);

// ---- The list ----

wxIMPLEMENT_DYNAMIC_CLASS(TideListCtrl, wxListCtrl);

TideListCtrl::TideListCtrl(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style)
    : wxListCtrl(parent, id, pos, size, style, wxDefaultValidator, "listCtrl") {}

// The control stores no rows and calls this while drawing, so it must cope with a missing owner or
// tide manager; the cell is then blank.
wxString TideListCtrl::OnGetItemText(long item, long column) const {
  if (!owner || !owner->tide_mgr) return wxEmptyString;
  char text[256];
  TideListCell(&owner->list, owner->tide_mgr, owner->conf, (int)item, (int)column, text, sizeof text);
  return wxString::FromUTF8(text);
}

// The timer ticks every 5 seconds, but a refresh needs 60 seconds since the last one: after a
// refresh at 1000, the ticks up to 1055 return and the one at 1060 refreshes. As last_refresh
// starts at 0, the first tick with the window visible refreshes at once. Ticks while hidden leave
// last_refresh alone.
void TideTimer::Notify() {
  if (!owner || !owner->IsShown()) return;
  const int64_t now = (int64_t)time(nullptr);
  if (now - last_refresh < period) return;
  owner->RefreshTide();
  last_refresh = now;
}

// ---- The window ----

wxBEGIN_EVENT_TABLE(TideMgr, mxToolFrame)
  EVT_NOTEBOOK_PAGE_CHANGING(ID_TIDE_BOOK, TideMgr::OnTideBookPageChanging)
  EVT_CALENDAR_SEL_CHANGED(ID_TIDE_CALENDAR, TideMgr::OnTideCalendarSelChanged)
  EVT_BUTTON(ID_TIDE_NOW, TideMgr::OnTideTodayClick)
  EVT_SPINCTRL(ID_TIDE_PERIOD, TideMgr::OnTidePeriodUpdated)
  EVT_TEXT(ID_TIDE_PERIOD, TideMgr::OnTidePeriodTextUpdated)
  EVT_CHOICE(ID_TIDE_VIEWTYPE, TideMgr::OnTideGraphtextSelected)
  EVT_CHOICE(ID_TIDE_TIMEZONE, TideMgr::OnTideTimezoneSelected)
  EVT_LIST_ITEM_ACTIVATED(ID_TIDEDB_LIST, TideMgr::OnTidedbListItemActivated)
  EVT_LIST_COL_CLICK(ID_TIDEDB_LIST, TideMgr::OnTidedbListColLeftClick)
  EVT_CHOICE(ID_TIDEDB_DISTANCE, TideMgr::OnTidedbDistanceSelected)
  EVT_BUTTON(ID_TIDEDB_REFRESH, TideMgr::OnTidedbRefreshClick)
  EVT_BUTTON(ID_TIDEDB_FILE, TideMgr::OnTidedbFileClick)
  EVT_BUTTON(ID_TIDEDB_DEFAULT, TideMgr::OnTidedbDefaultClick)
  EVT_CHECKBOX(ID_TIDE_TRANSPARENT, TideMgr::OnTideTransparentClick)
  EVT_BUTTON(ID_CLOSE, TideMgr::OnCancelClick)
  EVT_MENU(ID_CLOSE, TideMgr::OnCancelClick)
wxEND_EVENT_TABLE()

void TideMgr::Init() {
  closeFocusesParent = true;
  flags = 0;
  start_time = end_time = base_time = 0;
  days = 2;
  // A zeroed list lets Create and the destructor pass it to TideListFree even if no list was ever
  // built.
  memset(&list, 0, sizeof list);
  list.sort_col = -1;
  // SetStation also uses -1 as the index when there is no current station.
  last_station = -1;
  graph_reset = false;
  tide_mgr = nullptr;
  conf = nullptr;
  timer = nullptr;
  memset(&host, 0, sizeof host);
}

// The timer holds a plain pointer to this window, so it is stopped and deleted before the rest
// goes. tide_mgr and conf are borrowed from the records and are not freed here.
TideMgr::~TideMgr() {
  if (timer) {
    timer->Stop();
    delete timer;
  }
  TideListFree(&list);
}

// Gives null when the id is absent or the control has another type. Callers use the result
// directly, so they must run after CreateControls.
template <class T>
static T *ctl(wxWindow *w, int id) {
  return wxDynamicCast(w->FindWindow(id), T);
}

void TideMgr::CreateControls() {
  wxBoxSizer *top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  wxPanel *panel = new wxPanel(this, ID_TIDE_PANEL);
  top->Add(panel, 1, wxEXPAND);
  wxBoxSizer *ps = new wxBoxSizer(wxVERTICAL);
  panel->SetSizer(ps);
  wxNotebook *book = new wxNotebook(panel, ID_TIDE_BOOK);
  ps->Add(book, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);

  // The Data page.
  wxPanel *data = new wxPanel(book, ID_TIDE_DATA_PAGE);
  wxBoxSizer *ds = new wxBoxSizer(wxVERTICAL);
  data->SetSizer(ds);
  // The texts of these three labels are placeholders; Create replaces them through SetStationLabel
  // and SetTZ.
  ds->Add(new wxStaticText(data, ID_TIDE_TITLE, "x\n"), 0, wxLEFT | wxTOP | wxBOTTOM, 2);
  ds->Add(new wxStaticText(data, ID_TIDE_LOCATION, "x"), 0, wxLEFT | wxBOTTOM, 2);
  ds->Add(new wxStaticText(data, ID_TIDE_TZLABEL, "Timezone: unknown"), 0, wxLEFT | wxBOTTOM, 2);
  wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
  ds->Add(row, 1, wxEXPAND);
  wxBoxSizer *views = new wxBoxSizer(wxVERTICAL);
  row->Add(views, 1, wxEXPAND);
  wxPanel *text = new wxPanel(data, ID_TIDE_TEXT);
  wxBoxSizer *ts = new wxBoxSizer(wxVERTICAL);
  text->SetSizer(ts);
  wxHtmlWindow *html = new wxHtmlWindow(text, ID_TIDE_HTML, wxDefaultPosition, wxSize(400, -1),
                                        wxHW_SCROLLBAR_AUTO | wxBORDER_SIMPLE);
  ts->Add(html, 1, wxEXPAND);
  views->Add(text, 1, wxEXPAND);
  // The text and graph panels share one sizer, which skips hidden windows, so one of them must be
  // hidden for the other to get the whole area.
  text->Hide();
  wxPanel *graph = new wxPanel(data, ID_TIDE_GRAPH, wxDefaultPosition, wxSize(400, 250));
  // With this style the background is not erased before painting, so drawView has to fill the
  // panel itself.
  graph->SetBackgroundStyle(wxBG_STYLE_PAINT);
  views->Add(graph, 1, wxEXPAND);
  wxBoxSizer *side = new wxBoxSizer(wxVERTICAL);
  row->Add(side, 0, wxEXPAND);
  side->Add(new wxGenericCalendarCtrl(data, ID_TIDE_CALENDAR, wxDateTime::Now(), wxDefaultPosition, wxDefaultSize,
                                      wxSUNKEN_BORDER | wxCAL_SHOW_HOLIDAYS),
            0, wxALL, 5);
  side->Add(new wxButton(data, ID_TIDE_NOW, "Now"), 0, wxALL, 5);
  wxBoxSizer *dur = new wxBoxSizer(wxHORIZONTAL);
  side->Add(dur, 0);
  dur->Add(new wxStaticText(data, ID_STATIC_TEXT, "Duration (Days):"), 0, wxLEFT | wxRIGHT | wxALIGN_CENTER_VERTICAL, 5);
  // 70 pixels wide, or as wide as the toolkit's spin control with both its buttons needs.
  wxSpinCtrl *period = new wxSpinCtrl(data, ID_TIDE_PERIOD, "2", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, 7, 2);
  period->SetInitialSize(wxSize(std::max(70, period->GetBestSize().x), -1));
  dur->Add(period, 0, wxLEFT, 5);
  wxFlexGridSizer *grid = new wxFlexGridSizer(2, 0, 0);
  grid->AddGrowableCol(1);
  side->Add(grid, 0, wxEXPAND);
  grid->Add(new wxStaticText(data, ID_STATIC_TEXT, "View Type:"), 0, wxALL | wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL, 5);
  // The order matters: SetStation and RedrawGraph take index 0 as the graph and 1 as the text.
  wxString vt[] = {"Graph", "Text"};
  wxChoice *view = new wxChoice(data, ID_TIDE_VIEWTYPE, wxDefaultPosition, wxDefaultSize, 2, vt);
  view->SetSelection(0);
  grid->Add(view, 0, wxALL | wxEXPAND | wxALIGN_CENTER_VERTICAL, 5);
  grid->Add(new wxStaticText(data, ID_STATIC_TEXT, "Timezone:"), 0, wxALL | wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL, 5);
  wxString tz[] = {"GMT", "Computer", "Tide Station"};
  grid->Add(new wxChoice(data, ID_TIDE_TIMEZONE, wxDefaultPosition, wxDefaultSize, 3, tz), 0,
            wxALL | wxEXPAND | wxALIGN_CENTER_VERTICAL, 5);
  // Page numbers follow the order of the AddPage calls: this is page 0 and the station list page
  // 1, and the handlers compare against those numbers.
  book->AddPage(data, "Data", false);

  // The station list page.
  wxPanel *page = new wxPanel(book, ID_TIDE_LIST_PAGE);
  wxBoxSizer *ls = new wxBoxSizer(wxVERTICAL);
  page->SetSizer(ls);
  TideListCtrl *lc = new TideListCtrl(page, ID_TIDEDB_LIST, wxDefaultPosition, wxSize(400, -1),
                                      wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL);
  ls->Add(lc, 1, wxEXPAND | wxALL, 5);
  wxBoxSizer *bar = new wxBoxSizer(wxHORIZONTAL);
  ls->Add(bar, 0, wxEXPAND);
  bar->Add(new wxStaticText(page, ID_STATIC_TEXT, "Distance:"), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  // InitDistanceChoice replaces these four entries with five.
  wxString placeholders[] = {"1", "2", "3", "4"};
  bar->Add(new wxChoice(page, ID_TIDEDB_DISTANCE, wxDefaultPosition, wxDefaultSize, 4, placeholders), 0,
           wxALL | wxALIGN_CENTER_VERTICAL, 5);
  bar->Add(new wxButton(page, ID_TIDEDB_REFRESH, "Refresh"), 0, wxALL, 5);
  bar->Add(50, 5, 1);
  bar->Add(new wxButton(page, ID_TIDEDB_FILE, "Select Database"), 0, wxALL, 5);
  bar->Add(new wxButton(page, ID_TIDEDB_DEFAULT, "Default"), 0, wxALL, 5);
  book->AddPage(page, "Tide Stations", false);
  AddListColumns(ID_TIDEDB_LIST);

  // The bottom row.
  wxBoxSizer *bottom = new wxBoxSizer(wxHORIZONTAL);
  ps->Add(bottom, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
  bottom->Add(new wxCheckBox(panel, ID_TIDE_TRANSPARENT, "Transparent"), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  bottom->Add(5, 5, 1);
  bottom->Add(new wxButton(panel, ID_CLOSE, "Close"), 0, wxALL, 5);

  // Size and paint events do not travel up to the frame as command events do, so they are bound on
  // the panel itself. They may arrive before Create has set tide_mgr; RedrawGraph and drawView
  // return early then.
  graph->Bind(wxEVT_SIZE, &TideMgr::OnGraphSize, this);
  graph->Bind(wxEVT_PAINT, &TideMgr::OnGraphPaint, this);
}

// The order of the steps matters. The list gets its owner before it gets rows, the time range is
// set before the zone label that reads it, and TIDE_READY comes after both, so control events
// raised during setup do not reach a half-built window. The timer starts last.
bool TideMgr::Create(wxWindow *parent, const tool_class_st *cls, const tool_records_st *records) {
  // 1. The frame and its controls, sized to the sizer and centred over the main window.
  if (!mxToolFrame::Create(parent, cls, records)) return false;
  GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  // 2.
  wxWindow *graph = FindWindow(ID_TIDE_GRAPH);
  graph->Bind(wxEVT_LEFT_DOWN, &TideMgr::OnMouse, this);
  graph->Bind(wxEVT_MOTION, &TideMgr::OnMouse, this);
  wxAcceleratorEntry keys[1];
  keys[0].Set(wxACCEL_CTRL, (int)'W', ID_CLOSE);
  SetAcceleratorTable(wxAcceleratorTable(1, keys));
  // 3.
  ctl<wxHtmlWindow>(this, ID_TIDE_HTML)->SetBorders(0);
  tide_mgr = this->records().tides;
  conf = this->records().conf;
  // 4.
  TideListFree(&list);
  list.sort_col = -1;
  list.sort_desc = 0;
  list.center_lon = list.center_lat = 0;
  last_station = -1;
  ctl<TideListCtrl>(this, ID_TIDEDB_LIST)->owner = this;
  // 5.
  InitTideDBList();
  TideDBGetList(0);
  InitDistanceChoice();
  SortByCol(4);
  // 6.
  days = ctl<wxSpinCtrl>(this, ID_TIDE_PERIOD)->GetValue();
  // A plain assignment, which also clears the view bits and TIDE_READY. With TIDE_FOLLOW set, the
  // SetTime call below ignores its arguments and takes the current time.
  flags = TIDE_FOLLOW;
  SetTime(0, false);
  // 7.
  FindWindow(ID_TIDE_TEXT)->Hide();
  flags |= TIDE_GRAPH;
  // 8.
  const int pos = TideChoiceOfMode(conf ? conf->tide_time_zone : 2);
  ctl<wxChoice>(this, ID_TIDE_TIMEZONE)->SetSelection(pos >= 0 ? pos : 2);
  // 9.
  SetTZ(false);
  SetStationLabel();
  flags |= TIDE_READY;
  // 11. (The translucency of step 10 needs the main window's flags: see SetHost.)
  RefreshList();
  // 12.
  timer = new TideTimer(this);
  timer->Start(5000, wxTIMER_CONTINUOUS);
  return true;
}

int TideMgr::ZoneOf() const {
  const tide_station_st *st = TDMGetCurrent(tide_mgr);
  return st ? st->tz_id : 0;
}

// While following, the base becomes the present time and both arguments are ignored. Otherwise
// keep reuses the stored base, so a new duration or zone is applied to the same moment, and
// without keep t becomes the new base. If base_time is 1000, SetTime(0, true) works from 1000, not
// 0. When TideRange fails, the range collapses to that single moment.
void TideMgr::SetTime(int64_t t, bool keep) {
  if (flags & TIDE_FOLLOW) base_time = (int64_t)::time(nullptr);
  else if (keep) t = base_time;
  else base_time = t;
  const int64_t from = (flags & TIDE_FOLLOW) ? base_time : t;
  if (TideRange(from, days, conf ? conf->tide_time_zone : 2, ZoneOf(), &start_time, &end_time) != 0)
    start_time = end_time = from;
}

// Converts in the chosen zone, since the same moment can fall on different days in different
// zones. tm counts years from 1900, so a tm_year of 125 becomes 2025; months count from 0 in both
// types. A failed conversion gives today.
static wxDateTime calendarDay(int64_t t, int mode, int zone) {
  struct tm tm;
  time_t tt = (time_t)t;
  if (!anytime(&tt, &tm, mode, zone)) return wxDateTime::Now();
  return wxDateTime((wxDateTime::wxDateTime_t)tm.tm_mday, (wxDateTime::Month)tm.tm_mon, tm.tm_year + 1900);
}

// Reads start_time, so a caller that changes the time must run SetTime first. With set_calendar
// false the calendar keeps the day the user picked.
void TideMgr::SetTZ(bool set_calendar) {
  char text[256];
  const int mode = conf ? conf->tide_time_zone : 2;
  TideZoneLabel(text, sizeof text, TDMGetCurrent(tide_mgr), start_time, mode);
  ctl<wxStaticText>(this, ID_TIDE_TZLABEL)->SetLabel(mxLabel(text));
  if (set_calendar) ctl<wxGenericCalendarCtrl>(this, ID_TIDE_CALENDAR)->SetDate(calendarDay(start_time, mode, ZoneOf()));
}

void TideMgr::SetStationLabel() {
  char title[256], loc[256];
  TideStationLabels(TDMGetCurrent(tide_mgr), conf, title, sizeof title, loc, sizeof loc);
  ctl<wxStaticText>(this, ID_TIDE_TITLE)->SetLabel(mxLabel(title));
  ctl<wxStaticText>(this, ID_TIDE_LOCATION)->SetLabel(mxLabel(loc));
}

// Does nothing until SetHost has supplied a redraw callback.
void TideMgr::RedrawChart(int reason) {
  if (host.redraw) host.redraw(host.host, reason);
}

// The common end of the handlers that change what is shown. It collects the station, page, view
// and the caller's wishes, and TideShowSteps turns them into steps; a nonzero result leaves the
// views as they are.
void TideMgr::SetStation(bool force, bool redraw_chart) {
  if (!(flags & TIDE_READY)) return;
  tide_station_st *st = TDMGetCurrent(tide_mgr);
  SetTZ(false);
  // Recomputes the range because the current station may have changed and its zone enters the
  // calculation; while following, this also moves the range to the present.
  SetTime(0, true);
  tide_show_in_st in;
  in.station = st ? st->index : -1;
  in.last_station = last_station;
  in.page = ctl<wxNotebook>(this, ID_TIDE_BOOK)->GetSelection();
  in.view = ctl<wxChoice>(this, ID_TIDE_VIEWTYPE)->GetSelection();
  in.force = force;
  in.redraw_chart = redraw_chart;
  tide_show_st steps;
  if (TideShowSteps(&in, &steps) != 0) return;
  if (steps.clear) {
    RedrawGraph();
    ctl<wxHtmlWindow>(this, ID_TIDE_HTML)->SetPage("<html></html>");
    SetStationLabel();
  }
  // The mark stays set until the next TDMDraw, so a change made while the text view is shown still
  // takes effect when the graph is drawn later.
  if (steps.reset_graph) graph_reset = true;
  if (steps.chart) RedrawChart(0);
  // Stored before the early return below, so the next call compares against this station even if
  // the labels were not updated now.
  last_station = steps.last_station;
  if (!steps.labels) return;
  SetStationLabel();
  if (steps.view == 0) {
    RedrawGraph();
  } else if (steps.view == 1) {
    // The page is a heap buffer that must be freed here. On null the previous page stays.
    char *html = TDMGetHtml(tide_mgr, start_time, days);
    if (html) {
      ctl<wxHtmlWindow>(this, ID_TIDE_HTML)->SetPage(wxString::FromUTF8(html));
      free(html);
    }
  }
  // The note is appended to the zone label. SetTZ at the top rewrites that label on each full
  // pass, so notes do not pile up.
  if (const char *note = TideTakeOutsideNote(st)) {
    wxStaticText *tz = ctl<wxStaticText>(this, ID_TIDE_TZLABEL);
    tz->SetLabel(mxLabel(tz->GetLabelText()) + note);
  }
  Layout();
}

// Draws nothing while the text view is selected. The panel's present size is handed to the tide
// manager before the draw, and a pending graph_reset makes this draw use TDM_DRAW_NOCURSOR and is
// then cleared.
void TideMgr::RedrawGraph() {
  if (!tide_mgr || ctl<wxChoice>(this, ID_TIDE_VIEWTYPE)->GetSelection() != 0) return;
  const wxSize size = FindWindow(ID_TIDE_GRAPH)->GetClientSize();
  tide_mgr->graph_width = size.x;
  tide_mgr->graph_height = size.y;
  TDMDraw(tide_mgr, start_time, end_time, 0, graph_reset ? TDM_DRAW_NOCURSOR : 0);
  graph_reset = false;
  drawView(false);
}

// Reacts to a left press, or to dragging with a button held, and redraws with the cursor at the
// mouse's x position. While graph_reset is pending the reuse flag is left out, so the first such
// draw after a reset does not ask for reuse.
void TideMgr::OnMouse(wxMouseEvent &event) {
  if (!tide_mgr || !(event.LeftDown() || (event.Dragging() && event.ButtonIsDown(wxMOUSE_BTN_ANY)))) {
    event.Skip();
    return;
  }
  TDMDraw(tide_mgr, start_time, end_time, event.GetX(), graph_reset ? TDM_DRAW_CURSOR : TDM_DRAW_CURSOR | TDM_DRAW_REUSE);
  graph_reset = false;
  drawView(false);
}

// Copies the tide manager's image to the panel, or a grey area if there is none. Pass paint as
// true from the paint handler and nowhere else: wxPaintDC is valid only there, and other callers
// need wxClientDC.
void TideMgr::drawView(bool paint) {
  wxWindow *graph = FindWindow(ID_TIDE_GRAPH);
  if (!graph || !tide_mgr) return;
  wxBitmap *bmp = tide_mgr->image ? CairoSurface2Bitmap(tide_mgr->image, false) : nullptr;
  if (!bmp) {
    const wxSize size = graph->GetClientSize();
    // A bitmap needs a positive size, so a panel collapsed to 0 by 0 gets one of 1 by 1.
    bmp = new wxBitmap(size.x > 0 ? size.x : 1, size.y > 0 ? size.y : 1, 24);
    // The memory DC ends with this block, which releases the bitmap before it is drawn through
    // another DC.
    wxMemoryDC mdc(*bmp);
    mdc.SetBackground(wxBrush(wxColour(127, 127, 127)));
    mdc.Clear();
  }
  if (paint) {
    wxPaintDC dc(graph);
    dc.DrawBitmap(*bmp, 0, 0);
  } else {
    wxClientDC dc(graph);
    dc.DrawBitmap(*bmp, 0, 0);
  }
  delete bmp;
}

void TideMgr::OnGraphPaint(wxPaintEvent &) { drawView(true); }

// The image has to match the panel size, so a resize redraws it, though not while the list page is
// in front.
void TideMgr::OnGraphSize(wxSizeEvent &event) {
  event.Skip();
  if (ctl<wxNotebook>(this, ID_TIDE_BOOK)->GetSelection() == 0) RedrawGraph();
}

void TideMgr::OnTideGraphtextSelected(wxCommandEvent &) {
  wxWindow *graph = FindWindow(ID_TIDE_GRAPH), *text = FindWindow(ID_TIDE_TEXT);
  if (ctl<wxChoice>(this, ID_TIDE_VIEWTYPE)->GetSelection() != 0) {
    if (flags & TIDE_TEXT) return;
    // The sizer does not place hidden windows, so the panel about to appear takes over the
    // rectangle of the one leaving. The flags let a repeated choice of the same view return early.
    const wxRect r = graph->GetRect();
    graph->Hide();
    text->Show();
    text->SetSize(r);
    flags = (flags & ~TIDE_GRAPH) | TIDE_TEXT;
  } else {
    if (flags & TIDE_GRAPH) return;
    const wxRect r = text->GetRect();
    text->Hide();
    graph->Show();
    graph->SetSize(r);
    flags = (flags & ~TIDE_TEXT) | TIDE_GRAPH;
  }
  Refresh();
  SetStation(false, true);
}

// Takes midnight of the picked day in the chosen zone: the time fields stay 0, and 2025 becomes a
// tm_year of 125.
void TideMgr::OnTideCalendarSelChanged(wxCalendarEvent &event) {
  const wxDateTime d = event.GetDate();
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  tm.tm_mday = d.GetDay();
  tm.tm_mon = d.GetMonth();
  tm.tm_year = d.GetYear() - 1900;
  const time_t t = misc_mktime(&tm, conf ? conf->tide_time_zone : 2, ZoneOf());
  // Returning before TIDE_FOLLOW is cleared keeps the window in its present mode when the day
  // cannot be converted.
  if (t == GT_TIME_ERROR) return;
  // Must come before SetTime, which would otherwise replace the picked day with the present time.
  flags &= ~TIDE_FOLLOW;
  SetTime((int64_t)t, false);
  SetTZ(false);
  SetStation(false, true);
}

// Turns clock following back on. SetTZ gets true so that the calendar leaves the earlier picked
// day.
void TideMgr::OnTideTodayClick(wxCommandEvent &) {
  flags |= TIDE_FOLLOW;
  SetTime(0, false);
  SetTZ(true);
  SetStation(false, true);
}

void TideMgr::OnTidePeriodUpdated(wxSpinEvent &) {
  days = ctl<wxSpinCtrl>(this, ID_TIDE_PERIOD)->GetValue();
  SetTime(0, true);
  SetStation(false, true);
}

void TideMgr::OnTidePeriodTextUpdated(wxCommandEvent &) {
  // Text events can arrive while the spin control is being set up, before the other fields have
  // their values.
  if (!(flags & TIDE_READY)) return;
  days = ctl<wxSpinCtrl>(this, ID_TIDE_PERIOD)->GetValue();
  SetTime(0, true);
  SetStation(false, true);
}

void TideMgr::OnTideTimezoneSelected(wxCommandEvent &) {
  const int mode = TideModeOfChoice(ctl<wxChoice>(this, ID_TIDE_TIMEZONE)->GetSelection());
  if (mode >= 0 && conf) conf->tide_time_zone = mode;
  // Forced, because the station is the same as before and yet its times must be shown anew.
  // SetStation recomputes the range in the new zone.
  SetStation(true, false);
}

void TideMgr::OnTideBookPageChanging(wxBookCtrlEvent &event) {
  event.Skip();
  // Old page 1 is the station list, so this runs on the way back to the Data page. The TIDE_READY
  // test ignores page changes during creation.
  if ((flags & TIDE_READY) && event.GetOldSelection() == 1) SetStation(true, true);
}

// Opacity is 150 of 255 when on. The choice is also written to the main window's flag word, where
// Show reads it; the other bits stay untouched.
void TideMgr::OnTideTransparentClick(wxCommandEvent &) {
  const bool on = ctl<wxCheckBox>(this, ID_TIDE_TRANSPARENT)->GetValue();
  SetTransparent(on ? 150 : 255);
  if (host.flags) {
    if (on) *host.flags |= TIDE_MF_TRANSPARENT;
    else *host.flags &= ~TIDE_MF_TRANSPARENT;
  }
}

// An unforced close, which the base class turns into hiding, so the window and its timer live on.
void TideMgr::OnCancelClick(wxCommandEvent &) { Close(false); }

bool TideMgr::Show(bool show) {
  if (show && !IsShown()) {
    // The main window's translucency, known once the host is set.
    if (host.flags && (*host.flags & TIDE_MF_TRANSPARENT) && !ctl<wxCheckBox>(this, ID_TIDE_TRANSPARENT)->GetValue()) {
      // SetValue raises no click event, so the opacity has to be set here as well.
      ctl<wxCheckBox>(this, ID_TIDE_TRANSPARENT)->SetValue(true);
      SetTransparent(150);
    }
    // The chart may have moved while the window was hidden, so the list is rebuilt around its
    // present centre.
    RefreshList();
  }
  return mxToolFrame::Show(show);
}

// Called by the timer. Once the user has picked a day TIDE_FOLLOW is off, and the shown range
// stays put.
void TideMgr::RefreshTide() {
  if (!(flags & TIDE_FOLLOW)) return;
  SetTime(0, false);
  ctl<wxGenericCalendarCtrl>(this, ID_TIDE_CALENDAR)
      ->SetDate(calendarDay(start_time, conf ? conf->tide_time_zone : 2, ZoneOf()));
  SetTZ(false);
  SetStation(false, true);
}

// ---- The station list page ----

void TideMgr::InitTideDBList() {
  wxListCtrl *lc = ctl<wxListCtrl>(this, ID_TIDEDB_LIST);
  // These column numbers are passed on to TideListCell and TideListSort, and Create sorts by 4, so
  // a column cannot be moved here alone.
  lc->InsertColumn(0, "Name", wxLIST_FORMAT_LEFT, 300);
  lc->InsertColumn(1, "Latitude", wxLIST_FORMAT_CENTRE, 100);
  lc->InsertColumn(2, "Longitude", wxLIST_FORMAT_CENTRE, 100);
  lc->InsertColumn(3, "Type", wxLIST_FORMAT_CENTRE, 100);
  lc->InsertColumn(4, "Distance", wxLIST_FORMAT_CENTRE, 70);
}

void TideMgr::InitDistanceChoice() {
  char entries[5][32];
  TideListDistanceChoice(&list, conf ? conf->distance_unit : 1, entries);
  wxChoice *c = ctl<wxChoice>(this, ID_TIDEDB_DISTANCE);
  c->Clear();
  for (auto &e : entries) c->Append(wxString::FromUTF8(e));
  c->SetSelection(0);
}

// A distance of 0 uses the centre stored in the list; other values take the middle of the chart
// when a view and conf exist.
void TideMgr::TideDBGetList(double distance) {
  double lon = list.center_lon, lat = list.center_lat;
  if (distance != 0 && records().view && conf)
    viewGetLL(records().view, conf->client_width / 2, conf->client_height / 2, &lon, &lat, 0);
  if (tide_mgr) TideListBuild(&list, tide_mgr, distance, lon, lat);
  wxListCtrl *lc = ctl<wxListCtrl>(this, ID_TIDEDB_LIST);
  // An empty list still has one row, whose text comes from TideListCell like the others.
  const int rows = list.station_count > 0 ? list.station_count : 1;
  lc->SetItemCount(rows);
  mxListCtrlRefreshItems(lc, 0, rows);
}

void TideMgr::SortByCol(int column) {
  if (!tide_mgr) return;
  if (TideListSort(&list, tide_mgr, column) == 1) mxListCtrlRefreshItems(ctl<wxListCtrl>(this, ID_TIDEDB_LIST), 0, list.station_count);
}

// Entry 0 passes distance 0, and entries 1 to 4 map to preset_dist[0] to [3]: entry 3 uses
// preset_dist[2]. No selection (-1) leaves the list alone. The chart centre is stored first,
// because TideDBGetList starts from it.
void TideMgr::RefreshList() {
  const int s = ctl<wxChoice>(this, ID_TIDEDB_DISTANCE)->GetSelection();
  if (s < 0 || s > 4) return;
  if (records().view && conf)
    viewGetLL(records().view, conf->client_width / 2, conf->client_height / 2, &list.center_lon, &list.center_lat, 0);
  TideDBGetList(s == 0 ? 0 : list.preset_dist[s - 1]);
  SortByCol(-1);
  mxListCtrlRefreshItems(ctl<wxListCtrl>(this, ID_TIDEDB_LIST), 0, list.station_count);
}

void TideMgr::OnTidedbListItemActivated(wxListEvent &event) {
  const int i = TideListStation(&list, tide_mgr, (int)event.GetIndex());
  // A row without a station behind it gives a negative index and is ignored.
  if (i < 0) return;
  const tide_station_st *st = TDMGetStation(tide_mgr, i);
  // Must precede SetStation, which reads the current station back from the tide manager.
  TDMActivateId(tide_mgr, st->index);
  SetStation(true, true);
  if (host.recenter) host.recenter(host.host, st->lon, st->lat);
}

void TideMgr::OnTidedbListColLeftClick(wxListEvent &event) { SortByCol(event.GetColumn()); }

void TideMgr::OnTidedbDistanceSelected(wxCommandEvent &) { RefreshList(); }

void TideMgr::OnTidedbRefreshClick(wxCommandEvent &) { RefreshList(); }

// After a load (rc): the chart and the list on success, the message otherwise.
int TideMgr::LoadDB(int rc) {
  if (rc == 0) {
    if (records().loader) LoaderCacheClear2(records().loader, 0);
    RedrawChart(11);
    RefreshList();
    return 0;
  }
  mxMessage(this, wxString::FromUTF8(TideDbMessage(rc)), "Tide Database Error", wxOK | wxICON_ERROR);
  return rc;
}

void TideMgr::OnTidedbFileClick(wxCommandEvent &) {
  if (!tide_mgr || !conf) return;
  wxString path;
  if (pickFileHook) {
    path = pickFileHook(this);
  } else {
    wxFileDialog dlg(GetParent(), "Select Tide DB", "", "", "Tide DB (*.tcd)|*.tcd", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dlg.ShowModal() == wxID_OK) path = dlg.GetPath();
  }
  // A cancelled dialog leaves the path empty, and nothing changes.
  if (path.empty()) return;
  // The chosen file is probed first: a refused one leaves the database in use and the setting.
  LoadDB(TideChooseDatabase(tide_mgr, conf, path.utf8_str()));
}

void TideMgr::OnTidedbDefaultClick(wxCommandEvent &) {
  if (!tide_mgr || !conf) return;
  int reloaded = 0;
  const int rc = TideDefaultDatabase(tide_mgr, conf, &reloaded);
  // Without a reload the list and chart still match the database, so neither a refresh nor a
  // message follows.
  if (reloaded) LoadDB(rc);
}
