// The chart download page: catalogue sources and charts listed, filtered, sorted, sized, and downloaded with progress.
#include "ui/encdownload.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dirdlg.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "base/conf.h"
#include "base/files.h"
#include "base/http.h"
#include "base/misc.h"
#include "base/rc.h"
#include "charts/cellmgr.h"
#include "charts/encdl.h"
#include "charts/encrun.h"
#include "charts/loader.h"
#include "ui/chartlist.h"
#include "uirules/encrules.h"
#include "ui/fileprogress.h"
#include "ui/infoframe.h"
#include "uirules/testseams.h"
#include "ui/toolframe.h"
#include "uirules/toolreg.h"
#include "uirules/winids.h"
#include "ui/wxmisc.h"

// Lists the charts of a download source and fetches the selected ones into the download folder.
// The page owns an array of entry pointers and the virtual list reads its cells and colours from
// it, so the array and the list's item count must change together. A new source or filter goes
// through FindCharts, which rebuilds the array, to RefreshList, which sorts, repaints and totals.
// Selection survives this as a mark on the entries. A download copies selected entries to a second
// array, runs them with callbacks feeding the progress window, then refreshes this page and other
// open windows.
wxIMPLEMENT_DYNAMIC_CLASS(EncListCtrl, wxListCtrl);
wxIMPLEMENT_DYNAMIC_CLASS(EncDownload, wxPanel);

wxBEGIN_EVENT_TABLE(EncListCtrl, wxListCtrl)
  EVT_LIST_ITEM_SELECTED(ID_ENCLIST_LIST, EncListCtrl::OnSelectionChanged)
  EVT_LIST_ITEM_DESELECTED(ID_ENCLIST_LIST, EncListCtrl::OnSelectionChanged)
  EVT_LIST_ITEM_FOCUSED(ID_ENCLIST_LIST, EncListCtrl::OnItemFocused)
  EVT_LIST_COL_CLICK(ID_ENCLIST_LIST, EncListCtrl::OnColClick)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(EncDownload, wxPanel)
  EVT_CHOICE(ID_ENCLIST_SOURCE, EncDownload::OnEnclistSourceSelected)
  EVT_CHOICE(ID_ENCLIST_FILTER, EncDownload::OnEnclistFilterbySelected)
  EVT_BUTTON(ID_ENCLIST_CHANGEDIR, EncDownload::OnEnclistChangedirClick)
  EVT_BUTTON(ID_ENCLIST_DOWNLOAD, EncDownload::OnEnclistDownloadClick)
  EVT_MENU(ID_ENCLIST_TOTAL, EncDownload::OnTotal)
wxEND_EVENT_TABLE()

