// The own-ship loop with the exchange: records both ways on their threads, fresh, stale and
// lost by the data's age, the redraw rules, shutdown with a thread that does not end, and the
// chart-side AIS table's change check, ageing and snapshot.
#include <gtest/gtest.h>
#include <math.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "base/conf.h"
#include "base/cpa.h"
#include "base/navmath.h"
#include "charts/grid.h"
#include "charts/view.h"
#include "routes/navroute.h"
#include "routes/rtwpmgr.h"
#include "gps/ais.h"
#include "ship/aistable.h"
#include "gps/shipcom.h"
#include "ship/shiploop.h"
#include "gps/shiprig.h"
#include "support/aisfeed.h"

namespace {

bool WaitFor(const std::function<bool()> &cond, int ms = 5000) {
  for (int i = 0; i < ms; i++) {
    if (cond()) return true;
    usleep(1000);
  }
  return cond();
}

void ChartConf(conf_st *c) {
  c->ticks_per_second = 5;
  c->track_level = 3;
  c->track_ticks = 100;
  c->track_save_points = 40;
  c->track_save_ticks = 1500;
  c->lat_limit = 85;
  c->ship_fresh_ticks = 20;
  c->ship_lost_ticks = 80;
  c->show_flags = 0x200;  // heading hidden: no heading line, no track recording setting needed
  c->chart_flags = CONF_CF_NO_TRACK;
}

// Both halves: instrument core with its exchange, chart side with its loop.
struct Both {
  ShipRig r;
  shipcom_st x{};
  conf_st conf{};
  rtwpmgr_st *mgr = nullptr;
  ais_table_st table{};
  ship_loop_st *loop = nullptr;
  grid_st grid{};

  Both() {
    ChartConf(&conf);
    mgr = (rtwpmgr_st *)calloc(1, sizeof *mgr);
    RWPMgrInit(mgr, &conf);
    commAisInit(&table, &conf);
    EXPECT_EQ(shipComInit(&x, &r.conf), 0);
    r.conf.port_mgr = nullptr;
    loop = (ship_loop_st *)calloc(1, sizeof *loop);
    EXPECT_EQ(shipLoopInit(loop, mgr, &table, &conf), 0);
    loop->shipcom = &x;
    grid.trans = {1e5, 0, 0, 0, 1e5, 0};
    grid.epoch = 1;
  }
  ~Both() {
    EXPECT_EQ(shipLoopFree(loop), 0);
    free(loop);
    EXPECT_EQ(shipComFree(&x), 0);
    commAisFree(&table);
    RWPMgrFree(mgr);
    free(mgr);
  }
  void Fix(double lat, double lon, double sog, double cog) {
    shipLock(&r.ship);
    r.ship.lat = lat, r.ship.lon = lon, r.ship.sog = sog, r.ship.cog = cog;
    shipItemSet(&r.ship, SHIP_I_POS, 1, 3, 1);
    shipItemSet(&r.ship, SHIP_I_SOG, 1, 3, 1);
    shipItemSet(&r.ship, SHIP_I_COG, 1, 3, 1);
    shipUnlock(&r.ship);
    commPortSHCOMSend(&x);
  }
  double ReceivedLat() {
    shipViewLock(&loop->received);
    double v = loop->received.lat;
    shipViewUnlock(&loop->received);
    return v;
  }
};

}  // namespace

