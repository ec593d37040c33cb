// Chart view and frame composer: the tile slots over the window, the frame in layer order, direct drawing by the view thread, and moving, zooming and rotating.
#ifndef NAUTIVA_CHARTS_VIEW_H
#define NAUTIVA_CHARTS_VIEW_H

#include <cairo.h>
#include <pthread.h>
#include <stdint.h>

#include "base/geom.h"
#include "base/thr.h"
#include "charts/grid.h"
#include "charts/ovltable.h"
#include "charts/records.h"
#include "symbols/textbox.h"
#include "base/conf.h"

struct loader_st;          // tile loader (charts/loader.h)
struct tile_req_st;        // one tile request (charts/loader.h)
struct navaid_current_st;  // current navigation aid (vector chart side)
struct overlay_cache_st;   // cached overlay layers and frame (charts/overlaycache.h)

// Flag bits of view_st.flags.
#define VIEW_READY 0x1u             // slots, ring and surface exist
#define VIEW_DRAGGING 0x10u         // the user drags the chart: no GRIB layer in the frame
#define VIEW_REDRAW_PENDING 0x20u   // a frame stayed unfinished; redraw on the redraw callback
#define VIEW_ROUTE_INFO 0x800u      // read by the route drawer
#define VIEW_DRAWN_DIRECT 0x1000u   // the last frame's chart picture was drawn directly
#define VIEW_DIRECT_REQUEST 0x2000u // the view thread is asked to draw the whole view
#define VIEW_DIRECT_READY 0x4000u   // the whole-view tile holds a finished drawing

// Frame flags of S57ViewDrawD.
#define VIEW_DRAW_FORCE 0x1    // lay out again and draw directly
#define VIEW_DRAW_NOWAIT 0x2   // do not wait for missing tiles
#define VIEW_DRAW_TOP 0x4      // top overlays only, over the saved pixels
#define VIEW_DRAW_BGDIRECT 0x8 // with 0x2: start a direct drawing in the background

// Area selector state bits (sel_state).
#define SEL_ACTIVE 0x1u
#define SEL_FIRST 0x2u     // first corner set
#define SEL_COMPLETE 0x4u  // both corners set

// Scale bar and rose bits (scale_flags).
#define SCALE_ROSE_STYLE1 0x1u  // rose filled in colour 71
#define SCALE_ROSE_STYLE2 0x2u  // rose filled in colour 70
#define SCALE_PENDING 0x4u      // show pending_scale in the highlight colour
#define SCALE_NO_BAR 0x10u      // the view's centre lies beyond the latitude limit

// The selector's callback: the view's own corners (x longitude, y latitude, degrees), complete
// 1 only on the click that completes the rectangle, and the user data given at activation.
typedef void (*selector_fn)(gt_xy_st *c1, gt_xy_st *c2, int complete, void *user);

// The chart view. The main window allocates it zero-filled, sets width, height, tile_w, tile_h
// and the origin, calls S57ViewInit after LoaderInit and registers the overlays.
struct view_st {
  uint32_t flags;                  // VIEW_* bits; guarded by lock against the view thread
  int32_t width, height;           // view size in pixels
  int32_t slot_scale;              // grid scale when the slots were laid out
  double slot_rotation;            // grid rotation_rad when the slots were laid out
  int32_t slot_queue_epoch;        // loader epochs after the last layout
  int32_t slot_grid_epoch;
  int32_t x_off, y_off;            // view's top-left pixel from the slot block's top-left corner
  int32_t col0, row0;              // column and row of the block's bottom-left tile
  int32_t last_x_off, last_y_off;  // offsets after the last layout
  int32_t last_col0, last_row0;    // origin after the last layout
  int32_t tile_w, tile_h;          // copy of the grid's tile size
  int32_t cols, rows;              // size of the slot block
  gt_envelope_st env;              // the visible box in the grid plane
  tile_req_st *slots;              // cols x rows, row by row from the bottom, left to right
  tile_req_st *ring;               // room for 2 cols + 2 rows + 12 requests
  cairo_surface_t *surface;        // the composed frame, ARGB32, width x height
  cairo_t *cr;                     // drawing context on surface while a frame is composed
  txb_stack_st labels;             // label boxes of the frame being composed, stacked (GUI thread)
  loader_st *loader;
  conf_st *conf;                   // the loader's settings
  int32_t direct_count;            // frames drawn directly in a row
  unsigned char *saved;            // copy of the frame's pixels below the top overlays
  int32_t saved_size;
  ovl_table_st overlays;           // the registered overlays, in the composer's order

