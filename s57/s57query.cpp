// Object query of a vector cell at a point (text records and HTML page), and the HTML pages of a raster chart and of a position without chart.
#include "s57/s57query.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/hash.h"
#include "base/rc.h"
#include "base/units.h"
#include "charts/bsb.h"
#include "s57/navaid.h"
#include "s57/ogr_feature.h"
#include "s57/ogr_geometry.h"
#include "s57/printschema.h"
#include "s57/s57catalog.h"
#include "s57/s57cell.h"
#include "s57/s57geo.h"

using namespace s57;

// Answers a point query on a vector cell with attribute records or an HTML page, and builds the
// pages for raster charts and for positions without a chart. S57QueryLLEx converts the position to
// chart coordinates, tests navigation aids first and the other objects after them, and passes hits
// to S57ObjPrint or S57ObjPrintHtml, which collect them in one result. S57QueryCombineHtml then
// joins the HTML blocks under a position row. The result belongs to the caller, who empties it
// with S57FreeObjSetPrint and then frees the struct itself.
#define REPLACE_MARK "<!--REPLACE-->"
#define M_NPUB 305
static const int kSoundg = 129;

// Public web map for the position link; the query form below is fixed.
static const char *const kMapService = "https://maps.google.com/";

// Positive when the added record has the higher geometry kind: an area (3) added next to a point
// (1) gives 2. auxOHtmlCMP has the opposite sense and is positive when the existing block has the
// higher priority.
int auxOSetCMP(const void *existing, const void *added, void *) {
  return ((const obj_print_st *)added)->geom_kind - ((const obj_print_st *)existing)->geom_kind;
}

int auxOHtmlCMP(const void *existing, const void *added, void *) {
  return ((const obj_html_st *)existing)->priority - ((const obj_html_st *)added)->priority;
}

// Zeroed memory is a valid empty result, and the comparison functions must be in place before the
// first insertion.
static oset_print_st *newResult(void) {
  oset_print_st *r = (oset_print_st *)calloc(1, sizeof(*r));
  if (!r) return nullptr;
  r->objs.insert_cmp = auxOSetCMP;
  r->htmls.insert_cmp = auxOHtmlCMP;
  return r;
}

// ---- Freeing ----

int S57FreeAttrPrint(attr_print_st *pair) {
  if (!pair) return RC_BAD_ARGUMENT;
  // The name is freed when the flag marks it as owned; the value is owned in either case.
  if (pair->flags & OPRINT_OWN_NAME) free(pair->name);
  free(pair->value);
  // Zeroing drops the freed pointers, so a repeated call has nothing left to free.
  memset(pair, 0, sizeof *pair);
  return 0;
}

int S57FreeObjPrint(obj_print_st *record) {
  if (!record) return RC_BAD_ARGUMENT;
  for (int i = 0; i < record->pair_count; i++) S57FreeAttrPrint(&record->pairs[i]);
  free(record->pairs);
  if (record->flags & OPRINT_OWN_NAME) free(record->class_name);
  memset(record, 0, sizeof *record);
  return 0;
}

int S57FreeObjHtml(obj_html_st *record) {
  if (!record) return RC_BAD_ARGUMENT;
  free(record->text.text);
  memset(record, 0, sizeof *record);
  return 0;
}

// Releases what the result holds but not the struct, which the callers in this code free right
// afterwards.
int S57FreeObjSetPrint(oset_print_st *result) {
  if (!result) return RC_BAD_ARGUMENT;
  obj_print_st *objs = (obj_print_st *)result->objs.items;
  for (int i = 0; i < result->objs.count; i++) S57FreeObjPrint(&objs[i]);
  free(result->objs.items);
  obj_html_st *htmls = (obj_html_st *)result->htmls.items;
  for (int i = 0; i < result->htmls.count; i++) S57FreeObjHtml(&htmls[i]);
  free(result->htmls.items);
  free(result->page.text);
  free(result->pub_link);
  memset(result, 0, sizeof *result);
  return 0;
}

// ---- Hit test ----

