// Chart selection: candidates from the spatial index, finest chart first until the tile is covered, clip boxes, data read on demand outside the list lock, references for the tile loader; point queries.
#include "charts/cellsel.h"

#include <math.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "base/clip.h"
#include "base/navmath.h"
#include "base/rc.h"
#include "charts/bsb.h"
#include "charts/celltype.h"
#include "charts/imgchart.h"
#include "base/conf.h"
#include "charts/loader.h"

namespace {

const uint32_t kSkipFlags = CELL_HIDDEN | CELL_LOAD_FAILED | CELL_FILE_MISSING;

// The helpers take a cell's flag word as read under the list lock: the GUI thread changes other
// bits of it (hiding and showing) at any time.
bool auxIsBuiltin(uint32_t flags) { return (flags & CELL_TYPE_TEXT) != 0; }
bool auxIsRaster(uint32_t flags) { return (flags & CELL_TYPE_BSB) != 0; }
// The cell's drawing data, which only the tile loader thread reads in and frees.
bool auxDataLoaded(const area_info_st *cell, uint32_t flags) {
  const cell_kind_st *k = CellKindGet(CellKindOfFlags(flags));
  return k->has_data && k->has_data(cell);
}

// The chart type filter of the settings ("CTF"): 0 lets every chart through.
bool auxTypeAllowed(const conf_st *conf, uint32_t flags) {
  int32_t ctf = conf ? conf->chart_type_flags : 0;
  if (ctf == 0) return true;
  return (ctf & (auxIsRaster(flags) ? CONF_CTF_RASTER : CONF_CTF_VECTOR)) != 0;
}

// Latitude in degrees of a Mercator Y.
double auxMerc2Lat(double y) { return asin(tanh(y)) * NAV_RAD2DEG; }

void auxBoxRing(gt_polygon_st *poly, const gt_envelope_st *b, int *rc) {
  gt_xy_st pts[4] = {{b->minx, b->miny}, {b->minx, b->maxy}, {b->maxx, b->maxy}, {b->maxx, b->miny}};
  gt_line_st ring = {};
  ring.count = 4;
  ring.points = pts;
  int r = GTPolygonAddRing(poly, &ring, 0, 0);
  if (r != 0 && *rc == 0) *rc = r == RC_NO_MEMORY ? RC_NO_MEMORY : RC_BAD_ARGUMENT;
}

gt_envelope_st auxGrow(const gt_envelope_st *b, double m) {
  return gt_envelope_st{b->minx - m, b->miny - m, b->maxx + m, b->maxy + m};
}

// Reads the cell's drawing data without the list lock, into a private copy of the record so that
// nobody sees half-read data; then, under the list lock, hands the data to the cell and puts it
// on the loaded list. The caller holds a reference on the cell and is the only thread that
// reads chart data (the tile loader, under its grid lock). The reader's code on failure (what it
// read is freed; the cell is not touched).
int auxReadData(cell_mgr_st *db, area_info_st *cell) {
  area_info_st tmp;
  pthread_mutex_lock(&db->list_lock);
  tmp = *cell;
  pthread_mutex_unlock(&db->list_lock);
  // The copy borrows the record's strings, envelopes and cover; readers in show mode only attach
  // data to it.
  tmp.s57 = nullptr;
  tmp.bsb = nullptr;
  tmp.loaded = tmp.deleted = tmp.hash = tmp.members = cell_link_st{nullptr, nullptr};
  tmp.package = nullptr;
  int rc = CellKindLoad(CellKindOfFlags(tmp.flags), tmp.path, &tmp, CELL_LOAD_SHOW, nullptr, nullptr);
  if (rc != 0) {
    CellInfoFreeData(&tmp);
    return rc;
  }
  pthread_mutex_lock(&db->list_lock);
  if (CellKindOfFlags(cell->flags) == CELL_KIND_RASTER)
    cell->bsb = tmp.bsb;
  else
    cell->s57 = tmp.s57;
  CellKindRebind(CellKindOfFlags(cell->flags), cell);  // the reader pointed it at the copy's name
  cell->trans_epoch = 0;
  CellInfoRef0(cell);
  pthread_mutex_unlock(&db->list_lock);
  return 0;
}

// Empties the tile's layer set, releasing the references its entries hold.
void auxClearLayers(tile_st *tile) {
  obj_set_st *set = &tile->layers;
  tile_layer_st *items = (tile_layer_st *)set->items;
  for (int i = 0; items && i < set->count; i++) {
    tile_layer_st *e = &items[i];
    TileLayerRefDown(e);
    memset(e, 0, sizeof *e);
  }
  set->count = 0;
}

// Collects the cells of the spatial index meeting box (a point search when point is set) into
// cand. The caller holds the list lock. 0; the search's code.
int auxCollect(cell_mgr_st *db, cell_candidates_st *cand, const gt_envelope_st *box) {
  if (!db->qtree) return RC_BAD_ARGUMENT;
  return dbFindEnvelope(db->qtree, box, auxGetTileFun, cand);
}

// Per candidate of one attempt.
struct aux_cand_st {
  area_info_st *cell;
  uint32_t flags;  // the cell's flags when collected, CELL_COVER_KNOWN kept up to date
  int scale_flags;
  bool ref;      // this attempt holds a reference on the cell
  bool dropped;
};

// One kept chart of the second pass.
struct aux_keep_st {
  int cand;
  gt_envelope_st clip;
};

// The cell list of CellMgrGetLL for a point. The caller holds the list lock. Null with *count 0
// when none; null with *count -1 when the search failed or memory ran out.
int *auxGetLL(cell_mgr_st *db, int *count, double lon, double lat) {
  *count = -1;
  cell_candidates_st cand = {};
  cand.mode = CELLSEL_KEEP_ALL;
  cand.db = db;
  gt_envelope_st box = {lon, lat, lon, lat};
  int rc = auxCollect(db, &cand, &box);
  if (rc != 0) {
    free(cand.cells);
    return nullptr;
  }
  if (cand.count == 0) {
    free(cand.cells);
    *count = 0;
    return nullptr;
  }
  double x = lon * NAV_DEG2RAD;
  double y = atanh(sin(lat * NAV_DEG2RAD));
  int *out = (int *)malloc(sizeof(int) * ((size_t)cand.count + 1));
  if (!out) {
    free(cand.cells);
    return nullptr;
  }
  int n = 0;
  for (int i = cand.count - 1; i >= 0; i--) {
    area_info_st *cell = cand.cells[i];
    if (auxIsBuiltin(cell->flags) || cell->index < 0) continue;
    if ((cell->flags & CELL_COVER_KNOWN) && GTPointInPolygon(&cell->cover, x, y) != 1) continue;
    out[n++] = cell->index;
  }
  out[n] = -1;
  free(cand.cells);
  *count = n;
  if (n == 0) {
    free(out);
    return nullptr;
  }
  return out;
}

// CellMgrGetOneLL with the list lock held by the caller: the cell itself, or null with *rc set.
area_info_st *auxGetOneLL(cell_mgr_st *db, double lon, double lat, int *rc) {
  int n = 0;
  int *list = auxGetLL(db, &n, lon, lat);
  *rc = RC_NOT_FOUND;
  if (!list) return nullptr;
  double x = lon * NAV_DEG2RAD;
  double y = atanh(sin(lat * NAV_DEG2RAD));
  area_info_st *found = nullptr;
  for (int i = 0; i < n && !found; i++) {
    int k = list[i];
    if (k < 0 || k >= db->cell_count) continue;
    area_info_st *cell = db->cells[k];
    if (!cell) continue;
    if (cell->flags & (CELL_TYPE_TEXT | kSkipFlags)) continue;
    if (!auxTypeAllowed(db->conf, cell->flags)) continue;
    if (CellGetScaleFlags(cell) & (0x8000 | 0x1)) continue;
    if (!auxDataLoaded(cell, cell->flags)) continue;
    if (!(cell->flags & CELL_COVER_KNOWN) || GTPointInPolygon(&cell->cover, x, y) != 1) continue;
    found = cell;
  }
  free(list);
  if (found) *rc = found->index;
  return found;
}

}  // namespace

