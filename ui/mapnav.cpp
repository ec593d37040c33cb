// View navigation of the main window: zoom levels, centring, panning, following the own ship, full screen.
#include <string.h>

#include <wx/display.h>
#include <wx/textdlg.h>

#include <math.h>

#include "base/units.h"
#include "base/rc.h"
#include "charts/grid.h"
#include "ui/alarmframe.h"
#include "ui/dialpane.h"
#include "ui/mapview.h"
#include "uirules/zoom.h"

// Changes which part of the chart the main window shows, at what scale and turned which way, then
// has it drawn. Zoom steps and drags leave state for later work: an index into zoomLevels, view
// offsets, viewState bits and tick stamps, which the tick acts on through the hooks set at the
// end. The other paths transform the view at once, and the result code decides between drawing now
// and turning the busy state on. VS_USER_MOVED records that the user chose the place, so a rescale
// no longer pulls the chart back to the ship.
static void auxViewSet(view_st *view, uint32_t bits) {
  pthread_mutex_lock(&view->lock);
  view->flags |= bits;
  pthread_mutex_unlock(&view->lock);
}

// Zooming in lowers the index and zooming out raises it; at either end the call returns with
// nothing changed. Unless now is set, only the index and a preview change here, and each further
// call overwrites rescaleTick: with a delay of 2, steps at ticks 100 and 101 leave it at 103.
void mapViewFrame::DoZoom(bool in, bool now, int delay) {
  int z = values.zoomIndex;
  if (in) {
    if (z == 0) return;
    z--;
  } else {
    if (z == numZoomLevels - 1) return;
    z++;
  }
  values.zoomIndex = z;
  if (now) {
    rescaleView(0, false);
    return;
  }
  tick.viewState |= VS_ZOOM;
  tick.rescaleTick = tick.tickCount + delay;
  // The pending scale is only a preview; hookZoomPreview clears the flag again.
  if (view) {
    view->pending_scale = zoomLevels[z];
    view->scale_flags |= SCALE_PENDING;
  }
  updateZoomOvlLevel();
  drawViewBG(8);
}

// A scale of 0 keeps the index already chosen, which is how a deferred zoom arrives here. Another
// scale is first matched to a zoom level, and that index is kept even while there is no view.
void mapViewFrame::rescaleView(int scale, bool rule) {
  if (scale) values.zoomIndex = auxApproximateZoomLevel(scale, rule);
  if (!view) return;
  if (viewTransform(view, zoomLevels[values.zoomIndex], 0, 0, 10) == RC_NOT_FOUND) setBusy(true);
  if (!(tick.viewState & VS_USER_MOVED)) TransformToShip(true);
  drawViewBG(0);
  updateZoomMenu();
  setStatusScale();
  setStatusLL();  // a deferred zoom comes without a pointer event: the position under the pointer changed
}

// A position out of range, or beyond the latitude limit (85 degrees without a configuration), is
// dropped silently. Scale 0 without rotate only moves the centre; otherwise scale, rotation and
// centre go into one transform, so no half-changed view is drawn in between.
void mapViewFrame::recenterViewLL(double lon, double lat, int scale, bool rule, int rotation, bool rotate) {
  double limit = conf ? conf->lat_limit : 85.0;
  if (!view || lon < -180 || lon > 180 || lat < -limit || lat > limit) return;
  int rc;
  if (!scale && !rotate) {
    viewCenterLL2(view, 0, lon, lat, 0.5, 0.5);
    rc = S57ViewDrawD(view, 10);
  } else {
    if (scale) values.zoomIndex = auxApproximateZoomLevel(scale, rule);
    rc = viewTransformCenterLL2(view, zoomLevels[values.zoomIndex], rotation, rotate ? 1 : 0, 0, 10, lon, lat, 0.5, 0.5);
  }
  tick.viewState |= VS_USER_MOVED;
  tick.lastMoveTick = tick.tickCount;
  if (rc != 0) setBusy(true);
  else drawView(false);
  updateZoomMenu();
  setStatusScale();
}

