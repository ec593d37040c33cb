// Tests of the chart geometry classes: line-string growth and copies, part breaks, dimensions, envelopes,
// containers and their ownership, text export, and growth failures that report instead of aborting.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "s57/ogr_geometry.h"

using namespace s57;

namespace {

// Builds chart geometries in memory and compares their counts, coordinates, dimensions, envelopes
// and text with expected values, mostly from tables. Helpers reduce a line to its x values, turn a
// geometry into text and make a line from a few numbers. Ownership runs through the tests: the
// calls ending in Directly take over an object when they succeed and leave it with the caller when
// they refuse it, while clones belong to the test. The memory tests ask for more than can be held
// and expect an error code with the line unchanged. The last one works in a forked child, so its
// address limit ends with that process.
std::vector<double> Xs(const OGRLineString &l) {
  std::vector<double> v;
  for (int i = 0; i < l.getNumPoints(); i++) v.push_back(l.getX(i));
  return v;
}

// The export allocates the text and the caller releases it with OGRFree, so it is copied first. A
// null result becomes an empty string, because a std::string may not be built from null.
std::string Wkt(const OGRGeometry &g) {
  char *t = nullptr;
  EXPECT_EQ(OGRERR_NONE, g.exportToWkt(&t));
  std::string s = t ? t : "";
  OGRFree(t);
  return s;
}

// y is ten times x, so Line({1, 2}) holds (1, 10) and (2, 20), both without z.
OGRLineString Line(std::initializer_list<double> xs) {
  OGRLineString l;
  for (double x : xs) l.addPoint(x, x * 10);
  return l;
}

}  // namespace

TEST(LineString, GrowthZeroesNewPointsAndKeepsOldOnes) {
  OGRLineString l;
  // Setting a point past the end grows the line to index + 1: index 5 gives six points, and the
  // five before it must read as zero.
  ASSERT_EQ(OGRERR_NONE, l.setPoint(5, 7, 8));
  ASSERT_EQ(6, l.getNumPoints());
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(0, l.getX(i));
    EXPECT_EQ(0, l.getY(i));
  }
  EXPECT_EQ(7, l.getX(5));
  EXPECT_EQ(wkbLineString, l.getGeometryType());
  // Lowering the count keeps the array; growing again zeroes what comes back.
  ASSERT_EQ(OGRERR_NONE, l.setNumPoints(2));
  ASSERT_EQ(OGRERR_NONE, l.setNumPoints(6));
  EXPECT_EQ(0, l.getX(5));
  // Unlike a lower count, a count of zero also gives up the point array.
  ASSERT_EQ(OGRERR_NONE, l.setNumPoints(0));
  EXPECT_EQ(nullptr, l.paoPoints);
  EXPECT_EQ(OGRERR_FAILURE, l.setPoint(-1, 1, 1));
}

TEST(LineString, ThreeValueFormsMakeTheLine3D) {
  OGRLineString l;
  l.addPoint(1, 2);
  l.addPoint(3, 4);
  EXPECT_EQ(2, l.getCoordinateDimension());
  EXPECT_EQ(0, l.getZ(0));
  l.addPoint(5, 6, 0);
  EXPECT_EQ(3, l.getCoordinateDimension());
  EXPECT_EQ(wkbLineString25D, l.getGeometryType());
  ASSERT_NE(nullptr, l.padfZ);
  for (int i = 0; i < 3; i++) EXPECT_EQ(0, l.getZ(i));
  l.setPoint(0, 1, 2, 9.5);
  EXPECT_EQ(9.5, l.getZ(0));
  // The line has three points, so index 7 is out of range; getZ answers 0 for it.
  EXPECT_EQ(0, l.getZ(7));
  // setPoints without z drops the z array again.
  OGRRawPoint pts[2] = {{1, 1}, {2, 2}};
  l.setPoints(2, pts);
  EXPECT_EQ(nullptr, l.padfZ);
  EXPECT_EQ(2, l.getCoordinateDimension());
  EXPECT_EQ(wkbLineString, l.getGeometryType());
}

