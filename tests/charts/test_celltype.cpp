// Tests of the chart type dispatch and of the vector-side operations it reaches: names, verification, cover, scale flags, outlines.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "base/navmath.h"
#include "charts/celltype.h"
#include "charts/grid.h"
#include "base/conf.h"
#include "s57/navaid.h"
#include "s57/s57cell.h"
#include "s57/s57draw.h"
#include "s57/s57kind.h"
#include "s57/s57query.h"
#include "s57/txtcell.h"
#include "support/testutil.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"

// The raster side, recorded: these tests pin which kind gets which arguments.
namespace {
// Shared state of the three recording functions. A test sets flags, trans_rc and draw_rc
// beforehand as the answers to give, and reads the counters and pointers afterwards. Only the
// fixture's SetUp clears it, so a count such as trans_calls == 0 holds from the start of one
// fixture test.
struct {
  int flags, flag_calls;
  int trans_rc, trans_calls;
  bsb_chart_st *trans_chart;
  grid_st *trans_grid;
  conf_st *trans_conf;
  int draw_rc, draw_calls;
  tile_st *draw_tile;
  area_info_st *draw_cell;
  gt_envelope_st *draw_box;
} bsb;
}  // namespace

// Answers the preset value whatever the cell holds, so a test puts a raster chart in or out of its
// scale band by setting bsb.flags alone.
int RecScaleFlags(area_info_st *) {
  bsb.flag_calls++;
  return bsb.flags;
}

int RecGridTransform(bsb_chart_st *chart, grid_st *grid, conf_st *conf) {
  bsb.trans_calls++;
  bsb.trans_chart = chart;
  bsb.trans_grid = grid;
  bsb.trans_conf = conf;
  return bsb.trans_rc;
}

int RecTileDraw(tile_st *tile, area_info_st *cell, gt_envelope_st *box) {
  bsb.draw_calls++;
  bsb.draw_tile = tile;
  bsb.draw_cell = cell;
  bsb.draw_box = box;
  return bsb.draw_rc;
}

namespace {

// The recorded raster kind in the chart type table, with the real vector kind.
void RegisterKinds() {
  // Operations left null here, such as load and verify, count as unsupported by the raster kind.
  // Only the four set below take part in the dispatch tests.
  cell_kind_st k = {};
  k.name = "recorded raster";
  k.scale_flags = RecScaleFlags;
  // Looks at the raster pointer alone, so a raster cell that carries only vector data counts as
  // not loaded.
  k.has_data = [](const area_info_st *c) { return c->bsb != nullptr ? 1 : 0; };
  k.transform = [](area_info_st *c, grid_st *g, conf_st *cf) { return RecGridTransform(c->bsb, g, cf); };
  // The abort counter is dropped here, so the tests pin the tile, cell and clip arguments but not
  // the counter.
  k.tile_draw = [](tile_st *t, area_info_st *c, gt_envelope_st *clip, volatile int32_t *) {
    return RecTileDraw(t, c, clip);
  };
  // ASSERT_EQ returns from the function on failure, which is why this helper has to return void.
  ASSERT_EQ(0, CellKindRegister(CELL_KIND_RASTER, &k));
  ASSERT_EQ(0, S57RegisterChartKind());
}

// Only the address matters: the recorders store and compare the pointer and never read through it,
// so one byte is enough to stand for a non-null chart.
char raster_data;  // stands for a loaded raster chart
bsb_chart_st *const kRaster = reinterpret_cast<bsb_chart_st *>(&raster_data);

// Holds one cell wired to its own settings and grid, plus an area that a test attaches as vector
// data by setting cell.s57. The cell points at conf and grid, so changing either in a test takes
// effect on the cell at once.
class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&bsb, 0, sizeof bsb);
    // Registered again for each test, because one test overwrites the raster row with an empty
    // one.
    RegisterKinds();
    ASSERT_EQ(0, PaletteInit());
    memset(&conf, 0, sizeof conf);
    conf.palette = Palettes.palettes[0];
    memset(&grid, 0, sizeof grid);
    grid.tile_w = grid.tile_h = 256;
    grid.dpi = 110;
    grid.scale = 100000;
    grid.ref_lat = 0;
    // Has to follow the dpi, scale and reference latitude, since it derives fields such as
    // px_per_rad from them. Several tests later change grid.scale alone, which leaves those
    // derived fields at 1:100,000.
    ASSERT_EQ(0, S57GridScale(&grid));
    memset(&cell, 0, sizeof cell);
    cell.conf = &conf;
    cell.grid = &grid;
    cell.index = -1;
    memset(&area, 0, sizeof area);
    memset(&tile, 0, sizeof tile);
  }
  // The vector data is the member area and not a heap block, so its contents are released through
  // &area and cell.s57 is left alone. A test that puts other heap data into the cell has to free
  // it itself.
  void TearDown() override {
    if (tile.surface) cairo_surface_destroy(tile.surface);
    free(cell.envs);
    GTPolygonFree(&cell.cover);
    S57CellFree(&area);  // what a grid transform gave the data
  }
  // A cell whose single envelope spans lon0..lon1, lat0..lat1 degrees.
  void SetBox(double lon0, double lat0, double lon1, double lat1) {
    // Releases the box of an earlier call, so a test may move the cell repeatedly. env is a
    // separate copy of envs[0], and both have to be set together.
    free(cell.envs);
    cell.envs = (gt_envelope_st *)malloc(sizeof(gt_envelope_st));
    cell.envs[0] = {lon0, lat0, lon1, lat1};
    cell.env_count = 1;
    cell.env = cell.envs[0];
  }
  void MakeTile(int32_t col, int32_t row) {
    // Computes the tile's width and height, which the surface needs, so it comes first. The
    // surface pointer is overwritten without a release: a test that calls this twice destroys the
    // old surface before the second call.
    ASSERT_EQ(0, S57GridTileComp(&grid, &tile, col, row));
    tile.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, tile.width, tile.height);
  }
  uint32_t Pixel(int x, int y) {
    // Cairo may hold back drawing until a flush, so the bytes are read only after it. The value is
    // a native-endian ARGB word with premultiplied colour, and a new surface is all zero, so
    // non-zero means painted. Coordinates are not checked here; callers stay inside the tile.
    cairo_surface_flush(tile.surface);
    const unsigned char *d = cairo_image_surface_get_data(tile.surface);
    uint32_t v;
    memcpy(&v, d + y * cairo_image_surface_get_stride(tile.surface) + x * 4, 4);
    return v;
  }
  int Painted() {
    int n = 0;
    for (int y = 0; y < tile.height; y++)
      for (int x = 0; x < tile.width; x++) n += Pixel(x, y) != 0;
    return n;
  }
  // Tile pixel of a position in degrees.
  void TilePixel(double lon, double lat, double *px, double *py) {
    // Grid y grows northwards while pixel rows grow downwards, so y is taken from the tile's top
    // edge: gy equal to y1 gives row 0, and gy ten less gives row 10.
    double gx, gy;
    S57GridCoord2Grid(&grid, 0, &gx, &gy, lon, lat);
    *px = gx - tile.x0;
    *py = tile.y1 - gy;
  }
  // 1 when some pixel within r of (px, py) is painted.
  bool PaintedNear(double px, double py, int r = 1) {
    // Searches a square of 2r+1 pixels a side, 3 by 3 by default, to allow for rounding and
    // antialiasing. The bounds test stands before Pixel() in the condition, so pixels off the tile
    // are skipped and never read.
    for (int y = (int)py - r; y <= (int)py + r; y++)
      for (int x = (int)px - r; x <= (int)px + r; x++)
        if (x >= 0 && y >= 0 && x < tile.width && y < tile.height && Pixel(x, y)) return true;
    return false;
  }

  conf_st conf;
  grid_st grid;
  area_info_st cell;
  area_st area;
  tile_st tile;
};

