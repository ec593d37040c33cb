// Benchmark: importing a generated 100 MB GPX file against gpsbabel reading and writing it (the two
// processes in alternating rounds, each side's best compared), and saving 100,000 track points
// against a raw fwrite of the same bytes.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ratio.h"
#include "routes/gpx.h"
#include "routes/rtwpmgr.h"
#include "routes/rwpfile.h"
#include "routes/track.h"
#include "base/conf.h"

// Measures GPX import and track saving against outside yardsticks. For the import, a generated
// file is read by the nv-gpx tool and by gpsbabel, each in a child process started through Run,
// which also hands back the peak memory that main prints; a further benchmark loads the file
// inside this process. For saving, a SaveRig holds a manager with 100,000 track points, and either
// the manager saves them or the bytes of one such save are written again with stdio. BigGpx
// creates the input on first use, and main deletes it after the run.
extern char **environ;

namespace {

// The process id keeps runs at the same time apart, and an empty TMPDIR counts as unset. For
// process 123, big.gpx becomes /tmp/nautiva-bench-123-big.gpx.
std::string BenchPath(const char *name) {
  const char *t = getenv("TMPDIR");
  return std::string(t && *t ? t : "/tmp") + "/nautiva-bench-" + std::to_string(getpid()) + "-" + name;
}

const int kWaypoints = 10000, kRoutes = 100, kRoutePoints = 50, kTracks = 20, kTrackPoints = 2000000;

// 10,000 waypoints, 100 routes of 50 points through them, 20 tracks of 100,000 points.
std::string MakeGpx() {
  std::string path = BenchPath("big.gpx");
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) abort();
  fputs("<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"bench\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n",
        f);
  for (int i = 0; i < kWaypoints; i++)
    fprintf(f, "<wpt lat=\"%.6f\" lon=\"%.6f\"><name>WP %05d</name><sym>buoy</sym></wpt>\n", 50 + (i % 100) * 0.01,
            (i / 100) * 0.01 - 5, i);
  for (int r = 0; r < kRoutes; r++) {
    fprintf(f, "<rte><name>Route %d</name>\n", r);
    for (int k = 0; k < kRoutePoints; k++) {
      // The index picks an existing waypoint, and the same formulas as above then repeat its name
      // and position. Route 2, point 3 gives 194 + 39 = 233, so WP 00233 at 50.33, -4.98; the last
      // point of the last route gives 10240, which wraps to 240.
      int i = (r * 97 + k * 13) % kWaypoints;
      fprintf(f, "<rtept lat=\"%.6f\" lon=\"%.6f\"><name>WP %05d</name></rtept>\n", 50 + (i % 100) * 0.01,
              (i / 100) * 0.01 - 5, i);
    }
    fputs("</rte>\n", f);
  }
  int per = kTrackPoints / kTracks;
  time_t t0 = 1700000000;
  for (int t = 0; t < kTracks; t++) {
    fprintf(f, "<trk><name>Track %d</name><trkseg>\n", t);
    for (int k = 0; k < per; k++) {
      double lat = 40 + t * 0.5 + k * 1e-5, lon = -10 + k * 1.3e-5;
      // Only every third point has a time, so the readers meet both forms of trkpt. Tracks start
      // 200,000 seconds apart and last under 100,000, so their times do not overlap.
      if (k % 3 == 0) {
        time_t tt = t0 + t * 200000 + k;
        struct tm tm;
        gmtime_r(&tt, &tm);
        char tb[32];
        strftime(tb, sizeof tb, "%Y-%m-%dT%H:%M:%SZ", &tm);
        fprintf(f, "<trkpt lat=\"%.6f\" lon=\"%.6f\"><time>%s</time></trkpt>\n", lat, lon, tb);
      } else {
        fprintf(f, "<trkpt lat=\"%.6f\" lon=\"%.6f\"/>\n", lat, lon);
      }
    }
    fputs("</trkseg></trk>\n", f);
  }
  fputs("</gpx>\n", f);
  fclose(f);
  return path;
}

// The static is initialised by the first call alone, so all users share one file. The benchmarks
// call this before their timed loops, which keeps the generation out of the results.
const std::string &BigGpx() {
  static std::string p = MakeGpx();
  return p;
}

std::string SelfDir() {
  char buf[PATH_MAX];
  // readlink does not terminate the string, so one byte of the buffer is held back for the zero
  // written below.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  std::string s(buf);
  return s.substr(0, s.rfind('/'));
}

// Runs a program to its end; *maxrss_kb := its peak resident memory.
int Run(const std::vector<std::string> &args, long *maxrss_kb) {
  std::vector<char *> argv;
  for (const auto &a : args) argv.push_back((char *)a.c_str());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) return -1;
  posix_spawn_file_actions_destroy(&fa);
  int st = 0;
  struct rusage ru;
  // wait4 reports the usage of this one child, so the peaks of earlier children do not mix in.
  // Linux gives ru_maxrss in kilobytes, hence the division by 1024 where MB are shown.
  if (wait4(pid, &st, 0, &ru) < 0) return -1;
  *maxrss_kb = ru.ru_maxrss;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Each run overwrites its side's value, so main prints the peak of the last round and not of the
// fastest one. Zero means that no run has stored a value, and main then leaves the memory line
// out.
long g_ours_kb, g_peer_kb;

// Our side as a process of its own, like the peer: read the GPX file, write our files.
void BM_ImportGpxNvGpx(benchmark::State &state) {
  const std::string &in = BigGpx();
  std::string tool = SelfDir() + "/../tools/gpx/nv-gpx", out = BenchPath("big.dat");
  for (auto _ : state) {
    if (Run({tool, "import", in, out}, &g_ours_kb) != 0) {
      state.SkipWithError("nv-gpx failed");
      break;
    }
  }
  unlink(out.c_str());
  unlink((out + ".tracks").c_str());
  state.counters["peak_MB"] = g_ours_kb / 1024.0;
}

