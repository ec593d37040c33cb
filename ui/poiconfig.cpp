// The POI settings dialog: layout, the type list with its check pictures, Erase, and the community login.
#include "ui/poiconfig.h"

#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/progdlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cairo.h>
#include <stdlib.h>
#include <string.h>

#include "base/conf.h"
#include "base/gtime.h"
#include "base/rc.h"
#include "poi/acclient.h"
#include "ui/toolframe.h"
#include "ui/wxmisc.h"

// Lets the user choose which POI types are shown, erase the data of one source and log in to its
// account. The constructor builds the controls and loads the type rows; double-clicks toggle those
// rows, and OK hands them to the manager. Erase and login act at once, so Cancel does not take
// them back. Both do nothing until SetSource has chosen a source, so it belongs between
// construction and ShowModal. The caller reads the changed member afterwards to learn whether data
// or visibility differ.
#define ID_STATIC_TEXT 5105

wxBEGIN_EVENT_TABLE(PoiConfig, wxDialog)
  EVT_BUTTON(ID_POICONF_AC_LOGIN, PoiConfig::OnPoiconfAcAuthClick)
  EVT_LIST_ITEM_ACTIVATED(ID_POICONF_TYPES, PoiConfig::OnPoiconfTypesItemActivated)
  EVT_BUTTON(ID_POICONF_ERASE, PoiConfig::OnPoiconfEraseClick)
  EVT_BUTTON(wxID_OK, PoiConfig::OnOkClick)
  EVT_BUTTON(wxID_CANCEL, PoiConfig::OnCancelClick)
wxEND_EVENT_TABLE()

int POIConfStatusCB(int stage, int total, int done, void *dialog) {
  // The void pointer must have been passed as a wxProgressDialog, since the cast is unchecked.
  // Without a dialog the work simply goes on, as 0 means continue.
  wxProgressDialog *d = (wxProgressDialog *)dialog;
  if (!d) return 0;
  char buf[64];
  int value = 0;
  const char *msg = POIProgressText(0, stage, total, done, &value, buf, sizeof buf);
  if (!msg) return 0;
  bool go = d->Update(value, wxString::FromUTF8(msg));
  // A refused update stops the work, except at stage 8, where the dialog's answer is ignored: go
  // false gives RC_CANCELLED at stage 3 but 0 at stage 8.
  return stage == 8 || go ? 0 : RC_CANCELLED;
}

