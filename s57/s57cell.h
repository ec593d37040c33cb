// Vector cells: set-up and display priorities, the loaded cell record and its loading, cell names, coverage and scale flags, transforms and object draw records.
#ifndef NAUTIVA_S57_S57CELL_H
#define NAUTIVA_S57_S57CELL_H

#include <pthread.h>
#include <stdint.h>

#include "base/geom.h"
#include "base/trans.h"
#include "charts/records.h"
#include "s57/ogr_feature.h"
#include "s57/ogr_geometry.h"

struct grid_st;          // view grid (charts/grid.h)
struct navaid_table_st;  // navigation aids of a loaded cell (s57/navaid.h)

// ---- The vector side's lock ----
// The class definitions shared by all cells grow while a cell is read and have no lock of their
// own, and creating or deleting an object touches its shared definition. So reading, loading,
// transforming, drawing and freeing a vector cell, the object query and navigation-aid
// activation all run under this one lock. It is recursive: each of those operations takes it
// itself, and a caller may hold it around a sequence of them. It is always taken last: never
// take a chart database or loader lock while holding it. Never hold it where only the chart
// database's list or data lock is meant.
extern pthread_mutex_t s57_lock;
void S57Lock(void);
void S57Unlock(void);

// Holds the vector side's lock for a scope.
struct S57LockGuard {
  S57LockGuard() { S57Lock(); }
  ~S57LockGuard() { S57Unlock(); }
  S57LockGuard(const S57LockGuard &) = delete;
  S57LockGuard &operator=(const S57LockGuard &) = delete;
};

// ---- Display priorities ----
#define S57_PRIO_CLASSES 23000  // entries of ArrObjPriority: class codes 0..22999
#define S57_PRIO_DEFAULT 6      // bucket of a class not listed
#define S57_PRIO_BUCKETS 12     // draw buckets 0..11, drawn in that order
#define S57_NAVAID_BUCKET 12    // point navigation aids, drawn by the navaid layer only
#define S57_LOAD_BUCKETS 13     // buckets filled while loading

// One row of the built-in priority list; the list ends with class code -1.
struct s57_obj_prio_st {
  int objl;
  int prio;
};
extern const s57_obj_prio_st s57_obj_prio_array[];

// The draw bucket of each class code; null before S57PrioInit and after S57PrioFree.
extern int *ArrObjPriority;

// Bucket of a class code: ArrObjPriority's entry, the default for a code out of range or
// before set-up.
int S57ObjPriority(int objl);

// Set-up of the whole vector side (Mini-XML wrap margin, magnetic model, priorities, catalogue,
// print schema, chart palettes, fonts of the folder, symbol atlases, instrument palettes,
// information atlases, in that order). The first failing step's code is returned and nothing
// made so far is released (S57Cleanup copes with any partial state). GUI thread, once, before
// any loader or view runs.
int S57Init(const char *app_path);

// The part of S57Init that drawing charts in one chart palette (0 to 2) needs, for the tools:
// the priorities, the catalogue, the chart palettes, the fonts and that palette's symbol
// atlases; no magnetic model, print schema or instrument palettes. As S57Init otherwise (RC_BAD_ARGUMENT also
// for a palette outside 0 to 2).
int S57InitDrawing(const char *app_path, int palette);

// Releases everything S57Init made, tolerating what was never made. 0.
int S57Cleanup(void);

// Allocates and fills ArrObjPriority. 0; RC_BAD_ARGUMENT when it already exists (left untouched); RC_NO_MEMORY.
int S57PrioInit(void);
// Frees ArrObjPriority (when present). 0.
int S57PrioFree(void);
// Creates pRegistrar with the built-in catalogue. 0; RC_BAD_ARGUMENT when it cannot be loaded (message on
// standard error, pRegistrar null).
int S57InitLoad(void);
// Deletes pRegistrar (when present). 0.
int S57FreeLoad(void);

