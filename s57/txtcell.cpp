// Text cells: reading and writing the plain-text polygon format of the built-in world map.
#include "s57/txtcell.h"

#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <charconv>
#include <cmath>

#include <cpl_conv.h>
#include <cpl_string.h>

#include "base/rc.h"
#include "s57/s57catalog.h"
#include "s57/s57cell.h"

using namespace s57;

namespace {

constexpr int kDepare = 42;
constexpr int kLndare = 71;
constexpr int kLineMax = 64;  // a line is read up to 63 characters

// Copies the next line at *pos into line (at most 63 characters, trailing blanks, tabs and
// carriage returns dropped) and advances *pos past it; a longer line leaves its rest for the
// next call. 0 at the end of the text, else 1.
int auxTxtLine(const char **pos, char *line) {
  const char *p = *pos;
  if (!p || !*p) return 0;
  const char *end = strchr(p, '\n');
  size_t len = end ? (size_t)(end - p) : strlen(p);
  size_t n = len < (size_t)kLineMax - 1 ? len : (size_t)kLineMax - 1;
  memcpy(line, p, n);
  line[n] = 0;
  *pos = n < len ? p + n : (end ? end + 1 : p + len);
  while (n > 0 && isspace((unsigned char)line[n - 1])) line[--n] = 0;
  return 1;
}

// The value after key when the line begins with key in any letter case, else null.
const char *auxTxtKey(const char *line, const char *key) {
  size_t n = strlen(key);
  return strncasecmp(line, key, n) == 0 ? line + n : nullptr;
}

// A decimal number without regard to the locale; 0 when the text holds none.
double auxTxtNumber(const char *text) { return CPLAtof(text); }

// The plain number at text (an optional minus, digits, a point, an exponent) when a delimiter,
// a blank or the end follows it: *end past it. Anything else is left to the library's parser,
// which gives the same value for the same digits (both round correctly).
bool auxPlainNumber(const char *text, double *v, const char **end) {
  const char *stop = text + strlen(text);
  const std::from_chars_result r = std::from_chars(text, stop, *v);
  if (r.ec != std::errc() || (*r.ptr && *r.ptr != ',' && *r.ptr != ' ' && *r.ptr != '\t')) return false;
  *end = r.ptr;
  return true;
}

void auxCopyName(char *out, size_t size, const char *text) {
  size_t n = strlen(text);
  if (n > size - 1) n = size - 1;
  memcpy(out, text, n);
  out[n] = 0;
}

OGRFeatureDefn *auxClassDefn(int objl) {
  if (!pRegistrar || objl < 0 || objl >= pRegistrar->nDefnCount) return nullptr;
  return pRegistrar->papoDefns[objl];
}

// Appends the feature, growing the object array by 256 entries when full and keeping one null
// entry after the last object. 0 or RC_NO_MEMORY.
int auxAddObject(area_st *area, OGRFeature *feature) {
  if (area->count + 1 >= area->capacity) {
    int cap = area->capacity + 256;
    OGRFeature **grown = (OGRFeature **)realloc(area->objects, (size_t)cap * sizeof *grown);
    if (!grown) return RC_NO_MEMORY;
    memset(grown + area->capacity, 0, (size_t)(cap - area->capacity) * sizeof *grown);
    area->objects = grown;
    area->capacity = cap;
  }
  area->objects[area->count++] = feature;
  area->objects[area->count] = nullptr;
  return 0;
}

int auxFail(area_info_st *cell, int rc) {
  S57CellFreeData(cell);
  return rc;
}

// A text cell's position: finite, longitude within +-180, latitude within +-90.
bool auxTxtPosOk(double x, double y) {
  return std::isfinite(x) && std::isfinite(y) && x >= -180 && x <= 180 && y >= -90 && y <= 90;
}

// TxtLoadRing and TxtLoadObject, noting in *bad a coordinate that is not a position.
OGRLinearRing *auxLoadRing(const char **pos, int count, bool *bad);
OGRFeature *auxLoadObject(const char **pos, int objl, bool *bad);

}  // namespace

OGRLinearRing *TxtLoadRing(const char **pos, int count) {
  bool bad = false;
  return auxLoadRing(pos, count, &bad);
}

OGRFeature *TxtLoadObject(const char **pos, int objl) {
  bool bad = false;
  return auxLoadObject(pos, objl, &bad);
}

