// The chart download page of the chart manager: the catalogue of a download source, filtered, selected, sized, and downloaded into the chart download folder.
#ifndef NAUTIVA_UI_ENCDOWNLOAD_H
#define NAUTIVA_UI_ENCDOWNLOAD_H

#include <wx/listctrl.h>
#include <wx/panel.h>

#include <stdint.h>
#include <time.h>

#include "uirules/chartrules.h"

struct cell_mgr_st;
struct conf_st;
struct enc_entry_st;
struct enc_list_st;
struct enc_mgr_st;
struct chart_host_st;
class EncDownload;
class FileProgress;

#define ID_ENCLIST_SOURCE 14101
#define ID_ENCLIST_LIST 14102
#define ID_ENCLIST_FILTER 14103
#define ID_ENCLIST_DIR 14104
#define ID_ENCLIST_CHANGEDIR 14105
#define ID_ENCLIST_TOTAL 14106
#define ID_ENCLIST_DOWNLOAD 14107

// The download list: a virtual list over the page's row array.
class EncListCtrl : public wxListCtrl {
  wxDECLARE_DYNAMIC_CLASS(EncListCtrl);
  wxDECLARE_EVENT_TABLE();

 public:
  EncListCtrl() { Init(); }
  void Init();
  bool Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style);
  void InitList();
  // Sorts the rows by a column; -1 re-applies the current column and direction.
  void SortByCol(int column);
  // Copies each row's selection into its entry's mark, or selects the rows whose entry has it.
  void SaveSelection();
  void RestoreSelection();
  wxString OnGetItemText(long item, long column) const override;
  wxListItemAttr *OnGetItemAttr(long item) const override;

  void OnSelectionChanged(wxListEvent &event);
  void OnItemFocused(wxListEvent &event);
  void OnColClick(wxListEvent &event);

  EncDownload *page;
  list_sort_st sort;

 private:
  mutable wxListItemAttr red, blue;
};

// The progress of one download, handed to the download callbacks.
struct enc_dl_progress_st {
  FileProgress *progress;
  int32_t count;
  int32_t number;
  enc_entry_st *entry;
};

class EncDownload : public wxPanel {
  wxDECLARE_DYNAMIC_CLASS(EncDownload);
  wxDECLARE_EVENT_TABLE();

 public:
  EncDownload() { Init(); }
  ~EncDownload() override;
  void Init();
  bool Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style, cell_mgr_st *db,
              enc_mgr_st *mgr, conf_st *conf);

  void SetSources(bool force);
  void SetSource(int index);
  void SetFilter(int filter);
  void UpdateFilterSelection();
  void DownloadList();
  void RefreshList(bool deselectCurrent, bool deselectAll);
  void UpdateTotalSize();
  void UpdateDir();
  void NotifyOthers();
  void FindCharts(bool clearSelection);
  bool CheckDLDir();
  void Download();
  // Reports a failed catalogue fetch (nothing for a cancel).
  void auxNetError(int code, conf_st *conf, const char *caption, wxWindow *parent);
  bool ShowToolTips() { return true; }

  void OnEnclistSourceSelected(wxCommandEvent &event);
  void OnEnclistFilterbySelected(wxCommandEvent &event);
  void OnEnclistChangedirClick(wxCommandEvent &event);
  void OnEnclistDownloadClick(wxCommandEvent &event);
  void OnTotal(wxCommandEvent &event);

  EncListCtrl *List();

  cell_mgr_st *db;
  enc_mgr_st *mgr;
  conf_st *conf;
  enc_list_st *source;
  time_t loadTime;
  int32_t filter;
  enc_entry_st **rows;
  int32_t rowCount;
  enc_entry_st **downloads;
  int32_t downloadCount;
  uint64_t totalKb;
  long focusedRow;
};

#endif
