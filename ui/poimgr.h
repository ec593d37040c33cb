// The POI window: the POIs of one source around the chart centre, nearest first, with search, file loading, download updates and the POI settings.
#ifndef NAUTIVA_UI_POIMGR_H
#define NAUTIVA_UI_POIMGR_H

#include <wx/listctrl.h>
#include <wx/string.h>

#include "uirules/poirules.h"
#include "ui/toolframe.h"

class wxProgressDialog;
class PoiMgr;

// Control ids of the POI window (the window itself is ID_WIN_POI_MGR, 15800).
#define ID_POIMGR_PANEL 10058
#define ID_POIMGR_LIST 10059
#define ID_POIMGR_SOURCE 10060
#define ID_POIMGR_DISTANCE 10061
#define ID_POIMGR_REFRESH 10062
#define ID_POIMGR_CONFIGURE 10063
#define ID_POIMGR_TRANSPARENT 10064
#define ID_POIMGR_LOAD 10065
#define ID_POIMGR_UPDATE 10085
#define ID_POIMGR_SEARCH 10100

#define POI_MF_TRANSPARENT 0x400u  // bit of the main window's flag word

// What the window asks of the main window; the main window fills it in when it opens the window.
struct poi_host_st {
  void *host;
  // Composes the chart with the request flags and shows it (busy while it draws in the background).
  void (*redraw)(void *host, int reason);
  // Centres the chart on the position at the present zoom level.
  void (*recenter)(void *host, double lon, double lat);
  unsigned *flags;  // the main window's flag word "MF", or null
};

// The virtual POI list: it asks its owner for each visible cell.
class PoiListCtrl : public wxListCtrl {
  wxDECLARE_DYNAMIC_CLASS(PoiListCtrl);

 public:
  PoiListCtrl() {}
  PoiListCtrl(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style);
  wxString OnGetItemText(long item, long column) const override;
  PoiMgr *owner = nullptr;
};

class PoiMgr : public mxToolFrame {
  wxDECLARE_EVENT_TABLE();

 public:
  PoiMgr() { Init(); }
  ~PoiMgr() override;
  void Init();
  bool Create(wxWindow *parent, const tool_class_st *cls, const tool_records_st *records);
  void SetHost(const poi_host_st &h);

  bool Show(bool show = true) override;
  bool ToolShow(bool show) override { return Show(show); }

  void InitSourceChoice();
  void InitPOIList();
  void InitDistanceChoice();
  void SortByCol(int column);
  void makeTransparent(bool on);
  void UpdateButtons();
  void RefreshList(bool reload);
  void GetPOIList(double radius, int source, bool reload);
  void NotifyOthers();
  void UpdateSourceDL(poi_source *src);

  void OnPoimgrSourceSelected(wxCommandEvent &event);
  void OnPoimgrSearchTextUpdated(wxCommandEvent &event);
  void OnPoimgrListSelected(wxListEvent &event);
  void OnPoimgrListItemActivated(wxListEvent &event);
  void OnPoimgrListColLeftClick(wxListEvent &event);
  void OnPoimgrDistanceSelected(wxCommandEvent &event);
  void OnPoimgrRefreshClick(wxCommandEvent &event);
  void OnPoimgrUpdateClick(wxCommandEvent &event);
  void OnPoimgrLoadClick(wxCommandEvent &event);
  void OnPoimgrConfigureClick(wxCommandEvent &event);
  void OnPoimgrTransparentClick(wxCommandEvent &event);
  void OnCancelClick(wxCommandEvent &event);
  void OnWantSearch(wxCommandEvent &event);
  void OnClose(wxCloseEvent &event);

  // The list and what it needs; the list control and tests read these.
  poi_list_st list;
  poi_mgr_st *poi;
  conf_st *conf;
  int32_t *source_ids;
  int32_t source_count;
  int bells;  // times the bell rang (tests)
  // Picks the file of "Load"; tests may set it. Null: the toolkit's file dialog.
  static wxString (*pickFileHook)(wxWindow *parent);

 protected:
  void CreateControls() override;

 private:
  poi_host_st host;
  int SelectedSource() const;
  void AfterDataChange();
};

// Progress callbacks of the file import and of a download; user data: the progress dialog.
int poiLoadStatusCB(int stage, int total, int done, void *dialog);
int POIUpdateStatusCB(int stage, int total, int done, void *dialog);

#endif
