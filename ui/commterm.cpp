// The NMEA console: the port events the main window relays, filtered by port and coloured by direction.
#include "ui/commterm.h"

#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include <stdio.h>
#include <stdlib.h>

#include "base/emq.h"
#include "gps/cport.h"
#include "uirules/testseams.h"
#include "uirules/portrules.h"
#include "ui/wxmisc.h"

// Turns port events into a short scrolling text. AppendLine filters and colours an event and
// queues it, a one-shot timer then calls Flush, and Flush moves the queue into the text area in
// one repaint. The queue and the list of line lengths both stay under lineLimit, so a busy port
// can't grow the window's memory. A monitor bit in the NMEA records is set while the console is
// open and not paused, and cleared when it closes.
wxIMPLEMENT_DYNAMIC_CLASS(commTerm, wxFrame);

#define ID_TERM_FLUSH 19005

wxBEGIN_EVENT_TABLE(commTerm, mxToolFrame)
  EVT_TOGGLEBUTTON(ID_TERM_PAUSE, commTerm::OnTermStopClick)
  EVT_CHOICE(ID_TERM_PORT, commTerm::OnTermPort)
  EVT_MENU(wxID_CANCEL, commTerm::OnCancel)
  EVT_TIMER(ID_TERM_FLUSH, commTerm::OnFlush)
wxEND_EVENT_TABLE()

namespace {

// PT_NONE would fall into the green default too, but AppendLine drops such events before it asks
// for a colour.
wxColour ctColourOf(port_term_colour c) {
  switch (c) {
    case PT_CYAN: return wxColour(0, 255, 255);
    case PT_RED: return wxColour(255, 0, 0);
    case PT_WHITE: return wxColour(255, 255, 255);
    default: return wxColour(0, 255, 0);
  }
}

wxFont ctConsoleFont() { return wxFont(12, wxFONTFAMILY_MODERN, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "Courier"); }

}  // namespace

commTerm::commTerm()
    : lineCount(0), lineLimit(50), portFilter(-1), currentColour(0, 255, 0), flushTimer(this, ID_TERM_FLUSH) {}

// A flush still due must not reach a window that is being taken down.
commTerm::~commTerm() { flushTimer.Stop(); }

// The calls after the base Create find their controls by id and quietly do nothing when one is
// absent, so they have to follow it. Ctrl+W is sent as a wxID_CANCEL menu command, which OnCancel
// turns into a normal Close.
bool commTerm::Create(wxWindow *parent, const tool_class_st *cls, const tool_records_st *records) {
  if (!mxToolFrame::Create(parent, cls, records)) return false;
  ResetStyle();
  RebuildPorts();
  SetNMEA(true);
  wxAcceleratorEntry keys[1];
  keys[0].Set(wxACCEL_CTRL, (int)'W', wxID_CANCEL);
  SetAcceleratorTable(wxAcceleratorTable(1, keys));
  return true;
}