namespace {

OGRLinearRing *auxLoadRing(const char **pos, int count, bool *bad) {
  if (!pos || count <= 0) return nullptr;
  OGRLinearRing *ring = new (std::nothrow) OGRLinearRing();
  if (!ring) return nullptr;
  if (ring->setNumPoints(count) != OGRERR_NONE) {
    delete ring;
    return nullptr;
  }
  char line[kLineMax];
  for (int i = 0; i < count; i++) {
    const char *eq;
    if (!auxTxtLine(pos, line) || !(eq = strchr(line, '='))) {
      delete ring;
      return nullptr;
    }
    const char *rest = nullptr;
    double x = 0, y = 0;
    if (!auxPlainNumber(eq + 1, &x, &rest)) {
      char *r = nullptr;
      x = CPLStrtod(eq + 1, &r);
      rest = r;
    }
    while (rest && (*rest == ',' || *rest == ' ' || *rest == '\t')) rest++;
    const char *after = nullptr;
    if (rest && !auxPlainNumber(rest, &y, &after)) y = auxTxtNumber(rest);
    if (!auxTxtPosOk(x, y)) {
      *bad = true;
      delete ring;
      return nullptr;
    }
    ring->setPoint(i, x, y);
  }
  return ring;
}

OGRFeature *auxLoadObject(const char **pos, int objl, bool *bad) {
  if (!pos) return nullptr;
  OGRPolygon *poly = new (std::nothrow) OGRPolygon();
  if (!poly) return nullptr;
  bool complex = false, complete = false, failed = false;
  char line[kLineMax];
  while (!complete && !failed && auxTxtLine(pos, line)) {
    const char *v = auxTxtKey(line, "type=");
    if (v && strncasecmp(v, "complex", 7) == 0) complex = true;
    const char *key = v ? v : line;
    if ((v = auxTxtKey(key, "loops="))) {
      int loops = atoi(v);
      if (!complex || loops <= 0) {
        failed = true;
        break;
      }
      for (int r = 0; r < loops && !failed; r++) {
        const char *k = nullptr;
        while (auxTxtLine(pos, line) && !(k = auxTxtKey(line, "coordinates="))) {
        }
        int n = k ? atoi(k) : 0;
        OGRLinearRing *ring = n > 0 ? auxLoadRing(pos, n, bad) : nullptr;
        if (!ring || poly->addRingDirectly(ring) != OGRERR_NONE) {
          delete ring;
          failed = true;
        }
      }
      complete = !failed;
    } else if ((v = auxTxtKey(key, "coordinates="))) {
      int n = atoi(v);
      OGRLinearRing *ring = !complex && n > 0 ? auxLoadRing(pos, n, bad) : nullptr;
      if (!ring || poly->addRingDirectly(ring) != OGRERR_NONE) {
        delete ring;
        failed = true;
      } else {
        complete = true;
      }
    }
  }
  if (!complete) {
    delete poly;
    return nullptr;
  }
  OGRFeature *feature = new (std::nothrow) OGRFeature(auxClassDefn(objl));
  if (!feature) {
    delete poly;
    return nullptr;
  }
  feature->SetGeometryDirectly(poly);
  return feature;
}

}  // namespace