TEST(CellType, BySuffix) {
  const struct {
    const char *name;
    int type;
  } cases[] = {
      {"/charts/18453_1.KAP", 4}, {"a.cap", 4},    {"b.Kap", 4},      {"c.kAp", 4},  {".kap", 4},
      {"US5MA12M.000", 0},        {"x.kap.bak", 0}, {"kap", 0},       {"ab", 0},     {"", 0},
      {"chart.kap ", 0},          {"chart.ka", 0},  {"chart.capx", 0}, {"chartkap", 0},
  };
  // The suffix counts in any letter case but only at the very end: "x.kap.bak", "chart.capx" and a
  // trailing space all give 0. A bare ".kap" is enough, while a name without the dot or shorter
  // than the suffix is not.
  for (const auto &c : cases) EXPECT_EQ(c.type, CellTypeBySuffix(c.name)) << c.name;
  EXPECT_EQ(0, CellTypeBySuffix(nullptr));
}

TEST_F(Dispatch, AKindWithoutAnOperationAnswersUnsupported) {
  cell_kind_st bare = {};
  ASSERT_EQ(0, CellKindRegister(CELL_KIND_RASTER, &bare));
  cell.flags = CELL_TYPE_BSB;
  cell.bsb = kRaster;
  MakeTile(0, 0);
  EXPECT_EQ(-15, CellKindLoad(CELL_KIND_RASTER, "a.kap", &cell, CELL_LOAD_ADD, nullptr, nullptr));
  EXPECT_EQ(-15, CellKindGetCover(CELL_KIND_RASTER, &cell));
  EXPECT_EQ(-15, CellKindVerify(CELL_KIND_RASTER, "a.kap", &cell));
  EXPECT_EQ(-15, CellKindPath2Name(CELL_KIND_RASTER, "a.kap", nullptr, cell.name, sizeof cell.name));
  EXPECT_EQ(-15, CellTileDraw(&tile, &cell, nullptr, nullptr));
  EXPECT_EQ(0x8001, CellGetScaleFlags(&cell));  // never drawn
  // The cell does have a raster pointer, but without a has_data operation the kind cannot vouch
  // for it, so the answer is 0.
  EXPECT_EQ(0, CellKindHasData(&cell));
  // The point query set by the vector side stays when the row is registered again.
  EXPECT_NE(nullptr, CellKindGet(CELL_KIND_RASTER)->query);
  // Kinds outside the table.
  EXPECT_EQ(-1, CellKindRegister(CELL_KINDS, &bare));
  EXPECT_EQ(-1, CellKindRegister(-1, &bare));
  EXPECT_EQ(-1, CellKindRegister(CELL_KIND_RASTER, nullptr));
  EXPECT_EQ(nullptr, CellKindGet(CELL_KINDS));
  // An invalid kind gives -1, which differs from the -15 of a valid row that lacks the operation.
  // The query returns a pointer and can only answer null.
  EXPECT_EQ(-1, CellKindLoad(CELL_KINDS, "a.kap", &cell, CELL_LOAD_ADD, nullptr, nullptr));
  EXPECT_EQ(nullptr, CellKindQuery(CELL_KINDS, &cell, &conf, &grid, 1, 0, 0));
  cell.bsb = nullptr;
}

