// Navigation to the active point against GeographicLib's RhumbSolve, the arrival rule, the
// alarms raised and cleared for a table of states, and the odometer with its file.
#include <gtest/gtest.h>
#include <math.h>
#include <sys/stat.h>

#include <functional>
#include <sstream>
#include <vector>

#include "base/navmath.h"
#include "gps/nmead.h"
#include "gps/shiprig.h"
#include "support/testutil.h"

namespace {

// Makes the position fresh at (lat, lon) as a parser would.
void Place(ShipRig &r, double lat, double lon) {
  r.ship.lat = lat;
  r.ship.lon = lon;
  shipItemSet(&r.ship, SHIP_I_POS, 1, 3, 1);
}

// Puts a route into the ship in place of the one before. The points are numbered from 1, share one
// kind and stay nameless, since calloc leaves name null. A test that needs a date-line point or a
// name changes it afterwards, before the next shipNavCalc.
void Route(ShipRig &r, const std::vector<std::pair<double, double>> &pts, int active, int kind = NAV_KIND_WPT) {
  r.ship.nav_points = (nav_point_st *)calloc(pts.size(), sizeof(nav_point_st));
  for (size_t i = 0; i < pts.size(); i++) {
    r.ship.nav_points[i].lat = pts[i].first;
    r.ship.nav_points[i].lon = pts[i].second;
    r.ship.nav_points[i].kind = kind;
    r.ship.nav_points[i].number = (int)i + 1;
  }
  r.ship.nav_count = (int)pts.size();
  r.ship.nav_active = active;
  r.ship.nav_route_id += 1;
  r.ship.flags |= SHIP_F_LEG | SHIP_F_REPLACED;
}

// A point d metres from (lat, lon) along course.
std::pair<double, double> Move(double lat, double lon, double course, double d) {
  // Rline2LL takes and returns longitude before latitude, while the pair returned here is latitude
  // first. A mix-up would still compile.
  double la, lo;
  Rline2LL(&lo, &la, nullptr, nullptr, lon, lat, course, d);
  return {la, lo};
}

}  // namespace

TEST(ShipNav, BearingDistanceAndCrossTrackAgainstRhumbSolve) {
  // The previous point, the active point and the ship, as latitude and longitude. The fixed legs
  // include one across the date line, one due east at 60 degrees, one across the equator and two
  // pairs of points near 70 degrees north.
  struct Leg {
    double plat, plon, alat, alon, slat, slon;
  };
  std::vector<Leg> legs = {{48.0, -5.0, 48.5, -4.0, 48.1, -4.2},   {-33.9, 151.2, -34.5, 151.5, -34.0, 151.6},
                           {10.0, 179.5, 10.2, -179.6, 10.05, -179.9}, {60.0, 20.0, 60.0, 21.0, 59.9, 20.5},
                           {0.5, -30.0, -0.5, -30.2, 0.0, -29.9},     {70.1, -10.0, 69.8, -12.0, 70.2, -11.0}};
  // A fixed seed gives the same 14 extra legs in every run, so a failure can be repeated. The
  // unsigned product wraps round by definition.
  unsigned s = 7;
  for (int i = 0; i < 14; i++) {
    s = s * 1103515245u + 12345u;
    // Gives latitudes from -60 to 59.99; the line below gives longitudes from -180 to 179.99 out
    // of the remaining digits.
    double lat = (s % 12000) / 100.0 - 60.0;
    double lon = (s / 12000 % 36000) / 100.0 - 180.0;
    // The casts come before the subtraction, as an unsigned 0 - 3 would wrap to a huge number. The
    // extra 0.01 keeps a leg from having no length when both offsets are zero. Longitudes may pass
    // 180 here, which the ship and the tool both have to cope with.
    legs.push_back({lat, lon, lat + 0.3 * ((int)((s >> 3) % 7) - 3), lon + 0.4 * ((int)((s >> 7) % 5) - 2) + 0.01,
                    lat + 0.2, lon - 0.1});
  }
  std::ostringstream in;
  in.precision(17);
  for (auto &l : legs) {
    in << l.plat << " " << l.plon << " " << l.alat << " " << l.alon << "\n";
    in << l.slat << " " << l.slon << " " << l.alat << " " << l.alon << "\n";
  }
  nvtest::TempDir dir;
  ASSERT_TRUE(nvtest::WriteFile(dir.file("in.txt"), in.str()));
  std::string out;
  ASSERT_EQ(nvtest::RunCommand("RhumbSolve -i -p 12 < " + nvtest::ShellQuote(dir.file("in.txt")), &out), 0);
  std::istringstream peer(out);
  for (auto &l : legs) {
    // Two input lines were written for each leg, first the leg itself and then ship to active
    // point, and the answers are read in the same order.
    double leg_azi, leg_s, leg_a, azi, dist, area;
    ASSERT_TRUE(peer >> leg_azi >> leg_s >> leg_a >> azi >> dist >> area);
    ShipRig r;
    // The third point lies beyond the active one, so route_rest is not zero and the sum checked
    // for dtd means something.
    Route(r, {{l.plat, l.plon}, {l.alat, l.alon}, {l.alat + 0.1, l.alon}}, 1);
    Place(r, l.slat, l.slon);
    ASSERT_EQ(shipNavCalc(&r.ship), 0);
    // RhumbSolve gives azimuths from -180 to 180 and the ship from 0 to 360.
    auto az = [](double a) { return a < 0 ? a + 360 : a; };
    EXPECT_NEAR(remainder(r.ship.btn - az(azi), 360), 0, 1e-6) << l.slat << " " << l.slon;
    EXPECT_NEAR(remainder(r.ship.leg_course - az(leg_azi), 360), 0, 1e-6);
    // Distances count a nautical mile per minute of latitude; the ellipsoid's minute of arc
    // differs from it by at most 0.6 %.
    EXPECT_NEAR(r.ship.dtn / dist, 1.0, 0.006);
    // Positive means that the ship is right of the leg. With a leg of 0 degrees and a bearing of
    // 350 at 1000 m, sin(10°) × 1000 gives 174 m to the right.
    double xte = sin((az(leg_azi) - az(azi)) * M_PI / 180) * dist;
    EXPECT_NEAR(r.ship.xte, xte, 0.006 * fabs(xte) + 1e-6);
    EXPECT_TRUE(r.fresh(SHIP_I_XTE));
    EXPECT_NEAR(r.ship.dtd, r.ship.dtn + r.ship.route_rest, 1e-6);
  }
}

