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

int shipComInit(shipcom_st *exchange, nmea_conf_st *conf);
int shipComRun(shipcom_st *exchange);
int commPortSHCOMSend(shipcom_st *exchange);
// Stops and frees. -13 when the thread did not end within 4 seconds: nothing is freed then
// and the record must be kept alive.
int shipComFree(shipcom_st *exchange);
// The body of the exchange thread (exposed for tests).
void *shipComLoop(void *exchange);
// One pass of the exchange without waiting, on the caller's thread (replays drive the exchange
// tick by tick this way; never while the thread runs). 0; -1 without own ship.
int shipComStep(shipcom_st *exchange);

// Writers of instrument-side records, each under the ship mutex.
int shipWrite(ship_st *ship, bv_st *stream);
int shipWriteInfo(ship_st *ship, bv_st *stream);
int shipNavBackWrite(ship_st *ship, bv_st *stream);
// Readers of the fields after the type of records 2, 9 and 12.
int shipNavRead(ship_st *ship, bv_st *stream);
int shipWplRead(ship_st *ship, bv_st *stream);
int anchorReadSet(ship_st *ship, bv_st *stream);

int shipNavFree(ship_st *ship);
int shipAnchorSet(ship_st *ship, int mode);
int shipUpdateConf(ship_st *ship, nmea_conf_st *conf);

#endif
