// Chart-side AIS target table: the copy of the targets read from the instrument side's AIS
// blocks, its ageing and the label state of each target.
#ifndef NAUTIVA_SHIP_AISTABLE_H
#define NAUTIVA_SHIP_AISTABLE_H

#include <pthread.h>
#include <stdint.h>

#include "base/cpa.h"
#include "base/trans.h"
#include "symbols/atlas.h"
#include "symbols/textbox.h"

struct bv_st;
struct conf_st;
struct grid_st;
struct ship_loop_st;
struct view_st;

#define AIS_TABLE_BUCKETS 1024
// Seconds without a sub-record after which a target is removed.
#define AIS_TABLE_AGE 240

// Local flags.
#define AIS_L_POS 0x1     // position received since the last change check
#define AIS_L_STATIC 0x2  // static data received since the last change check
#define AIS_L_LABEL 0x4
#define AIS_L_OUTLINE 0x8  // drawn as a hull outline
#define AIS_L_CPA 0x10     // drawn in the CPA alarm state

struct ais_ship_st;
struct ais_ship_link_st {
  ais_ship_st *next;
  ais_ship_st **prev;
};

struct ais_ship_st {
  uint32_t mmsi;
  char name[21];
  char callsign[8];
  int32_t status;
  int32_t shiptype;
  double lon, lat;  // -1000 until a position arrives
  double sog, cog, heading, rot;
  float to_bow, to_stern, to_port, to_starboard, draught;
  uint64_t report_time;
  int32_t last_update;  // table tick of the last sub-record
  int32_t country;
  uint32_t local;
  uint32_t flags, valid;
  ais_ship_link_st index, changed, list;
  // Change check.
  double drawn_lon, drawn_lat;  // position at which the target is drawn
  double px, py;                // grid pixels of the current position
  double last_px, last_py;      // grid pixels at the last visible change
  double last_hdg;              // heading at the last visible change
  int32_t pixel_version;        // grid epoch of px, py
  // Drawing and pointer selection.
  double outline[5][2];    // hull outline as last drawn, relative to the screen point
  int32_t outline_extent;  // pixels, the larger of the drawn bow and stern distances
  icon_cache_ref_st icon;  // rotated-symbol cache handle
  struct px_runs_st *vector_pic;  // the course vector's picture (aisdraw), one malloc block
  txb_line_st label[4];
  char label_text[4][64];
  // The snapshot's last CPA check: the target as checked, the table's own-ship epoch it was
  // checked against (0: never), how far it went (0 no range, 1 range only, 2 with the CPA) and
  // its results.
  cpa_vessel_st cpa_in;
  uint32_t cpa_epoch;
  int32_t cpa_stage;
  double cpa_bearing, cpa_range, cpa_pcpa, cpa_horizon;
  int32_t cpa_tcpa;
};

struct ais_table_st {
  uint32_t flags;  // 0x1 the table holds targets
  conf_st *settings;
  pthread_mutex_t mutex;
  int32_t locked;
  int32_t tick;
  int32_t grid_version;  // grid epoch of trans
  trans_st trans;        // (longitude in radians, Mercator y) -> grid pixels
  ais_ship_st *index[AIS_TABLE_BUCKETS];
  ais_ship_st *changed;
  ais_ship_st *list;
  cpa_vessel_st cpa_own;  // the own ship of the last snapshot's CPA checks
  uint32_t cpa_epoch;     // changes with cpa_own; 0 before the first check
};

// Clears the table, initialises its mutex, stores the settings. 0; RC_BAD_ARGUMENT null.
int commAisInit(ais_table_st *table, conf_st *settings);
// Frees every target and destroys the mutex. 0; RC_BAD_ARGUMENT null.
int commAisFree(ais_table_st *table);
// Take and release the table's mutex, setting and clearing the lock-held marker. Neither can
// fail; table must not be null and the unlock must follow this thread's lock.
void commAisLock(ais_table_st *table);
void commAisUnlock(ais_table_st *table);
// Frees every target (all != 0) or those not updated for the target age. 0; RC_BAD_ARGUMENT null table or
// missing settings.
int commAisCleanup(ais_table_st *table, int all);
// Mutex held. The target or null.
ais_ship_st *commAisFindMMSI(ais_table_st *table, uint32_t mmsi);
// Mutex held. Links the target at the head of its bucket and the target list. 0; RC_BAD_ARGUMENT null.
int commAisInsertMMSI(ais_table_st *table, uint32_t mmsi, ais_ship_st *target);
// Reads one AIS block after its record type 5 into the table, under its mutex, creating
// targets as they come. 0, the stream's error, RC_NO_MEMORY; RC_BAD_ARGUMENT null.
int commAisRead(ais_table_st *table, bv_st *stream);
// Read one position / static-data sub-record after its kind and MMSI. 0 or the stream's error;
// the arguments must not be null.
int auxAisShipRead(ais_ship_st *target, bv_st *stream);
int auxAisShipReadInfo(ais_ship_st *target, bv_st *stream);
// Unlinks and frees one target (mutex held). 0; RC_BAD_ARGUMENT null.
int aisShipFree(ais_table_st *table, ais_ship_st *target);
// Clears the label flag of every target. 0; RC_BAD_ARGUMENT null.
int aisClearLabels(ais_table_st *table);
// Toggles the target's label and returns its position (either pointer may be null). 0; RC_NOT_FOUND no
// such target; RC_BAD_ARGUMENT null table.
int aisActivateMMSI(ais_table_st *table, uint32_t mmsi, double *lon, double *lat);

// Snapshot entry flags.
#define AIS_E_BRG 0x1
#define AIS_E_CPA 0x2
#define AIS_E_LIMIT 0x4
#define AIS_E_LENGTH 0x8
#define AIS_E_IGNORED 0x10

// One entry of the snapshot for the AIS list.
struct ais_entry_st {
  int32_t flags;  // AIS_E_*
  uint32_t mmsi;  // 0xFFFFFFFF in the entry that ends the array
  char name[21];
  double bearing;   // degrees true
  double distance;  // metres
  double length;    // metres
  double pcpa;      // metres
  double cpa;       // metres
  int32_t tcpa;     // seconds
};

// The change check, every tick. 0; RC_BAD_ARGUMENT missing loop, table, settings, grid or view.
int commAisCheckMods(ship_loop_st *loop, grid_st *grid, view_st *view, int seconds);
// commAisCleanup of the loop's table with all = 0; RC_BAD_ARGUMENT without a table.
int commAisPeriodicCleanup(ship_loop_st *loop);
// Sends the AIS switch (record 6) to the instrument side and sets or clears the loop's AIS
// flag; without a linked exchange only the flag changes. 0; RC_BAD_ARGUMENT null.
int commAisOnOff(ship_loop_st *loop, int on);
// The snapshot (the caller frees it) with *count filled entries; null with count 0 when the
// table is empty; null without count for a missing loop or table or no memory. A target's CPA
// check is kept and used again while neither it nor the own ship changed.
ais_entry_st *aisGetShips(ship_loop_st *loop, int *count);

#endif
