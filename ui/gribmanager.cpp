// The GRIB window: its pages, the time-step list, point values, layers and units, the download service, the area download and the saved files.
#include "ui/gribmanager.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/progdlg.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <string>

#include "base/log.h"
#include "base/misc.h"
#include "base/rc.h"
#include "charts/selector.h"
#include "charts/view.h"
#include "grib/myerror.h"
#include "uirules/gribrules.h"
#include "uirules/winids.h"
#include "ui/wxmisc.h"

// Drives the GRIB window around one manager record, gribMgr, whose time steps the virtual list
// shows row by row. A file that is picked, taken from the saved list or downloaded ends in
// LoadFile, which fills gribMgr and activates the first row; ActivateItem then decodes the step
// and has the chart redrawn or rescaled. Opening the download page fetches the catalogue into
// arrModels, and Download turns the chosen positions into a request. Units and hidden layers live
// in the shared conf record, while the area, the days to keep and the chart calls are reached
// through host, so SetHost must run before those have any effect.
wxString (*GribManager::pickFileHook)(wxWindow *parent);

namespace {

// The running transfer's progress dialog (one GRIB window at a time) and the bar value kept for
// stages that give no total.
wxProgressDialog *gribDLProgress;
int grib_update_val;
// The window that started an area selection.
GribManager *gribManagerPtr;

// Called by both transfers for each progress report. Zero lets the transfer go on; a report
// without a dialog, or for a stage without a message, changes nothing and also returns 0.
int gribDownloadStatusCB(int stage, int total, int done, void *) {
  if (!gribDLProgress) return 0;
  int v = 0;
  const char *text = GribProgressStep(stage, total, done, &grib_update_val, &v);
  if (!text) return 0;
  wxString message = _(text);
  char bytes[64];
  if (GribProgressBytes(stage, total, done, bytes, sizeof bytes)) message += wxString::FromUTF8(bytes);
  // Update gives false once the user has pressed Cancel, and the code is handed back to the
  // transfer as its callback result.
  if (!gribDLProgress->Update(v, message)) return RC_CANCELLED;
  return 0;
}

void openProgress(wxWindow *parent, const char *title) {
  // The bar value outlives a transfer, so it is reset here; otherwise the second transfer would
  // start from where the first one ended.
  grib_update_val = 0;
  gribDLProgress = new wxProgressDialog(_(title), _("Initializing"), 100, parent,
                                        wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_AUTO_HIDE);
  wxSize s = gribDLProgress->GetSize();
  // Four fifths of the parent's width, but at least 200: a parent of 400 gives 320, while one of
  // 240 would give 192 and so gets 200. The height stays as wxWidgets chose it.
  int w = (int)(0.8 * parent->GetSize().GetWidth());
  gribDLProgress->SetSize(w > 200 ? w : 200, s.GetHeight());
  gribDLProgress->Centre();
}

// Destroy lets wxWidgets delete the dialog once its pending events are handled. The null pointer
// makes a later gribDownloadStatusCB or a second close do nothing. Both callers close before
// showing a message, so the error box does not lie under a modal dialog.
void closeProgress() {
  if (gribDLProgress) gribDLProgress->Destroy();
  gribDLProgress = nullptr;
}

// Null becomes the empty string, so catalogue names that are missing can be passed straight in.
wxString text(const char *s) { return wxString::FromUTF8(s ? s : ""); }

// The decoder's pending explanation, taken over (caller frees), or null.
char *takeDecoderText() { return errSprintf(nullptr); }

// Indexed by the GRIB_U_ numbers. The labels in CreateOptionsPage and the codes in SetOptions are
// read with the same index, so a change of order here has to be made in all three.
const int kUnitChoices[GRIB_U_COUNT] = {ID_GRIBMGR_UNITS_WINDSPEED, ID_GRIBMGR_UNITS_PRESSURE, ID_GRIBMGR_UNITS_TEMP,
                                        ID_GRIBMGR_UNITS_RAIN, ID_GRIBMGR_UNITS_WAVEH};
// Indexed by the GRIB_V_ numbers: UpdatePointInfo puts text i into control i. This is not the
// order in which CreateWeatherPage lays the values out.
const int kValueIds[GRIB_V_COUNT] = {ID_GRIBMGR_WIND,  ID_GRIBMGR_CURRENT, ID_GRIBMGR_PRESSURE, ID_GRIBMGR_TEMP,
                                     ID_GRIBMGR_WTEMP, ID_GRIBMGR_WAVES,   ID_GRIBMGR_RAIN};

}  // namespace

// ---- The time-step list ----

wxIMPLEMENT_DYNAMIC_CLASS(GribListCtrl, wxListCtrl);

wxBEGIN_EVENT_TABLE(GribListCtrl, wxListCtrl)
  EVT_LIST_ITEM_SELECTED(ID_GRIBMGR_LIST, GribListCtrl::OnGribmgrListSelected)
  EVT_LIST_ITEM_ACTIVATED(ID_GRIBMGR_LIST, GribListCtrl::OnGribmgrListItemActivated)
wxEND_EVENT_TABLE()

GribListCtrl::GribListCtrl(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style) {
  Create(parent, id, pos, size, style);
}

bool GribListCtrl::Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style) {
  if (!wxListCtrl::Create(parent, id, pos, size, style, wxDefaultValidator, "listCtrl")) return false;
  // Null when the list sits in some other kind of window; the text and activation methods test for
  // that and do nothing.
  gribWindow = wxDynamicCast(wxGetTopLevelParent(parent), GribManager);
  InitList();
  return true;
}

void GribListCtrl::InitList() {
  InsertColumn(0, _("Type"), wxLIST_FORMAT_LEFT, 180);
  InsertColumn(1, _("Date/Time"), wxLIST_FORMAT_CENTRE, 220);
  rowCount = 0;
  activating = false;
}

// The list stores no texts: wxWidgets asks for each cell as it paints. It may ask while the
// manager is absent or for a row that no longer has a step, and such cells stay blank.
wxString GribListCtrl::OnGetItemText(long item, long column) const {
  if (item < 0 || item >= rowCount || !gribWindow || !gribWindow->gribMgr) return wxEmptyString;
  grib_item_st *s = GribGetItem(gribWindow->gribMgr, (int)item);
  if (!s) return wxEmptyString;
  char buf[128];
  if (column == 1) {
    GribTimeText(s->valid_time, gribWindow->records().conf, buf, 64);
    return wxString::FromUTF8(buf);
  }
  if (column == 0) {
    GribTypeText(s->content, buf, sizeof buf);
    return wxString::FromUTF8(buf);
  }
  return wxEmptyString;
}

