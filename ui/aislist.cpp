// The AIS list window: the snapshot of the chart-side targets as sorted rows, details as HTML.
#include "ui/aislist.h"

#include <stdlib.h>
#include <string.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/html/htmlwin.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include "base/browser.h"
#include "ship/aistable.h"
#include "ship/shiploop.h"
#include "ui/wxmisc.h"

namespace {

// Shows a snapshot of the AIS targets as a virtual list, with one target's details as HTML below
// it. RefreshList, run by Create, the timer and the Refresh button, replaces the snapshot and the
// index vector rows, which maps list rows to snapshot entries. The list control stores no text: it
// asks for cells and colours through Row. The chosen target is remembered by MMSI, not by row, so
// SortByCol can select it again after the order changes. SetHost supplies the flag word, and the
// timer runs only from SetHost, Show or the Autorefresh box.
template <class T>
T *Find(wxWindow *w, int id) {
  return w ? dynamic_cast<T *>(w->FindWindow(id)) : nullptr;
}

}  // namespace

// ---- the list control ----

AisListCtrl::AisListCtrl(AisList *owner, wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size,
                         long style)
    : wxListCtrl(parent, id, pos, size, style), list(owner) {
  red.SetTextColour(*wxRED);
  blue.SetTextColour(*wxBLUE);
}

// The virtual list calls this for cells it draws. Row gives null for the single placeholder row of
// an empty list, which therefore stays blank.
wxString AisListCtrl::OnGetItemText(long row, long column) const {
  const ais_entry_st *e = list ? list->Row(row) : nullptr;
  if (!e) return wxEmptyString;
  return wxString::FromUTF8(AisCellText(list->records().conf, e, (int)column, list->MagVar()).c_str());
}

// The returned pointers stay owned by this control. The attributes are mutable because a const
// method must hand out non-const pointers; null means the default colours.
wxListItemAttr *AisListCtrl::OnGetItemAttr(long row) const {
  const ais_entry_st *e = list ? list->Row(row) : nullptr;
  switch (AisRowColour(e)) {
    case AIS_ROW_RED: return &red;
    case AIS_ROW_BLUE: return &blue;
    default: return nullptr;
  }
}

void AisTimer::Notify() {
  if (list) list->RefreshList();
}

// ---- the window ----

wxBEGIN_EVENT_TABLE(AisList, mxToolFrame)
  EVT_LIST_ITEM_SELECTED(ID_AISL_LIST, AisList::OnAisListSelected)
  EVT_LIST_ITEM_ACTIVATED(ID_AISL_LIST, AisList::OnAisListItemActivated)
  EVT_LIST_COL_CLICK(ID_AISL_LIST, AisList::OnAisListColLeftClick)
  EVT_CHECKBOX(ID_AISL_TRANSPARENT, AisList::OnAisTransparentClick)
  EVT_CHECKBOX(ID_AISL_AUTOREFRESH, AisList::OnAisAutorefreshClick)
  EVT_BUTTON(ID_AISL_REFRESH, AisList::OnAisRefreshClick)
  EVT_BUTTON(wxID_CANCEL, AisList::OnCancelClick)
  EVT_MENU(wxID_CANCEL, AisList::OnCancelClick)
  EVT_HTML_LINK_CLICKED(ID_AISL_HTML, AisList::OnLink)
wxEND_EVENT_TABLE()

AisList::AisList() : snapshot(nullptr), count(0), mmsi(0), magvar(0), timer(nullptr) {
  // Until SetHost is called, menu_flags and recenter are null, and the code tests them before use.
  memset(&host, 0, sizeof host);
  sort.column = 2;
  sort.desc = 0;
  closeFocusesParent = true;
}

AisList::~AisList() {
  // The timer goes first: its Notify calls RefreshList on this object, which would touch the
  // snapshot being freed below.
  if (timer) {
    timer->Stop();
    delete timer;
  }
  free(snapshot);
}

bool AisList::Create(wxWindow *parent, const tool_class_st *cls, const tool_records_st *records) {
  if (!mxToolFrame::Create(parent, cls, records)) return false;
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  wxAcceleratorEntry keys[1];
  // Ctrl+W arrives as a menu command with wxID_CANCEL, which the event table sends to the same
  // handler as the Close button.
  keys[0].Set(wxACCEL_CTRL, (int)'W', wxID_CANCEL);
  wxAcceleratorTable table(1, keys);
  SetAcceleratorTable(table);
  // Created but not started here; a start needs the host's flag word or a click on Autorefresh.
  timer = new AisTimer(this);
  RefreshList();
  return true;
}