TEST(ShipLoopThreads, RecordsFlowBothWaysBetweenTheThreads) {
  Both b;
  ASSERT_EQ(shipComRun(&b.x), 0);
  ASSERT_EQ(shipLoopStart(b.loop), 0);
  EXPECT_EQ(shipLoopStart(b.loop), -16);
  ASSERT_TRUE(WaitFor([&] { return (shipLoopFlags(b.loop) & SHIP_L_RUNS) != 0; }));
  // Ship info off: ship records are not sent.
  b.Fix(48.0, -5.0, 10, 90);
  usleep(50000);
  EXPECT_EQ(b.ReceivedLat(), -1000.0);
  ASSERT_EQ(shipLoopOnOff(b.loop, 1), 0);
  ASSERT_EQ(commAisOnOff(b.loop, 1), 0);
  for (int i = 1; i <= 5 && b.ReceivedLat() != 48.1; i++) {
    b.Fix(48.1, -5.0, 10, 90);
    WaitFor([&] { return b.ReceivedLat() == 48.1; }, 500);
  }
  ASSERT_EQ(b.ReceivedLat(), 48.1);
  // The timer step makes the fix fresh and copies it to the drawn picture.
  int tick = 1000;
  for (; tick < 1003; tick++) {
    b.Fix(48.1 + (tick - 1000) * 0.01, -5.0, 10, 90);
    ASSERT_TRUE(WaitFor([&] { return fabs(b.ReceivedLat() - (48.1 + (tick - 1000) * 0.01)) < 1e-12; }));
    shipDoTimer(b.loop, &b.grid, nullptr, tick, tick / 5, 0);
  }
  EXPECT_FALSE(shipLoopFlags(b.loop) & (SHIP_L_LOST | SHIP_L_STALE));
  double lon = 0, lat = 0;
  ASSERT_EQ(shipLoopGetPos(b.loop, &lon, &lat, nullptr), 0);
  EXPECT_NEAR(lat, 48.12, 1e-9);
  EXPECT_DOUBLE_EQ(lon, -5.0);
  // A route to follow reaches the own ship and is echoed when ship info is switched on again.
  double from[2] = {-5.0, 48.0}, to[2] = {-4.0, 48.5};
  ASSERT_EQ(GRouteNavP2P(b.mgr, from, to), 0);
  ASSERT_EQ(shipNavWrite(b.loop), 0);
  commPortSHCOMSend(&b.x);
  ASSERT_TRUE(WaitFor([&] {
    shipLock(&b.r.ship);
    int n = b.r.ship.nav_count;
    shipUnlock(&b.r.ship);
    return n == 2;
  }));
  // The anchor set on the chart side arrives in the NMEA settings.
  b.loop->edit_lon = -5.01, b.loop->edit_lat = 48.11, b.loop->edit_radius = 40, b.loop->edit_counter = 1;
  ASSERT_EQ(shipLoopAnchorSet(b.loop, 2), 0);
  commPortSHCOMSend(&b.x);
  ASSERT_TRUE(WaitFor([&] {
    shipLock(&b.r.ship);
    bool ok = b.r.conf.anchor_counter == 1 && b.r.conf.LAND == 40;
    shipUnlock(&b.r.ship);
    return ok;
  }));
  ASSERT_EQ(shipLoopStop(b.loop), 0);
  EXPECT_TRUE((shipLoopFlags(b.loop) & (SHIP_L_LOST | SHIP_L_STALE)) == (SHIP_L_LOST | SHIP_L_STALE));
  EXPECT_FALSE(shipLoopFlags(b.loop) & (SHIP_L_ON | SHIP_L_AIS | SHIP_L_RUNS | SHIP_L_CREATED));
  // Start and stop again.
  ASSERT_EQ(shipLoopStart(b.loop), 0);
  ASSERT_EQ(shipLoopStop(b.loop), 0);
}

TEST(ShipLoopThreads, WritersOnTwoThreadsWhileBothLoopsRun) {
  Both b;
  ASSERT_EQ(shipComRun(&b.x), 0);
  ASSERT_EQ(shipLoopStart(b.loop), 0);
  ASSERT_TRUE(WaitFor([&] { return (shipLoopFlags(b.loop) & SHIP_L_RUNS) != 0; }));
  ASSERT_EQ(shipLoopOnOff(b.loop, 1), 0);
  std::atomic<bool> done{false};
  std::thread instruments([&] {
    for (int i = 0; !done; i++) {
      b.Fix(10 + (i % 100) * 1e-3, 20, i % 20, i % 360);
      usleep(200);
    }
  });
  std::thread other([&] {
    for (int i = 0; i < 300; i++) {
      commAisOnOff(b.loop, i & 1);
      b.loop->edit_counter = i;
      shipLoopAnchorSet(b.loop, i % 3);
    }
  });
  for (int tick = 1; tick < 300; tick++) {
    shipLoopOnOff(b.loop, 1);
    shipDoTimer(b.loop, &b.grid, nullptr, tick, tick / 5, tick % 5 == 0);
    double lon, lat;
    shipLoopGetPos(b.loop, &lon, &lat, nullptr);
    usleep(100);
  }
  other.join();
  done = true;
  instruments.join();
  ASSERT_EQ(shipLoopStop(b.loop), 0);
}

