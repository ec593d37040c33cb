// Benchmarks of point-in-polygon and polygon clipping on 1000-vertex polygons side by side with Shapely/GEOS
// on the same data, and of quadtree queries over a million points against a linear scan.
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/clip.h"
#include "base/quadtree.h"

namespace {

// Builds a ring around (cx, cy) that cannot cross itself. Vertex i gets an angle inside its own
// slot of 1/n of a turn, so the angles only grow, and a random radius between rmin and rmax. The
// first vertex is not repeated at the end.
std::vector<gt_xy_st> Star(std::mt19937 &rng, double cx, double cy, double rmin, double rmax, int n) {
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<gt_xy_st> r;
  for (int i = 0; i < n; i++) {
    // With n = 1000 a slot is 0.36 degrees and the jitter takes less than 0.288 of it. The
    // remaining fifth keeps neighbouring vertices from sharing an angle.
    double t = 2 * M_PI * (i + 0.8 * u(rng)) / n;
    double rad = rmin + (rmax - rmin) * u(rng);
    r.push_back({cx + rad * cos(t), cy + rad * sin(t)});
  }
  return r;
}

// Two 1000-vertex star-shaped polygons per shape: "spiky" with radii drawn from 70..100 at every
// vertex (a line meets some 60 edges), "mild" with radii from 95..100.
struct Shape {
  const char *name;
  // Only the inner radius differs between the shapes; Prepare passes 100 as the outer one for
  // both.
  double rmin;
  // The raw vertices stay here because RunPeer writes them out, so the peer works on the same
  // coordinates as pa and pb.
  std::vector<gt_xy_st> a, b;
  gt_polygon_st pa = {}, pb = {};
};

// Filled once by Prepare and only read by the benchmarks. The registered lambdas keep pointers
// into shapes, so this object has to stay in place until the runs are over.
struct Data {
  Shape shapes[2] = {{"spiky", 70, {}, {}}, {"mild", 95, {}, {}}};
  std::vector<gt_xy_st> pts;
  // Quadtree data.
  db_node_st root = {};
  // The same points in the same order as in the tree, for the linear scan; an item's key is its
  // index here.
  std::vector<gt_xy_st> cloud;
  // Holds 1024 entries, a power of two, because the benchmarks wrap their index with & 1023.
  std::vector<gt_envelope_st> queries;
};
Data g;

// The line struct only points at the caller's vector while the ring is added. A failure aborts,
// since timings on a missing ring would mean nothing.
void AddRing(gt_polygon_st *p, std::vector<gt_xy_st> &pts) {
  gt_line_st l = {};
  l.count = (int)pts.size();
  l.points = pts.data();
  if (GTPolygonAddRing(p, &l, 0, 0) != 0) abort();
}

// The fixed seed gives every run the same data. All the draws share one generator, so adding or
// reordering a draw changes everything generated after it.
void Prepare() {
  std::mt19937 rng(1000);
  for (Shape &sh : g.shapes) {
    sh.a = Star(rng, 0, 0, sh.rmin, 100, 1000);
    // The second centre lies about 47.2 from the first (the root of 40² + 25²), less than the
    // smallest radius of 70. Each polygon therefore contains the other's centre and the outlines
    // cross, so none of the four operations is trivial.
    sh.b = Star(rng, 40, 25, sh.rmin, 100, 1000);
    AddRing(&sh.pa, sh.a);
    AddRing(&sh.pb, sh.b);
  }
  std::uniform_real_distribution<double> u(-100, 100);
  // The square encloses the first polygon, whose radius is at most 100, so points fall both inside
  // and outside it.
  for (int i = 0; i < 10000; i++) g.pts.push_back({u(rng), u(rng)});

  gt_envelope_st world = {-180, -90, 180, 90};
  // The root needs its bounds before any point is added. They match the ranges of ux and uy below.
  dbInitTop(&g.root, &world);
  std::uniform_real_distribution<double> ux(-180, 180), uy(-90, 90);
  for (int i = 0; i < 1000000; i++) {
    gt_xy_st p = {ux(rng), uy(rng)};
    g.cloud.push_back(p);
    db_item_st it = {};
    it.key = (uint64_t)i;
    if (dbAddXY(&g.root, &p, &it, 10) != 0) abort();
  }
  for (int i = 0; i < 1024; i++) {
    // Scaling by 0.98 keeps the whole query box inside the world: x is at most 176.4, so x + 2 is
    // at most 178.4, and y + 1 is at most 89.2. A box covers 2 of 64800 square degrees, so about
    // 31 of the million points are expected in it.
    double x = ux(rng) * 0.98, y = uy(rng) * 0.98;
    g.queries.push_back({x, y, x + 2, y + 1});
  }
}

// ---- The peer: Shapely over GEOS, timed by the Python side itself ----

const char *kPeer = R"PY(
import sys, time
import numpy as np
from shapely.geometry import Polygon
from shapely import vectorized

rings = {}
for line in open(sys.argv[1]):
    f = line.split()
    v = np.array(list(map(float, f[1:]))).reshape(-1, 2)
    rings[f[0]] = v
q = rings['Q']
xs, ys = q[:, 0].copy(), q[:, 1].copy()

def per_call(fn, min_time=0.2, rounds=5):
    # Best of several rounds: the machine may be busy with other work.
    best = None
    for _ in range(rounds):
        n = 1
        while True:
            t0 = time.perf_counter()
            for _ in range(n):
                fn()
            dt = time.perf_counter() - t0
            if dt >= min_time:
                break
            n *= 2
        best = dt / n if best is None else min(best, dt / n)
    return best

for shape in ('spiky', 'mild'):
    a, b = Polygon(rings['A' + shape]), Polygon(rings['B' + shape])
    print('pip/' + shape, per_call(lambda: vectorized.contains(a, xs, ys)) / len(xs),
          int(vectorized.contains(a, xs, ys).sum()))
    for name, fn in (('difference', a.difference), ('intersection', a.intersection),
                     ('xor', a.symmetric_difference), ('union', a.union)):
        print(name + '/' + shape, per_call(lambda: fn(b)), repr(fn(b).area))
)PY";

