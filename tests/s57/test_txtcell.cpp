// Text cells: the format's reading rules, writing and reading back, and the built-in world map as
// a whole (it loads, its rings are closed shapes, none spans the date line, Antarctica is closed).
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "charts/cellmgr.h"
#include "charts/records.h"
#include "s57/s57catalog.h"
#include "s57/s57cell.h"
#include "s57/txtcell.h"
#include "support/testutil.h"

using namespace s57;

namespace {

class CatalogueEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(0, S57InitLoad());
    ASSERT_EQ(0, S57PrioInit());
  }
  void TearDown() override {
    S57PrioFree();
    S57FreeLoad();
  }
};
const ::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new CatalogueEnv);

struct Cell {
  area_info_st c;
  Cell() {
    memset(&c, 0, sizeof c);
    c.index = -1;
  }
  ~Cell() { CellInfoFree(&c); }
  int Load(const std::string &text, int keep = 1) { return TxtCellLoad(&c, text.c_str(), keep); }
  int count() const { return c.s57 ? c.s57->count : 0; }
  const OGRPolygon *poly(int i) const {
    return static_cast<const OGRPolygon *>(c.s57->objects[i]->GetGeometryRef());
  }
  int objl(int i) const { return c.s57->objects[i]->GetDefnRef()->GetOBJL(); }
};

const char kTwo[] =
    "[header]\n"
    "objects=2\n"
    "\n"
    "[object 1]\n"
    "type=polygon\n"
    "coordinates=4\n"
    "1=180.0,75.000000\n"
    "2=180.0,-70.000000\n"
    "3=-180.0,-70.000000\n"
    "4=-180.0,75.000000\n"
    "\n"
    "[object 2]\n"
    "type=complex polygon\n"
    "loops=2\n"
    "\n"
    "[object 2-loop 1]\n"
    "coordinates=3\n"
    "1=10,50\n"
    "2=12,50\n"
    "3=11,52\n"
    "\n"
    "[object 2-loop 2]\n"
    "coordinates=3\n"
    "1=10.5,50.5\n"
    "2=11.5,50.5\n"
    "3=11,51\n"
    "\n";

// What loading fills: defaults without header keys, the sea first as DEPARE, land as LNDARE,
// rings in order, every object in the draw order.
TEST(TxtCell, LoadsObjectsWithTheirClassesAndDefaults) {
  Cell cell;
  ASSERT_EQ(0, cell.Load(kTwo));
  EXPECT_STREQ("WORLD01", cell.c.name);
  EXPECT_EQ(200000000, cell.c.scale);
  ASSERT_EQ(1, cell.c.env_count);
  EXPECT_EQ(-180, cell.c.envs[0].minx);
  EXPECT_EQ(90, cell.c.envs[0].maxy);
  EXPECT_EQ(-90, cell.c.env.miny);
  EXPECT_EQ(1, cell.c.s57->depth_unit);
  EXPECT_EQ(4, cell.c.s57->distance_unit);
  ASSERT_EQ(2, cell.count());
  EXPECT_EQ(nullptr, cell.c.s57->objects[2]);
  EXPECT_EQ(42, cell.objl(0));
  EXPECT_EQ(71, cell.objl(1));
  EXPECT_EQ(2, cell.c.s57->draw_count);
  EXPECT_EQ(0, cell.c.s57->draw_order[0]);
  EXPECT_EQ(1, cell.c.s57->draw_order[1]);
  ASSERT_EQ(2, cell.poly(1)->getNumRings());
  EXPECT_DOUBLE_EQ(11.5, cell.poly(1)->getInteriorRing(0)->getX(1));
  EXPECT_DOUBLE_EQ(51, cell.poly(1)->getInteriorRing(0)->getY(2));
  EXPECT_EQ(4, cell.poly(0)->getExteriorRing()->getNumPoints());
}

