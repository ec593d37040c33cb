// The own-ship record stream between the exchange and the own-ship loop: every record type
// written by one side and read by the other, refused follow-route records, anchor modes.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "base/conf.h"
#include "routes/navroute.h"
#include "routes/rtwpmgr.h"
#include "gps/ais.h"
#include "ship/aistable.h"
#include "gps/nmeaout.h"
#include "gps/shipcom.h"
#include "ship/shiploop.h"
#include "gps/shiprig.h"

namespace {

// Far below zero so that small negative counts stay usable as real claims: the refusal test passes
// -2 and expects it to go into the record unchanged.
constexpr int kAsMany = -1000000;  // the point count is the number of points given

// Both ends of the stream without their threads: the exchange's stream and the loop's
// reading stream over the same two queues.
struct Link {
  // Declared first and so destroyed last: the exchange is initialised with a pointer to r.conf,
  // and ~Link closes the exchange before any member goes away.
  ShipRig r;
  // Chart-side writers fill x.inbound, which the tests read back through x.stream. Instrument-side
  // writers use the same x.stream, and their records come out of x.outbound through the loop's
  // stream.
  shipcom_st x{};
  // The chart side's settings. The instrument side has its own in r.conf, so a value can only pass
  // from one to the other in a record.
  conf_st conf{};
  rtwpmgr_st *mgr = nullptr;
  ais_table_st table{};
  ship_loop_st *loop = nullptr;

  Link() {
    conf.ticks_per_second = 5;
    conf.track_level = 3;
    conf.lat_limit = 85;
    conf.ship_fresh_ticks = 20;
    conf.ship_lost_ticks = 80;
    // The manager and the loop are allocated zeroed and then initialised in place. Their free
    // functions release the contents only, so the destructor must also free the blocks themselves.
    mgr = (rtwpmgr_st *)calloc(1, sizeof *mgr);
    RWPMgrInit(mgr, &conf);
    commAisInit(&table, &conf);
    EXPECT_EQ(shipComInit(&x, &r.conf), 0);
    loop = (ship_loop_st *)calloc(1, sizeof *loop);
    EXPECT_EQ(shipLoopInit(loop, mgr, &table, &conf), 0);
    // Has to be set before any chart-side writer is called: those writers are given only the loop,
    // and this pointer is their way to the exchange.
    loop->shipcom = &x;
    loop->stream.flags = BV_QUEUE | BV_READ;
    loop->stream.read_queue = &x.outbound;
  }
  // The loop goes first because it holds pointers to the exchange, the AIS table and the route
  // manager. Each of these is released only after its user is gone.
  ~Link() {
    EXPECT_EQ(shipLoopFree(loop), 0);
    free(loop);
    EXPECT_EQ(shipComFree(&x), 0);
    commAisFree(&table);
    RWPMgrFree(mgr);
    free(mgr);
  }
  // The next record on the instrument side; its type.
  int32_t InstrumentRecord() {
    // With -1 the read does not block on an empty queue but returns -30, which the tests use to
    // show that nothing was sent. The type is consumed here, so the matching reader must be called
    // next, on the same stream, to get the payload. The checks are EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    EXPECT_EQ(bv_read_record2(&x.stream, -1), 0);
    int32_t t = -1;
    EXPECT_EQ(bv_load_int32(&x.stream, &t), 0);
    return t;
  }
  // The same for records going to the chart side. If the type cannot be loaded the result stays
  // -1, so the caller's comparison fails too.
  int32_t ChartRecord() {
    EXPECT_EQ(bv_read_record2(&loop->stream, -1), 0);
    int32_t t = -1;
    EXPECT_EQ(bv_load_int32(&loop->stream, &t), 0);
    return t;
  }
  // A follow-route record written by hand (the loop's writer takes the route manager's route).
  void WriteFollow(const std::vector<std::pair<double, double>> &pts, int active, int version, int claim = kAsMany) {
    bv_st *s = &loop->wstream;
    s->flags = BV_QUEUE | BV_WRITE;
    s->write_queue = &x.inbound;
    bv_save_int32(s, SHREC_FOLLOW);
    // Only the count in the header follows the claim; the points written below are still those
    // given. A claim of 5 with two points therefore makes a record that ends too early.
    bv_save_int32(s, claim != kAsMany ? claim : (int)pts.size());
    bv_save_int32(s, active);
    bv_save_int32(s, version);
    int i = 0;
    for (auto &p : pts) {
      // The pairs are latitude first, but the record wants longitude first: {48.5, -4.0} is
      // written as -4.0, then 48.5.
      bv_save_double(s, p.second);
      bv_save_double(s, p.first);
      bv_save_int32(s, NAV_KIND_WPT);
      // The number is written before the name advances i, so the second point gets number 1 and
      // name P1. The echo test relies on both.
      bv_save_int32(s, i);
      bv_save_str(s, ("P" + std::to_string(i++)).c_str());
    }
    ASSERT_EQ(bv_write_record(s), 0);
  }
};

}  // namespace

