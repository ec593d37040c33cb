// The main window's seven touch menus without a window: their lines and the rules that enable,
// relabel, add and remove lines from the state of routes, waypoints, the mark, the ship and tides.
#ifndef NAUTIVA_UI_TOUCHRULES_H
#define NAUTIVA_UI_TOUCHRULES_H

#include "ui/menulines.h"

// Touch-menu numbers.
#define TM_ZOOM 1
#define TM_POPUP 2
#define TM_NAV 3
#define TM_QROUTES 4
#define TM_MISC 5
#define TM_GOTO 6
#define TM_SHIP 7

// Touch-menu state word.
#define TM_STATE_NAV_TOUCH 0x1  // menu 3 carries the touch labels
#define TM_STATE_GO_MARK 0x2    // menu 6 carries its mark line

// What the update rules read, gathered by the main window.
struct touch_state_st {
  bool live;            // live ship mode on, ship data not lost
  bool touch;           // touch controls ("MF" bit 0x1000)
  bool mark;            // a mark exists
  bool mob;             // a man-overboard waypoint exists
  bool pointerKnown;    // the pointer's latitude and longitude are both known
  bool candidateWpt;    // a candidate waypoint at the pointer position
  bool currentRoute;    // the manager has a current route
  bool routeHit;        // a point or leg of the current route at the pointer (mouse) / the mark (touch)
  bool navRoutePoints;  // the navigation route (slot 0) has points
  bool currentWpt;      // a current waypoint, counting a paused one
};

void TouchBuildZoom(menu_lines_st *ml);
// Checks and selects the line of zoom level k (line 19 - k).
void TouchUpdateZoom(menu_lines_st *ml, int zoomIndex);

void TouchBuildPopup(menu_lines_st *ml);
void TouchUpdatePopup(menu_lines_st *ml, bool chosenWpt, bool station);

void TouchBuildNav(menu_lines_st *ml, bool touch, unsigned *stateWord);
void TouchUpdateNav(menu_lines_st *ml, const touch_state_st *s, unsigned *stateWord);

// names: the descriptions of quick routes 1..4 (UTF-8), null for a missing route.
void TouchBuildQR(menu_lines_st *ml, const char *const names[4]);
// slot: the quick route last made current, 1..4.
void TouchUpdateQR(menu_lines_st *ml, int slot);

void TouchBuildMisc(menu_lines_st *ml);
void TouchUpdateMisc(menu_lines_st *ml, bool currentWpt, bool station);

void TouchBuildGo(menu_lines_st *ml, bool touch, unsigned *stateWord);
void TouchUpdateGo(menu_lines_st *ml, const touch_state_st *s, unsigned *stateWord);

// Empties the menu and builds it for the instrument windows' names (UTF-8).
void TouchBuildComm(menu_lines_st *ml, const char *const *names, int count);
void TouchSetLiveShip(menu_lines_st *ml, bool on);

#endif
