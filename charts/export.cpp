// Export of the chart view as PNG or PDF, drawn again in one piece, and the latitude and longitude graticule.
#include "charts/export.h"

#include <cairo-pdf.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "base/files.h"
#include "base/navmath.h"
#include "base/rc.h"
#include "base/trans.h"
#include "base/units.h"
#include "charts/loader.h"
#include "charts/picture.h"
#include "symbols/palette.h"
#include "symbols/textbox.h"

// Draws the graticule over a chart view and exports the view to an image surface, a PNG or a PDF.
// Each export goes through draw_whole, which lends the view a different surface, draws charts,
// grid and overlays on it as a single tile and then puts the old surface back. S57ViewDrawPDF
// either wraps the image from S57ViewDrawImage or lets draw_whole paint straight into a PDF
// surface. Output goes to an aside file that export_close gives its final name only if drawing and
// writing succeeded. A cairo PDF surface has to be finished before that close, because finishing
// still writes.
enum { GRID_COLOUR = 27 };

// Graticule steps {0, degrees, minutes, seconds}.
static const double arrStep[30][4] = {
    {0, 0, 0, 1},  {0, 0, 0, 2},  {0, 0, 0, 3},  {0, 0, 0, 5},  {0, 0, 0, 6},  {0, 0, 0, 10},
    {0, 0, 0, 15}, {0, 0, 0, 20}, {0, 0, 0, 30}, {0, 0, 1, 0},  {0, 0, 1, 0},  {0, 0, 1, 30},
    {0, 0, 2, 0},  {0, 0, 3, 0},  {0, 0, 5, 0},  {0, 0, 6, 0},  {0, 0, 10, 0}, {0, 0, 15, 0},
    {0, 0, 20, 0}, {0, 0, 30, 0}, {0, 1, 0, 0},  {0, 1, 30, 0}, {0, 2, 0, 0},  {0, 3, 0, 0},
    {0, 5, 0, 0},  {0, 6, 0, 0},  {0, 10, 0, 0}, {0, 15, 0, 0}, {0, 20, 0, 0}, {0, 30, 0, 0}};

// In degrees: the row {0, 0, 1, 30} is 1/60 + 30/3600 = 0.025.
static double step_value(int k) { return arrStep[k][1] + arrStep[k][2] / 60.0 + arrStep[k][3] / 3600.0; }

double ViewGridStep(double target) {
  // Takes the first step strictly larger than target, so the table has to stay in ascending order:
  // 0.03 passes over 0.025 and gives 2 minutes, 0.0333. A target of 30 or more, or an infinite
  // one, ends at 30 degrees.
  for (int k = 0; k < 30; k++)
    if (step_value(k) > target) return step_value(k);
  return step_value(29);
}

// ---- Graticule ----

struct grat_st {
  view_st *view;
  trans_st t;
  double minx, maxy;  // visible box corner for screen coordinates
  double w, h;
};

// A position in degrees to screen coordinates.
static void grat_screen(const grat_st *g, double lon, double lat, double *sx, double *sy) {
  // The grid's transform works on Mercator coordinates, with the longitude in radians. Afterwards
  // y is measured down from the top of the visible box, since screen y grows downwards.
  gt_xy_st p = {lon * M_PI / 180.0, S57GridLat2Merc(lat)};
  TransApplyPoint(&g->t, &p);
  *sx = p.x - g->minx;
  *sy = g->maxy - p.y;
}

static void grat_label(const grat_st *g, const char *text, double x, double y, int flags) {
  cairo_t *cr = g->view->cr;
  txb_line_st line = {0, text, 0, 0, 0};
  // Keeps state that the text drawing sets on the context, such as its colour, away from the grid
  // lines stroked next.
  cairo_save(cr);
  TXBDraw2(cr, g->view->conf, &line, 1, nullptr, 0, x, y, flags);
  cairo_restore(cr);
}

