// The AIS list's refresh of 2,000 targets (snapshot, re-sort by CPA, the texts of the 30 visible
// rows) against copying the same entries and std::stable_sort on them; and the waypoint page's
// refill and sort of 10,000 waypoints against std::sort of the slot array.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/bv.h"
#include "base/conf.h"
#include "bench/ratio.h"
#include "gps/ais.h"
#include "gps/nmeaconf.h"
#include "gps/ship.h"
#include "routes/records.h"
#include "routes/rtwpmgr.h"
#include "routes/waypoint.h"
#include "ship/aistable.h"
#include "ship/shiploop.h"
#include "uirules/aisrows.h"
#include "uirules/rwprows.h"

namespace {

// Times two list refreshes against plain standard-library sorts of the same data. main builds one
// AisRig and one WptRig, publishes them through the globals ais and wpts, and then runs the
// benchmarks, which work on those shared rigs. AisRig makes its targets on the instrument side and
// carries them through a record file into the table that the snapshots are taken from. The part
// benchmarks time single steps of the AIS refresh on the same rig, so the steps can be set against
// the whole. Both rigs seed rand with a fixed number, which keeps the data repeatable with one C
// library.
const int kTargets = 2000;
const int kVisible = 30;
const int kWaypoints = 10000;

// ---- the AIS list ----

struct AisRig {
  conf_st conf{};
  nmea_conf_st nconf{};
  ship_st ship{};
  ais_mgr_st mgr{};
  ais_table_st table{};
  ship_loop_st loop{};
  // Stays false through every early return of the constructor; the two whole-refresh benchmarks
  // then skip with an error.
  bool ok = false;