// ---- Object draw record ----
#define S57OI_LABEL_SYMBOL 0x1   // symbol shown at the label point of a non-point object
#define S57OI_HAZARD 0x2         // depth hazard: obstruction, rock, wreck
#define S57OI_SYMBOL_DRAWN 0x4   // its symbol was drawn
#define S57OI_SYMBOL_LABEL 0x8   // its symbol is drawn only together with a label
#define S57OI_LABEL_OFFSET 0x10  // label_dx, label_dy are set
#define S57OI_LABEL_PLACED 0x20  // a label was placed
#define S57OI_NO_ANCHOR 0x40     // no label point can be found

// Draw record of one object of a loaded cell, for the current view grid. Owns no memory.
struct s57_obj_info_st {
  int32_t flags;        // S57OI_* bits
  int32_t symbol;       // chart symbol id, 0 none
  gt_envelope_st env;   // pixel envelope {minx, miny, maxx, maxy}
  int32_t scamin;       // cached SCAMIN: 0 not read yet, -1 absent
  int32_t scamax;       // cached SCAMAX, same convention
  double radius;        // anchor-berth radius in pixels: 0 not computed, -1 none
  int16_t label_kind;   // 0 no label, 1..9
  int16_t label_dx;     // label offset in pixels
  int16_t label_dy;
  int32_t label_attr;   // field index of the label text, -1 none
  int32_t second_attr;  // field index of a second value (clearance, seabed), -1 none
  int32_t name_attr;    // field index of the name beside a clearance, -1 none
  int32_t label_x;      // label anchor in pixels, y already negated for drawing
  int32_t label_y;
  double label_pt[3];   // cached label point x, y and the area's size; 0 not computed
};

// ---- Loaded cell record ----
#define AREA_MERCATOR 0x1  // area_st.flags: geometries are in Mercator radians

// The loaded data of one vector or text cell. Allocated zero-filled by S57CellLoad (or the text
// cell loader), emptied by S57CellFree, freed by the chart database's CellInfoFreeData.
struct area_st {
  uint8_t flags;                   // AREA_* bits
  int32_t count;                   // objects
  int32_t capacity;                // entries allocated in objects
  s57::OGRFeature **objects;       // reading order, then one null entry
  s57::OGRGeometry **geometries;   // pixel copies for the current grid, count + 1 entries; null before the first grid transform
  int32_t *draw_order;             // object indexes, bucket 0 first, bucket 11 last
  int32_t draw_count;
  s57::OGREnvelope env;            // Mercator radians: union of the M_COVR objects with CATCOV 1
  s57::OGREnvelope *obj_env;       // each object's own geometry's box, count entries, kept by S57CellTransform; may be null
  s57::OGREnvelope px_env;         // the same in pixels of the current grid
  s57_obj_info_st *info;           // one per object; null before the first grid transform
  navaid_table_st *navaids;        // the cell's navigation aids, null for none
  int32_t *coverage;               // indexes of the M_COVR objects, reading order
  int32_t coverage_count;
  const char *name;                // borrowed from the cell record
  const char *path;                // borrowed from the cell record
  int32_t marsys;                  // buoyage system: 1 IALA A, 2 IALA B
  int32_t depth_unit;              // 1: metres
  int32_t distance_unit;           // 4: metres
};

// Buoyage votes of a cell's lateral marks, with the cached field indexes (-1: not looked up yet).
struct s57_marsys_votes_st {
  int32_t iala_a;
  int32_t iala_b;
  int32_t bcn_catlam, bcn_colour, bcn_shape;  // BCNLAT: CATLAM, COLOUR, BCNSHP
  int32_t boy_catlam, boy_colour, boy_shape;  // BOYLAT: CATLAM, COLOUR, BOYSHP
};

// Flag bits of area_info_st set by loading.
#define S57_CELL_DATA CELL_TYPE_S57         // vector data present
#define S57_CELL_1I 0x400u                  // the cell name begins with "1I"
#define S57_CELL_BEYOND CELL_S57_RESERVED   // the data reach beyond the declared coverage
#define S57_LOAD_COVER 0x1                  // S57CellLoad mode: coverage scan

