// Vector cells: set-up and display priorities, loading with updates, coverage against GDAL, names, scale flags and transforms.
#include <gtest/gtest.h>
#include <math.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>
#include <vector>

#include "base/conf.h"
#include "base/log.h"
#include "base/navmath.h"
#include "charts/cellmgr.h"
#include "charts/cellscan.h"
#include "charts/cellsel.h"
#include "charts/grid.h"
#include "s57/navaid.h"
#include "s57/s57catalog.h"
#include "s57/s57cell.h"
#include "s57/s57geo.h"
#include "support/testutil.h"

using namespace s57;

// GDAL's portability layer nests two of its own mutexes in both orders when it creates one.
extern "C" const char *__tsan_default_suppressions() {
  return "deadlock:CPLAcquireMutex\ndeadlock:CPLCreateOrAcquireMutexEx\n";
}

namespace {

const std::string kGen = nvtest::SourcePath("tests/tools/s57cellgen.py");
const std::string kGen1 = nvtest::SourcePath("tests/tools/s57gen.py");

std::string RunPy(const std::string &script, const std::string &args) {
  std::string out;
  int rc = nvtest::RunCommand(std::string(nvtest::Python()) + " " + nvtest::ShellQuote(script) + " " + args, &out);
  EXPECT_EQ(0, rc) << args << "\n" << out;
  return out;
}

std::string MakeCell(const nvtest::TempDir &tmp, const std::string &kind, const std::string &file,
                     const std::string &extra = "") {
  std::string path = tmp.file(file);
  RunPy(kGen, kind + " " + nvtest::ShellQuote(path) + extra);
  return path;
}

// The catalogue and the priority table, as the set-up makes them, for the whole test program.
class Env : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(0, S57PrioInit());
    ASSERT_EQ(0, S57InitLoad());
  }
  void TearDown() override {
    S57FreeLoad();
    S57PrioFree();
  }
};
const auto *kEnv = ::testing::AddGlobalTestEnvironment(new Env);

// A zero-filled cell record freed with everything it holds.
struct Cell {
  area_info_st c;
  Cell() {
    memset(&c, 0, sizeof c);
    c.index = -1;
  }
  ~Cell() { CellInfoFree(&c); }
};

// The index of an attribute field in the shared class definition, added when the class has not
// met the attribute yet (definitions grow while cells are read).
int Field(int objl, const char *acronym) {
  OGRFeatureDefn *d = pRegistrar->papoDefns[objl];
  int i = d->GetFieldIndex(acronym);
  if (i >= 0) return i;
  S57UpdateObjectClassDefn(pRegistrar, objl, pRegistrar->FindAttrByAcronym(acronym), S57M_PROGRAM_OPTIONS);
  return d->GetFieldIndex(acronym);
}

int ObjlOf(area_st *a, int i) { return a->objects[i]->GetDefnRef()->GetOBJL(); }

// Area of a core polygon: outer rings add, holes subtract (shoelace).
double CoverArea(const gt_polygon_st *p) {
  double total = 0;
  for (int r = 0; r < p->count; r++) {
    const gt_line_st *ring = &p->rings[r];
    double s = 0;
    for (int i = 0; i < ring->count; i++) {
      const gt_xy_st &a = ring->points[i], &b = ring->points[(i + 1) % ring->count];
      s += a.x * b.y - b.x * a.y;
    }
    bool hole = p->holes && p->holes[r];
    total += (hole ? -1 : 1) * fabs(s) / 2;
  }
  return total;
}

TEST(S57Prio, TableValuesAndSecondSetUp) {
  ASSERT_NE(nullptr, ArrObjPriority);
  struct {
    int objl, prio;
  } cases[] = {{42, 1}, {0, 0}, {129, 6}, {22999, 6}, {71, 2}, {95, 2}, {13, 4}, {122, 7}, {12, 8},
               {112, 9}, {11, 10}, {21, 10}, {154, 1}, {17, 6}, {302, 6}};
  for (auto &c : cases) EXPECT_EQ(c.prio, ArrObjPriority[c.objl]) << c.objl;
  EXPECT_EQ(6, S57ObjPriority(-5));
  EXPECT_EQ(6, S57ObjPriority(23000));
  int *before = ArrObjPriority;
  EXPECT_EQ(-1, S57PrioInit());  // a second set-up fails at the priority step
  EXPECT_EQ(before, ArrObjPriority);
  EXPECT_EQ(1, ArrObjPriority[42]);
}

TEST(S57Prio, InitAndCleanupInOrderAndTolerant) {
  // Take the test program's tables away, then run the whole set-up as the program does.
  S57FreeLoad();
  EXPECT_EQ(0, S57FreeLoad());  // twice: harmless
  S57PrioFree();
  EXPECT_EQ(0, S57PrioFree());
  EXPECT_EQ(nullptr, pRegistrar);
  // Fonts missing: the set-up stops there with the fonts' code; the clean-up copes.
  nvtest::TempDir empty;
  EXPECT_NE(0, S57Init(empty.path().c_str()));
  EXPECT_NE(nullptr, ArrObjPriority);
  EXPECT_NE(nullptr, pRegistrar);
  EXPECT_EQ(0, S57Cleanup());
  EXPECT_EQ(nullptr, ArrObjPriority);
  EXPECT_EQ(nullptr, pRegistrar);
  // With the build tree's resources it succeeds; a second set-up fails at the priority step.
  std::string res = std::string(NV_BINARY_DIR) + "/resources";
  ASSERT_EQ(0, S57Init(res.c_str()));
  EXPECT_EQ(1, ArrObjPriority[42]);
  EXPECT_EQ(-1, S57Init(res.c_str()));
  EXPECT_EQ(0, S57Cleanup());
  EXPECT_EQ(0, S57Cleanup());
  ASSERT_EQ(0, S57PrioInit());
  ASSERT_EQ(0, S57InitLoad());
}

