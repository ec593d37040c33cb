// The waypoint editor: one waypoint's icon, name, description, position, comment and tags, applied on Save.
#ifndef NAUTIVA_UI_WPTEDIT_H
#define NAUTIVA_UI_WPTEDIT_H

#include <wx/string.h>

#include "ui/mxdialog.h"
#include "uirules/winids.h"

class mapViewFrame;
struct wpoint_st;

#define ID_WPTEDIT ID_WIN_WPT_EDIT
#define ID_WPE_TAGCOMBO 13901
#define ID_WPE_TAGADD 13902
#define ID_WPE_NAME 13903
#define ID_WPE_ICON 13904
#define ID_WPE_DESC 13905
#define ID_WPE_LAT 13906
#define ID_WPE_LON 13907
#define ID_WPE_COMMENT 13908
#define ID_WPE_TAGLIST 13909
#define ID_WPE_TAGDELETE 13910
#define ID_WPE_SAVE 13911

class WptEdit : public mxDialog {
  wxDECLARE_DYNAMIC_CLASS(WptEdit);
  wxDECLARE_EVENT_TABLE();

 public:
  WptEdit();
  WptEdit(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos, const wxSize &size,
          long style);
  void Init();

  // Loads the waypoint into the window; nothing for null.
  void setWaypoint(wpoint_st *w);
  // Fills the tag list and the combo box from the manager's tags.
  void setTags();
  // Writes the fields into the waypoint and commits the staged tags; false (nothing written, a
  // message naming the field shown) when a changed position text does not read.
  bool updateWaypoint();
  // Makes the position texts editable or read-only.
  void editEnable(bool enable);
  wpoint_st *waypoint() const { return wpt; }
  int iconId() const { return icon; }

  wxBitmap GetBitmapResource(const wxString &name);
  wxIcon GetIconResource(const wxString &name);
  static bool ShowToolTips();

  void OnWpeTagaddClick(wxCommandEvent &event);
  void OnWpeTagdeleteClick(wxCommandEvent &event);
  void OnWpeSaveClick(wxCommandEvent &event);
  void OnCloseClick(wxCommandEvent &event);
  void OnCloseWindow(wxCloseEvent &event);
  void OnIconLeftDClick(wxMouseEvent &event);

 protected:
  void BeforeCreate() override;
  void CreateControls() override;
  void AfterCreate() override;

 private:
  void showIcon();
  void refreshRouteMgr(bool all);
  void finish(int result);

  mapViewFrame *frame;
  wpoint_st *wpt;
  int icon;
  bool tagsChanged;
  wxString loadedLat, loadedLon;  // the position texts as loaded
};

// Runs the editor modally and returns its result; tests set it to act for the user.
// Null: the toolkit's modal loop.
extern int (*WptEditModalHook)(WptEdit *dlg);
int WptEditRun(WptEdit *dlg);

#endif
