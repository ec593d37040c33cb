// The chart manager window: cells and packages of the chart database, search, sort, adding, removing and switching charts.
#include "ui/chartlist.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/progdlg.h>
#include <wx/sizer.h>
#include <wx/srchctrl.h>
#include <wx/stattext.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/log.h"
#include "base/rc.h"
#include "charts/cellmgr.h"
#include "charts/cellscan.h"
#include "charts/loader.h"
#include "ui/encdownload.h"
#include "ui/fileprogress.h"
#include "ui/infoframe.h"
#include "uirules/toolreg.h"
#include "uirules/winids.h"
#include "ui/wxmisc.h"

// Shows the chart database as a sortable, searchable list beside a package list, and edits it. The
// list control is virtual: its text is read on demand through rows, an array of cell indexes that
// may also carry a mark bit. ReloadPackages fills the package box, then ReloadCharts builds rows
// for the chosen package and sorts them. Handlers that change the database work on the selected
// rows, set CELLMGR_INDEX_CHANGED when something changed, and bring the list and the other windows
// up to date. The index is written only when the window closes without force.
chart_host_st *ChartList::host = nullptr;

wxIMPLEMENT_DYNAMIC_CLASS(ChartListCtrl, wxListCtrl);
wxIMPLEMENT_CLASS(ChartList, mxToolFrame);

wxBEGIN_EVENT_TABLE(ChartListCtrl, wxListCtrl)
  EVT_LIST_ITEM_ACTIVATED(ID_CHARTLIST_LIST, ChartListCtrl::OnItemActivated)
  EVT_LIST_ITEM_FOCUSED(ID_CHARTLIST_LIST, ChartListCtrl::OnItemFocused)
  EVT_LIST_COL_CLICK(ID_CHARTLIST_LIST, ChartListCtrl::OnColClick)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(ChartList, mxToolFrame)
  EVT_NOTEBOOK_PAGE_CHANGED(ID_CHARTLIST_BOOK, ChartList::OnBookPageChanged)
  EVT_CHOICE(ID_CHARTLIST_SEARCHBY, ChartList::OnSearchBySelected)
  EVT_TEXT(ID_CHARTLIST_SEARCH, ChartList::OnChartlistSearchTextUpdated)
  EVT_LISTBOX(ID_CHARTLIST_PACKAGES, ChartList::OnPackageSelected)
  EVT_BUTTON(ID_CHARTLIST_PKGADD, ChartList::OnPackageAddClick)
  EVT_BUTTON(ID_CHARTLIST_PKGDEL, ChartList::OnPackageDeleteClick)
  EVT_BUTTON(ID_CHARTLIST_ADDCELL, ChartList::OnChartlistAddCellClick)
  EVT_BUTTON(ID_CHARTLIST_ADDDIR, ChartList::OnChartlistAddDirClick)
  EVT_BUTTON(ID_CHARTLIST_DELETE, ChartList::OnChartlistDeleteClick)
  EVT_BUTTON(ID_CHARTLIST_CELLON, ChartList::OnChartlistCellonClick)
  EVT_BUTTON(ID_CHARTLIST_CELLOFF, ChartList::OnChartlistCelloffClick)
  EVT_BUTTON(wxID_CANCEL, ChartList::OnCancelClick)
  EVT_MENU(wxID_CANCEL, ChartList::OnCancelClick)
  EVT_MENU(ID_CHARTLIST_FIND, ChartList::OnWantSearch)
wxEND_EVENT_TABLE()

