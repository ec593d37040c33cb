// Benchmarks: drawing a 512 x 512 tile of the big generated cell against GDAL rasterizing it to the
// same size in the same process (re-reading the depth areas from the file, and from geometries
// pre-loaded and culled to the tile: the depth areas alone and every layer); loading the built-in world map (inflate, parse,
// Mercator) against GDAL parsing the same polygons as well-known text, with the memory the loaded map holds.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <vector>

#include <cpl_conv.h>
#include <cpl_string.h>

#include "base/conf.h"
#include "charts/cellmgr.h"
#include "charts/grid.h"
#include "s57/s57cell.h"
#include "s57/s57draw.h"
#include "s57/txtcell.h"
#include "symbols/atlas.h"
#include "symbols/palette.h"
#include "ratio.h"

// The peer's C entry points with opaque handles (its vector headers would bring its own model's
// class names into this program).
extern "C" {
// These declarations must match GDAL's C interface by hand. With C linkage only the name is
// checked at link time, so a wrong parameter type here would go unnoticed until the call
// misbehaves.
void GDALAllRegister(void);
void *GDALOpenEx(const char *path, unsigned int flags, const char *const *drivers, const char *const *options,
                 const char *const *siblings);
void GDALClose(void *dataset);
void *GDALRasterizeOptionsNew(char **argv, void *for_binary);
void GDALRasterizeOptionsFree(void *options);
void *GDALRasterize(const char *dest, void *dst, void *src, const void *options, int *usage_error);
int OGR_G_CreateFromWkt(char **wkt, void *srs, void **geometry);
void OGR_G_DestroyGeometry(void *geometry);
void *GDALGetDriverByName(const char *name);
void *GDALCreate(void *driver, const char *name, int x, int y, int bands, int type, char **options);
int GDALSetGeoTransform(void *dataset, double *transform);
int GDALRasterizeGeometries(void *dataset, int band_count, int *bands, int geom_count, void **geoms,
                            void *transformer, void *transform_arg, double *burn, char **options, void *progress,
                            void *progress_arg);
int GDALDatasetGetLayerCount(void *dataset);
void *GDALDatasetGetLayer(void *dataset, int i);
const char *OGR_L_GetName(void *layer);
void OGR_L_ResetReading(void *layer);
void *OGR_L_GetNextFeature(void *layer);
void *OGR_F_GetGeometryRef(void *feature);
int OGR_F_GetFieldIndex(void *feature, const char *name);
double OGR_F_GetFieldAsDouble(void *feature, int i);
void OGR_F_Destroy(void *feature);
void *OGR_G_Clone(const void *geometry);
void OGR_G_GetEnvelope(void *geometry, double *envelope);  // MinX, MaxX, MinY, MaxY
}

