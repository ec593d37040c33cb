// Benchmark: the chart folder scan over 5,000 small chart files (import of the folder tree, and the start-up update check of the installed charts) against find listing the same files, an in-process walk that opens every chart file and reads its first 4 KiB (the import's like work), and an in-process stat() of every installed chart's path, side by side in one run.
#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "charts/cellmgr.h"
#include "charts/cellscan.h"
#include "charts/grid.h"
#include "base/conf.h"
#include "support/kapfile.h"
#include "ratio.h"

namespace {

// Builds a temporary tree of generated chart files and times the chart database's import and
// update check on it, beside peers that list, read or stat the same files. main fills the shared
// configuration and grid, then makes the tree, then runs the benchmarks, which reach it through
// g_dir. Each benchmark compares what it handled with the expected number of charts or looks for
// missing ones, and reports an error on a mismatch. The tree is removed at the end.
const int kFolders = 50, kPerFolder = 100;  // 5,000 chart files
std::string g_dir;
conf_st g_conf;
grid_st g_grid;

bool MakeFolder() {
  const char *t = getenv("TMPDIR");
  // Set before the first mkdir, because main uses the path for its error message and for the
  // removal even when this function fails.
  g_dir = std::string(t && *t ? t : "/tmp") + "/nautiva-bench-cellscan-" + std::to_string(getpid());
  if (mkdir(g_dir.c_str(), 0755) != 0) return false;
  for (int f = 0; f < kFolders; f++) {
    std::string sub = g_dir + "/region" + std::to_string(f);
    if (mkdir(sub.c_str(), 0755) != 0) return false;
    for (int i = 0; i < kPerFolder; i++) {
      // Lays each folder's 100 charts out as 10 by 10 boxes of 0.05 degrees, and sets folders 0.5
      // degrees apart so that they adjoin. For f = 1, i = 23 the west edge is -80 + 0.5 + 0.15 =
      // -79.35 and the south edge 20 + 0.1 = 20.1.
      double west = -80 + f * 0.5 + (i % 10) * 0.05, south = 20 + (i / 10) * 0.05;
      std::string bytes = nvtest::MercatorKap("BENCH", west, south, west + 0.05, south + 0.05, 20000 + 1000 * (i % 7), 64, 64, true);
      char name[32];
      // The leading slash joins the name to the folder; f = 1, i = 23 gives /NB01023.kap.
      snprintf(name, sizeof name, "/NB%02d%03d.kap", f, i);
      FILE *out = fopen((sub + name).c_str(), "wb");
      if (!out || fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) return false;
      fclose(out);
    }
    // Files the scan must pass over.
    FILE *out = fopen((sub + "/readme.txt").c_str(), "wb");
    if (out) fclose(out);
  }
  return true;
}

// Hands the database pointers to the global configuration and grid, so main must have set these up
// before any benchmark runs.
void InitDb(cell_mgr_st *db) {
  memset(db, 0, sizeof *db);
  CellMgrInit(db, &g_conf, &g_grid);
}

void BM_CellMgrAddDirectory(benchmark::State &state) {
  int cells = 0;
  for (auto _ : state) {
    // Every pass imports into a new, empty database, as a second import into the same one would
    // find the charts already there. Setting it up and freeing it stay outside the measured time.
    state.PauseTiming();
    cell_mgr_st db;
    InitDb(&db);
    state.ResumeTiming();
    if (CellMgrAddDirectory(&db, g_dir.c_str(), 0, nullptr, nullptr) != 0) state.SkipWithError("import failed");
    state.PauseTiming();
    // The count has to be taken before the database is freed; the check after the loop sees the
    // last pass's value.
    cells = CellMgrGetNumCells(&db);
    CellMgrFree(&db);
    state.ResumeTiming();
  }
  if (cells != kFolders * kPerFolder) state.SkipWithError("not every chart was added");
  state.SetItemsProcessed(state.iterations() * kFolders * kPerFolder);
}

void BM_CellMgrGetMods(benchmark::State &state) {
  cell_mgr_st db;
  InitDb(&db);
  // The import is done once, untimed; the loop then repeats the update check on the same database.
  if (CellMgrAddDirectory(&db, g_dir.c_str(), 0, nullptr, nullptr) != 0) state.SkipWithError("import failed");
  for (auto _ : state)
    if (CellMgrGetMods(&db, nullptr, nullptr) != 0) state.SkipWithError("update check failed");
  // An update check that returned 0 could still have marked charts as missing, so each entry is
  // looked at once timing is over.
  for (int i = 0; i < db.cell_count; i++)
    if (!db.cells[i] || (db.cells[i]->flags & CELL_FILE_MISSING)) state.SkipWithError("a chart went missing");
  CellMgrFree(&db);
  state.SetItemsProcessed(state.iterations() * kFolders * kPerFolder);
}

// The installed charts' paths, in the database's order.
std::vector<std::string> InstalledPaths() {
  cell_mgr_st db;
  InitDb(&db);
  std::vector<std::string> paths;
  // The paths are copied into strings, so they outlive the database freed below. A failed import
  // leaves the list empty, which the caller notices by its size.
  if (CellMgrAddDirectory(&db, g_dir.c_str(), 0, nullptr, nullptr) == 0)
    for (int i = 0; i < db.cell_count; i++)
      if (db.cells[i] && db.cells[i]->path) paths.push_back(db.cells[i]->path);
  CellMgrFree(&db);
  return paths;
}

// The update check's least work: one stat() of every installed chart, its time taken.
void BM_StatLoop(benchmark::State &state) {
  std::vector<std::string> paths = InstalledPaths();
  if (paths.size() != (size_t)(kFolders * kPerFolder)) state.SkipWithError("not every chart was added");
  int64_t sum = 0;
  for (auto _ : state)
    for (const std::string &p : paths) {
      struct stat st;
      if (stat(p.c_str(), &st) != 0) state.SkipWithError("a chart went missing");
      // Adding up the times gives each stat() result a use.
      sum += st.st_mtime;
    }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kFolders * kPerFolder);
}