// The freshness of the own ship follows the age of its position data: records that bring no
// new fix (same position, same ship time) never make an old fix young again.
TEST(ShipLoopFreshness, StaleAndLostFollowTheDataAge) {
  Both b;
  bv_st out{};
  out.flags = BV_QUEUE | BV_WRITE;
  out.write_queue = &b.x.outbound;
  b.loop->stream.flags = BV_QUEUE | BV_READ;
  b.loop->stream.read_queue = &b.x.outbound;
  shipLoopSetFlags(b.loop, SHIP_L_ON);
  auto send = [&](double lat, int64_t time, bool valid) {
    shipLock(&b.r.ship);
    b.r.ship.lat = lat, b.r.ship.lon = 3.0, b.r.ship.utc = time;
    if (valid) shipItemSet(&b.r.ship, SHIP_I_POS, 1, 3, 1);
    else b.r.ship.items[SHIP_I_POS].time = 0;
    shipUnlock(&b.r.ship);
    ASSERT_EQ(shipWrite(&b.r.ship, &out), 0);
    ASSERT_EQ(bv_read_record2(&b.loop->stream, -1), 0);
    int32_t t;
    ASSERT_EQ(bv_load_int32(&b.loop->stream, &t), 0);
    ASSERT_EQ(shipLoopRead(b.loop, &b.loop->stream), 0);
  };
  auto state = [&] {
    int32_t f = shipLoopFlags(b.loop);
    return (f & SHIP_L_LOST) ? "lost" : (f & SHIP_L_STALE) ? "stale" : "fresh";
  };
  int tick = 100;
  // Without any data the ship stays lost.
  for (; tick < 200; tick++) shipCheckMods(b.loop, &b.grid, tick);
  EXPECT_STREQ(state(), "lost");
  struct Step {
    int ticks;         // timer ticks before the record
    bool send, valid;  // a record, and whether its position bit is set
    double lat;
    int64_t time;
    const char *want;  // state after the record's tick
  } steps[] = {
      {1, true, true, 50.0, 1000, "fresh"},
      {19, false, false, 0, 0, "fresh"},     // 19 ticks old
      {1, false, false, 0, 0, "stale"},      // 20 ticks: stale, drawn with a question mark
      {5, true, true, 50.0, 1000, "stale"},  // the same fix repeated: still old data
      {55, false, false, 0, 0, "lost"},      // 80 ticks after the last new fix
      {1, true, false, 50.1, 1001, "lost"},  // a record without a valid position
      {1, true, true, 50.1, 1001, "fresh"},  // a new fix
      {1, true, true, 50.1, 1002, "fresh"},  // same place, later ship time: a new fix
      {20, false, false, 0, 0, "stale"},
  };
  int i = 0;
  for (auto &s : steps) {
    for (int k = 0; k < s.ticks - 1; k++) shipCheckMods(b.loop, &b.grid, tick++);
    __atomic_store_n(&b.loop->tick, tick, __ATOMIC_RELEASE);
    if (s.send) send(s.lat, s.time, s.valid);
    shipCheckMods(b.loop, &b.grid, tick++);
    EXPECT_STREQ(state(), s.want) << "step " << i;
    i++;
  }
  bv_free(&out);
}

TEST(ShipLoopFreshness, RedrawOnlyForVisibleChanges) {
  const double px = 180.0 / M_PI / 1e5;  // degrees of longitude per pixel of the test grid
  struct Case {
    double dlon_px, sog, cog, hdg;
    bool redraw;
  } cases[] = {
      {1.9, 10, 90, 90, false}, {2.5, 10, 90, 90, true},  {0, 10.9, 90, 90, false}, {0, 11.0, 90, 90, true},
      {0, 10, 91, 90, false},   {0, 10, 91.5, 90, true},  {0, 10, 90, 91, false},   {0, 10, 90, 92, true},
      {0, 10, -269.5, 90, false},  // the same course taken modulo 360
  };
  for (auto &c : cases) {
    Both b;
    shipLoopSetFlags(b.loop, SHIP_L_ON);
    b.conf.show_flags = 0;  // heading shown
    ship_view_st *r = &b.loop->received;
    auto set = [&](double lon, double sog, double cog, double hdg) {
      shipViewLock(r);
      r->lat = 0.0, r->lon = lon, r->sog = sog, r->cog = cog, r->hdg = hdg;
      bm_bit_set(&r->valid, SHIP_V_POS);
      shipViewUnlock(r);
    };
    b.loop->fix_tick = 10;
    set(1.0, 10, 90, 90);
    shipCheckMods(b.loop, &b.grid, 10);
    ASSERT_TRUE(shipLoopFlags(b.loop) & SHIP_L_REDRAW);  // left the lost state
    shipLoopClearFlags(b.loop, SHIP_L_REDRAW);
    set(1.0 + c.dlon_px * px, c.sog, c.cog, c.hdg);
    b.loop->fix_tick = 11;
    shipCheckMods(b.loop, &b.grid, 11);
    EXPECT_EQ((shipLoopFlags(b.loop) & SHIP_L_REDRAW) != 0, c.redraw)
        << c.dlon_px << " " << c.sog << " " << c.cog << " " << c.hdg;
  }
}