TEST(S57CellNames, Path2NameVerifyAndHelpers) {
  struct {
    const char *path;
    int rc;
    const char *name;
    int sep_at;  // offset of the separator, -1 none
  } cases[] = {
      {"/charts/US5MA12M.000", 0, "US5MA12M", 7}, {"US5MA12M.001", -17, nullptr, -1},
      {"D:\\x\\AB.000", 0, "AB", 4},             {"ab.000", 0, "ab", -1},
      {"/c/.000", -17, nullptr, -1},             {"/c/x.000", 0, "x", 2},
      {"/c/US5MA12M.OOO", -17, nullptr, -1},     {"/c/US5MA12M.00", -17, nullptr, -1},
      {"/c/ABCDEFGHIJKLMNOPQRSTUV.000", 0, "ABCDEFGHIJKLMNO", 2},
  };
  for (auto &c : cases) {
    const char *sep = (const char *)1;
    char name[16] = "unchanged";
    EXPECT_EQ(c.rc, S57CellPath2Name(c.path, &sep, name, sizeof name)) << c.path;
    if (c.rc != 0) continue;
    EXPECT_STREQ(c.name, name) << c.path;
    if (c.sep_at < 0)
      EXPECT_EQ(nullptr, sep) << c.path;
    else
      EXPECT_EQ(c.path + c.sep_at, sep) << c.path;
  }
  EXPECT_EQ(-1, S57CellPath2Name(nullptr, nullptr, nullptr, 0));

  nvtest::TempDir tmp;
  std::string f = tmp.file("A.000");
  ASSERT_TRUE(nvtest::WriteFile(f, "x"));
  struct utimbuf t = {1000000, 1000000};
  ASSERT_EQ(0, utime(f.c_str(), &t));
  Cell cell;
  cell.c.file_time = 1000000;
  cell.c.flags = CELL_FILE_MISSING;
  EXPECT_EQ(0, S57CellVerify(f.c_str(), &cell.c));
  EXPECT_EQ(0u, cell.c.flags & CELL_FILE_MISSING);
  cell.c.file_time = 5;
  EXPECT_EQ(-26, S57CellVerify(f.c_str(), &cell.c));
  EXPECT_EQ(-12, S57CellVerify(tmp.file("B.000").c_str(), &cell.c));
  EXPECT_NE(0u, cell.c.flags & CELL_FILE_MISSING);
  EXPECT_EQ(-1, S57CellVerify(nullptr, &cell.c));

  int a, b;
  EXPECT_EQ(0, auxTileStr2Grid("12:-4", &a, &b));
  EXPECT_EQ(12, a);
  EXPECT_EQ(-4, b);
  EXPECT_EQ(0, auxTileStr2Grid("N5:P3", &a, &b));
  EXPECT_EQ(-5, a);
  EXPECT_EQ(3, b);
  EXPECT_EQ(-1, auxTileStr2Grid("x", &a, &b));
  char fname[128];
  EXPECT_EQ(0, S57Cell2Fname(fname, sizeof fname, "/t", 3, 4, 5, -7, 12, "US5X"));
  EXPECT_STREQ("/t/map_3_04_005_N00007_P00012_US5X.png", fname);
  gt_envelope_st small = {0, 0, 3, 3.9}, wide = {0, 0, 5, 1};
  EXPECT_EQ(1, auxIsTooShort(&small));
  EXPECT_EQ(0, auxIsTooShort(&wide));
  EXPECT_EQ(PointHash(1.5, 2.5), PointHash(1.5, 2.5));
  EXPECT_NE(PointHash(1.5, 2.5), PointHash(2.5, 1.5));
  for (int objl : {42, 46, 57, 65, 71, 154}) EXPECT_EQ(1, S57ObjIsCatOne(objl)) << objl;
  for (int objl : {0, 43, 69, 302}) EXPECT_EQ(0, S57ObjIsCatOne(objl)) << objl;
}

TEST(S57CellNames, ScaleFlagsTable) {
  grid_st grid = {};
  grid.dpi = 110;
  grid.tile_w = grid.tile_h = 256;
  grid.ref_lat = 40;
  struct {
    const char *name;
    int cscl, view;
    int want, refuse;  // bits that must be set, bits that must be clear
  } cases[] = {
      {"US5AB01M", 20000, 100000, 0x80 | 0x20 | 0x40000 | 0x800 | 0x400 | 0x20000 | 0x2000 | 0x4 | 0x2, 0x1 | 0x8000},
      {"US5AB01M", 20000, 120000, 0x1 | 0x80, 0x8000},
      {"US5AB01M", 20000, 20000, 0, 0x1 | 0x80 | 0x2 | 0x8000 | 0x40 | 0x100},
      {"US5AB01M", 20000, 5000000, 0x8000 | 0x4000 | 0x40 | 0x100, 0},
      {"US2AB01M", 1000000, 3000000, 0x80, 0x1},
      {"US2AB01M", 1000000, 5000000, 0x1, 0},  // beyond 3 c S with purpose below 4
      // No compilation scale and no purpose digit: a default scale, so harbour scales draw the
      // cell in full and small scales only as an outline (never "nothing at any scale").
      {"ABXCD", 0, 20000, 0, 0x1 | 0x8000 | 0x2},
      {"ABXCD", 0, 5000000, 0x1, 0},
      // No compilation scale with a purpose digit: the purpose's scale stands in.
      {"US5AB01M", 0, 20000, 0, 0x1 | 0x8000 | 0x2},
  };
  for (auto &c : cases) {
    Cell cell;
    snprintf(cell.c.name, sizeof cell.c.name, "%s", c.name);
    cell.c.scale = c.cscl;
    cell.c.env = {10, 39.5, 11, 40.5};  // middle latitude 40 = the grid's: factor 1
    grid.scale = c.view;
    ASSERT_EQ(0, S57GridScale(&grid));
    cell.c.grid = &grid;
    int f = S57CellGetScaleFlags(&cell.c);
    EXPECT_EQ(c.want, f & c.want) << c.name << " " << c.cscl << " 1:" << c.view << " flags " << std::hex << f;
    EXPECT_EQ(0, f & c.refuse) << c.name << " " << c.cscl << " 1:" << c.view << " flags " << std::hex << f;
    EXPECT_DOUBLE_EQ(1, cell.c.lat_factor);
  }
  Cell none;
  EXPECT_EQ(0, S57CellGetScaleFlags(&none.c));
  EXPECT_EQ(0, S57CellGetScaleFlags(nullptr));
}

