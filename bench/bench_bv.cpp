// Benchmark: one million small records through bv_st against the same bytes written and read
// with 64 KiB buffered stdio and with plain write()/read() of 64 KiB chunks.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "base/bv.h"
#include "ratio.h"

namespace {

// Times the bv calls against buffered stdio and raw system calls on files of one million records.
// The write benchmarks rebuild their whole file in every pass. The read benchmarks all take their
// input from WriteBv before timing starts, so the three readers parse the same bytes, and each
// aborts unless it counted kRecords. main runs the benchmarks first and only then asks the
// reporter to compare pairs of them by name.
const int kRecords = 1000000;

std::string BenchPath(const char *name) {
  const char *t = getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. The process id keeps two runs at the same time
  // off each other's files.
  return std::string(t && *t ? t : "/tmp") + "/nautiva-bench-" + std::to_string(getpid()) + "-" + name;
}

// One record: int32 i, double i / 8, int32 -i; 22 field bytes behind a 4-byte length.
void MakeRecord(uint8_t *rec, int i) {
  // Each of the three fields has two fixed bytes before its value, so 2 + 4, 2 + 8 and 2 + 4 make
  // the 22. The values therefore start at offsets 6, 12 and 22; the last four bytes, not listed
  // here, are zero until c is copied in.
  static const uint8_t tmpl[26] = {22, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0};
  memcpy(rec, tmpl, 26);
  int32_t a = i, c = -i;
  double b = i / 8.0;
  memcpy(rec + 6, &a, 4);
  memcpy(rec + 12, &b, 8);
  memcpy(rec + 22, &c, 4);
}

void WriteBv(const std::string &path) {
  bv_st s = {};
  if (bv_fopen_write2(&s, path.c_str(), 0) != 0) abort();
  for (int i = 0; i < kRecords; i++) {
    bv_save_int32(&s, i);
    bv_save_double(&s, i / 8.0);
    bv_save_int32(&s, -i);
    bv_write_record(&s);
  }
  // Results of the single saves are not looked at in the loop; status is tested once here, before
  // the close.
  if (s.status != 0 || bv_fclose2(&s, 0) != 0) abort();
}

void BM_BvWrite(benchmark::State &state) {
  std::string path = BenchPath("bv.dat");
  for (auto _ : state) WriteBv(path);
  unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * kRecords);
}

const size_t kChunk = 65536;

void BM_Stdio64kWrite(benchmark::State &state) {
  std::string path = BenchPath("stdio.dat");
  uint8_t rec[26];
  std::vector<char> buf(kChunk);
  for (auto _ : state) {
    FILE *f = fopen(path.c_str(), "wb");
    // setvbuf has to come before the first fwrite, and buf sits outside the loop so that it
    // outlives each FILE using it.
    if (!f || setvbuf(f, buf.data(), _IOFBF, kChunk) != 0) abort();
    uint8_t header[16] = {0};
    fwrite(header, 1, 16, f);
    for (int i = 0; i < kRecords; i++) {
      MakeRecord(rec, i);
      fwrite(rec, 1, 26, f);
    }
    fseek(f, 0, SEEK_SET);
    fwrite(header, 1, 16, f);
    if (fclose(f) != 0) abort();
  }
  unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// Records gathered in a 64 KiB buffer handed to write() whenever it is full; the header last.
void BM_PosixWrite(benchmark::State &state) {
  std::string path = BenchPath("posix.dat");
  std::vector<uint8_t> buf(kChunk);
  for (auto _ : state) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) abort();
    size_t used = 16;
    memset(buf.data(), 0, 16);
    for (int i = 0; i < kRecords; i++) {
      // A record is not split between writes. The first chunk holds 16 + 2520 * 26 = 65536 bytes,
      // exactly full; later ones go out at 65520, as another 26 would not fit.
      if (used + 26 > kChunk) {
        if (write(fd, buf.data(), used) != (ssize_t)used) abort();
        used = 0;
      }
      MakeRecord(buf.data() + used, i);
      used += 26;
    }
    if (write(fd, buf.data(), used) != (ssize_t)used) abort();
    uint8_t header[16] = {0};
    // pwrite takes its own offset, so the 16 bytes reserved at the start are rewritten without a
    // seek.
    if (pwrite(fd, header, 16, 0) != 16 || close(fd) != 0) abort();
  }
  unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_BvRead(benchmark::State &state) {
  std::string path = BenchPath("bvr.dat");
  WriteBv(path);
  int64_t sum = 0;
  for (auto _ : state) {
    bv_st s = {};
    if (bv_fopen_read(&s, path.c_str()) != 0) abort();
    int n = 0;
    // Any nonzero result ends the loop, whether end of file or error; the count after it tells a
    // full pass from a short one.
    while (bv_read_record2(&s, -1) == 0) {
      int32_t a, c;
      double b;
      // The loads follow the order of the saves in WriteBv: int32, double, int32.
      bv_load_int32(&s, &a);
      bv_load_double(&s, &b);
      bv_load_int32(&s, &c);
      // This adds i - (-i) = 2i, at most 1999998. One pass sums to 999999000000, hence the 64-bit
      // total.
      sum += a - c;
      n++;
    }
    bv_fclose2(&s, 0);
    if (n != kRecords) abort();
  }
  // Gives the sum a use, so the compiler cannot drop the loads that feed it.
  benchmark::DoNotOptimize(sum);
  unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_Stdio64kRead(benchmark::State &state) {
  std::string path = BenchPath("stdior.dat");
  WriteBv(path);  // the same bytes
  std::vector<char> buf(kChunk);
  int64_t sum = 0;
  for (auto _ : state) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f || setvbuf(f, buf.data(), _IOFBF, kChunk) != 0) abort();
    uint8_t header[16], rec[64];
    if (fread(header, 1, 16, f) != 16) abort();
    int n = 0;
    uint32_t len;
    // The length is checked against rec before that many bytes are read into it. At the end of the
    // file the first fread comes up short and stops the loop.
    while (fread(&len, 1, 4, f) == 4 && len <= sizeof rec && fread(rec, 1, len, f) == len) {
      int32_t a, c;
      // rec begins after the length, so offsets are 4 lower than in MakeRecord: 6 becomes 2 and 22
      // becomes 18.
      memcpy(&a, rec + 2, 4);
      memcpy(&c, rec + 18, 4);
      sum += a - c;
      n++;
    }
    fclose(f);
    if (n != kRecords) abort();
  }
  benchmark::DoNotOptimize(sum);
  unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// read() of 64 KiB chunks; a record cut by a chunk's end moves to the buffer's start.
