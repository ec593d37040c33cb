// POI benchmarks: importing 100,000 POIs against Debian's sqlite3 shell inserting the same rows in 3,000-row transactions, one tile of 10,000 POIs against a bare cairo loop painting the same symbols, the start with 1,000,000 POIs against the start with none, and a 1° x 1° box of them with names against sqlite3's C API reading an indexed main table.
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
  // mkdtemp overwrites the X's in place, so the template is a writable array and not a string
  // constant. When it fails path_ stays empty, and the destructor then runs no rm at all.
  TempDir() {
    char t[] = "/tmp/nv-bench-poi-XXXXXX";
    if (mkdtemp(t)) path_ = t;
  }
  ~TempDir() {
    if (!path_.empty()) RunCommand("rm -rf " + ShellQuote(path_));
  }
  std::string file(const std::string &name) const { return path_ + "/" + name; }
  // Wraps the text in single quotes, where the shell expands nothing. A quote inside closes the
  // string, adds an escaped quote and opens the string again: it's becomes 'it'\''s'.
  static std::string ShellQuote(const std::string &s) {
    std::string r = "'";
    for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
  }
  // Runs a shell command; its output goes to *out when given. The exit status.
  static int RunCommand(const std::string &cmd, std::string *out = nullptr) {
    // The redirection is added at the end of the text, so in a chain joined by && it covers the
    // last command only. Standard error isn't captured in either case.
    FILE *p = popen((cmd + (out ? "" : " > /dev/null")).c_str(), "r");
    if (!p) return -1;
    char buf[65536];
    size_t n;
    if (out) out->clear();
    // The pipe is read to its end even when the caller wants no output, so the child isn't cut off
    // while it still writes. One read can bring less than the whole output, hence the append.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
      if (out) out->append(buf, n);
    int st = pclose(p);
    // A command ended by a signal gives -1, the same as a popen that failed; callers test only for
    // 0.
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
  // fclose writes out what is still buffered, so its result counts as much as that of fwrite. It
  // stands first in the condition so that the file is closed after a short write too.
  return fclose(f) == 0 && ok;
}

}  // namespace nvtest

