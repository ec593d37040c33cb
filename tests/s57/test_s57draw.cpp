// Tile drawing of vector cells: depth-area colours against the safety depth (pixel probes on a cell
// made by GDAL's writer), sounding thinning against GDAL's SQLite dialect on the same cell, sounding
// texts, line colours, stale stamps, non-finite positions, outlines.
#include <gtest/gtest.h>

#include <math.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/conf.h"
#include "charts/cellmgr.h"
#include "charts/grid.h"
#include "charts/records.h"
#include "s57/s57catalog.h"
#include "s57/s57cell.h"
#include "s57/s57draw.h"
#include "s57/s57reader.h"
#include "symbols/atlas.h"
#include "symbols/palette.h"
#include "support/testutil.h"

using namespace s57;

namespace {

class DrawEnv : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(0, S57Init(NV_BINARY_DIR "/resources")); }
  void TearDown() override { S57Cleanup(); }
};
const ::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new DrawEnv);

int Gen(const std::string &args, std::string *out = nullptr) {
  return nvtest::RunCommand(std::string(nvtest::Python()) + " " +
                                nvtest::ShellQuote(nvtest::SourcePath("tests/tools/s57gen.py")) + " " + args,
                            out);
}

void Conf(conf_st *conf, double dc) {
  memset(conf, 0, sizeof *conf);
  conf->palette = Palettes.palettes[0];
  conf->icons = Icons[0];
  conf->depth_contour = dc;
  conf->depth_unit = 1;
  conf->height_unit = 4;
  conf->display_width = 1280;
  conf->display_height = 1024;
}

void Grid(grid_st *grid, int scale, int tile) {
  memset(grid, 0, sizeof *grid);
  grid->tile_w = grid->tile_h = tile;
  grid->dpi = 96;
  grid->scale = scale;
  grid->ref_lat = 54.0;
  ASSERT_EQ(0, S57GridScale(grid));
}

// A tile of its own surface, painted white.
struct Tile {
  tile_st t;
  Tile() { memset(&t, 0, sizeof t); }
  ~Tile() {
    if (t.surface) cairo_surface_destroy(t.surface);
    free(t.navaids.items);
  }
  void Make(const grid_st *grid, int col, int row) {
    S57GridTileComp(grid, &t, col, row);
    Surface();
  }
  void Box(double x0, double y0, double x1, double y1) {
    t.x0 = x0;
    t.y0 = y0;
    t.x1 = x1;
    t.y1 = y1;
    t.width = (int32_t)(x1 - x0);
    t.height = (int32_t)(y1 - y0);
    Surface();
  }
  void Surface() {
    t.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, t.width, t.height);
    cairo_t *cr = cairo_create(t.surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  // The pixel showing grid point (gx, gy) as 0xRRGGBB; -1 outside the tile.
  long At(double gx, double gy) {
    cairo_surface_flush(t.surface);
    int px = (int)floor(gx - t.x0), py = (int)floor(t.y1 - gy);
    if (px < 0 || py < 0 || px >= t.width || py >= t.height) return -1;
    const unsigned char *d = cairo_image_surface_get_data(t.surface);
    uint32_t v = *(const uint32_t *)(d + py * cairo_image_surface_get_stride(t.surface) + px * 4);
    return (long)(v & 0xffffff);
  }
};

// Colour id of the day palette as painted over white (translucent colours blend).
long PaletteRGB(int id) {
  const rgb_st &c = Palettes.palettes[0][id];
  auto ch = [&](float v) { return lround((v * c.a + (1 - c.a)) * 255); };
  return (ch(c.r) << 16) | (ch(c.g) << 8) | ch(c.b);
}

bool Near(long a, long b) {
  for (int s = 0; s < 24; s += 8)
    if (labs(((a >> s) & 0xff) - ((b >> s) & 0xff)) > 2) return false;
  return true;
}

std::string Hex(long v) {
  char b[16];
  snprintf(b, sizeof b, "#%06lx", v);
  return b;
}

// A cell read with the program's loader, for one grid.
struct Cell {
  area_info_st c;
  Cell() {
    memset(&c, 0, sizeof c);
    c.index = -1;
  }
  ~Cell() { CellInfoFree(&c); }
};

class HarbourCell : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new nvtest::TempDir();
    path_ = dir_->file("NV5HARB1.000");
    ASSERT_EQ(0, Gen("harbour " + nvtest::ShellQuote(path_) + " 3000"));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static nvtest::TempDir *dir_;
  static std::string path_;
};
nvtest::TempDir *HarbourCell::dir_ = nullptr;
std::string HarbourCell::path_;