int auxGetTileFun(db_item_st *item, void *user) {
  cell_candidates_st *c = (cell_candidates_st *)user;
  if (!item || !c) return RC_BAD_ARGUMENT;
  if (c->count >= c->capacity) {
    area_info_st **grown = (area_info_st **)realloc(c->cells, sizeof(area_info_st *) * ((size_t)c->capacity + 4));
    if (!grown) return RC_BAD_ARGUMENT;
    c->cells = grown;
    c->capacity += 4;
  }
  area_info_st *cell = (area_info_st *)(uintptr_t)item->key;
  if (!cell) return 0;
  if (!(c->mode & CELLSEL_KEEP_ALL) && (cell->flags & kSkipFlags)) return 0;
  if (c->db && cell->grid != c->db->grid) cell->grid = c->db->grid;  // stored once: other threads read it
  for (int i = 0; i < c->count; i++)
    if (c->cells[i] == cell) return 0;
  int at = 0;
  while (at < c->count) {
    const area_info_st *e = c->cells[at];
    if (e->scale < cell->scale || (e->scale == cell->scale && e->index < cell->index)) break;
    at++;
  }
  memmove(c->cells + at + 1, c->cells + at, sizeof(area_info_st *) * (size_t)(c->count - at));
  c->cells[at] = cell;
  c->count++;
  return 0;
}

