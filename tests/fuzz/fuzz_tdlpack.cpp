// Fuzz target: TDLPACK records read one after the other as the grid loader reads them.
#include <string>

#include "fuzz/grib_feed.h"
#include "grib/tdlp_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  nvfuzz::FeedGribRecords(data, size);
  return 0;
}

// Records of the layout's writer: first and second order, missing values, two in a row.
extern "C" void NVFuzzSeeds(void (*add)(const uint8_t *, size_t, void *), void *user) {
  tdlpw::Rec plain;
  plain.groups = {{0, 4, {0, 1, 2, 3, 4, 5}}};
  tdlpw::Rec second = plain;
  second.flags = 8 | 4 | 2;
  second.missPri = 9999;
  second.firstVal = 100;
  second.firstDiff = 5;
  second.groups = {{0, 2, {3, 0, 0, 1, 2, 0}}, {2, 3, {1, 2}}};
  second.nx = 4;
  tdlpw::Rec missing = plain;
  missing.flags = 8 | 2 | 1;
  missing.missPri = 9999;
  missing.missSec = 9997;
  missing.proj = 5;
  for (const std::string &s : {tdlpw::Write(plain), tdlpw::Write(second), tdlpw::Write(missing),
                               tdlpw::Write(plain) + tdlpw::Write(second)})
    add((const uint8_t *)s.data(), s.size(), user);
}
