// The port manager: slots, start and stop, output hand-over, the port list settings and the
// listing of serial devices.
#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/misc.h"
#include "base/rc.h"
#include "base/xml.h"
#include "gps/cport.h"

// Settings of ports that could not be loaded, kept as XML text and written back on save.
struct int_kept_st {
  // Tags the entry with its owner: g_kept is one list for every manager, and int_kept_clear and
  // commMgrSave pick out their own entries by comparing this pointer.
  comm_mgr_st *mgr;
  // Allocated by mxmlSaveAllocString and owned by the entry, so it is released with free, not
  // through the XML library.
  char *xml;
  int_kept_st *next;
};
// Guards g_kept and its entries. Keep it apart from a manager's own mutex: commMgrSave takes the
// two one after the other, not nested, so no lock order has to be kept.
static pthread_mutex_t g_kept_mutex = PTHREAD_MUTEX_INITIALIZER;
static int_kept_st *g_kept;

// Drops the kept entries of one manager and leaves those of others. k points at the link that
// leads to the current entry, so removing the head needs no special case; after a removal k stays
// put, because that link already leads to the next entry.
static void int_kept_clear(comm_mgr_st *mgr) {
  pthread_mutex_lock(&g_kept_mutex);
  for (int_kept_st **k = &g_kept; *k;) {
    if ((*k)->mgr == mgr) {
      int_kept_st *d = *k;
      *k = d->next;
      free(d->xml);
      free(d);
    } else {
      k = &(*k)->next;
    }
  }
  pthread_mutex_unlock(&g_kept_mutex);
}

// Stores text instead of the node, so an entry does not depend on how long the loaded document
// lives. When memory runs out nothing is kept and the caller is not told.
static void int_kept_add(comm_mgr_st *mgr, mxml_node_t *node) {
  char *xml = mxmlSaveAllocString(node, MXML_NO_CALLBACK);
  if (!xml) return;
  int_kept_st *k = (int_kept_st *)calloc(1, sizeof *k);
  if (!k) {
    free(xml);
    return;
  }
  k->mgr = mgr;
  k->xml = xml;
  pthread_mutex_lock(&g_kept_mutex);
  // Appending at the tail keeps the order of the loaded document, and commMgrSave writes the
  // entries back in list order.
  int_kept_st **end = &g_kept;
  while (*end) end = &(*end)->next;
  *end = k;
  pthread_mutex_unlock(&g_kept_mutex);
}

// Overwrites the whole record without looking at it, so a manager that already holds ports must go
// through commMgrFree first. The slot array starts out null with count 0; commMgrLoad or
// int_free_slot allocates it later.
int commMgrInit(comm_mgr_st *mgr, nmea_conf_st *conf) {
  if (!mgr) return RC_BAD_ARGUMENT;
  memset(mgr, 0, sizeof *mgr);
  mgr->conf = conf;
  pthread_mutex_init(&mgr->mutex, nullptr);
  return 0;
}

// Takes no lock, so no other thread may still be using the manager. Kept settings live outside the
// record and are cleared separately; if they stayed, a later manager at the same address would
// write them out as its own. The record needs commMgrInit before it is used again.
int commMgrFree(comm_mgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  for (int i = 0; i < mgr->count; i++)
    if (mgr->slots[i]) commPortFree(mgr->slots[i]);
  free(mgr->slots);
  mgr->slots = nullptr;
  mgr->count = 0;
  int_kept_clear(mgr);
  pthread_mutex_destroy(&mgr->mutex);
  return 0;
}

// Counts slots, empty ones included, so it is an upper bound for indexes and not the number of
// ports. With slots 0 to 4 and only slot 1 filled it returns 5.
int commMgrGetNumPorts(comm_mgr_st *mgr) {
  if (!mgr) return 0;
  pthread_mutex_lock(&mgr->mutex);
  int n = mgr->count;
  pthread_mutex_unlock(&mgr->mutex);
  return n;
}

// Returns null both for an index out of range and for an empty slot; int_slot tells the two apart.
// The lock covers only the lookup, so the pointer is good only as long as nobody deletes the port.
comm_port_st *commMgrGetPort(comm_mgr_st *mgr, int index) {
  if (!mgr) return nullptr;
  pthread_mutex_lock(&mgr->mutex);
  comm_port_st *p = (index >= 0 && index < mgr->count) ? mgr->slots[index] : nullptr;
  pthread_mutex_unlock(&mgr->mutex);
  return p;
}

// An empty slot reports 0 and not an error, unlike start and stop, which return RC_NOT_FOUND for
// it.
int commMgrGetState(comm_mgr_st *mgr, int index) {
  if (!mgr) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&mgr->mutex);
  if (index < 0 || index >= mgr->count) {
    pthread_mutex_unlock(&mgr->mutex);
    return RC_BAD_ARGUMENT;
  }
  comm_port_st *p = mgr->slots[index];
  pthread_mutex_unlock(&mgr->mutex);
  // The state is read after the manager's lock is dropped, so a slow state lookup does not hold up
  // other users of the list.
  return p ? commPortStateGet(p) : 0;
}

