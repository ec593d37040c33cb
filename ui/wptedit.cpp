// The waypoint editor: one waypoint's icon, name, description, position, comment and tags, applied on Save.
#include "ui/wptedit.h"

#include <wx/accel.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

#include "base/conf.h"
#include "charts/view.h"
#include "routes/rtwpmgr.h"
#include "routes/waypoint.h"
#include "ui/iconpicker.h"
#include "ui/mapview.h"
#include "ui/routemgr.h"
#include "ui/toolframe.h"
#include "uirules/wptrules.h"
#include "ui/wxmisc.h"

// Shows one waypoint in a dialog and writes the edits back only on Save. setWaypoint loads the
// fields and remembers the position texts; updateWaypoint hands the current texts and the icon to
// WptRuleSave, which accepts or refuses them. Tags take another path: the add and delete buttons
// change the waypoint at once through the route manager's functions, and cancelling rolls those
// changes back. The main window, found in AfterCreate, supplies the settings, the waypoint manager
// and the windows to refresh, so most actions do nothing without it.
int (*WptEditModalHook)(WptEdit *dlg) = nullptr;

int WptEditRun(WptEdit *dlg) { return WptEditModalHook ? WptEditModalHook(dlg) : dlg->ShowModal(); }

wxIMPLEMENT_DYNAMIC_CLASS(WptEdit, wxDialog);

// The button labelled Cancel carries wxID_CLOSE; wxID_CANCEL arrives here as a menu command from
// the Ctrl+W accelerator. Both, like the title bar's close box, end in OnCloseClick.
wxBEGIN_EVENT_TABLE(WptEdit, mxDialog)
  EVT_BUTTON(ID_WPE_TAGADD, WptEdit::OnWpeTagaddClick)
  EVT_BUTTON(ID_WPE_TAGDELETE, WptEdit::OnWpeTagdeleteClick)
  EVT_BUTTON(ID_WPE_SAVE, WptEdit::OnWpeSaveClick)
  EVT_BUTTON(wxID_CLOSE, WptEdit::OnCloseClick)
  EVT_MENU(wxID_CANCEL, WptEdit::OnCloseClick)
  EVT_CLOSE(WptEdit::OnCloseWindow)
wxEND_EVENT_TABLE()

WptEdit::WptEdit() { Init(); }

WptEdit::WptEdit(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos, const wxSize &size,
                 long style) {
  // Init has to come before Create: AfterCreate sets frame, and a later Init would reset it to
  // null.
  Init();
  Create(parent, id, caption, pos, size, style);
}

// Gives the fields defined values, so handlers that test wpt and frame can run before a waypoint
// is loaded.
void WptEdit::Init() {
  frame = nullptr;
  wpt = nullptr;
  icon = 0;
  tagsChanged = false;
  sizeHints = true;
}

void WptEdit::BeforeCreate() { SetExtraStyle(wxWS_EX_VALIDATE_RECURSIVELY); }

// ---- layout ----

