// The decisions of the view, route, navigation and ship commands, as tables of commands and states.
#include <gtest/gtest.h>

#include <math.h>

#include "uirules/cmdids.h"
#include "uirules/viewcmds.h"
#include "uirules/zoom.h"

TEST(ViewCommands, ZoomStepsStopAtTheLimits) {
  struct {
    int index, in, want;
  } cases[] = {{19, 1, 18}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {18, 0, 19}, {19, 0, 19}, {7, 1, 6}, {7, 0, 8}};
  for (auto &c : cases) EXPECT_EQ(ViewZoomStep(c.index, c.in), c.want) << c.index << " in " << c.in;
  // Three steps in a row from the top.
  int z = 19;
  for (int i = 0; i < 3; i++) z = ViewZoomStep(z, 1);
  EXPECT_EQ(z, 16);
}

TEST(ViewCommands, ZoomLevelCommandsNameTheTableEnds) {
  EXPECT_EQ(ViewZoomLevelFor(117), 0);
  EXPECT_EQ(zoomLevels[ViewZoomLevelFor(117)], 1000);
  EXPECT_EQ(ViewZoomLevelFor(136), 19);
  EXPECT_EQ(zoomLevels[ViewZoomLevelFor(136)], 64000000);
  for (int id : {116, 137, 148, 0, -1}) EXPECT_EQ(ViewZoomLevelFor(id), -1) << id;
}

TEST(ViewCommands, RotationCommandsTurnFromTheWholeDegrees) {
  struct {
    int id;
    double rotation;
    int want;
  } cases[] = {
      {ID_ROTATE_CW, 0, -10},   // clockwise lowers the rotation, as the "." key
      {ID_ROTATE_CCW, 0, 10},   // counter-clockwise raises it, as the "," key
      {ID_ROTATE_CW, 37.9, 27}, // truncated, not rounded
      {ID_ROTATE_CCW, 355.5, 365},
      {ID_NORTH_UP, 123.4, 0},
      {ID_ROTATE_CW, NAN, -10},
  };
  for (auto &c : cases) EXPECT_EQ(ViewRotationFor(c.id, c.rotation), c.want) << c.id << " at " << c.rotation;
}

TEST(ViewCommands, ChartTypeAndPaletteRules) {
  struct {
    int (*rule)(int);
    int id, want;
  } cases[] = {
      {ViewChartTypeFor, 214, 0},     {ViewChartTypeFor, 215, 4},     {ViewChartTypeFor, 216, 8},
      {ViewChartTypeFor, 217, -1},    {ViewChartTypeFor, 213, -1},    {ViewPaletteFor, 217, 0},
      {ViewPaletteFor, 218, 1},       {ViewPaletteFor, 219, 2},       {ViewPaletteFor, 220, -1},
      {ViewDialPaletteFor, 221, 0},   {ViewDialPaletteFor, 222, 1},   {ViewDialPaletteFor, 223, 2},
      {ViewDialPaletteFor, 224, 3},   {ViewDialPaletteFor, 225, -1},  {ViewDialPaletteFor, 220, -1},
  };
  for (auto &c : cases) EXPECT_EQ(c.rule(c.id), c.want) << c.id;
  // The value in use, and ids that do nothing, change nothing.
  EXPECT_EQ(ViewChanges(4, 4), 0);
  EXPECT_EQ(ViewChanges(8, 4), 1);
  EXPECT_EQ(ViewChanges(0, 8), 1);
  EXPECT_EQ(ViewChanges(-1, 0), 0);
}

TEST(ViewCommands, HotKeysToggleDialsOrOpenTheAlarms) {
  struct {
    long index;
    int action, param;
  } cases[] = {{0, VH_TOGGLE_DIAL, 0}, {9, VH_TOGGLE_DIAL, 9}, {10, VH_POST, ID_ALARMS},
               {11, VH_NOTHING, 0},    {-1, VH_NOTHING, 0},   {1L << 40, VH_NOTHING, 0}};
  for (auto &c : cases) {
    view_hotkey_st k = ViewHotKeyFor(c.index);
    EXPECT_EQ(k.action, c.action) << c.index;
    if (c.action != VH_NOTHING) {
      EXPECT_EQ(k.param, c.param) << c.index;
    }
  }
}

TEST(ViewCommands, CourseUpOffTurnsNorthUpBeforeFollowing) {
  struct {
    int checked;
    uint32_t before, after;
    std::vector<int> posts;
  } cases[] = {
      {1, 0x400 | 0x1000, 0x1000, {ID_FOLLOW_SHIP}},
      {1, 0, 0, {ID_FOLLOW_SHIP}},
      {0, 0x1000, 0x400 | 0x1000, {ID_NORTH_UP, ID_FOLLOW_SHIP}},
      {0, 0x400, 0x400, {ID_NORTH_UP, ID_FOLLOW_SHIP}},
  };
  for (auto &c : cases) {
    uint32_t sf = c.before;
    int posts[2] = {0, 0};
    int n = ViewCourseUpPosts(c.checked, &sf, posts);
    EXPECT_EQ(sf, c.after);
    EXPECT_EQ(std::vector<int>(posts, posts + n), c.posts);
  }
}

