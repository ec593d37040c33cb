// Stations under a view pixel: finding the nearest within the hit radius and toggling it as the current station.
#include <gtest/gtest.h>

#include "charts/view_rig.h"
#include "tides/tidefixture.h"

TEST(TideStationXY, FindAndToggleUnderThePointer) {
  viewrig::Rig rig(400, 300, 256, 256, 100000);
  ASSERT_TRUE(rig.ok);
  tidefix::Manager m(tidefix::BuiltinDb());
  ASSERT_EQ(m.rc, 0);
  m.conf.touch_1 = 10;
  const int p = tidefix::FindStation(&m.mgr, "Portland, Casco Bay, Maine");
  ASSERT_GE(p, 0);
  const tide_station_st *st = TDMGetStation(&m.mgr, p);
  ASSERT_EQ(rig.Centre(st->lon, st->lat), 0);
  double lon, lat;
  ASSERT_EQ(viewGetLL(rig.view, 200, 150, &lon, &lat, 0), 0);
  ASSERT_NEAR(lon, st->lon, 1e-3);
  // On the station and a few pixels off it; far off nothing.
  EXPECT_EQ(TDMStationFindXY(rig.view, &m.mgr, 200, 150), p);
  EXPECT_EQ(TDMStationFindXY(rig.view, &m.mgr, 204, 147), p);
  EXPECT_EQ(TDMStationFindXY(rig.view, &m.mgr, 260, 40), -1);
  // A click makes it current, a second click clears it.
  EXPECT_EQ(TDMActivateXY(rig.view, &m.mgr, 200, 150), 0);
  ASSERT_NE(TDMGetCurrent(&m.mgr), nullptr);
  EXPECT_EQ(TDMGetCurrent(&m.mgr)->index, p);
  EXPECT_EQ(m.mgr.num_lines, 3);
  EXPECT_EQ(TDMActivateXY(rig.view, &m.mgr, 200, 150), 0);
  EXPECT_EQ(TDMGetCurrent(&m.mgr), nullptr);
  EXPECT_EQ(TDMActivateXY(rig.view, &m.mgr, 260, 40), -12);
  m.conf.chart_flags |= CONF_CF_HIDE_TIDES;
  EXPECT_EQ(TDMActivateXY(rig.view, &m.mgr, 200, 150), -12);
  m.conf.chart_flags &= ~CONF_CF_HIDE_TIDES;
  // At small scales only reference stations count: the subordinate nearby is not found.
  const int sub = tidefix::FindStation(&m.mgr, "Long Island, Casco Bay, Maine");
  ASSERT_GE(sub, 0);
  const tide_station_st *s2 = TDMGetStation(&m.mgr, sub);
  ASSERT_EQ(rig.Centre(s2->lon, s2->lat), 0);
  EXPECT_EQ(TDMStationFindXY(rig.view, &m.mgr, 200, 150), sub);
  rig.grid->scale = 500000;
  S57GridScale(rig.grid);
  ASSERT_EQ(rig.Centre(s2->lon, s2->lat), 0);
  EXPECT_NE(TDMStationFindXY(rig.view, &m.mgr, 200, 150), sub);
}