void WptEdit::CreateControls() {
  // The sizer belongs to the dialog once SetSizer has it. Only the comment and tag boxes are added
  // to this column with proportion 1, so they share any extra height while the other parts keep
  // theirs.
  wxBoxSizer *col = new wxBoxSizer(wxVERTICAL);
  SetSizer(col);

  wxBoxSizer *top = new wxBoxSizer(wxHORIZONTAL);
  col->Add(top, 0, wxEXPAND | wxALL, 5);
  wxStaticBoxSizer *iconBox = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, _("Icon")), wxVERTICAL);
  top->Add(iconBox, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  // Starts empty at a fixed size; showIcon fills it once a waypoint is loaded.
  wxStaticBitmap *picture = new wxStaticBitmap(this, ID_WPE_ICON, wxNullBitmap, wxDefaultPosition, wxSize(30, 30));
  iconBox->Add(picture, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  // Mouse events do not travel up to the parent window as command events do, so the double click
  // must be bound on the picture itself; an entry in the dialog's event table would not see it.
  picture->Bind(wxEVT_LEFT_DCLICK, &WptEdit::OnIconLeftDClick, this);
  wxFlexGridSizer *texts = new wxFlexGridSizer(2, 2, 0, 0);
  texts->AddGrowableCol(1);
  top->Add(texts, 1, wxEXPAND | wxALL, 5);
  texts->Add(new wxStaticText(this, wxID_STATIC, _("Name:")), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
  texts->Add(new wxTextCtrl(this, ID_WPE_NAME, wxEmptyString), 1, wxEXPAND | wxALL, 5);
  texts->Add(new wxStaticText(this, wxID_STATIC, _("Desc.:")), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
  texts->Add(new wxTextCtrl(this, ID_WPE_DESC, wxEmptyString, wxDefaultPosition, wxSize(200, 35), wxTE_MULTILINE), 1,
             wxEXPAND | wxALL, 5);

  wxStaticBoxSizer *posBox = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, _("Position")), wxVERTICAL);
  col->Add(posBox, 0, wxEXPAND | wxALL, 5);
  wxFlexGridSizer *pos = new wxFlexGridSizer(2, 2, 0, 0);
  pos->AddGrowableCol(1);
  posBox->Add(pos, 0, wxEXPAND | wxALL, 0);
  pos->Add(new wxStaticText(this, wxID_STATIC, _("Lattitude:")), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
  pos->Add(new wxTextCtrl(this, ID_WPE_LAT, wxEmptyString), 1, wxEXPAND | wxALL, 5);
  pos->Add(new wxStaticText(this, wxID_STATIC, _("Longitude:")), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
  pos->Add(new wxTextCtrl(this, ID_WPE_LON, wxEmptyString), 1, wxEXPAND | wxALL, 5);

  wxStaticBoxSizer *commentBox = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, _("Comments")), wxVERTICAL);
  col->Add(commentBox, 1, wxEXPAND | wxALL, 5);
  commentBox->Add(new wxTextCtrl(this, ID_WPE_COMMENT, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE),
                  1, wxEXPAND | wxALL, 5);

  wxStaticBoxSizer *tagBox = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, _("Tags")), wxVERTICAL);
  col->Add(tagBox, 1, wxEXPAND | wxALL, 5);
  // Created without a sorting style, so the tags stay in the order in which setTags appends them.
  tagBox->Add(new wxListBox(this, ID_WPE_TAGLIST, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE), 1,
              wxEXPAND | wxALL, 5);
  wxBoxSizer *tagRow = new wxBoxSizer(wxHORIZONTAL);
  tagBox->Add(tagRow, 0, wxEXPAND | wxALL, 0);
  // An editable drop-down: the user can pick a known tag or type a new one.
  tagRow->Add(new wxComboBox(this, ID_WPE_TAGCOMBO, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                             wxCB_DROPDOWN),
              1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  tagRow->Add(new wxButton(this, ID_WPE_TAGADD, _("+"), wxDefaultPosition, wxSize(25, -1), wxBU_EXACTFIT), 0,
              wxALIGN_CENTER_VERTICAL | wxALL, 5);
  tagRow->Add(new wxButton(this, ID_WPE_TAGDELETE, _("-"), wxDefaultPosition, wxSize(25, -1), wxBU_EXACTFIT), 0,
              wxALIGN_CENTER_VERTICAL | wxALL, 5);

  wxBoxSizer *buttons = new wxBoxSizer(wxHORIZONTAL);
  col->Add(buttons, 0, wxEXPAND | wxALL, 5);
  buttons->AddStretchSpacer(1);
  buttons->Add(new wxButton(this, ID_WPE_SAVE, _("Save")), 0, wxALL, 5);
  buttons->Add(new wxButton(this, wxID_CLOSE, _("&Cancel")), 0, wxALL, 5);
}