TEST(S57CellNames, TitleFromPublicationFiles) {
  nvtest::TempDir tmp;
  struct {
    const char *name;   // cell name
    const char *text;   // file contents
    const char *title;  // expected, null: unchanged ("old")
  } cases[] = {
      {"US5MA12M", "Some header line here\nUS5M  12 - Boston Harbor\n", "Boston Harbor"},
      {"US5MA12M", "us chart catalogue\n", "us chart catalogue"},
      {"GB5X1", "12345\nPortsmouth Harbour # notes\n", "Portsmouth Harbour "},
      {"GB5X1", "Approaches to Nowhere\n", "Approaches to Nowhere"},
      {"GB5X1", "123\n", nullptr},
      {"GB5X1", "Nat3onal\nA\nLonger second line\n", "Longer second line"},
      {"GB5X1", "First line of many\nUS-wide list\nLonger second line\n", "US-wide list"},
  };
  for (auto &c : cases) {
    Cell cell;
    snprintf(cell.c.name, sizeof cell.c.name, "%s", c.name);
    cell.c.title = strdup("old");
    ASSERT_TRUE(nvtest::WriteFile(tmp.file("PUB.TXT"), c.text));
    EXPECT_EQ(0, S57auxCellLoadDesc(&cell.c, tmp.path().c_str(), "PUB.TXT")) << c.text;
    EXPECT_STREQ(c.title ? c.title : "old", cell.c.title) << c.text;
  }
  // A name from the cell never leaves the cell's folder.
  nvtest::TempDir inner;
  ASSERT_TRUE(nvtest::WriteFile(tmp.file("SECRET.TXT"), "US secret\n"));
  Cell cell;
  snprintf(cell.c.name, sizeof cell.c.name, "US5MA12M");
  for (const char *bad : {"../SECRET.TXT", "/etc/passwd", "..", "a\\b.txt", ""})
    EXPECT_EQ(-1, S57auxCellLoadDesc(&cell.c, inner.path().c_str(), bad)) << bad;
  EXPECT_EQ(nullptr, cell.c.title);
  EXPECT_EQ(-18, S57auxCellLoadDesc(&cell.c, inner.path().c_str(), "NONE.TXT"));
  EXPECT_EQ(-1, S57auxCellLoadDesc(nullptr, inner.path().c_str(), "x"));
}

TEST(S57CellLoad, CoverageScanMatchesGdalCoverageUnion) {
  nvtest::TempDir tmp;
  std::string path = MakeCell(tmp, "coverage", "CV5AB01.000");
  ASSERT_TRUE(nvtest::WriteFile(tmp.file("PUBS.TXT"), "Header of the list\nCV5A  Test Harbour Approaches\n"));
  Cell cell;
  ASSERT_EQ(0, S57CellLoad(path.c_str(), &cell.c, S57_LOAD_COVER));
  EXPECT_STREQ("CV5AB01", cell.c.name);
  EXPECT_STREQ("CV5AB01", cell.c.alt_name);
  EXPECT_EQ(22000, cell.c.scale);
  EXPECT_STREQ("Test Harbour Approaches", cell.c.title);
  EXPECT_EQ(0, cell.c.update_count);
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ((uint64_t)st.st_mtime, cell.c.file_time);
  EXPECT_NE(0u, cell.c.flags & CELL_TYPE_S57);
  EXPECT_EQ(0u, cell.c.flags & S57_CELL_BEYOND);
  ASSERT_EQ(2, cell.c.env_count);  // the CATCOV 1 boxes
  EXPECT_NEAR(10.0, cell.c.env.minx, 1e-7);
  EXPECT_NEAR(54.0, cell.c.env.miny, 1e-7);
  EXPECT_NEAR(11.0, cell.c.env.maxx, 1e-7);
  EXPECT_NEAR(54.6, cell.c.env.maxy, 1e-7);
  // The coverage covers more than 0.35 of the envelope: no label point.
  EXPECT_EQ(0, cell.c.label_x);
  EXPECT_EQ(0, cell.c.label_y);
  // Only coverage and publication objects stay, in Mercator radians.
  area_st *a = cell.c.s57;
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(4, a->count);
  EXPECT_EQ(3, a->coverage_count);
  EXPECT_EQ(nullptr, a->navaids);
  EXPECT_NE(0, a->flags & AREA_MERCATOR);
  EXPECT_NEAR(10.0 * NAV_DEG2RAD, a->env.MinX, 1e-9);
  EXPECT_NEAR(atanh(sin(54.6 * NAV_DEG2RAD)), a->env.MaxY, 1e-9);

  ASSERT_EQ(0, S57CellGetCover(&cell.c));
  EXPECT_NE(0u, cell.c.flags & CELL_COVER_KNOWN);
  double gdal = atof(RunPy(kGen, "covarea " + nvtest::ShellQuote(path)).c_str());
  ASSERT_GT(gdal, 0);
  EXPECT_NEAR(gdal, CoverArea(&cell.c.cover), gdal * 1e-6);
  bool hole = false;
  for (int r = 0; r < cell.c.cover.count; r++) hole = hole || (cell.c.cover.holes && cell.c.cover.holes[r]);
  EXPECT_TRUE(hole);  // the CATCOV 2 square
  // Inside the cut-out and outside both squares: not covered.
  double y = atanh(sin(54.15 * NAV_DEG2RAD));
  EXPECT_EQ(0, GTPointInPolygon(&cell.c.cover, 10.15 * NAV_DEG2RAD, y));
  EXPECT_GT(GTPointInPolygon(&cell.c.cover, 10.05 * NAV_DEG2RAD, y), 0);
  gt_polygon_st before = cell.c.cover;
  EXPECT_EQ(-16, S57CellGetCover(&cell.c));
  EXPECT_EQ(before.rings, cell.c.cover.rings);
  EXPECT_EQ(-16, S57CellLoad(path.c_str(), &cell.c, S57_LOAD_COVER));  // loaded: nothing changes
  EXPECT_EQ(a, cell.c.s57);
}