// The header's keys, matched without case; values that are not numbers read as 0.
TEST(TxtCell, HeaderKeys) {
  Cell cell;
  ASSERT_EQ(0, cell.Load("[HEADER]\nName=MYMAP\nSCALE=1500000\nmin x=-10.5\nMax X=20\nmin y=junk\nmax y=60\n"
                         "objects=1\n\n[object 1]\ntype=polygon\ncoordinates=3\n1=0,0\n2=1,0\n3=1,1\n\n"));
  EXPECT_STREQ("MYMAP", cell.c.name);
  EXPECT_EQ(1500000, cell.c.scale);
  EXPECT_DOUBLE_EQ(-10.5, cell.c.envs[0].minx);
  EXPECT_DOUBLE_EQ(20, cell.c.envs[0].maxx);
  EXPECT_DOUBLE_EQ(0, cell.c.envs[0].miny);
  EXPECT_DOUBLE_EQ(60, cell.c.envs[0].maxy);
  EXPECT_EQ(1, cell.count());
  // A name longer than the record's field is cut to it.
  Cell longname;
  ASSERT_EQ(0, longname.Load("name=ABCDEFGHIJKLMNOPQRSTUVWXYZ\n\n"));
  EXPECT_EQ(sizeof longname.c.name - 1, strlen(longname.c.name));
}

// A malformed object ends the object list; the objects before it stay and loading succeeds.
TEST(TxtCell, MalformedObjectsEndTheList) {
  const std::string first = "[header]\n\n[object 1]\ntype=polygon\ncoordinates=3\n1=0,0\n2=1,0\n3=1,1\n\n";
  struct Case {
    const char *what;
    std::string rest;
    int count;
  } cases[] = {
      {"complex with loops=0", "[object 2]\ntype=complex polygon\nloops=0\n\n", 1},
      {"loops in a plain polygon", "[object 2]\ntype=polygon\nloops=2\n\n", 1},
      {"fewer point lines than counted", "[object 2]\ntype=polygon\ncoordinates=4\n1=0,0\n2=1,0\n\n", 1},
      {"coordinates=0", "[object 2]\ntype=polygon\ncoordinates=0\n\n", 1},
      {"text ends inside a ring", "[object 2]\ntype=polygon\ncoordinates=3\n1=0,0\n", 1},
      {"coordinates in a complex polygon", "[object 2]\ntype=complex polygon\ncoordinates=3\n1=0,0\n2=1,0\n3=1,1\n\n", 1},
      {"a point line without =", "[object 2]\ntype=complex polygon\nloops=1\n\n[object 2-loop 1]\n"
                                 "coordinates=3\n1=0,0\nnot a point\n3=1,1\n\n", 1},
      {"a good second object", "[object 2]\ntype=polygon\ncoordinates=3\n1=5,5\n2=6,5\n3=6,6\n\n", 3},
  };
  for (const Case &c : cases) {
    Cell cell;
    ASSERT_EQ(0, cell.Load(first + c.rest + "[object 9]\ntype=polygon\ncoordinates=3\n1=7,7\n2=8,7\n3=8,8\n\n"))
        << c.what;
    EXPECT_EQ(c.count, cell.count()) << c.what;
  }
  Cell noblank;
  ASSERT_EQ(0, noblank.Load("[header]\nobjects=1\n[object 1]\ntype=polygon\ncoordinates=3\n1=0,0\n2=1,0\n3=1,1\n"));
  EXPECT_EQ(0, noblank.count()) << "a header without an empty line reads to the end";
}

// A point, box corner or scale that is not a number or out of range refuses the cell as
// malformed; the limits themselves load.
TEST(TxtCell, ValuesThatAreNoPositionsOrScalesAreRefused) {
  auto object = [](const std::string &point) {
    return "[object 1]\ntype=polygon\ncoordinates=3\n1=0,0\n2=" + point + "\n3=1,1\n\n";
  };
  struct Case {
    std::string text;
    int rc;
  } cases[] = {
      {"\n" + object("nan,0"), -17},
      {"\n" + object("0,nan"), -17},
      {"\n" + object("inf,0"), -17},
      {"\n" + object("0,-inf"), -17},
      {"\n" + object("1e400,0"), -17},
      {"\n" + object("180.5,0"), -17},
      {"\n" + object("0,-90.01"), -17},
      {"\n" + object("180,-90"), 0},
      {"\n" + object("-180,90"), 0},
      {"scale=1e10\n\n" + object("1,0"), -17},
      {"scale=-5\n\n" + object("1,0"), -17},
      {"scale=nan\n\n" + object("1,0"), -17},
      {"scale=0\n\n" + object("1,0"), 0},
      {"scale=2147483647\n\n" + object("1,0"), 0},
      {"min x=nan\n\n" + object("1,0"), -17},
      {"max y=inf\n\n" + object("1,0"), -17},
      {"max x=200\n\n" + object("1,0"), -17},
  };
  for (const Case &c : cases) {
    Cell cell;
    EXPECT_EQ(c.rc, cell.Load(c.text)) << c.text;
    if (c.rc == 0) {
      EXPECT_EQ(1, cell.count()) << c.text;
    }
  }
}

