// A small dialog that shows an HTML message with links and a Close button.
#ifndef NAUTIVA_UI_HTMLNOTICE_H
#define NAUTIVA_UI_HTMLNOTICE_H

#include <wx/html/htmlwin.h>

#include "ui/mxdialog.h"

#define ID_HTMLNOTICE 10176
#define ID_HTMLNOTICE_HTML 10177

class HTMLNotice : public mxDialog {
  wxDECLARE_DYNAMIC_CLASS(HTMLNotice);
  wxDECLARE_EVENT_TABLE();

 public:
  HTMLNotice();
  HTMLNotice(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos, const wxSize &size,
             long style);
  void SetHTML(const char *text);

  void OnHtmlnoticeHtmlLinkClicked(wxHtmlLinkEvent &event);
  void OnCloseClick(wxCommandEvent &event);

 protected:
  void CreateControls() override;
};

#endif