// Adapts commPortRun to the thread entry signature. The port outlives the thread because int_stop
// waits for the end event before the thread is destroyed.
static void *int_port_thread(void *arg) {
  commPortRun((comm_port_st *)arg);
  return nullptr;
}

// Starts the port's thread unless one is active: in any state but COMM_STATE_OFF it changes
// nothing and returns 0. The state test and the change to COMM_STATE_INIT happen under the port's
// mutex, so of two simultaneous callers only one creates a thread.
static int int_start(comm_port_st *p) {
  int flags = __atomic_load_n(&p->flags, __ATOMIC_RELAXED);
  // commPortLoad keeps a port with an unreadable address in the list so that its text can be saved
  // again, which is why the refusal comes here and not at load time.
  if (flags & COMM_PORT_BAD_ADDR) {
    rc_log_output(RC_LOG_ERROR, "Ports: port %s not started: its address \"%s\" is no IPv4 address.\n",
                  p->name ? p->name : "?", p->bad_addr);
    return RC_MALFORMED;
  }
  pthread_mutex_lock(&p->mutex);
  int rc = 0;
  if (p->state == COMM_STATE_OFF) {
    // The flag can outlive the run: a thread that ended by itself, for instance after a failed
    // bind, leaves it set. That old thread is destroyed here before its handle is overwritten by
    // thr_create.
    if (flags & COMM_PORT_STARTED) {
      thr_destroy(&p->thread);
      __atomic_fetch_and(&p->flags, ~COMM_PORT_STARTED, __ATOMIC_RELAXED);
    }
    // A set left from an earlier run must not end the next stop's wait.
    thr_event_timedwait_ms(&p->end_event, 0);
    // Cleared before the thread exists; otherwise a stop request from the previous run would make
    // the new loop leave at once.
    __atomic_store_n(&p->stop, 0, __ATOMIC_RELEASE);
    p->state = COMM_STATE_INIT;  // no second start while the thread comes up
    // Marked before the thread exists, so that the thread's own reads of the flags never race.
    __atomic_fetch_or(&p->flags, COMM_PORT_STARTED, __ATOMIC_RELAXED);
    if (thr_create(&p->thread, int_port_thread, p) != 0) {
      // Undoes the marks set above, so that a later start is possible and a stop does not wait for
      // a thread that was never created.
      __atomic_fetch_and(&p->flags, ~COMM_PORT_STARTED, __ATOMIC_RELAXED);
      p->state = COMM_STATE_OFF;
      rc = RC_BAD_ARGUMENT;
    }
  }
  pthread_mutex_unlock(&p->mutex);
  return rc;
}

// Waits for the port's thread to end; RC_TIMEOUT after 10 s.
static int int_stop(comm_port_st *p, int code) {
  // The flag is set before the hook runs, so a loop woken by the hook already finds the stop
  // request.
  __atomic_store_n(&p->stop, 1, __ATOMIC_RELEASE);
  if (p->stop_hook) p->stop_hook(p, code);
  // No thread was started, or its end was already collected, so there is nothing to wait for. The
  // hook has been called even in this case.
  if (!(__atomic_load_n(&p->flags, __ATOMIC_RELAXED) & COMM_PORT_STARTED)) return 0;
  // The end event comes right after the thread's last state change; only then is the record free.
  for (int i = 0; i < 100; i++) {
    // Each wait lasts at most 100 ms, and 100 of them make the 10 s limit. On a timeout
    // COMM_PORT_STARTED stays set, so a later stop or commMgrPortStopped can still collect the
    // thread.
    if (thr_event_timedwait_ms(&p->end_event, 100) == 0 && commPortStateGet(p) == COMM_STATE_OFF) {
      thr_destroy(&p->thread);
      __atomic_fetch_and(&p->flags, ~COMM_PORT_STARTED, __ATOMIC_RELAXED);
      return 0;
    }
  }
  return RC_TIMEOUT;
}

// The port of a slot, or the code of a bad index or empty slot.
static int int_slot(comm_mgr_st *mgr, int index, comm_port_st **port) {
  // On a null manager *port is left untouched; the callers set their pointer to null beforehand.
  // The port is used after the lock is released, so it must not be deleted while such a call runs.
  if (!mgr) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&mgr->mutex);
  bool bad = index < 0 || index >= mgr->count;
  *port = bad ? nullptr : mgr->slots[index];
  pthread_mutex_unlock(&mgr->mutex);
  if (bad) return RC_BAD_ARGUMENT;
  return *port ? 0 : RC_NOT_FOUND;
}

// A port that is already running gives 0 as well, so 0 does not prove that this call started it.
int commMgrPortStart(comm_mgr_st *mgr, int index) {
  comm_port_st *p = nullptr;
  int rc = int_slot(mgr, index, &p);
  return rc ? rc : int_start(p);
}

// Blocks the caller for up to 10 s. The slot index is what the port's stop hook receives as its
// code. commMgrPortStopRequest and commMgrPortStopped do the same work without blocking.
int commMgrPortStop(comm_mgr_st *mgr, int index) {
  comm_port_st *p = nullptr;
  int rc = int_slot(mgr, index, &p);
  return rc ? rc : int_stop(p, index);
}

