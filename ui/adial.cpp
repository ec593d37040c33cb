// The analog dial panel: the face is drawn once per size and settings, the needle and read-out per value.
#include "ui/adial.h"

#include <stdlib.h>
#include <string.h>

#include <wx/dcclient.h>

#include "ui/digidial.h"
#include "ui/wxmisc.h"

// Keeps two surfaces per panel: face holds the fixed background, and display holds that face with
// the needle and read-out drawn over it. drawAnalog stores a new value and renders it; paint and
// size events call it with redraw set, so it repeats the stored value. makeBG rebuilds both
// surfaces when the size or the drawing settings differ from those in last. The rendered flag
// tells OnPaint whether display is up to date.
wxIMPLEMENT_DYNAMIC_CLASS(analogDial, wxPanel);

wxBEGIN_EVENT_TABLE(analogDial, wxPanel)
  EVT_PAINT(analogDial::OnPaint)
  EVT_SIZE(analogDial::OnSize)
  EVT_LEFT_DOWN(analogDial::OnClick)
  EVT_RIGHT_DOWN(analogDial::OnClick)
  EVT_KEY_DOWN(analogDial::OnChar)
wxEND_EVENT_TABLE()

analogDial::analogDial(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long st,
                       nmea_conf_st *c)
    : wxPanel(parent, id, pos, size, st, "panel"), conf(c) {
  // Stops the system from erasing the background before a paint, which would flicker, as OnPaint
  // copies a full picture.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  makeBG();
}

analogDial::~analogDial() {
  if (face) cairo_surface_destroy(face);
  if (display) cairo_surface_destroy(display);
  free(caption);
}

void analogDial::getPort(int *a, int *b) {
  int s1, s2;
  AFaceSectors(faceKind, a, b, &s1, &s2);
}

void analogDial::getStbd(int *a, int *b) {
  int p1, p2;
  AFaceSectors(faceKind, &p1, &p2, a, b);
}

void analogDial::getTick(int a, atick_st *tick) { AFaceTick(faceKind, a, width, tick); }

void analogDial::makeBG() {
  if (face) cairo_surface_destroy(face);
  if (display) cairo_surface_destroy(display);
  // Cleared before the early return below, so that neither a later call nor the destructor
  // destroys a surface twice.
  face = display = nullptr;
  wxSize s = GetClientSize();
  width = s.x;
  height = s.y;
  DialEnvFetch(&last);
  faceCF = last.CF;
  if (!dialSurfaceFit(this, &face) || !dialSurfaceFit(this, &display)) return;
  ADrawFace(face, &last, faceKind, style);
}

void analogDial::drawAnalog(double a, int st, const digiline_st *given, const char *cap, bool redraw, bool noBlit) {
  if (!conf) return;
  // With redraw set, the value arguments are ignored, which is why the event handlers can pass
  // zeros.
  if (!redraw) {
    double previous = angle;
    angle = a;
    hasLine = given != nullptr;
    if (given) line = *given;
    if (cap) {
      free(caption);
      caption = strdup(cap);
    }
    style = st;
    bool changed = given != nullptr || a != previous;
    // A new style or caption alone, or a value that arrives while the panel is hidden, is only
    // stored; clearing rendered makes the next paint draw it.
    if (!changed || !IsShownOnScreen()) {
      rendered = false;
      return;
    }
  }
  rendered = true;
  dial_env_st now;
  DialEnvFetch(&now);
  wxSize s = GetClientSize();
  if (!face || !display || cairo_image_surface_get_width(face) != s.x ||
      cairo_image_surface_get_height(face) != s.y || now.PA != last.PA || now.CF != last.CF ||
      now.DW != last.DW || (now.CF & 8) != (faceCF & 8))
    makeBG();
  if (!face || !display) return;
  last = now;
  if (ARenderAnalog(display, face, &last, angle, style, hasLine ? &line : nullptr, caption) != 0) return;
  if (!noBlit) dialBlit(this, display);
}

void analogDial::OnPaint(wxPaintEvent &) {
  // A paint handler must create this even if it draws nothing, or the system may keep sending
  // paint events.
  wxPaintDC dc(this);
  dial_env_st now;
  DialEnvFetch(&now);
  wxSize s = GetClientSize();
  if (!display || cairo_image_surface_get_width(display) != s.x || cairo_image_surface_get_height(display) != s.y ||
      now.PA != last.PA || now.DW != last.DW || now.CF != last.CF || !rendered)
    drawAnalog(0, 0, nullptr, nullptr, true, true);
  if (!display) return;
  wxBitmap *bm = CairoSurface2Bitmap(display, false);
  if (bm) dc.DrawBitmap(*bm, 0, 0, false);
  delete bm;
}

void analogDial::OnSize(wxSizeEvent &) { drawAnalog(0, 0, nullptr, nullptr, true, false); }
void analogDial::OnClick(wxMouseEvent &event) { dialPassEventUp(this, event); }
void analogDial::OnChar(wxKeyEvent &event) { dialPassEventUp(this, event); }
