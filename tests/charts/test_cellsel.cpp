// Tests of chart selection: per tile over nested charts of several scales (order, clip boxes, covered tiles, filters, no-loading tiles, vanished files), references, point lists and the single-cell point query.
#include <gtest/gtest.h>

#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/clip.h"
#include "base/navmath.h"
#include "charts/bsb.h"
#include "charts/cellmgr.h"
#include "charts/cellsel.h"
#include "charts/celltype.h"
#include "charts/grid.h"
#include "base/conf.h"
#include "s57/navaid.h"
#include "s57/s57cell.h"
#include "s57/s57draw.h"
#include "s57/s57query.h"
#include "s57/txtcell.h"
#include "support/kapfile.h"
#include "support/testutil.h"

namespace {

// A north-up Mercator chart of the box, one colour.
bool WriteKap(const std::string &path, const char *name, double west, double south, double east, double north,
              int scale, int w = 32, int h = 32) {
  return nvtest::WriteFile(path, nvtest::MercatorKap(name, west, south, east, north, scale, w, h));
}

double MercY(double lat) { return atanh(sin(lat * NAV_DEG2RAD)); }

gt_envelope_st MercBox(double west, double south, double east, double north) {
  return gt_envelope_st{west * NAV_DEG2RAD, MercY(south), east * NAV_DEG2RAD, MercY(north)};
}

struct ChartDef {
  const char *name;
  double west, south, east, north;
  int scale;
};

// Nested charts around 10 E 54 N; at 1:100,000 each is drawn in full (no outline-only band).
const ChartDef kCoarse = {"COARSE1", 9.0, 53.0, 11.0, 55.0, 600000};
const ChartDef kMedium = {"MEDIUM1", 9.5, 53.5, 10.5, 54.5, 200000};
const ChartDef kFine = {"FINE1", 9.9, 53.9, 10.1, 54.1, 80000};

class Selection : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&conf, 0, sizeof conf);
    memset(&grid, 0, sizeof grid);
    memset(&db, 0, sizeof db);
    grid.tile_w = grid.tile_h = 256;
    grid.dpi = 96;
    grid.scale = 100000;
    grid.ref_lat = 54;
    ASSERT_EQ(S57GridScale(&grid), 0);
    conf.cell_keep_passes = 2;
    ASSERT_EQ(CellMgrInit(&db, &conf, &grid), 0);
    memset(&tile, 0, sizeof tile);
  }
  void TearDown() override {
    ReleaseLayers();
    free(tile.layers.items);
    CellMgrFree(&db);
  }

  area_info_st *Add(const ChartDef &d) {
    std::string path = dir.file(std::string(d.name) + ".kap");
    EXPECT_TRUE(WriteKap(path, d.name, d.west, d.south, d.east, d.north, d.scale));
    CellMgrFreeDb(&db);
    EXPECT_EQ(CellMgrAddCell(&db, path.c_str(), 0, nullptr, nullptr, nullptr), 0) << d.name;
    CellMgrRebuildDb(&db);
    int k = CellMgrFindCell(&db, d.name, CELL_TYPE_BSB);
    return CellMgrGetCell(&db, k);
  }

  // A vector cell record put straight into the table (the vector reader is not built yet): its
  // box as envelope and cover, its data present.
  area_info_st *AddVector(const ChartDef &d) {
    area_info_st *c = (area_info_st *)calloc(1, sizeof *c);
    c->flags = CELL_TYPE_S57;
    snprintf(c->name, sizeof c->name, "%s", d.name);
    c->path = strdup(dir.file(std::string(d.name) + ".000").c_str());
    c->scale = d.scale;
    c->envs = (gt_envelope_st *)malloc(sizeof(gt_envelope_st));
    c->envs[0] = gt_envelope_st{d.west, d.south, d.east, d.north};
    c->env = c->envs[0];
    c->env_count = 1;
    gt_envelope_st m = MercBox(d.west, d.south, d.east, d.north);
    gt_xy_st pts[4] = {{m.minx, m.miny}, {m.minx, m.maxy}, {m.maxx, m.maxy}, {m.maxx, m.miny}};
    gt_line_st ring = {};
    ring.count = 4;
    ring.points = pts;
    GTPolygonAddRing(&c->cover, &ring, 0, 0);
    c->flags |= CELL_COVER_KNOWN;
    c->s57 = (area_st *)calloc(1, sizeof(area_st));
    c->db = &db;
    c->conf = &conf;
    c->grid = &grid;
    c->index = db.cell_count;
    db.cells = (area_info_st **)realloc(db.cells, sizeof(area_info_st *) * (size_t)(db.cell_count + 1));
    db.cells[db.cell_count++] = c;
    CellMgrFreeDb(&db);
    CellMgrRebuildDb(&db);
    return c;
  }

  // The tile's envelope: a box in degrees.
  void SetTile(double west, double south, double east, double north, uint32_t flags = 0) {
    ReleaseLayers();
    tile.flags = flags;
    tile.env = MercBox(west, south, east, north);
  }

  int Count() const { return tile.layers.count; }
  tile_layer_st &Layer(int i) { return ((tile_layer_st *)tile.layers.items)[i]; }
  std::string Names() {
    std::string s;
    for (int i = 0; i < Count(); i++) {
      if (i) s += " ";
      s += Layer(i).cell ? Layer(i).cell->name : (Layer(i).image ? "IMAGE" : "?");
    }
    return s;
  }
  void ReleaseLayers() {
    for (int i = 0; i < tile.layers.count; i++) {
      tile_layer_st &e = Layer(i);
      if (!(e.flags & LAYER_REF)) continue;
      if (e.cell) CellInfoRefDown(e.cell);
      if (e.image) ImgInfoRefDown(e.image);
    }
    tile.layers.count = 0;
  }
  gt_envelope_st Grow(const gt_envelope_st &b, double pixels) {
    double m = pixels / grid.px_per_rad;
    return gt_envelope_st{b.minx - m, b.miny - m, b.maxx + m, b.maxy + m};
  }
  void ExpectBox(const gt_envelope_st &got, const gt_envelope_st &want, const char *what) {
    EXPECT_NEAR(got.minx, want.minx, 1e-9) << what;
    EXPECT_NEAR(got.miny, want.miny, 1e-9) << what;
    EXPECT_NEAR(got.maxx, want.maxx, 1e-9) << what;
    EXPECT_NEAR(got.maxy, want.maxy, 1e-9) << what;
  }
  void ExpectNoReferences() {
    for (int i = 0; i < db.cell_count; i++)
      if (db.cells[i]) {
        EXPECT_EQ(db.cells[i]->ref_count, 0) << db.cells[i]->name;
      }
  }

  nvtest::TempDir dir;
  conf_st conf;
  grid_st grid;
  cell_mgr_st db;
  tile_st tile;
};

