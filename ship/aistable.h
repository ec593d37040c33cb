// Chart-side AIS target table: the copy of the targets read from the instrument side's AIS
// blocks, its ageing and the label state of each target.
#ifndef NAUTIVA_SHIP_AISTABLE_H
#define NAUTIVA_SHIP_AISTABLE_H

#include <pthread.h>
#include <stdint.h>

struct bv_st;
struct conf_st;

#define AIS_TABLE_BUCKETS 1024
// Seconds without a sub-record after which a target is removed.
#define AIS_TABLE_AGE 240

// Local flags.
#define AIS_L_POS 0x1     // position received since the last change check
#define AIS_L_STATIC 0x2  // static data received since the last change check
#define AIS_L_LABEL 0x4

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
};

struct ais_table_st {
  uint32_t flags;  // 0x1 the table holds targets
  conf_st *settings;
  pthread_mutex_t mutex;
  int32_t locked;
  int32_t tick;
  ais_ship_st *index[AIS_TABLE_BUCKETS];
  ais_ship_st *changed;
  ais_ship_st *list;
};

// Clears the table, initialises its mutex, stores the settings. 0; -1 null.
int commAisInit(ais_table_st *table, conf_st *settings);
// Frees every target and destroys the mutex. 0; -1 null.
int commAisFree(ais_table_st *table);
void commAisLock(ais_table_st *table);
void commAisUnlock(ais_table_st *table);
// Frees every target (all != 0) or those not updated for the target age. 0; -1 null table or
// missing settings.
int commAisCleanup(ais_table_st *table, int all);
// Mutex held. The target or null.
ais_ship_st *commAisFindMMSI(ais_table_st *table, uint32_t mmsi);
// Mutex held. Links the target at the head of its bucket and the target list. 0; -1 null.
int commAisInsertMMSI(ais_table_st *table, uint32_t mmsi, ais_ship_st *target);
// Reads one AIS block after its record type 5. 0, the stream's error, -9 out of memory.
int commAisRead(ais_table_st *table, bv_st *stream);
// Read one sub-record after its kind and MMSI. 0 or the stream's error.
int auxAisShipRead(ais_ship_st *target, bv_st *stream);
int auxAisShipReadInfo(ais_ship_st *target, bv_st *stream);
// Unlinks and frees one target (mutex held). 0; -1 null.
int aisShipFree(ais_table_st *table, ais_ship_st *target);
// Clears the label flag of every target. 0; -1 null.
int aisClearLabels(ais_table_st *table);
// Toggles the target's label and returns its position (either pointer may be null). 0; -12 no
// such target; -1 null table.
int aisActivateMMSI(ais_table_st *table, uint32_t mmsi, double *lon, double *lat);

#endif
