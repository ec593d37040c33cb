// Drawing of routes, waypoints, the mark and tracks into the chart view and into map tiles.
#include "routes/rwpdraw.h"

#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "base/rc.h"
#include "base/conf.h"
#include "base/geom.h"
#include "base/navmath.h"
#include "base/quadtree.h"
#include "base/units.h"
#include "charts/grid.h"
#include "charts/loader.h"
#include "charts/overlaycache.h"
#include "charts/view.h"
#include "routes/route.h"
#include "routes/rtwpmgr.h"
#include "routes/track.h"
#include "routes/waypoint.h"
#include "symbols/atlas.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"
#include "symbols/pixels.h"
#include "symbols/textbox.h"

// Pixels added on every side of the view or tile before clipping, so that line widths, round ends
// and icons reaching in from just outside are still drawn.
#define CLIP_MARGIN 50.0

static const double pat_track[] = {10.0, 4.0};
// Legs the last RWPMgrDrawTrack on this thread looked at, drawn or not. One counter per thread,
// since tracks can be drawn on several threads at once.
static thread_local int32_t legs_walked;

int32_t RWPDrawLegsWalked(void) { return legs_walked; }

// A position that may be drawn: finite, latitude within the poles, longitude within a turn.
static bool pos_ok(double lon, double lat) {
  return isfinite(lon) && isfinite(lat) && fabs(lat) <= 90.0 && fabs(lon) <= 360.0;
}

static grid_st *view_grid(const view_st *v) { return v && v->loader ? v->loader->grid : nullptr; }

// Takes the configured palette, else the first built-in one, else black. The id is used as an
// index unchecked.
static void set_colour(cairo_t *cr, const conf_st *conf, int id) {
  const rgb_st *pal = conf && conf->palette ? conf->palette : Palettes.palettes[0];
  if (!pal) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    return;
  }
  const rgb_st &c = pal[id];
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

static gt_envelope_st clip_box(const gt_envelope_st &e) {
  return {e.minx - CLIP_MARGIN, e.miny - CLIP_MARGIN, e.maxx + CLIP_MARGIN, e.maxy + CLIP_MARGIN};
}

// The view box moved back by k turns: drawing with it puts the data shifted by k turns of
// longitude on the view.
static gt_envelope_st turn_env(const grid_st *grid, const gt_envelope_st &e, int k) {
  // With a turn of 1000 pixels, a view from 1900 to 2100 and k = 2 give a box from -100 to 100. A
  // point at 50 is then drawn at 150, just where 2050 would fall in the real view.
  double dx = 0, dy = 0;
  S57GridTurn(grid, &dx, &dy);
  return {e.minx - k * dx, e.miny - k * dy, e.maxx - k * dx, e.maxy - k * dy};
}

// Half open: the lower edges belong to the box and the upper ones do not. A NaN coordinate is
// never inside.
static bool in_box(const gt_envelope_st &b, double x, double y) {
  return b.minx <= x && x < b.maxx && b.miny <= y && y < b.maxy;
}

// 1 when the segment meets the box; with part set, p and q are clipped to it.
static bool seg_meets(const gt_envelope_st &b, double ax, double ay, double bx, double by, gt_xy_st *p,
                      gt_xy_st *q) {
  if (!isfinite(ax) || !isfinite(ay) || !isfinite(bx) || !isfinite(by)) return false;
  // p and q are written before the test and hold the unclipped ends when the segment misses, so
  // they count only after a true result.
  p->x = ax, p->y = ay, q->x = bx, q->y = by;
  if (in_box(b, ax, ay) && in_box(b, bx, by)) return true;
  return lineClipLB(&b, p, q) == 1;
}

// ---- tracks ----

static void box_empty(gt_envelope_st *b) {
  b->minx = b->miny = INFINITY;
  b->maxx = b->maxy = -INFINITY;
}

// Four separate tests, not else branches, because the first point has to set both the lower and
// the upper bound.
static void box_add(gt_envelope_st *b, double x, double y) {
  if (x < b->minx) b->minx = x;
  if (x > b->maxx) b->maxx = x;
  if (y < b->miny) b->miny = y;
  if (y > b->maxy) b->maxy = y;
}

static void box_merge(gt_envelope_st *b, const gt_envelope_st &o) {
  // Merging an empty box would add its infinite corners and spoil the result.
  if (o.minx > o.maxx) return;
  box_add(b, o.minx, o.miny);
  box_add(b, o.maxx, o.maxy);
}

// An empty box meets nothing. A caller that skips a box on a false result must also end its open
// path.
static bool box_meets(const gt_envelope_st &b, const gt_envelope_st &clip) {
  return b.minx <= b.maxx && b.maxx >= clip.minx && b.minx < clip.maxx && b.maxy >= clip.miny && b.miny < clip.maxy;
}

// 1 when the leg from point i-1 to point i is one the walk may draw.
static bool leg_drawable(const tpoint_st *a, const tpoint_st *b) {
  // Two date-line points in a row are the jump from one edge of the world to the other; a line
  // between them would cross the whole chart.
  uint32_t ka = a->flags & TP_KIND_MASK, kb = b->flags & TP_KIND_MASK;
  if (ka == TP_BREAK || kb == TP_BREAK || (ka == TP_DL && kb == TP_DL)) return false;
  return pos_ok(a->lon, a->lat) && pos_ok(b->lon, b->lat) && isfinite(a->x) && isfinite(a->y) &&
         isfinite(b->x) && isfinite(b->y);
}

// Doubles from 16, so a track that grows point by point seldom reallocates: a need of 40 gives 64.
// On failure the old array and capacity remain.
static int grow(gt_envelope_st **a, int32_t *cap, int32_t need) {
  if (need <= *cap) return 0;
  int32_t n = *cap ? *cap : 16;
  while (n < need) n *= 2;
  void *p = realloc(*a, (size_t)n * sizeof(gt_envelope_st));
  if (!p) return RC_NO_MEMORY;
  *a = (gt_envelope_st *)p;
  *cap = n;
  return 0;
}