// box: the geometry's envelope kept from loading, null to compute it here.
static int hitTest(OGRFeature *obj, double x, double y, double tol, bool prefilter, const OGREnvelope *box) {
  OGRGeometry *g = obj->GetGeometryRef();
  if (!g) return RC_NOT_FOUND;
  int kind = wkbFlatten(g->getGeometryType());
  if (prefilter && (kind == wkbPoint || kind == wkbLineString || kind == wkbPolygon)) {
    OGREnvelope e{0, 0, 0, 0};
    if (box)
      e = *box;
    else
      g->getEnvelope(&e);
    // A point outside the envelope widened by the tolerance cannot hit, so the exact test is
    // skipped. With MinX 1.0 and a tolerance of 0.1, x = 0.85 is rejected and x = 0.95 goes on.
    if (x < e.MinX - tol || x > e.MaxX + tol || y < e.MinY - tol || y > e.MaxY + tol) return 0;
  }
  switch (kind) {
    case wkbPolygon: {
      if (OGRPointInPolygon(g, 0, x, y) == 1) return 1;
      OGRFeatureDefn *d = obj->GetDefnRef();
      // For classes that S57ObjIsCatOne accepts, a point must lie inside the area; for the rest,
      // being within the tolerance of the outer ring is enough.
      if (d && S57ObjIsCatOne(d->GetOBJL())) return 0;
      const OGRLinearRing *ring = ((OGRPolygon *)g)->getExteriorRing();
      return ring && OGRPointNearLine(ring, x, y, tol) == 1 ? 1 : 0;
    }
    case wkbLineString: {
      // Soundings are read as one 3-D line through all depths: only its points are objects.
      OGRFeatureDefn *d = obj->GetDefnRef();
      if (d && d->GetOBJL() == kSoundg) {
        const OGRLineString *l = (const OGRLineString *)g;
        for (int i = 0; i < l->getNumPoints(); i++) {
          double dx = l->getX(i) - x, dy = l->getY(i) - y;
          // Comparing squares saves the square root. The comparison is strict, so a zero tolerance
          // hits no sounding.
          if (dx * dx + dy * dy < tol * tol) return 1;
        }
        return 0;
      }
      return OGRPointNearLine(g, x, y, tol) == 1 ? 1 : 0;
    }
    case wkbPoint:
      return OGRPointNearPoint(g, x, y, tol) == 1 ? 1 : 0;
    default:
      return 0;
  }
}

// Tests one object without the envelope shortcut: 1 for a hit, 0 for a miss, or an error code.
int S57ObjWantPrint(int index, area_st *area, double x, double y, double tolerance) {
  if (!area || !area->objects || index < 0 || index >= area->count || !area->objects[index]) return RC_BAD_ARGUMENT;
  return hitTest(area->objects[index], x, y, tolerance, false, nullptr);
}

// ---- Text records ----

static int recordId(OGRFeature *obj, char *out, int size) {
  int f = obj->GetFieldIndex("RCID");
  if (f < 0 || !obj->IsFieldSet(f)) return RC_NOT_FOUND;
  snprintf(out, (size_t)size, "%d", obj->GetFieldAsInteger(f));
  return 0;
}

static int addPair(obj_print_st *rec, int *cap, const char *name, const char *value) {
  if (rec->pair_count == *cap) {
    int ncap = *cap ? *cap * 2 : 8;
    // The capacity goes 8, 16, 32 and is held by the caller, since the record does not store it.
    // If realloc fails, the old array is still in the record for S57FreeObjPrint to release.
    attr_print_st *grown = (attr_print_st *)realloc(rec->pairs, sizeof(attr_print_st) * (size_t)ncap);
    if (!grown) return RC_NO_MEMORY;
    rec->pairs = grown;
    *cap = ncap;
  }
  attr_print_st *p = &rec->pairs[rec->pair_count];
  memset(p, 0, sizeof *p);
  p->name = strdup(name);
  p->value = strdup(value);
  // The pair is not counted until both copies exist, so a half-filled slot is freed here and
  // ignored when the record is freed.
  if (!p->name || !p->value) {
    free(p->name);
    free(p->value);
    return RC_NO_MEMORY;
  }
  p->flags = OPRINT_OWN_NAME;
  rec->pair_count++;
  return 0;
}

