// Fuzz target: the messages of a weather file read one after the other, each GRIB2 message field
// by field, as the grid loader reads them.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

extern "C" {
#include <grib2.h>
}

#include "fuzz/fuzz.h"
#include "fuzz/grib_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  nvfuzz::FeedGribRecords(data, size);
  return 0;
}

namespace {

// One message of several fields from g2c's encoder: simple, complex with spatial differencing of
// orders 1 and 2, with a bitmap, JPEG 2000 and PNG.
std::vector<unsigned char> Message(int variant) {
  std::vector<unsigned char> buf(100000);
  g2int s0[2] = {0, 2};
  g2int s1[13] = {7, 0, 2, 1, 1, 2024, 3, 15, 12, 0, 0, 0, 1};
  g2_create(buf.data(), s0, s1);
  g2int igds[5] = {0, 48, 0, 0, 0};
  g2int gt[19] = {6, 0, 0, 0, 0, 0, 0, 8, 6, 0, 0, 60000000, 350000000, 48, 35000000, 25000000, 5000000, 5000000,
                  variant % 2 ? 64 : 0};
  g2_addgrid(buf.data(), igds, gt, nullptr, 0);
  const int drts[6] = {0, 3, 3, 2, 40, 41};
  for (int k = 0; k < 6; k++) {
    if (variant >= 2 && k != variant % 6) continue;
    g2int pt[15] = {0, 2, 2, 0, 96, 0, 0, 1, (g2int)(3 * k), 103, 0, 10, 255, 0, 0};
    g2int dt[18] = {0, 0, 1, 0, 0, drts[k] == 40 ? 0 : 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, (g2int)(k == 2 ? 2 : 1), 0};
    std::vector<float> f(48);
    for (int i = 0; i < 48; i++) f[i] = (float)(-4.5 + sin(i * 0.4 + k) * 9 + i * 0.1);
    std::vector<g2int> bm(48, 1);
    for (int i = 0; i < 48; i += 7) bm[i] = 0;
    bool withMap = k == 3;
    g2_addfield(buf.data(), 0, pt, nullptr, 0, drts[k], dt, f.data(), 48, withMap ? 0 : 255,
                withMap ? bm.data() : nullptr);
  }
  g2int n = g2_gribend(buf.data());
  buf.resize(n > 0 ? (size_t)n : 0);
  return buf;
}

}  // namespace

extern "C" void NVFuzzSeeds(void (*add)(const uint8_t *data, size_t size, void *user), void *user) {
  std::vector<unsigned char> all;
  for (int v = 0; v < 8; v++) {
    std::vector<unsigned char> m = Message(v);
    add(m.data(), m.size(), user);
    all.insert(all.end(), m.begin(), m.end());
  }
  add(all.data(), all.size(), user);
}
