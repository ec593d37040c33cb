// The NMEA processing loop (the one consumer of the global event queue), the periodic timer
// step, and start-up and shutdown of the instrument core.
#ifndef NAUTIVA_GPS_NMEAD_H
#define NAUTIVA_GPS_NMEAD_H

#include <stdint.h>

#include "base/emq.h"
#include "base/thr.h"

struct comm_mgr_st;
struct nmea_conf_st;

// The global event queue that every port thread, the output and the state changes post to.
extern emq_queue_st *oneQueue;
// Set by the loop when it ends.
extern thr_event_st exit_evt;

// Prepares the instrument core once at start-up: priorities, the event pool, oneQueue, exit_evt
// and the port manager. 0; RC_BAD_ARGUMENT for a null argument; RC_NO_MEMORY when the queue cannot be
// allocated.
int nmeaInit(comm_mgr_st *mgr, nmea_conf_st *conf);
// The body of the processing thread; runs until the stop flag is set. 0; RC_BAD_ARGUMENT for null.
int nmeaLoop(nmea_conf_st *conf);
// nmeaLoop in the form thr_create starts; returns null.
void *nmeaLoopThread(void *conf);
// The 200 ms timer step with the computer clock: under the ship mutex the timed derivations,
// odometer, navigation, alarm check, stationary test and NMEA output, then wakes the ship-data
// exchange. 0; RC_BAD_ARGUMENT without context or own ship.
int nmeaOnTimer(nmea_conf_st *conf);
// The timer step at the given time in seconds (nv-nmeafeed replays recorded time); results as
// nmeaOnTimer.
int nmeaOnTimerAt(nmea_conf_st *conf, int64_t now);
// Shutdown after the stop flag was set: waits up to 60 s for the loop to end, then frees the
// port manager, the event pool and the queue's contents. When the loop is still running after
// the wait nothing is freed and RC_TIMEOUT is returned: the caller must then keep the own-ship state,
// the context and the manager alive. 0 otherwise.
int nmeaCleanup(comm_mgr_st *mgr);
// nmeaCleanup with a wait of the given seconds; results as nmeaCleanup.
int nmeaCleanupWait(comm_mgr_st *mgr, int seconds);
// 1 while the processing loop runs, else 0.
int nmeaLoopRunning(void);

#endif