// Depth areas are filled by their depth range against the safety depth: a range that starts at
// or below the safety depth but not above 0 is shallow (1), one at or beyond it deep (2), a
// drying range (starting below 0) colour 3. Probes at the middle of each band of the generated
// harbour cell, away from its soundings.
TEST_F(HarbourCell, DepthAreaColoursFollowTheSafetyDepth) {
  struct Probe {
    double lon, lat;
    const char *band;
  } probes[] = {{10.036, 54.352, "0-2 m"}, {10.047, 54.357, "2-5 m"}, {10.067, 54.357, "5-10 m"},
                {10.093, 54.357, "10-20 m"}, {10.0345, 54.3095, "drying -1-0 m"}};
  struct Case {
    double dc;
    int colour[5];
  } cases[] = {{1.8, {1, 2, 2, 2, 3}}, {5.0, {1, 1, 2, 2, 3}}, {12.0, {1, 1, 1, 1, 3}}, {0.0, {2, 2, 2, 2, 3}}};
  for (const Case &k : cases) {
    conf_st conf;
    grid_st grid;
    Conf(&conf, k.dc);
    Grid(&grid, 50000, 2048);
    Cell cell;
    ASSERT_EQ(0, S57CellLoad(path_.c_str(), &cell.c, 0));
    cell.c.conf = &conf;
    cell.c.grid = &grid;
    cell.c.scale_flags = S57SF_NO_NAVAIDS;
    ASSERT_EQ(0, S57GridTransformCell(cell.c.s57, &grid));
    double gx, gy;
    S57GridCoord2Grid(&grid, 0, &gx, &gy, 10.05, 54.33);
    Tile tile;
    tile.Box(floor(gx) - 600, floor(gy) - 600, floor(gx) + 600, floor(gy) + 600);
    // Soundings would cover the probes: take them out of the draw order.
    area_st *a = cell.c.s57;
    int n = 0;
    for (int i = 0; i < a->draw_count; i++) {
      OGRFeature *o = a->objects[a->draw_order[i]];
      if (o && o->GetDefnRef() && o->GetDefnRef()->GetOBJL() != 129) a->draw_order[n++] = a->draw_order[i];
    }
    a->draw_count = n;
    ASSERT_EQ(0, S57TileDraw(&tile.t, &cell.c, nullptr));
    for (int p = 0; p < 5; p++) {
      S57GridCoord2Grid(&grid, 0, &gx, &gy, probes[p].lon, probes[p].lat);
      long got = tile.At(gx, gy);
      EXPECT_TRUE(Near(got, PaletteRGB(k.colour[p])))
          << probes[p].band << " at safety depth " << k.dc << ": " << Hex(got) << ", colour " << k.colour[p]
          << " is " << Hex(PaletteRGB(k.colour[p]));
    }
  }
}

// Every non-empty thinning cell keeps the shallowest sounding that falls into it: the same depths,
// cell by cell, as GDAL's SQLite dialect grouping the cell's soundings by their 50 x 30 pixel cell.
TEST_F(HarbourCell, SoundingThinningKeepsTheShallowestPerCellAsGdalGroupBy) {
  conf_st conf;
  grid_st grid;
  Conf(&conf, 5);
  Grid(&grid, 50000, 4096);
  Cell cell;
  ASSERT_EQ(0, S57CellLoad(path_.c_str(), &cell.c, 0));
  cell.c.conf = &conf;
  cell.c.grid = &grid;
  ASSERT_EQ(0, S57GridTransformCell(cell.c.s57, &grid));
  double gx, gy;
  S57GridCoord2Grid(&grid, 0, &gx, &gy, 10.05, 54.33);
  Tile tile;
  tile.Box(floor(gx) - 600, floor(gy) - 600, floor(gx) + 600, floor(gy) + 600);
  area_st *a = cell.c.s57;
  s57_sound_grid_st sg;
  ASSERT_EQ(0, S57SoundGridInit(&sg, &tile.t, a));
  EXPECT_EQ(0, sg.x0 % 50);
  EXPECT_EQ(0, sg.y0 % 30);
  EXPECT_LE(sg.x0, tile.t.x0 - 50);
  EXPECT_LE(sg.y0, tile.t.y0 - 30);
  int entered = 0;
  for (int i = 0; i < a->count; i++) {
    OGRFeature *o = a->objects[i];
    OGRGeometry *g = a->geometries[i];
    if (!o || !g || !o->GetDefnRef() || o->GetDefnRef()->GetOBJL() != 129) continue;
    ASSERT_EQ(wkbLineString, wkbFlatten(g->getGeometryType()));
    entered += static_cast<OGRLineString *>(g)->getNumPoints();
    ASSERT_EQ(0, S57SoundgMapLine(&tile.t, static_cast<OGRLineString *>(g), a, 0, &sg));
  }
  ASSERT_GT(entered, 3000);
  std::map<std::pair<int, int>, double> ours;
  for (int r = 0; r < sg.rows; r++)
    for (int c = 0; c < sg.cols; c++) {
      const s57_sound_cell_st &k = sg.cells[r * sg.cols + c];
      if (k.depth != S57_SOUND_EMPTY) ours[{c + sg.x0 / 50, r + sg.y0 / 30}] = k.depth;
    }
  S57SoundGridFree(&sg);

  // The same cells from GDAL: pixel x = p * longitude in radians, y = p * ln(tan(pi/4 + lat/2)).
  char p[64];
  snprintf(p, sizeof p, "%.17g", grid.px_per_rad);
  std::string sql = std::string("SELECT CAST(floor(") + p + " * ST_X(GEOMETRY) * pi() / 180 / 50) AS INTEGER) AS c, " +
                    "CAST(floor(" + p + " * ln(tan(pi() / 4 + ST_Y(GEOMETRY) * pi() / 360)) / 30) AS INTEGER) AS r, " +
                    "MIN(DEPTH) AS d FROM SOUNDG GROUP BY c, r";
  std::string out;
  ASSERT_EQ(0, nvtest::RunCommand("OGR_S57_OPTIONS=SPLIT_MULTIPOINT=ON,ADD_SOUNDG_DEPTH=ON ogr2ogr -f CSV "
                                  "/vsistdout/ -dialect SQLite -sql " +
                                      nvtest::ShellQuote(sql) + " " + nvtest::ShellQuote(path_),
                                  &out));
  std::map<std::pair<int, int>, double> peer;
  std::istringstream lines(out);
  std::string line;
  std::getline(lines, line);  // header
  while (std::getline(lines, line)) {
    std::string bare;
    for (char ch : line)
      if (ch != '"') bare += ch;
    line = bare;
    int c, r;
    double d;
    if (sscanf(line.c_str(), "%d,%d,%lf", &c, &r, &d) == 3) peer[{c, r}] = d;
  }
  ASSERT_GT(peer.size(), 100u);
  EXPECT_EQ(peer.size(), ours.size());
  for (const auto &kv : peer) {
    auto it = ours.find(kv.first);
    ASSERT_NE(it, ours.end()) << "cell " << kv.first.first << "," << kv.first.second << " empty";
    EXPECT_NEAR(kv.second, it->second, 1e-6) << "cell " << kv.first.first << "," << kv.first.second;
  }
}