// First half of a stop that does not block: it sets the flag, calls the hook and returns while the
// thread may still be running. commMgrPortStopped must be called afterwards until it returns 0,
// since that call destroys the thread.
int commMgrPortStopRequest(comm_mgr_st *mgr, int index) {
  comm_port_st *p = nullptr;
  int rc = int_slot(mgr, index, &p);
  if (rc != 0) return rc;
  __atomic_store_n(&p->stop, 1, __ATOMIC_RELEASE);
  if (p->stop_hook) p->stop_hook(p, index);
  return 0;
}

// Second half of the stop begun by commMgrPortStopRequest. It polls with a zero wait and returns
// RC_INCOMPLETE while the thread is still ending. The call that sees the end destroys the thread
// and clears the flag, so later calls return 0 straight away.
int commMgrPortStopped(comm_mgr_st *mgr, int index) {
  comm_port_st *p = nullptr;
  int rc = int_slot(mgr, index, &p);
  if (rc != 0) return rc;
  if (!(__atomic_load_n(&p->flags, __ATOMIC_RELAXED) & COMM_PORT_STARTED)) return 0;
  // As int_stop: the end event follows the thread's last state change.
  if (thr_event_timedwait_ms(&p->end_event, 0) == 0 && commPortStateGet(p) == COMM_STATE_OFF) {
    thr_destroy(&p->thread);
    __atomic_fetch_and(&p->flags, ~COMM_PORT_STARTED, __ATOMIC_RELAXED);
    return 0;
  }
  return RC_INCOMPLETE;
}

// Applies one action to the whole list: 1 starts ports that are neither "off" nor "conn", 2 stops
// all, 4 starts the on-demand ones that are off, 8 stops the on-demand ones. Another value does
// nothing. The ports' own result codes are not passed on; the return value is 0 in every case.
int commMgrAllPortsCtl(comm_mgr_st *mgr, int what) {
  if (!mgr) return 0;
  // A copy of the slots taken under the lock: another thread may grow the array meanwhile.
  pthread_mutex_lock(&mgr->mutex);
  int n = mgr->count;
  // Starting and stopping happen after the lock is released, because a stop can take 10 s and
  // would block every lookup for that long. The stops also run in turn: three ports that do not
  // end hold the caller for about 30 s.
  comm_port_st **copy = n > 0 ? (comm_port_st **)malloc(n * sizeof *copy) : nullptr;
  if (copy) memcpy(copy, mgr->slots, n * sizeof *copy);
  pthread_mutex_unlock(&mgr->mutex);
  if (!copy) return 0;
  for (int i = 0; i < n; i++) {
    comm_port_st *p = copy[i];
    // Empty slots are copied too, since the copy keeps the positions of the array.
    if (!p) continue;
    int f = __atomic_load_n(&p->flags, __ATOMIC_RELAXED);
    switch (what) {
      case 1:
        if (!(f & (COMM_PORT_START_OFF | COMM_PORT_ON_DEMAND))) int_start(p);
        break;
      // The hook gets what - 1 as its code, here 1 and for action 8 the value 7, not the slot
      // index that commMgrPortStop passes.
      case 2: int_stop(p, what - 1); break;
      case 4:
        if ((f & COMM_PORT_ON_DEMAND) && commPortStateGet(p) == COMM_STATE_OFF) int_start(p);
        break;
      case 8:
        if (f & COMM_PORT_ON_DEMAND) int_stop(p, what - 1);
        break;
      default: break;
    }
  }
  free(copy);
  return 0;
}

// The first empty user slot, growing the array by one when there is none; RC_NO_MEMORY.
static int int_free_slot(comm_mgr_st *mgr) {
  for (int i = 1; i < mgr->count; i++)
    if (!mgr->slots[i]) return i;
  // Slot 0 is reserved for the internal port, so an empty manager grows to 2 slots and the first
  // user port gets index 1. A full array of 5 grows to 6 and returns 5. The caller must hold the
  // manager's mutex.
  int n = mgr->count < 1 ? 2 : mgr->count + 1;
  comm_port_st **s = (comm_port_st **)realloc(mgr->slots, n * sizeof *s);
  // A failed realloc leaves the old block valid, and mgr->slots still points to it, so the list
  // stays usable.
  if (!s) return RC_NO_MEMORY;
  // realloc does not clear the added entries, and a stray value there would be taken for a port.
  for (int i = mgr->count; i < n; i++) s[i] = nullptr;
  mgr->slots = s;
  mgr->count = n;
  return n - 1;
}

// Initialises a port the caller has allocated and puts it in the first free user slot. On success
// the manager owns it and frees it in commMgrDeletePort or commMgrFree; on an error it is in no
// slot and is not freed here.
int commMgrAddPort(comm_mgr_st *mgr, comm_port_st *port) {
  if (!mgr || !port) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&mgr->mutex);
  int rc = commPortInit(port, mgr->conf);
  if (rc == 0) {
    int slot = int_free_slot(mgr);
    // Slot numbers from int_free_slot start at 1, so a negative value can only be its error code.
    if (slot < 0) {
      rc = slot;
    } else {
      mgr->slots[slot] = port;
      port->id = slot;
    }
  }
  pthread_mutex_unlock(&mgr->mutex);
  return rc;
}

