// The reference point editor: the modal dialog that ties pixels of a picture to positions, edited in place in the caller's list.
#ifndef NAUTIVA_UI_IMGREFEDIT_H
#define NAUTIVA_UI_IMGREFEDIT_H

#include <wx/listctrl.h>

#include "charts/imgchart.h"
#include "ui/mxdialog.h"
#include "uirules/winids.h"

#define ID_IMAGEREF ID_WIN_IMAGE_REF
#define ID_IMAGEREF_NAME 13251
#define ID_IMAGEREF_SIZE 13252
#define ID_IMAGEREF_LIST 13253
#define ID_IMAGEREF_X 13254
#define ID_IMAGEREF_Y 13255
#define ID_IMAGEREF_LON 13256
#define ID_IMAGEREF_LAT 13257
#define ID_IMAGEREF_ADD 13258
#define ID_IMAGEREF_DELETE 13259
#define ID_IMAGEREF_MODIFY 13260

class ImageRef : public mxDialog {
  wxDECLARE_DYNAMIC_CLASS(ImageRef);
  wxDECLARE_EVENT_TABLE();

 public:
  ImageRef() { Init(); }
  ImageRef(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos, const wxSize &size,
           long style);
  void Init();

  // The list to edit in place (the caller keeps owning it), the picture's size and its path.
  void SetData(img_ref_list_st *list, int width, int height, const char *path);
  // Rebuilds the rows from the list, keeping the selected row's position.
  void RefreshList();
  // Reads the four fields into the point at index, or appends one for an index outside the list;
  // a refused latitude or longitude selects its field's text and changes nothing.
  void GetPointData(int index);
  // Fills the four fields from the point at index; nothing for a bad index.
  void SetSelection(int index);
  bool Modified() const { return modified; }
  // The coordinate style of the texts (1-4).
  int style;

  static bool ShowToolTips() { return true; }

  void OnImagerefListSelected(wxListEvent &event);
  void OnImagerefAddClick(wxCommandEvent &event);
  void OnImagerefDeleteClick(wxCommandEvent &event);
  void OnImagerefModifyClick(wxCommandEvent &event);
  void OnCancelClick(wxCommandEvent &event);
  void OnOkClick(wxCommandEvent &event);

 protected:
  void BeforeCreate() override;
  void CreateControls() override;
  void AfterCreate() override;

 private:
  void InitList();
  int FirstSelected() const;
  wxListCtrl *List() const { return Control<wxListCtrl>(ID_IMAGEREF_LIST); }

  img_ref_list_st *refs;
  int width, height;
  bool modified;
};

// Runs the editor modally and returns its result; tests set it to act for the user.
// Null: the toolkit's modal loop.
extern int (*ImageRefModalHook)(ImageRef *dlg);
int ImageRefRun(ImageRef *dlg);

#endif
