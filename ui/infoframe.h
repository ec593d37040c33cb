// The point-information window: the chart objects at a clicked point (list or HTML page), the charts that cover it with their state, and the pages of the last point of interest.
#ifndef NAUTIVA_UI_INFOFRAME_H
#define NAUTIVA_UI_INFOFRAME_H

#include <stdint.h>

#include "ui/toolframe.h"
#include "uirules/winids.h"

class wxPanel;
class wxHtmlLinkEvent;
class wxListEvent;
struct oset_print_st;


#define ID_INFOFRAME ID_WIN_INFO
#define ID_IF_OBJLIST 12001
#define ID_IF_NOTEBOOK 12002
#define ID_IF_POSITION 12003
#define ID_IF_TRANSPARENT 12004
#define ID_IF_ATTRLIST 12005
#define ID_IF_LISTPAGE 12006
#define ID_IF_GMAP 12007
#define ID_IF_CHARTLIST 12008
#define ID_IF_ON 12009
#define ID_IF_OFF 12010
#define ID_IF_CHARTSPAGE 12011
#define ID_IF_PANEL 12012
#define ID_IF_POIPAGE 12013
#define ID_IF_POIHTML 12014
#define ID_IF_OBJHTML 12015
#define ID_IF_HTMLPAGE 12017

#define INFO_MF_TRANSPARENT 0x2u  // "MF": the window is transparent
#define INFO_MF_STANDARD 0x800u   // "MF": the list view of the objects

// The POI pages the window shows, through the POI subsystem (POIToHtml of the manager's current
// POI with the ordinary tab titles, POIFreePages); mgr is the records' POI manager.
struct info_pages_st;
struct info_poi_ops_st {
  int64_t (*current_id)(void *mgr);                           // -1: no current POI; one per source and id
  info_pages_st *(*pages)(void *mgr);                          // null: none
  int32_t (*count)(const info_pages_st *pages);
  const char *(*text)(const info_pages_st *pages, int32_t i);  // null outside the pages
  void (*free_pages)(info_pages_st *pages);
};

// What the window takes of the main window besides its records; the main window sets it once at
// start-up (infoFrame::host) and keeps it for the run.
struct info_host_st {
  uint32_t *menu_flags;     // "MF"; null: 0
  bool *chart_refresh;      // the chart-list refresh flag: set after "On" / "Off"
  const char *map_site;     // web map service (scheme and host)
  // After "On" / "Off" composed a frame: background true while it is drawn in the background
  // (the main window shows itself busy), else the frame is painted at once.
  void (*frame_composed)(void *user, bool background);
  void *user;
  // The POI subsystem's pages of the records' POI manager; null: the "POI" tab shows the blank page.
  const info_poi_ops_st *poi;
};

class infoFrame : public mxToolFrame {
  wxDECLARE_CLASS(infoFrame);
  wxDECLARE_EVENT_TABLE();

 public:
  infoFrame();
  ~infoFrame() override;
  void Init();
  // Makes the window for its registry class (see ui/toolframe.h); true.
  bool Create(wxWindow *parent, const tool_class_st *cls, const tool_records_st *records);

  // Shows the point under a pixel of the chart window; nothing changes for a pixel off the view.
  void SetInfo(int x, int y);
  // Queries the objects at the stored point and shows them.
  void SetInfoLL();
  // Takes ownership of a query result (null: none) and shows it.
  void SetOSet(oset_print_st *set);
  // Puts the page of the current object view under "Objects".
  void UpdateInfoPanel();
  void makeTransparent(bool on);
  // Hides the window and drops the objects shown.
  void HideWindow();
  // Refreshes the chart list for the stored point (requery: the objects too).
  void SetCharts(bool requery, bool keepSelection);
  // Rebuilds the chart list from the cells at the point.
  void RefreshCharts(bool keepSelection);
  // Shows the pages of the POI manager's current POI (force: also when it is the one shown).
  void SetPOI(bool force, bool keepPage);
  // Repaints the chart manager's list when it is shown.
  void NotifyOthers();

  wxBitmap GetBitmapResource(const wxString &name);
  wxIcon GetIconResource(const wxString &name);
  static bool ShowToolTips() { return true; }

  void OnCloseWindow(wxCloseEvent &event);
  void OnCancel(wxCommandEvent &event);
  void OnChar(wxKeyEvent &event);
  void OnSize(wxSizeEvent &event);
  void OnInfoGmapClick(wxCommandEvent &event);
  void OnInfoObjSelected(wxCommandEvent &event);
  void OnInfoTransparentClick(wxCommandEvent &event);
  void OnInfoLink(wxHtmlLinkEvent &event);
  void OnChartshereOnClick(wxCommandEvent &event);
  void OnChartshereOffClick(wxCommandEvent &event);
  void OnPOILink(wxHtmlLinkEvent &event);

  static info_host_st *host;
  // Tests: the last viewer a file link opened.
  wxFrame *lastViewer;

  oset_print_st *oset;
  int32_t queriedCell;
  double lon, lat;
  bool chartListFilled;
  int32_t *cells;
  int32_t cellCount;
  info_pages_st *poiPages;
  const info_poi_ops_st *poiOps;  // the table that made poiPages
  int64_t poiShown;  // source and id of the POI shown, -1 none
  int32_t poiPage;
  wxPanel *listPage, *htmlPage;

 protected:
  void CreateControls() override;

 private:
  uint32_t menuFlags() const;
  void setMenuFlag(uint32_t bit, bool on);
  void freeOSet();
  // One empty entry in the object list, no attributes, no set held.
  void clearObjects();
  void takeCells();
  void switchCells(bool off);
  void showPoiPage();
  const char *poiText(int32_t i) const;
};

#endif
