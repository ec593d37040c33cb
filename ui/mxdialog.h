// The dialog skeleton the program's dialogs share: two-phase creation, controls by id, fitted and centred.
//
// A dialog derives from mxDialog: a default constructor calls Init; Create(parent, id, caption,
// position, size, style) makes the dialog, calls CreateControls, fits it to its layout (as its
// size, or with sizeHints as its minimum and size), centres it and calls AfterCreate; handlers
// are bound by a static event table chained to mxDialog's. Worked examples: ui/euladialog.cpp
// (agreement), ui/fileprogress.cpp (progress with log), ui/htmlnotice.cpp (HTML notice). The
// frame side of the pattern is ui/toolframe.h.
#ifndef NAUTIVA_UI_MXDIALOG_H
#define NAUTIVA_UI_MXDIALOG_H

#include <wx/dialog.h>

class wxBoxSizer;
class wxPanel;

class mxDialog : public wxDialog {
  wxDECLARE_EVENT_TABLE();

 public:
  // Makes the dialog and its controls, fits and centres it; false when the dialog cannot be made.
  bool Create(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos, const wxSize &size,
              long style);

 protected:
  mxDialog() {}
  // Builds the controls; called once by Create.
  virtual void CreateControls() = 0;
  // Runs before the dialog is made (extra styles) and once it is laid out and centred.
  virtual void BeforeCreate() {}
  virtual void AfterCreate() {}
  // The control with the id, when it is of type T; else null.
  template <class T>
  T *Control(int id) const {
    return wxDynamicCast(FindWindow(id), T);
  }
  // A borderless panel that fills the dialog, with tab traversal and a vertical box sizer;
  // returns the panel's sizer.
  wxBoxSizer *AddMainPanel(int panelId, wxPanel **panel);
  // The program's message box over the dialog (mxMessage, ui/toolframe.h); returns the answer.
  int Message(const wxString &text, const wxString &caption, long style);

  bool sizeHints = false;  // the layout's size becomes the minimum size as well
};

#endif
