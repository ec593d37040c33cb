// The POI settings dialog: which POI types are drawn, erasing a source's data, and the (hidden) community account page.
#ifndef NAUTIVA_UI_POICONFIG_H
#define NAUTIVA_UI_POICONFIG_H

#include <wx/dialog.h>

#include "uirules/poirules.h"

class wxImageList;
class wxListEvent;

#define ID_POICONF_PANEL 10067
#define ID_POICONF_TYPES 10068
#define ID_POICONF_ERASE 10050
#define ID_POICONF_BOOK 10077
#define ID_POICONF_TYPES_PAGE 10078
#define ID_POICONF_AC_PAGE 10079
#define ID_POICONF_AC_USER 10080
#define ID_POICONF_AC_PASSWD 10081
#define ID_POICONF_AC_LOGIN 10082
#define ID_POICONF_AC_LOGGED 10083
#define ID_POICONF_AC_UPDATED 10084
#define ID_POICONF_SETTINGS_PAGE 10178

class PoiConfig : public wxDialog {
  wxDECLARE_EVENT_TABLE();

 public:
  // The dialog over the live POI manager and settings (neither owned).
  PoiConfig(wxWindow *parent, wxWindowID id, const wxString &caption, poi_mgr_st *mgr, conf_st *conf);
  ~PoiConfig() override;

  // Selects the source of that id; an id outside the table or an empty slot changes nothing.
  void SetSource(int id);
  void InitImages();
  void InitTypesList();
  void SetTypesList();
  void InitSourceAC();

  void OnPoiconfAcAuthClick(wxCommandEvent &event);
  void OnPoiconfTypesItemActivated(wxListEvent &event);
  void OnPoiconfEraseClick(wxCommandEvent &event);
  void OnOkClick(wxCommandEvent &event);
  void OnCancelClick(wxCommandEvent &event);

  bool changed = false;  // OK changed a type's hidden bit, or Erase erased data
  poi_source *source = nullptr;
  poi_type_row_st *rows = nullptr;
  int row_count = 0;
  wxWindow *account_page = nullptr;

 private:
  void CreateControls();
  poi_mgr_st *mgr;
  conf_st *conf;
  wxImageList *images = nullptr;
};

// Progress of the login; user data: the progress dialog.
int POIConfStatusCB(int stage, int total, int done, void *dialog);

#endif
