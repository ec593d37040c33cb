// BSB/KAP raster charts: the loaded-chart record, header reading, georeference, palettes, row decoding and tile drawing.
#ifndef NAUTIVA_CHARTS_BSB_H
#define NAUTIVA_CHARTS_BSB_H

#include <cairo.h>
#include <stddef.h>
#include <stdint.h>

#include "base/geom.h"
#include "base/trans.h"
#include "charts/grid.h"
#include "charts/records.h"

struct conf_st;

// ---- bsb_chart_st.flags ----
#define BSB_NOT_MERCATOR 0x0001u  // "PR=" is not Mercator
#define BSB_CROSSES_180 0x0002u   // the chart crosses the 180 degree meridian: two parts
#define BSB_HAS_POLY 0x1000u      // a "WPX/" or "WPY/" polynomial was read

// ---- Load flags of BSBCellLoad2 and BSBProcessHeaders ----
#define BSB_LOAD_ADD 0x1        // describe only: name, title, envelopes, cover
#define BSB_LOAD_REPROJECT 0x2  // a chart that needs it may be re-projected and saved
#define BSB_LOAD_SHOW 0x4       // decode every row and prepare the palettes
// With BSB_LOAD_SHOW: every row is checked as decoding would check it, but decoded only when
// first drawn (rows then read through BSBRowRuns; rows[] stays null until a row is decoded).
#define BSB_LOAD_LAZY 0x8

// ---- Limits on what a header may ask for ----
// A palette index above this can never be named by a pixel (indices are 8-bit): ignored.
#define BSB_MAX_PAL_INDEX 255
// A polygon index above this is ignored.
#define BSB_MAX_PLY_POINTS 65536
// Largest side and largest pixel count of a chart; larger ones are refused with RC_TOO_LARGE.
#define BSB_MAX_SIDE 100000
#define BSB_MAX_PIXELS 1000000000LL
// Largest header text (the bytes before the first 0x1A); a longer one is refused with RC_TOO_LARGE.
// The largest polygon and reference lists of real charts take a few hundred KB.
#define BSB_MAX_HEADER (8u << 20)
// Continuation bytes of one run length beyond the first byte; more is malformed.
#define BSB_MAX_RUN_BYTES 5

// Palette slots.
#define BSB_PAL_RGB 0
#define BSB_PAL_DAY 1
#define BSB_PAL_DSK 2
#define BSB_PAL_NGT 3

// One palette slot: colours as cairo ARGB32 words (bytes blue, green, red, alpha in memory).
// count is one more than the highest index read; entries beyond it up to capacity are zero.
struct bsb_palette_st {
  uint32_t *entries;
  int32_t count;
  int32_t capacity;
};

// One run of equal pixels of a decoded row.
#define BSB_RUN_LAST 0x8000u  // bit of run: the last run of its row
#define BSB_RUN_MASK 0x7fffu  // bits of run: the pixel count, 1 to 32,767
struct bsb_rgbrl_st {
  uint8_t index;  // colour index into the chosen palette slot
  uint16_t run;   // pixel count | BSB_RUN_LAST
};

// Seek table of decoded rows: for every row and every 2^BSB_SEEK_SHIFT columns, the run holding
// the first column of that stretch and the column where that run starts.
#define BSB_SEEK_SHIFT 9
struct bsb_seek_st {
  int32_t run;
  int32_t x;
};

// Blocks of runs a chart's rows may lie in: one per band of rows decoded at load (at most
// BSB_MAX_DRAW_THREADS bands).
#define BSB_RUN_POOLS 16

// Rows decoded on first use: the kept file bytes and the lock of the decoding (bsbdraw.cpp).
struct bsb_lazy_st;