int S57ObjPrint(int index, area_st *area, conf_st *conf, int sub, oset_print_st *result) {
  if (!area || !conf || !result || !area->objects || index < 0 || index >= area->count) return RC_BAD_ARGUMENT;
  OGRFeature *obj = area->objects[index];
  if (!obj || !obj->GetDefnRef()) return RC_BAD_ARGUMENT;
  OGRGeometry *g = obj->GetGeometryRef();
  if (!g) return RC_NOT_FOUND;
  int kind;
  switch (wkbFlatten(g->getGeometryType())) {
    case wkbPoint: kind = 1; break;
    case wkbLineString: kind = 2; break;
    case wkbPolygon: kind = 3; break;
    default: return RC_BAD_ARGUMENT;
  }
  int objl = obj->GetDefnRef()->GetOBJL();
  // A class the catalogue cannot describe gets no record.
  const char *desc = pRegistrar && pRegistrar->IsClass(objl) ? pRegistrar->GetDescription(objl) : nullptr;
  if (!desc) return RC_BAD_ARGUMENT;
  bool ids = conf->chart_flags & 0x2;
  int slots = obj->GetDefnRef()->GetFieldCount() + (ids ? 2 : 0);
  if (slots <= 0) return RC_NOT_FOUND;
  obj_print_st rec;
  memset(&rec, 0, sizeof rec);
  rec.geom_kind = kind;
  rec.flags = OPRINT_OWN_NAME | (sub ? OPRINT_SUB : 0);
  if (!(rec.class_name = strdup(desc))) return RC_NO_MEMORY;
  int cap = 0;
  char name[64], value[512];
  for (int f = 0; f < slots; f++) {
    // A field that does not convert to text is left out, and the record goes on with the next one.
    if (S57QueryField2String(conf, area, obj, f, name, sizeof name, value, sizeof value, 0)) continue;
    if (addPair(&rec, &cap, name, value)) goto nomem;
  }
  if (ids) {
    if (recordId(obj, value, sizeof value) == 0 && addPair(&rec, &cap, "RCID", value)) goto nomem;
    snprintf(value, sizeof value, "%d", index);
    if (addPair(&rec, &cap, "ARRID", value)) goto nomem;
  }
  // On success the strings belong to the result and are released by S57FreeObjSetPrint; on failure
  // they are still owned here and freed below.
  if (obj_set_insert(&result->objs, sizeof(obj_print_st), &rec, nullptr)) goto nomem;
  return 0;
nomem:
  S57FreeObjPrint(&rec);
  return RC_NO_MEMORY;
}

// ---- HTML blocks ----

static const char *titleColour(const conf_st *conf) {
  return conf->palette_index == 1 ? "bgcolor=\"#8899cc\"" : "bgcolor=\"#ddefff\"";
}