int CellMgrGetTile(cell_mgr_st *db, tile_st *tile) {
  if (!db || !tile) return RC_BAD_ARGUMENT;
  int rc;
  do {
    auxClearLayers(tile);
    rc = CellMgrGetTileInt(db, tile);
  } while (rc == RC_INCOMPLETE);
  return rc;
}

int CellMgrGetTileInt(cell_mgr_st *db, tile_st *tile) {
  if (!db || !tile) return RC_BAD_ARGUMENT;
  const bool no_load = (tile->flags & TILE_NO_LOAD) != 0;
  double g = db->grid ? db->grid->px_per_rad : 0;
  double wide_m = g > 0 ? 300.0 / g : 0, narrow_m = g > 0 ? 5.0 / g : 0;
  gt_envelope_st wide = auxGrow(&tile->env, wide_m), narrow = auxGrow(&tile->env, narrow_m);
  gt_polygon_st wide_poly = {}, narrow_poly = {}, covered = {};
  int rc = 0;
  auxBoxRing(&wide_poly, &wide, &rc);
  auxBoxRing(&narrow_poly, &narrow, &rc);
  aux_cand_st *cands = nullptr;
  aux_keep_st *keep = nullptr;
  int n = 0, nkeep = 0, emitted = -1;
  cell_candidates_st cand = {};
  cand.db = db;
  gt_envelope_st query = {wide.minx * NAV_RAD2DEG, auxMerc2Lat(wide.miny), wide.maxx * NAV_RAD2DEG,
                          auxMerc2Lat(wide.maxy)};
  if (rc != 0) goto done;

  // Candidates, each referenced, so that they outlive any change of the tables while this
  // attempt works without the list lock.
  pthread_mutex_lock(&db->list_lock);
  rc = auxCollect(db, &cand, &query);
  if (rc == 0 && cand.count > 0) {
    cands = (aux_cand_st *)calloc((size_t)cand.count, sizeof *cands);
    keep = (aux_keep_st *)calloc((size_t)cand.count, sizeof *keep);
    if (!cands || !keep) rc = RC_NO_MEMORY;
  }
  if (rc == 0) {
    n = cand.count;
    for (int i = 0; i < n; i++) {
      area_info_st *cell = cand.cells[i];
      cands[i].cell = cell;
      if (cell->grid != db->grid) cell->grid = db->grid;  // stored once: other threads read it
      if (cell->conf != db->conf) cell->conf = db->conf;
      cands[i].flags = cell->flags;
      cands[i].scale_flags = CellGetScaleFlags(cell);
      if (cell->db && !auxIsBuiltin(cell->flags)) cands[i].ref = CellInfoRefUp(cell) == 0;
    }
  }
  pthread_mutex_unlock(&db->list_lock);
  if (rc != 0) goto done;

  // First pass, least detailed first: filters and covers.
  {
    bool vector_present = false;
    for (int i = 0; i < n; i++) {
      aux_cand_st *c = &cands[i];
      area_info_st *cell = c->cell;
      if (auxIsBuiltin(c->flags)) continue;
      if ((c->scale_flags & 0x8000) || !auxTypeAllowed(db->conf, c->flags)) {
        c->dropped = true;
        continue;
      }
      if (!(c->scale_flags & 0x1) && !no_load && !(c->flags & CELL_COVER_KNOWN)) {
        int r = auxDataLoaded(cell, c->flags) ? 0 : auxReadData(db, cell);
        if (r == 0) {
          pthread_mutex_lock(&db->list_lock);
          if (!(cell->flags & CELL_COVER_KNOWN))
            r = CellKindGetCover(CellKindOfFlags(c->flags), cell);
          if (r == 0) {
            c->flags |= CELL_COVER_KNOWN;
            db->flags |= CELLMGR_INDEX_CHANGED;
          } else {
            CellInfoFreeData(cell);
          }
          pthread_mutex_unlock(&db->list_lock);
        }
        if (r != 0) {
          c->dropped = true;
          continue;
        }
      }
    }
    for (int i = 0; i < n; i++)
      if (!cands[i].dropped && !auxIsBuiltin(cands[i].flags) && !auxIsRaster(cands[i].flags)) vector_present = true;

    // Clip choice: the wide box where vector cells are drawn without raster charts in the filter.
    int32_t ctf = db->conf ? db->conf->chart_type_flags : 0;
    bool use_wide = vector_present && !(ctf & CONF_CTF_RASTER);
    const gt_polygon_st *clip_poly = use_wide ? &wide_poly : &narrow_poly;
    const gt_envelope_st *clip_box = use_wide ? &wide : &narrow;

    // Second pass, most detailed first, until the tile is covered.
    for (int i = n - 1; i >= 0; i--) {
      aux_cand_st *c = &cands[i];
      area_info_st *cell = c->cell;
      if (c->dropped || (c->scale_flags & 0x8000)) continue;
      if ((c->scale_flags & 0x1) || (c->flags & 0x1u)) {
        keep[nkeep].cand = i;
        keep[nkeep].clip = gt_envelope_st{0, 0, 0, 0};
        nkeep++;
        continue;
      }
      int in = GTBoxInPolygon(&cell->cover, auxIsRaster(c->flags) ? &narrow : &wide);
      if (in == 0) continue;  // negative: unknown, taken as overlapping
      gt_envelope_st clip = {0, 0, 0, 0};
      gt_polygon_st diff = {};
      if (GTPolygonClip(1, clip_poly, &covered, &diff, 0, 0) == 0 && GTPolygonSetEnvelope(&diff) == 0)
        clip = diff.envelope;
      GTPolygonFree(&diff);
      gt_polygon_st merged = {};
      if (GTPolygonClip(4, &cell->cover, &covered, &merged, 0, 0) == 0) {
        GTPolygonFree(&covered);
        covered = merged;
      } else {
        GTPolygonFree(&merged);
      }
      int t = GTBoxInPolygon(&covered, clip_box);
      if (t == 0) continue;
      keep[nkeep].cand = i;
      keep[nkeep].clip = clip;
      nkeep++;
      if (t == 2) break;
    }
  }

  // Emit from the least detailed to the most detailed.
  for (emitted = nkeep - 1; emitted >= 0; emitted--) {
    aux_cand_st *c = &cands[keep[emitted].cand];
    area_info_st *cell = c->cell;
    if (!no_load && !(c->scale_flags & 0x1) && !auxIsBuiltin(c->flags) && !auxDataLoaded(cell, c->flags)) {
      int r = auxReadData(db, cell);
      if (r == RC_NO_MEMORY) {
        rc = RC_NO_MEMORY;
        break;
      }
      if (r != 0) {
        pthread_mutex_lock(&db->list_lock);
        cell->flags |= r == RC_FILE ? CELL_FILE_MISSING : CELL_LOAD_FAILED;
        db->flags |= CELLMGR_INDEX_CHANGED;
        pthread_mutex_unlock(&db->list_lock);
        rc = RC_INCOMPLETE;
        break;
      }
    }
    tile_layer_st *e = (tile_layer_st *)obj_set_alloc(&tile->layers, sizeof(tile_layer_st));
    if (!e) {
      rc = RC_NO_MEMORY;
      break;
    }
    e->flags = LAYER_CELL;
    e->cell = cell;
    if (!EnvelopeIsEmpty(&keep[emitted].clip)) {
      e->clip = keep[emitted].clip;
      e->flags |= LAYER_CLIP;
    }
    if (c->ref) {
      e->flags |= LAYER_REF;  // the candidate's reference passes to the entry
      c->ref = false;
    }
  }

  // The current image chart over everything.
  if (rc == 0) {
    pthread_mutex_lock(&db->list_lock);
    img_info_st *img = db->current_image;
    bool ref = img && img->db && ImgInfoRefUp(img) == 0;
    pthread_mutex_unlock(&db->list_lock);
    if (img) {
      if (!img->surface) ImgLoad(img->path, img, 0);
      tile_layer_st *e = img->surface ? (tile_layer_st *)obj_set_alloc(&tile->layers, sizeof(tile_layer_st)) : nullptr;
      if (e) {
        e->flags = LAYER_IMAGE | (ref ? LAYER_REF : 0u);
        e->image = img;
      } else {
        if (img->surface) rc = RC_NO_MEMORY;
        if (ref) ImgInfoRefDown(img);
      }
    }
  }

done:
  for (int i = 0; cands && i < n; i++)
    if (cands[i].ref) CellInfoRefDown(cands[i].cell);
  free(cands);
  free(keep);
  free(cand.cells);
  GTPolygonFree(&covered);
  GTPolygonFree(&wide_poly);
  GTPolygonFree(&narrow_poly);
  return rc;
}