// The zero defaults double as "no result": the table prints a row as not measured when its time is
// 0.
struct PeerResult {
  double seconds = 0;  // per point or per operation
  double check = 0;    // inside count or area
};

// Writes the polygons and query points to a temporary file, runs the script on it and collects one
// result per printed line. Any setup failure gives an empty map, so the benchmark still runs
// without the peer. The script takes ten measurements of five rounds, each round at least 0.2 s,
// so a call lasts over 10 seconds.
std::map<std::string, PeerResult> RunPeer() {
  std::map<std::string, PeerResult> res;
  // A writable array, because mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/nvbench.XXXXXX";
  if (!mkdtemp(dir)) return res;
  std::string data = std::string(dir) + "/data.txt", script = std::string(dir) + "/peer_geom.py";
  FILE *f = fopen(data.c_str(), "w");
  FILE *s = fopen(script.c_str(), "w");
  if (!f || !s) return res;
  auto put = [&](const char *tag, const std::vector<gt_xy_st> &v) {
    fprintf(f, "%s", tag);
    // Seventeen significant digits bring a double back exactly, so Python reads the same
    // coordinates.
    for (auto &p : v) fprintf(f, " %.17g %.17g", p.x, p.y);
    fprintf(f, "\n");
  };
  for (Shape &sh : g.shapes) {
    // The tag is the key the script looks up, such as Aspiky or Bmild.
    put((std::string("A") + sh.name).c_str(), sh.a);
    put((std::string("B") + sh.name).c_str(), sh.b);
  }
  put("Q", g.pts);
  // Both files must be closed before Python starts, or buffered text could be missing from them.
  fclose(f);
  fputs(kPeer, s);
  fclose(s);
  std::string cmd = "/usr/bin/python3 " + script + " " + data;
  FILE *p = popen(cmd.c_str(), "r");
  if (p) {
    // The 63 in the format leaves room for the terminating zero. Reading stops at the first line
    // that is not a name and two numbers.
    char name[64];
    double sec, check;
    while (fscanf(p, "%63s %lf %lf", name, &sec, &check) == 3) res[name] = PeerResult{sec, check};
    pclose(p);
  }
  // rmdir removes only an empty directory, so the files go first.
  unlink(data.c_str());
  unlink(script.c_str());
  rmdir(dir);
  return res;
}