TEST_F(Selection, NestedChartsMostDetailedLastEachClippedToWhatFinerOnesLeave) {
  area_info_st *coarse = Add(kCoarse), *medium = Add(kMedium), *fine = Add(kFine);
  ASSERT_TRUE(coarse && medium && fine);

  struct Case {
    const char *what;
    double west, south, east, north;
    const char *names;
  };
  // Tiles of about 0.1 by 0.06 degrees; the narrow margin is 5 pixels.
  const Case cases[] = {
      {"inside the fine chart", 9.95, 53.97, 10.05, 54.03, "FINE1"},
      {"across the fine chart's east edge", 10.05, 53.97, 10.15, 54.03, "MEDIUM1 FINE1"},
      {"across the medium chart's east edge", 10.45, 53.7, 10.55, 53.76, "COARSE1 MEDIUM1"},
      {"inside the coarse chart only", 10.7, 54.7, 10.8, 54.76, "COARSE1"},
      {"across the coarse chart's north edge", 10.7, 54.97, 10.8, 55.03, "WORLD01 COARSE1"},
      {"outside every chart", 20.0, 60.0, 20.1, 60.06, "WORLD01"},
      {"across three charts' corners", 10.08, 54.08, 10.52, 54.52, "COARSE1 MEDIUM1 FINE1"},
  };
  for (const Case &c : cases) {
    SetTile(c.west, c.south, c.east, c.north);
    ASSERT_EQ(CellMgrGetTile(&db, &tile), 0) << c.what;
    EXPECT_EQ(Names(), c.names) << c.what;
    gt_envelope_st narrow = Grow(tile.env, 5);
    for (int i = 0; i < Count(); i++) {
      tile_layer_st &e = Layer(i);
      EXPECT_TRUE(e.flags & LAYER_CELL) << c.what;
      bool builtin = e.cell->flags & CELL_TYPE_TEXT;
      // Every chart but the world map is referenced for the loader; the finest one is clipped to
      // the narrow box, each coarser one to what the finer ones leave.
      EXPECT_EQ((e.flags & LAYER_REF) != 0, !builtin) << c.what;
      EXPECT_EQ((e.flags & LAYER_CLIP) != 0, !builtin) << c.what;
      if (!builtin) {
        EXPECT_EQ(e.cell->ref_count, 1) << c.what << " " << e.cell->name;
        EXPECT_TRUE(e.cell->bsb != nullptr) << c.what << ": data read for drawing";
      }
    }
    if (Count() > 0 && !(Layer(Count() - 1).cell->flags & CELL_TYPE_TEXT))
      ExpectBox(Layer(Count() - 1).clip, narrow, c.what);
    ReleaseLayers();
    ExpectNoReferences();
  }

  // The clip box of a coarser chart is the envelope of the uncovered rest of the narrow box.
  SetTile(10.05, 53.97, 10.15, 54.03);
  ASSERT_EQ(CellMgrGetTile(&db, &tile), 0);
  ASSERT_EQ(Count(), 2);
  gt_envelope_st narrow = Grow(tile.env, 5);
  ExpectBox(Layer(0).clip, gt_envelope_st{kFine.east * NAV_DEG2RAD, narrow.miny, narrow.maxx, narrow.maxy},
            "medium chart east of the fine one");
  ExpectBox(Layer(1).clip, narrow, "fine chart");

  // Across the corner of the medium and fine charts the coarse chart keeps the L-shaped rest.
  SetTile(10.45, 54.45, 10.55, 54.51);
  ASSERT_EQ(CellMgrGetTile(&db, &tile), 0);
  ASSERT_EQ(Names(), "COARSE1 MEDIUM1");
  narrow = Grow(tile.env, 5);
  ExpectBox(Layer(0).clip, narrow, "the rest of an L keeps the whole box as envelope");
}

