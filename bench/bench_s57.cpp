// Benchmark: loading generated S-57 cells, every feature with its geometry, against GDAL's S57 driver
// reading every feature of the same cell in the same process: a 9 MB cell (200,000 soundings, 20,000
// edges, 5,000 areas) with 50 update files, and a 17 MB cell (twice as much) with 3. Peak memory of each
// side is measured in a child process of its own.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <cpl_conv.h>
#include <cpl_string.h>

#include "s57/s57catalog.h"
#include "s57/s57reader.h"
#include "ratio.h"

// The peer's C entry points, declared here with opaque handles (the peer's vector headers would bring
// its own model's names into this program).
extern "C" {
void GDALAllRegister(void);
void *GDALOpenEx(const char *path, unsigned int flags, const char *const *drivers, const char *const *options,
                 const char *const *siblings);
void GDALClose(void *dataset);
int GDALDatasetGetLayerCount(void *dataset);
void *GDALDatasetGetLayer(void *dataset, int i);
void *OGR_L_GetNextFeature(void *layer);
void *OGR_F_GetGeometryRef(void *feature);
void OGR_F_Destroy(void *feature);
}

namespace {

constexpr unsigned kGdalOfVector = 0x04;
constexpr unsigned kGdalOfReadOnly = 0x00;

std::string g_dir;
std::string g_cell;  // the cell being measured, one of these:
std::string g_cells[2];
const char *const kCaseNames[2] = {"cell load with 50 updates", "17 MB cell load with 3 updates"};
s57::S57ClassRegistrar *g_reg;

// The cell as the program loads it: open, updates, then every feature; the features are kept until the
// end as the loaded cell keeps them. Returns the number of features.
long LoadNautiva() {
  s57::S57Reader r(g_cell.c_str());
  r.SetOptions(s57::S57M_PROGRAM_OPTIONS, 0);
  if (!r.Open(0)) return -1;
  char **list = s57::S57Reader::FindUpdates(g_cell.c_str());
  for (int i = 0; list && list[i]; i++) r.ApplyUpdate(list[i]);
  CSLDestroy(list);
  r.SetClassBased(g_reg);
  r.CollectClassList(nullptr, 0);
  std::vector<s57::OGRFeature *> kept;
  while (s57::OGRFeature *f = r.ReadNextFeature()) kept.push_back(f);
  long n = static_cast<long>(kept.size());
  for (s57::OGRFeature *f : kept) s57::OGRFeature::DestroyFeature(f);
  return r.GetErrorCode() ? -1 : n;
}

// GDAL reading every feature of every layer, geometry included, updates applied.
long LoadGdal() {
  void *ds = GDALOpenEx(g_cell.c_str(), kGdalOfVector | kGdalOfReadOnly, nullptr, nullptr, nullptr);
  if (!ds) return -1;
  long n = 0;
  for (int i = 0; i < GDALDatasetGetLayerCount(ds); i++) {
    void *layer = GDALDatasetGetLayer(ds, i);
    while (void *f = OGR_L_GetNextFeature(layer)) {
      benchmark::DoNotOptimize(OGR_F_GetGeometryRef(f));
      OGR_F_Destroy(f);
      n++;
    }
  }
  GDALClose(ds);
  return n;
}

void BM_LoadCell_Nautiva(benchmark::State &state) {
  g_cell = g_cells[state.range(0)];
  long n = 0;
  for (auto _ : state) n = LoadNautiva();
  if (n < 0) state.SkipWithError("load failed");
  state.counters["features"] = static_cast<double>(n);
}

void BM_LoadCell_Gdal(benchmark::State &state) {
  g_cell = g_cells[state.range(0)];
  long n = 0;
  for (auto _ : state) n = LoadGdal();
  if (n < 0) state.SkipWithError("GDAL could not read the cell");
  state.counters["features"] = static_cast<double>(n);
}

// Argument: 0 the cell with 50 updates, 1 the 17 MB cell with 3.
BENCHMARK(BM_LoadCell_Nautiva)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_LoadCell_Gdal)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// Peak resident size in KB of a child that runs fn once (0: nothing).
long ChildPeakKb(long (*fn)()) {
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    long n = fn ? fn() : 0;
    _exit(n < 0 ? 1 : 0);
  }
  int status = 0;
  struct rusage ru;
  memset(&ru, 0, sizeof ru);
  if (pid < 0 || wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return ru.ru_maxrss;
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  g_dir = "/dev/shm/nautiva-bench-s57-" + std::to_string(getpid());
  const char *const sizes[2] = {"200000 20000 5000 50", "400000 40000 10000 3"};
  for (int c = 0; c < 2; c++) {
    std::string dir = g_dir + "/" + std::to_string(c);
    g_cells[c] = dir + "/B.000";
    std::string gen = "mkdir -p '" + dir + "' && /usr/bin/python3 '" NV_SOURCE_DIR "/tests/tools/s57gen.py' big '" +
                      dir + "' " + sizes[c];
    if (system(gen.c_str()) != 0) {
      fprintf(stderr, "could not generate the cell\n");
      return 1;
    }
  }
  GDALAllRegister();
  CPLSetConfigOption("OGR_S57_OPTIONS", "UPDATES=APPLY,SPLIT_MULTIPOINT=OFF,RETURN_PRIMITIVES=OFF,LNAM_REFS=ON");
  g_reg = new s57::S57ClassRegistrar();
  g_reg->LoadInfo(nullptr, nullptr, 0, s57::S57M_PROGRAM_OPTIONS);
  s57::pRegistrar = g_reg;

  // Peaks first, in children of a process that has not loaded a cell yet.
  long base = ChildPeakKb(nullptr), pa[2], pb[2];
  for (int c = 0; c < 2; c++) {
    g_cell = g_cells[c];
    pa[c] = ChildPeakKb(LoadNautiva);
    pb[c] = ChildPeakKb(LoadGdal);
    long ours = LoadNautiva(), peer = LoadGdal();
    printf("%s: features: nautiva %ld (each with the data-set record), gdal %ld\n", kCaseNames[c], ours, peer);
  }

  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  for (int c = 0; c < 2; c++) {
    std::string a = "BM_LoadCell_Nautiva/" + std::to_string(c), b = "BM_LoadCell_Gdal/" + std::to_string(c);
    if (!rep.ms.count(a) || !rep.ms.count(b)) continue;
    double ta = rep.ms[a], tb = rep.ms[b];
    printf("%s: nautiva %.1f ms, gdal %.1f ms, nautiva / gdal %.2f (gdal / nautiva %.1fx, target at least 3x)\n",
           kCaseNames[c], ta, tb, ta / tb, tb / ta);
  }
  for (int c = 0; c < 2; c++)
    printf("%s: peak memory: nautiva %ld KB, gdal %ld KB (process before loading %ld KB)\n", kCaseNames[c], pa[c],
           pb[c], base);

  s57::pRegistrar = nullptr;
  delete g_reg;
  system(("rm -rf '" + g_dir + "'").c_str());
  benchmark::Shutdown();
  return 0;
}
