// POI information pages: one tabbed HTML page per group of a POI's object class.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <string>

#include "base/gtime.h"
#include "base/hash.h"
#include "base/rc.h"
#include "base/units.h"
#include "poi/poi.h"

namespace {

// Turns one point of interest into linked HTML pages, one for each group of its object class, with
// a row of tabs on top. POIToHtml picks the source and class, writes the page frame and hands each
// subgroup to auxPOISubToHTML, which finds a matching record and writes a box of values. Values
// have two text forms: auxPOIAttr2Html makes the one for reading, auxPOIAttr2Str the one
// POIAttrSubst inserts into templates. Output collects in a buffer the caller owns, and a failed
// allocation passes upward until the whole set is dropped. Aliases are resolved with ValueId
// before a record is searched.
struct colours_st {
  const char *body, *title, *tabs, *current, *sub;
};

const colours_st kDay = {"", "#99ccff", "#dddddd", "#999999", "#ddefff"};
const colours_st kNight = {"bgcolor=\"#999999\"", "#7f9fcc", "#cccccc", "#777777", "#8899cc"};

// Null settings, or a palette index other than 1, give the day colours, so the result is usable
// without a null check.
const colours_st &Colours(const conf_st *conf) { return conf && conf->palette_index == 1 ? kNight : kDay; }

// A slot whose id is 0 is a gap between defined ids. Gaps, id 0 and ids past the end all give
// null, so an unset reference can be passed in unchecked.
const poi_schema_attr_st *Def(const poi_source *src, int32_t id) {
  if (!src || id <= 0 || id >= src->attr_count || src->attrs[id].id == 0) return nullptr;
  return &src->attrs[id];
}

// The id a definition's values are stored under: that of the attribute it aliases, through an
// alias of an alias too.
int32_t ValueId(const poi_source *src, const poi_schema_attr_st *d) {
  // The limit of 8 hops ends the walk even if aliases form a ring. If 12 aliases 11 and 11 aliases
  // 3, the walk goes 12, 11, 3 and returns 3.
  for (int k = 0; k < 8 && d->alias_id > 0; k++) {
    const poi_schema_attr_st *a = Def(src, d->alias_id);
    if (!a) return d->alias_id;
    d = a;
  }
  return d->id;
}

const char *Label(const poi_schema_attr_st *d) { return d->display ? d->display : d->name ? d->name : ""; }

// Appends text escaped for & < > " (flags 2: line breaks become <br> too). RC_NO_MEMORY without memory.
int PutEscaped(astr32_st *out, const char *text, int flags) {
  // Absent text adds nothing and counts as success, so optional strings can be passed straight in.
  if (!text) return 0;
  char *e = misc_xmlencode(text, nullptr, 0, flags);
  if (!e) return RC_NO_MEMORY;
  // The text is passed as an argument and not as the format, so percent signs in it are kept as
  // they are.
  int r = misc_asprintf32(out, "%s", e);
  free(e);
  return r < 0 ? RC_NO_MEMORY : 0;
}

const char *EnumText(const poi_schema_attr_st *d, int k) {
  // Enum ids are used as indexes, so a list with ids 0 and 3 has empty slots 1 and 2. Those give
  // null, as do numbers outside the list.
  if (!d->enums || k < 0 || k >= d->enum_count || !d->enums[k].value) return nullptr;
  return d->enums[k].display ? d->enums[k].display : d->enums[k].value;
}

// An entry's value text (not its display); null for an empty slot.
const char *EnumValue(const poi_schema_attr_st *d, int k) {
  return d->enums && k >= 0 && k < d->enum_count ? d->enums[k].value : nullptr;
}

bool IsWebLink(const char *t) { return !strncasecmp(t, "http://", 7) || !strncasecmp(t, "https://", 8); }

}  // namespace