TEST_F(Selection, CoveredTileReadsNoCoarserChart) {
  area_info_st *coarse = Add(kCoarse), *medium = Add(kMedium), *fine = Add(kFine);
  SetTile(9.95, 53.97, 10.05, 54.03);
  ASSERT_EQ(CellMgrGetTile(&db, &tile), 0);
  EXPECT_EQ(Names(), "FINE1");
  EXPECT_TRUE(fine->bsb != nullptr);
  EXPECT_TRUE(medium->bsb == nullptr) << "hidden by the finer chart: never read";
  EXPECT_TRUE(coarse->bsb == nullptr);
  ReleaseLayers();
  ExpectNoReferences();
}

TEST_F(Selection, EqualScalesLowerIndexIsDrawnLast) {
  const ChartDef west = {"EQWEST1", 9.0, 53.0, 10.0, 55.0, 200000};
  const ChartDef east = {"EQEAST1", 9.9, 53.0, 11.0, 55.0, 200000};
  area_info_st *a = Add(west), *b = Add(east);
  ASSERT_LT(a->index, b->index);
  // Lower index covers the tile alone (both overlap it): only the lower index is drawn.
  SetTile(9.92, 54.0, 9.97, 54.03);
  ASSERT_EQ(CellMgrGetTile(&db, &tile), 0);
  EXPECT_EQ(Names(), "EQWEST1");
  // Lower index covers part of the tile: the higher index first, the lower one over it.
  SetTile(9.97, 54.0, 10.05, 54.03);
  ASSERT_EQ(CellMgrGetTile(&db, &tile), 0);
  EXPECT_EQ(Names(), "EQEAST1 EQWEST1");
}