TEST(ShipNav, ArrivalRuleAndRouteRest) {
  ShipRig r;
  r.conf.LARD = 30;
  Route(r, {{48.0, -5.0}, {48.1, -5.0}}, 1);
  Place(r, 48.1, -5.0);
  ASSERT_EQ(shipNavCalc(&r.ship), 0);
  // Written over the computed distance to test the edge itself: 30.0 with a radius of 30 counts as
  // arrived, 30.1 does not.
  r.ship.dtn = 30.0;
  EXPECT_EQ(shipNavArrived(&r.ship), 1);
  r.ship.dtn = 30.1;
  EXPECT_EQ(shipNavArrived(&r.ship), 0);
  r.conf.LAF = NMEA_LAF_PERPENDICULAR;
  // The leg runs due north. 20 m south of the point the ship has not yet passed it and has not
  // arrived, though it is well inside the 30 m circle; 20 m north of it, it has. The perpendicular
  // rule therefore replaces the circle.
  auto ahead = Move(48.1, -5.0, 180, 20), astern = Move(48.1, -5.0, 0, 20);
  Place(r, ahead.first, ahead.second);
  shipNavCalc(&r.ship);
  EXPECT_EQ(shipNavArrived(&r.ship), 0);
  Place(r, astern.first, astern.second);
  shipNavCalc(&r.ship);
  EXPECT_EQ(shipNavArrived(&r.ship), 1);

  // Date-line points between two waypoints: one leg.
  ShipRig d;
  Route(d, {{10, 179.0}, {10, 179.5}, {10, 180}, {10, -180}, {10, -179.5}}, 1);
  d.ship.nav_points[2].kind = NAV_KIND_DL;
  d.ship.nav_points[3].kind = NAV_KIND_DL;
  Place(d, 10, 178.9);
  ASSERT_EQ(shipNavCalc(&d.ship), 0);
  double leg;
  LL2Rline(nullptr, &leg, nullptr, nullptr, 179.5, 10, -179.5, 10);
  // The rest runs straight from 179.5 to -179.5, one degree of longitude, as if the two date-line
  // points were not there.
  EXPECT_NEAR(d.ship.route_rest, leg, 1e-6);
  // The request is carried out by the next shipNavCalc, which moves on from point 1.
  d.ship.flags |= SHIP_F_ADVANCE;
  ASSERT_EQ(shipNavCalc(&d.ship), 0);
  EXPECT_EQ(d.ship.nav_active, 4);  // the date-line points are skipped
  EXPECT_EQ(d.ship.nav_prev, 1);
}

