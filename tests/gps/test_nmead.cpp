// The processing loop and the timer step on their threads: forwarding to ports, refused lines,
// GUI callbacks, concurrent readers of the own ship, stop and shutdown with a time-out.
// Every test here runs on several threads; the suite names begin with NmeaLoopThread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "base/thr.h"
#include "gps/nmead.h"
#include "gps/shiprig.h"

namespace {

std::atomic<int> g_texts, g_states, g_data;

void Callback(emq_event_st *ev) {
  if (ev->kind & NMEA_EVT_TEXT) g_texts++;
  if (ev->kind & NMEA_EVT_STATE) g_states++;
  if (ev->kind & NMEA_EVT_DATA) g_data++;
}

// A running instrument core: context, manager, own ship and the processing thread.
struct Core {
  nmea_conf_st conf{};
  comm_mgr_st mgr{};
  ship_st ship{};
  pthread_t thread{};
  bool started = false;

  Core() {
    nmeaConfSetDefaults(&conf);
    conf.NF = 0;
    conf.nmea_event_fn = Callback;
    EXPECT_EQ(nmeaInit(&mgr, &conf), 0);
    EXPECT_EQ(shipInit(&ship, &conf), 0);
    g_texts = g_states = g_data = 0;
  }
  comm_port_st *AddPort(int flags, int state, int kind = COMM_PORT_UDPCLIENT) {
    comm_port_st *p = (comm_port_st *)calloc(1, sizeof(comm_port_st));
    p->flags = flags | kind;  // its thread never runs here
    if (kind == COMM_PORT_UDPCLIENT) p->addr = 0x0100007f;
    EXPECT_EQ(commMgrAddPort(&mgr, p), 0);
    commPortStateSet(p, state);
    return p;
  }
  void Start() {
    ASSERT_EQ(thr_create(&thread, nmeaLoopThread, &conf), 0);
    started = true;
  }
  void Post(const std::string &text, int source, uint32_t kind = NMEA_EVT_DATA) {
    emq_event_st *e = evtGetFree();
    ASSERT_TRUE(e);
    if (e->capacity < text.size() + 1) {
      free(e->data);
      e->data = (uint8_t *)malloc(text.size() + 1);
      e->capacity = (uint16_t)(text.size() + 1);
    }
    memcpy(e->data, text.data(), text.size());
    e->data[text.size()] = 0;
    e->length = (uint16_t)text.size();
    e->options = EMQ_OPT_TEXT;
    e->kind = kind;
    e->source = source;
    ASSERT_EQ(evtSendTo(oneQueue, e), 0);
  }
  // Waits until the loop has handled everything posted before.
  void Drain() {
    int want = g_texts + 1;
    Post("", 0, NMEA_EVT_TEXT);
    for (int i = 0; i < 20000 && g_texts < want; i++) usleep(1000);
    ASSERT_GE(g_texts.load(), want);
  }
  void Stop() {
    nmeaSetStop(&conf, 1);
    ASSERT_EQ(nmeaCleanup(&mgr), 0);
    shipFree(&ship);
  }
};

int Queued(comm_port_st *p) {
  int n = 0;
  while (emq_event_st *e = evtPop(p->out_queue)) {
    n++;
    evtReleaseFree(e);
  }
  return n;
}

}  // namespace

TEST(NmeaLoopThread, ForwardsToRunningPortsOnly) {
  Core c;
  comm_port_st *src = c.AddPort(COMM_PORT_IN | COMM_PORT_OUTMUX, COMM_STATE_RUNNING);    // slot 1
  comm_port_st *mux = c.AddPort(COMM_PORT_OUTMUX, COMM_STATE_RUNNING);                   // slot 2
  comm_port_st *own = c.AddPort(COMM_PORT_OUTGEN, COMM_STATE_RUNNING);                   // slot 3
  comm_port_st *off = c.AddPort(COMM_PORT_OUTMUX, COMM_STATE_CONNECTING);                // slot 4
  comm_port_st *loop = c.AddPort(COMM_PORT_IN | COMM_PORT_OUTMUX | COMM_PORT_LOOPBACK, COMM_STATE_RUNNING);  // 5
  c.Start();
  std::string hdt = Sentence("HEHDT,100.0,T");
  c.Post(hdt + "\r\n", 1);
  c.Post(hdt + "\r\n", 5);
  c.Post(Sentence("HEHDT,101.0,T") + "\r\n", -1, NMEA_EVT_OWN);
  c.Post("$HEHDT,100.0,T*00\r\n", 1);  // wrong checksum: counted, not forwarded
  c.Post("$HEHDT,100.0,T\r\n", 1);     // no checksum
  c.Post("AS[00]\r\n", 1);             // NMEA 2000 text: never forwarded
  c.Post(Sentence("PCDIN,01F112,00000000,05,0110270000FF7FFC") + "\r\n", 1);
  c.Post(hdt + "\r\n", 1, NMEA_EVT_DATA | NMEA_EVT_ALLPORTS);
  c.Drain();
  // The to-all event is received data as well: multiplexed ports get it twice.
  EXPECT_EQ(Queued(src), 1 + 1);   // from port 5, and the to-all event
  EXPECT_EQ(Queued(mux), 3 + 1);
  EXPECT_EQ(Queued(own), 1 + 1);
  EXPECT_EQ(Queued(off), 0 + 1);   // the to-all event ignores the state
  EXPECT_EQ(Queued(loop), 3 + 1);  // its own line comes back: loopback
  EXPECT_EQ(nmeaGetRefused(&c.conf), 3);
  shipLock(&c.ship);
  EXPECT_NEAR(c.ship.hdg, 57.29577951308232, 1e-9);  // the PCDIN heading outranks HDT
  EXPECT_TRUE(shipItemFresh(&c.ship, SHIP_I_HDG));
  shipUnlock(&c.ship);
  c.Stop();
}

