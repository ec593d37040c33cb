// Navigation-aid layer of a tile (queue, prune, draw) and the view's current aid (activation by a click, filled light sectors).
#include <cairo.h>
#include <math.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "base/geom.h"
#include "base/rc.h"
#include "base/sort.h"
#include "charts/grid.h"
#include "charts/loader.h"
#include "charts/view.h"
#include "s57/navaid.h"
#include "s57/ogr_geometry.h"
#include "s57/s57cell.h"
#include "symbols/atlas.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"

using namespace s57;

// Dash of the sector legs: 3 pixels on, 3 off.
static const double kSectorDash[2] = {3.0, 3.0};

// Distance in grid pixels that an aid's drawing is taken to reach. The label counts 10 pixels a
// byte plus 25, so 12 description and 4 name bytes give 185; the range of the largest sector
// light, at 1852 metres to the nautical mile, replaces it when larger. NavaidCellDraw and
// drawRecord share it so that queueing and drawing agree.
static double recordMargin(const navaid_st *r, const grid_st *grid) {
  double margin = (r->desc_len + r->short_name_len) * 10 + 25;
  if (r->max_range != 0 && grid) {
    double dots = 0;
    S57GridDistance2Dots(grid, 0, &dots, r->lat, r->max_range * 1852.0);
    double m = dots + 25;
    if (isfinite(m) && m > margin) margin = m;
  }
  return margin;
}

// A missing palette or an id of 0 or less selects fully transparent black, so a sector without
// colour paints nothing. A negative alpha means the palette entry's own.
static void setColour(cairo_t *cr, const conf_st *conf, int id, double alpha) {
  if (id <= 0 || !conf || !conf->palette) {
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    return;
  }
  const rgb_st *c = &conf->palette[id];
  cairo_set_source_rgba(cr, c->r, c->g, c->b, alpha < 0 ? c->a : alpha);
}

// The queue receives pointers into the cell's record array, not copies, so it holds good only
// while that array is neither moved nor freed. Entries added before a failed allocation stay
// queued.
int NavaidCellDraw(tile_st *tile, area_info_st *cell) {
  if (!tile || !cell || !cell->conf || !cell->grid) return RC_BAD_ARGUMENT;
  area_st *area = cell->s57;
  if (!area || !area->objects || !area->geometries) return RC_BAD_ARGUMENT;
  navaid_table_st *t = area->navaids;
  if (!t) return 0;
  gt_envelope_st box = {tile->x0, tile->y0, tile->x1, tile->y1};
  for (int i = 0; i < t->count; i++) {
    navaid_st *r = &t->records[i];
    if (r->flags & NAVAID_SECOND) continue;
    double m = recordMargin(r, cell->grid);
    if (!EnvelopeContainsPointM(&box, r->gx, r->gy, m)) continue;
    navaid_st **slot = (navaid_st **)obj_set_alloc(&tile->navaids, sizeof(navaid_st *));
    if (!slot) return RC_NO_MEMORY;
    *slot = r;
  }
  return 0;
}

// Dropped entries become null in place, so the count stays and NavaidTileDraw skips the gaps. The
// cell's own aids are tested too if they are already queued, so they have to be queued after this
// call to survive it.
int NavaidTileCheck(tile_st *tile, area_info_st *cell) {
  if (!tile || !cell) return RC_BAD_ARGUMENT;
  if (cell->scale_flags & S57SF_OUTLINE) return 0;
  if (!(cell->flags & CELL_COVER_KNOWN)) return 0;
  navaid_st **q = (navaid_st **)tile->navaids.items;
  for (int i = 0; i < tile->navaids.count; i++)
    if (q[i] && GTPointInPolygon(&cell->cover, q[i]->mx, q[i]->my) > 0) q[i] = nullptr;
  return 0;
}

// The object's point of the current grid, truncated to whole pixels with y negated. False when
// the object has no usable point.
static bool objPoint(area_st *area, int index, double *x, double *y) {
  if (index <= 0 || index >= area->count || !area->geometries) return false;
  OGRGeometry *g = area->geometries[index];
  if (!g || wkbFlatten(g->getGeometryType()) != wkbPoint) return false;
  double px = ((OGRPoint *)g)->getX(), py = ((OGRPoint *)g)->getY();
  // The bound of 1e9 keeps the casts to int below within range; a point at 10.7, 20.9 comes out as
  // 10, -20.
  if (!isfinite(px) || !isfinite(py) || fabs(px) > 1e9 || fabs(py) > 1e9) return false;
  *x = (double)(int)px;
  *y = (double)(int)-py;
  return true;
}

