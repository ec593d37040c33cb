// The HTML notice dialog; links open in the browser only for http and https addresses.
#include "ui/htmlnotice.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include "uirules/blockfit.h"
#include "base/browser.h"

// Shows an HTML text in a modal dialog: the controls must exist before SetHTML can fill them,
// clicked links pass an address check on their way to the browser, and Close ends the modal loop.
wxIMPLEMENT_DYNAMIC_CLASS(HTMLNotice, wxDialog);

wxBEGIN_EVENT_TABLE(HTMLNotice, mxDialog)
  EVT_HTML_LINK_CLICKED(ID_HTMLNOTICE_HTML, HTMLNotice::OnHtmlnoticeHtmlLinkClicked)
  EVT_BUTTON(wxID_CLOSE, HTMLNotice::OnCloseClick)
wxEND_EVENT_TABLE()

HTMLNotice::HTMLNotice() {}

HTMLNotice::HTMLNotice(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos,
                       const wxSize &size, long style) {
  Create(parent, id, caption, pos, size, style);
}

void HTMLNotice::CreateControls() {
  wxBoxSizer *top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  wxHtmlWindow *html = new wxHtmlWindow(this, ID_HTMLNOTICE_HTML, wxDefaultPosition, wxSize(500, 200),
                                        wxHW_SCROLLBAR_AUTO | wxNO_BORDER, "htmlWindow");
  top->Add(html, 1, wxEXPAND | wxALL, 5);
  wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
  top->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
  row->Add(5, 5, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  row->Add(new wxButton(this, wxID_CLOSE, _("&Close")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

// Null shows an empty page, as do bytes that are not valid UTF-8, since FromUTF8 then gives an
// empty string.
void HTMLNotice::SetHTML(const char *text) {
  wxHtmlWindow *html = Control<wxHtmlWindow>(ID_HTMLNOTICE_HTML);
  if (html) html->SetPage(wxString::FromUTF8(text ? text : ""));
}

// The event is not skipped, so the HTML window does not fall back to loading the link itself; a
// refused address simply does nothing.
void HTMLNotice::OnHtmlnoticeHtmlLinkClicked(wxHtmlLinkEvent &event) {
  wxString href = event.GetLinkInfo().GetHref();
  // The page comes from outside: only web addresses go to the browser, never through a shell.
  if (HtmlLinkAllowed(href.utf8_str())) BrowserOpen(href.utf8_str());
}

// EndModal is valid only while ShowModal runs.
void HTMLNotice::OnCloseClick(wxCommandEvent &) { EndModal(wxID_OK); }
