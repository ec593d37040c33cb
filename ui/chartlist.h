// The chart manager: the tool window listing the chart database's cells and packages, with the chart download page as its second page.
#ifndef NAUTIVA_UI_CHARTLIST_H
#define NAUTIVA_UI_CHARTLIST_H

#include <wx/bookctrl.h>
#include <wx/listctrl.h>

#include <stdint.h>

#include <vector>

#include "base/geom.h"
#include "uirules/chartrules.h"
#include "ui/toolframe.h"

#define ID_CHARTLIST_BOOK 13002
#define ID_CHARTLIST_PAGE 13003
#define ID_CHARTLIST_LIST 13001
#define ID_CHARTLIST_SEARCHBY 13004
#define ID_CHARTLIST_SEARCH 13005
#define ID_CHARTLIST_PACKAGES 13006
#define ID_CHARTLIST_PKGADD 13007
#define ID_CHARTLIST_PKGDEL 13008
#define ID_CHARTLIST_PKGNAME 13009
#define ID_CHARTLIST_EXISTING 13010
#define ID_CHARTLIST_ADDCELL 13011
#define ID_CHARTLIST_ADDDIR 13012
#define ID_CHARTLIST_DELETE 13013
#define ID_CHARTLIST_CELLON 13014
#define ID_CHARTLIST_CELLOFF 13016
#define ID_CHARTLIST_FIND 13017
#define ID_ENCDOWNLOAD_PAGE 13015

// What the chart manager and its download page take of the main window. Set by the main window
// before it opens the window; any function may be null.
struct chart_host_st {
  void *user;
  // Centres the chart at the cell's zoom level (raster: a BSB cell).
  void (*recenter)(void *user, double lon, double lat, int scale, bool raster);
  // A new chart frame after the installed charts changed (drawViewBG with 9).
  void (*redraw)(void *user);
  // Status bar text; busy shows the wait cursor.
  void (*status)(void *user, const char *text, bool busy);
  // Gives the main window the focus.
  void (*focus_main)(void *user);
  // The chart area of the "Selected Area" filter (degrees); null: the all-zero box.
  const gt_envelope_st *chart_area;
  // Chooses a file or folder in place of the toolkit's dialog (tests); null: the dialog. True
  // with the UTF-8 path in buf when one was chosen.
  bool (*choose)(void *user, int what, char *buf, int n);
};

class ChartList;

// The chart list: a virtual list whose rows are cell indexes of the chart database.
class ChartListCtrl : public wxListCtrl {
  wxDECLARE_DYNAMIC_CLASS(ChartListCtrl);
  wxDECLARE_EVENT_TABLE();

 public:
  ChartListCtrl() { Init(); }
  ~ChartListCtrl() override;
  void Init();
  bool Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style);
  void InitList();
  // Sorts the rows by a column (keep: re-apply the current sort after a reload).
  void SortByCol(int column, bool keep);
  wxString OnGetItemText(long item, long column) const override;

  void OnItemActivated(wxListEvent &event);
  void OnItemFocused(wxListEvent &event);
  void OnColClick(wxListEvent &event);

  cell_mgr_st *db;
  conf_st *conf;
  uint32_t *rows;
  int32_t rowCount;
  list_sort_st sort;
  long focusedRow;
  int32_t focusedCell;
};

class ChartList : public mxToolFrame {
  wxDECLARE_CLASS(ChartList);
  wxDECLARE_EVENT_TABLE();

 public:
  ChartList() { Init(); }
  ~ChartList() override;
  void Init();

  // Refills the package list; true when the package selected before is gone ("All" selected).
  bool ReloadPackages();
  // Rebuilds the rows for the selected package.
  void ReloadCharts();
  // Repaints every row.
  void Refresh(bool eraseBackground = true, const wxRect *rect = nullptr) override;
  bool Show(bool show = true) override;
  // Tells the information window that the charts changed.
  void NotifyOthers();
  // Opens the download page on the charts of the chart area.
  void DownloadGetAreaCharts();
  bool ShowToolTips() { return true; }

  void GetWindowData(mxWindowData &data) override;
  void SetWindowData(mxWindowData &data) override;

  void OnClose(wxCloseEvent &event);
  void OnBookPageChanged(wxBookCtrlEvent &event);
  void OnSearchBySelected(wxCommandEvent &event);
  void OnChartlistSearchTextUpdated(wxCommandEvent &event);
  void OnPackageSelected(wxCommandEvent &event);
  void OnPackageAddClick(wxCommandEvent &event);
  void OnPackageDeleteClick(wxCommandEvent &event);
  void OnChartlistAddCellClick(wxCommandEvent &event);
  void OnChartlistAddDirClick(wxCommandEvent &event);
  void OnChartlistDeleteClick(wxCommandEvent &event);
  void OnChartlistCellonClick(wxCommandEvent &event);
  void OnChartlistCelloffClick(wxCommandEvent &event);
  void OnCancelClick(wxCommandEvent &event);
  void OnWantSearch(wxCommandEvent &event);

  // The main window's side; set before the window is made.
  static chart_host_st *host;
  // Shows a message (text, caption, style) through the tool windows' message hook; its answer.
  int Message(const char *text, const char *caption, long style);

 protected:
  void CreateControls() override;

 private:
  ChartListCtrl *List();
  void RefreshAfterChange(bool redraw);
  void SwitchCells(bool off);
  int SelectedRows(std::vector<long> *rows);

  size_t searchLength;
  int32_t *packageOrder;
  int32_t packageCount;
};

#endif
