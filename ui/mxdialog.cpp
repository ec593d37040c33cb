// The shared dialog skeleton.
#include "ui/mxdialog.h"

#include <wx/panel.h>
#include <wx/sizer.h>

#include "ui/toolframe.h"

// Splits dialog creation into steps, so the virtual hooks run on a fully constructed object and
// reach the derived class. CreateControls runs once the native window exists, and its sizer then
// decides the size; without a sizer the requested size stays. If the window cannot be made, the
// later steps are skipped.
wxBEGIN_EVENT_TABLE(mxDialog, wxDialog)
wxEND_EVENT_TABLE()

bool mxDialog::Create(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos,
                      const wxSize &size, long style) {
  BeforeCreate();
  if (!wxDialog::Create(parent, id, caption, pos, size, style)) return false;
  CreateControls();
  if (GetSizer()) {
    if (sizeHints) GetSizer()->SetSizeHints(this);
    else GetSizer()->Fit(this);
  }
  // Centring comes after fitting because it depends on the final size.
  Centre(wxBOTH);
  AfterCreate();
  return true;
}

wxBoxSizer *mxDialog::AddMainPanel(int panelId, wxPanel **panel) {
  wxBoxSizer *top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  wxPanel *p = new wxPanel(this, panelId, wxDefaultPosition, wxDefaultSize, wxNO_BORDER | wxTAB_TRAVERSAL);
  top->Add(p, 1, wxEXPAND, 0);
  wxBoxSizer *col = new wxBoxSizer(wxVERTICAL);
  p->SetSizer(col);
  if (panel) *panel = p;
  return col;
}

int mxDialog::Message(const wxString &text, const wxString &caption, long style) {
  return mxMessage(this, text, caption, style);
}
