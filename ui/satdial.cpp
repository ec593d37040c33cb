// The satellite dial panel: a sky plot and signal bars, redrawn when the satellites change.
#include "ui/satdial.h"

#include <wx/dcclient.h>

#include "ui/digidial.h"
#include "ui/wxmisc.h"

// Renders the satellites into an off-screen cairo surface and copies it to the window. New data
// enters through drawSat, which keeps its own copy, so a paint or resize can render again without
// the caller's array. OnPaint reuses the surface while its size, the PA value and the rendered
// flag still fit.
wxIMPLEMENT_DYNAMIC_CLASS(satDial, wxPanel);

wxBEGIN_EVENT_TABLE(satDial, wxPanel)
  EVT_PAINT(satDial::OnPaint)
  EVT_SIZE(satDial::OnSize)
  EVT_LEFT_DOWN(satDial::OnClick)
  EVT_RIGHT_DOWN(satDial::OnClick)
  EVT_KEY_DOWN(satDial::OnChar)
wxEND_EVENT_TABLE()

satDial::satDial(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style,
                 nmea_conf_st *c)
    : wxPanel(parent, id, pos, size, style, "panel"), conf(c) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  makeBG();
}

satDial::~satDial() {
  if (surface) cairo_surface_destroy(surface);
  SatCopyFree(&copy);
}

void satDial::makeBG() {
  if (surface) cairo_surface_destroy(surface);
  // Cleared so that dialSurfaceFit starts from no surface instead of a destroyed one.
  surface = nullptr;
  dialSurfaceFit(this, &surface);
}

void satDial::drawSat(const sat_st *sats, int n, bool noBlit) {
  if (!conf) return;
  // A null array with n of -1 skips the copy and renders the stored satellites; n of 0 still goes
  // through SatCopyUpdate.
  if (sats || n == 0) {
    int changed = SatCopyUpdate(&copy, sats, n);
    if (changed < 0) return;
    // Nothing is rendered here; the cleared flag makes the next OnPaint do it.
    if (!changed || !IsShownOnScreen()) {
      rendered = false;
      return;
    }
  }
  rendered = true;
  DialEnvFetch(&last);
  if (!dialSurfaceFit(this, &surface)) return;
  wxSize s = GetClientSize();
  width = s.x;
  height = s.y;
  if (SRenderSat(surface, &last, copy.sats, copy.count) != 0) return;
  if (!noBlit) dialBlit(this, surface);
}

void satDial::OnPaint(wxPaintEvent &) {
  wxPaintDC dc(this);
  dial_env_st now;
  DialEnvFetch(&now);
  wxSize s = GetClientSize();
  if (!surface || cairo_image_surface_get_width(surface) != s.x || cairo_image_surface_get_height(surface) != s.y ||
      now.PA != last.PA || !rendered)
    drawSat(nullptr, -1, true);
  if (!surface) return;
  wxBitmap *bm = CairoSurface2Bitmap(surface, false);
  if (bm) dc.DrawBitmap(*bm, 0, 0, false);
  delete bm;
}

void satDial::OnSize(wxSizeEvent &) { drawSat(nullptr, -1, false); }
void satDial::OnClick(wxMouseEvent &event) { dialPassEventUp(this, event); }
void satDial::OnChar(wxKeyEvent &event) { dialPassEventUp(this, event); }