int S57ObjPrintHtml(int index, area_st *area, conf_st *conf, int sub, oset_print_st *result, int *prio) {
  if (!area || !conf || !result || !area->objects || index < 0 || index >= area->count) return RC_BAD_ARGUMENT;
  OGRFeature *obj = area->objects[index];
  if (!obj || !obj->GetDefnRef()) return RC_BAD_ARGUMENT;
  int objl = obj->GetDefnRef()->GetOBJL();
  const char *desc = pRegistrar && pRegistrar->IsClass(objl) ? pRegistrar->GetDescription(objl) : nullptr;
  if (!desc) return RC_BAD_ARGUMENT;
  if (!obj->GetGeometryRef()) return RC_NOT_FOUND;
  // The print schema is indexed by class code. Classes without an entry produce no HTML block,
  // even though S57ObjPrint can still list them.
  s57_schema_obj_st *e = objl >= 0 && objl < S57Schema.count ? S57Schema.objs[objl] : nullptr;
  if (!e) return RC_NOT_FOUND;
  // A nonzero priority from the caller overrides the schema's, which lets the parts of a
  // navigation aid sort together with their main object.
  int priority = prio && *prio ? *prio : e->prio;
  astr_st t;
  memset(&t, 0, sizeof t);
  int bad = 0;
  // Remembers a failure and lets the building go on, so one check at the end covers all the
  // appends.
  auto put = [&](int rc) {
    if (rc < 0) bad = rc;
  };
  char value[512];
  // A part of a larger object is wrapped in an outer table whose narrow first cell indents it.
  if (sub) {
    put(misc_asprintf(&t, "<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\" width=\"100%%\">\n"));
    put(misc_asprintf(&t, "<tr><td>&nbsp;&nbsp;&nbsp;</td><td width=\"95%%\">\n"));
  }
  put(misc_asprintf(&t, "<table border=\"0\" cellspacing=\"0\" cellpadding=\"2\" width=\"100%%\">\n"));
  put(misc_asprintf(&t, "<tr><td %s>\n", titleColour(conf)));
  // The mark reserves room in front of the title, which S57QueryCombineHtml overwrites with a
  // count when the block occurs more than once.
  put(misc_asprintf(&t, "<b>%s%s</b>", REPLACE_MARK, e->title ? e->title : desc));
  // The qualifying attribute is shown in brackets after the title, and the loop below therefore
  // skips it.
  if ((e->flags & SCHEMA_HAS_QUAL) && e->qual >= 0 && e->qual < e->attr_count) {
    int f = S57SchemaAttrField(&e->attrs[e->qual], obj);
    if (f >= 0 && S57QueryField2String(conf, area, obj, f, nullptr, 0, value, sizeof value, 1) == 0)
      put(misc_asprintf(&t, " (%s)", value));
  }
  if (conf->chart_flags & 0x2) {
    if (recordId(obj, value, sizeof value) == 0) put(misc_asprintf(&t, ", RCID: %s", value));
    put(misc_asprintf(&t, ", ARRID: %d", index));
  }
  bool brk = false, title_open = true;
  for (int k = 0; k < e->attr_count; k++) {
    if ((e->flags & SCHEMA_HAS_QUAL) && k == e->qual) continue;
    s57_schema_attr_st *a = &e->attrs[k];
    // Set before the value is looked up, so it survives when a line-starting attribute is absent.
    // If A starts a line but has no value and B is to be appended to it, B starts the line itself
    // instead of joining the text before A. The first attribute does not set it, so an appended
    // one can join the title.
    if (k != 0 && !(a->flags & SCHEMA_APPEND)) brk = true;
    int f = S57SchemaAttrField(a, obj);
    if (f < 0) continue;
    char name[64];
    if (S57QueryField2String(conf, area, obj, f, name, sizeof name, value, sizeof value, 1)) continue;
    bool line_start;
    if (!brk && (a->flags & SCHEMA_APPEND)) {
      put(misc_asprintf(&t, "%s", (a->flags & SCHEMA_BLANK) ? " " : ", "));
      line_start = false;
    } else {
      // The title's table stays open until the first new line, which lets appended attributes
      // share the title cell.
      if (title_open) {
        put(misc_asprintf(&t, "</td></tr>\n</table>\n"));
        title_open = false;
      } else {
        put(misc_asprintf(&t, "<br>\n"));
      }
      line_start = true;
    }
    const char *open = "", *close = "";
    bool q = a->flags & SCHEMA_QUOTE, it = a->flags & SCHEMA_ITAL;
    if (q && it) open = "<i>\"", close = "\"</i>";
    else if (it) open = "<i>", close = "</i>";
    else if (q) open = "\"", close = "\"";
    bool labelled = false;
    // SCHEMA_NONAME suppresses the label everywhere; SCHEMA_NAME1 keeps it just where the
    // attribute starts a line.
    if (!(a->flags & SCHEMA_NONAME) && (!(a->flags & SCHEMA_NAME1) || line_start)) {
      put(misc_asprintf(&t, "%s: ", a->label ? a->label : name));
      labelled = true;
    }
    if (a->flags & SCHEMA_LINK) {
      put(misc_asprintf(&t, "<a href=\"%s\">%s%s%s</a>", value, open, a->link ? a->link : "", close));
    } else {
      // An unlabelled value at the start of a line gets a capital, so "wreck" reads "Wreck".
      // Characters outside a to z stay as they are.
      if (line_start && !labelled && value[0] >= 'a' && value[0] <= 'z') value[0] = (char)(value[0] - 'a' + 'A');
      put(misc_asprintf(&t, "%s%s%s", open, value, close));
    }
    brk = false;
  }
  // If no attribute started a new line, the title's table is still open here.
  if (title_open) put(misc_asprintf(&t, "</td></tr>\n</table>\n"));
  if (sub) put(misc_asprintf(&t, "</td></tr></table>\n"));
  if (prio) *prio = priority;
  if (bad) {
    // An incomplete block is dropped entirely. Errors other than lack of memory are reported as
    // RC_TOO_LARGE.
    free(t.text);
    return bad == RC_NO_MEMORY ? RC_NO_MEMORY : RC_TOO_LARGE;
  }
  obj_html_st *h = (obj_html_st *)result->htmls.items;
  for (int i = 0; i < result->htmls.count; i++)
    if (h[i].priority == priority && h[i].text.text && !strcmp(h[i].text.text, t.text)) {
      // Blocks with equal priority and text are kept once and counted, so three identical objects
      // become one block with repeat 3. When record numbers are shown, the text contains the
      // object's index, and different objects stay apart.
      h[i].repeat++;
      free(t.text);
      return 0;
    }
  obj_html_st rec;
  memset(&rec, 0, sizeof rec);
  rec.flags = sub ? OHTML_SUB : 0;
  rec.text = t;
  rec.priority = priority;
  rec.repeat = 1;
  if (obj_set_insert(&result->htmls, sizeof(obj_html_st), &rec, nullptr)) {
    free(t.text);
    return RC_NO_MEMORY;
  }
  return 0;
}

