// Loading of a vector cell with its updates into display-priority order, the buoyage guess, and freeing of loaded cell data.
#include "s57/s57cell.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <new>

#include <cpl_string.h>

#include "base/log.h"
#include "base/rc.h"
#include "s57/navaid.h"
#include "s57/s57catalog.h"
#include "s57/s57geo.h"
#include "s57/s57reader.h"

using s57::OGREnvelope;
using s57::OGRFeature;
using s57::OGRFeatureDefn;
using s57::OGRGeometry;

namespace {

constexpr int kDSID = 0, kBCNLAT = 7, kBOYLAT = 17, kDEPARE = 42, kDRGARE = 46, kFLODOC = 57, kHULKES = 65,
              kLNDARE = 71, kUNSARE = 154, kM_COVR = 302, kM_NPUB = 305, kM_NSYS = 306;

// One growing list of object indexes.
struct Bucket {
  int32_t *items = nullptr;
  int count = 0, capacity = 0;
  Bucket() = default;
  Bucket(const Bucket &) = delete;
  Bucket &operator=(const Bucket &) = delete;
  ~Bucket() { free(items); }
  bool Add(int v) {
    if (count == capacity) {
      int32_t *p = (int32_t *)realloc(items, (size_t)(capacity + 128) * sizeof(int32_t));
      if (!p) return false;
      items = p;
      capacity += 128;
    }
    items[count++] = v;
    return true;
  }
};

struct Buckets {
  Bucket b[S57_LOAD_BUCKETS];
};

// Integer value of the named attribute, when set.
bool IntAttr(OGRFeature *f, const char *name, int *out) {
  int i = f->GetFieldIndex(name);
  if (i < 0 || !f->IsFieldSet(i)) return false;
  *out = f->GetFieldAsInteger(i);
  return true;
}

// Text value of the named attribute, when set (valid until the next text read of the object).
const char *StrAttr(OGRFeature *f, const char *name) {
  int i = f->GetFieldIndex(name);
  if (i < 0 || !f->IsFieldSet(i)) return nullptr;
  return f->GetFieldAsString(i);
}

// 1 when every coordinate of the geometry is finite.
bool LineFinite(const s57::OGRLineString *l) {
  for (int i = 0; i < l->nPointCount; i++)
    if (!isfinite(l->paoPoints[i].x) || !isfinite(l->paoPoints[i].y)) return false;
  if (l->padfZ)
    for (int i = 0; i < l->nPointCount; i++)
      if (!isfinite(l->padfZ[i])) return false;
  return true;
}

bool GeometryFinite(const OGRGeometry *g) {
  if (!g) return true;
  switch (s57::wkbFlatten(g->getGeometryType())) {
    case s57::wkbPoint: {
      const s57::OGRPoint *p = static_cast<const s57::OGRPoint *>(g);
      return isfinite(p->x) && isfinite(p->y) && isfinite(p->z);
    }
    case s57::wkbLineString:
      return LineFinite(static_cast<const s57::OGRLineString *>(g));
    case s57::wkbPolygon: {
      const s57::OGRPolygon *p = static_cast<const s57::OGRPolygon *>(g);
      for (int i = 0; i < p->getNumRings(); i++)
        if (p->getRing(i) && !LineFinite(p->getRing(i))) return false;
      return true;
    }
    case s57::wkbMultiPoint:
    case s57::wkbGeometryCollection: {
      const s57::OGRGeometryCollection *c = static_cast<const s57::OGRGeometryCollection *>(g);
      for (int i = 0; i < c->getNumGeometries(); i++)
        if (!GeometryFinite(c->getGeometryRef(i))) return false;
      return true;
    }
    default:
      return true;
  }
}

gt_envelope_st EnvOf(const OGRGeometry *g) {
  OGREnvelope e = {0, 0, 0, 0};
  g->getEnvelope(&e);
  return gt_envelope_st{e.MinX, e.MinY, e.MaxX, e.MaxY};
}

// Appends a box to the record's coverage boxes. false when memory runs out.
bool AddBox(area_info_st *cell, const gt_envelope_st *box) {
  gt_envelope_st *p = (gt_envelope_st *)realloc(cell->envs, (size_t)(cell->env_count + 1) * sizeof *p);
  if (!p) return false;
  cell->envs = p;
  cell->envs[cell->env_count++] = *box;
  return true;
}

// Appends the object to the area's object array (capacity grows by 256), keeping a null after it.
bool KeepObject(area_st *area, OGRFeature *f) {
  if (area->count >= area->capacity - 1) {
    int cap = area->capacity + 256;
    OGRFeature **p = (OGRFeature **)realloc(area->objects, (size_t)cap * sizeof *p);
    if (!p) return false;
    area->objects = p;
    area->capacity = cap;
  }
  area->objects[area->count] = f;
  area->objects[area->count + 1] = nullptr;
  return true;
}

// The title text of a DSID comment: without a leading "CNAME:" in any case; null when empty.
const char *CommentTitle(const char *comt) {
  if (!comt) return nullptr;
  if (strncasecmp(comt, "CNAME:", 6) == 0) comt += 6;
  return *comt ? comt : nullptr;
}

// True when the file begins like a plain ISO 8211 file.
int ProbeFile(const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) return RC_FILE;
  unsigned char head[16];
  size_t n = fread(head, 1, sizeof head, f);
  fclose(f);
  if (n < sizeof head) return RC_MALFORMED;
  if (head[0] == '/' && head[1] == '/') return RC_MALFORMED;
  bool level = head[5] == '1' || head[5] == '2' || head[5] == '3';
  if (!level || head[6] != 'L' || !(head[8] == '1' || head[8] == ' ')) return RC_MALFORMED;
  return 0;
}