TEST(S57CellLoad, DataBeyondCoverageAndNearThePole) {
  nvtest::TempDir tmp;
  std::string beyond = MakeCell(tmp, "beyond", "BY5AB01.000");
  Cell cell;
  ASSERT_EQ(0, S57CellLoad(beyond.c_str(), &cell.c, S57_LOAD_COVER));
  EXPECT_NE(0u, cell.c.flags & S57_CELL_BEYOND);
  ASSERT_EQ(1, cell.c.env_count);
  const gt_envelope_st want = {19.9, 40.1, 20.8, 40.45};  // land and depth areas together
  EXPECT_NEAR(want.minx, cell.c.envs[0].minx, 1e-7);
  EXPECT_NEAR(want.miny, cell.c.envs[0].miny, 1e-7);
  EXPECT_NEAR(want.maxx, cell.c.envs[0].maxx, 1e-7);
  EXPECT_NEAR(want.maxy, cell.c.envs[0].maxy, 1e-7);
  EXPECT_NEAR(want.minx, cell.c.env.minx, 1e-7);
  // The coverage covers more than 0.35 of its own box: no label point.
  EXPECT_EQ(0, cell.c.label_x);
  ASSERT_EQ(0, S57CellGetCover(&cell.c));
  ASSERT_EQ(1, cell.c.cover.count);
  EXPECT_EQ(4, cell.c.cover.rings[0].count);
  EXPECT_NEAR(19.9 * NAV_DEG2RAD, cell.c.cover.rings[0].points[0].x, 1e-9);

  std::string polar = MakeCell(tmp, "polar", "PO5AB01.000");
  for (int mode : {S57_LOAD_COVER, 0}) {
    Cell p;
    EXPECT_EQ(-17, S57CellLoad(polar.c_str(), &p.c, mode));
    EXPECT_EQ(nullptr, p.c.s57);
  }
}

TEST(S57CellLoad, RefusesWhatIsNoPlainBaseCell) {
  nvtest::TempDir tmp;
  std::string good = MakeCell(tmp, "order", "OR5AB01.000");
  std::string bytes;
  ASSERT_TRUE(nvtest::ReadFile(good, &bytes));
  struct {
    const char *file;
    std::string content;
    int rc;
  } cases[] = {
      {"S1.000", "//" + bytes.substr(2), -17},
      {"S2.000", bytes.substr(0, 6) + "X" + bytes.substr(7), -17},
      {"S3.000", bytes.substr(0, 10), -17},
      {"S4.000", std::string(bytes.size(), ' '), -17},
      {"S5.001", bytes, -17},  // an update's name
  };
  for (auto &c : cases) {
    std::string p = tmp.file(c.file);
    ASSERT_TRUE(nvtest::WriteFile(p, c.content));
    Cell cell;
    EXPECT_EQ(c.rc, S57CellLoad(p.c_str(), &cell.c, 0)) << c.file;
    EXPECT_EQ(nullptr, cell.c.s57) << c.file;
  }
  Cell cell;
  EXPECT_EQ(-1, S57CellLoad(tmp.file("NONE.000").c_str(), &cell.c, 0));
  EXPECT_EQ(-1, S57CellLoad(nullptr, &cell.c, 0));
  EXPECT_EQ(-1, S57CellLoad(good.c_str(), nullptr, 0));
  std::string unreadable = tmp.file("U.000");
  ASSERT_TRUE(nvtest::WriteFile(unreadable, bytes));
  chmod(unreadable.c_str(), 0);
  if (geteuid() != 0) {
    EXPECT_EQ(-18, S57CellLoad(unreadable.c_str(), &cell.c, 0));
  }
}

