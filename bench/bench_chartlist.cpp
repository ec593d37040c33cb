// Benchmark: the chart download page's rows for a chosen area of a 20,000-entry catalogue, collected and sorted by name, beside the download manager's box search and qsort of the same entries in a plain loop.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <vector>

#include "base/misc.h"
#include "charts/encdl.h"
#include "ratio.h"
#include "uirules/chartrules.h"

namespace {

const int kEntries = 20000;
// The chosen area: about a quarter of the catalogue's boxes meet it.
const gt_envelope_st kArea = {-80, 20, -40, 50};

// A loaded catalogue of kEntries entries with pseudo-random names and boxes (fixed seed).
enc_list_st *Catalogue() {
  static enc_list_st list;
  static std::vector<enc_entry_st *> entries;
  if (!entries.empty()) return &list;
  unsigned seed = 12345;
  auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; i < kEntries; i++) {
    enc_entry_st *e = (enc_entry_st *)calloc(1, sizeof *e);
    char name[16];
    snprintf(name, sizeof name, "US%c%04u%c", 'A' + (int)(next() >> 16) % 26, (next() >> 16) % 10000,
             'A' + (int)(next() >> 16) % 26);
    e->name = misc_strdup(name);
    e->long_name = misc_strdup(name);
    e->size = (int32_t)((next() >> 8) % 5000000);
    e->scale = 20000;
    e->cell = e->package = -1;
    e->box_count = 1;
    double w = -100 + (double)((next() >> 8) % 8000) / 100.0, s = 10 + (double)((next() >> 8) % 5000) / 100.0;
    e->boxes[0] = {w, s, w + 2, s + 1.5};
    if (i % 50 == 0) e->flags |= ENC_WITHDRAWN;
    entries.push_back(e);
  }
  list.entries = entries.data();
  list.count = kEntries;
  list.flags = ENC_LIST_LOADED;
  return &list;
}

void BM_DownloadRows(benchmark::State &state) {
  enc_list_st *list = Catalogue();
  for (auto _ : state) {
    enc_entry_st **rows = nullptr;
    int n = 0;
    if (EncListCollect(list, nullptr, ENCFILTER_AREA, &kArea, &rows, &n) != 0 || n == 0) abort();
    EncListSortRows(rows, n, 0, 0);
    benchmark::DoNotOptimize(rows[0]);
    free(rows);
  }
}

int PlainCmp(const void *a, const void *b) {
  return strcasecmp((*(enc_entry_st *const *)a)->name, (*(enc_entry_st *const *)b)->name);
}

// The peer: the box search of the download manager and the C library's qsort by name.
void BM_BoxSearchQsort(benchmark::State &state) {
  enc_list_st *list = Catalogue();
  for (auto _ : state) {
    enc_entry_st **rows = nullptr;
    int n = 0;
    if (ENCListGetBox(list, &kArea, &rows, &n) != 0 || n == 0) abort();
    qsort(rows, (size_t)n, sizeof *rows, PlainCmp);
    benchmark::DoNotOptimize(rows[0]);
    free(rows);
  }
}

BENCHMARK(BM_DownloadRows)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BoxSearchQsort)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  printf("\nThe rows of a 20,000-entry catalogue for an area, sorted by name\n");
  rep.Report("chart download rows", "BM_DownloadRows", "BM_BoxSearchQsort", "box search + qsort", "within 1.5");
  benchmark::Shutdown();
  return 0;
}