// Keeps two levels of boxes over the track's drawable legs, blocks of TRACK_BLOCK points and
// groups of TRACK_BLOCK blocks, so that drawing can skip far-off parts without touching their
// points. Pixel positions and boxes hold for one grid epoch only.
int auxGTrackUpdateIndex(track_st *t, const grid_st *grid, int moving) {
  if (!t || !grid) return RC_BAD_ARGUMENT;
  track_index_st *ix = &t->index;
  int n = t->points.count;
  tpoint_st *p = (tpoint_st *)t->points.items;
  // A stamp of 0 means never projected; any other difference means that the grid changed and all
  // points need new pixel positions.
  bool fresh = t->stamp == 0 || t->stamp != grid->epoch;
  // With `moving` set there is no short cut: the last point can change its place while the count
  // stays the same.
  if (!fresh && !moving && ix->stamp == t->stamp && ix->points == n) return 0;
  if (fresh) {
    trans_st tr;
    S57Grid2Transform(grid, &tr);
    GTrackTransform(t, &tr);
    t->stamp = grid->epoch;
  }
  // The envelopes follow the points that were added or moved since the last drawing.
  auxGTrackUpdateEnvelope(t);
  // Both divisions round up. If TRACK_BLOCK were 4, 9 points would make 3 blocks and 1 group.
  int nb = (n + TRACK_BLOCK - 1) / TRACK_BLOCK, ng = (nb + TRACK_BLOCK - 1) / TRACK_BLOCK;
  if (grow(&ix->blocks, &ix->blocks_cap, nb) || grow(&ix->groups, &ix->groups_cap, ng)) {
    // With the index stamp at 0 the next call does not take the half-prepared boxes for valid ones
    // and starts from block 0.
    ix->stamp = 0;
    return RC_NO_MEMORY;
  }
  // Blocks from the one holding the last indexed point onward are made again (the last point moves).
  int from = 0;
  // If TRACK_BLOCK were 4 and 9 points were indexed, work resumes at block 2, the one holding
  // point 8. After a grid change or when points were removed everything is made again.
  if (!fresh && ix->stamp == t->stamp && ix->points > 0 && ix->points <= n) from = (ix->points - 1) / TRACK_BLOCK;
  for (int b = from; b < nb; b++) {
    gt_envelope_st *bb = &ix->blocks[b];
    box_empty(bb);
    int i0 = b * TRACK_BLOCK, i1 = i0 + TRACK_BLOCK < n ? i0 + TRACK_BLOCK : n;
    // A leg belongs to the block of its end point, so a block's box also covers the last point of
    // the block before. Point 0 ends no leg, hence the start at 1. The drawing loop must divide
    // the legs in the same way.
    for (int i = i0 > 0 ? i0 : 1; i < i1; i++) {
      if (!leg_drawable(&p[i - 1], &p[i])) continue;
      box_add(bb, p[i - 1].x, p[i - 1].y);
      box_add(bb, p[i].x, p[i].y);
    }
  }
  // Only groups that contain a rebuilt block are merged again.
  for (int g = from / TRACK_BLOCK; g < ng; g++) {
    gt_envelope_st *gb = &ix->groups[g];
    box_empty(gb);
    int b1 = (g + 1) * TRACK_BLOCK < nb ? (g + 1) * TRACK_BLOCK : nb;
    for (int b = g * TRACK_BLOCK; b < b1; b++) box_merge(gb, ix->blocks[b]);
  }
  ix->nblocks = nb;
  ix->ngroups = ng;
  ix->points = n;
  // The stamp goes in last and declares the boxes valid for the present projection.
  ix->stamp = t->stamp;
  return 0;
}

// Legs that follow each other are gathered into one path and stroked together, which lets the dash
// pattern run on across the points.
struct track_walk_st {
  cairo_t *cr;
  bool open;
  double ex, ey;  // end of the open path
};

static void walk_stroke(track_walk_st *w) {
  if (w->open) cairo_stroke(w->cr);
  w->open = false;
}

// Draws one track into a view through its own cairo context, or into a tile through a context made
// here; with a view the grid argument is replaced by the view's. It takes no lock: RWPMgrDrawTile
// calls it with the manager's lock held.
int RWPMgrDrawTrack(track_st *track, view_st *view, tile_st *tile, grid_st *grid, int colour) {
  legs_walked = 0;
  if (!track || (!view && (!tile || !grid))) return RC_BAD_ARGUMENT;
  cairo_t *cr = nullptr;
  cairo_surface_t *surface = nullptr;
  gt_envelope_st area;
  double ox, oy;  // world pixel (X, Y) is drawn at (X - ox, oy - Y)
  conf_st *conf = nullptr;
  if (view) {
    grid = view_grid(view);
    if (!grid || !view->cr) return RC_BAD_ARGUMENT;
    cr = view->cr;
    surface = view->surface;
    area = view->env;
    conf = view->conf;
  } else {
    if (!tile->surface) return RC_BAD_ARGUMENT;
    surface = tile->surface;
    area = {tile->x0, tile->y0, tile->x1, tile->y1};
    conf = track->conf;
  }
  gt_envelope_st clip0 = clip_box(area);
  // Only a view asks for the moving last point. When the index cannot be built the track is left
  // out and the call still gives 0.
  if (auxGTrackUpdateIndex(track, grid, view != nullptr) != 0) return 0;
  // Size and place of the track from the boxes of its drawn legs: unlike the envelopes of the
  // recorded points they hold the legs up to the date line.
  gt_envelope_st all;
  box_empty(&all);
  for (int g = 0; g < track->index.ngroups; g++) box_merge(&all, track->index.groups[g]);
  // Nothing to draw, or a track smaller than 5 pixels both ways at this scale.
  if (all.minx > all.maxx || (all.maxx - all.minx < 5 && all.maxy - all.miny < 5)) return 0;
  // Across the date line the track is met again whole turns round.
  int k0 = 0, k1 = -1;
  S57GridTurns(grid, &all, &clip0, &k0, &k1);
  // Tested on the group boxes alone, before a cairo context is made, so a track outside the area
  // costs little.
  bool meets = false;
  for (int k = k0; k <= k1 && !meets; k++) {
    gt_envelope_st c = turn_env(grid, clip0, k);
    for (int g = 0; g < track->index.ngroups && !meets; g++) meets = box_meets(track->index.groups[g], c);
  }
  if (!meets) return 0;

  bool own = false;
  if (!cr) {
    cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    own = true;
  } else {
    // The view's context is shared with other drawing; the matching restore puts back dash, width
    // and colour.
    cairo_save(cr);
  }
  cairo_surface_set_device_offset(surface, 0, 0);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
  cairo_set_line_width(cr, 1.6);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_dash(cr, pat_track, 2, 0);
  set_colour(cr, conf, colour == 1 ? 88 : 89);

  tpoint_st *p = (tpoint_st *)track->points.items;
  int n = track->points.count;
  const track_index_st &ix = track->index;
  for (int k = k0; k <= k1; k++) {
    const gt_envelope_st shifted = turn_env(grid, area, k);
    const gt_envelope_st clip = clip_box(shifted);
    ox = shifted.minx;
    oy = shifted.maxy;
    // The walk begins anew for each turn, because the path's coordinates depend on that turn's
    // origin.
    track_walk_st w = {cr, false, 0, 0};
    for (int g = 0; g < ix.ngroups; g++) {
      if (!box_meets(ix.groups[g], clip)) {
        // The next leg drawn will not join the one before the gap, so the open path has to end
        // here.
        walk_stroke(&w);
        continue;
      }
      int b1 = (g + 1) * TRACK_BLOCK < ix.nblocks ? (g + 1) * TRACK_BLOCK : ix.nblocks;
      for (int b = g * TRACK_BLOCK; b < b1; b++) {
        if (!box_meets(ix.blocks[b], clip)) {
          walk_stroke(&w);
          continue;
        }
        int i0 = b * TRACK_BLOCK, i1 = i0 + TRACK_BLOCK < n ? i0 + TRACK_BLOCK : n;
        for (int i = i0 > 0 ? i0 : 1; i < i1; i++) {
          const tpoint_st *a = &p[i - 1], *q = &p[i];
          legs_walked++;
          // No stroke is needed: the leg that led to the break was not drawable and has already
          // closed the path.
          if ((a->flags & TP_KIND_MASK) == TP_BREAK) continue;
          if (!leg_drawable(a, q)) {
            walk_stroke(&w);
            continue;
          }
          gt_xy_st c1, c2;
          // Serves only as a test; c1 and c2 are not used. The whole leg goes into the path, so
          // the dashes start at a track point and not at the edge of the clip box.
          if (!seg_meets(clip, a->x, a->y, q->x, q->y, &c1, &c2)) {
            walk_stroke(&w);
            continue;
          }
          double ax = a->x - ox, ay = oy - a->y, bx = q->x - ox, by = oy - q->y;
          if (!w.open) {
            cairo_move_to(cr, ax, ay);
            w.open = true;
          } else if (ax != w.ex || ay != w.ey) {
            cairo_line_to(cr, ax, ay);
          }
          cairo_line_to(cr, bx, by);
          w.ex = bx;
          w.ey = by;
        }
      }
    }
    walk_stroke(&w);
  }
  if (own)
    cairo_destroy(cr);
  else
    cairo_restore(cr);
  return 0;
}