// Copies the struct but not what it points to, so the flag word and the site text must outlive
// their use by this window. SetValue sends no event, so setting the boxes does not write the flags
// back.
void AisList::SetHost(const ais_list_host_st &h) {
  host = h;
  uint32_t f = host.menu_flags ? *host.menu_flags : 0;
  if (wxCheckBox *c = Find<wxCheckBox>(this, ID_AISL_TRANSPARENT)) c->SetValue(f & AIS_MF_TRANSPARENT);
  if (wxCheckBox *c = Find<wxCheckBox>(this, ID_AISL_AUTOREFRESH)) c->SetValue(f & AIS_MF_AUTOREFRESH);
  makeTransparent(f & AIS_MF_TRANSPARENT);
  // Covers a window that was shown before the host was known, when Show had no flags to start the
  // timer by.
  if (IsShown() && (f & AIS_MF_AUTOREFRESH) && timer) timer->Start(AIS_REFRESH_MS);
}

void AisList::CreateControls() {
  wxBoxSizer *frameSizer = new wxBoxSizer(wxVERTICAL);
  SetSizer(frameSizer);
  wxPanel *panel = new wxPanel(this, ID_AISL_PANEL, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  frameSizer->Add(panel, 1, wxEXPAND);
  wxBoxSizer *top = new wxBoxSizer(wxVERTICAL);
  panel->SetSizer(top);
  AisListCtrl *list = new AisListCtrl(this, panel, ID_AISL_LIST, wxDefaultPosition, wxSize(600, 200),
                                      wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL);
  top->Add(list, 1, wxEXPAND | wxALL, 5);
  const struct {
    const char *head;
    int align, width;
  } cols[AIS_COLUMNS] = {{"MMSI", wxLIST_FORMAT_CENTRE, 90},    {"Name", wxLIST_FORMAT_LEFT, 200},
                         {"LOA", wxLIST_FORMAT_CENTRE, 70},     {"Distance", wxLIST_FORMAT_CENTRE, 70},
                         {"Bearing", wxLIST_FORMAT_CENTRE, 70}, {"CPA", wxLIST_FORMAT_CENTRE, 60},
                         {"TCPA", wxLIST_FORMAT_CENTRE, 80}};
  // The index given here is the column number that later reaches AisCellText and SortByCol, so the
  // order of this table must agree with theirs.
  for (int i = 0; i < AIS_COLUMNS; i++) list->InsertColumn(i, cols[i].head, cols[i].align, cols[i].width);
  top->Add(new wxHtmlWindow(panel, ID_AISL_HTML, wxDefaultPosition, wxSize(200, 200)), 1, wxEXPAND | wxLEFT | wxRIGHT,
           5);
  wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
  top->Add(row, 0, wxEXPAND | wxALL, 5);
  row->Add(new wxCheckBox(panel, ID_AISL_TRANSPARENT, _("Transparent")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  row->Add(new wxCheckBox(panel, ID_AISL_AUTOREFRESH, _("Autorefresh")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  row->AddStretchSpacer(1);
  row->Add(new wxButton(panel, ID_AISL_REFRESH, _("Refresh")), 0, wxRIGHT, 5);
  row->Add(new wxButton(panel, wxID_CANCEL, _("Close")), 0);
  AddListColumns(ID_AISL_LIST);
}

// Goes through the index vector: with rows holding 2, 0, 1, list row 0 is snapshot[2]. The pointer
// is valid only until the next RefreshList frees the snapshot.
const ais_entry_st *AisList::Row(long row) const {
  if (!snapshot || row < 0 || row >= count || row >= (long)rows.size()) return nullptr;
  return &snapshot[rows[(size_t)row]];
}

void AisList::RefreshList() {
  free(snapshot);
  snapshot = nullptr;
  rows.clear();
  count = 0;
  ship_loop_st *loop = records().ship_loop;
  int n = 0;
  ais_entry_st *s = loop ? aisGetShips(loop, &n) : nullptr;
  // The variation is copied under the view's lock, so cell drawing can use MagVar without locking.
  if (loop) {
    shipViewLock(&loop->drawn);
    magvar = loop->drawn.magvar;
    shipViewUnlock(&loop->drawn);
  }
  if (s && n > 0) {
    try {
      // If the index vector cannot be allocated, the new snapshot is dropped and the list is left
      // empty, so count never exceeds the size of rows.
      rows.resize((size_t)n);
    } catch (...) {
      free(s);
      s = nullptr;
      n = 0;
    }
    for (int i = 0; i < n; i++) rows[(size_t)i] = i;
    snapshot = s;
    count = n;
  } else {
    // Reached with a null pointer or with no targets; freeing null does nothing.
    free(s);
  }
  AisListCtrl *list = Find<AisListCtrl>(this, ID_AISL_LIST);
  if (!list) return;
  // An empty snapshot still gets one row, which OnGetItemText leaves blank.
  list->SetItemCount(count > 0 ? count : 1);
  if (count >= 2) SortByCol(-1, true);
  else list->Refresh();
}

void AisList::SortByCol(int column, bool keep) {
  AisListCtrl *list = Find<AisListCtrl>(this, ID_AISL_LIST);
  if (!list || !snapshot || rows.empty()) return;
  // With -1 the stored column and direction stay as they are, so a refresh does not reverse the
  // order.
  if (column != -1) AisSortChoose(&sort, column, keep);
  AisSortRows(snapshot, rows.data(), count, &sort);
  list->Refresh();
  // The control keeps its selection by row number, so after sorting the remembered target has to
  // be found again. An MMSI of 0 means that none is remembered.
  for (long r = 0; r < count; r++)
    if (Row(r)->mmsi == mmsi && mmsi) {
      list->SetItemState(r, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                         wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
      list->EnsureVisible(r);
      break;
    }
}

void AisList::SetMMSI(uint32_t value) {
  mmsi = value;
  AisListCtrl *list = Find<AisListCtrl>(this, ID_AISL_LIST);
  if (!list) return;
  for (long r = 0; r < count; r++)
    if (Row(r)->mmsi == value) {
      list->SetItemState(r, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                         wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
      list->EnsureVisible(r);
      break;
    }
  // Runs even if no row matched, because the details come from the live table and not from the
  // snapshot.
  showDetails(value);
}

void AisList::showDetails(uint32_t value) {
  wxHtmlWindow *html = Find<wxHtmlWindow>(this, ID_AISL_HTML);
  ais_table_st *table = records().ais_table;
  if (!html) return;
  ais_ship_st copy;
  bool found = false;
  if (table) {
    // The entry is copied while the table is locked, so the HTML is built without holding the
    // lock. A target that is no longer in the table is passed on as null.
    commAisLock(table);
    ais_ship_st *t = commAisFindMMSI(table, value);
    if (t) {
      copy = *t;
      found = true;
    }
    commAisUnlock(table);
  }
  html->SetPage(wxString::FromUTF8(AisDetailHtml(records().conf, found ? &copy : nullptr, host.site).c_str()));
}

bool AisList::Show(bool show) {
  bool changed = mxToolFrame::Show(show);
  if (timer) {
    // A hidden window does not refresh; showing it again starts a full period, provided the host's
    // flag is set.
    if (show && host.menu_flags && (*host.menu_flags & AIS_MF_AUTOREFRESH)) timer->Start(AIS_REFRESH_MS);
    else if (!show) timer->Stop();
  }
  return changed;
}

void AisList::makeTransparent(bool on) {
  // 150 of 255 is about 59 percent opaque; 255 is fully opaque.
  if (CanSetTransparent()) SetTransparent(on ? 150 : 255);
}

void AisList::setFlag(uint32_t bit, bool on) {
  // Without a flag word the box still acts on this window, but the choice is not recorded.
  if (!host.menu_flags) return;
  if (on) *host.menu_flags |= bit;
  else *host.menu_flags &= ~bit;
}

void AisList::OnAisListSelected(wxListEvent &event) {
  const ais_entry_st *e = Row(event.GetIndex());
  if (!e) return;
  mmsi = e->mmsi;
  showDetails(mmsi);
}

void AisList::OnAisListItemActivated(wxListEvent &event) {
  const ais_entry_st *e = Row(event.GetIndex());
  ais_table_st *table = records().ais_table;
  if (!e || !table) return;
  double lon = 0, lat = 0;
  // The chart is recentred only when activation reports 0, that is, when lon and lat may be used.
  if (aisActivateMMSI(table, e->mmsi, &lon, &lat) == 0 && host.recenter) host.recenter(host.host, lon, lat);
}

void AisList::OnAisListColLeftClick(wxListEvent &event) { SortByCol(event.GetColumn(), false); }

void AisList::OnAisTransparentClick(wxCommandEvent &event) {
  makeTransparent(event.IsChecked());
  setFlag(AIS_MF_TRANSPARENT, event.IsChecked());
}

void AisList::OnAisAutorefreshClick(wxCommandEvent &event) {
  setFlag(AIS_MF_AUTOREFRESH, event.IsChecked());
  if (!timer) return;
  if (event.IsChecked() && IsShown()) timer->Start(AIS_REFRESH_MS);
  else timer->Stop();
}

void AisList::OnAisRefreshClick(wxCommandEvent &) { RefreshList(); }

void AisList::OnCancelClick(wxCommandEvent &) { Close(false); }

void AisList::ToolClosing(bool forced) {
  // An unforced close leaves the timer alone here; Show(false) stops it.
  if (forced && timer) timer->Stop();
}

void AisList::OnLink(wxHtmlLinkEvent &event) {
  // Copied into a string of its own so that the check and the browser call see the same bytes.
  std::string href(event.GetLinkInfo().GetHref().utf8_str());
  // Only the ship-information link of the page's own making opens; text from the radio never does.
  if (AisLinkAllowed(host.site, href.c_str())) BrowserOpen(href.c_str());
}
