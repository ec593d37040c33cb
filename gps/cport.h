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

// Checks a filled-in port record, sets the defaults of its kind, sets stop 0 and state "Off",
// creates the output queue (maxq events, 200 when 0), the end event and the mutex; links conf
// when given. 0; RC_BAD_ARGUMENT for null or an unknown kind; RC_NOT_FOUND when the kind's path or address is
// missing (and no auto-detection); RC_NO_MEMORY when the queue cannot be allocated.
int commPortInit(comm_port_st *port, nmea_conf_st *conf);
// Frees path, name, the output queue with its events, the end event, the mutex and the record
// itself. The port must be "Off". 0; RC_BAD_ARGUMENT for null.
int commPortFree(comm_port_st *port);
// Sets the state under the mutex, then posts a state event to oneQueue (none while oneQueue
// is missing). 0; RC_BAD_ARGUMENT for null; RC_NO_MEMORY when no event can be had (the state is set all the
// same).
int commPortStateSet(comm_port_st *port, int state);
// Under the mutex, sets new_state only when the state is expected. 0 when set; RC_NOT_FOUND when not;
// RC_BAD_ARGUMENT for null. Posts nothing.
int commPortStateTestSet(comm_port_st *port, int new_state, int expected);
// The state, read under the mutex; RC_BAD_ARGUMENT for null.
int commPortStateGet(comm_port_st *port);
// The display name of a state ("Off", "Initializing", ...); "unknown" for another value.
// Never fails; the text is static.
const char *commPortState2Name(int state);
// Thread body of a port (started by the port manager): runs the loop of the port's kind until
// it ends; every loop ends with state "Off" and the end event set. 0; RC_BAD_ARGUMENT for null or an
// unknown kind (no loop runs).
int commPortRun(comm_port_st *port);
// Appends count bytes to the buffer and posts every complete line (text ports) or Actisense
// frame as an input event, at most limit of them when limit is 1 or more; count 0 only cuts
// what is buffered. The number posted; RC_BAD_ARGUMENT for null port or buffer, a negative count or null
// bytes with a positive count; RC_NO_MEMORY when the buffer cannot grow. A line over 512 bytes is
// dropped.
int portProcessEvents(comm_port_st *port, port_buf_st *buffer, const uint8_t *bytes, int count, int limit);
// Frees the buffer's data and clears it; null is ignored.
void portBufFree(port_buf_st *buffer);
// Makes one input event of the bytes (an "AS[" text line on a text port becomes its Actisense
// bytes) and posts it to oneQueue; with oneQueue missing the event is dropped, with oneQueue
// full it is counted in dropped_in; both return 0. RC_BAD_ARGUMENT for null arguments; RC_NOTHING for a
// length below 1; RC_NO_MEMORY when no event or memory can be had; RC_MALFORMED for an unreadable "AS[" line.
int commPortSendNMEAEvent(comm_port_st *port, const uint8_t *bytes, int length);
// Posts a text event for the GUI (source the port's id, 0 for a null port; code in the event's
// mask; text cut at 65,000 bytes). 0 (also when oneQueue is missing and nothing is posted);
// RC_BAD_ARGUMENT for a null text; RC_NO_MEMORY when no event or memory can be had.
int commSendText(comm_port_st *port, const char *text, int code);
// The file loops: replay of an input file (msg_sec lines a second, again from the start with
// the replay-loop flag) and recording of output events to a file (up to max_lines lines or
// max_duration seconds). Failures show as state "Failed"; always 0.
int commPortRunFile(comm_port_st *port);
int commPortRunFileOut(comm_port_st *port);
// The serial loop: opens the device (detecting it first with the auto-detect flag), reads
// input and writes the output queue, reopening after retry_delay on failure. Always 0.
int commPortRunSIO(comm_port_st *port);
// The network loops, IPv4: TCP server (up to max_clients clients) and UDP server on net_port,
// TCP client (locating a gateway first with the auto-detect flag) and UDP client to addr.
// Failures show as states and log lines, with a retry after retry_delay for the clients.
// Always 0.
int commPortRunTCPServer(comm_port_st *port);
int commPortRunUDPServer(comm_port_st *port);
int commPortRunTCPClient(comm_port_st *port);
int commPortRunUDPClient(comm_port_st *port);
// Locates a gateway by UDP query (TCP client with auto-detect): 0 with found_addr and
// found_port set, 1 when stopped, RC_NETWORK socket failure, or the interface listing's error.
int commPortLocate(comm_port_st *port);
// Whether the port's stop was asked for.
int commPortStopped(comm_port_st *port);
// Whether received data of port src may be written to output port out: input of a TCP or UDP
// server (anyone on the network) only where out names that port in its "sources".
int commPortTakesFrom(const comm_port_st *out, const comm_port_st *src);
// Drops what is queued for output (ports that cannot send).
void commPortDropOutput(comm_port_st *port);