// Each step calls a chart-side writer, takes the record type off with InstrumentRecord and then
// lets the instrument-side reader load the rest. The order matters, since all records share one
// queue.
TEST(ShipStream, ChartSideRecordsReachTheInstrumentSide) {
  Link k;
  // 2: the navigation route of the route manager.
  double from[2] = {-5.0, 48.0}, to[2] = {-4.5, 48.3};
  ASSERT_EQ(GRouteNavP2P(k.mgr, from, to), 0);
  route_st *nav = RWPMgrGetRoute(k.mgr, 0);
  ASSERT_TRUE(nav && nav->head);
  ASSERT_EQ(shipNavWrite(k.loop), 0);
  ASSERT_EQ(k.InstrumentRecord(), SHREC_FOLLOW);
  ASSERT_EQ(shipNavRead(&k.r.ship, &k.x.stream), 0);
  int n = 0;
  for (rtpoint_st *p = nav->head; p; p = p->next, n++) {
    // Stops before nav_points is read past its end if too few points arrived. The comparison after
    // the loop catches the opposite case, too many points.
    ASSERT_LT(n, k.r.ship.nav_count);
    const nav_point_st &q = k.r.ship.nav_points[n];
    EXPECT_DOUBLE_EQ(q.lon, p->lon);
    EXPECT_DOUBLE_EQ(q.lat, p->lat);
    EXPECT_EQ(q.number, p->number);
    // Only the low four bits hold the kind that must survive the transfer; the rest may differ
    // between the two sides.
    EXPECT_EQ(q.kind & 0xF, (int)(p->kind & 0xF));
    // x is the longitude in radians: -4.5 degrees gives about -0.07854.
    EXPECT_NEAR(q.x, p->lon * M_PI / 180, 1e-12);
    EXPECT_STRNE(q.out_name, "");
  }
  EXPECT_EQ(n, k.r.ship.nav_count);
  EXPECT_EQ(k.r.ship.nav_route_id, nav->version);
  // A target outside 0 to n - 1 must arrive as -1, so the instrument side never holds an index
  // without a point.
  EXPECT_EQ(k.r.ship.nav_active, nav->nav_target >= 0 && nav->nav_target < n ? nav->nav_target : -1);

  // A navigation route too long for one record is refused whole and said so.
  std::vector<navcomm_point_st> many;
  for (int i = 0; i < 4000; i++) many.push_back({-5.0 + i * 1e-3, 48.0, RTP_FREE, i, ""});
  navcomm_route_st longest = {(int32_t)many.size(), 1, 99, many.data()};
  // The route manager accepts all 4000 points, so the refusal that follows comes from the record
  // writer and its size limit.
  ASSERT_EQ(GRouteNavComm(k.mgr, &longest), 0);
  EXPECT_EQ(shipNavWrite(k.loop), -10);
  // The empty queue shows that no partial record was left behind by the refused write.
  EXPECT_EQ(bv_read_record2(&k.x.stream, -1), -30);

  // 3, 6, 7.
  ASSERT_EQ(shipNavCancel(k.loop), 0);
  EXPECT_EQ(k.InstrumentRecord(), SHREC_CANCEL);
  ASSERT_EQ(commAisOnOff(k.loop, 1), 0);
  // The loop sets its own flag when it sends the record, without waiting for an answer from the
  // instrument side.
  EXPECT_TRUE(shipLoopFlags(k.loop) & SHIP_L_AIS);
  int32_t v = -1;
  EXPECT_EQ(k.InstrumentRecord(), SHREC_AIS_ONOFF);
  EXPECT_EQ(bv_load_int32(&k.x.stream, &v), 0);
  EXPECT_EQ(v, 1);
  ASSERT_EQ(shipLoopOnOff(k.loop, 1), 0);
  EXPECT_TRUE(shipLoopFlags(k.loop) & SHIP_L_ON);
  EXPECT_EQ(k.InstrumentRecord(), SHREC_SHIP_ONOFF);
  EXPECT_EQ(bv_load_int32(&k.x.stream, &v), 0);
  EXPECT_EQ(v, 1);

  // 9: waypoints to upload; a missing one sends nothing.
  wpoint_st a{}, b{};
  a.lon = 1.5, a.lat = 50.25, a.name = (char *)"Harbour #2 (north)";
  b.lon = -0.25, b.lat = 5.5, b.name = nullptr;
  wpoint_st *list[2] = {&a, &b};
  // The valid waypoint comes first, so a writer that sent entries as it went would leave something
  // in the queue.
  wpoint_st *bad[2] = {&a, nullptr};
  EXPECT_EQ(shipLoopWptWrite(k.loop, bad, 2), -17);
  EXPECT_EQ(bv_read_record2(&k.x.stream, -1), -30);
  ASSERT_EQ(shipLoopWptWrite(k.loop, list, 2), 0);
  EXPECT_EQ(k.InstrumentRecord(), SHREC_WPL);
  ASSERT_EQ(shipWplRead(&k.r.ship, &k.x.stream), 0);
  ASSERT_EQ(k.r.ship.wpl_points.count, 2);
  nav_point_st *w = (nav_point_st *)k.r.ship.wpl_points.items;
  EXPECT_DOUBLE_EQ(w[0].lat, 50.25);
  EXPECT_STREQ(w[0].name, "Harbour #2 (north)");
  // The name is kept in full, while out_name loses the space and the # and has nothing left of
  // "(north)": eight characters in all. The waypoint without a name, at index 1, gets a generated
  // one.
  EXPECT_STREQ(w[0].out_name, "Harbour2");
  EXPECT_STREQ(w[1].out_name, "WP001");

  // 12: an anchor at a given position.
  k.loop->edit_lon = 4.25, k.loop->edit_lat = 51.5, k.loop->edit_radius = 45.0, k.loop->edit_counter = 7;
  ASSERT_EQ(shipLoopAnchorSet(k.loop, 2), 0);
  EXPECT_EQ(k.InstrumentRecord(), SHREC_ANCHOR);
  ASSERT_EQ(anchorReadSet(&k.r.ship, &k.x.stream), 0);
  EXPECT_TRUE(k.r.conf.LAF & NMEA_LAF_ANCHOR);
  EXPECT_DOUBLE_EQ(k.r.conf.anchor_lon, 4.25);
  EXPECT_DOUBLE_EQ(k.r.conf.anchor_lat, 51.5);
  EXPECT_DOUBLE_EQ(k.r.conf.LAND, 45.0);
  EXPECT_EQ(k.r.conf.anchor_counter, 7);
  EXPECT_TRUE(k.r.ship.flags & SHIP_F_ANCHOR);
}