TEST(LineString, AddSubLineStringRanges) {
  const OGRLineString other = Line({0, 1, 2, 3, 4});
  // A start above the end copies backwards, so 3..1 gives 3, 2, 1, and an end of -1 means the last
  // point. A start or end outside the source adds nothing, yet the call still returns OGRERR_NONE.
  struct {
    int start, end;
    std::vector<double> want;
  } cases[] = {
      {3, 1, {3, 2, 1}}, {0, 7, {}},  {1, -1, {1, 2, 3, 4}}, {2, 2, {2}},
      {-1, 2, {}},       {5, 0, {}},  {4, 0, {4, 3, 2, 1, 0}},
  };
  for (auto &c : cases) {
    OGRLineString l;
    ASSERT_EQ(OGRERR_NONE, l.addSubLineString(&other, c.start, c.end));
    EXPECT_EQ(c.want, Xs(l)) << c.start << ".." << c.end;
  }
  // z follows the source: a 3-D source makes the line 3-D, earlier points keep z 0.
  OGRLineString z;
  z.addPoint(0, 0, 5);
  z.addPoint(1, 1, 6);
  OGRLineString l;
  l.addPoint(9, 9);
  // The range 1..0 runs backwards, so the source's z values arrive as 6 and then 5.
  l.addSubLineString(&z, 1, 0);
  EXPECT_EQ(3, l.getCoordinateDimension());
  EXPECT_EQ(0, l.getZ(0));
  EXPECT_EQ(6, l.getZ(1));
  EXPECT_EQ(5, l.getZ(2));
}

TEST(LineString, ClonesKeepPartBreaksRingCopiesDoNot) {
  OGRLineString l = Line({0, 1, 2, 3});
  l.addMask(2);
  std::unique_ptr<OGRGeometry> c(l.clone());
  ASSERT_TRUE(c);
  auto *lc = static_cast<OGRLineString *>(c.get());
  ASSERT_EQ(1, lc->getNumMasks());
  EXPECT_EQ(2, lc->getMask(0));
  EXPECT_TRUE(lc->Equals(&l));
  // A ring built from a line takes its four points but not the part break at 2.
  OGRLinearRing ring(&l);
  EXPECT_EQ(4, ring.getNumPoints());
  EXPECT_EQ(0, ring.getNumMasks());
  std::unique_ptr<OGRGeometry> rc(ring.clone());
  // The clone is still a ring by name, although its type code is the one of a plain line string.
  EXPECT_STREQ("LINEARRING", rc->getGeometryName());
  EXPECT_EQ(wkbLineString, rc->getGeometryType());
}

TEST(Point, DimensionsAndClones) {
  // The dimension follows the constructor used, not the value of z: OGRPoint(1, 2, 0) is 3-D.
  // Clones must keep that difference.
  struct {
    OGRPoint p;
    int dim;
    OGRwkbGeometryType type;
  } cases[] = {
      {OGRPoint(), 2, wkbPoint}, {OGRPoint(1, 2), 2, wkbPoint}, {OGRPoint(1, 2, 0), 3, wkbPoint25D},
      {OGRPoint(1, 2, 3), 3, wkbPoint25D}};
  for (auto &c : cases) {
    std::unique_ptr<OGRGeometry> g(c.p.clone());
    auto *q = static_cast<OGRPoint *>(g.get());
    EXPECT_EQ(c.dim, q->getCoordinateDimension());
    EXPECT_EQ(c.type, q->getGeometryType());
    EXPECT_EQ(c.p.getZ(), q->getZ());
    EXPECT_TRUE(q->Equals(&c.p));
  }
  OGRPoint p(1, 2, 3);
  p.setCoordinateDimension(2);
  EXPECT_EQ(0, p.getZ());
}

