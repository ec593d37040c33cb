// The analog dial panel: keeps the face and display surfaces and blits what uirules/dialdraw renders.
#ifndef NAUTIVA_UI_ADIAL_H
#define NAUTIVA_UI_ADIAL_H

#include <cairo.h>
#include <wx/panel.h>

#include "uirules/dialdraw.h"

struct nmea_conf_st;

class analogDial : public wxPanel {
  wxDECLARE_DYNAMIC_CLASS(analogDial);
  wxDECLARE_EVENT_TABLE();

 public:
  analogDial() {}
  analogDial(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style, nmea_conf_st *conf);
  ~analogDial() override;
  // Stores angle, style, line (null: none) and caption (null keeps it) and renders when the
  // angle moved or a line was given; with redraw set re-renders what is stored.
  void drawAnalog(double angle, int style, const digiline_st *line, const char *caption, bool redraw, bool noBlit);
  void makeBG();

  // The face: sectors and ticks (the face kind's, AFACE_DEFAULT unless a dial sets another).
  virtual void getPort(int *a, int *b);
  virtual void getStbd(int *a, int *b);
  virtual void getTick(int angle, atick_st *tick);

  void OnPaint(wxPaintEvent &event);
  void OnSize(wxSizeEvent &event);
  void OnClick(wxMouseEvent &event);
  void OnChar(wxKeyEvent &event);

  cairo_surface_t *face = nullptr, *display = nullptr;
  double width = 0, height = 0;
  digiline_st line = {};
  bool hasLine = false;
  char *caption = nullptr;
  int style = 0;
  uint32_t faceCF = 0;
  nmea_conf_st *conf = nullptr;
  dial_env_st last = {};
  bool rendered = false;
  int faceKind = AFACE_DEFAULT;
  double angle = 1000;
};

#endif
