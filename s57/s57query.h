// Object query: which chart objects lie at a point of a vector cell, as text records or as one HTML page; the HTML pages of a raster chart and of a position without chart.
#ifndef NAUTIVA_S57_S57QUERY_H
#define NAUTIVA_S57_S57QUERY_H

#include <stdint.h>

#include "base/conf.h"
#include "base/misc.h"
#include "base/sort.h"
#include "charts/grid.h"
#include "charts/records.h"

struct area_st;  // loaded vector cell data (s57/s57cell.h)

// obj_print_st.flags / attr_print_st.flags
#define OPRINT_OWN_NAME 0x1u  // owns its (class) name
#define OPRINT_SUB 0x10u      // belongs to the navigation aid printed before it
// obj_html_st.flags
#define OHTML_SUB 0x2u        // belongs to the navigation aid printed before it
// oset_print_st.flags
#define OSET_TOO_LONG 0x1u    // the page did not fit the 16-bit text buffer: page holds a notice

// One attribute of a text record.
struct attr_print_st {
  uint32_t flags;  // OPRINT_OWN_NAME
  char *name;      // catalogue name, "RCID" or "ARRID"
  char *value;     // owned: the formatter's text
};

// One object in text mode.
struct obj_print_st {
  uint32_t flags;        // OPRINT_* bits
  int32_t geom_kind;     // 1 point, 2 line, 3 area
  char *class_name;      // catalogue description of the class
  attr_print_st *pairs;  // owned, in field order
  int32_t pair_count;
};

// One object in HTML mode.
struct obj_html_st {
  uint32_t flags;     // OHTML_SUB
  astr_st text;       // the object's HTML block
  int32_t priority;   // from the print schema, or the priority of its navigation aid
  int32_t repeat;     // 1, plus 1 for each identical block merged into it
};

// The result of a query; allocated zero-filled, owned by the caller, emptied by
// S57FreeObjSetPrint.
struct oset_print_st {
  obj_set_st objs;   // obj_print_st, sorted by auxOSetCMP (text mode)
  obj_set_st htmls;  // obj_html_st, sorted by auxOHtmlCMP (HTML mode)
  astr_st page;      // the whole HTML page; empty in text mode
  char *pub_link;    // owned or null: link to the cell's publication text (M_NPUB)
  uint32_t flags;    // OSET_* bits
};

// Comparators of the two record sets (existing, new).
int auxOSetCMP(const void *existing, const void *added, void *context);
int auxOHtmlCMP(const void *existing, const void *added, void *context);

// The objects of the cell's loaded data at the point (degrees). flag 1: HTML page. The caller
// holds a reference on the cell; the query takes the vector side's lock while it reads the
// cell. Null when the cell, settings or grid is null, the cell has no loaded data, or memory
// runs out.
oset_print_st *S57QueryLL(area_info_st *cell, conf_st *conf, grid_st *grid, int flag, double lon,
                          double lat);

// The same as S57QueryLL with the envelope prefilter switched off or on (prefilter 0: every
// object's geometry is tested). Results are identical; used to measure the prefilter.
oset_print_st *S57QueryLLEx(area_info_st *cell, conf_st *conf, grid_st *grid, int flag, double lon,
                            double lat, int prefilter);

// HTML page of a raster chart: name, depth units and soundings datum. Null unless flag 1 is set,
// settings are given and the cell has a loaded raster chart, or when memory runs out.
oset_print_st *BSBQueryLL(area_info_st *cell, conf_st *conf, grid_st *grid, int flag, double lon,
                          double lat);

// HTML page "No Chart" at the position. Null unless flag 1 is set and settings are given.
oset_print_st *CellQueryEmpty(conf_st *conf, int flag, double lon, double lat);

// Hit test of one object at the Mercator point with a tolerance (Mercator radians). 1 hit, 0
// miss; RC_BAD_ARGUMENT when the area or object is missing; RC_NOT_FOUND without geometry.
int S57ObjWantPrint(int index, area_st *area, double x, double y, double tolerance);

// Adds a text record of the object. sub 1 marks it as part of the navigation aid before it.
// 0; RC_BAD_ARGUMENT for a null argument, missing object, other geometry or unknown class; RC_NOT_FOUND without
// geometry or fields; RC_NO_MEMORY out of memory.
int S57ObjPrint(int index, area_st *area, conf_st *conf, int sub, oset_print_st *result);

// Adds an HTML block of the object. prio (optional) holds the group priority in and the block's
// priority out. 0; RC_BAD_ARGUMENT for a null argument, missing object or unknown class; RC_NOT_FOUND without geometry
// or schema entry; RC_NO_MEMORY out of memory.
int S57ObjPrintHtml(int index, area_st *area, conf_st *conf, int sub, oset_print_st *result,
                    int *prio);

// Writes the page from the HTML records. 0; RC_BAD_ARGUMENT when conf or result is null; RC_TOO_LARGE when the page
// would not fit the 16-bit text buffer: the page then holds a short notice instead and the
// result has OSET_TOO_LONG.
int S57QueryCombineHtml(area_st *area, conf_st *conf, oset_print_st *result, double lon, double lat);

// Frees what the result holds and zero-fills it (the record stays the caller's). 0; RC_BAD_ARGUMENT for null.
int S57FreeObjSetPrint(oset_print_st *result);
int S57FreeObjPrint(obj_print_st *record);
int S57FreeObjHtml(obj_html_st *record);
int S57FreeAttrPrint(attr_print_st *pair);

#endif