// Where the kept sounding is written: at its own place when at most 5 metres, else a third of the
// way towards the middle of its thinning cell; the shallower of two wins.
TEST(SoundingGrid, ShallowestWinsAndDeepFiguresMoveTowardsTheCellMiddle) {
  area_st area;
  memset(&area, 0, sizeof area);
  area.depth_unit = 1;
  Tile tile;
  tile.Box(1000, 600, 1256, 856);
  s57_sound_grid_st sg;
  ASSERT_EQ(0, S57SoundGridInit(&sg, &tile.t, &area));
  EXPECT_EQ(950, sg.x0);
  EXPECT_EQ(570, sg.y0);
  EXPECT_DOUBLE_EQ(5.0, sg.threshold);
  OGRLineString line;
  line.addPoint(1010.7, 610.2, 3.2);
  line.addPoint(1030.2, 620.9, 2.8);  // same cell (1000..1049, 600..629), shallower
  line.addPoint(1105.0, 605.0, 12.0); // alone in its cell: moves a third towards (1125, 615)
  line.addPoint(1040.0, 640.0, 7.0);
  line.addPoint(1041.0, 641.0, 9.0);  // deeper: ignored
  line.addPoint(NAN, 650.0, 1.0);     // not finite: ignored
  line.addPoint(1e300, 650.0, 1.0);   // far beyond any tile: ignored
  line.addPoint(100.0, 650.0, 1.0);   // left of the grid: ignored
  ASSERT_EQ(0, S57SoundgMapLine(&tile.t, &line, &area, 0, &sg));
  auto cellAt = [&](int x, int y) -> s57_sound_cell_st & {
    return sg.cells[((y - sg.y0) / 30) * sg.cols + (x - sg.x0) / 50];
  };
  EXPECT_DOUBLE_EQ(2.8, cellAt(1030, 620).depth);
  EXPECT_EQ(1030, cellAt(1030, 620).x);
  EXPECT_EQ(620, cellAt(1030, 620).y);
  EXPECT_DOUBLE_EQ(12.0, cellAt(1105, 605).depth);
  EXPECT_EQ((1125 + 2 * 1105) / 3, cellAt(1105, 605).x);
  EXPECT_EQ((615 + 2 * 605) / 3, cellAt(1105, 605).y);
  EXPECT_DOUBLE_EQ(7.0, cellAt(1040, 640).depth);
  int filled = 0;
  for (int i = 0; i < sg.count; i++) filled += sg.cells[i].depth != S57_SOUND_EMPTY;
  EXPECT_EQ(3, filled);
  S57SoundGridFree(&sg);
}

