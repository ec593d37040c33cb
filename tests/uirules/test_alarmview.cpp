// The alarm display step without a window: lights, blinking, status texts, sound requests and
// raising, driven by the alarm records of the own-ship state and the LAF word.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/rc.h"
#include "gps/nmeaconf.h"
#include "gps/ship.h"
#include "support/testutil.h"
#include "uirules/alarmview.h"

namespace {

struct View : ::testing::Test {
  ship_st ship;
  alarm_player_st player;
  alarm_view_st view;
  void SetUp() override {
    memset(&ship, 0, sizeof ship);
    ASSERT_EQ(AlarmPlayerInit(&player, nullptr, 1), RC_OK);  // records, plays nothing
    AlarmViewInit(&view, &player);
    ASSERT_EQ(AlarmViewLoadSounds(&view, NV_BINARY_DIR "/resources"), RC_OK);
    ASSERT_TRUE(view.alarmSound && view.chimeSound);
    view.viewsReady = 1;
  }
  void TearDown() override {
    AlarmViewFree(&view);
    AlarmPlayerFree(&player);
  }
  ship_alarm_st *Rec(int k) { return (ship_alarm_st *)AlarmViewRecord(&ship, k); }
  // The instrument side switches an alarm on or off.
  void Set(int k, bool on, const char *text = nullptr) {
    ship_alarm_st *r = Rec(k);
    if (on) r->flags |= ALARM_RAISED;
    else r->flags &= ~ALARM_RAISED;
    r->state_count++;
    if (text) {
      snprintf(r->text, sizeof r->text, "%s", text);
      r->status_count++;
    }
  }
  int Tick(int32_t laf) { return AlarmViewTick(&view, &ship, laf); }
  // The sound requests since the last call, "loop stop once".
  std::string Sounds() {
    std::string out;
    for (; seen < AlarmPlayerRequestCount(&player); seen++) {
      char t[80];
      AlarmPlayerRequest(&player, seen, t, sizeof t);
      *strchrnul(t, ' ') = 0;
      out += (out.empty() ? "" : " ") + std::string(t);
    }
    return out;
  }
  int seen = 0;
};

}  // namespace

TEST_F(View, NothingHappensBeforeReadyOrBeforeTheFirstCounter) {
  view.viewsReady = 0;
  Set(ALARM_V_DEPTH, true);
  EXPECT_EQ(Tick(NMEA_LAF_DEPTH), 0);
  EXPECT_EQ(view.state[ALARM_V_DEPTH], ALARM_LIGHT_OFF);
  view.viewsReady = 1;
  memset(&ship, 0, sizeof ship);
  for (int i = 0; i < 20; i++) EXPECT_EQ(Tick(0xfff), 0);
  for (int k = 0; k < ALARM_V_COUNT; k++) EXPECT_EQ(view.changes[k], 0u);
  EXPECT_EQ(Sounds(), "");
}

