// Fuzz target: the reference file beside a picture chart (XML reference points) read as the image
// chart loader reads it.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "charts/imgchart.h"
#include "fuzz/fuzz.h"
#include "fuzz/scratch.h"

// Writes the input as chart.xml and gives ImgLoadRefs the name chart.png in the same folder, so
// the loader has to get from the picture's name to the reference file. The picture itself is not
// written here. The list that comes back is checked as a whole, then point by point, and its array
// is freed by this caller.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  nvfuzz::WriteInput("chart.xml", data, size);
  std::string picture = nvfuzz::Scratch() + "/chart.png";
  img_ref_list_st list = {nullptr, 0};
  gt_line_st outline;
  memset(&outline, 0, sizeof outline);
  int rc = ImgLoadRefs(picture.c_str(), &list, &outline);
  // Reads as a choice on rc: success needs three or more points, while failure needs a zero count
  // and a null array, which the free below accepts.
  NVFuzzCheck(rc == 0 ? list.count >= 3 : list.count == 0 && list.refs == nullptr, "three points or none");
  for (int i = 0; i < list.count; i++) {
    const img_ref_st &r = list.refs[i];
    // The limits are inclusive: the second seed has points at -180, -90 and at 180, 90, which
    // pass.
    NVFuzzCheck(isfinite(r.lon) && isfinite(r.lat) && fabs(r.lat) <= 90 && fabs(r.lon) <= 180,
                "a reference point is on the globe");
  }
  free(list.refs);
  return 0;
}

extern "C" void NVFuzzSeeds(void (*add)(const uint8_t *, size_t, void *), void *user) {
  // The first seed marks three corners of a 200 by 100 pixel picture, spanning 0.2 degrees of
  // longitude and 0.1 of latitude.
  const std::string seeds[] = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ref>\n  <refp x=\"0\" y=\"0\" lon=\"10\" lat=\"54.1\"/>\n"
      "  <refp x=\"200\" y=\"0\" lon=\"10.2\" lat=\"54.1\"/>\n  <refp x=\"200\" y=\"100\" lon=\"10.2\" lat=\"54\"/>\n</ref>\n",
      "<?xml version=\"1.0\"?><refp x=\"0.5\" y=\"0\" lon=\"-180\" lat=\"-90\"/><refp x=\"1\" y=\"1\" lon=\"180\" lat=\"90\"/><refp x=\"5\" y=\"1\" lon=\"0\" lat=\"0\"/>",
      "<ref><note/><refp x=\"0\" y=\"0\" lon=\"1\" lat=\"1\"/><refp x=\"9\" y=\"0\" lon=\"2\" lat=\"1\"/>"
      "<refp x=\"9\" y=\"9\" lon=\"2\" lat=\"0\"/><refp2/></ref>",
  };
  for (const std::string &s : seeds) add((const uint8_t *)s.data(), s.size(), user);
}
