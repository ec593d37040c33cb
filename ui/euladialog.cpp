// The agreement dialog: picture, two labels, the text, Accept and Decline; nothing else closes it.
#include "ui/euladialog.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "uirules/eulatext.h"
#include "ui/wxmisc.h"

// Shows a licence text and reports the user's choice as the modal result. The constructor with
// arguments sets the defaults with Init and then calls Create; CreateControls builds the widgets
// under fixed window ids. The setters later find those widgets by id, so they do nothing visible
// for a control that does not exist. The text arrives as compressed bytes and is inflated on its
// way into the read-only field. Either button ends the modal loop with its own id, which ShowModal
// hands to the caller.
wxIMPLEMENT_DYNAMIC_CLASS(licenseDialog, wxDialog);

wxBEGIN_EVENT_TABLE(licenseDialog, mxDialog)
  EVT_CLOSE(licenseDialog::OnCloseWindow)
  EVT_CHAR(licenseDialog::OnChar)
  EVT_BUTTON(ID_LICENSE_ACCEPT, licenseDialog::OnLicenseAcceptClick)
  EVT_BUTTON(ID_LICENSE_DECLINE, licenseDialog::OnLicenseDeclineClick)
wxEND_EVENT_TABLE()

licenseDialog::licenseDialog() { Init(); }

licenseDialog::licenseDialog(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos,
                             const wxSize &size, long style) {
  Init();
  Create(parent, id, caption, pos, size, style);
}

void licenseDialog::Init() { sizeHints = true; }

// This style stops the buttons' command events from climbing past the dialog to the parent
// window's handlers.
void licenseDialog::BeforeCreate() { SetExtraStyle(wxWS_EX_BLOCK_EVENTS); }

void licenseDialog::CreateControls() {
  wxPanel *panel = nullptr;
  wxBoxSizer *col = AddMainPanel(ID_LICENSE_PANEL, &panel);
  wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
  col->Add(row, 0, wxEXPAND | wxALL, 5);
  wxStaticBitmap *picture = new wxStaticBitmap(panel, ID_LICENSE_BITMAP, GetBitmapResource("wj_eula"));
  row->Add(picture, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  wxBoxSizer *labels = new wxBoxSizer(wxVERTICAL);
  row->Add(labels, 1, 0, 0);
  wxStaticText *title = new wxStaticText(panel, ID_LICENSE_TITLE, _("Thank you for choosing a Meridel product!"));
  labels->Add(title, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  wxStaticText *second = new wxStaticText(
      panel, ID_LICENSE_LABEL,
      _("   Please read the accompanying agreement carefully before using \nthe Program. By selecting \"Accept\" below "
        "or using the Program, you agree \nto accept the terms of this agreement. If you select \"Decline\", the "
        "Program\nwill close and you will not be able to use the Program.\n"));
  labels->Add(second, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  wxTextCtrl *text = new wxTextCtrl(panel, ID_LICENSE_TEXT, wxEmptyString, wxDefaultPosition, wxSize(-1, 250),
                                    wxTE_MULTILINE | wxTE_READONLY);
  // The text is the only item in the column with a non-zero proportion, so it takes all the spare
  // height when the dialog grows.
  col->Add(text, 2, wxEXPAND | wxALL, 5);
  wxBoxSizer *buttons = new wxBoxSizer(wxHORIZONTAL);
  col->Add(buttons, 0, wxEXPAND | wxALL, 5);
  buttons->Add(new wxButton(panel, ID_LICENSE_ACCEPT, _("Accept")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  // A stretching spacer keeps Accept at the left edge and Decline at the right.
  buttons->Add(5, 5, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  buttons->Add(new wxButton(panel, ID_LICENSE_DECLINE, _("Decline")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

void licenseDialog::setLabels(const char *title, const char *second) {
  wxStaticText *t = Control<wxStaticText>(ID_LICENSE_TITLE);
  wxStaticText *s = Control<wxStaticText>(ID_LICENSE_LABEL);
  if (t) t->SetLabel(mxLabel(title));
  if (s) s->SetLabel(mxLabel(second));
  wxWindow *panel = FindWindow(ID_LICENSE_PANEL);
  // New labels can need more or fewer lines, so the panel is laid out again before the repaint.
  if (panel) panel->Layout();
  Refresh();
}

// A null bitmap hides the picture, and the new layout gives its room to the labels. The pointer is
// not kept.
void licenseDialog::setImage(wxBitmap *bitmap) {
  wxStaticBitmap *picture = Control<wxStaticBitmap>(ID_LICENSE_BITMAP);
  if (picture) {
    if (bitmap) {
      picture->SetBitmap(*bitmap);
      picture->Show();
    } else {
      picture->Hide();
    }
  }
  wxWindow *panel = FindWindow(ID_LICENSE_PANEL);
  if (panel) panel->Layout();
  Refresh();
}

void licenseDialog::setText(const unsigned char *data, int compressed, int plain) {
  if (trySetText(data, compressed, plain) != 0) {
    // _exit skips the exit handlers and does not write out stdio buffers, so pending output is
    // flushed first.
    fflush(nullptr);
    _exit(1);
  }
}

int licenseDialog::trySetText(const unsigned char *data, int compressed, int plain) {
  char *text = nullptr;
  int rc = EulaInflate(data, compressed, plain, &text, nullptr);
  if (rc != 0) return rc;
  wxTextCtrl *field = Control<wxTextCtrl>(ID_LICENSE_TEXT);
  if (field) field->ChangeValue(wxString::FromUTF8(text));
  // The inflated buffer belongs to this method; the field already has its own converted copy.
  free(text);
  return 0;
}

wxBitmap licenseDialog::GetBitmapResource(const wxString &name) {
  if (name == "wj_eula") {
    wxBitmap *bmp = PNGData2Bitmap(eula_png_data, eula_png_data_len, eula_png_data_plain);
    if (bmp) {
      // The copy shares the reference-counted image data, so it stays valid after the heap object
      // is deleted. An unknown name or a failed decode ends in wxNullBitmap.
      wxBitmap copy = *bmp;
      delete bmp;
      return copy;
    }
  }
  return wxNullBitmap;
}

wxIcon licenseDialog::GetIconResource(const wxString &) { return wxNullIcon; }

bool licenseDialog::ShowToolTips() { return true; }

// Taking the event without Skip() keeps wxDialog's own close handling from running.
void licenseDialog::OnCloseWindow(wxCloseEvent &) {}

void licenseDialog::OnChar(wxKeyEvent &) {}

// EndModal needs a running ShowModal; the id passed here becomes its return value.
void licenseDialog::OnLicenseAcceptClick(wxCommandEvent &) { EndModal(ID_LICENSE_ACCEPT); }

void licenseDialog::OnLicenseDeclineClick(wxCommandEvent &) { EndModal(ID_LICENSE_DECLINE); }
