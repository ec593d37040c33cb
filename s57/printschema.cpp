// Object print schema: loading the schema document, and the attribute formatter of the object query.
#include "s57/printschema.h"

#include <ctype.h>
#include <math.h>
#include <mxml.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "base/files.h"
#include "base/hash.h"
#include "base/rc.h"
#include "base/units.h"
#include "base/xml.h"
#include "s57/ogr_feature.h"
#include "s57/s57catalog.h"
#include "s57/s57cell.h"

using namespace s57;

// Holds the print schema, a table of entries indexed by object class code, and turns single
// attribute values of a chart object into text. S57QueryInit inflates the built-in document and
// S57ObjLoadSchemaXML parses it, with buildEntry making the entry for an object element;
// S57QueryFree empties the table again. The catalogue in pRegistrar must be there before loading,
// since the class codes come from it and objects without a code are skipped. S57SchemaAttrField
// then finds the field that an entry's attribute has in a given object, and S57QueryField2String
// formats such a field in the units set in conf.
s57_schema_st S57Schema;

static const char *const arrMonth[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// ---- Schema document ----

int S57FreeOC(s57_schema_obj_st *entry) {
  // Also takes a half-built entry: attr_count covers just the attributes whose acronym was stored,
  // and pointers not yet filled are null, which free accepts.
  if (!entry) return RC_BAD_ARGUMENT;
  for (int i = 0; i < entry->attr_count; i++) {
    free(entry->attrs[i].acronym);
    free(entry->attrs[i].label);
    free(entry->attrs[i].link);
  }
  free(entry->attrs);
  free(entry->title);
  free(entry);
  return 0;
}

int S57FreeSchema(s57_schema_st *schema) {
  if (!schema) return RC_BAD_ARGUMENT;
  for (int i = 0; i < schema->count; i++)
    if (schema->objs[i]) S57FreeOC(schema->objs[i]);
  free(schema->objs);
  // The struct itself stays with the caller and is left empty, so it can be freed twice or loaded
  // again.
  schema->objs = nullptr;
  schema->count = 0;
  return 0;
}

int S57QueryFree(void) {
  S57FreeSchema(&S57Schema);
  return 0;
}

// Integer value of a switch attribute; 0 when absent.
static int switchValue(mxml_node_t *node, const char *name) {
  const char *v = mxmlElementGetAttr(node, name);
  // Text that does not start with a number, such as "yes", reads as 0 and leaves the switch off.
  return v ? atoi(v) : 0;
}

// Builds one entry from an object element; null with *rc set on failure or skip.
static s57_schema_obj_st *buildEntry(mxml_node_t *obj, int *rc) {
  *rc = 0;
  const char *acr = mxmlElementGetAttr(obj, "l");
  int objl = (acr && pRegistrar) ? pRegistrar->GetOBJL(acr) : -1;
  // Null with *rc still 0 tells the loader to skip this object and go on.
  if (objl < 0) return nullptr;
  // Zeroed memory lets the nomem path free the entry at any stage.
  s57_schema_obj_st *e = (s57_schema_obj_st *)calloc(1, sizeof(*e));
  if (!e) {
    *rc = RC_NO_MEMORY;
    return nullptr;
  }
  e->objl = objl;
  const char *prio = mxmlElementGetAttr(obj, "prio");
  e->prio = prio ? (int)strtol(prio, nullptr, 10) : 0;
  const char *title = mxmlElementGetAttr(obj, "name");
  if (title && !(e->title = strdup(title))) goto nomem;
  {
    // The block keeps n out of scope at the nomem label; C++ forbids a goto that jumps over an
    // initialised variable into its scope.
    int n = 0;
    for (mxml_node_t *a = mxmlFindElement(obj, obj, "attr", nullptr, nullptr, MXML_DESCEND); a;
         a = mxmlFindElement(a, obj, "attr", nullptr, nullptr, MXML_DESCEND))
      n++;
    // n is an upper bound: elements without an "l" attribute are counted here but take no slot
    // below.
    if (n > 0 && !(e->attrs = (s57_schema_attr_st *)calloc((size_t)n, sizeof(s57_schema_attr_st))))
      goto nomem;
    for (mxml_node_t *a = mxmlFindElement(obj, obj, "attr", nullptr, nullptr, MXML_DESCEND); a;
         a = mxmlFindElement(a, obj, "attr", nullptr, nullptr, MXML_DESCEND)) {
      const char *l = mxmlElementGetAttr(a, "l");
      if (!l) continue;
      s57_schema_attr_st *at = &e->attrs[e->attr_count];
      // -1 means not looked up yet; the 0 left by calloc would be a valid field index.
      at->field = -1;
      if (!(at->acronym = strdup(l))) goto nomem;
      // Counted as soon as the acronym is owned, so a failure on the label or link still frees it.
      e->attr_count++;
      const char *label = mxmlElementGetAttr(a, "name");
      if (label && !(at->label = strdup(label))) goto nomem;
      if (switchValue(a, "noname")) at->flags |= SCHEMA_NONAME;
      // A value of 1 sets SCHEMA_APPEND alone, 2 adds SCHEMA_BLANK.
      int app = switchValue(a, "append");
      if (app) at->flags |= SCHEMA_APPEND;
      if (app == 2) at->flags |= SCHEMA_BLANK;
      if (switchValue(a, "quote")) at->flags |= SCHEMA_QUOTE;
      if (switchValue(a, "ital")) at->flags |= SCHEMA_ITAL;
      if (switchValue(a, "name1")) at->flags |= SCHEMA_NAME1;
      if (switchValue(a, "qual")) {
        at->flags |= SCHEMA_QUAL;
        // The entry flag is needed because qual 0 is also the index of the first attribute. When
        // several attributes are marked, the last one wins.
        e->flags |= SCHEMA_HAS_QUAL;
        e->qual = e->attr_count - 1;
      }
      const char *link = mxmlElementGetAttr(a, "link");
      if (link) {
        at->flags |= SCHEMA_LINK;
        if (!(at->link = strdup(link))) goto nomem;
      }
    }
  }
  return e;
nomem:
  S57FreeOC(e);
  *rc = RC_NO_MEMORY;
  return nullptr;
}

int S57ObjLoadSchemaXML(s57_schema_st *schema, const char *path, const char *text) {
  // The file at path is tried first; text serves when the file cannot be opened or parsed. Entries
  // are added to what the schema already holds, and those stored before a failure stay in it for
  // the caller to free.
  if (!schema || (!path && !text)) return RC_BAD_ARGUMENT;
  mxml_node_t *doc = nullptr;
  if (path) {
    FILE *fp = fopen(path, "r");
    if (fp) {
      doc = mxmlLoadFileWhole(fp, MXML_OPAQUE_CALLBACK);
      fclose(fp);
    }
  }
  if (!doc && text) doc = mxmlLoadStringWhole(text, MXML_OPAQUE_CALLBACK);
  if (!doc) return RC_MALFORMED;
  // Without an XML declaration the document node is the root element itself.
  const char *top = mxmlGetElement(doc);
  mxml_node_t *root = top && !strcmp(top, "s57_schema")
                          ? doc
                          : mxmlFindElement(doc, doc, "s57_schema", nullptr, nullptr, MXML_DESCEND);
  if (!root) {
    mxmlDelete(doc);
    return RC_MALFORMED;
  }
  int rc = 0;
  // Descending only for the first search and not afterwards visits the direct children of the
  // root, not objects nested deeper.
  for (mxml_node_t *obj = mxmlFindElement(root, root, "object", nullptr, nullptr, MXML_DESCEND_FIRST);
       obj; obj = mxmlFindElement(obj, root, "object", nullptr, nullptr, MXML_NO_DESCEND)) {
    s57_schema_obj_st *e = buildEntry(obj, &rc);
    if (rc) break;
    if (!e) continue;
    // The table grows to just fit the code: with count 10 and objl 42 it gets 43 slots, and slots
    // 10 to 42 are nulled so that gaps read as no entry.
    if (e->objl >= schema->count) {
      s57_schema_obj_st **grown =
          (s57_schema_obj_st **)realloc(schema->objs, sizeof(*grown) * (size_t)(e->objl + 1));
      if (!grown) {
        // The entry is not in the table yet, so it is freed here; a failed realloc leaves the old
        // table valid.
        S57FreeOC(e);
        rc = RC_NO_MEMORY;
        break;
      }
      for (int i = schema->count; i <= e->objl; i++) grown[i] = nullptr;
      schema->objs = grown;
      schema->count = e->objl + 1;
    }
    // A later object with the same code replaces the earlier one.
    if (schema->objs[e->objl]) S57FreeOC(schema->objs[e->objl]);
    schema->objs[e->objl] = e;
  }
  // The entries hold their own copies of the strings, so they outlive the document.
  mxmlDelete(doc);
  return rc;
}

int S57QueryInit(void) {
  // Clears the entries of an earlier call, which makes a repeated init start from an empty table.
  S57FreeSchema(&S57Schema);
  uLongf size = (uLongf)s57_schema_data_plain + 1;
  char *buffer = (char *)malloc(size);
  if (!buffer) return RC_NO_MEMORY;
  uLongf out = size;
  // The extra byte is for the terminator. With a plain length of 100 the buffer has 101 bytes: 100
  // inflated bytes pass, while 101 would leave no room for the zero and are rejected.
  if (uncompress((Bytef *)buffer, &out, s57_schema_data, (uLong)s57_schema_data_len) != Z_OK ||
      out >= size) {
    free(buffer);
    return RC_MALFORMED;
  }
  buffer[out] = 0;
  int rc = S57ObjLoadSchemaXML(&S57Schema, nullptr, buffer);
  free(buffer);
  return rc;
}

int S57SchemaAttrField(s57_schema_attr_st *attr, OGRFeature *obj) {
  if (!attr || !obj || !obj->GetDefnRef()) return -1;
  OGRFeatureDefn *defn = obj->GetDefnRef();
  // Relaxed order is enough because the index stands alone and guards no other data; threads that
  // race here just repeat the lookup.
  int f = __atomic_load_n(&attr->field, __ATOMIC_RELAXED);
  // The cached index holds for the class's shared definition; an object of another definition
  // (built apart from the catalogue) is looked up afresh.
  if (f >= 0 && f < defn->GetFieldCount() && !strcmp(defn->GetFieldDefn(f)->GetNameRef(), attr->acronym)) return f;
  // The cached index is kept, so objects of the definition it came from go on using it.
  if (f >= 0) return defn->GetFieldIndex(attr->acronym);
  f = defn->GetFieldIndex(attr->acronym);
  // Only a found index is cached: a class definition grows, and a later cell may add the field.
  if (f >= 0) __atomic_store_n(&attr->field, f, __ATOMIC_RELAXED);
  return f;
}

// ---- Formatter ----

int S57IsBareFileName(const char *text) {
  if (!text || !*text) return 0;
  if (!strcmp(text, ".") || !strcmp(text, "..")) return 0;
  // Unsigned bytes keep Latin-1 letters above 0x7f from comparing as negative and being taken for
  // control characters.
  for (const unsigned char *p = (const unsigned char *)text; *p; p++)
    if (*p == '/' || *p == '\\' || *p == ':' || *p < 0x20 || *p == 0x7f) return 0;
  return 1;
}

// Periodic date of PERSTA / PEREND in HTML mode; RC_NOT_FOUND for another form.
static int periodicDate(const char *s, char *value, int size) {
  // Three forms are accepted: "--04" gives "Apr", "--0415" gives "Apr 15" and "20240415" gives
  // "2024 Apr 15". A bare year such as "2024" fails the dash test.
  size_t n = strlen(s);
  for (size_t i = (n == 8 ? 0 : 2); i < n; i++)
    if (!isdigit((unsigned char)s[i])) return RC_NOT_FOUND;
  if ((n == 4 || n == 6) && (s[0] != '-' || s[1] != '-')) return RC_NOT_FOUND;
  // Relies on the digit check above, as it converts characters without looking at them.
  auto num = [&](size_t at, size_t len) {
    int v = 0;
    for (size_t i = 0; i < len; i++) v = v * 10 + (s[at + i] - '0');
    return v;
  };
  if (n == 4) {
    int m = num(2, 2);
    if (m < 1 || m > 12) return RC_NOT_FOUND;
    snprintf(value, (size_t)size, "%s", arrMonth[m - 1]);
  } else if (n == 6) {
    int m = num(2, 2), d = num(4, 2);
    if (m < 1 || m > 12 || d < 1 || d > 31) return RC_NOT_FOUND;
    snprintf(value, (size_t)size, "%s %d", arrMonth[m - 1], d);
  } else if (n == 8) {
    int y = num(0, 4), m = num(4, 2), d = num(6, 2);
    if (y < 1900 || y > 2100 || m < 1 || m > 12 || d < 1 || d > 31) return RC_NOT_FOUND;
    snprintf(value, (size_t)size, "%d %s %d", y, arrMonth[m - 1], d);
  } else {
    return RC_NOT_FOUND;
  }
  return 0;
}

static bool isAttr(const char *acr, const char *const *list) {
  for (; *list; list++)
    if (!strcmp(acr, *list)) return true;
  return false;
}

// These lists choose the conversion in formatReal. Each must end in a null pointer, which is where
// isAttr stops.
static const char *const kDepthAttrs[] = {"BURDEP", "DRVAL1", "DRVAL2", "VALDCO", "VALSOU", nullptr};
static const char *const kHeightAttrs[] = {"ELEVAT", "HEIGHT", "HORCLR", "HORLEN", "HORWID",
                                           "VERCLR", "VERCCL", "VERCOP", "VERCSA", "VERLEN", nullptr};
static const char *const kRangeAttrs[] = {"ESTRNG", "VALMXR", "VALNMR", nullptr};
static const char *const kAngleAttrs[] = {"ORIENT", "SECTR1", "SECTR2", nullptr};

static void formatReal(conf_st *conf, area_st *area, const char *acr, double v, char *value, int size) {
  // A missing area or a unit of 0 falls back to the codes that print as "m" below: 1 for depths, 4
  // for distances.
  int cell_depth = area && area->depth_unit ? area->depth_unit : 1;
  int cell_dist = area && area->distance_unit ? area->distance_unit : 4;
  // Starts as the raw value, so r is defined even if a conversion writes nothing.
  double r = v;
  if (isAttr(acr, kDepthAttrs)) {
    DepthConvert(&r, conf->depth_unit, cell_depth, v);
    if (conf->depth_unit == 1)
      snprintf(value, (size_t)size, "%.1f%s", r, "m");
    else if (conf->depth_unit == 2)
      snprintf(value, (size_t)size, "%.0f%s", auxDepthFeetRound(r), "ft");
    else
      snprintf(value, (size_t)size, "%.2f%s", r, "");
  } else if (isAttr(acr, kHeightAttrs)) {
    // Feet are rounded with halves going up, so 12.5 prints as 13ft; "%.0f" alone could round that
    // half to the even 12. Other unit codes print two decimals without a suffix.
    DistanceConvert(&r, conf->height_unit, cell_dist, v);
    if (conf->height_unit == 4)
      snprintf(value, (size_t)size, "%.1f%s", r, "m");
    else if (conf->height_unit == 5)
      snprintf(value, (size_t)size, "%.0f%s", floor(r + 0.5), "ft");
    else
      snprintf(value, (size_t)size, "%.2f%s", r, "");
  } else if (isAttr(acr, kRangeAttrs)) {
    // Ranges are converted from unit 1 whatever the cell's units are, whereas RADIUS below follows
    // the cell's distance unit.
    DistanceConvert(&r, 4, 1, v);
    Dist2String(value, (size_t)size, conf->distance_unit, 0, r);
  } else if (!strcmp(acr, "RADIUS")) {
    DistanceConvert(&r, 4, cell_dist, v);
    Dist2String(value, (size_t)size, conf->distance_unit, 0, r);
  } else if (!strcmp(acr, "CURVEL")) {
    // The source unit is code 3, KTS in the table; a speed_unit outside 1 to 4 gets no suffix.
    SpeedConvert(&r, conf->speed_unit, 3, v);
    static const char *const units[] = {"", "KMH", "MPH", "KTS", "MSec"};
    const char *u = conf->speed_unit >= 1 && conf->speed_unit <= 4 ? units[conf->speed_unit] : "";
    snprintf(value, (size_t)size, "%.2f%s", r, u);
  } else if (!strcmp(acr, "LIFCAP")) {
    snprintf(value, (size_t)size, "%.0f%s", v, "Ton");
  } else if (isAttr(acr, kAngleAttrs)) {
    // The two bytes are the UTF-8 degree sign, so 134.6 prints as "135° True".
    snprintf(value, (size_t)size, "%.0f%s True", v, "\xc2\xb0");
  } else if (!strcmp(acr, "SIGPER")) {
    snprintf(value, (size_t)size, "%.0f%s", v, "s");
  } else if (!strcmp(acr, "VALLMA")) {
    // Minutes of arc become degrees: 90 prints as "1.50°".
    snprintf(value, (size_t)size, "%.2f%s", v / 60.0, "\xc2\xb0");
  } else {
    snprintf(value, (size_t)size, "%.2f%s", v, "");
  }
}

int S57QueryField2String(conf_st *conf, area_st *area, OGRFeature *obj, int field, char *name,
                         int name_size, char *value, int value_size, int html) {
  if (!conf || !obj || !value || value_size < 2) return RC_BAD_ARGUMENT;
  OGRFeatureDefn *defn = obj->GetDefnRef();
  // Both counts are checked because a shared definition can gain fields after an object was built,
  // leaving the object with fewer.
  if (!defn || field < 0 || field >= defn->GetFieldCount() || field >= obj->GetFieldCount()) return RC_NOT_FOUND;
  OGRFieldDefn *fd = defn->GetFieldDefn(field);
  if (!fd || fd->GetATTL() <= 0 || !obj->IsFieldSet(field)) return RC_NOT_FOUND;
  int attl = fd->GetATTL();
  const S57AttrInfo *info = pRegistrar ? pRegistrar->GetAttrInfo(attl) : nullptr;
  const char *acr = info && info->acronym ? info->acronym : fd->GetNameRef();
  // Written before the value is examined, so name may be filled even when RC_NOT_FOUND follows.
  if (name && name_size >= 2) snprintf(name, (size_t)name_size, "%s", info && info->name ? info->name : "");
  // Later returns of RC_NOT_FOUND leave an empty string behind.
  value[0] = 0;
  // True only with info, and so with pRegistrar, which the AttrGetValue calls below rely on.
  bool has_texts = info && info->valueCount > 1;
  switch (fd->GetType()) {
    case OFTInteger: {
      int v = obj->GetFieldAsInteger(field);
      const char *t = has_texts ? pRegistrar->AttrGetValue(attl, v, nullptr) : nullptr;
      if (has_texts && t) {
        snprintf(value, (size_t)value_size, "%s", t);
      } else if (has_texts) {
        // An enumerated value the catalogue has no text for prints as its number.
        snprintf(value, (size_t)value_size, "%d", v);
      } else if (html && !strcmp(acr, "SIGFRQ")) {
        // Picks the scale by size: 500 gives "500Hz", 12500 gives "12.50KHz" and 2000000 gives
        // "2.00MHz".
        if (v < 1000)
          snprintf(value, (size_t)value_size, "%.0f%s", (double)v, "Hz");
        else if (v < 1000000)
          snprintf(value, (size_t)value_size, "%.2f%s", v / 1000.0, "KHz");
        else
          snprintf(value, (size_t)value_size, "%.2f%s", v / 1000000.0, "MHz");
      } else {
        snprintf(value, (size_t)value_size, "%d", v);
      }
      break;
    }
    case OFTIntegerList: {
      int n = 0;
      const int *list = obj->GetFieldAsIntegerList(field, &n);
      if (!list || n <= 0) return RC_NOT_FOUND;
      int len = 0;
      // snprintf returns the length it wanted, so a cut item pushes len past the limit and ends
      // the loop before value_size - len turns negative. With 10 bytes, "abcdef" then "ghijk"
      // gives "abcdef, g".
      for (int i = 0; i < n && len < value_size - 1; i++) {
        const char *t = has_texts ? pRegistrar->AttrGetValue(attl, list[i], nullptr) : nullptr;
        int w = t ? snprintf(value + len, (size_t)(value_size - len), "%s%s", i ? ", " : "", t)
                  : snprintf(value + len, (size_t)(value_size - len), "%s%d", i ? ", " : "", list[i]);
        if (w < 0) break;
        len += w;
      }
      break;
    }
    case OFTReal: {
      double v = obj->GetFieldAsDouble(field);
      // Infinity and NaN count as no value.
      if (!isfinite(v)) return RC_NOT_FOUND;
      formatReal(conf, area, acr, v, value, value_size);
      break;
    }
    // Lists of reals succeed with an empty text, unlike the unhandled types in the default case.
    case OFTRealList:
      value[0] = 0;
      return 0;
    case OFTString: {
      const char *s = obj->GetFieldAsString(field);
      if (!s || !*s) return RC_NOT_FOUND;
      if (html) {
        // In HTML mode a date in another form is reported as not found; plain mode prints the
        // stored text as it is.
        if (!strcmp(acr, "PERSTA") || !strcmp(acr, "PEREND")) return periodicDate(s, value, value_size);
        if (!strcmp(acr, "TXTDSC") || !strcmp(acr, "PICREP")) {
          // A file named by the cell is linked only when it stays in the cell's folder.
          if (!S57IsBareFileName(s)) return RC_NOT_FOUND;
          const char *path = area ? area->path : nullptr;
          if (!path) return RC_NOT_FOUND;
          char *dir = misc_dirname(path);
          if (!dir) return RC_NO_MEMORY;
          char utf8[512];
          // A nonzero result means the conversion failed; the raw bytes are then used instead.
          if (misc_latin1_to_utf8(s, utf8, sizeof utf8)) snprintf(utf8, sizeof utf8, "%s", s);
          // With no buffer given, misc_xmlencode returns a new block to be freed here. Folder and
          // name are escaped so that characters such as & do not break the markup.
          char *esc_dir = misc_xmlencode(dir, nullptr, 0, 0);
          char *esc_name = misc_xmlencode(utf8, nullptr, 0, 0);
          free(dir);
          // Either one may be null here, and free accepts that.
          if (!esc_dir || !esc_name) {
            free(esc_dir);
            free(esc_name);
            return RC_NO_MEMORY;
          }
          snprintf(value, (size_t)value_size, "file://%s%c%s", esc_dir, '/', esc_name);
          free(esc_dir);
          free(esc_name);
          return 0;
        }
        char utf8[512];
        if (misc_latin1_to_utf8(s, utf8, sizeof utf8)) snprintf(utf8, sizeof utf8, "%s", s);
        // Escaping comes after the conversion to UTF-8 and needs the separate buffer; plain mode
        // converts straight into value and escapes nothing.
        misc_xmlencode(utf8, value, value_size, 0);
      } else {
        if (misc_latin1_to_utf8(s, value, value_size)) snprintf(value, (size_t)value_size, "%s", s);
      }
      break;
    }
    default:
      return RC_NOT_FOUND;
  }
  return 0;
}
