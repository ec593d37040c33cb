// POI benchmarks: importing 100,000 POIs against Debian's sqlite3 shell inserting the same rows in 3,000-row transactions, and one tile of 10,000 POIs against a bare cairo loop painting the same symbols.
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "charts/grid.h"
#include "charts/records.h"
#include "poi/poi.h"
#include "symbols/atlas.h"
#include "symbols/chartsym.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"

namespace nvtest {

// A temporary folder, removed at the end.
class TempDir {
 public:
  TempDir() {
    char t[] = "/tmp/nv-bench-poi-XXXXXX";
    if (mkdtemp(t)) path_ = t;
  }
  ~TempDir() {
    if (!path_.empty()) RunCommand("rm -rf " + ShellQuote(path_));
  }
  std::string file(const std::string &name) const { return path_ + "/" + name; }
  static std::string ShellQuote(const std::string &s) {
    std::string r = "'";
    for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
  }
  // Runs a shell command; its output goes to *out when given. The exit status.
  static int RunCommand(const std::string &cmd, std::string *out = nullptr) {
    FILE *p = popen((cmd + (out ? "" : " > /dev/null")).c_str(), "r");
    if (!p) return -1;
    char buf[65536];
    size_t n;
    if (out) out->clear();
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
      if (out) out->append(buf, n);
    int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

 private:
  std::string path_;
};

inline std::string ShellQuote(const std::string &s) { return TempDir::ShellQuote(s); }
inline int RunCommand(const std::string &cmd, std::string *out = nullptr) { return TempDir::RunCommand(cmd, out); }
inline bool WriteFile(const std::string &path, const std::string &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

}  // namespace nvtest

namespace {

const int kPois = 100000;

struct ImportRig {
  nvtest::TempDir dir;
  std::string gpx, sql;
  bool ok = false;
  ImportRig() {
    gpx = dir.file("pois.gpx");
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> lat(-60, 60), lon(-170, 170);
    std::string doc = "<?xml version=\"1.0\"?>\n<gpx>\n";
    char b[400];
    for (int i = 0; i < kPois; i++) {
      snprintf(b, sizeof b,
               "<wpt lat=\"%.6f\" lon=\"%.6f\"><name>Marina number %d</name><desc>Fuel, water and 40 berths</desc>"
               "<extensions><wj:id>%d</wj:id><wj:type>Business:Marina</wj:type></extensions></wpt>\n",
               lat(rng), lon(rng), i, i + 1);
      doc += b;
    }
    doc += "</gpx>\n";
    if (!nvtest::WriteFile(gpx, doc)) return;
    // The same rows as our import stores them, dumped by the shell and regrouped into 3,000-row
    // transactions, then the same map table rebuild and vacuum.
    std::string db = dir.file("ref/poi.db");
    nvtest::RunCommand("mkdir -p " + nvtest::ShellQuote(dir.file("ref")));
    if (Import(dir.file("ref")) != 0) return;
    std::string dump, schema;
    if (nvtest::RunCommand("sqlite3 " + nvtest::ShellQuote(db) + " '.dump st16n0'", &dump) != 0) return;
    if (nvtest::RunCommand("sqlite3 " + nvtest::ShellQuote(db) + " '.schema st16map'", &schema) != 0) return;
    std::string out = schema, line;
    int rows = 0;
    size_t pos = 0;
    while (pos < dump.size()) {
      size_t nl = dump.find('\n', pos);
      if (nl == std::string::npos) nl = dump.size();
      line = dump.substr(pos, nl - pos);
      pos = nl + 1;
      if (line.rfind("INSERT", 0) == 0) {
        if (rows % 3000 == 0) out += rows ? "COMMIT;\nBEGIN;\n" : "BEGIN;\n";
        rows++;
      } else if (line == "BEGIN TRANSACTION;" || line == "COMMIT;" || line.rfind("PRAGMA", 0) == 0) {
        continue;
      }
      out += line + "\n";
    }
    out += "COMMIT;\nreplace into st16map (id, type, icon, oc, lat, lon) select id, type, icon, oc, \"gpx_lat\", "
           "\"gpx_lon\" from st16n0;\nvacuum;\n";
    sql = dir.file("rows.sql");
    ok = rows == kPois && nvtest::WriteFile(sql, out);
  }
  // Our whole import into a new settings folder: stream, store, remap, tree.
  int Import(const std::string &folder) {
    conf_st conf;
    memset(&conf, 0, sizeof conf);
    conf.poi_cell_max = 3000;
    conf.poi_cell_depth = 6;
    poi_mgr_st m;
    memset(&m, 0, sizeof m);
    int rc = POIMgrInit(&m, &conf, (folder + "/poi.db").c_str(), nullptr);
    if (!rc && !(m.flags & POI_MGR_READY)) rc = POIMgrInitData(&m);
    if (!rc) rc = POILoadFileXML(&m, gpx.c_str(), 16, nullptr, nullptr);
    POIMgrFree(&m);
    return rc;
  }
};

ImportRig *import_rig;

void BM_Import(benchmark::State &state) {
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string folder = import_rig->dir.file("ours" + std::to_string(n++));
    nvtest::RunCommand("rm -rf " + nvtest::ShellQuote(folder) + " && mkdir -p " + nvtest::ShellQuote(folder));
    state.ResumeTiming();
    if (import_rig->Import(folder) != 0) state.SkipWithError("import failed");
  }
}

void BM_ImportSqliteShell(benchmark::State &state) {
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string db = import_rig->dir.file("shell" + std::to_string(n++) + ".db");
    nvtest::RunCommand("rm -f " + nvtest::ShellQuote(db));
    state.ResumeTiming();
    if (nvtest::RunCommand("sqlite3 " + nvtest::ShellQuote(db) + " < " + nvtest::ShellQuote(import_rig->sql)) != 0)
      state.SkipWithError("sqlite3 failed");
  }
}

// One 256 x 256 tile holding 10,000 POIs of mixed symbols, positions transformed once.
struct TileRig {
  conf_st conf{};
  grid_st grid{};
  poi_cell_st cell{};
  tile_st tile{};
  cairo_pattern_t *pattern = nullptr;
  bool ok = false;
  TileRig() {
    if (PaletteInit() != 0) return;
    FontsInit((std::string(NV_BINARY_DIR) + "/resources").c_str());
    if (S57IconsInit() != 0 || !POIIcons[0]) return;
    conf.palette = Palettes.palettes[0];
    conf.lat_limit = 85;
    grid.tile_w = grid.tile_h = 256;
    grid.dpi = 110;
    grid.ref_lat = 43.6;
    grid.scale = 20000;
    S57GridScale(&grid);
    grid.epoch = 1;
    double gx, gy;
    S57GridCoord2Grid(&grid, 0, &gx, &gy, -70.3, 43.6);
    int32_t col, row;
    S57GridTileFind(&grid, &col, &row, gx, gy);
    S57GridTileComp(&grid, &tile, col, row);
    S57GridBackTileEnv(&grid, &tile);
    tile.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 256, 256);
    cell.conf = &conf;
    cell.count = cell.cap = 10000;
    cell.pois = (poi_min_st *)calloc(10000, sizeof(poi_min_st));
    std::mt19937 rng(3);
    for (int i = 0; i < cell.count; i++) {
      poi_min_st *p = &cell.pois[i];
      double x = tile.x0 + (double)(rng() % 256), y = tile.y0 + (double)(rng() % 256);
      S57GridBackCoord(&grid, 0, &p->lon, &p->lat, x, y);
      p->lon_rad = p->lon * M_PI / 180.0;
      p->merc_y = S57GridLat2Merc(p->lat);
      p->icon = (int16_t)(2 + rng() % 40);
      p->id = (uint32_t)i;
    }
    POIGridTransform(&cell, &grid);
    pattern = cairo_pattern_create_for_surface(POIIcons[0]->surface);
    ok = true;
  }
  ~TileRig() {
    free(cell.pois);
    if (pattern) cairo_pattern_destroy(pattern);
    if (tile.surface) cairo_surface_destroy(tile.surface);
  }
};