namespace {

// Finds a child window by id and checks its type. The result is null when there is no such child
// or it is of another class, so callers test it.
template <class T>
T *control(wxWindow *w, int id) {
  return dynamic_cast<T *>(w->FindWindow(id));
}

// Gauge position for a fetch of unknown length, kept between callbacks. It moves in steps of 5 and
// goes from 95 back to 0.
int listPulse = 0;

// Catalogue fetch progress in the toolkit's progress dialog.
int encListStatusCB(int kind, int total, int done, void *user) {
  wxProgressDialog *dlg = (wxProgressDialog *)user;
  if (!dlg) return 0;
  int value;
  if (total <= 0) {
    listPulse += 5;
    if (listPulse >= 100) listPulse = 0;
    value = listPulse;
  } else {
    // Worked out in 64 bits, since done * 100 leaves the int range above about 21.4 million:
    // 30000000 of 60000000 gives 50. The cap covers a fetch that delivers more than was announced.
    value = (int)((int64_t)done * 100 / total);
    if (value > 100) value = 100;
  }
  bool go = true;
  switch (kind) {
    case ENC_KIND_RESOLVE: listPulse = 0; go = dlg->Update(0, _("Resolving")); break;
    case ENC_KIND_CONNECT: listPulse = 0; go = dlg->Update(0, _("Connecting")); break;
    case ENC_KIND_WAIT: go = dlg->Update(value, _("Waiting...")); break;
    case ENC_KIND_TRANSFER: go = dlg->Update(value, _("Downloading")); break;
    // The dialog is made with a range of 101 and hides itself on reaching it, so processing stops
    // at 100 and ENC_KIND_DONE alone goes to 101.
    case ENC_KIND_STEP: go = dlg->Update(100, _("Processing")); break;
    case ENC_KIND_DONE: dlg->Update(101, _("Download Complete")); return 0;
    default: return 0;
  }
  // Update gives false once the user has pressed Cancel. auxNetError shows no message for the code
  // returned here.
  return go ? 0 : RC_CANCELLED;
}

// Chart download progress in the progress window.
int encDownloadStatusCB(int kind, int total, int done, void *user) {
  enc_dl_progress_st *p = (enc_dl_progress_st *)user;
  if (!p || !p->progress) return 0;
  char chart[128], text[256];
  // encRunStep puts the number and entry into the context when a chart starts, so the label can
  // read like "name (2/5)".
  if (p->entry && p->entry->name) snprintf(chart, sizeof chart, "%s (%d/%d)", p->entry->name, p->number, p->count);
  else snprintf(chart, sizeof chart, "(%d/%d)", p->number, p->count);
  // The gauge runs from 0 to 1000: 250 done of 2000 gives 125. With an unknown total it stays at 0
  // and the byte count in the label shows the movement.
  int gauge = total > 0 ? (int)((int64_t)done * 1000 / total) : 0;
  bool go = true;
  switch (kind) {
    case ENC_KIND_RESOLVE:
      snprintf(text, sizeof text, "Resolving for %s", chart);
      p->progress->SetLabel(text);
      return 0;
    case ENC_KIND_CONNECT:
      snprintf(text, sizeof text, "Connecting for %s", chart);
      go = p->progress->SetLabel(text);
      break;
    case ENC_KIND_WAIT: return 0;
    case ENC_KIND_TRANSFER: {
      char bytes[48];
      http_bytes_text(done, bytes, sizeof bytes);
      if (done > 0) snprintf(text, sizeof text, "Downloading %s - %s", chart, bytes);
      else snprintf(text, sizeof text, "Downloading %s", chart);
      go = p->progress->SetLabel(text);
      // Update2 stands on the left so that it runs even when SetLabel has already reported a
      // cancel; the other order would skip it.
      go = p->progress->Update2(gauge) && go;
      break;
    }
    case ENC_KIND_ARCHIVE:
      snprintf(text, sizeof text, "Unpacking %s", chart);
      go = p->progress->SetLabel(text);
      break;
    case ENC_KIND_STEP:
      snprintf(text, sizeof text, "Processing %s", chart);
      go = p->progress->SetLabel(text);
      go = p->progress->Update2(gauge) && go;
      break;
    case ENC_KIND_DONE: go = p->progress->Update2(1000); break;
    default: return 0;
  }
  return go ? 0 : RC_CANCELLED;
}

// The run's labels, gauges, log and messages in the progress window.
struct run_view_st {
  enc_dl_progress_st *ctx;
  wxWindow *page;
  const int32_t *rcs;  // the run's results so far, by entry
};

// Follows the run chart by chart. A cancel is returned from here at ENC_RUN_FETCHED only; during a
// transfer encDownloadStatusCB returns it instead.
int encRunStep(int step, int number, int count, enc_entry_st *e, const char *text, void *user) {
  run_view_st *v = (run_view_st *)user;
  FileProgress *fp = v->ctx->progress;
  char label[256];
  const char *name = e && e->name ? e->name : "";
  switch (step) {
    case ENC_RUN_START:
      // Must be set before the chart's transfer begins, as encDownloadStatusCB builds its labels
      // from these two fields.
      v->ctx->number = number;
      v->ctx->entry = e;
      snprintf(label, sizeof label, "Initializing %s (%d/%d)", name, number, count);
      fp->SetLabel(label);
      // Shows the share of charts already dealt with, number counting from 1: the third of four
      // gives 2 * 1000 / 4 = 500.
      fp->Update1(count > 0 ? (number - 1) * 1000 / count : 0);
      return 0;
    case ENC_RUN_FETCHED:
      snprintf(label, sizeof label, "Adding %s (%d/%d)", name, number, count);
      return fp->SetLabel(label) ? 0 : RC_CANCELLED;
    case ENC_RUN_LOG: fp->Log(text); return 0;
    case ENC_RUN_ERROR: {
      // Told above the progress window (it stays on top), with the reason; the run goes on after it.
      char why[512];
      // number counts from 1 and rcs from 0, so the third chart finds its result at rcs[2].
      EncFailText(v->rcs[number - 1], e ? e->failure : 0, name, why, sizeof why);
      mxMessageUTF8(fp, why, "Chart Download Error", wxOK | wxICON_ERROR);
      return 0;
    }
    case ENC_RUN_INDEX:
      fp->Update2(0);
      fp->SetLabel("Indexing");
      // Held just short of 1000 so that the bar does not look finished during indexing;
      // ENC_RUN_END fills it.
      fp->Update1(999);
      return 0;
    case ENC_RUN_END:
      fp->SetLabel("Download Complete");
      fp->Update1(1000);
      return 0;
    default: return 0;
  }
}

}  // namespace

