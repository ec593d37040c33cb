// Rules of the chart manager's two lists without a window.
#include "uirules/chartrules.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/conf.h"
#include "base/gtime.h"
#include "base/misc.h"
#include "base/rc.h"
#include "base/sort.h"
#include "base/units.h"
#include "charts/cellmgr.h"
#include "charts/encdl.h"

namespace {

// Builds, sorts, searches and formats the rows of the chart list and the download list. Chart rows
// are cell indexes that can also carry a search mark, while download rows are pointers to entries
// owned by the loaded list. ChartListRows or EncListCollect fills an array that the caller frees;
// the sort functions then reorder it in place, and ChartListText or EncListText gives the text of
// one column. Both lists share one way of sorting downwards, a wrapper around the ascending
// comparison.
const char kDegree[] = "\xc2\xb0";

// The mask removes the search mark, so a marked row still finds its cell.
area_info_st *auxCell(cell_mgr_st *db, uint32_t row) { return CellMgrGetCell(db, (int)(row & CHARTROW_INDEX)); }

const char *auxTitle(const area_info_st *c) { return c->title ? c->title : c->name; }

// Returning the difference itself as an int would turn 0.4 degrees into 0, and such charts would
// compare as equal.
int auxSign(double d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

// ---- chart list comparisons: (row, row, database) ----
#define CELLS_OF(a, b, ctx)                                        \
  area_info_st *ca = auxCell((cell_mgr_st *)(ctx), *(const uint32_t *)(a)); \
  area_info_st *cb = auxCell((cell_mgr_st *)(ctx), *(const uint32_t *)(b)); \
  if (!ca || !cb) return (ca ? 1 : 0) - (cb ? 1 : 0)

// As in the other chart comparisons, a row without a cell sorts before one that has a cell, and
// two such rows are equal.
int auxCmpByNameAsc(const void *a, const void *b, void *ctx) {
  CELLS_OF(a, b, ctx);
  return misc_strcasecmp0(ca->name, cb->name);
}
// Charts are ordered by their southern edge, the first value shown in the latitude column.
int auxCmpByLatAsc(const void *a, const void *b, void *ctx) {
  CELLS_OF(a, b, ctx);
  return auxSign(ca->env.miny - cb->env.miny);
}
int auxCmpByLongAsc(const void *a, const void *b, void *ctx) {
  CELLS_OF(a, b, ctx);
  return auxSign(ca->env.minx - cb->env.minx);
}
int auxCmpByScaleAsc(const void *a, const void *b, void *ctx) {
  CELLS_OF(a, b, ctx);
  return ca->scale < cb->scale ? -1 : ca->scale > cb->scale;
}
int auxCmpByFullNameAsc(const void *a, const void *b, void *ctx) {
  CELLS_OF(a, b, ctx);
  return misc_strcasecmp0(auxTitle(ca), auxTitle(cb));
}
int auxCmpByPkgAsc(const void *a, const void *b, void *ctx) {
  CELLS_OF(a, b, ctx);
  return misc_strcasecmp0(ca->package_name, cb->package_name);
}

struct desc_ctx_st {
  misc_cmp_fn asc;
  void *ctx;
};
// Swapping the arguments reverses the order while equal rows still compare as 0.
int auxCmpDesc(const void *a, const void *b, void *ctx) {
  desc_ctx_st *d = (desc_ctx_st *)ctx;
  return d->asc(b, a, d->ctx);
}

// Columns 5 and 6, the type and the status, have no comparison; ChartListSortRows then returns 1
// and leaves the rows alone.
misc_cmp_fn auxChartCmp(int column) {
  switch (column) {
    case 0: return auxCmpByNameAsc;
    case 1: return auxCmpByLatAsc;
    case 2: return auxCmpByLongAsc;
    case 3: return auxCmpByScaleAsc;
    case 4: return auxCmpByFullNameAsc;
    case 7: return auxCmpByPkgAsc;
    default: return nullptr;
  }
}

// ---- download list comparisons: (entry *, entry *) ----
#define ENTRIES_OF(a, b)                                         \
  const enc_entry_st *ea = *(enc_entry_st *const *)(a);          \
  const enc_entry_st *eb = *(enc_entry_st *const *)(b)

int auxCmp64(int64_t x, int64_t y) { return x < y ? -1 : x > y; }

int auxEncByName(const void *a, const void *b, void *) {
  ENTRIES_OF(a, b);
  return misc_strcasecmp0(ea->name, eb->name);
}
int auxEncByScale(const void *a, const void *b, void *) {
  ENTRIES_OF(a, b);
  return auxCmp64(ea->scale, eb->scale);
}
int auxEncByFName(const void *a, const void *b, void *) {
  ENTRIES_OF(a, b);
  return misc_strcasecmp0(ea->long_name ? ea->long_name : ea->name, eb->long_name ? eb->long_name : eb->name);
}
int auxEncByDate(const void *a, const void *b, void *) {
  ENTRIES_OF(a, b);
  return auxCmp64(ea->issue_date, eb->issue_date);
}
int auxEncBySize(const void *a, const void *b, void *) {
  ENTRIES_OF(a, b);
  return auxCmp64(ea->size, eb->size);
}
// Only the bits under 0x203 count and they compare as a number, so an entry with 0x200 set comes
// after those without it.
int auxEncByStatus(const void *a, const void *b, void *) {
  ENTRIES_OF(a, b);
  return auxCmp64(ea->flags & 0x203u, eb->flags & 0x203u);
}

misc_cmp_fn auxEncCmp(int column) {
  switch (column) {
    case 0: return auxEncByName;
    case 1: return auxEncByScale;
    case 2: return auxEncByFName;
    case 3: return auxEncByDate;
    case 4: return auxEncBySize;
    case 5: return auxEncByStatus;
    default: return nullptr;
  }
}

int auxPkgCmp(const void *a, const void *b, void *ctx) {
  cell_mgr_st *db = (cell_mgr_st *)ctx;
  package_st *pa = db->packages[*(const int32_t *)a], *pb = db->packages[*(const int32_t *)b];
  return misc_strcasecmp0(pa ? pa->name : nullptr, pb ? pb->name : nullptr);
}

}  // namespace

// Choice 0 lists the cells of the whole database, a higher choice those of the named package. A
// negative choice or a null package gives an empty list and 0, not an error.
int ChartListRows(cell_mgr_st *db, int choice, const char *package, uint32_t **rows, int *count) {
  if (rows) *rows = nullptr;
  if (count) *count = 0;
  if (!db || !rows || !count) return RC_BAD_ARGUMENT;
  if (choice == 0) {
    int n = CellMgrGetNumCells(db);
    if (n <= 0) return 0;
    uint32_t *out = (uint32_t *)malloc(sizeof(uint32_t) * (size_t)n);
    if (!out) return RC_NO_MEMORY;
    for (int i = 0; i < n; i++) out[i] = (uint32_t)i;
    *rows = out;
    *count = n;
    return 0;
  }
  if (choice < 0 || !package) return 0;
  int *cells = nullptr, n = 0;
  // A package that cannot be read is shown as an empty list, with 0 returned.
  if (CellMgrPackageGetCells(db, package, &cells, &n) != 0 || n <= 0) {
    free(cells);
    return 0;
  }
  uint32_t *out = (uint32_t *)malloc(sizeof(uint32_t) * (size_t)n);
  if (!out) {
    free(cells);
    return RC_NO_MEMORY;
  }
  for (int i = 0; i < n; i++) out[i] = (uint32_t)cells[i];
  free(cells);
  *rows = out;
  *count = n;
  return 0;
}

void ChartListText(cell_mgr_st *db, const conf_st *conf, uint32_t row, int column, char *buf, int n) {
  if (!buf || n <= 0) return;
  // Emptied first, so a missing cell or an unknown column leaves an empty text.
  buf[0] = 0;
  area_info_st *c = db ? auxCell(db, row) : nullptr;
  if (!c) return;
  int style = conf ? conf->position_format : 1;
  char a[24], b[24];
  switch (column) {
    case 0: snprintf(buf, (size_t)n, " %.63s", c->name); break;
    case 1:
      Lat2String(a, 18, style, kDegree, 0, c->env.miny);
      Lat2String(b, 18, style, kDegree, 0, c->env.maxy);
      snprintf(buf, (size_t)n, "%s - %s", a, b);
      break;
    case 2:
      Long2String(a, 18, style, kDegree, 0, c->env.minx);
      Long2String(b, 18, style, kDegree, 0, c->env.maxx);
      snprintf(buf, (size_t)n, "%s - %s", a, b);
      break;
    case 3: snprintf(buf, (size_t)n, "1:%d", c->scale); break;
    case 4: snprintf(buf, (size_t)n, "%s", auxTitle(c)); break;
    case 5: snprintf(buf, (size_t)n, "%s", (c->flags & CELL_TYPE_BSB) ? "BSB" : "S57"); break;
    case 6:
      // The first matching flag wins: a hidden chart whose file is missing shows "Missing", not
      // "Off".
      snprintf(buf, (size_t)n, "%s",
               (c->flags & CELL_LOAD_FAILED)    ? "Bad Data"
               : (c->flags & CELL_FILE_MISSING) ? "Missing"
               : (c->flags & CELL_HIDDEN)       ? "Off"
                                                : "");
      break;
    case 7: snprintf(buf, (size_t)n, "%s", c->package_name ? c->package_name : ""); break;
    default: break;
  }
}

// With keep set, the stored sort is applied again without toggling, or the given column ascending
// if none was chosen yet. Otherwise it acts as a header click: with column 3 ascending, choosing 3
// makes it descending, and choosing 1 then starts column 1 ascending.
int ChartListSortColumn(list_sort_st *state, int column, bool keep, int *desc) {
  if (keep) {
    if (state->column >= 0) {
      *desc = state->desc;
      return state->column;
    }
    *desc = 0;
    return column;
  }
  if (state->column == column) {
    state->desc = !state->desc;
  } else {
    state->column = column;
    state->desc = 0;
  }
  *desc = state->desc;
  return column;
}

int ChartListSortRows(cell_mgr_st *db, uint32_t *rows, int count, int column, int desc) {
  misc_cmp_fn cmp = auxChartCmp(column);
  if (!cmp) return 1;
  if (!rows || count <= 1) return 0;
  // The wrapper lives on the stack, which is enough because the sort uses it only during the call.
  desc_ctx_st d = {cmp, db};
  if (misc_mergesort(rows, (size_t)count, sizeof *rows, desc ? auxCmpDesc : cmp, desc ? (void *)&d : (void *)db) != 0)
    return RC_NO_MEMORY;
  return 0;
}

// Marks are kept inside the row values, so they move along when the list is sorted; first is a
// list position and does not.
int ChartListSearch(cell_mgr_st *db, uint32_t *rows, int count, int by, const char *text, int *first) {
  int matches = 0;
  if (first) *first = -1;
  bool any = text && *text;
  for (int i = 0; rows && i < count; i++) {
    area_info_st *c = auxCell(db, rows[i]);
    if (!c) continue;
    const char *hay = by == 0 ? c->name : auxTitle(c);
    if (any && misc_strcasestr(hay, text, 0)) {
      rows[i] |= CHARTROW_MARK;
      if (first && *first < 0) *first = i;
      matches++;
    } else {
      // Clearing here removes marks of an earlier search, and an empty text clears the marks
      // without matching anything.
      rows[i] &= ~CHARTROW_MARK;
    }
  }
  return matches;
}

// Only text that grew can beep: going from 2 to 3 characters without a match does, deleting back
// to 2 does not.
bool ChartListSearchBeeps(int matches, size_t length, size_t previous) {
  return matches == 0 && length > 0 && length > previous;
}

// A null result with count 0 means there are no packages, with -1 that memory ran out. The array
// holds indexes into db->packages, and the caller frees it.
int32_t *ChartListPackageOrder(cell_mgr_st *db, int *count) {
  *count = 0;
  int n = db ? CellMgrGetNumPackages(db) : 0;
  if (n <= 0) return nullptr;
  int32_t *order = (int32_t *)malloc(sizeof *order * (size_t)n);
  if (!order) {
    *count = -1;
    return nullptr;
  }
  int k = 0;
  for (int i = 0; i < n; i++)
    if (db->packages[i]) order[k++] = i;
  if (misc_mergesort(order, (size_t)k, sizeof *order, auxPkgCmp, db) != 0) {
    free(order);
    *count = -1;
    return nullptr;
  }
  *count = k;
  return order;
}

void ChartListCellCentre(const area_info_st *c, double *lon, double *lat) {
  // Both label coordinates must be nonzero; otherwise the middle of the envelope is used, such as
  // -69 for edges at -70 and -68.
  if (c->label_x != 0 && c->label_y != 0) {
    *lon = c->label_x;
    *lat = c->label_y;
  } else {
    *lon = (c->env.minx + c->env.maxx) / 2;
    *lat = (c->env.miny + c->env.maxy) / 2;
  }
}

void EncListText(const enc_entry_st *e, const conf_st *conf, int column, char *buf, int n) {
  if (!buf || n <= 0) return;
  buf[0] = 0;
  if (!e) return;
  switch (column) {
    // The name is cut to 127 characters even when the buffer is larger.
    case 0: snprintf(buf, (size_t)n < 128 ? (size_t)n : 128, " %s", e->name ? e->name : ""); break;
    case 1:
      if (e->scale) snprintf(buf, (size_t)n, "1:%d", e->scale);
      break;
    case 2: snprintf(buf, (size_t)n, "%s", e->long_name ? e->long_name : e->name ? e->name : ""); break;
    case 3:
      if (e->issue_date)
        Time2String(buf, n, 1, (time_t)e->issue_date, conf ? conf->time_zone : 1, 0, conf ? conf->clock_unit == 1 : 0,
                    0);
      break;
    case 4:
      // Whole kilobytes, rounded down: 2047 bytes show as "1 Kb".
      if (e->size > 0) snprintf(buf, (size_t)n, "%d Kb", e->size / 1024);
      break;
    case 5:
      snprintf(buf, (size_t)n, "%s",
               (e->flags & ENC_WITHDRAWN) ? "Canceled"
               : (e->flags & ENC_CURRENT) ? "Current"
               : (e->flags & ENC_OUTDATED) ? "Out Of Date"
                                           : "Not Installed");
      break;
    default: break;
  }
}

int EncListColour(const enc_entry_st *e) {
  if (!e) return 0;
  if (e->flags & (ENC_WITHDRAWN | ENC_OUTDATED)) return 1;
  if (e->flags & ENC_CURRENT) return 2;
  return 0;
}

// Unlike the chart list sort, this one reports no memory failure, and a quicksort does not promise
// to keep equal entries in their earlier order.
int EncListSortRows(enc_entry_st **rows, int count, int column, int desc) {
  misc_cmp_fn cmp = auxEncCmp(column);
  if (!cmp) return 1;
  if (!rows || count <= 1) return 0;
  desc_ctx_st d = {cmp, nullptr};
  misc_quicksort(rows, (size_t)count, sizeof *rows, desc ? auxCmpDesc : cmp, desc ? (void *)&d : nullptr);
  return 0;
}

// Only the array belongs to the caller; the entries stay with the list and must not be freed
// through it.
int EncListCollect(enc_list_st *list, cell_mgr_st *db, int filter, const gt_envelope_st *area, enc_entry_st ***rows,
                   int *count) {
  if (!list || !rows || !count) return RC_BAD_ARGUMENT;
  *rows = nullptr;
  *count = 0;
  if (!(list->flags & ENC_LIST_LOADED)) return RC_NOT_FOUND;
  enc_entry_st **found = nullptr;
  int n = 0;
  if (filter == ENCFILTER_AREA) {
    gt_envelope_st zero = {0, 0, 0, 0};
    int rc = ENCListGetBox(list, area ? area : &zero, &found, &n);
    if (rc) return rc;
  } else {
    if (filter != ENCFILTER_ALL) {
      if (!db) return RC_BAD_ARGUMENT;
      int rc = ENCCheckEncList(db, list->entries, list->count);
      if (rc) return rc;
    }
    if (list->count > 0) {
      found = (enc_entry_st **)malloc(sizeof *found * (size_t)list->count);
      if (!found) return RC_NO_MEMORY;
    }
    for (int i = 0; i < list->count; i++) {
      enc_entry_st *e = list->entries[i];
      // Filters other than ENCFILTER_ALL and ENCFILTER_AREA keep just the entries flagged current
      // or outdated.
      if (filter == ENCFILTER_ALL || (e->flags & (ENC_CURRENT | ENC_OUTDATED))) found[n++] = e;
    }
  }
  int k = 0;
  for (int i = 0; i < n; i++) {
    enc_entry_st *e = found[i];
    // Withdrawn charts are left out under each filter unless they are installed. The array is
    // packed in place, which works because k never passes i.
    if ((e->flags & ENC_WITHDRAWN) && !(e->flags & ENC_INSTALLED)) continue;
    found[k++] = e;
  }
  // An empty result is handed over as a null array with count 0.
  if (k == 0) {
    free(found);
    found = nullptr;
  }
  *rows = found;
  *count = k;
  return 0;
}

void EncTotalText(uint64_t sum, int unknown, int selected, char *buf, int n) {
  if (!buf || n <= 0) return;
  buf[0] = 0;
  if (!selected) return;
  if (unknown) snprintf(buf, (size_t)n, "unknown");
  else if (sum >= 10486784ull) snprintf(buf, (size_t)n, "%llu Mb", (unsigned long long)(sum / 1048576));
  else if (sum < 1049600ull) snprintf(buf, (size_t)n, "%llu Kb", (unsigned long long)(sum / 1024));
  else snprintf(buf, (size_t)n, "%.1f Mb", (double)(sum / 1024) / 1024.0);
}