TEST(ShipAlarms, RaisedAndClearedForATableOfStates) {
  // The member pointer names the alarm a row watches, so one loop can test them all. code is the
  // state the alarm reports, and it does not depend on the alarm being on: depth 2.0 with the
  // alarm off still gives 5 but is not raised.
  struct Row {
    const char *name;
    std::function<void(ShipRig &)> setup;
    ship_alarm_st ship_st::*alarm;
    bool raised;
    int code;
  };
  auto depth = [](double dbt, double limit, int laf) {
    // Captures by copy, because the parameters are gone by the time the row's setup runs.
    return [=](ShipRig &r) {
      r.conf.LDPAL = limit;
      r.conf.LAF = laf;
      r.ship.dbt = dbt;
      shipItemSet(&r.ship, SHIP_I_DBT, 1, 9, 0x42);
    };
  };
  auto xte = [](double x, double limit, int laf) {
    return [=](ShipRig &r) {
      r.conf.LXTD = limit;
      r.conf.LAF = laf;
      r.ship.xte = x;
      // Stamped after x is in place, because the alarm check looks only at a value that is
      // present; the row without it gets code 1.
      shipItemDerive(&r.ship, SHIP_I_XTE);
    };
  };
  auto anchor = [](double off, double radius, int laf) {
    return [=](ShipRig &r) {
      r.conf.LAF = laf;
      r.conf.LAND = radius;
      r.conf.anchor_lat = 50.0;
      r.conf.anchor_lon = 1.0;
      // The ship lies off metres due east of the anchor, so off against radius decides the row.
      auto p = Move(50.0, 1.0, 90, off);
      Place(r, p.first, p.second);
    };
  };
  std::vector<Row> rows = {
      {"depth 2.9 < 3", depth(2.9, 3, NMEA_LAF_DEPTH), &ship_st::alarm_depth, true, 5},
      {"depth 3.0 = 3", depth(3.0, 3, NMEA_LAF_DEPTH), &ship_st::alarm_depth, true, 5},
      {"depth 3.1 > 3", depth(3.1, 3, NMEA_LAF_DEPTH), &ship_st::alarm_depth, false, 2},
      {"depth alarm off", depth(2.0, 3, 0), &ship_st::alarm_depth, false, 5},
      {"depth limit 0 is off", depth(0.0, 0, NMEA_LAF_DEPTH), &ship_st::alarm_depth, false, 2},
      {"no depth", [](ShipRig &r) { r.conf.LAF = NMEA_LAF_DEPTH; r.conf.LDPAL = 3; }, &ship_st::alarm_depth, false, 4},
      {"surface depth less draft", [](ShipRig &r) {
         // The draft is taken off the depth below the surface: 4.0 - 1.5 = 2.5 is under the limit
         // of 3, though 4.0 alone is not.
         r.conf.LAF = NMEA_LAF_DEPTH; r.conf.LDPAL = 3; r.conf.LDPDR = 1.5; r.ship.dbs = 4.0;
         shipItemSet(&r.ship, SHIP_I_DBS, 1, 8, 0x42); }, &ship_st::alarm_depth, true, 5},
      {"keel depth first", [](ShipRig &r) {
         // The two depths disagree on purpose: 9.0 below the surface would be quiet, so the alarm
         // shows that the 2.0 below the keel was used.
         r.conf.LAF = NMEA_LAF_DEPTH; r.conf.LDPAL = 3; r.ship.dbs = 9.0; r.ship.dbk = 2.0;
         shipItemSet(&r.ship, SHIP_I_DBS, 1, 8, 0x42); shipItemSet(&r.ship, SHIP_I_DBK, 1, 7, 0x42); },
       &ship_st::alarm_depth, true, 5},
      {"xte over", xte(-60, 50, NMEA_LAF_XTE), &ship_st::alarm_xte, true, 3},
      {"xte under", xte(40, 50, NMEA_LAF_XTE), &ship_st::alarm_xte, false, 2},
      {"xte alarm off", xte(60, 50, 0), &ship_st::alarm_xte, false, 3},
      {"xte limit 0 is off", xte(60, 0, NMEA_LAF_XTE), &ship_st::alarm_xte, false, 2},
      {"no xte", [](ShipRig &) {}, &ship_st::alarm_xte, false, 1},
      {"anchor outside", anchor(60, 50, NMEA_LAF_ANCHOR), &ship_st::alarm_anchor, true, 4},
      {"anchor inside", anchor(40, 50, NMEA_LAF_ANCHOR), &ship_st::alarm_anchor, false, 3},
      {"anchor alarm off", anchor(60, 50, 0), &ship_st::alarm_anchor, false, 2},
      {"anchor radius 0 is off", anchor(60, 0, NMEA_LAF_ANCHOR), &ship_st::alarm_anchor, false, 2},
      {"anchor without position", [](ShipRig &r) { r.conf.LAF = NMEA_LAF_ANCHOR; r.conf.LAND = 50; },
       &ship_st::alarm_anchor, false, 1},
      {"no data ever", [](ShipRig &) {}, &ship_st::alarm_data, false, 1},
      {"data available", [](ShipRig &r) { Place(r, 1, 1); }, &ship_st::alarm_data, false, 3},
  };
  for (auto &row : rows) {
    ShipRig r;
    row.setup(r);
    ASSERT_EQ(shipAlarmCheck(&r.ship), 0);
    const ship_alarm_st &a = r.ship.*(row.alarm);
    EXPECT_EQ((a.flags & ALARM_RAISED) != 0, row.raised) << row.name << " " << a.text;
    EXPECT_EQ(a.code, row.code) << row.name << " " << a.text;
    // state_count goes up when the alarm is raised and again when it is cleared, so it stays 0 for
    // a quiet row and reaches 2 after the check below.
    EXPECT_EQ(a.state_count, row.raised ? 1 : 0) << row.name;
    // The condition cleared: every raised alarm goes quiet again.
    if (row.raised) {
      // Nothing is set back by hand: the clock moves on until the data are stale, and a condition
      // without data has to clear. a is a reference and so shows the new state.
      r.later(100);
      shipAlarmCheck(&r.ship);
      EXPECT_FALSE(a.flags & ALARM_RAISED) << row.name;
      EXPECT_EQ(a.state_count, 2) << row.name;
    }
  }
}