int *CellMgrGetLL(cell_mgr_st *db, int *count, double lon, double lat) {
  if (!db) return nullptr;
  int n = 0;
  pthread_mutex_lock(&db->list_lock);
  int *list = auxGetLL(db, &n, lon, lat);
  pthread_mutex_unlock(&db->list_lock);
  if (count && n >= 0) *count = n;
  return list;
}

int CellMgrGetOneLL(cell_mgr_st *db, double lon, double lat) {
  if (!db || !db->conf || !db->grid) return RC_BAD_ARGUMENT;
  int rc;
  pthread_mutex_lock(&db->list_lock);
  auxGetOneLL(db, lon, lat, &rc);
  pthread_mutex_unlock(&db->list_lock);
  return rc;
}

oset_print_st *CellQueryLL(cell_mgr_st *db, int flag, int *index, double lon, double lat) {
  if (!db) return nullptr;
  area_info_st *cell = nullptr;
  int rc = RC_BAD_ARGUMENT;
  bool ref = false;
  int kind = CELL_KIND_VECTOR;
  if (db->conf && db->grid) {
    pthread_mutex_lock(&db->list_lock);
    cell = auxGetOneLL(db, lon, lat, &rc);
    if (cell) {
      ref = CellInfoRefUp(cell) == 0;
      kind = CellKindOfFlags(cell->flags);
    }
    pthread_mutex_unlock(&db->list_lock);
  }
  if (!cell) {
    if (index) *index = -1;
    return CellKindQuery(kind, nullptr, db->conf, db->grid, flag, lon, lat);
  }
  if (index) *index = rc;
  oset_print_st *out = CellKindQuery(kind, cell, db->conf, db->grid, flag, lon, lat);
  if (ref) CellInfoRefDown(cell);
  return out;
}