// The cast gives null when there is no main window or it has another class, which is why the other
// methods test frame. The position texts start read-only until setWaypoint knows whether this
// waypoint may be moved.
void WptEdit::AfterCreate() {
  frame = dynamic_cast<mapViewFrame *>(wxWindow::FindWindowById(ID_WIN_MAIN));
  wxAcceleratorEntry keys[1];
  keys[0].Set(wxACCEL_CTRL, (int)'W', wxID_CANCEL);
  wxAcceleratorTable table(1, keys);
  SetAcceleratorTable(table);
  editEnable(false);
}

// ---- loading ----

void WptEdit::setWaypoint(wpoint_st *w) {
  if (!w) return;
  // Only the pointer is kept, so the waypoint must outlive its use by the dialog. It is set before
  // setTags, which reads it.
  wpt = w;
  // A waypoint already being edited on the chart keeps the position it is filed under.
  if (!(w->flags & WPT_F_SAVED)) GWptSavePos(w);
  wxTextCtrl *name = Control<wxTextCtrl>(ID_WPE_NAME), *desc = Control<wxTextCtrl>(ID_WPE_DESC);
  wxTextCtrl *comment = Control<wxTextCtrl>(ID_WPE_COMMENT);
  if (name && w->name) name->SetValue(wxString::FromUTF8(w->name));
  if (desc && w->desc) desc->SetValue(wxString::FromUTF8(w->desc));
  if (comment && w->comment) comment->SetValue(wxString::FromUTF8(w->comment));
  char lat[32], lon[32];
  // One size is passed for both buffers, so lat and lon must keep equal lengths.
  WptRuleFormatPosition(frame ? frame->conf : nullptr, w, lat, lon, sizeof lat);
  // Kept as the reference for updateWaypoint, which marks a coordinate as changed only when its
  // text differs from this one. An untouched position is thus not taken for an edit, even though
  // its text may be rounded.
  loadedLat = wxString::FromUTF8(lat);
  loadedLon = wxString::FromUTF8(lon);
  if (wxTextCtrl *t = Control<wxTextCtrl>(ID_WPE_LAT)) t->ChangeValue(loadedLat);
  if (wxTextCtrl *t = Control<wxTextCtrl>(ID_WPE_LON)) t->ChangeValue(loadedLon);
  setTags();
  icon = WptRuleShownIcon(w);
  showIcon();
  editEnable(WptRulePositionEditable(w) != 0);
  // A fresh load has no tag edits of its own. On Save this also clears the mark left by the edits
  // just committed.
  tagsChanged = false;
}

// Draws the icon chosen in the dialog, which can differ from the waypoint's until Save. When no
// bitmap can be made, the previous picture stays.
void WptEdit::showIcon() {
  wxStaticBitmap *picture = Control<wxStaticBitmap>(ID_WPE_ICON);
  if (!picture || !frame || !frame->conf) return;
  wxBitmap *bmp = S57Icon2Bitmap(frame->conf->icons, icon, true);
  if (!bmp) return;
  picture->SetBitmap(*bmp);
  // wxBitmap shares its data by reference count, so the control keeps the picture after this copy
  // is deleted.
  delete bmp;
}

// Rebuilds both controls from one ordering. The combo box offers each tag in it, while the list
// shows only those marked as listed.
void WptEdit::setTags() {
  wxListBox *list = Control<wxListBox>(ID_WPE_TAGLIST);
  wxComboBox *combo = Control<wxComboBox>(ID_WPE_TAGCOMBO);
  if (!list || !combo) return;
  list->Clear();
  // Clearing the combo box also empties its text field, so what the user has typed is saved first
  // and put back.
  wxString typed = combo->GetValue();
  combo->Clear();
  combo->ChangeValue(typed);
  std::vector<wtag_st *> order;
  std::vector<bool> listed;
  // The two vectors run in parallel: listed[i] speaks for order[i]. With tags A, B, C marked true,
  // false, true, the combo box gets A, B, C and the list gets A and C.
  WptRuleTagOrder(frame ? frame->rwpMgr : nullptr, wpt, &order, &listed);
  for (size_t i = 0; i < order.size(); i++) {
    wxString name = wxString::FromUTF8(order[i]->name);
    combo->Append(name);
    if (listed[i]) list->Append(name);
  }
}

