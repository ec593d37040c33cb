// Tide station manager: the stations of one tide constituent database, their spatial index, the current station and its chart label lines, and the HTML day table.
#ifndef NAUTIVA_TIDES_TIDEMGR_H
#define NAUTIVA_TIDES_TIDEMGR_H

#include <pthread.h>
#include <stdint.h>

#include "base/conf.h"
#include "base/quadtree.h"
#include "symbols/textbox.h"
#include "tides/tide.h"

struct view_st;

#define TDM_OPEN 0x1      // a database is open
#define TDM_FALLBACK 0x2  // the user's database was refused; the built-in one is loaded

// The station table with its spatial index. Readers on other threads (the tile drawers) take a
// reference with TDMTableRef for the time they use it; a reload swaps in a new table and the old
// one is freed when its last reference drops. Readers use the positions, kinds and names only:
// constituents and events belong to the GUI thread.
// What the tile drawers read of one station: written when the table is loaded, never after.
struct tide_mark_st {
  int32_t flags;               // the station's kind flags at load (TD_ST_REFERENCE ... TD_ST_CURRENT)
  double lon, lat;
  double lon_rad, merc_y;
  double ebb_dir, flood_dir;   // degrees true
};

struct tide_table_st {
  int32_t refs;                // guarded by the manager's table lock
  tide_station_st *stations;   // one slot per record number; skipped records are zero
  tide_mark_st *marks;         // capacity entries beside the stations; zero for skipped records
  int32_t num_stations;
  int32_t capacity;
  db_node_st index;            // point items, key = station index
};

struct tide_mgr_st {
  uint32_t flags;
  char *default_path;
  tide_station_st *stations;   // the table's stations (GUI thread)
  int32_t num_stations;
  int32_t current;             // -1 when none
  // The graph state (tides/tidedraw.h): the size is set by the caller and kept across resets.
  int32_t graph_width, graph_height;
  int32_t graph_top, graph_bottom, graph_left, graph_right;
  double secs_per_px, level_per_px;
  int32_t zero_y;
  int64_t t_left, t_right;     // UTC at x = 0 and x = graph_width
  int64_t cursor_time;         // 0: no cursor
  int32_t hour_step;
  int32_t tz_mode, palette_no; // the TDZT mode and palette the cached graph was drawn with
  cairo_surface_t *image;      // owned, graph_width x graph_height ARGB32
  unsigned char *pixels;       // owned copy of the finished graph without the cursor
  size_t pixels_len;
  txb_line_st lines[5];        // texts owned
  int32_t num_lines;
  int32_t line_icon;
  conf_st *conf;               // not owned
  tide_table_st *table;        // the manager's reference
  pthread_mutex_t table_lock;  // guards table swaps and reference counts
  int32_t lock_ready;
  int64_t now_override;        // tests: the present time when not 0
};

// Zero-fills the manager, keeps the settings, copies the path, no current station. 0; RC_BAD_ARGUMENT.
int TDMInit(tide_mgr_st *mgr, conf_st *conf, const char *default_path);
// Loads the database of the TDBF setting, else the default path. The file is probed first in
// a child process that lists every record, so that a damaged file cannot abort the program.
// 0; RC_BAD_ARGUMENT no manager; RC_NOT_FOUND no path; RC_FILE cannot be opened; RC_MALFORMED not a tide
// database, damaged or refused; RC_NO_MEMORY out of memory (stations read so far stay). When the TDBF file is
// refused (RC_MALFORMED or RC_FILE) the built-in database is loaded instead, TDM_FALLBACK is set and the
// refusal is returned.
int TDMLoad(tide_mgr_st *mgr);
// Frees the stations; all = 0 keeps the path and settings for a reload, 1 frees everything.
// 0; RC_BAD_ARGUMENT.
int TDMFree(tide_mgr_st *mgr, int all);
// num_stations, or RC_BAD_ARGUMENT for no manager.
int TDMGetNumStations(tide_mgr_st *mgr);
// The station of index, or null outside the table.
tide_station_st *TDMGetStation(tide_mgr_st *mgr, int index);
// The current station or null.
tide_station_st *TDMGetCurrent(tide_mgr_st *mgr);
// Makes index current, loading its constituents and offsets. 0; RC_BAD_ARGUMENT bad index; RC_NOT_FOUND empty
// slot or unreadable record; RC_MALFORMED no reference station or values out of range; RC_NO_MEMORY out of
// memory.
int TDMLoadRecord(tide_mgr_st *mgr, int index);
// No current station. 0; RC_BAD_ARGUMENT.
int TDMClearCurrent(tide_mgr_st *mgr);
// Makes index current and rebuilds the label lines; nothing when it is current already. 0, the
// error of TDMLoadRecord, or RC_BAD_ARGUMENT without settings.
int TDMActivateId(tide_mgr_st *mgr, int index);
// Toggles the station under view pixel (x, y) as the current one and rebuilds the lines. 0; RC_BAD_ARGUMENT;
// RC_NOT_FOUND when stations are hidden or none is under the pixel.
int TDMActivateXY(view_st *view, tide_mgr_st *mgr, int x, int y);
// The station nearest view pixel (x, y) within the hit radius: its index, or -1 when none.
int TDMStationFindXY(view_st *view, tide_mgr_st *mgr, int x, int y);
// Stations within radius metres of the position: *list (owned by the caller, null when none)
// and *count. 0; RC_BAD_ARGUMENT.
int TDMFindStations(tide_mgr_st *mgr, int **list, int *count, double lon, double lat, double radius);
// *out := v, metres (a tide station) or knots (a current station), in the settings' depth or
// speed unit; the unit's text ("m", "ft", "kts", ...; "" for an unknown unit, the value then as
// it was). Cannot fail.
const char *TDMUserValue(const tide_mgr_st *mgr, const tide_station_st *st, double v, double *out);
// Rebuilds the three label lines of the current station. 0; RC_BAD_ARGUMENT no settings or no next event;
// RC_NOT_FOUND no current station.
int auxTDMSetTxLines(tide_mgr_st *mgr);
// Resets the graph state, keeping its size. 0; RC_BAD_ARGUMENT.
int TDMViewFree(tide_mgr_st *mgr);
// Releases a station record wholly, or only its constituents. 0; RC_BAD_ARGUMENT.
int TDFree(tide_station_st *st);
int TDFreeConst(tide_station_st *st);
// The HTML day table of the current station for days days from the start of time's day in the
// TDZT mode: a new text (caller frees), or null.
char *TDMGetHtml(tide_mgr_st *mgr, int64_t time, int days);

// A reference on the present station table, or null when none is loaded; release it with
// TDMTableUnref. Safe on any thread.
tide_table_st *TDMTableRef(tide_mgr_st *mgr);
// Drops a reference taken with TDMTableRef; the last one frees the table. 0; RC_BAD_ARGUMENT.
int TDMTableUnref(tide_mgr_st *mgr, tide_table_st *table);

// Opens path with the tide database library in a child process and lists every record.
// 0 when the child ended cleanly; RC_FILE cannot be opened; RC_MALFORMED refused, damaged or too slow.
int TDMProbe(const char *path);

#endif