// Only a port in COMM_STATE_OFF is deleted; any other state gives RC_PROTECTED, so stop the port
// first. The slot is emptied but the array does not shrink, which keeps the indexes of the other
// ports and lets int_free_slot reuse this one.
int commMgrDeletePort(comm_mgr_st *mgr, int index) {
  if (!mgr) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&mgr->mutex);
  int rc = 0;
  if (index < 0 || index >= mgr->count) rc = RC_BAD_ARGUMENT;
  else if (!mgr->slots[index]) rc = RC_NOT_FOUND;
  else if (commPortStateGet(mgr->slots[index]) != COMM_STATE_OFF) rc = RC_PROTECTED;
  else {
    commPortFree(mgr->slots[index]);
    mgr->slots[index] = nullptr;
  }
  pthread_mutex_unlock(&mgr->mutex);
  return rc;
}

// Queues an event for one port's output; the port's own thread takes it from the queue and sends
// it. A port without an output direction, or without a queue, gives RC_NOT_FOUND just like an
// empty slot.
int commMgrPortWrite(comm_mgr_st *mgr, int index, emq_event_st *event) {
  if (!mgr || index < 0 || index >= mgr->count) return RC_BAD_ARGUMENT;
  comm_port_st *p = mgr->slots[index];
  if (!p || !(p->flags & (COMM_PORT_OUTMUX | COMM_PORT_OUTGEN)) || !p->out_queue) return RC_NOT_FOUND;
  // Each port gets its own copy, because the receiving loop releases the event once it is sent
  // while the caller may hand the same one to other ports.
  emq_event_st *c = evtCopy(event);
  if (!c) return RC_NO_MEMORY;
  int rc = evtSendTo(p->out_queue, c);
  // Counted in the same counter that the network loops use for sentences a slow peer could not
  // take.
  if (rc == RC_TOO_LARGE) __atomic_fetch_add(&p->dropped, 1, __ATOMIC_RELAXED);
  return rc;
}

// ---- Settings.

static int int_yes(const char *v) { return v && strcasecmp(v, "yes") == 0; }
// A missing attribute and text that is no number both give 0, so the two cannot be told apart
// later.
static int int_num(const char *v) { return v ? atoi(v) : 0; }

// Looks at direct children only and returns the first match; nodes that are not elements, such as
// white space, are skipped before their name is read.
static mxml_node_t *int_child(mxml_node_t *e, const char *name) {
  for (mxml_node_t *c = mxmlGetFirstChild(e); c; c = mxmlGetNextSibling(c))
    if (mxmlGetType(c) == MXML_ELEMENT && strcmp(mxmlGetElement(c), name) == 0) return c;
  return nullptr;
}

// Text of an element, loaded as text nodes or as one opaque node.
static char *int_node_text(mxml_node_t *c) {
  char *t = mxmlGetNodeText(c);
  if (t) return t;
  for (mxml_node_t *k = mxmlGetFirstChild(c); k; k = mxmlGetNextSibling(k))
    if (mxmlGetType(k) == MXML_OPAQUE && mxmlGetOpaque(k)) return misc_strdup(mxmlGetOpaque(k));
  return nullptr;
}

// Null means that the element is missing, an empty string that it is there without text.
// commPortLoad rejects a missing path but accepts an empty one. The caller owns the result.
static char *int_child_text(mxml_node_t *e, const char *name) {
  mxml_node_t *c = int_child(e, name);
  if (!c) return nullptr;
  char *t = int_node_text(c);
  return t ? t : misc_strdup("");
}