namespace {

// Equals GDAL's own flag for vector data, so GDALOpenEx tries only the vector drivers.
constexpr unsigned kGdalOfVector = 0x04;

std::string g_dir, g_cell;
conf_st g_conf;
grid_st g_grid;
area_info_st g_area;
tile_st g_tile;
double g_te[4];  // the tile's extent in degrees: west, south, east, north
// Stays open for the whole run, because DrawGdal reads the depth areas through it on each call;
// main closes it after the reports.
void *g_ds;
std::string g_world_text;
std::vector<std::string> g_world_wkt;

// Paints the shared surface white before drawing, so each iteration starts from the same
// background and not from the last picture. The tile struct is reused too, hence the reset of its
// flags to the zero that main gave them.
int DrawOurs() {
  cairo_t *cr = cairo_create(g_tile.surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  g_tile.flags = 0;
  int rc = S57TileDraw(&g_tile, &g_area, nullptr);
  // Completes any pending cairo drawing, so that its cost falls inside the timed iteration.
  cairo_surface_flush(g_tile.surface);
  return rc;
}

// Runs the library form of gdal_rasterize: the arguments are those of the command line, and the
// result goes to a new in-memory raster that is closed at once. Parsing the options and creating
// the raster are therefore part of the measured time.
int DrawGdal() {
  char te[4][32];
  // Ten decimals of a degree are far finer than a pixel, and the longest longitude, such as
  // -180.0000000000, takes 15 characters of the 32.
  for (int i = 0; i < 4; i++) snprintf(te[i], sizeof te[i], "%.10f", g_te[i]);
  // The -te option wants xmin, ymin, xmax, ymax, which is the order g_te already has. The value
  // burnt is each area's DRVAL1, and the null pointer ends the list.
  const char *args[] = {"-of", "MEM", "-ts", "512", "512", "-te", te[0], te[1], te[2], te[3], "-ot", "Byte",
                        "-a", "DRVAL1", "-l", "DEPARE", nullptr};
  void *opt = GDALRasterizeOptionsNew((char **)args, nullptr);
  if (!opt) return -1;
  int usage = 0;
  void *out = GDALRasterize("", nullptr, g_ds, opt, &usage);
  // Freed before the result is checked, so the failure path does not leak the options.
  GDALRasterizeOptionsFree(opt);
  if (!out) return -1;
  GDALClose(out);
  return 0;
}

// The peer with the geometries read once, as our loaded cell has them: each draw culls them to the
// tile by their boxes and rasterizes what is left into a 512 x 512 in-memory raster.
struct PreGeom {
  // An owned clone, destroyed at the end of main; the draws only borrow it.
  void *geom;
  double env[4];  // MinX, MaxX, MinY, MaxY
  double burn;
};
// The lists share no geometry: a depth area is cloned once for each, so main can destroy both
// lists without freeing anything twice.
std::vector<PreGeom> g_pre_depare, g_pre_all;
void *g_mem_driver;

// Reads every layer of the open dataset once. Each feature with a geometry goes into g_pre_all,
// and those of the DEPARE layer also into g_pre_depare. Must run after g_ds is opened and before
// DrawGdalPreloaded is used.
void PreloadGdal() {
  for (int i = 0; i < GDALDatasetGetLayerCount(g_ds); i++) {
    void *layer = GDALDatasetGetLayer(g_ds, i);
    bool depare = strcmp(OGR_L_GetName(layer), "DEPARE") == 0;
    OGR_L_ResetReading(layer);
    while (void *f = OGR_L_GetNextFeature(layer)) {
      void *g = OGR_F_GetGeometryRef(f);
      if (g) {
        // An index of -1 stands for both another layer and a missing field; the burn value is then
        // 1.0.
        int k = depare ? OGR_F_GetFieldIndex(f, "DRVAL1") : -1;
        // The reference belongs to the feature, which is destroyed at the end of this pass, so a
        // clone has to be kept.
        PreGeom pg = {OGR_G_Clone(g), {0, 0, 0, 0}, k >= 0 ? OGR_F_GetFieldAsDouble(f, k) : 1.0};
        OGR_G_GetEnvelope(pg.geom, pg.env);
        g_pre_all.push_back(pg);
        if (depare) {
          // Only the geometry is replaced; the box and burn value carry over from the first copy.
          pg.geom = OGR_G_Clone(g);
          g_pre_depare.push_back(pg);
        }
      }
      OGR_F_Destroy(f);
    }
  }
}

// Takes either preloaded list, so the same code measures the depth areas alone and all layers.
// Returns 0 on success and -1 on any failure.
int DrawGdalPreloaded(const std::vector<PreGeom> &pre) {
  void *out = GDALCreate(g_mem_driver, "", 512, 512, 1, 1 /* Byte */, nullptr);
  if (!out) return -1;
  // GDAL's order is west edge, pixel width, 0, north edge, 0, pixel height. The height is south
  // minus north and so negative, as row 0 lies at the north: a tile 0.512 degrees high gives
  // -0.001 a row.
  double gt[6] = {g_te[0], (g_te[2] - g_te[0]) / 512, 0, g_te[3], 0, (g_te[1] - g_te[3]) / 512};
  GDALSetGeoTransform(out, gt);
  std::vector<void *> geoms;
  std::vector<double> burn;
  for (const PreGeom &p : pre) {
    // The indexes differ because env runs MinX, MaxX, MinY, MaxY while g_te runs west, south,
    // east, north. With a west edge at 20.10, a box whose MaxX is 20.05 is dropped; one that just
    // touches the edge is kept.
    if (p.env[1] < g_te[0] || p.env[0] > g_te[2] || p.env[3] < g_te[1] || p.env[2] > g_te[3]) continue;
    geoms.push_back(p.geom);
    burn.push_back(p.burn);
  }
  int band = 1;
  // With nothing left after culling there is nothing to burn, and the blank raster counts as
  // success. Otherwise GDAL reads one burn value per geometry and band, which is why burn grows in
  // step with geoms.
  int rc = geoms.empty() ? 0
                         : GDALRasterizeGeometries(out, 1, &band, (int)geoms.size(), geoms.data(), nullptr, nullptr,
                                                   burn.data(), nullptr, nullptr, nullptr);
  GDALClose(out);
  return rc == 0 ? 0 : -1;
}

void BM_TileDraw_Nautiva(benchmark::State &state) {
  int rc = 0;
  // OR-ing the codes keeps any failure until after the loop, without a test inside the timed part.
  for (auto _ : state) rc |= DrawOurs();
  if (rc) state.SkipWithError("tile draw failed");
}

void BM_TileDraw_GdalRasterize(benchmark::State &state) {
  int rc = 0;
  for (auto _ : state) rc |= DrawGdal();
  if (rc) state.SkipWithError("gdal_rasterize failed");
}

void BM_TileDraw_GdalPreloadedDepare(benchmark::State &state) {
  int rc = 0;
  for (auto _ : state) rc |= DrawGdalPreloaded(g_pre_depare);
  if (rc) state.SkipWithError("rasterize failed");
  // The size of the whole preloaded list, before culling to the tile.
  state.counters["geometries"] = (double)g_pre_depare.size();
}

void BM_TileDraw_GdalPreloadedAll(benchmark::State &state) {
  int rc = 0;
  for (auto _ : state) rc |= DrawGdalPreloaded(g_pre_all);
  if (rc) state.SkipWithError("rasterize failed");
  state.counters["geometries"] = (double)g_pre_all.size();
}

// Each of the four runs for at least two seconds and is judged by wall-clock time, so file reading
// and any work on other threads count as well.
BENCHMARK(BM_TileDraw_Nautiva)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_TileDraw_GdalRasterize)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_TileDraw_GdalPreloadedDepare)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_TileDraw_GdalPreloadedAll)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The built-in map as the chart database loads it: inflate, parse, convert to Mercator.
int LoadWorld(area_info_st *cell) {
  // One byte more than the inflated text, for the terminator written below.
  char *text = (char *)malloc((size_t)worldmap_len + 1);
  if (!text) return -9;
  // Goes in as the buffer's capacity and comes back as the number of bytes inflated, which is
  // where the terminator belongs.
  uLongf len = (uLongf)worldmap_len;
  if (uncompress((Bytef *)text, &len, worldmap_data, (uLong)worldmap_data_size) != Z_OK) {
    free(text);
    return -17;
  }
  text[len] = 0;
  int rc = TxtCellLoad(cell, text, 0);
  free(text);
  return rc;
}