TEST(ShipStream, InstrumentSideRecordsReachTheChartSide) {
  Link k;
  ship_st &s = k.r.ship;
  // 1: ship data with its validity bitmap.
  s.lat = 48.125, s.lon = -4.5, s.sog = 11.5, s.cog = 271.25, s.hdg = 268.0, s.hdg_mag = 270.5, s.stw = 10.75;
  s.rot = -3.5, s.drift = 1.25, s.set = 123.0, s.utc = 1700000123, s.status = 1;
  for (int i : {SHIP_I_POS, SHIP_I_SOG, SHIP_I_COG, SHIP_I_HDG, SHIP_I_TIME, SHIP_I_SETTINGS}) shipItemSet(&s, i, 1, 3, 1);
  shipItemSet(&s, SHIP_I_STW, 1, 3, 1);
  // Done after shipItemSet, which would otherwise leave the item current. The speed 10.75 still
  // travels in the record; only its validity bit is missing on the chart side.
  s.items[SHIP_I_STW].time = k.r.clock - 60;  // older than the data time-out
  ASSERT_EQ(shipWrite(&s, &k.x.stream), 0);
  ASSERT_EQ(k.ChartRecord(), SHREC_SHIP);
  ASSERT_EQ(shipLoopRead(k.loop, &k.loop->stream), 0);
  ship_view_st &v = k.loop->received;
  double want[10] = {48.125, -4.5, 11.5, 271.25, 268.0, 270.5, 10.75, -3.5, 1.25, 123.0};
  double got[10] = {v.lat, v.lon, v.sog, v.cog, v.hdg, v.hdg_mag, v.stw, v.rot, v.drift, v.set};
  for (int i = 0; i < 10; i++) EXPECT_DOUBLE_EQ(got[i], want[i]) << i;
  EXPECT_EQ(v.time, 1700000123);
  EXPECT_EQ(v.status, 1);
  // Goes through all items, including those never set, so a stray bit in the bitmap fails as well
  // as a missing one.
  for (int i = 0; i < SHIP_ITEMS; i++) {
    bool fresh = i == SHIP_I_POS || i == SHIP_I_SOG || i == SHIP_I_COG || i == SHIP_I_HDG || i == SHIP_I_TIME ||
                 i == SHIP_I_SETTINGS;
    EXPECT_EQ(bm_bit_isset(&v.valid, i) != 0, fresh) << "item " << i;
  }

  // 8: navigation and settings, with and without an active point and a known anchor.
  k.r.conf.LARD = 185.0, k.r.conf.LAF |= NMEA_LAF_ANCHOR, k.r.conf.anchor_lon = 3.0, k.r.conf.anchor_lat = 51.0;
  k.r.conf.LAND = 60.0, k.r.conf.anchor_counter = 4, k.r.conf.dim_bow = 9, k.r.conf.dim_stern = 3;
  k.r.conf.dim_port = 1.5, k.r.conf.dim_stbd = 2.5, k.r.conf.LCPD = 1852, k.r.conf.LCPT = 600;
  // The info record takes its active point from the followed route, so a route has to be read in
  // first. Index 1 gives latitude 48.5 and longitude -4.0, and version 17 comes back as
  // route_version.
  k.WriteFollow({{48.0, -5.0}, {48.5, -4.0}, {49.0, -4.0}}, 1, 17);
  ASSERT_EQ(k.InstrumentRecord(), SHREC_FOLLOW);
  ASSERT_EQ(shipNavRead(&s, &k.x.stream), 0);
  // Set after shipNavRead, so that reading the route cannot overwrite it; it arrives as
  // arrival_brg.
  s.leg_normal = 123.5;
  s.arrival_mode = 1;
  ASSERT_EQ(shipWriteInfo(&s, &k.x.stream), 0);
  ASSERT_EQ(k.ChartRecord(), SHREC_INFO);
  ASSERT_EQ(shipLoopReadInfo(k.loop, &k.loop->stream), 0);
  EXPECT_EQ(v.route_version, 17);
  EXPECT_EQ(v.active, 1);
  EXPECT_DOUBLE_EQ(v.active_lon, -4.0);
  EXPECT_DOUBLE_EQ(v.active_lat, 48.5);
  EXPECT_DOUBLE_EQ(v.arrival_dist, 185.0);
  EXPECT_DOUBLE_EQ(v.arrival_brg, 123.5);
  EXPECT_EQ(v.arrival_mode, 1);
  EXPECT_DOUBLE_EQ(v.anchor_lon, 3.0);
  EXPECT_DOUBLE_EQ(v.anchor_lat, 51.0);
  EXPECT_DOUBLE_EQ(v.anchor_radius, 60.0);
  EXPECT_EQ(v.anchor_counter, 4);
  EXPECT_DOUBLE_EQ(v.bow, 9);
  EXPECT_DOUBLE_EQ(v.stern, 3);
  EXPECT_DOUBLE_EQ(v.port, 1.5);
  EXPECT_DOUBLE_EQ(v.stbd, 2.5);
  EXPECT_DOUBLE_EQ(v.cpa_dist, 1852);
  EXPECT_EQ(v.cpa_time, 600);
  // An anchor still waiting for a position, and no active point: the "unknown" values.
  k.r.conf.anchor_lon = k.r.conf.anchor_lat = -1000.0;
  s.nav_active = -1;
  ASSERT_EQ(shipWriteInfo(&s, &k.x.stream), 0);
  ASSERT_EQ(k.ChartRecord(), SHREC_INFO);
  ASSERT_EQ(shipLoopReadInfo(k.loop, &k.loop->stream), 0);
  EXPECT_EQ(v.active, -1);
  // Zero is also a real coordinate, so only active == -1 tells that there is no active point.
  EXPECT_EQ(v.active_lon, 0.0);
  EXPECT_EQ(v.active_lat, 0.0);
  EXPECT_EQ(v.anchor_lon, -1000.0);
  EXPECT_EQ(v.anchor_lat, -1000.0);
  // The settings still hold a radius of 60 and a counter of 4. Without a known anchor position
  // both arrive as 0.
  EXPECT_EQ(v.anchor_radius, 0.0);
  EXPECT_EQ(v.anchor_counter, 0);

  // 4: the followed route echoed.
  s.nav_active = 2;
  ASSERT_EQ(shipNavBackWrite(&s, &k.x.stream), 0);
  ASSERT_EQ(k.ChartRecord(), SHREC_ROUTE);
  ASSERT_EQ(shipLoopNavBackRead(k.loop, &k.loop->stream), 0);
  ASSERT_EQ(k.loop->echo_count, 3);
  EXPECT_EQ(k.loop->echo_active, 2);
  EXPECT_EQ(k.loop->echo_version, 17);
  EXPECT_DOUBLE_EQ(k.loop->echo[1].lat, 48.5);
  EXPECT_DOUBLE_EQ(k.loop->echo[1].lon, -4.0);
  EXPECT_EQ(k.loop->echo[1].kind, NAV_KIND_WPT);
  EXPECT_EQ(k.loop->echo[1].number, 1);
  EXPECT_STREQ(k.loop->echo[2].name, "P2");

  // 5: AIS blocks, cut at the block limit, carry every target into the chart-side table.
  ais_mgr_st ais{};
  aisMgrInit(&ais, &k.r.conf);
  const int kTargets = 600;
  // The lock is held while targets are filled in through pointers into the manager, and given up
  // before the manager writes them out.
  aisLock(&ais);
  for (int i = 0; i < kTargets; i++) {
    ais_target_st *t = aisGetTarget(&ais, 211000000u + i);
    ASSERT_TRUE(t);
    snprintf(t->name, sizeof t->name, "SHIP %d", i);
    snprintf(t->callsign, sizeof t->callsign, "CS%d", i);
    // The values differ by target and by field, so mixed-up fields or targets show: target 37 has
    // latitude 54.037, longitude 9.963, course 37 and heading 38.
    t->lat = 54.0 + i * 1e-3, t->lon = 10.0 - i * 1e-3, t->sog = 20.5, t->cog = i % 360, t->heading = (i + 1) % 360;
    t->rot = 2.5, t->to_bow = 30, t->to_stern = 10, t->to_port = 4, t->to_starboard = 6, t->draught = 3.5f;
    t->shiptype = 70, t->status = 0, t->valid = 0x11f, t->flags = 0x40, t->report_time = 1700000000 + i;
  }
  aisUnlock(&ais);
  ASSERT_EQ(aisWriteInitial(&ais, &k.x.stream), 0);
  int blocks = 0;
  while (bv_read_record2(&k.loop->stream, -1) == 0) {
    int32_t t = 0;
    ASSERT_EQ(bv_load_int32(&k.loop->stream, &t), 0);
    ASSERT_EQ(t, SHREC_AIS);
    // A block may run past the limit, but by less than 400 bytes.
    EXPECT_LT(k.loop->stream.rlen, (uint32_t)AIS_BLOCK_LIMIT + 400);
    ASSERT_EQ(commAisRead(&k.table, &k.loop->stream), 0);
    blocks++;
  }
  // With a single block the cutting would not have been tested at all; 600 targets are enough to
  // need several.
  EXPECT_GT(blocks, 1);
  commAisLock(&k.table);
  // Every 37th target, 17 of them from 0 to 592, samples the early and the late blocks alike.
  for (int i = 0; i < kTargets; i += 37) {
    ais_ship_st *t = commAisFindMMSI(&k.table, 211000000u + i);
    ASSERT_TRUE(t) << i;
    EXPECT_EQ(std::string(t->name), "SHIP " + std::to_string(i));
    EXPECT_EQ(std::string(t->callsign), "CS" + std::to_string(i));
    EXPECT_DOUBLE_EQ(t->lat, 54.0 + i * 1e-3);
    EXPECT_DOUBLE_EQ(t->lon, 10.0 - i * 1e-3);
    EXPECT_DOUBLE_EQ(t->heading, (i + 1) % 360);
    EXPECT_FLOAT_EQ(t->to_starboard, 6);
    EXPECT_EQ(t->valid, 0x11fu);
    EXPECT_EQ(t->report_time, 1700000000u + i);
  }
  commAisUnlock(&k.table);
  aisMgrFree(&ais);
}

