// POI window list benchmark: filling, filtering and sorting the list over 50,000 POIs within one degree of the centre, against the same select read by sqlite3 directly, a plain filter loop and std::stable_sort.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/conf.h"
#include "base/misc.h"
#include "base/navmath.h"
#include "bench/ratio.h"
#include "poi/poi.h"
#include "uirules/poirules.h"

namespace {

// Times two ways of building the same distance-sorted list of POIs from one generated database.
// main creates a single Rig, which writes a GPX document, imports it into a SQLite file and
// records in ok whether that worked; both benchmarks reach it through the global pointer and skip
// when ok is false. One side runs the POIList calls on the rig's manager, the other reads the same
// database file through sqlite3 and filters and sorts in vectors. Each publishes its row count as
// a counter, which shows whether the two lists agree in size.
const int kPois = 50000;
const double kLon = -70.0, kLat = 43.0;
const double kRadius = 100000.0;  // the largest distance choice (100 km)
const char *kSearch = "cove";     // matches about half of the names

struct Rig {
  std::string dir, db;
  conf_st conf;
  poi_mgr_st m;
  bool ok = false;
  Rig() {
    char t[] = "/tmp/nv-bench-poilist-XXXXXX";
    if (!mkdtemp(t)) return;
    dir = t;
    db = dir + "/poi.db";
    std::string gpx = dir + "/pois.gpx";
    std::mt19937 rng(11);
    // Staying below one degree keeps every point inside the plain select's box: longitudes run
    // from -70.99 to -69.01, within its bounds of -71 and -69.
    std::uniform_real_distribution<double> d(-0.99, 0.99);
    std::string doc = "<?xml version=\"1.0\"?>\n<gpx>\n";
    char b[400];
    for (int i = 0; i < kPois; i++) {
      snprintf(b, sizeof b,
               "<wpt lat=\"%.6f\" lon=\"%.6f\"><name>%s number %d</name><extensions><wj:id>%d</wj:id>"
               "<wj:type>%s</wj:type></extensions></wpt>\n",
               kLat + d(rng), kLon + d(rng), i % 2 ? "Marina" : "Quiet Cove", i, i + 1,
               i % 2 ? "Business:Marina" : "Navigation:Anchorage");
      doc += b;
    }
    doc += "</gpx>\n";
    FILE *f = fopen(gpx.c_str(), "wb");
    if (!f) return;
    bool w = fwrite(doc.data(), 1, doc.size(), f) == doc.size();
    // fclose comes first in the test so that the file is closed after a short write too. It can
    // itself report a failure, when the last buffered bytes do not reach the file.
    if (fclose(f) != 0 || !w) return;
    memset(&conf, 0, sizeof conf);
    conf.poi_cell_max = 3000;
    conf.poi_cell_depth = 6;
    conf.distance_unit = 1;
    memset(&m, 0, sizeof m);
    // rc carries the first failure past the later steps, so ok becomes true only if each call made
    // here returned 0.
    int rc = POIMgrInit(&m, &conf, db.c_str(), nullptr);
    if (!rc && !(m.flags & POI_MGR_READY)) rc = POIMgrInitData(&m);
    if (!rc) rc = POILoadFileXML(&m, gpx.c_str(), 16, nullptr, nullptr);
    ok = rc == 0;
  }
  ~Rig() {
    POIMgrFree(&m);
    if (!dir.empty()) {
      std::string cmd = "rm -rf '" + dir + "'";
      if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir.c_str());
    }
  }
};
Rig *rig;

// The window's work on Refresh: load the cell around the centre, filter by source, radius and
// search text, sort by distance.
void BM_PoiList(benchmark::State &state) {
  if (!rig->ok) {
    state.SkipWithError("no data");
    return;
  }
  poi_list_st list;
  POIListInit(&list);
  POIListSetSearch(&list, kSearch);
  POIListSort(&list, 4);
  int rows = 0;
  for (auto _ : state) {
    // The steps run in this order and the first failure ends the chain. Load and build fail on any
    // nonzero result, the sort only on a negative one.
    if (POIListLoad(&list, &rig->m, kLon, kLat) || POIListBuild(&list, 16, kRadius, kLon, kLat) ||
        POIListSort(&list, -1) < 0) {
      state.SkipWithError("list failed");
      break;
    }
    rows = list.count;
  }
  state.counters["rows"] = rows;
  POIListFree(&list);
}

struct PlainRow {
  std::string name;
  double lat, lon, distance;
  int type;
};

// The same select read by sqlite3 directly, a plain loop with the same filter and std::stable_sort.
void BM_PoiListPlain(benchmark::State &state) {
  if (!rig->ok) {
    state.SkipWithError("no data");
    return;
  }
  sqlite3 *db = nullptr;
  if (sqlite3_open_v2(rig->db.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    state.SkipWithError("no database");
    sqlite3_close(db);
    return;
  }
  int rows = 0;
  std::vector<PlainRow> all, list;
  for (auto _ : state) {
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db,
                           "select id, type, icon, oc, \"gpx_lat\", \"gpx_lon\", \"gpx_name\" from st16n0 where "
                           "\"gpx_lat\" >= ? and \"gpx_lat\" <= ? and \"gpx_lon\" >= ? and \"gpx_lon\" <= ?;",
                           -1, &st, nullptr) != SQLITE_OK) {
      state.SkipWithError("select failed");
      break;
    }
    sqlite3_bind_double(st, 1, kLat - 1);
    sqlite3_bind_double(st, 2, kLat + 1);
    sqlite3_bind_double(st, 3, kLon - 1);
    sqlite3_bind_double(st, 4, kLon + 1);
    all.clear();
    while (sqlite3_step(st) == SQLITE_ROW) {
      // sqlite3 owns this text and may drop it at the next step, so the row copies it into a
      // std::string; an SQL null becomes an empty name.
      const char *n = (const char *)sqlite3_column_text(st, 6);
      all.push_back({n ? n : "", sqlite3_column_double(st, 4), sqlite3_column_double(st, 5), 0,
                     sqlite3_column_int(st, 1)});
    }
    sqlite3_finalize(st);
    list.clear();
    for (const PlainRow &r : all) {
      double d = 0;
      // At 43 degrees north a degree of latitude is about 111 km and one of longitude about 81 km,
      // so the radius cuts off the box's north and south ends and its corners.
      if (LL2Rline(nullptr, &d, nullptr, nullptr, kLon, kLat, r.lon, r.lat) || d > kRadius) continue;
      if (!misc_strcasestr(r.name.c_str(), kSearch, 0)) continue;
      list.push_back(r);
      list.back().distance = d;
    }
    std::stable_sort(list.begin(), list.end(), [](const PlainRow &a, const PlainRow &b) { return a.distance < b.distance; });
    rows = (int)list.size();
  }
  state.counters["rows"] = rows;
  sqlite3_close(db);
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  rig = new Rig;
  benchmark::RegisterBenchmark("PoiList/Fill50k", BM_PoiList)->Unit(benchmark::kMillisecond)->Repetitions(5);
  benchmark::RegisterBenchmark("PoiList/Fill50kPlain", BM_PoiListPlain)->Unit(benchmark::kMillisecond)->Repetitions(5);
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  printf("\n");
  // Repetitions(5) makes the library add /repeats:5 to the name and _median to that aggregate, so
  // these strings have to follow the count if it changes.
  rep.Report("POI list of 50,000 POIs: fill, filter, sort", "PoiList/Fill50k/repeats:5_median",
             "PoiList/Fill50kPlain/repeats:5_median", "sqlite3 select + loop + std::stable_sort", "<= 2");
  delete rig;
  return 0;
}
