// Communication ports: one thread per port, input cut into lines or Actisense frames and posted
// to oneQueue, output drained from the port's own bounded queue; and the port manager.
#ifndef NAUTIVA_GPS_CPORT_H
#define NAUTIVA_GPS_CPORT_H

#include <mxml.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>

#include "base/emq.h"
#include "base/thr.h"

struct nmea_conf_st;
struct sio_line_st;

// The global event queue of the processing loop (created by nmeaInit).
extern emq_queue_st *oneQueue;

// Port flags.
#define COMM_PORT_IN 0x1
#define COMM_PORT_OUTMUX 0x2
#define COMM_PORT_OUTGEN 0x4
#define COMM_PORT_LOOPBACK 0x8
#define COMM_PORT_SERIAL 0x10
#define COMM_PORT_TCP 0x20
#define COMM_PORT_UDP 0x40
#define COMM_PORT_FILE 0x80
#define COMM_PORT_INTERNAL 0x100
#define COMM_PORT_CLIENT 0x200
#define COMM_PORT_IOS 0x800
#define COMM_PORT_KIND_MASK 0xAF0
#define COMM_PORT_TCPCLIENT 0x220
#define COMM_PORT_UDPCLIENT 0x240
#define COMM_PORT_AUTODETECT 0x1000
// Lines without a checksum are accepted (setting "nochecksum"); input events carry 0x400.
#define COMM_PORT_NOCHECKSUM 0x2000
#define COMM_PORT_ACTISENSE 0x4000
#define COMM_PORT_STARTED 0x10000
#define COMM_PORT_REPLAY_LOOP 0x20000
#define COMM_PORT_START_OFF 0x40000
#define COMM_PORT_OVERWRITE 0x80000
#define COMM_PORT_FLUSH 0x100000
#define COMM_PORT_ADDR 0x200000
#define COMM_PORT_ON_DEMAND 0x400000
#define COMM_PORT_BAD_ADDR 0x800000  // the address setting is no IPv4 address: the port never starts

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

// Input event kind bits.
#define COMM_EVT_INPUT 0x1
#define COMM_EVT_ACTISENSE 0x8
#define COMM_EVT_STATE 0x10
#define COMM_EVT_TEXT 0x20
#define COMM_EVT_NOCHECKSUM 0x400

#define COMM_DEFAULT_NET_PORT 10183
#define COMM_DEFAULT_MAX_CLIENTS 16
#define COMM_LOCATOR_PORT 30718
#define COMM_LOCATED_NET_PORT 10001

struct comm_port_st;
typedef void (*comm_stop_hook_fn)(comm_port_st *port, int code);

// One port; the owner allocates it zero-filled.
struct comm_port_st {
  char *path;
  char *name;
  int32_t id;
  int32_t stop;  // read and written atomically
  nmea_conf_st *conf;
  comm_stop_hook_fn stop_hook;
  int32_t flags;
  int32_t state;  // guarded by mutex
  uint32_t addr;  // network byte order
  int32_t net_port;
  int32_t speed;
  int32_t retry_delay;
  int32_t nodata_timeout;
  int32_t connect_timeout;
  int32_t detect_pause;
  int32_t detect_data_time;
  int32_t detect_quiet_time;
  int32_t flow;
  int32_t msg_sec;
  int64_t rec_start;
  int32_t rec_count;
  int32_t max_duration;
  int32_t max_lines;
  int32_t maxq;
  sio_line_st *sio;
  int32_t sock;
  FILE *file;
  pthread_t thread;
  emq_queue_st *out_queue;
  thr_event_st end_event;
  pthread_mutex_t mutex;
  int32_t max_clients;  // TCP server: clients at once, 16 when 0
  uint32_t dropped;     // output sentences dropped at a full queue or a slow peer (atomic)
  uint32_t dropped_in;  // input events lost at a full oneQueue (atomic)
  uint32_t net_sources; // output port: bit i lets input of network server port i through (setting "sources")
  // TCP client locator: the one interface it queries (setting "iface"); empty: every interface
  // that can broadcast.
  char iface[16];
  // Gateway found by the locator (atomic; 0 when none); used for the connection, never saved.
  uint32_t found_addr;  // network byte order
  int32_t found_port;
  // The address text refused by the load (COMM_PORT_BAD_ADDR), written back by the save as it was.
  char bad_addr[64];
};