// Depth figures: whole metres with the tenths as the small figure (none from 20 m on), feet
// rounded with the half sign below 0.7 ft; drying heights show their magnitude with the drying
// mark, never a minus sign or a tenth counted from below.
TEST(SoundingText, MetresFeetAndDryingHeights) {
  struct Case {
    double depth;
    int du;
    const char *main, *small;
    int drying;
  } cases[] = {
      {3.46, 1, "3", "4", 0},   {25.3, 1, "25", "", 0},   {19.95, 1, "19", "9", 0}, {0.0, 1, "0", "0", 0},
      {-1.3, 1, "1", "3", 1},   {-0.4, 1, "0", "4", 1},   {-25.3, 1, "25", "", 1},  {0.5, 2, "\xc2\xbd", "", 0},
      {0.0, 2, "0", "", 0},     {12.7, 2, "13", "", 0},   {12.6, 2, "12", "", 0},   {-2.4, 2, "2", "", 1},
      {-0.3, 2, "\xc2\xbd", "", 1},
  };
  for (const Case &c : cases) {
    char m[32], s[16];
    int dry = -1;
    ASSERT_EQ(0, S57SoundText(c.depth, c.du, m, sizeof m, s, sizeof s, &dry)) << c.depth;
    EXPECT_STREQ(c.main, m) << c.depth << (c.du == 1 ? " m" : " ft");
    EXPECT_STREQ(c.small, s) << c.depth << (c.du == 1 ? " m" : " ft");
    EXPECT_EQ(c.drying, dry) << c.depth;
  }
  char m[8], s[8];
  EXPECT_EQ(-1, S57SoundText(3.0, 3, m, sizeof m, s, sizeof s, nullptr));
  EXPECT_EQ(-1, S57SoundText(NAN, 1, m, sizeof m, s, sizeof s, nullptr));
}

// ---- Cells built in memory, in pixels of a 256 x 256 tile at the grid origin ----

OGRFeature *Object(int objl) {
  OGRFeature *f = new OGRFeature(pRegistrar->papoDefns[objl]);
  return f;
}

void SetAttr(OGRFeature *f, const char *acronym, double v) {
  int attr = pRegistrar->FindAttrByAcronym(acronym);
  ASSERT_GE(attr, 0) << acronym;
  OGRFeatureDefn *d = S57UpdateObjectClassDefn(pRegistrar, f->GetDefnRef()->GetOBJL(), attr, S57M_PROGRAM_OPTIONS);
  ASSERT_NE(nullptr, d);
  int i = d->GetFieldIndex(acronym);
  ASSERT_GE(i, 0);
  f->SetField(i, v);
}

OGRLineString *Line(std::initializer_list<std::pair<double, double>> pts) {
  OGRLineString *l = new OGRLineString();
  for (auto &p : pts) l->addPoint(p.first, p.second);
  return l;
}

OGRPolygon *Box(double x0, double y0, double x1, double y1) {
  OGRLinearRing *r = new OGRLinearRing();
  r->addPoint(x0, y0);
  r->addPoint(x1, y0);
  r->addPoint(x1, y1);
  r->addPoint(x0, y1);
  r->addPoint(x0, y0);
  OGRPolygon *p = new OGRPolygon();
  p->addRingDirectly(r);
  return p;
}

// An area whose pixel geometries are given directly, drawn in the order added.
struct MemCell {
  conf_st conf;
  grid_st grid;
  area_info_st cell;
  std::vector<OGRFeature *> objs;
  std::vector<OGRGeometry *> geoms;
  MemCell() {
    Conf(&conf, 5);
    Grid(&grid, 20000, 256);
    memset(&cell, 0, sizeof cell);
    cell.index = -1;
    cell.conf = &conf;
    cell.grid = &grid;
    cell.scale_flags = S57SF_NO_NAVAIDS;
  }
  ~MemCell() {
    if (cell.s57) {
      area_st *a = cell.s57;
      for (int i = 0; i < a->count; i++) {
        delete a->geometries[i];
        delete a->objects[i];
      }
      free(a->objects);
      free(a->geometries);
      free(a->info);
      free(a->draw_order);
      free(a);
      cell.s57 = nullptr;
    }
  }
  void Add(OGRFeature *f, OGRGeometry *g) {
    objs.push_back(f);
    geoms.push_back(g);
  }
  void Build() {
    area_st *a = (area_st *)calloc(1, sizeof(area_st));
    int n = (int)objs.size();
    a->count = n;
    a->objects = (OGRFeature **)calloc(n + 1, sizeof(OGRFeature *));
    a->geometries = (OGRGeometry **)calloc(n + 1, sizeof(OGRGeometry *));
    a->info = (s57_obj_info_st *)calloc(n + 1, sizeof(s57_obj_info_st));
    a->draw_order = (int32_t *)calloc(n + 1, sizeof(int32_t));
    a->draw_count = n;
    a->depth_unit = 1;
    a->distance_unit = 4;
    for (int i = 0; i < n; i++) {
      a->objects[i] = objs[i];
      a->geometries[i] = geoms[i];
      a->draw_order[i] = i;
      OGREnvelope e = {0, 0, 0, 0};
      geoms[i]->getEnvelope(&e);
      a->info[i].env = gt_envelope_st{e.MinX, e.MinY, e.MaxX, e.MaxY};
    }
    a->px_env = OGREnvelope{0, 256, 0, 256};
    cell.s57 = a;
  }
};