TEST_F(Dispatch, ScaleFlagsGoToTheCellsKind) {
  EXPECT_EQ(-1, CellGetScaleFlags(nullptr));
  cell.flags = CELL_TYPE_BSB;
  bsb.flags = 0x8001;
  EXPECT_EQ(0x8001, CellGetScaleFlags(&cell));
  EXPECT_EQ(1, bsb.flag_calls);
  // A vector cell of purpose 5 compiled at 1:20000, seen at its own latitude.
  cell.flags = CELL_TYPE_S57;
  snprintf(cell.name, sizeof cell.name, "US5MA12M");
  cell.scale = 20000;
  SetBox(-71, -0.5, -70, 0.5);
  int f = CellGetScaleFlags(&cell);
  EXPECT_EQ(1, bsb.flag_calls);
  // The expected bits at 1:100,000, five times the compilation scale of 1:20,000. At 1:120,000,
  // six times, bit 0x1 (outline only) joins them and nothing else changes.
  const int want = 0x80 | 0x20 | 0x40000 | 0x800 | 0x400 | 0x20000 | 0x2000 | 0x4 | 0x2;
  EXPECT_EQ(want, f);
  grid.scale = 120000;
  EXPECT_EQ(want | 0x1, CellGetScaleFlags(&cell));
  // Without a grid the vector test answers 0.
  cell.grid = nullptr;
  EXPECT_EQ(0, CellGetScaleFlags(&cell));
}

TEST_F(Dispatch, VectorScaleFlagsUseTheLatitudeFactor) {
  // At 60 degrees with a reference latitude of 0 the factor is about 2: a view scale that the
  // cell passes at the equator makes it an outline there.
  cell.flags = CELL_TYPE_S57;
  snprintf(cell.name, sizeof cell.name, "GB5X0001");
  cell.scale = 20000;
  grid.scale = 120000;
  SetBox(0, 59, 1, 61);
  int f = S57CellGetScaleFlags(&cell);
  EXPECT_NEAR(lat2Scale(0) / lat2Scale(60), cell.lat_factor, 1e-12);
  EXPECT_EQ(0, f & 0x1);
  // The factor is kept: moving the box does not change it.
  SetBox(0, -1, 1, 1);
  EXPECT_EQ(f, S57CellGetScaleFlags(&cell));
  // Zero means the factor has not been worked out yet, so the next call computes it from the box
  // now at the equator. The same 1:120,000 view then sets 0x1, which the cell at 60 degrees did
  // not get.
  cell.lat_factor = 0;
  EXPECT_NE(0, S57CellGetScaleFlags(&cell) & 0x1);
  // Purpose 1 scale and beyond: never skipped with 0x8000.
  snprintf(cell.name, sizeof cell.name, "US1GC09M");
  cell.scale = 3000000;
  grid.scale = 200000000;
  f = S57CellGetScaleFlags(&cell);
  EXPECT_EQ(0, f & 0x8000);
  EXPECT_NE(0, f & 0x1);
  EXPECT_NE(0, f & 0x4000);
}

TEST_F(Dispatch, GridTransformNeedsLoadedDataOfTheKind) {
  EXPECT_EQ(-1, CellGridTransform(nullptr, &grid, &conf));
  EXPECT_EQ(-1, CellGridTransform(&cell, nullptr, &conf));
  // Raster cell with only vector data, vector cell with only raster data: not loaded.
  cell.grid = nullptr;
  cell.flags = CELL_TYPE_BSB;
  cell.s57 = &area;
  // The grid is null at this point, so comparing the whole record with this copy shows that a
  // refused transform changes nothing, not even the grid pointer.
  area_info_st before = cell;
  EXPECT_EQ(-1, CellGridTransform(&cell, &grid, &conf));
  EXPECT_EQ(0, memcmp(&before, &cell, sizeof cell));
  cell.flags = CELL_TYPE_S57;
  cell.s57 = nullptr;
  cell.bsb = kRaster;
  before = cell;
  EXPECT_EQ(-1, CellGridTransform(&cell, &grid, &conf));
  EXPECT_EQ(0, memcmp(&before, &cell, sizeof cell));
  EXPECT_EQ(0, bsb.trans_calls);
  // A vector cell without data that shows only as an outline at the grid needs just the grid
  // (the selection never reads such a cell), so that its outline is drawn.
  cell.bsb = nullptr;
  snprintf(cell.name, sizeof cell.name, "US5AB01M");
  cell.scale = 20000;
  // A separate grid object, so that the address recorded in the cell tells which call set it. At
  // 1:250,000 the 1:20,000 cell is 12.5 times too detailed and shows as an outline only.
  grid_st coarse = grid;
  coarse.scale = 250000;
  ASSERT_EQ(0, S57GridScale(&coarse));
  EXPECT_EQ(-30, CellGridTransform(&cell, &coarse, &conf));
  EXPECT_EQ(&coarse, cell.grid);
  cell.grid = nullptr;
  EXPECT_EQ(-1, CellGridTransform(&cell, &grid, &conf));  // at 1:100,000 it needs its data
  EXPECT_EQ(nullptr, cell.grid);
  conf.display_flags = 0x1;  // outlines only, by the settings
  EXPECT_EQ(-30, CellGridTransform(&cell, &grid, &conf));
  EXPECT_EQ(&grid, cell.grid);
  conf.display_flags = 0;
}

