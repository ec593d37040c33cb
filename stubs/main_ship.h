// Stand-in for what the main window still needs of the instrument side beyond ship/: the own-ship
// settings update, the AIS manager, the ship-data exchange's life cycle, the chart side's own-ship
// loop and its AIS target table.
#ifndef NAUTIVA_STUBS_MAIN_SHIP_H
#define NAUTIVA_STUBS_MAIN_SHIP_H

#include <stdint.h>

#include "base/conf.h"
#include "stubs/overlays.h"
#include "stubs/shipcom.h"

struct grid_st;
struct view_st;
struct ship_st;
struct nmea_conf_st;

// AIS manager of the instrument side.
struct ais_mgr_st {
  int32_t flags;
};

// AIS target table of the chart side; bit 1 of flags: presses go to the targets.
struct ais_table_st {
  int32_t flags;
};

// Stands for the own-ship settings update: shipUpdateConf.
int shipUpdateConf(ship_st *ship, nmea_conf_st *conf);

// Stands for the AIS manager: aisMgrInit, aisMgrFree, aisOnTimer.
int aisMgrInit(ais_mgr_st *ais, nmea_conf_st *conf);
int aisMgrFree(ais_mgr_st *ais);
void aisOnTimer(nmea_conf_st *conf, ship_st *ship, ais_mgr_st *ais);

// Stands for the ship-data exchange's life cycle: shipComInit, shipComRun, shipComFree.
int shipComInit(shipcom_st *exchange, nmea_conf_st *conf);
int shipComRun(shipcom_st *exchange);
int shipComFree(shipcom_st *exchange);

// Stands for the chart side's own-ship loop: shipLoopInit, shipLoopStart, shipLoopStop,
// shipLoopFree, shipDoTimer.
int shipLoopInit(ship_loop_st *loop, rtwpmgr_st *routes, ais_table_st *ais, conf_st *conf);
int shipLoopStart(ship_loop_st *loop);
int shipLoopStop(ship_loop_st *loop);
int shipLoopFree(ship_loop_st *loop);
void shipDoTimer(ship_loop_st *loop, grid_st *grid, view_st *view, int tick, int seconds, int second_boundary);

// Stands for the chart side's AIS target table: commAisInit, commAisFree, commAisCleanup.
int commAisInit(ais_table_st *table, conf_st *conf);
int commAisFree(ais_table_st *table);
int commAisCleanup(ais_table_st *table, int all);

#endif
