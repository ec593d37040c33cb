// The busy state of the main window: spinner frames, the 100 ms busy timer and background frames.
#include <wx/dc.h>
#include <wx/graphics.h>

#include <sys/time.h>

#include "symbols/palette.h"
#include "ui/mapview.h"
#include "ui/spinner.h"
#include "ui/wxmisc.h"

namespace {
class busyTimer : public wxTimer {
 public:
  explicit busyTimer(mapViewFrame *frame) : frame(frame) {}
  void Notify() override { frame->BusyNotify(); }
  mapViewFrame *frame;
};
}  // namespace

#define SPIN_BACK_COLOUR 34
#define SPIN_FORE_COLOUR 35

void mapViewFrame::initSpinner() {
  freeSpinner();
  spinner_rec_st *s = (spinner_rec_st *)calloc(1, sizeof *s);
  if (!s) return;
  int dw = conf ? conf->display_width : 0, dh = conf ? conf->display_height : 0;
  s->diameter = SpinnerDiameter(dw, dh);
  s->box = s->diameter + 10;
  const rgb_st *back = nullptr, *fore = nullptr;
  if (conf && conf->palette) {
    back = &conf->palette[SPIN_BACK_COLOUR];
    fore = &conf->palette[SPIN_FORE_COLOUR];
  }
  for (int k = 0; k < SPINNER_FRAMES; k++) {
    cairo_surface_t *surf = SpinnerPaintFrame(k, s->diameter, back, fore);
    if (!surf) break;
    s->frames[k] = CairoSurface2Bitmap(surf, true);
    cairo_surface_destroy(surf);
    if (!s->frames[k]) break;
    s->count = k + 1;
  }
  spinner = s;
  if (!mapBusyTimer) mapBusyTimer = new busyTimer(this);
}

void mapViewFrame::freeSpinner() {
  if (!spinner) return;
  for (int k = 0; k < SPINNER_FRAMES; k++) delete spinner->frames[k];
  free(spinner);
  spinner = nullptr;
}

void mapViewFrame::setBusy(bool on) {
  if (!mapBusyTimer) return;
  if (on) {
    busy = true;
    drawBusy(false);
    mapBusyTimer->Start(100);
    setStatusText("Working...", true);
  } else {
    mapBusyTimer->Stop();
    busy = false;
    setStatusText("Ready", false);
  }
}

void mapViewFrame::BusyNotify() { drawBusy(false); }

// The spinner's box in the canvas.
static wxRect auxSpinnerBox(mapViewFrame *f) {
  int w = f->clientWidth, h = f->clientHeight;
  if ((w == 0 || h == 0) && f->screenSurface) {
    w = cairo_image_surface_get_width(f->screenSurface);
    h = cairo_image_surface_get_height(f->screenSurface);
  }
  int b = f->spinner ? f->spinner->box : 0;
  return wxRect((w - b) / 2, (h - b) / 2, b, b);
}

void mapViewFrame::drawBusy(bool paint) {
  if (!spinner) return;
  if (paint) {
    // Only the paint handler passes true; it draws the spinner itself (drawBusy2).
    return;
  }
  if (!screenSurface) return;
  // The toolkit paints only in its paint event: ask for the box and let the paint draw it now.
  canvas->RefreshRect(auxSpinnerBox(this), false);
  canvas->Update();
}

void mapViewFrame::drawBusy2(wxDC *dc) {
  if (!dc || !spinner) return;
  wxRect box = auxSpinnerBox(this);
  // Erase the previous frame with the chart under the box.
  wxGraphicsContext *gc = dc->GetGraphicsContext();
  cairo_t *cr = gc ? (cairo_t *)gc->GetNativeContext() : nullptr;
  if (cr && screenSurface) {
    cairo_save(cr);
    cairo_rectangle(cr, box.x, box.y, box.width, box.height);
    cairo_clip(cr);
    cairo_set_source_surface(cr, screenSurface, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
  } else {
    wxBitmap empty(box.width, box.height);
    dc->DrawBitmap(empty, box.x, box.y, false);
  }
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  int k = SpinnerFrameAt((int)(tv.tv_usec / 1000));
  if (k < spinner->count && spinner->frames[k]) dc->DrawBitmap(*spinner->frames[k], box.x, box.y, true);
}

void mapViewFrame::drawViewBG(int flags) {
  if (!view) return;
  int rc = S57ViewDrawD(view, 2 | flags);
  if (rc == 0) drawView(false);
  else setBusy(true);
}