// Fills a port from its element. Flags are only added to those already set, so the record must
// come in zeroed. On an error it can be half filled, with name and path allocated; commMgrLoad
// then frees these two itself. The port still needs commPortInit before use.
int commPortLoad(mxml_node_t *e, comm_port_st *p, nmea_conf_st *conf) {
  if (!e || !p || mxmlGetType(e) != MXML_ELEMENT) return RC_BAD_ARGUMENT;
  const char *start = mxmlElementGetAttr(e, "start");
  if (start && strcasecmp(start, "off") == 0) p->flags |= COMM_PORT_START_OFF;
  else if (start && strcasecmp(start, "conn") == 0) p->flags |= COMM_PORT_ON_DEMAND;
  // Without the attribute the port is an input. "outmux" and "outgen" set their own bits, and a
  // plain "out" counts as "outmux": "in,out" gives COMM_PORT_IN and COMM_PORT_OUTMUX.
  const char *dir = mxmlElementGetAttr(e, "dir");
  if (!dir) {
    p->flags |= COMM_PORT_IN;
  } else {
    bool mux = strstr(dir, "outmux"), gen = strstr(dir, "outgen");
    if (mux) p->flags |= COMM_PORT_OUTMUX;
    if (gen) p->flags |= COMM_PORT_OUTGEN;
    if (!mux && !gen && strstr(dir, "out")) p->flags |= COMM_PORT_OUTMUX;
    if (strstr(dir, "in")) p->flags |= COMM_PORT_IN;
  }
  const char *type = mxmlElementGetAttr(e, "type");
  if (!type) return RC_MALFORMED;
  free(p->name);
  p->name = nullptr;
  mxml_node_t *ne = int_child(e, "name");
  // Read before the parameters because the message about a bad address names the port.
  if (ne) p->name = int_node_text(ne);
  mxml_node_t *par = int_child(e, "parameters");
  // Yields null for every attribute when there is no parameters element, so the branches below
  // need no check of their own and fall back to zeros.
  auto attr = [&](const char *n) -> const char * { return par ? mxmlElementGetAttr(par, n) : nullptr; };
  auto read_addr = [&]() {
    const char *a = attr("addr");
    if (a) {
      // Four decimal numbers or nothing: an address that does not parse never becomes "any".
      struct in_addr in;
      p->flags &= ~COMM_PORT_BAD_ADDR;
      p->bad_addr[0] = 0;
      if (inet_pton(AF_INET, a, &in) == 1) {
        p->addr = in.s_addr;
      } else {
        p->addr = 0;
        p->flags |= COMM_PORT_BAD_ADDR;
        snprintf(p->bad_addr, sizeof p->bad_addr, "%s", a);
        rc_log_output(RC_LOG_ERROR, "Ports: port %s: address \"%s\" is no IPv4 address - the port stays stopped.\n",
                      p->name ? p->name : "?", p->bad_addr);
      }
      // Set for a bad address too, since it records that an address was given. Without it the
      // server loops listen on all interfaces.
      p->flags |= COMM_PORT_ADDR;
    }
    p->net_port = int_num(attr("port"));
  };
  if (strcasecmp(type, "serial") == 0) {
    p->flags |= COMM_PORT_SERIAL;
    char *path = int_child_text(e, "path");
    // A serial port needs both elements. path is not yet stored in the port here, so it has to be
    // freed on this way out.
    if (!path || !par) {
      free(path);
      return RC_MALFORMED;
    }
    free(p->path);
    p->path = path;
    const char *dp = attr("dproto");
    if (dp && strcasecmp(dp, "actisense") == 0) p->flags |= COMM_PORT_ACTISENSE;
    if (int_yes(attr("autodetect"))) p->flags |= COMM_PORT_AUTODETECT;
    if (int_yes(attr("loopback"))) p->flags |= COMM_PORT_LOOPBACK;
    p->speed = int_num(attr("speed"));
    p->retry_delay = int_num(attr("retry_delay"));
    p->nodata_timeout = int_num(attr("nodata_timeout"));
    p->maxq = int_num(attr("maxq"));
    const char *fc = attr("fc");
    // Encodes the flow control as 2 for "dtr", 1 for "rts" and 0 for anything else, including a
    // missing attribute. commPortSave maps the same numbers back.
    p->flow = (fc && strcasecmp(fc, "dtr") == 0) ? 2 : (fc && strcasecmp(fc, "rts") == 0) ? 1 : 0;
  } else if (strcasecmp(type, "tcp") == 0 || strcasecmp(type, "udp") == 0) {
    p->flags |= strcasecmp(type, "tcp") == 0 ? COMM_PORT_TCP : COMM_PORT_UDP;
    read_addr();
    p->max_clients = int_num(attr("max_clients"));
  } else if (strcasecmp(type, "file") == 0) {
    p->flags |= COMM_PORT_FILE;
    char *path = int_child_text(e, "path");
    if (!path) return RC_MALFORMED;
    free(p->path);
    p->path = path;
    // A file is either replayed or written, not both, so an element with dir "in,outmux" is
    // refused here.
    if ((p->flags & COMM_PORT_IN) && (p->flags & (COMM_PORT_OUTMUX | COMM_PORT_OUTGEN))) return RC_MALFORMED;
    const char *dp = attr("dproto");
    if (dp && strcasecmp(dp, "actisense") == 0) p->flags |= COMM_PORT_ACTISENSE;
    const char *lp = attr("loop");
    if (lp && (lp[0] == 'y' || lp[0] == 'Y')) p->flags |= COMM_PORT_REPLAY_LOOP;
    p->msg_sec = int_num(attr("msg_sec"));
    p->max_lines = int_num(attr("max_lines"));
    p->max_duration = int_num(attr("max_duration"));
    if (int_yes(attr("over"))) p->flags |= COMM_PORT_OVERWRITE;
    if (int_yes(attr("flush"))) p->flags |= COMM_PORT_FLUSH;
    p->maxq = int_num(attr("maxq"));
  } else if (strcasecmp(type, "tcpclient") == 0) {
    p->flags |= COMM_PORT_TCPCLIENT;
    if (int_yes(attr("autodetect"))) p->flags |= COMM_PORT_AUTODETECT;
    read_addr();
    p->retry_delay = int_num(attr("retry_delay"));
    p->connect_timeout = int_num(attr("connect_timeout"));
    const char *ifn = attr("iface");
    snprintf(p->iface, sizeof p->iface, "%s", ifn ? ifn : "");
  } else if (strcasecmp(type, "udpclient") == 0) {
    p->flags |= COMM_PORT_UDPCLIENT;
    read_addr();
    p->retry_delay = int_num(attr("retry_delay"));
  } else if (strcasecmp(type, "ios") == 0) {
    p->flags |= COMM_PORT_IOS | COMM_PORT_INTERNAL;
  }
  if (int_yes(attr("nochecksum"))) p->flags |= COMM_PORT_NOCHECKSUM;
  if (const char *src = attr("sources")) {
    // Turns the list into a bit mask: "0,3" sets bits 0 and 3, which makes 9. Numbers outside 0 to
    // 31 are skipped, because a shift by them would not fit the mask.
    for (const char *c = src; *c;) {
      int id = atoi(c);
      if (id >= 0 && id < 32) p->net_sources |= 1u << id;
      while (*c && *c != ',') c++;
      if (*c == ',') c++;
    }
  }
  // A type that matched no branch has set no kind bit and is refused here. commMgrLoad then keeps
  // the element as text, so settings of an unknown type survive a save.
  if (!(p->flags & COMM_PORT_KIND_MASK)) return RC_MALFORMED;
  p->conf = conf;
  return 0;
}