namespace {

const int kPois = 100000;

// Prepares the input of both import benchmarks: a GPX file for our import and an SQL script for
// the shell. The script is derived from a database our import has filled, so the two sides store
// the same rows. ok is set by the last statement of the constructor, and each early return leaves
// it false.
struct ImportRig {
  nvtest::TempDir dir;
  std::string gpx, sql;
  bool ok = false;
  ImportRig() {
    gpx = dir.file("pois.gpx");
    // The fixed seed repeats the same points in each run, so that times of different runs can be
    // compared.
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
    // transactions, then the same map table rebuild, its index and vacuum.
    std::string db = dir.file("ref/poi.db");
    nvtest::RunCommand("mkdir -p " + nvtest::ShellQuote(dir.file("ref")));
    // This untimed import creates the reference database whose rows and schema are read back
    // below.
    if (Import(dir.file("ref")) != 0) return;
    std::string dump, schema;
    if (nvtest::RunCommand("sqlite3 " + nvtest::ShellQuote(db) + " '.dump st16n0'", &dump) != 0) return;
    if (nvtest::RunCommand("sqlite3 " + nvtest::ShellQuote(db) + " '.schema st16map'", &schema) != 0) return;
    // The map table's index is made after its rows, in one sorted pass, as our import makes it.
    std::string out, index, line;
    // Goes through the schema line by line: a is the start of a line and b its newline, or the end
    // of the text when the last line has none. Lines that create an index are held back in index,
    // the others go straight to the script.
    for (size_t a = 0, b; a < schema.size(); a = b + 1) {
      b = schema.find('\n', a);
      if (b == std::string::npos) b = schema.size();
      line = schema.substr(a, b - a);
      (line.rfind("CREATE INDEX", 0) == 0 ? index : out) += line + "\n";
    }
    int rows = 0;
    size_t pos = 0;
    while (pos < dump.size()) {
      size_t nl = dump.find('\n', pos);
      if (nl == std::string::npos) nl = dump.size();
      line = dump.substr(pos, nl - pos);
      pos = nl + 1;
      if (line.rfind("INSERT", 0) == 0) {
        // Before row 0 this opens a transaction, before rows 3000, 6000 and so on it closes one
        // and opens the next. 100,000 rows make 34 transactions, the last with 1,000 rows.
        if (rows % 3000 == 0) out += rows ? "COMMIT;\nBEGIN;\n" : "BEGIN;\n";
        rows++;
      } else if (line == "BEGIN TRANSACTION;" || line == "COMMIT;" || line.rfind("PRAGMA", 0) == 0) {
        continue;
      }
      out += line + "\n";
    }
    // The first COMMIT closes the group left open by the loop. It also has to precede the vacuum,
    // which SQLite doesn't run inside a transaction.
    out += "COMMIT;\nreplace into st16map (id, type, icon, oc, lat, lon) select id, type, icon, oc, \"gpx_lat\", "
           "\"gpx_lon\" from st16n0;\n" + index + "vacuum;\n";
    sql = dir.file("rows.sql");
    // The count of INSERT lines must match the number of waypoints written, so an import or a dump
    // that lost rows fails the rig instead of giving the shell less work.
    ok = rows == kPois && nvtest::WriteFile(sql, out);
  }
  // Our whole import into a new settings folder: stream, store, remap, tree.
  int Import(const std::string &folder) {
    // Each step runs only while rc is still 0, and the tables are set up only if the manager
    // doesn't report itself ready after the open. POIMgrFree is reached on every path, so its cost
    // is part of the timed import.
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
    // n starts at 0 again in each repetition, so with one iteration per repetition the same folder
    // name, ours0, comes back. It is therefore emptied first, outside the timing, and each import
    // starts without a database.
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
    // A database left by the previous repetition has the same name, and the script's CREATE TABLE
    // would fail on it.
    nvtest::RunCommand("rm -f " + nvtest::ShellQuote(db));
    state.ResumeTiming();
    // The measured time includes starting the shell process and parsing the SQL text.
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
    // Without the first icon set there is nothing to draw from, and the peer's pattern below is
    // made from its surface.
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
    // Picks the tile that holds longitude -70.3, latitude 43.6: the point becomes grid
    // coordinates, these a column and a row, and these the tile whose x0 and y0 place the POIs.
    S57GridCoord2Grid(&grid, 0, &gx, &gy, -70.3, 43.6);
    int32_t col, row;
    S57GridTileFind(&grid, &col, &row, gx, gy);
    S57GridTileComp(&grid, &tile, col, row);
    S57GridBackTileEnv(&grid, &tile);
    tile.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 256, 256);
    cell.conf = &conf;
    cell.count = cell.cap = 10000;
    // calloc leaves the fields that the loop doesn't set at zero. The destructor frees the array.
    cell.pois = (poi_min_st *)calloc(10000, sizeof(poi_min_st));
    std::mt19937 rng(3);
    for (int i = 0; i < cell.count; i++) {
      poi_min_st *p = &cell.pois[i];
      // Offsets are whole units from 0 to 255, so each POI's position lies within the tile, though
      // a symbol can reach over its edge. The position is turned back into longitude and latitude,
      // as a stored POI would have it.
      double x = tile.x0 + (double)(rng() % 256), y = tile.y0 + (double)(rng() % 256);
      S57GridBackCoord(&grid, 0, &p->lon, &p->lat, x, y);
      p->lon_rad = p->lon * M_PI / 180.0;
      p->merc_y = S57GridLat2Merc(p->lat);
      // rng() % 40 gives 0 to 39, so the icons run from 2 to 41.
      p->icon = (int16_t)(2 + rng() % 40);
      p->id = (uint32_t)i;
    }
    // Done once here, so neither drawing benchmark times it. The cairo loop takes px and py from
    // the POIs, and the loop above doesn't set them.
    POIGridTransform(&cell, &grid);
    pattern = cairo_pattern_create_for_surface(POIIcons[0]->surface);
    ok = true;
  }
  // Copes with a constructor that returned early: the pointers start as null, and free accepts
  // null.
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
      // Grid y grows upwards and surface y downwards, so the row is measured from y1. With px
      // 100.7 right of x0 and an anchor_x of 8, left is 100 - 8 = 92.
      double left = floor(p->px - r->tile.x0) - e->anchor_x, top = floor(r->tile.y1 - p->py) - e->anchor_y;
      cairo_matrix_t m;
      // A pattern matrix leads from the surface to the atlas, not the other way. With e->x 64 and
      // left 92 the shift is -28, so surface column 92 reads atlas column 64.
      cairo_matrix_init_translate(&m, e->x - left, e->y - top);
      cairo_pattern_set_matrix(r->pattern, &m);
      cairo_set_source(cr, r->pattern);
      // The rectangle limits the fill to this one symbol; a larger one would show its neighbours
      // in the atlas.
      cairo_rectangle(cr, left, top, e->w, e->h);
      cairo_fill(cr);
    }
    cairo_destroy(cr);
  }
}