// A loop thread that does not end within the time-out keeps its records: nothing is freed
// under it, and a later stop and free succeed.
TEST(ShipLoopShutdown, ThreadThatDoesNotEndKeepsItsRecords) {
  Both b;
  ASSERT_EQ(shipComRun(&b.x), 0);
  ASSERT_EQ(shipLoopStart(b.loop), 0);
  ASSERT_TRUE(WaitFor([&] { return (shipLoopFlags(b.loop) & SHIP_L_RUNS) != 0; }));
  ASSERT_EQ(shipLoopOnOff(b.loop, 1), 0);  // after the thread's own "off"
  // Hold the received picture: the thread blocks on it with the next ship record.
  shipViewLock(&b.loop->received);
  // The exchange applies the switch at the end of a pass; then each fix sends a record. Once the
  // thread is held, the records it cannot take pile up in the exchange's outbound queue.
  int i = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        if (i % 50 == 0) b.Fix(12.0 + (i / 50) % 50, 34.0, 1, 1);
        i++;
        pthread_mutex_lock(&b.x.outbound.mutex);
        int queued = b.x.outbound.count;
        pthread_mutex_unlock(&b.x.outbound.mutex);
        return queued >= 3;
      },
      60000));
  EXPECT_EQ(shipLoopFree(b.loop), -13);
  EXPECT_TRUE(shipLoopFlags(b.loop) & SHIP_L_INIT);
  EXPECT_TRUE(b.loop->received.valid.bits != nullptr);
  shipViewUnlock(&b.loop->received);
  ASSERT_TRUE(WaitFor([&] { return !(shipLoopFlags(b.loop) & SHIP_L_RUNS); }));
  EXPECT_EQ(shipLoopStop(b.loop), 0);
}

TEST(ShipLoopShutdown, ExchangeThreadThatDoesNotEndKeepsItsRecords) {
  ShipRig r;
  shipcom_st x{};
  ASSERT_EQ(shipComInit(&x, &r.conf), 0);
  r.conf.port_mgr = nullptr;
  shipLock(&r.ship);  // the thread blocks on the own ship
  ASSERT_EQ(shipComRun(&x), 0);
  commPortSHCOMSend(&x);
  // The thread took the wake-up: its pass goes on to the own ship's lock without another look at
  // its stop flag (a stop seen earlier would end it at once).
  ASSERT_TRUE(WaitFor(
      [&] {
        pthread_mutex_lock(&x.wake.mutex);
        int pending = x.wake.signalled;
        pthread_mutex_unlock(&x.wake.mutex);
        return pending == 0;
      },
      30000));
  EXPECT_EQ(shipComFree(&x), -13);
  EXPECT_EQ(x.conf, &r.conf);
  shipUnlock(&r.ship);
  EXPECT_EQ(shipComFree(&x), 0);
}

// ---- the chart-side AIS table with the loop

namespace {

// One position sub-record block read into the table as the loop thread would.
void Position(ais_table_st *t, uint32_t mmsi, double lat, double lon, double hdg, uint32_t valid, uint32_t flags,
              double sog = 0, double cog = 0) {
  nvtest::AisFeedPosition(t, mmsi, lat, lon, hdg, valid, flags, sog, cog);
}

}  // namespace

TEST(AisTableLoop, ChangeCheckRedrawsOnlyVisibleChanges) {
  Both b;
  view_st *view = (view_st *)calloc(1, sizeof(view_st));
  view->env = {-1000, -1000, 1000, 1000};
  const double px = 180.0 / M_PI / 1e5;
  const uint32_t V = AIS_V_POS | AIS_V_HDG;
  struct Case {
    double dx_px;
    double hdg;
    uint32_t flags;
    double base_lon;  // absolute longitude of the previous drawn position, or NAN: keep
    bool redraw;
  } cases[] = {
      {0, 100, 0, 0.001, true},    // first position
      {3, 100, 0, NAN, false},     // 3 pixels
      {5, 100, 0, NAN, true},      // 5 pixels
      {0, 105, 0, NAN, false},     // heading 5 degrees
      {0, 106, 0, NAN, true},      // 6 degrees
      {0, 100, AIS_F_CPA, NAN, true},  // only the alarm state
      {0, 100, AIS_F_CPA, NAN, false},
      {0, 100, 0, 1.5, false},     // 2,600 pixels away: drawn there, but outside the view
      {5, 100, 0, NAN, false},     // widened by 610 pixels
  };
  double lon = 0;
  int i = 0;
  for (auto &c : cases) {
    if (!isnan(c.base_lon)) {
      lon = c.base_lon;
    } else {
      lon += c.dx_px * px;
    }
    Position(&b.table, 244000001, 0.0, lon, c.hdg, V, c.flags);
    shipLoopClearFlags(b.loop, SHIP_L_REDRAW);
    ASSERT_EQ(commAisCheckMods(b.loop, &b.grid, view, 100 + i), 0);
    bool red = (shipLoopFlags(b.loop) & SHIP_L_REDRAW) != 0;
    EXPECT_EQ(red, c.redraw) << "case " << i;
    commAisLock(&b.table);
    ais_ship_st *t = commAisFindMMSI(&b.table, 244000001);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->pixel_version, b.grid.epoch);
    EXPECT_EQ(t->local & (AIS_L_POS | AIS_L_STATIC), 0u);
    EXPECT_EQ(b.table.changed, nullptr);
    if (i == 7) {
      EXPECT_DOUBLE_EQ(t->drawn_lon, 1.5);
    }
    commAisUnlock(&b.table);
    i++;
  }
  EXPECT_EQ(commAisCheckMods(b.loop, &b.grid, nullptr, 0), -1);
  free(view);
}

