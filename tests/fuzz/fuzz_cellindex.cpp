// Fuzz target: the chart index and the image index, each read into a fresh chart database as at
// start-up (a damaged file is set aside), then written again.
#include <string.h>

#include <string>

#include "base/conf.h"
#include "charts/cellmgr.h"
#include "fuzz/fuzz.h"
#include "fuzz/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // One database for the run (each new one inflates the built-in world map), emptied after
  // every read as a removal of every chart would.
  static conf_st conf;
  static grid_st grid;
  static cell_mgr_st db;
  static const bool ready = CellMgrInit(&db, &conf, &grid) == 0;
  NVFuzzCheck(ready, "a chart database");
  for (int images = 0; images < 2; images++) {
    std::string p = nvfuzz::WriteInput(images ? "images.dat" : "index.dat", data, size);
    int rc = images ? CellMgrLoadImages(&db, p.c_str()) : CellMgrLoad(&db, p.c_str());
    NVFuzzCheck(rc <= 0, "a code, never a count");
    for (int i = 0; i < db.cell_count; i++)
      NVFuzzCheck(!db.cells[i] || db.cells[i]->index == i, "a cell knows its slot");
    if (rc == 0) {
      if (images) CellMgrSaveImages(&db);
      else CellMgrSave(&db);
    }
    for (int i = 0; i < db.cell_count; i++)
      if (db.cells[i]) CellMgrDeleteCell(&db, db.cells[i]);
    for (int i = 0; i < db.image_count; i++)
      if (db.images[i]) CellMgrDeleteImage(&db, db.images[i]);
    CellMgrCompact(&db);
    CellMgrCompactImages(&db);
    CellMgrFreeCells(&db);
    CellMgrReleaseImages(&db);
  }
  // A damaged index is set aside under a new name each time: the copies go.
  std::error_code ec;
  for (auto &e : std::filesystem::directory_iterator(nvfuzz::Scratch(), ec)) std::filesystem::remove_all(e.path(), ec);
  return 0;
}

extern "C" void NVFuzzSeeds(void (*add)(const uint8_t *, size_t, void *), void *user) {
  for (const char *v : {"index_v1", "index_v5", "index_v9", "index_v11", "images_v0", "images_v3"}) {
    std::string s;
    if (nvtest::ReadFile(nvtest::DataPath(std::string("cellindex/") + v + ".dat"), &s))
      add((const uint8_t *)s.data(), s.size(), user);
  }
}