// ---- Pages ----

// Head of every page and the start of the position row, up to the opening of its link text.
static int pageHead(astr_st *p, conf_st *conf, const char *row_open, double lon, double lat) {
  bool night = conf->palette_index == 1;
  // The sign in the size makes it relative to the browser's default: 2 is written as "+2".
  int rc = misc_asprintf(p, "<html>\n<body %s >\n<font %s size=\"%+d\">\n<table %s cellspacing=\"0\" cellpadding=\"3\" width=\"100%%\">\n",
                         night ? "bgcolor=\"#999999\"" : "", "face=\"Arial\"", conf->ifa, "border=\"1\" ");
  if (rc < 0) return rc;
  char pos[128];
  // If the position cannot be formatted, the link keeps its address but has no visible text.
  if (LL2String(pos, sizeof pos, conf->position_format, "\xc2\xb0", 0, lon, lat)) pos[0] = 0;
  // row_open must contain exactly two string conversions, for an empty attribute and the row
  // colour, and must end inside the opened href quote, which is closed after the address.
  rc = misc_asprintf(p, row_open, "", night ? "bgcolor=\"#cccccc\"" : "bgcolor=\"#dddddd\"");
  if (rc < 0) return rc;
  // The link's "&" is written as "&amp;" so that the page stays well-formed; it reads the same.
  rc = misc_asprintf(p, "%smaps?q=%f+%f&amp;iwloc=A", kMapService, lat, lon);
  if (rc < 0) return rc;
  return misc_asprintf(p, "\">%s</a>&nbsp;&nbsp;", pos);
}

static const char *pageTail = "</table>\n</font>\n</body>\n</html>\n";

// Escaped copy of a text from a chart file (Latin-1 or UTF-8), or "unknown"; caller frees.
static char *escapedName(const char *name) {
  if (!name || !*name) return strdup("unknown");
  char utf8[256];
  // UTF-8 is tested first because treating such text as Latin-1 would turn its multi-byte
  // characters into several wrong ones.
  if (misc_utf8_validate(name, -1, nullptr) == 0)
    snprintf(utf8, sizeof utf8, "%s", name);
  else if (misc_latin1_to_utf8(name, utf8, sizeof utf8))
    snprintf(utf8, sizeof utf8, "%s", name);
  // Escaping keeps characters such as "&" and "<" in a chart's text from being read as markup.
  return misc_xmlencode(utf8, nullptr, 0, 0);
}

