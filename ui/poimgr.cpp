// The POI window: layout, the list around the chart centre, file loading, download updates and the settings dialog.
#include "ui/poimgr.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/progdlg.h>
#include <wx/sizer.h>
#include <wx/srchctrl.h>
#include <wx/stattext.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

#include <stdlib.h>
#include <string.h>

#include "base/conf.h"
#include "base/rc.h"
#include "charts/loader.h"
#include "charts/view.h"
#include "ui/infoframe.h"
#include "ui/poiconfig.h"
#include "uirules/toolreg.h"
#include "uirules/winids.h"
#include "ui/winopacity.h"
#include "ui/wxmisc.h"

// Lists the POIs near the chart centre and lets the user search, sort, activate, load and update
// them. The member list is the shared model: RefreshList rebuilds it from the chosen source,
// distance and chart centre, and the virtual list control asks for cell text only when it paints.
// Operations that alter stored POIs end in AfterDataChange, which brings the chart and the list up
// to date. Create must come before SetHost, since SetHost works on controls that Create makes.
#define ID_STATIC_TEXT 5105
#define ID_CLOSE wxID_CANCEL  // 5101

// When set, it is called instead of the file dialog; an empty path from it counts as a cancelled
// choice.
wxString (*PoiMgr::pickFileHook)(wxWindow *parent);

// ---- The list ----

wxIMPLEMENT_DYNAMIC_CLASS(PoiListCtrl, wxListCtrl);

PoiListCtrl::PoiListCtrl(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style)
    : wxListCtrl(parent, id, pos, size, style, wxDefaultValidator, "listCtrl") {}

// Called by the control for each visible cell, because a virtual list stores no text. Until Create
// sets owner, cells are empty.
wxString PoiListCtrl::OnGetItemText(long item, long column) const {
  if (!owner) return wxEmptyString;
  char text[256];
  POIListCell(&owner->list, owner->conf, (int)item, (int)column, text, sizeof text);
  return wxString::FromUTF8(text);
}

// ---- Progress ----

int poiLoadStatusCB(int stage, int total, int done, void *dialog) {
  wxProgressDialog *d = (wxProgressDialog *)dialog;
  if (!d) return 0;
  char buf[128];
  int value = 0;
  const char *msg = POIProgressText(2, stage, total, done, &value, buf, sizeof buf);
  if (!msg) return 0;
  // Here a refused update cancels at any stage, with no exception for stage 8 as in
  // POIUpdateStatusCB.
  return d->Update(value, wxString::FromUTF8(msg)) ? 0 : RC_CANCELLED;
}

// Position of the moving bar while the total is unknown. It is static, as the callback has no
// other place to keep it between calls, so successive updates share it.
static int poi_update_val = 0;
static wxStopWatch *ptimer = nullptr;

int POIUpdateStatusCB(int stage, int total, int done, void *dialog) {
  wxProgressDialog *d = (wxProgressDialog *)dialog;
  if (!d) return 0;
  // The dialog may have hidden itself after an earlier step reached its maximum, so further
  // progress brings it back.
  if (stage != 8 && !d->IsShown()) d->Show();
  char buf[128];
  int value = 0;
  const char *msg = POIProgressText(3, stage, total, done, &value, buf, sizeof buf);
  if (!msg) return 0;
  // A value of -1 means that no percentage is known. The bar then moves 5 steps whenever more than
  // 100 ms have passed, however often the callback runs, and wraps from 95 to 0. It thus stays
  // below the dialog's maximum of 101, which would count as finished.
  if (value == -1) {
    if (!ptimer) ptimer = new wxStopWatch;
    if (ptimer->Time() > 100) {
      ptimer->Start();
      poi_update_val += 5;
      if (poi_update_val > 99) poi_update_val = 0;
    }
    value = poi_update_val;
  } else {
    // A known value resets the moving bar, so the next phase of unknown length starts at 0.
    poi_update_val = 0;
  }
  bool go = d->Update(value, wxString::FromUTF8(msg));
  // Stage 8 ignores the Cancel button, so work that has come this far is not reported as
  // cancelled.
  return stage == 8 || go ? 0 : RC_CANCELLED;
}

// ---- The window ----

