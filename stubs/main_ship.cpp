// Stand-in for the instrument link, own ship and AIS: set-up and release work, no port runs, no data arrives.
#include "stubs/main_ship.h"

#include <string.h>
#include <time.h>
#include <unistd.h>

#include "stubs/main_keep.h"

int nmeaInit(comm_mgr_st *ports, nmea_conf_st *conf) {
  if (!ports || !conf) return -1;
  conf->port_mgr = ports;
  conf->loop_exited = 0;
  if (!(ports->flags & 0x1)) evtInit();  // the event free list the ports and the GUI relay take events from
  ports->flags |= 0x1;
  return 0;
}

int nmeaCleanup(comm_mgr_st *ports) {
  if (!ports) return -1;
  if (ports->kept) mxmlDelete(ports->kept);
  ports->kept = nullptr;
  if (ports->flags & 0x1) evtCleanup();
  ports->flags &= ~0x1;
  return 0;
}

// Runs until the stop flag is set, as the real loop does with its ports.
void *nmeaLoop(void *arg) {
  nmea_conf_st *conf = (nmea_conf_st *)arg;
  if (!conf) return nullptr;
  while (!__atomic_load_n(&conf->stop, __ATOMIC_ACQUIRE)) {
    struct timespec ts = {0, 50 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  __atomic_store_n(&conf->loop_exited, 1, __ATOMIC_RELEASE);
  return nullptr;
}

void nmeaOnTimer(nmea_conf_st *) {}

int nmeaLoadConfig(mxml_node_t *element, comm_mgr_st *ports, nmea_conf_st *conf) {
  if (!element || !ports || !conf) return -1;
  if (ports->kept) mxmlDelete(ports->kept);
  ports->kept = StubXmlClone(element);
  return ports->kept ? 0 : -9;
}

int nmeaSaveConfig(mxml_node_t *element, comm_mgr_st *ports, nmea_conf_st *conf) {
  if (!element || !ports || !conf) return -1;
  if (!ports->kept) return 0;
  return StubXmlCopyChildren(element, ports->kept);
}

int shipInit(ship_st *ship, nmea_conf_st *conf) {
  if (!ship || !conf) return -1;
  memset(ship, 0, sizeof(*ship));
  pthread_mutex_init(&ship->mutex, nullptr);
  ship->init = 1;
  ship->conf = conf;
  conf->ship = ship;
  return 0;
}

int shipFree(ship_st *ship) {
  if (!ship) return -1;
  if (ship->init) pthread_mutex_destroy(&ship->mutex);
  memset(ship, 0, sizeof(*ship));
  return 0;
}

int shipUpdateConf(ship_st *ship, nmea_conf_st *conf) { return ship && conf ? 0 : -1; }

int shipOdoLoad(ship_st *ship, const char *path) { return ship && path ? -12 : -1; }

int aisMgrInit(ais_mgr_st *ais, nmea_conf_st *conf) {
  if (!ais || !conf) return -1;
  conf->ais_mgr = ais;
  return 0;
}

int aisMgrFree(ais_mgr_st *ais) { return ais ? 0 : -1; }

void aisOnTimer(nmea_conf_st *, ship_st *, ais_mgr_st *) {}

int shipComInit(shipcom_st *exchange, nmea_conf_st *conf) {
  if (!exchange || !conf) return -1;
  conf->ship_exchange = exchange;
  return 0;
}

int shipComRun(shipcom_st *exchange) { return exchange ? 0 : -1; }

int shipComFree(shipcom_st *exchange) { return exchange ? 0 : -1; }

int shipLoopInit(ship_loop_st *loop, rtwpmgr_st *, ais_table_st *, conf_st *conf) {
  if (!loop || !conf) return -1;
  loop->flags = 0x200;  // waiting for first data
  return 0;
}

int shipLoopStart(ship_loop_st *loop) { return loop ? 0 : -12; }

int shipLoopStop(ship_loop_st *loop) { return loop ? 0 : -1; }

int shipLoopFree(ship_loop_st *loop) {
  if (!loop) return -1;
  memset(loop, 0, sizeof(*loop));
  return 0;
}

void shipDoTimer(ship_loop_st *loop, grid_st *, view_st *, int, int, int) {
  if (loop) __atomic_and_fetch(&loop->flags, ~0x10, __ATOMIC_ACQ_REL);
}

int commAisInit(ais_table_st *table, conf_st *conf) { return table && conf ? 0 : -1; }

int commAisFree(ais_table_st *table) { return table ? 0 : -1; }

int commAisCleanup(ais_table_st *table, int) { return table ? 0 : -1; }