// Draws the previous tracks, slots 1 to `limit`; with previous_tracks at 3 these are 1, 2 and 3,
// and 0 draws none. Slot 0, the current track, is drawn by RWPMgrDraw into the view. The lock is
// held throughout, so the tracks cannot be freed meanwhile.
int RWPMgrDrawTile(rtwpmgr_st *mgr, tile_st *tile, grid_st *grid) {
  if (!mgr || !tile || !grid) return RC_BAD_ARGUMENT;
  const conf_st *conf = mgr->conf;
  int limit = conf ? conf->previous_tracks : 100;
  RWPMgrLock(mgr);
  for (int i = 1; i < mgr->ntracks && i <= limit; i++)
    if (mgr->tracks[i]) RWPMgrDrawTrack(mgr->tracks[i], nullptr, tile, grid, 0);
  RWPMgrUnlock(mgr);
  return 0;
}

// ---- waypoints and the mark ----

struct wpt_walk_st {
  rtwpmgr_st *mgr;
  view_st *view;
  trans_st trans;
  int32_t epoch;
  double ox, oy;  // world pixel (X, Y) is drawn at (X - ox, oy - Y): the view moved by the turn
};

static void draw_text(cairo_t *cr, int font, double x, double y, const char *text) {
  if (!Fonts) return;
  // The scaled fonts are shared by all threads, so setting and using one happens under the same
  // lock.
  pthread_mutex_lock(&text_lock);
  cairo_set_scaled_font(cr, Fonts[font]);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text);
  pthread_mutex_unlock(&text_lock);
}

// On false w and h are left untouched, so a caller that ignores the result must set them
// beforehand.
static bool measure_text(cairo_t *cr, int font, const char *text, double *w, double *h) {
  if (!Fonts) return false;
  cairo_text_extents_t ext;
  pthread_mutex_lock(&text_lock);
  cairo_set_scaled_font(cr, Fonts[font]);
  cairo_text_extents(cr, text, &ext);
  pthread_mutex_unlock(&text_lock);
  *w = ext.width;
  *h = ext.height;
  return true;
}

// Brings the waypoint's pixel position to the grid's stamp; false when it cannot be drawn.
static bool wpt_project(wpt_walk_st *ww, wpoint_st *wp) {
  if (!(wp->flags & WPT_F_DRAW) || !pos_ok(wp->lon, wp->lat)) return false;
  // The pixel position is kept in the waypoint and computed once per grid epoch, not at each
  // drawing.
  if (wp->stamp == 0 || wp->stamp != ww->epoch) {
    GWptTransform(wp, &ww->trans);
    wp->stamp = ww->epoch;
  }
  return isfinite(wp->x) && isfinite(wp->y);
}

static void draw_one_wpt(wpt_walk_st *ww, wpoint_st *wp, bool current) {
  if (!wpt_project(ww, wp)) return;
  view_st *v = ww->view;
  // Cut to whole pixels toward zero: 10.9 becomes 10.
  double ix = (double)(int64_t)(wp->x - ww->ox), iy = (double)(int64_t)(ww->oy - wp->y);
  cairo_t *cr = v->cr;
  icon_set_st *set = v->conf ? v->conf->icons : nullptr;
  if (set) {
    // The target mark overrides the waypoint's own icon, and numbers outside 115 to 134 are drawn
    // as 115.
    int icon = (wp->flags & WPT_F_TARGET) ? 135 : (wp->icon >= 115 && wp->icon <= 134 ? wp->icon : 115);
    S57IconDraw(cr, ix, iy, set, icon);
    // A second icon over the first marks the current waypoint, with a different one while it is
    // held.
    if (current) S57IconDraw(cr, ix, iy, set, (wp->flags & WPT_F_HELD) ? 114 : 113);
  }
  if (wp->name && wp->name[0]) {
    double w = 0, h = 0;
    if (!measure_text(cr, 8, wp->name, &w, &h)) return;
    // Clears any path left by the icon drawing. At (100, 100) with text 40 wide and 10 high the
    // box runs from 112 to 156 and from 90 to 104, and the text starts at 114 on baseline 102,
    // which leaves 2 pixels around it.
    cairo_new_path(cr);
    cairo_move_to(cr, ix + 12, iy - 10);
    cairo_line_to(cr, ix + 16 + w, iy - 10);
    cairo_line_to(cr, ix + 16 + w, iy - 6 + h);
    cairo_line_to(cr, ix + 12, iy - 6 + h);
    cairo_close_path(cr);
    set_colour(cr, v->conf, 28);
    // Keeps the path, so that the same rectangle can be stroked as a frame.
    cairo_fill_preserve(cr);
    set_colour(cr, v->conf, 27);
    cairo_set_line_width(cr, 1);
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_stroke(cr);
    draw_text(cr, 8, ix + 14, iy - 8 + h, wp->name);
  }
}

