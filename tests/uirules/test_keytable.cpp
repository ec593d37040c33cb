// The chart window's key table: key codes and modifier sets to actions, as a table of cases.
#include <gtest/gtest.h>

#include "uirules/cmdids.h"
#include "uirules/keytable.h"

namespace {

// One row of the table: the inputs of a lookup first, then every field expected in its result.
struct Case {
  // The code is a character such as '+' or a larger toolkit key number such as 314; mods is a bit
  // set, so KM_ALT | KM_SHIFT is a single value.
  int code, mods;
  key_state_st st;
  int action, param, dx, dy;
};

// The three fields are the zoom index, whether a waypoint is selected and whether touch controls
// are on. Index 10 leaves room to zoom either way.
const key_state_st kMid = {10, false, false};
const key_state_st kWpt = {10, true, false};
const key_state_st kTouch = {10, false, true};
// The two ends of the 20 zoom levels: '+' has nowhere to go from index 0, and '-' has nowhere to
// go from 19.
const key_state_st kTop = {0, false, false};
const key_state_st kBottom = {19, false, false};

}  // namespace

TEST(KeyTable, KeysToActions) {
  // Neighbouring rows often differ in one input only, which shows what decides the action.
  // Trailing zeros are expectations too: an action that uses no param, dx or dy must return them
  // as 0.
  const Case cases[] = {
      {8, 0, kMid, KA_DELETE, 0, 0, 0},
      {127, 0, kMid, KA_DELETE, 0, 0, 0},
      // Alt+Return toggles full screen even with a waypoint selected; Return alone edits it.
      {13, KM_ALT, kWpt, KA_FULL_SCREEN, 0, 0, 0},
      {13, KM_ALT, kMid, KA_FULL_SCREEN, 0, 0, 0},
      {13, 0, kWpt, KA_EDIT_WAYPOINT, 0, 0, 0},
      {13, 0, kMid, KA_NOTHING, 0, 0, 0},
      {13, KM_SHIFT, kWpt, KA_NOTHING, 0, 0, 0},
      {27, 0, kMid, KA_ESCAPE, 0, 0, 0},
      {32, 0, kMid, KA_WAYPOINT_AT_SHIP, 0, 0, 0},
      // Zoom at once, within the 20 levels.
      {'+', 0, kMid, KA_ZOOM, 9, 0, 0},
      {'=', 0, kMid, KA_ZOOM, 9, 0, 0},
      {388, 0, kMid, KA_ZOOM, 9, 0, 0},
      {'+', 0, kTop, KA_NOTHING, 0, 0, 0},
      {'-', 0, kMid, KA_ZOOM, 11, 0, 0},
      {390, 0, kMid, KA_ZOOM, 11, 0, 0},
      {'-', 0, kBottom, KA_NOTHING, 0, 0, 0},
      {'+', 0, kBottom, KA_ZOOM, 18, 0, 0},
      // Rotation.
      {',', 0, kMid, KA_ROTATE, 10, 0, 0},
      {'<', KM_SHIFT, kMid, KA_ROTATE, 10, 0, 0},
      {325, 0, kMid, KA_ROTATE, 10, 0, 0},
      {382, 0, kMid, KA_ROTATE, 10, 0, 0},
      {'.', 0, kMid, KA_ROTATE, -10, 0, 0},
      {'>', KM_SHIFT, kMid, KA_ROTATE, -10, 0, 0},
      {327, 0, kMid, KA_ROTATE, -10, 0, 0},
      {381, 0, kMid, KA_ROTATE, -10, 0, 0},
      {'0', 0, kMid, KA_NORTH_UP, 0, 0, 0},
      {324, 0, kMid, KA_NORTH_UP, 0, 0, 0},
      {384, 0, kMid, KA_NORTH_UP, 0, 0, 0},
      // Letters in either case; A only without modifiers, M only with touch controls.
      {'a', 0, kMid, KA_POST, ID_ALARMS, 0, 0},
      {'A', 0, kMid, KA_POST, ID_ALARMS, 0, 0},
      {'A', KM_SHIFT, kMid, KA_NOTHING, 0, 0, 0},
      {'A', KM_CONTROL, kMid, KA_NOTHING, 0, 0, 0},
      {'A', KM_ALT, kMid, KA_NOTHING, 0, 0, 0},
      {'b', 0, kMid, KA_NOTHING, 0, 0, 0},
      {'c', KM_ALT, kMid, KA_QROUTES_CLEAR, 0, 0, 0},
      {'C', 0, kMid, KA_ROUTE_CLEAR, 0, 0, 0},
      {'C', KM_ALT | KM_SHIFT, kMid, KA_ROUTE_CLEAR, 0, 0, 0},
      {'g', 0, kMid, KA_POST, ID_GOTO_POS, 0, 0},
      {'H', 0, kMid, KA_POST, ID_DIALS_ALL, 0, 0},
      {'m', 0, kMid, KA_NOTHING, 0, 0, 0},
      {'M', 0, kTouch, KA_POST, ID_CENTER_MARK, 0, 0},
      {'n', 0, kMid, KA_POST, ID_MENU_NAV, 0, 0},
      {'Q', 0, kMid, KA_POST, ID_MENU_QROUTES, 0, 0},
      {'r', 0, kMid, KA_ROUTE_REVERSE, 0, 0, 0},
      {'s', 0, kMid, KA_POST, ID_FOLLOW_SHIP, 0, 0},
      {'W', 0, kMid, KA_POST, ID_CENTER_WPT, 0, 0},
      {'z', 0, kMid, KA_POST, ID_MENU_ZOOM, 0, 0},
      // Panning: 50 pixels for exactly Shift, 10 otherwise; Control turns Left/Right into symbol keys.
      {314, 0, kMid, KA_PAN, 0, -10, 0},
      {314, KM_SHIFT, kMid, KA_PAN, 0, -50, 0},
      {314, KM_ALT, kMid, KA_PAN, 0, -10, 0},
      {314, KM_ALT | KM_SHIFT, kMid, KA_PAN, 0, -10, 0},
      {314, KM_CONTROL, kMid, KA_SYMBOL, -1, 0, 0},
      {314, KM_CONTROL | KM_SHIFT, kMid, KA_SYMBOL, -1, 0, 0},
      {376, 0, kMid, KA_PAN, 0, -10, 0},
      {316, 0, kMid, KA_PAN, 0, 10, 0},
      {378, KM_CONTROL, kMid, KA_SYMBOL, 1, 0, 0},
      {315, KM_SHIFT, kMid, KA_PAN, 0, 0, -50},
      {377, 0, kMid, KA_PAN, 0, 0, -10},
      {317, 0, kMid, KA_PAN, 0, 0, 10},
      {379, KM_SHIFT, kMid, KA_PAN, 0, 0, 50},
      {315, KM_CONTROL, kMid, KA_PAN, 0, 0, -10},
      // Not in the table: the toolkit sees them.
      {341, 0, kMid, KA_SKIP, 0, 0, 0},  // F2
      {'x', 0, kMid, KA_SKIP, 0, 0, 0},
      {'1', 0, kMid, KA_SKIP, 0, 0, 0},
      {9, 0, kMid, KA_SKIP, 0, 0, 0},
  };
  for (const Case &c : cases) {
    key_result_st r = MapKeyLookup(c.code, c.mods, &c.st);
    // Codes and modifiers print as numbers, so '+' shows as 43. The state is not printed: the
    // three '+' rows are told apart only by their expected values.
    SCOPED_TRACE(testing::Message() << "code " << c.code << " mods " << c.mods);
    EXPECT_EQ(r.action, c.action);
    // The meaning of param depends on the action: the new zoom index for KA_ZOOM (10 becomes 9 on
    // '+'), a signed angle for KA_ROTATE, a command id for KA_POST, and the step -1 or 1 for
    // KA_SYMBOL.
    EXPECT_EQ(r.param, c.param);
    // Only the KA_PAN rows expect a movement; negative is left for dx and up for dy.
    EXPECT_EQ(r.dx, c.dx);
    EXPECT_EQ(r.dy, c.dy);
  }
  // No state: nothing selected, zoom index 0, touch controls off.
  EXPECT_EQ(MapKeyLookup(13, 0, nullptr).action, KA_NOTHING);
  // Index 0 still has levels below it, so '-' zooms here, while '+' would do nothing, as in the
  // kTop rows.
  EXPECT_EQ(MapKeyLookup('-', 0, nullptr).action, KA_ZOOM);
}

TEST(KeyTable, WaypointSymbolsWrapWithinTheTwenty) {
  // The symbols run from 115 to 134. The last two rows start outside that range: 50 steps on to 51
  // but back to 134, and 200 steps on to 115 but back to 199, so a step wraps only at the limit it
  // is heading for.
  const int cases[][3] = {  // symbol, next, previous
      {115, 116, 134}, {120, 121, 119}, {133, 134, 132}, {134, 115, 133}, {50, 51, 134}, {200, 115, 199},
  };
  for (const auto &c : cases) {
    // The step has the same values, 1 and -1, as the param of KA_SYMBOL in the table above.
    EXPECT_EQ(MapKeySymbolStep(c[0], 1), c[1]) << c[0];
    EXPECT_EQ(MapKeySymbolStep(c[0], -1), c[2]) << c[0];
  }
}
