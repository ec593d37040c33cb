// Benchmarks of the overlays: a 1920 x 1080 frame of 20 raster charts from cached tiles with 2,000 AIS targets (50 labelled), 100 routes, the own ship, 20 stored tracks of 50,000 points, tide stations, points of interest and a weather step, against the same frame without overlays; one tile drawn with 100 tracks through the leg index against walking every leg of every track; prints the ratios.
#include <benchmark/benchmark.h>

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/conf.h"
#include "base/files.h"
#include "charts/cellmgr.h"
#include "charts/cellscan.h"
#include "charts/grid.h"
#include "charts/loader.h"
#include "charts/view.h"
#include "poi/poi.h"
#include "routes/route.h"
#include "routes/rtwpmgr.h"
#include "routes/rwpdraw.h"
#include "routes/track.h"
#include "ship/aisdraw.h"
#include "ship/aistable.h"
#include "ship/shipdraw.h"
#include "ship/loop_rig.h"
#include "ship/ovlscene.h"
#include "symbols/atlas.h"
#include "symbols/chartsym.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"
#include "tides/tidedraw.h"
#include "tides/tidemgr.h"
#include "weather/gribmgr.h"
#include "ratio.h"
#include "benchcharts.h"
#include "viewconf.h"

namespace {

const int W = 1920, H = 1080;
const double kLon = -70.45, kLat = 41.5;
std::string g_charts;



using ovlscene::Rand;

// Adds n stored tracks of `points` points, random walks through the view's area.
void AddTracks(rtwpmgr_st *mgr, int n, int points, uint64_t seed) {
  Rand r{seed};
  for (int k = 0; k < n; k++) {
    track_st *t = GTrackAlloc(mgr, "stored");
    auxGTrackReserve(t, points);
    double lon = kLon - 0.15 + 0.3 * r(), lat = kLat - 0.06 + 0.12 * r(), cog = 360 * r();
    for (int i = 0; i < points; i++) {
      cog += (r() - 0.5) * 20;
      lon += 0.00004 * sin(cog * M_PI / 180) / cos(kLat * M_PI / 180);
      lat += 0.00004 * cos(cog * M_PI / 180);
      if (fabs(lon - kLon) > 0.3 || fabs(lat - kLat) > 0.15) cog += 180;
      GTrackAppendPoint(t, TP_REC, 1780308000 + 10 * i, lon, lat);
    }
    RWPMgrLock(mgr);
    mgr->tracks = (track_st **)realloc(mgr->tracks, (size_t)(mgr->ntracks + 1) * sizeof(track_st *));
    mgr->tracks[mgr->ntracks++] = t;
    RWPMgrUnlock(mgr);
  }
}

struct Rig {
  conf_st conf{};
  grid_st grid{};
  cell_mgr_st *db = (cell_mgr_st *)calloc(1, sizeof(cell_mgr_st));
  loader_st *loader = (loader_st *)calloc(1, sizeof(loader_st));
  view_st *view = (view_st *)calloc(1, sizeof(view_st));
  LoopRig *loop = nullptr;
  ais_table_st table{};
  tide_mgr_st tides{};
  poi_mgr_st poi{};
  grib_mgr_st grib{};
  std::string poi_dir;  // the POI database's folder, removed with the rig
  bool ok = false;

  explicit Rig(bool overlays) {
    PaletteInit();
    FontsInit(nvbench::ResourceDir().c_str());
    nvbench::ViewSettings(&conf, &grid, W, H);
    ovlscene::Settings(&conf);
    conf.previous_tracks = 100;
    grid.scale = 20000;
    S57GridScale(&grid);
    CellMgrInit(db, &conf, &grid);
    if (g_charts.empty() || CellMgrAddDirectory(db, g_charts.c_str(), 0, nullptr, nullptr) != 0) return;
    if (LoaderInit(loader, db, &grid, &conf) != 0) return;
    if (overlays) Overlays();
    view->width = W;
    view->height = H;
    if (S57ViewInit(view, loader) != 0) return;
    viewCenterLL2(view, 0, kLon, kLat, 0, 0);
    ok = true;
  }