PoiConfig::PoiConfig(wxWindow *parent, wxWindowID id, const wxString &caption, poi_mgr_st *m, conf_st *c)
    : mgr(m), conf(c) {
  // 1.
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  // The base was default-constructed without a window, which allows the extra style to be set
  // before the window is made here.
  wxDialog::Create(parent, id, caption, wxDefaultPosition, wxDefaultSize,
                   wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
  CreateControls();
  GetSizer()->SetSizeHints(this);
  Centre();
  // 3. The account page leaves the notebook, built but out of reach.
  wxNotebook *book = wxDynamicCast(FindWindow(ID_POICONF_BOOK), wxNotebook);
  // Page 0 is the account page because CreateControls adds it first, so the order of the AddPage
  // calls matters. RemovePage detaches the page without deleting it; it stays a child of the
  // notebook, so FindWindow still reaches its fields and it goes away with the notebook.
  account_page = book->GetPage(0);
  book->RemovePage(0);
  account_page->Hide();
  // 4.
  InitImages();
  // Comes after InitImages, whose list it attaches, and before SetTypesList, which writes into the
  // columns made here.
  InitTypesList();
  SetTypesList();
}

PoiConfig::~PoiConfig() {
  // SetImageList leaves ownership with the caller, so the dialog deletes the image list itself.
  delete images;
  free(rows);
}

void PoiConfig::CreateControls() {
  wxBoxSizer *top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  wxPanel *panel = new wxPanel(this, ID_POICONF_PANEL);
  top->Add(panel, 1, wxEXPAND);
  wxBoxSizer *ps = new wxBoxSizer(wxVERTICAL);
  panel->SetSizer(ps);
  wxNotebook *book = new wxNotebook(panel, ID_POICONF_BOOK, wxDefaultPosition, wxSize(300, 350));
  ps->Add(book, 1, wxEXPAND | wxALL, 5);

  // The account page.
  wxPanel *ac = new wxPanel(book, ID_POICONF_AC_PAGE);
  wxBoxSizer *as = new wxBoxSizer(wxVERTICAL);
  ac->SetSizer(as);
  wxBitmap logo(290, 75);
  {
    // The inner block ends the device context before the bitmap is used, as a bitmap should not
    // still be selected into a context when a control takes it.
    wxMemoryDC dc(logo);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetTextForeground(wxColour(0, 60, 120));
    dc.DrawText("ActiveCaptain", 90, 28);
  }
  as->Add(new wxStaticBitmap(ac, wxID_STATIC, logo), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  wxFlexGridSizer *g1 = new wxFlexGridSizer(2, 0, 0);
  g1->AddGrowableCol(1);
  as->Add(g1, 0, wxEXPAND);
  g1->Add(new wxStaticText(ac, ID_STATIC_TEXT, _("Username:")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  g1->Add(new wxTextCtrl(ac, ID_POICONF_AC_USER, ""), 0, wxALL | wxEXPAND, 5);
  g1->Add(new wxStaticText(ac, ID_STATIC_TEXT, _("Password:")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  g1->Add(new wxTextCtrl(ac, ID_POICONF_AC_PASSWD, "", wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD), 0,
          wxALL | wxEXPAND, 5);
  wxFlexGridSizer *g2 = new wxFlexGridSizer(2, 0, 0);
  g2->AddGrowableCol(1);
  as->Add(g2, 0, wxEXPAND);
  g2->Add(new wxStaticText(ac, ID_STATIC_TEXT, _("Logged in:")), 0, wxALL, 5);
  // The filler text reserves width for the layout, and wxST_NO_AUTORESIZE keeps that width when
  // InitSourceAC sets another label.
  g2->Add(new wxStaticText(ac, ID_POICONF_AC_LOGGED, "xxxxxxxxxxxxxxxxxxxx", wxDefaultPosition, wxDefaultSize,
                           wxST_NO_AUTORESIZE),
          0, wxALL, 5);
  g2->Add(new wxStaticText(ac, ID_STATIC_TEXT, _("Last update:")), 0, wxALL, 5);
  g2->Add(new wxStaticText(ac, ID_POICONF_AC_UPDATED, "xxxxxxxxxxxxxxxxxx"), 0, wxALL, 5);
  as->Add(5, 5, 1);
  as->Add(new wxButton(ac, ID_POICONF_AC_LOGIN, _("Login")), 0, wxALIGN_RIGHT | wxALL, 5);
  book->AddPage(ac, _("ActiveCaptain"));

  // The types page.
  wxPanel *tp = new wxPanel(book, ID_POICONF_TYPES_PAGE);
  wxBoxSizer *ts = new wxBoxSizer(wxVERTICAL);
  tp->SetSizer(ts);
  ts->Add(new wxListCtrl(tp, ID_POICONF_TYPES, wxDefaultPosition, wxSize(100, 100), wxLC_REPORT), 1,
          wxEXPAND | wxALL, 5);
  book->AddPage(tp, _("POI Types"));

  // The settings page.
  wxPanel *sp = new wxPanel(book, ID_POICONF_SETTINGS_PAGE);
  wxBoxSizer *ss = new wxBoxSizer(wxVERTICAL);
  sp->SetSizer(ss);
  wxStaticBoxSizer *box = new wxStaticBoxSizer(wxHORIZONTAL, sp, _("Erase Data"));
  ss->Add(box, 0, wxEXPAND | wxALL, 5);
  box->Add(5, 5, 1);
  box->Add(new wxStaticText(sp, ID_STATIC_TEXT, _("Erase database:")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  box->Add(new wxButton(sp, ID_POICONF_ERASE, _("Erase")), 0, wxALL, 5);
  box->Add(5, 5, 1);
  book->AddPage(sp, _("Settings"));

  wxBoxSizer *buttons = new wxBoxSizer(wxHORIZONTAL);
  ps->Add(buttons, 0, wxEXPAND);
  buttons->Add(5, 5, 1);
  buttons->Add(new wxButton(panel, wxID_OK, _("OK")), 0, wxALL, 5);
  buttons->Add(new wxButton(panel, wxID_CANCEL, _("Cancel")), 0, wxALL, 5);
}

// Builds two pictures whose positions carry the meaning: 0 is blank and 1 is a tick, matching the
// shown ? 1 : 0 used by the list code.
void PoiConfig::InitImages() {
  images = new wxImageList(16, 16, true, 2);
  for (int k = 0; k < 2; k++) {
    // A new ARGB32 surface starts fully transparent, so picture 0 needs no drawing.
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
    cairo_t *cr = cairo_create(s);
    if (k == 1) {
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_set_line_width(cr, 2.2);
      cairo_move_to(cr, 4, 4);
      cairo_line_to(cr, 8, 14);
      cairo_line_to(cr, 12, 5);
      cairo_stroke(cr);
    }
    cairo_destroy(cr);
    wxBitmap *b = CairoSurface2Bitmap(s, true);
    // If the conversion fails, a plain bitmap takes the slot, so a failure for picture 0 does not
    // move the tick to index 0.
    if (b) images->Add(*b);
    else images->Add(wxBitmap(16, 16));
    // The image list keeps its own copy, so the bitmap can go; deleting null is harmless.
    delete b;
    cairo_surface_destroy(s);
  }
}

void PoiConfig::InitTypesList() {
  wxListCtrl *lc = wxDynamicCast(FindWindow(ID_POICONF_TYPES), wxListCtrl);
  lc->InsertColumn(0, "Type", wxLIST_FORMAT_LEFT, 200);
  lc->InsertColumn(1, "Show", wxLIST_FORMAT_RIGHT, 35);
  lc->SetImageList(images, wxIMAGE_LIST_SMALL);
}

void PoiConfig::SetTypesList() {
  if (!mgr) return;
  wxListCtrl *lc = wxDynamicCast(FindWindow(ID_POICONF_TYPES), wxListCtrl);
  // The old rows and their count are dropped first, so if POITypeRows fails the list is empty and
  // the handlers see a row count of 0.
  free(rows);
  rows = nullptr;
  row_count = 0;
  lc->DeleteAllItems();
  char names[40][128];
  int n = POITypeRows(mgr, &rows, names, 40);
  if (n < 0) return;
  row_count = n;
  for (int i = 0; i < n; i++) {
    // List items and rows must stay in the same order, because the activation handler uses the
    // item index directly as the index into rows.
    long item = lc->InsertItem(i, wxString::FromUTF8(names[i]));
    lc->SetItem(item, 1, "", rows[i].shown ? 1 : 0);
  }
}

void PoiConfig::SetSource(int id) {
  if (!mgr || id < 0 || id >= mgr->source_count || !mgr->sources[id]) return;
  // Stores the pointer only; the account fields change when InitSourceAC runs.
  source = mgr->sources[id];
}

void PoiConfig::InitSourceAC() {
  // Everything is reset before the early return below, so a source without an account does not
  // show the values of an earlier one.
  wxDynamicCast(FindWindow(ID_POICONF_AC_LOGGED), wxStaticText)->SetLabel("N/A");
  wxDynamicCast(FindWindow(ID_POICONF_AC_UPDATED), wxStaticText)->SetLabel("N/A");
  wxDynamicCast(FindWindow(ID_POICONF_AC_USER), wxTextCtrl)->ChangeValue("");
  // The password field is never filled from storage: no password is kept.
  wxDynamicCast(FindWindow(ID_POICONF_AC_PASSWD), wxTextCtrl)->ChangeValue("");
  if (!source || POI_SRC_KIND(source->flags) != POI_KIND_AC || !source->account) return;
  ac_account_st *a = (ac_account_st *)source->account;
  if (a->user) wxDynamicCast(FindWindow(ID_POICONF_AC_USER), wxTextCtrl)->ChangeValue(wxString::FromUTF8(a->user));
  // A stored name alone only fills the input field; the source counts as logged in when a user
  // code is there too.
  if (a->user && a->usercode)
    wxDynamicCast(FindWindow(ID_POICONF_AC_LOGGED), wxStaticText)->SetLabel(mxLabel(a->user));
  // A zero time leaves the N/A set above.
  if (a->ts) {
    char text[128];
    Time2String(text, sizeof text, 4, (time_t)a->ts, conf ? conf->time_zone : 0, 0, conf && conf->clock_unit == 1, 0);
    wxDynamicCast(FindWindow(ID_POICONF_AC_UPDATED), wxStaticText)->SetLabel(mxLabel(text));
  }
}

void PoiConfig::OnPoiconfTypesItemActivated(wxListEvent &event) {
  int row = (int)event.GetIndex();
  // A zero result means nothing was toggled, so the picture is left alone and rows[row] is not
  // read.
  if (!POITypeRowToggle(mgr, rows, row_count, row)) return;
  wxListCtrl *lc = wxDynamicCast(FindWindow(ID_POICONF_TYPES), wxListCtrl);
  lc->SetItem(row, 1, "", rows[row].shown ? 1 : 0);
  lc->Refresh();
}

void PoiConfig::OnOkClick(wxCommandEvent &) {
  // changed is only ever raised here, so an earlier Erase still counts when no type was altered.
  if (mgr && POITypeRowsApply(mgr, rows, row_count) > 0) changed = true;
  // OK without any change ends like Cancel, so the caller has nothing to redraw.
  EndModal(changed ? wxID_OK : wxID_CANCEL);
}

// After an Erase this still returns wxID_CANCEL while changed is true, so callers must test
// changed and not the modal result.
void PoiConfig::OnCancelClick(wxCommandEvent &) { EndModal(wxID_CANCEL); }

void PoiConfig::OnPoiconfEraseClick(wxCommandEvent &) {
  if (!mgr || !(mgr->flags & POI_MGR_DBOPEN) || !source) return;
  wxString text =
      mxMsgText("All POI data from the currently selected source will be erased!\nDo you want to proceed?");
  if (mxMessage(this, text, "Confirm", wxYES_NO | wxICON_QUESTION) != wxYES) return;
  POIDBErase(mgr, source);
  // An account source shows its login and last update, so those labels are read again after the
  // erase.
  if (POI_SRC_KIND(source->flags) == POI_KIND_AC) InitSourceAC();
  changed = true;
}

void PoiConfig::OnPoiconfAcAuthClick(wxCommandEvent &) {
  if (!source || POI_SRC_KIND(source->flags) != POI_KIND_AC || !mgr) return;
  // The manager's data is set up on first need, before the request uses it.
  if (!(mgr->flags & POI_MGR_READY)) POIMgrInitData(mgr);
  wxTextCtrl *pw = wxDynamicCast(FindWindow(ID_POICONF_AC_PASSWD), wxTextCtrl);
  wxScopedCharBuffer user = wxDynamicCast(FindWindow(ID_POICONF_AC_USER), wxTextCtrl)->GetValue().utf8_str();
  std::string pass = (const char *)pw->GetValue().utf8_str();
  wxProgressDialog *d = new wxProgressDialog("ActiveCaptain Authentication", "Initializing", 101, this,
                                             wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_AUTO_HIDE);
  d->SetSize(250, -1);
  d->Update(0, "Initializing");
  int rc = ACRequestAuth(mgr, source, user.data(), pass.c_str(), POIConfStatusCB, d);
  // explicit_bzero is used because a compiler may drop a plain memset on a string about to die.
  // The empty check skips a pointless call.
  if (!pass.empty()) explicit_bzero(&pass[0], pass.size());
  // The typed password does not stay in the field either.
  pw->ChangeValue("");
  char buf[256];
  // On failure a box appears only if POIServiceMessage has a text for the code; a null text ends
  // quietly.
  if (rc == 0) InitSourceAC();
  else if (const char *m = POIServiceMessage(0, rc, nullptr, buf, sizeof buf))
    mxMessage(this, wxString::FromUTF8(m), "ActiveCaptain Error", wxOK | wxICON_ERROR);
  d->Destroy();
}
