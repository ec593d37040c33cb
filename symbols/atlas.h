// Symbol atlases: one image per symbol family and palette, and drawing a symbol from it plain,
// rotated on the fly or from a cache of pre-rotated images.
#pragma once

#include <pthread.h>
#include <stdint.h>

#include <cairo.h>

struct rgb_st;

// Bit 0 of icon_entry_st.flags: the symbol is mirror-symmetric about the vertical line through
// its anchor, so the rotated cache keeps only 0 to 90 degrees and mirrors the other quadrants.
#define ICON_FLAG_SYMMETRIC 0x1u

// One pre-rotated image of a symbol.
struct icon_cache_slot_st {
  cairo_surface_t *surface;  // w x h ARGB image, null while not rendered
  int32_t users;             // handles that hold this slot
  // The image mirrored left to right, top to bottom and both, copied from it pixel by pixel
  // when first drawn so (null until then); they go with the image.
  cairo_surface_t *mirrored[3];
  // The smallest box of the image holding every pixel that is not wholly transparent:
  // columns ink_x0 .. ink_x1 - 1, rows ink_y0 .. ink_y1 - 1 (empty when x0 == x1).
  int32_t ink_x0, ink_y0, ink_x1, ink_y1;
};

// One symbol of an atlas; index in the set's entries = symbol id.
struct icon_entry_st {
  int32_t x;         // left edge of the box in the atlas (left edge of the cell)
  int32_t y;         // top edge of the box in the atlas (top edge of the cell)
  int32_t w;         // box width; 0 for an id that no painter filled
  int32_t h;         // box height
  int32_t anchor_x;  // anchor relative to the box's top-left corner: placed on the
  int32_t anchor_y;  // drawing position, and the centre of rotation
  uint32_t flags;    // ICON_FLAG_SYMMETRIC
  int32_t step;      // rotation step of the cache in whole degrees; 0 = no cache
  int32_t slots;     // number of slots in cache (0 while there is none)
  icon_cache_slot_st *cache;  // allocated on first cached draw
  // The box of the atlas's non-transparent pixels within reach of the symbol's turned images,
  // found when the first image is rendered (reach_known); empty when x0 == x1.
  int32_t reach_x0, reach_y0, reach_x1, reach_y1;
  bool reach_known;
};

// One atlas. The record, its entries and its surface belong to the set and are released by
// S57IconSetFree; the record itself must come from calloc.
struct icon_set_st {
  cairo_surface_t *surface;  // the atlas, ARGB32, width x height, transparent where unpainted
  cairo_t *cr;               // context on surface while the painters run, null afterwards
  cairo_pattern_t *pattern;  // pattern on surface, shared by every draw (guarded by lock)
  rgb_st *palette;           // palette the painters used (not owned)
  icon_entry_st *entries;    // count entries, index = id
  int32_t count;             // valid ids are 1 to count-1
  int32_t width;             // cell_width x columns
  int32_t height;            // cell_height x rows
  int32_t cell_width;
  int32_t cell_height;
  int32_t columns;
  int32_t rows;
  pthread_mutex_t lock;  // held by every operation on pattern or the rotated caches
};

// A caller-held handle on one cache slot. Starts zero-filled (holds nothing); release it with
// S57IconRotatedReleaseCache before freeing it. One handle must not be used by two threads
// at once.
struct icon_cache_ref_st {
  icon_set_st *set;  // null when the handle holds nothing
  int32_t id;        // 0 when the handle holds nothing
  int32_t angle;     // whole degrees the handle was last taken for
};

// One row of a rotation settings table; a row with id 0 ends the table.
struct icon_conf_st {
  int32_t id;
  int32_t flags;  // icon_entry_st.flags
  int32_t step;   // icon_entry_st.step
};

// Geometry of the program's sets (atlas = cell x columns by cell x rows).
#define ICONS_CHART_COUNT 159  // Icons: cells 70 x 70, 20 x 8, atlas 1400 x 560
#define ICONS_CHART_CELL_W 70
#define ICONS_CHART_CELL_H 70
#define ICONS_CHART_COLUMNS 20
#define ICONS_CHART_ROWS 8
#define ICONS_POI_COUNT 91  // POIIcons: cells 100 x 60, 20 x 5, atlas 2000 x 300
#define ICONS_POI_CELL_W 100
#define ICONS_POI_CELL_H 60
#define ICONS_POI_COLUMNS 20
#define ICONS_POI_ROWS 5
#define ICONS_GRIB_COUNT 33  // GribIcons: cells 84 x 84, 17 x 2, atlas 1428 x 168
#define ICONS_GRIB_CELL_W 84
#define ICONS_GRIB_CELL_H 84
#define ICONS_GRIB_COLUMNS 17
#define ICONS_GRIB_ROWS 2
#define ICONS_COM_COUNT 8  // COMIcons: cells 80 x 80, 15 x 1, atlas 1200 x 80
#define ICONS_COM_CELL_W 80
#define ICONS_COM_CELL_H 80
#define ICONS_COM_COLUMNS 15
#define ICONS_COM_ROWS 1