static void tooLongPage(oset_print_st *result, conf_st *conf, double lon, double lat, int objects) {
  // The partial page is thrown away and replaced by a short one that gives the number of blocks,
  // with OSET_TOO_LONG set for the caller.
  free(result->page.text);
  memset(&result->page, 0, sizeof result->page);
  result->flags |= OSET_TOO_LONG;
  pageHead(&result->page, conf, "<tr><td %s %s>At <a href=\"", lon, lat);
  misc_asprintf(&result->page, " </td></tr>\n<tr><td>The answer at this point is too long to show (%d objects).</td></tr>\n",
                objects);
  misc_asprintf(&result->page, "%s", pageTail);
}

int S57QueryCombineHtml(area_st *area, conf_st *conf, oset_print_st *result, double lon, double lat) {
  if (!conf || !result) return RC_BAD_ARGUMENT;
  // A page built earlier is released, so combining the same result again starts afresh.
  free(result->page.text);
  memset(&result->page, 0, sizeof result->page);
  astr_st *p = &result->page;
  bool night = conf->palette_index == 1;
  const char *row_colour = night ? "bgcolor=\"#aaaaaa\"" : "bgcolor=\"#ffffff\"";
  int bad = 0;
  auto put = [&](int rc) {
    if (rc < 0) bad = rc;
  };
  put(pageHead(p, conf, "<tr><td %s%s>At <a href=\"", lon, lat));
  put(misc_asprintf(p, " "));
  char *name = escapedName(area ? area->name : nullptr);
  if (!name) return RC_NO_MEMORY;
  if (result->pub_link)
    put(misc_asprintf(p, "(Chart&nbsp;<a href=\"%s\">%s</a>)</td></tr>\n", result->pub_link, name));
  else
    put(misc_asprintf(p, "(Chart&nbsp;%s)</td></tr>\n", name));
  free(name);
  obj_html_st *h = (obj_html_st *)result->htmls.items;
  for (int i = 0; i < result->htmls.count && !bad; i++) {
    // Sub-blocks stay in the table row of the block before them, and so the row is closed when the
    // next main block begins or after the loop. A sub-block at the very start has to open its own
    // row.
    if (h[i].flags & OHTML_SUB) {
      if (i == 0) put(misc_asprintf(p, "<tr><td %s %s>\n", "", row_colour));
      put(misc_asprintf(p, "%s", h[i].text.text ? h[i].text.text : ""));
      continue;
    }
    if (i) put(misc_asprintf(p, "</td></tr>\n"));
    if (h[i].repeat > 1 && h[i].text.text) {
      char *m = strstr(h[i].text.text, REPLACE_MARK);
      if (m) {
        char count[32];
        int n = snprintf(count, sizeof count, "<b>[%d]</b>", h[i].repeat);
        size_t ml = strlen(REPLACE_MARK);
        // The count must fit in the 14 characters of the mark, because the text is changed in
        // place. "<b>[3]</b>" takes 10 and the rest is filled with spaces; five digits still fit,
        // and a longer number leaves the mark, which is an invisible HTML comment.
        if (n > 0 && (size_t)n <= ml) {
          memset(m, ' ', ml);
          memcpy(m, count, (size_t)n);
        }
      }
    }
    put(misc_asprintf(p, "<tr><td %s %s>\n%s", "", row_colour, h[i].text.text ? h[i].text.text : ""));
  }
  if (result->htmls.count) put(misc_asprintf(p, "</td></tr>\n"));
  put(misc_asprintf(p, "%s", pageTail));
  if (bad == RC_NO_MEMORY) return RC_NO_MEMORY;
  // The caller still gets a readable page together with the RC_TOO_LARGE code.
  if (bad) {
    tooLongPage(result, conf, lon, lat, result->htmls.count);
    return RC_TOO_LARGE;
  }
  return 0;
}

