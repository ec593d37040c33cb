// The online imagery window: the image and chart areas typed or selected on the chart, the imagery service, and the download and chart search commands.
#ifndef NAUTIVA_UI_IMGDOWNLOAD_H
#define NAUTIVA_UI_IMGDOWNLOAD_H

#include <stdint.h>

#include <wx/bookctrl.h>

#include "base/geom.h"
#include "ui/toolframe.h"

// Control ids of the window (the window itself is ID_WIN_IMAGE_DL, 13200).
#define ID_IMAGEDL_BOOK 13201
#define ID_ENCDL_LATMIN 13202
#define ID_ENCDL_LATMAX 13203
#define ID_ENCDL_LONMIN 13204
#define ID_ENCDL_LONMAX 13205
#define ID_ENCDL_SELECT 13206
#define ID_ENCDL_FINDCHARTS 13207
#define ID_IMAGEDL_LATMIN 13208
#define ID_IMAGEDL_LATMAX 13209
#define ID_IMAGEDL_LONMIN 13210
#define ID_IMAGEDL_LONMAX 13211
#define ID_IMAGEDL_SELECT 13212
#define ID_IMAGEDL_DOWNLOAD 13213
#define ID_IMAGEDL_SOURCE 13214

// The main window's side: its areas and service code (owned by it), where commands are posted,
// and the end of a running area selection.
struct imgdl_host_st {
  void *host;
  wxEvtHandler *target;       // receives the posted menu commands
  gt_envelope_st *imageArea;  // degrees
  gt_envelope_st *encArea;
  int32_t *service;           // 1 "GMaps", 2 "Bing", 4 "Yahoo"
  // When an area selection is on: cancels it, ends the wait cursors and removes its rectangle.
  void (*endSelection)(void *host);
};

class ImageDL : public mxToolFrame {
  wxDECLARE_DYNAMIC_CLASS(ImageDL);
  wxDECLARE_EVENT_TABLE();

 public:
  ImageDL() { Init(); }
  void Init();
  bool Create(wxWindow *parent, const tool_class_st *cls, const tool_records_st *records);
  void SetHost(const imgdl_host_st &h) { host = h; }

  // Selects the service from the main window's code, writes both areas into both pages, then
  // shows or hides the frame.
  bool Show(bool show = true) override;
  bool ToolShow(bool show) override { return Show(show); }

  void GetImageArea();
  void GetEncArea();
  void SetImageArea();
  void SetEncArea();
  static bool ShowToolTips() { return true; }

  void OnImagedlBookPageChanged(wxBookCtrlEvent &event);
  void OnImagedlTextUpdated(wxCommandEvent &event);
  void OnEncdlTextUpdated(wxCommandEvent &event);
  void OnImagedlSelectClick(wxCommandEvent &event);
  void OnImagedlDownloadClick(wxCommandEvent &event);
  void OnImagedlSourceSelected(wxCommandEvent &event);
  void OnEncdlSelectClick(wxCommandEvent &event);
  void OnEncdlFindchartsClick(wxCommandEvent &event);
  void OnCancel(wxCommandEvent &event);

 protected:
  void CreateControls() override;
  void ToolClosing(bool forced) override;

 private:
  void readArea(gt_envelope_st *area, int firstId);
  void writeArea(const gt_envelope_st *area, int firstId);
  void post(int id);
  imgdl_host_st host;
  bool imageEdited, encEdited;
  bool ready;  // the controls are made: text events count as typing
};

#endif