static const char *int_yn(int v) { return v ? "yes" : "no"; }

// Writes a port in the form commPortLoad reads, so a change to one of the two needs the matching
// change in the other.
int commPortSave(mxml_node_t *e, comm_port_st *p) {
  if (!e || !p) return RC_BAD_ARGUMENT;
  int f = __atomic_load_n(&p->flags, __ATOMIC_RELAXED);
  int kind = f & COMM_PORT_KIND_MASK;
  const char *type = nullptr;
  // The kind is checked before the first attribute is set, so a port without a valid kind leaves
  // the element as it was.
  switch (kind) {
    case COMM_PORT_SERIAL: type = "serial"; break;
    case COMM_PORT_TCP: type = "tcp"; break;
    case COMM_PORT_UDP: type = "udp"; break;
    case COMM_PORT_FILE: type = "file"; break;
    case COMM_PORT_TCPCLIENT: type = "tcpclient"; break;
    case COMM_PORT_UDPCLIENT: type = "udpclient"; break;
    case COMM_PORT_IOS: type = "ios"; break;
    default: return RC_BAD_ARGUMENT;
  }
  mxmlElementSetAttr(e, "start", (f & COMM_PORT_START_OFF) ? "off" : (f & COMM_PORT_ON_DEMAND) ? "conn" : "on");
  // The longest value, "in,outmux,outgen", has 16 characters, so 32 bytes are enough for the
  // strcat calls.
  char dir[32] = "";
  if (f & COMM_PORT_IN) strcat(dir, "in");
  if (f & COMM_PORT_OUTMUX) strcat(dir, dir[0] ? ",outmux" : "outmux");
  if (f & COMM_PORT_OUTGEN) strcat(dir, dir[0] ? ",outgen" : "outgen");
  if (dir[0]) mxmlElementSetAttr(e, "dir", dir);
  if (p->name) mxmlSetNodeText(mxmlNewElement(e, "name"), 0, p->name);
  // Every port keeps its type, so that it loads again.
  mxmlElementSetAttr(e, "type", type);
  bool out = f & (COMM_PORT_OUTMUX | COMM_PORT_OUTGEN);
  mxml_node_t *par = nullptr;
  // Creates the parameters element on first use, so a port with nothing to store there gets none.
  auto param = [&]() {
    if (!par) par = mxmlNewElement(e, "parameters");
    return par;
  };
  auto seti = [&](const char *n, int v) { mxmlElementSetAttrf(param(), n, "%d", v); };
  auto sets = [&](const char *n, const char *v) { mxmlElementSetAttr(param(), n, v); };
  auto setaddr = [&]() {
    char buf[INET_ADDRSTRLEN] = "0.0.0.0";
    struct in_addr a;
    a.s_addr = p->addr;
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    // Writes the user's own text back when it did not parse. Writing the parsed form would replace
    // it with the zero address, and the next load would then accept the port.
    sets("addr", (f & COMM_PORT_BAD_ADDR) ? p->bad_addr : buf);
    seti("port", p->net_port);
  };
  if (kind == COMM_PORT_SERIAL || kind == COMM_PORT_FILE)
    mxmlSetNodeText(mxmlNewElement(e, "path"), 0, p->path ? p->path : "");
  switch (kind) {
    case COMM_PORT_SERIAL:
      if (f & COMM_PORT_ACTISENSE) sets("dproto", "actisense");
      sets("autodetect", int_yn(f & COMM_PORT_AUTODETECT));
      sets("loopback", int_yn(f & COMM_PORT_LOOPBACK));
      seti("speed", p->speed);
      seti("retry_delay", p->retry_delay);
      seti("nodata_timeout", p->nodata_timeout);
      // Only a length other than 200 is written, and only for output ports, as the queue is
      // theirs.
      if (out && p->maxq != 200) seti("maxq", p->maxq);
      sets("fc", p->flow == 1 ? "rts" : p->flow == 2 ? "dtr" : "none");
      break;
    case COMM_PORT_TCP:
    case COMM_PORT_UDP:
      setaddr();
      // Left out when it is 0 or equals the default, so only a deliberate choice appears in the
      // file.
      if (kind == COMM_PORT_TCP && p->max_clients && p->max_clients != COMM_DEFAULT_MAX_CLIENTS)
        seti("max_clients", p->max_clients);
      break;
    case COMM_PORT_FILE:
      if (out) {
        seti("max_lines", p->max_lines);
        seti("max_duration", p->max_duration);
        sets("over", int_yn(f & COMM_PORT_OVERWRITE));
        sets("flush", int_yn(f & COMM_PORT_FLUSH));
        if (p->maxq != 200) seti("maxq", p->maxq);
      } else {
        if (f & COMM_PORT_ACTISENSE) sets("dproto", "actisense");
        sets("loop", int_yn(f & COMM_PORT_REPLAY_LOOP));
        seti("msg_sec", p->msg_sec);
      }
      break;
    case COMM_PORT_TCPCLIENT:
      sets("autodetect", int_yn(f & COMM_PORT_AUTODETECT));
      setaddr();
      seti("retry_delay", p->retry_delay);
      seti("connect_timeout", p->connect_timeout);
      if (p->iface[0]) sets("iface", p->iface);
      break;
    case COMM_PORT_UDPCLIENT:
      setaddr();
      seti("retry_delay", p->retry_delay);
      break;
    default: break;
  }
  if (f & COMM_PORT_NOCHECKSUM) sets("nochecksum", "yes");
  // Rebuilds the list from the mask in rising order: a mask of 9 becomes "0,3". An empty mask
  // writes no attribute.
  if (p->net_sources && kind != COMM_PORT_IOS) {
    std::string list;
    for (int i = 0; i < 32; i++)
      if (p->net_sources & (1u << i)) list += (list.empty() ? "" : ",") + std::to_string(i);
    sets("sources", list.c_str());
  }
  return 0;
}