// A database of 1,000,000 POIs (written with sqlite3's C API into the tables our open made),
// opened once by us (counted and stamped), beside an empty one, and a copy of it whose main
// table has an index on its position for the peer.
const int kBig = 1000000;

struct BigRig {
  nvtest::TempDir dir;
  std::string big, empty, peer;
  conf_st conf{};
  bool ok = false;
  // Does the same opening steps as ImportRig::Import but leaves the manager open. The caller has
  // to call POIMgrFree, and the callers here do so after a failure too.
  static int Open(poi_mgr_st *m, conf_st *conf, const std::string &folder) {
    memset(m, 0, sizeof *m);
    int rc = POIMgrInit(m, conf, (folder + "/poi.db").c_str(), nullptr);
    if (!rc && !(m->flags & POI_MGR_READY)) rc = POIMgrInitData(m);
    return rc;
  }
  BigRig() {
    conf.poi_cell_max = 3000;
    conf.poi_cell_depth = 6;
    big = dir.file("big");
    empty = dir.file("empty");
    nvtest::RunCommand("mkdir -p " + nvtest::ShellQuote(big) + " " + nvtest::ShellQuote(empty));
    // Both databases are opened and closed once first, which creates the tables that the inserts
    // below need.
    for (const std::string &f : {big, empty}) {
      poi_mgr_st m;
      int rc = Open(&m, &conf, f);
      POIMgrFree(&m);
      if (rc) return;
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open((big + "/poi.db").c_str(), &db) != SQLITE_OK) return;
    sqlite3_stmt *n0 = nullptr, *map = nullptr;
    // One transaction spans all the rows; without it SQLite would commit after each insert, which
    // is far slower.
    sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db,
                       "insert into st16n0 (id, type, icon, oc, gpx_lat, gpx_lon, gpx_name, gpx_desc) values "
                       "(?, 65793, -1, 0, ?, ?, ?, 'Fuel, water and 40 berths');",
                       -1, &n0, nullptr);
    sqlite3_prepare_v2(db, "insert into st16map (id, type, icon, oc, lat, lon) values (?, 65793, -1, 0, ?, ?);", -1,
                       &map, nullptr);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> lat(-60, 60), lon(-170, 170);
    bool good = n0 && map;
    for (int i = 1; i <= kBig && good; i++) {
      double y = lat(rng), x = lon(rng);
      char name[40];
      snprintf(name, sizeof name, "Marina number %d", i);
      sqlite3_bind_int(n0, 1, i);
      sqlite3_bind_double(n0, 2, y);
      sqlite3_bind_double(n0, 3, x);
      // SQLITE_TRANSIENT makes SQLite take its own copy, since name is a local buffer of this
      // pass.
      sqlite3_bind_text(n0, 4, name, -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(map, 1, i);
      sqlite3_bind_double(map, 2, y);
      sqlite3_bind_double(map, 3, x);
      good = sqlite3_step(n0) == SQLITE_DONE && sqlite3_step(map) == SQLITE_DONE;
      sqlite3_reset(n0);
      sqlite3_reset(map);
    }
    sqlite3_finalize(n0);
    sqlite3_finalize(map);
    // COMMIT stands before good in the condition so that it is executed even after a failed
    // insert; good then still ends up false.
    good = sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK && good;
    sqlite3_close(db);
    if (!good) return;
    // Our first open of the changed file checks it whole, counts and stamps it.
    poi_mgr_st m;
    int rc = Open(&m, &conf, big);
    // Source 16 must report exactly 1,000,000 POIs, otherwise the rig fails and no benchmark runs.
    bool counted = !rc && m.sources[16] && m.sources[16]->poi_count == kBig;
    POIMgrFree(&m);
    if (!counted) return;
    peer = dir.file("peer.db");
    // The copy is taken after our manager has been freed, and the extra index is made in the copy
    // only, so the database we time doesn't gain it.
    ok = nvtest::RunCommand("cp " + nvtest::ShellQuote(big + "/poi.db") + " " + nvtest::ShellQuote(peer)) == 0 &&
         nvtest::RunCommand("sqlite3 " + nvtest::ShellQuote(peer) +
                            " 'create index st16n0_ll on st16n0 (gpx_lat, gpx_lon);'") == 0;
  }
};

