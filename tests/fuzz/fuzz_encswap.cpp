// Fuzz target: a chart install journal read as the recovery at start reads it; what it accepts names
// only paths below the download folder and reads back the same after writing.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "charts/encswap.h"
#include "fuzz/fuzz.h"

namespace {

// True when no part of the relative path is "." or "..", and it does not begin with '/'.
bool Below(const char *p) {
  if (p[0] == '/') return false;
  std::string s = std::string("/") + p + "/";
  return s.find("/../") == std::string::npos && s.find("/./") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text((const char *)data, size);
  enc_swap_st j;
  int rc = ENCSwapParse(text.c_str(), &j);
  NVFuzzCheck(rc == 0 || rc == -17 || rc == -9, "the reader gives 0 or a named code");
  if (rc != 0) {
    NVFuzzCheck(j.name == nullptr && j.files == nullptr, "a refused journal leaves the record cleared");
    return 0;
  }
  NVFuzzCheck(j.file_count > 0 && j.files && j.files[j.file_count] == nullptr, "at least one file, the list ended");
  for (const char *p : {j.stage, j.aside, j.source, j.target, j.dest}) NVFuzzCheck(Below(p), "relative paths");
  NVFuzzCheck(!strchr(j.stage, '/') && !strchr(j.aside, '/'), "stage and aside are plain names");
  for (int i = 0; i < j.file_count; i++) NVFuzzCheck(Below(j.files[i]), "files below the folder");
  char *again = ENCSwapText(&j);
  NVFuzzCheck(again != nullptr, "an accepted journal is written");
  enc_swap_st k;
  NVFuzzCheck(ENCSwapParse(again, &k) == 0, "what is written reads back");
  NVFuzzCheck(!strcmp(k.title, j.title) && !strcmp(k.target, j.target) && k.file_count == j.file_count &&
                  k.issue_date == j.issue_date && k.package == j.package,
              "the same journal");
  char *third = ENCSwapText(&k);
  NVFuzzCheck(third && !strcmp(third, again), "the text is stable");
  free(third);
  free(again);
  ENCSwapFree(&k);
  ENCSwapFree(&j);
  return 0;
}