// The definition, not the value's own type field, decides which union member is read, so both must
// belong to the same attribute type. Only plain strings are URL-encoded here. Enums give their
// stored value text instead of the display text, and a value with no text form adds nothing and
// returns 0.
int auxPOIAttr2Str(const poi_attr_st *value, const poi_schema_attr_st *def, astr32_st *out, const conf_st *conf) {
  if (!value || !def || !out || !conf) return RC_BAD_ARGUMENT;
  switch (def->type & POI_AT_MASK) {
    case POI_AT_STR: {
      if (!value->v.text) return 0;
      char *e = misc_urlencode(value->v.text, 0);
      int r = e ? misc_asprintf32(out, "%s", e) : -1;
      free(e);
      return r < 0 ? RC_NO_MEMORY : 0;
    }
    case POI_AT_INT: return misc_asprintf32(out, "%d", value->v.i) < 0 ? RC_NO_MEMORY : 0;
    case POI_AT_REAL: case POI_AT_LAT: case POI_AT_LON: return misc_asprintf32(out, "%f", value->v.d) < 0 ? RC_NO_MEMORY : 0;
    case POI_AT_TIME: case POI_AT_DATE:  // seconds since 1970
      return misc_asprintf32(out, "%llu", (unsigned long long)(value->v.t > 0 ? value->v.t : 0)) < 0 ? RC_NO_MEMORY : 0;
    case POI_AT_ENUM: {
      const char *t = EnumValue(def, value->v.i);
      return t && misc_asprintf32(out, "%s", t) < 0 ? RC_NO_MEMORY : 0;
    }
    case POI_AT_MENUM: {
      bool any = false;
      for (int i = 0; i < value->count && value->v.menum; i++) {
        // Negative numbers stand for entries that are ruled out. This form has no word for them,
        // so they are left out.
        const char *t = value->v.menum[i] >= 0 ? EnumValue(def, value->v.menum[i]) : nullptr;
        if (!t) continue;
        if (misc_asprintf32(out, "%s%s", any ? ", " : "", t) < 0) return RC_NO_MEMORY;
        any = true;
      }
      return 0;
    }
    default: return 0;  // url, icon
  }
}

// Fills in a template by splitting it at percent signs. With a rating of 4, "id=%wj:stars%&x"
// splits into the literal "id=", the name "wj:stars" and the literal "&x", giving "id=4&x". An
// unknown name or a missing value adds nothing, and two percent signs in a row add nothing either,
// since the name between them is empty.
int POIAttrSubst(const poi_attr_st *value, poi_st *poi, poi_source *src, astr32_st *out, const conf_st *conf,
                 int32_t rec) {
  if (!value || !poi || !src || !out || !conf) return RC_BAD_ARGUMENT;
  int code = value->type & POI_AT_MASK;
  if ((code != POI_AT_URL && code != POI_AT_STR) || !value->v.text) return 0;
  // Pieces between the percent signs are alternately literal text and attribute names.
  bool name = false;
  for (const char *p = value->v.text;; name = !name) {
    const char *q = strchr(p, '%');
    size_t n = q ? (size_t)(q - p) : strlen(p);
    if (!name) {
      if (n && misc_asprintf32(out, "%.*s", (int)n, p) < 0) return RC_NO_MEMORY;
    } else if (n) {
      const poi_schema_attr_st *d = auxPOIFindSAttrByName(src, std::string(p, n).c_str());
      const poi_attr_st *v = nullptr;
      if (d) {
        // Looks from the current record to the last one first, then again from record 0. A
        // repeated box thus prefers its own record's value but can still use one held only in an
        // earlier record.
        int32_t at = rec;
        if (!(v = auxPOIFindAttrById(poi, ValueId(src, d), &at, 0))) {
          at = 0;
          v = auxPOIFindAttrById(poi, ValueId(src, d), &at, 0);
        }
      }
      // Formats with the definition the value is stored under. For an alias that is the aliased
      // attribute, whose enum list fits the stored number.
      const poi_schema_attr_st *vd = v ? Def(src, v->id) : nullptr;
      if (vd) {
        int r = auxPOIAttr2Str(v, vd, out, conf);
        if (r) return r;
      }
    }
    if (!q) break;
    p = q + 1;
  }
  return 0;
}