static int wpt_found(db_item_st *item, void *user) {
  wpt_walk_st *ww = (wpt_walk_st *)user;
  wpoint_st *wp = RWPMgrWaypointGet(ww->mgr, (int)item->key);
  // The current waypoint is left to the end of RWPMgrDrawWaypoints: its index item may still lie
  // under the position from before the edit.
  if (wp && wp != ww->mgr->cur_wpt) draw_one_wpt(ww, wp, false);
  return 0;
}

// Draws the waypoints found through the index, then the current one, then the mark. A context made
// here for a view without one is destroyed again and view->cr goes back to null.
int RWPMgrDrawWaypoints(rtwpmgr_st *mgr, view_st *view) {
  if (!mgr || !view) return RC_BAD_ARGUMENT;
  grid_st *grid = view_grid(view);
  if (!grid) return RC_BAD_ARGUMENT;
  bool own = false;
  if (!view->cr) {
    if (!view->surface) return RC_BAD_ARGUMENT;
    view->cr = cairo_create(view->surface);
    own = true;
  }
  if (view->surface) cairo_surface_set_device_offset(view->surface, 0, 0);
  cairo_save(view->cr);
  wpt_walk_st ww = {mgr, view, {}, grid->epoch, view->env.minx, view->env.maxy};
  S57Grid2Transform(grid, &ww.trans);
  // Positions are kept within a turn either side of 0 (and the index holds them as kept): the
  // view is looked at again moved back by every turn that brings a part of them on it.
  gt_envelope_st clip0 = clip_box(view->env), world, gworld;
  // Mercator radians: two turns of longitude in all, and y up to 4, which is a latitude of about
  // 87.9 degrees.
  world = {-2 * M_PI, -4, 2 * M_PI, 4};
  trans_st &t = ww.trans;
  // Starting from the origin does not enlarge the result, since the corners lie symmetrically
  // around it.
  gworld = {0, 0, 0, 0};
  const double corners[4][2] = {{world.minx, world.miny}, {world.minx, world.maxy}, {world.maxx, world.maxy},
                                {world.maxx, world.miny}};
  for (const auto &c : corners) EnvelopeMergePoint(&gworld, t.a * c[0] + t.b * c[1], t.d * c[0] + t.e * c[1]);
  int k0 = 0, k1 = -1;
  S57GridTurns(grid, &gworld, &clip0, &k0, &k1);
  for (int k = k0; k <= k1; k++) {
    gt_envelope_st shifted = turn_env(grid, view->env, k), clip = clip_box(shifted), merc;
    // Takes the pixel box back to Mercator radians; a turn for which that fails is skipped.
    if (GTGridBackWorkEnv(grid, &clip, &merc) != 0) continue;
    ww.ox = shifted.minx;
    ww.oy = shifted.maxy;
    // The index is in degrees. asin(tanh(y)) undoes the Mercator latitude: y = 0.8814 gives 45
    // degrees.
    gt_envelope_st ll = {merc.minx * 180 / M_PI, asin(tanh(merc.miny)) * 180 / M_PI, merc.maxx * 180 / M_PI,
                         asin(tanh(merc.maxy)) * 180 / M_PI};
    dbFindEnvelope(&mgr->wpt_index, &ll, wpt_found, &ww);
  }
  // The current waypoint wherever it lies, at the turn nearest the view's centre.
  if (mgr->cur_wpt && wpt_project(&ww, mgr->cur_wpt)) {
    double dx = 0, dy = 0;
    S57GridTurn(grid, &dx, &dy);
    int k = S57GridNearestTurn(grid, mgr->cur_wpt->x, mgr->cur_wpt->y, (view->env.minx + view->env.maxx) / 2,
                               (view->env.miny + view->env.maxy) / 2);
    ww.ox = view->env.minx - k * dx;
    ww.oy = view->env.maxy - k * dy;
    // Comes after the others and so lies on top of them. It is not tested against the clip box.
    draw_one_wpt(&ww, mgr->cur_wpt, true);
  }
  if ((mgr->mark_flags & RWP_MARK_SET) && pos_ok(mgr->mark_lon, mgr->mark_lat)) {
    // Projected once per epoch like a waypoint; 0 means not projected yet.
    if (mgr->mark_stamp == 0 || mgr->mark_stamp != (uint32_t)grid->epoch) {
      GRWPProject(&ww.trans, mgr->mark_lon, mgr->mark_lat, &mgr->mark_x, &mgr->mark_y);
      mgr->mark_stamp = (uint32_t)grid->epoch;
    }
    gt_envelope_st at = {mgr->mark_x, mgr->mark_y, mgr->mark_x, mgr->mark_y};
    int m0 = 0, m1 = -1;
    S57GridTurns(grid, &at, &clip0, &m0, &m1);
    for (int k = m0; k <= m1; k++) {
      gt_envelope_st shifted = turn_env(grid, view->env, k);
      if (in_box(clip_box(shifted), mgr->mark_x, mgr->mark_y) && view->conf && view->conf->icons)
        S57IconDraw(view->cr, (double)(int64_t)(mgr->mark_x - shifted.minx),
                    (double)(int64_t)(shifted.maxy - mgr->mark_y), view->conf->icons, 112);
    }
  }
  cairo_restore(view->cr);
  if (own) {
    cairo_destroy(view->cr);
    view->cr = nullptr;
  }
  return 0;
}

// ---- routes ----

static bool both_dl(const rtpoint_st *a, const rtpoint_st *b) {
  return (a->kind & RTP_KIND_MASK) == RTP_DL && (b->kind & RTP_KIND_MASK) == RTP_DL;
}

