// Activation of the view's current navigation aid by a click: the nearest sector light of the chart at the point.
#include <math.h>
#include <pthread.h>
#include <string.h>

#include "base/geom.h"
#include "base/rc.h"
#include "charts/cellmgr.h"
#include "charts/cellsel.h"
#include "charts/grid.h"
#include "charts/loader.h"
#include "charts/view.h"
#include "s57/navaid.h"
#include "s57/s57cell.h"

// Turns a click into the view's current aid. The view pixel becomes degrees and then Mercator
// radians, the one cell found for that point is pinned with a reference, and its table is scanned
// for the closest aid with a sector light. A hit is copied into view->navaid or, if it is already
// the current one, switched off; a miss close to the current aid also switches that aid off.
// Zeroing the stamp leaves the pixel position for NavaidDrawCurrent to work out.
int NavaidActivateXY(view_st *view, cell_mgr_st *db, double x, double y) {
  if (!view || !view->conf || !view->loader || !view->loader->grid || !db || !view->navaid) return RC_BAD_ARGUMENT;
  conf_st *conf = view->conf;
  if (conf->chart_flags & 0x2000) return RC_NOT_FOUND;
  navaid_current_st *cur = view->navaid;
  const grid_st *grid = view->loader->grid;
  if (!(grid->px_per_rad > 0)) return RC_NOT_FOUND;
  // The touch distance in pixels becomes Mercator radians, the unit of mx and my: 20 pixels at
  // 10000 pixels per radian give 0.002.
  double tol = conf->touch_1 / grid->px_per_rad;
  double lon, lat;
  if (viewGetLL(view, x, y, &lon, &lat, 0) || !isfinite(lon) || !isfinite(lat)) return RC_NOT_FOUND;
  double phi = lat * M_PI / 180.0;
  double mx = lon * M_PI / 180.0, my = 0.5 * log((1 + sin(phi)) / (1 - sin(phi)));
  bool near = (cur->flags & 1) && DistanceP2P(cur->mx, cur->my, mx, my) < tol;

  // A reference under the list lock keeps the cell from being freed; its data is read under
  // the vector side's lock, which serialises it with loading and eviction.
  int idx = CellMgrGetOneLL(db, lon, lat);
  area_info_st *cell = nullptr;
  if (idx >= 0) {
    pthread_mutex_lock(&db->list_lock);
    cell = CellMgrGetCell(db, idx);
    if (cell && CellInfoRefUp(cell) != 0) cell = nullptr;
    pthread_mutex_unlock(&db->list_lock);
  }
  int best = -1;
  if (cell) {
    S57LockGuard guard;
    area_st *area = (cell->flags & CELL_TYPE_BSB) ? nullptr : cell->s57;
    navaid_table_st *t = area ? area->navaids : nullptr;
    // Starting from the tolerance means an aid must be closer than tol to count; of equally near
    // ones the first stays.
    double best_d = tol;
    for (int i = 0; t && i < t->count; i++) {
      const navaid_st *r = &t->records[i];
      if (r->light_count < 1 || !(r->flags & NAVAID_HAS_SECTOR)) continue;
      double d = DistanceP2P(r->mx, r->my, mx, my);
      if (d < best_d) {
        best_d = d;
        best = i;
      }
    }
    if (best >= 0) {
      if ((cur->flags & 1) && cur->cell == idx && cur->record == best) {
        cur->flags &= ~1u;
      } else {
        const navaid_st *r = &t->records[best];
        memcpy(cur->lights, r->lights, sizeof cur->lights);
        cur->light_count = r->light_count;
        cur->lon = r->lon;
        cur->lat = r->lat;
        cur->mx = r->mx;
        cur->my = r->my;
        cur->max_range = r->max_range;
        cur->cell = idx;
        cur->record = best;
        cur->flags |= 1;
        cur->stamp = 0;
      }
    }
  }
  // Given back after the guard's scope has ended, so the vector lock is no longer held here.
  if (cell) CellInfoRefDown(cell);
  if (best >= 0) return 0;
  if (near) {
    cur->flags &= ~1u;
    return 0;
  }
  return RC_NOT_FOUND;
}
