// The main window's touch menus without a window: their lines and the enabling rules as tables of states.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uirules/cmdids.h"
#include "ui/touchrules.h"

namespace {

// Checks the touch menus as plain lists of lines, with no window or display. Menu owns one list
// for the length of a scope and turns it into text, so a test can compare labels, ids, order and
// flags in one string. The tests build a list, apply a state through the matching update function
// and compare the result. For the navigation and go-to menus a state word is passed from build to
// update; it records the style the lines were made for, so it must start at 0 and stay with its
// list.
struct Menu {
  menu_lines_st ml;
  Menu() { MenuLinesInit(&ml); }
  ~Menu() { MenuLinesFree(&ml); }
  // "text|id|e" per line ("d" disabled, "s" separator, "c" checked appended).
  std::string dump() const {
    std::string s;
    for (int i = 0; i < ml.count; i++) {
      const menuLine *l = ml.lines[i];
      if (l->flags & ML_SEPARATOR) {
        s += "--\n";
        continue;
      }
      // A line that opens a submenu has a negative command id, so its submenu number is printed
      // instead.
      s += std::string(l->text.utf8_str()) + "|" + std::to_string(l->commandId >= 0 ? l->commandId : l->subMenu);
      if (l->flags & ML_DISABLED) s += "|d";
      if (l->flags & ML_CHECKED) s += "|c";
      s += "\n";
    }
    return s;
  }
  // A line that is absent counts as not enabled, so a false result alone does not prove that the
  // line exists.
  bool enabled(int id) const {
    int i = menuGetLineById(&ml, id);
    return i >= 0 && !(ml.lines[i]->flags & ML_DISABLED);
  }
};

// Lines run from the smallest scale to the largest while levels run the other way, so line i
// stands for level 19 - i and carries the id 117 + level. The first line is thus level 19 with id
// 136.
TEST(TouchMenus, ZoomLevelsAndTheirBands) {
  Menu m;
  TouchBuildZoom(&m.ml);
  ASSERT_EQ(20, m.ml.count);
  const char *rows[][3] = {
      {"1:64000000", "world", "136"}, {"1:32000000", "-", "135"}, {"1:16000000", "overview", "134"},
      {"1:8000000", "-", "133"},      {"1:4000000", "-", "132"},  {"1:2000000", "-", "131"},
      {"1:1600000", "-", "130"},      {"1:800000", "general", "129"}, {"1:400000", "-", "128"},
      {"1:200000", "coastal", "127"}, {"1:150000", "-", "126"},   {"1:100000", "-", "125"},
      {"1:60000", "approach", "124"}, {"1:35000", "-", "123"},    {"1:25000", "-", "122"},
      {"1:15000", "harbor", "121"},   {"1:8000", "-", "120"},     {"1:4000", "-", "119"},
      {"1:2000", "-", "118"},         {"1:1000", "-", "117"},
  };
  for (int i = 0; i < 20; i++) {
    EXPECT_EQ(rows[i][0], m.ml.lines[i]->text) << i;
    // A scale without a named band carries "-" rather than an empty text.
    EXPECT_EQ(rows[i][1], m.ml.lines[i]->rightText) << i;
    EXPECT_EQ(atoi(rows[i][2]), m.ml.lines[i]->commandId) << i;
    EXPECT_EQ(ML_TOGGLES, m.ml.lines[i]->flags) << i;
  }
  struct {
    int level, line;
  } levels[] = {{0, 19}, {19, 0}, {7, 12}};
  for (auto &l : levels) {
    TouchUpdateZoom(&m.ml, l.level);
    EXPECT_EQ(l.line, m.ml.selection) << l.level;
    for (int i = 0; i < 20; i++) EXPECT_EQ(i == l.line, menuIsChecked(&m.ml, i)) << l.level << " line " << i;
    EXPECT_EQ(ID_ZOOM_LEVEL + l.level, m.ml.lines[m.ml.selection]->commandId);
  }
}

// State columns: live, touch, mark, mob, pointerKnown, candidateWpt, currentRoute, routeHit, navRoutePoints, currentWpt.
struct NavCase {
  // The name is printed on failure, since the tables are walked in a loop and the test name would
  // not tell the rows apart.
  const char *name;
  touch_state_st s;
  const char *expected;
};

const NavCase kNavCases[] = {
    {"not live: all but Stop Navigation disabled",
     {false, false, true, false, true, true, true, true, true, true},
     "Navigate Here|205|d\nNavigate To Waypoint|206|d\nNavigate Route|207|d\nNavigate Route From Here|208|d\n--\n"
     "Next Route Point|209|d\nPrevious Route Point|210|d\n--\nStop Navigation|213\n"},
    {"not live with a MOB: the MOB line is first and disabled",
     {false, false, true, true, true, true, true, true, true, true},
     "Navigate To MOB|212|d\nNavigate Here|205|d\nNavigate To Waypoint|206|d\nNavigate Route|207|d\n"
     "Navigate Route From Here|208|d\n--\nNext Route Point|209|d\nPrevious Route Point|210|d\n--\nStop Navigation|213\n"},
    {"live with a MOB: only MOB and Stop Navigation",
     {true, false, true, true, true, true, true, true, true, true},
     "Navigate To MOB|212\nNavigate Here|205|d\nNavigate To Waypoint|206|d\nNavigate Route|207|d\n"
     "Navigate Route From Here|208|d\n--\nNext Route Point|209|d\nPrevious Route Point|210|d\n--\nStop Navigation|213\n"},
    {"live mouse style, everything there",
     {true, false, false, false, true, true, true, true, true, false},
     "Navigate Here|205\nNavigate To Waypoint|206\nNavigate Route|207\nNavigate Route From Here|208\n--\n"
     "Next Route Point|209\nPrevious Route Point|210\n--\nStop Navigation|213\n"},
    {"live mouse style, pointer off the chart and nothing else",
     {true, false, true, false, false, false, false, false, false, true},
     "Navigate Here|205|d\nNavigate To Waypoint|206|d\nNavigate Route|207|d\nNavigate Route From Here|208|d\n--\n"
     "Next Route Point|209|d\nPrevious Route Point|210|d\n--\nStop Navigation|213\n"},
    {"live touch style with a mark: touch labels, mark decides 205",
     {true, true, true, false, false, false, true, false, false, false},
     "Navigate To Mark|205\nNavigate To Waypoint|206|d\nNavigate Route|207\nNavigate Route From Mark|208|d\n--\n"
     "Next Route Point|209|d\nPrevious Route Point|210|d\n--\nStop Navigation|213\n"},
    {"live touch style without a mark: pointer knowledge does not count",
     {true, true, false, false, true, true, false, true, true, false},
     "Navigate To Mark|205|d\nNavigate To Waypoint|206\nNavigate Route|207|d\nNavigate Route From Mark|208\n--\n"
     "Next Route Point|209\nPrevious Route Point|210\n--\nStop Navigation|213\n"},
};

TEST(TouchMenus, NavigationEnablingTable) {
  for (const NavCase &c : kNavCases) {
    Menu m;
    unsigned word = 0;
    // Built in mouse style even for the touch rows, so these also check that the update relabels
    // existing lines.
    TouchBuildNav(&m.ml, false, &word);
    TouchUpdateNav(&m.ml, &c.s, &word);
    EXPECT_EQ(c.expected, m.dump()) << c.name;
    // The bit has to match the style of the labels now in the list.
    EXPECT_EQ(c.s.touch, (word & TM_STATE_NAV_TOUCH) != 0) << c.name;
  }
}

TEST(TouchMenus, NavigationFollowsMOBAndStyleChanges) {
  Menu m;
  unsigned word = 0;
  TouchBuildNav(&m.ml, true, &word);
  EXPECT_EQ("Navigate To Mark", m.ml.lines[0]->text);
  touch_state_st s = {true, true, true, true, true, true, true, true, true, true};
  TouchUpdateNav(&m.ml, &s, &word);
  // The second update with the same state must find the MOB line already there; inserting without
  // looking would add it twice.
  TouchUpdateNav(&m.ml, &s, &word);
  EXPECT_EQ(ID_NAV_MOB, m.ml.lines[0]->commandId);
  EXPECT_NE(ID_NAV_MOB, m.ml.lines[1]->commandId) << "inserted once";
  // Both changes come in one update: the MOB line goes and the labels return to the mouse wording.
  s.mob = false;
  s.touch = false;
  TouchUpdateNav(&m.ml, &s, &word);
  EXPECT_EQ(-1, menuGetLineById(&m.ml, ID_NAV_MOB)) << "cleared MOB removes the line";
  EXPECT_EQ("Navigate Here", m.ml.lines[0]->text);
  EXPECT_EQ("Navigate Route From Here", m.ml.lines[menuGetLineById(&m.ml, ID_NAV_ROUTE_FROM)]->text);
  // Four navigation lines, a separator, two route point lines, a separator and Stop Navigation
  // make nine.
  EXPECT_EQ(9, m.ml.count);
}

// Go-to menu: state columns as above.
struct GoCase {
  const char *name;
  touch_state_st s;
  const char *expected;
};

// Go To Ship and Drop Waypoint follow live, and Go To Waypoint follows currentWpt: the first row
// has a candidate waypoint but no current one, and the line stays disabled. Go To Mark exists only
// in touch style and follows mark.
const GoCase kGoCases[] = {
    {"mouse, not live, no waypoint",
     {false, false, true, false, true, true, true, true, true, false},
     "Go To Coordinates|153\nGo To Ship|177|d\nGo To Waypoint|152|d\n--\nDrop Waypoint|167|d\n"},
    {"mouse, live, current waypoint",
     {true, false, true, false, true, true, true, true, true, true},
     "Go To Coordinates|153\nGo To Ship|177\nGo To Waypoint|152\n--\nDrop Waypoint|167\n"},
    {"touch adds the mark line last, enabled by the mark",
     {true, true, true, false, false, false, false, false, false, false},
     "Go To Coordinates|153\nGo To Ship|177\nGo To Waypoint|152|d\n--\nDrop Waypoint|167\nGo To Mark|151\n"},
    {"touch without a mark",
     {false, true, false, false, false, false, false, false, false, true},
     "Go To Coordinates|153\nGo To Ship|177|d\nGo To Waypoint|152\n--\nDrop Waypoint|167|d\nGo To Mark|151|d\n"},
};

TEST(TouchMenus, GoToEnablingTable) {
  for (const GoCase &c : kGoCases) {
    Menu m;
    unsigned word = 0;
    TouchBuildGo(&m.ml, false, &word);
    TouchUpdateGo(&m.ml, &c.s, &word);
    EXPECT_EQ(c.expected, m.dump()) << c.name;
    // Here the bit tells whether the mark line is in the list, not whether it is enabled.
    EXPECT_EQ(c.s.touch, (word & TM_STATE_GO_MARK) != 0) << c.name;
    // Switching the style back removes or adds the line again.
    touch_state_st back = c.s;
    // Only the style is flipped, so a difference in the waypoint line afterwards would come from
    // adding or removing the mark line.
    back.touch = !c.s.touch;
    TouchUpdateGo(&m.ml, &back, &word);
    EXPECT_EQ(back.touch, menuGetLineById(&m.ml, ID_CENTER_MARK) >= 0) << c.name;
    EXPECT_EQ(c.s.currentWpt, m.enabled(ID_CENTER_WPT)) << c.name;
  }
}

TEST(TouchMenus, PopupAndMiscEnabling) {
  Menu p, q;
  TouchBuildPopup(&p.ml);
  TouchBuildMisc(&q.ml);
  ASSERT_EQ(9, p.ml.count);
  EXPECT_EQ(TM_ZOOM, p.ml.lines[0]->subMenu);
  EXPECT_EQ('Z', p.ml.lines[0]->keyCode);
  EXPECT_EQ(TM_QROUTES, p.ml.lines[1]->subMenu);
  EXPECT_EQ(TM_GOTO, p.ml.lines[2]->subMenu);
  EXPECT_EQ(TM_NAV, p.ml.lines[4]->subMenu);
  // All four combinations show that the two flags act independently. The step from the second row
  // to the third also turns the waypoint off again, so the update has to disable lines as well as
  // enable them.
  struct {
    bool wpt, station;
  } states[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (auto &s : states) {
    TouchUpdatePopup(&p.ml, s.wpt, s.station);
    TouchUpdateMisc(&q.ml, s.wpt, s.station);
    // Both menus hold these three commands and must agree on them; the info window stays enabled
    // in every state.
    for (Menu *m : {&p, &q}) {
      EXPECT_EQ(s.wpt, m->enabled(ID_WPT_EDIT));
      EXPECT_EQ(s.station, m->enabled(ID_TIDE_MGR));
      EXPECT_TRUE(m->enabled(ID_INFO_WINDOW));
    }
  }
}

TEST(TouchMenus, QuickRoutesCheckTheLastCurrent) {
  Menu m;
  const char *names[4] = {"Quick Route 1", "Quick Route 2", "Quick Route 3", "Quick Route 4"};
  TouchBuildQR(&m.ml, names);
  ASSERT_EQ(8, m.ml.count);
  EXPECT_EQ(ID_QROUTE, m.ml.lines[0]->commandId);
  EXPECT_EQ(ID_QROUTE_LAST, m.ml.lines[3]->commandId);
  EXPECT_EQ(ML_TOGGLES, m.ml.lines[3]->flags);
  EXPECT_EQ(ML_MOD_ALT, m.ml.lines[5]->modifiers);
  EXPECT_EQ(5, menuLineForKey(&m.ml, 'C', ML_MOD_ALT));
  EXPECT_EQ(6, menuLineForKey(&m.ml, 'C', 0));
  for (int slot : {1, 2, 4}) {
    TouchUpdateQR(&m.ml, slot);
    EXPECT_EQ(slot - 1, m.ml.selection);
    for (int i = 0; i < 4; i++) EXPECT_EQ(i == slot - 1, menuIsChecked(&m.ml, i)) << slot << " " << i;
  }
}

TEST(TouchMenus, ShipMenuRebuildsForTheInstruments) {
  Menu m;
  const char *one[] = {"Depth"};
  // Instrument ids follow the position in the array, starting at 178, so a second name gets 179.
  TouchBuildComm(&m.ml, one, 1);
  EXPECT_EQ("Live Ship Mode|171\n--\nDepth|178\n--\nAlarms & Settings|172\n", m.dump());
  TouchSetLiveShip(&m.ml, true);
  const char *two[] = {"Depth", "Wind & Speed"};
  // Builds into the list that is already filled; the expected text has no leftover lines, so the
  // build replaces rather than appends.
  TouchBuildComm(&m.ml, two, 2);
  // Live mode is set again after the rebuild, so the test does not depend on whether a rebuild
  // keeps the check.
  TouchSetLiveShip(&m.ml, true);
  EXPECT_EQ("Live Ship Mode|171|c\n--\nDepth|178\nWind & Speed|179\n--\nAlarms & Settings|172\n", m.dump());
  TouchSetLiveShip(&m.ml, false);
  EXPECT_FALSE(menuIsChecked(&m.ml, 0));
}

}  // namespace
