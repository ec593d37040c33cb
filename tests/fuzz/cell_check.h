// The rules a chart cell record keeps once a reader has loaded it: shared by the cell targets.
#pragma once

#include <math.h>

#include "charts/records.h"
#include "fuzz/fuzz.h"

namespace nvfuzz {

inline void CheckCell(const area_info_st &cell) {
  NVFuzzCheck(cell.scale >= 0, "a loaded cell's scale is not negative");
  for (int i = 0; i < cell.env_count; i++) {
    const gt_envelope_st &e = cell.envs[i];
    NVFuzzCheck(isfinite(e.minx) && isfinite(e.miny) && isfinite(e.maxx) && isfinite(e.maxy),
                "the coverage box is made of numbers");
  }
}

}  // namespace nvfuzz