TEST_F(Selection, ChartTypeFilter) {
  Add(kCoarse);
  Add(kFine);
  const ChartDef vec = {"DE4VEC01", 9.8, 53.8, 10.2, 54.2, 150000};
  AddVector(vec);
  struct Case {
    int ctf;
    const char *names;
  };
  // The tile lies inside the fine raster chart and the vector cell.
  const Case cases[] = {
      {0, "DE4VEC01 FINE1"},  // with vector cells the wide box must be covered, too
      {CONF_CTF_VECTOR, "DE4VEC01"},  // raster charts go, the vector cell covers the tile
      {CONF_CTF_RASTER, "FINE1"},
      {CONF_CTF_RASTER | CONF_CTF_VECTOR, "FINE1"},
  };
  for (const Case &c : cases) {
    conf.chart_type_flags = c.ctf;
    SetTile(9.95, 53.97, 10.05, 54.03);
    ASSERT_EQ(CellMgrGetTile(&db, &tile), 0);
    EXPECT_EQ(Names(), c.names) << "filter " << c.ctf;
  }
  // Outside the vector cell with vector cells only: the world map alone.
  conf.chart_type_flags = CONF_CTF_VECTOR;
  SetTile(10.7, 54.7, 10.8, 54.76);
  ASSERT_EQ(CellMgrGetTile(&db, &tile), 0);
  EXPECT_EQ(Names(), "WORLD01");
}

TEST_F(Selection, VectorCellsUseTheWideBox) {
  Add(kCoarse);
  // A vector cell that ends 100 pixels west of the tile: inside the wide box (300 pixels), so it
  // is selected; the clip boxes are cut from the wide box.
  double px_deg = 1.0 / grid.px_per_rad * NAV_RAD2DEG;
  double tile_west = 10.3;
  const ChartDef vec = {"DE4VEC02", 10.0, 53.8, tile_west - 100 * px_deg, 54.2, 50000};
  AddVector(vec);
  SetTile(tile_west, 53.97, tile_west + 0.1, 54.03);
  ASSERT_EQ(CellMgrGetTile(&db, &tile), 0);
  ASSERT_EQ(Names(), "COARSE1 DE4VEC02");
  gt_envelope_st wide = Grow(tile.env, 300);
  ExpectBox(Layer(1).clip, wide, "the vector cell's clip is the whole wide box");
  ExpectBox(Layer(0).clip, gt_envelope_st{vec.east * NAV_DEG2RAD, wide.miny, wide.maxx, wide.maxy},
            "the coarse chart keeps the rest of the wide box");

  // 400 pixels away it is out of reach: the coarse chart alone, clipped to the narrow box.
  db.cells[db.cell_count - 1]->envs[0].maxx = tile_west - 400 * px_deg;
  db.cells[db.cell_count - 1]->env.maxx = tile_west - 400 * px_deg;
  GTPolygonFree(&db.cells[db.cell_count - 1]->cover);
  gt_envelope_st m = MercBox(10.0, 53.8, tile_west - 400 * px_deg, 54.2);
  gt_xy_st pts[4] = {{m.minx, m.miny}, {m.minx, m.maxy}, {m.maxx, m.maxy}, {m.maxx, m.miny}};
  gt_line_st ring = {};
  ring.count = 4;
  ring.points = pts;
  GTPolygonAddRing(&db.cells[db.cell_count - 1]->cover, &ring, 0, 0);
  CellMgrFreeDb(&db);
  CellMgrRebuildDb(&db);
  SetTile(tile_west, 53.97, tile_west + 0.1, 54.03);
  ASSERT_EQ(CellMgrGetTile(&db, &tile), 0);
  EXPECT_EQ(Names(), "COARSE1");
}

