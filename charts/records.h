// Chart, image and tile records: the chart cell, the image chart with its reference points, the map tile with its layer entries, and the status callback of long chart operations.
#ifndef NAUTIVA_CHARTS_RECORDS_H
#define NAUTIVA_CHARTS_RECORDS_H

#include <cairo.h>
#include <stdint.h>

#include "base/geom.h"
#include "base/sort.h"
#include "base/trans.h"

struct conf_st;        // settings (main window)
struct grid_st;        // view grid (charts/grid.h)
struct cell_mgr_st;    // chart database
struct package_st;     // named group of cells (chart database)
struct area_st;        // loaded vector cell data (vector chart side)
struct bsb_chart_st;   // loaded raster chart data (raster reader)
struct poi_cell_st;    // cell of points of interest

// ---- Chart types: the low five bits of a chart record's flag word ----
#define CELL_TYPE_MASK 0x1fu
#define CELL_TYPE_TEXT 0x1u    // built-in text cell (the world map)
#define CELL_TYPE_RSV2 0x2u    // reserved: stored and compared, never set
#define CELL_TYPE_BSB 0x4u     // raster chart (BSB/KAP)
#define CELL_TYPE_RSV8 0x8u    // reserved: stored and compared, never set
#define CELL_TYPE_S57 0x10u    // vector cell (S-57)

// ---- Other bits of area_info_st.flags ----
#define CELL_HIDDEN 0x100u          // not drawn, not offered by the single-cell point query
#define CELL_CONVERTED 0x200u       // a re-projected copy at conv_path belongs to the database
#define CELL_OWN_TITLE 0x400u       // the title comes from the chart; offered titles are ignored
#define CELL_S57_RESERVED 0x10000u  // kept for the vector chart code
#define CELL_LOAD_FAILED 0x20000u   // reading the chart's data failed; tile selection skips it
#define CELL_DAMAGED 0x40000u       // rows of the raster chart's file are missing or unreadable
#define CELL_COVER_KNOWN 0x100000u  // cover holds the cover polygon
#define CELL_FILE_MISSING 0x200000u // the chart file was not found or cannot be opened
#define CELL_STORED_MASK 0xfffffu   // bits kept in the chart index; the rest is run-time state

// One intrusive doubly linked membership: the next element, and the address of the pointer that
// points at this element (the list head or the previous element's next field); both null while
// the element is not in the list.
struct area_info_st;
struct cell_link_st {
  area_info_st *next;
  area_info_st **prev_link;
};

// One chart cell. Allocated zero-filled by its owner (the chart database, or a reader's caller);
// strings and arrays marked "owned" are malloc'ed and belong to the record.
struct area_info_st {
  uint32_t flags;             // type bits and the CELL_* bits above
  char name[20];              // at most 16 characters; compared without regard to case
  char *path;                 // owned: the chart file as added
  char *title;                // owned or null; null: the name serves as title
  char *conv_path;            // owned or null: the re-projected copy (CELL_CONVERTED)
  char alt_name[20];          // at most 16 characters: the cell name as the vector reader first read it
  int32_t update_count;       // update files the vector reader found beside the base cell
  uint64_t file_time;         // modification time (seconds) of the chart file when last read
  uint64_t issue_date;        // time stamp of the download-list entry it came from; 0 when none
  gt_envelope_st env;         // degrees (west, south, east, north): union of envs
  gt_envelope_st *envs;       // owned: the parts of the cell (several across the date line)
  int32_t env_count;          // entries in envs
  int32_t scale;              // scale denominator
  double label_x, label_y;    // label position set by the chart reader
  package_st *package;        // the cell's package or null
  char *package_name;         // owned or null
  area_st *s57;               // loaded vector data or null
  bsb_chart_st *bsb;          // loaded raster data or null
  double lat_factor;          // lat2Scale(grid ref_lat) / lat2Scale(middle latitude); 0 until computed
  int32_t scale_flags;        // scale flags computed for the tile being drawn
  gt_polygon_st cover;        // Mercator radians, outer ring first (CELL_COVER_KNOWN)
  conf_st *conf;              // settings
  grid_st *grid;              // view grid the data was last prepared for
  cell_mgr_st *db;            // owning database; null for built-in cells
  uint32_t trans_epoch;       // loader grid epoch of the last transform; 0 after load or free
  int32_t index;              // position in the cell table; -1 while not in it
  int32_t ref_count;          // references held by tiles and readers
  cell_link_st loaded;        // loaded list
  cell_link_st deleted;       // deleted list
  cell_link_st hash;          // name hash chain
  cell_link_st members;       // package member list
  int32_t release_stamp;      // release pass in which the cell was last seen referenced
};

// ---- Image charts ----

// One reference point: the position in degrees and the picture pixel, (0, 0) the top-left corner,
// y growing downwards.
struct img_ref_st {
  double lon;
  double lat;
  double px;
  double py;
};

#define IMG_DELETED 0x1u       // out of the image table; freed when no longer referenced
#define IMG_CLIP_OUTLINE 0x2u  // the picture is drawn only inside its outline
#define IMG_FILE_MISSING 0x4u  // the picture file is missing or unreadable
#define IMG_FILE_OWNED 0x8u    // the picture file belongs to the database, deleted with the record
#define IMG_STORED_MASK 0xau   // bits kept in the image index

#define IMG_TYPE_PNG 1
#define IMG_TYPE_JPEG 2

