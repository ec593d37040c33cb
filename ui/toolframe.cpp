// The tool-window base: two-phase creation, geometry and list widths, hide on close, message captions.
#include "ui/toolframe.h"

#include <wx/display.h>
#include <wx/msgdlg.h>

#include <string.h>

#include "uirules/winpos.h"
#include "ui/wxmisc.h"

// Gives tool windows a common life cycle. Create copies the records, makes the frame and then
// calls the subclass's CreateControls. ToolSetData applies a saved layout and keeps the pointer,
// and ToolGetData writes the present layout back through it. An ordinary close hides the window,
// while a forced one ends it.
int (*mxToolMessageHook)(const wxString &text, const wxString &caption, long style);

wxBEGIN_EVENT_TABLE(mxToolFrame, mxFrame)
  EVT_CLOSE(mxToolFrame::OnCloseWindow)
wxEND_EVENT_TABLE()

namespace {

// The hook replaces the dialog, and its return value counts as the user's answer, so for
// AskConfirm it must return wxYES to agree.
int message(wxWindow *parent, const wxString &text, const wxString &caption, long style) {
  if (mxToolMessageHook) return mxToolMessageHook(text, caption, style);
  return wxMessageBox(text, caption, style, parent);
}

}  // namespace

mxToolFrame::mxToolFrame() : data(nullptr) { memset(&toolRecords, 0, sizeof toolRecords); }

mxToolFrame::~mxToolFrame() { ToolForget(); }

// TOOL_F_FRAME wins: with it set, TOOL_F_FIXED and TOOL_F_KEYS have no effect.
long mxToolFrame::StyleOf(unsigned flags) {
  if (flags & TOOL_F_FRAME) return wxDEFAULT_FRAME_STYLE;
  long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxFRAME_FLOAT_ON_PARENT |
               wxFRAME_NO_TASKBAR | wxTAB_TRAVERSAL;
  if (flags & TOOL_F_FIXED) style &= ~(long)wxRESIZE_BORDER;
  if (flags & TOOL_F_KEYS) style |= wxWANTS_CHARS;
  return style;
}

// The records are stored before CreateControls runs, so a subclass can use them there. Sizes of 0
// or less become -1, the toolkit's default.
bool mxToolFrame::Create(wxWindow *parent, const tool_class_st *cls, const tool_records_st *records) {
  if (!cls) return false;
  if (records) toolRecords = *records;
  toolId = cls->id;
  const char *title = cls->title ? cls->title : "";
  wxString shown = (cls->flags & TOOL_F_PLAIN_TITLE) ? wxString::FromUTF8(title) : wxGetTranslation(wxString::FromUTF8(title));
  messageName = cls->name ? wxGetTranslation(wxString::FromUTF8(cls->name)) : shown;
  wxSize size(cls->width > 0 ? cls->width : -1, cls->height > 0 ? cls->height : -1);
  if (!wxFrame::Create(parent, cls->id, shown, wxDefaultPosition, size, StyleOf(cls->flags))) return false;
  CreateControls();
  return true;
}

void mxToolFrame::FitOnScreen() {
  int display = wxDisplay::GetFromWindow(this);
  // A window that lies on no display is fitted to the first one.
  wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : (unsigned)display).GetClientArea();
  wxRect r = GetRect();
  int rect[4] = {r.x, r.y, r.width, r.height};
  mxFitWindowOnScreen(rect, area.x, area.y, area.width, area.height);
  SetSize(rect[0], rect[1], rect[2], rect[3]);
}

void mxToolFrame::GetWindowData(mxWindowData &d) {
  d.GetWindowRect(this);
  // The index is the slot for a list's widths, so the order of listIds must be the same when
  // saving and restoring.
  for (size_t i = 0; i < listIds.size(); i++) d.GetLCSize(this, listIds[i], (int)i);
}

void mxToolFrame::SetWindowData(mxWindowData &d) {
  d.SetWindowRect(this);
  for (size_t i = 0; i < listIds.size(); i++) d.SetLCSize(this, listIds[i], (int)i);
}

bool mxToolFrame::ToolShow(bool show) { return Show(show); }

void mxToolFrame::ToolSetData(mxWindowData *d) {
  data = d;
  if (d) SetWindowData(*d);
}

bool mxToolFrame::ToolGetData() {
  if (!data) return false;
  GetWindowData(*data);
  return true;
}

// Destroy defers the deletion of a top-level window, so ToolForget runs here at once and again in
// the destructor.
void mxToolFrame::ToolDestroy() {
  ToolForget();
  Destroy();
}

void mxToolFrame::ShowError(const char *text) {
  message(this, mxMsgText(text ? text : ""), messageName + " " + _("Error"), wxOK | wxICON_ERROR);
}

bool mxToolFrame::AskConfirm(const char *text) {
  return message(this, mxMsgText(text ? text : ""), _("Confirm"), wxYES_NO | wxICON_QUESTION) == wxYES;
}

void mxToolFrame::OnCloseWindow(wxCloseEvent &event) {
  // Tool windows are hidden, not ended, when the user closes them; only a forced close ends one.
  if (event.CanVeto()) {
    event.Veto();
    Hide();
    return;
  }
  ToolDestroy();
}
