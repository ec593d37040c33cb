// Fuzz target: a text cell (the world map's format) loaded and converted to Mercator radians.
#include <string.h>

#include <string>

#include "charts/cellmgr.h"
#include "fuzz/cell_check.h"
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
  if (rc == 0) nvfuzz::CheckCell(cell);
  CellInfoFree(&cell);
  return 0;
}
