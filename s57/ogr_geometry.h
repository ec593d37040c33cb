// Geometry model of vector chart objects: points, line strings with part breaks, rings, polygons, collections.
#ifndef NAUTIVA_S57_OGR_GEOMETRY_H
#define NAUTIVA_S57_OGR_GEOMETRY_H

#include <stddef.h>
#include <stdio.h>

namespace s57 {

typedef int OGRErr;
typedef int OGRBoolean;

// Result codes of the geometry and feature model.
constexpr OGRErr OGRERR_NONE = 0;
constexpr OGRErr OGRERR_NOT_ENOUGH_MEMORY = 2;
constexpr OGRErr OGRERR_UNSUPPORTED_GEOMETRY_TYPE = 3;
constexpr OGRErr OGRERR_CORRUPT_DATA = 5;
constexpr OGRErr OGRERR_FAILURE = 6;

// Geometry kind; bit 31 marks the 3-D variant of codes 1-7.
enum OGRwkbGeometryType : unsigned int {
  wkbUnknown = 0,
  wkbPoint = 1,
  wkbLineString = 2,
  wkbPolygon = 3,
  wkbMultiPoint = 4,
  wkbMultiLineString = 5,
  wkbMultiPolygon = 6,
  wkbGeometryCollection = 7,
  wkbNone = 100,
  wkbLinearRing = 101,
  wkbPoint25D = 0x80000001u,
  wkbLineString25D = 0x80000002u,
  wkbPolygon25D = 0x80000003u,
  wkbMultiPoint25D = 0x80000004u,
  wkbMultiLineString25D = 0x80000005u,
  wkbMultiPolygon25D = 0x80000006u,
  wkbGeometryCollection25D = 0x80000007u
};

constexpr unsigned int wkb25DBit = 0x80000000u;

// The flat code: bit 31 cleared.
inline OGRwkbGeometryType wkbFlatten(unsigned int code) {
  return static_cast<OGRwkbGeometryType>(code & ~wkb25DBit);
}

// Short diagnostic name ("Point", "LineString", ...); "OTHER" for anything else, 3-D codes included.
const char *OGRGeometryType2Str(OGRwkbGeometryType code);
// Long diagnostic name ("Line String", "3D Point", ...); unknown codes as "Unrecognised: %d" in one
// static buffer (not thread-safe).
const char *OGRGeometryTypeToName(OGRwkbGeometryType code);

// Allocation wrappers over the portability layer. They return null when memory runs out (never abort);
// a request for zero bytes yields null; reallocating to zero bytes frees the block and yields null.
void *OGRMalloc(size_t size);
void *OGRCalloc(size_t count, size_t size);
void *OGRRealloc(void *block, size_t size);
void OGRFree(void *block);

struct OGRRawPoint {
  double x, y;
};

// Box of a geometry: note the order MinX, MaxX, MinY, MaxY.
struct OGREnvelope {
  double MinX, MaxX, MinY, MaxY;
};

class OGRPoint;

// Base of every geometry. Operations that grow a geometry return OGRERR_NOT_ENOUGH_MEMORY when memory
// runs out and leave the geometry as it was; clone() then returns null.
class OGRGeometry {
 public:
  OGRGeometry();
  virtual ~OGRGeometry();

  virtual int getDimension() const = 0;
  virtual int getCoordinateDimension() const;
  virtual OGRBoolean IsEmpty() const;
  virtual OGRBoolean IsValid() const;
  virtual OGRBoolean IsSimple() const;
  virtual OGRBoolean IsRing() const;
  virtual void empty() = 0;
  // Deep copy of the same class; null when memory runs out.
  virtual OGRGeometry *clone() const = 0;
  // Writes the box; empty geometries leave it untouched.
  virtual void getEnvelope(OGREnvelope *envelope) const = 0;
  virtual int WkbSize() const = 0;
  // Well-known text into a new block (free with OGRFree); OGRERR_NOT_ENOUGH_MEMORY on failure.
  virtual OGRErr exportToWkt(char **text) const = 0;
  virtual OGRwkbGeometryType getGeometryType() const = 0;
  virtual const char *getGeometryName() const = 0;
  // Prints the well-known text after a prefix, to standard output when fp is null.
  virtual void dumpReadable(FILE *fp, const char *prefix = nullptr) const;
  virtual void flattenTo2D() = 0;
  virtual void closeRings();
  virtual void setCoordinateDimension(int dimension);
  virtual OGRBoolean Equals(const OGRGeometry *other) const = 0;

 protected:
  int nCoordDimension;
};

// Forwards to IsEmpty; 1 for a null geometry.
OGRBoolean OGR_G_IsEmpty(const OGRGeometry *geometry);

class OGRPoint : public OGRGeometry {
 public:
  OGRPoint();                               // (0, 0, 0), 2-D
  OGRPoint(double x, double y);             // z 0, 2-D
  OGRPoint(double x, double y, double z);   // 3-D whatever z is
  ~OGRPoint() override;

