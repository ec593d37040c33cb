// Fuzz target: a downloaded POI source archive (a ZIP of one document) unpacked and loaded into the
// download source of one manager kept for the run, as an update of that source does.
#include <stdlib.h>

#include <string>

#include "base/zip.h"
#include "fuzz/poi_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (64u << 20)) return 0;
  nvfuzz::Manager &m = nvfuzz::Shared();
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