  void Overlays() {
    loop = new LoopRig(&conf);
    ovlscene::AttachAis(loop, &table, &conf);
    LoopRig::Fix(&loop->loop->drawn, kLon, kLat, 11, 40, 1780308000);
    Rand r{7};
    ovlscene::AddTargets(&table, {200000000, 2000, 0, 20, 9, 40, "TARGET %d"}, r,
                         [](double u, double v, double *lon, double *lat) {
                           *lon = kLon - 0.12 + 0.24 * u;
                           *lat = kLat - 0.045 + 0.09 * v;
                         });
    rtwpmgr_st *mgr = loop->mgr;
    for (int k = 0; k < 100; k++) {
      route_st *rt = RWPMgrGetRoute(mgr, RWPMgrAddRoute(mgr));
      double lon = kLon - 0.12 + 0.24 * r(), lat = kLat - 0.045 + 0.09 * r();
      for (int i = 0; i < 8; i++) {
        GRouteAppendPointLL(rt, lon, lat);
        lon += (r() - 0.5) * 0.04;
        lat += (r() - 0.5) * 0.015;
      }
    }
    AddTracks(mgr, 20, 50000, 11);
    RWPMgrRegisterOverlay(mgr, view, loader);
    aisRegisterOverlay(loop->loop, view);
    shipRegisterOverlay(loop->loop, view);
    Tides();
    Pois(r);
    Weather();
  }

  // The tide stations on the tiles, the nearest station current with its marker and label box.
  void Tides() {
    conf.depth_unit = 1, conf.clock_unit = 2, conf.tide_time_zone = 1, conf.lat_limit = 85;
    TDMInit(&tides, &conf, (nvbench::ResourceDir() + "/tides/tides.tcd").c_str());
    if (TDMLoad(&tides) != 0) return;
    int *list = nullptr, n = 0;
    TDMFindStations(&tides, &list, &n, kLon, kLat, 30000);
    if (n > 0) TDMActivateId(&tides, list[0]);
    free(list);
    TDMRegisterOverlay(&tides, view, loader);
  }

  // 2,000 points of interest over the view, one of them current with its label.
  void Pois(Rand &r) {
    conf.poi_cell_max = 3000;
    conf.poi_cell_depth = 6;
    char folder[] = "/tmp/nv-bench-poi-XXXXXX";
    if (!mkdtemp(folder)) return;
    poi_dir = folder;
    if (POIMgrInit(&poi, &conf, (poi_dir + "/poi.db").c_str(), nullptr) != 0 ||
        (!(poi.flags & POI_MGR_READY) && POIMgrInitData(&poi) != 0))
      return;
    std::string doc = "<?xml version=\"1.0\"?><gpx xmlns:wj=\"x\">";
    for (int i = 1; i <= 2000; i++) {
      char b[300];
      snprintf(b, sizeof b,
               "<wpt lat=\"%.6f\" lon=\"%.6f\"><name>Place %d</name><extensions><wj:id>%d</wj:id>"
               "<wj:type>Business:Marina</wj:type></extensions></wpt>",
               kLat - 0.045 + 0.09 * r(), kLon - 0.12 + 0.24 * r(), i, i);
      doc += b;
    }
    doc += "</gpx>";
    const int source = 16;  // the built-in default source
    if (POILoadStringXML(&poi, doc.c_str(), source, nullptr, nullptr) != 0 ||
        POIRemapDataXML(&poi, poi.sources[source], nullptr, nullptr) != 0)
      return;
    poi.grid = &grid;
    POIActivatePOI(&poi, source, 1000, 0);
    POIRegisterOverlay(&poi, view, loader);
  }

