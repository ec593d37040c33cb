// POI source definitions: the XML parser, schema attribute and object-class records, lookups and value conversion.
// BF_set_key is deprecated in OpenSSL 3 but still provided (the key schedule of keyed sources).
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "base/gtime.h"
#include "base/log.h"
#include "base/rc.h"
#include "base/units.h"
#include "poi/acclient.h"
#include "poi/poi.h"
#include "symbols/wptsym.h"

// Reads POI source definitions from XML into a manager and provides the lookups, value conversion
// and cleanup that work on them. POILoadSourceXML walks the source elements; for each,
// auxPOIParseSource reads the header and key, and auxPOIParseSchema reads attributes first and
// object classes after, because classes refer to attributes by name. Attributes, classes and
// sources are stored in arrays indexed by their ids, with zeroed gaps that lookups must skip. At
// run time auxPOIParseAttr turns a key and a text into a typed value in a POI record. A failed
// parse leaves a partly filled source, which the loader frees.
const char *const poi_default_source =
    "   <poi_source name=\"default_source\" display=\"Default\" id=\"16\" >      <object name=\"defo:poi\" id=\"0\" "
    ">         <group display=\"Info\" >             <subgroup display=\"Location\" attrs=\"gpx:lat,gpx:lon\" />   "
    "         <subgroup display=\"Info\" attrs=\"gpx:name,gpx:desc\" />         </group>      </object>   "
    "</poi_source>";

// These definitions are loaded ahead of each source's own, so ids 1 to 8 are taken and a source
// that defines one of them again is refused. In return its own attributes and subgroups can refer
// to these names.
static const char *const kCommonAttrs =
    "<common>"
    "<attr id=\"1\" name=\"gpx:lat\" display=\"Lat\" type=\"lat\"/>"
    "<attr id=\"2\" name=\"gpx:lon\" display=\"Lon\" type=\"lon\"/>"
    "<attr id=\"3\" name=\"gpx:name\" display=\"Name\" type=\"str\"/>"
    "<attr id=\"4\" name=\"gpx:desc\" display=\"Description\" type=\"str\"/>"
    "<attr id=\"5\" name=\"wj:stars\" display=\"Rating\" type=\"int\"/>"
    "<attr id=\"6\" name=\"wj:stars_num\" display=\"Ratings Count\" type=\"int\"/>"
    "<attr id=\"7\" name=\"wj:ts\" display=\"Modified\" type=\"time\"/>"
    "<attr id=\"8\" name=\"wj:status\" display=\"Status\" type=\"menum\">"
    "<enum id=\"0\" value=\"Hide\"/><enum id=\"1\" value=\"New\"/></attr>"
    "</common>";

#define WARN(...) rc_log_output(RC_LOG_WARNING, __VA_ARGS__)

// Installed while a document is loaded, so that the XML library's messages are dropped and the
// caller sees only the result code.
static void auxQuiet(const char *) {}

static char *auxDup(const char *s) { return s ? strdup(s) : nullptr; }

// A decimal attribute: 1 with *out, 0 when absent or not a number.
static int auxAttrLong(mxml_node_t *e, const char *name, long *out) {
  const char *s = mxmlElementGetAttr(e, name);
  if (!s) return 0;
  char *end;
  errno = 0;
  long v = strtol(s, &end, 10);
  // A number followed by other text is accepted, so "12abc" gives 12. Clearing errno first lets a
  // value too large for long be told apart and rejected.
  if (end == s || errno) return 0;
  *out = v;
  return 1;
}

static long auxAttrNum(mxml_node_t *e, const char *name) {
  long v = 0;
  return auxAttrLong(e, name, &v) ? v : 0;
}

// Skips text nodes, such as the blanks between elements, and looks at direct children only. A null
// name matches an element of any name.
static mxml_node_t *auxFirstChild(mxml_node_t *e, const char *name) {
  for (mxml_node_t *c = mxmlGetFirstChild(e); c; c = mxmlGetNextSibling(c))
    if (mxmlGetType(c) == MXML_ELEMENT && (!name || strcmp(mxmlGetElement(c), name) == 0)) return c;
  return nullptr;
}

static mxml_node_t *auxNextChild(mxml_node_t *c, const char *name) {
  for (c = mxmlGetNextSibling(c); c; c = mxmlGetNextSibling(c))
    if (mxmlGetType(c) == MXML_ELEMENT && (!name || strcmp(mxmlGetElement(c), name) == 0)) return c;
  return nullptr;
}