// Replaces the whole port list. One pass over the children sizes the new array, a second loads
// each port into its slot. A missing version or a failed allocation of the array returns before
// the old list is touched. The ports are not started here.
int commMgrLoad(mxml_node_t *e, comm_mgr_st *mgr, nmea_conf_st *conf) {
  if (!e || !mgr) return RC_BAD_ARGUMENT;
  const char *v = mxmlElementGetAttr(e, "ver");
  if (!v) return RC_MALFORMED;
  mgr->version = atoi(v);
  int n = 0, high = 0;
  for (mxml_node_t *c = mxmlGetFirstChild(e); c; c = mxmlGetNextSibling(c)) {
    if (mxmlGetType(c) != MXML_ELEMENT || strcmp(mxmlGetElement(c), "CPort") != 0) continue;
    n++;
    int id = int_num(mxmlElementGetAttr(c, "id"));
    if (id > high) high = id;
  }
  if (high > 4096) high = 4096;  // a wild id does not allocate without bound
  // Room for every id and for ports without one: three ports with ids 1, 2 and 7 give high 7 and 9
  // slots, so index 7 is valid. With no ports at all there are still 2 slots.
  int count = (n > high ? n : high) + 2;
  comm_port_st **slots = (comm_port_st **)calloc(count, sizeof *slots);
  if (!slots) return RC_NO_MEMORY;
  // Entries kept from an earlier load must go first, or a second load would have them written
  // twice.
  int_kept_clear(mgr);
  pthread_mutex_lock(&mgr->mutex);
  for (int i = 0; i < mgr->count; i++)
    if (mgr->slots[i]) commPortFree(mgr->slots[i]);
  free(mgr->slots);
  mgr->slots = slots;
  mgr->count = count;
  pthread_mutex_unlock(&mgr->mutex);
  for (mxml_node_t *c = mxmlGetFirstChild(e); c; c = mxmlGetNextSibling(c)) {
    if (mxmlGetType(c) != MXML_ELEMENT || strcmp(mxmlGetElement(c), "CPort") != 0) continue;
    const char *ida = mxmlElementGetAttr(c, "id");
    // A missing id becomes -1. It and an explicit 0 lead to the first free user slot, because slot
    // 0 belongs to the internal port.
    int id = ida ? int_num(ida) : -1;
    comm_port_st *p = (comm_port_st *)calloc(1, sizeof *p);
    if (!p) return RC_NO_MEMORY;
    int rc = commPortLoad(c, p, conf);
    bool inited = false;
    if (rc == 0) {
      rc = commPortInit(p, conf);
      inited = rc == 0;
    }
    int slot = -1;
    if (rc == 0) {
      // The internal port goes to slot 0 whatever id its element carries; a second one finds the
      // slot taken and is dropped.
      if (p->flags & COMM_PORT_INTERNAL) slot = 0;
      else if (id > 0) slot = id;
      else {
        for (int i = 1; i < count; i++)
          if (!slots[i]) {
            slot = i;
            break;
          }
      }
    }
    // The first port to claim a slot keeps it, in document order. An id at or beyond count fails
    // this test as well: with a single port of id 5000 the array has 4098 slots, and that port is
    // dropped like a duplicate.
    if (slot >= 0 && slot < count && !slots[slot] && rc == 0) {
      pthread_mutex_lock(&mgr->mutex);
      slots[slot] = p;
      p->id = slot;
      pthread_mutex_unlock(&mgr->mutex);
      continue;
    }
    // A port that cannot be loaded is kept as it stands and written back at the next save;
    // a duplicate of a taken slot is dropped.
    bool duplicate = rc == 0;
    if (!duplicate) int_kept_add(mgr, c);
    // After commPortInit the port holds more than commPortLoad gave it and needs the full release;
    // before that, path and name are all it owns.
    if (inited) {
      commPortFree(p);
    } else {
      free(p->path);
      free(p->name);
      free(p);
    }
  }
  return 0;
}

