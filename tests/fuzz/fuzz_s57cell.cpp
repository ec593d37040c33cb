// Fuzz target: a whole S-57 cell loaded as the chart database loads it, once in the coverage scan
// and once with every object (updates, draw order, navigation aids), then freed.
#include <string.h>

#include <string>

#include "charts/cellmgr.h"
#include "fuzz/cell_check.h"
#include "fuzz/fuzz.h"
#include "fuzz/scratch.h"
#include "s57/s57cell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = S57PrioInit() == 0 && S57InitLoad() == 0;
  NVFuzzCheck(ready, "the chart catalogue loads");
  std::string p = nvfuzz::WriteInput("FZ5CELL.000", data, size);
  for (int mode : {S57_LOAD_COVER, 0}) {
    area_info_st cell;
    memset(&cell, 0, sizeof cell);
    cell.index = -1;
    int rc = S57CellLoad(p.c_str(), &cell, mode);
    NVFuzzCheck(rc <= 0, "a code, never a count");
    if (rc == 0) nvfuzz::CheckCell(cell);
    CellInfoFree(&cell);
  }
  return 0;
}

extern "C" void NVFuzzSeeds(void (*add)(const uint8_t *, size_t, void *), void *user) {
  for (const char *name : {"s57/C.000", "s57/L.000", "s57/upd/U.000"}) {
    std::string s;
    if (nvtest::ReadFile(nvtest::DataPath(name), &s)) add((const uint8_t *)s.data(), s.size(), user);
  }
}
