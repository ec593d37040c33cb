// Geometry model: points, line strings with part breaks, rings, polygons, collections and multipoints.
#include "s57/ogr_geometry.h"

#include <math.h>
#include <stdint.h>
#include <string.h>
#include <strings.h>

#include <new>
#include <string>

#include "cpl_string.h"
#include "cpl_vsi.h"

namespace s57 {

namespace {

// Upper bound on the points of one line: a count above it cannot be held and fails like an allocation.
constexpr int kMaxPoints = 1 << 26;
// Upper bound on part breaks and on rings or members of one container.
constexpr int kMaxParts = 1 << 24;

// Reallocates *block to count elements of size bytes, zeroing elements from old on. False (block
// unchanged) when memory runs out; count 0 frees the block.
bool GrowArray(void **block, int old, int count, size_t size) {
  // Taken by setNumMasks(0), and it counts as success. The realloc wrapper would return null for a
  // zero size, which the check below would read as running out of memory.
  if (count <= 0) {
    OGRFree(*block);
    *block = nullptr;
    return true;
  }
  // The result goes into a local first, so when realloc fails *block still points at the old,
  // intact array and the caller's count stays right.
  void *p = OGRRealloc(*block, static_cast<size_t>(count) * size);
  if (!p) return false;
  // Only the new tail is zeroed. Going from 2 to 5 elements clears elements 2, 3 and 4, while a
  // shrink clears nothing.
  if (count > old) {
    int from = old < 0 ? 0 : old;
    memset(static_cast<char *>(p) + static_cast<size_t>(from) * size, 0,
           static_cast<size_t>(count - from) * size);
  }
  *block = p;
  return true;
}

// Formats one number as the well-known text writes it.
std::string FormatReal(double v) {
  char buf[96];
  CPLsnprintf(buf, sizeof buf, "%.15f", v);
  size_t n = strlen(buf);
  // Drops the last digit when the 15 decimals end in a tiny rounding residue. The text
  // 5.300000000000001 loses its final 1 here and the loop below then trims the zeros, giving 5.3.
  if (n >= 11 && strcmp(buf + n - 6, "000001") == 0) buf[--n] = 0;
  char *dot = strchr(buf, '.');
  // Trailing zeros go, but one digit after the point stays: 2.500000000000000 becomes 2.5 and
  // 2.000000000000000 becomes 2.0. Text without a point, such as that of a NaN, is left alone.
  if (dot) {
    while (n > 0 && buf[n - 1] == '0' && &buf[n - 2] != dot) buf[--n] = 0;
  }
  return buf;
}

// The finite and range tests must come before the cast, since converting a NaN or an out-of-range
// double to int is undefined. The && order guarantees that.
bool IsWhole(double v) { return isfinite(v) && fabs(v) < 2147483647.0 && v == static_cast<int>(v); }

// "x y" or "x y z", or "0 0" ("0 0 0") when the text would exceed 75 characters.
std::string FormatCoord(double x, double y, double z, int dim) {
  std::string s;
  char buf[64];
  // The integer form is used only when each ordinate written is whole. With 3 and 4.5 both go
  // through FormatReal, so the pair reads "3.0 4.5" and not "3 4.5".
  if (IsWhole(x) && IsWhole(y) && (dim < 3 || IsWhole(z))) {
    if (dim < 3)
      snprintf(buf, sizeof buf, "%d %d", static_cast<int>(x), static_cast<int>(y));
    else
      snprintf(buf, sizeof buf, "%d %d %d", static_cast<int>(x), static_cast<int>(y), static_cast<int>(z));
    s = buf;
  } else {
    s = FormatReal(x) + " " + FormatReal(y);
    if (dim >= 3) s += " " + FormatReal(z);
  }
  // The limit applies to the whole tuple, so one huge ordinate turns all of them into zeros. The
  // number of values written still matches dim.
  if (s.size() > 75) s = dim >= 3 ? "0 0 0" : "0 0";
  return s;
}

// Copies the text into a new block of the portability layer.
OGRErr ToBlock(const std::string &s, char **text) {
  // The block comes from OGRMalloc, so whoever receives the text releases it with OGRFree. On
  // failure *text is left as it was.
  char *p = static_cast<char *>(OGRMalloc(s.size() + 1));
  if (!p) return OGRERR_NOT_ENOUGH_MEMORY;
  memcpy(p, s.c_str(), s.size() + 1);
  *text = p;
  return OGRERR_NONE;
}

// The first envelope is copied rather than merged. Merging into the zeroed start value would
// wrongly pull the origin into the result.
void MergeEnvelope(OGREnvelope *acc, const OGREnvelope &e, bool *first) {
  if (*first) {
    *acc = e;
    *first = false;
    return;
  }
  if (e.MinX < acc->MinX) acc->MinX = e.MinX;
  if (e.MaxX > acc->MaxX) acc->MaxX = e.MaxX;
  if (e.MinY < acc->MinY) acc->MinY = e.MinY;
  if (e.MaxY > acc->MaxY) acc->MaxY = e.MaxY;
}

// True when the geometry adds something to a union of envelopes.
bool HasExtent(const OGRGeometry *g) {
  // Flattening folds the Z variants into their base type, so one comparison covers both. Types not
  // tested below, points among them, count as having an extent.
  OGRwkbGeometryType t = wkbFlatten(g->getGeometryType());
  if (t == wkbLineString) return static_cast<const OGRLineString *>(g)->getNumPoints() > 0;
  if (t == wkbPolygon) {
    const OGRPolygon *p = static_cast<const OGRPolygon *>(g);
    // A polygon counts as soon as one ring has a point, so rings that are present but empty do not
    // make it count.
    for (int i = 0; i < p->getNumRings(); i++)
      if (p->getRing(i)->getNumPoints() > 0) return true;
    return false;
  }
  if (t == wkbMultiPoint || t == wkbGeometryCollection) {
    const OGRGeometryCollection *c = static_cast<const OGRGeometryCollection *>(g);
    // Recurses into nested collections, so a collection holding only empty lines or further empty
    // collections adds nothing to a union.
    for (int i = 0; i < c->getNumGeometries(); i++)
      if (HasExtent(c->getGeometryRef(i))) return true;
    return false;
  }
  return true;
}

std::string LineBody(const OGRLineString *l) {
  std::string s = "(";
  // The z array decides the number of ordinates, while getZ also looks at the coordinate dimension
  // and returns 0 where that is 2 or less.
  int dim = l->padfZ ? 3 : 2;
  for (int i = 0; i < l->getNumPoints(); i++) {
    if (i) s += ",";
    s += FormatCoord(l->getX(i), l->getY(i), l->getZ(i), dim);
  }
  return s + ")";
}

}  // namespace

// ---- Names and allocation.

const char *OGRGeometryType2Str(OGRwkbGeometryType code) {
  // The Z variants have no case of their own here and come out as "OTHER". Callers that want a
  // base name for them must flatten the code first.
  switch (static_cast<unsigned int>(code)) {
    case wkbUnknown: return "Unknown";
    case wkbPoint: return "Point";
    case wkbLineString: return "LineString";
    case wkbPolygon: return "Polygon";
    case wkbMultiPoint: return "MultiPoint";
    case wkbMultiLineString: return "MultiLineString";
    case wkbMultiPolygon: return "MultiPolygon";
    case wkbGeometryCollection: return "GeometryCollection";
    case wkbNone: return "None";
    case wkbLinearRing: return "LinearRing";
    default: return "OTHER";
  }
}

const char *OGRGeometryTypeToName(OGRwkbGeometryType code) {
  // This one buffer is shared by all calls, so text returned for an unrecognised code lasts only
  // until the next unrecognised code is formatted.
  static char unknown[64];
  switch (static_cast<unsigned int>(code)) {
    case wkbUnknown: return "Unknown (any)";
    case wkbPoint: return "Point";
    case wkbPoint25D: return "3D Point";
    case wkbLineString: return "Line String";
    case wkbLineString25D: return "3D Line String";
    case wkbPolygon: return "Polygon";
    case wkbPolygon25D: return "3D Polygon";
    case wkbMultiPoint: return "Multi Point";
    case wkbMultiPoint25D: return "3D Multi Point";
    case wkbMultiLineString: return "Multi Line String";
    case wkbMultiLineString25D: return "3D Multi Line String";
    case wkbMultiPolygon: return "Multi Polygon";
    case wkbMultiPolygon25D: return "3D Multi Polygon";
    case wkbGeometryCollection: return "Geometry Collection";
    case wkbGeometryCollection25D: return "3D Geometry Collection";
    case wkbNone: return "None";
    default:
      snprintf(unknown, sizeof unknown, "Unrecognised: %d", static_cast<int>(code));
      return unknown;
  }
}

// A zero size gives null without calling the allocator. Callers that treat null as out of memory
// must therefore never ask for zero bytes, which is why Make3D asks for at least one element.
void *OGRMalloc(size_t size) { return size ? VSIMalloc(size) : nullptr; }

void *OGRCalloc(size_t count, size_t size) { return count && size ? VSICalloc(count, size) : nullptr; }

void *OGRRealloc(void *block, size_t size) {
  // A zero size frees the block and returns null, so null means failure only when the size was
  // above zero.
  if (size == 0) {
    VSIFree(block);
    return nullptr;
  }
  return VSIRealloc(block, size);
}

void OGRFree(void *block) { VSIFree(block); }

// ---- OGRGeometry.

OGRGeometry::OGRGeometry() : nCoordDimension(2) {}
OGRGeometry::~OGRGeometry() {}
int OGRGeometry::getCoordinateDimension() const { return nCoordDimension; }
OGRBoolean OGRGeometry::IsEmpty() const { return 0; }
OGRBoolean OGRGeometry::IsValid() const { return 0; }
OGRBoolean OGRGeometry::IsSimple() const { return 0; }
OGRBoolean OGRGeometry::IsRing() const { return 0; }
void OGRGeometry::closeRings() {}
void OGRGeometry::setCoordinateDimension(int dimension) { nCoordDimension = dimension; }

// A null fp selects standard output and a null prefix prints nothing. If the text cannot be built,
// no line is written and the caller is not told.
void OGRGeometry::dumpReadable(FILE *fp, const char *prefix) const {
  if (!fp) fp = stdout;
  char *wkt = nullptr;
  if (exportToWkt(&wkt) == OGRERR_NONE) {
    fprintf(fp, "%s%s\n", prefix ? prefix : "", wkt);
    OGRFree(wkt);
  }
}

// A missing geometry counts as empty, so callers need no null test of their own.
OGRBoolean OGR_G_IsEmpty(const OGRGeometry *geometry) { return geometry ? geometry->IsEmpty() : 1; }

// ---- OGRPoint.

OGRPoint::OGRPoint() : x(0), y(0), z(0) {}
OGRPoint::OGRPoint(double xIn, double yIn) : x(xIn), y(yIn), z(0) {}
// Giving a z makes the point three-dimensional even when z is 0, and that changes its type code,
// its size and its text.
OGRPoint::OGRPoint(double xIn, double yIn, double zIn) : x(xIn), y(yIn), z(zIn) { nCoordDimension = 3; }
OGRPoint::~OGRPoint() {}

int OGRPoint::getDimension() const { return 0; }
// Only the ordinates are reset. The coordinate dimension stays, so a 3D point remains 3D.
void OGRPoint::empty() { x = y = z = 0; }

OGRGeometry *OGRPoint::clone() const {
  OGRPoint *p = new (std::nothrow) OGRPoint(x, y, z);
  // The three-argument constructor has just set the dimension to 3, so the real one must be put
  // back. For a 2D point this also clears z.
  if (p) p->setCoordinateDimension(nCoordDimension);
  return p;
}

void OGRPoint::getEnvelope(OGREnvelope *e) const {
  e->MinX = e->MaxX = x;
  e->MinY = e->MaxY = y;
}

// Well-known binary needs 1 byte for the byte order, 4 for the type and 8 per ordinate: 5 + 16 =
// 21 for two ordinates, 5 + 24 = 29 for three.
int OGRPoint::WkbSize() const { return nCoordDimension >= 3 ? 29 : 21; }

OGRErr OGRPoint::exportToWkt(char **text) const {
  try {
    return ToBlock("POINT (" + FormatCoord(x, y, z, nCoordDimension) + ")", text);
  } catch (const std::bad_alloc &) {
    return OGRERR_NOT_ENOUGH_MEMORY;
  }
}

OGRwkbGeometryType OGRPoint::getGeometryType() const { return nCoordDimension >= 3 ? wkbPoint25D : wkbPoint; }
const char *OGRPoint::getGeometryName() const { return "POINT"; }
void OGRPoint::flattenTo2D() { setCoordinateDimension(2); }

void OGRPoint::setCoordinateDimension(int dimension) {
  nCoordDimension = dimension;
  // Clearing z keeps 2D points comparable, because Equals looks at z whatever the dimension is.
  if (dimension == 2) z = 0;
}

void OGRPoint::setZ(double v) {
  z = v;
  nCoordDimension = 3;
}

OGRBoolean OGRPoint::Equals(const OGRGeometry *other) const {
  // Type codes differ between 2D and 3D, so a 2D point never equals a 3D one, even when x and y
  // agree and z is 0. Matching types also make the cast below valid.
  if (!other || other->getGeometryType() != getGeometryType()) return 0;
  const OGRPoint *o = static_cast<const OGRPoint *>(other);
  return o->x == x && o->y == y && o->z == z;
}

// ---- OGRCurve.

OGRCurve::OGRCurve() {}
OGRCurve::~OGRCurve() {}

OGRBoolean OGRCurve::get_IsClosed() const {
  OGRPoint a, b;
  StartPoint(&a);
  EndPoint(&b);
  // Only x and y are compared, so a line that returns to its start at another depth still counts
  // as closed.
  return a.x == b.x && a.y == b.y;
}

// ---- OGRLineString.

OGRLineString::OGRLineString() : nPointCount(0), paoPoints(nullptr), padfZ(nullptr), paoMask(nullptr), nMaskCount(0) {}

OGRLineString::~OGRLineString() {
  OGRFree(paoPoints);
  OGRFree(padfZ);
  OGRFree(paoMask);
}

int OGRLineString::getDimension() const { return 1; }

// Part breaks and the coordinate dimension are kept; only points and z values are released.
// copyPointsFrom and clone allow for the missing z array afterwards.
void OGRLineString::empty() {
  OGRFree(paoPoints);
  OGRFree(padfZ);
  paoPoints = nullptr;
  padfZ = nullptr;
  nPointCount = 0;
}

OGRErr OGRLineString::copyPointsFrom(const OGRLineString *o) {
  OGRErr err = setPoints(o->nPointCount, o->paoPoints, o->padfZ);
  if (err != OGRERR_NONE) return err;
  // With a count of 0, setPoints ends in empty(), which frees the z array again. Calling Make3D
  // here rebuilds it, so the copy of an empty 3D line is 3D too.
  if (o->nPointCount == 0 && o->padfZ) return Make3D();
  return OGRERR_NONE;
}

OGRGeometry *OGRLineString::clone() const {
  OGRLineString *l = new (std::nothrow) OGRLineString();
  if (!l) return nullptr;
  // Points and part breaks are sized separately, and either allocation can fail. The half-built
  // copy is deleted, so callers get a full clone or null.
  if (l->copyPointsFrom(this) != OGRERR_NONE || l->setNumMasks(nMaskCount) != OGRERR_NONE) {
    delete l;
    return nullptr;
  }
  if (nMaskCount) memcpy(l->paoMask, paoMask, sizeof(int) * nMaskCount);
  l->setCoordinateDimension(nCoordDimension);
  // setCoordinateDimension returns nothing and quietly keeps the old state when Make3D fails.
  // Looking for the z array is the way to notice that here.
  if (nCoordDimension == 3 && !l->padfZ) {
    delete l;
    return nullptr;
  }
  return l;
}

void OGRLineString::getEnvelope(OGREnvelope *e) const {
  // The envelope is left untouched for an empty line. Callers that pass an uninitialised one must
  // check the point count first, as the polygon and HasExtent do.
  if (nPointCount == 0) return;
  double minx = paoPoints[0].x, maxx = minx, miny = paoPoints[0].y, maxy = miny;
  for (int i = 1; i < nPointCount; i++) {
    const OGRRawPoint &p = paoPoints[i];
    if (p.x < minx) minx = p.x;
    if (p.x > maxx) maxx = p.x;
    if (p.y < miny) miny = p.y;
    if (p.y > maxy) maxy = p.y;
  }
  e->MinX = minx;
  e->MaxX = maxx;
  e->MinY = miny;
  e->MaxY = maxy;
}

// The header takes 9 bytes: byte order, type and point count. Three 2D points need 9 + 3 * 2 * 8 =
// 57 bytes.
int OGRLineString::WkbSize() const { return 9 + nPointCount * nCoordDimension * 8; }

OGRErr OGRLineString::exportToWkt(char **text) const {
  try {
    // The name comes from a virtual call, so a ring exported through this method starts with
    // LINEARRING.
    std::string s = getGeometryName();
    s += nPointCount ? " " + LineBody(this) : std::string(" EMPTY");
    return ToBlock(s, text);
  } catch (const std::bad_alloc &) {
    return OGRERR_NOT_ENOUGH_MEMORY;
  }
}

OGRwkbGeometryType OGRLineString::getGeometryType() const {
  return nCoordDimension == 3 ? wkbLineString25D : wkbLineString;
}

const char *OGRLineString::getGeometryName() const { return "LINESTRING"; }
void OGRLineString::flattenTo2D() { Make2D(); }
void OGRLineString::closeRings() {}

void OGRLineString::setCoordinateDimension(int dimension) {
  if (dimension == 3) {
    // If the z array cannot be allocated, the line keeps its former dimension, so the stored
    // dimension does not claim z values that do not exist.
    if (Make3D() != OGRERR_NONE) return;
  } else if (dimension == 2) {
    Make2D();
  }
  nCoordDimension = dimension;
}

OGRBoolean OGRLineString::Equals(const OGRGeometry *other) const {
  if (!other || other->getGeometryType() != getGeometryType()) return 0;
  const OGRLineString *o = static_cast<const OGRLineString *>(other);
  if (o->nPointCount != nPointCount) return 0;
  for (int i = 0; i < nPointCount; i++)
    if (o->paoPoints[i].x != paoPoints[i].x || o->paoPoints[i].y != paoPoints[i].y || o->getZ(i) != getZ(i))
      return 0;
  return 1;
}

double OGRLineString::get_Length() const {
  double len = 0;
  // Length is measured in the x-y plane, and z differences do not add to it.
  for (int i = 1; i < nPointCount; i++)
    len += hypot(paoPoints[i].x - paoPoints[i - 1].x, paoPoints[i].y - paoPoints[i - 1].y);
  return len;
}

void OGRLineString::StartPoint(OGRPoint *p) const { getPoint(0, p); }
void OGRLineString::EndPoint(OGRPoint *p) const { getPoint(nPointCount - 1, p); }

void OGRLineString::Value(double distance, OGRPoint *p) const {
  // An empty line leaves *p unchanged. A distance of 0 or less gives the first point, and one
  // beyond the end gives the last.
  if (nPointCount == 0) return;
  if (distance <= 0) {
    StartPoint(p);
    return;
  }
  double walked = 0;
  for (int i = 1; i < nPointCount; i++) {
    double dx = paoPoints[i].x - paoPoints[i - 1].x, dy = paoPoints[i].y - paoPoints[i - 1].y;
    double seg = hypot(dx, dy);
    // Repeated points have length 0 and are skipped, which avoids dividing by zero below. For
    // (0,0), (3,4), (3,10) and distance 7, the first segment uses up 5, so r = (7 - 5) / 6 and the
    // result is (3,6).
    if (seg > 0 && walked + seg >= distance) {
      double r = (distance - walked) / seg;
      p->setX(paoPoints[i - 1].x + r * dx);
      p->setY(paoPoints[i - 1].y + r * dy);
      if (padfZ)
        p->setZ(padfZ[i - 1] + r * (padfZ[i] - padfZ[i - 1]));
      else
        p->setCoordinateDimension(2);
      return;
    }
    walked += seg;
  }
  EndPoint(p);
}

// Returns 0 for an index out of range or a line without z, so callers such as Equals and LineBody
// can ask without checking first.
double OGRLineString::getZ(int i) const {
  if (i >= 0 && i < nPointCount && padfZ && nCoordDimension > 2) return padfZ[i];
  return 0;
}

void OGRLineString::getPoint(int i, OGRPoint *p) const {
  // A bad index leaves *p as it was. EndPoint relies on this, since it passes -1 for an empty
  // line.
  if (i < 0 || i >= nPointCount || !p) return;
  p->setX(paoPoints[i].x);
  p->setY(paoPoints[i].y);
  // Both branches set the dimension of *p, so a point object reused across calls does not keep a z
  // from an earlier 3D line.
  if (padfZ && nCoordDimension == 3)
    p->setZ(padfZ[i]);
  else
    p->setCoordinateDimension(2);
}

void OGRLineString::getPoints(OGRRawPoint *points, double *zs) const {
  // Both arrays must have room for nPointCount elements, and either pointer may be null when that
  // part is not wanted. Lines without z fill zs with zeros.
  if (points && nPointCount) memcpy(points, paoPoints, sizeof(OGRRawPoint) * nPointCount);
  if (zs) {
    for (int i = 0; i < nPointCount; i++) zs[i] = padfZ ? padfZ[i] : 0;
  }
}

OGRErr OGRLineString::setNumPoints(int count) {
  if (count < 0) return OGRERR_FAILURE;
  if (count > kMaxPoints) return OGRERR_NOT_ENOUGH_MEMORY;
  if (count == 0) {
    empty();
    return OGRERR_NONE;
  }
  // Shrinking only lowers the count and keeps the memory. Growing again later zeroes from the
  // lowered count on, so old points do not reappear.
  if (count > nPointCount) {
    void *pts = paoPoints;
    // Each array pointer is stored as soon as its realloc succeeds, because the old block may be
    // gone. If the z array then fails, nPointCount still holds the old count and both arrays cover
    // it.
    if (!GrowArray(&pts, nPointCount, count, sizeof(OGRRawPoint))) return OGRERR_NOT_ENOUGH_MEMORY;
    paoPoints = static_cast<OGRRawPoint *>(pts);
    if (padfZ) {
      void *z = padfZ;
      if (!GrowArray(&z, nPointCount, count, sizeof(double))) return OGRERR_NOT_ENOUGH_MEMORY;
      padfZ = static_cast<double *>(z);
    }
  }
  nPointCount = count;
  return OGRERR_NONE;
}

OGRErr OGRLineString::setPoint(int i, double x, double y) {
  if (i < 0) return OGRERR_FAILURE;
  if (i >= nPointCount) {
    // Checked before i + 1 is computed, so the largest int cannot overflow. Writing index 4 of a
    // 2-point line gives 5 points, with points 2 and 3 at the origin.
    if (i >= kMaxPoints) return OGRERR_NOT_ENOUGH_MEMORY;
    OGRErr err = setNumPoints(i + 1);
    if (err != OGRERR_NONE) return err;
  }
  paoPoints[i].x = x;
  paoPoints[i].y = y;
  return OGRERR_NONE;
}

OGRErr OGRLineString::setPoint(int i, double x, double y, double z) {
  // The index is tested before Make3D so that a negative one does not turn a 2D line into a 3D
  // one.
  if (i < 0) return OGRERR_FAILURE;
  // The z array must exist before the point is set, because setNumPoints grows it only when it is
  // present. Otherwise the write to padfZ[i] below could go past its end.
  OGRErr err = Make3D();
  if (err != OGRERR_NONE) return err;
  err = setPoint(i, x, y);
  if (err != OGRERR_NONE) return err;
  padfZ[i] = z;
  return OGRERR_NONE;
}

OGRErr OGRLineString::setPoint(int i, const OGRPoint *p) {
  if (p->getCoordinateDimension() >= 3) return setPoint(i, p->x, p->y, p->z);
  return setPoint(i, p->x, p->y);
}

// Writing at index nPointCount is one past the end, so setPoint grows the line by exactly one
// point.
OGRErr OGRLineString::addPoint(double x, double y) { return setPoint(nPointCount, x, y); }
OGRErr OGRLineString::addPoint(double x, double y, double z) { return setPoint(nPointCount, x, y, z); }
OGRErr OGRLineString::addPoint(const OGRPoint *p) { return setPoint(nPointCount, p); }

OGRErr OGRLineString::setPoints(int count, const OGRRawPoint *points, const double *zs) {
  if (count < 0) return OGRERR_FAILURE;
  // Make3D comes before setNumPoints so that the z array is resized together with the points.
  if (zs) {
    OGRErr err = Make3D();
    if (err != OGRERR_NONE) return err;
  }
  OGRErr err = setNumPoints(count);
  if (err != OGRERR_NONE) return err;
  if (count) memcpy(paoPoints, points, sizeof(OGRRawPoint) * count);
  if (zs) {
    if (count) memcpy(padfZ, zs, sizeof(double) * count);
  } else {
    // Without z values the line becomes 2D and any earlier z array is dropped, so old depths
    // cannot end up beside new points.
    Make2D();
  }
  return OGRERR_NONE;
}

// Same order of steps as the overload above, but x and y arrive in separate arrays and are
// interleaved one point at a time.
OGRErr OGRLineString::setPoints(int count, const double *xs, const double *ys, const double *zs) {
  if (count < 0) return OGRERR_FAILURE;
  if (zs) {
    OGRErr err = Make3D();
    if (err != OGRERR_NONE) return err;
  }
  OGRErr err = setNumPoints(count);
  if (err != OGRERR_NONE) return err;
  for (int i = 0; i < count; i++) {
    paoPoints[i].x = xs[i];
    paoPoints[i].y = ys[i];
  }
  if (zs) {
    if (count) memcpy(padfZ, zs, sizeof(double) * count);
  } else {
    Make2D();
  }
  return OGRERR_NONE;
}

OGRErr OGRLineString::addSubLineString(const OGRLineString *o, int start, int end) {
  if (!o) return OGRERR_FAILURE;
  // An end of -1 means the last point. For an empty source it stays -1, and the range test below
  // then returns with nothing added.
  if (end == -1) end = o->nPointCount - 1;
  // Indexes outside the source add nothing and still report success, so a caller cannot tell this
  // from the error code.
  if (start < 0 || end < 0 || start >= o->nPointCount || end >= o->nPointCount) return OGRERR_NONE;
  // Both ends are included, and a start above the end copies backwards: start 3 and end 1 give n =
  // 3 and append points 3, 2 and 1.
  int n = (start <= end ? end - start : start - end) + 1;
  int old = nPointCount;
  // Comparing against the remaining room avoids the sum old + n, which could overflow an int.
  if (n > kMaxPoints - old) return OGRERR_NOT_ENOUGH_MEMORY;
  if (o->padfZ) {
    OGRErr err = Make3D();
    if (err != OGRERR_NONE) return err;
  }
  OGRErr err = setNumPoints(old + n);
  if (err != OGRERR_NONE) return err;
  int step = start <= end ? 1 : -1;
  for (int k = 0, j = start; k < n; k++, j += step) {
    // The source array is read through o on each pass, so appending a line to itself works even
    // though setNumPoints may have moved the array.
    paoPoints[old + k] = o->paoPoints[j];
    if (padfZ) padfZ[old + k] = o->padfZ ? o->padfZ[j] : 0;
  }
  return OGRERR_NONE;
}

OGRErr OGRLineString::Make3D() {
  if (!padfZ) {
    // At least one element is requested, because OGRCalloc returns null for zero and an empty line
    // would then look like an allocation failure.
    int n = nPointCount > 0 ? nPointCount : 1;
    padfZ = static_cast<double *>(OGRCalloc(n, sizeof(double)));
    if (!padfZ) return OGRERR_NOT_ENOUGH_MEMORY;
  }
  // Set even when the array already existed, so that z values and dimension agree after each
  // successful call.
  nCoordDimension = 3;
  return OGRERR_NONE;
}

void OGRLineString::Make2D() {
  OGRFree(padfZ);
  padfZ = nullptr;
  nCoordDimension = 2;
}

OGRErr OGRLineString::addMask(int index) {
  if (nMaskCount >= kMaxParts) return OGRERR_NOT_ENOUGH_MEMORY;
  void *m = paoMask;
  if (!GrowArray(&m, nMaskCount, nMaskCount + 1, sizeof(int))) return OGRERR_NOT_ENOUGH_MEMORY;
  paoMask = static_cast<int *>(m);
  // The count goes up only after the array has grown, so a failed call leaves the existing part
  // breaks as they were.
  paoMask[nMaskCount++] = index;
  return OGRERR_NONE;
}

OGRErr OGRLineString::setNumMasks(int count) {
  if (count < 0) return OGRERR_FAILURE;
  if (count > kMaxParts) return OGRERR_NOT_ENOUGH_MEMORY;
  void *m = paoMask;
  // Added entries are zero until the caller fills them. A count of 0 frees the array and leaves
  // paoMask null.
  if (!GrowArray(&m, nMaskCount, count, sizeof(int))) return OGRERR_NOT_ENOUGH_MEMORY;
  paoMask = static_cast<int *>(m);
  nMaskCount = count;
  return OGRERR_NONE;
}

// ---- OGRLinearRing.

OGRLinearRing::OGRLinearRing() {}

OGRLinearRing::OGRLinearRing(const OGRLineString *other) {
  // A constructor cannot return an error, so running out of memory shows up as a ring without
  // points. Part breaks of the source line are not copied.
  if (other && copyPointsFrom(other) != OGRERR_NONE) empty();
}

OGRLinearRing::~OGRLinearRing() {}

OGRGeometry *OGRLinearRing::clone() const {
  OGRLinearRing *r = new (std::nothrow) OGRLinearRing();
  if (!r) return nullptr;
  // Copies points and z values only; unlike the line string's clone, it does not carry over part
  // breaks.
  if (r->copyPointsFrom(this) != OGRERR_NONE) {
    delete r;
    return nullptr;
  }
  return r;
}

int OGRLinearRing::WkbSize() const { return 0; }
// Inside a polygon a ring has only a 4-byte point count and no header. A 2D ring of 5 points takes
// 4 + 5 * 16 = 84 bytes, and a polygon with just that ring takes 9 + 84 = 93.
int OGRLinearRing::_WkbSize() const { return 4 + nPointCount * (padfZ ? 24 : 16); }
const char *OGRLinearRing::getGeometryName() const { return "LINEARRING"; }

void OGRLinearRing::closeRings() {
  if (nPointCount < 2) return;
  int last = nPointCount - 1;
  // The z values count too, so a 3D ring that meets in x and y but not in depth gets another copy
  // of its first point.
  if (paoPoints[0].x != paoPoints[last].x || paoPoints[0].y != paoPoints[last].y || getZ(0) != getZ(last)) {
    if (padfZ)
      addPoint(paoPoints[0].x, paoPoints[0].y, padfZ[0]);
    else
      addPoint(paoPoints[0].x, paoPoints[0].y);
  }
}

// Shoelace sum, positive for counter-clockwise rings with y pointing up. The corners (0,0), (1,0),
// (1,1), (0,1) sum to 2, giving area 1.
static double SignedArea(const OGRLineString *l) {
  double sum = 0;
  int n = l->nPointCount;
  for (int i = 0; i < n; i++) {
    // The index wraps to the first point, so an open ring is measured as if closed. In a closed
    // ring the extra step joins two equal points and adds 0.
    int j = (i + 1) % n;
    sum += l->paoPoints[i].x * l->paoPoints[j].y - l->paoPoints[j].x * l->paoPoints[i].y;
  }
  return sum / 2;
}

// A ring with zero area, such as an empty one, is reported as not clockwise.
int OGRLinearRing::isClockwise() const { return SignedArea(this) < 0; }

void OGRLinearRing::reverseWindingOrder() {
  // Swaps pairs from both ends inward, z values included. The first and last points trade places,
  // so a closed ring stays closed.
  for (int i = 0, j = nPointCount - 1; i < j; i++, j--) {
    OGRRawPoint t = paoPoints[i];
    paoPoints[i] = paoPoints[j];
    paoPoints[j] = t;
    if (padfZ) {
      double z = padfZ[i];
      padfZ[i] = padfZ[j];
      padfZ[j] = z;
    }
  }
}

double OGRLinearRing::get_Area() const { return fabs(SignedArea(this)); }

OGRBoolean OGRLinearRing::isPointInRing(const OGRPoint *p) const {
  // Four points are the least a closed triangle needs. Only edges between stored neighbours are
  // tested, so the ring must repeat its first point at the end.
  if (!p || nPointCount < 4) return 0;
  OGREnvelope e;
  getEnvelope(&e);
  if (p->x < e.MinX || p->x > e.MaxX || p->y < e.MinY || p->y > e.MaxY) return 0;
  int crossings = 0;
  for (int i = 1; i < nPointCount; i++) {
    double x1 = paoPoints[i].x - p->x, y1 = paoPoints[i].y - p->y;
    double x2 = paoPoints[i - 1].x - p->x, y2 = paoPoints[i - 1].y - p->y;
    // Counts edges that cross the ray going from p towards larger x. Zero belongs to one side
    // only, so a vertex on the ray is not counted twice, and horizontal edges are skipped, which
    // keeps y2 - y1 from being 0.
    if ((y1 > 0 && y2 <= 0) || (y2 > 0 && y1 <= 0)) {
      // x where the edge meets the ray, relative to p. For p (1,1) in the square from (0,0) to
      // (4,4), the right edge gives 3 and counts, the left gives -1 and does not; one crossing
      // means inside.
      double x = (x1 * y2 - x2 * y1) / (y2 - y1);
      if (x > 0) crossings++;
    }
  }
  return crossings % 2 == 1;
}

OGRBoolean OGRLinearRing::isPointOnRingBoundary(const OGRPoint *p) const {
  if (!p || nPointCount < 4) return 0;
  for (int i = 1; i < nPointCount; i++) {
    double x1 = paoPoints[i - 1].x, y1 = paoPoints[i - 1].y, x2 = paoPoints[i].x, y2 = paoPoints[i].y;
    // The cross product is 0 when p lies on the infinite line through the edge, and the box test
    // then limits it to the segment. For the edge (0,0) to (4,4), both (2,2) and (5,5) give 0, but
    // only (2,2) is accepted. There is no tolerance.
    double cross = (x2 - x1) * (p->y - y1) - (y2 - y1) * (p->x - x1);
    if (cross == 0 && p->x >= fmin(x1, x2) && p->x <= fmax(x1, x2) && p->y >= fmin(y1, y2) &&
        p->y <= fmax(y1, y2))
      return 1;
  }
  return 0;
}

// ---- OGRSurface and OGRPolygon.

OGRSurface::OGRSurface() {}
OGRSurface::~OGRSurface() {}

OGRPolygon::OGRPolygon() : nRingCount(0), papoRings(nullptr) {}
OGRPolygon::~OGRPolygon() { empty(); }

int OGRPolygon::getDimension() const { return 2; }

void OGRPolygon::empty() {
  // The polygon owns its rings: each is deleted, while the pointer array itself goes back through
  // OGRFree.
  for (int i = 0; i < nRingCount; i++) delete papoRings[i];
  OGRFree(papoRings);
  papoRings = nullptr;
  nRingCount = 0;
}

OGRGeometry *OGRPolygon::clone() const {
  OGRPolygon *p = new (std::nothrow) OGRPolygon();
  if (!p) return nullptr;
  for (int i = 0; i < nRingCount; i++) {
    // The qualified call bypasses virtual dispatch, so the result is a plain OGRLinearRing and the
    // cast below holds.
    OGRGeometry *r = papoRings[i]->OGRLinearRing::clone();
    if (!r || p->addRingDirectly(static_cast<OGRLinearRing *>(r)) != OGRERR_NONE) {
      // addRingDirectly takes the ring only on success, so a refused copy still belongs to this
      // method. If the clone itself failed, r is null and deleting it does nothing.
      delete r;
      delete p;
      return nullptr;
    }
  }
  return p;
}

void OGRPolygon::getEnvelope(OGREnvelope *e) const {
  OGREnvelope acc{0, 0, 0, 0};
  bool first = true;
  for (int i = 0; i < nRingCount; i++) {
    // An empty ring would leave r uninitialised, so it must be skipped before merging.
    if (papoRings[i]->getNumPoints() == 0) continue;
    OGREnvelope r;
    papoRings[i]->getEnvelope(&r);
    MergeEnvelope(&acc, r, &first);
  }
  // When no ring has points, the caller's envelope is left unchanged rather than set to zeros.
  if (!first) *e = acc;
}

int OGRPolygon::WkbSize() const {
  int size = 9;
  for (int i = 0; i < nRingCount; i++) size += papoRings[i]->_WkbSize();
  return size;
}

OGRErr OGRPolygon::exportToWkt(char **text) const {
  try {
    std::string s = "POLYGON";
    if (nRingCount == 0) {
      s += " EMPTY";
    } else {
      s += " (";
      for (int i = 0; i < nRingCount; i++) {
        if (i) s += ",";
        s += LineBody(papoRings[i]);
      }
      s += ")";
    }
    return ToBlock(s, text);
  } catch (const std::bad_alloc &) {
    return OGRERR_NOT_ENOUGH_MEMORY;
  }
}

OGRwkbGeometryType OGRPolygon::getGeometryType() const { return nCoordDimension == 3 ? wkbPolygon25D : wkbPolygon; }
const char *OGRPolygon::getGeometryName() const { return "POLYGON"; }

void OGRPolygon::flattenTo2D() {
  for (int i = 0; i < nRingCount; i++) papoRings[i]->flattenTo2D();
  nCoordDimension = 2;
}

void OGRPolygon::closeRings() {
  for (int i = 0; i < nRingCount; i++) papoRings[i]->closeRings();
}

void OGRPolygon::setCoordinateDimension(int dimension) {
  for (int i = 0; i < nRingCount; i++) papoRings[i]->setCoordinateDimension(dimension);
  nCoordDimension = dimension;
}

OGRBoolean OGRPolygon::Equals(const OGRGeometry *other) const {
  if (!other || other->getGeometryType() != getGeometryType()) return 0;
  const OGRPolygon *o = static_cast<const OGRPolygon *>(other);
  if (o->nRingCount != nRingCount) return 0;
  for (int i = 0; i < nRingCount; i++)
    if (!papoRings[i]->Equals(o->papoRings[i])) return 0;
  return 1;
}

double OGRPolygon::get_Area() const {
  if (nRingCount == 0) return 0;
  // Ring 0 is the outer boundary and the rest are holes. Ring areas are absolute, so winding does
  // not matter: an outer 100 with holes of 10 and 5 gives 85.
  double a = papoRings[0]->get_Area();
  for (int i = 1; i < nRingCount; i++) a -= papoRings[i]->get_Area();
  return a;
}

OGRErr OGRPolygon::Centroid(OGRPoint *) const { return OGRERR_FAILURE; }
OGRErr OGRPolygon::PointOnSurface(OGRPoint *) const { return OGRERR_FAILURE; }

// On success the polygon owns the ring and later deletes it; on any error the caller still owns
// it.
OGRErr OGRPolygon::addRingDirectly(OGRLinearRing *ring) {
  if (!ring) return OGRERR_FAILURE;
  if (nRingCount >= kMaxParts) return OGRERR_NOT_ENOUGH_MEMORY;
  void *a = papoRings;
  if (!GrowArray(&a, nRingCount, nRingCount + 1, sizeof(OGRLinearRing *))) return OGRERR_NOT_ENOUGH_MEMORY;
  papoRings = static_cast<OGRLinearRing **>(a);
  papoRings[nRingCount++] = ring;
  // One 3D ring makes the polygon report itself as 3D. Rings already present are not converted.
  if (ring->getCoordinateDimension() == 3) nCoordDimension = 3;
  return OGRERR_NONE;
}

OGRErr OGRPolygon::addRing(const OGRLinearRing *ring) {
  if (!ring) return OGRERR_FAILURE;
  OGRGeometry *copy = ring->OGRLinearRing::clone();
  if (!copy) return OGRERR_NOT_ENOUGH_MEMORY;
  OGRErr err = addRingDirectly(static_cast<OGRLinearRing *>(copy));
  // The copy was made here and was not taken over, so it has to be deleted here.
  if (err != OGRERR_NONE) delete copy;
  return err;
}

OGRLinearRing *OGRPolygon::getExteriorRing() { return nRingCount > 0 ? papoRings[0] : nullptr; }
const OGRLinearRing *OGRPolygon::getExteriorRing() const { return nRingCount > 0 ? papoRings[0] : nullptr; }
int OGRPolygon::getNumInteriorRings() const { return nRingCount > 0 ? nRingCount - 1 : 0; }

OGRLinearRing *OGRPolygon::getInteriorRing(int i) {
  // Interior index 0 is stored as ring 1. With 3 rings the valid indexes are 0 and 1.
  return i < 0 || i >= nRingCount - 1 ? nullptr : papoRings[i + 1];
}

const OGRLinearRing *OGRPolygon::getInteriorRing(int i) const {
  return i < 0 || i >= nRingCount - 1 ? nullptr : papoRings[i + 1];
}

OGRLinearRing *OGRPolygon::getRing(int i) const { return i < 0 || i >= nRingCount ? nullptr : papoRings[i]; }

// Hands both the array and the rings to the caller, who deletes each ring and releases the array
// with OGRFree. The polygon is left empty, and a polygon without rings returns null.
OGRLinearRing **OGRPolygon::StealRings(int *count) {
  OGRLinearRing **rings = papoRings;
  if (count) *count = nRingCount;
  papoRings = nullptr;
  nRingCount = 0;
  return rings;
}

void OGRPolygon::swapExteriorRing(int i) {
  // The index counts interior rings, so i = 1 exchanges stored rings 0 and 2. An index out of
  // range changes nothing.
  if (i < 0 || i >= nRingCount - 1) return;
  OGRLinearRing *t = papoRings[0];
  papoRings[0] = papoRings[i + 1];
  papoRings[i + 1] = t;
}

OGRBoolean OGRPolygon::IsPointOnSurface(const OGRPoint *p) const {
  // The point must be inside the outer ring and inside none of the holes. A null point is turned
  // down by isPointInRing.
  if (nRingCount == 0 || !papoRings[0]->isPointInRing(p)) return 0;
  for (int i = 1; i < nRingCount; i++)
    if (papoRings[i]->isPointInRing(p)) return 0;
  return 1;
}

// ---- OGRGeometryCollection.

OGRGeometryCollection::OGRGeometryCollection() : nGeomCount(0), papoGeoms(nullptr) {}
OGRGeometryCollection::~OGRGeometryCollection() { empty(); }

int OGRGeometryCollection::getDimension() const { return 2; }

void OGRGeometryCollection::empty() {
  for (int i = 0; i < nGeomCount; i++) delete papoGeoms[i];
  OGRFree(papoGeoms);
  papoGeoms = nullptr;
  nGeomCount = 0;
}

OGRGeometry *OGRGeometryCollection::clone() const {
  OGRGeometryCollection *c = new (std::nothrow) OGRGeometryCollection();
  if (!c) return nullptr;
  for (int i = 0; i < nGeomCount; i++) {
    // addGeometry stores its own clone of each member, so original and copy share nothing. A
    // failure discards the whole partial copy.
    if (c->addGeometry(papoGeoms[i]) != OGRERR_NONE) {
      delete c;
      return nullptr;
    }
  }
  return c;
}

void OGRGeometryCollection::getEnvelope(OGREnvelope *e) const {
  OGREnvelope acc{0, 0, 0, 0};
  bool first = true;
  for (int i = 0; i < nGeomCount; i++) {
    // Members without points leave their envelope unwritten, so they must be skipped before m is
    // read.
    if (!HasExtent(papoGeoms[i])) continue;
    OGREnvelope m;
    papoGeoms[i]->getEnvelope(&m);
    MergeEnvelope(&acc, m, &first);
  }
  if (!first) *e = acc;
}

int OGRGeometryCollection::WkbSize() const {
  int size = 9;
  for (int i = 0; i < nGeomCount; i++) size += papoGeoms[i]->WkbSize();
  return size;
}

OGRErr OGRGeometryCollection::exportMembersToWkt(char **text, bool pointsBare) const {
  try {
    std::string s = getGeometryName();
    if (nGeomCount == 0) {
      s += " EMPTY";
    } else {
      s += " (";
      for (int i = 0; i < nGeomCount; i++) {
        if (i) s += ",";
        if (pointsBare) {
          // The cast holds because only OGRMultiPoint asks for bare points, and its
          // addGeometryDirectly accepts nothing but points. The text then reads like MULTIPOINT (1
          // 2,3 4).
          const OGRPoint *p = static_cast<const OGRPoint *>(papoGeoms[i]);
          s += FormatCoord(p->x, p->y, p->z, p->getCoordinateDimension());
          continue;
        }
        char *m = nullptr;
        OGRErr err = papoGeoms[i]->exportToWkt(&m);
        if (err != OGRERR_NONE) return err;
        s += m;
        // Each member's text is a separate block owned by this loop once exportToWkt succeeds, and
        // is released after being appended.
        OGRFree(m);
      }
      s += ")";
    }
    return ToBlock(s, text);
  } catch (const std::bad_alloc &) {
    return OGRERR_NOT_ENOUGH_MEMORY;
  }
}

OGRErr OGRGeometryCollection::exportToWkt(char **text) const { return exportMembersToWkt(text, false); }

OGRwkbGeometryType OGRGeometryCollection::getGeometryType() const {
  return nCoordDimension == 3 ? wkbGeometryCollection25D : wkbGeometryCollection;
}

const char *OGRGeometryCollection::getGeometryName() const { return "GEOMETRYCOLLECTION"; }

void OGRGeometryCollection::flattenTo2D() {
  for (int i = 0; i < nGeomCount; i++) papoGeoms[i]->flattenTo2D();
  nCoordDimension = 2;
}

void OGRGeometryCollection::closeRings() {
  // The type test limits this to direct polygon members; nested collections and rings stored on
  // their own are not closed.
  for (int i = 0; i < nGeomCount; i++)
    if (wkbFlatten(papoGeoms[i]->getGeometryType()) == wkbPolygon) papoGeoms[i]->closeRings();
}

void OGRGeometryCollection::setCoordinateDimension(int dimension) {
  for (int i = 0; i < nGeomCount; i++) papoGeoms[i]->setCoordinateDimension(dimension);
  nCoordDimension = dimension;
}

OGRBoolean OGRGeometryCollection::Equals(const OGRGeometry *other) const {
  if (!other || other->getGeometryType() != getGeometryType()) return 0;
  const OGRGeometryCollection *o = static_cast<const OGRGeometryCollection *>(other);
  if (o->nGeomCount != nGeomCount) return 0;
  // Members are compared pairwise by position, so the same members in another order are not equal.
  for (int i = 0; i < nGeomCount; i++)
    if (!papoGeoms[i]->Equals(o->papoGeoms[i])) return 0;
  return 1;
}

double OGRGeometryCollection::get_Area() const {
  double a = 0;
  for (int i = 0; i < nGeomCount; i++) {
    const OGRGeometry *g = papoGeoms[i];
    switch (wkbFlatten(g->getGeometryType())) {
      case wkbPolygon: a += static_cast<const OGRPolygon *>(g)->get_Area(); break;
      case wkbMultiPoint:
      case wkbGeometryCollection: a += static_cast<const OGRGeometryCollection *>(g)->get_Area(); break;
      case wkbLineString:
        // A ring shares the line string type code, so its name tells the two apart. Ordinary lines
        // add no area, even when closed.
        if (strcmp(g->getGeometryName(), "LINEARRING") == 0) a += static_cast<const OGRLinearRing *>(g)->get_Area();
        break;
      default: break;
    }
  }
  return a;
}

OGRErr OGRGeometryCollection::addGeometry(const OGRGeometry *geometry) {
  if (!geometry) return OGRERR_FAILURE;
  OGRGeometry *copy = geometry->clone();
  if (!copy) return OGRERR_NOT_ENOUGH_MEMORY;
  // The virtual call lets OGRMultiPoint apply its type check to copies too. A refused copy is
  // deleted below, and the caller's geometry is never touched.
  OGRErr err = addGeometryDirectly(copy);
  if (err != OGRERR_NONE) delete copy;
  return err;
}

// Ownership passes to the collection only when OGRERR_NONE is returned; after any error the caller
// must still release the geometry.
OGRErr OGRGeometryCollection::addGeometryDirectly(OGRGeometry *geometry) {
  if (!geometry) return OGRERR_FAILURE;
  if (nGeomCount >= kMaxParts) return OGRERR_NOT_ENOUGH_MEMORY;
  void *a = papoGeoms;
  if (!GrowArray(&a, nGeomCount, nGeomCount + 1, sizeof(OGRGeometry *))) return OGRERR_NOT_ENOUGH_MEMORY;
  papoGeoms = static_cast<OGRGeometry **>(a);
  papoGeoms[nGeomCount++] = geometry;
  if (geometry->getCoordinateDimension() == 3) nCoordDimension = 3;
  return OGRERR_NONE;
}

OGRErr OGRGeometryCollection::removeGeometry(int i, int deleteIt) {
  if (i < -1 || i >= nGeomCount) return OGRERR_FAILURE;
  // An index of -1 removes all members, starting from the last so that nothing has to be shifted.
  if (i == -1) {
    while (nGeomCount > 0) removeGeometry(nGeomCount - 1, deleteIt);
    return OGRERR_NONE;
  }
  // With deleteIt 0 the member is only detached, so the caller must have fetched its pointer
  // beforehand to be able to release it.
  if (deleteIt) delete papoGeoms[i];
  // Closes the gap and keeps the order of the remaining members. Later members move down by one
  // index, which matters to a caller removing inside a loop.
  memmove(papoGeoms + i, papoGeoms + i + 1, sizeof(OGRGeometry *) * (nGeomCount - i - 1));
  nGeomCount--;
  if (nGeomCount == 0) {
    OGRFree(papoGeoms);
    papoGeoms = nullptr;
  }
  return OGRERR_NONE;
}

OGRGeometry *OGRGeometryCollection::getGeometryRef(int i) const {
  return i < 0 || i >= nGeomCount ? nullptr : papoGeoms[i];
}

// ---- OGRMultiPoint.

OGRMultiPoint::OGRMultiPoint() {}
OGRMultiPoint::~OGRMultiPoint() {}

OGRGeometry *OGRMultiPoint::clone() const {
  OGRMultiPoint *m = new (std::nothrow) OGRMultiPoint();
  if (!m) return nullptr;
  for (int i = 0; i < nGeomCount; i++) {
    if (m->addGeometry(papoGeoms[i]) != OGRERR_NONE) {
      delete m;
      return nullptr;
    }
  }
  return m;
}

OGRErr OGRMultiPoint::exportToWkt(char **text) const { return exportMembersToWkt(text, true); }

OGRwkbGeometryType OGRMultiPoint::getGeometryType() const {
  return nCoordDimension == 3 ? wkbMultiPoint25D : wkbMultiPoint;
}

const char *OGRMultiPoint::getGeometryName() const { return "MULTIPOINT"; }

OGRErr OGRMultiPoint::addGeometryDirectly(OGRGeometry *geometry) {
  if (!geometry) return OGRERR_FAILURE;
  // This check backs the casts to OGRPoint made on export. Flattening lets 3D points through, and
  // a refused geometry stays with the caller.
  if (wkbFlatten(geometry->getGeometryType()) != wkbPoint) return OGRERR_UNSUPPORTED_GEOMETRY_TYPE;
  return OGRGeometryCollection::addGeometryDirectly(geometry);
}

namespace {

// Next token of well-known text: a word or number (at most 63 characters) or one of "(),".
const char *WktToken(const char *s, char *tok) {
  while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r') s++;
  int n = 0;
  // At the end of the text neither branch stores anything, so the token is empty and the position
  // stays on the terminator.
  if (*s == '(' || *s == ')' || *s == ',') {
    tok[n++] = *s++;
  } else {
    while (*s && !strchr(" \t\r\n(),", *s)) {
      // Leaves room for the terminator in the caller's 64-byte buffer. A longer word returns null,
      // which the import reports as corrupt data.
      if (n >= 63) return nullptr;
      tok[n++] = *s++;
    }
  }
  tok[n] = 0;
  return s;
}

bool IsNumberToken(const char *t) {
  // An empty token has to be refused first: strtod would read nothing and still stop at the
  // terminator, so the test below would accept it.
  if (!*t) return false;
  char *end = nullptr;
  strtod(t, &end);
  return end && *end == 0;
}

}  // namespace

OGRErr OGRMultiPoint::importFromWkt(char **text) {
  if (!text || !*text) return OGRERR_CORRUPT_DATA;
  char tok[64];
  const char *s = WktToken(*text, tok);
  if (!s || strcasecmp(tok, "MULTIPOINT") != 0) return OGRERR_CORRUPT_DATA;
  // Existing points are dropped only once the keyword matches. Later errors leave the object
  // empty, and *text moves forward only on success.
  empty();
  const char *t = WktToken(s, tok);
  if (!t) return OGRERR_CORRUPT_DATA;
  if (strcasecmp(tok, "EMPTY") == 0) {
    *text = const_cast<char *>(t);
    return OGRERR_NONE;
  }
  if (strcmp(tok, "(") != 0) return OGRERR_CORRUPT_DATA;
  s = t;
  for (;;) {
    s = WktToken(s, tok);
    if (!s) break;
    // Both common spellings are read, MULTIPOINT (1 2,3 4) and MULTIPOINT ((1 2),(3 4)), and each
    // point may choose its own form.
    bool paren = strcmp(tok, "(") == 0;
    if (paren) {
      s = WktToken(s, tok);
      if (!s) break;
    }
    double v[3];
    int nv = 0;
    // Stops after three numbers with the next token still in tok. A fourth number is then neither
    // a comma nor a parenthesis, so the text is rejected.
    while (IsNumberToken(tok) && nv < 3) {
      v[nv++] = strtod(tok, nullptr);
      s = WktToken(s, tok);
      if (!s) break;
    }
    // The break inside the number loop leaves only that loop, so s must be tested again here.
    // Fewer than two numbers is an error, which also rules out an empty pair of parentheses.
    if (!s || nv < 2) break;
    if (paren) {
      if (strcmp(tok, ")") != 0) break;
      // Reads past the point's own closing parenthesis, so that in both spellings tok now holds
      // the comma or the parenthesis that ends the list.
      s = WktToken(s, tok);
      if (!s) break;
    }
    OGRPoint *p = nv == 3 ? new (std::nothrow) OGRPoint(v[0], v[1], v[2]) : new (std::nothrow) OGRPoint(v[0], v[1]);
    // The object built here is a point, so the type check cannot refuse it and a failure means
    // memory or the member limit.
    if (!p || addGeometryDirectly(p) != OGRERR_NONE) {
      delete p;
      empty();
      return OGRERR_NOT_ENOUGH_MEMORY;
    }
    // The closing parenthesis ends the list, and s already points just behind it, so the caller
    // can go on reading from there.
    if (strcmp(tok, ")") == 0) {
      *text = const_cast<char *>(s);
      return OGRERR_NONE;
    }
    if (strcmp(tok, ",") != 0) break;
  }
  empty();
  return OGRERR_CORRUPT_DATA;
}

}  // namespace s57