// An invalid index or missing object info counts as outside, so callers simply skip the object.
static bool objOutside(area_st *area, int index, const gt_envelope_st *box, double m) {
  if (!area->info || index <= 0 || index >= area->count) return true;
  return EnvelopeIsOutsideM(box, &area->info[index].env, m) != 0;
}

// Paints landmark, structure with its extras, lights and label in that order, so later parts lie
// on top. Whether the structure was drawn decides where the extras go, whether lights face the
// scale test and whether there is a label. The caller must hold the vector lock, as cell data is
// read throughout.
static void drawRecord(cairo_t *cr, conf_st *conf, navaid_st *r, const gt_envelope_st *box) {
  area_info_st *cell = r->cell;
  area_st *area = cell ? cell->s57 : nullptr;
  if (!area || !area->objects || !area->geometries || !area->info) return;
  if (r->flags & NAVAID_SECOND) return;
  // A bit counts when either the cell or the display settings have it: 0x400 lets landmarks show,
  // 0x40 replaces sector arcs by flares, 0x20 hides labels.
  uint32_t flags = (uint32_t)cell->scale_flags | conf->display_flags;
  const grid_st *grid = cell->grid;
  double margin = recordMargin(r, grid);
  icon_set_st *icons = conf->icons;
  double x, y;

  // A landmark alone in its record is not painted here, only one that shares it with a structure
  // or carried object.
  if ((flags & 0x400) && r->landmark && (r->kinds & (NAVAID_KIND_STRUCTURE | NAVAID_KIND_CARRIED))) {
    int sym = area->info[r->landmark].symbol;
    if (sym && !objOutside(area, r->landmark, box, margin) && objPoint(area, r->landmark, &x, &y))
      S57IconDraw(cr, x, y, icons, sym);
  }

  bool drawn = false;
  double sx = 0, sy = 0;
  if (r->structure && r->symbol && !objOutside(area, r->structure, box, margin) &&
      objPoint(area, r->structure, &sx, &sy)) {
    S57IconDraw(cr, sx, sy, icons, r->symbol);
    if (r->fogsig) S57IconDraw(cr, sx, sy, icons, 56);
    if (r->rtpbcn) S57IconDraw(cr, sx, sy, icons, 57);
    if (r->radrfl) S57IconDraw(cr, sx, sy, icons, 57);
    drawn = true;
  } else {
    // Without a drawn structure each extra sits at its own point and passes its own box test.
    const int own[3][2] = {{r->fogsig, 56}, {r->rtpbcn, 57}, {r->radrfl, 57}};
    for (const auto &o : own)
      if (o[0] && !objOutside(area, o[0], box, margin) && objPoint(area, o[0], &x, &y))
        S57IconDraw(cr, x, y, icons, o[1]);
  }

  double rot = grid ? grid->rotation_rad : 0;
  for (int i = 0; i < r->light_count; i++) {
    const navaid_light_st *l = &r->lights[i];
    if (!l->object) continue;
    OGRFeature *obj = area->objects[l->object];
    // Lights on a drawn structure skip the scale test and so appear along with it.
    if (!drawn && obj && auxObjOutOfScale(obj, obj->GetDefnRef(), &area->info[l->object], cell) == 1)
      continue;
    // The mask takes the sector and obscured bits together, so an obscured sector light (3) gets
    // no arc and falls through to the flare.
    bool sector = (l->flags & 3) == NAVAID_LIGHT_SECTOR;
    double radius = 50;
    // Static sectors scale with the light's range, held between 50 and 300 pixels: 20 gives 50,
    // 120 stays, 900 gives 300.
    if (sector && (conf->chart_flags & 0x2000) && grid) {
      double dots = 0;
      S57GridDistance2Dots(grid, 0, &dots, r->lat, l->range * 1852.0);
      radius = isfinite(dots) ? fmin(fmax(dots, 50), 300) : 50;
    }
    if (objOutside(area, l->object, box, margin)) continue;
    if (!objPoint(area, l->object, &x, &y)) continue;
    if (i == 0 && !(r->kinds & (NAVAID_KIND_STRUCTURE | NAVAID_KIND_LANDMARK))) S57IconDraw(cr, x, y, icons, 99);
    if (sector && !(flags & 0x40)) {
      cairo_set_line_width(cr, 4);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      cairo_set_dash(cr, nullptr, 0, 0);
      cairo_new_path(cr);
      // S-57 sector limits are bearings from seaward towards the light, while cairo measures
      // clockwise on screen from the right. Adding 180 to face outward and taking off 90 for the
      // axis leaves +90, so a limit of 0 points straight down. cairo_arc raises a smaller end
      // angle by full turns, so 350 to 10 sweeps 20 degrees.
      cairo_arc(cr, x, y, radius, (l->sector_start + 90) * M_PI / 180.0 - rot,
                (l->sector_end + 90) * M_PI / 180.0 - rot);
      setColour(cr, conf, l->colour, -1);
      // The arc is kept as the path: the line to the centre and the closing line add the two legs,
      // and the dashed stroke then follows the whole outline.
      cairo_stroke_preserve(cr);
      cairo_set_line_width(cr, 2);
      cairo_set_dash(cr, kSectorDash, 2, 0);
      cairo_line_to(cr, x, y);
      cairo_close_path(cr);
      cairo_stroke(cr);
      cairo_set_dash(cr, nullptr, 0, 0);
    } else if (i < 2) {
      // Only the first two lights of the record can get a flare.
      S57IconDraw(cr, x, y, icons, l->flare);
    }
  }

  // The label hangs on sx and sy, which are meaningful only when the structure was drawn.
  if (drawn && (r->short_name_len + r->desc_len) && !(flags & 0x20) && !(r->flags & NAVAID_SHARED) && Fonts &&
      Fonts[7]) {
    // Holds 8 name bytes, a space, 19 description bytes and the terminator, 29 of the 31 bytes.
    char text[NAVAID_NAME_MAX + NAVAID_DESC_MAX + 4];
    text[0] = 0;
    if (r->short_name_len) {
      strcat(text, r->short_name);
      if (r->desc_len) strcat(text, " ");
    }
    if (r->desc_len) strcat(text, r->desc);
    // Held over both measuring and showing, since Fonts[7] is shared.
    pthread_mutex_lock(&text_lock);
    cairo_set_scaled_font(cr, Fonts[7]);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, text, &ext);
    double w = ext.width, h = ext.height;
    cairo_new_path(cr);
    // For a text 40 wide and 8 high the box runs from sx + 12 to sx + 56 and from sy - 10 to sy +
    // 2, with the baseline at sy.
    cairo_move_to(cr, sx + 12, sy - 10);
    cairo_line_to(cr, sx + 16 + w, sy - 10);
    cairo_line_to(cr, sx + 16 + w, sy - 6 + h);
    cairo_line_to(cr, sx + 12, sy - 6 + h);
    cairo_close_path(cr);
    setColour(cr, conf, 28, -1);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1);
    cairo_set_dash(cr, nullptr, 0, 0);
    setColour(cr, conf, 27, -1);
    cairo_stroke(cr);
    cairo_move_to(cr, sx + 14, sy - 8 + h);
    cairo_show_text(cr, text);
    cairo_new_path(cr);
    pthread_mutex_unlock(&text_lock);
  }
}