static bool node_ok(const rtpoint_st *p) { return pos_ok(p->lon, p->lat) && isfinite(p->x) && isfinite(p->y); }

// Unit 1 is true and any other is magnetic; without a configuration the course is true.
static void course_text(char *buf, size_t size, const conf_st *conf, const rtpoint_st *p, const char *fmt_t,
                        const char *fmt_m) {
  bool mag = conf && conf->course_unit != 1;
  double c = mag ? p->course_mag : p->course;
  // Rounds and brings the value into 0 to 359: 359.6 becomes 0, so it prints 000 and not 360, and
  // -0.6 becomes 359.
  int deg = ((int)floor(c + 0.5) % 360 + 360) % 360;
  snprintf(buf, size, mag ? fmt_m : fmt_t, deg, "\xc2\xb0");
}

// Writes course and distance along each leg between numbered points, on the piece nearest the
// middle of its chain of intermediate points.
static void draw_leg_labels(route_st *route, view_st *view, int style, const gt_envelope_st &env) {
  conf_st *conf = view->conf;
  uint32_t bits = conf ? conf->display_flags : 0;
  // One display bit asks for labels on all routes, one for styles 2 and 3, and one for style 1.
  bool want = (bits & RWP_LABEL_ALL) || ((bits & RWP_LABEL_CURRENT) && (style == 2 || style == 3)) ||
              ((bits & RWP_LABEL_QUICK) && style == 1);
  if (!want || !Fonts) return;
  cairo_t *cr = view->cr;
  cairo_set_line_width(cr, 2);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  gt_envelope_st clip = clip_box(env);
  for (int k = 0; k + 1 < route->count; k++) {
    rtpoint_st *N = route->points[k], *M = route->points[k + 1];
    if (!N || !M || !node_ok(N) || !node_ok(M)) continue;
    // A leg shorter than 60 pixels has no room for its text.
    if (DistanceP2P(N->x, N->y, M->x, M->y) < 60) continue;
    rtpoint_st *a = N, *b = M;
    // Moves inward from both ends by turns until the two nodes are neighbours: for N, p, q, M it
    // stops at p and q. The label then lies on a drawn piece even where a great circle bends away
    // from the straight line.
    while (a != b && a->next != b) {
      a = a->next;
      if (a == b || a->next == b) break;
      b = b->prev;
    }
    rtpoint_st *A, *B;
    if (a == b) {
      A = a->prev ? a->prev : a;
      B = a;
    } else {
      A = a;
      B = b;
    }
    // The middle piece is the jump across the date line, which is not drawn, so the piece before
    // it takes the label.
    if (both_dl(A, B) && A->prev) {
      B = A;
      A = A->prev;
    }
    if (!node_ok(A) || !node_ok(B)) continue;
    double mx = (A->x + B->x) / 2, my = (A->y + B->y) / 2;
    if (!in_box(clip, mx, my)) continue;
    // Negated because world y grows upward and screen y downward. A leg rising to the right at 45
    // degrees turns the text by -45. atan stays within a quarter turn, so the text is not upside
    // down; a vertical leg reads upward.
    double angle = A->x == B->x ? -M_PI / 2 : -atan((A->y - B->y) / (A->x - B->x));
    char text[32], dist[32];
    // N holds the values of the leg to the next numbered point, so they cover the whole leg and
    // not only the labelled piece.
    course_text(text, sizeof text, conf, N, "%03d%sT ", "%03d%sM ");
    Dist2String(dist, sizeof dist, conf ? conf->distance_unit : 1, 1, N->dist);
    size_t l = strlen(text);
    snprintf(text + l, sizeof text - l, "%s", dist);
    double w = 0, h = 0;
    measure_text(cr, 11, text, &w, &h);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_translate(cr, mx - env.minx, env.maxy - my);
    cairo_rotate(cr, angle);
    set_colour(cr, conf, 27);
    // Centred on the leg's length, with the baseline half a text height above the line.
    draw_text(cr, 11, -w / 2, -h / 2, text);
    cairo_set_matrix(cr, &m);
  }
}

// Shows three lines beside the point being edited or paused: course and distance of the leg
// leading to it, and the length of the whole route. The leg's values come from the point before,
// because each point holds those of the leg that starts there.
static void draw_route_info(route_st *route, view_st *view, const gt_envelope_st &env) {
  rtwpmgr_st *mgr = route->mgr;
  if (!(view->flags & VIEW_ROUTE_INFO) || mgr->cur_route != route) return;
  int cur = mgr->cur_point;
  if (cur < 0 || cur >= route->count || !route->points[cur]) return;
  rtpoint_st *P = route->points[cur];
  if (!(P->kind & (RTP_EDIT | RTP_PAUSED)) || !node_ok(P)) return;
  gt_envelope_st big = {env.minx - 200, env.miny - 200, env.maxx + 200, env.maxy + 200};
  if (!in_box(big, P->x, P->y)) return;
  conf_st *conf = view->conf;
  char l1[32], l2[32], l3[32];
  rtpoint_st *Q = cur > 0 ? route->points[cur - 1] : nullptr;
  if (Q) {
    course_text(l1, sizeof l1, conf, Q, " %03d%sT", " %03d%sM");
    Dist2String(l2, sizeof l2, conf ? conf->distance_unit : 1, 1, Q->dist);
  } else {
    // The first point has no leg leading to it.
    strcpy(l1, " ------");
    strcpy(l2, " ------");
  }
  Dist2String(l3, sizeof l3, conf ? conf->distance_unit : 1, 1, route->distance);
  txb_line_st lines[3] = {};
  const char *texts[3] = {l1, l2, l3};
  for (int i = 0; i < 3; i++) {
    lines[i].flags = 3;
    lines[i].text = texts[i];
  }
  double dy = (P->kind & RTP_KIND_MASK) == RTP_WPT ? 15 : 10;
  TXBDraw2(view->cr, conf, lines, 3, nullptr, 0, P->x - env.minx + 15, env.maxy - P->y + dy, 0);
}

// The route drawn with the view box env (the view moved back by a turn across the date line).
// A route's line is laid from its picture at a whole-pixel place: stroked once per change of its
// shape on the screen (its legs cut at the clip box) and colour, not at every frame, nor when the
// view moves by whole pixels with the route inside. Views on several threads share the routes:
// their pictures are made and laid under one lock.
static pthread_mutex_t line_pics_lock = PTHREAD_MUTEX_INITIALIZER;
// Largest picture in pixels, 8388608, which 4096 by 2048 just reaches. A route needing more is
// stroked directly.
#define LINE_PIC_MAX (1 << 23)