  // A weather step of wind and pressure on a 0.01 degree grid over the view, as read.
  void Weather() {
    GribMgrInit(&grib, &conf);
    grib.items = (grib_item_st *)calloc(1, sizeof(grib_item_st));
    grib.count = grib.capacity = 1;
    grib_item_st *it = grib.items;
    const int nx = 61, ny = 31;
    it->path = strdup("generated");
    it->conf = &conf;
    it->content = GRIB_WIND | GRIB_PRESSURE;
    it->nx = nx, it->ny = ny, it->npoints = nx * ny;
    it->points = (grib_point_st *)calloc((size_t)nx * ny, sizeof(grib_point_st));
    for (int row = 0; row < ny; row++)
      for (int c = 0; c < nx; c++) {
        grib_point_st &p = it->points[(size_t)row * nx + c];
        const double lat = kLat - 0.15 + 0.01 * row, lon = kLon - 0.3 + 0.01 * c;
        p.lon = lon * M_PI / 180;
        const double s = sin(lat * M_PI / 180);
        p.merc_y = 0.5 * log((1 + s) / (1 - s));
        EnvelopeMergePoint(&it->env, lon, lat);
        p.pressure = (float)(1012 + 6 * sin((lat - kLat) * 40) * cos((lon - kLon) * 25));
        p.wind_speed = (float)(6 + 4 * sin(lat * 30));
        p.wind_dir = (float)fmod(fabs(lon * 3 + lat * 2), 2 * M_PI);
      }
    auxGribItemCalcEdges(it);
    it->scale_hint = 120000;
    GribItemIsobars(it, 1);
    GribRegisterOverlay(&grib, view);
  }

  ~Rig() {
    S57ViewFree(view);
    LoaderFree(loader);
    CellMgrFree(db);
    if (loop) {
      TDMFree(&tides, 1);
      POIMgrFree(&poi);
      GribMgrFree(&grib);
    }
    if (!poi_dir.empty()) misc_rmdir(poi_dir.c_str());
    if (loop) {
      commAisFree(&table);
      delete loop;
    }
    free(view);
    free(loader);
    free(db);
  }

