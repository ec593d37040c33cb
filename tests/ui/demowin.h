// A tool window that exists only in the tests: one list of two columns, made through the window registry.
// Include it in one file of a program (it defines the window's event table).
#ifndef NAUTIVA_TESTS_UI_DEMOWIN_H
#define NAUTIVA_TESTS_UI_DEMOWIN_H

#include <wx/listctrl.h>
#include <wx/sizer.h>

#include "ui/toolframe.h"

#define ID_WIN_DEMO 19950   // the window's fixed id
#define ID_DEMO_LIST 19951  // its list
#define ID_DEMO_OPEN 19960  // the command that opens it

class demoToolWindow : public mxToolFrame {
  wxDECLARE_EVENT_TABLE();

 public:
  demoToolWindow() { Init(); }
  void Init() { activations = 0; }
  wxListCtrl *List() { return wxDynamicCast(FindWindow(ID_DEMO_LIST), wxListCtrl); }
  // A row activated: the window says so in a message captioned with its name.
  void OnDemoListActivated(wxListEvent &event) {
    activations++;
    ShowError(wxString::Format("Row %ld\nhas no details.", event.GetIndex()).utf8_str());
  }
  int activations;
  // Its closes so far (kept past its end): by the user, and forced; shown when the last one began.
  static inline int userCloses = 0, forcedCloses = 0;
  static inline bool shownAtClose = false;

 protected:
  // What the window adds to a close: here, it counts it.
  void ToolClosing(bool forced) override {
    (forced ? forcedCloses : userCloses)++;
    shownAtClose = IsShown();
  }
  void CreateControls() override {
    wxBoxSizer *top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    wxListCtrl *list = new wxListCtrl(this, ID_DEMO_LIST, wxDefaultPosition, wxSize(260, 140), wxLC_REPORT);
    list->InsertColumn(0, "Name", wxLIST_FORMAT_LEFT, 120);
    list->InsertColumn(1, "Value", wxLIST_FORMAT_LEFT, 90);
    const char *rows[][2] = {{"Depth", "12.5 m"}, {"Speed", "6.1 kn"}, {"Course", "274"}};
    for (long i = 0; i < 3; i++) {
      list->InsertItem(i, rows[i][0]);
      list->SetItem(i, 1, rows[i][1]);
    }
    top->Add(list, 1, wxEXPAND | wxALL, 5);
    AddListColumns(ID_DEMO_LIST);
  }
};

wxBEGIN_EVENT_TABLE(demoToolWindow, mxToolFrame)
  EVT_LIST_ITEM_ACTIVATED(ID_DEMO_LIST, demoToolWindow::OnDemoListActivated)
wxEND_EVENT_TABLE()

// Its class: 320 x 220, the tool style, the first geometry record.
inline tool_class_st DemoToolClass() {
  tool_class_st c = {ID_WIN_DEMO, "Demo Tool", "Demo", 320, 220, 0, 0, mxToolFrameMake<demoToolWindow>};
  return c;
}

#endif
