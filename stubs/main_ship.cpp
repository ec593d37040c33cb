// Stand-in for the own-ship settings update, the exchange's life cycle and the chart side's own-ship loop: set-up and release work, no data arrives.
#include "stubs/main_ship.h"

#include <string.h>

#include "ship/nmeaconf.h"

int shipUpdateConf(ship_st *ship, nmea_conf_st *conf) { return ship && conf ? 0 : -1; }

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
