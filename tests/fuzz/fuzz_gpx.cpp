// Fuzz target: a GPX file imported into a fresh manager, then everything exported again.
#include "fuzz/routes_feed.h"

// The input becomes in.gpx and is loaded into a manager made for this call, whose contents are
// then checked even if the import failed. When something was imported, the points under the file's
// tag are written to out.gpx, which exercises the writer on data from outside.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string p = nvfuzz::WriteInput("in.gpx", data, size);
  RwpFixture f(true);
  int rc = RWPMgrLoadFile(f.mgr, p.c_str(), 1);
  NVFuzzCheck(rc >= -18 && rc <= 7, "the import gives a mask or a code");
  nvfuzz::CheckManager(f.mgr);
  if (rc > 0) {
    // The tag has the input file's name without its extension, and the export is skipped if there
    // is none.
    wtag_st *tag = GWTagFind(f.mgr, "in");
    if (tag) RWPMgrSaveTagFile(f.mgr, tag, (nvfuzz::Scratch() + "/out.gpx").c_str(), 1);
  }
  return 0;
}

extern "C" void NVFuzzSeeds(void (*add)(const uint8_t *, size_t, void *), void *user) {
  std::string s = nvfuzz::Written("seed.gpx", [](rtwpmgr_st *m, const std::string &p) {
    RWPMgrSaveTagFile(m, GWTagFind(m, "[All]"), p.c_str(), 1);
  });
  add((const uint8_t *)s.data(), s.size(), user);
  s = nvfuzz::Written("seedr.gpx", [](rtwpmgr_st *m, const std::string &p) {
    int slots[] = {5};
    RWPMgrSaveRoutesFile(m, slots, 1, p.c_str(), 1);
  });
  add((const uint8_t *)s.data(), s.size(), user);
  s = nvfuzz::Written("seedt.gpx", [](rtwpmgr_st *m, const std::string &p) {
    int tracks[] = {0};
    RWPMgrSaveTracksFile(m, tracks, 1, p.c_str(), 1);
  });
  add((const uint8_t *)s.data(), s.size(), user);
}
