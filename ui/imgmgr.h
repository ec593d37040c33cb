// The image manager: the tool window that lists the image charts and shows, clears, adds, deletes, re-references and describes them.
#ifndef NAUTIVA_UI_IMGMGR_H
#define NAUTIVA_UI_IMGMGR_H

#include <stdint.h>

#include <vector>

#include <wx/listctrl.h>

#include "uirules/imgrules.h"
#include "ui/toolframe.h"

// Control ids of the image manager (the window itself is ID_WIN_IMAGE_MGR, 13300).
#define ID_IMGMGR_LIST 13302
#define ID_IMGMGR_SELECT 13303
#define ID_IMGMGR_CLEAR 13304
#define ID_IMGMGR_ADD 13305
#define ID_IMGMGR_DELETE 13306
#define ID_IMGMGR_REF 13307
#define ID_IMGMGR_NOTE 13308

// What the image windows ask of the main window; it fills this in when it opens them.
struct img_host_st {
  void *host;
  // The chart refresh after a change of image charts: the information window re-reads its charts,
  // the tile cache is cleared keeping loaded data, and a frame is composed and shown.
  void (*refresh)(void *host);
  // Centres the chart on a position at a scale and redraws it.
  void (*recenter)(void *host, double lon, double lat, int scale);
};

class ImageMgr;

// The virtual image list: one row per image chart, by database index.
class ImageListCtrl : public wxListCtrl {
  wxDECLARE_DYNAMIC_CLASS(ImageListCtrl);
  wxDECLARE_EVENT_TABLE();

 public:
  ImageListCtrl() {}
  // Makes the list, its columns and rows, sorted by name ascending. False when it cannot be made.
  bool Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style,
              cell_mgr_st *db, int coordStyle);
  wxString OnGetItemText(long item, long column) const override;
  // Sorts the rows (keep: re-apply the remembered sort; else a header click on column).
  void SortByCol(int column, bool keep);
  // Rebuilds the rows from the database; false when the row array cannot grow.
  bool ReloadRows();
  // The database index of a row, or -1.
  int ImageOf(long row) const { return row >= 0 && row < rowCount ? rows[(size_t)row] : -1; }
  int RowCount() const { return rowCount; }

  void OnImagemgrListItemActivated(wxListEvent &event);
  void OnImagemgrListColLeftClick(wxListEvent &event);

  ImageMgr *owner = nullptr;

 private:
  void InitList();
  cell_mgr_st *db = nullptr;
  int style = 2;
  std::vector<int32_t> rows;  // capacity only grows
  int rowCount = 0;
  img_sort_st sort = {-1, 0};
};

class ImageMgr : public mxToolFrame {
  wxDECLARE_DYNAMIC_CLASS(ImageMgr);
  wxDECLARE_EVENT_TABLE();

 public:
  ImageMgr() { Init(); }
  void Init();
  bool Create(wxWindow *parent, const tool_class_st *cls, const tool_records_st *records);
  void SetHost(const img_host_st &h) { host = h; }

  // Rebuilds the rows from the chart database, re-applying the sort; destroys the window when
  // the rows cannot be held.
  void ReloadList();
  // Repaints every row.
  void RefreshRows();
  static bool ShowToolTips() { return true; }

  void OnCloseWindow(wxCloseEvent &event);
  void OnImgmgrSelectClick(wxCommandEvent &event);
  void OnImgmgrClearClick(wxCommandEvent &event);
  void OnImgmgrAddClick(wxCommandEvent &event);
  void OnImgmgrDeleteClick(wxCommandEvent &event);
  void OnImgmgrRefClick(wxCommandEvent &event);
  void OnImgmgrNoteClick(wxCommandEvent &event);
  void OnCancelClick(wxCommandEvent &event);
  // A row activated: current image, the chart centred on it.
  void Activate(long row);

 protected:
  void CreateControls() override;

 private:
  ImageListCtrl *List() const { return wxDynamicCast(FindWindow(ID_IMGMGR_LIST), ImageListCtrl); }
  void chartRefresh();
  // Runs the reference point editor on the list; true when it ended with OK.
  bool editRefs(img_ref_list_st *list, int width, int height, const char *path);
  void markChanged();
  img_host_st host;
};

// Asks for the picture to add (UTF-8 path; empty when cancelled); tests set it to answer for the
// user. Null: the toolkit's file dialog.
extern wxString (*ImageMgrFileHook)(wxWindow *parent);

#endif