int ViewDrawGrid(view_st *view) {
  if (!view || !view->cr || !view->loader || !view->loader->grid || !view->conf || !view->conf->palette)
    return RC_BAD_ARGUMENT;
  grid_st *grid = view->loader->grid;
  cairo_t *cr = view->cr;
  grat_st g;
  g.view = view;
  S57Grid2Transform(grid, &g.t);
  g.minx = view->env.minx;
  g.maxy = view->env.maxy;
  g.w = view->width;
  g.h = view->height;
  gt_envelope_st merc;
  // Leaves before cairo_save, so no restore is owed on this path.
  if (GTGridBackWorkEnv(grid, &view->env, &merc)) return RC_BAD_ARGUMENT;

  cairo_save(cr);
  // The device offset belongs to the surface and not to the state cairo_save keeps, so the restore
  // at the end does not bring an earlier offset back.
  cairo_surface_set_device_offset(cairo_get_target(cr), 0, 0);
  const rgb_st *c = &view->conf->palette[GRID_COLOUR];
  cairo_set_source_rgba(cr, c->r, c->g, c->b, c->a);
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_set_line_width(cr, 1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);

  double lon_min = merc.minx * 180.0 / M_PI, lon_max = merc.maxx * 180.0 / M_PI;
  double lat_min = S57GridMerc2Lat(merc.miny), lat_max = S57GridMerc2Lat(merc.maxy);
  // Mercator runs to infinity at the poles, so latitudes are cut at the configured limit, or at 85
  // when that is not between 0 and 90.
  double limit = view->conf->lat_limit > 0 && view->conf->lat_limit < 90 ? view->conf->lat_limit : 85.0;
  // Across the date line the meridians go on, labelled 360 degrees round.
  double lon_lo = fmax(-540.0, fmin(540.0, lon_min)), lon_hi = fmax(-540.0, fmin(540.0, lon_max));
  double lat_lo = fmax(-limit, fmin(limit, lat_min)), lat_hi = fmax(-limit, fmin(limit, lat_max));
  // Aims at one meridian per 300 pixels or wider: a width of 1200 gives 4, a span of 2 degrees
  // then a target of 0.5, and the next larger step is 1 degree. Below 300 pixels per is 0, and the
  // infinite target selects the largest step.
  int per = view->width / 300;
  double target = per > 0 ? (lon_max - lon_min) / per : HUGE_VAL;
  double step_lon = ViewGridStep(target);
  double step_lat = ViewGridStep(target * lat2Scale((lat_lo + lat_hi) / 2));
  char text[64];

  // Meridians.
  int count = 0;
  // Starts on the multiple of the step at or left of the edge: 10.3 with a step of 0.5 gives
  // floor(20.6) * 0.5 = 10.0. Lines therefore stay on round values while the chart is moved. count
  // bounds the number of lines.
  for (double lon = floor(lon_lo / step_lon) * step_lon; lon <= lon_hi && count < 2000; lon += step_lon, count++) {
    double x1, y1, x2, y2;
    grat_screen(&g, lon, lat_lo, &x1, &y1);
    grat_screen(&g, lon, lat_hi, &x2, &y2);
    x1 = floor(x1);
    y1 = floor(y1);
    x2 = floor(x2);
    y2 = floor(y2);
    if (!isfinite(x1) || !isfinite(y1) || !isfinite(x2) || !isfinite(y2)) continue;
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
    cairo_stroke(cr);
    // Brings the label back into range: 190 becomes 190 - 360 * floor(370 / 360) = -170, and -190
    // becomes 170. Exactly 180 or -180 is left as it is.
    double shown = fabs(lon) > 180.0 ? lon - 360.0 * floor((lon + 180.0) / 360.0) : lon;
    if (Long2String(text, sizeof(text), 3, nullptr, 5, shown) != 0) continue;
    double x, y;
    // Tries the point 5 pixels below the top edge, then the left edge, then the right one, because
    // on a rotated chart a meridian may miss the top. If none lies in view, the line stays without
    // a label.
    if (LineY2X(&x, x1, y1, x2, y2, 5) == 0 && x >= 0 && x <= g.w)
      grat_label(&g, text, x, 5, TXB_CENTRE);
    else if (LineX2Y(&y, x1, y1, x2, y2, 5) == 0 && y >= 0 && y <= g.h)
      grat_label(&g, text, 5, y, 0);
    else if (LineX2Y(&y, x1, y1, x2, y2, g.w - 5) == 0 && y >= 0 && y <= g.h)
      grat_label(&g, text, g.w - 5, y, TXB_END);
  }

  // Parallels.
  count = 0;
  for (double lat = floor(lat_lo / step_lat) * step_lat; lat <= lat_hi && count < 2000; lat += step_lat, count++) {
    double x1, y1, x2, y2;
    grat_screen(&g, lon_lo, lat, &x1, &y1);
    grat_screen(&g, lon_hi, lat, &x2, &y2);
    if (!isfinite(x1) || !isfinite(y1) || !isfinite(x2) || !isfinite(y2)) continue;
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
    cairo_stroke(cr);
    if (Lat2String(text, sizeof(text), 3, nullptr, 5, lat) != 0) continue;
    double x, y;
    // Parallels try the right edge first, then the top, then the bottom.
    if (LineX2Y(&y, x1, y1, x2, y2, g.w - 5) == 0 && y >= 0 && y <= g.h)
      grat_label(&g, text, g.w - 5, y, TXB_END);
    else if (LineY2X(&x, x1, y1, x2, y2, 5) == 0 && x >= 0 && x <= g.w)
      grat_label(&g, text, x, 5, TXB_CENTRE);
    else if (LineY2X(&x, x1, y1, x2, y2, g.h - 5) == 0 && x >= 0 && x <= g.w)
      grat_label(&g, text, x, g.h - 5, TXB_CENTRE);
  }
  // The current path is not part of what cairo_restore resets, so it is emptied for the caller.
  cairo_new_path(cr);
  cairo_restore(cr);
  return 0;
}

