// The main window's image chart and online imagery commands: the image manager, the imagery window, area selections, and the mosaic download with its progress.
#include <math.h>
#include <string.h>

#include <wx/msgdlg.h>
#include <wx/progdlg.h>

#include "base/log.h"
#include "base/rc.h"
#include "charts/mosaic.h"
#include "charts/selector.h"
#include "uirules/cmdtable.h"
#include "ui/imgdownload.h"
#include "ui/imgmgr.h"
#include "uirules/imgrules.h"
#include "ui/infoframe.h"
#include "ui/mapview.h"
#include "ui/wxmisc.h"

namespace {

// Both bits are set and cleared together; endSelection tests only VS_SELECT1 to see whether a
// selection runs.
const unsigned kSelecting = VS_SELECT1 | VS_SELECT2;

mapViewFrame *frameOf(void *host) { return (mapViewFrame *)host; }

// After a change of image charts: the information window re-reads its charts, the tile cache is
// cleared keeping loaded data, and the chart is composed anew.
void imageRefresh(void *host) {
  mapViewFrame *f = frameOf(host);
  if (!f->view) return;
  // Cleared before the draw, so the new frame is not composed from tiles made with the old set of
  // images.
  if (f->loader) LoaderCacheClear2(f->loader, 0);
  // A nonzero result leaves the frame to background work. The information window must then wait
  // too: infoRefreshPending makes OnCheckRedrawEvent refresh it once the frame is complete.
  if (S57ViewDrawD(f->view, 11)) {
    f->infoRefreshPending = true;
    f->setBusy(true);
    return;
  }
  f->drawView(false);
  infoFrame *info = dynamic_cast<infoFrame *>(ToolRegFind(ID_WIN_INFO));
  if (info && info->IsShown()) info->SetCharts(true, true);
}

void imageRecenter(void *host, double lon, double lat, int scale) {
  frameOf(host)->recenterViewLL(lon, lat, scale, true, 0, true);
}

// Ends a running area selection and takes its rectangle off the chart.
void endSelection(void *host) {
  mapViewFrame *f = frameOf(host);
  // Without a running selection this does nothing, so the imagery window may call it at any time.
  if (!(f->tick.viewState & VS_SELECT1)) return;
  if (f->view) SelectorCancel(f->view);
  f->tick.viewState &= ~kSelecting;
  f->ClearCursor(-1);
  if (f->view) {
    S57ViewDrawD(f->view, 4);
    f->drawView(false);
  }
}

void showError(wxWindow *parent, const char *text) {
  mxMessage(parent, mxMsgText(text), _("Image Download Error"), wxOK | wxICON_ERROR);
}

// Both areas become the selected box; the imagery window, when shown, shows it. A finished
// selection without that window downloads or searches at once (command).
void selectorDone(gt_xy_st *a, gt_xy_st *b, int done, void *user, int command) {
  if (!user) return;
  mapViewFrame *f = frameOf(user);
  gt_envelope_st box;
  ImgAreaFromCorners(&box, a, b);
  f->imageArea = box;
  f->encArea = box;
  ImageDL *dl = ToolRegFindAs<ImageDL>(ID_WIN_IMAGE_DL);
  bool shown = dl && dl->IsShown();
  if (shown) {
    dl->SetImageArea();
    dl->SetEncArea();
  }
  // Queued, not called directly: the command's handler cancels the selector, whose callback is
  // still running here. The event queue takes ownership of the new event. With done other than 1
  // only the areas are updated.
  if (done == 1 && !shown) wxQueueEvent(f, new wxCommandEvent(wxEVT_MENU, command));
}

void mapImageSelectorCB(gt_xy_st *a, gt_xy_st *b, int done, void *user) {
  selectorDone(a, b, done, user, ID_IMAGE_AREA_DOWNLOAD);
}

void mapEncSelectorCB(gt_xy_st *a, gt_xy_st *b, int done, void *user) {
  selectorDone(a, b, done, user, ID_CHART_AREA_END);
}

// Returns 0 to let the download go on, also when there is no dialog or nothing to show. Update
// returns false once the user has pressed Abort, which becomes RC_CANCELLED and stops the
// download.
int mapDownloadStatusCB(int stage, int total, int done, void *dialog) {
  if (!dialog) return 0;
  int value = 0;
  char text[64];
  if (!ImgDownloadProgress(stage, total, done, &value, text, sizeof text)) return 0;
  wxProgressDialog *dlg = (wxProgressDialog *)dialog;
  if (!dlg->Update(value, wxString::FromUTF8(text))) return RC_CANCELLED;
  return 0;
}

}  // namespace

void mapViewFrame::openImageMgr() {
  tool_records_st r = toolRecords();
  ImageMgr *w = ToolRegOpenAs<ImageMgr>(&tools, ID_WIN_IMAGE_MGR, this, &r);
  if (!w) return;
  // Set before the list is loaded: the host carries the two callbacks through which the image
  // manager refreshes and recentres the chart.
  w->SetHost({this, imageRefresh, imageRecenter});
  w->ReloadList();
  // A failed reload ends the window.
  w = ToolRegFindAs<ImageMgr>(ID_WIN_IMAGE_MGR);
  if (w) w->ToolShow(true);
}

