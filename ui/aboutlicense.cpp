// The About dialog: its layout, the page text and its links.
#include "ui/aboutlicense.h"

#include <wx/button.h>
#include <wx/html/htmlwin.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/browser.h"
#include "base/misc.h"
#include "uirules/settings.h"
#include "ui/wxmisc.h"
#include "wj_about.xpm"

// Builds the dialog in two steps: CreateControls lays out the picture, an empty HTML window and
// the Close button, and setData, called by AfterCreate, fills that window with the text from
// PageText. The two meet only through ID_ABOUT_HTML, by which setData finds the window.
// supportSite is read when the page is built, so it has to be set before the dialog is created.
// Both close handlers end a modal loop if one runs and then destroy the dialog, so it must live on
// the heap.
const char *aboutDialog::supportSite = nullptr;
int (*aboutDialog::modalHook)(aboutDialog *dlg) = nullptr;
int aboutDialog::opened = 0;

wxIMPLEMENT_DYNAMIC_CLASS(aboutDialog, wxDialog);

wxBEGIN_EVENT_TABLE(aboutDialog, mxDialog)
  EVT_CLOSE(aboutDialog::OnCloseWindow)
  EVT_HTML_LINK_CLICKED(ID_ABOUT_HTML, aboutDialog::OnAboutHtmlLinkClicked)
  EVT_BUTTON(wxID_CLOSE, aboutDialog::OnCloseClick)
wxEND_EVENT_TABLE()

aboutDialog::aboutDialog() { Init(); }

aboutDialog::aboutDialog(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos,
                         const wxSize &size, long style) {
  Init();
  sizeHints = true;
  // As this runs inside the constructor, virtual calls made by Create reach the overrides of this
  // class, not those of a class derived from it.
  Create(parent, id, caption, pos, size, style);
}

// Command events from the controls stop at the dialog and do not travel on to its parent window.
void aboutDialog::BeforeCreate() { SetExtraStyle(wxWS_EX_BLOCK_EVENTS); }

// Nothing is deleted here: each window belongs to its parent window, and each sizer to the window
// or sizer that holds it.
void aboutDialog::CreateControls() {
  wxPanel *panel = nullptr;
  wxBoxSizer *col = AddMainPanel(ID_ABOUT_PANEL, &panel);
  wxNotebook *book = new wxNotebook(panel, ID_ABOUT_NOTEBOOK);
  col->Add(book, 1, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  wxPanel *page = new wxPanel(book, ID_ABOUT_PAGE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
  wxBoxSizer *pageBox = new wxBoxSizer(wxVERTICAL);
  page->SetSizer(pageBox);
  wxFlexGridSizer *grid = new wxFlexGridSizer(1, 2, 0, 0);
  // Only the text column takes up extra width; the picture column keeps its own.
  grid->AddGrowableCol(1);
  pageBox->Add(grid, 1, wxEXPAND);
  wxBoxSizer *left = new wxBoxSizer(wxVERTICAL);
  grid->Add(left, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL);
  left->Add(new wxStaticBitmap(page, wxID_STATIC, GetBitmapResource("wj_about.xpm"), wxDefaultPosition,
                               wxSize(155, 230)),
            0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT, 5);
  wxBoxSizer *right = new wxBoxSizer(wxVERTICAL);
  grid->Add(right, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
  wxHtmlWindow *html = new wxHtmlWindow(page, ID_ABOUT_HTML, wxDefaultPosition, wxSize(330, 230),
                                        wxHW_SCROLLBAR_NEVER | wxNO_BORDER | wxHSCROLL | wxVSCROLL);
  right->Add(html, 1, wxEXPAND);
  book->AddPage(page, _("About"));
  wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
  col->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
  // The stretching spacer takes the free width and so pushes the Close button to the right edge.
  row->Add(5, 5, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  row->Add(new wxButton(panel, wxID_CLOSE, _("&Close")), 0, wxALL, 5);
  SetEscapeId(wxID_CLOSE);  // Escape closes as the button does
}

// The arguments must follow the order of the placeholders: font size, the support address twice
// (link target and visible text), version, system. If no text was made, the result is an empty
// string.
wxString aboutDialog::PageText(const char *os, const char *support) {
  astr_st page;
  memset(&page, 0, sizeof page);
  misc_asprintf(&page,
                "<html><body><font face=\"Arial\" %s>\n"
                "<center>Thank you for choosing Nautiva KT!</center><br><br>\n"
                "<center>\n"
                "For technical and product support please visit:<br>\n"
                "<a href=\"%s\">%s</a><br>\n"
                "</center>\n"
                "<br>\n"
                "<table border=\"0\">\n"
                "<tr><td align=\"right\">Product:</td><td align=\"left\">Nautiva KT Version %s</td></tr>\n"
                "<tr><td align=\"right\">System:</td><td align=\"left\">%s</td></tr>\n"
                "</table>\n"
                "<br><br>\n"
                "</font></body></html>\n",
                "size=\"+1\"", support, support, ABOUT_VERSION, os);
  wxString text = page.text ? wxString::FromUTF8(page.text) : wxString();
  free(page.text);
  return text;
}

void aboutDialog::setData() {
  SetTitle("About Nautiva KT");
  char *os = strdup(mxGetOSString());
  // A null or empty supportSite falls back to the default site. The joined address is freed below,
  // once PageText has copied it into the page.
  char *support = BrowserJoin(supportSite && *supportSite ? supportSite : SETTINGS_DEFAULT_SITE, "/support");
  wxHtmlWindow *html = wxDynamicCast(FindWindow(ID_ABOUT_HTML), wxHtmlWindow);
  if (html) html->SetPage(PageText(os ? os : "", support ? support : ""));
  free(os);
  free(support);
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Refresh();
}

int aboutDialog::ShowModal() {
  opened++;
  // With a hook the dialog is shown without a modal loop, so IsModal is false and the close
  // handlers only destroy it.
  if (modalHook) {
    Show();
    int rc = modalHook(this);
    return rc;
  }
  return mxDialog::ShowModal();
}

// Calls the handler directly rather than queueing the event, so the modal loop is told to end
// before this returns.
void aboutDialog::doClose() {
  wxCommandEvent event(wxEVT_BUTTON, wxID_CLOSE);
  OnCloseClick(event);
}

wxBitmap aboutDialog::GetBitmapResource(const wxString &name) {
  if (name == "wj_about.xpm") return wxBitmap(wj_about_xpm);
  return wxNullBitmap;
}

wxIcon aboutDialog::GetIconResource(const wxString &) { return wxNullIcon; }

void aboutDialog::OnCloseWindow(wxCloseEvent &) {
  // EndModal gives ShowModal its result of 0 and has to come before Destroy; calling it on a
  // dialog that is not modal is an error.
  if (IsModal()) EndModal(0);
  Destroy();
}

void aboutDialog::OnCloseClick(wxCommandEvent &) {
  if (IsModal()) EndModal(0);
  Destroy();
}

void aboutDialog::OnAboutHtmlLinkClicked(wxHtmlLinkEvent &event) {
  // Only http and https open; BrowserOpen logs the rest. The page does not follow the link.
  const std::string target(event.GetLinkInfo().GetHref().utf8_str());
  BrowserOpen(target.c_str());
}