// A line of a class that names only an outline colour (LOCMAG) is stroked in that colour, and a
// class with no colour at all (BERTHS) paints no line: neither takes the colour the object drawn
// before it left on the context.
TEST(TileDraw, EveryLineClassSetsItsOwnColour) {
  MemCell m;
  OGRFeature *cable = Object(21);  // CBLOHD: line colour 17
  m.Add(cable, Line({{10, 40.5}, {240, 40.5}}));
  OGRFeature *mag = Object(78);  // LOCMAG: outline colour 4, dashed
  m.Add(mag, Line({{10, 120.5}, {240, 120.5}}));
  OGRFeature *cable2 = Object(21);
  m.Add(cable2, Line({{10, 160.5}, {240, 160.5}}));
  OGRFeature *berth = Object(10);  // BERTHS: symbol only
  m.Add(berth, Line({{10, 200.5}, {240, 200.5}}));
  m.Build();
  Tile tile;
  tile.Box(0, 0, 256, 256);
  ASSERT_EQ(0, S57TileDraw(&tile.t, &m.cell, nullptr));
  // The first dash of the LOCMAG line covers x 10..22.
  EXPECT_TRUE(Near(tile.At(15.5, 120.5), PaletteRGB(4))) << Hex(tile.At(15.5, 120.5));
  EXPECT_TRUE(Near(tile.At(15.5, 40.5), PaletteRGB(17))) << Hex(tile.At(15.5, 40.5));
  // Away from its symbol at the midpoint.
  for (double x = 12.5; x < 230; x += 17) {
    if (fabs(x - 125) > 45) {
      EXPECT_EQ(0xffffffL, tile.At(x, 200.5)) << "BERTHS line at x " << x;
    }
  }
}

// Information areas disappear under their scale flag (no paint, no symbol); line objects smaller
// than 4 x 4 pixels are not painted, soundings of that size still count.
TEST(TileDraw, InformationAreasAndTinyLinesAreSkipped) {
  MemCell m;
  m.Add(Object(112), Box(20, 20, 120, 120));                   // RESARE: outline colour 4
  m.Add(Object(43), Line({{200, 200}, {202.5, 202.5}}));         // DEPCNT of 2.5 x 2.5 pixels
  m.Build();
  m.cell.scale_flags |= S57SF_INFO_AREAS;
  Tile tile;
  tile.Box(0, 0, 256, 256);
  ASSERT_EQ(0, S57TileDraw(&tile.t, &m.cell, nullptr));
  EXPECT_EQ(0, m.cell.s57->info[0].symbol);
  for (int x = 15; x < 130; x++) EXPECT_EQ(0xffffffL, tile.At(x + 0.5, 20.5)) << x;
  EXPECT_EQ(0xffffffL, tile.At(201.5, 201.5));

  MemCell shown;
  shown.Add(Object(112), Box(20, 20, 120, 120));
  shown.Build();
  Tile t2;
  t2.Box(0, 0, 256, 256);
  ASSERT_EQ(0, S57TileDraw(&t2.t, &shown.cell, nullptr));
  EXPECT_EQ(9, shown.cell.s57->info[0].symbol);
  EXPECT_TRUE(shown.cell.s57->info[0].flags & S57OI_LABEL_SYMBOL);
  // Hidden afterwards on the same grid: the stored symbol goes too.
  shown.cell.scale_flags |= S57SF_INFO_AREAS;
  Tile t3;
  t3.Box(0, 0, 256, 256);
  ASSERT_EQ(0, S57TileDraw(&t3.t, &shown.cell, nullptr));
  EXPECT_EQ(0, shown.cell.s57->info[0].symbol);
}

// The depth choices of the style table, read from the draw records and fills.
TEST(TileDraw, DepthRulesOfAreasAndHazards) {
  struct Case {
    int objl;
    double drval1, drval2, valsou;  // NAN: absent
    double catwrk;
    int fill;                       // expected fill colour id (0: no probe)
    int symbol;
  } cases[] = {
      {42, 0, 2, NAN, NAN, 1, 0},     {42, 2, 5, NAN, NAN, 1, 0},       {42, 5, 10, NAN, NAN, 2, 0},
      {42, -1, 0, NAN, NAN, 3, 0},    {42, NAN, NAN, NAN, NAN, 1, 0},   {42, NAN, 2, NAN, NAN, 1, 0},
      {42, NAN, 0, NAN, NAN, 3, 0},   {159, NAN, NAN, 10, 2, 2, 47},    {159, NAN, NAN, 3, NAN, 1, 46},
      {159, NAN, NAN, -0.5, NAN, 3, 45}, {159, NAN, NAN, NAN, 4, 3, 45}, {86, NAN, NAN, 1.0, NAN, 1, 3},
      {86, NAN, NAN, 7.0, NAN, 2, 4}, {86, NAN, NAN, -1.0, NAN, 3, 2},
  };
  for (const Case &c : cases) {
    MemCell m;
    OGRFeature *f = Object(c.objl);
    if (!isnan(c.drval1)) SetAttr(f, "DRVAL1", c.drval1);
    if (!isnan(c.drval2)) SetAttr(f, "DRVAL2", c.drval2);
    if (!isnan(c.valsou)) SetAttr(f, "VALSOU", c.valsou);
    if (!isnan(c.catwrk)) SetAttr(f, "CATWRK", c.catwrk);
    m.Add(f, Box(20, 20, 220, 220));
    m.Build();
    Tile tile;
    tile.Box(0, 0, 256, 256);
    ASSERT_EQ(0, S57TileDraw(&tile.t, &m.cell, nullptr));
    std::string what = std::to_string(c.objl) + " DRVAL1 " + std::to_string(c.drval1) + " DRVAL2 " +
                       std::to_string(c.drval2) + " VALSOU " + std::to_string(c.valsou);
    EXPECT_TRUE(Near(tile.At(60.5, 180.5), PaletteRGB(c.fill))) << what << ": " << Hex(tile.At(60.5, 180.5));
    if (c.symbol) {
      EXPECT_EQ(c.symbol, m.cell.s57->info[0].symbol) << what;
    }
  }
}