// Appends the form meant for reading. URL and icon values add no text here; auxPOISubToHTML
// expands URL templates itself before it would get this far. A null conf is accepted and selects
// the defaults.
int auxPOIAttr2Html(const poi_attr_st *value, const poi_schema_attr_st *def, astr32_st *out, const conf_st *conf) {
  if (!value || !def || !out) return RC_BAD_ARGUMENT;
  int rc = 0;
  char b[128];
  switch (def->type & POI_AT_MASK) {
    case POI_AT_STR: rc = PutEscaped(out, value->v.text, 2); break;
    case POI_AT_INT: rc = misc_asprintf32(out, "%d", value->v.i) < 0 ? RC_NO_MEMORY : 0; break;
    case POI_AT_REAL: rc = misc_asprintf32(out, "%0.2f", value->v.d) < 0 ? RC_NO_MEMORY : 0; break;
    case POI_AT_ENUM: rc = PutEscaped(out, EnumText(def, value->v.i), 0); break;
    case POI_AT_MENUM: {
      bool any = false;
      for (int i = 0; i < value->count && value->v.menum && !rc; i++) {
        const char *t = value->v.menum[i] >= 0 ? EnumText(def, value->v.menum[i]) : nullptr;
        if (!t) continue;
        if (any && misc_asprintf32(out, ", ") < 0) rc = RC_NO_MEMORY;
        if (!rc) rc = PutEscaped(out, t, 0);
        any = true;
      }
      // A second pass lists the entries that are ruled out, after the ones that apply, and only if
      // the definition has a word for it. With values 2 and -3, entries "Fuel" and "Water" and the
      // word "no", the result is "Fuel, no Water". Entry 0 cannot be ruled out, as 0 has no
      // negative.
      for (int i = 0; i < value->count && value->v.menum && def->noword && !rc; i++) {
        if (value->v.menum[i] >= 0) continue;
        const char *t = EnumText(def, -value->v.menum[i]);
        if (misc_asprintf32(out, "%s", any ? ", " : "") < 0 || PutEscaped(out, def->noword, 0) ||
            misc_asprintf32(out, " ") < 0 || PutEscaped(out, t, 0))
          rc = RC_NO_MEMORY;
        any = true;
      }
      break;
    }
    case POI_AT_TIME:
    case POI_AT_DATE: {
      bool date = (def->type & POI_AT_MASK) == POI_AT_DATE;
      int mode = conf ? conf->time_zone : 0, clock12 = conf && conf->clock_unit == 1;
      Time2String(b, sizeof b, date ? 1 : 4, (time_t)value->v.t, mode, 0, clock12, 0);
      rc = misc_asprintf32(out, "%s", b) < 0 ? RC_NO_MEMORY : 0;
      if (!date && !rc) {
        char z[32] = "UTC";
        // Mode 1 keeps the "UTC" label. In other modes the zone name is worked out for the value's
        // own moment, so summer and winter times can carry different labels.
        if (mode != 1) {
          time_t t = (time_t)value->v.t;
          struct tm tm;
          if (!localtime_r(&t, &tm) || !strftime(z, sizeof z, "%Z", &tm)) z[0] = 0;
        }
        rc = misc_asprintf32(out, " [%s]", z) < 0 ? RC_NO_MEMORY : 0;
      }
      break;
    }
    case POI_AT_LAT:
    case POI_AT_LON: {
      coord_marks_st marks = {"\xc2\xb0", nullptr, nullptr};
      // A position format outside 1 to 4, or no settings, falls back to style 1.
      int style = conf && conf->position_format >= 1 && conf->position_format <= 4 ? conf->position_format : 1;
      if ((def->type & POI_AT_MASK) == POI_AT_LAT) Lat2String2(b, sizeof b, style, &marks, 0, value->v.d);
      else Long2String2(b, sizeof b, style, &marks, 0, value->v.d);
      rc = misc_asprintf32(out, "%s", b) < 0 ? RC_NO_MEMORY : 0;
      break;
    }
    default: break;
  }
  // The tail, such as a unit, is added whatever the type and even when the value itself gave no
  // text.
  if (!rc && def->tail && misc_asprintf32(out, " %s", def->tail) < 0) rc = RC_NO_MEMORY;
  return rc;
}