oset_print_st *CellQueryEmpty(conf_st *conf, int flag, double lon, double lat) {
  // Bit 0 of the flag asks for HTML. There is nothing to list as text records here, so other
  // requests get null.
  if (!(flag & 1) || !conf) return nullptr;
  oset_print_st *r = newResult();
  if (!r) return nullptr;
  if (pageHead(&r->page, conf, "<tr><td %s %s>At <a href=\"", lon, lat) < 0 ||
      misc_asprintf(&r->page, "No Chart</td></tr>\n") < 0 || misc_asprintf(&r->page, "%s", pageTail) < 0) {
    S57FreeObjSetPrint(r);
    free(r);
    return nullptr;
  }
  return r;
}

oset_print_st *BSBQueryLL(area_info_st *cell, conf_st *conf, grid_st *, int flag, double lon, double lat) {
  if (!(flag & 1) || !conf || !cell || !cell->bsb) return nullptr;
  bsb_chart_st *bsb = cell->bsb;
  oset_print_st *r = newResult();
  if (!r) return nullptr;
  bool night = conf->palette_index == 1;
  const char *row_colour = night ? "bgcolor=\"#aaaaaa\"" : "bgcolor=\"#ffffff\"";
  astr_st *p = &r->page;
  int bad = 0;
  auto put = [&](int rc) {
    if (rc < 0) bad = rc;
  };
  put(pageHead(p, conf, "<tr><td %s %s>At <a href=\"", lon, lat));
  put(misc_asprintf(p, " "));
  char *name = escapedName(cell->name);
  if (!name) bad = RC_NO_MEMORY;
  else put(misc_asprintf(p, "(Chart&nbsp;%s)</td></tr>\n", name));
  free(name);
  const char *titles[2] = {"Depth Units", "Soundings Datum"};
  const char *texts[2] = {bsb->units, bsb->datum};
  for (int i = 0; i < 2 && !bad; i++) {
    // A chart that does not state its units or datum simply lacks that row.
    if (!texts[i] || !*texts[i]) continue;
    char *esc = escapedName(texts[i]);
    if (!esc) {
      bad = RC_NO_MEMORY;
      break;
    }
    put(misc_asprintf(p, "<tr><td %s %s>\n", "", row_colour));
    put(misc_asprintf(p, "<table border=\"0\" cellspacing=\"0\" cellpadding=\"2\" width=\"100%%\">\n"));
    put(misc_asprintf(p, "<tr><td %s>\n", titleColour(conf)));
    put(misc_asprintf(p, "<b>%s</b>", titles[i]));
    put(misc_asprintf(p, "</td></tr>\n</table>\n"));
    put(misc_asprintf(p, "%s\n", esc));
    put(misc_asprintf(p, "</td></tr>\n"));
    free(esc);
  }
  put(misc_asprintf(p, "%s", pageTail));
  // Unlike the vector page, a raster page that fails is discarded as a whole and the query returns
  // null.
  if (bad) {
    S57FreeObjSetPrint(r);
    free(r);
    return nullptr;
  }
  return r;
}

// ---- Query of a vector cell ----

static void printMain(area_st *area, conf_st *conf, oset_print_st *r, bool html, int index, int *group) {
  if (html) {
    *group = 0;
    // Starting from 0 makes the schema's priority apply and hands it back through group, for the
    // parts that printSub adds.
    S57ObjPrintHtml(index, area, conf, 0, r, group);
  } else {
    S57ObjPrint(index, area, conf, 0, r);
  }
}

static void printSub(area_st *area, conf_st *conf, oset_print_st *r, bool html, int index, int *group) {
  if (html) {
    // Works on a copy, so a part cannot change the priority its siblings receive.
    int p = *group;
    S57ObjPrintHtml(index, area, conf, 1, r, &p);
  } else {
    S57ObjPrint(index, area, conf, 1, r);
  }
}

