// Window-free rules of the POI windows: the POI list's rows, filter, sort and cells, the distance choice, the type rows of the settings window, the review checks and the progress and result texts.
#ifndef NAUTIVA_UIRULES_POIRULES_H
#define NAUTIVA_UIRULES_POIRULES_H

#include <stddef.h>
#include <stdint.h>

#include "poi/poi.h"

struct conf_st;
struct ac_review_st;

// ---- The POI list ----

#define POI_LIST_COLUMNS 5

struct poi_row_st {
  int32_t index;    // POI in the list cell
  double distance;  // metres from the list centre
};

// The POI window's list; zero-filled by its owner (then POIListInit), freed with POIListFree.
struct poi_list_st {
  poi_cell_st cell;  // owned, outside the cell tree: every source within 1 degree of the centre
  double center_lon, center_lat;  // -1000 until first computed
  double radius[4];               // metres, of the distance choice
  poi_row_st *rows;
  int32_t count, cap;
  int32_t sort_col, sort_desc;  // -1: none
  char *search;                 // owned UTF-8, null when empty
  int32_t search_len;           // characters
};

// Clears the list (centre -1000, no sort column). 0; -1 for null.
int POIListInit(poi_list_st *list);
// Frees the cell's POIs, the rows and the search text. 0; -1 for null.
int POIListFree(poi_list_st *list);
// The four distance choice texts ("%.0f %s") for the distance unit, their radii in metres into
// list->radius. 0; -1 for null arguments.
int POIListDistanceChoice(poi_list_st *list, int distance_unit, char entries[4][32]);
// Sets the search text (null or "" clears it). 1 when both the old and the new text are empty
// (nothing to refilter), else 0; -1 for null list, -9.
int POIListSetSearch(poi_list_st *list, const char *text);
// Reloads the list cell around (lon, lat) from the database (all sources, with names). 0 or the
// load's code; -1 for null arguments.
int POIListLoad(poi_list_st *list, poi_mgr_st *mgr, double lon, double lat);
// Rebuilds the rows: POIs of source within radius metres of (lon, lat) whose names hold the
// search text without regard to case. The centre becomes (lon, lat). 0; -1; -9 (no rows then).
int POIListBuild(poi_list_st *list, int source, double radius, double lon, double lat);
// Sorts stably (column -1: the stored column and direction; the current column again: the other
// direction; another: ascending). 1 sorted, 0 nothing to sort; -1 null list; -9 (rows unchanged).
int POIListSort(poi_list_st *list, int column);
// Text of one cell (Name, Type, Latitude, Longitude, Distance); empty outside the rows or
// columns. The length, -1 without buffer.
int POIListCell(const poi_list_st *list, const conf_st *conf, int row, int column, char *buf, size_t size);
// The POI summary behind a row, or null.
const poi_min_st *POIListPOI(const poi_list_st *list, int row);

// ---- The settings window's type rows ----

struct poi_type_row_st {
  int32_t type_index;  // position in the manager's type table
  int32_t shown;
};

// The rows of the types present in the database, in table order (caller frees *rows); the full
// names go to names (count x 128 bytes, may be null). The row count; -1 for null arguments; -9.
int POITypeRows(const poi_mgr_st *mgr, poi_type_row_st **rows, char (*names)[128], int max_names);
// Inverts a row's shown value. 1 inverted, 0 ignored (row or type index outside, type not present).
int POITypeRowToggle(const poi_mgr_st *mgr, poi_type_row_st *rows, int count, int row);
// Writes the rows into the type table's hidden bits. The number of bits changed; -1 for null.
int POITypeRowsApply(poi_mgr_st *mgr, const poi_type_row_st *rows, int count);

// ---- The review window ----

// Checks a review about to be posted (title and text, then the ratings its kind asks for): null
// when it may be posted, else the message to show.
const char *POIReviewCheck(const ac_review_st *review);

// ---- Progress and results ----

// One progress update: value and message (null: no update) for a stage of the community
// requests (kind 0 login "Downloading", kind 1 review "Sending"), the file import (kind 2) or a
// download (kind 3). *value -1 asks for a pulse.
const char *POIProgressText(int kind, int stage, int total, int done, int *value, char *buf, size_t size);
// Message of a failed community request (login 0, review 1) for its result and the review's reason
// (line breaks and tabs as blanks, other control characters stripped); null for 0 and a cancel
// (-99). Copied into buf.
const char *POIServiceMessage(int kind, int rc, const char *reason, char *buf, size_t size);

#endif