// Brings the pixel (x, y) to the middle of the window. In a window 800 wide, x = 500 adds 100 to
// x_off.
void mapViewFrame::recenterView(int x, int y) {
  double lon, lat;
  if (!view || viewGetLL(view, x, y, &lon, &lat, 0) != 0) return;
  // Past the date line the point is wrapped, 185 becoming -175, and centred by coordinates instead
  // of by a pixel shift.
  if (lon < -180 || lon > 180) {
    lon += lon < -180 ? 360 : -360;
    recenterViewLL(lon, lat, 0, false, 0, false);
    return;
  }
  if (busy) return;
  view->x_off += x - clientWidth / 2;
  view->y_off += y - clientHeight / 2;
  auxViewSet(view, VIEW_DRAGGING);
  tick.viewState |= VS_USER_MOVED;
  tick.lastMoveTick = tick.tickCount;
  drawViewBG(0);
}

// Offsets add up over calls, and a positive dx shows more of the chart on the right. Moves made
// while busy are dropped, not kept for later.
void mapViewFrame::moveView(int dx, int dy) {
  if (busy || !view) return;
  view->x_off += dx;
  view->y_off += dy;
  auxViewSet(view, VIEW_DRAGGING);
  tick.viewState |= VS_USER_MOVED;
  tick.lastMoveTick = tick.tickCount;
  drawViewBG(0);
}

// Only RC_NOT_FOUND turns the busy state on; other failures leave the window as it was.
void mapViewFrame::transformView(view_st *v, int scale, int rotation, bool rotate, bool paint) {
  if (!v) return;
  int rc = viewTransform(v, scale, rotation, rotate ? 1 : 0, 10);
  if (rc == RC_NOT_FOUND) setBusy(true);
  else if (rc == 0 && paint) drawView(false);
}

// Offers the position of the last button press for editing, or 0, 0 when that pixel has no usable
// position. Text that cannot be read as coordinates leaves the view alone.
void mapViewFrame::relocateView() {
  double lon = 0, lat = 0;
  if (!view || viewGetLL(view, lastPress.x, lastPress.y, &lon, &lat, 0) != 0) lon = lat = 0;
  lon = S57GridWrapLon(lon);  // the view may reach across the date line
  if (lat < -90 || lat > 90 || lon < -180 || lon > 180) lon = lat = 0;
  char text[42];
  LL2String(text, sizeof text, conf->position_format, "\xc2\xb0", 0, lon, lat);
  wxTextEntryDialog dlg(this, _("Enter new coordinates:"), _("Recenter chart"), wxString::FromUTF8(text),
                        wxOK | wxCANCEL | wxCENTRE);
  if (dlg.ShowModal() != wxID_OK) return;
  double nlon, nlat;
  if (String2LL(dlg.GetValue().utf8_str(), &nlon, &nlat) == 0) recenterViewLL(nlon, nlat, 0, false, 0, false);
}

// Moves the view without drawing it, so the caller has to draw. It does nothing unless the ship
// loop is on, not lost, and has a position; VS_RECENTER is set only after those checks.
void mapViewFrame::TransformToShip(bool request) {
  if (!shipLoop || !view) return;
  int32_t lf = __atomic_load_n(&shipLoop->flags, __ATOMIC_ACQUIRE);
  if ((lf & (SL_ON | SL_LOST)) != SL_ON) return;
  double lon, lat, course;
  if (shipLoopGetPos(shipLoop, &lon, &lat, &course) != 0) return;
  if (request) tick.viewState |= VS_RECENTER;
  if (conf->show_flags & CONF_SF_NORTH_UP) {
    viewCenterLL2(view, 0, lon, lat, 0.5, 0.5);
    return;
  }
  // With course up, the chart turns only on a pending recentre or at exactly one tick after a
  // change: a change at 200 with course_up_ticks 10 turns it at 210. At other ticks just the
  // centre follows the ship.
  int32_t change = __atomic_load_n(&shipLoop->change_tick, __ATOMIC_ACQUIRE);
  if ((tick.viewState & VS_RECENTER) || tick.tickCount == change + conf->course_up_ticks) {
    viewTransformCenterLL2(view, 0, (int)course, 1, 0, 10, lon, lat, 0.5, 0.7);
    return;
  }
  viewCenterLL2(view, 0, lon, lat, 0.5, 0.7);
}