// A view just west of the date line: a target moving east of it is on the view one turn round
// and asks for a redraw; one far away does not.
TEST(AisTableLoop, ChangeCheckSeesTargetsAcrossTheDateLine) {
  Both b;
  b.grid.px_per_rad = 1e5;  // as its transform
  view_st *view = (view_st *)calloc(1, sizeof(view_st));
  const double cx = -179.99 * M_PI / 180 * 1e5;
  view->env = {cx - 400, -300, cx + 400, 300};
  const struct {
    uint32_t mmsi;
    double lon;
    bool redraw;
  } cases[] = {{244000010, 179.995, true}, {244000011, -179.995, true}, {244000012, 170.0, false}};
  int second = 100;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.lon);
    Position(&b.table, c.mmsi, 0.0, c.lon, 90, AIS_V_POS | AIS_V_HDG, 0);
    shipLoopClearFlags(b.loop, SHIP_L_REDRAW);
    ASSERT_EQ(commAisCheckMods(b.loop, &b.grid, view, second++), 0);
    EXPECT_EQ(c.redraw, (shipLoopFlags(b.loop) & SHIP_L_REDRAW) != 0);
  }
  free(view);
}

TEST(AisTableLoop, AgeingAndPeriodicCleanup) {
  Both b;
  view_st *view = (view_st *)calloc(1, sizeof(view_st));
  // Target 1 last heard at second 1000, target 2 at 1001.
  ASSERT_EQ(commAisCheckMods(b.loop, &b.grid, view, 1000), 0);
  Position(&b.table, 1, 1.0, 1.0, 0, AIS_V_POS, 0);
  ASSERT_EQ(commAisCheckMods(b.loop, &b.grid, view, 1001), 0);
  Position(&b.table, 2, 1.0, 1.0, 0, AIS_V_POS, 0);
  // The loop's timer step cleans up on a new second that is a multiple of 8.
  auto count = [&] {
    commAisLock(&b.table);
    int n = 0;
    for (ais_ship_st *t = b.table.list; t; t = t->list.next) n++;
    commAisUnlock(&b.table);
    return n;
  };
  shipDoTimer(b.loop, &b.grid, view, 1, 1239, 1);  // 1239 is no multiple of 8
  EXPECT_EQ(count(), 2);
  ASSERT_EQ(commAisCheckMods(b.loop, &b.grid, view, 1239), 0);
  ASSERT_EQ(commAisPeriodicCleanup(b.loop), 0);  // 239 seconds: stays
  EXPECT_EQ(count(), 2);
  shipDoTimer(b.loop, &b.grid, view, 2, 1240, 0);  // not a new second
  EXPECT_EQ(count(), 2);
  shipDoTimer(b.loop, &b.grid, view, 3, 1240, 1);  // 240 seconds: target 1 goes
  EXPECT_EQ(count(), 1);
  shipDoTimer(b.loop, &b.grid, view, 4, 1248, 1);
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(b.table.flags & 0x1, 0u);
  ship_loop_st none{};
  EXPECT_EQ(commAisPeriodicCleanup(&none), -1);
  free(view);
}

