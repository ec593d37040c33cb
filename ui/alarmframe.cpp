// The alarm window: controls, handlers and the tick step; the rules live in uirules/alarmview.* and uirules/alarmvalues.*.
#include "ui/alarmframe.h"

#include <wx/accel.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

#include "gps/nmeaconf.h"
#include "gps/ship.h"
#include "gps/shipcom.h"
#include "symbols/atlas.h"
#include "ui/alarmicons.h"
#include "uirules/alarmvalues.h"
#include "uirules/maptick.h"
#include "ui/winstack.h"
#include "ui/wxmisc.h"

// Builds the alarm window, moves the settings between its controls and the configuration, and
// draws the alarm state that the view computes. CreateControls makes the controls, fills them from
// the configuration and then sets viewsReady, without which processAlarms does nothing. On each
// tick AlarmViewTick marks changes in view, and ApplyView carries them to the controls. Handlers
// write an edit to the configuration at once and, where the ship must notice it, raise a bit in
// its flags under ShipGuiLock. Controls are looked up by ID at each use, and the IDs in the alarm
// tables tie a control to its alarm, field, unit or choice.
enum {
  ID_ALARM_NOTEBOOK = 11800, ID_ALARM_PAGE_ALARMS = 11801, ID_ALARM_PAGE_SETTINGS = 11802,
  ID_ALARM_ONTOP = 11824, ID_ALARM_PANEL = 11849,
  ID_LIM_DEPTH_ALARM = 11807, ID_LIM_SNDOFF_FROM = 11851, ID_LIM_ANCHOR_ALARM = 11814,
  ID_LIM_ANCHOR_LAT = 11857, ID_LIM_ANCHOR_LON = 11858, ID_LIM_ANCHOR_SET = 11859,
  ID_LIM_XTE_ALARM = 11819, ID_LIM_CPA_ALARM = 11836, ID_LIM_TCPA = 11839, ID_LIM_MMSI = 11860,
};

// The bare numbers are IDs that the alarm tables also hold. The shared handlers search those
// tables for the ID of the event, so a new control needs both a line here and a table entry.
wxBEGIN_EVENT_TABLE(alarmFrame, mxToolFrame)
  EVT_CHAR_HOOK(alarmFrame::OnKeyDown)
  EVT_BUTTON(11823, alarmFrame::OnDismiss)
  EVT_BUTTON(11835, alarmFrame::OnDismiss)
  EVT_BUTTON(11826, alarmFrame::OnDismiss)
  EVT_BUTTON(11848, alarmFrame::OnDismiss)
  EVT_BUTTON(11831, alarmFrame::OnDismiss)
  EVT_BUTTON(11855, alarmFrame::OnDismiss)
  EVT_CHOICE(11803, alarmFrame::OnLafChoice)
  EVT_CHOICE(11804, alarmFrame::OnLafChoice)
  EVT_CHOICE(11850, alarmFrame::OnLafChoice)
  EVT_CHOICE(11856, alarmFrame::OnLafChoice)
  EVT_TEXT(11805, alarmFrame::OnFieldText)
  EVT_TEXT(11817, alarmFrame::OnFieldText)
  EVT_TEXT(11815, alarmFrame::OnFieldText)
  EVT_TEXT(11837, alarmFrame::OnFieldText)
  EVT_TEXT(11808, alarmFrame::OnFieldText)
  EVT_TEXT(11810, alarmFrame::OnFieldText)
  EVT_TEXT(11812, alarmFrame::OnFieldText)
  EVT_TEXT(11840, alarmFrame::OnFieldText)
  EVT_TEXT(11841, alarmFrame::OnFieldText)
  EVT_TEXT(11842, alarmFrame::OnFieldText)
  EVT_TEXT(11843, alarmFrame::OnFieldText)
  EVT_CHOICE(11806, alarmFrame::OnUnitSelected)
  EVT_CHOICE(11818, alarmFrame::OnUnitSelected)
  EVT_CHOICE(11816, alarmFrame::OnUnitSelected)
  EVT_CHOICE(11838, alarmFrame::OnUnitSelected)
  EVT_CHOICE(11809, alarmFrame::OnUnitSelected)
  EVT_CHOICE(11844, alarmFrame::OnUnitSelected)
  EVT_CHOICE(ID_LIM_SNDOFF_FROM, alarmFrame::OnLimSndofftFromSelected)
  EVT_CHECKBOX(ID_LIM_DEPTH_ALARM, alarmFrame::OnAlarmCheck)
  EVT_CHECKBOX(ID_LIM_XTE_ALARM, alarmFrame::OnAlarmCheck)
  EVT_CHECKBOX(ID_LIM_CPA_ALARM, alarmFrame::OnAlarmCheck)
  EVT_CHECKBOX(ID_LIM_ANCHOR_ALARM, alarmFrame::OnLimAnchorAlarmClick)
  EVT_BUTTON(ID_LIM_ANCHOR_SET, alarmFrame::OnLimAnchorSetClick)
  EVT_SPINCTRL(ID_LIM_TCPA, alarmFrame::OnLimTcpaUpdated)
  EVT_TEXT(ID_LIM_MMSI, alarmFrame::OnLimIgnoreMMSITextUpdated)
  EVT_CHECKBOX(ID_ALARM_ONTOP, alarmFrame::OnAlarmsOntopClick)
  EVT_BUTTON(wxID_CLOSE, alarmFrame::OnCloseClick)
  EVT_MENU(wxID_CANCEL, alarmFrame::OnCancel)
