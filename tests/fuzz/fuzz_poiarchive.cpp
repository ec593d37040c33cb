// Fuzz target: a downloaded POI source archive (a ZIP of one document) unpacked and loaded into the
// download source of one manager kept for the run, as an update of that source does.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/zip.h"
#include "fuzz/fuzz.h"
#include "poi/poi.h"

namespace {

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

Manager &Shared() {
  static Manager m;
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (64u << 20)) return 0;
  Manager &m = Shared();
  int rc = POIDLLoadArchive(&m.mgr, m.src, data, (int)size, nullptr, nullptr);
  NVFuzzCheck(rc <= 0 && rc >= -20, "a code, never a count");
  return 0;
}

extern "C" void NVFuzzSeeds(void (*add)(const uint8_t *, size_t, void *), void *user) {
  const std::string docs[] = {
      "<?xml version=\"1.0\"?><gpx><extensions><wj:source>sio_source</wj:source><wj:ts_update>1700000000"
      "</wj:ts_update></extensions>\n<wpt lat=\"43.5\" lon=\"-70.3\"><name>Bay</name><extensions><wj:id>1</wj:id>"
      "<wj:oc>sqo:marina</wj:oc><sq:phone>555</sq:phone></extensions></wpt>\n"
      "<wpt lat=\"43.6\" lon=\"-70.2\"><name>Cove</name><extensions><wj:id>2</wj:id><wj:delete/></extensions></wpt>\n"
      "</gpx>\n",
      "<?xml version=\"1.0\"?><gpx><extensions><wj:source>default_source</wj:source></extensions>"
      "<wpt lat=\"1\" lon=\"2\"><name>Elsewhere</name></wpt></gpx>\n",
      "",
  };
  for (const std::string &d : docs) {
    char *zip = nullptr;
    int len = 0;
    if (zipBuffer(d.data(), (int)d.size(), &zip, &len, "sio.xml") == 0) add((const uint8_t *)zip, (size_t)len, user);
    free(zip);
  }
}
