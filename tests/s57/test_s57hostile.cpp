// Damaged and hostile cells: truncations at every offset, random byte flips, and the caps on formats,
// record lengths and coordinate counts. Each read ends with features or a negative code, never a crash,
// a hang or a huge allocation.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>

#include <cpl_conv.h>
#include <cpl_string.h>
#include <cpl_vsi.h>

#include "s57/s57catalog.h"
#include "s57/s57reader.h"
#include "support/testutil.h"

using namespace s57;

namespace {

const std::string kGen = nvtest::SourcePath("tests/tools/s57gen.py");
const std::string kDump = nvtest::BinaryPath("tools/s57dump/nv-s57dump");

S57ClassRegistrar *Registrar() {
  static S57ClassRegistrar *reg = [] {
    S57ClassRegistrar *r = new S57ClassRegistrar();
    r->LoadInfo(nullptr, nullptr, 0, S57M_PROGRAM_OPTIONS);
    return r;
  }();
  return reg;
}

// Reads a cell as the program does (with its updates); the reader's code, features counted in *count.
int ReadCell(const std::string &path, int *count = nullptr) {
  S57Reader r(path.c_str());
  r.SetOptions(S57M_PROGRAM_OPTIONS, 0);
  int n = 0;
  if (r.Open(0)) {
    char **list = S57Reader::FindUpdates(path.c_str());
    for (int i = 0; list && list[i]; i++) r.ApplyUpdate(list[i]);
    CSLDestroy(list);
    r.SetClassBased(Registrar());
    r.CollectClassList(nullptr, 0);
    while (OGRFeature *f = r.ReadNextFeature()) {
      n++;
      OGRFeature::DestroyFeature(f);
    }
  }
  if (count) *count = n;
  return r.GetErrorCode();
}

// A file in the portability layer's memory file system, removed with the object.
struct MemFile {
  std::string path;
  MemFile(const std::string &name, const std::string &bytes) : path("/vsimem/s57fuzz/" + name) {
    GByte *copy = static_cast<GByte *>(CPLMalloc(bytes.size() + 1));
    memcpy(copy, bytes.data(), bytes.size());
    VSIFCloseL(VSIFileFromMemBuffer(path.c_str(), copy, bytes.size(), TRUE));
  }
  ~MemFile() { VSIUnlink(path.c_str()); }
};

std::string Fixture(const char *name) {
  std::string bytes;
  EXPECT_TRUE(nvtest::ReadFile(nvtest::DataPath(name), &bytes)) << name;
  return bytes;
}

// The process's resident memory now and at its peak since the last ResetPeak, in KiB (the
// tests of a program may share one process).
long StatusKb(const char *field) {
  FILE *f = fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  size_t n = strlen(field);
  while (fgets(line, sizeof line, f))
    if (strncmp(line, field, n) == 0 && line[n] == ':') kb = atol(line + n + 1);
  fclose(f);
  return kb;
}
long PeakKb() { return StatusKb("VmHWM"); }
// Starts a new peak; *now := the resident memory at the start.
void ResetPeak(long *now) {
  FILE *f = fopen("/proc/self/clear_refs", "w");
  ASSERT_NE(f, nullptr);
  fputs("5", f);
  fclose(f);
  *now = StatusKb("VmRSS");
  ASSERT_GT(*now, 0);
  ASSERT_LE(PeakKb(), *now + 1024);
}

TEST(Fuzz, TruncationAtEveryOffset) {
  long start = 0;
  ResetPeak(&start);
  std::string cell = Fixture("s57/C.000");
  int whole = 0;
  {
    MemFile f("C.000", cell);
    ASSERT_EQ(ReadCell(f.path, &whole), 0);
  }
  for (size_t n = 0; n < cell.size(); n++) {
    MemFile f("T.000", cell.substr(0, n));
    int count = 0;
    int rc = ReadCell(f.path, &count);
    EXPECT_LE(rc, 0) << n;
    EXPECT_LE(count, whole + 1) << n;
  }
  EXPECT_LT(PeakKb() - start, 512 * 1024);
}

TEST(Fuzz, TruncatedUpdateFiles) {
  std::string base = Fixture("s57/upd/U.000"), u1 = Fixture("s57/upd/U.001"), u2 = Fixture("s57/upd/U.002");
  MemFile b("U.000", base), one("U.001", u1);
  for (size_t n = 0; n < u2.size(); n += 3) {
    MemFile two("U.002", u2.substr(0, n));
    EXPECT_LE(ReadCell(b.path), 0) << n;
  }
}

// ISO 8211 leaders whose sizes of field length, position or tag are letters (read as numbers they
// would be 22 or more): a base cell is refused with -17; such an update is not applied (nor any
// after it) and the cell reads as without it.
TEST(Fuzz, LettersForSizesInTheLeader) {
  std::string base = Fixture("s57/upd/U.000"), u1 = Fixture("s57/upd/U.001");
  int alone = 0;
  {
    MemFile b("U.000", base);
    ASSERT_EQ(ReadCell(b.path, &alone), 0);
  }
  for (int at : {20, 21, 23}) {
    for (char c : {'F', 'Z', ' ', '0'}) {
      std::string bad = u1;
      bad[at] = c;
      MemFile b("U.000", base), one("U.001", bad);
      int count = 0;
      EXPECT_EQ(ReadCell(b.path, &count), 0) << at << " " << c;
      EXPECT_EQ(count, alone) << at << " " << c;
      std::string badBase = base;
      badBase[at] = c;
      MemFile d("D.000", badBase);
      EXPECT_EQ(ReadCell(d.path), -17) << at << " " << c;
    }
  }
}

TEST(Fuzz, RandomByteFlips) {
  long start = 0;
  ResetPeak(&start);
  std::string cells[] = {Fixture("s57/C.000"), Fixture("s57/upd/U.000")};
  std::mt19937 rng(20261217);
  for (int iter = 0; iter < 3000; iter++) {
    std::string bytes = cells[iter % 2];
    int flips = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < flips; k++) bytes[rng() % bytes.size()] = static_cast<char>(rng() & 0xff);
    MemFile f("F.000", bytes);
    EXPECT_LE(ReadCell(f.path), 0) << iter;
  }
  EXPECT_LT(PeakKb() - start, 512 * 1024);
}

