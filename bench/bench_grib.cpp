// Benchmark: the inventory of a generated 500-message weather file and positioning on (and
// reading) each of its messages, against ecCodes in the same process.
#include <benchmark/benchmark.h>
#include <eccodes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "grib/degrib2.h"
#include "grib/myerror.h"
#include "ratio.h"

namespace {

const int kMessages = 500;

std::string BenchPath(const char *name) {
  const char *t = getenv("TMPDIR");
  return std::string(t && *t ? t : "/tmp") + "/nautiva-bench-" + std::to_string(getpid()) + "-" + name;
}

// 500 messages from ecCodes' samples, editions 1 and 2 alternating, 50 x 40 grids.
const std::string &File() {
  static std::string path;
  if (!path.empty()) return path;
  path = BenchPath("500.grib");
  FILE *out = fopen(path.c_str(), "wb");
  if (!out) abort();
  std::vector<double> vals(2000);
  for (int i = 0; i < kMessages; i++) {
    codes_handle *h = codes_handle_new_from_samples(nullptr, i % 2 ? "GRIB2" : "GRIB1");
    if (!h) abort();
    codes_set_long(h, "centre", 7);
    codes_set_long(h, "Ni", 50);
    codes_set_long(h, "Nj", 40);
    codes_set_double(h, "iDirectionIncrementInDegrees", 0.5);
    codes_set_double(h, "jDirectionIncrementInDegrees", 0.5);
    codes_set_double(h, "latitudeOfFirstGridPointInDegrees", 60);
    codes_set_double(h, "longitudeOfFirstGridPointInDegrees", -20);
    codes_set_double(h, "latitudeOfLastGridPointInDegrees", 40.5);
    codes_set_double(h, "longitudeOfLastGridPointInDegrees", 4.5);
    if (i % 2)
      codes_set_long(h, "forecastTime", i);
    else
      codes_set_long(h, "P1", i % 240);
    for (size_t k = 0; k < vals.size(); k++) vals[k] = 270 + (double)((k * 7 + i) % 300) / 10;
    codes_set_double_array(h, "values", vals.data(), vals.size());
    const void *msg;
    size_t len;
    codes_get_message(h, &msg, &len);
    fwrite(msg, 1, len, out);
    codes_handle_delete(h);
  }
  fclose(out);
  return path;
}

void BM_OursInventory(benchmark::State &state) {
  const std::string &f = File();
  for (auto _ : state) {
    grib_inventory_st *inv = nullptr;
    uint32_t n = 0;
    int msg = 0;
    if (GRIB2Inventory(f.c_str(), &inv, &n, 0, &msg) != kMessages) abort();
    for (uint32_t i = 0; i < n; i++) GRIB2InventoryFree(&inv[i]);
    free(inv);
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_EccodesInventory(benchmark::State &state) {
  const std::string &f = File();
  for (auto _ : state) {
    FILE *fp = fopen(f.c_str(), "rb");
    int err = 0, n = 0;
    codes_handle *h;
    while ((h = codes_handle_new_from_file(nullptr, fp, PRODUCT_GRIB, &err)) != nullptr) {
      char name[64];
      size_t len;
      long date, time, level;
      len = sizeof name;
      codes_get_string(h, "shortName", name, &len);
      len = sizeof name;
      codes_get_string(h, "typeOfLevel", name, &len);
      codes_get_long(h, "level", &level);
      codes_get_long(h, "dataDate", &date);
      codes_get_long(h, "dataTime", &time);
      len = sizeof name;
      codes_get_string(h, "stepRange", name, &len);
      codes_get_long(h, "validityDate", &date);
      codes_get_long(h, "validityTime", &time);
      codes_handle_delete(h);
      n++;
    }
    fclose(fp);
    if (n != kMessages) abort();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

struct Entry {
  int msg;
  long offset;
};

std::vector<Entry> Offsets() {
  grib_inventory_st *inv = nullptr;
  uint32_t n = 0;
  int msg = 0;
  GRIB2Inventory(File().c_str(), &inv, &n, 0, &msg);
  std::vector<Entry> out;
  for (uint32_t i = 0; i < n; i++) {
    out.push_back({inv[i].msg_num, inv[i].offset});
    GRIB2InventoryFree(&inv[i]);
  }
  free(inv);
  return out;
}

// Positions on every message, last first, and reads it whole.
void BM_OursPosition(benchmark::State &state) {
  std::vector<Entry> e = Offsets();
  FILE *fp = fopen(File().c_str(), "rb");
  std::vector<char> buf;
  char *scratch = nullptr;
  for (auto _ : state) {
    for (size_t i = e.size(); i-- > 0;) {
      int cur = 0;
      if (FindGRIBMsg(fp, e[i].msg, e[i].offset, &cur) != 0) abort();
      uint32_t stray, sect0[4], len;
      int version;
      if (ReadSECT0(fp, &scratch, &stray, -1, sect0, &len, &version) != 0) abort();
      size_t head = version == 2 ? 16 : 8;
      buf.resize(len);
      if (fread(buf.data() + head, 1, len - head, fp) != len - head) abort();
    }
  }
  free(scratch);
  fclose(fp);
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_EccodesPosition(benchmark::State &state) {
  std::vector<Entry> e = Offsets();
  FILE *fp = fopen(File().c_str(), "rb");
  for (auto _ : state) {
    for (size_t i = e.size(); i-- > 0;) {
      fseek(fp, e[i].offset, SEEK_SET);
      int err = 0;
      codes_handle *h = codes_handle_new_from_file(nullptr, fp, PRODUCT_GRIB, &err);
      if (!h) abort();
      codes_handle_delete(h);
    }
  }
  fclose(fp);
  state.SetItemsProcessed(state.iterations() * kMessages);
}

BENCHMARK(BM_OursInventory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EccodesInventory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursPosition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EccodesPosition)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  File();
  // the inventory's warnings would interleave with the report
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  printf("\n%d messages (editions 1 and 2) of 50 x 40 points in %s\n", kMessages, File().c_str());
  rep.Report("inventory", "BM_OursInventory", "BM_EccodesInventory", "ecCodes", "not slower: at most 1");
  rep.Report("positioning on every message", "BM_OursPosition", "BM_EccodesPosition", "ecCodes",
             "not slower: at most 1");
  unlink(File().c_str());
  benchmark::Shutdown();
  return 0;
}