void BM_WorldMapLoad_Nautiva(benchmark::State &state) {
  int rc = 0;
  for (auto _ : state) {
    area_info_st cell;
    // LoadWorld can fail before it touches the cell, and CellInfoFree is called all the same, so
    // the struct must not hold stack garbage.
    memset(&cell, 0, sizeof cell);
    rc |= LoadWorld(&cell);
    // Freeing is timed here, as destroying the geometries is on the GDAL side.
    CellInfoFree(&cell);
  }
  if (rc) state.SkipWithError("world map load failed");
}

// GDAL parsing the same polygons from well-known text (prepared once).
void BM_WorldMapLoad_GdalWkt(benchmark::State &state) {
  int rc = 0;
  for (auto _ : state) {
    std::vector<void *> geoms;
    geoms.reserve(g_world_wkt.size());
    for (const std::string &w : g_world_wkt) {
      // The parser moves the pointer it is given past the text it has read. It gets a local copy,
      // so each iteration starts at the beginning of the string again.
      char *p = const_cast<char *>(w.c_str());
      void *g = nullptr;
      rc |= OGR_G_CreateFromWkt(&p, nullptr, &g);
      geoms.push_back(g);
    }
    for (void *g : geoms) OGR_G_DestroyGeometry(g);
  }
  if (rc) state.SkipWithError("WKT parse failed");
}