  // Area selector.
  uint32_t sel_state;              // SEL_* bits
  double sel_m1[2];                // first corner, Mercator X and Y
  double sel_m2[2];                // second corner, Mercator X and Y
  gt_xy_st sel_c1;                 // first corner, degrees
  gt_xy_st sel_c2;                 // second corner, degrees
  selector_fn sel_fn;
  void *sel_user;

  // Scale bar and north rose.
  uint32_t scale_flags;            // SCALE_* bits
  double scale_lat;                // latitude of the last bar computation
  int32_t scale_unit;              // distance unit of the bar
  int32_t scale_epoch;             // grid epoch of the last bar computation
  int32_t pending_scale;           // shown instead of the grid's scale with SCALE_PENDING
  double bar_px;                   // bar length in pixels
  char bar_text[32];               // the bar's label
  double n_height;                 // height of "N" in the scale font
  double text_width;               // width of bar_text in the scale font
  double n_width;                  // width of "N"
  double bar_box[6];               // left, bottom, left, top, right, bottom
  double rose_radius;
  double rose_size;                // side of the rose picture
  double rose_cx, rose_cy;         // rose centre on the screen, rounded
  double rose_rotation;            // grid rotation (radians) the picture was drawn for
  int32_t rose_palette;            // chart palette index it was drawn with
  int32_t rose_style;              // scale_flags & 0x3 when drawn
  cairo_surface_t *rose_surface;
  cairo_pattern_t *rose_pattern;

  navaid_current_st *navaid;       // current navigation aid, allocated by the vector side's
                                   // registration (freed by S57ViewFree)
  int32_t stop;                    // stop request of the view thread (atomic)
  int32_t running;                 // 1 while the view thread runs (atomic)
  int32_t epoch;                   // view epoch, raised by every forced frame
  pthread_mutex_t lock;            // guards flags against the view thread
  thr_event_st work_event, exited_event, direct_event;
  pthread_t thread;
  tile_st direct;                  // the whole-view tile of the direct drawing
  int32_t sync_flags;              // internal: which of lock and the events exist
  int32_t saved_valid;             // internal: saved holds the lower layers of the current layout
  overlay_cache_st *cache;         // internal: cached overlay layers and frame, made at first use
  int32_t cache_off;               // 1: every frame composed and every overlay drawn anew
};

// All operations return 0 on success and RC_BAD_ARGUMENT when the view is null or not ready or its loader,
// grid or settings are missing, unless said otherwise.

// ---- Life cycle ----

// Links the loader (which must be initialised) and its settings; unless the view is ready,
// creates the lock and events and starts the view thread (RC_BAD_ARGUMENT after S57ViewFree when it cannot
// start). Allocates the navigation-aid record (RC_NO_MEMORY) and lays out with S57ViewReinit(view, 1).
int S57ViewInit(view_st *view, loader_st *loader);

// Lays out the slot block and ring for the current size and origin; flag 0x1 destroys the old
// surface first. Creates and paints the surface (background colour 33) and sets ready. RC_NO_MEMORY when
// memory or the surface cannot be had (the view stays not ready).
int S57ViewReinit(view_st *view, int flags);

// Clears ready and frees slots and ring; flag 0x1 also the surface and the saved pixels.
// RC_BAD_ARGUMENT for a null view.
int S57ViewFreeData(view_st *view, int flags);

// Stops the view thread and waits for it, frees everything the view holds and zero-fills it.
// RC_BAD_ARGUMENT for a null view.
int S57ViewFree(view_st *view);

// The view's flags, read under its lock (the view thread changes some of them). 0 for null.
uint32_t auxViewFlags(view_st *view);

// ---- Geometry ----

// Window pixel to grid point.
int S57View2Grid(view_st *view, double px, double py, double *gx, double *gy);

// The offsets and origin that put the grid point (gx, gy) under the window pixel (px, py).
// RC_NOT_FOUND (nothing written) when the pixel lies outside the view.
int S57ViewGrid2View(view_st *view, double px, double py, int32_t *x_off, int32_t *y_off,
                     int32_t *col0, double gx, double gy, int32_t *row0);

// Position under a window pixel: flag 0 longitude and latitude in degrees, else Mercator X, Y.
int viewGetLL(view_st *view, double px, double py, double *a, double *b, int flag);

// Envelope of the positions under the four window corners, units as viewGetLL.
int viewGetEnvelopeLL(view_st *view, gt_envelope_st *env, int flag);

// Recomputes env from the offsets and origin.
int S57ViewSetEnvelope(view_st *view);

// Writes the current frame as a PNG file. RC_FILE when it cannot be written.
int S57DumpView(view_st *view, const char *path);

// ---- Moving, zooming, rotating ----

