// Cell coordinate transforms (degrees to Mercator in place, Mercator to grid pixels into copies), envelopes and object draw records.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "base/navmath.h"
#include "base/rc.h"
#include "charts/grid.h"
#include "s57/navaid.h"
#include "s57/s57cell.h"

using s57::OGREnvelope;
using s57::OGRFeature;
using s57::OGRGeometry;
using s57::OGRLineString;
using s57::OGRPoint;
using s57::OGRPolygon;

namespace {

// Mercator latitudes stop short of the poles, where y grows without bound.
constexpr double kMaxMercLat = 89.99;

// Moves a cell's geometries from degrees to Mercator and on to grid pixels, and keeps the matching
// bounding boxes. Each coordinate passes through Mapper, which S57ObjArrTransform applies object
// by object, either in place or into a parallel array of copies. S57CellTransform chooses between
// the two and refreshes the boxes; S57GridTransformCell uses it to build the pixel copies. The
// in-place Mercator step has to come before pixel copies whose transform expects Mercator input,
// and AREA_MERCATOR in the area's flags keeps it from running twice.
struct Mapper {
  bool merc;
  // Borrowed, and may be null for no affine step. When merc is set too, its coefficients apply to
  // the Mercator result, not to degrees.
  const trans_st *t;
  void Map(double &x, double &y) const {
    if (merc) {
      double lat = y;
      // Both comparisons are false for NaN, so it passes through the clamp and is caught by the
      // Finite checks of the callers.
      if (lat > kMaxMercLat) lat = kMaxMercLat;
      if (lat < -kMaxMercLat) lat = -kMaxMercLat;
      double s = sin(lat * NAV_DEG2RAD);
      x = x * NAV_DEG2RAD;
      // The result is in radians, like x: latitude 45 has s = 0.7071, a ratio of 5.828 and y =
      // 0.881. At a pole one of the two terms would be 0.
      y = 0.5 * log((1 + s) / (1 - s));
    }
    if (t) {
      // Both results are computed before either is stored, since ny still needs the old x.
      double nx = t->a * x + t->b * y + t->c;
      double ny = t->d * x + t->e * y + t->f;
      x = nx;
      y = ny;
    }
  }
};

bool Finite(double x, double y) { return isfinite(x) && isfinite(y); }

// Writes the mapped points of src into dst (the same line, or its copy with as many points).
// false when a result is not finite.
bool MapLine(const OGRLineString *src, OGRLineString *dst, const Mapper &m) {
  // A bad point does not stop the loop; the remaining points are still mapped, so an in-place line
  // never ends up half converted. Only x and y are written.
  bool ok = true;
  for (int i = 0; i < src->nPointCount; i++) {
    double x = src->paoPoints[i].x, y = src->paoPoints[i].y;
    m.Map(x, y);
    dst->paoPoints[i].x = x;
    dst->paoPoints[i].y = y;
    ok = ok && Finite(x, y);
  }
  return ok;
}

// Same shape: dst was cloned from src, whose structure never changes after loading.
bool SameShape(const OGRGeometry *src, const OGRGeometry *dst);

// MapLine writes dst by src's index, so equal counts are what keep it inside the copy's array.
bool SameLine(const OGRLineString *a, const OGRLineString *b) { return a->nPointCount == b->nPointCount; }

bool SameShape(const OGRGeometry *src, const OGRGeometry *dst) {
  // Compares the unflattened types, so a copy that differs only in having z is refused as well.
  if (src->getGeometryType() != dst->getGeometryType()) return false;
  switch (s57::wkbFlatten(src->getGeometryType())) {
    case s57::wkbPoint:
      return true;
    case s57::wkbLineString:
      return SameLine(static_cast<const OGRLineString *>(src), static_cast<const OGRLineString *>(dst));
    case s57::wkbPolygon: {
      const OGRPolygon *a = static_cast<const OGRPolygon *>(src), *b = static_cast<const OGRPolygon *>(dst);
      if (a->getNumRings() != b->getNumRings()) return false;
      for (int i = 0; i < a->getNumRings(); i++)
        if (!a->getRing(i) || !b->getRing(i) || !SameLine(a->getRing(i), b->getRing(i))) return false;
      return true;
    }
    case s57::wkbMultiPoint: {
      const s57::OGRGeometryCollection *a = static_cast<const s57::OGRGeometryCollection *>(src);
      const s57::OGRGeometryCollection *b = static_cast<const s57::OGRGeometryCollection *>(dst);
      return a->getNumGeometries() == b->getNumGeometries();
    }
    // Other types count as matching because MapGeometry leaves their coordinates untouched.
    default:
      return true;
  }
}

// Maps src's coordinates into dst (src itself for an in-place conversion). false when a
// result is not finite.
bool MapGeometry(const OGRGeometry *src, OGRGeometry *dst, const Mapper &m) {
  switch (s57::wkbFlatten(src->getGeometryType())) {
    case s57::wkbPoint: {
      const OGRPoint *p = static_cast<const OGRPoint *>(src);
      OGRPoint *q = static_cast<OGRPoint *>(dst);
      double x = p->x, y = p->y;
      m.Map(x, y);
      q->x = x;
      q->y = y;
      return Finite(x, y);
    }
    case s57::wkbLineString:
      return MapLine(static_cast<const OGRLineString *>(src), static_cast<OGRLineString *>(dst), m);
    case s57::wkbPolygon: {
      const OGRPolygon *a = static_cast<const OGRPolygon *>(src);
      OGRPolygon *b = static_cast<OGRPolygon *>(dst);
      // MapLine stands before "&& ok" in the loop so that a failed ring does not short-circuit the
      // mapping of the later ones.
      bool ok = true;
      for (int i = 0; i < a->getNumRings(); i++)
        if (a->getRing(i)) ok = MapLine(a->getRing(i), b->getRing(i), m) && ok;
      return ok;
    }
    case s57::wkbMultiPoint: {
      const s57::OGRGeometryCollection *a = static_cast<const s57::OGRGeometryCollection *>(src);
      s57::OGRGeometryCollection *b = static_cast<s57::OGRGeometryCollection *>(dst);
      bool ok = true;
      for (int i = 0; i < a->getNumGeometries(); i++) {
        const OGRGeometry *pa = a->getGeometryRef(i);
        OGRGeometry *pb = b->getGeometryRef(i);
        if (pa && pb && s57::wkbFlatten(pa->getGeometryType()) == s57::wkbPoint) ok = MapGeometry(pa, pb, m) && ok;
      }
      return ok;
    }
    default:
      return true;
  }
}

// A missing or unset attribute yields 0, so only an explicit value can mark coverage.
int CatCov(OGRFeature *f) {
  int i = f->GetFieldIndex("CATCOV");
  return i >= 0 && f->IsFieldSet(i) ? f->GetFieldAsInteger(i) : 0;
}

}  // namespace

