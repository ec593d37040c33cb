// NMEA output: APB and RMB for the autopilot, RTE and WPL of the followed route and WPL of
// uploaded waypoints, all with the talker "EC", posted as program output on the global queue.
#ifndef NAUTIVA_GPS_NMEAOUT_H
#define NAUTIVA_GPS_NMEAOUT_H

#include <stddef.h>

struct nmea_conf_st;
struct nav_point_st;

// Longest sentence: "$" up to the line end.
#define NMEA_OUT_MAX 82

// The output step, every timer tick with the ship mutex held. RC_BAD_ARGUMENT without own ship or port
// manager; else 0 or nmeaNavCalc's result.
int nmeaOut(nmea_conf_st *conf);
// Builds and sends the navigation sentences (APB and RMB, then RTE and WPL in turn) by the
// output bits of NF. 0; RC_NOT_FOUND nothing due (no output bit, no followed route or active point, or
// stale data); RC_NO_MEMORY when a sentence buffer cannot grow; RC_BAD_ARGUMENT without own ship.
int nmeaNavCalc(nmea_conf_st *conf);
// Posts one sentence of program output to oneQueue as an event taken from the free list;
// nothing happens for a null text, a negative length, a missing oneQueue, no free event or no
// room (the event goes back).
void nmeaGenSendEvent(const char *text, int length);
// Derives the point's output name (out_name): up to 8 letters and digits of its name, else
// "WPnnn" / "RTnnn" by its number or "GCnnn" by index. 0; RC_BAD_ARGUMENT null point.
int nmeaWptName(nav_point_st *point, int index);

// Text helpers (exposed for tests).
// "ddmm.mmmm,N,dddmm.mmmm,E" into out (at least 32 bytes); cannot fail.
void nmeaPosFields(char *out, size_t size, double lat, double lon);
// body + "*XX\r\n" into out; RC_TOO_LARGE when the sentence would pass NMEA_OUT_MAX characters (nothing
// is cut), else the sentence's length.
int nmeaFinish(char *out, size_t size, const char *body);
// Bearing rounding: magnetic (true + variation, reduced) and true, both 0..359; cannot fail.
int nmeaBearingMag(double bearing, double variation);
int nmeaBearingTrue(double bearing);

#endif
