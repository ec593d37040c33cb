// Benchmark: the object query (text records) at 200 points of a generated cell of 5,000 depth areas
// and 20,000 soundings, with the envelope prefilter against the same query testing every
// object's geometry; both must list the same objects.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "base/conf.h"
#include "charts/cellmgr.h"
#include "charts/grid.h"
#include "s57/printschema.h"
#include "s57/s57catalog.h"
#include "s57/s57cell.h"
#include "s57/s57query.h"
#include "ratio.h"

namespace {

area_info_st g_cell;
conf_st g_conf;
grid_st g_grid;
std::vector<std::pair<double, double>> g_points;

// Objects found at every point; the sum over the points.
long QueryAll(int prefilter) {
  // The total serves two ends: it is compared between both modes before timing, and it gives the
  // benchmarks a result to keep. A failed query returns -1 and drops the partial sum.
  long found = 0;
  for (const auto &p : g_points) {
    oset_print_st *r = S57QueryLLEx(&g_cell, &g_conf, &g_grid, 0, p.first, p.second, prefilter);
    if (!r) return -1;
    found += r->objs.count;
    // Releases what the result holds; the struct itself is a separate allocation and goes with
    // free.
    S57FreeObjSetPrint(r);
    free(r);
  }
  return found;
}

void BM_Query_Prefilter(benchmark::State &state) {
  // One iteration is all 200 points. Handing the sum to DoNotOptimize stops the compiler from
  // discarding the queries.
  for (auto _ : state) benchmark::DoNotOptimize(QueryAll(1));
}
void BM_Query_EveryGeometry(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(QueryAll(0));
}
BENCHMARK(BM_Query_Prefilter)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Query_EveryGeometry)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::string dir = "/dev/shm/nautiva-bench-s57query-" + std::to_string(getpid());
  std::string gen = "mkdir -p '" + dir + "' && /usr/bin/python3 '" NV_SOURCE_DIR "/tests/tools/s57gen.py' big '" +
                    dir + "' 20000 20000 5000 0";
  if (system(gen.c_str()) != 0) {
    fprintf(stderr, "could not generate the cell\n");
    return 1;
  }
  // Stops at the first step that fails. The matching frees at the end of main run in the reverse
  // order.
  if (S57InitLoad() || S57PrioInit() || S57QueryInit()) return 1;
  memset(&g_cell, 0, sizeof g_cell);
  g_cell.index = -1;
  int rc = S57CellLoad((dir + "/B.000").c_str(), &g_cell, 0);
  if (rc) {
    fprintf(stderr, "cell load failed: %d\n", rc);
    return 1;
  }
  memset(&g_conf, 0, sizeof g_conf);
  g_conf.touch_1 = 10;
  g_conf.depth_unit = 1;
  g_conf.height_unit = 4;
  g_conf.distance_unit = 1;
  g_conf.speed_unit = 3;
  memset(&g_grid, 0, sizeof g_grid);
  g_grid.tile_w = g_grid.tile_h = 256;
  g_grid.dpi = 96;
  g_grid.scale = 20000;
  g_grid.ref_lat = 40.2;
  // Comes after the grid's fields are set and before the first query, which is given this grid.
  S57GridScale(&g_grid);
  // The fixed seed repeats the same points on every run, so timings can be compared between runs.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> ux(20.0, 21.0), uy(40.0, 40.5);
  for (int i = 0; i < 200; i++) g_points.emplace_back(ux(rng), uy(rng));
  // Both modes run once untimed over the same points. Unequal sums mean the prefilter lost or
  // added objects, and the program then ends with an error, since a faster wrong answer is not
  // worth timing.
  long a = QueryAll(1), b = QueryAll(0);
  printf("objects found at %zu points: with prefilter %ld, every geometry %ld%s\n", g_points.size(), a, b,
         a == b ? "" : "  MISMATCH");
  if (a != b) return 1;

  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  rep.Report("object query, 200 points", "BM_Query_Prefilter", "BM_Query_EveryGeometry", "without prefilter", nullptr);

  // The benchmarks query this cell, so it is released only after the report.
  CellInfoFree(&g_cell);
  S57QueryFree();
  S57PrioFree();
  S57FreeLoad();
  system(("rm -rf '" + dir + "'").c_str());
  benchmark::Shutdown();
  return 0;
}