// With copies null the objects' own geometries are overwritten; otherwise they stay as they are
// and copies[i], owned by the array, receives the result. Entries may be null on input and can be
// null afterwards, so readers must test each one. On RC_NO_MEMORY the copies made so far remain in
// the array.
int S57ObjArrTransform(OGRFeature **objects, OGRGeometry **copies, int count, int to_mercator, const trans_st *trans) {
  if (!objects) return RC_BAD_ARGUMENT;
  Mapper m{to_mercator != 0, trans};
  for (int i = 0; i < count; i++) {
    OGRFeature *f = objects[i];
    OGRGeometry *g = f ? f->GetGeometryRef() : nullptr;
    if (!g) continue;
    if (!copies) {
      // The result is ignored because there is no copy to drop: a non-finite value stays in the
      // object.
      MapGeometry(g, g, m);
      continue;
    }
    // A copy of the same shape is overwritten rather than cloned again, so repeated transforms of
    // a cell mostly avoid allocation.
    if (copies[i] && !SameShape(g, copies[i])) {
      delete copies[i];
      copies[i] = nullptr;
    }
    if (!copies[i]) {
      copies[i] = g->clone();
      if (!copies[i]) return RC_NO_MEMORY;
    }
    // A copy that maps to a value that is not a number is dropped: the drawers skip objects
    // without a pixel geometry, so no such value reaches an integer conversion or cairo.
    if (!MapGeometry(g, copies[i], m)) {
      delete copies[i];
      copies[i] = nullptr;
    }
  }
  return 0;
}

// Stores each object's box in info, but out is the union of only the class 302 objects whose
// CATCOV is 1, and stays all zero when there are none. Boxes come from copies when given, so they
// are in the copies' coordinates.
int S57ObjArrEnvelope(OGRFeature **objects, OGRGeometry **copies, int count, OGREnvelope *out, s57_obj_info_st *info) {
  if (!objects || !out) return RC_BAD_ARGUMENT;
  *out = OGREnvelope{0, 0, 0, 0};
  gt_envelope_st merged = {0, 0, 0, 0};
  bool any = false;
  for (int i = 0; i < count; i++) {
    OGRFeature *f = objects[i];
    if (!f) continue;
    OGRGeometry *g = copies ? copies[i] : f->GetGeometryRef();
    if (!g) continue;
    OGREnvelope e = {0, 0, 0, 0};
    g->getEnvelope(&e);
    if (info) info[i].env = gt_envelope_st{e.MinX, e.MinY, e.MaxX, e.MaxY};
    s57::OGRFeatureDefn *d = f->GetDefnRef();
    if (d && d->GetOBJL() == 302 && CatCov(f) == 1) {
      // The first box is assigned rather than merged, so any, not an all-zero box, tells whether
      // coverage was found.
      if (!any) {
        merged = gt_envelope_st{e.MinX, e.MinY, e.MaxX, e.MaxY};
        any = true;
      } else {
        EnvelopeMergeOGR(&merged, &e);
      }
    }
  }
  // The two structs order their fields differently: merged {1, 2, 5, 8} (minx, miny, maxx, maxy)
  // becomes {1, 5, 2, 8} (MinX, MaxX, MinY, MaxY).
  if (any) *out = OGREnvelope{merged.minx, merged.maxx, merged.miny, merged.maxy};
  return 0;
}

