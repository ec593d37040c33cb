// The instrument dials: the baseDial interface the panes use, the 32 dial classes over the window-free rules, and makeDial.
#ifndef NAUTIVA_UI_NMEADIALS_H
#define NAUTIVA_UI_NMEADIALS_H

#include <wx/window.h>

#include "uirules/dialrules.h"

struct ship_st;
struct nmea_conf_st;

// What a pane sees of a dial.
class baseDial {
 public:
  // Looks at the own-ship state (the caller holds its mutex) and redraws when the value changed enough.
  virtual void processData(ship_st *ship) = 0;
  // Draws the values shown again with the settings of now (units, palette).
  virtual void showSettings() {}
  // The dial's own window.
  virtual wxWindow *getPanel() = 0;

  int index = 0;
  int width = 0;
  const char *name = nullptr;  // points into the catalogue
  const char *info = nullptr;
};

typedef baseDial *(*dial_create_fn)(wxWindow *parent, wxWindowID id, nmea_conf_st *conf, int index, int width,
                                    const char *name, const char *info);

// One catalogue row with its maker (null for headers and the end row).
struct nmea_dial_st {
  dial_create_fn create;
  const char *name;
  const char *info;
  int width;
};
extern const nmea_dial_st nmea_dials[DIAL_CATALOGUE_ROWS];

// Creates the dial of catalogue row index as a child of parent. Null outside 0-40 and for rows
// without a maker.
baseDial *makeDial(int index, wxWindow *parent, wxWindowID id, nmea_conf_st *conf);

#endif
