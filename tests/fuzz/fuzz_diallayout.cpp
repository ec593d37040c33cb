// Fuzz target: an instrument layout file as the dial tool and the settings read it (the CFrameSet
// element, the root or the first one inside), the layout read, written and read again alike.
#include <string.h>

#include <string>

#include "base/xml.h"
#include "fuzz/fuzz.h"
#include "uirules/diallayout.h"

// The input is parsed as XML, a CFrameSet element is picked from the tree and loaded into a
// layout, and the layout is checked against its limits. It is then saved into a new tree and
// loaded from there into a second layout, whose window count and cells must equal the first. Input
// that does not parse, holds no such element or is refused by the loader ends the run quietly.
static void Quiet(const char *) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  mxmlSetErrorCallback(Quiet);
  // The copy adds the closing zero the parser needs, as it gets no length; bytes after a zero
  // inside the input are not parsed.
  std::string text((const char *)data, size);
  mxml_node_t *doc = mxmlLoadStringWhole(text.c_str(), MXML_OPAQUE_CALLBACK);
  if (!doc) return 0;
  // The search starts below the node it is given, so a root that is itself the CFrameSet has to be
  // tested first.
  mxml_node_t *set = mxmlGetType(doc) == MXML_ELEMENT && !strcmp(mxmlGetElement(doc), "CFrameSet")
                         ? doc
                         : mxmlFindElement(doc, doc, "CFrameSet", nullptr, nullptr, MXML_DESCEND);
  static dial_layout_st layout, again;
  if (set && DialLayoutLoad(&layout, set) == 0) {
    NVFuzzCheck(layout.count >= 0 && layout.count <= DIAL_MAX_FRAMES, "at most ten windows");
    for (int f = 0; f < layout.count; f++) {
      // The search is bounded by the array's size, so a name without its closing zero is found
      // without reading past it.
      NVFuzzCheck(memchr(layout.frames[f].name, 0, sizeof layout.frames[f].name) != nullptr, "a name is terminated");
      for (int r = 0; r < DIAL_ROWS; r++)
        for (int c = 0; c < DIAL_COLS; c++) NVFuzzCheck(layout.frames[f].cells[r][c] >= -1, "a cell is a dial or empty");
    }
    mxml_node_t *out = mxmlNewElement(MXML_NO_PARENT, "CFrameSet");
    NVFuzzCheck(DialLayoutSave(&layout, out) == 0 && DialLayoutLoad(&again, out) == 0, "a layout written reads again");
    NVFuzzCheck(again.count == layout.count, "the windows written are the windows read");
    // Indexing both layouts by one count relies on the equality checked just above.
    for (int f = 0; f < layout.count; f++)
      NVFuzzCheck(memcmp(again.frames[f].cells, layout.frames[f].cells, sizeof again.frames[f].cells) == 0,
                  "the cells written are the cells read");
    mxmlDelete(out);
  }
  // The set points into this tree, so the tree is released last.
  mxmlDelete(doc);
  return 0;
}

extern "C" void NVFuzzSeeds(void (*add)(const uint8_t *, size_t, void *), void *user) {
  // The first seed nests the CFrameSet two levels down and the second has it as root, so both ways
  // of finding it are taken.
  const std::string seeds[] = {
      "<?xml version=\"1.0\"?><CMeridel><CDialora><CFrameSet><CDialFrame name=\"Ship Info\" "
      "geometry=\"420:310:300:200:0:0\" ontop=\"YES\" cycle=\"no\" transparent=\"no\"><DialRow><Dial name=\"SOG\"/>"
      "<Dial/><Dial name=\"COG\"/></DialRow><DialRow><Dial name=\"DBT\"/></DialRow></CDialFrame>"
      "<CDialFrame name=\"W\xc3\xa4nd\" geometry=\"1:2:3:4:5\"/></CFrameSet></CDialora></CMeridel>\n",
      "<CFrameSet><CDialFrame name=\"A\" geometry=\"-5:-5:0:0:1:1\"><DialRow><Dial name=\"xte\"/><Dial name=\"gone\"/>"
      "<Dial name=\"DBT\"/><Dial name=\"SOG\"/><Dial name=\"COG\"/><Dial name=\"XTE\"/></DialRow></CDialFrame></CFrameSet>",
  };
  for (const std::string &s : seeds) add((const uint8_t *)s.data(), s.size(), user);
}