TEST(AisTableLoop, SnapshotForTheList) {
  Both b;
  int n = -1;
  EXPECT_EQ(aisGetShips(b.loop, &n), nullptr);
  EXPECT_EQ(n, 0);
  // Own vessel at 0, 0 heading north at 10 knots, CPA limits 1 nm and 30 minutes.
  shipLoopClearFlags(b.loop, SHIP_L_LOST | SHIP_L_STALE);
  ship_view_st *d = &b.loop->drawn;
  shipViewLock(d);
  d->lat = 0, d->lon = 0, d->sog = 18.52, d->cog = 0, d->cpa_dist = 1852, d->cpa_time = 1800;
  bm_bit_set(&d->valid, SHIP_V_SOG);
  bm_bit_set(&d->valid, SHIP_V_COG);
  shipViewUnlock(d);
  const uint32_t V = AIS_V_POS | AIS_V_SOG | AIS_V_COG;
  double far_lat = 400000.0 / 1852.0 / 60.0;
  Position(&b.table, 100, far_lat, 0, 0, V, 0);                   // 400 km north
  Position(&b.table, 200, 0.1, 0.0, 180, V, 0, 18.52, 180);       // head-on, 6 nm ahead
  Position(&b.table, 300, 0.05, 0.0, 0, V, AIS_F_IGNORED);        // the ignored vessel
  Position(&b.table, 400, 0.2, 0.5, 0, V, 0, 18.52, 90);          // diverging
  Position(&b.table, 500, -1000, -1000, 0, 0, 0);                 // no position
  ais_entry_st *e = aisGetShips(b.loop, &n);
  ASSERT_TRUE(e);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(e[5].mmsi, 0xFFFFFFFFu);  // five targets plus the end entry
  EXPECT_EQ(e[4].mmsi, 0u);           // left cleared
  for (int i = 0; i < n; i++) {
    SCOPED_TRACE(e[i].mmsi);
    if (e[i].mmsi == 100) {
      EXPECT_EQ(e[i].flags, AIS_E_BRG);
      EXPECT_NEAR(e[i].distance, 400000.0, 1.0);
      EXPECT_NEAR(e[i].bearing, 0.0, 1e-6);
    } else if (e[i].mmsi == 200) {
      EXPECT_EQ(e[i].flags, AIS_E_BRG | AIS_E_CPA | AIS_E_LIMIT);
      double dist;
      LL2Rline(nullptr, &dist, nullptr, nullptr, 0, 0, 0, 0.1);
      // Closing at 20 knots; contact comes a little before the centres would meet.
      EXPECT_LE(e[i].tcpa, (int)(dist / (2 * 18.52 / 3.6)) + 1);
      EXPECT_GT(e[i].tcpa, (int)(dist / (2 * 18.52 / 3.6)) - 10);
      EXPECT_LT(e[i].cpa, 50.0);
    } else if (e[i].mmsi == 300) {
      EXPECT_EQ(e[i].flags, AIS_E_IGNORED);
    } else if (e[i].mmsi == 400) {
      EXPECT_TRUE(e[i].flags & AIS_E_BRG);
      EXPECT_FALSE(e[i].flags & AIS_E_LIMIT);
    } else {
      ADD_FAILURE() << "unexpected entry";
    }
  }
  free(e);
  // A lost own ship gives positions only.
  shipLoopSetFlags(b.loop, SHIP_L_LOST);
  e = aisGetShips(b.loop, &n);
  ASSERT_TRUE(e);
  for (int i = 0; i < n; i++) EXPECT_EQ(e[i].flags & (AIS_E_BRG | AIS_E_IGNORED), 0) << e[i].mmsi;
  free(e);
  ship_loop_st none{};
  EXPECT_EQ(aisGetShips(&none, &n), nullptr);
}

namespace {

// A target of the kept-check test: its position, motion and hull as the radio gave them.
struct CpaTarget {
  uint32_t mmsi;
  double lat, lon, sog, cog, hdg, rot;
  float bow, stern, port, stbd;
  uint32_t valid;
};

// Hull defaults as documented for the CPA check's callers.
void Hull(cpa_vessel_st *v) {
  if (v->to_bow == 0 && v->to_stern == 0) v->to_bow = 20, v->to_stern = 5;
  if (v->to_port == 0 && v->to_starboard == 0) v->to_port = v->to_starboard = 0.2 * (v->to_bow + v->to_stern);
}

// The entry the full range and CPA check gives a target: flags, bearing, distance, CPA, the
// CPA within the hour and TCPA.
ais_entry_st FullCheck(const cpa_vessel_st &own_in, const CpaTarget &c, double lim_dist, int32_t lim_time) {
  ais_entry_st e{};
  cpa_vessel_st own = own_in, tv{};
  tv.lon = c.lon, tv.lat = c.lat;
  tv.to_bow = c.bow, tv.to_stern = c.stern, tv.to_port = c.port, tv.to_starboard = c.stbd;
  Hull(&tv);
  tv.sog = (c.valid & AIS_V_SOG) ? c.sog : 0;
  tv.cog = (c.valid & AIS_V_COG) ? c.cog : 0;
  tv.rot = (c.valid & AIS_V_ROT) ? c.rot : 0;
  tv.heading = (c.valid & AIS_V_HDG) ? c.hdg : (c.valid & AIS_V_COG) ? c.cog : 0;
  if (LL2Rline(&e.bearing, &e.distance, nullptr, nullptr, own.lon, own.lat, c.lon, c.lat) != 0) return e;
  e.flags |= AIS_E_BRG;
  if (e.distance >= 300000.0) return e;
  if (SGeoCalcCPA(&own, &tv, 3600, &e.pcpa, &e.tcpa, &e.cpa) != 0) return e;
  if (e.tcpa <= 3600) {
    e.flags |= AIS_E_CPA;
    if (e.tcpa <= lim_time && e.cpa <= lim_dist) e.flags |= AIS_E_LIMIT;
  }
  return e;
}

}  // namespace