// Puts the position (a, b) (flag 0 degrees, else Mercator) under the client-area point
// (fx * client width, fy * client height); 0 stands for 0.5. Draws nothing.
int viewCenterLL2(view_st *view, int flag, double a, double b, double fx, double fy);

// Changes scale (when not 0) and rotation (when rotate is non-zero, whole degrees) keeping the
// position under the client centre, lays out and composes a frame with draw_flags (plus 0x1
// when the rotation was set); returns the frame's result or a layout failure.
int viewTransform(view_st *view, int scale, int rotation, int rotate, int draw_flags);

// The same, putting the position (a, b) (coordinate flag as viewCenterLL2) under (fx, fy).
int viewTransformCenterLL2(view_st *view, int scale, int rotation, int rotate, int coord_flag,
                           int draw_flags, double a, double b, double fx, double fy);

// Follows a new client size from the settings, keeping the position under pixel (0, 0);
// 0 without doing anything when the size did not change; flag 0x1 clears the tile cache.
int viewScreenResize(view_st *view, int flags);

// Sets offsets and origin, lays out again and composes a frame.
int viewReload(view_st *view, int32_t x_off, int32_t y_off, int32_t col0, int32_t row0,
               int draw_flags);

// Adds dx, dy to the offsets and sets the dragging flag. RC_BAD_ARGUMENT for a null view.
int viewMove(view_st *view, int32_t dx, int32_t dy);

// ---- Frames ----

// Recomputes the slot block after a change. RC_EXISTS when nothing changed, else 0. When it
// requested tiles it sets *wake to 1, or wakes the loader itself when wake is null.
int S57ViewCheckAndMove(view_st *view, int force, int *wake);

// 1 when every slot has a tile with a picture (missing ones are looked up in the cache), else 0;
// RC_BAD_ARGUMENT for a view that is not ready. Slots laid out for other loader epochs are forgotten first,
// so no tile that the cache may have freed is read.
int S57ViewCheckComplete(view_st *view);

// Asks the view thread for a direct drawing. RC_PROTECTED when one is already requested; RC_NO_MEMORY when the
// picture cannot be created.
int S57ViewPrepareDirect(view_st *view);

// 1 when a direct drawing is ready and fits the current frame, else 0.
int S57ViewCheckDirect(view_st *view);

// Draws the whole view directly into surface and waits for it.
int S57ViewDrawDirect(view_st *view);

// Composes one frame (VIEW_DRAW_* flags). 0 composed; RC_PROTECTED with 0x2 while a direct drawing is
// requested and not ready; RC_NOT_FOUND with 0x2 while tiles are missing (after either the redraw-pending
// flag is set).
int S57ViewDrawD(view_st *view, int flags);

// Paints src over dst with the default operator, after setting src's device offset to 0, 0.
// RC_NO_MEMORY when a pattern or context cannot be created; RC_BAD_ARGUMENT for a null surface.
int auxViewSurfCopy(cairo_surface_t *dst, cairo_surface_t *src);

// Copies the pixels of surface (null: the view's) into the view's saved buffer. RC_NO_MEMORY when the
// buffer cannot grow; RC_BAD_ARGUMENT when there is no image surface.
int auxViewSurfSave(view_st *view, cairo_surface_t *surface);

// Copies the saved pixels back into the view's surface when their size matches: 0; RC_BAD_ARGUMENT
// otherwise.
int auxViewSurfRestore(view_st *view);

// Passes of the information overlays.
#define VIEW_OVERLAYS_FRAME 1  // weather, navigation aids, tides, points of interest, AIS targets
#define VIEW_OVERLAYS_LIVE 2   // routes and own ship, drawn over the saved frame
// Draws the registered overlays of the given passes in their one order through the view's
// drawing context (device offset cleared, state saved and restored around each); rows flagged
// OVL_NOT_DRAGGING are left out when dragging is non-zero. Does nothing without view or context.
void ViewDrawOverlays(view_st *view, int passes, int dragging);

// Registers a copy of an overlay row with the frame composer, in its place of the one order,
// replacing the row of the same name; on the GUI thread, between frames. The record stays the
// registering side's and must outlive the row. RC_BAD_ARGUMENT for a null view or a row without name or record;
// RC_TOO_LARGE when the table is full.
int ViewOverlayRegister(view_st *view, const ovl_row_st *row);

// Takes out the row of that name (its cached layer is dropped). RC_BAD_ARGUMENT for null; RC_NOT_FOUND when none.
int ViewOverlayUnregister(view_st *view, const char *name);

// 1 when a row of that name is registered, else 0.
int ViewOverlayLinked(const view_st *view, const char *name);

#endif