TEST_F(View, AnActiveAlarmBlinksLoopsAndRaisesUntilItEnds) {
  Set(ALARM_V_DEPTH, true, "Shallow depth limit reached");
  EXPECT_EQ(Tick(NMEA_LAF_DEPTH), 1);
  EXPECT_EQ(view.raisedBy, 1u << ALARM_V_DEPTH);
  EXPECT_STREQ(view.status[ALARM_V_DEPTH], "Shallow depth limit reached");
  EXPECT_EQ(view.changes[ALARM_V_DEPTH], (uint32_t)(ALARM_CH_PICTURE | ALARM_CH_STATUS | ALARM_CH_STATE));
  EXPECT_EQ(view.picture[ALARM_V_DEPTH], 6);
  EXPECT_EQ(Sounds(), "loop");
  // One picture a second (five ticks), in turn; the status alone changes only the text.
  std::vector<int> seen;
  for (int i = 0; i < 15; i++) {
    EXPECT_EQ(Tick(NMEA_LAF_DEPTH), 0);
    seen.push_back(view.picture[ALARM_V_DEPTH]);
  }
  EXPECT_EQ(seen, (std::vector<int>{6, 6, 6, 6, 7, 7, 7, 7, 7, 6, 6, 6, 6, 6, 7}));
  snprintf(Rec(ALARM_V_DEPTH)->text, 32, "still shallow");
  Rec(ALARM_V_DEPTH)->status_count++;
  Tick(NMEA_LAF_DEPTH);
  EXPECT_EQ(view.changes[ALARM_V_DEPTH], (uint32_t)ALARM_CH_STATUS);
  // Another alarm keeps the loop; the last one going off stops it.
  Set(ALARM_V_ANCHOR, true);
  Tick(NMEA_LAF_DEPTH | NMEA_LAF_ANCHOR);
  Set(ALARM_V_DEPTH, false);
  EXPECT_EQ(Tick(NMEA_LAF_DEPTH | NMEA_LAF_ANCHOR), 0);
  EXPECT_EQ(view.picture[ALARM_V_DEPTH], 5);
  EXPECT_EQ(view.lights[ALARM_V_DEPTH].count, 0);
  EXPECT_EQ(Sounds(), "");
  Set(ALARM_V_ANCHOR, false);
  Tick(NMEA_LAF_DEPTH | NMEA_LAF_ANCHOR);
  EXPECT_EQ(Sounds(), "stop");
  EXPECT_EQ(view.soundFlags, 0);
}

TEST_F(View, TwoLightsKeepTheirOwnCycles) {
  Set(ALARM_V_XTE, true);
  Tick(NMEA_LAF_XTE | NMEA_LAF_CPA);
  Tick(NMEA_LAF_XTE | NMEA_LAF_CPA);
  Set(ALARM_V_CPA, true);
  Tick(NMEA_LAF_XTE | NMEA_LAF_CPA);  // CPA starts two ticks later
  int xte = 0, cpa = 0;
  for (int i = 0; i < 3; i++) Tick(NMEA_LAF_XTE | NMEA_LAF_CPA);
  xte = view.picture[ALARM_V_XTE];
  cpa = view.picture[ALARM_V_CPA];
  EXPECT_EQ(xte, 13);
  EXPECT_EQ(cpa, 15);
  Tick(NMEA_LAF_XTE | NMEA_LAF_CPA);
  Tick(NMEA_LAF_XTE | NMEA_LAF_CPA);
  EXPECT_EQ(view.picture[ALARM_V_CPA], 16);
}

TEST_F(View, ChimeWaitsForTheLoopAndPlaysOnceWhenItStops) {
  int32_t laf = NMEA_LAF_XTE | NMEA_LAF_ARRIVAL | NMEA_LAF_CHIME;
  Set(ALARM_V_XTE, true);
  Tick(laf);
  EXPECT_EQ(Sounds(), "loop");
  Set(ALARM_V_ARRIVAL, true);
  EXPECT_EQ(Tick(laf), 1);
  EXPECT_EQ(view.state[ALARM_V_ARRIVAL], ALARM_LIGHT_CHIME);
  EXPECT_EQ(view.picture[ALARM_V_ARRIVAL], 2);
  EXPECT_EQ(Sounds(), "");  // no chime while the alarm sound loops
  Set(ALARM_V_XTE, false);
  Tick(laf);
  EXPECT_EQ(Sounds(), "stop once");
  EXPECT_EQ(view.soundFlags, 0);
  // A chime cleared before the loop stops is dropped.
  Set(ALARM_V_XTE, true);
  Set(ALARM_V_DATA, true);
  Tick(laf | NMEA_LAF_LOSTDATA | NMEA_LAF_LOST_CHIME);
  Set(ALARM_V_DATA, false);
  Tick(laf | NMEA_LAF_LOSTDATA | NMEA_LAF_LOST_CHIME);
  Set(ALARM_V_XTE, false);
  Tick(laf | NMEA_LAF_LOSTDATA | NMEA_LAF_LOST_CHIME);
  EXPECT_EQ(Sounds(), "loop stop");
}

