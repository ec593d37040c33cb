// Navigation-aid table of a loaded cell: records by position, buoy and beacon symbols, lights, short names and light descriptions.
#include "s57/navaid.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/hash.h"
#include "base/rc.h"
#include "s57/ogr_feature.h"
#include "s57/ogr_geometry.h"
#include "s57/s57cell.h"

using namespace s57;

// Keeps a table for an area in which navigation objects at the same position normally share a
// record. NavaidsCellInit must run first; NavaidAdd then finds or creates the record through hash
// chains and lets NavaidAddObj fill it by object class. Structures give symbol and short name,
// lights give flare, colour, sector and description. NavaidsGridTransform turns the stored
// Mercator positions into grid positions. Records refer to objects by their index in the area, so
// that list must keep its order.
const char *const arrAbbrLitchr[28] = {
    nullptr, "F",    "Fl",    "LFl",   "QFl",   "VQFl",  "UQFl",  "Iso",   "Occ",   "IQFl",
    "IVQFl", "IUQFl", "Mo",   "FFl",   "FlLFl", "OccFl", "FLFl",  nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, "QFlLFl", "VQFlLFl", "UQFlLFl"};

// Gives the kind bit for a class, or 0 if the table ignores it. Structure and carried classes also
// need a case in NavaidAddObj; landmarks are finished in NavaidAdd.
int NavaidType(int objl) {
  switch (objl) {
    case 5: case 6: case 7: case 8: case 9:
    case 14: case 15: case 16: case 17: case 18: case 19:
      return NAVAID_KIND_STRUCTURE;
    case 39: case 58: case 75: case 101: case 103: case 113: case 144:
      return NAVAID_KIND_CARRIED;
    case 12: case 35: case 71: case 74: case 76: case 77: case 84:
    case 87: case 90: case 98: case 102: case 105: case 122: case 125:
      return NAVAID_KIND_LANDMARK;
    default:
      return 0;
  }
}

// ---- Attribute access by acronym; an unset field counts as absent ----

static int fieldOf(OGRFeature *obj, const char *acr) {
  int i = obj->GetFieldIndex(acr);
  if (i < 0 || i >= obj->GetFieldCount() || !obj->IsFieldSet(i)) return -1;
  return i;
}

// On false the output may still hold the caller's preset, which serves as the default. A list
// gives its first element.
static bool attrInt(OGRFeature *obj, const char *acr, int *out) {
  int i = fieldOf(obj, acr);
  if (i < 0) return false;
  OGRFieldDefn *fd = obj->GetFieldDefnRef(i);
  if (fd && fd->GetType() == OFTIntegerList) {
    int n = 0;
    const int *v = obj->GetFieldAsIntegerList(i, &n);
    if (!v || n < 1) return false;
    *out = v[0];
    return true;
  }
  if (fd && fd->GetType() == OFTString) {
    const char *s = obj->GetFieldAsString(i);
    if (!s || !*s) return false;
  }
  *out = obj->GetFieldAsInteger(i);
  return true;
}

static bool attrReal(OGRFeature *obj, const char *acr, double *out) {
  int i = fieldOf(obj, acr);
  if (i < 0) return false;
  OGRFieldDefn *fd = obj->GetFieldDefnRef(i);
  if (fd && fd->GetType() == OFTString) {
    const char *s = obj->GetFieldAsString(i);
    if (!s || !*s) return false;
  }
  double v = obj->GetFieldAsDouble(i);
  if (!isfinite(v)) return false;
  *out = v;
  return true;
}