TEST(Geometry, EnvelopesUnionAndLeaveEmptyUntouched) {
  // The members run MinX, MaxX, MinY, MaxY. The values form no valid box, so any write by the two
  // empty geometries would show.
  OGREnvelope e{-1, -2, -3, -4};
  OGRPolygon empty;
  empty.getEnvelope(&e);
  EXPECT_EQ(-1, e.MinX);
  EXPECT_EQ(-4, e.MaxY);
  OGRGeometryCollection none;
  none.getEnvelope(&e);
  EXPECT_EQ(-2, e.MaxX);

  OGRPolygon poly;
  auto *r1 = new OGRLinearRing();
  r1->addPoint(0, 0);
  r1->addPoint(4, 1);
  auto *r2 = new OGRLinearRing();  // no points: adds nothing to the union
  auto *r3 = new OGRLinearRing();
  r3->addPoint(-2, 5);
  ASSERT_EQ(OGRERR_NONE, poly.addRingDirectly(r1));
  ASSERT_EQ(OGRERR_NONE, poly.addRingDirectly(r2));
  ASSERT_EQ(OGRERR_NONE, poly.addRingDirectly(r3));
  // The result replaces what e held: had it been merged, MinY would still be -3. The rings cover
  // (0, 0) to (4, 1) and the point (-2, 5), giving x from -2 to 4 and y from 0 to 5.
  poly.getEnvelope(&e);
  EXPECT_EQ(-2, e.MinX);
  EXPECT_EQ(4, e.MaxX);
  EXPECT_EQ(0, e.MinY);
  EXPECT_EQ(5, e.MaxY);

  OGRGeometryCollection c;
  c.addGeometryDirectly(new OGRLineString());
  c.addGeometryDirectly(new OGRPoint(10, -10));
  // addGeometry stores a copy, which is needed because poly is a local that deletes its own rings.
  // The line and the point above are handed over instead.
  c.addGeometry(&poly);
  c.getEnvelope(&e);
  EXPECT_EQ(-2, e.MinX);
  EXPECT_EQ(10, e.MaxX);
  EXPECT_EQ(-10, e.MinY);
  EXPECT_EQ(5, e.MaxY);
}

TEST(Polygon, RingAccessAndDimension) {
  OGRPolygon p;
  EXPECT_EQ(nullptr, p.getExteriorRing());
  EXPECT_EQ(0, p.getNumInteriorRings());
  // The first ring added is the exterior one. Interior rings are numbered after it, so interior
  // index 0 stays null until a second ring comes.
  p.addRingDirectly(new OGRLinearRing());
  EXPECT_NE(nullptr, p.getExteriorRing());
  EXPECT_EQ(nullptr, p.getInteriorRing(0));
  EXPECT_EQ(nullptr, p.getInteriorRing(-1));
  auto *r = new OGRLinearRing();
  // One 3-D ring is enough to make the whole polygon 3-D, even with an empty exterior ring.
  r->addPoint(1, 1, 1);
  p.addRingDirectly(r);
  EXPECT_EQ(r, p.getInteriorRing(0));
  EXPECT_EQ(wkbPolygon25D, p.getGeometryType());
  std::unique_ptr<OGRGeometry> c(p.clone());
  EXPECT_EQ(wkbPolygon25D, c->getGeometryType());
  EXPECT_TRUE(c->Equals(&p));
}

TEST(Polygon, AreasOfRingsAndHoles) {
  OGRPolygon p;
  auto *outer = new OGRLinearRing();
  for (auto xy : {std::make_pair(0, 0), {10, 0}, {10, 10}, {0, 10}, {0, 0}}) outer->addPoint(xy.first, xy.second);
  auto *hole = new OGRLinearRing();
  for (auto xy : {std::make_pair(2, 2), {2, 4}, {4, 4}, {4, 2}, {2, 2}}) hole->addPoint(xy.first, xy.second);
  EXPECT_FALSE(outer->isClockwise());
  EXPECT_TRUE(hole->isClockwise());
  p.addRingDirectly(outer);
  p.addRingDirectly(hole);
  // The outer square has an area of 100 and the hole 2 x 2 = 4, leaving 96.
  EXPECT_DOUBLE_EQ(96, p.get_Area());
  OGRPoint in(5, 5), inHole(3, 3);
  EXPECT_TRUE(p.IsPointOnSurface(&in));
  EXPECT_FALSE(p.IsPointOnSurface(&inHole));
  // The polygon now owns this ring but holds the same object, so the pointer stays usable while p
  // lives.
  hole->reverseWindingOrder();
  EXPECT_FALSE(hole->isClockwise());
}