// Point lines: the number before "=" is ignored, blanks may follow the comma, carriage returns and
// trailing blanks are ignored, and numbers ignore the locale.
TEST(TxtCell, PointLines) {
  Cell cell;
  ASSERT_EQ(0, cell.Load("\n[object 1]\r\ntype=polygon  \r\ncoordinates=3\r\n7=12.5, 41.25\r\n99=-3.75,,  -0.5\n"
                         "1=1e1,2\n\n"));
  ASSERT_EQ(1, cell.count());
  const OGRLinearRing *r = cell.poly(0)->getExteriorRing();
  EXPECT_DOUBLE_EQ(12.5, r->getX(0));
  EXPECT_DOUBLE_EQ(41.25, r->getY(0));
  EXPECT_DOUBLE_EQ(-3.75, r->getX(1));
  EXPECT_DOUBLE_EQ(-0.5, r->getY(1));
  EXPECT_DOUBLE_EQ(10, r->getX(2));
}

// Saving a cell loaded in degrees and loading the file again gives the same polygons in the same
// order; the header keys are not written, so name, scale and box fall back to the defaults.
TEST(TxtCell, SaveAndLoadAgain) {
  nvtest::TempDir tmp;
  Cell a;
  ASSERT_EQ(0, a.Load("name=KEEP\nscale=5000\n\n" + std::string(kTwo).substr(std::string(kTwo).find("[object 1]"))));
  std::string path = tmp.file("t.txt");
  ASSERT_EQ(0, TxtCellSave(&a.c, path.c_str()));
  std::string text;
  ASSERT_TRUE(nvtest::ReadFile(path, &text));
  EXPECT_EQ(0u, text.find("[header]\nobjects=2\n\n[object 1]\ntype=polygon\ncoordinates=4\n1=180.000000,75.000000\n"));
  EXPECT_NE(std::string::npos, text.find("[object 2]\ntype=complex polygon\nloops=2\n\n[object 2-loop 1]\n"));
  EXPECT_NE(std::string::npos, text.find("\n[object 2-loop 2]\ncoordinates=3\n1=10.500000,50.500000\n"));
  Cell b;
  ASSERT_EQ(0, b.Load(text));
  EXPECT_STREQ("WORLD01", b.c.name);
  EXPECT_EQ(200000000, b.c.scale);
  ASSERT_EQ(a.count(), b.count());
  for (int i = 0; i < a.count(); i++) EXPECT_TRUE(a.poly(i)->Equals(b.poly(i))) << i;
  EXPECT_EQ(-18, TxtCellSave(&a.c, (tmp.path() + "/no/such/dir/t.txt").c_str()));
  EXPECT_EQ(-1, TxtCellLoad(nullptr, "", 0));
  EXPECT_EQ(-1, TxtCellLoad(&b.c, nullptr, 0));
}

// Loading converts to Mercator radians unless asked to keep degrees.
TEST(TxtCell, MercatorUnlessDegreesAreKept) {
  Cell cell;
  ASSERT_EQ(0, cell.Load(kTwo, 0));
  const OGRLinearRing *r = cell.poly(1)->getExteriorRing();
  EXPECT_NEAR(10 * M_PI / 180, r->getX(0), 1e-12);
  EXPECT_NEAR(atanh(sin(50 * M_PI / 180)), r->getY(0), 1e-9);
}

std::string WorldText() {
  std::string text((size_t)worldmap_len, '\0');
  uLongf len = (uLongf)worldmap_len;
  if (uncompress((Bytef *)&text[0], &len, worldmap_data, (uLong)worldmap_data_size) != Z_OK) return "";
  text.resize(len);
  return text;
}

