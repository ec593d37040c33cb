// Fuzz target: a text cell (the world map's format) loaded and converted to Mercator radians.
#include <math.h>
#include <string.h>

#include <string>

#include "charts/cellmgr.h"
#include "fuzz/fuzz.h"
#include "s57/s57cell.h"
#include "s57/txtcell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = S57InitLoad() == 0 && S57PrioInit() == 0;
  NVFuzzCheck(ready, "the chart catalogue loads");
  std::string text((const char *)data, size);  // the reader takes a terminated text
  area_info_st cell;
  memset(&cell, 0, sizeof cell);
  cell.index = -1;
  int rc = TxtCellLoad(&cell, text.c_str(), 0);
  if (rc == 0) {
    NVFuzzCheck(cell.scale >= 0, "a loaded cell's scale is not negative");
    for (int i = 0; i < cell.env_count; i++) {
      const gt_envelope_st &e = cell.envs[i];
      NVFuzzCheck(isfinite(e.minx) && isfinite(e.miny) && isfinite(e.maxx) && isfinite(e.maxy),
                  "the coverage box is made of numbers");
    }
  }
  CellInfoFree(&cell);
  return 0;
}
