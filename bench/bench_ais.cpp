// AIS decoding of 1 million sentences over 50,000 MMSIs against gpsdecode on the same file, and
// the CPA check of 2,000 and 20,000 targets against the same check in a plain loop.
#include <benchmark/benchmark.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/cpa.h"
#include "bench/ratio.h"
#include "gps/ais.h"
#include "gps/nmea_parse.h"
#include "gps/nmeaconf.h"
#include "gps/ship.h"

namespace {

// A lower bound, not an exact count: a type 5 message adds two sentences at once, so Generate can
// end at 1,000,001. The rates are therefore computed from g.lines.size().
const int kSentences = 1000000;
const int kMmsis = 50000;

// A message under construction, held as '0' and '1' characters with the most significant bit
// first. The appenders return *this, so a message is one chain of fields in transmission order.
struct Bits {
  std::string b;
  // Appends the low w bits of v. A negative value comes out in two's complement: u(-100, 8)
  // appends 10011100.
  Bits &u(long long v, int w) {
    for (int i = w - 1; i >= 0; i--) b += ((v >> i) & 1) ? '1' : '0';
    return *this;
  }
  // Appends exactly n six-bit characters: a longer text is cut, a shorter one is filled up with 0,
  // the code of '@'. The code is the index in the table ('S' gives 19), so s may hold only
  // characters found there; lower case letters are not.
  Bits &text(const char *s, int n) {
    static const char six[] = "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^- !\"#$%&`()*+,-./0123456789:;<=>?";
    size_t l = strlen(s);
    for (int i = 0; i < n; i++) u(i < (int)l ? strchr(six, s[i]) - six : 0, 6);
    return *this;
  }
  // Turns each six bits into one printable character; *fill is the number of zero bits added to
  // complete the last one. The 424 bits of a type 5 message leave 4 over, so fill is 2 and 71
  // characters result; the 168-bit messages need no fill.
  std::string armour(int *fill) const {
    std::string bits = b;
    *fill = (int)((6 - bits.size() % 6) % 6);
    bits.append(*fill, '0');
    std::string out;
    for (size_t i = 0; i < bits.size(); i += 6) {
      int v = 0;
      for (int k = 0; k < 6; k++) v = v * 2 + (bits[i + k] - '0');
      out += (char)(v < 40 ? v + 48 : v + 56);
    }
    return out;
  }
};

// The checksum is taken over the body alone, without the leading '!' and the '*'. Generate relies
// on the newline at the end to find the sentences again.
std::string Line(const std::string &body) {
  char cs[8];
  snprintf(cs, sizeof cs, "*%02X\n", nmeaSum(body.c_str()));
  return "!" + body + cs;
}

struct Corpus {
  std::string path, empty, text;
  // Offset and length of each sentence in text, without its newline.
  std::vector<std::pair<size_t, size_t>> lines;
} g;

void Generate() {
  srand(7);
  std::string &t = g.text;
  int n = 0, seq = 0;
  while (n < kSentences) {
    uint32_t mmsi = 201000000 + (uint32_t)(rand() % kMmsis) * 7;
    // Of ten messages on average, seven are type 1 and one each is type 18, 24 and 5.
    int k = rand() % 10, fill;
    Bits b;
    if (k < 7) {
      b.u(1, 6).u(0, 2).u(mmsi, 30).u(0, 4).u(rand() % 200 - 100, 8).u(rand() % 300, 10).u(0, 1);
      b.u(rand() % 1000000 + 3000000, 28).u(rand() % 1000000 + 30000000, 27).u(rand() % 3600, 12);
      b.u(rand() % 360, 9).u(0, 6).u(0, 25);
    } else if (k < 8) {
      b.u(18, 6).u(0, 2).u(mmsi, 30).u(0, 8).u(rand() % 300, 10).u(0, 1).u(3000000, 28).u(30000000, 27);
      b.u(rand() % 3600, 12).u(511, 9).u(0, 6).u(0, 29);
    } else if (k < 9) {
      b.u(24, 6).u(0, 2).u(mmsi, 30).u(0, 2).text("SAILOR", 20).u(0, 8);
    } else {
      b.u(5, 6).u(0, 2).u(mmsi, 30).u(0, 2).u(9000000, 30).text("CALLSGN", 7).text("SOME SHIP", 20).u(70, 8);
      b.u(100, 9).u(20, 9).u(5, 6).u(7, 6).u(1, 4).u(0, 20).u(55, 8).text("HAMBURG", 20).u(0, 2);
      std::string p = b.armour(&fill);
      std::string s = std::to_string(seq);
      // The sequence number ties the two parts together. Reusing it after ten messages is
      // harmless, as both parts are written one right after the other.
      seq = (seq + 1) % 10;
      // The first 60 characters are 360 whole bits, so this part has fill 0; the real fill count
      // belongs to the remaining 11 characters.
      t += Line("AIVDM,2,1," + s + ",A," + p.substr(0, 60) + ",0");
      t += Line("AIVDM,2,2," + s + ",A," + p.substr(60) + "," + std::to_string(fill));
      n += 2;
      continue;
    }
    std::string p = b.armour(&fill);
    t += Line("AIVDM,1,1,,B," + p + "," + std::to_string(fill));
    n++;
  }
  for (size_t pos = 0; pos < t.size();) {
    size_t e = t.find('\n', pos);
    g.lines.push_back({pos, e - pos});
    // Needs a newline after the last sentence too: without one, npos + 1 would wrap to 0 and
    // restart the scan.
    pos = e + 1;
  }
  char dir[] = "/tmp/nv-bench-ais-XXXXXX";
  if (!mkdtemp(dir)) return;
  g.path = std::string(dir) + "/ais.nmea";
  g.empty = std::string(dir) + "/empty.nmea";
  FILE *f = fopen(g.path.c_str(), "w");
  if (f) fwrite(t.data(), 1, t.size(), f), fclose(f);
  f = fopen(g.empty.c_str(), "w");
  if (f) fclose(f);
}

// Checksum, cutting, the sentence table and the decoder, as the processing loop runs them.
void BM_OursDecode(benchmark::State &state) {
  for (auto _ : state) {
    static nmea_conf_st conf;
    static ship_st ship;
    static ais_mgr_st mgr;
    static nmea_items_st rec;
    // Set-up and freeing lie inside the timed loop, so they count towards the result.
    nmeaConfSetDefaults(&conf);
    shipInit(&ship, &conf);
    aisMgrInit(&mgr, &conf);
    long ok = 0;
    for (const auto &l : g.lines) {
      const char *s = g.text.data() + l.first;
      if (nmeaCheckSum(s, (int)l.second, 0) != 0 || nmea2Items(s, (int)l.second, 1, &rec) != 0) continue;
      if (nmeaParse(&conf, &ship, &rec) == 0) ok++;
    }
    benchmark::DoNotOptimize(ok);
    aisMgrFree(&mgr);
    shipFree(&ship);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)g.lines.size());
}