// ui_event_fn is a plain function pointer without room for a context, so the code it receives is
// kept in a static.
static int g_ui_code;
static void RecordUi(int code) { g_ui_code = code; }

TEST(ShipAlarms, AnchorDismissalLostDataAndArrival) {
  ShipRig r;
  r.conf.LAF = NMEA_LAF_ANCHOR;
  r.conf.LAND = 50;
  // An anchor without coordinates asks for the present position: the first check drops it at 50, 1
  // and reports code 1 to the user interface.
  r.conf.anchor_lat = r.conf.anchor_lon = SHIP_NONE;
  r.conf.ui_event_fn = RecordUi;
  Place(r, 50, 1);
  shipAlarmCheck(&r.ship);
  EXPECT_EQ(g_ui_code, 1);
  EXPECT_EQ(r.conf.anchor_lat, 50);
  EXPECT_STREQ(r.ship.alarm_anchor.text, "Anchor alarm set");
  auto out = Move(50, 1, 0, 80), in = Move(50, 1, 0, 10);
  Place(r, out.first, out.second);
  shipAlarmCheck(&r.ship);
  EXPECT_STREQ(r.ship.alarm_anchor.text, "Moved outside guard circle");
  EXPECT_TRUE(r.ship.alarm_anchor.flags & ALARM_RAISED);
  // Only a request. The next check turns it into ALARM_DISMISSED, which lasts while the ship stays
  // outside; coming back inside the circle ends it, so that leaving again raises the alarm.
  r.ship.alarm_anchor.flags |= ALARM_DISMISS_ASK;
  shipAlarmCheck(&r.ship);
  EXPECT_FALSE(r.ship.alarm_anchor.flags & ALARM_RAISED);
  EXPECT_TRUE(r.ship.alarm_anchor.flags & ALARM_DISMISSED);
  shipAlarmCheck(&r.ship);  // still outside: stays silent
  EXPECT_FALSE(r.ship.alarm_anchor.flags & ALARM_RAISED);
  Place(r, in.first, in.second);
  shipAlarmCheck(&r.ship);
  Place(r, out.first, out.second);
  shipAlarmCheck(&r.ship);
  EXPECT_TRUE(r.ship.alarm_anchor.flags & ALARM_RAISED);  // raised anew

  // Lost data: raised once per loss, cleared when data return.
  ShipRig l;
  Place(l, 1, 1);
  shipAlarmCheck(&l.ship);
  l.later(11);
  shipAlarmCheck(&l.ship);
  EXPECT_STREQ(l.ship.alarm_data.text, "Position data lost");
  EXPECT_TRUE(l.ship.alarm_data.flags & ALARM_RAISED);
  // A second check with the loss unchanged must not count as a new alarm.
  int n = l.ship.alarm_data.state_count;
  shipAlarmCheck(&l.ship);
  EXPECT_EQ(l.ship.alarm_data.state_count, n);
  Place(l, 1, 1);
  shipAlarmCheck(&l.ship);
  EXPECT_STREQ(l.ship.alarm_data.text, "Data available");
  EXPECT_FALSE(l.ship.alarm_data.flags & ALARM_RAISED);

  // Arrival with automatic next point, and a man-overboard point that never advances.
  ShipRig a;
  // The ship stands right on point 1. The first tick raises the alarm and only asks for the
  // advance; the second carries it out and moves to point 2, which clears the arrival text.
  a.conf.LAF = NMEA_LAF_ARRIVAL;
  a.conf.LARD = 100;
  Route(a, {{40, 10}, {40.01, 10}, {40.02, 10}}, 1);
  a.ship.nav_points[1].name = strdup("Buoy");
  Place(a, 40.01, 10);
  nmeaOnTimerAt(&a.conf, a.clock);
  EXPECT_STREQ(a.ship.alarm_arrival.text, "Arrived at waypt. Buoy");
  EXPECT_TRUE(a.ship.alarm_arrival.flags & ALARM_RAISED);
  EXPECT_TRUE(a.ship.flags & SHIP_F_ADVANCE);
  nmeaOnTimerAt(&a.conf, a.clock);
  EXPECT_EQ(a.ship.nav_active, 2);
  EXPECT_STREQ(a.ship.alarm_arrival.text, "Enroute to waypt. 2");
  ShipRig m;
  m.conf.LAF = NMEA_LAF_ARRIVAL;
  Route(m, {{40, 10}, {40.0001, 10}}, 1, NAV_KIND_MOB);
  Place(m, 40.0001, 10);
  nmeaOnTimerAt(&m.conf, m.clock);
  nmeaOnTimerAt(&m.conf, m.clock);
  EXPECT_EQ(m.ship.alarm_arrival.code, 5);
  EXPECT_FALSE(m.ship.alarm_arrival.flags & ALARM_RAISED);
  EXPECT_EQ(m.ship.nav_active, 1);
}