// One image chart. Allocated zero-filled by its owner; path, file_name, note, refs, outline,
// view_poly, surface and pixels belong to the record.
struct img_info_st {
  uint32_t flags;             // IMG_* bits
  int32_t type;               // IMG_TYPE_PNG or IMG_TYPE_JPEG from the file header
  char *path;                 // the picture file
  char *file_name;            // the file-name part of path
  char *note;                 // the user's note
  int32_t width, height;      // picture size in pixels from the file header
  img_ref_st *refs;           // reference points
  int32_t ref_count;
  int32_t scale_flags;        // scale flags computed for the tile being drawn
  trans_st pix2merc;          // picture pixel -> Mercator plane
  trans_st merc2pix;          // Mercator plane -> picture pixel
  int32_t scale;              // nominal scale denominator
  double rotation;            // degrees; 0 when it rounds to a multiple of 360
  double lat_factor;          // latitude factor of the scale flags; 0 until computed
  gt_envelope_st box;         // degrees (west, south, east, north)
  gt_envelope_st merc_box;    // the same in the Mercator plane
  gt_line_st outline;         // optional outline {longitude, latitude} in degrees
  gt_line_st view_poly;       // the outline in the grid plane
  gt_envelope_st outline_box; // box of the outline's points, degrees
  conf_st *conf;
  grid_st *grid;
  cell_mgr_st *db;            // owning database; null outside one
  uint32_t epoch;             // loader grid epoch of view_poly; 0 forces a new transform
  cairo_surface_t *surface;   // decoded picture, ARGB32, rows of width * 4 bytes; null until loaded
  unsigned char *pixels;      // its pixel data
  int32_t index;              // position in the image table; -1 while out of it
  int32_t use_count;          // references held by tiles
  img_info_st *release_next;       // image release list: next record
  img_info_st **release_prev_link; // and the pointer that points at this one
};

// ---- Map tiles ----

#define TILE_NO_LOAD 0x1u      // the chart selection loads no chart data for this tile
#define TILE_INCOMPLETE 0x2u   // composition was interrupted
#define TILE_S57_MARK4 0x4u    // set by the vector chart drawer
#define TILE_VIEW_SYMBOLS 0x8u // whole-view tile, for the vector point-symbol drawer
#define TILE_VIEW_LOCK 0x10u   // whole-view tile: hold the grid lock, raise the abort counter
#define TILE_S57_MARK20 0x20u  // set by the vector chart drawer
#define TILE_WHOLE_VIEW 0x18u  // flags of the view's and the export's whole-view tile

#define LAYER_CELL 0x1u     // cell holds a chart cell
#define LAYER_IMAGE 0x2u    // image holds an image chart
#define LAYER_POI 0x4u      // poi_cell holds a POI cell
#define LAYER_REF 0x100u    // a reference on the cell, image or POI cell is held
#define LAYER_CLIP 0x200u   // clip is present

// One layer entry of a tile.
struct tile_layer_st {
  uint32_t flags;           // LAYER_* bits
  area_info_st *cell;
  img_info_st *image;
  poi_cell_st *poi_cell;
  gt_envelope_st clip;      // Mercator radians: the part of the tile this chart may cover (LAYER_CLIP)
};

// One map tile, keyed by col, row, scale and rotation. Owned by the tile loader.
struct tile_st {
  uint32_t flags;             // TILE_* bits
  cairo_surface_t *surface;   // ARGB32, width x height
  cairo_t *cr;                // the vector chart drawer's context while it draws
  int32_t col, row;           // key
  int32_t scale;              // key
  double rotation;            // key, radians
  int32_t epoch;              // the grid's epoch when composition started
  int32_t width, height;      // picture size in pixels
  double x0, y0, x1, y1;      // box in the grid plane
  gt_envelope_st env;         // the box's Mercator envelope
  tile_st *next;              // cache list: next tile
  tile_st **prev_link;        // and the pointer that points at this tile
  int32_t used;               // queue epoch of the last request, find or finish
  obj_set_st layers;          // tile_layer_st entries put on the tile by the chart selection
  obj_set_st navaids;         // pointers to navigation aids queued by the vector chart drawer
};

// ---- Status callback of long chart operations ----

#define CELL_STATUS_START 1    // total set
#define CELL_STATUS_FILE 2     // one file: path, name, total and done set; non-zero answer stops
#define CELL_STATUS_CONVERT 3  // converting (raster reader): total2 and done2
#define CELL_STATUS_INDEX 4    // the spatial index is about to be rebuilt; path and name null
#define CELL_STATUS_END 5
#define CELL_STATUS_DAMAGED 6  // a chart file is damaged (path and name set): kept marked, or left out

struct cell_status_st {
  const char *path;   // the file being processed or null
  const char *name;   // its file name or null
  int32_t total;
  int32_t done;
  int32_t total2;     // second total and done, filled by the raster reader while converting
  int32_t done2;
  void *user;         // the caller's; never touched by the chart operations
};

// Called with a CELL_STATUS_* kind; a non-zero answer to CELL_STATUS_FILE stops the run after the
// current step.
typedef int (*cell_status_fn)(int kind, cell_status_st *status);

// ---- Helpers ----

// 1 when a record with the flag word flags matches the type mask: any record when the mask's low
// five bits are 0, otherwise a record sharing a type bit with the mask; else 0.
int CellTypeMatch(uint32_t flags, uint32_t mask);

// The cell's latitude factor: lat2Scale of its grid's ref_lat over lat2Scale of the middle
// latitude of its envelope (mean of south and north). Computed on the first call and kept in
// lat_factor; later calls return the kept value. 0 for a null cell, or a cell without grid
// whose factor is not yet known (nothing stored then).
double CellInfoLatFactor(area_info_st *cell);

// The same for an image chart, from its grid and the middle latitude of its box.
double ImgInfoLatFactor(img_info_st *image);

#endif
