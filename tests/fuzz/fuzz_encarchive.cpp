// Fuzz target: chart archives from a loopback server: a chart download (checked, unpacked aside,
// swapped in, added to the chart database) for a raster and a vector entry, and the same bytes as
// a source's zipped chart list.
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>

#include "base/conf.h"
#include "base/misc.h"
#include "charts/cellmgr.h"
#include "charts/encdl.h"
#include "fuzz/fuzz.h"
#include "fuzz/scratch.h"

namespace {

// The input is what the loopback server sends back, first for two chart downloads and then for a
// chart list. Entry builds the record a download starts from, once as a vector chart and once as a
// raster one. A chart that unpacks is added to a database kept for the whole run, which is
// emptied, along with the download folder, before the list is fetched. The checks are that results
// are codes, that files stay in the download folder and that temporary names are gone.
enc_entry_st *Entry(const char *name, const std::string &url, bool raster, int size) {
  enc_entry_st *e = (enc_entry_st *)calloc(1, sizeof *e);
  e->name = misc_strdup(name);
  e->long_name = misc_strdup(name);
  e->url = misc_strdup(url.c_str());
  e->flags = raster ? ENC_RASTER : 0;
  e->size = size;
  e->issue_date = 1700000000;
  e->cell = e->package = -1;
  e->box_count = 1;
  e->boxes[0] = {-70.1, 41.0, -69.9, 41.2};
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The configuration keeps bare pointers into these strings and lives for the whole run, so they
  // must live as long.
  static std::string edd = nvfuzz::Scratch() + "/charts", lists = nvfuzz::Scratch() + "/lists";
  static conf_st conf;
  static grid_st grid;
  static cell_mgr_st db;  // one for the run: each new one inflates the built-in world map
  static const bool ready = CellMgrInit(&db, &conf, &grid) == 0;
  NVFuzzCheck(ready, "a chart database");
  std::error_code ec;
  // Needed on each input, since the chart folder is removed further down.
  std::filesystem::create_directories(edd, ec);
  std::filesystem::create_directories(lists, ec);
  conf.enc_dir = (char *)edd.c_str();
  conf.enc_list_dir = (char *)lists.c_str();
  nvfuzz::LoopServer &server = nvfuzz::LoopServer::Get();
  server.Reply(data, size, false);
  std::string url = server.Url("/chart.zip");
  for (int raster = 0; raster < 2; raster++) {
    // the size the list announces: the archive's, or none
    enc_entry_st *e = Entry(raster ? "H1" : "FZ5CELL", url, raster, raster ? (int)size : 0);
    int rc = ENCGetCell(e, &conf, nullptr, nullptr);
    NVFuzzCheck(rc <= 0, "a code, never a count");
    if (rc == 0) {
      // The slash test completes the prefix test: with a folder ending in /charts, a path under
      // /charts2 matches the prefix but has '2' where the slash must be.
      for (int i = 0; e->files && e->files[i]; i++)
        NVFuzzCheck(strncmp(e->files[i], edd.c_str(), edd.size()) == 0 && e->files[i][edd.size()] == '/',
                    "an unpacked file lies in the chart download folder");
      ENCAddEnc(&db, e, nullptr, nullptr);
    }
    // This runs after refused archives as well, so a failed download has to clean up too.
    // Searching back from position 0 matches at the start of the name only.
    for (auto &f : std::filesystem::recursive_directory_iterator(nvfuzz::Scratch(), ec))
      NVFuzzCheck(f.path().filename().string().rfind("enctmp-", 0) != 0 && f.path().filename().string().rfind(".encnew-", 0) != 0,
                  "no temporary file or folder is left");
    // This releases what the entry holds, and the record from calloc is freed separately.
    ENCDescFree(e);
    free(e);
  }
  // Emptied so that charts from this input do not change how the next one is added; a slot may be
  // null.
  for (int i = 0; i < db.cell_count; i++)
    if (db.cells[i]) CellMgrDeleteCell(&db, db.cells[i]);
  CellMgrCompact(&db);
  CellMgrFreeCells(&db);
  std::filesystem::remove_all(edd, ec);
  // The same bytes as a zipped chart list.
  enc_list_st *list = (enc_list_st *)calloc(1, sizeof *list);
  // The record and its strings are on the heap because ENCListFree releases the record as well.
  list->name = strdup("Fuzz");
  list->update_url = strdup(url.c_str());
  int rc = ENCGetList(list, &conf, nullptr, nullptr, ENC_MODE_QUIET);
  NVFuzzCheck(rc <= 0, "a code, never a count");
  ENCListFree(list);
  return 0;
}

// Archives made by Python's zipfile: a raster chart folder, a vector cell folder, a package of
// cells, a chart list.
extern "C" void NVFuzzSeeds(void (*add)(const uint8_t *, size_t, void *), void *user) {
  nvtest::TempDir dir;
  std::string kap = dir.file("H1_1.kap"), cell = nvtest::DataPath("s57/C.000");
  nvtest::RunCommand(std::string(nvtest::Python()) + " " + NV_TEST_TOOLS + "/kapgen.py make basic " + kap +
                     " width=40 height=30 name=H1_1 >/dev/null 2>&1");
  // In the script a member's source that starts with a slash is a file to read, and other text is
  // stored as it stands: kap is opened, 'notes' becomes the content.
  const std::string code =
      "import sys, zipfile\n"
      "d, kap, cell = sys.argv[1:4]\n"
      "def z(name, members):\n"
      "  with zipfile.ZipFile(d + '/' + name, 'w', zipfile.ZIP_DEFLATED) as f:\n"
      "    for n, src in members:\n"
      "      f.writestr(n, open(src, 'rb').read() if src.startswith('/') else src)\n"
      "z('raster.zip', [('BSB_ROOT/H1/H1_1.kap', kap), ('BSB_ROOT/H1/readme.txt', 'notes'), ('BSB_ROOT/index.txt', 'list')])\n"
      "z('vector.zip', [('ENC_ROOT/FZ5CELL/FZ5CELL.000', cell), ('ENC_ROOT/CATALOG.031', 'catalogue')])\n"
      "z('package.zip', [('ENC_ROOT/US5AA01M/US5AA01M.000', cell), ('ENC_ROOT/US5AA02M/US5AA02M.000', 'cell b')])\n"
      "z('list.zip', [('list.xml', '<?xml version=\"1.0\"?><enc_list><enc name=\"H1\" type=\"bsb\"><box minx=\"-70.1\" "
      "maxx=\"-69.9\" miny=\"41\" maxy=\"41.2\"/><url>http://127.0.0.1/h1.zip</url><size>99</size></enc></enc_list>')])\n";
  nvtest::WriteFile(dir.file("mk.py"), code);
  // If the raster chart was not made above, the script fails on opening it and no seeds are added.
  if (nvtest::RunCommand(std::string(nvtest::Python()) + " " + dir.file("mk.py") + " " + dir.path() + " " + kap + " " +
                         cell + " >/dev/null 2>&1") != 0)
    return;
  for (const char *name : {"raster.zip", "vector.zip", "package.zip", "list.zip"}) {
    std::string s;
    // Archives above 65536 bytes are left out.
    if (nvtest::ReadFile(dir.file(name), &s) && s.size() <= (1u << 16)) add((const uint8_t *)s.data(), s.size(), user);
  }
}