// Uses SetEditable rather than disabling the control, so a locked position can still be selected
// and copied.
void WptEdit::editEnable(bool enable) {
  if (wxTextCtrl *t = Control<wxTextCtrl>(ID_WPE_LAT)) t->SetEditable(enable);
  if (wxTextCtrl *t = Control<wxTextCtrl>(ID_WPE_LON)) t->SetEditable(enable);
}

// ---- saving and cancelling ----

bool WptEdit::updateWaypoint() {
  // Without a waypoint or main window this fails silently; the messages below are only for a save
  // that was tried.
  if (!wpt || !frame) return false;
  auto text = [this](int id) {
    wxTextCtrl *t = Control<wxTextCtrl>(id);
    return t ? t->GetValue() : wxString();
  };
  // The texts are kept as UTF-8 strings of their own while the rules read them.
  wxString lat = text(ID_WPE_LAT), lon = text(ID_WPE_LON);
  std::string name(text(ID_WPE_NAME).utf8_str()), desc(text(ID_WPE_DESC).utf8_str());
  std::string comment(text(ID_WPE_COMMENT).utf8_str()), latText(lat.utf8_str()), lonText(lon.utf8_str());
  // The structure only points into the strings above, so they must live until WptRuleSave returns.
  // The initialisers are positional and must follow the member order of wpt_fields_st.
  wpt_fields_st f = {name.c_str(), desc.c_str(), comment.c_str(), latText.c_str(), lonText.c_str(),
                     lat != loadedLat, lon != loadedLon, icon};
  int bad = WPT_FIELD_NONE;
  bool keptLocked = false;
  int rc = WptRuleSave(frame->rwpMgr, wpt, &f, &bad, &keptLocked);
  // Success gives no message, a refused field gives its own text, and any other failure gives the
  // general one. A kept position replaces that choice and can come with success: then the message
  // is shown and the method still returns true.
  const char *message = rc == 0 ? nullptr : bad != WPT_FIELD_NONE ? WptRuleRefusal(bad) : "The waypoint cannot be saved.";
  if (keptLocked) message = "The waypoint is on the navigation route: its position was not changed.";
  if (message) {
    wxString caption = _("View Waypoint");
    if (mxToolMessageHook)
      mxToolMessageHook(wxString::FromUTF8(message), caption, wxOK | wxICON_ERROR);
    else
      wxMessageBox(wxString::FromUTF8(message), caption, wxOK | wxICON_ERROR, this);
  }
  if (rc == 0) return true;
  // Puts the cursor in the refused coordinate, ready to be corrected.
  if (bad == WPT_FIELD_LAT || bad == WPT_FIELD_LON)
    if (wxTextCtrl *t = Control<wxTextCtrl>(bad == WPT_FIELD_LAT ? ID_WPE_LAT : ID_WPE_LON)) t->SetFocus();
  return false;
}

// A route manager window that is absent or hidden is left alone. With all false only the tag list
// is refreshed.
void WptEdit::refreshRouteMgr(bool all) {
  RouteMgr *w = frame ? frame->routeMgrWindow : nullptr;
  if (!w || !w->IsShown()) return;
  if (all) w->RefreshWaypoints();
  w->RefreshWaypointTagList();
  if (all) w->RefreshRouteList(true);
}

// EndModal is valid only inside a modal loop. When the dialog is driven without one, as a
// WptEditModalHook may do, just the return code is set and the window is not hidden.
void WptEdit::finish(int result) {
  if (IsModal())
    EndModal(result);
  else
    SetReturnCode(result);
}

