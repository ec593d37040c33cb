// Window-free rules of the POI windows: list rows, filter, sort and cells, type rows, review checks, progress and result texts.
#include "uirules/poirules.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "base/conf.h"
#include "base/hash.h"
#include "base/misc.h"
#include "base/navmath.h"
#include "base/sort.h"
#include "base/units.h"
#include "poi/acclient.h"

// ---- The POI list ----

int POIListInit(poi_list_st *list) {
  if (!list) return -1;
  memset(list, 0, sizeof *list);
  list->cell.index = -1;
  // -1000 lies outside every longitude and latitude, so an unset centre cannot be taken for a real
  // place.
  list->center_lon = list->center_lat = -1000.0;
  // After the memset 0 would mean the Name column; -1 keeps POIListSort idle until a column is
  // chosen.
  list->sort_col = -1;
  return 0;
}

// Rows and search text are reset as well as freed, so neither pointer is left dangling; the
// centre, radii and sort column keep their values.
int POIListFree(poi_list_st *list) {
  if (!list) return -1;
  POIFreeCellData(&list->cell);
  free(list->rows);
  list->rows = nullptr;
  list->count = list->cap = 0;
  free(list->search);
  list->search = nullptr;
  list->search_len = 0;
  return 0;
}

int POIListDistanceChoice(poi_list_st *list, int unit, char entries[4][32]) {
  if (!list || !entries) return -1;
  static const double kNm[4] = {10, 20, 30, 60}, kKm[4] = {10, 25, 50, 100};
  // Unit 2 uses the same numbers as nautical miles but labels and converts them as miles; units 3
  // and 4 take the kilometre table, and every other value falls back to NM.
  const double *values = unit == 3 || unit == 4 ? kKm : kNm;
  const char *name = unit == 2 ? "Mi" : unit == 3 || unit == 4 ? "Km" : "NM";
  // The unit the table values are in, not the caller's: for unit 4 the entry "25 Km" must be
  // converted from code 3, as code 4 is the metre target below.
  int from = unit == 2 ? 2 : unit == 3 || unit == 4 ? 3 : 1;
  for (int i = 0; i < 4; i++) {
    snprintf(entries[i], 32, "%.0f %s", values[i], name);
    double m = values[i];
    DistanceConvert(&m, 4, from, values[i]);
    list->radius[i] = m;
  }
  return 0;
}

int POIListSetSearch(poi_list_st *list, const char *text) {
  if (!list) return -1;
  // Must be read before the old text is freed and nulled, since the result depends on both the old
  // and the new state.
  bool was_empty = !list->search;
  // The old text goes before the new one is copied, so text must not point into list->search. If
  // the copy fails, the search is left empty.
  free(list->search);
  list->search = nullptr;
  list->search_len = 0;
  if (text && *text) {
    if (!(list->search = strdup(text))) return -9;
    int n = 0;
    // Text that is not valid UTF-8 has no character count, so its bytes are counted instead.
    if (misc_utf8_validate(text, -1, &n)) n = (int)strlen(text);
    list->search_len = n;
  }
  // Only empty to empty gives 1; setting the same non-empty text again still returns 0 and so asks
  // for a new filter run.
  return was_empty && !list->search ? 1 : 0;
}

// The rows hold indexes into this cell, so after a load they no longer match its POIs until
// POIListBuild has run.
int POIListLoad(poi_list_st *list, poi_mgr_st *mgr, double lon, double lat) {
  if (!list || !mgr) return -1;
  POIFreeCellData(&list->cell);
  list->cell.index = -1;
  // One degree to each side: a centre of 10, 50 gives longitudes 9 to 11 and latitudes 49 to 51. A
  // radius reaching beyond this box finds nothing more.
  list->cell.minx = lon - 1;
  list->cell.maxx = lon + 1;
  list->cell.miny = lat - 1;
  list->cell.maxy = lat + 1;
  // No open database is not an error: the bounds are set and nothing is loaded.
  if (!mgr->db) return 0;
  poi_cell_st *one[1] = {&list->cell};
  pthread_mutex_lock(&mgr->cell_lock);
  int rc = POILoadCellFromDB(mgr, one, 1, 1);
  pthread_mutex_unlock(&mgr->cell_lock);
  return rc;
}