// The distance is measured from the last counted spot, not summed up step by step. The ship moves
// to 4.9, 9.8, 14.7, 19.6 and 24.5 m from the start, and only the last is over 20 m, so the whole
// 24.5 m are added at once.
TEST(ShipOdometer, CountsMovesOverTwentyMetres) {
  ShipRig r;
  double lat = 45, lon = 7;
  for (int s = 1; s <= 5; s++) {
    // Each position gets five calls before the next move. In the first round the starting point is
    // placed after one call without a position, which must do no harm.
    for (int t = 0; t < 5; t++) {
      shipOdoCalc(&r.ship);
      if (s == 1 && t == 0) {
        Place(r, lat, lon);
        shipOdoCalc(&r.ship);
      }
    }
    auto p = Move(45, 7, 90, 4.9 * s);
    Place(r, p.first, p.second);
    if (s < 5) {
      EXPECT_EQ(r.ship.odo, 0) << s;
    }
  }
  for (int t = 0; t < 5; t++) shipOdoCalc(&r.ship);
  EXPECT_NEAR(r.ship.odo, 24.5, 1e-6);
  // Drifting 1 m around one spot adds nothing.
  ShipRig d;
  Place(d, 45, 7);
  for (int s = 0; s < 60; s++) {
    // Steps of 37 degrees on a circle of 1 m are about 0.63 m long, so sixty of them come to some
    // 38 m, yet the ship is never more than 2 m from any earlier spot.
    auto p = Move(45, 7, s * 37.0, 1.0);
    Place(d, p.first, p.second);
    for (int t = 0; t < 5; t++) shipOdoCalc(&d.ship);
  }
  EXPECT_EQ(d.ship.odo, 0);
}

