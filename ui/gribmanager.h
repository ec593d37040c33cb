// The GRIB window: loaded time steps and point values, layers and units, the download service with its area and saved files, and the legends.
#ifndef NAUTIVA_UI_GRIBMANAGER_H
#define NAUTIVA_UI_GRIBMANAGER_H

#include <stdint.h>

#include <wx/listctrl.h>

#include "base/geom.h"
#include "weather/gribmgr.h"
#include "uirules/gribdl.h"
#include "ui/toolframe.h"

class wxBookCtrlEvent;
class wxNotebook;
class wxPanel;
class wxSpinEvent;
class GribManager;

// Control ids (the window itself is ID_WIN_GRIB_MGR, 15000).
#define ID_GRIBMGR_LIST 15001
#define ID_GRIBMGR_ADD 15002
#define ID_GRIBMGR_CLEAR 15003
#define ID_GRIBMGR_TRANSPARENT 15004
#define ID_GRIBMGR_BMP_WIND 15005
#define ID_GRIBMGR_BMP_WAVEH 15006
#define ID_GRIBMGR_BOOK 15007
#define ID_GRIBMGR_WEATHER 15008
#define ID_GRIBMGR_OPTIONS 15009
#define ID_GRIBMGR_SHOW_WIND 15010
#define ID_GRIBMGR_SHOW_PRESSURE 15011
#define ID_GRIBMGR_SHOW_WAVEH 15012
#define ID_GRIBMGR_UNITS_WINDSPEED 15013
#define ID_GRIBMGR_UNITS_PRESSURE 15014
#define ID_GRIBMGR_UNITS_TEMP 15015
#define ID_GRIBMGR_UNITS_WAVEH 15016
#define ID_GRIBMGR_WIND 15017
#define ID_GRIBMGR_PRESSURE 15018
#define ID_GRIBMGR_TEMP 15019
#define ID_GRIBMGR_WAVES 15020
#define ID_GRIBMGR_DOWNLOAD 15021
#define ID_GRIBMGR_MINLAT 15022
#define ID_GRIBMGR_MAXLAT 15023
#define ID_GRIBMGR_MINLON 15024
#define ID_GRIBMGR_MAXLON 15025
#define ID_GRIBMGR_AREA_SELECT 15026
#define ID_GRIBMGR_AREA_DOWNLOAD 15027
#define ID_GRIBMGR_DLLIST 15028
#define ID_GRIBMGR_LOADDL 15029
#define ID_GRIBMGR_KEEP 15030
#define ID_GRIBMGR_MODEL 15031
#define ID_GRIBMGR_PERIOD 15032
#define ID_GRIBMGR_SHOW_WAVEDIR 15033
#define ID_GRIBMGR_PANEL 15034
#define ID_GRIBMGR_RAIN 15035
#define ID_GRIBMGR_SHOW_RAIN 15036
#define ID_GRIBMGR_UNITS_RAIN 15037
#define ID_GRIBMGR_WTEMP 15038
#define ID_GRIBMGR_CURRENT 15039
#define ID_GRIBMGR_SHOW_WTEMP 15040
#define ID_GRIBMGR_SHOW_CURRENT 15041
#define ID_GRIBMGR_BMP_WTEMP 15042
#define ID_GRIBMGR_INFO 15043
#define ID_GRIBMGR_BMP_SAMPLES 15044
#define ID_GRIBMGR_GRID 15045

// What the window asks of the main window; the main window fills it in when it opens the window.
struct grib_host_st {
  void *host;
  // Composes the chart with the reason (0 whole frame, 4 the layers above it) and shows it.
  void (*redraw)(void *host, int reason);
  // Zooms to the level nearest the scale about the view's centre and redraws.
  void (*rescale)(void *host, int scale);
  // Shows the current step's time on the chart / shows or hides the on-chart GRIB controls.
  void (*ovl_info)(void *host);
  void (*show_ovl)(void *host, bool show);
  // Area-selection mode of the chart on (cross cursor, focus) or off.
  void (*select_mode)(void *host, bool on);
  // Gives the keyboard focus to the main window.
  void (*focus)(void *host);
  gt_envelope_st *area;    // the download area (degrees), or null
  int32_t *keep_days;      // days a download is kept, or null
  const char *service;     // the download service's host[:port]; empty: not set
};