// Up to max values of a list attribute (an integer list, a single integer or a text "1,3").
static int attrList(OGRFeature *obj, const char *acr, int *out, int max) {
  int i = fieldOf(obj, acr);
  if (i < 0) return 0;
  OGRFieldDefn *fd = obj->GetFieldDefnRef(i);
  if (!fd) return 0;
  int n = 0;
  if (fd->GetType() == OFTIntegerList) {
    int count = 0;
    const int *v = obj->GetFieldAsIntegerList(i, &count);
    for (int k = 0; v && k < count && n < max; k++) out[n++] = v[k];
  } else if (fd->GetType() == OFTString) {
    const char *s = obj->GetFieldAsString(i);
    while (s && *s && n < max) {
      char *end;
      long v = strtol(s, &end, 10);
      if (end == s) break;
      out[n++] = (int)v;
      // One character of any kind is taken as the separator. "1,3" gives 1 and 3, while "1,,3"
      // gives only 1, because strtol finds no number at the second comma.
      s = *end ? end + 1 : end;
    }
  } else if (fd->GetType() == OFTInteger) {
    out[n++] = obj->GetFieldAsInteger(i);
  }
  return n;
}

static const char *attrText(OGRFeature *obj, const char *acr) {
  int i = fieldOf(obj, acr);
  if (i < 0) return nullptr;
  const char *s = obj->GetFieldAsString(i);
  return s && *s ? s : nullptr;
}

// ---- Table ----

int NavaidsCellInit(area_st *area, int count) {
  if (!area) return RC_BAD_ARGUMENT;
  navaid_table_st *t = (navaid_table_st *)calloc(1, sizeof(*t));
  if (!t) return RC_NO_MEMORY;
  // calloc leaves 0, which is a valid record index, so empty chains and the missing last record
  // are marked with -1.
  for (int i = 0; i < NAVAID_BUCKETS; i++) t->buckets[i] = -1;
  t->last = -1;
  if (count > 0) {
    t->records = (navaid_st *)calloc((size_t)count, sizeof(navaid_st));
    if (!t->records) {
      free(t);
      return RC_NO_MEMORY;
    }
    t->capacity = count;
  }
  area->navaids = t;
  return 0;
}

int NavaidsCellFree(area_st *area) {
  if (!area || !area->navaids) return RC_BAD_ARGUMENT;
  free(area->navaids->records);
  free(area->navaids);
  area->navaids = nullptr;
  return 0;
}

// Hashes the bytes of both coordinates. The mask works only while NAVAID_BUCKETS is a power of
// two.
static uint32_t bucketOf(double lon, double lat) {
  double xy[2] = {lon, lat};
  return misc_hash(xy, (int)sizeof xy, 0) & (NAVAID_BUCKETS - 1);
}

// Short name of a buoy or beacon from its OBJNAM (see the header of the table).
static void shortName(navaid_st *rec, const char *objnam) {
  char text[64];
  if (misc_latin1_to_utf8(objnam, text, sizeof text) || !text[0]) return;
  int len = (int)strlen(text);
  int start = len, chars = 0, nondigits = 0;
  int i = len - 1;
  // Walks back from the end, moving start to the front of each word it passes. A word may have at
  // most 4 bytes, of which at most 3 are not digits; one beyond that ends the walk. "Buoy 12A"
  // stops inside Buoy and gives 12A, while "Northern" gives an empty name. A letter outside ASCII
  // counts once for each UTF-8 byte.
  for (; i >= 0; i--) {
    char c = text[i];
    if (c == '"') continue;
    if (c == ' ' || c == '-') {
      start = i + 1;
      chars = nondigits = 0;
      continue;
    }
    if (chars == 4) break;
    int nd = nondigits + ((c < '0' || c > '9') ? 1 : 0);
    if (nd == 4) break;
    chars++;
    nondigits = nd;
  }
  // When no word stopped the walk, the whole text is the name: "N 12" becomes N12, as spaces and
  // quotes are dropped, while a hyphen stays.
  if (i < 0) start = 0;
  char out[NAVAID_NAME_MAX + 1];
  int n = 0;
  for (int k = start; k < len; k++) {
    char c = text[k];
    if (n == NAVAID_NAME_MAX) {
      rec->short_name[0] = 0;
      rec->short_name_len = 0;
      return;
    }
    if (c == ' ' || c == '"') continue;
    out[n++] = c;
  }
  out[n] = 0;
  memcpy(rec->short_name, out, (size_t)n + 1);
  rec->short_name_len = n;
}

