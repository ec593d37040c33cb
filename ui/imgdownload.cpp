// The online imagery window: the image and chart areas typed or selected on the chart, the imagery service, and the download and chart search commands.
#include "ui/imgdownload.h"

#include <string.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "base/conf.h"
#include "uirules/cmdids.h"
#include "uirules/imgrules.h"

// Lets the user edit two coordinate areas, one for charts and one for images, and posts the
// matching commands to the main window. The areas and the service code belong to the host, so
// SetHost should come before Show, which copies them into the fields. Typed text goes back into
// the areas on a page change or when a command button needs it. Two flags record typing since the
// last write, and a normal close only hides the window.
wxIMPLEMENT_DYNAMIC_CLASS(ImageDL, wxFrame);

wxBEGIN_EVENT_TABLE(ImageDL, mxToolFrame)
  EVT_CLOSE(ImageDL::OnCloseWindow)
  EVT_NOTEBOOK_PAGE_CHANGED(ID_IMAGEDL_BOOK, ImageDL::OnImagedlBookPageChanged)
  EVT_TEXT(ID_IMAGEDL_LATMIN, ImageDL::OnImagedlTextUpdated)
  EVT_TEXT(ID_IMAGEDL_LATMAX, ImageDL::OnImagedlTextUpdated)
  EVT_TEXT(ID_IMAGEDL_LONMIN, ImageDL::OnImagedlTextUpdated)
  EVT_TEXT(ID_IMAGEDL_LONMAX, ImageDL::OnImagedlTextUpdated)
  EVT_TEXT(ID_ENCDL_LATMIN, ImageDL::OnEncdlTextUpdated)
  EVT_TEXT(ID_ENCDL_LATMAX, ImageDL::OnEncdlTextUpdated)
  EVT_TEXT(ID_ENCDL_LONMIN, ImageDL::OnEncdlTextUpdated)
  EVT_TEXT(ID_ENCDL_LONMAX, ImageDL::OnEncdlTextUpdated)
  EVT_BUTTON(ID_IMAGEDL_SELECT, ImageDL::OnImagedlSelectClick)
  EVT_BUTTON(ID_IMAGEDL_DOWNLOAD, ImageDL::OnImagedlDownloadClick)
  EVT_CHOICE(ID_IMAGEDL_SOURCE, ImageDL::OnImagedlSourceSelected)
  EVT_BUTTON(ID_ENCDL_SELECT, ImageDL::OnEncdlSelectClick)
  EVT_BUTTON(ID_ENCDL_FINDCHARTS, ImageDL::OnEncdlFindchartsClick)
  EVT_MENU(wxID_CANCEL, ImageDL::OnCancel)
wxEND_EVENT_TABLE()

namespace {

// The service choice's entries in order, by their service code.
const int kServiceOfEntry[] = {2, 1, 4};  // "Bing", "GMaps", "Yahoo"

// Inverse of kServiceOfEntry: code 1 gives entry 1, code 4 gives entry 2, and 2 or an unknown code
// gives entry 0.
int entryOfService(int code) { return code == 1 ? 1 : (code == 4 ? 2 : 0); }

}  // namespace

void ImageDL::Init() {
  memset(&host, 0, sizeof host);
  imageEdited = encEdited = false;
  ready = false;
}

bool ImageDL::Create(wxWindow *parent, const tool_class_st *cls, const tool_records_st *records) {
  if (!mxToolFrame::Create(parent, cls, records)) return false;
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre();
  wxAcceleratorEntry keys[1];
  keys[0].Set(wxACCEL_CTRL, (int)'W', wxID_CANCEL);
  wxAcceleratorTable table(1, keys);
  SetAcceleratorTable(table);
  // Set last, so that events raised while the controls are built count neither as typing nor as a
  // page change.
  ready = true;
  return true;
}