void mapViewFrame::openImageDL() {
  ImageDL *dl = ToolRegFindAs<ImageDL>(ID_WIN_IMAGE_DL);
  if (!dl) {
    tool_records_st r = toolRecords();
    dl = ToolRegOpenAs<ImageDL>(&tools, ID_WIN_IMAGE_DL, this, &r);
    if (!dl) return;
    // The window gets pointers to this frame's areas and source setting, not copies, so both sides
    // work on the same values. Host and position are set only on creation; a later opening leaves
    // the window where the user put it.
    dl->SetHost({this, this, &imageArea, &encArea, &values.imageSource, endSelection});
    // Its bottom right corner 5 pixels inside the main window's.
    wxRect main = GetScreenRect();
    wxSize own = dl->GetSize();
    // With the main window at left 100 and 1000 wide, and this one 300 wide, left becomes 100 +
    // 1000 - 300 - 5 = 795, and the right edge 1095.
    dl->Move(main.GetLeft() + main.GetWidth() - own.GetWidth() - 5,
             main.GetTop() + main.GetHeight() - own.GetHeight() - 5);
  }
  dl->ToolShow(true);
}

void mapViewFrame::startAreaSelection(bool image) {
  if (!view) return;
  // An earlier selection is cancelled and its rectangle taken off the chart before a new one
  // starts.
  if (view->sel_state & SEL_ACTIVE) {
    SelectorCancel(view);
    S57ViewDrawD(view, 4);
    drawView(false);
  }
  gt_envelope_st *area = image ? &imageArea : &encArea;
  // Emptied first, so a selection given up before its first corner does not leave the previous box
  // behind.
  memset(area, 0, sizeof *area);
  SelectorActivate(view, image ? mapImageSelectorCB : mapEncSelectorCB, this);
  tick.viewState |= kSelecting;
  StartCursor(wxCURSOR_CROSS);
  SetFocus();
}

void mapViewFrame::OnImageDownload(wxCommandEvent &event) {
  CmdTraceNote(&cmdTrace, CMD_H_IMAGEDOWNLOAD, event.GetId(), event.GetInt());
  if (!initDone) return;
  switch (event.GetId()) {
    case ID_IMAGE_MGR: openImageMgr(); break;
    case ID_CHART_DOWNLOAD: openImageDL(); break;
    case ID_IMAGE_AREA_START: startAreaSelection(true); break;
    case ID_CHART_AREA_START: startAreaSelection(false); break;
    case ID_IMAGE_AREA_DOWNLOAD: {
      if (!grid || !view) return;
      double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      S57GridCoord2Grid(grid, 0, &x0, &y0, imageArea.minx, imageArea.miny);
      S57GridCoord2Grid(grid, 0, &x1, &y1, imageArea.maxx, imageArea.maxy);
      // The size wanted is the area's extent in grid units. Corners at (1200, 900) and (2000, 300)
      // give 800 by 600; fabs is needed because an axis may run downwards.
      GMapDownload(&imageArea, fabs(x1 - x0), fabs(y1 - y0));
      ImageMgr *mgr = dynamic_cast<ImageMgr *>(ToolRegFind(ID_WIN_IMAGE_MGR));
      if (mgr && mgr->IsShown()) mgr->ReloadList();
      SelectorCancel(view);
      tick.viewState &= ~kSelecting;
      drawViewBG(0);
      break;
    }
    case ID_CHART_AREA_END: {
      if (view) {
        SelectorCancel(view);
        tick.viewState &= ~kSelecting;
        S57ViewDrawD(view, 4);
        drawView(false);
      }
      openChartAreaDownloads();
      break;
    }
    default: break;
  }
}

// Fetches the mosaic, installs it in the cell manager and redraws the chart. Each outcome after
// the dialog is created reaches the end, where dialog and request are released; req.path is logged
// before that.
void mapViewFrame::GMapDownload(gt_envelope_st *area, double width, double height) {
  if (!area || !imagesPath || !conf || !cellMgr) return;
  gmap_req_st req;
  memset(&req, 0, sizeof req);
  req.flags = (uint32_t)values.imageSource | GMAP_KEEP;
  req.folder = imagesPath;
  req.zoom = 0;
  req.want_w = (int32_t)width;
  req.want_h = (int32_t)height;
  // With wxPD_AUTO_HIDE the dialog closes at its maximum, so at 101 a value of 100 still leaves it
  // open.
  wxProgressDialog *dlg = new wxProgressDialog(_("Image Download"), _("Initializing"), 101, this,
                                               wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_AUTO_HIDE);
  dlg->SetSize(300, -1);
  int rc = GMapGetImage(&req, area, conf, mapDownloadStatusCB, dlg);
  if (rc != 0) {
    rc_log_output(RC_LOG_WARNING, "UI: image download: %d (%d missing, %d skipped tiles)", rc, req.missing,
                  req.skipped);
    // Some codes may have no text; then only the log tells of the failure.
    const char *text = ImgDownloadMessage(rc);
    if (text) showError(this, text);
  } else {
    int index = -1;
    rc = ImgMosaicInstall(cellMgr, &req, area, &index);
    if (rc != 0) {
      rc_log_output(RC_LOG_WARNING, "UI: image download: %s not installed (%d)", req.path ? req.path : "", rc);
      showError(this, "Unable to load image data.");
    } else {
      setStatusText("Rendering...", true);
      if (loader) LoaderCacheClear2(loader, 0);
      if (view) S57ViewDrawD(view, 1);
      drawView(false);
      setStatusText("Ready", false);
    }
  }
  dlg->Destroy();
  GMapFreeImage(&req);
}