// ---- Our side ----

void BM_PointInPolygon(benchmark::State &state, const Shape *sh) {
  int inside = 0;
  for (auto _ : state) {
    inside = 0;
    for (auto &p : g.pts) inside += GTPointInPolygon(&sh->pa, p.x, p.y);
    benchmark::DoNotOptimize(inside);
  }
  state.counters["inside"] = inside;
  state.SetItemsProcessed(state.iterations() * (int64_t)g.pts.size());
}

// Shoelace formula for each ring, with holes subtracted. The square (0,0), (2,0), (2,2), (0,2)
// sums to 0 + 4 + 4 + 0 = 8 and gives 4. The absolute value makes the ring's direction irrelevant,
// and the modulo joins the last vertex to the first; a repeated closing vertex would add 0.
double Area(const gt_polygon_st &p) {
  double total = 0;
  for (int i = 0; i < p.count; i++) {
    double a = 0;
    const gt_line_st &r = p.rings[i];
    for (int k = 0; k < r.count; k++) {
      const gt_xy_st &u = r.points[k], &v = r.points[(k + 1) % r.count];
      a += u.x * v.y - v.x * u.y;
    }
    total += (p.holes[i] ? -1 : 1) * fabs(a) / 2;
  }
  return total;
}

void BM_Clip(benchmark::State &state, const Shape *sh, int op) {
  double area = 0;
  for (auto _ : state) {
    gt_polygon_st r = {};
    if (GTPolygonClip(op, &sh->pa, &sh->pb, &r, 0, 0) != 0) state.SkipWithError("clip failed");
    // The area is only a check against the peer, so it is kept out of the time. Freeing the result
    // is counted as part of the operation.
    state.PauseTiming();
    area = Area(r);
    state.ResumeTiming();
    GTPolygonFree(&r);
  }
  state.counters["area"] = area;
}

// Here user must point to a long, the hits counter of BM_QuadtreeQuery.
int CountHit(db_item_st *, void *user) {
  ++*static_cast<long *>(user);
  return 0;
}

void BM_QuadtreeQuery(benchmark::State &state) {
  size_t i = 0;
  long hits = 0;
  for (auto _ : state) {
    // Both query benchmarks start at query 0 and take the boxes in the same order. They may run
    // different numbers of iterations, so their average hits can differ slightly.
    dbFindEnvelope(&g.root, &g.queries[i++ & 1023], CountHit, &hits);
  }
  benchmark::DoNotOptimize(hits);
  state.counters["hits/query"] = (double)hits / (double)state.iterations();
}

void BM_LinearScan(benchmark::State &state) {
  size_t i = 0;
  long hits = 0;
  for (auto _ : state) {
    const gt_envelope_st *q = &g.queries[i++ & 1023];
    for (auto &p : g.cloud) hits += EnvelopeContainsXY(q, &p);
  }
  benchmark::DoNotOptimize(hits);
  state.counters["hits/query"] = (double)hits / (double)state.iterations();
}