void BM_PosixRead(benchmark::State &state) {
  std::string path = BenchPath("posixr.dat");
  WriteBv(path);  // the same bytes
  std::vector<uint8_t> buf(kChunk + 64);
  int64_t sum = 0;
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) abort();
    size_t have = 0, at = 16;
    int n = 0;
    bool header = true;
    for (;;) {
      ssize_t got = read(fd, buf.data() + have, kChunk + 64 - have);
      if (got < 0) abort();
      have += (size_t)got;
      // at starts at 16 to skip the header; with fewer bytes than that, the unsigned have - at
      // would wrap to a huge number.
      if (header && have < 16) abort();
      header = false;
      while (have - at >= 4) {
        uint32_t len;
        memcpy(&len, buf.data() + at, 4);
        if (len > 60) abort();
        // The record's tail is still in the file. If the first read fills all 65600 bytes, 2522
        // records end at 65588 and 12 bytes are carried over to the next read.
        if (have - at < 4 + len) break;
        int32_t a, c;
        memcpy(&a, buf.data() + at + 6, 4);
        memcpy(&c, buf.data() + at + 22, 4);
        sum += a - c;
        n++;
        at += 4 + len;
      }
      // Tested after parsing and before the move, so that bytes of an unfinished record leave have
      // different from at and fail the check below.
      if (got == 0) break;
      memmove(buf.data(), buf.data() + at, have - at);
      have -= at;
      at = 0;
    }
    close(fd);
    if (n != kRecords || have != at) abort();
  }
  benchmark::DoNotOptimize(sum);
  unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// Wall-clock time is used so that waiting for the disk counts, not just processor time.
BENCHMARK(BM_BvWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Stdio64kWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PosixWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BvRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Stdio64kRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PosixRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  printf("\n1M records of 26 bytes behind a 16-byte header, in %s\n", BenchPath("").c_str());
  rep.Report("write, 64 KiB stdio", "BM_BvWrite", "BM_Stdio64kWrite", "stdio", "at most 2");
  rep.Report("write, write() of 64 KiB", "BM_BvWrite", "BM_PosixWrite", "write()", "at most 2");
  rep.Report("read, 64 KiB stdio", "BM_BvRead", "BM_Stdio64kRead", "stdio", "at most 2");
  rep.Report("read, read() of 64 KiB", "BM_BvRead", "BM_PosixRead", "read()", "at most 2");
  benchmark::Shutdown();
  return 0;
}