// Puts the own ship (40 m by 10 m, CPA limits 1 NM and 30 min) at a place and motion in the drawn
// view, and returns it as the CPA check sees it.
static cpa_vessel_st OwnShipAt(ship_view_st *d, double lat, double lon, double sog, double cog, double hdg) {
  shipViewLock(d);
  d->lat = lat, d->lon = lon, d->sog = sog, d->cog = cog, d->hdg = hdg;
  d->bow = 30, d->stern = 10, d->port = d->stbd = 5;
  d->cpa_dist = 1852, d->cpa_time = 1800;
  bm_bit_set(&d->valid, SHIP_V_SOG);
  bm_bit_set(&d->valid, SHIP_V_COG);
  bm_bit_set(&d->valid, SHIP_V_HDG);
  shipViewUnlock(d);
  cpa_vessel_st o{};
  o.lon = lon, o.lat = lat, o.to_bow = 30, o.to_stern = 10, o.to_port = o.to_starboard = 5;
  o.sog = sog, o.cog = cog, o.heading = hdg;
  return o;
}

// The snapshot keeps each target's check while neither the target nor the own ship changed: every
// snapshot, repeated, after the own ship moved and after targets changed, holds exactly what the
// full check gives.
TEST(AisTableLoop, SnapshotCpaEqualsTheFullCheck) {
  Both b;
  shipLoopClearFlags(b.loop, SHIP_L_LOST | SHIP_L_STALE);
  ship_view_st *d = &b.loop->drawn;
  auto own_at = [&](double lat, double lon, double sog, double cog, double hdg) {
    return OwnShipAt(d, lat, lon, sog, cog, hdg);
  };
  const uint32_t M = AIS_V_POS | AIS_V_SOG | AIS_V_COG | AIS_V_HDG;
  std::vector<CpaTarget> targets = {
      {101, 54.05, 10.02, 20, 250, 252, 0, 100, 20, 8, 8, M},                  // crossing ahead
      {102, 54.08, 10.06, 18.52, 210, 210, 0, 60, 15, 5, 5, M},                // nearly head-on
      {103, 54.01, 10.01, 0, 0, 90, 0, 10, 5, 2, 2, M},                        // at anchor
      {104, 54.03, 9.98, 9, 120, 125, 25, 40, 10, 4, 4, M | AIS_V_ROT},        // turning fast
      {105, 54.02, 10.05, 12, 300, 0, 0, 0, 0, 0, 0, AIS_V_POS | AIS_V_SOG | AIS_V_COG},  // no hull, no heading
      {106, 57.7, 10.0, 10, 180, 180, 0, 50, 10, 5, 5, M},                     // 410 km away
      {107, 53.99, 9.99, 18.52, 30, 30, 0, 20, 5, 3, 3, M},                    // the own ship's motion
      {108, 54.04, 10.0, 7, 90, 95, 0, 30, 8, 4, 4, AIS_V_POS},                // position only
  };
  auto put = [&](const CpaTarget &c) {
    Position(&b.table, c.mmsi, c.lat, c.lon, c.hdg, c.valid, 0, c.sog, c.cog);
    commAisLock(&b.table);
    ais_ship_st *t = commAisFindMMSI(&b.table, c.mmsi);
    ASSERT_TRUE(t);
    t->rot = c.rot;
    t->to_bow = c.bow, t->to_stern = c.stern, t->to_port = c.port, t->to_starboard = c.stbd;
    commAisUnlock(&b.table);
  };
  for (const CpaTarget &c : targets) put(c);
  auto check = [&](const cpa_vessel_st &own, const char *when) {
    SCOPED_TRACE(when);
    int n = 0;
    ais_entry_st *e = aisGetShips(b.loop, &n);
    ASSERT_TRUE(e);
    ASSERT_EQ(n, (int)targets.size());
    int with_cpa = 0;
    for (int i = 0; i < n; i++) {
      const CpaTarget *c = nullptr;
      for (const CpaTarget &x : targets)
        if (x.mmsi == e[i].mmsi) c = &x;
      ASSERT_TRUE(c) << e[i].mmsi;
      SCOPED_TRACE(c->mmsi);
      ais_entry_st want = FullCheck(own, *c, 1852, 1800);
      EXPECT_EQ(e[i].flags & ~AIS_E_LENGTH, want.flags);
      EXPECT_EQ(e[i].bearing, want.bearing);
      EXPECT_EQ(e[i].distance, want.distance);
      EXPECT_EQ(e[i].pcpa, want.pcpa);
      EXPECT_EQ(e[i].cpa, want.cpa);
      EXPECT_EQ(e[i].tcpa, want.tcpa);
      if (want.flags & AIS_E_CPA) with_cpa++;
    }
    EXPECT_GE(with_cpa, 4);  // the table reaches the CPA check, not only the range
    free(e);
  };
  cpa_vessel_st own = own_at(54.0, 10.0, 18.52, 30, 32);
  check(own, "first");
  check(own, "again, nothing changed");
  own = own_at(54.002, 10.001, 18.52, 30, 32);
  check(own, "the own ship moved");
  own = own_at(54.002, 10.001, 15, 45, 50);
  check(own, "the own ship turned");
  targets[0].lat += 0.003;  // a new position report
  put(targets[0]);
  targets[2].sog = 4, targets[2].cog = 200;  // weighed anchor
  put(targets[2]);
  targets[3].rot = 3;  // steadied
  put(targets[3]);
  targets[4].bow = 80, targets[4].stern = 20;  // static data arrived
  put(targets[4]);
  check(own, "targets changed");
  // Lost and found again at the same place: the kept checks still hold.
  shipLoopSetFlags(b.loop, SHIP_L_LOST);
  int n = 0;
  ais_entry_st *e = aisGetShips(b.loop, &n);
  ASSERT_TRUE(e);
  for (int i = 0; i < n; i++) EXPECT_EQ(e[i].flags & AIS_E_BRG, 0) << e[i].mmsi;
  free(e);
  shipLoopClearFlags(b.loop, SHIP_L_LOST);
  check(own, "found again");
}

