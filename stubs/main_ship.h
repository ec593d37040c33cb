// Stand-in for what the main window still needs of the instrument side beyond ship/: the own-ship
// settings update, the ship-data exchange's life cycle and the chart side's own-ship loop.
#ifndef NAUTIVA_STUBS_MAIN_SHIP_H
#define NAUTIVA_STUBS_MAIN_SHIP_H

#include <stdint.h>

#include "base/conf.h"
#include "stubs/overlays.h"
#include "ship/ais.h"
#include "ship/aistable.h"
#include "stubs/shipcom.h"

struct grid_st;
struct view_st;
struct ship_st;
struct nmea_conf_st;

// Stands for the own-ship settings update: shipUpdateConf.
int shipUpdateConf(ship_st *ship, nmea_conf_st *conf);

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

#endif