void commTerm::CreateControls() {
  wxBoxSizer *outer = new wxBoxSizer(wxHORIZONTAL);
  SetSizer(outer);
  wxPanel *panel = new wxPanel(this, ID_TERM_PANEL, wxDefaultPosition, wxDefaultSize, wxNO_BORDER);
  outer->Add(panel, 1, wxEXPAND, 0);
  wxBoxSizer *col = new wxBoxSizer(wxVERTICAL);
  panel->SetSizer(col);
  wxTextCtrl *text = new wxTextCtrl(panel, ID_TERM_TEXT, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                    wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2);
  col->Add(text, 1, wxEXPAND | wxALL, 5);
  wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
  col->Add(row, 0, wxEXPAND | wxALL, 5);
  row->Add(new wxChoice(panel, ID_TERM_PORT), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  row->Add(5, 5, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  row->Add(new wxToggleButton(panel, ID_TERM_PAUSE, _("Pause")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

void commTerm::ResetStyle() {
  wxTextCtrl *t = wxDynamicCast(FindWindow(ID_TERM_TEXT), wxTextCtrl);
  if (!t) return;
  t->SetDefaultStyle(wxTextAttr(wxColour(0, 255, 0), wxColour(0, 0, 0), ctConsoleFont()));
  currentColour = wxColour(0, 255, 0);
  t->SetBackgroundColour(wxColour(0, 0, 0));
  t->SetEditable(false);
}

// Queued lines go as well, or the next Flush would bring old traffic back. lineCount and
// lineLengths must be reset together with the text, because Flush cuts the text by these lengths.
void commTerm::Clear() {
  pending.clear();
  wxTextCtrl *t = wxDynamicCast(FindWindow(ID_TERM_TEXT), wxTextCtrl);
  if (t) t->Clear();
  lineCount = 0;
  lineLengths.clear();
  ResetStyle();
}

void commTerm::SetNMEA(bool on) {
  wxToggleButton *pause = wxDynamicCast(FindWindow(ID_TERM_PAUSE), wxToggleButton);
  // A pressed "Pause" keeps the traffic off also when the window is opened again.
  PortTermSetMonitor(records().nmea, on && !(pause && pause->GetValue()));
}

void commTerm::SetOnTop(bool on) { mxWindowSetOnTop(this, on); }

// Missing ports are skipped, so an entry's position is not its port id. With ports 1 and 3 present
// choiceIds is {-1, 1, 3}, and a portFilter of 3 selects entry 2.
void commTerm::RebuildPorts() {
  wxChoice *c = wxDynamicCast(FindWindow(ID_TERM_PORT), wxChoice);
  if (!c) return;
  comm_mgr_st *mgr = records().ports;
  c->Clear();
  choiceIds.clear();
  c->Append("<all>");
  choiceIds.push_back(-1);
  int chosen = 0;
  int n = commMgrGetNumPorts(mgr);
  for (int i = 0; i < n; i++) {
    comm_port_st *p = commMgrGetPort(mgr, i);
    if (!p) continue;
    c->Append(p->name ? wxString::FromUTF8(p->name) : wxString::Format("Port %d", i));
    choiceIds.push_back(i);
    if (i == portFilter) chosen = (int)choiceIds.size() - 1;
  }
  // A chosen port that is gone shows nothing, as before; the choice then reads "<all>".
  c->SetSelection(chosen);
}

bool commTerm::ToolShow(bool show) {
  if (show) RebuildPorts();
  return mxToolFrame::ToolShow(show);
}

void commTerm::AppendLine(const emq_event_st *e) {
  if (!e) return;
  // 1.
  port_term_colour colour = PortTermColour(portFilter, (int)e->kind, e->source, (uint32_t)e->mask);
  if (colour == PT_NONE) return;
  // 2.-3.
  char text[1024];
  if (PortTermText(e->data, e->length, (int)e->kind, text, sizeof text) == 0) return;
  // 4.
  if (!IsShown() || IsIconized()) return;
  // The leading newline belongs to the line and is counted in its length, so removing the oldest
  // line takes its newline along.
  pending.push_back({"\n" + wxString::FromUTF8(text), ctColourOf(colour)});
  if ((int)pending.size() >= lineLimit) pending.pop_front();  // would be pushed out anyway
  // A running timer is not started again: the first line of a burst sets the moment of the
  // repaint, and steady traffic can't push it back.
  if (!flushTimer.IsRunning()) flushTimer.StartOnce(100);
}

void commTerm::Flush() {
  wxTextCtrl *t = wxDynamicCast(FindWindow(ID_TERM_TEXT), wxTextCtrl);
  if (!t || pending.empty()) return;
  // 5.-7.
  t->Freeze();
  for (const pending_st &line : pending) {
    // With a limit of 50 and 49 lines shown, 49 + 1 reaches the limit: the oldest goes, 48 remain,
    // and the new one makes 49 again.
    if (lineCount + 1 >= lineLimit && !lineLengths.empty()) {
      t->Remove(0, lineLengths.front());
      lineLengths.pop_front();
      lineCount--;
    }
    t->SetDefaultStyle(wxTextAttr(line.colour, wxColour(0, 0, 0), ctConsoleFont()));
    t->AppendText(line.text);
    currentColour = line.colour;
    lineLengths.push_back((int)line.text.length());
    lineCount++;
  }
  pending.clear();
  t->ShowPosition(t->GetLastPosition());
  t->Thaw();
  // Test seam: the number of lines shown after each repaint.
  TestSeamPortsNote("console %d", lineCount);
}

void commTerm::OnFlush(wxTimerEvent &) { Flush(); }

void commTerm::ToolClosing(bool) { SetNMEA(false); }

void commTerm::OnTermStopClick(wxCommandEvent &) {
  wxToggleButton *pause = wxDynamicCast(FindWindow(ID_TERM_PAUSE), wxToggleButton);
  PortTermSetMonitor(records().nmea, !(pause && pause->GetValue()));
}

// Entry 0 and "no selection" (-1) both give -1, all ports. The filter acts on later events; lines
// already shown or queued stay.
void commTerm::OnTermPort(wxCommandEvent &event) {
  int sel = event.GetSelection();
  portFilter = sel > 0 && sel < (int)choiceIds.size() ? choiceIds[sel] : -1;
}

void commTerm::OnCancel(wxCommandEvent &) { Close(); }
