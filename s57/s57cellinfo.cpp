// Cell names, verification, titles from publication files, coverage polygons, scale flags and the small helpers around a cell record.
#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include "base/clip.h"
#include "base/hash.h"
#include "base/misc.h"
#include "base/navmath.h"
#include "base/rc.h"
#include "base/units.h"
#include "charts/celltype.h"
#include "charts/grid.h"
#include "s57/s57cell.h"
#include "s57/s57geo.h"

using s57::OGRFeature;
using s57::OGRFeatureDefn;

// Scale taken for a cell that states neither a compilation scale nor a purpose digit.
static const int kDefaultCellScale = 50000;

int S57CellPath2Name(const char *path, const char **sep, char *name, int size) {
  static const char *const suffixes[] = {".000", nullptr};
  return CellPathSplit(path, suffixes, sep, name, size);
}

int S57CellVerify(const char *path, area_info_st *cell) {
  if (!path || !cell) return RC_BAD_ARGUMENT;
  struct stat st;
  if (stat(path, &st) != 0) {
    cell->flags |= CELL_FILE_MISSING;
    return RC_NOT_FOUND;
  }
  cell->flags &= ~CELL_FILE_MISSING;
  // Any difference counts, so a file replaced by an older one is reported as changed too.
  return (uint64_t)st.st_mtime == cell->file_time ? 0 : RC_CHANGED;
}

// Replaces the cell's title by a copy of text (kept when memory runs out).
static void auxSetTitle(area_info_st *cell, const char *text) {
  char *copy = strdup(text);
  if (!copy) return;
  free(cell->title);
  cell->title = copy;
}

// Scans the start of the file for a title. A line holding the cell's key or starting with "us"
// sets it outright; otherwise the first lines serve as candidates. Returns 0 even when no title
// was taken.
int S57auxCellLoadDesc(area_info_st *cell, const char *folder, const char *file) {
  if (!cell || !folder || !file) return RC_BAD_ARGUMENT;
  // A name from the cell may only name a file in the cell's own folder.
  if (!*file || strchr(file, '/') || strchr(file, '\\') || strcmp(file, ".") == 0 || strcmp(file, "..") == 0)
    return RC_BAD_ARGUMENT;
  char path[4096];
  if (snprintf(path, sizeof path, "%s/%s", folder, file) >= (int)sizeof path) return RC_FILE;
  FILE *f = fopen(path, "r");
  if (!f) return RC_FILE;

  char key[20];
  // The key is the first four characters of a name longer than 5, else the name less its last
  // character: "US5NY1CM" gives "US5N", "ABC" gives "AB". A one-character name gives an empty key,
  // which klen keeps from matching every line.
  size_t nlen = strlen(cell->name);
  if (nlen > 5) {
    snprintf(key, sizeof key, "%.4s", cell->name);
  } else {
    snprintf(key, sizeof key, "%s", cell->name);
    if (nlen > 0) key[nlen - 1] = 0;
  }
  size_t klen = strlen(key);

  char line[256];
  int n = 0;
  bool found = false;
  // n counts only lines that reach the end of the loop body; the title matches above skip the
  // increment, so they do not use up the six lines. A later match replaces an earlier title.
  while (n <= 5 && fgets(line, sizeof line, f)) {
    char *hit = klen ? misc_strcasestr(line, key, 0) : nullptr;
    if (hit) {
      char *blank = strchr(hit + klen, ' ');
      if (blank) {
        // Skips separators, brackets and digits after the rest of the cell name: "US5NY1CM.000 -
        // New York" leaves "New York".
        char *t = blank + 1;
        while (*t && strchr(" -_,\t(0123456789)", *t)) t++;
        misc_chomp(t, 0);
        if (*t) auxSetTitle(cell, t);
      }
      found = true;
      continue;
    }
    if (strncasecmp(line, "us", 2) == 0) {
      misc_chomp(line, 0);
      if (*line) auxSetTitle(cell, line);
      found = true;
      continue;
    }
    bool step6 = false;
    if (n == 0) {
      size_t len = strlen(line);
      // The length test comes first because line[2] and line[3] are read next. A short line, or
      // one with a digit third, is dropped and moves the scan to n = 1.
      if (len < 7 || isdigit((unsigned char)line[2])) {
        n = 1;
        continue;
      }
      if (isdigit((unsigned char)line[3]) || misc_strcasestr(line, "national", 0) ||
          misc_strcasestr(line, "oceanic", 0)) {
        step6 = true;
      } else {
        misc_chomp(line, 0);
        auxSetTitle(cell, line);
        found = true;
      }
    } else if (n == 1 || n == 2) {
      step6 = true;
    }
    if (step6 && !found) {
      misc_chomp(line, 0);
      char *hash = strchr(line, '#');
      if (hash) *hash = 0;
      // A candidate wins only by being longer than the present title, including one the cell had
      // before this call.
      if (*line && (!cell->title || strlen(line) > strlen(cell->title))) auxSetTitle(cell, line);
    }
    n++;
  }
  fclose(f);
  return 0;
}