double Now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

struct Cost {
  double wall, cpu;  // seconds; cpu: user and system time of the shell and what it ran
};

// A running total over child processes that have ended and been waited for; only the difference of
// two calls says anything about one command.
double ChildCpu() {
  struct rusage u;
  getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec * 1e-6;
}

// A non-zero exit status, as when the shell can't find the program, gives -1 for both times.
Cost Run(const std::string &cmd) {
  double t0 = Now(), c0 = ChildCpu();
  if (system(cmd.c_str()) != 0) return {-1, -1};
  return {Now() - t0, ChildCpu() - c0};
}

// The best of three runs of a whole process, less its start-up on an empty input (the best of
// three too); wall and processor time alike.
Cost ProcessLoop(const std::string &fmt_full, const std::string &fmt_empty) {
  Cost best = {-1, -1}, start = {-1, -1};
  for (int i = 0; i < 3; i++) {
    Cost a = Run(fmt_full), s = Run(fmt_empty);
    if (a.wall < 0 || s.wall < 0) return {-1, -1};
    // Wall and processor minima are kept apart and may come from different runs. With full runs of
    // 900, 850 and 870 ms and empty ones of 12, 10 and 11 ms, the result is 850 - 10 = 840 ms.
    if (best.wall < 0 || a.wall < best.wall) best.wall = a.wall;
    if (best.cpu < 0 || a.cpu < best.cpu) best.cpu = a.cpu;
    if (start.wall < 0 || s.wall < start.wall) start.wall = s.wall;
    if (start.cpu < 0 || s.cpu < start.cpu) start.cpu = s.cpu;
  }
  return {best.wall - start.wall, best.cpu - start.cpu};
}

