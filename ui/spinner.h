// The busy spinner record of the main window: the box, the diameter and ten frame bitmaps.
#ifndef NAUTIVA_UI_SPINNER_H
#define NAUTIVA_UI_SPINNER_H

#include <wx/bitmap.h>

#include "uirules/spinframes.h"

struct spinner_rec_st {
  int box;       // side of the square drawn, pixels
  int diameter;  // pixels
  int count;     // frames made
  wxBitmap *frames[SPINNER_FRAMES];
};

#endif