// The largest |latitude| of the geometry's envelope beyond 89 degrees?
bool BeyondPole(const gt_envelope_st *e) { return e->miny < -89 || e->maxy > 89; }

// The cell-wide records: the buoyage system (M_NSYS) and the data set's scale and title (DSID).
// *bad_scale := true for a compilation scale beyond the int range.
void ReadCellRecord(OGRFeature *f, int objl, area_info_st *cell, area_st *area, int cover, bool *bad_scale) {
  int v;
  if (objl == kM_NSYS) {
    if (IntAttr(f, "MARSYS", &v)) area->marsys = v;
    return;
  }
  // the compilation scale is unsigned: one beyond the int range is no scale
  if (IntAttr(f, "DSPM_CSCL", &v)) {
    if (v < 0) *bad_scale = true;
    else cell->scale = v;
  }
  // The title is the record's own only while scanning: a full load may work on a copy that
  // borrows the record's strings.
  const char *t = cover ? CommentTitle(StrAttr(f, "DSPM_COMT")) : nullptr;
  if (t) {
    char *copy = strdup(t);
    if (copy) {
      free(cell->title);
      cell->title = copy;
    }
  }
}

// While scanning: land and water areas widen *scan, the extent of the data; the largest water
// area (*largest so far) gives the cell's label point.
void ScanExtent(OGRGeometry *g, int objl, unsigned kind, area_info_st *cell, gt_envelope_st *scan, double *largest) {
  if (objl == kLNDARE && g) {
    gt_envelope_st e = EnvOf(g);
    EnvelopeMergeEnvelope(scan, &e);
  } else if (kind == s57::wkbPolygon && (objl == kDEPARE || objl == kDRGARE || objl == kFLODOC || objl == kHULKES ||
                                         objl == kUNSARE)) {
    double x = 0, y = 0, a = 0;
    gt_envelope_st e = {0, 0, 0, 0};
    if (s57::OGRCentroid(g, &x, &y, &a, &e) == 0) {
      if (!isfinite(x) || !isfinite(y) || s57::OGRPointInPolygon(g, 0, x, y) != 1) {
        const s57::OGRLinearRing *r = static_cast<s57::OGRPolygon *>(g)->getExteriorRing();
        int n = r->getNumPoints();
        x = r->paoPoints[n / 3].x;
        y = r->paoPoints[n / 3].y;
      }
      if ((cell->label_x == 0 && cell->label_y == 0) || a > *largest) {
        cell->label_x = x;
        cell->label_y = y;
        *largest = a;
      }
      EnvelopeMergeEnvelope(scan, &e);
    }
  }
}