// Rows come out in cell order; a caller that wants the chosen order back follows with POIListSort
// and column -1.
int POIListBuild(poi_list_st *list, int source, double radius, double lon, double lat) {
  if (!list) return -1;
  list->center_lon = lon;
  list->center_lat = lat;
  // Zeroed before the allocation, so that a failure leaves an empty list and not rows of an
  // earlier cell.
  list->count = 0;
  // Room for every POI of the cell is the upper bound of matches, so the loop below can append
  // without checking. The array never shrinks here.
  if (list->cell.count > list->cap) {
    poi_row_st *r = (poi_row_st *)realloc(list->rows, (size_t)list->cell.count * sizeof *r);
    if (!r) return -9;
    list->rows = r;
    list->cap = list->cell.count;
  }
  for (int i = 0; i < list->cell.count; i++) {
    const poi_min_st *m = &list->cell.pois[i];
    if (m->source != source) continue;
    double d = 0;
    // A POI whose distance cannot be computed is dropped; one lying exactly at the radius stays.
    if (LL2Rline(nullptr, &d, nullptr, nullptr, lon, lat, m->lon, m->lat) || d > radius) continue;
    // A POI without a name is listed while no search is set, but matches no search text.
    if (list->search && !(m->name && misc_strcasestr(m->name, list->search, 0))) continue;
    list->rows[list->count].index = i;
    list->rows[list->count].distance = d;
    list->count++;
  }
  return 0;
}

namespace {

const char *NameOf(const poi_min_st *m) { return m->name ? m->name : ""; }

// The comparators get two rows and, as c, the list itself, because a row carries only an index and
// the compared fields sit in the cell.
int CmpByNameAsc(const void *a, const void *b, void *c) {
  const poi_list_st *l = (const poi_list_st *)c;
  return strcasecmp(NameOf(&l->cell.pois[((const poi_row_st *)a)->index]),
                    NameOf(&l->cell.pois[((const poi_row_st *)b)->index]));
}
// Compares instead of subtracting: 50.2 against 50.5 gives -1, where a difference cut to int would
// give 0 and call them equal.
int Cmp3(double x, double y) { return x < y ? -1 : x > y ? 1 : 0; }
int CmpByTypeAsc(const void *a, const void *b, void *c) {
  const poi_list_st *l = (const poi_list_st *)c;
  return Cmp3(l->cell.pois[((const poi_row_st *)a)->index].type, l->cell.pois[((const poi_row_st *)b)->index].type);
}
int CmpByLatAsc(const void *a, const void *b, void *c) {
  const poi_list_st *l = (const poi_list_st *)c;
  return Cmp3(l->cell.pois[((const poi_row_st *)a)->index].lat, l->cell.pois[((const poi_row_st *)b)->index].lat);
}
int CmpByLongAsc(const void *a, const void *b, void *c) {
  const poi_list_st *l = (const poi_list_st *)c;
  return Cmp3(l->cell.pois[((const poi_row_st *)a)->index].lon, l->cell.pois[((const poi_row_st *)b)->index].lon);
}
int CmpByDistAsc(const void *a, const void *b, void *) {
  return Cmp3(((const poi_row_st *)a)->distance, ((const poi_row_st *)b)->distance);
}
// The descending forms swap the arguments, so equal rows still compare as 0 and the stable sort
// keeps their order in both directions.
int CmpByNameDesc(const void *a, const void *b, void *c) { return CmpByNameAsc(b, a, c); }
int CmpByTypeDesc(const void *a, const void *b, void *c) { return CmpByTypeAsc(b, a, c); }
int CmpByLatDesc(const void *a, const void *b, void *c) { return CmpByLatAsc(b, a, c); }
int CmpByLongDesc(const void *a, const void *b, void *c) { return CmpByLongAsc(b, a, c); }
int CmpByDistDesc(const void *a, const void *b, void *c) { return CmpByDistAsc(b, a, c); }

// Indexed by column, then by direction (1 descending); the order must match the column cases in
// POIListCell.
const misc_cmp_fn kCmp[POI_LIST_COLUMNS][2] = {{CmpByNameAsc, CmpByNameDesc},
                                               {CmpByTypeAsc, CmpByTypeDesc},
                                               {CmpByLatAsc, CmpByLatDesc},
                                               {CmpByLongAsc, CmpByLongDesc},
                                               {CmpByDistAsc, CmpByDistDesc}};

}  // namespace