wxBEGIN_EVENT_TABLE(PoiMgr, mxToolFrame)
  EVT_CHOICE(ID_POIMGR_SOURCE, PoiMgr::OnPoimgrSourceSelected)
  EVT_TEXT(ID_POIMGR_SEARCH, PoiMgr::OnPoimgrSearchTextUpdated)
  EVT_LIST_ITEM_SELECTED(ID_POIMGR_LIST, PoiMgr::OnPoimgrListSelected)
  EVT_LIST_ITEM_ACTIVATED(ID_POIMGR_LIST, PoiMgr::OnPoimgrListItemActivated)
  EVT_LIST_COL_CLICK(ID_POIMGR_LIST, PoiMgr::OnPoimgrListColLeftClick)
  EVT_CHOICE(ID_POIMGR_DISTANCE, PoiMgr::OnPoimgrDistanceSelected)
  EVT_BUTTON(ID_POIMGR_REFRESH, PoiMgr::OnPoimgrRefreshClick)
  EVT_BUTTON(ID_POIMGR_UPDATE, PoiMgr::OnPoimgrUpdateClick)
  EVT_BUTTON(ID_POIMGR_LOAD, PoiMgr::OnPoimgrLoadClick)
  EVT_BUTTON(ID_POIMGR_CONFIGURE, PoiMgr::OnPoimgrConfigureClick)
  EVT_CHECKBOX(ID_POIMGR_TRANSPARENT, PoiMgr::OnPoimgrTransparentClick)
  EVT_BUTTON(ID_CLOSE, PoiMgr::OnCancelClick)
  EVT_MENU(ID_CLOSE, PoiMgr::OnCancelClick)
  EVT_MENU(wxID_FIND, PoiMgr::OnWantSearch)
wxEND_EVENT_TABLE()

void PoiMgr::Init() {
  // Gives every member released by the destructor a valid empty value, so a window whose Create
  // fails or is not called can still be destroyed.
  closeFocusesParent = true;
  POIListInit(&list);
  poi = nullptr;
  conf = nullptr;
  source_ids = nullptr;
  source_count = 0;
  bells = 0;
  memset(&host, 0, sizeof host);
}

PoiMgr::~PoiMgr() {
  POIListFree(&list);
  free(source_ids);
}

// Gives null when the id is absent or the control has another type. The callers use the result
// unchecked, so each id must keep the control type made in CreateControls.
template <class T>
static T *ctl(wxWindow *w, int id) {
  return wxDynamicCast(w->FindWindow(id), T);
}

