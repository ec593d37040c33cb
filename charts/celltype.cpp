// Chart type dispatch: raster charts go to the BSB reader, every other cell to the vector kind that the vector side registers.
#include "charts/celltype.h"

#include <math.h>
#include <string.h>
#include <strings.h>

#include "base/misc.h"
#include "base/rc.h"
#include "base/conf.h"

// Filled at start-up by each kind's side.
static cell_kind_st kinds[CELL_KINDS];

// The table is copied, so ops need not outlive the call. A query set earlier through
// CellKindSetQuery survives when ops brings none, which lets the two calls come in either order; a
// query in ops replaces it.
int CellKindRegister(int kind, const cell_kind_st *ops) {
  if (kind < 0 || kind >= CELL_KINDS || !ops) return RC_BAD_ARGUMENT;
  auto query = kinds[kind].query;
  kinds[kind] = *ops;
  if (!kinds[kind].query) kinds[kind].query = query;
  return 0;
}

int CellKindSetQuery(int kind, oset_print_st *(*query)(area_info_st *, conf_st *, grid_st *, int, double, double)) {
  if (kind < 0 || kind >= CELL_KINDS) return RC_BAD_ARGUMENT;
  kinds[kind].query = query;
  return 0;
}

// For a valid kind the result is non-null even before registration: the static slot is then all
// null pointers, so callers test each hook before calling it.
const cell_kind_st *CellKindGet(int kind) { return kind < 0 || kind >= CELL_KINDS ? nullptr : &kinds[kind]; }

int CellKindOfFlags(uint32_t flags) { return (flags & CELL_TYPE_BSB) ? CELL_KIND_RASTER : CELL_KIND_VECTOR; }

static const cell_kind_st *kind_of(const area_info_st *cell) { return &kinds[CellKindOfFlags(cell->flags)]; }

// The kind is passed in rather than taken from the cell's flags. The path goes to the reader
// unchecked, and a kind without a reader gives RC_UNSUPPORTED.
int CellKindLoad(int kind, const char *path, area_info_st *cell, int mode, cell_status_fn status_fn,
                 cell_status_st *status) {
  const cell_kind_st *k = CellKindGet(kind);
  if (!k || !cell) return RC_BAD_ARGUMENT;
  return k->load ? k->load(path, cell, mode, status_fn, status) : RC_UNSUPPORTED;
}

// Runs the hook of every kind, whatever the cell's flags say, so each free_data must cope with a
// cell that holds none of its data.
int CellKindFreeData(area_info_st *cell) {
  if (!cell) return RC_BAD_ARGUMENT;
  for (const cell_kind_st &k : kinds)
    if (k.free_data) k.free_data(cell);
  return 0;
}

// Needed once data read into a temporary record has been handed to the real one, as auxReadData
// does under the list lock.
int CellKindRebind(int kind, area_info_st *cell) {
  const cell_kind_st *k = CellKindGet(kind);
  if (!k || !cell) return RC_BAD_ARGUMENT;
  return k->rebind ? k->rebind(cell) : RC_UNSUPPORTED;
}

int CellKindGetCover(int kind, area_info_st *cell) {
  const cell_kind_st *k = CellKindGet(kind);
  if (!k || !cell) return RC_BAD_ARGUMENT;
  return k->get_cover ? k->get_cover(cell) : RC_UNSUPPORTED;
}

int CellKindVerify(int kind, const char *path, area_info_st *cell) {
  const cell_kind_st *k = CellKindGet(kind);
  if (!k || !cell) return RC_BAD_ARGUMENT;
  return k->verify ? k->verify(path, cell) : RC_UNSUPPORTED;
}

int CellKindPath2Name(int kind, const char *path, const char **sep, char *name, int size) {
  const cell_kind_st *k = CellKindGet(kind);
  if (!k) return RC_BAD_ARGUMENT;
  return k->path2name ? k->path2name(path, sep, name, size) : RC_UNSUPPORTED;
}

// The suffix list ends with a null pointer and each entry has four characters, dot included; case
// is ignored. With ".kap" listed, "/charts/AB12.KAP" gives the name "AB12" and sep at the last
// slash; a bare file name gives a null sep. On failure sep and name stay untouched.
int CellPathSplit(const char *path, const char *const *suffixes, const char **sep, char *name, int size) {
  if (!path || !suffixes) return RC_BAD_ARGUMENT;
  const char *s = strrchr(path, '/');
  if (!s) s = strrchr(path, '\\');
  const char *file = s ? s + 1 : path;
  const size_t len = strlen(file);
  // Keeps file + len - 4 inside the string and refuses a name that is nothing but a suffix.
  if (len <= 4) return RC_MALFORMED;
  const char *const *k = suffixes;
  while (*k && strcasecmp(file + len - 4, *k) != 0) k++;
  if (!*k) return RC_MALFORMED;
  if (sep) *sep = s;
  if (name && size > 0) {
    size_t n = len - 4;
    // A long name is cut without an error: size 5 keeps four characters and the terminator.
    if (n > (size_t)size - 1) n = (size_t)size - 1;
    memcpy(name, file, n);
    name[n] = 0;
  }
  return 0;
}

int CellKindLoadText(area_info_st *cell, const char *text) {
  if (!cell) return RC_BAD_ARGUMENT;
  const cell_kind_st *k = &kinds[CELL_KIND_VECTOR];
  return k->load_text ? k->load_text(cell, text) : RC_UNSUPPORTED;
}