// Type word of a type text; 0 when unknown.
static uint32_t auxTypeWord(const char *t) {
  if (!t) return 0;
  // These four match by prefix, so "string" and "latitude" are accepted too. The words in the
  // table below must match in full, apart from case.
  if (strncasecmp(t, "str", 3) == 0) return POI_AT_STR;
  if (strncasecmp(t, "time", 4) == 0) return POI_AT_TIME;
  if (strncasecmp(t, "lat", 3) == 0) return POI_AT_LAT;
  if (strncasecmp(t, "lon", 3) == 0) return POI_AT_LON;
  static const struct {
    const char *n;
    uint32_t c;
  } k[] = {{"url", POI_AT_URL}, {"int", POI_AT_INT}, {"icon", POI_AT_ICON}, {"real", POI_AT_REAL},
           {"enum", POI_AT_ENUM}, {"menum", POI_AT_MENUM}, {"date", POI_AT_DATE}};
  for (auto &e : k)
    if (strcasecmp(t, e.n) == 0) return e.c;
  return 0;
}

// Null means the type has no database column; auxCheckColumns skips such attributes.
const char *auxPOIAttrType2DB(uint32_t type) {
  switch (type & POI_AT_MASK) {
    case POI_AT_STR: case POI_AT_URL: case POI_AT_MENUM: return "text";
    case POI_AT_INT: case POI_AT_ENUM: case POI_AT_ICON: case POI_AT_TIME: case POI_AT_DATE: return "integer";
    case POI_AT_REAL: case POI_AT_LAT: case POI_AT_LON: return "real";
    default: return nullptr;
  }
}

// Releases what the definition owns but not the struct itself, which may be an array slot or a
// local. The zeroing turns the slot back into a gap and makes a second call harmless.
int POIFreeSchemaAttr(poi_schema_attr_st *a) {
  if (!a) return RC_BAD_ARGUMENT;
  free(a->name); free(a->display); free(a->tail); free(a->column); free(a->noword);
  for (int i = 0; i < a->enum_count; i++) {
    free(a->enums[i].value);
    free(a->enums[i].display);
  }
  free(a->enums);
  memset(a, 0, sizeof *a);
  return 0;
}

// Relies on the counts matching the slots begun so far, which lets it clean up a class whose
// parsing stopped halfway.
int POIFreeOC(poi_oc_st *oc) {
  if (!oc) return RC_BAD_ARGUMENT;
  free(oc->name);
  for (int g = 0; g < oc->group_count; g++) {
    poi_oc_group_st *gr = &oc->groups[g];
    free(gr->display); free(gr->display2);
    for (int s = 0; s < gr->count; s++) {
      free(gr->subgroups[s].display);
      free(gr->subgroups[s].attrs);
    }
    free(gr->subgroups);
  }
  free(oc->groups);
  memset(oc, 0, sizeof *oc);
  return 0;
}


// Empties the source but does not free the struct; the owner does that afterwards, as
// POILoadSourceXML does on failure.
int POIFreeSource(poi_source *src) {
  if (!src) return RC_BAD_ARGUMENT;
  free(src->name); free(src->display); free(src->sub);
  for (int i = 0; i < src->attr_count; i++) POIFreeSchemaAttr(&src->attrs[i]);
  free(src->attrs);
  for (int i = 0; i < src->oc_count; i++) POIFreeOC(&src->ocs[i]);
  free(src->ocs);
  free(src->key);
  if (src->account) ACSourceFree(src);
  memset(src, 0, sizeof *src);
  return 0;
}

poi_source *auxPOIFindSourceByName(poi_mgr_st *mgr, const char *name) {
  if (!mgr || !name) return nullptr;
  for (int i = 0; i < mgr->source_count; i++)
    if (mgr->sources[i] && mgr->sources[i]->name && strcasecmp(mgr->sources[i]->name, name) == 0)
      return mgr->sources[i];
  return nullptr;
}

// Compares without regard to case, and the lowest id wins if two share a name. The pointer goes
// into the attrs array, which moves when a later definition makes it grow, so keep the id rather
// than the pointer while parsing.
poi_schema_attr_st *auxPOIFindSAttrByName(poi_source *src, const char *name) {
  if (!src || !name) return nullptr;
  for (int i = 1; i < src->attr_count; i++)
    if (src->attrs[i].id && src->attrs[i].name && strcasecmp(src->attrs[i].name, name) == 0) return &src->attrs[i];
  return nullptr;
}

poi_oc_st *auxPOIFindOCByName(poi_source *src, const char *name) {
  if (!src || !name) return nullptr;
  for (int i = 1; i < src->oc_count; i++)
    if (src->ocs[i].name && strcasecmp(src->ocs[i].name, name) == 0) return &src->ocs[i];
  return nullptr;
}

// The record number in rec is both the start and, on a hit, the record where the value was found;
// it is unchanged on a miss. Without rec the search starts at 0. Flag 1 limits it to that single
// record. The value still belongs to the POI.
poi_attr_st *auxPOIFindAttrById(poi_st *poi, int32_t id, int32_t *rec, int flags) {
  if (!poi) return nullptr;
  int32_t r = rec ? *rec : 0;
  if (r < 0) return nullptr;
  for (; r < poi->record_count; r++) {
    poi_record_st *R = &poi->records[r];
    for (int i = 0; i < R->count; i++)
      if (R->values[i].id == id) {
        if (rec) *rec = r;
        return &R->values[i];
      }
    if (flags & 1) break;
  }
  return nullptr;
}