int TxtCellLoad(area_info_st *cell, const char *text, int keep_degrees) {
  if (!cell || !text) return RC_BAD_ARGUMENT;
  S57LockGuard lock;  // the objects take references on the shared class definitions
  if (!cell->s57) {
    cell->s57 = (area_st *)calloc(1, sizeof(area_st));
    if (!cell->s57) return auxFail(cell, RC_NO_MEMORY);
  }
  area_st *area = cell->s57;
  auxCopyName(cell->name, sizeof cell->name, "WORLD01");
  gt_envelope_st *box = (gt_envelope_st *)malloc(sizeof *box);
  if (!box) return auxFail(cell, RC_NO_MEMORY);
  *box = gt_envelope_st{-180, -90, 180, 90};
  free(cell->envs);
  cell->envs = box;
  cell->env_count = 1;
  cell->scale = 200000000;
  area->depth_unit = 1;
  area->distance_unit = 4;

  // Header: key lines up to the first empty line or the end of the text.
  const char *pos = text;
  char line[kLineMax];
  while (auxTxtLine(&pos, line) && line[0]) {
    const char *v;
    if ((v = auxTxtKey(line, "name="))) {
      auxCopyName(cell->name, sizeof cell->name, v);
    } else if ((v = auxTxtKey(line, "scale="))) {
      double scale = auxTxtNumber(v);
      if (!(scale >= 0 && scale <= INT32_MAX)) return auxFail(cell, RC_MALFORMED);  // text that is no number is 0
      cell->scale = (int32_t)scale;
    } else if ((v = auxTxtKey(line, "min x="))) {
      box->minx = auxTxtNumber(v);
    } else if ((v = auxTxtKey(line, "max x="))) {
      box->maxx = auxTxtNumber(v);
    } else if ((v = auxTxtKey(line, "min y="))) {
      box->miny = auxTxtNumber(v);
    } else if ((v = auxTxtKey(line, "max y="))) {
      box->maxy = auxTxtNumber(v);
    }
  }
  if (!auxTxtPosOk(box->minx, box->miny) || !auxTxtPosOk(box->maxx, box->maxy)) return auxFail(cell, RC_MALFORMED);
  cell->env = *box;
  area->name = cell->name;
  area->path = cell->path;

  // Objects: the sea first, land after it.
  bool bad = false;
  while (OGRFeature *f = auxLoadObject(&pos, area->count == 0 ? kDepare : kLndare, &bad)) {
    if (auxAddObject(area, f) != 0) {
      delete f;
      return auxFail(cell, RC_NO_MEMORY);
    }
  }
  if (bad) return auxFail(cell, RC_MALFORMED);
  free(area->draw_order);
  area->draw_order = (int32_t *)malloc((size_t)(area->count + 1) * sizeof(int32_t));
  if (!area->draw_order) return auxFail(cell, RC_NO_MEMORY);
  for (int i = 0; i < area->count; i++) area->draw_order[i] = i;
  area->draw_count = area->count;

  int rc = 0;
  if (!keep_degrees && area->count > 0) rc = S57CellTransform(area, 0, 1, nullptr);
  if (rc == 0 && area->count > 0) rc = S57ObjArrEnvelope(area->objects, nullptr, area->count, &area->env, nullptr);
  if (rc != 0) return auxFail(cell, rc);
  return 0;
}

namespace {

int auxWriteRing(FILE *f, const OGRLinearRing *ring) {
  int n = ring ? ring->getNumPoints() : 0;
  if (fprintf(f, "coordinates=%d\n", n) < 0) return RC_BAD_ARGUMENT;
  for (int i = 0; i < n; i++) {
    // %.6f in the C locale whatever the program's locale is.
    char x[64], y[64];
    CPLsnprintf(x, sizeof x, "%.6f", ring->getX(i));
    CPLsnprintf(y, sizeof y, "%.6f", ring->getY(i));
    if (fprintf(f, "%d=%s,%s\n", i + 1, x, y) < 0) return RC_BAD_ARGUMENT;
  }
  return 0;
}

}  // namespace

int TxtCellSave(area_info_st *cell, const char *path) {
  if (!cell || !path || !cell->s57) return RC_BAD_ARGUMENT;
  area_st *area = cell->s57;
  FILE *f = fopen(path, "wb");
  if (!f) return RC_FILE;
  int present = 0;
  for (int i = 0; i < area->count; i++)
    if (area->objects[i]) present++;
  bool bad = fprintf(f, "[header]\nobjects=%d\n\n", present) < 0;
  for (int i = 0; i < area->count && !bad; i++) {
    OGRFeature *o = area->objects[i];
    OGRGeometry *g = o ? o->GetGeometryRef() : nullptr;
    if (!g || wkbFlatten(g->getGeometryType()) != wkbPolygon) continue;
    OGRPolygon *p = static_cast<OGRPolygon *>(g);
    int holes = p->getNumInteriorRings();
    int n = i + 1;
    if (fprintf(f, "[object %d]\n", n) < 0) bad = true;
    if (holes == 0) {
      if (fprintf(f, "type=polygon\n") < 0) bad = true;
    } else if (fprintf(f, "type=complex polygon\nloops=%d\n\n[object %d-loop %d]\n", holes + 1, n, 1) < 0) {
      bad = true;
    }
    if (!bad && auxWriteRing(f, p->getExteriorRing()) != 0) bad = true;
    for (int k = 0; k < holes && !bad; k++) {
      if (fprintf(f, "\n[object %d-loop %d]\n", n, k + 2) < 0 || auxWriteRing(f, p->getInteriorRing(k)) != 0)
        bad = true;
    }
    if (!bad && fprintf(f, "\n") < 0) bad = true;
  }
  if (fflush(f) != 0 || ferror(f)) bad = true;
  if (fclose(f) != 0) bad = true;
  return bad ? RC_FILE : 0;
}