void PoiMgr::CreateControls() {
  wxBoxSizer *top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  wxPanel *panel = new wxPanel(this, ID_POIMGR_PANEL);
  top->Add(panel, 1, wxEXPAND);
  wxBoxSizer *ps = new wxBoxSizer(wxVERTICAL);
  panel->SetSizer(ps);

  wxBoxSizer *row1 = new wxBoxSizer(wxHORIZONTAL);
  ps->Add(row1, 0, wxEXPAND);
  row1->Add(new wxStaticText(panel, ID_STATIC_TEXT, _("Source:")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  row1->Add(new wxChoice(panel, ID_POIMGR_SOURCE, wxDefaultPosition, wxSize(300, -1)), 0,
            wxALL | wxALIGN_CENTER_VERTICAL, 5);
  row1->Add(5, 5, 1);
  row1->Add(new wxSearchCtrl(panel, ID_POIMGR_SEARCH, "", wxDefaultPosition, wxSize(200, -1)), 0,
            wxALL | wxALIGN_CENTER_VERTICAL, 5);

  // With wxLC_VIRTUAL the control knows only a row count, so each rebuild of the list must be
  // followed by SetItemCount.
  PoiListCtrl *lc = new PoiListCtrl(panel, ID_POIMGR_LIST, wxDefaultPosition, wxSize(700, 200),
                                    wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL);
  ps->Add(lc, 1, wxEXPAND | wxALL, 5);
  AddListColumns(ID_POIMGR_LIST);

  wxBoxSizer *row2 = new wxBoxSizer(wxHORIZONTAL);
  ps->Add(row2, 0, wxEXPAND);
  row2->Add(new wxStaticText(panel, ID_STATIC_TEXT, _("Distance:")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  // These entries only fill the control for the first layout; InitDistanceChoice replaces them
  // once the distance unit is known.
  wxString placeholders[] = {"1", "2", "3", "4"};
  row2->Add(new wxChoice(panel, ID_POIMGR_DISTANCE, wxDefaultPosition, wxDefaultSize, 4, placeholders), 0,
            wxALL | wxALIGN_CENTER_VERTICAL, 5);
  row2->Add(new wxButton(panel, ID_POIMGR_REFRESH, _("Refresh")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  row2->Add(5, 5, 1);
  row2->Add(new wxButton(panel, ID_POIMGR_UPDATE, _("Update")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  row2->Add(new wxButton(panel, ID_POIMGR_LOAD, _("Load")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  row2->Add(new wxButton(panel, ID_POIMGR_CONFIGURE, _("Configure")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);

  wxBoxSizer *row3 = new wxBoxSizer(wxHORIZONTAL);
  ps->Add(row3, 0, wxEXPAND);
  row3->Add(new wxCheckBox(panel, ID_POIMGR_TRANSPARENT, _("Transparent")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  row3->Add(5, 5, 1);
  row3->Add(new wxButton(panel, ID_CLOSE, _("Close")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
}

bool PoiMgr::Create(wxWindow *parent, const tool_class_st *cls, const tool_records_st *records) {
  // 1.
  if (!mxToolFrame::Create(parent, cls, records)) return false;
  GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  // Accelerators arrive as menu commands, which is why the event table has EVT_MENU rows for
  // ID_CLOSE and wxID_FIND although the window builds no menu here.
  wxAcceleratorEntry keys[2];
  keys[0].Set(wxACCEL_CTRL, (int)'W', ID_CLOSE);
  keys[1].Set(wxACCEL_CTRL, (int)'F', wxID_FIND);
  SetAcceleratorTable(wxAcceleratorTable(2, keys));
  // 2.
  poi = this->records().poi;
  conf = this->records().conf;
  // Init has already prepared the list, so it is freed before being initialised again.
  POIListFree(&list);
  POIListInit(&list);
  // From here on the control can read cells, so list and conf must be in place first.
  ctl<PoiListCtrl>(this, ID_POIMGR_LIST)->owner = this;
  // 3.-4.
  InitSourceChoice();
  InitPOIList();
  InitDistanceChoice();
  // 5.
  SortByCol(4);
  // 6. (the main window's flag word arrives with SetHost) 7.
  UpdateButtons();
  return true;
}

// The struct is copied, but flags inside it is a pointer, so later changes to transparency reach
// the host's own flag word.
void PoiMgr::SetHost(const poi_host_st &h) {
  host = h;
  // SetValue sends no event, so the opacity has to be applied by a separate call.
  if (host.flags && (*host.flags & POI_MF_TRANSPARENT)) {
    ctl<wxCheckBox>(this, ID_POIMGR_TRANSPARENT)->SetValue(true);
    makeTransparent(true);
  }
}

// Fills the choice and source_ids side by side. Empty slots are skipped, so a position in the
// choice is not a source id: with slots 0 and 2 used, and ids equal to their slots, source_ids is
// {0, 2} and the second entry means source 2.
void PoiMgr::InitSourceChoice() {
  wxChoice *c = ctl<wxChoice>(this, ID_POIMGR_SOURCE);
  c->Clear();
  free(source_ids);
  source_ids = nullptr;
  source_count = 0;
  if (!poi || poi->source_count <= 0) return;
  source_ids = (int32_t *)calloc((size_t)poi->source_count, sizeof *source_ids);
  // Without the array the choice stays empty and source_count stays 0, which makes RefreshList do
  // nothing.
  if (!source_ids) return;
  for (int i = 0; i < poi->source_count; i++) {
    poi_source *s = poi->sources[i];
    if (!s) continue;
    source_ids[source_count++] = s->id;
    c->Append(wxString::FromUTF8(s->display ? s->display : s->name ? s->name : ""));
  }
  if (source_count) c->SetSelection(0);
}

void PoiMgr::InitPOIList() {
  wxListCtrl *lc = ctl<wxListCtrl>(this, ID_POIMGR_LIST);
  lc->InsertColumn(0, "Name", wxLIST_FORMAT_LEFT, 350);
  lc->InsertColumn(1, "Type", wxLIST_FORMAT_CENTRE, 120);
  lc->InsertColumn(2, "Latitude", wxLIST_FORMAT_CENTRE, 100);
  lc->InsertColumn(3, "Longitude", wxLIST_FORMAT_CENTRE, 100);
  lc->InsertColumn(4, "Distance", wxLIST_FORMAT_CENTRE, 70);
}

void PoiMgr::InitDistanceChoice() {
  char entries[4][32];
  // Fills both the texts and the list's radius values, so entry k of the choice stands for
  // list.radius[k]. Without settings, distance unit 1 is used.
  POIListDistanceChoice(&list, conf ? conf->distance_unit : 1, entries);
  wxChoice *c = ctl<wxChoice>(this, ID_POIMGR_DISTANCE);
  c->Clear();
  for (auto &e : entries) c->Append(wxString::FromUTF8(e));
  c->SetSelection(3);
}

// Gives the source id behind the selected entry, or -1 when there are no sources. If nothing is
// selected, the first source is taken.
int PoiMgr::SelectedSource() const {
  if (!source_count) return -1;
  int s = ctl<wxChoice>(const_cast<PoiMgr *>(this), ID_POIMGR_SOURCE)->GetSelection();
  return source_ids[s >= 0 && s < source_count ? s : 0];
}

void PoiMgr::SortByCol(int column) {
  POIListSort(&list, column);
  // Clicking a header of an empty list has nothing to repaint. RefreshList passes -1 to get past
  // this test, since a list that has just become empty must still have its old rows cleared from
  // the control.
  if (list.count <= 0 && column != -1) return;
  wxListCtrl *lc = ctl<wxListCtrl>(this, ID_POIMGR_LIST);
  lc->SetItemCount(list.count);
  mxListCtrlRefreshItems(lc, 0, list.count);
}

void PoiMgr::GetPOIList(double radius, int source, bool reload) {
  // Without a view or settings the centre last used by the list stands in.
  double lon = list.center_lon, lat = list.center_lat;
  // Takes the position under the middle pixel of the chart: a client area of 1200 by 800 is read
  // at 600, 400.
  if (records().view && conf)
    viewGetLL(records().view, conf->client_width / 2, conf->client_height / 2, &lon, &lat, 0);
  // Loading fetches the POIs from the manager and must precede the build, which picks by source
  // and radius from what is loaded.
  if (reload && poi) POIListLoad(&list, poi, lon, lat);
  POIListBuild(&list, source, radius, lon, lat);
}

// With reload false the POIs already loaded are filtered again, which is enough when only the
// source, distance or search changed. The chart centre is read anew in both cases.
void PoiMgr::RefreshList(bool reload) {
  if (!source_count) return;
  // With no selection the first radius is used, which keeps the index within the four values.
  int d = ctl<wxChoice>(this, ID_POIMGR_DISTANCE)->GetSelection();
  GetPOIList(list.radius[d >= 0 && d < 4 ? d : 0], SelectedSource(), reload);
  SortByCol(-1);
  wxListCtrl *lc = ctl<wxListCtrl>(this, ID_POIMGR_LIST);
  lc->SetItemCount(list.count);
  mxListCtrlRefreshItems(lc, 0, list.count);
}

void PoiMgr::UpdateButtons() {
  int id = SelectedSource();
  // The id serves as the index into sources, so it is checked against the table and may still meet
  // an empty slot. Either case counts as a plain source, which shows Load and hides Update.
  poi_source *s = poi && id >= 0 && id < poi->source_count ? poi->sources[id] : nullptr;
  int kind = s ? POI_SRC_KIND(s->flags) : POI_KIND_PLAIN;
  FindWindow(ID_POIMGR_UPDATE)->Show(kind == POI_KIND_DL);
  FindWindow(ID_POIMGR_LOAD)->Show(kind != POI_KIND_DL && kind != POI_KIND_AC);
  wxWindow *panel = FindWindow(ID_POIMGR_PANEL);
  // Hidden buttons take no room in a sizer, so the row must be laid out again after each change.
  panel->Layout();
  panel->Refresh();
}

void PoiMgr::makeTransparent(bool on) {
  // 150 of 255 is about 59 percent opacity.
  mxSetOpacityHint(this, on ? 150 : 255);
  if (host.flags) {
    if (on) *host.flags |= POI_MF_TRANSPARENT;
    else *host.flags &= ~POI_MF_TRANSPARENT;
  }
}

void PoiMgr::NotifyOthers() {
  // The cast gives null both when no such window is registered and when it has another type.
  infoFrame *info = dynamic_cast<infoFrame *>(ToolRegFind(ID_WIN_INFO));
  if (info && info->IsShown()) info->SetPOI(false, false);
}

void PoiMgr::AfterDataChange() {
  // The loader's cache is cleared before the redraw is asked for, so the chart is not drawn again
  // from what was cached with the old POIs.
  if (records().loader) LoaderCacheClear2(records().loader, 0);
  if (host.redraw) host.redraw(host.host, 11);
  RefreshList(true);
}

bool PoiMgr::Show(bool show) {
  // The chart may have moved while the window was hidden, so the list is rebuilt just before it
  // appears. Showing a window that is already visible costs no reload.
  if (show && !IsShown()) RefreshList(true);
  return mxToolFrame::Show(show);
}

void PoiMgr::OnPoimgrSourceSelected(wxCommandEvent &) {
  RefreshList(false);
  UpdateButtons();
}

void PoiMgr::OnPoimgrSearchTextUpdated(wxCommandEvent &) {
  const int before = list.search_len;
  wxString text = ctl<wxSearchCtrl>(this, ID_POIMGR_SEARCH)->GetValue();
  // An empty field is passed as null to end the search. The temporary UTF-8 buffer lives until the
  // call returns. A result of 1 means there is nothing to rebuild.
  if (POIListSetSearch(&list, text.empty() ? nullptr : (const char *)text.utf8_str()) == 1) return;
  RefreshList(false);
  // The bell rings only when the search text has grown and finds nothing: a fourth letter without
  // a match rings, while deleting back from five letters to four does not.
  if (list.search_len > before && list.count == 0) {
    bells++;
    wxBell();
  }
}

void PoiMgr::OnPoimgrListSelected(wxListEvent &event) {
  const poi_min_st *m = POIListPOI(&list, (int)event.GetIndex());
  if (!m || !poi) return;
  // Selecting a row marks the POI and redraws the chart where it is; activating the row moves the
  // chart to the POI instead.
  POIActivatePOI(poi, m->source, (int32_t)m->id, 0);
  if (host.redraw) host.redraw(host.host, 10);
  NotifyOthers();
}

void PoiMgr::OnPoimgrListItemActivated(wxListEvent &event) {
  const poi_min_st *m = POIListPOI(&list, (int)event.GetIndex());
  if (!m || !poi) return;
  POIActivatePOI(poi, m->source, (int32_t)m->id, 0);
  if (host.recenter) host.recenter(host.host, m->lon, m->lat);
  NotifyOthers();
}

void PoiMgr::OnPoimgrListColLeftClick(wxListEvent &event) { SortByCol(event.GetColumn()); }

void PoiMgr::OnPoimgrDistanceSelected(wxCommandEvent &) { RefreshList(false); }

void PoiMgr::OnPoimgrRefreshClick(wxCommandEvent &) { RefreshList(true); }

void PoiMgr::OnPoimgrUpdateClick(wxCommandEvent &event) {
  int id = SelectedSource();
  poi_source *s = poi && id >= 0 && id < poi->source_count ? poi->sources[id] : nullptr;
  // The button is hidden for other kinds, but the kind is tested again here, and an event that
  // does not apply is passed on.
  if (s && POI_SRC_KIND(s->flags) == POI_KIND_DL) UpdateSourceDL(s);
  else event.Skip();
}

void PoiMgr::UpdateSourceDL(poi_source *src) {
  if (!poi || !src) return;
  if (!(poi->flags & POI_MGR_READY)) POIMgrInitData(poi);
  // The data URLs come from the settings; with none the update remaps what is stored.
  poi_dl_info_st dl;
  // Zeroed first, so the fields not filled below are null when POIDLFree gets the record.
  memset(&dl, 0, sizeof dl);
  if (conf) POIDLConfList(conf, &dl);
  else dl.urls = (char **)calloc(1, sizeof(char *));
  wxProgressDialog *d = new wxProgressDialog("POI Update", "Initializing", 101, this,
                                             wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_AUTO_HIDE);
  d->SetSize(250, -1);
  d->Update(0, "Initializing");
  // urls is null only if its memory could not be had, since an empty address list is still an
  // allocated array, as the one-element calloc above shows.
  int rc = dl.urls ? POIDLGetData(poi, src, &dl, POIUpdateStatusCB, d) : RC_NO_MEMORY;
  // Cancelling and having nothing to do are normal endings, so they bring no error box and no
  // reload.
  if (rc == 0) AfterDataChange();
  else if (rc != RC_CANCELLED && rc != RC_NOTHING) ShowError("POI update failed");
  d->Destroy();
  POIDLFree(&dl);
}

void PoiMgr::OnPoimgrLoadClick(wxCommandEvent &) {
  if (!poi) return;
  // 1.
  wxString path;
  if (pickFileHook) {
    path = pickFileHook(this);
  } else {
    wxFileDialog dlg(this, "Select POI file", "", "", "GPX Files(*.gpx)|*.gpx|XML Files(*.xml)|*.xml",
                     wxFD_OPEN, wxDefaultPosition, wxDefaultSize, "filedlg");
    // Cancel leaves the path empty, and the test below then ends the load before a progress dialog
    // is made.
    if (dlg.ShowModal() == wxID_OK) path = dlg.GetPath();
  }
  if (path.empty()) return;
  // 2.
  wxProgressDialog *d = new wxProgressDialog("Load POI", "Initializing", 105, this,
                                             wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_REMAINING_TIME);
  d->SetSize(300, -1);
  // 3.
  if (!(poi->flags & POI_MGR_READY)) POIMgrInitData(poi);
  // 4.
  poi_load_info_st info;
  int rc = POILoadFileXMLInfo(poi, path.utf8_str(), 16, poiLoadStatusCB, d, &info);
  // 5. The message tells what failed and how many POIs were stored before; those are drawn.
  if (rc) {
    // The progress dialog is closed first, so it does not stand in front of the error box.
    d->Destroy();
    if (rc != RC_CANCELLED) {
      wxString name = wxFileName(path).GetFullName();
      char text[400];
      POILoadInfoText(rc, &info, text, (int)sizeof text);
      mxMessage(this, wxString::Format("Unable to load POI file %s", name) + "\n\n" + wxString::FromUTF8(text),
                "POI Load Error", wxOK | wxICON_ERROR);
    }
    // A load can stop after part of the file was stored. Cancelling after 40 POIs, for example,
    // shows no message but still refreshes the chart and list with those 40.
    if (info.stored > 0) AfterDataChange();
    return;
  }
  // 6.
  d->Update(105, "Done");
  // The update to 105 reached the maximum, so wxPD_AUTO_HIDE has already hidden the dialog;
  // Destroy then releases it.
  d->Destroy();
  AfterDataChange();
}

void PoiMgr::OnPoimgrConfigureClick(wxCommandEvent &) {
  if (!source_count || !poi) return;
  PoiConfig dlg(this, ID_WIN_POI_CONFIG, _("POI Configuration"), poi, conf);
  dlg.SetSource(SelectedSource());
  dlg.ShowModal();
  // Tests changed and not the result of ShowModal, because an Erase followed by Cancel has altered
  // the data too. The flags are updated before the list reloads from the manager.
  if (dlg.changed) {
    POIUpdateFlags(poi);
    AfterDataChange();
  }
}

void PoiMgr::OnPoimgrTransparentClick(wxCommandEvent &) {
  makeTransparent(ctl<wxCheckBox>(this, ID_POIMGR_TRANSPARENT)->GetValue());
}

// false makes this a request that a close handler may refuse, as with the window's own close
// button.
void PoiMgr::OnCancelClick(wxCommandEvent &) { Close(false); }

void PoiMgr::OnWantSearch(wxCommandEvent &) {
  wxSearchCtrl *s = ctl<wxSearchCtrl>(this, ID_POIMGR_SEARCH);
  s->SetFocus();
  // Selecting the old text lets the next typed letter replace it.
  s->SelectAll();
}
