// Parsing and deriving 1 million mixed NMEA 0183 sentences: our input step, parsers and
// derivation pass against a bare pass that only cuts the lines and checks each checksum (the
// floor), and against pynmea2 and nmea-simple (node) parsing the same file.
#include <benchmark/benchmark.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "base/emq.h"
#include "base/magvar.h"
#include "bench/ratio.h"
#include "gps/calc.h"
#include "gps/n2k_parse.h"
#include "gps/nmea_parse.h"
#include "gps/nmeaconf.h"
#include "gps/ship.h"
#include "gps/cport.h"

namespace {

// Times the parsing of one generated file of sentences by our code, by a bare line cutter and by
// two script parsers run as separate processes. Generate fills g with the text, the data time of
// each line and a copy on disk; the benchmarks walk the text in memory and the peers read the
// copy. main sets up the parser's tables, generates, runs three rounds and prints each side's
// best. The scripts time themselves and print four numbers that RunPeer reads back in the same
// order.
const int kLines = 1000000;
// Carries the count from BM_Ours to the summary that main prints.
double g_mag_evals;

struct Corpus {
  std::string text;                 // the whole file
  // One entry per line of text, in the same order; BM_Ours indexes it by line number.
  std::vector<int64_t> second;      // data time of each line
  std::string path, dir;
} g;

// The checksum covers the body alone, without the leading $ and the *. A body becomes $body*XX
// with two hex digits and a line end of CR and LF.
std::string Sum(const std::string &body) {
  char cs[8];
  snprintf(cs, sizeof cs, "*%02X", nmeaSum(body.c_str()));
  return "$" + body + cs + "\r\n";
}

// A day at sea: one burst of instrument sentences per second, the ship moving at 6 knots.
void Generate() {
  char buf[512];
  double lat = 47.5, lon = -4.5;
  int64_t t0 = 1767225600;  // 2026-01-01
  unsigned r = 12345;
  // A small generator with a fixed seed, so every run gets the same sentences on any machine. The
  // unsigned product wraps around by design, and the shift drops the lowest bits, which vary
  // least.
  auto rnd = [&] { return (r = r * 1103515245u + 12345u) >> 8; };
  int n = 0;
  // Five seconds give 5 x 9 + 3 = 48 lines, so a million lines cover 104,167 seconds, about 29
  // hours; the last burst is cut off when the count is reached.
  for (int64_t s = 0; n < kLines; s++) {
    int64_t t = t0 + s;
    time_t tt = (time_t)t;
    struct tm tm;
    gmtime_r(&tt, &tm);
    double cog = 225 + (rnd() % 200) / 10.0, sog = 6 + (rnd() % 100) / 100.0;
    // Knots become metres per second and then degrees, at 111,120 m to a degree: 6 knots are 3.09
    // m, or about 0.000028 degrees, in a second. The longitude step is divided by the cosine of
    // the latitude, as meridians draw together away from the equator.
    lat += sog * 1852 / 3600 * cos(cog * M_PI / 180) / 111120.0;
    lon += sog * 1852 / 3600 * sin(cog * M_PI / 180) / (111120.0 * cos(lat * M_PI / 180));
    double la = fabs(lat), lo = fabs(lon);
    char ns = lat < 0 ? 'S' : 'N', ew = lon < 0 ? 'W' : 'E';
    char hms[40], dmy[40], slat[40], slon[40];
    snprintf(hms, sizeof hms, "%02d%02d%02d.00", tm.tm_hour, tm.tm_min, tm.tm_sec);
    snprintf(dmy, sizeof dmy, "%02d%02d%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);
    // Degrees and minutes run together, with the hemisphere included: 47.5 becomes 4730.0000,N and
    // a longitude of -4.5 becomes 00430.0000,W. One %s in the sentences below therefore fills two
    // fields.
    snprintf(slat, sizeof slat, "%02d%07.4f,%c", (int)la, (la - (int)la) * 60, ns);
    snprintf(slon, sizeof slon, "%03d%07.4f,%c", (int)lo, (lo - (int)lo) * 60, ew);
    double hdg = fmod(cog + 5 + (rnd() % 40) / 10.0, 360);
    std::vector<std::string> burst;
    snprintf(buf, sizeof buf, "GPRMC,%s,A,%s,%s,%.1f,%.1f,%s,1.2,W,A", hms, slat, slon, sog, cog, dmy);
    burst.push_back(buf);
    snprintf(buf, sizeof buf, "GPGGA,%s,%s,%s,1,09,0.9,12.3,M,48.0,M,,", hms, slat, slon);
    burst.push_back(buf);
    // The magnetic course is the true one plus 1.2, in keeping with the 1.2 W variation sent in
    // RMC and HDG.
    snprintf(buf, sizeof buf, "GPVTG,%.1f,T,%.1f,M,%.1f,N,%.1f,K,A", cog, fmod(cog + 1.2, 360), sog, sog * 1.852);
    burst.push_back(buf);
    snprintf(buf, sizeof buf, "HCHDG,%.1f,,,1.2,W", fmod(hdg + 1.2, 360));
    burst.push_back(buf);
    snprintf(buf, sizeof buf, "HEHDT,%.1f,T", hdg);
    burst.push_back(buf);
    snprintf(buf, sizeof buf, "IIVHW,%.1f,T,%.1f,M,%.2f,N,%.2f,K", hdg, fmod(hdg + 1.2, 360), sog - 0.3, (sog - 0.3) * 1.852);
    burst.push_back(buf);
    snprintf(buf, sizeof buf, "IIMWV,%.1f,R,%.1f,N,A", 30 + (rnd() % 300) / 10.0, 12 + (rnd() % 80) / 10.0);
    burst.push_back(buf);
    snprintf(buf, sizeof buf, "SDDBT,%.1f,f,%.1f,M,%.1f,F", 40.0, 12.2 + (rnd() % 50) / 10.0, 6.6);
    burst.push_back(buf);
    snprintf(buf, sizeof buf, "IIMTW,%.1f,C", 11.5 + (rnd() % 10) / 10.0);
    burst.push_back(buf);
    // Satellite sentences come only every fifth second, with fixed contents.
    if (s % 5 == 0) {
      burst.push_back("GPGSA,A,3,04,05,09,12,,,,,,,,,2.5,1.3,2.1");
      burst.push_back("GPGSV,2,1,08,04,40,083,46,05,17,308,41,09,07,344,39,12,22,228,45");
      burst.push_back("GPGSV,2,2,08,14,60,120,48,18,33,041,40,22,12,280,30,25,05,170,22");
    }
    for (auto &b : burst) {
      if (n >= kLines) break;
      g.text += Sum(b);
      g.second.push_back(t);
      n++;
    }
  }
  char dir[] = "/tmp/nvbench.XXXXXX";
  if (!mkdtemp(dir)) return;
  g.dir = dir;
  g.path = g.dir + "/mixed.nmea";
  // Binary mode keeps the CR and LF as they are, so the peers read the very bytes that are in
  // memory.
  FILE *f = fopen(g.path.c_str(), "wb");
  if (f) {
    fwrite(g.text.data(), 1, g.text.size(), f);
    fclose(f);
  }
}

// The floor: cut the text into lines and check each checksum.
void BM_Floor(benchmark::State &state) {
  long ok = 0;
  for (auto _ : state) {
    ok = 0;
    const char *p = g.text.data(), *end = p + g.text.size();
    while (p < end) {
      const char *nl = (const char *)memchr(p, '\n', end - p);
      if (!nl) nl = end;
      // The length leaves out the LF but still includes the CR. A line counts when the check
      // returns 0.
      ok += nmeaCheckSum(p, (int)(nl - p), 0) == 0;
      p = nl + 1;
    }
    benchmark::DoNotOptimize(ok);
  }
  state.counters["lines ok"] = (double)ok;
  state.SetItemsProcessed(state.iterations() * kLines);
}

// Ours: every line as the processing loop handles it: input step, parser and derivation pass
// under the own-ship mutex.
void BM_Ours(benchmark::State &state) {
  // Static, so these structures start zeroed and stay off the stack.
  static nmea_conf_st conf;
  static comm_mgr_st mgr;
  static ship_st ship;
  static nmea_items_st rec;
  long ok = 0;
  int64_t mag = 0;
  for (auto _ : state) {
    // Each pass starts from a fresh configuration and ship; setting them up and freeing them stay
    // outside the timing.
    state.PauseTiming();
    memset(&conf, 0, sizeof conf);
    nmeaConfSetDefaults(&conf);
    // Set after the memset, which would wipe it, and before shipInit receives the configuration.
    conf.port_mgr = &mgr;
    shipInit(&ship, &conf);
    emq_event_st ev;
    memset(&ev, 0, sizeof ev);
    // The loop copies a line and its closing zero in here without a length test, so this must stay
    // larger than the longest generated sentence.
    ev.capacity = 512;
    ev.data = (uint8_t *)malloc(ev.capacity);
    // The counter is read before and after the pass and the difference taken, so evaluations made
    // earlier do not count.
    int64_t mag0 = nmeaCalcMagCount();
    ok = 0;
    state.ResumeTiming();
    const char *p = g.text.data(), *end = p + g.text.size();
    size_t i = 0;
    while (p < end) {
      const char *nl = (const char *)memchr(p, '\n', end - p);
      if (!nl) nl = end;
      size_t len = (size_t)(nl + 1 - p);
      // A last line without LF has nothing at nl, so the byte that was added for it is taken off
      // again.
      if (nl == end) len--;
      memcpy(ev.data, p, len);
      ev.data[len] = 0;
      ev.length = (uint16_t)len;
      ev.kind = NMEA_EVT_DATA;
      ev.source = 1;
      // Empties the record so that nothing from the previous sentence is left in it.
      nmeaItemsClear(&rec);
      // A line that the input step does not accept is neither parsed nor counted, yet i still
      // moves on below.
      if (nmeaProcessEvent(&ev, &rec) == 0) {
        shipLock(&ship);
        // The clock follows the sentences, not the wall: ship and configuration both take the
        // second at which the line was generated.
        ship.now = conf.now = g.second[i];
        // Compares with the whole mask, so a talker that shares only some of its bits goes to the
        // NMEA 0183 parser.
        if ((rec.talker & NMEA_TALKER_N2K) == NMEA_TALKER_N2K) n2kParse(&conf, &ship, &rec);
        else nmeaParse(&conf, &ship, &rec);
        // The derivation runs after each parsed sentence unless the parser or the input step has
        // set the lowest bit of ctl.
        if (!(rec.ctl & 1)) nmeaCalc(&conf);
        shipUnlock(&ship);
        ok++;
      }
      p = nl + 1;
      // Advances for refused lines as well, or g.second would fall out of step with the text.
      i++;
    }
    state.PauseTiming();
    mag = nmeaCalcMagCount() - mag0;
    free(ev.data);
    shipFree(&ship);
    state.ResumeTiming();
  }
  state.counters["lines ok"] = (double)ok;
  state.counters["magnetic evaluations"] = (double)mag;
  g_mag_evals = (double)mag;
  state.SetItemsProcessed(state.iterations() * kLines);
}

// A loop time of -1 means not measured; the choice of the best round and the printout both test
// for a loop above 0.
struct Peer {
  double loop = -1, startup = -1;
  long ok = 0, bad = 0;
};

// Prints parsed, refused, loop time and import time, the order that RunPeer scans. Opening and
// reading the file fall within the loop time, the import does not.
const char *kPy = R"PY(
import sys, time
t0 = time.perf_counter()
import pynmea2
t1 = time.perf_counter()
ok = bad = 0
with open(sys.argv[1], encoding="ascii") as f:
    for line in f:
        try:
            pynmea2.parse(line.rstrip("\r\n"), check=True)
            ok += 1
        except Exception:
            bad += 1
t2 = time.perf_counter()
print(ok, bad, t2 - t1, t1 - t0)
)PY";

// Takes the folder of the installed module first and the sentence file second. It prints the same
// four values as the Python script, with nanoseconds turned into seconds.
const char *kJs = R"JS(
const t0 = process.hrtime.bigint();
const nmea = require(process.argv[2] + '/node_modules/nmea-simple');
const fs = require('fs');
const t1 = process.hrtime.bigint();
let ok = 0, bad = 0;
for (const line of fs.readFileSync(process.argv[3], 'latin1').split('\n')) {
  if (!line) continue;
  try { nmea.parseNmeaSentence(line.replace(/\r$/, '')); ok++; } catch (e) { bad++; }
}
const t2 = process.hrtime.bigint();
console.log(ok, bad, Number(t2 - t1) / 1e9, Number(t1 - t0) / 1e9);
)JS";

