// The advanced serial settings dialog: a caution, the loopback box and the flow control choice.
#include "ui/cportsioadv.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

// Edits serial settings that belong to the caller. SetConf shows them and keeps the pointer, OK
// writes the controls back through it, and Cancel leaves them as they were. The settings must
// therefore outlive the dialog's use, and SetConf must follow Create because it finds the controls
// by id. Both buttons use EndModal, so the dialog has to be run modally.
wxIMPLEMENT_DYNAMIC_CLASS(advSioDialog, wxDialog);

wxBEGIN_EVENT_TABLE(advSioDialog, mxDialog)
  EVT_BUTTON(wxID_OK, advSioDialog::OnOkClick)
  EVT_BUTTON(wxID_CANCEL, advSioDialog::OnCancelClick)
wxEND_EVENT_TABLE()

advSioDialog::advSioDialog() { Init(); }

advSioDialog::advSioDialog(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos,
                           const wxSize &size, long style) {
  Init();
  Create(parent, id, caption, pos, size, style);
}

void advSioDialog::Init() {
  // Stays null until SetConf gets settings; GetConf then writes nothing, even on OK.
  conf = nullptr;
  sizeHints = true;
}

// Keeps command events of these controls from travelling up to the parent window's handlers.
void advSioDialog::BeforeCreate() { SetExtraStyle(wxWS_EX_BLOCK_EVENTS); }

void advSioDialog::CreateControls() {
  wxBoxSizer *top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  wxStaticBoxSizer *caution = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, _("Caution")), wxHORIZONTAL);
  top->Add(caution, 0, wxEXPAND | wxALL, 5);
  caution->Add(new wxStaticText(this, wxID_STATIC,
                                _("Users are strongly advised not to modify\nthese advanced serial port settings.")),
               0, wxALL, 5);
  wxStaticBoxSizer *settings = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, _("Settings")), wxVERTICAL);
  top->Add(settings, 0, wxEXPAND | wxALL, 5);
  settings->Add(new wxCheckBox(this, ID_SIOADV_LOOPBACK, _("Loopback (requires Input and Mux Out)")), 0, wxALL, 5);
  wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
  settings->Add(row, 0, wxEXPAND, 0);
  row->Add(new wxStaticText(this, wxID_STATIC, _("Flow control:")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  wxArrayString items;
  // The order of the items is the stored value: index 0, 1 or 2 goes into conf->flow as it is.
  // Reordering them would change what saved settings mean.
  items.Add(_("None"));
  items.Add(_("RTS/CTS"));
  items.Add(_("DTR/DSR"));
  wxChoice *flow = new wxChoice(this, ID_SIOADV_FLOW, wxDefaultPosition, wxDefaultSize, items);
  // A new wxChoice has nothing selected, so "None" is chosen explicitly.
  flow->SetSelection(0);
  row->Add(flow, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  wxBoxSizer *buttons = new wxBoxSizer(wxHORIZONTAL);
  top->Add(buttons, 0, wxEXPAND | wxALL, 5);
  buttons->Add(5, 5, 1, wxALL, 0);
  buttons->Add(new wxButton(this, wxID_CANCEL, _("Cancel")), 0, wxALL, 5);
  buttons->Add(new wxButton(this, wxID_OK, _("OK")), 0, wxALL, 5);
}

void advSioDialog::SetConf(sioadv_conf_st *c) {
  if (!c) return;
  conf = c;
  wxCheckBox *loop = Control<wxCheckBox>(ID_SIOADV_LOOPBACK);
  wxChoice *flow = Control<wxChoice>(ID_SIOADV_FLOW);
  if (loop) loop->SetValue(c->loopback != 0);
  // A value other than 1 or 2 is shown as "None": a flow of 7 selects item 0, and OK then stores
  // 0.
  if (flow) flow->SetSelection(c->flow == 2 ? 2 : c->flow == 1 ? 1 : 0);
}

void advSioDialog::GetConf() {
  if (!conf) return;
  wxCheckBox *loop = Control<wxCheckBox>(ID_SIOADV_LOOPBACK);
  wxChoice *flow = Control<wxChoice>(ID_SIOADV_FLOW);
  conf->loopback = loop && loop->GetValue() ? 1 : 0;
  int sel = flow ? flow->GetSelection() : 0;
  // GetSelection gives -1 when nothing is selected, which is stored as 0.
  conf->flow = sel == 2 ? 2 : sel == 1 ? 1 : 0;
}

void advSioDialog::OnOkClick(wxCommandEvent &) {
  // The settings are written before the modal loop ends, so the caller finds them updated when
  // ShowModal returns wxID_OK.
  GetConf();
  EndModal(wxID_OK);
}

void advSioDialog::OnCancelClick(wxCommandEvent &) { EndModal(wxID_CANCEL); }

wxBitmap advSioDialog::GetBitmapResource(const wxString &) { return wxNullBitmap; }

wxIcon advSioDialog::GetIconResource(const wxString &) { return wxNullIcon; }