// Replaces the first occurrence of what in bytes (same length keeps every offset).
std::string Patch(std::string bytes, const std::string &what, const std::string &with) {
  size_t at = bytes.find(what);
  EXPECT_NE(at, std::string::npos) << what;
  if (at != std::string::npos) bytes.replace(at, what.size(), with);
  return bytes;
}

TEST(Hostile, CapsGiveNegativeCodes) {
  std::string cell = Fixture("s57/C.000");
  // The leader of the first data record follows the DDR, whose length opens the file.
  size_t ddr = std::stoul(cell.substr(0, 5));
  std::string lastTerm = cell;
  lastTerm[lastTerm.size() - 1] = 'x';
  std::string dsidFmt = "(b11,b14,b11,b11,A,A,A,A(8),A(8),R(4),b11,A,A,b11,b12,A)";
  std::string unbounded = "(99999(A,A))\x1e";
  unbounded.resize(dsidFmt.size(), ' ');
  struct {
    const char *name;
    std::string bytes;
    bool refused;  // false: reading may also succeed, but must end
  } cases[] = {
      {"record without a field terminator", lastTerm, true},
      {"format that expands without bound", Patch(cell, dsidFmt, unbounded), true},
      {"subfield that consumes no bytes", Patch(cell, "Feature record attribute field\x1f*ATTL!ATVL\x1f(b12,A)", "Feature record attribute field\x1f*ATTL!ATVL\x1f(b10,A)"), false},
      {"record length under 24", cell.substr(0, ddr) + "00010" + cell.substr(ddr + 5), true},
      {"record length over the file size", cell.substr(0, ddr) + "99999" + cell.substr(ddr + 5), true},
      {"first record truncated", cell.substr(0, ddr + 30), true},
  };
  nvtest::TempDir tmp;
  for (auto &c : cases) {
    std::string path = tmp.file("H.000");
    ASSERT_TRUE(nvtest::WriteFile(path, c.bytes));
    std::string out;
#if defined(__SANITIZE_ADDRESS__)
    const std::string cap;  // the sanitizer reserves its shadow memory beyond any such cap
#else
    const std::string cap = nvtest::AddressCap(1000000);
#endif
    int rc = nvtest::RunCommand(cap + "timeout 60 " + nvtest::ShellQuote(kDump) + " " + nvtest::ShellQuote(path), &out);
    if (!c.refused && rc == 0) {
      EXPECT_EQ(out.compare(0, 9, "{\"objl\": "), 0) << c.name;
      continue;
    }
    EXPECT_EQ(rc, 1) << c.name << "\n" << out.substr(0, 300);
    EXPECT_TRUE(out == "-17\n" || out == "-9\n") << c.name << ": " << out.substr(0, 300);
  }
}

TEST(Hostile, HugeCoordinateCountIsRefused) {
  // One line that uses a 2,000-vertex edge 12,000 times: 24 million points from 115 KB.
  nvtest::TempDir tmp;
  std::string cell = tmp.file("M.000");
  ASSERT_EQ(nvtest::RunCommand(std::string(nvtest::Python()) + " " + nvtest::ShellQuote(kGen) + " manyrefs " + nvtest::ShellQuote(cell)), 0);
  long before = 0;
  ResetPeak(&before);
  EXPECT_EQ(ReadCell(cell), -17);
  EXPECT_LT(PeakKb() - before, 200 * 1024);
  std::string out;
  EXPECT_EQ(nvtest::RunCommand(nvtest::ShellQuote(kDump) + " " + nvtest::ShellQuote(cell), &out), 1);
  EXPECT_EQ(out, "-17\n");
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(Hostile, OutOfMemoryIsMinusNineNeverAnAbort) {
  // Address-space caps in steps of 5 MB from below where the program starts to where the cell fits:
  // every run ends with the cell read or with -9. Once two caps in a row read it, every larger one
  // has the room these had.
  nvtest::TempDir tmp;
  ASSERT_EQ(nvtest::RunCommand(std::string(nvtest::Python()) + " " + nvtest::ShellQuote(kGen) + " big " +
                               nvtest::ShellQuote(tmp.path()) + " 100000 8000 2000 5"),
            0);
  int refused = 0, read = 0, in_row = 0;
  for (int mb = 120; mb <= 400 && in_row < 2; mb += 5) {
    std::string out, err;
    int rc = nvtest::RunCommand(nvtest::AddressCap(mb * 1024) + nvtest::ShellQuote(kDump) + " " +
                                    nvtest::ShellQuote(tmp.file("B.000")) + " 2>" + nvtest::ShellQuote(tmp.file("err")),
                                &out);
    nvtest::ReadFile(tmp.file("err"), &err);
    // The program did not start: its shared libraries did not fit, or the portability layer's own
    // start-up allocations failed (it ends the process by design).
    if (rc == 127 || (rc != 0 && out.empty() && err.find("CPLMalloc") != std::string::npos)) continue;
    if (rc == 0) {
      read++;
      in_row++;
      continue;
    }
    in_row = 0;
    EXPECT_EQ(rc, 1) << mb << " MB";
    EXPECT_EQ(out, "-9\n") << mb << " MB";
    refused++;
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(read, 0);
}
#endif

}  // namespace