TEST_F(Selection, OutlineOnlyChartsAddNoCoverage) {
  // At 1:1,200,000 the fine chart (1:80,000) is far too detailed and left out; the medium and
  // coarse charts are drawn as outlines only: selected without clip, covering nothing, their data
  // not read; the 1:1,500,000 chart covers the tile.
  area_info_st *coarse = Add(kCoarse), *medium = Add(kMedium), *fine = Add(kFine);
  area_info_st *big = Add(ChartDef{"BIG1", 8.0, 52.0, 12.0, 56.0, 1500000});
  grid.scale = 1200000;
  ASSERT_EQ(S57GridScale(&grid), 0);
  SetTile(9.95, 53.97, 10.05, 54.03);
  ASSERT_EQ(CellMgrGetTile(&db, &tile), 0);
  EXPECT_EQ(CellGetScaleFlags(big) & 0x8001, 0);
  EXPECT_EQ(CellGetScaleFlags(coarse) & 0x8001, 0x1);
  EXPECT_EQ(CellGetScaleFlags(medium) & 0x8001, 0x1);
  EXPECT_TRUE(CellGetScaleFlags(fine) & 0x8000);
  ASSERT_EQ(Names(), "BIG1 COARSE1 MEDIUM1");
  EXPECT_TRUE(Layer(0).flags & LAYER_CLIP);
  EXPECT_FALSE(Layer(1).flags & LAYER_CLIP);
  EXPECT_FALSE(Layer(2).flags & LAYER_CLIP);
  EXPECT_TRUE(big->bsb != nullptr);
  EXPECT_TRUE(!coarse->bsb && !medium->bsb && !fine->bsb);
}

TEST_F(Selection, NoLoadingTileReadsNothing) {
  area_info_st *coarse = Add(kCoarse), *medium = Add(kMedium), *fine = Add(kFine);
  SetTile(10.05, 53.97, 10.15, 54.03, TILE_NO_LOAD);
  ASSERT_EQ(CellMgrGetTile(&db, &tile), 0);
  EXPECT_EQ(Names(), "MEDIUM1 FINE1");
  EXPECT_TRUE(!coarse->bsb && !medium->bsb && !fine->bsb);

  // A chart whose cover is not known cannot be placed without reading it: left out.
  GTPolygonFree(&fine->cover);
  fine->flags &= ~CELL_COVER_KNOWN;
  ASSERT_EQ(CellMgrGetTile(&db, &tile), 0);
  EXPECT_EQ(Names(), "MEDIUM1");
  // An ordinary tile reads it and learns its cover, which the chart index keeps.
  db.flags &= ~CELLMGR_INDEX_CHANGED;
  SetTile(10.05, 53.97, 10.15, 54.03);
  ASSERT_EQ(CellMgrGetTile(&db, &tile), 0);
  EXPECT_EQ(Names(), "MEDIUM1 FINE1");
  EXPECT_TRUE(fine->flags & CELL_COVER_KNOWN);
  EXPECT_TRUE(db.flags & CELLMGR_INDEX_CHANGED);
}

TEST_F(Selection, VanishedChartIsFlaggedAndTheTileSelectedWithoutIt) {
  Add(kCoarse);
  Add(kMedium);
  area_info_st *fine = Add(kFine);
  ASSERT_EQ(unlink(fine->path), 0);
  db.flags &= ~CELLMGR_INDEX_CHANGED;
  SetTile(9.95, 53.97, 10.05, 54.03);
  ASSERT_EQ(CellMgrGetTile(&db, &tile), 0);
  EXPECT_EQ(Names(), "MEDIUM1");
  EXPECT_TRUE(fine->flags & CELL_FILE_MISSING);
  EXPECT_TRUE(db.flags & CELLMGR_INDEX_CHANGED);
  EXPECT_EQ(fine->ref_count, 0);
  // Later selections no longer collect it.
  ASSERT_EQ(CellMgrGetTile(&db, &tile), 0);
  EXPECT_EQ(Names(), "MEDIUM1");

  // A file that is there but cannot be read marks the chart as failed.
  area_info_st *medium = CellMgrGetCell(&db, CellMgrFindCell(&db, "MEDIUM1", CELL_TYPE_BSB));
  ReleaseLayers();
  CellMgrReleaseCells(&db, 1);
  ASSERT_TRUE(medium->bsb == nullptr);
  ASSERT_TRUE(nvtest::WriteFile(medium->path, "not a chart"));
  ASSERT_EQ(CellMgrGetTile(&db, &tile), 0);
  EXPECT_EQ(Names(), "COARSE1");
  EXPECT_TRUE(medium->flags & CELL_LOAD_FAILED);
  ReleaseLayers();
  ExpectNoReferences();
}