TEST_F(Dispatch, GridTransformSkipsChartsOutsideTheirScaleBand) {
  cell.flags = CELL_TYPE_BSB;
  cell.bsb = kRaster;
  // Either bit alone is enough to skip the chart. The call count of 0 below shows that the flags
  // are tested before the kind's own transform is reached.
  for (int flags : {0x8000, 0x1, 0x8001}) {
    bsb.flags = flags;
    EXPECT_EQ(-30, CellGridTransform(&cell, &grid, &conf)) << flags;
  }
  EXPECT_EQ(0, bsb.trans_calls);
  // The settings' display flags do the same for every cell.
  bsb.flags = 0x2;
  for (uint32_t df : {0x1u, 0x8000u}) {
    conf.display_flags = df;
    EXPECT_EQ(-30, CellGridTransform(&cell, &grid, &conf)) << df;
  }
  EXPECT_EQ(0, bsb.trans_calls);
  // Bit 0x4000 does not hold the transform back, so the call reaches the raster kind and its
  // result, here -9, comes back unchanged.
  conf.display_flags = 0x4000;
  bsb.trans_rc = -9;
  EXPECT_EQ(-9, CellGridTransform(&cell, &grid, &conf));
  EXPECT_EQ(1, bsb.trans_calls);
  EXPECT_EQ(kRaster, bsb.trans_chart);
  EXPECT_EQ(&grid, bsb.trans_grid);
  EXPECT_EQ(&conf, bsb.trans_conf);
}

TEST_F(Dispatch, GridTransformOfVectorCellsRecordsTheGrid) {
  cell.flags = CELL_TYPE_S57;
  cell.s57 = &area;
  snprintf(cell.name, sizeof cell.name, "US5MA12M");
  cell.scale = 20000;
  SetBox(-71, -0.5, -70, 0.5);
  grid_st other = grid;
  cell.grid = nullptr;
  EXPECT_EQ(0, CellGridTransform(&cell, &other, nullptr));
  // The cell keeps the caller's pointer and not a copy, so a grid has to outlive every use of the
  // cell. It also means that the scale changes to this object below are seen through the cell.
  EXPECT_EQ(&other, cell.grid);
  // Far too detailed for a 1:10,000,000 view: skipped.
  other.scale = 10000000;
  EXPECT_EQ(-30, CellGridTransform(&cell, &other, &conf));
  conf.display_flags = 0x8000;
  // Back at 1:100,000, where the first call succeeded, so the -30 can only come from bit 0x8000 in
  // the display flags.
  other.scale = 100000;
  EXPECT_EQ(-30, CellGridTransform(&cell, &other, &conf));
  EXPECT_EQ(0, bsb.trans_calls);
}

TEST_F(Dispatch, TileDrawOfRasterChartGetsTheClipBox) {
  EXPECT_EQ(-1, CellTileDraw(nullptr, &cell, nullptr, nullptr));
  EXPECT_EQ(-1, CellTileDraw(&tile, nullptr, nullptr, nullptr));
  MakeTile(0, 0);
  cell.flags = CELL_TYPE_BSB;
  // Unlike the grid transform, drawing does not stop at the outline bit: the raster kind is still
  // called, and the flags are stored in the cell first.
  bsb.flags = 0x1;
  bsb.draw_rc = -9;
  gt_envelope_st clip = {0, 0, 0.001, 0.001};
  volatile int32_t abort_count = 3;
  EXPECT_EQ(-9, CellTileDraw(&tile, &cell, &clip, &abort_count));
  EXPECT_EQ(0x1, cell.scale_flags);
  EXPECT_EQ(1, bsb.draw_calls);
  EXPECT_EQ(&tile, bsb.draw_tile);
  EXPECT_EQ(&cell, bsb.draw_cell);
  EXPECT_EQ(&clip, bsb.draw_box);
  bsb.draw_rc = 0;
  EXPECT_EQ(0, CellTileDraw(&tile, &cell, nullptr, nullptr));
  EXPECT_EQ(nullptr, bsb.draw_box);
}