// The program's sets: entry i of Icons, POIIcons and GribIcons is built with chart palette i
// (0 day, 1 night, 2 traditional), entry i of COMIcons with instrument palette i. Null until
// built.
extern icon_set_st *Icons[3];
extern icon_set_st *POIIcons[3];
extern icon_set_st *GribIcons[3];
extern icon_set_st *COMIcons[4];

// Rotation settings of the chart set (the AIS targets 140 to 145, symmetric) and of the
// wind-barb set (ids 1 to 16, step 5).
extern const icon_conf_st confIcons[];
extern const icon_conf_st confGribIcons[];

// ---- Building a set (used by the set builders and their painters) ----
// A builder calloc's the record, calls S57IconSetSetup, runs its painters (each calls
// S57IconPlace for every id it paints and draws on set->cr in atlas coordinates inside the
// returned box), calls S57IconSetFinish, then S57IconSetApplyConf when the set has rotation
// settings. On any failure it frees the record with S57IconSetFree. Painting happens on one
// thread before the set is shared; nothing locks during it.

// First half of building a set into a zero-filled record: initialises the lock, stores the
// palette and the geometry (width = cell_width x columns, height = cell_height x rows),
// allocates count zero-filled entries, creates the transparent atlas surface and the drawing
// context cr. Returns 0; RC_BAD_ARGUMENT for a null set, count < 1 or a geometry that is not positive;
// RC_NO_MEMORY when memory, the surface or the context cannot be had (what was made stays in the record
// for S57IconSetFree).
int S57IconSetSetup(icon_set_st *set, rgb_st *palette, int32_t count, int32_t cell_width,
                    int32_t cell_height, int32_t columns, int32_t rows);

// Second half, after the painters ran: destroys cr (sets it null) and creates the shared
// pattern on the atlas. Returns 0; RC_BAD_ARGUMENT for a null set or one without surface; RC_NO_MEMORY when the
// pattern cannot be made.
int S57IconSetFinish(icon_set_st *set);

// Placement rule for painters: writes entry id's box corner x = (id mod columns) x cell_width,
// y = (id div columns) x cell_height, its size and anchor, and returns the entry. The painter
// then paints inside (x, y, w, h) on set->cr, leaving the rest of the cell transparent. Null
// for a null set, an id outside 1..count-1 or one whose cell lies outside the atlas, or a box
// that is negative or larger than one cell (nothing written).
icon_entry_st *S57IconPlace(icon_set_st *set, int32_t id, int32_t w, int32_t h, int32_t anchor_x,
                            int32_t anchor_y);

// Places symbol id (as S57IconPlace) and sets set->cr up for painting it: saved state, origin
// at the box corner, clipped to the box, no dash, butt caps, mitre joins, operator over.
// Pair with S57IconEndPaint. Null, with nothing changed, when S57IconPlace refuses.
icon_entry_st *S57IconBeginPaint(icon_set_st *set, int32_t id, int32_t w, int32_t h,
                                 int32_t anchor_x, int32_t anchor_y);
// Ends the painting begun by S57IconBeginPaint: drops the path and restores set->cr.
void S57IconEndPaint(icon_set_st *set);

// Applies a rotation settings table: for each row with 0 < id < count and step > 0 the
// entry's flags and step are set from the row; other rows are skipped. Returns 0; RC_BAD_ARGUMENT when
// the set or the table is null.
int S57IconSetApplyConf(icon_set_st *set, const icon_conf_st *table);

// Frees every rotated cache of the set, destroys the lock, the pattern, a left-over context
// and the atlas surface, frees the entries and the record itself. No handle may still hold a
// slot of the set. Returns 0; RC_BAD_ARGUMENT for a null set.
int S57IconSetFree(icon_set_st *set);

// ---- Looking up and drawing ----

// The entry of a valid id (1 to count-1); null for another id or a null set.
icon_entry_st *S57IconGet(icon_set_st *set, int32_t id);

// w / 2 + 3 of a valid id: how far right of the anchor a label may start. 0 for a null set
// or an id that is not valid.
int S57IconGetXOffset(icon_set_st *set, int32_t id);