TEST_F(Selection, WithoutSpatialIndexNothingIsFound) {
  Add(kFine);
  ASSERT_EQ(CellMgrFreeDb(&db), 0);
  SetTile(9.95, 53.97, 10.05, 54.03);
  EXPECT_EQ(CellMgrGetTile(&db, &tile), -1);
  EXPECT_EQ(Count(), 0);
  int n = 77;
  EXPECT_EQ(CellMgrGetLL(&db, &n, 10.0, 54.0), nullptr);
  EXPECT_EQ(n, 77) << "count not written when the search fails";
  EXPECT_EQ(CellMgrGetTile(nullptr, &tile), -1);
  EXPECT_EQ(CellMgrGetTile(&db, nullptr), -1);
}

TEST_F(Selection, ReferencesKeepADeletedChartReadableUntilReleased) {
  Add(kCoarse);
  area_info_st *fine = Add(kFine);
  SetTile(9.95, 53.97, 10.05, 54.03);
  ASSERT_EQ(CellMgrGetTile(&db, &tile), 0);
  ASSERT_EQ(Names(), "FINE1");
  ASSERT_EQ(CellMgrDeleteCell(&db, fine), 0);
  CellMgrFreeCells(&db);
  // Still held by the tile: on the deleted list, readable.
  EXPECT_EQ(db.deleted, fine);
  EXPECT_STREQ(Layer(0).cell->name, "FINE1");
  EXPECT_TRUE(Layer(0).cell->bsb != nullptr);
  ReleaseLayers();
  CellMgrFreeCells(&db);
  EXPECT_EQ(db.deleted, nullptr);
}

TEST_F(Selection, RepeatedSelectionReleasesTheEarlierAttempt) {
  area_info_st *medium = Add(kMedium), *fine = Add(kFine);
  SetTile(10.05, 53.97, 10.15, 54.03);
  for (int i = 0; i < 3; i++) ASSERT_EQ(CellMgrGetTile(&db, &tile), 0);
  EXPECT_EQ(Names(), "MEDIUM1 FINE1");
  EXPECT_EQ(medium->ref_count, 1);
  EXPECT_EQ(fine->ref_count, 1);
}