// Searches under the definition's own id and does not follow aliases.
poi_attr_st *auxPOIFindAttrByName(poi_st *poi, poi_source *src, const char *name, int32_t *rec, int flags) {
  poi_schema_attr_st *d = auxPOIFindSAttrByName(src, name);
  return d ? auxPOIFindAttrById(poi, d->id, rec, flags) : nullptr;
}

// Reads each unbroken run of digits and signs as one number, whatever stands between runs: "3, -5"
// gives 3 and -5. Runs are counted first to size the array, which the caller frees. Null with a
// count of 0 is returned when there are no numbers, and also when memory runs out.
int16_t *auxPOIParseMEnum(const char *text, int32_t *count) {
  if (count) *count = 0;
  if (!text) return nullptr;
  int runs = 0;
  for (const char *p = text; *p;) {
    if (*p == '+' || *p == '-' || isdigit((unsigned char)*p)) {
      runs++;
      while (*p == '+' || *p == '-' || isdigit((unsigned char)*p)) p++;
    } else {
      p++;
    }
  }
  if (!runs) return nullptr;
  int16_t *a = (int16_t *)calloc((size_t)runs, sizeof *a);
  if (!a) return nullptr;
  int n = 0;
  for (const char *p = text; *p;) {
    if (*p == '+' || *p == '-' || isdigit((unsigned char)*p)) {
      long v = strtol(p, nullptr, 10);
      if (v > 32767) v = 32767;
      // The lower limit is -32767, not -32768, so that a number can be negated and still fit in 16
      // bits.
      if (v < -32767) v = -32767;
      a[n++] = (int16_t)v;
      while (*p == '+' || *p == '-' || isdigit((unsigned char)*p)) p++;
    } else {
      p++;
    }
  }
  if (count) *count = n;
  return a;
}

// Overwrites the value without freeing what it held, so it must be given a fresh one. Text and
// number lists are new allocations that POIFreePOIAttrs releases. Bad numbers fall back to
// defaults, but an enum or icon that cannot be matched returns RC_NOT_FOUND.
int auxPOIString2Attr(poi_attr_st *v, const poi_schema_attr_st *def, const char *text) {
  if (!v || !def) return RC_BAD_ARGUMENT;
  v->id = def->id;
  v->type = (int32_t)(def->type & POI_AT_MASK);
  v->count = 0;
  switch (v->type) {
    case POI_AT_STR: case POI_AT_URL:
      v->v.text = nullptr;
      if (text && !(v->v.text = strdup(text))) return RC_NO_MEMORY;
      return 0;
    case POI_AT_INT: {
      long x = text ? strtol(text, nullptr, 10) : 0;
      // Where long is wider than 32 bits, larger numbers are held at the limits instead of being
      // cut off by the cast.
      if (x > INT32_MAX) x = INT32_MAX;
      if (x < INT32_MIN) x = INT32_MIN;
      v->v.i = (int32_t)x;
      return 0;
    }
    case POI_AT_REAL: {
      double d = text ? strtod(text, nullptr) : 0.0;
      // Only NaN differs from itself, so this stores 0 for it.
      v->v.d = d == d ? d : 0.0;
      return 0;
    }
    case POI_AT_ENUM: {
      if (!text) return RC_NOT_FOUND;
      // A text starting with a digit is taken as an entry number and is not compared with the
      // entry names.
      if (isdigit((unsigned char)text[0])) {
        long x = strtol(text, nullptr, 10);
        if (x < 0 || x >= def->enum_count) return RC_NOT_FOUND;
        v->v.i = (int32_t)x;
        return 0;
      }
      for (int i = 0; i < def->enum_count; i++)
        if (def->enums[i].value && strcasecmp(def->enums[i].value, text) == 0) {
          v->v.i = i;
          return 0;
        }
      return RC_NOT_FOUND;
    }
    case POI_AT_ICON: {
      int id = text ? POIIconName2Id(text) : -1;
      if (id < 0) return RC_NOT_FOUND;
      v->v.i = id;
      return 0;
    }
    case POI_AT_MENUM: {
      int32_t n = 0;
      v->v.menum = auxPOIParseMEnum(text, &n);
      // Numbers outside the enum list, of either sign, become 0, so later index use stays in
      // range. With four entries, 2, -3, 7 becomes 2, -3, 0.
      for (int i = 0; i < n; i++)
        if (abs(v->v.menum[i]) >= def->enum_count) v->v.menum[i] = 0;
      v->count = n;
      return 0;
    }
    case POI_AT_TIME: case POI_AT_DATE: {
      v->v.t = 0;
      if (!text || !*text) return 0;
      const char *p = text;
      while (isdigit((unsigned char)*p)) p++;
      // Digits alone are seconds since 1970; other text is parsed as an XML time. Empty or absent
      // text leaves 0.
      if (!*p)
        v->v.t = strtoll(text, nullptr, 10);
      else
        v->v.t = (int64_t)xmltime2ts(text, nullptr);
      return 0;
    }
    case POI_AT_LAT: case POI_AT_LON: {
      // This lies outside any real latitude or longitude and stays in place when the text is
      // missing or cannot be parsed, so an unknown position is not mistaken for 0.
      v->v.d = -1000.0;
      double d;
      if (text && (v->type == POI_AT_LAT ? String2Lat(text, &d, nullptr) : String2Long(text, &d, nullptr)) == 0)
        v->v.d = d;
      return 0;
    }
    default:
      return 0;
  }
}

