// Fuzz target: A route and waypoint file read into a fresh manager; what was read is written again.
#include "fuzz/routes_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string p = nvfuzz::WriteInput("in.dat", data, size);
  RwpFixture f;
  int rc = RWPMgrLoad(f.mgr, p.c_str());
  NVFuzzCheck(rc == 0 || rc == -9 || rc == -12 || rc == -15 || rc == -17 || rc == -18, "the reader gives a known code");
  nvfuzz::CheckManager(f.mgr);
  if (rc == 0) {
    free(f.mgr->route_path);
    f.mgr->route_path = strdup((nvfuzz::Scratch() + "/out.dat").c_str());
    RWPMgrSave(f.mgr);
  }
  return 0;
}

extern "C" void NVFuzzSeeds(void (*add)(const uint8_t *, size_t, void *), void *user) {
  std::string s = nvfuzz::Written("seed.dat", [](rtwpmgr_st *m, const std::string &p) {
    free(m->route_path);
    m->route_path = strdup(p.c_str());
    RWPMgrSave(m);
  });
  add((const uint8_t *)s.data(), s.size(), user);
  // A waypoint and a route point off the globe: malformed, never loaded.
  s = nvfuzz::Written("off.dat", [](rtwpmgr_st *m, const std::string &p) {
    RWPMgrWaypointGet(m, 0)->lat = 95;
    RWPMgrGetRoute(m, 5)->head->lon = 200;
    free(m->route_path);
    m->route_path = strdup(p.c_str());
    RWPMgrSave(m);
  });
  add((const uint8_t *)s.data(), s.size(), user);
}