TEST_F(Dispatch, TileDrawOfVectorCellWithoutDataDrawsItsOutline) {
  MakeTile(0, 0);
  cell.flags = CELL_TYPE_S57;
  snprintf(cell.name, sizeof cell.name, "US5MA12M");
  cell.scale = 20000;
  SetBox(0.01, 0.01, 0.04, 0.04);
  gt_envelope_st clip = {0, 0, 1, 1};
  // At 1:100,000 this cell is not yet outline-only by scale, so the missing data is what brings
  // the outline.
  EXPECT_EQ(0, CellTileDraw(&tile, &cell, &clip, nullptr));
  EXPECT_EQ(0, bsb.draw_calls);
  EXPECT_EQ(S57CellGetScaleFlags(&cell), cell.scale_flags);
  // The north-west corner gives the left and top pixels and the south-east corner the right and
  // bottom ones, since rows grow southwards.
  double lx, ty, rx, by;
  TilePixel(0.01, 0.04, &lx, &ty);
  TilePixel(0.04, 0.01, &rx, &by);
  // Each edge of the box is stroked, the inside and outside are not.
  EXPECT_TRUE(PaintedNear(lx, (ty + by) / 2));
  EXPECT_TRUE(PaintedNear(rx, (ty + by) / 2));
  EXPECT_TRUE(PaintedNear((lx + rx) / 2, ty));
  EXPECT_TRUE(PaintedNear((lx + rx) / 2, by));
  // Radius 10 checks a patch of 21 by 21 pixels around the centre, so that a fill would be
  // noticed. The next probe lies halfway between the tile's left edge and the box.
  EXPECT_FALSE(PaintedNear((lx + rx) / 2, (ty + by) / 2, 10));
  EXPECT_FALSE(PaintedNear(lx / 2, (ty + by) / 2));
  // In colour 31 of the palette.
  const rgb_st &c31 = conf.palette[31];
  // The most covered pixel across the left edge, half way up.
  uint32_t v = 0;
  // Antialiasing spreads the line over neighbouring pixels, so the most opaque of five across the
  // edge gives the most exact colour.
  for (int x = (int)lx - 2; x <= (int)lx + 2; x++) {
    uint32_t p = Pixel(x, (int)((ty + by) / 2));
    if ((p >> 24) > (v >> 24)) v = p;
  }
  ASSERT_NE(0u, v);
  // Cairo stores colour multiplied by alpha, so each channel is divided by it: red 0x40 at alpha
  // 0x80 is 0.25 / 0.5 = 0.5. The tolerance takes up the rounding to 8 bits, and the assertion
  // above rules out an alpha of zero for a painted pixel.
  double a = (v >> 24) / 255.0;
  EXPECT_NEAR(c31.r, ((v >> 16) & 0xff) / 255.0 / a, 0.05);
  EXPECT_NEAR(c31.g, ((v >> 8) & 0xff) / 255.0 / a, 0.05);
  EXPECT_NEAR(c31.b, (v & 0xff) / 255.0 / a, 0.05);
  // The outline leaves no drawing context behind in the tile.
  EXPECT_EQ(nullptr, tile.cr);
}

TEST_F(Dispatch, TileDrawOfLoadedVectorCell) {
  MakeTile(0, 0);
  cell.flags = CELL_TYPE_S57;
  cell.s57 = &area;
  snprintf(cell.name, sizeof cell.name, "US5MA12M");
  cell.scale = 20000;
  SetBox(0.01, 0.01, 0.04, 0.04);
  volatile int32_t abort_count = 0;
  // In its scale band the loaded cell's content is drawn, not its outline: data without objects
  // and pixel geometries cannot be drawn, and no outline stands in for them.
  grid.scale = 20000;
  EXPECT_EQ(-1, CellTileDraw(&tile, &cell, nullptr, &abort_count));
  EXPECT_EQ(0, Painted());
  // Outline only when the display flags ask for it.
  conf.display_flags = 0x1;
  // The same loaded cell now succeeds, because an outline needs only the box and none of the
  // objects.
  EXPECT_EQ(0, CellTileDraw(&tile, &cell, nullptr, &abort_count));
  EXPECT_GT(Painted(), 0);
  // A cell without settings cannot be drawn.
  cell.conf = nullptr;
  EXPECT_EQ(-1, CellTileDraw(&tile, &cell, nullptr, nullptr));
}

TEST_F(Dispatch, OutlineFlagsAndRefusals) {
  MakeTile(0, 0);
  SetBox(0.01, 0.01, 0.04, 0.04);
  // Bit 0x1000 suppresses the outline and still reports success, so 0 does not mean that something
  // was painted. Bit 0x4000 below leaves the lines in place.
  EXPECT_EQ(0, S57TileDrawOutline(&tile, &cell, 0x1000));
  EXPECT_EQ(0, Painted());
  EXPECT_EQ(0, S57TileDrawOutline(&tile, &cell, 0x4000));
  EXPECT_GT(Painted(), 0);
  tile_st bare = tile;
  bare.surface = nullptr;
  EXPECT_EQ(-1, S57TileDrawOutline(&bare, &cell, 0));
  EXPECT_EQ(-1, S57TileDrawOutline(nullptr, &cell, 0));
  EXPECT_EQ(-1, S57TileDrawOutline(&tile, nullptr, 0));
  cell.grid = nullptr;
  EXPECT_EQ(-1, S57TileDrawOutline(&tile, &cell, 0));
  // Restored before the next case, so that each refusal has a single cause: first no palette, then
  // no settings at all.
  cell.grid = &grid;
  conf.palette = nullptr;
  EXPECT_EQ(-1, S57TileDrawOutline(&tile, &cell, 0));
  cell.conf = nullptr;
  EXPECT_EQ(-1, S57TileDrawOutline(&tile, &cell, 0));
}

TEST_F(Dispatch, OutlineNamesOnlyShapesWiderThan100Pixels) {
  ASSERT_EQ(0, FontsInit((std::string(NV_BINARY_DIR) + "/resources").c_str()));
  snprintf(cell.name, sizeof cell.name, "US5MA12M");
  // Turns pixel widths into degrees of longitude. Close to the equator Mercator hardly stretches
  // latitude, so the same factor serves for the box's height.
  const double deg_per_px = 180 / M_PI / grid.px_per_rad;
  const struct {
    double width_px;
    uint32_t flags;
    bool named;
  } cases[] = {{90, 0, false}, {101, 0, true}, {150, 0x4000, false}, {150, 0, true}};
  for (const auto &c : cases) {
    // MakeTile overwrites the surface pointer, so the previous round's surface is released here. A
    // fresh one also keeps an earlier name from being counted.
    if (tile.surface) cairo_surface_destroy(tile.surface);
    MakeTile(0, 0);
    // Starts 20 pixels in from the tile's corner, so even the widest box, 20 + 150 = 170 pixels,
    // fits into the tile with its centre.
    double lon0 = 20 * deg_per_px, lon1 = lon0 + c.width_px * deg_per_px;
    SetBox(lon0, lon0, lon1, lon1);
    EXPECT_EQ(0, S57TileDrawOutline(&tile, &cell, c.flags));
    double cx, cy;
    TilePixel((lon0 + lon1) / 2, (lon0 + lon1) / 2, &cx, &cy);
    // Probes 5 by 5 pixels just right of and below the centre. Even in the 90-pixel box the edges
    // are some 40 pixels away, so only the name can paint there.
    EXPECT_EQ(c.named, PaintedNear(cx + 3, cy + 3, 2)) << c.width_px << " " << c.flags;
  }
  FontsFree();
}