// After a scan: no label point for a cell mostly covered by coverage areas; data beyond the
// coverage make the scanned extent the cell's one box (S57_CELL_BEYOND). False when out of memory.
bool FinishExtent(area_info_st *cell, const gt_envelope_st *scan, double covered) {
  double env_area = (cell->env.maxx - cell->env.minx) * (cell->env.maxy - cell->env.miny);
  if (covered > 0.35 * env_area) cell->label_x = cell->label_y = 0;
  if (!EnvelopeIsEmpty(scan) && (scan->minx < cell->env.minx || scan->miny < cell->env.miny ||
                                 scan->maxx > cell->env.maxx || scan->maxy > cell->env.maxy ||
                                 EnvelopeIsEmpty(&cell->env))) {
    cell->flags |= S57_CELL_BEYOND;
    gt_envelope_st *box = (gt_envelope_st *)realloc(cell->envs, sizeof *box);
    if (!box) return false;
    box[0] = *scan;
    cell->envs = box;
    cell->env_count = 1;
    cell->env = *scan;
  }
  return true;
}

// The area's draw order: the buckets one after the other. False when out of memory.
bool DrawOrder(area_st *area, const Buckets *buckets) {
  int total = 0;
  for (int b = 0; b < S57_PRIO_BUCKETS; b++) total += buckets->b[b].count;
  area->draw_order = (int32_t *)malloc((size_t)(total > 0 ? total : 1) * sizeof(int32_t));
  if (!area->draw_order) return false;
  for (int b = 0; b < S57_PRIO_BUCKETS; b++) {
    if (buckets->b[b].count == 0) continue;
    memcpy(area->draw_order + area->draw_count, buckets->b[b].items, (size_t)buckets->b[b].count * sizeof(int32_t));
    area->draw_count += buckets->b[b].count;
  }
  return true;
}

// The body of S57CellLoad, after the record has its loaded data attached. Returns the code.
int LoadObjects(const char *path, area_info_st *cell, area_st *area, int cover, uint64_t mtime, const char *folder) {
  int rc = ProbeFile(path);
  if (rc != 0) return rc;

  s57::S57Reader reader(path);
  reader.SetOptions(s57::S57M_PROGRAM_OPTIONS, ~s57::S57M_PROGRAM_OPTIONS);
  if (!reader.Open(0)) {
    rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "S57: cell %s: unable to open file %s\n", cell->name, path);
    return reader.GetErrorCode() == RC_NO_MEMORY ? RC_NO_MEMORY : RC_MALFORMED;
  }
  char **updates = s57::S57Reader::FindUpdates(path);
  int nupd = CSLCount(updates);
  for (int i = 0; i < nupd; i++) reader.ApplyUpdate(updates[i]);
  CSLDestroy(updates);

  reader.SetClassBased(s57::pRegistrar);
  if (!s57::pRegistrar || !reader.CollectClassList(nullptr, 0)) {
    rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "S57: cell %s: invalid S57 chart data in %s\n", cell->name, path);
    return reader.GetErrorCode() == RC_NO_MEMORY ? RC_NO_MEMORY : RC_MALFORMED;
  }
  int err_before = reader.GetErrorCode();

  // A cell that can be read gets a new description; one refused above keeps the old one.
  if (cover) {
    cell->update_count = nupd;
    cell->env = gt_envelope_st{0, 0, 0, 0};
    free(cell->envs);
    cell->envs = nullptr;
    cell->env_count = 0;
    cell->file_time = mtime;
    cell->label_x = cell->label_y = 0;
  }

  area->depth_unit = 1;
  area->distance_unit = 4;
  cell->flags |= S57_CELL_DATA;

  Buckets buckets;
  Bucket coverage;
  s57_marsys_votes_st votes = {0, 0, -1, -1, -1, -1, -1, -1};
  gt_envelope_st scan = {0, 0, 0, 0};
  double largest = 0, covered = 0;
  int navaids = 0;
  bool beyond_pole = false, bad_scale = false;

  while (OGRFeature *f = reader.ReadNextFeature()) {
    OGRFeatureDefn *defn = f->GetDefnRef();
    int objl = defn ? defn->GetOBJL() : -1;
    OGRGeometry *g = f->GetGeometryRef();
    unsigned kind = g ? (unsigned)s57::wkbFlatten(g->getGeometryType()) : 0u;

    if (objl == kM_NSYS || objl == kDSID) ReadCellRecord(f, objl, cell, area, cover, &bad_scale);
    // A coordinate that is not a number would reach the drawers' integer conversions: such an
    // object is unusable like one without enough points.
    if (s57::OGRVerifyGeometry(g, objl) != 0 || !GeometryFinite(g)) {
      OGRFeature::DestroyFeature(f);
      continue;
    }
    if (g && kind != s57::wkbUnknown) {
      gt_envelope_st e = EnvOf(g);
      if (BeyondPole(&e)) beyond_pole = true;
    }

    if (cover) {
      ScanExtent(g, objl, kind, cell, &scan, &largest);
      if (objl != kM_COVR && objl != kM_NPUB) {
        OGRFeature::DestroyFeature(f);
        continue;
      }
    }

    if (!KeepObject(area, f)) {
      OGRFeature::DestroyFeature(f);
      return RC_NO_MEMORY;
    }
    int index = area->count;

    if (objl == kM_COVR) {
      if (!coverage.Add(index)) return RC_NO_MEMORY;
      int catcov = 0;
      if (cover && g && IntAttr(f, "CATCOV", &catcov) && catcov == 1) {
        double x, y, a = 0;
        gt_envelope_st e = EnvOf(g);
        s57::OGRCentroid(g, &x, &y, &a, &e);
        if (!AddBox(cell, &e)) return RC_NO_MEMORY;
        if (isfinite(a)) covered += a;
        EnvelopeMergeEnvelope(&cell->env, &e);
      }
    }
    if (objl == kM_NPUB && cover) {
      const char *file = StrAttr(f, "TXTDSC");
      if (file && *file) S57auxCellLoadDesc(cell, folder, file);
    }
    int bucket = S57ObjPriority(objl);
    if (kind == s57::wkbPoint) {
      int nav = NavaidType(objl);
      if (nav != 0) {
        navaids++;
        if (nav == NAVAID_KIND_STRUCTURE || nav == NAVAID_KIND_CARRIED) bucket = S57_NAVAID_BUCKET;
      }
    }
    if (bucket < 0 || bucket >= S57_LOAD_BUCKETS) bucket = S57_PRIO_DEFAULT;
    if (!buckets.b[bucket].Add(index)) return RC_NO_MEMORY;
    if (objl == kBCNLAT || objl == kBOYLAT) S57GuessMarsys(f, defn, &votes);
    area->count++;
  }
  int err = reader.GetErrorCode();
  if (err != 0 && err_before == 0) return err == RC_NO_MEMORY || err == RC_FILE ? err : RC_MALFORMED;

  if (BeyondPole(&cell->env) || beyond_pole || bad_scale) return RC_MALFORMED;

  if (area->marsys != 1 && area->marsys != 2) area->marsys = votes.iala_a > votes.iala_b ? 1 : 2;

  if (cover && !FinishExtent(cell, &scan, covered)) return RC_NO_MEMORY;
  if (!DrawOrder(area, &buckets)) return RC_NO_MEMORY;
  area->coverage = coverage.items;
  area->coverage_count = coverage.count;
  coverage.items = nullptr;

  if (!cover) {
    if ((rc = NavaidsCellInit(area, navaids)) != 0) return rc;
    for (int i = 0; i < area->count; i++) NavaidAdd(cell, i);
  }
  if ((rc = S57CellTransform(area, 0, 1, nullptr)) != 0) return rc;
  return S57ObjArrEnvelope(area->objects, nullptr, area->count, &area->env, nullptr);
}

}  // namespace

