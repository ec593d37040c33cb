// Fuzz target: A track file read into a fresh manager; what was read is written again.
#include "fuzz/routes_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string p = nvfuzz::WriteInput("in.dat", data, size);
  RwpFixture f;
  int rc = RWPMgrLoadTracks(f.mgr, p.c_str());
  NVFuzzCheck(rc == 0 || rc == -9 || rc == -12 || rc == -15 || rc == -17 || rc == -18, "the reader gives a known code");
  nvfuzz::CheckManager(f.mgr);
  if (rc == 0) {
    free(f.mgr->track_path);
    f.mgr->track_path = strdup((nvfuzz::Scratch() + "/out.dat").c_str());
    RWPMgrSaveTracks(f.mgr);
  }
  return 0;
}

extern "C" void NVFuzzSeeds(void (*add)(const uint8_t *, size_t, void *), void *user) {
  std::string s = nvfuzz::Written("seed.dat", [](rtwpmgr_st *m, const std::string &p) {
    free(m->track_path);
    m->track_path = strdup(p.c_str());
    RWPMgrSaveTracks(m);
  });
  add((const uint8_t *)s.data(), s.size(), user);
  // A track point off the globe: malformed, never loaded (its length would be NaN).
  s = nvfuzz::Written("off.dat", [](rtwpmgr_st *m, const std::string &p) {
    ((tpoint_st *)RWPMgrGetTrack(m, 0)->points.items)[1].lat = -1e300;
    free(m->track_path);
    m->track_path = strdup(p.c_str());
    RWPMgrSaveTracks(m);
  });
  add((const uint8_t *)s.data(), s.size(), user);
}