TEST_F(Dispatch, OutlineOfAKnownCoverSkipsHolesAndTwoPointRings) {
  MakeTile(0, 0);
  // Builds rings in the cover's own coordinates, Mercator radians, whereas the cell's envelopes
  // are in degrees.
  auto ring = [](double lon0, double lat0, double lon1, double lat1, int n) {
    gt_line_st r = {};
    r.count = n;
    r.points = (gt_xy_st *)malloc(4 * sizeof(gt_xy_st));
    double x0 = lon0 * M_PI / 180, x1 = lon1 * M_PI / 180;
    double y0 = S57GridLat2Merc(lat0), y1 = S57GridLat2Merc(lat1);
    gt_xy_st p[4] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
    memcpy(r.points, p, sizeof p);
    return r;
  };
  gt_line_st outer = ring(0.005, 0.005, 0.045, 0.045, 4);
  gt_line_st hole = ring(0.02, 0.02, 0.03, 0.03, 4);
  gt_line_st pair = ring(0.01, 0.035, 0.04, 0.035, 2);
  // The third argument marks a hole. The last one is 1 because the points come from malloc and the
  // polygon takes them over; the fixture's TearDown frees them with the cover.
  ASSERT_EQ(0, GTPolygonAddRing(&cell.cover, &outer, 0, 1));
  ASSERT_EQ(0, GTPolygonAddRing(&cell.cover, &hole, 1, 1));
  ASSERT_EQ(0, GTPolygonAddRing(&cell.cover, &pair, 0, 1));
  cell.flags = CELL_COVER_KNOWN;
  SetBox(0.01, 0.01, 0.04, 0.04);  // not used while the cover is known
  EXPECT_EQ(0, S57TileDrawOutline(&tile, &cell, 0));
  double ox, oy, hx, hy, bx, by;
  // The three probes share latitude 0.025, halfway up, and differ in longitude: 0.005 is the outer
  // ring, 0.02 the hole and 0.01 the envelope. Only the first may be painted.
  TilePixel(0.005, 0.025, &ox, &oy);
  TilePixel(0.02, 0.025, &hx, &hy);
  TilePixel(0.01, 0.025, &bx, &by);
  EXPECT_TRUE(PaintedNear(ox, oy));
  EXPECT_FALSE(PaintedNear(hx, hy));  // hole edge
  EXPECT_FALSE(PaintedNear(bx, by));  // envelope edge
  double px, py;
  TilePixel(0.025, 0.035, &px, &py);
  EXPECT_FALSE(PaintedNear(px, py));  // two-point ring
}

TEST_F(Dispatch, TileFrameDebugAid) {
  EXPECT_EQ(-1, S57DrawTileOutline(nullptr));
  EXPECT_EQ(-1, S57DrawTileOutline(&tile));
  MakeTile(2, -1);
  // The frame must hug the surface itself: with this offset in force, row 0, column 0 and the last
  // column still have to be painted.
  cairo_surface_set_device_offset(tile.surface, 17, 5);
  EXPECT_EQ(0, S57DrawTileOutline(&tile));
  uint32_t v = Pixel(tile.width / 2, 0);
  EXPECT_NE(0u, v);
  EXPECT_EQ(0u, (v >> 16) & 0xff);  // green only
  EXPECT_EQ(0u, v & 0xff);
  EXPECT_NE(0u, (v >> 8) & 0xff);
  EXPECT_NE(0u, Pixel(0, tile.height / 2));
  EXPECT_NE(0u, Pixel(tile.width - 1, tile.height / 3));
}

TEST(S57Cell, CellPath2Name) {
  const struct {
    const char *path;
    int rc;
    const char *name;
    int sep;  // offset of the separator, -1 none
  } cases[] = {
      {"/charts/US5MA12M.000", 0, "US5MA12M", 7},
      {"US5MA12M.001", -17, nullptr, 0},
      {"D:\\x\\AB.000", 0, "AB", 4},
      {"x/y\\Z.000", 0, "y\\Z", 1},  // a '/' wins over later backslashes
      {"US5MA12M.000", 0, "US5MA12M", -1},
      {"A.000", 0, "A", -1},
      {"dir/.000", -17, nullptr, 0},
      {"AB.OOO", -17, nullptr, 0},
      {"AB.000/", -17, nullptr, 0},
      {"", -17, nullptr, 0},
  };
  for (const auto &c : cases) {
    // Both outputs start with a marker, so a null separator for a path without a directory is
    // known to have been written by the call. After a refusal the outputs are not checked.
    char name[16] = "untouched";
    const char *sep = "untouched";
    EXPECT_EQ(c.rc, S57CellPath2Name(c.path, &sep, name, sizeof name)) << c.path;
    if (c.rc != 0) continue;
    EXPECT_STREQ(c.name, name) << c.path;
    if (c.sep < 0)
      EXPECT_EQ(nullptr, sep) << c.path;
    else
      EXPECT_EQ(c.path + c.sep, sep) << c.path;
  }
  // Room for three characters and the terminator: a name that is too long is cut to "US5" and
  // still reported as success. Callers have to size the buffer themselves.
  char small[4];
  EXPECT_EQ(0, S57CellPath2Name("/c/US5MA12M.000", nullptr, small, sizeof small));
  EXPECT_STREQ("US5", small);
  EXPECT_EQ(0, S57CellPath2Name("/c/US5MA12M.000", nullptr, nullptr, 0));
  EXPECT_EQ(-1, S57CellPath2Name(nullptr, nullptr, small, sizeof small));
}