// ---- CPA check.

struct CpaRig {
  nmea_conf_st conf;
  ship_st ship;
  ais_mgr_st mgr;
  // The same vessels as in mgr, in plain structs for BM_PlainCpa.
  std::vector<cpa_vessel_st> plain;
  explicit CpaRig(int n) {
    memset(&conf, 0, sizeof conf);
    memset(&ship, 0, sizeof ship);
    nmeaConfSetDefaults(&conf);
    conf.LAF |= NMEA_LAF_CPA;
    // These two limits and the own ship's position, speed and course below are repeated as
    // literals in BM_PlainCpa; change both together or the loops no longer check the same case.
    conf.LCPD = 500;
    conf.LCPT = 600;
    conf.now = 1000;
    shipInit(&ship, &conf);
    aisMgrInit(&mgr, &conf);
    ship.now = 1000;
    ship.lat = 54.0;
    ship.lon = 10.0;
    ship.sog = 11;
    ship.cog = 30;
    shipItemSet(&ship, SHIP_I_POS, 1, 3, 0);
    shipItemSet(&ship, SHIP_I_SOG, 1, 3, 0);
    shipItemSet(&ship, SHIP_I_COG, 1, 3, 0);
    // Reseeding gives rigs of equal size the same targets, so both CPA benchmarks work on equal
    // traffic.
    srand(3);
    // Held while the targets are filled in through the pointers from aisGetTarget.
    aisLock(&mgr);
    for (int i = 0; i < n; i++) {
      ais_target_st *t = aisGetTarget(&mgr, 211000000 + i);
      // Spreads the targets over longitudes 6.0 to 13.999 and latitudes 52.5 to 55.499, around the
      // own ship.
      t->lon = 10.0 + (rand() % 8000 - 4000) / 1000.0;
      t->lat = 54.0 + (rand() % 3000 - 1500) / 1000.0;
      t->sog = rand() % 40;
      t->cog = rand() % 360;
      t->heading = t->cog;
      t->to_bow = 50;
      t->to_stern = 10;
      t->to_port = t->to_starboard = 6;
      t->valid = AIS_V_POS | AIS_V_SOG | AIS_V_COG | AIS_V_HDG;
      // Equal to the clock set above, so no target has aged.
      t->last_heard = 1000;
      cpa_vessel_st v;
      memset(&v, 0, sizeof v);
      v.lon = t->lon;
      v.lat = t->lat;
      v.sog = t->sog;
      v.cog = t->cog;
      v.heading = t->heading;
      v.to_bow = 50;
      v.to_stern = 10;
      v.to_port = v.to_starboard = 6;
      plain.push_back(v);
    }
    aisUnlock(&mgr);
  }
  ~CpaRig() {
    aisMgrFree(&mgr);
    shipFree(&ship);
  }
};