// The lost-data alarm goes on whatever LAF says; switching its notification on later lights it.
TEST_F(View, AnAlarmRaisedWhileItsNotificationIsOffLightsWhenSwitchedOn) {
  Set(ALARM_V_DATA, true, "Position data lost");
  EXPECT_EQ(Tick(0), 0);
  EXPECT_EQ(view.state[ALARM_V_DATA], ALARM_LIGHT_OFF);
  EXPECT_TRUE(view.changes[ALARM_V_DATA] & ALARM_CH_STATE);
  EXPECT_EQ(Tick(0), 0);
  EXPECT_EQ(Sounds(), "");
  EXPECT_EQ(Tick(NMEA_LAF_LOSTDATA), 1);
  EXPECT_EQ(view.state[ALARM_V_DATA], ALARM_LIGHT_ALARM);
  EXPECT_EQ(view.picture[ALARM_V_DATA], 19);
  EXPECT_EQ(Sounds(), "loop");
  // The notification changed to the chime: the loop gives way to one chime.
  EXPECT_EQ(Tick(NMEA_LAF_LOSTDATA | NMEA_LAF_LOST_CHIME), 1);
  EXPECT_EQ(view.state[ALARM_V_DATA], ALARM_LIGHT_CHIME);
  EXPECT_EQ(Sounds(), "stop once");
  // An unrelated LAF change leaves it alone; an alarm that is off is not looked at again.
  EXPECT_EQ(Tick(NMEA_LAF_LOSTDATA | NMEA_LAF_LOST_CHIME | NMEA_LAF_DEPTH), 0);
  Set(ALARM_V_DATA, false);
  Tick(0);
  EXPECT_EQ(Tick(NMEA_LAF_LOSTDATA), 0);
  EXPECT_EQ(view.state[ALARM_V_DATA], ALARM_LIGHT_OFF);
}

TEST_F(View, MissingPicturesAndSoundsLeaveTheRestWorking) {
  view.pictures_present &= ~(1u << 7);  // the depth light's second blink picture
  Set(ALARM_V_DEPTH, true);
  Tick(NMEA_LAF_DEPTH);
  for (int i = 0; i < 6; i++) Tick(NMEA_LAF_DEPTH);
  EXPECT_EQ(view.picture[ALARM_V_DEPTH], 6);
  EXPECT_EQ(view.lights[ALARM_V_DEPTH].count, 0);  // blinking ended, the picture kept
  // The chime state of an alarm without one only stops the blinking.
  Set(ALARM_V_XTE, true);
  Tick(NMEA_LAF_XTE);
  AlarmViewSetLight(&view, ALARM_V_XTE, ALARM_LIGHT_CHIME);
  EXPECT_EQ(view.lights[ALARM_V_XTE].count, 0);
  EXPECT_EQ(view.state[ALARM_V_XTE], ALARM_LIGHT_ALARM);
  // No sounds at all: lights and raising still work, nothing is asked of the player.
  EXPECT_EQ(AlarmViewLoadSounds(&view, nullptr), RC_BAD_ARGUMENT);
  EXPECT_NE(view.alarmSound, nullptr);  // a null folder keeps the sounds
  Sounds();
  EXPECT_EQ(AlarmViewLoadSounds(&view, "/nonexistent"), RC_OK);
  EXPECT_EQ(view.alarmSound, nullptr);
  EXPECT_EQ(Sounds(), "stop");  // the playing loop ended with its sound
  Set(ALARM_V_ANCHOR, true);
  EXPECT_EQ(Tick(NMEA_LAF_ANCHOR), 1);
  EXPECT_EQ(view.picture[ALARM_V_ANCHOR], 9);
  EXPECT_EQ(Sounds(), "");
}