static int lateralColours(OGRFeature *obj, int *c1, int *c2) {
  int colours[8];
  int n = attrList(obj, "COLOUR", colours, 8);
  *c1 = n > 0 ? colours[0] : 0;
  *c2 = n > 1 ? colours[1] : 0;
  return n;
}

// Goes by the colours first, then by CATLAM, and falls back to 72. The object's own MARSYS counts
// only when it is 1 or 2; otherwise the area's value is used.
static int buoyLateral(area_st *area, OGRFeature *obj) {
  int marsys = 0;
  if (!attrInt(obj, "MARSYS", &marsys) || (marsys != 1 && marsys != 2)) marsys = area->marsys;
  bool a = marsys == 1, b = marsys == 2;
  int shape = 0;
  attrInt(obj, "BOYSHP", &shape);
  int c1, c2;
  int n = lateralColours(obj, &c1, &c2);
  int col = -1;  // 0 green, 1 red, 2 green-red, 3 red-green
  if (n == 1 && c1 == 4) col = 0;
  else if (n == 1 && c1 == 3) col = 1;
  else if (n > 1 && c1 == 4 && c2 == 3) col = 2;
  else if (n > 1 && c1 == 3 && c2 == 4) col = 3;
  if (col >= 0) {
    static const int conical[4] = {63, 59, 65, 61};
    static const int can[4] = {58, 62, 60, 64};
    if (shape == 1) return conical[col];
    if (shape == 2) return can[col];
    // For other shapes the region decides: under MARSYS 1 green takes the symbol of shape 1, under
    // MARSYS 2 red does. A red buoy of shape 4 under MARSYS 1 has col 1 and gets 62.
    switch (col) {
      case 0: return a ? 63 : 58;
      case 1: return b ? 59 : 62;
      case 2: return a ? 65 : 60;
      default: return b ? 61 : 64;
    }
  }
  int catlam = 0;
  if (attrInt(obj, "CATLAM", &catlam) && catlam >= 1 && catlam <= 4) {
    static const int iala_a[4] = {62, 63, 64, 65};
    static const int other[4] = {58, 59, 60, 61};
    return a ? iala_a[catlam - 1] : other[catlam - 1];
  }
  return 72;
}

// Unlike with buoys, known colours choose the symbol whatever the region is. Shape 3 or 4 only
// switches to the tower set.
static int beaconLateral(area_st *area, OGRFeature *obj) {
  int marsys = 0;
  if (!attrInt(obj, "MARSYS", &marsys) || (marsys != 1 && marsys != 2)) marsys = area->marsys;
  bool a = marsys == 1;
  int shape = 0;
  attrInt(obj, "BCNSHP", &shape);
  bool tower = shape == 3 || shape == 4;
  int c1, c2;
  int n = lateralColours(obj, &c1, &c2);
  int col = -1;
  if (n == 1 && c1 == 4) col = 0;
  else if (n == 1 && c1 == 3) col = 1;
  else if (n > 1 && c1 == 4 && c2 == 3) col = 2;
  else if (n > 1 && c1 == 3 && c2 == 4) col = 3;
  static const int plain[4] = {77, 78, 79, 80};
  static const int towers[4] = {85, 86, 87, 88};
  if (col >= 0) return tower ? towers[col] : plain[col];
  int catlam = 0;
  if (attrInt(obj, "CATLAM", &catlam) && catlam >= 1 && catlam <= 4) {
    static const int ord_a[4] = {1, 0, 3, 2};  // CATLAM 1..4 -> green-first order index under IALA A
    static const int ord_b[4] = {0, 1, 2, 3};
    // CATLAM 1 under MARSYS 1 gives index 1, so 78, or 86 for a tower; otherwise it gives index 0,
    // so 77 or 85.
    int k = a ? ord_a[catlam - 1] : ord_b[catlam - 1];
    return tower ? towers[k] : plain[k];
  }
  return 83;
}