// Lays the route's line into the held target from its picture: false, nothing drawn, for a line
// with a leg across the date line or the picture cannot be had.
static bool lay_line(px_target_st *t, route_st *route, const gt_envelope_st &clip, double ox, double oy,
                     const rgb_st &colour) {
  // The line's pieces as the drawing strokes them: the parts of the legs inside the clip box,
  // a piece ending where a leg misses it. xy holds the points, NAN NAN where a piece ends.
  std::vector<double> xy;
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  bool open = false;
  auto point = [&](double sx, double sy) {
    xy.push_back(sx), xy.push_back(sy);
    x0 = std::min(x0, sx), y0 = std::min(y0, sy), x1 = std::max(x1, sx), y1 = std::max(y1, sy);
  };
  // A NaN pair marks the end of a piece. Repeated calls add nothing, because only an open piece is
  // closed.
  auto end = [&] {
    if (open) xy.push_back(NAN), xy.push_back(NAN);
    open = false;
  };
  for (rtpoint_st *q = route->head ? route->head->next : nullptr; q; q = q->next) {
    rtpoint_st *a = q->prev;
    double dl = 0;
    if (both_dl(a, q) || !node_ok(a) || !node_ok(q)) {
      end();
      continue;
    }
    // Such a leg has to be split at the date line, which only the direct drawing in
    // draw_route_turn does, so the picture is given up for the whole route.
    if ((a->kind & RTP_KIND_MASK) != RTP_DL && (q->kind & RTP_KIND_MASK) != RTP_DL && LLWantDL(&dl, a->lon, q->lon) == 1)
      return false;
    gt_xy_st c1, c2;
    if (!seg_meets(clip, a->x, a->y, q->x, q->y, &c1, &c2)) {
      end();
      continue;
    }
    const double sx = c1.x - ox, sy = oy - c1.y;
    if (!open) {
      point(sx, sy);
      open = true;
    } else if (sx != xy[xy.size() - 2] || sy != xy.back()) {
      point(sx, sy);
    }
    point(c2.x - ox, oy - c2.y);
  }
  end();
  // This counts as laid: the caller then skips stroking, which would find nothing either.
  if (xy.empty()) return true;  // nothing of it inside the clip box
  const double m = 1.5 + 3;  // half the width and the antialiasing
  // The picture's corner lies on whole pixels. Points are stored relative to it, so with x0 =
  // 104.5 the corner is 100 and the point 4.5; after a move of 7 pixels they are 93 and still 4.5,
  // and the key stays the same.
  const double px = floor(x0 - m), py = floor(y0 - m);
  const double w = ceil(x1 + m) - px, h = ceil(y1 + m) - py;
  // Written as a negated comparison so that a NaN size is refused as well.
  if (!(w * h <= LINE_PIC_MAX)) return false;
  for (size_t i = 0; i < xy.size(); i += 2) xy[i] -= px, xy[i + 1] -= py;
  uint64_t key = 0x524c494e;
  // The NaN pairs are mixed in too, so a gap in the line gives a different key from a line running
  // through.
  for (double v : xy) OvlHashD(&key, v);
  OvlHashD(&key, colour.r), OvlHashD(&key, colour.g), OvlHashD(&key, colour.b), OvlHashD(&key, colour.a);
  pthread_mutex_lock(&line_pics_lock);
  px_runs_st *pic = route->line_pic;
  // A route keeps one picture. Another shape or colour replaces it, even when the change comes
  // from another view or turn.
  if (!pic || pic->key != key) {
    free(route->line_pic);
    route->line_pic = pic = PxRunsDraw(key, 0, 0, (int32_t)w, (int32_t)h, LINE_PIC_MAX, [&](cairo_t *cr) {
      cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
      cairo_set_line_width(cr, 3);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, colour.a);
      bool first = true;
      for (size_t i = 0; i < xy.size(); i += 2) {
        if (isnan(xy[i])) {
          // Each piece was closed by a NaN pair, the last one included, so nothing is left
          // unstroked after the loop.
          cairo_stroke(cr);
          first = true;
        } else if (first) {
          cairo_move_to(cr, xy[i], xy[i + 1]);
          first = false;
        } else {
          cairo_line_to(cr, xy[i], xy[i + 1]);
        }
      }
    });
  }
  // Still under the lock, since another thread could free this picture and put its own in its
  // place.
  if (pic) PxRunsLay(t, pic, (int64_t)px, (int64_t)py);
  pthread_mutex_unlock(&line_pics_lock);
  // False tells the caller to stroke the line itself.
  return pic != nullptr;
}