// One loaded chart. Allocated zero-filled by the loader and owned by the cell record; every
// array and string in it is malloc'ed and released by BSBFree.
struct bsb_chart_st {
  uint32_t flags;            // BSB_NOT_MERCATOR, BSB_CROSSES_180, BSB_HAS_POLY
  int32_t width, height;     // "RA="; -1 until read
  int32_t depth;             // "IFM/", 1 to 7; -1 until read
  int32_t version;           // integer part of "VER/"; -1 until read
  int32_t scale;             // "SC="
  double skew;               // "SK=", degrees
  uint32_t noaa;             // 1 for NOAA or USCG charts
  char *units;               // "UN=" or null
  char *datum;               // "SD=" or null
  int32_t pal_mode;          // display palette for which pal_sel was last chosen
  int32_t pal_sel;           // palette slot in use: 0 RGB, 1 DAY or 3 NGT
  int32_t parts;             // 1, or 2 for a chart across the 180 degree meridian
  gt_envelope_st part_box[2];  // per part, Mercator plane
  trans_st pix2merc[2];        // per part: chart pixel -> Mercator plane
  trans_st merc2pix[2];        // per part: Mercator plane -> chart pixel
  img_ref_st *refs;          // "REF/" points {lon, lat, x, y} in file order
  int32_t ref_count;
  double dtm_lon, dtm_lat;   // datum shift in degrees
  double phase;              // "CPH/"
  bsb_palette_st pal[4];     // RGB, DAY, DSK, NGT
  gt_line_st ply;            // "PLY/" polygon {lon, lat} in degrees
  gt_line_st part_poly[2];   // per part, Mercator plane
  gt_line_st view_poly[2];   // per part, grid plane of the current view
  bsb_rgbrl_st **rows;       // decoded rows, top row first
  int32_t *row_runs;         // runs of each row
  int32_t rows_loaded;       // rows decoded so far
  // When run_pool[0] is set, the blocks every row's runs lie in (rows are then not freed one by
  // one): one per band of rows decoded at load, null after the last.
  bsb_rgbrl_st *run_pool[BSB_RUN_POOLS];
  size_t run_pool_bytes[BSB_RUN_POOLS];  // their sizes, for BSBBlockPut
  bsb_seek_st *seek;         // seek table of the decoded rows (seek_per_row entries a row), or null
  int32_t seek_per_row;
  size_t seek_bytes;         // size of the seek table's block, for BSBBlockPut
  bsb_lazy_st *lazy;         // set by a lazy load: rows decode on first use from the kept file
  const char *name;          // the cell's name, held by the cell record
  double wpx[10], wpy[10];   // world-to-pixel polynomials
  int32_t ply_cap;           // room in ply.points
  int32_t ref_cap;           // room in refs
};

// ---- Cell-level operations (chart database, dispatch) ----

// The chart name of a path: the file name after the last '/' (else after the last '\\', else
// the whole path) must be longer than 4 characters and end in ".kap" or ".cap" in any case.
// Stores the separator's position (null when none) through sep and the name without its
// suffix, cut to size - 1 characters, into name (each when given). 0; RC_MALFORMED for another name;
// RC_BAD_ARGUMENT for a null path.
int BSBCellPath2Name(const char *path, const char **sep, char *name, int size);

// RC_NOT_FOUND and sets CELL_FILE_MISSING when the file, or the converted copy of a CELL_CONVERTED cell,
// cannot be examined; otherwise clears the flag and returns 0 when the file's modification time
// equals the cell's file time, RC_CHANGED when it differs. RC_BAD_ARGUMENT for a null argument.
int BSBCellVerify(const char *path, area_info_st *cell);

// Scale flags of a raster cell for its grid: 0x8000 far too detailed (not drawn), 0x1 outline
// only. Caches the cell's latitude factor. 0 for a null cell or a cell without grid.
int BSBCellGetScaleFlags(area_info_st *cell);

// ---- Header ----

// Copies the bytes before the first 0x1A into a new NUL-terminated text (*header, freed by the
// caller) and stores its length. RC_BAD_ARGUMENT for a null argument or a cell without chart record; RC_MALFORMED
// when there is no 0x1A or fewer than 10 bytes follow it; RC_TOO_LARGE for a header longer than
// BSB_MAX_HEADER; RC_NO_MEMORY out of memory.
int BSBLoadHeaders(area_info_st *cell, const uint8_t *data, size_t length, char **header,
                   size_t *header_length, int load_flags);

// Splits the header text into records (continuation lines joined). Returns a null-terminated
// list, freed with misc_freestrlist, and its count; null for a null text or out of memory.
char **BSBParseHeaders(const char *header, int *count);

// Interprets the records into the cell's chart record. 0; RC_MALFORMED for a missing argument or chart
// record, an unreadable "RA=" value or a malformed last polynomial record; RC_NO_MEMORY when an array
// cannot grow (what was read stays in the record).
int BSBProcessHeaders(area_info_st *cell, char **records, int count, int load_flags);

// Reads the numbers after the record's first comma, the first of them skipped, into n
// doubles (cleared first). 0; RC_MALFORMED when the record has no comma or a field is longer than 63
// characters; RC_BAD_ARGUMENT for a null argument.
int BSBGetPoly(const char *record, double *coefficients, int n);

// The value of key ("XX=", the first two characters count) in the record up to the next comma,
// CR or LF: at most 63 characters copied into value (64 bytes) and its full length stored,
// each when given. 0; RC_NOT_FOUND when the key is absent or the value empty; RC_BAD_ARGUMENT for a null argument.
int BSBGetVal(const char *record, const char *key, char *value, int *length);