BigRig *big_rig;

// The start: sources, the database opened, the types, the schemas, the cell tree.
void Start(benchmark::State &state, const std::string &folder) {
  for (auto _ : state) {
    poi_mgr_st m;
    int rc = BigRig::Open(&m, &big_rig->conf, folder);
    // Only the open is timed. The clock stops before the result is checked and the manager freed,
    // and runs again for the next pass.
    state.PauseTiming();
    if (rc) state.SkipWithError("the start failed");
    POIMgrFree(&m);
    state.ResumeTiming();
  }
}
void BM_Start1M(benchmark::State &state) { Start(state, big_rig->big); }
void BM_StartEmpty(benchmark::State &state) { Start(state, big_rig->empty); }

const double kBox[4] = {10, 20, 11, 21};  // west, south, east, north

// The POIs of the box with their names, as the POI window and nv-poi query read them.
void BM_Query1M(benchmark::State &state) {
  poi_mgr_st m;
  if (BigRig::Open(&m, &big_rig->conf, big_rig->big)) {
    state.SkipWithError("the start failed");
    POIMgrFree(&m);
    return;
  }
  int found = 0;
  for (auto _ : state) {
    poi_cell_st cell;
    // The cell is a local one, outside the manager's tree, and carries nothing but the bounds of
    // the box. It is zeroed in each pass, so the query starts with no POIs in it.
    memset(&cell, 0, sizeof cell);
    cell.index = -1;
    cell.minx = kBox[0], cell.miny = kBox[1], cell.maxx = kBox[2], cell.maxy = kBox[3];
    poi_cell_st *one[1] = {&cell};
    // The cell lock is held for the load alone; the local cell is read and freed after the unlock.
    pthread_mutex_lock(&m.cell_lock);
    if (POILoadCellFromDB(&m, one, 1, 1)) state.SkipWithError("query failed");
    pthread_mutex_unlock(&m.cell_lock);
    found = cell.count;
    POIFreeCell(&cell);
  }
  // Both query benchmarks report the count of their last pass, so the two can be compared. The
  // points spread evenly over 120 x 340 degrees, so a box of one square degree holds about
  // 1,000,000 / 40,800, or 25.
  state.counters["pois"] = found;
  POIMgrFree(&m);
}

