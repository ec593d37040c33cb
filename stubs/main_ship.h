// Stand-in for the instrument link, own ship and AIS of the main window: records and the calls start-up, the tick and shutdown make.
#ifndef NAUTIVA_STUBS_MAIN_SHIP_H
#define NAUTIVA_STUBS_MAIN_SHIP_H

#include <mxml.h>
#include <pthread.h>
#include <stdint.h>

#include "base/conf.h"
#include "base/emq.h"
#include "stubs/overlays.h"

struct grid_st;
struct view_st;
struct ship_st;
struct ais_mgr_st;
struct shipcom_st;

// Port manager: stands for the real port list (ship/ instrument side).
struct comm_mgr_st {
  int32_t flags;      // 0x1: set up by nmeaInit
  mxml_node_t *kept;  // the CNmea element last loaded, written back unchanged
};

typedef void (*nmea_event_cb)(emq_event_st *event);
typedef void (*ui_event_cb)(int code);

// NMEA context: the fields the main window sets or reads.
struct nmea_conf_st {
  int32_t NF;                 // flag word; 0x100000 posts received data to the main window
  volatile int32_t stop;      // stop flag of the NMEA loop
  int32_t ticks_per_sec;
  comm_mgr_st *port_mgr;
  ship_st *ship;
  ais_mgr_st *ais_mgr;
  shipcom_st *ship_exchange;
  nmea_event_cb nmea_event_fn;   // NMEA event callback
  ui_event_cb ui_event_fn;       // UI event callback
  int32_t DU, LU, HU, PU, SU, CU, CMU, TU;
  int32_t ais_timeout, data_timeout;
  int32_t LAF;
  double LARD;
  int32_t LARU;
  double LXTD;
  int32_t LXTU, LANU, LDMU, LCPT;
  int32_t DLVC, DLVH, DLVW;
  volatile int32_t loop_exited;  // set by the stand-in loop when it ends
};

// Own-ship state: its mutex and the GUI marker.
struct ship_st {
  pthread_mutex_t mutex;
  int32_t locked;   // set by whoever holds mutex on the GUI thread
  int32_t init;
  nmea_conf_st *conf;
};

struct ais_mgr_st {
  int32_t flags;
};

struct shipcom_st {
  int32_t flags;
};

// AIS target table of the chart side; bit 1 of flags: presses go to the targets.
struct ais_table_st {
  int32_t flags;
};

// Stands for ship/ nmead: nmeaInit, nmeaCleanup, nmeaLoop, nmeaOnTimer, nmeaLoadConfig, nmeaSaveConfig.
int nmeaInit(comm_mgr_st *ports, nmea_conf_st *conf);
int nmeaCleanup(comm_mgr_st *ports);
void *nmeaLoop(void *conf);
void nmeaOnTimer(nmea_conf_st *conf);
int nmeaLoadConfig(mxml_node_t *element, comm_mgr_st *ports, nmea_conf_st *conf);
int nmeaSaveConfig(mxml_node_t *element, comm_mgr_st *ports, nmea_conf_st *conf);

// Stands for ship/ shipcom (own-ship state): shipInit, shipFree, shipUpdateConf, shipOdoLoad.
int shipInit(ship_st *ship, nmea_conf_st *conf);
int shipFree(ship_st *ship);
int shipUpdateConf(ship_st *ship, nmea_conf_st *conf);
int shipOdoLoad(ship_st *ship, const char *path);

// Stands for ship/ ais: aisMgrInit, aisMgrFree, aisOnTimer.
int aisMgrInit(ais_mgr_st *ais, nmea_conf_st *conf);
int aisMgrFree(ais_mgr_st *ais);
void aisOnTimer(nmea_conf_st *conf, ship_st *ship, ais_mgr_st *ais);

// Stands for ship/ shipcom exchange: shipComInit, shipComRun, shipComFree.
int shipComInit(shipcom_st *exchange, nmea_conf_st *conf);
int shipComRun(shipcom_st *exchange);
int shipComFree(shipcom_st *exchange);

// Stands for ship/ shiploop (chart side): shipLoopInit, shipLoopStart, shipLoopStop, shipLoopFree, shipDoTimer.
int shipLoopInit(ship_loop_st *loop, rtwpmgr_st *routes, ais_table_st *ais, conf_st *conf);
int shipLoopStart(ship_loop_st *loop);
int shipLoopStop(ship_loop_st *loop);
int shipLoopFree(ship_loop_st *loop);
void shipDoTimer(ship_loop_st *loop, grid_st *grid, view_st *view, int tick, int seconds, int second_boundary);

// Stands for ship/ aistable (chart side): commAisInit, commAisFree, commAisCleanup.
int commAisInit(ais_table_st *table, conf_st *conf);
int commAisFree(ais_table_st *table);
int commAisCleanup(ais_table_st *table, int all);

#endif