  bool WaitComplete() {
    S57ViewCheckAndMove(view, 1, nullptr);
    for (int k = 0; k < 60000; k++) {
      if (S57ViewCheckComplete(view) == 1) return true;
      thr_event_timedwait_ms(&loader->tile_ready_event, 5);
    }
    return false;
  }
};

// Frames drawn before the timing.
const int kWarmFrames = 60;

// A frame from cached tiles: 0 without overlays; with them 1 nothing changed since the last frame,
// 2 one AIS target moved since the last frame, at every frame, 3 every overlay drawn anew (nothing
// cached), 4 one AIS target moved at every other frame, 5 twenty targets spread over the view
// moved since the last frame, at every frame (a live feed's second), 6 the own ship moved by whole
// pixels since the last frame, at every frame, 7 without overlays, composed anew from the tiles at every frame.
void BM_Frame(benchmark::State &state) {
  const int mode = (int)state.range(0);
  Rig rig(mode != 0 && mode != 7);
  if (!rig.ok || !rig.WaitComplete()) {
    state.SkipWithError("view not set up");
    return;
  }
  rig.view->cache_off = mode == 3 || mode == 7;
  S57ViewDrawD(rig.view, 0);
  // A target in the middle of the view, or every hundredth of the table.
  std::vector<ais_ship_st *> moving;
  if (mode == 2 || mode == 4) {
    commAisLock(&rig.table);
    double best = INFINITY;
    ais_ship_st *middle = nullptr;
    for (ais_ship_st *t = rig.table.list; t; t = t->list.next) {
      double d = hypot(t->drawn_lon - kLon, t->drawn_lat - kLat);
      if (d < best) best = d, middle = t;
    }
    moving.push_back(middle);
    commAisUnlock(&rig.table);
  } else if (mode == 5) {
    int i = 0;
    for (ais_ship_st *t = rig.table.list; t; t = t->list.next)
      if (i++ % 100 == 50) moving.push_back(t);
  }
  int k = 0, frame = 0;
  ship_view_st *own = mode == 6 ? &rig.loop->loop->drawn : nullptr;
  // The own ship goes back and forth by one pixel across and two down the view.
  double lon0 = 0, lat0 = 0, lon1 = 0, lat1 = 0;
  viewGetLL(rig.view, 960, 540, &lon0, &lat0, 0);
  viewGetLL(rig.view, 961, 542, &lon1, &lat1, 0);
  auto next_frame = [&]() {
    if (own) {
      shipViewLock(own);
      const double sign = k++ % 2 ? -1 : 1;
      own->lon += sign * (lon1 - lon0);
      own->lat += sign * (lat1 - lat0);
      shipViewUnlock(own);
    }
    if (!moving.empty() && (mode != 4 || frame++ % 2 == 0)) {
      commAisLock(&rig.table);
      const double step = k++ % 2 ? -0.00002 : 0.00002;
      for (ais_ship_st *t : moving) {
        t->drawn_lat = t->lat = t->lat + step;
        t->pixel_version = -1;
      }
      commAisUnlock(&rig.table);
    }
    benchmark::DoNotOptimize(S57ViewDrawD(rig.view, 0));
  };
  // The loader goes on drawing tiles around the view after the view's own are done, and the
  // first few dozen frames come slower meanwhile: timed are the frames after.
  for (int i = 0; i < kWarmFrames; i++) next_frame();
  for (auto _ : state) next_frame();
}

// One overlay drawer alone over the frame: 0 AIS targets, 1 routes, waypoints and current track,
// 2 own ship.
void BM_OverlayPart(benchmark::State &state) {
  Rig rig(true);
  if (!rig.ok || !rig.WaitComplete()) {
    state.SkipWithError("view not set up");
    return;
  }
  S57ViewDrawD(rig.view, 0);
  view_st *v = rig.view;
  for (auto _ : state) {
    v->cr = cairo_create(v->surface);
    if (state.range(0) == 0) aisDraw(v, rig.loop->loop);
    if (state.range(0) == 1) RWPMgrDraw(rig.loop->mgr, v);
    if (state.range(0) == 2) shipDraw(v, rig.loop->loop);
    cairo_destroy(v->cr);
    v->cr = nullptr;
  }
}

// One tile of the grid with 100 tracks of 50,000 points: the leg index against every leg.
struct TileRig {
  conf_st conf{};
  grid_st grid{};
  rtwpmgr_st mgr{};
  tile_st tile{};
  TileRig() {
    PaletteInit();
    conf.palette = Palettes.palettes[0];
    conf.previous_tracks = 100;
    grid.tile_w = grid.tile_h = 512;
    grid.dpi = 110;
    grid.ref_lat = kLat;
    grid.scale = 20000;
    S57GridScale(&grid);
    grid.epoch = 1;
    RWPMgrInit(&mgr, &conf);
    AddTracks(&mgr, 100, 50000, 5);
    double gx, gy;
    S57GridCoord2Grid(&grid, 0, &gx, &gy, kLon, kLat);
    int32_t col, row;
    S57GridTileFind(&grid, &col, &row, gx, gy);
    S57GridTileComp(&grid, &tile, col, row);
    tile.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 512, 512);
    RWPMgrDrawTile(&mgr, &tile, &grid);  // projects once, as the first tile of a grid does
  }
  ~TileRig() {
    cairo_surface_destroy(tile.surface);
    RWPMgrFree(&mgr);
  }
};

TileRig *g_tiles;

void BM_TileWith100Tracks(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(RWPMgrDrawTile(&g_tiles->mgr, &g_tiles->tile, &g_tiles->grid));
}

// The same tile walking every leg of every track with the clip test of the drawing.
void BM_TileWalkEveryLeg(benchmark::State &state) {
  gt_envelope_st clip = {g_tiles->tile.x0 - 50, g_tiles->tile.y0 - 50, g_tiles->tile.x1 + 50, g_tiles->tile.y1 + 50};
  for (auto _ : state) {
    cairo_t *cr = cairo_create(g_tiles->tile.surface);
    cairo_set_line_width(cr, 1.6);
    int drawn = 0;
    for (int k = 1; k < g_tiles->mgr.ntracks; k++) {
      track_st *t = g_tiles->mgr.tracks[k];
      tpoint_st *p = (tpoint_st *)t->points.items;
      bool open = false;
      for (int i = 1; i < t->points.count; i++) {
        gt_xy_st a = {p[i - 1].x, p[i - 1].y}, b = {p[i].x, p[i].y};
        if (lineClipLB(&clip, &a, &b) == 1) {
          if (!open) cairo_move_to(cr, p[i - 1].x - g_tiles->tile.x0, g_tiles->tile.y1 - p[i - 1].y);
          cairo_line_to(cr, p[i].x - g_tiles->tile.x0, g_tiles->tile.y1 - p[i].y);
          open = true;
          drawn++;
        } else if (open) {
          cairo_stroke(cr);
          open = false;
        }
      }
      if (open) cairo_stroke(cr);
    }
    cairo_destroy(cr);
    benchmark::DoNotOptimize(drawn);
  }
}