TEST_F(Selection, PointListMostDetailedFirstAndCoverDecides) {
  area_info_st *coarse = Add(kCoarse), *medium = Add(kMedium), *fine = Add(kFine);
  struct Case {
    double lon, lat;
    std::vector<int> want;
  };
  const Case cases[] = {
      {10.0, 54.0, {fine->index, medium->index, coarse->index}},
      {10.3, 54.3, {medium->index, coarse->index}},
      {10.9, 54.9, {coarse->index}},
      {30.0, 10.0, {}},
  };
  for (const Case &c : cases) {
    int n = -5;
    int *list = CellMgrGetLL(&db, &n, c.lon, c.lat);
    std::vector<int> got;
    for (int i = 0; list && list[i] != -1; i++) got.push_back(list[i]);
    EXPECT_EQ(got, c.want) << c.lon << " " << c.lat;
    EXPECT_EQ(n, (int)c.want.size());
    EXPECT_EQ(list == nullptr, c.want.empty());
    free(list);
  }
  // Hidden cells are listed too.
  medium->flags |= CELL_HIDDEN;
  int n = 0;
  int *list = CellMgrGetLL(&db, &n, 10.3, 54.3);
  EXPECT_EQ(n, 2);
  free(list);
  medium->flags &= ~CELL_HIDDEN;

  // Inside the envelope but outside the cover: not listed; without a cover the envelope decides.
  const ChartDef tri = {"DE5TRI01", 12.0, 50.0, 13.0, 51.0, 50000};
  area_info_st *v = AddVector(tri);
  GTPolygonFree(&v->cover);
  gt_envelope_st m = MercBox(12.0, 50.0, 13.0, 51.0);
  gt_xy_st pts[3] = {{m.minx, m.miny}, {m.minx, m.maxy}, {m.maxx, m.miny}};
  gt_line_st ring = {};
  ring.count = 3;
  ring.points = pts;
  GTPolygonAddRing(&v->cover, &ring, 0, 0);
  EXPECT_EQ(CellMgrGetLL(&db, &n, 12.9, 50.9), nullptr) << "north-east corner is outside the triangle";
  EXPECT_EQ(n, 0);
  list = CellMgrGetLL(&db, &n, 12.1, 50.1);
  ASSERT_TRUE(list);
  EXPECT_EQ(list[0], v->index);
  free(list);
  GTPolygonFree(&v->cover);
  v->flags &= ~CELL_COVER_KNOWN;
  list = CellMgrGetLL(&db, &n, 12.9, 50.9);
  ASSERT_TRUE(list);
  EXPECT_EQ(n, 1);
  free(list);
}

TEST_F(Selection, SingleCellQueryNeedsAShownLoadedCoveringCell) {
  Add(kCoarse);
  Add(kMedium);
  area_info_st *fine = Add(kFine);
  EXPECT_EQ(CellMgrGetOneLL(&db, 10.0, 54.0), -12) << "no data loaded yet";
  SetTile(9.95, 53.97, 10.05, 54.03);
  ASSERT_EQ(CellMgrGetTile(&db, &tile), 0);
  ReleaseLayers();
  ASSERT_TRUE(fine->bsb);
  EXPECT_EQ(CellMgrGetOneLL(&db, 10.0, 54.0), fine->index);
  int index = -5;
  EXPECT_EQ(CellQueryLL(&db, 0, &index, 10.0, 54.0), nullptr);  // the raster query answers nothing yet
  EXPECT_EQ(index, fine->index);
  EXPECT_EQ(fine->ref_count, 0) << "the query's reference is released";

  fine->flags |= CELL_HIDDEN;
  EXPECT_EQ(CellMgrGetOneLL(&db, 10.0, 54.0), -12) << "hidden";
  fine->flags &= ~CELL_HIDDEN;
  conf.chart_type_flags = CONF_CTF_VECTOR;
  EXPECT_EQ(CellMgrGetOneLL(&db, 10.0, 54.0), -12) << "filtered";
  conf.chart_type_flags = 0;
  grid.scale = 200000;
  S57GridScale(&grid);
  EXPECT_EQ(CellMgrGetOneLL(&db, 10.0, 54.0), -12) << "outline only at 1:200,000";
  grid.scale = 100000;
  S57GridScale(&grid);
  EXPECT_EQ(CellMgrGetOneLL(&db, 10.0, 54.0), fine->index);
  CellMgrReleaseCells(&db, 1);
  EXPECT_EQ(CellMgrGetOneLL(&db, 10.0, 54.0), -12) << "data released";

  index = 5;
  oset_print_st *page = CellQueryLL(&db, 1, &index, 40.0, 10.0);
  EXPECT_NE(page, nullptr) << "the page that says there is no chart";
  EXPECT_EQ(index, -1) << "no chart at the point";
  if (page) {
    S57FreeObjSetPrint(page);
    free(page);
  }
  EXPECT_EQ(CellQueryLL(&db, 0, &index, 40.0, 10.0), nullptr) << "no page asked for";
  EXPECT_EQ(CellQueryLL(nullptr, 1, &index, 40.0, 10.0), nullptr);
  cell_mgr_st bare;
  memset(&bare, 0, sizeof bare);
  EXPECT_EQ(CellMgrGetOneLL(&bare, 10.0, 54.0), -1);
  EXPECT_EQ(CellMgrGetOneLL(nullptr, 10.0, 54.0), -1);
}

