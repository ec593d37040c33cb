// Rules of the chart manager's two lists without a window: the rows of a package, row texts, sorting, search, package order, the download page's rows by filter and its total size.
#ifndef NAUTIVA_UIRULES_CHARTRULES_H
#define NAUTIVA_UIRULES_CHARTRULES_H

#include <stddef.h>
#include <stdint.h>

#include "base/geom.h"

struct area_info_st;
struct cell_mgr_st;
struct conf_st;
struct enc_entry_st;
struct enc_list_st;

// ---- the chart list: rows hold a cell index in the low 28 bits and a mark ----
#define CHARTROW_INDEX 0x0fffffffu
#define CHARTROW_MARK 0x10000000u  // carries a selection through a sort; a search match

// ---- the download list: the selection mark in an entry's flag word ----
#define ENCROW_MARK 0x10000u

// Filters of the download page.
#define ENCFILTER_ALL 0
#define ENCFILTER_AREA 1
#define ENCFILTER_INSTALLED 2

// Sort state of a list: column (-1 none) and direction (0 ascending, 1 descending).
struct list_sort_st {
  int32_t column;
  int32_t desc;
};

// The rows of the package list's selection: choice 0 ("All") every cell in database order, above
// 0 the members of the package named package in member order, below 0 none. *rows := new array
// (caller frees; null when there are none), *count. 0 (a package that is gone or empty has no
// rows); RC_NO_MEMORY out of memory; RC_BAD_ARGUMENT for null arguments.
int ChartListRows(cell_mgr_st *db, int choice, const char *package, uint32_t **rows, int *count);

// The text of a chart list row's column into buf (n bytes, always terminated): empty for a row
// naming no cell and for an unknown column. Coordinates in conf's position style.
void ChartListText(cell_mgr_st *db, const conf_st *conf, uint32_t row, int column, char *buf, int n);

// The column and direction a sort uses, updating the state: keep re-applies the state (an unset
// state sorts by column ascending without recording it); a header click toggles the direction of
// the same column or makes another column the sort column, ascending. Sets *desc.
int ChartListSortColumn(list_sort_st *state, int column, bool keep, int *desc);

// Sorts rows (stable) by the column's comparison. 0; 1 when the column has none ("Format",
// "Status" or unknown: the rows stay); RC_NO_MEMORY out of memory.
int ChartListSortRows(cell_mgr_st *db, uint32_t *rows, int count, int column, int desc);

// Marks the rows whose cell name (by 0) or title (by 1; the name without one) holds text, ignoring
// case; clears the mark of the other rows whose cell exists (all of them for a null or empty
// text). The number of matches; *first := the first matching row or -1.
int ChartListSearch(cell_mgr_st *db, uint32_t *rows, int count, int by, const char *text, int *first);

// True when a search should beep: text given, nothing matched, and longer than last time.
bool ChartListSearchBeeps(int matches, size_t length, size_t previous);

// New array (caller frees) of the package indexes sorted by name ignoring case (stable); *count
// their number. Null with *count 0 when there are none or memory is short (*count -1).
int32_t *ChartListPackageOrder(cell_mgr_st *db, int *count);

// Where a double click centres the chart: the label position when both of its coordinates differ
// from 0, else the middle of the coverage box.
void ChartListCellCentre(const area_info_st *cell, double *lon, double *lat);

// The text of a download list row's column into buf: empty for a null entry or unknown column.
void EncListText(const enc_entry_st *entry, const conf_st *conf, int column, char *buf, int n);

// The colour of a download row: 1 red (cancelled or out of date), 2 blue (current), 0 default.
int EncListColour(const enc_entry_st *entry);

// Sorts the entries (quicksort, not stable) by the download list's column. 0; 1 for a column
// without comparison; RC_NO_MEMORY.
int EncListSortRows(enc_entry_st **rows, int count, int column, int desc);

// The entries the download page lists for a filter, in catalogue order, leaving out the ones
// cancelled in the catalogue and not installed: all; those with a box meeting area (edges
// touching included); or, after matching the whole list against db, the current and out-of-date
// ones. *rows := new array (caller frees; may be null when none), *count. 0; RC_NOT_FOUND the list is
// not loaded; RC_NO_MEMORY; RC_BAD_ARGUMENT.
int EncListCollect(enc_list_st *list, cell_mgr_st *db, int filter, const gt_envelope_st *area, enc_entry_st ***rows,
                   int *count);

// The "Total Size:" text of a selection of sum bytes (64-bit; unknown: an entry has no size;
// selected: any row is selected) into buf; empty with nothing selected.
void EncTotalText(uint64_t sum, int unknown, int selected, char *buf, int n);

#endif