// Keeps each benchmark's best time per iteration over its repetitions, for the ratio table.
class Keep : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  // Keyed by benchmark name, a slash and the counter name.
  std::map<std::string, double> counter;
  void ReportRuns(const std::vector<Run> &runs) override {
    for (auto &r : runs) {
      // Means, medians and other aggregates arrive here too and are not single runs. The iteration
      // test also prevents a division by zero below.
      if (r.run_type != Run::RT_Iteration || r.iterations <= 0) continue;
      // The bare function name has no repetition suffix, so main can look results up by the name
      // it registered.
      std::string name = r.run_name.function_name;
      double t = r.real_accumulated_time / (double)r.iterations;
      if (!seconds.count(name) || t < seconds[name]) seconds[name] = t;
      // The last repetition's counters win, while the time kept is the best one.
      for (auto &c : r.counters) counter[name + "/" + c.first] = c.second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  Prepare();
  std::map<std::string, PeerResult> peer = RunPeer();

  // The index is the operation code given to GTPolygonClip, hence the loops from 1. The names must
  // match those the script prints, as they form the peer's keys.
  const char *ops[] = {"", "difference", "intersection", "xor", "union"};
  for (const Shape &sh : g.shapes) {
    // The lambdas run long after this loop, so they copy the pointer, which refers to the global
    // data.
    const Shape *p = &sh;
    benchmark::RegisterBenchmark((std::string("PointInPolygon/") + sh.name).c_str(),
                                 [p](benchmark::State &st) { BM_PointInPolygon(st, p); })
        ->Repetitions(5)
        ->ReportAggregatesOnly(false);
    for (int op = 1; op <= 4; op++)
      benchmark::RegisterBenchmark((std::string("Clip/") + sh.name + "/" + ops[op]).c_str(),
                                   [p, op](benchmark::State &st) { BM_Clip(st, p, op); })
          ->Repetitions(3);
  }
  benchmark::RegisterBenchmark("Quadtree/1M/query", BM_QuadtreeQuery)->Repetitions(3);
  benchmark::RegisterBenchmark("LinearScan/1M/query", BM_LinearScan)->Repetitions(3);
  Keep rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  // The peer runs once more after our side, and each keeps its best: a busy machine hurts neither alone.
  for (auto &kv : RunPeer()) {
    // A name absent from the first run is taken as it is, so one failed peer run does not lose the
    // row.
    auto it = peer.find(kv.first);
    if (it == peer.end() || kv.second.seconds < it->second.seconds) peer[kv.first] = kv.second;
  }

  printf("\n1000-vertex polygons, 10000 query points; peer: Shapely %s on GEOS, timed by Python itself\n",
         "vectorized.contains and overlay operations");
  printf("%-30s %14s %14s %9s  %s\n", "operation", "ours", "peer", "ratio", "check");
  // Takes seconds and prints microseconds. The ratio needs both times: 2e-9 against 4e-9 prints as
  // 0.50x.
  auto row = [&](const std::string &what, double ours, double theirs, const std::string &check) {
    if (ours > 0 && theirs > 0)
      printf("%-30s %11.3f us %11.3f us %8.2fx  %s\n", what.c_str(), ours * 1e6, theirs * 1e6, ours / theirs,
             check.c_str());
    else
      printf("%-30s %11.3f us %14s %9s  (not measured)\n", what.c_str(), ours * 1e6, "-", "-");
  };
  char buf[160];
  for (const Shape &sh : g.shapes) {
    std::string name = std::string("PointInPolygon/") + sh.name, key = std::string("pip/") + sh.name;
    // A benchmark left out by a command line filter has no entry; the lookup then yields 0 and the
    // row says not measured.
    double ours = rep.seconds[name] / (double)g.pts.size();
    snprintf(buf, sizeof buf, "inside: ours %.0f, GEOS %.0f", rep.counter[name + "/inside"], peer[key].check);
    row(std::string("point in polygon, ") + sh.name, ours, peer[key].seconds, buf);
    for (int op = 1; op <= 4; op++) {
      name = std::string("Clip/") + sh.name + "/" + ops[op];
      key = std::string(ops[op]) + "/" + sh.name;
      snprintf(buf, sizeof buf, "area: ours %.9g, GEOS %.9g", rep.counter[name + "/area"], peer[key].check);
      row(std::string("clip ") + ops[op] + ", " + sh.name, rep.seconds[name], peer[key].seconds, buf);
    }
  }
  printf("\nquadtree of 1M points at depth 10, 2 x 1 degree queries; peer: a linear scan of the same points\n");
  // The counter is itself called hits/query, hence the doubled ending of the key.
  snprintf(buf, sizeof buf, "hits per query: %.1f, %.1f", rep.counter["Quadtree/1M/query/hits/query"],
           rep.counter["LinearScan/1M/query/hits/query"]);
  row("quadtree query", rep.seconds["Quadtree/1M/query"], rep.seconds["LinearScan/1M/query"], buf);
  printf("ratio = ours / peer, as every benchmark states it (below 1: ours is faster); each side's best of its "
         "repetitions\n");
  benchmark::Shutdown();
  dbFree(&g.root);
  for (Shape &sh : g.shapes) {
    GTPolygonFree(&sh.pa);
    GTPolygonFree(&sh.pb);
  }
  return 0;
}