// Seconds on the monotonic clock, which setting the system time does not disturb; only differences
// mean anything.
double Now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// Runs a peer; its loop time comes from the peer itself, its start-up (interpreter, imports)
// is the rest of the process's wall time and is reported apart.
Peer RunPeer(const std::string &cmd) {
  Peer r;
  double t0 = Now();
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return r;
  double loop = -1, imp = 0;
  // Anything but four numbers, such as no output from a script that failed, counts as not
  // measured.
  if (fscanf(p, "%ld %ld %lf %lf", &r.ok, &r.bad, &loop, &imp) != 4) loop = -1;
  // Waits for the process to end, so the wall time includes its shutdown.
  int rc = pclose(p);
  double wall = Now() - t0;
  if (rc == 0 && loop > 0) {
    // With a wall time of 12.0 s and a loop of 11.5 s, start-up is given as 0.5 s. After a failed
    // exit both stay at -1.
    r.loop = loop;
    r.startup = wall - loop;
  }
  return r;
}

// The node peer's folder, installed by scripts/setup; "" when it is not there (the peer is left out).
std::string NodeModules() {
  std::string dir = NV_SOURCE_DIR "/.cache/bench-npm";
  struct stat st;
  return stat((dir + "/node_modules/nmea-simple/package.json").c_str(), &st) == 0 ? dir : "";
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  // Both set-ups come before the rounds because BM_Ours does not call them itself.
  nmeaCmdPrioInit();
  geomag_init();
  // Comes before the scripts are written, as it makes the folder they go into.
  Generate();
  std::string py = g.dir + "/peer.py", js = g.dir + "/peer.js";
  FILE *f = fopen(py.c_str(), "w");
  if (f) fputs(kPy, f), fclose(f);
  f = fopen(js.c_str(), "w");
  if (f) fputs(kJs, f), fclose(f);

  // One iteration is one pass over all the lines, so each round adds a single pass and the
  // counters describe exactly one.
  benchmark::RegisterBenchmark("NMEA/floor_cut_checksum", BM_Floor)->Unit(benchmark::kMillisecond)->Iterations(1);
  benchmark::RegisterBenchmark("NMEA/ours_parse_derive", BM_Ours)->Unit(benchmark::kMillisecond)->Iterations(1);
  BestReporter rep;

  // Three rounds, each of the floor, ours and the peers one after another; every side keeps its
  // best round, so load that comes and goes falls on all of them alike.
  auto best = [](Peer a, Peer b) { return (b.loop > 0 && (a.loop <= 0 || b.loop < a.loop)) ? b : a; };
  std::string mods = NodeModules();
  Peer pyn, node;
  for (int round = 0; round < 3; round++) {
    benchmark::RunSpecifiedBenchmarks(&rep);
    pyn = best(pyn, RunPeer("/usr/bin/python3 " + py + " " + g.path));
    if (!mods.empty()) node = best(node, RunPeer("node " + js + " " + mods + " " + g.path));
  }

  double floor_ms = rep.best["NMEA/floor_cut_checksum"], ours_ms = rep.best["NMEA/ours_parse_derive"];
  // Half a second for the million lines gives 2,000,000 lines per second; a missing time gives 0
  // instead of a division by zero.
  auto lps = [](double sec) { return sec > 0 ? kLines / sec : 0.0; };
  double ours_s = ours_ms / 1e3;
  printf("\n%d mixed sentences (RMC GGA VTG HDG HDT VHW MWV DBT MTW GSA GSV), %.1f MB\n", kLines,
         g.text.size() / 1e6);
  printf("%-34s %12s %14s %10s\n", "pass", "time", "lines/s", "ours/peer");
  printf("%-34s %9.1f ms %14.0f %9.2fx\n", "floor: cut lines + checksum", floor_ms, lps(floor_ms / 1e3),
         ours_ms / floor_ms);
  printf("%-34s %9.1f ms %14.0f %10s\n", "ours: input, parse, derive", ours_ms, lps(ours_s), "-");
  // Shows the ratio both ways: 0.5 s for ours against 20 s for the peer prints 0.025x and 40x its
  // lines per second.
  if (pyn.loop > 0)
    printf("%-34s %9.1f ms %14.0f %9.3fx  (%.0fx its lines/s; start-up %.2f s not counted, %ld parsed, %ld refused)\n",
           "pynmea2 parse(check=True)", pyn.loop * 1e3, lps(pyn.loop), ours_s / pyn.loop, pyn.loop / ours_s,
           pyn.startup, pyn.ok, pyn.bad);
  else
    printf("%-34s not measured\n", "pynmea2");
  if (node.loop > 0)
    printf("%-34s %9.1f ms %14.0f %9.3fx  (%.0fx its lines/s; start-up %.2f s not counted, %ld parsed, %ld refused)\n",
           "nmea-simple (node)", node.loop * 1e3, lps(node.loop), ours_s / node.loop, node.loop / ours_s, node.startup,
           node.ok, node.bad);
  else
    printf("%-34s not measured (not installed: run scripts/setup)\n", "nmea-simple (node)");
  printf("targets: ours within 8x of the floor; at least 30x pynmea2's lines per second\n");
  printf("magnetic-model evaluations in one pass of ours: %.0f (after each move of 1 degree or 2 minutes)\n",
         g_mag_evals);
  printf("times: each side's best of three alternating rounds; the peers time their own loop over the file\n");
  benchmark::Shutdown();
  // The files go first, since rmdir removes only an empty folder.
  unlink(py.c_str());
  unlink(js.c_str());
  unlink(g.path.c_str());
  rmdir(g.dir.c_str());
  return 0;
}
