// Stand-in for the NMEA output step.
#include "stubs/nmeaout.h"

#include "ship/nmeaconf.h"

int nmeaOut(nmea_conf_st *conf) {
  if (!conf || !conf->ship || !conf->port_mgr) return -1;
  return 0;
}