// Writes one box for one record. On entry rec is the record to start from, and on success it is
// the record shown, so a caller that wants the next box must add 1 first. RC_NOT_FOUND means
// nothing was written, though rec may already have moved, because time limits are checked after
// the record is chosen.
int auxPOISubToHTML(poi_st *poi, const poi_oc_subgroup_st *sub, astr32_st *out, poi_source *src, const conf_st *conf,
                    int32_t *rec) {
  if (!poi || !sub || !out || !src || !rec) return RC_BAD_ARGUMENT;
  if (sub->attr_count <= 0 || !sub->attrs) return RC_NOT_FOUND;
  // First record from *rec on holding any shown attribute of the subgroup.
  int32_t b = -1;
  for (int32_t r = *rec < 0 ? 0 : *rec; r < poi->record_count && b < 0; r++)
    for (int i = 0; i < sub->attr_count && b < 0; i++) {
      const poi_schema_attr_st *d = Def(src, sub->attrs[i]);
      int32_t at = r;
      if (d && !(d->type & POI_AF_HIDE) && auxPOIFindAttrById(poi, ValueId(src, d), &at, 1)) b = r;
    }
  if (b < 0) return RC_NOT_FOUND;
  *rec = b;
  const colours_st &c = Colours(conf);
  time_t now = time(nullptr);
  int written = 0, prev = 0;
  for (int i = 0; i < sub->attr_count; i++) {
    const poi_schema_attr_st *d = Def(src, sub->attrs[i]);
    if (!d || (d->type & POI_AF_HIDE)) continue;
    // An attribute with time limits is shown only while now lies between them, both ends included:
    // from 100 until 200 shows at 150 and at 200, but not at 201. The limits are read from record
    // 0, whichever record is being shown, and a limit that is defined but has no value hides the
    // attribute.
    if (d->ts_from > 0 || d->ts_until > 0) {
      bool ok = true;
      const poi_schema_attr_st *f = Def(src, d->ts_from), *u = Def(src, d->ts_until);
      if (d->ts_from > 0) {
        const poi_attr_st *v = f ? auxPOIFindAttrById(poi, ValueId(src, f), nullptr, 1) : nullptr;
        ok = v && v->v.t <= (int64_t)now;
      }
      if (ok && d->ts_until > 0) {
        const poi_attr_st *v = u ? auxPOIFindAttrById(poi, ValueId(src, u), nullptr, 1) : nullptr;
        ok = v && v->v.t >= (int64_t)now;
      }
      if (!ok) continue;
    }
    int32_t at = b;
    const poi_attr_st *v = auxPOIFindAttrById(poi, ValueId(src, d), &at, 0);
    // The search may run on into later records, so a hit outside record b is dropped to keep
    // records from mixing in one box.
    if (!v || at != b) continue;
    int r = 0;
    // The box is opened by the first attribute that is really shown. If all of them are skipped no
    // empty frame is left behind, and the closing tags further down depend on the same counter.
    if (!written)
      r = misc_asprintf32(out,
                          "<table %s cellspacing=\"0\" cellpadding=\"3\" width=\"100%%\">\n<tr><td>\n<table %s "
                          "border=\"0\" cellspacing=\"0\" cellpadding=\"2\" width=\"100%%\">\n<tr bgcolor=\"%s\"><td>%s:"
                          "</td></tr>\n<tr><td>\n",
                          "border=\"1\" ", "", c.sub, sub->display ? sub->display : "");
    else
      r = misc_asprintf32(out, "%s", (d->type & POI_AF_APPEND) && d->id == prev + 1 ? "&nbsp;" : "<br>\n");
    if (r < 0) return RC_NO_MEMORY;
    if ((d->type & POI_AT_MASK) == POI_AT_URL) {
      static const conf_st kNoConf{};
      astr32_st text;
      memset(&text, 0, sizeof text);
      // POIAttrSubst refuses null settings, so an empty set stands in for them.
      if (POIAttrSubst(v, poi, src, &text, conf ? conf : &kNoConf, b)) {
        free(text.text);
        return RC_NO_MEMORY;
      }
      const char *link = text.text ? text.text : "";
      int e = 0;
      // Only http and https texts become links, with the label as the clickable text. Other
      // results are printed as escaped text after the label.
      if (IsWebLink(link)) {
        e = misc_asprintf32(out, "<a href=\"") < 0 || PutEscaped(out, link, 0) ||
            misc_asprintf32(out, "\">%s</a> ", Label(d)) < 0;
      } else {
        e = (!(d->type & POI_AF_NONAME) && misc_asprintf32(out, "<b>%s:</b> ", Label(d)) < 0) ||
            PutEscaped(out, link, 0);
      }
      free(text.text);
      if (e) return RC_NO_MEMORY;
    } else {
      bool bold = d->type & POI_AF_BOLD;
      if (!(d->type & POI_AF_NONAME) && misc_asprintf32(out, "<b>%s:</b> ", Label(d)) < 0) return RC_NO_MEMORY;
      if (bold && misc_asprintf32(out, "<b>") < 0) return RC_NO_MEMORY;
      if (auxPOIAttr2Html(v, d, out, conf)) return RC_NO_MEMORY;
      int quals = 0;
      // Qualifiers come from record 0 and stay inside the bold part. A value 4 with qualifiers 12
      // and 7 reads "4 12 / 7"; a qualifier without a value is skipped together with its
      // separator.
      for (int q = 0; q < d->qual_count && q < 3; q++) {
        const poi_schema_attr_st *qd = Def(src, d->qual[q]);
        const poi_attr_st *qv = qd ? auxPOIFindAttrById(poi, ValueId(src, qd), nullptr, 1) : nullptr;
        if (!qv) continue;
        if (misc_asprintf32(out, "%s", quals++ ? "&nbsp;/&nbsp;" : "&nbsp;") < 0) return RC_NO_MEMORY;
        if (auxPOIAttr2Html(qv, qd, out, conf)) return RC_NO_MEMORY;
      }
      if (bold && misc_asprintf32(out, "</b>") < 0) return RC_NO_MEMORY;
    }
    written++;
    // An attribute flagged to append stays on the line only if its id directly follows the last
    // one shown. After 20, id 21 joins the line but 22 starts a new one, also when 21 was skipped.
    prev = d->id;
  }
  if (!written) return RC_NOT_FOUND;
  if (misc_asprintf32(out, "</td></tr>\n</table>\n</td></tr>\n</table>\n&nbsp;\n") < 0) return RC_NO_MEMORY;
  return 0;
}