// A damaged or oversized follow-route record never replaces the route being followed: the
// autopilot keeps its sentences.
TEST(ShipStream, RefusedRouteKeepsTheFollowedRoute) {
  Link k;
  k.WriteFollow({{48.0, -5.0}, {48.5, -4.0}, {49.0, -4.0}}, 1, 5);
  ASSERT_EQ(k.InstrumentRecord(), SHREC_FOLLOW);
  ASSERT_EQ(shipNavRead(&k.r.ship, &k.x.stream), 0);
  struct Case {
    const char *what;
    std::vector<std::pair<double, double>> pts;
    int claim;
    int rc;
  } cases[] = {
      {"too many points", {{1, 1}}, 10001, -17},
      {"negative count", {}, -2, -17},
      {"fewer points than counted", {{10, 10}, {11, 11}}, 5, -17},
      {"latitude beyond the pole", {{95.0, 3.0}}, kAsMany, -17},
  };
  // All cases run on one link, so the first route must survive four refusals in a row. The bad
  // records carry version 99 and active index 0, which makes even a partly applied header visible
  // against 5 and 1. Each refused record must also leave the stream ready for the next one.
  for (auto &c : cases) {
    k.WriteFollow(c.pts, 0, 99, c.claim);
    ASSERT_EQ(k.InstrumentRecord(), SHREC_FOLLOW);
    EXPECT_EQ(shipNavRead(&k.r.ship, &k.x.stream), c.rc) << c.what;
    ASSERT_EQ(k.r.ship.nav_count, 3) << c.what;
    EXPECT_EQ(k.r.ship.nav_route_id, 5) << c.what;
    EXPECT_EQ(k.r.ship.nav_active, 1) << c.what;
    EXPECT_DOUBLE_EQ(k.r.ship.nav_points[1].lat, 48.5) << c.what;
  }
  // An active index equal to the count is "none"; zero points leave an empty route.
  k.WriteFollow({{48.0, -5.0}, {48.5, -4.0}}, 2, 6);
  ASSERT_EQ(k.InstrumentRecord(), SHREC_FOLLOW);
  ASSERT_EQ(shipNavRead(&k.r.ship, &k.x.stream), 0);
  EXPECT_EQ(k.r.ship.nav_active, -1);
  k.WriteFollow({}, 0, 7);
  ASSERT_EQ(k.InstrumentRecord(), SHREC_FOLLOW);
  ASSERT_EQ(shipNavRead(&k.r.ship, &k.x.stream), 0);
  EXPECT_EQ(k.r.ship.nav_count, 0);
  EXPECT_EQ(k.r.ship.nav_route_id, 7);
}

