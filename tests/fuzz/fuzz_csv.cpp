// Fuzz target: a CSV file of routes, waypoints or tracks (the first byte's value picks the kind)
// imported into a fresh manager.
#include "fuzz/routes_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static const int kinds[3] = {RWP_FILE_ROUTES_CSV, RWP_FILE_WPTS_CSV, RWP_FILE_TRACKS_CSV};
  int kind = kinds[data[0] % 3];
  std::string p = nvfuzz::WriteInput("in.csv", data + 1, size - 1);
  RwpFixture f;
  int skipped = 0;
  int rc = RWPMgrLoadFile2(f.mgr, p.c_str(), kind, &skipped);
  NVFuzzCheck(rc >= -18 && rc <= 7 && skipped >= 0, "the import gives a mask or a code");
  nvfuzz::CheckManager(f.mgr);
  return 0;
}

extern "C" void NVFuzzSeeds(void (*add)(const uint8_t *, size_t, void *), void *user) {
  // Kind bytes '0' routes, '1' waypoints, '2' tracks ('0' % 3 is 0).
  std::string s = "1" + nvfuzz::Written("seed.csv", [](rtwpmgr_st *m, const std::string &p) {
    RWPMgrSaveTagFile(m, GWTagFind(m, "[All]"), p.c_str(), RWP_FILE_WPTS_CSV);
  });
  add((const uint8_t *)s.data(), s.size(), user);
  s = "0" + nvfuzz::Written("seedr.csv", [](rtwpmgr_st *m, const std::string &p) {
    int slots[] = {5};
    RWPMgrSaveRoutesFile(m, slots, 1, p.c_str(), RWP_FILE_ROUTES_CSV);
  });
  add((const uint8_t *)s.data(), s.size(), user);
  s = "2" + nvfuzz::Written("seedt.csv", [](rtwpmgr_st *m, const std::string &p) {
    int tracks[] = {0};
    RWPMgrSaveTracksFile(m, tracks, 1, p.c_str(), RWP_FILE_TRACKS_CSV);
  });
  add((const uint8_t *)s.data(), s.size(), user);
}
