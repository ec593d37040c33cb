// Stand-in for the port manager: slots, states and output queues without port threads.
#include "stubs/ports.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "stubs/main_keep.h"

// Keeps a table of ports, each with an output queue, and holds the port settings element between
// load and save. commMgrInit must come first; commMgrAddPort then prepares a port and gives it a
// slot, whose index is the port's id and what commMgrGetPort and commMgrPortWrite take.
// commMgrFree releases the ports too, so the manager owns them once added.
int commMgrInit(comm_mgr_st *mgr, nmea_conf_st *conf) {
  if (!mgr) return -1;
  memset(mgr, 0, sizeof *mgr);
  mgr->conf = conf;
  pthread_mutex_init(&mgr->mutex, nullptr);
  return 0;
}

// Null is accepted because slot 0 and gaps are empty. The port must have been through
// commMgrAddPort, which sets up the event and mutex destroyed here, and its memory must come from
// malloc or calloc.
static void int_port_free(comm_port_st *p) {
  if (!p) return;
  free(p->path);
  free(p->name);
  if (p->out_queue) {
    evtQueueFree(p->out_queue);
    free(p->out_queue);
  }
  thr_event_destroy(&p->end_event);
  pthread_mutex_destroy(&p->mutex);
  free(p);
}

int commMgrFree(comm_mgr_st *mgr) {
  if (!mgr) return -1;
  for (int i = 0; i < mgr->count; i++) int_port_free(mgr->slots[i]);
  free(mgr->slots);
  mgr->slots = nullptr;
  mgr->count = 0;
  if (mgr->kept) mxmlDelete(mgr->kept);
  mgr->kept = nullptr;
  pthread_mutex_destroy(&mgr->mutex);
  return 0;
}

int commPortStateSet(comm_port_st *port, int state) {
  if (!port) return -1;
  pthread_mutex_lock(&port->mutex);
  port->state = state;
  pthread_mutex_unlock(&port->mutex);
  return 0;
}

int commMgrAllPortsCtl(comm_mgr_st *mgr, int what) {
  if (!mgr) return 0;
  int n = mgr->count;
  for (int i = 0; i < n; i++) {
    comm_port_st *p = mgr->slots[i];
    if (!p) continue;
    if (what == 2 || (what == 8 && (p->flags & 0x400000))) {
      // Set before the hook runs, so the hook already finds stop at 1. The hook gets 1 when what
      // is 2, and 7 when it is 8.
      __atomic_store_n(&p->stop, 1, __ATOMIC_RELAXED);
      if (p->stop_hook) p->stop_hook(p, what - 1);
      commPortStateSet(p, COMM_STATE_OFF);
    }
  }
  return 0;
}

int commMgrAddPort(comm_mgr_st *mgr, comm_port_st *port) {
  if (!mgr || !port) return -1;
  port->conf = mgr->conf;
  if (port->maxq <= 0) port->maxq = 200;
  port->out_queue = (emq_queue_st *)calloc(1, sizeof(emq_queue_st));
  if (!port->out_queue) return -9;
  evtQueueInit(port->out_queue);
  evtQueueSetMaxEvents(port->out_queue, port->maxq);
  thr_event_init(&port->end_event);
  pthread_mutex_init(&port->mutex, nullptr);
  port->state = COMM_STATE_OFF;
  pthread_mutex_lock(&mgr->mutex);
  int slot = -1;
  // Slot 0 is never given out, so ids start at 1; the first gap is reused.
  for (int i = 1; i < mgr->count; i++)
    if (!mgr->slots[i]) {
      slot = i;
      break;
    }
  if (slot < 0) {
    // An empty table grows to 2 entries and the port takes slot 1; with count 2 and no gap, n is 3
    // and the slot is 2.
    int n = mgr->count < 1 ? 2 : mgr->count + 1;
    comm_port_st **s = (comm_port_st **)realloc(mgr->slots, n * sizeof *s);
    if (!s) {
      pthread_mutex_unlock(&mgr->mutex);
      return -9;
    }
    for (int i = mgr->count; i < n; i++) s[i] = nullptr;
    mgr->slots = s;
    slot = n - 1;
    mgr->count = n;
  }
  mgr->slots[slot] = port;
  port->id = slot;
  pthread_mutex_unlock(&mgr->mutex);
  return 0;
}

comm_port_st *commMgrGetPort(comm_mgr_st *mgr, int index) {
  if (!mgr || index < 0 || index >= mgr->count) return nullptr;
  return mgr->slots[index];
}

int commMgrPortWrite(comm_mgr_st *mgr, int index, emq_event_st *event) {
  if (!mgr || index < 0 || index >= mgr->count) return -1;
  comm_port_st *p = mgr->slots[index];
  if (!p || !(p->flags & (COMM_PORT_OUTMUX | COMM_PORT_OUTGEN)) || !p->out_queue) return -12;
  // The queue gets its own copy, separate from the caller's event.
  emq_event_st *c = evtCopy(event);
  if (!c) return -9;
  return evtSendTo(p->out_queue, c);
}

const char *commPortState2Name(int state) {
  switch (state) {
    case 1: return "Off";
    case 2: return "Initializing";
    case 4: return "Running";
    case 8: return "Overrun";
    case 16: return "Failed";
    case 32: return "Connecting";
    case 64: return "Waiting";
    case 128: return "Detecting";
    case 256: return "Blocked";
    default: return "unknown";
  }
}

int commMgrLoad(mxml_node_t *element, comm_mgr_st *mgr, nmea_conf_st *) {
  if (!element || !mgr) return -1;
  const char *v = mxmlElementGetAttr(element, "ver");
  // Tested before anything changes, so an element without ver leaves the earlier version and kept
  // copy in place.
  if (!v) return -17;
  mgr->version = atoi(v);
  if (mgr->kept) mxmlDelete(mgr->kept);
  mgr->kept = StubXmlClone(element);
  return mgr->kept ? 0 : -9;
}

int commMgrSave(mxml_node_t *element, comm_mgr_st *mgr, nmea_conf_st *) {
  if (!element || !mgr) return -1;
  char buf[16];
  snprintf(buf, sizeof buf, "%d", mgr->version);
  mxmlElementSetAttr(element, "ver", buf);
  // The children are appended to whatever element already holds; with nothing kept, only ver is
  // written.
  return mgr->kept ? StubXmlCopyChildren(element, mgr->kept) : 0;
}