// The virtual time-step list: it asks the GRIB window for each cell.
class GribListCtrl : public wxListCtrl {
  wxDECLARE_DYNAMIC_CLASS(GribListCtrl);
  wxDECLARE_EVENT_TABLE();

 public:
  GribListCtrl() {}
  GribListCtrl(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style);
  bool Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style);
  void InitList();
  wxString OnGetItemText(long item, long column) const override;
  // Makes step index current; activated: an explicit activation (the zoom rule applies).
  void ActivateItem(int index, bool activated);
  void OnGribmgrListSelected(wxListEvent &event);
  void OnGribmgrListItemActivated(wxListEvent &event);

  int rowCount = 0;
  bool activating = false;
  GribManager *gribWindow = nullptr;
};

class GribManager : public mxToolFrame {
  wxDECLARE_EVENT_TABLE();

 public:
  GribManager() { Init(); }
  ~GribManager() override;
  void Init();
  bool Create(wxWindow *parent, const tool_class_st *cls, const tool_records_st *records);
  void SetHost(const grib_host_st &h);

  void GetWindowData(mxWindowData &data) override;
  void SetWindowData(mxWindowData &data) override;
  // The forecast and its drawing released at once (the window itself goes at idle), so that
  // nothing of it outlives the view and the symbols it draws with at shutdown.
  void ToolDestroy() override;

  // Called by the main window.
  void SetDownloadPath(const char *path);
  void GoFwd();
  void GoBack();
  void ClearGrib();
  void PointInfo(double lon, double lat);
  static void SelectorCB(gt_xy_st *a, gt_xy_st *b, int flags, void *user);

  // Steps, point values, options, downloads.
  void LoadFile(const char *path);
  void UpdatePointInfo();
  void SetOptions();
  void SetScaleBitmap();
  void DownloadList();
  void SetModelProperties();
  void arrModelsFree();
  void SetGribArea();
  void GetGribArea();
  int Download();
  void RefreshDownloads(bool expire);

  // Handlers.
  void OnChar(wxKeyEvent &event);
  void OnGribmgrBookPageChanged(wxBookCtrlEvent &event);
  void OnGribmgrAddClick(wxCommandEvent &event);
  void OnGribmgrClearClick(wxCommandEvent &event);
  void OnCancelClick(wxCommandEvent &event);
  void OnGribmgrShowLayerClick(wxCommandEvent &event);
  void OnGribmgrUnitsSelected(wxCommandEvent &event);
  void OnGribmgrModelSelected(wxCommandEvent &event);
  void OnGribmgrAreaSelectClick(wxCommandEvent &event);
  void OnGribmgrAreaDownloadClick(wxCommandEvent &event);
  void OnGribmgrLoaddlClick(wxCommandEvent &event);
  void OnGribmgrKeepUpdated(wxSpinEvent &event);
  void OnGribmgrTransparentClick(wxCommandEvent &event);
  void OnKillFocus(wxFocusEvent &event);

  // The chart's redraw and zoom for the list.
  void RedrawChart(int reason);
  void RescaleChart(int scale);
  void ShowOvlInfo();
  // A message over the window with its caption; the test hook of the tool windows answers it.
  void Message(const char *text, const char *caption);

  grib_mgr_st *gribMgr;
  unsigned listLoaded;
  double infoLon, infoMercY;
  grib_point_st *infoPoint;
  grib_item_st *infoItem;
  char *downloadPath;
  char *lastDownload;
  grib_model_st *arrModels;
  int numModels;
  GribListCtrl *list;
  // Picks the file of "Load"; tests set it. Null: the toolkit's file dialog.
  static wxString (*pickFileHook)(wxWindow *parent);

 protected:
  void CreateControls() override;
  void ToolClosing(bool forced) override;

 private:
  void releaseGrib();
  grib_host_st host;
  double latLimit() const;
  // The pages of the notebook, each built on book, not yet added.
  wxPanel *CreateWeatherPage(wxNotebook *book);
  wxPanel *CreateOptionsPage(wxNotebook *book);
  wxPanel *CreateDownloadPage(wxNotebook *book);
  wxPanel *CreateInfoPage(wxNotebook *book);
};

#endif