int S57CellLoad(const char *path, area_info_st *cell, int mode) {
  if (!path || !cell) return RC_BAD_ARGUMENT;
  S57LockGuard lock;
  if (cell->s57) {
    rc_log_output(RC_LOG_DEBUG, "S57: loading existing cell %s\n", cell->name);
    return RC_EXISTS;
  }
  struct stat st;
  if (stat(path, &st) != 0) return RC_BAD_ARGUMENT;
  const int cover = (mode & S57_LOAD_COVER) != 0;

  if (!cell->name[0]) {
    char name[16];
    if (S57CellPath2Name(path, nullptr, name, sizeof name) != 0) return RC_MALFORMED;
    snprintf(cell->name, sizeof cell->name, "%s", name);
    snprintf(cell->alt_name, sizeof cell->alt_name, "%s", name);
  } else if (S57CellPath2Name(path, nullptr, nullptr, 0) != 0) {
    return RC_MALFORMED;
  }

  // The folder of the publication text files.
  const char *slash = strrchr(path, '/');
  if (!slash) slash = strrchr(path, '\\');
  char *folder = slash ? strndup(path, (size_t)(slash - path)) : strdup(".");
  if (!folder) return RC_NO_MEMORY;

  area_st *area = (area_st *)calloc(1, sizeof *area);
  if (!area) {
    free(folder);
    return RC_NO_MEMORY;
  }
  if (!cell->path) {
    cell->path = strdup(path);
    if (!cell->path) {
      free(folder);
      free(area);
      return RC_NO_MEMORY;
    }
  }
  area->name = cell->name;
  area->path = cell->path;
  cell->s57 = area;
  if (strncmp(cell->name, "1I", 2) == 0) cell->flags |= S57_CELL_1I;
  int rc = LoadObjects(path, cell, area, cover, (uint64_t)st.st_mtime, folder);
  free(folder);
  if (rc != 0) S57CellFreeData(cell);
  return rc;
}