// The four corners of a box in degrees as one Mercator ring of the polygon.
static int auxBoxRing(gt_polygon_st *poly, const gt_envelope_st *b) {
  double x0 = b->minx * NAV_DEG2RAD, x1 = b->maxx * NAV_DEG2RAD;
  // atanh(sin(lat)) is the Mercator northing in radians: 60 degrees gives about 1.317. It grows
  // without limit towards the poles.
  double y0 = atanh(sin(b->miny * NAV_DEG2RAD)), y1 = atanh(sin(b->maxy * NAV_DEG2RAD));
  gt_xy_st pts[4] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
  gt_line_st ring = {};
  ring.count = 4;
  ring.points = pts;
  return GTPolygonAddRing(poly, &ring, 0, 0);
}

int S57CellGetCover(area_info_st *cell) {
  if (!cell || !cell->s57) return RC_BAD_ARGUMENT;
  if (cell->flags & CELL_COVER_KNOWN) return RC_EXISTS;
  S57LockGuard lock;
  area_st *area = cell->s57;
  // A failed earlier run may have left a partial cover without setting CELL_COVER_KNOWN, so each
  // run starts from an empty one.
  GTPolygonFree(&cell->cover);
  if (cell->flags & S57_CELL_BEYOND) {
    if (cell->env_count < 1 || !cell->envs) return RC_BAD_ARGUMENT;
    int rc = auxBoxRing(&cell->cover, &cell->envs[0]);
    if (rc != 0) return rc == RC_NO_MEMORY ? rc : RC_BAD_ARGUMENT;
  } else {
    for (int k = 0; k < area->coverage_count; k++) {
      int i = area->coverage[k];
      if (i < 0 || i >= area->count || !area->objects[i]) continue;
      OGRFeature *f = area->objects[i];
      s57::OGRGeometry *g = f->GetGeometryRef();
      if (!g || s57::wkbFlatten(g->getGeometryType()) != s57::wkbPolygon) continue;
      int fi = f->GetFieldIndex("CATCOV");
      // A missing or unset CATCOV becomes 0, and the object is then skipped.
      int catcov = fi >= 0 && f->IsFieldSet(fi) ? f->GetFieldAsInteger(fi) : 0;
      if (catcov != 1 && catcov != 2) continue;
      gt_polygon_st part = {};
      int rc = s57::OGRPoly2GT(g, &part, 0);
      if (rc != 0) {
        GTPolygonFree(&part);
        return rc;
      }
      gt_polygon_st result;
      // Each part is combined with the cover built so far, in reading order, with CATCOV choosing
      // the operation. The output goes to a separate polygon because the old cover is still an
      // input.
      rc = GTPolygonClip(catcov == 1 ? 4 : 1, &cell->cover, &part, &result, 0, 0);
      GTPolygonFree(&part);
      if (rc != 0) return rc;
      GTPolygonFree(&cell->cover);
      // The plain assignment hands the result's memory to the cell, so result must not be freed
      // here.
      cell->cover = result;
    }
    GTPolygonSetEnvelope(&cell->cover);
  }
  // Also reached when no coverage object qualified; later calls then return RC_EXISTS instead of
  // trying again.
  cell->flags |= CELL_COVER_KNOWN;
  return 0;
}

