// The icon picker: a modal grid of the 20 waypoint icons; closing returns the selected one.
#ifndef NAUTIVA_UI_ICONPICKER_H
#define NAUTIVA_UI_ICONPICKER_H

#include "ui/mxdialog.h"

class mapViewFrame;

#define ID_ICONPICKER 13800
#define ID_ICONPICKER_PANEL 13801
#define ID_ICONPICKER_FIRST 13810  // picture 13810 + k shows icon 115 + k
#define ID_ICONPICKER_LAST 13829
#define ICONPICKER_ICON_OFFSET 13695  // picture id - icon id

class IconPicker : public mxDialog {
  wxDECLARE_DYNAMIC_CLASS(IconPicker);
  wxDECLARE_EVENT_TABLE();

 public:
  IconPicker();
  IconPicker(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos, const wxSize &size,
             long style);
  void Init();

  // Makes the id the selected icon and draws the pictures again.
  void SetIconId(int id);
  int GetIconId() const { return selected; }
  // Draws the 20 pictures, the selected one with the marker; nothing without the main window.
  void SetIcons();
  using mxDialog::SetIcons;  // the window's own icons, by their toolkit name

  wxBitmap GetBitmapResource(const wxString &name);
  wxIcon GetIconResource(const wxString &name);
  static bool ShowToolTips();

  void OnCloseClick(wxCommandEvent &event);
  void OnClose(wxCloseEvent &event);
  void OnIconClick(wxMouseEvent &event);

 protected:
  void BeforeCreate() override;
  void CreateControls() override;
  void AfterCreate() override;

 private:
  int selected;
  mapViewFrame *frame;
};

#endif
