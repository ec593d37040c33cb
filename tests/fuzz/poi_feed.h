// The fuzz targets of the POI side: one manager for the run, with its database in the process's
// own scratch folder and the built-in sources.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fuzz/fuzz.h"
#include "poi/poi.h"

namespace nvfuzz {

struct Manager {
  std::string dir;
  conf_st conf;
  poi_mgr_st mgr;
  poi_source *src = nullptr;
  Manager() {
    char t[64];
    snprintf(t, sizeof t, "%s/nvfuzz-poi-XXXXXX", access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    NVFuzzCheck(mkdtemp(t) != nullptr, "a scratch folder");
    dir = t;
    memset(&conf, 0, sizeof conf);
    memset(&mgr, 0, sizeof mgr);
    conf.poi_cell_max = 3000;
    conf.poi_cell_depth = 6;
    POIMgrInit(&mgr, &conf, (dir + "/poi.db").c_str(), nullptr);
    if (!(mgr.flags & POI_MGR_READY)) POIMgrInitData(&mgr);
    src = auxPOIFindSourceByName(&mgr, "sio_source");
    NVFuzzCheck(src != nullptr, "the built-in download source");
  }
  ~Manager() {
    POIMgrFree(&mgr);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

inline Manager &Shared() {
  static Manager m;
  return m;
}

}  // namespace nvfuzz