// ---------------------------------------------------------------- EncListCtrl

void EncListCtrl::Init() {
  page = nullptr;
  sort.column = 0;
  sort.desc = 0;
}

bool EncListCtrl::Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style) {
  if (!wxListCtrl::Create(parent, id, pos, size, style)) return false;
  // A parent of another class leaves page null, and the methods that read rows test for that.
  page = dynamic_cast<EncDownload *>(parent);
  red.SetTextColour(*wxRED);
  blue.SetTextColour(*wxBLUE);
  InitList();
  sort.column = 0;
  sort.desc = 0;
  return true;
}

void EncListCtrl::InitList() {
  InsertColumn(0, _("Cell Name"), wxLIST_FORMAT_LEFT, 100);
  InsertColumn(1, _("Scale"), wxLIST_FORMAT_LEFT, 95);
  InsertColumn(2, _("Name"), wxLIST_FORMAT_LEFT, 300);
  InsertColumn(3, _("Date"), wxLIST_FORMAT_LEFT, 100);
  InsertColumn(4, _("Size"), wxLIST_FORMAT_RIGHT, 80);
  InsertColumn(5, _("Status"), wxLIST_FORMAT_LEFT, 95);
}

// Called by the virtual control for the cells it paints. The range check matters because the
// control may still hold its old item count after SetSources has dropped the rows, while the
// progress dialog lets events through.
wxString EncListCtrl::OnGetItemText(long item, long column) const {
  if (!page || !page->source || item < 0 || item >= page->rowCount) return wxEmptyString;
  char buf[256];
  EncListText(page->rows[item], page->conf, (int)column, buf, sizeof buf);
  return wxString::FromUTF8(buf);
}

// The control does not take ownership of the attribute, so pointers to the two members will do and
// nothing is allocated per row.
wxListItemAttr *EncListCtrl::OnGetItemAttr(long item) const {
  if (!page || item < 0 || item >= page->rowCount) return nullptr;
  switch (EncListColour(page->rows[item])) {
    case 1: return &red;
    case 2: return &blue;
    default: return nullptr;
  }
}

