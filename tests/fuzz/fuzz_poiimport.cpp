// Fuzz target: a POI file imported from the disk (not from an archive) as the POI window imports
// it into the user source: the POIs streamed into the database, then the map remade.
#include <string>

#include "fuzz/poi_feed.h"
#include "fuzz/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  nvfuzz::Manager &m = nvfuzz::Shared();
  std::string p = nvfuzz::WriteInput("import.gpx", data, size);
  int done = -1, used = -1;
  int rc = POILoadFileXML2(&m.mgr, p.c_str(), 16, nullptr, nullptr, &done, &used);
  NVFuzzCheck(rc <= 0 && rc >= -20, "a code, never a count");
  NVFuzzCheck(done >= 0, "the POIs read are counted");
  return 0;
}

extern "C" void NVFuzzSeeds(void (*add)(const uint8_t *, size_t, void *), void *user) {
  const std::string seeds[] = {
      "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"x\" xmlns:wj=\"w\" xmlns:sq=\"s\">\n"
      "<wpt lat=\"43.5\" lon=\"-70.3\"><name>Bay &amp; Cove</name><desc>d</desc><sym>Marina</sym>"
      "<extensions><wj:oc>sqo:marina</wj:oc><sq:phone>555</sq:phone><wj:id>7</wj:id></extensions></wpt>\n"
      "<wpt lat=\"-90\" lon=\"180\"><name><![CDATA[Pole <south>]]></name></wpt>\n"
      "<wpt lat=\"95\" lon=\"1\"><name>off</name></wpt>\n</gpx>\n",
      "<gpx><extensions><wj:source>default_source</wj:source></extensions><wpt lat=\"1\" lon=\"2\"/></gpx>",
      "\xef\xbb\xbf<gpx><wpt lat=\"nan\" lon=\"inf\"><name>x</name></wpt><wpt lat=\"1\" lon=\"1\">",
  };
  for (const std::string &s : seeds) add((const uint8_t *)s.data(), s.size(), user);
}