void BM_OursCpa(benchmark::State &state) {
  // Built before the loop, so filling in the targets is not timed.
  CpaRig r((int)state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(aisCheckAlarm(&r.conf, &r.ship, &r.mgr));
}

void BM_PlainCpa(benchmark::State &state) {
  CpaRig r((int)state.range(0));
  for (auto _ : state) {
    cpa_vessel_st own;
    memset(&own, 0, sizeof own);
    own.lon = 10.0;
    own.lat = 54.0;
    own.sog = 11;
    own.cog = own.heading = 30;
    own.to_bow = 20;
    own.to_stern = 5;
    own.to_port = own.to_starboard = 5;
    int close = 0;
    for (cpa_vessel_st &v : r.plain) {
      double cpa, cpa_h;
      int32_t tcpa;
      if (SGeoCalcCPA(&own, &v, 600, &cpa, &tcpa, &cpa_h) == 0 && cpa_h <= 500) close++;
    }
    benchmark::DoNotOptimize(close);
  }
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  nmeaCmdPrioInit();
  // Must precede the run: BM_OursDecode reads g, and the process comparison needs the files.
  Generate();
  benchmark::RegisterBenchmark("AIS/ours_decode_1M", BM_OursDecode)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
  benchmark::RegisterBenchmark("AIS/ours_cpa_check", BM_OursCpa)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("AIS/plain_cpa_loop", BM_PlainCpa)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);

  rep.Report("CPA check, 2,000 targets", "AIS/ours_cpa_check/2000", "AIS/plain_cpa_loop/2000", "plain loop",
             "under 2 ms");
  rep.Report("CPA check, 20,000 targets", "AIS/ours_cpa_check/20000", "AIS/plain_cpa_loop/20000", "plain loop",
             nullptr);

  // gpsdecode has no library: both sides run as whole processes over the same file through the
  // same shell, each less its own start-up on an empty file.
  char exe[PATH_MAX];
  // readlink adds no terminator, so the string is built from the returned length. If it fails, "."
  // has no '/' to cut at and the tool is sought relative to the working directory.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string dir = n > 0 ? std::string(exe, (size_t)n) : std::string(".");
  dir = dir.substr(0, dir.rfind('/'));
  std::string tool = dir + "/../tools/aisdump/nv-aisdump";
  Cost gps = ProcessLoop("gpsdecode -u < " + g.path + " > /dev/null 2>&1", "gpsdecode -u < " + g.empty + " > /dev/null 2>&1");
  Cost ours = ProcessLoop(tool + " " + g.path + " > /dev/null 2>&1", tool + " " + g.empty + " > /dev/null 2>&1");
  // Stays -1 if the decode benchmark has no result, for instance when filtered out; the last line
  // is then not printed. The reporter's milliseconds become seconds to match Cost.
  double inproc = -1;
  std::string k = rep.Find("AIS/ours_decode_1M");
  if (!k.empty()) inproc = rep.ms.at(k) / 1e3;
  double count = (double)g.lines.size();
  printf("\n%zu AIS sentences over %d MMSIs, %.1f MB\n", g.lines.size(), kMmsis, g.text.size() / 1e6);
  if (gps.wall > 0)
    printf("gpsdecode -u (JSON out): %.0f ms wall, %.0f ms processor, %.0f sentences/s\n", gps.wall * 1e3,
           gps.cpu * 1e3, count / gps.wall);
  if (ours.wall > 0)
    printf("nv-aisdump (JSON out):   %.0f ms wall, %.0f ms processor, %.0f sentences/s\n", ours.wall * 1e3,
           ours.cpu * 1e3, count / ours.wall);
  // Both sides as whole processes, each less its own start-up, both writing JSON to /dev/null.
  if (ours.wall > 0 && gps.wall > 0 && ours.cpu > 0 && gps.cpu > 0)
    printf("AIS end to end, nv-aisdump vs gpsdecode -u: ours / peer %.3f wall, %.3f processor (%.1fx its "
           "sentences/s; target 3x, ratio at most 0.333)\n",
           ours.wall / gps.wall, ours.cpu / gps.cpu, gps.wall / ours.wall);
  else
    printf("AIS end to end, nv-aisdump vs gpsdecode -u: not measured\n");
  if (inproc > 0 && gps.wall > 0)
    printf("AIS decoding only (in process) vs gpsdecode -u: %.0f ms, ours / peer %.3f (%.1fx its sentences/s)\n",
           inproc * 1e3, inproc / gps.wall, gps.wall / inproc);
  unlink(g.path.c_str());
  unlink(g.empty.c_str());
  // rmdir removes only an empty folder, so both files go first.
  rmdir(g.path.substr(0, g.path.rfind('/')).c_str());
  return 0;
}
