// The preferences dialog: its pages and controls, filled from and written into the copies through uirules/prefmap.h, and its handlers.
#include "ui/prefdialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <pthread.h>
#include <string.h>

#include "base/log.h"
#include "gps/nmeaconf.h"
#include "gps/ship.h"
#include "ui/euladialog.h"
#include "uirules/eulatext.h"
#include "ui/mapview.h"
#include "ui/toolframe.h"
#include "ui/wxmisc.h"

// Builds the tabbed preferences dialog and moves settings between its controls and two private
// copies. AfterCreate finds the main window, initDialog copies its settings into values, and
// fillControls turns them into ui and sets the controls. Handlers keep dependent controls and the
// contour in step while the user edits. OK reads the controls back into ui and lets PrefsOk carry
// them into values, closing only if that succeeds. The main window's own settings are not written
// here; the odometer reset is the exception that acts at once on the live ship.
wxIMPLEMENT_DYNAMIC_CLASS(prefDialog, wxDialog);

wxBEGIN_EVENT_TABLE(prefDialog, mxDialog)
  EVT_INIT_DIALOG(prefDialog::OnInitDialog)
  EVT_TEXT(ID_PREF_CONTOUR, prefDialog::OnDepthcontourTextUpdated)
  EVT_CHOICE(ID_PREF_CONTOUR_UNIT, prefDialog::OnDepthcontourUnitsSelected)
  EVT_CHOICE(ID_PREF_TRACK_ON, prefDialog::OnTrackOnSelected)
  EVT_CHOICE(ID_PREF_TRACK_MODE, prefDialog::OnTrackModeSelected)
  EVT_BUTTON(ID_PREF_ODO_RESET, prefDialog::OnOdoResetClick)
  EVT_CHOICE(ID_PREF_TRUE_WIND, prefDialog::OnCdataTruewindsogSelected)
  EVT_CHECKBOX(ID_PREF_AP_OUT, prefDialog::OnNmeaoutApClick)
  EVT_CHOICE(ID_PREF_AP_WPT, prefDialog::OnNmeaoutWptSelected)
  EVT_BUTTON(wxID_CANCEL, prefDialog::OnCancelClick)
  EVT_BUTTON(wxID_OK, prefDialog::OnOkClick)
  EVT_MENU(wxID_CANCEL, prefDialog::OnCancel)
wxEND_EVENT_TABLE()

int (*prefDialog::runHook)(prefDialog *) = nullptr;
// Takes the place of ShowModal for the agreement in OnNmeaoutApClick, so it must return the same
// answer ids; only ID_LICENSE_ACCEPT turns the output on.
int (*prefDialog::agreementHook)(wxDialog *) = nullptr;
// The pointer, the length and the plain setting describe one text and are handed to trySetText
// together, so they must be changed together.
const unsigned char *prefDialog::apText = ap_disc_data;
int prefDialog::apTextLength = ap_disc_data_len;
int prefDialog::apTextPlain = ap_disc_data_plain;

prefDialog::prefDialog() { Init(); }

// Init must run before Create, because creation fills values and ui through the hooks below and a
// later Init would wipe them.
prefDialog::prefDialog(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos,
                       const wxSize &size, long style) {
  Init();
  Create(parent, id, caption, pos, size, style);
}

prefDialog::~prefDialog() {}

// values and ui are cleared bytewise, so they must stay plain data. The contour unit starts as 1,
// which stands for metres; 2 stands for feet.
void prefDialog::Init() {
  mainWindow = nullptr;
  memset(&values, 0, sizeof values);
  memset(&ui, 0, sizeof ui);
  ui.contourUnit = 1;
}

// Keeps this dialog's command events from travelling up to the parent window.
void prefDialog::BeforeCreate() { SetExtraStyle(wxWS_EX_BLOCK_EVENTS); }

// The order matters: initDialog reads mainWindow, which stays null if there is no main window of
// that type, and the final Fit needs the track panels already shown or hidden by fillControls.
void prefDialog::AfterCreate() {
  mainWindow = dynamic_cast<mapViewFrame *>(wxWindow::FindWindowById(ID_WIN_MAIN));
  Update();
  // An accelerator arrives as a menu event, so Ctrl+W goes to OnCancel, while the Cancel button
  // with the same id goes to OnCancelClick.
  wxAcceleratorEntry close(wxACCEL_CTRL, 'W', wxID_CANCEL);
  SetAcceleratorTable(wxAcceleratorTable(1, &close));
  initDialog();
  if (GetSizer()) GetSizer()->Fit(this);
}

