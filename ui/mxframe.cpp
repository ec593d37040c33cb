// List controls of the tool windows.
#include "ui/mxframe.h"

#include <wx/sysopt.h>

mxNativeListCtrl::mxNativeListCtrl(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size,
                                   long style, const wxValidator &validator, const wxString &name) {
  // The option exists on one platform only; elsewhere this is an ordinary list control.
  static const char *option = "mac.listctrl.always_use_generic";
  wxString saved = wxSystemOptions::GetOption(option);
  wxSystemOptions::SetOption(option, 0);
  Create(parent, id, pos, size, style, validator, name);
  wxSystemOptions::SetOption(option, saved);
}

mxListCtrlSize *mxExtListCtrl::GetColumnSizes() { return new mxListCtrlSize(this); }

void mxExtListCtrl::SetColumnSizes(mxListCtrlSize &sizes) { sizes.SetLCColSizes(this); }
