// The digital dial panel: holds its read-out lines and caption and blits what uirules/dialdraw renders.
#ifndef NAUTIVA_UI_DIGIDIAL_H
#define NAUTIVA_UI_DIGIDIAL_H

#include <cairo.h>
#include <wx/panel.h>

#include "uirules/dialdraw.h"

struct nmea_conf_st;

// Lets a click or key press on a dial travel up to four parent levels (pane, window).
void dialPassEventUp(wxWindow *from, wxEvent &event);
// Draws an image surface at (0, 0) of the window; nothing while the window is not on the screen.
void dialBlit(wxWindow *window, cairo_surface_t *surface);
// A surface of the window's size (null when either side is 0), replacing *surface when its size differs.
bool dialSurfaceFit(wxWindow *window, cairo_surface_t **surface);

class digiDial : public wxPanel {
  wxDECLARE_DYNAMIC_CLASS(digiDial);
  wxDECLARE_EVENT_TABLE();

 public:
  digiDial() {}
  digiDial(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style, nmea_conf_st *conf);
  ~digiDial() override;
  // Stores lines (null: the stored ones) and caption (null keeps it) and renders; noBlit renders
  // into the surface only.
  void drawDigital(const digiline_st *lines, int count, const char *caption, bool noBlit);
  void makeBG();

  void OnPaint(wxPaintEvent &event);
  void OnSize(wxSizeEvent &event);
  void OnClick(wxMouseEvent &event);
  void OnChar(wxKeyEvent &event);

  cairo_surface_t *surface = nullptr;
  digiline_st *lines = nullptr;
  int used = 0, capacity = 0;
  char *caption = nullptr;
  nmea_conf_st *conf = nullptr;
  dial_env_st last = {};
  bool rendered = false;
};

#endif