TEST(ViewCommands, LiveShipFollowsTheAisSetting) {
  struct {
    int checked;
    uint32_t sf;
    int loop, ais, first;
  } cases[] = {{1, 0x1000, 1, 1, 1}, {1, 0x400, 1, 0, 1}, {0, 0x1000, 0, 0, 0}, {0, 0, 0, 0, 0}};
  for (auto &c : cases) {
    view_live_ship_st p = ViewLiveShipFor(c.checked, c.sf);
    EXPECT_EQ(p.loop_on, c.loop);
    EXPECT_EQ(p.ais_on, c.ais);
    EXPECT_EQ(p.recentre_first, c.first);
  }
}

namespace {

// The states of the navigation table: T touch, M mark, P pointer known, W chosen waypoint,
// R current route, O MOB waypoint, S ship position known.
view_nav_state_st St(const char *flags) {
  view_nav_state_st s = {};
  for (const char *p = flags; *p; p++) {
    switch (*p) {
      case 'T': s.touch = 1; break;
      case 'M': s.mark = 1; break;
      case 'P': s.pointer_known = 1; break;
      case 'W': s.chosen_wpt = 1; break;
      case 'R': s.current_route = 1; break;
      case 'O': s.mob = 1; break;
      case 'S': s.ship_known = 1; break;
    }
  }
  return s;
}

}  // namespace

TEST(ViewCommands, NavigationPlans) {
  struct {
    int id;
    const char *state;
    int step, ending, tick_rule, cancel;
    int at_mark, flags;
  } cases[] = {
      // 205: the mark with touch controls, else the pointer; without a mark only the ending.
      {205, "TMS", VN_TO_MARK, 1, 1, 0, 0, 0},
      {205, "TS", VN_NOTHING, 1, 0, 0, 0, 0},
      {205, "TPS", VN_NOTHING, 1, 0, 0, 0, 0},
      {205, "PS", VN_TO_POINTER, 1, 1, 0, 0, 0},
      {205, "MPS", VN_TO_POINTER, 1, 1, 0, 0, 0},
      {205, "S", VN_NOTHING, 1, 0, 0, 0, 0},   // the pointer off the chart: never navigated to
      {205, "TMP", VN_NOTHING, 0, 0, 0, 0, 0},  // no ship position: nothing at all
      // 206, 207: nothing at all without their object.
      {206, "WS", VN_TO_WAYPOINT, 1, 1, 0, 0, 0},
      {206, "S", VN_NOTHING, 0, 0, 0, 0, 0},
      {207, "RS", VN_ROUTE, 1, 1, 0, 0, 0},
      {207, "S", VN_NOTHING, 0, 0, 0, 0, 0},
      // 208: at the mark (flags 3) with touch controls, at the pointer (flags 2) otherwise.
      {208, "TMRS", VN_ROUTE_FROM, 1, 1, 0, 1, 3},
      {208, "TRS", VN_NOTHING, 1, 0, 0, 0, 0},
      {208, "RS", VN_ROUTE_FROM, 1, 1, 0, 0, 2},
      {208, "MRS", VN_ROUTE_FROM, 1, 1, 0, 0, 2},
      {208, "TMS", VN_NOTHING, 0, 0, 0, 0, 0},
      // 209, 210 need no ship.
      {209, "", VN_NEXT, 1, 0, 0, 0, 0},
      {210, "", VN_PREVIOUS, 1, 0, 0, 0, 0},
      {211, "S", VN_MOB, 1, 1, 0, 0, 0},
      {211, "", VN_NOTHING, 0, 0, 0, 0, 0},
      {212, "OS", VN_TO_MOB, 1, 1, 0, 0, 0},
      {212, "S", VN_NOTHING, 0, 0, 0, 0, 0},
      // 213 cancels the output instead of sending a target.
      {213, "", VN_STOP, 1, 0, 1, 0, 0},
      {204, "TMPWROS", VN_NOTHING, 0, 0, 0, 0, 0},
  };
  for (auto &c : cases) {
    view_nav_state_st s = St(c.state);
    view_nav_plan_st p = ViewNavPlan(c.id, &s);
    SCOPED_TRACE(std::to_string(c.id) + " " + c.state);
    EXPECT_EQ(p.step, c.step);
    EXPECT_EQ(p.ending, c.ending);
    EXPECT_EQ(p.tick_rule, c.tick_rule);
    EXPECT_EQ(p.cancel, c.cancel);
    EXPECT_EQ(p.find_at_mark, c.at_mark);
    EXPECT_EQ(p.find_flags, c.flags);
    EXPECT_EQ(p.mob_button, (c.id == 211 || c.id == 213) ? c.ending : 0);
    EXPECT_EQ(p.refresh_routes, c.id == 211 ? c.ending : 0);
  }
  EXPECT_EQ(ViewNavPlan(205, nullptr).ending, 0);
}
