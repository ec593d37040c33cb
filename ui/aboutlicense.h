// The About dialog: the About picture beside a page naming the product, its version and the system, with the support link.
#ifndef NAUTIVA_UI_ABOUTLICENSE_H
#define NAUTIVA_UI_ABOUTLICENSE_H

#include "ui/mxdialog.h"
#include "uirules/winids.h"

class wxHtmlLinkEvent;

#define ID_ABOUTDIALOG ID_WIN_ABOUT
#define ID_ABOUT_NOTEBOOK 11001
#define ID_ABOUT_HTML 11002
#define ID_ABOUT_PAGE 11006
#define ID_ABOUT_PANEL 11016

#define ABOUT_VERSION "3.0.6"

class aboutDialog : public mxDialog {
  wxDECLARE_DYNAMIC_CLASS(aboutDialog);
  wxDECLARE_EVENT_TABLE();

 public:
  aboutDialog();
  aboutDialog(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos = wxDefaultPosition,
              const wxSize &size = wxDefaultSize, long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
  void Init() {}

  // Title "About Nautiva KT", the page built and shown, the dialog fitted again.
  void setData();
  // Closes as "&Close" does.
  void doClose();
  // Shows the dialog modally; 0. The dialog ends itself when it closes.
  int ShowModal() override;

  wxBitmap GetBitmapResource(const wxString &name);
  wxIcon GetIconResource(const wxString &name);
  static bool ShowToolTips() { return false; }

  void OnCloseWindow(wxCloseEvent &event);
  void OnCloseClick(wxCommandEvent &event);
  void OnAboutHtmlLinkClicked(wxHtmlLinkEvent &event);

  // The maker's web site, whose "/support" the page links (the main window's setting).
  static const char *supportSite;
  // Tests: runs in place of the modal loop (the dialog is shown); its answer is the result.
  static int (*modalHook)(aboutDialog *dlg);
  static int opened;  // dialogs shown so far

  // The page text for an operating-system description and a support address (UTF-8).
  static wxString PageText(const char *os, const char *support);

 protected:
  void BeforeCreate() override;
  void CreateControls() override;
  void AfterCreate() override { setData(); }
};

#endif