// Appends one value to a record. The values array may move, so pointers into it do not survive a
// call.
int auxPOIParseAttr(poi_record_st *rec, const char *key, const char *text, poi_source *src, int flags) {
  if (!rec || !key || !src) return RC_BAD_ARGUMENT;
  poi_schema_attr_st *def = nullptr;
  char *end;
  long id = strtol(key, &end, 10);
  // A key that is entirely a number other than 0 picks the definition by id: "12" means slot 12.
  // Keys such as "12a" or "0" are looked up as names.
  if (end != key && !*end && id != 0) {
    if (id < 0 || id >= src->attr_count || !src->attrs[id].id || !src->attrs[id].name) return RC_NOT_FOUND;
    def = &src->attrs[id];
  } else {
    def = auxPOIFindSAttrByName(src, key);
    if (!def) return RC_NOT_FOUND;
  }
  // Attributes marked ext are accepted only from callers that pass flag 1.
  if ((def->type & POI_AF_EXT) && !(flags & 1)) return RC_NOT_FOUND;
  poi_attr_st *a = (poi_attr_st *)realloc(rec->values, sizeof *a * (size_t)(rec->count + 1));
  if (!a) return RC_NO_MEMORY;
  rec->values = a;
  memset(&a[rec->count], 0, sizeof *a);
  // The count rises only after a successful conversion. On failure the extra slot stays uncounted
  // and the next call uses it again.
  int rc = auxPOIString2Attr(&a[rec->count], def, text);
  if (rc) return rc;
  rec->count++;
  return 0;
}

int POIFreePOIAttrs(poi_st *poi) {
  if (!poi) return RC_BAD_ARGUMENT;
  for (int r = 0; r < poi->record_count; r++) {
    poi_record_st *R = &poi->records[r];
    for (int i = 0; i < R->count; i++) {
      int t = R->values[i].type;
      // Only these types own memory through the union; for the others the same bytes are a number
      // and must not be freed. The test reads the type stored in the value, so no source is
      // needed.
      if (t == POI_AT_STR || t == POI_AT_URL) free(R->values[i].v.text);
      if (t == POI_AT_MENUM) free(R->values[i].v.menum);
    }
    free(R->values);
  }
  free(poi->records);
  // This clears the whole POI, including the name pointer, which is why POIFreePOI releases the
  // name before it calls this function.
  memset(poi, 0, sizeof *poi);
  return 0;
}

int POIFreePOI(poi_st *poi) {
  if (!poi) return RC_BAD_ARGUMENT;
  free(poi->name);
  poi->name = nullptr;
  return POIFreePOIAttrs(poi);
}

// Id of a defined attribute by name (the definitions stored so far); 0 when none.
static int32_t auxRefId(poi_source *src, const char *name) {
  poi_schema_attr_st *d = auxPOIFindSAttrByName(src, name);
  return d ? d->id : 0;
}

