// The address form: a panel of postal address fields filled from and saved into the settings element CUserInfo.
#ifndef NAUTIVA_UI_MXADDRESSFORM_H
#define NAUTIVA_UI_MXADDRESSFORM_H

#include <wx/panel.h>

#include <mxml.h>

#define ID_ADDR_FNAME 10164
#define ID_ADDR_LNAME 10165
#define ID_ADDR_ADDR1 10166
#define ID_ADDR_ADDR2 10167
#define ID_ADDR_CITY 10168
#define ID_ADDR_STATE 10169
#define ID_ADDR_ZIP 10170
#define ID_ADDR_COUNTRY 10171
#define ID_ADDR_PHONE 10172

class mapViewFrame;

class mxAddressForm : public wxPanel {
  wxDECLARE_DYNAMIC_CLASS(mxAddressForm);
  wxDECLARE_EVENT_TABLE();

 public:
  mxAddressForm();
  mxAddressForm(wxWindow *parent, wxWindowID id = wxID_ANY, const wxPoint &pos = wxDefaultPosition,
                const wxSize &size = wxDefaultSize, long style = wxTAB_TRAVERSAL);
  void Init();
  // Makes the panel and its fields, offers the countries and loads the fields; true.
  bool Create(wxWindow *parent, wxWindowID id = wxID_ANY, const wxPoint &pos = wxDefaultPosition,
              const wxSize &size = wxDefaultSize, long style = wxTAB_TRAVERSAL);
  void CreateControls();

  // Offers the names of the country table, in its order; selects none.
  void InitCountry();
  // Fills the fields from CUserInfo, a direct child of the settings root; missing elements or
  // texts leave their fields unchanged. Nothing without a main window or settings tree.
  void LoadConfig();
  // Writes every field into CUserInfo (made when missing), control characters removed so the
  // settings file loads again. Nothing without a main window or settings tree.
  void SaveConfig();

  wxBitmap GetBitmapResource(const wxString &name);
  wxIcon GetIconResource(const wxString &name);
  static bool ShowToolTips() { return true; }

  // Tests: the settings root used in place of the main window's (null: the main window's).
  static mxml_node_t *testRoot;

 private:
  mxml_node_t *root() const;
  mapViewFrame *mainWindow;
};

#endif