void WptEdit::OnWpeSaveClick(wxCommandEvent &) {
  if (!wpt) return;
  if (!updateWaypoint()) return;  // refused: the window stays open, the waypoint unchanged
  // Loading again shows the values as stored and renews the reference position texts, so a second
  // save would not count the same edit as a new change.
  setWaypoint(wpt);
  // The chart is redrawn only once the main window has a view and has finished its start.
  if (frame && frame->view && frame->initDone) {
    S57ViewDrawD(frame->view, VIEW_DRAW_TOP);
    frame->drawView(false);
  }
  refreshRouteMgr(true);
  finish(wxID_OK);
}

void WptEdit::OnCloseClick(wxCommandEvent &) {
  // The rollback comes before the refresh, so the route manager window lists the restored tags,
  // not the abandoned ones.
  if (wpt && frame) GWptRollbackTags(frame->rwpMgr, wpt);
  if (tagsChanged) refreshRouteMgr(true);
  tagsChanged = false;
  finish(wxID_CANCEL);
}

// Treats the close box as Cancel. The event is only an argument for the direct call and is not
// queued. As the close event is not skipped, the default handling does not destroy the dialog;
// that is left to whoever created it.
void WptEdit::OnCloseWindow(wxCloseEvent &) {
  wxCommandEvent cancel(wxEVT_BUTTON, wxID_CLOSE);
  OnCloseClick(cancel);
}

// ---- tags ----

void WptEdit::OnWpeTagaddClick(wxCommandEvent &) {
  wxComboBox *combo = Control<wxComboBox>(ID_WPE_TAGCOMBO);
  if (!wpt || !frame || !combo || combo->GetValue().IsEmpty()) return;
  std::string tag(combo->GetValue().utf8_str());
  GWptAddTag(frame->rwpMgr, wpt, tag.c_str(), 1);
  // Emptied before setTags, which would otherwise carry the text just added over into the rebuilt
  // combo box.
  combo->ChangeValue(wxEmptyString);
  setTags();
  RouteMgr *w = frame->routeMgrWindow;
  if (w && w->IsShown()) w->RefreshWaypointTagList();
  // Tells OnCloseClick that other windows may show tags that a cancel takes back.
  tagsChanged = true;
}

void WptEdit::OnWpeTagdeleteClick(wxCommandEvent &) {
  wxListBox *list = Control<wxListBox>(ID_WPE_TAGLIST);
  if (!wpt || !frame || !list || list->GetSelection() == wxNOT_FOUND) return;
  // The name is copied out first because setTags clears the list it comes from.
  std::string tag(list->GetStringSelection().utf8_str());
  GWptRemoveTag(frame->rwpMgr, wpt, tag.c_str(), 1);
  setTags();
  tagsChanged = true;
}

// ---- icon ----

void WptEdit::OnIconLeftDClick(wxMouseEvent &) {
  // A waypoint flagged as target keeps its icon, so the picker does not open for it.
  if (!wpt || !frame || (wpt->flags & WPT_F_TARGET)) return;
  IconPicker *picker = new IconPicker(this, ID_ICONPICKER, _("Select Icon"), wxDefaultPosition, wxSize(300, 270),
                                      wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxTAB_TRAVERSAL);
  picker->SetIconId(icon);
  int chosen = picker->ShowModal();
  picker->Destroy();
  // The picker's result doubles as the icon id, and both ends of the range count. A result of 120
  // is taken over; wxID_CANCEL, being 5101, falls outside and leaves the icon alone. The choice
  // reaches the waypoint only through updateWaypoint.
  if (chosen >= 115 && chosen <= 134) {
    icon = chosen;
    showIcon();
  }
}

wxBitmap WptEdit::GetBitmapResource(const wxString &) { return wxNullBitmap; }

wxIcon WptEdit::GetIconResource(const wxString &) { return wxNullIcon; }

bool WptEdit::ShowToolTips() { return true; }