// ---- Export ----

static int status_code(cairo_status_t st) {
  if (st == CAIRO_STATUS_SUCCESS) return 0;
  if (st == CAIRO_STATUS_NO_MEMORY) return RC_NO_MEMORY;
  return RC_FILE;
}

// The file an export writes, aside first, through cairo's stream interface so that every
// failed write and the final flush and close are seen.
struct export_file_st {
  misc_aside_st aside;
  // Stays set once a write has failed, so later chunks are refused and export_close does not give
  // the file its final name.
  int failed;
};

static cairo_status_t export_write(void *closure, const unsigned char *data, unsigned int length) {
  export_file_st *out = (export_file_st *)closure;
  if (out->failed || fwrite(data, 1, length, out->aside.f) != length) {
    out->failed = 1;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

static int export_open(export_file_st *out, const char *path) {
  out->failed = 0;
  return misc_aside_open(&out->aside, path) == 0 ? 0 : RC_FILE;
}

// Closes the file and, when ok and every write went well, gives it the final name; RC_FILE when
// any write, the flush, the close or the rename failed (an earlier file at path stays).
static int export_close(export_file_st *out, const char *path, int ok) {
  // No open file means there is nothing to publish.
  if (!out->aside.f) return RC_FILE;
  return misc_aside_close(&out->aside, path, ok && !out->failed);
}

static int export_ready(view_st *view) {
  return view && (auxViewFlags(view) & VIEW_READY) && view->loader && view->loader->grid && view->conf;
}

// Draws the visible area in one piece onto surface (charts, graticule, information overlays) as
// the tile t, which takes the surface: TileFree(t) releases both the charts' layers and it. The
// view's surface and frame stay as they were. 0; RC_NO_MEMORY when the drawing context cannot be had.
static int draw_whole(view_st *view, tile_st *t, cairo_surface_t *surface) {
  grid_st *grid = view->loader->grid;
  // A context stays bound to the surface it was created for, so the old one cannot be used for
  // this drawing. view->cr is null on return.
  if (view->cr) {
    cairo_destroy(view->cr);
    view->cr = nullptr;
  }
  cairo_surface_t *old = view->surface;
  // Has to come first, as the tile's corners are copied from view->env just below.
  S57ViewSetEnvelope(view);
  memset(t, 0, sizeof(*t));
  t->flags = TILE_WHOLE_VIEW;
  t->x0 = view->env.minx;
  t->y0 = view->env.miny;
  t->x1 = view->env.maxx;
  t->y1 = view->env.maxy;
  t->width = view->width;
  t->height = view->height;
  t->surface = surface;
  S57GridBackTileEnv(grid, t);
  t->scale = grid->scale;
  t->rotation = grid->rotation_rad;
  t->used = view->epoch;
  LoaderTileDraw(view->loader, t);

  int rc = 0;
  cairo_surface_set_device_offset(t->surface, 0, 0);
  // Lent only for the grid and the overlays, which draw through view->surface and view->cr; the
  // old surface is put back below on success and failure alike.
  view->surface = t->surface;
  view->cr = cairo_create(t->surface);
  if (cairo_status(view->cr) != CAIRO_STATUS_SUCCESS) {
    rc = RC_NO_MEMORY;
  } else {
    cairo_save(view->cr);
    cairo_surface_set_device_offset(view->surface, 0, 0);
    ViewDrawGrid(view);
    cairo_restore(view->cr);
    ViewDrawOverlays(view, VIEW_OVERLAYS_FRAME | VIEW_OVERLAYS_LIVE, 0);
  }
  // Also valid for a context in an error state, so both branches share it.
  cairo_destroy(view->cr);
  view->cr = nullptr;
  view->surface = old;
  return rc;
}

int S57ViewDrawImage(view_st *view, cairo_surface_t **out) {
  if (!out) return RC_BAD_ARGUMENT;
  *out = nullptr;
  if (!export_ready(view)) return RC_BAD_ARGUMENT;
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, view->width, view->height);
  // cairo reports a failed creation through the surface's status and does not return null.
  if (status_code(cairo_surface_status(s))) {
    cairo_surface_destroy(s);
    return RC_NO_MEMORY;
  }
  tile_st t;
  const int rc = draw_whole(view, &t, s);
  // The extra reference lets the image outlive TileFree, which drops the tile's own; the caller
  // then holds the last one and must destroy it. On failure none is taken and *out stays null.
  if (rc == 0) *out = cairo_surface_reference(s);
  // The layers hold references on charts; the tile's hold on the surface goes with them.
  TileFree(&t);
  return rc;
}

int S57ViewDrawPDF(view_st *view, const char *path, int kind) {
  if (!view || !path || kind < 0 || kind > 2) return RC_BAD_ARGUMENT;
  if (!export_ready(view)) return RC_BAD_ARGUMENT;
  export_file_st file = {{nullptr, nullptr}, 0};
  if (kind != VIEW_EXPORT_PDF) {
    cairo_surface_t *image = nullptr;
    int rc = S57ViewDrawImage(view, &image);
    // The file is opened only after the image has been drawn, so a failed drawing creates nothing
    // on disk.
    if (rc == 0) rc = export_open(&file, path);
    if (rc == 0 && kind == VIEW_EXPORT_PNG) {
      rc = PictureWritePng(image, file.aside.f);
    } else if (rc == 0) {
      // PDF surfaces are measured in points, so one view pixel becomes one point: 800 pixels give
      // a page 800 points wide.
      cairo_surface_t *pdf = cairo_pdf_surface_create_for_stream(export_write, &file, view->width, view->height);
      rc = status_code(cairo_surface_status(pdf));
      if (rc == 0) {
        cairo_t *pc = cairo_create(pdf);
        cairo_set_source_surface(pc, image, 0, 0);
        cairo_paint(pc);
        rc = status_code(cairo_status(pc));
        cairo_destroy(pc);
        // Sends the remaining PDF data through export_write, so the status is read after it and
        // the file closed later still.
        cairo_surface_finish(pdf);
        if (rc == 0) rc = status_code(cairo_surface_status(pdf));
      }
      cairo_surface_destroy(pdf);
    }
    if (file.aside.f) {
      // Runs after a failure too, so that the aside file is closed; an earlier error takes
      // precedence over the one from closing.
      int closed = export_close(&file, path, rc == 0);
      if (rc == 0) rc = closed;
    }
    if (image) cairo_surface_destroy(image);
    return rc;
  }
  if (export_open(&file, path)) return RC_FILE;
  cairo_surface_t *doc = cairo_pdf_surface_create_for_stream(export_write, &file, view->width, view->height);
  if (status_code(cairo_surface_status(doc))) {
    cairo_surface_destroy(doc);
    export_close(&file, path, 0);
    return RC_NO_MEMORY;
  }
  tile_st t;
  int rc = draw_whole(view, &t, doc);
  // Finishing comes before export_close, while the stream still has an open file, and before
  // TileFree, which releases doc.
  cairo_surface_finish(doc);
  int st = status_code(cairo_surface_status(doc));
  int closed = export_close(&file, path, rc == 0 && st == 0);
  // Reports a drawing error first, then cairo's status, then the result of closing.
  if (rc == 0) rc = st ? st : closed;
  TileFree(&t);
  return rc;
}
