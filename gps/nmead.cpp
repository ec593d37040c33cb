// NMEA processing loop, timer step, start-up and shutdown.
#include "gps/nmead.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "base/log.h"
#include "base/rc.h"
#include "gps/calc.h"
#include "gps/n2k_parse.h"
#include "gps/nmea_parse.h"
#include "gps/nmeaconf.h"
#include "gps/ship.h"
#include "gps/shipnav.h"
#include "gps/nmeaout.h"
#include "gps/cport.h"
#include "gps/shipcom.h"


// Carries events from oneQueue through parsing to the ports and the callback, and runs the
// periodic step over the same own-ship state. nmeaInit must come first, as the loop refuses to run
// without oneQueue. The loop and the timer step both change the own-ship record and exclude each
// other by its mutex, which the loop drops before it takes the manager's. At its end the loop sets
// exit_evt, then clears g_running; nmeaCleanupWait frees the shared objects once it has seen that
// flag at 0.
thr_event_st exit_evt;
static int32_t g_running;

int nmeaLoopRunning(void) { return __atomic_load_n(&g_running, __ATOMIC_ACQUIRE); }

int nmeaInit(comm_mgr_st *mgr, nmea_conf_st *conf) {
  tzset();
  if (!mgr || !conf) return RC_BAD_ARGUMENT;
  nmeaCmdPrioInit();
  evtInit();
  // nmeaCleanupWait leaves this pointer set, so a later start reuses the structure and initialises
  // its contents again.
  if (!oneQueue) {
    oneQueue = (emq_queue_st *)calloc(1, sizeof(emq_queue_st));
    if (!oneQueue) return RC_NO_MEMORY;
  }
  if (evtQueueInit(oneQueue) != 0) return RC_NO_MEMORY;
  thr_event_init(&exit_evt);
  commMgrInit(mgr, conf);
  conf->port_mgr = mgr;
  conf->LCPIMMSI = 0xFFFFFFFFu;
  return 0;
}

static int int_port_state(comm_port_st *p) {
  // Both callers hold the manager's mutex here, so the lock order is manager first, then port.
  pthread_mutex_lock(&p->mutex);
  int s = p->state;
  pthread_mutex_unlock(&p->mutex);
  return s;
}

// Writes the event to the ports that take it; the manager's mutex is taken here, never while the
// own-ship mutex is held.
static void int_forward(comm_mgr_st *mgr, emq_event_st *ev) {
  uint32_t k = ev->kind;
  if ((k & (NMEA_EVT_DATA | NMEA_EVT_OWN)) && !(k & NMEA_EVT_N2K_TEXT)) {
    pthread_mutex_lock(&mgr->mutex);
    ev->mask = 0;
    // Program output carries source -1, which gives a null src here instead of an index before the
    // array.
    comm_port_st *src = (ev->source >= 0 && ev->source < mgr->count) ? mgr->slots[ev->source] : nullptr;
    for (int i = 0; i < mgr->count; i++) {
      comm_port_st *p = mgr->slots[i];
      if (!p || int_port_state(p) != 4) continue;
      // The port's own thread may change its flag word (protocol detection) while it runs.
      int pf = __atomic_load_n(&p->flags, __ATOMIC_RELAXED);
      if (i == ev->source && !(pf & 0x8)) continue;
      if ((k & NMEA_EVT_DATA) && !commPortTakesFrom(p, src)) continue;
      bool take = ((k & NMEA_EVT_DATA) && (pf & 0x2)) || ((k & NMEA_EVT_OWN) && (pf & 0x4));
      if (!take) continue;
      commMgrPortWrite(mgr, i, ev);
      // One bit for each port written: ports 0 and 3 give 9. Ports above 31 are written too but
      // get no bit, since a 32-bit value cannot be shifted that far.
      if (i <= 31) ev->mask |= (int32_t)(1u << i);
    }
    pthread_mutex_unlock(&mgr->mutex);
  }
  if (k & NMEA_EVT_ALLPORTS) {
    pthread_mutex_lock(&mgr->mutex);
    for (int i = 0; i < mgr->count; i++)
      if (mgr->slots[i]) commMgrPortWrite(mgr, i, ev);
    pthread_mutex_unlock(&mgr->mutex);
  }
}

