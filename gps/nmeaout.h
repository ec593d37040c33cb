// NMEA output: APB and RMB for the autopilot, RTE and WPL of the followed route and WPL of
// uploaded waypoints, all with the talker "EC", posted as program output on the global queue.
#ifndef NAUTIVA_GPS_NMEAOUT_H
#define NAUTIVA_GPS_NMEAOUT_H

#include <stddef.h>

struct nmea_conf_st;
struct nav_point_st;

// Longest sentence: "$" up to the line end.
#define NMEA_OUT_MAX 82

// The output step, every timer tick with the ship mutex held. -1 without own ship or port
// manager; else 0 or nmeaNavCalc's result.
int nmeaOut(nmea_conf_st *conf);
// Builds and sends the navigation sentences. 0; -12 nothing due; -9; -1.
int nmeaNavCalc(nmea_conf_st *conf);
// Posts one sentence of program output.
void nmeaGenSendEvent(const char *text, int length);
// The point's output name. 0; -1 null point.
int nmeaWptName(nav_point_st *point, int index);

// Text helpers (exposed for tests).
// "ddmm.mmmm,N,dddmm.mmmm,E" into out (at least 32 bytes).
void nmeaPosFields(char *out, size_t size, double lat, double lon);
// body + "*XX\r\n" into out; -10 when the sentence would pass NMEA_OUT_MAX characters (nothing
// is cut), else the sentence's length.
int nmeaFinish(char *out, size_t size, const char *body);
// Bearing rounding: magnetic (true + variation, reduced) and true, both 0..359.
int nmeaBearingMag(double bearing, double variation);
int nmeaBearingTrue(double bearing);

#endif