// Draws the route for one turn: the line from its picture or, failing that, leg by leg, then the
// point icons, the leg labels and the information for the current point.
static void draw_route_turn(route_st *route, view_st *view, int style, grid_st *grid, const gt_envelope_st &env) {
  gt_envelope_st clip = clip_box(env);
  cairo_t *cr = view->cr;
  cairo_save(cr);
  if (view->surface) cairo_surface_set_device_offset(view->surface, 0, 0);
  // Coarser coverage sampling: for lines three pixels wide it looks the same, at a fraction of the cost.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
  cairo_set_line_width(cr, 3);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_dash(cr, nullptr, 0, 0);
  set_colour(cr, view->conf, style == 3 ? 78 : style == 2 ? 77 : 76);
  double ox = env.minx, oy = env.maxy;
  bool open = false;
  double ex = 0, ey = 0;
  px_target_st px{};
  const rgb_st *pal = view->conf && view->conf->palette ? view->conf->palette : Palettes.palettes[0];
  // The colour must be chosen exactly as in set_colour above, so that a laid line and a stroked
  // one look alike. Without a palette the picture is not tried.
  const bool laid = pal && PxTargetBegin(&px, cr) &&
                    lay_line(&px, route, clip, ox, oy, pal[style == 3 ? 78 : style == 2 ? 77 : 76]);
  PxTargetEnd(&px);
  trans_st tr;
  S57Grid2Transform(grid, &tr);
  // Adds the part of the segment inside the clip box to the open path, or strokes it.
  auto segment = [&](double ax, double ay, double bx, double by) {
    gt_xy_st c1, c2;
    if (!seg_meets(clip, ax, ay, bx, by, &c1, &c2)) {
      if (open) cairo_stroke(cr);
      open = false;
      return;
    }
    // The clipped ends go into the path here, unlike in the track drawing: the line is solid, so
    // there is no dash pattern to disturb.
    double sx = c1.x - ox, sy = oy - c1.y;
    if (!open) {
      cairo_move_to(cr, sx, sy);
      open = true;
    } else if (sx != ex || sy != ey) {
      cairo_line_to(cr, sx, sy);
    }
    ex = c2.x - ox;
    ey = oy - c2.y;
    cairo_line_to(cr, ex, ey);
  };
  // A laid line makes the start null, which skips only the stroking; icons and labels still
  // follow.
  for (rtpoint_st *q = route->head && !laid ? route->head->next : nullptr; q; q = q->next) {
    rtpoint_st *a = q->prev;
    if (both_dl(a, q) || !node_ok(a) || !node_ok(q)) {
      if (open) cairo_stroke(cr);
      open = false;
      continue;
    }
    double dl = 0, xlon = 0, xlat = 0;
    if ((a->kind & RTP_KIND_MASK) != RTP_DL && (q->kind & RTP_KIND_MASK) != RTP_DL && LLWantDL(&dl, a->lon, q->lon) == 1 &&
        LL2Rline(nullptr, nullptr, &xlon, &xlat, a->lon, a->lat, q->lon, q->lat) == 0) {
      // A leg across the date line without its date-line points: up to the line on each side,
      // never the long way round the world.
      double side = a->lon >= 0 ? 180 : -180, x1, y1, x2, y2;
      GRWPProject(&tr, side, xlat, &x1, &y1);
      GRWPProject(&tr, -side, xlat, &x2, &y2);
      segment(a->x, a->y, x1, y1);
      // Strokes the first half on its own, otherwise the second would be joined to it across the
      // chart.
      if (open) cairo_stroke(cr);
      open = false;
      segment(x2, y2, q->x, q->y);
      continue;
    }
    segment(a->x, a->y, q->x, q->y);
  }
  if (open) cairo_stroke(cr);

  icon_set_st *set = view->conf ? view->conf->icons : nullptr;
  if (set) {
    for (rtpoint_st *q = route->head; q; q = q->next) {
      uint32_t k = q->kind & RTP_KIND_MASK;
      // Intermediate points of great circles and at the date line shape the line but are not
      // points of the user's, so they get no icon.
      if (k == RTP_GC || k == RTP_DL || !node_ok(q) || !in_box(clip, q->x, q->y)) continue;
      // The first match wins: an edited or paused point shows that state before its kind, and a
      // waypoint at the start or end shows as a waypoint.
      int id = (q->kind & RTP_EDIT)     ? 109
               : (q->kind & RTP_PAUSED) ? 110
               : k == RTP_WPT           ? 108
               : q == route->head       ? 106
               : q == route->tail       ? 111
                                        : 107;
      S57IconDraw(cr, (double)(int64_t)(q->x - ox), (double)(int64_t)(oy - q->y), set, id);
    }
  }
  draw_leg_labels(route, view, style, env);
  if (style == RWP_STYLE_CURRENT) draw_route_info(route, view, env);
  cairo_restore(cr);
}

// Brings the route's pixel positions up to the grid, then draws it once for each turn in which a
// part of it meets the view.
int RWPMgrDrawRoute(route_st *route, view_st *view, int style) {
  if (!route || !view || !route->mgr) return RC_BAD_ARGUMENT;
  grid_st *grid = view_grid(view);
  if (!grid || !view->cr) return RC_BAD_ARGUMENT;
  if (style == RWP_STYLE_NAV && route->count >= 2 && (!route->points[0] || !route->points[1])) return RC_BAD_ARGUMENT;
  if (route->stamp == 0 || route->stamp != grid->epoch) {
    trans_st tr;
    S57Grid2Transform(grid, &tr);
    GRouteTransform(route, &tr);
    route->stamp = grid->epoch;
    // The envelopes are made from pixel positions, so they follow the transformation.
    auxGRouteUpdateEnvelope(route);
  }
  if (style == RWP_STYLE_NAV && route->count == 2) {
    rtpoint_st *a = route->points[0], *b = route->points[1];
    // A navigation leg whose waypoint is less than 13 pixels from its start is left out
    // altogether, icons included.
    if ((b->kind & RTP_KIND_MASK) == RTP_WPT && DistanceP2P(a->x, a->y, b->x, b->y) < 13) return 0;
  }
  // Either part of the route may lie on the view, itself or whole turns round across the date line.
  gt_envelope_st clip0 = clip_box(view->env), all = route->env;
  bool has2 = !EnvelopeIsEmpty(&route->env2);
  if (has2) EnvelopeMergeEnvelope(&all, &route->env2);
  int k0 = 0, k1 = -1;
  S57GridTurns(grid, &all, &clip0, &k0, &k1);
  for (int k = k0; k <= k1; k++) {
    gt_envelope_st env = turn_env(grid, view->env, k), clip = clip_box(env);
    // The turns come from the merged box, which can span an empty middle between the two parts, so
    // each part is tested on its own.
    if (EnvelopeIntersects(&route->env, &clip) || (has2 && EnvelopeIntersects(&route->env2, &clip)))
      draw_route_turn(route, view, style, grid, env);
  }
  return 0;
}

// The points as this thread last walked them, in walk order, *at the place of the next: those a
// few places ahead are fetched while one is mixed, so the walk does not wait on each link (a
// stale entry only fetches in vain).
static thread_local std::vector<const rtpoint_st *> walked;

// Mixes identity, number, count, length and every node of the route. `at` runs on through all
// routes of one key, so it is a place in the whole walk and not within one route.
static void hash_route(uint64_t *h, const route_st *r, size_t *at) {
  const size_t kAhead = 16;
  OvlHashP(h, r);
  OvlHashWord(h, ((uint64_t)(uint32_t)r->number << 32) ^ (uint32_t)r->count);
  OvlHashD(h, r->distance);
  for (const rtpoint_st *q = r->head; q; q = q->next, ++*at) {
    // Read before this place is overwritten, so it still names the node of the previous walk 16
    // places on.
    if (*at + kAhead < walked.size()) __builtin_prefetch(walked[*at + kAhead]);
    if (*at < walked.size())
      walked[*at] = q;
    else
      walked.push_back(q);
    OvlHashWord(h, ((uint64_t)q->kind << 32) ^ (uint32_t)q->number);
    OvlHashD(h, q->lon);
    OvlHashD(h, q->lat);
    OvlHashD(h, q->course);
    OvlHashD(h, q->course_mag);
    OvlHashD(h, q->dist);
  }
}