int POIListSort(poi_list_st *list, int column) {
  if (!list) return -1;
  if (column >= 0 && column < POI_LIST_COLUMNS) {
    // Column 0 twice gives names ascending, then descending; column 4 after that starts ascending
    // by distance. The choice is stored even when there are no rows yet, so a later call with -1
    // applies it.
    if (column == list->sort_col) {
      list->sort_desc = !list->sort_desc;
    } else {
      list->sort_col = column;
      list->sort_desc = 0;
    }
  }
  if (list->count <= 0 || list->sort_col < 0 || list->sort_col >= POI_LIST_COLUMNS) return 0;
  if (misc_mergesort(list->rows, (size_t)list->count, sizeof *list->rows,
                     kCmp[list->sort_col][list->sort_desc ? 1 : 0], list))
    return -9;
  return 1;
}

const poi_min_st *POIListPOI(const poi_list_st *list, int row) {
  if (!list || row < 0 || row >= list->count) return nullptr;
  int i = list->rows[row].index;
  // The index is checked against the cell too, since the cell may have been reloaded with fewer
  // POIs after the rows were built.
  return i >= 0 && i < list->cell.count ? &list->cell.pois[i] : nullptr;
}

int POIListCell(const poi_list_st *list, const conf_st *conf, int row, int column, char *buf, size_t size) {
  if (!buf || !size) return -1;
  buf[0] = 0;
  const poi_min_st *m = POIListPOI(list, row);
  if (!m) return 0;
  // A missing configuration or a format outside 1 to 4 falls back to format 2.
  int style = conf && conf->position_format >= 1 && conf->position_format <= 4 ? conf->position_format : 2;
  switch (column) {
    case 0: snprintf(buf, size, "%s", NameOf(m)); break;
    case 1: POITypeId2LastName((int32_t)m->type, buf, (int)size); break;
    // The two bytes are the degree sign in UTF-8.
    case 2: Lat2String(buf, size, style, "\xc2\xb0", 0, m->lat); break;
    case 3: Long2String(buf, size, style, "\xc2\xb0", 0, m->lon); break;
    // Unit 0 counts as not set and becomes 1. Reading rows[row] needs no further check, as
    // POIListPOI has already accepted the row.
    case 4: Dist2String(buf, size, conf && conf->distance_unit ? conf->distance_unit : 1, 0, list->rows[row].distance); break;
    default: break;
  }
  return (int)strlen(buf);
}

// ---- Type rows ----

int POITypeRows(const poi_mgr_st *mgr, poi_type_row_st **rows, char (*names)[128], int max_names) {
  if (!mgr || !rows) return -1;
  *rows = (poi_type_row_st *)calloc((size_t)(mgr->type_count > 0 ? mgr->type_count : 1), sizeof **rows);
  // At least one element is requested above, because calloc may return null for zero elements,
  // which would look like lack of memory here.
  if (!*rows) return -9;
  int n = 0;
  for (int i = 0; i < mgr->type_count; i++) {
    const poi_type_st *t = &mgr->types[i];
    // Bit 2 marks a type present in the database, bit 1 a hidden one; shown is therefore the
    // inverse of bit 1.
    if (!(t->flags & 2)) continue;
    (*rows)[n].type_index = i;
    (*rows)[n].shown = (t->flags & 1) ? 0 : 1;
    // Rows past max_names are still built and counted, only their names are left out, so the
    // result can exceed max_names.
    if (names && n < max_names) {
      // One blank, then the full name (at most 126 bytes).
      names[n][0] = ' ';
      POITypeId2Name(t->type, names[n] + 1, 127);
    }
    n++;
  }
  return n;
}

// Changes the row alone; the type table keeps its state until POITypeRowsApply.
int POITypeRowToggle(const poi_mgr_st *mgr, poi_type_row_st *rows, int count, int row) {
  if (!mgr || !rows || row < 0 || row >= count) return 0;
  int i = rows[row].type_index;
  if (i < 0 || i >= mgr->type_count || !(mgr->types[i].flags & 2)) return 0;
  rows[row].shown = !rows[row].shown;
  return 1;
}

int POITypeRowsApply(poi_mgr_st *mgr, const poi_type_row_st *rows, int count) {
  if (!mgr || (!rows && count > 0)) return -1;
  int changed = 0;
  for (int r = 0; r < count; r++) {
    int i = rows[r].type_index;
    if (i < 0 || i >= mgr->type_count) continue;
    poi_type_st *t = &mgr->types[i];
    // Only bits that differ are touched, so 0 tells the caller that nothing changed; the other
    // flags are kept.
    if ((t->flags & 1) && rows[r].shown) {
      t->flags &= ~1;
      changed++;
    } else if (!(t->flags & 1) && !rows[r].shown) {
      t->flags |= 1;
      changed++;
    }
  }
  return changed;
}