// Clears the record, links conf and initialises the mutex. 0; RC_BAD_ARGUMENT for null.
int commMgrInit(comm_mgr_st *mgr, nmea_conf_st *conf);
// Frees every port of the slots, the slot array, the kept settings of unloadable ports and the
// mutex. The ports must have been stopped. 0; RC_BAD_ARGUMENT for null.
int commMgrFree(comm_mgr_st *mgr);
// The number of slots (empty ones included); 0 for null.
int commMgrGetNumPorts(comm_mgr_st *mgr);
// The port in a slot; null for an empty slot, a bad index or a null manager. The manager owns
// the port.
comm_port_st *commMgrGetPort(comm_mgr_st *mgr, int index);
// The state of the port in a slot; 0 for an empty slot; RC_BAD_ARGUMENT for a bad index or null manager.
int commMgrGetState(comm_mgr_st *mgr, int index);
// Starts the port's thread when the port is "Off" (0 without doing anything otherwise).
// 0; RC_BAD_ARGUMENT for a bad index, a null manager or a thread that cannot be created; RC_NOT_FOUND for an
// empty slot; RC_MALFORMED when the port's address setting did not parse (COMM_PORT_BAD_ADDR): it stays
// stopped.
int commMgrPortStart(comm_mgr_st *mgr, int index);
// Sets the port's stop flag, calls its stop hook and waits up to 10 s for its thread to end.
// 0; RC_BAD_ARGUMENT for a bad index or null manager; RC_NOT_FOUND for an empty slot; RC_TIMEOUT when the
// thread does not end in time.
int commMgrPortStop(comm_mgr_st *mgr, int index);
// Sets the port's stop flag and calls its stop hook without waiting (GUI thread: the caller
// watches commMgrPortStopped). 0; RC_BAD_ARGUMENT for a bad index or null manager; RC_NOT_FOUND for an empty
// slot.
int commMgrPortStopRequest(comm_mgr_st *mgr, int index);
// Whether the port's thread has ended: 0 when none runs (its handle is released and the record is
// free to change), RC_INCOMPLETE while it still runs; RC_BAD_ARGUMENT for a bad index or null manager;
// RC_NOT_FOUND for an empty slot.
int commMgrPortStopped(comm_mgr_st *mgr, int index);
// Starts or stops ports by what: 1 start all but those marked start-off or on-demand, 2 stop
// all, 4 start the on-demand ports that are "Off", 8 stop the on-demand ports; another value
// does nothing. Always 0 (also for null, or when the slot copy cannot be allocated).
int commMgrAllPortsCtl(comm_mgr_st *mgr, int what);
// Initialises a filled-in port (commPortInit) and puts it in the first empty user slot (1 and
// up), growing the array; the port's id is its slot and the manager owns it from then on.
// 0; RC_BAD_ARGUMENT for null; the error of commPortInit; RC_NO_MEMORY. On failure the caller keeps the port.
int commMgrAddPort(comm_mgr_st *mgr, comm_port_st *port);
// Removes and frees the port of a slot. 0; RC_BAD_ARGUMENT for a bad index or null manager; RC_NOT_FOUND for
// an empty slot; RC_PROTECTED when the port is not "Off".
int commMgrDeletePort(comm_mgr_st *mgr, int index);
// Queues a copy of the event on the port's output queue; the caller keeps the event. 0; RC_BAD_ARGUMENT for
// a bad index or null manager; RC_NOT_FOUND when the slot is empty or the port has no output direction
// or queue; RC_NO_MEMORY when no copy can be made; RC_TOO_LARGE when the queue is full (the copy is dropped
// and counted in dropped); RC_NOT_FOUND when the queue is closed.
int commMgrPortWrite(comm_mgr_st *mgr, int index, emq_event_st *event);
// Reads the port list of a CPortManager element, replacing the manager's ports; a port that
// cannot be loaded is kept as XML and written back by commMgrSave, a second port for a taken
// slot is dropped. 0; RC_BAD_ARGUMENT for null; RC_MALFORMED without "ver"; RC_NO_MEMORY when memory runs out
// (the ports loaded so far stay).
int commMgrLoad(mxml_node_t *element, comm_mgr_st *mgr, nmea_conf_st *conf);
// Writes "ver", one CPort element per port and the kept unloadable ports. 0; RC_BAD_ARGUMENT for null;
// RC_NO_MEMORY when an element cannot be made; the error of commPortSave (writing stops there).
int commMgrSave(mxml_node_t *element, comm_mgr_st *mgr, nmea_conf_st *conf);
// Reads one CPort element into a zero-filled port record (flags, name, path and parameters
// of its type); links conf. 0; RC_BAD_ARGUMENT for null or a node that is not an element; RC_MALFORMED
// without a type, a known kind or a required path or parameters, or for a file port both in and out.
// Strings it sets belong to the port.
int commPortLoad(mxml_node_t *element, comm_port_st *port, nmea_conf_st *conf);
// Writes one port's attributes and children into a CPort element. 0; RC_BAD_ARGUMENT for null or an
// unknown kind.
int commPortSave(mxml_node_t *element, comm_port_st *port);
// The serial devices of /dev (by-id links, ttyUSB*, ttyACM*, ttyS* only for a real UART),
// sorted, as a null-terminated list of heap strings that the caller frees with
// misc_freestrlist; null when there is none or the folder cannot be read.
char **comPortList(void);
// As comPortList over another folder (tests).
char **comPortListDir(const char *folder);
// Device folder that serial detection lists instead of /dev (tests); null for /dev.
extern char *g_comm_dev_folder;
// Looks for a device that sends NMEA 0183 or Actisense data, trying each listed device at the
// port's speed and then 4800 to 115200, and sets path, speed, flow 0 and the Actisense flag of
// what it found. Keeps looking (pausing detect_pause seconds between rounds) until a device is
// found or the stop flag is seen; 0 either way.
int commPortDetectSIO(comm_port_st *port);

#endif