oset_print_st *S57QueryLLEx(area_info_st *cell, conf_st *conf, grid_st *grid, int flag, double lon, double lat,
                            int prefilter) {
  if (!cell || !conf || !grid || !isfinite(lon) || !isfinite(lat)) return nullptr;
  S57LockGuard guard;
  area_st *area = cell->s57;
  if (!area || !area->objects) return nullptr;
  bool html = flag & 1;
  double phi = lat * M_PI / 180.0;
  // Mercator coordinates in radians on a unit sphere: at latitude 60, sin is 0.866, the quotient
  // about 13.93 and y about 1.317. At the poles the result is not finite or grows without bound,
  // and the check below rejects non-finite values.
  double x = lon * M_PI / 180.0, y = 0.5 * log((1 + sin(phi)) / (1 - sin(phi)));
  // Turns the touch radius from pixels into chart units: 20 pixels at 10000 per radian make 0.002.
  // Without a usable scale the tolerance is zero.
  double tol = grid->px_per_rad > 0 ? conf->touch_1 / grid->px_per_rad : 0;
  if (!isfinite(y) || !isfinite(tol)) return nullptr;
  oset_print_st *r = newResult();
  if (!r) return nullptr;
  bool pf = prefilter != 0;
  auto hit = [&](int index) {
    // Index 0 is refused because navigation aid records use 0 for a part that is not there.
    return index > 0 && index < area->count && area->objects[index] &&
           hitTest(area->objects[index], x, y, tol, pf, area->obj_env ? &area->obj_env[index] : nullptr) == 1;
  };

  navaid_table_st *t = area->navaids;
  for (int i = 0; t && i < t->count; i++) {
    const navaid_st *n = &t->records[i];
    // The structure is the main object; a landmark takes its place when there is none.
    int main_obj = n->structure ? n->structure : n->landmark;
    bool printed = false;
    int group = 0;
    if (main_obj && hit(main_obj)) {
      printMain(area, conf, r, html, main_obj, &group);
      printed = true;
    }
    // Sized for the highest number of lights plus the six single parts listed below; the loop's
    // second limit keeps the lights within it.
    int others[NAVAID_MAX_LIGHTS + 6];
    int k = 0;
    for (int l = 0; l < n->light_count && l < NAVAID_MAX_LIGHTS; l++) others[k++] = n->lights[l].object;
    const int rest[6] = {n->daymar, n->topmar, n->retrfl, n->radrfl, n->rtpbcn, n->fogsig};
    for (int v : rest) others[k++] = v;
    for (int j = 0; j < k; j++) {
      int o = others[j];
      if (!o) continue;
      // Once the main object is hit, its parts are listed beneath it without a test of their own.
      // Otherwise a part has to be hit itself and is printed as a main object.
      if (printed) {
        printSub(area, conf, r, html, o, &group);
      } else if (hit(o)) {
        int g = 0;
        printMain(area, conf, r, html, o, &g);
      }
    }
  }

  for (int i = 0; area->draw_order && i < area->draw_count; i++) {
    int idx = area->draw_order[i];
    if (idx < 0 || idx >= area->count || !area->objects[idx]) continue;
    OGRFeature *obj = area->objects[idx];
    OGRGeometry *g = obj->GetGeometryRef();
    int objl = obj->GetDefnRef() ? obj->GetDefnRef()->GetOBJL() : -1;
    // Point objects of navigation aid classes belong to the loop above; taking them here too would
    // list them twice.
    if (g && wkbFlatten(g->getGeometryType()) == wkbPoint && NavaidType(objl)) continue;
    if (!hit(idx)) continue;
    if (!html) {
      S57ObjPrint(idx, area, conf, 0, r);
    } else if (objl == M_NPUB) {
      // This class gets no block of its own. Its TXTDSC text becomes the link behind the chart
      // name in the page head, and with several hits the last one is kept.
      int f = obj->GetFieldIndex("TXTDSC");
      char link[512];
      if (f >= 0 && S57QueryField2String(conf, area, obj, f, nullptr, 0, link, sizeof link, 1) == 0) {
        char *copy = strdup(link);
        if (copy) {
          free(r->pub_link);
          r->pub_link = copy;
        }
      }
    } else {
      S57ObjPrintHtml(idx, area, conf, 0, r, nullptr);
    }
  }
  // The return code is not passed on: the result is returned either way, and a page that grew too
  // long is marked by OSET_TOO_LONG.
  if (html) S57QueryCombineHtml(area, conf, r, lon, lat);
  return r;
}

oset_print_st *S57QueryLL(area_info_st *cell, conf_st *conf, grid_st *grid, int flag, double lon, double lat) {
  return S57QueryLLEx(cell, conf, grid, flag, lon, lat, 1);
}