TEST(MultiPoint, RefusesNonPointsAndLeavesThemWithTheCaller) {
  OGRMultiPoint mp;
  auto *line = new OGRLineString();
  line->addPoint(1, 1);
  EXPECT_EQ(OGRERR_UNSUPPORTED_GEOMETRY_TYPE, mp.addGeometryDirectly(line));
  EXPECT_EQ(1, line->getNumPoints());  // still ours to read and delete
  delete line;
  EXPECT_EQ(OGRERR_NONE, mp.addGeometryDirectly(new OGRPoint(1, 2, 3)));
  EXPECT_EQ(wkbMultiPoint25D, mp.getGeometryType());
  // One point is held, so index 1 is already past the end.
  EXPECT_EQ(nullptr, mp.getGeometryRef(1));
  EXPECT_EQ(OGRERR_FAILURE, mp.removeGeometry(-2));
  // Here -1 is a request to remove and not a bad index: it empties the collection, while -2 above
  // is refused.
  EXPECT_EQ(OGRERR_NONE, mp.removeGeometry(-1));
  EXPECT_EQ(0, mp.getNumGeometries());
}

TEST(Geometry, WellKnownText) {
  OGRLineString l;
  l.addPoint(1, 2);
  l.addPoint(0.5, -3.25);
  OGRPolygon empty;
  OGRMultiPoint mp;
  mp.addGeometryDirectly(new OGRPoint(1, 2));
  mp.addGeometryDirectly(new OGRPoint(3.1, 4));
  // Within one point, a whole number gets ".0" when the other coordinate has a fraction: (3.1, 4)
  // gives "3.1 4.0", but (1, 2) stays "1 2".
  struct {
    const OGRGeometry *g;
    const char *want;
  } cases[] = {
      {&l, "LINESTRING (1 2,0.5 -3.25)"}, {&empty, "POLYGON EMPTY"}, {&mp, "MULTIPOINT (1 2,3.1 4.0)"},
  };
  for (auto &c : cases) EXPECT_EQ(c.want, Wkt(*c.g));
  OGRPoint p3(1, 2, 3);
  EXPECT_EQ("POINT (1 2 3)", Wkt(p3));

  // Points may stand with or without their own brackets, and the keyword may be in lower case. A
  // failed import leaves nothing behind: "MULTIPOINT (1 2," has one complete point, yet the count
  // is 0.
  struct {
    const char *text;
    OGRErr err;
    int count;
  } imports[] = {{"MULTIPOINT (1 2,3 4)", OGRERR_NONE, 2},   {"MULTIPOINT ((1 2),(3 4 5))", OGRERR_NONE, 2},
                 {"multipoint empty", OGRERR_NONE, 0},       {"MULTIPOINT (1 2,", OGRERR_CORRUPT_DATA, 0},
                 {"POINT (1 2)", OGRERR_CORRUPT_DATA, 0},     {"MULTIPOINT (1)", OGRERR_CORRUPT_DATA, 0}};
  for (auto &c : imports) {
    OGRMultiPoint m;
    // The import takes the address of a char pointer, so the constant text is first copied into a
    // writable buffer.
    std::string buf = c.text;
    char *t = &buf[0];
    EXPECT_EQ(c.err, m.importFromWkt(&t)) << c.text;
    EXPECT_EQ(c.count, m.getNumGeometries()) << c.text;
  }
}

