// Window-free rules of the tide window: the shown range and its labels, the time-zone choice, the station list with its distance filter, sorting and cells, and the database choice.
#ifndef NAUTIVA_UIRULES_TIDERULES_H
#define NAUTIVA_UIRULES_TIDERULES_H

#include <stddef.h>
#include <stdint.h>

struct conf_st;
struct tide_mgr_st;
struct tide_station_st;

// ---- The Data page ----

// The TDZT time mode of a "Timezone:" choice position (0 "GMT", 1 "Computer", 2 "Tide Station"),
// -1 for another position; and the position of a mode (-1 for another mode).
int TideModeOfChoice(int position);
int TideChoiceOfMode(int mode);

// The shown range: *start = the start of base's day in the mode and zone, *end = days day starts
// later (start itself for days <= 0). 0; RC_BAD_ARGUMENT for null outputs or a time that cannot be
// converted.
int TideRange(int64_t base, int days, int mode, int zone, int64_t *start, int64_t *end);

// The time-zone label of a range starting at start: "Timezone: NAME [GMT+h]" in mode 2, else
// "Timezone: GMT+h" (cut to size); empty without a station. The text's length, RC_BAD_ARGUMENT
// for no buffer.
int TideZoneLabel(char *buf, size_t size, const tide_station_st *st, int64_t start, int mode);

// The station's title ("Tide Station: NAME (Ref.)") and location line ("Loc.: ..." with the
// flood and ebb directions of a current station) in the coordinate style; both empty without a
// station. 0; RC_BAD_ARGUMENT for no buffers.
int TideStationLabels(const tide_station_st *st, const conf_st *conf, char *title, size_t tsize, char *loc, size_t lsize);

// ---- Showing the current station ----

// What the window knows when it brings the Data page up to the current station.
struct tide_show_in_st {
  int32_t station;       // the current station's index, -1 none
  int32_t last_station;  // the station shown before, -1 none
  int32_t page;          // the notebook's page, 0 the Data page
  int32_t view;          // the "View Type:" choice, 0 Graph, 1 Text
  bool force;            // show it even while another page is up
  bool redraw_chart;     // the chart may be composed again
};
// What the window does then, in this order.
struct tide_show_st {
  bool clear;            // no station: the graph redrawn empty, the page "<html></html>", the labels emptied
  bool chart;            // the chart composed again with reason 0 (it marks the current station)
  bool reset_graph;      // the next graph drawing starts without a cursor
  int32_t last_station;  // the new station shown
  bool labels;           // the labels set, then the view below
  int32_t view;          // 0 the graph redrawn, 1 the day table as the page, -1 neither
};
// The steps for in; 0, RC_BAD_ARGUMENT for a null argument.
int TideShowSteps(const tide_show_in_st *in, tide_show_st *out);
// The note the time-zone label gets when the shown times lay beyond the database's years (taken
// from the nearest year's tables); the station's mark of it is cleared. Null when not marked.
const char *TideTakeOutsideNote(tide_station_st *st);

// ---- The station list ----

#define TIDE_LIST_COLUMNS 5

// The state of the station list; zero-filled by its owner, freed with TideListFree.
struct tide_list_st {
  int32_t *station_list;  // owned, one station index per row
  int32_t station_count;
  int32_t dist_size;
  double *distances;      // owned, dist_size entries indexed by station index
  double preset_dist[4];  // metres
  int32_t sort_col;       // 0..4, -1 none yet
  int32_t sort_desc;
  double center_lon, center_lat;
};

// Frees the owned arrays and zeroes the counts (sort column and direction stay). 0;
// RC_BAD_ARGUMENT.
int TideListFree(tide_list_st *list);

// The entries of the distance choice for the distance unit: "All" and the four presets ("10 NM"
// ...) into entries (5 texts of 32 bytes), their distances in metres into list->preset_dist.
// 0; RC_BAD_ARGUMENT for a null argument.
int TideListDistanceChoice(tide_list_st *list, int distance_unit, char entries[5][32]);

// Rebuilds the rows: every slot of the station table for distance 0, else the stations within
// distance metres of (lon, lat). 0; RC_BAD_ARGUMENT null argument; RC_NO_MEMORY out of memory
// (the list is then empty).
int TideListBuild(tide_list_st *list, tide_mgr_st *mgr, double distance, double lon, double lat);

// Sorts by column (-1: the stored column and direction; the same column again: the other
// direction), stably. 1 when the rows were sorted, 0 when not (no rows, Type column, none yet);
// RC_BAD_ARGUMENT null argument; RC_NO_MEMORY out of memory (rows unchanged).
int TideListSort(tide_list_st *list, tide_mgr_st *mgr, int column);

// The text of one cell (columns of the list: Name, Latitude, Longitude, Type, Distance); empty
// for a row or column outside the list or a station the manager does not know. The text's
// length, RC_BAD_ARGUMENT for no buffer.
int TideListCell(const tide_list_st *list, tide_mgr_st *mgr, const conf_st *conf, int row, int column, char *buf,
                 size_t size);

// The station index of a row, or -1 when the row names no station the manager knows.
int TideListStation(const tide_list_st *list, tide_mgr_st *mgr, int row);

// ---- The database choice ----

// The message of a failed load: RC_MALFORMED "Tide database file is corrupt or not in TCD format.", any
// other failure "Unable to open tide database file."; null for 0.
const char *TideDbMessage(int rc);

// Makes path the user's database: it is probed first; when it is refused the database in use
// and the TDBF setting stay as they are. Then TDBF is set and the manager reloads; should that
// fail, the old setting is put back and its database loaded again. 0, or the refusal (RC_MALFORMED,
// RC_FILE, or the load's code); RC_BAD_ARGUMENT for a null argument, RC_NO_MEMORY out of memory.
int TideChooseDatabase(tide_mgr_st *mgr, conf_st *conf, const char *path);

// Goes back to the built-in database: 0 and nothing done when TDBF is not set (*reloaded = 0),
// else TDBF is cleared and the manager reloads (*reloaded = 1, the load's code). RC_BAD_ARGUMENT for a
// null argument.
int TideDefaultDatabase(tide_mgr_st *mgr, conf_st *conf, int *reloaded);

#endif