// An explicit call obeys on; otherwise the state is toggled.
void mapViewFrame::DoFullScreen(bool xplicit, bool on) {
  bool leave = (xplicit && !on) || (!xplicit && fullScreen);
  if (leave) {
    ShowFullScreen(false);
    SetWindowStyleFlag(savedStyle);
    SetSize(values.windowRect[2], values.windowRect[3]);
    Move(values.windowRect[0], values.windowRect[1]);
    fullScreen = false;
    return;
  }
  // Saved only when coming from the normal window: a repeated "on" would otherwise store the
  // borderless style, and leaving could not bring the caption back.
  if (!fullScreen) savedStyle = GetWindowStyleFlag();
  SetWindowStyleFlag((savedStyle & ~(wxCAPTION | wxRESIZE_BORDER)) | wxBORDER_NONE);
  fullScreen = true;
  ShowFullScreen(true);
}

// ---- The tick's hooks ----

static int hookBusy(void *u) { return ((mapViewFrame *)u)->busy ? 1 : 0; }
static void hookSetBusy(void *u, int on) { ((mapViewFrame *)u)->setBusy(on != 0); }
static void hookDrawView(void *u) { ((mapViewFrame *)u)->drawView(false); }
static void hookResize(void *u) { ((mapViewFrame *)u)->DoResize(true); }
static void hookRescale(void *u) { ((mapViewFrame *)u)->rescaleView(0, false); }
static void hookZoomPreview(void *u) {
  mapViewFrame *f = (mapViewFrame *)u;
  if (f->view) f->view->scale_flags &= ~SCALE_PENDING;
}
static void hookToShip(void *u, int request) { ((mapViewFrame *)u)->TransformToShip(request != 0); }
static void hookCycle(void *u) { ((mapViewFrame *)u)->CycleFrames(); }
static void hookInfoOverlay(void *u) { ((mapViewFrame *)u)->updateInfoOvl(); }
static void hookUiOnShip(void *u) { ((mapViewFrame *)u)->updateUiOnShip(); }
static void hookUiAnchor(void *u) { ((mapViewFrame *)u)->updateUiAnchor(); }
static void hookStatusText(void *u, const char *text) {
  ((mapViewFrame *)u)->setStatusText(text, strcmp(text, "Ready") != 0);  // a wait cursor until "Ready"
}
static void hookStatusPosition(void *u) { ((mapViewFrame *)u)->setStatusLL(); }
// Alarms are processed only once their window has been made; the dials get the data regardless.
static void hookInstruments(void *, ship_st *ship) {
  dialFrame::dialProcess(ship);
  if (alarmFrame *w = ToolRegFindAs<alarmFrame>(ID_WIN_ALARMS)) w->processAlarms(ship);
}

// The hooks are plain functions that cast user back to this frame, so the frame must outlive the
// last tick that calls them.
void mapViewFrame::setTickHooks() {
  tick.hooks.user = this;
  tick.hooks.isBusy = hookBusy;
  tick.hooks.setBusy = hookSetBusy;
  tick.hooks.drawView = hookDrawView;
  tick.hooks.doResize = hookResize;
  tick.hooks.rescaleView = hookRescale;
  tick.hooks.clearZoomPreview = hookZoomPreview;
  tick.hooks.transformToShip = hookToShip;
  tick.hooks.cycleFrames = hookCycle;
  tick.hooks.updateInfoOverlay = hookInfoOverlay;
  tick.hooks.updateUiOnShip = hookUiOnShip;
  tick.hooks.updateUiAnchor = hookUiAnchor;
  tick.hooks.statusText = hookStatusText;
  tick.hooks.statusPosition = hookStatusPosition;
  tick.hooks.processInstruments = hookInstruments;
}