namespace {

// Finds a child by id and checks its type. The result is null when the child does not exist or has
// another class, so callers test it before use.
template <class T>
T *control(wxWindow *w, int id) {
  return dynamic_cast<T *>(w->FindWindow(id));
}

// ---- progress of adding charts ----

struct add_progress_st {
  char name[64];             // display name, empty: each file's own
  wxProgressDialog *dialog;  // Add Cell: made at the first conversion report
  wxWindow *parent;
  FileProgress *progress;    // Add Directory
};

// Picks the name for the progress text: the fixed name in p first, then the name the report
// carries, then the word "cell". The directory run leaves p->name empty, so there the text follows
// the file being read.
const char *auxShownName(const add_progress_st *p, const cell_status_st *st) {
  if (p->name[0]) return p->name;
  if (st->name) return st->name;
  return "cell";
}

// Progress callback for adding one cell. Reports other than CELL_STATUS_CONVERT are ignored, so a
// cell added without conversion never opens a dialog. Pressing Abort makes Update return false,
// which is passed on as RC_CANCELLED.
int cellAddStatusCB(int kind, cell_status_st *st) {
  if (!st || !st->user || kind != CELL_STATUS_CONVERT) return 0;
  add_progress_st *p = (add_progress_st *)st->user;
  char text[256];
  snprintf(text, sizeof text, "Converting %s", auxShownName(p, st));
  if (!p->dialog) {
    p->dialog = new wxProgressDialog(_("Adding Cell"), _("Add Cell"), 1000, p->parent,
                                     wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_AUTO_HIDE);
    p->dialog->SetSize(300, -1);
    p->dialog->Update(0, wxString::FromUTF8(text));
  }
  // Scales the work done to the dialog's range of 1000: 3 of 8 gives 375. The 64-bit product
  // avoids the overflow a 32-bit one would have once done2 passes 2147483, and a zero total gives
  // 0 instead of a division by zero.
  int value = st->total2 > 0 ? (int)((int64_t)st->done2 * 1000 / st->total2) : 0;
  // The dialog was made with a maximum of 1000 and must not be given a larger value.
  if (value > 1000) value = 1000;
  return p->dialog->Update(value, wxString::FromUTF8(text)) ? 0 : RC_CANCELLED;
}

// Progress callback for adding a directory, with one bar for the files and one for the conversion
// of the current file. Only the FILE and CONVERT reports can return RC_CANCELLED; the start, index
// and end reports return 0 whatever the user does.
int dirAddStatusCB(int kind, cell_status_st *st) {
  if (!st || !st->user) return 0;
  add_progress_st *p = (add_progress_st *)st->user;
  if (!p->progress) return 0;
  char text[256];
  bool go = true;
  switch (kind) {
    case CELL_STATUS_START: p->progress->Show(); return 0;
    case CELL_STATUS_FILE:
      snprintf(text, sizeof text, "Processing %s", auxShownName(p, st));
      go = p->progress->SetLabel(text);
      // The update stands before "&& go" so that the bar moves even when SetLabel has returned
      // false; the other order would skip the call. Either false result cancels the run.
      go = p->progress->Update1(st->total > 0 ? (int)((int64_t)st->done * 1000 / st->total) : 0) && go;
      return go ? 0 : RC_CANCELLED;
    case CELL_STATUS_CONVERT:
      snprintf(text, sizeof text, "Converting %s", auxShownName(p, st));
      go = p->progress->SetLabel(text);
      go = p->progress->Update2(st->total2 > 0 ? (int)((int64_t)st->done2 * 1000 / st->total2) : 0) && go;
      return go ? 0 : RC_CANCELLED;
    case CELL_STATUS_INDEX: p->progress->SetLabel("Indexing"); return 0;
    case CELL_STATUS_END: p->progress->SetLabel("Done"); return 0;
    default: return 0;
  }
}

}  // namespace

// ---------------------------------------------------------------- ChartListCtrl

void ChartListCtrl::Init() {
  db = nullptr;
  conf = nullptr;
  rows = nullptr;
  rowCount = 0;
  // -1 stands for no column sorted yet.
  sort.column = -1;
  sort.desc = 0;
  // Focus is kept twice: as the row on screen, and as the cell index, which still names the same
  // chart after the rows are reordered. -1 means none.
  focusedRow = -1;
  focusedCell = -1;
}

// The array comes from ChartListRows and is released with free, as in ReloadCharts.
ChartListCtrl::~ChartListCtrl() { free(rows); }

bool ChartListCtrl::Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style) {
  if (!wxListCtrl::Create(parent, id, pos, size, style)) return false;
  InitList();
  sort.column = -1;
  return true;
}

// The column numbers are passed unchanged to ChartListText and ChartListSortColumn, so a column
// inserted or moved here needs the same change there.
void ChartListCtrl::InitList() {
  InsertColumn(0, _("Cell Name"), wxLIST_FORMAT_LEFT, 100);
  InsertColumn(1, _("Latitude"), wxLIST_FORMAT_CENTRE, 190);
  InsertColumn(2, _("Longitude"), wxLIST_FORMAT_CENTRE, 190);
  InsertColumn(3, _("Scale"), wxLIST_FORMAT_LEFT, 95);
  InsertColumn(4, _("Name"), wxLIST_FORMAT_LEFT, 280);
  InsertColumn(5, _("Format"), wxLIST_FORMAT_LEFT, 50);
  InsertColumn(6, _("Status"), wxLIST_FORMAT_LEFT, 100);
  InsertColumn(7, _("Package"), wxLIST_FORMAT_LEFT, 100);
}

// Called by the toolkit for each visible cell of the virtual list, so nothing is stored in the
// control itself. The range check gives an empty text for a row beyond rowCount, for example while
// ReloadCharts has set it to 0.
wxString ChartListCtrl::OnGetItemText(long item, long column) const {
  if (!db || item < 0 || item >= rowCount) return wxEmptyString;
  char buf[256];
  ChartListText(db, conf, rows[item], (int)column, buf, sizeof buf);
  return wxString::FromUTF8(buf);
}