// Loads the cell at path into cell->s57: in coverage-scan mode (S57_LOAD_COVER) only what the
// chart database indexes (name, title, scale, boxes, envelope, label point, file count), else
// every object with its updates in draw order with its navigation aids, in Mercator radians.
// 0; RC_BAD_ARGUMENT null argument or the file cannot be examined; RC_EXISTS already loaded; RC_NO_MEMORY; RC_MALFORMED not a base
// cell, not plain ISO 8211, invalid data or beyond 89 degrees of latitude; RC_FILE the file cannot
// be opened; or a failing step's code. On failure the loaded data is released again.
int S57CellLoad(const char *path, area_info_st *cell, int mode);

// Releases everything the area holds and clears it; the record itself stays the caller's.
// 0; RC_BAD_ARGUMENT for null.
int S57CellFree(area_st *area);

// Frees the cell's loaded vector data (S57CellFree, then the record) and sets trans_epoch to 0,
// as the chart database's CellInfoFreeData does for a cell without raster data; the vector side
// calls this so that its users need not link the whole database. 0; RC_BAD_ARGUMENT for null.
int S57CellFreeData(area_info_st *cell);

// Points the loaded data's borrowed name and path and its navigation aids' cell at this record,
// after the data moved from another record (a copy it was loaded into). 0; RC_BAD_ARGUMENT null or no data.
int S57CellRebind(area_info_st *cell);

// Adds a BCNLAT or BOYLAT object's buoyage vote. 0; RC_BAD_ARGUMENT for a null argument.
int S57GuessMarsys(s57::OGRFeature *object, s57::OGRFeatureDefn *defn, s57_marsys_votes_st *votes);

// Delete count members (null entries skipped), then free the array. 0.
int S57GeoArrFree(s57::OGRGeometry **array, int count);
int S57ObjArrFree(s57::OGRFeature **array, int count);

// ---- Cell names, titles, coverage and scale flags ----

// Scale flags (S57CellGetScaleFlags), read by the drawers together with the display flags.
#define S57SF_OUTLINE 0x1          // drawn as an outline only
#define S57SF_NO_LABEL_SYMBOLS 0x2 // no symbols at label points of areas and lines
#define S57SF_NO_NAMES 0x4         // no name labels of kind 1, no clearance labels
#define S57SF_INFO_AREAS 0x80      // information areas hidden
#define S57SF_ROUTEING 0x100       // routeing objects hidden
#define S57SF_NO_NAVAIDS 0x200     // the cell's navigation aids are not queued
#define S57SF_HAZARDS_ONLY 0x400   // point symbols only for depth hazards
#define S57SF_NO_OBSTRN 0x800      // point obstructions, rocks and wrecks hidden
#define S57SF_NO_OUTLINE 0x1000    // the outline drawer draws nothing
#define S57SF_NO_ELEVATION 0x2000  // no elevation labels
#define S57SF_NO_CELL_NAME 0x4000  // outlines carry no cell name
#define S57SF_NOT_DRAWN 0x8000     // with 0x1: the chart database skips the grid transform
#define S57SF_NO_SEABED 0x20000    // sand waves and weed hidden, no seabed and turbulence labels

// Name of a base cell file: the text after the last '/' (else the last '\\', else the path)
// must be at least 5 characters and end in ".000". Stores the separator (null when none) in
// *sep and the name without ".000", cut to size - 1 characters, in name (when given). 0;
// RC_MALFORMED another name; RC_BAD_ARGUMENT null path.
int S57CellPath2Name(const char *path, const char **sep, char *name, int size);

// 0 when the file's modification time equals cell->file_time, RC_CHANGED when not (both clear
// CELL_FILE_MISSING); RC_NOT_FOUND and CELL_FILE_MISSING set when it cannot be examined; RC_BAD_ARGUMENT null.
int S57CellVerify(const char *path, area_info_st *cell);