// Returns current, the symbol the record already has, when the class needs a CATCAM that is
// missing or out of range. CATCAM 1 to 4 map to 90 to 93 for beacons and 66 to 69 for buoys.
static int structureSymbol(area_st *area, OGRFeature *obj, int objl, int current) {
  int v = 0;
  switch (objl) {
    case 5:  // BCNCAR
      if (attrInt(obj, "CATCAM", &v) && v >= 1 && v <= 4) return 89 + v;
      return current;
    case 6: return 82;   // BCNISD
    case 7: return beaconLateral(area, obj);
    case 8: return 81;   // BCNSAW
    case 9:  // BCNSPP
      return attrInt(obj, "BCNSHP", &v) && (v == 3 || v == 4) ? 89 : 83;
    case 14:  // BOYCAR
      if (attrInt(obj, "CATCAM", &v) && v >= 1 && v <= 4) return 65 + v;
      return current;
    case 15: return 72;  // BOYINB
    case 16: return 71;  // BOYISD
    case 17: return buoyLateral(area, obj);
    case 18: return 70;  // BOYSAW
    case 19:  // BOYSPP
      if (attrInt(obj, "BOYSHP", &v)) {
        if (v == 4 || v == 5) return 74;
        if (v == 7) return 75;
        if (v == 3) return 73;
      }
      return 72;
    default:
      return current;
  }
}

// Fills the next light slot; lights beyond NAVAID_MAX_LIGHTS are dropped. The record's kinds must
// be up to date before the call, since they decide how CATLIT is treated.
static void addLight(navaid_st *rec, OGRFeature *obj, int index) {
  int n = rec->light_count;
  if (n >= NAVAID_MAX_LIGHTS) return;
  navaid_light_st *l = &rec->lights[n];
  memset(l, 0, sizeof *l);
  l->object = index;
  int colours[8], catlit[16], litvis[8];
  int ncol = attrList(obj, "COLOUR", colours, 8);
  int ncat = attrList(obj, "CATLIT", catlit, 16);
  int nvis = attrList(obj, "LITVIS", litvis, 8);
  int litchr = 0;
  bool has_litchr = attrInt(obj, "LITCHR", &litchr);
  const char *siggrp = attrText(obj, "SIGGRP");
  double sigper = 0, s1 = 0, s2 = 0, orient = 0, valnmr = 0;
  attrReal(obj, "SIGPER", &sigper);
  bool has_s1 = attrReal(obj, "SECTR1", &s1), has_s2 = attrReal(obj, "SECTR2", &s2);
  bool has_orient = attrReal(obj, "ORIENT", &orient);
  l->range = attrReal(obj, "VALNMR", &valnmr) ? (float)valnmr : 0.2f;
  bool sector = false;
  // Two sector limits take precedence over ORIENT. A lone ORIENT becomes a sector one degree wide,
  // 90 giving 89.5 to 90.5; values are not wrapped, so 0 gives a start of -0.5.
  if (has_s1 && has_s2) {
    l->sector_start = (float)s1;
    l->sector_end = (float)s2;
    sector = true;
  } else if (has_orient) {
    l->sector_start = (float)(orient - 0.5);
    l->sector_end = (float)(orient + 0.5);
    sector = true;
  }
  if (sector) {
    l->flags |= NAVAID_LIGHT_SECTOR;
    rec->flags |= NAVAID_HAS_SECTOR;
    if (l->range > rec->max_range) rec->max_range = l->range;
  }
  for (int k = 0; k < nvis; k++)
    if (litvis[k] == 7 || litvis[k] == 8) l->flags |= NAVAID_LIGHT_OBSCURED;
  const char *letter = "";
  // Only the first colour counts. One without a case here leaves colour at 0, gets flare 96 and
  // adds no letter to the text.
  switch (ncol > 0 ? colours[0] : 0) {
    case 1: l->flare = 97; l->colour = 48; letter = "W "; break;
    case 3: l->flare = 95; l->colour = 44; letter = "R "; break;
    case 4: l->flare = 94; l->colour = 45; letter = "G "; break;
    case 6: l->flare = 96; l->colour = 46; letter = "Y "; break;
    default: l->flare = 96; break;
  }
  // With no buoy or beacon on the record, a light that has CATLIT is marked as a category light
  // and the description is emptied. NavaidAddObj redoes it once a structure joins the record.
  if (!(rec->kinds & NAVAID_KIND_STRUCTURE) && ncat > 0) {
    l->flags |= NAVAID_LIGHT_CATEGORY;
    rec->flags |= NAVAID_CAT_LIGHT;
    for (int k = 0; k < ncat; k++)
      if (catlit[k] == 8 || catlit[k] == 11) l->flare = 98;
    rec->desc[0] = 0;
    // Only the first light of a record gets a description; a second one clears it in the branch
    // below. Red, Fl, group (2) and period 10 give "[R Fl(2) 10s]".
    rec->desc_len = 0;
  } else if (n == 0 && has_litchr && litchr > 0 && litchr < 28 && arrAbbrLitchr[litchr]) {
    const char *group = siggrp ? siggrp : "";
    if (!strcmp(group, "()") || !strcmp(group, "(1)")) group = "";
    char text[96];
    if ((float)sigper != 0.0f)
      snprintf(text, sizeof text, "[%s%s%s %.0fs]", letter, arrAbbrLitchr[litchr], group, (double)(float)sigper);
    else
      snprintf(text, sizeof text, "[%s%s%s]", letter, arrAbbrLitchr[litchr], group);
    text[NAVAID_DESC_MAX] = 0;
    memcpy(rec->desc, text, strlen(text) + 1);
    rec->desc_len = (int32_t)strlen(rec->desc);
  } else {
    rec->desc[0] = 0;
    rec->desc_len = 0;
  }
  rec->light_count = n + 1;
}

