// Fuzz target: GRIB edition 1 messages read one after the other as the grid loader reads them.
#include <string>

#include "fuzz/grib_feed.h"
#include "support/testutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  nvfuzz::FeedGribRecords(data, size);
  return 0;
}

// Forecasts written by ecCodes: the test tool's wind and pressure steps, and the library's own
// templates of several grids (latitude/longitude, Gaussian, polar stereographic).
extern "C" void NVFuzzSeeds(void (*add)(const uint8_t *, size_t, void *), void *user) {
  nvtest::TempDir dir;
  std::vector<std::string> files;
  if (nvtest::RunCommand("bash " + std::string(NV_TEST_TOOLS) + "/mkgrib.sh " + dir.file("steps.grb") + " >/dev/null 2>&1") == 0)
    files.push_back(dir.file("steps.grb"));
  for (const char *t : {"GRIB1.tmpl", "polar_stereographic_sfc_grib1.tmpl", "reduced_gg_pl_128_grib1.tmpl"})
    files.push_back(std::string("/usr/share/eccodes/samples/") + t);
  for (const std::string &f : files) {
    std::string s;
    if (nvtest::ReadFile(f, &s) && s.size() <= (1u << 16)) add((const uint8_t *)s.data(), s.size(), user);
  }
}
