// The agreement dialog: a built-in text with Accept and Decline.
#ifndef NAUTIVA_UI_EULADIALOG_H
#define NAUTIVA_UI_EULADIALOG_H

#include "ui/mxdialog.h"
#include "uirules/winids.h"

class wxStaticBitmap;

#define ID_LICENSEDIALOG ID_WIN_LICENSE
#define ID_LICENSE_TEXT 11101
#define ID_LICENSE_ACCEPT 11102
#define ID_LICENSE_DECLINE 11103
#define ID_LICENSE_TITLE 11104
#define ID_LICENSE_LABEL 11105
#define ID_LICENSE_PANEL 11106
#define ID_LICENSE_BITMAP 11107

class licenseDialog : public mxDialog {
  wxDECLARE_DYNAMIC_CLASS(licenseDialog);
  wxDECLARE_EVENT_TABLE();

 public:
  licenseDialog();
  licenseDialog(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos, const wxSize &size,
                long style);
  void Init();

  void setLabels(const char *title, const char *second);
  void setImage(wxBitmap *bitmap);
  // Inflates and shows a built-in text; a text that cannot be inflated ends the program (status 1).
  void setText(const unsigned char *data, int compressed, int plain);
  // The same without ending the program: 0 when shown, else the inflate's code (text unchanged).
  int trySetText(const unsigned char *data, int compressed, int plain);

  wxBitmap GetBitmapResource(const wxString &name);
  wxIcon GetIconResource(const wxString &name);
  static bool ShowToolTips();

  void OnCloseWindow(wxCloseEvent &event);
  void OnChar(wxKeyEvent &event);
  void OnLicenseAcceptClick(wxCommandEvent &event);
  void OnLicenseDeclineClick(wxCommandEvent &event);

 protected:
  void BeforeCreate() override;
  void CreateControls() override;
};

#endif
