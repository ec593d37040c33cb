// Benchmark: one million small records through bv_st against raw fwrite/fread of the same bytes.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>

#include "base/bv.h"
#include "ratio.h"

namespace {

const int kRecords = 1000000;

std::string BenchPath(const char *name) {
  const char *t = getenv("TMPDIR");
  return std::string(t && *t ? t : "/tmp") + "/nautiva-bench-" + std::to_string(getpid()) + "-" + name;
}

// One record: int32 i, double i / 8, int32 -i; 22 field bytes behind a 4-byte length.
void MakeRecord(uint8_t *rec, int i) {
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
  if (s.status != 0 || bv_fclose2(&s, 0) != 0) abort();
}

void BM_BvWrite(benchmark::State &state) {
  std::string path = BenchPath("bv.dat");
  for (auto _ : state) WriteBv(path);
  unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_RawFwrite(benchmark::State &state) {
  std::string path = BenchPath("raw.dat");
  uint8_t rec[26];
  for (auto _ : state) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) abort();
    uint8_t header[16] = {0};
    fwrite(header, 1, 16, f);
    for (int i = 0; i < kRecords; i++) {
      MakeRecord(rec, i);
      fwrite(rec, 1, 26, f);
    }
    fseek(f, 0, SEEK_SET);
    fwrite(header, 1, 16, f);
    fclose(f);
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
    while (bv_read_record2(&s, -1) == 0) {
      int32_t a, c;
      double b;
      bv_load_int32(&s, &a);
      bv_load_double(&s, &b);
      bv_load_int32(&s, &c);
      sum += a - c;
      n++;
    }
    bv_fclose2(&s, 0);
    if (n != kRecords) abort();
  }
  benchmark::DoNotOptimize(sum);
  unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_RawFread(benchmark::State &state) {
  std::string path = BenchPath("rawr.dat");
  WriteBv(path);  // the same bytes
  int64_t sum = 0;
  for (auto _ : state) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) abort();
    uint8_t header[16], rec[64];
    if (fread(header, 1, 16, f) != 16) abort();
    int n = 0;
    uint32_t len;
    while (fread(&len, 1, 4, f) == 4 && len <= sizeof rec && fread(rec, 1, len, f) == len) {
      int32_t a, c;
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

BENCHMARK(BM_BvWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawFwrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BvRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawFread)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  benchmark::Shutdown();
  auto ratio = [&](const char *name, const char *ours, const char *peer) {
    if (!rep.ms.count(ours) || !rep.ms.count(peer) || rep.ms[peer] <= 0) return;
    printf("%s: bv_st %.1f ms, raw %.1f ms, ratio %.2fx (target within 2x)\n", name, rep.ms[ours], rep.ms[peer],
           rep.ms[ours] / rep.ms[peer]);
  };
  ratio("write 1M records", "BM_BvWrite", "BM_RawFwrite");
  ratio("read 1M records", "BM_BvRead", "BM_RawFread");
  return 0;
}