// Reads one attr element into a new definition and stores it. 0 or RC_MALFORMED / RC_NO_MEMORY.
static int auxParseAttrDef(mxml_node_t *e, poi_source *src) {
  long id;
  if (!auxAttrLong(e, "id", &id)) return WARN("POI Schema: missing attr id\n"), RC_MALFORMED;
  if (id > 10000) return WARN("POI Schema: bad attr id - too high\n"), RC_MALFORMED;
  if (id < 1) return WARN("POI Schema: missing attr id\n"), RC_MALFORMED;
  // Array slots double as the record of ids in use, so a repeated id is noticed here before
  // anything is allocated.
  if (id < src->attr_count && src->attrs[id].id) return WARN("POI Schema: attr id %ld redefined\n", id), RC_MALFORMED;
  const char *name = mxmlElementGetAttr(e, "name");
  if (!name) return WARN("POI Schema: no attr name (%ld)\n", id), RC_MALFORMED;
  poi_schema_attr_st d;
  memset(&d, 0, sizeof d);
  d.id = (int32_t)id;
  int rc = RC_MALFORMED;
  const char *s;
  long t = 0;
  d.name = strdup(name);
  d.display = auxDup(mxmlElementGetAttr(e, "display"));
  d.tail = auxDup(mxmlElementGetAttr(e, "tail"));
  d.noword = auxDup(mxmlElementGetAttr(e, "no"));
  if ((s = mxmlElementGetAttr(e, "sort"))) {
    if (strcasecmp(s, "asc") == 0) d.type |= POI_AF_ASC;
    if (strcasecmp(s, "desc") == 0) d.type |= POI_AF_DESC;
  }
  if (auxAttrNum(e, "ext")) d.type |= POI_AF_EXT;
  if (auxAttrLong(e, "table", &t)) {
    if (t < 0 || t > 3) {
      WARN("POI Schema: table id %ld too high\n", t);
      goto fail;
    }
    d.table = (int16_t)t;
    if (t) d.type |= POI_AF_SUBTABLE;
  }
  // Names are resolved against definitions already stored, so an attribute used as filter, time
  // limit, alias or qualifier must come earlier in the XML or be a common one. An attribute also
  // cannot refer to itself.
  if ((s = mxmlElementGetAttr(e, "filters")) && !(d.filters = auxRefId(src, s))) {
    WARN("POI Schema: unknown filtered field '%s' for '%s'\n", s, name);
    goto fail;
  }
  if ((s = mxmlElementGetAttr(e, "ts_from"))) {
    if (!(d.ts_from = auxRefId(src, s))) {
      WARN("POI Schema: unknown start time field '%s' for '%s'\n", s, name);
      goto fail;
    }
    // The bit is tested in the type word of the referenced definition, so time limits can only
    // point at attributes that carry it.
    if (!(src->attrs[d.ts_from].type & 0x20)) {
      WARN("POI Schema: start time field '%s' not a timestamp for '%s'\n", s, name);
      goto fail;
    }
  }
  if ((s = mxmlElementGetAttr(e, "ts_until"))) {
    if (!(d.ts_until = auxRefId(src, s))) {
      WARN("POI Schema: unknown end time field '%s' for '%s'\n", s, name);
      goto fail;
    }
    if (!(src->attrs[d.ts_until].type & 0x20)) {
      WARN("POI Schema: end time field '%s' not a timestamp for '%s'\n", s, name);
      goto fail;
    }
  }
  if ((s = mxmlElementGetAttr(e, "alias_of"))) {
    if (!(d.alias_id = auxRefId(src, s))) {
      WARN("POI Schema: unknown alias field '%s' (%ld)\n", s, id);
      goto fail;
    }
    // An alias takes over only the type bits. Flags, display text and enum entries are its own, so
    // an alias of an enum must list its entries again or it is refused below.
    d.type |= src->attrs[d.alias_id].type & POI_AT_MASK;
  } else {
    s = mxmlElementGetAttr(e, "type");
    if (!s) {
      WARN("POI Schema: no attr type (%ld)\n", id);
      goto fail;
    }
    uint32_t w = auxTypeWord(s);
    if (!w) {
      WARN("POI Schema: unknown attr type %s (%ld)\n", s, id);
      goto fail;
    }
    d.type |= w;
  }
  if (auxAttrNum(e, "hide")) d.type |= POI_AF_HIDE;
  if (auxAttrNum(e, "noname")) d.type |= POI_AF_NONAME;
  if (auxAttrNum(e, "append")) d.type |= POI_AF_APPEND;
  if (auxAttrNum(e, "bold")) d.type |= POI_AF_BOLD;
  if ((d.type & 0xff) == POI_AT_ENUM) {  // enum and menum
    for (mxml_node_t *c = auxFirstChild(e, "enum"); c; c = auxNextChild(c, "enum")) {
      long eid;
      if (!auxAttrLong(c, "id", &eid) || eid < 0 || eid > 256) {
        WARN("POI Schema: bad enum id (%ld)\n", id);
        goto fail;
      }
      const char *val = mxmlElementGetAttr(c, "value");
      if (!val) {
        WARN("POI Schema: bad enum name (%ld)\n", id);
        goto fail;
      }
      // The enum id is the index, so the list grows to the id plus 1 and the new slots are zeroed.
      // Ids 0 and 3 give a count of 4 with slots 1 and 2 empty. The bound of 256 above caps the
      // list at 257 slots.
      if (eid >= d.enum_count) {
        poi_enum_st *g = (poi_enum_st *)realloc(d.enums, sizeof *g * (size_t)(eid + 1));
        if (!g) {
          rc = RC_NO_MEMORY;
          goto fail;
        }
        memset(g + d.enum_count, 0, sizeof *g * (size_t)(eid + 1 - d.enum_count));
        d.enums = g;
        d.enum_count = (int32_t)eid + 1;
      }
      // If an enum id is repeated, the last entry wins and the earlier texts are released first.
      free(d.enums[eid].value);
      free(d.enums[eid].display);
      d.enums[eid].value = strdup(val);
      d.enums[eid].display = auxDup(mxmlElementGetAttr(c, "display"));
      long grp = auxAttrNum(c, "group");
      d.enums[eid].group = grp > 0 && grp < 32768 ? (int16_t)grp : 0;
    }
    if (!d.enum_count) {
      WARN("POI Schema: no enum values defined (%ld)\n", id);
      goto fail;
    }
  }
  for (int q = 0; q < 3; q++) {
    char key[16];
    snprintf(key, sizeof key, "qual%d", q);
    // Reading stops at the first missing number: with qual0 and qual2 but no qual1, only qual0 is
    // kept.
    if (!(s = mxmlElementGetAttr(e, key))) break;
    if (!(d.qual[q] = auxRefId(src, s))) {
      WARN("POI Schema: unknown qualifier field (%ld)\n", id);
      goto fail;
    }
    d.qual_count = q + 1;
  }
  // The attribute array grows only after the definition has been fully checked. With 9 slots, id
  // 20 makes it 21 and leaves 9 to 19 zeroed, which lookups treat as undefined.
  if (id >= src->attr_count) {
    poi_schema_attr_st *g = (poi_schema_attr_st *)realloc(src->attrs, sizeof *g * (size_t)(id + 1));
    if (!g) {
      rc = RC_NO_MEMORY;
      goto fail;
    }
    memset(g + src->attr_count, 0, sizeof *g * (size_t)(id + 1 - src->attr_count));
    src->attrs = g;
    src->attr_count = (int32_t)id + 1;
  }
  // The source remembers one icon attribute with time limits; if several are defined, the last one
  // read replaces the others.
  if ((d.type & POI_AT_MASK) == POI_AT_ICON && (d.ts_from || d.ts_until)) {
    src->icon2_attr = d.id;
    src->icon2_start = d.ts_from;
    src->icon2_end = d.ts_until;
  }
  // The struct copy hands the strings and enum list to the source, so d must not be freed after
  // this.
  src->attrs[id] = d;
  return 0;
fail:
  POIFreeSchemaAttr(&d);
  return rc;
}

