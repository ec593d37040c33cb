// Stand-in for the NMEA output step of the timer.
#ifndef NAUTIVA_STUBS_NMEAOUT_H
#define NAUTIVA_STUBS_NMEAOUT_H

struct nmea_conf_st;

// -1 when the context has no own ship or no port manager; else 0 (nothing is sent).
int nmeaOut(nmea_conf_st *conf);

#endif