TileRig *tile_rig;

void BM_DrawTile(benchmark::State &state) {
  for (auto _ : state) POIDrawTile(&tile_rig->tile, &tile_rig->cell);
}

// The same symbols at the same places straight through cairo: no clipping tests, no lock.
void BM_DrawTileCairo(benchmark::State &state) {
  TileRig *r = tile_rig;
  icon_set_st *set = POIIcons[0];
  for (auto _ : state) {
    cairo_t *cr = cairo_create(r->tile.surface);
    for (int i = 0; i < r->cell.count; i++) {
      const poi_min_st *p = &r->cell.pois[i];
      const icon_entry_st *e = &set->entries[p->icon];
      double left = floor(p->px - r->tile.x0) - e->anchor_x, top = floor(r->tile.y1 - p->py) - e->anchor_y;
      cairo_matrix_t m;
      cairo_matrix_init_translate(&m, e->x - left, e->y - top);
      cairo_pattern_set_matrix(r->pattern, &m);
      cairo_set_source(cr, r->pattern);
      cairo_rectangle(cr, left, top, e->w, e->h);
      cairo_fill(cr);
    }
    cairo_destroy(cr);
  }
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  import_rig = new ImportRig;
  tile_rig = new TileRig;
  if (!import_rig->ok || !tile_rig->ok) {
    fprintf(stderr, "bench_poi: %s\n", import_rig->ok ? "the POI symbols cannot be built" : "the import fixture failed");
    return 1;
  }
  benchmark::RegisterBenchmark("Poi/Import100k", BM_Import)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
  benchmark::RegisterBenchmark("Poi/Import100kSqliteShell", BM_ImportSqliteShell)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(3);
  benchmark::RegisterBenchmark("Poi/Tile10k", BM_DrawTile)->Unit(benchmark::kMillisecond)->Repetitions(5);
  benchmark::RegisterBenchmark("Poi/Tile10kCairo", BM_DrawTileCairo)->Unit(benchmark::kMillisecond)->Repetitions(5);
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  printf("\n");
  rep.Report("importing 100,000 POIs", "Poi/Import100k/iterations:1/repeats:3_median",
             "Poi/Import100kSqliteShell/iterations:1/repeats:3_median", "sqlite3 shell", "<= 1.5");
  rep.Report("one tile of 10,000 POIs", "Poi/Tile10k/repeats:5_median", "Poi/Tile10kCairo/repeats:5_median",
             "bare cairo loop", "<= 2");
  delete tile_rig;
  delete import_rig;
  return 0;
}
