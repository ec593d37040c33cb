// Fuzz target: a tide database as the program opens a user's choice (probed in a child first, the
// tide library ends the process on a damaged file), then the first stations made current.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/conf.h"
#include "fuzz/fuzz.h"
#include "fuzz/scratch.h"
#include "tides/tidemgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string p = nvfuzz::WriteInput("user.tcd", data, size);
  conf_st conf;
  memset(&conf, 0, sizeof conf);
  conf.depth_unit = 1;
  conf.speed_unit = 3;
  conf.clock_unit = 2;
  conf.tide_time_zone = 1;
  conf.lat_limit = 85;
  conf.tide_db_path = strdup(p.c_str());
  tide_mgr_st mgr;
  memset(&mgr, 0, sizeof mgr);
  TDMInit(&mgr, &conf, p.c_str());  // the same file as built-in one: no fallback
  int rc = TDMLoad(&mgr);
  NVFuzzCheck(rc <= 0, "a code, never a count");
  int made = 0;
  for (int i = 0; i < TDMGetNumStations(&mgr) && made < 4; i++) {
    if (!TDMGetStation(&mgr, i)->flags) continue;
    made++;
    if (TDMActivateId(&mgr, i) == 0) NVFuzzCheck(TDMGetCurrent(&mgr) != nullptr, "an activated station is current");
  }
  TDMFree(&mgr, 1);
  free(conf.tide_db_path);
  return 0;
}

// A database of the first reference stations of the built-in one, remade with tcd-utils.
extern "C" void NVFuzzSeeds(void (*add)(const uint8_t *, size_t, void *), void *user) {
  nvtest::TempDir dir;
  std::string builtin = nvtest::BinaryPath("resources/tides/tides.tcd");
  if (nvtest::RunCommand("restore_tide_db " + nvtest::ShellQuote(builtin) + " " + nvtest::ShellQuote(dir.file("all")) +
                         " >/dev/null 2>&1") != 0)
    return;
  std::string text;
  if (!nvtest::ReadFile(dir.file("all.txt"), &text)) return;
  for (int n : {1, 3}) {
    size_t at = 0;
    for (int i = 0; i <= n && at != std::string::npos; i++) at = text.find("\n# BEGIN HOT COMMENTS", at + 1);
    std::string part = at != std::string::npos ? text.substr(0, at + 1) : text;
    std::string name = "small" + std::to_string(n);
    std::string s;
    if (nvtest::WriteFile(dir.file(name + ".txt"), part) &&
        nvtest::RunCommand("cd " + nvtest::ShellQuote(dir.path()) + " && build_tide_db " + name + ".tcd " + name +
                           ".txt >/dev/null 2>&1") == 0 &&
        nvtest::ReadFile(dir.file(name + ".tcd"), &s))
      add((const uint8_t *)s.data(), s.size(), user);
  }
}