// Sorts the rows while selection and focus follow their charts. The control keeps the selection by
// row position, so it is first copied into CHARTROW_MARK, which moves with the row, and written
// back after the sort. With rows 7, 3 and the first one selected, sorting to 3, 7 leaves the mark
// on 7, and the second row becomes selected.
void ChartListCtrl::SortByCol(int column, bool keep) {
  for (int i = 0; i < rowCount; i++) {
    if (GetItemState(i, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED) rows[i] |= CHARTROW_MARK;
    else rows[i] &= ~CHARTROW_MARK;
  }
  int desc = 0;
  // The column and direction to use come from the previous sort held in sort. Header clicks pass
  // keep as false, a reload passes true.
  int col = ChartListSortColumn(&sort, column, keep, &desc);
  int rc = ChartListSortRows(db, rows, rowCount, col, desc);
  if (rc == 1) return;  // "Format" and "Status": the rows stay
  long newFocus = -1;
  for (int i = 0; i < rowCount; i++) {
    bool on = (rows[i] & CHARTROW_MARK) != 0;
    SetItemState(i, on ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
    // The mark bit is masked off before comparing, since focusedCell holds a bare cell index.
    if (focusedCell >= 0 && (int32_t)(rows[i] & CHARTROW_INDEX) == focusedCell) newFocus = i;
  }
  if (newFocus >= 0) {
    EnsureVisible(newFocus);
    // The old focus is cleared before the new one is set. focusedRow may date from a longer list,
    // hence the range check.
    if (focusedRow >= 0 && focusedRow < rowCount) SetItemState(focusedRow, 0, wxLIST_STATE_FOCUSED);
    SetItemState(newFocus, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    focusedRow = newFocus;
  }
  mxListCtrlRefreshItems(this, 0, rowCount);
}

// Runs on a double click or Enter and centres the chart view on the cell at its own scale. The
// last argument tells the host whether the cell has CELL_TYPE_BSB set. Without a host or its
// recenter function nothing happens.
void ChartListCtrl::OnItemActivated(wxListEvent &event) {
  long i = event.GetIndex();
  if (i < 0 || i >= rowCount) return;
  area_info_st *c = CellMgrGetCell(db, (int)(rows[i] & CHARTROW_INDEX));
  if (!c) return;
  double lon, lat;
  ChartListCellCentre(c, &lon, &lat);
  chart_host_st *h = ChartList::host;
  if (h && h->recenter) h->recenter(h->user, lon, lat, c->scale, (c->flags & CELL_TYPE_BSB) != 0);
}

// Remembers the focus for SortByCol. Skip lets the toolkit go on with its own handling of the
// event.
void ChartListCtrl::OnItemFocused(wxListEvent &event) {
  focusedRow = event.GetIndex();
  focusedCell = focusedRow >= 0 && focusedRow < rowCount ? (int32_t)(rows[focusedRow] & CHARTROW_INDEX) : -1;
  event.Skip();
}

void ChartListCtrl::OnColClick(wxListEvent &event) { SortByCol(event.GetColumn(), false); }

// ---------------------------------------------------------------- ChartList

void ChartList::Init() {
  // Length of the last search text, which the next search needs to decide about the bell.
  searchLength = 0;
  packageOrder = nullptr;
  packageCount = 0;
}

ChartList::~ChartList() { free(packageOrder); }

ChartListCtrl *ChartList::List() { return control<ChartListCtrl>(this, ID_CHARTLIST_LIST); }

int ChartList::Message(const char *text, const char *caption, long style) {
  return mxMessageUTF8(this, text, caption, style);
}

// Builds both pages, then fills the lists. The loading at the end relies on all controls of the
// chart page existing, because the reload methods find them by id.
void ChartList::CreateControls() {
  wxBoxSizer *top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  wxNotebook *book = new wxNotebook(this, ID_CHARTLIST_BOOK);
  top->Add(book, 1, wxEXPAND | wxALL, 5);

  wxPanel *page = new wxPanel(book, ID_CHARTLIST_PAGE);
  wxBoxSizer *col = new wxBoxSizer(wxVERTICAL);
  page->SetSizer(col);
  wxBoxSizer *search = new wxBoxSizer(wxHORIZONTAL);
  col->Add(search, 0, wxEXPAND | wxALL, 3);
  search->AddStretchSpacer(1);
  // The order of the entries matters: the search handler takes index 1 as a search by name and
  // anything else as a search by cell.
  wxChoice *by = new wxChoice(page, ID_CHARTLIST_SEARCHBY);
  by->Append(_("Cell"));
  by->Append(_("Name"));
  by->SetSelection(0);
  search->Add(by, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
  search->Add(new wxSearchCtrl(page, ID_CHARTLIST_SEARCH, wxEmptyString, wxDefaultPosition, wxSize(160, -1)), 0,
              wxALIGN_CENTER_VERTICAL | wxALL, 2);

  wxBoxSizer *body = new wxBoxSizer(wxHORIZONTAL);
  col->Add(body, 1, wxEXPAND | wxALL, 3);
  wxBoxSizer *pkgs = new wxBoxSizer(wxVERTICAL);
  body->Add(pkgs, 0, wxEXPAND | wxRIGHT, 4);
  pkgs->Add(new wxListBox(page, ID_CHARTLIST_PACKAGES, wxDefaultPosition, wxSize(175, -1), 0, nullptr, wxLB_SINGLE), 1,
            wxEXPAND);
  wxBoxSizer *pkgRow = new wxBoxSizer(wxHORIZONTAL);
  pkgs->Add(pkgRow, 0, wxTOP, 3);
  pkgRow->Add(new wxButton(page, ID_CHARTLIST_PKGADD, "+", wxDefaultPosition, wxSize(25, -1), wxBU_EXACTFIT), 0);
  pkgRow->Add(new wxButton(page, ID_CHARTLIST_PKGDEL, "-", wxDefaultPosition, wxSize(25, -1), wxBU_EXACTFIT), 0);
  pkgRow->Add(new wxComboBox(page, ID_CHARTLIST_PKGNAME, wxEmptyString, wxDefaultPosition, wxSize(115, -1), 0, nullptr,
                             wxCB_DROPDOWN),
              0, wxLEFT, 2);
  ChartListCtrl *list = new ChartListCtrl();
  // The list reads its texts through these two pointers, so they are set before the control is
  // created and long before rows are loaded.
  list->db = records().cells;
  list->conf = records().conf;
  list->Create(page, ID_CHARTLIST_LIST, wxDefaultPosition, wxSize(600, 200), wxLC_REPORT | wxLC_VIRTUAL);
  body->Add(list, 1, wxEXPAND);
  AddListColumns(ID_CHARTLIST_LIST);

  wxBoxSizer *buttons = new wxBoxSizer(wxHORIZONTAL);
  col->Add(buttons, 0, wxEXPAND | wxALL, 3);
  buttons->Add(new wxStaticText(page, wxID_STATIC, _("Existing cells:")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
  // Index 1, "Skip", makes both add handlers pass mode 0; any other selection passes
  // CELLMGR_ADD_REPLACE.
  wxChoice *existing = new wxChoice(page, ID_CHARTLIST_EXISTING);
  existing->Append(_("Replace"));
  existing->Append(_("Skip"));
  existing->SetSelection(0);
  buttons->Add(existing, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
  buttons->Add(new wxButton(page, ID_CHARTLIST_ADDCELL, _("Add Cell")), 0, wxALL, 2);
  buttons->Add(new wxButton(page, ID_CHARTLIST_ADDDIR, _("Add Directory")), 0, wxALL, 2);
  buttons->Add(new wxButton(page, ID_CHARTLIST_DELETE, _("Delete")), 0, wxALL, 2);
  buttons->Add(new wxButton(page, ID_CHARTLIST_CELLON, _("On"), wxDefaultPosition, wxSize(40, -1)), 0, wxALL, 2);
  buttons->Add(new wxButton(page, ID_CHARTLIST_CELLOFF, _("Off"), wxDefaultPosition, wxSize(40, -1)), 0, wxALL, 2);
  buttons->AddStretchSpacer(1);
  buttons->Add(new wxButton(page, wxID_CANCEL, _("Close")), 0, wxALL, 2);
  book->AddPage(page, _("Charts"));

  EncDownload *dl = new EncDownload();
  dl->Create(book, ID_ENCDOWNLOAD_PAGE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, records().cells,
             records().chart_downloads, records().conf);
  // This must stay the second page: Show, DownloadGetAreaCharts and OnBookPageChanged recognise
  // the downloads by page index 1.
  book->AddPage(dl, _("Chart Downloads"));
  AddListColumns(ID_ENCLIST_LIST);

  GetSizer()->Fit(this);
  Centre();
  // Accelerators arrive as menu events, which is why the event table binds wxID_CANCEL both as a
  // button and as a menu command.
  wxAcceleratorEntry keys[2];
  keys[0].Set(wxACCEL_CTRL, (int)'W', wxID_CANCEL);
  keys[1].Set(wxACCEL_CTRL, (int)'F', ID_CHARTLIST_FIND);
  wxAcceleratorTable table(2, keys);
  SetAcceleratorTable(table);
  // Packages come first, because ReloadCharts reads the selected entry of the package box to
  // choose its rows.
  ReloadPackages();
  wxListBox *box = control<wxListBox>(this, ID_CHARTLIST_PACKAGES);
  if (box) box->SetSelection(0);
  ReloadCharts();
}

// Refills the package box and the name field, keeping the selected package by name since its
// position can change. Returns true only when the selection fell back to "All", which tells the
// caller that the chart rows no longer fit the selection. False means the selection was kept, or
// that the lists could not be loaded.
bool ChartList::ReloadPackages() {
  wxListBox *box = control<wxListBox>(this, ID_CHARTLIST_PACKAGES);
  wxComboBox *names = control<wxComboBox>(this, ID_CHARTLIST_PKGNAME);
  if (!box || !names) return false;
  wxString before = box->GetStringSelection();
  box->Clear();
  names->Clear();
  box->Append(_("All"));
  free(packageOrder);
  int n = 0;
  packageOrder = ChartListPackageOrder(records().cells, &n);
  // A negative count reports failure; the window is then closed down, as it has no package order
  // to work with.
  if (n < 0) {
    packageCount = 0;
    ToolDestroy();
    return false;
  }
  packageCount = n;
  for (int i = 0; i < n; i++) {
    // Box entry 0 is "All", so packageOrder[i] belongs to box entry i + 1, while the name field
    // has no such offset.
    wxString name = wxString::FromUTF8(records().cells->packages[packageOrder[i]]->name);
    box->Append(name);
    names->Append(name);
  }
  // The comparison ignores case. "All" is found here too, at position 0, and so counts as a kept
  // selection.
  int at = before.empty() ? wxNOT_FOUND : box->FindString(before, false);
  if (at != wxNOT_FOUND) {
    box->SetSelection(at);
    return false;
  }
  box->SetSelection(0);
  return true;
}

// Replaces the rows by the cells of the selected package and sorts them again. Entry 0, or no
// selection, passes an empty name.
void ChartList::ReloadCharts() {
  ChartListCtrl *list = List();
  wxListBox *box = control<wxListBox>(this, ID_CHARTLIST_PACKAGES);
  cell_mgr_st *db = records().cells;
  if (!list || !box || !db) return;
  int sel = box->GetSelection();
  // Pointer and count are reset together, so a repaint or a failure of ChartListRows finds an
  // empty list and not freed memory.
  free(list->rows);
  list->rows = nullptr;
  list->rowCount = 0;
  wxString name = sel > 0 ? box->GetString(sel) : wxString();
  int n = 0;
  if (ChartListRows(db, sel, name.utf8_str(), &list->rows, &n) != 0) {
    ToolDestroy();
    return;
  }
  list->rowCount = n;
  list->SetItemCount(list->rowCount);
  // The control keeps selection by position across the reload. It has to be cleared before
  // SortByCol, which would otherwise copy it as marks onto unrelated charts.
  for (int i = 0; i < list->rowCount; i++) list->SetItemState(i, 0, wxLIST_STATE_SELECTED);
  list->SortByCol(0, true);
}

// Extends the normal redraw to the rows of the list, whose texts are then fetched again from the
// database.
void ChartList::Refresh(bool eraseBackground, const wxRect *rect) {
  mxToolFrame::Refresh(eraseBackground, rect);
  ChartListCtrl *list = List();
  if (list) mxListCtrlRefreshItems(list, 0, list->rowCount);
}

// Extra work is done only on the step from hidden to shown: the rows are redrawn because the
// database may have changed meanwhile, and the downloads page, if in front, gets its sources,
// since no page change event will come for it.
bool ChartList::Show(bool show) {
  if (show && !IsShown()) {
    ChartListCtrl *list = List();
    if (list) mxListCtrlRefreshItems(list, 0, list->rowCount);
    bool changed = mxToolFrame::Show(true);
    wxNotebook *book = control<wxNotebook>(this, ID_CHARTLIST_BOOK);
    EncDownload *dl = control<EncDownload>(this, ID_ENCDOWNLOAD_PAGE);
    if (book && dl && book->GetSelection() == 1) dl->SetSources(false);
    return changed;
  }
  return mxToolFrame::Show(show);
}

// Updates the chart list of the information window, if that window exists and is visible.
void ChartList::NotifyOthers() {
  infoFrame *info = dynamic_cast<infoFrame *>(ToolRegFind(ID_WIN_INFO));
  if (info && info->IsShown()) info->SetCharts(true, true);
}

void ChartList::DownloadGetAreaCharts() {
  wxNotebook *book = control<wxNotebook>(this, ID_CHARTLIST_BOOK);
  EncDownload *dl = control<EncDownload>(this, ID_ENCDOWNLOAD_PAGE);
  if (!book || !dl) return;
  // ChangeSelection sends no page change event, so OnBookPageChanged does not run and SetSources
  // has to be called here. The area filter is then set in place of the plain FindCharts.
  book->ChangeSelection(1);
  dl->SetSources(false);
  dl->SetFilter(ENCFILTER_AREA);
}

void ChartList::GetWindowData(mxWindowData &data) { mxToolFrame::GetWindowData(data); }
void ChartList::SetWindowData(mxWindowData &data) { mxToolFrame::SetWindowData(data); }

// A forced close neither saves nor moves the focus. Otherwise the index is saved if it was
// changed; a failed save shows a message but does not stop the closing.
void ChartList::ToolClosing(bool forced) {
  if (forced) return;
  cell_mgr_st *db = records().cells;
  if (db && (db->flags & CELLMGR_INDEX_CHANGED) && CellMgrSave(db) != 0)
    ShowError("Error saving chart index - changes will be lost.");
  if (host && host->focus_main) host->focus_main(host->user);
}

void ChartList::OnCancelClick(wxCommandEvent &) { Close(false); }

void ChartList::OnWantSearch(wxCommandEvent &) {
  wxSearchCtrl *s = control<wxSearchCtrl>(this, ID_CHARTLIST_SEARCH);
  if (!s) return;
  s->SetFocus();
  // With the old text selected, typing replaces it.
  s->SelectAll();
}

// Prepares the downloads page when the user turns to it; turning to the chart page needs nothing.
void ChartList::OnBookPageChanged(wxBookCtrlEvent &event) {
  if (event.GetSelection() != 1) return;
  EncDownload *dl = control<EncDownload>(this, ID_ENCDOWNLOAD_PAGE);
  if (!dl) return;
  dl->SetSources(false);
  dl->FindCharts(false);
}

void ChartList::OnSearchBySelected(wxCommandEvent &) {
  wxSearchCtrl *s = control<wxSearchCtrl>(this, ID_CHARTLIST_SEARCH);
  if (s) s->SetFocus();
}

// Selects the matching rows after each edit of the search text. ChartListSearch leaves its result
// as CHARTROW_MARK in the rows and gives the first match, which is scrolled into view; this
// replaces whatever was selected before.
void ChartList::OnChartlistSearchTextUpdated(wxCommandEvent &) {
  ChartListCtrl *list = List();
  wxChoice *by = control<wxChoice>(this, ID_CHARTLIST_SEARCHBY);
  wxSearchCtrl *s = control<wxSearchCtrl>(this, ID_CHARTLIST_SEARCH);
  if (!list || !by || !s) return;
  const wxString value = s->GetValue();  // the buffer may point into the string
  wxScopedCharBuffer text = value.utf8_str();
  // Counted in UTF-8 bytes, so an accented letter can count as two.
  size_t len = strlen(text.data());
  int first = -1;
  int matches = ChartListSearch(list->db, list->rows, list->rowCount, by->GetSelection() == 1 ? 1 : 0, text.data(),
                                &first);
  for (int i = 0; i < list->rowCount; i++) {
    if (!CellMgrGetCell(list->db, (int)(list->rows[i] & CHARTROW_INDEX))) continue;
    bool on = (list->rows[i] & CHARTROW_MARK) != 0;
    list->SetItemState(i, on ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
  }
  if (first >= 0) list->EnsureVisible(first);
  if (ChartListSearchBeeps(matches, len, searchLength)) wxBell();
  // Stored after the bell decision, which compares the new length with the previous one.
  searchLength = len;
}

void ChartList::OnPackageSelected(wxCommandEvent &) { ReloadCharts(); }

// Collects the selected row numbers in ascending order and returns their count. They are positions
// in rows and hold only until the next sort or reload.
int ChartList::SelectedRows(std::vector<long> *out) {
  ChartListCtrl *list = List();
  out->clear();
  if (!list) return 0;
  long i = -1;
  while ((i = list->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1)
    if (i < list->rowCount) out->push_back(i);
  return (int)out->size();
}

// Puts the selected cells into the package named in the field, which may be picked from the list
// or typed. An empty name does nothing.
void ChartList::OnPackageAddClick(wxCommandEvent &) {
  wxComboBox *names = control<wxComboBox>(this, ID_CHARTLIST_PKGNAME);
  ChartListCtrl *list = List();
  cell_mgr_st *db = records().cells;
  if (!names || !list || !db) return;
  wxString name = names->GetValue();
  if (name.empty()) return;
  std::vector<long> sel;
  SelectedRows(&sel);
  for (long r : sel) {
    area_info_st *c = CellMgrGetCell(db, (int)(list->rows[r] & CHARTROW_INDEX));
    if (c) CellMgrPackageAddCell(db, c, name.utf8_str());
  }
  // Compacting comes before ReloadPackages, because packageOrder holds indexes into the package
  // array and must be built from its final state.
  CellMgrCompactPackages(db);
  wxListBox *box = control<wxListBox>(this, ID_CHARTLIST_PACKAGES);
  // ReloadPackages has to run first, as the second test reads the selection it leaves. With a
  // package selected, its set of cells may have changed, so the rows are rebuilt. With "All" kept,
  // the same cells stay listed and only their texts are redrawn, which also keeps the user's
  // selection.
  if (ReloadPackages() || (box && box->GetSelection() > 0)) ReloadCharts();
  else Refresh();
  db->flags |= CELLMGR_INDEX_CHANGED;
}

// Takes the selected cells out of their package; no name is needed. The steps after the loop
// follow the same order as in OnPackageAddClick.
void ChartList::OnPackageDeleteClick(wxCommandEvent &) {
  ChartListCtrl *list = List();
  cell_mgr_st *db = records().cells;
  if (!list || !db) return;
  std::vector<long> sel;
  SelectedRows(&sel);
  for (long r : sel) {
    area_info_st *c = CellMgrGetCell(db, (int)(list->rows[r] & CHARTROW_INDEX));
    if (c) CellMgrPackageDeleteCell(db, c);
  }
  CellMgrCompactPackages(db);
  wxListBox *box = control<wxListBox>(this, ID_CHARTLIST_PACKAGES);
  if (ReloadPackages() || (box && box->GetSelection() > 0)) ReloadCharts();
  else Refresh();
  db->flags |= CELLMGR_INDEX_CHANGED;
}

// The information window, the tile cache and the chart view after a change.
void ChartList::RefreshAfterChange(bool redraw) {
  // The information window is updated even without a redraw, for instance after a cancelled add.
  NotifyOthers();
  if (!redraw) return;
  // Cached tiles go before the redraw, so that the view is not drawn from tiles of the former
  // charts.
  if (records().loader) LoaderCacheClear2(records().loader, 0);
  if (host && host->redraw) host->redraw(host->user);
}

// Adds one chart file. A host with a choose function replaces the file dialog; its second argument
// is 0 for a file and 1 for a folder.
void ChartList::OnChartlistAddCellClick(wxCommandEvent &) {
  cell_mgr_st *db = records().cells;
  if (!db) return;
  char path[4096];
  if (host && host->choose) {
    if (!host->choose(host->user, 0, path, sizeof path)) return;
  } else {
    wxFileDialog dlg(GetParent(), _("Add ENC or RNC Cell"), wxEmptyString, wxEmptyString,
                     "ENC Cells (*.000)|*.000|RNC Cells (*.KAP;*.CAP)|*.KAP;*.CAP", wxFD_OPEN);
    if (dlg.ShowModal() != wxID_OK) return;
    snprintf(path, sizeof path, "%s", (const char *)dlg.GetPath().utf8_str());
  }
  wxChoice *existing = control<wxChoice>(this, ID_CHARTLIST_EXISTING);
  int mode = existing && existing->GetSelection() == 1 ? 0 : CELLMGR_ADD_REPLACE;
  // From here on no path returns early: success, failure and cancelling all reach CellMgrRebuildDb
  // below, which pairs with this call.
  CellMgrFreeDb(db);
  add_progress_st p;
  memset(&p, 0, sizeof p);
  p.parent = this;
  // Cuts the path to its file name for display: "/enc/A.000" and "C:\enc\A.000" both give "A.000".
  // The backslash is tried only when there is no slash, and a path ending in its separator is
  // shown whole.
  const char *base = strrchr(path, '/');
  if (!base) base = strrchr(path, '\\');
  base = base && base[1] ? base + 1 : path;
  snprintf(p.name, sizeof p.name, "%.63s", base);
  cell_status_st st;
  memset(&st, 0, sizeof st);
  st.user = &p;
  int rc = CellMgrAddCell(db, path, mode, nullptr, cellAddStatusCB, &st);
  bool redraw = rc == 0;
  // An existing cell, nothing to add and a cancelled run are ordinary outcomes and stay silent;
  // other failures show a message.
  if (rc == 0) {
    db->flags |= CELLMGR_INDEX_CHANGED;
  } else if (rc != RC_EXISTS && rc != RC_NOTHING && rc != RC_CANCELLED) {
    char text[512];
    snprintf(text, sizeof text, "Unable to add cell %s", p.name);
    ShowError(text);
  }
  CellMgrRebuildDb(db);
  // The dialog exists only if a conversion was reported.
  if (p.dialog) p.dialog->Destroy();
  ReloadCharts();
  RefreshAfterChange(redraw);
}

// Adds all charts of a folder. Unlike the single cell handler it makes no CellMgrFreeDb and
// CellMgrRebuildDb calls around the work.
void ChartList::OnChartlistAddDirClick(wxCommandEvent &) {
  cell_mgr_st *db = records().cells;
  if (!db) return;
  char folder[4096];
  if (host && host->choose) {
    if (!host->choose(host->user, 1, folder, sizeof folder)) return;
  } else {
    wxDirDialog dlg(GetParent(), _("Add ENC Directory"), wxEmptyString);
    if (dlg.ShowModal() != wxID_OK) return;
    snprintf(folder, sizeof folder, "%s", (const char *)dlg.GetPath().utf8_str());
  }
  wxChoice *existing = control<wxChoice>(this, ID_CHARTLIST_EXISTING);
  int mode = existing && existing->GetSelection() == 1 ? 0 : CELLMGR_ADD_REPLACE;
  if (host && host->status) host->status(host->user, "Working...", true);
  add_progress_st p;
  memset(&p, 0, sizeof p);
  p.progress = new FileProgress(this, ID_FPROG, _("Adding Chart Cells"), wxDefaultPosition, wxSize(400, 180),
                                wxCAPTION | wxSTAY_ON_TOP);
  cell_status_st st;
  memset(&st, 0, sizeof st);
  st.user = &p;
  int rc = CellMgrAddDirectory(db, folder, mode, dirAddStatusCB, &st);
  if (host && host->status) host->status(host->user, "Ready", false);
  // With no charts found the lists are left as they are. Every other result, cancelled or failed
  // too, goes on to the reload, since cells may have been added before the run stopped.
  if (rc == RC_NOT_FOUND) {
    p.progress->Destroy();
    char text[4200];
    snprintf(text, sizeof text, "No compatible ENC or BSB cells found in directory %s", folder);
    Message(text, "Chart Manager", wxOK | wxICON_INFORMATION);
    return;
  }
  p.progress->Finish();
  ReloadCharts();
  // The flag decides about the redraw, not the return code. It may also be set by an earlier
  // change not yet saved, and then the view is redrawn as well.
  RefreshAfterChange((db->flags & CELLMGR_INDEX_CHANGED) != 0);
}

// Deletes the selected cells after a question; any answer but Yes leaves the database untouched.
void ChartList::OnChartlistDeleteClick(wxCommandEvent &) {
  ChartListCtrl *list = List();
  cell_mgr_st *db = records().cells;
  if (!list || !db) return;
  std::vector<long> sel;
  if (SelectedRows(&sel) == 0) return;
  char text[128];
  snprintf(text, sizeof text, "Confirm removal of %d cells?", (int)sel.size());
  if (Message(text, "Confirm", wxYES_NO | wxICON_QUESTION) != wxYES) return;
  CellMgrFreeDb(db);
  for (long r : sel) {
    area_info_st *c = CellMgrGetCell(db, (int)(list->rows[r] & CHARTROW_INDEX));
    if (c) CellMgrDeleteCell(db, c);
  }
  db->flags |= CELLMGR_INDEX_CHANGED;
  // Compacting waits until the loop is finished, because the rows refer to cells by index and the
  // loop still needs those indexes to be valid.
  CellMgrCompact(db);
  CellMgrRebuildDb(db);
  // The return value can be ignored here, as the chart rows are rebuilt in either case.
  ReloadPackages();
  ReloadCharts();
  RefreshAfterChange(true);
}

// Hides or shows the selected cells by their CELL_HIDDEN flag. An empty selection returns before
// the lock is taken, and a missing cell is passed over with continue, so the unlock is reached
// once the mutex is held.
void ChartList::SwitchCells(bool off) {
  ChartListCtrl *list = List();
  cell_mgr_st *db = records().cells;
  if (!list || !db) return;
  std::vector<long> sel;
  if (SelectedRows(&sel) == 0) return;
  // The tile loader reads the flag words: they change under the list lock.
  pthread_mutex_lock(&db->list_lock);
  for (long r : sel) {
    area_info_st *c = CellMgrGetCell(db, (int)(list->rows[r] & CHARTROW_INDEX));
    if (!c) continue;
    if (off) c->flags |= CELL_HIDDEN;
    else c->flags &= ~CELL_HIDDEN;
  }
  db->flags |= CELLMGR_INDEX_CHANGED;
  pthread_mutex_unlock(&db->list_lock);
  // The same cells stay listed in the same order, so redrawing the texts is enough and the
  // selection survives for the next click.
  mxListCtrlRefreshItems(list, 0, list->rowCount);
  RefreshAfterChange(true);
}

void ChartList::OnChartlistCellonClick(wxCommandEvent &) { SwitchCells(false); }

void ChartList::OnChartlistCelloffClick(wxCommandEvent &) { SwitchCells(true); }