static int auxParseAttrs(mxml_node_t *parent, poi_source *src) {
  for (mxml_node_t *c = auxFirstChild(parent, "attr"); c; c = auxNextChild(c, "attr")) {
    int rc = auxParseAttrDef(c, src);
    if (rc) return rc;
  }
  return 0;
}

// Fills a zeroed subgroup. On an error the names read so far stay in it for the source's cleanup
// to release.
int auxPOIParseOCSubgroup(mxml_node_t *e, poi_oc_subgroup_st *sg, poi_source *src) {
  if (!e || !sg || !src) return RC_BAD_ARGUMENT;
  sg->display = auxDup(mxmlElementGetAttr(e, "display"));
  // POIToHtml tests this flag to write one box per matching record instead of only the first.
  if (auxAttrNum(e, "repeat") > 0) sg->flags = 2;
  const char *a = mxmlElementGetAttr(e, "attrs");
  if (!a) return WARN("POI Schema: subgroup has no attributes\n"), RC_MALFORMED;
  // Every comma and every blank separates.
  for (const char *p = a;;) {
    // Each single separator ends a name, so "a,b" gives two names, while "a, b" gives an empty one
    // in between, which is looked up like the rest and refused if undefined.
    const char *q = p;
    while (*q && *q != ',' && *q != ' ') q++;
    std::string name(p, (size_t)(q - p));
    int32_t id = auxRefId(src, name.c_str());
    if (!id) return WARN("POI Schema: unknown attribute '%s'\n", name.c_str()), RC_MALFORMED;
    int32_t *g = (int32_t *)realloc(sg->attrs, sizeof *g * (size_t)(sg->attr_count + 1));
    if (!g) return RC_NO_MEMORY;
    sg->attrs = g;
    g[sg->attr_count++] = id;
    if (!*q) break;
    p = q + 1;
  }
  return 0;
}

// Counts the groups and subgroups before allocating, so each array is made once at its final size
// and pointers into it stay valid while it is filled.
int auxPOIParseOC(mxml_node_t *e, poi_oc_st *oc, poi_source *src) {
  if (!e || !oc || !src) return RC_BAD_ARGUMENT;
  int n = 0;
  for (mxml_node_t *g = auxFirstChild(e, "group"); g; g = auxNextChild(g, "group")) n++;
  if (n) {
    oc->groups = (poi_oc_group_st *)calloc((size_t)n, sizeof *oc->groups);
    if (!oc->groups) return RC_NO_MEMORY;
  }
  for (mxml_node_t *g = auxFirstChild(e, "group"); g; g = auxNextChild(g, "group")) {
    // The count is raised before the group is filled in, so that POIFreeOC also reaches a group
    // whose parsing fails partway.
    poi_oc_group_st *gr = &oc->groups[oc->group_count++];
    gr->display = auxDup(mxmlElementGetAttr(g, "display"));
    gr->display2 = auxDup(mxmlElementGetAttr(g, "display2"));
    int m = 0;
    for (mxml_node_t *s = auxFirstChild(g, "subgroup"); s; s = auxNextChild(s, "subgroup")) m++;
    if (m && !(gr->subgroups = (poi_oc_subgroup_st *)calloc((size_t)m, sizeof *gr->subgroups))) return RC_NO_MEMORY;
    for (mxml_node_t *s = auxFirstChild(g, "subgroup"); s; s = auxNextChild(s, "subgroup")) {
      int rc = auxPOIParseOCSubgroup(s, &gr->subgroups[gr->count++], src);
      if (rc) return rc;
    }
  }
  return 0;
}