// The same rows through sqlite3's C API from the main table with an index on its position: the
// statement prepared, bound and stepped each time, the names copied.
void BM_Query1MSqlite(benchmark::State &state) {
  sqlite3 *db = nullptr;
  if (sqlite3_open_v2(big_rig->peer.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    state.SkipWithError("sqlite3 open failed");
    // sqlite3_open_v2 usually hands out a handle even when it fails, and that handle has to be
    // closed as well.
    sqlite3_close(db);
    return;
  }
  int found = 0;
  for (auto _ : state) {
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db,
                       "select id, type, icon, oc, gpx_lat, gpx_lon, gpx_name from st16n0 where gpx_lat >= ? and "
                       "gpx_lat <= ? and gpx_lon >= ? and gpx_lon <= ?;",
                       -1, &st, nullptr);
    // The statement asks for latitude first, while kBox starts with west, so the indexes are
    // crossed: latitude 20 to 21, then longitude 10 to 11.
    sqlite3_bind_double(st, 1, kBox[1]);
    sqlite3_bind_double(st, 2, kBox[3]);
    sqlite3_bind_double(st, 3, kBox[0]);
    sqlite3_bind_double(st, 4, kBox[2]);
    std::vector<poi_min_st> rows;
    while (sqlite3_step(st) == SQLITE_ROW) {
      poi_min_st p{};
      p.id = (uint32_t)sqlite3_column_int64(st, 0);
      p.type = (uint32_t)sqlite3_column_int(st, 1);
      p.icon = (int16_t)sqlite3_column_int(st, 2);
      p.oc = (int16_t)sqlite3_column_int(st, 3);
      p.lat = sqlite3_column_double(st, 4);
      p.lon = sqlite3_column_double(st, 5);
      const char *t = (const char *)sqlite3_column_text(st, 6);
      // The text belongs to the statement and is valid only until the next step, so it is copied.
      // A null name stays null, which the free below accepts.
      p.name = t ? strdup(t) : nullptr;
      rows.push_back(p);
    }
    sqlite3_finalize(st);
    found = (int)rows.size();
    for (auto &p : rows) free(p.name);
  }
  state.counters["pois"] = found;
  sqlite3_close(db);
}
}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  // The rigs are built before anything is registered, and the benchmarks use these pointers
  // without a test. All three are built even if the first fails; the message names the first that
  // failed.
  import_rig = new ImportRig;
  tile_rig = new TileRig;
  big_rig = new BigRig;
  if (!import_rig->ok || !tile_rig->ok || !big_rig->ok) {
    fprintf(stderr, "bench_poi: %s\n",
            !import_rig->ok ? "the import fixture failed"
            : !tile_rig->ok ? "the POI symbols cannot be built"
                            : "the 1,000,000-POI database failed");
    return 1;
  }
  // Iterations and Repetitions become part of the reported name, such as
  // Poi/Import100k/iterations:1/repeats:3_median. Changing either number here means changing the
  // names passed to rep.Report below.
  benchmark::RegisterBenchmark("Poi/Import100k", BM_Import)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
  benchmark::RegisterBenchmark("Poi/Import100kSqliteShell", BM_ImportSqliteShell)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(3);
  benchmark::RegisterBenchmark("Poi/Tile10k", BM_DrawTile)->Unit(benchmark::kMillisecond)->Repetitions(5);
  benchmark::RegisterBenchmark("Poi/Tile10kCairo", BM_DrawTileCairo)->Unit(benchmark::kMillisecond)->Repetitions(5);
  // Ours and the peer in alternating rounds: load that changes during the run falls on both.
  for (int round = 0; round < 5; round++) {
    benchmark::RegisterBenchmark("Poi/Start1M", BM_Start1M)->Unit(benchmark::kMillisecond)->Iterations(10);
    benchmark::RegisterBenchmark("Poi/StartEmpty", BM_StartEmpty)->Unit(benchmark::kMillisecond)->Iterations(10);
  }
  for (int round = 0; round < 5; round++) {
    benchmark::RegisterBenchmark("Poi/Query1M", BM_Query1M)->Unit(benchmark::kMicrosecond)->MinTime(0.2);
    benchmark::RegisterBenchmark("Poi/Query1MSqlite", BM_Query1MSqlite)->Unit(benchmark::kMicrosecond)->MinTime(0.2);
  }
  BestReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  printf("\n");
  rep.Report("importing 100,000 POIs", "Poi/Import100k/iterations:1/repeats:3_median",
             "Poi/Import100kSqliteShell/iterations:1/repeats:3_median", "sqlite3 shell", "<= 1.5");
  rep.Report("one tile of 10,000 POIs", "Poi/Tile10k/repeats:5_median", "Poi/Tile10kCairo/repeats:5_median",
             "bare cairo loop", "<= 2");
  // The rounds are separate registrations under one name, without repetitions, so there is no
  // median entry to ask for; the plain names are passed instead.
  rep.ReportBest("the start with 1,000,000 POIs", "Poi/Start1M", "Poi/StartEmpty", "the start with none",
                 "<= 1.1");
  rep.ReportBest("a 1 x 1 degree box of 1,000,000 POIs with names", "Poi/Query1M", "Poi/Query1MSqlite",
                 "sqlite3 C API, main table indexed", "<= 2");
  // Deleting the rigs removes their temporary folders, so it has to wait until the last benchmark
  // has run.
  delete big_rig;
  delete tile_rig;
  delete import_rig;
  return 0;
}