TEST_F(Selection, CurrentImageChartComesLastWithAReference) {
  Add(kFine);
  // A 64 x 64 picture placed over the fine chart.
  std::string png = dir.file("pic.png");
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
  ASSERT_EQ(cairo_surface_write_to_png(s, png.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(s);
  ASSERT_TRUE(nvtest::WriteFile(dir.file("pic.xml"),
                                "<ref><refp x=\"0\" y=\"0\" lon=\"9.95\" lat=\"54.05\"/>"
                                "<refp x=\"64\" y=\"0\" lon=\"10.05\" lat=\"54.05\"/>"
                                "<refp x=\"64\" y=\"64\" lon=\"10.05\" lat=\"53.95\"/></ref>"));
  int index = -1;
  ASSERT_EQ(CellMgrAddImage(&db, png.c_str(), nullptr, nullptr, &index, nullptr), 0);
  img_info_st *img = CellMgrGetImage(&db, index);
  ASSERT_EQ(db.current_image, img);
  SetTile(9.97, 53.98, 10.02, 54.01);
  ASSERT_EQ(CellMgrGetTile(&db, &tile), 0);
  ASSERT_EQ(Names(), "FINE1 IMAGE");
  EXPECT_EQ(Layer(1).flags, LAYER_IMAGE | LAYER_REF);
  EXPECT_TRUE(img->surface != nullptr) << "the picture is read for drawing";
  EXPECT_EQ(img->use_count, 1);
  ReleaseLayers();
  EXPECT_EQ(img->use_count, 0);
}

// The loader thread selects tiles while the GUI thread replaces, deletes and queries charts.
TEST_F(Selection, SelectionWhileTheTablesChange) {
  Add(kCoarse);
  Add(kMedium);
  Add(kFine);
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::thread loader([&] {
    tile_st t;
    memset(&t, 0, sizeof t);
    const double boxes[3][4] = {{9.95, 53.97, 10.05, 54.03}, {10.05, 53.97, 10.15, 54.03}, {10.45, 53.7, 10.55, 53.76}};
    for (int i = 0; !stop.load() || i < 50; i++) {
      const double *b = boxes[i % 3];
      t.env = MercBox(b[0], b[1], b[2], b[3]);
      int r = CellMgrGetTile(&db, &t);
      EXPECT_TRUE(r == 0 || r == -1) << r;  // -1 while the spatial index is rebuilt
      tile_layer_st *items = (tile_layer_st *)t.layers.items;
      for (int k = 0; k < t.layers.count; k++) {
        EXPECT_TRUE(items[k].cell->name[0]);
        if (items[k].flags & LAYER_REF) CellInfoRefDown(items[k].cell);
      }
      t.layers.count = 0;
      CellMgrReleaseCells(&db, i % 2);
      CellMgrFreeCells(&db);
      rounds++;
    }
    free(t.layers.items);
  });
  for (int i = 0; i < 40; i++) {
    const ChartDef &d = i % 2 ? kFine : kMedium;
    std::string path = dir.file(std::string(d.name) + ".kap");
    CellMgrFreeDb(&db);
    EXPECT_EQ(CellMgrAddCell(&db, path.c_str(), CELLMGR_ADD_REPLACE, nullptr, nullptr, nullptr), 0);
    CellMgrRebuildDb(&db);
    int n = 0;
    free(CellMgrGetLL(&db, &n, 10.0, 54.0));
    int index = 0;
    CellQueryLL(&db, 0, &index, 10.0, 54.0);
  }
  stop = true;
  loader.join();
  EXPECT_GE(rounds.load(), 50);
  CellMgrReleaseCells(&db, 1);
  CellMgrFreeCells(&db);
  EXPECT_EQ(db.deleted, nullptr);
  ExpectNoReferences();
}

}  // namespace