int CellKindHasData(const area_info_st *cell) {
  if (!cell) return 0;
  const cell_kind_st *k = kind_of(cell);
  return k->has_data && k->has_data(cell) ? 1 : 0;
}

// Without a cell, kind is ignored and the vector kind's query_empty answers.
oset_print_st *CellKindQuery(int kind, area_info_st *cell, conf_st *conf, grid_st *grid, int flag, double lon,
                             double lat) {
  if (!cell) {
    const cell_kind_st *k = &kinds[CELL_KIND_VECTOR];
    return k->query_empty ? k->query_empty(conf, flag, lon, lat) : nullptr;
  }
  const cell_kind_st *k = CellKindGet(kind);
  if (!k) return nullptr;
  return k->query ? k->query(cell, conf, grid, flag, lon, lat) : nullptr;
}

void CellKindsTileEnd(tile_st *tile, conf_st *conf) {
  if (!tile) return;
  for (const cell_kind_st &k : kinds)
    if (k.tile_end) k.tile_end(tile, conf);
}

int CellTypeBySuffix(const char *name) {
  if (!name) return 0;
  if (misc_strends(name, ".kap", 1) == 0 || misc_strends(name, ".cap", 1) == 0) return (int)CELL_TYPE_BSB;
  return 0;
}


// One row per chart kind: a view scale above hide x base is never drawn; above zoom_out x base
// (zoom_out_large for charts smaller than 1:1,000,000) or below zoom_in x base is out of range.
// base = 15 / ln(chart scale, at least 1000) x latitude factor x chart scale.
struct cell_scale_rule_st {
  double hide;
  double zoom_out;
  double zoom_out_large;
  double zoom_in;
};
// Indexed directly by kind, so the row order must match the CELL_SCALE_ values.
static const cell_scale_rule_st kScaleRules[] = {
    /* CELL_SCALE_RASTER */ {10, 1.4, 1.6, 0.1},
    /* CELL_SCALE_IMAGE */ {10, 3, 3, 0.09},
};

// For a raster chart of 50,000 and factor 1, base is 15 / 10.82 x 50,000, about 69,300. A view
// scale of 50,000 gives 0, 100,000 (above 97,000) gives 0x1, and 700,000 (above 693,000) gives
// 0x8000 and 0x1. An unknown kind gives 0, no restriction.
int CellScaleFlagsOf(int kind, double chart_scale, double view_scale, double lat_factor) {
  if (kind < 0 || kind >= (int)(sizeof kScaleRules / sizeof kScaleRules[0])) return 0;
  const cell_scale_rule_st *r = &kScaleRules[kind];
  double n = chart_scale, g = view_scale;
  // The floor applies to the logarithm alone; it avoids dividing by ln 1 = 0.
  double b = 15.0 / log(n > 1000 ? n : 1000) * lat_factor;
  int flags = 0;
  if (g > r->hide * b * n) flags |= 0x8000;
  double k = n <= 1000000 ? r->zoom_out : r->zoom_out_large;
  if (g > k * b * n || g < r->zoom_in * b * n) flags |= 0x1;
  return flags;
}

// A kind without a scale test reports both bits, so its cells count as out of range.
int CellGetScaleFlags(area_info_st *cell) {
  if (!cell) return -1;
  const cell_kind_st *k = kind_of(cell);
  return k->scale_flags ? k->scale_flags(cell) : (0x8000 | 0x1);
}

int CellGridTransform(area_info_st *cell, grid_st *grid, conf_st *settings) {
  if (!cell || !grid) return RC_BAD_ARGUMENT;
  const cell_kind_st *k = kind_of(cell);
  uint32_t df = settings ? settings->display_flags : 0;
  if (!CellKindHasData(cell)) {
    // The selection keeps cells drawn only as outlines without reading their data: such a cell
    // needs no data, only the grid for its outline.
    area_info_st probe = *cell;
    // The test runs on a copy so that a refused cell keeps its old grid.
    probe.grid = grid;
    if (!((uint32_t)CellGetScaleFlags(&probe) & (0x8000u | 0x1u)) && !(df & 0x1u)) return RC_BAD_ARGUMENT;
    if (cell->grid != grid) cell->grid = grid;
    return RC_NOTHING;
  }
  // The scale test reads the grid through the cell. Stored only when it changes: tile readers
  // of other threads read it.
  if (cell->grid != grid) cell->grid = grid;
  uint32_t skip = (uint32_t)CellGetScaleFlags(cell) | df;
  if (skip & (0x8000u | 0x1u)) return RC_NOTHING;
  return k->transform ? k->transform(cell, grid, settings) : RC_UNSUPPORTED;
}

int CellTileDraw(tile_st *tile, area_info_st *cell, gt_envelope_st *clip,
                 volatile int32_t *abort_count) {
  if (!tile || !cell) return RC_BAD_ARGUMENT;
  // Stored before the hooks below, so they and tile_draw receive the cell with current scale
  // flags.
  cell->scale_flags = CellGetScaleFlags(cell);
  for (const cell_kind_st &k : kinds)
    if (k.tile_check) k.tile_check(tile, cell);
  const cell_kind_st *k = kind_of(cell);
  return k->tile_draw ? k->tile_draw(tile, cell, clip, abort_count) : RC_UNSUPPORTED;
}
