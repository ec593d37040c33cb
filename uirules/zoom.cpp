// The zoom levels of the main window.
#include "uirules/zoom.h"

// Picks the zoom level next below or above a scale by scanning this table, which must stay
// ascending.
const int zoomLevels[numZoomLevels] = {1000,    2000,    4000,    8000,     15000,    25000,   35000,
                                       60000,   100000,  150000,  200000,   400000,   800000,  1600000,
                                       2000000, 4000000, 8000000, 16000000, 32000000, 64000000};

int auxApproximateZoomLevel(int scale, bool rule) {
  if (rule) {
    int found = 0;
    for (int i = 0; i < numZoomLevels; i++) {
      // Later matches overwrite earlier ones: 5000 ends at index 2 (4000).
      if (zoomLevels[i] < scale) found = i;
    }
    return found;
  }
  for (int i = 0; i < numZoomLevels; i++) {
    // An exact match is passed over: 4000 gives 3 (8000).
    if (zoomLevels[i] > scale) return i;
  }
  return numZoomLevels - 1;
}