// ---- Review checks ----

const char *POIReviewCheck(const ac_review_st *r) {
  if (!r) return "ActiveCaptain update failed";
  if (!r->title || !r->text || strlen(r->title) < 10 || strlen(r->text) < 10)
    return "Review title and text must be at least 10 characters long";
  // A rating of 0 means not selected. The kind bits add up: kind 3 needs the overall rating and
  // all six single ones.
  if ((r->kind & 1) && !r->overall) return "Please select overall rating value";
  if ((r->kind & 2) && (!r->current || !r->holding || !r->wind || !r->wake || !r->scenery || !r->shopping))
    return "Please select values for all ratings";
  return nullptr;
}

// ---- Progress and results ----

const char *POIProgressText(int kind, int stage, int total, int done, int *value, char *buf, size_t size) {
  // For a stage that has no message the result is null, buf is empty and *value stays as it was.
  if (!value || !buf || !size) return nullptr;
  buf[0] = 0;
  // Multiplied as long long, as 30000000 * 100 would overflow an int. With an unknown total the
  // bar stands at the middle.
  int pct = total > 0 ? (int)((long long)done * 100 / total) : 50;
  if (kind == 2) {  // file import
    // The import starts from 0 instead of 50 when the total is unknown.
    int p = total > 0 ? (int)((long long)done * 100 / total) : 0;
    if (p > 100) p = 100;
    if (p < 0) p = 0;
    switch (stage) {
      case 5: *value = 0; snprintf(buf, size, "Loading data"); return buf;
      case 6:
        *value = p;
        if (total > 0) snprintf(buf, size, "Storing data %d/%d", done, total);
        else snprintf(buf, size, "Storing data");
        return buf;
      // Values above 100 are no percentages; they mark the phases after storing.
      case 7: *value = 101; snprintf(buf, size, "Indexing data"); return buf;
      case 8: *value = 102; snprintf(buf, size, "Processing data"); return buf;
      default: return nullptr;
    }
  }
  if (kind == 3) {  // source download
    static const char *const kMsg[9] = {nullptr, "Resolving", "Connecting", "Downloading", "Processing",
                                        "Loading", "Storing data", nullptr, "Download Complete"};
    // The range test must come first, as it guards the table index; stage 7 has no text.
    if (stage < 1 || stage > 8 || !kMsg[stage]) return nullptr;
    if (stage == 8) *value = 101;
    else if (total >= 1) *value = pct > 100 ? 100 : pct < 0 ? 0 : pct;
    else *value = -1;
    snprintf(buf, size, "%s", kMsg[stage]);
    return buf;
  }
  if (pct > 100) pct = 100;
  if (pct < 0) pct = 0;
  switch (stage) {
    case 1: *value = 0; snprintf(buf, size, "Resolving"); return buf;
    case 2: *value = 0; snprintf(buf, size, "Connecting"); return buf;
    case 3: *value = pct; snprintf(buf, size, "%s", kind == 1 ? "Sending" : "Downloading"); return buf;
    case 4: *value = 100; snprintf(buf, size, "Processing"); return buf;
    case 8: *value = 101; snprintf(buf, size, "Download Complete"); return buf;
    default: return nullptr;
  }
}

const char *POIServiceMessage(int kind, int rc, const char *reason, char *buf, size_t size) {
  // Success and cancel leave buf untouched.
  if (!buf || !size || rc == 0 || rc == -99) return nullptr;
  const char *t;
  // Tested before the kind, so a connection failure reads the same for a login and a review.
  if (rc == -40 || rc == -14) t = "Unable to connect to ActiveCaptain host";
  else if (kind == 0 && rc == -21) t = "Authentication failed. Please check your user name and password";
  else if (kind == 0) t = "ActiveCaptain authentication failed";
  else t = reason && *reason ? reason : "ActiveCaptain update failed";
  size_t o = 0;
  // Line breaks and tabs become blanks; other control characters go.
  for (const unsigned char *p = (const unsigned char *)t; *p && o + 1 < size; p++)
    if (*p == '\n' || *p == '\r' || *p == '\t') buf[o++] = ' ';
    else if (*p >= 0x20 && *p != 0x7f) buf[o++] = (char)*p;
  // The loop stops one byte short of size, which leaves room for this terminator. Bytes from 0x80
  // up pass, so UTF-8 survives; a CR LF pair becomes two blanks.
  buf[o] = 0;
  return buf;
}
