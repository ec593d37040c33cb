// Fuzz target: a weather file as the GRIB window opens it: the inventory of every message (GRIB2,
// GRIB1, TDLPACK), the time steps made from it, each step's grid read and its isobars drawn.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "fuzz/fuzz.h"
#include "fuzz/scratch.h"
#include "grib/degrib2.h"
#include "grib/myerror.h"
#include "weather/gribmgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string p = nvfuzz::WriteInput("in.grb", data, size);
  FILE *out = stdout;
  stdout = fopen("/dev/null", "w");  // the decoder's warnings
  grib_inventory_st *inv = nullptr;
  uint32_t n = 0;
  int msg = 0;
  int rc = GRIB2Inventory(p.c_str(), &inv, &n, 0, &msg);
  for (uint32_t i = 0; i < n; i++) GRIB2InventoryFree(&inv[i]);
  free(inv);
  free(errSprintf(nullptr));

  static grib_mgr_st mgr;
  static const bool ready = GribMgrInit(&mgr, nullptr) == 0;
  NVFuzzCheck(ready, "a weather manager");
  rc = GribLoadFile(&mgr, p.c_str(), 1);
  NVFuzzCheck(rc == 0 || rc == -17 || rc == -9, "a known code");
  for (int i = 0; i < GribGetNumItems(&mgr) && i < 16; i++) {
    grib_item_st *it = GribGetItem(&mgr, i);
    NVFuzzCheck(it != nullptr, "every step is there");
    if (GribLoadItem(it) == 0) {
      NVFuzzCheck(it->npoints == it->nx * it->ny && it->points, "a step holds its grid");
      GribItemIsobars(it, 2);
    }
    free(errSprintf(nullptr));
  }
  GribMgrFreeData(&mgr);
  fclose(stdout);
  stdout = out;
  return 0;
}

// Forecasts written by ecCodes: the test tool's wind and pressure steps in GRIB1 and the same
// converted to GRIB2 (simple and complex packing).
extern "C" void NVFuzzSeeds(void (*add)(const uint8_t *, size_t, void *), void *user) {
  nvtest::TempDir dir;
  std::string g1 = dir.file("steps.grb");
  if (nvtest::RunCommand("bash " + std::string(NV_TEST_TOOLS) + "/mkgrib.sh " + g1 + " >/dev/null 2>&1") != 0) return;
  std::vector<std::string> files = {g1};
  if (nvtest::RunCommand("grib_set -s edition=2 " + g1 + " " + dir.file("steps2.grb") + " >/dev/null 2>&1") == 0)
    files.push_back(dir.file("steps2.grb"));
  if (nvtest::RunCommand("grib_set -r -s packingType=grid_complex_spatial_differencing " + dir.file("steps2.grb") + " " +
                         dir.file("complex.grb") + " >/dev/null 2>&1") == 0)
    files.push_back(dir.file("complex.grb"));
  for (const std::string &f : files) {
    std::string s;
    if (nvtest::ReadFile(f, &s) && s.size() <= (1u << 16)) add((const uint8_t *)s.data(), s.size(), user);
  }
}