// Draws the symbol unrotated with its anchor on (px, py) in the context's user space (the
// context's transformation and clip apply). Leaves the context's path empty and the atlas
// pattern as its source. Returns 0 (also for an unpainted id, which draws nothing); RC_BAD_ARGUMENT when
// the context or the set is null, the set has no pattern, or the id is not valid.
int S57IconDraw(cairo_t *cr, double px, double py, icon_set_st *set, int32_t id);

// Draws the symbol turned by angle (radians; positive turns clockwise on the y-down target)
// about its anchor placed on (px, py). The fill is the unrotated box on the anchor, so
// corners of the turned symbol that leave it are cut off. RC_BAD_ARGUMENT as for S57IconDraw.
int S57IconDrawRotate(cairo_t *cr, double px, double py, icon_set_st *set, int32_t id,
                      double angle);

// Draws the symbol turned by angle (whole degrees, clockwise) about its anchor on (px, py):
// from the rotated cache when the symbol has a rotation step (the handle then holds the slot
// used, the angle rounded to the nearest step), else rotated on the fly with the handle left
// unchanged. Returns 0; RC_BAD_ARGUMENT when the context, the handle or the set is null or the id is not
// valid; the failure of S57IconRotatedGetCache (nothing drawn); RC_BAD_ARGUMENT when the slot image is
// missing after taking it.
int S57IconRotatedDrawCache(cairo_t *cr, double px, double py, icon_cache_ref_st *handle,
                            icon_set_st *set, int32_t id, int32_t angle);

// As S57IconRotatedDrawCache with the anchor on the whole pixel (px, py), laid straight into
// the held target's pixels inside its clip: bit for bit what cairo lays there. Returns 0 and
// its other results; 1, having drawn nothing, for a symbol without rotation step or a mirrored
// image that cannot be made (S57IconRotatedDrawCache draws those); RC_BAD_ARGUMENT for a target not held.
struct px_target_st;
int S57IconRotatedBlitCache(px_target_st *t, int32_t px, int32_t py, icon_cache_ref_st *handle,
                            icon_set_st *set, int32_t id, int32_t angle);

// Makes the handle hold the cache slot of (set, id, angle), rendering the slot's image when
// it has none and allocating the symbol's cache when it has none. Returns 0 at once when the
// handle already holds this set, id and angle. Otherwise releases what the handle held first
// (that failure is returned unchanged), then: RC_BAD_ARGUMENT for a null handle or set, an id that is not
// valid, a symbol without rotation step, or a slot outside the cache (also when the cache
// cannot be allocated); RC_NO_MEMORY when the slot image cannot be created.
int S57IconRotatedGetCache(icon_cache_ref_st *handle, icon_set_st *set, int32_t id,
                           int32_t angle);

// Gives up the slot that the handle holds; the slot image is destroyed with its last user.
// The handle's set becomes null and its id 0 (angle stays). Returns 0, also for a handle that
// holds nothing; RC_BAD_ARGUMENT for a null handle, an id not below the set's count, a symbol without
// cache or step, or a slot outside the cache (the handle is then left as it was).
int S57IconRotatedReleaseCache(icon_cache_ref_st *handle);

// Allocates the rotated cache of one symbol ahead of use (all slots empty). Returns 0; RC_BAD_ARGUMENT for
// a null set, an id that is not valid or a step that is not positive; RC_EXISTS when the symbol
// already has a cache; RC_NO_MEMORY when memory runs out.
int S57IconRotatedInitCache(icon_set_st *set, int32_t id);

// Destroys every slot image of the symbol, frees its cache and clears its flags and step, so
// it is rotated on the fly from then on. Only when no handle holds a slot of it. Returns 0;
// RC_BAD_ARGUMENT for a null set or an id that is not valid.
int S57IconRotatedFreeCache(icon_set_st *set, int32_t id);

// A new ARGB surface of the symbol's w x h with the symbol copied in at its box corner and,
// when overlay_id is valid, the overlay symbol's box drawn over it from the same corner, cut
// to the first symbol's size (-1 for none). The caller destroys the surface. Null when the
// set is null, the id is not valid or the surface cannot be made.
cairo_surface_t *S57IconCombine2Surf(icon_set_st *set, int32_t id, int32_t overlay_id);

// Cache slot of an angle (whole degrees) for an entry with a positive step: stores the
// mirror signs (+1 or -1) through sx and sy when not null. Returns the slot, or -1 for a
// null entry, a step that is not positive or a slot outside 0..slots-1 of the entry's
// (possibly not yet allocated) cache.
int S57IconCacheSlot(const icon_entry_st *entry, int32_t angle, int *sx, int *sy);
