// The reference point editor: the modal dialog that ties pixels of a picture to positions, edited in place in the caller's list.
#include "ui/imgrefedit.h"

#include <stdlib.h>

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "base/files.h"
#include "base/conf.h"
#include "uirules/imgrules.h"
#include "ui/mapview.h"
#include "ui/toolframe.h"
#include "ui/wxmisc.h"

// Lets the user tie pixels of a picture to positions in a list that belongs to the caller. The
// caller builds the dialog, hands over the list with SetData and runs it through ImageRefRun.
// Selecting a row copies its point into four text fields; Add and Modify read those fields back,
// and each change to the list rebuilds the rows from it. Changes go straight into the caller's
// list, so Cancel does not undo them and the caller has to discard its copy. OK closes the dialog
// only when the rules accept the list.
wxIMPLEMENT_DYNAMIC_CLASS(ImageRef, wxDialog);

wxBEGIN_EVENT_TABLE(ImageRef, mxDialog)
  EVT_LIST_ITEM_SELECTED(ID_IMAGEREF_LIST, ImageRef::OnImagerefListSelected)
  EVT_BUTTON(ID_IMAGEREF_ADD, ImageRef::OnImagerefAddClick)
  EVT_BUTTON(ID_IMAGEREF_DELETE, ImageRef::OnImagerefDeleteClick)
  EVT_BUTTON(ID_IMAGEREF_MODIFY, ImageRef::OnImagerefModifyClick)
  EVT_BUTTON(wxID_CANCEL, ImageRef::OnCancelClick)
  EVT_BUTTON(wxID_OK, ImageRef::OnOkClick)
wxEND_EVENT_TABLE()

int (*ImageRefModalHook)(ImageRef *dlg);

int ImageRefRun(ImageRef *dlg) { return ImageRefModalHook ? ImageRefModalHook(dlg) : dlg->ShowModal(); }

ImageRef::ImageRef(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos, const wxSize &size,
                   long style) {
  // Init has to come first: run after creation, it would reset the style that AfterCreate takes
  // from the configuration.
  Init();
  Create(parent, id, caption, pos, size, style);
}

void ImageRef::Init() {
  refs = nullptr;
  width = height = 0;
  modified = false;
  style = 2;
}

// Command events that the dialog does not handle stop here instead of travelling on to the parent
// window.
void ImageRef::BeforeCreate() { SetExtraStyle(wxWS_EX_BLOCK_EVENTS); }

// ---- layout ----

