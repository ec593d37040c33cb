// Fuzz target: a POI database file (as a copy from elsewhere or a damaged disk leaves it) opened by
// one manager kept for the run, as the start does: the header's stamp, the whole-file check, the
// schemas, the counts kept with the file and the cell tree built from them.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fuzz/fuzz.h"
#include "poi/poi.h"

namespace {

struct Manager {
  std::string dir, db;
  conf_st conf;
  poi_mgr_st mgr;
  Manager() {
    char t[64];
    snprintf(t, sizeof t, "%s/nvfuzz-poidb-XXXXXX", access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    NVFuzzCheck(mkdtemp(t) != nullptr, "a scratch folder");
    dir = t;
    db = dir + "/poi.db";
    memset(&conf, 0, sizeof conf);
    memset(&mgr, 0, sizeof mgr);
    conf.poi_cell_max = 3000;
    conf.poi_cell_depth = 6;
    NVFuzzCheck(POIMgrInit(&mgr, &conf, db.c_str(), nullptr) == 0, "the built-in sources");
  }
  ~Manager() {
    POIMgrFree(&mgr);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // A new start on the file's bytes: nothing of the last file is kept.
  int Start(const uint8_t *data, size_t size) {
    POIDBClose(&mgr);
    mgr.flags = 0;
    for (int i = 0; i < mgr.source_count; i++)
      if (mgr.sources[i]) memset(mgr.sources[i]->table_flags, 0, sizeof mgr.sources[i]->table_flags);
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(dir, ec)) std::filesystem::remove(e.path(), ec);
    FILE *f = fopen(db.c_str(), "wb");
    NVFuzzCheck(f && fwrite(data, 1, size, f) == size && fclose(f) == 0, "the file written");
    return POIMgrInitData(&mgr);
  }
};

Manager &Shared() {
  static Manager m;
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (8u << 20)) return 0;
  Manager &m = Shared();
  int rc = m.Start(data, size);
  NVFuzzCheck(rc <= 0 && rc >= -20, "a code, never a count");
  if (rc == 0) {
    NVFuzzCheck(m.mgr.cell_count >= 1 && m.mgr.index, "a ready manager has its cell tree");
    for (int i = 0; i < m.mgr.cell_count; i++)
      NVFuzzCheck(m.mgr.cells[i] && m.mgr.cells[i]->scale >= 100000 && m.mgr.cells[i]->scale <= 250000,
                  "every leaf has a display scale");
  }
  return 0;
}

// Databases written by the program itself: empty, and holding POIs of two sources, each closed
// (stamped) and as left open (not stamped).
extern "C" void NVFuzzSeeds(void (*add)(const uint8_t *, size_t, void *), void *user) {
  char t[64];
  snprintf(t, sizeof t, "%s/nvfuzz-poiseed-XXXXXX", access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
  if (!mkdtemp(t)) return;
  std::string dir = t, db = dir + "/poi.db";
  for (int pois : {0, 40, 4000}) {
    for (bool closed : {true, false}) {
      unlink(db.c_str());
      conf_st conf;
      memset(&conf, 0, sizeof conf);
      conf.poi_cell_max = 3000;
      conf.poi_cell_depth = 6;
      poi_mgr_st m;
      memset(&m, 0, sizeof m);
      POIMgrInit(&m, &conf, db.c_str(), nullptr);
      if (!(m.flags & POI_MGR_READY)) POIMgrInitData(&m);
      std::string a = "<gpx>", b = "<gpx>";
      for (int i = 1; i <= pois; i++) {
        char w[200];
        snprintf(w, sizeof w, "<wpt lat=\"%.4f\" lon=\"%.4f\"><name>p%d</name><extensions><wj:id>%d</wj:id>"
                 "<wj:type>Business:Marina</wj:type></extensions></wpt>", 43.0 + (i % 50) * 0.001, 10.0 + (i / 50) * 0.001, i, i);
        (i % 4 ? a : b) += w;
      }
      POILoadStringXML(&m, (a + "</gpx>").c_str(), 16, nullptr, nullptr);
      POILoadStringXML(&m, (b + "</gpx>").c_str(), 3, nullptr, nullptr);
      POIRemapDataXML(&m, m.sources[16], nullptr, nullptr);
      if (closed) POIMgrFree(&m);
      std::string bytes;
      if (FILE *f = fopen(db.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
        fclose(f);
      }
      if (!closed) POIMgrFree(&m);
      add((const uint8_t *)bytes.data(), bytes.size(), user);
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
