// The base of every tool window: a remembered-geometry frame made in two phases and found through the window registry.
//
// How a tool window is written (copy the examples):
// - The class derives from mxToolFrame, one window class per file (ui/<name>.cpp). A default
//   constructor calls Init (members to zero), Create(parent, class, records) makes the frame and
//   calls CreateControls; handlers are bound by a static event table chained to mxToolFrame's
//   (wxBEGIN_EVENT_TABLE(name, mxToolFrame)); controls are reached by their numeric ids.
// - Each list control is named once in CreateControls with AddListColumns(id): its column widths
//   are saved and applied with the window's rectangle through uirules/windata.* (tags 0, 1, 2 ... in
//   that order). Closing hides the window; the registry ends it at shutdown.
// - The window reads the main window's records it was handed (records()), never the main window.
// - Messages go through ShowError / AskConfirm, whose captions name the window ("Route Manager
//   Error", "Confirm").
// - The window is made only by the registry (uirules/toolreg.h): its class is a row of the main
//   window's table in ui/maptools.cpp with its id (uirules/winids.h), title, size, flags, geometry
//   record and maker (mxToolFrameMake<class>, below); the main window opens it with
//   ToolRegOpen and shows it.
// - Logic that needs no window lives in a window-free rule module beside it, tested without a
//   display, as uirules/editrules.* does for ui/mapedit.cpp.
// Examples: the tests' own window tests/ui/demowin.h (opened by a command of
// tests/ui/toolwin_demo.cpp, moved, closed and opened again at its saved place by
// tests/ui/gui_toolwin.sh; its class is registered there and in tests/ui/test_toolframe.cpp), and
// on the dialog side (ui/mxdialog.h) ui/euladialog.cpp, ui/fileprogress.cpp and ui/htmlnotice.cpp.
#ifndef NAUTIVA_UI_TOOLFRAME_H
#define NAUTIVA_UI_TOOLFRAME_H

#include <wx/string.h>

#include <vector>

#include "ui/mxframe.h"
#include "uirules/toolwin.h"

// Shows a message box (text, caption, toolkit style) and returns its answer; tests set it to
// answer for the user. Null: the toolkit's message box.
extern int (*mxToolMessageHook)(const wxString &text, const wxString &caption, long style);

class mxToolFrame : public mxFrame, public toolWindow {
  wxDECLARE_EVENT_TABLE();

 public:
  mxToolFrame();
  ~mxToolFrame() override;
  // Makes the frame with the class's id, title, size and style and calls CreateControls; keeps a
  // copy of records. False when the frame cannot be made.
  bool Create(wxWindow *parent, const tool_class_st *cls, const tool_records_st *records);
  // The toolkit style of a class's TOOL_F_* flags.
  static long StyleOf(unsigned flags);

  // Rectangle, then each named list's column widths.
  void GetWindowData(mxWindowData &data) override;
  void SetWindowData(mxWindowData &data) override;

  bool ToolShow(bool show) override;
  bool ToolIsShown() const override { return IsShown(); }
  void ToolCentre() override { CentreOnScreen(); }
  void ToolSetData(mxWindowData *data) override;
  bool ToolGetData() override;
  void ToolDestroy() override;

  // Keeps the window whole on the screen it is on (a first-open size larger than the screen).
  void FitOnScreen();
  // An error message captioned "<name> Error" (the class's name, else its title).
  void ShowError(const char *text);
  // A question captioned "Confirm" with Yes and No; true for Yes.
  bool AskConfirm(const char *text);
  // The name that captions the window's messages.
  const wxString &MessageName() const { return messageName; }
  const tool_records_st &records() const { return toolRecords; }

  void OnCloseWindow(wxCloseEvent &event);

 protected:
  // Builds the controls; called once by Create.
  virtual void CreateControls() {}
  // Names a list control whose column widths the window remembers (the next tag).
  void AddListColumns(int listId) { listIds.push_back(listId); }

 private:
  tool_records_st toolRecords;
  mxWindowData *data;  // the main window's record it took, or null
  wxString messageName;
  std::vector<int> listIds;
};

// The registry's maker of a tool window class T (default constructor and Create); null when its
// frame cannot be made.
template <class T>
toolWindow *mxToolFrameMake(wxWindow *parent, const tool_class_st *cls, const tool_records_st *records) {
  T *w = new T();
  if (!w->Create(parent, cls, records)) {
    delete w;
    return nullptr;
  }
  return w;
}

#endif