void BM_GpsbabelGpxToGpx(benchmark::State &state) {
  const std::string &in = BigGpx();
  std::string out = BenchPath("babel.gpx");
  for (auto _ : state) {
    if (Run({"gpsbabel", "-i", "gpx", "-f", in, "-o", "gpx", "-F", out}, &g_peer_kb) != 0) {
      state.SkipWithError("gpsbabel failed");
      break;
    }
  }
  unlink(out.c_str());
  state.counters["peak_MB"] = g_peer_kb / 1024.0;
}

// The import alone, in this process.
void BM_ImportGpxInProcess(benchmark::State &state) {
  const std::string &in = BigGpx();
  conf_st conf = {};
  for (auto _ : state) {
    // A new manager for each iteration keeps one load from adding to the last; setting it up and
    // freeing it are part of the measured time.
    rtwpmgr_st *m = (rtwpmgr_st *)calloc(1, sizeof(rtwpmgr_st));
    RWPMgrInit(m, &conf);
    if (RWPMgrLoadFile(m, in.c_str(), RWP_FILE_ROUTES_GPX) != 7) state.SkipWithError("import failed");
    RWPMgrFree(m);
    free(m);
  }
}

// ---- saving 100,000 track points ----

struct SaveRig {
  conf_st conf = {};
  rtwpmgr_st *mgr;
  std::string path;
  SaveRig() {
    mgr = (rtwpmgr_st *)calloc(1, sizeof(rtwpmgr_st));
    RWPMgrInit(mgr, &conf);
    track_st *t = RWPMgrGetTrack(mgr, 0);
    // The points are one second apart and start 100,000 seconds back, so the last one lies a
    // second before the present.
    int64_t now = (int64_t)time(nullptr) - 100000;
    for (int i = 0; i < 100000; i++) GTrackAppendPoint(t, TP_REC, now + i, 10 + i * 1e-5, 55 + i * 1e-6);
    path = BenchPath("zqtracks.dat");
    mgr->track_path = strdup(path.c_str());
  }
  ~SaveRig() {
    unlink(path.c_str());
    RWPMgrFree(mgr);
    free(mgr);
  }
};

void BM_SaveTracks100k(benchmark::State &state) {
  SaveRig rig;
  for (auto _ : state)
    if (RWPMgrSaveTracks(rig.mgr) != 0) state.SkipWithError("save failed");
  struct stat st;
  stat(rig.path.c_str(), &st);
  state.counters["bytes"] = (double)st.st_size;
}

// The same bytes written with fwrite, flushed to disk and renamed into place, as the save does.
void BM_RawFwrite100k(benchmark::State &state) {
  SaveRig rig;
  // One real save supplies the reference bytes, read back before the timing starts, so both
  // benchmarks write the same amount.
  RWPMgrSaveTracks(rig.mgr);
  std::string bytes;
  {
    FILE *f = fopen(rig.path.c_str(), "rb");
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    fclose(f);
  }
  std::string tmp = rig.path + ".raw";
  for (auto _ : state) {
    FILE *f = fopen(tmp.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    // fflush has to come before fsync: it hands the stdio buffer to the kernel, and fsync can only
    // push to disk what the kernel already holds.
    fflush(f);
    fsync(fileno(f));
    fclose(f);
    rename(tmp.c_str(), rig.path.c_str());
  }
}

// The two processes in alternating rounds, each side's best round counted: the machine's load
// that comes and goes falls on both sides alike.
const int kRounds = 3;
// Each name is registered once per round with a single iteration, since a higher iteration count
// would run one side's rounds back to back. Real time is used because the work happens in child
// processes, whose CPU time would not show up in this process's own.
void RegisterImportRounds() {
  for (int k = 0; k < kRounds; k++) {
    benchmark::RegisterBenchmark("BM_ImportGpxNvGpx", BM_ImportGpxNvGpx)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("BM_GpsbabelGpxToGpx", BM_GpsbabelGpxToGpx)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
  }
}
// These three are registered during static initialisation, before main adds the import rounds, so
// they come first in the run order.
BENCHMARK(BM_ImportGpxInProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_SaveTracks100k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawFwrite100k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RegisterImportRounds();
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  BestReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  benchmark::Shutdown();
  struct stat st;
  // If a filter left out all the import benchmarks, this call is the one that generates the file.
  if (stat(BigGpx().c_str(), &st) == 0) printf("GPX file: %.1f MB\n", st.st_size / 1e6);
  unlink(BigGpx().c_str());
  auto ratio = [&](const char *name, const char *ours, const char *peer, const char *target) {
    // A side may be absent, for instance when a filter excluded it; the last test avoids a
    // division by zero.
    if (!rep.ms.count(ours) || !rep.ms.count(peer) || rep.ms[peer] <= 0) return;
    printf("%s: ours %.1f ms, peer %.1f ms, ratio ours/peer %.2f (%s)\n", name, rep.ms[ours], rep.ms[peer],
           rep.ms[ours] / rep.ms[peer], target);
  };
  rep.ReportBest("import 100 MB GPX (processes)", "BM_ImportGpxNvGpx", "BM_GpsbabelGpxToGpx", "gpsbabel", "at most 0.5");
  if (g_ours_kb && g_peer_kb)
    printf("peak memory: ours %.1f MB, gpsbabel %.1f MB, ratio %.2f (target below 1)\n", g_ours_kb / 1024.0,
           g_peer_kb / 1024.0, (double)g_ours_kb / g_peer_kb);
  ratio("save 100,000 track points", "BM_SaveTracks100k", "BM_RawFwrite100k", "target under 100 ms");
  return 0;
}