// ---- Layout

namespace {

// Vertical centring where the sizer lays its items out in a row or a grid.
int auxAlign(wxSizer *sizer) {
  // In a vertical box the items are stacked, so vertical centring has no meaning and 0 is
  // returned. A static box sizer counts as a box sizer here; for a grid the cast gives null and
  // centring applies.
  wxBoxSizer *box = dynamic_cast<wxBoxSizer *>(sizer);
  return box && box->GetOrientation() == wxVERTICAL ? 0 : wxALIGN_CENTER_VERTICAL;
}

// The id must have a row in prefControls, since the index found is used directly to fetch the
// label. The same holds for the other helpers that look up a row.
wxCheckBox *auxCheck(wxWindow *parent, wxSizer *sizer, int id) {
  wxCheckBox *c = new wxCheckBox(parent, id, wxGetTranslation(prefControls[PrefsControlIndex(id)].label));
  sizer->Add(c, 0, auxAlign(sizer) | wxALL, 4);
  return c;
}

// The list must end with a null pointer. The position of an entry is the number that fillControls
// selects and ReadControls stores, so the order of entries is part of the setting's meaning.
wxChoice *auxChoice(wxWindow *parent, int id, const char *const *entries = nullptr) {
  wxArrayString a;
  if (!entries) entries = prefControls[PrefsControlIndex(id)].entries;
  for (int i = 0; entries[i]; i++) a.Add(wxGetTranslation(entries[i]));
  return new wxChoice(parent, id, wxDefaultPosition, wxDefaultSize, a);
}

void auxLabel(wxWindow *parent, wxSizer *sizer, const char *text) {
  sizer->Add(new wxStaticText(parent, wxID_STATIC, wxGetTranslation(text)), 0, auxAlign(sizer) | wxALL, 4);
}

void auxLabelled(wxWindow *parent, wxSizer *sizer, int id, wxWindow *control) {
  auxLabel(parent, sizer, prefControls[PrefsControlIndex(id)].label);
  sizer->Add(control, 0, auxAlign(sizer) | wxALL, 4);
}

// Starts at the minimum; the real value comes later from fillControls. The range is the table's,
// so limits are changed there and not here.
wxSlider *auxSlider(wxWindow *parent, int id, int width, bool ticks) {
  const pref_control_st &c = prefControls[PrefsControlIndex(id)];
  return new wxSlider(parent, id, c.min, c.min, c.max, wxDefaultPosition, wxSize(width, -1),
                      wxSL_HORIZONTAL | (ticks ? wxSL_AUTOTICKS : 0));
}

wxSpinCtrl *auxSpin(wxWindow *parent, int id, int width) {
  const pref_control_st &c = prefControls[PrefsControlIndex(id)];
  wxSpinCtrl *s = new wxSpinCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
                                  c.min, c.max, c.min);
  // GTK draws its two buttons inside the field: narrower than its best width it cannot be shown.
  wxSize best = s->GetBestSize();
  // The width is a wish that can only enlarge the field: 80 against a best width of 120 changes
  // nothing, while 200 would be applied.
  if (width > best.x) s->SetMinSize(wxSize(width, -1));
  return s;
}

// The returned sizer belongs to the sizer it was added to. Controls placed in it are created with
// the page or panel as parent, not the static box.
wxStaticBoxSizer *auxBox(wxWindow *parent, wxSizer *into, const char *title, int orient = wxVERTICAL) {
  wxStaticBoxSizer *b = new wxStaticBoxSizer(new wxStaticBox(parent, wxID_ANY, wxGetTranslation(title)), orient);
  into->Add(b, 0, wxEXPAND | wxALL, 5);
  return b;
}

// A cell of a grid holding a label and its control side by side.
void auxCell(wxWindow *parent, wxSizer *grid, int id, wxWindow *control) {
  // The pair takes a single grid cell, so a two-column grid holds two pairs in a row. auxLabelled
  // on the grid itself uses two cells, one for the label and one for the control.
  wxBoxSizer *cell = new wxBoxSizer(wxHORIZONTAL);
  auxLabelled(parent, cell, id, control);
  grid->Add(cell, 0, wxALIGN_CENTER_VERTICAL, 0);
}