void BM_Find(benchmark::State &state) {
  // Matches whole paths without regard to case: names ending in .kap or .cap, or .000 names whose
  // third character is a digit. readme.txt fits neither. The measured time includes starting the
  // shell, find and wc.
  std::string cmd = "find '" + g_dir + "' -type f -regextype posix-extended -iregex '.*/([^/]*\\.[ck]ap|[^/][^/][0-9][^/]*\\.000)' | wc -l";
  for (auto _ : state) {
    FILE *p = popen(cmd.c_str(), "r");
    int n = 0;
    if (!p || fscanf(p, "%d", &n) != 1) state.SkipWithError("find failed");
    if (p) pclose(p);
    // n stays 0 when nothing could be read, so a failed command is caught here too.
    if (n != kFolders * kPerFolder) state.SkipWithError("find listed another number of files");
  }
  state.SetItemsProcessed(state.iterations() * kFolders * kPerFolder);
}

// The import's like work: walks the tree, opens every file whose name ends in .kap or .cap and
// reads its first 4 KiB.
int WalkAndRead(const std::string &dir, char *buf) {
  // An unreadable folder counts as 0 files and shows up as a wrong total in the caller.
  DIR *d = opendir(dir.c_str());
  if (!d) return 0;
  int n = 0;
  while (struct dirent *e = readdir(d)) {
    // Skipping dot names leaves out "." and "..", which would otherwise make the recursion go
    // round in the same folders.
    if (e->d_name[0] == '.') continue;
    const std::string path = dir + "/" + e->d_name;
    // The entry's own type is used, which saves a stat() for each name.
    if (e->d_type == DT_DIR) {
      n += WalkAndRead(path, buf);
      continue;
    }
    const size_t len = strlen(e->d_name);
    // The length test comes first, since len - 4 would point before a shorter name.
    if (len < 4 || (strcasecmp(e->d_name + len - 4, ".kap") != 0 && strcasecmp(e->d_name + len - 4, ".cap") != 0)) continue;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) continue;
    // Only files that gave at least one byte count. The contents are not used, so all levels of
    // the recursion can share buf.
    if (read(fd, buf, 4096) > 0) n++;
    close(fd);
  }
  closedir(d);
  return n;
}

void BM_WalkAndRead(benchmark::State &state) {
  static char buf[4096];
  for (auto _ : state)
    if (WalkAndRead(g_dir, buf) != kFolders * kPerFolder) state.SkipWithError("the walk read another number of files");
  state.SetItemsProcessed(state.iterations() * kFolders * kPerFolder);
}

// Each benchmark runs for at least two seconds of wall-clock time.
BENCHMARK(BM_CellMgrAddDirectory)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_CellMgrGetMods)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_StatLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_WalkAndRead)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  memset(&g_conf, 0, sizeof g_conf);
  memset(&g_grid, 0, sizeof g_grid);
  g_grid.tile_w = g_grid.tile_h = 256;
  g_grid.dpi = 96;
  g_grid.scale = 50000;
  g_grid.ref_lat = 21;
  // Called after the tile size, dpi, scale and latitude are set, and before any database is given
  // the grid.
  S57GridScale(&g_grid);
  int rc = 0;
  if (!MakeFolder()) {
    fprintf(stderr, "cannot make the chart folder under %s\n", g_dir.c_str());
    rc = 1;
  } else {
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    printf("\n%d chart files in %d folders; peers: find (its own process), a walk reading each file's head and "
           "stat() in this process\n",
           kFolders * kPerFolder, kFolders);
    rep.Report("import of the folder tree", "BM_CellMgrAddDirectory", "BM_Find", "find", nullptr);
    rep.Report("import of the folder tree", "BM_CellMgrAddDirectory", "BM_WalkAndRead",
               "a walk opening each file and reading 4 KiB", nullptr);
    rep.Report("update check of the installed charts", "BM_CellMgrGetMods", "BM_Find", "find", nullptr);
    rep.Report("update check of the installed charts", "BM_CellMgrGetMods", "BM_StatLoop", "stat() loop", nullptr);
  }
  // Reached after a failed MakeFolder as well, so a half-built tree is also removed. A failed
  // removal makes the exit code 1.
  std::string rm = "rm -rf '" + g_dir + "'";
  if (system(rm.c_str()) != 0) rc = 1;
  benchmark::Shutdown();
  return rc;
}