wxEND_EVENT_TABLE()

void auxDouble2String(double value, wxString &out) {
  char text[64];
  AlarmFormatValue(value, text, sizeof text);
  out = text;
}

void alarmFrame::Init() {
  // The view starts without a player and gets one only if the player comes up, so the window also
  // works without sound.
  AlarmViewInit(&view, nullptr);
  memset(&player, 0, sizeof player);
  palette = 0;
  playerUp = AlarmPlayerInit(&player, ALARM_SOUND_DEVICE, 0) == 0;
  view.player = playerUp ? &player : nullptr;
}

alarmFrame::~alarmFrame() {
  // The view points to the player, so it is released first. A player that never came up is not
  // freed.
  AlarmViewFree(&view);
  if (playerUp) AlarmPlayerFree(&player);
}

nmea_conf_st *alarmFrame::Conf() const { return records().nmea; }
ship_st *alarmFrame::Ship() const { return records().ship; }

void alarmFrame::SetSoundDevice(const char *device) {
  if (!playerUp) return;
  // Playback stops and the view's playing mark is cleared before the name changes, so the view
  // does not go on counting a sound that was cut off.
  AlarmPlayerStop(&player);
  view.alarmPlaying = 0;
  // A null device becomes an empty name, and a name too long for the field is cut to fit.
  snprintf(player.device, sizeof player.device, "%s", device ? device : "");
}

// ---- Layout ----

static wxChoice *makeChoice(wxWindow *parent, int id, const char *const *entries, int n, int selected) {
  wxArrayString items;
  // Entries are translated when the control is built. Their order must be kept, since the code
  // works with the position and not with the text.
  for (int i = 0; i < n; i++) items.Add(wxGetTranslation(entries[i]));
  wxChoice *c = new wxChoice(parent, id, wxDefaultPosition, wxDefaultSize, items);
  c->SetSelection(selected);
  return c;
}

static wxStaticText *label(wxWindow *parent, const char *text) {
  return new wxStaticText(parent, wxID_STATIC, wxGetTranslation(text));
}

static wxTextCtrl *field(wxWindow *parent, int id, int width = 54) {
  return new wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxSize(width, -1));
}

// Sizer flags shared by the labels and fields; the border width is given separately in each Add
// call.
static const int kCentred = wxALIGN_CENTER_VERTICAL | wxALL;