// Writes the loaded ports in slot order and then the kept elements as they were read. The first
// error ends the work and is returned, and the tree may by then be partly filled, so a caller
// should not store it.
int commMgrSave(mxml_node_t *e, comm_mgr_st *mgr, nmea_conf_st *) {
  if (!e || !mgr) return RC_BAD_ARGUMENT;
  mxmlElementSetAttrf(e, "ver", "%d", mgr->version);
  pthread_mutex_lock(&mgr->mutex);
  int rc = 0;
  for (int i = 0; i < mgr->count && rc == 0; i++) {
    comm_port_st *p = mgr->slots[i];
    if (!p) continue;
    mxml_node_t *c = mxmlNewElement(e, "CPort");
    if (!c) {
      rc = RC_NO_MEMORY;
      break;
    }
    mxmlElementSetAttrf(c, "id", "%d", p->id);
    rc = commPortSave(c, p);
  }
  pthread_mutex_unlock(&mgr->mutex);
  pthread_mutex_lock(&g_kept_mutex);
  for (int_kept_st *k = g_kept; k && rc == 0; k = k->next) {
    if (k->mgr != mgr) continue;
    // The text is parsed again for each save, because the new node becomes part of the caller's
    // tree and the entry must stay available for the next save.
    mxml_node_t *tree = mxmlLoadStringWhole(k->xml, MXML_OPAQUE_CALLBACK);
    if (!tree) continue;
    mxml_node_t *c = tree;
    // The parser may return a wrapper node above the port element; in that case the element is
    // looked up inside it.
    if (mxmlGetType(c) != MXML_ELEMENT) c = mxmlFindElement(tree, tree, "CPort", nullptr, nullptr, MXML_DESCEND);
    if (c) mxmlAdd(e, MXML_ADD_AFTER, MXML_ADD_TO_PARENT, c);
    // mxmlAdd has moved the element out of the wrapper, so deleting the wrapper does not touch it.
    // If no element was found, c is null and the whole tree is released here.
    if (c != tree) mxmlDelete(tree);
  }
  pthread_mutex_unlock(&g_kept_mutex);
  return rc;
}

// A ttyS device counts only where the driver reports a real UART.
static bool int_real_uart(const char *path) {
  // O_NONBLOCK keeps the open from waiting for a carrier signal, and O_NOCTTY keeps the device
  // from becoming the controlling terminal of the process.
  int fd = open(path, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct serial_struct ss;
  bool real = ioctl(fd, TIOCGSERIAL, &ss) == 0 && ss.type != PORT_UNKNOWN;
  close(fd);
  return real;
}

// qsort passes pointers to the array elements, hence the extra level. The order is plain byte
// order, so ttyS10 comes before ttyS2.
static int int_name_cmp(const void *a, const void *b) { return strcmp(*(char *const *)a, *(char *const *)b); }

// Lists serial devices below a folder: every entry of serial/by-id, then the ttyUSB, ttyACM and
// real ttyS devices. A USB adapter can appear twice, by its stable name and by its device name.
// Returns null when nothing is found; otherwise the caller owns the list and its strings.
char **comPortListDir(const char *folder) {
  if (!folder) return nullptr;
  char **list = nullptr;
  int count = 0;
  char path[4096];
  snprintf(path, sizeof path, "%s/serial/by-id", folder);
  DIR *d = opendir(path);
  if (d) {
    for (struct dirent *de; (de = readdir(d));) {
      if (de->d_name[0] == '.') continue;
      char full[4096 + 256];
      snprintf(full, sizeof full, "%s/%s", path, de->d_name);
      char *t = misc_strdup(full);
      if (t) list = misc_addstrlist(list, t, &count);
    }
    closedir(d);
  }
  d = opendir(folder);
  // Without the folder itself, whatever the first pass collected is returned, unsorted.
  if (!d) return list;
  for (struct dirent *de; (de = readdir(d));) {
    const char *n = de->d_name;
    bool usb = strncmp(n, "ttyUSB", 6) == 0 || strncmp(n, "ttyACM", 6) == 0;
    // The digit after ttyS is required so that other names with the same start do not match.
    bool uart = strncmp(n, "ttyS", 4) == 0 && n[4] >= '0' && n[4] <= '9';
    if (!usb && !uart) continue;
    char full[4096 + 256];
    snprintf(full, sizeof full, "%s/%s", folder, n);
    struct stat st;
    if (stat(full, &st) != 0 || S_ISDIR(st.st_mode)) continue;
    // Tested last because it opens the device, which is the costly step. USB devices skip it,
    // since they exist only while plugged in.
    if (uart && !int_real_uart(full)) continue;
    char *t = misc_strdup(full);
    if (t) list = misc_addstrlist(list, t, &count);
  }
  closedir(d);
  // Sorting makes the result independent of readdir, which returns entries in no fixed order.
  if (count > 1) qsort(list, count, sizeof *list, int_name_cmp);
  return list;
}

char **comPortList(void) { return comPortListDir("/dev"); }