// Snapshots on two threads while the reader brings new reports and the own ship moves: each one
// complete, and the last, taken when all is still, exactly the full check.
TEST(AisTableThreads, SnapshotsWhileTargetsArriveAndTheOwnShipMoves) {
  Both b;
  shipLoopClearFlags(b.loop, SHIP_L_LOST | SHIP_L_STALE);
  ship_view_st *d = &b.loop->drawn;
  auto own_at = [&](double lat) { return OwnShipAt(d, lat, 10.0, 18.52, 30, 30); };
  const uint32_t M = AIS_V_POS | AIS_V_SOG | AIS_V_COG | AIS_V_HDG;
  const int kTargets = 40, kRounds = 30;
  auto target = [&](int i, int round) {
    CpaTarget c = {300000000u + (uint32_t)i, 54.0 + 0.002 * i + 1e-4 * round, 10.0 + 0.001 * (i % 7), 5.0 + i % 9,
                   (double)((i * 37 + round) % 360), (double)((i * 37) % 360), 0, 0, 0, 0, 0, M};
    return c;
  };
  for (int i = 0; i < kTargets; i++) {
    CpaTarget c = target(i, 0);
    Position(&b.table, c.mmsi, c.lat, c.lon, c.hdg, c.valid, 0, c.sog, c.cog);
  }
  own_at(54.0);
  std::atomic<int> running{2};
  std::thread reader([&] {
    for (int r = 1; r <= kRounds; r++)
      for (int i = 0; i < kTargets; i++) {
        CpaTarget c = target(i, r);
        Position(&b.table, c.mmsi, c.lat, c.lon, c.hdg, c.valid, 0, c.sog, c.cog);
      }
    running--;
  });
  std::thread fixes([&] {
    for (int r = 1; r <= kRounds * 4; r++) own_at(54.0 + 1e-5 * r);
    running--;
  });
  auto snap = [&] {
    int n = 0;
    ais_entry_st *e = aisGetShips(b.loop, &n);
    EXPECT_EQ(n, kTargets);
    if (e) {
      EXPECT_EQ(e[n].mmsi, 0xFFFFFFFFu);
    }
    free(e);
  };
  std::thread list([&] {
    while (running > 0) snap();
  });
  while (running > 0) snap();
  reader.join();
  fixes.join();
  list.join();
  cpa_vessel_st own = own_at(54.0 + 1e-5 * kRounds * 4);
  int n = 0;
  ais_entry_st *e = aisGetShips(b.loop, &n);
  ASSERT_TRUE(e);
  ASSERT_EQ(n, kTargets);
  for (int k = 0; k < n; k++) {
    int i = (int)(e[k].mmsi - 300000000u);
    ASSERT_TRUE(i >= 0 && i < kTargets) << e[k].mmsi;
    ais_entry_st want = FullCheck(own, target(i, kRounds), 1852, 1800);
    EXPECT_EQ(e[k].flags, want.flags) << i;
    EXPECT_EQ(e[k].cpa, want.cpa) << i;
    EXPECT_EQ(e[k].tcpa, want.tcpa) << i;
    EXPECT_EQ(e[k].distance, want.distance) << i;
  }
  free(e);
}