int NavaidAddObj(area_st *area, navaid_st *rec, int index) {
  if (!area || !rec || !area->objects || index < 0 || index >= area->count) return RC_BAD_ARGUMENT;
  OGRFeature *obj = area->objects[index];
  if (!obj || !obj->GetDefnRef()) return RC_BAD_ARGUMENT;
  int objl = obj->GetDefnRef()->GetOBJL();
  switch (objl) {
    case 5: case 6: case 7: case 8: case 9:
    case 14: case 15: case 16: case 17: case 18: case 19: {
      rec->structure = index;
      rec->symbol = structureSymbol(area, obj, objl, rec->symbol);
      if (!(rec->flags & NAVAID_SHARED)) {
        const char *name = attrText(obj, "OBJNAM");
        if (name) shortName(rec, name);
      }
      // The record's lights were worked out before the structure came. Their object indexes are
      // saved, the slots emptied and the flag cleared, then each is added again, now with the
      // structure bit set in kinds. The recursion is one level deep, because only lights are
      // replayed.
      if (rec->flags & NAVAID_CAT_LIGHT) {
        int saved[NAVAID_MAX_LIGHTS];
        int n = rec->light_count;
        for (int i = 0; i < n; i++) saved[i] = rec->lights[i].object;
        memset(rec->lights, 0, sizeof rec->lights);
        rec->light_count = 0;
        rec->flags &= (uint16_t)~NAVAID_CAT_LIGHT;
        for (int i = 0; i < n; i++) NavaidAddObj(area, rec, saved[i]);
      }
      return 0;
    }
    case 39: rec->daymar = index; return 0;
    case 58: rec->fogsig = index; return 0;
    case 101: rec->radrfl = index; return 0;
    case 103: rec->rtpbcn = index; return 0;
    case 113: rec->retrfl = index; return 0;
    case 144: rec->topmar = index; return 0;
    case 75: addLight(rec, obj, index); return 0;
    default: return 0;
  }
}

