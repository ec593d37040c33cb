// The satellite dial panel: keeps its copy of the satellites and blits what uirules/dialdraw renders.
#ifndef NAUTIVA_UI_SATDIAL_H
#define NAUTIVA_UI_SATDIAL_H

#include <cairo.h>
#include <wx/panel.h>

#include "uirules/dialdraw.h"
#include "uirules/dialrules.h"

struct nmea_conf_st;
struct sat_st;

class satDial : public wxPanel {
  wxDECLARE_DYNAMIC_CLASS(satDial);
  wxDECLARE_EVENT_TABLE();

 public:
  satDial() {}
  satDial(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style, nmea_conf_st *conf);
  ~satDial() override;
  // Stores a copy of n satellites and renders when they changed; null re-renders the stored ones.
  void drawSat(const sat_st *sats, int n, bool noBlit);
  void makeBG();

  void OnPaint(wxPaintEvent &event);
  void OnSize(wxSizeEvent &event);
  void OnClick(wxMouseEvent &event);
  void OnChar(wxKeyEvent &event);

  cairo_surface_t *surface = nullptr;
  double width = 0, height = 0;
  sat_copy_st copy = {};
  nmea_conf_st *conf = nullptr;
  dial_env_st last = {};
  bool rendered = false;
};

#endif