TEST(S57CellLoad, DrawOrderFollowsPriorityBucketsAndBuoyage) {
  nvtest::TempDir tmp;
  std::string path = MakeCell(tmp, "order", "OR5AB01.000");
  Cell cell;
  ASSERT_EQ(0, S57CellLoad(path.c_str(), &cell.c, 0));
  area_st *a = cell.c.s57;
  ASSERT_NE(nullptr, a);
  ASSERT_EQ(14, a->count);  // the data set record and 13 objects
  EXPECT_EQ(0, ObjlOf(a, 0));
  std::vector<int> order;
  for (int i = 0; i < a->draw_count; i++) order.push_back(ObjlOf(a, a->draw_order[i]));
  // Buckets in order; within one the reading order; the point buoy and its light are left out.
  const std::vector<int> want = {0, 42, 46, 71, 13, 17, 30, 74, 302, 122, 112, 11};
  EXPECT_EQ(want, order);
  for (int i = 0; i < a->draw_count; i++) {
    OGRGeometry *g = a->objects[a->draw_order[i]]->GetGeometryRef();
    if (ObjlOf(a, a->draw_order[i]) == 17) {
      EXPECT_EQ(wkbLineString, wkbFlatten(g->getGeometryType()));
    }
  }
  // One IALA A and one IALA B vote: a tie is IALA B.
  EXPECT_EQ(2, a->marsys);
  EXPECT_EQ(1, a->depth_unit);
  EXPECT_EQ(4, a->distance_unit);
  // The navigation aids: the point buoy with its light at one position, the landmark apart.
  ASSERT_NE(nullptr, a->navaids);
  EXPECT_EQ(2, a->navaids->count);
  for (int i = 0; i < a->navaids->count; i++) EXPECT_EQ(&cell.c, a->navaids->records[i].cell);
  EXPECT_EQ(a->name, cell.c.name);
  EXPECT_EQ(a->path, cell.c.path);

  std::string sys = MakeCell(tmp, "order", "OS5AB01.000", " 1");
  Cell stated;
  ASSERT_EQ(0, S57CellLoad(sys.c_str(), &stated.c, 0));
  EXPECT_EQ(1, stated.c.s57->marsys);
}