TEST(S57Cell, CellVerifyComparesTheFileTime) {
  nvtest::TempDir dir;
  std::string path = dir.file("US5MA12M.000");
  ASSERT_TRUE(nvtest::WriteFile(path, "x"));
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  area_info_st cell = {};
  cell.flags = CELL_FILE_MISSING | CELL_TYPE_S57;
  cell.file_time = (uint64_t)st.st_mtime;
  EXPECT_EQ(0, S57CellVerify(path.c_str(), &cell));
  EXPECT_EQ(CELL_TYPE_S57, cell.flags);
  cell.flags |= CELL_FILE_MISSING;
  // One second of difference is enough for -26. The missing flag is cleared all the same, as the
  // file does exist; only its absence, tested next, sets the flag, and the type bits survive each
  // case.
  cell.file_time--;
  EXPECT_EQ(-26, S57CellVerify(path.c_str(), &cell));
  EXPECT_EQ(CELL_TYPE_S57, cell.flags);
  EXPECT_EQ(-12, S57CellVerify(dir.file("gone.000").c_str(), &cell));
  EXPECT_EQ(CELL_TYPE_S57 | CELL_FILE_MISSING, cell.flags);
  EXPECT_EQ(-1, S57CellVerify(nullptr, &cell));
  EXPECT_EQ(-1, S57CellVerify(path.c_str(), nullptr));
}

TEST(S57Cell, CellLoadRefusesWhatIsNoCell) {
  nvtest::TempDir dir;
  std::string path = dir.file("US5MA12M.000");
  ASSERT_TRUE(nvtest::WriteFile(path, "not read"));
  area_info_st cell = {};
  area_st area = {};
  EXPECT_EQ(-1, S57CellLoad(nullptr, &cell, 0));
  EXPECT_EQ(-1, S57CellLoad(path.c_str(), nullptr, 0));
  // A cell that already has data is refused with -16 before the file matters, so old data has to
  // be released before a reload.
  cell.s57 = &area;
  EXPECT_EQ(-16, S57CellLoad(path.c_str(), &cell, 0));
  cell.s57 = nullptr;
  ASSERT_TRUE(nvtest::WriteFile(dir.file("US5MA12M.001"), "an update"));
  EXPECT_EQ(-17, S57CellLoad(dir.file("US5MA12M.001").c_str(), &cell, 1));
  EXPECT_EQ(-1, S57CellLoad(dir.file("GONE.000").c_str(), &cell, 1));
  // Marker values: the failed load below must leave the envelope and file time as they were, and
  // s57 null. Only the name and path are filled in.
  cell.env = {1, 2, 3, 4};
  cell.file_time = 77;
  EXPECT_EQ(-17, S57CellLoad(path.c_str(), &cell, 1));
  EXPECT_EQ(nullptr, cell.s57);
  EXPECT_STREQ("US5MA12M", cell.name);  // named from the path; the description stays
  EXPECT_EQ(3, cell.env.maxx);
  EXPECT_EQ(77u, cell.file_time);
  // The path is set even though the load failed, and it belongs to the cell's owner.
  free(cell.path);
}