// Common path for a click, a double click, GoFwd, GoBack and a newly loaded file: select the row,
// decode the step if needed, make it current, then let GribActivateAction choose between leaving
// the chart alone, rescaling and redrawing. An index without a step is ignored before anything
// changes.
void GribListCtrl::ActivateItem(int index, bool activated) {
  GribManager *w = gribWindow;
  if (!w || !w->gribMgr) return;
  grib_item_st *s = GribGetItem(w->gribMgr, index);
  if (!s) return;
  // Setting the state can itself raise the selected event and come back through
  // OnGribmgrListSelected; its activating flag stops that from nesting further.
  SetItemState(index, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  // Steps are decoded on first use, so opening a file does not have to decode all of them.
  // RC_EXISTS is not treated as an error.
  if (!s->points) {
    int rc = GribLoadItem(s);
    if (rc != 0 && rc != RC_EXISTS) {
      // A step that cannot be decoded says so, with the decoder's reason.
      char *why = takeDecoderText();
      char *m = GribStepMessage(why);
      w->Message(m, "GRIB Manager Error");
      free(m);
      free(why);
    }
  }
  // Set after a failed decoding too: the row is already selected, and the manager's step has to
  // agree with it for GoFwd and GoBack to continue from there.
  w->gribMgr->current = index;
  const grid_st *grid = w->records().grid;
  // Without a chart grid the scale is passed as 0.
  double scale = grid ? grid->scale : 0;
  switch (GribActivateAction(&s->env, scale, s->scale_hint, w->records().conf ? w->records().conf->lat_limit : 85,
                             activated)) {
    // Returns before ShowOvlInfo, so the overlay information is refreshed only when the chart was
    // redrawn or rescaled.
    case GRIB_VIEW_NONE: return;
    case GRIB_VIEW_RESCALE: w->RescaleChart(s->scale_hint); break;
    default: w->RedrawChart(0); break;
  }
  w->ShowOvlInfo();
}

void GribListCtrl::OnGribmgrListSelected(wxListEvent &event) {
  // The first test drops events that do not leave exactly one row selected; the second drops those
  // raised by ActivateItem's own SetItemState while a selection is being handled.
  if (GetSelectedItemCount() != 1 || activating) return;
  activating = true;
  ActivateItem((int)event.GetIndex(), false);
  activating = false;
}

// Comes from a double click or Enter. The true is passed on to GribActivateAction, which may
// choose differently than for a mere selection.
void GribListCtrl::OnGribmgrListItemActivated(wxListEvent &event) { ActivateItem((int)event.GetIndex(), true); }

// ---- The window ----

wxBEGIN_EVENT_TABLE(GribManager, mxToolFrame)
  EVT_CHAR_HOOK(GribManager::OnChar)
  EVT_NOTEBOOK_PAGE_CHANGED(ID_GRIBMGR_BOOK, GribManager::OnGribmgrBookPageChanged)
  EVT_BUTTON(ID_GRIBMGR_ADD, GribManager::OnGribmgrAddClick)
  EVT_BUTTON(ID_GRIBMGR_CLEAR, GribManager::OnGribmgrClearClick)
  EVT_BUTTON(wxID_CANCEL, GribManager::OnCancelClick)
  EVT_CHECKBOX(ID_GRIBMGR_SHOW_WIND, GribManager::OnGribmgrShowLayerClick)
  EVT_CHECKBOX(ID_GRIBMGR_SHOW_PRESSURE, GribManager::OnGribmgrShowLayerClick)
  EVT_CHECKBOX(ID_GRIBMGR_SHOW_RAIN, GribManager::OnGribmgrShowLayerClick)
  EVT_CHECKBOX(ID_GRIBMGR_SHOW_WAVEH, GribManager::OnGribmgrShowLayerClick)
  EVT_CHECKBOX(ID_GRIBMGR_SHOW_WAVEDIR, GribManager::OnGribmgrShowLayerClick)
  EVT_CHECKBOX(ID_GRIBMGR_SHOW_WTEMP, GribManager::OnGribmgrShowLayerClick)
  EVT_CHECKBOX(ID_GRIBMGR_SHOW_CURRENT, GribManager::OnGribmgrShowLayerClick)
  EVT_CHOICE(ID_GRIBMGR_UNITS_WINDSPEED, GribManager::OnGribmgrUnitsSelected)
  EVT_CHOICE(ID_GRIBMGR_UNITS_PRESSURE, GribManager::OnGribmgrUnitsSelected)
  EVT_CHOICE(ID_GRIBMGR_UNITS_TEMP, GribManager::OnGribmgrUnitsSelected)
  EVT_CHOICE(ID_GRIBMGR_UNITS_RAIN, GribManager::OnGribmgrUnitsSelected)
  EVT_CHOICE(ID_GRIBMGR_UNITS_WAVEH, GribManager::OnGribmgrUnitsSelected)
  EVT_CHOICE(ID_GRIBMGR_MODEL, GribManager::OnGribmgrModelSelected)
  EVT_BUTTON(ID_GRIBMGR_AREA_SELECT, GribManager::OnGribmgrAreaSelectClick)
  EVT_BUTTON(ID_GRIBMGR_AREA_DOWNLOAD, GribManager::OnGribmgrAreaDownloadClick)
  EVT_BUTTON(ID_GRIBMGR_LOADDL, GribManager::OnGribmgrLoaddlClick)
  EVT_SPINCTRL(ID_GRIBMGR_KEEP, GribManager::OnGribmgrKeepUpdated)
  EVT_CHECKBOX(ID_GRIBMGR_TRANSPARENT, GribManager::OnGribmgrTransparentClick)
  EVT_MENU(wxID_CANCEL, GribManager::OnCancelClick)
wxEND_EVENT_TABLE()

void GribManager::Init() {
  // The null pointers and zero counts allow releaseGrib, arrModelsFree and the free calls of the
  // destructor to run on a window whose Create stopped early.
  gribMgr = nullptr;
  // Bit 0 is set by DownloadList once the catalogue has been fetched and shown.
  listLoaded = 0;
  infoLon = infoMercY = 0;
  infoPoint = nullptr;
  infoItem = nullptr;
  downloadPath = nullptr;
  lastDownload = nullptr;
  arrModels = nullptr;
  numModels = 0;
  list = nullptr;
  // A null callback means the host does not offer that service; each call through host tests for
  // it first.
  memset(&host, 0, sizeof host);
}

void GribManager::releaseGrib() {
  // ToolDestroy and the destructor both come here, so the second call must find null and stop.
  if (!gribMgr) return;
  // The overlay was registered with gribMgr, so it has to leave the view before the record is
  // freed; otherwise the next chart drawing would use freed memory.
  if (records().view) ViewOverlayUnregister(records().view, GRIB_OVERLAY);
  GribMgrFree(gribMgr);
  free(gribMgr);
  gribMgr = nullptr;
}

void GribManager::ToolDestroy() {
  releaseGrib();
  mxToolFrame::ToolDestroy();
}

GribManager::~GribManager() {
  // A selection may still be running on the chart. With the pointer cleared, SelectorCB finds no
  // window and returns.
  if (gribManagerPtr == this) gribManagerPtr = nullptr;
  releaseGrib();
  arrModelsFree();
  free(downloadPath);
  free(lastDownload);
  downloadPath = lastDownload = nullptr;
}

bool GribManager::Create(wxWindow *parent, const tool_class_st *cls, const tool_records_st *records) {
  if (!mxToolFrame::Create(parent, cls, records)) return false;
  // Needs the sizer that CreateControls installs, so the base class's Create has to come first.
  GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  wxAcceleratorEntry keys[1];
  // An accelerator arrives as a menu command, which is why the event table maps wxID_CANCEL under
  // EVT_MENU as well as EVT_BUTTON.
  keys[0].Set(wxACCEL_CTRL, (int)'W', wxID_CANCEL);
  wxAcceleratorTable accel(1, keys);
  SetAcceleratorTable(accel);
  // Has to exist before SetOptions and SetScaleBitmap, which do nothing without it. If Create
  // fails after this point, releaseGrib still frees the record.
  gribMgr = (grib_mgr_st *)calloc(1, sizeof *gribMgr);
  if (!gribMgr) return false;
  GribMgrInit(gribMgr, records ? records->conf : nullptr);
  if (records && records->view) GribRegisterOverlay(gribMgr, records->view);
  ((wxChoice *)FindWindow(ID_GRIBMGR_PERIOD))->Clear();
  ((wxChoice *)FindWindow(ID_GRIBMGR_GRID))->Clear();
  // Shows the layers and units from conf at once. The days to keep and the area depend on host, so
  // SetHost runs this and SetGribArea again.
  SetOptions();
  SetScaleBitmap();
  SetGribArea();
  infoPoint = nullptr;
  infoLon = infoMercY = 0;
  return true;
}

void GribManager::SetHost(const grib_host_st &h) {
  // The structure is copied, but its area and keep_days pointers still refer to the caller's
  // variables. The window writes through them, even while closing, so they must outlive it.
  host = h;
  SetOptions();
  SetGribArea();
  wxStaticText *note = (wxStaticText *)FindWindow("serviceNote");
  if (note) {
    note->SetLabel(host.service && *host.service ? wxString() : wxString::FromUTF8(GribServiceNotSetText()));
    // The page is laid out before the window is shown: wrap to the model box's inner width.
    note->Wrap(320);
    note->GetParent()->Layout();
  }
}

namespace {

// A row with the "Close" button at its right end.
void auxCloseRow(wxWindow *page, wxSizer *sizer) {
  // The Close buttons on all pages share wxID_CANCEL and so reach one handler. The stretch spacer
  // takes up the free width and pushes the button to the right.
  wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
  row->AddStretchSpacer();
  row->Add(new wxButton(page, wxID_CANCEL, _("Close")), 0, wxALL, 5);
  sizer->Add(row, 0, wxEXPAND);
}

wxStaticText *auxLabel(wxWindow *page, const char *t) { return new wxStaticText(page, wxID_STATIC, _(t)); }

}  // namespace

void GribManager::CreateControls() {
  wxBoxSizer *top = new wxBoxSizer(wxHORIZONTAL);
  SetSizer(top);
  wxPanel *panel = new wxPanel(this, ID_GRIBMGR_PANEL, wxDefaultPosition, wxSize(360, 550), wxTAB_TRAVERSAL);
  panel->SetMinSize(wxSize(360, 550));
  top->Add(panel, 1, wxEXPAND, 0);
  wxBoxSizer *col = new wxBoxSizer(wxVERTICAL);
  panel->SetSizer(col);
  wxNotebook *book = new wxNotebook(panel, ID_GRIBMGR_BOOK);
  col->Add(book, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
  wxBoxSizer *below = new wxBoxSizer(wxHORIZONTAL);
  col->Add(below, 0, wxEXPAND | wxALL, 5);
  below->Add(new wxCheckBox(panel, ID_GRIBMGR_TRANSPARENT, _("Transparent")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  wxPanel *weather = CreateWeatherPage(book);
  wxPanel *options = CreateOptionsPage(book);
  wxPanel *download = CreateDownloadPage(book);
  wxPanel *info = CreateInfoPage(book);
  // The order of the pages matters: OnGribmgrBookPageChanged knows the download page by its index,
  // 2.
  book->AddPage(weather, _("Weather"));
  book->AddPage(options, _("Options"));
  book->AddPage(download, _("Download"));
  book->AddPage(info, _("Info"));
}

// The "Weather" page: the time-step list and the values at the cursor.
wxPanel *GribManager::CreateWeatherPage(wxNotebook *book) {
  wxPanel *weather = new wxPanel(book, ID_GRIBMGR_WEATHER);
  wxBoxSizer *ws = new wxBoxSizer(wxVERTICAL);
  weather->SetSizer(ws);
  // A virtual list has as many rows as SetItemCount says and gets their texts from OnGetItemText.
  // Single selection fits the test for exactly one selected row.
  list = new GribListCtrl(weather, ID_GRIBMGR_LIST, wxDefaultPosition, wxSize(100, 150),
                          wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL);
  ws->Add(list, 1, wxEXPAND | wxALL, 5);
  AddListColumns(ID_GRIBMGR_LIST);
  wxStaticBoxSizer *box = new wxStaticBoxSizer(wxVERTICAL, weather, _("Weather"));
  ws->Add(box, 0, wxEXPAND | wxALL, 5);
  wxFlexGridSizer *grid = new wxFlexGridSizer(2, 0, 0);
  grid->AddGrowableCol(1);
  box->Add(grid, 0, wxEXPAND);
  // Sets the display order only. The value texts start empty, and UpdatePointInfo finds them by
  // id.
  static const struct {
    const char *label;
    int id;
  } rows[] = {{"Wind:", ID_GRIBMGR_WIND},   {"Pressure:", ID_GRIBMGR_PRESSURE},    {"Temp.:", ID_GRIBMGR_TEMP},
              {"Rain:", ID_GRIBMGR_RAIN},   {"Waves:", ID_GRIBMGR_WAVES},          {"Water Temp.:", ID_GRIBMGR_WTEMP},
              {"Current:", ID_GRIBMGR_CURRENT}};
  for (const auto &r : rows) {
    grid->Add(auxLabel(weather, r.label), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    grid->Add(new wxStaticText(weather, r.id, wxEmptyString), 1, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL, 5);
  }
  wxBoxSizer *buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(weather, ID_GRIBMGR_ADD, _("Load")), 0, wxALL, 5);
  buttons->Add(new wxButton(weather, ID_GRIBMGR_CLEAR, _("Clear")), 0, wxALL, 5);
  buttons->AddStretchSpacer();
  buttons->Add(new wxButton(weather, wxID_CANCEL, _("Close")), 0, wxALL, 5);
  ws->Add(buttons, 0, wxEXPAND);
  return weather;
}

// The "Options" page: layers and units.
wxPanel *GribManager::CreateOptionsPage(wxNotebook *book) {
  wxPanel *options = new wxPanel(book, ID_GRIBMGR_OPTIONS);
  wxBoxSizer *os = new wxBoxSizer(wxVERTICAL);
  options->SetSizer(os);
  wxStaticBoxSizer *layers = new wxStaticBoxSizer(wxVERTICAL, options, _("Layers"));
  os->Add(layers, 0, wxEXPAND | wxALL, 5);
  // SetOptions walks the same table to set the ticks. A layer added to it also needs its
  // EVT_CHECKBOX line, or its box would do nothing.
  for (const grib_layer_st &l : gribLayers) layers->Add(new wxCheckBox(options, l.id, _(l.label)), 0, wxALL, 2);
  wxStaticBoxSizer *units = new wxStaticBoxSizer(wxVERTICAL, options, _("Units"));
  os->Add(units, 0, wxEXPAND | wxALL, 5);
  wxFlexGridSizer *ugrid = new wxFlexGridSizer(2, 0, 0);
  units->Add(ugrid, 0, wxEXPAND);
  static const char *const unitLabels[GRIB_U_COUNT] = {"Wind/Current Speed:", "Pressure:", "Temperature:",
                                                       "Precipitation Rate:", "Wave Height:"};
  for (int k = 0; k < GRIB_U_COUNT; k++) {
    ugrid->Add(auxLabel(options, unitLabels[k]), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 2);
    wxArrayString entries;
    // The entries end with a null pointer. Their position in the box is what GribUnitCode later
    // turns into a unit code, so they must not be sorted or filtered here.
    for (const char *const *e = GribUnitEntries(k); *e; e++) entries.Add(_(*e));
    wxChoice *c = new wxChoice(options, kUnitChoices[k], wxDefaultPosition, wxDefaultSize, entries);
    c->SetSelection(0);
    ugrid->Add(c, 0, wxALL, 2);
  }
  os->AddStretchSpacer();
  auxCloseRow(options, os);
  return options;
}

// The "Download" page: model, area and the saved files.
wxPanel *GribManager::CreateDownloadPage(wxNotebook *book) {
  wxPanel *download = new wxPanel(book, ID_GRIBMGR_DOWNLOAD);
  wxBoxSizer *ds = new wxBoxSizer(wxVERTICAL);
  download->SetSizer(ds);
  wxStaticBoxSizer *model = new wxStaticBoxSizer(wxVERTICAL, download, _("Model"));
  ds->Add(model, 0, wxEXPAND | wxALL, 5);
  wxBoxSizer *typeRow = new wxBoxSizer(wxHORIZONTAL);
  typeRow->Add(auxLabel(download, "Type:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  typeRow->Add(new wxChoice(download, ID_GRIBMGR_MODEL, wxDefaultPosition, wxSize(150, -1)), 1, wxALL, 5);
  model->Add(typeRow, 0, wxEXPAND);
  wxBoxSizer *pgRow = new wxBoxSizer(wxHORIZONTAL);
  wxArrayString ph1, ph2;
  // Placeholder entries give the two boxes a starting width while no catalogue is loaded; Create
  // clears them again.
  ph1.Add("xxx");
  ph2.Add("xxxxxx");
  pgRow->Add(auxLabel(download, "Period:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  pgRow->Add(new wxChoice(download, ID_GRIBMGR_PERIOD, wxDefaultPosition, wxDefaultSize, ph1), 0, wxALL, 5);
  pgRow->Add(5, 5);
  pgRow->Add(auxLabel(download, "Grid:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  pgRow->Add(new wxChoice(download, ID_GRIBMGR_GRID, wxDefaultPosition, wxDefaultSize, ph2), 0, wxALL, 5);
  model->Add(pgRow, 0, wxEXPAND);
  // Shares wxID_STATIC with the plain labels, so it gets a name by which SetHost can find it.
  wxStaticText *note = new wxStaticText(download, wxID_STATIC, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                        "serviceNote");
  model->Add(note, 0, wxEXPAND | wxALL, 5);
  wxStaticBoxSizer *area = new wxStaticBoxSizer(wxVERTICAL, download, _("Area"));
  ds->Add(area, 0, wxEXPAND | wxALL, 5);
  wxBoxSizer *areaRow = new wxBoxSizer(wxHORIZONTAL);
  area->Add(areaRow, 0, wxEXPAND);
  wxFlexGridSizer *agrid = new wxFlexGridSizer(3, 0, 0);
  areaRow->Add(agrid, 0);
  agrid->AddSpacer(5);
  agrid->Add(auxLabel(download, "Min."), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  agrid->Add(auxLabel(download, "Max."), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  static const int boxes[4] = {ID_GRIBMGR_MINLAT, ID_GRIBMGR_MAXLAT, ID_GRIBMGR_MINLON, ID_GRIBMGR_MAXLON};
  for (int i = 0; i < 4; i++) {
    // The grid has three columns, so boxes 0 and 2 each begin a row and need a label first:
    // latitude with its minimum and maximum, then longitude. The headings above start with a
    // spacer for the same reason.
    if (i % 2 == 0)
      agrid->Add(auxLabel(download, i == 0 ? "Latitude:" : "Longitude:"), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    wxTextCtrl *t = new wxTextCtrl(download, boxes[i], wxEmptyString, wxDefaultPosition, wxSize(60, -1));
    t->Bind(wxEVT_KILL_FOCUS, &GribManager::OnKillFocus, this);
    agrid->Add(t, 0, wxALL, 5);
  }
  areaRow->Add(15, 5);
  wxBoxSizer *abuttons = new wxBoxSizer(wxVERTICAL);
  abuttons->Add(5, 10);
  abuttons->Add(new wxButton(download, ID_GRIBMGR_AREA_SELECT, _("Select")), 0, wxALL, 5);
  abuttons->Add(new wxButton(download, ID_GRIBMGR_AREA_DOWNLOAD, _("Download")), 0, wxALL, 5);
  areaRow->Add(abuttons, 0);
  wxStaticBoxSizer *saved = new wxStaticBoxSizer(wxVERTICAL, download, _("Saved GRIB Files"));
  ds->Add(saved, 1, wxEXPAND | wxALL, 5);
  saved->Add(new wxListBox(download, ID_GRIBMGR_DLLIST, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE),
             1, wxEXPAND | wxALL, 5);
  wxBoxSizer *keepRow = new wxBoxSizer(wxHORIZONTAL);
  keepRow->Add(new wxButton(download, ID_GRIBMGR_LOADDL, _("Load")), 0, wxALL, 5);
  keepRow->AddStretchSpacer();
  keepRow->Add(auxLabel(download, "Keep for:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  // Allows 1 to 14 days and starts at 7, the same number RefreshDownloads falls back on.
  keepRow->Add(new wxSpinCtrl(download, ID_GRIBMGR_KEEP, "7", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, 14,
                              7),
               0, wxALL, 5);
  keepRow->Add(auxLabel(download, "days"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  saved->Add(keepRow, 0, wxEXPAND);
  auxCloseRow(download, ds);
  return download;
}

// The "Info" page: the colour scales and the icon sample.
wxPanel *GribManager::CreateInfoPage(wxNotebook *book) {
  wxPanel *info = new wxPanel(book, ID_GRIBMGR_INFO);
  wxBoxSizer *is = new wxBoxSizer(wxVERTICAL);
  info->SetSizer(is);
  wxStaticBoxSizer *scale = new wxStaticBoxSizer(wxVERTICAL, info, _("Color Scale"));
  is->Add(scale, 0, wxEXPAND | wxALL, 5);
  // The pictures are created empty with fixed sizes, so the page can be laid out before
  // SetScaleBitmap puts in the legends.
  static const struct {
    int id, h;
  } pics[3] = {{ID_GRIBMGR_BMP_WIND, 45}, {ID_GRIBMGR_BMP_WAVEH, 55}, {ID_GRIBMGR_BMP_WTEMP, 55}};
  for (const auto &p : pics)
    scale->Add(new wxStaticBitmap(info, p.id, wxNullBitmap, wxDefaultPosition, wxSize(330, p.h)), 0, wxALL, 5);
  wxStaticBoxSizer *icons = new wxStaticBoxSizer(wxVERTICAL, info, _("Icons Sample"));
  is->Add(icons, 0, wxEXPAND | wxALL, 5);
  icons->Add(new wxStaticBitmap(info, ID_GRIBMGR_BMP_SAMPLES, wxNullBitmap, wxDefaultPosition, wxSize(330, 90)), 0,
             wxALL, 5);
  is->AddStretchSpacer();
  auxCloseRow(info, is);
  return info;
}

void GribManager::GetWindowData(mxWindowData &data) { mxToolFrame::GetWindowData(data); }
void GribManager::SetWindowData(mxWindowData &data) { mxToolFrame::SetWindowData(data); }

double GribManager::latLimit() const {
  const conf_st *c = records().conf;
  // A missing conf or a limit of zero or less gives 85.
  return c && c->lat_limit > 0 ? c->lat_limit : 85;
}

// The text is taken as finished UTF-8 and only the caption is translated here. A null caption gets
// the general error title.
void GribManager::Message(const char *t, const char *caption) {
  mxMessage(this, text(t), _(caption ? caption : "GRIB Manager Error"), wxOK | wxICON_ERROR);
}

// Does nothing without a host callback. The area selection paths pass 4 as the reason; the other
// calls here pass 0.
void GribManager::RedrawChart(int reason) {
  if (host.redraw) host.redraw(host.host, reason);
}
void GribManager::RescaleChart(int scale) {
  if (host.rescale) host.rescale(host.host, scale);
}
void GribManager::ShowOvlInfo() {
  if (host.ovl_info) host.ovl_info(host.host);
}

// ---- Frame handlers ----

void GribManager::ToolClosing(bool) {
  // Takes over limits typed into the boxes but not yet used for a download, so the host's area
  // keeps them after the window is gone.
  GetGribArea();
  if (host.focus) host.focus(host.host);
}

void GribManager::OnCancelClick(wxCommandEvent &) { Close(false); }

void GribManager::OnChar(wxKeyEvent &event) {
  int code = event.GetKeyCode();
  // OR-ing with 32 folds the case: 'W' is 87 and becomes 119, which is 'w'. The modifiers must be
  // Meta alone, so a combination with Shift passes through.
  if (code == WXK_ESCAPE || ((code | 32) == 'w' && event.GetModifiers() == wxMOD_META)) {
    Close(false);
    return;
  }
  // The hook sees keys before the focused control does; without Skip nothing could be typed into
  // the area boxes.
  event.Skip();
}

void GribManager::OnGribmgrBookPageChanged(wxBookCtrlEvent &event) {
  // Costs nothing once the catalogue is loaded. After a failed or cancelled fetch, the next visit
  // to the page tries again.
  if (event.GetSelection() == 2) DownloadList();
}

// 150 of 255 leaves the window about 59 percent opaque; 255 is fully opaque.
void GribManager::OnGribmgrTransparentClick(wxCommandEvent &event) { SetTransparent(event.IsChecked() ? 150 : 255); }

void GribManager::OnKillFocus(wxFocusEvent &) {}

void GribManager::SetScaleBitmap() {
  // In the order of gribMgr->legends; a legend that is null leaves its picture empty.
  static const int ids[4] = {ID_GRIBMGR_BMP_WIND, ID_GRIBMGR_BMP_WAVEH, ID_GRIBMGR_BMP_WTEMP, ID_GRIBMGR_BMP_SAMPLES};
  for (int i = 0; i < 4 && gribMgr; i++) {
    if (!gribMgr->legends[i]) continue;
    // The bitmap is on the heap and belongs to this loop. SetBitmap keeps its own reference to the
    // image data, so the object can be deleted right after.
    wxBitmap *b = CairoSurface2Bitmap(gribMgr->legends[i], true);
    wxStaticBitmap *pic = (wxStaticBitmap *)FindWindow(ids[i]);
    if (b && pic) pic->SetBitmap(*b);
    delete b;
  }
}

// ---- Layers and units ----

void GribManager::SetOptions() {
  if (!gribMgr) return;
  for (const grib_layer_st &l : gribLayers) {
    wxCheckBox *b = (wxCheckBox *)FindWindow(l.id);
    // hidden holds a bit for each layer switched off, so the tick is its opposite: with hidden 0
    // every box is ticked.
    if (b) b->SetValue(!(gribMgr->hidden & l.bit));
  }
  const conf_st *c = records().conf;
  if (c) {
    const int codes[GRIB_U_COUNT] = {c->wind_unit, c->pressure_unit, c->temp_unit, c->rain_unit, c->wave_unit};
    for (int k = 0; k < GRIB_U_COUNT; k++) {
      wxChoice *ch = (wxChoice *)FindWindow(kUnitChoices[k]);
      // Turns the stored code into a position in the box; OnGribmgrUnitsSelected goes the other
      // way with GribUnitCode.
      if (ch) ch->SetSelection(GribUnitIndex(k, codes[k]));
    }
  }
  wxSpinCtrl *keep = (wxSpinCtrl *)FindWindow(ID_GRIBMGR_KEEP);
  if (keep && host.keep_days) {
    // Settles one starting value from the host's number and the spin box, then writes it to both
    // so that the display and the expiry use the same number of days.
    int d = GribKeepDaysStart(*host.keep_days, keep->GetValue());
    if (d != keep->GetValue()) keep->SetValue(d);
    *host.keep_days = d;
  }
}

void GribManager::OnGribmgrShowLayerClick(wxCommandEvent &event) {
  if (!gribMgr) return;
  gribMgr->hidden = GribLayerToggle(gribMgr->hidden, event.GetId(), event.IsChecked());
  // Copied into conf so the choice is held with the other settings. The field takes eight bits, so
  // a layer bit above the lowest eight would be lost here.
  if (records().conf) records().conf->grib_hide = (uint8_t)gribMgr->hidden;
  RedrawChart(0);
}

void GribManager::OnGribmgrUnitsSelected(wxCommandEvent &event) {
  conf_st *c = records().conf;
  // The chosen codes are kept in conf alone, so without it there is nothing to change. Apart from
  // pressure, a new unit shows when the texts that use it are next built.
  if (!c) return;
  int sel = event.GetSelection();
  switch (event.GetId()) {
    case ID_GRIBMGR_UNITS_WINDSPEED: c->wind_unit = GribUnitCode(GRIB_U_SPEED, sel); break;
    case ID_GRIBMGR_UNITS_PRESSURE:
      c->pressure_unit = GribUnitCode(GRIB_U_PRESSURE, sel);
      RedrawChart(0);  // the isobar labels follow at once
      break;
    case ID_GRIBMGR_UNITS_TEMP: c->temp_unit = GribUnitCode(GRIB_U_TEMP, sel); break;
    case ID_GRIBMGR_UNITS_RAIN: c->rain_unit = GribUnitCode(GRIB_U_RAIN, sel); break;
    case ID_GRIBMGR_UNITS_WAVEH: c->wave_unit = GribUnitCode(GRIB_U_HEIGHT, sel); break;
    default: break;
  }
}

// ---- Steps ----

void GribManager::LoadFile(const char *path) {
  if (!path || !gribMgr) return;
  // infoItem and infoPoint come from gribMgr's data, which the load replaces. They have to be
  // dropped first, or the next UpdatePointInfo could read through stale pointers.
  infoItem = nullptr;
  infoPoint = nullptr;
  infoLon = infoMercY = 0;
  UpdatePointInfo();  // the old file's point values go before it does
  free(takeDecoderText());  // an older explanation is not this file's
  int rc = GribLoadFile(gribMgr, path, 1);
  if (rc != 0) {
    // The explanation and the message built from it are both heap texts owned here, so both are
    // freed once the box has been closed.
    char *why = takeDecoderText();
    char *m = GribLoadMessage(path, why);
    Message(m, "GRIB Manager Error");
    free(m);
    free(why);
    return;
  }
  int n = GribGetNumItems(gribMgr);
  if (n > 0) {
    // Set before SetItemCount, because OnGetItemText refuses rows at or beyond rowCount and the
    // list may ask for them as soon as the count changes.
    list->rowCount = n;
    list->SetItemCount(n);
    mxListCtrlRefreshItems(list, 0, n);
    list->EnsureVisible(0);
    gribMgr->current = 0;
    // Passes true, as a double click would, so that GribActivateAction treats the new file's first
    // step as expressly opened.
    list->ActivateItem(0, true);
    if (host.show_ovl) host.show_ovl(host.host, true);
  } else {
    list->rowCount = 0;
    list->SetItemCount(0);
    list->Refresh();
    // A file that holds no weather says so, rather than an empty list.
    char *why = takeDecoderText();
    char *m = GribNoStepMessage(path, why);
    free(why);
    Message(m, "GRIB Manager Error");
    free(m);
  }
}

void GribManager::OnGribmgrAddClick(wxCommandEvent &) {
  wxString path;
  // When set, the hook replaces the file dialog; an empty path from it counts as a cancel.
  if (pickFileHook) {
    path = pickFileHook(this);
  } else {
    wxFileDialog dlg(GetParent(), _("Load GRIB File"), wxEmptyString, wxEmptyString,
                     _("GRIB Files (*.grb;*.grib2)|*.grb;*.grib2"), wxFD_OPEN, wxDefaultPosition, wxDefaultSize,
                     "filedlg");
    if (dlg.ShowModal() != wxID_OK) return;
    path = dlg.GetPath();
  }
  if (path.empty()) return;
  wxScopedCharBuffer u = path.utf8_str();
  // The dialog's filter does not stop a user from typing another name, so the ending is tested
  // again and other files are ignored without a message. misc_strends gives 0 for a match, and u
  // keeps the converted path alive during the call.
  if (misc_strends(u.data(), ".grb", 1) == 0 || misc_strends(u.data(), ".grib2", 1) == 0) LoadFile(u.data());
}

void GribManager::OnGribmgrClearClick(wxCommandEvent &) { ClearGrib(); }

void GribManager::ClearGrib() {
  // The point values go first, since they refer to the data freed below. The manager record itself
  // stays, ready for the next LoadFile, and the list is emptied before the chart is redrawn
  // without the overlay.
  infoItem = nullptr;
  infoPoint = nullptr;
  infoLon = infoMercY = 0;
  UpdatePointInfo();  // the point values go with the data
  if (gribMgr) GribMgrFreeData(gribMgr);
  list->rowCount = 0;
  list->SetItemCount(0);
  list->Refresh();
  RedrawChart(0);
  if (host.show_ovl) host.show_ovl(host.host, false);
}

// Works from the manager's current step rather than from the list's selection, then takes the path
// of a plain selection. GoBack mirrors it.
void GribManager::GoFwd() {
  int i = GribStepNext(gribMgr ? gribMgr->current : 0, GribGetNumItems(gribMgr));
  list->ActivateItem(i, false);
}

void GribManager::GoBack() {
  int i = GribStepPrev(gribMgr ? gribMgr->current : 0, GribGetNumItems(gribMgr));
  list->ActivateItem(i, false);
}

// ---- Point values ----

void GribManager::PointInfo(double lon, double lat) {
  if (GribGetNumItems(gribMgr) <= 0) return;
  grib_point_st *p = GribGetPoint(gribMgr, lon, lat);
  // Saves rebuilding the labels while the cursor stays at one grid point. Exact comparison works
  // because the values were copied from the point itself. infoPoint must be set as well: after a
  // reset the kept position is 0, 0, which could also be a real grid point.
  if (p && p->lon == infoLon && p->merc_y == infoMercY && infoPoint) return;
  if (p) {
    infoLon = p->lon;
    infoMercY = p->merc_y;
    infoPoint = p;
    infoItem = GribGetItem(gribMgr, gribMgr->current);
  } else {
    if (!infoPoint && !infoItem) return;  // nothing shown, nothing to empty
    infoLon = infoMercY = 0;
    infoPoint = nullptr;
    infoItem = nullptr;
  }
  UpdatePointInfo();
}

void GribManager::UpdatePointInfo() {
  char t[GRIB_V_COUNT][GRIB_VALUE_TEXT];
  // With both pointers null this is how LoadFile, ClearGrib and PointInfo empty the values.
  GribPointTexts(infoItem, infoPoint, records().conf, t);
  for (int i = 0; i < GRIB_V_COUNT; i++) {
    wxStaticText *l = (wxStaticText *)FindWindow(kValueIds[i]);
    if (l) l->SetLabel(mxLabel(t[i]));
  }
}

// ---- Catalogue ----

void GribManager::arrModelsFree() {
  // GribModelsFree needs the count that goes with the array, so both are reset together. A
  // repeated call then does nothing.
  GribModelsFree(arrModels, numModels);
  arrModels = nullptr;
  numModels = 0;
}

void GribManager::DownloadList() {
  if (listLoaded & 1) return;
  char url[512];
  // A missing or invalid host name only goes to the log, and no message box interrupts the change
  // of page; SetHost has already put a note there when no service is set.
  if (GribCatalogUrl(host.service, url, sizeof url) != 0) {
    rc_log_output(RC_LOG_WARNING, "UI: GRIB manager: the download service \"%s\" is not set or not valid",
                  host.service ? host.service : "");
    return;
  }
  // GribCatalogParse overwrites the pointer, so models still held must be freed first.
  arrModelsFree();
  http_req_st req;
  memset(&req, 0, sizeof req);
  // Asks for the reply in memory rather than in a file; it stays in req until http_req_free.
  req.flags = HTTP_REQ_MEMORY;
  req.url = url;
  req.io_timeout_ms = 10000;
  req.user_agent = GRIB_USER_AGENT;
  conf_st *c = records().conf;
  req.total_timeout_ms = conf_dl_timeout_ms(c);
  openProgress(this, "GRIB Catalog Download");
  // An all-zero proxy record stands in when there is no conf to take one from.
  mcom_proxy_st none;
  memset(&none, 0, sizeof none);
  int rc = http_get_file(&req, c ? &c->proxy : &none, gribDownloadStatusCB, nullptr);
  closeProgress();
  int bad = 0;
  char *server = nullptr;
  if (rc == 0) {
    // The parser needs a terminated text, so it gets a copy. A missing copy and a reply that is
    // not a catalogue are reported alike, through bad.
    char *body = http_body_strdup(&req);
    if (!body || GribCatalogParse(body, &arrModels, &numModels) != 0) bad = 1;
    free(body);
  } else if (rc == RC_SERVER_STATUS) {
    // Has to be made before http_req_free, which releases the body it is built from.
    server = GribServerText(req.body, req.body_len);
  }
  http_req_free(&req);
  const char *caption = nullptr;
  // Gives null for success and also for a cancel, hence the separate test of rc below: a cancelled
  // fetch shows no message, fills no boxes and leaves the loaded bit clear.
  const char *m = GribCatalogMessage(rc, server, bad, &caption);
  if (m) {
    Message(m, caption);
  } else if (rc == 0) {
    wxChoice *models = (wxChoice *)FindWindow(ID_GRIBMGR_MODEL);
    models->Clear();
    // A model without a name still gets an entry, an empty one, because the position in the box is
    // used as the index into arrModels.
    for (int i = 0; i < numModels; i++) models->Append(text(arrModels[i].name));
    if (numModels > 0) models->SetSelection(0);
    SetModelProperties();
    listLoaded |= 1;
  }
  free(server);
}

void GribManager::SetModelProperties() {
  wxChoice *models = (wxChoice *)FindWindow(ID_GRIBMGR_MODEL);
  wxChoice *periods = (wxChoice *)FindWindow(ID_GRIBMGR_PERIOD);
  wxChoice *grids = (wxChoice *)FindWindow(ID_GRIBMGR_GRID);
  int m = models->GetSelection();
  // No selection falls back to the first model. With an empty catalogue, 0 is still not below
  // numModels, so the method returns further down with both boxes cleared.
  if (m < 0 || m >= numModels) m = 0;
  // The period is carried over by position and the grid by its text. Position 3 in a new list of
  // three periods is out of range and becomes 0; a grid text that the new model lacks selects the
  // first grid.
  int keepPeriod = periods->GetSelection();
  wxString keepGrid = grids->GetStringSelection();
  periods->Clear();
  grids->Clear();
  if (m >= numModels) return;
  const grib_model_st &g = arrModels[m];
  for (int i = 0; i < g.periods.count; i++) periods->Append(text(g.periods.items[i].value));
  for (int i = 0; i < g.grids.count; i++) grids->Append(text(g.grids.items[i].value));
  if (periods->GetCount() > 0)
    periods->SetSelection(keepPeriod >= 0 && keepPeriod < (int)periods->GetCount() ? keepPeriod : 0);
  if (grids->GetCount() > 0) {
    int at = grids->FindString(keepGrid, true);
    grids->SetSelection(at != wxNOT_FOUND ? at : 0);
  }
}

void GribManager::OnGribmgrModelSelected(wxCommandEvent &) { SetModelProperties(); }

// ---- Area ----

void GribManager::SetGribArea() {
  gt_envelope_st *a = host.area;
  if (!a) return;
  // Rounds the host's own area in place, so what the boxes show is also what is stored: a southern
  // limit of 5.4 becomes 5 and is shown as N05°.
  GribAreaRound(&a->minx, &a->miny, &a->maxx, &a->maxy);
  const struct {
    int id;
    double v;
    int lat;
  } boxes[4] = {{ID_GRIBMGR_MINLAT, a->miny, 1},
                {ID_GRIBMGR_MAXLAT, a->maxy, 1},
                {ID_GRIBMGR_MINLON, a->minx, 0},
                {ID_GRIBMGR_MAXLON, a->maxx, 0}};
  for (const auto &b : boxes) {
    char t[16];
    GribAreaText(t, sizeof t, b.v, b.lat);
    wxTextCtrl *box = (wxTextCtrl *)FindWindow(b.id);
    // ChangeValue, unlike SetValue, sends no text event.
    if (box) box->ChangeValue(wxString::FromUTF8(t));
  }
}

void GribManager::GetGribArea() {
  gt_envelope_st *a = host.area;
  if (!a) return;
  // Copies into a std::string because the converted buffer lives only until the end of the
  // statement. A missing box gives an empty text, for which GribAreaRead keeps the stored limit.
  auto box = [this](int id) {
    wxTextCtrl *t = (wxTextCtrl *)FindWindow(id);
    return t ? std::string(t->GetValue().utf8_str().data()) : std::string();
  };
  std::string minLat = box(ID_GRIBMGR_MINLAT), maxLat = box(ID_GRIBMGR_MAXLAT);
  std::string minLon = box(ID_GRIBMGR_MINLON), maxLon = box(ID_GRIBMGR_MAXLON);
  // The limits go in as well as out: a box that cannot be read leaves the old value, and swapped
  // limits come back in order.
  GribAreaRead(minLat.c_str(), maxLat.c_str(), minLon.c_str(), maxLon.c_str(), &a->minx, &a->miny, &a->maxx,
               &a->maxy);
}

// The selector gets no window as user data, so the one that started the selection is found through
// gribManagerPtr. The corners may come in any order: (10, 60) and (5, 54) give x from 5 to 10 and
// y from 54 to 60.
void GribManager::SelectorCB(gt_xy_st *a, gt_xy_st *b, int, void *) {
  GribManager *w = gribManagerPtr;
  if (!w || !a || !b || !w->host.area) return;
  gt_envelope_st *e = w->host.area;
  e->minx = a->x < b->x ? a->x : b->x;
  e->maxx = a->x < b->x ? b->x : a->x;
  e->miny = a->y < b->y ? a->y : b->y;
  e->maxy = a->y < b->y ? b->y : a->y;
  w->SetGribArea();
}

void GribManager::OnGribmgrAreaSelectClick(wxCommandEvent &) {
  view_st *view = records().view;
  if (!view) return;
  // Set before the selector is activated, since the callback depends on it.
  gribManagerPtr = this;
  // A selection already under way is cancelled and wiped from the chart before a new one begins.
  if (view->sel_state) {
    SelectorCancel(view);
    RedrawChart(4);
  }
  SelectorActivate(view, SelectorCB, nullptr);
  if (host.select_mode) host.select_mode(host.host, true);
}

void GribManager::OnGribmgrAreaDownloadClick(wxCommandEvent &) {
  // Reading and then writing back shows the user the rounded, ordered limits that are about to be
  // requested.
  GetGribArea();
  SetGribArea();
  // Download gives 0 whenever a transfer was attempted, even a failed one; only a request that
  // could not be built skips the refresh. The selection is ended in both cases.
  if (Download() == 0) RefreshDownloads(false);
  if (records().view) SelectorCancel(records().view);
  if (host.select_mode) host.select_mode(host.host, false);
  RedrawChart(4);
}

int GribManager::Download() {
  auto selection = [this](int id) {
    wxChoice *c = (wxChoice *)FindWindow(id);
    return c ? c->GetSelection() : wxNOT_FOUND;
  };
  // The positions are handed over as they stand, wxNOT_FOUND included; GribDownloadRequest decides
  // whether they make up a request.
  grib_dl_controls_st in = {downloadPath,
                            (listLoaded & 1) != 0,
                            host.area,
                            arrModels,
                            numModels,
                            selection(ID_GRIBMGR_MODEL),
                            selection(ID_GRIBMGR_PERIOD),
                            selection(ID_GRIBMGR_GRID),
                            host.service};
  grib_dl_request_st req;
  if (GribDownloadRequest(&in, &req) != 0) {
    // A refusal without a message ends quietly.
    if (req.message) Message(req.message, req.caption);
    return RC_BAD_ARGUMENT;
  }
  conf_st *c = records().conf;
  grib_dl_st dl;
  GribDownloadSetup(&req, downloadPath, c, time(nullptr), &dl);
  mcom_proxy_st none;
  memset(&none, 0, sizeof none);
  openProgress(this, "GRIB Download");
  int rc = GribDownloadRun(&dl, c ? &c->proxy : &none, gribDownloadStatusCB, nullptr);
  closeProgress();
  if (rc == 0) {
    free(lastDownload);
    // Replaced before RefreshDownloads, which uses it to select the new file's row.
    lastDownload = GribDownloadRowName(dl.name);
    RefreshDownloads(false);
    // final_path belongs to dl, so the file has to be loaded before GribDownloadFree.
    LoadFile(dl.final_path);
    if (host.focus) host.focus(host.host);
  } else {
    const char *caption = nullptr;
    const char *msg = GribDownloadMessage(rc, dl.server_text, &caption);
    if (msg) Message(msg, caption);
  }
  GribDownloadFree(&dl);
  return 0;
}

// ---- Saved files ----

void GribManager::SetDownloadPath(const char *path) {
  if (!path) return;
  // The old copy goes first, so path must not be the pointer already held in downloadPath.
  free(downloadPath);
  downloadPath = strdup(path);
  struct stat st;
  // mkdir makes only the last folder of the path, so its parent must exist. A failure is logged
  // and the window goes on.
  if (downloadPath && stat(downloadPath, &st) != 0 && mkdir(downloadPath, 0755) != 0)
    rc_log_output(RC_LOG_WARNING, "UI: GRIB manager: cannot create the download folder %s: %s", downloadPath,
                  strerror(errno));
  GribDownloadLeftovers(downloadPath);
  // The only call that deletes expired files. The number of days comes through host, so SetHost
  // has to come before this method for the user's value to count; otherwise 7 days apply.
  RefreshDownloads(true);
}

void GribManager::RefreshDownloads(bool expire) {
  if (!downloadPath) return;
  wxListBox *box = (wxListBox *)FindWindow(ID_GRIBMGR_DLLIST);
  box->Clear();
  char **rows = nullptr;
  int n = 0, selected = -1;
  // A missing pointer or a value of zero or less means 7 days, so an unset number can't make every
  // file count as expired.
  int keep = host.keep_days && *host.keep_days > 0 ? *host.keep_days : 7;
  if (GribSavedRefresh(downloadPath, expire ? 1 : 0, keep, time(nullptr), lastDownload, &rows, &n, &selected) != 0)
    return;
  for (int i = 0; i < n; i++) box->Append(wxString::FromUTF8(rows[i]));
  // selected is -1 when the last download is not among the rows, and then nothing is selected.
  if (selected >= 0) box->SetSelection(selected);
  if (rows) misc_freestrlist(rows);
}

void GribManager::OnGribmgrLoaddlClick(wxCommandEvent &) {
  if (!downloadPath) return;
  wxString sel = ((wxListBox *)FindWindow(ID_GRIBMGR_DLLIST))->GetStringSelection();
  if (sel.empty()) return;
  // The rows carry neither the folder nor the ending, so both are added back.
  std::string path = std::string(downloadPath) + "/" + sel.utf8_str().data() + ".grb";
  LoadFile(path.c_str());
}

void GribManager::OnGribmgrKeepUpdated(wxSpinEvent &event) {
  // Only stored. Turning the spin box deletes nothing; the new number counts at the next refresh
  // that expires files.
  if (host.keep_days) *host.keep_days = event.GetPosition();
}
