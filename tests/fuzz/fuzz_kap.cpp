// Fuzz target: a BSB/KAP raster chart described as the chart database adds it, then shown: every
// row decoded, and lazily (rows checked, kept for drawing).
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/conf.h"
#include "base/geom.h"
#include "charts/bsb.h"
#include "charts/records.h"
#include "fuzz/fuzz.h"
#include "fuzz/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string p = nvfuzz::WriteInput("FZCHART.KAP", data, size);
  for (int flags : {BSB_LOAD_ADD, BSB_LOAD_SHOW, BSB_LOAD_SHOW | BSB_LOAD_LAZY}) {
    conf_st conf;
    area_info_st cell;
    char db = 0;
    memset(&conf, 0, sizeof conf);
    memset(&cell, 0, sizeof cell);
    cell.conf = &conf;
    cell.db = reinterpret_cast<cell_mgr_st *>(&db);
    cell.index = -1;
    int rc = BSBCellLoad2(p.c_str(), &cell, flags, nullptr, nullptr);
    NVFuzzCheck(rc <= 0, "a code, never a count");
    if (cell.bsb) {
      BSBFree(cell.bsb);
      free(cell.bsb);
    }
    free(cell.path);
    free(cell.title);
    free(cell.conv_path);
    free(cell.envs);
    GTPolygonFree(&cell.cover);
    if (rc != 0) break;
  }
  return 0;
}

// Charts of the format's rules written by the test tool, every kind it makes and the damaged ones.
extern "C" void NVFuzzSeeds(void (*add)(const uint8_t *, size_t, void *), void *user) {
  nvtest::TempDir dir;
  std::string tool = std::string(NV_TEST_TOOLS) + "/kapgen.py";
  std::string cmds;
  for (const char *kind : {"basic", "poly", "twopart", "dtm", "cph180", "longruns"})
    cmds += std::string("make ") + kind + " " + dir.file(std::string(kind) + ".kap") + " width=40 height=30\n";
  nvtest::WriteFile(dir.file("cmds"), cmds);
  nvtest::RunCommand(std::string(nvtest::Python()) + " " + tool + " batch <" + dir.file("cmds") + " >/dev/null 2>&1");
  nvtest::RunCommand(std::string(nvtest::Python()) + " " + tool + " hostile " + dir.path() + " >/dev/null 2>&1");
  std::error_code ec;
  std::vector<std::string> paths;
  for (auto &e : std::filesystem::directory_iterator(dir.path(), ec))
    if (e.path().extension() == ".kap") paths.push_back(e.path().string());
  std::sort(paths.begin(), paths.end());
  for (const std::string &f : paths) {
    std::string s;
    if (nvtest::ReadFile(f, &s) && s.size() <= (1u << 16)) add((const uint8_t *)s.data(), s.size(), user);
  }
}
