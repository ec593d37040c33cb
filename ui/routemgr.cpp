// The route manager window: its frame, the three pages' controls and handlers, closing and geometry.
#include "ui/routemgr.h"

#include <stdio.h>
#include <string.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

#include "base/log.h"
#include "base/rc.h"
#include "routes/gpx.h"
#include "routes/records.h"
#include "routes/route.h"
#include "routes/rtwpmgr.h"
#include "routes/rwpedit.h"
#include "routes/rwpfile.h"
#include "routes/track.h"
#include "routes/waypoint.h"
#include "ship/shiploop.h"
#include "charts/loader.h"
#include "ui/mxframe.h"
#include "ui/wptedit.h"
#include "ui/wxmisc.h"

namespace {

// The order of the two patterns matters: chooseFile hands back the dialog's zero-based filter
// index, so 0 means GPX and 1 means CSV, and the save handlers pass that number on to RwpSavePath.
const char kWildcard[] = "GPX Files (*.gpx)|*.gpx|CSV Files (*.csv)|*.csv";

wxString U(const std::string &s) { return wxString::FromUTF8(s.c_str()); }
// A null C string becomes an empty wxString, so optional texts such as a description or comment
// can be passed without a test at the call.
wxString U(const char *s) { return wxString::FromUTF8(s ? s : ""); }
// Returns an owned UTF-8 copy. Where a call takes S(...).c_str(), the temporary lives until the
// end of that full expression, so the pointer must not be kept beyond it.
std::string S(const wxString &s) { return std::string(s.utf8_str()); }

template <class T>
T *Find(wxWindow *w, int id) {
  // Searches the children recursively by id and checks the class as well. Null covers three cases:
  // no window, no child with that id, or a child of another class. The callers treat all three as
  // nothing to do.
  return w ? dynamic_cast<T *>(w->FindWindow(id)) : nullptr;
}

// The rows of a list control that are selected, in row order.
std::vector<long> SelectedRows(wxListCtrl *list) {
  std::vector<long> rows;
  if (!list) return rows;
  // In GetNextItem, -1 means "start before the first row" as an argument and "no further row" as a
  // result. Passing the row just found continues the search behind it.
  for (long i = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
       i = list->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
    rows.push_back(i);
  return rows;
}

// The message box style of a question kind.
long AskStyle(int kind) { return kind == RWP_ASK_CONFIRM ? wxYES_NO | wxICON_QUESTION : wxOK | wxICON_INFORMATION; }

// Callback for RwpUploadBatches, which carries the ship loop as an untyped pointer. Without a loop
// the batch is refused with RC_BAD_ARGUMENT instead of being sent.
int SendBatch(void *loop, wpoint_st **batch, int count) {
  return loop ? shipLoopWptWrite((ship_loop_st *)loop, batch, count) : RC_BAD_ARGUMENT;
}

}  // namespace

// ============================== WaypointListCtrl ==============================

wxIMPLEMENT_DYNAMIC_CLASS(WaypointListCtrl, wxListCtrl);

// Activation and column clicks are matched by the control's id, so the list has to be created with
// ID_RTMGR_WPTLIST for these two handlers to run. The key handler has no id condition.
wxBEGIN_EVENT_TABLE(WaypointListCtrl, wxListCtrl)
  EVT_LIST_ITEM_ACTIVATED(ID_RTMGR_WPTLIST, WaypointListCtrl::OnWpListItemActivated)
  EVT_LIST_COL_CLICK(ID_RTMGR_WPTLIST, WaypointListCtrl::OnWpListColLeftClick)
  EVT_CHAR(WaypointListCtrl::OnWpListChar)
wxEND_EVENT_TABLE()

WaypointListCtrl::WaypointListCtrl(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size,
                                   long style) {
  // Init comes first because Create may already make the control ask for texts. With mgrWindow
  // null and entries empty, OnGetItemText answers with an empty string.
  Init();
  Create(parent, id, pos, size, style);
}

void WaypointListCtrl::Init() {
  entries.clear();
  sort.column = -1;
  sort.desc = 0;
  mgrWindow = nullptr;
  tag.clear();
}

// Columns are added once the native control exists. If the base creation fails, InitList is not
// reached and false goes back to the caller.
bool WaypointListCtrl::Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style) {
  if (!wxListCtrl::Create(parent, id, pos, size, style, wxDefaultValidator, "listCtrl")) return false;
  InitList();
  return true;
}

// The column numbers are also the indexes into the four cells that OnGetItemText gets from
// RwpWptCells, so a column added or moved here needs the same change there.
void WaypointListCtrl::InitList() {
  InsertColumn(0, "Waypoint", wxLIST_FORMAT_LEFT, 80);
  InsertColumn(1, "Latitude", wxLIST_FORMAT_CENTRE, 100);
  InsertColumn(2, "Longitude", wxLIST_FORMAT_CENTRE, 100);
  InsertColumn(3, "Description", wxLIST_FORMAT_LEFT, 200);
}

// Copies the name, so callers may pass the text of a temporary string, as OnWpTaglistSelected
// does. A null name keeps the tag shown so far. Before the owner is set, the tag is stored but no
// rows are loaded.
void WaypointListCtrl::SetTag(const char *name) {
  if (!name) return;
  tag = name;
  RefreshWaypoints();
}