  AisRig() {
    conf.distance_unit = 1;
    conf.lat_limit = 85;
    nmeaConfSetDefaults(&nconf);
    // The same 1000 goes into each target's last_heard below, so on this clock no target has aged.
    nconf.now = nconf.cur_time = 1000;
    if (shipInit(&ship, &nconf) != 0 || aisMgrInit(&mgr, &nconf) != 0) return;
    srand(5);
    aisLock(&mgr);
    for (int i = 0; i < kTargets; i++) {
      ais_target_st *t = aisGetTarget(&mgr, 211000000 + i);
      if (!t) break;
      // rand() % 8000 - 4000 gives -4000 to 3999, so longitudes run from 6.0 to 13.999; latitudes
      // likewise run from 52.5 to 55.499, around the own ship at 54 north, 10 east.
      t->lon = 10.0 + (rand() % 8000 - 4000) / 1000.0;
      t->lat = 54.0 + (rand() % 3000 - 1500) / 1000.0;
      t->sog = rand() % 40;
      t->cog = rand() % 360;
      t->heading = t->cog;
      t->to_bow = 50;
      t->to_stern = 10;
      t->to_port = t->to_starboard = 6;
      t->valid = AIS_V_POS | AIS_V_SOG | AIS_V_COG | AIS_V_HDG;
      t->last_heard = 1000;
    }
    aisUnlock(&mgr);
    if (commAisInit(&table, &conf) != 0 || shipLoopInit(&loop, nullptr, &table, &conf) != 0) return;
    // Must follow both the filling of mgr and the set-up of table, since it copies from the one
    // into the other.
    if (cross() != 0) return;
    ship_view_st *d = &loop.drawn;
    // The own ship's position and motion are set by hand, under the view's lock, because no
    // instrument feeds this rig.
    shipViewLock(d);
    d->lat = 54.0;
    d->lon = 10.0;
    d->sog = 11;
    d->cog = 30;
    d->cpa_dist = 500;
    d->cpa_time = 600;
    bm_bit_set(&d->valid, SHIP_V_POS);
    bm_bit_set(&d->valid, SHIP_V_SOG);
    bm_bit_set(&d->valid, SHIP_V_COG);
    shipViewUnlock(d);
    shipLoopClearFlags(&loop, SHIP_L_LOST | SHIP_L_STALE);
    int n = 0;
    ais_entry_st *e = aisGetShips(&loop, &n);
    // Demands the full count: a target lost in the manager, the file or the table leaves the rig
    // unusable instead of timing a shorter list.
    ok = e && n == kTargets;
    free(e);
  }
  // Frees in the reverse order of the set-up, as the loop was given a pointer to table and the
  // manager one to nconf. It also runs after an early return, when later members still hold their
  // zero initialisers.
  ~AisRig() {
    shipLoopFree(&loop);
    commAisFree(&table);
    aisMgrFree(&mgr);
    shipFree(&ship);
  }
  // The instrument side's targets into the chart side's table, through a record file as the
  // exchange writes them.
  int cross() {
    // A writable array, because mkstemp puts the chosen name in place of the X's.
    char path[] = "/tmp/nv-bench-lists-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return -1;
    close(fd);
    bv_st s;
    memset(&s, 0, sizeof s);
    int rc = bv_fopen_write2(&s, path, 0);
    if (rc == 0) {
      aisWriteInitial(&mgr, &s);
      // The result of closing counts too: if the file was not completed, the reading half is
      // skipped.
      rc = bv_fclose2(&s, 0);
    }
    if (rc == 0) {
      memset(&s, 0, sizeof s);
      rc = bv_fopen_read(&s, path);
      if (rc == 0) {
        // The end of the records, or a record whose type is not 5, leaves the loop with rc still
        // 0; only a failing commAisRead makes it an error. A short file therefore shows up in the
        // constructor's count of the targets.
        while (bv_read_record2(&s, -1) == 0) {
          int32_t type;
          if (bv_load_int32(&s, &type) != 0 || type != 5) break;
          if ((rc = commAisRead(&table, &s)) != 0) break;
        }
        bv_fclose2(&s, 0);
      }
    }
    unlink(path);
    return rc;
  }
};

// Benchmark functions receive nothing but the State, so the rig reaches them through this pointer
// to main's local object.
AisRig *ais;

// As the list's refresh runs it: a new snapshot, the row index sorted by CPA, the visible texts.
void BM_OursAisRefresh(benchmark::State &state) {
  if (!ais->ok) {
    state.SkipWithError("no targets");
    return;
  }
  ais_sort_st sort = {5, 0};
  // Declared outside the loop so that its memory is reused; after the first pass resize has
  // nothing to allocate.
  std::vector<int32_t> rows;
  for (auto _ : state) {
    int n = 0;
    ais_entry_st *e = aisGetShips(&ais->loop, &n);
    rows.resize((size_t)n);
    // The sort permutes this index and leaves the entries where they are, so each pass has to
    // start again from 0, 1, 2 and so on.
    for (int i = 0; i < n; i++) rows[(size_t)i] = i;
    AisSortRows(e, rows.data(), n, &sort);
    size_t chars = 0;
    for (int r = 0; r < kVisible && r < n; r++)
      for (int c = 0; c < AIS_COLUMNS; c++) chars += AisCellText(&ais->conf, &e[rows[(size_t)r]], c, 0).size();
    // Using the summed lengths keeps the compiler from dropping the work on the texts.
    benchmark::DoNotOptimize(chars);
    free(e);
  }
}

// The floor: a copy of the same entries and a stable sort of them by CPA.
void BM_FloorAisRefresh(benchmark::State &state) {
  if (!ais->ok) {
    state.SkipWithError("no targets");
    return;
  }
  int n = 0;
  // Taken once, outside the timing: the floor pays for copying and sorting, not for making the
  // snapshot.
  ais_entry_st *src = aisGetShips(&ais->loop, &n);
  std::vector<ais_entry_st> copy;
  for (auto _ : state) {
    // Copying afresh each time restores the unsorted order; otherwise every pass after the first
    // would sort sorted data.
    copy.assign(src, src + n);
    std::stable_sort(copy.begin(), copy.end(), [](const ais_entry_st &a, const ais_entry_st &b) {
      return a.cpa < b.cpa;
    });
    benchmark::DoNotOptimize(copy.data());
  }
  free(src);
}

// The refresh's three parts alone, to show where its time goes.
void BM_PartSnapshot(benchmark::State &state) {
  for (auto _ : state) {
    int n = 0;
    ais_entry_st *e = aisGetShips(&ais->loop, &n);
    benchmark::DoNotOptimize(e);
    free(e);
  }
}

// The snapshot after every fix of a moving own ship: each target's CPA worked out again.
void BM_PartSnapshotOwnMoving(benchmark::State &state) {
  ship_view_st *d = &ais->loop.drawn;
  int fix = 0;
  for (auto _ : state) {
    shipViewLock(d);
    // The latitude differs from the one before at every pass: 54.00001 at the first, 54.00099 at
    // the 99th, back to 54.0 at the 100th.
    d->lat = 54.0 + 1e-5 * (++fix % 100);
    shipViewUnlock(d);
    int n = 0;
    ais_entry_st *e = aisGetShips(&ais->loop, &n);
    benchmark::DoNotOptimize(e);
    free(e);
  }
  // Puts the own ship back, since later benchmarks share this rig.
  shipViewLock(d);
  d->lat = 54.0;
  shipViewUnlock(d);
}

// Sorts one snapshot again and again; refilling the index is timed with the sort, just as in the
// whole refresh.
void BM_PartSortByCpa(benchmark::State &state) {
  int n = 0;
  ais_entry_st *e = aisGetShips(&ais->loop, &n);
  ais_sort_st sort = {5, 0};
  std::vector<int32_t> rows((size_t)n);
  for (auto _ : state) {
    for (int i = 0; i < n; i++) rows[(size_t)i] = i;
    AisSortRows(e, rows.data(), n, &sort);
    benchmark::DoNotOptimize(rows.data());
  }
  free(e);
}

// Takes the first 30 entries in snapshot order, without the sorted index, so the number of texts
// equals the refresh's but the rows may be others.
void BM_PartVisibleTexts(benchmark::State &state) {
  int n = 0;
  ais_entry_st *e = aisGetShips(&ais->loop, &n);
  for (auto _ : state) {
    size_t chars = 0;
    for (int r = 0; r < kVisible && r < n; r++)
      for (int c = 0; c < AIS_COLUMNS; c++) chars += AisCellText(&ais->conf, &e[r], c, 0).size();
    benchmark::DoNotOptimize(chars);
  }
  free(e);
}

// ---- the waypoint page ----

struct WptRig {
  conf_st conf{};
  rtwpmgr_st *mgr = nullptr;
  WptRig() {
    conf.lat_limit = 75;
    conf.distance_unit = 1;
    conf.position_format = 2;
    mgr = (rtwpmgr_st *)calloc(1, sizeof(rtwpmgr_st));
    if (!mgr) return;
    RWPMgrInit(mgr, &conf);
    srand(9);
    char name[32];
    for (int i = 0; i < kWaypoints; i++) {
      // Longitudes run from -170 to 169.999 and latitudes from -70 to 69.999, inside the lat_limit
      // of 75.
      wpoint_st *w = RWPMgrWaypointAdd(mgr, -170 + (rand() % 340000) / 1000.0, -70 + (rand() % 140000) / 1000.0);
      if (!w) break;
      // 10,000 draws from 100,000 possible names leave some duplicates, so the sorts also meet
      // equal keys.
      snprintf(name, sizeof name, "WP%05d", rand() % 100000);
      GWptSetText(w, 1, name);
      // Both waypoint benchmarks collect their slots by this tag; a waypoint without it would drop
      // out of them.
      GWptAddTag(mgr, w, "passage", 0);
    }
  }
  ~WptRig() {
    if (mgr) RWPMgrFree(mgr);
    free(mgr);
  }
};

WptRig *wpts;

// As the page refills: the tag's member slots, then the sort by name.
void BM_OursWptRefill(benchmark::State &state) {
  for (auto _ : state) {
    std::vector<uint32_t> e = RwpTagSlots(wpts->mgr, "passage");
    RwpWptSort(wpts->mgr, e.data(), (int)e.size(), 0, 0);
    benchmark::DoNotOptimize(e.data());
  }
}

// The floor: std::sort of the slot array by the waypoints' names.
void BM_FloorWptRefill(benchmark::State &state) {
  // Collected once before the timing, while our side collects the slots in every pass.
  std::vector<uint32_t> base = RwpTagSlots(wpts->mgr, "passage");
  rtwpmgr_st *mgr = wpts->mgr;
  for (auto _ : state) {
    std::vector<uint32_t> e = base;
    std::sort(e.begin(), e.end(), [mgr](uint32_t a, uint32_t b) {
      const wpoint_st *x = RWPMgrWaypointGet(mgr, (int)a), *y = RWPMgrWaypointGet(mgr, (int)b);
      // A slot without a waypoint or a name compares as an empty string and sorts to the front,
      // which keeps the ordering consistent for std::sort.
      return strcasecmp(x && x->name ? x->name : "", y && y->name ? y->name : "") < 0;
    });
    benchmark::DoNotOptimize(e.data());
  }
}

// These registrations run before main, when ais and wpts are still null; the functions themselves
// run only after main has set both.
BENCHMARK(BM_OursAisRefresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorAisRefresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PartSnapshot)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PartSnapshotOwnMoving)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PartSortByCpa)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PartVisibleTexts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OursWptRefill)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorWptRefill)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  AisRig a;
  WptRig w;
  ais = &a;
  wpts = &w;
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  double r = rep.Report("AIS list refresh, 2,000 targets", "BM_OursAisRefresh", "BM_FloorAisRefresh",
                        "copy + std::stable_sort", "within 3x, under 2 ms");
  // An empty key skips the printout, and with it the lookup by at().
  std::string k = rep.Find("BM_OursAisRefresh");
  if (!k.empty()) {
    // The benchmark is registered in microseconds, so 1500 here prints as 1.500 ms and the limit
    // of 2 ms is 2000.
    double us = rep.ms.at(k);
    printf("AIS list refresh: %.3f ms a refresh (target under 2 ms)%s\n", us / 1000.0,
           r >= 0 && (r > 3 || us > 2000) ? " - target missed" : "");
  }
  rep.Report("waypoint page refill and sort, 10,000 waypoints", "BM_OursWptRefill", "BM_FloorWptRefill",
             "std::sort of the slots", nullptr);
  benchmark::Shutdown();
  return 0;
}