// The "Alarms" page: one box per alarm, row by row.
static wxPanel *alarmsPage(wxNotebook *book) {
  wxPanel *alarms = new wxPanel(book, ID_ALARM_PAGE_ALARMS);
  wxFlexGridSizer *grid = new wxFlexGridSizer(3, 2, 4, 4);
  alarms->SetSizer(grid);
  // These two arrays run in parallel: order gives the alarm kind for each grid cell and titles its
  // heading. Both must be changed together, because the display order is independent of the
  // numbering of the kinds.
  static const int order[6] = {ALARM_V_ARRIVAL, ALARM_V_XTE, ALARM_V_DEPTH, ALARM_V_CPA, ALARM_V_ANCHOR, ALARM_V_DATA};
  static const char *const titles[6] = {"Arrival", "XTE", "Depth", "CPA (Proximity)", "Anchor", "Data Input"};
  for (int i = 0; i < 6; i++) {
    const alarm_kind_st *k = &AlarmKinds[order[i]];
    wxStaticBoxSizer *box = new wxStaticBoxSizer(wxVERTICAL, alarms, wxGetTranslation(titles[i]));
    wxBoxSizer *row1 = new wxBoxSizer(wxHORIZONTAL);
    // The bitmaps start empty at a fixed size, which reserves their space in the layout. SetIcon
    // fills this one and ApplyView the light beside it.
    row1->Add(new wxStaticBitmap(box->GetStaticBox(), k->icon_id, wxNullBitmap, wxDefaultPosition, wxSize(56, 56)), 0,
              wxALIGN_CENTER_VERTICAL | wxALL, 2);
    row1->AddSpacer(8);
    row1->Add(new wxStaticBitmap(box->GetStaticBox(), k->light_id, wxNullBitmap, wxDefaultPosition, wxSize(200, 50)),
              0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    box->Add(row1, 0, wxALL, 2);
    wxBoxSizer *row2 = new wxBoxSizer(wxHORIZONTAL);
    // The minimum width leaves room for the status texts that ApplyView sets later, as the label
    // starts out with blanks only.
    row2->Add(new wxStaticText(box->GetStaticBox(), k->status_id, "   ", wxDefaultPosition, wxSize(200, -1)), 1,
              wxALIGN_CENTER_VERTICAL | wxALL, 2);
    row2->Add(new wxButton(box->GetStaticBox(), k->dismiss_id, _("Dismiss")), 0, wxALL, 2);
    box->Add(row2, 0, wxEXPAND | wxALL, 2);
    grid->Add(box, 0, wxEXPAND | wxALL, 3);
  }
  return alarms;
}

// The "Arrival" box of the settings page.
static wxStaticBoxSizer *arrivalBox(wxWindow *settings) {
  wxStaticBoxSizer *arr = new wxStaticBoxSizer(wxVERTICAL, settings, _("Arrival"));
  // The controls are children of the static box itself, not of the page, as wxStaticBoxSizer
  // expects.
  wxWindow *ab = arr->GetStaticBox();
  wxFlexGridSizer *ag1 = new wxFlexGridSizer(2, 2, 2, 2);
  ag1->Add(label(ab, "Arrival Notification:"), 0, kCentred, 2);
  // Selection 0 here and in the other boxes is only a starting value; InitValues replaces it with
  // the configured one.
  ag1->Add(makeChoice(ab, 11803, AlarmChoices[ALARM_C_NOTIFY].entries, 3, 0), 0, kCentred, 2);
  ag1->Add(label(ab, "Next on Arrival:"), 0, kCentred, 2);
  ag1->Add(makeChoice(ab, 11804, AlarmChoices[ALARM_C_NEXT].entries, 3, 0), 0, kCentred, 2);
  arr->Add(ag1, 0, wxALL, 2);
  wxFlexGridSizer *ag2 = new wxFlexGridSizer(2, 2, 2, 2);
  ag2->Add(label(ab, "Arrival Distance:"), 0, kCentred, 2);
  wxBoxSizer *ad = new wxBoxSizer(wxHORIZONTAL);
  ad->Add(field(ab, 11805), 0, kCentred, 2);
  ad->Add(makeChoice(ab, 11806, AlarmUnitNamesFive, 5, 0), 0, kCentred, 2);
  ag2->Add(ad);
  ag2->Add(label(ab, "Arrival Mode:"), 0, kCentred, 2);
  ag2->Add(makeChoice(ab, 11850, AlarmChoices[ALARM_C_MODE].entries, 2, 0), 0, kCentred, 2);
  arr->Add(ag2, 0, wxALL, 2);
  return arr;
}

// The "Depth" box of the settings page.
static wxStaticBoxSizer *depthBox(wxWindow *settings) {
  wxStaticBoxSizer *dep = new wxStaticBoxSizer(wxVERTICAL, settings, _("Depth"));
  wxWindow *db = dep->GetStaticBox();
  dep->Add(new wxCheckBox(db, ID_LIM_DEPTH_ALARM, _("Minimum Depth Alarm")), 0, wxALL, 2);
  wxFlexGridSizer *dg = new wxFlexGridSizer(3, 3, 2, 2);
  // The order matters: ShowField selects 0 for Keel and 1 for Waterline, and the handlers treat 1
  // as Waterline.
  static const char *const refs[2] = {"Keel", "Waterline"};
  dg->Add(label(db, "Minimum Depth:"), 0, kCentred, 2);
  dg->Add(field(db, 11808), 0, kCentred, 2);
  dg->Add(makeChoice(db, 11809, AlarmUnitNamesTwo, 2, 0), 0, kCentred, 2);
  dg->Add(label(db, "Vessel Draft:"), 0, kCentred, 2);
  dg->Add(field(db, 11810), 0, kCentred, 2);
  // Fills the third cell of this row; without it the next label would move up and shift the rest
  // of the grid.
  dg->AddSpacer(1);
  dg->Add(label(db, "Transducer Offset:"), 0, kCentred, 2);
  dg->Add(field(db, 11812), 0, kCentred, 2);
  dg->Add(makeChoice(db, ID_LIM_SNDOFF_FROM, refs, 2, 0), 0, kCentred, 2);
  dep->Add(dg, 0, wxALL, 2);
  return dep;
}

// The "Anchor" box of the settings page.
static wxStaticBoxSizer *anchorBox(wxWindow *settings) {
  wxStaticBoxSizer *anc = new wxStaticBoxSizer(wxVERTICAL, settings, _("Anchor"));
  wxWindow *nb = anc->GetStaticBox();
  anc->Add(new wxCheckBox(nb, ID_LIM_ANCHOR_ALARM, _("Anchor Alarm")), 0, wxALL, 2);
  wxBoxSizer *ar = new wxBoxSizer(wxHORIZONTAL);
  ar->Add(label(nb, "Anchor Swing Radius:"), 0, kCentred, 2);
  ar->Add(field(nb, 11815, 55), 0, kCentred, 2);
  ar->Add(makeChoice(nb, 11816, AlarmUnitNamesTwo, 2, 0), 0, kCentred, 2);
  anc->Add(ar, 0, wxALL, 2);
  wxBoxSizer *ap = new wxBoxSizer(wxHORIZONTAL);
  ap->Add(label(nb, "Lat/Lon:"), 0, kCentred, 2);
  // Latitude and longitude are read-only, since a position is entered as one text in the dialog
  // that the Set button opens.
  ap->Add(new wxTextCtrl(nb, ID_LIM_ANCHOR_LAT, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_READONLY), 0,
          kCentred, 2);
  ap->Add(new wxTextCtrl(nb, ID_LIM_ANCHOR_LON, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_READONLY), 0,
          kCentred, 2);
  ap->Add(new wxButton(nb, ID_LIM_ANCHOR_SET, _("Set"), wxDefaultPosition, wxSize(45, -1)), 0, kCentred, 2);
  anc->Add(ap, 0, wxALL, 2);
  return anc;
}

// The "XTE" box of the settings page.
static wxStaticBoxSizer *xteBox(wxWindow *settings) {
  wxStaticBoxSizer *xte = new wxStaticBoxSizer(wxVERTICAL, settings, _("XTE"));
  wxWindow *xb = xte->GetStaticBox();
  xte->Add(new wxCheckBox(xb, ID_LIM_XTE_ALARM, _("XTE Alarm")), 0, wxALL, 2);
  wxBoxSizer *xr = new wxBoxSizer(wxHORIZONTAL);
  xr->Add(label(xb, "XTE Distance:"), 0, kCentred, 2);
  xr->Add(field(xb, 11817), 0, kCentred, 2);
  xr->Add(makeChoice(xb, 11818, AlarmUnitNamesFive, 5, 0), 0, kCentred, 2);
  xte->Add(xr, 0, wxALL, 2);
  return xte;
}

// The "CPA (Proximity)" box of the settings page.
static wxStaticBoxSizer *cpaBox(wxWindow *settings) {
  wxStaticBoxSizer *cpa = new wxStaticBoxSizer(wxVERTICAL, settings, _("CPA (Proximity)"));
  wxWindow *cb = cpa->GetStaticBox();
  cpa->Add(new wxCheckBox(cb, ID_LIM_CPA_ALARM, _("CPA/Proximity Alarm")), 0, wxALL, 2);
  wxFlexGridSizer *cg = new wxFlexGridSizer(2, 3, 2, 2);
  cg->Add(label(cb, "Minimal CPA:"), 0, kCentred, 2);
  cg->Add(field(cb, 11837), 0, kCentred, 2);
  cg->Add(makeChoice(cb, 11838, AlarmUnitNamesFive, 5, 0), 0, kCentred, 2);
  cg->Add(label(cb, "TCPA:"), 0, kCentred, 2);
  // The control works in whole minutes from 1 to 60, while the configuration holds seconds;
  // InitValues and OnLimTcpaUpdated convert.
  cg->Add(new wxSpinCtrl(cb, ID_LIM_TCPA, "10", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, 60, 10), 0,
          kCentred, 2);
  cg->Add(label(cb, "Minutes"), 0, kCentred, 2);
  cpa->Add(cg, 0, wxALL, 2);
  wxBoxSizer *cu = new wxBoxSizer(wxHORIZONTAL);
  cu->Add(label(cb, "My Ship Dimensions:"), 0, kCentred, 2);
  cu->Add(makeChoice(cb, 11844, AlarmUnitNamesTwo, 2, 0), 0, kCentred, 2);
  cpa->Add(cu, 0, wxALL, 2);
  // Four columns make two label and field pairs per row: bow and stern first, then port and
  // starboard.
  wxFlexGridSizer *dm = new wxFlexGridSizer(2, 4, 2, 2);
  dm->Add(label(cb, "To bow:"), 0, kCentred, 2);
  dm->Add(field(cb, 11840), 0, kCentred, 2);
  dm->Add(label(cb, "To stern:"), 0, kCentred, 2);
  dm->Add(field(cb, 11841), 0, kCentred, 2);
  dm->Add(label(cb, "To port:"), 0, kCentred, 2);
  dm->Add(field(cb, 11842), 0, kCentred, 2);
  dm->Add(label(cb, "To stbd.:"), 0, kCentred, 2);
  dm->Add(field(cb, 11843), 0, kCentred, 2);
  cpa->Add(dm, 0, wxALL, 2);
  wxBoxSizer *mm = new wxBoxSizer(wxHORIZONTAL);
  mm->Add(label(cb, "Ignore MMSI:"), 0, kCentred, 2);
  mm->Add(new wxTextCtrl(cb, ID_LIM_MMSI, wxEmptyString), 0, kCentred, 2);
  cpa->Add(mm, 0, wxALL, 2);
  return cpa;
}

// The "Data Input" box of the settings page.
static wxStaticBoxSizer *dataBox(wxWindow *settings) {
  wxStaticBoxSizer *dat = new wxStaticBoxSizer(wxHORIZONTAL, settings, _("Data Input"));
  dat->Add(label(dat->GetStaticBox(), "Lost Data Alarm:"), 0, kCentred, 2);
  dat->Add(makeChoice(dat->GetStaticBox(), 11856, AlarmChoices[ALARM_C_DATA].entries, 3, 0), 0, kCentred, 2);
  return dat;
}

// The "Settings" page: left "Arrival", "Depth", "Anchor"; right "XTE", "CPA (Proximity)", "Data Input".
static wxPanel *settingsPage(wxNotebook *book) {
  wxPanel *settings = new wxPanel(book, ID_ALARM_PAGE_SETTINGS);
  wxBoxSizer *cols = new wxBoxSizer(wxHORIZONTAL);
  settings->SetSizer(cols);
  // Two separate vertical sizers let the boxes of each column keep their own heights, where a grid
  // would align them row by row.
  wxBoxSizer *left = new wxBoxSizer(wxVERTICAL), *right = new wxBoxSizer(wxVERTICAL);
  cols->Add(left, 0, wxALL, 3);
  cols->Add(right, 0, wxALL, 3);
  left->Add(arrivalBox(settings), 0, wxEXPAND | wxALL, 3);
  left->Add(depthBox(settings), 0, wxEXPAND | wxALL, 3);
  left->Add(anchorBox(settings), 0, wxEXPAND | wxALL, 3);
  right->Add(xteBox(settings), 0, wxEXPAND | wxALL, 3);
  right->Add(cpaBox(settings), 0, wxEXPAND | wxALL, 3);
  right->Add(dataBox(settings), 0, wxEXPAND | wxALL, 3);
  return settings;
}

void alarmFrame::CreateControls() {
  wxPanel *panel = new wxPanel(this, ID_ALARM_PANEL);
  wxBoxSizer *top = new wxBoxSizer(wxVERTICAL);
  panel->SetSizer(top);
  wxNotebook *book = new wxNotebook(panel, ID_ALARM_NOTEBOOK);
  top->Add(book, 1, wxEXPAND | wxALL, 5);

  // The alarms page must stay first, because ShowAlarms brings it up as page 0.
  book->AddPage(alarmsPage(book), _("Alarms"), true);
  book->AddPage(settingsPage(book), _("Settings"), false);

  wxBoxSizer *bottom = new wxBoxSizer(wxHORIZONTAL);
  bottom->Add(new wxCheckBox(panel, ID_ALARM_ONTOP, _("Stay On Top")), 0, kCentred, 5);
  bottom->AddStretchSpacer();
  bottom->Add(new wxButton(panel, wxID_CLOSE, _("&Close")), 0, wxALL, 5);
  top->Add(bottom, 0, wxEXPAND);

  wxBoxSizer *frame = new wxBoxSizer(wxVERTICAL);
  frame->Add(panel, 1, wxEXPAND);
  SetSizer(frame);
  // Fits the frame to its contents and makes that its minimum size, so it has to follow the
  // building of both pages.
  frame->SetSizeHints(this);
  CentreOnParent();
  wxAcceleratorEntry keys[1];
  // Ctrl+W becomes the wxID_CANCEL command and so reaches OnCancel, which closes the window, while
  // the Close button only hides it.
  keys[0].Set(wxACCEL_CTRL, 'W', wxID_CANCEL);
  wxAcceleratorTable table(1, keys);
  SetAcceleratorTable(table);

  // The lights and values are set before viewsReady, so a tick cannot draw into a window that is
  // still being filled.
  InitAlarmViews();
  InitValues();
  view.viewsReady = 1;
}

// ---- Display ----

void alarmFrame::ApplyView() {
  // Handles only the changes marked for each alarm and clears the marks afterwards, so a tick that
  // changes nothing leaves the controls untouched and causes no repaint.
  for (int k = 0; k < ALARM_V_COUNT; k++) {
    const alarm_kind_st *kind = &AlarmKinds[k];
    if (view.changes[k] & ALARM_CH_STATUS) {
      wxStaticText *t = wxDynamicCast(FindWindow(kind->status_id), wxStaticText);
      if (t) t->SetLabel(mxLabel(view.status[k]));
    }
    if (view.changes[k] & ALARM_CH_PICTURE) {
      wxStaticBitmap *light = wxDynamicCast(FindWindow(kind->light_id), wxStaticBitmap);
      // Usable picture numbers are 1 to 20. For 0, a number outside that range or a picture that
      // is not present, the light keeps the bitmap it has.
      int pic = view.picture[k];
      if (!light) view.lights[k].count = 0;
      else if (pic > 0 && pic < 21 && AlarmIcons[pic]) light->SetBitmap(*AlarmIcons[pic]);
    }
    view.changes[k] = 0;
  }
}

// Draws at once instead of waiting for the next tick. ApplyView also carries out any other changes
// still marked.
void alarmFrame::SetLight(int k, int state) {
  AlarmViewSetLight(&view, k, state);
  ApplyView();
}

void alarmFrame::InitAlarmViews() {
  // Bit i stands for picture i, so pictures 1 and 3 alone would give 2 + 8 = 10. The mask is
  // complete before the first light is set, so the view can take account of pictures that are
  // absent.
  view.pictures_present = 0;
  for (int i = 1; i < 21; i++)
    if (AlarmIcons[i]) view.pictures_present |= 1u << i;
  for (int k = 0; k < ALARM_V_COUNT; k++) AlarmViewSetLight(&view, k, ALARM_LIGHT_OFF);
  ApplyView();
  SetInfoIcons();
}

void alarmFrame::processAlarms(ship_st *ship) {
  if (!view.viewsReady || !ship || !Conf()) return;
  // The new state is drawn before the window is raised, so a window that pops up already shows the
  // alarm that caused it.
  int raised = AlarmViewTick(&view, ship, Conf()->LAF);
  ApplyView();
  if (raised) ShowAlarms();
}

int alarmFrame::InitSoundPath(const char *folder) { return AlarmViewLoadSounds(&view, folder); }

void alarmFrame::ShowAlarms() {
  Show(true);
  Layout();
  // Passing false also ticks the Stay On Top box, so the user can see the state and switch it off
  // again.
  SetOnTop(true, false);
  wxNotebook *book = wxDynamicCast(FindWindow(ID_ALARM_NOTEBOOK), wxNotebook);
  // ChangeSelection switches the page without sending the page events that SetSelection would
  // send.
  if (book) book->ChangeSelection(0);
  Raise();
}

void alarmFrame::SetOnTop(bool on, bool fromCheckBox) {
  mxWindowSetOnTop(this, on);
  // Stay On Top keeps it above the instrument windows too.
  WinStackSetTopmost(this, on);
  // After a click the box already shows the new state; for other callers it is brought into line
  // below. SetValue sends no event, so this does not come back through OnAlarmsOntopClick.
  if (fromCheckBox) return;
  wxCheckBox *c = wxDynamicCast(FindWindow(ID_ALARM_ONTOP), wxCheckBox);
  if (c) c->SetValue(on);
}

void alarmFrame::SetIcon(int k) {
  nmea_conf_st *c = Conf();
  // A palette number outside 0 to 3 falls back to set 0. If that set is not loaded, the icon stays
  // as it is.
  icon_set_st *set = COMIcons[palette >= 0 && palette <= 3 ? palette : 0];
  if (!set || !c) return;
  const alarm_kind_st *kind = &AlarmKinds[k];
  // Either the alarm bit or the chime bit counts as switched on and selects the combined form of
  // the symbol.
  bool on = (c->LAF & (kind->alarm_bit | kind->chime_bit)) != 0;
  wxBitmap *b = on ? S57IconCombine2Bitmap(set, kind->symbol, 1, true) : S57Icon2Bitmap(set, kind->symbol, true);
  if (!b) return;
  wxStaticBitmap *icon = wxDynamicCast(FindWindow(kind->icon_id), wxStaticBitmap);
  if (icon) icon->SetBitmap(*b);
  // The bitmap made above belongs to this method. The control keeps its own reference to the image
  // data, so deleting the object here does not affect the display.
  delete b;
}

void alarmFrame::SetInfoIcons(int index) {
  // An index outside 0 to 3 keeps the current palette, so the call then only redraws the icons
  // from the present settings.
  if (index >= 0 && index <= 3) palette = index;
  for (int k = 0; k < ALARM_V_COUNT; k++) SetIcon(k);
}

// ---- Settings values ----

void alarmFrame::ShowField(int f) {
  wxTextCtrl *t = wxDynamicCast(FindWindow(AlarmFields[f].text_id), wxTextCtrl);
  if (!t || !Conf()) return;
  char text[64];
  AlarmFieldShow(Conf(), f, text, sizeof text);
  // ChangeValue sends no text event. SetValue would run OnFieldText, which would read the
  // formatted text back into the configuration and raise the change bit.
  t->ChangeValue(text);
  // The offset is shown relative to the keel or the waterline, so its reference choice is updated
  // together with the number.
  if (f == ALARM_F_OFFSET) {
    wxChoice *ref = wxDynamicCast(FindWindow(ID_LIM_SNDOFF_FROM), wxChoice);
    if (ref) ref->SetSelection(AlarmOffsetIsKeel(Conf()) ? 0 : 1);
  }
}

// Rewrites the fields from the configuration, not from the text they show, so switching units back
// and forth does not build up rounding errors from the displayed numbers.
void alarmFrame::ShowFieldsOfUnit(int unit) {
  for (int f = 0; f < ALARM_F_COUNT; f++)
    if (AlarmFields[f].unit == unit) ShowField(f);
}

void alarmFrame::SetIgnoreMMSI() {
  wxTextCtrl *t = wxDynamicCast(FindWindow(ID_LIM_MMSI), wxTextCtrl);
  if (!t || !Conf()) return;
  char text[16];
  AlarmMMSIShow(Conf(), text, sizeof text);
  // As in ShowField, ChangeValue keeps this from triggering the handler of the same field, which
  // itself calls this method.
  t->ChangeValue(text);
}

void alarmFrame::SetAnchorPos() {
  if (!Conf()) return;
  char lat[42], lon[42];
  // One size serves both buffers, so lat and lon must keep equal lengths. The result tells whether
  // the Set button may be used.
  int enabled = AlarmAnchorShow(Conf(), lat, lon, sizeof lat);
  wxTextCtrl *a = wxDynamicCast(FindWindow(ID_LIM_ANCHOR_LAT), wxTextCtrl);
  wxTextCtrl *b = wxDynamicCast(FindWindow(ID_LIM_ANCHOR_LON), wxTextCtrl);
  if (a) a->ChangeValue(wxString::FromUTF8(lat));
  if (b) b->ChangeValue(wxString::FromUTF8(lon));
  wxWindow *set = FindWindow(ID_LIM_ANCHOR_SET);
  if (set) set->Enable(enabled != 0);
}

// Goes one way, from the configuration to the controls, and can be repeated. Without a
// configuration the controls keep their starting values.
void alarmFrame::InitValues() {
  nmea_conf_st *c = Conf();
  if (!c) return;
  for (int u = 0; u < ALARM_U_COUNT; u++) {
    wxChoice *ch = wxDynamicCast(FindWindow(AlarmUnits[u].choice_id), wxChoice);
    // The configuration stores a unit code, not a list position, so the code is converted here and
    // turned back by AlarmUnitCode in GetUnits.
    if (ch) ch->SetSelection(AlarmUnitIndex(AlarmUnits[u].kind, *AlarmUnitCodePtr(c, u)));
  }
  for (int i = 0; i < ALARM_C_COUNT; i++) {
    wxChoice *ch = wxDynamicCast(FindWindow(AlarmChoices[i].choice_id), wxChoice);
    // These choices have no fields of their own: their positions are worked out from bits in LAF.
    if (ch) ch->SetSelection(AlarmChoiceIndex(i, c->LAF));
  }
  // Each pair is a check box and the LAF bit that it shows.
  static const int boxes[4][2] = {{ID_LIM_DEPTH_ALARM, NMEA_LAF_DEPTH}, {ID_LIM_ANCHOR_ALARM, NMEA_LAF_ANCHOR},
                                  {ID_LIM_XTE_ALARM, NMEA_LAF_XTE}, {ID_LIM_CPA_ALARM, NMEA_LAF_CPA}};
  for (const auto &b : boxes) {
    wxCheckBox *cb = wxDynamicCast(FindWindow(b[0]), wxCheckBox);
    if (cb) cb->SetValue((c->LAF & b[1]) != 0);
  }
  wxSpinCtrl *tcpa = wxDynamicCast(FindWindow(ID_LIM_TCPA), wxSpinCtrl);
  // Seconds to whole minutes: 600 gives 10, and 90 gives 1 because the division drops the rest.
  if (tcpa) tcpa->SetValue(c->LCPT / 60);
  for (int f = 0; f < ALARM_F_COUNT; f++) ShowField(f);
  SetAnchorPos();
  SetIgnoreMMSI();
}

void alarmFrame::GetUnits() {
  nmea_conf_st *c = Conf();
  if (!c) return;
  for (int u = 0; u < ALARM_U_COUNT; u++) {
    wxChoice *ch = wxDynamicCast(FindWindow(AlarmUnits[u].choice_id), wxChoice);
    // A missing control gives -1, and only codes above 0 are stored, so the configuration then
    // keeps the unit it had.
    int code = ch ? AlarmUnitCode(AlarmUnits[u].kind, ch->GetSelection()) : -1;
    if (code > 0) *AlarmUnitCodePtr(c, u) = code;
  }
}

// Brings the box, the radius, the position and the icon into line with the configuration, for when
// the anchor settings were changed other than through these controls.
void alarmFrame::updateAnchor() {
  wxCheckBox *cb = wxDynamicCast(FindWindow(ID_LIM_ANCHOR_ALARM), wxCheckBox);
  if (cb && Conf()) cb->SetValue((Conf()->LAF & NMEA_LAF_ANCHOR) != 0);
  ShowField(ALARM_F_ANCHOR);
  SetAnchorPos();
  SetIcon(ALARM_V_ANCHOR);
}

void alarmFrame::SetChange(int32_t bits) {
  ship_st *s = Ship();
  if (!s || !bits) return;
  // Adding bits reads and rewrites the whole word, so it is done under the lock; otherwise bits
  // set elsewhere at the same moment could be lost.
  ShipGuiLock(s);
  s->flags |= bits;
  ShipGuiUnlock(s);
}

// ---- Handlers ----

void alarmFrame::OnDismiss(wxCommandEvent &event) {
  ship_st *s = Ship();
  if (!s) return;
  for (int k = 0; k < ALARM_V_COUNT; k++) {
    if (AlarmKinds[k].dismiss_id != event.GetId()) continue;
    // Dismissing is only a request: the bit is set in the ship's record of this alarm, and nothing
    // in the window changes here. The view picks up the outcome on a tick.
    ShipGuiLock(s);
    ((ship_alarm_st *)AlarmViewRecord(s, k))->flags |= ALARM_DISMISS_ASK;
    ShipGuiUnlock(s);
  }
}

void alarmFrame::OnFieldText(wxCommandEvent &event) {
  nmea_conf_st *c = Conf();
  if (!c) return;
  for (int f = 0; f < ALARM_F_COUNT; f++) {
    if (AlarmFields[f].text_id != event.GetId()) continue;
    wxChoice *ref = wxDynamicCast(FindWindow(ID_LIM_SNDOFF_FROM), wxChoice);
    // Anything but selection 1, including no selection or no control, counts as measured from the
    // keel.
    int keel = !ref || ref->GetSelection() != 1;
    wxString text = event.GetString();
    // This runs on every edit of the text, not just when typing ends. Refused text is replaced
    // with the value still held in the configuration.
    if (AlarmFieldRead(c, f, text.utf8_str(), keel) == ALARM_READ_REFUSED) ShowField(f);
    SetChange(AlarmFields[f].change);
  }
}

void alarmFrame::OnUnitSelected(wxCommandEvent &event) {
  // The new unit must be stored first, because ShowField formats by the configuration and not by
  // the choice control.
  GetUnits();
  for (int u = 0; u < ALARM_U_COUNT; u++)
    if (AlarmUnits[u].choice_id == event.GetId()) ShowFieldsOfUnit(u);
}

void alarmFrame::OnLafChoice(wxCommandEvent &event) {
  nmea_conf_st *c = Conf();
  if (!c) return;
  for (int i = 0; i < ALARM_C_COUNT; i++) {
    if (AlarmChoices[i].choice_id != event.GetId()) continue;
    if (i == ALARM_C_MODE) {
      ship_st *s = Ship();
      // The arrival mode goes to the ship as well, so the LAF change, the copying of the settings
      // and the flag are done under one lock, and the ship does not see them half done. Without a
      // ship only the configuration changes.
      if (s) ShipGuiLock(s);
      c->LAF = AlarmChoiceApply(i, event.GetSelection(), c->LAF);
      if (s) {
        shipUpdateConf(s, c);
        s->flags |= 0x400;  // arrival settings changed
        ShipGuiUnlock(s);
      }
      continue;
    }
    c->LAF = AlarmChoiceApply(i, event.GetSelection(), c->LAF);
    // Arrival and lost data are switched on by a choice instead of a check box, so their icons are
    // redrawn here.
    if (i == ALARM_C_NOTIFY) SetIcon(ALARM_V_ARRIVAL);
    if (i == ALARM_C_DATA) SetIcon(ALARM_V_DATA);
  }
}

void alarmFrame::OnLimSndofftFromSelected(wxCommandEvent &event) {
  // Any selection but 1 means the keel, the same rule that OnFieldText uses when it reads the
  // offset.
  AlarmOffsetFrom(Conf(), event.GetSelection() != 1);
}

void alarmFrame::OnAlarmCheck(wxCommandEvent &event) {
  nmea_conf_st *c = Conf();
  if (!c) return;
  // Three boxes share this handler, and an ID that is neither depth nor XTE is taken as CPA.
  // Another box bound here would need its own case, here and in the icon choice below.
  int bit = event.GetId() == ID_LIM_DEPTH_ALARM ? NMEA_LAF_DEPTH : event.GetId() == ID_LIM_XTE_ALARM ? NMEA_LAF_XTE
                                                                                                   : NMEA_LAF_CPA;
  if (event.IsChecked()) c->LAF |= bit;
  else c->LAF &= ~bit;
  SetIcon(bit == NMEA_LAF_DEPTH ? ALARM_V_DEPTH : bit == NMEA_LAF_XTE ? ALARM_V_XTE : ALARM_V_CPA);
}

void alarmFrame::OnLimAnchorAlarmClick(wxCommandEvent &event) {
  // With a ship, the ship's own function switches the alarm; without one, only the LAF bit is
  // changed. Icon and position are then read again in both cases, since switching may have altered
  // them.
  ship_st *s = Ship();
  if (s) {
    // shipAnchorSet takes the own-ship mutex itself; inside the tick's update it only counts.
    shipAnchorSet(s, event.IsChecked() ? 1 : 0);
  } else if (Conf()) {
    if (event.IsChecked()) Conf()->LAF |= NMEA_LAF_ANCHOR;
    else Conf()->LAF &= ~NMEA_LAF_ANCHOR;
  }
  SetIcon(ALARM_V_ANCHOR);
  SetAnchorPos();
}

void alarmFrame::OnLimAnchorSetClick(wxCommandEvent &) {
  nmea_conf_st *c = Conf();
  if (!c) return;
  char text[42];
  // The dialog opens with this text, so the user can edit a position instead of typing it from
  // nothing.
  AlarmAnchorDefault(c, text, sizeof text);
  wxTextEntryDialog dlg(this, _("Enter new coordinates:"), _("Anchor Position"), wxString::FromUTF8(text),
                        wxOK | wxCANCEL | wxCENTRE);
  // This window may itself be set to stay on top and would then cover its own dialog.
  mxWindowSetOnTop(&dlg, true);
  if (dlg.ShowModal() != wxID_OK) return;
  wxString typed = dlg.GetValue();
  if (AlarmAnchorRead(c, typed.utf8_str()) != 0) {
    ShowError(AlarmAnchorRefusedText);  // the anchor stays where it was
    return;
  }
  SetAnchorPos();
  // The ship is told only after the text was accepted; cancelling or a refused text returns
  // earlier and raises no flag.
  SetChange(SHIP_F_ANCHOR);
}

void alarmFrame::OnLimTcpaUpdated(wxSpinEvent &event) {
  if (!Conf()) return;
  // Minutes to seconds: 15 is stored as 900.
  Conf()->LCPT = event.GetPosition() * 60;
  SetChange(0x200);  // CPA settings changed
}

void alarmFrame::OnLimIgnoreMMSITextUpdated(wxCommandEvent &event) {
  nmea_conf_st *c = Conf();
  if (!c) return;
  wxString text = event.GetString();
  int rc = AlarmMMSIRead(c, text.utf8_str());
  // On refusal, or when the stored number has this value, the field is rewritten from the
  // configuration, replacing what was typed.
  if (rc == ALARM_READ_REFUSED || c->LCPIMMSI == 0xFFFFFFFFu) SetIgnoreMMSI();
  SetChange(0x200);
}

void alarmFrame::OnAlarmsOntopClick(wxCommandEvent &event) { SetOnTop(event.IsChecked(), true); }

// Hiding keeps the window and its controls, so ticks go on updating them and ShowAlarms can bring
// it back.
void alarmFrame::OnCloseClick(wxCommandEvent &) { Hide(); }

void alarmFrame::OnCancel(wxCommandEvent &) { Close(); }

void alarmFrame::OnKeyDown(wxKeyEvent &event) {
  // Lets the key event climb up to four parent levels, and Skip passes it on to the normal
  // handling, so typing in the fields still works.
  event.ResumePropagation(4);
  event.Skip();
}