// May take the cell's title from the publication text file folder/file. 0; RC_BAD_ARGUMENT null argument;
// RC_FILE the file cannot be opened. The file name must be bare (no path, not "." or "..").
int S57auxCellLoadDesc(area_info_st *cell, const char *folder, const char *file);

// The cell's coverage polygon (Mercator radians) from its coverage objects, or from its first
// box when its data reach beyond the coverage; sets CELL_COVER_KNOWN. 0; RC_BAD_ARGUMENT no record or data
// (or no box); RC_EXISTS already known; RC_NO_MEMORY; or the conversion's code.
int S57CellGetCover(area_info_st *cell);

// Scale flags for the cell's grid. Caches the latitude factor. 0 for a null record or no grid.
int S57CellGetScaleFlags(area_info_st *cell);

// 1 when the object is outside its SCAMIN/SCAMAX range for the cell's grid scale, 0 inside
// (values cached in info); RC_BAD_ARGUMENT no record, no grid or no object.
int auxObjOutOfScale(s57::OGRFeature *object, s57::OGRFeatureDefn *defn, s57_obj_info_st *info,
                     area_info_st *cell);

// 1 for the base-area classes DEPARE, DRGARE, FLODOC, HULKES, LNDARE, UNSARE, else 0.
int S57ObjIsCatOne(int objl);

// 1 when the envelope {minx, miny, maxx, maxy} is narrower than 4 and lower than 4 pixels.
int auxIsTooShort(const gt_envelope_st *env);
// "%d:%d", or "%c%d:%c%d" with 'N'/'n' negating the following number. 0; RC_BAD_ARGUMENT no match.
int auxTileStr2Grid(const char *text, int *a, int *b);
// File name of a cached tile picture into out (size bytes). 0; RC_BAD_ARGUMENT null argument.
int S57Cell2Fname(char *out, int size, const char *folder, int level, int gx, int gy, int col, int row,
                  const char *name);
// misc_hash over the 16 bytes of two doubles, seed 0.
uint32_t PointHash(double x, double y);
int auxPrintSupport(void);
int auxInitSupport(void);

// ---- Transforms and envelopes ----

// Converts the area's geometries: with copies into the pixel copies (made when missing, draw
// records cleared, envelopes computed), else in place; to Mercator only once (AREA_MERCATOR);
// then through trans when given. 0; RC_BAD_ARGUMENT null area; RC_NO_MEMORY (objects untouched).
int S57CellTransform(area_st *area, int copies, int to_mercator, const trans_st *trans);

// Converts each object's geometry (or its copy, cloned on first use, when copies is given).
// Points, lines (z kept), polygons and multipoints; other kinds left alone. Non-finite results
// are stored as NaN and never reach the drawers' integer conversions (the drawers skip them).
// 0; RC_BAD_ARGUMENT null objects; RC_NO_MEMORY a copy cannot be made.
int S57ObjArrTransform(s57::OGRFeature **objects, s57::OGRGeometry **copies, int count, int to_mercator,
                       const trans_st *trans);

// Each object's envelope into its draw record (when given); out is the union of the M_COVR
// objects with CATCOV 1. 0; RC_BAD_ARGUMENT null objects or output.
int S57ObjArrEnvelope(s57::OGRFeature **objects, s57::OGRGeometry **copies, int count, s57::OGREnvelope *out,
                      s57_obj_info_st *info);

// Pixel copies, draw records and navigation-aid pixel positions for the grid. 0; RC_BAD_ARGUMENT null
// argument; the transform's failure code.
int S57GridTransformCell(area_st *area, grid_st *grid);

// Widens env {minx, miny, maxx, maxy} by other (an all-zero env becomes other). 0; RC_BAD_ARGUMENT null.
int EnvelopeMergeOGR(gt_envelope_st *env, const s57::OGREnvelope *other);

// A draw record owns nothing: 0; RC_BAD_ARGUMENT null.
int S57ObjInfoFree(s57_obj_info_st *info);
// Clears what a grid transform clears. 0; RC_BAD_ARGUMENT null.
int S57ObjInfoClear(s57_obj_info_st *info);

#endif
