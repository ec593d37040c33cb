// Fuzz target: an S-57 cell with its updates read as the chart load reads them. The input is the
// base cell, then up to two update files, each after a line "NVUPD".
#include <string.h>

#include <string>

#include <cpl_conv.h>
#include <cpl_string.h>
#include <cpl_vsi.h>

#include "fuzz/fuzz.h"
#include "s57/s57catalog.h"
#include "s57/s57reader.h"

using namespace s57;

namespace {

S57ClassRegistrar *Registrar() {
  static S57ClassRegistrar *reg = [] {
    S57ClassRegistrar *r = new S57ClassRegistrar();
    r->LoadInfo(nullptr, nullptr, 0, S57M_PROGRAM_OPTIONS);
    return r;
  }();
  return reg;
}

void MemFile(const std::string &path, const std::string &bytes) {
  // The extra byte keeps the allocation from being zero bytes for an empty part. TRUE hands the
  // buffer to the in-memory file, so VSIUnlink releases it.
  GByte *copy = static_cast<GByte *>(CPLMalloc(bytes.size() + 1));
  memcpy(copy, bytes.data(), bytes.size());
  VSIFCloseL(VSIFileFromMemBuffer(path.c_str(), copy, bytes.size(), TRUE));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string in((const char *)data, size), parts[3];
  int n = 0;
  for (size_t at = 0; n < 3;) {
    // After two cuts the third part takes the rest, marks included. For "A\nNVUPD\nB" the mark is
    // at 1, part 0 is "A", and reading goes on at 1 + 7 = 8 with "B".
    size_t mark = n < 2 ? in.find("\nNVUPD\n", at) : std::string::npos;
    parts[n++] = in.substr(at, mark == std::string::npos ? std::string::npos : mark - at);
    if (mark == std::string::npos) break;
    at = mark + 7;
  }
  const std::string dir = "/vsimem/nvfuzz/";
  const char *names[3] = {"F.000", "F.001", "F.002"};
  for (int i = 0; i < n; i++) MemFile(dir + names[i], parts[i]);
  {
    // The enclosing block destroys the reader before its files are unlinked.
    S57Reader r((dir + names[0]).c_str());
    r.SetOptions(S57M_PROGRAM_OPTIONS, 0);
    if (r.Open(0)) {
      char **list = S57Reader::FindUpdates((dir + names[0]).c_str());
      for (int i = 0; list && list[i]; i++) r.ApplyUpdate(list[i]);
      CSLDestroy(list);
      r.SetClassBased(Registrar());
      r.CollectClassList(nullptr, 0);
      while (OGRFeature *f = r.ReadNextFeature()) OGRFeature::DestroyFeature(f);
    }
    NVFuzzCheck(r.GetErrorCode() <= 0, "the reader's code is 0 or negative");
  }
  // Without this, a one-part input could pick up F.001 from an earlier input as its update.
  for (int i = 0; i < n; i++) VSIUnlink((dir + names[i]).c_str());
  return 0;
}
