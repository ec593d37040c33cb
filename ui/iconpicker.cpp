// The icon picker: a modal grid of the 20 waypoint icons; closing returns the selected one.
#include "ui/iconpicker.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>

#include "base/conf.h"
#include "ui/mapview.h"
#include "uirules/winids.h"
#include "ui/wxmisc.h"

// Lets the user pick one icon from a grid of clickable pictures and hands its id back as the
// result of the modal loop. Init runs before Create, and AfterCreate looks up the main window,
// whose configuration supplies the icon set. A click then changes the selection and redraws the
// grid.
wxIMPLEMENT_DYNAMIC_CLASS(IconPicker, wxDialog);

wxBEGIN_EVENT_TABLE(IconPicker, mxDialog)
  EVT_BUTTON(wxID_CLOSE, IconPicker::OnCloseClick)
  EVT_CLOSE(IconPicker::OnClose)
wxEND_EVENT_TABLE()

IconPicker::IconPicker() { Init(); }

IconPicker::IconPicker(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos,
                       const wxSize &size, long style) {
  Init();
  Create(parent, id, caption, pos, size, style);
}

// No picture stands for icon 0, so nothing is marked until SetIconId or a click, and closing
// before that returns 0.
void IconPicker::Init() {
  selected = 0;
  frame = nullptr;
}

void IconPicker::BeforeCreate() { SetExtraStyle(wxWS_EX_VALIDATE_RECURSIVELY); }

// ---- layout ----

void IconPicker::CreateControls() {
  wxPanel *panel = nullptr;
  wxBoxSizer *col = AddMainPanel(ID_ICONPICKER_PANEL, &panel);
  wxStaticBoxSizer *group = new wxStaticBoxSizer(new wxStaticBox(panel, wxID_ANY, _("Icons")), wxVERTICAL);
  col->Add(group, 1, wxEXPAND | wxALL, 5);
  wxGridSizer *grid = new wxGridSizer(5, 5, 0, 0);
  group->Add(grid, 1, wxEXPAND | wxALL, 0);
  for (int id = ID_ICONPICKER_FIRST; id <= ID_ICONPICKER_LAST; id++) {
    wxStaticBitmap *pic = new wxStaticBitmap(panel, id, wxNullBitmap, wxDefaultPosition, wxSize(30, 30));
    grid->Add(pic, 0, wxALL, 5);
    // Mouse events do not propagate to parent windows, so each picture gets its own binding.
    pic->Bind(wxEVT_LEFT_DOWN, &IconPicker::OnIconClick, this);
  }
  wxBoxSizer *buttons = new wxBoxSizer(wxHORIZONTAL);
  col->Add(buttons, 0, wxEXPAND | wxALL, 5);
  buttons->AddStretchSpacer(1);
  buttons->Add(new wxButton(panel, wxID_CLOSE, _("OK")), 0, wxALL, 5);
}

void IconPicker::AfterCreate() {
  frame = dynamic_cast<mapViewFrame *>(wxWindow::FindWindowById(ID_WIN_MAIN));
  SetIcons();
}

// ---- pictures ----

void IconPicker::SetIconId(int id) {
  selected = id;
  SetIcons();
}

void IconPicker::SetIcons() {
  if (!frame || !frame->conf) return;
  icon_set_st *set = frame->conf->icons;
  for (int id = ID_ICONPICKER_FIRST; id <= ID_ICONPICKER_LAST; id++) {
    wxStaticBitmap *pic = Control<wxStaticBitmap>(id);
    if (!pic) continue;
    // Picture 13812, for example, shows icon 13812 - 13695 = 117.
    int icon = id - ICONPICKER_ICON_OFFSET;
    wxBitmap *bmp = icon == selected ? S57IconCombine2Bitmap(set, icon, 114, true) : S57Icon2Bitmap(set, icon, true);
    if (!bmp) continue;
    // SetBitmap takes its own reference to the shared bitmap data, so the heap object can go right
    // after.
    pic->SetBitmap(*bmp);
    delete bmp;
  }
  Layout();
  Refresh(true);
}

// ---- handlers ----

void IconPicker::OnIconClick(wxMouseEvent &event) {
  wxWindow *pic = wxDynamicCast(event.GetEventObject(), wxWindow);
  if (pic && pic->GetId() >= ID_ICONPICKER_FIRST && pic->GetId() <= ID_ICONPICKER_LAST)
    SetIconId(pic->GetId() - ICONPICKER_ICON_OFFSET);
}

// Raises the close event, so the button and the window's own close box share OnClose.
void IconPicker::OnCloseClick(wxCommandEvent &) { Close(false); }

// A modal run returns the selection however it is closed; a modeless picker is only hidden and
// keeps it.
void IconPicker::OnClose(wxCloseEvent &) {
  if (IsModal())
    EndModal(selected);
  else
    Hide();
}

wxBitmap IconPicker::GetBitmapResource(const wxString &) { return wxNullBitmap; }

wxIcon IconPicker::GetIconResource(const wxString &) { return wxNullIcon; }

bool IconPicker::ShowToolTips() { return true; }