// A stamp that changes while the walk runs stops it at the next object with -99 and marks the
// tile incomplete. The stamp here lies in a pixel that the first object paints.
TEST(TileDraw, ChangedStampStopsTheWalk) {
  MemCell m;
  OGRFeature *a = Object(42);
  SetAttr(a, "DRVAL1", 10);
  m.Add(a, Box(0, 0, 256, 256));
  m.Add(Object(71), Box(100, 100, 150, 150));
  m.Build();
  Tile tile;
  tile.Box(0, 0, 256, 256);
  volatile int32_t *stamp = (volatile int32_t *)(cairo_image_surface_get_data(tile.t.surface) +
                                                 10 * cairo_image_surface_get_stride(tile.t.surface) + 40);
  EXPECT_EQ(-99, S57TileDraw(&tile.t, &m.cell, stamp));
  EXPECT_TRUE(tile.t.flags & TILE_INCOMPLETE);
  EXPECT_EQ(nullptr, tile.t.cr);
  EXPECT_FALSE(Near(tile.At(125.5, 125.5), PaletteRGB(9)));  // the land after it was not drawn

  Tile again;
  again.Box(0, 0, 256, 256);
  EXPECT_EQ(0, S57TileDraw(&again.t, &m.cell, nullptr));
  EXPECT_TRUE(Near(again.At(125.5, 125.5), PaletteRGB(9)));
  EXPECT_FALSE(again.t.flags & TILE_INCOMPLETE);
}

// Positions that are not finite (a failed transform) never reach the integer conversions or
// cairo: the objects around them draw, the rest is left out, and nothing fails.
TEST(TileDraw, NonFinitePositionsAreLeftOut) {
  MemCell m;
  OGRFeature *area = Object(42);
  SetAttr(area, "DRVAL1", 10);
  OGRPolygon *p = Box(20, 20, 200, 200);
  p->getExteriorRing()->setPoint(2, NAN, 200);
  m.Add(area, p);
  m.Add(Object(43), Line({{10, 10}, {NAN, NAN}, {240, 240}}));
  OGRFeature *w = Object(159);
  m.Add(w, new OGRPoint(NAN, 50));
  OGRFeature *named = Object(71);
  int i = pRegistrar->FindAttrByAcronym("OBJNAM");
  OGRFeatureDefn *d = S57UpdateObjectClassDefn(pRegistrar, 71, i, S57M_PROGRAM_OPTIONS);
  named->SetField(d->GetFieldIndex("OBJNAM"), "Isle");
  OGRPolygon *nanpoly = Box(NAN, NAN, NAN, NAN);
  m.Add(named, nanpoly);
  OGRLineString *snd = new OGRLineString();
  snd->addPoint(NAN, 30, 2);
  snd->addPoint(60, NAN, 2);
  snd->addPoint(100, 100, 2);
  m.Add(Object(129), snd);
  m.Build();
  m.cell.s57->info[3].env = gt_envelope_st{NAN, NAN, NAN, NAN};
  Tile tile;
  tile.Box(0, 0, 256, 256);
  EXPECT_EQ(0, S57TileDraw(&tile.t, &m.cell, nullptr));
  EXPECT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_status(tile.t.surface));
}

// The outline of a cell not drawn: only outer rings of its coverage, in colour 31; the flag 0x1000
// leaves the tile untouched.
TEST(TileOutline, OuterRingsOnlyAndTheNoOutlineFlag) {
  conf_st conf;
  grid_st grid;
  Conf(&conf, 5);
  Grid(&grid, 20000, 256);
  area_info_st cell;
  memset(&cell, 0, sizeof cell);
  cell.conf = &conf;
  cell.grid = &grid;
  snprintf(cell.name, sizeof cell.name, "NV5TEST1");
  // Coverage in Mercator radians: an outer square and a hole, placed in the tile's pixels.
  double k = 1 / grid.px_per_rad;
  gt_xy_st outer[4] = {{20 * k, 20 * k}, {230 * k, 20 * k}, {230 * k, 230 * k}, {20 * k, 230 * k}};
  gt_xy_st hole[4] = {{80 * k, 80 * k}, {160 * k, 80 * k}, {160 * k, 160 * k}, {80 * k, 160 * k}};
  gt_line_st r1 = {}, r2 = {};
  r1.count = 4;
  r1.points = outer;
  r2.count = 4;
  r2.points = hole;
  ASSERT_EQ(0, GTPolygonAddRing(&cell.cover, &r1, 0, 0));
  ASSERT_EQ(0, GTPolygonAddRing(&cell.cover, &r2, 1, 0));
  cell.flags |= CELL_COVER_KNOWN;
  Tile tile;
  tile.Box(0, 0, 256, 256);
  ASSERT_EQ(0, S57TileDrawOutline(&tile.t, &cell, S57SF_NO_CELL_NAME));
  long edge = tile.At(100.5, 20.5);
  EXPECT_NE(0xffffffL, edge);
  EXPECT_EQ(0xffffffL, tile.At(120.5, 80.5)) << "the hole is not outlined";
  Tile untouched;
  untouched.Box(0, 0, 256, 256);
  ASSERT_EQ(0, S57TileDrawOutline(&untouched.t, &cell, S57SF_NO_OUTLINE));
  EXPECT_EQ(0xffffffL, untouched.At(100.5, 20.5));
  GTPolygonFree(&cell.cover);
}

}  // namespace

