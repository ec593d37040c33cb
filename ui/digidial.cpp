// The digital dial panel: stores lines and caption, renders them window-free and blits the surface.
#include "ui/digidial.h"

#include <stdlib.h>
#include <string.h>

#include <wx/dcclient.h>

#include "ui/wxmisc.h"

// Keeps the lines and caption of a digital read-out, renders them into an image surface and copies
// that surface to the window. Rendering happens in drawDigital: given new lines it stores them
// first, given null it reuses the stored ones, as the paint and size handlers do. Lines that
// arrive while the window is off the screen are stored without rendering, and rendered is cleared
// so that the next paint draws them. Clicks and keys are passed on to the parent windows.
wxIMPLEMENT_DYNAMIC_CLASS(digiDial, wxPanel);

wxBEGIN_EVENT_TABLE(digiDial, wxPanel)
  EVT_PAINT(digiDial::OnPaint)
  EVT_SIZE(digiDial::OnSize)
  EVT_LEFT_DOWN(digiDial::OnClick)
  EVT_RIGHT_DOWN(digiDial::OnClick)
  EVT_KEY_DOWN(digiDial::OnChar)
wxEND_EVENT_TABLE()

void dialPassEventUp(wxWindow *from, wxEvent &event) {
  // Mouse and key events do not climb to parents by default, so the level is raised here. Skip is
  // needed too, or handling would end at the dial.
  event.ResumePropagation(4);
  event.Skip();
  (void)from;
}

void dialBlit(wxWindow *window, cairo_surface_t *surface) {
  // A window not on the screen (an instrument window not shown yet, as behind the agreement at
  // the first start) is drawn by its paint handler once shown; a client drawing context of an
  // unmapped window would paint on the screen's root instead.
  if (!surface || !window || !window->IsShownOnScreen()) return;
  wxBitmap *bm = CairoSurface2Bitmap(surface, false);
  if (!bm) return;
  wxClientDC dc(window);
  dc.DrawBitmap(*bm, 0, 0, false);
  delete bm;
}

bool dialSurfaceFit(wxWindow *window, cairo_surface_t **surface) {
  wxSize s = window->GetClientSize();
  // A surface that still fits is kept, so repeated renders at one size allocate nothing.
  if (*surface && cairo_image_surface_get_width(*surface) == s.x && cairo_image_surface_get_height(*surface) == s.y)
    return true;
  if (*surface) cairo_surface_destroy(*surface);
  *surface = nullptr;
  if (s.x <= 0 || s.y <= 0) return false;
  *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, s.x, s.y);
  // On failure Cairo returns an error surface, not null, so the status is checked and callers need
  // only test for null.
  if (cairo_surface_status(*surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(*surface);
    *surface = nullptr;
  }
  return *surface != nullptr;
}

digiDial::digiDial(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style,
                   nmea_conf_st *c)
    : wxPanel(parent, id, pos, size, style, "panel"), conf(c) {
  // Tells wx not to erase the background before painting, since OnPaint covers it with the bitmap.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  makeBG();
  digiline_st blank;
  memset(&blank, 0, sizeof blank);
  strcpy(blank.text, "    ");
  drawDigital(&blank, 1, nullptr, false);
}

digiDial::~digiDial() {
  if (surface) cairo_surface_destroy(surface);
  free(lines);
  free(caption);
}

void digiDial::makeBG() {
  if (surface) cairo_surface_destroy(surface);
  surface = nullptr;
  dialSurfaceFit(this, &surface);
}

void digiDial::drawDigital(const digiline_st *given, int count, const char *cap, bool noBlit) {
  if (!conf) return;
  if (given) {
    // A large enough buffer is reused: after 6 lines, a call with 4 keeps capacity at 6 and sets
    // used to 4.
    if (count > capacity) {
      digiline_st *grown = (digiline_st *)realloc(lines, (size_t)count * sizeof *grown);
      if (!grown) {
        free(lines);
        lines = nullptr;
        capacity = used = 0;
        return;
      }
      lines = grown;
      capacity = count;
    }
    memcpy(lines, given, (size_t)count * sizeof *lines);
    used = count;
    if (cap) {
      free(caption);
      caption = strdup(cap);
    }
    if (!IsShownOnScreen()) {
      rendered = false;
      return;
    }
  }
  rendered = true;
  DialEnvFetch(&last);
  if (!dialSurfaceFit(this, &surface)) return;
  if (DDRenderDigital(surface, &last, lines, used, caption) != 0) return;
  if (!noBlit) dialBlit(this, surface);
}

void digiDial::OnPaint(wxPaintEvent &) {
  wxPaintDC dc(this);
  dial_env_st now;
  DialEnvFetch(&now);
  wxSize s = GetClientSize();
  bool stale = !surface || cairo_image_surface_get_width(surface) != s.x ||
               cairo_image_surface_get_height(surface) != s.y || now.PA != last.PA || now.DW != last.DW ||
               now.CF != last.CF || !rendered;
  // Renders without blitting, because inside a paint handler the pixels must go through the
  // wxPaintDC opened above.
  if (stale) drawDigital(nullptr, 0, nullptr, true);
  if (!surface) return;
  wxBitmap *bm = CairoSurface2Bitmap(surface, false);
  if (bm) dc.DrawBitmap(*bm, 0, 0, false);
  delete bm;
}

void digiDial::OnSize(wxSizeEvent &) { drawDigital(nullptr, 0, nullptr, false); }
void digiDial::OnClick(wxMouseEvent &event) { dialPassEventUp(this, event); }
void digiDial::OnChar(wxKeyEvent &event) { dialPassEventUp(this, event); }
