// The advanced serial settings dialog: flow control and loopback of a serial port, kept aside by the port editor.
#ifndef NAUTIVA_UI_CPORTSIOADV_H
#define NAUTIVA_UI_CPORTSIOADV_H

#include "ui/mxdialog.h"
#include "uirules/portrules.h"

#define ID_WIN_SIO_ADV 11100
#define ID_SIOADV_LOOPBACK 11102
#define ID_SIOADV_FLOW 11103

class advSioDialog : public mxDialog {
  wxDECLARE_DYNAMIC_CLASS(advSioDialog);
  wxDECLARE_EVENT_TABLE();

 public:
  advSioDialog();
  advSioDialog(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos = wxDefaultPosition,
               const wxSize &size = wxDefaultSize, long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
  void Init();
  // Shows the settings of conf and keeps the pointer (not owned); null does nothing.
  void SetConf(sioadv_conf_st *conf);
  // Writes the controls into the kept settings; nothing without them.
  void GetConf();
  static bool ShowToolTips() { return true; }
  wxBitmap GetBitmapResource(const wxString &name);
  wxIcon GetIconResource(const wxString &name);

  void OnOkClick(wxCommandEvent &event);
  void OnCancelClick(wxCommandEvent &event);

 protected:
  void CreateControls() override;
  void BeforeCreate() override;

 private:
  sioadv_conf_st *conf;
};

#endif
