// Ship-data exchange: the instrument side's end of the own-ship record stream, its thread, and
// the readers and writers of the stream's records on the own-ship state.
#ifndef NAUTIVA_GPS_SHIPCOM_H
#define NAUTIVA_GPS_SHIPCOM_H

#include <pthread.h>
#include <stdint.h>

#include "base/bv.h"
#include "base/emq.h"
#include "base/thr.h"

struct nmea_conf_st;
struct ship_st;

// Record types of the own-ship record stream.
#define SHREC_SHIP 1
#define SHREC_FOLLOW 2
#define SHREC_CANCEL 3
#define SHREC_ROUTE 4
#define SHREC_AIS 5
#define SHREC_AIS_ONOFF 6
#define SHREC_SHIP_ONOFF 7
#define SHREC_INFO 8
#define SHREC_WPL 9
#define SHREC_ANCHOR 12

// Most points of a followed route and most waypoints of an upload record.
#define SHREC_MAX_POINTS 10000

// flags.
#define SHCOM_F_STARTED 0x1
// state.
#define SHCOM_S_ROUTE_SENT 0x1
#define SHCOM_S_AIS_SENT 0x2
#define SHCOM_S_INFO_SENT 0x4
#define SHCOM_S_AIS 0x100
#define SHCOM_S_SHIP 0x200

struct shipcom_st {
  int32_t flags;  // SHCOM_F_*
  int32_t state;  // SHCOM_S_*; the exchange thread's own
  int32_t stop;   // atomic
  nmea_conf_st *conf;
  thr_event_st exit_event;
  thr_event_st wake;
  pthread_t thread;
  emq_queue_st inbound;   // from the chart side
  emq_queue_st outbound;  // to the chart side
  bv_st stream;           // reads inbound, writes outbound; the exchange thread's alone
  int32_t bad_records;    // inbound records refused as malformed (atomic counter)
  int32_t seen[3];        // update counters of position, SOG and COG at the last pass
  int32_t seen_nav;       // navigation-change counter at the last pass
};

// Clears the record, links it with the context both ways (when conf is given), initialises
// both events and both queues and the stream over them. 0; RC_BAD_ARGUMENT null.
int shipComInit(shipcom_st *exchange, nmea_conf_st *conf);
// Starts the exchange thread (shipComLoop). 0; RC_BAD_ARGUMENT null, no context or a thread that cannot be
// created; RC_EXISTS when it was started already.
int shipComRun(shipcom_st *exchange);
// Wakes the exchange thread (end of every NMEA timer step). 0; RC_BAD_ARGUMENT null.
int commPortSHCOMSend(shipcom_st *exchange);
// Sets the stop flag, wakes a started thread and waits up to 4 seconds for it, then frees both
// queues and the stream, destroys the events and clears the record. 0; RC_BAD_ARGUMENT null; RC_TIMEOUT when
// the thread did not end in time: nothing is freed then and the record must be kept alive.
int shipComFree(shipcom_st *exchange);
// The body of the exchange thread (exposed for tests): a pass per wake-up or 2 s until its own
// or the context's stop flag; sets the exit event at the end. Returns null.
void *shipComLoop(void *exchange);
// One pass of the exchange without waiting, on the caller's thread (replays drive the exchange
// tick by tick this way; never while the thread runs). 0; RC_BAD_ARGUMENT without own ship.
int shipComStep(shipcom_st *exchange);

// Writers of instrument-side records, each composed under the ship mutex and then written:
// record 1 (ship values, time, status and the 39 freshness bits), record 8 (navigation,
// anchor, dimension and CPA settings; nothing and 0 without a context) and record 4 (the
// followed route echoed back). The stream's status; RC_BAD_ARGUMENT null (shipWrite also without a
// context).
int shipWrite(ship_st *ship, bv_st *stream);
int shipWriteInfo(ship_st *ship, bv_st *stream);
int shipNavBackWrite(ship_st *ship, bv_st *stream);
// Readers of the fields after the type of records 2, 9 and 12. shipNavRead reads the whole
// route first and replaces the followed route only when all of it was good (else the old one
// stays); shipWplRead appends the waypoints to the upload list (those read before a failure
// stay); anchorReadSet sets the anchor alarm by mode (0 off, 1 at the next position, 2 at the
// position given; another mode is ignored) and calls the UI callback with 1. 0; RC_BAD_ARGUMENT null
// (anchorReadSet also without a context); RC_MALFORMED for a count over 10,000 or a position that is
// not finite or out of range; RC_NO_MEMORY when memory runs out; or the stream's status.
int shipNavRead(ship_st *ship, bv_st *stream);
int shipWplRead(ship_st *ship, bv_st *stream);
int anchorReadSet(ship_st *ship, bv_st *stream);

// Under the ship mutex frees the followed route's points and names, sets the count and active
// index 0, the previous point -1 and the route version 0, and expires the navigation entries.
// 0; RC_BAD_ARGUMENT null.
int shipNavFree(ship_st *ship);
// The alarm window's anchor switch, under the ship mutex: mode 1 sets the anchor alarm with
// both anchor coordinates -1000.0 (take the next position), mode 0 clears it; both set the
// anchor change flag; another mode does nothing. 0; RC_BAD_ARGUMENT for a null ship or one without context.
int shipAnchorSet(ship_st *ship, int mode);
// Copies the perpendicular-arrival alarm flag into bit 0 of the arrival mode, under the ship
// mutex. 0; RC_BAD_ARGUMENT null.
int shipUpdateConf(ship_st *ship, nmea_conf_st *conf);

#endif
