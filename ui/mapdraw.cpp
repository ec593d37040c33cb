// Painting of the chart canvas: redraw notification, the kept frame, size and move events.
#include <wx/dcclient.h>
#include <wx/graphics.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "uirules/cmdtable.h"
#include "ui/infoframe.h"
#include "ui/mapbubble.h"
#include "ui/mapview.h"
#include "uirules/testseams.h"
#include "uirules/toolreg.h"

// Measurement seam: the wall-clock time of the first painted frame (milliseconds since the epoch),
// noted once.
static void auxNoteFirstFrame(void) {
  static bool noted;
  if (noted) return;
  noted = true;
  if (TestSeams().frameLog.empty()) return;
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  TestSeamAppend(TestSeams().frameLog, "first_frame_epoch_ms=%lld", (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// The frame is kept as a cairo image surface and painted into the paint event's own cairo
// context: the toolkit's bitmaps have no premultiplied 32-bit access on this platform.
void mapViewFrame::cairoSurface2ScreenBitmap() {
  if (!view || !view->surface) return;
  cairo_surface_t *src = view->surface;
  cairo_surface_flush(src);
  if (!cairo_image_surface_get_data(src)) return;
  int sw = cairo_image_surface_get_width(src), sh = cairo_image_surface_get_height(src);
  int w = wxMax(clientWidth, sw), h = wxMax(clientHeight, sh);
  if (w <= 0 || h <= 0) return;
  if (screenSurface && (cairo_image_surface_get_width(screenSurface) != w ||
                        cairo_image_surface_get_height(screenSurface) != h)) {
    cairo_surface_destroy(screenSurface);
    screenSurface = nullptr;
  }
  if (!screenSurface) {
    screenSurface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    if (cairo_surface_status(screenSurface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(screenSurface);
      screenSurface = nullptr;
      return;
    }
  }
  cairo_t *cr = cairo_create(screenSurface);
  if (sw < clientWidth || sh < clientHeight) {
    cairo_set_source_rgb(cr, 127 / 255.0, 127 / 255.0, 127 / 255.0);
    cairo_paint(cr);
  }
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, src, 0, 0);
  cairo_rectangle(cr, 0, 0, sw, sh);
  cairo_fill(cr);
  cairo_destroy(cr);
}

void mapViewFrame::drawView(bool paint) {
  if (!paint) {
    // Outside a paint event the canvas is asked to paint itself now.
    if (view && view->surface && !(auxViewFlags(view) & VIEW_REDRAW_PENDING)) cairoSurface2ScreenBitmap();
    canvas->Refresh(false);
    canvas->Update();
    return;
  }
  wxPaintDC dc(canvas);
  cairo_t *cr = nullptr;
  wxGraphicsContext *gc = dc.GetGraphicsContext();
  if (gc) cr = (cairo_t *)gc->GetNativeContext();
  if (!cr) return;
  cairo_save(cr);
  // Only the GUI thread writes the view's frame, and only while it composes: outside a background
  // redraw the frame itself is painted, as the kept copy would show it, without copying it first.
  // During one the kept copy of the last frame shown is painted.
  cairo_surface_t *frame = nullptr;
  if (view && view->surface && !(auxViewFlags(view) & VIEW_REDRAW_PENDING)) {
    cairo_surface_flush(view->surface);
    if (cairo_image_surface_get_data(view->surface)) frame = view->surface;
  }
  if (frame) {
    auxNoteFirstFrame();
    int sw = cairo_image_surface_get_width(frame), sh = cairo_image_surface_get_height(frame);
    if (sw < clientWidth || sh < clientHeight) {
      cairo_set_source_rgb(cr, 127 / 255.0, 127 / 255.0, 127 / 255.0);
      cairo_paint(cr);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);  // the colours as they are, as the kept copy holds them
    cairo_set_source_surface(cr, frame, 0, 0);
    cairo_rectangle(cr, 0, 0, sw, sh);
    cairo_fill(cr);
  } else {
    if (screenSurface) {
      auxNoteFirstFrame();
      cairo_set_source_surface(cr, screenSurface, 0, 0);
    } else {
      cairo_set_source_rgb(cr, 127 / 255.0, 127 / 255.0, 127 / 255.0);
    }
    cairo_paint(cr);
  }
  cairo_restore(cr);
  mapBubble::DrawAll(&dc, false);
  if (busy) drawBusy2(&dc);
}

void mapViewFrame::OnPaint(wxPaintEvent &) { drawView(true); }

void mapViewFrame::OnErase(wxEraseEvent &) {}

void mapViewFrame::OnCheckRedrawEvent(wxCommandEvent &event) {
  CmdTraceNote(&cmdTrace, CMD_H_CHECKREDRAW, event.GetId(), 0);
  if (!view) return;
  uint32_t vf = auxViewFlags(view);
  if (!(vf & (VIEW_REDRAW_PENDING | VIEW_DRAWN_DIRECT))) return;
  if (S57ViewCheckComplete(view) != 1 && S57ViewCheckDirect(view) != 1) return;
  if (vf & VIEW_REDRAW_PENDING) {
    pthread_mutex_lock(&view->lock);
    view->flags &= ~VIEW_REDRAW_PENDING;
    pthread_mutex_unlock(&view->lock);
    setBusy(false);
  }
  S57ViewDrawD(view, 2);
  drawView(false);
  if (infoRefreshPending) {
    infoFrame *info = dynamic_cast<infoFrame *>(ToolRegFind(ID_WIN_INFO));
    if (info && info->IsShown()) info->SetCharts(true, true);
  }
  infoRefreshPending = false;
}

void mapViewFrame::setTileSize() {
  grid->tile_w = clientWidth < 400 ? 200 : clientWidth / 2;
  grid->tile_h = clientHeight < 400 ? 200 : clientHeight / 2;
}

void mapViewFrame::OnSize(wxSizeEvent &event) {
  event.Skip();
  if (!shown) return;
  wxSize client = GetClientSize();
  clientWidth = client.GetWidth();
  clientHeight = client.GetHeight();
  tick.viewState |= VS_RESIZE;
  tick.resizeTick = tick.tickCount;
  drawView(false);
}

void mapViewFrame::OnMove(wxMoveEvent &event) {
  event.Skip();
  if (!shown) return;
  screenPos = GetScreenPosition();
  // The frame's own position, decoration included, as SetSize and Move take it back (on GTK the
  // screen position is the client area's, below the title bar).
  if (!IsMaximized() && !fullScreen) {
    wxPoint p = GetPosition();
    if (askingPlace() && p != askedPos) {
      // Placed elsewhere by the window manager: asked again, the saved place kept meanwhile.
      askedTries--;
      CallAfter([this] {
        if (shown && !IsMaximized() && !fullScreen) Move(askedPos);
      });
      return;
    }
    values.windowRect[0] = p.x;
    values.windowRect[1] = p.y;
  }
}

bool mapViewFrame::askingPlace() const {
  return askedTries > 0 && wxGetLocalTimeMillis().GetValue() < askedUntil;
}

void mapViewFrame::DoResize(bool redraw) {
  screenPos = GetScreenPosition();
  if (!shown || !view) return;
  wxSize client = GetClientSize();
  canvas->SetSize(client);
  conf->client_width = clientWidth = client.GetWidth();
  conf->client_height = clientHeight = client.GetHeight();
  setTileSize();
  if (viewScreenResize(view, 3) != 0 || (redraw && S57ViewDrawD(view, 2) != 0)) setBusy(true);
  else drawView(false);
  updateInfoOvl();
  values.windowMaximized = IsMaximized();
  values.windowFullScreen = fullScreen;
  if (!fullScreen && !IsMaximized()) {
    wxPoint p = GetPosition();
    wxSize s = GetSize();
    if (!askingPlace() || p == askedPos) {  // not while the window is still being put at its saved place
      values.windowRect[0] = p.x;
      values.windowRect[1] = p.y;
    }
    values.windowRect[2] = s.GetWidth();
    values.windowRect[3] = s.GetHeight();
  }
}
