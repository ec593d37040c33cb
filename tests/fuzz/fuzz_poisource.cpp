// Fuzz target: a user's POI source file (source, schema, attribute and object definitions) loaded
// beside the built-in sources; what it added is taken out again for the next input.
#include <stdlib.h>

#include <string>
#include <vector>

#include "fuzz/poi_feed.h"
#include "fuzz/scratch.h"

// Notes which source slots of the shared manager are taken, loads the input's definitions, then
// frees each source found in a slot that was empty before. The manager outlives the call, so this
// clean-up is what lets the next input start from the same set of sources. It runs whatever code
// the load returned, so sources added before an error are taken out too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  nvfuzz::Manager &m = nvfuzz::Shared();
  std::vector<bool> had((size_t)m.mgr.source_count);
  for (int i = 0; i < m.mgr.source_count; i++) had[(size_t)i] = m.mgr.sources[i] != nullptr;
  std::string p = nvfuzz::WriteInput("sources.xml", data, size);
  int rc = POILoadSourceXML(&m.mgr, p.c_str(), nullptr);
  NVFuzzCheck(rc <= 0 && rc >= -20, "a code, never a count");
  for (int i = 0; i < m.mgr.source_count; i++) {
    poi_source *s = m.mgr.sources[i];
    // The load may raise source_count; slots past the end of had did not exist before, so they
    // count as new.
    if (!s || (i < (int)had.size() && had[(size_t)i])) continue;
    // The id is the index: a source with id 40 has to be in sources[40].
    NVFuzzCheck(s->id == i, "a source sits in its own slot");
    POIFreeSource(s);
    // POIFreeSource leaves the record itself to be freed here.
    free(s);
    // A stale pointer here would be marked as taken at the next input and then used after its
    // release.
    m.mgr.sources[i] = nullptr;
  }
  return 0;
}

extern "C" void NVFuzzSeeds(void (*add)(const uint8_t *, size_t, void *), void *user) {
  const std::string seeds[] = {
      "<?xml version=\"1.0\"?>\n<sources>\n<poi_source id=\"40\" name=\"harbour\">\n"
      "<attr id=\"20\" name=\"x:depth\" type=\"real\"/><attr id=\"21\" name=\"x:kind\" type=\"enum\">"
      "<enum id=\"256\" value=\"quay\"/><enum id=\"2\" value=\"buoy\"/></attr>\n"
      "<attr id=\"22\" name=\"x:note\" type=\"str\" table=\"1\"/><attr id=\"23\" name=\"x:d2\" alias_of=\"gpx:desc\"/>\n"
      "<object id=\"1\" name=\"berth\"><group><subgroup attrs=\"gpx:lat,gpx:lon,x:depth\"/></group></object>\n"
      "</poi_source>\n<poi_source id=\"41\" name=\"second\"/>\n</sources>\n",
      "<poi_source id=\"40000\" name=\"t\"/>",
      "<poi_source id=\"42\" name=\"t\"><attr id=\"20\" name=\"a:b\" type=\"int\"/><attr id=\"21\" name=\"a_b\" "
      "type=\"str\"/></poi_source>",
  };
  for (const std::string &s : seeds) add((const uint8_t *)s.data(), s.size(), user);
}