// One page: the area's grid of four fields (lat min, lat max, lon min, lon max from firstId on)
// and two buttons.
static wxPanel *areaPage(wxNotebook *book, int firstId, int selectId, int actionId, const char *action,
                         wxChoice **choice) {
  wxPanel *page = new wxPanel(book, wxID_ANY);
  wxBoxSizer *col = new wxBoxSizer(wxVERTICAL);
  page->SetSizer(col);
  wxStaticBoxSizer *box = new wxStaticBoxSizer(new wxStaticBox(page, wxID_ANY, _("Area")), wxVERTICAL);
  col->Add(box, 0, wxEXPAND | wxALL, 5);
  wxFlexGridSizer *grid = new wxFlexGridSizer(3, 3, 0, 0);
  box->Add(grid, 0, wxALL, 3);
  grid->AddSpacer(1);
  grid->Add(new wxStaticText(page, wxID_STATIC, _("Min.")), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 3);
  grid->Add(new wxStaticText(page, wxID_STATIC, _("Max.")), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 3);
  const char *rows[] = {"Lat.:", "Lon.:"};
  for (int r = 0; r < 2; r++) {
    grid->Add(new wxStaticText(page, wxID_STATIC, wxGetTranslation(rows[r])), 0,
              wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 3);
    // Ids run row by row: with firstId 13208, row 1 and column 0 give 13210, ID_IMAGEDL_LONMIN.
    // readArea and writeArea rely on this order.
    for (int c = 0; c < 2; c++)
      grid->Add(new wxTextCtrl(page, firstId + r * 2 + c, wxEmptyString, wxDefaultPosition, wxSize(100, -1)), 0,
                wxALL, 3);
  }
  wxBoxSizer *buttons = new wxBoxSizer(wxHORIZONTAL);
  col->Add(buttons, 0, wxEXPAND | wxALL, 5);
  buttons->Add(new wxButton(page, selectId, _("Select")), 0, wxALL, 3);
  buttons->Add(new wxButton(page, actionId, wxGetTranslation(action)), 0, wxALL, 3);
  if (choice) {
    wxString entries[] = {_("Bing"), _("GMaps"), _("Yahoo")};
    *choice = new wxChoice(page, ID_IMAGEDL_SOURCE, wxDefaultPosition, wxDefaultSize, 3, entries);
    (*choice)->SetSelection(0);
    buttons->Add(*choice, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
  }
  return page;
}

void ImageDL::CreateControls() {
  wxBoxSizer *col = new wxBoxSizer(wxVERTICAL);
  SetSizer(col);
  wxNotebook *book = new wxNotebook(this, ID_IMAGEDL_BOOK);
  // The page order matters: OnImagedlBookPageChanged takes page 1 to be the image page.
  book->AddPage(areaPage(book, ID_ENCDL_LATMIN, ID_ENCDL_SELECT, ID_ENCDL_FINDCHARTS, "Find Charts", nullptr),
                _("Charts"));
  wxChoice *choice = nullptr;
  book->AddPage(areaPage(book, ID_IMAGEDL_LATMIN, ID_IMAGEDL_SELECT, ID_IMAGEDL_DOWNLOAD, "Download", &choice),
                _("Image"));
  col->Add(book, 1, wxEXPAND | wxALL, 0);
}

// This also runs on hiding, since Hide calls Show(false), so typed text that was not yet read is
// replaced by the stored areas.
bool ImageDL::Show(bool show) {
  wxChoice *choice = wxDynamicCast(FindWindow(ID_IMAGEDL_SOURCE), wxChoice);
  if (choice && host.service) choice->SetSelection(entryOfService(*host.service));
  SetImageArea();
  SetEncArea();
  return mxToolFrame::Show(show);
}

void ImageDL::readArea(gt_envelope_st *area, int firstId) {
  if (!area) return;
  wxString t[4];
  for (int i = 0; i < 4; i++) {
    wxTextCtrl *f = wxDynamicCast(FindWindow(firstId + i), wxTextCtrl);
    if (f) t[i] = f->GetValue();
  }
  ImgAreaRead(area, t[0].utf8_str(), t[1].utf8_str(), t[2].utf8_str(), t[3].utf8_str());
}

void ImageDL::writeArea(const gt_envelope_st *area, int firstId) {
  if (!area) return;
  char texts[4][64];
  ImgAreaTexts(area, records().conf ? records().conf->position_format : 2, texts);
  for (int i = 0; i < 4; i++) {
    wxTextCtrl *f = wxDynamicCast(FindWindow(firstId + i), wxTextCtrl);
    // ChangeValue sends no text event, unlike SetValue, so filling the fields does not mark them
    // as edited.
    if (f) f->ChangeValue(wxString::FromUTF8(texts[i]));
  }
}

void ImageDL::GetImageArea() { readArea(host.imageArea, ID_IMAGEDL_LATMIN); }
void ImageDL::GetEncArea() { readArea(host.encArea, ID_ENCDL_LATMIN); }

void ImageDL::SetImageArea() {
  writeArea(host.imageArea, ID_IMAGEDL_LATMIN);
  imageEdited = false;
}

void ImageDL::SetEncArea() {
  writeArea(host.encArea, ID_ENCDL_LATMIN);
  encEdited = false;
}

// The target handles the event later from its queue, and wxQueueEvent takes ownership of it, so it
// is not deleted here. Without a target nothing happens.
void ImageDL::post(int id) {
  if (host.target) wxQueueEvent(host.target, new wxCommandEvent(wxEVT_MENU, id));
}

void ImageDL::OnImagedlBookPageChanged(wxBookCtrlEvent &event) {
  event.Skip();
  if (!ready || !IsShown() || !host.imageArea || !host.encArea) return;
  // The event names the page just opened. Arriving at the image page means the chart fields were
  // the ones in use, so they are read and copied to the image area; opening the chart page copies
  // the other way.
  if (event.GetSelection() == 1) {
    GetEncArea();
    *host.imageArea = *host.encArea;
  } else {
    GetImageArea();
    *host.encArea = *host.imageArea;
  }
  // Both pages are rewritten from the parsed values, which also clears both edited flags.
  SetEncArea();
  SetImageArea();
}

void ImageDL::OnImagedlTextUpdated(wxCommandEvent &) {
  if (ready) imageEdited = true;
}

void ImageDL::OnEncdlTextUpdated(wxCommandEvent &) {
  if (ready) encEdited = true;
}

void ImageDL::OnImagedlSelectClick(wxCommandEvent &) { post(ID_IMAGE_AREA_START); }

void ImageDL::OnImagedlDownloadClick(wxCommandEvent &) {
  // Unedited fields are not read back, so the stored area is not replaced by values parsed from
  // its own text. After a read, SetImageArea shows what was understood and clears the flag.
  if (imageEdited) {
    GetImageArea();
    SetImageArea();
  }
  post(ID_IMAGE_AREA_DOWNLOAD);
}

void ImageDL::OnImagedlSourceSelected(wxCommandEvent &event) {
  int entry = event.GetSelection();
  // Entry 1 (GMaps) stores code 1 and entry 0 (Bing) code 2; the range check also drops -1, which
  // means no selection.
  if (host.service && entry >= 0 && entry < 3) *host.service = kServiceOfEntry[entry];
}

void ImageDL::OnEncdlSelectClick(wxCommandEvent &) { post(ID_CHART_AREA_START); }

void ImageDL::OnEncdlFindchartsClick(wxCommandEvent &) {
  // Typed values must be in the host's area before the command is posted, as the command carries
  // only an id.
  if (encEdited) {
    GetEncArea();
    SetEncArea();
  }
  post(ID_CHART_AREA_END);
}

void ImageDL::OnCancel(wxCommandEvent &) { Close(false); }

void ImageDL::OnCloseWindow(wxCloseEvent &event) {
  // A close that cannot be vetoed has to go through, so the base class handles it; otherwise the
  // window is kept for the next Show.
  if (!event.CanVeto()) {
    mxToolFrame::OnCloseWindow(event);
    return;
  }
  if (host.endSelection) host.endSelection(host.host);
  event.Veto();
  if (GetParent()) GetParent()->SetFocus();
  Hide();
}