// Takes point objects only, and their coordinates must match exactly to share a record.
// RC_NOT_FOUND means that the class does not belong in the table.
int NavaidAdd(area_info_st *cell, int index) {
  area_st *area = cell ? cell->s57 : nullptr;
  if (!area || !area->navaids || !area->objects || index < 0 || index >= area->count) return RC_BAD_ARGUMENT;
  OGRFeature *obj = area->objects[index];
  if (!obj || !obj->GetDefnRef()) return RC_BAD_ARGUMENT;
  OGRGeometry *geom = obj->GetGeometryRef();
  if (!geom || wkbFlatten(geom->getGeometryType()) != wkbPoint) return RC_BAD_ARGUMENT;
  int kind = NavaidType(obj->GetDefnRef()->GetOBJL());
  if (!kind) return RC_NOT_FOUND;
  const OGRPoint *pt = (const OGRPoint *)geom;
  double lon = pt->getX(), lat = pt->getY();
  navaid_table_st *t = area->navaids;

  int found = -1;
  if (t->last >= 0 && t->records[t->last].lon == lon && t->records[t->last].lat == lat) found = t->last;
  uint32_t h = bucketOf(lon, lat);
  if (found < 0)
    for (int r = t->buckets[h]; r >= 0; r = t->records[r].chain_next)
      if (t->records[r].lon == lon && t->records[r].lat == lat) {
        found = r;
        break;
      }
  uint16_t flags = 0;
  bool structural = kind == NAVAID_KIND_STRUCTURE || kind == NAVAID_KIND_LANDMARK;
  // A second structure or landmark at a position gets a record of its own, marked as shared,
  // instead of replacing the first. New records go to the front of the chain, so lights added
  // later join the newest one.
  if (found >= 0 && structural &&
      (t->records[found].kinds & (NAVAID_KIND_STRUCTURE | NAVAID_KIND_LANDMARK))) {
    flags = NAVAID_SHARED;
    if (kind == NAVAID_KIND_STRUCTURE && (t->records[found].kinds & NAVAID_KIND_STRUCTURE))
      flags |= NAVAID_SECOND;
    found = -1;
  }
  navaid_st *rec;
  if (found < 0) {
    if (t->count >= t->capacity) {
      // Growth may move the records, so do not keep a navaid_st pointer across NavaidAdd. The
      // chains hold indexes and survive the move.
      navaid_st *grown = (navaid_st *)realloc(t->records, sizeof(navaid_st) * (size_t)(t->capacity + 1));
      if (!grown) return RC_NO_MEMORY;
      memset(&grown[t->capacity], 0, sizeof(navaid_st));
      t->records = grown;
      t->capacity++;
    }
    int r = t->count++;
    rec = &t->records[r];
    memset(rec, 0, sizeof *rec);
    rec->cell = cell;
    rec->lon = lon;
    rec->lat = lat;
    double phi = lat * M_PI / 180.0;
    rec->mx = lon * M_PI / 180.0;
    // Mercator northing in radians: 0 at the equator, about 0.881 at 45 degrees. The latitude has
    // to lie strictly between -90 and 90 for a finite result.
    rec->my = 0.5 * log((1 + sin(phi)) / (1 - sin(phi)));
    t->last = r;
    rec->chain_next = t->buckets[h];
    t->buckets[h] = r;
  } else {
    rec = &t->records[found];
  }
  rec->kinds |= (uint16_t)kind;
  rec->flags |= flags;
  if (kind == NAVAID_KIND_LANDMARK) {
    rec->landmark = index;
    return 0;
  }
  return NavaidAddObj(area, rec, index);
}

// Starts from mx and my each time, so repeated calls do not add up. Records added later have grid
// position 0 until the next call.
int NavaidsGridTransform(area_st *area, const trans_st *trans) {
  if (!area || !trans) return RC_BAD_ARGUMENT;
  navaid_table_st *t = area->navaids;
  if (!t) return 0;
  for (int i = 0; i < t->count; i++) {
    navaid_st *r = &t->records[i];
    r->gx = trans->a * r->mx + trans->b * r->my + trans->c;
    r->gy = trans->d * r->mx + trans->e * r->my + trans->f;
  }
  return 0;
}