// Reloads the slot numbers of the current tag's waypoints and drops the selection, since row
// numbers of the old contents mean nothing in the new one. It does nothing until mgrWindow is set.
void WaypointListCtrl::RefreshWaypoints() {
  if (!mgrWindow) return;
  entries = RwpTagSlots(mgrWindow->Manager(), tag.c_str());
  // An empty tag still gets one row. That row lies beyond entries, so OnGetItemText gives it blank
  // text, and the handlers that index entries have to check the row against entries.size().
  SetItemCount(entries.empty() ? 1 : (long)entries.size());
  for (long i = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
       i = GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
    SetItemState(i, 0, wxLIST_STATE_SELECTED);
  if (entries.empty()) {
    mxListCtrlRefreshItems(this, 0, 1);
    return;
  }
  // Runs after the selection was cleared, because SortByCol copies the rows' selection state into
  // the entries and would otherwise carry old selections over to unrelated waypoints.
  SortByCol(0, true);
}

// Sorts the entries while the selection stays with its waypoints. The selection state is packed
// into each entry before the sort and unpacked to the rows afterwards. With entries 5, 2, 9 and
// row 1 selected, slot 2 carries RWP_SEL_BIT; if the sorted order is 9, 5, 2, row 2 ends up
// selected.
void WaypointListCtrl::SortByCol(int column, bool keep) {
  if (!mgrWindow) return;
  int n = (int)entries.size();
  for (int i = 0; i < n; i++) {
    // Both branches are needed: an entry may still carry the bit from an earlier sort although its
    // row has been deselected since.
    if (GetItemState(i, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED) entries[(size_t)i] |= RWP_SEL_BIT;
    else entries[(size_t)i] &= ~RWP_SEL_BIT;
  }
  int use = RwpWptSortColumn(&sort, column, keep);
  // A negative column means there is nothing to sort by. The entries keep their order and only
  // their selection bits have been brought up to date.
  if (use < 0) return;
  RwpWptSort(mgrWindow->Manager(), entries.data(), n, use, sort.desc);
  Freeze();
  // Every row is written, selected or not, because the control remembers selection by row number
  // and knows nothing of the reordering. Freeze and Thaw keep the intermediate states off the
  // screen.
  for (int i = 0; i < n; i++)
    SetItemState(i, (entries[(size_t)i] & RWP_SEL_BIT) ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
  if (n > 0) mxListCtrlRefreshItems(this, 0, n);
  Thaw();
}

// Called by the virtual list whenever it paints a cell, so it has to cope with any state: no owner
// yet, the blank row of an empty tag, or a column outside the array of four. All cells of the row
// are formatted on each call and one is returned.
wxString WaypointListCtrl::OnGetItemText(long row, long column) const {
  if (!mgrWindow || row < 0 || row >= (long)entries.size() || column < 0 || column > 3) return wxEmptyString;
  std::string cells[4];
  RwpWptCells(mgrWindow->Manager(), mgrWindow->Conf(), entries[(size_t)row], cells);
  return U(cells[column]);
}

// Returns the waypoints of the selected rows, in row order. A slot that no longer holds a waypoint
// is left out, so the result can be shorter than SelectedCount.
std::vector<wpoint_st *> WaypointListCtrl::Selected() {
  std::vector<wpoint_st *> out;
  if (!mgrWindow) return out;
  for (long i = 0; i < (long)entries.size(); i++) {
    if (!(GetItemState(i, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED)) continue;
    // The entry may hold RWP_SEL_BIT from the last sort, so the slot number has to be masked out
    // before the lookup.
    wpoint_st *w = RWPMgrWaypointGet(mgrWindow->Manager(), (int)(entries[(size_t)i] & RWP_SLOT_MASK));
    if (w) out.push_back(w);
  }
  return out;
}

// Counts over entries rather than asking the control, which keeps the blank row of an empty tag
// out of the number.
int WaypointListCtrl::SelectedCount() {
  int n = 0;
  for (long i = 0; i < (long)entries.size(); i++)
    if (GetItemState(i, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED) n++;
  return n;
}

// Asks once for the whole selection, then deletes each waypoint and rebuilds what can show it: the
// tag list, this list, and the route list with its details. SetRouteChanged is the last step,
// after the map redraw.
void WaypointListCtrl::WpDelete() {
  if (!mgrWindow) return;
  int n = SelectedCount();
  if (n == 0) return;
  char text[96];
  snprintf(text, sizeof text, "Delete %d waypoint(s)?", n);
  if (mgrWindow->Message(text, "Confirm", wxYES_NO | wxICON_QUESTION) != wxYES) return;
  const rtmgr_host_st &h = mgrWindow->Host();
  // Selected() builds its vector once for the loop, so deletions do not disturb the iteration. The
  // host is told to forget a waypoint before the manager deletes it, while the pointer still
  // refers to an existing object.
  for (wpoint_st *w : Selected()) {
    if (h.forget_waypoint) h.forget_waypoint(h.host, w);
    RWPMgrWaypointDelete(mgrWindow->Manager(), w);  // a waypoint of the navigation route stays
  }
  mgrWindow->RefreshWaypointTagList();
  RefreshWaypoints();
  mgrWindow->RefreshRouteList(true);
  mgrWindow->Redraw(4);
  mgrWindow->SetRouteChanged();
}

void WaypointListCtrl::WpUpload() {
  if (!mgrWindow) return;
  // The question depends on the number of selected rows. For any kind other than RWP_ASK_CONFIRM
  // the box has just an OK button and merely informs, so the upload ends there whatever the answer
  // is.
  rwp_ask_st ask = RwpUploadAsk(SelectedCount());
  int answer = mgrWindow->Message(U(ask.text), U(ask.caption), AskStyle(ask.kind));
  if (ask.kind != RWP_ASK_CONFIRM || answer != wxYES) return;
  std::vector<wpoint_st *> all = Selected();
  // The selection is sent in batches through SendBatch. The result is turned into a message by
  // RwpUploadFailure, where null means there is nothing to report.
  int refused = RwpUploadBatches(all.data(), all.size(), SendBatch, mgrWindow->records().ship_loop);
  if (const char *failure = RwpUploadFailure(refused)) mgrWindow->ShowError(failure);
}

// Makes the activated waypoint the manager's current one and centres the map on it. The row check
// also covers activation of the blank row shown for an empty tag: row 0 is not below a size of 0.
void WaypointListCtrl::OnWpListItemActivated(wxListEvent &event) {
  long row = event.GetIndex();
  if (!mgrWindow || row < 0 || row >= (long)entries.size()) return;
  wpoint_st *w = RWPMgrWaypointGet(mgrWindow->Manager(), (int)(entries[(size_t)row] & RWP_SLOT_MASK));
  if (!w) return;
  RWPMgrSetCurrentWaypoint(mgrWindow->Manager(), w, 2);
  mgrWindow->Recenter(w->lon, w->lat);
}

// Passes keep as false, unlike the refresh, so RwpWptSortColumn can tell a user's click from a
// rebuild of the rows.
void WaypointListCtrl::OnWpListColLeftClick(wxListEvent &event) { SortByCol(event.GetColumn(), false); }

void WaypointListCtrl::OnWpListChar(wxKeyEvent &event) {
  int k = event.GetKeyCode();
  if (k == WXK_DELETE || k == WXK_BACK) {
    WpDelete();
    return;
  }
  // Other keys travel on to the parents. Four levels are just enough for the frame: page panel,
  // notebook, outer panel, RouteMgr. Another container between the list and the frame would need a
  // higher number.
  event.ResumePropagation(4);
  event.Skip();
}

// ============================== TrackListCtrl ==============================

wxIMPLEMENT_DYNAMIC_CLASS(TrackListCtrl, wxListCtrl);

wxBEGIN_EVENT_TABLE(TrackListCtrl, wxListCtrl)
  EVT_LIST_ITEM_ACTIVATED(ID_RTMGR_TRACKPOINTS, TrackListCtrl::OnTrackPointsItemActivated)
wxEND_EVENT_TABLE()

TrackListCtrl::TrackListCtrl(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style) {
  Init();
  Create(parent, id, pos, size, style);
}

void TrackListCtrl::Init() {
  rows.clear();
  track = nullptr;
  mgrWindow = nullptr;
}

bool TrackListCtrl::Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style) {
  if (!wxListCtrl::Create(parent, id, pos, size, style, wxDefaultValidator, "listCtrl")) return false;
  InitList();
  return true;
}

// Five columns, matching by index the five cells that RwpTrackPointCells fills in OnGetItemText.
void TrackListCtrl::InitList() {
  InsertColumn(0, "Date", wxLIST_FORMAT_CENTRE, 100);
  InsertColumn(1, "Time", wxLIST_FORMAT_CENTRE, 150);
  InsertColumn(2, "Latitude", wxLIST_FORMAT_CENTRE, 100);
  InsertColumn(3, "Longitude", wxLIST_FORMAT_CENTRE, 100);
  InsertColumn(4, "Description", wxLIST_FORMAT_LEFT, 200);
}

// Looks the stored pointer up in the manager on every use instead of trusting it, because a track
// can disappear while the list still refers to it. Null stands for no owner, no track or a track
// that is gone.
track_st *TrackListCtrl::Track() const {
  if (!mgrWindow || !track) return nullptr;
  return RwpTrackIndexOf(mgrWindow->Manager(), track) >= 0 ? track : nullptr;
}

void TrackListCtrl::SetTrack(track_st *t) {
  track = t;
  RefreshTrack();
}

// Rebuilds the map from list rows to point indexes. The two need not be equal, so handlers
// translate a row with PointOf. Without any points one blank row remains, as in the waypoint list.
void TrackListCtrl::RefreshTrack() {
  if (!mgrWindow) return;
  rows = RwpTrackPointIndexes(Track());
  SetItemCount(rows.empty() ? 1 : (long)rows.size());
  for (long i = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
       i = GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
    SetItemState(i, 0, wxLIST_STATE_SELECTED);
  mxListCtrlRefreshItems(this, 0, rows.empty() ? 1 : (int)rows.size());
}

wxString TrackListCtrl::OnGetItemText(long row, long column) const {
  if (!mgrWindow || row < 0 || row >= (long)rows.size() || column < 0 || column > 4) return wxEmptyString;
  std::string cells[5];
  // The track is looked up again for each cell: painting can happen at any time after the rows
  // were collected, and by then the track may no longer be in the manager.
  RwpTrackPointCells(mgrWindow->Conf(), Track(), rows[(size_t)row], cells);
  return U(cells[column]);
}

// Centres the map on the activated point. Both the track and the point are tested, so a row whose
// track or point has gone has no effect.
void TrackListCtrl::OnTrackPointsItemActivated(wxListEvent &event) {
  track_st *t = Track();
  tpoint_st *p = t ? GTrackGetPoint(t, PointOf(event.GetIndex())) : nullptr;
  if (p && mgrWindow) mgrWindow->Recenter(p->lon, p->lat);
}

// ============================== RouteMgr ==============================

wxIMPLEMENT_DYNAMIC_CLASS(RouteMgr, wxFrame);

// The close button and the menu command wxID_CANCEL share one handler. The menu entry serves the
// Ctrl+W accelerator set in Create, which arrives as a menu event. Most other entries depend on
// the ids given to the controls in CreateControls.
wxBEGIN_EVENT_TABLE(RouteMgr, mxToolFrame)
  EVT_LIST_ITEM_SELECTED(ID_RTMGR_ROUTELIST, RouteMgr::OnRouteListSelected)
  EVT_LIST_ITEM_DESELECTED(ID_RTMGR_ROUTELIST, RouteMgr::OnRouteListDeselected)
  EVT_LIST_ITEM_ACTIVATED(ID_RTMGR_ROUTELIST, RouteMgr::OnRouteListItemActivated)
  EVT_BUTTON(ID_RTMGR_ROUTEADD, RouteMgr::OnRouteAddClick)
  EVT_BUTTON(ID_RTMGR_ROUTEDEL, RouteMgr::OnRouteDeleteClick)
  EVT_BUTTON(ID_RTMGR_ROUTECOPY, RouteMgr::OnRouteCopyClick)
  EVT_TEXT(ID_RTMGR_ROUTENAME, RouteMgr::OnRouteNameTextUpdated)
  EVT_TEXT(ID_RTMGR_ROUTEINFO, RouteMgr::OnRouteInfoTextUpdated)
  EVT_LIST_ITEM_SELECTED(ID_RTMGR_ROUTEPOINTS, RouteMgr::OnRoutePointsSelected)
  EVT_LIST_ITEM_ACTIVATED(ID_RTMGR_ROUTEPOINTS, RouteMgr::OnRoutePointsItemActivated)
  EVT_TEXT(ID_RTMGR_ROUTECOMMENTS, RouteMgr::OnRouteCommentsTextUpdated)
  EVT_BUTTON(ID_RTMGR_ROUTENOTE, RouteMgr::OnRouteNoteClick)
  EVT_BUTTON(ID_RTMGR_ROUTEPTDEL, RouteMgr::OnRoutePointDeleteClick)
  EVT_BUTTON(ID_RTMGR_ROUTELOAD, RouteMgr::OnRouteLoadClick)
  EVT_BUTTON(ID_RTMGR_ROUTESAVE, RouteMgr::OnRouteSaveClick)
  EVT_LISTBOX(ID_RTMGR_TAGLIST, RouteMgr::OnWpTaglistSelected)
  EVT_LISTBOX_DCLICK(ID_RTMGR_TAGLIST, RouteMgr::OnWpTaglistDoubleClicked)
  EVT_BUTTON(ID_RTMGR_TAGADD, RouteMgr::OnWpTagaddClick)
  EVT_BUTTON(ID_RTMGR_TAGDEL, RouteMgr::OnWpTagdeleteClick)
  EVT_BUTTON(ID_RTMGR_WPTNOTE, RouteMgr::OnWpNoteClick)
  EVT_BUTTON(ID_RTMGR_WPTNEW, RouteMgr::OnWpAddClick)
  EVT_BUTTON(ID_RTMGR_WPTEDIT, RouteMgr::OnWpEditClick)
  EVT_BUTTON(ID_RTMGR_WPTDEL, RouteMgr::OnWpDeleteClick)
  EVT_BUTTON(ID_RTMGR_WPTUPLOAD, RouteMgr::OnWpUploadClick)
  EVT_BUTTON(ID_RTMGR_WPTLOAD, RouteMgr::OnWpLoadClick)
  EVT_BUTTON(ID_RTMGR_WPTSAVE, RouteMgr::OnWpSaveClick)
  EVT_LIST_ITEM_SELECTED(ID_RTMGR_TRACKLIST, RouteMgr::OnTrackListSelected)
  EVT_LIST_ITEM_DESELECTED(ID_RTMGR_TRACKLIST, RouteMgr::OnTrackListDeselected)
  EVT_BUTTON(ID_RTMGR_TRACKDEL, RouteMgr::OnTrackDeleteClick)
  EVT_TEXT(ID_RTMGR_TRACKNAME, RouteMgr::OnTrackNameTextUpdated)
  EVT_BUTTON(ID_RTMGR_TRACKNOTE, RouteMgr::OnTrackNoteClick)
  EVT_BUTTON(ID_RTMGR_TRACKLOAD, RouteMgr::OnTrackLoadClick)
  EVT_BUTTON(ID_RTMGR_TRACKSAVE, RouteMgr::OnTrackSaveClick)
  EVT_CHECKBOX(ID_RTMGR_TRANSPARENT, RouteMgr::OnRtmgrTransparentClick)
  EVT_BUTTON(wxID_CLOSE, RouteMgr::OnCloseClick)
  EVT_MENU(wxID_CANCEL, RouteMgr::OnCloseClick)
wxEND_EVENT_TABLE()

void RouteMgr::Init() {
  closeFocusesParent = true;
  // Clears all callbacks. The window can therefore run before SetHost, or with a host that offers
  // a part of them, provided that each use tests its pointer first.
  memset(&host, 0, sizeof host);
  // -1 stands for no row in both fields, and RowRoute turns it into a null route.
  routeRow = -1;
  pointRow = -1;
  selTrack = nullptr;
  routeChanged = trackChanged = 0;
}

// The base class is created first, as everything after it looks up controls by id. Each list then
// gets its owner and columns before its first filling. The window is fitted to its contents before
// it is centred, because centring depends on the final size.
bool RouteMgr::Create(wxWindow *parent, const tool_class_st *cls, const tool_records_st *records) {
  if (!mxToolFrame::Create(parent, cls, records)) return false;
  if (GetSizer()) {
    GetSizer()->SetSizeHints(this);
    GetSizer()->Fit(this);
  }
  CentreOnScreen(wxBOTH);
  wxAcceleratorEntry keys[1];
  keys[0].Set(wxACCEL_CTRL, (int)'W', wxID_CANCEL);
  wxAcceleratorTable table(1, keys);
  SetAcceleratorTable(table);
  if (WaypointListCtrl *w = Find<WaypointListCtrl>(this, ID_RTMGR_WPTLIST)) {
    // The owner must be set before the tag: RefreshWaypoints returns at once without one, and the
    // list would stay unfilled. The first tag is set directly, since no entry of the tag list is
    // selected at this point.
    w->SetOwner(this);
    w->SetTag("[Recent]");
  }
  // The point columns have to exist before RefreshRouteList(true), which also fills the point list
  // when there is a current route.
  InitRoutePointList();
  InitRouteList();
  RefreshRouteList(true);
  RefreshWaypointTagList();
  if (TrackListCtrl *t = Find<TrackListCtrl>(this, ID_RTMGR_TRACKPOINTS)) {
    t->SetOwner(this);
    t->SetTrack(nullptr);
  }
  InitTrackList();
  RefreshTrackList(true, false);
  return true;
}

// Takes a copy of the callback table, while menu_flags inside it remains a pointer to the host's
// own flags. Setting the checkbox from code sends no click event, so the transparency is applied
// here explicitly.
void RouteMgr::SetHost(const rtmgr_host_st &h) {
  host = h;
  bool on = host.menu_flags && (*host.menu_flags & RTMGR_MF_TRANSPARENT);
  if (wxCheckBox *c = Find<wxCheckBox>(this, ID_RTMGR_TRANSPARENT)) c->SetValue(on);
  makeTransparent(on);
}

// Builds an outer panel with the notebook above and the transparency and close row below. Each
// page has a fixed-width list column at the left (proportion 0) and a details column at the right
// that takes the extra width (proportion 1). The other methods find the controls through their
// ids, so ids and classes here must match the Find calls.
void RouteMgr::CreateControls() {
  wxBoxSizer *frameSizer = new wxBoxSizer(wxVERTICAL);
  SetSizer(frameSizer);
  wxPanel *panel = new wxPanel(this, ID_RTMGR_PANEL, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
  frameSizer->Add(panel, 1, wxEXPAND);
  wxBoxSizer *top = new wxBoxSizer(wxVERTICAL);
  panel->SetSizer(top);
  wxNotebook *book = new wxNotebook(panel, ID_RTMGR_NOTEBOOK);
  top->Add(book, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
  wxBoxSizer *bottom = new wxBoxSizer(wxHORIZONTAL);
  top->Add(bottom, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
  bottom->Add(new wxCheckBox(panel, ID_RTMGR_TRANSPARENT, _("Transparent")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  bottom->AddStretchSpacer(1);
  bottom->Add(new wxButton(panel, wxID_CLOSE, _("&Close")), 0, wxALL, 5);

  // ---- Routes ----
  wxPanel *rp = new wxPanel(book, ID_RTMGR_ROUTES, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
  book->AddPage(rp, _("Routes"));
  wxBoxSizer *rs = new wxBoxSizer(wxHORIZONTAL);
  rp->SetSizer(rs);
  wxBoxSizer *rl = new wxBoxSizer(wxVERTICAL);
  rs->Add(rl, 0, wxEXPAND | wxALL, 5);
  // This list stores its rows itself, with the route's slot number as item data. RowRoute relies
  // on that data, so the list cannot simply be made virtual.
  rl->Add(new mxNativeListCtrl(rp, ID_RTMGR_ROUTELIST, wxDefaultPosition, wxSize(200, 100),
                               wxLC_REPORT | wxLC_NO_HEADER),
          1, wxEXPAND);
  wxBoxSizer *rb = new wxBoxSizer(wxHORIZONTAL);
  rl->Add(rb, 0, wxEXPAND | wxTOP, 5);
  rb->Add(new wxButton(rp, ID_RTMGR_ROUTEADD, _("+"), wxDefaultPosition, wxSize(32, -1), wxBU_EXACTFIT), 0);
  rb->Add(new wxButton(rp, ID_RTMGR_ROUTEDEL, _("-"), wxDefaultPosition, wxSize(32, -1), wxBU_EXACTFIT), 0);
  rb->Add(new wxButton(rp, ID_RTMGR_ROUTECOPY, _("Copy"), wxDefaultPosition, wxSize(50, -1)), 0);
  rb->AddStretchSpacer(1);
  rb->Add(new wxStaticLine(rp, wxID_STATIC, wxDefaultPosition, wxSize(-1, 20), wxLI_VERTICAL), 0, wxLEFT, 5);
  wxBoxSizer *rr = new wxBoxSizer(wxVERTICAL);
  rs->Add(rr, 1, wxEXPAND | wxTOP | wxRIGHT | wxBOTTOM, 5);
  wxFlexGridSizer *grid = new wxFlexGridSizer(2, 2, 2, 5);
  grid->AddGrowableCol(1);
  rr->Add(grid, 0, wxEXPAND);
  grid->Add(new wxStaticText(rp, wxID_STATIC, _("Route name:")), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(new wxTextCtrl(rp, ID_RTMGR_ROUTENAME), 1, wxEXPAND);
  grid->Add(new wxStaticText(rp, wxID_STATIC, _("Description:")), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(new wxTextCtrl(rp, ID_RTMGR_ROUTEINFO), 1, wxEXPAND);
  rr->Add(new wxListCtrl(rp, ID_RTMGR_ROUTEPOINTS, wxDefaultPosition, wxSize(400, 100), wxLC_REPORT), 1,
          wxEXPAND | wxTOP, 5);
  wxBoxSizer *rc = new wxBoxSizer(wxHORIZONTAL);
  rr->Add(rc, 0, wxEXPAND | wxTOP, 5);
  rc->Add(new wxStaticText(rp, wxID_STATIC, _("Comments:")), 0);
  rc->AddStretchSpacer(1);
  rc->Add(new wxStaticText(rp, wxID_STATIC, _("Total distance:")), 0);
  // The blanks give the label some width in the first layout, before a distance is known.
  rc->Add(new wxStaticText(rp, ID_RTMGR_ROUTEDIST, wxString(' ', 22)), 0, wxLEFT, 5);
  rc->AddSpacer(10);
  rr->Add(new wxTextCtrl(rp, ID_RTMGR_ROUTECOMMENTS, wxEmptyString, wxDefaultPosition, wxSize(-1, 50),
                         wxTE_MULTILINE),
          0, wxEXPAND | wxTOP, 2);
  wxBoxSizer *rn = new wxBoxSizer(wxHORIZONTAL);
  rr->Add(rn, 0, wxEXPAND | wxTOP, 5);
  rn->Add(new wxButton(rp, ID_RTMGR_ROUTENOTE, _("Note"), wxDefaultPosition, wxSize(50, -1)), 0);
  rn->Add(new wxButton(rp, ID_RTMGR_ROUTEPTDEL, _("Del"), wxDefaultPosition, wxSize(50, -1)), 0);
  rn->AddStretchSpacer(1);
  rn->Add(new wxButton(rp, ID_RTMGR_ROUTELOAD, _("Load")), 0);
  rn->Add(new wxButton(rp, ID_RTMGR_ROUTESAVE, _("Save")), 0);

  // ---- Waypoints ----
  wxPanel *wp = new wxPanel(book, ID_RTMGR_WAYPOINTS, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
  book->AddPage(wp, _("Waypoints"));
  wxBoxSizer *ws = new wxBoxSizer(wxHORIZONTAL);
  wp->SetSizer(ws);
  wxBoxSizer *wl = new wxBoxSizer(wxVERTICAL);
  ws->Add(wl, 0, wxEXPAND | wxALL, 5);
  wl->Add(new wxListBox(wp, ID_RTMGR_TAGLIST, wxDefaultPosition, wxSize(200, 100), 0, nullptr, wxLB_SINGLE), 1,
          wxEXPAND);
  wxBoxSizer *wb = new wxBoxSizer(wxHORIZONTAL);
  wl->Add(wb, 0, wxEXPAND | wxTOP, 5);
  wb->Add(new wxButton(wp, ID_RTMGR_TAGADD, _("+"), wxDefaultPosition, wxSize(32, -1), wxBU_EXACTFIT), 0);
  wb->Add(new wxButton(wp, ID_RTMGR_TAGDEL, _("-"), wxDefaultPosition, wxSize(32, -1), wxBU_EXACTFIT), 0);
  wb->Add(new wxComboBox(wp, ID_RTMGR_TAGCOMBO, wxEmptyString, wxDefaultPosition, wxSize(115, -1)), 0, wxLEFT, 2);
  wb->AddStretchSpacer(1);
  wb->Add(new wxStaticLine(wp, wxID_STATIC, wxDefaultPosition, wxSize(-1, 20), wxLI_VERTICAL), 0, wxLEFT, 5);
  wxBoxSizer *wr = new wxBoxSizer(wxVERTICAL);
  ws->Add(wr, 1, wxEXPAND | wxTOP | wxRIGHT | wxBOTTOM, 5);
  // Virtual: the control holds no texts and asks OnGetItemText for what it paints. Changed data
  // therefore needs a new item count or a refresh of the rows, not InsertItem.
  wr->Add(new WaypointListCtrl(wp, ID_RTMGR_WPTLIST, wxDefaultPosition, wxSize(400, 100), wxLC_REPORT | wxLC_VIRTUAL),
          1, wxEXPAND);
  wxBoxSizer *wn = new wxBoxSizer(wxHORIZONTAL);
  wr->Add(wn, 0, wxEXPAND | wxTOP, 5);
  wn->Add(new wxButton(wp, ID_RTMGR_WPTNOTE, _("Note"), wxDefaultPosition, wxSize(50, -1)), 0);
  wn->Add(new wxButton(wp, ID_RTMGR_WPTNEW, _("New")), 0);
  wn->Add(new wxButton(wp, ID_RTMGR_WPTEDIT, _("Edit")), 0);
  wn->Add(new wxButton(wp, ID_RTMGR_WPTDEL, _("Del")), 0);
  wn->Add(new wxButton(wp, ID_RTMGR_WPTUPLOAD, _("Upload")), 0);
  wn->AddStretchSpacer(1);
  wn->Add(new wxButton(wp, ID_RTMGR_WPTLOAD, _("Load")), 0);
  wn->Add(new wxButton(wp, ID_RTMGR_WPTSAVE, _("Save")), 0);

  // ---- Tracks ----
  wxPanel *tp = new wxPanel(book, ID_RTMGR_TRACKS, wxDefaultPosition, wxDefaultSize,
                            wxTAB_TRAVERSAL | wxNO_BORDER | wxWANTS_CHARS);
  book->AddPage(tp, _("Tracks"));
  wxBoxSizer *ts = new wxBoxSizer(wxHORIZONTAL);
  tp->SetSizer(ts);
  wxBoxSizer *tl = new wxBoxSizer(wxVERTICAL);
  ts->Add(tl, 0, wxEXPAND | wxALL, 5);
  // Like the route list, this one is not virtual. Each row carries the pointer of its track as
  // item data for RowTrack.
  tl->Add(new mxNativeListCtrl(tp, ID_RTMGR_TRACKLIST, wxDefaultPosition, wxSize(200, 100),
                               wxLC_REPORT | wxLC_NO_HEADER),
          1, wxEXPAND);
  wxBoxSizer *tb = new wxBoxSizer(wxHORIZONTAL);
  tl->Add(tb, 0, wxEXPAND | wxTOP, 5);
  tb->Add(new wxButton(tp, ID_RTMGR_TRACKDEL, _("Delete")), 0);
  tb->AddStretchSpacer(1);
  tb->Add(new wxStaticLine(tp, wxID_STATIC, wxDefaultPosition, wxSize(-1, 20), wxLI_VERTICAL), 0, wxLEFT, 5);
  wxBoxSizer *tr = new wxBoxSizer(wxVERTICAL);
  ts->Add(tr, 1, wxEXPAND | wxTOP | wxRIGHT | wxBOTTOM, 5);
  wxBoxSizer *tn = new wxBoxSizer(wxHORIZONTAL);
  tr->Add(tn, 0, wxEXPAND);
  tn->Add(new wxStaticText(tp, wxID_STATIC, _("Track name:")), 0, wxALIGN_CENTER_VERTICAL);
  tn->Add(new wxTextCtrl(tp, ID_RTMGR_TRACKNAME), 1, wxEXPAND | wxLEFT, 5);
  tr->Add(new TrackListCtrl(tp, ID_RTMGR_TRACKPOINTS, wxDefaultPosition, wxSize(400, 100), wxLC_REPORT | wxLC_VIRTUAL),
          1, wxEXPAND | wxTOP, 5);
  wxBoxSizer *td = new wxBoxSizer(wxHORIZONTAL);
  tr->Add(td, 0, wxEXPAND | wxTOP, 5);
  td->Add(new wxStaticText(tp, wxID_STATIC, _("Total distance:")), 0);
  td->Add(new wxStaticText(tp, ID_RTMGR_TRACKDIST, wxString(' ', 10), wxDefaultPosition, wxSize(40, -1)), 0,
          wxLEFT, 5);
  td->AddSpacer(10);
  td->Add(new wxStaticText(tp, wxID_STATIC, _("Total time:")), 0);
  td->Add(new wxStaticText(tp, ID_RTMGR_TRACKTIME, wxString(' ', 10)), 0, wxLEFT, 5);
  td->AddStretchSpacer(1);
  td->Add(new wxButton(tp, ID_RTMGR_TRACKNOTE, _("Note")), 0);
  td->Add(new wxButton(tp, ID_RTMGR_TRACKLOAD, _("Load")), 0);
  td->Add(new wxButton(tp, ID_RTMGR_TRACKSAVE, _("Save")), 0);

  AddListColumns(ID_RTMGR_ROUTEPOINTS);
  AddListColumns(ID_RTMGR_WPTLIST);
  AddListColumns(ID_RTMGR_TRACKPOINTS);
  // The point list is a plain wxListCtrl without an event table of its own for keys, so the
  // handler is bound to the control itself and runs on this frame.
  if (wxListCtrl *pl = Find<wxListCtrl>(this, ID_RTMGR_ROUTEPOINTS))
    pl->Bind(wxEVT_CHAR, &RouteMgr::OnRoutePointsChar, this);
}

int RouteMgr::Message(const wxString &text, const wxString &caption, long style) {
  return mxMessage(this, text, caption, style);
}

// The reason number is handed to the host uninterpreted. Changes to routes and waypoints pass 4
// here, and RenderTracks passes 1.
void RouteMgr::Redraw(int reason) {
  if (host.redraw) host.redraw(host.host, reason);
}

// The loader's cache is emptied before the redraw is requested. In the opposite order the map
// could be drawn once more from what was cached with the old tracks. The host's status text
// brackets the work.
void RouteMgr::RenderTracks() {
  if (host.status) host.status(host.host, "Rendering tracks...");
  if (records().loader) LoaderCacheClear2(records().loader, 0);
  Redraw(1);
  if (host.status) host.status(host.host, "Ready");
}

void RouteMgr::Recenter(double lon, double lat) {
  if (host.recenter) host.recenter(host.host, lon, lat);
}

void RouteMgr::makeTransparent(bool on) {
  // On platforms that support it, 150 of 255 gives roughly 59 percent opacity, and 255 makes the
  // window fully opaque again.
  if (CanSetTransparent()) SetTransparent(on ? 150 : 255);
}

void RouteMgr::OnRtmgrTransparentClick(wxCommandEvent &event) {
  bool on = event.IsChecked();
  makeTransparent(on);
  // Writes the choice through the pointer into the host's flags, where SetHost reads it when a
  // window is set up.
  if (host.menu_flags) {
    if (on) *host.menu_flags |= RTMGR_MF_TRANSPARENT;
    else *host.menu_flags &= ~RTMGR_MF_TRANSPARENT;
  }
}

// Writes back the two kinds of data independently, each only if its flag was set. A failure is
// reported, but the method returns nothing and so cannot hold up the closing. A handler that edits
// routes, waypoints or tracks must set the matching flag for its change to be saved here.
void RouteMgr::ToolClosing(bool) {
  rtwpmgr_st *mgr = Manager();
  if (mgr && routeChanged && RWPMgrSave(mgr) != 0) ShowError("Error saving route data - changes will be lost");
  if (mgr && trackChanged && RWPMgrSaveTracks(mgr) != 0) ShowError("Error saving track data - changes will be lost");
}

void RouteMgr::OnCloseClick(wxCommandEvent &) { Close(false); }

// Returns true only for a confirmed, non-empty path. On cancel, path and filter keep their values.
// Loading passes null for filter, since there the file kind is worked out from the path.
bool RouteMgr::chooseFile(bool save, const wxString &name, std::string *path, int *filter) {
  long style = save ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : (wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  wxFileDialog dlg(this, save ? "Select output file" : "Select input file", wxEmptyString, name, kWildcard, style,
                   wxDefaultPosition, wxDefaultSize, "filedlg");
  if (dlg.ShowModal() != wxID_OK) return false;
  *path = S(dlg.GetPath());
  if (filter) *filter = dlg.GetFilterIndex();
  return !path->empty();
}

// Shared by the three load buttons, which differ in the file kinds and the error text. A negative
// result is a failure; any other result is a bit mask of what the file contained and goes to
// UpdateAfterLoad.
void RouteMgr::load(int gpxKind, int csvKind, const char *error) {
  std::string path;
  if (!chooseFile(false, wxEmptyString, &path, nullptr)) return;
  rwp_load_info_st info;
  int rc = RWPMgrLoadFileInfo(Manager(), path.c_str(), RwpLoadKind(path.c_str(), gpxKind, csvKind), &info);
  // Notes are logged before the result is checked, so a failed load leaves its details in the log
  // as well as the message box.
  for (const std::string &note : RwpLoadNotes(path.c_str(), rc, &info)) rc_log_output(RC_LOG_WARNING, "%s", note.c_str());
  if (rc < 0) {
    ShowError(error);
    return;
  }
  UpdateAfterLoad(rc);
}

// Bit 1 stands for waypoints, 2 for routes and 4 for tracks, so one file can refresh several
// pages. A mask of 6 rebuilds the routes and the tracks and leaves the waypoints alone; 0 changes
// nothing.
void RouteMgr::UpdateAfterLoad(int mask) {
  if (mask & 2) {
    RefreshRouteList(true);
    Redraw(4);
  }
  if (mask & 1) {
    RefreshWaypointTagList();
    RefreshWaypoints();
    Redraw(4);
  }
  if (mask & 4) {
    RefreshTrackList(true, false);
    RenderTracks();
  }
}

// ---------------------------------- routes page ----------------------------------

void RouteMgr::InitRouteList() {
  wxListCtrl *list = Find<wxListCtrl>(this, ID_RTMGR_ROUTELIST);
  if (list) list->InsertColumn(0, wxEmptyString, wxLIST_FORMAT_LEFT, list->GetClientSize().GetWidth());
}

void RouteMgr::InitRoutePointList() {
  wxListCtrl *list = Find<wxListCtrl>(this, ID_RTMGR_ROUTEPOINTS);
  if (!list) return;
  // The eight columns are in the order of the cells from RwpRoutePointCells. RefreshRouteData and
  // OnRouteNoteClick write cell c into column c.
  const struct {
    const char *head;
    int width, align;
  } cols[] = {{"ID", 35, wxLIST_FORMAT_LEFT},          {"Waypoint", 80, wxLIST_FORMAT_LEFT},
              {"Latitude", 100, wxLIST_FORMAT_CENTRE},  {"Longitude", 100, wxLIST_FORMAT_CENTRE},
              {"Type", 40, wxLIST_FORMAT_CENTRE},       {"Distance", 70, wxLIST_FORMAT_CENTRE},
              {"Bearing", 70, wxLIST_FORMAT_CENTRE},    {"Description", 200, wxLIST_FORMAT_LEFT}};
  for (int i = 0; i < 8; i++) list->InsertColumn(i, cols[i].head, cols[i].align, cols[i].width);
}

route_st *RouteMgr::RowRoute(long row) {
  wxListCtrl *list = Find<wxListCtrl>(this, ID_RTMGR_ROUTELIST);
  // Negative rows are accepted and give null, which lets callers pass routeRow or a candidate of
  // -1 without a test of their own.
  if (!list || row < 0 || row >= list->GetItemCount()) return nullptr;
  // Rows keep the slot number: a route deleted elsewhere since is simply not found.
  return RWPMgrGetRoute(Manager(), (int)list->GetItemData(row));
}

// Rebuilds the rows in the order given by RwpRouteOrder and selects the manager's current route.
// With slots 4, 9, 2 and slot 9 current, row 1 holds the data 9 and routeRow becomes 1. Pass false
// for details to leave the name, description and comment fields alone.
void RouteMgr::RefreshRouteList(bool details) {
  wxListCtrl *list = Find<wxListCtrl>(this, ID_RTMGR_ROUTELIST);
  rtwpmgr_st *mgr = Manager();
  if (!list || !mgr) return;
  std::vector<int> order = RwpRouteOrder(mgr);
  // Reset before the rows go. Should clearing the list report a deselection, its candidate of -1
  // equals routeRow, and routeSelection does not take it for the user giving up the current route.
  routeRow = -1;
  list->Freeze();
  list->DeleteAllItems();
  route_st *cur = RWPMgrGetCurrentRoute(mgr);
  for (size_t i = 0; i < order.size(); i++) {
    route_st *r = RWPMgrGetRoute(mgr, order[i]);
    long row = list->InsertItem((long)i, U(RwpRouteRowText(r)));
    list->SetItemData(row, order[i]);
    // Known before the row is selected below. The selection event then brings a candidate equal to
    // routeRow, so routeSelection does not set the route or fill the details a second time.
    if (r == cur) routeRow = (int)row;
  }
  list->Thaw();
  // Selected as a click would: the row becomes the list's current one, so that the next plain
  // click replaces the selection instead of adding to it.
  if (routeRow >= 0)
    list->SetItemState(routeRow, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                       wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  if (details) RefreshRouteData();
}

void RouteMgr::ClearRouteData() {
  for (int id : {ID_RTMGR_ROUTENAME, ID_RTMGR_ROUTEINFO, ID_RTMGR_ROUTECOMMENTS})
    if (wxTextCtrl *t = Find<wxTextCtrl>(this, id)) {
      // ChangeValue sends no text event. SetValue would, and OnRouteNameTextUpdated and its
      // siblings would then treat the program's own update as typing.
      t->ChangeValue(wxEmptyString);
      t->Enable(false);
    }
  if (wxListCtrl *pl = Find<wxListCtrl>(this, ID_RTMGR_ROUTEPOINTS)) pl->DeleteAllItems();
  if (wxStaticText *d = Find<wxStaticText>(this, ID_RTMGR_ROUTEDIST)) d->SetLabel(wxString(' ', 10));
}

// Fills the details from the route in routeRow, or clears them if there is none. The text fields
// can be edited just for routes that RwpRouteIsUser accepts.
void RouteMgr::RefreshRouteData() {
  route_st *r = RowRoute(routeRow);
  wxListCtrl *pl = Find<wxListCtrl>(this, ID_RTMGR_ROUTEPOINTS);
  if (!r || !pl) {
    ClearRouteData();
    return;
  }
  bool user = RwpRouteIsUser(r);
  const char *texts[3] = {r->name ? r->name : "[NULL]", r->desc, r->comment};
  const int ids[3] = {ID_RTMGR_ROUTENAME, ID_RTMGR_ROUTEINFO, ID_RTMGR_ROUTECOMMENTS};
  for (int i = 0; i < 3; i++)
    if (wxTextCtrl *t = Find<wxTextCtrl>(this, ids[i])) {
      t->ChangeValue(U(texts[i]));
      t->Enable(user);
    }
  rtwpmgr_st *mgr = Manager();
  pl->Freeze();
  // Remembers the scroll position, which would be lost when the rows are deleted.
  long top = pl->GetTopItem();
  pl->DeleteAllItems();
  long remembered = -1, row = 0;
  bool current = RWPMgrGetCurrentRoute(mgr) == r;
  // A row is inserted for each point, even when its cells cannot be made, so the row number equals
  // the position in the linked list. OnRoutePointsItemActivated counts on this.
  for (rtpoint_st *p = r->head; p; p = p->next, row++) {
    pl->InsertItem(row, wxEmptyString);
    std::string cells[8];
    long data = -1;
    if (RwpRoutePointCells(mgr, Conf(), r, p, cells, &data) == 0) {
      // The row data is the point's index in the route's points array. OnRouteNoteClick skips rows
      // with a negative value, and RoutePointDelete hands the values to RwpRoutePointNumbers.
      pl->SetItemData(row, data);
      for (int c = 0; c < 8; c++) pl->SetItem(row, c, U(cells[c]));
    }
    // A point is preselected only if this route is the manager's current one, its number matches
    // cur_point, and its row has a valid index.
    if (current && mgr->cur_point >= 0 && p->number == mgr->cur_point && data >= 0) remembered = row;
  }
  if (remembered >= 0) {
    pointRow = (int)remembered;
    pl->SetItemState(remembered, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    pl->EnsureVisible(remembered);
  }
  // Restores the scrolling within the rows that are left: with a former top row of 12 and 5 rows
  // now, row 4 is brought into view.
  if (pl->GetItemCount() > 0 && top >= 0) pl->EnsureVisible(std::min<long>(top, pl->GetItemCount() - 1));
  pl->Thaw();
  if (wxStaticText *d = Find<wxStaticText>(this, ID_RTMGR_ROUTEDIST)) d->SetLabel(mxLabel(U(RwpRouteDistance(Conf(), r))));
}

// Follows a change in the route list. The candidate is the single selected row, or -1 when none or
// several are selected. A new candidate updates the manager, routeRow, the details and the map,
// while the host's menu is refreshed even if nothing changed.
void RouteMgr::routeSelection(long candidate) {
  rtwpmgr_st *mgr = Manager();
  if (!mgr) return;
  if (candidate != routeRow) {
    route_st *r = RowRoute(candidate);
    if (r) {
      RWPMgrSetCurrentRoute(mgr, r->number, -1);
    } else {
      // Without a route to select, the current one is cleared and the number of the former one is
      // passed along as the third argument, or -1 if there was none.
      route_st *cur = RWPMgrGetCurrentRoute(mgr);
      RWPMgrSetCurrentRoute(mgr, -1, cur ? cur->number : -1);
    }
    routeRow = r ? (int)candidate : -1;
    RefreshRouteData();
    Redraw(4);
  }
  if (host.qr_menu) host.qr_menu(host.host);
}

void RouteMgr::OnRouteListSelected(wxListEvent &event) {
  wxListCtrl *list = Find<wxListCtrl>(this, ID_RTMGR_ROUTELIST);
  long candidate = list && list->GetSelectedItemCount() == 1 ? event.GetIndex() : -1;
  routeSelection(candidate);
}

void RouteMgr::OnRouteListDeselected(wxListEvent &) {
  wxListCtrl *list = Find<wxListCtrl>(this, ID_RTMGR_ROUTELIST);
  long candidate = -1;
  // The event names the row that lost its selection, so the remaining one has to be searched for.
  // If rows 2 and 5 were selected and 5 is deselected, row 2 becomes the current route.
  if (list && list->GetSelectedItemCount() == 1) candidate = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  routeSelection(candidate);
}

// Toggles whether the route is drawn and makes it current. Both happen before the list is rebuilt,
// because RefreshRouteList takes the row text and the selected row from the manager's state.
void RouteMgr::OnRouteListItemActivated(wxListEvent &event) {
  rtwpmgr_st *mgr = Manager();
  route_st *r = RowRoute(event.GetIndex());
  if (!mgr || !r) return;
  int number = r->number;
  RWPMgrRouteSetDraw(mgr, number, !(r->flags & ROUTE_F_SHOWN));
  RWPMgrSetCurrentRoute(mgr, number, -1);
  RefreshRouteList(true);
  Redraw(4);
  if (host.qr_menu) host.qr_menu(host.host);
}

void RouteMgr::OnRouteAddClick(wxCommandEvent &) {
  rtwpmgr_st *mgr = Manager();
  if (!mgr) return;
  int slot = RWPMgrAddRoute(mgr);
  // Made current before the refresh, so the new route appears selected with its fields ready for
  // input. For a result of 0 or less the former current route stays.
  if (slot > 0) RWPMgrSetCurrentRoute(mgr, slot, -1);
  RefreshRouteList(true);
  routeChanged = 1;
}

void RouteMgr::OnRouteDeleteClick(wxCommandEvent &) {
  wxListCtrl *list = Find<wxListCtrl>(this, ID_RTMGR_ROUTELIST);
  if (!list || list->GetItemCount() == 0) return;
  // Slot numbers are collected before the question, and routes that are not the user's are left
  // out of both count and deletion. With three rows selected and one of them not a user route, the
  // question is "Delete 2 route(s)?".
  std::vector<int> numbers;
  for (long row : SelectedRows(list))
    if (route_st *r = RowRoute(row))
      if (RwpRouteIsUser(r)) numbers.push_back(r->number);
  if (numbers.empty()) return;
  char text[64];
  snprintf(text, sizeof text, "Delete %d route(s)?", (int)numbers.size());
  if (Message(text, "Confirm", wxYES_NO | wxICON_QUESTION) != wxYES) return;
  for (int n : numbers) RWPMgrDeleteRoute(Manager(), n);
  RefreshRouteList(true);
  Redraw(4);
  routeChanged = 1;
}

void RouteMgr::OnRouteCopyClick(wxCommandEvent &) {
  route_st *r = RowRoute(routeRow);
  if (!r) return;
  RWPMgrCopyRoute(Manager(), r->number);
  RefreshRouteList(false);
  routeChanged = 1;
}

// Stores one edited text in the route: 1 is the name, 2 the description, 3 the comment. Runs on
// each change of the field, not at the end of the input.
void RouteMgr::routeText(int which, int id) {
  route_st *r = RowRoute(routeRow);
  wxTextCtrl *t = Find<wxTextCtrl>(this, id);
  if (!r || !t) return;
  GRouteSetText(r, which, S(t->GetValue()).c_str());
  routeChanged = 1;
  // The name is part of the row text, so the list is rebuilt. Passing false keeps the text field
  // untouched; refilling it would disturb the caret while the user is typing.
  if (which == 1) RefreshRouteList(false);
}

void RouteMgr::OnRouteNameTextUpdated(wxCommandEvent &) { routeText(1, ID_RTMGR_ROUTENAME); }
void RouteMgr::OnRouteInfoTextUpdated(wxCommandEvent &) { routeText(2, ID_RTMGR_ROUTEINFO); }
void RouteMgr::OnRouteCommentsTextUpdated(wxCommandEvent &) { routeText(3, ID_RTMGR_ROUTECOMMENTS); }

void RouteMgr::OnRoutePointsSelected(wxListEvent &event) { pointRow = (int)event.GetIndex(); }

void RouteMgr::OnRoutePointsItemActivated(wxListEvent &event) {
  route_st *r = RowRoute(routeRow);
  if (!r) return;
  pointRow = (int)event.GetIndex();
  long row = 0;
  // Finds the point by counting along the linked list, which works because RefreshRouteData
  // inserts one row for each point in the same order.
  for (rtpoint_st *p = r->head; p; p = p->next, row++)
    if (row == pointRow) {
      Recenter(p->lon, p->lat);
      return;
    }
}

void RouteMgr::OnRoutePointsChar(wxKeyEvent &event) {
  int k = event.GetKeyCode();
  if (k == WXK_DELETE || k == WXK_BACK) RoutePointDelete();
  // Skipping passes the key on to the control's own handling, such as moving the selection with
  // the arrow keys.
  event.Skip();
}

void RouteMgr::OnRouteNoteClick(wxCommandEvent &) {
  route_st *r = RowRoute(routeRow);
  wxListCtrl *pl = Find<wxListCtrl>(this, ID_RTMGR_ROUTEPOINTS);
  if (!r || !pl) return;
  // Rows with negative data have no point behind them and are not counted, so the note still opens
  // if one of them is selected along with a single real point.
  long chosen = -1, count = 0;
  for (long row : SelectedRows(pl))
    if ((long)pl->GetItemData(row) >= 0) {
      chosen = row;
      count++;
    }
  if (count != 1) return;
  long n = (long)pl->GetItemData(chosen);
  // The index was stored when the row was filled, so it is checked against the present count and
  // for an empty place in the array before use.
  if (n >= r->count || !r->points[n]) return;
  rtpoint_st *p = r->points[n];
  wxTextEntryDialog dlg(this, "Description", "Edit Route Point Description", U(p->comment),
                        wxOK | wxCANCEL | wxCENTRE);
  if (dlg.ShowModal() != wxID_OK) return;
  // The copy is made before the old text is freed. If memory runs out, the point keeps its former
  // comment. The text belongs to the point and comes from malloc, so strdup and free have to be
  // used for it.
  char *copy = strdup(S(dlg.GetValue()).c_str());
  if (!copy) return;
  free(p->comment);
  p->comment = copy;
  // Only the changed row is written again, which keeps the selection and the scroll position of
  // the list.
  std::string cells[8];
  long data = -1;
  if (RwpRoutePointCells(Manager(), Conf(), r, p, cells, &data) == 0)
    for (int c = 0; c < 8; c++) pl->SetItem(chosen, c, U(cells[c]));
}

void RouteMgr::OnRoutePointDeleteClick(wxCommandEvent &) { RoutePointDelete(); }

// Serves both the button and the delete keys. The selected rows' data are turned into point
// numbers first, and if none result, no question is asked.
void RouteMgr::RoutePointDelete() {
  route_st *r = RowRoute(routeRow);
  wxListCtrl *pl = Find<wxListCtrl>(this, ID_RTMGR_ROUTEPOINTS);
  if (!r || !pl || pl->GetItemCount() == 0) return;
  std::vector<long> data;
  for (long row : SelectedRows(pl)) data.push_back((long)pl->GetItemData(row));
  std::vector<int> numbers = RwpRoutePointNumbers(data);
  if (numbers.empty()) return;
  char text[64];
  snprintf(text, sizeof text, "Delete %d route point(s)?", (int)numbers.size());
  if (Message(text, "Confirm", wxYES_NO | wxICON_QUESTION) != wxYES) return;
  RWPMgrRouteDeletePoints(Manager(), numbers.data(), (int)numbers.size());
  // While a current route remains, its details are all that needs rebuilding. If there is none
  // after the deletion, the rows themselves may be out of date and the whole list is rebuilt.
  if (RWPMgrGetCurrentRoute(Manager())) RefreshRouteData();
  else RefreshRouteList(true);
  Redraw(4);
  routeChanged = 1;
}

void RouteMgr::OnRouteLoadClick(wxCommandEvent &) { load(RWP_FILE_ROUTES_GPX, RWP_FILE_ROUTES_CSV, "Error loading route file"); }

void RouteMgr::OnRouteSaveClick(wxCommandEvent &) {
  wxListCtrl *list = Find<wxListCtrl>(this, ID_RTMGR_ROUTELIST);
  if (!list || list->GetItemCount() == 0) return;
  // Two parallel lists of the same routes: the slots tell the manager what to write, the pointers
  // serve to suggest a file name.
  std::vector<int> slots;
  std::vector<const route_st *> chosen;
  for (long row : SelectedRows(list))
    if (route_st *r = RowRoute(row)) {
      slots.push_back(r->number);
      chosen.push_back(r);
    }
  if (slots.empty()) {
    Message("Please select route(s) to save", "Route Manager", wxOK | wxICON_INFORMATION);
    return;
  }
  std::string path;
  int filter = 0, kind = 0;
  if (!chooseFile(true, U(RwpRoutesFileName(chosen)), &path, &filter)) return;
  // The chosen filter decides between the GPX and CSV kinds. RwpSavePath returns the path to use
  // and stores the matching kind, which the save call needs to agree with that path.
  path = RwpSavePath(path.c_str(), filter, RWP_FILE_ROUTES_GPX, RWP_FILE_ROUTES_CSV, &kind);
  int rc = RWPMgrSaveRoutesFile(Manager(), slots.data(), (int)slots.size(), path.c_str(), kind);
  if (rc != 0) ShowError("Error saving route file");
}

// ---------------------------------- waypoints page ----------------------------------

void RouteMgr::RefreshWaypoints() {
  if (WaypointListCtrl *w = Find<WaypointListCtrl>(this, ID_RTMGR_WPTLIST)) w->RefreshWaypoints();
}

// Rebuilds the tag list and the combo box from the same order and keeps the selected tag if it
// still exists. Selecting from code sends no event, so the waypoint list is not reloaded here and
// callers that changed waypoints call RefreshWaypoints too.
void RouteMgr::RefreshWaypointTagList() {
  wxListBox *tags = Find<wxListBox>(this, ID_RTMGR_TAGLIST);
  wxComboBox *combo = Find<wxComboBox>(this, ID_RTMGR_TAGCOMBO);
  rtwpmgr_st *mgr = Manager();
  if (!tags || !combo || !mgr) return;
  std::string remembered;
  int sel = tags->GetSelection();
  // The tag is remembered by name, because its position can change in the rebuild. The name has to
  // be recovered from the entry with RwpTagStrip, since the list shows the text from RwpTagEntry
  // and not the bare name.
  if (sel != wxNOT_FOUND) remembered = RwpTagStrip(S(tags->GetString((unsigned)sel)).c_str());
  std::vector<wtag_st *> order = RwpTagOrder(mgr);
  tags->Clear();
  combo->Clear();
  for (wtag_st *t : order) {
    combo->Append(U(t->name));
    tags->Append(U(RwpTagEntry(t)));
  }
  int found = sel != wxNOT_FOUND ? RwpTagIndex(order, remembered.c_str()) : -1;
  if (found >= 0) tags->SetSelection(found);
  if (tags->GetCount() > 0) tags->SetFirstItem(0);
}

void RouteMgr::OnWpTaglistSelected(wxCommandEvent &) {
  wxListBox *tags = Find<wxListBox>(this, ID_RTMGR_TAGLIST);
  WaypointListCtrl *w = Find<WaypointListCtrl>(this, ID_RTMGR_WPTLIST);
  if (!tags || !w || tags->GetSelection() == wxNOT_FOUND) return;
  // SetTag needs the plain tag name, as the waypoints are looked up by it.
  w->SetTag(RwpTagStrip(S(tags->GetStringSelection()).c_str()).c_str());
}

// Toggles the drawing of a tag's waypoints. The tag is looked up by name at the time of the click,
// and an entry whose tag has gone is ignored. The list is rebuilt because the entry text is made
// from the tag.
void RouteMgr::OnWpTaglistDoubleClicked(wxCommandEvent &) {
  wxListBox *tags = Find<wxListBox>(this, ID_RTMGR_TAGLIST);
  if (!tags || tags->GetSelection() == wxNOT_FOUND) return;
  std::string name = RwpTagStrip(S(tags->GetStringSelection()).c_str());
  wtag_st *t = GWTagFind(Manager(), name.c_str());
  if (!t) return;
  GWTagSetDraw(Manager(), t, !(t->flags & WTAG_F_SHOWN));
  RefreshWaypointTagList();
  Redraw(4);
}

// Adds the tag in the combo box, typed or chosen, to each selected waypoint. Both lists are
// reloaded, which also ends the selection. Tags are saved with the route data, hence routeChanged.
void RouteMgr::OnWpTagaddClick(wxCommandEvent &) {
  WaypointListCtrl *w = Find<WaypointListCtrl>(this, ID_RTMGR_WPTLIST);
  wxComboBox *combo = Find<wxComboBox>(this, ID_RTMGR_TAGCOMBO);
  if (!w || !combo || combo->GetValue().IsEmpty()) return;
  std::string name = S(combo->GetValue());
  for (wpoint_st *p : w->Selected()) GWptAddTag(Manager(), p, name.c_str(), 0);
  RefreshWaypointTagList();
  RefreshWaypoints();
  Redraw(4);
  routeChanged = 1;
}

void RouteMgr::OnWpTagdeleteClick(wxCommandEvent &) {
  WaypointListCtrl *w = Find<WaypointListCtrl>(this, ID_RTMGR_WPTLIST);
  wxComboBox *combo = Find<wxComboBox>(this, ID_RTMGR_TAGCOMBO);
  if (!w || !combo || combo->GetValue().IsEmpty()) return;
  std::string name = S(combo->GetValue());
  // Works on the list of waypoints taken before the loop. A waypoint that loses the tag now shown
  // drops out of the list at the reload below, not during the loop.
  for (wpoint_st *p : w->Selected()) GWptRemoveTag(Manager(), p, name.c_str(), 0);
  RefreshWaypointTagList();
  RefreshWaypoints();
  Redraw(4);
  routeChanged = 1;
}

void RouteMgr::OnWpNoteClick(wxCommandEvent &) {
  WaypointListCtrl *w = Find<WaypointListCtrl>(this, ID_RTMGR_WPTLIST);
  if (!w || w->SelectedCount() != 1) return;
  std::vector<wpoint_st *> sel = w->Selected();
  // Checked in addition to SelectedCount: a selected row whose waypoint has gone is counted there
  // but missing from Selected.
  if (sel.size() != 1) return;
  wxTextEntryDialog dlg(this, "Description", "Edit Waypoint Description", U(sel[0]->desc), wxOK | wxCANCEL | wxCENTRE);
  if (dlg.ShowModal() != wxID_OK) return;
  GWptSetText(sel[0], 2, S(dlg.GetValue()).c_str());
  // The list is virtual, so repainting the row is enough for the new description to be fetched.
  long row = w->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  if (row >= 0) mxListCtrlRefreshItems(w, (int)row, 1);
}

namespace {

// The waypoint editor over the main window, shown modally; its result.
int EditWaypoint(wxWindow *parent, wpoint_st *w) {
  WptEdit *dlg = new WptEdit(parent, ID_WIN_WPT_EDIT, _("View Waypoint"), wxDefaultPosition, wxSize(400, 500),
                             wxCAPTION | wxCLOSE_BOX | wxRESIZE_BORDER | wxSTAY_ON_TOP | wxTAB_TRAVERSAL);
  dlg->setWaypoint(w);
  // The weak reference turns null by itself if the dialog is destroyed during its run. Destroy is
  // then skipped instead of being called on a deleted window.
  wxWeakRef<WptEdit> alive(dlg);
  int rc = WptEditRun(dlg);
  if (alive) dlg->Destroy();
  return rc;
}

}  // namespace

void RouteMgr::OnWpAddClick(wxCommandEvent &) {
  rtwpmgr_st *mgr = Manager();
  // The waypoint is created first, at position 0, 0, because the editor works on an existing one.
  // Any result other than wxID_OK removes it again, so cancelling leaves no stray waypoint behind.
  wpoint_st *w = mgr ? RWPMgrWaypointAdd(mgr, 0, 0) : nullptr;
  if (!w) return;
  if (EditWaypoint(GetParent(), w) != wxID_OK) {
    // Same order as in WpDelete: the host drops its references before the manager deletes the
    // waypoint.
    if (host.forget_waypoint) host.forget_waypoint(host.host, w);
    RWPMgrWaypointDelete(mgr, w);
    RefreshWaypoints();
  }
}

void RouteMgr::OnWpEditClick(wxCommandEvent &) {
  WaypointListCtrl *w = Find<WaypointListCtrl>(this, ID_RTMGR_WPTLIST);
  if (!w || w->SelectedCount() != 1) return;
  std::vector<wpoint_st *> sel = w->Selected();
  if (sel.empty()) return;
  EditWaypoint(GetParent(), sel[0]);
  Redraw(4);
}

void RouteMgr::OnWpDeleteClick(wxCommandEvent &) {
  if (WaypointListCtrl *w = Find<WaypointListCtrl>(this, ID_RTMGR_WPTLIST)) w->WpDelete();
}

void RouteMgr::OnWpUploadClick(wxCommandEvent &) {
  if (WaypointListCtrl *w = Find<WaypointListCtrl>(this, ID_RTMGR_WPTLIST)) w->WpUpload();
}

void RouteMgr::OnWpLoadClick(wxCommandEvent &) {
  // Differs from the route page in the CSV kind and the message. Which pages are refreshed depends
  // on what the file contained, not on the page whose button was pressed.
  load(RWP_FILE_ROUTES_GPX, RWP_FILE_WPTS_CSV, "Error loading waypoint file");
}

// Saves all that belongs to the tag selected at the left; the selection in the waypoint list plays
// no part. Without a selected tag, or if it has gone, the user is asked to choose one.
void RouteMgr::OnWpSaveClick(wxCommandEvent &) {
  wxListBox *tags = Find<wxListBox>(this, ID_RTMGR_TAGLIST);
  wtag_st *t = nullptr;
  if (tags && tags->GetSelection() != wxNOT_FOUND)
    t = GWTagFind(Manager(), RwpTagStrip(S(tags->GetStringSelection()).c_str()).c_str());
  if (!t) {
    Message("Please select waypoint tag to save", "Route Manager", wxOK | wxICON_INFORMATION);
    return;
  }
  std::string path;
  int filter = 0;
  int kind = 0;
  if (!chooseFile(true, U(RwpTagFileName(t)), &path, &filter)) return;
  path = RwpSavePath(path.c_str(), filter, RWP_FILE_WPTS_GPX, RWP_FILE_WPTS_CSV, &kind);
  if (RWPMgrSaveTagFile(Manager(), t, path.c_str(), kind) != 0)
    ShowError("Error saving waypoint file");
}

// ---------------------------------- tracks page ----------------------------------

void RouteMgr::InitTrackList() {
  wxListCtrl *list = Find<wxListCtrl>(this, ID_RTMGR_TRACKLIST);
  if (list) list->InsertColumn(0, wxEmptyString, wxLIST_FORMAT_LEFT, list->GetClientSize().GetWidth());
}

track_st *RouteMgr::RowTrack(long row) {
  wxListCtrl *list = Find<wxListCtrl>(this, ID_RTMGR_TRACKLIST);
  if (!list || row < 0 || row >= list->GetItemCount()) return nullptr;
  // The row keeps its track; the recorder may have moved it to another index since, or freed it.
  track_st *t = (track_st *)list->GetItemData(row);
  return RwpTrackIndexOf(Manager(), t) >= 0 ? t : nullptr;
}

track_st *RouteMgr::SelectedTrack() const {
  // The single place where selTrack is read. The pointer may outlive its track, so it is handed
  // out only while the manager still lists it.
  return selTrack && RwpTrackIndexOf(Manager(), selTrack) >= 0 ? selTrack : nullptr;
}

// Rebuilds the rows and selects the former track again if it is still present. With keep the track
// comes from selTrack, otherwise from the first selected row. Either way it must be determined
// before the rows are deleted.
void RouteMgr::RefreshTrackList(bool details, bool keep) {
  wxListCtrl *list = Find<wxListCtrl>(this, ID_RTMGR_TRACKLIST);
  rtwpmgr_st *mgr = Manager();
  if (!list || !mgr) return;
  track_st *remembered = keep ? SelectedTrack() : nullptr;
  if (!keep) {
    long first = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    remembered = RowTrack(first);
    selTrack = nullptr;
  }
  list->Freeze();
  list->DeleteAllItems();
  int n = RWPMgrGetNumTracks(mgr);
  long chosen = -1;
  for (int i = 0; i < n; i++) {
    track_st *t = RWPMgrGetTrack(mgr, i);
    // Empty places are skipped, so row numbers can differ from track indexes: if track 1 is
    // missing, track 2 gets row 1. This is why the row is appended at the item count and
    // identified by its pointer.
    if (!t) continue;
    long row = list->InsertItem(list->GetItemCount(), U(RwpTrackRowText(t)));
    list->SetItemPtrData(row, (wxUIntPtr)t);
    if (remembered && t == remembered) chosen = row;
  }
  list->Thaw();
  if (chosen >= 0) {
    // Set before the row is selected, so that trackSelection, called by the selection event, finds
    // the same track and returns without filling the details again.
    selTrack = remembered;
    list->SetItemState(chosen, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                       wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  }
  if (details) RefreshTrackData();
}

void RouteMgr::RefreshTrackData() {
  track_st *t = SelectedTrack();
  wxTextCtrl *name = Find<wxTextCtrl>(this, ID_RTMGR_TRACKNAME);
  wxStaticText *dist = Find<wxStaticText>(this, ID_RTMGR_TRACKDIST);
  wxStaticText *time = Find<wxStaticText>(this, ID_RTMGR_TRACKTIME);
  if (t) {
    if (name) {
      // ChangeValue keeps this update from arriving in OnTrackNameTextUpdated, which would rename
      // the track and mark the data as changed.
      name->ChangeValue(U(t->name ? t->name : "[NULL]"));
      name->Enable(RwpTrackNameEditable(Manager(), t));
    }
    if (dist) dist->SetLabel(mxLabel(U(RwpTrackDistance(Conf(), t))));
    if (time) time->SetLabel(mxLabel(U(RwpTrackTime(t))));
  } else {
    if (name) {
      name->ChangeValue(wxEmptyString);
      name->Enable(false);
    }
    if (dist) dist->SetLabel(wxString(' ', 10));
    if (time) time->SetLabel(wxString(' ', 10));
  }
  // The point list follows the same track as the fields. A null track reduces it to one blank row.
  if (TrackListCtrl *pl = Find<TrackListCtrl>(this, ID_RTMGR_TRACKPOINTS)) pl->SetTrack(t);
}

void RouteMgr::trackSelection(long candidate) {
  track_st *t = RowTrack(candidate);
  // Compares tracks, not rows, because rows move when the list is rebuilt. An unchanged track
  // avoids reloading its points.
  if (t == SelectedTrack()) return;
  selTrack = t;
  RefreshTrackData();
}

void RouteMgr::OnTrackListSelected(wxListEvent &event) {
  wxListCtrl *list = Find<wxListCtrl>(this, ID_RTMGR_TRACKLIST);
  // Details are shown for a single selected track. With several selected, -1 leads to a null track
  // and empty fields, while deleting and saving still work on all selected rows.
  trackSelection(list && list->GetSelectedItemCount() == 1 ? event.GetIndex() : -1);
}

void RouteMgr::OnTrackListDeselected(wxListEvent &) {
  wxListCtrl *list = Find<wxListCtrl>(this, ID_RTMGR_TRACKLIST);
  long c = -1;
  if (list && list->GetSelectedItemCount() == 1) c = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  trackSelection(c);
}

void RouteMgr::OnTrackDeleteClick(wxCommandEvent &) {
  wxListCtrl *list = Find<wxListCtrl>(this, ID_RTMGR_TRACKLIST);
  if (!list || list->GetItemCount() == 0) return;
  std::vector<track_st *> chosen;
  for (long row : SelectedRows(list))
    if (track_st *t = RowTrack(row)) chosen.push_back(t);
  if (chosen.empty()) return;
  char text[64];
  snprintf(text, sizeof text, "Delete %d track(s)?", (int)chosen.size());
  if (Message(text, "Confirm", wxYES_NO | wxICON_QUESTION) != wxYES) return;
  // The indexes are taken now: the rows' tracks wherever the recorder has moved them.
  std::vector<int> indexes;
  // A track that vanished while the question was open has no index and is dropped. If none is
  // left, nothing is deleted, but the list is still brought up to date.
  for (track_st *t : chosen) {
    int i = RwpTrackIndexOf(Manager(), t);
    if (i >= 0) indexes.push_back(i);
  }
  if (!indexes.empty()) RWPMgrDeleteTracks(Manager(), indexes.data(), (int)indexes.size());
  RefreshTrackList(true, false);
  RenderTracks();
  trackChanged = 1;
}

void RouteMgr::OnTrackNameTextUpdated(wxCommandEvent &) {
  track_st *t = SelectedTrack();
  wxTextCtrl *name = Find<wxTextCtrl>(this, ID_RTMGR_TRACKNAME);
  if (!t || !name) return;
  // The stored name is limited to RWP_TRACK_NAME_MAX. The field is not rewritten, so it can show a
  // longer text than the track keeps.
  std::string text = RwpCutUtf8(S(name->GetValue()).c_str(), RWP_TRACK_NAME_MAX);
  if (GTrackSetName(t, text.c_str()) != 0) return;
  // Only the rows are rebuilt, with the selection kept. Refreshing the details too would replace
  // the text the user is typing.
  RefreshTrackList(false, true);
  trackChanged = 1;
}

void RouteMgr::OnTrackNoteClick(wxCommandEvent &) {
  track_st *t = SelectedTrack();
  TrackListCtrl *pl = Find<TrackListCtrl>(this, ID_RTMGR_TRACKPOINTS);
  // Tests the list's rows as well as the track's points: without rows the list still shows a blank
  // one that can be selected.
  if (!t || !pl || pl->RowCount() == 0 || GTrackGetNumPoints(t) <= 0) return;
  std::vector<long> rows = SelectedRows(pl);
  if (rows.size() != 1 || rows[0] >= pl->RowCount()) return;
  tpoint_st *p = GTrackGetPoint(t, pl->PointOf(rows[0]));
  if (!p) return;
  wxTextEntryDialog dlg(this, "Description", "Edit Track Point Description", U(p->desc), wxOK | wxCANCEL | wxCENTRE);
  if (dlg.ShowModal() != wxID_OK) return;
  char *copy = strdup(S(dlg.GetValue()).c_str());
  if (!copy) return;
  // The tile loader does not read descriptions; the point itself stays where it is.
  free(p->desc);
  p->desc = copy;
  mxListCtrlRefreshItems(pl, (int)rows[0], 1);
}

void RouteMgr::OnTrackLoadClick(wxCommandEvent &) {
  load(RWP_FILE_TRACKS_GPX, RWP_FILE_TRACKS_CSV, "Error loading track file");
}

void RouteMgr::OnTrackSaveClick(wxCommandEvent &) {
  wxListCtrl *list = Find<wxListCtrl>(this, ID_RTMGR_TRACKLIST);
  if (!list || list->GetItemCount() == 0) return;
  std::vector<track_st *> chosen;
  for (long row : SelectedRows(list))
    if (track_st *t = RowTrack(row)) chosen.push_back(t);
  if (chosen.empty()) {
    Message("Please select track(s) to save", "Route Manager", wxOK | wxICON_INFORMATION);
    return;
  }
  std::string path;
  int filter = 0;
  if (!chooseFile(true, wxEmptyString, &path, &filter)) return;
  // Indexes are looked up after the file dialog has closed, since positions may have changed while
  // it was open. Tracks that have gone are left out of the file.
  std::vector<int> indexes;
  for (track_st *t : chosen) {
    int i = RwpTrackIndexOf(Manager(), t);
    if (i >= 0) indexes.push_back(i);
  }
  int kind = 0;
  path = RwpSavePath(path.c_str(), filter, RWP_FILE_TRACKS_GPX, RWP_FILE_TRACKS_CSV, &kind);
  // If no chosen track is left, the save call is not made, and RC_NOT_FOUND leads to the same
  // error message as a failed write.
  int rc = indexes.empty() ? RC_NOT_FOUND
                           : RWPMgrSaveTracksFile(Manager(), indexes.data(), (int)indexes.size(), path.c_str(), kind);
  if (rc != 0) ShowError("Error saving track file");
}