namespace {

void SetText(OGRFeature *f, const char *acronym, const char *v) {
  int attr = pRegistrar->FindAttrByAcronym(acronym);
  ASSERT_GE(attr, 0) << acronym;
  OGRFeatureDefn *d = S57UpdateObjectClassDefn(pRegistrar, f->GetDefnRef()->GetOBJL(), attr, S57M_PROGRAM_OPTIONS);
  ASSERT_NE(nullptr, d);
  f->SetField(d->GetFieldIndex(acronym), v);
}

// Label sizes follow the area's share of the display (1280 x 1024 here): below 0.5 % no name,
// above 1 % the large font; named areas without symbols are staggered by their index mod 3; a
// named point gets no name when the whole cell spans less than 10 square inches on screen.
TEST(TileLabels, SizesOffsetsAndSmallCells) {
  struct Case {
    double side;  // square island, pixels
    int kind;
  } cases[] = {{63, 0}, {96, 1}, {162, 2}};
  for (const Case &c : cases) {
    MemCell m;
    OGRFeature *f = Object(71);
    SetText(f, "OBJNAM", "Isle");
    m.Add(f, Box(40, 40, 40 + c.side, 40 + c.side));
    m.Build();
    Tile tile;
    tile.Box(0, 0, 256, 256);
    ASSERT_EQ(0, S57TileDraw(&tile.t, &m.cell, nullptr));
    EXPECT_EQ(c.kind, m.cell.s57->info[0].label_kind) << "side " << c.side;
  }

  MemCell three;
  for (int i = 0; i < 3; i++) {
    OGRFeature *f = Object(71);
    SetText(f, "OBJNAM", "Rock");
    three.Add(f, Box(10 + i * 80, 20, 10 + i * 80 + 100, 120));
  }
  three.Build();
  Tile tile;
  tile.Box(0, 0, 256, 256);
  ASSERT_EQ(0, S57TileDraw(&tile.t, &three.cell, nullptr));
  const s57_obj_info_st *in = three.cell.s57->info;
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(1, in[i].label_kind) << i;
    EXPECT_TRUE(in[i].flags & S57OI_LABEL_OFFSET) << i;
  }
  EXPECT_LT(in[0].label_dy, 0);
  EXPECT_EQ(0, in[1].label_dy);
  EXPECT_EQ(-in[0].label_dy, in[2].label_dy);

  // A named rock (a point) in a cell of 256 x 256 pixels at 96 dpi (7 square inches), then of
  // 1000 x 1000 pixels.
  for (double side : {256.0, 1000.0}) {
    MemCell p;
    OGRFeature *rock = Object(153);
    SetText(rock, "OBJNAM", "Old Rock");
    p.Add(rock, new OGRPoint(128, 128));
    p.Build();
    p.cell.s57->px_env = OGREnvelope{0, side, 0, side};
    Tile t;
    t.Box(0, 0, 256, 256);
    ASSERT_EQ(0, S57TileDraw(&t.t, &p.cell, nullptr));
    EXPECT_EQ(side < 300 ? 0 : 1, p.cell.s57->info[0].label_kind) << side;
    EXPECT_TRUE(p.cell.s57->info[0].flags & S57OI_SYMBOL_DRAWN) << "the symbol stays";
  }

  // Bridges: an area with a clearance keeps the clearance label, a line turns it into the boxed
  // clearance alone.
  MemCell b;
  OGRFeature *span = Object(11);
  SetAttr(span, "VERCLR", 12.5);
  SetText(span, "OBJNAM", "High Bridge");
  b.Add(span, Box(20, 20, 150, 150));
  OGRFeature *bl = Object(11);
  SetAttr(bl, "VERCLR", 4);
  b.Add(bl, Line({{20, 200.5}, {230, 200.5}}));
  b.Build();
  Tile bt;
  bt.Box(0, 0, 256, 256);
  ASSERT_EQ(0, S57TileDraw(&bt.t, &b.cell, nullptr));
  EXPECT_EQ(6, b.cell.s57->info[0].label_kind);
  EXPECT_EQ(9, b.cell.s57->info[1].label_kind);
}

}  // namespace

