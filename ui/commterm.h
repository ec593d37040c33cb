// The NMEA console: the raw traffic of all ports or of one chosen port, one coloured line per event, the 49 newest kept.
#ifndef NAUTIVA_UI_COMMTERM_H
#define NAUTIVA_UI_COMMTERM_H

#include <wx/colour.h>
#include <wx/timer.h>

#include <deque>
#include <vector>

#include "ui/toolframe.h"

#define ID_TERM_PANEL 19001
#define ID_TERM_TEXT 19002
#define ID_TERM_PORT 19003
#define ID_TERM_PAUSE 19004

struct emq_event_st;

class commTerm : public mxToolFrame {
  wxDECLARE_DYNAMIC_CLASS(commTerm);
  wxDECLARE_EVENT_TABLE();

 public:
  commTerm();
  ~commTerm() override;
  bool Create(wxWindow *parent, const tool_class_st *cls, const tool_records_st *records);

  // Shows one port event when the filter lets it through and the window is on screen; the text
  // area follows within a tenth of a second (many lines a second cost one repaint).
  void AppendLine(const emq_event_st *event);
  void ResetStyle();
  // Empties the text area.
  void Clear();
  // Sets (unless "Pause" is pressed) or clears the console monitor bit.
  void SetNMEA(bool on);
  void SetOnTop(bool on);
  // The port choice rebuilt from the port manager's ports; the chosen port stays chosen.
  void RebuildPorts();
  bool ToolShow(bool show) override;

  // The lines now in the text area (tests).
  int LineCount() const { return lineCount; }

  void OnTermStopClick(wxCommandEvent &event);
  void OnTermPort(wxCommandEvent &event);
  void OnCancel(wxCommandEvent &event);
  void OnFlush(wxTimerEvent &event);

 protected:
  void CreateControls() override;
  void ToolClosing(bool forced) override;

 private:
  struct pending_st {
    wxString text;
    wxColour colour;
  };
  void Flush();

  std::deque<int> lineLengths;  // the lines in the text area, oldest first
  int lineCount;
  int lineLimit;
  int portFilter;
  std::vector<int> choiceIds;  // the port id of each entry of the port choice (-1 for "<all>")
  wxColour currentColour;
  std::deque<pending_st> pending;
  wxTimer flushTimer;
};

#endif