// The built-in map as a whole: the sea and many land objects; every ring a shape of at least three
// points and some area; every point within -180..180 and short of the poles; no edge longer than
// 180 degrees of longitude except the closure of Antarctica along its southern edge; Antarctica is
// one closed polygon from -180 to 180 reaching that edge; big land masses are where they belong.
TEST(WorldMap, LoadsClosedAndWithoutDateLineSpikes) {
  std::string text = WorldText();
  ASSERT_EQ((size_t)worldmap_len, text.size());
  Cell cell;
  ASSERT_EQ(0, cell.Load(text, 1));
  ASSERT_GT(cell.count(), 2000);
  EXPECT_EQ(42, cell.objl(0));
  int holes = 0, antarctic = 0;
  long points = 0;
  for (int i = 0; i < cell.count(); i++) {
    if (i > 0) {
      ASSERT_EQ(71, cell.objl(i)) << i;
    }
    const OGRPolygon *p = cell.poly(i);
    ASSERT_NE(nullptr, p) << i;
    ASSERT_GE(p->getNumRings(), 1) << i;
    holes += p->getNumInteriorRings();
    for (int k = 0; k < p->getNumRings(); k++) {
      const OGRLinearRing *r = p->getRing(k);
      int n = r->getNumPoints();
      ASSERT_GE(n, 3) << "object " << i << " ring " << k;
      points += n;
      double area2 = 0, minx = 1e9, maxx = -1e9, miny = 1e9;
      for (int j = 0; j < n; j++) {
        double x = r->getX(j), y = r->getY(j), nx = r->getX((j + 1) % n), ny = r->getY((j + 1) % n);
        ASSERT_TRUE(x >= -180 && x <= 180 && y >= -89.5 && y <= 89.5) << "object " << i << ": " << x << "," << y;
        area2 += x * ny - nx * y;
        minx = fmin(minx, x);
        maxx = fmax(maxx, x);
        miny = fmin(miny, y);
        if (i > 0 && fabs(nx - x) > 180) {
          // Only the closure of a polar ring may run along the whole width of the map.
          ASSERT_TRUE(y == -89.5 && ny == -89.5) << "object " << i << " spans the date line at " << y;
          antarctic++;
        }
      }
      ASSERT_GT(fabs(area2), 0) << "object " << i << " ring " << k;
      if (i > 0 && k == 0 && miny == -89.5) {
        EXPECT_EQ(-180, minx);
        EXPECT_EQ(180, maxx);
      }
    }
  }
  EXPECT_EQ(1, antarctic) << "one closed Antarctica";
  EXPECT_GT(holes, 20) << "lakes";
  EXPECT_GT(points, 50000);

  // Land and sea where they belong: inside a land polygon (exterior, outside its holes) or not.
  struct Place {
    const char *name;
    double lon, lat;
    bool land;
  } places[] = {{"Sahara", 10, 25, true},      {"Siberia", 100, 60, true},   {"Amazonas", -60, -5, true},
                {"Antarctica", 0, -85, true},  {"Australia", 135, -25, true}, {"Greenland", -40, 75, true},
                {"Chukotka east of 180", -175, 66.5, true}, {"Chukotka west of 180", 175, 67, true},
                {"Atlantic", -30, 30, false},  {"Pacific", -150, 0, false},  {"Indian Ocean", 80, -20, false},
                {"Caspian Sea", 51, 42, false}, {"Lake Superior", -87.5, 47.6, false}, {"North Sea", 3, 56, false}};
  for (const Place &pl : places) {
    OGRPoint pt(pl.lon, pl.lat);
    bool land = false;
    for (int i = 1; i < cell.count() && !land; i++) {
      const OGRPolygon *p = cell.poly(i);
      if (!p->getExteriorRing()->isPointInRing(&pt)) continue;
      bool inHole = false;
      for (int k = 0; k < p->getNumInteriorRings(); k++) inHole |= p->getInteriorRing(k)->isPointInRing(&pt) != 0;
      land = !inHole;
    }
    EXPECT_EQ(pl.land, land) << pl.name;
  }
}

}  // namespace