// Internal to the reader: the header checks of a processed header (version, depth, size,
// scale, palette), logged as warnings. 0; RC_MALFORMED invalid descriptor or missing palette; RC_TOO_LARGE a
// chart too large; RC_NOTHING scale 0; RC_BAD_ARGUMENT for null.
int auxBSBCheckHeaders(bsb_chart_st *chart);

// Internal to the reader: sets BSB_CROSSES_180 from the phase and the polygon. 0; RC_BAD_ARGUMENT for null.
int auxBSBCheckMeridian(bsb_chart_st *chart);

// ---- Georeference and palettes ----

// Fits the georeference (part polygons and boxes, pix2merc and merc2pix per part). Reference
// points with a value that is not finite or a latitude not strictly between -90 and 90 are
// not used. 0; RC_REPROJECT when the chart must be re-projected first; RC_BAD_ARGUMENT with fewer than 3 usable
// reference points or a null chart; RC_MALFORMED when they lie on one line or a fit fails; RC_NO_MEMORY out of
// memory.
int BSBCalcEnv(bsb_chart_st *chart);

// Grows every slot that has entries and whose capacity is not above largest to largest + 1
// entries (new ones zero); counts stay. 0; RC_BAD_ARGUMENT for null; RC_NO_MEMORY out of memory.
int BSBResizePalettes(bsb_chart_st *chart, int largest);

// Derives the night slot from the RGB slot when the chart has no "NGT/" entries, or adjusts
// the NOAA night entries. 0; RC_BAD_ARGUMENT for null; RC_NO_MEMORY out of memory.
int BSBMakeNightPalette(bsb_chart_st *chart);

// Chooses the palette slot for the settings' display palette (null settings: day) unless it
// is already chosen for it and force is 0. 0; RC_BAD_ARGUMENT for a null chart.
int BSBSetRows(bsb_chart_st *chart, conf_st *conf, int force);

// ---- Loading, rows and drawing ----

// Loads the chart file into a new chart record attached to the cell (cell->bsb): add mode
// (BSB_LOAD_ADD) describes the cell (and checks every row: a file whose rows are missing or
// unreadable is still described, its cell marked CELL_DAMAGED and a warning logged), show mode (BSB_LOAD_SHOW) decodes every row (with
// BSB_LOAD_LAZY: checks every row with the same codes and keeps the file for BSBRowRuns). The record
// stays attached whether or not the load succeeds; the caller releases it with BSBFree and
// free. RC_BAD_ARGUMENT for a callback without status record, a missing path, cell or cell database;
// RC_EXISTS when the cell already holds a chart; RC_FILE file errors; RC_MALFORMED malformed; RC_TOO_LARGE too large;
// RC_NOTHING not a chart; RC_REPROJECT needs re-projection; RC_NO_MEMORY out of memory.
int BSBCellLoad2(const char *path, area_info_st *cell, int load_flags, cell_status_fn status_fn,
                 cell_status_st *status);

// Decodes every row of the file into the cell's chart record and stores the largest colour
// index found. 0; RC_BAD_ARGUMENT for a null argument or a cell without chart record; RC_MALFORMED for a bad row
// index or row (logged; rows decoded so far stay); RC_TOO_LARGE a chart too large; RC_NO_MEMORY out of memory.
int BSBLoadData(area_info_st *cell, const uint8_t *data, size_t length, int *largest);

// The runs of a row below rows_loaded (decoding it first after a lazy load; safe from several
// threads) and their count (*count). Null for a row outside, not decoded, or out of memory.
const bsb_rgbrl_st *BSBRowRuns(const bsb_chart_st *chart, int row, int *count);

// Frees everything the record holds and zero-fills it (the record itself stays the caller's).
// 0; RC_BAD_ARGUMENT for null.
int BSBFree(bsb_chart_st *chart);

// Writes the colour index of every pixel p of the row with first <= p <= last (and p below
// the width) into buffer[p]. 0; RC_BAD_ARGUMENT when the row is not decoded or an argument is null.
int BSBFetchRowIDX(int row, int first, int last, uint8_t *buffer, const bsb_chart_st *chart);

// Writes the chart window of ww x wh chart pixels with its top left at (wx0, wy0) as a picture of
// iw x ih ARGB32 words (rows of stride words) in the chosen palette slot. sx and sy are chart
// pixels per picture pixel: both 1 (then iw == ww and ih == wh) writes each chart pixel's colour
// and leaves words of undecoded rows as they are; otherwise the window is shrunk with the palette
// chart's sharpened tent filter (bscale_bl_bsb with factors 1 / sx and 1 / sy, undecoded pixels
// counting as 0). 0; RC_BAD_ARGUMENT for a missing argument, a window outside the chart or sizes that do not
// fit; RC_NO_MEMORY out of memory.
int BSBDrawWindow(const bsb_chart_st *chart, int wx0, int wy0, int ww, int wh, double sx, double sy,
                  uint32_t *out, int iw, int ih, size_t stride);