// The frames in alternating rounds, every mode one after another, each mode's best round
// counted: load that comes and goes falls on every mode alike.
const int kFrameRounds = 3;
void RegisterFrames() {
  for (int k = 0; k < kFrameRounds; k++)
    for (int mode = 0; mode <= 7; mode++)
      benchmark::RegisterBenchmark("BM_Frame", BM_Frame)
          ->Arg(mode)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
}

BENCHMARK(BM_OverlayPart)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TileWith100Tracks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TileWalkEveryLeg)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RegisterFrames();
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  g_charts = nvbench::MakeViewCharts("overlays");
  if (g_charts.empty()) fprintf(stderr, "charts cannot be made (kapgen)\n");
  g_tiles = new TileRig();
  BestReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  benchmark::Shutdown();
  rep.ReportBest("1920 x 1080 frame with 2,000 AIS targets (50 labelled), 100 routes, own ship, 20 x 50,000-point tracks, "
             "tide stations, 2,000 POIs and a weather step, nothing changed since the last frame",
             "BM_Frame/1", "BM_Frame/0", "the same frame without overlays", "at most 1.5");
  // The frames where something moved against the unchanged frame of the same scene (every
  // overlay shown, nothing changed), and beside it against the frame without overlays.
  const char *unchanged = "the unchanged frame with every overlay";
  const char *bare = "the same frame without overlays";
  rep.ReportBest("the same frame, one AIS target moved since the last frame", "BM_Frame/2", "BM_Frame/1", unchanged,
                 "at most 2");
  rep.ReportBest("  the same, against the frame without overlays", "BM_Frame/2", "BM_Frame/0", bare, nullptr);
  rep.ReportBest("the same frame, one AIS target moved at every other frame", "BM_Frame/4", "BM_Frame/1", unchanged,
                 "at most 2");
  rep.ReportBest("  the same, against the frame without overlays", "BM_Frame/4", "BM_Frame/0", bare, nullptr);
  // Twenty targets spread over the view redraw some twenty times the blocks of one: shown beside
  // the one target's line, without its target.
  rep.ReportBest("the same frame, 20 AIS targets moved since the last frame", "BM_Frame/5", "BM_Frame/1", unchanged,
                 nullptr);
  rep.ReportBest("the same frame, the own ship moved by 1 x 2 pixels since the last frame", "BM_Frame/6",
                 "BM_Frame/1", unchanged, "at most 2");
  rep.ReportBest("  the same, against the frame without overlays", "BM_Frame/6", "BM_Frame/0", bare, nullptr);
  rep.ReportBest("the same frame, every overlay drawn anew", "BM_Frame/3", "BM_Frame/0", bare, "ours under 16 ms");
  rep.ReportBest("the frame composed anew from the tiles, every overlay drawn anew", "BM_Frame/3", "BM_Frame/7",
             "the same frame composed anew without overlays", nullptr);
  rep.ReportBest("the frame without overlays, composed anew beside the cached one", "BM_Frame/7", "BM_Frame/0",
             "the cached frame", nullptr);
  rep.Report("one tile with 100 tracks of 50,000 points", "BM_TileWith100Tracks", "BM_TileWalkEveryLeg",
             "walking every leg", "below 1");
  delete g_tiles;
  if (!g_charts.empty()) misc_rmdir(g_charts.c_str());
  return 0;
}
