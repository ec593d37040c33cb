// The frame base of the tool windows that remember their geometry, and the list controls they use.
#ifndef NAUTIVA_UI_MXFRAME_H
#define NAUTIVA_UI_MXFRAME_H

#include <wx/frame.h>
#include <wx/listctrl.h>

#include "uirules/windata.h"

// A frame that hands its rectangle and list-column widths to a window-data record and takes them back.
class mxFrame : public wxFrame {
 public:
  mxFrame() {}
  mxFrame(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &pos, const wxSize &size, long style)
      : wxFrame(parent, id, title, pos, size, style) {}
  // Writes the window's rectangle (and, in a tool window, its lists' widths) into data.
  virtual void GetWindowData(mxWindowData &data) { data.GetWindowRect(this); }
  // Moves and sizes the window from data (and applies the widths).
  virtual void SetWindowData(mxWindowData &data) { data.SetWindowRect(this); }
};

// A list control that insists on the platform's own list implementation where there is a choice.
class mxNativeListCtrl : public wxListCtrl {
 public:
  mxNativeListCtrl(wxWindow *parent, wxWindowID id, const wxPoint &pos = wxDefaultPosition,
                   const wxSize &size = wxDefaultSize, long style = wxLC_ICON,
                   const wxValidator &validator = wxDefaultValidator, const wxString &name = wxListCtrlNameStr);
};

// A list control that reads and applies its column widths as a record.
class mxExtListCtrl : public wxListCtrl {
 public:
  using wxListCtrl::wxListCtrl;
  // A new record (tag 0) with the widths of all columns; the caller deletes it.
  mxListCtrlSize *GetColumnSizes();
  void SetColumnSizes(mxListCtrlSize &sizes);
};

#endif
