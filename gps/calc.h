// Derived values and damping: headings, rate of turn, speed and course from positions, depths,
// true wind, set and drift, anchor distance and bearing, the time step and the stationary test.
#ifndef NAUTIVA_GPS_CALC_H
#define NAUTIVA_GPS_CALC_H

#include <stdint.h>

struct nmea_conf_st;
struct damp_st;

// Damping mode bits.
#define DAMP_ANGLE360 1
#define DAMP_ANGLE180 2
#define DAMP_HOLD 4

extern const double arrDampenRatios[7];
extern const double arrDampenDistances[7];

// The derivation pass after one applied input (ship mutex held). 0; RC_BAD_ARGUMENT without context or ship.
int nmeaCalc(nmea_conf_st *conf);
// Timer part: the time step and forgetting of stale damping states. 0; RC_BAD_ARGUMENT without context or
// ship.
int nmeaCalcOnTimer(nmea_conf_st *conf);
// The time step: ship time from the computer clock when NMEA time is off; the time in use. 0;
// RC_BAD_ARGUMENT without context or ship.
int nmeaCalcTime(nmea_conf_st *conf);
// The stationary test, at most every 10 s. 0; RC_BAD_ARGUMENT without context or ship.
int nmeaCalcStatus(nmea_conf_st *conf);
// One damping step of *value with state at time now (whole seconds) and level; mode DAMP_*.
// Cannot fail; state and value must not be null.
void auxDampenValue(damp_st *state, double *value, int64_t now, int level, int mode);

// Number of magnetic-model evaluations made by the derivation pass since start (statistics).
int64_t nmeaCalcMagCount(void);

#endif