TEST(NmeaLoopThread, NetworkServerInputReachesOnlyOutputsNamingIt) {
  Core c;
  comm_port_st *net = c.AddPort(COMM_PORT_IN, COMM_STATE_RUNNING, COMM_PORT_TCP);  // slot 1
  comm_port_st *pilot = c.AddPort(COMM_PORT_OUTMUX, COMM_STATE_RUNNING);           // slot 2
  comm_port_st *chart = c.AddPort(COMM_PORT_OUTMUX, COMM_STATE_RUNNING);           // slot 3
  comm_port_st *serial = c.AddPort(COMM_PORT_IN, COMM_STATE_RUNNING);              // slot 4
  chart->net_sources = 1u << net->id;
  c.Start();
  c.Post(Sentence("HEHDT,100.0,T") + "\r\n", net->id);
  c.Post(Sentence("HEHDT,101.0,T") + "\r\n", serial->id);
  c.Drain();
  EXPECT_EQ(Queued(pilot), 1);  // only the serial line
  EXPECT_EQ(Queued(chart), 2);
  c.Stop();
}

TEST(NmeaLoopThread, CallbacksForStatesAlwaysAndTrafficWithTheConsole) {
  Core c;
  c.AddPort(COMM_PORT_IN, COMM_STATE_RUNNING);
  c.Start();
  c.Post("", 1, NMEA_EVT_STATE);
  c.Post(Sentence("HEHDT,100.0,T"), 1);
  c.Drain();
  EXPECT_EQ(g_states.load(), 2);  // the port's own change to "Running" and the posted one
  EXPECT_EQ(g_data.load(), 0);
  nmeaSetNF(&c.conf, nmeaGetNF(&c.conf) | NMEA_NF_CONSOLE);
  c.Post(Sentence("HEHDT,100.0,T"), 1);
  c.Post("garbage", 1);  // refused lines still show in the console
  c.Drain();
  EXPECT_EQ(g_data.load(), 2);
  c.Stop();
}

TEST(NmeaLoopThread, ReadersAndTheTimerShareTheShipWithTheLoop) {
  Core c;
  c.AddPort(COMM_PORT_IN, COMM_STATE_RUNNING);
  c.Start();
  std::atomic<bool> done{false};
  std::atomic<long> walked{0};
  // The dials and the alarm window read under the own-ship mutex, walking the satellites.
  std::thread reader([&] {
    while (!done) {
      shipLock(&c.ship);
      long sum = 0;
      for (int i = 0; i < c.ship.nsats; i++) sum += c.ship.sats[i].id + c.ship.sats[i].snr;
      sum += (long)c.ship.hdg + c.ship.alarm_data.state_count;
      shipUnlock(&c.ship);
      walked += sum >= 0;
    }
  });
  std::thread timer([&] {
    while (!done) {
      nmeaOnTimer(&c.conf);
      nmeaSetNF(&c.conf, nmeaGetNF(&c.conf) ^ NMEA_NF_CONSOLE);
      usleep(200);
    }
  });
  for (int i = 0; i < 300; i++) {
    char b[96];
    snprintf(b, sizeof b, "GPGSV,2,%d,08,%02d,40,083,46,%02d,17,308,41,%02d,07,344,39,%02d,22,228,45", i % 2 + 1,
             i % 40 + 1, i % 40 + 2, i % 40 + 3, i % 40 + 4);
    c.Post(Sentence(b), 1);
    c.Post(Sentence("GPRMC,120000,A,4807.500,N,01131.000,E,5.0,90.0,230394,,"), 1);
    if (i % 50 == 0) c.Drain();
  }
  c.Drain();
  done = true;
  reader.join();
  timer.join();
  EXPECT_GT(walked.load(), 0);
  c.Stop();
}

TEST(NmeaLoopThread, StopsWhenIdleAndKeepsRecordsWhileTheLoopLives) {
  {
    Core c;
    c.Start();
    c.Drain();  // everything handled: the loop now waits on the queue and checks its stop flag
    EXPECT_TRUE(nmeaLoopRunning());
    c.Stop();
    EXPECT_FALSE(nmeaLoopRunning());
  }
  // A loop held up past the wait: nothing is freed under it.
  Core c;
  comm_port_st *out = c.AddPort(COMM_PORT_OUTMUX, COMM_STATE_RUNNING);
  c.Start();
  shipLock(&c.ship);  // the loop blocks on its next line
  c.Post(Sentence("HEHDT,100.0,T"), 1);
  // Taken from the queue: the loop is on its way to the own ship's lock, past its stop check.
  int left = 1;
  for (int i = 0; i < 30000 && left > 0; i++) {
    pthread_mutex_lock(&oneQueue->mutex);
    left = oneQueue->count;
    pthread_mutex_unlock(&oneQueue->mutex);
    if (left > 0) usleep(1000);
  }
  ASSERT_EQ(left, 0);
  nmeaSetStop(&c.conf, 1);
  EXPECT_EQ(nmeaCleanupWait(&c.mgr, 1), -13);
  EXPECT_EQ(c.mgr.count, 6 - 4);  // the manager and its ports are still there
  EXPECT_TRUE(out->out_queue);
  shipUnlock(&c.ship);
  EXPECT_EQ(nmeaCleanupWait(&c.mgr, 30), 0);
  shipFree(&c.ship);
}