// Gives a single blank page for the case of no POI. The caller owns the result and releases it
// with POIFreePages.
poi_pages_st *POIEmptyHtml(poi_mgr_st *mgr) {
  poi_pages_st *pg = (poi_pages_st *)calloc(1, sizeof *pg);
  if (!pg) return nullptr;
  pg->pages = (char **)calloc(1, sizeof(char *));
  const char *body = mgr && mgr->conf ? Colours(mgr->conf).body : "";
  if (pg->pages) pg->pages[0] = misc_msprintf("<html><body %s>\n&nbsp;&nbsp;\n</body></html>\n", body);
  if (!pg->pages || !pg->pages[0]) {
    POIFreePages(pg);
    return nullptr;
  }
  // The count is set only once the page exists, so the failure path above frees just the array and
  // the struct.
  pg->count = 1;
  return pg;
}

int POIFreePages(poi_pages_st *pages) {
  if (!pages) return 0;
  for (int i = 0; i < pages->count && pages->pages; i++) free(pages->pages[i]);
  free(pages->pages);
  free(pages);
  return 0;
}

// Returns a set the caller frees with POIFreePages, or null if the source or class index is
// invalid or memory runs out. A class without groups gives a valid set with a count of 0 and no
// page array.
poi_pages_st *POIToHtml(poi_st *poi, poi_mgr_st *mgr, int options) {
  if (!mgr) return nullptr;
  if (!poi) return POIEmptyHtml(mgr);
  const conf_st *conf = mgr->conf;
  const colours_st &c = Colours(conf);
  int step = conf ? conf->ifa : 0;
  if (poi->source < 0 || poi->source >= mgr->source_count || !mgr->sources || !mgr->sources[poi->source]) return nullptr;
  poi_source *src = mgr->sources[poi->source];
  if (poi->oc < 0 || poi->oc >= src->oc_count || !src->ocs || !src->ocs[poi->oc].name) return nullptr;
  const poi_oc_st *oc = &src->ocs[poi->oc];
  char type[32] = "";
  POITypeId2LastName(poi->type, type, sizeof type);
  char *name = misc_xmlencode(poi->name ? poi->name : "unknown", nullptr, 0, 0);
  poi_pages_st *pg = (poi_pages_st *)calloc(1, sizeof *pg);
  int e = oc->group_count > 0 ? oc->group_count : 0;
  if (!name || !pg || (e && !(pg->pages = (char **)calloc(e, sizeof(char *))))) {
    free(name);
    POIFreePages(pg);
    return nullptr;
  }
  // Tabs share the width but stay between 10 and 20 percent, and an extra cell fills the row when
  // they would be wider. Four groups give 25, cut to 20 plus the filler; five give exactly 20
  // without it; twelve give 8, raised to 10.
  int w = e ? 100 / e : 0, filler = e && w > 20;
  w = w < 10 ? 10 : w > 20 ? 20 : w;
  for (int i = 0; i < e; i++) {
    astr32_st out;
    memset(&out, 0, sizeof out);
    bool bad = misc_asprintf32(&out, "<html>\n<body %s>\n<font face=\"Arial\" size=\"%+d\">\n", c.body, step) < 0;
    bad = bad || misc_asprintf32(&out,
                                 "<table %s cellspacing=\"0\" cellpadding=\"2\" width=\"100%%\">\n<tr bgcolor=\"%s\"><td "
                                 "colspan=\"%d\">\n<table border=\"0\" cellspacing=\"0\" cellpadding=\"2\" "
                                 "width=\"100%%\">\n<tr bgcolor=\"%s\"><td><b>%s</b></td><td align=\"right\">%s</td></tr>"
                                 "\n</table>\n</td></tr>\n<tr bgcolor=\"%s\">\n",
                                 "border=\"1\" ", c.title, e + filler, c.title, name, type, c.tabs) < 0;
    // Each page repeats the full row of tabs. The links use the group index, so page file names
    // must follow the order of the pages array.
    for (int k = 0; k < e && !bad; k++) {
      const poi_oc_group_st *g = &oc->groups[k];
      const char *title = (options & 1) && g->display2 ? g->display2 : g->display ? g->display : "";
      if (k == i)
        bad = misc_asprintf32(&out,
                              "<td %s width=\"%d%%\" align=\"center\" bgcolor=\"%s\"><a href=\"page%d.html\"><font "
                              "color=\"%s\">%s</font></a></td>\n",
                              "", w, c.current, k, "#000000", title) < 0;
      else
        bad = misc_asprintf32(&out,
                              "<td %s width=\"%d%%\" align=\"center\" ><a href=\"page%d.html\"><font color=\"%s\">%s"
                              "</font></a></td>\n",
                              "", w, k, "#000000", title) < 0;
    }
    if (!bad && filler) bad = misc_asprintf32(&out, "<td %s>&nbsp;</td>\n", "") < 0;
    if (!bad) bad = misc_asprintf32(&out, "</table>\n&nbsp;<br>\n") < 0;
    const poi_oc_group_st *g = &oc->groups[i];
    for (int s = 0; s < g->count && g->subgroups && !bad; s++) {
      int32_t rec = 0;
      // A subgroup with flag 2 gets one box per matching record. The call leaves rec on the record
      // it showed, and the increment moves past it, without which the same box would repeat
      // forever.
      for (;;) {
        int r = auxPOISubToHTML(poi, &g->subgroups[s], &out, src, conf, &rec);
        if (r == RC_NO_MEMORY || r == RC_BAD_ARGUMENT) bad = r == RC_NO_MEMORY;
        rec++;
        if (r != 0 || !(g->subgroups[s].flags & 2)) break;
      }
    }
    if (!bad) bad = misc_asprintf32(&out, "</font>\n</body>\n</html>\n") < 0;
    // No partial set is returned. The unfinished page is still held by out, so it is freed here,
    // while POIFreePages takes the finished ones.
    if (bad) {
      free(out.text);
      free(name);
      pg->count = i;
      POIFreePages(pg);
      return nullptr;
    }
    // The buffer passes to the page set here and must not be freed through out any more.
    pg->pages[i] = out.text ? out.text : strdup("");
    pg->count = i + 1;
  }
  free(name);
  pg->flags = poi->flags;
  pg->id = (uint32_t)poi->id;
  pg->source = (uint16_t)poi->source;
  pg->type = (uint32_t)poi->type;
  return pg;
}