// Feet is item 0 and Meters item 1, whereas ui.contourUnit holds 2 for feet and 1 for metres.
// fillControls and OnDepthcontourUnitsSelected translate between them and must follow any change
// of order.
const char *const contourUnits[] = {"Feet", "Meters", nullptr};

// The "Chart" page.
wxPanel *auxChartPage(wxNotebook *book) {
  wxPanel *p = new wxPanel(book, ID_PREF_PAGE_CHART, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  wxBoxSizer *page = new wxBoxSizer(wxVERTICAL);
  p->SetSizer(page);
  wxStaticBoxSizer *box = auxBox(p, page, "Show On Chart");
  wxFlexGridSizer *grid = new wxFlexGridSizer(3);
  box->Add(grid, 0, wxALL, 2);
  // Six checks in three columns make two full rows. The order of the ids is the order on the page.
  for (int id : {10002, 10039, 10013, 10001, 10057, 10019}) auxCheck(p, grid, id);
  box = auxBox(p, page, "Chart Appearance");
  grid = new wxFlexGridSizer(2);
  box->Add(grid, 0, wxALL, 2);
  auxLabelled(p, grid, 10003, auxChoice(p, 10003));
  // This row is put together by hand because a text field and its unit share one cell.
  // fillControls sets both apart from its table loop.
  auxLabel(p, grid, "Depth contour:");
  wxBoxSizer *cell = new wxBoxSizer(wxHORIZONTAL);
  wxTextCtrl *contour = new wxTextCtrl(p, ID_PREF_CONTOUR, wxEmptyString, wxDefaultPosition, wxSize(60, -1));
  // Limits typing to six characters: 1234.5 still fits, 12345.6 does not.
  contour->SetMaxLength(6);
  cell->Add(contour, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
  cell->Add(auxChoice(p, ID_PREF_CONTOUR_UNIT, contourUnits), 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
  grid->Add(cell, 0, 0, 0);
  auxLabelled(p, grid, 10048, auxSlider(p, 10048, 70, true));
  return p;
}

// The "Interface" page.
wxPanel *auxInterfacePage(wxNotebook *book) {
  wxPanel *p = new wxPanel(book, ID_PREF_PAGE_INTERFACE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  wxBoxSizer *page = new wxBoxSizer(wxVERTICAL);
  p->SetSizer(page);
  wxStaticBoxSizer *box = auxBox(p, page, "Chart");
  wxFlexGridSizer *grid = new wxFlexGridSizer(2);
  box->Add(grid, 0, wxALL, 2);
  for (int id : {10046, 10074, 10076, 10075}) auxCheck(p, grid, id);
  auxCell(p, grid, 10070, auxChoice(p, 10070));
  auxCell(p, grid, 10069, auxSlider(p, 10069, 60, true));
  box = auxBox(p, page, "Instruments");
  grid = new wxFlexGridSizer(2);
  box->Add(grid, 0, wxALL, 2);
  for (int id : {11922, 11934, 11923}) auxCheck(p, grid, id);
  auxCell(p, grid, 11941, auxSlider(p, 11941, 180, true));
  return p;
}

// The "Units" page.
wxPanel *auxUnitsPage(wxNotebook *book) {
  wxPanel *p = new wxPanel(book, ID_PREF_PAGE_UNITS, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  wxBoxSizer *page = new wxBoxSizer(wxVERTICAL);
  p->SetSizer(page);
  wxFlexGridSizer *grid = new wxFlexGridSizer(3);
  page->Add(grid, 0, wxALL, 5);
  bool first = true;
  for (int id : {10008, 10011, 10012, 10010, 10015, 10020, 10038, 10040, 10014}) {
    // The spacer is the first of the three columns and keeps label and control in step with the
    // grid. A column is as wide as its widest cell, so the 15 in the first row indents every row.
    grid->Add(first ? 15 : 5, 5);
    first = false;
    auxLabelled(p, grid, id, auxChoice(p, id));
  }
  return p;
}

// The "Routes & Tracks" page.
wxPanel *auxRoutesPage(wxNotebook *book) {
  wxPanel *p = new wxPanel(book, ID_PREF_PAGE_ROUTES, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  wxBoxSizer *page = new wxBoxSizer(wxVERTICAL);
  p->SetSizer(page);
  wxStaticBoxSizer *box = auxBox(p, page, "Routes");
  wxFlexGridSizer *grid = new wxFlexGridSizer(2);
  box->Add(grid, 0, wxALL, 2);
  auxLabelled(p, grid, 10017, auxChoice(p, 10017));
  auxLabelled(p, grid, 10018, auxSpin(p, 10018, 50));
  auxLabelled(p, grid, 10041, auxChoice(p, 10041));
  box = auxBox(p, page, "Tracks");
  wxPanel *inner = new wxPanel(p, ID_PREF_TRACK_ON_PANEL);
  wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
  inner->SetSizer(row);
  auxLabelled(inner, row, 10052, auxChoice(inner, 10052));
  auxLabelled(inner, row, 10029, auxChoice(inner, 10029));
  inner->Fit();  // from the toolkit's first size, a few pixels, to its controls' room
  box->Add(inner, 0, wxEXPAND, 0);
  // This panel and the save panel below take turns: UpdateTrackMode shows one of them by the track
  // mode. Having a panel each lets it show, hide and disable the contents in one call.
  inner = new wxPanel(p, ID_PREF_TRACK_FREQ_PANEL);
  wxBoxSizer *stack = new wxBoxSizer(wxVERTICAL);
  inner->SetSizer(stack);
  stack->Add(auxSlider(inner, 10025, -1, true), 0, wxEXPAND | wxLEFT | wxRIGHT, 4);
  row = new wxBoxSizer(wxHORIZONTAL);
  auxLabel(inner, row, "More Often");
  row->AddStretchSpacer(1);
  auxLabel(inner, row, "Less Often");
  stack->Add(row, 0, wxEXPAND, 0);
  inner->Fit();  // from the toolkit's first size, a few pixels, to its controls' room
  box->Add(inner, 0, wxEXPAND, 0);
  inner->Hide();
  inner = new wxPanel(p, ID_PREF_TRACK_SAVE_PANEL);
  row = new wxBoxSizer(wxHORIZONTAL);
  inner->SetSizer(row);
  auxLabelled(inner, row, 10028, auxSpin(inner, 10028, 80));
  inner->Fit();  // from the toolkit's first size, a few pixels, to its controls' room
  box->Add(inner, 0, wxEXPAND, 0);
  // This row lies outside the two alternating panels, so it stays visible and enabled whatever the
  // track mode.
  row = new wxBoxSizer(wxHORIZONTAL);
  auxLabelled(p, row, 10030, auxSpin(p, 10030, 80));
  box->Add(row, 0, 0, 0);
  return p;
}

// The "Ship & AIS" page.
wxPanel *auxShipPage(wxNotebook *book) {
  wxPanel *p = new wxPanel(book, ID_PREF_PAGE_SHIP, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  wxBoxSizer *page = new wxBoxSizer(wxVERTICAL);
  p->SetSizer(page);
  wxStaticBoxSizer *box = auxBox(p, page, "Own Ship");
  wxPanel *inner = new wxPanel(p, ID_PREF_SHIP_PANEL);
  wxFlexGridSizer *grid = new wxFlexGridSizer(2);
  inner->SetSizer(grid);
  // The spacer fills the second column after each check; without it two checks would share a row.
  for (int id : {10022, 10051, 10023, 10047}) {
    auxCheck(inner, grid, id);
    grid->Add(5, 5);
  }
  auxCell(inner, grid, 10055, auxSpin(inner, 10055, 60));
  inner->Fit();  // from the toolkit's first size, a few pixels, to its controls' room
  box->Add(inner, 0, wxEXPAND, 0);
  box = auxBox(p, page, "AIS");
  inner = new wxPanel(p, ID_PREF_AIS_PANEL);
  wxBoxSizer *stack = new wxBoxSizer(wxVERTICAL);
  inner->SetSizer(stack);
  for (int id : {10042, 10043}) auxCheck(inner, stack, id);
  inner->Fit();  // from the toolkit's first size, a few pixels, to its controls' room
  box->Add(inner, 0, wxEXPAND, 0);
  box = auxBox(p, page, "Odometer");
  box->Add(new wxButton(p, ID_PREF_ODO_RESET, _("Reset Odometer")), 0, wxALL, 4);
  return p;
}

// The "Data" page.
wxPanel *auxDataPage(wxNotebook *book) {
  wxPanel *p = new wxPanel(book, ID_PREF_PAGE_DATA, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  wxBoxSizer *page = new wxBoxSizer(wxVERTICAL);
  p->SetSizer(page);
  wxStaticBoxSizer *box = auxBox(p, page, "Data");
  wxFlexGridSizer *grid = new wxFlexGridSizer(2);
  box->Add(grid, 0, wxALL, 2);
  auxLabelled(p, grid, 11924, auxChoice(p, 11924));
  auxLabelled(p, grid, 11928, auxChoice(p, 11928));
  box = auxBox(p, page, "NMEA Output");
  wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
  auxCheck(p, row, ID_PREF_AP_OUT);
  // The choice has no label of its own, as the check beside it describes it. OnNmeaoutApClick
  // enables it along with that check.
  row->Add(auxChoice(p, ID_PREF_AP_WPT), 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
  box->Add(row, 0, 0, 0);
  auxCheck(p, box, 11940);
  box = auxBox(p, page, "Data Dampening");
  grid = new wxFlexGridSizer(3);
  box->Add(grid, 0, wxEXPAND | wxALL, 2);
  // Each row needs three cells, with "Max" at the slider's right end, so the parts are added
  // singly: auxLabelled would fill just two and shift the grid.
  for (int id : {11926, 11931, 11932}) {
    auxLabel(p, grid, prefControls[PrefsControlIndex(id)].label);
    grid->Add(auxSlider(p, id, 150, false), 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    auxLabel(p, grid, "Max");
  }
  return p;
}

}  // namespace

void prefDialog::CreateControls() {
  wxPanel *panel = nullptr;
  wxBoxSizer *col = AddMainPanel(ID_PREF_PANEL, &panel);
  wxNotebook *book = new wxNotebook(panel, ID_PREF_NOTEBOOK);
  col->Add(book, 1, wxEXPAND | wxALL, 5);
  // The chart page must stay first, because OnOkClick selects page 0 to bring the user back to a
  // bad depth contour.
  book->AddPage(auxChartPage(book), _("Chart"), true);
  book->AddPage(auxInterfacePage(book), _("Interface"));
  book->AddPage(auxUnitsPage(book), _("Units"));
  book->AddPage(auxRoutesPage(book), _("Routes && Tracks"));
  book->AddPage(auxShipPage(book), _("Ship && AIS"));
  book->AddPage(auxDataPage(book), _("Data"));

  // Wide enough for every tab: GTK would scroll the tab row rather than widen the pages.
  int tabs = 0;
  // Each tab counts as its text width plus 36 pixels: six texts of 60 pixels give 6 * 96 = 576 as
  // the minimum width. Longer translations widen the dialog accordingly.
  for (size_t i = 0; i < book->GetPageCount(); i++) tabs += book->GetTextExtent(book->GetPageText(i)).x + 36;
  book->SetMinSize(wxSize(tabs, -1));

  wxBoxSizer *buttons = new wxBoxSizer(wxHORIZONTAL);
  col->Add(buttons, 0, wxEXPAND | wxALL, 5);
  buttons->AddStretchSpacer(1);
  buttons->Add(new wxButton(panel, wxID_CANCEL, _("Cancel")), 0, wxALL, 5);
  buttons->Add(new wxButton(panel, wxID_OK, _("OK")), 0, wxALL, 5);
}

// ---- Controls <-> copies

void prefDialog::initDialog() {
  // Clearing first means that whatever the main window cannot supply, such as a missing nmeaConf,
  // is left at zero instead of keeping an older value.
  memset(&values, 0, sizeof values);
  mapViewFrame *m = mainWindow;
  if (m) {
    // Copied by value, so edits reach this copy and not the configuration in use.
    if (m->conf) values.conf = *m->conf;
    if (m->nmeaConf) {
      values.nmea_TU = m->nmeaConf->TU;
      values.nmea_flags = (uint32_t)nmeaGetNF(m->nmeaConf);
      values.DLVC = m->nmeaConf->DLVC;
      values.DLVH = m->nmeaConf->DLVH;
      values.DLVW = m->nmeaConf->DLVW;
    }
    values.menuFlags = m->values.menuFlags;
    values.instrumentFlags = m->values.instrumentFlags;
    values.dialWidth = m->values.dialWidth;
    values.cyclePeriod = m->values.cyclePeriod;
  }
  fillControls();
}

// PrefsFill must come first, as it turns values into the control numbers; ui.value[i] belongs to
// row i of prefControls. The setters used here send no selection or text events, so filling does
// not open the notices of the choice handlers.
void prefDialog::fillControls() {
  PrefsFill(&values, &ui);
  for (int i = 0; i < PREF_CONTROL_COUNT; i++) {
    const pref_control_st &c = prefControls[i];
    wxWindow *w = FindWindow(c.id);
    // A row without a window in this dialog is passed over, and its number stays in ui.value.
    if (!w) continue;
    int v = ui.value[i];
    if (c.kind == PREF_CHECK) {
      if (wxCheckBox *b = dynamic_cast<wxCheckBox *>(w)) b->SetValue(v != 0);
    } else if (c.kind == PREF_CHOICE) {
      if (wxChoice *ch = dynamic_cast<wxChoice *>(w)) ch->SetSelection(v);
    } else if (c.kind == PREF_SPIN) {
      if (wxSpinCtrl *s = dynamic_cast<wxSpinCtrl *>(w)) s->SetValue(v);
    } else if (c.kind == PREF_SLIDER) {
      if (wxSlider *s = dynamic_cast<wxSlider *>(w)) {
        // The range is put in place before the value, so the value meets the final limits. One
        // tick per step follows from the frequency of 1.
        if (c.id == 10025) {
          s->SetRange(c.min, c.max);
          s->SetTickFreq(1);
        }
        s->SetValue(v);
      }
    }
  }
  if (wxChoice *u = Control<wxChoice>(ID_PREF_CONTOUR_UNIT)) u->SetSelection(ui.contourUnit == 1 ? 1 : 0);
  // ChangeValue sends no text event; SetValue would run OnDepthcontourTextUpdated and treat the
  // filled text as an edit.
  if (wxTextCtrl *t = Control<wxTextCtrl>(ID_PREF_CONTOUR)) t->ChangeValue(wxString::FromUTF8(ui.contourText));
  if (wxWindow *ap = FindWindow(ID_PREF_AP_WPT)) ap->Enable(ui.apChoiceEnabled);
  // Comes last because it reads the two track choices that the loop has just set.
  UpdateTrackMode();
}

// Goes by the class of the control, not by its kind in the table. A choice with nothing selected
// reports -1 and is stored as 0, and a row without a window keeps its number in out. The contour
// text is not collected here; OnOkClick takes care of it.
void prefDialog::ReadControls(pref_ui_st *out) {
  for (int i = 0; i < PREF_CONTROL_COUNT; i++) {
    const pref_control_st &c = prefControls[i];
    wxWindow *w = FindWindow(c.id);
    if (!w) continue;
    if (wxCheckBox *b = dynamic_cast<wxCheckBox *>(w)) out->value[i] = b->GetValue() ? 1 : 0;
    else if (wxChoice *ch = dynamic_cast<wxChoice *>(w)) out->value[i] = ch->GetSelection() < 0 ? 0 : ch->GetSelection();
    else if (wxSpinCtrl *s = dynamic_cast<wxSpinCtrl *>(w)) out->value[i] = s->GetValue();
    else if (wxSlider *sl = dynamic_cast<wxSlider *>(w)) out->value[i] = sl->GetValue();
  }
  if (wxWindow *ap = FindWindow(ID_PREF_AP_WPT)) out->apChoiceEnabled = ap->IsEnabled();
}

// ---- Handlers

void prefDialog::OnInitDialog(wxInitDialogEvent &event) { event.Skip(); }

// Runs on each edit of the field and carries the contour from ui into the copied configuration, so
// values follows the typing before OK is pressed.
void prefDialog::OnDepthcontourTextUpdated(wxCommandEvent &) {
  wxTextCtrl *t = Control<wxTextCtrl>(ID_PREF_CONTOUR);
  if (!t) return;
  PrefsContourEdited(&ui, t->GetValue().utf8_str());
  values.conf.depth_contour = ui.contourMetres;
}

void prefDialog::OnDepthcontourUnitsSelected(wxCommandEvent &) {
  wxChoice *u = Control<wxChoice>(ID_PREF_CONTOUR_UNIT);
  wxTextCtrl *t = Control<wxTextCtrl>(ID_PREF_CONTOUR);
  if (!u || !t) return;
  int unit = u->GetSelection() == 1 ? 1 : 2;
  // Choosing the unit already in use must not convert the number a second time.
  if (unit == ui.contourUnit) return;
  // The field's present text is taken over first, so the conversion starts from what the user
  // sees. It is cut to the buffer's size if longer.
  snprintf(ui.contourText, sizeof ui.contourText, "%s", (const char *)t->GetValue().utf8_str());
  PrefsContourUnit(&ui, unit);
  // Without a text event, the converted number is not taken for a new entry by the user.
  t->ChangeValue(wxString::FromUTF8(ui.contourText));
}

void prefDialog::OnTrackOnSelected(wxCommandEvent &) { UpdateTrackMode(); }

void prefDialog::OnTrackModeSelected(wxCommandEvent &) { UpdateTrackMode(); }

// Item 2 of the first choice disables both panels, and the mode decides which one is visible. With
// item 0 and mode 1, both are enabled, the save panel is shown and the frequency panel hidden.
// With item 2 and mode 0, the frequency panel is shown but greyed.
void prefDialog::UpdateTrackMode() {
  wxChoice *on = Control<wxChoice>(ID_PREF_TRACK_ON);
  wxChoice *mode = Control<wxChoice>(ID_PREF_TRACK_MODE);
  wxWindow *freq = FindWindow(ID_PREF_TRACK_FREQ_PANEL), *save = FindWindow(ID_PREF_TRACK_SAVE_PANEL);
  if (!on || !mode || !freq || !save) return;
  bool recording = on->GetSelection() != 2;
  freq->Enable(recording);
  save->Enable(recording);
  bool fixed = mode->GetSelection() == 1;
  freq->Show(!fixed);
  save->Show(fixed);
  // Showing and hiding does not move the neighbours by itself, so the layout is redone from the
  // page outwards to the dialog.
  if (wxWindow *page = FindWindow(ID_PREF_PAGE_ROUTES)) page->Layout();
  if (wxWindow *book = FindWindow(ID_PREF_NOTEBOOK)) book->Layout();
  Layout();
  Refresh();
}

// Takes effect as soon as the user says yes; leaving the dialog with Cancel does not bring the old
// reading back.
void prefDialog::OnOdoResetClick(wxCommandEvent &) {
  ship_st *ship = mainWindow ? mainWindow->ship : nullptr;
  if (!ship) return;
  if (Message(_("Confirm Odometer Reset?"), _("Odometer Reset"), wxYES_NO | wxICON_QUESTION) != wxYES) return;
  // The lock is taken after the question is answered, so nobody waits for ship->mutex while the
  // message box is open.
  pthread_mutex_lock(&ship->mutex);
  ship->odo = 0;
  pthread_mutex_unlock(&ship->mutex);
  rc_log_output(RC_LOG_INFO, "UI: preferences: odometer reset\n");
}

// The notice informs and does not ask: the selection stands whatever the user does with the box.
// Other items return without a message.
void prefDialog::OnCdataTruewindsogSelected(wxCommandEvent &event) {
  if (event.GetSelection() != 2) return;
  Message(mxMsgText("When using this option, \"true\" wind calculation does not use vessel heading.\nIf your vessel "
                    "course over ground differs from its heading, calculated \"true\" wind will be inaccurate."),
          "Wind Calculation Notice", wxOK | wxICON_INFORMATION);
}

// Tied to item 2 by position, so reordering the entries in prefControls would attach the warning
// to another option.
void prefDialog::OnNmeaoutWptSelected(wxCommandEvent &event) {
  if (event.GetSelection() != 2) return;
  Message(mxMsgText("When using this option, your autopilot may not provide notification\nnor request additional "
                    "confirmation when switching to the next route point.\nUse with caution and maintain appropriate "
                    "lookout at all times."),
          "AP Output Notice", wxOK | wxICON_INFORMATION);
}

// Switching the output on needs an accepted agreement, while switching it off goes straight to the
// last line. The check is already set when this runs, so a refusal has to clear it again.
void prefDialog::OnNmeaoutApClick(wxCommandEvent &) {
  wxCheckBox *box = Control<wxCheckBox>(ID_PREF_AP_OUT);
  wxWindow *choice = FindWindow(ID_PREF_AP_WPT);
  if (!box || !choice) return;
  if (box->GetValue()) {
    licenseDialog *d = new licenseDialog(mainWindow ? (wxWindow *)mainWindow : (wxWindow *)this, ID_LICENSEDIALOG,
                                         _("Software License Agreement"), wxDefaultPosition, wxSize(400, 600),
                                         wxCAPTION | wxTAB_TRAVERSAL);
    d->setLabels("Thank you for choosing Nautiva KT", "NMEA AP OUTPUT IS ONLY FOR INFORMATION PURPOSES!");
    // Starting from decline lets a text that cannot be set take the same way out as a refusal,
    // without the dialog being shown.
    int answer = ID_LICENSE_DECLINE;
    int rc = d->trySetText(apText, apTextLength, apTextPlain);
    if (rc == 0) {
      d->CentreOnScreen(wxBOTH);
      answer = agreementHook ? agreementHook(d) : d->ShowModal();
    }
    d->Destroy();
    if (rc != 0) {
      // The built-in text is damaged: the output stays off; nothing else is lost.
      rc_log_output(RC_LOG_ERROR, "UI: preferences: the autopilot disclaimer cannot be shown (%d)\n", rc);
      Message(mxMsgText("The autopilot disclaimer cannot be shown. Autopilot output stays off."), _("Error"),
              wxOK | wxICON_ERROR);
    }
    if (answer != ID_LICENSE_ACCEPT) {
      // Setting the check from code sends no click event, so this handler does not run again.
      box->SetValue(false);
      return;
    }
  }
  // The choice can be used only while the output is on, after acceptance as well as after
  // switching off.
  choice->Enable(box->GetValue());
}

// Skip passes the event on to the standard Cancel handling, which closes the dialog. Edited copies
// are simply not applied here.
void prefDialog::OnCancelClick(wxCommandEvent &event) { event.Skip(); }

// The copies must be complete before PrefsOk checks them and writes values. The event is skipped
// only on success, and that lets the standard handling close the dialog with wxID_OK.
void prefDialog::OnOkClick(wxCommandEvent &event) {
  ReadControls(&ui);
  if (wxTextCtrl *t = Control<wxTextCtrl>(ID_PREF_CONTOUR)) {
    // Catches text that ui does not hold yet, so the check below judges what stands in the field.
    // Unchanged text is not parsed again, which keeps the contour already worked out from it.
    if (strcmp(ui.contourText, t->GetValue().utf8_str()) != 0) PrefsContourEdited(&ui, t->GetValue().utf8_str());
  }
  if (PrefsOk(&ui, &values) != 0) {
    // A safety contour that is no depth would mislead the chart: the dialog stays open.
    Message(mxMsgText("The depth contour must be a number of 0 or more."), _("Depth Contour"), wxOK | wxICON_ERROR);
    if (wxWindow *book = FindWindow(ID_PREF_NOTEBOOK)) {
      // The page is brought to the front before the focus is set, since the field cannot usefully
      // take the focus on a page that is hidden.
      if (wxNotebook *nb = dynamic_cast<wxNotebook *>(book)) nb->SetSelection(0);
    }
    if (wxWindow *t = FindWindow(ID_PREF_CONTOUR)) t->SetFocus();
    return;
  }
  event.Skip();
}

// EndModal is valid only for a dialog run with ShowModal, hence the test; otherwise the event is
// passed on.
void prefDialog::OnCancel(wxCommandEvent &event) {
  // Ctrl+W: ends the dialog as Cancel does.
  if (IsModal()) EndModal(wxID_CANCEL);
  else event.Skip();
}

wxBitmap prefDialog::GetBitmapResource(const wxString &) { return wxNullBitmap; }

wxIcon prefDialog::GetIconResource(const wxString &) { return wxNullIcon; }

bool prefDialog::ShowToolTips() { return false; }

// A null dialog counts as cancelled. The result is the hook's or that of ShowModal, unchanged, and
// the dialog is not destroyed here, so the caller can still read values from it.
int PrefsDialogRun(prefDialog *dialog) {
  if (!dialog) return wxID_CANCEL;
  return prefDialog::runHook ? prefDialog::runHook(dialog) : dialog->ShowModal();
}