// Bytes received and not yet posted.
struct port_buf_st {
  uint8_t *data;
  uint16_t length;
  uint16_t pos;
  uint16_t capacity;
};

// The port manager.
struct comm_mgr_st {
  int32_t version;
  nmea_conf_st *conf;
  comm_port_st **slots;
  int32_t count;
  pthread_mutex_t mutex;  // guards slots and count
};

int commPortInit(comm_port_st *port, nmea_conf_st *conf);
int commPortFree(comm_port_st *port);
int commPortStateSet(comm_port_st *port, int state);
int commPortStateTestSet(comm_port_st *port, int new_state, int expected);
int commPortStateGet(comm_port_st *port);
const char *commPortState2Name(int state);
int commPortRun(comm_port_st *port);
int portProcessEvents(comm_port_st *port, port_buf_st *buffer, const uint8_t *bytes, int count, int limit);
void portBufFree(port_buf_st *buffer);
int commPortSendNMEAEvent(comm_port_st *port, const uint8_t *bytes, int length);
int commSendText(comm_port_st *port, const char *text, int code);
int commPortRunFile(comm_port_st *port);
int commPortRunFileOut(comm_port_st *port);
int commPortRunSIO(comm_port_st *port);
int commPortRunTCPServer(comm_port_st *port);
int commPortRunUDPServer(comm_port_st *port);
int commPortRunTCPClient(comm_port_st *port);
int commPortRunUDPClient(comm_port_st *port);
// Locates a gateway by UDP query (TCP client with auto-detect): 0 with found_addr and
// found_port set, 1 when stopped, -19 socket failure, or the interface listing's error.
int commPortLocate(comm_port_st *port);
// Whether the port's stop was asked for.
int commPortStopped(comm_port_st *port);
// Whether received data of port src may be written to output port out: input of a TCP or UDP
// server (anyone on the network) only where out names that port in its "sources".
int commPortTakesFrom(const comm_port_st *out, const comm_port_st *src);
// Drops what is queued for output (ports that cannot send).
void commPortDropOutput(comm_port_st *port);

int commMgrInit(comm_mgr_st *mgr, nmea_conf_st *conf);
int commMgrFree(comm_mgr_st *mgr);
int commMgrGetNumPorts(comm_mgr_st *mgr);
comm_port_st *commMgrGetPort(comm_mgr_st *mgr, int index);
int commMgrGetState(comm_mgr_st *mgr, int index);
// Starts the port's thread. 0 (also when running); -1; -12 empty slot; -17 the port's address
// setting did not parse (COMM_PORT_BAD_ADDR): it stays stopped.
int commMgrPortStart(comm_mgr_st *mgr, int index);
int commMgrPortStop(comm_mgr_st *mgr, int index);
int commMgrAllPortsCtl(comm_mgr_st *mgr, int what);
int commMgrAddPort(comm_mgr_st *mgr, comm_port_st *port);
int commMgrDeletePort(comm_mgr_st *mgr, int index);
int commMgrPortWrite(comm_mgr_st *mgr, int index, emq_event_st *event);
int commMgrLoad(mxml_node_t *element, comm_mgr_st *mgr, nmea_conf_st *conf);
int commMgrSave(mxml_node_t *element, comm_mgr_st *mgr, nmea_conf_st *conf);
int commPortLoad(mxml_node_t *element, comm_port_st *port, nmea_conf_st *conf);
int commPortSave(mxml_node_t *element, comm_port_st *port);
char **comPortList(void);
// As comPortList over another folder (tests).
char **comPortListDir(const char *folder);
// Device folder that serial detection lists instead of /dev (tests); null for /dev.
extern char *g_comm_dev_folder;
int commPortDetectSIO(comm_port_st *port);

#endif
