// Stand-in for the communication ports and the port manager: slots of ports with a state, flags
// and an output queue, so the processing loop can forward; no port threads run.
#ifndef NAUTIVA_STUBS_PORTS_H
#define NAUTIVA_STUBS_PORTS_H

#include <mxml.h>
#include <pthread.h>
#include <stdint.h>

#include "base/emq.h"
#include "base/thr.h"

struct nmea_conf_st;

// Port flags read by the processing loop.
#define COMM_PORT_IN 0x1
#define COMM_PORT_OUTMUX 0x2
#define COMM_PORT_OUTGEN 0x4
#define COMM_PORT_LOOPBACK 0x8
// The port accepts NMEA 0183 lines without a checksum (off by default); its input events carry
// NMEA_EVT_NOCHECKSUM.
#define COMM_PORT_NOCHECKSUM 0x2000

// Port states.
#define COMM_STATE_OFF 1
#define COMM_STATE_INIT 2
#define COMM_STATE_RUNNING 4
#define COMM_STATE_OVERRUN 8
#define COMM_STATE_FAILED 16
#define COMM_STATE_CONNECTING 32
#define COMM_STATE_WAITING 64
#define COMM_STATE_DETECTING 128
#define COMM_STATE_BLOCKED 256

typedef void (*comm_stop_hook_fn)(struct comm_port_st *port, int code);

// One port (the fields the instrument core uses).
struct comm_port_st {
  char *path;
  char *name;
  int32_t id;     // slot index, source of its events
  int32_t stop;
  nmea_conf_st *conf;
  comm_stop_hook_fn stop_hook;
  int32_t flags;
  int32_t state;  // guarded by mutex
  int32_t maxq;   // output queue capacity, 200 when 0
  emq_queue_st *out_queue;  // owned
  thr_event_st end_event;
  pthread_mutex_t mutex;
};

// The port manager.
struct comm_mgr_st {
  int32_t version;
  nmea_conf_st *conf;
  comm_port_st **slots;  // owned; empty slots null; slot 0 reserved
  int32_t count;
  pthread_mutex_t mutex;  // guards slots and count
  mxml_node_t *kept;      // copy of the CPortManager element last loaded; its ports are written back unchanged
};

// Clears the record, links the context, initialises the mutex. 0; -1 for null manager.
int commMgrInit(comm_mgr_st *mgr, nmea_conf_st *conf);
// Frees every port of the slots, the slot array and the mutex. 0; -1 for null.
int commMgrFree(comm_mgr_st *mgr);
// 1 start, 2 stop, 4 start on-demand, 8 stop on-demand: here only the states change. 0.
int commMgrAllPortsCtl(comm_mgr_st *mgr, int what);
// Initialises a filled-in port (state "Off", output queue) and puts it in the first empty slot
// from 1. 0; -1 for null; -9 out of memory.
int commMgrAddPort(comm_mgr_st *mgr, comm_port_st *port);
// The port of a slot, or null.
comm_port_st *commMgrGetPort(comm_mgr_st *mgr, int index);
// Queues a copy of the event on the port's output queue. 0; -1 bad index; -12 empty slot, no
// output direction or no queue; -9 no copy; -10 queue full.
int commMgrPortWrite(comm_mgr_st *mgr, int index, emq_event_st *event);
// Sets the port's state under its mutex (no state event is posted here). 0; -1 for null.
int commPortStateSet(comm_port_st *port, int state);
// Display name of a state; "unknown" for any other value.
const char *commPortState2Name(int state);
// Reads "ver" of CPortManager (-17 without it) and keeps a copy of its children; the ports are
// not set up by the stand-in. 0; -9 when the copy cannot be made.
int commMgrLoad(mxml_node_t *element, comm_mgr_st *mgr, nmea_conf_st *conf);
// Writes "ver" and the children kept by the last load. 0; -1 for null; -9 out of memory.
int commMgrSave(mxml_node_t *element, comm_mgr_st *mgr, nmea_conf_st *conf);

#endif