TEST(ShipOdometer, FileIsReplacedWholeAndFailuresAreReported) {
  nvtest::TempDir dir;
  std::string path = dir.file("dialora.odo");
  ASSERT_TRUE(nvtest::WriteFile(path, "# boat\nOWNER: me\nODO: 55\n"));
  {
    ShipRig r;
    ASSERT_EQ(shipOdoLoad(&r.ship, path.c_str()), 0);
    // The file holds tenths: 55 is 5.5, and 12.34 is saved as 123. The lines that are not the
    // odometer's have to survive the save.
    EXPECT_DOUBLE_EQ(r.ship.odo, 5.5);
    r.ship.odo = 12.34;
    ASSERT_EQ(shipOdoSave(&r.ship), 0);
    std::string text;
    ASSERT_TRUE(nvtest::ReadFile(path, &text));
    EXPECT_NE(text.find("ODO: 123\n"), std::string::npos) << text;
    EXPECT_NE(text.find("OWNER: me\n"), std::string::npos) << text;
    // The new text goes to a second name first and then takes the place of the old file, so
    // nothing may be left under that name.
    EXPECT_FALSE(nvtest::FileExists(path + ".tmp"));
    r.ship.odo = 1e9;  // a lifetime at sea: more than 32 bits of tenths
    ASSERT_EQ(shipOdoSave(&r.ship), 0);
    ShipRig back;
    ASSERT_EQ(shipOdoLoad(&back.ship, path.c_str()), 0);
    EXPECT_DOUBLE_EQ(back.ship.odo, 1e9);
    // back also knows the path and saves its 1e9 at exit. It was declared after r and is destroyed
    // first, so this value is the last one written.
    r.ship.odo = 77.7;
  }  // the rig's shipFree saves at exit
  ShipRig back;
  ASSERT_EQ(shipOdoLoad(&back.ship, path.c_str()), 0);
  EXPECT_DOUBLE_EQ(back.ship.odo, 77.7);

  // A file that cannot be written is reported, and the old one stays.
  ShipRig f;
  // The load fails but the path is remembered, so the save below really tries to write there.
  ASSERT_EQ(shipOdoLoad(&f.ship, (dir.path() + "/no/such/dir.odo").c_str()), -12);
  EXPECT_EQ(shipOdoSave(&f.ship), -20);  // a write error, never "not found"
  ASSERT_EQ(mkdir(dir.file("ro").c_str(), 0555), 0);
  std::string ro = dir.file("ro") + "/dialora.odo";
  if (geteuid() == 0) {
    // root writes anywhere: make the temporary name a folder instead.
    ASSERT_EQ(mkdir((ro + ".tmp").c_str(), 0755), 0);
  }
  ShipRig g;
  // The result is left unchecked, since the file does not exist; the call is made for the path
  // alone.
  shipOdoLoad(&g.ship, ro.c_str());
  g.ship.odo = 5;
  EXPECT_EQ(shipOdoSave(&g.ship), -20);
  // No path was ever given to this rig, which is a different error from one that cannot be
  // written.
  ShipRig none;
  EXPECT_EQ(shipOdoSave(&none.ship), -1);
}

TEST(ShipTimer, SavesTheOdometerEvery1501TicksAndAnnouncesSettingChanges) {
  nvtest::TempDir dir;
  std::string path = dir.file("dialora.odo");
  ShipRig r;
  shipOdoLoad(&r.ship, path.c_str());
  // The clock stands still, so the save depends on the number of ticks and not on the time passed.
  for (int t = 1; t <= 1500; t++) nmeaOnTimerAt(&r.conf, r.clock);
  EXPECT_FALSE(nvtest::FileExists(path));
  nmeaOnTimerAt(&r.conf, r.clock);  // tick 1501
  EXPECT_TRUE(nvtest::FileExists(path));
  EXPECT_EQ(r.ship.odo_save_ticks, 0);
  // Compared with a count taken beforehand, because the ticks above may have raised it already.
  // One changed setting must announce itself once and then clear its flag, or it would be
  // announced again at the next tick.
  int before = r.ship.items[SHIP_I_SETTINGS].count;
  r.ship.flags |= SHIP_F_ANCHOR;
  nmeaOnTimerAt(&r.conf, r.clock);
  EXPECT_EQ(r.ship.items[SHIP_I_SETTINGS].count, before + 1);
  EXPECT_FALSE(r.ship.flags & SHIP_F_CHANGES);
}