// Column names: two definitions of one table deriving one name, or a fixed column, refuse the source.
static int auxCheckColumns(poi_source *src) {
  static const char *const fixed[] = {"id", "type", "icon", "oc", "ref_id"};
  for (int i = 1; i < src->attr_count; i++) {
    poi_schema_attr_st *d = &src->attrs[i];
    // Gaps, aliases and ext attributes get no column of their own and are left out of the check.
    // Their column pointer stays null, which the inner loop relies on.
    if (!d->id || d->alias_id || (d->type & POI_AF_EXT) || !auxPOIAttrType2DB(d->type)) continue;
    if (!d->column) {
      int rc = auxPOISchemaAttrName2DB(d);
      if (rc) return rc;
    }
    // The reserved names are refused whatever table the attribute belongs to.
    for (const char *f : fixed)
      if (strcasecmp(d->column, f) == 0) {
        WARN("POI Schema: attribute '%s' takes the fixed column %s\n", d->name, f);
        return RC_MALFORMED;
      }
    // Comparing with lower ids is enough, as their columns are already set and each pair is met
    // once. The same name in two different tables is allowed.
    for (int j = 1; j < i; j++) {
      poi_schema_attr_st *o = &src->attrs[j];
      if (o->column && o->table == d->table && strcasecmp(o->column, d->column) == 0) {
        WARN("POI Schema: attributes '%s' and '%s' share the column %s\n", o->name, d->name, d->column);
        return RC_MALFORMED;
      }
    }
  }
  return 0;
}

// The order matters: common attributes, the source's own, the column check, then the object
// classes, whose subgroups look attributes up by name. An error returns at once and leaves src
// partly filled for the caller to free.
int auxPOIParseSchema(mxml_node_t *element, poi_source *src, poi_mgr_st *mgr) {
  if (!element || !src || !mgr) return RC_BAD_ARGUMENT;
  mxml_node_t *common = mxmlLoadString(nullptr, kCommonAttrs, MXML_OPAQUE_CALLBACK);
  if (!common) return RC_NO_MEMORY;
  int rc = auxParseAttrs(common, src);
  mxmlDelete(common);
  if (rc) return rc;
  if ((rc = auxParseAttrs(element, src))) return rc;
  if ((rc = auxCheckColumns(src))) return rc;
  for (mxml_node_t *o = auxFirstChild(element, "object"); o; o = auxNextChild(o, "object")) {
    long id;
    if (!auxAttrLong(o, "id", &id) || id < 0 || id > 32767) return WARN("POI Schema: oc missing an id\n"), RC_MALFORMED;
    const char *name = mxmlElementGetAttr(o, "name");
    if (!name) return WARN("POI Schema: oc missing a name\n"), RC_MALFORMED;
    // A class slot counts as used once it has a name, so gaps left by the growth below can still
    // be filled by a later object with a lower id.
    if (id < src->oc_count && src->ocs[id].name) return WARN("POI Schema: duplicate OC id %ld\n", id), RC_MALFORMED;
    if (id >= src->oc_count) {
      poi_oc_st *g = (poi_oc_st *)realloc(src->ocs, sizeof *g * (size_t)(id + 1));
      if (!g) return RC_NO_MEMORY;
      memset(g + src->oc_count, 0, sizeof *g * (size_t)(id + 1 - src->oc_count));
      src->ocs = g;
      src->oc_count = (int32_t)id + 1;
    }
    poi_oc_st *oc = &src->ocs[id];
    oc->id = (int32_t)id;
    oc->name = strdup(name);
    if ((rc = auxPOIParseOC(o, oc, src))) return rc;
  }
  return 0;
}