// Compares the view scale with multiples of two scales, e from the purpose digit and s from the
// compilation scale, each weighted by 15 / log(scale) and the latitude factor. With e = 25000 and
// a factor of 1, g is about 1.48, so the outline flag starts near 1:111000.
int S57CellGetScaleFlags(area_info_st *cell) {
  if (!cell || !cell->grid) return 0;
  double v = cell->grid->scale;
  double r = CellInfoLatFactor(cell);
  static const double purpose_scale[8] = {0, 2500000, 1000000, 400000, 100000, 25000, 10000, 5000};
  int purpose = 0;
  // The purpose digit is the name's third character; the test on the first two avoids reading past
  // the end of a shorter name.
  char c = cell->name[0] && cell->name[1] ? cell->name[2] : 0;
  if (c >= '1' && c <= '7') purpose = c - '0';
  // A cell without a compilation scale takes its purpose's scale, or a default: a scale of 0
  // would make every threshold a non-number and the cell would never be drawn.
  double s = cell->scale > 0 ? cell->scale : purpose ? purpose_scale[purpose] : kDefaultCellScale;
  double e = purpose ? purpose_scale[purpose] : s;
  // The floor of 1000 keeps the logarithm well away from zero, by which k would otherwise be
  // divided.
  double l = s < 1000 ? 1000 : s;
  double g = 15 / log(e) * r;
  double k = 15 / log(l) * r;
  int flags = 0;
  if (e < 2500000 && v > 16 * g * e) flags |= 0x8000;
  if (v > 15 * g * e) flags |= 0x4000;
  if (v > 3 * g * e) flags |= 0x1;
  if (v > 1.35 * g * e) flags |= 0x80;
  if (v > 1.2 * g * e) flags |= 0x20;
  if (v > 3 * k * s) {
    flags |= 0x40000 | 0x800;
    // Purpose 0, a name without a digit, falls under this test as well.
    if (purpose < 4) flags |= 0x1;
  }
  if (v > 2 * k * s) flags |= 0x400;
  if (v > 1.8 * k * s) flags |= 0x20000;
  if (v > 1.5 * k * s) flags |= 0x2000 | 0x4 | 0x2;
  // This limit ignores the cell's own scale and depends on latitude alone.
  if (v > 4000000 * r) flags |= 0x40 | 0x100;
  return flags;
}

// The cached integer attribute: 0 not read yet, -1 absent.
static int auxCachedScale(OGRFeature *object, int32_t *slot, const char *name) {
  // An attribute whose value is really 0 looks unread and is fetched again on each call, with the
  // same result.
  if (slot && *slot != 0) return *slot;
  int i = object->GetFieldIndex(name);
  int v = i >= 0 && object->IsFieldSet(i) ? object->GetFieldAsInteger(i) : -1;
  if (slot) *slot = v;
  return v;
}

int auxObjOutOfScale(OGRFeature *object, OGRFeatureDefn *defn, s57_obj_info_st *info, area_info_st *cell) {
  (void)defn;
  if (!object || !cell || !cell->grid) return RC_BAD_ARGUMENT;
  int v = cell->grid->scale;
  int scamin = auxCachedScale(object, info ? &info->scamin : nullptr, "SCAMIN");
  // SCAMIN 50000 still shows the object at 1:50000 but hides it at 1:60000. Absent (-1) and 0 set
  // no limit.
  if (scamin > 0 && scamin < v) return 1;
  int scamax = auxCachedScale(object, info ? &info->scamax : nullptr, "SCAMAX");
  if (scamax > 0 && scamax > v) return 1;
  return 0;
}

int S57ObjIsCatOne(int objl) {
  switch (objl) {
    case 42:
    case 46:
    case 57:
    case 65:
    case 71:
    case 154:
      return 1;
    default:
      return 0;
  }
}

int auxIsTooShort(const gt_envelope_st *env) {
  if (!env) return 0;
  return env->maxx - env->minx < 4 && env->maxy - env->miny < 4;
}

int auxTileStr2Grid(const char *text, int *a, int *b) {
  if (!text || !a || !b) return RC_BAD_ARGUMENT;
  int x, y;
  char ca, cb;
  char tail;
  // The extra %c would raise the count to 3 if anything followed the second number, so 2 means the
  // text ended there.
  if (sscanf(text, "%d:%d%c", &x, &y, &tail) == 2) {
    *a = x;
    *b = y;
    return 0;
  }
  // "N12:P5" gives -12 and 5; a letter other than N leaves the sign alone.
  if (sscanf(text, "%c%d:%c%d", &ca, &x, &cb, &y) == 4) {
    *a = (ca == 'N' || ca == 'n') ? -x : x;
    *b = (cb == 'N' || cb == 'n') ? -y : y;
    return 0;
  }
  return RC_BAD_ARGUMENT;
}

int S57Cell2Fname(char *out, int size, const char *folder, int level, int gx, int gy, int col, int row,
                  const char *name) {
  if (!out || size <= 0 || !name) return RC_BAD_ARGUMENT;
  // Signs become letters: folder "tiles", level 3, 7, 12, column -4, row 15 and name "A" give
  // "tiles/smap_3_07_012_N00004_P00015_A.png".
  snprintf(out, (size_t)size, "%s%smap_%d_%02d_%03d_%c%05d_%c%05d_%s.png", folder ? folder : "", folder ? "/" : "",
           level, gx, gy, col < 0 ? 'N' : 'P', abs(col), row < 0 ? 'N' : 'P', abs(row), name);
  return 0;
}

// Hashes the raw bytes, so 0.0 and -0.0 compare equal yet are different input.
uint32_t PointHash(double x, double y) {
  double xy[2] = {x, y};
  return misc_hash(xy, (int)sizeof xy, 0);
}

int auxPrintSupport(void) { return 0; }
int auxInitSupport(void) { return 0; }