static void hash_tpoint(uint64_t *h, const tpoint_st *p) {
  OvlHashWord(h, p->flags);
  OvlHashD(h, p->lon);
  OvlHashD(h, p->lat);
}

// Makes one number from what RWPMgrDraw shows, so a change of data shows as a change of key.
// Something newly drawn from a field not mixed in here would not be noticed when it changes.
int RWPMgrDrawKey(rtwpmgr_st *mgr, view_st *view, uint64_t *key) {
  if (!mgr || !view || !key) return RC_BAD_ARGUMENT;
  const conf_st *conf = view->conf;
  uint64_t h = 0x52575044;
  OvlHashP(&h, conf);
  if (conf) {
    OvlHashWord(&h, conf->display_flags & (RWP_LABEL_ALL | RWP_LABEL_QUICK | RWP_LABEL_CURRENT));
    OvlHashWord(&h, ((uint64_t)(uint32_t)conf->course_unit << 32) ^ (uint32_t)conf->distance_unit);
    OvlHashP(&h, conf->icons);
    OvlHashP(&h, conf->palette);
  }
  OvlHashWord(&h, auxViewFlags(view) & VIEW_ROUTE_INFO);
  RWPMgrLock(mgr);
  const track_st *cur = mgr->tracks && mgr->ntracks > 0 ? mgr->tracks[0] : nullptr;
  OvlHashP(&h, cur);
  if (cur) {
    int n = cur->points.count;
    const tpoint_st *p = (const tpoint_st *)cur->points.items;
    OvlHashWord(&h, (uint64_t)n);
    if (n > 0) hash_tpoint(&h, &p[0]);
    // Of the track only the count, the first point and the last two are mixed: for 5 points these
    // are 0, 3 and 4, for 2 points 0 and 1. This keeps the cost independent of its length, but a
    // change in the middle alone does not alter the key.
    for (int i = n > 2 ? n - 2 : 1; i < n; i++) hash_tpoint(&h, &p[i]);
  }
  RWPMgrUnlock(mgr);
  OvlHashP(&h, mgr->cur_wpt);
  for (int i = 0; i < mgr->nwpts; i++) {
    const wpoint_st *w = mgr->wpts ? mgr->wpts[i] : nullptr;
    // Free slots add nothing to the key.
    if (!w) continue;
    OvlHashWord(&h, ((uint64_t)w->flags << 32) ^ (uint32_t)w->icon);
    OvlHashD(&h, w->lon);
    OvlHashD(&h, w->lat);
    OvlHashS(&h, w->name);
  }
  OvlHashWord(&h, mgr->mark_flags);
  OvlHashD(&h, mgr->mark_lon);
  OvlHashD(&h, mgr->mark_lat);
  OvlHashP(&h, mgr->cur_route);
  OvlHashWord(&h, (uint64_t)(uint32_t)mgr->cur_point);
  size_t at = 0;
  for (const route_st *r = mgr->display; r; r = r->dnext) hash_route(&h, r, &at);
  const route_st *nav = RWPMgrGetRoute(mgr, 0);
  if (nav) hash_route(&h, nav, &at);
  // A current route that is also in the display list is mixed in twice, which does no harm; one
  // that is not shown still counts, because it is drawn.
  if (mgr->cur_route) hash_route(&h, mgr->cur_route, &at);
  // Drops the places beyond this walk, so that nodes of a longer earlier one are not kept.
  walked.resize(at);
  *key = h;
  return 0;
}

// The order decides what lies on top: current track, waypoints, shown routes, current route and at
// last the navigation route of slot 0.
int RWPMgrDraw(rtwpmgr_st *mgr, view_st *view) {
  if (!mgr || !view) return RC_BAD_ARGUMENT;
  if (!view->cr || !view_grid(view)) return RC_BAD_ARGUMENT;
  if (mgr->tracks && mgr->ntracks > 0 && mgr->tracks[0]) RWPMgrDrawTrack(mgr->tracks[0], view, nullptr, nullptr, 1);
  RWPMgrDrawWaypoints(mgr, view);
  for (route_st *r = mgr->display; r; r = r->dnext) {
    // Left out here and drawn after the loop in its own style, above the other shown routes.
    if (r == mgr->cur_route) continue;
    RWPMgrDrawRoute(r, view, r->number >= 1 && r->number <= 4 ? RWP_STYLE_QUICK : RWP_STYLE_SHOWN);
  }
  if (mgr->cur_route) RWPMgrDrawRoute(mgr->cur_route, view, RWP_STYLE_CURRENT);
  route_st *nav = RWPMgrGetRoute(mgr, 0);
  if (nav && nav->count >= 1) RWPMgrDrawRoute(nav, view, RWP_STYLE_NAV);
  return 0;
}

// ---- Registration with the chart view and the tile loader ----

static int rwpKey(view_st *view, void *mgr, uint64_t *key) { return RWPMgrDrawKey((rtwpmgr_st *)mgr, view, key); }
static int rwpDraw(view_st *view, void *mgr) { return RWPMgrDraw((rtwpmgr_st *)mgr, view); }
static int rwpDrawTile(tile_st *tile, loader_st *loader, void *mgr) {
  return RWPMgrDrawTile((rtwpmgr_st *)mgr, tile, loader->grid);
}

// Offers the same row to the view, for live drawing, and to the loader, for tiles; either may be
// null. The loader is not tried after a failure with the view.
int RWPMgrRegisterOverlay(rtwpmgr_st *mgr, view_st *view, loader_st *loader) {
  if (!mgr) return RC_BAD_ARGUMENT;
  ovl_row_st row = {};
  row.name = RWP_OVERLAY;
  row.order = OVL_ORDER_ROUTES;
  row.tile_order = OVL_TILE_ROUTES;
  row.pass = VIEW_OVERLAYS_LIVE;
  row.layer = OVL_LAYER_ROUTES;
  row.key = rwpKey;
  row.draw = rwpDraw;
  row.draw_tile = rwpDrawTile;
  // The manager comes back through this pointer in the callbacks, so it must outlive the
  // registration.
  row.rec = mgr;
  int rc = view ? ViewOverlayRegister(view, &row) : 0;
  if (rc == 0 && loader) rc = LoaderOverlayRegister(loader, &row);
  return rc;
}
