// Benchmarks of tide prediction: a year of 10-minute levels and a year of events for one station with 100 constituents, beside a plain loop over the same year's tables (the floor), and loading the whole database.
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "ratio.h"
#include "tides/tidemgr.h"

namespace {

const int64_t kYear = 1830297600;  // 2028-01-01 00:00 UTC
const int64_t kYearEnd = kYear + 366LL * 86400;
const int kStep = 600;

std::string DbPath() { return std::string(NV_BINARY_DIR) + "/resources/tides/tides.tcd"; }

struct Rig {
  conf_st conf{};
  tide_mgr_st mgr{};
  tide_station_st *st = nullptr;
  bool ok = false;
  Rig() {
    conf.depth_unit = 1, conf.speed_unit = 3, conf.clock_unit = 2, conf.tide_time_zone = 1;
    TDMInit(&mgr, &conf, DbPath().c_str());
    if (TDMLoad(&mgr)) return;
    for (int i = 0; i < mgr.num_stations; i++)
      if (!strcmp(mgr.stations[i].name, "Anchorage, Knik Arm, Cook Inlet, Alaska") && TDMLoadRecord(&mgr, i) == 0)
        st = TDMGetCurrent(&mgr);
    if (!st || st->harm.count < 100) return;
    st->harm.count = 100;  // the first 100 of its constituents
    ok = true;
  }
  ~Rig() { TDMFree(&mgr, 1); }
};

Rig *rig;

void BM_YearOfLevels(benchmark::State &state) {
  tide_station_st *st = rig->st;
  double sum = 0;
  for (auto _ : state) {
    for (int64_t t = kYear; t < kYearEnd; t += kStep) sum += intTDGetTideLevel(st, t, 1);
    benchmark::DoNotOptimize(sum);
  }
}

// The floor: the same constituents summed with the year's tables, nothing else.
void BM_YearOfLevelsFloor(benchmark::State &state) {
  tide_const_set_st *h = &rig->st->harm;
  intTDConstSetYear(h, 2028);
  const int n = h->count;
  std::vector<double> amp(h->amp_year, h->amp_year + n), arg(h->arg_year, h->arg_year + n), sp(n);
  for (int i = 0; i < n; i++) sp[i] = h->consts[i].speed;
  const double datum = h->datum;
  const int64_t epoch = h->epoch;
  double sum = 0;
  for (auto _ : state) {
    for (int64_t t = kYear; t < kYearEnd; t += kStep) {
      const double s = (double)(t - epoch);
      double v = datum;
      for (int i = 0; i < n; i++) v += amp[i] * cos(sp[i] * s + arg[i]);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
}

void BM_YearOfEvents(benchmark::State &state) {
  tide_station_st *st = rig->st;
  int n = 0;
  for (auto _ : state) {
    TDFreeEvents(st);
    if (TDGetTideEvents(st, kYear, kYearEnd)) state.SkipWithError("events failed");
    n = st->num_events;
  }
  state.counters["events"] = n;
}

// The tide part alone: a position that is not finite gives no sun and moon events.
void BM_YearOfTideEvents(benchmark::State &state) {
  tide_station_st *st = rig->st;
  const double lat = st->lat;
  st->lat = NAN;
  int n = 0;
  for (auto _ : state) {
    TDFreeEvents(st);
    if (TDGetTideEvents(st, kYear, kYearEnd)) state.SkipWithError("events failed");
    n = st->num_events;
  }
  st->lat = lat;
  TDFreeEvents(st);
  state.counters["events"] = n;
}

void BM_LoadDatabase(benchmark::State &state) {
  conf_st conf{};
  int n = 0;
  for (auto _ : state) {
    tide_mgr_st mgr{};
    TDMInit(&mgr, &conf, DbPath().c_str());
    if (TDMLoad(&mgr)) state.SkipWithError("load failed");
    n = mgr.num_stations;
    TDMFree(&mgr, 1);
  }
  state.counters["stations"] = n;
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  rig = new Rig;
  if (!rig->ok) {
    fprintf(stderr, "bench_tides: %s or its 100-constituent station cannot be used\n", DbPath().c_str());
    return 1;
  }
  benchmark::RegisterBenchmark("Tide/YearOfLevels", BM_YearOfLevels)->Unit(benchmark::kMillisecond)->Repetitions(5);
  benchmark::RegisterBenchmark("Tide/YearOfLevelsFloor", BM_YearOfLevelsFloor)->Unit(benchmark::kMillisecond)->Repetitions(5);
  benchmark::RegisterBenchmark("Tide/YearOfEvents", BM_YearOfEvents)->Unit(benchmark::kMillisecond)->Repetitions(3);
  benchmark::RegisterBenchmark("Tide/YearOfTideEvents", BM_YearOfTideEvents)->Unit(benchmark::kMillisecond)->Repetitions(3);
  benchmark::RegisterBenchmark("Tide/LoadDatabase", BM_LoadDatabase)->Unit(benchmark::kMillisecond)->Repetitions(3);
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  printf("\n");
  rep.Report("a year of 10-minute levels, 100 constituents", "Tide/YearOfLevels/repeats:5_median",
             "Tide/YearOfLevelsFloor/repeats:5_median", "plain loop", "<= 1.2");
  const std::string ev = rep.Find("Tide/YearOfEvents/repeats:3_median"), ld = rep.Find("Tide/LoadDatabase/repeats:3_median");
  // The target is a time, which the machine's load moves; the plain loop of this run, under much
  // the same load, is a yardstick that moves with it.
  const std::string fl = rep.Find("Tide/YearOfLevelsFloor/repeats:5_median");
  if (!ev.empty()) {
    printf("a year of events (tides, sun and moon): %.3f %s (target < 50 ms)", rep.ms.at(ev), rep.unit.at(ev).c_str());
    if (!fl.empty() && rep.ms.at(fl) > 0 && rep.unit.at(fl) == rep.unit.at(ev))
      printf("; %.2f of this run's plain loop over a year of 10-minute levels", rep.ms.at(ev) / rep.ms.at(fl));
    printf("\n");
  }
  if (!ld.empty()) printf("TDMLoad of the whole database, the probe included: %.3f %s\n", rep.ms.at(ld), rep.unit.at(ld).c_str());
  delete rig;
  return 0;
}