// Every case starts with the alarm on, the anchor at 9.0, 9.0, a radius of 30 and a counter of 1.
// The table lists what must be left after the record.
TEST(ShipStream, AnchorRecordModes) {
  struct Case {
    int mode;
    bool alarm;
    double lon, lat, radius;
    int counter;
    // Whether SHIP_F_ANCHOR is raised, the mark that the anchor settings were altered.
    bool changed;
  } cases[] = {
      {0, false, 9.0, 9.0, 30.0, 3, true},      // weigh anchor: coordinates stay
      {1, true, -1000.0, -1000.0, 30.0, 3, true},  // drop at the next position
      {2, true, 4.5, 52.0, 75.0, 3, true},     // at a given position
      {3, true, 9.0, 9.0, 30.0, 1, false},     // unknown: nothing changes
  };
  for (auto &c : cases) {
    // A new link for each mode, so that neither the settings nor the flag carry over from the case
    // before.
    Link k;
    k.r.conf.LAF |= NMEA_LAF_ANCHOR;
    k.r.conf.anchor_lon = k.r.conf.anchor_lat = 9.0;
    k.r.conf.LAND = 30.0;
    k.r.conf.anchor_counter = 1;
    k.loop->edit_lon = 4.5, k.loop->edit_lat = 52.0, k.loop->edit_radius = 75.0, k.loop->edit_counter = 3;
    // Modes other than 2 send zeros: give them the counter by hand.
    bv_st *s = &k.loop->wstream;
    s->flags = BV_QUEUE | BV_WRITE;
    s->write_queue = &k.x.inbound;
    bv_save_int32(s, SHREC_ANCHOR);
    bv_save_int32(s, c.mode);
    // The zeros sent with the other modes must not be taken as a position or radius: mode 0 keeps
    // 9.0 and mode 1 sets -1000.0, both with the radius still 30. The counter 3 is taken over in
    // modes 0 to 2.
    bv_save_double(s, c.mode == 2 ? 4.5 : 0.0);
    bv_save_double(s, c.mode == 2 ? 52.0 : 0.0);
    bv_save_double(s, c.mode == 2 ? 75.0 : 0.0);
    bv_save_int32(s, 3);
    ASSERT_EQ(bv_write_record(s), 0);
    ASSERT_EQ(k.InstrumentRecord(), SHREC_ANCHOR);
    // An unknown mode also returns 0, so a caller can tell that it was ignored only from the flag
    // staying clear.
    EXPECT_EQ(anchorReadSet(&k.r.ship, &k.x.stream), 0);
    EXPECT_EQ((k.r.conf.LAF & NMEA_LAF_ANCHOR) != 0, c.alarm) << c.mode;
    EXPECT_EQ(k.r.conf.anchor_lon, c.lon) << c.mode;
    EXPECT_EQ(k.r.conf.anchor_lat, c.lat) << c.mode;
    EXPECT_EQ(k.r.conf.LAND, c.radius) << c.mode;
    EXPECT_EQ(k.r.conf.anchor_counter, c.counter) << c.mode;
    EXPECT_EQ((k.r.ship.flags & SHIP_F_ANCHOR) != 0, c.changed) << c.mode;
  }
}
