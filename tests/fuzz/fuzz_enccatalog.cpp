// Fuzz target: the chart catalogues, read from their kept local copies: the list of download
// sources, then a source's chart list (entries, boxes, sizes), matched against the database.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <mxml.h>

#include <filesystem>
#include <string>

#include "base/misc.h"
#include "base/conf.h"
#include "charts/cellmgr.h"
#include "charts/encdl.h"
#include "fuzz/fuzz.h"
#include "fuzz/scratch.h"

// The same bytes are saved under two names and read by two readers: as the list of sources into a
// manager made for this input, then as one source's chart list. After each read the stored records
// are checked whatever the result code, so what a failed read leaves behind must keep the rules
// too. The entries found in a box around the whole world are last compared with a chart database
// that is kept for the run.
static void Quiet(const char *) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  mxmlSetErrorCallback(Quiet);
  // The folder is made once, and the string is static because the configuration keeps a pointer
  // into it.
  static std::string lists = [] {
    std::string d = nvfuzz::Scratch() + "/lists";
    std::filesystem::create_directories(d);
    return d;
  }();
  static conf_st conf;
  static grid_st grid;
  conf.enc_list_dir = (char *)lists.c_str();
  static cell_mgr_st db;  // one for the run: each new one inflates the built-in world map
  static const bool ready = CellMgrInit(&db, &conf, &grid) == 0;
  NVFuzzCheck(ready, "a chart database");
  enc_mgr_st mgr;
  // The manager is new for each input, unlike the database, so no source carries over from the one
  // before.
  memset(&mgr, 0, sizeof mgr);
  ENCMgrInit(&mgr, &db, &conf);
  // The name must match the one passed to ENCMgrGetLists, which reads this copy in local mode.
  nvfuzz::WriteInput("lists/sources.xml", data, size);
  int rc = ENCMgrGetLists(&mgr, nullptr, "sources.xml", nullptr, nullptr, ENC_MODE_LOCAL);
  NVFuzzCheck(rc <= 0, "a code, never a count");
  for (int i = 0; i < mgr.count; i++) {
    enc_list_st *l = mgr.lists[i];
    NVFuzzCheck(l->name && l->update_url, "a source has a name and a place");
    // A source may have no short name, as the second one in the seeds; one that is kept must pass
    // the name check.
    NVFuzzCheck(!l->short_name || ENCNameValid(l->short_name), "a kept short name is a valid chart name");
  }
  // The same bytes as the chart list of a source.
  enc_list_st &list = *(enc_list_st *)calloc(1, sizeof(enc_list_st));  // ENCListFree frees the record
  list.name = strdup("Fuzz");
  // The local copy is named after the short name, so this and the file written below must agree.
  list.short_name = strdup("FZLIST");
  list.update_url = strdup("http://127.0.0.1:9/list.zip");
  nvfuzz::WriteInput("lists/FZLIST.xml", data, size);
  rc = ENCGetList(&list, &conf, nullptr, nullptr, ENC_MODE_LOCAL);
  NVFuzzCheck(rc <= 0, "a code, never a count");
  for (int i = 0; i < list.count; i++) {
    enc_entry_st *e = list.entries[i];
    NVFuzzCheck(e->name && ENCNameValid(e->name) && e->box_count >= 1, "an entry has a valid name and a box");
    for (int b = 0; b < e->box_count; b++) {
      const gt_envelope_st &x = e->boxes[b];
      // Longitudes may reach 360 either way, which leaves room for a box over the date line such
      // as 179.5 to 180.5. A value that is not a number fails too, since its comparisons are
      // false.
      NVFuzzCheck(fabs(x.miny) <= 90 && fabs(x.maxy) <= 90 && fabs(x.minx) <= 360 && fabs(x.maxx) <= 360,
                  "a box is on the globe");
    }
  }
  gt_envelope_st world = {-180, -90, 180, 90};
  enc_entry_st **found = nullptr;
  int n = 0;
  if (ENCListGetBox(&list, &world, &found, &n) == 0 && found) {
    ENCCheckEncList(&db, found, n);
    // Just the array of results is freed here; the entries still belong to the list, which is
    // released next.
    free(found);
  }
  ENCListFree(&list);
  ENCMgrFree(&mgr);
  return 0;
}

extern "C" void NVFuzzSeeds(void (*add)(const uint8_t *, size_t, void *), void *user) {
  // Each seed goes through both readers, so each reader also meets a document with the other's
  // root element.
  const std::string seeds[] = {
      "<?xml version=\"1.0\"?>\n<enc_sources>\n <esdesc><name>Harbour charts</name><short_name>HARBOUR</short_name>"
      "<update_url>http://127.0.0.1/lists/harbour.zip</update_url></esdesc>\n <esdesc><name>Second</name>"
      "<update_url>http://127.0.0.1/lists/second.zip?x=1</update_url></esdesc>\n <esdesc><name>Bad</name>"
      "<short_name>../up</short_name><update_url>http://127.0.0.1/b.zip</update_url></esdesc>\n</enc_sources>\n",
      "<?xml version=\"1.0\"?>\n<enc_list>\n<enc name=\"US5AA01M\" package=\"1\"><box minx=\"-70.1\" maxx=\"-69.9\" "
      "miny=\"41\" maxy=\"41.2\"/><box minx=\"179.5\" maxx=\"-179.5\" miny=\"-10\" maxy=\"-9\"/>"
      "<url>http://127.0.0.1/a.zip</url><lname>Approaches</lname><date>2023-11-14T22:13:20Z</date><scale>20000</scale>"
      "<size>1234</size><status cancel=\"0\"/></enc>\n<enc name=\"H1\" type=\"bsb\"><box minx=\"-70.1\" "
      "maxx=\"-69.9\" miny=\"41\" maxy=\"41.2\"/><url>http://127.0.0.1/h1.zip</url><status cancel=\"1\"/></enc>\n"
      "<enc name=\"../X\"><box minx=\"0\" maxx=\"1\" miny=\"0\" maxy=\"1\"/></enc>\n</enc_list>\n",
  };
  for (const std::string &s : seeds) add((const uint8_t *)s.data(), s.size(), user);
}
