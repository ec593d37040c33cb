// The text viewer window: layout, file loading through the window-free text rules, closing.
#include "ui/textframe.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <string.h>

#include "uirules/textrules.h"

// Builds a frame that holds one read-only text control and a Close button, and fills the control
// from a file or from strings passed in. The setters and GetText look the control up by its id, so
// they have an effect on the text only once Create has built the controls. The button and Ctrl+W
// carry different ids but end in the same handler.
wxIMPLEMENT_CLASS(TextFrame, wxFrame);

wxBEGIN_EVENT_TABLE(TextFrame, wxFrame)
  EVT_BUTTON(wxID_CLOSE, TextFrame::OnCloseClick)
  EVT_MENU(wxID_CANCEL, TextFrame::OnCloseClick)
wxEND_EVENT_TABLE()

TextFrame::TextFrame() { Init(); }

TextFrame::TextFrame(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &pos, const wxSize &size,
                     long style) {
  Init();
  Create(parent, id, title, pos, size, style);
}

// Ctrl+W arrives as a menu command with wxID_CANCEL, which the event table sends to OnCloseClick.
// If the base frame fails, no controls are made.
bool TextFrame::Create(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &pos,
                       const wxSize &size, long style) {
  if (!wxFrame::Create(parent, id, title, pos, size, style)) return false;
  CreateControls();
  Centre(wxBOTH);
  wxAcceleratorEntry keys[1];
  keys[0].Set(wxACCEL_CTRL, (int)'W', wxID_CANCEL);
  wxAcceleratorTable table(1, keys);
  SetAcceleratorTable(table);
  return true;
}

void TextFrame::CreateControls() {
  wxBoxSizer *top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  wxPanel *panel = new wxPanel(this, ID_TEXTFRAME_PANEL, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
  top->Add(panel, 1, wxEXPAND);
  wxBoxSizer *box = new wxBoxSizer(wxVERTICAL);
  panel->SetSizer(box);
  wxTextCtrl *text = new wxTextCtrl(panel, ID_TEXTFRAME_TEXT, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                    wxTE_MULTILINE | wxTE_READONLY);
  box->Add(text, 1, wxEXPAND | wxALL, 5);
  wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
  box->Add(row, 0, wxEXPAND | wxRIGHT | wxTOP | wxBOTTOM, 5);
  // The stretch spacer takes the spare width and so pushes the Close button to the right edge.
  row->AddStretchSpacer(1);
  row->Add(new wxButton(panel, wxID_CLOSE, _("&Close")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

// A failed load that still yields a title shows that title over an empty text, so the previous
// file's contents do not stay under a new name. With neither success nor a title, the window is
// left alone. The view is zeroed first and freed on both paths.
void TextFrame::SetFile(const char *path) {
  text_view_st view;
  memset(&view, 0, sizeof view);
  int rc = TextViewLoad(path, &view);
  if (rc == 0 || view.title) {
    SetTitle(wxString::FromUTF8(view.title ? view.title : ""));
    wxTextCtrl *text = wxDynamicCast(FindWindow(ID_TEXTFRAME_TEXT), wxTextCtrl);
    if (text) {
      // Blanked text is plain ASCII; checked UTF-8 decodes as such.
      wxString shown = view.text ? (view.utf8 ? wxString::FromUTF8(view.text, view.text_len)
                                              : wxString::FromAscii(view.text, view.text_len))
                                 : wxString();
      text->ChangeValue(shown);
      text->ShowPosition(0);
    }
  }
  TextViewFree(&view);
}

void TextFrame::SetText(const char *text, const char *title) {
  if (title) SetTitle(wxString::FromUTF8(title));
  // Before Create there is no such control, so the lookup gives null and the text is dropped.
  wxTextCtrl *field = wxDynamicCast(FindWindow(ID_TEXTFRAME_TEXT), wxTextCtrl);
  if (text && field) field->ChangeValue(wxString::FromUTF8(text));
}

wxString TextFrame::GetText() const {
  wxTextCtrl *field = wxDynamicCast(FindWindow(ID_TEXTFRAME_TEXT), wxTextCtrl);
  return field ? field->GetValue() : wxString();
}

wxBitmap TextFrame::GetBitmapResource(const wxString &) { return wxNullBitmap; }

wxIcon TextFrame::GetIconResource(const wxString &) { return wxNullIcon; }

void TextFrame::OnCloseClick(wxCommandEvent &) { Close(false); }