int S57CellFree(area_st *area) {
  if (!area) return RC_BAD_ARGUMENT;
  S57LockGuard lock;
  if (area->geometries) S57GeoArrFree(area->geometries, area->count);
  if (area->objects) S57ObjArrFree(area->objects, area->count);
  free(area->draw_order);
  free(area->coverage);
  if (area->navaids) NavaidsCellFree(area);
  if (area->info)
    for (int i = 0; i < area->count; i++) S57ObjInfoFree(&area->info[i]);
  free(area->info);
  free(area->obj_env);
  memset(area, 0, sizeof *area);
  return 0;
}

int S57CellFreeData(area_info_st *cell) {
  if (!cell) return RC_BAD_ARGUMENT;
  if (cell->s57) {
    S57CellFree(cell->s57);
    free(cell->s57);
    cell->s57 = nullptr;
  }
  cell->trans_epoch = 0;
  return 0;
}

int S57CellRebind(area_info_st *cell) {
  if (!cell || !cell->s57) return RC_BAD_ARGUMENT;
  S57LockGuard lock;
  area_st *area = cell->s57;
  area->name = cell->name;
  area->path = cell->path;
  if (area->navaids)
    for (int i = 0; i < area->navaids->count; i++) area->navaids->records[i].cell = cell;
  return 0;
}

int S57GeoArrFree(OGRGeometry **array, int count) {
  if (!array) return 0;
  for (int i = 0; i < count; i++) delete array[i];
  free(array);
  return 0;
}

int S57ObjArrFree(OGRFeature **array, int count) {
  if (!array) return 0;
  for (int i = 0; i < count; i++) OGRFeature::DestroyFeature(array[i]);
  free(array);
  return 0;
}

namespace {
// The field index of an attribute, looked up once per vote counter slot.
int CachedField(OGRFeatureDefn *defn, int32_t *slot, const char *name) {
  if (*slot < 0) *slot = defn->GetFieldIndex(name);
  return *slot;
}
}  // namespace

int S57GuessMarsys(OGRFeature *object, OGRFeatureDefn *defn, s57_marsys_votes_st *votes) {
  if (!object || !defn || !votes) return RC_BAD_ARGUMENT;
  int objl = defn->GetOBJL();
  int kind = 0;
  int icat, icol, ishp;
  if (objl == kBCNLAT) {
    icat = CachedField(defn, &votes->bcn_catlam, "CATLAM");
    icol = CachedField(defn, &votes->bcn_colour, "COLOUR");
    ishp = CachedField(defn, &votes->bcn_shape, "BCNSHP");
    (void)ishp;  // a beacon's shape tells nothing of its side
  } else if (objl == kBOYLAT) {
    icat = CachedField(defn, &votes->boy_catlam, "CATLAM");
    icol = CachedField(defn, &votes->boy_colour, "COLOUR");
    ishp = CachedField(defn, &votes->boy_shape, "BOYSHP");
    if (ishp >= 0 && object->IsFieldSet(ishp)) {
      int shp = object->GetFieldAsInteger(ishp);
      kind = shp == 1 ? 256 : shp == 2 ? 512 : 0;
    }
  } else {
    return 0;
  }
  if (icat >= 0 && object->IsFieldSet(icat)) {
    int cat = object->GetFieldAsInteger(icat);
    if (cat == 2 || cat == 4) kind = 256;
    if (cat == 1 || cat == 3) kind = 512;
  }
  int code = kind;
  if (icol >= 0 && object->IsFieldSet(icol)) {
    int n = 0;
    const int *c = object->GetFieldAsIntegerList(icol, &n);
    if (c && n >= 2)
      code = kind + (c[0] & 15) * 16 + (c[1] & 15);
    else if (c && n == 1)
      code = kind + (c[0] & 15) * 16;
  }
  if (code == 320 || code == 323 || code == 560 || code == 564) votes->iala_a++;
  if (code == 304 || code == 308 || code == 576 || code == 579) votes->iala_b++;
  return 0;
}