namespace {

// Count of pixels in a row of the tile that are not white.
int InkInRow(Tile &t, int row, int x0, int x1) {
  cairo_surface_flush(t.t.surface);
  const unsigned char *d = cairo_image_surface_get_data(t.t.surface);
  int n = 0;
  for (int x = x0; x < x1; x++) {
    uint32_t v = *(const uint32_t *)(d + row * cairo_image_surface_get_stride(t.t.surface) + x * 4);
    n += (v & 0xffffff) != 0xffffff;
  }
  return n;
}

// A drying height is written with the drying mark, a line under its figures; a depth of the same
// magnitude is not.
TEST(SoundingText, DryingHeightsAreUnderlined) {
  long ink[2] = {0, 0};
  for (int k = 0; k < 2; k++) {
    conf_st conf;
    Conf(&conf, 5);
    area_st area;
    memset(&area, 0, sizeof area);
    area.depth_unit = 1;
    Tile tile;
    tile.Box(0, 0, 100, 100);
    s57_sound_grid_st sg;
    ASSERT_EQ(0, S57SoundGridInit(&sg, &tile.t, &area));
    OGRLineString line;
    line.addPoint(50.5, 50.5, k ? -1.3 : 1.3);
    ASSERT_EQ(0, S57SoundgMapLine(&tile.t, &line, &area, 0, &sg));
    S57TileFitSurface(&tile.t);
    tile.t.cr = cairo_create(tile.t.surface);
    ASSERT_EQ(0, S57SoundgDrawMap(&tile.t, &area, &conf, 0, &sg));
    cairo_destroy(tile.t.cr);
    tile.t.cr = nullptr;
    S57SoundGridFree(&sg);
    // The figures stand on baseline 54 (drawing y -50 + 4) with the small figure 3 lower; the
    // mark lies two rows below that.
    int widest = 0;
    for (int row = 58; row <= 61; row++) widest = std::max(widest, InkInRow(tile, row, 30, 70));
    ink[k] = widest;
  }
  EXPECT_EQ(0, ink[0]) << "a depth has nothing under its figures";
  EXPECT_GE(ink[1], 8) << "a drying height is underlined";
}

}  // namespace

namespace {

long PngPixel(const std::string &png, int x, int y) {
  cairo_surface_t *s = cairo_image_surface_create_from_png(png.c_str());
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return -1;
  }
  const unsigned char *d = cairo_image_surface_get_data(s);
  uint32_t v = *(const uint32_t *)(d + y * cairo_image_surface_get_stride(s) + x * 4);
  cairo_surface_destroy(s);
  return (long)(v & 0xffffff);
}

// nv-render without charts shows the world map (sea and land where they are); with a vector cell
// in the folder it draws the cell over the map.
TEST_F(HarbourCell, RenderToolDrawsTheWorldMapAndVectorCells) {
  std::string tool = nvtest::BinaryPath("tools/render/nv-render");
  if (!nvtest::FileExists(tool)) GTEST_SKIP() << "nv-render not built";
  nvtest::TempDir tmp;
  ASSERT_EQ(0, mkdir(tmp.file("none").c_str(), 0755));
  std::string png = tmp.file("world.png");
  // 1:50,000,000 centred on 20 N 0 E: the Sahara in the middle, the Atlantic 200 pixels west.
  ASSERT_EQ(0, nvtest::RunCommand(nvtest::ShellQuote(tool) + " --charts " + nvtest::ShellQuote(tmp.file("none")) +
                                  " --center 20,0 --scale 50000000 --size 600x400 " + nvtest::ShellQuote(png) +
                                  " 2>/dev/null"));
  EXPECT_TRUE(Near(PngPixel(png, 310, 210), PaletteRGB(9))) << Hex(PngPixel(png, 310, 210));
  EXPECT_TRUE(Near(PngPixel(png, 100, 210), PaletteRGB(1))) << Hex(PngPixel(png, 100, 210));

  ASSERT_EQ(0, mkdir(tmp.file("cells").c_str(), 0755));
  std::string text;
  ASSERT_TRUE(nvtest::ReadFile(path_, &text));
  ASSERT_TRUE(nvtest::WriteFile(tmp.file("cells/NV5HARB1.000"), text));
  std::string cell_png = tmp.file("cell.png");
  // At 1:25,000 on 54.357 N 10.067 E: the 5-10 m band, deep at the tool's 5 m safety depth.
  ASSERT_EQ(0, nvtest::RunCommand(nvtest::ShellQuote(tool) + " --charts " + nvtest::ShellQuote(tmp.file("cells")) +
                                  " --center 54.357,10.067 --scale 25000 --size 400x300 " +
                                  nvtest::ShellQuote(cell_png) + " 2>/dev/null"));
  // Most of a 20 x 20 patch there (soundings and the graticule may cross it).
  cairo_surface_t *pic = cairo_image_surface_create_from_png(cell_png.c_str());
  ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_status(pic));
  const unsigned char *d = cairo_image_surface_get_data(pic);
  int deep = 0;
  for (int y = 140; y < 160; y++)
    for (int x = 190; x < 210; x++)
      deep += Near(*(const uint32_t *)(d + y * cairo_image_surface_get_stride(pic) + x * 4) & 0xffffff, PaletteRGB(2));
  cairo_surface_destroy(pic);
  EXPECT_GT(deep, 300);
}

}  // namespace