// Threads that check and decode a chart's rows at load and write one chart picture, shrunk or at
// scale 1 (BSBDrawWindow, tiles), each a band of rows, the caller's thread being one of them; the
// call returns when every band is done. By default the CPUs this process may use, at most
// BSB_DEFAULT_DRAW_THREADS.
#define BSB_DEFAULT_DRAW_THREADS 4
#define BSB_MAX_DRAW_THREADS 16
#define BSB_MIN_BAND_ROWS 32    // output rows of a picture a thread shrinks, at least
#define BSB_MIN_CHECK_ROWS 512  // rows of the file a thread checks at load, at least
// Sets the thread count for the whole process (0 returns to the default). 0; RC_BAD_ARGUMENT outside 0 ..
// BSB_MAX_DRAW_THREADS.
int BSBSetDrawThreads(int n);
// The thread count in use.
int BSBDrawThreads(void);

// The cairo filter (a cairo_filter_t) for drawing a chart picture through the pattern matrix t
// (tile pixel to picture pixel, as x' = a x + b y + c, y' = d x + e y + f). A picture shrunk
// along the view's axes is sampled fast; a mapping without rotation whose scale lies between
// 0.5 and 1.01 along both axes (scale 1, or enlarging up to twice) bilinearly; every other one
// with the sharp kernel.
int BSBPatternFilter(const trans_st *t, int shrunk_aligned);

// ---- Reused memory ----
// Large pictures and chart data come and go with every screen; memory the process touches for
// the first time costs far more than reusing a block. Blocks given back are kept (up to a bound)
// for the next request of about their size. Safe from any thread.

// A block of at least bytes (not zeroed) and its real size (*size). Null when out of memory.
void *BSBBlockGet(size_t bytes, size_t *size);

// Gives a block from BSBBlockGet back (size as returned): kept for reuse, or freed. Null is ignored.
void BSBBlockPut(void *block, size_t size);

// A zero-filled ARGB32 image surface of w x h pixels on a reused block, which goes back when
// the surface is destroyed. Its status says whether it could be made (as cairo_image_surface_create's).
cairo_surface_t *BSBSurfaceCreate(int w, int h);

// The same, its words left as they were unless clear is set: for a picture painted whole.
cairo_surface_t *BSBSurfaceCreateFor(int w, int h, int clear);

// Packs one row of width colour indices into a new run array (*runs, freed by the caller) and
// stores the run count. 0; RC_BAD_ARGUMENT for a missing argument; RC_NO_MEMORY out of memory.
int BSBPackRow(const uint8_t *indices, bsb_rgbrl_st **runs, int *count, const bsb_chart_st *chart);

// Prepares view_poly for the grid, choosing the palette again first when the settings'
// display palette changed (settings may be null). 0; RC_BAD_ARGUMENT for a null chart or grid; RC_NO_MEMORY out of
// memory.
int BSBGridTransform(bsb_chart_st *chart, grid_st *grid, conf_st *conf);

// Draws the cell's chart (or its outline) on the tile, every part whose box meets the given
// Mercator box (null: the tile's envelope). 0; RC_BAD_ARGUMENT for a missing tile surface, settings or grid;
// RC_NO_MEMORY out of memory; the code of a failed clip or outline.
int BSBTileDraw(tile_st *tile, area_info_st *cell, gt_envelope_st *box);

// Sets the cell's cover to the chart's part polygons (Mercator plane, one ring per part) and
// CELL_COVER_KNOWN. 0; RC_BAD_ARGUMENT without a loaded chart; RC_EXISTS when the cover is already known; else
// the polygon code.
int BSBCellGetCover(area_info_st *cell);

// Logs the chart's row and run statistics at debug level. 0; RC_BAD_ARGUMENT for null.
int BSBStat(const bsb_chart_st *chart);

// ---- Re-projection and writing (the re-projecting writer implements these) ----

// Re-projects a non-Mercator chart with decoded rows onto a Mercator grid through its
// polynomials into a new chart record (*out, released with BSBFree and free).
int BSBReproject(bsb_chart_st *source, bsb_chart_st **out, cell_status_fn status_fn,
                 cell_status_st *status);

// Writes the chart as a KAP file at path, replacing any file of that name.
int BSBCellSave(bsb_chart_st *chart, const char *path);

#endif
