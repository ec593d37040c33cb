// The fuzz targets of weather records (GRIB2, GRIB1, TDLPACK): the messages of a file read one
// after the other as the grid loader reads them.
#pragma once

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz/fuzz.h"
#include "grib/degrib2.h"
#include "grib/meta.h"
#include "grib/myerror.h"

namespace nvfuzz {

// Reads the messages one after the other as the grid loader does (a message of several fields
// field by field) and checks what each gives.
inline void FeedGribRecords(const uint8_t *data, size_t size) {
  if (size == 0) return;
  FILE *fp = fmemopen((void *)data, size, "rb");
  if (!fp) return;
  grib_sections_st is;
  IS_Init(&is);
  double *grid = nullptr;
  uint32_t len = 0;
  int32_t end = 1;
  int field = 0;
  FILE *out = stdout;
  stdout = fopen("/dev/null", "w");  // the decoder's warnings
  for (int step = 0; step < 64; step++) {
    grib_meta_st meta;
    memset(&meta, 0, sizeof meta);
    MetaInit(&meta);
    double lw[2] = {-100, 0}, ur[2] = {-100, 0};
    if (end == 1) field = 0;
    int rc = ReadGrib2Record(fp, 0, &grid, &len, &meta, &is, field, 0, 0, 4, 1, &end, lw, ur);
    free(errSprintf(nullptr));
    if (rc == 0) {
      uint64_t n = (uint64_t)meta.gds.nx * meta.gds.ny;
      NVFuzzCheck((meta.grib_version != 2 || n == meta.gds.num_pts) && n <= GRIB_MAX_POINTS && n <= len,
                  "a grid holds its points");
      for (uint64_t i = 0; i < n; i++) NVFuzzCheck(isfinite(grid[i]), "a grid value is a number");
      NVFuzzCheck(isfinite(meta.gds.lat1) && isfinite(meta.gds.lon1), "the first point is on the globe");
    }
    MetaFree(&meta);
    if (rc == -1) break;  // no further message
    if (rc != 0) end = 1;
    field = end == 1 ? 0 : field + 1;
  }
  fclose(stdout);
  stdout = out;
  free(grid);
  IS_Free(&is);
  fclose(fp);
}

}  // namespace nvfuzz