  int getDimension() const override;
  void empty() override;
  OGRGeometry *clone() const override;
  void getEnvelope(OGREnvelope *envelope) const override;
  int WkbSize() const override;
  OGRErr exportToWkt(char **text) const override;
  OGRwkbGeometryType getGeometryType() const override;
  const char *getGeometryName() const override;
  void flattenTo2D() override;
  void setCoordinateDimension(int dimension) override;
  OGRBoolean Equals(const OGRGeometry *other) const override;

  double getX() const { return x; }
  double getY() const { return y; }
  double getZ() const { return z; }
  void setX(double v) { x = v; }
  void setY(double v) { y = v; }
  // Stores z and makes the point 3-D.
  void setZ(double v);

  double x, y, z;
};

class OGRCurve : public OGRGeometry {
 public:
  OGRCurve();
  ~OGRCurve() override;
  virtual double get_Length() const = 0;
  virtual void StartPoint(OGRPoint *point) const = 0;
  virtual void EndPoint(OGRPoint *point) const = 0;
  virtual OGRBoolean get_IsClosed() const;
  virtual void Value(double distance, OGRPoint *point) const = 0;
};

// A polyline in one array of points, an optional z array and the indexes of its part breaks.
// Fields are public so that the cell transforms and drawers can walk and rewrite the arrays in place.
class OGRLineString : public OGRCurve {
 public:
  OGRLineString();
  ~OGRLineString() override;

  int getDimension() const override;
  void empty() override;
  OGRGeometry *clone() const override;
  void getEnvelope(OGREnvelope *envelope) const override;
  int WkbSize() const override;
  OGRErr exportToWkt(char **text) const override;
  OGRwkbGeometryType getGeometryType() const override;
  const char *getGeometryName() const override;
  void flattenTo2D() override;
  void closeRings() override;
  void setCoordinateDimension(int dimension) override;
  OGRBoolean Equals(const OGRGeometry *other) const override;

  double get_Length() const override;
  void StartPoint(OGRPoint *point) const override;
  void EndPoint(OGRPoint *point) const override;
  void Value(double distance, OGRPoint *point) const override;

  int getNumPoints() const { return nPointCount; }
  double getX(int i) const { return paoPoints[i].x; }
  double getY(int i) const { return paoPoints[i].y; }
  // z of point i; 0 out of range or for a 2-D line.
  double getZ(int i) const;
  void getPoint(int i, OGRPoint *point) const;
  // Copies the points (and z values when zs is given and the line is 3-D; else zeros).
  void getPoints(OGRRawPoint *points, double *zs = nullptr) const;

  // Each of these returns OGRERR_NONE, or OGRERR_NOT_ENOUGH_MEMORY (also for a count that cannot be
  // held) leaving the line unchanged; negative indexes and counts give OGRERR_FAILURE.
  OGRErr setNumPoints(int count);
  OGRErr setPoint(int i, double x, double y);
  OGRErr setPoint(int i, double x, double y, double z);
  OGRErr setPoint(int i, const OGRPoint *point);
  OGRErr addPoint(double x, double y);
  OGRErr addPoint(double x, double y, double z);
  OGRErr addPoint(const OGRPoint *point);
  OGRErr setPoints(int count, const OGRRawPoint *points, const double *zs = nullptr);
  OGRErr setPoints(int count, const double *xs, const double *ys, const double *zs = nullptr);
  // Appends points start..end (end -1: the last) of other, backwards when start > end; does nothing
  // (OGRERR_NONE) for an index that is negative or not below other's count.
  OGRErr addSubLineString(const OGRLineString *other, int start = 0, int end = -1);
  OGRErr Make3D();
  void Make2D();

  // Part breaks: indexes of the points at which a new disconnected part begins.
  OGRErr addMask(int index);
  OGRErr setNumMasks(int count);
  int getNumMasks() const { return nMaskCount; }
  int getMask(int i) const { return paoMask[i]; }

  int nPointCount;
  OGRRawPoint *paoPoints;
  double *padfZ;     // one per point, present exactly while the line is 3-D
  int *paoMask;
  int nMaskCount;

 protected:
  // Copies points and z of other, not its part breaks (rings copy this way).
  OGRErr copyPointsFrom(const OGRLineString *other);
};

class OGRLinearRing : public OGRLineString {
 public:
  OGRLinearRing();
  // Copies points and z values of other (not its part breaks); empty when memory runs out.
  explicit OGRLinearRing(const OGRLineString *other);
  ~OGRLinearRing() override;

  OGRGeometry *clone() const override;
  int WkbSize() const override;
  const char *getGeometryName() const override;
  // Appends the first point when the first and last points differ in x, y or z.
  void closeRings() override;