TEST(S57CellLoad, BuoyageVotesByColourAndShape) {
  OGRFeatureDefn *boy = pRegistrar->papoDefns[17];
  OGRFeatureDefn *bcn = pRegistrar->papoDefns[7];
  ASSERT_NE(nullptr, boy);
  ASSERT_NE(nullptr, bcn);
  struct {
    OGRFeatureDefn *defn;
    int catlam;                // 0 unset
    std::vector<int> colours;  // COLOUR values
    int shape;                 // BOYSHP, 0 unset
    int a, b;                  // votes
  } cases[] = {
      {boy, 1, {4}, 0, 0, 1},        // green port-hand mark: IALA B
      {boy, 1, {3}, 0, 1, 0},        // red port-hand mark: IALA A
      {boy, 2, {3}, 0, 0, 1},        // red starboard-hand mark: IALA B
      {boy, 2, {4}, 0, 1, 0},        // green starboard-hand mark: IALA A
      {boy, 0, {4}, 1, 1, 0},        // conical (starboard by shape), green: IALA A
      {boy, 0, {3}, 2, 1, 0},        // can (port by shape), red: IALA A
      {boy, 2, {3}, 2, 0, 1},        // the category overrides the shape
      {boy, 3, {4, 3, 4}, 0, 0, 1},  // port kind, green-red: IALA B
      {boy, 4, {3, 4, 3}, 0, 0, 1},  // starboard kind, red-green: IALA B
      {boy, 3, {3, 4}, 0, 1, 0},     // port kind, red-green: IALA A
      {bcn, 1, {4}, 2, 0, 1},        // a beacon by its category
      {bcn, 0, {3}, 2, 0, 0},        // a beacon's shape does not count
      {bcn, 0, {4}, 0, 0, 0},
  };
  for (auto &c : cases) {
    int objl = c.defn->GetOBJL();
    int ic = Field(objl, "CATLAM"), io = Field(objl, "COLOUR"), is = Field(objl, c.defn == boy ? "BOYSHP" : "BCNSHP");
    OGRFeature *f = OGRFeature::CreateFeature(c.defn);
    ASSERT_GE(ic, 0);
    ASSERT_GE(io, 0);
    ASSERT_GE(is, 0);
    if (c.catlam) f->SetField(ic, c.catlam);
    if (!c.colours.empty()) {
      if (f->GetFieldDefnRef(io)->GetType() == OFTIntegerList)
        f->SetField(io, (int)c.colours.size(), c.colours.data());
      else {
        std::string s;
        for (size_t k = 0; k < c.colours.size(); k++) s += (k ? "," : "") + std::to_string(c.colours[k]);
        f->SetField(io, s.c_str());
      }
    }
    if (c.shape) f->SetField(is, c.shape);
    s57_marsys_votes_st v = {0, 0, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(0, S57GuessMarsys(f, c.defn, &v));
    EXPECT_EQ(c.a, v.iala_a) << c.catlam << " " << c.colours[0] << " " << c.shape;
    EXPECT_EQ(c.b, v.iala_b) << c.catlam << " " << c.colours[0] << " " << c.shape;
    OGRFeature::DestroyFeature(f);
  }
  EXPECT_EQ(-1, S57GuessMarsys(nullptr, boy, nullptr));
}

// Damaged ISO 8211 leaders in a chart folder: a cell whose update has letters for a size loads
// without that update, one whose own leader has them is refused as malformed, and the good cell
// beside them loads, in the scan and in the full load.
TEST(S57CellLoad, DamagedLeadersSpoilOnlyTheirOwnFile) {
  nvtest::TempDir tmp;
  RunPy(kGen1, "updates " + nvtest::ShellQuote(tmp.path()));
  std::string good = MakeCell(tmp, "order", "OR5AB01.000");
  std::string damaged = MakeCell(tmp, "order", "DM5AB01.000");
  std::string bytes;
  ASSERT_TRUE(nvtest::ReadFile(damaged, &bytes));
  bytes[21] = 'F';  // the size of field position
  nvtest::WriteFile(damaged, bytes);
  ASSERT_TRUE(nvtest::ReadFile(tmp.file("U.002"), &bytes));
  bytes[20] = 'F';  // the size of field length
  nvtest::WriteFile(tmp.file("U.002"), bytes);
  for (int mode : {S57_LOAD_COVER, 0}) {
    Cell upd, bad, ok;
    EXPECT_EQ(0, S57CellLoad(tmp.file("U.000").c_str(), &upd.c, mode)) << mode;
    if (mode == S57_LOAD_COVER) {
      EXPECT_EQ(1, upd.c.update_count);
    }
    EXPECT_EQ(-17, S57CellLoad(damaged.c_str(), &bad.c, mode)) << mode;
    EXPECT_EQ(0, S57CellLoad(good.c_str(), &ok.c, mode)) << mode;
  }
}

TEST(S57CellLoad, UpdatesAreAppliedOnLoad) {
  nvtest::TempDir tmp;
  RunPy(kGen1, "updates " + nvtest::ShellQuote(tmp.path()));
  std::string base = tmp.file("U.000");
  Cell scan;
  ASSERT_EQ(0, S57CellLoad(base.c_str(), &scan.c, S57_LOAD_COVER));
  EXPECT_EQ(2, scan.c.update_count);
  Cell cell;
  ASSERT_EQ(0, S57CellLoad(base.c_str(), &cell.c, 0));
  area_st *a = cell.c.s57;
  bool new_buoy = false, coalne = false;
  double drval1 = 0, period = 0;
  for (int i = 0; i < a->count; i++) {
    OGRFeature *f = a->objects[i];
    int objl = ObjlOf(a, i);
    int k;
    if (objl == 17 && (k = f->GetFieldIndex("OBJNAM")) >= 0 && f->IsFieldSet(k))
      new_buoy = new_buoy || strcmp(f->GetFieldAsString(k), "New buoy") == 0;
    if (objl == 30) coalne = true;
    if (objl == 42) drval1 = f->GetFieldAsDouble(f->GetFieldIndex("DRVAL1"));
    if (objl == 75) period = f->GetFieldAsDouble(f->GetFieldIndex("SIGPER"));
  }
  EXPECT_TRUE(new_buoy);
  EXPECT_FALSE(coalne);  // deleted by the second update
  EXPECT_DOUBLE_EQ(7.25, drval1);
  EXPECT_DOUBLE_EQ(6, period);
}

TEST(S57CellTransform, MercatorOnceThenGridPixelsIntoCopies) {
  nvtest::TempDir tmp;
  std::string path = tmp.file("T.000");
  RunPy(kGen1, "cell " + nvtest::ShellQuote(path));
  Cell cell;
  ASSERT_EQ(0, S57CellLoad(path.c_str(), &cell.c, 0));
  area_st *a = cell.c.s57;
  // Soundings as one 3-D line keep their depths; their positions are Mercator radians.
  const OGRLineString *snd = nullptr;
  int snd_index = -1;
  for (int i = 0; i < a->count; i++)
    if (ObjlOf(a, i) == 129) {
      snd = static_cast<const OGRLineString *>(a->objects[i]->GetGeometryRef());
      snd_index = i;
    }
  ASSERT_NE(nullptr, snd);
  ASSERT_EQ(5, snd->getNumPoints());
  EXPECT_NEAR(5.5, snd->getZ(0), 1e-9);
  EXPECT_NEAR(33, snd->getZ(3), 1e-9);
  EXPECT_NEAR(10.1 * NAV_DEG2RAD, snd->getX(0), 1e-9);
  EXPECT_NEAR(atanh(sin(54.1 * NAV_DEG2RAD)), snd->getY(0), 1e-9);
  // A second conversion to Mercator changes nothing.
  double x0 = snd->getX(0), y0 = snd->getY(0);
  ASSERT_EQ(0, S57CellTransform(a, 0, 1, nullptr));
  EXPECT_EQ(x0, snd->getX(0));
  EXPECT_EQ(y0, snd->getY(0));

  grid_st grid = {};
  grid.dpi = 110;
  grid.tile_w = grid.tile_h = 256;
  grid.scale = 50000;
  grid.ref_lat = 54;
  grid.rotation = 10;
  ASSERT_EQ(0, S57GridScale(&grid));
  trans_st t;
  S57Grid2Transform(&grid, &t);
  for (int pass = 0; pass < 2; pass++) {  // a second transform overwrites, never compounds
    if (pass == 1) {
      grid.scale = 100000;
      ASSERT_EQ(0, S57GridScale(&grid));
      S57Grid2Transform(&grid, &t);
    }
    ASSERT_EQ(0, S57GridTransformCell(a, &grid));
    ASSERT_NE(nullptr, a->geometries);
    ASSERT_NE(nullptr, a->info);
    const OGRLineString *px = static_cast<const OGRLineString *>(a->geometries[snd_index]);
    ASSERT_NE(nullptr, px);
    gt_xy_st p = {x0, y0};
    TransApplyPoint(&t, &p);
    EXPECT_NEAR(p.x, px->getX(0), 1e-6);
    EXPECT_NEAR(p.y, px->getY(0), 1e-6);
    EXPECT_NEAR(5.5, px->getZ(0), 1e-9);
    EXPECT_EQ(x0, snd->getX(0));  // the objects stay in Mercator
    OGREnvelope e;
    px->getEnvelope(&e);
    EXPECT_EQ(e.MinX, a->info[snd_index].env.minx);
    EXPECT_EQ(e.MaxY, a->info[snd_index].env.maxy);
    EXPECT_EQ(0, a->info[snd_index].scamin);
    // Navigation aids get their pixel position from the same transform.
    ASSERT_NE(nullptr, a->navaids);
    ASSERT_GT(a->navaids->count, 0);
    navaid_st *n = &a->navaids->records[0];
    gt_xy_st q = {n->mx, n->my};
    TransApplyPoint(&t, &q);
    EXPECT_NEAR(q.x, n->gx, 1e-6);
    EXPECT_NEAR(q.y, n->gy, 1e-6);
    // The pixel envelope is that of the coverage objects.
    for (int i = 0; i < a->count; i++)
      if (ObjlOf(a, i) == 302) {
        EXPECT_EQ(a->info[i].env.minx, a->px_env.MinX);
        EXPECT_EQ(a->info[i].env.maxy, a->px_env.MaxY);
      }
  }
  EXPECT_EQ(-1, S57GridTransformCell(nullptr, &grid));
  EXPECT_EQ(-1, S57GridTransformCell(a, nullptr));
}

TEST(S57CellTransform, MercatorValuesEnvelopesAndValuesThatAreNoNumbers) {
  OGRFeatureDefn *dep = pRegistrar->papoDefns[42];
  OGRFeatureDefn *cov = pRegistrar->papoDefns[302];
  const int icatcov = Field(302, "CATCOV");
  ASSERT_GE(icatcov, 0);
  OGRFeature *objs[4] = {};
  objs[0] = OGRFeature::CreateFeature(dep);
  objs[0]->SetGeometryDirectly(new OGRPoint(0, 45));
  objs[1] = OGRFeature::CreateFeature(dep);
  auto *ls = new OGRLineString();
  ls->addPoint(1, 0);
  ls->addPoint(2, NAN);
  objs[1]->SetGeometryDirectly(ls);
  objs[2] = OGRFeature::CreateFeature(cov);
  objs[2]->SetGeometryDirectly(new OGRPoint(10, 0));
  ASSERT_EQ(0, S57ObjArrTransform(objs, nullptr, 3, 1, nullptr));
  auto *p = static_cast<OGRPoint *>(objs[0]->GetGeometryRef());
  EXPECT_EQ(0, p->getX());
  EXPECT_NEAR(0.8814, p->getY(), 5e-5);
  EXPECT_EQ(0, static_cast<OGRPoint *>(objs[2]->GetGeometryRef())->getY());
  // A coverage object without CATCOV 1 leaves the cell envelope all zero.
  OGREnvelope env = {1, 1, 1, 1};
  ASSERT_EQ(0, S57ObjArrEnvelope(objs, nullptr, 3, &env, nullptr));
  EXPECT_EQ(0, env.MinX + env.MaxX + env.MinY + env.MaxY);
  objs[2]->SetField(icatcov, 1);
  ASSERT_EQ(0, S57ObjArrEnvelope(objs, nullptr, 3, &env, nullptr));
  EXPECT_NEAR(10 * NAV_DEG2RAD, env.MinX, 1e-12);
  EXPECT_EQ(env.MinX, env.MaxX);
  // Pixel copies: a copy whose values are no numbers is dropped, so no drawer sees it.
  OGRGeometry *copies[4] = {};
  trans_st t = {100, 0, 5, 0, 100, 7};
  ASSERT_EQ(0, S57ObjArrTransform(objs, copies, 3, 0, &t));
  ASSERT_NE(nullptr, copies[0]);
  EXPECT_NEAR(5, static_cast<OGRPoint *>(copies[0])->getX(), 1e-12);
  EXPECT_EQ(nullptr, copies[1]);
  s57_obj_info_st info[3] = {};
  ASSERT_EQ(0, S57ObjArrEnvelope(objs, copies, 3, &env, info));
  EXPECT_EQ(0, info[1].env.minx);  // no copy: no envelope
  EXPECT_NEAR(10 * NAV_DEG2RAD * 100 + 5, info[2].env.minx, 1e-9);
  gt_envelope_st g = {0, 0, 0, 0};
  OGREnvelope o = {1, 2, 3, 4};
  EXPECT_EQ(0, EnvelopeMergeOGR(&g, &o));
  EXPECT_EQ(1, g.minx);
  EXPECT_EQ(3, g.miny);
  EXPECT_EQ(2, g.maxx);
  EXPECT_EQ(4, g.maxy);
  OGREnvelope o2 = {-1, 0, 3.5, 3.6};
  EXPECT_EQ(0, EnvelopeMergeOGR(&g, &o2));
  EXPECT_EQ(-1, g.minx);
  EXPECT_EQ(2, g.maxx);
  EXPECT_EQ(4, g.maxy);
  EXPECT_EQ(-1, EnvelopeMergeOGR(nullptr, &o));
  s57_obj_info_st rec;
  memset(&rec, 0x5a, sizeof rec);
  rec.label_kind = 3;
  EXPECT_EQ(0, S57ObjInfoClear(&rec));
  EXPECT_EQ(0, rec.flags);
  EXPECT_EQ(0, rec.scamin);
  EXPECT_EQ(0, rec.label_pt[2]);
  EXPECT_EQ(3, rec.label_kind);  // rewritten by every draw, not by a transform
  EXPECT_EQ(-1, S57ObjInfoClear(nullptr));
  EXPECT_EQ(0, S57ObjInfoFree(&rec));
  for (OGRGeometry *g : copies) delete g;
  for (int i = 0; i < 3; i++) OGRFeature::DestroyFeature(objs[i]);
}

TEST(S57CellLoad, ScaleRangeOfObjects) {
  grid_st grid = {};
  grid.dpi = 110;
  grid.scale = 50000;
  grid.ref_lat = 30;
  ASSERT_EQ(0, S57GridScale(&grid));
  Cell cell;
  cell.c.grid = &grid;
  OGRFeatureDefn *defn = pRegistrar->papoDefns[75];
  const int imin = Field(75, "SCAMIN"), imax = Field(75, "SCAMAX");
  ASSERT_GE(imin, 0);
  ASSERT_GE(imax, 0);
  struct {
    int scamin, scamax;  // 0 unset
    int out;
  } cases[] = {{0, 0, 0}, {40000, 0, 1}, {60000, 0, 0}, {50000, 0, 0}, {0, 60000, 1}, {0, 40000, 0}, {60000, 70000, 1}};
  for (auto &c : cases) {
    OGRFeature *f = OGRFeature::CreateFeature(defn);
    if (c.scamin) f->SetField(imin, c.scamin);
    if (c.scamax) f->SetField(imax, c.scamax);
    s57_obj_info_st info = {};
    EXPECT_EQ(c.out, auxObjOutOfScale(f, defn, &info, &cell.c)) << c.scamin << " " << c.scamax;
    EXPECT_EQ(c.scamin ? c.scamin : -1, info.scamin);
    EXPECT_EQ(c.out, auxObjOutOfScale(f, defn, &info, &cell.c));  // from the cache
    OGRFeature::DestroyFeature(f);
  }
  Cell nogrid;
  OGRFeature *f = OGRFeature::CreateFeature(defn);
  EXPECT_EQ(-1, auxObjOutOfScale(f, defn, nullptr, &nogrid.c));
  OGRFeature::DestroyFeature(f);
}

// A vector cell put into a chart folder: the chart database scans its coverage when it adds it
// and keeps only the description; a tile over it loads it in full, bound to the database's record.
TEST(S57CellDatabase, AddedCellIsScannedThenLoadedForATile) {
  nvtest::TempDir dir;
  MakeCell(dir, "coverage", "CV5AB01.000");
  conf_st conf;
  memset(&conf, 0, sizeof conf);
  conf.cell_keep_passes = 2;
  grid_st grid = {};
  grid.tile_w = grid.tile_h = 256;
  grid.dpi = 110;
  grid.scale = 20000;
  grid.ref_lat = 54;
  ASSERT_EQ(0, S57GridScale(&grid));
  cell_mgr_st db;
  memset(&db, 0, sizeof db);
  ASSERT_EQ(0, CellMgrInit(&db, &conf, &grid));
  EXPECT_EQ(0, CellMgrAddDirectory(&db, dir.path().c_str(), 0, nullptr, nullptr));
  int k = CellMgrFindCell(&db, "CV5AB01", CELL_TYPE_S57);
  ASSERT_GE(k, 0);
  area_info_st *c = CellMgrGetCell(&db, k);
  ASSERT_NE(nullptr, c);
  EXPECT_NE(0u, c->flags & CELL_TYPE_S57);
  EXPECT_NE(0u, c->flags & CELL_COVER_KNOWN);
  EXPECT_EQ(22000, c->scale);
  EXPECT_NEAR(11.0, c->env.maxx, 1e-7);
  EXPECT_EQ(nullptr, c->s57);  // the scan's objects are not kept
  EXPECT_GT(c->cover.count, 1);  // two squares and the cut-out

  tile_st tile;
  memset(&tile, 0, sizeof tile);
  double y0 = atanh(sin(54.25 * NAV_DEG2RAD)), y1 = atanh(sin(54.3 * NAV_DEG2RAD));
  tile.env = gt_envelope_st{10.25 * NAV_DEG2RAD, y0, 10.3 * NAV_DEG2RAD, y1};
  ASSERT_EQ(0, CellMgrGetTile(&db, &tile));
  bool found = false;
  tile_layer_st *layers = (tile_layer_st *)tile.layers.items;
  for (int i = 0; i < tile.layers.count; i++) found = found || layers[i].cell == c;
  EXPECT_TRUE(found);
  ASSERT_NE(nullptr, c->s57);
  area_st *a = c->s57;
  EXPECT_GT(a->draw_count, 5);
  EXPECT_EQ(c->name, a->name);
  ASSERT_NE(nullptr, a->navaids);
  ASSERT_GT(a->navaids->count, 0);
  for (int i = 0; i < a->navaids->count; i++) EXPECT_EQ(c, a->navaids->records[i].cell);
  EXPECT_EQ(1, a->marsys);  // three IALA A lateral marks
  for (int i = 0; i < tile.layers.count; i++)
    if ((layers[i].flags & LAYER_REF) && layers[i].cell) CellInfoRefDown(layers[i].cell);
  free(tile.layers.items);
  CellMgrFree(&db);
}

// Loads and frees cells on several threads at once: the vector lock keeps the shared class
// definitions, which grow while cells are read, from being written by two threads.
struct LoadJob {
  std::string path;
  int failures = 0;
};

void *LoadLoop(void *arg) {
  LoadJob *job = static_cast<LoadJob *>(arg);
  for (int k = 0; k < 6; k++) {
    area_info_st c;
    memset(&c, 0, sizeof c);
    c.index = -1;
    if (S57CellLoad(job->path.c_str(), &c, k & 1) != 0) job->failures++;
    CellInfoFree(&c);
  }
  return nullptr;
}

TEST(S57CellLoad, FromManyThreads) {
  nvtest::TempDir tmp;
  std::vector<LoadJob> jobs(3);
  jobs[0].path = MakeCell(tmp, "order", "OR5AB01.000");
  jobs[1].path = MakeCell(tmp, "coverage", "CV5AB01.000");
  jobs[2].path = tmp.file("T.000");
  RunPy(kGen1, "cell " + nvtest::ShellQuote(jobs[2].path));
  pthread_t th[3];
  for (int i = 0; i < 3; i++) ASSERT_EQ(0, pthread_create(&th[i], nullptr, LoadLoop, &jobs[i]));
  for (int i = 0; i < 3; i++) pthread_join(th[i], nullptr);
  for (auto &j : jobs) EXPECT_EQ(0, j.failures) << j.path;
}

}  // namespace