// Expects a zeroed src and fills it without adding it to the manager, so the caller can still free
// it on any error.
int auxPOIParseSource(mxml_node_t *e, poi_source *src, poi_mgr_st *mgr) {
  if (!e || !src || !mgr) return RC_BAD_ARGUMENT;
  long id;
  if (!auxAttrLong(e, "id", &id)) return WARN("POI Source: source missing an id\n"), RC_MALFORMED;
  // POIs hold their source id in 16 bits.
  if (id < 0 || id > 32767) return WARN("POI Source: source id %ld out of range\n", id), RC_MALFORMED;
  const char *name = mxmlElementGetAttr(e, "name");
  if (!name) return WARN("POI Source: source missing a name\n"), RC_MALFORMED;
  // Sources stored from earlier elements of the same document count too, and case is ignored.
  if (auxPOIFindSourceByName(mgr, name)) return WARN("POI Source: source %s already loaded\n", name), RC_MALFORMED;
  src->id = (int32_t)id;
  src->name = strdup(name);
  src->display = auxDup(mxmlElementGetAttr(e, "display"));
  src->sub = auxDup(mxmlElementGetAttr(e, "sub"));
  if (!src->name) return RC_NO_MEMORY;
  const char *t = mxmlElementGetAttr(e, "type");
  bool ac = t && (strcasecmp(t, "ac") == 0 || strcasecmp(t, "activecaptain") == 0);
  const char *k = mxmlElementGetAttr(e, "k");
  // The community source's key is a setting.
  if (!k && ac) k = ACConfKey(mgr->conf);
  // A key of one or two characters is ignored and the source stays unkeyed. A k attribute in the
  // XML is preferred to the configured key, even if it is too short to be used.
  if (k && strlen(k) > 2) {
    if (!(src->key = (BF_KEY *)calloc(1, sizeof *src->key))) return RC_NO_MEMORY;
    BF_set_key(src->key, (int)strlen(k), (const unsigned char *)k);
    src->flags |= POI_SRC_KEYED;
  }
  // The kind of source is kept in the bits from 16 upward, beside flags such as POI_SRC_KEYED, and
  // a type that matches none of these words leaves them unset.
  if (ac) src->flags |= POI_KIND_AC << 16;
  if (t && (strcasecmp(t, "dl") == 0 || strcasecmp(t, "download") == 0)) src->flags |= POI_KIND_DL << 16;
  return auxPOIParseSchema(e, src, mgr);
}

// Loads all source elements from a file, or from the text when path is null. Loading stops at the
// first source that fails, but those stored before it stay in the manager, so an error code does
// not mean that nothing was added.
int POILoadSourceXML(poi_mgr_st *mgr, const char *path, const char *text) {
  if (!mgr || (!path && !text)) return RC_BAD_ARGUMENT;
  // The holder's name has a blank: no close tag in the text can name it and leave the tree.
  mxml_node_t *top = mxmlNewElement(MXML_NO_PARENT, "poi sources");
  if (!top) return RC_NO_MEMORY;
  mxml_node_t *r = nullptr;
  mxmlSetErrorCallback(auxQuiet);
  if (path) {
    FILE *f = fopen(path, "rb");
    if (!f) {
      mxmlSetErrorCallback(nullptr);
      mxmlDelete(top);
      return RC_NOT_FOUND;
    }
    r = mxmlLoadFile(top, f, MXML_OPAQUE_CALLBACK);
    fclose(f);
  } else {
    r = mxmlLoadString(top, text, MXML_OPAQUE_CALLBACK);
  }
  // The error callback is global to the library, so it is reset on each way out, including when
  // the file cannot be opened.
  mxmlSetErrorCallback(nullptr);
  if (!r) {
    mxmlDelete(top);
    return RC_MALFORMED;
  }
  int rc = 0;
  for (mxml_node_t *e = auxFirstChild(top, "poi_source"); e; e = auxNextChild(e, "poi_source")) {
    poi_source *src = (poi_source *)calloc(1, sizeof *src);
    if (!src) {
      rc = RC_NO_MEMORY;
      break;
    }
    rc = auxPOIParseSource(e, src, mgr);
    // The id is looked at only after a successful parse, since a failed one may have left it
    // unset. A taken slot is refused, not replaced, because other code may hold pointers to that
    // source.
    if (!rc && src->id < mgr->source_count && mgr->sources[src->id]) {
      WARN("POI Source: source id %d already exists\n", src->id);
      rc = RC_EXISTS;
    }
    // The array grows to the id plus 1: id 16 in an empty manager gives 17 slots, of which 0 to 15
    // are null. Lookups must therefore test each entry. If realloc fails, the old array and count
    // remain valid.
    if (!rc && src->id >= mgr->source_count) {
      poi_source **g = (poi_source **)realloc(mgr->sources, sizeof *g * (size_t)(src->id + 1));
      if (!g) {
        rc = RC_NO_MEMORY;
      } else {
        memset(g + mgr->source_count, 0, sizeof *g * (size_t)(src->id + 1 - mgr->source_count));
        mgr->sources = g;
        mgr->source_count = src->id + 1;
      }
    }
    // The source has not been stored at this point, so it is freed here in two steps: its
    // contents, then the struct.
    if (rc) {
      POIFreeSource(src);
      free(src);
      break;
    }
    // The manager owns the source from here on.
    mgr->sources[src->id] = src;
  }
  // The whole tree can go, since the parsers copied the strings they keep.
  mxmlDelete(top);
  return rc;
}