void ImageRef::CreateControls() {
  wxBoxSizer *col = new wxBoxSizer(wxVERTICAL);
  SetSizer(col);

  wxStaticBoxSizer *imageBox = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, _("Image")), wxHORIZONTAL);
  col->Add(imageBox, 0, wxEXPAND | wxALL, 5);
  imageBox->Add(new wxStaticText(this, wxID_STATIC, _("Name:")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  imageBox->Add(new wxStaticText(this, ID_IMAGEREF_NAME, _("image.jpg")), 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  imageBox->Add(new wxStaticText(this, wxID_STATIC, _("Size:")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  imageBox->Add(new wxStaticText(this, ID_IMAGEREF_SIZE, _("0 x 0")), 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  col->Add(new wxListCtrl(this, ID_IMAGEREF_LIST, wxDefaultPosition, wxSize(480, 150), wxLC_REPORT | wxLC_SINGLE_SEL),
           1, wxEXPAND | wxLEFT | wxRIGHT, 5);

  wxStaticBoxSizer *pointBox = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, _("Point")), wxHORIZONTAL);
  col->Add(pointBox, 0, wxEXPAND | wxALL, 5);
  // The grid fills row by row with label and field pairs: X and longitude in the first row, Y and
  // latitude in the second. The order of cells below is therefore the layout, and the tab order
  // too.
  wxFlexGridSizer *fields = new wxFlexGridSizer(2, 4, 0, 0);
  pointBox->Add(fields, 0, wxALIGN_CENTER_VERTICAL | wxALL, 0);
  const struct {
    const char *label;
    int id, width;
  } cells[] = {{"X:", ID_IMAGEREF_X, 50}, {"Lon.:", ID_IMAGEREF_LON, 110}, {"Y:", ID_IMAGEREF_Y, 50},
               {"Lat.:", ID_IMAGEREF_LAT, 110}};
  for (const auto &c : cells) {
    fields->Add(new wxStaticText(this, wxID_STATIC, wxGetTranslation(c.label)), 0,
                wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 3);
    fields->Add(new wxTextCtrl(this, c.id, wxEmptyString, wxDefaultPosition, wxSize(c.width, -1)), 0,
                wxALIGN_CENTER_VERTICAL | wxALL, 3);
  }
  pointBox->AddStretchSpacer(1);
  pointBox->Add(new wxButton(this, ID_IMAGEREF_ADD, _("Add")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
  pointBox->Add(new wxButton(this, ID_IMAGEREF_DELETE, _("Delete")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
  pointBox->Add(new wxButton(this, ID_IMAGEREF_MODIFY, _("Modify")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);

  wxBoxSizer *buttons = new wxBoxSizer(wxHORIZONTAL);
  col->Add(buttons, 0, wxEXPAND | wxALL, 5);
  buttons->AddStretchSpacer(1);
  buttons->Add(new wxButton(this, wxID_CANCEL, _("Cancel")), 0, wxALL, 5);
  buttons->Add(new wxButton(this, wxID_OK, _("OK")), 0, wxALL, 5);
}

void ImageRef::AfterCreate() {
  // If the main window is not there or has no configuration, the style stays at the 2 set by Init.
  mapViewFrame *frame = dynamic_cast<mapViewFrame *>(wxWindow::FindWindowById(ID_WIN_MAIN));
  if (frame && frame->conf) style = frame->conf->position_format;
  wxAcceleratorEntry keys[1];
  keys[0].Set(wxACCEL_CTRL, (int)'W', wxID_CANCEL);
  wxAcceleratorTable table(1, keys);
  SetAcceleratorTable(table);
  InitList();
  // Typing starts in the first point field.
  wxTextCtrl *x = Control<wxTextCtrl>(ID_IMAGEREF_X);
  if (x) x->SetFocus();
}

// The column numbers are the ones RefreshList and SetSelection pass to ImgRefText, so a column
// moved here must be moved there as well.
void ImageRef::InitList() {
  wxListCtrl *list = List();
  if (!list) return;
  list->InsertColumn(0, _("Id"), wxLIST_FORMAT_LEFT, 20);
  list->InsertColumn(1, _("X"), wxLIST_FORMAT_CENTRE, 50);
  list->InsertColumn(2, _("Y"), wxLIST_FORMAT_CENTRE, 50);
  list->InsertColumn(3, _("Latitude"), wxLIST_FORMAT_CENTRE, 190);
  list->InsertColumn(4, _("Longitude"), wxLIST_FORMAT_CENTRE, 190);
}

// ---- data ----

void ImageRef::SetData(img_ref_list_st *list, int w, int h, const char *path) {
  refs = list;
  width = w;
  height = h;
  RefreshList();
  wxStaticText *size = Control<wxStaticText>(ID_IMAGEREF_SIZE), *name = Control<wxStaticText>(ID_IMAGEREF_NAME);
  if (size) size->SetLabel(wxString::Format("%d x %d", w, h));
  // The returned name is allocated and freed below. When there is none, the label keeps its
  // placeholder text.
  char *file = path ? misc_filename(path) : nullptr;
  if (name && file && *file) name->SetLabel(mxLabel(file));
  free(file);
  // One pixel wider, so that the labels are laid out again.
  wxSize s = GetSize();
  SetSize(s.GetWidth() + 1, s.GetHeight());
}

int ImageRef::FirstSelected() const {
  wxListCtrl *list = List();
  return list ? (int)list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) : -1;
}

void ImageRef::RefreshList() {
  wxListCtrl *list = List();
  if (!refs || !list) return;
  // The selected row is read before the items are deleted, because the selection goes with them.
  int selected = FirstSelected();
  list->DeleteAllItems();
  char text[48];
  for (int i = 0; i < refs->count; i++) {
    list->InsertItem(i, wxString::FromUTF8(ImgRefText(refs, style, i, 0, text, sizeof text)));
    for (int c = 1; c < 5; c++) list->SetItem(i, c, wxString::FromUTF8(ImgRefText(refs, style, i, c, text, sizeof text)));
  }
  // A row that no longer exists is not selected again. With four points and row 3 deleted, three
  // rows are left and 3 fails the test, so nothing is selected.
  if (selected >= 0 && selected < list->GetItemCount())
    list->SetItemState(selected, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

void ImageRef::GetPointData(int index) {
  if (!refs) return;
  wxTextCtrl *lat = Control<wxTextCtrl>(ID_IMAGEREF_LAT), *lon = Control<wxTextCtrl>(ID_IMAGEREF_LON);
  wxTextCtrl *x = Control<wxTextCtrl>(ID_IMAGEREF_X), *y = Control<wxTextCtrl>(ID_IMAGEREF_Y);
  if (!lat || !lon || !x || !y) return;
  // The fields are read into a local point first, so a refused latitude or longitude leaves the
  // list as it was and puts the focus on the field to correct.
  img_ref_st p;
  if (ImgReadCoord(lat->GetValue().utf8_str(), true, &p.lat) != 0) {
    lat->SetFocus();
    lat->SelectAll();
    return;
  }
  if (ImgReadCoord(lon->GetValue().utf8_str(), false, &p.lon) != 0) {
    lon->SetFocus();
    lon->SelectAll();
    return;
  }
  p.px = ImgReadPixel(x->GetValue().utf8_str());
  p.py = ImgReadPixel(y->GetValue().utf8_str());
  // ImgRefPut returns where the point ended up, which for an appended point differs from the index
  // passed in. A negative result means that nothing was stored.
  int at = ImgRefPut(refs, index, &p);
  if (at < 0) return;
  RefreshList();
  wxListCtrl *list = List();
  if (list) list->SetItemState(at, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  // The fields are filled again from the stored point, so they show the values in the list's own
  // format instead of the text as typed.
  SetSelection(at);
}

void ImageRef::SetSelection(int index) {
  if (index < 0 || !refs || index >= refs->count) return;
  char text[48];
  const struct {
    int id, column;
  } fields[] = {{ID_IMAGEREF_X, 1}, {ID_IMAGEREF_Y, 2}, {ID_IMAGEREF_LAT, 3}, {ID_IMAGEREF_LON, 4}};
  for (const auto &f : fields) {
    wxTextCtrl *t = Control<wxTextCtrl>(f.id);
    // ChangeValue sends no text event, unlike SetValue, so filling the fields does not look like
    // typing.
    if (t) t->ChangeValue(wxString::FromUTF8(ImgRefText(refs, style, index, f.column, text, sizeof text)));
  }
}

// ---- handlers ----

void ImageRef::OnImagerefListSelected(wxListEvent &event) { SetSelection((int)event.GetIndex()); }

void ImageRef::OnImagerefAddClick(wxCommandEvent &) {
  // An index of -1 lies outside the list, which makes GetPointData append a new point.
  GetPointData(-1);
  modified = true;
}

void ImageRef::OnImagerefModifyClick(wxCommandEvent &) {
  // With no row selected this passes -1, and the point is appended just as with Add.
  GetPointData(FirstSelected());
  modified = true;
}

void ImageRef::OnImagerefDeleteClick(wxCommandEvent &) {
  if (!refs) return;
  int row = FirstSelected();
  // When no row is selected or the removal fails, modified keeps its value, as the list is
  // unchanged.
  if (row < 0 || ImgRefRemove(refs, row) != 0) return;
  RefreshList();
  modified = true;
}

void ImageRef::OnCancelClick(wxCommandEvent &) { EndModal(wxID_CANCEL); }

void ImageRef::OnOkClick(wxCommandEvent &) {
  if (!refs) return;
  // The answer has three outcomes: a positive one ends with OK, zero ends as if cancelled, so
  // editRefs returns false and the image is not added again, and a negative one shows the message
  // and keeps the dialog open.
  int answer = ImgRefOkAnswer(refs, modified);
  if (answer >= 0) {
    EndModal(answer ? wxID_OK : wxID_CANCEL);
    return;
  }
  wxString text = mxMsgText("Must have at least 3 reference points."), caption = _("Image Manager Error");
  // When the hook is set it takes the message instead of a message box, which would wait for the
  // user.
  if (mxToolMessageHook)
    mxToolMessageHook(text, caption, wxOK | wxICON_ERROR);
  else
    wxMessageBox(text, caption, wxOK | wxICON_ERROR, this);
}