  virtual int _WkbSize() const;
  virtual int isClockwise() const;
  virtual void reverseWindingOrder();
  virtual double get_Area() const;
  // Crossing-number tests (after an envelope check) on rings of more than three points.
  OGRBoolean isPointInRing(const OGRPoint *point) const;
  OGRBoolean isPointOnRingBoundary(const OGRPoint *point) const;
};

class OGRSurface : public OGRGeometry {
 public:
  OGRSurface();
  ~OGRSurface() override;
  virtual double get_Area() const = 0;
  virtual OGRErr Centroid(OGRPoint *point) const = 0;
  virtual OGRErr PointOnSurface(OGRPoint *point) const = 0;
};

// Ring 0 is the exterior ring, the others are holes. The polygon owns its rings.
class OGRPolygon : public OGRSurface {
 public:
  OGRPolygon();
  ~OGRPolygon() override;

  int getDimension() const override;
  void empty() override;
  OGRGeometry *clone() const override;
  void getEnvelope(OGREnvelope *envelope) const override;
  int WkbSize() const override;
  OGRErr exportToWkt(char **text) const override;
  OGRwkbGeometryType getGeometryType() const override;
  const char *getGeometryName() const override;
  void flattenTo2D() override;
  void closeRings() override;
  void setCoordinateDimension(int dimension) override;
  OGRBoolean Equals(const OGRGeometry *other) const override;

  double get_Area() const override;
  OGRErr Centroid(OGRPoint *point) const override;        // OGRERR_FAILURE
  OGRErr PointOnSurface(OGRPoint *point) const override;  // OGRERR_FAILURE

  // Takes the ring over. On OGRERR_NOT_ENOUGH_MEMORY the ring stays with the caller.
  OGRErr addRingDirectly(OGRLinearRing *ring);
  // Appends a copy of the ring.
  OGRErr addRing(const OGRLinearRing *ring);
  OGRLinearRing *getExteriorRing();
  const OGRLinearRing *getExteriorRing() const;
  int getNumInteriorRings() const;
  OGRLinearRing *getInteriorRing(int i);
  const OGRLinearRing *getInteriorRing(int i) const;
  // All rings, exterior first; null out of range.
  int getNumRings() const { return nRingCount; }
  OGRLinearRing *getRing(int i) const;
  // Hands the ring array over (free with OGRFree, delete each ring) and empties the polygon.
  OGRLinearRing **StealRings(int *count);
  // Swaps the exterior ring with interior ring i.
  void swapExteriorRing(int i);
  OGRBoolean IsPointOnSurface(const OGRPoint *point) const;

 protected:
  int nRingCount;
  OGRLinearRing **papoRings;
};

// A plain collection; owns its members.
class OGRGeometryCollection : public OGRGeometry {
 public:
  OGRGeometryCollection();
  ~OGRGeometryCollection() override;

  int getDimension() const override;
  void empty() override;
  OGRGeometry *clone() const override;
  void getEnvelope(OGREnvelope *envelope) const override;
  int WkbSize() const override;
  OGRErr exportToWkt(char **text) const override;
  OGRwkbGeometryType getGeometryType() const override;
  const char *getGeometryName() const override;
  void flattenTo2D() override;
  void closeRings() override;
  void setCoordinateDimension(int dimension) override;
  OGRBoolean Equals(const OGRGeometry *other) const override;

  virtual double get_Area() const;
  // Adds a clone; deletes the clone when adding fails and returns the same code.
  virtual OGRErr addGeometry(const OGRGeometry *geometry);
  // Takes the geometry over (0). On failure (OGRERR_NOT_ENOUGH_MEMORY, or OGRERR_UNSUPPORTED_GEOMETRY_TYPE
  // for a multipoint given a non-point) the geometry stays with the caller.
  virtual OGRErr addGeometryDirectly(OGRGeometry *geometry);
  // Removes member i (-1: all, last first), deleting it when asked; OGRERR_FAILURE for a bad index.
  virtual OGRErr removeGeometry(int i, int deleteIt = 1);

  int getNumGeometries() const { return nGeomCount; }
  OGRGeometry *getGeometryRef(int i) const;

 protected:
  OGRErr exportMembersToWkt(char **text, bool pointsBare) const;
  int nGeomCount;
  OGRGeometry **papoGeoms;
};

class OGRMultiPoint : public OGRGeometryCollection {
 public:
  OGRMultiPoint();
  ~OGRMultiPoint() override;

  OGRGeometry *clone() const override;
  OGRErr exportToWkt(char **text) const override;
  OGRwkbGeometryType getGeometryType() const override;
  const char *getGeometryName() const override;
  OGRErr addGeometryDirectly(OGRGeometry *geometry) override;
  // Reads "MULTIPOINT (1 2, 3 4)", "MULTIPOINT ((1 2),(3 4))" or "MULTIPOINT EMPTY" and advances *text;
  // OGRERR_CORRUPT_DATA for malformed text.
  virtual OGRErr importFromWkt(char **text);
};

}  // namespace s57

#endif