TEST(Geometry, TypeNames) {
  EXPECT_STREQ("LineString", OGRGeometryType2Str(wkbLineString));
  // OGRGeometryType2Str has no name for the 3-D point and answers "OTHER", while
  // OGRGeometryTypeToName also names 3-D types.
  EXPECT_STREQ("OTHER", OGRGeometryType2Str(wkbPoint25D));
  EXPECT_STREQ("3D Multi Point", OGRGeometryTypeToName(wkbMultiPoint25D));
  EXPECT_STREQ("Unrecognised: 101", OGRGeometryTypeToName(wkbLinearRing));
  EXPECT_EQ(wkbPolygon, wkbFlatten(wkbPolygon25D));
}

// Growth that cannot be held is a result code and the line stays as it was.
TEST(GeometryMemory, OversizedGrowthIsAnErrorCodeNotAnAbort) {
  OGRLineString l = Line({1, 2, 3});
  struct {
    const char *what;
    OGRErr (*op)(OGRLineString *);
  } cases[] = {
      {"setNumPoints", [](OGRLineString *x) { return x->setNumPoints(2000000000); }},
      {"setPoint", [](OGRLineString *x) { return x->setPoint(2000000000, 1, 1); }},
      {"setPoint3", [](OGRLineString *x) { return x->setPoint(2000000000, 1, 1, 1); }},
      {"setNumMasks", [](OGRLineString *x) { return x->setNumMasks(2000000000); }},
  };
  // The cases share one line, so each failure must leave its three points intact for the next. Two
  // billion points of two doubles each would need 32 GB.
  for (auto &c : cases) {
    EXPECT_EQ(OGRERR_NOT_ENOUGH_MEMORY, c.op(&l)) << c.what;
    EXPECT_EQ(3, l.getNumPoints()) << c.what;
    EXPECT_EQ(2, l.getX(1)) << c.what;
  }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Under an address-space limit a real allocation failure comes back as a code; the child would die of an
// abort otherwise.
TEST(GeometryMemory, AllocationFailureUnderAddressLimitReturnsCode) {
  // The limit set below covers the whole process, so a child takes it. The child must leave by
  // _exit and not return into the test runner.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The limit sits 300 MB above what the process maps now (the shared libraries are large).
    // A forked child starts no BLAS thread pool (the libraries were loaded before the cap, the
    // child calls no BLAS) and ends by _exit, which joins none: it needs no one-thread setting.
    long pages = 0;
    FILE *f = fopen("/proc/self/statm", "r");
    if (!f || fscanf(f, "%ld", &pages) != 1) _exit(9);
    fclose(f);
    // The first number in statm is the mapped size in pages, so it is multiplied by the page size
    // to get bytes.
    rlim_t now = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE);
    struct rlimit lim = {now + (300u << 20), now + (300u << 20)};
    if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(9);
    OGRLineString l;
    l.addPoint(1, 1);
    // 60 million points of 16 bytes need 960 MB, far over the 300 MB allowance. The call must
    // report that and keep the one point already there.
    int rc = l.setNumPoints(60000000) == OGRERR_NOT_ENOUGH_MEMORY && l.getNumPoints() == 1 ? 0 : 1;
    OGRLineString z;
    if (z.setNumPoints(12000000) != OGRERR_NONE) rc |= 2;   // 192 MB fits
    // z must stay alive here: its 192 MB plus another 192 MB exceed the allowance, so clone has to
    // return null, and the copy into w below has to fail with w still empty.
    OGRGeometry *c = z.clone();                              // a second copy does not
    if (c) rc |= 4;
    OGRLineString w;
    if (w.addSubLineString(&z) != OGRERR_NOT_ENOUGH_MEMORY || w.getNumPoints() != 0) rc |= 8;
    _exit(rc);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  // The exit status has a meaning only after a normal exit, so this is checked first; an abort in
  // the child would show up here as a signal.
  ASSERT_TRUE(WIFEXITED(status)) << "child killed by signal " << WTERMSIG(status);
  EXPECT_EQ(0, WEXITSTATUS(status));
}
#endif