TEST(S57Cell, CellGetCoverFromTheFirstEnvelopeWhenDataReachBeyond) {
  area_info_st cell = {};
  area_st area = {};
  EXPECT_EQ(-1, S57CellGetCover(nullptr));
  EXPECT_EQ(-1, S57CellGetCover(&cell));  // no vector data
  cell.s57 = &area;
  cell.flags = S57_CELL_BEYOND;
  EXPECT_EQ(-1, S57CellGetCover(&cell));  // no envelope
  // The second box lies far away to show that only the first one becomes cover. The array is on
  // the stack, so this test must not free cell.envs.
  gt_envelope_st envs[2] = {{-71, 41, -70, 42}, {10, 10, 11, 11}};
  cell.envs = envs;
  cell.env_count = 2;
  ASSERT_EQ(0, S57CellGetCover(&cell));
  EXPECT_NE(0u, cell.flags & CELL_COVER_KNOWN);
  ASSERT_EQ(1, cell.cover.count);
  const gt_line_st &r = cell.cover.rings[0];
  ASSERT_EQ(4, r.count);
  double x0 = -71 * M_PI / 180, x1 = -70 * M_PI / 180;
  // Mercator y is ln(tan(45° + lat/2)); dividing by 360 instead of 180 combines halving the
  // latitude with the conversion to radians. The ring runs south-west, north-west, north-east,
  // south-east and does not repeat its first point.
  double y0 = log(tan(M_PI / 4 + 41 * M_PI / 360)), y1 = log(tan(M_PI / 4 + 42 * M_PI / 360));
  const double want[4][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
  for (int i = 0; i < 4; i++) {
    EXPECT_NEAR(want[i][0], r.points[i].x, 1e-12);
    EXPECT_NEAR(want[i][1], r.points[i].y, 1e-12);
  }
  // A known cover is refused with -16 and not extended, so the ring count stays 1. Clearing the
  // flags below makes the cell ask again, now without S57_CELL_BEYOND.
  EXPECT_EQ(-16, S57CellGetCover(&cell));
  EXPECT_EQ(1, cell.cover.count);
  GTPolygonFree(&cell.cover);
  // Within its coverage a cell without coverage objects covers nothing.
  cell.flags = 0;
  ASSERT_EQ(0, S57CellGetCover(&cell));
  EXPECT_EQ(0, cell.cover.count);
  GTPolygonFree(&cell.cover);
  EXPECT_EQ(0, S57CellFree(&area));
  EXPECT_EQ(-1, S57CellFree(nullptr));
}

TEST(S57Cell, TextCellHeader) {
  const struct {
    const char *text;
    const char *name;
    int scale;
    gt_envelope_st box;
  } cases[] = {
      {"[header]\nobjects=577\n\n[object 1]\ntype=polygon\ncoordinates=1\n1=180.0,75.0\n\n", "WORLD01",
       200000000, {-180, -90, 180, 90}},
      {"[header]\r\nName=ATLANTIC\r\nscale=5000000\nmin x=-80\nMAX X=10.5\nmin y=-60\nmax y=70\n\nname=LATE\n",
       "ATLANTIC", 5000000, {-80, -60, 10.5, 70}},
      {"name=A\nscale=7", "A", 7, {-180, -90, 180, 90}},  // no empty line: the header runs to the end
      {"\nname=LATE\n", "WORLD01", 200000000, {-180, -90, 180, 90}},
      {"name=ABCDEFGHIJKLMNOPQRSTUVWXYZ\nscale=x\n", "ABCDEFGHIJKLMNOPQRS", 0, {-180, -90, 180, 90}},
  };
  // Keys match in any letter case and CRLF is accepted; unknown keys are ignored and missing ones
  // keep their defaults. The header ends at the first empty line, so name=LATE never counts. The
  // 26-letter name is cut to 19 characters, and a scale that is not a number becomes 0.
  for (const auto &c : cases) {
    area_info_st cell = {};
    EXPECT_EQ(0, TxtCellLoad(&cell, c.text, 0)) << c.text;
    EXPECT_STREQ(c.name, cell.name);
    EXPECT_EQ(c.scale, cell.scale);
    ASSERT_EQ(1, cell.env_count);
    EXPECT_EQ(0, memcmp(&c.box, &cell.envs[0], sizeof c.box)) << c.text;
    EXPECT_EQ(0, memcmp(&c.box, &cell.env, sizeof c.box)) << c.text;
    EXPECT_NE(nullptr, cell.s57);
    EXPECT_EQ(0u, cell.flags & CELL_COVER_KNOWN);
    // Frees the vector data that the load allocated; the envelope array is separate and is
    // released on its own.
    S57CellFreeData(&cell);
    free(cell.envs);
  }
  area_info_st cell = {};
  EXPECT_EQ(-1, TxtCellLoad(&cell, nullptr, 0));
  EXPECT_EQ(-1, TxtCellLoad(nullptr, "", 0));
}

TEST(S57Cell, QueriesAndNavaidsOfCellsWithoutData) {
  conf_st conf = {};
  grid_st grid = {};
  area_info_st cell = {};
  tile_st tile = {};
  EXPECT_EQ(nullptr, S57QueryLL(&cell, &conf, &grid, 1, 10, 50));  // nothing loaded
  EXPECT_EQ(nullptr, BSBQueryLL(&cell, &conf, &grid, 1, 10, 50));  // no raster chart
  oset_print_st *page = CellQueryEmpty(&conf, 1, 10, 50);         // the "no chart" page
  EXPECT_NE(nullptr, page);
  if (page) {
    // Releases what the page holds; the page itself is a separate block that the caller frees.
    S57FreeObjSetPrint(page);
    free(page);
  }
  EXPECT_EQ(nullptr, CellQueryEmpty(&conf, 0, 10, 50));
  EXPECT_EQ(0, NavaidTileDraw(&tile, &conf));
  EXPECT_EQ(-1, NavaidTileDraw(nullptr, &conf));
  EXPECT_EQ(-1, NavaidTileDraw(&tile, nullptr));
  EXPECT_EQ(0, NavaidTileCheck(&tile, &cell));
  EXPECT_EQ(-1, NavaidTileCheck(nullptr, &cell));
  EXPECT_EQ(-1, NavaidTileCheck(&tile, nullptr));
  EXPECT_EQ(-1, NavaidDrawCurrent(nullptr));
  area_st area = {};
  // Data without objects transforms successfully even with an all-zero grid, so an empty cell is
  // not an error; only null arguments are.
  EXPECT_EQ(0, S57GridTransformCell(&area, &grid));
  EXPECT_EQ(-1, S57GridTransformCell(nullptr, &grid));
  EXPECT_EQ(-1, S57GridTransformCell(&area, nullptr));
  EXPECT_EQ(0, S57CellFree(&area));
}

}  // namespace