int NavaidTileDraw(tile_st *tile, conf_st *conf) {
  if (!tile || !conf) return RC_BAD_ARGUMENT;
  if (!tile->surface || tile->navaids.count == 0) return 0;
  S57TileFitSurface(tile);
  cairo_t *cr = cairo_create(tile->surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  gt_envelope_st box = {tile->x0, tile->y0, tile->x1, tile->y1};
  navaid_st **q = (navaid_st **)tile->navaids.items;
  {
    // Queue entries point into cell data, so one lock covers the whole pass.
    S57LockGuard guard;
    for (int i = 0; i < tile->navaids.count; i++)
      if (q[i]) drawRecord(cr, conf, q[i], &box);
  }
  cairo_destroy(cr);
  return 0;
}

// ---- Current aid ----

int NavaidDrawCurrent(view_st *view) {
  if (!view || !view->navaid) return RC_BAD_ARGUMENT;
  navaid_current_st *cur = view->navaid;
  conf_st *conf = view->conf;
  if (conf && (conf->chart_flags & 0x2000)) {
    // The aid is switched off here, not just hidden, so it does not come back when the setting is
    // cleared.
    cur->flags &= ~1u;
    return 0;
  }
  if (!(cur->flags & 1)) return 0;
  if (!view->cr || !view->surface || !view->loader || !view->loader->grid) return RC_BAD_ARGUMENT;
  const grid_st *grid = view->loader->grid;
  // Pixel position and radius are kept until the loader's grid epoch changes; the stamp of 0 left
  // by activation has them worked out for a newly chosen aid.
  if (cur->stamp != view->loader->grid_epoch) {
    trans_st tr;
    S57Grid2Transform(grid, &tr);
    cur->px = tr.a * cur->mx + tr.b * cur->my + tr.c;
    cur->py = tr.d * cur->mx + tr.e * cur->my + tr.f;
    double dots = 0;
    S57GridDistance2Dots(grid, 0, &dots, cur->lat, cur->max_range * 1852.0);
    cur->radius = isfinite(dots) && dots < 1e6 ? (int32_t)dots : 0;
    cur->stamp = view->loader->grid_epoch;
  }
  if (!isfinite(cur->px) || !isfinite(cur->py)) return 0;
  if (!EnvelopeContainsPointM(&view->env, cur->px, cur->py, cur->radius + 25)) return 0;
  cairo_t *cr = view->cr;
  cairo_save(cr);
  // The coordinates below count from the surface's corner. The offset belongs to the surface, so
  // cairo_restore does not bring the former one back.
  cairo_surface_set_device_offset(view->surface, 0, 0);
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // Grid y grows upward and surface y downward: with minx 1000 and maxy 5000, an aid at 1200, 4900
  // lands at 200, 100.
  double cx = cur->px - view->env.minx, cy = view->env.maxy - cur->py;
  double rot = grid->rotation_rad;
  for (int i = 0; i < cur->light_count && i < NAVAID_MAX_LIGHTS; i++) {
    const navaid_light_st *l = &cur->lights[i];
    if ((l->flags & 3) != NAVAID_LIGHT_SECTOR) continue;
    double dots = 0;
    S57GridDistance2Dots(grid, 0, &dots, cur->lat, l->range * 1852.0);
    // Unlike the tile arcs there is no cap at 300 pixels, only the floor of 50 and a bound of a
    // million.
    double radius = isfinite(dots) ? fmax(dots, 50) : 50;
    if (radius > 1e6) radius = 1e6;
    setColour(cr, conf, l->colour, 0.3);
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, radius, (l->sector_start + 90) * M_PI / 180.0 - rot,
              (l->sector_end + 90) * M_PI / 180.0 - rot);
    cairo_line_to(cr, cx, cy);
    cairo_close_path(cr);
    cairo_fill(cr);
  }
  cairo_restore(cr);
  return 0;
}

// A frame showing no current aid may be kept as a copy; one showing an aid is drawn anew.
static int navaidKey(view_st *, void *rec, uint64_t *key) {
  const navaid_current_st *cur = (const navaid_current_st *)rec;
  if (cur->flags & 1) return RC_BAD_ARGUMENT;
  *key = 0;
  return 0;
}

static int navaidDraw(view_st *view, void *) { return NavaidDrawCurrent(view); }

// A second call keeps the existing record. When registration fails, a newly allocated record stays
// with the view.
int NavaidRegisterOverlay(view_st *view) {
  if (!view) return RC_BAD_ARGUMENT;
  if (!view->navaid) {
    view->navaid = (navaid_current_st *)calloc(1, sizeof(navaid_current_st));
    if (!view->navaid) return RC_NO_MEMORY;
  }
  ovl_row_st row = {};
  row.name = NAVAID_OVERLAY;
  row.order = OVL_ORDER_NAVAID;
  row.pass = VIEW_OVERLAYS_FRAME;
  row.layer = -1;
  row.key = navaidKey;
  row.draw = navaidDraw;
  row.rec = view->navaid;
  return ViewOverlayRegister(view, &row) == 0 ? 0 : RC_NO_MEMORY;
}