int S57CellTransform(area_st *area, int copies, int to_mercator, const trans_st *trans) {
  if (!area) return RC_BAD_ARGUMENT;
  // Skips the Mercator step once the flag is set, as Mercator values would otherwise be read as
  // degrees. Only this step is guarded: an in-place call with trans applies it again each time.
  int merc = to_mercator && !(area->flags & AREA_MERCATOR);
  int rc;
  if (copies) {
    if (!area->geometries) {
      area->geometries = (OGRGeometry **)calloc((size_t)area->count + 1, sizeof(OGRGeometry *));
      if (!area->geometries) return RC_NO_MEMORY;
    }
    if (!area->info) {
      // Asks for at least one element, since calloc of zero may return null and pass for a lack of
      // memory.
      area->info = (s57_obj_info_st *)calloc((size_t)(area->count > 0 ? area->count : 1), sizeof(s57_obj_info_st));
      if (!area->info) return RC_NO_MEMORY;
    }
    // Needed before the envelope pass, which skips objects without a geometry and would leave them
    // the box of an earlier transform.
    for (int i = 0; i < area->count; i++) S57ObjInfoClear(&area->info[i]);
    if (!area->objects) return 0;
    rc = S57ObjArrTransform(area->objects, area->geometries, area->count, merc, trans);
    if (rc != 0) return rc;
    rc = S57ObjArrEnvelope(area->objects, area->geometries, area->count, &area->px_env, area->info);
  } else {
    if (!area->objects) return 0;
    rc = S57ObjArrTransform(area->objects, nullptr, area->count, merc, trans);
    // The boxes of the objects' own geometries, for the queries' prefilter; without memory for
    // them the queries compute each box as they go.
    free(area->obj_env);
    // The old boxes no longer match the moved geometries. Objects without a geometry keep the zero
    // box from calloc.
    area->obj_env = (OGREnvelope *)calloc((size_t)(area->count > 0 ? area->count : 1), sizeof(OGREnvelope));
    for (int i = 0; area->obj_env && i < area->count; i++) {
      OGRGeometry *g = area->objects[i] ? area->objects[i]->GetGeometryRef() : nullptr;
      if (g) g->getEnvelope(&area->obj_env[i]);
    }
  }
  if (rc == 0 && merc) area->flags |= AREA_MERCATOR;
  return rc;
}

// Rebuilds the pixel copies for a grid while holding the lock until return. It asks for no
// Mercator step, so the objects must already be in the coordinates the grid's transform takes.
// Navaids follow only when the cell succeeded.
int S57GridTransformCell(area_st *area, grid_st *grid) {
  if (!area || !grid) return RC_BAD_ARGUMENT;
  S57LockGuard lock;
  trans_st t;
  S57Grid2Transform(grid, &t);
  int rc = S57CellTransform(area, 1, 0, &t);
  if (rc != 0) return rc;
  if (area->navaids) NavaidsGridTransform(area, &t);
  return 0;
}

int EnvelopeMergeOGR(gt_envelope_st *env, const OGREnvelope *other) {
  if (!env || !other) return RC_BAD_ARGUMENT;
  // An all-zero env means empty and is replaced. Only env is tested this way: merging an all-zero
  // other into {10, 10, 20, 20} stretches it to {0, 0, 20, 20}.
  if (env->minx == 0 && env->miny == 0 && env->maxx == 0 && env->maxy == 0) {
    *env = gt_envelope_st{other->MinX, other->MinY, other->MaxX, other->MaxY};
    return 0;
  }
  if (other->MinX < env->minx) env->minx = other->MinX;
  if (other->MinY < env->miny) env->miny = other->MinY;
  if (other->MaxX > env->maxx) env->maxx = other->MaxX;
  if (other->MaxY > env->maxy) env->maxy = other->MaxY;
  return 0;
}

// Releases nothing and only checks the pointer; the record's storage stays with its array.
int S57ObjInfoFree(s57_obj_info_st *info) { return info ? 0 : RC_BAD_ARGUMENT; }

// Resets field by field, so a field added to the record keeps its old value across transforms
// until it is listed here.
int S57ObjInfoClear(s57_obj_info_st *info) {
  if (!info) return RC_BAD_ARGUMENT;
  info->flags = 0;
  info->symbol = 0;
  info->env = gt_envelope_st{0, 0, 0, 0};
  info->scamin = 0;
  info->scamax = 0;
  info->radius = 0;
  info->label_dy = 0;
  info->label_pt[0] = info->label_pt[1] = info->label_pt[2] = 0;
  return 0;
}