// The mark sits on the entry, not on a row position, so it outlives a new array or order. Only
// rows now in the array are touched: an entry hidden by the filter keeps its mark for the next
// RestoreSelection that meets it.
void EncListCtrl::SaveSelection() {
  for (int i = 0; page && i < page->rowCount; i++) {
    if (!page->rows[i]) continue;
    if (GetItemState(i, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED) page->rows[i]->flags |= ENCROW_MARK;
    else page->rows[i]->flags &= ~ENCROW_MARK;
  }
}

// Sets rows both on and off, because the control remembers selection by position: after a sort,
// position 0 may hold another entry and would otherwise keep the highlight of the former one.
void EncListCtrl::RestoreSelection() {
  for (int i = 0; page && i < page->rowCount; i++) {
    bool on = page->rows[i] && (page->rows[i]->flags & ENCROW_MARK);
    SetItemState(i, on ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
  }
}

// Naming the current column turns the direction round, and another column starts ascending. With
// column 1 ascending, a click on 1 gives descending, and a click on 3 then gives column 3
// ascending.
void EncListCtrl::SortByCol(int column) {
  if (!page) return;
  // Has to come before the rows move, while positions still match the control's selection.
  SaveSelection();
  if (column >= 0) {
    if (column == sort.column) {
      sort.desc = !sort.desc;
    } else {
      sort.column = column;
      sort.desc = 0;
    }
  }
  if (EncListSortRows(page->rows, page->rowCount, sort.column, sort.desc) == 1) return;
  RestoreSelection();
  mxListCtrlRefreshItems(this, 0, page->rowCount);
}

void EncListCtrl::OnSelectionChanged(wxListEvent &event) {
  if (page) {
    // Posted rather than handled on the spot, so the total is worked out after the control has
    // finished its change. ID_ENCLIST_TOTAL is therefore both the id of the total label and the
    // command that OnTotal answers.
    wxCommandEvent total(wxEVT_MENU, ID_ENCLIST_TOTAL);
    wxPostEvent(page, total);
  }
  event.Skip();
}

void EncListCtrl::OnItemFocused(wxListEvent &event) {
  // UpdateTotalSize counts focused rows as well, so a focus move goes on to the selection handler
  // to renew the total.
  if (page) page->focusedRow = event.GetIndex();
  OnSelectionChanged(event);
}

void EncListCtrl::OnColClick(wxListEvent &event) { SortByCol(event.GetColumn()); }

// ---------------------------------------------------------------- EncDownload

void EncDownload::Init() {
  db = nullptr;
  mgr = nullptr;
  conf = nullptr;
  source = nullptr;
  loadTime = 0;
  filter = ENCFILTER_INSTALLED;
  rows = nullptr;
  rowCount = 0;
  downloads = nullptr;
  downloadCount = 0;
  totalKb = 0;
  focusedRow = -1;
}

// Frees the two pointer arrays but not the entries they point to; db, mgr and conf were handed in
// by the caller and are left alone.
EncDownload::~EncDownload() {
  free(rows);
  free(downloads);
}

EncListCtrl *EncDownload::List() { return control<EncListCtrl>(this, ID_ENCLIST_LIST); }

namespace {

// Test seam: a number in the free-space file (when it exists) stands for the download folder's
// free space in kilobytes, so that a window script can fill the disk.
int auxHookFreeSpace(const char *dir, uint64_t *kilobytes) {
  // Opened on every call, so a script can change the figure while the page is open.
  FILE *f = fopen(TestSeams().freeKbFile.c_str(), "r");
  if (f) {
    unsigned long long kb = 0;
    int n = fscanf(f, "%llu", &kb);
    fclose(f);
    // A file that does not begin with a number is passed over and the real free space is used.
    if (n == 1) {
      *kilobytes = kb;
      return 0;
    }
  }
  // misc_freespace_kb fills a 32-bit count, so it goes through a local before being widened for
  // the caller.
  uint32_t kb = 0;
  int rc = misc_freespace_kb(dir, &kb);
  if (rc != 0) return rc;
  *kilobytes = kb;
  return 0;
}

}  // namespace

bool EncDownload::Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style,
                         cell_mgr_st *cells, enc_mgr_st *downloadMgr, conf_st *settings) {
  if (!wxPanel::Create(parent, id, pos, size, style)) return false;
  if (!TestSeams().freeKbFile.empty()) ENCSetFreeSpaceFn(auxHookFreeSpace);
  db = cells;
  mgr = downloadMgr;
  conf = settings;
  wxBoxSizer *col = new wxBoxSizer(wxVERTICAL);
  SetSizer(col);
  wxBoxSizer *src = new wxBoxSizer(wxHORIZONTAL);
  col->Add(src, 0, wxALL, 3);
  src->Add(new wxStaticText(this, wxID_STATIC, _("Chart Source:")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
  src->Add(new wxChoice(this, ID_ENCLIST_SOURCE, wxDefaultPosition, wxSize(200, -1)), 0, wxALL, 2);
  // The page must be the list's direct parent, because the list finds the row array by casting its
  // parent.
  EncListCtrl *list = new EncListCtrl();
  list->Create(this, ID_ENCLIST_LIST, wxDefaultPosition, wxSize(800, 300), wxLC_REPORT | wxLC_VIRTUAL);
  col->Add(list, 1, wxEXPAND | wxALL, 3);
  wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
  col->Add(row, 0, wxEXPAND | wxALL, 3);
  row->Add(new wxStaticText(this, wxID_STATIC, _("Filter:")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
  wxChoice *f = new wxChoice(this, ID_ENCLIST_FILTER);
  f->Append(_("All"));
  f->Append(_("Selected Area"));
  f->Append(_("Installed"));
  f->SetSelection(0);
  row->Add(f, 0, wxALL, 2);
  row->Add(new wxStaticText(this, wxID_STATIC, _("Download Directory:")), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 10);
  row->Add(new wxTextCtrl(this, ID_ENCLIST_DIR, wxEmptyString, wxDefaultPosition, wxSize(300, -1), wxTE_READONLY), 0,
           wxALL, 2);
  row->Add(new wxButton(this, ID_ENCLIST_CHANGEDIR, _("Select")), 0, wxALL, 2);
  wxBoxSizer *last = new wxBoxSizer(wxHORIZONTAL);
  col->Add(last, 0, wxEXPAND | wxALL, 3);
  last->Add(new wxStaticText(this, wxID_STATIC, _("Total Size:")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
  last->Add(new wxStaticText(this, ID_ENCLIST_TOTAL, wxEmptyString, wxDefaultPosition, wxSize(90, -1)), 0,
            wxALIGN_CENTER_VERTICAL | wxALL, 2);
  last->Add(new wxButton(this, ID_ENCLIST_DOWNLOAD, _("Download")), 0, wxALL, 2);
  last->AddStretchSpacer(1);
  last->Add(new wxButton(this, wxID_CANCEL, _("&Close")), 0, wxALL, 2);
  col->Fit(this);
  // Looks up the folder field and its button by id, so it has to follow their creation.
  UpdateDir();
  return true;
}

void EncDownload::UpdateDir() {
  wxTextCtrl *t = control<wxTextCtrl>(this, ID_ENCLIST_DIR);
  wxButton *b = control<wxButton>(this, ID_ENCLIST_CHANGEDIR);
  bool set = conf && conf->enc_dir && *conf->enc_dir;
  // ChangeValue sets the text without sending a text event, which SetValue would do.
  if (t) t->ChangeValue(set ? wxString::FromUTF8(conf->enc_dir) : wxString());
  if (b) b->SetLabel(set ? _("Change") : _("Select"));
}

void EncDownload::auxNetError(int code, conf_st *settings, const char *caption, wxWindow *parent) {
  if (!settings) return;
  if (!caption) caption = "Chart Service Error";
  if (!parent) parent = this;
  const char *text;
  char *unresolved = nullptr;
  switch (code) {
    case RC_CANCELLED: return;
    case RC_UNRESOLVED:
      // This text is freed at the end, after the message box has used it. When it is null the
      // fixed wording is shown.
      unresolved = ENCUnresolvedText(settings);
      text = unresolved ? unresolved : "Unable to resolve update host";
      break;
    case RC_REMOTE_ERROR: text = "Remote service error"; break;  // the manager keeps no reply text
    case RC_NETWORK: text = "Network error while communicating to update host"; break;
    case RC_CONNECT: text = "Unable to connect to update host"; break;
    default: text = "Data download failed"; break;
  }
  mxMessageUTF8(parent, text, caption, wxOK | wxICON_ERROR);
  free(unresolved);
}

// Works in two stages under one progress dialog: the list of sources if the manager has not loaded
// it, then the charts of the current source. A stage whose loaded flag is set is skipped, and
// nothing is shown if the current source is already loaded.
void EncDownload::DownloadList() {
  if (!mgr || !conf) return;
  if (source && (source->flags & ENC_LIST_LOADED)) return;
  // Stays null when the sources are loaded already; otherwise the string is owned here and freed
  // right after the fetch.
  char *url = (mgr->flags & ENC_MGR_LOADED) ? nullptr : ENCSourcesUrl(conf);
  if (!(mgr->flags & ENC_MGR_LOADED) && !url) {
    // There is no built-in service: say which setting names it.
    mxMessageUTF8(this, ENCServiceNotSetText(), "Chart Index Error", wxOK | wxICON_ERROR);
    return;
  }
  wxProgressDialog dlg(_("Update Chart Index"), _("Initializing"), 101, this,
                       wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_AUTO_HIDE);
  dlg.SetSize(300, -1);
  if (!(mgr->flags & ENC_MGR_LOADED)) {
    int rc = ENCMgrGetLists(mgr, url, nullptr, encListStatusCB, &dlg, 0);
    free(url);
    if (rc != 0) {
      auxNetError(rc, conf, "Chart Index Error", nullptr);
      return;
    }
    if (mgr->count <= 0) return;
    // The first source becomes the current one, so the stage below loads its charts. SetSources
    // may then switch to the remembered source.
    source = mgr->lists[0];
  }
  if (source && !(source->flags & ENC_LIST_LOADED)) {
    // After a failure source stays set, and FindCharts shows an empty list for a source that is
    // not flagged as loaded.
    int rc = ENCGetList(source, conf, encListStatusCB, &dlg, 0);
    if (rc != 0) auxNetError(rc, conf, "Chart Index Error", nullptr);
  }
}

void EncDownload::SetSources(bool force) {
  time_t now = time(nullptr);
  wxChoice *choice = control<wxChoice>(this, ID_ENCLIST_SOURCE);
  // Read before the Clear calls below, which would lose the user's choice.
  int remembered = choice ? choice->GetSelection() : -1;
  // Unless forced, a load is reused for an hour: 3599 seconds after it the call returns, at 3600
  // it fetches again. A loadTime of 0 means there has been no load yet.
  if (!force && loadTime && now - loadTime < 3600) return;
  if (mgr && mgr->count > 0) {
    // rows and downloads point at entries of the manager's lists, so they are dropped before
    // ENCMgrFreeData. The null source and zero count keep the list's callbacks away from them
    // meanwhile.
    source = nullptr;
    free(rows);
    rows = nullptr;
    rowCount = 0;
    free(downloads);
    downloads = nullptr;
    downloadCount = 0;
    ENCMgrFreeData(mgr);
    if (choice) choice->Clear();
  }
  DownloadList();
  if (!mgr || mgr->count <= 0) return;
  if (choice) {
    choice->Clear();
    for (int i = 0; i < mgr->count; i++)
      choice->Append(mgr->lists[i]->name ? wxString::FromUTF8(mgr->lists[i]->name) : wxString("<undefined>"));
    // The reloaded catalogue may be shorter: position 4 among 3 sources falls back to 0.
    if (remembered < 0 || remembered >= mgr->count) remembered = 0;
    choice->SetSelection(remembered);
  }
  // Repeated for a page without the choice control, where remembered is still -1.
  if (remembered < 0 || remembered >= mgr->count) remembered = 0;
  // A fresh load leaves source at the first list. If the remembered position is 2, that source
  // differs and its charts need a fetch of their own.
  if (mgr->lists[remembered] != source) {
    source = mgr->lists[remembered];
    DownloadList();
    UpdateFilterSelection();
    FindCharts(true);
  }
  // Not reached when no source was found, so a first attempt that brings none leaves 0 here and
  // the next call tries again.
  loadTime = now;
  UpdateFilterSelection();
}

// An index outside the list, such as -1 for no selection, changes nothing. Choosing the current
// source again also returns early, which saves a fetch and keeps the selection.
void EncDownload::SetSource(int index) {
  if (!mgr || mgr->count <= 0 || index < 0 || index >= mgr->count) return;
  if (mgr->lists[index] == source) return;
  source = mgr->lists[index];
  DownloadList();
  UpdateFilterSelection();
  // UpdateFilterSelection has already filled the list with marks carried over; this pass, with
  // true, clears the selection for the new source.
  FindCharts(true);
}

void EncDownload::OnEnclistSourceSelected(wxCommandEvent &event) { SetSource(event.GetSelection()); }

void EncDownload::SetFilter(int f) {
  // A value other than all or area becomes installed, so filter holds one of the three.
  filter = f == ENCFILTER_ALL || f == ENCFILTER_AREA ? f : ENCFILTER_INSTALLED;
  wxChoice *c = control<wxChoice>(this, ID_ENCLIST_FILTER);
  if (c) c->SetSelection(filter);
  FindCharts(false);
}

void EncDownload::UpdateFilterSelection() {
  if (!source) return;
  wxChoice *c = control<wxChoice>(this, ID_ENCLIST_FILTER);
  if (c) {
    // The order must stay as it is: filter is used directly as the selected position, and
    // OnEnclistFilterbySelected turns 0 into all, 1 into area and the rest into installed.
    c->Clear();
    c->Append(_("All"));
    c->Append(_("Selected Area"));
    c->Append(_("Installed"));
    c->SetSelection(filter);
  }
  FindCharts(false);
}

void EncDownload::OnEnclistFilterbySelected(wxCommandEvent &event) {
  int s = event.GetSelection();
  filter = s == 0 ? ENCFILTER_ALL : s == 1 ? ENCFILTER_AREA : ENCFILTER_INSTALLED;
  FindCharts(false);
}

void EncDownload::FindCharts(bool clearSelection) {
  EncListCtrl *list = List();
  if (!list) return;
  // Must run before the rows are freed, since it reads them to store the marks.
  if (!clearSelection) list->SaveSelection();
  free(rows);
  rows = nullptr;
  rowCount = 0;
  if (!source || !(source->flags & ENC_LIST_LOADED) || source->count <= 0) {
    list->SetItemCount(0);
    list->Refresh();
    return;
  }
  chart_host_st *h = ChartList::host;
  enc_entry_st **found = nullptr;
  int n = 0;
  // The collected array becomes the page's own, freed at the next rebuild or in the destructor.
  // Without a chart host the area passed is null.
  if (EncListCollect(source, db, filter, h ? h->chart_area : nullptr, &found, &n) != 0) n = 0;
  rows = found;
  rowCount = n;
  // Follows the assignment of rows and rowCount, because the control may ask for cells as soon as
  // it knows the count.
  list->SetItemCount(rowCount);
  if (!clearSelection) list->RestoreSelection();
  RefreshList(false, clearSelection);
}

void EncDownload::RefreshList(bool deselectCurrent, bool deselectAll) {
  EncListCtrl *list = List();
  if (!list) return;
  if (rowCount > 0 && db && ENCCheckEncList(db, rows, rowCount) != 0) return;
  list->SetItemCount(rowCount);
  mxListCtrlRefreshItems(list, 0, rowCount);
  // After a run, Download passes deselectCurrent: entries flagged ENC_CURRENT leave the selection,
  // while the others stay selected for another try.
  if (rowCount > 0 && (deselectCurrent || deselectAll)) {
    for (int i = 0; i < rowCount; i++) {
      if (deselectAll || (rows[i] && (rows[i]->flags & ENC_CURRENT)))
        list->SetItemState(i, 0, wxLIST_STATE_SELECTED);
    }
  }
  // Has to follow the deselection, because SortByCol first copies the selection into the marks;
  // that is how the rows cleared above lose theirs.
  list->SortByCol(-1);
  list->Refresh();
  UpdateTotalSize();
}

void EncDownload::OnTotal(wxCommandEvent &) { UpdateTotalSize(); }

void EncDownload::UpdateTotalSize() {
  if (!source) return;
  wxStaticText *t = control<wxStaticText>(this, ID_ENCLIST_TOTAL);
  EncListCtrl *list = List();
  if (!list) return;
  uint64_t sum = 0;
  int unknown = 0, selected = 0;
  for (int i = 0; i < rowCount; i++) {
    // A focused row adds to the sum even when it is not selected, but only a selected one sets the
    // flag given to EncTotalText.
    long state = list->GetItemState(i, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    if (!(state & (wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED)) || !rows[i]) continue;
    if (state & wxLIST_STATE_SELECTED) selected = 1;
    int none = 0;
    // Asked entry by entry; once one of them sets none, unknown stays set for the whole total.
    sum += ENCSumSizes(&rows[i], 1, &none);
    unknown |= none;
  }
  // Whole kilobytes for the free-space check in CheckDLDir, rounded down: 2500 bytes give 2.
  totalKb = sum / 1024;
  char text[64];
  EncTotalText(sum, unknown, selected, text, sizeof text);
  if (t) t->SetLabel(mxLabel(text));
}

void EncDownload::OnEnclistChangedirClick(wxCommandEvent &) {
  if (!conf) return;
  wxDirDialog dlg(wxGetTopLevelParent(this)->GetParent(), _("Select Chart Download Directory"), wxEmptyString);
  if (dlg.ShowModal() != wxID_OK) return;
  // conf owns this string, so the former path is freed before it is replaced; a cancelled dialog
  // has already returned and keeps it. The path is stored as UTF-8 because UpdateDir reads it that
  // way.
  free(conf->enc_dir);
  conf->enc_dir = misc_strdup(dlg.GetPath().utf8_str());
  UpdateDir();
}

bool EncDownload::CheckDLDir() {
  // Relies on totalKb, so UpdateTotalSize must have run for the present selection, as the download
  // handler makes sure. Without conf a null folder is passed.
  int rc = ENCCheckDLDir(conf ? conf->enc_dir : nullptr, totalKb);
  switch (rc) {
    case 0: return true;
    case RC_NOT_FOUND:
      mxMessageUTF8(this, "Please select directory where you would like to save downloaded charts", "Chart Download",
                    wxOK | wxICON_INFORMATION);
      return false;
    case RC_FILE:
      mxMessageUTF8(this, "Unable to check free space in download directory.\nTry selecting another directory",
                    "Chart Download Error", wxOK | wxICON_ERROR);
      return false;
    case RC_TOO_LARGE:
      mxMessageUTF8(this,
                    "Insufficient free space in download directory.\nDelete some files or select another directory",
                    "Chart Download Error", wxOK | wxICON_ERROR);
      return false;
    default:
      mxMessageUTF8(this, "Unable to write to download directory.\nCheck permissions or select another directory",
                    "Chart Download Error", wxOK | wxICON_ERROR);
      return false;
  }
}

void EncDownload::OnEnclistDownloadClick(wxCommandEvent &) {
  EncListCtrl *list = List();
  if (!source || rowCount <= 0 || !list) return;
  UpdateTotalSize();
  if (!CheckDLDir()) return;
  // The first pass sizes the array by the selected rows, withdrawn ones included, and the second
  // leaves those out. With 5 selected, 2 of them withdrawn, 5 slots are allocated and
  // downloadCount ends at 3. If it ends at 0, Download returns at once.
  int n = 0;
  for (int i = 0; i < rowCount; i++)
    if (rows[i] && (list->GetItemState(i, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED)) n++;
  if (n == 0) return;
  free(downloads);
  // Reset before the allocation, so that a failed malloc does not leave an old count beside a null
  // array.
  downloadCount = 0;
  downloads = (enc_entry_st **)malloc(sizeof *downloads * (size_t)n);
  if (!downloads) return;
  for (int i = 0; i < rowCount; i++)
    if (rows[i] && (list->GetItemState(i, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED) &&
        !(rows[i]->flags & ENC_WITHDRAWN))
      downloads[downloadCount++] = rows[i];
  Download();
}

void EncDownload::Download() {
  if (!source || !downloads || downloadCount <= 0 || !conf || !conf->enc_dir || !db) return;
  enc_dl_progress_st ctx;
  memset(&ctx, 0, sizeof ctx);
  ctx.count = downloadCount;
  ctx.progress = new FileProgress(this, ID_FPROG, _("Chart Download"), wxDefaultPosition, wxSize(400, 180),
                                  wxCAPTION | wxSTAY_ON_TOP);
  ctx.progress->Show();
  // Must not be resized during the run, since view and run both hold its data pointer. The summary
  // below reads the same results, matched to downloads by position.
  std::vector<int32_t> rcs((size_t)downloadCount);
  run_view_st view = {&ctx, this, rcs.data()};
  enc_run_st run;
  memset(&run, 0, sizeof run);
  run.rcs = rcs.data();
  ENCRunDownload(db, downloads, downloadCount, conf, encDownloadStatusCB, &ctx, encRunStep, &view, &run);
  // What was installed and what was not, above the progress window while it still shows.
  char summary[4096];
  if (EncRunSummary(downloads, rcs.data(), downloadCount, summary, sizeof summary))
    mxMessage(ctx.progress, wxString::FromUTF8(summary), "Chart Download Error", wxOK | wxICON_ERROR);
  ctx.progress->Finish();
  // The messages belonged to the progress window: the keyboard goes back to the page's list.
  if (EncListCtrl *list = List()) list->SetFocus();
  RefreshList(true, false);
  NotifyOthers();
  // The loader's cache is cleared and the chart redrawn only if the run added something; otherwise
  // what is shown still holds.
  if (run.added > 0) {
    ChartList *cl = dynamic_cast<ChartList *>(ToolRegFind(ID_WIN_CHART_LIST));
    if (cl && cl->records().loader) LoaderCacheClear2(cl->records().loader, 0);
    chart_host_st *h = ChartList::host;
    if (h && h->redraw) h->redraw(h->user);
  }
}

// Refreshes only windows that are showing now. The casts give null for a window that is not found
// or is of another class, and it is then passed over.
void EncDownload::NotifyOthers() {
  infoFrame *info = dynamic_cast<infoFrame *>(ToolRegFind(ID_WIN_INFO));
  if (info && info->IsShown()) info->SetCharts(true, true);
  ChartList *cl = dynamic_cast<ChartList *>(ToolRegFind(ID_WIN_CHART_LIST));
  if (cl && cl->IsShown()) {
    cl->ReloadPackages();
    cl->ReloadCharts();
  }
}