BENCHMARK(BM_WorldMapLoad_Nautiva)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_WorldMapLoad_GdalWkt)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The world map's polygons (degrees) as well-known text.
void WorldWkt() {
  area_info_st cell;
  memset(&cell, 0, sizeof cell);
  std::string text = g_world_text;
  // Loads with 1 as the last argument to keep the coordinates in degrees, where LoadWorld passes 0
  // for Mercator.
  if (TxtCellLoad(&cell, text.c_str(), 1) != 0) return;
  for (int i = 0; i < cell.s57->count; i++) {
    char *w = nullptr;
    // The vector stores its own copy of the text, so the exported buffer can be released straight
    // after.
    if (cell.s57->objects[i]->GetGeometryRef()->exportToWkt(&w) == 0 && w) g_world_wkt.push_back(w);
    s57::OGRFree(w);
  }
  CellInfoFree(&cell);
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (S57Init(NV_BINARY_DIR "/resources") != 0) {
    fprintf(stderr, "vector chart set-up failed\n");
    return 1;
  }
  // /dev/shm is held in memory, so the peer's re-reading of the file is not slowed by a disk. The
  // process id keeps runs at the same time apart.
  g_dir = "/dev/shm/nautiva-bench-s57draw-" + std::to_string(getpid());
  g_cell = g_dir + "/B.000";
  std::string gen = "mkdir -p '" + g_dir + "' && /usr/bin/python3 '" NV_SOURCE_DIR "/tests/tools/s57gen.py' big '" +
                    g_dir + "' 200000 20000 5000 0";
  if (system(gen.c_str()) != 0) {
    fprintf(stderr, "could not generate the cell\n");
    return 1;
  }
  GDALAllRegister();
  // Set before GDALOpenEx, since the S-57 driver reads these options on opening. With
  // SPLIT_MULTIPOINT off, a group of soundings stays one multipoint feature.
  CPLSetConfigOption("OGR_S57_OPTIONS", "SPLIT_MULTIPOINT=OFF,RETURN_PRIMITIVES=OFF,LNAM_REFS=ON");

  // Ours: the cell loaded and transformed once, as the tile loader has it before drawing.
  memset(&g_conf, 0, sizeof g_conf);
  g_conf.palette = Palettes.palettes[0];
  g_conf.icons = Icons[0];
  g_conf.depth_contour = 5;
  g_conf.depth_unit = 1;
  g_conf.height_unit = 4;
  g_conf.display_width = 1280;
  g_conf.display_height = 1024;
  memset(&g_grid, 0, sizeof g_grid);
  g_grid.tile_w = g_grid.tile_h = 512;
  g_grid.dpi = 96;
  g_grid.scale = 150000;
  g_grid.ref_lat = 40;
  // Called once the grid's size, resolution, scale and latitude are filled in, and before the cell
  // transform and coordinate conversions that use the grid.
  S57GridScale(&g_grid);
  memset(&g_area, 0, sizeof g_area);
  g_area.index = -1;
  if (S57CellLoad(g_cell.c_str(), &g_area, 0) != 0) {
    fprintf(stderr, "our loader could not read the cell\n");
    return 1;
  }
  g_area.conf = &g_conf;
  g_area.grid = &g_grid;
  g_area.scale_flags = S57SF_NO_NAVAIDS;
  // Done once here, outside the timing, so DrawOurs measures drawing alone.
  S57GridTransformCell(g_area.s57, &g_grid);
  // A tile over the depth areas (lon 20..21, lat 40..40.5).
  double gx, gy;
  S57GridCoord2Grid(&g_grid, 0, &gx, &gy, 20.15, 40.15);
  memset(&g_tile, 0, sizeof g_tile);
  // Rounding down puts the tile on whole grid units with the chosen place at its middle: gx =
  // 1000.7 gives x0 = 744 and x1 = 1256.
  g_tile.x0 = floor(gx) - 256;
  g_tile.y0 = floor(gy) - 256;
  g_tile.x1 = g_tile.x0 + 512;
  g_tile.y1 = g_tile.y0 + 512;
  g_tile.width = g_tile.height = 512;
  g_tile.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 512, 512);
  // Converts the two opposite corners back to degrees, so the peer rasterizes the same ground.
  // Grid y grows northwards, so x0, y0 is the south-west corner.
  S57GridBackCoord(&g_grid, 0, &g_te[0], &g_te[1], g_tile.x0, g_tile.y0);
  S57GridBackCoord(&g_grid, 0, &g_te[2], &g_te[3], g_tile.x1, g_tile.y1);
  g_ds = GDALOpenEx(g_cell.c_str(), kGdalOfVector, nullptr, nullptr, nullptr);
  g_mem_driver = GDALGetDriverByName("MEM");
  if (g_ds && g_mem_driver) PreloadGdal();
  // Each way of drawing is tried once before timing, so a broken set-up ends here and not in the
  // results. The handle tests come first and keep the draws from running on a null dataset or
  // driver.
  if (!g_ds || !g_mem_driver || DrawGdal() != 0 || DrawOurs() != 0 || DrawGdalPreloaded(g_pre_depare) != 0 ||
      DrawGdalPreloaded(g_pre_all) != 0) {
    fprintf(stderr, "a side cannot draw the tile\n");
    return 1;
  }
  // The surface still holds the picture from the DrawOurs call above; the GDAL draws use rasters
  // of their own.
  if (getenv("NV_BENCH_TILE_PNG")) cairo_surface_write_to_png(g_tile.surface, getenv("NV_BENCH_TILE_PNG"));

  // World map: text, its WKT for the peer, and the memory one loaded copy holds.
  g_world_text.resize((size_t)worldmap_len);
  uLongf len = (uLongf)worldmap_len;
  uncompress((Bytef *)&g_world_text[0], &len, worldmap_data, (uLong)worldmap_data_size);
  // Needs g_world_text inflated, and must come before the benchmarks run, as they loop over the
  // list it fills.
  WorldWkt();
  area_info_st world;
  memset(&world, 0, sizeof world);
  malloc_trim(0);
  // The difference in bytes in use, taken round a single load. The inflated text is freed inside
  // LoadWorld, so it does not count as held.
  size_t before = mallinfo2().uordblks;
  int wrc = LoadWorld(&world);
  size_t held = mallinfo2().uordblks - before;
  long objects = world.s57 ? world.s57->count : 0, points = 0;
  for (int i = 0; world.s57 && i < world.s57->count; i++) {
    // The cast is unchecked and relies on the world map holding polygons only.
    auto *p = static_cast<s57::OGRPolygon *>(world.s57->objects[i]->GetGeometryRef());
    for (int k = 0; k < p->getNumRings(); k++) points += p->getRing(k)->getNumPoints();
  }
  CellInfoFree(&world);

  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  rep.Report("512 x 512 tile of the big cell's depth areas", "BM_TileDraw_Nautiva", "BM_TileDraw_GdalRasterize",
             "gdal_rasterize re-reading the file", nullptr);
  rep.Report("the same tile, peer with the depth areas pre-loaded and culled", "BM_TileDraw_Nautiva",
             "BM_TileDraw_GdalPreloadedDepare", "GDAL rasterize", nullptr);
  rep.Report("the same tile, peer with every layer pre-loaded and culled", "BM_TileDraw_Nautiva",
             "BM_TileDraw_GdalPreloadedAll", "GDAL rasterize", nullptr);
  rep.Report("world map load (inflate, parse, Mercator)", "BM_WorldMapLoad_Nautiva", "BM_WorldMapLoad_GdalWkt",
             "GDAL WKT parse", nullptr);
  printf("world map: %s, %ld objects, %ld points, %d bytes compressed, %d bytes of text, %.1f MB held when loaded\n",
         wrc == 0 ? "loaded" : "FAILED", objects, points, worldmap_data_size, worldmap_len, held / 1048576.0);

  for (PreGeom &p : g_pre_all) OGR_G_DestroyGeometry(p.geom);
  for (PreGeom &p : g_pre_depare) OGR_G_DestroyGeometry(p.geom);
  // Closed before the directory with the cell is removed below.
  GDALClose(g_ds);
  cairo_surface_destroy(g_tile.surface);
  CellInfoFree(&g_area);
  S57Cleanup();
  if (system(("rm -rf '" + g_dir + "'").c_str()) != 0) fprintf(stderr, "could not remove %s\n", g_dir.c_str());
  benchmark::Shutdown();
  return 0;
}