int nmeaLoop(nmea_conf_st *conf) {
  if (!conf || !oneQueue) return RC_BAD_ARGUMENT;
  // Raised before the ports start, so a shutdown during their start already waits for this loop.
  __atomic_store_n(&g_running, 1, __ATOMIC_RELEASE);
  comm_mgr_st *mgr = conf->port_mgr;
  evtQueueSetMaxEvents(oneQueue, 1000);
  if (mgr) commMgrAllPortsCtl(mgr, 1);
  nmea_items_st *rec = (nmea_items_st *)calloc(1, sizeof(nmea_items_st));
  while (rec && !nmeaGetStop(conf)) {
    emq_event_st *ev = evtPop(oneQueue);
    if (!ev) {
      // The 250 ms limit bounds how long an idle loop takes to notice the stop flag.
      thr_event_timedwait_ms(&oneQueue->event, 250);
      continue;
    }
    nmeaItemsClear(rec);
    bool refused = false;
    if (ev->kind & NMEA_EVT_DATA) {
      int rc = nmeaProcessEvent(ev, rec);
      ship_st *ship = conf->ship;
      if (rc == 0 && ship) {
        shipLock(ship);
        if ((rec->talker & NMEA_TALKER_N2K) == NMEA_TALKER_N2K) n2kParse(conf, ship, rec);
        else nmeaParse(conf, ship, rec);
        if (!(rec->ctl & 0x1)) nmeaCalc(conf);
        shipUnlock(ship);
      } else if (rc != 0) {
        // A refused line (bad or missing checksum, garbled bytes) is counted and never passed on.
        refused = true;
        __atomic_fetch_add(&conf->refused, 1, __ATOMIC_RELAXED);
        if (__rc_log_mask) rc_log_output(RC_LOG_DEBUG, "GPS: port %d input refused (%d)\n", ev->source, rc);
      }
    }
    if (mgr && !refused) int_forward(mgr, ev);
    if ((ev->kind & NMEA_EVT_STATE) && __rc_log_mask && mgr) {
      pthread_mutex_lock(&mgr->mutex);
      comm_port_st *p = (ev->source >= 0 && ev->source < mgr->count) ? mgr->slots[ev->source] : nullptr;
      int st = p ? int_port_state(p) : 0;
      pthread_mutex_unlock(&mgr->mutex);
      rc_log_output(RC_LOG_DEBUG, "GPS: port %d state: %s\n", ev->source, commPortState2Name(st));
    }
    if (conf->nmea_event_fn) {
      if ((ev->kind & (NMEA_EVT_DATA | NMEA_EVT_OWN)) && (nmeaGetNF(conf) & NMEA_NF_CONSOLE))
        conf->nmea_event_fn(ev);
      if (ev->kind & (NMEA_EVT_STATE | NMEA_EVT_TEXT)) conf->nmea_event_fn(ev);
    }
    evtReleaseFree(ev);
  }
  free(rec);
  if (mgr) commMgrAllPortsCtl(mgr, 2);
  // g_running is still 1 when this wakes the waiter, so the waiter has to test the flag and cannot
  // rely on the event alone.
  thr_event_set(&exit_evt);
  // Last touch of shared state: after this the owner may free everything.
  __atomic_store_n(&g_running, 0, __ATOMIC_RELEASE);
  return 0;
}

void *nmeaLoopThread(void *conf) {
  nmeaLoop((nmea_conf_st *)conf);
  return nullptr;
}

int nmeaOnTimerAt(nmea_conf_st *conf, int64_t now) {
  if (!conf || !conf->ship) return RC_BAD_ARGUMENT;
  ship_st *s = conf->ship;
  shipLock(s);
  // Entry ages in the receive table are measured against this value, so replayed time ages the
  // data just as the real clock does.
  s->now = now;
  conf->now = now;
  nmeaCalcOnTimer(conf);
  shipOdoCalc(s);
  shipNavCalc(s);
  shipAlarmCheck(s);
  nmeaCalcStatus(conf);
  nmeaOut(conf);
  if (s->flags & SHIP_F_CHANGES) {
    shipItemDerive(s, SHIP_I_SETTINGS);
    s->flags &= ~SHIP_F_CHANGES;
  }
  // The counter is compared before it is incremented: from 0 and with a period of 1500, the save
  // comes on the 1501st call.
  if (s->odo_save_ticks++ == s->odo_save_period) {
    shipOdoSave(s);
    s->odo_save_ticks = 0;
  }
  shipUnlock(s);
  if (conf->ship_exchange) commPortSHCOMSend(conf->ship_exchange);
  return 0;
}

int nmeaOnTimer(nmea_conf_st *conf) { return nmeaOnTimerAt(conf, (int64_t)time(nullptr)); }

int nmeaCleanupWait(comm_mgr_st *mgr, int seconds) {
  // The loop may still be stopping its ports; wait for it, but never past the limit.
  struct timespec t0;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  while (nmeaLoopRunning()) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    // The nanosecond difference may be negative and then corrects the seconds: from 10.9 s to 12.1
    // s gives 2000 - 800 = 1200 ms, which leaves 58800 of 60 seconds.
    long left_ms = (long)seconds * 1000 - ((t.tv_sec - t0.tv_sec) * 1000 + (t.tv_nsec - t0.tv_nsec) / 1000000);
    if (left_ms <= 0) break;
    thr_event_timedwait_ms(&exit_evt, left_ms < 250 ? left_ms : 250);
  }
  if (nmeaLoopRunning()) {
    if (__rc_log_mask) rc_log_output(RC_LOG_ERROR, "GPS: the NMEA processing loop still runs at shutdown\n");
    return RC_TIMEOUT;
  }
  if (mgr) commMgrFree(mgr);
  if (oneQueue) evtQueueFree(oneQueue);
  evtCleanup();
  thr_event_destroy(&exit_evt);
  return 0;
}

int nmeaCleanup(comm_mgr_st *mgr) { return nmeaCleanupWait(mgr, 60); }
